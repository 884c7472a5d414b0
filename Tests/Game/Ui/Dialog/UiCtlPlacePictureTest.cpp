// Placement frames drawn on the Direct3D 9 stand-in over three blue windows of a test
// game view. Left: the frame with the keyboard focus, yellow, its eight handles drawn.
// Middle: the frame under the pointer, white. Right: a plain frame, light grey, whose own
// rectangle was stretched past its window (a window that cannot grow), so both the
// window's rectangle and the frame's own faint one show. Each window's title is written
// in yellow inside its frame. The picture equals the golden beside this file
// (QV_UPDATE_GOLDEN=1 writes it; a person looked at it first).
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlPlace.h"
#include "Tests/Fixtures/D3dScene.h"

#include <vector>

namespace UiCtlPlacePictureTestLocal {

HGrMaterial s_blue;

// A window of the game view: a blue panel.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        if (paint->layers & 1) {
            const float rect[4] = {0, 0, paint->width, paint->height};
            FrameSetContentMaterial(hdr->frameId, rect, s_blue, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
        }
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiCtlPlacePictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        PrefResetForTests();
        PrefInitialize();
    }
    void TearDown() override {
        PrefResetForTests();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
};

TEST_F(UiCtlPlacePictureTest, FocusHighlightAndAStretchedFrame) {
    s_blue = m_material;
    const uint32_t view = Place<1>("view", 0, 0, 20, 300, 740, 300);
    const FrameRect windows[3] = {{30, 60, 210, 220}, {260, 60, 440, 220}, {520, 100, 680, 200}};
    uint32_t places[3] = {};
    for (int i = 0; i < 3; ++i) {
        const FrameRect& r = windows[i];
        const uint32_t window = FrameCreate(view, 0, 10 + i, WindowProc, nullptr, nullptr);
        FrameMove(window, FrameVec2{r.left, r.bottom}, FrameVec2{r.right - r.left, r.top - r.bottom});
        FrameSetTitle(window, Coded(STR_PLAIN + (uint32_t)i * 8));
        const UiCtlPlaceCreate create = {10 + i, 30u + (uint32_t)i};
        places[i] = FrameCreate(view, 0, 100 + i, UiCtlPlaceProc, (void*)&create, nullptr);
    }
    FrameLayoutPass();
    ASSERT_TRUE(PumpIdle());
    for (int i = 0; i < 3; ++i)
        Step();
    // The right frame stretched past its window, as during a drag the window cannot follow.
    FrameMove(places[2], FrameVec2{500, 40}, FrameVec2{210, 200});
    FrameSetFocus(places[0]);
    // The pointer over the middle frame's body.
    const FrameRect middle = FrameGetFrameRect(places[1]);
    int x = 0, y = 0;
    Pixel((middle.left + middle.right) / 2, (middle.bottom + middle.top) / 2, &x, &y);
    PlatWindowInjectMouseMove(m_window, x, y);
    for (int i = 0; i < 3; ++i)
        Step();

    CtlPicture::CropTo(view);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Dialog/Golden/PlaceFrames.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlPlacePictureTestLocal
