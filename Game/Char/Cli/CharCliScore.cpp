// CharCliScore: the score series of a match: columns of score triples, one triple per
// time slice, which the server sends whole (192) or one slice at a time (193) after
// collecting the values in messages 190; the score windows read them by column.
//
// The values come from the server: a message whose collected values are not exactly
// three per slice and column, whose slice is not the next one, or that would make the
// store hold more than CHAR_CLI_ACCUM_CAP slices is logged and leaves the store as it
// was (the caller then broadcasts nothing).
#include "Game/Char/Cli/CharCliLocal.h"

#include "Base/Rtl/Log.h"

#include <bit>

namespace {

constexpr uint32_t kScoreParts = 3;

} // namespace

bool ScoreSetAll(uint32_t slices, uint32_t mask, uint32_t count, const uint32_t* values) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return false;
    const uint64_t needed = (uint64_t)kScoreParts * slices * (uint32_t)std::popcount(mask);
    if (needed != count || slices > CHAR_CLI_ACCUM_CAP) {
        LogMsg(2, u"CharCli: ScoreSetAll (slices %u, mask 0x%x, values %u): values do not fit", slices, mask, count);
        return false;
    }
    CharCliScoreStore& store = c->scoreStore;
    store.columns.clear();
    const uint32_t* next = values;
    for (uint32_t column = 0; column < 32; ++column) {
        if (!(mask >> column & 1))
            continue;
        if (store.columns.size() < column + 1)
            store.columns.resize(column + 1);
        store.columns[column].assign(next, next + (size_t)kScoreParts * slices);
        next += (size_t)kScoreParts * slices;
    }
    store.m_timeSliceCount = slices;
    return true;
}

bool ScoreAddSlice(uint32_t slice, uint32_t mask, uint32_t count, const uint32_t* values) {
    CharCliContext* c = CharCliGetContext();
    if (!c)
        return false;
    CharCliScoreStore& store = c->scoreStore;
    const uint64_t needed = (uint64_t)kScoreParts * (uint32_t)std::popcount(mask);
    if (needed != count || slice != store.m_timeSliceCount || slice >= CHAR_CLI_ACCUM_CAP) {
        LogMsg(2, u"CharCli: ScoreAddSlice (slice %u of %u, mask 0x%x, values %u): values do not fit", slice,
               store.m_timeSliceCount, mask, count);
        return false;
    }
    const uint32_t* next = values;
    for (uint32_t column = 0; column < 32; ++column) {
        if (!(mask >> column & 1))
            continue;
        if (store.columns.size() < column + 1)
            store.columns.resize(column + 1);
        std::vector<uint32_t>& series = store.columns[column];
        if (series.size() < (size_t)kScoreParts * (slice + 1))
            series.resize((size_t)kScoreParts * (slice + 1), 0);
        for (uint32_t part = 0; part < kScoreParts; ++part)
            series[(size_t)kScoreParts * slice + part] = *next++;
    }
    ++store.m_timeSliceCount;
    return true;
}

bool ScoreNextColumn(uint32_t* index, uint32_t* column) {
    const CharCliContext* c = CharCliGetContext();
    for (; c && *index < c->scoreStore.columns.size(); ++*index)
        if (!c->scoreStore.columns[*index].empty()) {
            *column = (*index)++;
            return true;
        }
    return false;
}

uint32_t ScoreGetColumn(uint32_t column, uint32_t part, uint32_t* out, uint32_t count) {
    const CharCliContext* c = CharCliGetContext();
    if (!c || column >= c->scoreStore.columns.size() || part >= kScoreParts)
        return 0;
    const std::vector<uint32_t>& series = c->scoreStore.columns[column];
    const uint32_t slices = (uint32_t)(series.size() / kScoreParts);
    for (uint32_t slice = 0; slice < slices && slice < count; ++slice)
        out[slice] = series[(size_t)kScoreParts * slice + part];
    return slices;
}

uint32_t ScoreGetSliceCount() {
    const CharCliContext* c = CharCliGetContext();
    return c ? c->scoreStore.m_timeSliceCount : 0;
}

void CharCliScoreReset(CharCliContext* c) {
    c->scoreStore.columns.clear();
    c->scoreStore.m_timeSliceCount = 0;
}
