// The root frame drawn on the Direct3D 9 stand-in: the three window buttons, each its own
// image of the button art (exit, restore, minimise; the pressed image one before), and the
// rating notice after the rated territory's timer, faded in, over a black screen. The
// picture equals the golden beside this file (QV_UPDATE_GOLDEN=1 writes it; a person
// looked at it first). The screenshot key over that screen writes it as a JPEG, and with
// Shift with the interface hidden.
#include "Tests/Engine/Controls/CtlPicture.h"

#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiGame.h"
#include "Game/Ui/UiRoot.h"
#include "Game/Ui/UiScreen.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsPath.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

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

std::string Screens() {
    char16_t data[MAX_PATH] = {};
    EXPECT_TRUE(InstallGetUserDataPath(data, MAX_PATH));
    char posix[4096] = {};
    EXPECT_TRUE(OsPathToPosix(data, posix, sizeof(posix)));
    return std::string(posix) + "/Screens";
}

// A JPEG file decoded by libjpeg-turbo to blue, green, red rows top down; empty when it
// cannot be.
std::vector<uint8_t> Decode(const std::string& path) {
    std::string file;
    if (!TestReadFile(path, &file))
        return {};
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    std::vector<uint8_t> bgr;
    if (!tjDecompressHeader3(tj, (const unsigned char*)file.data(), (unsigned long)file.size(), &w, &h, &subsamp,
                             &colorspace)) {
        bgr.resize((size_t)w * h * 3);
        if (tjDecompress2(tj, (const unsigned char*)file.data(), (unsigned long)file.size(), bgr.data(), w, 0, h,
                          TJPF_BGR, TJFLAG_ACCURATEDCT))
            bgr.clear();
    }
    tjDestroy(tj);
    return bgr;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = (double)a[i] - (double)b[i];
        sum += d * d;
    }
    const double mse = sum / (double)a.size();
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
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
        if (m_painter && FrameIsValid(m_painter))
            FrameDestroy(m_painter);
        UiGameSeamsReset();
        UiContextDestroy();
        UiRootSeamReset();
        PrefSetFlag(18, 0);
        GcAccountResetForTests();
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    void Arrange();
    static constexpr int32_t kButtons[3] = {UI_ROOT_CHILD_BTN_MIN, UI_ROOT_CHILD_BTN_RESTORE,
                                            UI_ROOT_CHILD_BTN_EXIT};
    uint32_t m_root = 0;
    uint32_t m_painter = 0;
};

// The root arranged as the golden shows it: the buttons top right, the rated territory's
// notice faded in, and a painter that clears the screen black before the tree is drawn.
void UiRootPictureTest::Arrange() {
    m_root = FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    ASSERT_TRUE(m_root);
    const FrameVec2 screen = FrameGetScreenDims();
    FrameMove(m_root, FrameVec2{0, 0}, screen);
    // Where the form would put them: the top right corner, minimise, restore, exit.
    for (int i = 0; i < 3; ++i)
        FrameMove(FrameGetChild(m_root, kButtons[i]), FrameVec2{screen.x - 3 * 25 + i * 25, screen.y - 25},
                  FrameVec2{21, 21});
    GcAccountLoginForTests(1);
    PrefSetFlag(18, 1);
    FrameBroadcastMessage(UI_MSG_ROOT_RATING_ARM, nullptr, nullptr);
    Step(1001);
    const uint32_t notice = FrameGetChild(m_root, UI_ROOT_CHILD_RATING);
    ASSERT_TRUE(notice) << "the rated territory's notice";
    FrameMove(notice, FrameVec2{screen.x / 2 - 128, screen.y / 2 - 64}, FrameVec2{256, 128});
    for (int i = 0; i < 20; ++i)
        Step(20); // faded in: a quarter of a second
    // The canvas is a framed window, where the root hides the buttons (the size test
    // covers that); shown as in full screen or a borderless window.
    for (int32_t code : kButtons)
        FrameShow(FrameGetChild(m_root, code), 1);
    FrameLayoutPass();
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
        return FrameDefProc(hdr, msg, result);
    };
    m_painter = Place<2>("painter", 0, 0, 0, 0, 1, 1);
    FrameSubscribe(m_painter, FRAME_MSG_RENDERED);
}

TEST_F(UiRootPictureTest, TheButtonsAndTheRatingNotice) {
    Arrange();
    if (HasFatalFailure())
        return;
    CtlPicture::CropTo(m_root);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    for (int i = 0; i < 3 && picture.empty(); ++i)
        Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Root/Golden/RootDrawn.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

// The screenshot key over the same screen: qv001.jpg is the drawn frame (PSNR against the
// frame read back beside it above the JPEG writer's floor); with Shift, qv002.jpg is
// taken with the interface hidden: the window buttons and the notice are gone, their
// regions are the black background in the frame read back and in the file.
TEST_F(UiRootPictureTest, TheScreenshotKeyWithAndWithoutTheInterface) {
    Arrange();
    if (HasFatalFailure())
        return;
    std::filesystem::remove_all(Screens());
    std::vector<uint8_t> frame; // the back buffer after the tree, as the key's render drew it
    CtlPicture::left = CtlPicture::top = 0;
    CtlPicture::width = CtlPicture::height = kCanvas;
    CtlPicture::pixels = &frame;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    FrameKeyPress(UI_ROOT_KEY_SCREENSHOT, 0, 0);
    FrameKeyRelease(UI_ROOT_KEY_SCREENSHOT, 0, 0);
    Step();
    ASSERT_EQ(frame.size(), (size_t)kCanvas * kCanvas * 3);
    const std::vector<uint8_t> withUi = Decode(Screens() + "/qv001.jpg");
    ASSERT_EQ(withUi.size(), frame.size()) << "the mode's size";
    EXPECT_GT(Psnr(withUi, frame), 32);
    EXPECT_FALSE(UiScreenshotIsPending());

    // The canvas rectangle of the three buttons (they sit side by side) and of the notice.
    struct Region {
        uint32_t left, top, right, bottom;
    };
    auto regionOf = [](FrameRect r) {
        const FrameVec2 screen = FrameGetScreenDims();
        return Region{(uint32_t)(r.left / screen.x * kCanvas), kCanvas - (uint32_t)(r.top / screen.y * kCanvas),
                      (uint32_t)(r.right / screen.x * kCanvas), kCanvas - (uint32_t)(r.bottom / screen.y * kCanvas)};
    };
    const FrameRect first = FrameGetFrameRect(FrameGetChild(m_root, kButtons[0]));
    const FrameRect last = FrameGetFrameRect(FrameGetChild(m_root, kButtons[2]));
    const Region buttons = regionOf(FrameRect{first.left, first.bottom, last.right, last.top});
    const Region notice = regionOf(FrameGetFrameRect(FrameGetChild(m_root, UI_ROOT_CHILD_RATING)));
    // The brightest channel inside a region of a top-down picture.
    auto brightest = [](const std::vector<uint8_t>& picture, const Region& r) -> int {
        uint8_t out = 0;
        for (uint32_t y = r.top; y < r.bottom; ++y)
            for (uint32_t x = r.left; x < r.right; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    out = std::max(out, picture[((size_t)y * kCanvas + x) * 3 + c]);
        return out;
    };
    ASSERT_GT(brightest(frame, buttons), 0x40) << "the buttons are drawn with the interface";
    ASSERT_GT(brightest(withUi, buttons), 0x40);

    // With Shift the interface is hidden while the frame is drawn and read.
    std::vector<uint8_t> hidden;
    CtlPicture::pixels = &hidden;
    FrameGetHooks()->cursorDraw = [] {
        EXPECT_FALSE(FrameIsDrawAll()) << "the interface hidden for the picture";
        CtlPicture::Capture();
    };
    FrameKeyPress(UI_ROOT_KEY_SCREENSHOT, 0, EVENT_MOD_SHIFT);
    FrameKeyRelease(UI_ROOT_KEY_SCREENSHOT, 0, EVENT_MOD_SHIFT);
    Step();
    ASSERT_EQ(hidden.size(), frame.size());
    EXPECT_EQ(0, brightest(hidden, buttons)) << "no window buttons without the interface";
    EXPECT_EQ(0, brightest(hidden, notice)) << "nor the notice";
    const std::vector<uint8_t> withoutUi = Decode(Screens() + "/qv002.jpg");
    ASSERT_EQ(withoutUi.size(), frame.size());
    EXPECT_LT(brightest(withoutUi, buttons), 8) << "the file shows the background there";
    EXPECT_GT(Psnr(withoutUi, hidden), 32);
    EXPECT_TRUE(FrameIsDrawAll()) << "the interface is back after the capture";
    std::filesystem::remove_all(Screens());
}

} // namespace UiRootPictureTestLocal
