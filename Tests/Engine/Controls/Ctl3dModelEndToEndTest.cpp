// End to end: a character preview window holds a 3-D model control that shows a figure
// of two bones from the test's data archive, waving in a loop, lit from above. Three
// frames are stepped at fixed frame times through the headless game window; the third
// frame, decoded from the command stream, equals a golden text, and drawn on the
// Direct3D 9 stand-in it equals a golden picture (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR
// writes both anew on a developer's machine; a person looked at them once).
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Controls/CtlPreviewFixture.h"

#include "Tests/Fixtures/D3dScene.h"

namespace Ctl3dModelEndToEndTestLocal {

namespace {

class Ctl3dModelEndToEndTest : public CtlPreviewTest {
protected:
    void SetUp() override {
        CtlPreviewTest::SetUp();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_RENDERED) // a fresh back buffer for the frame
                GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF283848);
            return FrameDefProc(hdr, msg, result);
        };
    }
    // The preview, then two frames of 1/60 s each; the third is the caller's.
    void Preview() {
        BuildPreview();
        FrameSubscribe(m_window, FRAME_MSG_RENDERED);
        Step(kFrameMs);
        Step(kFrameMs);
    }
    static constexpr uint32_t kFrameMs = 17;
};

TEST_F(Ctl3dModelEndToEndTest, TheThirdFrameOfTheWavingFigureIsGolden) {
    FrLogCapture log;
    Preview();
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    Step(kFrameMs);
    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    GrExpectGolden("Tests/Engine/Controls/Golden", "ModelPreview", Canonical(commands, {}));
    EXPECT_TRUE(FrLogCapture::Lines().empty()) << FrLogCapture::Lines().front();
}

using Ctl3dModelPictureTest = CtlPictureOf<Ctl3dModelEndToEndTest>;

TEST_F(Ctl3dModelPictureTest, TheThirdFrameOfTheWavingFigureGivesTheGoldenPicture) {
    Preview();
    CtlPicture::CropTo(m_window);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
    Step(kFrameMs);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Controls/Golden/ModelPreview.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace

} // namespace Ctl3dModelEndToEndTestLocal
