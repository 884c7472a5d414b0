// Captures the compressor's log lines for the scope of a test.
#pragma once

#include "Base/Compress/Compress.h"

#include <string>
#include <vector>

class CmpLogCapture {
public:
    CmpLogCapture() {
        m_previous = CmpSetLogHook(&CmpLogCapture::Record);
        Lines().clear();
    }
    ~CmpLogCapture() { CmpSetLogHook(m_previous); }
    CmpLogCapture(const CmpLogCapture&) = delete;
    CmpLogCapture& operator=(const CmpLogCapture&) = delete;

    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    void Clear() { Lines().clear(); }

private:
    static void Record(const char* text) { Lines().push_back(text); }
    CmpLogHook m_previous;
};
