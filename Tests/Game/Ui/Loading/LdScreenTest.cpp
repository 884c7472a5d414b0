// The loading screen in the frame system, drawn on the Direct3D 9 stand-in's rasteriser:
// its texts from scripted download figures (the 100-ms and change-key rules on the fake
// clock), the server address, the right text's overlap rule, the fade, the device metric
// and the download tracking restored at the end; and its picture as a golden PNG.
#include "Tests/Fixtures/CtlPicture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Map/Map.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/Loading/LdFrame.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Game/Ui/Loading/LdArt.h"

#include <string>

namespace LdScreenTestLocal {

using LdArt::Art;
using LdArt::FrameArt;

// Drives a real loading screen through two replaceable data sources and checks what its child
// frames then show. The fixture installs the sources and writes the art before a test opens the
// screen under a full-screen host frame. A test then changes the shared figures or address, steps
// the clock so the screen polls them, and reads back coded texts, visibility, opacity or device
// metrics. The two picture tests repaint with a capture hook in place and compare the pixels with
// a stored image.
struct Figures {
    uint32_t change, percent, state, bytes, rate;
    int32_t files;
};
// Kept at file scope because the seams are plain functions without a context argument; SetUp
// resets it so that no figures carry over between tests.
Figures s_figures;
// Holds the raw bytes of an ExeAddr; while they are zero the screen is expected to keep its
// address text hidden.
uint8_t s_address[24];

void GetProgress(uint32_t* change, uint32_t* percent, uint32_t* fraction, uint32_t* state, uint32_t* bytes,
                 uint32_t* rate, int32_t* files) {
    *change = s_figures.change;
    *percent = s_figures.percent;
    *fraction = 0;
    *state = s_figures.state;
    *bytes = s_figures.bytes;
    *rate = s_figures.rate;
    *files = s_figures.files;
}

void GetAddress(uint8_t out[24]) {
    memcpy(out, s_address, 24);
}

// The returned string is a copy, so it outlives the local array; it is read up to the terminating
// zero.
std::u16string CodedOf(uint32_t frameId) {
    TArray<char16_t> coded;
    CtlTextGetCodedText(frameId, &coded);
    return std::u16string(coded.Data());
}

// Builds the coded text the screen should have produced, numbering the parameters from 1. The
// array has four slots and one goes to the end mark, so at most three numbers fit: {2, 5, 2} fills
// slots 0 to 2 and the end mark takes slot 3.
std::u16string Expect(uint32_t stringId, std::initializer_list<uint32_t> numbers) {
    TextParam params[4] = {};
    unsigned n = 0;
    for (uint32_t v : numbers) {
        params[n] = TextParamNumber(n + 1, v);
        ++n;
    }
    params[n] = TEXT_PARAM_END;
    return std::u16string(TextMakeCodedParams(stringId, params));
}

class LdScreenTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        // A file count of -1 stands for no count: the right text is then string 1 instead of the
        // files text.
        s_figures = Figures{0, 0, 0, 0, 0, -1};
        memset(s_address, 0, sizeof(s_address));
        const LdFrameSeams seams = {GetProgress, GetAddress};
        LdFrameSetSeams(&seams);
        // The screen asks the downloader for the loading manifest, and no file client runs
        // here: an empty manifest, or its request would wait in the file client's queue and
        // be served by the next test that starts one.
        DownloadSetManifestProc([](unsigned, unsigned* count) -> const uint32_t* {
            *count = 0;
            return nullptr;
        });
        // The two map pictures the tests can meet: an index outside the picture table falls back
        // to 134761, and index 5 gives 134763.
        for (uint32_t file : {134761u, 134763u})
            m_archive->Write(file, Art(1024, 512, 0xFF203850, 0xFF805030));
        m_archive->Write(LD_BANNER_FILE, Art(8, 32, 0xFF101010, 0xFF101010));
        m_archive->Write(UI_ART_LOADING_BAND_FILE, Art(256, 128, 0xFF304020, 0xFF607040));
        for (uint32_t file : UI_CTL_PROGRESS_ACTION_FILL_FILES)
            m_archive->Write(file, Art(256, 16, 0xFF20A040, 0xFFE0F080, 186)); // clear past the cap
        m_archive->Write(UI_CTL_PROGRESS_ACTION_FRAME_FILE, FrameArt());
        Step(); // the canvas's size reaches the frame system
        m_screenDims = FrameGetScreenDims();
        // The host uses class 2, whose handler the picture tests replace to clear the background
        // before drawing.
        m_host = Place<2>("host", 0, 0, 0, 0, m_screenDims.x, m_screenDims.y);
    }
    // The screen goes before its host, and the seams are removed after both, so the frames are
    // torn down with the fake sources still in place. A test that has already lost its screen must
    // set m_loading to 0, or the handle would be destroyed twice.
    void TearDown() override {
        if (m_loading)
            FrameDestroy(m_loading);
        FrameDestroy(m_host);
        LdFrameSetSeams(nullptr);
        DownloadSetManifestProc(nullptr);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }
    void Open(uint32_t mapId, uint32_t snapshot = 0) {
        // The record is a member, not a local, so the pointer given to FrameCreate stays valid
        // after Open returns.
        m_record = LdCreateRecord{mapId, snapshot, 1};
        m_loading = FrameCreate(m_host, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc, &m_record, nullptr);
        // Children get their places in the layout pass, then one step lets the screen run with the
        // current figures.
        FrameLayoutPass();
        Step();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_loading, code); }
    // New figures, then past the 100-ms rule.
    void Report(const Figures& figures) {
        s_figures = figures;
        Step(120);
    }
    FrameVec2 m_screenDims = {};
    uint32_t m_host = 0, m_loading = 0;
    LdCreateRecord m_record = {};
};

// The rows sit on the edges of the number formats. 999 KB still uses text 681, while 1000 KB moves
// to text 682 as 1 and 0 tenths; 2560 KB is 2.5 MB, so 2 and 5. The rate rounds to the nearest KB:
// 511 bytes give 0, 512 give 1 and 2048 give 2.
TEST_F(LdScreenTest, TheStatusTextsFollowTheFigures) {
    Open(877); // past the mission table: the first picture, no name
    EXPECT_EQ(134761u, LdGetBackgroundInfo()->fileId);
    const struct {
        Figures figures;
        std::u16string left, right;
    } cases[] = {
        {{1, 10, 2, 999 * 1024, 511, 7}, Expect(681, {999, 0}), Expect(686, {7})},
        {{2, 20, 2, 1000 * 1024, 512, 6}, Expect(682, {1, 0, 1}), Expect(686, {6})},
        {{3, 30, 2, 2560 * 1024, 2048, 5}, Expect(682, {2, 5, 2}), Expect(686, {5})},
        {{4, 40, 0, 0, 0, -1}, Expect(680, {}), Expect(1, {})},
        {{5, 50, 3, 0, 0, 1}, Expect(683, {}), Expect(686, {1})},
        {{6, 60, 4, 0, 0, 0}, Expect(684, {}), Expect(686, {0})},
        {{7, 70, 5, 0, 0, 0}, Expect(685, {}), Expect(686, {0})},
        {{8, 80, 9, 0, 0, 3}, Expect(685, {}), Expect(686, {3})}, // an unknown state keeps the left text
    };
    // Each row carries a new change key and Report steps 120 ms, so both conditions for a refresh
    // are met before the texts are read.
    for (const auto& c : cases) {
        Report(c.figures);
        EXPECT_EQ(c.left, CodedOf(Child(LD_CHILD_STATE_TEXT))) << "change " << c.figures.change;
        EXPECT_EQ(c.right, CodedOf(Child(LD_CHILD_FILES_TEXT))) << "change " << c.figures.change;
        uint32_t percent = 0;
        // Message 70 writes the bar's value through the result pointer, which shows that the
        // percentage reached the bar as well as the texts.
        FrameSendMessage(Child(LD_CHILD_BAR), 70, nullptr, &percent);
        EXPECT_EQ(c.figures.percent, percent);
    }
}

TEST_F(LdScreenTest, TextsRefreshAtMostEvery100MsAndOnlyOnANewChangeKey) {
    Open(877);
    Report({1, 10, 3, 0, 0, 4});
    ASSERT_EQ(Expect(683, {}), CodedOf(Child(LD_CHILD_STATE_TEXT)));
    s_figures = {2, 20, 4, 0, 0, 4};
    Step(40); // 40 ms since the refresh
    Step(40);
    EXPECT_EQ(Expect(683, {}), CodedOf(Child(LD_CHILD_STATE_TEXT))) << "within 100 ms";
    // The three steps add up to 120 ms since the last refresh, so the waiting key 2 is now taken
    // up.
    Step(40);
    EXPECT_EQ(Expect(684, {}), CodedOf(Child(LD_CHILD_STATE_TEXT)));
    // The state changes but the key stays 2, so even 200 ms later the text for state 4 must
    // remain.
    s_figures.state = 5; // the same change key
    Step(200);
    EXPECT_EQ(Expect(684, {}), CodedOf(Child(LD_CHILD_STATE_TEXT))) << "unchanged key";
}

TEST_F(LdScreenTest, TheServerAddressIsShownOnceKnownAndStays) {
    Open(877);
    const uint32_t ip = Child(LD_CHILD_SERVER_IP);
    Step();
    EXPECT_FALSE(FrameIsShown(ip));
    ExeAddr addr = {};
    ASSERT_TRUE(ExeAddrFromString(&addr, u"10.1.2.3:6112", 6112));
    memcpy(s_address, &addr, 24);
    Step();
    ASSERT_TRUE(FrameIsShown(ip));
    const TextParam params[] = {TextParamText(7, u"10.1.2.3"), TEXT_PARAM_END};
    EXPECT_EQ(std::u16string(TextMakeCodedParams(8, params)), CodedOf(ip));
    // An address that falls back to zero must not hide the text again.
    memset(s_address, 0, sizeof(s_address));
    Step();
    EXPECT_TRUE(FrameIsShown(ip));
}

TEST_F(LdScreenTest, TheRightTextHidesWhenItWouldOverlap) {
    Open(877);
    // The test strings hold none of the screen's own, so the texts are given as they stand.
    CtlTextSetText(Child(LD_CHILD_STATE_TEXT), u"Receiving 999 KB at 2 KB/s");
    CtlTextSetText(Child(LD_CHILD_FILES_TEXT), u"123 files");
    // One unit narrower than before, so the host's size really changes and the new texts are laid
    // out, with ample room for both.
    FrameMove(m_host, FrameVec2{0, 0}, FrameVec2{m_screenDims.x - 1, m_screenDims.y});
    FrameLayoutPass();
    Step();
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_FILES_TEXT)));
    // At 60 units the two texts can't stand side by side, and the right one gives way.
    FrameMove(m_host, FrameVec2{0, 0}, FrameVec2{60, m_screenDims.y});
    FrameLayoutPass();
    Step();
    EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_FILES_TEXT)));
    // Back at full width the right text must return, so hiding it is decided anew by the layout
    // and isn't permanent.
    FrameMove(m_host, FrameVec2{0, 0}, m_screenDims);
    FrameLayoutPass();
    Step();
    EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_FILES_TEXT)));
}

// The fade ends by destroying the screen; a second message mid-way fades on from there.
TEST_F(LdScreenTest, FadeOutOverOneAndAHalfSecondsAlsoASecondTime) {
    Open(877);
    FrameSendMessage(m_loading, LD_MSG_FADE_OUT, nullptr, nullptr);
    for (int k = 0; k < 30; ++k) // about 0.5 s
        Step();
    // A third of the 1.5 s has passed, which would leave about 0.67 on a straight fade; the wide
    // bounds allow for the step length and the curve.
    const float first = FrameGetOpacity(m_loading);
    EXPECT_GT(first, 0.3f);
    EXPECT_LT(first, 0.95f);
    FrameSendMessage(m_loading, LD_MSG_FADE_OUT, nullptr, nullptr);
    for (int k = 0; k < 30; ++k)
        Step();
    ASSERT_TRUE(FrameIsValid(m_loading)) << "the second fade runs its own 1.5 s";
    // The second fade goes on from the opacity reached, so the value must be below the first
    // reading and not jump back to 1.
    EXPECT_LT(FrameGetOpacity(m_loading), first);
    // With the 30 steps before, this makes up to 100 steps, about 1.7 s since the second message,
    // which is more than its 1.5 s. The loop ends early because the handle is dead once the screen
    // has destroyed itself.
    for (int k = 0; k < 70 && FrameIsValid(m_loading); ++k)
        Step();
    EXPECT_FALSE(FrameIsValid(m_loading));
    // The fade has already destroyed the frame, so TearDown must not do it again.
    m_loading = 0;
}

TEST_F(LdScreenTest, DestroyRestoresBothModesMetricAndStopsTracking) {
    HGrDevice device = GrDeviceGetDefault();
    // The two modes get different limits, both unlike the screen's 60, so a restore that mixed up
    // the modes or left one out would show.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT, 30);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, 90);
    Open(877);
    EXPECT_EQ(60u, GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT));
    EXPECT_EQ(60u, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT));
    EXPECT_TRUE(DownloadIsLoadingScreenActive());
    FrameDestroy(m_loading);
    m_loading = 0;
    EXPECT_EQ(30u, GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT));
    EXPECT_EQ(90u, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT));
    EXPECT_FALSE(DownloadIsLoadingScreenActive());
}

// The snapshot flag alone isn't enough: this test loads no map, so the background is kind 1, the
// picture, and not kind 2, the snapshot.
TEST_F(LdScreenTest, Map855WithTheSnapshotFlagShowsItsPicture) {
    Open(855, 1);
    EXPECT_EQ(1u, LdGetBackgroundInfo()->kind);
}

// Re-entering a loaded map: a still of its view from the back buffer, scaled to powers
// of two (the 500 x 500 canvas gives 512 x 512); without the capture capability the
// map's picture instead.
TEST_F(LdScreenTest, ReenteringALoadedMapShowsASnapshotWhenTheDeviceCanCapture) {
    ASSERT_TRUE(MapCreate(u"(null)", nullptr, nullptr));
    HGrDevice device = GrDeviceGetDefault();
    const unsigned mode = GrDeviceGetMode(device);
    const uint32_t caps = GrDeviceGetModeMetric(device, mode, GR_METRIC_CAPS);
    // Bit 0x80000 of the capabilities is what the screen needs for a capture; it is set here
    // whatever the device reported.
    GrDeviceSetModeMetric(device, mode, GR_METRIC_CAPS, caps | 0x80000);
    Open(100, 1);
    EXPECT_EQ(2u, LdGetBackgroundInfo()->kind);
    EXPECT_EQ(512u, LdGetBackgroundInfo()->texDims[0]);
    EXPECT_EQ(512u, LdGetBackgroundInfo()->texDims[1]);
    // Open overwrites m_loading and m_record, so the first screen has to go before the second is
    // made.
    FrameDestroy(m_loading);
    // The bit is cleared explicitly, since the saved capabilities might contain it.
    GrDeviceSetModeMetric(device, mode, GR_METRIC_CAPS, caps & ~0x80000u);
    Open(100, 1);
    EXPECT_EQ(1u, LdGetBackgroundInfo()->kind);
    GrDeviceSetModeMetric(device, mode, GR_METRIC_CAPS, caps);
    FrameDestroy(m_loading);
    m_loading = 0;
    MapDestroy();
}

TEST_F(LdScreenTest, TheScreenAtFortyPercent) {
    Open(877);
    Report({1, 40, 2, 2560 * 1024, 3000, 12});
    // The test strings hold none of the screen's own: plain texts where they stand.
    CtlTextSetText(Child(LD_CHILD_STATE_TEXT), u"Receiving 2.5 MB at 3 KB/s");
    CtlTextSetText(Child(LD_CHILD_FILES_TEXT), u"12 files");
    CtlTextSetText(Child(LD_CHILD_MAP_NAME), u"Ashen Ford");
    CtlTextSetText(Child(LD_CHILD_SERVER_IP), u"10.1.2.3");
    // The fake address is still zero, so the screen keeps this text hidden; it has to be shown by
    // hand for the picture.
    FrameShow(Child(LD_CHILD_SERVER_IP), 1);
    // Shrinking the host by one unit and restoring it makes the size change twice, so the replaced
    // texts are laid out again at the final size.
    FrameMove(m_host, FrameVec2{0, 0}, FrameVec2{m_screenDims.x - 1, m_screenDims.y});
    FrameMove(m_host, FrameVec2{0, 0}, m_screenDims);
    PumpIdle();
    FrameLayoutPass();
    Step();
    // The crop is taken from the screen's rectangle, so it must follow the layout.
    CtlPicture::CropTo(m_loading);
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    // Clearing colour and depth when the host gets this message gives the picture a fixed
    // background.
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF000000);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_host, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_loading);
    Step();
    // Three bytes per pixel; an empty vector here would mean that the capture did not run.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Loading/Golden/LoadingScreen.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

// The action bar at 0, 50 and 100 percent in the textured skin 1 (above) and the plain
// skin 4 (below), each inside its frame art.
TEST_F(LdScreenTest, ActionBarsAtThreeValues) {
    const uint32_t values[3] = {0, 50, 100};
    const uint32_t skins[2] = {1, 4};
    const float w = m_screenDims.x * 0.25f, h = 24, gap = 16;
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned v = 0; v < 3; ++v) {
            // Child codes run from 10 to 12 for skin 1 and from 13 to 15 for skin 4, so 10 is the
            // upper left bar and 15 the lower right one.
            const uint32_t bar = FrameCreate(m_host, 0, (int32_t)(10 + 3 * s + v), UiCtlProgressActionProc, nullptr,
                                             nullptr);
            // Message 82 picks the skin and 72 sets the value; both numbers travel in the message
            // pointer itself.
            FrameSendMessage(bar, 82, (void*)(uintptr_t)skins[s], nullptr);
            FrameSendMessage(bar, 72, (void*)(uintptr_t)values[v], nullptr);
            // Frame y grows upwards, so the second row sits 24 + 16 = 40 units lower by
            // subtraction.
            FrameMove(bar, FrameVec2{gap + v * (w + gap), m_screenDims.y / 2 - s * (h + gap)}, FrameVec2{w, h});
        }
    FrameLayoutPass();
    Step();
    const FrameRect first = FrameGetFrameRect(FrameGetChild(m_host, 10));
    const FrameRect last = FrameGetFrameRect(FrameGetChild(m_host, 15));
    const float margin = 8;
    // Crops to the two outer bars plus a margin of 8 units. Canvas rows count downwards while
    // frame y counts upwards, hence the subtraction from kCanvas; width and height are taken from
    // the far edge, so left and top must be set first.
    CtlPicture::left = (uint32_t)((first.left - margin) / m_screenDims.x * kCanvas);
    CtlPicture::width = (uint32_t)((last.right + margin) / m_screenDims.x * kCanvas) - CtlPicture::left;
    CtlPicture::top = kCanvas - (uint32_t)((first.top + margin) / m_screenDims.y * kCanvas);
    CtlPicture::height = kCanvas - (uint32_t)((last.bottom - margin) / m_screenDims.y * kCanvas) - CtlPicture::top;
    std::vector<uint8_t> picture;
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_RENDERED)
            GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF202020);
        return FrameDefProc(hdr, msg, result);
    };
    FrameSubscribe(m_host, FRAME_MSG_RENDERED);
    FrameInvalidateContent(m_host);
    Step();
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Loading/Golden/ActionBars.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace LdScreenTestLocal
