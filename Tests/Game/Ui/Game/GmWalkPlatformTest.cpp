// Walking's input from the platform: in the program's main context on the fake clocks,
// keys pressed in the game window (the window model's injection) reach walking as key
// commands through the frame system's key routing and remap table, and the fake
// gamepad's left stick reaches it as frame message 16. A recorder stands in for the
// character module and the camera.
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Game/Ui/Game/GmWalkRecorder.h"

#include "Base/Os/Posix/OsInputGamepad.h"
#include "Engine/Frame/Frame.h"
#include "Platform/Gamepad/PlatGamepad.h"
#include "Platform/Window/PlatWindow.h"

namespace GmWalkPlatformTestLocal {

using Calls = std::vector<std::string>;

constexpr uint32_t kScanA = 0x1E, kScanF4 = 0x3E; // the frame system's keys 65 and 35
constexpr uint32_t kKeyA = 65, kKeyF4 = 35;

// A frame that hands walking its key commands and the stick, as the game view does.
int32_t WalkFrameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    uint32_t handled = 0;
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_COMMAND:
            GmWalkKeyDown(((const FrameMsgKey*)msg)->key, &handled);
            return 0;
        case FRAME_MSG_KEY_RELEASE:
            GmWalkKeyUp(((const FrameMsgKey*)msg)->key, &handled);
            return 0;
        case FRAME_MSG_GAMEPAD_INPUT: {
            const EventPadAxes* axes = (const EventPadAxes*)msg;
            const float stick[2] = {axes->leftX, axes->leftY};
            GmWalkSetStick(stick);
            return 0;
        }
        default:
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
}

class GmWalkPlatformTest : public MainTest {
protected:
    void SetUp() override {
        MainTest::SetUp();
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        static const PlatGamepadProvider* const kFake[] = {&g_platGamepadFake};
        PlatGamepadSetProbeList(kFake, 1);
    }
    void TearDown() override {
        GmWalkResetState();
        GmWalkSetWorld(nullptr);
        FrameKeyResetRemapTable();
        MainTest::TearDown();
        OsInputGamepadUnload();
        PlatGamepadFakeReset();
        PlatGamepadSetProbeList(nullptr, 0);
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    static void Key(uint32_t scan, bool down) { PlatWindowInjectKey(Window(), scan, false, down, false); }
    static void Remap(uint32_t key, uint32_t command) {
        uint32_t table[FRAME_KEYS];
        ASSERT_TRUE(FrameGetKeyRemapTable(FRAME_KEYS, table));
        table[key] = command;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    // A step of the program, then walking's update.
    static Calls StepAndWalk() {
        Step();
        GmWalkUpdate(0.02f);
        return GmWalkRecorder::Take();
    }
};

TEST_F(GmWalkPlatformTest, KeysInTheGameWindowAndTheGamepadStickWalkTheCharacter) {
    StartContext(u"");
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_TRUE(Window()) << "the game window is open";
    GmWalkResetState();
    GmWalkRecorder::Install();
    GmWalkSetPlayer(3);
    const uint32_t frame = FrameCreate(0, 0, 0, WalkFrameProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    GmWalkRegisterKeys(frame);
    FrameSetGamepadFlags(frame, FRAME_GAMEPAD_ANALOG, 0);
    FrameRaiseGamepadFrame(frame);
    Remap(kKeyA, GM_WALK_KEY_FORWARD);
    Remap(kKeyF4, GM_WALK_KEY_STRAFE_RIGHT);

    Key(kScanA, true);
    EXPECT_EQ(StepAndWalk(), (Calls{"face 0.0000,1.0000", "move 0.0000,1.0000 768 f1 s0", "cam 4 1"}));
    Key(kScanF4, true);
    EXPECT_EQ(StepAndWalk(), Calls{"move 0.4472,0.8944 768 f1 s1"}) << "forward and right: twice as much forward";
    Key(kScanA, false);
    EXPECT_EQ(StepAndWalk(), Calls{"move 1.0000,0.0000 768 f0 s1"});
    Key(kScanF4, false);
    EXPECT_EQ(StepAndWalk(), (Calls{"stop", "cam 4 0"}));

    // The left stick pushed up walks away from the camera; let go, the character stops.
    PlatGamepadRaw raw = {};
    raw.thumbLY = 32767;
    PlatGamepadFakeSet(0, &raw);
    Calls calls = StepAndWalk();
    for (int i = 0; i < 3 && calls.empty(); ++i)
        calls = StepAndWalk(); // the pad is found on a poll
    EXPECT_EQ(calls, (Calls{"move 0.0000,1.0000 768 f1 s0", "cam 3 1"}));
    raw.thumbLY = 0;
    PlatGamepadFakeSet(0, &raw);
    EXPECT_EQ(StepAndWalk(), (Calls{"face 0.0000,1.0000", "cam 3 0", "stop"}));
    FrameDestroy(frame);
    End();
}

} // namespace GmWalkPlatformTestLocal
