// Precompiled header of the test suites: GoogleTest and the standard headers the
// suites use most. GoogleMock is left to the few suites that use its matchers: every
// unit loads this header whole, and GoogleMock made it a tenth larger.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
