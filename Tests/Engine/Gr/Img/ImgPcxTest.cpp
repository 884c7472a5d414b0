// PCX and DCX files: kinds and planes, runs cut at their scan line, data ending early,
// identify's refusals; the saver's runs, palette block and round trips; DCX pages as
// mip levels, page rules and the 1,024-entry table.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ImgPcxTestLocal {

namespace {

// PCX and DCX files are built in memory, read back and compared with the pixels, format and
// palette they should give. Pcx and Dcx each run a file through its identify and decode pair, and
// a refusal shows as ok being 0. The save tests check exact bytes first and then feed saved files
// back to the same reader. The DCX tests build on the PCX ones: each page of the container is a
// complete PCX file, read alone and then as one level of a mip chain.
ImgFileDecoded Pcx(const ImgFileBytes& file, uint8_t fill = 0xCD) {
    return ImgFileDecode(ImgPcxIdentify, ImgPcxDecode, file, fill);
}
ImgFileDecoded Dcx(const ImgFileBytes& file) {
    return ImgFileDecode(ImgDcxIdentify, ImgDcxDecode, file);
}

// Multiplying by step gives the channels different ramps, with carries above 24 bits masked off;
// with step 0x010305, entry 2 is 0xFF02060A. Alpha is set because decoded palettes are compared
// whole.
std::vector<uint32_t> Ramp(uint32_t step) {
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * step & 0xFFFFFF);
    return palette;
}

} // namespace

TEST(ImgPcxDecode, KindsPlanesAndRuns) {
    // A byte with its top two bits set starts a run whose length is in the low six: 0xC5 is five
    // times 9. One plane with 2 as the second argument reads as L8, with 1 as P8.
    const ImgFileDecoded grey = Pcx(PcxWrite(PcxSpecOf(1, 2, 2, 2), {0xC5, 9, 1, 2}));
    ASSERT_EQ(1, grey.ok);
    EXPECT_EQ(GR_FORMAT_L8, grey.format);
    // The run of 5 is cut at the end of its scan line of 2.
    EXPECT_EQ((ImgFileBytes{9, 9, 1, 2}), grey.bits[0]);

    // Each scan line stores its planes one after another, red 1 4, green 2 5, blue 3 6, while the
    // image interleaves them as blue, green, red.
    const ImgFileDecoded rgb = Pcx(PcxWrite(PcxSpecOf(3, 1, 2, 1), {1, 4, 2, 5, 3, 6}));
    ASSERT_EQ(1, rgb.ok);
    EXPECT_EQ(GR_FORMAT_RGB888, rgb.format);
    EXPECT_EQ((ImgFileBytes{3, 2, 1, 6, 5, 4}), rgb.bits[0]);

    const std::vector<uint32_t> palette = Ramp(0x010305);
    // 0xC1 starts a run of one, the only way to store the value 0xC8, which would otherwise read
    // as a run itself.
    const ImgFileDecoded p8 = Pcx(PcxWrite(PcxSpecOf(1, 1, 3, 1), {0xC0, 77, 0xC1, 0xC8, 4, 5}, palette));
    ASSERT_EQ(1, p8.ok);
    EXPECT_EQ(GR_FORMAT_P8, p8.format);
    // A count of 0 is skipped with its value.
    EXPECT_EQ((ImgFileBytes{0xC8, 4, 5}), p8.bits[0]);
    EXPECT_EQ(palette, p8.palette);

    // Encoded data that ends early: the rest reads as 0, nothing past the data.
    AssertCapture asserts;
    const ImgFileDecoded cut = Pcx(PcxWrite(PcxSpecOf(1, 2, 3, 2), {0xC2, 4}));
    ASSERT_EQ(1, cut.ok);
    EXPECT_EQ((ImgFileBytes{4, 4, 0, 0, 0, 0}), cut.bits[0]);
    EXPECT_TRUE(asserts.Reports().empty());
}

TEST(ImgPcxIdentify, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        void (*patch)(PcxSpec&);
    } cases[] = {
        {"manufacturer", [](PcxSpec& s) { s.manufacturer = 9; }},
        {"version 4", [](PcxSpec& s) { s.version = 4; }},
        {"encoding 0", [](PcxSpec& s) { s.encoding = 0; }},
        {"4 bits", [](PcxSpec& s) { s.bits = 4; }},
        {"x max below x min", [](PcxSpec& s) { s.xMin = 5; }},
        {"reserved", [](PcxSpec& s) { s.reserved = 1; }},
        {"2 planes", [](PcxSpec& s) { s.planes = 2; }},
        {"bytes per line", [](PcxSpec& s) { s.bytesPerLine = 4; }},
        {"palette info 3", [](PcxSpec& s) { s.paletteInfo = 3; }},
        {"P 8 without its block", [](PcxSpec& s) { s.paletteInfo = 1; }},
        {"fewer bytes than scan lines", [](PcxSpec& s) { s.yMax = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same valid header and changes one field, so the refusal is
        // due to that field; the unpatched file after the loop is accepted.
        PcxSpec spec = PcxSpecOf(1, 2, 2, 2);
        c.patch(spec);
        EXPECT_EQ(0, Pcx(PcxWrite(spec, {1, 2, 3, 4})).ok);
    }
    EXPECT_EQ(1, Pcx(PcxWrite(PcxSpecOf(1, 2, 2, 2), {1, 2, 3, 4})).ok);
    // 65,536 x 65,536 pixels: the scan lines fit the data, the image no block.
    EXPECT_EQ(0, Pcx(PcxWrite(PcxSpecOf(1, 2, 0, 0), ImgFileBytes(65536, 0))).ok);
}

TEST(ImgPcxSave, RunsPaletteBlockAndRoundTrips) {
    const ImgFileBytes run = ImgFileSave(ImgPcxSave, {ImgFileBytes(200, 7)}, nullptr, GR_FORMAT_L8, ImgDims{200, 1}, 1);
    // The header takes 128 bytes. A run holds at most 63 pixels, so 200 become three of 63 and one
    // of 11, 0xC0 + 11 = 0xCB, in 8 bytes. The palette block adds the marker 12 and 256 x 3 bytes.
    ASSERT_EQ(128u + 8 + 769, run.size());
    EXPECT_EQ((ImgFileBytes{0xFF, 7, 0xFF, 7, 0xFF, 7, 0xCB, 7}), ImgFileBytes(run.begin() + 128, run.begin() + 136));
    EXPECT_EQ(12, run[136]);
    EXPECT_EQ(2, run[68]);
    // The grey ramp; the header's 16 colours are entries 240 to 255.
    EXPECT_EQ((ImgFileBytes{100, 100, 100}), ImgFileBytes(run.begin() + 137 + 300, run.begin() + 137 + 303));
    EXPECT_EQ((ImgFileBytes{240, 240, 240, 241}), ImgFileBytes(run.begin() + 16, run.begin() + 20));

    // 0xC5 looks like a run byte, so even a single pixel of it is written as a run of one.
    const ImgFileBytes high = ImgFileSave(ImgPcxSave, {ImgFileBytes{0xC5}}, nullptr, GR_FORMAT_L8, ImgDims{1, 1}, 1);
    ASSERT_FALSE(high.empty());
    EXPECT_EQ((ImgFileBytes{0xC1, 0xC5, 12}), ImgFileBytes(high.begin() + 128, high.begin() + 131));

    const ImgDims dims{13, 6};
    const std::vector<uint32_t> palette = Ramp(0x030507);
    for (const unsigned format : {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}) {
        SCOPED_TRACE(format);
        ImgFileBytes level = ImgFileNoise((size_t)dims.x * dims.y * ImgFmtGetBitsPerPixel(format) / 8, format);
        // Twenty equal bytes cross the end of a 13-byte line in the 8-bit formats, and 0xE0 has
        // its top two bits set, so the round trip meets both run rules.
        std::fill(level.begin(), level.begin() + 20, 0xE0);
        const ImgFileBytes file = ImgFileSave(ImgPcxSave, {level}, palette.data(), format, dims, 1);
        const ImgFileDecoded d = Pcx(file);
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(format, d.format);
        EXPECT_EQ(level, d.bits[0]);
        if (format == GR_FORMAT_P8) {
            EXPECT_EQ(palette, d.palette);
        }
    }
    const ImgFileBytes level = ImgFileNoise(64, 1);
    EXPECT_TRUE(ImgFileSave(ImgPcxSave, {level}, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgPcxSave, {level, level}, nullptr, GR_FORMAT_L8, ImgDims{4, 4}, 2).empty());
}

TEST(ImgDcx, MipChainAsPages) {
    const ImgDims dims{256, 256};
    const std::vector<uint32_t> palette = Ramp(0x070503);
    std::vector<ImgFileBytes> levels;
    for (unsigned n = 0; n < 9; ++n)
        levels.push_back(ImgFileNoise(ImgCalcFormatLevelSize(GR_FORMAT_P8, dims, n), n));
    const ImgFileBytes file = ImgFileSave(ImgDcxSave, levels, palette.data(), GR_FORMAT_P8, dims, 9);
    ASSERT_FALSE(file.empty());
    auto at = [&](size_t o) {
        return (uint32_t)file[o] | file[o + 1] << 8 | file[o + 2] << 16 | (uint32_t)file[o + 3] << 24;
    };
    EXPECT_EQ(0x3ADE68B1u, at(0));
    EXPECT_EQ(0u, at(4 + 4 * 9));
    for (unsigned n = 0; n < 9; ++n) {
        SCOPED_TRACE(n);
        // A page ends where the next begins, and the last at the end of the file; at(8 + 4 * n) is
        // entry n + 1 of the table.
        const size_t begin = at(4 + 4 * n), end = n < 8 ? at(8 + 4 * n) : file.size();
        const ImgFileDecoded page = Pcx(ImgFileBytes(file.begin() + begin, file.begin() + end));
        ASSERT_EQ(1, page.ok);
        EXPECT_EQ(256u >> n, page.dims.x);
        EXPECT_EQ(12, file[end - 769]);
    }
    const ImgFileDecoded d = Dcx(file);
    ASSERT_EQ(1, d.ok);
    EXPECT_EQ(9u, d.levels);
    EXPECT_EQ(levels, d.bits);
    EXPECT_EQ(palette, d.palette);
}

TEST(ImgDcx, PageRules) {
    // Only 2 x 1 may follow 4 x 2: half fits, wrong keeps the height, and the three-plane page has
    // the right size but another format.
    const ImgFileBytes big = PcxWrite(PcxSpecOf(1, 2, 4, 2), {1, 2, 3, 4, 5, 6, 7, 8});
    const ImgFileBytes half = PcxWrite(PcxSpecOf(1, 2, 2, 1), {1, 2});
    const ImgFileBytes wrong = PcxWrite(PcxSpecOf(1, 2, 2, 2), {1, 2, 3, 4});
    EXPECT_EQ(1, Dcx(DcxWrite({big, half})).ok);
    EXPECT_EQ(0, Dcx(DcxWrite({big, wrong})).ok);
    EXPECT_EQ(0, Dcx(DcxWrite({big, PcxWrite(PcxSpecOf(3, 1, 2, 1), {1, 2, 3, 4, 5, 6})})).ok);
    ImgFileBytes falling = DcxWrite({big, half});
    // Byte 8 is the second table entry; 5 puts that page before the first.
    ImgFilePut32(falling, 8, 5);
    EXPECT_EQ(0, Dcx(falling).ok);
    // The last page's offset past the data: its end (the data's end) lies before it.
    ImgFileBytes lastPast = DcxWrite({big, half});
    ImgFilePut32(lastPast, 8, (uint32_t)lastPast.size() + 10);
    EXPECT_EQ(0, Dcx(lastPast).ok);
    // A table cut by the data's end.
    const ImgFileBytes whole = DcxWrite({big, half});
    EXPECT_EQ(0, Dcx(ImgFileBytes(whole.begin(), whole.begin() + 10)).ok);
    EXPECT_EQ(0, Dcx(DcxWrite({})).ok);

    // 1,024 pages need no 0 entry; their chain holds one level.
    const ImgFileBytes pixel = PcxWrite(PcxSpecOf(1, 2, 1, 1), {9});
    // A 1 x 1 first page leaves no smaller level, so the other 1,023 pages are not part of the
    // chain.
    const ImgFileDecoded full = Dcx(DcxWrite(std::vector<ImgFileBytes>(1024, pixel), false));
    ASSERT_EQ(1, full.ok);
    EXPECT_EQ(1u, full.levels);
    EXPECT_EQ((ImgFileBytes{9}), full.bits[0]);
    // With 1,023 the table runs on into the first page.
    EXPECT_EQ(0, Dcx(DcxWrite(std::vector<ImgFileBytes>(1023, pixel), false)).ok);
}

} // namespace ImgPcxTestLocal
