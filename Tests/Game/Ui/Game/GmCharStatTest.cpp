// The attribute tooltip and the character stat text: which sections the tooltip's
// styles select and what each says (rank against value, refund and the field rule, cost
// and the shortfall, name and description), rebuilding for its own agent and attribute
// only; the stat text's name, value and live updates, its tooltip's text and refresh
// test; and the guards on attribute and statistic numbers, which only our windows pass.
#include "Game/Ui/Game/GmCharStat.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Ui/Controls/UiCtlStat.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GmCharStatTestLocal {

// Two agents with the same profession and the same points, so a message about the second differs
// from one about the first in its agent number alone.
constexpr uint32_t kAgent = 9, kOtherAgent = 10;

// Each test starts from a new mission context, two agents with attribute state and two attributes
// that are not primary-only. The helpers read texts back out of the real frames as outlines such
// as "707(1=3 2=3 10=[id])", so an expectation names the string and its parameters and not the
// words of a language.
class GmCharStatTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        // The old context is destroyed while the slot still holds it; once the slot is overwritten
        // its pointer would be lost. The new one keeps a test's map and status from reaching the
        // next.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        SetMap(1, 0);
        for (uint32_t agent : {kAgent, kOtherAgent}) {
            CharCliProfessionSet(agent, 1, 2, 0);
            AttribStateCreate(agent, 0, 100);
        }
        GmCharStatTwoAttribs(&m_attr, &m_otherAttr);
        // The helper fills the first attribute before the second and leaves CHAR_ATTRIBS for one
        // it did not find, so this check on the second covers both.
        ASSERT_LT(m_otherAttr, CHAR_ATTRIBS);
    }
    // Writes the fields straight into the context and sends no message, so a test has to call it
    // before it builds the tooltip that reads them.
    static void SetMap(uint32_t map, uint32_t status) {
        MissionCliContext* c = MissionCliGetContext();
        c->map = map;
        c->status = status;
    }
    // The attribute's name as the texts carry it.
    std::string Name() const { return "[" + std::to_string(ConstAttribGet(m_attr)) + "]"; }
    // The text sits in the tooltip's child 0. An empty array is answered with "" and its data is
    // not touched.
    static std::string TextOf(uint32_t tip) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        return coded.Count() ? CodedOutline(coded.Data()) : "";
    }
    // Goes down two levels: child 0 of the stat frame is the stat control, and code picks the
    // label or the value among that control's own children.
    static std::string StatChildText(uint32_t stat, int32_t code) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(FrameGetChild(stat, 0), code), &coded);
        return coded.Count() ? CodedOutline(coded.Data()) : "";
    }
    // The create record lives on this function's stack, so the tooltip has to take the agent and
    // attribute out of it before FrameCreate returns.
    uint32_t MakeTip(uint32_t styles, uint32_t agent = kAgent) {
        GmTipCharAttribCreate create = {agent, m_attr};
        return FrameCreate(0, styles | FRAME_STYLE_POPUP, -1, GmTipCharAttribProc, &create, nullptr);
    }

    uint32_t m_attr = CHAR_ATTRIBS, m_otherAttr = CHAR_ATTRIBS;
};

// Each case sets the state, then compares the text function and a real frame with one expectation.
// Costs come from the attribute's record, so the table states only which string carries which
// cost.
TEST_F(GmCharStatTest, TheTooltipsSectionsFollowItsStylesAndTheAttributesState) {
    struct Case {
        const char* what;
        // The value is unsigned here, so the negative case writes -2 as 0xFFFFFFFE; its rank of 2
        // is still shown while the value becomes 0. pointsShort counts how many points are missing
        // for the next rank.
        uint32_t styles, rank, value, pointsShort, map, status;
        const char* expected; // %N the name, %C the cost down, %R the cost up
    } cases[] = {
        {"rank equal to value", GM_TIP_ATTRIB_RANK, 3, 3, 0, 1, 0, "707(1=3 2=3 10=%N)"},
        {"a bonus", GM_TIP_ATTRIB_RANK, 3, 5, 0, 1, 0, "708(1=3 2=5 10=%N)"},
        {"a negative value shows 0", GM_TIP_ATTRIB_RANK, 2, 0xFFFFFFFE, 0, 1, 0, "708(1=2 2=0 10=%N)"},
        {"lowering in an explorable map", GM_TIP_ATTRIB_DECREASE, 4, 4, 0, 1, 0, "709(1=%C 2=4 3=3 10=%N) + 710"},
        {"lowering in an outpost", GM_TIP_ATTRIB_DECREASE, 4, 4, 0, 0, 0, "709(1=%C 2=4 3=3 10=%N)"},
        {"lowering with status flag 0", GM_TIP_ATTRIB_DECREASE, 4, 4, 0, 1, MISSION_STATUS_SERVER0,
         "709(1=%C 2=4 3=3 10=%N)"},
        {"raising with points enough", GM_TIP_ATTRIB_INCREASE, 4, 4, 0, 1, 0, "711(1=%R 2=4 3=5 10=%N)"},
        {"raising three points short", GM_TIP_ATTRIB_INCREASE, 4, 4, 3, 1, 0,
         "711(1=%R 2=4 3=5 10=%N) + 712(10=%N 1=3)"},
        {"rank and raising together", GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_INCREASE, 4, 6, 0, 1, 0,
         "708(1=4 2=6 10=%N) + 2 + 2 + 711(1=%R 2=4 3=5 10=%N)"},
        {"every section", GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_DECREASE | GM_TIP_ATTRIB_INCREASE, 4, 4, 0, 0, 0,
         "707(1=4 2=4 10=%N) + 2 + 2 + 709(1=%C 2=4 3=3 10=%N) + 2 + 2 + 711(1=%R 2=4 3=5 10=%N)"},
        {"a list entry", 0, 4, 4, 0, 1, 0, "%n + 2 + %D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(c.map, c.status);
        AttribSet(kAgent, m_attr, c.rank, c.value);
        const CharCliAttrib* record = CharCliAttribGet(kAgent, m_attr);
        ASSERT_TRUE(record);
        ASSERT_EQ(c.rank, record->baseValue);
        // Keeps the unsigned subtraction below from wrapping. It also demands a next cost above 0
        // when nothing is short.
        ASSERT_LT(c.pointsShort, record->nextCost);
        // With pointsShort 3 the agent holds three points less than the next rank costs, which
        // must add "712(... 1=3)". With 0 it holds exactly the cost, and no shortfall may appear.
        AttribSetPointsAvail(kAgent, record->nextCost - c.pointsShort);
        std::string expected = c.expected;
        // Fills the placeholders in. "%N" becomes the name in brackets, as a nested parameter;
        // "%n" is the bare number, because in a list entry the name is a segment of its own. The
        // replacements hold no percent sign, so the search for each key comes to an end.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"%N", Name()}, {"%n", std::to_string(ConstAttribGet(m_attr))},
              {"%D", std::to_string(ConstAttribGetDescription(m_attr))}, {"%C", std::to_string(record->cost)},
              {"%R", std::to_string(record->nextCost)}})
            for (size_t at; (at = expected.find(key)) != std::string::npos;)
                expected.replace(at, key.size(), value);
        EXPECT_EQ(expected, CodedOutline(GmTipCharAttribText(kAgent, m_attr, c.styles)));
        const uint32_t tip = MakeTip(c.styles);
        EXPECT_EQ(expected, TextOf(tip)) << "the frame shows the same text";
        FrameDestroy(tip);
    }
}

// Changes the attribute behind the tooltip's back, then sends messages by hand. A rebuild would
// show 708 in place of 707, so an unchanged text proves that the message was ignored.
TEST_F(GmCharStatTest, TheTooltipIsBuiltAgainForItsOwnAgentAndAttributeOnly) {
    AttribSet(kAgent, m_attr, 3, 3);
    const uint32_t tip = MakeTip(GM_TIP_ATTRIB_RANK);
    const std::string before = TextOf(tip);
    EXPECT_EQ("707(1=3 2=3 10=" + Name() + ")", before);
    // The state changes while the tooltip does not listen; the messages that follow say
    // whom the change concerns.
    FrameUnsubscribe(tip, UI_MSG_ATTRIB_POINTS);
    // Both subscriptions have to be off before AttribSet, or its own messages could rebuild the
    // tooltip and leave nothing for the later steps to tell apart.
    FrameUnsubscribe(tip, UI_MSG_ATTRIB_CHANGED);
    AttribSet(kAgent, m_attr, 3, 7);
    FrameSubscribe(tip, UI_MSG_ATTRIB_POINTS);
    FrameSubscribe(tip, UI_MSG_ATTRIB_CHANGED);
    const std::string after = "708(1=3 2=7 10=" + Name() + ")";

    // The payload starts with the agent the points belong to.
    const uint32_t points[2] = {kOtherAgent, 5};
    FrameBroadcastMessage(UI_MSG_ATTRIB_POINTS, points, nullptr);
    EXPECT_EQ(before, TextOf(tip)) << "another agent's points";
    CharCliAttrib other = {m_otherAttr, 1, 1, 0, 0};
    CharCliAttribChanged changed = {kAgent, &other};
    FrameBroadcastMessage(UI_MSG_ATTRIB_CHANGED, &changed, nullptr);
    EXPECT_EQ(before, TextOf(tip)) << "another attribute of its agent";
    // Matches the state already set, rank 3 and value 7. The costs can stay 0 because the rank
    // section prints none.
    CharCliAttrib same = {m_attr, 3, 7, 0, 0};
    changed = {kOtherAgent, &same};
    FrameBroadcastMessage(UI_MSG_ATTRIB_CHANGED, &changed, nullptr);
    EXPECT_EQ(before, TextOf(tip)) << "its attribute of another agent";
    // Agent and attribute both match at last. The rebuild also shows that the tooltip was
    // listening all along, so the earlier silence came from its checks and not from a lost
    // subscription.
    changed = {kAgent, &same};
    FrameBroadcastMessage(UI_MSG_ATTRIB_CHANGED, &changed, nullptr);
    EXPECT_EQ(after, TextOf(tip));

    // The agent's points: the shortfall of a raise follows them.
    const uint32_t raise = MakeTip(GM_TIP_ATTRIB_INCREASE);
    // Changing the points leaves the rank alone, so this cost holds for both steps below.
    const uint32_t cost = CharCliAttribGet(kAgent, m_attr)->nextCost;
    // Two points below the cost gives a shortfall of 2. No message is sent by hand here: the
    // setter's own has to reach the open tooltip.
    AttribSetPointsAvail(kAgent, cost - 2);
    EXPECT_NE(std::string::npos, TextOf(raise).find("712(10=" + Name() + " 1=2)"));
    // Exactly the cost is enough, so the shortfall section must go.
    AttribSetPointsAvail(kAgent, cost);
    EXPECT_EQ(std::string::npos, TextOf(raise).find("712"));
    FrameDestroy(raise);
    FrameDestroy(tip);
}

TEST_F(GmCharStatTest, TheTooltipIsNeverWiderThan400) {
    AttribSet(kAgent, m_attr, 3, 3);
    const uint32_t tip = MakeTip(GM_TIP_ATTRIB_RANK | GM_TIP_ATTRIB_DECREASE | GM_TIP_ATTRIB_INCREASE);
    ASSERT_TRUE(PumpIdle());
    // A long text in the tooltip's text child: the natural size keeps within 400.
    std::u16string words;
    // Ten characters a turn make 600, with a space after each word where the text can wrap.
    for (int i = 0; i < 60; ++i)
        words += u"attribute ";
    CtlTextMlSetCodedText(FrameGetChild(tip, 0),
                          TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, words.c_str())}));
    ASSERT_TRUE(PumpIdle());
    const float panel = 7 + 7; // the tip panel's border
    // The room offered is 1000 each way, so the limit has to come from the tooltip itself. The
    // border is taken off because the maximum applies to the content: 400 plus 14 is still allowed
    // for the whole frame.
    const float width = FrameCalcFitDims(tip, FrameVec2{1000, 1000}).x - panel;
    EXPECT_LE(width, GM_TIP_ATTRIB_MAX_WIDTH);
    // Without this lower bound a tooltip that came out far too narrow would pass as well; at most
    // 80 may stay unused at the line ends.
    EXPECT_GT(width, GM_TIP_ATTRIB_MAX_WIDTH - 80) << "the text fills the room it has";
    EXPECT_GT(FrameCalcFitDims(tip, FrameVec2{1000, 1000}).y, 3 * FrameGetFontHeight(tip)) << "wrapped";
    FrameDestroy(tip);
}

// The first part checks each stat alone, with stat 5 standing for one without a name: it shows
// string 3 and logs one message. The second keeps two stat texts open while the values change.
TEST_F(GmCharStatTest, StatTextsShowTheirNameAndFollowTheirOwnStat) {
    uint32_t values[CHAR_STATS] = {};
    values[9] = 12;
    values[13] = 40;
    values[14] = 65;
    CharCliStatsSet(values);
    struct Case {
        uint32_t stat;
        std::string name, value;
        bool logged;
    } cases[] = {
        {9, "768", "4(1=12)", false},
        {13, "772", "4(1=40)", false},
        {5, "3", "4(1=0)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        LogCapture log;
        // The stat number itself travels in the pointer argument; nothing is pointed to.
        const uint32_t frame = FrameCreate(0, FRAME_STYLE_POPUP, -1, GmCharStatProc, (void*)(uintptr_t)c.stat, nullptr);
        ASSERT_TRUE(FrameGetChild(frame, 0));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(frame, 0), UiCtlStatProc));
        EXPECT_EQ(c.name, StatChildText(frame, UI_STAT_CHILD_LABEL));
        EXPECT_EQ(c.value, StatChildText(frame, UI_STAT_CHILD_VALUE));
        const std::string line = "GmCharStat has no name for stat " + std::to_string(c.stat) + ".";
        // Counts exact matches, so a message logged twice fails just as a missing one does.
        EXPECT_EQ(c.logged ? 1 : 0, std::count(g_logged.begin(), g_logged.end(), line));
        FrameDestroy(frame);
    }
    const uint32_t nine = FrameCreate(0, FRAME_STYLE_POPUP, -1, GmCharStatProc, (void*)(uintptr_t)9, nullptr);
    const uint32_t thirteen = FrameCreate(0, FRAME_STYLE_POPUP, -1, GmCharStatProc, (void*)(uintptr_t)13, nullptr);
    // The whole table is handed over again with one entry changed, 40 to 41; stat 9 must still
    // read 12 from its own entry.
    values[13] = 41;
    CharCliStatsSet(values);
    EXPECT_EQ("4(1=12)", StatChildText(nine, UI_STAT_CHILD_VALUE));
    EXPECT_EQ("4(1=41)", StatChildText(thirteen, UI_STAT_CHILD_VALUE));
    values[9] = 13;
    CharCliStatsSet(values);
    EXPECT_EQ("4(1=13)", StatChildText(nine, UI_STAT_CHILD_VALUE));
    EXPECT_EQ("4(1=41)", StatChildText(thirteen, UI_STAT_CHILD_VALUE));
    FrameDestroy(nine);
    FrameDestroy(thirteen);
}

// Stat 13's text is made from two stats: with 40 and 65 it carries 25, which is 65 - 40, and 65.
// It therefore has to refresh when either 13 or 14 changes, while the fixed text of stat 9 never
// needs to.
TEST_F(GmCharStatTest, TheStatTooltipsTextAndWhenItIsBuiltAgain) {
    uint32_t values[CHAR_STATS] = {};
    values[13] = 40;
    values[14] = 65;
    CharCliStatsSet(values);
    struct Case {
        uint32_t stat;
        std::string text;
        bool refreshOn13, refreshOn14, refreshOn12;
    } cases[] = {
        {9, "769", false, false, false},
        {13, "773(1=25 2=65)", true, true, false},
        {14, "3", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        GmCharStatTipRecord record = {{GmCharStatTipCreate}, c.stat};
        // The caller owns the content the creator returns, as it does the id array further down;
        // both are released here at the end of each case.
        std::unique_ptr<UiTipContent> content(GmCharStatTipCreate(&record));
        ASSERT_TRUE(content);
        EXPECT_EQ(c.text, CodedOutline(content->GetCodedText()));
        FrameMsgHdr hdr = {};
        hdr.msgId = UI_MSG_CHAR_STAT_CHANGED;
        EXPECT_EQ(c.refreshOn13, content->FilterMessage(&hdr, (void*)(uintptr_t)13, nullptr));
        EXPECT_EQ(c.refreshOn14, content->FilterMessage(&hdr, (void*)(uintptr_t)14, nullptr));
        EXPECT_EQ(c.refreshOn12, content->FilterMessage(&hdr, (void*)(uintptr_t)12, nullptr));
        // The same number 13 under another message must be refused even by stat 13's tooltip, so
        // the filter has to look at the message id and not just at the number.
        hdr.msgId = UI_MSG_ATTRIB_POINTS;
        EXPECT_FALSE(content->FilterMessage(&hdr, (void*)(uintptr_t)13, nullptr));
        std::unique_ptr<TArray<uint32_t>> ids(content->GetMessageIds());
        ASSERT_TRUE(ids);
        // The list is the same for each stat, including those whose filter turns every tested
        // change down.
        ASSERT_EQ(1u, ids->Count());
        EXPECT_EQ((uint32_t)UI_MSG_CHAR_STAT_CHANGED, (*ids)[0]);
    }
}

using GmCharStatDeathTest = GmCharStatTest;

// CHAR_ATTRIBS and CHAR_STATS are one past the last valid number, the smallest values the guards
// must stop. The third check leaves the create parameter out altogether. Each expects the text of
// the failed condition, so a crash for another reason does not count.
TEST_F(GmCharStatDeathTest, NumbersBeyondTheTablesAreBrokenGuards) {
    GmTipCharAttribCreate beyond = {kAgent, CHAR_ATTRIBS};
    EXPECT_ASSERT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP, -1, GmTipCharAttribProc, &beyond, nullptr),
                        "m_attrib < (unsigned)CHAR_ATTRIBS");
    EXPECT_ASSERT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP, -1, GmCharStatProc, (void*)(uintptr_t)CHAR_STATS, nullptr),
                        "m_charStat < CHAR_STATS");
    EXPECT_ASSERT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP, -1, GmTipCharAttribProc, nullptr, nullptr),
                        "data.createParam");
}

} // namespace GmCharStatTestLocal
