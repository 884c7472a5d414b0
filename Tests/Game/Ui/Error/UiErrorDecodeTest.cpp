// Error texts decoded through the text engine from string files of a test archive: the
// code shown, the nested texts and the server address arrive in their slots.
#include "Tests/Engine/Frame/FrTestFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Endian.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/UiError.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/StringFileWriter.h"

#include <string>
#include <vector>

namespace UiErrorDecodeTestLocal {

constexpr uint32_t kStringsPerFile = 1024;

class UiErrorDecodeTest : public FrameTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_set.stringsPerFile = kStringsPerFile;
        m_set.fileIds = {6100, 6101};
        m_set.records[8] = StringRecordPlain(u"%str1%");
        m_set.records[1240] = StringRecordPlain(u"%str1% (Error %str2%)");
        m_set.records[1241] = StringRecordPlain(u"%str1% [%str2%]");
        m_set.records[1258] = StringRecordPlain(u"The district is full.");
        m_set.records[1318] = StringRecordPlain(u"Suspended for %num1% hours.");
        CArchiveBuilder builder;
        m_set.AddTo(&builder);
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
        TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
        const std::vector<std::u16string> paths = m_set.Paths();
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
    // What the host of a text shows: the text with its code.
    static const char16_t* Shown(const char16_t* text, uint32_t code) {
        char16_t digits[16];
        StrPrintf(digits, 16, u"%03d", (int)code);
        return TextMakeCodedParams(1240, {TextParamCoded(10, text), TextParamText(8, digits)});
    }

    StringFileSet m_set;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST_F(UiErrorDecodeTest, AMapRequestErrorWithItsServer) {
    uint8_t record[32] = {};
    StoreLe32(record, 5);
    ExeAddr a = {};
    ExeAddrFromString(&a, u"127.0.0.5", 9120);
    GcAddrStore(record + 4, &a);
    uint32_t shown = 0;
    const char16_t* text = UiErrorGetText(29, record, &shown);
    EXPECT_EQ(u"The district is full. [127.0.0.5:9120] (Error 005)", Decode(Shown(text, shown)));
}

TEST_F(UiErrorDecodeTest, ABanOfSixtyOneMinutes) {
    std::vector<uint8_t> login(304, 0);
    StoreLe32(login.data(), 45);
    StoreLe32(login.data() + 280, 61);
    StoreLe32(login.data() + 284, 5);
    uint32_t shown = 0;
    const char16_t* text = UiErrorGetText(14, login.data(), &shown);
    EXPECT_EQ(u"Suspended for 2 hours. (Error 045)", Decode(Shown(text, shown)));
}

} // namespace UiErrorDecodeTestLocal
