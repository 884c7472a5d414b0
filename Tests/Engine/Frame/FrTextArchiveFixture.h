// FrTextArchiveTest: the frame fixture over an archive of the test's own making that
// holds string files, made the default archive, with the text engine reading those
// string files; texts decode through the engine as a control's would.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Text/Text.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"

#include <string>
#include <vector>

class FrTextArchiveTest : public FrameTest {
protected:
    // Writes the builder's archive, opens it as the default and starts the frame
    // fixture; the text engine reads its language-0 strings from `paths`.
    void OpenTextArchive(const CArchiveBuilder& builder, unsigned stringsPerFile,
                         const std::vector<std::u16string>& paths) {
        ExeIoInitialize();
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        ArchiveSetDefault(m_archive);
        FrameTest::SetUp();
        TextSetDownloadProc([](uint32_t) {}, stringsPerFile);
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
    }

    void TearDown() override {
        FrameTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }

    // A coded text as the engine decodes it, "(not decoded)" when it never finishes.
    static std::u16string Decode(const char16_t* coded) {
        static std::u16string s_text;
        static bool s_done;
        s_done = false;
        TextDecodeAsync(
            coded,
            [](uintptr_t, const char16_t* text) {
                s_text = text;
                s_done = true;
            },
            0);
        for (unsigned i = 0; i < 10000 && !s_done; ++i) {
            TextUpdate(16);
            ExeSleep(1);
        }
        return s_done ? s_text : u"(not decoded)";
    }

    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};
