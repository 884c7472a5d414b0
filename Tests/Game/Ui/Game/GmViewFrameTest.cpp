// The game view's frame: the camera handed over before every message (not while the eye
// equals the target), the view's camera with its perspective and the invalid-frustum
// report, the update, tick and rendered messages in their order (recorders over the
// view's frame services and seams), and the hover with its cursor art.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Game/Ui/Game/GmWalkLocal.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace GmViewFrameTestLocal {

// Both ids index s_rows, and the mission source hands out rows without a bounds check, so they
// must stay below MISSIONS.
constexpr uint32_t OUTPOST_MISSION = 200, EXPLORABLE_MISSION = 201;
// Zeroed before each test and handed out by address, so a test can still change a row's flags
// after the sources have been installed.
ConstMissionClientData s_rows[MISSIONS];
GmApiSources s_sources;

// Every recorded call of the frame services and the view's seams, in order.
std::vector<std::string> s_calls;
// A call is stored as its name followed by its arguments, separated by spaces. Only() selects by
// the start of this text, so the name has to come first.
void Call(const std::string& name) {
    s_calls.push_back(name);
}

// What the recorders answer.
struct Script {
    float eye[3], target[3], fov;         // what the camera update writes
    bool cameraWrites;                    // false: the camera has no view and writes nothing
    bool postEnabled;                     // the player's post-processing switch
    bool cinematic;                       // a cinematic runs
    bool held;                            // a mouse button is held
    std::vector<uint32_t> picks;          // the agents the picks find, in turn (then 0)
    // Indexes picks and goes up on every pick, also past the end of the list. A test that refills
    // picks has to set it back to 0, or the new entries are skipped.
    unsigned pickCount;                   // picks made so far
    // SetUp gives this list and allegiances 16 entries, and the recorders index both unchecked, so
    // agent ids in a script must stay below 16.
    std::vector<uint32_t> types;          // agent id -> view type (index)
    std::vector<uint8_t> allegiances;     // agent id -> allegiance (index)
    const TArray<HGrModel>* collectExtra; // the extra list the map collection was given
    const TArray<HGrModel>* renderExtra;  // and the post pass
    uint32_t hover;                       // the last hover target set
};
Script s_script;

class GmViewFrameTest : public CtlTextTest {
protected:
    // Each global module is first brought back to a known state and only then given its
    // replacements. The recorders go in last, after the script and the call list are fresh, so
    // nothing from the setup shows up in a test's expectations.
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        ParamResetForTests();
        // The context in the slot is destroyed before the new one takes its place, so every test
        // joins a mission with no configuration or progress bars from the test before.
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        GmPlaceholderFrames::Reset();
        GmViewSeamsReset();
        GmViewSeams* seams = GmViewGetSeams();
        seams->childProc = GmPlaceholderFrames::ChildProc;
        seams->atAvoidUpdate = [](float seconds) { Call("atAvoidUpdate " + std::to_string(seconds)); };
        // Walking's step shows as the question for the walking player's agent.
        GmWalkResetState();
        // The current walk world is copied and only one entry is changed, so the other entries
        // keep their reset behaviour. The answer 0 means no agent, so a step shows itself as the
        // question and nothing more.
        GmWalkWorld walk = GmWalkGetWorld();
        walk.playerAgent = [](uint32_t player) -> uint32_t {
            Call("walk player " + std::to_string(player));
            return 0;
        };
        GmWalkSetWorld(&walk);
        GmViewSeamCallsReset();
        GmCamReset();
        memset(s_rows, 0, sizeof(s_rows));
        // Starting from the sources already in place keeps every other lookup working while the
        // mission rows come from s_rows.
        s_sources = *GmApiGetSources();
        s_sources.mission = [](unsigned index) -> const ConstMissionClientData* { return &s_rows[index]; };
        GmApiSetSources(&s_sources);
        s_calls.clear();
        // A fresh script has cameraWrites false and an eye and target of zero, so the view has no
        // usable camera until a test supplies one.
        s_script = Script{};
        s_script.types.assign(16, 0);
        s_script.allegiances.assign(16, 0);
        InstallRecorders();
    }
    void TearDown() override {
        // The view goes first, while the recorders, seams and sources that its procedure may call
        // are still installed. The check covers tests that have destroyed their own view and those
        // where m_view is no longer valid.
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        GmViewFrameProcsReset();
        GmApiSetSources(nullptr);
        GmViewSeamsReset();
        GmWalkSetWorld(nullptr);
        ParamResetForTests();
        PrefResetForTests();
        // The transform stacks are global and several tests move their top matrices, so both are
        // put back to identity for whichever test runs next.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        CtlTextTest::TearDown();
    }
    // Writes into the live table, so it can replace a single entry or all of them at any time.
    // GmViewFrameProcsReset undoes it, and tests that need a real step call that and then override
    // just what they must.
    static void InstallRecorders() {
        GmViewFrameProcs* p = GmViewGetFrameProcs();
        p->download = [] { Call("DownloadUpdate"); };
        p->textUpdate = [](uint32_t ms) { Call("TextUpdate " + std::to_string(ms)); };
        p->textRecycle = [] { Call("TextRecycleBuffers"); };
        p->flush = [](uint32_t ms) { Call("GcFlushTick " + std::to_string(ms)); };
        p->camUpdate = [](float dt, float eye[3], float target[3], float* fov) {
            Call("GmCamUpdate " + std::to_string(dt));
            // Returning early leaves the caller's eye, target and field of view as they were,
            // which is how the view sees a camera that has nothing to show.
            if (!s_script.cameraWrites)
                return;
            memcpy(eye, s_script.eye, sizeof(s_script.eye));
            memcpy(target, s_script.target, sizeof(s_script.target));
            *fov = s_script.fov;
        };
        // This only records. While it is installed an update does not touch the view transform
        // through this step, so a look-at matrix found there must come from somewhere else, such
        // as the hand-over before a message. Only the x values are logged, which is enough to tell
        // eye from target.
        p->setCamera = [](uint32_t, const float eye[3], const float target[3], float fov) {
            Call("GmViewSetCamera " + std::to_string(eye[0]) + " " + std::to_string(target[0]) + " " +
                 std::to_string(fov));
        };
        p->avSetEye = [](const float eye[3], const float target[3]) {
            Call("AvSetEye " + std::to_string(eye[0]) + " " + std::to_string(target[0]));
        };
        p->personUpdate = [](float seconds) { Call("PersonUpdate " + std::to_string(seconds)); };
        p->avUpdate = [](float seconds) {
            Call("AvUpdate " + std::to_string(seconds));
            return 0;
        };
        p->missionTick = [](float seconds) { Call("missionTick " + std::to_string(seconds)); };
        p->modelAdvance = [](float seconds) { Call("ModelAdvanceTime " + std::to_string(seconds)); };
        p->mapUpdate = [](float elapsed, const float eye[3], const float target[3], const float up[3],
                          float direction[3]) {
            Call("MapUpdate " + std::to_string(elapsed) + " " + std::to_string(eye[0]) + " " +
                 std::to_string(target[0]) + " up " + std::to_string(up[2]));
            // Only the x component is written. It comes back in the ModelViewSet record as
            // 1.000000, which shows that the direction produced here is the one passed on.
            direction[0] = 1;
        };
        p->modelViewSet = [](const float eye[3], const float direction[3]) {
            Call("ModelViewSet " + std::to_string(eye[0]) + " " + std::to_string(direction[0]));
        };
        p->avCollect = [](float seconds, TArray<HGrModel>*) { Call("AvCollectModels " + std::to_string(seconds)); };
        p->mapCollect = [](float seconds, TArray<HGrModel>*, TArray<HGrModel>* extra, int* clear, uint32_t* colour) {
            Call("MapCollectModels " + std::to_string(seconds));
            // The pointer is kept for comparison, not for its contents: null means no scene
            // buffers. The clear flag and colour set next must reach the post pass, where
            // 0xFF102030 is printed in decimal as 4279246896.
            s_script.collectExtra = extra;
            *clear = 1;
            *colour = 0xFF102030;
        };
        p->postRender = [](const TArray<HGrModel>*, const TArray<HGrModel>* extra, uint32_t clear, uint32_t colour) {
            Call("PostProcRender " + std::to_string(clear) + " " + std::to_string(colour));
            s_script.renderExtra = extra;
        };
        p->postEnabled = [] { return s_script.postEnabled; };
        p->deviceFlush = [] { Call("GrDeviceFlush"); };
        p->pick = [](uint32_t filter, const float point[2]) -> uint32_t {
            char text[64];
            snprintf(text, sizeof(text), "pick 0x%X %.2f %.2f", filter, point[0], point[1]);
            Call(text);
            // The counter moves even when the list has run out, and a pick beyond the list finds
            // agent 0, meaning nothing under the mouse.
            const unsigned i = s_script.pickCount++;
            return i < s_script.picks.size() ? s_script.picks[i] : 0;
        };
        p->setHover = [](uint32_t agent) {
            Call("AvSetHover " + std::to_string(agent));
            s_script.hover = agent;
        };
        p->agentType = [](uint32_t agent) { return s_script.types[agent]; };
        p->allegiance = [](uint32_t agent) { return s_script.allegiances[agent]; };
        p->buttonHeld = [](uint32_t) { return s_script.held; };
        p->cinematic = [] { return s_script.cinematic; };
        p->cursorSet = [](uint32_t, uint32_t art) { Call("cursor " + std::to_string(art)); };
        p->cursorClear = [](uint32_t) { Call("cursor none"); };
    }
    // Sets the mission context directly instead of going through a join. It must run before
    // MakeView in a test, so the view is created with the right kind of player and map. An
    // observer gets player id 0, anyone else id 3.
    static void Join(bool observer, bool outpost) {
        MissionCliContext* c = MissionCliGetContext();
        c->playerFlags = observer ? (uint32_t)PLAYER_FLAG_OBSERVER : 0u;
        c->playerId = observer ? 0 : 3;
        c->map = outpost ? (uint32_t)MISSION_MAP_OUTPOST : 1u;
        c->missionId = outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION;
    }
    // The layout pass completes the creation, and the calls recorded up to then are dropped, so a
    // test sees only what its own messages cause. The script is left alone and may be filled
    // before or after.
    void MakeView() {
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        FrameLayoutPass();
        s_calls.clear();
    }
    // The frame system hands these messages to the view's procedure itself.
    void Deliver(uint32_t msgId, void* msg) {
        const FrameMsgHdr hdr = {m_view, msgId, nullptr, 0, 0, 0};
        GmViewProc(&hdr, msg, nullptr);
    }
    // Both time fields get the same value. The words pointer is null by default, so the update
    // also has to work when no one wants the random word.
    void SendUpdate(float seconds, uint32_t* words = nullptr) {
        FrameMsgUpdate update = {seconds, seconds, words};
        Deliver(FRAME_MSG_UPDATE, &update);
    }
    // The two times are separate arguments so that a test can give them different values and see
    // which clock each step follows.
    void SendTick(float seconds, float gameSeconds) {
        FrameMsgTick tick = {seconds, gameSeconds};
        Deliver(FRAME_MSG_TICK, &tick);
    }
    void SendRendered(float seconds) {
        FrameMsgRendered rendered = {seconds};
        Deliver(FRAME_MSG_RENDERED, &rendered);
    }
    // The button word matters even for a plain move: with 0 the view makes no pick, so hover tests
    // pass 1.
    void SendMouseMove(float x, float y, uint32_t button) {
        FrameMsgMouse move = {};
        move.button = button;
        move.point = FrameVec2{x, y};
        Deliver(FRAME_MSG_MOUSE_MOVE, &move);
    }
    // The camera the script gives, set through one update.
    void GiveCamera() {
        // The switch stays on afterwards, so later updates in the same test produce this camera
        // again. Eye and target differ on every axis, and the view keeps them for the following
        // messages, which is why later records show 100 and 150.
        s_script.cameraWrites = true;
        s_script.eye[0] = 100, s_script.eye[1] = 200, s_script.eye[2] = -300;
        s_script.target[0] = 150, s_script.target[1] = 260, s_script.target[2] = -40;
        s_script.fov = 1.0f;
        SendUpdate(0.25f);
        s_calls.clear();
    }
    // Calls of one kind (their first word).
    static std::vector<std::string> Only(const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const std::string& call : s_calls)
            for (const std::string& name : names)
                if (call.compare(0, name.size(), name) == 0)
                    out.push_back(call);
        return out;
    }

    uint32_t m_view = 0;
};

// Compares bytes, so even 0 and -0 count as different. That works here because both matrices are
// built by the same transform functions from the same input.
bool SameMatrix(const GrMatrix& a, const GrMatrix& b) {
    return memcmp(&a, &b, sizeof(GrMatrix)) == 0;
}

// Works out the expected matrix on a pushed level and pops it again, so the view transform under
// test is not disturbed. The result is copied before the pop because the pointer refers to the
// level about to go. Up is (0, 0, -1), so smaller z is higher.
GrMatrix LookAt(const float eye[3], const float target[3]) {
    static const float up[3] = {0, 0, -1};
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const GrMatrix m = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    return m;
}

// ---- the camera hand-over ------------------------------------------------------------------------

TEST_F(GmViewFrameTest, EveryMessageHandsTheCameraOverUnlessEyeEqualsTarget) {
    Join(false, true);
    MakeView();
    const float nudge[3] = {5, 5, 5};
    // The order matters: once a camera has been given the view keeps it, so the case without one
    // has to run first.
    const struct {
        bool camera; // the camera has produced a view
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        if (c.camera)
            GiveCamera();
        // Any message will do; the view transform is moved away first.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        // The translation makes the matrix differ from identity and from the expected look-at. An
        // unchanged matrix then proves that nothing was set, and a changed one that the message
        // itself did it.
        GrTransformTranslate(GR_TRANSFORM_VIEW, nudge);
        const GrMatrix moved = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        FrameSendMessage(m_view, 0x10000fff, nullptr, nullptr); // one the view does not handle
        const GrMatrix& now = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        if (c.camera)
            EXPECT_TRUE(SameMatrix(now, LookAt(s_script.eye, s_script.target)));
        else
            EXPECT_TRUE(SameMatrix(now, moved)) << "a degenerate camera sets nothing";
    }
}

TEST_F(GmViewFrameTest, AnUpdateWithoutACameraViewSetsNoCamera) {
    Join(false, true);
    MakeView();
    // Without a camera the eye and target are both zero and therefore equal, which skips the
    // camera set. The sound of the order is unaffected: AvSetEye is still called, with the zeros.
    SendUpdate(0.5f);
    EXPECT_TRUE(Only({"GmViewSetCamera"}).empty());
    EXPECT_EQ(Only({"AvSetEye"}), std::vector<std::string>{"AvSetEye 0.000000 0.000000"});
}

// ---- the view's camera --------------------------------------------------------------------------

TEST_F(GmViewFrameTest, SetCameraLooksFromEyeToTargetOrLogsAnInvalidFrustumAndResetsTheView) {
    Join(false, true);
    MakeView();
    GmViewFrameProcsReset(); // the real camera set, with the recorders' cinematic answer gone
    GmViewGetFrameProcs()->cinematic = [] { return false; };
    const struct {
        float eye[3], target[3];
        bool valid;
    } cases[] = {
        {{100, 200, -300}, {150, 260, -40}, true},
        {{2e6f, 0, -100}, {2e6f + 100, 0, -100}, false}, // every corner beyond the limit
    };
    // The valid case runs first and leaves a look-at matrix on the stack, so the identity found
    // after the invalid case shows a real reset and not the starting state.
    for (const auto& c : cases) {
        LogCapture log;
        GmViewSetCamera(m_view, c.eye, c.target, 1.0f);
        const GrMatrix& view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        if (c.valid) {
            EXPECT_TRUE(SameMatrix(view, LookAt(c.eye, c.target)));
            EXPECT_TRUE(g_logged.empty());
            continue;
        }
        GrMatrix identity;
        // Built on a pushed level, so the matrix the camera set left on top is still the one being
        // compared.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        identity = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        EXPECT_TRUE(SameMatrix(view, identity)) << "the view transform is reset";
        // Five heading lines, with the field of view logged twice, and one line for each of the
        // eight frustum corners make 13. It is an assertion because the checks below index the log
        // directly.
        ASSERT_EQ(g_logged.size(), 13u);
        EXPECT_EQ(g_logged[0], "Invalid frustum:");
        EXPECT_EQ(g_logged[1], "Fov = 1.000000");
        EXPECT_EQ(g_logged[2], "Position = 2000000.000000, 0.000000, -100.000000");
        EXPECT_EQ(g_logged[3], "Target = 2000100.000000, 0.000000, -100.000000");
        EXPECT_EQ(g_logged[4], "Fov = 1.000000");
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(g_logged[5 + i].rfind("Point " + std::to_string(i) + ": ", 0), 0u) << g_logged[5 + i];
    }
}

TEST_F(GmViewFrameTest, ThePerspectiveSpansTheHeightUnlessACinematicRunsOrTheOldFovFlagIsSet) {
    Join(false, true);
    MakeView();
    const float eye[3] = {0, 0, -100}, target[3] = {100, 0, -100};
    // Only the first case, with neither a cinematic nor the flag, expects perspective flag 2.
    // Either condition alone brings it down to 0.
    const struct {
        bool cinematic;
        const char16_t* commandLine;
        uint32_t flags;
    } cases[] = {
        {false, u"", 2},
        {true, u"", 0},
        {false, u"-oldfov", 0},
    };
    for (const auto& c : cases) {
        ParamResetForTests();
        ParamParseCommandLine(c.commandLine);
        s_script.cinematic = c.cinematic;
        // The expected projection is made with the same field of view and far distance and then
        // wiped to identity, so the final match can only come from GmViewSetCamera.
        FrameSetPerspective(m_view, 1.0f, GM_VIEW_FAR, c.flags);
        const GrMatrix expected = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GmViewSetCamera(m_view, eye, target, 1.0f);
        EXPECT_TRUE(SameMatrix(*GrTransformGetTop(GR_TRANSFORM_PROJECTION), expected)) << c.flags;
    }
}

TEST_F(GmViewFrameTest, SetCameraWithoutAFieldOfViewIsAFaultOfTheCaller) {
    Join(false, true);
    MakeView();
    const float eye[3] = {0, 0, -100}, target[3] = {100, 0, -100};
    // The death test runs the call in a child process, so the failed assertion ends that process
    // and not the test run. The pattern ties the failure to the check on the field of view.
    EXPECT_DEATH(GmViewSetCamera(m_view, eye, target, 0.0f), "fov != 0.0f");
}

// ---- update, tick, rendered -----------------------------------------------------------------------

TEST_F(GmViewFrameTest, TheUpdateRunsItsStepsInOrderAndWritesARandomWordAndZero) {
    Join(false, true);
    MakeView();
    s_script.cameraWrites = true;
    // The other components stay zero from the fresh script. One differing coordinate is enough to
    // make eye and target unequal, so the camera set appears in the list.
    s_script.eye[0] = 100, s_script.target[0] = 150, s_script.fov = 1.0f;
    // Both words start with a filler so that a write can be told from no write. The first is
    // random, so only its change can be checked; the second has to be exactly 0.
    uint32_t words[2] = {0xDEADBEEF, 0xDEADBEEF};
    SendUpdate(0.25f, words);
    // The text step takes milliseconds, so 0.25 seconds arrives as 250, while the other timed
    // steps keep seconds. The camera comes before the eye and avoidance steps because they work
    // with what it has just written.
    const std::vector<std::string> expected = {
        "DownloadUpdate",
        "TextUpdate 250",
        "TextRecycleBuffers",
        "GcFlushTick 16", // the mission has no "MsgQueueFlushMs"
        "GmCamUpdate 0.250000",
        "GmViewSetCamera 100.000000 150.000000 1.000000",
        "AvSetEye 100.000000 150.000000",
        "atAvoidUpdate 0.250000",
        "PersonUpdate 0.250000",
    };
    EXPECT_EQ(s_calls, expected);
    EXPECT_NE(words[0], 0xDEADBEEFu);
    EXPECT_EQ(words[1], 0u);

    // A mission that names its flush interval sets it.
    MissionCliGetContext()->config.named["MsgQueueFlushMs"] = 40;
    s_calls.clear();
    SendUpdate(0.25f);
    EXPECT_EQ(Only({"GcFlushTick"}), std::vector<std::string>{"GcFlushTick 40"});
}

TEST_F(GmViewFrameTest, TheTickSkipsWalkingForObserversTicksTheMissionAndDecaysTheActionCounter) {
    // The mission's parts advance by the game's seconds, the record's second value.
    const struct {
        bool observer;
        // The counter falls by the first time value and stops at zero: 3.0 less 1.0 leaves 2.0,
        // and 0.5 less 1.0 gives 0.0, not -0.5.
        float attempts, seconds, after;
        std::vector<std::string> calls;
    } cases[] = {
        {false, 3.0f, 1.0f, 2.0f, {"walk player 3", "AvUpdate 1.000000", "missionTick 0.500000"}},
        {true, 0.5f, 1.0f, 0.0f, {"AvUpdate 1.000000", "missionTick 0.500000"}},
    };
    for (const auto& c : cases) {
        Join(c.observer, true);
        MakeView();
        GmViewSetActionAttempts(c.attempts);
        GmWalkSetPlayer(3); // an observer's view never asks walking for a step
        // The tick carries 1.0 and 0.5 seconds so the clocks can be told apart: AvUpdate shows the
        // first value and missionTick the second.
        SendTick(c.seconds, 0.5f);
        EXPECT_EQ(s_calls, c.calls) << c.observer;
        EXPECT_EQ(GmViewGetActionAttempts(), c.after) << c.observer;
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewFrameTest, TheRenderedFrameRunsTheSixStepsWithTheSceneBuffersAndThePostFlag) {
    // The outpost's row keeps flags of 0, so the two cases differ in whether the mission asks for
    // scene buffers as well as in the post-processing switch.
    s_rows[EXPLORABLE_MISSION].flags = 0x20000; // scene buffers in this explorable map
    const struct {
        bool outpost, postEnabled;
        bool buffers;
    } cases[] = {
        {true, false, false},
        {false, true, true},
    };
    for (const auto& c : cases) {
        Join(false, c.outpost);
        MakeView();
        GiveCamera();
        s_script.postEnabled = c.postEnabled;
        SendRendered(0.125f);
        // The 100 and 150 are the camera from GiveCamera, and 1.000000 is the direction that the
        // map recorder wrote. No mouse move came first, so no pick or cursor call belongs in the
        // list.
        const std::vector<std::string> expected = {
            "ModelAdvanceTime 0.125000",
            "MapUpdate 0.125000 100.000000 150.000000 up -1.000000",
            "ModelViewSet 100.000000 1.000000",
            "AvCollectModels 0.125000",
            "MapCollectModels 0.125000",
            "PostProcRender 1 4279246896",
            "GrDeviceFlush",
        };
        EXPECT_EQ(s_calls, expected) << c.outpost;
        // Without scene buffers the map collection gets a null extra list. The post pass must be
        // given the very same pointer in both cases, or models collected into the list would not
        // be drawn from it.
        EXPECT_EQ(s_script.collectExtra != nullptr, c.buffers);
        EXPECT_EQ(s_script.renderExtra, s_script.collectExtra);
        EXPECT_EQ((GmViewGetState() & GM_VIEW_SCENE_BUFFERS) != 0, c.buffers);
        EXPECT_EQ((GmViewGetState() & GM_VIEW_POST_EFFECT) != 0, c.postEnabled);
        FrameDestroy(m_view);
    }
}

// The world's post-process pass is skipped while the world map covers the screen (open,
// and its own show byte clear) and while a view made in a cinematic waits for its begin.
TEST_F(GmViewFrameTest, ThePostPassIsSkippedUnderTheOpenWorldMapAndBeforeTheCinematicOfTheSetupBegins) {
    // Renders one frame and asks for both the post pass and the device flush. The list is cleared
    // first but not afterwards, so the caller can still look at the other calls of that frame.
    const auto drawsWorld = [this] {
        s_calls.clear();
        SendRendered(0.125f);
        return !Only({"PostProcRender"}).empty() && !Only({"GrDeviceFlush"}).empty();
    };
    Join(false, true);
    // A view made inside a cinematic: no world until the cinematic's begin.
    m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, (void*)GM_VIEW_CREATE_IN_CINEMATIC, nullptr);
    // MakeView is not used here because the view needs a creation parameter, so the layout pass it
    // would have made is done by hand.
    FrameLayoutPass();
    GiveCamera();
    EXPECT_FALSE(drawsWorld()) << "created in a cinematic";
    EXPECT_FALSE(Only({"MapCollectModels"}).empty()) << "the map's pass still runs";
    FrameBroadcastMessage(0x10000075, nullptr, nullptr);
    EXPECT_TRUE(drawsWorld()) << "the cinematic began";
    FrameBroadcastMessage(0x10000079, nullptr, nullptr);
    EXPECT_TRUE(drawsWorld()) << "the cinematic ended";

    // The world map: drawn over while it fades in, skipped once it is open.
    GmViewShowWorldMap(m_view, true);
    EXPECT_TRUE(drawsWorld()) << "fading in";
    // The fade is finished by delivering its timer message directly instead of waiting. The shown
    // flag is asserted next, since the skip expected below depends on the map being fully open.
    FrameMsgTimer timer = {1, 0.3f};
    Deliver(FRAME_MSG_TIMER, &timer);
    ASSERT_TRUE(GmViewGetState() & GM_VIEW_WORLD_MAP_SHOWN);
    EXPECT_FALSE(drawsWorld()) << "open";
    // A cinematic hides the world map itself (show type 1): the world shows again.
    FrameBroadcastMessage(0x10000075, nullptr, nullptr);
    // A nonzero show byte means the control is hidden for some reason. The map is still open at
    // this point, so being open is not enough by itself to skip the world.
    EXPECT_NE(GmViewGetShowByte(GM_CONTROL_WORLD_MAP), 0u);
    EXPECT_TRUE(drawsWorld()) << "the world map hidden by a cinematic";
    FrameBroadcastMessage(0x10000079, nullptr, nullptr);
    EXPECT_FALSE(drawsWorld()) << "the world map shown again";
    GmViewShowWorldMap(m_view, false);
    // The world is drawn from the moment the closing starts, since the map no longer covers it
    // completely while it fades.
    EXPECT_TRUE(drawsWorld()) << "closing";
}

TEST_F(GmViewFrameTest, TheRealTickAdvancesTheMissionsProgressBars) {
    Join(false, true);
    MakeView();
    // Brings back the real mission tick, then replaces only the agents' update, which has no part
    // in this result.
    GmViewFrameProcsReset();
    GmViewGetFrameProcs()->avUpdate = [](float) { return 0; };
    MissionCliBar* bar = new MissionCliBar{};
    bar->barId = 3;
    bar->rate = 0.25f;
    bar->fill = 0.5f;
    MissionCliContext* c = MissionCliGetContext();
    // A bar is found by its id as an index, so the list needs four entries to hold id 3. The same
    // bar also goes into the order list, as the context keeps both.
    c->progress.bars.resize(4);
    c->progress.bars[3] = bar;
    c->progress.order.push_back(bar);
    SendTick(1.0f, 1.0f);
    MissionCliProgress progress = {};
    ASSERT_EQ(MissionCliProgressGet(3, &progress), 1);
    // The start of 0.5 plus a rate of 0.25 over one game second gives 0.75. All three values are
    // exact in binary, so plain equality is enough.
    EXPECT_EQ(progress.fill, 0.75f);
}

// ---- the interface hidden ----------------------------------------------------------------------------

TEST_F(GmViewFrameTest, WithTheInterfaceHiddenTheWorldStillDrawsAndTheHudDoesNot) {
    Size(1000, 1000);
    Join(false, true);
    MakeView();
    GiveCamera();
    const uint32_t hud[] = {FrameGetChild(m_view, 12), FrameGetChild(m_view, 94), FrameGetChild(m_view, 85),
                            FrameGetChild(m_view, 101), FrameGetChild(m_view, 111)};
    // A missing child would have id 0 and would later pass as not drawn, so each one must exist
    // before the interface is hidden.
    for (uint32_t child : hud)
        ASSERT_TRUE(child);
    auto drawn = [](uint32_t frame) {
        const TArray<Frame*>* order = FrameCacheDrawOrder();
        for (unsigned i = 0; i < order->Count(); ++i)
            if (order->Data()[i]->msg.m_id == frame)
                return true;
        return false;
    };
    // Being in the draw order is not the same as having a viewport. This looks through the draw
    // commands for one of kind 1 that belongs to the frame.
    auto viewCall = [](uint32_t frame) {
        for (const FrameDrawCommandInfo& cmd : FrameCacheDrawList())
            if (cmd.kind == 1 && cmd.frameId == frame)
                return true;
        return false;
    };
    Pass();
    EXPECT_TRUE(drawn(m_view));
    for (uint32_t child : hud)
        EXPECT_TRUE(drawn(child)) << FrameGetCode(child);

    EXPECT_FALSE(FrameDrawAllPush(0));
    Tick(16);
    Render();
    EXPECT_TRUE(drawn(m_view));
    EXPECT_TRUE(viewCall(m_view)) << "the view still gets its viewport";
    // The map and the agents are drawn (the frame's smoothed time is the frame system's).
    std::vector<std::string> world;
    // Cuts each record at its first space to drop the times. A name without arguments has no
    // space, and the cut then keeps all of it. The list was last cleared in GiveCamera, so the
    // exact match also shows that the world was drawn once since then.
    for (const std::string& call : Only({"AvCollectModels", "MapCollectModels", "PostProcRender", "GrDeviceFlush"}))
        world.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(world, (std::vector<std::string>{"AvCollectModels", "MapCollectModels", "PostProcRender", "GrDeviceFlush"}));
    for (uint32_t child : hud)
        EXPECT_FALSE(drawn(child)) << FrameGetCode(child);
    // The controls must be back in the draw order straight away, with no tick or render in
    // between.
    EXPECT_TRUE(FrameDrawAllPush(1));
    for (uint32_t child : hud)
        EXPECT_TRUE(drawn(child)) << FrameGetCode(child);
}

// ---- hover and cursor ---------------------------------------------------------------------------------

TEST_F(GmViewFrameTest, TheHoverPicksOnOneFrameInFourWithTheFilterOfPlayersOrObservers) {
    // The two filters differ in one bit, 0x2000000, which is set for players and clear for
    // observers. The point is passed on as the mouse move gave it.
    const struct {
        bool observer;
        const char* pick;
    } cases[] = {
        {false, "pick 0x60026DB 0.25 -0.50"},
        {true, "pick 0x40026DB 0.25 -0.50"},
    };
    for (const auto& c : cases) {
        Join(c.observer, true);
        MakeView();
        SendMouseMove(0.25f, -0.5f, 1);
        // Nine frames are just enough for a third pick. A pick on every frame would give nine
        // records, and one frame fewer would give two.
        for (int frame = 0; frame < 9; ++frame)
            SendRendered(0.1f);
        EXPECT_EQ(Only({"pick"}), (std::vector<std::string>{c.pick, c.pick, c.pick})) << "frames 0, 4 and 8";
        FrameDestroy(m_view);
    }
}

TEST_F(GmViewFrameTest, TheCursorFollowsTheAgentTypeAndAHeldButtonKeepsTheHoverTarget) {
    Join(false, true);
    MakeView();
    s_script.types[5] = GM_AGENT_TYPE_CHARACTER, s_script.allegiances[5] = GM_ALLEGIANCE_HOSTILE;
    s_script.types[6] = GM_AGENT_TYPE_CHARACTER, s_script.allegiances[6] = 1;
    s_script.types[7] = 0x200; // a gadget
    // The steps build on each other: the cursor and hover target left by one are the starting
    // point of the next, so they cannot be reordered freely. The gadget records no cursor call
    // because its art equals the friendly character's, 9075, and the art is set only when it
    // changes.
    const struct {
        uint32_t agent;
        bool held;
        const char* cursor; // null: unchanged
        uint32_t hover;     // the hover target after the frame
    } steps[] = {
        {5, false, "cursor 9077", 5}, // a hostile character
        {6, false, "cursor 9075", 6}, // a friendly one after it
        {7, true, nullptr, 6},        // a gadget under a held button: same art, hover kept
        {5, true, "cursor 9077", 6},  // the cursor still follows while the button is held
        {0, false, "cursor none", 0}, // over nothing
    };
    SendMouseMove(0.1f, 0.1f, 1);
    for (const auto& step : steps) {
        s_calls.clear();
        s_script.picks = {step.agent};
        s_script.pickCount = 0;
        s_script.held = step.held;
        // Four frames hold exactly one pick frame, so the single scripted agent is used once. A
        // second pick would find 0 and spoil the step's hover and cursor.
        for (int frame = 0; frame < 4; ++frame)
            SendRendered(0.1f);
        const std::vector<std::string> cursor = Only({"cursor"});
        if (step.cursor)
            EXPECT_EQ(cursor, std::vector<std::string>{step.cursor}) << step.agent;
        else
            EXPECT_TRUE(cursor.empty()) << step.agent;
        EXPECT_EQ(s_script.hover, step.hover) << step.agent;
    }
}

TEST_F(GmViewFrameTest, NoPickWithoutAButtonWordInTheMoveAndNoCursorInACinematic) {
    Join(false, true);
    MakeView();
    s_script.types[5] = GM_AGENT_TYPE_CHARACTER;
    // A move whose button word is 0 gives no pick at all.
    SendMouseMove(0.1f, 0.1f, 0);
    s_script.picks = {5};
    // The first frame of a new view is a pick frame and an agent is ready to be found, so the
    // missing pick is due to the button word.
    SendRendered(0.1f);
    EXPECT_TRUE(Only({"pick", "AvSetHover"}).empty());
    // In a cinematic the view's own cursor goes every frame and nothing is picked.
    SendMouseMove(0.2f, 0.2f, 1);
    s_script.cinematic = true;
    // Four frames would contain a pick if the cinematic did not prevent it. The cursor is cleared
    // on each of them, unlike the hover's cursor, which is touched only on a change.
    for (int frame = 0; frame < 4; ++frame)
        SendRendered(0.1f);
    EXPECT_TRUE(Only({"pick"}).empty());
    EXPECT_EQ(Only({"cursor"}), std::vector<std::string>(4, "cursor none"));
}

// ---- the sticks and the look drag ----------------------------------------------------------------

TEST_F(GmViewFrameTest, TheRightStickSetsTheCamerasTurnRateAndALookDragTurnsTheCamera) {
    Join(false, true);
    MakeView();
    const struct {
        bool invert;
        float rate[2];
    } cases[] = {{false, {0.5f, 0.25f}}, {true, {0.5f, -0.25f}}};
    for (const auto& c : cases) {
        GmCamSetInvertY(c.invert);
        // The fourth and fifth values are the ones that become the turn rates. The 0.1 and 0.2
        // before them differ, so a mix-up of the axes would show. Inverting changes the sign of
        // the second rate only, 0.25 to -0.25.
        EventPadAxes axes = {0, 0.1f, 0.2f, 0.5f, 0.25f, 0, 0};
        Deliver(FRAME_MSG_GAMEPAD_INPUT, &axes);
        EXPECT_EQ(GmCamGet()->m_rotationRate[0], c.rate[0]);
        EXPECT_EQ(GmCamGet()->m_rotationRate[1], c.rate[1]) << "inverted " << c.invert;
    }
    // The mouse moved while looking: the camera hears a rotation (its rotate timer starts over).
    GmCamGet()->m_rig.timers[GM_CAM_TIMER_ROTATE] = 3.0f;
    FrameMsgMouse motion = {};
    motion.point = FrameVec2{0.01f, -0.02f};
    motion.buttonState = GM_CAM_ROTATE_LOOK;
    Deliver(FRAME_MSG_MOUSE_MOTION, &motion);
    EXPECT_EQ(GmCamGet()->m_rig.timers[GM_CAM_TIMER_ROTATE], 0.0f);
}

} // namespace GmViewFrameTestLocal
