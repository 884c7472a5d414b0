// The mission status: its clocks on the test clock (countdown to 0 and no further, the
// hours form, the count-up, the game clock, the flashing of button 0 at 30 s), the
// messages of the clocks' sources as one table, the leader wait, the score box's
// visibility, the row and column layouts with one to three clocks, and the buttons.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Time.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Tests/Game/Ui/Game/GmViewClients.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GmMissionStatusTestLocal {

constexpr uint32_t STR_MINUTES = 31896, STR_HOURS = 31895;

// A frame that hears the clocks' broadcasts and answers the automated tournament window's
// query as that window would.
struct Heard {
    uint32_t id, value;
    // The defaulted comparison lets a whole list of heard messages be checked in one expectation,
    // order included.
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;
// The answer the listener gives to the window query; SetUp puts it back to 0, as the tests share
// it.
uint32_t s_windowShown;
// Answers the query and records the two button broadcasts, and leaves all else to the default
// handling. Messages without a frame id are ignored.
int32_t ListenerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == GM_UI_MSG_AUTO_TOURNAMENT_QUERY) {
        if (result)
            *(uint32_t*)result = s_windowShown;
        return 0;
    }
    if (hdr->msgId == GM_UI_MSG_CLOCK_BUTTON_0 || hdr->msgId == GM_UI_MSG_CLOCK_BUTTON_2) {
        // A broadcast without a record is kept as 0xFFFFFFFF, so it differs from one that carries
        // 0.
        s_heard.push_back({hdr->msgId, msg ? *(const uint32_t*)msg : 0xFFFFFFFF});
        return 0;
    }
    return FrameDefProc(hdr, msg, result);
}

// The record of a redirect notice, with its fields in the order the receiver reads them. The flag
// asks for button 1, 0 seconds mean a clock without a time, and a null or empty text removes the
// clock.
struct Redirect {
    const char16_t* text;
    uint32_t flag, seconds;
};
// The record of a tournament notice. Bits 0 to 2 of the flags ask for buttons 0 to 2, and the
// value comes back in what buttons 0 and 2 broadcast. A null text removes the clock even when
// seconds are given.
struct TournamentWait {
    const char16_t* text;
    uint32_t flags, value, seconds;
};
// The record that sets the game clock: flag0 chooses the tip border, flag1 leaves out the time.
struct ClockSet {
    uint32_t flag0, flag1;
    const char16_t* text;
};

// The status frame builds a child clock for each source, and the tests reach it by broadcasting
// the records the clients would send, then read the clock's texts and buttons as children. Its
// countdowns run on the test tick clock, the game clock on the mission client's time and the
// frames on Advance, so the three have to move together, which Pass does.
class GmMissionStatusTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        m_clients.Begin();
        TestTickClock::s_tick = 100000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        // The fitted size is shared between tests and decides the layout: a wide box gives a row
        // of clocks, a tall one a column. It is set here and again in TearDown because one test
        // changes it.
        ScoreBoxSetFittedSize(160, 40);
        s_heard.clear();
        s_windowShown = 0;
        // Made before the status frame, so a window query finds somebody to answer it from the
        // start.
        m_listener = FrameCreate(0, 0, 900, ListenerProc, nullptr, nullptr);
        for (const uint32_t id : {GM_UI_MSG_AUTO_TOURNAMENT_QUERY, GM_UI_MSG_CLOCK_BUTTON_0, GM_UI_MSG_CLOCK_BUTTON_2})
            FrameSubscribe(m_listener, id);
        m_status = FrameCreate(0, 0, 0, GmMissionStatusProc, nullptr, nullptr);
        // The layout test builds on this rectangle: its centre lies at 100 + 300 = 400 and its top
        // at 100 + 400 = 500.
        FrameMove(m_status, FrameVec2{100, 100}, FrameVec2{600, 400});
        FrameLayoutPass();
    }
    void TearDown() override {
        // The frames go while the test clock and the clients are still in place, since the clocks
        // read both.
        FrameDestroy(m_status);
        FrameDestroy(m_listener);
        FrameLayoutPass();
        ExeTimeSetClockSource(nullptr);
        ScoreBoxSetFittedSize(160, 40);
        m_clients.End();
        GmHudTest::TearDown();
    }
    // Time passes on both clocks.
    static void Pass(float seconds) {
        // Time goes in whole steps of kStep, rounded to the nearest count. Both time sources move
        // before Advance, so the frames see the new time in the same step; one big jump would skip
        // the ticks in between.
        for (int steps = (int)std::lround(seconds / kStep); steps > 0; --steps) {
            TestTickClock::s_tick += (uint32_t)std::lround(kStep * 1000);
            TimeAdvance((uint32_t)std::lround(kStep * 1000)); // the mission clock's time
            Advance(kStep);
        }
    }
    // Gives 0 for a clock that is gone or on its way out, so tests can use the result as a yes or
    // no.
    uint32_t Clock(int32_t code) const {
        const uint32_t clock = FrameGetChild(m_status, code);
        return Alive(clock) ? clock : 0;
    }
    std::string Time(int32_t code) const {
        // A clock without a time has no such child, which shows as the word none.
        const uint32_t text = FrameGetChild(Clock(code), GM_CLOCK_CHILD_TIME);
        return text ? TextOf(text) : "none";
    }
    std::string Caption(int32_t code) const {
        const uint32_t text = FrameGetChild(Clock(code), GM_CLOCK_CHILD_CAPTION);
        return text ? TextOf(text) : "none";
    }
    // Which buttons a clock has, as a word of bits 0 to 2.
    uint32_t Buttons(int32_t code) const {
        uint32_t bits = 0;
        for (int32_t b = 0; b < 3; ++b)
            if (Alive(FrameGetChild(Clock(code), b)))
                bits |= 1u << b;
        // Bit b stands for button b, so a clock with just button 1 gives 0b010.
        return bits;
    }
    // The outline of a duration text: its string and its two-digit fields.
    static std::string Duration(uint32_t id, const char* a, const char* b, const char* c = nullptr) {
        // The outline writes each digit as a character moved down from 0 to the ampersand: 0
        // becomes the ampersand itself and 5, five further on, the plus sign. The expected text
        // has to be moved the same way.
        const auto field = [](const char* digits) {
            std::string out;
            for (const char* d = digits; *d; ++d)
                out += (char)(*d - '0' + '&'); // the outline's letters of the digits
            return out;
        };
        std::string out = std::to_string(id) + "(";
        // With three parts the fields are 7, 8 and 9 for hours, minutes and seconds; with two,
        // minutes and seconds keep fields 8 and 9.
        if (c)
            out += "7='" + field(a) + "' 8='" + field(b) + "' 9='" + field(c) + "')";
        else
            out += "8='" + field(a) + "' 9='" + field(b) + "')";
        return out;
    }
    static void Send(uint32_t id, const void* record) { FrameBroadcastMessage(id, record, nullptr); }
    static void Wait(const char16_t* text, uint32_t flags, uint32_t value, uint32_t seconds) {
        // The record is a local, which is enough because the receivers read it during the
        // broadcast.
        const TournamentWait r = {text, flags, value, seconds};
        Send(UI_MSG_MISSION_TOURN_NOTICE, &r);
    }
    static void RedirectClock(const char16_t* text, uint32_t flag, uint32_t seconds) {
        const Redirect r = {text, flag, seconds};
        Send(UI_MSG_PARTY_NOTICE, &r);
    }
    static void GameClock(uint32_t flag0, uint32_t flag1) {
        // The game clock gets the same text each time, as the tests look at its border, time and
        // buttons.
        const ClockSet r = {flag0, flag1, TextMakeCoded(700)};
        Send(UI_MSG_MISSION_CLOCK, &r);
    }
    // The own party (id 5) led by player 31, and another party the client knows.
    static void Parties(bool aux) {
        PartyCliContext* c = PartyCliGetContext();
        // The party id indexes the list, so it needs seven slots for parties 5 and 6; null slots
        // are unknown parties.
        c->parties.resize(7, nullptr);
        c->parties[5] = PartyCliPartyAlloc(c, 5);
        // The one player of the own party, 31, is the one whom the leader wait names.
        c->parties[5]->players.push_back(PartyPlayer{31, 0, 0});
        c->m_partyClient = c->parties[5];
        if (aux)
            c->parties[6] = PartyCliPartyAlloc(c, 6);
    }
    void SetClockMs(uint32_t elapsedMs) {
        MissionCliContext& c = *MissionCliGetContext();
        // The start is set back by the elapsed time, so the clock reads elapsedMs now and runs on
        // from there.
        c.clock = new MissionCliClock{0, TimeGetMs() - elapsedMs, MISSION_CLOCK_RUNNING, u""};
    }

    GmViewClients m_clients;
    uint32_t m_status = 0, m_listener = 0;
};

TEST_F(GmMissionStatusTest, ClocksCountOnTheTestClockInTheMinutesOrHoursForm) {
    // A countdown reaches 0 and stays there with its timer still running.
    RedirectClock(TextMakeCoded(701), 0, 2);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "00", "02"));
    Pass(1.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "00", "01"));
    // Four seconds have now passed on a countdown of two; it has to stop at 0 instead of going
    // below it, where an unsigned value would wrap.
    Pass(3.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "00", "00"));
    Pass(2.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "00", "00"));

    // An hour or more takes the hours form, below it the minutes form; both two-digit.
    RedirectClock(TextMakeCoded(701), 0, 3601);
    // 3601 s are 1 hour, 0 minutes and 1 second. A second later exactly 3600 s still take the
    // hours form, and 3599 s are the first to show as 59:59.
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_HOURS, "01", "00", "01"));
    Pass(1.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_HOURS, "01", "00", "00"));
    Pass(1.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "59", "59"));

    // A count-up starts at 0.
    const GmMissionStatusClockMsg up = {0, 0, CLOCK_FLAG_TIP_STYLE, nullptr, TIMER_TYPE_COUNTUP, 0};
    // Sent straight to the existing redirect clock, which has to change from counting down to
    // counting up and forget the time it had left.
    FrameSendMessage(Clock(GM_STATUS_CHILD_REDIRECT), GM_CLOCK_MSG_SET, (void*)&up, nullptr);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "00", "00"));
    Pass(61.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), Duration(STR_MINUTES, "01", "01"));

    // The game clock reads the mission clock's milliseconds.
    SetClockMs(65400);
    GameClock(0, 0);
    // 65400 ms are 65.4 s, rounded to 65 and shown as 01:05; two seconds later 67.4 s give 01:07.
    EXPECT_EQ(Time(GM_STATUS_CHILD_GAME_CLOCK), Duration(STR_MINUTES, "01", "05"));
    Pass(2.0f);
    EXPECT_EQ(Time(GM_STATUS_CHILD_GAME_CLOCK), Duration(STR_MINUTES, "01", "07"));
}

TEST_F(GmMissionStatusTest, RoundingStaysInsideItsRangeForAnyTime) {
    const struct {
        double seconds;
        // Negative times and NaN give 0 and huge ones stop at 4194303, so the conversion to an
        // integer stays defined; in between the nearest whole second is taken.
        uint32_t whole;
    } cases[] = {{-5, 0}, {0.4, 0}, {0.6, 1}, {29.5, 30}, {1e12, 4194303}, {std::nan(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GmMissionStatusRoundSeconds(c.seconds), c.whole) << c.seconds;
}

TEST_F(GmMissionStatusTest, ButtonZeroFlashesFromThirtySecondsUntilANewTimeAboveThem) {
    Wait(TextMakeCoded(702), 1, 7, 32);
    // The frame id is the evidence here: buttons that are built anew get a new id, untouched ones
    // keep theirs.
    const uint32_t before = FrameGetChild(Clock(GM_STATUS_CHILD_PARTY_WAIT), 0);
    ASSERT_TRUE(Alive(before));
    Pass(1.0f);
    EXPECT_EQ(FrameGetChild(Clock(GM_STATUS_CHILD_PARTY_WAIT), 0), before) << "31 s: no flash yet";
    Pass(1.0f);
    const uint32_t flashing = FrameGetChild(Clock(GM_STATUS_CHILD_PARTY_WAIT), 0);
    EXPECT_NE(flashing, before) << "30 s: the buttons are rebuilt with the flash";
    Pass(1.0f);
    // At 29 s the flash is already on. Rebuilding at each tick would replace the button under the
    // player's mouse.
    EXPECT_EQ(FrameGetChild(Clock(GM_STATUS_CHILD_PARTY_WAIT), 0), flashing) << "only a change rebuilds";

    // A new message with 45 s: a fresh clock without the flash, which starts again at 30 s.
    const GmMissionStatusClockMsg later = {45, 0, CLOCK_FLAG_TIP_STYLE | CLOCK_FLAG_BUTTON_0 | CLOCK_FLAG_BUTTON_0_FLASH,
                                           nullptr, TIMER_TYPE_COUNTDOWN, 7};
    const uint32_t clock = Clock(GM_STATUS_CHILD_PARTY_WAIT);
    // The message asks for the flash although 45 s are left, so the clock has to drop the flag
    // while it is being set.
    FrameSendMessage(clock, GM_CLOCK_MSG_SET, (void*)&later, nullptr);
    const uint32_t calm = FrameGetChild(clock, 0);
    Pass(1.0f);
    // With 44 s left the button is the same frame. Had the flash been kept when the time was set,
    // this tick would have switched it off and rebuilt the button.
    EXPECT_EQ(FrameGetChild(clock, 0), calm) << "above 30 s the flash was dropped at once and stays off";
}

TEST_F(GmMissionStatusTest, MessagesBuildTheirClocks) {
    Enter(10, MISSION_MAP_OUTPOST);
    // Together with the outpost, the second party and the leader flag, this row lets the game
    // clock offer button 1.
    s_rows[10].mapType = 2;
    Parties(true);
    PartyCliGetContext()->flags = PARTY_FLAG_LEADER;
    struct Row {
        const char* what;
        // A plain function pointer is enough, as the senders capture nothing.
        void (*send)();
        int32_t code;
        bool exists, tip;
        uint32_t buttons;
        bool timed;
    };
    // The rows run in order on one status frame: a removal row needs the clock an earlier row
    // made, and repeated rows for one clock check that a new message replaces its border, buttons
    // and time.
    const Row rows[] = {
        {"game clock, tip, outpost with a second party and flag 7", [] { GameClock(1, 0); },
         GM_STATUS_CHILD_GAME_CLOCK, true, true, 0b010, true},
        {"game clock without time", [] { GameClock(1, 1); }, GM_STATUS_CHILD_GAME_CLOCK, true, true, 0b010, false},
        {"game clock, plain border", [] { GameClock(0, 0); }, GM_STATUS_CHILD_GAME_CLOCK, true, false, 0, true},
        {"game clock removed", [] { Send(UI_MSG_MISSION_CLOCK_REMOVED, nullptr); }, GM_STATUS_CHILD_GAME_CLOCK,
         false, false, 0, false},
        {"redirect with button", [] { RedirectClock(TextMakeCoded(703), 1, 20); }, GM_STATUS_CHILD_REDIRECT, true,
         true, 0b010, true},
        {"redirect without seconds", [] { RedirectClock(TextMakeCoded(703), 0, 0); }, GM_STATUS_CHILD_REDIRECT, true,
         true, 0, false},
        {"tournament bit 0", [] { Wait(TextMakeCoded(704), 1, 3, 40); }, GM_STATUS_CHILD_PARTY_WAIT, true, true,
         0b001, true},
        {"tournament bit 1", [] { Wait(TextMakeCoded(704), 2, 3, 0); }, GM_STATUS_CHILD_PARTY_WAIT, true, true,
         0b010, false},
        {"tournament bit 2", [] { Wait(TextMakeCoded(704), 4, 3, 40); }, GM_STATUS_CHILD_PARTY_WAIT, true, true,
         0b100, true},
        {"tournament ended", [] { Wait(nullptr, 4, 3, 40); }, GM_STATUS_CHILD_PARTY_WAIT, false, false, 0, false},
        {"redirect ended", [] { RedirectClock(u"", 1, 5); }, GM_STATUS_CHILD_REDIRECT, false, false, 0, false},
    };
    for (const Row& row : rows) {
        row.send();
        const uint32_t clock = Clock(row.code);
        ASSERT_EQ(clock != 0, row.exists) << row.what;
        if (!clock)
            continue;
        // The border shows in the clock's class: a tip-style clock has the tip control's
        // procedure, a plain one does not.
        EXPECT_EQ(FrameHasClass(clock, UiCtlTipProc), row.tip) << row.what;
        EXPECT_EQ(Buttons(row.code), row.buttons) << row.what;
        EXPECT_EQ(Time(row.code) != "none", row.timed) << row.what;
    }

    // Without the second party (or in an explorable map) the game clock has no button 1.
    PartyCliContext* c = PartyCliGetContext();
    PartyCliPartyFree(c, c->parties[6]);
    // The slot is emptied along with freeing the party, so that no lookup finds the freed one.
    c->parties[6] = nullptr;
    GameClock(1, 0);
    // The record is the one from the first row, which gave button 1, so the missing party alone
    // makes the difference.
    EXPECT_EQ(Buttons(GM_STATUS_CHILD_GAME_CLOCK), 0u);
}

TEST_F(GmMissionStatusTest, TheLeaderWaitTakesTheRedirectPlaceUnlessThePlayerLeads) {
    Parties(false);
    PartyCliContext* c = PartyCliGetContext();
    // Queued but not leading: the state in which a member waits for the leader.
    c->flags = PARTY_FLAG_QUEUED;
    const uint32_t inactive = 0, active = 1;
    Send(UI_MSG_PARTY_READY, &inactive);
    ASSERT_TRUE(Clock(GM_STATUS_CHILD_REDIRECT));
    // Parameter 10 is the leader's name; while the name is unknown, text 3 stands in its place.
    EXPECT_EQ(Caption(GM_STATUS_CHILD_REDIRECT), "59834(10=[3])") << "the leader has no name here";
    EXPECT_EQ(Time(GM_STATUS_CHILD_REDIRECT), "none");
    EXPECT_TRUE(FrameHasClass(Clock(GM_STATUS_CHILD_REDIRECT), UiCtlTipProc));
    // Once the leader's name is known, the caption names the leader.
    CharCliPlayerAnnounce(31, u"Ardent Leader");
    ASSERT_TRUE(CharCliPlayerGetCodedName(31));
    // The caption is made when the message arrives, so the message is sent again to pick up the
    // name.
    Send(UI_MSG_PARTY_READY, &inactive);
    EXPECT_EQ(Caption(GM_STATUS_CHILD_REDIRECT), "59834(10=[" + CodedOutline(CharCliPlayerGetCodedName(31)) + "])");

    // An empty redirect removes it even as the leader wait.
    RedirectClock(nullptr, 0, 0);
    EXPECT_FALSE(Clock(GM_STATUS_CHILD_REDIRECT));

    // The membership lock: on shows the wait, off removes it.
    Send(UI_MSG_PARTY_QUEUED, &active);
    EXPECT_TRUE(Clock(GM_STATUS_CHILD_REDIRECT));
    // The word in the queued message decides: 1 shows the wait and 0 takes it away.
    Send(UI_MSG_PARTY_QUEUED, &inactive);
    EXPECT_FALSE(Clock(GM_STATUS_CHILD_REDIRECT));

    // The leader waits for nobody.
    c->flags = PARTY_FLAG_QUEUED | PARTY_FLAG_LEADER;
    Send(UI_MSG_PARTY_QUEUED, &active);
    // Both messages that can bring up the wait are sent, as each must check who leads.
    Send(UI_MSG_PARTY_READY, &inactive);
    EXPECT_FALSE(Clock(GM_STATUS_CHILD_REDIRECT));

    // A party without a leader entry is logged and shows no wait.
    LogCapture log;
    c->flags = PARTY_FLAG_QUEUED;
    // The party itself stays, just without players, so the lookup of the leader fails and not that
    // of the party.
    c->m_partyClient->players.clear();
    Send(UI_MSG_PARTY_QUEUED, &active);
    EXPECT_FALSE(Clock(GM_STATUS_CHILD_REDIRECT));
    EXPECT_TRUE(Logged("leaderMember"));
}

TEST_F(GmMissionStatusTest, TheScoreBoxHidesBehindTheRedirectAndPartyWaitClocks) {
    const uint32_t box = FrameGetChild(m_status, GM_STATUS_CHILD_SCORE);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameIsShown(box));
    GameClock(0, 0);
    EXPECT_TRUE(FrameIsShown(box)) << "the game clock stands beside the score";
    RedirectClock(TextMakeCoded(703), 0, 10);
    Wait(TextMakeCoded(704), 0, 0, 10);
    // Either of the two clocks is enough to hide the box, so it comes back after both have gone,
    // as the next steps show.
    EXPECT_FALSE(FrameIsShown(box));
    RedirectClock(nullptr, 0, 0);
    EXPECT_FALSE(FrameIsShown(box)) << "the party wait still stands";
    Wait(nullptr, 0, 0, 0);
    EXPECT_TRUE(FrameIsShown(box));
}

TEST_F(GmMissionStatusTest, RowsCentreTheirClocksAndColumnsStackThemWithoutOverlap) {
    // Lives through the whole test, since the line it waits for comes while the row with all three
    // clocks is laid out.
    LogCapture log;
    const auto rectOf = [this](int32_t code) { return FrameGetFrameRect(Clock(code)); };
    const float centre = 100 + 600 / 2.0f, top = 100 + 400;
    struct Row {
        bool redirect, game, wait;
    };
    // The combinations take in one, two and three clocks; the game clock alone is the one case in
    // which the score box stays visible.
    const Row rows[] = {{false, true, false}, {true, true, false}, {false, true, true},
                        {true, false, true},  {true, true, true}};
    for (const Row& row : rows) {
        // Taking all three clocks away first makes each row independent of the one before.
        Send(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
        RedirectClock(nullptr, 0, 0);
        Wait(nullptr, 0, 0, 0);
        if (row.redirect)
            RedirectClock(TextMakeCoded(703), 0, 10);
        if (row.game)
            GameClock(1, 0);
        if (row.wait)
            Wait(TextMakeCoded(704), 0, 0, 10);
        FrameLayoutPass();
        std::vector<FrameRect> placed;
        for (const int32_t code : {GM_STATUS_CHILD_REDIRECT, GM_STATUS_CHILD_GAME_CLOCK, GM_STATUS_CHILD_PARTY_WAIT})
            if (Clock(code))
                placed.push_back(rectOf(code));
        // Sorted from left to right, neighbours in the list are neighbours on the screen, whatever
        // order they were collected in.
        std::sort(placed.begin(), placed.end(), [](const FrameRect& a, const FrameRect& b) { return a.left < b.left; });
        const std::string what = std::to_string(row.redirect) + std::to_string(row.game) + std::to_string(row.wait);
        for (const FrameRect& r : placed)
            EXPECT_FLOAT_EQ(r.top, top) << what << ": a row hangs from the top";
        for (size_t i = 1; i < placed.size(); ++i)
            EXPECT_FLOAT_EQ(placed[i].left - placed[i - 1].right, 10) << what << ": 10 apart";
        if (placed.size() == 1) {
            EXPECT_FLOAT_EQ((placed[0].left + placed[0].right) / 2, centre) << what;
        }
        if (placed.size() == 2) {
            // The middle of the gap is centred and not the pair as a whole: the left clock ends at
            // 395 and the right one starts at 405, even when their widths differ.
            EXPECT_FLOAT_EQ(placed[0].right + 5, centre) << what;
        }
        if (placed.size() == 3) {
            EXPECT_FLOAT_EQ((placed[1].left + placed[1].right) / 2, centre) << what << ": the game clock centred";
            // Three clocks at once break a logged check, but they still have to be laid out
            // properly.
            EXPECT_TRUE(Logged("!(redirectFrame && gameClock && partyWait)"));
        }
    }

    // A tall score box: a column from the top, 10 apart, in the order redirect, game, wait,
    // with the score box (when shown) 10 below the clocks; the needed height is theirs.
    ScoreBoxSetFittedSize(40, 160);
    // The score box is now 40 by 160, taller than wide, which turns the row into a column.
    const uint32_t box = FrameGetChild(m_status, GM_STATUS_CHILD_SCORE);
    for (const Row& row : rows) {
        const std::string what = std::to_string(row.redirect) + std::to_string(row.game) + std::to_string(row.wait);
        Send(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
        RedirectClock(nullptr, 0, 0);
        Wait(nullptr, 0, 0, 0);
        if (row.redirect)
            RedirectClock(TextMakeCoded(703), 0, 10);
        if (row.game)
            GameClock(1, 0);
        if (row.wait)
            Wait(TextMakeCoded(704), 0, 0, 10);
        // Asks for the size and the layout again, because the fitted size was changed behind the
        // frame's back.
        FrameRequestResize(m_status);
        FrameInvalidateLayout(m_status);
        FrameLayoutPass();
        // Starting 10 above the top lets the first clock pass the same gap check as the rest: 510
        // - 10 = 500, the frame's top.
        FrameRect last = {0, top + 10, 0, 0};
        for (const int32_t code : {GM_STATUS_CHILD_REDIRECT, GM_STATUS_CHILD_GAME_CLOCK, GM_STATUS_CHILD_PARTY_WAIT}) {
            if (!Clock(code))
                continue;
            const FrameRect r = rectOf(code);
            EXPECT_FLOAT_EQ(last.bottom - r.top, 10) << what << " " << code;
            EXPECT_FLOAT_EQ((r.left + r.right) / 2, centre) << what << " " << code;
            // Remembering the clock just checked makes the loop's order the expected order in the
            // column.
            last = r;
        }
        // The height from the top to the lowest clock, with the gaps between them. A visible score
        // box adds its own height and the 10 above it.
        float need = top - last.bottom;
        if (FrameIsShown(box)) {
            const FrameRect b = FrameGetFrameRect(box);
            EXPECT_FLOAT_EQ(last.bottom - b.top, 10) << what << ": the score box under the clocks";
            EXPECT_FLOAT_EQ((b.left + b.right) / 2, centre) << what;
            need += 10 + (b.top - b.bottom);
        }
        EXPECT_FLOAT_EQ(FrameCalcFitDims(m_status, FrameVec2{600, 400}).y, need) << what;
    }
    // Never below the minimum handed in.
    FrameSetMinSize(m_status, FrameVec2{700, 900});
    // Offering nothing makes the minimum the deciding value, as the clocks need far less than 700
    // by 900.
    const FrameVec2 least = FrameCalcFitDims(m_status, FrameVec2{0, 0});
    EXPECT_GE(least.x, 700);
    EXPECT_GE(least.y, 900);
}

TEST_F(GmMissionStatusTest, ButtonsBroadcastRequestAndFollowTheTournamentWindow) {
    Parties(false);
    // Flags of 7 ask for all three buttons, and 40 s stay above the 30 at which a flash would
    // rebuild them and make the ids below stale.
    Wait(TextMakeCoded(704), 7, 42, 40);
    const uint32_t clock = Clock(GM_STATUS_CHILD_PARTY_WAIT);
    ASSERT_EQ(Buttons(GM_STATUS_CHILD_PARTY_WAIT), 0b111u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(clock, 2)));
    CtlSendMsg70(FrameGetChild(clock, 0));
    CtlSendMsg70(FrameGetChild(clock, 2));
    // Both broadcasts carry the 42 from the tournament record, which tells the receiver which wait
    // was clicked.
    EXPECT_EQ(s_heard, (std::vector<Heard>{{GM_UI_MSG_CLOCK_BUTTON_0, 42}, {GM_UI_MSG_CLOCK_BUTTON_2, 42}}));

    const uint32_t one = FrameGetChild(clock, 1);
    CtlSendMsg70(one);
    // Button 1 sends a party request instead of a broadcast and disables itself, so a second click
    // cannot repeat the request.
    EXPECT_FALSE(FrameIsEnabled(one));
    EXPECT_TRUE(PartyCliGetContext()->flags & PARTY_FLAG_SECOND_PENDING) << "the party request went out";

    // The automated tournament window opens and closes; a clock made while it is open
    // starts with button 2 disabled.
    int open = 1;
    // A record that is not null means the window has opened, a null one that it has closed.
    Send(GM_UI_MSG_AUTO_TOURNAMENT, &open);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(clock, 2)));
    Send(GM_UI_MSG_AUTO_TOURNAMENT, nullptr);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(clock, 2)));
    // From here the listener answers the query with yes, but no open message is sent, so a new
    // button can learn of the window just by asking.
    s_windowShown = 1;
    RedirectClock(TextMakeCoded(703), 0, 5);
    const GmMissionStatusClockMsg withTwo = {5, 0, CLOCK_FLAG_BUTTON_2, nullptr, TIMER_TYPE_COUNTDOWN, 1};
    // The set message gives the redirect clock a button 2, which its own notice does not ask for.
    FrameSendMessage(Clock(GM_STATUS_CHILD_REDIRECT), GM_CLOCK_MSG_SET, (void*)&withTwo, nullptr);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Clock(GM_STATUS_CHILD_REDIRECT), 2)));
}

} // namespace GmMissionStatusTestLocal
