// FcTestLog: the log lines a file-client test produced, for the checks that bad
// server data was reported and not asserted.
#pragma once

#include "Base/Rtl/Log.h"

#include <mutex>
#include <string>
#include <vector>

class FcTestLog {
public:
    FcTestLog() {
        Lines().clear();
        LogAddSink(Sink);
    }
    ~FcTestLog() { LogRemoveSink(Sink); }
    // Lines holding text (UTF-16 compared as ASCII).
    size_t Count(const std::string& text) const {
        std::lock_guard<std::mutex> guard(Lock());
        size_t n = 0;
        for (const std::u16string& line : Lines())
            n += line.find(std::u16string(text.begin(), text.end())) != std::u16string::npos;
        return n;
    }
    // Every line, for a failure's message.
    std::string Text() const {
        std::lock_guard<std::mutex> guard(Lock());
        std::string out;
        for (const std::u16string& line : Lines()) {
            for (char16_t c : line)
                out.push_back(c < 0x80 ? (char)c : '?');
            out.push_back('\n');
        }
        return out;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Sink(int, const char16_t* text) {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().push_back(text);
    }
};
