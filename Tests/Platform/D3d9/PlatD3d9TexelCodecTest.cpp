// The stand-in reads block-compressed texels and packs a clear's colour with code of
// its own, as a driver does: both must give exactly what the image library, which
// fills the program's textures, gives for the same bytes and colours.
#include "Platform/D3d9/PlatD3d9Sample.h"
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>

namespace PlatD3d9TexelCodecTestLocal {

namespace {

uint32_t ArgbOf(const float c[4]) {
    uint32_t argb = 0;
    const unsigned shift[4] = {16, 8, 0, 24};
    for (unsigned i = 0; i < 4; ++i)
        argb |= (uint32_t)(c[i] * 255.0f + 0.5f) << shift[i];
    return argb;
}

// Every block kind, with random bytes and with endpoints forced both ways round (the
// two colour and alpha modes), read texel by texel, equals the library's block decode.
TEST(PlatD3d9TexelCodecTest, BlockTexelsEqualTheImageLibrarysDecoder) {
    std::mt19937 random(171);
    for (unsigned f = 0; f < 5; ++f) {
        const D3DFORMAT format = (D3DFORMAT)(D3DFMT_DXT1 + f);
        const unsigned blockBytes = f ? 16 : 8, colourAt = f ? 8 : 0;
        unsigned kind, mode;
        ASSERT_TRUE(ImgDxtGetFormatCoding(GR_FORMAT_DXT1 + f, &kind, &mode));
        for (unsigned trial = 0; trial < 2000; ++trial) {
            uint8_t block[16];
            for (uint8_t& b : block)
                b = (uint8_t)random();
            if (trial % 4 == 1) // color0 <= color1, alpha0 <= alpha1
                std::swap(block[colourAt], block[colourAt + 2]), block[colourAt + 1] = 0, block[0] = 0;
            if (trial % 4 == 2) // equal endpoints
                memcpy(block + colourAt + 2, block + colourAt, 2), block[1] = block[0];
            uint32_t texels[IMG_DXT_TEXELS];
            ImgDxtDecodeBlock(texels, block, kind, IMG_DXT_MODE_STRAIGHT);
            for (unsigned i = 0; i < 16; ++i) {
                float out[4];
                ASSERT_TRUE(PlatD3dReadTexel(format, block, blockBytes, i % 4, i / 4, out));
                // Under the transparent index of DXT1 the units show transparent black.
                const uint32_t expected = f == 0 && !(texels[i] >> 24) ? 0 : texels[i];
                ASSERT_EQ(ArgbOf(out), expected) << PlatD3d9FormatName(format) << " trial " << trial << " texel " << i;
            }
        }
    }
}

// A clear's colour in each packed format equals the library's pixel conversion from
// ARGB 8888, for every value of every channel and for mixed colours.
TEST(PlatD3d9TexelCodecTest, PackedColoursEqualTheImageLibrarysConversion) {
    const struct {
        D3DFORMAT format;
        unsigned img;
    } formats[] = {
        {D3DFMT_A8R8G8B8, GR_FORMAT_ARGB8888}, {D3DFMT_X8R8G8B8, GR_FORMAT_XRGB8888}, {D3DFMT_R8G8B8, GR_FORMAT_RGB888},
        {D3DFMT_R5G6B5, GR_FORMAT_RGB565},     {D3DFMT_X1R5G5B5, GR_FORMAT_RGB555},   {D3DFMT_A1R5G5B5, GR_FORMAT_ARGB1555},
        {D3DFMT_A4R4G4B4, GR_FORMAT_ARGB4444}, {D3DFMT_A8, GR_FORMAT_A8},             {D3DFMT_L8, GR_FORMAT_L8},
        {D3DFMT_A8L8, GR_FORMAT_AL88},         {D3DFMT_A4L4, GR_FORMAT_AL44},
    };
    std::mt19937 random(171);
    for (const auto& f : formats) {
        for (unsigned trial = 0; trial < 4 * 256 + 4096; ++trial) {
            // First each channel through all its values with the others at 128, then any.
            const unsigned shift = 8 * (trial / 256);
            const uint32_t argb =
                trial < 1024 ? (0x80808080u & ~(0xFFu << shift)) | (trial % 256) << shift : (uint32_t)random();
            uint32_t packed = 0xDEADBEEF;
            ASSERT_TRUE(PlatD3dPackColor(f.format, argb, &packed)) << PlatD3d9FormatName(f.format);
            ASSERT_EQ(packed, ImgFmtConvertPixel(f.img, GR_FORMAT_ARGB8888, argb))
                << PlatD3d9FormatName(f.format) << std::hex << " colour " << argb;
        }
    }
    uint32_t packed;
    for (D3DFORMAT other : {D3DFMT_DXT1, D3DFMT_R32F, D3DFMT_V8U8, D3DFMT_P8, D3DFMT_D16})
        EXPECT_FALSE(PlatD3dPackColor(other, 0xFF102030, &packed)) << PlatD3d9FormatName(other);
}

} // namespace

} // namespace PlatD3d9TexelCodecTestLocal
