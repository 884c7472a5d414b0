// PSD and raw files: RGB documents beside stb_image, alpha and extra channels, indexed
// palettes, PackBits packets, the saver's planes and sizes, the raw writer, and the
// soft stops on documents that end early or lie about their sections.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ImgPsdTestLocal {

namespace {

// Runs a file through the PSD identify and decode pair, so a refusal by either shows up as ok
// being 0.
ImgFileDecoded Psd(const ImgFileBytes& file, uint8_t fill = 0xCD) {
    return ImgFileDecode(ImgPsdIdentify, ImgPsdDecode, file, fill);
}

// Fills in the header fields the tests vary and leaves the rest of PsdSpec at its defaults; the
// depth test changes that field on the result. Modes are the PSD numbers: 1 grey, 2 indexed, 3
// RGB. Compression 0 is raw and 1 is PackBits.
PsdSpec Spec(uint16_t mode, uint16_t channels, uint32_t width, uint32_t height, uint16_t compression = 0) {
    PsdSpec s;
    s.mode = mode;
    s.channels = channels;
    s.width = width;
    s.height = height;
    s.compression = compression;
    return s;
}

// Cuts plane-after-plane data into rows for PsdPackBits, which keeps the channel-by-channel order
// PSD stores. The size of planes must be a multiple of width, or the last slice would run past the
// end.
std::vector<ImgFileBytes> Rows(const ImgFileBytes& planes, uint32_t width) {
    std::vector<ImgFileBytes> rows;
    for (size_t i = 0; i < planes.size(); i += width)
        rows.emplace_back(planes.begin() + i, planes.begin() + i + width);
    return rows;
}

} // namespace

// Covers three and four channels, each raw and in PackBits, and takes stb_image as an independent
// decoder for the expected pixels.
TEST(ImgPsdDecode, RgbDocumentsMatchStbImage) {
    const uint32_t width = 9, height = 5;
    for (const uint16_t channels : {3, 4}) {
        for (const uint16_t compression : {0, 1}) {
            // The trace number reads as channels then compression: 41 is four channels in
            // PackBits.
            SCOPED_TRACE(channels * 10 + compression);
            ImgFileBytes planes = ImgFileNoise((size_t)width * height * channels, channels + compression);
            // stb_image takes colour under partial alpha as matted on white; 0 and 255 it
            // leaves alone.
            for (size_t i = (size_t)width * height * 3; i < planes.size(); ++i)
                planes[i] = planes[i] & 1 ? 255 : 0;
            const ImgFileBytes image = compression ? PsdPackBits(Rows(planes, width)) : planes;
            // The resource and layer sections are given a few bytes here, so the decoder finds the
            // image only if it steps over both by their stored lengths.
            const ImgFileBytes file = PsdWrite(Spec(3, channels, width, height, compression), {}, {1, 2}, {3}, image);
            const ImgFileDecoded d = Psd(file);
            ASSERT_EQ(1, d.ok);
            EXPECT_EQ(channels == 3 ? GR_FORMAT_RGB888 : GR_FORMAT_ARGB8888, d.format);
            int w = 0, h = 0;
            EXPECT_EQ(ImgFileStbArgb(file, &w, &h), d.Argb());
        }
    }
}

TEST(ImgPsdDecode, AlphaExtraChannelsAndPalettes) {
    // R, G, B, A planes of a 2 x 1 document.
    const ImgFileBytes planes = {1, 2, 3, 4, 5, 6, 7, 8};
    const ImgFileDecoded argb = Psd(PsdWrite(Spec(3, 4, 2, 1), {}, {}, {}, planes));
    ASSERT_EQ(1, argb.ok);
    // Pixels are stored as blue, green, red, alpha. The first takes byte 0 of each plane, B 5, G
    // 3, R 1 and A 7; the second takes byte 1 of each.
    EXPECT_EQ((ImgFileBytes{5, 3, 1, 7, 6, 4, 2, 8}), argb.bits[0]);
    const ImgFileBytes saved = ImgFileSave(ImgPsdSave, argb.bits, nullptr, GR_FORMAT_ARGB8888, ImgDims{2, 1}, 1);
    // 40 bytes come before the planes: the 26-byte header, three empty sections of a 4-byte length
    // each, and the 2-byte compression word.
    ASSERT_EQ(40u + 8, saved.size());
    EXPECT_EQ(planes, ImgFileBytes(saved.begin() + 40, saved.end()));

    // Five channels in PackBits: the table counts all five, the fifth is not read.
    const ImgFileBytes five = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // PackBits data starts with a 2-byte count for each row of each channel, here five counts.
    // Skipping just the four channels in use would leave the fifth count to be read as packets.
    const ImgFileDecoded fromFive = Psd(PsdWrite(Spec(3, 5, 2, 1, 1), {}, {}, {}, PsdPackBits(Rows(five, 2))));
    ASSERT_EQ(1, fromFive.ok);
    EXPECT_EQ(GR_FORMAT_ARGB8888, fromFive.format);
    EXPECT_EQ((ImgFileBytes{5, 3, 1, 7, 6, 4, 2, 8}), fromFive.bits[0]);

    // The PSD colour table is planar: 256 reds, then 256 greens, then 256 blues. Each plane gets a
    // different pattern, so swapped or interleaved planes give wrong colours.
    ImgFileBytes table(768);
    for (unsigned i = 0; i < 256; ++i) {
        table[i] = (uint8_t)i;
        table[256 + i] = (uint8_t)(255 - i);
        table[512 + i] = (uint8_t)(i ^ 0x55);
    }
    const ImgFileDecoded indexed = Psd(PsdWrite(Spec(2, 1, 2, 2), table, {}, {}, {0, 1, 2, 200}));
    ASSERT_EQ(1, indexed.ok);
    EXPECT_EQ(GR_FORMAT_P8, indexed.format);
    EXPECT_EQ((ImgFileBytes{0, 1, 2, 200}), indexed.bits[0]);
    EXPECT_EQ(0xFF00FF55u, indexed.palette[0]);
    // Entry 200 is red 0xC8, green 255 - 200 = 0x37 and blue 0xC8 ^ 0x55 = 0x9D, with an opaque
    // alpha added.
    EXPECT_EQ(0xFFC8379Du, indexed.palette[200]);

    // Header 128 makes nothing; 0xFE repeats the next byte three times.
    PsdSpec grey = Spec(1, 1, 4, 1, 1);
    // The leading 0, 5 is the row's byte count. Of the five bytes, 128 is skipped, 0xFE with 7
    // gives 257 - 254 = 3 copies, and 0 with 9 copies one literal, which fills the row of four.
    const ImgFileDecoded packets = Psd(PsdWrite(grey, {}, {}, {}, {0, 5, 128, 0xFE, 7, 0, 9}));
    ASSERT_EQ(1, packets.ok);
    EXPECT_EQ((ImgFileBytes{7, 7, 7, 9}), packets.bits[0]);
}

TEST(ImgPsdDecode, SoftStops) {
    // Each file breaks one promise. The count table needs 3 x 200 x 2 = 1200 bytes and gets 2;
    // 0xFC makes 5 pixels for a row of 2; 0xFF makes 2 for a row of 4; a row count claims 0x7FFF
    // bytes; the raw planes need 64 bytes and get 40; the colour table is 68 bytes short of 768.
    // The last file ends straight after the colour-mode length.
    struct Case {
        const char* name;
        ImgFileBytes file;
    } cases[] = {
        {"resources past the end",
         [] {
             ImgFileBytes f = PsdWrite(Spec(3, 3, 2, 2), {}, {}, {}, ImgFileNoise(12, 1));
             // Byte 30 is the high byte of the big-endian resource length, after the 26-byte
             // header and the 4-byte colour-mode length. The empty section now claims 0x7F000000
             // bytes.
             f[30] = 0x7F;
             return f;
         }()},
        {"layers past the end",
         [] {
             ImgFileBytes f = PsdWrite(Spec(3, 3, 2, 2), {}, {}, {}, ImgFileNoise(12, 1));
             // The layer length follows at byte 34, and this makes it claim 0x01000000 bytes.
             f[34] = 0x01;
             return f;
         }()},
        {"count table past the end", PsdWrite(Spec(3, 3, 2, 200, 1), {}, {}, {}, {0, 2})},
        {"rows decoding long", PsdWrite(Spec(1, 1, 2, 2, 1), {}, {}, {}, {0, 2, 0, 2, 0xFC, 1, 0xFC, 2})},
        {"rows decoding short", PsdWrite(Spec(1, 1, 4, 2, 1), {}, {}, {}, {0, 2, 0, 2, 0xFF, 1, 0xFF, 2})},
        {"row counts past the end", PsdWrite(Spec(1, 1, 4, 2, 1), {}, {}, {}, {0x7F, 0xFF, 0, 2, 0xFD, 1})},
        {"raw planes cut short", PsdWrite(Spec(3, 4, 4, 4), {}, {}, {}, ImgFileNoise(40, 2))},
        {"700 bytes of colour-mode data", PsdWrite(Spec(2, 1, 2, 2), ImgFileNoise(700, 3), {}, {}, {1, 2, 3, 4})},
        {"compression 7", PsdWrite(Spec(1, 1, 2, 1, 7), {}, {}, {}, {0, 3, 1, 5, 6})},
        {"no compression word", ImgFileBytes{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                             0,   0,   2,   0,   0, 0, 2, 0, 8, 0, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both captures live for one case, so a message from an earlier file cannot satisfy a
        // later one. Bad file data must be logged and must not raise an assertion.
        ImgFileLogCapture log;
        AssertCapture asserts;
        const ImgFileDecoded d = Psd(c.file);
        // Files too short to describe their planes at all are refused by identify.
        EXPECT_TRUE(log.Saw(u"ImgPsd"));
        EXPECT_TRUE(asserts.Reports().empty());
        if (!d.ok)
            continue;
        // A colour table of the wrong size is not used in part: all 256 entries come back as
        // opaque black.
        if (d.format == GR_FORMAT_P8) {
            EXPECT_EQ(std::vector<uint32_t>(256, 0xFF000000), d.palette);
        }
    }

    // Refused: the 26-byte header of 100,000 x 100,000 pixels, a zero side, modes.
    const ImgFileBytes huge = PsdWrite(Spec(3, 3, 100000, 100000), {}, {}, {}, {});
    // The pixels would take 3 x 100,000 x 100,000 = 30 billion bytes, more than 32 bits can count,
    // so the size must be refused from the header.
    EXPECT_EQ(0, Psd(ImgFileBytes(huge.begin(), huge.begin() + 26)).ok);
    EXPECT_EQ(0, Psd(PsdWrite(Spec(3, 3, 0, 4), {}, {}, {}, {})).ok);
    EXPECT_EQ(0, Psd(PsdWrite(Spec(3, 3, 4, 0), {}, {}, {}, {})).ok);
    // The channel count must suit the mode: RGB with two channels, indexed with three and grey
    // with none are refused, and so is mode 4, CMYK, whatever its count.
    EXPECT_EQ(0, Psd(PsdWrite(Spec(3, 2, 4, 4), {}, {}, {}, {})).ok);
    EXPECT_EQ(0, Psd(PsdWrite(Spec(2, 3, 4, 4), {}, {}, {}, {})).ok);
    EXPECT_EQ(0, Psd(PsdWrite(Spec(4, 4, 4, 4), {}, {}, {}, {})).ok);
    EXPECT_EQ(0, Psd(PsdWrite(Spec(1, 0, 4, 4), {}, {}, {}, {})).ok);
    PsdSpec deep = Spec(3, 3, 4, 4);
    deep.depth = 16;
    EXPECT_EQ(0, Psd(PsdWrite(deep, {}, {}, {}, {})).ok);
}

// Saves and decodes each format PSD can hold here, then checks that the formats it cannot hold
// give an empty result.
TEST(ImgPsdSave, SizesFormatsAndRaw) {
    const ImgDims dims{4, 4};
    const ImgFileBytes rgb = ImgFileNoise(48, 1);
    const ImgFileBytes rgbFile = ImgFileSave(ImgPsdSave, {rgb}, nullptr, GR_FORMAT_RGB888, dims, 1);
    EXPECT_EQ(40u + 48, rgbFile.size());
    const ImgFileDecoded rgbBack = Psd(rgbFile);
    ASSERT_EQ(1, rgbBack.ok);
    EXPECT_EQ(rgb, rgbBack.bits[0]);

    std::vector<uint32_t> palette(256);
    // For entries 254 and 255 the product runs past 24 bits, but the carry lands on bit 24, which
    // the alpha has already set. Every entry stays opaque, as it must to survive a file format
    // whose colour table has no alpha.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010307;
    const ImgFileBytes p8 = ImgFileNoise(16, 2);
    const ImgFileBytes p8File = ImgFileSave(ImgPsdSave, {p8}, palette.data(), GR_FORMAT_P8, dims, 1);
    // The usual 40 bytes plus the 768-byte colour table make 808.
    EXPECT_EQ(808u + 16, p8File.size());
    const ImgFileDecoded p8Back = Psd(p8File);
    ASSERT_EQ(1, p8Back.ok);
    EXPECT_EQ(p8, p8Back.bits[0]);
    EXPECT_EQ(palette, p8Back.palette);

    const ImgFileBytes grey = ImgFileNoise(16, 3);
    const ImgFileDecoded greyBack = Psd(ImgFileSave(ImgPsdSave, {grey}, nullptr, GR_FORMAT_L8, dims, 1));
    ASSERT_EQ(1, greyBack.ok);
    EXPECT_EQ(grey, greyBack.bits[0]);

    EXPECT_TRUE(ImgFileSave(ImgPsdSave, {ImgFileNoise(16, 4)}, nullptr, GR_FORMAT_DXT5, dims, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgPsdSave, {ImgFileNoise(16, 4)}, nullptr, GR_FORMAT_A8, dims, 1).empty());
    // A PSD holds one image, so a call with two sets of bits is refused rather than cut down to
    // the first.
    EXPECT_TRUE(ImgFileSave(ImgPsdSave, {rgb, rgb}, nullptr, GR_FORMAT_RGB888, dims, 2).empty());

    // An 8 x 4 DXT5 image is two blocks of 16 bytes. The raw writer puts the bits out unchanged
    // with nothing before them, which leaves no place for a palette, and the P8 call below comes
    // back empty.
    const ImgFileBytes blocks = ImgFileNoise(32, 5);
    EXPECT_EQ(blocks, ImgFileSave(ImgRawSave, {blocks}, nullptr, GR_FORMAT_DXT5, ImgDims{8, 4}, 1));
    EXPECT_EQ(rgb, ImgFileSave(ImgRawSave, {rgb}, nullptr, GR_FORMAT_RGB888, dims, 1));
    EXPECT_TRUE(ImgFileSave(ImgRawSave, {p8}, palette.data(), GR_FORMAT_P8, dims, 1).empty());
}

} // namespace ImgPsdTestLocal
