// The dialog windows: the window table and its slots, the pump, painting into the
// software buffer, the window procedure's answers (Alt, close, timers), and text
// measuring, wrapping and alignment with fixed metrics, down to a golden picture of
// the built-in font.
#include "Base/Os/Posix/OsWindow.h"

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsStr.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OsWindowTestLocal {

namespace {

class Dialog : public OsWindowOwner {
public:
    Dialog(unsigned width = 100, unsigned height = 60, bool closable = true, const char* title = "Dialog")
        : OsWindowOwner(title, width, height, closable) {}
    void OnIdle() override {
        ++m_idles;
        if (m_onIdle)
            m_onIdle();
    }
    void OnInput(const OsInputRecord& input) override { m_inputs.push_back(input); }
    void OnPaint(uint8_t* pixels, unsigned width) override {
        ++m_paints;
        m_paintWidth = width;
        if (m_onPaint)
            m_onPaint(pixels, width);
    }
    bool SawInput(uint32_t kind, int32_t value) const {
        for (const OsInputRecord& input : m_inputs)
            if (input.kind == kind && input.value == value)
                return true;
        return false;
    }

    int m_idles = 0;
    int m_paints = 0;
    unsigned m_paintWidth = 0;
    std::vector<OsInputRecord> m_inputs;
    std::function<void()> m_onIdle;
    std::function<void(uint8_t*, unsigned)> m_onPaint;
};

uint32_t& s_tick = TestTickClock::s_tick;
const ExeClockSource& kFakeClock = TestTickClock::kSource;

class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        const char* locale = getenv("LC_ALL");
        m_hadLocale = locale != nullptr;
        m_locale = locale ? locale : "";
        SetLocale("en_US.UTF-8");
    }
    void TearDown() override {
        OsWindowSetFontBackEnd(nullptr);
        OsStrSetCodePage(OS_CP_UTF8);
        if (m_hadLocale)
            setenv("LC_ALL", m_locale.c_str(), 1);
        else
            unsetenv("LC_ALL");
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
        PlatWindowResetModel();
        OsInputResetForTests();
    }
    static void SetLocale(const char* name) { setenv("LC_ALL", name, 1); }
    // Dispatches what waits (paints included), without idle calls.
    static void Dispatch() {
        PlatMsg msg;
        for (int i = 0; i < 100 && PlatWindowPeekMessage(&msg); ++i)
            OsWindowPump(0);
    }

    bool m_hadLocale = false;
    std::string m_locale;
};

// ---- windows -----------------------------------------------------------------------------

TEST_F(OsWindowTest, SizesAreRoundedUpToMultiplesOfFourSoRowsNeedNoPadding) {
    struct Case {
        unsigned width, height, expectWidth, expectHeight;
    };
    const Case cases[] = {{301, 199, 304, 200}, {304, 200, 304, 200}, {1, 1, 4, 4}, {5, 8, 8, 8}};
    for (const Case& c : cases) {
        Dialog dialog(c.width, c.height);
        unsigned width, height;
        OsWindowGetSize(&dialog, &width, &height);
        EXPECT_EQ(width, c.expectWidth);
        EXPECT_EQ(height, c.expectHeight);
        int clientWidth, clientHeight;
        ASSERT_TRUE(PlatWindowGetClientSize(OsWindowGetHandle(&dialog), &clientWidth, &clientHeight));
        EXPECT_EQ((unsigned)clientWidth, c.expectWidth);
        EXPECT_EQ((unsigned)clientHeight, c.expectHeight);
    }
}

TEST_F(OsWindowTest, A301By199WindowPaintsRowsOfExactly912Bytes) {
    Dialog dialog(301, 199);
    // Mark the first pixel of the second row by its byte offset alone.
    dialog.m_onPaint = [](uint8_t* pixels, unsigned width) {
        uint8_t* p = pixels + 912;
        p[0] = 1, p[1] = 2, p[2] = 3;
        (void)width;
    };
    Dispatch(); // the new window's first paint
    EXPECT_EQ(dialog.m_paints, 1);
    EXPECT_EQ(dialog.m_paintWidth, 304u);
    const uint8_t* shown;
    unsigned width, height;
    ASSERT_TRUE(PlatWindowGetPresented(OsWindowGetHandle(&dialog), &shown, &width, &height));
    EXPECT_EQ(width, 304u);
    EXPECT_EQ(height, 200u);
    const uint8_t* secondRow = shown + (size_t)width * 3;
    EXPECT_EQ(secondRow[0], 1);
    EXPECT_EQ(secondRow[1], 2);
    EXPECT_EQ(secondRow[2], 3);
    // Everything the owner left alone shows the dialog face.
    const uint8_t* last = shown + ((size_t)width * height - 1) * 3;
    EXPECT_EQ(last[0], OS_WINDOW_FACE_BLUE);
    EXPECT_EQ(last[1], OS_WINDOW_FACE_GREEN);
    EXPECT_EQ(last[2], OS_WINDOW_FACE_RED);
}

TEST_F(OsWindowTest, PumpReturnsZeroAtOnceWithoutAWindow) {
    EXPECT_EQ(OsWindowPump(0), 0);
    EXPECT_EQ(OsWindowPump(1), 0); // would wait for ever if it waited
}

TEST_F(OsWindowTest, PumpWithWaitZeroGivesIdleCallsAndReturnsOne) {
    Dialog first, second;
    Dispatch();
    ASSERT_EQ(first.m_idles, 0);
    EXPECT_EQ(OsWindowPump(0), 1);
    EXPECT_EQ(first.m_idles, 1);
    EXPECT_EQ(second.m_idles, 1);
    // A waiting message is taken instead of idling.
    PlatWindowInjectChar(OsWindowGetHandle(&first), u'x', false);
    EXPECT_EQ(OsWindowPump(0), 1);
    EXPECT_EQ(first.m_idles, 1);
    EXPECT_TRUE(first.SawInput(OS_INPUT_CHAR, 'x'));
}

TEST_F(OsWindowTest, PumpWithWaitOneWaitsForTheNextMessage) {
    Dialog dialog;
    Dispatch();
    uint32_t window = OsWindowGetHandle(&dialog);
    // The message comes only after the idle calls, so the pump has to wait for it.
    dialog.m_onIdle = [&] { PlatWindowInjectChar(window, u'q', false); };
    EXPECT_EQ(OsWindowPump(1), 1);
    EXPECT_TRUE(dialog.SawInput(OS_INPUT_CHAR, 'q'));
}

TEST_F(OsWindowTest, AnIdleCallThatClosesTheLastWindowEndsThePumpInsteadOfWaiting) {
    Dialog dialog;
    Dispatch();
    dialog.m_onIdle = [&] { OsWindowClose(&dialog); };
    EXPECT_EQ(OsWindowPump(1), 0);
}

TEST_F(OsWindowTest, AFailedCreationEndsTheDialogAtItsFirstPump) {
    // A machine root below a plain file: the window list cannot be written.
    std::string root = getenv("QV_ROOT");
    std::string blocker = TestTempDir() + "/blocker";
    ASSERT_TRUE(TestWriteFile(blocker, "x"));
    setenv("QV_ROOT", (blocker + "/root").c_str(), 1);
    {
        Dialog dialog;
        EXPECT_EQ(OsWindowGetHandle(&dialog), 0u);
        EXPECT_EQ(OsWindowPump(1), 0);
        EXPECT_EQ(dialog.m_idles, 0);
        EXPECT_EQ(OsWindowGetLastCreated(), 0u);
    }
    setenv("QV_ROOT", root.c_str(), 1);
    Dialog next; // the table was released with the failed one
    EXPECT_EQ(next.m_slot, 0u);
    EXPECT_NE(OsWindowGetHandle(&next), 0u);
}

TEST_F(OsWindowTest, AnotherWindowsMessagesNeverReachADialogsOwner) {
    Dialog dialog;
    Dispatch();
    // A window that uses the dialogs' procedure without having been created as one
    // has no record, although its user-data word is 0 like slot 0's index.
    uint32_t stranger = PlatWindowCreate(u"Stranger", u"stranger", true);
    PlatWindowSetProc(stranger, OsWindowProc);
    PlatWindowInjectChar(stranger, u'z', false);
    PlatWindowInvalidate(stranger);
    Dispatch();
    EXPECT_FALSE(dialog.SawInput(OS_INPUT_CHAR, 'z'));
    EXPECT_EQ(dialog.m_paints, 1);
    PlatMsg msg;
    EXPECT_FALSE(PlatWindowPeekMessage(&msg)); // its paint was answered all the same
    PlatWindowDestroy(stranger);
}

TEST_F(OsWindowTest, FreedSlotsAreReusedLastFreedFirst) {
    auto a = std::make_unique<Dialog>();
    auto b = std::make_unique<Dialog>();
    auto c = std::make_unique<Dialog>();
    EXPECT_EQ(a->m_slot, 0u);
    EXPECT_EQ(b->m_slot, 1u);
    EXPECT_EQ(c->m_slot, 2u);
    a.reset();
    b.reset();
    Dialog d, e, f;
    EXPECT_EQ(d.m_slot, 1u);
    EXPECT_EQ(e.m_slot, 0u);
    EXPECT_EQ(f.m_slot, 3u);
}

TEST_F(OsWindowTest, DestroyingTheLastWindowReleasesTheTableAndItsFontLists) {
    auto a = std::make_unique<Dialog>();
    auto b = std::make_unique<Dialog>();
    EXPECT_EQ(OsWindowCreateFont(b.get(), -12, false, false), 0u);
    EXPECT_EQ(OsWindowCreateFont(b.get(), -20, true, false), 1u);
    a.reset(); // slot 0 free
    b.reset(); // every slot free: the table goes
    // Were the table kept, the top of the free stack (slot 1) would be taken.
    Dialog c;
    EXPECT_EQ(c.m_slot, 0u);
    AssertCapture capture;
    EXPECT_EQ(OsWindowGetFontHeight(&c, 0), 0u); // no font left over
    EXPECT_TRUE(capture.Saw("index < m_count"));
    EXPECT_EQ(OsWindowCreateFont(&c, -9, false, false), 0u);
    EXPECT_EQ(OsWindowGetFontHeight(&c, 0), 9u);
}

TEST_F(OsWindowTest, AltOpensNoSystemMenuInADialog) {
    Dialog dialog;
    // A window that leaves everything to the default procedure shows what Alt does.
    uint32_t plain = PlatWindowCreate(u"Plain", u"plain", true);
    PlatWindowSetProc(plain, PlatWindowDefWindowProc);
    Dispatch();
    uint32_t window = OsWindowGetHandle(&dialog);
    const uint32_t kAltScan = 0x38;
    for (uint32_t target : {window, plain}) {
        PlatWindowInjectKey(target, kAltScan, false, true, true);
        PlatWindowInjectKey(target, kAltScan, false, false, true);
    }
    Dispatch();
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(plain), 1u);
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(window), 0u);
    // The dialog still hears the key itself.
    EXPECT_TRUE(dialog.SawInput(OS_INPUT_KEY_UP, (int32_t)OS_KEY_ALT));
    // Alt with a character asks for the menu too, and is swallowed the same way.
    PlatWindowPostMessage(window, PLAT_WM_SYSCHAR, 'f', 0);
    Dispatch();
    EXPECT_EQ(PlatWindowGetSystemMenuOpens(window), 0u);
    PlatWindowDestroy(plain);
}

TEST_F(OsWindowTest, ACloseEndsTheWindowButNotItsOwner) {
    Dialog dialog;
    Dispatch();
    uint32_t window = OsWindowGetHandle(&dialog);
    EXPECT_EQ(OsWindowGetLastCreated(), window);
    PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
    EXPECT_EQ(OsWindowPump(0), 1);
    EXPECT_FALSE(PlatWindowIsWindow(window));
    EXPECT_EQ(OsWindowGetHandle(&dialog), 0u);
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
    // No window left: the callers' loops end, and nothing idles any more.
    int idles = dialog.m_idles;
    EXPECT_EQ(OsWindowPump(0), 0);
    EXPECT_EQ(dialog.m_idles, idles);
    EXPECT_EQ(OsWindowClose(&dialog), 0);
}

TEST_F(OsWindowTest, CloseDestroysTheWindowOnce) {
    Dialog dialog;
    uint32_t window = OsWindowGetHandle(&dialog);
    EXPECT_EQ(OsWindowClose(&dialog), 1);
    EXPECT_FALSE(PlatWindowIsWindow(window));
    EXPECT_EQ(OsWindowClose(&dialog), 0);
    OsWindowRedraw(&dialog); // no window: nothing to paint
    EXPECT_EQ(dialog.m_paints, 0);
}

TEST_F(OsWindowTest, TheLastCreatedWindowIsForgottenOnlyWithItsOwnDestruction) {
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
    auto a = std::make_unique<Dialog>();
    auto b = std::make_unique<Dialog>();
    uint32_t windowB = OsWindowGetHandle(b.get());
    EXPECT_EQ(OsWindowGetLastCreated(), windowB);
    a.reset();
    EXPECT_EQ(OsWindowGetLastCreated(), windowB);
    b.reset();
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
}

TEST_F(OsWindowTest, TimerTicksArriveAsTimerInputUntilKilled) {
    s_tick = 5000;
    ExeTimeSetClockSource(&kFakeClock);
    ExeTimeResetOffset();
    Dialog dialog;
    Dispatch();
    EXPECT_EQ(OsWindowSetTimer(&dialog, 50), 1);
    s_tick += 49;
    Dispatch();
    EXPECT_FALSE(dialog.SawInput(OS_INPUT_TIMER, 0));
    s_tick += 1;
    Dispatch();
    EXPECT_TRUE(dialog.SawInput(OS_INPUT_TIMER, 0));
    EXPECT_EQ(OsWindowKillTimer(&dialog), 1);
    EXPECT_EQ(OsWindowKillTimer(&dialog), 0);
    dialog.m_inputs.clear();
    s_tick += 500;
    Dispatch();
    EXPECT_FALSE(dialog.SawInput(OS_INPUT_TIMER, 0));
}

TEST_F(OsWindowTest, CentreMinimizeAndRestoreWorkOnAnyWindow) {
    PlatWindowSetScreenSize(800, 600);
    Dialog dialog(200, 100);
    uint32_t window = OsWindowGetHandle(&dialog);
    int x = 0, y = 0;
    ASSERT_TRUE(PlatWindowClientToScreen(window, &x, &y));
    EXPECT_EQ(x, 300); // created centred
    EXPECT_EQ(y, 250);
    struct Case {
        int screenWidth, screenHeight, expectX, expectY;
    };
    const Case cases[] = {{1000, 500, 400, 200}, {100, 50, 0, 0} /* larger than the screen */};
    for (const Case& c : cases) {
        PlatWindowSetScreenSize(c.screenWidth, c.screenHeight);
        OsWindowCenter(window);
        x = y = 0;
        PlatWindowClientToScreen(window, &x, &y);
        EXPECT_EQ(x, c.expectX);
        EXPECT_EQ(y, c.expectY);
    }
    OsWindowMinimize(window);
    EXPECT_TRUE(PlatWindowIsMinimized(window));
    OsWindowRestore(window);
    EXPECT_FALSE(PlatWindowIsMinimized(window));
    OsWindowMinimize(0); // not a window: nothing happens
    EXPECT_FALSE(PlatWindowIsMinimized(0));
}

TEST_F(OsWindowTest, ActivationSetsThePriorityTheDialogsAskFor) {
    Dialog dialog;
    uint32_t window = OsWindowGetHandle(&dialog);
    PlatWindowPostMessage(window, PLAT_WM_ACTIVATEAPP, 0, 0);
    Dispatch();
    EXPECT_EQ(OsWindowGetPriorityClass(), OS_WINDOW_PRIORITY_IDLE);
    PlatWindowPostMessage(window, PLAT_WM_ACTIVATEAPP, 1, 0);
    Dispatch();
    EXPECT_EQ(OsWindowGetPriorityClass(), OS_WINDOW_PRIORITY_NORMAL);
}

// The close box: the window goes unless its owner answers the request itself.
TEST_F(OsWindowTest, ACloseRequestDestroysTheWindowUnlessItsOwnerKeepsIt) {
    class Keeper : public Dialog {
    public:
        bool OnClose() override {
            ++m_requests;
            return m_keep;
        }
        bool m_keep = false;
        int m_requests = 0;
    };
    for (bool keep : {false, true}) {
        Keeper dialog;
        dialog.m_keep = keep;
        const uint32_t window = OsWindowGetHandle(&dialog);
        PlatWindowPostMessage(window, PLAT_WM_CLOSE, 0, 0);
        Dispatch();
        EXPECT_EQ(dialog.m_requests, 1);
        EXPECT_EQ(PlatWindowIsWindow(window), keep);
        EXPECT_EQ(OsWindowGetHandle(&dialog) != 0, keep);
    }
}

TEST_F(OsWindowTest, ALeftButtonHoldsTheMouseCapture) {
    Dialog dialog;
    uint32_t window = OsWindowGetHandle(&dialog);
    PlatWindowInjectButton(window, 0, true, false, 10, 12);
    Dispatch();
    EXPECT_EQ(PlatWindowGetCapture(), window);
    EXPECT_TRUE(dialog.SawInput(OS_INPUT_MOUSE_DOWN, 0));
    PlatWindowInjectButton(window, 0, false, false, 10, 12);
    Dispatch();
    EXPECT_EQ(PlatWindowGetCapture(), 0u);
}

TEST_F(OsWindowTest, DestroyingAWindowWhilePaintingIsReported) {
    EXPECT_ASSERT_DEATH(
        {
            Dialog* dialog = new Dialog;
            dialog->m_onPaint = [dialog](uint8_t*, unsigned) { OsWindowDestroy(dialog); };
            OsWindowRedraw(dialog);
        },
        "!data->memDc");
}

// ---- text --------------------------------------------------------------------------------

// Fixed test metrics: 6 pixels a single-byte character, 12 a multi-byte one; every
// draw is recorded.
struct DrawCall {
    std::string text;
    int x, y;
    OsWindowRect clip;
    uint32_t colour;
};
std::vector<DrawCall> s_draws;
constexpr int kAdvance = 6;

void* TestCreate(unsigned height, bool, bool) {
    return (void*)(uintptr_t)(height + 1);
}
void TestDestroy(void*) {}
int TestMeasure(void*, const char* text, unsigned bytes, int maxExtent, unsigned* fitBytes) {
    int width = 0;
    unsigned fit = 0;
    for (unsigned pos = 0; pos < bytes;) {
        unsigned n = OsWindowCharBytes(text + pos);
        n = n && n <= bytes - pos ? n : bytes - pos;
        width += n > 1 ? 2 * kAdvance : kAdvance;
        pos += n;
        if (width <= maxExtent && fit == pos - n)
            fit = pos;
    }
    *fitBytes = fit;
    return width;
}
void TestDraw(void*, uint8_t*, unsigned, unsigned, int x, int y, const char* text, unsigned bytes, uint32_t colour,
              const OsWindowRect* clip) {
    s_draws.push_back(DrawCall{std::string(text, bytes), x, y, *clip, colour});
}
const OsWindowFontBackEnd kTestFont = {TestCreate, TestDestroy, TestMeasure, TestDraw};

class OsWindowTextTest : public OsWindowTest {
protected:
    void SetUp() override {
        OsWindowTest::SetUp();
        s_draws.clear();
        OsWindowSetFontBackEnd(&kTestFont);
    }
    // Draws once inside a paint; returns the offset of the next line.
    long DrawOnce(Dialog* dialog, unsigned font, const OsWindowRect& rect, uint32_t flags, const char* text) {
        const char* next = nullptr;
        dialog->m_onPaint = [&](uint8_t*, unsigned) {
            const uint32_t colour = 0xFF102030;
            OsWindowDrawText(dialog, font, &colour, &rect, flags, text, &next);
        };
        OsWindowRedraw(dialog);
        dialog->m_onPaint = nullptr;
        return next ? next - text : -1;
    }
};

TEST_F(OsWindowTextTest, WrapCutsAtWordsOnWesternLocalesAndAtCharactersOnFarEasternOnes) {
    struct Case {
        const char* locale;
        uint32_t codePage;
        const char* text;
        int width; // of the rectangle
        uint32_t flags;
        const char* drawn;
        long next;
    };
    // Five single-byte characters fit in 30 pixels.
    const Case cases[] = {
        {"en_US.UTF-8", OS_CP_UTF8, "aaa bbb", 30, OS_TEXT_WRAP, "aaa ", 4},
        {"ja_JP.UTF-8", OS_CP_UTF8, "aaa bbb", 30, OS_TEXT_WRAP, "aaa bb", 6},
        {"ko_KR.UTF-8", OS_CP_UTF8, "aaa bbb", 30, OS_TEXT_WRAP, "aaa bb", 6},
        {"zh_CN.UTF-8", OS_CP_UTF8, "aaa bbb", 30, OS_TEXT_WRAP, "aaa bb", 6},
        {"zh_TW.UTF-8", OS_CP_UTF8, "aaa bbb", 30, OS_TEXT_WRAP, "aaa bb", 6},
        // A Japanese user on a Western code page keeps the word cut.
        {"ja_JP.UTF-8", OS_CP_1252, "aaa bbb", 30, OS_TEXT_WRAP, "aaa ", 4},
        // A seven-letter word: six bytes drawn, the next line starts at the seventh.
        {"en_US.UTF-8", OS_CP_UTF8, "abcdefg", 30, OS_TEXT_WRAP, "abcdef", 6},
        {"ja_JP.UTF-8", OS_CP_UTF8, "abcdefg", 30, OS_TEXT_WRAP, "abcdef", 6},
        // The cut falls on the space: kept there, and the spaces are skipped.
        {"en_US.UTF-8", OS_CP_UTF8, "aaa bbb", 12, OS_TEXT_WRAP, "aaa", 4},
        // Back to just after the last space before the cut.
        {"en_US.UTF-8", OS_CP_UTF8, "a bcdefgh", 30, OS_TEXT_WRAP, "a ", 2},
        // ... unless the line would keep fewer than two bytes.
        {"en_US.UTF-8", OS_CP_UTF8, " bcdefgh", 30, OS_TEXT_WRAP, " bcdef", 6},
        // All of it fits.
        {"en_US.UTF-8", OS_CP_UTF8, "aaa bbb", 42, OS_TEXT_WRAP, "aaa bbb", 7},
        // A line feed ends the line, with or without wrapping.
        {"en_US.UTF-8", OS_CP_UTF8, "one\ntwo", 60, 0, "one", 4},
        {"en_US.UTF-8", OS_CP_UTF8, "one\ntwo", 60, OS_TEXT_WRAP, "one", 4},
        {"en_US.UTF-8", OS_CP_UTF8, "one  \n\ntwo", 60, 0, "one  ", 6},
        // No room at all still takes a character, so paragraphs always end.
        {"en_US.UTF-8", OS_CP_UTF8, "abc", 0, OS_TEXT_WRAP, "a", 1},
        // Multi-byte characters (12 pixels each: two fit) are never split.
        {"ja_JP.UTF-8", OS_CP_UTF8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7", 30, OS_TEXT_WRAP,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 9},
        {"ja_JP.UTF-8", 932, "\x93\xFA\x96\x7B\x8C\xEA\x82\xC5", 30, OS_TEXT_WRAP, "\x93\xFA\x96\x7B\x8C\xEA", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "' width " + std::to_string(c.width));
        SetLocale(c.locale);
        ASSERT_TRUE(OsStrSetCodePage(c.codePage));
        Dialog dialog(200, 40);
        unsigned font = OsWindowCreateFont(&dialog, -9, false, false);
        s_draws.clear();
        long next = DrawOnce(&dialog, font, OsWindowRect{10, 5, 10 + c.width, 30}, c.flags, c.text);
        ASSERT_EQ(s_draws.size(), 1u);
        EXPECT_EQ(s_draws[0].text, c.drawn);
        EXPECT_EQ(next, c.next);
    }
}

TEST_F(OsWindowTextTest, AParagraphDrawnLineByLineEndsAtItsTerminator) {
    Dialog dialog(200, 100);
    unsigned font = OsWindowCreateFont(&dialog, -9, false, false);
    std::vector<std::string> lines;
    dialog.m_onPaint = [&](uint8_t*, unsigned) {
        const uint32_t colour = 0;
        const char* text = "Checking files   before\nthe update starts";
        OsWindowRect rect = {0, 0, 48, 9}; // eight characters
        for (int guard = 0; *text && guard < 20; ++guard) {
            OsWindowDrawText(&dialog, font, &colour, &rect, OS_TEXT_WRAP, text, &text);
            lines.push_back(s_draws.back().text);
            rect.top += 9 + (int)OsWindowGetLineGap(&dialog, font);
        }
    };
    OsWindowRedraw(&dialog);
    const std::vector<std::string> expect = {"Checking ", "files   ", "before", "the ", "update ", "starts"};
    EXPECT_EQ(lines, expect);
}

TEST_F(OsWindowTextTest, AlignmentFlagsPlaceTheLine) {
    struct Case {
        uint32_t flags;
        OsWindowRect rect;
        int x, y;
    };
    // "abcd" is 24 pixels wide and 9 high.
    const OsWindowRect box = {10, 20, 70, 50};
    const Case cases[] = {
        {0, box, 10, 20},
        {OS_TEXT_CENTER, box, 28, 20},
        {OS_TEXT_RIGHT, box, 46, 20},
        {OS_TEXT_RIGHT | OS_TEXT_CENTER, box, 46, 20},
        {OS_TEXT_VCENTER, box, 10, 30},
        {OS_TEXT_BOTTOM, box, 10, 41},
        {OS_TEXT_BOTTOM | OS_TEXT_VCENTER, box, 10, 41},
        {OS_TEXT_CENTER | OS_TEXT_VCENTER, box, 28, 30},
        {OS_TEXT_VCENTER, OsWindowRect{10, 20, 70, 25}, 10, 20}, // lower than the font: top
    };
    Dialog dialog(100, 60);
    unsigned font = OsWindowCreateFont(&dialog, -9, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        s_draws.clear();
        DrawOnce(&dialog, font, c.rect, c.flags, "abcd");
        ASSERT_EQ(s_draws.size(), 1u);
        EXPECT_EQ(s_draws[0].x, c.x);
        EXPECT_EQ(s_draws[0].y, c.y);
        // Clipped to the rectangle unless wrapping.
        EXPECT_EQ(s_draws[0].clip.left, c.rect.left);
        EXPECT_EQ(s_draws[0].clip.top, c.rect.top);
        EXPECT_EQ(s_draws[0].clip.right, c.rect.right);
        EXPECT_EQ(s_draws[0].clip.bottom, c.rect.bottom);
        EXPECT_EQ(s_draws[0].colour, 0x102030u); // alpha ignored
    }
    s_draws.clear();
    DrawOnce(&dialog, font, box, OS_TEXT_WRAP, "abcd");
    ASSERT_EQ(s_draws.size(), 1u);
    EXPECT_EQ(s_draws[0].clip.right, 100); // the whole window
    EXPECT_EQ(s_draws[0].clip.bottom, 60);
}

TEST_F(OsWindowTextTest, NothingIsDrawnOrMeasuredOutsideAPaintOrWithABadFont) {
    Dialog dialog;
    unsigned font = OsWindowCreateFont(&dialog, -9, false, false);
    const uint32_t colour = 0;
    const OsWindowRect rect = {0, 0, 50, 20};
    const char* text = "abc";
    const char* next = nullptr;
    OsWindowDrawText(&dialog, font, &colour, &rect, 0, text, &next);
    EXPECT_EQ(next, text);
    EXPECT_EQ(OsWindowGetTextWidth(&dialog, font, text), 0);
    EXPECT_TRUE(s_draws.empty());
    int width = -1, badWidth = -1;
    dialog.m_onPaint = [&](uint8_t*, unsigned) {
        width = OsWindowGetTextWidth(&dialog, font, "abc\xC3\xA9");
        badWidth = OsWindowGetTextWidth(&dialog, font + 1, text);
        OsWindowDrawText(&dialog, font + 1, &colour, &rect, 0, text, &next);
    };
    OsWindowRedraw(&dialog);
    EXPECT_EQ(width, 3 * kAdvance + 2 * kAdvance);
    EXPECT_EQ(badWidth, 0);
    EXPECT_TRUE(s_draws.empty());
    EXPECT_EQ(next, text);
}

TEST_F(OsWindowTextTest, FontHeightsAndLineGaps) {
    Dialog dialog;
    struct Case {
        const char* locale;
        int height;
        unsigned gap;
    };
    const Case cases[] = {
        {"en_US.UTF-8", -11, 0}, // English is language 0: no gap
        {"fr_FR.UTF-8", -11, 1}, {"fr_FR.UTF-8", -12, 2}, {"fr_FR.UTF-8", 17, 2},
        {"fr_FR.UTF-8", -18, 3}, {"ja_JP.UTF-8", -24, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        SetLocale(c.locale);
        unsigned font = OsWindowCreateFont(&dialog, c.height, false, false);
        EXPECT_EQ(OsWindowGetFontHeight(&dialog, font), (unsigned)(c.height < 0 ? -c.height : c.height));
        EXPECT_EQ(OsWindowGetLineGap(&dialog, font), c.gap);
    }
    AssertCapture capture;
    EXPECT_EQ(OsWindowGetFontHeight(&dialog, 99), 0u);
    EXPECT_TRUE(capture.Saw("index < m_count"));
}

// Texts from data and servers may hold broken characters: a lead byte before a line
// feed or the terminator, a cut UTF-8 sequence, stray trail bytes. Lines still end
// at the line feed, nothing is read beyond the text, and every call moves on.
TEST_F(OsWindowTest, BrokenCharactersNeitherOverreadNorStall) {
    struct Case {
        uint32_t codePage;
        const char* locale;
        const char* text;
    };
    const Case cases[] = {
        {932, "ja_JP.UTF-8", "\x93\nab\x93"},
        {932, "ja_JP.UTF-8", "\x82\xC5\x82"},
        {949, "ko_KR.UTF-8", "a\xB0 \xB0\xA1\xB0"},
        {OS_CP_UTF8, "ja_JP.UTF-8", "\xE6\x97\n\xE6"},
        {OS_CP_UTF8, "en_US.UTF-8", "\x80\x80 \xC3 \xF4\x8F\xBF"},
        {OS_CP_UTF8, "en_US.UTF-8", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    };
    Dialog dialog(64, 64);
    unsigned font = OsWindowCreateFont(&dialog, -9, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(OsStrSetCodePage(c.codePage));
        SetLocale(c.locale);
        // A copy of exactly the text's size, so the sanitizer sees any overread.
        size_t size = strlen(c.text) + 1;
        std::unique_ptr<char[]> text(new char[size]);
        memcpy(text.get(), c.text, size);
        for (int width : {0, 6, 12, 30}) {
            std::vector<long> starts;
            dialog.m_onPaint = [&](uint8_t*, unsigned) {
                const uint32_t colour = 0;
                const OsWindowRect rect = {0, 0, width, 9};
                const char* line = text.get();
                for (int guard = 0; *line && guard < 40; ++guard) {
                    starts.push_back(line - text.get());
                    const char* next = nullptr;
                    OsWindowDrawText(&dialog, font, &colour, &rect, OS_TEXT_WRAP, line, &next);
                    ASSERT_GT(next, line);
                    ASSERT_LT(next, text.get() + size);
                    const char* feed = strchr(line, '\n');
                    ASSERT_LE(next, feed ? feed + 1 : text.get() + size - 1);
                    line = next;
                }
                EXPECT_EQ(*line, 0);
            };
            OsWindowRedraw(&dialog);
            EXPECT_FALSE(starts.empty());
        }
    }
}

// The built-in font: every alignment flag in outlined rectangles, a bold underlined
// font, and a character the font does not have. The picture is kept next to this
// file; QV_UPDATE_GOLDEN=1 writes it anew (look at it before committing it).
TEST_F(OsWindowTest, AlignmentFlagsMatchTheGoldenPicture) {
    Dialog dialog(160, 100, false, "Alignment");
    unsigned small = OsWindowCreateFont(&dialog, -9, false, false);
    unsigned large = OsWindowCreateFont(&dialog, -18, true, true);
    dialog.m_onPaint = [&](uint8_t* pixels, unsigned width) {
        auto outline = [&](const OsWindowRect& r) {
            for (int x = r.left - 1; x <= r.right; ++x)
                for (int y : {r.top - 1, r.bottom}) {
                    uint8_t* p = pixels + ((size_t)y * width + (size_t)x) * 3;
                    p[0] = p[1] = p[2] = 0x80;
                }
            for (int y = r.top - 1; y <= r.bottom; ++y)
                for (int x : {r.left - 1, r.right}) {
                    uint8_t* p = pixels + ((size_t)y * width + (size_t)x) * 3;
                    p[0] = p[1] = p[2] = 0x80;
                }
        };
        const uint32_t black = 0xFF000000, red = 0xFFC00000, blue = 0xFF0000C0;
        const OsWindowRect top = {4, 4, 156, 28}, middle = {4, 34, 156, 64}, bottom = {4, 70, 156, 96};
        outline(top);
        outline(middle);
        outline(bottom);
        OsWindowDrawText(&dialog, small, &black, &top, 0, "Left", nullptr);
        OsWindowDrawText(&dialog, small, &red, &top, OS_TEXT_CENTER | OS_TEXT_VCENTER, "Mid", nullptr);
        OsWindowDrawText(&dialog, small, &blue, &top, OS_TEXT_RIGHT | OS_TEXT_BOTTOM, "Right", nullptr);
        OsWindowDrawText(&dialog, small, &black, &middle, OS_TEXT_BOTTOM, "Bottom", nullptr);
        OsWindowDrawText(&dialog, small, &black, &middle, OS_TEXT_RIGHT, "Box:\xC3\xA9!", nullptr);
        // Clipped at both of the rectangle's sides.
        OsWindowDrawText(&dialog, small, &red, &middle, OS_TEXT_CENTER | OS_TEXT_VCENTER,
                         "The quick brown fox jumps over", nullptr);
        OsWindowDrawText(&dialog, large, &blue, &bottom, OS_TEXT_CENTER | OS_TEXT_VCENTER, "Ag", nullptr);
    };
    Dispatch();
    ASSERT_EQ(dialog.m_paints, 1);
    std::string actualPath = TestTempDir() + "/align.png";
    ASSERT_TRUE(PlatWindowSaveSnapshot(OsWindowGetHandle(&dialog), actualPath.c_str()));
    std::string actual, golden;
    ASSERT_TRUE(TestReadFile(actualPath, &actual));
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string goldenPath = std::string(source) + "/Tests/Base/Os/Posix/OsWindowAlign.png";
    const char* update = getenv("QV_UPDATE_GOLDEN");
    if (update && *update == '1') {
        ASSERT_TRUE(TestWriteFile(goldenPath, actual));
    }
    ASSERT_TRUE(TestReadFile(goldenPath, &golden)) << goldenPath;
    EXPECT_TRUE(actual == golden) << "the picture differs from " << goldenPath;
}

} // namespace

} // namespace OsWindowTestLocal
