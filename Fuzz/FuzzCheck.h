// FuzzCheck: a fuzz target's own checks on what the code under test gave back; a
// failed one aborts, which the fuzzer and the corpus replay both report as a crash.
#pragma once

#include <cstdlib>

inline void FuzzCheck(bool condition) {
    if (!condition)
        abort();
}
