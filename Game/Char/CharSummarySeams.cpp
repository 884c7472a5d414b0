// CharSummarySeams: the character summary codec's canned table (see CharSummary.h).
#include "Game/Char/CharSummary.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

#include <vector>

namespace {

// Translates between summary blobs and word records by looking up registered pairs instead of
// parsing. Unpack searches by blob and Pack by record, both in insertion order, so the earliest of
// duplicate entries wins. With pass-all on, Unpack also accepts unregistered blobs; Pack ignores
// that switch.
struct CsCanned {
    std::vector<uint8_t> blob;
    uint32_t record[CHAR_SUMMARY_WORDS];
};
std::vector<CsCanned> s_csCanned;
bool s_csPassAll = false;

} // namespace

int CharSummaryUnpack(uint32_t bytes, const void* blob, uint32_t record[CHAR_SUMMARY_WORDS], uint32_t* upgraded) {
    if (upgraded)
        *upgraded = 0;
    if (!record)
        return 0;
    MemZero(record, sizeof(uint32_t) * CHAR_SUMMARY_WORDS);
    // Checked before the table, so a registered blob shorter than two bytes is never matched here.
    if (bytes < 2 || !blob)
        return 0;
    const uint8_t* b = (const uint8_t*)blob;
    for (const CsCanned& c : s_csCanned) {
        if (c.blob.size() == bytes && MemCmp(c.blob.data(), b, bytes) == 0) {
            MemCopy(record, c.record, sizeof(c.record));
            return 1;
        }
    }
    if (!s_csPassAll)
        return 0;
    for (unsigned w = 0; w < CHAR_SUMMARY_WORDS; ++w) {
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k)
            v |= (uint32_t)b[(w * 4 + k) % bytes] << (8 * k);
        record[w] = v;
    }
    // Arbitrary bytes could give any count; the remainder keeps it within 0 to
    // CHAR_SUMMARY_MAX_ITEMS.
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] %= CHAR_SUMMARY_MAX_ITEMS + 1;
    return 1;
}

void CharSummaryPack(const uint32_t record[CHAR_SUMMARY_WORDS], TArray<uint8_t>* blob) {
    if (!record || !blob)
        return;
    // Without a match nothing is appended, and bytes already in the array stay.
    for (const CsCanned& c : s_csCanned) {
        if (MemCmp(c.record, record, sizeof(c.record)) == 0) {
            ArrayAppend(blob, c.blob.data(), (unsigned)c.blob.size());
            return;
        }
    }
}

void CharSummaryCannedAdd(const uint8_t* blob, uint32_t bytes, const uint32_t record[CHAR_SUMMARY_WORDS]) {
    CsCanned c;
    c.blob.assign(blob, blob + bytes);
    MemCopy(c.record, record, sizeof(c.record));
    s_csCanned.push_back(std::move(c));
}

void CharSummaryCannedClear() {
    std::vector<CsCanned>().swap(s_csCanned);
    s_csPassAll = false;
}

void CharSummaryCannedPassAll(bool on) {
    s_csPassAll = on;
}
