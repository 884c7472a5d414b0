// Agent events and value changes: every event 0 to 66 and every channel against the
// agent-view calls they make, the pending animation words, the source value of event 10,
// the synthetic client's gate, and the server data the dispatch refuses.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliSkillUiText.h"

#include "Game/AgentView/AgentView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CharCliEventTestLocal {

using CharCliSkillUiTextLocal::CharCliSkillUiText;
using Lines = std::vector<std::string>;

// Holds the calls as the character client makes them. It sits at namespace scope because the
// observer is a lambda without captures and so can reach no fixture member. What the views
// accepted is recorded separately and read through Entry().
Lines s_viewCalls;

// Gives each test three records to compare: the client's outgoing view calls, the calls the views'
// entry received, and the UI messages. Reading the first two also empties them, so every check
// covers only what happened since the one before.
class CharCliEventTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the setup would go on with a fixture that is not ready.
        if (HasFatalFailure())
            return;
        s_viewCalls.clear();
        CharCliSetViewObserver([](const char* line) { s_viewCalls.push_back(line); });
        // Entries left by an earlier test are dropped before recording starts, so the first
        // Entry() of a test sees only its own calls.
        AvServerEventClear();
        AvServerEventSetRecording(true);
        CharCliSeamClear();
        m_ui = std::make_unique<CharCliSkillUiText>();
        AddAgent(5, 0);
        AddAgent(2, 0);
        // The agents' class words name no class, so their objects made no views.
        AvCharCreate(5, CHAR_CLASS_MONSTER_BASE);
        AvCharCreate(2, CHAR_CLASS_MONSTER_BASE);
        // The tests need agent 5 on both sides, as a view object and as the client's object.
        // Without them the calls would be refused and logged instead of recorded.
        ASSERT_TRUE(AvCharExists(5));
        ASSERT_TRUE(CharCliCharGet(5));
    }
    void TearDown() override {
        // The UI listener goes first, and recording and the observer are switched off before the
        // base class tears down. Calls made during that teardown therefore reach none of the
        // records.
        m_ui.reset();
        AvServerEventSetRecording(false);
        AvServerEventClear();
        CharCliSetViewObserver(nullptr);
        CharCliSeamClear();
        CharCliTest::TearDown();
    }
    // The view calls since the last call.
    static Lines Calls() {
        // Swapping with an empty list returns the lines and clears the shared list in one step.
        Lines out;
        out.swap(s_viewCalls);
        return out;
    }
    // The calls the views' server-event entry received since the last call.
    static Lines Entry() {
        Lines out;
        // AvServerEventGet returns null past the last line, which ends the loop. The lines are
        // copied into strings before the clear below.
        for (unsigned i = 0; const char* line = AvServerEventGet(i); ++i)
            out.push_back(line);
        AvServerEventClear();
        return out;
    }
    Lines Ui() { return m_ui->Take(); }

    std::unique_ptr<CharCliSkillUiText> m_ui;
};

// The rows of the views' own API; every other call goes to the server-event entry.
bool IsEntryRow(const std::string& line) {
    // Each prefix includes the opening bracket so that only the whole function name matches. rfind
    // with position 0 compares at the start of the line alone, making it a plain starts-with test.
    for (const char* own : {"AvCharRefreshComposite(", "AvCharEffAura(", "AvCharSetRate(", "AvCharSetValue(",
                            "AvCharSetLevel(", "AvCharSetMax(", "AvCharStatChange("})
        if (line.rfind(own, 0) == 0)
            return false;
    return true;
}

// Runs each event with the same arguments and compares all three records. Source 2 and value 3
// differ from each other and from agent 5, so swapped arguments show up. An event missing from the
// map, such as 5, 8 or 10, must make no view call.
TEST_F(CharCliEventTest, EveryEventZeroTo66MakesItsViewCall) {
    // Agent 5, source 2, value 3; pending words empty before each event.
    const std::map<uint32_t, Lines> expected = {
        {0, {"AvCharRefreshComposite(5, 0)"}},
        {1, {"AvCharOnEvent1(5)"}},
        {2, {"AvCharOnEvent2(5)"}},
        {3, {"AvCharOnEvent3(5)"}},
        {4, {"AvCharOnEvent4(5, 2, 0)"}},
        {6, {"AvCharEffAura(5, 3, 1)"}},
        {7, {"AvCharEffAura(5, 3, 0)"}},
        {9, {"AvCharOnEvent9(5)"}},
        {11, {"AvCharOnEvent11(5, 3)"}},
        {12, {"AvCharOnEvent12(5)"}},
        {13, {"AvCharOnEvent13(5)"}},
        {14, {"AvCharRefreshComposite(5, 0)"}},
        {15, {"AvCharRefreshComposite(5, 0)"}},
        {19, {"AvCharOnEvent19(5)"}},
        {20, {"AvCharOnEvent20(5, 2, 3)"}},
        {21, {"AvCharOnEvent20(5, 5, 3)"}},
        {22, {"AvCharAnim(5, 3, 0, 0)"}},
        {28, {"AvCharAnim(5, 3, 0, 16)"}},
        {29, {"AvCharOnEvent29(5, 3)"}},
        {30, {"AvCharOnEvent30(5, 3)"}},
        {31, {"AvCharOnEvent31(5, 3)"}},
        {32, {"AvCharSetRate(5, 1, 0)", "AvCharSetValue(5, 1, 1)"}},
        {35, {"AvCharOnChange63(5, 0.4)"}},
        {36, {"AvCharSetLevel(5, 3)"}},
        {37, {"AvCharSetHeroLevel(5, 3)"}},
        {38, {"AvCharOnEvent38(5, 2, 3)"}},
        {39, {"AvCharOnEvent39(5, 3)"}},
        {41, {"AvCharSetMax(5, 0, 3)"}},
        {42, {"AvCharSetMax(5, 1, 3)"}},
        {45, {"AvCharOnEvent45(5)"}},
        {46, {"AvCharOnEvent46(5)"}},
        {47, {"AvCharOnEvent47(5)"}},
        {49, {"AvCharOnEvent49(5)"}},
        {50, {"AvCharOnEvent50(5, 2, 3)"}},
        {54, {"AvCharOnEvent54(5, 0, 3)"}},
        {57, {"AvCharOnEvent45(5)"}},
        {58, {"AvCharOnEvent58(5)"}},
        {59, {"AvCharOnEvent59(5)"}},
        {60, {"AvCharOnEvent60(5, 2, 3)"}},
        {65, {"AvCharOnEvent65(5, 3)"}},
        {66, {"AvCharOnEvent66(5, 3)"}},
    };
    // Agent 5 is an activated hero: event 37's level reaches its pool record.
    const uint32_t heroValues[7] = {1}, look[5] = {};
    HeroDataAdd(9, heroValues, 0, look, look, nullptr);
    HeroActivate(9, 5, 0, 0);
    // Discards whatever UI messages the hero setup raised, so that event 0 is not blamed for them.
    Ui();
    for (uint32_t event = 0; event <= 66; ++event) {
        // Events 23 to 27 leave words behind for a later animation. Without this clearing, event
        // 28, expected with 0 and 16, would play what the earlier turns had stored.
        for (uint32_t& word : Ctx()->pendingAnim)
            word = 0;
        CharCliAgentEvent(event, 5, 2, 3);
        const auto found = expected.find(event);
        const Lines want = found == expected.end() ? Lines{} : found->second;
        EXPECT_EQ(Calls(), want) << "event " << event;
        Lines entry;
        // The view-side record should hold the same calls in the same order, minus those that go
        // to the views' own API. Event 32, for instance, makes two client calls and leaves no
        // entry line.
        for (const std::string& line : want)
            if (IsEntryRow(line))
                entry.push_back(line);
        EXPECT_EQ(Entry(), entry) << "event " << event;
        // Only event 48 may raise a UI message, and it carries the agent and the value.
        EXPECT_EQ(Ui(), event == 48 ? Lines{"0x10000025 {5, 3}"} : Lines{}) << "event " << event;
    }
    CharCliAgentChar* record = CharCliAgentCharGrow(Ctx(), 5);
    // The loop's effects on the stored record are checked once at the end. Events 14 and 15 use
    // the source agent argument as a slot number, so source 2 with value 3 puts 3 at index 2 of
    // the items and of the colours.
    EXPECT_EQ(record->appearance, 3u);
    EXPECT_EQ(record->compositeItems[2], 3u);
    EXPECT_EQ(record->compositeColors[2], 3u);
    EXPECT_EQ(record->level, 3u);
    EXPECT_EQ(Ctx()->eventSourceValue, 3u) << "event 10";
    EXPECT_EQ(Ctx()->lastEvent64Agent, 5u) << "event 64";
    EXPECT_EQ(CharCliHeroDataGet(9)->level, 3u) << "the hero store hears of event 37";
}

TEST_F(CharCliEventTest, EveryChannelMakesItsViewCall) {
    // Agent 5, a 2, x 0.25; event 10 left the source value 9 before each change.
    const std::map<uint32_t, Lines> expected = {
        {16, {"AvCharShowChange(5, 2, 0.25, 9, 0)"}},
        {17, {"AvCharShowChange(5, 2, 0.25, 9, 1)"}},
        {18, {"AvCharShowChange(5, 2, 0.25, 9, 2)"}},
        {33, {"AvCharSetValue(5, 0, 0.25)"}},
        {34, {"AvCharSetValue(5, 1, 0.25)"}},
        {43, {"AvCharSetRate(5, 0, 0.25)"}},
        {44, {"AvCharSetRate(5, 1, 0.25)"}},
        {52, {"AvCharStatChange(5, 0, 2, 0.25, 0, 0)"}},
        {53, {"AvCharStatChange(5, 0, 2, 0.25, 0, 1)"}},
        {55, {"AvCharStatChange(5, 1, 2, 0.25, 9, 0)"}},
        {56, {"AvCharStatChange(5, 1, 2, 0.25, 9, 1)"}},
        {61, {"AvCharOnChange61(5, 0.25)"}},
        {62, {"AvCharOnChange62(5, 0, 0.25)"}},
        {63, {"AvCharOnChange63(5, 0.25)"}},
    };
    // Runs past 63, the highest channel in the map, so unknown channels are shown to do nothing.
    for (uint32_t channel = 0; channel <= 70; ++channel) {
        // Stored again on each turn because some channels use the value up. Event 10 makes no view
        // call itself, so it adds nothing to the lists compared below.
        CharCliAgentEvent(10, 5, 0, 9);
        CharCliValueChange(channel, 5, 2, 0.25f);
        const auto found = expected.find(channel);
        const Lines want = found == expected.end() ? Lines{} : found->second;
        EXPECT_EQ(Calls(), want) << "channel " << channel;
        Lines entry;
        for (const std::string& line : want)
            if (IsEntryRow(line))
                entry.push_back(line);
        EXPECT_EQ(Entry(), entry) << "channel " << channel;
        // These five channels pass the stored 9 on and reset it to 0. Channels 52 and 53 also make
        // an AvCharStatChange call, but they send 0 in that place and must leave the 9 alone.
        const bool takesSource = channel == 16 || channel == 17 || channel == 18 || channel == 55 || channel == 56;
        EXPECT_EQ(Ctx()->eventSourceValue, takesSource ? 0u : 9u) << "channel " << channel;
    }
}

TEST_F(CharCliEventTest, PendingAnimationWordsPlayOnce) {
    // Each case is a run of events for agent 5 and the calls it must produce. Events 23 to 27 only
    // store a word; 22 or 28 then plays. A word from 26 wins over 27, and 27 over 25, which
    // decides between the A, B and C calls.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> events; // (event, value)
        Lines calls;
    } cases[] = {
        {"23 (7), 24 (9), 22 (1)", {{23, 7}, {24, 9}, {22, 1}}, {"AvCharAnim(5, 1, 9, 7)"}},
        {"28 after 23 (7)", {{23, 7}, {28, 2}}, {"AvCharAnim(5, 2, 0, 23)"}},
        {"26 before 27 and 25", {{25, 4}, {27, 6}, {26, 5}, {22, 1}}, {"AvCharAnimA(5, 1, 5)"}},
        {"27 before 25", {{25, 4}, {27, 6}, {22, 1}}, {"AvCharAnimB(5, 1, 6)"}},
        {"25 alone", {{25, 4}, {24, 9}, {22, 1}}, {"AvCharAnimC(5, 1, 4)"}},
        {"a second 22 plays the empty words", {{23, 7}, {22, 1}, {22, 2}},
         {"AvCharAnim(5, 1, 0, 7)", "AvCharAnim(5, 2, 0, 0)"}},
    };
    for (const Case& c : cases) {
        // In the first case 23 stores 7 and 24 stores 9, then 22 with value 1 gives AvCharAnim(5,
        // 1, 9, 7). In the second, 28 adds 16 to the stored 7, giving 23 as the last argument.
        for (const auto& [event, value] : c.events)
            CharCliAgentEvent(event, 5, 0, value);
        EXPECT_EQ(Calls(), c.calls) << c.name;
        EXPECT_EQ(Entry(), c.calls) << c.name;
        // All words must be empty after playing, including those the chosen call did not use. In
        // "25 alone", the 9 from event 24 appears in no call and is still cleared.
        for (uint32_t word : Ctx()->pendingAnim)
            EXPECT_EQ(word, 0u) << c.name;
    }
}

// Two equal changes follow one event 10. The first carries the stored 5 and uses it up, so the
// second must carry 0.
TEST_F(CharCliEventTest, TheSourceValueOfEvent10GoesToTheNextChangeOnly) {
    CharCliAgentEvent(10, 5, 0, 5);
    CharCliValueChange(17, 5, 0, 0.5f);
    CharCliValueChange(17, 5, 0, 0.5f);
    EXPECT_EQ(Calls(), (Lines{"AvCharShowChange(5, 0, 0.5, 5, 1)", "AvCharShowChange(5, 0, 0.5, 0, 1)"}));
}

TEST_F(CharCliEventTest, ASyntheticClientShowsNothingButKeepsItsReplica) {
    // With this flag the client makes no view calls, yet values such as pools and object flags
    // must still follow the server.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    const uint32_t appearance = CharCliAgentGetAppearance(5);
    // Event 0 is an exception to the replica rule: the appearance must stay as it was read above.
    CharCliAgentEvent(0, 5, 0, 77);
    EXPECT_EQ(CharCliAgentGetAppearance(5), appearance);
    CharCliAgentEvent(42, 5, 0, 400); // the pool's health range
    CharCliAgentEvent(8, 5, 0, 1);    // the object suspends its turning
    CharCliAgentEvent(10, 5, 0, 6);
    CharCliValueChange(34, 5, 0, 0.5f); // the pool's health fraction
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(Entry(), Lines{});
    CharPool health;
    ASSERT_TRUE(CharCliPoolGet(5, CHAR_POOL_HEALTH, &health));
    EXPECT_EQ(health.max, 400.0f);
    // The pool stores an amount while channel 34 brings a fraction: 0.5 of the maximum 400 from
    // event 42 gives 200. Event 42 therefore has to come before the change.
    EXPECT_EQ(health.current, 200.0f);
    EXPECT_TRUE(CharCliCharGet(5)->m_flags & CCharCliChar::FLAG_TURN_SUSPENDED);
    // The 6 from event 10 is still there because channel 34 is not one of those that use the
    // source value up.
    EXPECT_EQ(Ctx()->eventSourceValue, 6u) << "step 3 runs for a synthetic client too";
}

TEST_F(CharCliEventTest, EventsAbove66ReachOnlyTheReplica) {
    // 67 is the first value past the last event, and 0xFFFFFFFF would be -1 if the number were
    // ever treated as signed.
    for (uint32_t event : {67u, 100u, 0xFFFFFFFFu})
        CharCliAgentEvent(event, 5, 2, 3);
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(Entry(), Lines{});
    EXPECT_EQ(Ui(), Lines{});
}

TEST_F(CharCliEventTest, ServerDataTheDispatchRefusesIsLoggedOnce) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* logged;
    } cases[] = {
        {"14 slot 5", [] { CharCliAgentEvent(14, 5, 5, 9); }, "sourceAgent < 5"},
        {"15 slot 40", [] { CharCliAgentEvent(15, 5, 40, 9); }, "sourceAgent < 5"},
        {"NaN on channel 34", [] { CharCliValueChange(34, 5, 0, NAN); }, "value is not finite"},
        {"infinity on channel 16", [] { CharCliValueChange(16, 5, 0, INFINITY); }, "value is not finite"},
    };
    for (const Case& c : cases) {
        // A known value is set before every case. Channel 16 normally resets it to 0, so finding 4
        // afterwards shows that the refusal came before the value was used.
        Ctx()->eventSourceValue = 4;
        const size_t logged = g_logged.size();
        c.call();
        // Exactly one new line is required. The ASSERT also makes sure that back() below reads
        // this case's line and never an empty list.
        ASSERT_EQ(g_logged.size(), logged + 1) << c.name;
        EXPECT_NE(g_logged.back().find(c.logged), std::string::npos) << c.name << ": " << g_logged.back();
        EXPECT_EQ(Calls(), Lines{}) << c.name;
        EXPECT_EQ(Ctx()->eventSourceValue, 4u) << c.name;
        EXPECT_EQ(CharCliAgentGetCompositeItem(5, 0), 0u) << c.name;
    }
    CharPool health;
    // Agent 5 may have no health pool at this point, in which case nothing is checked. If there is
    // one, it must still be full at 1.0, untouched by the NaN.
    if (CharCliPoolGet(5, CHAR_POOL_HEALTH, &health)) {
        EXPECT_EQ(health.current, 1.0f) << "the refused fraction did not reach the pool";
    }
}

TEST_F(CharCliEventTest, ARowWithoutAViewIsLoggedAndHandsNothingOn) {
    const size_t logged = g_logged.size();
    // No agent 99 was added, so the client makes the call and the view side turns it down. This is
    // where the two records differ on purpose.
    CharCliAgentEvent(1, 99, 0, 0);
    EXPECT_EQ(Calls(), Lines{"AvCharOnEvent1(99)"}) << "the character client made the call";
    EXPECT_EQ(Entry(), Lines{}) << "no view took it";
    ASSERT_EQ(g_logged.size(), logged + 1);
    EXPECT_EQ(g_logged.back(), "AgentView: AvCharOnEvent1 refused (agentPtr), agent 99");
}

} // namespace CharCliEventTestLocal
