// The image functions on the image library itself: a file of every readable format
// loads; palettes become RGB 888 or ARGB 8888 by their alphas; the writer a name
// selects; scaling equals the library's scaler on the decoded image; and the mip
// completion of stored textures, in one call and step by step, with its refusals.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace GrImageLibraryTestLocal {

namespace {

using Bytes = std::vector<uint8_t>;

class GrImageLibraryTest : public GrTest {
protected:
    // The image tables are set up after the base fixture and set up again before it is torn down,
    // so a codec or encoder that a test put in a slot does not reach the next test.
    void SetUp() override {
        GrTest::SetUp();
        GrImageStartup();
    }
    void TearDown() override {
        GrImageStartup();
        GrTest::TearDown();
    }
};

// The sink is a plain function without a context argument, so its lines go to file-level state.
// The lock covers both the sink and the search, for the case that a line is logged from another
// thread.
std::mutex s_logLock;
std::vector<std::u16string> s_log;
void Sink(int, const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_logLock);
    s_log.push_back(text);
}
// Looks for a part of a line, so the caller need not know what the logger puts before or after the
// text. Lines from an earlier test count too unless s_log is cleared first.
bool SawLine(const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_logLock);
    for (const std::u16string& line : s_log)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

// A "KTEX" file of noise blocks with its first `levels` levels.
Bytes Ktex(unsigned format, ImgDims dims, unsigned levels, uint32_t seed = 1) {
    std::vector<Bytes> data;
    std::vector<void*> table;
    for (unsigned n = 0; n < levels; ++n) {
        data.emplace_back(ImgCalcFormatLevelSize(format, dims, n));
        // The seed runs on from level to level, so the levels differ from each other while the
        // same starting seed gives the same file again. The byte is taken from bit 16 upward
        // because the low bits of such a generator repeat after a short period.
        for (uint8_t& b : data.back())
            b = (uint8_t)((seed = seed * 1103515245 + 12345) >> 16);
    }
    for (Bytes& level : data)
        table.push_back(level.data());
    TArray<uint8_t> file;
    EXPECT_EQ(ImgKtexEncode(table.data(), format, dims, levels, "KTEX", &file), 1);
    return Bytes(file.Data(), file.Data() + file.Count());
}

struct Identified {
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
};
// Reads back what a stored file says of itself. A file that is refused fails the test here through
// EXPECT, and the caller's own comparisons still run.
Identified IdentifyKtex(const uint8_t* data, size_t bytes) {
    Identified id;
    EXPECT_EQ(ImgKtexIdentify(data, bytes, &id.format, &id.dims, &id.levels), 1);
    return id;
}

// ---- loading ---------------------------------------------------------------------------------
TEST_F(GrImageLibraryTest, AFileOfEveryReadableFormatLoads) {
    std::vector<std::pair<std::string, ImgFileBytes>> files;
    // Each entry is a function that builds its list when called; the files are copied out because
    // that list ends with the inner loop.
    for (auto* seeds : {DdsSeedFiles, TgaSeedFiles, BmpSeedFiles, PcxSeedFiles, DcxSeedFiles, PsdSeedFiles})
        for (auto& seed : seeds())
            files.push_back(seed);
    files.emplace_back("ktex", Ktex(GR_FORMAT_DXT5, ImgDims{16, 8}, 2));
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        void** bits = nullptr;
        // The outputs start at values that the checks below reject, so a loader that returned 1
        // without filling them in would be caught.
        unsigned format = GR_FORMATS, levels = 0;
        ImgDims dims = {0, 0};
        ASSERT_EQ(
            GrImageLoadFromMemory(file.second.size(), file.second.data(), &bits, nullptr, &format, &dims, &levels), 1);
        EXPECT_TRUE(bits && bits[0]);
        EXPECT_LT(format, (unsigned)GR_FORMATS);
        EXPECT_NE(format, (unsigned)GR_FORMAT_P8) << "no palette was asked for";
        EXPECT_TRUE(dims.x && dims.y && levels);
        GrImageFree(bits);
    }
}

TEST_F(GrImageLibraryTest, PalettesBecomeOpaqueOrAlphaFormats) {
    // A colour-mapped TGA with a 32-bit map of four entries (blue, green, red, alpha).
    auto mappedTga = [](uint8_t lastAlpha) {
        // Four entries of 32 bits make the 16 map bytes, and the 2 x 2 pixels use each entry once.
        // Only the alpha of the last entry varies: 255 keeps the image RGB 888, while 254 is
        // enough to make it ARGB 8888.
        TgaSpec m;
        m.mapType = 1;
        m.imageType = 1;
        m.mapLength = 4;
        m.mapEntryBits = 32;
        m.width = 2;
        m.height = 2;
        m.depth = 8;
        const ImgFileBytes map = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, lastAlpha};
        return TgaWrite(m, map, {0, 1, 2, 3});
    };
    // The two palette entries have a zero top byte, which must not be read as transparency. Bitmap
    // rows are padded to four bytes, so two rows of two indices take the 8 bytes of noise.
    BmpSpec bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.bitCount = 8;
    bmp.colorsUsed = 2;
    const struct {
        const char* what;
        ImgFileBytes file;
        unsigned format;
    } cases[] = {
        {"TGA map all opaque", mappedTga(255), GR_FORMAT_RGB888},
        {"TGA map with alpha 254", mappedTga(254), GR_FORMAT_ARGB8888},
        {"8-bit BMP (its palette reads opaque)", BmpWrite(bmp, {0x00FF0000, 0x0000FF00}, ImgFileNoise(8, 3)),
         GR_FORMAT_RGB888},
        {"paletted PCX", PcxSeedFiles()[2].second, GR_FORMAT_RGB888},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void** bits = nullptr;
        unsigned format = GR_FORMATS;
        ASSERT_EQ(GrImageLoadFromMemory(c.file.size(), c.file.data(), &bits, nullptr, &format, nullptr, nullptr), 1);
        EXPECT_EQ(format, c.format);
        GrImageFree(bits);
        // Asking for the format alone reports the same.
        format = GR_FORMATS;
        // With no place for the pixels, the loader still has to look through the palette to tell
        // the two formats apart.
        ASSERT_EQ(GrImageLoadFromMemory(c.file.size(), c.file.data(), nullptr, nullptr, &format, nullptr, nullptr), 1);
        EXPECT_EQ(format, c.format);
    }
}

// ---- saving ----------------------------------------------------------------------------------
TEST_F(GrImageLibraryTest, NamesSelectTheLibrarysWriters) {
    for (const char16_t* name : {u"pic.JPG", u".jpg"})
        EXPECT_EQ(GrImageEncoderForName(name), (unsigned)GR_IMAGE_ENCODER_JPG);
    // Setting an encoder returns the one it replaces. That is used here to look at the slot: it is
    // emptied for a moment, and the next lines put the encoder back.
    const GrImageEncoderProc jpeg = GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, nullptr);
    EXPECT_EQ(jpeg, ImgJpegSave);
    GrImageSetEncoder(GR_IMAGE_ENCODER_JPG, jpeg);

    uint32_t pixels[16] = {};
    void* levels[2] = {pixels, nullptr};
    TArray<uint8_t> file;
    // A name with an extension that no writer has gives 0 and leaves the array empty.
    EXPECT_EQ(GrImageSaveToMemory(&file, u"pic.png", levels, nullptr, GR_FORMAT_ARGB8888, ImgDims{4, 4}, 1), 0);
    EXPECT_EQ(file.Count(), 0u);

    // A texture written by name loads back with the levels asked for.
    Bytes level0(16 * 16), level1(16 * 4);
    void* dxt[3] = {level0.data(), level1.data(), nullptr};
    ASSERT_EQ(GrImageSaveToMemory(&file, u"C:\\tex\\wall.KTEX", dxt, nullptr, GR_FORMAT_DXT5, ImgDims{16, 16}, 2), 1);
    const Identified id = IdentifyKtex(file.Data(), file.Count());
    EXPECT_EQ(id.format, (unsigned)GR_FORMAT_DXT5);
    EXPECT_EQ(id.levels, 2u);
}

// ---- scaling ---------------------------------------------------------------------------------
TEST_F(GrImageLibraryTest, ScalingADxt1ImageIsTheScalerOnItsDecodedTexels) {
    const Bytes file = Ktex(GR_FORMAT_DXT1, ImgDims{32, 32}, 1, 7);
    void** dxt = nullptr;
    ASSERT_EQ(GrImageLoadFromMemory(file.size(), file.data(), &dxt, nullptr, nullptr, nullptr, nullptr), 1);
    std::vector<uint32_t> decoded(32 * 32), expected(64 * 64), scaled(64 * 64);
    void* decodedLevels[2] = {decoded.data(), nullptr};
    // The expected image is made by hand in the two steps that GrImageScale has to join: decode
    // the DXT1 blocks to ARGB 8888, then scale with the same 0.75. Any other filter value, or
    // scaling before decoding, would give different texels.
    ImgBltLevels(decodedLevels, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt, nullptr, GR_FORMAT_DXT1, nullptr,
                 ImgDims{32, 32}, 1, 0, nullptr);
    ImgScale(expected.data(), ImgDims{64, 64}, decoded.data(), ImgDims{32, 32}, 0.75f);
    void* scaledLevels[2] = {scaled.data(), nullptr};
    GrImageScale(scaledLevels, nullptr, GR_FORMAT_ARGB8888, ImgDims{64, 64}, dxt, nullptr, GR_FORMAT_DXT1,
                 ImgDims{32, 32}, 0.75f);
    EXPECT_EQ(scaled, expected);
    GrImageFree(dxt);
}

// ---- mip completion --------------------------------------------------------------------------
TEST_F(GrImageLibraryTest, CompletionRefusesWhatIsNoKtexFile) {
    // A well-formed file in which only the first four bytes are changed, so its magic alone is the
    // ground for refusal.
    const Bytes kttx = [] {
        Bytes b = Ktex(GR_FORMAT_DXT3, ImgDims{8, 8}, 1);
        std::memcpy(b.data(), "KTTX", 4);
        return b;
    }();
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {{"3 bytes", {'K', 'T', 'E'}}, {"a KTTX file", kttx}, {"a KTEX magic on junk", Bytes(40, 0x4B)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.file;
        // Only the junk case gets the right magic written over its first four bytes. It passes a
        // look at the magic and has to be refused for what follows, and the size test keeps the
        // 3-byte case away from the copy.
        if (file.size() >= 4 && std::string(c.what).find("junk") != std::string::npos)
            std::memcpy(file.data(), "KTEX", 4);
        TArray<uint8_t> out;
        uintptr_t context = 0;
        EXPECT_FALSE(GrImageKtexCompleteMips((uint32_t)file.size(), file.data(), &out, &context));
        // A context of 0 means that no job is left open, so after a refusal the caller has nothing
        // to continue or release.
        EXPECT_EQ(context, 0u);
        EXPECT_EQ(out.Count(), 0u);
    }
}

TEST_F(GrImageLibraryTest, OneLevelTextureGetsItsWholeChain) {
    const Bytes file = Ktex(GR_FORMAT_DXT1, ImgDims{256, 64}, 1, 3);
    TArray<uint8_t> out;
    // A null job pointer asks for the whole chain in one call.
    ASSERT_EQ(ImgKtexBloat(file.size(), file.data(), &out, nullptr), 1);
    const Identified id = IdentifyKtex(out.Data(), out.Count());
    EXPECT_EQ(id.levels, 9u); // 256 x 64 down to 1 x 1
    // Level 0 is stored as it was.
    ASSERT_GE(out.Count(), file.size());
    // The comparison starts at byte 0, so it covers the header as well as level 0: completion
    // leaves the stored bytes alone and the new levels only lengthen the file.
    EXPECT_EQ(0, std::memcmp(out.Data(), file.data(), file.size()));

    // The made levels are the scaler's, one level from the one above.
    void** bits = nullptr;
    ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &bits, nullptr, nullptr, nullptr, nullptr), 1);
    void** argb = GrImageAlloc(GR_FORMAT_ARGB8888, ImgDims{256, 64}, 2, nullptr);
    // Repeats by hand how level 1 is made: decode level 0, scale it to half size, encode the
    // result. Starting from the decoded blocks matters, since the file holds no other source for
    // its texels.
    ImgBltLevels(argb, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, nullptr, GR_FORMAT_DXT1, nullptr, ImgDims{256, 64},
                 1, 0, nullptr);
    ImgScale((uint32_t*)argb[1], ImgDims{128, 32}, (const uint32_t*)argb[0], ImgDims{256, 64}, 1.0f);
    std::vector<uint8_t> level1(ImgCalcFormatLevelSize(GR_FORMAT_DXT1, ImgDims{256, 64}, 1));
    void* level1Table[2] = {level1.data(), nullptr};
    // Passing argb + 1 makes the scaled level the first of the table, so the dimensions given with
    // it are its own 128 x 32 and not those of the full image.
    ImgBltLevels(level1Table, nullptr, GR_FORMAT_DXT1, nullptr, argb + 1, nullptr, GR_FORMAT_ARGB8888, nullptr,
                 ImgDims{128, 32}, 1, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(level1.data(), bits[1], level1.size()));
    GrImageFree(argb);
    GrImageFree(bits);
}

TEST_F(GrImageLibraryTest, StepByStepGivesTheOneCallResult) {
    const Bytes file = Ktex(GR_FORMAT_DXT5, ImgDims{64, 32}, 1, 4);
    TArray<uint8_t> whole;
    ASSERT_EQ(ImgKtexBloat(file.size(), file.data(), &whole, nullptr), 1);
    TArray<uint8_t> stepped;
    ImgKtexBloatJob* job = nullptr;
    int answer = 1;
    unsigned calls = 0;
    // The job pointer is the state between calls: null to start, set while work remains, and null
    // again when the last step is done. Each call must pass the same file and the same output
    // array. The limit of 100 turns a job that never ends into a failed test instead of a hang.
    do {
        answer = ImgKtexBloat(file.size(), file.data(), &stepped, &job);
        ++calls;
        if (job) {
            EXPECT_EQ(answer, 1) << "call " << calls;
        }
    } while (job && calls < 100);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(answer, 1);
    // More than two calls show that the work really is divided; an answer given all at once would
    // pass the comparison below as well.
    EXPECT_GT(calls, 2u);
    ASSERT_EQ(stepped.Count(), whole.Count());
    EXPECT_EQ(0, std::memcmp(stepped.Data(), whole.Data(), whole.Count()));

    // Through the graphics core's entry, with a context.
    TArray<uint8_t> viaCore;
    uintptr_t context = 0;
    bool expanded = false;
    calls = 0;
    // The same protocol with an integer in place of the job pointer: 0 starts the work, and 0
    // after a call says it is over. The value returned by the last call is the one that counts.
    do {
        expanded = GrImageKtexCompleteMips((uint32_t)file.size(), file.data(), &viaCore, &context);
        ++calls;
    } while (context && calls < 100);
    EXPECT_TRUE(expanded);
    ASSERT_EQ(viaCore.Count(), whole.Count());
    EXPECT_EQ(0, std::memcmp(viaCore.Data(), whole.Data(), whole.Count()));
}

TEST_F(GrImageLibraryTest, ALoadFailureEndsTheJob) {
    Bytes junk(64, 0x11);
    // The magic lets the file past the first check, so the failure comes from loading it. The job
    // must be null afterwards, or a caller looping on it would go on with a dead job.
    std::memcpy(junk.data(), "KTEX", 4);
    TArray<uint8_t> out;
    ImgKtexBloatJob* job = nullptr;
    EXPECT_EQ(ImgKtexBloat(junk.size(), junk.data(), &out, &job), 0);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(ImgKtexBloat(junk.size(), junk.data(), &out, nullptr), 0);
}

TEST_F(GrImageLibraryTest, TwoLevelTextureIsLoggedAndCompletedFromItsLastLevel) {
    s_log.clear();
    // The sink is taken out again before the first ASSERT, which could leave the test early and
    // keep the sink installed for later ones.
    LogAddSink(Sink);
    const Bytes file = Ktex(GR_FORMAT_DXT5, ImgDims{32, 32}, 2, 5);
    TArray<uint8_t> out;
    const int answer = ImgKtexBloat(file.size(), file.data(), &out, nullptr);
    LogRemoveSink(Sink);
    ASSERT_EQ(answer, 1);
    EXPECT_TRUE(SawLine(u"carries 2 levels"));
    // 32 x 32 has six levels down to 1 x 1, so four are added to the two in the file.
    EXPECT_EQ(IdentifyKtex(out.Data(), out.Count()).levels, 6u);
    // Both stored levels are kept as they were.
    ASSERT_GE(out.Count(), file.size());
    EXPECT_EQ(0, std::memcmp(out.Data(), file.data(), file.size()));
}

} // namespace

} // namespace GrImageLibraryTestLocal
