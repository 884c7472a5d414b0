// Fuzz target: a character summary blob as the authentication server may return it,
// of any version and size: arbitrary bytes, handed over in a heap block of exactly
// their size, reach CharSummaryUnpack. Checked by the sanitizers (no read past the
// blob, whatever version or item count it claims) and here: a failed unpack leaves the
// record zero; a successful one holds at most 5 items and every field within its
// width, and repacks to a version-6 blob of 37 + 5n bytes that unpacks, without an
// upgrade, to the same record.
#include "Base/Rtl/Array.h"
#include "Fuzz/FuzzCheck.h"
#include "Game/Mission/CharSummary.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(exact.get(), data, size);
    uint32_t record[CHAR_SUMMARY_WORDS];
    memset(record, 0xCC, sizeof(record));
    uint32_t upgraded = 7;
    const int ok = CharSummaryUnpack((uint32_t)size, exact.get(), record, &upgraded);
    FuzzCheck(upgraded <= 1);
    if (!ok) {
        for (uint32_t w : record)
            FuzzCheck(w == 0);
        return 0;
    }
    const uint32_t count = record[CHAR_SUMMARY_WORD_ITEM_COUNT];
    FuzzCheck(count <= CHAR_SUMMARY_MAX_ITEMS);
    FuzzCheck(record[CHAR_SUMMARY_WORD_CHAPTER] < 16 && record[CHAR_SUMMARY_WORD_LEVEL] < 32 &&
              record[CHAR_SUMMARY_WORD_PVP] < 2 && record[CHAR_SUMMARY_WORD_SECONDARY] < 16 &&
              record[CHAR_SUMMARY_WORD_DISPLAY] < 2 && record[CHAR_SUMMARY_WORD_MAP] < 0x10000);
    for (uint32_t i = 0; i < CHAR_SUMMARY_MAX_ITEMS; ++i) {
        FuzzCheck(record[CHAR_SUMMARY_WORD_ITEM_IDS + i] < 0x10000 && record[CHAR_SUMMARY_WORD_ITEM_COLORS + i] < 0x10000 &&
                  record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] < 0x100);
        if (i >= count)
            FuzzCheck(!record[CHAR_SUMMARY_WORD_ITEM_IDS + i] && !record[CHAR_SUMMARY_WORD_ITEM_COLORS + i] &&
                      !record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i]);
    }
    TArray<uint8_t> blob;
    CharSummaryPack(record, &blob);
    FuzzCheck(blob.Count() == CHAR_SUMMARY_HEAD_BYTES + 5 * count && blob.Count() <= CHAR_SUMMARY_MAX_BYTES);
    FuzzCheck(blob[0] == CHAR_SUMMARY_VERSION && blob[1] == 0);
    uint32_t again[CHAR_SUMMARY_WORDS];
    uint32_t upgradedAgain = 7;
    FuzzCheck(CharSummaryUnpack(blob.Count(), blob.Data(), again, &upgradedAgain) == 1);
    FuzzCheck(upgradedAgain == 0 && memcmp(again, record, sizeof(record)) == 0);
    return 0;
}
