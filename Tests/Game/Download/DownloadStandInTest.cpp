// The downloader's stand-in: the data archive beside the program is created, opened
// again, repaired when damaged, serves as the default archive and is closed at the
// end; the splash answers as scripted; the diagnostic writes its report.
#include "Game/Download/Download.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::u16string>* s_lines;
void Sink(int, const char16_t* text) {
    if (s_lines)
        s_lines->push_back(text);
}

class DownloadStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        DownloadStandInReset();
    }
    // Shuts the downloader down and waits until the archive's queued writes are on
    // the disk and the file is closed.
    static void ShutdownAndWait() {
        std::u16string path = DownloadStandInGetState()->archivePath;
        DownloadShutdown();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    void TearDown() override { DownloadStandInReset(); }
    static std::string ArchivePath() { return TestTempDir() + "/Qv.dat"; }
};

// Writes a small file into the default archive and reads it back through the id.
void WriteThroughDefault(uint32_t fileId, const char* text) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, text, (uint32_t)strlen(text));
    HandleClose(file);
}

std::string ReadThroughDefault(uint32_t fileId) {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file)
        return "<not found>";
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    std::string out = data ? std::string((const char*)data, bytes) : "<no data>";
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return out;
}

TEST_F(DownloadStandInTest, ArchiveIsCreatedReopenedAndServesAsTheDefault) {
    ASSERT_FALSE(TestFileExists(ArchivePath()));
    ASSERT_EQ(DownloadInitialize(), 1);
    EXPECT_TRUE(TestFileExists(ArchivePath()));
    ASSERT_TRUE(DownloadStandInGetState()->archive);
    WriteThroughDefault(3, "file three");
    EXPECT_EQ(ReadThroughDefault(3), "file three");
    ShutdownAndWait();
    EXPECT_FALSE(DownloadStandInGetState()->archive);

    // The next run finds what the last one wrote.
    ASSERT_EQ(DownloadInitialize(), 1);
    EXPECT_EQ(ReadThroughDefault(3), "file three");
    ShutdownAndWait();
}

TEST_F(DownloadStandInTest, DamagedArchiveIsRepaired) {
    ASSERT_EQ(DownloadInitialize(), 1);
    WriteThroughDefault(3, "file three");
    ShutdownAndWait();
    {
        // Damage the header's tail: the file table's offset now lies past the end.
        std::fstream f(ArchivePath(), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f);
        f.seekp(16);
        const unsigned char farAway[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
        f.write((const char*)farAway, sizeof(farAway));
    }
    std::vector<std::u16string> lines;
    s_lines = &lines;
    ASSERT_TRUE(LogAddSink(Sink));
    EXPECT_EQ(DownloadInitialize(), 1);
    LogRemoveSink(Sink);
    s_lines = nullptr;
    bool repaired = false;
    for (const auto& line : lines)
        repaired |= line.find(u"Repairing corrupt archive") != std::u16string::npos;
    EXPECT_TRUE(repaired);
    ASSERT_TRUE(DownloadStandInGetState()->archive);
    EXPECT_EQ(ReadThroughDefault(3), "file three"); // the scan found it again
    WriteThroughDefault(3, "again");
    EXPECT_EQ(ReadThroughDefault(3), "again");
    ShutdownAndWait();
}

TEST_F(DownloadStandInTest, SplashAnswersAsScriptedAndStartSucceeds) {
    EXPECT_EQ(DownloadRunSplash(u"C:\\Game", 0, 0), 1);
    DownloadStandInSetSplashAnswer(3);
    EXPECT_EQ(DownloadRunSplash(u"C:\\Game", 0, 0), 3);
    EXPECT_EQ(DownloadCloseSplash(), 0); // none open
    DownloadSetEnabled(true);
    EXPECT_TRUE(DownloadStandInGetState()->enabled);
    EXPECT_EQ(DownloadStart(0, 0, 0, 0, 0), 1);
    EXPECT_TRUE(DownloadStandInGetState()->started);
}

} // namespace
