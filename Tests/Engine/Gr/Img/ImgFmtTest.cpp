// Pixel formats: the property and flag tables agree with each other, masks follow the
// channel widths, packed lookup keeps the format order, pixel conversion round-trips
// every value of every packed format, and a format past the table is answered safely.
#include "Engine/Gr/Img/Img.h"
#include "Tests/Support/TestSupport.h"

#include <random>
#include <string>

namespace ImgFmtTestLocal {

namespace {

// One expected row of the property table. The masks are listed blue, green, red, alpha, so a
// luminance format, which has no colour channels of its own, keeps its mask in the third slot, as
// L 8 does with 0xff.
struct FormatCase {
    unsigned format;
    const char16_t* name;
    unsigned bitsPerPixel;
    ImgChannelMasks masks;
};

// Every row carries its own format value, so the checks do not depend on row order. A new format
// needs one row here, because the number of rows is compared with GR_FORMATS.
const FormatCase s_formats[] = {
    {GR_FORMAT_ARGB8888, u"ARGB 8888", 32, {0xff, 0xff00, 0xff0000, 0xff000000}},
    {GR_FORMAT_XRGB8888, u"XRGB 8888", 32, {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_ARGB4444, u"ARGB 4444", 16, {0xf, 0xf0, 0xf00, 0xf000}},
    {GR_FORMAT_ARGB1555, u"ARGB 1555", 16, {0x1f, 0x3e0, 0x7c00, 0x8000}},
    {GR_FORMAT_RGB888, u"RGB 888", 24, {0xff, 0xff00, 0xff0000, 0}},
    {GR_FORMAT_RGB565, u"RGB 565", 16, {0x1f, 0x7e0, 0xf800, 0}},
    {GR_FORMAT_RGB555, u"RGB 555", 16, {0x1f, 0x3e0, 0x7c00, 0}},
    {GR_FORMAT_R32F, u"R 32F", 32, {0, 0, 0xffffffff, 0}},
    {GR_FORMAT_AL88, u"AL 88", 16, {0, 0, 0xff, 0xff00}},
    {GR_FORMAT_AL44, u"AL 44", 8, {0, 0, 0xf, 0xf0}},
    {GR_FORMAT_AL8, u"AL 8", 8, {0, 0, 0xff, 0xff}}, // one byte is both
    {GR_FORMAT_L8, u"L 8", 8, {0, 0, 0xff, 0}},
    {GR_FORMAT_A8, u"A 8", 8, {0, 0, 0, 0xff}},
    {GR_FORMAT_P8, u"P 8", 8, {0, 0, 0, 0}},
    {GR_FORMAT_VU88, u"VU 88", 16, {0, 0xff00, 0xff, 0}}, // low byte in the red slot
    {GR_FORMAT_DXT1, u"DXT1", 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXT2, u"DXT2", 8, {0, 0, 0, 0}},
    {GR_FORMAT_DXT3, u"DXT3", 8, {0, 0, 0, 0}},
    {GR_FORMAT_DXT4, u"DXT4", 8, {0, 0, 0, 0}},
    {GR_FORMAT_DXT5, u"DXT5", 8, {0, 0, 0, 0}},
    {GR_FORMAT_DXTA, u"DXTA", 4, {0, 0, 0, 0}},
    {GR_FORMAT_DXTL, u"DXTL", 8, {0, 0, 0, 0}},
    {GR_FORMAT_DXTN, u"DXTN", 8, {0, 0, 0, 0}},
};

// Casts each 16-bit unit to char so names can be printed in test messages. That keeps only the low
// byte, which is enough for the plain ASCII names used here. The text must be non-null and end in
// a zero unit.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

bool SameMasks(const ImgChannelMasks& a, const ImgChannelMasks& b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.alpha == b.alpha;
}

bool IsPacked(unsigned format) {
    return ImgFmtClassify(format) & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE);
}

} // namespace

TEST(ImgFmt, FlagsHoldTheirInvariantsAndAgreeWithTheProperties) {
    // These four kinds exclude one another. A format may also have none of them, as R 32F and VU
    // 88 do, so the count below is held to at most one and not to exactly one.
    const uint32_t kinds[] = {IMG_FMT_PACKED_COLOR, IMG_FMT_PACKED_LUMINANCE, IMG_FMT_PALETTED, IMG_FMT_COMPRESSED};
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        const uint32_t flags = ImgFmtClassify(f);
        SCOPED_TRACE(Narrow(ImgFmtGetName(f)));
        EXPECT_FALSE((flags & IMG_FMT_ALPHA_1BIT) && (flags & IMG_FMT_ALPHA_MULTIBIT));
        // Tested in one direction only: a flag that gives the size of the alpha implies that there
        // is alpha.
        if (flags & (IMG_FMT_ALPHA_1BIT | IMG_FMT_ALPHA_MULTIBIT)) {
            EXPECT_TRUE(flags & IMG_FMT_ALPHA);
        }
        int kindCount = 0;
        for (uint32_t k : kinds)
            kindCount += (flags & k) ? 1 : 0;
        EXPECT_LE(kindCount, 1);
        if (f == GR_FORMAT_R32F || f == GR_FORMAT_VU88) {
            EXPECT_EQ(0, kindCount);
        }

        // The columns of the property table say the same as the flags.
        const ImgDims block = ImgFmtGetBlockDims(f);
        const bool compressed = flags & IMG_FMT_COMPRESSED;
        EXPECT_EQ(compressed ? 4u : 1u, block.x);
        EXPECT_EQ(compressed ? 4u : 1u, block.y);
        const unsigned alphaBits = ImgFmtGetAlphaBits(f);
        // Alpha bits can be nonzero without the alpha flag, as the 8 bits of XRGB 8888 show, so
        // the bit count is matched against the 1-bit flag only for formats that really have alpha.
        if (flags & IMG_FMT_ALPHA) {
            EXPECT_EQ(alphaBits == 1, (bool)(flags & IMG_FMT_ALPHA_1BIT));
        }
        // Here the alpha flag is part of the condition. XRGB 8888 has 8 alpha bits but no alpha
        // flag, so the left side is false and the multi-bit flag must be clear too.
        EXPECT_EQ((flags & IMG_FMT_ALPHA) && alphaBits > 1, (bool)(flags & IMG_FMT_ALPHA_MULTIBIT));
    }
    EXPECT_EQ(8u, ImgFmtGetAlphaBits(GR_FORMAT_XRGB8888)); // the unused top byte counts
    EXPECT_FALSE(ImgFmtClassify(GR_FORMAT_XRGB8888) & IMG_FMT_ALPHA);
}

TEST(ImgFmt, NamesBitsAndMasksOfEveryFormat) {
    ASSERT_EQ((size_t)GR_FORMATS, std::size(s_formats));
    for (const FormatCase& c : s_formats) {
        SCOPED_TRACE(Narrow(c.name));
        // Wrapped in strings so that the characters are compared and not the two pointers.
        EXPECT_EQ(std::u16string(c.name), std::u16string(ImgFmtGetName(c.format)));
        EXPECT_EQ(c.bitsPerPixel, ImgFmtGetBitsPerPixel(c.format));
        EXPECT_TRUE(SameMasks(c.masks, ImgFmtGetChannelMasks(c.format)));
    }
    // A block holds 16 pixels: 8 bytes for DXT1 and DXTA, 16 for the others.
    for (unsigned f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f)
        EXPECT_EQ(f == GR_FORMAT_DXT1 || f == GR_FORMAT_DXTA ? 8u : 16u, 16 * ImgFmtGetBitsPerPixel(f) / 8);
    EXPECT_EQ(4u, ImgFmtGetBlockDims(GR_FORMAT_DXTA).x);
    EXPECT_EQ(1u, ImgFmtGetBlockDims(GR_FORMAT_P8).y);
}

TEST(ImgFmt, FindPackedTakesTheFirstMatchOfTheAskedKind) {
    // An expected value of GR_FORMATS means that no format matches.
    struct Case {
        ImgChannelMasks masks;
        bool luminance;
        unsigned expect;
    };
    // The masks alone do not decide: those of RGB 565 find nothing when luminance is asked for.
    // All-zero masks also find nothing, although P 8 and the DXT formats have exactly those, since
    // they are not packed.
    const Case cases[] = {
        {{0x1f, 0x7e0, 0xf800, 0}, false, GR_FORMAT_RGB565},
        {{0x1f, 0x7e0, 0xf800, 0}, true, GR_FORMATS},
        {{0, 0, 0xff, 0xff}, true, GR_FORMAT_AL8}, // not AL 88, whose alpha is 0xff00
        {{0, 0, 0xff, 0xff00}, true, GR_FORMAT_AL88},
        {{0xff, 0xff00, 0xff0000, 0}, false, GR_FORMAT_XRGB8888}, // before RGB 888
        {{0, 0, 0xff, 0}, false, GR_FORMATS},                     // L 8 is luminance
        {{0, 0xff00, 0xff, 0}, false, GR_FORMATS},                // VU 88 is never packed
        {{0, 0, 0, 0}, false, GR_FORMATS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, ImgFmtFindPacked(c.masks, c.luminance))
            << std::hex << c.masks.blue << " " << c.masks.green << " " << c.masks.red << " " << c.masks.alpha;

    // Every packed format is found by its own masks, but for the tie RGB 888 loses.
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        if (!IsPacked(f))
            continue;
        // A packed format has just one of the two packed kinds, so testing the luminance bit is
        // enough to tell which kind to ask for.
        const bool lum = ImgFmtClassify(f) & IMG_FMT_PACKED_LUMINANCE;
        // RGB 888 and XRGB 8888 have identical masks, and the lookup returns the earlier one.
        // Reordering the formats would change this answer.
        EXPECT_EQ(f == GR_FORMAT_RGB888 ? GR_FORMAT_XRGB8888 : f, ImgFmtFindPacked(ImgFmtGetChannelMasks(f), lum));
    }
}

TEST(ImgFmt, ConvertPixelCases) {
    struct Case {
        unsigned dest;
        unsigned source;
        uint32_t value;
        uint32_t expect;
    };
    // Values are given in the source format and results in the destination format. Widening 0x1234
    // repeats each nibble, giving 0x11, 0x22, 0x33 and 0x44. Narrowing is not a plain shift: 4 >>
    // 3 would be 0, but blue 4 must become 1.
    const Case cases[] = {
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xffffffff, 0xffff},
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7fffffff, 0x7fff}, // alpha 127 clears the bit
        {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80000000, 0x8000}, // alpha 128 sets it
        {GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0xff306090, 0x60},         // (0x30 + 0x60 + 0x90) / 3
        {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0, 0xff000000},        // missing alpha reads as full
        {GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x5a, 0xff5a5a5a},         // luminance spreads to colour
        {GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x5a, 0x5a5a5a5a},        // and AL 8's byte is alpha too
        {GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x80010203, 0x8002},     // grey 2, alpha kept
        {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, 0x1234, 0x11223344}, // widened by replication
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xff000004, 0x0001},   // EQ_DN(5, 8, 4) = 1
        {GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0xff000003, 0x0000},   // EQ_DN(5, 8, 3) = 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, ImgFmtConvertPixel(c.dest, c.source, c.value))
            << Narrow(ImgFmtGetName(c.source)) << " -> " << Narrow(ImgFmtGetName(c.dest)) << " of " << std::hex
            << c.value;
}

// Through ARGB 8888 and back, every value of the used bits comes back: the widening
// and narrowing tables are exact inverses, luminance returns as its own grey.
TEST(ImgFmt, PackedFormatsSurviveARoundTripThroughArgb8888) {
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        if (!IsPacked(f))
            continue;
        const ImgChannelMasks m = ImgFmtGetChannelMasks(f);
        // Masks may overlap. In AL 8 red and alpha are both 0xff, and the union is still 0xff.
        const uint32_t used = m.blue | m.green | m.red | m.alpha;
        const bool exhaustive = ImgFmtGetBitsPerPixel(f) <= 24;
        // Formats of up to 24 bits are walked from 0 to the highest used value: RGB 555 has 0x7fff
        // used, hence 32768 values. The 32-bit formats get 200000 random samples instead, as a
        // full walk would take too long.
        const uint64_t count = exhaustive ? (uint64_t)used + 1 : 200000;
        // Stops a format after five failures, so that one broken table does not flood the log.
        int failures = 0;
        for (uint64_t i = 0; i < count && failures < 5; ++i) {
            // Unused bits have to be cleared first. The top byte of XRGB 8888 belongs to no
            // channel, so it could not be expected to come back.
            const uint32_t value = (exhaustive ? (uint32_t)i : (uint32_t)random()) & used;
            if (exhaustive && (uint32_t)i != value)
                continue; // a value with unused bits set
            const uint32_t argb = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, f, value);
            // For a luminance format the way back averages three equal channels, (v + v + v) / 3 =
            // v, so nothing is lost to the division.
            const uint32_t back = ImgFmtConvertPixel(f, GR_FORMAT_ARGB8888, argb);
            if (back != value) {
                ++failures;
                ADD_FAILURE() << Narrow(ImgFmtGetName(f)) << " " << std::hex << value << " -> " << argb << " -> "
                              << back;
            }
        }
    }
}

TEST(ImgFmt, ColourIntoLuminanceIsTheChannelAverage) {
    std::mt19937 random(777);
    for (int i = 0; i < 5000; ++i) {
        // The top byte is random as well, which shows that alpha has no influence on the grey
        // written to L 8.
        const uint32_t argb = (uint32_t)random();
        const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
        // Integer division drops the remainder: channels 0, 0 and 2 give grey 0.
        ASSERT_EQ((r + g + b) / 3, ImgFmtConvertPixel(GR_FORMAT_L8, GR_FORMAT_ARGB8888, argb)) << std::hex << argb;
        // The shift and the division bind tighter than the OR. Alpha moves from the top byte to
        // bits 8 to 15 and the grey fills the low byte: 0x80010203 gives 0x8000 | 2 = 0x8002.
        ASSERT_EQ((argb & 0xff000000) >> 16 | (r + g + b) / 3,
                  ImgFmtConvertPixel(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, argb));
    }
    // Multiplying by 0x01010101 copies the byte into all four channels, so 0x5a becomes
    // 0x5a5a5a5a.
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(v * 0x01010101u, ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_AL8, v));
}

TEST(ImgFmt, FormatPastTheTableIsReportedAndAnsweredSafely) {
    struct Service {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. It returns
        // true when the neutral answer came back.
        bool (*answersSafely)(unsigned format);
    };
    // The neutral answer is not zero throughout: block dims fall back to 1 x 1, and the name is an
    // empty string that can still be read, not a null pointer.
    const Service services[] = {
        {"Classify", [](unsigned f) { return ImgFmtClassify(f) == 0; }},
        {"GetBitsPerPixel", [](unsigned f) { return ImgFmtGetBitsPerPixel(f) == 0; }},
        {"GetAlphaBits", [](unsigned f) { return ImgFmtGetAlphaBits(f) == 0; }},
        {"GetBlockDims", [](unsigned f) { return ImgFmtGetBlockDims(f).x == 1 && ImgFmtGetBlockDims(f).y == 1; }},
        {"GetName", [](unsigned f) { return ImgFmtGetName(f)[0] == 0; }},
        {"GetChannelMasks",
         [](unsigned f) {
             return SameMasks({0, 0, 0, 0}, ImgFmtGetChannelMasks(f));
         }},
    };
    // GR_FORMATS is the first value past the table, and 0xffffffff is the largest unsigned, which
    // a signed comparison would take for -1 and let through.
    for (unsigned format : {(unsigned)GR_FORMATS, 24u, 0xffffffffu})
        for (const Service& s : services) {
            // Made anew for each call, so that a report from one service cannot satisfy the check
            // of the next.
            AssertCapture capture;
            EXPECT_TRUE(s.answersSafely(format)) << s.name << " of " << format;
            EXPECT_TRUE(capture.Saw("format < GR_FORMATS")) << s.name << " of " << format;
        }
    // One capture serves all four conversions, since each is expected to report a different
    // condition. The strings repeat the conditions' text, so rewording a check in the converter
    // means changing it here.
    AssertCapture capture;
    EXPECT_EQ(0u, ImgFmtConvertPixel(GR_FORMATS, GR_FORMAT_ARGB8888, 0xffffffff));
    EXPECT_TRUE(capture.Saw("destFormat < GR_FORMATS"));
    EXPECT_EQ(0u, ImgFmtConvertPixel(GR_FORMAT_ARGB8888, 99, 0xffffffff));
    EXPECT_TRUE(capture.Saw("sourceFormat < GR_FORMATS"));
    // DXT1 lies inside the table, so the range check passes and the refusal must come from the
    // check for a packed format.
    EXPECT_EQ(0u, ImgFmtConvertPixel(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0xffffffff));
    EXPECT_TRUE(capture.Saw("s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)"));
    EXPECT_EQ(0u, ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_R32F, 0x3f800000));
    EXPECT_TRUE(capture.Saw("s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)"));
}

} // namespace ImgFmtTestLocal
