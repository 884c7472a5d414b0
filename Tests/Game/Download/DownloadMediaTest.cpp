// Installing from discs: the discs are folders under the test's root, the media path
// and the install folder come from the file-backed registry, the user's answers and
// the disc changes are scripted through the install's screen, and the hand-driven
// clock decides when the percent is drawn again.
#include "Game/Download/Download.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace DownloadMediaTestLocal {

namespace {

// The key that holds the media path, the install folder and the chapter values; the fixture writes
// and reads them all through it.
const char16_t kFolder[] = u"Software\\Tolhaven\\Veldrun";

// What the install screen saw, and the script of the user and the disc drive.
struct Screen {
    unsigned opens = 0, closes = 0;
    std::vector<uint32_t> percents;
    std::vector<uint32_t> drawnAt; // the clock at each drawing, the opening first
    std::vector<uint32_t> asked;   // discs asked for
    std::function<bool(uint32_t)> onAsk;
    unsigned pumpsUntilGone = 0; // 0: the window stays
    unsigned pumps = 0;
    // At 200 it takes three pumps to pass the 500 ms between drawings; tests that want a drawing
    // at every pump set 600.
    uint32_t msPerPump = 200;
};
// The install's callbacks are plain functions without a context argument, so they reach the
// fixture's record through this pointer. It is null outside a test, and they do not check it.
Screen* s_screen;

void Open() {
    ++s_screen->opens;
    s_screen->drawnAt.push_back(TestTickClock::s_tick);
}
void SetPercent(uint32_t percent) {
    s_screen->percents.push_back(percent);
    s_screen->drawnAt.push_back(TestTickClock::s_tick);
}
// The only place where the screen lets time pass. With pumpsUntilGone = 2 the first pump returns
// true and the second false, which tells the install that its window is gone.
bool Pump() {
    TestTickClock::s_tick += s_screen->msPerPump;
    ++s_screen->pumps;
    return !s_screen->pumpsUntilGone || s_screen->pumps < s_screen->pumpsUntilGone;
}
// Without a script the answer is false, which the install takes as a cancelled prompt.
bool AskDisc(uint32_t disc) {
    s_screen->asked.push_back(disc);
    return s_screen->onAsk ? s_screen->onAsk(disc) : false;
}
void Close() {
    ++s_screen->closes;
}
// Positional, so the order must match the fields of DownloadMediaUi; Open and Close have the same
// signature and could be swapped without a compile error.
const DownloadMediaUi kUi = {Open, SetPercent, Pump, AskDisc, Close};

std::u16string Windows(const std::string& posix) {
    char16_t wide[1024];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, 1024));
    return wide;
}

// The text, the length and the fill letter all depend on the id, so a file copied under a wrong id
// or cut short cannot compare equal. Id 256 gives "file 256" followed by 456 times 'w'.
std::string Contents(uint32_t fileId) {
    return "file " + std::to_string(fileId) + std::string(200 + fileId % 500, (char)('a' + fileId % 26));
}

class DownloadMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        TestTickClock::s_tick = 100000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        DownloadArchiveResetForTests();
        ASSERT_TRUE(DownloadArchiveOpen(1));
        m_media = TestTempDir() + "/cd/drive";
        std::filesystem::create_directories(m_media);
        WriteRegistry(u"Path", Windows(TestTempDir()).c_str());
        WriteRegistry(u"CD", Windows(m_media).c_str());
        // Set before the callbacks are installed, since they use the pointer unchecked.
        s_screen = &m_screen;
        DownloadSetMediaUi(&kUi);
        LogAddSink(Sink);
        s_lines.clear();
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        DownloadSetMediaUi(nullptr);
        DownloadSetSleepProc(nullptr);
        PlatWindowResetModel();
        OsInputResetForTests();
        s_screen = nullptr;
        // The path is fetched while the archive is still open. The reset may return before the
        // file is really closed, hence the wait, so that the next test does not meet an archive
        // still in use.
        const std::u16string path = DownloadArchiveGetPath();
        DownloadArchiveResetForTests();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
        InstallResetForTests();
        ExeTimeSetClockSource(nullptr);
    }
    static void WriteRegistry(const char16_t* value, const char16_t* text) {
        HKEY key = OsRegCreateKey(OS_HKEY_LOCAL_MACHINE, kFolder, OS_KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        OsRegWriteString(key, value, text);
        OsRegCloseKey(key);
    }
    static bool ChapterRecorded(int chapter) {
        HKEY key = OsRegOpenKey(OS_HKEY_LOCAL_MACHINE, kFolder, OS_KEY_READ);
        char16_t name[32], out[64];
        std::string narrow = "Chapter " + std::to_string(chapter);
        std::u16string wide(narrow.begin(), narrow.end());
        // Copies the terminator as well: one more character, at two bytes each.
        memcpy(name, wide.c_str(), (wide.size() + 1) * 2);
        // A missing key counts as not recorded, just as a missing value does. Only the presence
        // matters; the text read is dropped.
        const bool found = key && OsRegReadString(key, name, 64, out);
        OsRegCloseKey(key);
        return found;
    }
    // A disc in the drive: its CDROM.ini beside the media folder and its archive.
    void InsertDisc(unsigned number, const std::string& ini, const std::vector<uint32_t>& fileIds) {
        // Takes the previous disc's archive out first, so that discs 1 and 2 are not in the drive
        // together. CDROM.ini lies one level higher and is simply overwritten below.
        std::filesystem::remove_all(m_media);
        std::filesystem::create_directories(m_media);
        // The file is written as UTF-16 with a byte order mark in front, and in binary mode so
        // that line ends stay as they are.
        std::u16string text = u"\xFEFF";
        text += std::u16string(ini.begin(), ini.end());
        std::ofstream(TestTempDir() + "/cd/CDROM.ini", std::ios::binary)
            .write((const char*)text.data(), (std::streamsize)(text.size() * 2));
        // The first archive has no number in its name: Qv.dat, then Qv2.dat.
        const std::string name = number == 1 ? "Qv.dat" : "Qv" + std::to_string(number) + ".dat";
        const std::u16string path = Windows(m_media + "/" + name);
        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(mgr) << error;
        for (uint32_t id : fileIds) {
            const std::string data = Contents(id);
            uint32_t opened = 0;
            ExeFileWrite(mgr, id, 0, data.data(), (uint32_t)data.size(), 0, &opened);
            ExeFileClose(mgr, id, 0, &opened);
        }
        // The release may finish later, so the path is polled until it is free; otherwise the
        // install could find the new disc's archive still open for writing.
        ExeFileArchiveRelease(mgr);
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    // Reads through the ordinary file calls, as the game would. A missing file gives "<absent>",
    // which cannot match Contents, whose text begins with "file ".
    static std::string Local(uint32_t fileId) {
        uint32_t error = 0;
        HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
        if (!file)
            return "<absent>";
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // Copied before the unlock, after which the pointer must not be used. An empty lock is not
        // unlocked, but the handle is closed either way.
        std::string out = data ? std::string((const char*)data, bytes) : "";
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // Counts lines that hold the text, not occurrences, so a line that repeats it counts once.
    static size_t Logged(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : s_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    // Narrowed to ASCII for simple searches; any other character becomes a question mark and keeps
    // its place.
    static void Sink(int, const char16_t* text) {
        std::string narrow;
        for (const char16_t* p = text; *p; ++p)
            narrow.push_back(*p < 0x80 ? (char)*p : '?');
        s_lines.push_back(narrow);
    }
    // A count of 0 gives an empty list, which InsertDisc turns into an archive without files.
    static std::vector<uint32_t> Ids(uint32_t first, uint32_t count) {
        std::vector<uint32_t> ids;
        for (uint32_t k = 0; k < count; ++k)
            ids.push_back(first + k);
        return ids;
    }

    // Static because the log sink is a plain function and cannot reach the fixture object.
    static inline std::vector<std::string> s_lines;
    std::string m_media;
    Screen m_screen;
};

TEST_F(DownloadMediaTest, OneDiscIsCopiedAndItsChapterRecorded) {
    // Bytes holds this disc's share and then the whole series, Disc the number and the count. Here
    // one disc is the entire series, so no prompt may appear.
    InsertDisc(1, "[CDROM]\nBytes=1000,1000\nDisc=1,1\nChapter=3\n", Ids(0x100, 40));
    EXPECT_TRUE(DownloadInstallFromMedia());
    // Drawn again only once more than 500 ms passed (the window pumps every 200 ms).
    ASSERT_GT(m_screen.drawnAt.size(), 2u);
    // Pumps 200 ms apart reach 200, 400 and 600, so only every third one can pass the limit. The
    // opening counts as the first drawing.
    for (size_t k = 1; k < m_screen.drawnAt.size(); ++k)
        EXPECT_GT(m_screen.drawnAt[k] - m_screen.drawnAt[k - 1], 500u) << k;
    EXPECT_LT(m_screen.drawnAt.size(), m_screen.pumps);
    for (uint32_t id : Ids(0x100, 40))
        EXPECT_EQ(Local(id), Contents(id)) << std::hex << id;
    EXPECT_TRUE(ChapterRecorded(3));
    EXPECT_TRUE(m_screen.asked.empty());
    EXPECT_EQ(m_screen.opens, 1u);
    EXPECT_EQ(m_screen.closes, 1u);
    for (uint32_t percent : m_screen.percents)
        EXPECT_LE(percent, 100u);
}

// Disc 2 is asked for after disc 1; the drive holds, in turn, what the table says,
// and only the right disc of the right series is copied.
TEST_F(DownloadMediaTest, TheSecondDiscIsAskedForUntilTheRightOneIsIn) {
    struct Case {
        const char* what;
        std::vector<std::string> offered; // CDROM.ini of each disc put in after a prompt
    };
    const std::string disc2 = "[CDROM]\nBytes=3000,4000\nDisc=2,2\nChapter=5\n";
    const Case cases[] = {
        {"the right disc at once", {disc2}},
        {"another chapter first", {"[CDROM]\nBytes=3000,4000\nDisc=2,2\nChapter=6\n", disc2}},
        {"disc 1 again first", {"[CDROM]\nBytes=1000,4000\nDisc=1,2\nChapter=5\n", disc2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned in place, so s_screen keeps pointing at the right object while its contents
        // start afresh.
        m_screen = Screen();
        m_screen.msPerPump = 600; // every pump is a drawing
        InsertDisc(1, "[CDROM]\nBytes=1000,4000\nDisc=1,2\nChapter=5\n", Ids(0x200, 10));
        size_t next = 0;
        // Plays the user at the prompt: each question puts in the next disc of the list. The right
        // one is last in every row, which ends the asking.
        m_screen.onAsk = [&](uint32_t) {
            if (next < c.offered.size()) {
                InsertDisc(2, c.offered[next], Ids(0x300, 10));
                ++next;
            }
            return true; // OK, or the prompt closed: both try again
        };
        EXPECT_TRUE(DownloadInstallFromMedia());
        // One question for each disc offered, always for number 2: a wrong disc leads to another
        // prompt, not to a copy or a failure.
        EXPECT_EQ(m_screen.asked, std::vector<uint32_t>(c.offered.size(), 2));
        for (uint32_t id : Ids(0x200, 10))
            EXPECT_EQ(Local(id), Contents(id)) << std::hex << id;
        for (uint32_t id : Ids(0x300, 10))
            EXPECT_EQ(Local(id), Contents(id)) << std::hex << id;
        EXPECT_TRUE(ChapterRecorded(5));
        // Disc 1 is the first quarter of the series; disc 2 starts at 25%.
        ASSERT_FALSE(m_screen.percents.empty());
        bool sawSecond = false;
        for (uint32_t percent : m_screen.percents) {
            EXPECT_LE(percent, 100u);
            sawSecond |= percent >= 25;
        }
        EXPECT_TRUE(sawSecond);
        // The percentage must not fall back, even where the second disc takes over from the first.
        EXPECT_TRUE(std::is_sorted(m_screen.percents.begin(), m_screen.percents.end()));
        EXPECT_EQ(Logged("Download:"), 0u);
        // A fresh local archive for the next case.
        const std::u16string local = DownloadArchiveGetPath();
        DownloadArchiveResetForTests();
        while (ExeFileIsPathOpen(local.c_str()))
            ExeSleep(1);
        // Deleted only once the archive is closed. Otherwise the next case would find disc 1's
        // files already there and prove nothing about its own copy.
        FileDelete(local.c_str(), nullptr);
        ASSERT_TRUE(DownloadArchiveOpen(1));
        std::filesystem::remove(TestTempDir() + "/cd/CDROM.ini");
    }
}

TEST_F(DownloadMediaTest, ACancelOrAWindowThatGoesAwayRecordsNoChapter) {
    // The prompt for disc 2 cancelled.
    InsertDisc(1, "[CDROM]\nBytes=1000,2000\nDisc=1,2\nChapter=7\n", Ids(0x400, 4));
    // No onAsk is set, so the prompt for disc 2 is answered with false.
    EXPECT_FALSE(DownloadInstallFromMedia());
    EXPECT_EQ(m_screen.asked, std::vector<uint32_t>{2});
    EXPECT_FALSE(ChapterRecorded(7));
    EXPECT_EQ(m_screen.closes, 1u);
    // The window goes away during the copy.
    m_screen = Screen();
    // The first pump still succeeds and the second reports the window gone, with the copy already
    // under way.
    m_screen.pumpsUntilGone = 2;
    InsertDisc(1, "[CDROM]\nBytes=1000,1000\nDisc=1,1\nChapter=8\n", Ids(0x500, 20));
    EXPECT_FALSE(DownloadInstallFromMedia());
    EXPECT_FALSE(ChapterRecorded(8));
}

TEST_F(DownloadMediaTest, NotInstalledFromDiscsIsDoneAtOnce) {
    // An empty media path means the game did not come from discs: success, without a screen being
    // opened.
    WriteRegistry(u"CD", u"");
    EXPECT_TRUE(DownloadInstallFromMedia());
    EXPECT_EQ(m_screen.opens, 0u);
}

// Numbers from the install media that the progress cannot divide by, or a section that
// lies beyond the series: the install goes on, with no percent or a percent in range.
TEST_F(DownloadMediaTest, ImpossibleNumbersInCdromIniAreSurvived) {
    struct Case {
        const char* what;
        std::string disc1, disc2;
        uint32_t files1;
        bool logged;
    };
    const Case cases[] = {
        {"series of 0 bytes", "[CDROM]\nBytes=1000,0\nDisc=1,1\nChapter=1\n", "", 6, true},
        {"empty disc archive", "[CDROM]\nBytes=1000,1000\nDisc=1,1\nChapter=1\n", "", 0, false},
        {"second section beyond the series", "[CDROM]\nBytes=5000,1000\nDisc=1,2\nChapter=1\n",
         "[CDROM]\nBytes=5000,1000\nDisc=2,2\nChapter=1\n", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_screen = Screen();
        m_screen.msPerPump = 600;
        // Cleared for each case because the check below counts messages.
        s_lines.clear();
        InsertDisc(1, c.disc1, Ids(0x600, c.files1));
        m_screen.onAsk = [&](uint32_t) {
            InsertDisc(2, c.disc2, Ids(0x700, 3));
            return true;
        };
        EXPECT_TRUE(DownloadInstallFromMedia());
        for (uint32_t percent : m_screen.percents)
            EXPECT_LE(percent, 100u);
        // At most one message for the whole install, even where two discs carry the same bad
        // numbers.
        EXPECT_EQ(Logged("puts its section at"), c.logged ? 1u : 0u);
        EXPECT_TRUE(ChapterRecorded(1));
    }
}

// The install's own dialog: the prompt for disc 2 over its lower part, answered by its
// OK, by the close box, or ended by the window going away; the user's actions come
// from the prompt's polls.
std::function<void(uint32_t window)> s_onPoll;
void Poll(uint32_t) {
    if (s_onPoll)
        s_onPoll(OsWindowGetLastCreated());
}

uint32_t Presented(uint32_t window, int x, int y) {
    const uint8_t* pixels = nullptr;
    unsigned width = 0, height = 0;
    // No picture gives black, which is not the button's face colour, so the prompt then counts as
    // not shown.
    if (!PlatWindowGetPresented(window, &pixels, &width, &height))
        return 0;
    const uint8_t* p = pixels + ((size_t)y * width + (size_t)x) * 3;
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

TEST_F(DownloadMediaTest, TheDialogAsksForTheDiscUntilAnsweredOrGone) {
    enum Answer { OK_BUTTON, CLOSE_BOX, WINDOW_GONE, NOBODY };
    struct Case {
        const char* what;
        Answer answer;
        bool installed;
    };
    const Case cases[] = {{"OK after the disc is in", OK_BUTTON, true},
                          {"the close box retries", CLOSE_BOX, true},
                          {"the window goes away", WINDOW_GONE, false},
                          {"nobody to put the disc in", NOBODY, false}};
    const uint32_t kButtonFace = 0xD4D0C8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes out the scripted screen that SetUp installed, so that the install opens its real
        // dialog; the user now acts through the sleep callback instead.
        DownloadSetMediaUi(nullptr);
        DownloadSetSleepProc(Poll);
        PlatWindowSetUserPresent(c.answer != NOBODY);
        // Chapters 20 to 23, one for each case, because a value recorded by an earlier case stays
        // in the registry and would hide a failure.
        const uint32_t chapter = 20 + (uint32_t)c.answer;
        const uint32_t disc2First = 0x900 + 0x10 * (uint32_t)c.answer; // one local archive for every case
        const std::string series = "Bytes=1000,2000\nChapter=" + std::to_string(chapter) + "\n";
        InsertDisc(1, "[CDROM]\nDisc=1,2\n" + series, Ids(0x800, 4));
        unsigned polls = 0;
        bool promptShown = false;
        s_onPoll = [&](uint32_t window) {
            ++polls;
            // This point lies on the OK button's face, away from the click at 400, 320. The result
            // is kept once true, so one poll that shows the prompt is enough.
            promptShown |= Presented(window, 360, 320) == kButtonFace;
            if (polls > 1)
                return; // the answer given: waiting for it to be taken
            // Disc 2 goes in before any answer, even when the window is then destroyed. That case
            // must fail because of the window and not for want of the disc.
            InsertDisc(2, "[CDROM]\nDisc=2,2\n" + series, Ids(disc2First, 4));
            if (c.answer == OK_BUTTON) {
                PlatWindowInjectButton(window, 0, true, false, 400, 320);
                PlatWindowInjectButton(window, 0, false, false, 400, 320);
            } else if (c.answer == CLOSE_BOX) {
                PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
            } else {
                PlatWindowDestroy(window);
            }
        };
        EXPECT_EQ(DownloadInstallFromMedia(), c.installed);
        // The callback refers to locals of this round, so it is dropped before they go out of
        // scope.
        s_onPoll = nullptr;
        EXPECT_EQ(promptShown, c.answer != NOBODY);
        EXPECT_EQ(ChapterRecorded((int)chapter), c.installed);
        // A prompt that ended without an answer must leave nothing of disc 2 in the local archive,
        // although the disc was in the drive.
        EXPECT_EQ(Local(disc2First), c.installed ? Contents(disc2First) : "<absent>");
        EXPECT_EQ(OsWindowGetLastCreated(), 0u) << "the dialog is closed";
    }
}

} // namespace

} // namespace DownloadMediaTestLocal
