// ItemStandIn: STAND-IN for the item client's data records (see ItemCli.h), until the
// item client replaces this file.
#include "Game/Item/ItemCli.h"

#include <unordered_map>

namespace {

std::unordered_map<uint32_t, ItemCliData> s_itemStandInTable;
const ItemCliData s_itemStandInEmpty = {};

} // namespace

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
