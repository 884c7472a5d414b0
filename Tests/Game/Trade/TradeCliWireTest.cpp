// The trade client's rows through the message layer: the game peer's encoding of the
// trade messages decodes into the handlers' records, the invitation is answered with
// message 0 before the window hears, and the requests go out in their wire form.
#include "Tests/Game/Item/ItemCliTestSupport.h"

#include "Game/Trade/Cli/TradeCli.h"

#include <gtest/gtest.h>

namespace TradeCliWireTestLocal {

using namespace ItemCliTestSupportLocal;
using Lines = std::vector<std::string>;

// Feeds encoded server messages through the receive path and checks the state and the lines that
// result. The observer and the listener frame write to the list behind s_order, which is what lets
// the test prove that the invitation's answer leaves before the window is told. The pointer is
// valid only between SetUp and TearDown.
Lines* s_order;

int32_t TradeListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_order)
        return FrameDefProc(hdr, msg, result);
    // The id is printed in decimal without its high part: 0x10000160 becomes "ui 352".
    std::string line = "ui " + std::to_string(hdr->msgId - 0x10000000);
    if (hdr->msgId == UI_MSG_TRADE_ITEM_ADDED)
        line += " " + std::to_string(((const uint32_t*)msg)[0]);
    if (hdr->msgId == UI_MSG_TRADE_SESSION)
        line += " " + std::to_string(((const uint32_t*)msg)[0]) + " " + std::to_string(((const uint32_t*)msg)[1]);
    s_order->push_back(line);
    return 1;
}

// The id comes first, then the request's words, as in "send 2 9 200".
void TradeSent(uint32_t bytes, const void* record) {
    std::string line = "send";
    for (uint32_t i = 0; i + 4 <= bytes; i += 4)
        line += " " + std::to_string(((const uint32_t*)record)[i / 4]);
    if (s_order)
        s_order->push_back(line);
}

class TradeCliWireTest : public ItemCliTest {
protected:
    void SetUp() override {
        ItemCliTest::SetUp();
        TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
        PropContextSetSlot(PROP_SLOT_TRADE, TradeCliContextCreate());
        s_order = &m_order;
        TradeCliSetSendObserver(TradeSent);
        const uint32_t frame = FrameCreate(0, 0, 0, TradeListener, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_TRADE_SESSION, UI_MSG_TRADE_PARTNER_GOLD, UI_MSG_TRADE_OFFER_COUNT,
                            UI_MSG_TRADE_DONE, UI_MSG_TRADE_ITEM_ADDED, UI_MSG_TRADE_CLOSED})
            FrameSubscribe(frame, id);
    }
    // Observer and list are detached first, so destroying the context records nothing.
    void TearDown() override {
        TradeCliSetSendObserver(nullptr);
        s_order = nullptr;
        TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
        PropContextSetSlot(PROP_SLOT_TRADE, nullptr);
        ItemCliTest::TearDown();
    }
    Lines m_order;
};

TEST_F(TradeCliWireTest, MessagesDecodeAndTheInvitationIsAnsweredFirst) {
    ASSERT_TRUE(Receive({Msg(0, {U32(77)}), Msg(3, {U32(1200)}), Msg(4, {U32(31), U32(2)}),
                         Msg(2, {U32(0), U32(5)})}));
    // The partner's item, message 4, adds no line of its own here; it is checked through the
    // partner offer below. "ui 356" comes without its count because the listener prints words for
    // two ids only.
    EXPECT_EQ(m_order, (Lines{"send 0 77", "ui 352 1 77", "ui 350", "ui 356"}));
    uint32_t gold, count;
    const TradeOfferEntry* entries;
    TradeCliGetPartnerOffer(&gold, &count, &entries);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(gold, 1200u);
    EXPECT_EQ(entries[0].itemId, 31u);
    EXPECT_EQ(entries[0].quantity, 2u);
    m_order.clear();
    ASSERT_TRUE(TradeCliAddItem(9, 200));
    // The answer with code 0 completes the add before message 9 closes the session, hence 258 and
    // 358 come ahead of 351.
    ASSERT_TRUE(Receive({Msg(1, {U32(0)}), Msg(9, {})}));
    EXPECT_EQ(m_order, (Lines{"send 2 9 200", "ui 258 9", "ui 358", "ui 351"}));
}

} // namespace TradeCliWireTestLocal
