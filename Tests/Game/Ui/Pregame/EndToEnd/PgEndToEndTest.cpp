// End to end: a test host plays the Game frame through a login: it creates the scene
// with an account text, hands over the prefill, reports the login done, lets the select
// screen open the chooser and come back, and the player turns the camera with a right
// drag, zooms with a middle drag and the wheel. Frames are stepped at fixed frame times
// through the headless game window; three of them, decoded from the command stream,
// equal golden texts, and the last, drawn on the Direct3D 9 stand-in, a golden picture
// (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes them anew on a developer's machine; a
// person read each). The test has a program of its own: the
// graphics core's light slots and sort keys carry what earlier tests of a process did.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/D3dScene.h"

#include <functional>

namespace {

// Frames of a tenth of a second: the camera's springs settle in a few seconds, and
// every frame of the picture test is drawn on the rasteriser.
constexpr uint32_t kPgFrameMs = 100;

class PgEndToEndTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A device that takes the richer environment part.
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x10000);
        // The select screen keeps the first character selected.
        UiPregameGetSeams()->selectProc = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->frameId && hdr->msgId == 70 && result) {
                *(int32_t*)result = 0;
                return 1;
            }
            return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        };
        // The character's size comes from its composite; here it is a fixed one.
        UiPregameGetSeams()->modelMeasure = [](HModel, float* height, float* low, float* high) {
            *height = 60;
            *low = 50;
            *high = 70;
            return true;
        };
    }
    void Frames(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Step(kPgFrameMs);
    }
    void Drag(unsigned button, int dx, int dy) {
        int x = 0, y = 0;
        Pixel(m_dims.x / 2, m_dims.y / 2, &x, &y);
        PlatWindowInjectButton(GameWindow(), button, true, false, x, y);
        Step(kPgFrameMs);
        PlatWindowInjectMouseMove(GameWindow(), x + dx, y + dy);
        Step(kPgFrameMs);
        PlatWindowInjectButton(GameWindow(), button, false, false, x, y);
        Step(kPgFrameMs);
    }
    // The game's way through the pre-game screens; at is called at the three chosen
    // frames (0: the login frame, 1: back on the select screen after the input, 2: the
    // camera settled), each the next frame stepped.
    void Play(const std::function<void(int)>& at) {
        CreateScene(u"player@example.invalid");
        UiPregameLoginPrefill prefill = {u"player@example.invalid", u"secret", u"Ann"};
        Send(79, &prefill);
        FinishTextures();
        Frames(2);
        at(0);
        Send(80);
        Frames(4); // the login frame fades out
        UiPregameSetShownSlot(AddCharacter(u"Ann"));
        Frames(1);
        FinishTextures();
        Frames(1);
        Notify(UI_PREGAME_CHILD_SELECT, 8, (void*)0);
        Frames(2);
        Notify(UI_PREGAME_CHILD_CHOOSER, 6);
        Frames(10);
        Drag(2, 60, -20); // turn and raise
        Drag(1, 0, 40);   // zoom in
        PlatWindowInjectWheel(GameWindow(), -120, 500, 500);
        Frames(1);
        at(1);
        Frames(40);
        at(2);
    }
    std::string Commands() {
        GrDeviceFlush(m_device);
        GrRecordingClearBuffers();
        Step(kPgFrameMs);
        std::string commands;
        for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
            commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
        return Canonical(commands, {});
    }
};

TEST_F(PgEndToEndTest, TheLoginTheSelectScreenAndTheSettledCameraAreGolden) {
    const char* names[3] = {"PregameLogin", "PregameSelectTurned", "PregameSettled"};
    Play([&](int frame) { GrExpectGolden("Tests/Game/Ui/Pregame/Golden", names[frame], Commands()); });
    EXPECT_EQ(UI_STATE_PREGAME_CHAR_SELECT, State());
    EXPECT_EQ(0, UiPregameGetShownSlot());
    EXPECT_EQ(std::u16string(u"secret"), UiPregameGetSeamCalls()->lastPassword);
    EXPECT_NE(0.0f, Cam().yaw.value) << "the right drag turned the camera";
}

// The same way through the screens drawn on the Direct3D 9 stand-in: the settled frame
// shows the select screen's character on its spot before the block and the back wall,
// every scene model in its own colour and lit, and nothing is logged on the way.
using PgPictureTest = CtlPictureOf<PgEndToEndTest>;

TEST_F(PgPictureTest, TheSettledSelectScreenGivesTheGoldenPicture) {
    FrLogCapture log;
    std::vector<uint8_t> picture;
    Play([&](int frame) {
        if (frame != 2)
            return;
        CtlPicture::CropTo(m_scene);
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
        Step(kPgFrameMs);
    });
    EXPECT_TRUE(FrLogCapture::Lines().empty()) << FrLogCapture::Lines().front();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Pregame/Golden/PregameSettled.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace
