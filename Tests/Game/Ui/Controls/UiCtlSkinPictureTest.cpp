// The game's skinned scroll bars, sliders, drop lists, list and tabbed pages drawn on the
// Direct3D 9 stand-in, every art in its own flat colour (magenta for art that should not
// show). Left: a vertical scroll bar whose forward (lower) arrow is held down by an
// injected press (orange; its back arrow up, blue) around a grey thumb on a dark track,
// and below a horizontal bar with both arrows up and its own thumb and track art. Middle:
// an enabled slider (olive track, yellow thumb) above a disabled one (all grey), and an
// open drop list (blue field, white text) whose popup lists its three items on its dark
// panel, the first selected (brown selection art, gold text). Then a closed drop list
// (green) above a disabled one (dark grey, grey text), and a list whose second row is
// selected (gold on the selection art, the others light). Right: a page control of three
// tabs, the middle one checked (light green, its label two units higher), over the page
// panel, which is drawn inside the page's border. Then the pointer rests on the closed
// drop list, and its field shows the hover glow (yellow art, blended) inset by 3. The
// pictures equal the goldens beside this file.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <string>
#include <vector>

namespace UiCtlSkinPictureTestLocal {

constexpr uint32_t WRONG = 0xFFFF00FF;

// Images of 16 x 16 side by side, in the given colours.
std::string Cells(uint32_t w, const std::vector<uint32_t>& colors) {
    return UiTestArtDds(w, 16,
                        [=](uint32_t x, uint32_t) -> uint32_t { return x / 16 < colors.size() ? colors[x / 16] : 0; });
}

// A flat art with a light one-texel rim, so its slices show where they end.
std::string Flat(uint32_t w, uint32_t h, uint32_t color) {
    return UiTestArtDds(w, h, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFFE0E0E0 : color;
    });
}

class UiCtlSkinPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        FrTestArchive* a = m_archive.get();
        a->Write(UI_SCROLL_ART_ARROWS, Cells(64, {0xFF4060C0, 0xFF40A0C0, WRONG, 0xFFE0A020}));
        a->Write(UI_SCROLL_ART_ARROWS_HORZ, Cells(64, {0xFF6080E0, 0xFF60C0E0, WRONG, WRONG}));
        a->Write(UI_SCROLL_ART_THUMB, Flat(16, 16, 0xFF808080));
        a->Write(UI_SCROLL_ART_THUMB_HORZ, Flat(16, 16, 0xFF909060));
        a->Write(UI_SCROLL_ART_TRACK, Flat(16, 16, 0xFF303850));
        a->Write(UI_SCROLL_ART_TRACK_HORZ, Flat(16, 16, 0xFF383050));
        a->Write(UI_SLIDER_ART_TRACK, Flat(32, 16, 0xFF506030));
        a->Write(UI_SLIDER_ART_TRACK_DISABLED, Flat(32, 16, 0xFF404040));
        a->Write(UI_SLIDER_ART_THUMB, Flat(32, 32, 0xFFC0A040));
        a->Write(UI_SLIDER_ART_THUMB_DISABLED, Flat(32, 32, 0xFF707070));
        a->Write(UI_DROPLIST_ART_OPEN, Flat(128, 32, 0xFF2060A0));
        a->Write(UI_DROPLIST_ART, Flat(128, 32, 0xFF208040));
        a->Write(UI_DROPLIST_ART_DISABLED, Flat(128, 32, 0xFF505050));
        a->Write(UI_DROPLIST_ART_POPUP, Flat(32, 32, 0xFF202830));
        a->Write(UI_ART_SELECTION_FILES[0], Flat(16, 16, WRONG));
        a->Write(UI_ART_SELECTION_FILES[1], Flat(16, 16, 0xFF806020));
        a->Write(UI_ART_SELECTION_FILES[2], Flat(16, 16, WRONG));
        a->Write(UI_PAGE_ART_STRIP, Flat(32, 32, 0xFF304030));
        a->Write(UI_PAGE_ART_TAB_CHECKED, Flat(32, 32, 0xFF608040));
        a->Write(UI_PAGE_ART_TAB, Flat(32, 32, 0xFF405030));
        a->Write(UI_BTN_ART_GLOW, Flat(32, 32, 0x80FFFF00));
    }
    uint32_t Make(uint32_t parent, FrameProc proc, uint32_t styles, float x, float y, float w, float h,
                  void* createParam = nullptr) {
        const uint32_t id = FrameCreate(parent, styles, 0, proc, createParam, nullptr);
        FrameMove(id, FrameVec2{x, y}, FrameVec2{w, h});
        return id;
    }
    // The pixel of a point (screen units) on the canvas, which the pointer is read against.
    static void CanvasPixel(float sx, float sy, int* x, int* y) {
        const FrameVec2 screen = FrameGetScreenDims();
        *x = (int)(sx / screen.x * kCanvas);
        *y = (int)kCanvas - 1 - (int)(sy / screen.y * kCanvas);
    }
    uint32_t DropList(uint32_t parent, float x, float y, float w) {
        const uint32_t id = Make(parent, UiCtlDropListProc, 0, x, y, w, 40);
        for (uint32_t s = 1; s <= 3; ++s)
            CtlDropListAddItem(id, Coded(s), s);
        FrameSendMessage(id, 81, (void*)0, nullptr); // the first item shown
        return id;
    }
};

TEST_F(UiCtlSkinPictureTest, ScrollSliderDropListListAndPages) {
    const uint32_t backdrop = Place<1>("backdrop", 0, 0, 20, 100, 750, 320);

    const uint32_t vbar = Make(backdrop, UiCtlScrollProc, 0, 10, 60, 16, 240);
    const CtlScrollRange range = {0, 99};
    FrameSendMessage(vbar, 79, (void*)&range, nullptr);
    FrameSendMessage(vbar, 77, (void*)20, nullptr);
    FrameSendMessage(vbar, 78, (void*)40, nullptr);
    const uint32_t hbar = Make(backdrop, UiCtlScrollProc, CTL_SCROLL_STYLE_HORIZONTAL, 40, 20, 200, 16);
    FrameSendMessage(hbar, 79, (void*)&range, nullptr);
    FrameSendMessage(hbar, 77, (void*)30, nullptr);

    const CtlSliderRange sliderRange = {0, 10};
    const uint32_t slider = Make(backdrop, UiCtlSliderProc, 0, 40, 270, 180, 32, (void*)&sliderRange);
    FrameSendMessage(slider, 71, (void*)3, nullptr);
    const uint32_t offSlider = Make(backdrop, UiCtlSliderProc, 0, 40, 230, 180, 32, (void*)&sliderRange);
    FrameSendMessage(offSlider, 71, (void*)7, nullptr);
    FrameEnable(offSlider, 0);

    const uint32_t open = DropList(backdrop, 40, 180, 190);
    const uint32_t closed = DropList(backdrop, 240, 270, 160);
    FrameEnable(DropList(backdrop, 240, 220, 160), 0);

    const uint32_t list = Make(backdrop, UiCtlListProc, 0, 240, 30, 160, 160);
    for (uint32_t s = 0; s < 4; ++s) {
        CtlListItem cell = {};
        cell.fieldMask = CtlListItem::FIELD_TEXT;
        cell.text = Coded(1 + s % 3);
        FrameSendMessage(list, 70, &cell, nullptr);
    }

    const uint32_t pages = Make(backdrop, UiCtlPageProc, 0, 420, 20, 320, 280);
    for (int32_t code = 0; code < 3; ++code) {
        const CtlPageItem item = {Coded(1 + code), 0, code, CtlDefProc, nullptr};
        FrameSendMessage(pages, 70, (void*)&item, nullptr);
    }
    FrameSendMessage(pages, 77, (void*)1, nullptr);
    ASSERT_TRUE(PumpIdle());
    Step();
    FrameSendMessage(list, 88, (void*)1, nullptr);

    // The vertical bar's forward arrow is its lower end; the press is held over the capture.
    const FrameRect bar = FrameGetFrameRect(vbar);
    int x = 0, y = 0;
    CanvasPixel((bar.left + bar.right) / 2, bar.bottom + 8, &x, &y);
    PlatWindowInjectButton(m_window, 0, true, false, x, y);
    Step();
    ASSERT_EQ(CTL_SCROLL_ELEMENT_FORWARD_ARROW, CtlQueryMsg71(vbar));

    FrameSendMessage(open, 79, nullptr, nullptr);
    ASSERT_TRUE(CtlDropListIsOpen(open));
    ASSERT_TRUE(PumpIdle());
    for (int i = 0; i < 3; ++i)
        Step();

    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/SkinnedControls.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    PlatWindowInjectButton(m_window, 0, false, false, x, y);
    Step();

    // The pointer over the closed drop list: its field glows, inset by 3 from the field's
    // edges (the glow art yellow), and the open list stays open.
    CtlPicture::pixels = nullptr;
    const FrameRect field = FrameGetFrameRect(closed);
    CanvasPixel((field.left + field.right) / 2, (field.bottom + field.top) / 2, &x, &y);
    PlatWindowInjectMouseMove(m_window, x, y);
    Step();
    ASSERT_TRUE(FrameHasMouseFocus(closed));
    for (int i = 0; i < 2; ++i)
        Step();
    CtlPicture::CropTo(closed, 4);
    CtlPicture::pixels = &picture;
    picture.clear();
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/DropListHover.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlSkinPictureTestLocal
