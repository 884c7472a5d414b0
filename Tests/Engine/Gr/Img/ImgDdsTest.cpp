// DDS files: identification over files of the fixture writer (levels that fit, the
// full chain's limit, the 120-byte header, cube and volume kinds, sizes no image
// block can hold, zero sides), cube decoding whole and cut short, and the saver's
// round trips and header fields.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ImgDdsTestLocal {

namespace {

// The defaults are values no accepted file should produce (GR_FORMATS is one past the last
// format), so an output that identification leaves unset stands out in a comparison.
struct DdsId {
    int ok = 0;
    unsigned format = GR_FORMATS;
    ImgDims dims{0, 0};
    unsigned levels = 0;
    unsigned kind = 99;
};

DdsId Identify(const ImgFileBytes& file) {
    DdsId id;
    id.ok = ImgDdsIdentify(file.data(), file.size(), &id.format, &id.dims, &id.levels, &id.kind);
    return id;
}

// Drops the kind so that the signature has the five parameters of the codec table's identify, the
// shape handed to ImgFileDecode.
int Identify5(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels) {
    unsigned kind;
    return ImgDdsIdentify(data, bytes, format, dims, levels, &kind);
}

// Sums in 64 bits, as the sizes it is compared with are 64-bit too. DXT5 at 256 x 256 with 7
// levels: 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 = 87376.
uint64_t ChainBytes(unsigned format, ImgDims dims, unsigned levels) {
    uint64_t total = 0;
    for (unsigned n = 0; n < levels; ++n)
        total += ImgCalcFormatLevelSize(format, dims, n);
    return total;
}

// The seed moves on by one per level, so levels get different noise and a mix-up between them
// shows.
std::vector<ImgFileBytes> NoiseLevels(unsigned format, ImgDims dims, unsigned levels, uint32_t seed) {
    std::vector<ImgFileBytes> out;
    for (unsigned n = 0; n < levels; ++n)
        out.push_back(ImgFileNoise(ImgCalcFormatLevelSize(format, dims, n), seed + n));
    return out;
}

} // namespace

TEST(ImgDdsIdentify, LevelsAreThoseThatFitWithinTheFullChain) {
    const ImgDims big{256, 256};
    const uint64_t sevenLevels = ChainBytes(GR_FORMAT_DXT5, big, 7);
    // The header claims 9 levels, but after 7 only 10 bytes remain and level 7 (2 x 2) still needs
    // a whole 16-byte block, so the count must stop at 7.
    const DdsId truncated = Identify(DdsWrite(DdsDxtSpec("DXT5", 256, 256, 9), ImgFileNoise(sevenLevels + 10, 1)));
    EXPECT_EQ(1, truncated.ok);
    EXPECT_EQ(GR_FORMAT_DXT5, truncated.format);
    EXPECT_EQ(7u, truncated.levels);

    const ImgDims small{64, 64};
    // Here the payload is long enough for all 12 levels, so only the dimensions can set the limit:
    // 64, 32, 16, 8, 4, 2, 1 makes 7.
    const DdsId claimsTwelve =
        Identify(DdsWrite(DdsDxtSpec("DXT1", 64, 64, 12), ImgFileNoise(ChainBytes(GR_FORMAT_DXT1, small, 12), 2)));
    EXPECT_EQ(1, claimsTwelve.ok);
    EXPECT_EQ(7u, claimsTwelve.levels);

    // Not even level 0 fits; a count of billions is not walked level by level.
    EXPECT_EQ(0, Identify(DdsWrite(DdsDxtSpec("DXT1", 64, 64, 1), ImgFileNoise(100, 3))).ok);
    // Level 0 takes 16 x 16 blocks of 8 bytes, 2048 of the 4096 given, so the file is accepted
    // whatever count it claims.
    EXPECT_EQ(1, Identify(DdsWrite(DdsDxtSpec("DXT1", 64, 64, 0xFFFFFFFF), ImgFileNoise(4096, 3))).ok);
}

TEST(ImgDdsIdentify, HeaderRules) {
    // One DXT5 block, exactly level 0 of the 4 x 4 base file. A row that is refused is refused for
    // its patch, not for lack of data.
    const ImgFileBytes level = ImgFileNoise(16, 4);
    struct Case {
        const char* name;
        // Changes the valid base spec in place, so a row differs from an accepted file only by
        // what its patch sets.
        void (*patch)(DdsSpec&);
        int ok;
        unsigned kind;
    } cases[] = {
        {"plain", [](DdsSpec&) {}, 1, IMG_DDS_KIND_2D},
        {"header 120", [](DdsSpec& s) { s.headerSize = 120; }, 1, IMG_DDS_KIND_2D},
        {"header 123", [](DdsSpec& s) { s.headerSize = 123; }, 0, 0},
        {"no pixel-format flag", [](DdsSpec& s) { s.flags = 0x0006; }, 0, 0},
        {"mip flag with count 0", [](DdsSpec& s) { s.flags |= 0x20000; }, 0, 0},
        {"fourcc without its flag", [](DdsSpec& s) { s.pfFlags = 0; }, 0, 0},
        {"unknown fourcc", [](DdsSpec& s) { s.fourcc = DdsFourcc("DX10"); }, 0, 0},
        {"volume bit", [](DdsSpec& s) { s.caps2 = 0x200000; }, 1, IMG_DDS_KIND_VOLUME},
        {"cube missing a face", [](DdsSpec& s) { s.caps2 = 0x200 | (0xFC00 & ~0x800); }, 0, 0},
        {"width 0", [](DdsSpec& s) { s.width = 0; }, 0, 0},
        {"height 0", [](DdsSpec& s) { s.height = 0; }, 0, 0},
        {"65535 x 65535 DXT5", [](DdsSpec& s) { s.width = s.height = 65535; }, 0, 0},
        {"wraps in 32 bits", [](DdsSpec& s) { s.width = s.height = 0x10000; }, 0, 0},
    };
    // The two huge sizes both come to 16384 x 16384 blocks x 16 bytes = 2^32. In 32-bit arithmetic
    // that is 0, which would seem to fit in any file, so the size has to be computed wider.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec spec = DdsDxtSpec("DXT5", 4, 4, 1);
        c.patch(spec);
        const DdsId id = Identify(DdsWrite(spec, level));
        EXPECT_EQ(c.ok, id.ok);
        // The kind is compared for accepted files alone; the 0 in the refused rows is a filler.
        if (c.ok) {
            EXPECT_EQ(c.kind, id.kind);
        }
    }
    // One byte less than the magic and the standard header together, 4 + 124 = 128.
    EXPECT_EQ(0, Identify(ImgFileBytes(127, 0)).ok);
}

TEST(ImgDdsDecode, DataStartsAtHeaderSizePlusFour) {
    DdsSpec spec = DdsDxtSpec("DXT1", 4, 4, 1);
    spec.headerSize = 120;
    // Eight different bytes reveal a wrong start: reading from the usual offset 128 instead of 124
    // would begin with 5.
    const ImgFileBytes block = {1, 2, 3, 4, 5, 6, 7, 8};
    const ImgFileDecoded d = ImgFileDecode(Identify5, ImgDdsDecode, DdsWrite(spec, block));
    ASSERT_EQ(1, d.ok);
    EXPECT_EQ(block, d.bits[0]);
}

TEST(ImgDdsDecode, CubeFacesInTurnAndACutFileStopsAtItsEnd) {
    DdsSpec spec = DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, 4);
    // The cube bit 0x200 together with all six face bits 0xFC00; the header rules above refuse a
    // cube that lacks one.
    spec.caps2 = 0xFE00;
    spec.flags |= 0x20000;
    spec.mipMaps = 3;
    const ImgDims dims{4, 4};
    // 64 + 16 + 4 = 84 bytes for a face with its three levels, so the six faces take 504.
    const uint64_t face = ChainBytes(GR_FORMAT_ARGB8888, dims, 3);
    const ImgFileBytes payload = ImgFileNoise(6 * face, 5);
    // The second cut is 3 x 84 + 70 = 322 bytes: three whole faces, then level 0 of the fourth (64
    // bytes) and 6 bytes of its level 1, which needs 16.
    for (const uint64_t cut : {6 * face, 3 * face + 70}) {
        SCOPED_TRACE(cut);
        ImgFileBytes file = DdsWrite(spec, payload);
        file.resize(128 + cut);
        const DdsId id = Identify(file);
        ASSERT_EQ(1, id.ok);
        EXPECT_EQ(IMG_DDS_KIND_CUBE, id.kind);
        // The cut file must still report all three levels; the missing data is the decoder's
        // concern, not identification's.
        EXPECT_EQ(3u, id.levels);
        void*** cube = ImgMemAllocCube(id.format, id.dims, 0);
        ASSERT_NE(nullptr, cube);
        // Marks the whole cube with a known byte, so a level the decoder did not touch can be told
        // from one it filled.
        for (unsigned f = 0; f < 6; ++f)
            for (unsigned n = 0; n < 3; ++n)
                std::memset(cube[f][n], 0xEE, ImgCalcFormatLevelSize(id.format, dims, n));
        // A heap copy of exactly the file's size. The vector keeps its old capacity after the
        // resize above, which would hide a read beyond the cut from ASan.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
        std::memcpy(exact.get(), file.data(), file.size());
        ImgFileLogCapture log;
        ImgDdsDecodeCube(exact.get(), file.size(), id.format, id.dims, id.levels, cube);
        // Cutting the data short has to be logged, and a complete file must log nothing from this
        // codec.
        EXPECT_EQ(cut != 6 * face, log.Saw(u"ImgDds"));
        uint64_t offset = 0;
        for (unsigned f = 0; f < 6; ++f) {
            for (unsigned n = 0; n < 3; ++n) {
                const uint64_t size = ImgCalcFormatLevelSize(id.format, dims, n);
                const uint8_t* got = (const uint8_t*)cube[f][n];
                // A level is written whole or not at all. The offset also moves past levels that
                // did not fit, so in the cut file level 2 of the fourth face stays untouched,
                // although its 4 bytes are fewer than the 6 left over.
                if (offset + size <= cut) {
                    EXPECT_EQ(0, std::memcmp(got, payload.data() + offset, size)) << f << " " << n;
                } else {
                    EXPECT_EQ(ImgFileBytes(size, 0xEE), ImgFileBytes(got, got + size)) << f << " " << n;
                }
                offset += size;
            }
        }
        MemFree(cube);
    }
}

TEST(ImgDdsSave, EveryFormatButRgb888AndR32fRoundTrips) {
    const ImgDims dims{8, 4};
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        SCOPED_TRACE(format);
        // DXT3 goes through with a single level and the others with three (8 x 4, 4 x 2, 2 x 1),
        // so both header shapes are written and read back.
        const unsigned levels = format == GR_FORMAT_DXT3 ? 1 : 3;
        const std::vector<ImgFileBytes> bits = NoiseLevels(format, dims, levels, 40 + format);
        const ImgFileBytes file = ImgFileSave(ImgDdsSave, bits, nullptr, format, dims, levels);
        // The saver refuses palettized images and writes nothing, so there is no file to decode.
        if (format == GR_FORMAT_P8) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        ASSERT_FALSE(file.empty());
        const ImgFileDecoded d = ImgFileDecode(Identify5, ImgDdsDecode, file);
        // The saver does write this format, but identification does not recognise the result.
        if (format == GR_FORMAT_R32F) {
            EXPECT_EQ(0, d.ok);
            continue;
        }
        if (format == GR_FORMAT_RGB888) {
            // Its masks are XRGB 8888's, which comes first.
            EXPECT_TRUE(!d.ok || d.format == GR_FORMAT_XRGB8888);
            continue;
        }
        ASSERT_EQ(1, d.ok);
        EXPECT_EQ(format, d.format);
        EXPECT_EQ(levels, d.levels);
        // Compares the number of levels and the bytes of each one; noise as input leaves little
        // chance of a match by accident.
        EXPECT_EQ(bits, d.bits);
    }
}

TEST(ImgDdsSave, HeaderFields) {
    const ImgDims dims{4, 4};
    const ImgFileBytes a8 =
        ImgFileSave(ImgDdsSave, NoiseLevels(GR_FORMAT_A8, dims, 1, 1), nullptr, GR_FORMAT_A8, dims, 1);
    ASSERT_EQ(128u + 16u, a8.size());
    // Reads a little-endian dword. Offsets count from the start of the file, so they lie 4 above
    // the offsets within the header, after the magic.
    auto at = [](const ImgFileBytes& b, size_t o) {
        return (uint32_t)b[o] | (uint32_t)b[o + 1] << 8 | (uint32_t)b[o + 2] << 16 | (uint32_t)b[o + 3] << 24;
    };
    // Caps, height, width and pixel format (0x1007) plus the pitch bit 0x8, which an uncompressed
    // surface carries.
    EXPECT_EQ(0x100Fu, at(a8, 8));
    // With a single level the mip flag is off and the count is left at 0, in keeping with the rule
    // that refuses the flag with a zero count.
    EXPECT_EQ(0u, at(a8, 28));
    EXPECT_EQ(0x2u, at(a8, 80));
    EXPECT_EQ(0xFFu, at(a8, 104));
    EXPECT_EQ(0x1000u, at(a8, 108));
    EXPECT_EQ(4u, at(a8, 20)); // 8 bits x 4 / 8

    const ImgFileBytes dxt =
        ImgFileSave(ImgDdsSave, NoiseLevels(GR_FORMAT_DXT1, dims, 3, 2), nullptr, GR_FORMAT_DXT1, dims, 3);
    ASSERT_FALSE(dxt.empty());
    // 0x1007 as before, plus 0x20000 for the mip count and 0x80000 for a linear size in place of a
    // pitch.
    EXPECT_EQ(0xA1007u, at(dxt, 8));
    EXPECT_EQ(3u, at(dxt, 28));
    // The linear size covers level 0 only: one 4 x 4 block of 8 bytes.
    EXPECT_EQ(8u, at(dxt, 20));
    EXPECT_EQ(0x4u, at(dxt, 80));
    EXPECT_EQ(DdsFourcc("DXT1"), at(dxt, 84));
    // A FourCC format has no bits per pixel to state, so the field stays 0.
    EXPECT_EQ(0u, at(dxt, 88));
    // The texture bit 0x1000 plus 0x400000 and 0x8, the mipmap and complex bits that go with a
    // chain.
    EXPECT_EQ(0x401008u, at(dxt, 108));

    // Passing a palette shows that the refusal is for the format and not for the null palette used
    // in the round trip.
    const uint32_t palette[256] = {};
    EXPECT_TRUE(ImgFileSave(ImgDdsSave, NoiseLevels(GR_FORMAT_P8, dims, 1, 3), palette, GR_FORMAT_P8, dims, 1).empty());
}

} // namespace ImgDdsTestLocal
