// What the model suites share: a capture of the log lines ("Model: ..." and the rest)
// for the scope of a test, and wide paths of test files.
#pragma once

#include "Base/Rtl/Log.h"

#include <string>
#include <vector>

class MdlLogCapture {
public:
    MdlLogCapture() {
        Lines().clear();
        LogAddSink(&MdlLogCapture::Record);
    }
    ~MdlLogCapture() { LogRemoveSink(&MdlLogCapture::Record); }
    MdlLogCapture(const MdlLogCapture&) = delete;
    MdlLogCapture& operator=(const MdlLogCapture&) = delete;

    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    // Lines holding the text.
    static unsigned Count(const std::string& text) {
        unsigned n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    void Clear() { Lines().clear(); }

private:
    static void Record(int, const char16_t* text) {
        std::string line;
        for (; *text; ++text)
            line += *text < 0x80 ? (char)*text : '?';
        Lines().push_back(line);
    }
};

inline std::u16string MdlWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
