// The trade client: requests with their one-pending rule, the answers by code, the
// session messages and the UI messages they cause, each step as one row of a table.
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Trade/Cli/TradeCli.h"
#include "Net/Msg/Msg.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace TradeCliTestLocal {

// Drives the trade client through its receive rows and its request functions, and compares
// everything it causes as lines of text. The send observer and a listener frame append to the one
// vector s_lines points at, so a single list also shows the order of requests and UI messages.
// SetUp points it at the fixture's m_lines after putting a new trade context in the property slot,
// and TearDown clears it again. The large table test carries the client's state from row to row,
// so its rows depend on their order.
std::vector<std::string>* s_lines;

// Lines are dropped while no fixture has lent its list, since m_lines dies with its test and the
// pointer must not be followed after that.
void Record(const std::string& line) {
    if (s_lines)
        s_lines->push_back(line);
}

// Messages below FRAME_MSG_EX, and all of them while nothing is recorded, take the default
// handling; the others become one line each.
int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_lines)
        return FrameDefProc(hdr, msg, result);
    // The longest line, "ui ", eight hex digits and two ten-digit words, has 33 characters and
    // fits.
    char text[64];
    const uint32_t* w = (const uint32_t*)msg;
    // The payload is read only for ids whose words are printed. The default case must not touch
    // msg, which keeps it usable for messages that carry no record.
    switch (hdr->msgId) {
    case UI_MSG_TRADE_ITEM_ADDED:
    case UI_MSG_TRADE_ITEM_REMOVED:
    case UI_MSG_TRADE_OFFER_COUNT: snprintf(text, sizeof(text), "ui %X %u", hdr->msgId, w[0]); break;
    case UI_MSG_TRADE_SESSION: snprintf(text, sizeof(text), "ui %X %u %u", hdr->msgId, w[0], w[1]); break;
    default: snprintf(text, sizeof(text), "ui %X", hdr->msgId); break;
    }
    Record(text);
    return 1;
}

// Prints a request as its 32-bit words, the message id first: the 12 bytes {2, 5, 3} become "send
// 2 5 3". Bytes after the last whole word are left out.
void Sent(uint32_t bytes, const void* record) {
    std::string line = "send";
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        // Copying each word out puts no alignment demand on the record.
        uint32_t w;
        memcpy(&w, (const uint8_t*)record + i, 4);
        line += " " + std::to_string(w);
    }
    Record(line);
}

class TradeCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here before its frames and properties are used.
        if (HasFatalFailure())
            return;
        // The context already in the slot is destroyed before the slot is overwritten, so the test
        // starts with no session, offer or pending request.
        TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
        PropContextSetSlot(PROP_SLOT_TRADE, TradeCliContextCreate());
        s_lines = &m_lines;
        TradeCliSetSendObserver(Sent);
        const uint32_t frame = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
        // The listener hears just the ids subscribed here. A new trade message has to join this
        // list, or the expected lines will lack it without another sign.
        for (uint32_t id : {UI_MSG_TRADE_ITEM_ADDED, UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_TRADE_ENDED,
                            UI_MSG_TRADE_PARTNER_GOLD, UI_MSG_TRADE_CLOSED, UI_MSG_TRADE_SESSION, UI_MSG_TRADE_6,
                            UI_MSG_TRADE_PARTNER_EMPTIED, UI_MSG_TRADE_ANSWER_3, UI_MSG_TRADE_OFFER_COUNT,
                            UI_MSG_TRADE_REFUSED, UI_MSG_TRADE_DONE})
            FrameSubscribe(frame, id);
    }
    // Recording stops before the context goes, so nothing its destruction causes is written to the
    // list. The slot is emptied before the base class tears down, which then finds no dangling
    // context.
    void TearDown() override {
        TradeCliSetSendObserver(nullptr);
        s_lines = nullptr;
        TradeCliContextDestroy(PropContextGetSlot(PROP_SLOT_TRADE));
        PropContextSetSlot(PROP_SLOT_TRADE, nullptr);
        FrameTest::TearDown();
    }
public:
    // Hands a decoded server record {id, words...} to the row of that id.
    static void Server(std::vector<uint32_t> record) {
        // Going through the row table tests the table along with the handlers. The record must
        // hold at least its id, as record[0] is read unchecked.
        const GcGameModuleRows* rows = TradeCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == record[0]) {
                rows->recvRows[i].dispatch(record.data(), nullptr);
                return;
            }
        // This failure is not fatal: the step goes on and its other checks still report.
        ADD_FAILURE() << "no row " << record[0];
    }
protected:
    // The own offer as text, for example "gold 1500 6x255". Entries keep the client's order, so a
    // reordered offer fails as well.
    static std::string Own() {
        uint32_t gold, count;
        const TradeOfferEntry* e;
        TradeCliGetOwnOffer(&gold, &count, &e);
        std::string s = "gold " + std::to_string(gold);
        for (uint32_t i = 0; i < count; ++i)
            s += " " + std::to_string(e[i].itemId) + "x" + std::to_string(e[i].quantity);
        return s;
    }
    std::vector<std::string> m_lines;
};

// Server finds a row wherever it stands, so this test alone notices a row that has moved.
TEST_F(TradeCliTest, RowsAreInTheProtocolsOrder) {
    const GcGameModuleRows* rows = TradeCliGetRows();
    std::vector<uint32_t> send, recv;
    for (uint32_t i = 0; i < rows->sendCount; ++i)
        send.push_back(rows->sendRows[i].cmds[0]);
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        recv.push_back(rows->recvRows[i].cmds[0]);
    EXPECT_EQ(send, (std::vector<uint32_t>{1, 0, 7, 2, 4, 5, 6, 3}));
    EXPECT_EQ(recv, (std::vector<uint32_t>{1, 9, 3, 4, 0, 5, 6, 7, 8, 2}));
}

// Each step: an action, whether it returned true (server steps: true), the lines it caused,
// then the own offer, the flags and whether a request is pending.
struct Step {
    const char* what;
    std::function<bool()> act;
    bool result;
    std::vector<std::string> lines;
    std::string own;
    // Bit value 1 stands while a session is open, 2 while the offer is locked and 4 once it is
    // accepted, so 7 is a locked and accepted offer.
    uint32_t flags;
    bool busy;
};

// Gives a server message the bool that act has to return; an unknown id shows up as a failure from
// Server, not in this result.
bool Srv(std::vector<uint32_t> r) {
    TradeCliTest::Server(std::move(r));
    return true;
}

// Requests change the offer only when answered: after "send 2 5 3" it is still "gold 0", and
// answer {1, 0} makes it "gold 0 5x3". Flags move earlier: a lock turns 1 into 3 at once, and
// answer code 1 takes it back to 1 with the gold unchanged. Code 3 leaves the request pending, so
// the next one is refused.
TEST_F(TradeCliTest, RequestsAnswersAndSessionsStepByStep) {
    const Step steps[] = {
        {"answer with no session: ignored", [] { return Srv({1, 0}); }, true, {}, "gold 0", 0, false},
        {"invitation: answered before the window hears", [] { return Srv({0, 77}); }, true,
         {"send 0 77", "ui 10000160 1 77"}, "gold 0", 1, false},
        {"remove of an absent item", [] { return TradeCliRemoveItem(5); }, false, {}, "gold 0", 1, false},
        {"256 does not fit the byte", [] { return TradeCliAddItem(5, 256); }, false, {}, "gold 0", 1, false},
        {"add", [] { return TradeCliAddItem(5, 3); }, true, {"send 2 5 3"}, "gold 0", 1, true},
        {"a second request waits", [] { return TradeCliAddItem(6, 1); }, false, {}, "gold 0", 1, true},
        {"code 3 keeps it pending", [] { return Srv({1, 3}); }, true, {"ui 10000163"}, "gold 0", 1, true},
        {"still refused", [] { return TradeCliLockOffer(10); }, false, {}, "gold 0", 1, true},
        {"done: the item joins", [] { return Srv({1, 0}); }, true, {"ui 10000102 5", "ui 10000166"}, "gold 0 5x3", 1,
         false},
        {"add another", [] { return TradeCliAddItem(6, 255); }, true, {"send 2 6 255"}, "gold 0 5x3", 1, true},
        {"done", [] { return Srv({1, 0}); }, true, {"ui 10000102 6", "ui 10000166"}, "gold 0 5x3 6x255", 1, false},
        {"remove sends the quantity", [] { return TradeCliRemoveItem(5); }, true, {"send 5 5 3"}, "gold 0 5x3 6x255",
         1, true},
        {"done: order kept", [] { return Srv({1, 0}); }, true, {"ui 10000103 5", "ui 10000166"}, "gold 0 6x255", 1,
         false},
        {"lock", [] { return TradeCliLockOffer(1500); }, true, {"send 3 1500"}, "gold 0 6x255", 3, true},
        {"refused: unlocked, gold unchanged", [] { return Srv({1, 1}); }, true, {"ui 10000165"}, "gold 0 6x255", 1,
         false},
        {"lock again", [] { return TradeCliLockOffer(1500); }, true, {"send 3 1500"}, "gold 0 6x255", 3, true},
        {"done: gold set", [] { return Srv({1, 0}); }, true, {"ui 10000166"}, "gold 1500 6x255", 3, false},
        {"lock while locked", [] { return TradeCliLockOffer(9); }, false, {}, "gold 1500 6x255", 3, false},
        {"accept sets bit 2 at once", [] { return TradeCliAccept(); }, true, {"send 7"}, "gold 1500 6x255", 7, true},
        {"code 0 keeps it", [] { return Srv({1, 0}); }, true, {"ui 10000166"}, "gold 1500 6x255", 7, false},
        {"message 8 keeps acceptance", [] { return Srv({8}); }, true, {"ui 10000162"}, "gold 1500 6x255", 7, false},
        {"message 7 clears it", [] { return Srv({7}); }, true, {"ui 10000162"}, "gold 1500 6x255", 3, false},
        {"accept", [] { return TradeCliAccept(); }, true, {"send 7"}, "gold 1500 6x255", 7, true},
        {"code 1 clears it", [] { return Srv({1, 1}); }, true, {"ui 10000165"}, "gold 1500 6x255", 3, false},
        {"withdraw needs acceptance", [] { return TradeCliWithdrawAccept(); }, false, {}, "gold 1500 6x255", 3, false},
        {"unlock", [] { return TradeCliUnlockOffer(); }, true, {"send 6"}, "gold 1500 6x255", 3, true},
        {"done", [] { return Srv({1, 0}); }, true, {"ui 10000166"}, "gold 1500 6x255", 1, false},
        {"offer count with another status still goes on", [] { return Srv({2, 1, 4}); }, true, {"ui 10000164 4"},
         "gold 1500 6x255", 1, false},
        {"code 2 ends the session", [] { return Srv({1, 2}); }, true, {"ui 10000103 6", "ui 1000015D"}, "gold 0", 0,
         false},
        {"cancel without a session", [] { return TradeCliCancel(); }, true, {}, "gold 0", 0, false},
        {"a session starts", [] { return Srv({5, 9}); }, true, {"ui 10000160 0 9"}, "gold 0", 1, false},
        {"cancel", [] { return TradeCliCancel(); }, true, {"send 1"}, "gold 0", 1, true},
        {"closed", [] { return Srv({9}); }, true, {"ui 1000015F"}, "gold 0", 0, false},
    };
    LogCapture log;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Emptied before each action, so a row lists only what its own step caused.
        m_lines.clear();
        EXPECT_EQ(s.act(), s.result);
        // The whole list is compared: an extra, missing or swapped line fails.
        EXPECT_EQ(m_lines, s.lines);
        EXPECT_EQ(Own(), s.own);
        EXPECT_EQ(TradeCliGetFlags(), s.flags);
        EXPECT_EQ(TradeCliIsBusy(), s.busy);
    }
}

TEST_F(TradeCliTest, PartnerOfferNameAndReset) {
    Server({5, 9});
    Server({3, 250});
    Server({4, 11, 2});
    uint32_t gold, count;
    const TradeOfferEntry* e;
    TradeCliGetPartnerOffer(&gold, &count, &e);
    // Fatal, because the entry is read next.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(gold, 250u);
    EXPECT_EQ(e[0].itemId, 11u);
    EXPECT_FALSE(TradeCliIsPartnerName(u"Ann")) << "no partner name yet";
    TradeCliSetPartnerName(u"Ann");
    EXPECT_TRUE(TradeCliIsPartnerName(u"Ann"));
    EXPECT_FALSE(TradeCliIsPartnerName(u"ann"));
    EXPECT_FALSE(TradeCliIsPartnerName(nullptr));
    // Leaves a request pending on top of the session and the partner's offer, so that the reset
    // has each of them to clear.
    TradeCliAddItem(3, 1);
    TradeCliReset();
    TradeCliGetPartnerOffer(&gold, &count, &e);
    // One sum covers both values, which were 250 and 1 before the reset.
    EXPECT_EQ(gold + count, 0u);
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_TRUE(TradeCliIsPartnerName(u"Ann")) << "the reset keeps the partner name";
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartnerName(u"Ann"));
}

} // namespace TradeCliTestLocal
