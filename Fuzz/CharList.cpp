// Fuzz target for the character select screen's list: the login reply's character
// records (flag words, summary lengths, names without a terminator, play statuses,
// summary bytes) and the saved order string go through the list's build, its ordering
// in every sort mode, the saved order string written back, and the play record of a
// selected entry. Each record is exactly 132 bytes of its own, so the sanitizers see any
// read past it; no input may reach an assertion.
//
// Input: the slot total (1 byte), the selection (1 byte), the record count (1 byte),
// then per record: flag byte, length word (4 bytes), name length in units (1 byte, up
// to 20), the name (2 bytes a unit), status word (4 bytes), summary bytes (1 byte
// count, up to 64, then the bytes); missing bytes are zero. What remains is the saved
// order string, one byte a unit, ended by a zero byte or the input.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Fuzz/FuzzCheck.h"
#include "Game/Ui/Char/UiChar.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr size_t kFclRecordBytes = 132;

struct FclInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (unsigned i = 0; i < 4; ++i)
            w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
};

std::vector<std::unique_ptr<uint8_t[]>>* s_fclRecords;

int FclRecordAt(unsigned index, uint8_t out[kFclRecordBytes]) {
    if (!s_fclRecords || index >= s_fclRecords->size()) {
        MemZero(out, kFclRecordBytes);
        return 0;
    }
    MemCopy(out, (*s_fclRecords)[index].get(), kFclRecordBytes);
    return 1;
}

void Put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Positions 0 to n-1, each once, and the entries sorted by them.
void FclCheckOrdered(const TArray<UiChListEntry>& list) {
    std::vector<uint8_t> seen(list.Count(), 0);
    for (unsigned i = 0; i < list.Count(); ++i) {
        const int32_t p = list[i].position;
        FuzzCheck(p >= 0 && (unsigned)p < list.Count() && !seen[(unsigned)p]);
        seen[(unsigned)p] = 1;
        FuzzCheck(i == 0 || list[i - 1].position < p);
    }
}

// One unit per entry, each naming a distinct place.
void FclCheckOrderString(const TArray<char16_t>& units, unsigned entries) {
    FuzzCheck(units.Count() == entries + 1 && units[entries] == 0);
    std::vector<uint8_t> seen(entries, 0);
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned u = units[i];
        FuzzCheck(u >= 1 && u <= entries && !seen[u - 1]);
        seen[u - 1] = 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FclInput in{data, size};
    const unsigned slotTotal = in.Byte();
    const unsigned selection = in.Byte();
    const unsigned count = in.Byte();
    std::vector<std::unique_ptr<uint8_t[]>> records;
    for (unsigned r = 0; r < count && in.at < size; ++r) {
        std::unique_ptr<uint8_t[]> rec(new uint8_t[kFclRecordBytes]);
        MemZero(rec.get(), kFclRecordBytes);
        Put32(rec.get(), in.Byte());
        Put32(rec.get() + 4, in.Word());
        const unsigned nameUnits = in.Byte() % 21;
        for (unsigned i = 0; i < 2 * nameUnits; ++i)
            rec[24 + i] = in.Byte();
        Put32(rec.get() + 128, in.Word());
        const unsigned summaryBytes = in.Byte() % 65;
        for (unsigned i = 0; i < summaryBytes; ++i)
            rec[64 + i] = in.Byte();
        records.push_back(std::move(rec));
    }
    TArray<char16_t> saved;
    while (in.at < size) {
        const uint8_t b = in.Byte();
        if (!b)
            break;
        ArrayAdd(&saved, (char16_t)b);
    }
    ArrayAdd(&saved, u'\0');

    s_fclRecords = &records;
    for (uint32_t mode = 0; mode < UI_CHSEL_SORT_MODES; ++mode) {
        TArray<UiChListEntry> list;
        const unsigned characters = UiChSelectBuildList(&list, slotTotal, FclRecordAt);
        FuzzCheck(characters <= list.Count() && list.Count() <= UI_CHSEL_MAX_ENTRIES);
        TArray<char16_t> repaired;
        UiChSelectOrder(&list, mode, saved.Data(), &repaired);
        FclCheckOrdered(list);
        if (repaired.Count())
            FclCheckOrderString(repaired, list.Count());
        TArray<char16_t> order;
        UiChSelectOrderString(list, &order);
        FclCheckOrderString(order, list.Count());
        if (list.Count()) {
            const UiChListEntry& chosen = list[selection % list.Count()];
            std::unique_ptr<UiChPlayRecord> play(new UiChPlayRecord);
            UiChPlayRecordMake(chosen.record, mode, play.get());
            const uint32_t length = (uint32_t)chosen.record[4] | (uint32_t)chosen.record[5] << 8 |
                                    (uint32_t)chosen.record[6] << 16 | (uint32_t)chosen.record[7] << 24;
            FuzzCheck(play->summaryBytes == (length <= UI_CH_SUMMARY_MAX_BYTES ? length : 0));
        }
    }
    s_fclRecords = nullptr;
    return 0;
}
