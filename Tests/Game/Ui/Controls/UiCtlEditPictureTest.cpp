// The game's edit boxes, text skins and a tooltip drawn on the Direct3D 9 stand-in, every
// art in its own flat colour. Top: a title bar text on its strip (brown; the engine text
// lays its line out over the frame's whole height, so it sits high on the strip) and an
// open expand toggle under the pointer (image 3, blue). Middle: a labelled edit box, its
// label centred against the taller edit, on the unfocused field art (olive). Below: an
// auto-complete edit with the focus, on the focused field art (teal), whose candidate
// list opened under it: the list's art is red in its upper half and blue in its lower, so
// turned over below the edit it shows blue at the top; the "Aspen" row (third in sorted
// order) is selected: amber selection art, gold text. Top right: a narrow tooltip, its
// text wrapped within 200 units on the grey tip panel, shown because the pointer rests on
// the toggle. Driven by injected typing and pointer moves; the picture equals the golden
// beside this file, and once the pointer leaves, nothing of the tooltip stays.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Game/Ui/Controls/UiCtlBtnExpand.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlEditBox.h"
#include "Game/Ui/Controls/UiCtlText.h"
#include "Game/Ui/UiArt.h"
#include "Game/Ui/UiTip.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <string>

namespace UiCtlEditPictureTestLocal {

constexpr uint32_t SCAN_A = 0x1E;

class UiCtlEditPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        m_archive->Write(UI_CANDIDATE_LIST_ART, UiTestArtDds(32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
                             if (x == 0 || y == 0 || x == 31 || y == 31)
                                 return 0xFFE0E0E0;
                             return y < 16 ? 0xFF902020 : 0xFF203090; // rows from the top of the art
                         }));
        const uint32_t selection[3] = {0xFF207070, 0xFF906000, 0xFFFF00FF}; // highlighted, selected, both
        for (uint32_t i = 0; i < 3; ++i)
            m_archive->Write(UI_ART_SELECTION_FILES[i],
                             UiTestArtDds(16, 16, [&](uint32_t, uint32_t) -> uint32_t { return selection[i]; }));
        m_archive->Write(143005, UiTestFlatFace(0xFF585858)); // the tip panel
        m_archive->Write(UI_TITLE_TEXT_ART, UiTestArtDds(512, 32, [](uint32_t x, uint32_t y) -> uint32_t {
                             return (y == 0 || y == 31) ? 0xFFE0E0E0 : 0xFF604020;
                         }));
        static const uint32_t expand[4] = {0xFFFF00FF, 0xFFFF00FF, 0xFF20A040, 0xFF2060C0};
        m_archive->Write(UI_BTN_EXPAND_ART, UiTestArtDds(32, 32, [](uint32_t x, uint32_t y) -> uint32_t {
                             return expand[(y / 16) * 2 + x / 16];
                         }));
        // The edit boxes' field: dark olive without the focus, dark teal with it.
        m_archive->Write(UI_EDIT_ART_FIELD, UiTestArtDds(32, 16, [](uint32_t x, uint32_t y) -> uint32_t {
                             return (x == 0 || y == 0 || x == 31 || y == 15) ? 0xFFC0C0C0 : 0xFF404010;
                         }));
        m_archive->Write(UI_EDIT_ART_FIELD_FOCUS, UiTestArtDds(32, 16, [](uint32_t x, uint32_t y) -> uint32_t {
                             return (x == 0 || y == 0 || x == 31 || y == 15) ? 0xFFC0C0C0 : 0xFF104040;
                         }));
        FrameTextStyleRegister(8, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TypeChars(const std::u16string& text) {
        for (char16_t c : text) {
            Press(SCAN_A, true); // the character goes to the frame that has a key down
            PlatWindowInjectChar(m_window, c, false);
            Press(SCAN_A, false);
            Step();
        }
    }
    // Every art read and uploaded before the capture: frames made late (the tooltip) would
    // otherwise draw before their texture has arrived.
    void FinishArt() {
        CtlPicture::SettleArt({UI_CANDIDATE_LIST_ART, UI_ART_SELECTION_FILES[0], UI_ART_SELECTION_FILES[1],
                               UI_ART_SELECTION_FILES[2], 143005u, UI_TITLE_TEXT_ART, UI_BTN_EXPAND_ART,
                               (uint32_t)UI_EDIT_ART_FIELD, (uint32_t)UI_EDIT_ART_FIELD_FOCUS});
    }
    void HoverOver(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        // The input layer reads the pointer in the back buffer's pixels, the canvas.
        const FrameVec2 screen = FrameGetScreenDims();
        const int x = (int)((r.left + r.right) / 2 / screen.x * kCanvas);
        const int y = (int)kCanvas - 1 - (int)((r.bottom + r.top) / 2 / screen.y * kCanvas);
        PlatWindowInjectMouseMove(m_window, x, y);
        Step();
    }
};

TEST_F(UiCtlEditPictureTest, LabelledEditCandidatesTurnedOverAndTooltip) {
    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 100, 300, 640, 420);
    const uint32_t title = FrameCreate(backdrop, CTL_TEXT_STYLE_CENTER | CTL_TEXT_STYLE_VCENTER, 1, UiCtlTitleTextProc,
                                       (void*)Coded(STR_PLAIN), nullptr);
    FrameMove(title, FrameVec2{20, 370}, FrameVec2{300, 36});
    const uint32_t expand = FrameCreate(backdrop, 0, 2, UiCtlBtnExpandProc, nullptr, nullptr);
    FrameMove(expand, FrameVec2{340, 380}, FrameVec2{16, 16});
    CtlSendMsg71Value(expand, 1);

    const std::u16string label = TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, u"name")});
    UiCtlLabelEditCreate create = {CTL_STYLE_TABSTOP, label.c_str()};
    const uint32_t labelled = FrameCreate(backdrop, 0, 3, UiCtlLabelEditProc, &create, nullptr);
    FrameMove(labelled, FrameVec2{20, 310}, FrameVec2{360, 40});
    CtlEditSetText(labelled, u"Kestrel");

    const uint32_t edit = FrameCreate(backdrop, CTL_STYLE_TABSTOP, 4, UiCtlEditAutoCompleteProc, nullptr, nullptr);
    FrameMove(edit, FrameVec2{20, 250}, FrameVec2{300, 30});
    static const char16_t s_candidates[] = u"Alder\0Aspen\0Ash\0Birch";
    CtlEditAutoCompleteCandidates candidates = {s_candidates, 0, (uint32_t)(sizeof(s_candidates) / 2)};
    FrameSendMessage(edit, 82, &candidates, nullptr);

    ASSERT_TRUE(PumpIdle());
    Step();

    FrameSetFocus(edit);
    TypeChars(u"A");
    const uint32_t popup = FrameGetChild(edit, CHILD_CANDIDATE_LIST);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(PumpIdle());
    FrameSendMessage(popup, 88, (void*)(intptr_t)1, nullptr); // "Aspen", as Down would
    // A narrow tooltip with a text long enough to wrap at its limit, shown by the frame
    // system when the pointer comes to the expand toggle, above the edits.
    const std::u16string tipText = TextMakeCodedParams(
        STR_FOUND, {TextParamText(PARAM_STR1, u"a long tooltip text that wraps at the narrow width of two hundred")});
    FrameSetTooltip(expand, UI_TIP_STYLE_NARROW, UiTipProc, (void*)tipText.c_str(),
                    (uint32_t)((tipText.size() + 1) * sizeof(char16_t)));
    FrameSetTooltipPlacement(expand, 0x2 | 0x1, 0x2 | 0x1, FrameVec2{60, -60}); // its bottom-left 60 right, 60 down
    FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
    HoverOver(expand);
    ASSERT_TRUE(PumpIdle());
    const uint32_t tip = FrameGetChild(0, -1);
    ASSERT_TRUE(tip) << "shown on hover";
    Step();
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ("{4, 2, 4, 4}", FrameRectText(FrameGetBorder(popup))) << "turned over below the edit";
    const FrameRect backdropRect = FrameGetFrameRect(backdrop);
    const FrameRect tipRect = FrameGetFrameRect(tip);
    EXPECT_EQ(backdropRect.left + 400, tipRect.left);
    EXPECT_EQ(backdropRect.top - 100, tipRect.bottom);

    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/EditTip.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));

    // The pointer leaves for the title: the tooltip goes, and none of it stays on screen.
    HoverOver(title);
    EXPECT_FALSE(FrameIsValid(tip));
    picture.clear();
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    const FrameVec2 screen = FrameGetScreenDims();
    const auto column = [&](float x) { return (uint32_t)(x / screen.x * kCanvas) - CtlPicture::left; };
    const auto row = [&](float y) { return kCanvas - (uint32_t)(y / screen.y * kCanvas) - CtlPicture::top; };
    size_t lit = 0;
    for (uint32_t y = row(tipRect.top); y < row(tipRect.bottom); ++y)
        for (uint32_t x = column(tipRect.left); x < column(tipRect.right); ++x) {
            const uint8_t* pixel = &picture[((size_t)y * CtlPicture::width + x) * 3];
            lit += (pixel[0] | pixel[1] | pixel[2]) != 0;
        }
    EXPECT_EQ(0u, lit) << "pixels of the destroyed tooltip";
}

} // namespace UiCtlEditPictureTestLocal
