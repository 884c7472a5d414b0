// Blit routines: the registry's rows as a set and lookups of colliding keys; every
// packed format widened into ARGB 8888 exhaustively against a model written from the
// channel table; every narrowing out of ARGB 8888 per channel value and luminance over
// all colours; round trips; the same-format copies with their block shapes, pitches
// and the two partial DXT updates byte for byte.
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"
#include "Tests/Engine/Gr/Img/ImgBltModel.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ImgBltRoutinesTestLocal {

namespace {

using namespace imgbltmodel;

// ---- the registry ---------------------------------------------------------------------

using Row = std::tuple<unsigned, unsigned, uint32_t>; // destination, source, flags

// Declared at namespace scope because the same-format tests further down look routines up with
// these two flag words as well.
constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;
constexpr uint32_t KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;

// The registered combinations as the blit dispatch lists them, flag word by flag word.
std::set<Row> ExpectedRows() {
    // Local, since the flag that keeps the destination's alpha is needed nowhere else in these
    // tests.
    constexpr uint32_t KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA;
    const unsigned argb = GR_FORMAT_ARGB8888;
    // A set of triples, so the order of the inserts below is free and the comparison with the
    // registry does not depend on the order in which routines were registered.
    std::set<Row> rows;
    // Flags 0: every format onto itself, ARGB 8888 from every other format, every other
    // format but R 32F from ARGB 8888, and twenty direct pairs.
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        // The loop takes every number below GR_FORMATS as a format, so a format added to the
        // enumeration is expected here, with its copy and its conversions, until a routine is
        // registered for it or an exception is written.
        rows.insert({f, f, 0});
        if (f != argb)
            rows.insert({argb, f, 0});
        // R 32F is a source here and never a destination other than of its own copy. ARGB 8888 is
        // left out because the row above already holds it.
        if (f != argb && f != GR_FORMAT_R32F)
            rows.insert({f, argb, 0});
    }
    // None of these pairs names ARGB 8888 or a format onto itself, so none of them repeats a row
    // of the loop above.
    const Row direct[] = {
        {GR_FORMAT_RGB888, GR_FORMAT_P8, 0},     {GR_FORMAT_RGB565, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_L8, GR_FORMAT_DXT1, 0},       {GR_FORMAT_A8, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, 0}, {GR_FORMAT_ARGB4444, GR_FORMAT_A8, 0},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, 0}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT3, 0},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXT4, 0}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT5, 0},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, 0}, {GR_FORMAT_RGB565, GR_FORMAT_L8, 0},
        {GR_FORMAT_RGB565, GR_FORMAT_DXTL, 0},   {GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0},     {GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0},     {GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0},     {GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0},
    };
    rows.insert(std::begin(direct), std::end(direct));
    // GR_BLT_ALPHA_BLEND: every format but R 32F and DXTN onto itself, every other format
    // but R 32F, VU 88 and DXTN from ARGB 8888, and four more.
    for (unsigned f = 0; f < GR_FORMATS; ++f) {
        // Skips both inserts below, so these two formats get no blended row in either form.
        if (f == GR_FORMAT_R32F || f == GR_FORMAT_DXTN)
            continue;
        // With f equal to ARGB 8888 this gives the blend of ARGB 8888 onto itself, which is why
        // the next test excludes that format.
        rows.insert({f, f, BLEND});
        if (f != argb && f != GR_FORMAT_VU88)
            rows.insert({f, argb, BLEND});
    }
    rows.insert({GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND});
    rows.insert({GR_FORMAT_DXT1, GR_FORMAT_DXT2, BLEND});
    rows.insert({GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND});
    rows.insert({GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, BLEND});
    // GR_BLT_PRESERVE_DEST_ALPHA alone: DXT1 from ARGB 8888.
    rows.insert({GR_FORMAT_DXT1, argb, KEEP_ALPHA});
    // Blending and keeping alpha: DXT1 to DXT5 onto themselves, DXT1 to DXT5, DXTA and
    // DXTL from ARGB 8888, DXT3 from DXT2 and DXT1 from DXT5.
    for (unsigned f : {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5}) {
        // The flag words are combined with OR, and the registry is searched for exactly this
        // combination: a routine for BLEND alone does not stand in for it.
        rows.insert({f, f, BLEND | KEEP_ALPHA});
        rows.insert({f, argb, BLEND | KEEP_ALPHA});
    }
    rows.insert({GR_FORMAT_DXTA, argb, BLEND | KEEP_ALPHA});
    rows.insert({GR_FORMAT_DXTL, argb, BLEND | KEEP_ALPHA});
    rows.insert({GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND | KEEP_ALPHA});
    rows.insert({GR_FORMAT_DXT1, GR_FORMAT_DXT5, BLEND | KEEP_ALPHA});
    // GR_BLT_PRESERVE_DEST_RGB: DXT1, DXT3 and DXT5 onto themselves and from ARGB 8888;
    // DXT3 and DXT5 from DXTA.
    for (unsigned f : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        // Keeping the destination's colour means different work per format: for DXT3 and DXT5 the
        // alpha half is copied, for DXT1 the transparent texels are transferred. The last two
        // tests check these forms.
        rows.insert({f, f, KEEP_RGB});
        rows.insert({f, argb, KEEP_RGB});
    }
    rows.insert({GR_FORMAT_DXT3, GR_FORMAT_DXTA, KEEP_RGB});
    rows.insert({GR_FORMAT_DXT5, GR_FORMAT_DXTA, KEEP_RGB});
    // Blending and keeping colour: DXT5 onto itself.
    rows.insert({GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND | KEEP_RGB});
    // ARGB 8888 onto itself in each channel-keeping form.
    rows.insert({argb, argb, KEEP_RGB});
    rows.insert({argb, argb, BLEND | KEEP_ALPHA});
    rows.insert({argb, argb, BLEND | KEEP_RGB});
    return rows;
}

// Rows are printed as raw numbers, in the order destination, source, flags. Each one starts with a
// space so that the list can follow the text of a failure message directly.
std::string RowList(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& r : rows)
        text += " (" + std::to_string(std::get<0>(r)) + ", " + std::to_string(std::get<1>(r)) + ", " +
                std::to_string(std::get<2>(r)) + ")";
    return text;
}

// Walks the whole registry from ImgBltFirst through ImgBltNext, gathers each routine's triple, and
// compares the result with ExpectedRows. A new or removed routine therefore has to be entered in
// ExpectedRows too.
TEST(ImgBltRegistry, HoldsExactlyTheRowsOfTheFamilies) {
    std::set<Row> seen;
    std::vector<Row> duplicates;
    for (const ImgBltRoutine* r = ImgBltFirst(); r; r = ImgBltNext(r)) {
        Row row{r->m_destFormat, r->m_sourceFormat, r->m_bltFlags};
        // insert reports false in its second member when the triple was already there. The set
        // alone would hide a routine registered twice, so repeats are gathered separately.
        if (!seen.insert(row).second)
            duplicates.push_back(row);
        // The stored key has to agree with the one computed from the routine's own fields, as
        // lookups start from the computed key.
        EXPECT_EQ(r->m_hashKey, ImgBltKey(r->m_destFormat, r->m_sourceFormat, r->m_bltFlags));
        // Pointers are compared, not triples: the lookup must return this very object, so of two
        // routines with one triple at least one would fail here too.
        EXPECT_EQ(ImgBltFind(r->m_destFormat, r->m_sourceFormat, r->m_bltFlags), r);
    }
    EXPECT_TRUE(duplicates.empty()) << RowList(duplicates);
    // Compared both ways, so that a missing and an extra routine are both named.
    const std::set<Row> expected = ExpectedRows();
    // Gathered into lists first, so that one run reports every difference at once instead of
    // stopping at the first.
    std::vector<Row> missing, extra;
    for (const Row& r : expected)
        if (!seen.count(r))
            missing.push_back(r);
    for (const Row& r : seen)
        if (!expected.count(r))
            extra.push_back(r);
    EXPECT_TRUE(missing.empty()) << "not registered:" << RowList(missing);
    EXPECT_TRUE(extra.empty()) << "registered but not listed:" << RowList(extra);
}

// Different triples can share one key, so a key match alone does not identify a routine.
// ImgBltFind has to tell them apart by destination, source and flags, and return null when just a
// colliding routine exists.
TEST(ImgBltRegistry, CollidingKeysFindTheirOwnRoutines) {
    // The destination's high bit overlaps the source's low bit in the key.
    struct Case {
        Row registered;
        Row other;        // same key
        // When false, the second triple must yield null although a routine with the same key is
        // registered. That is the case where a lookup by key alone would hand out a routine for
        // the wrong formats.
        bool otherExists; // registered too
    } const cases[] = {
        {{GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0}, {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, 0}, true},
        {{GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0}, {GR_FORMAT_ARGB1555, GR_FORMAT_XRGB8888, 0}, false},
        {{GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0}, {GR_FORMAT_RGB565, GR_FORMAT_XRGB8888, 0}, false},
        {{GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888, 0}, {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 8}, false},
    };
    for (const Case& c : cases) {
        const auto [d, s, f] = c.registered;
        const auto [od, os, of] = c.other;
        // Guards the premise of the test. If the layout of the key changed and the pair no longer
        // collided, the checks below would still pass but prove nothing, so the test stops here.
        ASSERT_EQ(ImgBltKey(d, s, f), ImgBltKey(od, os, of));
        const ImgBltRoutine* mine = ImgBltFind(d, s, f);
        ASSERT_TRUE(mine);
        // The triple is rebuilt from the routine's fields, which shows that the lookup did not
        // return the other one of the pair.
        EXPECT_EQ(Row(mine->m_destFormat, mine->m_sourceFormat, mine->m_bltFlags), c.registered);
        const ImgBltRoutine* theirs = ImgBltFind(od, os, of);
        if (c.otherExists) {
            ASSERT_TRUE(theirs);
            EXPECT_EQ(Row(theirs->m_destFormat, theirs->m_sourceFormat, theirs->m_bltFlags), c.other);
        } else {
            EXPECT_EQ(theirs, nullptr);
        }
    }
    // A plain miss, apart from the chosen collisions: no conversion from ARGB 8888 to R 32F is
    // registered.
    EXPECT_EQ(ImgBltFind(GR_FORMAT_R32F, GR_FORMAT_ARGB8888, 0), nullptr);
}

// ---- conversions into ARGB 8888 -----------------------------------------------------------

// Runs the registered routine over `count` pixels laid out as `rows` rows with the
// given extra bytes at the end of every row (filled with a mark that must survive).
std::vector<uint32_t> Widen(unsigned format, const std::vector<uint32_t>& values, const uint32_t* palette = nullptr,
                            uint32_t rows = 1, uint32_t sourcePad = 0, uint32_t destPad = 0) {
    const ImgBltRoutine* routine = ImgBltFind(GR_FORMAT_ARGB8888, format, 0);
    // EXPECT and an explicit return, because the ASSERT macros of gtest return without a value and
    // cannot be used in a function that returns a vector.
    EXPECT_TRUE(routine);
    if (!routine)
        return {};
    const unsigned bytes = BytesOf(format);
    // The number of values must be a multiple of `rows`. With a remainder the last pixels would be
    // placed in a row beyond the buffers. For example, 65,536 values in 256 rows give a width of
    // 256.
    const uint32_t width = (uint32_t)values.size() / rows;
    // Pitches are in bytes. For 256 pixels of a 16-bit format with pads of 6 and 12, the source
    // pitch is 518 and the destination pitch 1,036.
    const size_t sourcePitch = width * bytes + sourcePad, destPitch = width * 4 + destPad;
    // The two fills differ, so source padding taken for pixels and destination bytes never written
    // show up as different wrong values.
    std::vector<uint8_t> source(sourcePitch * rows, 0x5a), dest(destPitch * rows, 0xa5);
    // Copies the low bytes of each value, which on a little-endian machine is the stored pixel.
    // memcpy also copes with the unaligned addresses of 3-byte pixels and odd pitches.
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(&source[(i / width) * sourcePitch + (i % width) * bytes], &values[i], bytes);
    // The palette of the source stands directly after the source pointer. The two null arguments
    // after the destination belong to the destination side; Narrow passes the inverse table in the
    // second of them.
    routine->Blt(dest.data(), nullptr, nullptr, destPitch, source.data(), palette, sourcePitch, ImgDims{width, rows});
    std::vector<uint32_t> out(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(&out[i], &dest[(i / width) * destPitch + (i % width) * 4], 4);
    // Looks at the padding after every row, the last one included, so a routine that writes past
    // the width is caught even when all the pixels are right.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t p = 0; p < destPad; ++p)
            EXPECT_EQ(dest[r * destPitch + width * 4 + p], 0xa5) << "padding written, row " << r;
    return out;
}

// Each value equals its index, so after a conversion out[v] is the result for the packed value v.
std::vector<uint32_t> AllValues(uint32_t count) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i)
        v[i] = i;
    return v;
}

// Feeds every possible packed value of the 8-bit and 16-bit formats through the registered routine
// and compares it with WidenModel. Formats of more bits are too large for this and are sampled in
// the next test.
TEST(ImgBltToArgb, EveryPackedValueFollowsTheChannelTable) {
    struct Case {
        unsigned format;
        uint32_t values;
    } const cases[] = {
        {GR_FORMAT_ARGB4444, 65536}, {GR_FORMAT_ARGB1555, 65536}, {GR_FORMAT_RGB565, 65536}, {GR_FORMAT_RGB555, 65536},
        {GR_FORMAT_AL88, 65536},     {GR_FORMAT_VU88, 65536},     {GR_FORMAT_AL44, 256},     {GR_FORMAT_AL8, 256},
        {GR_FORMAT_L8, 256},         {GR_FORMAT_A8, 256},
    };
    for (const Case& c : cases) {
        // 256 rows (or one) with padding on both sides, so pitches are walked too.
        const uint32_t rows = c.values == 65536 ? 256 : 1;
        std::vector<uint32_t> out = Widen(c.format, AllValues(c.values), nullptr, rows, 6, 12);
        // Widen returns an empty vector when no routine is registered, so the size must be checked
        // before the results are indexed.
        ASSERT_EQ(out.size(), c.values);
        unsigned wrong = 0;
        // Stops after five mismatches, so that a broken format does not print up to 65,536
        // messages.
        for (uint32_t v = 0; v < c.values && wrong < 5; ++v)
            if (out[v] != WidenModel(c.format, v)) {
                ++wrong;
                ADD_FAILURE() << "format " << c.format << " value " << std::hex << v << " gives " << out[v] << " not "
                              << WidenModel(c.format, v);
            }
    }
}

// The expected colours are literals, independent of WidenModel, so a mistake shared by model and
// routine still shows. For 0x0821 in RGB 565 each field is 1: five bits widen to 8, six bits to 4.
TEST(ImgBltToArgb, WideFormatsAndTheTableCases) {
    struct Case {
        unsigned format;
        uint32_t value;
        uint32_t argb;
    } const cases[] = {
        {GR_FORMAT_ARGB4444, 0xF00F, 0xFF0000FF},      {GR_FORMAT_ARGB1555, 0x7FFF, 0x00FFFFFF},
        {GR_FORMAT_ARGB1555, 0x8000, 0xFF000000},      {GR_FORMAT_RGB565, 0x0821, Argb(255, 8, 4, 8)},
        {GR_FORMAT_AL44, 0xF3, Argb(255, 51, 51, 51)}, {GR_FORMAT_AL88, 0x80FF, 0x80FFFFFF},
        {GR_FORMAT_VU88, 0x7F80, 0xFF00FFFF}, // U -128, V 127
        {GR_FORMAT_VU88, 0x0000, 0xFF8080FF},          {GR_FORMAT_XRGB8888, 0x00123456, 0xFF123456},
        {GR_FORMAT_XRGB8888, 0x7F123456, 0xFF123456},  {GR_FORMAT_RGB888, 0x123456, 0xFF123456},
        {GR_FORMAT_RGB555, 0x8000, 0xFF000000}, // bit 15 ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(Widen(c.format, {c.value})[0], c.argb) << "format " << c.format << " value " << std::hex << c.value;

    // RGB 888 at odd widths and 3-byte offsets, against the model.
    std::vector<uint32_t> colours;
    // 35 colours in five rows of seven. A source row takes 7 * 3 + 1 = 22 bytes, so the rows start
    // at 0, 22, 44 and so on, and pixels fall on all byte alignments. The multiplication spreads
    // the values over the three channels.
    for (uint32_t i = 0; i < 7 * 5; ++i)
        colours.push_back((i * 0x9E3779B9u) & 0xffffff);
    std::vector<uint32_t> out = Widen(GR_FORMAT_RGB888, colours, nullptr, 5, 1, 4);
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(out[i], WidenModel(GR_FORMAT_RGB888, colours[i]));
}

// Gives the stored bit pattern of the float, since Widen takes raw pixel words. A cast would
// convert the number instead: 1.0f has to arrive as 0x3F800000, not as 1.
uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The value is multiplied by 255, floored and repeated in all three colour channels under full
// alpha. 0.5 gives 127.5 and so 0x7F; 2.0 gives 510, or 0x1FE, of which 0xFE remains. Far larger
// values do not wrap but read as full, and negative ones and NaN as 0.
TEST(ImgBltToArgb, FloatsAreScaledFlooredAndWrapped) {
    struct Case {
        float value;
        uint32_t argb;
    } const cases[] = {
        {0.5f, 0xFF7F7F7F},
        {1.0f, 0xFFFFFFFF},
        {0.0f, 0xFF000000},
        {1.0f / 255.0f, 0xFF010101},
        {2.0f, 0xFFFEFEFE}, // 510 keeps its low 8 bits
        // Values a file can hold that the floor does not take: read as 0 or full.
        {-1.0f, 0xFF000000},
        {1.0e9f, 0xFFFFFFFF},
        {__builtin_nanf(""), 0xFF000000},
    };
    // Must be constructed before the blits, as it is asked for its reports after the loop.
    AssertCapture capture; // none expected: stored floats are data, not invariants
    for (const Case& c : cases)
        EXPECT_EQ(Widen(GR_FORMAT_R32F, {FloatBits(c.value)})[0], c.argb) << c.value;
    EXPECT_TRUE(capture.Reports().empty());
}

TEST(ImgBltToArgb, PalettedPixelsTakeTheirEntryAlphaIncluded) {
    uint32_t palette[256];
    // Every third entry gets alpha 0 and the others 255, which shows that alpha is taken from the
    // palette. The mask matters for entry 255, whose product 0x010100FD would otherwise spill into
    // the alpha byte.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i % 3 == 0 ? 0u : 0xffu) << 24 | (i * 0x010203u & 0xffffff);
    std::vector<uint32_t> out = Widen(GR_FORMAT_P8, AllValues(256), palette, 16, 3, 8);
    // Compared with the palette itself, because WidenModel has no case for P 8.
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(out[i], palette[i]) << i;
    EXPECT_EQ(out[3] >> 24, 0u); // a transparent entry gives a transparent pixel
}

// ---- conversions from ARGB 8888 -----------------------------------------------------------

std::vector<uint32_t> Narrow(unsigned format, const std::vector<uint32_t>& argb, const uint8_t* inverse = nullptr,
                             uint32_t rows = 1, uint32_t sourcePad = 0, uint32_t destPad = 0) {
    // The mirror of Widen: here the source is fixed to ARGB 8888 and the pixel size of the
    // destination varies. The same rule holds that the pixel count must be a multiple of `rows`.
    const ImgBltRoutine* routine = ImgBltFind(format, GR_FORMAT_ARGB8888, 0);
    EXPECT_TRUE(routine);
    if (!routine)
        return {};
    const unsigned bytes = BytesOf(format);
    const uint32_t width = (uint32_t)argb.size() / rows;
    const size_t sourcePitch = width * 4 + sourcePad, destPitch = width * bytes + destPad;
    std::vector<uint8_t> source(sourcePitch * rows, 0x5a), dest(destPitch * rows, 0xa5);
    for (size_t i = 0; i < argb.size(); ++i)
        std::memcpy(&source[(i / width) * sourcePitch + (i % width) * 4], &argb[i], 4);
    // The inverse table goes in as the third argument, on the destination side, and matters for P
    // 8. The source has no palette.
    routine->Blt(dest.data(), nullptr, inverse, destPitch, source.data(), nullptr, sourcePitch, ImgDims{width, rows});
    // Starts at zero because the loop below fills just the low bytes of each word, and the callers
    // compare whole 32-bit values.
    std::vector<uint32_t> out(argb.size(), 0);
    for (size_t i = 0; i < argb.size(); ++i)
        std::memcpy(&out[i], &dest[(i / width) * destPitch + (i % width) * bytes], bytes);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t p = 0; p < destPad; ++p)
            EXPECT_EQ(dest[r * destPitch + width * bytes + p], 0xa5) << "padding written, row " << r;
    return out;
}

// Each list varies one channel and holds the others fixed, so a wrong shift or a channel swapped
// with another shows as a value in the wrong bits.
TEST(ImgBltFromArgb, EveryChannelValueThroughEveryNarrowing) {
    std::vector<uint32_t> reds, greens, blues, alphas;
    for (uint32_t c = 0; c < 256; ++c) {
        reds.push_back(Argb(255, c, 0, 0));
        greens.push_back(Argb(255, 0, c, 0));
        blues.push_back(Argb(255, 0, 0, c));
        // The colour is black here, so the luminance part of AL 44 and AL 88 is 0 and the result
        // is the alpha field alone.
        alphas.push_back(Argb(c, 0, 0, 0));
    }
    // 16 rows of 16 pixels with padding on both sides; the other calls use a single row.
    std::vector<uint32_t> r4 = Narrow(GR_FORMAT_ARGB4444, reds, nullptr, 16, 4, 2);
    std::vector<uint32_t> a4 = Narrow(GR_FORMAT_ARGB4444, alphas);
    std::vector<uint32_t> r565 = Narrow(GR_FORMAT_RGB565, reds), g565 = Narrow(GR_FORMAT_RGB565, greens);
    std::vector<uint32_t> b565 = Narrow(GR_FORMAT_RGB565, blues);
    std::vector<uint32_t> g555 = Narrow(GR_FORMAT_RGB555, greens), a1555 = Narrow(GR_FORMAT_ARGB1555, alphas);
    std::vector<uint32_t> r1555 = Narrow(GR_FORMAT_ARGB1555, reds);
    std::vector<uint32_t> a44 = Narrow(GR_FORMAT_AL44, alphas), a8 = Narrow(GR_FORMAT_A8, alphas);
    std::vector<uint32_t> a88 = Narrow(GR_FORMAT_AL88, alphas);
    for (uint32_t c = 0; c < 256; ++c) {
        // The 0xF000 is the narrowed full alpha: (255 - 15 + 8) >> 4 is 15.
        EXPECT_EQ(r4[c], 0xF000 | Down4(c) << 8) << c;
        EXPECT_EQ(a4[c], Down4(c) << 12) << c;
        EXPECT_EQ(r565[c], Down5(c) << 11) << c;
        EXPECT_EQ(g565[c], Down6(c) << 5) << c;
        EXPECT_EQ(b565[c], Down5(c)) << c;
        EXPECT_EQ(g555[c], Down5(c) << 5) << c;
        EXPECT_EQ(r1555[c], 0x8000 | Down5(c) << 10) << c;
        // One bit of alpha is set from 128 upwards, a threshold and not the rounding used for the
        // colour fields.
        EXPECT_EQ(a1555[c], c >= 128 ? 0x8000u : 0u) << c;
        EXPECT_EQ(a44[c], Down4(c) << 4) << c;
        EXPECT_EQ(a8[c], c) << c;
        EXPECT_EQ(a88[c], c << 8) << c;
    }
    // The rounding, not truncation nor x / 255 scaling.
    EXPECT_EQ(Down4(127), 8u);
    // Values next to a rounding step. Down4(127) is (127 - 7 + 8) >> 4 = 8, where truncation and
    // rounded scaling by 15 / 255 both give 7.
    EXPECT_EQ(Down4(128), 8u);
    EXPECT_EQ(Down5(3), 0u);
    // (4 - 0 + 4) >> 3 is 1. Truncation gives 0, and 4 * 31 / 255 is about 0.49, which also rounds
    // to 0.
    EXPECT_EQ(Down5(4), 1u);
    // The loop above takes its expected values from the model's Down functions. These literals tie
    // the routines' own output to the same steps.
    EXPECT_EQ(a4[127], 0x8000u);
    EXPECT_EQ(a4[128], 0x8000u);
    EXPECT_EQ(b565[3], 0u);
    EXPECT_EQ(b565[4], 1u);
}

TEST(ImgBltFromArgb, LuminanceOfEveryColour) {
    // All 2^24 colours in rows of 4,096, with a varying alpha that must not matter.
    const uint32_t width = 4096, rows = 64;
    // One buffer of 262,144 pixels is refilled for each of 64 blocks, which covers the 2^24
    // colours without holding them all in memory.
    std::vector<uint32_t> argb(width * rows);
    for (uint32_t block = 0; block < (1u << 24) / (width * rows); ++block) {
        for (uint32_t i = 0; i < width * rows; ++i) {
            uint32_t rgb = block * width * rows + i;
            // rgb stays below 2^24, so it never reaches into the alpha byte that is combined with
            // it.
            argb[i] = ((rgb * 7) & 0xff) << 24 | rgb;
        }
        std::vector<uint32_t> l8 = Narrow(GR_FORMAT_L8, argb, nullptr, rows);
        std::vector<uint32_t> al8 = Narrow(GR_FORMAT_AL8, argb, nullptr, rows);
        std::vector<uint32_t> al88 = Narrow(GR_FORMAT_AL88, argb, nullptr, rows);
        unsigned wrong = 0;
        for (uint32_t i = 0; i < width * rows && wrong < 5; ++i) {
            uint32_t v = argb[i];
            // The weights add up to 65,793, and 255 * 65,793 is 0xFFFFFF, so white gives exactly
            // 255 and no colour exceeds it. The formula is written out here instead of calling the
            // model's Luminance.
            uint32_t l = (14443 * ((v >> 16) & 255) + 46649 * ((v >> 8) & 255) + 4701 * (v & 255)) >> 16;
            // L 8 and AL 8 must drop the alpha, while AL 88 must carry it unchanged in its high
            // byte.
            if (l8[i] != l || al8[i] != l || al88[i] != ((v >> 24) << 8 | l)) {
                ++wrong;
                ADD_FAILURE() << std::hex << v << " gives " << l8[i] << " / " << al8[i] << " / " << al88[i];
            }
        }
    }
}

// Literal results again, independent of NarrowModel. Grey 0x80 in RGB 565 narrows to 16, 32 and
// 16, which packs to 0x8410. Pure blue as luminance is 4701 * 255 >> 16 = 18.
TEST(ImgBltFromArgb, TheTableCases) {
    struct Case {
        unsigned format;
        uint32_t argb;
        uint32_t value;
    } const cases[] = {
        {GR_FORMAT_RGB565, 0xFF808080, 0x8410},
        {GR_FORMAT_RGB565, 0xFFFFFFFF, 0xFFFF},
        {GR_FORMAT_ARGB4444, Argb(128, 255, 127, 0), 0x8F80},
        {GR_FORMAT_L8, 0xFF0000FF, 18},
        {GR_FORMAT_L8, 0xFF00FF00, 181},
        {GR_FORMAT_L8, 0xFFFF0000, 56},
        {GR_FORMAT_L8, 0xFFFFFFFF, 255},
        {GR_FORMAT_L8, 0xFF000000, 0},
        {GR_FORMAT_ARGB1555, 0x7FFFFFFF, 0x7FFF},
        {GR_FORMAT_AL8, 0x00FFFFFF, 255},
        {GR_FORMAT_XRGB8888, 0x12345678, 0x12345678},
        {GR_FORMAT_RGB888, 0x12345678, 0x345678},
        {GR_FORMAT_RGB555, 0xFFFFFFFF, 0x7FFF},
        {GR_FORMAT_VU88, 0xFF8080FF, 0x0000},
        {GR_FORMAT_VU88, 0x00FF0000, 0x807F}, // R 255, G 0: U 127, V -128
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(c.format, {c.argb})[0], c.value) << "format " << c.format << " argb " << std::hex << c.argb;
}

TEST(ImgBltFromArgb, PalettedPixelsGoThroughTheInverseTable) {
    // An inverse made by hand: index = low byte of the 5:6:5 key, transparent 200.
    std::vector<uint8_t> inverse(IMG_PAL_INVERSE_BYTES);
    // Neighbouring keys get different indices, so a key that is off by one in any place is
    // noticed. The product is cut to its low byte.
    for (uint32_t k = 0; k < 65536; ++k)
        inverse[k] = (uint8_t)(k * 7);
    // The slot after the 65,536 colour keys is the index for transparent pixels, so the table
    // needs at least 65,537 bytes.
    inverse[65536] = 200;
    // Alpha 0x7F and 0x80 lie on the two sides of the threshold with the same colour. The six
    // pixels form two rows of three.
    std::vector<uint32_t> argb = {0x7FFFFFFF, 0x80FFFFFF, 0xFF808080, 0x00123456, 0xFF0000FF, 0x7F000000};
    std::vector<uint32_t> out = Narrow(GR_FORMAT_P8, argb, inverse.data(), 2, 4, 3);
    EXPECT_EQ(out[0], 200u); // alpha 127: transparent whatever the colour
    // 0xFFFF * 7 is 0x6FFF9, so index 249 is expected. This and the other two opaque results
    // differ from 200, the transparent index.
    EXPECT_EQ(out[1], (uint32_t)(uint8_t)(0xFFFF * 7));
    EXPECT_EQ(out[2], (uint32_t)(uint8_t)(0x8410 * 7));
    EXPECT_EQ(out[3], 200u);
    EXPECT_EQ(out[4], (uint32_t)(uint8_t)(0x001F * 7));
    EXPECT_EQ(out[5], 200u);
}

// Widening and then narrowing must lose nothing, because the rounding undoes the bit replication.
// The 5-bit value 17 widens to 8 * 17 + 4 = 140, and (140 - 4 + 4) >> 3 is 17 again.
TEST(ImgBltRoundTrip, PackedValuesComeBackThroughArgb) {
    struct Case {
        unsigned format;
        uint32_t values;
        // RGB 555 is the one case with a smaller mask: its bit 15 is ignored on the way in and
        // comes back as 0.
        uint32_t keep; // bits that survive
    } const cases[] = {
        {GR_FORMAT_ARGB4444, 65536, 0xFFFF}, {GR_FORMAT_ARGB1555, 65536, 0xFFFF}, {GR_FORMAT_RGB565, 65536, 0xFFFF},
        {GR_FORMAT_RGB555, 65536, 0x7FFF},   {GR_FORMAT_AL88, 65536, 0xFFFF},     {GR_FORMAT_VU88, 65536, 0xFFFF},
        {GR_FORMAT_AL44, 256, 0xFF},         {GR_FORMAT_L8, 256, 0xFF},           {GR_FORMAT_A8, 256, 0xFF},
        {GR_FORMAT_AL8, 256, 0xFF},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> values = AllValues(c.values);
        std::vector<uint32_t> back = Narrow(c.format, Widen(c.format, values));
        unsigned wrong = 0;
        for (uint32_t v = 0; v < c.values && wrong < 5; ++v)
            if (back[v] != (v & c.keep)) {
                ++wrong;
                ADD_FAILURE() << "format " << c.format << " value " << std::hex << v << " comes back " << back[v];
            }
    }
}

// ---- direct packed conversions -------------------------------------------------------------

// The stored values written from the conversions' rules.
uint32_t PaletteColour(uint32_t index, const uint32_t* palette) {
    return palette[index] & 0xffffff; // the entry's alpha dropped
}
// The palette parameter is unused and unnamed; it is there so that the three rule functions fit
// one function pointer type.
uint32_t WhiteWithAlpha(uint32_t a, const uint32_t*) {
    return ((a - a / 16 + 8) / 16) << 12 | 0xFFF; // the alpha nibble rounded
}
uint32_t GreyRgb565(uint32_t g, const uint32_t*) {
    // The same grey is rounded separately for the 5-bit and the 6-bit fields. For 0x80 that is 16
    // and 32.
    const uint32_t five = (g - g / 32 + 4) / 8, six = (g - g / 64 + 2) / 4;
    return five << 11 | six << 5 | five;
}

TEST(ImgBltDirect, EveryByteOfTheThreeSources) {
    uint32_t palette[256];
    // For index 255 the product carries into the alpha byte, which does no harm here because
    // PaletteColour masks that byte away.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = (255 - i) << 24 | i * 0x010203; // an alpha that must not arrive
    // Every source byte once, in two rows whose pitches leave gaps the routine must skip.
    std::vector<uint8_t> source(2 * 130, 0);
    // Rows of 128 pixels at a pitch of 130, so byte i lies at column i % 128 of row i / 128 and
    // two zero bytes follow each row.
    for (unsigned i = 0; i < 256; ++i)
        source[(i / 128) * 130 + i % 128] = (uint8_t)i;
    struct Case {
        unsigned dest, source;
        // Gives the stored destination pixel for one source byte. The palette is passed to each
        // rule, though just the P 8 rule reads it.
        uint32_t (*want)(uint32_t byte, const uint32_t* palette);
    } const cases[] = {
        {GR_FORMAT_RGB888, GR_FORMAT_P8, PaletteColour},
        {GR_FORMAT_ARGB4444, GR_FORMAT_A8, WhiteWithAlpha},
        {GR_FORMAT_RGB565, GR_FORMAT_L8, GreyRgb565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "destination " << c.dest << " source " << c.source);
        const ImgBltRoutine* routine = ImgBltFind(c.dest, c.source, 0);
        ASSERT_TRUE(routine);
        const unsigned bytes = BytesOf(c.dest);
        // Seven extra bytes make the pitch odd for each of the three destinations, so a routine
        // cannot rely on aligned rows.
        const size_t pitch = 128 * bytes + 7;
        std::vector<uint8_t> dest(2 * pitch, 0xCD);
        routine->Blt(dest.data(), nullptr, nullptr, pitch, source.data(), palette, 130, {128, 2});
        for (unsigned i = 0; i < 256; ++i) {
            // Cleared for each pixel because the copy below fills two or three of its four bytes.
            uint32_t got = 0;
            std::memcpy(&got, &dest[(i / 128) * pitch + (i % 128) * bytes], bytes);
            ASSERT_EQ(got, c.want(i, palette)) << "byte " << i;
        }
        // Checks the seven bytes between the first and the second row.
        for (size_t p = 128 * bytes; p < pitch; ++p)
            ASSERT_EQ(dest[p], 0xCD) << "gap byte " << p;
    }
    // Hand-picked values: alpha 0x87 rounds up to nibble 8, 0x77 is 7; grey 0x80 is
    // 0x8410; the palette's colour without its alpha.
    EXPECT_EQ(WhiteWithAlpha(0x87, nullptr), 0x8FFFu);
    // 0x77 is 119, and (119 - 7 + 8) / 16 is 7 with a remainder, just below the step to 8.
    EXPECT_EQ(WhiteWithAlpha(0x77, nullptr), 0x7FFFu);
    EXPECT_EQ(GreyRgb565(0x80, nullptr), 0x8410u);
    EXPECT_EQ(PaletteColour(1, palette), 0x010203u);
}

// ---- same-format routines -----------------------------------------------------------------

struct CopyShape {
    unsigned format;
    // Measured in pixels for block formats as well.
    ImgDims dims;
    size_t destPitch, sourcePitch;
    // For block formats these are rows of blocks, and partial blocks count as whole ones. DXTA at
    // 6 x 5 pixels covers 2 x 2 blocks of 8 bytes, hence 2 rows of 16 bytes.
    size_t rows, rowBytes; // what must be copied
};

// Checks every byte of the destination: those inside the rectangle must come from the source row,
// and padding or rows beyond it must keep their fill. Equal and unequal pitches are both covered.
TEST(ImgBltSame, CopiesMoveOnlyTheRectanglesRows) {
    const CopyShape shapes[] = {
        {GR_FORMAT_ARGB8888, {3, 2}, 12, 12, 2, 12}, // contiguous
        {GR_FORMAT_ARGB8888, {3, 2}, 20, 16, 2, 12}, // wider pitches
        {GR_FORMAT_RGB888, {5, 3}, 15, 15, 3, 15},   // odd width, contiguous
        {GR_FORMAT_RGB888, {5, 3}, 16, 21, 3, 15},   // odd width, pitches
        {GR_FORMAT_L8, {7, 1}, 7, 9, 1, 7},          // one pitch packed only
        {GR_FORMAT_VU88, {1, 5}, 2, 2, 5, 2},        // one column
        {GR_FORMAT_DXT1, {2, 2}, 8, 8, 1, 8},        // one block cut on two sides
        {GR_FORMAT_DXT5, {4, 8}, 16, 16, 2, 16},     // two blocks of 16 bytes
        {GR_FORMAT_DXT5, {4, 8}, 48, 32, 2, 16},     // with wider pitches
        {GR_FORMAT_DXTA, {6, 5}, 16, 24, 2, 16},     // cut blocks at right and bottom
        {GR_FORMAT_ARGB8888, {0, 4}, 16, 16, 0, 0},  // nothing
        {GR_FORMAT_DXT3, {8, 0}, 32, 32, 0, 0},      // nothing
        {GR_FORMAT_P8, {4, 2}, 4, 4, 2, 4},          // indices as they are
    };
    for (const CopyShape& s : shapes) {
        SCOPED_TRACE(testing::Message() << "format " << s.format << " " << s.dims.x << " x " << s.dims.y << " pitches "
                                        << s.destPitch << "/" << s.sourcePitch);
        const ImgBltRoutine* copy = ImgBltFind(s.format, s.format, 0);
        ASSERT_TRUE(copy);
        // An empty rectangle still gets two rows of memory, so that a routine which copies
        // something anyway writes over marked bytes and is caught.
        const size_t rowsAllocated = s.rows ? s.rows : 2;
        std::vector<uint8_t> source(s.sourcePitch * rowsAllocated), dest(s.destPitch * rowsAllocated, 0xEE);
        // Under this pattern the fill value 0xEE would first occur at byte 97, and the largest
        // source here has 64 bytes. A copied byte can therefore not pass for an untouched one.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = (uint8_t)(i * 13 + 1);
        copy->Blt(dest.data(), nullptr, nullptr, s.destPitch, source.data(), nullptr, s.sourcePitch, s.dims);
        for (size_t r = 0; r < rowsAllocated; ++r)
            for (size_t b = 0; b < s.destPitch; ++b) {
                const bool inside = r < s.rows && b < s.rowBytes;
                const uint8_t want = inside ? source[r * s.sourcePitch + b] : 0xEE;
                ASSERT_EQ(dest[r * s.destPitch + b], want) << "row " << r << " byte " << b;
            }
    }
}

// For these formats the registered blend has to behave like the plain copy, so the expected result
// is simply the source bytes within the rectangle.
TEST(ImgBltSame, BlendedBlitsOfFormatsWithoutAlphaAreCopies) {
    for (unsigned f : {GR_FORMAT_RGB888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_L8, GR_FORMAT_VU88,
                       GR_FORMAT_DXTA, GR_FORMAT_DXTL}) {
        const ImgBltRoutine* blended = ImgBltFind(f, f, BLEND);
        ASSERT_TRUE(blended) << f;
        // Eight rows of 32 bytes. Zero marks an untouched destination byte, and the source pattern
        // below has its one zero at byte 255, outside every copied row.
        std::vector<uint8_t> source(256), dest(256, 0);
        for (size_t i = 0; i < 256; ++i)
            source[i] = (uint8_t)(i + 1);
        blended->Blt(dest.data(), nullptr, nullptr, 32, source.data(), nullptr, 32, ImgDims{4, 8});
        // Every row's bytes arrive: 4 pixels or one block per row.
        const bool blocks = ImgFmtClassify(f) & IMG_FMT_COMPRESSED;
        // A block holds 16 pixels, so its size in bytes is bits per pixel * 16 / 8, or twice the
        // bits per pixel. At 4 bits that is 8 bytes.
        const size_t rowBytes = blocks ? (size_t)ImgFmtGetBitsPerPixel(f) * 2 : 4 * BytesOf(f);
        // Eight pixel rows are two rows of 4 x 4 blocks, so for block formats the remaining
        // pitches of the buffer must stay zero.
        const size_t rows = blocks ? 2 : 8;
        for (size_t b = 0; b < 256; ++b) {
            const bool inside = b / 32 < rows && b % 32 < rowBytes;
            EXPECT_EQ(dest[b], inside ? source[b] : 0) << f << " byte " << b;
        }
    }
}

TEST(ImgBltSame, AlphaHalfCopyKeepsTheDestinationColourHalf) {
    for (unsigned f : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        // 12 x 8 pixels: 3 x 2 blocks; pitches one block wider than the rows.
        const size_t pitch = 4 * 16;
        std::vector<uint8_t> source(2 * pitch), dest(2 * pitch), before;
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = (uint8_t)(i * 5 + 3);
            dest[i] = (uint8_t)(i * 11 + 7);
        }
        // The blit changes dest in place, so its earlier bytes are saved for the comparison of the
        // colour halves.
        before = dest;
        ImgBltFind(f, f, KEEP_RGB)
            ->Blt(dest.data(), nullptr, nullptr, pitch, source.data(), nullptr, pitch, ImgDims{12, 8});
        for (size_t i = 0; i < dest.size(); ++i) {
            const size_t block = (i % pitch) / 16, byte = i % 16;
            // The alpha half is the first 8 bytes of a 16-byte block. The fourth block of each
            // pitch lies outside the 12-pixel rectangle and must stay as it was.
            const bool alphaHalf = block < 3 && byte < 8;
            EXPECT_EQ(dest[i], alphaHalf ? source[i] : before[i]) << f << " byte " << i;
        }
    }
}

// The 8 bytes of a DXT1 block: two 5:6:5 endpoints and 16 indices of 2 bits, the first texel in
// the lowest bits, so each byte of idx is one row. With c0 > c1 the block has four opaque colours;
// otherwise it has three, and index 3 is transparent.
struct Dxt1Block {
    uint16_t c0, c1;
    uint32_t idx;
};

// Lays both blocks out as bytes, runs the colour-keeping DXT1 routine over a single 4 x 4 block
// and returns the destination as it is afterwards. The source is passed by value and stays
// unchanged for the caller.
Dxt1Block Transfer(Dxt1Block dest, Dxt1Block source) {
    uint8_t d[8], s[8];
    std::memcpy(d, &dest.c0, 2);
    std::memcpy(d + 2, &dest.c1, 2);
    std::memcpy(d + 4, &dest.idx, 4);
    std::memcpy(s, &source.c0, 2);
    std::memcpy(s + 2, &source.c1, 2);
    std::memcpy(s + 4, &source.idx, 4);
    // DXT1 has no separate alpha half to copy, so this routine must carry the source's transparent
    // texels over by changing the destination's indices and, where needed, the order of its
    // endpoints.
    ImgBltFind(GR_FORMAT_DXT1, GR_FORMAT_DXT1, KEEP_RGB)->Blt(d, nullptr, nullptr, 8, s, nullptr, 8, ImgDims{4, 4});
    Dxt1Block out;
    std::memcpy(&out.c0, d, 2);
    std::memcpy(&out.c1, d + 2, 2);
    std::memcpy(&out.idx, d + 4, 4);
    return out;
}

// Texels transparent in the source become index 3 in the destination. A four-colour destination
// has no transparent index, so its endpoints are swapped to make c0 the smaller, and the visible
// texels then take index 0. Where source and destination are both opaque, or both wholly
// transparent, the block stays as it was.
TEST(ImgBltSame, TransparencyTransferCases) {
    struct Case {
        const char* what;
        // To trace one case: a source row 0xE4 holds the indices 0, 1, 2, 3. Just the last is
        // transparent, so the wanted row is 0xC0: index 3 in the fourth texel and 0 in the others.
        // In a row 0x0F the first two texels are transparent.
        Dxt1Block dest, source, want;
    } const cases[] = {
        {"opaque onto opaque: untouched",
         {0xF800, 0x001F, 0x1B1B1B1B},
         {0x07E0, 0x0001, 0xFFFFFFFF},
         {0xF800, 0x001F, 0x1B1B1B1B}},
        {"opaque onto three-colour: one opaque colour",
         {0x0010, 0x8000, 0xFFFF0000},
         {0x07E0, 0x0001, 0xFFFFFFFF},
         {0x0010, 0x8000, 0x00000000}},
        {"two transparent rows onto four-colour: swapped, rows 0 and 1 transparent",
         {0xF800, 0x001F, 0x12345678},
         {0x0001, 0x07E0, 0x0000FFFF},
         {0x001F, 0xF800, 0x0000FFFF}},
        {"both wholly transparent: untouched",
         {0x0001, 0x0002, 0xFFFFFFFF},
         {0x0003, 0x0004, 0xFFFFFFFF},
         {0x0001, 0x0002, 0xFFFFFFFF}},
        {"indices 1 and 2 of a three-colour source stay visible",
         {0x1234, 0x1000, 0},
         {0x0000, 0x0001, 0xE4E4E4E4},
         {0x1000, 0x1234, 0xC0C0C0C0}},
        {"equal source endpoints count as three-colour",
         {0x2000, 0x1000, 0},
         {0x0005, 0x0005, 0x0000000F},
         {0x1000, 0x2000, 0x0000000F}},
    };
    for (const Case& c : cases) {
        Dxt1Block got = Transfer(c.dest, c.source);
        // The endpoints are checked apart from the indices, because their order alone decides
        // whether index 3 means transparent.
        EXPECT_EQ(got.c0, c.want.c0) << c.what;
        EXPECT_EQ(got.c1, c.want.c1) << c.what;
        EXPECT_EQ(got.idx, c.want.idx) << c.what;
    }
}

} // namespace

} // namespace ImgBltRoutinesTestLocal
