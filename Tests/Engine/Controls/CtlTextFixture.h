// CtlTextFixture: the controls' fixture with text: the box font as font 0 in a white
// style 0, and the made-up language set of the string-file generator in a fresh data
// archive, with its file 4 (strings 32 to 39) held back until the test delivers it, so
// a test decides which decodes finish first.
#pragma once

#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Engine/Text/Text.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <chrono>
#include <functional>
#include <memory>

class CtlTextTest : public CtlTest {
protected:
    void SetUp() override {
        m_set = StringTestLanguageSet(0);
        m_archive = std::make_unique<FrTestArchive>();
        for (unsigned k = 0; k < STRING_TEST_FILES; ++k)
            if (k != kHeldBack)
                Store(k);
        CtlTest::SetUp();
        m_context->property->flags = 0; // engine fonts are made in the game's own context
        ASSERT_TRUE(TextTestDescribeBoxFont(TestTempDir(), 0, nullptr));
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, u"body");
        TextSetDownloadProc([](uint32_t) {}, STRING_TEST_PER_FILE); // every file comes from the archive
        const std::vector<std::u16string> paths = m_set.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : paths)
            pointers.push_back(path.c_str());
        TextSetLanguageFiles(0, (unsigned)pointers.size(), pointers.data());
    }
    void TearDown() override {
        FrameFontResetRegistry();
        CtlTest::TearDown();
        m_archive.reset();
    }
    // Steps the text engine (files are read in the background) until the condition holds,
    // for a minute of the wall clock at most: on a loaded machine the readers may wait
    // their turn for many seconds.
    static bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 32) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            TextUpdate(ms);
            if (done())
                return true;
            ExeSleep(1);
        }
        return false;
    }
    // Finishes every decode that can finish now.
    static bool PumpIdle() {
        return PumpUntil([] { return FrameTextDecodePendingCount() == 0; });
    }
    // Every decode that can finish without the held-back file: until only the given
    // number of decodes still waits for it, then a few more steps, so a decode that
    // should not report would show.
    static bool PumpReady(unsigned stillWaiting) {
        if (!PumpUntil([stillWaiting] { return FrameTextDecodePendingCount() <= stillWaiting; }))
            return false;
        for (int i = 0; i < 5; ++i)
            TextUpdate(32);
        return FrameTextDecodePendingCount() == stillWaiting;
    }
    // The held-back file arrives; the decodes waiting for it finish as the engine steps.
    bool Deliver() {
        Store(kHeldBack);
        return PumpIdle();
    }
    static const char16_t* Coded(uint32_t stringIndex) { return TextMakeCoded(stringIndex); }

    static constexpr unsigned kHeldBack = STR_ABSENT / STRING_TEST_PER_FILE;
    StringFileSet m_set;
    std::unique_ptr<FrTestArchive> m_archive;

private:
    void Store(unsigned k) {
        const StringBytes bytes = m_set.File(k);
        m_archive->Write(m_set.fileIds[k], std::string(bytes.begin(), bytes.end()));
    }
};
