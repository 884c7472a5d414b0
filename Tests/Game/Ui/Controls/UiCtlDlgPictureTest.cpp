// The dialog decoration, the tip panel and the hint box drawn on the Direct3D 9 stand-in:
// every art in its own flat colour, so a wrong choice of art, layer or close image shows.
// Left: a resizable dialog (flags 0x59) with a colour, its title strip, the coloured body
// with the colour's inset quad, the title with its hotkey label, and the close button. Right, top: a plain dimmed panel
// with a close button (0x81); below it a tip panel without colour and a warning hint box with its close button. The
// picture equals the golden beside this file (QV_UPDATE_GOLDEN=1 writes it; a person looked at it first).
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <string>

namespace UiCtlDlgPictureTestLocal {

std::string Dds(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& argb) {
    ImgFileBytes pixels;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = argb(x, y);
            pixels.insert(pixels.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)});
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, w, h), pixels);
    return std::string(dds.begin(), dds.end());
}

// A flat art with a light one-texel frame, so its slices show where they end.
std::string Flat(uint32_t w, uint32_t h, uint32_t color) {
    return Dds(w, h, [=](uint32_t x, uint32_t y) -> uint32_t {
        return (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xFFE0E0E0 : color;
    });
}

// Close images side by side, 16 x 16 each, in the given colours.
std::string Cells(uint32_t w, const std::vector<uint32_t>& colors) {
    return Dds(w, 16, [=](uint32_t x, uint32_t) -> uint32_t { return x / 16 < colors.size() ? colors[x / 16] : 0; });
}

class UiCtlDlgPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        m_archive->Write(UI_DLG_ART_TITLE, Flat(128, 32, 0xFF803020)); // brick
        // The coloured body: a dark green rim around a clear middle, where the colour's
        // quad on the layer below shows.
        m_archive->Write(UI_DLG_ART_BODY_COLORED, Dds(128, 128, [](uint32_t x, uint32_t y) -> uint32_t {
                             return (x < 24 || y < 24 || x >= 104 || y >= 104) ? 0xFF206030 : 0;
                         }));
        m_archive->Write(UI_DLG_ART_BODY_BOTH, Flat(128, 128, 0xFFFF00FF));                  // magenta: wrong choice
        m_archive->Write(UI_DLG_ART_PANEL, Flat(128, 128, 0xFF405080));                      // slate
        m_archive->Write(UI_DLG_ART_CLOSE, Cells(64, {0xFFC0C000, 0xFF00C0C0, 0xFFC000C0})); // yellow, cyan, purple
        m_archive->Write(143005, Flat(32, 32, 0xFF606060));                                  // tip panel: grey
        m_archive->Write(151819, Flat(32, 32, 0xFFA06000));                                  // hint warning: orange
        m_archive->Write(151820, Cells(32, {0xFF00A000, 0xFFA0A0FF})); // warning close: green, lilac
        for (uint32_t file : {151817u, 344369u})
            m_archive->Write(file, Flat(32, 32, 0xFFFF00FF));
        FrameTextStyleRegister(20, 0, 0, 0xFFFFFFFF, nullptr);
    }
};

TEST_F(UiCtlDlgPictureTest, DialogPanelsAndCloseStates) {
    const uint32_t backdrop = Place<1>("backdrop", 0, 0, 100, 100, 560, 300);
    const uint32_t dlg = Place<1>("dlg", backdrop, 0, 20, 20, 300, 260);
    FrameSubclass(dlg, UiCtlDlgProc, 0x19); // the title comes with the grips
    uint32_t color = 0xC0304080;
    FrameSendMessage(dlg, UI_CTL_MSG_SET_COLOR, &color, nullptr);
    FrameSetTitle(dlg, Coded(1));
    FrameSetHotkey(dlg, Coded(2));
    const uint32_t panel = Place<1>("panel", backdrop, 0, 340, 180, 200, 100);
    FrameSubclass(panel, UiCtlDlgProc, 0x81);
    const uint32_t tip = Place<1>("tip", backdrop, 0, 340, 100, 200, 60);
    FrameSubclass(tip, UiCtlTipProc, 0);
    const uint32_t hint = Place<1>("hint", backdrop, 0, 340, 20, 200, 60);
    FrameSubclass(hint, UiCtlHintProc, UI_HINT_FLAG_CLOSE | UI_HINT_FLAG_WARNING);
    ASSERT_TRUE(PumpUntil([dlg] { return *FrameGetTitle(dlg) && *FrameGetHotkey(dlg); }));
    Step();
    const std::u16string title = UiCtlDlgTitleText(FrameGetTitle(dlg), FrameGetHotkey(dlg));
    EXPECT_NE(std::u16string::npos, title.find(u"  [")) << std::string(title.begin(), title.end());
    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/DlgPanels.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlDlgPictureTestLocal
