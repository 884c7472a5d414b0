// BkFlipper: the turning of the book's pages. A press on a page starts a drag that the
// pointer leads; the release decides whether the turn completes, and a critically damped
// spring carries the turning spread home. Programmatic turns animate at most three
// sheets: farther targets jump first. Only the game thread calls it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Ui/Game/Book/BkLocal.h"

#include <cmath>
#include <cstdlib>

namespace {

// Moves one sheet between x = 0 and BOOK_WIDTH by a spring that pulls position towards target.
// Press, Drag and Release set the target from the pointer, GoToPage and TurnToPage set it from a
// page number, and Step, to be called regularly with the elapsed time, moves the sheet and changes
// m_pageFront once it arrives. While element is not PAGE_ELEMENTS a drag is on and no page change
// is made. BkSheetPlace turns position and side into the geometry to draw.
struct PageElementRect {
    float left, top, right, bottom;
};
// Hit areas in book coordinates (y down); the first match wins.
const PageElementRect s_pageElements[PAGE_ELEMENTS] = {
    {0, 0, 64, 64},     {448, 0, 512, 64}, {0, 386, 64, 450}, {448, 386, 512, 450},
    {0, 0, 256, 450},   {256, 0, 512, 450},
};

constexpr float COMPLETE_LEFT = 179.2f;  // 35 % of the book's width
constexpr float COMPLETE_RIGHT = 332.8f; // 65 %
// Smaller is faster: Step's omega is 2 / 0.15 = 13.3 for a drag and 2 / 0.1 = 20 for a
// programmatic turn.
constexpr float SMOOTH_DRAG = 0.15f;
constexpr float SMOOTH_TURN = 0.1f;
constexpr int32_t TURN_SHEETS = 3;

// Elements 0 to 3 are the corners, 4 and 5 the page halves; the odd ones lie on the right.
bool RightSide(uint32_t element) {
    return element == 1 || element == 3 || element == 5;
}

} // namespace

// Edges are half open, so x = 256 belongs to the right half alone. Point (10, 10) lies in elements
// 0 and 4 and gives 0, as corners come first. PAGE_ELEMENTS means off the book.
uint32_t BkBookHitTest(float x, float y) {
    for (uint32_t e = 0; e < PAGE_ELEMENTS; ++e) {
        const PageElementRect& r = s_pageElements[e];
        if (r.left <= x && x < r.right && r.top <= y && y < r.bottom)
            return e;
    }
    return PAGE_ELEMENTS;
}

// Refuses a point off the book, a closed book (negative front page) and a side with no further
// page; a refused press changes no member.
bool CPageFlipper::Press(float x, float y, uint32_t nowMs) {
    const uint32_t hit = BkBookHitTest(x, y);
    if (hit == PAGE_ELEMENTS || m_pageFront < 0)
        return false;
    const uint32_t pressSide = RightSide(hit) ? FLIP_SIDE_RIGHT : FLIP_SIDE_LEFT;
    if (pressSide == FLIP_SIDE_RIGHT) {
        if (m_pageFront + 1 >= m_pageCount)
            return false;
        position = BOOK_WIDTH;
        backPage = m_pageFront + 1;
    } else {
        if (m_pageFront == 0)
            return false;
        position = 0;
        backPage = m_pageFront - 1;
    }
    smoothTime = SMOOTH_DRAG;
    target = MathClampF(x, 0, BOOK_WIDTH);
    side = pressSide;
    element = hit;
    pressPoint[0] = x;
    pressPoint[1] = y;
    pressTime = nowMs;
    return true;
}

void CPageFlipper::Drag(float x) {
    if (element != PAGE_ELEMENTS)
        target = MathClampF(x, 0, BOOK_WIDTH);
}

void CPageFlipper::Release(float x, float y, uint32_t nowMs) {
    if (element == PAGE_ELEMENTS)
        return;
    uint32_t at = BkBookHitTest(x, y);
    if (at == PAGE_ELEMENTS)
        at = x < BOOK_HALF ? 4 : 5;
    // Pressing and releasing in the same corner turns the page without any drag across the book.
    bool complete = element <= 3 && at == element;
    if (!complete)
        complete = (side == FLIP_SIDE_LEFT && x > COMPLETE_LEFT) || (side == FLIP_SIDE_RIGHT && x < COMPLETE_RIGHT);
    if (complete) {
        m_pageTarget = side == FLIP_SIDE_RIGHT ? m_pageFront + 1 : m_pageFront - 1;
        target = side == FLIP_SIDE_RIGHT ? 0 : BOOK_WIDTH;
    } else {
        // With the target page equal to the front page, Step lets the sheet spring back and
        // changes no page.
        m_pageTarget = m_pageFront;
        target = side == FLIP_SIDE_RIGHT ? BOOK_WIDTH : 0;
    }
    ASSERTMSG(m_pageTarget < m_pageCount, "m_pageTarget < m_pageCount");
    // The turn sound needs both a completed turn and a quick release; a slow completed turn gets
    // the drop sound.
    BkPlayUiSound(complete && nowMs - pressTime < FLIP_QUICK_MS ? BK_SOUND_TURN : BK_SOUND_DROP);
    element = PAGE_ELEMENTS;
}

void CPageFlipper::Step(float dt) {
    if (position != target) {
        const float omega = 2.0f / smoothTime;
        const float x = omega * dt;
        // Approximates exp(-x) and stays between 0 and 1 however long the step. From rest at 512
        // with target 0, smoothTime 0.1 and dt 0.05: x = 1, decay = 0.375, temp = 512, new
        // position 1024 * 0.375 = 384.
        const float decay = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
        const float change = position - target;
        const float temp = (velocity + omega * change) * dt;
        velocity = (velocity - omega * temp) * decay;
        position = target + (change + temp) * decay;
        // The spring only creeps towards its target; without this snap the exact comparison below
        // could wait long after the sheet looks settled.
        if (std::fabs(position - target) < 1.0f)
            position = target;
    }
    if (m_pageTarget == m_pageFront || element != PAGE_ELEMENTS || position != target)
        return;
    const bool forwards = m_pageTarget > m_pageFront;
    m_pageFront += forwards ? 1 : -1;
    if (m_pageFront == m_pageTarget) {
        backPage = -1;
    } else {
        // Each arrival turns one sheet. From page 2 to 5, the first makes 3 the front page and
        // starts the next sheet at the far edge with page 4 behind it.
        position = forwards ? BOOK_WIDTH : 0;
        target = forwards ? 0 : BOOK_WIDTH;
        backPage = forwards ? m_pageFront + 1 : m_pageFront - 1;
        if (flags & FLIP_FLAG_TURN_SOUNDS)
            BkPlayUiSound(BK_SOUND_TURN);
    }
    ASSERTMSG(m_pageFront < m_pageCount, "m_pageFront < m_pageCount");
}

// Drops any drag or turn and opens the page at once. The index is not checked here; callers must
// pass a valid one.
void CPageFlipper::Rest(int32_t pageIndex) {
    flags &= ~FLIP_FLAG_TURN_SOUNDS;
    position = target = 0;
    m_pageFront = m_pageTarget = pageIndex;
    smoothTime = SMOOTH_TURN;
    element = PAGE_ELEMENTS;
    backPage = -1;
    side = FLIP_SIDE_NONE;
}

void CPageFlipper::GoToPage(int32_t pageIndex, bool immediate) {
    const bool inBook = pageIndex >= 0 && pageIndex < m_pageCount;
    ASSERTMSG(inBook, "pageIndex < m_pageCount");
    if (!inBook)
        return;
    if (immediate) {
        Rest(pageIndex);
        return;
    }
    const int32_t f = m_pageFront;
    m_pageTarget = pageIndex;
    element = PAGE_ELEMENTS;
    // Turning to the page already open turns nothing.
    if (f == pageIndex || f < 0)
        return;
    // Must be read before target changes. A sheet still moving keeps its position, so the new turn
    // carries on from there without a jump.
    const bool atRest = position == target;
    if (f < pageIndex) {
        target = 0;
        side = FLIP_SIDE_RIGHT;
        backPage = f + 1;
        if (atRest)
            position = BOOK_WIDTH;
    } else {
        target = BOOK_WIDTH;
        side = FLIP_SIDE_LEFT;
        backPage = f - 1;
        if (atRest)
            position = 0;
    }
    // One or two sheets sound one by one, the later ones from Step; three or more get a single
    // sound and Step stays silent.
    if (std::abs(pageIndex - f) < TURN_SHEETS) {
        flags |= FLIP_FLAG_TURN_SOUNDS;
        BkPlayUiSound(BK_SOUND_TURN);
    } else {
        flags &= ~FLIP_FLAG_TURN_SOUNDS;
        BkPlayUiSound(BK_SOUND_TURN_SEVERAL);
    }
    smoothTime = SMOOTH_TURN;
}

void CPageFlipper::TurnToPage(int32_t pageIndex) {
    const bool inBook = pageIndex >= 0 && pageIndex < m_pageCount;
    ASSERTMSG(inBook, "pageIndex < m_pageCount");
    if (!inBook || m_pageFront < 0)
        return;
    // From page 2 to 10 the book opens at 7 and turns 8, 9, 10. The jump stays in range, as it
    // lands between the front page and a checked target.
    if (pageIndex - m_pageFront > TURN_SHEETS)
        Rest(pageIndex - TURN_SHEETS);
    else if (m_pageFront - pageIndex > TURN_SHEETS)
        GoToPage(pageIndex + TURN_SHEETS, true);
    GoToPage(pageIndex, false);
}

BkSheetPlacement BkSheetPlace(const BkSheetLayoutMsg& layout) {
    BkSheetPlacement out = {};
    const float p = layout.position;
    out.mirror = layout.side == FLIP_SIDE_RIGHT ? 1 : 0;
    if (layout.isFront) {
        out.halvesShown = out.leftShown = out.rightShown = true;
        out.leftX = 0;
        out.width = BOOK_HALF;
        out.rightX = BOOK_HALF;
        out.rightScroll = 0;
        return out;
    }
    // The sheet's width grows as it turns: on the right, p = 512 gives 0, p = 256 gives 128 with
    // rightX 384, and p = 0 gives 256, the flat spread. The left side mirrors this from p = 0 to
    // 512.
    if (layout.side == FLIP_SIDE_RIGHT) {
        out.leftX = p;
        out.width = (BOOK_WIDTH - p) / 2;
        out.rightX = p + out.width;
    } else if (layout.side == FLIP_SIDE_LEFT) {
        out.leftX = 0;
        out.width = p / 2;
        out.rightX = out.width;
    } else {
        return out; // nothing turns: halves and strips hidden
    }
    // Runs from -256 for a sheet of no width to 0 when flat, where it meets the front spread's
    // value.
    out.rightScroll = out.width - BOOK_HALF;
    out.halvesShown = true;
    out.leftShown = out.rightShown = out.width > 8;
    out.stripsShown = true;
    out.stripWidth = out.width < 128 ? out.width : 128;
    float opacity = 1;
    // Strips fade near both ends: p = 460 and p = 52 each give 32 / 64 = 0.5, and the clamp cuts
    // off values below 0, as at p = 500.
    if (p + 20 > 448)
        opacity = (BOOK_WIDTH - (p + 20)) / 64;
    else if (p - 20 < 64)
        opacity = (p - 20) / 64;
    out.opacity = MathClampF(opacity, 0, 1);
    // The half units make the two strips overlap by one unit at rightX, leaving no gap between
    // them.
    out.strip0X = out.rightX - out.stripWidth + 0.5f;
    out.strip1X = out.rightX - 0.5f;
    return out;
}
