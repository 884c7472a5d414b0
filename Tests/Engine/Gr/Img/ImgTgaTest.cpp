// TGA files: decoding beside stb_image on the same bytes, formats by header, row order
// and direction, run-length packets across rows and cut at the image's end, the pixel
// data's end before the footer's areas, data that ends early; identify's refusals;
// the saver's packets, colour maps and round trips.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ImgTgaTestLocal {

namespace {

// Runs identify and then decode through the shared helper. The fill value is put into the target
// first, so a byte the decoder leaves alone still reads 0xCD, and the tests on short data rely on
// that.
ImgFileDecoded Decode(const ImgFileBytes& file, uint8_t fill = 0xCD) {
    return ImgFileDecode(ImgTgaIdentify, ImgTgaDecode, file, fill);
}

// The map fields keep TgaSpec's own defaults, so a test that wants a colour map sets them
// afterwards. The descriptor's low four bits count the alpha bits, 0x10 stores rows right to left
// and 0x20 stores the top row first.
TgaSpec Spec(uint8_t imageType, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor = 0) {
    TgaSpec s;
    s.imageType = imageType;
    s.depth = depth;
    s.width = width;
    s.height = height;
    s.descriptor = descriptor;
    return s;
}

// Run-length packets of a pixel sequence: runs where two or more pixels repeat.
ImgFileBytes Encode(const ImgFileBytes& pixels, unsigned bpp) {
    // Works over the whole sequence without regard to rows, so a packet may begin in one row and
    // end in the next, which the decoder has to handle.
    ImgFileBytes out;
    const size_t count = pixels.size() / bpp;
    // Copies pixel i out as its own byte vector, so pixels of one to four bytes compare and append
    // alike.
    auto px = [&](size_t i) { return ImgFileBytes(pixels.begin() + i * bpp, pixels.begin() + (i + 1) * bpp); };
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        // A packet's head byte keeps its count less one in seven bits, so 128 pixels is the most
        // one packet can hold.
        while (i + run < count && run < 128 && px(i + run) == px(i))
            ++run;
        if (run > 1) {
            TgaRun(out, (unsigned)run, px(i));
        } else {
            // Gathers pixels as long as the next one differs, and stops before a pixel that starts
            // a run. For A B C C the literal takes A and B, and the next turn of the loop writes C
            // C as a run of two.
            std::vector<ImgFileBytes> lit;
            while (i + lit.size() < count && lit.size() < 128 &&
                   (i + lit.size() + 1 >= count || px(i + lit.size() + 1) != px(i + lit.size())))
                lit.push_back(px(i + lit.size()));
            if (lit.empty())
                lit.push_back(px(i));
            TgaLiteral(out, lit);
            // From here run is the number of pixels used up by either kind of packet, which is
            // what the loop advances by.
            run = lit.size();
        }
        i += run;
    }
    return out;
}

// Noise with repeats, so run-length packets of both kinds occur.
ImgFileBytes Patchy(size_t pixels, unsigned bpp, uint32_t seed) {
    const ImgFileBytes noise = ImgFileNoise(pixels * bpp, seed);
    ImgFileBytes out(pixels * bpp);
    // In each group of seven, the first three pixels copy the group's first noise pixel and the
    // other four keep their own. Pixels 7, 8 and 9 are all noise pixel 7, for example, which gives
    // a run of three followed by a literal.
    for (size_t i = 0; i < pixels; ++i) {
        const size_t from = (i % 7 < 3) ? (i / 7 * 7) : i;
        std::memcpy(&out[i * bpp], &noise[from * bpp], bpp);
    }
    return out;
}

} // namespace

TEST(ImgTgaDecode, MatchesStbImageOnTheSameBytes) {
    struct Case {
        const char* name;
        uint8_t imageType;
        uint8_t depth;
        // 0x28 is top row first (0x20) with eight alpha bits (8). The plain 8 in the last 32-bit
        // case keeps the bottom row first.
        uint8_t descriptor;
        bool mapped;
    } cases[] = {
        {"rgb 24 bottom-up", 2, 24, 0, false},
        {"argb 32 top-down", 2, 32, 0x28, false},
        {"rgb 24 rle", 10, 24, 0x20, false},
        {"argb 32 rle", 10, 32, 8, false},
        {"grey", 3, 8, 0, false},
        {"grey rle top-down", 11, 8, 0x20, false},
        {"mapped", 1, 8, 0, true},
        {"mapped rle", 9, 8, 0x20, true},
    };
    // A width of 37 is not a multiple of seven, so Patchy's runs cross row ends: pixels 35, 36 and
    // 37 are one run, and pixel 37 is already the first of the second row.
    const uint16_t width = 37, height = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaSpec spec = Spec(c.imageType, c.depth, width, height, c.descriptor);
        ImgFileBytes map;
        const unsigned bpp = c.depth / 8;
        ImgFileBytes pixels = Patchy((size_t)width * height, bpp, 7);
        if (c.mapped) {
            // 256 entries of three bytes make the 768 bytes of map, so each possible 8-bit index
            // has a colour and stb_image has no index outside the map to deal with.
            spec.mapType = 1;
            spec.mapLength = 256;
            spec.mapEntryBits = 24;
            map = ImgFileNoise(768, 8);
        }
        // Bit 8 of the image type marks run-length data: 9, 10 and 11 are the packed forms of 1, 2
        // and 3.
        const ImgFileBytes file = TgaWrite(spec, map, (c.imageType & 8) ? Encode(pixels, bpp) : pixels);
        const ImgFileDecoded d = Decode(file);
        ASSERT_EQ(1, d.ok);
        int w = 0, h = 0;
        // Both sides are compared as ARGB words in one row order, so grey, mapped and true-colour
        // files go through the same check, and a wrong row order or channel order shows as a
        // difference.
        const std::vector<uint32_t> reference = ImgFileStbArgb(file, &w, &h);
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        EXPECT_EQ(reference, d.Argb());
    }
}

TEST(ImgTgaIdentify, FormatsByHeader) {
    struct Case {
        // The descriptor here holds just an alpha bit count. At 16 bits it decides between
        // ARGB1555 (1) and RGB555 (0), at 8 bits between A8 and L8, while at 24 and 32 bits the
        // depth settles the format whatever the small count says.
        uint8_t imageType, depth, descriptor;
        unsigned format;
    } cases[] = {
        {2, 16, 1, GR_FORMAT_ARGB1555}, {2, 16, 0, GR_FORMAT_RGB555},   {2, 15, 0, GR_FORMAT_RGB555},
        {3, 8, 8, GR_FORMAT_A8},        {3, 8, 0, GR_FORMAT_L8},        {2, 8, 8, GR_FORMAT_A8},
        {2, 24, 1, GR_FORMAT_RGB888},   {2, 32, 3, GR_FORMAT_ARGB8888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const TgaSpec spec = Spec(c.imageType, c.depth, 2, 2, c.descriptor);
        // Four pixels for the 2 x 2 image. The bit depth is rounded up to whole bytes, so 15 bits
        // take (15 + 7) / 8 = 2 bytes a pixel.
        const ImgFileDecoded d = Decode(TgaWrite(spec, {}, ImgFileNoise(4 * ((c.depth + 7) / 8), 1)));
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(c.format, d.format);
    }
}

TEST(ImgTgaIdentify, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        // Each patch damages a header that is otherwise consistent. The map case asks for entries
        // 200 to 256, one past the last index, and height 5 needs 80 bytes of pixels where 64 are
        // stored.
        void (*patch)(TgaSpec&);
    } cases[] = {
        {"type 0", [](TgaSpec& s) { s.imageType = 0; }},
        {"type 4", [](TgaSpec& s) { s.imageType = 4; }},
        {"grey of 16 bits", [](TgaSpec& s) { s.imageType = 3, s.depth = 16; }},
        {"mapped without a map", [](TgaSpec& s) { s.imageType = 1, s.depth = 8; }},
        {"alpha bits above depth", [](TgaSpec& s) { s.depth = 8, s.descriptor = 9; }},
        {"two alpha bits at 24", [](TgaSpec& s) { s.depth = 24, s.descriptor = 2; }},
        {"map past 256", [](TgaSpec& s) { s.mapType = 1, s.mapFirst = 200, s.mapLength = 57, s.mapEntryBits = 24; }},
        {"map entry of 8 bits", [](TgaSpec& s) { s.mapType = 1, s.mapLength = 4, s.mapEntryBits = 8; }},
        {"empty map", [](TgaSpec& s) { s.mapType = 1, s.mapEntryBits = 24; }},
        {"pixels cut short", [](TgaSpec& s) { s.height = 5; }},
        {"width 0", [](TgaSpec& s) { s.width = 0; }},
        {"height 0", [](TgaSpec& s) { s.height = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The undamaged start: 4 x 4 pixels of 32 bits need exactly the 64 noise bytes given
        // below.
        TgaSpec spec = Spec(2, 32, 4, 4);
        c.patch(spec);
        // Worked out after the patch, so the file carries as many map bytes as its header claims.
        // Otherwise a map case could be refused for missing data instead of for the field under
        // test.
        const size_t mapBytes = (spec.mapType & 1) ? spec.mapLength * ((spec.mapEntryBits + 7) / 8) : 0;
        EXPECT_EQ(0, Decode(TgaWrite(spec, ImgFileBytes(mapBytes, 0), ImgFileNoise(64, 2))).ok);
    }
    // 65535 x 65535 encoded pixels need no data, but no image block can hold them.
    EXPECT_EQ(0, Decode(TgaWrite(Spec(10, 32, 65535, 65535), {}, {0xFF, 1, 2, 3, 4})).ok);

    // A footer whose areas lie inside the pixel data, or past the file.
    TgaFooter footer;
    footer.present = true;
    // The pixel data fills bytes 18 to 81, so an area starting at 20 would begin two bytes into
    // it.
    footer.extension = 20;
    EXPECT_EQ(0, Decode(TgaWrite(Spec(2, 32, 4, 4), {}, ImgFileNoise(64, 3), footer)).ok);
    // An offset of 0 means the area is absent. Clearing it leaves the developer offset as the only
    // reason for the next refusal.
    footer.extension = 0;
    footer.developer = 5000;
    EXPECT_EQ(0, Decode(TgaWrite(Spec(2, 32, 4, 4), {}, ImgFileNoise(64, 3), footer)).ok);
    // Both offsets are 0 again and the signature is in lower case. The trailing bytes then do not
    // keep the file from being accepted.
    footer.developer = 0;
    footer.signature = "truevision-xfile.";
    EXPECT_EQ(1, Decode(TgaWrite(Spec(2, 32, 4, 4), {}, ImgFileNoise(64, 3), footer)).ok);
}

TEST(ImgTgaDecode, RowOrderAndDirection) {
    // Stored bottom row first, each row right to left: pixels 1 2 / 3 4 in file order.
    const ImgFileDecoded d = Decode(TgaWrite(Spec(3, 8, 2, 2, 0x10), {}, {1, 2, 3, 4}));
    ASSERT_EQ(1, d.ok);
    // The decoded level has its top row first. The file's first pair, 1 2, is the bottom row read
    // from the right, so it becomes 2 1, and the second pair becomes the top row 4 3.
    EXPECT_EQ((ImgFileBytes{4, 3, 2, 1}), d.bits[0]);
    // 0x30 adds the top-row-first bit, so the pairs stay in file order and only the columns are
    // mirrored.
    const ImgFileDecoded topDown = Decode(TgaWrite(Spec(3, 8, 2, 2, 0x30), {}, {1, 2, 3, 4}));
    EXPECT_EQ((ImgFileBytes{2, 1, 4, 3}), topDown.bits[0]);
}

TEST(ImgTgaDecode, PacketsRunAcrossRowsAndStopAtTheImagesEnd) {
    ImgFileBytes rle;
    // The image is three pixels wide, so the run of four fills the bottom row and the first pixel
    // of the top row. The literal then supplies 8 and 9 behind it, and the expected top row is 7 8
    // 9.
    TgaRun(rle, 4, {7});
    TgaLiteral(rle, {{8}, {9}});
    const ImgFileDecoded d = Decode(TgaWrite(Spec(11, 8, 3, 2), {}, rle));
    ASSERT_EQ(1, d.ok);
    EXPECT_EQ((ImgFileBytes{7, 8, 9, 7, 7, 7}), d.bits[0]);

    // The first packet of a 4 x 4 image claims 128 pixels: 16 are written, no more.
    ImgFileBytes claim;
    TgaRun(claim, 128, {1, 2, 3, 4});
    // Noise follows the one packet of five bytes and brings the file to 40 bytes: 18 of header, 5
    // of packet and 17 of noise. A decoder that went on reading packets after the image was full
    // would take these bytes as data.
    ImgFileBytes tail = ImgFileNoise(40 - 18 - claim.size(), 5);
    claim.insert(claim.end(), tail.begin(), tail.end());
    const ImgFileBytes file = TgaWrite(Spec(10, 32, 4, 4), {}, claim);
    ASSERT_EQ(40u, file.size());
    // Has to exist before the decode, since it is there to collect the reports the decode makes.
    AssertCapture asserts;
    const ImgFileDecoded big = Decode(file);
    ASSERT_EQ(1, big.ok);
    ImgFileBytes expected;
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {1, 2, 3, 4});
    EXPECT_EQ(expected, big.bits[0]);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(ImgTgaDecode, DataEndingEarlyLeavesTheRestAndReadsNoFurther) {
    // Eight pixels take one packet of four bytes: shorter data cannot describe them and
    // is refused by identify, with its own log line.
    struct Case {
        const char* name;
        ImgFileBytes packets;
        // Whole pixels the packets supply, in file order. The cut literal promises four pixels but
        // has seven bytes, which is two pixels of three bytes and one byte left over, so 2.
        size_t filled;
        // Separates data too short for identify, under four bytes here, from data that passes
        // identify and runs out during decoding.
        bool refused;
    } cases[] = {
        {"no packets", {}, 0, true},
        {"run without its pixel", {0x83, 1, 2}, 0, true},
        {"literal cut inside", {0x03, 1, 2, 3, 4, 5, 6, 7}, 2, false},
        {"run then nothing", {0x82, 1, 2, 3}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImgFileLogCapture log;
        AssertCapture asserts;
        const ImgFileDecoded d = Decode(TgaWrite(Spec(10, 24, 4, 2), {}, c.packets), 0xCD);
        if (c.refused) {
            EXPECT_EQ(0, d.ok);
            EXPECT_TRUE(log.Saw(u"ImgTga"));
            // A refused file has no level to look at, so the checks on pixels are skipped.
            continue;
        }
        ASSERT_EQ(1, d.ok);
        // Bottom row first: the pixels filled are the first ones of the bottom row.
        const ImgFileBytes& level = d.bits[0];
        for (size_t i = 0; i < 8; ++i) {
            // Turns a position in the decoded level, top row first, into its place in the file,
            // bottom row first. Pixel 0 was stored as number 4 and pixel 5 as number 1, so with
            // two pixels filled only positions 4 and 5 count as written.
            const size_t stored = (1 - i / 4) * 4 + i % 4;
            const bool written = stored < c.filled;
            if (!written) {
                EXPECT_EQ((ImgFileBytes{0xCD, 0xCD, 0xCD}), ImgFileBytes(&level[3 * i], &level[3 * i + 3])) << i;
            }
        }
        // The decode still succeeds when the data runs out. The log line is how the shortage is
        // told, and no assertion may be raised for it.
        EXPECT_TRUE(log.Saw(u"ImgTga"));
        EXPECT_TRUE(asserts.Reports().empty());
    }
}

TEST(ImgTgaDecode, PixelsFollowTheMapAndEndBeforeTheFootersAreas) {
    // A true-colour file carrying a colour map: its pixels come after the map.
    TgaSpec spec = Spec(3, 8, 2, 1);
    // Type 3 makes no use of a map, yet three entries of three bytes stand between header and
    // pixels. Had they not been skipped, the pixels would read 0xAA instead of 5 and 6.
    spec.mapType = 1;
    spec.mapLength = 3;
    spec.mapEntryBits = 24;
    const ImgFileDecoded mapped = Decode(TgaWrite(spec, ImgFileBytes(9, 0xAA), {5, 6}));
    ASSERT_EQ(1, mapped.ok);
    EXPECT_EQ(GR_FORMAT_L8, mapped.format);
    EXPECT_EQ((ImgFileBytes{5, 6}), mapped.bits[0]);

    // An extension area after two pixels of packets: the rest is not read from it.
    ImgFileBytes rle;
    TgaRun(rle, 2, {9});
    // The area's first two bytes also form a valid packet, a run of two pixels of 0x77, so reading
    // on into it would show up in the picture.
    const ImgFileBytes area = {0x81, 0x77, 0, 0};
    TgaFooter footer;
    footer.present = true;
    // Header plus packets: 18 + 2 = 20, the first byte after the run and so the end of the pixel
    // data.
    footer.extension = (uint32_t)(18 + rle.size());
    ImgFileLogCapture log;
    const ImgFileDecoded ended = Decode(TgaWrite(Spec(11, 8, 2, 2), {}, rle, footer, area));
    ASSERT_EQ(1, ended.ok);
    // The run of two fills the bottom row. The top row keeps the fill because the data stops at
    // the extension area.
    EXPECT_EQ((ImgFileBytes{0xCD, 0xCD, 9, 9}), ended.bits[0]);
    // Without an area the same bytes belong to the pixel data, and the second packet fills the top
    // row.
    footer.extension = 0;
    const ImgFileDecoded read = Decode(TgaWrite(Spec(11, 8, 2, 2), {}, rle, footer, area));
    EXPECT_EQ((ImgFileBytes{0x77, 0x77, 9, 9}), read.bits[0]);
}

TEST(ImgTgaDecode, ColourMapEntries) {
    TgaSpec spec = Spec(1, 8, 4, 1);
    spec.mapType = 1;
    // The map covers indexes 1 and 2 only. Indexes 0, 3 and 255 show that entries outside it
    // become opaque black.
    spec.mapFirst = 1;
    spec.mapLength = 2;
    struct Case {
        uint8_t bits;
        ImgFileBytes map;
        // The 16-bit word 0x4210 has its top bit clear and 16 in each colour, giving alpha 0 and
        // 0x84 per channel: 16 * 8 + 16 / 4 = 132. At 15 bits there is no alpha bit to read, so a
        // word of 0 is still opaque.
        uint32_t first, second;
    } cases[] = {
        {15, {0x1F, 0x7C, 0x00, 0x00}, 0xFFFF00FF, 0xFF000000},
        {16, {0x1F, 0xFC, 0x10, 0x42}, 0xFFFF00FF, 0x00848484},
        {24, {1, 2, 3, 4, 5, 6}, 0xFF030201, 0xFF060504},
        {32, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x08070605},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.bits);
        spec.mapEntryBits = c.bits;
        // Pixels 0 and 3 point outside the stored map, and the file is accepted all the same.
        const ImgFileDecoded d = Decode(TgaWrite(spec, c.map, {0, 1, 2, 3}));
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(0xFF000000u, d.palette[0]);
        EXPECT_EQ(c.first, d.palette[1]);
        EXPECT_EQ(c.second, d.palette[2]);
        EXPECT_EQ(0xFF000000u, d.palette[3]);
        EXPECT_EQ(0xFF000000u, d.palette[255]);
    }
}

TEST(ImgTgaSave, PacketsOfAtMost128AndRunsAcrossRows) {
    // Bottom row alternating, top row one colour: two literal packets, two run packets.
    const ImgDims dims{256, 2};
    // Levels are held top row first while the saved file starts with the bottom row, so the
    // alternating second half is expected at the front of the packets.
    ImgFileBytes level(512);
    for (size_t x = 0; x < 256; ++x) {
        level[x] = 50;
        level[256 + x] = (uint8_t)(x & 1 ? 20 : 10);
    }
    const ImgFileBytes file = ImgFileSave(ImgTgaSave, {level}, nullptr, GR_FORMAT_L8, dims, 1);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(11, file[2]);
    ImgFileBytes expected;
    for (int packet = 0; packet < 2; ++packet) {
        // A literal's head is its count less one with the top bit clear, so 127 stands for 128
        // pixels. 0xFF is the same count with the run bit set.
        expected.push_back(127);
        for (int i = 0; i < 128; ++i)
            expected.push_back(i & 1 ? 20 : 10);
    }
    expected.insert(expected.end(), {0xFF, 50, 0xFF, 50});
    // 18 bytes of header come before the packets and 26 bytes of footer after them.
    ASSERT_EQ(18 + expected.size() + 26, file.size());
    EXPECT_EQ(expected, ImgFileBytes(file.begin() + 18, file.end() - 26));
    // The signature is 17 characters and its closing zero, which is why 18 bytes are compared.
    EXPECT_EQ(0, std::memcmp(file.data() + file.size() - 18, "TRUEVISION-XFILE.", 18));

    // A single colour over 256 pixels has to be split into two full runs of two bytes each.
    const ImgFileBytes one = ImgFileSave(ImgTgaSave, {ImgFileBytes(256, 3)}, nullptr, GR_FORMAT_A8, ImgDims{256, 1}, 1);
    ASSERT_EQ(18u + 4 + 26, one.size());
    EXPECT_EQ((ImgFileBytes{0xFF, 3, 0xFF, 3}), ImgFileBytes(one.begin() + 18, one.begin() + 22));

    // Noise gains nothing from packets, so the saver is expected to write type 2 with the 256
    // pixel bytes as they are. Byte 17 is the descriptor: eight alpha bits, bottom row first.
    const ImgFileBytes noise = ImgFileNoise(64 * 4, 9);
    const ImgFileBytes plain = ImgFileSave(ImgTgaSave, {noise}, nullptr, GR_FORMAT_ARGB8888, ImgDims{8, 8}, 1);
    ASSERT_EQ(18u + 256 + 26, plain.size());
    EXPECT_EQ(2, plain[2]);
    EXPECT_EQ(8, plain[17]);
}

TEST(ImgTgaSave, EveryFormatReadsBackAndTheMapKeepsAlphaOnlyWhenThereIsSome) {
    const ImgDims dims{19, 7};
    std::vector<uint32_t> palette(256);
    // For high i the product carries beyond 24 bits, but the carry lands on alpha bits that are
    // already set, so each entry stays opaque.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 0x010307);
    for (const unsigned format : {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888, GR_FORMAT_RGB555,
                                  GR_FORMAT_L8, GR_FORMAT_A8, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        // The format also serves as the noise seed, so different formats get different pixels.
        const ImgFileBytes level = Patchy((size_t)dims.x * dims.y, ImgFmtGetBitsPerPixel(format) / 8, format);
        for (const bool translucent : {false, true}) {
            std::vector<uint32_t> pal = palette;
            // One entry that is not opaque is enough to make the saver write the whole map with
            // alpha.
            if (translucent)
                pal[77] = 0x80112233;
            const ImgFileBytes file = ImgFileSave(ImgTgaSave, {level}, pal.data(), format, dims, 1);
            ASSERT_FALSE(file.empty());
            const ImgFileDecoded d = Decode(file);
            ASSERT_EQ(1, d.ok);
            EXPECT_EQ(format, d.format);
            EXPECT_EQ(level, d.bits[0]);
            if (format == GR_FORMAT_P8) {
                // Byte 7 of the header is the size of a map entry in bits.
                EXPECT_EQ(translucent ? 32 : 24, file[7]);
                EXPECT_EQ(pal, d.palette);
            }
        }
    }
    const ImgFileBytes level = ImgFileNoise(16 * 4, 1);
    // An empty result is the saver's refusal: it takes one level only, and neither XRGB8888 nor
    // RGB565.
    EXPECT_TRUE(ImgFileSave(ImgTgaSave, {level, level}, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 2).empty());
    EXPECT_TRUE(ImgFileSave(ImgTgaSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgTgaSave, {level}, nullptr, GR_FORMAT_RGB565, ImgDims{4, 4}, 1).empty());
}

} // namespace ImgTgaTestLocal
