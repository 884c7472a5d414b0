// Captures the archive engine's log lines for the scope of a test.
#pragma once

#include "Base/Rtl/Exe/ExeArchiveLocal.h"

#include <algorithm>
#include <string>
#include <vector>

class ArchiveLogCapture {
public:
    ArchiveLogCapture() {
        m_previous = ExeArchiveSetLogHook(&ArchiveLogCapture::Record);
        Lines().clear();
    }
    ~ArchiveLogCapture() { ExeArchiveSetLogHook(m_previous); }
    ArchiveLogCapture(const ArchiveLogCapture&) = delete;
    ArchiveLogCapture& operator=(const ArchiveLogCapture&) = delete;

    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    bool Saw(const std::string& line) const {
        return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
    }
    void Clear() { Lines().clear(); }

private:
    static void Record(int, const char* text) { Lines().push_back(text); }
    ExeArchiveLogHook m_previous;
};
