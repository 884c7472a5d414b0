// Textures read from files: the placeholder while a file is missing or undecodable,
// archive files that arrive later, the per-frame polling and its byte budget, shared
// opens, bits released to the device and read again, and detaching before a write.
//
// Plain files lie in the test's folder; archive files live in a test archive made the
// default one, written "between frames" through the file layer as the downloader does.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstring>

namespace {

// A fixture image file: "TXTR", u16 width, u16 height, then ARGB 8888 texels.
std::vector<uint8_t> TxtrFile(uint16_t width, uint16_t height, uint32_t argb) {
    std::vector<uint8_t> bytes = {
        'T', 'X', 'T', 'R', (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8)};
    for (uint32_t i = 0; i < (uint32_t)width * height; ++i)
        for (unsigned b = 0; b < 4; ++b)
            bytes.push_back((uint8_t)(argb >> (8 * b)));
    return bytes;
}

int TxtrIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels, unsigned* kind) {
    const uint8_t* p = (const uint8_t*)data;
    if (bytes < 8 || memcmp(p, "TXTR", 4))
        return 0;
    const uint32_t width = p[4] | p[5] << 8, height = p[6] | p[7] << 8;
    if (!width || !height || bytes < 8 + 4 * (size_t)width * height)
        return 0;
    *format = GR_FORMAT_ARGB8888;
    *dims = ImgDims{width, height};
    *levels = 1;
    *kind = GR_IMAGE_KIND_PLAIN;
    return 1;
}

void TxtrDecode(const void* data, size_t, unsigned, ImgDims dims, unsigned, void* const* bits, uint32_t*) {
    memcpy(bits[0], (const uint8_t*)data + 8, 4 * (size_t)dims.x * dims.y);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::u16string PseudoPath(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    return path;
}

class GrTextureFileTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ExeIoInitialize();
        GrImageStartup();
        GrImageSetCodec(GR_IMAGE_CODEC_TGA, GrImageCodec{TxtrIdentify, TxtrDecode, nullptr});
        s_traces.clear();
        m_previousTrace = GrTraceSetHook([](const char* text) { s_traces.push_back(text); });
        CArchiveBuilder builder;
        ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        m_archivePath = Wide(posix);
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleCloseSafe(texture);
        m_textures.clear();
        EXPECT_EQ(GrTextureGetDataCount(), 0u) << "every texture went with its handles";
        GrTraceSetHook(m_previousTrace);
        GrImageStartup();
        if (m_archive)
            HandleClose(m_archive);
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        GrTest::TearDown();
    }

    void ReopenArchive() {
        HandleClose(m_archive);
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    static std::u16string Wide(const std::string& posix) {
        char16_t wide[MAX_PATH];
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        return wide;
    }
    std::u16string PlainFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string posix = TestTempDir() + "/" + name;
        EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
        return Wide(posix);
    }
    static void ArchiveWrite(uint32_t fileId, const std::vector<uint8_t>& bytes) {
        uint32_t error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    HGrTexture Open(const std::u16string& name, uint32_t flags = 0) {
        HGrTexture texture = GrTextureCreateFromFile(name.c_str(), flags);
        EXPECT_TRUE(texture);
        m_textures.push_back(texture);
        return texture;
    }
    void Close(HGrTexture texture) {
        HandleClose(texture);
        m_textures.erase(std::find(m_textures.begin(), m_textures.end(), texture));
    }
    // Ends frames until the data has its bits (reads finish on the worker threads).
    static bool EndFramesUntilLoaded(CIGrTexture2dData* data, unsigned limit = 2000) {
        for (unsigned i = 0; i < limit && !(data->m_ready && data->m_bits); ++i) {
            GrTextureEndFrame();
            ExeSleep(1);
        }
        return data->m_ready && data->m_bits;
    }
    static void EndFrames(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            GrTextureEndFrame();
    }
    static bool TracedStart(const std::string& text) {
        for (const std::string& line : s_traces)
            if (line.compare(0, text.size(), text) == 0)
                return true;
        return false;
    }
    // The placeholder: device format DXT1, its block all 0xFF (both end colours equal,
    // every index 3: a three-colour block of transparent texels), and 16 texels of alpha
    // 0 when the back end asks for ARGB 8888.
    static bool ShowsPlaceholder(CIGrTexture2dData* data) {
        auto blt = (DdiTextureBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT];
        uint8_t block[8] = {};
        blt(data->m_id, block, GR_FORMAT_DXT1, 8, 0);
        for (uint8_t byte : block)
            if (byte != 0xFF)
                return false;
        uint32_t texels[16];
        memset(texels, 0xAB, sizeof(texels));
        blt(data->m_id, texels, GR_FORMAT_ARGB8888, 16, 0);
        for (uint32_t texel : texels)
            if (texel >> 24)
                return false;
        return data->GetFormat() == GR_FORMAT_DXT1;
    }

    static inline std::vector<std::string> s_traces;
    GrTraceHook m_previousTrace = nullptr;
    std::vector<HGrTexture> m_textures;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(GrTextureFileTest, AMissingPlainFileIsLoggedAndShowsATransparentPlaceholder) {
    const std::string posix = TestTempDir() + "/absent.txtr";
    HGrTexture texture = Open(Wide(posix));
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_TRUE(Logged("Texture '"));
    EXPECT_TRUE(Logged("absent.txtr' file not found"));
    EXPECT_EQ(data->m_valid, 0u);
    EXPECT_EQ(data->m_file, nullptr) << "nothing is left to poll";
    EXPECT_TRUE(ShowsPlaceholder(data));
    EXPECT_EQ(GrTextureFindFile(Wide(posix).c_str(), 1), nullptr);
}

TEST_F(GrTextureFileTest, AMissingArchiveFileIsSilentTriedAgainAfterTenFramesAndLoadsOnceItArrives) {
    const uint32_t id = 300;
    HGrTexture texture = Open(PseudoPath(id));
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_TRUE(s_log.empty());
    EXPECT_FALSE(data->IsReady());
    EXPECT_TRUE(ShowsPlaceholder(data)) << "it shows the placeholder meanwhile";
    ArchiveWrite(id, TxtrFile(8, 8, 0xFF123456));
    EndFrames(9);
    EXPECT_EQ(data->m_file->m_open, nullptr) << "not tried before ten frames";
    EXPECT_FALSE(data->IsReady());
    GrTextureEndFrame();
    EXPECT_TRUE(data->m_file->m_open || data->IsReady()) << "the tenth frame opens it";
    ASSERT_TRUE(EndFramesUntilLoaded(data));
    EXPECT_EQ(data->m_format, (uint32_t)GR_FORMAT_ARGB8888);
    EXPECT_EQ(((uint32_t*)data->m_bits[0])[63], 0xFF123456u);
    EXPECT_EQ(data->m_levels, 4u) << "the chain was completed";
    EXPECT_EQ(data->m_valid, 1u);
    EXPECT_TRUE(s_log.empty());
}

TEST_F(GrTextureFileTest, OneEndOfFrameReadsFilesOnlyUntilTheByteBudgetIsCrossed) {
    // 8 + 128 x 64 x 4 = 32,776 bytes each: two cross 65,536, one does not. The frame
    // that first finds the files opens them and starts their reads; the test needs the
    // reads still under way then (a worker that wins the race against the open's own
    // look makes the test start over with other files).
    for (uint32_t attempt = 0; attempt < 5; ++attempt) {
        const uint32_t first = 400 + 10 * attempt;
        CIGrTexture2dData* data[3];
        for (uint32_t i = 0; i < 3; ++i)
            data[i] = GrTextureDataOf(Open(PseudoPath(first + i)));
        // They arrive in the open archive, as the downloader writes them.
        for (uint32_t i = 0; i < 3; ++i)
            ArchiveWrite(first + i, TxtrFile(128, 64, 0xFF000000 | i));
        auto loaded = [&] {
            unsigned count = 0;
            for (CIGrTexture2dData* d : data)
                count += d->m_bits ? 1 : 0;
            return count;
        };
        EndFrames(9);
        ASSERT_EQ(loaded(), 0u) << "not due before ten frames";
        for (CIGrTexture2dData* d : data)
            ASSERT_EQ(d->m_file->m_open, nullptr);
        GrTextureEndFrame();
        if (loaded()) {
            for (CIGrTexture2dData* d : data) // out of the way of the next attempt
                d->Complete();
            continue;
        }
        for (CIGrTexture2dData* d : data) {
            ASSERT_TRUE(d->m_file->m_open) << "the due frame opened every file";
            while (!FileIsReady(d->m_file->m_open))
                ExeSleep(1);
        }
        EndFrames(9);
        EXPECT_EQ(loaded(), 0u);
        GrTextureEndFrame();
        EXPECT_EQ(loaded(), 2u) << "the second read crossed the budget and completed";
        EXPECT_FALSE(data[2]->m_bits);
        GrTextureEndFrame();
        EXPECT_EQ(loaded(), 3u) << "the last one, still due, comes with the next frame";
        return;
    }
    FAIL() << "every attempt lost the race";
}

TEST_F(GrTextureFileTest, BadDimsAndUndecodableBytesAreNamedAndShowThePlaceholder) {
    struct Case {
        std::u16string name;
        std::string message;
    } cases[] = {
        {PlainFile("junk.txtr", {'J', 'U', 'N', 'K'}), "junk.txtr' format unrecognized"},
        {PlainFile("tiny.txtr", TxtrFile(2, 2, 0xFFFFFFFF)), "tiny.txtr' dimensions too small"},
        {PlainFile("odd.txtr", TxtrFile(12, 4, 0xFFFFFFFF)), "odd.txtr' dimensions not a power of two"},
        {PlainFile("cut.txtr", Cut(TxtrFile(8, 8, 0xFFFFFFFF), 100)), "cut.txtr' format unrecognized"},
    };
    for (const Case& c : cases) {
        s_log.clear();
        CIGrTexture2dData* data = GrTextureDataOf(Open(c.name));
        data->Complete();
        EXPECT_TRUE(Logged(c.message)) << c.message;
        EXPECT_EQ(data->m_valid, 0u) << c.message;
        EXPECT_TRUE(ShowsPlaceholder(data)) << c.message;
    }
    s_log.clear();
    ArchiveWrite(12, {'J', 'U', 'N', 'K'});
    CIGrTexture2dData* data = GrTextureDataOf(Open(PseudoPath(12)));
    data->Complete();
    EXPECT_TRUE(Logged("Texture '0x00000c' format unrecognized"));
}

TEST_F(GrTextureFileTest, BitsReleasedToTheDeviceAreReadAgainOnTheNextInfoRequest) {
    HGrTexture texture = Open(PlainFile("released.txtr", TxtrFile(16, 16, 0xFF0000FF)), DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    uint32_t dims[2], levels, flags;
    auto info = (DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO];
    info(data->m_id, dims, &levels, &flags);
    ASSERT_TRUE(data->m_bits) << "the first request completes the read";
    EXPECT_EQ(dims[0], 16u);
    ((DdiTextureReleaseBitsProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_RELEASE_BITS])(data->m_id);
    EXPECT_EQ(data->m_bits, nullptr);
    info(data->m_id, dims, &levels, &flags);
    EXPECT_TRUE(TracedStart("CIGrTexture2dData::Reload() Forcing reload of texture data from file '"));
    EXPECT_FALSE(data->IsReady()) << "the file is wanted again";
    EXPECT_EQ(dims[0], 4u) << "the placeholder until it is read";
    ASSERT_TRUE(EndFramesUntilLoaded(data));
    EXPECT_EQ(((uint32_t*)data->m_bits[0])[0], 0xFF0000FFu);
}

TEST_F(GrTextureFileTest, PlainOpensShareTheirTextureAndAnotherMipChoiceDoesNot) {
    const std::u16string name = PlainFile("shared.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name);
    HGrTexture second = Open(name);
    EXPECT_EQ(GrTextureDeref(first), GrTextureDeref(second)) << "one handle object";
    HGrTexture single = Open(name, GR_TEXTURE_NO_MIPS);
    EXPECT_NE(GrTextureDataOf(single), GrTextureDataOf(first));
    GrTextureDataOf(single)->Complete();
    EXPECT_EQ(GrTextureDataOf(single)->m_levels, 1u);
    EXPECT_EQ(GrTextureGetDataCount(), 2u);
}

TEST_F(GrTextureFileTest, ASecondOpenForModificationTakesTheDeviceTransferAway) {
    const std::u16string name = PlainFile("modified.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name, DDI_TEXTURE_TRANSFER_DEVICE);
    CIGrTexture2dData* data = GrTextureDataOf(first);
    EXPECT_TRUE(data->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
    HGrTexture second = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_EQ(GrTextureDataOf(second), data);
    EXPECT_NE(GrTextureDeref(second), GrTextureDeref(first)) << "a modifiable open has its own handle object";
    EXPECT_FALSE(data->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
    EXPECT_TRUE(data->GetFlags() & GR_TEXTURE_BLIT_SOURCE);
}

TEST_F(GrTextureFileTest, PreparingAWriteWaitsForASingleOwnerAndThenDetachesTheFile) {
    const std::u16string name = PlainFile("written.txtr", TxtrFile(8, 8, 0xFFFFFFFF));
    HGrTexture first = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture second = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = GrTextureDataOf(first);
    data->Complete();
    EXPECT_EQ(data->PrepareModify(), 0) << "two handle objects own it";
    Close(second);
    EXPECT_EQ(data->PrepareModify(), 1);
    EXPECT_EQ(data->m_file, nullptr);
    HGrTexture later = Open(name, GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_NE(GrTextureDataOf(later), data) << "a later open reads the file afresh";
}

TEST_F(GrTextureFileTest, ARecordStillReadingLeavesTheTableButKeepsLoading) {
    const uint32_t id = 500;
    HGrTexture texture = Open(PseudoPath(id), GR_TEXTURE_ENABLE_MODIFICATION);
    CIGrTexture2dData* data = GrTextureDataOf(texture);
    EXPECT_EQ(data->PrepareModify(), 1);
    EXPECT_TRUE(data->m_file) << "kept: its read is still wanted";
    EXPECT_EQ(GrTextureFindFile(PseudoPath(id).c_str(), 1), nullptr);
    ArchiveWrite(id, TxtrFile(4, 4, 0xFF00FF00));
    EXPECT_TRUE(EndFramesUntilLoaded(data));
    HGrTexture again = Open(PseudoPath(id));
    EXPECT_NE(GrTextureDataOf(again), data);
}

TEST_F(GrTextureFileTest, SamplingATextureStillReadingCompletesItFirst) {
    std::vector<uint8_t> bytes = TxtrFile(4, 4, 0xFFFFFFFF);
    HGrTexture texture = Open(PlainFile("sampled.txtr", bytes));
    const MathVec2 uv = {0, 0};
    AssertCapture capture; // a plain texture is no DXT5: the sampler says so and answers 255
    EXPECT_EQ(GrTextureSampleAlpha(texture, uv, 0), 255u);
    EXPECT_TRUE(GrTextureDataOf(texture)->IsReady());
}

} // namespace
