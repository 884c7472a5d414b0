// What the ground's tile files and tile blending take from the image library, pinned here
// with the terrain's own shapes: a 256 x 256 DXT3 tile of nine levels through KTTX and back,
// a 128 x 128 DXT3 tile set of four levels through DDS and back, and the DXT3-onto-DXT3
// blend that lays one tile piece over another.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/Img.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace TrnImageServicesTestLocal {

using Bytes = std::vector<uint8_t>;

// A DXT3 image of the full chain. A tile file leaves out level 0's border blocks (columns
// and rows 0, 1, 30, 31 modulo 32) and rebuilds each, mirrored, from the block at its
// position XOR 3: here those blocks and their sources are of one texel value each, so the
// mirror keeps them, and the file gives back every byte.
Bytes Dxt3Image(uint32_t side, unsigned levels, uint32_t seed, std::vector<size_t>* offsets) {
    std::mt19937 random(seed);
    Bytes bytes;
    for (unsigned level = 0; level < levels; ++level) {
        offsets->push_back(bytes.size());
        const uint32_t s = side >> level ? side >> level : 1, blocks = (s + 3) / 4;
        const size_t at = bytes.size();
        bytes.resize(at + (size_t)blocks * blocks * 16);
        for (size_t i = at; i < bytes.size(); ++i)
            bytes[i] = (uint8_t)random();
        if (level == 0 && side == 256) {
            auto edge = [](uint32_t p) { return p % 32 < 4 || p % 32 >= 28; };
            auto border = [](uint32_t p) { return (0xC0000003u >> (p % 32) & 1) != 0; };
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    if (!edge(bx) && !edge(by))
                        continue;
                    uint8_t* block = &bytes[at + ((size_t)by * blocks + bx) * 16];
                    const uint64_t alpha = 0x1111111111111111ull * (random() % 16);
                    memcpy(block, &alpha, 8);
                    memset(block + 12, 0, 4);
                }
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    const uint32_t fx = border(bx) ? bx ^ 3 : bx, fy = border(by) ? by ^ 3 : by;
                    if (fx != bx || fy != by)
                        memcpy(&bytes[at + ((size_t)by * blocks + bx) * 16],
                               &bytes[at + ((size_t)fy * blocks + fx) * 16], 16);
                }
        }
    }
    return bytes;
}

std::vector<void*> Levels(Bytes& bytes, const std::vector<size_t>& offsets) {
    std::vector<void*> levels;
    for (size_t offset : offsets)
        levels.push_back(bytes.data() + offset);
    levels.push_back(nullptr);
    return levels;
}

// Decodes the file through the identify and decode pair and returns the levels' bytes.
template <class Identify, class Decode>
Bytes RoundTrip(const TArray<uint8_t>& file, Identify identify, Decode decode, ImgDims wantDims, unsigned wantLevels) {
    unsigned format = 0, levels = 0;
    ImgDims dims = {};
    EXPECT_TRUE(identify(file.Data(), file.Count(), &format, &dims, &levels));
    EXPECT_EQ((unsigned)GR_FORMAT_DXT3, format);
    EXPECT_EQ(wantDims.x, dims.x);
    EXPECT_EQ(wantDims.y, dims.y);
    EXPECT_EQ(wantLevels, levels);
    if (format != GR_FORMAT_DXT3 || dims.x != wantDims.x || levels != wantLevels)
        return {};
    void** image = ImgMemAlloc(format, dims, levels, nullptr);
    decode(file.Data(), file.Count(), format, dims, levels, image);
    // Level by level: the block may align its levels.
    Bytes out;
    for (unsigned level = 0; level < levels; ++level) {
        const uint32_t side = dims.x >> level ? dims.x >> level : 1, blocks = (side + 3) / 4;
        out.insert(out.end(), (const uint8_t*)image[level], (const uint8_t*)image[level] + (size_t)blocks * blocks * 16);
    }
    MemFree(image);
    return out;
}

TEST(TrnImageServicesTest, ATileOfNineLevelsThroughKttxAndBack) {
    std::vector<size_t> offsets;
    Bytes image = Dxt3Image(256, 9, 1, &offsets);
    std::vector<void*> levels = Levels(image, offsets);
    TArray<uint8_t> file;
    ASSERT_TRUE(ImgKtexEncode(levels.data(), GR_FORMAT_DXT3, {256, 256}, 9, "KTTX", &file));
    ASSERT_GE(file.Count(), 4u);
    EXPECT_EQ(0, memcmp(file.Data(), "KTTX", 4));
    const Bytes back = RoundTrip(
        file, [](const void* d, size_t n, unsigned* f, ImgDims* dims, unsigned* l) { return ImgKtexIdentify(d, n, f, dims, l); },
        [](const void* d, size_t n, unsigned f, ImgDims dims, unsigned l, void** image) {
            ImgKtexDecode(d, n, f, dims, l, image, nullptr);
        },
        {256, 256}, 9);
    EXPECT_EQ(image, back);
}

TEST(TrnImageServicesTest, ATileSetOfFourLevelsThroughDdsAndBack) {
    std::vector<size_t> offsets;
    Bytes image = Dxt3Image(128, 4, 2, &offsets);
    std::vector<void*> levels = Levels(image, offsets);
    TArray<uint8_t> file;
    ASSERT_TRUE(ImgDdsSave(levels.data(), nullptr, GR_FORMAT_DXT3, {128, 128}, 4, &file));
    const Bytes back = RoundTrip(
        file,
        [](const void* d, size_t n, unsigned* f, ImgDims* dims, unsigned* l) {
            unsigned kind = 0;
            const int ok = ImgDdsIdentify(d, n, f, dims, l, &kind);
            EXPECT_EQ((unsigned)IMG_DDS_KIND_2D, kind);
            return ok;
        },
        [](const void* d, size_t n, unsigned f, ImgDims dims, unsigned l, void** image) {
            ImgDdsDecode(d, n, f, dims, l, image, nullptr);
        },
        {128, 128}, 4);
    EXPECT_EQ(image, back);
}

// One DXT3 block: a uniform 4-bit alpha over a solid colour.
Bytes Dxt3Solid(unsigned alpha, uint16_t colour) {
    Bytes block(16, 0);
    const uint64_t word = 0x1111111111111111ull * alpha;
    memcpy(block.data(), &word, 8);
    block[8] = block[10] = (uint8_t)colour;
    block[9] = block[11] = (uint8_t)(colour >> 8);
    return block;
}

uint32_t DecodeTexel(const Bytes& block, unsigned texel) {
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT3, &kind, &mode);
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block.data(), kind, mode);
    return texels[texel];
}

TEST(TrnImageServicesTest, BlendingOneTilePieceOverAnother) {
    const uint16_t red = 0xF800, blue = 0x001F;
    const Bytes under = Dxt3Solid(15, blue);
    struct Case {
        const char* name;
        unsigned alpha;
        bool copied, left;
    } cases[] = {{"opaque", 15, true, false}, {"transparent", 0, false, true}, {"partial", 8, false, false}};
    for (const Case& c : cases) {
        const Bytes over = Dxt3Solid(c.alpha, red);
        Bytes dest = under, source = over;
        void* destBits[2] = {dest.data(), nullptr};
        void* sourceBits[2] = {source.data(), nullptr};
        ImgBlt(destBits, nullptr, GR_FORMAT_DXT3, {0, 0}, {4, 4}, nullptr, sourceBits, nullptr, GR_FORMAT_DXT3,
               {0, 0, 4, 4}, {4, 4}, nullptr, 1, GR_BLT_ALPHA_BLEND, nullptr);
        if (c.copied)
            EXPECT_EQ(over, dest) << c.name;
        else if (c.left)
            EXPECT_EQ(under, dest) << c.name;
        else
            for (unsigned t = 0; t < 16; ++t) {
                // Eight fifteenths of red over seven of blue, opaque.
                const uint32_t got = DecodeTexel(dest, t);
                EXPECT_EQ(0xFFu, got >> 24) << c.name;
                EXPECT_NEAR(255.0 * 8 / 15, (double)(got >> 16 & 0xFF), 9.0) << c.name << " red, texel " << t;
                EXPECT_NEAR(0.0, (double)(got >> 8 & 0xFF), 4.0) << c.name << " green, texel " << t;
                EXPECT_NEAR(255.0 * 7 / 15, (double)(got & 0xFF), 9.0) << c.name << " blue, texel " << t;
            }
    }
}

} // namespace TrnImageServicesTestLocal
