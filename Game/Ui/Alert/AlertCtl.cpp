// AlertCtl: blending into a window's pixels, finding controls and moving the focus
// (see Alert.h).
#include "Game/Ui/Alert/Alert.h"

#include "Base/Os/Posix/OsInput.h"

#include <cstddef>

namespace {

// The rectangle's part inside the surface; false when none is.
bool Clip(const AlertSurface& surface, const AlertRect& rect, AlertRect* out) {
    // Each edge is clamped by itself, so a rectangle from -5 to 10 becomes 0 to 10. One wholly
    // outside ends with left at or past right, or top at or past bottom, which the final test
    // turns into false. out is written in either case.
    out->left = rect.left < 0 ? 0 : rect.left;
    out->top = rect.top < 0 ? 0 : rect.top;
    out->right = rect.right > (int32_t)surface.width ? (int32_t)surface.width : rect.right;
    out->bottom = rect.bottom > (int32_t)surface.height ? (int32_t)surface.height : rect.bottom;
    // A surface without pixels counts as nothing to draw, so callers need no null test of their
    // own.
    return surface.pixels && out->left < out->right && out->top < out->bottom;
}

} // namespace

// Mixes the colour into one three-byte pixel by its alpha, with 128 added to round the division by
// 255. Alpha 255 gives the colour exactly and alpha 0 leaves the pixel as it was; black at alpha
// 128 over a channel of 255 gives (255 * 127 + 128) / 255 = 127.
void AlertBlendPixel(uint8_t* bgr, uint32_t argb) {
    const uint32_t a = argb >> 24;
    for (unsigned k = 0; k < 3; ++k) {
        const uint32_t channel = (argb >> (8 * k)) & 0xFF; // blue, green, red
        bgr[k] = (uint8_t)((bgr[k] * (255 - a) + channel * a + 128) / 255);
    }
}

void AlertBlendRect(const AlertSurface& surface, uint32_t argb, const AlertRect& rect) {
    AlertRect clipped;
    if (!Clip(surface, rect, &clipped))
        return;
    for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
        // Rows follow each other without padding, three bytes to a pixel: in a surface 600 wide, x
        // = 10, y = 2 starts at byte (2 * 600 + 10) * 3 = 3630.
        uint8_t* row = surface.pixels + ((size_t)y * surface.width + (size_t)clipped.left) * 3;
        for (int32_t x = clipped.left; x < clipped.right; ++x, row += 3)
            AlertBlendPixel(row, argb);
    }
}

// A band of zero or less, or an empty rectangle, draws nothing. Pixels outside the surface are
// dropped by AlertBlendRect.
void AlertBlendFrame(const AlertSurface& surface, uint32_t argb, const AlertRect& rect, int32_t band) {
    if (band <= 0 || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int32_t bandX = band < w / 2 ? band : (w + 1) / 2, bandY = band < h / 2 ? band : (h + 1) / 2;
    // Top and bottom bands across the whole width, then the sides between them, so no
    // pixel is blended twice.
    AlertBlendRect(surface, argb, {rect.left, rect.top, rect.right, rect.top + bandY});
    if (rect.bottom - bandY >= rect.top + bandY)
        AlertBlendRect(surface, argb, {rect.left, rect.bottom - bandY, rect.right, rect.bottom});
    // The sides start below the top band and stop above the bottom one. With a band of 1 on a 76
    // by 23 button they are 21 pixels high; overlapping the corners would show with a translucent
    // colour.
    AlertBlendRect(surface, argb, {rect.left, rect.top + bandY, rect.left + bandX, rect.bottom - bandY});
    if (rect.right - bandX >= rect.left + bandX)
        AlertBlendRect(surface, argb, {rect.right - bandX, rect.top + bandY, rect.right, rect.bottom - bandY});
}

void AlertDrawFocusRect(const AlertSurface& surface, uint32_t argb, const AlertRect& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // Walk the outline once, clockwise from the top-left corner, so the dots keep
    // their rhythm around the corners.
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The corners belong to two sides each, hence the minus 4: a 4 by 3 rectangle has 10 outline
    // pixels. A rectangle one pixel thick is all outline, so its area is the count.
    const int32_t perimeter = w == 1 || h == 1 ? w * h : 2 * (w + h) - 4;
    // Every second pixel gets a dot. In the 4 by 3 case, k = 0, 2, 4, 6, 8 gives (0,0), (2,0),
    // (3,1), (2,2) and (0,2). The general perimeter is even, so the pattern also closes evenly at
    // the start.
    for (int32_t k = 0; k < perimeter; k += 2) {
        int32_t x, y;
        if (k < w)
            x = rect.left + k, y = rect.top;
        else if (k < w + h - 1)
            x = rect.right - 1, y = rect.top + (k - w + 1);
        else if (k < 2 * w + h - 2)
            x = rect.right - 1 - (k - (w + h - 2)), y = rect.bottom - 1;
        else
            x = rect.left, y = rect.bottom - 1 - (k - (2 * w + h - 3));
        AlertBlendRect(surface, argb, {x, y, x + 1, y + 1});
    }
}

// Fills the whole rectangle with the face first and lays the edge lines over it, so anything meant
// to sit on the face must be drawn after this call.
void AlertDrawBevel(const AlertSurface& surface, const AlertRect& rect, uint32_t face, uint32_t light, uint32_t dark,
                    int32_t lightWidth, int32_t darkWidth) {
    AlertBlendRect(surface, face, rect);
    // Halves the three channels in one shift; the mask drops the bit each channel would pass to
    // the one below it. The alpha is kept, so 0xFFACA998 becomes 0xFF56544C.
    const uint32_t halfDark = (dark & 0xFF000000u) | ((dark >> 1) & 0x007F7F7Fu);
    // The dark band goes last, so the corners it shares with the light band are dark,
    // as light falls from the top left.
    for (int32_t k = 0; k < lightWidth; ++k) {
        // Ring k lies k pixels in from the edge. The left line starts one pixel below the top
        // line, so their shared corner is blended once.
        AlertBlendRect(surface, light, {rect.left + k, rect.top + k, rect.right - k, rect.top + k + 1});
        AlertBlendRect(surface, light, {rect.left + k, rect.top + k + 1, rect.left + k + 1, rect.bottom - k});
    }
    for (int32_t k = 0; k < darkWidth; ++k) {
        // The outermost line has the full dark colour and the lines inside it the half-bright one.
        const uint32_t colour = k ? halfDark : dark;
        AlertBlendRect(surface, colour, {rect.left + k, rect.bottom - k - 1, rect.right - k, rect.bottom - k});
        AlertBlendRect(surface, colour, {rect.right - k - 1, rect.top + k, rect.right - k, rect.bottom - k - 1});
    }
}

// All of the bits must be set, not just one of them, and the first match in list order wins. Null
// entries are skipped.
AlertCtl* AlertFindCtlByFlags(AlertCtl* const* ctls, unsigned count, uint32_t bits) {
    for (unsigned k = 0; k < count; ++k)
        if (ctls[k] && (ctls[k]->flags & bits) == bits)
            return ctls[k];
    return nullptr;
}

// Searches from the end because later controls paint over earlier ones, so the topmost is hit. The
// right and bottom edges are exclusive: where one control ends at y = 128 and the next starts
// there, only the second is hit.
AlertCtl* AlertFindCtlAt(AlertCtl* const* ctls, unsigned count, int32_t x, int32_t y) {
    for (unsigned k = count; k-- > 0;) {
        const AlertCtl* ctl = ctls[k];
        if (ctl && x >= ctl->rect.left && x < ctl->rect.right && y >= ctl->rect.top && y < ctl->rect.bottom)
            return ctls[k];
    }
    return nullptr;
}

// Changes only the bits in mask: a value of 0 clears them, a value equal to mask sets them. Null
// is accepted so that lookup results can be passed straight in.
void AlertCtlSetFlags(AlertCtl* ctl, uint32_t value, uint32_t mask) {
    if (ctl)
        ctl->flags = (value & mask) | (ctl->flags & ~mask);
}

// Picks the control to focus, then rewrites the focus and default-look flags of the whole list, so
// one control at most ends up with each. Only whether step is zero matters, not its size: zero
// keeps a valid focus, anything else moves it one place.
void AlertMoveFocus(AlertCtl* const* ctls, unsigned count, int step, bool backwards) {
    AlertCtl* defaultButton = nullptr;
    int first = -1, last = -1, focused = -1;
    for (unsigned k = 0; k < count; ++k) {
        AlertCtl* ctl = ctls[k];
        if (!ctl)
            continue;
        if (!defaultButton && (ctl->flags & ALERT_CTL_DEFAULT))
            defaultButton = ctl;
        if (ctl->flags & ALERT_CTL_FOCUSABLE) {
            if (first < 0)
                first = (int)k;
            last = (int)k;
        }
        if (focused < 0 && (ctl->flags & ALERT_CTL_FOCUSED))
            focused = (int)k;
    }
    int target = -1;
    if (first >= 0) {
        if (focused >= 0 && !step && (ctls[focused]->flags & ALERT_CTL_FOCUSABLE)) {
            target = focused;
        } else if (focused < 0) {
            // With nothing focused yet, a backward move starts at the last focusable control and
            // anything else at the first.
            target = backwards && step ? last : first;
        } else {
            // The next focusable control in the direction asked, wrapping around.
            const int n = (int)count;
            for (int k = 1; k <= n && target < 0; ++k) {
                // The remainder of a negative number is negative in C++, hence the added n: with n
                // = 4, focused = 2 and k = 3 backwards, -1 becomes 3. k runs up to n, so a lone
                // focusable control is found again and keeps the focus.
                const int at = ((backwards ? focused - k : focused + k) % n + n) % n;
                if (ctls[at] && (ctls[at]->flags & ALERT_CTL_FOCUSABLE))
                    target = at;
            }
        }
    }
    // Clears every control before any is marked, so no old focus or default look stays behind.
    for (unsigned k = 0; k < count; ++k)
        if (ctls[k])
            ctls[k]->flags &= ~(ALERT_CTL_FOCUSED | ALERT_CTL_DEFAULT_LOOK);
    // With nothing to focus, the default button still gets the default look, by which
    // Alert::OnInput finds it for Enter.
    if (target < 0) {
        if (defaultButton)
            defaultButton->flags |= ALERT_CTL_DEFAULT_LOOK;
        return;
    }
    AlertCtl* now = ctls[target];
    now->flags |= ALERT_CTL_FOCUSED;
    // A focused button takes the default look itself, since Enter will press it; any other focused
    // control leaves the look with the default button.
    if (now->flags & ALERT_CTL_BUTTON)
        now->flags |= ALERT_CTL_DEFAULT_LOOK;
    else if (defaultButton)
        defaultButton->flags |= ALERT_CTL_DEFAULT_LOOK;
}

// True means the key was used, even if the focus came back to the same control.
bool AlertMoveFocusForKey(AlertCtl* const* ctls, unsigned count, int32_t key) {
    switch (key) {
        case ALERT_KEY_TAB:
        case ALERT_KEY_DOWN:
        case ALERT_KEY_LEFT:
        case ALERT_KEY_RIGHT:
        case ALERT_KEY_UP:
            break;
        default:
            return false;
    }
    if (AlertFindCtlByFlags(ctls, count, ALERT_CTL_PRESSED))
        return false; // no focus move while a control is held down
    // Tab goes backwards while Shift is held; left and up go backwards, right and down forwards.
    // The Shift state is read only for Tab.
    AlertMoveFocus(ctls, count, 1,
                   key == ALERT_KEY_TAB ? OsInputIsKeyDownAsync(OS_KEY_SHIFT)
                                        : key == ALERT_KEY_LEFT || key == ALERT_KEY_UP);
    return true;
}
