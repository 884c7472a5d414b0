// Text drawing of the controls through a recording font back end: the font a style
// word chooses, the alignment handed on, and wrapped text drawn line by line until the
// rectangle's bottom.
#include "Game/Ui/Alert/Alert.h"

#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kAdvance = 6;

struct Drawn {
    unsigned height;
    bool bold, underline;
    int x, y;
    std::string text;
};
std::vector<Drawn> s_drawn;

// A font's pointer carries its height and style.
void* Create(unsigned height, bool bold, bool underline) {
    return (void*)(uintptr_t)(height << 2 | (bold ? 2 : 0) | (underline ? 1 : 0));
}
void Destroy(void*) {}
int Measure(void*, const char* text, unsigned bytes, int maxExtent, unsigned* fitBytes) {
    (void)text;
    const unsigned fit = maxExtent < 0 ? 0 : (unsigned)(maxExtent / kAdvance);
    *fitBytes = fit < bytes ? fit : bytes;
    return (int)bytes * kAdvance;
}
void Draw(void* font, uint8_t*, unsigned, unsigned, int x, int y, const char* text, unsigned bytes, uint32_t,
          const OsWindowRect*) {
    const uintptr_t f = (uintptr_t)font;
    s_drawn.push_back({(unsigned)(f >> 2), (f & 2) != 0, (f & 1) != 0, x, y, std::string(text, bytes)});
}
const OsWindowFontBackEnd kFont = {Create, Destroy, Measure, Draw};

class Window : public OsWindowOwner {
public:
    Window() : OsWindowOwner("Alert", 200, 120, true) { AlertCreateFonts(this, m_fonts); }
    void OnPaint(uint8_t*, unsigned) override {
        if (m_paint)
            m_paint();
    }
    unsigned m_fonts[ALERT_FONTS];
    std::function<void()> m_paint;
};

class AlertTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatWindowResetModel();
        OsInputResetForTests();
        OsWindowSetFontBackEnd(&kFont);
        s_drawn.clear();
    }
    void TearDown() override { OsWindowSetFontBackEnd(nullptr); }
    static void DrawIn(Window* window, const AlertRect& rect, uint32_t style, const char* text) {
        s_drawn.clear();
        window->m_paint = [&] { AlertDrawText(window, window->m_fonts, 0xFF000000, rect, style, text); };
        OsWindowRedraw(window);
        window->m_paint = nullptr;
    }
};

TEST_F(AlertTextTest, TheStyleWordChoosesTheFont) {
    Window window;
    struct Case {
        uint32_t style;
        unsigned height;
        bool bold, underline;
    };
    const Case cases[] = {
        {0, 15, false, false},     {0x20, 15, true, false},  {0x40, 15, false, true},
        {0x60, 15, false, true},   {0x80, 18, false, false}, {0x100, 22, false, false},
        {0x180, 22, false, false}, {0x1A0, 22, true, false}, {0xC0, 18, false, true},
    };
    for (const Case& c : cases) {
        DrawIn(&window, {10, 10, 190, 60}, c.style, "abc");
        ASSERT_EQ(s_drawn.size(), 1u) << std::hex << c.style;
        EXPECT_EQ(s_drawn[0].height, c.height) << std::hex << c.style;
        EXPECT_EQ(s_drawn[0].bold, c.bold) << std::hex << c.style;
        EXPECT_EQ(s_drawn[0].underline, c.underline) << std::hex << c.style;
    }
    // Alignment: right-aligned text ends at the right edge.
    DrawIn(&window, {10, 10, 190, 60}, 2, "abc");
    ASSERT_EQ(s_drawn.size(), 1u);
    EXPECT_EQ(s_drawn[0].x, 190 - 3 * kAdvance);
}

TEST_F(AlertTextTest, WrappedTextGoesLineByLineUntilTheBottom) {
    Window window;
    // Five characters fit a line of 30 pixels; lines of the 15-pixel font.
    DrawIn(&window, {0, 0, 30, 100}, ALERT_TEXT_WRAP, "aaa bbb ccc");
    ASSERT_EQ(s_drawn.size(), 3u);
    for (size_t k = 0; k < s_drawn.size(); ++k)
        EXPECT_EQ(s_drawn[k].y, (int)(15 * k)) << k;
    EXPECT_EQ(s_drawn[1].text.substr(0, 3), "bbb");
    // A rectangle two lines high stops after the second line.
    DrawIn(&window, {0, 0, 30, 30}, ALERT_TEXT_WRAP, "aaa bbb ccc ddd");
    EXPECT_EQ(s_drawn.size(), 2u);
    // Without the wrap bit one line is drawn.
    DrawIn(&window, {0, 0, 30, 100}, 0, "aaa bbb ccc");
    EXPECT_EQ(s_drawn.size(), 1u);
}

} // namespace
