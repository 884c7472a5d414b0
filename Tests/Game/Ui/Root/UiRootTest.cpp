// The root frame: what its creation makes, its keys (network graphs, hiding the UI, the
// alternate language), the per-frame update's stop and resume and the stress self-test's
// failure, the play-time reminder and the rating notice on the fake clocks, the bookkeeping
// of the display mode and the UI scale, URL requests with and without their warning, and
// the leave-game notice.
#include "Tests/Game/Ui/Root/UiRootTestSupport.h"

#include "Base/Os/Posix/HwTest.h"
#include "Base/Rtl/Time.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Chat/Chat.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Net/Msg/Msg.h"

#include <gtest/gtest.h>

namespace UiRootTestLocal {

using namespace UiRootTestSupportLocal;

// Puts a live root frame through key presses, broadcast messages and hand-advanced clocks, then
// reads the outcome from its state record, its child frames, the device, the preferences and the
// messages overheard. The tests share m_root and m_device, which come from the included support
// header; a test that destroys the root either makes a new one or sets m_root to 0. The lists of
// overheard messages and opened URLs keep growing, so a test empties them just before the action
// it measures. Preferences, parameters and hooks outlive a single test, and several tests put them
// back at their end.
const float* GraphValues(const void* handle) {
    // The handle is resolved by key and kind before the cast to the graph type. What comes back is
    // the graph's own array, not a copy, so it is good only while the graph lives and shows later
    // samples too.
    CIGrIdObject* ptr = GrIdDerefHandle((HGrPerfGraph)handle, GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
    return ptr ? ((CIGrPerfGraph*)ptr)->m_values : nullptr;
}
// Resolves the handle as GraphValues does; one that does not resolve gives an empty title, so the
// comparison fails instead of reading through null.
std::u16string GraphTitle(const void* handle) {
    CIGrIdObject* ptr = GrIdDerefHandle((HGrPerfGraph)handle, GR_KEY_PERF_GRAPH, DDI_KIND_PERF_GRAPH);
    return ptr ? ((CIGrPerfGraph*)ptr)->m_title : u"";
}

// Stores a login record that is zero but for valueC, the one field the graph test varies. Both
// names are set explicitly instead of being left as the zeroed record has them.
void StoreAccountValueC(uint32_t value) {
    GcLoginData login = {};
    login.accountName = u"";
    login.characterName = u"";
    login.valueC = value;
    GcAccountStoreLogin(login);
}

TEST_F(UiRootTest, CreationMakesTheGameFrameThenTheButtonsAndAttachesTheScreenKeys) {
    ASSERT_TRUE(m_root);
    EXPECT_EQ(UiRootGetFrame(), m_root);
    // Ids are reused once their frames are gone, so the order is read from the tree's
    // creation order, not from the ids.
    uint32_t previous = 0;
    // Relies on the codes from the game frame to the minimise button having no gaps. The first
    // child must be the root's first, and each later one the next sibling of the child before it,
    // so a swapped or extra child in between fails here.
    for (int32_t code = UI_ROOT_CHILD_GAME; code <= UI_ROOT_CHILD_BTN_MIN; ++code) {
        const uint32_t child = FrameGetChild(m_root, code);
        ASSERT_TRUE(child) << code;
        EXPECT_EQ(child, previous ? FrameGetRelative(m_root, FRAME_REL_NEXT, previous)
                                  : FrameGetRelative(m_root, FRAME_REL_FIRST, 0))
            << "child " << code << " made after the one before it";
        previous = child;
    }
    EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_GAME), UiGameGetFrame());
    EXPECT_TRUE(FrameHasClass(m_root, UiScreenProc));
    EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_root, UI_ROOT_CHILD_BTN_RESTORE), 0x1000000));
    EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_root, UI_ROOT_CHILD_BTN_MIN), 0x800000));
    EXPECT_TRUE(UiRootGetState()->updating) << "the per-frame update runs from the start";
    // The root's answers to the messages it subscribed to.
    uint32_t word = 7;
    // The word starts as 7, so a 0 afterwards proves that the root answered, not that nobody wrote
    // to it.
    FrameBroadcastMessage(UI_MSG_LEAVE_GAME_PENDING, nullptr, &word);
    EXPECT_EQ(word, 0u);
    FrameDestroy(m_root);
    EXPECT_EQ(UiRootGetFrame(), 0u);
    EXPECT_EQ(UiGameGetFrame(), 0u) << "the Game frame went with it";
    // Ids are reused, so a stale m_root could later name some other frame.
    m_root = 0;
}

// Each case lists what the account has and which graphs it then gets. Traffic is there in every
// case, ping follows the game master flag, and the cpu graph comes with valueC 1 but not with 0 or
// 2.
TEST_F(UiRootTest, TheGraphKeyMakesTheGraphsTheAccountMayHave) {
    struct Case {
        bool gameMaster;
        uint32_t valueC;
        bool ping, cpu;
    };
    for (const Case& c : {Case{false, 0, false, false}, Case{true, 0, true, false}, Case{false, 1, false, true},
                          Case{true, 1, true, true}, Case{true, 2, true, false}}) {
        SCOPED_TRACE(testing::Message() << "gm " << c.gameMaster << " value " << c.valueC);
        // Graphs stay until their root goes, so every case needs a fresh root; otherwise a ping
        // graph from the case before would still be there in a case that expects none.
        FrameDestroy(m_root);
        UiRootSeamReset();
        m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
        Ctx().playerFlags = c.gameMaster ? (uint32_t)PLAYER_FLAG_GAME_MASTER : 0u;
        StoreAccountValueC(c.valueC);
        // The first figure is a fraction that the cpu graph shows as a percentage, the second is
        // shown as it is: 0.25 and 40 are read back below as 25 and 40.
        GcSetServerFigures(0.25f, 40);

        Key(UI_ROOT_KEY_NET_GRAPH, 0); // without its modifier: nothing
        EXPECT_FALSE(UiRootGetState()->perfOverlay);
        Key(UI_ROOT_KEY_NET_GRAPH, 4);
        const UiRootState* state = UiRootGetState();
        EXPECT_TRUE(state->perfOverlay);
        EXPECT_EQ(GrDeviceGetDebugMode(m_device), 1u);
        ASSERT_TRUE(state->netGraphs[0]);
        EXPECT_EQ(GraphTitle(state->netGraphs[0]), u"Network Traffic");
        EXPECT_EQ(state->netGraphs[1] != nullptr, c.ping);
        EXPECT_EQ(state->netGraphs[2] != nullptr, c.cpu);
        const float* traffic = GraphValues(state->netGraphs[0]);
        ASSERT_TRUE(traffic);
        // The key press itself takes the first sample, so the values can be compared with the
        // counters at once, with no timer run in between.
        EXPECT_EQ(traffic[0], (float)MsgPerfGetCounter(MSG_PERF_RECV));
        EXPECT_EQ(traffic[1], (float)MsgPerfGetCounter(MSG_PERF_SEND));
        if (c.cpu) {
            EXPECT_EQ(GraphTitle(state->netGraphs[2]), u"Srv Context Cpu");
            EXPECT_FLOAT_EQ(GraphValues(state->netGraphs[2])[0], 25);
            EXPECT_FLOAT_EQ(GraphValues(state->netGraphs[2])[1], 40);
            // The timer samples again a second later.
            GcSetServerFigures(0.5f, 20);
            // One millisecond past the second, so that the sampling timer is due; 0.5 and 20 must
            // then replace the first sample as 50 and 20.
            Pump(1001);
            EXPECT_FLOAT_EQ(GraphValues(state->netGraphs[2])[0], 50);
            EXPECT_FLOAT_EQ(GraphValues(state->netGraphs[2])[1], 20);
        }
        if (c.ping) {
            EXPECT_EQ(GraphTitle(state->netGraphs[1]), u"Ping (ms)");
        }
        // Off: only the device is told; the graphs stay until the root goes.
        const void* traffic0 = state->netGraphs[0];
        Key(UI_ROOT_KEY_NET_GRAPH, 4);
        EXPECT_FALSE(UiRootGetState()->perfOverlay);
        EXPECT_EQ(GrDeviceGetDebugMode(m_device), 0u);
        EXPECT_EQ(UiRootGetState()->netGraphs[0], traffic0);
    }
    // The server figures are not part of the root and would carry over into later tests.
    GcSetServerFigures(0, 0);
}

// Drawing and selection go off together on one press with modifiers 6 and come back together on
// the next. The two have to stay balanced, also when the root is destroyed between the presses.
TEST_F(UiRootTest, TheHideKeyHidesTheUiAndSelectionInPairs) {
    ASSERT_TRUE(FrameIsDrawAll());
    Key(UI_ROOT_KEY_HIDE_UI, 0);
    EXPECT_TRUE(FrameIsDrawAll()) << "without its modifiers nothing happens";
    Key(UI_ROOT_KEY_HIDE_UI, 6);
    EXPECT_FALSE(FrameIsDrawAll());
    EXPECT_FALSE(ManagerSelectIsEnabled());
    Key(UI_ROOT_KEY_HIDE_UI, 6);
    EXPECT_TRUE(FrameIsDrawAll());
    EXPECT_TRUE(ManagerSelectIsEnabled());
    // A root that goes while the UI is hidden gives the count back.
    Key(UI_ROOT_KEY_HIDE_UI, 6);
    FrameDestroy(m_root);
    m_root = 0;
    EXPECT_TRUE(FrameIsDrawAll());
    EXPECT_TRUE(ManagerSelectIsEnabled());
}

TEST_F(UiRootTest, TheLanguageKeyShowsEnglishWhileHeld) {
    // Starts from language 2 because the held key switches to 0; from language 0 the press would
    // change nothing that could be seen.
    UiLanguageResetForTests(2, 2);
    ASSERT_EQ(UiLanguageGet(0), 2);
    FrameKeyPress(UI_ROOT_KEY_ALT_LANGUAGE, 0, 0);
    EXPECT_EQ(UiLanguageGet(0), 0);
    FrameKeyRelease(UI_ROOT_KEY_ALT_LANGUAGE, 0, 0);
    EXPECT_EQ(UiLanguageGet(0), 2);
    UiLanguageResetForTests(0, 0);
}

TEST_F(UiRootTest, TheFrameUpdateStopsWhenTheWorldStartsAndResumesOnLeaving) {
    SndObserverStart();
    SndObserverWatchControls(true);
    // Counts the sound updates among everything observed so far. The total only grows while the
    // observer runs, so each check compares it with a count taken just before the frame.
    auto updates = [] {
        unsigned n = 0;
        for (unsigned i = 0; i < SndObserverCount(); ++i)
            n += SndObserverGet(i)->kind == SND_OBSERVED_UPDATE ? 1 : 0;
        return n;
    };
    // Broadcasts the update message directly, so exactly one update is sent and no clock or timer
    // runs with it.
    auto frame = [] {
        FrameMsgUpdate update = {0.016f, 0.016f, nullptr};
        FrameBroadcastInternal(FRAME_MSG_UPDATE, &update, nullptr);
    };
    unsigned before = updates();
    frame();
    EXPECT_EQ(updates(), before + 1);
    // Either message stops the update. The second pass also depends on the first having resumed
    // it, since its own check would otherwise pass without the message doing anything.
    for (uint32_t start : {UI_MSG_AGENT_INIT_REPORTING, UI_MSG_OBSERVER_MARKER_VIEW}) {
        SCOPED_TRACE(start);
        Broadcast(start);
        EXPECT_FALSE(UiRootGetState()->updating);
        before = updates();
        frame();
        EXPECT_EQ(updates(), before) << "the game view does the upkeep now";
        const uint32_t leave[2] = {0, 0};
        Broadcast(UI_MSG_LEAVE_GAME, leave);
        EXPECT_TRUE(UiRootGetState()->updating);
        before = updates();
        frame();
        EXPECT_EQ(updates(), before + 1);
    }
    SndObserverStop();
}

// The upkeep's services in their order, with the elapsed time rounded to milliseconds
// and the flush interval the server named (16 ms when it named none).
TEST_F(UiRootTest, TheFrameUpdateRunsItsServicesInOrder) {
    // Static because the recorder's entries are plain function pointers: a lambda converts to one
    // only without captures, and so can reach only static storage.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    // The entries are matched by position: download, text, recycle, flush, sound. Swapping two of
    // the same signature would still compile and record the wrong names.
    const UiRootUpkeepProcs recorder = {
        [] { s_calls.push_back("download"); },
        [](uint32_t ms) { s_calls.push_back("text " + std::to_string(ms)); },
        [] { s_calls.push_back("recycle"); },
        [](uint32_t ms) { s_calls.push_back("flush " + std::to_string(ms)); },
        [] { s_calls.push_back("sound"); },
    };
    // The recorder is a local handed over by pointer, so the seam is set back to null at the end
    // of the test, before it goes out of scope.
    UiRootSeamSetUpkeepProcs(&recorder);
    auto frame = [](float seconds) {
        s_calls.clear();
        FrameMsgUpdate update = {seconds, seconds, nullptr};
        FrameBroadcastInternal(FRAME_MSG_UPDATE, &update, nullptr);
        return s_calls;
    };
    // 16.6 ms rounds up to 17 here and 12.4 ms down to 12 in the next line, while the flush stays
    // at 16 in both, so the flush figure does not come from the elapsed time.
    EXPECT_EQ(frame(0.0166f), (std::vector<std::string>{"download", "text 17", "recycle", "flush 16", "sound"}));
    EXPECT_EQ(frame(0.0124f), (std::vector<std::string>{"download", "text 12", "recycle", "flush 16", "sound"}));
    MissionCliSetNamedValue(&MissionCliCtx(), "MsgQueueFlushMs", 25);
    EXPECT_EQ(frame(0.05f), (std::vector<std::string>{"download", "text 50", "recycle", "flush 25", "sound"}));
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(frame(0.05f).empty()) << "the world's own update does the upkeep";
    UiRootSeamSetUpkeepProcs(nullptr);
}

TEST_F(UiRootTest, AFailedStressStepSwitchesToAWindowAndEndsTheProgram) {
    ParamParseCommandLine(u"-stress 5");
    UiRootSeamSetHwTestProcs([](uint32_t budget) { return budget == 5 ? 0 : 1; }, nullptr);
    // Starts in full screen, so the mode printed by the exit hook shows whether the switch to a
    // window came before the exit.
    GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
    HwTestSetExitHook([] { fprintf(stderr, "leaving in mode %u\n", GrDeviceGetMode(GrDeviceGetDefault())); });
    // The statement runs in a child process, whose exit code and error output are matched. This
    // process goes on with the hook and the parameters still set, hence the resets below.
    EXPECT_EXIT(UiRootFrameUpdate(0.016f), testing::ExitedWithCode(1), "leaving in mode 2");
    HwTestSetExitHook(nullptr);
    ParamResetForTests();
}

// With 61 minutes since the last reminder, 61 minutes played gives string 31476 and 130 gives
// 31477. At 59 minutes since the last, even a session of 130 gets none.
TEST_F(UiRootTest, ThePlayTimeReminderComesHourlyAndNamesALongSession) {
    struct Case {
        uint32_t played, sinceLast;
        uint32_t string; // 0: none
    };
    const uint32_t session[2] = {1, 0};
    Broadcast(UI_MSG_GAME_SESSION, session); // starts the reminder's timer
    for (const Case& c : {Case{61, 61, 31476}, Case{130, 61, 31477}, Case{130, 59, 0}, Case{61, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.played << " minutes played, " << c.sinceLast << " since the last");
        UiContext* context = UiContextGet();
        const uint32_t now = TimeGetMinutes();
        // Both stamps are set back from the present minute. The arithmetic is unsigned, so now
        // minus a stamp gives the case's figure even if the subtraction wraps.
        context->sessionStart = now - c.played;
        context->lastReminder = now - c.sinceLast;
        s_heard.clear();
        // Advances the frame timers far enough for the reminder's check to run. The minute clock
        // has to stand still meanwhile, as lastReminder is compared with the now read before.
        FrameTimersAdvance(300);
        const std::vector<Heard> lines = HeardOf(UI_MSG_CHAT_LINE);
        if (!c.string) {
            EXPECT_TRUE(lines.empty());
            // A check that brings no reminder must leave the stamp alone, or the hour would start
            // again at every check and never be reached.
            EXPECT_EQ(context->lastReminder, now - c.sinceLast);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].words, (std::vector<uint32_t>{2}));
        EXPECT_TRUE(StartsWith(lines[0].coded, c.string));
        EXPECT_EQ(context->lastReminder, now);
    }
    // A session of zeros stops the timer.
    const uint32_t none[2] = {0, 0};
    Broadcast(UI_MSG_GAME_SESSION, none);
    // 100 minutes make a reminder overdue, so silence after this can only mean that the timer no
    // longer runs.
    UiContextGet()->lastReminder = TimeGetMinutes() - 100;
    s_heard.clear();
    FrameTimersAdvance(600);
    EXPECT_TRUE(HeardOf(UI_MSG_CHAT_LINE).empty());
}

// The character module's coded lines reach the chat log with their text and their
// sender, whatever the record's third and fourth words hold.
TEST_F(UiRootTest, TheCharacterModulesLinesReachTheLogWithTheirTextAndSender) {
    const uint32_t session[2] = {1, 0};
    Broadcast(UI_MSG_GAME_SESSION, session); // the log starts and the root listens
    // Walks the log from index 0 until it returns null and keeps the last line met; an empty log
    // gives an empty string.
    const auto lastLine = [] {
        uint32_t index = 0, type = 0;
        std::u16string last;
        while (const char16_t* line = ChatLogNext(&index, &type, nullptr))
            last = line;
        return last;
    };
    // Held in named strings because the cases and the record below keep only pointers into them.
    const std::u16string text = TextMakeCoded(31476), sender = TextMakeCoded(31477);
    struct Case {
        uint32_t msg;
        const void* extra1;
        const void* extra3;
        std::u16string from; // what of the sender the line holds
    };
    // The word message takes its sender from the second text. The named message does so only while
    // the last field is null; when that is given, as with "xy", it wins over the name.
    for (const Case& c : {Case{UI_MSG_CHAT_LINE_WORD, sender.c_str(), nullptr, sender},
                          Case{UI_MSG_CHAT_LINE_NAMED, u"Tomas Reed", nullptr, u"Tomas Reed"},
                          Case{UI_MSG_CHAT_LINE_NAMED, u"Tomas Reed", u"xy", u"xy"}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msg);
        const CharCliCodedLine line = {1, text.c_str(), c.extra1, 0, c.extra3};
        Broadcast(c.msg, &line);
        const std::u16string logged = lastLine();
        EXPECT_TRUE(StartsWith(logged, 1643));
        EXPECT_NE(logged.find(text), std::u16string::npos) << "the line's own text";
        EXPECT_NE(logged.find(c.from), std::u16string::npos) << "its sender";
    }
}

// The notice needs both territory 1 and preference 18; the other two cases each take one of them
// away.
TEST_F(UiRootTest, TheRatingNoticeOnlyForItsTerritoryFadesInAndOut) {
    struct Case {
        int territory;
        uint32_t pref;
        bool shown;
    };
    for (const Case& c : {Case{1, 1, true}, Case{1, 0, false}, Case{2, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "territory " << c.territory << " pref " << c.pref);
        // A notice left by an earlier case would be taken for this one's.
        if (const uint32_t old = FrameGetChild(m_root, UI_ROOT_CHILD_RATING))
            FrameDestroy(old);
        GcAccountLoginForTests(c.territory);
        PrefSetFlag(18, c.pref);
        Broadcast(UI_MSG_ROOT_RATING_ARM);
        FrameTimersAdvance(0.5f);
        EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_RATING)) << "armed at one second";
        FrameTimersAdvance(0.5f);
        const uint32_t notice = FrameGetChild(m_root, UI_ROOT_CHILD_RATING);
        EXPECT_EQ(notice != 0, c.shown);
        if (!notice)
            continue;
        // Timers and fades are advanced by separate calls. Half of the quarter-second fade must
        // leave the opacity strictly between 0 and 1, and the second half must bring it to 1.
        FrameContentAdvance(0.125f);
        EXPECT_GT(FrameGetOpacity(notice), 0.0f);
        EXPECT_LT(FrameGetOpacity(notice), 1.0f);
        FrameContentAdvance(0.125f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 1.0f);
        // Timer time reaches 3.4 seconds here, and the quarter second of content time does not
        // count towards it. The 0.1 below completes the 3.5, after which another quarter second
        // fades the notice out.
        FrameTimersAdvance(3.4f);
        FrameContentAdvance(0.25f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 1.0f) << "shown for 3.5 seconds";
        FrameTimersAdvance(0.1f);
        FrameContentAdvance(0.25f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 0.0f);
    }
    PrefSetFlag(18, 0);
}

TEST_F(UiRootTest, ASizeStoresTheModeAndShowsTheButtonsWhereTheWindowHasNoFrame) {
    struct Case {
        unsigned mode;
        uint32_t borderless;
        bool buttons;
    };
    for (const Case& c : {Case{GR_MODE_FULLSCREEN, 0, true}, Case{GR_MODE_WINDOWED, 0, false},
                          Case{GR_MODE_WINDOWED, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " borderless " << c.borderless);
        // Mode and style are added to the size so that a value left by an earlier case cannot
        // pass: the two windowed cases share a width but have heights of 768 and 770.
        GrDeviceSetModeMetric(m_device, c.mode, GR_METRIC_WIDTH, 1024 + c.mode);
        GrDeviceSetModeMetric(m_device, c.mode, GR_METRIC_HEIGHT, 768 + c.borderless);
        GrDeviceSetModeMetric(m_device, c.mode, GR_METRIC_WINDOW_STYLE, c.borderless);
        GrDeviceSetMode(m_device, c.mode);
        // Each mode has its own pair of preferences, width then height: 14 and 15 for full screen,
        // 32 and 33 for a window. The pair not in use is read first, to show that it stays
        // untouched.
        const unsigned other = c.mode == GR_MODE_FULLSCREEN ? 32 : 14;
        const uint32_t otherBefore[2] = {PrefGetValue(other), PrefGetValue(other + 1)};
        // The message is all zeros, so the sizes found in the preferences must have come from the
        // device's metrics.
        FrameMsgSize size = {};
        FrameDispatch(FrameRequire(m_root), FRAME_MSG_SIZE, &size, nullptr);
        for (int32_t code = UI_ROOT_CHILD_BTN_EXIT; code <= UI_ROOT_CHILD_BTN_MIN; ++code)
            EXPECT_EQ(FrameIsShown(FrameGetChild(m_root, code)), c.buttons) << code;
        EXPECT_EQ(PrefGetFlag(46), c.mode == GR_MODE_WINDOWED ? 1u : 0u);
        EXPECT_EQ(PrefGetValue(38), c.borderless);
        const unsigned x = c.mode == GR_MODE_FULLSCREEN ? 14 : 32;
        EXPECT_EQ(PrefGetValue(x), 1024 + c.mode);
        EXPECT_EQ(PrefGetValue(x + 1), 768 + c.borderless);
        EXPECT_EQ(PrefGetValue(other), otherBefore[0]) << "the other mode's size stays";
        EXPECT_EQ(PrefGetValue(other + 1), otherBefore[1]);
    }
    // Restore from a borderless window: framed again, still a window.
    FrameNotifyParent(FrameGetChild(m_root, UI_ROOT_CHILD_BTN_RESTORE), 6, nullptr, nullptr);
    // Depends on the last case having left the device windowed with style 2; the button must clear
    // the style without changing the mode.
    EXPECT_EQ(GrDeviceGetMode(m_device), (unsigned)GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 0u);
}

// The preferred scale of 1 takes effect at 1024 x 768, where both sides are above the limit. At
// 801 x 600 and 800 x 601 only one side is, and the scale stays automatic, -1.
TEST_F(UiRootTest, TheUiScaleIsAutomaticUpTo800By600) {
    PrefSetEnum(6, 1);
    struct Case {
        uint32_t width, height;
        int32_t scale;
    };
    for (const Case& c : {Case{800, 600, -1}, Case{1024, 768, 1}, Case{801, 600, -1}, Case{800, 601, -1}}) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameBroadcastInternal(FRAME_MSG_SCALE, nullptr, nullptr);
        EXPECT_EQ(FrameGetTextScale(), c.scale) << c.width << " x " << c.height;
    }
    PrefSetEnum(6, -1);
}

TEST_F(UiRootTest, UrlsOpenAtOnceOrAfterTheirOwnWarning) {
    const char* kWiki = "https://wiki.example.test/Page";
    const char* kOther = "https://example.test/shop";
    struct Case {
        const char* url;
        uint32_t wikiWarn, genericWarn;
        bool warned;
    };
    // The first two cases switch on only the other kind's warning, so a root that looked at the
    // wrong preference would show a dialog where none is expected.
    for (const Case& c : {Case{kWiki, 0, 1, false}, Case{kOther, 1, 0, false}, Case{kWiki, 1, 0, true},
                          Case{kOther, 0, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.url << " wiki " << c.wikiWarn << " generic " << c.genericWarn);
        PrefSetFlag(68, c.wikiWarn);
        PrefSetFlag(67, c.genericWarn);
        s_opened.clear();
        s_heard.clear();
        Broadcast(UI_MSG_OPEN_URL, c.url);
        const uint32_t dialog = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
        if (!c.warned) {
            EXPECT_FALSE(dialog);
            EXPECT_EQ(s_opened, (std::vector<std::string>{c.url}));
            EXPECT_EQ(HeardOf(UI_MSG_URL_OPENED).size(), 1u);
            continue;
        }
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(s_opened.empty());
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
        // The root holds its own copy of the URL while the dialog is open, so the text is
        // compared, not the pointer.
        ASSERT_TRUE(UiRootGetState()->urlCopy);
        EXPECT_STREQ(UiRootGetState()->urlCopy, c.url);
        // Copy, then open with the check box ticked: the URL's own warning goes off.
        FrameNotifyParent(dialog, DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
        ASSERT_EQ(HeardOf(UI_MSG_URL_COPIED).size(), 1u);
        EXPECT_EQ(HeardOf(UI_MSG_URL_COPIED)[0].narrow, c.url);
        FrameSendMessage(dialog, 74, (void*)1, nullptr);
        FrameNotifyParent(dialog, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
        EXPECT_EQ(s_opened, (std::vector<std::string>{c.url}));
        // Only the flag of the URL's own kind may go off: for the wiki address 68 drops from 1 to
        // 0 and 67 keeps its value. Comparing the pointers is enough, as the cases hold these same
        // two.
        EXPECT_EQ(PrefGetFlag(68), c.wikiWarn && c.url == kWiki ? 0u : c.wikiWarn);
        EXPECT_EQ(PrefGetFlag(67), c.genericWarn && c.url == kOther ? 0u : c.genericWarn);
        // The dialog's end frees its copy.
        FrameDestroy(dialog);
        EXPECT_EQ(UiRootGetState()->urlCopy, nullptr);
    }
    // A second warning replaces the first, whose copy goes with it.
    PrefSetFlag(67, 1);
    // Needs the flag set again just above, since the ticked box in the last case switched it off
    // and the URLs would open without a dialog.
    Broadcast(UI_MSG_OPEN_URL, "https://example.test/a");
    Broadcast(UI_MSG_OPEN_URL, "https://example.test/b");
    EXPECT_STREQ(UiRootGetState()->urlCopy, "https://example.test/b");
    PrefSetFlag(67, 0);
    PrefSetFlag(68, 0);
}

TEST_F(UiRootTest, TheLeaveNoticeConfirmedLeavesTheGame) {
    const uint32_t flag[1] = {1};
    Broadcast(UI_MSG_LEAVE_GAME_NOTICE, flag);
    const uint32_t notice = FrameGetChild(m_root, UI_ROOT_CHILD_LEAVE_NOTICE);
    ASSERT_TRUE(notice);
    uint32_t word = 0;
    FrameBroadcastMessage(UI_MSG_LEAVE_GAME_PENDING, nullptr, &word);
    // Answers 1 while the notice is open, against the 0 that the creation test gets from a root
    // without one.
    EXPECT_EQ(word, 1u);
    Broadcast(UI_MSG_LEAVE_GAME_NOTICE, flag);
    EXPECT_FALSE(FrameIsValid(notice)) << "a new notice replaces the old";
    s_heard.clear();
    FrameNotifyParent(FrameGetChild(m_root, UI_ROOT_CHILD_LEAVE_NOTICE), DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    // The whole list is compared, so confirming must send the leave message exactly once, with
    // both words 1.
    EXPECT_EQ(HeardOf(UI_MSG_LEAVE_GAME), (std::vector<Heard>{{UI_MSG_LEAVE_GAME, {1, 1}, {}, {}}}));
    EXPECT_EQ(UiRootGetState()->leaveConfirmed, 1u);
    // The same message with 0 in its word opens nothing to confirm here but takes back the
    // confirmation.
    const uint32_t clear[1] = {0};
    Broadcast(UI_MSG_LEAVE_GAME_NOTICE, clear);
    EXPECT_EQ(UiRootGetState()->leaveConfirmed, 0u);
}

} // namespace UiRootTestLocal
