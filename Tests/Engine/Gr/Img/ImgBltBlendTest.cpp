// Blended blits onto packed formats: every registered pair against a per-pixel
// reference written here from the blending rule (weights from the formula, not the
// table), for every source alpha over a sample of colours and destinations; the weight
// edges; the one-bit replacements of ARGB 1555 and P 8; the stored bytes of the
// luminance, alpha and RGB 555 destinations; and the dispatch of a blended P 8 blit.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace ImgBltBlendTestLocal {

namespace {

using namespace imgbltmodel;

constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;

// A channel's share at weight w (0 to 15): (v w + 8) / 15 up to 7, and what that
// leaves of v from 8 on, so that the shares at w and 15 - w add up to v.
uint32_t Share(unsigned w, uint32_t v) {
    return w <= 7 ? (v * w + 8) / 15 : v - Share(15 - w, v);
}

uint32_t BlendReference(uint32_t s, uint32_t d) {
    const uint32_t sA = s >> 24, dA = d >> 24, w = (sA * 15 + 128) / 255;
    uint32_t out = (sA > dA ? sA : dA) << 24;
    for (unsigned shift = 0; shift < 24; shift += 8)
        out |= (Share(w, (s >> shift) & 255) + Share(15 - w, (d >> shift) & 255)) << shift;
    return out;
}

// A pixel as the blend reads it: XRGB 8888's top byte is its alpha; P 8 through its
// palette.
uint32_t Read(unsigned format, uint32_t v, const uint32_t* palette) {
    if (format == GR_FORMAT_XRGB8888)
        return v;
    if (format == GR_FORMAT_P8)
        return palette[v];
    return WidenModel(format, v);
}

uint32_t PixelReference(unsigned df, unsigned sf, uint32_t s, uint32_t d, const uint32_t* destPalette,
                        const uint32_t* sourcePalette, const uint8_t* inverse) {
    if (df == GR_FORMAT_ARGB1555 && sf == df)
        return s & 0x8000 ? s : d;
    if (df == GR_FORMAT_P8 && sf == df) {
        const uint32_t color = sourcePalette[s] >> 24 >= 128 ? sourcePalette[s] : destPalette[d];
        return NarrowModel(df, color, inverse);
    }
    const uint32_t blended = BlendReference(Read(sf, s, sourcePalette), Read(df, d, destPalette));
    return df == GR_FORMAT_XRGB8888 ? blended : NarrowModel(df, blended, inverse);
}

struct Pair {
    unsigned dest, source;
};

const Pair kPairs[] = {
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888},
    {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555},
    {GR_FORMAT_AL88, GR_FORMAT_AL88},
    {GR_FORMAT_AL44, GR_FORMAT_AL44},
    {GR_FORMAT_AL8, GR_FORMAT_AL8},
    {GR_FORMAT_A8, GR_FORMAT_A8},
    {GR_FORMAT_P8, GR_FORMAT_P8},
    {GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888},
    {GR_FORMAT_RGB888, GR_FORMAT_ARGB8888},
    {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888},
    {GR_FORMAT_RGB555, GR_FORMAT_ARGB8888},
    {GR_FORMAT_AL88, GR_FORMAT_ARGB8888},
    {GR_FORMAT_AL44, GR_FORMAT_ARGB8888},
    {GR_FORMAT_AL8, GR_FORMAT_ARGB8888},
    {GR_FORMAT_L8, GR_FORMAT_ARGB8888},
    {GR_FORMAT_A8, GR_FORMAT_ARGB8888},
    {GR_FORMAT_P8, GR_FORMAT_ARGB8888},
};

// Source values that reach every alpha the format can hold, each with a random colour.
std::vector<uint32_t> SourceSample(unsigned format, std::mt19937& rng) {
    std::vector<uint32_t> values;
    if (BytesOf(format) == 1) {
        for (uint32_t v = 0; v < 256; ++v)
            values.push_back(v);
        return values;
    }
    const uint32_t mask = BytesOf(format) == 4 ? 0xffffffff : 0xffff;
    for (unsigned round = 0; round < 2; ++round)
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            // The alpha byte narrowed into the format's alpha bits, the rest random.
            const uint32_t any = rng() & mask;
            values.push_back(format == GR_FORMAT_P8
                                 ? alpha
                                 : (any & ~NarrowModel(format, 0xff000000) & mask) | NarrowModel(format, alpha << 24));
        }
    return values;
}

TEST(ImgBltBlendPacked, EveryPairFollowsThePerPixelRule) {
    std::mt19937 rng(142);
    for (const Pair& pair : kPairs) {
        SCOPED_TRACE(testing::Message() << "destination " << pair.dest << " source " << pair.source);
        const ImgBltRoutine* routine = ImgBltFind(pair.dest, pair.source, BLEND);
        ASSERT_TRUE(routine);
        const unsigned db = BytesOf(pair.dest), sb = BytesOf(pair.source);
        uint32_t destPalette[256], sourcePalette[256];
        for (unsigned i = 0; i < 256; ++i) {
            destPalette[i] = rng();
            sourcePalette[i] = i << 24 | (rng() & 0xffffff); // entry i has alpha i
        }
        uint8_t* inverse = ImgPalInverseCreate(destPalette);
        // Every source value over 6 rows of random destinations; pitches wider than rows.
        const std::vector<uint32_t> sample = SourceSample(pair.source, rng);
        const uint32_t width = (uint32_t)sample.size(), height = 6;
        const size_t sourcePitch = width * sb + 3, destPitch = width * db + 5;
        std::vector<uint8_t> source(sourcePitch * height, 0x5A), dest(destPitch * height, 0xA5);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                Put(&source[y * sourcePitch + x * sb], sb, sample[(x + 7 * y) % width]);
                Put(&dest[y * destPitch + x * db], db, rng());
            }
        const std::vector<uint8_t> before = dest;
        routine->Blt(dest.data(), destPalette, inverse, destPitch, source.data(), sourcePalette, sourcePitch,
                     {width, height});
        unsigned wrong = 0;
        for (uint32_t y = 0; y < height && wrong < 5; ++y) {
            for (uint32_t x = 0; x < width && wrong < 5; ++x) {
                const uint32_t s = Get(&source[y * sourcePitch + x * sb], sb);
                const uint32_t d = Get(&before[y * destPitch + x * db], db);
                const uint32_t want = PixelReference(pair.dest, pair.source, s, d, destPalette, sourcePalette, inverse);
                const uint32_t got = Get(&dest[y * destPitch + x * db], db);
                if (got != want) {
                    ++wrong;
                    ADD_FAILURE() << std::hex << "source " << s << " over " << d << " gives " << got << " not " << want;
                }
            }
            for (size_t p = width * db; p < destPitch; ++p)
                ASSERT_EQ(dest[y * destPitch + p], 0xA5) << "padding of row " << y;
        }
        ImgPalInverseDestroy(inverse);
    }
}

// One pixel of `df` blended from one of `sf` through the registered routine.
uint32_t BlendOne(unsigned df, unsigned sf, uint32_t s, uint32_t d, const uint32_t* destPalette = nullptr,
                  const uint8_t* inverse = nullptr, const uint32_t* sourcePalette = nullptr) {
    const ImgBltRoutine* routine = ImgBltFind(df, sf, BLEND);
    EXPECT_TRUE(routine) << df << " from " << sf;
    if (!routine)
        return 0;
    uint8_t dest[4] = {}, source[4] = {};
    Put(dest, BytesOf(df), d);
    Put(source, BytesOf(sf), s);
    routine->Blt(dest, destPalette, inverse, 4, source, sourcePalette, 4, {1, 1});
    return Get(dest, BytesOf(df));
}

TEST(ImgBltBlendPacked, WeightsAtTheirEdges) {
    const uint32_t s = 0x00C08040, d = 0x20102030;
    // Alphas 0 to 8 weigh nothing: the destination colour, the larger alpha.
    for (uint32_t a = 0; a <= 8; ++a)
        EXPECT_EQ(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, a << 24 | s, d),
                  (a > 0x20 ? a : 0x20) << 24 | 0x102030)
            << a;
    EXPECT_NE(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 9u << 24 | s, d) & 0xffffff, 0x102030u);
    // 247 and up weigh everything: the source colour.
    for (uint32_t a = 247; a <= 255; ++a)
        EXPECT_EQ(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, a << 24 | s, d), a << 24 | s) << a;
    EXPECT_NE(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 246u << 24 | s, d) & 0xffffff, s);
    // Weight 7 (alpha 119) and 8 (alpha 136) of 255 over 0.
    EXPECT_EQ(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0x77FFFFFF, 0), 0x77777777u);
    EXPECT_EQ(BlendOne(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0x88FFFFFF, 0), 0x88888888u);
}

TEST(ImgBltBlendPacked, StoredBytesOfTheNarrowFormats) {
    // XRGB 8888 with a top byte of 0 leaves the destination as it was.
    EXPECT_EQ(BlendOne(GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0x00FFFFFF, 0x7F123456), 0x7F123456u);
    // From ARGB 8888 its top byte is the larger alpha, as onto ARGB 8888.
    EXPECT_EQ(BlendOne(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0xFF010203, 0x10000000), 0xFF010203u);
    EXPECT_EQ(BlendOne(GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0x00010203, 0x10405060), 0x10405060u);
    // ARGB 1555 onto itself: a clear alpha bit leaves the destination bit for bit.
    EXPECT_EQ(BlendOne(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0x7FFF, 0x1234), 0x1234u);
    EXPECT_EQ(BlendOne(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0x8001, 0xFFFF), 0x8001u);
    // RGB 555 writes bit 15 as 0, whatever it was.
    EXPECT_EQ(BlendOne(GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0xFFFFFFFF, 0x8000), 0x7FFFu);
    EXPECT_EQ(BlendOne(GR_FORMAT_RGB555, GR_FORMAT_ARGB8888, 0x00FFFFFF, 0xFC00), 0x7C00u);
    // A 8 keeps the larger alpha.
    EXPECT_EQ(BlendOne(GR_FORMAT_A8, GR_FORMAT_A8, 40, 200), 200u);
    EXPECT_EQ(BlendOne(GR_FORMAT_A8, GR_FORMAT_ARGB8888, 0xF0000000, 200), 0xF0u);
    // AL 8 stores the blended grey, not the larger alpha: 40 over 200 at weight 2 is
    // (80 + 8) / 15 + 200 - (400 + 8) / 15 = 5 + 173.
    EXPECT_EQ(BlendOne(GR_FORMAT_AL8, GR_FORMAT_AL8, 40, 200), 178u);
    // AL 88 keeps the larger alpha above the luminance of the blend.
    EXPECT_EQ(BlendOne(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x00FFFFFF, 0x8020), 0x8020u);
    EXPECT_EQ(BlendOne(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0xFF00FF00, 0x8020), 0xFF00u | Luminance(0x00FF00));
}

TEST(ImgBltBlendPacked, PalettedResultsGoBackThroughTheInverse) {
    // A hand-made inverse: every colour to index 7, the transparent entry to 200.
    std::vector<uint8_t> inverse(IMG_PAL_INVERSE_BYTES, 7);
    inverse[IMG_PAL_INVERSE_BYTES - 1] = 200;
    uint32_t destPalette[256], sourcePalette[256];
    for (unsigned i = 0; i < 256; ++i)
        destPalette[i] = sourcePalette[i] = 0xFF000000 | i;
    destPalette[3] = 0x10FFFFFF;   // a nearly transparent destination colour
    sourcePalette[9] = 0x7FFFFFFF; // below 128: keeps the destination colour
    // A faint source over a transparent destination colour stays transparent.
    EXPECT_EQ(BlendOne(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0x20FFFFFF, 3, destPalette, inverse.data()), 200u);
    EXPECT_EQ(BlendOne(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0x80FFFFFF, 3, destPalette, inverse.data()), 7u);
    EXPECT_EQ(BlendOne(GR_FORMAT_P8, GR_FORMAT_P8, 9, 3, destPalette, inverse.data(), sourcePalette), 200u);
    EXPECT_EQ(BlendOne(GR_FORMAT_P8, GR_FORMAT_P8, 9, 4, destPalette, inverse.data(), sourcePalette), 7u);
}

TEST(ImgBltBlendPacked, BlendedP8BlitsUseTheRoutineWhateverThePalettes) {
    uint32_t sourcePalette[256], destPalette[256];
    for (unsigned i = 0; i < 256; ++i) {
        sourcePalette[i] = (i & 1 ? 0xFF000000 : 0x40000000) | i * 0x010101;
        destPalette[i] = 0xFF000000 | (255 - i) * 0x010101; // the greys in reverse
    }
    std::vector<uint8_t> source(16), dest(16);
    for (unsigned i = 0; i < 16; ++i) {
        source[i] = (uint8_t)(16 * i + 1 + (i & 1)); // odd indices opaque, even ones faint
        dest[i] = (uint8_t)(255 - 16 * i);
    }
    const std::vector<uint8_t> before = dest;
    void* destBits[2] = {dest.data(), nullptr};
    void* sourceBits[2] = {source.data(), nullptr};
    unsigned passes = 0;
    ImgBlt(destBits, destPalette, GR_FORMAT_P8, {0, 0}, {4, 4}, nullptr, sourceBits, sourcePalette, GR_FORMAT_P8,
           {0, 0, 4, 4}, {4, 4}, nullptr, 1, BLEND, &passes);
    EXPECT_EQ(passes, 1u);
    uint8_t* inverse = ImgPalInverseCreate(destPalette);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(dest[i],
                  PixelReference(GR_FORMAT_P8, GR_FORMAT_P8, source[i], before[i], destPalette, sourcePalette, inverse))
            << i;
    ImgPalInverseDestroy(inverse);
}

// ARGB 8888 in the forms that keep part of the destination, from ARGB 8888 in one
// routine and from DXT5 through the scratch: the composite painter lays emblem and
// cape layers this way onto textures whose format comes from a model file.
TEST(ImgBltBlendPacked, Argb8888KeepsThePartOfTheDestinationItIsAskedTo) {
    constexpr uint32_t KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA, KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;
    struct Case {
        uint32_t flags;
        uint32_t (*want)(uint32_t s, uint32_t d);
    } const cases[] = {
        {KEEP_RGB, [](uint32_t s, uint32_t d) { return (s & 0xff000000) | (d & 0xffffff); }},
        {BLEND | KEEP_ALPHA,
         [](uint32_t s, uint32_t d) { return (d & 0xff000000) | (BlendReference(s, d) & 0xffffff); }},
        {BLEND | KEEP_RGB,
         [](uint32_t s, uint32_t d) {
             const uint32_t sA = s >> 24, dA = d >> 24;
             return (sA > dA ? sA : dA) << 24 | (d & 0xffffff);
         }},
    };
    std::mt19937 rng(5);
    constexpr unsigned kSide = 16, kCount = kSide * kSide;
    std::vector<uint32_t> pixels(kCount), destStart(kCount);
    for (unsigned i = 0; i < kCount; ++i) {
        pixels[i] = (i * 0x11u & 0xff) << 24 | (rng() & 0xffffff); // every alpha step over the image
        destStart[i] = rng();
    }
    // The same pixels as DXT5, and what the blit reads back from those blocks.
    std::vector<uint8_t> blocks(kCount);
    std::vector<uint32_t> decoded(kCount);
    {
        void* to[2] = {blocks.data(), nullptr};
        void* from[2] = {pixels.data(), nullptr};
        ImgBltLevels(to, nullptr, GR_FORMAT_DXT5, nullptr, from, nullptr, GR_FORMAT_ARGB8888, nullptr,
                     {kSide, kSide}, 1, 0, nullptr);
        void* back[2] = {decoded.data(), nullptr};
        ImgBltLevels(back, nullptr, GR_FORMAT_ARGB8888, nullptr, to, nullptr, GR_FORMAT_DXT5, nullptr, {kSide, kSide},
                     1, 0, nullptr);
    }
    for (const Case& c : cases)
        for (const unsigned sourceFormat : {GR_FORMAT_ARGB8888, GR_FORMAT_DXT5}) {
            const bool packed = sourceFormat == GR_FORMAT_ARGB8888;
            EXPECT_TRUE(ImgBltSupported(GR_FORMAT_ARGB8888, sourceFormat, c.flags)) << c.flags;
            std::vector<uint32_t> dest = destStart;
            void* destBits[2] = {dest.data(), nullptr};
            void* sourceBits[2] = {packed ? (void*)pixels.data() : (void*)blocks.data(), nullptr};
            unsigned passes = 0;
            AssertCapture capture;
            ImgBlt(destBits, nullptr, GR_FORMAT_ARGB8888, {0, 0}, {kSide, kSide}, nullptr, sourceBits, nullptr,
                   sourceFormat, {0, 0, kSide, kSide}, {kSide, kSide}, nullptr, 1, c.flags, &passes);
            EXPECT_TRUE(capture.Reports().empty()) << c.flags;
            EXPECT_EQ(passes, packed ? 1u : 2u) << c.flags;
            const std::vector<uint32_t>& source = packed ? pixels : decoded;
            unsigned wrong = 0;
            for (unsigned i = 0; i < kCount && wrong < 4; ++i)
                if (dest[i] != c.want(source[i], destStart[i])) {
                    ++wrong;
                    ADD_FAILURE() << std::hex << "flags " << c.flags << " from format " << std::dec << sourceFormat
                                  << std::hex << ": source " << source[i] << " over " << destStart[i] << " gives "
                                  << dest[i] << " not " << c.want(source[i], destStart[i]);
                }
        }
}

TEST(ImgBltBlendPacked, SupportedNamesThePairsABlitCanPaint) {
    constexpr uint32_t KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA, KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;
    struct Case {
        unsigned dest, source;
        uint32_t flags;
        bool supported;
    } const cases[] = {
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND | KEEP_RGB, true},
        {GR_FORMAT_DXT5, GR_FORMAT_RGB565, BLEND | KEEP_ALPHA, true}, // through the scratch
        {GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, KEEP_RGB, true},
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0, true},
        {GR_FORMAT_R32F, GR_FORMAT_ARGB8888, 0, false},              // no conversion into it
        {GR_FORMAT_RGB565, GR_FORMAT_DXT5, BLEND | KEEP_ALPHA, false}, // no alpha to keep
        {GR_FORMAT_A8, GR_FORMAT_ARGB8888, KEEP_RGB, false},           // no colour to keep
        {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, KEEP_RGB, false},     // no routine for it
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, KEEP_RGB | KEEP_ALPHA, false},
        {GR_FORMATS, GR_FORMAT_ARGB8888, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgBltSupported(c.dest, c.source, c.flags), c.supported)
            << c.dest << " from " << c.source << " flags " << c.flags;
}

} // namespace

} // namespace ImgBltBlendTestLocal
