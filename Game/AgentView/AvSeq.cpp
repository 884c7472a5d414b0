// AvSeq: sequence choice for the agent views: the fallback keys of animations a model
// lacks, which of several sequences of one key plays, their lengths and event times,
// and the views' log lines.
//
// The fallback rows are content data; the table holds the rows the views rely on, and a
// key without a row has no fallback. Their letter variants are registered with the model
// layer once, from the game layer's start-up table.
#include "Game/AgentView/AvLocal.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <array>
#include <cstdarg>
#include <limits>
#include <vector>

namespace {

struct FallbackRow {
    uint32_t key;
    int32_t fallback[SEQ_FALLBACKS]; // -1: none
    int32_t variant;                 // -1: none
};
const FallbackRow kFallbackRows[] = {
    {0x337C96C1, {0x3712868A, -1}, (int32_t)0x9F04883F},
    {0x370D234D, {0x33E48D3C, -1}, -1},
    {0x372D0C35, {0x372D25A2, 0x365BEA51}, (int32_t)0x9F04883F},
    {0x300025FB, {0x33E46F23, -1}, -1},
};
constexpr unsigned kFallbackCount = sizeof(kFallbackRows) / sizeof(kFallbackRows[0]);
constexpr uint32_t EMPTY_KEY = 0xFFFFFFFFu;
constexpr uint32_t AV_LOG_STRING_ID = 1864;

// A fixed 32-bit mix of the key's bytes (any good mixing serves the open addressing).
uint32_t AvSeqHash(uint32_t key) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned i = 0; i < 4; ++i) {
        h ^= (key >> (8 * i)) & 0xFF;
        h *= 0x01000193u;
    }
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Open addressing, capacity a power of two at least twice the rows, linear probing.
struct FallbackHash {
    std::vector<FallbackRow> slots;
    FallbackHash() {
        unsigned capacity = 1;
        while (capacity < 2 * kFallbackCount)
            capacity *= 2;
        slots.assign(capacity, FallbackRow{EMPTY_KEY, {-1, -1}, -1});
        for (const FallbackRow& row : kFallbackRows) {
            unsigned i = AvSeqHash(row.key) & (capacity - 1);
            while (slots[i].key != EMPTY_KEY)
                i = (i + 1) & (capacity - 1);
            slots[i] = row;
        }
    }
    const FallbackRow* Find(uint32_t key) const {
        const unsigned mask = (unsigned)slots.size() - 1;
        for (unsigned i = AvSeqHash(key) & mask;; i = (i + 1) & mask) {
            if (slots[i].key == EMPTY_KEY)
                return nullptr;
            if (slots[i].key == key)
                return &slots[i];
        }
    }
};

const FallbackHash& Fallbacks() {
    static const FallbackHash s_hash;
    return s_hash;
}

void LogDecoded(uintptr_t severity, const char16_t* text) {
    LogMsg((int)severity, u"%s", text);
}

} // namespace

void AvSeqRegisterFallbacks() {
    static const char kLetters[9] = {'b', 'h', 'w', 's', 'u', 't', 'p', 'd', 0};
    std::vector<std::array<uint32_t, 2>> pairs;
    for (const FallbackRow& row : kFallbackRows) {
        if (row.variant == -1)
            continue;
        for (char letter : kLetters)
            pairs.push_back({CharAnimStyleKey(row.key, letter), (uint32_t)row.variant});
    }
    if (!pairs.empty())
        ModelSetSequenceFallbacks((unsigned)pairs.size(), (const uint32_t(*)[2])pairs.data());
}

void AvSeqStartup() {
    Fallbacks();
    AvSeqRegisterFallbacks();
}

int32_t AvSeqFallback(uint32_t key, unsigned attempt) {
    ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (attempt == 0)
        return (int32_t)key;
    if (attempt > SEQ_FALLBACKS)
        return -1;
    const FallbackRow* row = Fallbacks().Find(key);
    return row ? row->fallback[attempt - 1] : -1;
}

int32_t AvSeqChooseIndex(HModel model, uint32_t key, uint32_t variant) {
    unsigned count = 0, first = 0;
    ModelGetSequenceRange(model, key, &count, &first);
    if (count == 0)
        return -1;
    if (count == 1)
        return (int32_t)first;
    if (variant != 0)
        return (int32_t)(first + (variant - 1) % count);
    return (int32_t)(first + RandomGet() % count);
}

float AvSeqGetDuration(HModel model, int32_t index) {
    if (index == -1)
        return 1.0f;
    ModelSequenceInfo info = {};
    ModelQuerySequence(model, (unsigned)index, &info);
    return info.duration;
}

float AvSeqEventTime(HModel model, int32_t index, uint32_t eventId) {
    if (index >= 0) {
        unsigned count = 0;
        const ModelSeqEvent* events = ModelGetSequenceEvents(model, (unsigned)index, &count);
        for (unsigned i = 0; events && i < count; ++i) {
            if (events[i].kind == eventId)
                return events[i].time;
        }
    }
    return std::numeric_limits<float>::infinity();
}

void AvLogPrintf(int severity, const char16_t* format, ...) {
    char16_t text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 256, format, args);
    va_end(args);
    LogMsg(severity, u"%s", text);
}

void AvLogCoded(int severity, const char16_t* coded, const char16_t* format, ...) {
    char16_t literal[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(literal, 256, format, args);
    va_end(args);
    // The coded text may come from the server: one that does not validate is left out.
    const bool valid = coded && TextValidateCoded(coded, TextCodedLen(coded) + 1);
    if (!valid) {
        LogMsg(severity, u"%s", literal);
        return;
    }
    const TextParam params[] = {TextParamCoded(10, coded), TextParamText(7, literal), TEXT_PARAM_END};
    const char16_t* text = TextMakeCodedParams(AV_LOG_STRING_ID, params);
    TextDecodeAsync(text, LogDecoded, (uintptr_t)severity);
}
