// ItemCliTestSupport: an item client of its own for each test: a fresh context in slot
// 16 of the test's event context, the game server's messages encoded by the game
// peer's codec (its own copy of the tables) and decoded by the message layer into the
// module's records, and recorders for the module's UI messages (as text lines), the
// records it sends, the later parts' seams and its log lines.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Fuzz/FuzzSession.h"
#include "Engine/Agent/AgLocal.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ItemCliTestSupportLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// Every UI message of the item client with the words of its payload (0: none).
struct ItemUiShape {
    uint32_t id;
    unsigned words;
    const char* name;
};
inline constexpr ItemUiShape kItemUi[] = {
    {UI_MSG_ITEM_BAG_ATTACHED, 3, "E1"}, {UI_MSG_ITEM_BAG_COMPACTED, 2, "E2"}, {UI_MSG_ITEM_BAGS_SWAPPED, 3, "E3"},
    {UI_MSG_ITEM_BAG_DETACHED, 2, "E4"}, {UI_MSG_ITEM_BAG_RESIZED, 3, "E5"},   {UI_MSG_ITEM_SET_SELECTED, 2, "E7"},
    {UI_MSG_ITEM_315, 2, "E8"},          {UI_MSG_ITEM_SET_CHANGED, 2, "E9"},   {UI_MSG_ITEM_GOLD, 2, "EA"},
    {UI_MSG_ITEM_ACCOUNT_GOLD, 2, "EB"}, {UI_MSG_ITEM_PUT, 4, "EC"},           {UI_MSG_ITEM_EQUIPPED, 4, "ED"},
    {UI_MSG_ITEM_SET_MASK, 3, "EE"},     {UI_MSG_ITEM_TAKEN, 4, "EF"},         {UI_MSG_ITEM_UNEQUIPPED, 3, "F0"},
    {UI_MSG_ITEM_309, 1, "F1"},          {UI_MSG_ITEM_310, 2, "F2"},           {UI_MSG_ITEM_MARKET_LIST, 1, "F3"},
    {UI_MSG_ITEM_346, 1, "F5"},          {UI_MSG_ITEM_KEPT, 1, "F6"},          {UI_MSG_ITEM_REMOVED, 1, "F7"},
    {UI_MSG_ITEM_EQUIP_SPEC, 1, "F8"},   {UI_MSG_ITEM_SAME, 1, "F9"},          {UI_MSG_ITEM_354, 5, "FB"},
    {UI_MSG_ITEM_355, 0, "FC"},          {UI_MSG_ITEM_356, 0, "FD"},           {UI_MSG_ITEM_357, 0, "FE"},
    {UI_MSG_ITEM_358, 1, "FF"},          {UI_MSG_ITEM_339, 3, "101"},          {UI_MSG_ITEM_CHANGED, 1, "104"},
    {UI_MSG_ITEM_FILES_ARRIVED, 1, "105"}, {UI_MSG_ITEM_361, 5, "106"},        {UI_MSG_ITEM_360, 2, "107"},
    {UI_MSG_ITEM_362, 0, "108"},         {UI_MSG_ITEM_363, 0, "109"},          {UI_MSG_ITEM_364, 1, "10A"},
};

// Lines "EC 1 7 0 3": the message's short name and its payload words; "FC -" for a null
// payload.
inline std::vector<std::string>* s_itemUiLines;

inline int32_t ItemUiListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_itemUiLines)
        return FrameDefProc(hdr, msg, result);
    for (const ItemUiShape& shape : kItemUi) {
        if (shape.id != hdr->msgId)
            continue;
        std::string line = shape.name;
        if (!msg)
            line += " -";
        for (unsigned i = 0; msg && i < shape.words; ++i)
            line += " " + std::to_string(((const uint32_t*)msg)[i]);
        s_itemUiLines->push_back(line);
    }
    return 1;
}

// Subscribes a listener frame to every item UI message (inside a frame system).
inline void ItemUiListen(std::vector<std::string>* lines) {
    s_itemUiLines = lines;
    const uint32_t frame = FrameCreate(0, 0, 0, ItemUiListener, nullptr, nullptr);
    for (const ItemUiShape& shape : kItemUi)
        FrameSubscribe(frame, shape.id);
}

struct ItemSent {
    uint32_t id;
    std::vector<uint8_t> bytes; // the whole record, id word first
};
inline std::vector<ItemSent> s_itemSent;
inline void ItemRecordSent(uint32_t bytes, const void* record) {
    ItemSent sent;
    memcpy(&sent.id, record, 4);
    sent.bytes.assign((const uint8_t*)record, (const uint8_t*)record + bytes);
    s_itemSent.push_back(sent);
}

inline PeerField Count(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
inline PeerField Raw(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
inline PeerField F32Bits(float v) {
    PeerField f;
    memcpy(&f.w[0], &v, 4);
    return f;
}

// The fields of 349 and 350 (and the first nine of 352 and 353).
struct ItemGen {
    uint32_t itemId, fileId = 1000, type = 0, material = 0, dye = 0, formulaPlusOne = 0, formulaExtra = 0, flags = 0,
                     unitValue = 0;
};
inline std::vector<PeerField> GenFields(const ItemGen& g) {
    return {U32(g.itemId), U32(g.fileId), U32(g.type), U32(g.material), U32(g.dye), U32(g.formulaPlusOne),
            U32(g.formulaExtra), U32(g.flags), U32(g.unitValue)};
}
inline PeerMsg General(uint32_t id, const ItemGen& g) {
    return Msg(id, GenFields(g));
}
// 351's or 352/353's detail fields: value, quantity, name, then the code words.
inline std::vector<PeerField> DetailFields(uint32_t value, uint32_t quantity, const std::u16string& name,
                                           const std::vector<uint32_t>& code) {
    std::vector<PeerField> fields = {U32(value), U32(quantity), Text(name), Count((uint32_t)code.size())};
    for (uint32_t w : code)
        fields.push_back(U32(w));
    return fields;
}
inline PeerMsg Detailed(uint32_t id, const ItemGen& g, uint32_t value, uint32_t quantity, const std::u16string& name,
                        const std::vector<uint32_t>& code = {}) {
    std::vector<PeerField> fields = GenFields(g);
    for (PeerField& f : DetailFields(value, quantity, name, code))
        fields.push_back(f);
    return Msg(id, fields);
}

class ItemCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        // Item agents get their views on the game's interactive context, where graphics
        // objects are made.
        if (PropContext* context = PropContextGet())
            context->flags = 0;
        // The assignment timers run on the agent world's clock.
        if (!PropContextGetSlot(PROP_SLOT_AGENT)) {
            m_agent = new AgentContext();
            PropContextSetSlot(PROP_SLOT_AGENT, m_agent);
        }
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        s_itemSent.clear();
        ItemCliSetSendObserver(ItemRecordSent);
        ItemUiListen(&m_ui);
        GcGameCmdRegister();
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        GcGameCmdUnregister();
        s_itemUiLines = nullptr;
        ItemCliSetSendObserver(nullptr);
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        if (m_agent) {
            PropContextSetSlot(PROP_SLOT_AGENT, nullptr);
            delete m_agent;
            m_agent = nullptr;
        }
        FrameTest::TearDown();
    }

    static ItemCliContext* Ctx() { return ItemCliGetContext(); }
    static CItem* Item(uint32_t id) { return ItemCliFindItem(Ctx(), id); }
    static ItemCliInventory* Inv(uint32_t id) { return ItemCliInvFind(Ctx(), id); }

    // The server's bytes of the messages as one stream; false when the connection refused
    // them (a message that breaks its row).
    bool ReceiveBytes(PeerBytes payload) {
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_connContext, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_connContext) != 0;
    }
    static PeerBytes Wire(const std::vector<PeerMsg>& messages) {
        PeerBytes payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        return payload;
    }
    bool Receive(const std::vector<PeerMsg>& messages) { return ReceiveBytes(Wire(messages)); }
    // Receives the messages and returns the UI lines they caused (the list starts empty).
    std::vector<std::string> Ui(const std::vector<PeerMsg>& messages) {
        m_ui.clear();
        EXPECT_TRUE(Receive(messages));
        return m_ui;
    }
    // The file ids the file table knows, smallest first.
    static std::vector<uint32_t> FileIds() {
        std::vector<uint32_t> ids;
        for (ItemClient::FileDef* def = Ctx()->fileTable.defs.Head(); def; def = Ctx()->fileTable.defs.Next(def))
            ids.push_back(def->fileId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Advances the agent world's clock (timers fire on the way).
    static void AdvanceAgentClock(uint32_t ms) { AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, ms); }
    // The due time of the item's assignment, as milliseconds from now; -1 without a timer.
    static int64_t AssignDueIn(uint32_t itemId) {
        ItemClient::CItemTimer* timer = ItemCliTimerFind(Ctx(), itemId);
        if (!timer || !timer->m_list)
            return -1;
        return (int64_t)(timer->m_list->due - AgentGetTimeMs());
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // The common start: inventory 1 (the player's) with a backpack bag (slot 0, bag 10,
    // 4 slots, bag item 500) and an equipment bag (bag 20, 9 slots).
    void PlayerWithBags() {
        ASSERT_TRUE(Receive({Msg(323, {U32(1), U32(0)}), General(349, {500, 900, ITEM_TYPE_BAG}),
                             Msg(318, {U32(1), U32(1), U32(0), U32(10), U32(4), U32(500)}),
                             Msg(318, {U32(1), U32(2), U32(0), U32(20), U32(9), U32(0)})}));
    }

    std::vector<std::string> m_ui;
    MsgConn* m_conn = nullptr;
    uint8_t m_connContext[8] = {};
    std::unique_ptr<LogCapture> m_log;
    AgentContext* m_agent = nullptr;
};

} // namespace ItemCliTestSupportLocal
