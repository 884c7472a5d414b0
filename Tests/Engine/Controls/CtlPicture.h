// CtlPicture: moved to Tests/Fixtures/CtlPicture.h, where the game's picture suites take
// it from; this name stays for the suites that include it here.
#pragma once

#include "Tests/Fixtures/CtlPicture.h"
