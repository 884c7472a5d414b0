// Carrier of the precompiled header that every test executable reuses.
#include "Tests/Support/Pch.h"
