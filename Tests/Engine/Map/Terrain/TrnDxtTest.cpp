// The DXT1 block arithmetic of the tile blending: the cheap cases of the layer choice,
// blends and reductions checked through the image library's DXT1 decoder against float
// references, and the four-colour guarantee of every block written.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace TrnDxtTestLocal {

using Block = std::array<uint8_t, 8>;
using Layer = std::array<uint8_t, 16>;
struct Rgb {
    double c[3]; // red, green, blue in 565 units
};

uint16_t Pack(unsigned r, unsigned g, unsigned b) {
    return (uint16_t)(r << 11 | g << 5 | b);
}

Block MakeBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8),
            (uint8_t)indices, (uint8_t)(indices >> 8), (uint8_t)(indices >> 16), (uint8_t)(indices >> 24)};
}

Layer MakeLayer(uint64_t coverage, const Block& block) {
    Layer layer;
    for (unsigned i = 0; i < 8; ++i)
        layer[i] = (uint8_t)(coverage >> (8 * i));
    memcpy(layer.data() + 8, block.data(), 8);
    return layer;
}

uint64_t Uniform(unsigned a) {
    return 0x1111111111111111ull * a;
}

// The block as the image library decodes DXT1, back in 565 units.
std::array<Rgb, 16> Decode(const Block& block, bool* anyTransparent = nullptr) {
    unsigned kind = 0, mode = 0;
    EXPECT_TRUE(ImgDxtGetFormatCoding(GR_FORMAT_DXT1, &kind, &mode));
    uint32_t texels[16];
    ImgDxtDecodeBlock(texels, block.data(), kind, mode);
    std::array<Rgb, 16> out;
    for (unsigned t = 0; t < 16; ++t) {
        if (anyTransparent && (texels[t] >> 24) < 0x80)
            *anyTransparent = true;
        out[t].c[0] = (texels[t] >> 16 & 0xFF) * 31.0 / 255.0;
        out[t].c[1] = (texels[t] >> 8 & 0xFF) * 63.0 / 255.0;
        out[t].c[2] = (texels[t] & 0xFF) * 31.0 / 255.0;
    }
    return out;
}

// The four-colour palette in exact thirds, as a float reference.
std::array<Rgb, 16> Reference(const Block& block) {
    const uint16_t w[2] = {(uint16_t)(block[0] | block[1] << 8), (uint16_t)(block[2] | block[3] << 8)};
    Rgb p[4];
    for (unsigned i = 0; i < 2; ++i) {
        p[i].c[0] = w[i] >> 11;
        p[i].c[1] = w[i] >> 5 & 0x3F;
        p[i].c[2] = w[i] & 0x1F;
    }
    for (unsigned ch = 0; ch < 3; ++ch) {
        p[2].c[ch] = (2 * p[0].c[ch] + p[1].c[ch]) / 3;
        p[3].c[ch] = (p[0].c[ch] + 2 * p[1].c[ch]) / 3;
    }
    const uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | (uint32_t)block[7] << 24;
    std::array<Rgb, 16> out;
    for (unsigned t = 0; t < 16; ++t)
        out[t] = p[indices >> (2 * t) & 3];
    return out;
}

void ExpectWithin(const std::array<Rgb, 16>& got, const std::array<Rgb, 16>& want, double steps, const char* what) {
    for (unsigned t = 0; t < 16; ++t)
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[t].c[ch], want[t].c[ch], steps) << what << ": texel " << t << " channel " << ch;
}

// Four colours or, when both words are equal, every index 0; never a transparent texel.
void ExpectFourColour(const Block& block) {
    const uint16_t c0 = (uint16_t)(block[0] | block[1] << 8), c1 = (uint16_t)(block[2] | block[3] << 8);
    if (c0 == c1)
        EXPECT_EQ(0u, (uint32_t)(block[4] | block[5] | block[6] | block[7])) << "equal endpoints, word " << c0;
    else
        EXPECT_GT(c0, c1);
    bool transparent = false;
    Decode(block, &transparent);
    EXPECT_FALSE(transparent);
}

const Block kRed = MakeBlock(Pack(31, 8, 2), Pack(12, 4, 1), 0xE4E4E4E4u);     // every index used
const Block kGreen = MakeBlock(Pack(4, 60, 9), Pack(2, 20, 3), 0x1B1B1B1Bu);
const Block kBlue = MakeBlock(Pack(3, 10, 31), Pack(1, 2, 10), 0x4E4E4E4Eu);

Block BlendStack(const std::vector<const Layer*>& stack) {
    std::vector<const uint8_t*> pointers;
    for (const Layer* layer : stack)
        pointers.push_back(layer->data());
    Block out;
    TrnDxtBlend(pointers.data(), pointers.data() + pointers.size(), out.data());
    return out;
}

TEST(TrnDxtTest, LayerChoiceCopiesTheCheapCasesAndBlendsTheRest) {
    const Layer full = MakeLayer(~0ull, kGreen), empty = MakeLayer(0, kBlue), half = MakeLayer(Uniform(8), kBlue);
    const Layer bottom = MakeLayer(~0ull, kRed), fullTop = MakeLayer(~0ull, kBlue);
    struct Case {
        const char* name;
        const Layer* layers[3];
        const Block* copied;              // the block copied, or null for a blend
        std::vector<const Layer*> blended; // the blend it equals
    } cases[] = {
        {"top full", {&bottom, &half, &fullTop}, &kBlue, {}},
        {"top and middle empty", {&bottom, &empty, &empty}, &kRed, {}},
        {"top empty, middle full", {&bottom, &full, &empty}, &kGreen, {}},
        {"top empty, middle partial", {&bottom, &half, &empty}, nullptr, {&bottom, &half}},
        {"middle full under a partial top", {&bottom, &full, &half}, nullptr, {&full, &half}},
        {"both partial", {&bottom, &half, &half}, nullptr, {&bottom, &half, &half}},
    };
    for (const Case& c : cases) {
        const uint8_t* layers[3] = {c.layers[0]->data(), c.layers[1]->data(), c.layers[2]->data()};
        Block out;
        TrnDxtBlendChoose(layers, out.data());
        EXPECT_EQ(c.copied ? *c.copied : BlendStack(c.blended), out) << c.name;
    }
}

TEST(TrnDxtTest, TwoLayersBlendAtEveryCoverageWithinOneStepOfAFloatBlend) {
    // A solid bottom under a two-colour top: at one coverage the blend gives two colours,
    // which the re-encoded block's ends hold to rounding.
    const Block solid = MakeBlock(Pack(20, 40, 25), Pack(20, 40, 25), 0);
    const std::array<Rgb, 16> under = Reference(solid);
    for (const Block& top : {kRed, kGreen, kBlue}) {
        const Block twoColour = MakeBlock(top[0] | top[1] << 8, top[2] | top[3] << 8, 0x41144114u);
        const std::array<Rgb, 16> over = Reference(twoColour);
        for (unsigned a = 0; a < 16; ++a) {
            const Layer lower = MakeLayer(~0ull, solid), upper = MakeLayer(Uniform(a), twoColour);
            const Block out = BlendStack({&lower, &upper});
            std::array<Rgb, 16> want;
            for (unsigned t = 0; t < 16; ++t)
                for (unsigned ch = 0; ch < 3; ++ch)
                    want[t].c[ch] = (a * over[t].c[ch] + (15 - a) * under[t].c[ch]) / 15.0;
            ExpectWithin(Decode(out), want, 1.0, ("coverage " + std::to_string(a)).c_str());
            ExpectFourColour(out);
        }
    }
}

TEST(TrnDxtTest, ReductionAveragesEachTwoByTwoGroupOfTheRightBlocks) {
    // Four solid greys on one line from black to white, in a row stride of 3 blocks: each
    // output quadrant is one source block's grey. The blocks between are poison.
    const unsigned greys[4] = {0, 10, 21, 31};
    std::vector<Block> source(6, MakeBlock(Pack(31, 0, 31), Pack(0, 63, 0), 0xFFFFFFFFu));
    const unsigned at[4] = {0, 1, 3, 4};
    for (unsigned q = 0; q < 4; ++q) {
        const unsigned g = greys[q];
        source[at[q]] = MakeBlock(Pack(g, 2 * g + (g > 15), g), Pack(g, 2 * g + (g > 15), g), 0);
    }
    Block out;
    TrnDxtReduce(source[0].data(), 3, out.data());
    std::array<Rgb, 16> want;
    for (unsigned t = 0; t < 16; ++t) {
        const std::array<Rgb, 16> from = Reference(source[at[(t / 8) * 2 + (t % 4) / 2]]);
        want[t] = from[0];
    }
    ExpectWithin(Decode(out), want, 1.0, "stride 3");
    ExpectFourColour(out);

    // A level of one block reduces from that block alone: its quadrants, repeated.
    Block single = MakeBlock(Pack(31, 63, 31), Pack(0, 0, 0), 0x05AF05AFu), tiny;
    TrnDxtReduce(single.data(), 0, tiny.data());
    const std::array<Rgb, 16> texels = Reference(single);
    for (unsigned t = 0; t < 16; ++t) {
        const unsigned x = 2 * (t % 2), y = 2 * ((t / 4) % 2);
        for (unsigned ch = 0; ch < 3; ++ch)
            want[t].c[ch] = (texels[y * 4 + x].c[ch] + texels[y * 4 + x + 1].c[ch] + texels[y * 4 + x + 4].c[ch] +
                             texels[y * 4 + x + 5].c[ch]) / 4;
    }
    ExpectWithin(Decode(tiny), want, 1.0, "single block");
}

TEST(TrnDxtTest, EveryBlockWrittenIsAFourColourBlock) {
    std::mt19937 random(7);
    auto randomBlock = [&] { return MakeBlock((uint16_t)random(), (uint16_t)random(), (uint32_t)random()); };
    for (unsigned i = 0; i < 2000; ++i) {
        const Layer a = MakeLayer(~0ull, randomBlock());
        const Layer b = MakeLayer((uint64_t)random() << 32 | random(), randomBlock());
        const Layer c = MakeLayer(i % 3 ? Uniform(i % 16) : 0, randomBlock());
        ExpectFourColour(BlendStack({&a, &b, &c}));
        const Block blocks[4] = {randomBlock(), randomBlock(), randomBlock(), randomBlock()};
        Block out;
        TrnDxtReduce(blocks[0].data(), 2, out.data());
        ExpectFourColour(out);
        if (HasFailure())
            break;
    }
}

TEST(TrnDxtTest, EqualEndpointsAndTheFullLuminanceRange) {
    // Texels that all pack to one word: indices 0, read as the colour itself.
    uint8_t colors[16][3];
    for (auto& c : colors)
        c[0] = 9, c[1] = 33, c[2] = 17;
    Block flat;
    TrnDxtEncodeColors(colors, flat.data());
    EXPECT_EQ(MakeBlock(Pack(9, 33, 17), Pack(9, 33, 17), 0), flat);
    ExpectFourColour(flat);

    // Black to white along the block: the luminance range is the largest there is, and
    // the indices still grade it.
    for (unsigned t = 0; t < 16; ++t) {
        colors[t][0] = (uint8_t)(t * 31 / 15);
        colors[t][1] = (uint8_t)(t * 63 / 15);
        colors[t][2] = (uint8_t)(t * 31 / 15);
    }
    Block ramp;
    TrnDxtEncodeColors(colors, ramp.data());
    EXPECT_EQ(MakeBlock(0xFFFF, 0x0000, 0), Block({ramp[0], ramp[1], ramp[2], ramp[3], 0, 0, 0, 0}));
    const std::array<Rgb, 16> got = Decode(ramp);
    for (unsigned t = 0; t < 16; ++t) {
        // Each texel lands on the nearest third of the ramp.
        const double nearest = std::round(t / 5.0) * 31.0 / 3.0;
        EXPECT_NEAR(nearest, got[t].c[0], 0.5) << "texel " << t;
    }
}

} // namespace TrnDxtTestLocal
