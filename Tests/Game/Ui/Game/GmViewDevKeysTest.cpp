// A game master's developer keys: which keys and modifiers act, what each asks of the
// world, the held description toggle, and the skill-use reports they switch on.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Path.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Dialog/DlgDev.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmDevKeysLocal.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace GmViewDevKeysTestLocal {

// A view number with no frame behind it: the recorders either compare it or ignore it. The test of
// keys 36 and 37 hangs real child frames on its view and therefore creates one.
constexpr uint32_t VIEW = 7;
constexpr uint32_t PREF_CONCISE = 50;

// What the recorders were asked, in order, one line per call. Press empties it before the key goes
// in; tests that call the release, the registration or the report directly must see to that
// themselves.
std::vector<std::string> s_calls;
unsigned s_mapPoints = 3;
bool s_gameMaster = true;
std::u16string s_posted;
uint32_t s_postedKind = 0;
int s_propHit = -1;                   // the prop the pointer's ray meets, -1 none
const char16_t* s_propName = nullptr; // its model's path

std::string N(uint32_t v) {
    return std::to_string(v);
}
// Cuts each UTF-16 unit to its low byte, which loses nothing for the plain ASCII commands and
// verbs passed here.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back((char)*text);
    return out;
}

// Replaces entries of the live table in place, so the keys under test run their real logic while
// their effects end up in s_calls. A test that wants a real entry back must copy it before this
// call, because afterwards the table no longer holds it.
void InstallRecorders() {
    GmDevKeyProcs* p = GmDevKeyGetProcs();
    p->gameMaster = [] { return s_gameMaster; };
    p->mapPointCount = [] { return s_mapPoints; };
    p->walkToMapPoint = [](uint32_t index) { s_calls.push_back("walk point " + N(index)); };
    p->walkToPointer = [] { s_calls.push_back("walk pointer"); };
    p->terrainDebug = [] { s_calls.push_back("terrain debug"); };
    p->propVisMode = [] { s_calls.push_back("prop display"); };
    // The intensity is cut to a whole number, which is enough to tell the 1 of an effect switched
    // on from the 0 of the fade.
    p->screenEffect = [](uint32_t kind, float intensity) {
        s_calls.push_back("effect " + N(kind) + " " + N((uint32_t)intensity));
    };
    p->resyncAgents = [] { s_calls.push_back("resync"); };
    p->sendChat = [](const char16_t* command) { s_calls.push_back("chat " + Narrow(command)); };
    p->postChat = [](uint32_t kind, const char16_t* coded) {
        s_postedKind = kind;
        s_posted = coded;
        s_calls.push_back("line " + N(kind));
    };
    // This recorder also checks that the caller's view is passed on; the one for unregistering
    // ignores the view.
    p->registerKey = [](uint32_t view, uint32_t key, uint32_t flags) {
        EXPECT_EQ(view, VIEW);
        s_calls.push_back("register " + N(key) + " " + N(flags));
    };
    p->unregisterKey = [](uint32_t, uint32_t key, uint32_t flags) {
        s_calls.push_back("unregister " + N(key) + " " + N(flags));
    };
    p->registerViewKeys = [](uint32_t) { s_calls.push_back("view keys"); };
    // The base 0x10000000 is taken off and the rest printed in decimal, so message 0x10000023
    // reads "subscribe 35".
    p->subscribe = [](uint32_t, uint32_t msgId, bool on) {
        s_calls.push_back((on ? "subscribe " : "unsubscribe ") + N(msgId - 0x10000000));
    };
    // Only agent 4 has a name. Null for the others lets the report test reach the text used for an
    // agent without one.
    p->agentName = [](uint32_t agent) -> const char16_t* { return agent == 4 ? TextMakeCoded(1204) : nullptr; };
    // The name's string id is derived from the skill, so the report test can tell that the right
    // skill was asked for: skill 17 gives 5017.
    p->skillName = [](uint32_t skill) -> uint32_t { return 5000 + skill; };
    p->cellSwitch = [] { s_calls.push_back("cell debug"); };
    p->fullAnimRate = [](bool on) { s_calls.push_back(on ? "full rate on" : "full rate off"); };
    p->modelDebug = [](bool on) { s_calls.push_back(on ? "impostors off" : "impostors on"); };
    p->graphicsDebug = [] { s_calls.push_back("graphics debug"); };
    p->propAction = [](uint32_t value) { s_calls.push_back("prop action " + N(value)); };
    p->drawDistance = [](float distance) {
        s_calls.push_back(distance == MAP_DRAW_DISTANCE_NONE ? "draw distance none" : "draw distance");
    };
    // s_propHit plays the ray's result: -1 is a miss, which returns false with index 0, and 0 is a
    // real hit on the first prop. The return value, not the index, tells the two apart.
    p->propUnderPointer = [](float length, uint32_t* index) {
        s_calls.push_back("prop ray " + N((uint32_t)length));
        *index = s_propHit < 0 ? 0 : (uint32_t)s_propHit;
        return s_propHit >= 0;
    };
    // The name must be asked for with the very index the ray returned.
    p->propName = [](uint32_t index) -> const char16_t* {
        EXPECT_EQ((int)index, s_propHit);
        return s_propName;
    };
    p->errorReport = [] { s_calls.push_back("error report"); };
}

class GmViewDevKeysTest : public CtlTextTest {
public:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        // The reset comes before the recorders, since it puts the table's own entries back and
        // would wipe them. It also restarts the keys that step or toggle, which is why a first
        // press of 27 can be expected to walk to point 0.
        GmDevKeyProcsReset();
        InstallRecorders();
        s_calls.clear();
        s_mapPoints = 3;
        s_gameMaster = true;
        s_posted.clear();
        s_propHit = -1;
        s_propName = nullptr;
        // Value 0 under a mask of all bits clears the whole view state, including the held toggle
        // of key 68 and the report switch of key 76.
        GmViewSetStateBits(0, 0xFFFFFFFF);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    }
    // The preferences, the view state, the camera request and the display mode live outside the
    // fixture, so what the keys changed is put back for the tests that follow.
    void TearDown() override {
        GmDevKeyProcsReset();
        GmViewSetStateBits(0, 0xFFFFFFFF);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        MapSetPref(MAP_PREF_DISPLAY_MODE, 0);
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // Sends one key and returns just the calls it caused. As the list is emptied on each press, a
    // caller with several keys has to join the results itself. Modifiers default to 6, the value
    // on which the developer keys act.
    static std::vector<std::string> Press(uint32_t key, uint32_t modifiers = 6, bool* taken = nullptr) {
        s_calls.clear();
        const bool took = GmViewDevKey(VIEW, key, modifiers);
        if (taken)
            *taken = took;
        return s_calls;
    }
};

using Calls = std::vector<std::string>;

// Every developer key as a row of presses with one set of modifiers: what it asks of the
// world, what it logs, what it leaves behind, and whether the last press was taken.
TEST_F(GmViewDevKeysTest, OnlyModifiersSixActAndEachKeyAsksItsPartOfTheWorld) {
    const struct {
        const char* what;
        std::vector<uint32_t> keys;
        // The match is exact, not a test for set bits: 7 contains the bits of 6 and is still
        // refused, as are 2, 4 and 0.
        uint32_t modifiers;
        // Taken is not the same as acting: key 82 is taken though it asks for nothing, while key
        // 214 is refused so that the view can handle it.
        bool taken;
        // The calls of all presses in a row, joined in order. For key 38, nine presses give
        // effects 0 to 8 at intensity 1, the tenth gives effect 0 at intensity 0, and the eleventh
        // starts over with effect 0 at 1.
        Calls calls;
        std::vector<std::string> logged;
        int propHit; // the prop under the pointer, -1 none
        const char16_t* propName;
        // A plain function pointer, run after the last press while the state the keys left is
        // still in place.
        bool (*after)(); // what the presses leave behind (null: nothing to look at)
    } cases[] = {
        {"41 sends the write command", {41}, 6, true, {"chat /.write"}, {}, -1, nullptr, nullptr},
        {"90 sends the hotkey command", {90}, 6, true, {"chat /.hotkey 1 4"}, {}, -1, nullptr, nullptr},
        {"modifiers 2 alone", {41, 90, 76, 70}, 2, false, {}, {}, -1, nullptr, nullptr},
        {"modifiers 4 alone", {41, 90, 76, 70}, 4, false, {}, {}, -1, nullptr, nullptr},
        {"modifiers 7", {41, 90, 76, 70}, 7, false, {}, {}, -1, nullptr, nullptr},
        {"no modifiers", {41, 90, 76, 70, 84}, 0, false, {}, {}, -1, nullptr, nullptr},
        {"27 steps forward and wraps to the first point",
         {27, 27, 27, 27},
         6,
         true,
         {"walk point 0", "walk point 1", "walk point 2", "walk point 0"},
         {},
         -1,
         nullptr,
         nullptr},
        {"26 steps back from the first to the last point",
         {27, 26, 26},
         6,
         true,
         {"walk point 0", "walk point 2", "walk point 1"},
         {},
         -1,
         nullptr,
         nullptr},
        {"38 steps the screen effects, fades out after row 8 and begins again",
         {38, 38, 38, 38, 38, 38, 38, 38, 38, 38, 38},
         6,
         true,
         {"effect 0 1", "effect 1 1", "effect 2 1", "effect 3 1", "effect 4 1", "effect 5 1", "effect 6 1",
          "effect 7 1", "effect 8 1", "effect 0 0", "effect 0 1"},
         {},
         -1,
         nullptr,
         nullptr},
        {"42 with no prop under the pointer",
         {42},
         6,
         true,
         {"prop ray 25000"},
         {"No prop intersection found"},
         -1,
         nullptr,
         nullptr},
        {"42 on a prop of an archive file",
         {42},
         6,
         true,
         {"prop ray 25000"},
         {"Intersection with prop file 0x1a2b found"},
         3,
         u"\x1b2a\x0100" /* the pseudo-path of file 0x1a2b */,
         nullptr},
        {"42 on a prop of a disk file",
         {42},
         6,
         true,
         {"prop ray 25000"},
         {"Intersection with prop file \"props\\crate.mdl\" found"},
         0,
         u"props\\crate.mdl",
         nullptr},
        {"68 held shows the other description style",
         {68},
         6,
         true,
         {"unregister 68 41", "register 68 5"},
         {"Engaging quick-toggle of concise skill descriptions."},
         -1,
         nullptr,
         [] { return PrefGetFlag(PREF_CONCISE) == 1 && (GmViewGetState() & GM_VIEW_CONCISE_TOGGLE); }},
        {"70 turns the free camera on and registers the view's keys again",
         {70},
         6,
         true,
         {"view keys"},
         {},
         -1,
         nullptr,
         [] { return GmCamGetRequest(GM_CAM_MODE_FREE) == 1; }},
        {"70 twice turns it off again",
         {70, 70},
         6,
         true,
         {"view keys", "view keys"},
         {},
         -1,
         nullptr,
         [] { return GmCamGetRequest(GM_CAM_MODE_FREE) == 0; }},
        {"76 subscribes the skill-use reports",
         {76},
         6,
         true,
         {"subscribe 35", "subscribe 36", "subscribe 37", "subscribe 38", "subscribe 39"},
         {},
         -1,
         nullptr,
         [] { return (GmViewGetState() & GM_VIEW_SKILL_REPORTS) != 0; }},
        {"76 twice unsubscribes them",
         {76, 76},
         6,
         true,
         {"subscribe 35", "subscribe 36", "subscribe 37", "subscribe 38", "subscribe 39", "unsubscribe 35",
          "unsubscribe 36", "unsubscribe 37", "unsubscribe 38", "unsubscribe 39"},
         {},
         -1,
         nullptr,
         [] { return (GmViewGetState() & GM_VIEW_SKILL_REPORTS) == 0; }},
        {"84 walks to the pointer", {84}, 6, true, {"walk pointer"}, {}, -1, nullptr, nullptr},
        {"86 shows the visibility display",
         {86},
         6,
         true,
         {},
         {},
         -1,
         nullptr,
         [] { return MapGetPref(MAP_PREF_DISPLAY_MODE) == 1; }},
        {"86 twice hides it",
         {86, 86},
         6,
         true,
         {},
         {},
         -1,
         nullptr,
         [] { return MapGetPref(MAP_PREF_DISPLAY_MODE) == 0; }},
        {"33 switches the visibility cells' debug flag", {33}, 6, true, {"cell debug"}, {}, -1, nullptr, nullptr},
        {"34 toggles full-rate animation on and off",
         {34, 34},
         6,
         true,
         {"full rate on", "full rate off"},
         {},
         -1,
         nullptr,
         nullptr},
        {"35 toggles the impostors off and on",
         {35, 35},
         6,
         true,
         {"impostors off", "impostors on"},
         {},
         -1,
         nullptr,
         nullptr},
        {"39 switches the terrain's debug display", {39}, 6, true, {"terrain debug"}, {}, -1, nullptr, nullptr},
        {"40 switches the graphics debug flag", {40}, 6, true, {"graphics debug"}, {}, -1, nullptr, nullptr},
        {"65 writes the agent views' report", {65}, 6, true, {"error report"}, {}, -1, nullptr, nullptr},
        {"69 writes it too", {69}, 6, true, {"error report"}, {}, -1, nullptr, nullptr},
        {"75 cycles the props' display", {75}, 6, true, {"prop display"}, {}, -1, nullptr, nullptr},
        {"79 is the props' debug action 0", {79}, 6, true, {"prop action 0"}, {}, -1, nullptr, nullptr},
        {"80 lifts the draw distance", {80}, 6, true, {"draw distance none"}, {}, -1, nullptr, nullptr},
        {"83 resynchronises the agents", {83}, 6, true, {"resync"}, {}, -1, nullptr, nullptr},
        {"82 is registered and does nothing", {82}, 6, true, {}, {}, -1, nullptr, nullptr},
        {"a player's key goes on to the view's rows", {214}, 6, false, {}, {}, -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same state, so rows can be added or moved freely. The row of
        // key 68 shows the need: it never releases the key and so leaves the toggle bit set and
        // the preference inverted.
        GmDevKeyProcsReset();
        InstallRecorders();
        GmViewSetStateBits(0, 0xFFFFFFFF);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        MapSetPref(MAP_PREF_DISPLAY_MODE, 0);
        PrefSetFlag(PREF_CONCISE, 0);
        s_propHit = c.propHit;
        s_propName = c.propName;
        // Created after the resets and anew for each row, so that g_logged is compared with what
        // this row's presses logged.
        LogCapture log;
        Calls calls;
        bool taken = false;
        // Press overwrites `taken` each time, so the value checked below is that of the last key.
        for (uint32_t key : c.keys)
            for (const std::string& call : Press(key, c.modifiers, &taken))
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(g_logged, c.logged);
        EXPECT_TRUE(!c.after || c.after());
    }
}

TEST_F(GmViewDevKeysTest, RegistersEveryDeveloperKeyWithFlags41) {
    GmViewRegisterDevKeys(VIEW);
    Calls expected;
    // The order counts as well as the set, since the whole call list is compared. Keys 36, 37 and
    // 82 must be registered too, although no recorder notes what they do.
    for (uint32_t key : {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                         26, 27})
        expected.push_back("register " + N(key) + " 41");
    EXPECT_EQ(s_calls, expected);
}

TEST_F(GmViewDevKeysTest, TheMapPointKeysStepThroughThePointsWrappingAtBothEnds) {
    const struct {
        const char* what;
        // With 3 points the step forward from point 2 goes to 0 and the step back from 0 goes to
        // 2. With 1 point both directions stay on 0. With 0 points there is no index to wrap to,
        // and the keys must not ask for a walk at all.
        unsigned points;
        std::vector<uint32_t> keys;
        Calls walks;
    } cases[] = {
        {"forward wraps to the first", 3, {27, 27, 27, 27}, {"walk point 0", "walk point 1", "walk point 2", "walk point 0"}},
        {"backward from the first wraps to the last", 3, {27, 26, 26}, {"walk point 0", "walk point 2", "walk point 1"}},
        {"one point", 1, {26, 27}, {"walk point 0", "walk point 0"}},
        {"no points: nowhere to walk", 0, {26, 27}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the stepping over. Without it the second row's first press would go on from where
        // the first row stopped, at point 0, and walk to point 1.
        GmDevKeyProcsReset();
        InstallRecorders();
        s_mapPoints = c.points;
        Calls walks;
        for (uint32_t key : c.keys)
            for (const std::string& call : Press(key))
                walks.push_back(call);
        EXPECT_EQ(walks, c.walks);
    }
}

TEST_F(GmViewDevKeysTest, HoldingKey68ShowsTheOtherDescriptionStyleUntilItsRelease) {
    // Both starting values are tried because the key inverts the preference rather than setting
    // it: 0 becomes 1 while held, and 1 becomes 0.
    for (uint32_t pref : {0u, 1u}) {
        SCOPED_TRACE(pref);
        PrefSetFlag(PREF_CONCISE, pref);
        LogCapture log;
        // While held, the key is registered with flags 5 in place of 41. The old registration is
        // taken away before the new one is made, and the release swaps them back in the same
        // order.
        EXPECT_EQ(Press(68), (Calls{"unregister 68 41", "register 68 5"}));
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref ? 0u : 1u);
        EXPECT_TRUE(GmViewGetState() & GM_VIEW_CONCISE_TOGGLE);
        // The key repeats while held: it must not invert the preference back.
        EXPECT_EQ(Press(68), Calls{});
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref ? 0u : 1u);
        s_calls.clear();
        // The release takes no modifiers, so the toggle ends however the modifier keys stand when
        // key 68 comes up.
        GmViewDevKeyRelease(VIEW, 68);
        EXPECT_EQ(s_calls, (Calls{"unregister 68 5", "register 68 41"}));
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref);
        EXPECT_FALSE(GmViewGetState() & GM_VIEW_CONCISE_TOGGLE);
        // One line for each change: the repeated press in between logged nothing.
        EXPECT_EQ(g_logged, (std::vector<std::string>{"Engaging quick-toggle of concise skill descriptions.",
                                                      "Disengaging quick-toggle of concise skill descriptions."}));
        // Another key's release, or a second release, leaves it alone.
        s_calls.clear();
        GmViewDevKeyRelease(VIEW, 68);
        GmViewDevKeyRelease(VIEW, 41);
        EXPECT_EQ(s_calls, Calls{});
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref);
    }
}

// The sound tuner is made anew on every press (one tuner at a time, or it asserts), with
// its decoration; the text viewer comes and goes.
TEST_F(GmViewDevKeysTest, Key36MakesTheSoundTunerAnewAndKey37TogglesTheTextViewer) {
    const uint32_t view = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    // The second press finds a tuner already open, the case in which the old one has to go before
    // the new one is made. Child 16 must exist after both presses.
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(GmViewDevKey(view, 36, 6));
        const uint32_t tuner = FrameGetChild(view, 16);
        ASSERT_TRUE(tuner);
        // The frame carries two classes at once, the tuner's own procedure and the dialog's, which
        // supplies the decoration.
        EXPECT_TRUE(FrameHasClass(tuner, DlgDevSoundProc));
        EXPECT_TRUE(FrameHasClass(tuner, UiCtlDlgProc));
    }
    ASSERT_TRUE(GmViewDevKey(view, 37, 6));
    const uint32_t viewer = FrameGetChild(view, 17);
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(FrameHasClass(viewer, DlgDevTextProc));
    ASSERT_TRUE(GmViewDevKey(view, 37, 6));
    // The same key closes the viewer, unlike key 36, whose second press leaves a tuner open.
    EXPECT_FALSE(FrameGetChild(view, 17));
    EXPECT_TRUE(FrameGetChild(view, 16)) << "the tuner stays";
    FrameDestroy(view);
}

// Keys 65 and 69: the errors the log still holds go into AvError.log in the user-data
// folder, and the agent views say their log was saved.
TEST_F(GmViewDevKeysTest, TheAgentViewReportWritesTheHeldErrorsIntoTheUserDataFolder) {
    ExeIoInitialize();
    GmDevKeyProcsReset();
    // Fetched between the reset, which puts the real function into the table, and
    // InstallRecorders, which would replace it. It is then the one real entry among the recorders.
    void (*const report)() = GmDevKeyGetProcs()->errorReport; // the real one
    InstallRecorders();
    GmDevKeyGetProcs()->errorReport = report;
    // The queue must exist before the three messages are logged, as the report is written from
    // what it holds, and it stays alive until the report is done.
    HLogQueue queue = LogQueueCreate(0); // the error reports' queue keeps the log's tail
    LogMsg(LOG_ERROR, u"AgentView: selection (x)");
    LogMsg(LOG_DEBUG, u"not an error");
    LogMsg(LOG_FATAL, u"a fatal one");
    char16_t folder[MAX_PATH], path[MAX_PATH];
    OsGetUserDataDir(folder, MAX_PATH);
    PathJoin(path, folder, u"AvError.log", MAX_PATH);
    char posix[1024];
    ASSERT_TRUE(OsPathToPosix(path, posix, sizeof(posix)));
    // Removes a file left by an earlier run, so that the text read below can only come from this
    // press.
    std::remove(posix);
    {
        // Captures around the press alone, so the three messages logged above stay out of the
        // comparison.
        LogCapture log;
        ASSERT_TRUE(GmViewDevKey(VIEW, 69, 6));
        EXPECT_EQ(g_logged, std::vector<std::string>{"AgentView log saved to disk"});
    }
    LogQueueDestroy(queue);
    std::string written;
    ASSERT_TRUE(TestReadFile(posix, &written));
    EXPECT_NE(written.find("Error: AgentView: selection (x)\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Fatal: a fatal one\r\n"), std::string::npos) << written;
    // The debug message was logged between the two others, so its absence shows that the report
    // picks by level and does not copy the whole tail.
    EXPECT_EQ(written.find("not an error"), std::string::npos) << written;
    std::remove(posix);
}

// The real switches of keys 34, 35 and 80: each model counter pushed on the first press is
// popped on the second, and the draw distance is lifted.
TEST_F(GmViewDevKeysTest, TheModelKeysPushAndPopTheirCountersInPairsAndKey80LiftsTheDrawDistance) {
    GmDevKeyProcsReset();
    // A copy by value, since the pointer leads to the live table that the next line overwrites.
    // Three real entries are put back from it and the rest stay recorders.
    const GmDevKeyProcs real = *GmDevKeyGetProcs();
    InstallRecorders();
    GmDevKeyGetProcs()->fullAnimRate = real.fullAnimRate;
    GmDevKeyGetProcs()->modelDebug = real.modelDebug;
    GmDevKeyGetProcs()->drawDistance = real.drawDistance;
    // The counters are compared with their values at the start rather than with fixed numbers,
    // because other code may hold them raised. From a start of 2, the first presses must give 3
    // and the second ones 2 again.
    ModelTestState before = {}, now = {};
    ModelGetTestState(&before);
    Press(34);
    Press(35);
    ModelGetTestState(&now);
    EXPECT_EQ(now.fullDetail, before.fullDetail + 1);
    EXPECT_EQ(now.staticMaterials, before.staticMaterials + 1);
    EXPECT_EQ(now.impostorsDisabled, before.impostorsDisabled + 1);
    Press(34);
    Press(35);
    ModelGetTestState(&now);
    EXPECT_EQ(now.fullDetail, before.fullDetail);
    EXPECT_EQ(now.staticMaterials, before.staticMaterials);
    EXPECT_EQ(now.impostorsDisabled, before.impostorsDisabled);
    // A finite distance is set first, so that the lifted value afterwards can only come from the
    // key.
    MapSetDrawDistance(2500.0f);
    Press(80);
    EXPECT_EQ(MapGetDrawDistance(), MAP_DRAW_DISTANCE_NONE);
}

TEST_F(GmViewDevKeysTest, ASkillUseReportNamesTheAgentTheVerbAndTheSkillAsAChatLineOfKind5) {
    const struct {
        uint32_t msgId, agent;
        const char16_t* verb;
        uint32_t nameId; // the name's string id: the agent's, or 3 without one
    } cases[] = {
        {0x10000023, 4, u" canceled ", 1204},
        {0x10000024, 4, u" executed ", 1204},
        {0x10000025, 4, u" used ", 1204},
        {0x10000026, 4, u" was interrupted while using ", 1204},
        {0x10000027, 4, u" is warming up ", 1204},
        {0x10000025, 9, u" used ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.verb));
        // Emptied for each row, so that a report which posts nothing fails instead of passing on
        // the previous row's text.
        s_posted.clear();
        // The record is the agent followed by the skill. The report is called directly, so key 76
        // need not have subscribed anything.
        const uint32_t record[2] = {c.agent, 17};
        GmViewSkillUseReport(c.msgId, record);
        // The line is three coded parts in a row: the agent's name, string 8 with the verb as its
        // text parameter, and the skill's name. Agent 4 canceling skill 17 gives 1204, then 8 with
        // " canceled ", then 5017; agent 9, who has no name, starts with 3 instead.
        const char16_t* expected =
            TextConcatCoded(TextConcatCoded(TextMakeCoded(c.nameId),
                                            TextMakeCodedParams(8, {TextParamText(PARAM_STR1, c.verb)})),
                            TextMakeCoded(5017));
        EXPECT_EQ(s_posted, std::u16string(expected));
        EXPECT_EQ(s_postedKind, 5u);
    }
}

TEST_F(GmViewDevKeysTest, AReportAfterTheRightsWereRevokedIsLoggedAndDropped) {
    // The rights are looked at again when a report arrives, so a subscription made earlier does
    // not keep the lines coming.
    s_gameMaster = false;
    LogCapture log;
    const uint32_t record[2] = {4, 17};
    GmViewSkillUseReport(0x10000024, record);
    EXPECT_EQ(s_calls, Calls{});
    // Has to stop the test when it fails, because the next check reads the first logged line.
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_NE(g_logged[0].find("no game master"), std::string::npos);
}

} // namespace GmViewDevKeysTestLocal
