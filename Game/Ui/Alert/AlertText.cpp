// AlertText: the controls' fonts and text drawing through the native window owner
// (see Alert.h).
#include "Game/Ui/Alert/Alert.h"

#include "Base/Os/Posix/OsWindow.h"

namespace {

// Picks one of nine fonts from a text style and draws or measures text with it through the native
// window. AlertCreateFonts must fill the font table first, and FontIndex must use the same row and
// column order, or every later call gets the wrong font. Unwrapped text is drawn in one call,
// wrapped text line by line until the text or the rectangle runs out.
constexpr int kRowHeights[3] = {15, 18, 22};

// The larger row wins when both row bits are set, and ALERT_TEXT_COLUMN3 wins over bold.
// ALERT_TEXT_ROW18 with bold gives 1 * 3 + 1 = 4.
unsigned FontIndex(uint32_t style) {
    const unsigned row = (style & ALERT_TEXT_ROW22) ? 2 : (style & ALERT_TEXT_ROW18) ? 1 : 0;
    const unsigned column = (style & ALERT_TEXT_COLUMN3) ? 2 : (style & ALERT_TEXT_BOLD) ? 1 : 0;
    return row * 3 + column;
}

} // namespace

void AlertCreateFonts(OsWindowOwner* owner, unsigned fonts[ALERT_FONTS]) {
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column)
            fonts[row * 3 + column] = OsWindowCreateFont(owner, -kRowHeights[row], column == 1, column == 2);
}

void AlertDrawText(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t argb, const AlertRect& rect,
                   uint32_t style, const char* text) {
    if (!text)
        return;
    const unsigned font = fonts[FontIndex(style)];
    // The alignment bits are the platform's own.
    const uint32_t align = style & (OS_TEXT_CENTER | OS_TEXT_RIGHT | OS_TEXT_VCENTER | OS_TEXT_BOTTOM);
    OsWindowRect line = {rect.left, rect.top, rect.right, rect.bottom};
    if (!(style & ALERT_TEXT_WRAP)) {
        OsWindowDrawText(owner, font, &argb, &line, align, text, nullptr);
        return;
    }
    // Wrapped lines advance by the font height plus the line gap.
    const int32_t step = (int32_t)(OsWindowGetFontHeight(owner, font) + OsWindowGetLineGap(owner, font));
    while (*text && line.top < line.bottom) {
        const char* next = nullptr;
        // Draws one line and sets next to where the following one starts, which becomes text for
        // the next pass.
        OsWindowDrawText(owner, font, &argb, &line, align | OS_TEXT_WRAP, text, &next);
        if (!next || next == text)
            break; // nothing more fits
        text = next;
        // Moves down by at least one pixel, so the top always nears the bottom even if the font
        // reports no height.
        line.top += step > 0 ? step : 1;
    }
}

int32_t AlertTextWidth(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t style, const char* text) {
    return text ? OsWindowGetTextWidth(owner, fonts[FontIndex(style)], text) : 0;
}

// The height of a single line, whatever the text; wrapped text needs more.
int32_t AlertTextHeight(OsWindowOwner* owner, const unsigned fonts[ALERT_FONTS], uint32_t style) {
    return (int32_t)OsWindowGetFontHeight(owner, fonts[FontIndex(style)]);
}
