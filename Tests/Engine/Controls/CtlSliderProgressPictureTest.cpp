// The slider and the progress bar drawn on the Direct3D 9 stand-in: both give their
// models a transform of their own (the thumb's offset along the track, the vertical
// bar's turn upright), which must survive the frame's placement of its layers, also
// after the frame moves. Each picture equals a golden PNG exactly.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Tests/Fixtures/D3dScene.h"

namespace CtlSliderProgressPictureTestLocal {

namespace {

class CtlSliderProgressPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    // Draws the tree once, capturing the part under frame, and compares it.
    void ExpectPicture(uint32_t frame, const char* golden) {
        CtlPicture::CropTo(frame);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        FrameGetHooks()->cursorDraw = CtlPicture::Capture;
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_RENDERED)
                GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF101820);
            return FrameDefProc(hdr, msg, result);
        };
        FrameSubscribe(frame, FRAME_MSG_RENDERED);
        Step();
        CtlPicture::pixels = nullptr;
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Engine/Controls/Golden/") + golden, picture,
                                       CtlPicture::width, CtlPicture::height, false));
    }
};

// A bar taller than wide fills from its lower edge: 60 of 100 fills the lower three
// fifths. The panel is moved after the first paint, so the bar is placed anew without
// being painted again.
TEST_F(CtlSliderProgressPictureTest, AVerticalProgressBarFillsFromItsLowerEdge) {
    const uint32_t panel = Place<0>("panel", 0, 0, 100, 100, 120, 260);
    const uint32_t bar = FrameCreate(panel, 0, 1, CtlProgressProc, nullptr, nullptr);
    FrameMove(bar, FrameVec2{40, 20}, FrameVec2{40, 220});
    FrameLayoutPass();
    CtlSendMsg75Value(bar, 60);
    Step();
    FrameMove(panel, FrameVec2{140, 120}, FrameVec2{120, 260});
    FrameLayoutPass();
    ExpectPicture(panel, "ProgressVertical.png");
}

// Three sliders of the range 0..10 at 0, 4 and 10: the thumb stands on the value, at
// the track's start, near its middle and at its end. The values are set after the
// paint, so the thumbs move without a repaint; then the panel moves.
TEST_F(CtlSliderProgressPictureTest, ASliderThumbStandsOnItsValue) {
    const uint32_t panel = Place<0>("panel", 0, 0, 100, 100, 260, 150);
    static const CtlSliderRange range = {0, 10};
    const int32_t values[3] = {0, 4, 10};
    uint32_t sliders[3] = {};
    for (int i = 0; i < 3; ++i) {
        sliders[i] = FrameCreate(panel, 0, i + 1, CtlSliderProc, (void*)&range, nullptr);
        FrameMove(sliders[i], FrameVec2{30, 20 + 40.0f * (float)i}, FrameVec2{200, 24});
    }
    FrameLayoutPass();
    Step();
    for (int i = 0; i < 3; ++i)
        CtlSendMsg71Value(sliders[i], (uintptr_t)values[i]);
    Step();
    FrameMove(panel, FrameVec2{140, 120}, FrameVec2{260, 150});
    FrameLayoutPass();
    ExpectPicture(panel, "SliderPositions.png");
}

} // namespace

} // namespace CtlSliderProgressPictureTestLocal
