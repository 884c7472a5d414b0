// CharCliStoreSeams: the record of calls the message rows make to operations other
// modules have not built yet (the agent view's rows among them): each call is kept as one
// text line and does nothing else, so tests can read what was forwarded.
#include "Game/Char/Cli/CharCli.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SeamLog {
    std::vector<std::string> lines;
};
SeamLog* s_log;

SeamLog& Log() {
    if (!s_log)
        s_log = new SeamLog();
    return *s_log;
}

} // namespace

void CharCliSeamRecord(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    Log().lines.push_back(line);
}

unsigned CharCliSeamCount() {
    return s_log ? (unsigned)s_log->lines.size() : 0;
}

const char* CharCliSeamGet(unsigned index) {
    return s_log && index < s_log->lines.size() ? s_log->lines[index].c_str() : nullptr;
}

void CharCliSeamClear() {
    delete s_log;
    s_log = nullptr;
}
