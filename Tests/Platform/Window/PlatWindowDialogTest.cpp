// What the window model gives self-drawn windows: made-up paint and timer messages
// that never jump ahead of posted ones, the destroy message, the default procedure's
// system menu, and PNG pictures of what a window shows.
#include "Platform/Window/PlatWindow.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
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

// A PNG file's pixels as an independent reader (libpng) decodes them: blue, green,
// red (and alpha) like the writer's input. Empty when it cannot read the file.
std::vector<uint8_t> DecodePng(const std::string& path, bool alpha, unsigned* width, unsigned* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

uint32_t Be32(const std::string& file, size_t at) {
    return (uint32_t)(uint8_t)file[at] << 24 | (uint32_t)(uint8_t)file[at + 1] << 16 |
           (uint32_t)(uint8_t)file[at + 2] << 8 | (uint8_t)file[at + 3];
}

// Pictures of every kind the writer must keep exactly: flat areas, gradients that
// each row filter suits, long repeats, noise that no code shortens (stored blocks),
// more symbols than one block holds, a single pixel.
struct PngCase {
    const char* name;
    unsigned width, height;
    bool alpha;
    uint8_t (*pixel)(unsigned x, unsigned y, unsigned channel);
};

uint32_t Noise(unsigned x, unsigned y, unsigned channel) {
    uint32_t v = x * 374761393u + y * 668265263u + channel * 2246822519u;
    v = (v ^ v >> 13) * 1274126177u;
    return v ^ v >> 16;
}

const PngCase kPngCases[] = {
    {"flat", 512, 512, false, [](unsigned, unsigned, unsigned c) { return (uint8_t)(40 + c); }},
    {"single pixel", 1, 1, false, [](unsigned, unsigned, unsigned c) { return (uint8_t)(1 + c * 100); }},
    {"gradients", 300, 200, false,
     [](unsigned x, unsigned y, unsigned c) {
         return (uint8_t)(c == 0 ? x : c == 1 ? y : x * y / 64);
     }},
    {"stripes and blocks", 257, 130, true,
     [](unsigned x, unsigned y, unsigned c) { return (uint8_t)((x / 7 + y / 5) % 3 * 90 + c * 5); }},
    {"noise", 300, 300, false, [](unsigned x, unsigned y, unsigned c) { return (uint8_t)Noise(x, y, c); }},
    {"noise with alpha", 97, 61, true, [](unsigned x, unsigned y, unsigned c) { return (uint8_t)Noise(x, y, c); }},
    {"noise over a few values", 400, 300, false,
     [](unsigned x, unsigned y, unsigned c) { return (uint8_t)(Noise(x, y, c) % 5 * 60); }},
};

TEST_F(PlatWindowDialogTest, PngFilesDecodeToExactlyThePictureWritten) {
    for (const PngCase& test : kPngCases) {
        SCOPED_TRACE(test.name);
        const unsigned bytes = test.alpha ? 4 : 3;
        std::vector<uint8_t> pixels((size_t)test.width * test.height * bytes);
        for (unsigned y = 0; y < test.height; ++y)
            for (unsigned x = 0; x < test.width; ++x)
                for (unsigned c = 0; c < bytes; ++c)
                    pixels[((size_t)y * test.width + x) * bytes + c] = test.pixel(x, y, c);
        const std::string path = TestTempDir() + "/case.png";
        ASSERT_TRUE(test.alpha ? PlatWindowWritePngRgba(path.c_str(), pixels.data(), test.width, test.height)
                               : PlatWindowWritePng(path.c_str(), pixels.data(), test.width, test.height));
        std::string file;
        ASSERT_TRUE(TestReadFile(path, &file));
        ASSERT_GT(file.size(), 8u + 25 + 12 + 12);
        EXPECT_EQ(file.substr(12, 4), "IHDR");
        EXPECT_EQ(Be32(file, 16), test.width);
        EXPECT_EQ(Be32(file, 20), test.height);
        EXPECT_EQ((uint8_t)file[24], 8) << "bit depth";
        EXPECT_EQ((uint8_t)file[25], test.alpha ? 6 : 2) << "colour type";
        EXPECT_EQ(file.substr(37, 4), "IDAT");
        // Never much more than the rows themselves, even when nothing shortens them.
        const size_t rows = (size_t)test.height * (1 + (size_t)test.width * bytes);
        EXPECT_LE(Be32(file, 33), rows + 6 + 5 * (rows / 16384 + 1));
        unsigned width = 0, height = 0;
        const std::vector<uint8_t> decoded = DecodePng(path, test.alpha, &width, &height);
        EXPECT_EQ(width, test.width);
        EXPECT_EQ(height, test.height);
        EXPECT_TRUE(decoded == pixels);
        // The same picture gives the same bytes.
        std::string again;
        ASSERT_TRUE(test.alpha ? PlatWindowWritePngRgba(path.c_str(), pixels.data(), test.width, test.height)
                               : PlatWindowWritePng(path.c_str(), pixels.data(), test.width, test.height));
        ASSERT_TRUE(TestReadFile(path, &again));
        EXPECT_EQ(file, again);
        // The quick form (every presented frame's) holds the same pixels.
        if (!test.alpha) {
            const std::string quick = TestTempDir() + "/quick.png";
            ASSERT_TRUE(PlatWindowWritePngQuick(quick.c_str(), pixels.data(), test.width, test.height));
            unsigned quickWidth = 0, quickHeight = 0;
            EXPECT_TRUE(DecodePng(quick, false, &quickWidth, &quickHeight) == pixels);
            EXPECT_EQ(quickWidth, test.width);
            EXPECT_EQ(quickHeight, test.height);
        }
    }
}

// What a picture of large even areas, like most goldens, takes: a 512 x 512 picture
// of two colours in 768 KB of rows comes to a few hundred bytes.
TEST_F(PlatWindowDialogTest, PngFilesOfEvenAreasAreSmall) {
    std::vector<uint8_t> pixels(512 * 512 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
        pixels[i + 1] = i / 3 % 512 < 200 ? 0x80 : 0x20;
    const std::string path = TestTempDir() + "/even.png";
    ASSERT_TRUE(PlatWindowWritePng(path.c_str(), pixels.data(), 512, 512));
    std::string file;
    ASSERT_TRUE(TestReadFile(path, &file));
    EXPECT_LT(file.size(), 2000u);
    unsigned width = 0, height = 0;
    EXPECT_TRUE(DecodePng(path, false, &width, &height) == pixels);
}

// A golden kept in other bytes than the writer's (an older form of the writer, another
// encoder) matches as long as it holds the same pixels; any other picture does not.
TEST_F(PlatWindowDialogTest, GoldensInOtherBytesMatchByTheirPixels) {
    const unsigned kWidth = 40, kHeight = 30;
    std::vector<uint8_t> drawn(kWidth * kHeight * 3);
    for (size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = (uint8_t)(i * 7 / 5);
    std::vector<uint8_t> changed = drawn;
    changed[(7 * kWidth + 9) * 3 + 1] ^= 1;
    struct Case {
        const char* name;
        const std::vector<uint8_t>* kept; // what the golden holds, written by libpng
        unsigned keptWidth;
        bool matches;
    };
    const Case cases[] = {
        {"same pixels", &drawn, kWidth, true},
        {"one channel of one pixel changed", &changed, kWidth, false},
        {"other size", &drawn, kWidth / 2, false},
    };
    const char* source = getenv("QV_SOURCE_DIR");
    const std::string keepSource = source ? source : "";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    const std::string keepUpdate = update ? update : "";
    setenv("QV_SOURCE_DIR", TestTempDir().c_str(), 1);
    unsetenv("QV_UPDATE_GOLDEN");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = c.keptWidth;
        image.height = (unsigned)(c.kept->size() / 3 / c.keptWidth);
        image.format = PNG_FORMAT_BGR;
        const std::string path = TestTempDir() + "/golden.png";
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, c.kept->data(), 0, nullptr));
        const std::string result = D3dCompareGolden("golden.png", drawn, kWidth, kHeight, false);
        EXPECT_EQ(result.empty(), c.matches) << result;
    }
    if (source)
        setenv("QV_SOURCE_DIR", keepSource.c_str(), 1);
    else
        unsetenv("QV_SOURCE_DIR");
    if (update)
        setenv("QV_UPDATE_GOLDEN", keepUpdate.c_str(), 1);
}

// A snapshot is the shown picture (blue, green, red in memory) as RGB.
TEST_F(PlatWindowDialogTest, SnapshotsAreTheShownPicture) {
    const uint8_t pixels[] = {1, 2, 3, 10, 20, 30}; // blue, green, red
    PlatWindowPresent(m_window, pixels, 2, 1);
    std::string path = TestTempDir() + "/shot.png";
    ASSERT_TRUE(PlatWindowSaveSnapshot(m_window, path.c_str()));
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.format, (png_uint_32)PNG_FORMAT_RGB);
    image.format = PNG_FORMAT_RGB;
    uint8_t rgb[6] = {};
    ASSERT_EQ(PNG_IMAGE_SIZE(image), sizeof(rgb));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb, 0, nullptr));
    const uint8_t expected[6] = {3, 2, 1, 30, 20, 10};
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), std::vector<uint8_t>(expected, expected + 6));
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
