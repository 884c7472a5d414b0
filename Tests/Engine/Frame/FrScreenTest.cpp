// End to end: one small screen drawn by the frame system's render pass. A window fills
// its background through the content base class, draws a nine-slice border from a TGA
// file of the test archive, an image-list icon, two lines of text and an outline; a
// child fades to half opacity; a modal popup dims the screen behind it. Drawn through
// the recording entry, the decoded command stream equals a golden text; drawn on the
// Direct3D 9 stand-in, the back buffer equals a golden PNG exactly. Both are written
// anew with
//   QV_UPDATE_GOLDEN=1 QV_SOURCE_DIR=<source> ./Tests_Engine_Frame --gtest_filter='FrScreenTest.*'
// and then looked at by a person once.
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/ImgFileWriter.h"

namespace FrScreenTestLocal {

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kBorderFileId = 0x4100;
constexpr uint32_t kTexOp = 7; // blended by the texture's alpha

// A 32 x 32 border: an 8-texel gold ring with a darker line inside, a dark middle.
ImgFileBytes BorderTga() {
    TgaSpec spec;
    spec.width = 32;
    spec.height = 32;
    spec.descriptor = 0x28; // top row first, 8 alpha bits
    ImgFileBytes pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int ring = std::min(std::min(x, 31 - x), std::min(y, 31 - y));
            const uint32_t argb = ring < 2 ? 0xFF806020 : ring < 6 ? 0xFFD0A040 : ring < 8 ? 0xFF604010 : 0xC0182028;
            for (int b = 0; b < 4; ++b)
                pixels.push_back((uint8_t)(argb >> (8 * b)));
        }
    return TgaWrite(spec, {}, pixels);
}

// A 32 x 32 icon: a green diamond on blue.
HGrTexture IconTexture() {
    const ImgDims dims = {32, 32};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ((uint32_t*)bits[0])[y * 32 + x] = std::abs(x - 16) + std::abs(y - 16) < 12 ? 0xFF40E060 : 0xFF2040C0;
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                           GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPS);
}

std::vector<uint8_t>* s_capture; // the back buffer of the last render, when asked

void CaptureBackBuffer() {
    if (s_capture)
        *s_capture = FrBackBufferRgb(kWidth, kHeight);
}

class FrScreenTest : public FrTextFixture {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrTextFixture::SetUp();
        DescribeBoxFont();
        GrTextureSetModifyThrottle(0); // the icon's blit runs at once
        if (m_realDevice) {
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
            ASSERT_TRUE(GrDeviceValidate(m_device));
        }
        Size(kWidth, kHeight);
        // A screen this small is laid out as 792 x 594 UI units, drawn scaled down.
        ASSERT_FLOAT_EQ(FrameGetScreenDims().x, 792);
        const ImgFileBytes border = BorderTga();
        m_borderPath = m_archive.Write(kBorderFileId, std::string(border.begin(), border.end()));
    }
    void TearDown() override {
        s_capture = nullptr;
        FrTestState::Reset();
        FrameTest::TearDown(); // the frames first: they hold the list's materials
        if (m_list)
            HandleClose(m_list);
        m_list = nullptr;
        GrTextureSetModifyThrottle(1);
        FrameFontResetRegistry();
    }

    void BuildScreen() {
        m_list = FrameImageListCreate(GR_FORMAT_ARGB8888, kTexOp, 0, ImgDims{32, 32});
        ASSERT_TRUE(m_list);
        m_icon = FrameImageListAllocIndex(m_list);
        HGrTexture icon = IconTexture();
        FrameImageListBltImage(m_list, m_icon, icon, ImgDims{0, 0}, 0, 0);
        HandleClose(icon);

        // Every class draws what nobody above it answers with the layer's colour.
        for (int n : {0, 1, 2})
            Class(n).base = FrameContentProc;
        Class(0).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            if (hdr->msgId == FRAME_MSG_GET_BORDER)
                *(FrameRect*)result = FrameRect{20, 20, 20, 20};
            if (hdr->msgId == FRAME_MSG_PAINT)
                PaintWindow(hdr->frameId, (const FrameMsgPaint*)msg);
            if (hdr->msgId == FRAME_MSG_RENDERED) { // a fresh back buffer for every frame
                const uint32_t colour = 0xFF203040;
                GrDeviceClear(FrameGetDevice(), GR_CLEAR_COLOR | GR_CLEAR_DEPTH, colour);
            }
            return FrameDefProc(hdr, msg, result);
        };
        // The half-faded child draws the border's art in thirds (art quads take the
        // frame's opacity); the popup fills its client area with layer 4's grey.
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (hdr->msgId == FRAME_MSG_PAINT && (paint->layers & 0x10)) {
                const float rect[4] = {0, 0, paint->width, paint->height};
                FrameSetContentArtSlicedThirds(hdr->frameId, rect, m_borderPath.c_str(), ImgDims{32, 32}, kTexOp, 0, 4,
                                               nullptr);
            }
            return FrameDefProc(hdr, msg, result);
        };
        for (int n : {2})
            Class(n).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
                if (hdr->msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint*)msg)->layers & 0x10)) {
                    const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
                    const float rect[4] = {0, 0, paint->clientRect.right - paint->clientRect.left,
                                           paint->clientRect.top - paint->clientRect.bottom};
                    FrameContentCommand(hdr->frameId, 1, 0, rect, 4, nullptr);
                }
                return FrameDefProc(hdr, msg, result);
            };
        const uint32_t window = Make<0>("window");
        FrameSubscribe(window, FRAME_MSG_RENDERED);
        FrameMove(window, FrameVec2{40, 40}, FrameVec2{700, 500});
        const uint32_t child = Make<1>("child", window);
        FrameMove(child, FrameVec2{360, 60}, FrameVec2{280, 170});
        FrameSetOpacity(child, 0.5f);
        const uint32_t popup = Make<2>("popup", 0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
        FrameMove(popup, FrameVec2{470, 370}, FrameVec2{240, 160});
    }
    void PaintWindow(uint32_t id, const FrameMsgPaint* paint) {
        if (paint->layers & 0x2) {
            const float rect[4] = {0, 0, paint->width, paint->height};
            FrameSetContentArtSliced(id, rect, FrameSlices{8, 8, 8, 8}, m_borderPath.c_str(), ImgDims{32, 32}, kTexOp,
                                     0, 1, nullptr);
        }
        if (paint->layers & 0x20) {
            const float rect[4] = {20, 330, 100, 410};
            FrameSetContentImage(id, rect, m_list, m_icon, 5, nullptr);
        }
        if (paint->layers & 0x40)
            FrameSetContentText(id, u"Veldrun\nGate", 0xFFFFFFFF, FrameRect{120, 330, 600, 410}, 0,
                                FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr, nullptr, 6);
        if (paint->layers & 0x100)
            FrameSetContentOutline(
                FrameContentOutline{id, FrameRect{10, 10, 300, 250}, 0xFFFFFFFF, 0xFF00FF00, 8, nullptr});
    }
    // Renders until the border's file is read and every texture the screen shows is
    // ready, then once more for the record.
    bool RenderUntilLoaded() {
        for (int i = 0; i < 2000; ++i) {
            Tick(300); // past the backdrop's quarter second in one frame
            Render();
            HGrTexture texture = GrTextureCreateFromFile(m_borderPath.c_str(), 48);
            CIGrTexture2dData* data = (CIGrTexture2dData*)GrTextureDeref(texture)->m_data;
            const bool ready = data->m_ready && data->m_bits;
            HandleClose(texture);
            if (ready)
                return true;
            ExeSleep(1);
        }
        return false;
    }

    FrTestArchive m_archive;
    std::u16string m_borderPath;
    HFrameImageList m_list = nullptr;
    uint32_t m_icon = 0;
};

TEST_F(FrScreenTest, TheScreenGivesTheGoldenCommandStream) {
    BuildScreen();
    ASSERT_TRUE(RenderUntilLoaded());
    GrDeviceFlush(m_device);
    GrRecordingClearBuffers();
    Tick(16);
    Render();
    std::string commands;
    for (const GrRecordedBuffer& buffer : GrRecordingBuffers())
        commands += "-- buffer\n" + GrCmdDecode(buffer.bytes.data(), buffer.bytes.size());
    ExpectGolden("ScreenCommands", Canonical(commands, {}));
}

class FrScreenPictureTest : public FrScreenTest {
protected:
    void SetUp() override {
        m_realDevice = true; // the Direct3D 9 stand-in: the back buffer holds real pixels
        FrScreenTest::SetUp();
    }
};

TEST_F(FrScreenPictureTest, TheScreenGivesTheGoldenPicture) {
    BuildScreen();
    ASSERT_TRUE(RenderUntilLoaded());
    std::vector<uint8_t> picture;
    s_capture = &picture;
    FrameGetHooks()->cursorDraw = CaptureBackBuffer; // after the tree, before the frame ends
    Tick(16);
    Render();
    ASSERT_EQ(picture.size(), (size_t)kWidth * kHeight * 3);
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Frame/Golden/ScreenPicture.png", picture, kWidth, kHeight, false));
}

} // namespace

} // namespace FrScreenTestLocal
