// The cinematic client: the script stream written by the assembler and read back, and
// scripts played on a fake frame clock (every time comes from the dt handed to
// CinematicCliUpdate) with the game camera answered by a listener frame, the sounds
// read from the play-request observer and the characters as test views.
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvLocal.h"
#include "Game/Cinematic/CineScript.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/CineScriptAssembler.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Game/AgentView/AvTestView.h"
#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace CinematicCliTestLocal {

// Checks the cinematic client in two stages: scripts written as text are assembled and parsed,
// then whole scripts are streamed in as server messages and played frame by frame. In playback,
// Stream delivers the bytes, message 258 starts the script, 255 starts a group, and Frame advances
// time by its dt and returns the camera. Results are read from the recorded UI messages, the sound
// observer, the list of seam calls and the captured log. Character tokens have to arrive after the
// stream and are sent before play starts, because they belong to a script that already exists.
constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

// Looks for the text anywhere within a captured line. Lines stay in the list as a test goes on, so
// tests with several cases clear it when an earlier message could satisfy a later check.
bool Logged(const std::string& text) {
    for (const std::string& line : g_logged)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// ---- the stream ----------------------------------------------------------------------------------
TEST(CineScriptTest, TheStreamReadsAsTheAssemblerWroteIt) {
    // Gives the ground an altitude no script mentions, so a point's z of -42 can only come from
    // the map. The end of the test sets it back to 0 for the tests that follow.
    MapSeamSetGround(true, -42.0f, nullptr);
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> kinds; // the statements kept
        bool complete;
    } cases[] = {
        {"flag byte 0: no trigger bytes", "10 1 500 7; 28 2 0", {10, 28}, true},
        {"flag byte 1: a trigger byte in every common part", "flags 1; 10 9 1 500 7; 28 9 2 0", {10, 28}, true},
        {"points are no statements", "8 3 1 2 3; 9 4 10 20; 1 0 0 5", {1}, true},
        {"a statement cut short keeps those before it", "10 1 500 7; raw 11; raw 0", {10}, false},
        {"an id without a definition ends the parse", "28 1 0; raw 2; raw 0; raw 0", {28}, false},
        {"an id of 95 or more too", "28 1 0; raw 200", {28}, false},
        {"an invalid coded text ends the parse", "28 1 0; 34 1 0 s:1 5; 28 1 0", {28}, false},
        {"a valid coded text and an empty one pass", "34 1 0 s:108 5; 34 1 0 s: 5", {34, 34}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One capture for each case: the last case parses completely after several that fail, and
        // must not find their message.
        LogCapture log;
        const std::vector<uint8_t> bytes = CineScriptAssemble(c.text);
        CineParsed parsed;
        CineScriptParse(bytes.data(), (uint32_t)bytes.size(), &parsed);
        std::vector<uint32_t> kinds;
        for (const CineStatement& s : parsed.statements)
            kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(parsed.complete, c.complete);
        // The message must appear exactly when the parse stopped early, so both a missing and a
        // needless one fail.
        EXPECT_EQ(Logged("Invalid cinematic script received"), !c.complete);
    }
    // The fields land where their targets say; points 9 stand on the ground.
    const std::vector<uint8_t> bytes =
        CineScriptAssemble("flags 1; 10 9 3 -250 7; 23 0 1 0 30 190 -20 6; 8 3 1 2 3; 9 4 10 20");
    CineParsed parsed;
    CineScriptParse(bytes.data(), (uint32_t)bytes.size(), &parsed);
    // Four statements go in, but 8 and 9 only define points, which leaves the fade and the angle.
    // The points are then looked up by the ids 3 and 4 given in the script, not by position.
    ASSERT_EQ(parsed.statements.size(), 2u);
    const CineStatement& fade = parsed.statements[0];
    EXPECT_EQ(fade.trigger, 9u);
    EXPECT_EQ(fade.group, 3u);
    // Script times are milliseconds and become seconds, -250 giving -0.25; a negative time is kept
    // as it is.
    EXPECT_EQ(fade.time, -0.25f);
    EXPECT_EQ(fade.w[0], 7u);
    const CineStatement& angle = parsed.statements[1];
    EXPECT_EQ(CineWordFloat(angle.w[0]), 30.0f);
    EXPECT_FLOAT_EQ(CineWordFloat(angle.w[1]), -170.0f * kDeg) << "190 degrees reduce to -170";
    EXPECT_FLOAT_EQ(CineWordFloat(angle.w[2]), -20.0f * kDeg);
    EXPECT_EQ(angle.w[3], 6u);
    ASSERT_EQ(parsed.points.size(), 2u);
    EXPECT_EQ(parsed.points[3].z, 3.0f);
    EXPECT_EQ(parsed.points[4].x, 10.0f);
    EXPECT_EQ(parsed.points[4].z, -42.0f) << "the map's altitude";
    MapSeamSetGround(true, 0.0f, nullptr);
}

TEST(CineScriptTest, AnglesReduceIntoTheHalfOpenCircle) {
    // One full turn brings a value into range: 190 - 360 = -170 and -190 + 360 = 170. The upper
    // end, 180, belongs to the range, so -180 moves up to it.
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(190), -170 * kDeg);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(-190), 170 * kDeg);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(180), kPi);
    EXPECT_FLOAT_EQ(CineAngleFromDegrees(-180), kPi) << "-pi is outside (-pi, pi]";
    // Two full turns come off here, and the float arithmetic may leave a small remainder, hence a
    // tolerance instead of an equality.
    EXPECT_NEAR(CineAngleFromDegrees(720 + 45), 45 * kDeg, 1e-5f);
}

// ---- playback -------------------------------------------------------------------------------------
struct Camera {
    float position[3];
    float lookAt[3];
    // In radians, as the comparisons with 75 * kDeg show.
    float fov;
    // Bit 0 is set on the frame in which the script ends.
    uint32_t flags;
};

// Surrounds the client with a frame that answers for the game camera, agents with test views, an
// archive for sound names and recorders for messages, sounds, seam calls and log lines. Scripts
// reach the client only as message records passed to its own receive rows.
class CinematicCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_CINEMATIC_FADE, 1},    {UI_MSG_CINEMATIC_COLOUR, 3},   {UI_MSG_CINEMATIC_STARTED, 0},
            {UI_MSG_CINEMATIC_ENDED, 0},   {UI_MSG_CINEMATIC_FLAGGED, 0},  {UI_MSG_CINEMATIC_EFFECT_70, 2},
            {UI_MSG_CINEMATIC_SUBTITLE, 0}, {UI_MSG_CINEMATIC_SERVER_74, 2},
        });
        const uint32_t camera = FrameCreate(0, 0, 0, CameraProc, nullptr, nullptr);
        FrameSubscribe(camera, UI_MSG_CINEMATIC_CAMERA_QUERY);
        // The camera stands at (10, 0, 0) and looks at the origin, which makes the start distance
        // 10 and the start yaw 0. The values are static, so each test has to set them afresh.
        s_answer = true;
        s_cameraPosition[0] = 10;
        s_cameraPosition[1] = s_cameraPosition[2] = 0;
        s_cameraLookAt[0] = s_cameraLookAt[1] = s_cameraLookAt[2] = 0;
        m_archive = std::make_unique<FrTestArchive>(); // sounds are named by archive file ids
        m_agents = std::make_unique<AgentTestScope>();
        AgentTestSetUpWorld();
        // Static, so that the table stays valid at its address after SetUp returns; TearDown sets
        // the factories back to null.
        static const AvSeamFactories s_views = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_views);
        AvInitialize();
        PropContextSetSlot(PROP_SLOT_CINEMATIC, CinematicCliContextCreate());
        // The sound observer starts and the seam calls are cleared once the world stands, so the
        // tests see what the scripts cause and not what the setup did.
        SndObserverStart();
        SndObserverWatchControls(true);
        CinematicSeamClearCalls();
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        // Set only when SetUp got past its base class, so it tells whether there are a client
        // context, agents and views to take down. The context goes first, while the agents and
        // views it may refer to still exist, and the view factories go after AvShutdown.
        if (m_agents) {
            CinematicCliContextDestroy(PropContextGetSlot(PROP_SLOT_CINEMATIC));
            PropContextSetSlot(PROP_SLOT_CINEMATIC, nullptr);
            AgentRemoveAll(true);
            AvShutdown();
            AvSeamSetFactories(nullptr);
            m_agents.reset();
        }
        SndObserverStop();
        m_archive.reset();
        CinematicSeamClearCalls();
        m_recorder.reset();
        FrameTest::TearDown();
    }

    // A character: agent with a test view at (x, y, z) of the given height, named by the
    // token.
    void Character(uint32_t token, AgentId agent, float x, float y, float z, float height) {
        AgentTestSpec spec;
        spec.agent = agent;
        spec.x = x;
        spec.y = y;
        AgentTestAdd(spec);
        // A view outlives its agent here (no character client removes it): reused.
        IAgentView::CAgentView* view = ManagerFindAgent(agent);
        if (!view) {
            view = new CTestView(agent, AV_TYPE_CHAR);
            ManagerAddAgent(view);
        }
        // Written on every call, because a view reused from an earlier case still holds the values
        // it had there.
        view->m_position.x = x;
        view->m_position.y = y;
        view->m_position.z = z;
        view->m_size[1][1] = height;
        Token(token, agent);
    }
    // Plays the part of the network: reads the message id from the first word, finds the receive
    // row registered for it and calls the handler. An id without a row fails the test instead of
    // passing unnoticed.
    static void Deliver(const void* record) {
        uint32_t id;
        memcpy(&id, record, 4);
        const GcGameModuleRows* rows = CinematicCliGetRows();
        for (uint32_t i = 0; i < rows->recvCount; ++i)
            if (rows->recvRows[i].cmds[0] == id) {
                EXPECT_EQ(rows->recvRows[i].dispatch(record, nullptr), 1u);
                return;
            }
        ADD_FAILURE() << "no row " << id;
    }
    // Covers the messages made of a few words. The record has three words whatever the id, with
    // zero for those not given.
    static void Simple(uint32_t id, uint32_t a = 0, uint32_t b = 0) {
        const uint32_t record[3] = {id, a, b};
        Deliver(record);
    }
    static void Token(uint32_t token, uint32_t agent, const char16_t* name = u"\x0108") {
        struct {
            uint32_t id, token, agent;
            char16_t name[80];
        } record = {257, token, agent, {}};
        // Copies at most 79 units, so the last of the 80 stays zero and ends the name.
        for (unsigned i = 0; name[i] && i < 79; ++i)
            record.name[i] = name[i];
        Deliver(&record);
    }
    // Sends the stream in chunks of up to 1,024 bytes, then the closing chunk.
    static void Stream(const std::vector<uint8_t>& bytes) {
        struct {
            uint32_t id, count;
            uint8_t data[1024];
        } record = {259, 0, {}};
        // A stream of 2500 bytes goes out as 1024, 1024 and 452, and an empty one sends no data
        // chunk at all. The record is used again for each chunk, so only its first count bytes are
        // meaningful.
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            record.count = (uint32_t)std::min<size_t>(1024, bytes.size() - at);
            memcpy(record.data, bytes.data() + at, record.count);
            Deliver(&record);
        }
        // A count of zero is what closes the stream and has the script built; without it the
        // client would go on waiting for data.
        record.count = 0;
        Deliver(&record);
    }
    // Builds the script and plays it.
    static void Play(const std::string& text) {
        Stream(CineScriptAssemble(text));
        // The script counts as running once its stream is closed, before 258 starts play. Tests
        // that need characters do these steps themselves and send the tokens in between.
        ASSERT_TRUE(CinematicCliIsRunning());
        Simple(258);
    }
    static Camera Frame(float dt) {
        // Zeroed first, so an output the update leaves alone reads as 0 and not as a value from an
        // earlier frame.
        Camera c = {};
        CinematicCliUpdate(dt, c.position, c.lookAt, &c.fov, &c.flags);
        return c;
    }
    // Runs frames of dt up to the time and returns the last camera.
    static Camera RunTo(float* now, float until, float dt = 0.05f) {
        Camera c = {};
        // The small allowance takes up the rounding of summed steps, so the frame that ends at the
        // target time still runs: 0.25 at steps of 0.05 is five frames. The loop also stops with
        // the script, which leaves the ending frame's camera, with its flag, as the result.
        while (*now + dt <= until + 1e-4f && CinematicCliIsRunning()) {
            c = Frame(dt);
            *now += dt;
        }
        return c;
    }
    // The direction from the look-at point to the camera, in radians; the start camera gives 0.
    static float Yaw(const Camera& c) { return std::atan2(c.position[1] - c.lookAt[1], c.position[0] - c.lookAt[0]); }
    static float Distance(const Camera& c) {
        const float v[3] = {c.position[0] - c.lookAt[0], c.position[1] - c.lookAt[1], c.position[2] - c.lookAt[2]};
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    std::vector<UiMsgRecord>& Messages() { return m_recorder->Messages(); }
    unsigned CountOf(uint32_t id) {
        unsigned n = 0;
        for (const UiMsgRecord& m : Messages())
            n += m.id == id;
        return n;
    }
    static std::vector<std::string> SeamCalls() {
        std::vector<std::string> calls;
        for (unsigned i = 0; i < CinematicSeamCallCount(); ++i)
            calls.push_back(CinematicSeamCall(i));
        return calls;
    }

    // Static because the frame procedure that reads them is a plain callback without access to the
    // fixture object.
    static inline bool s_answer;
    static inline float s_cameraPosition[3];
    static inline float s_cameraLookAt[3];

private:
    static int32_t CameraProc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId != UI_MSG_CINEMATIC_CAMERA_QUERY)
            return FrameDefProc(hdr, msg, result);
        // Without an answer the outputs stay untouched while the message is still reported as
        // handled. The test of a camera that does not answer depends on this.
        if (s_answer) {
            // The message is a list of pointers to fill in: three floats of position, a single
            // float, and three floats of look-at point.
            float* const* query = (float* const*)msg;
            memcpy(query[0], s_cameraPosition, sizeof(s_cameraPosition));
            *query[1] = 1.0f;
            memcpy(query[2], s_cameraLookAt, sizeof(s_cameraLookAt));
        }
        return 1;
    }

    std::unique_ptr<UiMsgRecorder> m_recorder;
    std::unique_ptr<FrTestArchive> m_archive;
    std::unique_ptr<AgentTestScope> m_agents;
    std::unique_ptr<LogCapture> m_log;
};

TEST_F(CinematicCliTest, PlayStartCapturesTheCameraAndEntersTheModes) {
    // Message 255 is not sent, so the key frame to distance 30 is never scheduled and the camera
    // has to stay where it was captured.
    Play("23 1 2000 30 0 0 1");
    EXPECT_EQ(Messages().front().id, UI_MSG_CINEMATIC_STARTED);
    // The word is 1 for a script that came as a stream; the empty script played by message 256
    // reports 0.
    EXPECT_EQ(Messages().front().words[0], 1u);
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"MapCinematicBegin", "DownloadSetCinematicPause 1"}));
    EXPECT_EQ(SndGetGlobal(CINE_SOUND_GLOBAL_KEY), 1);
    const Camera c = Frame(0.1f);
    EXPECT_FLOAT_EQ(c.position[0], 10.0f) << "the start camera";
    EXPECT_FLOAT_EQ(c.fov, 75 * kDeg);
}

// Group 0 schedules its statements without pinning the camera; group 1 starts the clock
// again and pins the camera, so the first key frame is reached from where it stands.
TEST_F(CinematicCliTest, GroupOneRestartsTheClockAndPinsTheCamera) {
    struct Case {
        // Group 1 goes from distance 10 to 30 in 2 s, so after 1 s it is halfway, at 20. Group 0
        // is still at the start distance of 10.
        uint32_t group;
        float distanceAt1s;
    } cases[] = {{0, 10.0f}, {1, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const std::string g = std::to_string(c.group);
        Play("23 " + g + " 2000 30 0 0 1; 10 " + g + " 1000 250");
        float now = 0;
        // Three seconds lie past both statement times, 1000 and 2000 ms, so a clock that was not
        // restarted finds the fade already due.
        RunTo(&now, 3.0f); // the clock runs before the group starts
        Simple(255, c.group);
        Messages().clear();
        float since = 0;
        const Camera at1 = RunTo(&since, 1.0f);
        EXPECT_NEAR(Distance(at1), c.distanceAt1s, 1e-3f);
        Frame(0.05f); // past 1 s on either clock, whatever the sums of the frames round to
        // Group 1's event at 1 s of the restarted clock; group 0's at once, the clock
        // having passed its time.
        EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_FADE), 1u);
        Simple(256);
    }
}

TEST_F(CinematicCliTest, FieldOfViewKeyFramesOutsideTheRangeShowTheDefault) {
    struct Case {
        // 10 degrees is refused and shows the default of 75, while 60 and 127 are shown as given.
        int degrees;
        float shown;
    } cases[] = {{10, 75 * kDeg}, {60, 60 * kDeg}, {127, 127 * kDeg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The key frame stands at time 0, so a single frame is enough to see it. The script is
        // left running, and the stream of the next case ends it.
        Play("25 1 0 " + std::to_string(c.degrees) + " 0");
        Simple(255, 1);
        EXPECT_FLOAT_EQ(Frame(0.1f).fov, c.shown);
    }
}

// Yaw 170 to -170: the short way through 180 unless a flag asks for a direction; the
// ease flags shape the progress (checked on the distance, 10 to 30).
TEST_F(CinematicCliTest, AnglesInterpolateWithTheTurnAndEaseFlags) {
    struct Case {
        const char* what;
        int from, to;
        int options;
        // A quarter of the way: 170 to -170 is 20 degrees by the short way, giving 175. The long
        // way is 340 degrees, so going down gives 170 - 85 = 85 and going up from -170 gives -85.
        float yawAtQuarter; // degrees
        // Halfway from 10 to 30 is 20 without easing. Ease in cubes the progress, 0.5 to 0.125,
        // which gives 12.5; ease out raises it to the power 0.333, about 0.79, which gives roughly
        // 25.9.
        float distanceAtHalf;
    } cases[] = {
        {"no direction: through 180", 170, -170, 0x01, 175, 20},
        {"flag 0x02: the long way down", 170, -170, 0x02, 85, 20},
        {"flag 0x04: the long way up", -170, 170, 0x04, -85, 20},
        {"ease in", 0, 0, 0x08, 0, 10 + 20 * 0.125f},
        {"ease out", 0, 0, 0x10, 0, 10 + 20 * std::pow(0.5f, 0.333f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Play("23 1 0 10 " + std::to_string(c.from) + " 0 0; 23 1 1000 30 " + std::to_string(c.to) + " 0 " +
             std::to_string(c.options));
        Simple(255, 1);
        float now = 0;
        const Camera quarter = RunTo(&now, 0.25f);
        // Both sides are reduced first, so that equal directions written a full turn apart still
        // compare as equal.
        EXPECT_NEAR(CineReduceAngle(Yaw(quarter)), CineReduceAngle(c.yawAtQuarter * kDeg), 1e-3f);
        const Camera half = RunTo(&now, 0.5f);
        EXPECT_NEAR(Distance(half), c.distanceAtHalf, 1e-3f);
        Simple(256);
    }
}

TEST_F(CinematicCliTest, LookAtKeyFramesResolveCharactersAndPoints) {
    struct Case {
        const char* what;
        std::string statement;
        // Up is towards negative z. The character's feet are at -10 and its height is 40, so 0.75
        // of it gives -10 - 30 = -40. Statement 31 lifts its point by the full height, from 7 to
        // -33.
        float lookAt[3];
        // Null where no message is expected; the test then makes no check of the log.
        const char* log;
    } cases[] = {
        {"a character: 0.75 of its height above its feet", "29 1 0 7 0", {100, 200, -10 - 30}, nullptr},
        {"a point", "30 1 0 3 0", {5, 6, 7}, nullptr},
        {"a point lifted by a character's height", "31 1 0 3 0 7", {5, 6, 7 - 40}, nullptr},
        {"a character that follows", "33 1 0 7", {100, 200, -40}, nullptr},
        {"a missing character keeps the point", "29 1 0 9 0", {0, 0, 0}, "Character token 9 unavailable"},
        {"a missing point keeps the point", "30 1 0 4 0", {0, 0, 0}, "Position token 4 unavailable"},
        {"a missing relative keeps the point's height", "31 1 0 3 0 9", {5, 6, 7}, "Relative token 9 unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logged.clear();
        // The token message needs a script to store it in, so the stream goes first, then the
        // character, and play starts last.
        Stream(CineScriptAssemble("8 3 5 6 7; " + c.statement));
        Character(7, 70, 100, 200, -10, 40);
        Simple(258);
        Simple(255, 1);
        const Camera cam = Frame(0.1f);
        EXPECT_FLOAT_EQ(cam.lookAt[0], c.lookAt[0]);
        EXPECT_FLOAT_EQ(cam.lookAt[1], c.lookAt[1]);
        EXPECT_FLOAT_EQ(cam.lookAt[2], c.lookAt[2]);
        if (c.log) {
            EXPECT_TRUE(Logged(c.log));
        }
        Simple(256);
        // Lets the next case add agent 70 again; its view stays behind and is reused.
        AgentRemoveAll(true);
    }
}

TEST_F(CinematicCliTest, ColourPresetsAndTheirEnd) {
    Play("12 1 0 500 9; 12 1 0 250 10; 11 1 0 100");
    Simple(255, 1);
    // Drops the start message, so the three colour messages can be checked by index in script
    // order.
    Messages().clear();
    Frame(0.1f);
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[0].words[1], 0xffffffffu);
    EXPECT_EQ(Messages()[0].words[2], 4u);
    EXPECT_EQ(Messages()[1].words[1], 0xff000000u) << "index 10 is black";
    EXPECT_EQ(Messages()[1].words[2], 7u);
    // Statement 11 names no colour of its own: its message repeats the black and the 7 of the
    // preset before it, index 10.
    EXPECT_EQ(Messages()[2].words[1], 0xff000000u);
    EXPECT_EQ(Messages()[2].words[2], 7u);
}

// A run that ends with a repeat of n plays n + 1 times; two repeats in one run would
// double the events at every level, and stop at the event limit instead.
TEST_F(CinematicCliTest, RepeatsPlayTheirRunAndStopAtTheLimit) {
    // The repeat follows 100 ms behind the fade and carries a count of 2, so the fade shows at
    // about 0, 0.1 and 0.2 s, three times in all.
    Play("flags 1; 10 5 1 0 100; 90 5 1 100 2");
    Simple(255, 1);
    float now = 0;
    RunTo(&now, 2.0f);
    EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_FADE), 3u);
    Simple(256);

    Messages().clear();
    Play("flags 1; 10 5 1 0 100; 90 5 1 0 255; 90 5 1 0 255");
    Simple(255, 1);
    // Asks for the end right away. The script still has to work off its scheduled events first, so
    // its ending shows that the repeats were stopped and the list ran empty.
    Simple(260);
    Camera c = {};
    // The bound of 100 frames turns a script that never ends into a failed check instead of a test
    // that hangs.
    for (int i = 0; i < 100 && CinematicCliIsRunning(); ++i)
        c = Frame(0.1f);
    EXPECT_FALSE(CinematicCliIsRunning()) << "the list drained and the script ended";
    EXPECT_TRUE(c.flags & 1);
    EXPECT_TRUE(Logged("scheduled entries"));
    EXPECT_LE(CountOf(UI_MSG_CINEMATIC_FADE), 3u * CINE_EVENT_LIMIT);
}

// Repeats that run at the moment they are scheduled (at the same instant or earlier)
// never fill the list, so only the bound on what the repeats of a script schedule stops
// two of them in one run from doubling the work at every level.
TEST_F(CinematicCliTest, RepeatsThatCannotAdvanceTimeStayBounded) {
    struct Case {
        const char* what;
        // In statement 90 the number after the group is the delay in milliseconds and the last is
        // the repeat count. Two repeats in a run double the work at each level, so 18 levels
        // already mean 2^18 = 262144 runs at the deepest one.
        const char* script;
    } cases[] = {
        {"at the same instant and earlier, 18 deep", "flags 1; 10 6 1 0 100; 90 6 1 0 18; 90 6 1 -65536 18"},
        {"at the same instant and earlier, 255 deep", "flags 1; 10 6 1 0 100; 90 6 1 0 255; 90 6 1 -65536 255"},
        {"both earlier", "flags 1; 10 6 1 0 100; 90 6 1 -1 255; 90 6 1 -2 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_logged.clear();
        Messages().clear();
        Play(c.script);
        Simple(255, 1);
        Simple(260);
        for (int i = 0; i < 100 && CinematicCliIsRunning(); ++i)
            Frame(0.1f);
        EXPECT_FALSE(CinematicCliIsRunning()) << "the list drained and the script ended";
        // Counts the matching lines, since Logged could not tell one from many: passing the limit
        // must be reported once and not for every repeat refused.
        unsigned lines = 0;
        for (const std::string& line : g_logged)
            lines += line.find("repeats passed") != std::string::npos;
        EXPECT_EQ(lines, 1u) << "logged once";
        EXPECT_LE(CountOf(UI_MSG_CINEMATIC_FADE), CINE_REPEAT_LIMIT + 1) << "the first fade and the repeated ones";
    }
}

TEST_F(CinematicCliTest, SkipRestoresTheStartCameraAtOnce) {
    // The key frames stand at time 0 and differ from the start camera in distance, yaw and field
    // of view, so each of these has something to return from.
    Play("23 1 0 50 90 0 0; 25 1 0 60 0");
    Simple(255, 1);
    const Camera moved = Frame(0.1f);
    EXPECT_NEAR(Distance(moved), 50, 1e-3f);
    // No message 260 follows: the skip alone has to bring the script to its end on the next frame,
    // with a single end message.
    Simple(253);
    const Camera back = Frame(0.1f);
    EXPECT_FLOAT_EQ(back.position[0], 10);
    EXPECT_NEAR(back.position[1], 0, 1e-5f);
    EXPECT_FLOAT_EQ(back.fov, 75 * kDeg);
    EXPECT_TRUE(back.flags & 1) << "the skip left no events: the script ends";
    EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_ENDED), 1u);
}

TEST_F(CinematicCliTest, EndingWaitsForTheEventListToEmpty) {
    // The fade at 2000 ms is the one event that holds up the end: the script still runs at 1 s
    // although 260 came at the start, and ends once the fade has gone out.
    Play("10 1 2000 5");
    Simple(255, 1);
    Simple(260);
    float now = 0;
    Camera c = RunTo(&now, 1.0f);
    EXPECT_FALSE(c.flags & 1);
    EXPECT_TRUE(CinematicCliIsRunning());
    c = RunTo(&now, 2.1f);
    EXPECT_TRUE(c.flags & 1);
    EXPECT_FALSE(CinematicCliIsRunning());
    // The end message has to come after the fade it waited for.
    EXPECT_EQ(Messages().back().id, UI_MSG_CINEMATIC_ENDED);
}

// The end puts back what the script changed: volumes only when a category volume
// changed (a volume the player set meanwhile stays otherwise), every started sound
// stopped with a 500 ms fade, the global and the modes.
TEST_F(CinematicCliTest, TheEndPutsBackWhatTheScriptChanged) {
    for (bool categoryChanged : {false, true}) {
        SCOPED_TRACE(categoryChanged);
        SndSetVolume(1, 0.8f);
        // Sounds and seam calls of the first pass would otherwise be counted in the second, where
        // two plays and two stops are expected again.
        SndObserverClear();
        CinematicSeamClearCalls();
        // Statements 14 and 16 each start a sound; only the second pass adds 13, which changes a
        // category volume. The player's 0.3 therefore survives the first pass, and the second goes
        // back to the 0.8 captured at the start.
        Play(std::string("14 1 0 4096 50; 16 1 0 4097 100") + (categoryChanged ? "; 13 1 0 1 40 0" : ""));
        Simple(255, 1);
        Frame(0.1f);
        SndSetVolume(1, 0.3f); // the player, during the scene
        Simple(260);
        Frame(0.1f);
        EXPECT_FALSE(CinematicCliIsRunning());
        EXPECT_NEAR(SndGetVolume(1), categoryChanged ? 0.8f : 0.3f, 0.002f); // volumes keep an attenuation
        std::vector<uint32_t> stops;
        unsigned plays = 0;
        // The observer returns null past its last call, which ends the loop.
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i) {
            if (call->kind == SND_OBSERVED_PLAY) {
                ++plays;
                EXPECT_EQ(call->flags & 0x2000u, 0x2000u);
            }
            if (call->kind == SND_OBSERVED_STOP)
                stops.push_back(call->fadeMs);
        }
        EXPECT_EQ(plays, 2u);
        EXPECT_EQ(stops, (std::vector<uint32_t>{500, 500}));
        EXPECT_EQ(SndGetGlobal(CINE_SOUND_GLOBAL_KEY), 0);
        EXPECT_EQ(SeamCalls(), (std::vector<std::string>{"MapCinematicBegin", "DownloadSetCinematicPause 1",
                                                         "MapCinematicEnd", "DownloadSetCinematicPause 0"}));
    }
}

TEST_F(CinematicCliTest, ACameraThatDoesNotAnswerGivesFiniteOutputs) {
    struct Case {
        const char* what;
        bool answer;
        float position[3], lookAt[3];
        float expected[3];
    } cases[] = {
        {"unanswered: from the origin at distance 1", false, {}, {}, {1, 0, 0}},
        {"at its look-at point: stays there", true, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}},
        {"straight above: answered as it is", true, {5, 5, -5}, {5, 5, 5}, {5, 5, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_answer = c.answer;
        memcpy(s_cameraPosition, c.position, sizeof(c.position));
        memcpy(s_cameraLookAt, c.lookAt, sizeof(c.lookAt));
        // The statement at 5 s keeps the script running through the three frames of 0.5 s, and
        // starting group 1 pins the camera, so the awkward position goes through the camera
        // computation.
        Play("1 1 5000 0");
        Simple(255, 1);
        for (int i = 0; i < 3; ++i) {
            const Camera cam = Frame(0.5f);
            for (int k = 0; k < 3; ++k) {
                // Stops at the first value that is not finite, since the comparison after it would
                // say nothing useful about such a value.
                ASSERT_TRUE(std::isfinite(cam.position[k]));
                EXPECT_NEAR(cam.position[k], c.expected[k], 1e-4f);
            }
        }
        Simple(256);
    }
}

TEST_F(CinematicCliTest, MessagesWithoutAScriptChangeNothing) {
    // These messages act on a script, and without one they log the failed condition and return.
    // The skip and 254 below must not send a UI message either.
    for (uint32_t id : {255u, 258u, 260u})
        Simple(id, 1);
    Token(1, 2);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(Logged("context->script"));
    Simple(253);
    Simple(254, 1, 2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(CinematicCliTest, ANewStreamEndsTheRunningScriptFirst) {
    Play("1 1 5000 0");
    // Cleared after play has started, so the one end message counted below belongs to the script
    // being replaced.
    Messages().clear();
    Stream(CineScriptAssemble("1 1 100 0"));
    EXPECT_TRUE(Logged("Cinematic already running (map #"));
    EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_ENDED), 1u);
    EXPECT_TRUE(CinematicCliIsRunning()) << "the new script";
}

// A stream past its limit is dropped whole: the closing chunk builds nothing, and the
// next stream is received afresh.
TEST_F(CinematicCliTest, AnOversizedStreamIsDropped) {
    std::vector<uint8_t> big(CINE_SCRIPT_DATA_LIMIT + 10, 1);
    // A leading flag byte of 0 makes the stream begin as a script without trigger bytes would,
    // which leaves the length as the reason for dropping it.
    big[0] = 0;
    Stream(big);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_TRUE(Logged("dropped"));
    Stream(CineScriptAssemble("1 1 0 0"));
    EXPECT_TRUE(CinematicCliIsRunning());
}

TEST_F(CinematicCliTest, AnEmptyScriptPlaysAtOnce) {
    // With a first word of 1 and no stream before it, 256 sets up and plays an empty script in one
    // step: the start message with word 0, then the flagged message.
    Simple(256, 1);
    EXPECT_TRUE(CinematicCliIsRunning());
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].id, UI_MSG_CINEMATIC_STARTED);
    EXPECT_EQ(Messages()[0].words[0], 0u);
    EXPECT_EQ(Messages()[1].id, UI_MSG_CINEMATIC_FLAGGED);
    CinematicCliReset();
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_ENDED), 0u) << "a reset tells no window";
}

TEST_F(CinematicCliTest, SoundsOnCharactersAndTheCallbackLine) {
    // Token 7 is given a character below and token 9 never is, so the two sound statements show
    // the resolved and the unresolved case side by side.
    Stream(CineScriptAssemble("19 1 0 7 4096 100; 15 1 0 9 4097 100; 41 1 0 7 s:108 s:109"));
    Character(7, 70, 100, 200, -10, 40);
    Simple(258);
    Simple(255, 1);
    Frame(0.1f);
    std::vector<uint32_t> flags;
    for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i)
        if (call->kind == SND_OBSERVED_PLAY)
            flags.push_back(call->flags);
    // On a character in 3-D (type 4 adds 0x10000); a missing one plays in 2-D.
    EXPECT_EQ(flags, (std::vector<uint32_t>{4 | 0x2000 | 0x10000, 1 | 0x2000}));
    EXPECT_EQ(SeamCalls().back(), "AvAttachSound 70");
    // Cleared so that the subtitle counted below can only come from the sound callback and not
    // from the frame that ran statement 41.
    Messages().clear();
    SndFireCallback(CINE_SOUND_CALLBACK_KEY);
    EXPECT_EQ(CountOf(UI_MSG_CINEMATIC_SUBTITLE), 1u);
    CinematicCliReset();
    // A reset has to release the download pause too, although it sends no end message to the
    // windows.
    EXPECT_EQ(SeamCalls().back(), "DownloadSetCinematicPause 0");
}

// A sound statement of file 0 names no archive file: each kind's is dropped with the
// script's arrival (logged once), and the same statements with a file play. The script is
// a seed of the fuzz target, stored as the assembler writes it (QV_UPDATE_GOLDEN=1 with
// QV_SOURCE_DIR writes it anew).
TEST_F(CinematicCliTest, SoundsOfFileZeroAreDroppedAndTheirNeighboursPlay) {
    // Six statements, one each of kinds 14 to 19, name file 0 and must vanish. The 14 and the 17
    // that name file 4242 stand among them, so dropping a neighbour with them would show as a
    // missing play.
    const std::string text = "8 3 1 2 3; 14 1 0 0 100; 16 1 0 0 50; 18 1 0 0 100; 14 1 0 4242 100; "
                             "15 1 0 9 0 100; 17 1 0 3 0 100; 19 1 0 9 0 100; 17 1 0 3 4242 100";
    const std::vector<uint8_t> script = CineScriptAssemble(text);
    {
        // Turns an assertion raised while the script loads or plays into a test failure: file 0
        // has to be dropped before it reaches code that asserts on it.
        AssertCapture capture;
        Stream(script);
        Simple(258);
        Simple(255, 1);
        Frame(0.1f);
        for (const CapturedAssert& report : capture.Reports())
            ADD_FAILURE() << report.expression;
    }
    std::vector<uint32_t> flags;
    for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i)
        if (call->kind == SND_OBSERVED_PLAY)
            flags.push_back(call->flags);
    EXPECT_EQ(flags, (std::vector<uint32_t>{1 | 0x2000, 1})) << "statement 14 in 2-D, 17 at its point";
    EXPECT_TRUE(Logged("Cinematic: sound statement: file id 0"));
    CinematicCliReset();

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CinematicScript/sound-file-zero";
    // The file is read back and compared even just after writing, so a write that failed is
    // noticed as well. A file that cannot be opened reads as empty and fails the comparison.
    if (getenv("QV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary).write((const char*)script.data(), (std::streamsize)script.size());
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), script);
}

TEST_F(CinematicCliTest, ASoundCategoryOutOfRangeIsLoggedAndScalesNothing) {
    const int32_t before = SndGetTypeAttenuation(0);
    // The first statement names category 4, which is out of range. The second names category 0
    // with a value of 101, so the unchanged attenuation of type 0 shows that this one has no
    // effect either.
    Play("13 1 0 4 50 0; 13 1 0 0 101 0");
    Simple(255, 1);
    Frame(0.1f);
    EXPECT_TRUE(Logged("category < CINE_SOUND_CATEGORIES"));
    EXPECT_EQ(SndGetTypeAttenuation(0), before);
}

// The agent of kind 5 the server announces is the cinematic agent until it is removed;
// a later one takes its place, and the earlier one's removal leaves the later.
TEST_F(CinematicCliTest, TheCinematicAgentLastsUntilItsRemoval) {
    AgentTestSpec spec;
    spec.def = 5;
    spec.agent = 40;
    AgentTestAdd(spec);
    // The client learns of agents through notifications, so they have to be flushed after each
    // change before its agent is read.
    NotifyFlush();
    EXPECT_EQ(CinematicCliGetAgent(), 40u);
    spec.agent = 41;
    AgentTestAdd(spec);
    NotifyFlush();
    EXPECT_EQ(CinematicCliGetAgent(), 41u);
    // Agent 40 was already replaced by 41, so its removal must not clear the current one; only
    // removing 41 brings the result back to 0.
    AgentTestRemove(40);
    NotifyFlush();
    EXPECT_EQ(CinematicCliGetAgent(), 41u);
    AgentTestRemove(41);
    NotifyFlush();
    EXPECT_EQ(CinematicCliGetAgent(), 0u);
}

} // namespace CinematicCliTestLocal
