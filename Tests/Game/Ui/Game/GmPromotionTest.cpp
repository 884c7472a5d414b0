// The account promotion popup on frame time the test hands out: the account feature it
// names, its text by message type (read as the coded texts' outlines), the countdown of
// timed offers, following the offer's link (pages through the shell's recorder, or the
// root's offer dialog), and the messages it refuses.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Rtl/Time.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Platform/Shell/PlatShellOpen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace GmPromotionTestLocal {

// Holds unlock keys, not feature numbers: feature 79 is stored as 68. The callbacks capture
// nothing, so what they read and record is kept at namespace scope and reset in SetUp.
std::set<uint16_t> s_unlocked;
uint32_t s_override;
std::vector<std::string> s_opened;
unsigned s_offers;

// Counts the requests to open the offer dialog, and only those whose payload is 1. All messages
// still go on to the default proc, except those without a frame.
int32_t ListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == GM_UI_MSG_OPEN_OFFER && msg && *(const uint32_t*)msg == 1)
        ++s_offers;
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmPromotionTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        s_unlocked.clear();
        // ACCOUNT_PROMOTIONS, one past the valid promotions, stands for an account without a
        // promotion of its own.
        s_override = ACCOUNT_PROMOTIONS;
        s_opened.clear();
        s_offers = 0;
        GmPromotionSources* src = GmPromotionGetSources();
        // The popup asks for a count, so the set's answer is turned into 1 or 0.
        src->unlockCount = [](uint16_t key) -> uint32_t { return s_unlocked.count(key) ? 1 : 0; };
        src->promotionOverride = [] { return s_override; };
        // Followed links end up in s_opened, where a test can compare them; returning true reports
        // that the page was opened.
        PlatShellSetOpenRecorder([](const char* url) {
            s_opened.push_back(url);
            return true;
        });
        m_listen = FrameCreate(0, 0, 0, ListenProc, nullptr, nullptr);
        // The listener is no relative of the popup, so it has to subscribe to hear the message.
        FrameSubscribe(m_listen, GM_UI_MSG_OPEN_OFFER);
    }
    void TearDown() override {
        // m_popup keeps its id after the frame is gone, and several tests end with the popup
        // destroyed by the test or by itself, so the id is checked first.
        if (Alive(m_popup))
            FrameDestroy(m_popup);
        if (Alive(m_listen))
            FrameDestroy(m_listen);
        // The recorder and the sources are global, so both are put back for the tests that follow.
        PlatShellSetOpenRecorder(nullptr);
        GmPromotionSetSources(nullptr);
        GmHudTest::TearDown();
    }
    // The account holds the unlock of the feature (its key is the feature - 11).
    static void Unlock(uint32_t feature) { s_unlocked.insert((uint16_t)(feature - GM_PROMOTION_UNLOCK_OFFSET)); }
    // The data's layout depends on the type: type 0 needs the promotion; type 1 the promotion, the
    // seconds left, a word that is 0 here, and the date; type 2 the promotion, the seconds left
    // and the own-offer flag. The message carries no length, so the caller must supply enough
    // words.
    uint32_t Make(uint32_t type, std::vector<uint32_t> data) {
        // The message holds a bare pointer to the words, so they are kept in a member that lasts
        // beyond this call, until the next Make.
        m_data = data;
        const GmPromotionMsg msg = {type, m_data.data()};
        m_popup = FrameCreate(0, 0x320, GM_CONTROL_PROMOTION, GmPromotionProc, (void*)&msg, nullptr);
        FrameMove(m_popup, FrameVec2{25, 100}, FrameVec2{400, 120});
        FrameLayoutPass();
        return m_popup;
    }
    GmPromotionState State() const {
        GmPromotionState state = {};
        EXPECT_TRUE(GmPromotionGetState(m_popup, &state));
        return state;
    }
    std::string Text() const { return MlTextOf(FrameGetChild(m_popup, GM_PROMOTION_CHILD_TEXT)); }
    // Looks into the frame's timer list, because a countdown that has ended can't be told from a
    // waiting one by the state alone.
    bool TimerPending() const { return FrameRequire(m_popup)->timer.m_nodes.Head() != nullptr; }
    // Outlines of the texts the popup builds its own texts from.
    static std::string Outline(const char16_t* coded) { return CodedOutline(coded); }
    static std::string Id(uint32_t id) { return std::to_string(id); }
    // The product (D), the offer's name (N) and the value (V) of promotion p for feature f.
    static std::string D(uint32_t p, uint32_t f) { return "[" + Id(ConstAccountGetPromotionName(p, f)) + "]"; }
    static std::string N(uint32_t p, uint32_t f) { return "[" + Id(ConstAccountGetPromotionText(p, f)) + "]"; }
    static std::string V(uint32_t p) { return Id(ConstAccountGetPromotion(p)); }
    static std::string K(uint32_t f) { return Id(ConstAccountGetOfferBanner(f)); }
    // The square brackets are how an outline shows a coded text nested in another one's parameter.
    static std::string HoursMinutes(uint32_t seconds) {
        return "[" + Outline(ConstTimeFormatHoursMinutes(seconds)) + "]";
    }
    static std::string Seconds(uint32_t seconds) {
        return "[" + Outline(ConstTimeFormatElapsed({TIME_UNIT_SECONDS, seconds})) + "]";
    }

    uint32_t m_popup = 0, m_listen = 0;
    std::vector<uint32_t> m_data;
};

TEST_F(GmPromotionTest, TheFeatureIsTheFirstUnlockedOf78To97Else132) {
    const struct {
        std::vector<uint32_t> unlocked;
        uint32_t feature;
    } cases[] = {
        {{}, GM_PROMOTION_NO_FEATURE},
        {{77, 98}, GM_PROMOTION_NO_FEATURE}, // outside the range
        {{97}, 97},
        {{81, 79}, 79},
        {{78, 79}, 78},
    };
    for (const auto& c : cases) {
        // The cases share one account, so the unlocks of the last one have to go first.
        s_unlocked.clear();
        for (uint32_t f : c.unlocked)
            Unlock(f);
        // The unlocks are kept in a set, so "first" means the lowest feature number: 81 and 79
        // together give 79. 77 and 98 lie just outside the range on either side and count as
        // nothing.
        EXPECT_EQ(GmPromotionChooseFeature(), c.feature) << c.feature;
    }
}

TEST_F(GmPromotionTest, TheTextsByTypeAndFeature) {
    constexpr uint32_t P = 2, DATE = 600000000;
    const std::string date = "[" + Outline(ConstTimeFormatDate(TimeFromSeconds(DATE))) + "]";
    // Names and values come from the same account tables the popup uses, so a row checks which
    // text is chosen and which parameter each part goes into, not the tables' contents. " + "
    // joins the parts of a longer text.
    const struct {
        const char* name;
        uint32_t feature; // 0: none unlocked
        uint32_t type;
        std::vector<uint32_t> data;
        std::string text;
    } cases[] = {
        // None of the features unlocked: the base texts 81955, 81953 and 81954.
        {"type 0, no feature", 0, 0, {P}, "81955(1=" + V(P) + " 10=" + D(P, 132) + " 11=" + N(P, 132) + ")"},
        {"type 1, no feature",
         0,
         1,
         {P, 7200, 0, DATE},
         "81953(1=" + V(P) + " 10=" + D(P, 132) + " 11=" + date + " 12=" + HoursMinutes(7200) +
             ") + 82406(10=" + N(P, 132) + ") + 82765"},
        {"type 2, no feature",
         0,
         2,
         {P, 7200, 0},
         "81954(1=" + V(P) + " 10=" + D(P, 132) + " 11=" + HoursMinutes(7200) + ") + 82406(10=" + N(P, 132) +
             ") + 82765"},
        // Feature 78 has texts of its own and no closing lines.
        {"type 0, feature 78", 78, 0, {P}, "82404(1=" + V(P) + " 10=" + D(P, 78) + " 11=" + N(P, 78) + ")"},
        {"type 1, feature 78",
         78,
         1,
         {P, 7200, 0, DATE},
         "82799(1=" + V(P) + " 10=" + D(P, 78) + " 11=" + date + " 12=" + HoursMinutes(7200) + ")"},
        {"type 2, feature 78",
         78,
         2,
         {P, 7200, 0},
         "82800(1=" + V(P) + " 10=" + D(P, 78) + " 11=" + HoursMinutes(7200) + ")"},
        // Features 79 and 81 close with their number K(F).
        {"type 0, feature 79",
         79,
         0,
         {P},
         "82405(1=" + V(P) + " 10=" + D(P, 79) + " 11=" + N(P, 79) + ") + 82767(1=" + K(79) + ")"},
        {"type 0, feature 81",
         81,
         0,
         {P},
         "82405(1=" + V(P) + " 10=" + D(P, 81) + " 11=" + N(P, 81) + ") + 91505(1=" + K(81) + ")"},
        {"type 1, feature 79",
         79,
         1,
         {P, 7200, 0, DATE},
         "81953(1=" + V(P) + " 10=" + D(P, 79) + " 11=" + date + " 12=" + HoursMinutes(7200) +
             ") + 82406(10=" + N(P, 79) + ") + 82767(1=" + K(79) + ")"},
        {"type 2, feature 81",
         81,
         2,
         {P, 7200, 0},
         "81954(1=" + V(P) + " 10=" + D(P, 81) + " 11=" + HoursMinutes(7200) + ") + 82406(10=" + N(P, 81) +
             ") + 91505(1=" + K(81) + ")"},
        // The own offer: its own text, no time.
        {"own offer", 79, 2, {P, 0, 1}, "83571(1=" + V(P) + " 10=" + D(P, 79) + " 11=" + N(P, 79) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_unlocked.clear();
        // Feature 0 in a row means that nothing is unlocked; the popup then reports
        // GM_PROMOTION_NO_FEATURE, 132 in the texts.
        if (c.feature)
            Unlock(c.feature);
        Make(c.type, c.data);
        EXPECT_EQ(State().feature, c.feature ? c.feature : GM_PROMOTION_NO_FEATURE);
        EXPECT_EQ(Text(), c.text);
        // The next row makes its popup with the same code, so this one goes first.
        FrameDestroy(m_popup);
    }
}

TEST_F(GmPromotionTest, AType1OfferCountsDownOnceASecondAndStopsUpdatingAt0) {
    Make(1, {3, 2, 0, 600000000});
    // The offer starts with the whole time from the message, before any tick.
    EXPECT_EQ(State().remaining, 2.0f);
    ASSERT_TRUE(TimerPending());
    Advance(0.5f);
    EXPECT_EQ(State().remaining, 2.0f) << "not yet a second";
    Advance(0.5f);
    // Two half seconds add up to the first tick. The time is a float reduced by frame time, hence
    // the tolerance.
    EXPECT_NEAR(State().remaining, 1.0f, 0.01f);
    Advance(1.0f);
    EXPECT_EQ(State().remaining, 0.0f);
    // A type 1 offer keeps hours and minutes even under a minute, where type 2 changes to seconds.
    EXPECT_NE(Text().find(HoursMinutes(0)), std::string::npos) << Text();
    EXPECT_FALSE(TimerPending()) << "nothing is left to count";
    Advance(3.0f);
    // The value stays at 0 and does not go negative, however long the popup is left open.
    EXPECT_EQ(State().remaining, 0.0f);
    // A type-0 offer has no time: it never counts.
    Make(0, {3});
    EXPECT_FALSE(TimerPending());
}

TEST_F(GmPromotionTest, AType2OfferUnderOneMinuteShowsSecondsFromOneMinuteHoursAndMinutes) {
    const struct {
        uint32_t remaining;
        std::string left;
    } cases[] = {
        {59, Seconds(59)}, {1, Seconds(1)}, {60, HoursMinutes(60)}, {61, HoursMinutes(61)}, {3725, HoursMinutes(3725)},
    };
    // The form changes between 59 and 60: 59 is shown as seconds, and 60 already as hours and
    // minutes. 3725 seconds are 1 hour, 2 minutes and 5 seconds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining);
        Make(2, {4, c.remaining, 0});
        EXPECT_EQ(Text(),
                  "81954(1=" + V(4) + " 10=" + D(4, 132) + " 11=" + c.left + ") + 82406(10=" + N(4, 132) + ") + 82765");
        FrameDestroy(m_popup);
    }
    // Counting down across the minute switches the form.
    Make(2, {4, 61, 0});
    Advance(1.0f);
    // 61 - 1 = 60 is still in the upper form; the next second gives 59 and the other form.
    EXPECT_NE(Text().find(HoursMinutes(60)), std::string::npos) << Text();
    Advance(1.0f);
    EXPECT_NE(Text().find(Seconds(59)), std::string::npos) << Text();
}

TEST_F(GmPromotionTest, TheOwnOfferTakesTheAccountsPromotionWhenItHasOne) {
    // The message names promotion 0 in each row, so a 7 in the state can only have come from the
    // account. It takes both the flag and an account promotion to get it.
    const struct {
        uint32_t flag, override, promotion;
    } cases[] = {
        {1, 7, 7},                  // the account's first promotion
        {1, ACCOUNT_PROMOTIONS, 0}, // none: the message's
        {0, 7, 0},                  // not the own offer: the message's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flag << " " << c.override);
        s_override = c.override;
        Make(2, {0, 0, c.flag});
        const GmPromotionState state = State();
        EXPECT_EQ(state.promotion, c.promotion);
        EXPECT_EQ(state.ownOffer, c.flag != 0);
        // Five digits and the bracket are enough to tell the own offer's text, 83571, from the
        // timed one, 81954.
        EXPECT_EQ(Text().substr(0, 6), c.flag ? "83571(" : "81954(");
        FrameDestroy(m_popup);
    }
}

TEST_F(GmPromotionTest, FollowingTheOfferOpensThePagesOrTheOfferDialog) {
    const struct {
        uint32_t feature;
        size_t pages;
        bool offerDialog;
    } cases[] = {{79, 2, false}, {81, 1, false}, {80, 0, true}, {0, 0, true}};
    // Features 79 and 81 have pages of their own. Feature 80 has none, and with nothing unlocked
    // there are none either, so both lead to the offer dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        s_unlocked.clear();
        if (c.feature)
            Unlock(c.feature);
        // Both records are cleared for each row, since the checks below compare totals.
        s_opened.clear();
        s_offers = 0;
        Make(0, {1});
        // The text tells of a clicked link.
        FrameNotifyParent(FrameGetChild(m_popup, GM_PROMOTION_CHILD_TEXT), 7, nullptr, nullptr);
        // This stops the test on a wrong count, because the loop below indexes s_opened up to
        // c.pages.
        ASSERT_EQ(s_opened.size(), c.pages);
        const char* const* pages = nullptr;
        ASSERT_EQ(GmPromotionGetPages(c.feature, &pages), c.pages);
        for (size_t i = 0; i < c.pages; ++i) {
            EXPECT_EQ(s_opened[i], pages[i]);
            EXPECT_NE(s_opened[i].find(".invalid/"), std::string::npos) << "never a real address";
        }
        EXPECT_EQ(s_offers, c.offerDialog ? 1u : 0u);
        // Opening pages leaves the popup up, so the link can be followed again; the offer dialog
        // takes its place.
        EXPECT_EQ(Alive(m_popup), !c.offerDialog) << "the popup goes with the dialog's offer";
        if (Alive(m_popup))
            FrameDestroy(m_popup);
    }
}

TEST_F(GmPromotionTest, AMessageItCannotShowIsLoggedAndThePopupGoesWithoutShowing) {
    const struct {
        const char* name;
        uint32_t type;
        std::vector<uint32_t> data;
        const char* logged;
    } cases[] = {
        {"promotion 12", 0, {12}, "promotion 12"},
        {"promotion 10", 1, {10, 60, 0, 0}, "promotion 10"},
        {"own offer of promotion 12", 2, {12, 0, 1}, "promotion 12"},
        {"type 3", 3, {1}, "Invalid promotion msg type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows look for the same words, "promotion 12", so a line left from an earlier row
        // would let a later one pass.
        g_logged.clear();
        LogCapture capture;
        Make(c.type, c.data);
        EXPECT_TRUE(Logged(c.logged));
        // The frame still exists right after creation. It is only hidden and without a text child,
        // and goes once time moves on, so the state has to be checked before Advance.
        EXPECT_FALSE(FrameIsShown(m_popup));
        EXPECT_FALSE(FrameGetChild(m_popup, GM_PROMOTION_CHILD_TEXT)) << "no text was made";
        Advance(0.1f);
        EXPECT_FALSE(Alive(m_popup)) << "gone at its first timer";
    }
}

} // namespace GmPromotionTestLocal
