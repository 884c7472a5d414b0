// ItemCliSeams: the later parts of the item client (the assignment timers, the market
// lists, the content-file table, the book cells) and the PvP unlock names, which
// record what they are handed until those parts land. Each line says what the part
// was asked to do, so tests can check the arguments (the assignment's milliseconds,
// the file ids of an item).
#include "Game/Item/Cli/ItemCliLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Game/Const/ConstItem.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Null until the first record and again after a clear; the readers below treat null as an empty
// list.
std::vector<std::string>* s_itemSeamCalls;
std::vector<ItemCliStandInNameCall>* s_itemCliNameCalls;

// Builds the list on first use, so name lookups and the getter work without any setup, also right
// after a reset.
std::vector<ItemCliStandInNameCall>& NameCalls() {
    if (!s_itemCliNameCalls)
        s_itemCliNameCalls = new std::vector<ItemCliStandInNameCall>();
    return *s_itemCliNameCalls;
}

} // namespace

// A line longer than 255 characters is cut to fit the buffer.
void ItemCliSeamRecord(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!s_itemSeamCalls)
        s_itemSeamCalls = new std::vector<std::string>();
    // Past 100000 lines new calls are dropped silently, so the count stops there and the oldest
    // lines are kept.
    if (s_itemSeamCalls->size() < 100000)
        s_itemSeamCalls->push_back(text);
}

unsigned ItemCliSeamCallCount() {
    return s_itemSeamCalls ? (unsigned)s_itemSeamCalls->size() : 0;
}

// The text belongs to the list: copy it before recording another call, which may move the strings,
// or clearing. An index past the end gives null.
const char* ItemCliSeamCall(unsigned index) {
    return s_itemSeamCalls && index < s_itemSeamCalls->size() ? (*s_itemSeamCalls)[index].c_str() : nullptr;
}

void ItemCliSeamClearCalls() {
    delete s_itemSeamCalls;
    s_itemSeamCalls = nullptr;
}

void ItemCliTimerStart(CItem* item, uint32_t value, uint32_t milliseconds) {
    ItemCliSeamRecord("TimerStart %u %u %u", item->itemId, value, milliseconds);
}

void ItemCliTimerCancel(CItem* item) {
    ItemCliSeamRecord("TimerCancel %u", item->itemId);
}

void ItemCliTimerEnd(CItem* item, uint32_t value) {
    ItemCliSeamRecord("TimerEnd %u %u", item->itemId, value);
}

// Stays 0 even after a start, and the query itself leaves no line.
uint32_t ItemCliTimerGetValue(CItem*) {
    return 0;
}

void ItemCliFileTableAdd(ItemCliContext*, uint32_t itemId, uint32_t fileId) {
    ItemCliSeamRecord("FileTableAdd %u %u", itemId, fileId);
}

void ItemCliFileTableClear(ItemCliContext*) {}

void ItemCliMarketClear(ItemCliContext*) {}

void ItemCliMarketRemoveItem(ItemCliContext*, uint32_t itemId) {
    ItemCliSeamRecord("MarketRemove %u", itemId);
}

void ItemCliMarketAddPending(uint32_t itemId, uint32_t first, uint32_t second, uint32_t age) {
    ItemCliSeamRecord("MarketPending %u %u %u %u", itemId, first, second, age);
}

void ItemCliMarketCommit(uint32_t list, uint32_t value) {
    ItemCliSeamRecord("MarketCommit %u %u", list, value);
}

// All four texts must be non-null and zero-terminated. Row 2, column 5 with "Ab", "", "é", "x"
// records "BookCell 2 5 Ab  ? x": an empty text still adds its space.
void ItemCliBookCellSet(uint32_t row, uint32_t column, const char16_t* const texts[4]) {
    std::string line = "BookCell " + std::to_string(row) + " " + std::to_string(column);
    for (unsigned i = 0; i < 4; ++i) {
        line += " ";
        for (const char16_t* t = texts[i]; *t; ++t)
            line += *t < 128 ? (char)*t : '?';
    }
    // Passed through "%s" so that a percent sign in a text is not read as a format.
    ItemCliSeamRecord("%s", line.c_str());
}

bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description) {
    ASSERT(unlock < ITEM_PVP_UNLOCK_COUNT);
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    ItemCliStandInNameCall call = {unlock, displayFlags, 0, {}};
    // The stored count is the number copied, the smaller of the caller's count and the array
    // limit, or 0 when modifiers is null.
    for (; modifiers && call.count < count && call.count < ITEM_CLI_STAND_IN_MODIFIERS; ++call.count)
        call.modifiers[call.count] = modifiers[call.count];
    NameCalls().push_back(call);
    return false;
}

// The array is valid only until the next name lookup or reset.
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls) {
    *calls = NameCalls().data();
    return (unsigned)NameCalls().size();
}

// Drops the name lookups only; the text lines have their own clear.
void ItemCliStandInReset() {
    delete s_itemCliNameCalls;
    s_itemCliNameCalls = nullptr;
}
