// MdlLoadFixture: what the suites of the model file records, the loader and the
// preloader share: a test archive made the default one (rebuilt from an archive
// builder when a test needs model files in it), loose model files in the test's
// folder, the log, a fake millisecond clock, and a cache emptied after each test.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Tests/Engine/Gr/GrTextureFileFixture.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <string>

namespace {

class MdlLoadFixture : public GrTextureFileFixture {
protected:
    void SetUp() override {
        GrTextureFileFixture::SetUp();
        s_severities.clear();
        LogAddSink(SeveritySink);
    }
    void TearDown() override {
        LetReadsGo();
        LogRemoveSink(SeveritySink);
        ModelPreloadShutdown();
        ModelFileCacheReset();
        ModelCreateFromFileSetSeam(nullptr);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        GrTextureFileFixture::TearDown();
    }

    // Replaces the default archive by one built from the builder.
    void UseArchive(const CArchiveBuilder& builder) {
        HandleClose(m_archive);
        m_archive = nullptr;
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        ArchiveBytes image = builder.Build();
        ASSERT_TRUE(TestWriteFile(TestTempDir() + "/Qv.dat", std::string(image.begin(), image.end())));
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    static void WriteStream(uint32_t fileId, uint8_t stream, const std::string& bytes) {
        char16_t path[4];
        FileIdToPathStream(path, fileId, stream);
        uint32_t error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    std::u16string Loose(const std::string& name, const std::string& bytes) {
        return PlainFile(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    std::u16string Loose(const std::string& name, const MdlDesc& desc) { return Loose(name, MdlWriteLooseFile(desc)); }

    struct Loaded {
        CModelGeometryRecord* g = nullptr;
        CModelSkeletonRecord* s = nullptr;
    };
    static Loaded Load(const std::u16string& name) {
        Loaded loaded;
        ModelFileLoad(name.c_str(), &loaded.g, &loaded.s, nullptr);
        return loaded;
    }
    // The result code of the last load failure that was logged, 0 for none.
    static unsigned FailureCode() {
        unsigned code = 0;
        for (const std::string& line : s_log) {
            const size_t at = line.find("Model: load failed on '");
            if (at != std::string::npos)
                code = (unsigned)std::stoul(line.substr(line.rfind('(') + 1));
        }
        return code;
    }

    // The severity of the first line that holds the text, -1 for none.
    static int SeverityOf(const std::string& text) {
        for (const auto& line : s_severities)
            if (line.second.find(text) != std::string::npos)
                return line.first;
        return -1;
    }
    static void SeveritySink(int severity, const char16_t* text) {
        std::string narrow;
        for (const char16_t* p = text; *p; ++p)
            narrow += (char)*p;
        s_severities.push_back({severity, narrow});
    }
    static inline std::vector<std::pair<int, std::string>> s_severities;

    // The millisecond clock under the test's hand.
    void FakeClock(uint32_t ms) {
        static const ExeClockSource s_fake = {[] { return s_fakeMs; }, [] { return (uint64_t)126227808000000000ull; },
                                              [](uint64_t* c) {
                                                  *c = 0;
                                                  return true;
                                              },
                                              [](uint64_t* f) {
                                                  *f = 1000;
                                                  return true;
                                              }};
        ExeTimeSetClockSource(&s_fake);
        ExeTimeResetOffset();
        // Whatever offset the clock adds, TimeGetMs answers ms from here on.
        s_fakeMs = 0;
        const uint32_t offset = ExeTimeGetMs();
        s_fakeMs = ms - offset;
        m_clockOffset = offset;
    }
    void SetClock(uint32_t ms) { s_fakeMs = ms - m_clockOffset; }

    static inline uint32_t s_fakeMs = 0;
    uint32_t m_clockOffset = 0;
};

inline std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

} // namespace
