// Text in the built-in font through GrFontBuildModel, GrDeviceRender and
// GrDeviceCapture on the stand-in's rasteriser: plain, with the shadow effect and
// with the outline effect (each alone: no converter does both), one texel to a pixel.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include <set>
#include <string>
#include <vector>

namespace Dx9FontFrameTestLocal {

namespace {

using namespace dx9frame;

constexpr uint32_t kInk = 0xFFFFE040, kBackground = 0xFF203050;

// Printable ASCII from '!' in four lines of at most 25 characters: every glyph of
// the font, each line a model of its own with its own sheet rectangle.
std::vector<std::u16string> Lines() {
    std::vector<std::u16string> lines(1);
    for (char16_t c = '!'; c < 0x7F; ++c) {
        if (lines.back().size() == 25)
            lines.emplace_back();
        lines.back() += c;
    }
    return lines;
}

class Dx9FontFrameTest : public Dx9FrameFixture {
protected:
    void TearDown() override {
        if (m_font)
            HandleClose(m_font);
        m_font = nullptr;
        Dx9FrameFixture::TearDown();
    }
    // The lines at whole pixels, the cell's height (one texel to a pixel) under a
    // projection of one unit to a pixel, y up.
    std::vector<uint32_t> DrawText(uint32_t flags) {
        const ImgDims cell = GrFontGetDims(m_font);
        const float screen[4] = {0, 0, (float)kWidth, (float)kHeight};
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, screen, 100);
        std::vector<HGrModel> models;
        float y = (float)kHeight - 20;
        for (const std::u16string& line : Lines()) {
            const float position[3] = {4, y, 1};
            HGrModel model = GrFontBuildModel(m_font, line.c_str(), (unsigned)line.size(), (float)cell.y, position,
                                              screen, kInk, flags);
            EXPECT_NE(model, nullptr);
            if (!model)
                continue;
            Keep(model);
            models.push_back(model);
            y -= 2.0f * (float)cell.y;
        }
        return DrawFrame(models, kBackground);
    }
    HGrFont m_font = nullptr;
};

// Plain text: the glyphs are one-bit drawings, so a texel-exact quad shows only the
// ink and the background; a quad that stretched or shifted its sheet rectangle by a
// fraction of a texel would blend the two (or lose a row), and one that reached past
// its rectangle would show a neighbour's ink.
TEST_F(Dx9FontFrameTest, TheBuiltInFontIsTexelExact) {
    ASSERT_TRUE(OpenDevice());
    m_font = GrFontCreateDefault();
    ASSERT_NE(m_font, nullptr);
    const std::vector<uint32_t> pixels = DrawText(0);
    std::set<uint32_t> colours;
    for (uint32_t pixel : pixels)
        colours.insert(pixel & 0xFFFFFF);
    // The ink as the ramp and the 4-bit page keep it, and the background.
    EXPECT_EQ(colours, (std::set<uint32_t>{0xFFDD44, kBackground & 0xFFFFFF}));
    ExpectPicture(pixels, "Tests/Engine/Gr/Dx9/FontPlain.png", "font-plain");
}

TEST_F(Dx9FontFrameTest, TheShadowAndTheOutlineEffects) {
    ASSERT_TRUE(OpenDevice());
    m_font = GrFontCreateDefault();
    ASSERT_NE(m_font, nullptr);
    const struct {
        uint32_t flags;
        const char* golden;
        const char* name;
    } cases[] = {
        {GR_FONT_SHADOW, "Tests/Engine/Gr/Dx9/FontShadow.png", "font-shadow"},
        {GR_FONT_OUTLINE, "Tests/Engine/Gr/Dx9/FontOutline.png", "font-outline"},
    };
    for (const auto& c : cases)
        ExpectPicture(DrawText(c.flags), c.golden, c.name);
}

} // namespace

} // namespace Dx9FontFrameTestLocal
