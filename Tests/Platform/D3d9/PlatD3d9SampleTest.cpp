// The stand-in's texture units: texel formats, block-compressed texels, filters at
// texel centres and edges, mip-level choice from derivatives, anisotropy, cube faces,
// bump mapping, and a receding textured floor drawn by the whole pipeline.
#include "Platform/D3d9/PlatD3d9PixelShader.h"
#include "Platform/D3d9/PlatD3d9Sample.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/PsText.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace PlatD3d9SampleTestLocal {

namespace {

typedef D3dScene::TVertex TV;

// The body's locals, including Owned holders and scenes, are destroyed before TearDown runs, so
// the count there sees only references the test failed to release. Clearing the state both before
// and after keeps one test's profile or leftovers out of the next.
class PlatD3d9SampleTest : public ::testing::Test {
protected:
    void SetUp() override { PlatD3d9ResetForTests(); }
    void TearDown() override {
        // The count is read before the reset, so a leak is reported for the test that caused it.
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

// Releases a texture when the test ends.
struct Owned {
    // Takes over the single reference that the creating call returned, without an AddRef. The base
    // type lets one holder serve both 2D and cube textures. Keep one Owned per reference, since a
    // copy would release it twice.
    IDirect3DBaseTexture9* texture = nullptr;
    // Tests declare the holder after their scene, so reverse destruction order releases the
    // texture while the scene still exists. A null pointer, left by a failed creation, is skipped.
    ~Owned() {
        if (texture)
            texture->Release();
    }
};

// A texture of any format whose level l is filled by fill(level, x, y) -> texel bytes.
template <typename Fill>
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, D3DFORMAT format, UINT w, UINT h, UINT levels,
                               unsigned texelBytes, Fill fill, D3DPOOL pool = D3DPOOL_MANAGED) {
    // The caller receives the one reference and normally puts it straight into an Owned. Filling
    // goes texel by texel, so this suits formats with a whole number of bytes per texel, at most
    // four, and not the block-compressed ones.
    IDirect3DTexture9* texture = nullptr;
    // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
    // returns a pointer. A failure therefore reaches the caller as null.
    EXPECT_EQ(device->CreateTexture(w, h, levels, 0, format, pool, &texture, nullptr), D3D_OK);
    if (!texture)
        return nullptr;
    for (UINT l = 0; l < levels; ++l) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(l, &locked, nullptr, 0), D3D_OK);
        // A dimension that has shifted down to 0 is held at 1, so a 4-wide texture has widths 4,
        // 2, 1, 1 on levels 0 to 3.
        const UINT lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
        for (UINT y = 0; y < lh; ++y)
            for (UINT x = 0; x < lw; ++x) {
                // The value is packed with its first memory byte lowest: the copy below takes only
                // the low texelBytes bytes on this little-endian platform. Rows advance by Pitch,
                // which may be larger than the width in bytes.
                const uint32_t v = fill(l, x, y);
                memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch + (size_t)x * texelBytes, &v, texelBytes);
            }
        texture->UnlockRect(l);
    }
    return texture;
}

// Sampler and stage states are DWORDs, and Direct3D 9 carries float settings such as the LOD bias
// and the bump matrix in them as raw bit patterns. A numeric cast would turn 0.5 into 0.
DWORD FloatBits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Default sampler states: WRAP, POINT, no mip filter.
struct Sampler {
    // Indexed directly by D3DSAMP_ value. The zero fill also supplies the states the constructor
    // leaves out, among them a LOD bias of 0.0 and a MAXMIPLEVEL of 0.
    DWORD s[D3D_SAMPLER_STATES] = {};
    Sampler() {
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
};

// Builds the coordinate, its change per pixel along screen x, and its change along screen y. The
// two diagonal derivatives come first in the argument list so that an axis-aligned footprint needs
// no more. They are in texture coordinates, not texels: 1 / 64.f is one texel a pixel on a 64-wide
// level.
PlatD3dSampleAt At(float u, float v, float dudx = 0, float dvdy = 0, float dvdx = 0, float dudy = 0) {
    return {{u, v, 0}, {dudx, dvdx, 0}, {dudy, dvdy, 0}};
}

// ---- formats ----------------------------------------------------------------------------------------

TEST_F(PlatD3d9SampleTest, EveryFormatReadsItsTexelAsFourFloats) {
    // The bytes are in memory order, lowest first, and the expected floats are red, green, blue,
    // alpha. For the first case 00 80 FF 40 is blue 0, green 0x80, red 0xFF, alpha 0x40. Formats
    // narrower than four bytes leave the tail zero.
    struct Case {
        D3DFORMAT format;
        uint8_t bytes[4];
        float expected[4];
    };
    const float one = 1.0f, half = 0.5f;
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x00, 0x80, 0xFF, 0x40}, {1, 128 / 255.f, 0, 64 / 255.f}},
        {D3DFMT_A8R8G8B8, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {D3DFMT_X8R8G8B8, {0xFF, 0x00, 0x11, 0x00}, {17 / 255.f, 0, 1, 1}}, // the unused byte is not alpha
        {D3DFMT_A4R4G4B4, {0x0F, 0xF0}, {0, 0, 1, 1}},
        {D3DFMT_A4R4G4B4, {0x00, 0x0F}, {1, 0, 0, 0}},
        {D3DFMT_A4R4G4B4, {0x50, 0x00}, {0, 5 / 15.f, 0, 0}},
        {D3DFMT_A1R5G5B5, {0x1F, 0x80}, {0, 0, 1, 1}},
        {D3DFMT_A1R5G5B5, {0x00, 0x7C}, {1, 0, 0, 0}},
        {D3DFMT_X1R5G5B5, {0xE0, 0x83}, {0, 1, 0, 1}}, // the top bit is not alpha
        {D3DFMT_R5G6B5, {0x00, 0xF8}, {1, 0, 0, 1}},
        {D3DFMT_R5G6B5, {0xE0, 0x07}, {0, 1, 0, 1}},
        {D3DFMT_R5G6B5, {0x20, 0x00}, {0, 1 / 63.f, 0, 1}},
        {D3DFMT_R8G8B8, {0x01, 0xFE, 0xFF}, {1, 254 / 255.f, 1 / 255.f, 1}},
        {D3DFMT_L8, {0xFF}, {1, 1, 1, 1}},
        {D3DFMT_L8, {0x00}, {0, 0, 0, 1}},
        {D3DFMT_A8L8, {0x33, 0xFF}, {0.2f, 0.2f, 0.2f, 1}},
        {D3DFMT_A8L8, {0xFF, 0x00}, {1, 1, 1, 0}},
        {D3DFMT_A4L4, {0xF0}, {0, 0, 0, 1}},
        {D3DFMT_A4L4, {0x0F}, {1, 1, 1, 0}},
        {D3DFMT_A8, {0xFF}, {0, 0, 0, 1}},
        {D3DFMT_A8, {0x00}, {0, 0, 0, 0}},
        {D3DFMT_V8U8, {0x80, 0x00}, {-1, 0, 1, 1}}, // -128 held at -1
        {D3DFMT_V8U8, {0x7F, 0x81}, {1, -1, 1, 1}},
        {D3DFMT_V8U8, {0x00, 0x40}, {0, 64 / 127.f, 1, 1}},
    };
    for (const Case& c : cases) {
        float out[4];
        // A failed read stops the test here, before the channel comparisons use the output.
        ASSERT_TRUE(PlatD3dReadTexel(c.format, c.bytes, 4, 0, 0, out)) << PlatD3d9FormatName(c.format);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << PlatD3d9FormatName(c.format) << " channel " << i;
    }
    // R32F: (R, 1, 1, 1).
    for (float value : {0.0f, half, one, -3.25f}) {
        uint8_t bytes[4];
        memcpy(bytes, &value, 4);
        float out[4];
        ASSERT_TRUE(PlatD3dReadTexel(D3DFMT_R32F, bytes, 4, 0, 0, out));
        // Compared exactly because a float texel is passed on without scaling, and -3.25 shows
        // that it is not clamped to 0 .. 1 or -1 .. 1 either.
        EXPECT_EQ(out[0], value);
        EXPECT_EQ(out[1], 1.0f);
        EXPECT_EQ(out[2], 1.0f);
        EXPECT_EQ(out[3], 1.0f);
    }
    // A format without texel meaning reads opaque black and says so.
    const uint8_t zero[4] = {};
    float out[4];
    // The return value tells a format that cannot be read from a texel that happens to be black,
    // since alpha 1 alone would not.
    EXPECT_FALSE(PlatD3dReadTexel(D3DFMT_P8, zero, 4, 0, 0, out));
    EXPECT_EQ(out[3], 1.0f);
}

// Hand-made blocks: colour 565 endpoints, 2-bit indices; alpha blocks before them.
TEST_F(PlatD3d9SampleTest, HandMadeBlocksGiveHandComputedTexels) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        // DXT1 blocks take the first 8 bytes and leave the rest zero; the other formats use all
        // 16, with 8 alpha bytes before the 8 colour bytes.
        uint8_t block[16];
        uint32_t expected[4]; // texels 0 .. 3 of the first row, ARGB
    };
    // Index byte 0xE4 is 11 10 01 00 in bits, so texels 0 to 3 take indices 0, 1, 2, 3. With red
    // and blue endpoints, index 2 is two thirds red, 0xAA0055. In the eight-value alpha case index
    // 2 is 6 x 252 / 7 = 216 = 0xD8. In the six-value case index 5 is 4 x 250 / 5 = 200 = 0xC8.
    const Case cases[] = {
        // Red over blue (color0 > color1): four colours, thirds between them.
        {"DXT1 four colours",
         D3DFMT_DXT1,
         {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
         {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        // Black under grey (color0 <= color1): three colours and transparent black.
        {"DXT1 three colours",
         D3DFMT_DXT1,
         {0x00, 0x00, 0x10, 0x84, 0xE4, 0, 0, 0},
         {0xFF000000, 0xFF848284, 0xFF424142, 0x00000000}},
        // Explicit 4-bit alpha (texel 0 in the low nibble), white colour block.
        {"DXT3 explicit alpha",
         D3DFMT_DXT3,
         {0xF0, 0x38, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0, 0, 0},
         {0x00FFFFFF, 0xFFFFFFFF, 0x88FFFFFF, 0x33FFFFFF}},
        // DXT2 reads as stored: the colour is not divided by its alpha.
        {"DXT2 as stored",
         D3DFMT_DXT2,
         {0x88, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x00, 0x00, 0, 0, 0},
         {0x88840000, 0x88840000, 0xFF840000, 0xFF840000}},
        // a0 = 252 > a1 = 0: eight values, indices 0, 1, 2, 3 (3 bits each from bit 16).
        {"DXT5 eight alpha values",
         D3DFMT_DXT5,
         {252, 0, 0x88, 0x06, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0, 0, 0},
         {0xFCFFFFFF, 0x00FFFFFF, 0xD8FFFFFF, 0xB4FFFFFF}},
        // a0 = 0 <= a1 = 250: six values, then 0 and 255 (indices 2, 5, 6, 7).
        {"DXT5 six alpha values",
         D3DFMT_DXT5,
         {0, 250, 0xAA, 0x0F, 0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0, 0, 0},
         {0x32FFFFFF, 0xC8FFFFFF, 0x00FFFFFF, 0xFFFFFFFF}},
        // DXT4 as stored, like DXT2.
        {"DXT4 as stored",
         D3DFMT_DXT4,
         {252, 0, 0x01, 0, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x00, 0x00, 0, 0, 0},
         {0x00840000, 0xFC840000, 0xFC840000, 0xFC840000}},
    };
    for (const Case& c : cases) {
        // Only the block's first row is read, so the pitch of 16 passed below plays no part in
        // finding these texels.
        for (UINT x = 0; x < 4; ++x) {
            float out[4];
            ASSERT_TRUE(PlatD3dReadTexel(c.format, c.block, 16, x, 0, out)) << c.name;
            const uint32_t e = c.expected[x];
            // Reorders the packed ARGB value into the red, green, blue, alpha order that the
            // reader writes.
            const float expected[4] = {(float)((e >> 16) & 0xFF) / 255.f, (float)((e >> 8) & 0xFF) / 255.f,
                                       (float)(e & 0xFF) / 255.f, (float)(e >> 24) / 255.f};
            for (unsigned i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(out[i], expected[i]) << c.name << " texel " << x << " channel " << i;
        }
    }
}

TEST_F(PlatD3d9SampleTest, BlockTexelsAreFoundInTheirBlockRowAndColumn) {
    // An 8 x 8 DXT1 texture of four solid blocks: each texel reads its block's colour.
    D3dScene scene(4, 4);
    // Red, green, blue and white as 565 values, in block order: left to right, then the second row
    // of blocks.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(scene.Device()->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Owned owned{texture};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (unsigned b = 0; b < 4; ++b) {
        // The pitch of a compressed level spans one row of blocks, not one row of texels, and a
        // DXT1 block is 8 bytes. Block 3 therefore starts at Pitch + 8.
        uint8_t* block = (uint8_t*)locked.pBits + (b / 2) * locked.Pitch + (b % 2) * 8;
        memset(block, 0, 8);
        memcpy(block, &colours[b], 2); // color0 > color1 = 0, every index 0
    }
    texture->UnlockRect(0);
    // Texels are read from the level's own memory with its own pitch, which leaves filtering and
    // addressing out of this check.
    const IDirect3DSurface9* level = texture->m_surfaces[0];
    const float expected[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            float out[4];
            ASSERT_TRUE(PlatD3dReadTexel(D3DFMT_DXT1, level->m_bits, level->m_pitch, x, y, out));
            // Works out the block independently of the reader: texel (5, 2) gives 0 x 2 + 1 = 1,
            // the green block.
            const unsigned b = (y / 4) * 2 + x / 4;
            for (unsigned i = 0; i < 3; ++i)
                EXPECT_EQ(out[i], expected[b][i]) << x << "," << y;
        }
}

TEST_F(PlatD3d9SampleTest, WritesIntoEachTargetFormatReadBackTheirQuantisedValue) {
    struct Case {
        D3DFORMAT format;
        // Bits per channel in red, green, blue order, matching the order of the read-back floats.
        unsigned bits[3];
        bool alpha;
    };
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, {8, 8, 8}, false}, {D3DFMT_A8R8G8B8, {8, 8, 8}, true}, {D3DFMT_R5G6B5, {5, 6, 5}, false}};
    // Four different channel values, so a swapped channel cannot go unnoticed.
    const uint32_t colour = 0x6A3C9F17; // a, r, g, b
    for (const Case& c : cases) {
        D3dScene scene(2, 2, c.format);
        scene.Clear(0);
        scene.State(D3DRS_ZENABLE, 0);
        // Selecting the diffuse argument for colour and alpha passes the vertex colour through
        // unchanged, so any difference read back comes from the write into the target format.
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        scene.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        scene.Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // The three corners share one colour, so interpolation adds nothing, and the triangle
        // reaches past the 2 x 2 target to cover pixel (0, 0), the one read back.
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST,
                              {{-1, -1, 0.5f, 1, colour}, {3, -1, 0.5f, 1, colour}, {-1, 3, 0.5f, 1, colour}}),
                  D3D_OK);
        const IDirect3DSurface9* target = scene.Target();
        float out[4];
        ASSERT_TRUE(PlatD3dReadTexel(c.format, target->m_bits, target->m_pitch, 0, 0, out));
        const unsigned in[3] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
        for (unsigned i = 0; i < 3; ++i) {
            const unsigned max = (1u << c.bits[i]) - 1;
            // Rounds to the nearest step the channel can hold. Red 0x3C = 60 in five bits is 60 /
            // 255 x 31 = 7.29, stored as 7 and read as 7 / 31. With eight bits the maximum is 255
            // and the value returns as it went in.
            const float q = std::floor((float)in[i] / 255.0f * (float)max + 0.5f) / (float)max;
            EXPECT_FLOAT_EQ(out[i], q) << PlatD3d9FormatName(c.format) << " channel " << i;
        }
        // A target format without alpha must read as opaque, although the colour drawn has alpha
        // 0x6A.
        EXPECT_FLOAT_EQ(out[3], c.alpha ? (float)(colour >> 24) / 255.0f : 1.0f);
        if (c.format == D3DFMT_X8R8G8B8) { // the unused byte is written as 0xFF
            EXPECT_EQ(target->m_bits[3], 0xFF);
        }
    }
}

// ---- filtering --------------------------------------------------------------------------------------

// A 4 x 4 L8 texture whose texel (x, y) holds 16 (4 y + x) + 8.
float TexelValue(int x, int y) {
    // The value as the sampler returns it, with 255 mapped to 1. TexelValue(1, 2) is (16 x 9 + 8)
    // / 255 = 152 / 255.
    return (float)(16 * (4 * y + x) + 8) / 255.0f;
}

TEST_F(PlatD3d9SampleTest, PointAndLinearSamplesAtCentresHalfTexelsAndAcrossTheEdges) {
    D3dScene scene(4, 4);
    // The fill must stay in step with TexelValue, which repeats its formula. The largest value is
    // 16 x 15 + 8 = 248, so it fits one byte and every texel is different.
    Owned owned{MakeTexture(scene.Device(), D3DFMT_L8, 4, 4, 1, 1,
                            [](UINT, UINT x, UINT y) { return (uint32_t)(16 * (4 * y + x) + 8); })};
    ASSERT_TRUE(owned.texture);
    struct Case {
        const char* name;
        DWORD filter, address;
        float u, v;
        float expected;
    };
    // One texel in texture coordinates. Texel n has its centre at (n + 0.5) t and spans n t to (n
    // + 1) t.
    const float t = 0.25f;
    // Linear weights come from the distance to texel centres. At v = 1.75 t the position is 1.75 -
    // 0.5 = 1.25, so row 1 weighs 0.75 and row 2 weighs 0.25. At u = 0 it is -0.5, half on column
    // 0 and half on column -1, which wraps to 3 or clamps to 0. The far wrap is 1250.125, whose
    // fraction 0.125 lies in texel 0.
    const Case cases[] = {
        {"point at a centre", D3DTEXF_POINT, D3DTADDRESS_WRAP, 1.5f * t, 2.5f * t, TexelValue(1, 2)},
        {"point just inside a texel", D3DTEXF_POINT, D3DTADDRESS_WRAP, 2 * t + 0.001f, 0.999f * t, TexelValue(2, 0)},
        {"linear at a centre", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 2.5f * t, 1.5f * t, TexelValue(2, 1)},
        {"linear half-way along u", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 2 * t, 1.5f * t,
         (TexelValue(1, 1) + TexelValue(2, 1)) / 2},
        {"linear half-way along both", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 2 * t, 2 * t,
         (TexelValue(1, 1) + TexelValue(2, 1) + TexelValue(1, 2) + TexelValue(2, 2)) / 4},
        {"linear a quarter along v", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 0.5f * t, 1.75f * t,
         0.75f * TexelValue(0, 1) + 0.25f * TexelValue(0, 2)},
        {"linear across the wrap edge", D3DTEXF_LINEAR, D3DTADDRESS_WRAP, 0, 0.5f * t,
         (TexelValue(3, 0) + TexelValue(0, 0)) / 2},
        {"linear across the clamp edge", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0, 0.5f * t, TexelValue(0, 0)},
        {"linear at the far clamp edge", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 1, 1, TexelValue(3, 3)},
        {"point wraps below 0", D3DTEXF_POINT, D3DTADDRESS_WRAP, -0.1f, 0.5f * t, TexelValue(3, 0)},
        {"point clamps below 0", D3DTEXF_POINT, D3DTADDRESS_CLAMP, -0.1f, 0.5f * t, TexelValue(0, 0)},
        {"point wraps far away", D3DTEXF_POINT, D3DTADDRESS_WRAP, 1000.5f * t + 1000, 0.5f * t, TexelValue(0, 0)},
        {"point clamps far away", D3DTEXF_POINT, D3DTADDRESS_CLAMP, 1e30f, 0.5f * t, TexelValue(3, 0)},
        {"an unknown address mode reads as wrap", D3DTEXF_POINT, 2, -0.1f, 0.5f * t, TexelValue(3, 0)},
    };
    for (const Case& c : cases) {
        Sampler s;
        // Both filters are set alike so the result does not depend on whether a zero footprint
        // counts as magnified or minified.
        s.s[D3DSAMP_MAGFILTER] = s.s[D3DSAMP_MINFILTER] = c.filter;
        s.s[D3DSAMP_ADDRESSU] = s.s[D3DSAMP_ADDRESSV] = c.address;
        float out[4];
        const uint32_t flags = PlatD3dSample(owned.texture, s.s, At(c.u, c.v), out);
        EXPECT_NEAR(out[0], c.expected, 1e-6) << c.name;
        // The colour falls back to wrap for address mode 2, and the returned flag is what lets a
        // caller notice. The handled modes must return no flag at all.
        EXPECT_EQ(flags, c.address == 2 ? PLAT_D3D_SAMPLE_ADDRESS_MODE : 0u) << c.name;
    }
}

// A 64 x 64 chain whose level l is solid grey 10 (l + 1) / 255.
IDirect3DTexture9* LevelChain(IDirect3DDevice9* device, D3DPOOL pool = D3DPOOL_MANAGED) {
    // Seven levels take 64 down to 1. Since a level is one solid grey, the place sampled and the
    // min and mag filters do not matter, and the grey alone tells which level was read.
    return MakeTexture(
        device, D3DFMT_L8, 64, 64, 7, 1, [](UINT l, UINT, UINT) { return (uint32_t)(10 * (l + 1)); }, pool);
}
float LevelOf(float value) {
    // Inverts LevelChain's greys: 30 / 255 gives level 2. A blend gives a fraction, so a quarter
    // of the way from level 2 to 3 reads 32.5 / 255 and gives 2.25.
    return value * 255.0f / 10.0f - 1.0f;
}

TEST_F(PlatD3d9SampleTest, TheLevelFollowsTheFootprintTheBiasTheMipFilterAndTheTopLevel) {
    D3dScene scene(4, 4);
    Owned owned{LevelChain(scene.Device())};
    ASSERT_TRUE(owned.texture);
    struct Case {
        const char* name;
        float texelsPerPixel; // along screen y; x has half of it
        DWORD mip;
        float bias;
        DWORD top; // SetLOD
        float expectedLevel;
    };
    // The level of detail is log2 of the larger footprint axis, plus the bias. The point mip
    // filter rounds it to the nearest level: 1.4 reads level 1, and 1.4 + 0.5 = 1.9 reads level 2.
    // The linear one blends, so 2.25 is a quarter of level 3. The result is held between the
    // SetLOD top and level 6, the last one.
    const Case cases[] = {
        {"magnified", 0.5f, D3DTEXF_POINT, 0, 0, 0},
        {"one texel a pixel", 1, D3DTEXF_POINT, 0, 0, 0},
        {"lod 1.4", std::exp2(1.4f), D3DTEXF_POINT, 0, 0, 1},
        {"lod 1.6", std::exp2(1.6f), D3DTEXF_POINT, 0, 0, 2},
        {"lod 1.4 biased +0.5", std::exp2(1.4f), D3DTEXF_POINT, 0.5f, 0, 2},
        {"lod 1.6 biased -0.5", std::exp2(1.6f), D3DTEXF_POINT, -0.5f, 0, 1},
        {"lod 3", 8, D3DTEXF_POINT, 0, 0, 3},
        {"beyond the chain", 1e6f, D3DTEXF_POINT, 0, 0, 6},
        {"no mip filter", 8, D3DTEXF_NONE, 0, 0, 0},
        {"no mip filter with SetLOD 1", 8, D3DTEXF_NONE, 0, 1, 1},
        {"linear blends a quarter", std::exp2(2.25f), D3DTEXF_LINEAR, 0, 0, 2.25f},
        {"linear blends three quarters", std::exp2(1.75f), D3DTEXF_LINEAR, 0, 0, 1.75f},
        {"linear biased -0.5", std::exp2(1.75f), D3DTEXF_LINEAR, -0.5f, 0, 1.25f},
        {"SetLOD 1 makes level 1 the top", 1, D3DTEXF_POINT, 0, 1, 1},
        {"SetLOD 1 keeps smaller levels", 8, D3DTEXF_POINT, 0, 1, 3},
        {"linear under SetLOD 2", std::exp2(0.5f), D3DTEXF_LINEAR, 0, 2, 2},
    };
    for (const Case& c : cases) {
        // The texture is shared by the cases and remembers its SetLOD value, so it is set again
        // every time, including back to 0.
        owned.texture->SetLOD(c.top);
        Sampler s;
        s.s[D3DSAMP_MIPFILTER] = c.mip;
        s.s[D3DSAMP_MIPMAPLODBIAS] = FloatBits(c.bias);
        float out[4];
        // Converts texels a pixel into texture coordinates for the 64-texel top level. The level
        // of detail is measured against that level even when SetLOD hides it.
        const float d = c.texelsPerPixel / 64.0f;
        // The x axis gets half the y footprint, so a lookup that used only the x axis would come
        // out one level too low.
        PlatD3dSample(owned.texture, s.s, At(0.3f, 0.6f, d / 2, d), out);
        EXPECT_NEAR(LevelOf(out[0]), c.expectedLevel, 1e-3) << c.name;
    }
}

TEST_F(PlatD3d9SampleTest, SetLodMovesTheTopOfManagedTexturesOnly) {
    D3dScene scene(4, 4);
    Owned managed{LevelChain(scene.Device())};
    Owned system{LevelChain(scene.Device(), D3DPOOL_SYSTEMMEM)};
    ASSERT_TRUE(managed.texture && system.texture);
    managed.texture->SetLOD(2);
    system.texture->SetLOD(2);
    Sampler s;
    s.s[D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
    float out[4];
    // One texel a pixel gives a level of detail of 0, so the level read is simply the top level in
    // force: 2 for the managed texture and 0 for the system-memory one.
    PlatD3dSample(managed.texture, s.s, At(0.5f, 0.5f, 1 / 64.f, 1 / 64.f), out);
    EXPECT_NEAR(LevelOf(out[0]), 2, 1e-4);
    PlatD3dSample(system.texture, s.s, At(0.5f, 0.5f, 1 / 64.f, 1 / 64.f), out);
    EXPECT_NEAR(LevelOf(out[0]), 0, 1e-4);
    // This goes in through the sampler states instead of the texture, which is why the
    // system-memory texture obeys it although it ignored SetLOD.
    s.s[D3DSAMP_MAXMIPLEVEL] = 3; // the sampler's own top applies to every pool
    PlatD3dSample(system.texture, s.s, At(0.5f, 0.5f, 1 / 64.f, 1 / 64.f), out);
    EXPECT_NEAR(LevelOf(out[0]), 3, 1e-4);
}

TEST_F(PlatD3d9SampleTest, AnisotropyChangesOnlyMinifiedObliquePixels) {
    // Vertical stripes one texel wide, alternately 0 and 255, on every level: only
    // the filter's footprint decides what a pixel sees.
    D3dScene scene(4, 4);
    // The texture has a single level, so a different mip choice cannot explain a difference
    // between the two filters.
    Owned owned{
        MakeTexture(scene.Device(), D3DFMT_L8, 64, 64, 1, 1, [](UINT, UINT x, UINT) { return x % 2 ? 255u : 0u; })};
    ASSERT_TRUE(owned.texture);
    struct Case {
        const char* name;
        float dudx, dvdy; // texels a pixel
        bool changes;
    };
    // Being oblique is not enough: 0.2 by 0.9 texels is elongated but still magnified. Being
    // minified is not enough either, since 3 by 3 has no longer axis to probe along. Only 6 by 1
    // is both.
    const Case cases[] = {
        {"magnified and oblique", 0.2f, 0.9f, false},
        {"minified and square", 3, 3, false},
        {"minified and oblique along u", 6, 1, true},
    };
    // At 20.25 texels the linear position is 19.75, a quarter on stripe 19 (255) and three
    // quarters on stripe 20 (0), so the linear reference reads about 0.25. That lies outside the
    // 0.3 .. 0.7 accepted for the averaged probes below. The rows are identical, so v has no
    // influence.
    const float u = 20.25f / 64, v = 0.5f;
    for (const Case& c : cases) {
        Sampler linear;
        linear.s[D3DSAMP_MAGFILTER] = linear.s[D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
        float reference[4];
        PlatD3dSample(owned.texture, linear.s, At(u, v, c.dudx / 64, c.dvdy / 64), reference);
        // The 6 to 1 footprint lies above the first limit and below the other two, so both a
        // capped and an uncapped ratio are sampled.
        for (DWORD anisotropy : {4u, 8u, 16u}) {
            Sampler s = linear;
            s.s[D3DSAMP_MINFILTER] = D3DTEXF_ANISOTROPIC;
            s.s[D3DSAMP_MAXANISOTROPY] = anisotropy;
            float out[4];
            PlatD3dSample(owned.texture, s.s, At(u, v, c.dudx / 64, c.dvdy / 64), out);
            if (c.changes) {
                EXPECT_NE(out[0], reference[0]) << c.name << " x" << anisotropy;
                // The probes along u average the stripes.
                EXPECT_NEAR(out[0], 0.5f, 0.2f) << c.name << " x" << anisotropy;
            } else {
                // Bit-for-bit equality: where anisotropy does not apply, the result has to be that
                // of the plain linear filter, not merely close to it.
                EXPECT_EQ(out[0], reference[0]) << c.name << " x" << anisotropy;
            }
        }
    }
}

// A unit prepared once for a draw remembers its last level choice: a run of samples
// whose derivatives repeat, change in one bit or change sides must read exactly what
// sampling each afresh reads, for every mip filter and with anisotropy.
TEST_F(PlatD3d9SampleTest, APreparedUnitSamplesExactlyAsAFreshSampleDoes) {
    D3dScene scene(4, 4);
    // Levels of distinct greys with a gradient in x, so a wrong level or blend shows.
    Owned owned{MakeTexture(scene.Device(), D3DFMT_A8R8G8B8, 64, 64, 7, 4, [](UINT l, UINT x, UINT y) {
        // Red carries the level and x, green carries y and blue the level again. The channels stay
        // below 256 for the sizes in this chain, so the mask on red and green cuts nothing off.
        return 0xFF000000u | (uint32_t)((30 * l + x) & 0xFF) << 16 | (uint32_t)((y * 3) & 0xFF) << 8 | (l * 37);
    })};
    ASSERT_TRUE(owned.texture);
    // The first is two texels a pixel, a level of detail of 1. The second is the next float above
    // it, so a remembered choice keyed on a rounded or approximate comparison would be caught if
    // it mattered.
    const float lod1 = 2.0f / 64, just = std::nextafter(lod1, 1.0f);
    // The order matters, because each sample meets whatever the unit remembers from the one
    // before. Repeats exercise reuse of the remembered choice, and the changes between them
    // exercise its replacement.
    const PlatD3dSampleAt run[] = {
        At(0.3f, 0.6f, lod1, lod1),       At(0.31f, 0.61f, lod1, lod1), // the same footprint
        At(0.3f, 0.6f, just, lod1),       At(0.3f, 0.6f, just, lod1),   // one bit more, twice
        At(0.3f, 0.6f, lod1, 5 * lod1),   At(0.7f, 0.2f, lod1, 5 * lod1, 0.01f, -0.02f),
        At(0.3f, 0.6f, lod1, lod1, 0, 0), At(0.2f, 0.1f, 0.001f, 0.001f), // back, then magnified
        At(0.2f, 0.1f, -0.001f, 0.001f),  At(0.5f, 0.5f, 9.0f, 0.5f),     // a sign, then beyond the chain
        At(0.5f, 0.5f, lod1, lod1 / 8),   At(0.5f, 0.5f, lod1, lod1 / 8), // oblique (anisotropy)
    };
    struct Case {
        DWORD min, mip, anisotropy;
        float bias;
    };
    const Case cases[] = {
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1, 0},      {D3DTEXF_LINEAR, D3DTEXF_POINT, 1, 0},
        {D3DTEXF_POINT, D3DTEXF_NONE, 1, 0},         {D3DTEXF_LINEAR, D3DTEXF_LINEAR, 1, 0.7f},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, 8, 0},
    };
    for (const Case& c : cases) {
        Sampler s;
        s.s[D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
        s.s[D3DSAMP_MINFILTER] = c.min;
        s.s[D3DSAMP_MIPFILTER] = c.mip;
        s.s[D3DSAMP_MAXANISOTROPY] = c.anisotropy;
        s.s[D3DSAMP_MIPMAPLODBIAS] = FloatBits(c.bias);
        PlatD3dSampler unit;
        // Prepared once per case, outside the sample loop, so its memory runs through the whole
        // sequence. The reference call below gets the texture and raw states anew for every
        // sample.
        PlatD3dSamplerPrepare(&unit, owned.texture, s.s);
        for (size_t i = 0; i < sizeof(run) / sizeof(run[0]); ++i) {
            float fresh[4], prepared[4];
            const uint32_t freshFlags = PlatD3dSample(owned.texture, s.s, run[i], fresh);
            EXPECT_EQ(PlatD3dSamplerRun(&unit, run[i], prepared), freshFlags);
            // Compares the raw bytes of all four channels, so even a last-bit difference in the
            // arithmetic or a zero of the other sign fails.
            EXPECT_EQ(memcmp(fresh, prepared, sizeof(fresh)), 0)
                << "min " << c.min << " mip " << c.mip << " sample " << i << ": " << fresh[0] << " " << prepared[0];
        }
    }
}

// ---- cube textures ----------------------------------------------------------------------------------

TEST_F(PlatD3d9SampleTest, CubeLookupsPickTheFacesAndPlacesOfThePublicRule) {
    struct Case {
        float d[3];
        unsigned face;
        float s, t;
    };
    // The faces are numbered as in D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z. The two smaller
    // components are divided by the largest magnitude and mapped from -1 .. 1 to 0 .. 1, with
    // signs that depend on the face. For (1, 0.5, 0.5) on +X, s = (-0.5 + 1) / 2 = 0.25 and t =
    // (-0.5 + 1) / 2 = 0.25.
    const Case cases[] = {
        {{1, 0, 0}, 0, 0.5f, 0.5f},
        {{-1, 0, 0}, 1, 0.5f, 0.5f},
        {{0, 1, 0}, 2, 0.5f, 0.5f},
        {{0, -1, 0}, 3, 0.5f, 0.5f},
        {{0, 0, 1}, 4, 0.5f, 0.5f},
        {{0, 0, -1}, 5, 0.5f, 0.5f},
        {{1, 0.5f, 0.5f}, 0, 0.25f, 0.25f},
        {{-1, 0.5f, 0.5f}, 1, 0.75f, 0.25f},
        {{0.5f, 1, 0.5f}, 2, 0.75f, 0.75f},
        {{0.5f, -1, 0.5f}, 3, 0.75f, 0.25f},
        {{0.5f, 0.5f, 1}, 4, 0.75f, 0.25f},
        {{0.5f, 0.5f, -1}, 5, 0.25f, 0.25f},
        // Near the edges the larger component wins.
        {{1, 0.99f, 0}, 0, 0.5f, 0.005f},
        {{0.99f, 1, 0}, 2, 0.995f, 0.5f},
        {{0, -0.99f, -1}, 5, 0.5f, 0.995f},
        {{0, -1, -0.99f}, 3, 0.5f, 0.995f},
    };
    for (const Case& c : cases) {
        float s, t;
        EXPECT_EQ(PlatD3dCubeFace(c.d, &s, &t), c.face) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_NEAR(s, c.s, 1e-6) << c.d[0] << "," << c.d[1] << "," << c.d[2];
        EXPECT_NEAR(t, c.t, 1e-6) << c.d[0] << "," << c.d[1] << "," << c.d[2];
    }

    // Sampling reads the chosen face: each face solid in its own grey.
    D3dScene scene(4, 4);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(scene.Device()->CreateCubeTexture(4, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    Owned owned{cube};
    for (unsigned f = 0; f < 6; ++f) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)f, 0, &locked, nullptr, 0), D3D_OK);
        // The rows are filled one by one because the pitch may exceed the 4 bytes in use. The
        // greys run from 40 to 240, which fits L8 and keeps the six faces apart.
        for (unsigned y = 0; y < 4; ++y)
            memset((uint8_t*)locked.pBits + y * locked.Pitch, (int)(40 * (f + 1)), 4);
        cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
    }
    for (const Case& c : cases) {
        Sampler s;
        float out[4];
        // A cube lookup uses the third coordinate as part of its direction, so the value is built
        // by hand; At would fix it at 0.
        PlatD3dSampleAt at = {{c.d[0], c.d[1], c.d[2]}, {0, 0, 0}, {0, 0, 0}};
        PlatD3dSample(cube, s.s, at, out);
        EXPECT_FLOAT_EQ(out[0], (float)(40 * (c.face + 1)) / 255.0f);
    }
}

// ---- through the pipeline -------------------------------------------------------------------------

struct TexVertex {
    // The order and the absence of gaps must match D3DFVF_XYZRHW with one two-float texture
    // coordinate set, as the struct's size is passed as the vertex stride.
    float x, y, z, rhw, u, v;
};

// A floor below the eye (y = -1, x in -2 .. 2, depth z in 1 .. 32) seen by a 64 x 64
// view with focal length 32 and the horizon on row 0: a point projects to
// (32 + 32 x / z, 32 / z); u = (x + 2) / 4 and v = (z - 1) / 31.
constexpr float kFocal = 32;
TexVertex FloorPoint(float x, float z) {
    // The reciprocal depth in rhw is what makes u and v interpolate in perspective, and so gives
    // the floor its changing derivatives. The depth value is a constant because the tests draw
    // without a depth buffer. FloorPoint(2, 1) lands at (64, 32) with u = 1, v = 0, and
    // FloorPoint(-2, 32) at (30, 1) with u = 0, v = 1.
    return {32 + kFocal * x / z, kFocal / z, 0.5f, 1 / z, (x + 2) / 4, (z - 1) / 31};
}
void DrawFloor(D3dScene& scene) {
    // The near edge spans the full width at row 32 and the far edge only columns 30 to 34 at row
    // 1. Both triangles share the diagonal from a to c.
    const TexVertex a = FloorPoint(-2, 1), b = FloorPoint(2, 1), c = FloorPoint(2, 32), d = FloorPoint(-2, 32);
    const TexVertex quad[6] = {a, b, c, a, c, d};
    scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
    // A failed ASSERT leaves only this function. The calling test carries on and then fails on its
    // pixels as well.
    ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(TexVertex)), D3D_OK)
        << scene.LastLine();
}
// The level of detail on the floor's middle column at pixel row y, from the
// projection: z = 32 / y, du/dx = z / 128 and dv/dy = z^2 / (32 * 31), in 64 texels.
double FloorLod(int y) {
    const double z = kFocal / y;
    // On the middle column x is 0, so u does not change down the screen, and v does not change
    // across it; two derivatives are enough. At row 8, z = 4 gives px = 2 and py = 1.03, a level
    // of detail of 1. At row 2, z = 16 gives px = 8 and py = 16.5, so v takes over at about 4.05.
    const double px = 64 * z / (4 * kFocal), py = 64 * z * z / (kFocal * 31);
    return std::log2(px > py ? px : py);
}

TEST_F(PlatD3d9SampleTest, ARecedingFloorShowsTheLevelItsDerivativesGive) {
    struct Case {
        const char* name;
        DWORD mip;
        float bias;
        DWORD top;
    };
    const Case cases[] = {
        {"point", D3DTEXF_POINT, 0, 0},
        {"point, bias +0.5", D3DTEXF_POINT, 0.5f, 0},
        {"point, bias -0.5", D3DTEXF_POINT, -0.5f, 0},
        {"linear", D3DTEXF_LINEAR, 0, 0},
        {"point, SetLOD 1", D3DTEXF_POINT, 0, 1},
    };
    for (const Case& c : cases) {
        // A new scene per case keeps sampler states, bias and pixels of one case out of the next.
        D3dScene scene(64, 64);
        scene.Clear(0);
        scene.State(D3DRS_ZENABLE, 0);
        scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
        IDirect3DTexture9* chain = LevelChain(scene.Device());
        Owned owned{chain};
        chain->SetLOD(c.top);
        scene.Device()->SetTexture(0, chain);
        // Colour argument 1 is left at its Direct3D default, the texture, so the pixel is the
        // sampled grey itself.
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mip);
        scene.Device()->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, FloatBits(c.bias));
        DrawFloor(scene);
        scene.Device()->SetTexture(0, nullptr);
        unsigned checked = 0;
        // The rows lie strictly between the floor's far edge at row 1 and its near edge at row 32,
        // away from pixels that an edge rule decides.
        for (int y = 2; y < 32; ++y) {
            const double lod = FloorLod(y) + c.bias;
            // The linear filter keeps the fraction within 0 .. 6, while the point filter rounds
            // halves up. Rounding needs no upper limit here: the farthest row, 2, has a level of
            // detail near 4.05, or 4.55 with the bias, well short of level 6.
            const float level = (float)(c.mip == D3DTEXF_LINEAR ? (lod < 0   ? 0
                                                                   : lod > 6 ? 6
                                                                             : lod)
                                                                : (lod <= 0 ? 0 : std::floor(lod + 0.5)));
            const float expected = level < c.top ? (float)c.top : level;
            const double fraction = lod - std::floor(lod);
            // Point filtering switches level at a fraction of one half. A row with a level of
            // detail of 1.52 could fall on either side through rounding in the pipeline, so it is
            // left out. A blend has no such jump and is checked on every row.
            if (c.mip == D3DTEXF_POINT && std::fabs(fraction - 0.5) < 0.05)
                continue; // too near a boundary for a float to decide
            ++checked;
            // The texture is grey, so the low byte, blue, stands for the whole pixel.
            const float got = LevelOf((float)(scene.Pixel(32, y) & 0xFF) / 255.0f);
            // The target keeps 8 bits and one level is 10 grey steps, so rounding a blend can move
            // the result by 0.5 / 10 = 0.05 of a level; 0.06 leaves room for that. Unblended
            // levels are whole greys and survive exactly.
            EXPECT_NEAR(got, expected, c.mip == D3DTEXF_LINEAR ? 0.06f : 1e-3f) << c.name << " row " << y;
        }
        // Guards against the boundary skip emptying the test: more than 20 of the 30 rows have to
        // be compared.
        EXPECT_GT(checked, 20u);
    }
}

TEST_F(PlatD3d9SampleTest, ARecedingCheckerFloorMatchesItsGoldenPicture) {
    D3dScene scene(64, 64);
    // The background differs from both checker colours and from the grey, so the outline of the
    // floor shows in the picture too.
    scene.Clear(0xFF203040);
    scene.State(D3DRS_ZENABLE, 0);
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    // Checker squares of 8 texels on level 0, halving per level, grey once below a texel.
    Owned owned{MakeTexture(scene.Device(), D3DFMT_A8R8G8B8, 64, 64, 7, 4, [](UINT l, UINT x, UINT y) -> uint32_t {
        // The square size is 8, 4, 2 and 1 on levels 0 to 3 and then 0. The return for 0 has to
        // come before the division below.
        const UINT size = 8u >> l;
        if (!size)
            return 0xFF808080;
        return ((x / size + y / size) % 2) ? 0xFFE0C040u : 0xFF2060A0u;
    })};
    scene.Device()->SetTexture(0, owned.texture);
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    scene.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    scene.Device()->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
    scene.Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    DrawFloor(scene);
    scene.Device()->SetTexture(0, nullptr);
    EXPECT_EQ(scene.CompareGolden("Tests/Platform/D3d9/SampleRecedingFloor.png"), "");
}

TEST_F(PlatD3d9SampleTest, BumpMappingMovesTheNextUnitsLookupByTheMatrixFormula) {
    // The next unit reads an 8 x 8 texture of distinct texels at (4.5, 4.5) / 8
    // moved by (M00 du + M10 dv, M01 du + M11 dv).
    struct Case {
        // Signed bytes as V8U8 stores them, so both signs and the extreme value -128 can be given.
        int8_t du, dv;
        float m[4]; // 00, 01, 10, 11
    };
    const Case cases[] = {
        {127, 0, {0.5f, 0, 0, 0.5f}},        {0, 127, {0.5f, 0, 0, 0.5f}}, {-128, 64, {1, -1, 0.25f, 0.75f}},
        {100, -50, {-0.3f, 0.6f, 0.9f, -1}}, {0, 0, {1, 1, 1, 1}},         {127, 127, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        D3dScene scene(4, 4);
        scene.State(D3DRS_ZENABLE, 0);
        // A single texel, so the whole quad gets one displacement. The casts through uint8_t stop
        // a negative du from sign-extending over dv: -50 becomes 0xCE, not 0xFFFFFFCE.
        Owned bump{MakeTexture(scene.Device(), D3DFMT_V8U8, 1, 1, 1, 2, [&](UINT, UINT, UINT) {
            return (uint32_t)(uint8_t)c.du | (uint32_t)(uint8_t)c.dv << 8;
        })};
        // Red is 32 times the column and green 32 times the row, so a pixel names the texel it
        // came from.
        Owned picture{MakeTexture(scene.Device(), D3DFMT_A8R8G8B8, 8, 8, 1, 4,
                                  [](UINT, UINT x, UINT y) { return 0xFF000000u | (x * 32) << 16 | (y * 32) << 8; })};
        scene.Device()->SetTexture(0, bump.texture);
        scene.Device()->SetTexture(1, picture.texture);
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
        // The four matrix states have consecutive numbers in the order 00, 01, 10, 11, the order
        // in which the case lists its values.
        for (unsigned i = 0; i < 4; ++i)
            scene.Stage(0, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + i), FloatBits(c.m[i]));
        scene.Stage(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.Stage(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // The vertices carry a single coordinate set, while stage 1 would by default look for set
        // 1.
        scene.Stage(1, D3DTSS_TEXCOORDINDEX, 0);
        // The centre of texel (4, 4). Every vertex has the same coordinate, so it is constant over
        // the quad and the displacement alone decides the texel.
        const float u0 = 4.5f / 8, v0 = 4.5f / 8;
        const TexVertex quad[6] = {{-1, -1, 0.5f, 1, u0, v0}, {5, -1, 0.5f, 1, u0, v0}, {-1, 5, 0.5f, 1, u0, v0},
                                   {5, -1, 0.5f, 1, u0, v0},  {5, 5, 0.5f, 1, u0, v0},  {-1, 5, 0.5f, 1, u0, v0}};
        scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
        ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(TexVertex)), D3D_OK);
        scene.Device()->SetTexture(0, nullptr);
        scene.Device()->SetTexture(1, nullptr);
        // V8U8 divides by 127, so -128 would fall below -1 and is held there.
        const float du = c.du == -128 ? -1.0f : c.du / 127.0f, dv = c.dv == -128 ? -1.0f : c.dv / 127.0f;
        const float u = u0 + c.m[0] * du + c.m[2] * dv, v = v0 + c.m[1] * du + c.m[3] * dv;
        // C++ keeps the sign of a negative remainder, so 8 is added before the second modulo to
        // wrap it. For du -128, dv 64, u is 0.5625 - 1 + 0.126 = -0.31, texel -3, which wraps to
        // 5. There v is 1.94, texel 15, which wraps to 7.
        const int x = ((int)std::floor(u * 8) % 8 + 8) % 8, y = ((int)std::floor(v * 8) % 8 + 8) % 8;
        EXPECT_EQ(scene.Pixel(1, 1), 0xFF000000u | (uint32_t)(x * 32) << 16 | (uint32_t)(y * 32) << 8)
            << "du " << (int)c.du << " dv " << (int)c.dv << " lands on " << x << "," << y;
    }
}

// A pixel shader's texbem and texbeml over an 8 x 8 target, every pixel against the
// lookup worked out on the CPU: t0 reads a V8U8 map of varied (du, dv) at the pixel's
// own texel, t1 reads an 8 x 8 picture of distinct texels at a quarter-texture shift,
// moved by the matrix of stage 1 (stage 0 holds another, which must not be used);
// divided by w first when stage 1 projects.
struct BumpShaderVertex {
    // The layout must match the declaration built in the test: position at byte 0, the bump
    // coordinate at 16 and the picture coordinate at 24, which needs four floats to carry w.
    float x, y, z, rhw;
    float u0, v0;
    float t1[4];
};

TEST_F(PlatD3d9SampleTest, PixelShaderTexbemMovesItsOwnStagesLookupByThatStagesMatrix) {
    struct Case {
        const char* what;
        const char* program;
        float m[4]; // stage 1: 00, 01, 10, 11
        bool projected;
        float lscale, loffset; // stage 1's luminance terms
    };
    const Case cases[] = {
        {"texbem", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", {0.5f, 0, 0, 0.5f}, false, 0, 0},
        {"texbem, a rotating matrix", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", {0.25f, -0.5f, 0.5f, 0.25f},
         false, 0, 0},
        {"texbem after the division by w", "ps_1_2\ntex t0\ntexbem t1, t0\nmov r0, t1", {-0.5f, 0.25f, 0.75f, -1},
         true, 0, 0},
        {"texbem with a zero matrix reads unmoved", "ps_1_3\ntex t0\ntexbem t1, t0\nmov r0, t1", {0, 0, 0, 0}, false,
         0, 0},
        {"texbeml scales the colour by b x scale + offset", "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1",
         {0.5f, 0.25f, -0.25f, 0.5f}, false, 0.5f, 0.25f},
    };
    // Packs du in the low byte and dv in the next, as V8U8 lies in memory. The masks let the sums
    // wrap round, which spreads the values over both signs.
    auto bumpTexel = [](UINT x, UINT y) -> uint32_t { // du, dv bytes
        return (uint32_t)((x * 37 + y * 91 + 5) & 0xFF) | (uint32_t)((x * 53 + y * 29 + 200) & 0xFF) << 8;
    };
    auto pictureTexel = [](UINT x, UINT y) -> uint32_t {
        // Red alone identifies the column and green the row. The alpha of 0x80 shows whether alpha
        // travels through the shader untouched.
        return 0x80000000u | (x * 32 + 16) << 16 | (y * 32 + 8) << 8 | ((x + y) * 16);
    };
    // The cast to int8_t recovers the sign from the unsigned byte, and -128 is held at -1 as the
    // texel reader does.
    auto signed8 = [](uint32_t byte) { return (int8_t)byte == -128 ? -1.0f : (float)(int8_t)byte / 127.0f; };
    ASSERT_TRUE(PlatD3d9UseProfile("full"));
    for (const Case& c : cases) {
        D3dScene scene(8, 8, D3DFMT_A8R8G8B8);
        scene.State(D3DRS_ZENABLE, 0);
        scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
        Owned bump{MakeTexture(scene.Device(), D3DFMT_V8U8, 8, 8, 1, 2,
                               [&](UINT, UINT x, UINT y) { return bumpTexel(x, y); })};
        Owned picture{MakeTexture(scene.Device(), D3DFMT_A8R8G8B8, 8, 8, 1, 4,
                                  [&](UINT, UINT x, UINT y) { return pictureTexel(x, y); })};
        scene.Device()->SetTexture(0, bump.texture);
        scene.Device()->SetTexture(1, picture.texture);
        // A shader that took the matrix of the stage holding the bump map, instead of its own
        // stage, would pick this one up and land elsewhere. The luminance scale of 4 on stage 0
        // serves the same purpose.
        const float decoy[4] = {1, 1, -1, 1};
        for (unsigned i = 0; i < 4; ++i) {
            scene.Stage(0, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + i), FloatBits(decoy[i]));
            scene.Stage(1, (D3DTEXTURESTAGESTATETYPE)(D3DTSS_BUMPENVMAT00 + i), FloatBits(c.m[i]));
        }
        scene.Stage(0, (D3DTEXTURESTAGESTATETYPE)D3DTSS_BUMPENVLSCALE, FloatBits(4));
        scene.Stage(1, (D3DTEXTURESTAGESTATETYPE)D3DTSS_BUMPENVLSCALE, FloatBits(c.lscale));
        scene.Stage(1, (D3DTEXTURESTAGESTATETYPE)D3DTSS_BUMPENVLOFFSET, FloatBits(c.loffset));
        scene.Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS, c.projected ? (DWORD)D3DTTFF_PROJECTED : 0u);
        const std::vector<DWORD> tokens = pstext::Assemble(c.program);
        IDirect3DPixelShader9* shader = nullptr;
        ASSERT_EQ(scene.Device()->CreatePixelShader(tokens.data(), &shader), D3D_OK) << c.what << D3dScene::LastLine();
        scene.Device()->SetPixelShader(shader);
        // The device keeps its own reference while the shader is set, so the local one can go at
        // once. Setting the shader to null after the draw drops the device's, which the leak count
        // in TearDown relies on.
        shader->Release();
        scene.Device()->SetVertexDeclaration(
            scene.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                               {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                               {0, 24, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
                               D3DDECL_END}));
        // u = (X + 0.5) / 8 at pixel X (and v likewise); t1 a quarter further, times w.
        const float w = c.projected ? 2.0f : 1.0f;
        // Extending the formula to positions outside the target keeps it exact at every pixel
        // after interpolation. At x = -0.5, u is 0, and at 15.5 it is 2, a step of 1/8 per pixel.
        // Multiplying by w here is undone by the projection, so the expected lookup is the same
        // with or without it.
        auto corner = [&](float x, float y) {
            const float u = (x + 0.5f) / 8, v = (y + 0.5f) / 8;
            return BumpShaderVertex{x, y, 0.5f, 1, u, v, {(u + 0.25f) * w, v * w, 0, w}};
        };
        // The long edge runs along x + y = 15 and the farthest pixel, (7, 7), sums to 14, so one
        // triangle covers the whole target.
        const BumpShaderVertex v[3] = {corner(-0.5f, -0.5f), corner(15.5f, -0.5f), corner(-0.5f, 15.5f)};
        ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(BumpShaderVertex)), D3D_OK);
        // A draw that cannot be carried out may still return D3D_OK, so the log line has to be
        // looked at as well.
        EXPECT_EQ(D3dScene::LastLine().find("unsupported"), std::string::npos) << D3dScene::LastLine();
        scene.Device()->SetPixelShader(nullptr);
        scene.Device()->SetTexture(0, nullptr);
        scene.Device()->SetTexture(1, nullptr);
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x) {
                const uint32_t b = bumpTexel(x, y);
                const float du = signed8(b & 0xFF), dv = signed8(b >> 8);
                // At pixel X the bump coordinate is the centre of texel X, so the point-sampled
                // displacement is that texel's own. With the zero matrix, pixel (0, 0) gives u =
                // 0.0625 + 0.25 = 0.3125, which is 2.5 texels and reads column 2.
                const float u = (x + 0.5f) / 8 + 0.25f + (c.m[0] * du + c.m[2] * dv);
                const float t = (y + 0.5f) / 8 + (c.m[1] * du + c.m[3] * dv);
                const int tx = ((int)std::floor(u * 8) % 8 + 8) % 8, ty = ((int)std::floor(t * 8) % 8 + 8) % 8;
                uint32_t expected = pictureTexel((UINT)tx, (UINT)ty);
                if (strstr(c.program, "texbeml")) { // V8U8's blue reads 1
                    // Blue times the scale plus the offset; with 0.5 and 0.25 that is 0.75, so a
                    // red of 240 becomes 180.
                    const float l = 1.0f * c.lscale + c.loffset;
                    // The loop below covers bits 0 to 23 only: the luminance scales the three
                    // colours and leaves alpha as it was.
                    uint32_t lit = expected & 0xFF000000u;
                    for (unsigned shift = 0; shift < 24; shift += 8) {
                        const float channel = (float)((expected >> shift) & 0xFF) / 255.0f * l;
                        lit |= (uint32_t)std::floor(channel * 255.0f + 0.5f) << shift;
                    }
                    expected = lit;
                }
                EXPECT_EQ(scene.Pixel(x, y), expected) << c.what << " at " << x << "," << y << " lands on " << tx
                                                       << "," << ty;
            }
    }
}

TEST_F(PlatD3d9SampleTest, ARenderTargetTextureDrawnIntoIsSampledByALaterDraw) {
    D3dScene scene(4, 4);
    scene.State(D3DRS_ZENABLE, 0);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(scene.Device()->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                            nullptr),
              D3D_OK);
    Owned owned{target};
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* backBuffer = scene.Target();
    // The extra reference holds the back buffer while another target is set, so it can be put back
    // afterwards. It is given up once the device has it again.
    backBuffer->AddRef();
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(scene.Device()->SetRenderTarget(0, surface), D3D_OK);
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Fills the whole 4 x 4 texture with one colour through the diffuse input, while no texture is
    // bound.
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST,
                          {{-1, -1, 0.5f, 1, 0xFF336699}, {9, -1, 0.5f, 1, 0xFF336699}, {-1, 9, 0.5f, 1, 0xFF336699}}),
              D3D_OK);
    // Sampling the texture being drawn into is not drawn, and says so.
    scene.Device()->SetTexture(0, target);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The draw returns D3D_OK although it has no effect. It uses the texture as both source and
    // target, and only the log line reports that. The last check of the test also depends on it
    // leaving the colour from the first draw in place.
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST,
                          {{-1, -1, 0.5f, 1, 0xFF000000}, {9, -1, 0.5f, 1, 0xFF000000}, {-1, 9, 0.5f, 1, 0xFF000000}}),
              D3D_OK);
    EXPECT_NE(D3dScene::LastLine().find("unsupported=samples the texture it renders into"), std::string::npos)
        << D3dScene::LastLine();
    // The texture is unbound and the back buffer restored before the next draw, so the texture is
    // no longer source and target at once.
    scene.Device()->SetTexture(0, nullptr);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(scene.Device()->SetRenderTarget(0, backBuffer), D3D_OK);
    surface->Release();
    backBuffer->Release();
    scene.Device()->SetTexture(0, target);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The coordinates run from 0 to 1 over six pixels, so pixel (2, 2) samples the middle. The
    // texture holds a single colour, so the exact texel is of no importance.
    const TexVertex quad[6] = {{-1, -1, 0.5f, 1, 0, 0}, {5, -1, 0.5f, 1, 1, 0}, {-1, 5, 0.5f, 1, 0, 1},
                               {5, -1, 0.5f, 1, 1, 0},  {5, 5, 0.5f, 1, 1, 1},  {-1, 5, 0.5f, 1, 0, 1}};
    scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
    ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(TexVertex)), D3D_OK);
    scene.Device()->SetTexture(0, nullptr);
    // The target has no stored alpha, so the sampled colour comes back opaque.
    EXPECT_EQ(scene.Pixel(2, 2), 0xFF336699u);
}

TEST_F(PlatD3d9SampleTest, ATextureNobodyWroteSamplesAsTransparentBlack) {
    // The fallback for a texture without a device format: 4 x 4 A4R4G4B4, no pixels.
    D3dScene scene(4, 4);
    IDirect3DTexture9* texture = nullptr;
    // The level is not locked or drawn into before it is sampled. The format stores alpha, so
    // zeroed texels read 0 in all four channels, where a format without alpha would read 1 in the
    // last.
    ASSERT_EQ(scene.Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Owned owned{texture};
    Sampler s;
    float out[4];
    PlatD3dSample(texture, s.s, At(0.3f, 0.7f), out);
    for (float x : out)
        EXPECT_EQ(x, 0.0f);
}

} // namespace

} // namespace PlatD3d9SampleTestLocal
