// Walking by keys, mouse and gamepad, as traces of what reaches the character module and
// the camera (a recorder stands in for both) on the test clock, which starts just before
// the 32-bit tick wraps: the double-tap keys, auto-run and about-face, the slow start of
// a turn while walking, when a held direction is sent again, suppression, the camera
// modes walking holds, the click, the held button and the stick. The partner keys are
// pressed through the frame system's key routing.
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Game/Ui/Game/GmWalkRecorder.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsPath.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <cmath>

namespace GmWalkTestLocal {

using Calls = std::vector<std::string>;
using GmWalkRecorder::s_script;
using GmWalkRecorder::Take;

// The first 128 ms of each trace lie before the wrap. With the clock past it, an elapsed time
// comes out right only as an unsigned difference of two ticks, so a plain comparison of ticks
// would break these tests.
constexpr uint32_t kStart = 0xFFFFFF80u; // the traces cross the wrap

// The command goes straight to walking, past the frame system's routing and remap table, and each
// press also checks that walking took it.
void Down(uint32_t command) {
    uint32_t handled = 0;
    GmWalkKeyDown(command, &handled);
    EXPECT_EQ(handled, 1u) << command;
}

// Not usable for auto-run and about-face: walking does not take their releases, so the check on
// handled would fail.
void Up(uint32_t command) {
    uint32_t handled = 0;
    GmWalkKeyUp(command, &handled);
    EXPECT_EQ(handled, 1u) << command;
}

// One frame: the clock advances, due timers run out, walking updates.
void Frame(uint32_t ms) {
    // The clock moves first so that the timers and the update see the same time. Timers run out
    // before the update, so one due exactly now already counts in this frame: a hold of 750 ms
    // starts steering in the frame that reaches 750.
    TestTickClock::s_tick += ms;
    GmWalkRecorder::FireDue();
    GmWalkUpdate((float)ms / 1000.0f);
}

// Walking keeps its state outside the fixture, so every test starts by resetting it. Tests with a
// table call SetUp again for each case without a TearDown between; it must therefore stay
// repeatable and leave nothing of the case before.
class GmWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        TestTickClock::s_tick = kStart;
        // The reset comes before the recorder is installed because Install empties the recorded
        // lines and the timers; whatever the reset sends to a recorder left from the case before
        // is dropped. Install also puts the script back to its defaults (at 1000, 2000, facing
        // east, camera looking north), so a test changes the script only after SetUp.
        GmWalkResetState();
        GmWalkRecorder::Install();
        GmWalkSetPlayer(3);
    }
    void TearDown() override {
        GmWalkResetState();
        GmWalkSetWorld(nullptr);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
};

// ---- keys -------------------------------------------------------------------------------------------

TEST_F(GmWalkTest, TwoForwardPressesSwitchAutoRunOnAndAThirdWalksForwardOnly) {
    // The second press comes 32 ms after the first, inside the tap time. The first line of each
    // trace is a facing because the script's character faces east while the camera looks north.
    GmWalkSetDoubleTap(1);
    Down(GM_WALK_KEY_FORWARD);
    Frame(16);
    Up(GM_WALK_KEY_FORWARD);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1", "stop", "cam 4 0"}));

    Down(GM_WALK_KEY_FORWARD); // 32 ms after the first press: auto-run
    Frame(16);
    Up(GM_WALK_KEY_FORWARD);
    Frame(16);
    Frame(300);
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1"}))
        << "auto-run goes on after the release";

    Down(GM_WALK_KEY_FORWARD); // the third press: walking by the key, auto-run off
    Frame(16);
    // The key walks in the direction auto-run had already sent, so there is nothing new to send.
    // That auto-run went off shows only at the release, which now stops the character.
    EXPECT_EQ(Take(), Calls{});
    Up(GM_WALK_KEY_FORWARD);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"stop", "cam 4 0"}));
}

TEST_F(GmWalkTest, TwoBackPressesTurnTheCharacterToTheCameraAndHoldTheWalkingCamera500Ms) {
    GmWalkSetDoubleTap(1);
    Down(GM_WALK_KEY_BACK);
    Frame(16);
    Up(GM_WALK_KEY_BACK);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "move 0.0000,-1.0000 768 f-1 s0", "cam 4 1", "stop", "cam 4 0"}));
    Down(GM_WALK_KEY_BACK);
    Frame(16);
    // The about-face sends a move of length 2 forward toward the camera before it turns the
    // character, where walking back sends 768 with a forward share of -1. The order of the two
    // lines is part of what is checked.
    EXPECT_EQ(Take(), (Calls{"move 0.0000,-1.0000 2 f1 s0", "face 0.0000,-1.0000", "cam 4 1"}));
    Up(GM_WALK_KEY_BACK);
    // With the 16 ms frame before it this makes 499 ms since the second press; the next
    // millisecond reaches 500 and gives the camera back. No stop is sent, as the key was not
    // walking the character.
    Frame(483);
    EXPECT_EQ(Take(), Calls{}) << "499 ms after the about-face";
    Frame(1);
    EXPECT_EQ(Take(), Calls{"cam 4 0"});
}

TEST_F(GmWalkTest, WithoutDoubleTapForwardAndBackOnlyWalkAndAPendingTapRunsOut) {
    struct Case {
        const char* name;
        uint32_t doubleTap;
        uint32_t command;
        uint32_t gapMs; // between the two presses
        Calls second;   // the second press and its release
    };
    // Both traces begin with a facing even for the second press, when the character already faces
    // north: starting to walk gives the facing anew.
    const Calls forward = {"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1", "stop", "cam 4 0"};
    const Calls back = {"face 0.0000,1.0000", "move 0.0000,-1.0000 768 f-1 s0", "cam 4 1", "stop", "cam 4 0"};
    const Case cases[] = {
        {"forward without double-tap", 0, GM_WALK_KEY_FORWARD, 40, forward},
        {"back without double-tap", 0, GM_WALK_KEY_BACK, 40, back},
        {"forward after the tap ran out", 1, GM_WALK_KEY_FORWARD, 250, forward},
        {"back after the tap ran out", 1, GM_WALK_KEY_BACK, 250, back},
    };
    for (const Case& c : cases) {
        SetUp();
        GmWalkSetDoubleTap(c.doubleTap);
        Down(c.command);
        Frame(16);
        Up(c.command);
        // The first 16 ms of the gap have passed, so the second press falls exactly gapMs after
        // the first. At 250 ms the tap has run out, while the tests above press again at 32 ms and
        // still get the double tap.
        Frame(c.gapMs - 16);
        // The first press and its release are dropped; only what the second press does tells a
        // double tap from plain walking.
        Take();
        Down(c.command);
        Frame(16);
        Up(c.command);
        Frame(16);
        EXPECT_EQ(Take(), c.second) << c.name;
    }
}

TEST_F(GmWalkTest, AutoRunKeyTogglesAutoRunAndStopsForwardAndBack) {
    Down(GM_WALK_KEY_BACK);
    Frame(16);
    Take();
    Down(GM_WALK_KEY_AUTO_RUN);
    Frame(16);
    // One move is enough: the character already faces the camera from walking back, and the
    // walking camera is already held.
    EXPECT_EQ(Take(), Calls{"move 0.0000,1.0000 768 f1 s0"}) << "from walking back to running forward";
    Up(GM_WALK_KEY_BACK);
    Frame(16);
    EXPECT_EQ(Take(), Calls{});
    Down(GM_WALK_KEY_FORWARD); // held: auto-run goes off
    Frame(16);
    // Switching auto-run on clears the forward key's state although the key is still down. The
    // direction stays the same, so nothing is sent, and the next toggle can stop the character
    // with the key still held.
    Down(GM_WALK_KEY_AUTO_RUN); // auto-run on, the forward key off
    Frame(16);
    EXPECT_EQ(Take(), Calls{});
    Down(GM_WALK_KEY_AUTO_RUN);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"stop", "cam 4 0"})) << "the forward key still held walks no more";
}

TEST_F(GmWalkTest, OnlyTheEightWalkingCommandsAreTaken) {
    // Starting from 7 shows that walking writes 0 for a command it does not take, rather than
    // leaving the caller's value as it was.
    uint32_t handled = 7;
    GmWalkKeyDown(174, &handled);
    EXPECT_EQ(handled, 0u);
    GmWalkKeyUp(GM_WALK_KEY_AUTO_RUN, &handled);
    EXPECT_EQ(handled, 0u) << "auto-run has no release";
    GmWalkKeyUp(GM_WALK_KEY_ABOUT_FACE, &handled);
    EXPECT_EQ(handled, 0u);
}

TEST_F(GmWalkTest, ATimerCodeBeyondTheKeyStatesIsOurOwnBug) {
    // The recorder hands a timer's argument back as this code, and a tap's code names a key state.
    // Valid codes lie below GM_WALK_KEYSTATES, so this is the first one out of range.
    const EventTimerData data = {GM_WALK_KEYSTATES, 0.0f};
    EXPECT_ASSERT_DEATH(GmWalkTapExpired(nullptr, &data), "evt.code < KEYSTATES");
}

// ---- turning ----------------------------------------------------------------------------------------

TEST_F(GmWalkTest, TurnRatesWhileWalkingInPlaceWithTheRightButtonAndOnAPath) {
    struct Case {
        const char* name;
        bool forward, turnKey;
        uint32_t mouse; // 0x1: a held left button (no press time), 0x4: the right button
        bool agentMoving, pathing;
        Calls turns;      // the turn rates sent over nine frames of 125 ms
        const char* move; // the first direction sent (null: none)
    };
    // Nine frames make 1125 ms, enough to pass the steps at 500, 750 and 1000 ms; a rate is sent
    // only when it changes, hence four lines. The first move is the heading after one frame: 0.125
    // s * 0.425 * 2.0944 rad/s is 0.1113 rad left of north, which gives (-0.1110, 0.9938).
    const Case cases[] = {
        {"walking",
         true,
         true,
         0,
         false,
         false,
         {"turn 0.4250", "turn 0.5650", "turn 0.7520", "turn 1.0000"},
         "move -0.1110,0.9938 768 f1 s0"},
        {"in place", false, true, 0, false, false, {"turn 1.0000"}, nullptr},
        {"the agent still moves", false, true, 0, true, false, {}, nullptr},
        {"following a path", false, true, 0, false, true, {}, nullptr},
        {"the right button strafes", false, true, 0x4, false, false, {}, "move -1.0000,0.0000 768 f0 s-1"},
        {"both buttons walk forward", false, false, 0x5, false, false, {}, "move 0.0000,1.0000 768 f1 s0"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Facing north from the start puts the character in line with the camera, so the expected
        // directions are measured from north.
        s_script.facing[0] = 0.0f, s_script.facing[1] = 1.0f;
        s_script.moving = c.agentMoving;
        s_script.pathing = c.pathing;
        // A hold begun this way counts its 750 ms from the first pointer motion. The pointer does
        // not move here, so no steering mixes into the nine frames.
        if (c.mouse & GM_WALK_MOUSE_HOLD)
            GmWalkHoldStart();
        GmWalkSetButtons(c.mouse, true);
        if (c.forward)
            Down(GM_WALK_KEY_FORWARD);
        if (c.turnKey)
            Down(GM_WALK_KEY_TURN_LEFT);
        Calls turns;
        const char* firstMove = nullptr;
        std::string move;
        for (int frame = 0; frame < 9; ++frame) {
            Frame(125);
            for (const std::string& line : Take()) {
                // The noted turn key shares the prefix of the rate lines and is left out by its
                // full text.
                if (line.rfind("turn ", 0) == 0 && line != "turn key noted")
                    turns.push_back(line);
                if (line.rfind("move ", 0) == 0 && move.empty())
                    move = line;
            }
        }
        // The pointer stays null when no move was sent. EXPECT_STREQ takes null as equal to null
        // only, so the cases without a move are checked too.
        if (!move.empty())
            firstMove = move.c_str();
        EXPECT_EQ(turns, c.turns) << c.name;
        EXPECT_STREQ(firstMove, c.move) << c.name;
    }
}

TEST_F(GmWalkTest, WalkingTurnsAt0425Then0565Then0752OfTheFullRateThenFull) {
    s_script.facing[0] = 0.0f, s_script.facing[1] = 1.0f;
    Down(GM_WALK_KEY_FORWARD);
    Down(GM_WALK_KEY_TURN_LEFT);
    // One share per frame of 125 ms: the rate steps up after 500, 750 and 1000 ms. The full rate
    // below, 2.0943952 rad/s, is 120 degrees a second.
    const double shares[] = {0.425, 0.425, 0.425, 0.425, 0.565, 0.565, 0.752, 0.752, 1.0, 1.0};
    double heading = std::atan2(1.0, 0.0);
    for (double share : shares) {
        Frame(125);
        heading += 0.125 * share * 2.0943952;
        const double facing = std::atan2(s_script.facing[1], s_script.facing[0]);
        // The remainder folds the difference into half a turn either way. It is needed on the last
        // frame: the heading has grown from 1.571 to 3.229 rad, past pi, while atan2 gives the
        // same direction as about -3.054.
        EXPECT_NEAR(std::remainder(facing - heading, 2.0 * M_PI), 0.0, 1e-5) << share;
    }
}

// ---- sending ----------------------------------------------------------------------------------------

// Auto-run north sends a target 768 ahead; then the character has turned by an angle
// (the deviation of the direction from the target's is 2 - 2 cos) and walked on.
TEST_F(GmWalkTest, AHeldDirectionIsSentAgainByElapsedTimeDistanceAndDeviation) {
    struct Case {
        uint32_t ms;
        float walked; // toward the target: 600 leaves it 168 away
        float deviation;
        const char* sent; // "remembered", "predicted" or ""
    };
    // The rows stand on either side of the limits. A large deviation (0.3) is predicted at 249 ms
    // and remembered from 250; a small one (0.001) turns at 500; one of 0.0002 is not sent even
    // after 900 ms. With only 168 of the 768 left, the target is sent again without any deviation.
    const Case cases[] = {
        {30, 0, 0.1f, ""},
        {60, 0, 0.1f, "predicted"},
        {60, 0, 0.0002f, ""},
        {100, 600, 0.0f, "remembered"},
        {249, 0, 0.3f, "predicted"},
        {250, 0, 0.3f, "remembered"},
        {400, 0, 0.2f, "predicted"},
        {499, 0, 0.001f, "predicted"},
        {500, 0, 0.001f, "remembered"},
        {900, 0, 0.0002f, ""},
        {900, 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        Down(GM_WALK_KEY_AUTO_RUN);
        Frame(16);
        Take();
        // The deviation is the squared distance between the two unit vectors, 2 - 2 cos, solved
        // here for the angle: 0.1 gives a cosine of 0.95, about 18 degrees.
        const float angle = std::acos(1.0f - c.deviation / 2.0f);
        // Auto-run walks where the character faces, so turning the script's facing to the left of
        // north turns the wanted direction by the same angle.
        s_script.facing[0] = -std::sin(angle), s_script.facing[1] = std::cos(angle);
        s_script.position[1] += c.walked;
        Frame(c.ms);
        const Calls calls = Take();
        // The recorder marks a move sent without remembering it by the word predict; the last line
        // decides.
        std::string sent;
        if (!calls.empty())
            sent = calls.back().find("predict") != std::string::npos ? "predicted" : "remembered";
        EXPECT_EQ(sent, c.sent) << c.ms << " ms, walked " << c.walked << ", deviation " << c.deviation;
    }
}

TEST_F(GmWalkTest, AnEqualDirectionTargetOrTurnRateIsNotSentAgain) {
    const float position[2] = {10.0f, 20.0f}, east[2] = {4.0f, 0.0f};
    // The direction is brought to unit length before it is sent: (4, 0) arrives as (1, 0), and its
    // target lies at 10 + 768 = 778, 20.
    EXPECT_TRUE(GmWalkSendDirection(position, east, 768.0f, 1, 0, true));
    EXPECT_FALSE(GmWalkSendDirection(position, east, 768.0f, 1, 0, true));
    EXPECT_FALSE(GmWalkSendDirection(position, east, 768.0f, 1, 0, false)) << "not even as a prediction";
    EXPECT_TRUE(GmWalkSendTurn(0.5f));
    EXPECT_FALSE(GmWalkSendTurn(0.5f));
    // A point at the same place is another target.
    EXPECT_TRUE(GmWalkSendPoint(GmWalkPoint{778.0f, 20.0f, 0, 0}));
    // The same direction goes out again because the point sent in between has replaced it as the
    // last target.
    EXPECT_TRUE(GmWalkSendDirection(position, east, 768.0f, 1, 0, true));
    EXPECT_EQ(Take(), (Calls{"move 1.0000,0.0000 768 f1 s0", "turn 0.5000", "point 778,20 plane 0 data 0",
                             "move 1.0000,0.0000 768 f1 s0"}));
}

// ---- suppression and the camera modes --------------------------------------------------------------

TEST_F(GmWalkTest, SuppressedKeyChangesAreTrackedButNothingIsSentUntilTheNextWalkingKey) {
    Down(GM_WALK_KEY_FORWARD);
    Frame(16);
    Take();
    GmWalkSuppress(); // a move to a point was prepared
    Frame(16);
    // No frame runs between this press and the second suppression, so the moment without
    // suppression does not reach an update and leaves no line.
    Down(GM_WALK_KEY_TURN_LEFT); // a walking key press ends it...
    Up(GM_WALK_KEY_TURN_LEFT);
    GmWalkSuppress(); // ...and it starts again
    Up(GM_WALK_KEY_FORWARD);
    Frame(16);
    Frame(16);
    // There is no stop among the lines: suppressed walking gives back its camera mode but leaves
    // the character's own movement alone.
    EXPECT_EQ(Take(), Calls{"cam 4 0"}) << "the release is tracked, nothing is sent";
    Down(GM_WALK_KEY_STRAFE_RIGHT);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "move 1.0000,0.0000 768 f0 s1", "cam 4 1"}));
}

TEST_F(GmWalkTest, ClearReleasesEveryCameraModeWalkingHolds) {
    struct Case {
        const char* name;
        void (*start)();
        Calls held, released;
    };
    // Mode 4 belongs to the keys and the about-face, 3 to the stick and 6 to the held button. In
    // the second case the about-face still holds mode 4 for the rest of its 500 ms when the stick
    // adds 3, so two modes must be given back.
    const Case cases[] = {
        {"keys", [] { Down(GM_WALK_KEY_FORWARD); }, {"cam 4 1"}, {"cam 4 0"}},
        {"about-face and stick",
         [] {
             Down(GM_WALK_KEY_ABOUT_FACE);
             Frame(16);
             const float stick[2] = {0.0f, 1.0f};
             GmWalkSetStick(stick);
         },
         {"cam 4 1", "cam 3 1"},
         {"cam 4 0", "cam 3 0"}},
        {"held button",
         [] {
             const float point[2] = {0.1f, 0.2f};
             GmWalkClickGround(point);
             // Past the 750 ms after which a held button starts to steer and takes the camera.
             Frame(784);
         },
         {"cam 6 1"},
         {"cam 6 0"}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.start();
        Frame(16);
        Calls held;
        for (const std::string& line : Take())
            if (line.rfind("cam ", 0) == 0)
                held.push_back(line);
        EXPECT_EQ(held, c.held) << c.name;
        GmWalkClear();
        EXPECT_EQ(Take(), c.released) << c.name;
        Frame(16);
        EXPECT_EQ(Take(), Calls{}) << c.name << ": nobody walks";
    }
}

// ---- the mouse and the stick ------------------------------------------------------------------------

TEST_F(GmWalkTest, AClickReleasedWithin750MsOnlyWalksToThePoint) {
    const float point[2] = {0.25f, -0.5f};
    GmWalkClickGround(point);
    Frame(16);
    // One millisecond short of the hold. The 100 ms after the release then pass the 750 mark,
    // which shows that the release called the hold off.
    Frame(733); // 749 ms
    GmWalkMouseUp();
    Frame(100);
    EXPECT_EQ(Take(), (Calls{"cursor 1500,2500 plane 3", "point 1500,2500 plane 3 data 0"}));
}

TEST_F(GmWalkTest, AfterHoldStartThe750MsStartWithTheFirstPointerMotion) {
    GmWalkHoldStart();
    Frame(1000);
    const float still[2] = {0.01f, 0.01f}; // closer than the motion threshold
    // Neither the 1000 ms before this nor the 1000 after it count: a motion below the threshold
    // does not start the 750 ms.
    GmWalkSetPointer(still);
    Frame(1000);
    EXPECT_EQ(Take(), Calls{});
    const float moved[2] = {0.2f, 0.3f};
    GmWalkSetPointer(moved);
    Frame(749);
    EXPECT_EQ(Take(), Calls{});
    Frame(1);
    // From the character at (1000, 2000) to the ground point (1500, 2500) is (500, 500), or 0.7071
    // each way. Steering sends a direction 768 long, not the point itself.
    EXPECT_EQ(Take(), (Calls{"move 0.7071,0.7071 768 f1 s0", "cam 6 1"}));
}

TEST_F(GmWalkTest, AHeldButtonSteersTowardThePointerEvery100MsUntilAnotherButtonOrTheRelease) {
    // Both ways of ending the hold must give the same three lines, and at once, without waiting
    // for an update.
    for (bool release : {false, true}) {
        SetUp();
        const float point[2] = {0.2f, 0.3f};
        GmWalkClickGround(point);
        Take();
        Frame(750);
        EXPECT_EQ(Take(), (Calls{"move 0.7071,0.7071 768 f1 s0", "cam 6 1"}));
        s_script.hit[0] = 1000.0f; // the pointer's ground point moves north of the character
        Frame(99);
        EXPECT_EQ(Take(), Calls{});
        Frame(1);
        EXPECT_EQ(Take(), Calls{"move 0.0000,1.0000 768 f1 s0"});
        if (release)
            GmWalkMouseUp();
        else
            GmWalkSetButtons(GM_WALK_MOUSE_MIDDLE, false);
        EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "cam 6 0", "stop"})) << release;
        Frame(200);
        EXPECT_EQ(Take(), Calls{}) << release;
    }
}

TEST_F(GmWalkTest, WithTheRightButtonAlsoHeldTheHoldDoesNotSteerButWalksForward) {
    const float point[2] = {0.2f, 0.3f};
    GmWalkClickGround(point);
    GmWalkSetButtons(GM_WALK_MOUSE_RIGHT, false);
    Take();
    Frame(800);
    // The forward move goes north, not at 0.7071 toward the pointer's ground point, and the camera
    // mode is the keys' 4 instead of the hold's 6.
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1"}));
}

TEST_F(GmWalkTest, ASteadyStickSendsAtMostEvery16MsAndLettingGoStopsFacingTheView) {
    const float stick[2] = {0.0f, 1.0f};
    GmWalkSetStick(stick);
    Frame(16);
    EXPECT_EQ(Take(), (Calls{"move 0.0000,1.0000 768 f1 s0", "cam 3 1"}));
    Calls expected;
    for (int frame = 0; frame < 8; ++frame) {
        // From an unmoved character the same direction would give the same target, and an equal
        // target is not sent twice; moving it leaves the 16 ms spacing as the only limit.
        s_script.position[1] += 5.0f; // the character walks on
        Frame(8);
        // Frames of 8 ms reach 16 ms since the last send on every second one, so four moves are
        // expected from the eight frames.
        if (frame % 2 == 1)
            expected.push_back("move 0.0000,1.0000 768 f1 s0");
    }
    EXPECT_EQ(Take(), expected);
    const float zero[2] = {0.0f, 0.0f};
    GmWalkSetStick(zero);
    Frame(8);
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "cam 3 0", "stop"}));
    Frame(8);
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(GmWalkTest, PushingTheStickUpWalksAwayFromTheCamera) {
    struct Case {
        float look[2];
        float stick[2];
        const char* move;
    };
    // The camera's look need not have unit length: (-3, -3) gives -0.7071 each way, and a
    // half-pushed stick still sends the full 768. In the last case right of a look to the east is
    // south, sent as walking forward that way and not as a strafe.
    const Case cases[] = {
        {{0.0f, 1.0f}, {0.0f, 1.0f}, "move 0.0000,1.0000 768 f1 s0"},
        {{1.0f, 0.0f}, {0.0f, 1.0f}, "move 1.0000,0.0000 768 f1 s0"},
        {{-3.0f, -3.0f}, {0.0f, 0.5f}, "move -0.7071,-0.7071 768 f1 s0"},
        {{1.0f, 0.0f}, {1.0f, 0.0f}, "move 0.0000,-1.0000 768 f1 s0"}, // right of the view
    };
    for (const Case& c : cases) {
        SetUp();
        s_script.look[0] = c.look[0], s_script.look[1] = c.look[1];
        GmWalkSetStick(c.stick);
        Frame(16);
        const Calls calls = Take();
        // The stick sends its move first, with no facing before it, so the first line is compared,
        // and there must be one.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], c.move) << c.look[0] << "," << c.look[1];
    }
}

TEST_F(GmWalkTest, ARayThatMeetsNoGroundSendsNothingAndShowsNoCursor) {
    s_script.ground = false;
    const float point[2] = {0.2f, 0.3f};
    GmWalkClickGround(point);
    GmWalkClickTo(point);
    Frame(800);
    EXPECT_EQ(Take(), Calls{"cam 6 1"}) << "the hold still takes the camera; nothing walks";
}

TEST_F(GmWalkTest, OtherWindowsSendTheCharacterToPointsOnlyWithAPlayer) {
    const float point[2] = {0.2f, 0.3f};
    s_script.mapPoint = true;
    s_script.mapPointXY[0] = 640.0f, s_script.mapPointXY[1] = 480.0f;
    GmWalkClickTo(point);
    GmWalkToMapPoint(5);
    GmWalkToPoint(GmWalkPoint{300.0f, 400.0f, 2, 9});
    // A place is compared without its data: 10 instead of 9 does not make it a new target.
    GmWalkToPoint(GmWalkPoint{300.0f, 400.0f, 2, 10}); // the same place
    s_script.mapPoint = false;
    GmWalkToMapPoint(6);
    EXPECT_EQ(Take(),
              (Calls{"map point 1500,2500 plane 3", "map point 640,480 plane 0", "point 300,400 plane 2 data 9"}));
    GmWalkClear();
    // The map has a point again, so only the missing player can hold the calls below back.
    s_script.mapPoint = true;
    GmWalkClickGround(point);
    GmWalkClickTo(point);
    GmWalkToMapPoint(5);
    GmWalkToPoint(GmWalkPoint{1.0f, 2.0f, 0, 0});
    GmWalkHoldStart();
    Frame(800);
    // Not even a camera line appears: without a player the click and the hold do not start.
    EXPECT_EQ(Take(), Calls{});
}

// A game master's steps through the map's points walk to its mission's start list 1, as
// the map file holds it: list 0 and list 2 are other points, an id past the list's end
// and a process without a map send nothing.
TEST_F(GmWalkTest, TheMapsWalkingPointsAreItsMissionsSecondStartList) {
    // Taking the recorder away first makes GmWalkGetWorld give the game's own functions. Its map
    // point reader then goes into a copy of the recorder's world, so the point is read from the
    // real map while the sending is still recorded.
    GmWalkSetWorld(nullptr);
    GmWalkWorld world = GmWalkRecorder::kWorld;
    world.mapPoint = GmWalkGetWorld().mapPoint;
    GmWalkSetWorld(&world);
    const std::string body = MapFileWriter::MissionBody({{11, 12}}, {{640, -480}, {-1300, 2100}}, {{31.0f, 32.0f}});
    const std::string posix = TestTempDir() + "/Points.map";
    ASSERT_TRUE(TestWriteFile(posix, MapFileWriter().Header().Params().Body(MAP_KIND_MISSION, body).String()));
    char16_t path[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(posix.c_str(), path, MAX_PATH));
    ExeIoInitialize();
    ASSERT_EQ(MapCreate(path, nullptr, nullptr), 1);
    // List 1 has two points, so 2 is the first id past its end, and the largest id would become 0
    // in a check that adds one to it. Asking for 1 before 0 shows that the id picks the point, not
    // the order of the calls.
    for (uint32_t id : {1u, 0u, 2u, 0xFFFFFFFFu})
        GmWalkToMapPoint(id);
    EXPECT_EQ(Take(), (Calls{"map point -1300,2100 plane 0", "map point 640,-480 plane 0"}));
    MapDestroy();
    GmWalkToMapPoint(0);
    EXPECT_EQ(Take(), Calls{}) << "no map, no points";
}

// ---- partner keys through the frame system ----------------------------------------------------------

class GmWalkKeysTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameKeyResetRemapTable();
        GmWalkResetState();
        GmWalkRecorder::Install();
        GmWalkSetPlayer(3);
        // The handler is set before the frame is made below. It passes each message on to the
        // default handling as well, also after walking has taken the key.
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            uint32_t handled = 0;
            if (hdr->msgId == FRAME_MSG_KEY_COMMAND)
                GmWalkKeyDown(((const FrameMsgKey*)msg)->key, &handled);
            else if (hdr->msgId == FRAME_MSG_KEY_RELEASE)
                GmWalkKeyUp(((const FrameMsgKey*)msg)->key, &handled);
            return FrameDefProc(hdr, msg, result);
        };
        GmWalkRegisterKeys(Make<0>("view"));
    }
    void TearDown() override {
        GmWalkResetState();
        GmWalkSetWorld(nullptr);
        FrameKeyResetRemapTable();
        FrameTest::TearDown();
    }
    void Remap(uint32_t physical, uint32_t command) {
        // The whole table is read, changed in one entry and written back, so earlier remaps stay
        // in force.
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[physical] = command;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    // The physical key as the event loop delivers it: the key state first.
    void Key(uint32_t physical, bool down) {
        const EventKey event = {physical, 0, 0};
        EvtOsTrack(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, sizeof(event), &event);
        Dispatch(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, &event, sizeof(event));
    }
};

TEST_F(GmWalkKeysTest, ReleasingOneKeyOfAPairWhileTheOtherIsDownResumesTheOther) {
    struct Case {
        uint32_t first, second; // commands pressed in this order; the first is released
        const char* resumed;    // the move after the release
    };
    // Physical key 40 carries the first command and 50 the second. Key 50 is let go while 40 stays
    // down, so the expected move is that of the first command.
    const Case cases[] = {
        {GM_WALK_KEY_STRAFE_RIGHT, GM_WALK_KEY_STRAFE_LEFT, "move 1.0000,0.0000 768 f0 s1"},
        {GM_WALK_KEY_FORWARD, GM_WALK_KEY_BACK, "move 0.0000,1.0000 768 f1 s0"},
        {GM_WALK_KEY_BACK, GM_WALK_KEY_FORWARD, "move 0.0000,-1.0000 768 f-1 s0"},
    };
    // The cases share one SetUp. Each ends with both keys up and the character stopped, which its
    // last check confirms, so the next can remap the same keys.
    for (const Case& c : cases) {
        Remap(40, c.first);
        Remap(50, c.second);
        Key(40, true);
        Key(50, true);
        GmWalkUpdate(0.016f);
        Take();
        Key(50, false);
        GmWalkUpdate(0.016f);
        const Calls calls = Take();
        ASSERT_FALSE(calls.empty()) << c.first;
        // Only the last line is compared, as the resumed move may follow other lines.
        EXPECT_EQ(calls.back(), c.resumed) << c.first;
        Key(40, false);
        GmWalkUpdate(0.016f);
        EXPECT_EQ(Take(), (Calls{"stop", "cam 4 0"})) << c.first;
    }
    // Turning in place: releasing turn right while turn left is held turns left.
    Remap(60, GM_WALK_KEY_TURN_LEFT);
    Remap(61, GM_WALK_KEY_TURN_RIGHT);
    Key(60, true);
    Key(61, true);
    GmWalkUpdate(0.016f);
    // One update turns 0.016 s * 2.0944 rad/s = 0.0335 rad from north to the right, where the rate
    // is negative; the later press wins while both keys are down.
    EXPECT_EQ(Take(), (Calls{"turn key noted", "face 0.0335,0.9994", "turn -1.0000"}));
    Key(61, false);
    GmWalkUpdate(0.016f);
    // Turning left for the same 0.016 s undoes the 0.0335 rad and brings the facing back to north.
    EXPECT_EQ(Take(), (Calls{"face 0.0000,1.0000", "turn 1.0000"}));
}

} // namespace GmWalkTestLocal
