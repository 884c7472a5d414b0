// End to end: a paragraph of mixed Latin and CJK text in the box font, laid out by a
// frame at three widths. The line records equal a golden text, and the lines, built
// as text models and drawn with GrDeviceRender on the Direct3D 9 stand-in's
// rasteriser, equal a golden PNG exactly (both written with QV_UPDATE_GOLDEN=1, then
// looked at by a person once).
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Frame/FrTextFixture.h"

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Fixtures/D3dScene.h"

#include <cstdio>

namespace FrTextEndToEndTestLocal {

namespace {

constexpr uint32_t kCanvasWidth = 336;
constexpr uint32_t kCanvasHeight = 256;
constexpr float kWidths[] = {120, 200, 320};
constexpr float kMargin = 8;

const char16_t kParagraph[] = u"Veldrun's gate 一丁七万 opens at dawn、丈三上下。Travellers carry 「丁丂」 "
                              u"lanterns, and wait (patiently) for the bells!";

std::string Utf8(const char16_t* text, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = text[i];
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class FrTextEndToEndTest : public FrTextFixture {
protected:
    void SetUp() override {
        m_realDevice = true; // the Direct3D 9 stand-in: the back buffer holds real pixels
        FrTextFixture::SetUp();
        DescribeBoxFont();
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kCanvasWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kCanvasHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
    }
};

TEST_F(FrTextEndToEndTest, AParagraphAtThreeWidthsGivesTheGoldenLinesAndPicture) {
    ASSERT_FLOAT_EQ(1, FramePixelSize());
    const uint32_t frame = Make<0>("paragraph");
    std::string dump;
    TArray<HGrModel> models;
    float top = kCanvasHeight - kMargin;
    for (float width : kWidths) {
        const FrameRect rect = {kMargin, top - 200, kMargin + width, top};
        TArray<FrameTextLine> lines;
        FrameRect bounds = {};
        uint32_t chars = 0;
        FrameTextParams params = {FrameTextParams::BOUNDS | FrameTextParams::CHARS | FrameTextParams::LINE_DATA,
                                  &bounds, &chars, &lines, nullptr};
        FrameLayoutText(frame, kParagraph, 0xFFFFFFFF, rect, 0, 0, 0, &params, &models);
        char head[128];
        snprintf(head, sizeof(head), "width %.0f: %u characters, bounds %.1f %.1f %.1f %.1f\n", width, chars,
                 bounds.left, bounds.bottom, bounds.right, bounds.top);
        dump += head;
        for (const FrameTextLine& line : lines) {
            char text[128];
            snprintf(text, sizeof(text), "  first %3u drawn %2u consumed %2u rect %5.1f %5.1f %5.1f %5.1f |",
                     (unsigned)(line.text - kParagraph), line.drawn, line.consumed, line.x0, line.y0, line.x1, line.y1);
            dump += text + Utf8(line.text, line.drawn) + "|\n";
        }
        top = bounds.bottom - 2 * kMargin;
    }
    ExpectGolden("TextLayoutLines", dump);

    // The lines drawn in UI units, one unit a pixel.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float screen[4] = {0, 0, (float)kCanvasWidth, (float)kCanvasHeight};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, screen, 1);
    for (HGrModel model : models)
        GrModelSetView(model);
    std::vector<uint32_t> pixels(kCanvasWidth * kCanvasHeight, 0);
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF203040);
    GrDeviceRender(m_device, models.Count(), models.Data(), 0);
    const uint32_t dims[2] = {kCanvasWidth, kCanvasHeight};
    GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
    GrDeviceEndFrame(m_device);
    for (HGrModel model : models)
        HandleClose(model);
    // Blue, green and red: the back buffer keeps no alpha.
    std::vector<uint8_t> bytes;
    for (uint32_t pixel : pixels)
        bytes.insert(bytes.end(), {(uint8_t)pixel, (uint8_t)(pixel >> 8), (uint8_t)(pixel >> 16)});
    EXPECT_EQ("", D3dCompareGolden("Tests/Engine/Frame/Golden/TextLayoutPicture.png", bytes, kCanvasWidth,
                                   kCanvasHeight, false));
}

} // namespace

} // namespace FrTextEndToEndTestLocal
