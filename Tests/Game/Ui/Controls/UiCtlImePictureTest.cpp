// A window with a drop menu, a web link and a game edit box drawn on the Direct3D 9
// stand-in: the edit has the focus and a traditional-Chinese composition from the stand-in
// input method, so its focused field (teal) shows the input-method indicator (the
// indicator art is orange) at its left, beside the caret. The picture equals the golden.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Base/Os/Posix/Ime/Ime.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Game/Ui/Controls/UiCtlDropMenu.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlEditBox.h"
#include "Game/Ui/Controls/UiCtlWebLink.h"
#include "Platform/Ime/PlatImm.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"

#include <string>

namespace UiCtlImePictureTestLocal {

constexpr uint32_t LAYOUT_CHT = 0xE0030404;

class UiCtlImePictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        UrlSetLanguage(0);
        m_archive->Write(UI_EDIT_ART_FIELD, UiTestArtDds(32, 16, [](uint32_t, uint32_t) { return 0xFF404010u; }));
        m_archive->Write(UI_EDIT_ART_FIELD_FOCUS, UiTestArtDds(32, 16, [](uint32_t, uint32_t) { return 0xFF104040u; }));
        m_archive->Write(UI_EDIT_ART_IME, UiTestArtDds(128, 128, [](uint32_t, uint32_t) { return 0xFFE08020u; }));
        PlatImmReset();
        ImeStartup();
        PlatImeSetKeyboardLayout(LAYOUT_CHT);
        ImeInit();
        ImeAttachWindow(m_window);
        ImeEnable(m_window);
        PlatImmSend(m_window, PLAT_WM_IME_SETCONTEXT, 1, 0);
    }
    void TearDown() override {
        ImeExit();
        PlatImmReset();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    void FinishArt() {
        CtlPicture::SettleArt({(uint32_t)UI_EDIT_ART_FIELD, (uint32_t)UI_EDIT_ART_FIELD_FOCUS, (uint32_t)UI_EDIT_ART_IME});
    }
};

TEST_F(UiCtlImePictureTest, AnEditComposingTraditionalChineseShowsTheIndicator) {
    const uint32_t backdrop = Place<0>("backdrop", 0, 0, 100, 300, 640, 300);
    UiDropMenuCreate menu = {UiCtlDropMenuBtnProc, nullptr};
    const uint32_t drop = FrameCreate(backdrop, 0, 1, UiCtlDropMenuProc, &menu, nullptr);
    FrameMove(drop, FrameVec2{20, 240}, FrameVec2{24, 24});
    const uint32_t link = FrameCreate(backdrop, 0, 2, UiCtlWebLinkProc, nullptr, nullptr);
    FrameMove(link, FrameVec2{60, 240}, FrameVec2{200, 24});
    const uint32_t edit =
        FrameCreate(backdrop, CTL_STYLE_TABSTOP | CTL_EDIT_STYLE_ENABLE_IME, 3, UiCtlEditProc, nullptr, nullptr);
    FrameMove(edit, FrameVec2{20, 150}, FrameVec2{300, 40});
    ASSERT_TRUE(PumpIdle());
    Step();
    FrameSetFocus(edit);
    Step();
    PlatImmSetOpen(true, PLAT_IME_CMODE_NATIVE);
    PlatImmSend(m_window, PLAT_WM_IME_NOTIFY, PLAT_IMN_SETOPENSTATUS, 0);
    Step();
    PlatImmSend(m_window, PLAT_WM_IME_STARTCOMPOSITION, 0, 0);
    const uint8_t attributes[] = {1, 1};
    const uint32_t clauses[] = {0, 2};
    PlatImmSetComposition(u"\u4E2D\u6587", 2, attributes, 2, clauses, 2);
    PlatImmSend(m_window, PLAT_WM_IME_COMPOSITION, 0,
                PLAT_GCS_COMPSTR | PLAT_GCS_COMPATTR | PLAT_GCS_COMPCLAUSE | PLAT_GCS_CURSORPOS);
    Step();
    EXPECT_EQ(2u, EventOsGetImeFlags()) << "traditional Chinese";
    EXPECT_NE(UI_EDIT_IME_NONE, UiCtlEditImeIndex(EventOsGetImeFlags(), EventOsGetImeValue()))
        << std::hex << EventOsGetImeValue();
    ASSERT_TRUE(PumpIdle());
    FinishArt();
    for (int i = 0; i < 3; ++i)
        Step();

    CtlPicture::CropTo(backdrop);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Controls/Golden/ImeEdit.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace UiCtlImePictureTestLocal
