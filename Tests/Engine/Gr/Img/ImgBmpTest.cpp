// BMP files: decoding beside stb_image on the same bytes (uncompressed and bit-field
// files), formats by header, identify's refusals and the sizes no image block holds,
// RLE8 streams of the fixture writer (row ends, end-of-line escapes, deltas, deltas
// past the top), rows missing from the data, and the savers' files and round trips.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ImgBmpTestLocal {

namespace {

// The fill byte presets the destination, so a test can tell pixels the decoder wrote from pixels
// it left untouched: those still read 0xCD.
ImgFileDecoded Decode(const ImgFileBytes& file, uint8_t fill = 0xCD) {
    return ImgFileDecode(ImgBmpIdentify, ImgBmpDecode, file, fill);
}

BmpSpec Spec(uint16_t bitCount, uint32_t width, uint32_t height, uint32_t compression = 0) {
    BmpSpec s;
    s.bitCount = bitCount;
    s.width = width;
    s.height = height;
    s.compression = compression;
    return s;
}

// Entries are 0x00RRGGBB. The fourth noise byte of each group is skipped, so the top byte stays 0
// and any alpha seen after decoding was put there by the decoder.
std::vector<uint32_t> Palette(unsigned n, uint32_t seed) {
    std::vector<uint32_t> out(n);
    const ImgFileBytes noise = ImgFileNoise(4 * n, seed);
    for (unsigned i = 0; i < n; ++i)
        out[i] = noise[4 * i] | noise[4 * i + 1] << 8 | noise[4 * i + 2] << 16;
    return out;
}

// Both sides of the stb comparison go through this, so only colour counts and the two decoders may
// differ in alpha.
std::vector<uint32_t> Rgb(std::vector<uint32_t> pixels) {
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

} // namespace

// Format follows from the header alone: 32 bits without compression decode to RGB888, while the
// same depth with bit-field masks gives XRGB8888. Rows without bit fields leave their masks at 0.
TEST(ImgBmpDecode, MatchesStbImageOnTheSameBytes) {
    struct Case {
        const char* name;
        uint16_t bitCount;
        uint32_t compression;
        uint32_t masks[3];
        unsigned format;
    } cases[] = {
        {"rgb 24", 24, 0, {}, GR_FORMAT_RGB888},
        {"rgb 32", 32, 0, {}, GR_FORMAT_RGB888},
        {"rgb 16", 16, 0, {}, GR_FORMAT_RGB555},
        {"p 8", 8, 0, {}, GR_FORMAT_P8},
        {"bit fields 565", 16, 3, {0xF800, 0x7E0, 0x1F}, GR_FORMAT_RGB565},
        {"bit fields 555", 16, 3, {0x7C00, 0x3E0, 0x1F}, GR_FORMAT_RGB555},
        {"bit fields xrgb", 32, 3, {0xFF0000, 0xFF00, 0xFF}, GR_FORMAT_XRGB8888},
    };
    const uint32_t width = 13, height = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = Spec(c.bitCount, width, height, c.compression);
        if (c.compression == 3) {
            spec.writeMasks = true;
            spec.redMask = c.masks[0];
            spec.greenMask = c.masks[1];
            spec.blueMask = c.masks[2];
        }
        std::vector<uint32_t> palette;
        if (c.bitCount == 8) {
            palette = Palette(256, 3);
            spec.colorsUsed = 256;
        }
        // File rows are padded to a multiple of 4 bytes. At width 13 a 24-bit row holds 39 bytes
        // and takes 40, a 16-bit row 26 and takes 28, an 8-bit row 13 and takes 16, so a decoder
        // that ignored padding would shear the picture.
        const size_t rowBytes = ((size_t)width * c.bitCount / 8 + 3) / 4 * 4;
        ImgFileBytes pixels = ImgFileNoise(rowBytes * height, 4);
        // A red mask other than 0xF800 picks both 555 cases, including the uncompressed one whose
        // masks are 0. Pixels are little-endian, so the odd bytes hold the top bit.
        if (c.bitCount == 16 && c.masks[0] != 0xF800)
            for (size_t i = 1; i < pixels.size(); i += 2)
                pixels[i] &= 0x7F; // stb keeps no unused top bit
        const ImgFileBytes file = BmpWrite(spec, palette, pixels);
        const ImgFileDecoded d = Decode(file);
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(c.format, d.format);
        int w = 0, h = 0;
        const std::vector<uint32_t> reference = ImgFileStbArgb(file, &w, &h);
        ASSERT_EQ((int)width, w);
        ASSERT_EQ((int)height, h);
        EXPECT_EQ(Rgb(reference), Rgb(d.Argb()));
    }
}

// The 4, 8, 12 and 16 closing each pixel must vanish, leaving three bytes per pixel in the decoded
// level.
TEST(ImgBmpDecode, ThirtyTwoBitFilesDropTheirFourthByte) {
    const ImgFileBytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const ImgFileDecoded d = Decode(BmpWrite(Spec(32, 2, 2), {}, pixels));
    ASSERT_EQ(1, d.ok);
    EXPECT_EQ(GR_FORMAT_RGB888, d.format);
    // Bottom row first in the file.
    EXPECT_EQ((ImgFileBytes{9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7}), d.bits[0]);
}

TEST(ImgBmpIdentify, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        // Each patch spoils one aspect of a valid 24-bit 3 x 3 spec. The lambdas capture nothing,
        // which lets them convert to this plain function pointer.
        void (*patch)(BmpSpec&);
    } cases[] = {
        {"file size", [](BmpSpec& s) { s.fileSize = 999; }},
        {"reserved", [](BmpSpec& s) { s.reserved = 1; }},
        {"pixel offset inside the header", [](BmpSpec& s) { s.offBits = 40; }},
        {"info size 15", [](BmpSpec& s) { s.infoSize = 15; }},
        {"planes", [](BmpSpec& s) { s.planes = 2; }},
        {"4 bits", [](BmpSpec& s) { s.bitCount = 4; }},
        {"compression 2", [](BmpSpec& s) { s.compression = 2; }},
        {"rle8 of 24 bits", [](BmpSpec& s) { s.compression = 1; }},
        {"bit fields of no format", [](BmpSpec& s) { s.compression = 3, s.writeMasks = true, s.redMask = 7; }},
        {"bit fields wider than the pixel",
         [](BmpSpec& s) {
             // These masks are the ones a 32-bit XRGB file uses, so only the 16-bit depth makes
             // them wrong: red lies wholly above bit 15.
             s.bitCount = 16, s.compression = 3, s.writeMasks = true, s.redMask = 0xFF0000, s.greenMask = 0xFF00,
             s.blueMask = 0xFF;
         }},
        {"image size short", [](BmpSpec& s) { s.imageSize = 20; }},
        {"image size past the file", [](BmpSpec& s) { s.imageSize = 5000; }},
        {"width 0", [](BmpSpec& s) { s.width = 0; }},
        {"height 0", [](BmpSpec& s) { s.height = 0; }},
        {"top-down", [](BmpSpec& s) { s.height = (uint32_t)-3; }},
        {"palette without room", [](BmpSpec& s) { s.bitCount = 8, s.colorsUsed = 300; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = Spec(24, 3, 3);
        c.patch(spec);
        // A 3-pixel row takes 9 bytes padded to 12, so the image needs 36 of these 48 bytes. An
        // image size of 20 is therefore too short, and 5000 runs past the end of the file.
        EXPECT_EQ(0, Decode(BmpWrite(spec, {}, ImgFileNoise(48, 1))).ok);
    }
    // The unpatched spec must pass, otherwise the refusals above would prove nothing about their
    // patches.
    EXPECT_EQ(1, Decode(BmpWrite(Spec(24, 3, 3), {}, ImgFileNoise(48, 1))).ok);
    // 29 bytes end before the usual 54 bytes of headers, and the signature reads BB instead of BM.
    EXPECT_EQ(0, Decode(ImgFileBytes(29, 'B')).ok);

    // 54 bytes claiming 70,000 x 70,000 pixels with an image size of 0.
    for (const uint16_t bits : {8, 24}) {
        // The pixel count is 4,900,000,000, which is above 2^32 and would wrap to 605,032,704 in
        // 32 bits. A size check done in 32-bit arithmetic would work from that smaller number.
        BmpSpec huge = Spec(bits, 70000, 70000);
        huge.offBits = 54;
        const ImgFileBytes file = BmpWrite(huge, {}, {});
        ASSERT_EQ(54u, file.size());
        EXPECT_EQ(0, Decode(file).ok);
    }
}

TEST(ImgBmpDecode, RowsMissingFromTheDataAreLeftAlone) {
    // Image size 0, so identify cannot know: one whole row and a part are there.
    ImgFileLogCapture log;
    // Both captures must exist before the decode to see what it reports. Short data is expected to
    // be logged, not asserted on.
    AssertCapture asserts;
    // A row is 6 bytes padded to 8, so 13 bytes hold the bottom row and 5 bytes of the next. The
    // partial row is not copied at all.
    const ImgFileDecoded d = Decode(BmpWrite(Spec(24, 2, 3), {}, ImgFileNoise(8 + 5, 2)));
    ASSERT_EQ(1, d.ok);
    // Relies on the noise for one seed starting with the same bytes whatever length is asked for.
    const ImgFileBytes noise = ImgFileNoise(8, 2);
    // The bottom row comes first in the file but last in the decoded level, at bytes 12 to 17 of
    // 18.
    EXPECT_EQ(ImgFileBytes(noise.begin(), noise.begin() + 6), ImgFileBytes(d.bits[0].begin() + 12, d.bits[0].end()));
    EXPECT_EQ(ImgFileBytes(12, 0xCD), ImgFileBytes(d.bits[0].begin(), d.bits[0].begin() + 12));
    EXPECT_TRUE(log.Saw(u"ImgBmp"));
    EXPECT_TRUE(asserts.Reports().empty());
}

// Pixels passed over by an end of line, the end of the bitmap or the end of the data become 255,
// while those skipped by a delta become 0. Neither is the 0xCD fill, so the decoder writes them
// itself. A delta of 3, 1 from the start zeroes the bottom row and three pixels of the middle one,
// and the closing escape sets the rest to 255.
TEST(ImgBmpDecode, Rle8Streams) {
    struct Case {
        const char* name;
        // In the literal case 4, 1 has filled the row, so 0, 3 consumes no data: 9, 0 is then
        // taken as a run and dropped, and 0, 0 ends the line so that 4, 2 lands in the middle row.
        // Had the literal's bytes been consumed, they would have swallowed that end of line and
        // left the middle row at 255.
        ImgFileBytes stream;
        // In the overflow case the run of 6 writes four pixels and loses two, and the run 3, 8 is
        // lost as well, because nothing wraps into the next row. Only 0, 0 opens it.
        ImgFileBytes expected; // top row first, 4 x 3
    } cases[] = {
        {"rows ending at the row end", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}, {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"end of line at the start of the open row",
         {0, 0, 4, 2, 0, 0, 4, 3, 0, 0},
         {3, 3, 3, 3, 2, 2, 2, 2, 255, 255, 255, 255}},
        {"end of line inside a row", {2, 5, 0, 0, 0, 1}, {255, 255, 255, 255, 255, 255, 255, 255, 5, 5, 255, 255}},
        {"delta", {0, 2, 3, 1, 0, 1}, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0}},
        {"overflowing run dropped until end of line",
         {6, 7, 3, 8, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1},
         {255, 255, 255, 255, 1, 2, 3, 255, 7, 7, 7, 7}},
        {"literal outside the open row is not read",
         {4, 1, 0, 3, 9, 0, 0, 0, 4, 2, 0, 1},
         {255, 255, 255, 255, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"delta past the top", {1, 6, 0, 2, 0, 255, 4, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}},
        {"data ends early", {4, 1}, {255, 255, 255, 255, 255, 255, 255, 255, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = Spec(8, 4, 3, 1);
        // The file carries two colours, yet streams use indices up to 255. Entries beyond the
        // file's palette must come back opaque black, as entry 2 shows.
        spec.colorsUsed = 2;
        AssertCapture asserts;
        const ImgFileDecoded d = Decode(BmpWrite(spec, {0x112233, 0x445566}, c.stream));
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(GR_FORMAT_P8, d.format);
        EXPECT_EQ(c.expected, d.bits[0]);
        EXPECT_EQ(0xFF112233u, d.palette[0]);
        EXPECT_EQ(0xFF445566u, d.palette[1]);
        EXPECT_EQ(0xFF000000u, d.palette[2]);
        // Streams that overflow, jump past the top or stop early are treated as bad input, not as
        // programming errors, so no assert may fire.
        EXPECT_TRUE(asserts.Reports().empty());
    }
}

TEST(ImgBmpSave, RleOfOneColourAndTheFallbackForNoise) {
    const ImgDims dims{256, 256};
    const std::vector<uint32_t> palette = Palette(256, 5);
    const ImgFileBytes flat =
        ImgFileSave(ImgBmpSaveRle, {ImgFileBytes(65536, 42)}, palette.data(), GR_FORMAT_P8, dims, 1);
    ASSERT_FALSE(flat.empty());
    // A run count is one byte, so 256 equal pixels need a run of 255 and a run of 1. With the
    // two-byte escape that makes 6 bytes a row, after 54 bytes of headers and 1024 of palette.
    ASSERT_EQ(54u + 1024 + 256 * 6, flat.size());
    // Byte 30 is the low byte of the header's compression field, where 1 means RLE8 and 0
    // uncompressed.
    EXPECT_EQ(1, flat[30]);
    for (unsigned r = 0; r < 256; ++r) {
        const uint8_t* row = flat.data() + 54 + 1024 + 6 * r;
        // The last row closes with end of bitmap (0, 1) in place of end of line (0, 0).
        EXPECT_EQ((ImgFileBytes{255, 42, 1, 42, 0, (uint8_t)(r == 255 ? 1 : 0)}), ImgFileBytes(row, row + 6)) << r;
    }
    const ImgFileDecoded back = Decode(flat);
    ASSERT_EQ(1, back.ok);
    EXPECT_EQ(ImgFileBytes(65536, 42), back.bits[0]);

    // Noise has hardly any runs to shorten, so the saver gives up RLE and writes plain pixels.
    // Headers and palette take 1078 bytes, rounded up to 1080.
    const ImgFileBytes noisy =
        ImgFileSave(ImgBmpSaveRle, {ImgFileNoise(65536, 6)}, palette.data(), GR_FORMAT_P8, dims, 1);
    // Uncompressed pixels start at the header's size rounded up to 4.
    ASSERT_EQ(1080u + 65536, noisy.size());
    EXPECT_EQ(0, noisy[30]);
    EXPECT_EQ(1080, noisy[10] | noisy[11] << 8);
}

TEST(ImgBmpSave, EverySavableFormatReadsBack) {
    // With 7 pixels, rows of 8, 16 and 24 bits all need padding in the file, while the level
    // passed in is tightly packed. The savers must add it and the decoder strip it.
    const ImgDims dims{7, 5};
    std::vector<uint32_t> palette = Palette(256, 7);
    palette[3] |= 0x80000000; // BMP keeps no alpha
    for (const unsigned format :
         {GR_FORMAT_XRGB8888, GR_FORMAT_RGB888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_P8}) {
        for (const ImgSaveProc save : {ImgBmpSave, ImgBmpSaveRle}) {
            SCOPED_TRACE(format);
            ImgFileBytes level = ImgFileNoise((size_t)dims.x * dims.y * ImgFmtGetBitsPerPixel(format) / 8, format);
            // Ten equal indices cover the first row and three pixels of the second, giving the RLE
            // saver runs that meet a row end as well as noise.
            if (format == GR_FORMAT_P8)
                for (size_t i = 0; i < 10; ++i)
                    level[i] = 3;
            if (format == GR_FORMAT_RGB555)
                for (size_t i = 1; i < level.size(); i += 2)
                    level[i] &= 0x7F;
            const ImgFileBytes file = ImgFileSave(save, {level}, palette.data(), format, dims, 1);
            ASSERT_FALSE(file.empty());
            const ImgFileDecoded d = Decode(file);
            ASSERT_EQ(1, d.ok);
            EXPECT_EQ(format, d.format);
            // For XRGB8888 this includes the unused fourth byte, which has to survive the round
            // trip.
            EXPECT_EQ(level, d.bits[0]);
            if (format == GR_FORMAT_P8) {
                std::vector<uint32_t> opaque = palette;
                // Entry 3 went in with alpha 0x80 and the others with 0, and all of them must come
                // back as 0xFF.
                for (uint32_t& p : opaque)
                    p |= 0xFF000000;
                EXPECT_EQ(opaque, d.palette);
            }
        }
    }
    const ImgFileBytes level = ImgFileNoise(16 * 4, 1);
    // Savers refuse by returning no file: here for a format with alpha, then for L8, then for a
    // second level, which a BMP has no place for.
    EXPECT_TRUE(ImgFileSave(ImgBmpSave, {level}, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgBmpSave, {level}, nullptr, GR_FORMAT_L8, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgBmpSave, {level, level}, nullptr, GR_FORMAT_RGB888, ImgDims{4, 4}, 2).empty());
}

} // namespace ImgBmpTestLocal
