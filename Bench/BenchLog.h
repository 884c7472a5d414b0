// BenchLog: a benchmark program's log lines on stderr, so that a failing row explains itself.
#pragma once

#include "Base/Rtl/Log.h"

#include <cstdio>

inline void BenchLogToStderr() {
    LogAddSink([](int, const char16_t* text) {
        for (; *text; ++text)
            fputc(*text < 0x80 ? (char)*text : '?', stderr);
        fputc('\n', stderr);
    });
}
