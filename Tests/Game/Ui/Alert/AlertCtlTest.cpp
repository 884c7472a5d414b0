// The shared control routines: the blend formula per channel, fills and frames
// clipped to the pixel buffer, lookups by flags and by point, and focus moves.
#include "Game/Ui/Alert/Alert.h"

#include "Tests/Support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct Pixels {
    unsigned width, height;
    std::vector<uint8_t> bytes;
    Pixels(unsigned w, unsigned h, uint8_t grey) : width(w), height(h), bytes(w * h * 3, grey) {}
    AlertSurface Surface() { return {bytes.data(), width, height}; }
    const uint8_t* At(unsigned x, unsigned y) const { return &bytes[(y * width + x) * 3]; }
};

TEST(AlertCtlTest, BlendingFollowsTheFormulaPerChannel) {
    struct Case {
        uint32_t colour;
        uint8_t old;
        uint8_t blue, green, red;
    };
    const Case cases[] = {
        {0x80FF0000, 0x80, 0x40, 0x40, 0xC0}, // (128*127 + 0*128 + 128)/255, (128*127 + 255*128 + 128)/255
        {0xFF123456, 0x80, 0x56, 0x34, 0x12}, // opaque: the colour
        {0x00123456, 0x80, 0x80, 0x80, 0x80}, // transparent: the pixel
        {0x01FFFFFF, 0x00, 0x01, 0x01, 0x01}, {0xFE000000, 0xFF, 0x01, 0x01, 0x01},
    };
    for (const Case& c : cases) {
        uint8_t pixel[3] = {c.old, c.old, c.old};
        AlertBlendPixel(pixel, c.colour);
        EXPECT_EQ(pixel[0], c.blue) << std::hex << c.colour;
        EXPECT_EQ(pixel[1], c.green) << std::hex << c.colour;
        EXPECT_EQ(pixel[2], c.red) << std::hex << c.colour;
    }
}

TEST(AlertCtlTest, FillsAndFramesStayInsideTheBuffer) {
    Pixels px(16, 12, 0x80);
    AlertSurface surface = px.Surface();
    AlertBlendRect(surface, 0xFF0000FF, {-5, -5, 3, 2});   // clipped at the top left
    AlertBlendRect(surface, 0xFF00FF00, {14, 10, 40, 40}); // and at the bottom right
    AlertBlendRect(surface, 0xFFFFFFFF, {30, 30, 40, 40}); // outside: nothing
    for (unsigned y = 0; y < px.height; ++y)
        for (unsigned x = 0; x < px.width; ++x) {
            const uint8_t* p = px.At(x, y);
            const bool blue = x < 3 && y < 2, green = x >= 14 && y >= 10;
            EXPECT_EQ(p[0], blue ? 0xFF : green ? 0x00 : 0x80) << x << "," << y;
            EXPECT_EQ(p[1], green ? 0xFF : blue ? 0x00 : 0x80) << x << "," << y;
        }
    // A frame of band 2 inside (2,2)-(10,9): each band pixel blended once, the inside untouched.
    Pixels frame(12, 11, 0x80);
    AlertSurface fs = frame.Surface();
    AlertBlendFrame(fs, 0x80FF0000, {2, 2, 10, 9}, 2);
    for (unsigned y = 0; y < frame.height; ++y)
        for (unsigned x = 0; x < frame.width; ++x) {
            const bool inRect = x >= 2 && x < 10 && y >= 2 && y < 9;
            const bool inside = x >= 4 && x < 8 && y >= 4 && y < 7;
            EXPECT_EQ(frame.At(x, y)[2], inRect && !inside ? 0xC0 : 0x80) << x << "," << y;
        }
}

TEST(AlertCtlTest, ControlsAreFoundByFlagsAndByPoint) {
    AlertCtl background, button, link;
    background.rect = {0, 0, 100, 50};
    button.rect = {10, 10, 30, 20};
    button.flags = ALERT_CTL_BUTTON | ALERT_CTL_FOCUSABLE | ALERT_CTL_DEFAULT;
    link.rect = {10, 30, 90, 40};
    link.flags = ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE;
    AlertCtl* list[] = {&background, &button, &link};
    EXPECT_EQ(AlertFindCtlByFlags(list, 3, ALERT_CTL_FOCUSABLE), &button);
    EXPECT_EQ(AlertFindCtlByFlags(list, 3, ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE), &link);
    EXPECT_EQ(AlertFindCtlByFlags(list, 3, ALERT_CTL_PRESSED), nullptr);
    struct Case {
        int32_t x, y;
        AlertCtl* found;
    };
    const Case cases[] = {{10, 10, &button}, {29, 19, &button},     {30, 10, &background}, {10, 20, &background},
                          {50, 35, &link},   {99, 49, &background}, {100, 0, nullptr},     {-1, 5, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(AlertFindCtlAt(list, 3, c.x, c.y), c.found) << c.x << "," << c.y;
    AlertCtlSetFlags(&link, ALERT_CTL_HOVERED | ALERT_CTL_PRESSED, ALERT_CTL_HOVERED);
    EXPECT_EQ(link.flags, (uint32_t)(ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE | ALERT_CTL_HOVERED));
    AlertCtlSetFlags(&link, 0, ALERT_CTL_HOVERED | ALERT_CTL_FOCUSABLE);
    EXPECT_EQ(link.flags, (uint32_t)ALERT_CTL_HOVERABLE);
}

// The question alert's controls: text, Yes (default), No, a link.
TEST(AlertCtlTest, TheFocusMovesAmongFocusableControls) {
    AlertCtl text, yes, no, link;
    yes.flags = ALERT_CTL_BUTTON | ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE | ALERT_CTL_DEFAULT;
    no.flags = ALERT_CTL_BUTTON | ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE | ALERT_CTL_CANCEL;
    link.flags = ALERT_CTL_FOCUSABLE | ALERT_CTL_HOVERABLE;
    AlertCtl* list[] = {&text, &yes, &no, &link};
    struct Step {
        int step;
        bool backwards;
        AlertCtl* focused;
        AlertCtl* defaultLook;
    };
    const Step steps[] = {
        {0, false, &yes, &yes},  // adding the controls: the first focusable one
        {0, false, &yes, &yes},  // step 0 keeps it
        {1, false, &no, &no},    // a focused button shows the default look
        {1, false, &link, &yes}, // a link does not: the default button does
        {1, false, &yes, &yes},  // wraps to the first
        {1, true, &link, &yes},  // backwards wraps to the last
        {1, true, &no, &no},
    };
    for (const Step& s : steps) {
        AlertMoveFocus(list, 4, s.step, s.backwards);
        for (AlertCtl* ctl : list) {
            EXPECT_EQ((ctl->flags & ALERT_CTL_FOCUSED) != 0, ctl == s.focused);
            EXPECT_EQ((ctl->flags & ALERT_CTL_DEFAULT_LOOK) != 0, ctl == s.defaultLook);
        }
    }
    // Nothing can take the focus: the default button shows the default look alone.
    AlertCtl plain, onlyDefault;
    onlyDefault.flags = ALERT_CTL_DEFAULT | ALERT_CTL_FOCUSED;
    AlertCtl* none[] = {&plain, &onlyDefault};
    AlertMoveFocus(none, 2, 1, false);
    EXPECT_EQ(onlyDefault.flags, (uint32_t)(ALERT_CTL_DEFAULT | ALERT_CTL_DEFAULT_LOOK));
}

} // namespace

namespace {

// A picture of the buffer as characters: '.' untouched, anything else by its blue byte.
std::vector<std::string> Picture(const Pixels& px, const std::vector<std::pair<uint8_t, char>>& legend) {
    std::vector<std::string> rows;
    for (unsigned y = 0; y < px.height; ++y) {
        std::string row;
        for (unsigned x = 0; x < px.width; ++x) {
            char c = '?';
            for (const auto& [blue, letter] : legend)
                if (px.At(x, y)[0] == blue)
                    c = letter;
            row.push_back(c);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(AlertCtlTest, FocusRectanglesAreDottedAroundTheOutline) {
    Pixels px(7, 5, 0x80);
    AlertSurface surface = px.Surface();
    AlertDrawFocusRect(surface, 0xFF000000, {1, 1, 6, 5});
    AlertDrawFocusRect(surface, 0xFF000000, {-3, -3, -1, -1}); // outside: nothing
    const std::vector<std::string> expect = {
        ".......", //
        ".#.#.#.", //
        ".......", // every second pixel of the outline, walked round from the top left
        ".#...#.", //
        "..#.#..", //
    };
    EXPECT_EQ(Picture(px, {{0x80, '.'}, {0x00, '#'}}), expect);
}

TEST(AlertCtlTest, BevelsAreLitFromTheTopLeft) {
    Pixels px(6, 5, 0x80);
    AlertSurface surface = px.Surface();
    // Face 0x40, light 0xC0, dark 0x20 (its inner line half: 0x10).
    AlertDrawBevel(surface, {0, 0, 6, 5}, 0xFF404040, 0xFFC0C0C0, 0xFF202020, 1, 2);
    const std::vector<std::string> expect = {
        "LLLLLD", //
        "LFFFdD", //
        "LFFFdD", //
        "LddddD", //
        "DDDDDD", //
    };
    EXPECT_EQ(Picture(px, {{0x40, 'F'}, {0xC0, 'L'}, {0x20, 'D'}, {0x10, 'd'}}), expect);
}

} // namespace
