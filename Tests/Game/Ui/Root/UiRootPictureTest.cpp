// The root frame drawn on the Direct3D 9 stand-in: the three window buttons, each its own
// image of the button art (exit, restore, minimise; the pressed image one before), and the
// rating notice after the rated territory's timer, faded in, over a black screen. The
// picture equals the golden beside this file (QV_UPDATE_GOLDEN=1 writes it; a person
// looked at it first).
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <functional>
#include <string>

namespace UiRootPictureTestLocal {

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

// The button art: six 21 x 21 cells side by side, each its own colour with a light border,
// so a wrong image index shows as a wrong colour.
std::string ButtonArt() {
    static const uint32_t colours[6] = {0xFF602020, 0xFFC04040, 0xFF206020, 0xFF40C040, 0xFF202060, 0xFF4040C0};
    return Dds(128, 32, [](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t cell = x / 21, cx = x % 21;
        if (cell >= 6 || y >= 21)
            return 0;
        return (cx == 0 || cx == 20 || y == 0 || y == 20) ? 0xFFE0E0E0 : colours[cell];
    });
}

// The notice: a diagonal gradient.
std::string NoticeArt() {
    return Dds(256, 128, [](uint32_t x, uint32_t y) -> uint32_t {
        return 0xFF000000 | (x & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | 0x80;
    });
}

int32_t PlainProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiRootPictureTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        m_archive->Write(143762, ButtonArt());
        m_archive->Write(106033, NoticeArt());
        UiGameSeamsReset();
        UiGameSeams* seams = UiGameGetSeams();
        for (FrameProc* p : {&seams->loadingProc, &seams->accountCreateProc, &seams->accountEditProc,
                             &seams->charCreateProc, &seams->storeProc, &seams->pregameProc, &seams->gameViewProc,
                             &seams->skillTextOfferProc, &seams->netCancelProc, &seams->reconnectProc})
            *p = PlainProc;
        UiContextCreate();
        UiRootSeamReset();
        UiScreenResetForTests();
        if (!PrefIsInitialized())
            PrefInitialize();
        Step();
    }
    void TearDown() override {
        if (m_root && FrameIsValid(m_root))
            FrameDestroy(m_root);
        UiGameSeamsReset();
        UiContextDestroy();
        UiRootSeamReset();
        PrefSetFlag(18, 0);
        GcAccountResetForTests();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    uint32_t m_root = 0;
};

TEST_F(UiRootPictureTest, TheButtonsAndTheRatingNotice) {
    m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    ASSERT_TRUE(m_root);
    const FrameVec2 screen = FrameGetScreenDims();
    FrameMove(m_root, FrameVec2{0, 0}, screen);
    // Where the form would put them: the top right corner, minimise, restore, exit.
    const int32_t order[3] = {UI_ROOT_CHILD_BTN_MIN, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_EXIT};
    // The canvas is a framed window, where the root hides the buttons (the size test
    // covers that); they are shown below as in full screen or a borderless window.
    for (int i = 0; i < 3; ++i) {
        FrameMove(FrameGetChild(m_root, order[i]), FrameVec2{screen.x - 3 * 25 + i * 25, screen.y - 25},
                  FrameVec2{21, 21});
    }
    GcAccountLoginForTests(1);
    PrefSetFlag(18, 1);
    FrameBroadcastMessage(UI_MSG_ROOT_RATING_ARM, nullptr, nullptr);
    Step(1001);
    const uint32_t notice = FrameGetChild(m_root, UI_ROOT_CHILD_RATING);
    ASSERT_TRUE(notice) << "the rated territory's notice";

    FrameMove(notice, FrameVec2{screen.x / 2 - 128, screen.y / 2 - 64}, FrameVec2{256, 128});
    for (int i = 0; i < 20; ++i)
        Step(20); // faded in: a quarter of a second
    for (int32_t code : order)
        FrameShow(FrameGetChild(m_root, code), 1);
    FrameLayoutPass();
    CtlPicture::CropTo(m_root);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t painter = Place<2>("painter", 0, 0, 0, 0, 1, 1);
    FrameSubscribe(painter, FRAME_MSG_RENDERED);
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Root/Golden/RootDrawn.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
    FrameDestroy(painter);
}

} // namespace UiRootPictureTestLocal
