// CtlScroll: the scroll bar: back arrow, track, thumb and forward arrow along one axis.
//
// The bar owns no scrolling: every user request becomes a notification to the parent,
// and the position only changes when the parent sends it back (message 78). The two
// orientations share one body and differ only in a small set of geometric operations;
// the horizontal one measures along x from the left, the vertical one along y from the
// bottom, so "back" is the left or the top end.
//
// Positions map to thumb coordinates counted from the range's minimum, so a bar whose
// range does not start at 0 still keeps its thumb inside the track. The smooth scroll
// moves by the difference of the rounded eased totals, so the steps add up to exactly the
// requested delta whatever the frame rate, and a delta of one still moves.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

#include <cmath>

namespace {

// The track is drawn on the arrows' layer; the thumb has its own, so a new position, size or range
// redraws the thumb alone.
constexpr uint32_t ARROW_LAYER = 4;
constexpr uint32_t THUMB_LAYER = 5;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t REPEAT_TIMER = 0;
// The wait after the press is longer than the one between repeats, so that a short click acts
// once.
constexpr float REPEAT_FIRST = 0.5f;
constexpr float REPEAT_NEXT = 0.1f;
// Tied to the factor 4 in Eased, which is 1 / 0.25; changing one without the other leaves a scroll
// that does not end on its delta.
constexpr float SMOOTH_SECONDS = 0.25f;
// A track shorter than twice this gets a thumb of half its length instead, so there is still room
// to drag.
constexpr float MIN_THUMB = 32.0f;
constexpr float DEFAULT_THICKNESS = 12.0f;
constexpr float DEFAULT_LENGTH = 24.0f;

// These values index s_colours in the content handler, whose entry 0 is a filler because the kinds
// start at 1.
enum : uint32_t { KIND_FORWARD_ARROW = 1, KIND_BACK_ARROW = 2, KIND_TRACK = 3, KIND_THUMB = 4 };
enum : uint32_t { KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27, KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31 };

// One running smooth scroll: the whole requested delta and the time spent on it so far. The
// position is not kept here, since each tick adds its steps to the bar's current one.
struct SmoothScroll {
    int32_t delta;
    float elapsed;
};

// Worked out afresh by Measure for each use, not cached. A horizontal bar of 200 by 12 with arrows
// of 12 has back 12 and forward 188; a vertical one of 12 by 200 has back 188 and forward 12,
// because its forward end is at the bottom.
struct Geometry {
    float forward, back; // boundaries of the track
    float thumbLength;
    float step; // track units per position
};

// The scroll object; the orientation classes supply the geometry along their axis.
class CCtlScroll {
public:
    // Must stay virtual: the bar is deleted through the base type. It also frees a smooth scroll
    // that is still under way.
    virtual ~CCtlScroll() { delete m_smooth; }
    virtual FrameRect ForwardArrowRect(float boundary) const = 0;
    virtual FrameRect BackArrowRect(float boundary) const = 0;
    // The first argument is the end nearer the forward arrow and the second the one nearer the
    // back arrow, in both orientations. Swapped ends give an inverted rectangle, which Request
    // drops.
    virtual FrameRect SpanRect(float a, float b) const = 0;
    virtual FrameRect TrackRect(float a, float b) const { return SpanRect(a, b); }
    virtual FrameRect SpanRect2(float a, float b) const { return SpanRect(a, b); }
    virtual FrameRect ThumbRect(float a, float b) const { return SpanRect(a, b); }
    // True when a lies nearer the back end than b. The test is strict, so a point exactly on a
    // boundary is not before it.
    virtual bool Before(float a, float b) const = 0;
    virtual float ForwardBoundary(float arrowLength) const = 0;
    virtual float BackBoundary(float forward) const = 0;
    virtual float ThumbEnd(float start, float length) const = 0;
    virtual float ThumbStart(const Geometry& g, int32_t position) const = 0;

    uint32_t m_element = 0;
    uint32_t m_frameId = 0;
    // Set by Paint alone; hit tests and drags therefore measure against the size last painted.
    FrameVec2 m_extent = {};
    // The last pointer coordinate along the axis while the left button is held; the repeat timer
    // and the dragged thumb both read it.
    float m_pointer = 0;
    // The page, in positions. Message 77 keeps it at 1 or more.
    int32_t m_size = 0;
    int32_t m_pos = 0;
    CtlScrollRange m_range = {0, 0};
    uint32_t m_axis = 0;
    // Owned; null when no smooth scroll runs.
    SmoothScroll* m_smooth = nullptr;
    // Distance from the thumb's back end to the pointer, recorded by HitTest, so the thumb does
    // not jump under the pointer when a drag starts.
    float m_grab = 0;

    // Both ends are inclusive: 0 to 99 is 100 positions. Computed in 64 bits because the full
    // 32-bit range has 2^32 of them.
    int64_t RangeLength() const { return (int64_t)m_range.max - m_range.min + 1; }
    // The last valid position is the one whose page ends at the maximum: range 0 to 99 with a page
    // of 10 gives 90. When the page covers the whole range the position passes through unchanged,
    // and the thumb fills the track wherever it stands.
    int32_t Clamp(int64_t pos) const {
        if (m_size < RangeLength()) {
            const int64_t hi = (int64_t)m_range.max - m_size + 1;
            pos = pos < m_range.min ? m_range.min : pos > hi ? hi : pos;
        }
        return (int32_t)pos;
    }
    float Along() const { return m_axis ? m_extent.y : m_extent.x; }
    float Across() const { return m_axis ? m_extent.x : m_extent.y; }
};

class CCtlScrollHorz : public CCtlScroll {
public:
    FrameRect ForwardArrowRect(float f) const override { return {f, 0, m_extent.x, m_extent.y}; }
    FrameRect BackArrowRect(float b) const override { return {0, 0, b, m_extent.y}; }
    FrameRect SpanRect(float a, float b) const override { return {b, 0, a, m_extent.y}; }
    bool Before(float a, float b) const override { return a < b; }
    // Stops at the middle, so on a bar too short for both arrows each takes half and the track
    // shrinks to nothing.
    float ForwardBoundary(float arrow) const override {
        const float f = m_extent.x - arrow;
        return f < m_extent.x / 2 ? m_extent.x / 2 : f;
    }
    float BackBoundary(float f) const override { return m_extent.x - f; }
    float ThumbEnd(float start, float length) const override { return start + length; }
    // During a drag the thumb follows the pointer, held inside the track, and not the position,
    // which may lag until the parent answers. Otherwise it stands at the position: with back 12
    // and step 1.6, position 10 over a minimum of 0 starts at 28.
    float ThumbStart(const Geometry& g, int32_t position) const override {
        if (m_element == CTL_SCROLL_ELEMENT_THUMB) {
            const float s = m_pointer - m_grab, hi = g.forward - g.thumbLength;
            // The inner test covers a thumb as long as the track, where rounding can put hi
            // slightly below back.
            return s > hi ? (hi < g.back ? g.back : hi) : s < g.back ? g.back : s;
        }
        return g.back + g.step * (float)((int64_t)position - m_range.min);
    }
};

// Coordinates grow upward while positions grow downward, so every comparison and sign is the
// opposite of the horizontal class; the thumb starts at its top edge and ends below it.
class CCtlScrollVert : public CCtlScroll {
public:
    FrameRect ForwardArrowRect(float f) const override { return {0, 0, m_extent.x, f}; }
    FrameRect BackArrowRect(float b) const override { return {0, b, m_extent.x, m_extent.y}; }
    FrameRect SpanRect(float a, float b) const override { return {0, a, m_extent.x, b}; }
    bool Before(float a, float b) const override { return a > b; }
    float ForwardBoundary(float arrow) const override { return arrow < m_extent.y / 2 ? arrow : m_extent.y / 2; }
    float BackBoundary(float f) const override { return m_extent.y - f; }
    float ThumbEnd(float start, float length) const override { return start - length; }
    float ThumbStart(const Geometry& g, int32_t position) const override {
        if (m_element == CTL_SCROLL_ELEMENT_THUMB) {
            const float s = m_pointer + m_grab, lo = g.forward + g.thumbLength;
            return s < lo ? (lo > g.back ? g.back : lo) : s > g.back ? g.back : s;
        }
        return g.back - g.step * (float)((int64_t)position - m_range.min);
    }
};

bool Reversed(uint32_t frameId) {
    return FrameTestStyles(frameId, CTL_SCROLL_STYLE_REVERSE) != 0;
}

// The record starts at zero, and Measure and CalcSize take a zero field as "use the bar's own
// default", so a skin need fill in only what it wants to change.
CtlScrollArt QueryArt(uint32_t frameId) {
    CtlScrollArt art = {0, 0};
    FrameSendMessage(frameId, 70, nullptr, &art);
    return art;
}

// Example: track 176, range 0 to 99, page 10. The proportional thumb would be 17.6, so it is
// raised to 32, and the step is (176 - 32) / 90 = 1.6. The last position, 90, then starts the
// thumb 144 along the track and its end meets the forward arrow.
Geometry Measure(const CCtlScroll& s) {
    const CtlScrollArt art = QueryArt(s.m_frameId);
    // Without a length from the skin the arrows are square.
    const float arrow = art.arrowLength != 0 ? art.arrowLength : s.Across();
    Geometry g;
    g.forward = s.ForwardBoundary(arrow);
    g.back = s.BackBoundary(g.forward);
    const float track = std::fabs(g.forward - g.back);
    const int64_t length = s.RangeLength();
    if (s.m_size < length) {
        float thumb = track * (float)s.m_size / (float)length;
        if (thumb < MIN_THUMB)
            thumb = track / 2 < MIN_THUMB ? track / 2 : MIN_THUMB;
        g.thumbLength = thumb;
        // The step comes from the thumb's final length, after the minimum was applied, so the last
        // position still ends exactly at the track's end. The divisor is at least 1 in this
        // branch.
        g.step = (track - thumb) / (float)(length - s.m_size);
    } else {
        g.thumbLength = track;
        g.step = 0;
    }
    return g;
}

// The position as the thumb sees it: mirrored under the reverse style.
int32_t ShownPosition(const CCtlScroll& s) {
    if (!Reversed(s.m_frameId))
        return s.m_pos;
    // For range 0 to 99 and page 10, position 0 shows as 90 and 90 as 0. The formula is its own
    // inverse, which is why DragPosition applies the same one to go back.
    return (int32_t)((int64_t)s.m_range.min + s.m_range.max - s.m_size - s.m_pos + 1);
}

// Tests from the back end to the forward end, each test relying on the ones before it; what is
// left over is the thumb. A hit on the thumb also records m_grab, so this is not a pure query.
uint32_t HitTest(CCtlScroll& s, float x) {
    if (x < 0 || x > s.Along())
        return CTL_SCROLL_ELEMENT_NONE;
    const Geometry g = Measure(s);
    if (s.Before(x, g.back))
        return CTL_SCROLL_ELEMENT_BACK_ARROW;
    if (s.Before(g.forward, x))
        return CTL_SCROLL_ELEMENT_FORWARD_ARROW;
    const float start = s.ThumbStart(g, ShownPosition(s));
    if (s.Before(x, start))
        return CTL_SCROLL_ELEMENT_PAGE_BACK;
    if (s.Before(s.ThumbEnd(start, g.thumbLength), x))
        return CTL_SCROLL_ELEMENT_PAGE_FORWARD;
    s.m_grab = std::fabs(start - x);
    return CTL_SCROLL_ELEMENT_THUMB;
}

// The inverse of ThumbStart, rounded to the nearest position. With back 12, step 1.6 and a grab of
// 5, a pointer at 33 gives (21 - 5) / 1.6 = 10.
int32_t DragPosition(const CCtlScroll& s, float c) {
    const Geometry g = Measure(s);
    int64_t n = 0;
    // A step of 0 means the page covers the range or the track has no length; there is nothing to
    // divide by, and the offset stays 0.
    if (g.step != 0) {
        const float along = s.m_axis ? g.back - c : c - g.back;
        n = (int64_t)std::lround((along - s.m_grab) / g.step);
    }
    int64_t pos = (int64_t)s.m_range.min + n;
    if (Reversed(s.m_frameId))
        pos = (int64_t)s.m_range.min + s.m_range.max - s.m_size - pos + 1;
    // Clamped last, since a pointer dragged past the track gives a position outside the range,
    // mirrored or not.
    return s.Clamp(pos);
}

void Notify(const CCtlScroll& s, uint32_t notifyId, intptr_t data = 0) {
    FrameNotifyParent(s.m_frameId, notifyId, (void*)data, nullptr);
}

// Under the reverse style every direction is the other one.
void NotifyDirection(const CCtlScroll& s, uint32_t notifyId) {
    if (Reversed(s.m_frameId))
        notifyId ^= 1; // 6 <-> 7, 8 <-> 9
    Notify(s, notifyId);
}

void ElementAct(CCtlScroll& s) {
    // Indexed by element, so the order must match the CTL_SCROLL_ELEMENT constants; the range
    // check below keeps out the thumb and "none".
    static const uint32_t s_notify[] = {0, CTL_SCROLL_NOTIFY_LINE_FORWARD, CTL_SCROLL_NOTIFY_LINE_BACK,
                                        CTL_SCROLL_NOTIFY_PAGE_FORWARD, CTL_SCROLL_NOTIFY_PAGE_BACK};
    if (s.m_element < CTL_SCROLL_ELEMENT_FORWARD_ARROW || s.m_element > CTL_SCROLL_ELEMENT_PAGE_BACK) {
        ErrAssertFailed("No valid case for switch variable 'm_element'", __FILE__, __LINE__);
        return;
    }
    if (HitTest(s, s.m_pointer) != s.m_element)
        return; // the pointer left the element, or the thumb reached it
    NotifyDirection(s, s_notify[s.m_element]);
}

void RedrawThumb(const CCtlScroll& s) {
    FrameInvalidateContentLayers(s.m_frameId, 1u << THUMB_LAYER);
}

// Parts without area are skipped, such as the track of a bar whose arrows meet in the middle.
void Request(CCtlScroll& s, uint32_t kind, const FrameRect& r, uint32_t layer) {
    if (!(r.right > r.left && r.top > r.bottom))
        return;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    FrameContentCommand(s.m_frameId, kind, 0, rect, layer, nullptr);
}

void Paint(CCtlScroll& s, const FrameMsgPaint* paint, uint32_t styles) {
    // Must come before Measure, which reads the extent.
    s.m_extent = FrameVec2{paint->width, paint->height};
    const Geometry g = Measure(s);
    const bool arrowsOnly = styles & CTL_SCROLL_STYLE_ARROWS_ONLY;
    if ((paint->layers & (1u << THUMB_LAYER)) && !arrowsOnly) {
        const float start = s.ThumbStart(g, ShownPosition(s));
        Request(s, KIND_THUMB, s.ThumbRect(s.ThumbEnd(start, g.thumbLength), start), THUMB_LAYER);
    }
    if (paint->layers & (1u << ARROW_LAYER)) {
        if (!arrowsOnly)
            Request(s, KIND_TRACK, s.TrackRect(g.forward, g.back), ARROW_LAYER);
        Request(s, KIND_BACK_ARROW, s.BackArrowRect(g.back), ARROW_LAYER);
        Request(s, KIND_FORWARD_ARROW, s.ForwardArrowRect(g.forward), ARROW_LAYER);
    }
}

void SolidQuad(uint32_t frameId, const FrameMsgContent* content, uint32_t colour) {
    HGrMaterial material = GrBuildSolidMaterial(colour, SOLID_MATERIAL_FLAGS, 0);
    FrameSetContentMaterial(frameId, content->rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, content->layer,
                            content->modelOut);
    HandleCloseSafe(material);
}

// F(t): the share of the smooth scroll done after t seconds, easing out over its length.
float Eased(float t) {
    // Gives 0 at t = 0, 0.75 at 0.125 and 1 at 0.25. Beyond that it would fall again, so the
    // caller caps the time first.
    const float u = 1 - 4 * t;
    return 1 - u * u;
}

// Example: a delta of 10 with two ticks of 0.125 gives totals of 7.5, rounded to 8, and then 10,
// so the steps are 8 and 2.
void SmoothTick(CCtlScroll& s, const FrameMsgTick* tick) {
    SmoothScroll* smooth = s.m_smooth;
    if (!smooth) {
        // Nothing unsubscribes when a scroll ends or a press cancels it; the next tick finds no
        // scroll and does it here.
        FrameUnsubscribe(s.m_frameId, FRAME_MSG_TICK);
        return;
    }
    const float oldT = smooth->elapsed;
    float newT = oldT + tick->smoothedElapsed;
    if (newT > SMOOTH_SECONDS)
        newT = SMOOTH_SECONDS;
    smooth->elapsed = newT;
    // The rounded totals, not each tick's rounded share, so the steps add up to the delta.
    const int64_t steps =
        std::llround(Eased(newT) * (float)smooth->delta) - std::llround(Eased(oldT) * (float)smooth->delta);
    // Released before the notification, because the parent's answer may start a new scroll or
    // destroy the bar.
    if (newT >= SMOOTH_SECONDS) {
        delete smooth;
        s.m_smooth = nullptr;
    }
    Notify(s, CTL_SCROLL_NOTIFY_POSITION, s.Clamp((int64_t)s.m_pos + steps));
}

void BringIntoView(CCtlScroll& s, const CtlScrollRange* span) {
    if (!span)
        return;
    if (span->max < span->min) {
        ErrAssertFailed("range.max >= range.min", __FILE__, __LINE__);
        return;
    }
    // With the test of the far end below, this gives four cases. If both ends stick out the span
    // covers the page, and if neither does it is already shown; only a span beyond one side moves
    // the bar.
    const bool before = span->min < s.m_pos;
    const bool fits = (int64_t)s.m_size >= (int64_t)span->max - span->min;
    if (((int64_t)s.m_pos + s.m_size < span->max) == before)
        return; // already shown, or the span covers the page
    // Takes the shorter move. With a page of 10 at 20, span 35 to 40 asks for 30 and span 5 to 8
    // asks for 5. A span longer than the page is shown by its nearer end: 25 to 50 asks for 25,
    // and 0 to 25 asks for 15.
    const int64_t target = before != fits ? (int64_t)span->max - s.m_size : span->min;
    Notify(s, CTL_SCROLL_NOTIFY_POSITION, s.Clamp(target));
}

void Key(CCtlScroll& s, const FrameMsgKey* key) {
    struct KeyNotify {
        uint32_t key, notifyId;
    };
    static const KeyNotify s_keys[] = {
        {KEY_PAGE_DOWN, CTL_SCROLL_NOTIFY_PAGE_FORWARD}, {KEY_PAGE_UP, CTL_SCROLL_NOTIFY_PAGE_BACK},
        {KEY_DOWN, CTL_SCROLL_NOTIFY_LINE_FORWARD},      {KEY_RIGHT, CTL_SCROLL_NOTIFY_LINE_FORWARD},
        {KEY_LEFT, CTL_SCROLL_NOTIFY_LINE_BACK},         {KEY_UP, CTL_SCROLL_NOTIFY_LINE_BACK},
    };
    for (const KeyNotify& k : s_keys)
        if (k.key == key->key) {
            NotifyDirection(s, k.notifyId);
            return;
        }
}

void CalcSize(uint32_t frameId, uint32_t axis, uint32_t styles, const FrameMsgCalcSize* calc) {
    if (!calc->answer)
        return;
    const CtlScrollArt art = QueryArt(frameId);
    const float across = art.thickness != 0 ? art.thickness : DEFAULT_THICKNESS;
    float along = art.arrowLength != 0 ? 2 * art.arrowLength : DEFAULT_LENGTH;
    // A bar with a track takes all the length offered, but no less than its two arrows need; one
    // with arrows only stays at that minimum.
    if (!(styles & CTL_SCROLL_STYLE_ARROWS_ONLY)) {
        const float offered = axis ? calc->maxDims.y : calc->maxDims.x;
        if (offered > along)
            along = offered;
    }
    *calc->answer = axis ? FrameVec2{across, along} : FrameVec2{along, across};
}

// Messages 71 to 79; returns false for any other id.
bool AppMessage(CCtlScroll& s, uint32_t msgId, void* msg, void* result) {
    switch (msgId) {
        case 71:
        case 72:
        case 73: {
            static const char* const s_names[] = {"element", "size", "pos"};
            if (!result) {
                ErrAssertFailed(s_names[msgId - 71], __FILE__, __LINE__);
                break;
            }
            *(uint32_t*)result = msgId == 71 ? s.m_element : msgId == 72 ? (uint32_t)s.m_size : (uint32_t)s.m_pos;
            break;
        }
        case 74:
            if (!result) {
                ErrAssertFailed("range", __FILE__, __LINE__);
                break;
            }
            *(CtlScrollRange*)result = s.m_range;
            break;
        // A request during a running scroll replaces it: the clock restarts at 0 and whatever was
        // left of the old delta is dropped.
        case 75:
            if (!s.m_smooth)
                s.m_smooth = new SmoothScroll;
            *s.m_smooth = SmoothScroll{(int32_t)(intptr_t)msg, 0};
            FrameSubscribe(s.m_frameId, FRAME_MSG_TICK);
            break;
        case 76:
            BringIntoView(s, (const CtlScrollRange*)msg);
            break;
        case 77: {
            const int32_t size = (int32_t)(intptr_t)msg;
            s.m_size = size < 1 ? 1 : size;
            // A larger page lowers the last valid position, so the current one is clamped again.
            // The parent is not notified of the change.
            s.m_pos = s.Clamp(s.m_pos);
            RedrawThumb(s);
            break;
        }
        case 78:
            // Sends no notification, so a parent that answers a position request with this message
            // does not start a loop. The clamp uses the range and page of this moment, so set
            // those first.
            s.m_pos = s.Clamp((int32_t)(intptr_t)msg);
            RedrawThumb(s);
            break;
        case 79: {
            const CtlScrollRange* range = (const CtlScrollRange*)msg;
            if (!range)
                break;
            if (range->max < range->min) {
                ErrAssertFailed("range.max >= range.min", __FILE__, __LINE__);
                break;
            }
            s.m_range = *range;
            s.m_pos = s.Clamp(s.m_pos);
            RedrawThumb(s);
            break;
        }
        default:
            return false;
    }
    return true;
}

void MouseDown(CCtlScroll& s, const FrameMsgMouse* mouse) {
    if (mouse->buttonState != 1)
        return; // the left button alone
    // A press takes over from a smooth scroll, which would otherwise keep moving the bar under the
    // pointer.
    delete s.m_smooth;
    s.m_smooth = nullptr;
    s.m_pointer = s.m_axis ? mouse->point.y : mouse->point.x;
    s.m_element = HitTest(s, s.m_pointer);
    FrameInvalidateContent(s.m_frameId);
    if (s.m_element >= CTL_SCROLL_ELEMENT_FORWARD_ARROW && s.m_element <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
        // Copied because the record may not outlive ElementAct.
        const uint32_t frameId = s.m_frameId;
        ElementAct(s);
        // The parent may have destroyed the bar in answer; then the record is gone too.
        if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
            FrameSetTimer(frameId, REPEAT_TIMER, REPEAT_FIRST);
    }
}

void MouseMove(CCtlScroll& s, const FrameMsgMouse* mouse) {
    if (!(mouse->buttonState & 1))
        return;
    const float c = s.m_axis ? mouse->point.y : mouse->point.x;
    // Off the thumb, only the pointer is recorded; the next timer repeat tests it against the
    // pressed element.
    if (s.m_element != CTL_SCROLL_ELEMENT_THUMB) {
        s.m_pointer = c;
        return;
    }
    // Compares the positions of the old and new pointer, not m_pos, so the parent hears of each
    // change once even if it does not adopt it. The old pointer must be read before it is
    // overwritten.
    const int32_t before = DragPosition(s, s.m_pointer);
    const int32_t after = DragPosition(s, c);
    s.m_pointer = c;
    if (before != after)
        Notify(s, CTL_SCROLL_NOTIFY_POSITION, after);
    RedrawThumb(s);
}

} // namespace

int32_t CtlScrollProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
        return 0;
    }
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CCtlScroll* s = (hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL) ? (CCtlScroll*)new CCtlScrollHorz()
                                                                        : (CCtlScroll*)new CCtlScrollVert();
            s->m_frameId = frameId;
            // Must agree with the class chosen above: Along, Across and the pointer code read the
            // axis, while the geometry comes from the virtual methods.
            s->m_axis = (hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL) ? 0 : 1;
            *hdr->param = s;
            return CtlDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            delete CtlRecordTake<CCtlScroll>(hdr, "obj");
            return CtlDefProc(hdr, msg, result);
        case FRAME_MSG_CONTENT: {
            static const uint32_t s_colours[] = {0, 0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // The check also bounds the index into s_colours; other kinds go to the base
            // procedure.
            if (content->kind >= KIND_FORWARD_ARROW && content->kind <= KIND_THUMB) {
                SolidQuad(frameId, content, s_colours[content->kind]);
                return 0;
            }
            return CtlDefProc(hdr, msg, result);
        }
        default:
            break;
    }
    const uint32_t id = hdr->msgId;
    const bool ours = id == FRAME_MSG_PAINT || id == FRAME_MSG_KEY_COMMAND || id == FRAME_MSG_MOUSE_DOWN ||
                      id == FRAME_MSG_MOUSE_MOVE || id == FRAME_MSG_MOUSE_UP || id == FRAME_MSG_CALC_SIZE ||
                      id == FRAME_MSG_TIMER || id == FRAME_MSG_TICK || (id >= 71 && id <= 79);
    if (!ours)
        return CtlDefProc(hdr, msg, result);
    CCtlScroll* s = CtlRecord<CCtlScroll>(hdr, "obj");
    if (!s)
        return 0;
    switch (id) {
        case FRAME_MSG_PAINT:
            Paint(*s, (const FrameMsgPaint*)msg, hdr->styles);
            break;
        case FRAME_MSG_KEY_COMMAND:
            Key(*s, (const FrameMsgKey*)msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            MouseDown(*s, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            MouseMove(*s, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_UP:
            if (((const FrameMsgMouse*)msg)->button == 0) {
                // Ends a drag as well: with no element held, the thumb is drawn from m_pos again
                // and returns there if the parent did not take the dragged position.
                s->m_element = CTL_SCROLL_ELEMENT_NONE;
                FrameInvalidateContent(frameId);
                FrameKillTimer(frameId, REPEAT_TIMER);
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            CalcSize(frameId, s->m_axis, hdr->styles, (const FrameMsgCalcSize*)msg);
            break;
        case FRAME_MSG_TIMER:
            // Rearmed even when ElementAct sent nothing, so a pointer that leaves the pressed
            // arrow and comes back resumes repeating until the button is released.
            if (((const FrameMsgTimer*)msg)->code == REPEAT_TIMER && s->m_element) {
                ElementAct(*s);
                if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                    FrameSetTimer(frameId, REPEAT_TIMER, REPEAT_NEXT);
            }
            break;
        case FRAME_MSG_TICK:
            SmoothTick(*s, (const FrameMsgTick*)msg);
            break;
        default:
            // The bar's own messages end here and, unlike the frame messages above, are not passed
            // on to the base procedure.
            AppMessage(*s, id, msg, result);
            return 0;
    }
    if (!FrameIsValid(frameId) || FrameIsDestroying(frameId))
        return 0; // destroyed by the parent's answer to a notification
    return CtlDefProc(hdr, msg, result);
}
