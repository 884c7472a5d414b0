// The effect icons: instances of several casters in one icon, countdowns that start
// blinking at their times and blink faster toward the end, a shorter countdown
// that cannot cut a longer one, the dimmed image after the end; the status icons' values,
// images, texts, meter and removal; tooltips switched off and on at once and placed
// toward the middle of the screen; presses that select the caster, call effects out and
// drop upkeeps.
#include "Tests/Game/Ui/Game/GmEffectTestSupport.h"

#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GmEffectIconTestLocal {

// The fixture tests put a bar on the screen with Bar, play the game's side through calls such as
// Effect, Count, Morale and Upkeep, and look the icon up by its child code. They then read its
// state, its child frames or the request lines gathered in s_lines. Time passes through Tick,
// which moves frames and clock together, or by setting s_now, which moves the clock alone. Tables
// that build a bar for each row destroy it and clear the remembered values afterwards, because a
// new bar is filled from them. The mission query test stands outside the fixture and so installs
// and resets its own sources.
constexpr uint32_t kSkill = 100;

TEST_F(GmEffectTest, TwoCastersShareOneIconThatGoesWithItsLastInstance) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    // The level 5 instance arrives first and the level 3 one second, so arrival order and level
    // order differ. Ascending order puts buff 2 at index 0, while the number shown is the highest
    // level, 5.
    Effect(kSelf, Record(kSkill, 1, kCasterA, 5));
    Effect(kSelf, Record(kSkill, 2, kCasterB, 3));
    const uint32_t icon = FrameGetChild(bar, SkillCode(kSkill));
    GmEffectSkillState state = State(icon);
    ASSERT_EQ(state.instanceCount, 2u);
    EXPECT_EQ(state.effectIds[0], 2u) << "instances stand in ascending level order";
    EXPECT_EQ(state.shownLevel, 5);
    // Ending buff 1 takes the level 5 instance away. The icon must stay for buff 2 and fall back
    // to its level 3, so the shown level is worked out again at each removal.
    EffectEnds(1);
    ASSERT_TRUE(Alive(icon));
    state = State(icon);
    EXPECT_EQ(state.instanceCount, 1u);
    EXPECT_EQ(state.shownLevel, 3);
    EffectEnds(2);
    EXPECT_FALSE(Alive(icon));
    EXPECT_TRUE(Codes(bar).empty());
}

TEST_F(GmEffectTest, ALevelOfAHundredOrMoreShowsAHundredLess) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    // Level 112 is shown as 112 - 100 = 12.
    Effect(kSelf, Record(kSkill, 1, kCasterA, 112));
    EXPECT_EQ(State(FrameGetChild(bar, SkillCode(kSkill))).shownLevel, 12);
}

// The time from the start at which the image first goes dim, in ticks of 50 ms.
TEST_F(GmEffectTest, CountdownsStartBlinkingAtTheirTimesAndBlinkFasterTowardTheEnd) {
    // Each row pairs a countdown's length in seconds with the elapsed time at which blinking
    // begins: a 10 s effect blinks from second 8, a 30 s one from 26, and a 1 s one from its very
    // start.
    const struct {
        float duration, blinkStart;
    } cases[] = {{10, 8}, {30, 26}, {5, 3}, {1, 0}};
    for (const auto& c : cases) {
        const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
        Effect(kSelf, Record(kSkill, 1, kCasterA, 0, c.duration));
        const uint32_t icon = FrameGetChild(bar, SkillCode(kSkill));
        EXPECT_FLOAT_EQ(State(icon).blinkStart, c.blinkStart) << c.duration;
        float firstDim = -1, last = 0;
        std::vector<float> steps;
        // The bound stops one tick short of the end, so the lasting dim image of an ended
        // countdown is not sampled. For 1 s the last pass has t = 0.95, below 0.97, which makes 19
        // ticks. The margin of 0.03 lies between two ticks and absorbs the rounding of the
        // repeated sum.
        for (float t = 0.05f; t < c.duration - 0.03f; t += 0.05f) {
            // blinkStart moves on during the blinking, so it is read before the tick and compared
            // after it; the difference is the length of one blink step.
            const float before = State(icon).blinkStart;
            Tick(0.05f);
            const GmEffectSkillState s = State(icon);
            // A negative firstDim means no dim image has been seen yet, so only the first one is
            // noted and later blinks leave it alone.
            if (s.imageOpacity <= 0.25f && firstDim < 0)
                firstDim = s.elapsed;
            if (s.blinkStart != before) {
                steps.push_back(s.blinkStart - before);
                last = s.blinkStart;
            }
        }
        EXPECT_GT(firstDim, c.blinkStart) << c.duration;
        // The dimming can be seen only after a whole tick, so it may come up to 0.05 s after the
        // blink start; the other 0.01 s allows for rounding. For the 10 s row it must fall between
        // 8 and 8.06.
        EXPECT_LT(firstDim, c.blinkStart + 0.06f) << c.duration;
        // Comparing the first step with the last one below says something only when there are at
        // least two.
        ASSERT_GE(steps.size(), 2u) << c.duration;
        for (float step : steps) {
            // A blink step stays between 0.0625 s and 0.333 s whatever the duration; the 1e-6
            // covers the error of subtracting two floats.
            EXPECT_GE(step, 0.0625f - 1e-6f) << c.duration;
            EXPECT_LE(step, 0.333f + 1e-6f) << c.duration;
        }
        EXPECT_LE(steps.back(), steps.front()) << "the blinking quickens: " << c.duration;
        (void)last;
        // The next row uses the same skill and buff id. Without clearing the list, its new bar
        // would be handed this row's effect as soon as it gets its agent.
        FrameDestroy(bar);
        s_effects.clear();
    }
}

TEST_F(GmEffectTest, AShorterCountdownCannotCutALongerOneAndTheEndedImageStaysDim) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(kSkill, 1, kCasterA, 0, 10));
    const uint32_t icon = FrameGetChild(bar, SkillCode(kSkill));
    Tick(2);
    Extend(1, 0, 5); // 8 s are left: 5 is ignored
    GmEffectSkillState s = State(icon);
    // remaining is the time that was left when the countdown began and does not shrink; elapsed
    // runs beside it. After 2 s they read 10 and 2, so 10 - 2 = 8 s are left, and that is what the
    // new duration is measured against.
    EXPECT_FLOAT_EQ(s.remaining, 10);
    EXPECT_NEAR(s.elapsed, 2, 1e-3);
    Extend(1, 0, 12); // longer: a new countdown
    s = State(icon);
    EXPECT_FLOAT_EQ(s.remaining, 12);
    // A countdown that is accepted starts over: elapsed returns to 0, and both remaining and total
    // take the new 12 s.
    EXPECT_FLOAT_EQ(s.elapsed, 0);
    EXPECT_FLOAT_EQ(s.total, 12);
    // This makes 250 ticks, half a second past the end of the 12 s countdown.
    Tick(12.5f);
    EXPECT_FLOAT_EQ(State(icon).imageOpacity, 0.25f);
    // More time after the end must neither brighten the image nor remove the icon; only the
    // removal message below does that.
    Tick(3);
    EXPECT_FLOAT_EQ(State(icon).imageOpacity, 0.25f) << "dim until the effect goes";
    EXPECT_TRUE(Alive(icon));
    EffectEnds(1);
    EXPECT_FALSE(Alive(icon));
}

TEST_F(GmEffectTest, AnEffectThatStartedEarlierCountsDownWhatIsLeft) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    // The record takes its start, 0xFFFFF000, from this clock. Adding 0x2000 wraps the clock to
    // 0x1000, and the unsigned difference is still 8192 ms, so 10 - 8.192 = 1.808 s are left. A
    // signed or widened subtraction would give a wrong age.
    s_now = 0xFFFFF000; // the clock wraps between the start and now
    // The record must be made before the clock moves, since Record stamps it with the time of the
    // call.
    CharCliBuffTarget record = Record(kSkill, 1, kCasterA, 0, 10);
    s_now += 0x2000; // 8.192 s later, past the wrap
    Effect(kSelf, record);
    EXPECT_NEAR(State(FrameGetChild(bar, SkillCode(kSkill))).remaining, 10 - 8.192f, 1e-3);
    // An effect whose time is over shows no countdown at all.
    s_now += 20000;
    Effect(kSelf, Record(200, 2, kCasterA, 0, 10));
    // Effect has already announced the record with a fresh start, so the start is set back 20 s in
    // the stored list, twice its duration of 10 s. The bar does not notice this by itself.
    s_effects[kSelf].back().start = s_now - 20000;
    // Going to another agent and back makes the bar rebuild its icons from the list, which is how
    // it picks up the changed start.
    SetAgent(bar, kOther);
    SetAgent(bar, kSelf);
    EXPECT_FLOAT_EQ(State(FrameGetChild(bar, SkillCode(200))).remaining, 0);
}

TEST_F(GmEffectTest, ThePercentIconShowsMoraleAwayFromAHundred) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Morale(kSelf, 100);
    EXPECT_FALSE(FrameGetChild(bar, CTL_EFFECT_PERCENT));
    // The text is the signed distance from 100: 90 gives -10% and 125 gives +25%. Image 1 goes
    // with values below 100 and image 0 with those above.
    const struct {
        uint32_t morale;
        const char16_t* text;
        uint32_t image;
    } cases[] = {{90, u"-10%", 1}, {125, u"+25%", 0}, {99, u"-1%", 1}};
    for (const auto& c : cases) {
        Morale(kSelf, c.morale);
        const uint32_t icon = FrameGetChild(bar, CTL_EFFECT_PERCENT);
        ASSERT_TRUE(icon) << c.morale;
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(icon, 2), &text);
        EXPECT_EQ(std::u16string(text.Data()), std::u16string(c.text)) << c.morale;
        // No row expects 7, so a call that leaves the index unwritten fails the check instead of
        // passing by chance on image 0.
        uint32_t index = 7;
        CtlImageListGetImage(FrameGetChild(icon, 1), nullptr, &index);
        EXPECT_EQ(index, c.image) << c.morale;
    }
    // Returning to 100 has to remove an icon that exists, which is a different path from never
    // making one at the start of the test.
    Morale(kSelf, 100);
    EXPECT_FALSE(Alive(FrameGetChild(bar, CTL_EFFECT_PERCENT)));
}

TEST_F(GmEffectTest, TheCountIconShowsTheValueAndGoesAtZero) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Count(kSelf, 0);
    EXPECT_FALSE(FrameGetChild(bar, CTL_EFFECT_COUNT));
    Count(kSelf, 3);
    const uint32_t icon = FrameGetChild(bar, CTL_EFFECT_COUNT);
    ASSERT_TRUE(icon);
    EXPECT_EQ(TextOf(FrameGetChild(icon, 2)), CodedOutline(TextMakeCodedParams(4, {TextParamNumber(1, 3)})));
    // The icon found at 3 is used again here, so the new value must change its text in place and
    // not replace the icon.
    Count(kSelf, 5);
    EXPECT_EQ(TextOf(FrameGetChild(icon, 2)), CodedOutline(TextMakeCodedParams(4, {TextParamNumber(1, 5)})));
    Count(kSelf, 0);
    EXPECT_FALSE(Alive(icon));
}

TEST_F(GmEffectTest, TheMissionMeterFollowsTheCounts) {
    s_rows[kMission].mapType = 5;
    // The meter shows once the two counts add up to more than 0, the text only in the row whose
    // first count is not 0. Image 1 needs the completed state as well: the last two rows have the
    // same counts and differ in that alone.
    const struct {
        uint32_t first, second;
        bool completed;
        bool meterShown, textShown;
        uint32_t color, image;
    } cases[] = {
        {0, 0, false, false, false, 0, 0},
        {2, 3, false, true, true, 0xFFCC0000, 0},
        {0, 4, false, true, false, 0xFFCC0000, 0},
        {0, 4, true, true, false, 0xFFCCAA00, 1},
    };
    for (const auto& c : cases) {
        // Counts and completion have to stand before the effect arrives, because no message
        // follows that would tell the icon of a change.
        s_missionCounts[0] = c.first;
        s_missionCounts[1] = c.second;
        s_completedTwice = c.completed;
        const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
        Effect(kSelf, Record(GM_EFFECT_MISSION_SKILL, 1));
        const uint32_t icon = FrameGetChild(bar, CTL_EFFECT_MISSION);
        ASSERT_TRUE(icon);
        const uint32_t meter = FrameGetChild(icon, 2);
        EXPECT_EQ(FrameIsShown(meter), c.meterShown) << c.first << "/" << c.second;
        EXPECT_EQ(FrameIsShown(FrameGetChild(icon, 3)), c.textShown) << c.first << "/" << c.second;
        uint32_t textColour = 0;
        // Message 71 asks this text child for its colour, while the same number sent to the meter
        // below asks for its maximum; the meaning depends on the kind of frame. The colour is
        // white even while the text is hidden.
        FrameSendMessage(FrameGetChild(icon, 3), 71, nullptr, &textColour); // the count's colour
        EXPECT_EQ(textColour, 0xFFFFFFFFu) << std::hex << textColour;
        if (c.meterShown) {
            uint32_t current = 0, maximum = 0;
            FrameSendMessage(meter, 70, nullptr, &current);
            FrameSendMessage(meter, 71, nullptr, &maximum);
            // The meter fills with the second count out of the sum: counts 2 and 3 give 3 of 5,
            // and counts 0 and 4 give a full 4 of 4.
            EXPECT_EQ(current, c.second);
            EXPECT_EQ(maximum, c.first + c.second);
        }
        uint32_t index = 7;
        CtlImageListGetImage(FrameGetChild(icon, 1), nullptr, &index);
        EXPECT_EQ(index, c.image) << c.first << "/" << c.second;
        FrameDestroy(bar);
        s_effects.clear();
    }
}

TEST(GmEffectMission, TheQueryReadsTheMapKindTheTypeAndTheCompletion) {
    // The sources below are lambdas without captures, which can reach these variables only because
    // they are static; the loop changes them between queries.
    static ConstMissionClientData row;
    static bool twice;
    static uint32_t medal;
    // The sources are shared by the whole process and this test has no fixture to restore them,
    // hence the reset at its end.
    GmEffectSources* src = GmEffectGetSources();
    src->missionId = []() -> uint32_t { return 5; };
    src->missionRow = [](uint32_t) -> const ConstMissionClientData* { return &row; };
    src->missionCompletedTwice = [](uint32_t) { return twice; };
    src->medalState = [](uint32_t) { return medal; };
    // Kinds 5 and 6 can be completed, kind 1 cannot, whatever the other values say. Type 0 takes
    // completion from the second completion flag. Types 2, 4 and 6 take it from the medal, where 3
    // is complete and 2 is not, even with the flag set. Type 9 gives neither medals nor
    // completion, although both flag and medal are there.
    const struct {
        uint32_t kind, type;
        bool twice;
        uint32_t medal;
        bool can, medals, complete;
    } cases[] = {
        {1, 0, true, 3, false, false, false}, {5, 0, false, 0, true, false, false},
        {6, 0, true, 0, true, false, true},   {5, 2, true, 2, true, true, false},
        {5, 4, false, 3, true, true, true},   {6, 6, false, 3, true, true, true},
        {5, 9, true, 3, true, false, false},
    };
    // The capture has to be in place before the queries run, as the check after the loop searches
    // what they logged.
    LogCapture log;
    for (const auto& c : cases) {
        row.mapType = c.kind;
        row.type = c.type;
        twice = c.twice;
        medal = c.medal;
        bool can, medals, complete;
        GmEffectMissionQuery(&can, &medals, &complete);
        EXPECT_EQ(can, c.can) << c.kind << "/" << c.type;
        EXPECT_EQ(medals, c.medals) << c.kind << "/" << c.type;
        EXPECT_EQ(complete, c.complete) << c.kind << "/" << c.type;
    }
    bool logged = false;
    for (const std::string& line : g_logged)
        logged = logged || line.find("impossible case") != std::string::npos;
    EXPECT_TRUE(logged);
    GmEffectSourcesReset();
}

// ---- tooltips ------------------------------------------------------------------------------------
TEST_F(GmEffectTest, ThePreferenceTakesEveryTooltipAwayAndBringsThemBackAtOnce) {
    s_missionCounts[1] = 2;
    s_rows[kMission].mapType = 5;
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    // Upkeeps appear only on a bar with the upkeep style, so a second bar is needed to cover every
    // kind of icon.
    const uint32_t upkeeps = Bar(kSelf, 100, 300, 400, 52, GM_EFFECT_STYLE_UPKEEP);
    Effect(kSelf, Record(kSkill, 1));
    Effect(kSelf, Record(GM_EFFECT_MISSION_SKILL, 2));
    Count(kSelf, 3);
    Morale(kSelf, 90);
    Upkeep(kSelf, CharCliBuffSource{200, 0, 5, kOther});
    std::vector<uint32_t> icons;
    for (uint32_t b : {bar, upkeeps})
        for (int32_t code : Codes(b))
            icons.push_back(FrameGetChild(b, code));
    // Four icons come from the first bar (skill, mission, count, percent) and one from the upkeep
    // bar. The number guards the loops below, which would pass on an empty list.
    ASSERT_EQ(icons.size(), 5u);
    for (uint32_t icon : icons)
        EXPECT_TRUE(FrameHasTooltip(icon)) << FrameGetCode(icon);
    // The same frames are checked before and after, so the preference has to reach existing icons
    // through its broadcast without a rebuild.
    Pref(1);
    for (uint32_t icon : icons)
        EXPECT_FALSE(FrameHasTooltip(icon)) << FrameGetCode(icon);
    // Icons that come while tooltips are off have none either.
    Effect(kSelf, Record(300, 3));
    EXPECT_FALSE(FrameHasTooltip(FrameGetChild(bar, SkillCode(300))));
    Pref(0);
    for (uint32_t icon : icons)
        EXPECT_TRUE(FrameHasTooltip(icon)) << FrameGetCode(icon);
}

class GmEffectTipTest : public GmEffectTest {
protected:
    // The pointer over the frame's centre; the tooltip shown then.
    uint32_t Hover(uint32_t frame) {
        const FrameRect r = Rect(frame);
        // Mouse events carry positions as fractions of the screen, so the centre is divided by its
        // size: an icon from 200 to 252 on a screen 1000 wide gives 226 / 1000 = 0.226.
        const EventMouse event = {5, 0, (r.left + r.right) / 2 / m_dims.x, (r.bottom + r.top) / 2 / m_dims.y, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &event, sizeof(event));
        // The tooltip gets its final place only in a layout pass; its rectangle must not be read
        // before this.
        FrameLayoutPass();
        return FrameGetChild(0, -1);
    }
    // The coded text of a shown text tooltip.
    static std::string TipText(uint32_t tip) {
        // The text may sit in any direct child of the tooltip, so the first child with a text that
        // is not empty gives the answer.
        for (uint32_t c = FrameGetRelative(tip, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(tip, FRAME_REL_NEXT, c)) {
            const std::string text = MlTextOf(c);
            if (!text.empty())
                return text;
        }
        return "";
    }
};

// A horizontal bar's tooltips open above a lower bar and below an upper one, lined up with
// the icon's edge on the bar's side of the screen; a tall bar's open beside it, toward the
// middle.
TEST_F(GmEffectTipTest, TooltipsOpenBesideTheIconByTheBarsPlace) {
    enum Edge { LEFT, BOTTOM, RIGHT, TOP };
    // Heights count upward from the bottom of the screen, so y = 800 is an upper bar. In its row
    // the tooltip's top lies on the icon's bottom, which hangs it below; in the third row its
    // right edge lies on the icon's left, which puts it beside the icon with their bottoms level.
    const struct {
        const char* where;
        float x, y, w, h;
        Edge tipH, iconH; // the tooltip's side edge lies on this edge of the icon
        Edge tipV, iconV;
    } cases[] = {
        {"upper left, wide", 200, 800, 260, 52, RIGHT, RIGHT, TOP, BOTTOM},
        {"lower right, wide", 550, 150, 260, 52, LEFT, LEFT, BOTTOM, TOP},
        {"upper right, tall", 700, 600, 52, 260, RIGHT, LEFT, BOTTOM, BOTTOM},
        {"lower left, tall", 200, 100, 52, 260, LEFT, RIGHT, TOP, TOP},
    };
    const auto edge = [](const FrameRect& r, Edge e) {
        return e == LEFT ? r.left : e == RIGHT ? r.right : e == TOP ? r.top : r.bottom;
    };
    for (const auto& c : cases) {
        const uint32_t bar = Bar(kSelf, c.x, c.y, c.w, c.h, GM_EFFECT_STYLE_FIXED);
        Count(kSelf, 2);
        const uint32_t icon = FrameGetChild(bar, CTL_EFFECT_COUNT);
        const uint32_t tip = Hover(icon);
        ASSERT_TRUE(tip) << c.where;
        const FrameRect i = Rect(icon), t = Rect(tip);
        EXPECT_NEAR(edge(t, c.tipH), edge(i, c.iconH), 0.01f) << c.where;
        EXPECT_NEAR(edge(t, c.tipV), edge(i, c.iconV), 0.01f) << c.where;
        FrameDestroy(bar);
        // The value is put back without a broadcast, as this row's bar is gone; the next bar then
        // starts without a count icon and gets it from Count.
        s_count = 0;
        FrameLayoutPass();
    }
}

TEST_F(GmEffectTipTest, TheMissionTooltipSaysWhatIsLeft) {
    // In the rows with flags set the counts choose the text: 64880 while the first count is 2,
    // 64879 once it is 0. In the others it follows from the query: done (64875), a medal short of
    // the best (64876), not done (64877), or a kind that cannot be completed (64878).
    const struct {
        uint32_t kind, type, flags, first, second;
        bool twice;
        uint32_t medal;
        uint32_t text;
    } cases[] = {
        {5, 0, 0x10000000, 2, 3, false, 0, 64880}, {5, 0, 0x10000000, 0, 3, false, 0, 64879},
        {5, 0, 0, 0, 0, true, 0, 64875},           {5, 2, 0, 0, 0, false, 1, 64876},
        {6, 0, 0, 0, 0, false, 0, 64877},          {1, 0, 0, 0, 0, false, 0, 64878},
    };
    for (const auto& c : cases) {
        s_rows[kMission].mapType = c.kind;
        s_rows[kMission].type = c.type;
        s_rows[kMission].flags = c.flags;
        s_missionCounts[0] = c.first;
        s_missionCounts[1] = c.second;
        s_completedTwice = c.twice;
        s_medal = c.medal;
        const uint32_t bar = Bar(kSelf, 300, 300, 200, 52, GM_EFFECT_STYLE_FIXED);
        Effect(kSelf, Record(GM_EFFECT_MISSION_SKILL, 1));
        const uint32_t tip = Hover(FrameGetChild(bar, CTL_EFFECT_MISSION));
        ASSERT_TRUE(tip) << c.text;
        // Only the second count goes into the text, as number 1, so both flagged rows show 3; the
        // first count merely picks the sentence.
        const std::string want = c.flags ? CodedOutline(TextMakeCodedParams(c.text, {TextParamNumber(1, c.second)}))
                                         : CodedOutline(TextMakeCoded(c.text));
        EXPECT_EQ(TipText(tip), want);
        FrameDestroy(bar);
        s_effects.clear();
        FrameLayoutPass();
    }
}

// ---- presses -------------------------------------------------------------------------------------
TEST_F(GmEffectTest, ASkillEffectSelectsItsNewestValidCasterAndCallsWithTheKey) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(kSkill, 1, kCasterA, 1));
    // This instance is the newest and has the highest level, but agent 99 is not in s_agents, so a
    // press must pass over it and select caster 31.
    Effect(kSelf, Record(kSkill, 2, 99, 2)); // a caster that left the map
    Effect(kSelf, Record(2854, 3, kCasterB));
    const uint32_t icon = FrameGetChild(bar, SkillCode(kSkill));
    Press(icon);
    Press(icon, true);
    // The key stays down for both remaining presses. It adds a call after the selection and does
    // not replace it.
    s_callKey = true;
    Press(icon);
    Press(FrameGetChild(bar, SkillCode(2854)));
    // A double press turns the select flags from 6 into 7. Skill 100 is called out by its id,
    // while skill 2854 goes out as the agent call of kind 8.
    EXPECT_EQ(s_lines, (std::vector<std::string>{
                           "select 6 31", "select 7 31", "select 6 31", "callSkill 10 100", "select 6 32", "call 8 10"}));
}

TEST_F(GmEffectTest, AnUpkeepDropsOnADoubleClickAndTargetsOnAPress) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52, GM_EFFECT_STYLE_UPKEEP);
    Upkeep(kSelf, CharCliBuffSource{200, 0, 5, kOther});
    // The target 99 does not exist, so pressing this upkeep sends no target request, yet the call
    // for buff 6 still goes out.
    Upkeep(kSelf, CharCliBuffSource{300, 0, 6, 99});
    const uint32_t icon = FrameGetChild(bar, CTL_EFFECT_UPKEEP_FIRST + 5);
    Press(icon);
    // The double press drops buff 5 and does not target again: the list below has one line for it.
    Press(icon, true);
    s_callKey = true;
    Press(icon);
    Press(FrameGetChild(bar, CTL_EFFECT_UPKEEP_FIRST + 6));
    EXPECT_EQ(s_lines, (std::vector<std::string>{"manualTarget 20 0", "dropUpkeep 5 0", "manualTarget 20 0",
                                                 "callUpkeep 10 5", "callUpkeep 10 6"}));
}

TEST_F(GmEffectTest, StatusIconsCallOutOnlyWithTheKey) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(GM_EFFECT_MISSION_SKILL, 1));
    Count(kSelf, 3);
    Morale(kSelf, 90);
    for (int32_t code : {CTL_EFFECT_MISSION, CTL_EFFECT_COUNT, CTL_EFFECT_PERCENT})
        Press(FrameGetChild(bar, code));
    // The list also holds selections, so this shows that a status icon without the key neither
    // calls nor selects.
    EXPECT_TRUE(s_lines.empty());
    s_callKey = true;
    for (int32_t code : {CTL_EFFECT_MISSION, CTL_EFFECT_COUNT, CTL_EFFECT_PERCENT})
        Press(FrameGetChild(bar, code));
    EXPECT_EQ(s_lines, (std::vector<std::string>{"call 4 10", "call 6 10", "call 7 10"}));
}

TEST_F(GmEffectTest, AnInstanceOfAnotherSkillIsOurOwnBug) {
    const uint32_t bar = Bar(kSelf, 100, 100, 400, 52);
    Effect(kSelf, Record(kSkill, 1));
    // The record is sent straight to the icon of skill 100, past the bar that picks icons by
    // skill. EXPECT_DEATH runs the statement in a child process, so the frames of this test
    // survive the failed assertion.
    const CharCliBuffTarget other = Record(200, 2);
    EXPECT_DEATH(FrameSendMessage(FrameGetChild(bar, SkillCode(kSkill)), GM_EFFECT_ICON_MSG_ADD, (void*)&other, nullptr),
                 "targetBuff.skill == m_skillId");
}

} // namespace GmEffectIconTestLocal
