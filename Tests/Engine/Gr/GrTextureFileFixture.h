// GrTextureFileFixture: what the suites of file textures share: an image codec of the
// tests' own ("TXTR": u16 width, u16 height, ARGB 8888 texels) in the TGA slot, a test
// archive made the default one, plain files in the test's folder, and reads held in
// flight until a test lets them go.
#pragma once

#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImageLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Fixtures/ArchiveBuilder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// A fixture image file: "TXTR", u16 width, u16 height, then ARGB 8888 texels.
inline std::vector<uint8_t> TxtrFile(uint16_t width, uint16_t height, uint32_t argb) {
    std::vector<uint8_t> bytes = {
        'T', 'X', 'T', 'R', (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8)};
    for (uint32_t i = 0; i < (uint32_t)width * height; ++i)
        for (unsigned b = 0; b < 4; ++b)
            bytes.push_back((uint8_t)(argb >> (8 * b)));
    return bytes;
}

inline int TxtrIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels,
                        unsigned* kind) {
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

inline void TxtrDecode(const void* data, size_t, unsigned, ImgDims dims, unsigned, void* const* bits, uint32_t*) {
    memcpy(bits[0], (const uint8_t*)data + 8, 4 * (size_t)dims.x * dims.y);
}

inline std::u16string PseudoPath(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    return path;
}

class GrTextureFileFixture : public GrTest {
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
        LetReadsGo();
        W9xFileSetTrace(nullptr);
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

    // Reads that reach the disk on the worker threads wait until LetReadsGo, so a file
    // opened meanwhile stays in flight as long as a test needs. A held read keeps only
    // its own file waiting: the queue serves other files' operations meanwhile.
    static void HoldReads() {
        s_testThread = std::this_thread::get_id();
        s_hold = true;
        W9xFileSetTrace(HoldingTrace);
    }
    static void LetReadsGo() { s_hold = false; }
    static void HoldingTrace(uint32_t code, uint64_t, uint32_t) {
        if (code != NOTIFY_FILE_READ || std::this_thread::get_id() == s_testThread)
            return;
        while (s_hold)
            ExeSleep(1);
    }
    // Lets the held reads go and waits until the record's read is in.
    static void FinishRead(CIGrTextureFile* file) {
        LetReadsGo();
        while (file && file->m_open && !FileIsReady(file->m_open))
            ExeSleep(1);
    }

    static inline std::atomic<bool> s_hold{false};
    static inline std::thread::id s_testThread;
    static inline std::vector<std::string> s_traces;
    GrTraceHook m_previousTrace = nullptr;
    std::vector<HGrTexture> m_textures;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

} // namespace
