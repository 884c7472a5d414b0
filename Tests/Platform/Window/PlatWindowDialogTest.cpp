// What the window model gives self-drawn windows: made-up paint and timer messages
// that never jump ahead of posted ones, the destroy message, the default procedure's
// system menu, and PNG pictures of what a window shows.
#include "Platform/Window/PlatWindow.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PlatWindowDialogTestLocal {

namespace {

uint32_t& s_tick = TestTickClock::s_tick;
const ExeClockSource& kFakeClock = TestTickClock::kSource;

std::vector<PlatMsg> s_seen;
intptr_t RecordingProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    s_seen.push_back(PlatMsg{window, message, wParam, lParam});
    return PlatWindowDefWindowProc(window, message, wParam, lParam);
}

class PlatWindowDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        s_seen.clear();
        s_tick = 1000;
        ExeTimeSetClockSource(&kFakeClock);
        ExeTimeResetOffset();
        m_window = PlatWindowCreate(u"Test", u"test", true);
        ASSERT_NE(m_window, 0u);
        PlatWindowSetProc(m_window, RecordingProc);
    }
    void TearDown() override {
        PlatWindowDestroy(m_window);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        PlatWindowResetModel();
    }
    // Takes and dispatches everything that can be taken; returns the messages.
    std::vector<uint32_t> Run() {
        std::vector<uint32_t> messages;
        PlatMsg msg;
        for (int guard = 0; guard < 50 && PlatWindowGetMessage(&msg); ++guard) {
            messages.push_back(msg.message);
            PlatWindowDispatchMessage(&msg);
        }
        return messages;
    }

    uint32_t m_window = 0;
};

TEST_F(PlatWindowDialogTest, PaintAndTimerMessagesComeOnlyWhenNothingIsPosted) {
    PlatWindowInvalidate(m_window);
    ASSERT_TRUE(PlatWindowSetTimer(m_window, 7, 100));
    s_tick += 100;
    PlatWindowPostMessage(m_window, PLAT_WM_CHAR, 'a', 0);
    std::vector<uint32_t> expect = {PLAT_WM_CHAR, PLAT_WM_PAINT, PLAT_WM_TIMER};
    EXPECT_EQ(Run(), expect);
    ASSERT_FALSE(s_seen.empty());
    EXPECT_EQ(s_seen.back().wParam, 7u);
    // The period starts again from the tick that was taken.
    s_tick += 99;
    EXPECT_TRUE(Run().empty());
    s_tick += 1;
    expect = {PLAT_WM_TIMER};
    EXPECT_EQ(Run(), expect);
}

TEST_F(PlatWindowDialogTest, AKilledTimerLeavesNoMessageBehind) {
    ASSERT_TRUE(PlatWindowSetTimer(m_window, 1, 10));
    s_tick += 10;
    PlatMsg msg;
    ASSERT_TRUE(PlatWindowPeekMessage(&msg)); // the tick is waiting now
    EXPECT_EQ(msg.message, PLAT_WM_TIMER);
    EXPECT_TRUE(PlatWindowKillTimer(m_window, 1));
    EXPECT_FALSE(PlatWindowPeekMessage(&msg));
    EXPECT_FALSE(PlatWindowKillTimer(m_window, 1));
    EXPECT_FALSE(PlatWindowSetTimer(0, 1, 10)); // no such window
}

TEST_F(PlatWindowDialogTest, WaitingEndsWithAMessageOrTheTimeout) {
    EXPECT_FALSE(PlatWindowWaitMessage(0));
    PlatWindowInvalidate(m_window);
    EXPECT_TRUE(PlatWindowWaitMessage(0));
    PlatWindowValidate(m_window);
    ASSERT_TRUE(PlatWindowSetTimer(m_window, 1, 5));
    s_tick += 5;
    EXPECT_TRUE(PlatWindowWaitMessage(0xFFFFFFFFu));
}

TEST_F(PlatWindowDialogTest, DestructionSendsTheDestroyMessageOnce) {
    uint32_t window = m_window;
    PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0); // the default procedure destroys it
    Run();
    EXPECT_FALSE(PlatWindowIsWindow(window));
    int destroys = 0;
    for (const PlatMsg& msg : s_seen)
        destroys += msg.message == PLAT_WM_DESTROY ? 1 : 0;
    EXPECT_EQ(destroys, 1);
    PlatWindowDestroy(window); // gone already: nothing more arrives
    ASSERT_GE(s_seen.size(), 2u);
    EXPECT_EQ(s_seen[s_seen.size() - 2].message, PLAT_WM_DESTROY);
    EXPECT_EQ(s_seen.back().message, PLAT_WM_NCDESTROY) << "the last message a window gets";
}

TEST_F(PlatWindowDialogTest, AltAloneAndAltWithACharacterOpenTheSystemMenu) {
    PlatWindowInjectKey(m_window, 0x38, false, true, true);
    PlatWindowInjectKey(m_window, 0x38, false, false, true);
    Run();
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(m_window), 1u);
    PlatWindowPostMessage(m_window, PLAT_WM_SYSCHAR, 'f', 0);
    Run();
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(m_window), 2u);
    // Other keys with Alt held do not.
    PlatWindowInjectKey(m_window, 0x1E, false, false, true);
    Run();
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(m_window), 2u);
}

// The exact bytes a reference zlib writes for the same picture with stored blocks.
TEST_F(PlatWindowDialogTest, PngFilesAreStoredRgbPictures) {
    const uint8_t pixels[] = {1, 2, 3, 10, 20, 30}; // blue, green, red
    PlatWindowPresent(m_window, pixels, 2, 1);
    std::string path = TestTempDir() + "/shot.png";
    ASSERT_TRUE(PlatWindowSaveSnapshot(m_window, path.c_str()));
    std::string file;
    ASSERT_TRUE(TestReadFile(path, &file));
    const uint8_t expect[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B,
        0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x07,
        0x00, 0xF8, 0xFF, 0x00, 0x03, 0x02, 0x01, 0x1E, 0x14, 0x0A, 0x00, 0xB3, 0x00, 0x43, 0x13,
        0x6B, 0x30, 0xED, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
    };
    EXPECT_EQ(file, std::string((const char*)expect, sizeof(expect)));
}

TEST_F(PlatWindowDialogTest, LargePicturesSplitIntoStoredBlocksOf65535Bytes) {
    // 200 x 200: 120,200 bytes of rows, so two blocks, the first not the last.
    std::vector<uint8_t> pixels(200 * 200 * 3, 0x55);
    std::string path = TestTempDir() + "/large.png";
    ASSERT_TRUE(PlatWindowWritePng(path.c_str(), pixels.data(), 200, 200));
    std::string file;
    ASSERT_TRUE(TestReadFile(path, &file));
    const size_t data = 8 + 25 + 8 + 2; // signature, IHDR chunk, IDAT length and type, zlib header
    ASSERT_GT(file.size(), data + 5);
    EXPECT_EQ((uint8_t)file[data], 0); // not the last block
    EXPECT_EQ((uint8_t)file[data + 1], 0xFF);
    EXPECT_EQ((uint8_t)file[data + 2], 0xFF);
    size_t second = data + 5 + 65535;
    ASSERT_GT(file.size(), second + 3);
    EXPECT_EQ((uint8_t)file[second], 1); // the last block
    size_t rest = 200 * (1 + 200 * 3) - 65535;
    EXPECT_EQ((uint8_t)file[second + 1], (uint8_t)rest);
    EXPECT_EQ((uint8_t)file[second + 2], (uint8_t)(rest >> 8));
}

TEST_F(PlatWindowDialogTest, FourBytePixelsBecomeAnRgbaFileWithTheirAlpha) {
    // Two pixels as A8R8G8B8 memory holds them: blue, green, red, alpha.
    const uint8_t pixels[8] = {0x10, 0x20, 0x30, 0x80, 0x01, 0x02, 0x03, 0xFF};
    std::string path = TestTempDir() + "/rgba.png";
    ASSERT_TRUE(PlatWindowWritePngRgba(path.c_str(), pixels, 2, 1));
    std::string file;
    ASSERT_TRUE(TestReadFile(path, &file));
    ASSERT_EQ(file.size(), 8u + 25 + 12 + 2 + 5 + 9 + 4 + 12);
    EXPECT_EQ((uint8_t)file[8 + 8 + 8], 8) << "bit depth";
    EXPECT_EQ((uint8_t)file[8 + 8 + 9], 6) << "colour type RGBA";
    const size_t rows = 8 + 25 + 8 + 2 + 5; // signature, IHDR, IDAT length and type, zlib and block headers
    const uint8_t expected[9] = {0, 0x30, 0x20, 0x10, 0x80, 0x03, 0x02, 0x01, 0xFF};
    EXPECT_EQ(file.substr(rows, 9), std::string((const char*)expected, 9));
    // The same picture gives the same bytes.
    std::string again;
    ASSERT_TRUE(PlatWindowWritePngRgba((path + "2").c_str(), pixels, 2, 1));
    ASSERT_TRUE(TestReadFile(path + "2", &again));
    EXPECT_EQ(file, again);
}

TEST_F(PlatWindowDialogTest, NoPictureNoFile) {
    std::string path = TestTempDir() + "/none.png";
    EXPECT_FALSE(PlatWindowSaveSnapshot(m_window, path.c_str()));
    EXPECT_FALSE(TestFileExists(path));
    const uint8_t pixel[3] = {};
    EXPECT_FALSE(PlatWindowWritePng((TestTempDir() + "/missing/dir.png").c_str(), pixel, 1, 1));
}

} // namespace

TEST_F(PlatWindowDialogTest, ParentsActiveWindowsAndRefusedCreations) {
    const uint32_t child = PlatWindowCreate(u"Child", u"", true);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(PlatWindowSetParent(child, m_window), 0u);
    EXPECT_EQ(PlatWindowGetParent(child), m_window);
    EXPECT_EQ(PlatWindowSetParent(child, child), 0u) << "a window is not its own parent";
    EXPECT_EQ(PlatWindowSetParent(child, 0), m_window) << "top-level again";
    EXPECT_EQ(PlatWindowGetParent(child), 0u);

    PlatWindowSetActive(child);
    EXPECT_EQ(PlatWindowGetActive(), child);
    PlatWindowSetProc(child, RecordingProc);
    PlatWindowDestroy(child);
    EXPECT_EQ(PlatWindowGetActive(), 0u) << "the active window went";
    PlatWindowSetActive(child);
    EXPECT_EQ(PlatWindowGetActive(), 0u) << "a window that is gone cannot be active";

    PlatWindowFailCreations(1);
    EXPECT_EQ(PlatWindowCreate(u"Refused", u"", true), 0u);
    const uint32_t next = PlatWindowCreate(u"Made", u"", true);
    EXPECT_NE(next, 0u) << "only the counted creations fail";
    PlatWindowDestroy(next);
}

TEST_F(PlatWindowDialogTest, TheModelRecordsWhichDefaultProcedureAnswered) {
    EXPECT_EQ(PlatWindowGetLastDefProc(m_window), PLAT_DEFPROC_NONE);
    PlatWindowDefWindowProcA(m_window, PLAT_WM_PAINT, 0, 0);
    EXPECT_EQ(PlatWindowGetLastDefProc(m_window), PLAT_DEFPROC_NARROW);
    PlatWindowSendMessage(m_window, PLAT_WM_PAINT, 0, 0); // the recording procedure uses the wide one
    EXPECT_EQ(PlatWindowGetLastDefProc(m_window), PLAT_DEFPROC_WIDE);
    // Both behave alike: Alt with a character asks for the system menu.
    PlatWindowDefWindowProcA(m_window, PLAT_WM_SYSCHAR, 'f', 0);
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(m_window), 1u);
}

} // namespace PlatWindowDialogTestLocal
