// UiChSummary: one character's summary from the login reply, unpacked for the
// pre-game screens, packed again for the server after play, and brought up to date
// from the game's live values.
//
// The summary bytes are the authentication server's: a length beyond the record's
// 64-byte field fails before anything is read, a codec failure leaves the defaults,
// and an item the screens could not draw (no composite or no colour) is dropped with a
// log line instead of reaching the composite.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstMission.h"

namespace {

constexpr uint32_t kChsMapKeepsLocation = 0x400;
constexpr unsigned kChsFieldProfession = 3;

// While null, rows come from the constant mission table. A source set here is still asked only for
// ids below UI_CH_MAPS, since UiChGetMapRow checks the range first.
UiChMapRowProc s_chsMapRows = nullptr;

// Built byte by byte, so neither the pointer's alignment nor the host's byte order matters: 78 56
// 34 12 gives 0x12345678. The casts come before the shifts because a top byte of 0x80 or more
// would overflow a signed int.
uint32_t ChsLe32(const uint8_t* b) {
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

} // namespace

// The row is zeroed before the range check, so a caller that gets false for an id such as 877
// still holds defined values.
bool UiChGetMapRow(uint32_t mapId, UiChMapRow* row) {
    *row = UiChMapRow{0, 0};
    if (mapId >= UI_CH_MAPS)
        return false;
    if (s_chsMapRows)
        return s_chsMapRows(mapId, row);
    const ConstMissionClientData* data = ConstMissionGetClientData(mapId);
    row->flags = data->flags;
    row->name = data->name;
    return true;
}

void UiChSetMapRowSource(UiChMapRowProc proc) {
    s_chsMapRows = proc;
}

UiChSummary::UiChSummary() : items(21) {
    // UiChSummaryReset leaves these two fields alone, so they get their first values here.
    pvp = 0;
    display = 0;
    UiChSummaryReset(this);
}

void UiChSummaryReset(UiChSummary* s) {
    s->appearance = 0;
    s->chapter = 1;
    MemZero(s->location, sizeof(s->location));
    s->level = 0;
    s->mapId = 0;
    s->locationCode = UI_CH_LOCATION_CODE;
    s->secondary = 0;
}

bool UiChSummaryParse(UiChSummary* s, uint32_t length, const void* data, uint32_t* error) {
    const uint8_t* bytes = (const uint8_t*)data;
    if (error)
        *error = 0;
    // Only the first four bytes are read. This form and the next return before the codec runs, so
    // every field but the appearance keeps its earlier value.
    if (length == 8 && bytes) {
        s->appearance = ChsLe32(bytes);
        return true;
    }
    // A single byte other than 0 is not this form and goes on to the codec.
    if (length == 1 && bytes && bytes[0] == 0) {
        s->appearance = 0;
        return true;
    }
    uint32_t record[CHAR_SUMMARY_WORDS];
    // The order matters: length and pointer are checked before the codec reads, and the item count
    // is looked at only once the codec has filled the record. That last check keeps the item loop
    // within the record's item slots.
    if (length > UI_CH_SUMMARY_MAX_BYTES || !bytes || !CharSummaryUnpack(length, bytes, record, nullptr) ||
        record[CHAR_SUMMARY_WORD_ITEM_COUNT] > CHAR_SUMMARY_MAX_ITEMS) {
        UiChSummaryReset(s);
        if (error)
            *error = 1;
        return false;
    }
    s->appearance = record[CHAR_SUMMARY_WORD_APPEARANCE];
    s->chapter = record[CHAR_SUMMARY_WORD_CHAPTER];
    MemCopy(s->location, record + CHAR_SUMMARY_WORD_LOCATION, sizeof(s->location));
    // Without this, parsing into a summary already in use would add the new items behind the old
    // ones.
    ArrayClear(&s->items);
    for (unsigned i = 0; i < record[CHAR_SUMMARY_WORD_ITEM_COUNT]; ++i) {
        const UiChSummaryItem item = {record[CHAR_SUMMARY_WORD_ITEM_IDS + i], record[CHAR_SUMMARY_WORD_ITEM_COLORS + i],
                                      record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i]};
        if (!item.compositeId || !item.color) {
            LogMsgAnsi(LOG_ERROR, "UiChSummary: item %u without a composite id or colour is dropped", i);
            // Later items move up: when item 1 of 3 is dropped, record item 2 becomes list index
            // 1.
            continue;
        }
        ArrayAdd(&s->items, item);
    }
    s->level = record[CHAR_SUMMARY_WORD_LEVEL];
    s->mapId = record[CHAR_SUMMARY_WORD_MAP];
    s->locationCode = record[CHAR_SUMMARY_WORD_LOCATION_CODE];
    s->pvp = record[CHAR_SUMMARY_WORD_PVP];
    s->secondary = record[CHAR_SUMMARY_WORD_SECONDARY];
    s->display = record[CHAR_SUMMARY_WORD_DISPLAY];
    return true;
}

void UiChSummaryPack(const UiChSummary* s, TArray<uint8_t>* blob) {
    // Zeroed so that the slots past the item count go to the codec as 0.
    uint32_t record[CHAR_SUMMARY_WORDS] = {};
    record[CHAR_SUMMARY_WORD_APPEARANCE] = s->appearance;
    record[CHAR_SUMMARY_WORD_CHAPTER] = s->chapter;
    MemCopy(record + CHAR_SUMMARY_WORD_LOCATION, s->location, sizeof(s->location));
    // The record has a fixed number of item slots; items beyond them are left out, the first ones
    // kept.
    const unsigned count = s->items.Count() < CHAR_SUMMARY_MAX_ITEMS ? s->items.Count() : CHAR_SUMMARY_MAX_ITEMS;
    record[CHAR_SUMMARY_WORD_ITEM_COUNT] = count;
    for (unsigned i = 0; i < count; ++i) {
        record[CHAR_SUMMARY_WORD_ITEM_IDS + i] = s->items[i].compositeId;
        record[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = s->items[i].color;
        record[CHAR_SUMMARY_WORD_ITEM_EXTRAS + i] = s->items[i].extra;
    }
    record[CHAR_SUMMARY_WORD_LEVEL] = s->level;
    record[CHAR_SUMMARY_WORD_MAP] = s->mapId;
    record[CHAR_SUMMARY_WORD_LOCATION_CODE] = s->locationCode;
    record[CHAR_SUMMARY_WORD_PVP] = s->pvp;
    record[CHAR_SUMMARY_WORD_SECONDARY] = s->secondary;
    record[CHAR_SUMMARY_WORD_DISPLAY] = s->display;
    CharSummaryPack(record, blob);
}

UiChSummaryItem UiChSummaryGetItem(const UiChSummary* s, unsigned index) {
    return index < s->items.Count() ? s->items[index] : UiChSummaryItem{0, 0, 0};
}

// The profession has no field of its own; it is decoded from the appearance word, so it follows
// each change of that word.
uint32_t UiChSummaryGetProfession(const UiChSummary* s) {
    return CharCliAppearanceDecode(kChsFieldProfession, s->appearance);
}

bool UiChSummaryHasLocation(const UiChSummary* s) {
    return s->location[0] || s->location[1] || s->location[2] || s->location[3];
}

// The secondary profession keeps its former value, as the live data carries none.
bool UiChSummaryUpdateFromLive(UiChSummary* s, const UiChLiveData* live, bool takeLocation) {
    bool changed = false;
    auto take = [&changed](uint32_t* field, uint32_t value) {
        // Compared before the store, and gathered with |= so a later equal field cannot clear an
        // earlier change.
        changed |= *field != value;
        *field = value;
    };
    take(&s->pvp, live->pvp);
    take(&s->appearance, live->appearance);
    take(&s->chapter, live->chapter);
    take(&s->level, live->level);
    take(&s->locationCode, live->locationCode);
    take(&s->display, live->display);
    UiChMapRow row;
    // The row's flags count only when the lookup succeeds. Flags 0x401 keep the stored location
    // and map id together; flags 0x001, or map 900, take both from the live data.
    if (takeLocation && (!UiChGetMapRow(live->mapId, &row) || !(row.flags & kChsMapKeepsLocation))) {
        for (unsigned i = 0; i < 4; ++i)
            take(&s->location[i], live->location[i]);
        take(&s->mapId, live->mapId);
    }
    // A null item pointer counts as an empty list, whatever itemCount says.
    const unsigned count = live->items ? live->itemCount : 0;
    // Equal counts are settled first, so the loop indexes both lists within their bounds.
    bool same = count == s->items.Count();
    for (unsigned i = 0; same && i < count; ++i) {
        const UiChSummaryItem& a = s->items[i];
        const UiChSummaryItem& b = live->items[i];
        same = a.compositeId == b.compositeId && a.color == b.color && a.extra == b.extra;
    }
    if (!same) {
        ArrayAssign(&s->items, live->items, count);
        changed = true;
    }
    return changed;
}
