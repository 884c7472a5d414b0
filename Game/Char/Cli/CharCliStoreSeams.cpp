// CharCliStoreSeams: the store operations of the character client whose stores are not
// built yet (heroes and pets). Each
// records its call as one text line and does nothing else, so the message rows can
// already forward to them and tests can read what was forwarded; each store replaces its
// block of this file when it is built.
#include "Game/Char/Cli/CharCli.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct SeamLog {
    std::vector<std::string> lines;
    std::map<std::string, uint32_t> answers;
};
SeamLog* s_log;

SeamLog& Log() {
    if (!s_log)
        s_log = new SeamLog();
    return *s_log;
}

std::string Narrow(const char16_t* text) {
    if (!text)
        return "null";
    std::string out = "\"";
    for (; *text; ++text) {
        if (*text >= 32 && *text < 127) {
            out.push_back((char)*text);
        } else {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%04X", (unsigned)*text);
            out += hex;
        }
    }
    return out + "\"";
}

std::string List(uint32_t count, const uint32_t* values) {
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            out += " ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

#define TXT(text) Narrow(text).c_str()
#define LST(count, values) List(count, values).c_str()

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

void CharCliSeamSetAnswer(const char* name, uint32_t value) {
    Log().answers[name] = value;
}


// ---- hero and pet stores ----
void HeroPetSetAiMode(uint32_t agent, uint32_t mode) {
    CharCliSeamRecord("HeroPetSetAiMode(%u, %u)", agent, mode);
}
void HeroPetSetValue(uint32_t agent, uint32_t value) {
    CharCliSeamRecord("HeroPetSetValue(%u, %u)", agent, value);
}
void CommandMoveToPoint(uint32_t agent, const CharCliPoint& point) {
    CharCliSeamRecord("CommandMoveToPoint(%u, {%g, %g, %u, %u})", agent, (double)point.x, (double)point.y, point.plane,
                      point.pathHint);
}
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t a, uint32_t b) {
    CharCliSeamRecord("HeroActivate(%u, %u, %u, %u)", hero, agent, a, b);
}
void HeroDataAdd(uint32_t hero, const uint32_t values[7], uint32_t nameFlag, const uint32_t items[5],
                 const uint32_t dyes[5], const char16_t* name) {
    CharCliSeamRecord("HeroDataAdd(%u, %s, %u, %s, %s, %s)", hero, LST(7, values), nameFlag, LST(5, items),
                      LST(5, dyes), TXT(name));
}
void HeroDeactivate(uint32_t agent) {
    CharCliSeamRecord("HeroDeactivate(%u)", agent);
}
void HeroDisable(uint32_t hero) {
    CharCliSeamRecord("HeroDisable(%u)", hero);
}
void HeroEnable(uint32_t hero) {
    CharCliSeamRecord("HeroEnable(%u)", hero);
}
void HeroSetPoolValue(uint32_t hero, uint32_t value) {
    CharCliSeamRecord("HeroSetPoolValue(%u, %u)", hero, value);
}
void HeroMercenaryRecord(uint32_t hero, uint32_t look) {
    CharCliSeamRecord("HeroMercenaryRecord(%u, %u)", hero, look);
}
void HeroForget(uint32_t agent) {
    CharCliSeamRecord("HeroForget(%u)", agent);
}
void HeroSetLevel(uint32_t agent, uint32_t level) {
    CharCliSeamRecord("HeroSetLevel(%u, %u)", agent, level);
}
void PetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t b, uint32_t c, uint32_t d) {
    CharCliSeamRecord("PetAdd(%u, %u, %s, %u, %u, %u)", agent, owner, TXT(name), b, c, d);
}
void PetRemove(uint32_t agent) {
    CharCliSeamRecord("PetRemove(%u)", agent);
}
void PetRename(uint32_t agent, const char16_t* name) {
    CharCliSeamRecord("PetRename(%u, %s)", agent, TXT(name));
}
void PetForget(uint32_t agent) {
    CharCliSeamRecord("PetForget(%u)", agent);
}
