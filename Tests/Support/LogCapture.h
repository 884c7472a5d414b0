// Log lines, narrowed to ASCII, gathered while a LogCapture lives (one at a time).
#pragma once

#include "Base/Rtl/Log.h"

#include <string>
#include <vector>

inline std::vector<std::string> g_logged;

inline void LogCaptureSink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    g_logged.push_back(narrow);
}

struct LogCapture {
    LogCapture() {
        g_logged.clear();
        LogAddSink(LogCaptureSink);
    }
    ~LogCapture() { LogRemoveSink(LogCaptureSink); }
};
