// ItemCliStandIn: STAND-IN for the item client's data records and PvP unlock names (see
// ItemCli.h).
#include "Game/Item/Cli/ItemCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Game/Const/ConstItem.h"

#include <unordered_map>
#include <vector>

namespace {

// Records live in map nodes, so a pointer handed out by ItemCliGetData survives later insertions.
// ItemStandInSet on the same id changes the record behind it, and ItemStandInReset ends its life.
std::unordered_map<uint32_t, ItemCliData> s_itemStandInTable;
const ItemCliData s_itemStandInEmpty = {};

// Null until ItemCliCalls first needs it; ItemCliStandInReset deletes it and sets null again, so
// the next call starts a new list.
std::vector<ItemCliStandInNameCall>* s_itemCliNameCalls;

std::vector<ItemCliStandInNameCall>& ItemCliCalls() {
    if (!s_itemCliNameCalls)
        s_itemCliNameCalls = new std::vector<ItemCliStandInNameCall>();
    return *s_itemCliNameCalls;
}

} // namespace

bool ItemCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, uint32_t count, const uint32_t* modifiers,
                             const char16_t** name, const char16_t** description) {
    ASSERT(unlock < ITEM_PVP_UNLOCK_COUNT);
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
    ItemCliStandInNameCall call = {unlock, displayFlags, 0, {}};
    // Copies at most ITEM_CLI_STAND_IN_MODIFIERS words, and call.count ends as the number copied,
    // not the number passed. A null modifiers leaves it 0.
    for (; modifiers && call.count < count && call.count < ITEM_CLI_STAND_IN_MODIFIERS; ++call.count)
        call.modifiers[call.count] = modifiers[call.count];
    ItemCliCalls().push_back(call);
    return false;
}

// The pointer goes into the live vector, so the next recorded name call or ItemCliStandInReset can
// invalidate it.
unsigned ItemCliStandInGetNameCalls(const ItemCliStandInNameCall** calls) {
    *calls = ItemCliCalls().data();
    return (unsigned)ItemCliCalls().size();
}

void ItemCliStandInReset() {
    delete s_itemCliNameCalls;
    s_itemCliNameCalls = nullptr;
}

const ItemCliData* ItemCliGetData(uint32_t itemId) {
    auto found = s_itemStandInTable.find(itemId);
    return found == s_itemStandInTable.end() ? &s_itemStandInEmpty : &found->second;
}

void ItemStandInSet(uint32_t itemId, const ItemCliData& data) {
    s_itemStandInTable[itemId] = data;
}

void ItemStandInReset() {
    s_itemStandInTable.clear();
}

void ItemCliReset() {}

void ItemCliSetServerFlag(uint32_t value) {
    LogMsgAnsi(LOG_DEBUG, "ItemCli: server flag %u", value);
}
