// The labels: a label's text fades in, its sub text a second later, both hold and the
// label fades out; a new label fades the old ones out over a second; the map name comes
// three seconds after the view's setup, with the sub text its map state names (the
// guild's places naming their guild) and never for mission 646 or a mission the table
// does not hold; the sub text sits under the text, 12 apart. The game's notices reach
// the labels through the view.
#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

namespace GmLabelTestLocal {

// Strings of the test language set that decode: "Shield", "Lantern" and "Hello world!".
constexpr uint32_t kMission = 120, kNameText = STR_SHIELD, kOtherText = STR_BAD_FIRST, kSubText = STR_PACKED;

// Labels are read back as frames, child 0 being the text and child 1 the sub text. A test makes a
// label either directly with Show or through GmLabelShowMapName, which depends on the mission row
// written by MapRow and on the mission and map kind given to Enter; Advance then moves time and
// the opacities tell the phase.
class GmLabelTest : public GmHudTest {
protected:
    void TearDown() override {
        // A label fading out on request takes a second, so 1.1 s lets whatever a test left behind
        // finish and be destroyed before the base fixture is torn down.
        GmLabelFadeAll();
        Advance(1.1f);
        GmHudTest::TearDown();
    }
    static uint32_t Text(uint32_t label) { return FrameGetChild(label, 0); }
    static uint32_t Sub(uint32_t label) { return FrameGetChild(label, 1); }
    // Makes a label without going through the map name. The coded strings live in local arrays, so
    // they last just until GmLabelShow has returned. A subText of 0 hands over a null sub text,
    // and the colour is white.
    static uint32_t Show(uint32_t text, float hold, uint32_t subText = kSubText) {
        TArray<char16_t> coded, sub;
        const GmLabelRequest request = {TextMakeCodedInto(&coded, text), subText ? TextMakeCodedInto(&sub, subText) : nullptr,
                                        0, hold, 0xFFFFFFFF};
        return GmLabelShow(0, 3, &request);
    }
    // Text 510 naming a guild, as the test reads it.
    static std::string Literal510(const char16_t* name, const char16_t* tag) {
        return CodedOutline(TextMakeCodedParams(510, {TextParamText(7, name), TextParamText(8, tag)}));
    }
    // The map's row: its name and state, in an outpost.
    static void MapRow(uint32_t mission, uint32_t state, uint32_t flags = 0) {
        // The mission indexes the shared rows directly, so it must be below MISSIONS. The map's
        // state goes into the row's type field.
        s_rows[mission].name = kNameText;
        s_rows[mission].type = state;
        s_rows[mission].flags = flags;
    }
};

TEST_F(GmLabelTest, TheMapNameFadesInAfterThreeSecondsAndOutSixSecondsAfterItsTextBegan) {
    MapRow(kMission, 0);
    Enter(kMission, MISSION_MAP_OUTPOST);
    const uint32_t label = GmLabelShowMapName(0);
    ASSERT_TRUE(label);
    // TextOf gives an outline of the coded text, in which a plain string is its number, so the
    // test needs no decoded words.
    EXPECT_EQ(TextOf(Text(label)), std::to_string(kNameText));
    const struct {
        float at;         // seconds after setup
        float text, sub;  // opacities of the text and the sub text (-1: between 0 and 1)
        float label;      // the label's own opacity (-1: between), -2: gone
    } steps[] = {
        {2.9f, 0, 0, 1},  {4.0f, -1, 0, 1}, {5.1f, 1, -1, 1}, {6.1f, 1, 1, 1},
        {8.9f, 1, 1, 1},  {10.0f, 1, 1, -1}, {11.2f, 0, 0, -2},
    };
    float now = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        // The table holds absolute times, so each step advances by the difference to the one
        // before; the rows must stay in ascending order.
        Advance(s.at - now);
        now = s.at;
        // The gone case has to come before the opacity checks, since the frame can no longer be
        // asked. The text and sub columns of that row are not compared.
        if (s.label == -2) {
            EXPECT_FALSE(Alive(label)) << "the fade's end destroys the label";
            continue;
        }
        ASSERT_TRUE(Alive(label));
        // A negative value asks for an opacity strictly between 0 and 1, which proves that a fade
        // is running without tying the test to its curve or to the exact frame.
        const auto check = [](float expected, float actual) {
            if (expected < 0) {
                EXPECT_GT(actual, 0.0f);
                EXPECT_LT(actual, 1.0f);
            } else {
                EXPECT_FLOAT_EQ(actual, expected);
            }
        };
        check(s.text, FrameGetOpacity(Text(label)));
        check(s.sub, FrameGetOpacity(Sub(label)));
        // Fading in works on the two children and fading out on the label itself: at 10.0 s both
        // children still stand at 1 while the label's own opacity is falling.
        check(s.label, FrameGetOpacity(label));
    }
}

TEST_F(GmLabelTest, AHoldOfZeroStaysFourSecondsAfterTheTextBeganAndANewLabelFadesTheOldOneOut) {
    // No delay applies here, so the text begins at once. The checks fall at 3.9 s (full), 4.9 s
    // (fading) and 6.4 s (destroyed).
    const uint32_t first = Show(kNameText, 0);
    Advance(3.9f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1.0f) << "held";
    Advance(1.0f);
    EXPECT_GT(FrameGetOpacity(first), 0.0f);
    EXPECT_LT(FrameGetOpacity(first), 1.0f) << "fading out after four seconds";
    Advance(1.5f);
    EXPECT_FALSE(Alive(first));

    const uint32_t older = Show(kNameText, 10);
    // The older text must be fully in before the next label comes, so that the fall measured below
    // can be caused by the new label alone; its own hold of 10 is far from over.
    Advance(2.5f);
    ASSERT_FLOAT_EQ(FrameGetOpacity(Text(older)), 1.0f);
    const uint32_t newer = Show(kOtherText, 10);
    Advance(0.5f);
    // Half a second into a fade of one second leaves 1 - 0.5 = 0.5; the tolerance leaves room for
    // where the last frame falls.
    EXPECT_NEAR(FrameGetOpacity(older), 0.5f, 0.06f) << "half of its one-second fade";
    EXPECT_GT(FrameGetOpacity(Text(newer)), 0.0f) << "the new text comes in meanwhile";
    // Now 1.2 s have passed since the newer label came, which is beyond the one-second fade of the
    // older one.
    Advance(0.7f);
    EXPECT_FALSE(Alive(older));
    EXPECT_TRUE(Alive(newer));
}

TEST_F(GmLabelTest, TheTextAndTheSubTextTakeTheRequestedColour) {
    // White looks the same with its channels swapped, so the second colour has different red,
    // green and blue values.
    for (uint32_t colour : {0xFFFFFFFFu, 0xFF80C020u}) {
        TArray<char16_t> coded, sub;
        const GmLabelRequest request = {TextMakeCodedInto(&coded, kNameText), TextMakeCodedInto(&sub, kSubText), 0, 5,
                                        colour};
        const uint32_t label = GmLabelShow(0, 3, &request);
        for (uint32_t text : {Text(label), Sub(label)}) {
            // Starting from 0 makes a query that nobody answers fail, as neither colour is 0.
            uint32_t shown = 0;
            FrameSendMessage(text, 71, nullptr, &shown); // the text control's colour
            EXPECT_EQ(shown, colour) << std::hex << colour;
        }
    }
}

TEST_F(GmLabelTest, TheMapNameShowsOnlyWhereTheMapStateAndPlaceAllowIt) {
    // Each row gives the mission, its map state and the kind of map entered. State 0 shows the
    // name in an outpost but not in an explorable map, and mission 646 stays without a label even
    // in state 2, which shows one elsewhere.
    const struct {
        const char* what;
        uint32_t mission, state, map;
        bool shown;
    } cases[] = {
        {"an outpost", kMission, 0, MISSION_MAP_OUTPOST, true},
        {"an explorable map of state 0", kMission, 0, MISSION_MAP_GAME, false},
        {"an explorable map of state 2", kMission, 2, MISSION_MAP_GAME, true},
        {"an explorable map of state 14", kMission, 14, MISSION_MAP_GAME, true},
        {"an explorable map of state 18", kMission, 18, MISSION_MAP_GAME, true},
        {"mission 646 in its outpost", 646, 0, MISSION_MAP_OUTPOST, false},
        {"mission 646 of state 2", 646, 2, MISSION_MAP_GAME, false},
        {"a mission beyond the table", MISSIONS, 0, MISSION_MAP_OUTPOST, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case uses MISSIONS itself, one past the end of the rows, so its row must not be
        // written; the mission is still entered.
        if (c.mission < MISSIONS)
            MapRow(c.mission, c.state);
        Enter(c.mission, c.map);
        const uint32_t label = GmLabelShowMapName(0);
        EXPECT_EQ(label != 0, c.shown);
        // Destroyed at once, so that no label of an earlier case is left to fade when the next one
        // is made.
        if (label)
            FrameDestroy(label);
    }
}

TEST_F(GmLabelTest, TheSubTextFollowsTheMapStateAndNamesTheGuildOfAGuildsPlace) {
    unsigned count = 0;
    // The expected sub texts come from the table the labels use, so a state added there is covered
    // here without a change.
    const GmLabelMapStateText* table = GmLabelGetMapStateTexts(&count);
    struct Case {
        std::string what;
        uint32_t state, flags, guild;
        bool holder;
        std::string sub;
        int32_t style;
    };
    std::vector<Case> cases;
    // State 4 is left out because its sub text names a guild and is not the plain number; it has
    // its own cases below.
    for (unsigned i = 0; i < count; ++i)
        if (table[i].state != 4)
            cases.push_back({"state " + std::to_string(table[i].state), table[i].state, 0, 0, false,
                             std::to_string(table[i].subText), 9});
    cases.push_back({"a state without a text", 3, 0, 0, false, "", 9});
    const std::string lanterns = Literal510(u"Lanterns", u"LNT"), keepers = Literal510(u"Keepers", u"KPR");
    cases.push_back({"a guild's place", 4, 0, kGuild, false, lanterns, 8});
    cases.push_back({"a guild's place of a guild the client holds not", 4, 0, 0, false, "", 9});
    // A held guild map wraps two texts in 33061: parameter 10 is the state's own sub text, 819 for
    // state 0, and parameter 11 the holding guild. For a state without a text, parameter 10 is
    // missing, as in the last case.
    cases.push_back({"a guild map held by a guild", 0, GM_MISSION_FLAG_GUILD_MAP, 0, true,
                     "33061(10=[819] 11=[" + keepers + "])", 8});
    cases.push_back({"a guild map nobody holds", 0, GM_MISSION_FLAG_GUILD_MAP, 0, false, "819", 9});
    cases.push_back({"a held map of a state without a text", 3, GM_MISSION_FLAG_GUILD_MAP, 0, true,
                     "33061(11=[" + keepers + "])", 8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRow(kMission, c.state, c.flags);
        Enter(kMission, MISSION_MAP_OUTPOST);
        s_guild = c.guild;
        s_holder = c.holder;
        // Made anew for each case, so a guildId line from one case cannot satisfy the check of
        // another.
        LogCapture log;
        const uint32_t label = GmLabelShowMapName(0);
        ASSERT_TRUE(label);
        EXPECT_EQ(TextOf(Sub(label)), c.sub);
        EXPECT_EQ(FrameGetTextStyle(Sub(label)), c.style);
        EXPECT_EQ(Logged("guildId"), c.state == 4 && !c.guild) << "a guild's place the server never named is a log line";
        FrameDestroy(label);
    }
}

TEST_F(GmLabelTest, TheSubTextSitsCentredUnderTheTextTwelveApart) {
    const uint32_t label = Show(kNameText, 10, kSubText);
    // The rectangles depend on the decoded text, so pending work has to finish first. The height
    // checks below stop the test if a text is still empty, where a distance would mean nothing.
    ASSERT_TRUE(PumpIdle());
    Advance(3.0f);
    const FrameRect text = FrameGetFrameRect(Text(label)), sub = FrameGetFrameRect(Sub(label));
    ASSERT_GT(text.top - text.bottom, 0.0f) << "decoded and laid out";
    ASSERT_GT(sub.top - sub.bottom, 0.0f);
    // Heights grow upwards, so the gap runs from the text's bottom down to the sub text's top.
    EXPECT_FLOAT_EQ(text.bottom - sub.top, 12.0f);
    const FrameVec2 screen = FrameGetScreenDims();
    // A frame is centred when its left and right edges add up to the screen's width: on a width of
    // 800, edges at 300 and 500 do. The vertical check below does the same with the outer edges of
    // the pair.
    EXPECT_FLOAT_EQ(text.left + text.right, screen.x) << "centred";
    EXPECT_FLOAT_EQ(sub.left + sub.right, screen.x);
    EXPECT_FLOAT_EQ(sub.bottom + text.top, screen.y) << "the pair centred vertically";
    for (uint32_t frame : {label, Text(label), Sub(label)})
        EXPECT_EQ(Frame::FromId(frame)->mouse.m_flags, 0u) << "clicks go through to the world";
}

} // namespace GmLabelTestLocal
