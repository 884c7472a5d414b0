// Small files that claim huge images: every reader of run-length data refuses dims its
// data cannot describe, with a log line naming the reader, before anything is
// allocated; data of exactly the fewest bytes the longest codes need is still read.
// The mip completion of stored textures refuses a top level above its work bound.
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgKtexLocal.h"
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <string>

namespace ImgFileClaimTestLocal {

namespace {

// A run-length TGA of `packets` run packets, each 128 pixels of one 24-bit colour.
ImgFileBytes RunTga(uint16_t width, uint16_t height, unsigned packets) {
    TgaSpec s;
    s.imageType = 10;
    s.depth = 24;
    s.width = width;
    s.height = height;
    ImgFileBytes runs;
    for (unsigned i = 0; i < packets; ++i)
        TgaRun(runs, 128, {1, 2, 3});
    return TgaWrite(s, {}, runs);
}

// A paletted RLE8 bitmap whose data is `runs` runs of 255 pixels (the last pair left as
// it is: the claim is about bytes, not about what they say).
ImgFileBytes Rle8Bmp(uint32_t width, uint32_t height, unsigned runs) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = 8;
    s.compression = 1;
    s.colorsUsed = 256;
    ImgFileBytes data;
    for (unsigned i = 0; i < runs; ++i) {
        data.push_back(255);
        data.push_back(7);
    }
    return BmpWrite(s, std::vector<uint32_t>(256, 0xFF405060), data);
}

// A greyscale PCX whose encoded data is `bytes` runs bytes of 63 (and their values).
ImgFileBytes GreyPcx(uint16_t width, uint16_t height, size_t bytes) {
    ImgFileBytes data(bytes, 0xFF);
    for (size_t i = 1; i < bytes; i += 2)
        data[i] = 0x40;
    return PcxWrite(PcxSpecOf(1, 2, width, height), data);
}

// A texture file of one level record of `dataBytes` zero bytes under `flags`.
ImgFileBytes KtexOfBytes(const char* fourcc, uint16_t width, uint16_t height, uint32_t flags, size_t dataBytes) {
    ImgFileBytes b = {'K', 'T', 'E', 'X', (uint8_t)fourcc[0], (uint8_t)fourcc[1], (uint8_t)fourcc[2],
                      (uint8_t)fourcc[3]};
    ImgFilePut16(b, 8, width);
    ImgFilePut16(b, 10, height);
    ImgFilePut32(b, 12, (uint32_t)(KTEX_LEVEL_HEAD_BYTES + dataBytes));
    ImgFilePut32(b, 16, flags);
    b.resize(20 + dataBytes, 0);
    return b;
}

struct ClaimCase {
    const char* name;
    ImgIdentifyProc identify;
    ImgFileBytes file;
    bool accepted;
    const char* module; // of the log line a refusal writes
};

TEST(ImgFileClaim, DataThatCannotDescribeTheImageIsRefusedWithALogLine) {
    const ClaimCase cases[] = {
        // 65,536 pixels take 512 packets of 128.
        {"TGA with a packet for every 128 pixels", ImgTgaIdentify, RunTga(256, 256, 512), true, ""},
        {"TGA a packet short", ImgTgaIdentify, RunTga(256, 256, 511), false, "ImgTga"},
        {"TGA of 20,000 x 20,000 in one packet", ImgTgaIdentify, RunTga(20000, 20000, 1), false, "ImgTga"},
        // 65,536 pixels take 258 runs of at most 255.
        {"RLE8 with a run for every 255 pixels", ImgBmpIdentify, Rle8Bmp(256, 256, 258), true, ""},
        {"RLE8 a run short", ImgBmpIdentify, Rle8Bmp(256, 256, 257), false, "ImgBmp"},
        {"RLE8 of 30,000 x 30,000 in 1,080 bytes", ImgBmpIdentify, Rle8Bmp(30000, 30000, 1), false, "ImgBmp"},
        // Two scan lines of 126 bytes take two codes each.
        {"PCX with a code for every 63 bytes of a line", ImgPcxIdentify, GreyPcx(126, 2, 4), true, ""},
        {"PCX a code short", ImgPcxIdentify, GreyPcx(126, 2, 3), false, "ImgPcx"},
        {"PCX of 23,000 x 23,000 in 24 KB", ImgPcxIdentify, GreyPcx(23000, 23000, 24000), false, "ImgPcx"},
        // 324 DXT1 blocks take 18 runs of 3 bits: 54 bits.
        {"DXT1 texture with 3 bits for every 18 blocks", ImgKtexIdentify, KtexOfBytes("DXT1", 72, 72, 8, 7), true, ""},
        {"DXT1 texture a byte short", ImgKtexIdentify, KtexOfBytes("DXT1", 72, 72, 8, 6), false, "ImgKtex"},
        {"21-byte DXT1 texture of 40,000 x 40,000", ImgKtexIdentify, KtexOfBytes("DXT1", 40000, 40000, 8, 1), false,
         "ImgKtex"},
        // A DXTN alpha part has no runs: 64 verbatim bits a block.
        {"DXTN texture of 4 x 4 in 8 bytes", ImgKtexIdentify, KtexOfBytes("DXTN", 4, 4, 8, 8), true, ""},
        {"DXTN texture of 8 x 4 in 8 bytes", ImgKtexIdentify, KtexOfBytes("DXTN", 8, 4, 8, 8), false, "ImgKtex"},
    };
    for (const ClaimCase& c : cases) {
        LogCapture log;
        unsigned format = GR_FORMATS, levels = 0;
        ImgDims dims{0, 0};
        EXPECT_EQ(c.accepted ? 1 : 0, c.identify(c.file.data(), c.file.size(), &format, &dims, &levels)) << c.name;
        if (c.accepted)
            continue;
        ASSERT_EQ(1u, g_logged.size()) << c.name;
        EXPECT_EQ(0u, g_logged[0].find(std::string(c.module) + ": ")) << c.name << ": " << g_logged[0];
    }
}

// 8,192 x 4,096 DXT1 of transparent runs: a file of 43 KB that describes its level,
// whose completion would scale and convert 32 million texels in one step.
TEST(ImgFileClaim, MipCompletionRefusesATopLevelAboveItsWorkBound) {
    const ImgFileBytes file = KtexOfBytes("DXT1", 8192, 4096, 1, 44000);
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims{0, 0};
    ASSERT_EQ(1, ImgKtexIdentify(file.data(), file.size(), &format, &dims, &levels));
    LogCapture log;
    AssertCapture asserts;
    TArray<uint8_t> out;
    ImgKtexBloatJob* job = nullptr;
    EXPECT_EQ(0, ImgKtexBloat(file.size(), file.data(), &out, &job));
    EXPECT_EQ(nullptr, job);
    EXPECT_EQ(0u, out.Count());
    EXPECT_TRUE(asserts.Reports().empty());
    ASSERT_FALSE(g_logged.empty());
    EXPECT_NE(std::string::npos, g_logged.back().find("ImgKtex: a stored texture of 8192 x 4096 is too large"))
        << g_logged.back();
}

} // namespace

} // namespace ImgFileClaimTestLocal
