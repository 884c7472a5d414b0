// CharCliStoreSeams: the store operations of the character client whose stores are not
// built yet (quests and markers, morale, observation and scores). Each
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

namespace {
uint32_t Answer(const char* name) {
    if (!s_log)
        return 0;
    auto it = s_log->answers.find(name);
    return it == s_log->answers.end() ? 0 : it->second;
}
} // namespace

// ---- quests, markers, mission completion, explored map ----
void CharCliQuestAdd(uint32_t quest, const CharCliPoint& p, uint32_t a, uint32_t mission, const char16_t* name,
                     const char16_t* text2, const char16_t* text3, uint32_t b) {
    CharCliSeamRecord("CharCliQuestAdd(%u, {%g, %g, %u}, %u, %u, %s, %s, %s, %u)", quest, (double)p.x, (double)p.y,
                      p.plane, a, mission, TXT(name), TXT(text2), TXT(text3), b);
}
void CharCliQuestAddNoMarker(uint32_t quest, uint32_t flags, const char16_t* name, const char16_t* text2,
                             const char16_t* text3, uint32_t a) {
    CharCliSeamRecord("CharCliQuestAddNoMarker(%u, %u, %s, %s, %s, %u)", quest, flags, TXT(name), TXT(text2),
                      TXT(text3), a);
}
void CharCliQuestFinish(uint32_t quest) {
    CharCliSeamRecord("CharCliQuestFinish(%u)", quest);
}
void CharCliQuestSetDoneBits(uint32_t count, const uint32_t* bits) {
    CharCliSeamRecord("CharCliQuestSetDoneBits(%s)", LST(count, bits));
}
void CharCliQuestSetDesc(uint32_t quest, const char16_t* a, const char16_t* b) {
    CharCliSeamRecord("CharCliQuestSetDesc(%u, %s, %s)", quest, TXT(a), TXT(b));
}
void CharCliQuestMarker(uint32_t msg, uint32_t quest, const CharCliPoint& p, uint32_t mission) {
    CharCliSeamRecord("CharCliQuestMarker%u(%u, {%g, %g, %u}, %u)", msg, quest, (double)p.x, (double)p.y, p.plane,
                      mission);
}
void CharCliQuestRemove(uint32_t quest) {
    CharCliSeamRecord("CharCliQuestRemove(%u)", quest);
}
void CharCliQuestAppendDesc(uint32_t quest, const char16_t* text) {
    CharCliSeamRecord("CharCliQuestAppendDesc(%u, %s)", quest, TXT(text));
}
void CharCliMapStreamPiece(uint32_t count, const uint32_t* words) {
    CharCliSeamRecord("CharCliMapStreamPiece(%s)", LST(count, words));
}
void CharCliMapStreamStart(uint32_t x, uint32_t y, uint32_t bytes) {
    CharCliSeamRecord("CharCliMapStreamStart(%u, %u, %u)", x, y, bytes);
}
void CharCliMapReveal(uint32_t x, uint32_t y) {
    CharCliSeamRecord("CharCliMapReveal(%u, %u)", x, y);
}
void CharCliMarkerSet(uint32_t marker, const CharCliPoint& p, uint32_t a, uint32_t b, uint32_t c,
                      const char16_t* name) {
    CharCliSeamRecord("CharCliMarkerSet(%u, {%g, %g, %u}, %u, %u, %u, %s)", marker, (double)p.x, (double)p.y, p.plane,
                      a, b, c, TXT(name));
}
void CharCliMarkerRemove(uint32_t marker) {
    CharCliSeamRecord("CharCliMarkerRemove(%u)", marker);
}
void CharCliMarkerSetA(uint32_t marker, uint32_t a) {
    CharCliSeamRecord("CharCliMarkerSetA(%u, %u)", marker, a);
}
void CharCliMarkerSetC(uint32_t marker, uint32_t c) {
    CharCliSeamRecord("CharCliMarkerSetC(%u, %u)", marker, c);
}
void CharCliMissionSetCompletion(const uint32_t counts[5], const uint32_t* const lists[5]) {
    CharCliSeamRecord("CharCliMissionSetCompletion(%s, %s, %s, %s, %s)", LST(counts[0], lists[0]),
                      LST(counts[1], lists[1]), LST(counts[2], lists[2]), LST(counts[3], lists[3]),
                      LST(counts[4], lists[4]));
}
void CharCliMissionSetBits(uint32_t mission, uint32_t flags) {
    CharCliSeamRecord("CharCliMissionSetBits(%u, %u)", mission, flags);
}
void CharCliMissionSetFlag(uint32_t mission) {
    CharCliSeamRecord("CharCliMissionSetFlag(%u)", mission);
}

// ---- morale, observer and score stores ----
void MoraleSet(uint32_t agent, uint32_t morale) {
    CharCliSeamRecord("MoraleSet(%u, %u)", agent, morale);
}
void ObserveAgent(uint32_t agent) {
    CharCliSeamRecord("ObserveAgent(%u)", agent);
}
void ObserveMarker(uint32_t marker) {
    CharCliSeamRecord("ObserveMarker(%u)", marker);
}
void ScoreSetAll(uint32_t slices, uint32_t mask, uint32_t count, const uint32_t* values) {
    CharCliSeamRecord("ScoreSetAll(%u, %u, %s)", slices, mask, LST(count, values));
}
void ScoreAddSlice(uint32_t slice, uint32_t mask, uint32_t count, const uint32_t* values) {
    CharCliSeamRecord("ScoreAddSlice(%u, %u, %s)", slice, mask, LST(count, values));
}
uint32_t ScoreGetValue() {
    return Answer("ScoreGetValue");
}
