// The download dialogs in the headless window model: what the control kinds leave in
// the presented picture, the artwork's records, data set by id, the mouse and keyboard
// rules driven by injected input and the hand-driven clock, the error dialog (its OK
// clicked, its window taken away, its close box ignored), the repair dialog, and the
// media install dialog's prompt for a disc.
#include "Game/Download/Download.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Game/Download/DownloadLocal.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace DownloadDlgTestLocal {

namespace {

// Texts are recorded, not drawn, so glyphs never reach the pixels compared here.
std::vector<std::string> s_texts;
// The handle is only a number. Adding 1 keeps it non-null even for a height of 0, and as no memory
// stands behind it, FontDestroy has nothing to free.
void* FontCreate(unsigned height, bool, bool) {
    return (void*)(uintptr_t)(height + 1);
}
void FontDestroy(void*) {}
// Each byte counts as 7 pixels, so layouts do not depend on installed fonts. The full width is
// returned even when the text is cut: 5 bytes in an extent of 20 give 20 / 7 = 2 fitting bytes and
// a width of 35. An extent of 0 or less fits nothing.
int FontMeasure(void*, const char*, unsigned bytes, int maxExtent, unsigned* fitBytes) {
    *fitBytes = maxExtent >= (int)bytes * 7 ? bytes : (unsigned)(maxExtent > 0 ? maxExtent / 7 : 0);
    return (int)bytes * 7;
}
// The text is taken by its length, not up to a terminator, and copied, so the entry outlives the
// caller's buffer.
void FontDraw(void*, uint8_t*, unsigned, unsigned, int, int, const char* text, unsigned bytes, uint32_t,
              const OsWindowRect*) {
    s_texts.emplace_back(text, bytes);
}
const OsWindowFontBackEnd kRecordingFont = {FontCreate, FontDestroy, FontMeasure, FontDraw};

std::function<void()> s_onPoll; // what happens while a dialog sleeps between polls
// Sleeps since SetUp, or since a test last set it to 0; a callback uses it to act differently on
// its first and later polls.
unsigned s_polls;
// The count goes up before the callback runs, so the callback sees 1 on the first sleep. The
// requested time is ignored and the test clock is left alone: a dialog's wait loop costs no real
// time.
void Poll(uint32_t) {
    ++s_polls;
    if (s_onPoll)
        s_onPoll();
}

// Records what the dialog asks for instead of acting on it, so a test can compare the whole list
// of commands in order.
class TestDlg : public CDownloadDlg {
public:
    void Command(int32_t id) override { m_commands.push_back(id); }
    void CloseRequest() override { ++m_closeRequests; }
    std::vector<int32_t> m_commands;
    unsigned m_closeRequests = 0;
};

// All three channels are equal and the alpha is full, so wherever nothing else was drawn the
// presented pixel is 0x808080.
constexpr uint32_t kGrey = 0xFF808080;

// A DXT1 image of one colour with its first texel row transparent, compressed.
struct TestImage {
    explicit TestImage(uint16_t colour565, bool transparentTopRow, uint32_t width = 4, uint32_t height = 4) {
        // Sizes are rounded up to whole 4x4 blocks of 8 bytes each: 4x4 is one block, while 16x18
        // needs 4 x 5 = 20 blocks, or 160 bytes.
        const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
        std::vector<uint8_t> raw;
        // Every block is the same. Byte 4 holds the indices of the block's top row, two bits per
        // texel, so 0xFF makes its four texels index 3. In an image of more than four rows the
        // transparent row therefore comes back in every block row.
        for (uint32_t b = 0; b < blocks; ++b) {
            // Three-colour form (colour0 <= colour1): index 0 the colour, index 3 transparent.
            const uint8_t block[8] = {(uint8_t)colour565,
                                      (uint8_t)(colour565 >> 8),
                                      (uint8_t)colour565,
                                      (uint8_t)(colour565 >> 8),
                                      (uint8_t)(transparentTopRow ? 0xFF : 0),
                                      0,
                                      0,
                                      0};
            raw.insert(raw.end(), block, block + 8);
        }
        // The room offered to the compressor is the raw size; the second resize cuts the buffer
        // down to what was really written.
        packed.resize(raw.size());
        uint32_t bytes = 0;
        CmpCompress(packed.data(), &bytes, raw.data(), (uint32_t)raw.size(), nullptr, 0, 0);
        packed.resize(bytes);
        // The image borrows the bytes of packed, so its pointer is taken only after the last
        // resize, and it is good only as long as this object lives.
        image = {width, height, packed.data(), bytes, (uint32_t)raw.size()};
    }
    std::vector<uint8_t> packed;
    DownloadImage image;
};

class DownloadDlgTest : public ::testing::Test {
protected:
    // The window model, font, clock and sleep are process-wide, so each test starts by setting
    // them all. The tick is set before the clock source is installed, so that the first reading
    // through it is already 50000 and not what an earlier test left.
    void SetUp() override {
        PlatWindowResetModel();
        PlatWindowSetUserPresent(true); // the test acts as the user
        OsInputResetForTests();
        OsWindowSetFontBackEnd(&kRecordingFont);
        TestTickClock::s_tick = 50000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
        DownloadSetSleepProc(Poll);
        s_onPoll = nullptr;
        s_polls = 0;
        s_texts.clear();
    }
    // The callback is dropped first because it may capture locals of the test body that are gone
    // by now. The hooks are then handed back, so later suites do not call into this one's fonts,
    // clock or sleep.
    void TearDown() override {
        s_onPoll = nullptr;
        DownloadSetSleepProc(nullptr);
        OsWindowSetFontBackEnd(nullptr);
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        PlatWindowResetModel();
        OsInputResetForTests();
    }
    // The presented pixel as 0xRRGGBB.
    static uint32_t Pixel(uint32_t window, int x, int y) {
        const uint8_t* pixels = nullptr;
        unsigned width = 0, height = 0;
        // The sentinel uses more than 24 bits, so it can equal no real pixel: a missing picture or
        // a point past the right or bottom edge fails a comparison instead of matching by chance.
        if (!PlatWindowGetPresented(window, &pixels, &width, &height) || x >= (int)width || y >= (int)height)
            return 0xDEADBEEF;
        // Rows follow each other without padding, three bytes a pixel in the order blue, green,
        // red.
        const uint8_t* p = pixels + ((size_t)y * width + (size_t)x) * 3;
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    // Columns from x on row y that show the colour.
    static int Run(uint32_t window, int x, int y, uint32_t rgb) {
        // The count stops at the first other colour, and at the right edge too, where Pixel
        // returns its sentinel. If the very first pixel differs the result is 0.
        int n = 0;
        while (Pixel(window, x + n, y) == rgb)
            ++n;
        return n;
    }
    // Injected input reaches the dialog when it pumps. The number of rounds is fixed, with no
    // waiting for the queue to run dry, so this returns whatever the dialog does.
    static void Dispatch(CDownloadDlg* dlg) {
        for (int i = 0; i < 8; ++i)
            dlg->Pump();
    }
};

// ---- controls ------------------------------------------------------------------------------

TEST_F(DownloadDlgTest, ControlsLeaveWhatTheirKindDraws) {
    TestDlg dlg;
    TestImage keyed(0xF800, true);  // red, top row transparent
    TestImage shade(0xFC00, false); // red 255, green 130, blue 0
    // Covers the whole 512 x 360 area first. Later controls are drawn over it, so any pixel they
    // leave alone can be recognised by its grey.
    dlg.AddFill(0, {0, 0, 512, 360}, kGrey);
    // Bar positions run from 0 to 4096, so 2048 is half: 162 of the rectangle's 324 columns.
    dlg.AddBar(1, {10, 10, 334, 14}, 0xFF0000FF, 2048);
    // The rectangle is 456 wide; less a 2-pixel frame on each side that leaves 452 inner columns,
    // of which 50 percent are 226.
    dlg.AddPercentBar(2, {28, 254, 484, 278}, 0xFF00FF00, 0xFFFFFFFF, 50);
    dlg.AddFill(3, {10, 100, 20, 110}, 0x80FF0000);
    dlg.AddImage(4, {40, 100, 44, 104}, &keyed.image);
    dlg.AddShadeImage(5, {60, 100, 64, 104}, &shade.image);
    dlg.AddFrame(6, {100, 100, 120, 120}, 0xFF000000);
    dlg.Repaint();
    const uint32_t window = OsWindowGetHandle(&dlg);
    // Saves the picture where a person can look at it when one of the pixel checks below fails.
    ASSERT_TRUE(PlatWindowSaveSnapshot(window, (TestTempDir() + "/controls.png").c_str()));

    EXPECT_EQ(Run(window, 10, 12, 0x0000FF), 162) << "324 x 2048 / 4096";
    // The percent bar: its 2-pixel frame, 226 inner columns, then grey; "50%" in it.
    EXPECT_EQ(Run(window, 28, 257, 0x00FF00), 2 + 226);
    // Column 28 + 2 + 226 = 256 is the first one past the filled part, so this pins the end of the
    // bar from the other side.
    EXPECT_EQ(Pixel(window, 28 + 2 + 226, 257), 0x808080u);
    // The right edge of a rectangle is exclusive: with right = 484 the frame's last two columns
    // are 482 and 483.
    EXPECT_EQ(Pixel(window, 482, 257), 0x00FF00u) << "the right side of the frame";
    EXPECT_NE(std::find(s_texts.begin(), s_texts.end(), "50%"), s_texts.end());
    // 0x80FF0000 over grey: (128 x 127 + c x 128 + 128) / 255 per channel.
    EXPECT_EQ(Pixel(window, 15, 105), (192u << 16) | (64u << 8) | 64u);
    // Transparent texels leave the grey; the others are the image's.
    EXPECT_EQ(Pixel(window, 41, 100), 0x808080u);
    // The second row of the image is opaque; the five red bits of 0xF800 are all set and widen to
    // a full 255.
    EXPECT_EQ(Pixel(window, 41, 101), 0xFF0000u);
    // The shade multiplies: (128 x t + 128) / 255 with t = 255, 130, 0.
    EXPECT_EQ(Pixel(window, 61, 101), (128u << 16) | (65u << 8) | 0u);
    // The frame is two pixels wide and leaves the inside.
    EXPECT_EQ(Run(window, 100, 110, 0x000000), 2);
    EXPECT_EQ(Pixel(window, 110, 110), 0x808080u);
}

// A corner of a dialog against a picture kept next to this file: a focused default
// button, a pressed one, a bar, a percent bar, a frame over a fill and the folder
// image (18 rows: its last block row cut). QV_UPDATE_GOLDEN=1 writes it anew (look at
// it before committing it).
TEST_F(DownloadDlgTest, AFewControlsMatchTheGoldenPicture) {
    TestDlg dlg;
    dlg.AddCommonLayout(2);
    dlg.AddButton(1, {4, 4, 60, 28}, 0xFFD4D0C8, 0xFF000000, 0, "One", ALERT_CTL_DEFAULT);
    dlg.AddButton(2, {64, 4, 120, 28}, 0xFFD4D0C8, 0xFF000000, 0, "Two");
    // A quarter of the range, 1024 of 4096, which on 116 columns is 29.
    dlg.AddBar(3, {4, 34, 120, 38}, 0xFFE0E0E0, 1024);
    dlg.AddPercentBar(4, {4, 42, 120, 58}, 0xFFE0E0E0, 0xFFFFFFFF, 37);
    dlg.AddFill(0, {90, 62, 120, 80}, 0xF0804040);
    dlg.AddFrame(0, {90, 62, 120, 80}, 0xFF000000);
    dlg.AddImage(0, {60, 62, 76, 80}, &g_downloadFolder);
    const uint32_t window = OsWindowGetHandle(&dlg);
    Dispatch(&dlg);
    // The Tab has to come before the mouse press: while a button is held down the focus does not
    // move, and button 1 would be drawn without it. The press itself is enough; no release is
    // sent.
    PlatWindowInjectKey(window, 0x0F, false, true, false); // Tab: the focus on button 1
    PlatWindowInjectButton(window, 0, true, false, 70, 10); // button 2 held down
    Dispatch(&dlg);
    const uint8_t* pixels = nullptr;
    unsigned width = 0, height = 0;
    ASSERT_TRUE(PlatWindowGetPresented(window, &pixels, &width, &height));
    // The controls end at column 120 and row 80, so this corner holds them all with a small margin
    // and leaves the rest of the dialog out of the picture.
    constexpr unsigned kWidth = 128, kHeight = 84;
    std::vector<uint8_t> corner(kWidth * kHeight * 3);
    // Copied row by row because the two strides differ: the presented picture steps by its own
    // width, the corner by 128 x 3 = 384 bytes.
    for (unsigned y = 0; y < kHeight; ++y)
        memcpy(&corner[y * kWidth * 3], pixels + (size_t)y * width * 3, kWidth * 3);
    const std::string actualPath = TestTempDir() + "/controls.png";
    // The corner is written as a PNG and read back, since the comparison is between file bytes and
    // not pixels. A change in how PNGs are encoded therefore also calls for a new golden file,
    // even if the drawing is the same.
    ASSERT_TRUE(PlatWindowWritePng(actualPath.c_str(), corner.data(), kWidth, kHeight));
    std::string actual, golden;
    ASSERT_TRUE(TestReadFile(actualPath, &actual));
    // The golden picture lives in the source tree, which the test finds only through this
    // variable; without it the test fails.
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string goldenPath = std::string(source) + "/Tests/Game/Download/DownloadControls.png";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    // Only a value that begins with 1 rewrites the file. The read below then gets back what was
    // just written, so an updating run passes whatever was drawn.
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(goldenPath, actual));
    }
    ASSERT_TRUE(TestReadFile(goldenPath, &golden)) << goldenPath;
    EXPECT_TRUE(actual == golden) << "the picture differs from " << goldenPath;
}

TEST_F(DownloadDlgTest, TheGlowRunsOnlyOverPixelsBetweenItsKeys) {
    TestDlg dlg;
    // The glow is given the address of this counter, so the test moves the light by changing the
    // number, with no real time involved.
    uint32_t clock = 0;
    dlg.AddFill(0, {0, 0, 512, 360}, 0xFF505050); // between the keys
    // 0x80 lies above the upper key 0x6A, while 0x50 lies between 0x40 and 0x6A. The glow's
    // rectangle spans both fills: rows 0 to 9 may light up, rows 10 to 19 must stay grey.
    dlg.AddFill(0, {0, 10, 512, 20}, kGrey);      // above them
    dlg.AddGlow(1, {0, 0, 64, 20}, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A, &clock);
    const uint32_t window = OsWindowGetHandle(&dlg);
    dlg.Repaint();
    std::vector<uint32_t> before;
    for (int x = 0; x < 64; ++x) {
        before.push_back(Pixel(window, x, 0));
        EXPECT_EQ(Pixel(window, x, 15), 0x808080u) << x;
        EXPECT_EQ(Pixel(window, x + 64, 0), 0x505050u) << "outside the glow " << x;
    }
    // If the glow drew nothing, all 64 columns would still have the fill's colour.
    EXPECT_NE(std::count(before.begin(), before.end(), 0x505050u), 64) << "some pixels are lit";
    // 80 units for ten steps means 8 units a step, and a step shifts the gradient by one column.
    clock += 80; // ten steps of the gradient later
    dlg.Repaint();
    std::vector<uint32_t> after;
    for (int x = 0; x < 64; ++x)
        after.push_back(Pixel(window, x, 0));
    EXPECT_NE(after, before) << "the light has moved";
    // The light moves to the left: ten steps on, column 20 shows what column 30 showed before.
    EXPECT_EQ(after[20], before[30]);
}

TEST_F(DownloadDlgTest, TheArtworkExpandsAndTheHeaderFollowsTheLanguage) {
    for (const DownloadImage* image : {&g_downloadHeader, &g_downloadHeaderTrad, &g_downloadFolder, &g_downloadSmall}) {
        // Sized by the record itself, so a wrong expandedBytes shows up in the size check or in
        // the decompression.
        std::vector<uint8_t> blocks(image->expandedBytes);
        // Eight bytes for each 4x4 block, rounded up: the 16 x 18 folder has 4 x 5 blocks and
        // expands to 160 bytes.
        EXPECT_EQ(image->expandedBytes, ((image->width + 3) / 4) * ((image->height + 3) / 4) * 8);
        EXPECT_TRUE(CmpDecompress(blocks.data(), image->expandedBytes, image->data, image->bytes, nullptr, 0));
    }
    EXPECT_EQ(g_downloadFolder.width, 16u);
    EXPECT_EQ(g_downloadFolder.height, 18u);
    EXPECT_EQ(g_downloadSmall.width, 80u);
    EXPECT_EQ(g_downloadSmall.height, 64u);
    struct Case {
        const char* locale;
        const DownloadImage* header;
    };
    // Only the Taiwanese locale gets the traditional header; mainland Chinese is in the table to
    // show that the language alone does not decide.
    const Case cases[] = {{"zh_TW.UTF-8", &g_downloadHeaderTrad},
                          {"zh_CN.UTF-8", &g_downloadHeader},
                          {"ko_KR.UTF-8", &g_downloadHeader},
                          {"en_US.UTF-8", &g_downloadHeader}};
    // The value is copied at once, because the pointer from getenv may not survive the setenv
    // calls below. Afterwards the pointer only tells an unset variable from an empty one, so that
    // each is restored as it was.
    const char* before = getenv("LC_ALL");
    const std::string saved = before ? before : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(DownloadGetHeaderImage(), c.header) << c.locale;
    }
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(DownloadDlgTest, TheCommonLayoutCentresTheHeaderOverThePattern) {
    TestDlg dlg;
    dlg.AddCommonLayout(1);
    dlg.Repaint();
    // The layout adds two controls, the pattern at index 0 and the header at index 1.
    ASSERT_EQ(dlg.CtlCount(), 2u);
    unsigned count = 0;
    // The pattern is a run of count pixels repeated over the window in row order: the pixel at x,
    // y is entry (y * 512 + x) % count. The mask drops the alpha byte, which Pixel does not
    // return.
    const uint32_t* pattern = DownloadGetPattern(1, &count);
    EXPECT_EQ(Pixel(OsWindowGetHandle(&dlg), 1, 0), pattern[1 % count] & 0xFFFFFF);
    const AlertRect header = dlg.Ctl(1)->rect;
    // Comparing sums of opposite edges compares centres without halving, so an odd size cannot
    // lose a pixel to rounding: 28 + 488 = 516 means a centre at 258.
    EXPECT_EQ(header.left + header.right, 28 + 488);
    EXPECT_EQ(header.top + header.bottom, 50 + 186);
    // The header's corners are cut away: the pattern shows through them.
    EXPECT_EQ(Pixel(OsWindowGetHandle(&dlg), header.left, header.top),
              pattern[(header.top * 512 + header.left) % count] & 0xFFFFFF);
}

TEST_F(DownloadDlgTest, DataIsSetByIdAndScreensAreRebuilt) {
    TestDlg dlg;
    dlg.AddText(4, {0, 0, 100, 20}, 0xFF000000, 0, "first");
    // Replaced before anything is painted, so the recorded texts must hold the new string alone;
    // one stray "first" would fail the comparison.
    dlg.SetText(4, "second");
    dlg.Repaint();
    EXPECT_EQ(s_texts, std::vector<std::string>{"second"});
    // No control has the id 9. An unknown id is a programming error and stops at an assertion
    // rather than being passed over.
    EXPECT_ASSERT_DEATH(dlg.SetText(9, "x"), "control");
    // A rebuilt screen holds only its own controls (ASan sees any left behind).
    for (int round = 0; round < 3; ++round) {
        dlg.Clear();
        EXPECT_EQ(dlg.CtlCount(), 0u);
        // The round number picks a different pattern each time, so the rebuilt screens are not all
        // alike.
        dlg.AddCommonLayout((unsigned)round);
        dlg.AddButton(1, {10, 10, 90, 30}, 0xFFD4D0C8, 0xFF000000, 0, "OK");
        dlg.Repaint();
        // Two controls from the common layout and the button; more would mean that Clear left
        // something behind.
        EXPECT_EQ(dlg.CtlCount(), 3u);
    }
}

// ---- input ---------------------------------------------------------------------------------

// The keys by their scan codes on a US keyboard (arrows are extended keys).
struct Key {
    uint32_t scan;
    bool extended;
};
constexpr Key kEnter = {0x1C, false}, kSpace = {0x39, false}, kTab = {0x0F, false}, kShift = {0x2A, false},
              kDown = {0x50, true}, kLeft = {0x4B, true}, kRight = {0x4D, true}, kUp = {0x48, true};

// One entry of an input script. Each kind reads only its own fields: the mouse kinds x and y, the
// key kinds key, WAIT ms; the rest keep their defaults.
struct Step {
    enum Kind { MOVE, DOWN, UP, KEY_DOWN, KEY_UP, KEY, WAIT } kind;
    int x = 0, y = 0;
    Key key = {};
    uint32_t ms = 0;
};
Step Move(int x, int y) {
    return {Step::MOVE, x, y};
}
Step Down(int x, int y) {
    return {Step::DOWN, x, y};
}
Step Up(int x, int y) {
    return {Step::UP, x, y};
}
Step Press(Key key) {
    return {Step::KEY_DOWN, 0, 0, key};
}
Step Release(Key key) {
    return {Step::KEY_UP, 0, 0, key};
}
// Press and release are injected together, before the dialog pumps again, unlike a Press and a
// Release written as two steps.
Step Tap(Key key) {
    return {Step::KEY, 0, 0, key};
}
// Moves the clock and injects nothing; the dialog notices the time when it is pumped after the
// step.
Step Wait(uint32_t ms) {
    return {Step::WAIT, 0, 0, {}, ms};
}

TEST_F(DownloadDlgTest, MouseAndKeysFollowTheDialogRules) {
    // Button 5, a link 6 and button 7 (the default) over a background.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int32_t> commands;
        int32_t focused, hovered; // 0: none
    };
    // The focus walks 5, 6, 7 and wraps. With no focus yet, going forward starts at 5 and going
    // back starts at 7, so Left and then Up end on 6. A mouse click runs a command without taking
    // the focus, while hovering takes it after exactly 500 ms; 499 and 1 are separate waits so
    // that the dialog is also pumped just short of the limit.
    const Case cases[] = {
        {"hovering starts the timer", {Move(20, 20), Wait(499)}, {}, 0, 5},
        {"500 ms of hover take the focus", {Move(20, 20), Wait(499), Wait(1)}, {}, 5, 5},
        {"moving off clears the hover", {Move(20, 20), Move(300, 300), Wait(600)}, {}, 0, 0},
        {"the background cannot be hovered", {Move(300, 300)}, {}, 0, 0},
        {"press and release on a button", {Down(20, 20), Up(21, 21)}, {5}, 0, 0},
        {"released elsewhere", {Down(20, 20), Up(120, 20)}, {}, 0, 0},
        {"pressing the background does nothing", {Down(300, 300), Up(300, 300)}, {}, 0, 0},
        {"Enter without a focus: the default button", {Press(kEnter), Release(kEnter)}, {7}, 0, 0},
        {"Space without a focus: nothing", {Press(kSpace), Release(kSpace)}, {}, 0, 0},
        {"Tab to the first, Enter runs it", {Tap(kTab), Press(kEnter), Release(kEnter)}, {5}, 5, 0},
        {"Tab twice, Space runs the link", {Tap(kTab), Tap(kTab), Press(kSpace), Release(kSpace)}, {6}, 6, 0},
        {"Shift+Tab from the first wraps back", {Tap(kTab), Press(kShift), Tap(kTab), Release(kShift)}, {}, 7, 0},
        {"down and right go forward", {Tap(kDown), Tap(kRight)}, {}, 6, 0},
        {"left and up go back", {Tap(kLeft), Tap(kUp)}, {}, 6, 0},
        {"no focus move while pressed", {Tap(kTab), Down(120, 20), Tap(kTab), Tap(kDown)}, {}, 5, 0},
        {"nothing runs before the key is released", {Tap(kTab), Press(kEnter)}, {}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state of Shift belongs to the window model and not to the dialog, so a new dialog
        // would otherwise inherit it from the case before.
        PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
        // A new dialog for each case, so focus, hover, timer and recorded commands all start
        // empty.
        TestDlg dlg;
        dlg.AddFill(0, {0, 0, 512, 360}, kGrey);
        dlg.AddButton(5, {10, 10, 90, 40}, 0xFFD4D0C8, 0xFF000000, 0, "Five");
        dlg.AddLink(6, {10, 50, 90, 70}, 0xFF003399, 0xFFFF3300, 0, "Six");
        dlg.AddButton(7, {100, 10, 180, 40}, 0xFFD4D0C8, 0xFF000000, 0, "Seven", ALERT_CTL_DEFAULT);
        const uint32_t window = OsWindowGetHandle(&dlg);
        // Lets the dialog deal with its own opening before the first scripted step arrives.
        Dispatch(&dlg);
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::MOVE:
                    PlatWindowInjectMouseMove(window, step.x, step.y);
                    break;
                case Step::DOWN:
                case Step::UP:
                    PlatWindowInjectButton(window, 0, step.kind == Step::DOWN, false, step.x, step.y);
                    break;
                case Step::KEY_DOWN:
                case Step::KEY_UP:
                    PlatWindowInjectKey(window, step.key.scan, step.key.extended, step.kind == Step::KEY_DOWN, false);
                    break;
                case Step::KEY:
                    PlatWindowInjectKey(window, step.key.scan, step.key.extended, true, false);
                    PlatWindowInjectKey(window, step.key.scan, step.key.extended, false, false);
                    break;
                case Step::WAIT:
                    TestTickClock::s_tick += step.ms;
                    break;
            }
            // Pumped after every step, so each step meets a dialog that has already reacted to the
            // one before.
            Dispatch(&dlg);
        }
        EXPECT_EQ(dlg.m_commands, c.commands);
        // The lookup gives null when no control carries the flag, which the comparison below turns
        // into 0, the table's value for none.
        const AlertCtl* focused = AlertFindCtlByFlags(dlg.Ctls(), dlg.CtlCount(), ALERT_CTL_FOCUSED);
        const AlertCtl* hovered = AlertFindCtlByFlags(dlg.Ctls(), dlg.CtlCount(), ALERT_CTL_HOVERED);
        EXPECT_EQ(focused ? (int32_t)focused->id : 0, c.focused);
        EXPECT_EQ(hovered ? (int32_t)hovered->id : 0, c.hovered);
    }
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
}

TEST_F(DownloadDlgTest, APressedButtonIsDrawnPushedIn) {
    TestDlg dlg;
    dlg.AddFill(0, {0, 0, 512, 360}, kGrey);
    dlg.AddButton(5, {10, 10, 90, 40}, 0xFFD4D0C8, 0xFF000000, 0, "Five");
    const uint32_t window = OsWindowGetHandle(&dlg);
    dlg.Repaint();
    // Read before the press as the reference. The face 0xD4D0C8 plus 0x40 exceeds 0xFF in every
    // channel, so the lit edge is clamped to pure white.
    const uint32_t raisedTopLeft = Pixel(window, 10, 10);
    // Pressed and not released, so the button is still down when its pixels are read.
    PlatWindowInjectButton(window, 0, true, false, 20, 20);
    Dispatch(&dlg);
    const uint32_t pushedTopLeft = Pixel(window, 10, 10);
    EXPECT_EQ(raisedTopLeft, 0xFFFFFFu) << "face + 64, clamped";
    // Per channel: D4 - 40 = 94, D0 - 40 = 90, C8 - 40 = 88, all in hex.
    EXPECT_EQ(pushedTopLeft, 0x949088u) << "face - 64";
    EXPECT_EQ(Pixel(window, 89, 39), 0x949088u) << "the dark corner";
}

// ---- the error dialog ------------------------------------------------------------------------

TEST_F(DownloadDlgTest, TheErrorDialogWaitsForItsButtonOrItsWindow) {
    struct Case {
        const char* what;
        bool click; // else the window is taken away
        bool closeBoxFirst;
    };
    const Case cases[] = {{"OK clicked", true, false},
                          {"the window goes away", false, false},
                          {"the close box is ignored, then OK", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_polls = 0;
        uint32_t panel = 0, pattern = 0;
        bool stayedAfterClose = false;
        // Runs inside DownloadErrorDialog, from its sleep, because that call does not return until
        // the dialog has ended. Everything it captures by reference outlives the call. The ASSERT
        // leaves only this callback, not the test.
        s_onPoll = [&] {
            // The dialog hands out no handle, so its window is found as the one created last.
            const uint32_t window = OsWindowGetLastCreated();
            ASSERT_TRUE(window);
            if (s_polls == 1) {
                panel = Pixel(window, 40, 300 - 10);
                pattern = Pixel(window, 0, 0); // the pattern's colour under the panel's pixel too
                if (c.closeBoxFirst) {
                    PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
                    return;
                }
            }
            // By the second poll the close message posted in the first has been handled, so a
            // window that still exists proves it was ignored.
            if (c.closeBoxFirst && s_polls == 2)
                stayedAfterClose = PlatWindowIsWindow(window);
            if (!c.click) {
                PlatWindowDestroy(window);
                return;
            }
            // Press and release at the same point inside the OK button make the click that ends
            // the dialog.
            PlatWindowInjectButton(window, 0, true, false, 400, 270);
            PlatWindowInjectButton(window, 0, false, false, 400, 270);
        };
        DownloadErrorDialog("Something went wrong.");
        EXPECT_GE(s_polls, 1u);
        EXPECT_EQ(OsWindowGetLastCreated(), 0u) << "the dialog is gone";
        // Stays false in the cases that send no close message, so a single comparison serves the
        // whole table.
        EXPECT_EQ(stayedAfterClose, c.closeBoxFirst);
        // The panel 0xF0804040 blended over the pattern (inside its black frame).
        uint8_t expect[3] = {(uint8_t)pattern, (uint8_t)(pattern >> 8), (uint8_t)(pattern >> 16)};
        // Blended with the dialogs' own routine, so the expected colour has the same rounding as
        // the drawn one. The three bytes are in the order blue, green, red.
        AlertBlendPixel(expect, 0xF0804040);
        EXPECT_EQ(panel, (uint32_t)expect[2] << 16 | (uint32_t)expect[1] << 8 | expect[0]);
        EXPECT_NE(std::find(s_texts.begin(), s_texts.end(), "Something went wrong."), s_texts.end())
            << ::testing::PrintToString(s_texts);
    }
}

// Nobody can ever press OK in a process without a presenter: the message goes where
// the platform's message boxes go, and the start is not held up.
TEST_F(DownloadDlgTest, AnErrorDialogWithoutAUserTellsTheMessageAndReturns) {
    PlatWindowSetUserPresent(false);
    DownloadErrorDialog("Nobody is watching.");
    // No sleep at all: the dialog did not enter its wait loop, which nobody could have ended.
    EXPECT_EQ(s_polls, 0u);
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
    EXPECT_NE(std::string(PlatDialogGetLastText()).find("Nobody is watching."), std::string::npos);
}

// ---- the repair dialog -------------------------------------------------------------------------

TEST_F(DownloadDlgTest, TheRepairDialogFollowsDoneOfTotal) {
    struct Step {
        uint32_t done, total;
        uint32_t bar;
        bool open;
    };
    // The bar is done x 4096 / total: 5 of 10 gives 2048, and 3000000000 of 4000000000 gives 3072.
    // Reaching the total closes the dialog.
    const Step steps[] = {
        {0, 10, 0, true},
        {5, 10, 2048, true},
        {3000000000u, 4000000000u, 3072, true}, // needs 64 bits
        {10, 10, 4096, false},
    };
    uint32_t window = 0;
    for (const Step& step : steps) {
        // There is no separate call to open or close it; the first report opens the window and the
        // last one takes it away.
        DownloadRepairProgress(step.done, step.total);
        const DownloadRepairState* repair = DownloadGetRepairState();
        EXPECT_EQ(repair->bar, step.bar);
        EXPECT_EQ(repair->open, step.open);
        window = repair->window;
        EXPECT_EQ(PlatWindowIsWindow(window), step.open);
        if (step.open) { // the bar is 324 pixels wide
            // The filled length starts at column 80: 0, then 324 x 2048 / 4096 = 162, then 324 x
            // 3072 / 4096 = 243 columns.
            EXPECT_EQ(Run(window, 80, 331, 0xE0E0E0), (int)(324 * step.bar / 4096)) << step.done;
        }
    }
    // One opening for all four reports: later ones must update the window that is already there.
    EXPECT_EQ(DownloadGetRepairState()->shown, 1u);
    // The repair state is global, so it is reset here for the tests that follow.
    DownloadArchiveResetForTests();
}

} // namespace

} // namespace DownloadDlgTestLocal
