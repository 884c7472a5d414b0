// Fuzz target: the game server's messages to the item client, as the client's channel
// parses them with the item rows registered beside the game connection's own, each
// handed to the connection on its own so the item client's records can be checked
// after every message.
//
// Input: a run of messages, each a row selector byte (modulo the 56 receive rows; 255
// ends the run and hands the rest over as raw bytes) followed by the row's fields drawn
// from the input. A 4-byte field takes one control byte: below 0x80 it is folded into
// 0 to 23, so that item, bag and inventory ids collide; otherwise the next four bytes
// are the value. 2-byte and 1-byte fields are folded the same way into 0 to 23 unless
// the control byte says raw. Strings, areas and repeat groups take a length byte, one
// above the field's maximum at most (the connection refuses that message and every
// later one). After every message: each occupied slot's item names that bag and slot,
// each bag's used count equals its occupied slots, each item in a bag is in that slot,
// each bag of an inventory is in one of its slots, bag items and their bags point at
// each other, and weapon-set masks agree with the sets. Checked by the sanitizers, by
// the report hook (an assertion ends the run) and here.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Startup/WorldStartup.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"

#include "Tests/Peers/PeerCrypt.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzMsgEncode.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <vector>

namespace {

FuzzScratch s_itemScratch;

void CheckInvariants(ItemCliContext* c) {
    using FuzzSession::Check;
    for (CBag* bag : c->m_bagArray) {
        if (!bag)
            continue;
        uint32_t used = 0;
        for (uint32_t slot = 0; slot < bag->SlotCount(); ++slot)
            if (CItem* item = bag->GetItem(slot)) {
                ++used;
                Check(item->parentBag == bag && item->data.slot == slot);
                Check(ItemCliFindItem(c, item->itemId) == item);
            }
        Check(used == bag->usedSlots);
        if (bag->item)
            Check(bag->item->bag == bag && ItemCliFindItem(c, bag->item->itemId) == bag->item);
        if (ItemCliInventory* inv = bag->inventory)
            Check(inv->m_bagEquip == bag || (bag->bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bag->bagSlot] == bag));
    }
    for (CItem* item : c->m_itemArray) {
        if (!item)
            continue;
        if (item->parentBag)
            Check(item->parentBag->GetItem(item->data.slot) == item);
        if (item->bag)
            Check(item->bag->item == item);
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
            bool held = false;
            for (ItemCliInventory* inv = c->inventoryTable.Head(); inv; inv = c->inventoryTable.Next(inv))
                held = held || inv->sets[set][0] == item || inv->sets[set][1] == item;
            Check(held == ((item->data.equipSetMask >> set) & 1));
        }
    }
    for (ItemCliInventory* inv = c->inventoryTable.Head(); inv; inv = c->inventoryTable.Next(inv)) {
        for (uint32_t slot = 0; slot <= ITEM_BAG_SLOTS; ++slot) {
            const CBag* bag = slot < ITEM_BAG_SLOTS ? inv->m_bag[slot] : inv->m_bagEquip;
            if (bag)
                Check(bag->inventory == inv);
        }
        for (auto& pair : inv->sets)
            for (CItem* held : pair)
                if (held)
                    Check(ItemCliFindItem(c, held->itemId) == held);
        if (inv->bundle)
            Check(ItemCliFindItem(c, inv->bundle->itemId) == inv->bundle);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_itemScratch, "ItemMsgs", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupWorld, g_startupWorldCount); // the agent worlds some rows look agents up in
    StartupRun(g_startupGame, g_startupGameCount);
    FuzzSession::RequirePeerCrypt();
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_itemScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (!size || size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    GcGameCmdRegister();
    GcGameResetForTests(true);
    ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
    PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());

    const GcGameModuleRows* rows = ItemCliGetRows();
    FuzzReader in = {data, size};
    std::vector<uint8_t> payload;
    std::vector<size_t> ends;
    while (!in.AtEnd() && ends.size() < 4096) {
        const uint32_t selector = in.U8();
        if (selector == 255) {
            payload.insert(payload.end(), data + in.at, data + size);
            ends.push_back(payload.size());
            break;
        }
        FuzzMsgEncode::Encode(rows->recvRows[selector % rows->recvCount], &in, &payload);
        ends.push_back(payload.size());
    }
    uint8_t context[8] = {};
    MsgConn* mc = FuzzSession::Open(GC_KIND_GAME, context, &payload);
    size_t at = 0;
    for (size_t end : ends) {
        if (end > at && !MsgConnReceive(mc, payload.data() + at, (uint32_t)(end - at), context))
            break;
        at = end;
        CheckInvariants(ItemCliGetContext());
    }
    MsgConnDestroy(mc, false, 0);
    CheckInvariants(ItemCliGetContext());
    ItemCliReset();
    FuzzSession::Check(ItemCliGetContext()->m_itemArray.Count() == 0 && ItemCliGetContext()->m_bagArray.Count() == 0);
    ItemCliContextDestroy(ItemCliGetContext());
    PropContextSetSlot(PROP_SLOT_ITEM, nullptr);

    GcGameCmdUnregister();
    FuzzFramesEnd(&frames);
    return 0;
}
