// The downloader's ownership of the data archive: tries 500 ms apart while the file
// cannot be opened (open failures injected in the file layer, the waits recorded
// instead of slept), a user without rights stopped at the first failure without a
// message, the error dialog naming the file after the last try (its OK clicked from
// the dialog's polls), references, the write-back at the last release, and the repair
// dialog of a damaged archive.
#include "Game/Download/Download.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xFile.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Game/Download/DownloadTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace DownloadArchiveTestLocal {

namespace {

constexpr uint32_t kRetryMs = 500;
std::vector<uint32_t> s_sleeps; // the waits between tries
std::vector<std::string> s_lines;
unsigned s_dialogPolls;
unsigned s_failuresLeft; // opens still to fail; the fault is cleared at the last wait before success
const W9xFileFault kOpenFault = {W9X_FAULT_OPEN, 0, EACCES, 0, true, "Qv.dat"};

void Sink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(*p < 0x80 ? (char)*p : '?');
    s_lines.push_back(narrow);
}

void RecordSleep(uint32_t ms) {
    if (ms != kRetryMs) {
        // The error dialog polls: its OK button is clicked.
        ++s_dialogPolls;
        const uint32_t window = OsWindowGetLastCreated();
        PlatWindowInjectButton(window, 0, true, false, 400, 270);
        PlatWindowInjectButton(window, 0, false, false, 400, 270);
        return;
    }
    s_sleeps.push_back(ms);
    if (s_failuresLeft && s_sleeps.size() == s_failuresLeft)
        W9xFileInjectFault(nullptr);
}

class DownloadArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        DownloadArchiveResetForTests();
        DownloadSetSleepProc(RecordSleep);
        s_sleeps.clear();
        s_failuresLeft = 0;
        s_dialogPolls = 0;
        s_lines.clear();
        LogAddSink(Sink);
        PlatWindowSetUserPresent(true); // the test clicks the error dialog's OK
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        PlatWindowResetModel();
        W9xFileInjectFault(nullptr);
        InstallSetMachineFoldersReadOnly(false);
        const std::u16string path = DownloadArchiveGetPath();
        DownloadArchiveResetForTests();
        if (!path.empty())
            while (ExeFileIsPathOpen(path.c_str()))
                ExeSleep(1);
    }
    // The first `failures` opens fail.
    static void FailOpens(unsigned failures) {
        s_failuresLeft = failures;
        W9xFileInjectFault(&kOpenFault);
    }
    static std::string LastMessage() {
        for (const std::string& line : s_lines)
            if (line.find("Unable To Open") != std::string::npos)
                return line;
        return "";
    }
};

TEST_F(DownloadArchiveTest, OpeningIsTriedTenTimesHalfASecondApart) {
    struct Case {
        const char* what;
        bool admin;
        unsigned failures; // 10: every try fails
        bool opened;
        size_t waits;
        bool message;
    };
    const Case cases[] = {
        {"a user without rights, first try failed", false, 1, false, 0, false},
        {"an administrator, the 7th try opens", true, 6, true, 6, false},
        {"an administrator, every try fails", true, 10, false, 9, true},
        {"the first try opens", false, 0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadArchiveResetForTests();
        DownloadSetSleepProc(RecordSleep);
        s_sleeps.clear();
        s_lines.clear();
        s_dialogPolls = 0;
        PlatWindowSetUserPresent(true);
        InstallSetMachineFoldersReadOnly(!c.admin);
        if (c.failures)
            FailOpens(c.failures < 10 ? c.failures : 0);
        EXPECT_EQ(DownloadArchiveOpen(1), c.opened);
        W9xFileInjectFault(nullptr);
        EXPECT_EQ(s_sleeps, std::vector<uint32_t>(c.waits, 500));
        const std::string message = LastMessage();
        const bool toldArchive = message.find("Unable To Open Archive File") != std::string::npos;
        EXPECT_EQ(toldArchive, c.message) << message;
        EXPECT_EQ(s_dialogPolls != 0, c.message) << "the error dialog waits for its OK";
        EXPECT_FALSE(OsWindowGetLastCreated()) << "and is gone after it";
        if (c.message) {
            // The archive is named as the user finds it on this machine, not by the program's own path.
            char16_t shown[OS_PATH_SHOWN_CHARS];
            const std::u16string path = OsPathForMessage(DownloadArchiveGetPath(), shown, OS_PATH_SHOWN_CHARS);
            EXPECT_NE(message.find(std::string(path.begin(), path.end())), std::string::npos) << message;
            EXPECT_EQ(message.find("C:\\"), std::string::npos) << message;
        }
        EXPECT_EQ(DownloadArchiveGet() != nullptr, c.opened);
        if (c.opened) {
            EXPECT_TRUE(ArchiveHasDefault());
            DownloadTestWriteId(3, "three");
            EXPECT_EQ(DownloadTestReadId(3), "three"); // file ids reach the archive
            EXPECT_TRUE(DownloadArchiveGetInterface());
        }
        DownloadArchiveRelease();
        EXPECT_FALSE(DownloadArchiveGet());
        // The next case opens the file anew, not the registry's copy on its way out.
        const std::u16string path = DownloadArchiveGetPath();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
}

TEST_F(DownloadArchiveTest, TheLastReleaseWritesBackAndCloses) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    const std::u16string path = DownloadArchiveGetPath();
    EXPECT_TRUE(DownloadArchiveOpen(1)); // a reference only
    EXPECT_TRUE(DownloadArchiveOpen(0));
    DownloadArchiveSetWriteBack(false);
    DownloadTestWriteId(3, "pending");
    DownloadArchiveRelease();
    DownloadArchiveRelease();
    ASSERT_TRUE(DownloadArchiveGet()) << "one reference is left";
    EXPECT_EQ(DownloadTestReadId(3), "pending");
    DownloadArchiveRelease();
    EXPECT_FALSE(DownloadArchiveGet());
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
    // What the closed archive holds on disk.
    ASSERT_TRUE(DownloadArchiveOpen(1));
    EXPECT_EQ(DownloadTestReadId(3), "pending");
    DownloadArchiveRelease();
}

TEST_F(DownloadArchiveTest, ADamagedArchiveShowsItsRepair) {
    ASSERT_TRUE(DownloadArchiveOpen(1));
    DownloadTestWriteId(3, "file three");
    const std::u16string path = DownloadArchiveGetPath();
    DownloadArchiveRelease();
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
    EXPECT_EQ(DownloadGetRepairState()->shown, 0u);
    {
        // The header's file-table offset now lies past the end.
        std::fstream f(TestTempDir() + "/Qv.dat", std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f);
        f.seekp(16);
        const unsigned char farAway[8] = {0, 0, 0, 0, 0x10, 0, 0, 0};
        f.write((const char*)farAway, sizeof(farAway));
    }
    ASSERT_TRUE(DownloadArchiveOpen(1));
    const DownloadRepairState* repair = DownloadGetRepairState();
    EXPECT_EQ(repair->shown, 1u);
    EXPECT_FALSE(repair->open) << "gone once done equals total";
    EXPECT_NE(repair->window, 0u) << "shown in a window";
    EXPECT_FALSE(PlatWindowIsWindow(repair->window));
    EXPECT_EQ(repair->bar, 4096u);
    EXPECT_GE(repair->updates, 2u);
    EXPECT_EQ(DownloadTestReadId(3), "file three");
    DownloadArchiveRelease();
}

} // namespace

} // namespace DownloadArchiveTestLocal
