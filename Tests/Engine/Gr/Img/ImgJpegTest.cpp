// JPEG saving: files libjpeg-turbo decodes to the same dims and close to the
// original (PSNR floors on the procedural corpus), the refusals, the one-time set-up
// (a missing library looked for once, concurrent first saves setting it up once, each
// in a fresh process) and the stream that only appends.
#include "Platform/Jpeg/PlatJpeg.h"
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Fixtures/ImgCorpus.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <turbojpeg.h>

namespace ImgJpegTestLocal {

namespace {

// XRGB 8888 bytes of a corpus image cut to width x height, the top byte scrambled.
ImgFileBytes CorpusLevel(unsigned kind, uint32_t width, uint32_t height, uint32_t seed) {
    // The corpus makes images of 16 pixels a side or more.
    const unsigned side = std::max({width, height, 16u});
    // The corpus image is a square of side x side pixels, so its rows are side apart while those
    // of the level are width apart. The level is the square's top left corner.
    const std::vector<uint32_t> argb = ImgCorpusMake(kind, side, seed);
    ImgFileBytes level((size_t)width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = argb[(size_t)y * side + x];
            uint8_t* p = &level[((size_t)y * width + x) * 4];
            // Stored blue first: 0xff306090 becomes the bytes 90 60 30.
            p[0] = (uint8_t)c;
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)(c >> 16);
            // The fourth byte varies with the position and wraps at 256. DecodedPsnr leaves it
            // out, so a saver that let it leak into the colours would show up as a lower PSNR.
            p[3] = (uint8_t)(x * 7 + y);
        }
    return level;
}

// PSNR of libjpeg-turbo's decoding against the level's RGB; -1 when it cannot decode.
double DecodedPsnr(const ImgFileBytes& file, const ImgFileBytes& level, uint32_t width, uint32_t height) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // The dims are checked before the pixel buffer is sized from them. A nonzero return means the
    // header could not be read.
    if (tjDecompressHeader3(tj, file.data(), (unsigned long)file.size(), &w, &h, &subsamp, &colorspace) ||
        (uint32_t)w != width || (uint32_t)h != height) {
        tjDestroy(tj);
        // Lies below every floor the tests use, so their comparison fails without a separate
        // check.
        return -1;
    }
    std::vector<uint8_t> bgrx((size_t)w * h * 4);
    // BGRX matches the byte order of the level, so the two buffers can be compared index by index.
    // The pitch of 0 means rows without padding.
    const int failed =
        tjDecompress2(tj, file.data(), (unsigned long)file.size(), bgrx.data(), w, 0, h, TJPF_BGRX, TJFLAG_ACCURATEDCT);
    tjDestroy(tj);
    if (failed)
        return -1;
    double sum = 0;
    for (size_t i = 0; i < (size_t)w * h; ++i)
        for (unsigned c = 0; c < 3; ++c) {
            const double d = (double)bgrx[4 * i + c] - level[4 * i + c];
            sum += d * d;
        }
    // Averaged over three channels per pixel, as the fourth byte is skipped.
    const double mse = sum / ((double)w * h * 3);
    // A mean squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB. Identical images
    // would divide by zero, so they get 99, above every floor.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

} // namespace

TEST(ImgJpegSave, LibjpegTurboDecodesWhatItWrites) {
    // The floor is in dB and must be exceeded, not just reached. Sides of 37 and 19 are not
    // multiples of 8, so the last blocks of the JPEG are only partly covered by the image.
    struct Case {
        const char* name;
        unsigned kind;
        uint32_t width, height;
        double floor;
    } cases[] = {
        {"gradient", IMG_CORPUS_GRADIENT, 256, 256, 40},
        {"photo", IMG_CORPUS_PHOTO, 256, 128, 32},
        {"edges, odd sides", IMG_CORPUS_EDGES, 37, 19, 28},
        {"one pixel", IMG_CORPUS_GRADIENT, 1, 1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImgFileBytes level = CorpusLevel(c.kind, c.width, c.height, 3);
        const ImgFileBytes file =
            ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{c.width, c.height}, 1);
        // Has to stop the test on failure, because a refused save gives an empty file and the next
        // lines read its first bytes.
        ASSERT_GT(file.size(), 4u);
        // FF D8 is the marker that starts every JPEG stream.
        EXPECT_EQ(0xFF, file[0]);
        EXPECT_EQ(0xD8, file[1]);
        EXPECT_GT(DecodedPsnr(file, level, c.width, c.height), c.floor);
    }
    // The upper-case extension shows that the saver is found regardless of case.
    const ImgSaver* saver = ImgCodecFindSaver(u"shot.JPG");
    ASSERT_NE(nullptr, saver);
    EXPECT_EQ(ImgJpegSave, saver->save);
}

TEST(ImgJpegSave, Refusals) {
    // 64 bytes are exactly 4 x 4 pixels of 4 bytes, so a refusal below is due to the format, the
    // level count or the dims and not to a short level. An empty result means refused.
    const ImgFileBytes level(64, 0x40);
    EXPECT_TRUE(ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_RGB888, ImgDims{4, 4}, 1).empty());
    EXPECT_TRUE(ImgFileSave(ImgJpegSave, {level, level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{4, 4}, 2).empty());
    EXPECT_TRUE(ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{0, 0}, 1).empty());
}

TEST(ImgJpegSave, TheStreamOnlyAppendsAndSeeksNowhere) {
    const ImgFileBytes level = CorpusLevel(IMG_CORPUS_PHOTO, 64, 64, 5);
    void* table[2] = {(void*)level.data(), nullptr};
    TArray<uint8_t> out;
    const uint8_t before[3] = {1, 2, 3};
    // Three bytes are already in the array, so a saver that wrote from position 0 would destroy
    // them.
    ArrayAppend(&out, before, 3);
    ASSERT_EQ(1, ImgJpegSave(table, nullptr, GR_FORMAT_XRGB8888, ImgDims{64, 64}, 1, &out));
    ASSERT_GT(out.Count(), 3u + 4096); // written in several pieces
    EXPECT_EQ(0, std::memcmp(out.Data(), before, 3));
    // The file starts after the three earlier bytes and must decode on its own.
    const ImgFileBytes file(out.Data() + 3, out.Data() + out.Count());
    EXPECT_GT(DecodedPsnr(file, level, 64, 64), 32);
    // The library's last seek was answered as not implemented, and the save still succeeded.
    EXPECT_EQ(PLAT_E_NOTIMPL, PlatJpegLastSeekAnswer());
}

// Each in a fresh process, where nothing has set the library up yet.
TEST(ImgJpegSaveDeathTest, AnAbsentLibraryIsLookedForOnce) {
    // The child process reports through its exit code, 0 for success and 2 otherwise. The fourth
    // save comes after the library is made available again and must still be refused: the first
    // failed look is remembered, leaving one load attempt and no start-up.
    EXPECT_EXIT(
        {
            PlatJpegSetAbsent(true);
            const ImgFileBytes level(64, 0x40);
            bool refused = true;
            for (int i = 0; i < 3; ++i)
                refused &= ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{4, 4}, 1).empty();
            PlatJpegSetAbsent(false);
            refused &= ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{4, 4}, 1).empty();
            exit(refused && PlatJpegLoadAttempts() == 1 && PlatJpegStartups() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ImgJpegSaveDeathTest, ConcurrentFirstSavesSetUpOnce) {
    // Eight threads share one level that they only read. All are joined before the counters are
    // compared, so the expected eight saves, one load attempt and one start-up are final.
    EXPECT_EXIT(
        {
            const ImgFileBytes level = CorpusLevel(IMG_CORPUS_GRADIENT, 32, 32, 1);
            std::vector<std::thread> threads;
            std::atomic<int> saved{0};
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&] {
                    if (!ImgFileSave(ImgJpegSave, {level}, nullptr, GR_FORMAT_XRGB8888, ImgDims{32, 32}, 1).empty())
                        ++saved;
                });
            for (std::thread& t : threads)
                t.join();
            exit(saved == 8 && PlatJpegLoadAttempts() == 1 && PlatJpegStartups() == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace ImgJpegTestLocal
