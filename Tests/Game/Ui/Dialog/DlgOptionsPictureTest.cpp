// The options window drawn on the Direct3D 9 stand-in's rasteriser: the general tab,
// the graphics tab with its advanced panel, and the countdown dialog over the graphics
// tab four seconds into its count. Each picture equals a golden PNG beside this file
// (QV_UPDATE_GOLDEN=1 writes them; a person looked at each first).
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <string>

namespace DlgOptionsPictureTestLocal {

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

class DlgOptionsPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // Every frame starts from black: nothing an earlier frame drew shows where the
        // controls leave the back buffer uncovered.
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        if (HasFatalFailure())
            return;
        m_archive->Write(UI_DLG_ART_TITLE, Flat(128, 32, 0xFF803020));
        m_archive->Write(UI_DLG_ART_BODY_COLORED, Flat(128, 128, 0xFF283848));
        m_archive->Write(UI_DLG_ART_BODY_BOTH, Flat(128, 128, 0xFF283848));
        m_archive->Write(UI_DLG_ART_PANEL, Flat(128, 128, 0xFF405080));
        m_archive->Write(UI_DROPLIST_ART, Flat(128, 32, 0xFF305030));
        m_archive->Write(UI_DROPLIST_ART_DISABLED, Flat(128, 32, 0xFF303030));
        m_archive->Write(UI_DROPLIST_ART_OPEN, Flat(128, 32, 0xFF507050));
        m_archive->Write(UI_SLIDER_ART_TRACK, Flat(32, 16, 0xFF606020));
        m_archive->Write(UI_SLIDER_ART_THUMB, Flat(32, 32, 0xFFC0A040));
        m_archive->Write(UI_PAGE_ART_STRIP, Flat(32, 32, 0xFF203040));
        m_archive->Write(UI_PAGE_ART_TAB, Flat(32, 32, 0xFF304060));
        m_archive->Write(UI_PAGE_ART_TAB_CHECKED, Flat(32, 32, 0xFF5070A0));
        for (uint32_t file : {UI_SCROLL_ART_ARROWS, UI_SCROLL_ART_THUMB, UI_SCROLL_ART_TRACK})
            m_archive->Write(file, Flat(64, 16, 0xFF505050));
        // The pages show the preferences: every picture starts from their defaults.
        PrefResetForTests();
        PrefInitialize();
        GcAccountResetForTests();
        GcAccountLoginForTests(0);
        UiContextCreate();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid); // the languages store their choice
        DlgOptionsResetForTests();
        Step();
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window))
            FrameDestroy(m_window);
        DlgOptionsResetForTests();
        UiContextDestroy();
        InstallResetForTests();
        GcAccountResetForTests();
        PrefResetForTests();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    void Open() {
        m_window = FrameCreate(0, DLG_OPTIONS_STYLE_OUTSIDE_WORLD, 0, DlgOptionsProc, nullptr, u"Options");
        FrameSubclass(m_window, UiCtlDlgProc, 89);
        FrameSetTitle(m_window, Coded(1));
        FrameMove(m_window, FrameVec2{20, 20}, FrameVec2{740, 750});
        // The native names as the decoder would deliver them.
        if (const uint32_t general = DlgOptionsGetPage(m_window, 0))
            for (uint32_t language = 0; language < DLG_OPT_GENERAL_NATIVE_NAMES; ++language) {
                FrameMsgTextDecoded decoded = {language, u"Native"};
                FrameDispatch(FrameRequire(general), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
            }
        for (int i = 0; i < 4; ++i)
            Step();
    }
    void ClickTab(int32_t tab) {
        CtlSendMsgPlain(FrameGetChild(FrameGetChild(m_window, DLG_OPTIONS_CHILD_PAGES), ~tab), 70);
        for (int i = 0; i < 3; ++i)
            Step();
    }
    std::string Drawn(const char* name) {
        CtlPicture::CropTo(m_window);
        std::vector<uint8_t> picture = CtlPicture::Next([&] { Step(); });
        if (picture.size() != (size_t)CtlPicture::width * CtlPicture::height * 3)
            return "no picture: " + std::to_string(picture.size()) + " for " + std::to_string(CtlPicture::width) +
                   " x " + std::to_string(CtlPicture::height);
        return D3dCompareGolden(std::string("Tests/Game/Ui/Dialog/Golden/") + name, picture, CtlPicture::width,
                                CtlPicture::height, false);
    }
    uint32_t m_window = 0;
};

TEST_F(DlgOptionsPictureTest, TheGeneralAndGraphicsTabsAndTheCountdown) {
    Open();
    ASSERT_TRUE(DlgOptionsGetPage(m_window, 0));
    EXPECT_EQ("", Drawn("OptionsGeneral.png"));

    ClickTab(1);
    const uint32_t graphics = DlgOptionsGetPage(m_window, 1);
    ASSERT_TRUE(graphics);
    EXPECT_EQ("", Drawn("OptionsGraphics.png"));

    // The countdown as the page opens it after a full-screen change, four seconds in.
    const DlgMsgCreate create = {TextMakeCoded(1373)};
    const uint32_t box =
        FrameCreate(graphics, FRAME_STYLE_POPUP, DLG_OPT_GR_TIMEOUT, DlgTimeoutProc, (void*)&create, nullptr);
    FrameSubclass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, 76, (void*)TextMakeCoded(30), nullptr);
    FrameSendMessage(box, 78, (void*)TextMakeCoded(1374), nullptr);
    DlgTimeoutStart(box, DLG_OPT_GR_TIMEOUT_SECONDS);
    Step();
    for (int i = 0; i < 4; ++i)
        Step(1000);
    EXPECT_TRUE(FrameIsValid(box));
    EXPECT_EQ("", Drawn("OptionsCountdown.png"));
}

} // namespace DlgOptionsPictureTestLocal
