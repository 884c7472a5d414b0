// Captures the log's lines (as narrow text) for the scope of a test.
#pragma once

#include "Base/Rtl/Log.h"

#include <algorithm>
#include <string>
#include <vector>

// Registers a static sink for the object's lifetime and gathers the logged text in one list shared
// by every instance, so constructing a second capture empties what the first had seen.
class ArchiveLogCapture {
public:
    ArchiveLogCapture() {
        Lines().clear();
        LogAddSink(&ArchiveLogCapture::Record);
    }
    ~ArchiveLogCapture() { LogRemoveSink(&ArchiveLogCapture::Record); }
    ArchiveLogCapture(const ArchiveLogCapture&) = delete;
    ArchiveLogCapture& operator=(const ArchiveLogCapture&) = delete;

    static std::vector<std::string>& Lines() {
        // Static because the sink is a plain function without an object; the lines stay readable
        // until the next capture or Clear.
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    bool Saw(const std::string& line) const { return std::find(Lines().begin(), Lines().end(), line) != Lines().end(); }
    size_t CountOf(const std::string& line) const { return std::count(Lines().begin(), Lines().end(), line); }
    void Clear() { Lines().clear(); }

private:
    static void Record(int, const char16_t* text) {
        std::string narrow;
        // Works per UTF-16 unit, so a surrogate pair becomes two question marks.
        for (; *text; ++text)
            narrow += *text < 0x80 ? (char)*text : '?';
        while (!narrow.empty() && (narrow.back() == '\n' || narrow.back() == '\r'))
            narrow.pop_back();
        Lines().push_back(narrow);
    }
};
