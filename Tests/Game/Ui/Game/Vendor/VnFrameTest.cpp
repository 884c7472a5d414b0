// The vendor window on its own with the stand-in pages: one page per record, tabs shown
// from the second page on, a tab click told to every page, a page closing the window,
// records the window has no page for (logged), the transaction protocol (results and
// completions of other services or without a request ignored, one result text at a time,
// one success sound), the result texts and bag preferences as tables, and the guard on
// notifications from children the window did not make.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Game/Ui/Game/Vendor/VnTestPages.h"

#include "Base/Rtl/File.h"
#include "Engine/Sound/Sound.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/UiError.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VnFrameTestLocal {

constexpr uint32_t NPC = 70;

class VnFrameTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        VnTestPages::Install();
        s_results.clear();
        // The lambda captures nothing and can therefore only reach static data, which is why
        // s_results is static. A missing text is recorded as an empty string.
        UiErrorSetObserver([](const UiErrorCreated* c) {
            s_results.push_back({c->frame, c->parent, c->childCode, c->text ? CodedOutline(c->text) : ""});
        });
        m_parent = Place<0>("view", 0, 0, 0, 0, 1000, 1000);
        m_window = FrameCreate(m_parent, 0, 72, VendorProc, nullptr, nullptr);
        FrameMove(m_window, FrameVec2{100, 100}, FrameVec2{500, 400});
        FrameLayoutPass();
    }
    void TearDown() override {
        UiErrorSetObserver(nullptr);
        VnTestPages::Uninstall();
        CtlTextTest::TearDown();
    }
    // Hands the window a service record as the message's parameter. The record lives on this stack
    // frame, so the pointer holds only during the send. The layout pass follows so that tests can
    // check visibility and click tabs straight away.
    void Offer(uint32_t service) {
        const CharCliDialogHead record = {service, NPC, 0, 0};
        FrameSendMessage(m_window, VN_MSG_ADD_SERVICE, (void*)&record, nullptr);
        FrameLayoutPass();
    }
    uint32_t Pages() const { return FrameGetChild(m_window, CTL_PAGE); }
    // Page codes count arrivals from 0 and are unrelated to service numbers: after buy and then
    // sell, code 1 is the sell page. The result is 0 when no page has that code.
    uint32_t Page(int32_t code) const { return CtlQueryMsg74Value(Pages(), (uintptr_t)code); }
    // A tab is a child of the page control under the complement of its page's code: tab 0 is child
    // -1, tab 1 is child -2.
    uint32_t Tab(int32_t code) const { return FrameGetChild(Pages(), ~code); }
    // A frame can still be valid while its destruction is under way, so both conditions are
    // needed.
    bool WindowAlive() const { return FrameIsValid(m_window) && !FrameIsDestroying(m_window); }
    // The words are copied into a vector because the elements of an initializer list are const and
    // the broadcast gets a plain pointer. In the transaction messages the first word is the
    // service, and a result message carries the result code second.
    static void Broadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
        std::vector<uint32_t> payload(words);
        FrameBroadcastMessage(msgId, payload.data(), nullptr);
    }

    // One entry for each result text created, copied inside the observer so that the tests can
    // compare it after the frame itself has gone.
    struct Result {
        uint32_t frame, parent;
        int32_t code;
        std::string text;
    };
    static inline std::vector<Result> s_results;
    uint32_t m_parent = 0, m_window = 0;
};

TEST_F(VnFrameTest, ALonePageShowsNoTabAndASecondShowsBoth) {
    Offer(CHAR_TRANSACTION_BUY);
    ASSERT_TRUE(Page(0));
    EXPECT_EQ(VnTestPages::s_pages[Page(0)].agent, NPC) << "the page read the record";
    // The tab exists from the first page on and is only hidden, so the second page has to reveal
    // this one as well as its own.
    ASSERT_TRUE(Tab(0));
    EXPECT_FALSE(FrameIsVisible(Tab(0))) << "a lone page has no visible tab";
    EXPECT_TRUE(FrameIsVisible(Page(0)));
    Offer(CHAR_TRANSACTION_SELL);
    ASSERT_TRUE(Page(1));
    EXPECT_EQ(VnTestPages::s_pages[Page(1)].service, CHAR_TRANSACTION_SELL);
    EXPECT_TRUE(FrameIsVisible(Tab(0)));
    EXPECT_TRUE(FrameIsVisible(Tab(1)));
    EXPECT_EQ(CtlQueryMsg73(Pages()), 0u) << "the first arrival stays shown";
    EXPECT_TRUE(FrameIsVisible(Page(0)));
    EXPECT_FALSE(FrameIsVisible(Page(1)));
    EXPECT_TRUE(VnTestPages::s_log.empty()) << "adding pages tells no page of a switch";
}

TEST_F(VnFrameTest, ATabClickIsToldToEveryPage) {
    Offer(CHAR_TRANSACTION_BUY);
    Offer(CHAR_TRANSACTION_SELL);
    Offer(CHAR_TRANSACTION_CRAFT);
    FrameLayoutPass();
    Click(Tab(1));
    EXPECT_EQ(CtlQueryMsg73(Pages()), 1u);
    // The pages are told in order of arrival, buy (1), sell (11) and craft (3), and that includes
    // pages that are neither left nor entered by the click.
    EXPECT_EQ(VnTestPages::s_log, (std::vector<std::string>{"1 70", "11 70", "3 70"}));
}

TEST_F(VnFrameTest, APageClosesTheWholeWindow) {
    Offer(CHAR_TRANSACTION_BUY);
    Offer(CHAR_TRANSACTION_SELL);
    // The request comes from the second page, which is not the one shown, and still takes the
    // window and the first page with it.
    FrameSendMessage(Page(1), VnTestPages::MSG_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(WindowAlive());
    EXPECT_TRUE(VnTestPages::s_pages.empty()) << "the pages went with it";
}

TEST_F(VnFrameTest, ServicesWithoutAPageAddNothingAndAreLogged) {
    LogCapture log;
    // Type 7 has a title row in the page table, as the rules test below shows, and gets no page
    // all the same.
    for (uint32_t type : {7u, 17u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        // Cleared for each type, so that a line logged for an earlier one cannot satisfy the
        // search.
        g_logged.clear();
        Offer(type);
        EXPECT_FALSE(Page(0));
        bool logged = false;
        for (const std::string& line : g_logged)
            logged |= line.find("Vendor: service " + std::to_string(type)) != std::string::npos;
        EXPECT_TRUE(logged);
    }
    Offer(CHAR_TRANSACTION_BUY);
    EXPECT_TRUE(Page(0)) << "the next page still takes code 0";
    EXPECT_FALSE(Page(1));
}

TEST_F(VnFrameTest, APageOfAnotherServiceBuildsNothing) {
    LogCapture log;
    // Row 1 is lent the sell page: the buy record does not fit it.
    VnSetPageProc(CHAR_TRANSACTION_BUY, VnTestPages::Proc<CHAR_TRANSACTION_SELL>);
    Offer(CHAR_TRANSACTION_BUY);
    EXPECT_TRUE(Page(0));
    EXPECT_TRUE(VnTestPages::s_pages.empty());
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("VnTestPage: service 1 where 11 was expected") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A page's request sets a pending bit, and the next result or completion for that same service
// clears it. The steps below send each message without a request, for the wrong service, and then
// twice, so their order matters.
TEST_F(VnFrameTest, TheTransactionProtocol) {
    SndObserverStart();
    Offer(CHAR_TRANSACTION_BUY);
    Offer(CHAR_TRANSACTION_SELL);
    const uint32_t buy = Page(0), sell = Page(1);
    char16_t buySound[16];
    FileIdToPath(buySound, VN_SOUND_BUY);
    // The observer reports played sounds by name, so the buy sound's file id is turned into a path
    // first. Only plays of that one sound are counted.
    const auto plays = [&] {
        unsigned count = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            count +=
                SndObserverGet(i)->kind == SND_OBSERVED_PLAY && std::u16string(buySound) == SndObserverGet(i)->name;
        return count;
    };

    Broadcast(UiMsgTransactResult, {CHAR_TRANSACTION_BUY, 3});
    EXPECT_TRUE(s_results.empty()) << "no request in flight";
    FrameSendMessage(buy, VnTestPages::MSG_REQUEST, nullptr, nullptr);
    // The sell result must also leave buy's request pending, or the buy result that follows would
    // be ignored.
    Broadcast(UiMsgTransactResult, {CHAR_TRANSACTION_SELL, 3});
    EXPECT_TRUE(s_results.empty()) << "a result for the sell page, which asked nothing";
    Broadcast(UiMsgTransactResult, {CHAR_TRANSACTION_BUY, 3});
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].parent, buy);
    EXPECT_EQ(s_results[0].code, VnTestPages::RESULT_CHILD);
    EXPECT_EQ(s_results[0].text, CodedOutline(TextMakeCoded(1083)));
    Broadcast(UiMsgTransactResult, {CHAR_TRANSACTION_BUY, 2});
    EXPECT_EQ(s_results.size(), 1u) << "the result cleared the pending bit";

    FrameSendMessage(buy, VnTestPages::MSG_REQUEST, nullptr, nullptr);
    // Result 2 gives text 1084 where result 3 gave 1083, so the new text can be told from the old
    // one.
    Broadcast(UiMsgTransactResult, {CHAR_TRANSACTION_BUY, 2});
    ASSERT_EQ(s_results.size(), 2u);
    EXPECT_EQ(s_results[1].text, CodedOutline(TextMakeCoded(1084)));
    // The old frame may be gone already or merely marked for destruction. Either counts as
    // removed.
    EXPECT_FALSE(FrameIsValid(s_results[0].frame) && !FrameIsDestroying(s_results[0].frame))
        << "the old result text went";
    EXPECT_EQ(FrameGetChild(buy, VnTestPages::RESULT_CHILD), s_results[1].frame) << "one result text at a time";

    // The last result used up the request, so this completion finds nothing pending and stays
    // silent.
    Broadcast(UiMsgTransactDone, {CHAR_TRANSACTION_BUY});
    EXPECT_EQ(plays(), 0u) << "no request in flight";
    FrameSendMessage(buy, VnTestPages::MSG_REQUEST, nullptr, nullptr);
    Broadcast(UiMsgTransactDone, {CHAR_TRANSACTION_SELL});
    EXPECT_EQ(plays(), 0u);
    Broadcast(UiMsgTransactDone, {CHAR_TRANSACTION_BUY});
    // The first completion cleared the pending bit, so this repeat plays nothing and the count
    // stays at 1.
    Broadcast(UiMsgTransactDone, {CHAR_TRANSACTION_BUY});
    EXPECT_EQ(plays(), 1u) << "one sound for one request";
    EXPECT_FALSE(FrameGetChild(sell, VnTestPages::RESULT_CHILD));
    // Sound observation is started by this test alone, so it is stopped here and not in the
    // fixture's TearDown.
    SndObserverStop();
    SndShutdown();
}

TEST(VnRules, ResultTexts) {
    const struct {
        uint32_t result, text;
    } plain[] = {
        {1, 58771}, {3, 1083},  {4, 1084},  {5, 1085},  {6, 1086},  {7, 1088},  {8, 1089},
        {9, 1087},  {10, 1055}, {11, 1064}, {12, 1035}, {13, 1084}, {14, 1034}, {15, 1091},
        {16, 1084}, {17, 1090}, {18, 1092}, {19, 1093}, {20, 1084}, {0, 1084},  {0xFFFFFFFF, 1084},
    };
    for (uint32_t service : {0u, 1u, 8u, 11u, 16u})
        for (const auto& c : plain)
            EXPECT_EQ(VnTransactResultText(service, c.result), c.text) << service << " " << c.result;
    // These two services have a text of their own for result 2, while the services in the loop
    // below get the general 1084.
    EXPECT_EQ(VnTransactResultText(CHAR_TRANSACTION_ACCOUNT_NAME, 2), 58770u);
    EXPECT_EQ(VnTransactResultText(CHAR_TRANSACTION_GUILD_REGISTER, 2), 1033u);
    for (uint32_t service : {1u, 9u, 11u, 16u, 17u})
        EXPECT_EQ(VnTransactResultText(service, 2), 1084u) << service;
}

TEST(VnRules, BagPreferencesAndPageRows) {
    // The fifth slot jumps from 64 to 79, so the flag cannot be computed as 61 plus the slot. From
    // slot 5 on the answer is PREF_FLAGS, even for the largest value.
    const uint32_t flags[] = {61, 62, 63, 64, 79, PREF_FLAGS, PREF_FLAGS};
    for (uint32_t slot = 0; slot < 7; ++slot)
        EXPECT_EQ(VnBagGetPrefFlag(slot), flags[slot]) << slot;
    EXPECT_EQ(VnBagGetPrefFlag(0xFFFFFFFF), (uint32_t)PREF_FLAGS);
    // Indexed by service type. Each type in range must have a row, since the loop reads through
    // the returned pointer without a check.
    const uint32_t titles[CHAR_TRANSACTIONS] = {58765, 964,  968,  972,  977,  980,   1008, 100298, 1023,
                                                1036,  1038, 1045, 1049, 1056, 36206, 1071, 1077};
    for (uint32_t type = 0; type < CHAR_TRANSACTIONS; ++type)
        EXPECT_EQ(VnGetPageRow(type)->titleTextId, titles[type]) << type;
    // The row for no service has a title but no page procedure, whereas a type past the end has no
    // row at all.
    EXPECT_FALSE(VnGetPageRow(CHAR_TRANSACTION_NONE)->frameProc);
    EXPECT_FALSE(VnGetPageRow(CHAR_TRANSACTIONS));
}

using VnFrameDeathTest = VnFrameTest;

TEST_F(VnFrameDeathTest, OnlyThePageControlNotifiesTheWindow) {
    // Its creation is already a notification from a child that is not the page control.
    EXPECT_ASSERT_DEATH(Make<1>("stray", m_window, 0, nullptr, 5), "msg.controlId == CTL_PAGE");
}

} // namespace VnFrameTestLocal
