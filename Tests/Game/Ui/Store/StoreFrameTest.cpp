// The store frame against the shop peer: the control table over the eleven pages, the
// children's notifications, the replies to the shop's requests (sizes and values from
// outside included), the walks of the page flow, the language and the store's end.
#include "Tests/Game/Ui/Store/StoreFrameFixture.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Rtl/Str.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace StoreFrameTestLocal {

using namespace StoreFrameFixture;
using ShopPeer::REQ_CLOSE;
using ShopPeer::REQ_CREATE;
using ShopPeer::REQ_ITEMS;
using ShopPeer::REQ_ITEMS_UNLINKED;
using ShopPeer::REQ_LINK;
using ShopPeer::REQ_OPEN;
using ShopPeer::REQ_PURCHASE;

// One mask for each child code of the store; bit n set means the child shows in state n. Row 0 has
// 0x30, bits 4 and 5, so it shows in states 4 and 5. Row 13 has 0xfffffeff, every bit but 8, so it
// is missing on the start page only.
constexpr uint32_t kMasks[STORE_CONTROLS] = {0x30,  0x18, 0x4d,  0x600, 0x680, 0x1,   0x1,
                                             0x2,   0x4,  0x8,   0x4,   0x30,  0x20,  0xfffffeff,
                                             0x40,  0x80, 0x780, 0x100, 0x600, 0x780, 0x641};
// The relation depth each child must have while shown, by child code. Rows 11 and 19 are the two
// at -1, and row 13 has the greatest depth, 5.
constexpr int32_t kDepths[STORE_CONTROLS] = {1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, -1, 1, 5, 1, 2, 4, 1, 0, -1, 0};
// Rows 1, 6, 10 and 12 are buttons that lead onwards: they are enabled only while the store has a
// next state, that is, one other than -1. All other shown rows are enabled regardless.
constexpr bool kByNext[STORE_CONTROLS] = {false, true,  false, false, false, false, true,
                                          false, false, false, true,  false, true,  false,
                                          false, false, false, false, false, false, false};
// The children that must be of the StorePanelProc class; every other shown row must not be.
constexpr int32_t kPanelRows[] = {5, 7, 8, 9, 11};
// The rows that must take the focus when shown. By the masks, each of the states 0 to 8 shows
// exactly one of them, and states 9 and 10 show none, so the focus is not checked there.
constexpr int32_t kFocusRows[] = {5, 7, 8, 9, 11, 14, 15, 17};
// The form each state opens, by state number. States 2 and 3 share one, 4 and 5 share one, and
// state 1 and states 7 to 10 all use the base form.
const char16_t* const kForms[STORE_STATES] = {u"Store-Checkout", u"Store-Base",     u"Store-CreateNew",
                                              u"Store-CreateNew", u"Store-Link",    u"Store-Link",
                                              u"Store-PhonePay", u"Store-Base",     u"Store-Base",
                                              u"Store-Base",      u"Store-Base"};

class StoreFrameTableTest : public StoreFrameTest {};

TEST_F(StoreFrameTableTest, EachStateShowsExactlyItsRowsAndFadesTheOthersWithoutDestroyingThem) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Call([&] {
        // The forms that kForms names are created before the walk, so that each state finds the
        // one it opens. The last check of the walk compares the store's open form with the hash of
        // that name.
        const FrameFormControl control = {0, 0, 0, 10, 10, 0, 0, 0};
        for (const char16_t* form : {u"Store-Base", u"Store-Checkout", u"Store-CreateNew", u"Store-Link",
                                     u"Store-PhonePay"})
            FrameFormCreate(m_parent, form, FrameFormDims{100, 100}, 1, &control);
    });
    // Every state after every other, with and without a next state.
    std::vector<std::pair<int32_t, int32_t>> walk;
    // Upwards through states 0 to 10. Only state 0 gets a next state here, so the rows of kByNext
    // are seen disabled in the others.
    for (int32_t state = 0; state < STORE_STATES; ++state)
        walk.push_back({state, state == 0 ? 1 : -1});
    // Downwards with next state 11, which is no page but still differs from -1, so the rows of
    // kByNext are now enabled. The turn sets state 10 twice in a row, which must change nothing
    // but the next state.
    for (int32_t state = STORE_STATES - 1; state >= 0; --state)
        walk.push_back({state, STORE_STATES});
    // Open ended on the start page, state 8, whose mask bit is set in rows 16, 17 and 19. Codes
    // not listed read as false until their row is first shown.
    std::map<int32_t, bool> everCreated = {{16, true}, {17, true}, {19, true}}; // the start page's
    for (const auto& [state, next] : walk) {
        SCOPED_TRACE("state " + std::to_string(state) + " next " + std::to_string(next));
        bool linkReset = false;
        Call([&] {
            // The recorder lives only for this one state change, so a reset recorded here belongs
            // to this step of the walk.
            UiMsgRecorder recorder({{STORE_MSG_LINK_RESET, 0}});
            StoreFrameSetStateForTests(m_store, state, next);
            linkReset = !recorder.Messages().empty();
        });
        EXPECT_EQ(state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN, linkReset) << "the link page's reset";
        Call([&] {
            for (int32_t code = 0; code < STORE_CONTROLS; ++code) {
                const uint32_t child = FrameGetChild(m_store, code);
                // Decides which of three outcomes is checked: shown now, shown earlier and kept,
                // or never created.
                const bool shown = kMasks[code] & (1u << state);
                if (shown) {
                    ASSERT_TRUE(child) << "row " << code;
                    // Remembered for the rest of the walk: once shown, a child must still exist in
                    // the states that hide it.
                    everCreated[code] = true;
                    // The fade's target is compared and not its present value, because the fade
                    // itself takes time.
                    EXPECT_EQ(1.0f, Frame::FromId(child)->content.m_fade.target) << "row " << code;
                    // Row 1 in state 3 is disabled with next -1 and enabled with next 11, while
                    // row 2 in the same state is enabled both times.
                    EXPECT_EQ(!kByNext[code] || next != -1, FrameIsEnabled(child)) << "row " << code;
                    EXPECT_EQ(kDepths[code], Frame::FromId(child)->relation.m_depth) << "row " << code;
                    const bool panel =
                        std::find(std::begin(kPanelRows), std::end(kPanelRows), code) != std::end(kPanelRows);
                    EXPECT_EQ(panel, FrameHasClass(child, StorePanelProc)) << "row " << code;
                    if (std::find(std::begin(kFocusRows), std::end(kFocusRows), code) != std::end(kFocusRows)) {
                        // Now, or when its fade in ends.
                        EXPECT_TRUE(FrameIsAncestor(child, FrameGetFocus()) ||
                                    (Frame::FromId(child)->content.m_fade.flags & FRAME_FADE_FOCUS))
                            << "row " << code << " has the focus";
                    }
                } else if (everCreated[code]) {
                    // A hidden child keeps its frame, and so what the player typed or chose on it.
                    // It fades to 0 and is disabled, so it takes no input while out of sight.
                    ASSERT_TRUE(child) << "row " << code << " is kept";
                    EXPECT_EQ(0.0f, Frame::FromId(child)->content.m_fade.target) << "row " << code;
                    EXPECT_FALSE(FrameIsEnabled(child)) << "row " << code;
                } else {
                    EXPECT_FALSE(child) << "row " << code << " was never shown";
                }
            }
            EXPECT_EQ((int32_t)StrHashI(kForms[state]), Frame::FromId(m_store)->form.openForm);
        });
    }
}

TEST_F(StoreFrameTableTest, TheSmallClassesAnswerTheClassQueryWithTheirBaseStylesAndLabel) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const struct {
        FrameProc proc;
        FrameProc base;
        uint32_t styles;
        uint32_t text;
    } classes[] = {
        {StoreBtnCancelProc, UiCtlBtnProc, 0x2000 | 0x20000, 24},
        {StoreBtnNextProc, UiCtlBtnProc, 0x4000 | 0x20000, 28},
        {StoreBtnPrevProc, UiCtlBtnProc, 0x2000 | 0x20000, 27},
        {StoreBtnPurchaseProc, UiCtlBtnProc, 0x4000 | 0x20000, 37736},
        {StoreWarningProc, CtlTextProc, 0, 40542},
    };
    // The procedures are called directly with frame id 0, since the class query is about the class
    // and needs no frame of it.
    Call([&] {
        for (const auto& c : classes) {
            uint32_t styles = 0;
            FrameProc base = nullptr;
            uint32_t baseFlags = 0;
            void* baseParam = nullptr;
            // The query holds pointers to the locals above, which the procedure fills in. They
            // start at zero and null, so a base that was not answered fails the comparison.
            FrameMsgGetClass query = {m_store, &styles, nullptr, &base, &baseFlags, &baseParam};
            const FrameMsgHdr hdr = {0, FRAME_MSG_GET_CLASS, nullptr, 0, 0, 0};
            c.proc(&hdr, &query, nullptr);
            EXPECT_EQ(c.base, base);
            EXPECT_EQ(c.styles, styles);
            // The base's parameter is an untyped pointer. For these five classes it holds the
            // coded text of their label, which is compared as a string.
            EXPECT_EQ(std::u16string(TextMakeCoded(c.text)), std::u16string((const char16_t*)baseParam));
        }
    });
}


// ---- the child-notification table ------------------------------------------------------------

struct NotifyCase {
    const char* what;
    int32_t state, next, prev; // set before the notification
    // Puts item 2 into the cart, which is cleared before every case.
    bool itemInCart;
    // The child code the notification comes from; the child must exist by then, or Run stops at
    // its assertion.
    int32_t child;
    uint32_t notifyId;
    // For the pages with a form, 1 says the form is complete and 0 that it is not.
    uintptr_t data;
    int32_t wantState, wantNext; // right after the notification
    std::vector<uint32_t> wantRequests; // sent by it (after the queue has run)
    // Whether at least one sound was played. It is compared both ways, so a case with false fails
    // if the store clicks.
    bool click;
    int32_t wantCreated;            // a child it creates, -1: none
    StorePages::Received wantPage;  // a message a page gets, code -1: none
    // Whether the store notifies its parent that it is leaving. Run returns after such a case, so
    // it has to be the last of its list.
    bool closes;
};

class StoreNotifyTest : public StoreFrameTest {
protected:
    // Plays the cases one after another on a single open store. Each case first sets up the cart
    // and the state, then sends one notification and compares the view, the sound, the pages'
    // messages, the parent's notes and the requests with the expected values. What a page or the
    // store remembers is carried into the next case.
    void Run(const std::vector<NotifyCase>& cases) {
        for (const NotifyCase& c : cases) {
            SCOPED_TRACE(c.what);
            // A late reply to an earlier case could change the page after SetState, so the case
            // waits until the requests have stopped.
            Quiet();
            CShopCart* cart = Cart();
            // The cart comes before SetState because a change of the cart moves the next state by
            // itself: an added item makes it the checkout or the link page. SetState then has the
            // last word.
            Call([&] { CartClear(cart); });
            if (c.itemInCart)
                AddItem(2);
            SetState(c.state, c.next, c.prev);
            Settle();
            // Discards what the pages received during the preparation, so a match for wantPage can
            // only come from the notification.
            StorePages::Take();
            // The requests, clicks and parent's notes are running totals, so a case is judged by
            // what is added to them from here on.
            const size_t requestsBefore = RequestCount();
            const unsigned clicksBefore = Clicks();
            const size_t notesBefore = s_parentNotes.size();
            ASSERT_TRUE(Notify(c.child, c.notifyId, c.data)) << "child " << c.child << " exists";
            // Read before the network is pumped on purpose: the wanted states are those before any
            // reply. "LoginNext" still stands at state 5 here and would move on once its link is
            // answered.
            const StoreFrameView view = View();
            EXPECT_EQ(c.wantState, view.state);
            EXPECT_EQ(c.wantNext, view.nextState);
            EXPECT_EQ(c.click, Clicks() > clicksBefore) << "click";
            if (c.wantCreated >= 0) {
                EXPECT_TRUE(HasChild(c.wantCreated)) << "child " << c.wantCreated;
            }
            if (c.wantPage.code >= 0) {
                const std::vector<StorePages::Received> got = StorePages::Take();
                EXPECT_NE(std::find(got.begin(), got.end(), c.wantPage), got.end())
                    << "page " << c.wantPage.code << " message " << c.wantPage.msgId;
            }
            EXPECT_EQ(c.closes, s_parentNotes.size() > notesBefore) << "the store closes";
            if (!c.wantRequests.empty()) {
                // Replies to earlier cases may still ask for item lists: the case's own
                // request is among what follows it.
                EXPECT_TRUE(Pump([&] {
                    const std::vector<uint32_t> ids = ShopPeer::Ids(m_peer->Received());
                    // The wanted ids must follow one another in this order, starting at or after
                    // the count taken before the notification. An equal request from an earlier
                    // case therefore does not satisfy it.
                    return std::search(ids.begin() + (long)std::min(requestsBefore, ids.size()), ids.end(),
                                       c.wantRequests.begin(), c.wantRequests.end()) != ids.end();
                })) << Requests();
            }
            Settle();
            if (c.closes)
                return; // the store is on its way out: the last case of a run
        }
    }
};

// Code -1 makes Run skip the check for a page message.
constexpr StorePages::Received kNoPage = {-1, 0, 0};

TEST_F(StoreNotifyTest, ButtonsPagesAndDialogsOfALinkedStore) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The observer must run before the first case, as Clicks adds up what it has recorded since it
    // was started.
    SndObserverStart();
    // Leaving a page returns to the previous state: "cancel" in state 5 with previous 9 gives 9.
    // The order counts. "Link: log in" first gives next -1, but after "link form complete" the
    // same notification gives next 11, since the store has noted the completed form. The case that
    // closes the store stands last.
    Run({
        {"shop back", 9, -1, -1, false, 3, 6, 0, 8, -1, {}, true, -1, kNoPage, false},
        {"logo in a category", 10, -1, -1, false, 13, 6, 0, 8, -1, {}, false, -1, kNoPage, false},
        {"logo on the promotion", 7, -1, 8, false, 13, 6, 0, 8, -1, {}, false, -1, kNoPage, false},
        {"promotion done", 7, -1, 8, false, 15, 6, 0, 8, -1, {}, false, -1, kNoPage, false},
        {"logo on the start page", 2, -1, 4, false, 13, 6, 0, 2, -1, {}, false, -1, kNoPage, false},
        {"next", 4, 3, 8, false, 1, 6, 0, 3, -1, {}, true, -1, kNoPage, false},
        {"back", 3, 2, 4, false, 2, 6, 0, 4, -1, {}, true, -1, kNoPage, false},
        {"cancel", 5, 11, 9, false, 0, 6, 0, 9, -1, {}, true, -1, kNoPage, false},
        {"checkout valid", 0, -1, 8, true, 5, 6, 1, 0, 11, {}, false, -1, kNoPage, false},
        {"checkout invalid", 0, 11, 8, true, 5, 6, 0, 0, -1, {}, false, -1, kNoPage, false},
        {"checkout's leave", 0, 11, 8, true, 5, 7, 0, 0, 11, {}, false, 26, kNoPage, false},
        {"new login valid", 2, -1, 3, false, 8, 6, 1, 2, 11, {}, false, -1, kNoPage, false},
        {"new account valid", 3, -1, 4, false, 9, 6, 1, 3, 2, {}, false, -1, kNoPage, false},
        {"new account invalid", 3, 2, 4, false, 9, 6, 0, 3, -1, {}, false, -1, kNoPage, false},
        {"link: create", 5, 11, 9, false, 11, 7, 0, 4, 3, {}, false, -1, kNoPage, false},
        {"link: log in, form empty", 4, 3, 9, false, 11, 7, 1, 5, -1, {}, false, -1, kNoPage, false},
        {"link form complete", 5, -1, 9, false, 11, 6, 1, 5, 11, {}, false, -1, kNoPage, false},
        {"link: log in, form complete", 4, 3, 9, false, 11, 7, 1, 5, 11, {}, false, -1, kNoPage, false},
        {"nav bar checkout", 9, 0, 8, true, 16, 70, 0, 0, -1, {}, false, -1, {5, 71, 0}, false},
        {"nav bar leave with items", 9, 0, 8, true, 16, 71, 0, 9, 0, {}, false, 22, kNoPage, false},
        {"discard", 9, 0, 8, true, 22, 11, 0, 9, -1, {}, false, -1, {16, 72, 0}, false},
        {"receipt continue", 1, 11, 0, false, 7, 7, 0, 8, -1, {}, false, -1, {18, 70, 0}, false},
        {"LoginNext links and changes no page", 5, 11, 9, false, 12, 6, 0, 5, 11, {REQ_LINK}, true, 24, kNoPage,
         false},
        {"NewNext creates", 2, 11, 3, false, 10, 6, 0, 2, 11, {REQ_CREATE}, true, 24, kNoPage, false},
        {"purchase", 0, 11, 8, true, 6, 6, 0, 0, 11, {REQ_PURCHASE}, true, 23, {5, 70, 0}, false},
        {"nav bar leave with an empty cart", 8, -1, -1, false, 16, 71, 0, 8, -1, {}, false, -1, kNoPage, true},
    });
}

TEST_F(StoreNotifyTest, UnlinkedCheckoutGoesToTheLinkPage) {
    // Result 176 to the opening request means that there is no billing account: the store goes on,
    // with account state 0.
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(0u, View().accountState);
    // The same notification that leads a linked store to state 0 leads here to state 4, and state
    // 9 is kept as the page to return to.
    Run({{"nav bar checkout", 9, 4, 8, true, 16, 70, 0, 4, -1, {}, false, -1, kNoPage, false}});
    EXPECT_EQ(9, View().prevState);
}

// Error boxes by the state they are answered in.
TEST_F(StoreNotifyTest, ErrorBoxesCloseReEnableOrRetryByState) {
    // Every reply fails once, then succeeds: each box below is raised by its reply.
    m_script->results[REQ_OPEN] = {0};
    ASSERT_NO_FATAL_FAILURE(Open());
    // These replies are posted straight to the frame and not sent by the peer, so each case can
    // raise its box without a real request failing.
    const std::vector<uint8_t> failed55 = ShopPeer::RequestReply(5, true, 9);
    const std::vector<uint8_t> failed56 = ShopPeer::ItemListReply(34, 0, 0, 0, {});
    const std::vector<uint8_t> failed59 = ShopPeer::PurchaseReply(7, ShopPeer::Purchase{});
    // The box follows from the reply: 27 for a failed 55, 28 for a failed 56, 29 for a failed 59,
    // and 30 for a 55 with result 11. Notification 7 retries and 6 closes the box. What box 27
    // retries depends on the state: 2 creates, 5 links, 4 opens the shop again. Closing it in
    // state 4 ends the store, so that case comes last.
    const struct {
        const char* what;
        int32_t state;
        uint32_t reply;
        const std::vector<uint8_t>* bytes;
        int32_t box;
        uint32_t notifyId;
        std::vector<uint32_t> requests;
        bool closes, enabled;
    } cases[] = {
        {"27 retry in create login", 2, 55, &failed55, 27, 7, {REQ_CREATE}, false, false},
        {"27 retry in link login", 5, 55, &failed55, 27, 7, {REQ_LINK}, false, false},
        {"27 retry in link", 4, 55, &failed55, 27, 7, {REQ_OPEN}, false, false},
        {"27 close elsewhere", 2, 55, &failed55, 27, 6, {}, false, true},
        {"28 retry, linked", 8, 56, &failed56, 28, 7, {REQ_ITEMS}, false, false},
        {"29 retry", 0, 59, &failed59, 29, 7, {REQ_PURCHASE}, false, false},
        {"29 close", 0, 59, &failed59, 29, 6, {}, false, true},
        {"30 close", 8, 55, nullptr, 30, 6, {}, false, true},
        {"27 close in link", 4, 55, &failed55, 27, 6, {}, true, false},
    };
    // Used by the case whose bytes are null, the one that raises box 30.
    const std::vector<uint8_t> busy = ShopPeer::RequestReply(11, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Quiet();
        SetState(c.state, -1, 8);
        // The store is disabled as it is while a request is under way, so the later check tells
        // whether the answer enabled it. A retry leaves it disabled, as a new request is on its
        // way.
        Call([&] { FrameEnable(m_store, 0); });
        Reply(c.reply, c.bytes ? *c.bytes : busy);
        ASSERT_TRUE(HasChild(c.box)) << "box " << c.box;
        // Counted once the box is up, so the entry at this index is the first request the answer
        // caused.
        const size_t before = RequestCount();
        const size_t notes = s_parentNotes.size();
        ASSERT_TRUE(Notify(c.box, c.notifyId));
        EXPECT_EQ(c.closes, s_parentNotes.size() > notes);
        EXPECT_EQ(c.enabled, Enabled(m_store));
        if (!c.requests.empty()) {
            ASSERT_TRUE(WaitRequests(before + c.requests.size()));
            EXPECT_EQ(c.requests[0], RequestIds()[before]);
        }
        Settle();
    }
}

TEST_F(StoreNotifyTest, TheItemListBoxRetriesTheUnlinkedFormAndClosesTheStore) {
    m_script->results[REQ_OPEN] = {176};
    // The results are used up in order, one for each request: the first list fails with 34 and the
    // retry succeeds.
    m_script->results[REQ_ITEMS_UNLINKED] = {34, 0};
    // Does not wait for the start page, because that comes only with a good item list.
    ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 0}, false));
    ASSERT_TRUE(Pump([&] { return FrameGetChild(m_store, 28) != 0; }));
    EXPECT_EQ((std::vector<std::tuple<int32_t, uint32_t, uint32_t>>{{28, 56, 34}}), Errors());
    EXPECT_EQ(STORE_STATE_LINK, View().state) << "a failed list changes nothing else";
    // The box is the only child: no page has been shown yet, so none has been created.
    EXPECT_EQ((std::vector<int32_t>{28}), Children());
    ASSERT_TRUE(Notify(28, 7));
    // The retry asks for the unlinked list again and does not open the shop a second time, as the
    // three requests below show.
    ASSERT_TRUE(WaitState(STORE_STATE_START_PAGE));
    EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN, REQ_ITEMS_UNLINKED, REQ_ITEMS_UNLINKED}), RequestIds());
}

// ---- replies ----------------------------------------------------------------------------------

class StoreReplyTest : public StoreFrameTest {};

TEST_F(StoreReplyTest, TheShopOpensLinkedAndShowsTheStartPageWithItsRows) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const StoreFrameView view = View();
    // The account state is 0 without a billing account, 1 while linking or creating one is under
    // way, and 2 once the item list for the linked account has arrived.
    EXPECT_EQ(2u, view.accountState);
    EXPECT_EQ(kShopToken, view.shopToken);
    EXPECT_EQ((std::vector<int32_t>{16, 17, 19}), Children()) << "net-cancel gone, no logo on the start page";
    // Two requests are sent: 29 opens the shop with the token from the create record, and 39 asks
    // for the items with no fields.
    EXPECT_EQ("29 {" + std::to_string(kShopToken) + "}\n39 {}\n", Requests());
    EXPECT_EQ(1u, view.cart->m_currency) << "the cart took the list";
}

TEST_F(StoreReplyTest, AStoreWithoutABillingAccountBrowsesAndChecksOutThroughTheLinkPage) {
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(0u, View().accountState);
    EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN, REQ_ITEMS_UNLINKED}), RequestIds());
    Broadcast(STORE_MSG_SHOW_CATEGORY, 1);
    // Value 1 shows the second category, which is the last of the states, 10.
    EXPECT_EQ(STORE_STATE_STORE_LAST, View().state);
    AddItem(2);
    EXPECT_EQ(STORE_STATE_LINK, View().nextState) << "a payable cart leads to the link page";
    ASSERT_TRUE(Notify(16, 70));
    EXPECT_EQ(STORE_STATE_LINK, View().state);
    // The player picks logging in, completes the form and presses the button that links. Only that
    // last step sends a request and moves the account state to 1.
    ASSERT_TRUE(Notify(11, 7, 1));
    ASSERT_TRUE(Notify(11, 6, 1));
    ASSERT_TRUE(Notify(12, 6));
    EXPECT_EQ(1u, View().accountState);
    ASSERT_TRUE(WaitState(STORE_STATE_CHECKOUT));
    // The checkout was begun in a category, yet the way back now leads to the start page, because
    // the list after a link puts that page behind the checkout.
    EXPECT_EQ(STORE_STATE_START_PAGE, View().prevState);
    EXPECT_EQ(2u, View().accountState);
    EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN, REQ_ITEMS_UNLINKED, REQ_LINK, REQ_ITEMS}), RequestIds());
}

TEST_F(StoreReplyTest, ARequestResultChoosesItsBox) {
    // Result 11 has a box of its own, 30; the other two both get 27, with the result passed on as
    // the error.
    const struct {
        uint32_t result;
        int32_t box;
    } cases[] = {{11, 30}, {7, 27}, {34, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        m_script->results[REQ_OPEN] = {c.result};
        ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 0}, false));
        ASSERT_TRUE(Pump([&] { return FrameGetChild(m_store, c.box) != 0; }));
        EXPECT_EQ((std::vector<std::tuple<int32_t, uint32_t, uint32_t>>{{c.box, 55, c.result}}), Errors());
        EXPECT_FALSE(HasChild(STORE_CHILD_NET_CANCEL));
        EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN}), RequestIds()) << "no item list asked for";
        // Each result needs a store opened from scratch, so the fixture is taken down and set up
        // by hand. Ending on SetUp leaves a live fixture for the TearDown that the test framework
        // runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(StoreReplyTest, TheListAfterALinkGoesToThePaymentAskedForWithTheStartPageBehind) {
    for (const bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "by phone" : "by card");
        m_script->results[REQ_OPEN] = {176};
        ASSERT_NO_FATAL_FAILURE(Open());
        AddItem(2);
        if (phone) {
            Broadcast(STORE_MSG_PAY_BY_PHONE, 2);
        } else {
            ASSERT_TRUE(Notify(16, 70));
        }
        EXPECT_EQ(STORE_STATE_LINK, View().state);
        // The wish to pay by phone is kept while the account is being linked, so the list that
        // follows can choose between the phone page and the checkout.
        EXPECT_EQ(phone ? 1u : 0u, View().phoneRequested);
        ASSERT_TRUE(Notify(11, 6, 1));
        ASSERT_TRUE(Notify(12, 6));
        const int32_t target = phone ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
        ASSERT_TRUE(WaitState(target));
        EXPECT_EQ(STORE_STATE_START_PAGE, View().prevState);
        ASSERT_TRUE(Notify(phone ? 2 : 2, 6)) << "back";
        EXPECT_EQ(STORE_STATE_START_PAGE, View().state);
        TearDown();
        SetUp();
    }
}

TEST_F(StoreReplyTest, ALinkReplyKeepsTheAccountInFlightUntilItsListArrives) {
    m_script->results[REQ_OPEN] = {176};
    // Only the list for a linked account fails. The store opens with the unlinked list and still
    // reaches the start page.
    m_script->results[REQ_ITEMS] = {34};
    ASSERT_NO_FATAL_FAILURE(Open());
    AddItem(2);
    ASSERT_TRUE(Notify(16, 70));
    ASSERT_TRUE(Notify(11, 6, 1));
    ASSERT_TRUE(Notify(12, 6));
    ASSERT_TRUE(Pump([&] { return FrameGetChild(m_store, 28) != 0; }));
    // A link that succeeds is not enough for state 2: only a good list would bring that, and this
    // one fails with 34.
    EXPECT_EQ(1u, View().accountState) << "55 with 0 leaves 1 as it is";
    EXPECT_EQ(STORE_STATE_LINK_LOGIN, View().state);
}

TEST_F(StoreReplyTest, ThePromotionOpensOnceAfterTheFirstList) {
    std::unique_ptr<UiMsgRecorder> recorder;
    // The 1 in the create record asks for the promotion. The recorder is made before the store, so
    // that no promotion message can be sent before it listens.
    ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 1}, false, [&] {
        recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{STORE_MSG_SHOW_PROMO, 0}});
    }));
    ASSERT_TRUE(WaitState(STORE_STATE_PROMO));
    EXPECT_EQ(STORE_STATE_START_PAGE, View().prevState);
    // The wish is cleared once it is used, which is why the list posted next shows the start page
    // and the recorder still holds one message.
    EXPECT_EQ(0u, View().openPromo);
    Reply(56, ShopPeer::ItemListReply(0, 1, 0, 4, m_script->catalogue));
    EXPECT_EQ(STORE_STATE_START_PAGE, View().state) << "a later list shows the start page, no promotion";
    EXPECT_EQ(1u, recorder->Messages().size());
    // The recorder listens on the frame system, so it is destroyed in the game context before
    // TearDown shuts that system down.
    Call([&] { recorder.reset(); });
}

TEST_F(StoreReplyTest, APurchaseReplyMovesToTheReceiptOrShowsBox29) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ShopPeer::Purchase purchase;
    purchase.orderNumber = 4711;
    purchase.currency = 1;
    purchase.amounts[2] = 12.5f;
    std::vector<UiMsgRecord>* done = nullptr;
    std::unique_ptr<UiMsgRecorder> recorder;
    Call([&] {
        recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{STORE_MSG_PURCHASE_DONE, 0}});
        // Points at the recorder's own list, so done->clear() starts each round afresh. The
        // pointer is good only as long as the recorder lives.
        done = &recorder->Messages();
    });
    // Both reply codes are run with both results, four rounds in all, as 59 and 201 must be
    // handled alike.
    for (const uint32_t code : {59u, 201u}) {
        for (const uint32_t result : {0u, 9u}) {
            SCOPED_TRACE("reply " + std::to_string(code) + " result " + std::to_string(result));
            // Brings the store back to an enabled checkout, since the round before ended on the
            // receipt or with an error box.
            SetState(STORE_STATE_CHECKOUT, -1, STORE_STATE_START_PAGE);
            StorePages::Take();
            done->clear();
            // The chapters the account had before the purchase, cached by the mission
            // client; only a taken payment makes it read them again from the account.
            uint32_t fromAccount = 0;
            Call([&] {
                // Reads the account's real value first and then plants 0x40 in the cache. After a
                // paid purchase the getter gives the account's value again; after a refused one it
                // must still give 0x40.
                MissionCliResetChapterAccess();
                fromAccount = MissionCliGetChapterAccessA();
                MissionCliSetChapterMasks(0x40, 0x40, 0x40, 0x40);
            });
            // If the account itself gave 0x40, the two outcomes could not be told apart.
            ASSERT_NE(0x40u, fromAccount);
            Reply(code, ShopPeer::PurchaseReply(result, purchase));
            uint32_t chapters = 0;
            Call([&] { chapters = MissionCliGetChapterAccessA(); });
            EXPECT_EQ(result == 0 ? fromAccount : 0x40u, chapters) << "the chapter cache after the reply";
            ASSERT_EQ(1u, done->size());
            // The first word of the broadcast is 1 for a purchase that went through and 0 for a
            // refused one.
            EXPECT_EQ(result == 0 ? 1u : 0u, (*done)[0].words[0]);
            const StoreFrameView view = View();
            if (result == 0) {
                EXPECT_EQ(STORE_STATE_CONFIRM, view.state);
                EXPECT_EQ(STORE_STATES, view.nextState);
                EXPECT_TRUE(Enabled(m_store));
                const std::vector<StorePages::Received> got = StorePages::Take();
                const auto receipt = std::find_if(got.begin(), got.end(), [](const StorePages::Received& r) {
                    return r.code == STORE_CHILD_CONFIRM && r.msgId == 70;
                });
                EXPECT_NE(receipt, got.end()) << "the receipt got the reply";
                EXPECT_EQ(1u, view.cart->m_purchased) << "the cart noted the amount";
            } else {
                EXPECT_EQ(STORE_STATE_CHECKOUT, view.state);
                EXPECT_TRUE(HasChild(STORE_CHILD_ERROR_PURCHASE));
                EXPECT_EQ(59u, std::get<1>(Errors().back())) << "box 29 names message 59 for both replies";
                EXPECT_EQ(result, std::get<2>(Errors().back()));
            }
        }
    }
    Call([&] { recorder.reset(); });
}

// ---- decisions on the server's values ---------------------------------------------------------

TEST_F(StoreReplyTest, OutsideValuesAreLoggedAndHandledWithinTheRecord) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const unsigned logBefore = StoreLogLines();
    // A list in currency 4: box 28, the cart keeps its prices.
    Reply(56, ShopPeer::ItemListReply(0, 4, 0, 4, m_script->catalogue));
    EXPECT_TRUE(HasChild(STORE_CHILD_ERROR_ITEMS));
    // Currency 4 is one past the last price slot, 3, so the list is refused as a whole and the
    // cart stays with currency 1.
    EXPECT_EQ(1u, View().cart->m_currency);
    EXPECT_EQ(logBefore + 1, StoreLogLines());
    // The box is removed here so that its absence after the next list shows that this list was
    // accepted.
    Call([&] { FrameDestroy(FrameGetChild(m_store, STORE_CHILD_ERROR_ITEMS)); });
    // Discount 9 is kept; 500 items read 128 slots.
    Reply(56, ShopPeer::ItemListReply(0, 2, 9, 500, ShopPeer::Catalogue(1, 128, 3)));
    EXPECT_EQ(9u, View().cart->m_discount);
    EXPECT_EQ(2u, View().cart->m_currency);
    EXPECT_FALSE(HasChild(STORE_CHILD_ERROR_ITEMS));
    // Replies of a size not their record's are ignored.
    const unsigned before = StoreLogLines();
    const size_t requests = RequestCount();
    Reply(55, std::vector<uint8_t>(12, 0));
    Reply(56, std::vector<uint8_t>(10767, 0));
    Reply(59, std::vector<uint8_t>(35, 0));
    Reply(201, std::vector<uint8_t>(0));
    // Each of the four replies, the empty one included, adds exactly one log line.
    EXPECT_EQ(before + 4, StoreLogLines());
    // Gives a request that was wrongly queued the time to reach the peer before the count is
    // compared.
    Settle();
    EXPECT_EQ(requests, RequestCount()) << "no request followed";
    EXPECT_EQ(STORE_STATE_START_PAGE, View().state);
    // A purchase reply in currency 7 is logged and otherwise taken.
    ShopPeer::Purchase purchase;
    purchase.currency = 7;
    Reply(59, ShopPeer::PurchaseReply(0, purchase));
    // An unknown currency does not undo a payment: the receipt is shown all the same.
    EXPECT_EQ(STORE_STATE_CONFIRM, View().state);
}

TEST_F(StoreReplyTest, MessagesToPagesThatWereNeverShownAreSkipped) {
    // Linked: pay by phone goes straight to the phone page; the link page never existed.
    ASSERT_NO_FATAL_FAILURE(Open());
    AddItem(2);
    Broadcast(STORE_MSG_PAY_BY_PHONE, 2);
    EXPECT_EQ(STORE_STATE_PHONE_PAY, View().state);
    TearDown();
    SetUp();
    // Unlinked: a payable cart and pay by phone both clear a link page that does not exist.
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(HasChild(STORE_CHILD_LINK));
    // The cart's change has a message for the link page, which has not been created yet. The store
    // must pass over it and still set the next state.
    AddItem(2);
    EXPECT_EQ(STORE_STATE_LINK, View().nextState);
    Broadcast(STORE_MSG_PAY_BY_PHONE, 2);
    EXPECT_EQ(STORE_STATE_LINK, View().state);
    // The link page exists by now, because the state change created it. It must not have received
    // the clearing message 70, which was due before it existed.
    const std::vector<StorePages::Received> got = StorePages::Take();
    EXPECT_EQ(got.end(), std::find(got.begin(), got.end(), StorePages::Received{11, 70, 0}))
        << "the link page was created after the message";
}

// ---- walks ------------------------------------------------------------------------------------

struct Step {
    const char* what;
    // Gets the fixture from Walk, so that a step can be written in a table without capturing the
    // test.
    std::function<void(StoreFrameTest*)> act;
    // The state, next state and previous state right after act has returned.
    int32_t state, next, prev;
};

class StoreFlowTest : public StoreFrameTest {
protected:
    // Runs the steps in order and compares all three states after each. A failed assertion inside
    // a step only leaves that step, so the walk goes on, and later steps may fail because of it;
    // the first trace reported is the one to look at.
    void Walk(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act(this);
            const StoreFrameView view = View();
            EXPECT_EQ(step.state, view.state);
            EXPECT_EQ(step.next, view.nextState);
            EXPECT_EQ(step.prev, view.prevState);
        }
    }
    // The step is run later, from the table, so the child, id and data are captured by value. The
    // cast holds because Walk hands over itself, which is a StoreFlowTest.
    static std::function<void(StoreFrameTest*)> Note(int32_t child, uint32_t id, uintptr_t data = 0) {
        return [=](StoreFrameTest* t) { ASSERT_TRUE(static_cast<StoreFlowTest*>(t)->Notify(child, id, data)); };
    }
    // Pumps the game context until the state is reached and the store is enabled, so the next step
    // does not act on a store still waiting for a reply.
    static std::function<void(StoreFrameTest*)> Wait(int32_t state) {
        return [=](StoreFrameTest* t) { ASSERT_TRUE(static_cast<StoreFlowTest*>(t)->WaitState(state)); };
    }
    // Broadcasts the message as a page would, with the value in place of the message pointer.
    static std::function<void(StoreFrameTest*)> Send(uint32_t msgId, uintptr_t value) {
        return [=](StoreFrameTest* t) { static_cast<StoreFlowTest*>(t)->Broadcast(msgId, value); };
    }
    static std::function<void(StoreFrameTest*)> Add(uint32_t item) {
        return [=](StoreFrameTest* t) { static_cast<StoreFlowTest*>(t)->AddItem(item); };
    }
};

TEST_F(StoreFlowTest, ALinkedPurchase) {
    m_script->purchase.orderNumber = 99;
    ASSERT_NO_FATAL_FAILURE(Open());
    // Adding an item is what sets next to 0, the checkout. There a valid card turns it to 11, and
    // the receipt keeps the 9 of the category as its previous state. Continuing ignores that 9: it
    // goes to the start page and clears both next and previous.
    Walk({
        {"category 0", Send(STORE_MSG_SHOW_CATEGORY, 0), 9, -1, -1},
        {"an item", Add(2), 9, 0, -1},
        {"checkout", Note(16, 70), 0, -1, 9},
        {"card valid", Note(5, 6, 1), 0, 11, 9},
        {"purchase", Note(6, 6), 0, 11, 9},
        {"receipt", Wait(STORE_STATE_CONFIRM), 1, 11, 9},
        {"continue", Note(7, 7), 8, -1, -1},
    });
    // The receipt's continue empties the cart; until then the items are kept.
    EXPECT_EQ(0u, View().cart->m_entries.Count());
    EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN, REQ_ITEMS, REQ_PURCHASE}), RequestIds());
}

TEST_F(StoreFlowTest, AnUnlinkedCheckoutThroughTheLinkPageAndBack) {
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    // Cancelling returns to category page 10 with next 4, since the item is still in the cart. The
    // second time the account is linked, and the checkout then has 8 and not 10 behind it, because
    // the arriving list put the start page there.
    Walk({
        {"category 1", Send(STORE_MSG_SHOW_CATEGORY, 1), 10, -1, -1},
        {"an item", Add(2), 10, 4, -1},
        {"checkout", Note(16, 70), 4, -1, 10},
        {"log in", Note(11, 7, 1), 5, -1, 10},
        {"form complete", Note(11, 6, 1), 5, 11, 10},
        {"cancel", Note(0, 6), 10, 4, -1},
        {"checkout again", Note(16, 70), 4, -1, 10},
        {"log in", Note(11, 7, 1), 5, -1, 10},
        {"form complete", Note(11, 6, 1), 5, 11, 10},
        {"link", Note(12, 6), 5, 11, 10},
        {"linked", Wait(STORE_STATE_CHECKOUT), 0, -1, 8},
        {"back", Note(2, 6), 8, -1, -1},
    });
}

TEST_F(StoreFlowTest, CreatingAnAccountThroughNextAndBack) {
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    // The first visit to state 3 finds no next state; valid details set it to 2. After going back
    // to 4 and forward again it is 2 at once, so the page's validity is remembered. Going back to
    // 4 also restores 8 as its previous state.
    Walk({
        {"an item", Add(2), 8, 4, -1},
        {"checkout", Note(16, 70), 4, -1, 8},
        {"create", Note(11, 7, 0), 4, 3, 8},
        {"next", Note(1, 6), 3, -1, 4},
        {"details valid", Note(9, 6, 1), 3, 2, 4},
        {"back", Note(2, 6), 4, 3, 8},
        {"next", Note(1, 6), 3, 2, 4},
        {"next", Note(1, 6), 2, -1, 3},
        {"login valid", Note(8, 6, 1), 2, 11, 3},
        {"create", Note(10, 6), 2, 11, 3},
        {"created", Wait(STORE_STATE_CHECKOUT), 0, -1, 8},
    });
    // Creating the account is followed by the list for linked accounts, though the store had
    // opened with the unlinked one.
    EXPECT_EQ((std::vector<uint32_t>{REQ_OPEN, REQ_ITEMS_UNLINKED, REQ_CREATE, REQ_ITEMS}), RequestIds());
}

TEST_F(StoreFlowTest, PayingByPhoneLinkedAndUnlinked) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // When the phone payment fails, the store returns to the start page with next 6, so the player
    // can go straight to the phone page again.
    Walk({
        {"an item", Add(2), 8, 0, -1},
        {"by phone", Send(STORE_MSG_PAY_BY_PHONE, 2), 6, -1, 8},
        {"phone failed", Note(14, 6), 8, 6, -1},
    });
    EXPECT_TRUE(HasChild(STORE_CHILD_ERROR_PHONE));
    TearDown();
    SetUp();
    // Set after SetUp, which makes a new script; a result set before it would be lost.
    m_script->results[REQ_OPEN] = {176};
    ASSERT_NO_FATAL_FAILURE(Open());
    Walk({
        {"an item", Add(2), 8, 4, -1},
        {"by phone", Send(STORE_MSG_PAY_BY_PHONE, 2), 4, -1, 8},
        {"log in", Note(11, 7, 1), 5, -1, 8},
        {"form complete", Note(11, 6, 1), 5, 11, 8},
        {"link", Note(12, 6), 5, 11, 8},
        {"linked", Wait(STORE_STATE_PHONE_PAY), 6, -1, 8},
    });
}

TEST_F(StoreFlowTest, ThePromotionAndBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // A category chosen from the promotion replaces it: previous becomes -1, so nothing leads back
    // to the promotion, and "shop back" goes to the start page.
    Walk({
        {"promotion", Send(STORE_MSG_SHOW_PROMO, 0), 7, -1, 8},
        {"done", Note(15, 6), 8, -1, -1},
        {"promotion", Send(STORE_MSG_SHOW_PROMO, 0), 7, -1, 8},
        {"category from the promotion", Send(STORE_MSG_SHOW_CATEGORY, 1), 10, -1, -1},
        {"shop back", Note(3, 6), 8, -1, -1},
    });
}

TEST_F(StoreFlowTest, APurchaseFailsAndIsRetriedWithTheSameRecord) {
    // The first purchase is refused with 13 and the second one succeeds.
    m_script->results[REQ_PURCHASE] = {13, 0};
    ASSERT_NO_FATAL_FAILURE(Open());
    // The record the placeholder pages answer with when the store collects the purchase. The
    // expiry has a month of one digit on purpose, to see it sent as 03/29.
    StorePages::s_answers.purchase.itemCount = 1;
    StorePages::s_answers.purchase.productIds[0] = 2;
    StorePages::s_answers.purchase.quantities[0] = 1;
    StrCopy(StorePages::s_answers.purchase.cardholderName, u"Mira Vale", 64);
    StrCopy(StorePages::s_answers.purchase.expiry, u"3/29", 64);
    Walk({
        {"an item", Add(2), 8, 0, -1},
        {"checkout", Note(16, 70), 0, -1, 8},
        {"card valid", Note(5, 6, 1), 0, 11, 8},
        {"purchase", Note(6, 6), 0, 11, 8},
        {"refused", [](StoreFrameTest* t) {
             ASSERT_TRUE(static_cast<StoreFlowTest*>(t)->Pump(
                 [t] { return FrameGetChild(static_cast<StoreFlowTest*>(t)->m_store, 29) != 0; }));
         }, 0, 11, 8},
        {"retry", Note(29, 7), 0, 11, 8},
        {"receipt", Wait(STORE_STATE_CONFIRM), 1, 11, 8},
    });
    EXPECT_EQ(1u, View().cart->m_entries.Count()) << "the cart is kept until the receipt's continue";
    // Collects both purchase requests as the peer received them, so the comparison covers what was
    // really sent.
    std::vector<PeerMsg> purchases;
    for (const PeerMsg& m : m_peer->Received())
        if (m.id == REQ_PURCHASE)
            purchases.push_back(m);
    // Fatal, because the loop below reads the second entry.
    ASSERT_EQ(2u, purchases.size());
    // Every field but the transaction and the card's cipher block, which is new each time.
    for (size_t f = 1; f < purchases[0].fields.size(); ++f) {
        if (f != 6) {
            EXPECT_EQ(purchases[0].fields[f], purchases[1].fields[f]) << "field " << f;
        }
    }
    EXPECT_NE(std::string::npos, Requests().find("\"Mira Vale\"")) << Requests();
    EXPECT_NE(std::string::npos, Requests().find("\"03/29\"")) << "an expiry of one digit gets its 0";
}

TEST_F(StoreFlowTest, TheDiscardQuestion) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Leaving with an item in the cart changes no state and only asks. Discarding empties the
    // cart, so next falls from 0 to -1, and the store stays open until the player leaves again.
    Walk({
        {"an item", Add(2), 8, 0, -1},
        {"leave", Note(16, 71), 8, 0, -1},
        {"discard", Note(22, 11), 8, -1, -1},
    });
    EXPECT_TRUE(Alive());
    ASSERT_TRUE(Notify(16, 71));
    EXPECT_EQ((std::vector<uint32_t>{6}), s_parentNotes) << "an empty cart leaves at once";
}

// ---- language and end -------------------------------------------------------------------------

TEST_F(StoreReplyTest, ALanguageTheStoreLacksGivesWayToTheDefaultUntilTheStoreEnds) {
    constexpr int32_t kRefused = 6;
    // The starting values differ from each other and from any language expected here, so a value
    // that was never read cannot pass for the right one.
    int32_t during = -1, after = -1, defaultLanguage = -2;
    const char* const locale = getenv("LC_ALL");
    // Copied, because the setenv below may invalidate the pointer that getenv returned. Later the
    // pointer is only tested for null.
    const std::string kept = locale ? locale : "";
    setenv("LC_ALL", "en_US.UTF-8", 1); // the installation's default: English
    // The language is set before the store frame is created, as the store checks and replaces it
    // while opening.
    ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 0}, true, [&] {
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        UiLanguageResetForTests(kRefused, 0);
        defaultLanguage = UiLanguageGetDefault();
    }));
    // Were the default itself the refused language, the test could not see the switch.
    ASSERT_NE(kRefused, defaultLanguage);
    Call([&] { during = UiLanguageGet(0); });
    EXPECT_EQ(defaultLanguage, during);
    ASSERT_TRUE(HasChild(STORE_CHILD_LANGUAGE_TEXT));
    std::u16string expected;
    // Builds the notice the store should show: text 40930 with the name of the refused language as
    // its first parameter.
    Call([&] {
        expected = TextMakeCodedParams(40930, {TextParamCoded(PARAM_SEG1, TextMakeCoded(LangGetNameTextId(kRefused)))});
    });
    bool found = false;
    for (const UiErrorShownRecord& r : UiErrorShownSupport::s_records)
        found |= r.childCode == STORE_CHILD_LANGUAGE_TEXT && expected == r.text;
    EXPECT_TRUE(found) << "text 40930 naming language 6";
    // The language is read in the same call that destroys the store, so the player's choice must
    // be back when the destruction returns and not some frames later.
    Call([&] {
        FrameDestroy(m_store);
        after = UiLanguageGet(0);
    });
    EXPECT_EQ(kRefused, after) << "the player's choice again";
    Call([] {
        UiLanguageResetForTests(0, 0);
        InstallResetForTests();
    });
    // A variable that was not set before is removed again, as an empty LC_ALL is not the same as
    // none.
    if (locale)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Objects behind the backdrop's handles that count their ends.
inline unsigned s_backdropEnded;
class CBackdropObject : public CHandleObject {
public:
    ~CBackdropObject() override { ++s_backdropEnded; }
};

TEST_F(StoreReplyTest, TheStoresEndClosesItsShopItsBackdropAndSetsTheMusic) {
    // The counter is global to the program, so it is set to 0 before the store builds its models.
    s_backdropEnded = 0;
    ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 0}, true, [] {
        // Open first installs a builder that makes no models; this one replaces it just before the
        // store is created. Each of the five handles gets an object whose destructor counts.
        StoreBackdropSetBuildForTests([](HModel models[5]) {
            for (unsigned i = 0; i < 5; ++i)
                models[i] = (HModel)HandleCreate(new CBackdropObject, "HModel", HandleKey('m', 'd', 'l', ' '), nullptr,
                                                 nullptr);
        });
    }));
    Call([&] { SndObserverStart(); });
    const size_t before = RequestCount();
    // None may have ended before the store does, or the five counted below would prove nothing.
    EXPECT_EQ(0u, s_backdropEnded);
    Call([&] { FrameDestroy(m_store); });
    EXPECT_EQ(5u, s_backdropEnded) << "the five backdrop models closed";
    // The closing request is only queued when the frame is destroyed, so the test pumps until the
    // peer has it.
    ASSERT_TRUE(WaitRequests(before + 1));
    EXPECT_EQ(REQ_CLOSE, RequestIds().back());
    Call([] {
        // The store leaves music state 4 and the piece that products 16 and 17 also select in the
        // backdrop test below.
        EXPECT_EQ(4, SndGetMusicState());
        EXPECT_EQ((int32_t)0xf1145736, SndGetGlobal(SND_GLOBAL_MUSIC_ID));
    });
}

// The art the store's pages asked for lives as long as the store: a file that was
// ready stays in the cache (asking again announces nothing), and after the store's end
// the first request finds an empty cache and announces the file again.
TEST_F(StoreReplyTest, TheStoresEndEmptiesTheArtCache) {
    constexpr uint32_t kArt = 300901;
    uint32_t error = 0;
    // The file is written and closed before the store opens, so the background read finds it
    // complete. Its contents do not matter here, only that it can be read.
    HFile file = FileOpenInArchive(m_archive, kArt, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    const uint8_t bytes[16] = {1, 2, 3};
    FileWrite(file, bytes, sizeof(bytes));
    HandleClose(file);
    ASSERT_NO_FATAL_FAILURE(Open());
    std::unique_ptr<UiMsgRecorder> recorder;
    std::vector<UiMsgRecord>* ready = nullptr;
    Call([&] {
        // Counts the announcements. How often the file is announced is what tells a cached file
        // from one that is new to the cache.
        recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{STORE_MSG_ART_READY, 0}});
        ready = &recorder->Messages();
    });
    // The archive reads the file in the background: ask until it is ready.
    auto untilReady = [&] { return Pump([] { return StoreArtRequest(kArt, 0) == 1; }); };
    ASSERT_TRUE(untilReady());
    int again = 0;
    // The file is in the cache now, so this request answers 1 at once and sends no second
    // announcement.
    Call([&] { again = StoreArtRequest(kArt, 0); });
    EXPECT_EQ(1, again);
    ASSERT_EQ(1u, ready->size()) << "announced once while the store lives";
    EXPECT_EQ(kArt, (*ready)[0].words[0]);
    Call([&] { FrameDestroy(m_store); });
    ASSERT_TRUE(untilReady());
    ASSERT_EQ(2u, ready->size()) << "the store's end emptied the cache: the file is new to it";
    EXPECT_EQ(kArt, (*ready)[1].words[0]);
    // The last request filled the cache again after the store had ended, so the test frees it
    // itself.
    Call([&] {
        StoreArtCacheFree();
        recorder.reset();
    });
}

} // namespace StoreFrameTestLocal

namespace StoreFrameTestLocal {

class StoreBackdropLiveTest : public StoreFrameTest {};

// The store's own retarget on its pages and the products its catalogue announces: the
// targets it glides to and the music only product groups change.
TEST_F(StoreBackdropLiveTest, PagesAndAnnouncedProductsRetargetAndOnlyGroupsChangeTheMusic) {
    int32_t musicState = 0, musicId = 0;
    // Copies the music state and id into the locals above. It must be called again after every
    // change, or the checks see old values.
    auto music = [&] {
        Call([&] {
            musicState = SndGetMusicState();
            musicId = SndGetGlobal(SND_GLOBAL_MUSIC_ID);
        });
    };
    // Checks the targets and not the gliding values, so no time has to pass. Exactly one model
    // must fade to 1 and all the others to 0.
    auto expectTarget = [&](const char* what, float r, float g, float b, unsigned model) {
        const StoreFrameView view = View();
        EXPECT_EQ(r, view.colourTarget[0]) << what;
        EXPECT_EQ(g, view.colourTarget[1]) << what;
        EXPECT_EQ(b, view.colourTarget[2]) << what;
        for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
            EXPECT_EQ(i == model ? 1.0f : 0.0f, view.modelFadeTarget[i]) << what << ", model " << i;
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    // 100 is one past the last product and stands for no product selected.
    EXPECT_EQ(100u, View().selectedProduct);
    expectTarget("start page", 77, 37, 26, 0);
    // A made-up state and id, so that any change the store makes to the music can be seen.
    Call([] { SndSetMusicState(1, 0x1234); });
    SetState(STORE_STATE_STORE_START, -1);
    expectTarget("category 0", 95, 66, 22, 1);
    music();
    EXPECT_EQ(1, musicState) << "no product: the music is left alone";
    EXPECT_EQ(0x1234, musicId);
    Broadcast(STORE_MSG_PRODUCT_SHOWN, 14);
    expectTarget("product 14", 113, 63, 106, 3);
    music();
    EXPECT_EQ(4, musicState);
    EXPECT_EQ((int32_t)0x6838b489, musicId);

    // The product stays selected, but on the start page the page's own colour and model 0 win over
    // it.
    SetState(STORE_STATE_START_PAGE, -1);
    expectTarget("start page with a product", 77, 37, 26, 0);
    SetState(STORE_STATE_STORE_LAST, -1);
    Broadcast(STORE_MSG_PRODUCT_SHOWN, 100);
    expectTarget("category 1, no product", 37, 75, 43, 4);
    music();
    EXPECT_EQ((int32_t)0x6838b489, musicId) << "a product of no group leaves the music";

    // Each group's first and last rows on a catalogue page, and rows of no group between
    // them: the music the store asks for after each announcement (0: left as it was).
    const struct {
        uint32_t product;
        uint32_t musicId;
        unsigned model;
    } rows[] = {
        {0, 0xa916deda, 0},  {48, 0xa916deda, 0}, {7, 0x41bdbc26, 1},  {28, 0x41bdbc26, 1}, {14, 0x6838b489, 3},
        {29, 0x6838b489, 3}, {16, 0xf1145736, 2}, {17, 0xf1145736, 2}, {18, 0, 4},          {49, 0, 4},
    };
    // Every row starts from the made-up music again. Product 14 must then give state 4 and its own
    // id, while product 18 leaves 1 and 0x1234 and falls back to model 4, the one category 1 shows
    // without a product.
    for (const auto& row : rows) {
        SCOPED_TRACE("product " + std::to_string(row.product));
        Call([] { SndSetMusicState(1, 0x1234); });
        Broadcast(STORE_MSG_PRODUCT_SHOWN, row.product);
        music();
        EXPECT_EQ(row.musicId ? 4 : 1, musicState);
        EXPECT_EQ(row.musicId ? (int32_t)row.musicId : 0x1234, musicId);
        // Finds the model that fades to 1; 99 means that none does and matches no row.
        EXPECT_EQ(row.model, [&] {
            const StoreFrameView view = View();
            for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
                if (view.modelFadeTarget[i] == 1.0f)
                    return i;
            return 99u;
        }());
    }
}

// Until the first page applies (the item list has not come), the backdrop holds its
// starting colour, (1, 0, 0), and glides nowhere; the start page then glides from it.
TEST_F(StoreBackdropLiveTest, BeforeTheFirstPageTheColourRestsAtItsStart) {
    ASSERT_NO_FATAL_FAILURE(Open({kShopToken, 0, 0}, false));
    // Lets half a second pass on the test's clock, enough for a glide to show. The loop does not
    // call GcFlushTick as Pump does, and the assertion below makes sure the start page has not
    // come meanwhile.
    for (unsigned k = 0; k < 5; ++k) {
        AdvanceMs(100);
        EventPump(Now(), 1);
    }
    StoreFrameView view = View();
    ASSERT_NE(STORE_STATE_START_PAGE, view.state);
    for (unsigned c = 0; c < 3; ++c) {
        EXPECT_EQ(c == 0 ? 1.0f : 0.0f, view.colour[c]) << c;
        EXPECT_EQ(c == 0 ? 1.0f : 0.0f, view.colourTarget[c]) << c;
    }
    ASSERT_TRUE(WaitState(STORE_STATE_START_PAGE));
    view = View();
    EXPECT_EQ(77.0f, view.colourTarget[0]);
    // The colour climbs from 1 towards 77, so it may not have dropped below its start, whatever
    // part of the way it has covered.
    EXPECT_GE(view.colour[0], 1.0f);
}

// After each drawn frame the store asks for the art of the category pages it shows: the
// shown category's on a category page, both on the start page, none elsewhere (the
// cache's archive open records which files were asked for).
inline std::set<uint32_t> s_artOpened;
TEST_F(StoreBackdropLiveTest, AFrameDrawnAsksForTheArtOfTheShownCategories) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Call([] {
        // Replaces the opening of art files with a recorder of their ids. It fails every open, so
        // nothing enters the cache and a file asked for in one state is asked for again in the
        // next.
        StoreArtSetFileOpenForTests([](uint32_t fileId, uint32_t, uint32_t* error) -> HFile {
            s_artOpened.insert(fileId);
            if (error)
                *error = 2;
            return nullptr; // never ready: every request opens again
        });
    });
    // Collects the files of every row in a category. A file id of 0 marks an unused place in a row
    // and is left out.
    auto categoryFiles = [](unsigned category) {
        std::set<uint32_t> files;
        const ConstStoreCategory* c = ConstStoreGetCategory(category);
        for (const ConstStoreRow* const* row = c->first; row != c->end; ++row)
            for (uint32_t id : (*row)->file)
                if (id)
                    files.insert(id);
        return files;
    };
    // The record is cleared after the state change, so only what the drawn frame asks for is
    // counted and not what the page requests while it opens.
    auto askedIn = [&](int32_t state) {
        SetState(state, -1);
        s_artOpened.clear();
        Call([] {
            const FrameMsgRendered rendered = {};
            FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr); // as after a drawn frame
        });
        return s_artOpened;
    };
    const std::set<uint32_t> first = askedIn(STORE_STATE_STORE_START);
    const std::set<uint32_t> second = askedIn(STORE_STATE_STORE_LAST);
    const std::set<uint32_t> start = askedIn(STORE_STATE_START_PAGE);
    const std::set<uint32_t> all0 = categoryFiles(0), all1 = categoryFiles(1);
    // The two checks for emptiness are needed, as an empty set would pass the includes checks
    // below.
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    // A subset is enough, because the store asks for the art of what it shows and that need not be
    // the whole category.
    EXPECT_TRUE(std::includes(all0.begin(), all0.end(), first.begin(), first.end())) << "category 0's art only";
    EXPECT_TRUE(std::includes(all1.begin(), all1.end(), second.begin(), second.end())) << "category 1's art only";
    std::set<uint32_t> both = first;
    both.insert(second.begin(), second.end());
    EXPECT_EQ(both, start) << "the start page asks for both categories";
    for (const int32_t state : {STORE_STATE_CHECKOUT, STORE_STATE_CONFIRM, STORE_STATE_LINK, STORE_STATE_PROMO}) {
        EXPECT_TRUE(askedIn(state).empty()) << "state " << state;
    }
    // Puts the usual file opening back and frees the cache, so that later tests do not meet the
    // failing opener or its leftovers.
    Call([] {
        StoreArtSetFileOpenForTests(nullptr);
        StoreArtCacheFree();
    });
}

} // namespace StoreFrameTestLocal
