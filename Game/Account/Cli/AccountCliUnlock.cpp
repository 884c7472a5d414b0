// AccountCliUnlock: the account's unlocks: hero bits, PvP item unlocks with the
// modifier list the account chose for each, and skill bits.
//
// The committed index is always sorted by unlock id with one record per id, so every
// search finds what the bits say is committed: a commit orders the staged records
// (stably; a later record of an id replaces the earlier one) before it takes them
// over. Modifier words left behind by a replacement or a removal are compacted away
// as soon as they outnumber the words in use, so the array stays within twice what the
// index uses however often single unlocks change. Ids without a row of the PvP unlock
// table are logged and ignored: the broadcast and the name composer would read the row.
#include "Game/Account/Cli/AccountCliLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstItem.h"
#include "Game/Item/Cli/ItemCli.h"

#include <algorithm>
#include <vector>

namespace {

AccountCliUnlocks& AccountUnlocks() {
    return AccountCliGetContext()->unlocks;
}

bool AccountUnlockIdValid(const char16_t* operation, uint32_t unlock, uint32_t count) {
    if (unlock >= ITEM_PVP_UNLOCK_COUNT) {
        LogMsg(LOG_ERROR, u"AccountCli: %s (unlock %u): Unlock id has no table row", operation, unlock);
        return false;
    }
    if (count > ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX) {
        LogMsg(LOG_ERROR, u"AccountCli: %s (unlock %u, count %u): Too many modifiers", operation, unlock, count);
        return false;
    }
    return true;
}

// Rewrites the modifier array to hold exactly the words the index uses, in index order.
void AccountUnlockCompact(AccountCliUnlocks* u) {
    uint64_t used = 0;
    for (const AccountCliUnlockIndex& record : u->pvpIndex)
        used += record.count;
    if (u->pvpModifiers.Count() - used <= used)
        return;
    TArray<uint32_t> packed(u->pvpModifiers.m_chunkSize);
    for (AccountCliUnlockIndex& record : u->pvpIndex) {
        const unsigned start = packed.Count();
        if (record.count)
            ArrayAppend(&packed, u->pvpModifiers.Data() + record.start, record.count);
        record.start = start;
    }
    ArrayClear(&u->pvpModifiers);
    ArrayAssign(&u->pvpModifiers, packed.Data(), packed.Count());
}

void AccountBitsReplace(TBitArray* bits, uint32_t count, const uint32_t* words) {
    ArrayClear(bits);
    if (count)
        BitArraySetBytes(bits, words, count * 4);
}

// The row's default modifiers: the words before the terminator of its list.
uint32_t AccountUnlockDefaults(uint32_t unlock, const uint32_t** list) {
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlock);
    *list = row ? row->list : nullptr;
    uint32_t count = 0;
    if (*list)
        while ((*list)[count] != 0xC0000000u && count < ACCOUNT_CLI_UNLOCK_MODIFIERS_MAX)
            ++count;
    return count;
}

} // namespace

void AccountCliUnlocksInit(AccountCliUnlocks* u) {
    u->heroBits.m_chunkSize = 64;
    u->pvpModifiers.m_chunkSize = 64;
    u->pvpIndex.m_chunkSize = 21;
    u->pvpBits.m_chunkSize = 64;
    u->stagedModifiers.m_chunkSize = 64;
    u->stagedIndex.m_chunkSize = 21;
    u->stagedBits.m_chunkSize = 64;
    u->skillBits.m_chunkSize = 64;
    u->flags = 0;
}

void AccountCliUnlocksResetStaged(AccountCliUnlocks* u) {
    ArrayClear(&u->stagedModifiers);
    ArrayClear(&u->stagedIndex);
    ArrayClear(&u->stagedBits);
}

void AccountCliUnlocksFree(AccountCliUnlocks* u) {
    AccountCliUnlocksResetStaged(u);
    ArrayClear(&u->heroBits);
    ArrayClear(&u->pvpModifiers);
    ArrayClear(&u->pvpIndex);
    ArrayClear(&u->pvpBits);
    ArrayClear(&u->skillBits);
}

// ---- heroes and skills --------------------------------------------------------------------------
void AccountCliHeroLock(uint32_t hero) {
    BitArrayClearBit(&AccountUnlocks().heroBits, hero);
    const uint32_t msg[1] = {hero};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_HERO_LOCKED, msg, nullptr);
}

void AccountCliHeroUnlock(uint32_t hero, uint32_t value, uint32_t appearance1, uint32_t appearance2, uint32_t silent) {
    BitArraySetBit(&AccountUnlocks().heroBits, hero);
    if (silent)
        return;
    const uint32_t msg[4] = {hero, value, appearance1, appearance2};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_HERO_UNLOCKED, msg, nullptr);
}

void AccountCliHeroSetBits(uint32_t count, const uint32_t* words) {
    AccountBitsReplace(&AccountUnlocks().heroBits, count, words);
    FrameBroadcastMessage(UI_MSG_ACCOUNT_HERO_BITS, nullptr, nullptr);
}

void AccountCliSkillLock(uint32_t skill) {
    BitArrayClearBit(&AccountUnlocks().skillBits, skill);
    const uint32_t msg[1] = {skill};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_SKILL_LOCKED, msg, nullptr);
}

void AccountCliSkillUnlock(uint32_t skill, uint32_t silent) {
    BitArraySetBit(&AccountUnlocks().skillBits, skill);
    if (silent)
        return;
    const uint32_t msg[2] = {skill, 0};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_SKILL_UNLOCKED, msg, nullptr);
}

void AccountCliSkillSetBits(uint32_t count, const uint32_t* words) {
    AccountBitsReplace(&AccountUnlocks().skillBits, count, words);
    FrameBroadcastMessage(UI_MSG_ACCOUNT_SKILL_BITS, nullptr, nullptr);
}

// ---- PvP unlocks --------------------------------------------------------------------------------
void AccountCliPvpUnlockSet(uint32_t unlock, uint32_t silent, uint32_t count, const uint32_t* modifiers) {
    if (!AccountUnlockIdValid(u"PvpUnlockSet", unlock, count))
        return;
    AccountCliUnlocks& u = AccountUnlocks();
    BitArraySetBit(&u.pvpBits, unlock);
    unsigned index = 0;
    AccountCliUnlockIndex* record = ArrayFindSorted(&u.pvpIndex, unlock, &index);
    if (record && record->count == count) {
        for (uint32_t i = 0; i < count; ++i)
            u.pvpModifiers[record->start + i] = modifiers[i];
    } else {
        if (!record)
            record = ArrayInsertAt(&u.pvpIndex, unlock, index);
        record->id = unlock;
        record->start = u.pvpModifiers.Count();
        record->count = count;
        if (count)
            ArrayAppend(&u.pvpModifiers, modifiers, count);
        AccountUnlockCompact(&u);
    }
    if (silent)
        return;
    const uint32_t* words = nullptr;
    const uint32_t n = AccountCliPvpUnlockGetModifiers(unlock, &words);
    AccountCliPvpUnlockMsg msg = {unlock, nullptr, nullptr, ConstItemPvpGetUnlock(unlock)->figure};
    ItemCliPvpUnlockGetName(unlock, 1, n, words, &msg.name, &msg.description);
    FrameBroadcastMessage(UI_MSG_ACCOUNT_PVP_UNLOCKED, &msg, nullptr);
}

void AccountCliPvpUnlockStage(uint32_t unlock, uint32_t count, const uint32_t* modifiers) {
    if (!AccountUnlockIdValid(u"PvpUnlockStage", unlock, count))
        return;
    AccountCliUnlocks& u = AccountUnlocks();
    BitArraySetBit(&u.stagedBits, unlock);
    ArrayAdd(&u.stagedIndex, AccountCliUnlockIndex{unlock, u.stagedModifiers.Count(), count});
    if (count)
        ArrayAppend(&u.stagedModifiers, modifiers, count);
}

void AccountCliPvpUnlockCommit() {
    AccountCliUnlocks& u = AccountUnlocks();
    std::vector<AccountCliUnlockIndex> order(u.stagedIndex.begin(), u.stagedIndex.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const AccountCliUnlockIndex& a, const AccountCliUnlockIndex& b) { return a.id < b.id; });
    ArrayClear(&u.pvpIndex);
    ArrayClear(&u.pvpModifiers);
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1].id == order[i].id)
            continue; // the later record of the id stands
        AccountCliUnlockIndex record = {order[i].id, u.pvpModifiers.Count(), order[i].count};
        if (record.count)
            ArrayAppend(&u.pvpModifiers, u.stagedModifiers.Data() + order[i].start, record.count);
        ArrayAdd(&u.pvpIndex, record);
    }
    ArrayClear(&u.pvpBits);
    ArrayAssign(&u.pvpBits, u.stagedBits.Data(), u.stagedBits.Count());
    AccountCliUnlocksResetStaged(&u);
    u.flags |= ACCOUNT_CLI_UNLOCKS_COMPLETE;
    FrameBroadcastMessage(UI_MSG_ACCOUNT_PVP_UNLOCKS_COMMITTED, nullptr, nullptr);
}

void AccountCliPvpUnlockRemove(uint32_t unlock) {
    AccountCliUnlocks& u = AccountUnlocks();
    if (!BitArrayTestBit(&u.pvpBits, unlock))
        return;
    BitArrayClearBit(&u.pvpBits, unlock);
    unsigned index = 0;
    if (ArrayFindSorted(&u.pvpIndex, unlock, &index)) {
        AccountCliUnlockIndex* data = u.pvpIndex.Data();
        const unsigned count = u.pvpIndex.Count();
        for (unsigned i = index; i + 1 < count; ++i)
            data[i] = data[i + 1];
        ArraySetCount(&u.pvpIndex, count - 1);
        AccountUnlockCompact(&u);
    }
    const uint32_t msg[1] = {unlock};
    FrameBroadcastMessage(UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, msg, nullptr);
}

// ---- getters ------------------------------------------------------------------------------------
const TBitArray* AccountCliPvpUnlockGetBits() {
    return &AccountUnlocks().pvpBits;
}

bool AccountCliPvpUnlocksComplete() {
    return AccountUnlocks().flags & ACCOUNT_CLI_UNLOCKS_COMPLETE;
}

const TBitArray* AccountCliSkillUnlockGetBits() {
    return &AccountUnlocks().skillBits;
}

const TBitArray* AccountCliHeroUnlockGetBits() {
    return &AccountUnlocks().heroBits;
}

uint32_t AccountCliPvpUnlockGetModifiers(uint32_t unlock, const uint32_t** modifiers) {
    AccountCliUnlocks& u = AccountUnlocks();
    *modifiers = nullptr;
    unsigned index = 0;
    const AccountCliUnlockIndex* record = ArrayFindSorted(&u.pvpIndex, unlock, &index);
    if (!record || !record->count)
        return 0;
    *modifiers = u.pvpModifiers.Data() + record->start;
    return record->count;
}

bool AccountCliPvpUnlockGetName(uint32_t unlock, uint32_t displayFlags, const char16_t** name,
                                const char16_t** description) {
    ASSERT(name && description);
    if (!name || !description)
        return false;
    *name = nullptr;
    *description = nullptr;
    // Asked by the windows about rows they list; an id past the table is their fault.
    ASSERT(unlock < ITEM_PVP_UNLOCK_COUNT);
    if (unlock >= ITEM_PVP_UNLOCK_COUNT)
        return false;
    const uint32_t* words = nullptr;
    uint32_t count = 0;
    if (BitArrayTestBit(&AccountUnlocks().pvpBits, unlock))
        count = AccountCliPvpUnlockGetModifiers(unlock, &words);
    else
        count = AccountUnlockDefaults(unlock, &words);
    return ItemCliPvpUnlockGetName(unlock, displayFlags, count, words, name, description);
}
