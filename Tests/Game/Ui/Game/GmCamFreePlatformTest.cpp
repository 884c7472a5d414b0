// The free camera's input from the platform: in the program's main context on the fake
// clocks, keys pressed in the game window (the window model's injection) reach the free
// camera through the frame system's key routing once it has registered them with a frame,
// and its print key puts one chat line on channel 10 through the chat module, read back
// from the posted chat lines. A frame stands in for the game view: it offers the free
// camera its key commands and releases and runs the camera after each.
#include "Tests/Game/Main/MainTestFixture.h"
#include "Tests/Game/Ui/Game/GmCamTestSupport.h"
#include "Tests/Game/Ui/Game/GmChatLines.h"

#include "Engine/Frame/Frame.h"
#include "Platform/Window/PlatWindow.h"

namespace GmCamFreePlatformTestLocal {

// Scan codes of the US layout: W, S, Q.
constexpr uint32_t kScanW = 0x11, kScanS = 0x1F, kScanQ = 0x10;

std::vector<uint32_t> s_offered; // the key commands the frame offered the free camera

int32_t FreeFrameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    float eye[3], target[3], fov;
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_COMMAND:
            s_offered.push_back(((const FrameMsgKey*)msg)->key);
            GmCamFreeKeyDown(((const FrameMsgKey*)msg)->key);
            GmCamUpdate(0.02f, eye, target, &fov);
            return 0;
        case FRAME_MSG_KEY_RELEASE:
            GmCamFreeKeyUp(((const FrameMsgKey*)msg)->key);
            GmCamUpdate(0.02f, eye, target, &fov);
            return 0;
        default:
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
}

class GmCamFreePlatformTest : public MainTest {
protected:
    void TearDown() override {
        GmCamReset();
        GmCamFreeResetKeys();
        GmCamSetWorld(nullptr);
        GmCamFake::s_world = nullptr;
        FrameKeyResetRemapTable();
        MainTest::TearDown();
    }
    static uint32_t Window() {
        const HGrDevice device = GrDeviceGetDefault();
        return device ? (uint32_t)GrDeviceGetWindow(device) : 0;
    }
    static void Key(uint32_t scan, bool down) { PlatWindowInjectKey(Window(), scan, false, down, false); }
    GmCamFake::World m_world;
};

TEST_F(GmCamFreePlatformTest, KeysInTheGameWindowFlyTheFreeCameraAndItsPrintKeyPostsOneChatLine) {
    StartContext(u"");
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_TRUE(Window()) << "the game window is open";
    // A camera agent standing in the fake world.
    GmCamFake::Agent agent;
    agent.position[2] = -300.0f;
    m_world.agents[1] = agent;
    GmCamFake::s_world = &m_world;
    GmCamTestStartFresh();
    GmCamSetWorld(&GmCamFake::kWorld);
    GmCamGet()->m_rig.flags = GM_CAM_FLAG_NO_TERRAIN | GM_CAM_FLAG_NO_OBSTRUCTION;
    GmCamSetAgent(1);
    GmCamSetRequest(GM_CAM_MODE_FREE, 1);
    GmChatLines::Listen();
    const uint32_t frame = FrameCreate(0, 0, 0, FreeFrameProc, nullptr, nullptr);
    ASSERT_TRUE(frame);
    GmCamFreeRegisterKeys(frame);
    s_offered.clear();

    struct Press {
        uint32_t scan;
        bool down;
        uint32_t held; // the free camera's keys after the step
    } presses[] = {
        {kScanW, true, 0x1},   {kScanQ, true, 0x81}, {kScanS, true, 0x82}, // S takes W's place
        {kScanS, false, 0x80}, {kScanQ, false, 0x0},
    };
    for (const Press& p : presses) {
        Key(p.scan, p.down);
        Step();
        EXPECT_EQ(GmCamFreeGetKeys(), p.held) << std::hex << p.scan << " " << p.down;
    }
    EXPECT_EQ(s_offered, (std::vector<uint32_t>{87, 81, 83})) << "the frame system's key codes";

    // The print key (no key of the window has its code; the view offers it as it offers
    // the others): one line while it is held, another after its release.
    float eye[3], target[3], fov;
    for (int press = 0; press < 2; ++press) {
        EXPECT_FALSE(GmCamFreeKeyDown(0)) << "the view handles it too";
        for (int i = 0; i < 3; ++i)
            GmCamUpdate(0.02f, eye, target, &fov);
        GmCamFreeKeyUp(0);
        GmCamUpdate(0.02f, eye, target, &fov);
    }
    Step();
    ASSERT_EQ(GmChatLines::lines.size(), 2u);
    for (const auto& [channel, text] : GmChatLines::lines) {
        EXPECT_EQ(channel, 10u);
        EXPECT_NE(text.find(u"TargetPos: ("), std::u16string::npos);
        EXPECT_NE(text.find(u"Fov: (75)"), std::u16string::npos);
    }
    FrameDestroy(frame);
    End();
}

} // namespace GmCamFreePlatformTestLocal
