// The experience bar: the step's part of the experience, the button
// that the level brings and the points or a click take away, kept in flag preference 49
// for the next bar, the size by the offered shape, and the button's side.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Char/CharData.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Tests/Game/Ui/Game/GmViewClients.h"

#include <gtest/gtest.h>

namespace GmLevelProgressTestLocal {

// One bar frame is under test at a time. Stats are written into the character client's context and
// reach the bar through an announcement or a tick; the bar's numbers are then read back by
// message, and the button is looked up as a child of the frame.
class GmLevelProgressTest : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        m_clients.Begin();
    }
    void TearDown() override {
        // The bar is destroyed, and a layout pass run, while the clients it reads from are still
        // there; they end afterwards.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        FrameLayoutPass();
        m_clients.End();
        GmHudTest::TearDown();
    }
    // Replaces the bar of an earlier call, which stands for a new game view: whatever the new bar
    // knows about the button must come from the flag preference and not from the old frame.
    void Make(FrameVec2 pos = {300, 10}, FrameVec2 size = {200, 16}) {
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        m_frame = FrameCreate(0, 0, GM_CONTROL_LEVEL_PROGRESS, GmLevelProgressProc, nullptr, nullptr);
        FrameMove(m_frame, pos, size);
        FrameLayoutPass();
    }
    static void Tick() {
        const FrameMsgTick tick = {0.016f, 0.016f};
        FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
    }
    static void Stat(uint32_t stat, uint32_t value) {
        // Both values of the stat's pair are set alike, and they are written before the broadcast
        // because the message carries no value.
        CharCliGetContext()->stat[stat][0] = CharCliGetContext()->stat[stat][1] = value;
        // The stat's number itself travels in the pointer argument; it is not an address and must
        // not be read through.
        FrameBroadcastMessage(UI_MSG_CHAR_STAT_CHANGED, (const void*)(uintptr_t)stat, nullptr);
    }
    uint32_t Bar() const { return FrameGetChild(m_frame, GM_LEVEL_CHILD_BAR); }
    uint32_t Button() const {
        // A child id counts as a button just while its frame is alive, so callers can treat 0 as
        // no button.
        const uint32_t button = FrameGetChild(m_frame, GM_LEVEL_CHILD_BUTTON);
        return Alive(button) ? button : 0;
    }
    // Message 70 asks the bar for its current value and 71 for its maximum.
    std::pair<uint32_t, uint32_t> Shown() const {
        uint32_t current = 0, maximum = 0;
        FrameSendMessage(Bar(), 70, nullptr, &current);
        FrameSendMessage(Bar(), 71, nullptr, &maximum);
        return {current, maximum};
    }

    GmViewClients m_clients;
    uint32_t m_frame = 0;
};

TEST_F(GmLevelProgressTest, TheBarShowsTheStepsPartOfTheExperience) {
    Make();
    // The largest value has to stay last, because the check after the loop looks at what the bar
    // shows then. For a step reaching from 4000 to 6000, 5000 would show as 1000 of 2000.
    for (const uint32_t experience : {5000u, 0u, 0xFFFFFFFFu}) {
        uint32_t step = 0, next = 0;
        CharDataExperienceGetSkillLevel(experience, &step, &next);
        Stat(0, experience);
        EXPECT_EQ(Shown(), std::make_pair(experience - step, next - step)) << experience;
    }
    EXPECT_EQ(Shown().first, Shown().second) << "the top of the experience is a full bar";
}

// The character client announces no stat with the first stats record, only later changes;
// a bar made before that record follows the ticks until it shows a level.
TEST_F(GmLevelProgressTest, ABarMadeBeforeTheStatsRecordShowsThemWhenTheyCome) {
    Make();
    std::vector<std::string> texts;
    // Records the caption texts sent to the bar with message 76 and passes the message on, so the
    // bar goes on working as usual.
    Class(1).on = [&texts](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 76)
            texts.push_back(msg ? CodedOutline((const char16_t*)msg) : "");
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubclass(Bar(), FrClassProc<1>, 0);
    // A tick before the record must leave the caption alone; the comparison with exactly one text
    // below would reveal a text sent here.
    Tick();
    uint32_t values[CHAR_STATS] = {};
    // Stat 0 is the experience and stat 9 the level that the caption names.
    values[0] = 5000;
    values[9] = 3;
    CharCliStatsSet(values);
    // Setting the first record announces nothing, so this tick is what brings the values to the
    // bar.
    Tick();
    uint32_t step = 0, next = 0;
    CharDataExperienceGetSkillLevel(5000, &step, &next);
    EXPECT_EQ(Shown(), std::make_pair(5000 - step, next - step));
    EXPECT_EQ(texts, std::vector<std::string>{"821(1=3)"});
    // From the first level on, the announcements carry the changes.
    values[9] = 4;
    CharCliStatsSet(values);
    // The announcement has already updated the caption, so a tick that still followed the stats
    // would add a third text.
    Tick();
    EXPECT_EQ(texts.back(), "821(1=4)");
    EXPECT_EQ(texts.size(), 2u) << "told once, by the announcement";
}

TEST_F(GmLevelProgressTest, TheButtonComesWithTheLevelAndStaysForTheNextBar) {
    Make();
    EXPECT_FALSE(Button());
    // A change of the level stat brings the button and sets the preference together, which is why
    // the tests check both.
    Stat(9, 3);
    ASSERT_TRUE(Button());
    EXPECT_TRUE(PrefGetFlag(GM_LEVEL_PREF_BUTTON));
    Make(); // a new game view's bar
    EXPECT_TRUE(Button());

    // The points spent: gone.
    const uint32_t points[2] = {1, 0};
    FrameBroadcastMessage(UI_MSG_ATTRIB_POINTS, points, nullptr);
    EXPECT_FALSE(Button());
    EXPECT_FALSE(PrefGetFlag(GM_LEVEL_PREF_BUTTON));

    // Clicked: the parent hears it and the button goes.
    Stat(9, 4);
    ASSERT_TRUE(Button());
    // The click goes to child 0 inside the button frame, as message 70.
    FrameSendMessage(FrameGetChild(Button(), 0), 70, nullptr, nullptr);
    FrameLayoutPass();
    EXPECT_FALSE(Button());
    EXPECT_FALSE(PrefGetFlag(GM_LEVEL_PREF_BUTTON));
}

TEST_F(GmLevelProgressTest, SizeFollowsTheOfferedShapeAndTheButtonSitsTowardsTheMiddle) {
    Make();
    const struct {
        // The thickness is 8 percent of the longer side, limited to what is offered: 200 gives 16,
        // 50 gives 4 and 500 gives 40, while 400 would give 32 but gets the offered 10. A square
        // counts as wide.
        FrameVec2 offered, answer;
    } sizes[] = {{{200, 200}, {200, 16}}, {{400, 10}, {400, 10}}, {{40, 50}, {4, 50}}, {{10, 300}, {10, 300}},
                 {{300, 500}, {40, 500}}};
    for (const auto& s : sizes) {
        const FrameVec2 answer = FrameCalcFitDims(m_frame, s.offered);
        EXPECT_FLOAT_EQ(answer.x, s.answer.x) << s.offered.x << "x" << s.offered.y;
        EXPECT_FLOAT_EQ(answer.y, s.answer.y) << s.offered.x << "x" << s.offered.y;
    }

    // Setting the preference by hand gives every bar made below its button without a level change.
    PrefSetFlag(GM_LEVEL_PREF_BUTTON, 1);
    const FrameVec2 screen = FrameGetScreenDims();
    struct Row {
        FrameVec2 pos, size;
        bool above, right, centred;
    };
    const Row rows[] = {
        {{20, 10}, {200, 200}, true, false, false},                                   // square: wide
        {{screen.x - 220, 10}, {200, 16}, true, true, false},                         // low right
        {{20, screen.y - 30}, {200, 16}, false, false, false},                        // high left
        {{screen.x / 2 - 8, screen.y - 320}, {16, 300}, false, false, true},          // tall
    };
    for (const Row& row : rows) {
        Make(row.pos, row.size);
        FrameLayoutPass();
        FrameLayoutPass();
        const FrameRect bar = FrameGetFrameRect(m_frame), button = FrameGetFrameRect(Button());
        const std::string what = std::to_string(row.pos.x) + "," + std::to_string(row.pos.y);
        // Heights grow upwards and the button keeps a distance of 1 from the bar. The second row's
        // bar reaches from 10 to 26, so its button starts at 27; a bar in the upper half has the
        // button below it.
        if (row.above)
            EXPECT_FLOAT_EQ(button.bottom, bar.top + 1) << what;
        else
            EXPECT_FLOAT_EQ(button.top, bar.bottom - 1) << what;
        // A tall bar has the button centred on it; a wide one shares the edge on its own side of
        // the screen, so the button does not reach past that edge.
        if (row.centred)
            EXPECT_FLOAT_EQ((button.left + button.right) / 2, (bar.left + bar.right) / 2) << what;
        else if (row.right)
            EXPECT_FLOAT_EQ(button.right, bar.right) << what;
        else
            EXPECT_FLOAT_EQ(button.left, bar.left) << what;
    }
}

} // namespace GmLevelProgressTestLocal
