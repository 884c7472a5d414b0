// FrRect: frame rectangles: the position records and their anchors, the UI scale and
// pixel snapping, the margins operations that stack children, the pending-layout list
// and the layout pass, hit testing of one frame, nonclient resizing and the view
// transforms for a frame's models.
//
// Guarantees: the pass never touches a frame that died in one of its own messages (it
// goes on with the next pending frame); edges are compared within 0.1, so a layout
// that settles sends no repeated size (51) or move (48) message; the children of a
// frame are laid out once it has been laid out for the first time, whatever its size.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns stored anchor offsets into screen rectangles and keeps these current through one list of
// pending frames. The setters change a frame's position record and queue it, leaving its
// rectangles as they are until FrameLayoutPass runs. The pass takes a queued frame through
// FrameCalcRect, which finds size and place, and FrameApplyRect, which derives the client and
// visible rectangles, tells the frame and queues its children. Lengths are in UI units with y
// growing upward. A message or hook may destroy the frame it concerns, so the id is validated
// again before the frame is used further.
constexpr float EDGE_TOLERANCE = 0.1f;
constexpr float FIT_UNLIMITED = 100000.0f;
// Smallest UI size before the font scale is applied: FrameScaleRecompute enlarges the UI
// dimensions of a smaller screen until both sides reach these values.
constexpr float SMALL_WIDTH = 792.0f;
constexpr float SMALL_HEIGHT = 536.0f;
constexpr uint64_t SMALL_DIAGONAL_SQ = 913936;   // 956 pixels
constexpr uint64_t MEDIUM_DIAGONAL_SQ = 1638400; // 1280 pixels
constexpr float MEDIUM_SCALE = 0.9f;
constexpr float NC_MIN_SIZE = 10.0f;
// The square of 4 units, compared with the squared pointer distance so no root is needed.
constexpr float NC_DEAD_ZONE_SQ = 16.0f;

float s_uiWidth = 1024;
float s_uiHeight = 768;
// UI units per screen pixel, the inverse of the UI scale: a scale of 0.9 makes it about 1.11. The
// snapping functions divide by it to count in pixels and multiply to come back.
float s_pixelSize = 1;
// The pixel size of the last scale broadcast. Zero at the start, so the first real screen size
// counts as a change.
uint32_t s_lastWidth;
uint32_t s_lastHeight;

// The base library rounds within +-2^21 only; a screen of extreme proportions gives
// UI dimensions beyond that, which are whole numbers as floats anyway.
constexpr float ROUND_LIMIT = 0x1FFFFF;
float RoundUi(float v) {
    return std::fabs(v) < ROUND_LIMIT ? MathRound(v) : v;
}
float CeilUi(float v) {
    return std::fabs(v) < ROUND_LIMIT ? MathCeil(v) : v;
}
float FloorUi(float v) {
    return std::fabs(v) < ROUND_LIMIT ? MathFloor(v) : v;
}

// The link sits inside FrRectPart, so a frame waits in the list at most once and can leave it
// without a search.
TList<FrRectPart>& Pending() {
    static TList<FrRectPart> s_pending(LIST_OFFSET(FrRectPart, m_pendingLink));
    return s_pending;
}

FrameRect Screen() {
    return FrameRect{0, 0, s_uiWidth, s_uiHeight};
}
float Width(const FrameRect& r) {
    return r.right - r.left;
}
float Height(const FrameRect& r) {
    return r.top - r.bottom;
}
// A difference of exactly the tolerance still counts as equal, so only edges that moved further
// lead to stored changes and messages.
bool Near(float a, float b) {
    return std::fabs(a - b) <= EDGE_TOLERANCE;
}
bool SameRect(const FrameRect& a, const FrameRect& b) {
    return Near(a.left, b.left) && Near(a.bottom, b.bottom) && Near(a.right, b.right) && Near(a.top, b.top);
}
// A rectangle of zero width or height is valid; only crossed edges are not.
bool RectValid(const FrameRect& r) {
    return r.right >= r.left && r.top >= r.bottom;
}
bool IsTopLevel(const Frame* frame) {
    return (frame->styles & FRAME_STYLE_TOP_LEVEL) != 0;
}
Frame* Parent(const Frame* frame) {
    return frame->relation.GetParent();
}
// A frame without a parent is measured against the whole screen, so the anchor arithmetic needs no
// special case for the root.
FrameRect ParentClient(const Frame* frame) {
    Frame* parent = Parent(frame);
    return parent ? parent->rect.m_client : Screen();
}
FrameVec2 Dims(const FrameRect& r) {
    return FrameVec2{Width(r), Height(r)};
}
// Id 0 stands for the root. The result is null when the frame, or the root, does not exist.
Frame* FrameOrRoot(uint32_t frameId) {
    return frameId ? Frame::FromId(frameId) : FrameGetRoot();
}

// One axis of the anchor rules: the near and far edges relative to the parent's
// near edge, from the stored near and far offsets and the parent's extent.
void AxisFromOffsets(bool nearAnchor, bool farAnchor, float nearOff, float farOff, float extent, float* nearEdge,
                     float* farEdge) {
    // An offset is a distance from the anchored edge, or from the centre when neither edge is
    // anchored. With extent 800 and offsets 300 and 100, a far anchor gives edges 500 and 700;
    // with no anchor the same offsets give 100 and 500.
    if (nearAnchor && farAnchor) {
        *nearEdge = nearOff;
        *farEdge = extent - farOff;
    } else if (nearAnchor) {
        *nearEdge = nearOff;
        *farEdge = farOff;
    } else if (farAnchor) {
        *nearEdge = extent - nearOff;
        *farEdge = extent - farOff;
    } else {
        *nearEdge = extent / 2 - nearOff;
        *farEdge = extent / 2 + farOff;
    }
}
// The inverse of AxisFromOffsets for the same anchors and extent. Position 500 and size 200 in an
// extent of 800 become offsets 300 and 100 with a far anchor, and -100 and 300 with none.
void AxisToOffsets(bool nearAnchor, bool farAnchor, float pos, float size, float extent, float* nearOff,
                   float* farOff) {
    if (nearAnchor && farAnchor) {
        *nearOff = pos;
        *farOff = extent - pos - size;
    } else if (nearAnchor) {
        *nearOff = pos;
        *farOff = pos + size;
    } else if (farAnchor) {
        *nearOff = extent - pos;
        *farOff = extent - pos - size;
    } else {
        *nearOff = extent / 2 - pos;
        *farOff = pos + size - extent / 2;
    }
}
// A new size on one axis; the anchored edge stays, or the centre with no anchor.
void AxisResize(bool nearAnchor, bool farAnchor, float size, float* nearOff, float* farOff) {
    // A negative size becomes 1. Zero passes through, because a zero extent in the record means
    // that the layout has to measure that axis.
    if (size < 0)
        size = 1;
    // Both edges follow the parent here, so the size is not the frame's own to set and the call
    // leaves this axis unchanged.
    if (nearAnchor && farAnchor)
        return;
    if (nearAnchor) {
        *farOff = *nearOff + size;
    } else if (farAnchor) {
        *nearOff = *farOff + size;
    } else {
        // The centre's distance from the parent's centre. Offsets -100 and 300 give 200; a new
        // size of 100 then gives -150 and 250, which keeps that centre.
        const float centre = (*farOff - *nearOff) / 2;
        *nearOff = size / 2 - centre;
        *farOff = centre + size / 2;
    }
}

// The position record as a rectangle relative to the parent's client origin.
FrameRect RecordRect(const Frame* frame) {
    const FramePosition& p = frame->rect.m_position;
    const FrameVec2 parent = Dims(ParentClient(frame));
    FrameRect r;
    AxisFromOffsets(p.anchorFlags & FRAME_ANCHOR_LEFT, p.anchorFlags & FRAME_ANCHOR_RIGHT, p.left, p.right, parent.x,
                    &r.left, &r.right);
    AxisFromOffsets(p.anchorFlags & FRAME_ANCHOR_BOTTOM, p.anchorFlags & FRAME_ANCHOR_TOP, p.bottom, p.top, parent.y,
                    &r.bottom, &r.top);
    // Crossed edges, as when a stretched frame's parent becomes too small, collapse to zero size
    // at the right or top edge. FrameCalcRect then treats that axis as one to be measured.
    r.left = std::min(r.left, r.right);
    r.bottom = std::min(r.bottom, r.top);
    return r;
}

// When the borders need more than the frame has, the left and bottom insets win and the client is
// empty: edges 0 to 10 with borders of 8 on both sides give 8 to 8.
FrameRect InsetBy(const FrameRect& r, const FrameRect& border) {
    FrameRect c = {r.left + border.left, r.bottom + border.bottom, r.right - border.right, r.top - border.top};
    c.right = std::max(c.right, c.left);
    c.top = std::max(c.top, c.bottom);
    return c;
}

// The border is asked for by message on every call, not stored. It stays zero if no class fills it
// in. The handler may destroy the frame, so callers validate the id before they go on.
FrameRect Border(Frame* frame) {
    FrameRect border = {};
    FrameDispatch(frame, FRAME_MSG_GET_BORDER, nullptr, &border);
    return border;
}

// An axis with extent must share more than an edge with the clip, but an axis of zero extent
// counts as inside when it lies on the clip's edge. At x 100 with a clip of 0 to 100, a zero-width
// frame overlaps and one from 100 to 110 does not.
bool Overlaps(const FrameRect& r, const FrameRect& clip) {
    const bool h =
        r.right > r.left ? r.left < clip.right && r.right > clip.left : r.left >= clip.left && r.left <= clip.right;
    const bool v =
        r.top > r.bottom ? r.bottom < clip.top && r.top > clip.bottom : r.bottom >= clip.bottom && r.bottom <= clip.top;
    return h && v;
}

void QueueChildren(Frame* frame) {
    for (Frame* child = FrameChildFirst(frame); child; child = FrameChildNext(frame, child))
        FrameLayoutQueue(child);
}

// Passes a frame's change on to its parent as the frame's styles ask. A parent that is being
// destroyed is left alone.
void ParentSteps(Frame* frame, Frame* parent) {
    if (!parent || parent->state.Test(FRAME_STATE_DESTROYING))
        return;
    const uint32_t parentId = parent->msg.m_id;
    // FrameRequestResize runs these steps for the parent in turn, so a request climbs as long as
    // the ancestors carry the style. Its notifications may destroy the parent, hence the check by
    // id before the relayout step.
    if (frame->styles & FRAME_STYLE_PARENT_RESIZE)
        FrameRequestResize(parentId);
    if ((frame->styles & FRAME_STYLE_PARENT_RELAYOUT) && Frame::Validate(parentId)) {
        // The dirty flag makes FrameApplyRect send the size message even if the parent's client
        // rectangle turns out unchanged, so the parent can arrange its children again.
        FrameStateChange(parent, FRAME_STATE_RECT_DIRTY, 0, 0);
        FrameLayoutQueue(parent);
    }
}

// The record changes at once but the rectangles wait for the next pass, so several setters in a
// row cost one layout.
void Store(Frame* frame, const FramePosition& position) {
    frame->rect.m_position = position;
    FrameLayoutQueue(frame);
}

// Fits a limit into its 16-bit field: negative values become 0 and 70000 becomes 65535.
uint16_t Clamp16(float v) {
    // Clamped first: the rounding is exact only for values the fields can hold.
    return (uint16_t)RoundUi(std::clamp(v, 0.0f, 65535.0f));
}

// Works on a copy of the record and stores it once, so an axis that is not to be set keeps its
// offsets.
void Resize(Frame* frame, float width, float height, bool setWidth, bool setHeight) {
    FramePosition p = frame->rect.m_position;
    if (setWidth)
        AxisResize(p.anchorFlags & FRAME_ANCHOR_LEFT, p.anchorFlags & FRAME_ANCHOR_RIGHT, width, &p.left, &p.right);
    if (setHeight)
        AxisResize(p.anchorFlags & FRAME_ANCHOR_BOTTOM, p.anchorFlags & FRAME_ANCHOR_TOP, height, &p.bottom, &p.top);
    Store(frame, p);
}

// Each axis is settled separately: a minimum set on the frame wins, and a zero one is filled in
// from the form.
FrameVec2 MinSize(Frame* frame) {
    FrameVec2 min = {(float)frame->rect.m_minWidth, (float)frame->rect.m_minHeight};
    if (!min.x || !min.y) {
        const FrameVec2 form = FrameGetHooks()->formGetMinSize(frame);
        if (!min.x)
            min.x = form.x;
        if (!min.y)
            min.y = form.y;
    }
    return min;
}

// Finds a frame's natural outer size within max. For each axis the first nonzero answer counts:
// the frame's own reply, then the form's default size, then the layout rules. Returns zero
// dimensions if the frame dies while being asked.
FrameVec2 FitDims(Frame* frame, FrameVec2 max) {
    const uint32_t id = frame->msg.m_id;
    const FrameVec2 min = MinSize(frame);
    // Zero or less means no limit on that axis, which is how FrameCalcSize asks for the
    // unconstrained size.
    if (max.x <= 0)
        max.x = FIT_UNLIMITED;
    if (max.y <= 0)
        max.y = FIT_UNLIMITED;
    max.x = std::max(max.x, min.x);
    max.y = std::max(max.y, min.y);
    const FrameRect border = Border(frame);
    if (!Frame::Validate(id))
        return FrameVec2{0, 0};
    // Callers speak of outer sizes while the frame is asked about its client, so the border comes
    // off the limit here and goes back onto the answer. With max 200 and borders of 5 on each
    // side, the frame is offered 190; an answer of 150 returns 160.
    const FrameVec2 borderDims = {border.left + border.right, border.bottom + border.top};
    max.x = std::max(max.x - borderDims.x, 0.0f);
    max.y = std::max(max.y - borderDims.y, 0.0f);
    FrameVec2 answer = {0, 0};
    FrameMsgCalcSize calc = {max, &answer};
    FrameDispatch(frame, FRAME_MSG_CALC_SIZE, &calc, nullptr);
    if (!Frame::Validate(id))
        return FrameVec2{0, 0};
    const FrameHooks* hooks = FrameGetHooks();
    // The form's default size is capped at the limit. The frame's own answer is taken as given,
    // even if it is larger.
    if (!answer.x || !answer.y) {
        const FrameVec2 def = hooks->formGetDefSize(frame);
        if (!answer.x)
            answer.x = std::min(def.x, max.x);
        if (!answer.y)
            answer.y = std::min(def.y, max.y);
    }
    if (!answer.x || !answer.y) {
        const FrameVec2 rules = hooks->layoutRulesMeasure(frame, max);
        if (!answer.x)
            answer.x = rules.x;
        if (!answer.y)
            answer.y = rules.y;
    }
    return FrameVec2{answer.x + borderDims.x, answer.y + borderDims.y};
}

// The point is made relative to the rectangle's bottom-left corner. The handler gets the address
// of the hit word, which already holds the provisional result, and can replace it.
void SendHit(Frame* frame, uint32_t msgId, FrameVec2 point, const FrameRect& r, uint32_t* word) {
    FrameMsgHitTest hit = {{point.x - r.left, point.y - r.bottom}, Dims(r), word};
    FrameDispatch(frame, msgId, &hit, nullptr);
}

// Sets up drawing in client coordinates: the projection covers the area in whole pixels and the
// view moves the origin to the client's bottom-left corner.
void SetTransforms(Frame* frame, const FrameRect& area) {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Both matrices are already identity at this point, so an empty area leaves defined transforms
    // behind instead of a projection with no extent.
    const FrameRect snapped = FrameSnapRectOutward(area);
    if (Width(snapped) <= 0 || Height(snapped) <= 0)
        return;
    const float rect[4] = {snapped.left, snapped.bottom, snapped.right, snapped.top};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    const FrameRect client = FrameClientRectSnapped(frame);
    const float origin[3] = {client.left, client.bottom, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, origin);
}

// Places one child in the space margins describes, in the parent's client coordinates, and writes
// the outcome back to params. With a consume flag the space used is taken out of margins, so the
// next call lands beside it. Without apply the frame is only measured.
void CalcMargins(Frame* frame, uint32_t flags, FrameRect* margins, FrameMarginsParams* params, bool apply) {
    ASSERTMSG(RectValid(*margins), "MathRectIsValid(*margins)");
    uint32_t mask = params->inputMask;
    ASSERTMSG(mask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
              "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    mask &= FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST - 1;
    const FrameVec2 space = Dims(*margins);
    const bool fillH = flags & FRAME_MARGINS_FILL_H;
    const bool fillV = flags & FRAME_MARGINS_FILL_V;
    FrameVec2 natural = {0, 0};
    // Measuring sends messages, so it is skipped when both axes are filled or given exactly.
    // Otherwise an exactly given axis becomes the limit while the other one is measured.
    if (!(fillH || (mask & FrameMarginsParams::INPUT_WIDTH)) || !(fillV || (mask & FrameMarginsParams::INPUT_HEIGHT))) {
        const FrameVec2 avail = {mask & FrameMarginsParams::INPUT_WIDTH ? params->width : space.x,
                                 mask & FrameMarginsParams::INPUT_HEIGHT ? params->height : space.y};
        natural = FitDims(frame, avail);
    }
    // Picks one axis's size: fill beats an exact input, then come at most, at least and the
    // natural size. Given 100 and natural 140, the at-most bit yields 100 and the at-least bit
    // 140.
    auto size = [mask](bool fill, float full, float given, float nat, uint32_t exact, uint32_t atMost,
                       uint32_t atLeast) {
        if (fill)
            return full;
        if (mask & exact)
            return given;
        if (mask & atMost)
            return std::min(given, nat);
        if (mask & atLeast)
            return std::max(given, nat);
        return nat;
    };
    const float width = size(fillH, space.x, params->width, natural.x, FrameMarginsParams::INPUT_WIDTH,
                             FrameMarginsParams::INPUT_WIDTH_MAX, FrameMarginsParams::INPUT_WIDTH_MIN);
    const float height = size(fillV, space.y, params->height, natural.y, FrameMarginsParams::INPUT_HEIGHT,
                              FrameMarginsParams::INPUT_HEIGHT_MAX, FrameMarginsParams::INPUT_HEIGHT_MIN);
    float x = 0, y = 0;
    // The edge flags are tested before the centre flag, which serves both axes: left with centre
    // puts the frame at the left edge, centred vertically.
    if (flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_H))
        x = margins->left;
    else if (flags & FRAME_MARGINS_RIGHT)
        x = margins->right - width;
    else if (flags & FRAME_MARGINS_CENTER)
        x = (margins->left + margins->right) / 2 - width / 2;
    else
        ASSERTMSG(false, "No horizontal placement flags were specified.");
    if (flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_V))
        y = margins->bottom;
    else if (flags & FRAME_MARGINS_TOP)
        y = margins->top - height;
    else if (flags & FRAME_MARGINS_CENTER)
        y = (margins->bottom + margins->top) / 2 - height / 2;
    else
        ASSERTMSG(false, "No vertical placement flags were specified.");
    // Anchors the frame to the parent's left and bottom, whichever edge it was placed against, so
    // a resized parent has to run its margins again.
    if (apply && Frame::Validate(frame->msg.m_id))
        FrameMove(frame->msg.m_id, FrameVec2{x, y}, FrameVec2{width, height});
    // A filled axis has nothing left, so both margins meet in the middle. Otherwise the edge the
    // frame was placed against moves in: a height of 40 at a top margin of 300 puts y at 260 and
    // makes 260 the new top. Consuming without fill needs an edge flag, which FrameMarginsInset
    // asserts.
    if (flags & FRAME_MARGINS_CONSUME_H) {
        if (fillH)
            margins->left = margins->right = (margins->left + margins->right) / 2;
        else
            FrameMarginsInset(width, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), margins);
    }
    if (flags & FRAME_MARGINS_CONSUME_V) {
        if (fillV)
            margins->bottom = margins->top = (margins->bottom + margins->top) / 2;
        else
            FrameMarginsInset(height, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), margins);
    }
    params->x = x;
    params->y = y;
    params->placedWidth = width;
    params->placedHeight = height;
}

} // namespace

// ---- the part ------------------------------------------------------------------------------------

void FrRectPart::InitStyles() {
    Frame* frame = Owner();
    ParentSteps(frame, Parent(frame));
    // A new frame is placed by the next pass even before anybody sets its position.
    FrameLayoutQueue(frame);
}

// The link goes first, because the pending list must not lead the pass to a frame that is gone.
// The former parent may then want to resize or arrange its remaining children.
void FrRectPart::Destroy(Frame* parent) {
    m_pendingLink.Unlink();
    ParentSteps(Owner(), parent);
}

float FrameRoundUi(float v) {
    return RoundUi(v);
}

// Appends at the tail, so frames are laid out in the order they were queued. Queueing a waiting
// frame again adds no second entry.
void FrameLayoutQueue(Frame* frame) {
    Pending().LinkBefore(&frame->rect, nullptr);
}

// ---- UI scale and pixels --------------------------------------------------------------------------

void FrameScaleRecompute(uint32_t width, uint32_t height) {
    float uiWidth = (float)width, uiHeight = (float)height;
    float s = FrameGetHooks()->fontScaleFactor();
    // A screen below the minimum on either side grows by the worse ratio, which keeps its
    // proportions. For 640 by 480 the factor is 640 / 792, about 0.81, and the UI becomes 792 by
    // 594 before the font scale.
    if (uiWidth < SMALL_WIDTH || uiHeight < SMALL_HEIGHT) {
        const float f = std::min(uiHeight / SMALL_HEIGHT, uiWidth / SMALL_WIDTH);
        // A screen with a zero side gives factor 0 and keeps its dimensions, which avoids a
        // division by zero.
        if (f > 0) {
            uiWidth /= f;
            uiHeight /= f;
        }
    } else {
        const uint64_t d2 = (uint64_t)width * width + (uint64_t)height * height;
        if (d2 < SMALL_DIAGONAL_SQ) {
            const float grow = std::sqrt((float)SMALL_DIAGONAL_SQ / (float)d2);
            uiWidth *= grow;
            uiHeight *= grow;
            s *= MEDIUM_SCALE;
        } else if (d2 < MEDIUM_DIAGONAL_SQ) {
            s *= MEDIUM_SCALE;
        }
    }
    // The scale shrinks the drawing by enlarging the UI space: 800 by 600 with a font factor of 1
    // gets scale 0.9 and a UI of about 889 by 667. A 1024 by 768 screen just reaches the medium
    // limit and keeps scale 1.
    s_pixelSize = 1 / s;
    s_uiWidth = uiWidth * s_pixelSize;
    s_uiHeight = uiHeight * s_pixelSize;
    // The broadcast follows a change of pixel dimensions, not of the font factor alone. The new
    // scale and size are stored first, so subscribers that query them get the new values.
    if (width != s_lastWidth || height != s_lastHeight) {
        s_lastWidth = width;
        s_lastHeight = height;
        FrameBroadcastInternal(FRAME_MSG_SCALE, nullptr, nullptr);
    }
}

// Starts the layout of the whole tree afresh. With the laid-out flag cleared and the rectangles
// zeroed, the old geometry no longer suppresses messages in FrameApplyRect.
void FrameLayoutMarkAll() {
    Frame* root = FrameGetRoot();
    if (!root)
        return;
    // Pre-order, so every parent is queued before its children.
    TArray<Frame*> stack;
    ArrayAdd(&stack, root);
    while (stack.Count()) {
        Frame* frame = stack.Data()[stack.Count() - 1];
        ArrayResize(&stack, 0, stack.Count() - 1);
        FrameStateChange(frame, 0, FRAME_STATE_LAID_OUT, 0);
        frame->rect.m_client = frame->rect.m_visible = frame->rect.m_frame = FrameRect{};
        FrameLayoutQueue(frame);
        // Pushed last to first, because the stack returns the latest entry first and siblings
        // should be queued in their own order.
        for (Frame* child = FrameChildLast(frame); child; child = FrameChildPrev(frame, child))
            ArrayAdd(&stack, child);
    }
}

float FramePixelSize() {
    return s_pixelSize;
}

// Rounds up to a whole pixel, except that an excess of up to a hundredth of a pixel is taken for
// rounding noise. With a pixel size of 1, 10.005 stays at 10 and 10.02 becomes 11.
float FrameAlignToPixel(float x) {
    return CeilUi(x / s_pixelSize - 0.01f) * s_pixelSize;
}

FrameVec2 FrameAlignPoint(FrameVec2 p) {
    return FrameVec2{RoundUi(p.x / s_pixelSize) * s_pixelSize, RoundUi(p.y / s_pixelSize) * s_pixelSize};
}

// All four edges round in the same direction, so rectangles that share an edge still share it
// afterwards.
FrameRect FrameAlignRect(const FrameRect& r) {
    return FrameRect{FrameAlignToPixel(r.left), FrameAlignToPixel(r.bottom), FrameAlignToPixel(r.right),
                     FrameAlignToPixel(r.top)};
}

// Covers every pixel the rectangle touches by more than a hundredth: with a pixel size of 1, edges
// 10.4 and 20.4 become 10 and 21. The slack keeps an edge that is off by float noise from gaining
// a pixel.
FrameRect FrameSnapRectOutward(const FrameRect& r) {
    const float p = s_pixelSize;
    return FrameRect{FloorUi(r.left / p + 0.01f) * p, FloorUi(r.bottom / p + 0.01f) * p,
                     CeilUi(r.right / p - 0.01f) * p, CeilUi(r.top / p - 0.01f) * p};
}

FrameVec2 FrameGetScreenDims() {
    return FrameVec2{s_uiWidth, s_uiHeight};
}

// ---- rectangles ------------------------------------------------------------------------------------

FrameRect FrameCalcRect(Frame* frame) {
    Frame* parent = Parent(frame);
    if (!parent)
        return Screen();
    const FrameRect parentClient = parent->rect.m_client;
    if (frame->styles & FRAME_STYLE_FILL_PARENT)
        return parentClient;
    const uint32_t id = frame->msg.m_id;
    const FrameHooks* hooks = FrameGetHooks();
    const FrameVec2 parentDims = Dims(parentClient);
    // A zero extent in the record marks an axis to be found. The form is asked first, then
    // FitDims; an axis that has a size is not replaced.
    const FrameRect r = RecordRect(frame);
    FrameVec2 size = Dims(r);
    if (!size.x || !size.y) {
        const FrameVec2 form = hooks->formCalcSize(frame, FrameVec2{RoundUi(parentDims.x), RoundUi(parentDims.y)});
        if (!size.x)
            size.x = form.x;
        if (!size.y)
            size.y = form.y;
    }
    if (!size.x || !size.y) {
        // A size already known goes in as the limit, so the other axis can be measured for it, as
        // wrapped text needs. An unknown axis is limited by the screen.
        const FrameVec2 fit = FitDims(frame, FrameVec2{size.x ? size.x : s_uiWidth, size.y ? size.y : s_uiHeight});
        if (!Frame::Validate(id))
            return FrameRect{};
        if (!size.x)
            size.x = fit.x;
        if (!size.y)
            size.y = fit.y;
    }
    // The minimum applies to stored sizes too. Unless the position below is worked out from the
    // size, the extra grows to the right and upward.
    const FrameVec2 min = MinSize(frame);
    size.x = std::max(size.x, min.x);
    size.y = std::max(size.y, min.y);

    const uint32_t anchors = frame->rect.m_position.anchorFlags;
    FrameVec2 pos = {r.left, r.bottom};
    if (anchors & FRAME_ANCHOR_FORM) {
        FrameVec2 formPos;
        // The form counts downward from the top, so it receives the parent's distance from the
        // screen's top, and its answer is turned over: form y 10 and height 50 in a parent 600
        // high give a bottom edge at 540.
        const FrameVec2 offset = {parentClient.left, s_uiHeight - parentClient.top};
        if (hooks->formCalcPosition(frame, FrameVec2{RoundUi(parentDims.x), RoundUi(parentDims.y)},
                                    FrameVec2{RoundUi(size.x), RoundUi(size.y)}, offset, &formPos))
            pos = FrameVec2{formPos.x, parentDims.y - formPos.y - size.y};
        else
            pos = FrameVec2{0, 0};
    } else if ((anchors & FRAME_ANCHOR_TOP) && Height(r) == 0) {
        pos.y = r.bottom - size.y; // hangs down from the top edge
    }
    // A modal popup is centred on the screen whatever its anchors, so the parent's origin and
    // scroll offset are left out. Other frames go from parent coordinates to screen coordinates
    // here.
    if ((frame->styles & (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) == (FRAME_STYLE_MODAL | FRAME_STYLE_POPUP)) {
        pos = FrameVec2{s_uiWidth / 2 - size.x / 2, s_uiHeight / 2 - size.y / 2};
    } else {
        pos.x += parentClient.left + parent->rect.m_scrollX;
        pos.y += parentClient.bottom + parent->rect.m_scrollY;
    }
    return FrameRect{pos.x, pos.y, pos.x + std::max(size.x, 0.0f), pos.y + std::max(size.y, 0.0f)};
}

FrameRect FrameClipRect(Frame* frame) {
    Frame* parent = Parent(frame);
    if (!parent || IsTopLevel(frame))
        return Screen();
    return FrameSnapRectOutward(parent->rect.m_visible);
}

// Stores the new frame rectangle, derives the client and visible ones from it, and reports what
// changed. The order matters: the border handler can read the new frame rectangle, and size and
// move handlers find all three in place.
void FrameApplyRect(Frame* frame, FrameRect rect) {
    const uint32_t id = frame->msg.m_id;
    FrRectPart& part = frame->rect;
    Frame* parent = Parent(frame);
    if (frame->styles & FRAME_STYLE_POPUP) {
        // A popup is first shifted whole and then cut to the screen. On a screen 1000 wide, 950 to
        // 1050 becomes 900 to 1000, while one 1200 wide starting at 0 ends as 0 to 1000.
        const float w = Width(rect), h = Height(rect);
        if (rect.left < 0)
            rect.left = 0, rect.right = w;
        else if (rect.right > s_uiWidth)
            rect.right = s_uiWidth, rect.left = s_uiWidth - w;
        if (rect.bottom < 0)
            rect.bottom = 0, rect.top = h;
        else if (rect.top > s_uiHeight)
            rect.top = s_uiHeight, rect.bottom = s_uiHeight - h;
        rect.left = std::max(rect.left, 0.0f);
        rect.bottom = std::max(rect.bottom, 0.0f);
        rect.right = std::min(rect.right, s_uiWidth);
        rect.top = std::min(rect.top, s_uiHeight);
    }
    // The comparison is with the stored rectangle, which is replaced only on a real change. Drifts
    // below the tolerance therefore add up until they count, instead of being lost one by one.
    const bool frameChanged = !SameRect(rect, part.m_frame);
    if (frameChanged)
        part.m_frame = rect;

    const bool clipped = !Overlaps(part.m_frame, FrameClipRect(frame));
    // The last argument flips the flag, so the call has to depend on the flag being wrong.
    if (clipped != frame->state.Test(FRAME_STATE_CLIPPED))
        FrameStateChange(frame, 0, 0, FRAME_STATE_CLIPPED);

    const FrameRect border = Border(frame);
    if (!Frame::Validate(id))
        return;
    const FrameRect client = InsetBy(part.m_frame, border);
    const bool clientChanged = !SameRect(client, part.m_client);
    if (clientChanged)
        part.m_client = client;

    FrameRect visible;
    if (!parent) {
        visible = Screen();
    } else if ((frame->styles & FRAME_STYLE_MOUSE_NORMALIZED) || frame->state.Test(FRAME_STATE_SCROLLED)) {
        // Frames that scroll, or that carry this style, limit their children to their own client
        // area. The others hand down the parent's visible rectangle or, at top level, the screen,
        // so their children may show outside the client.
        const FrameRect& pv = parent->rect.m_visible;
        visible = FrameRect{std::max(part.m_client.left, pv.left), std::max(part.m_client.bottom, pv.bottom),
                            std::min(part.m_client.right, pv.right), std::min(part.m_client.top, pv.top)};
    } else if (IsTopLevel(frame)) {
        visible = Screen();
    } else {
        visible = parent->rect.m_visible;
    }
    // A client wholly outside the parent's visible area gives crossed edges; they collapse to an
    // empty rectangle that the children can inherit.
    visible.left = std::min(visible.left, visible.right);
    visible.bottom = std::min(visible.bottom, visible.top);
    const bool visibleChanged = !SameRect(visible, part.m_visible);
    if (visibleChanged)
        part.m_visible = visible;

    FrameGetHooks()->contentRectsChanged(frame, frameChanged, clientChanged, visibleChanged);
    if (!Frame::Validate(id))
        return;
    // Children take their place from the client rectangle and their clip from the visible one, so
    // a change of either queues them.
    if (clientChanged || visibleChanged)
        QueueChildren(frame);

    if (clientChanged || frame->state.Test(FRAME_STATE_RECT_DIRTY)) {
        // Cleared before the message, so a handler that invalidates the layout again is not
        // overwritten and gets another size message.
        FrameStateChange(frame, 0, FRAME_STATE_RECT_DIRTY, 0);
        const FrameRect& c = part.m_client;
        const FrameRect& f = part.m_frame;
        // Carries the client's size and the frame rectangle as seen from the client's origin: with
        // a border of 5 around a frame 100 wide, the width is 90 and the frame runs from -5 to 95.
        FrameMsgSize size = {
            Width(c), Height(c), {f.left - c.left, f.bottom - c.bottom, f.right - c.left, f.top - c.bottom}};
        FrameDispatch(frame, FRAME_MSG_SIZE, &size, nullptr);
        if (!Frame::Validate(id))
            return;
    }
    // Read again because the messages above may have changed it. The first layout sends a move
    // even if the rectangle equals the zeroed one, so a new frame learns its position.
    parent = Parent(frame);
    if ((frameChanged || !frame->state.Test(FRAME_STATE_LAID_OUT)) && parent) {
        const FrameRect& pc = parent->rect.m_client;
        const FrameRect& f = part.m_frame;
        FrameMsgMove move = {{f.left - pc.left, f.bottom - pc.bottom}, Dims(f), Dims(pc)};
        FrameDispatch(frame, FRAME_MSG_MOVE, &move, nullptr);
    }
}

// Works through the list until it is empty, including what handlers queue on the way. A layout
// must therefore settle: handlers that keep queueing frames keep the pass running.
void FrameLayoutPass() {
    TList<FrRectPart>& pending = Pending();
    while (FrRectPart* part = pending.Head()) {
        // Taken out before any message goes out, so the frame can be queued again by its own
        // handlers without that request being lost.
        part->m_pendingLink.Unlink();
        Frame* frame = part->Owner();
        Frame* parent = Parent(frame);
        if (parent && !parent->state.Test(FRAME_STATE_LAID_OUT))
            continue; // the parent queues its children when it is laid out
        const uint32_t id = frame->msg.m_id;
        const FrameRect rect = FrameCalcRect(frame);
        if (!Frame::Validate(id))
            continue;
        FrameApplyRect(frame, rect);
        if (!Frame::Validate(id))
            continue;
        // The rules arrange children inside the client area, so they run after FrameApplyRect has
        // stored it.
        FrameGetHooks()->layoutRulesArrange(frame, Dims(frame->rect.m_client));
        if (!Frame::Validate(id))
            continue;
        // Children skipped earlier because this frame was not laid out are queued here, even when
        // its rectangles did not change. The flag is set first, or the pass would skip them again.
        if (!frame->state.Test(FRAME_STATE_LAID_OUT)) {
            FrameStateChange(frame, FRAME_STATE_LAID_OUT, 0, 0);
            QueueChildren(frame);
        }
    }
}

// ---- hit test, nonclient sizing, transforms ----------------------------------------------------------

uint32_t FrameHitTest(Frame* frame, FrameVec2 point) {
    const FrameRect clip = FrameClipRect(frame);
    // Right and top edges are excluded, so a point on the border between two neighbours belongs to
    // just one of them.
    if (point.x < clip.left || point.x >= clip.right || point.y < clip.bottom || point.y >= clip.top)
        return 0;
    const uint32_t id = frame->msg.m_id;
    const FrameRect& f = frame->rect.m_frame;
    // The word starts as 1 inside the frame and 0 outside, and the frame may overrule it. The
    // client is asked only while it is 1, so a nonclient element reported by the first message
    // stands.
    uint32_t word = point.x >= f.left && point.x < f.right && point.y >= f.bottom && point.y < f.top ? 1 : 0;
    SendHit(frame, FRAME_MSG_HIT_TEST, point, f, &word);
    if (word == 1 && Frame::Validate(id))
        SendHit(frame, FRAME_MSG_HIT_TEST_CLIENT, point, frame->rect.m_client, &word);
    return word;
}

// The pointer's delta is the total since the press and all sizes start from those at the press, so
// moves beyond a limit do not accumulate. The start point's y is counted down from the parent's
// top.
void FrameNonclientResize(Frame* frame, uint32_t kind, FrameVec2 delta, FrameVec2 startSize, FrameVec2 startTopLeft) {
    if (kind < 4 || kind > 11)
        return;
    // The dead zone applies only before sizing begins. Afterwards the pointer may come back to its
    // start and the frame follows.
    if (!frame->state.Test(FRAME_STATE_NC_SIZING)) {
        if (delta.x * delta.x + delta.y * delta.y <= NC_DEAD_ZONE_SQ)
            return;
        const uint32_t id = frame->msg.m_id;
        FrameStateChange(frame, FRAME_STATE_NC_SIZING, 0, 0);
        FrameDispatch(frame, FRAME_MSG_NC_SIZE_BEGIN, nullptr, nullptr);
        if (!Frame::Validate(id))
            return;
    }
    // Width and height signs of dx and dy per kind (4 to 11).
    static const int8_t s_signs[8][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    // Dragging kind 4 by -30, 20 turns 200 by 100 into 230 by 120, as its signs are -1 and 1. A
    // sign of 0 leaves that side at its start size.
    const int8_t* sign = s_signs[kind - 4];
    FrameVec2 size = startSize;
    if (sign[0])
        size.x = std::max(startSize.x + sign[0] * delta.x, NC_MIN_SIZE);
    if (sign[1])
        size.y = std::max(startSize.y + sign[1] * delta.y, NC_MIN_SIZE);
    const FrameVec2 min = MinSize(frame);
    size.x = std::max(size.x, min.x);
    size.y = std::max(size.y, min.y);
    // Zero means no maximum. The maximum comes last, so it wins over a larger minimum.
    if (frame->rect.m_maxWidth)
        size.x = std::min(size.x, (float)frame->rect.m_maxWidth);
    if (frame->rect.m_maxHeight)
        size.y = std::min(size.y, (float)frame->rect.m_maxHeight);
    FrameVec2 topLeft = startTopLeft;
    // Kinds that move the left or top edge shift the corner by the growth after limiting, so the
    // opposite edge stays put even when a limit stops the drag.
    if (kind == 4 || kind == 7 || kind == 11)
        topLeft.x -= size.x - startSize.x;
    if (kind == 4 || kind == 5 || kind == 8)
        topLeft.y -= size.y - startSize.y;
    // Written with the size at the press; FrameSetSize then moves the right and bottom offsets, as
    // left and top are the anchored edges. The frame keeps these anchors after the drag.
    FramePosition p = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, topLeft.x, topLeft.y + startSize.y,
                       topLeft.x + startSize.x, topLeft.y};
    frame->rect.m_position = p;
    FrameSetSize(frame->msg.m_id, size);
}

FrameRect FrameClientRectSnapped(Frame* frame) {
    const FrameRect& c = frame->rect.m_client;
    const float dx = RoundUi(c.left / s_pixelSize) * s_pixelSize - c.left;
    const float dy = RoundUi(c.bottom / s_pixelSize) * s_pixelSize - c.bottom;
    return FrameRect{c.left + dx, c.bottom + dy, c.right + dx, c.top + dy};
}

void FrameSetViewTransform(Frame* frame) {
    SetTransforms(frame, frame->rect.m_visible);
}

// Covers the area the frame itself is clipped to, not its client, so drawing can reach its border
// while coordinates still start at the client's corner.
void FrameSetClipTransform(Frame* frame) {
    Frame* parent = Parent(frame);
    SetTransforms(frame, !parent || IsTopLevel(frame) ? Screen() : parent->rect.m_visible);
}

void FrameSetPerspective(uint32_t frameId, float fov, float zFar, uint32_t flags) {
    ASSERTMSG(fov > 0.0f, "fov > 0.0f");
    ASSERTMSG(zFar > 0.0f, "zFar > 0.0f");
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const FrameVec2 dims = Dims(frame->rect.m_client);
    // An empty client has no aspect ratio to divide out, so the projection stays at identity.
    if (dims.x <= 0 || dims.y <= 0)
        return;
    float angle = fov;
    EGrPerspectiveType type = GR_PERSPECTIVE_DIAGONAL;
    // Without flags the angle is used as a diagonal one. With flags it is converted at an aspect
    // of 4:3 and used as the type the flags name.
    if (flags) {
        angle = GrTransformConvertFov(fov, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, flags);
        type = (EGrPerspectiveType)flags;
    }
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, angle, zFar, dims.x / dims.y, type);
}

// ---- position setters ------------------------------------------------------------------------------

void FrameSetPosition(uint32_t frameId, const FramePosition* position) {
    Frame* frame = FrameRequire(frameId);
    ASSERTMSG(position, "position");
    if (frame && position)
        Store(frame, *position);
}

void FrameGetPosition(uint32_t frameId, FramePosition* position) {
    ASSERTMSG(position, "position");
    Frame* frame = FrameRequire(frameId);
    if (position)
        *position = frame ? frame->rect.m_position : FramePosition{};
}

// The offsets are worked out against the parent's client as it is now, and later parent sizes act
// through the anchors. Position 600 and width 100 in a parent 800 wide, anchored right, move to
// 800 when the parent grows to 1000.
void FrameMoveAnchored(uint32_t frameId, FrameVec2 pos, FrameVec2 size, uint32_t anchorFlags) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    const FrameVec2 parent = Dims(ParentClient(frame));
    FramePosition p = {anchorFlags, 0, 0, 0, 0};
    AxisToOffsets(anchorFlags & FRAME_ANCHOR_LEFT, anchorFlags & FRAME_ANCHOR_RIGHT, pos.x, size.x, parent.x, &p.left,
                  &p.right);
    AxisToOffsets(anchorFlags & FRAME_ANCHOR_BOTTOM, anchorFlags & FRAME_ANCHOR_TOP, pos.y, size.y, parent.y, &p.bottom,
                  &p.top);
    Store(frame, p);
}

void FrameMove(uint32_t frameId, FrameVec2 pos, FrameVec2 size) {
    FrameMoveAnchored(frameId, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Takes the size from the record, not the laid-out rectangle, so an axis with stored size zero
// goes on being measured. The anchors become left and bottom.
void FrameSetPos(uint32_t frameId, FrameVec2 pos) {
    Frame* frame = FrameRequire(frameId);
    if (frame)
        FrameMove(frameId, pos, Dims(RecordRect(frame)));
}

// A zero dimension hands that axis back to measuring. An axis anchored at both edges does not
// change.
void FrameSetSize(uint32_t frameId, FrameVec2 dims) {
    if (Frame* frame = FrameRequire(frameId))
        Resize(frame, dims.x, dims.y, true, true);
}

void FrameSetWidth(uint32_t frameId, float width) {
    if (Frame* frame = FrameRequire(frameId))
        Resize(frame, width, 0, true, false);
}

void FrameSetHeight(uint32_t frameId, float height) {
    if (Frame* frame = FrameRequire(frameId))
        Resize(frame, 0, height, false, true);
}

// A zero on an axis leaves the minimum to the form, as MinSize fills it in.
void FrameSetMinSize(uint32_t frameId, FrameVec2 dims) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    const uint16_t w = Clamp16(dims.x), h = Clamp16(dims.y);
    if (w == frame->rect.m_minWidth && h == frame->rect.m_minHeight)
        return;
    frame->rect.m_minWidth = w;
    frame->rect.m_minHeight = h;
    FrameLayoutQueue(frame);
}

// FrameNonclientResize applies these limits; FrameCalcRect does not, so sizes set directly may
// exceed them.
void FrameSetMaxSize(uint32_t frameId, FrameVec2 dims) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    const uint16_t w = Clamp16(dims.x), h = Clamp16(dims.y);
    if (w == frame->rect.m_maxWidth && h == frame->rect.m_maxHeight)
        return;
    frame->rect.m_maxWidth = w;
    frame->rect.m_maxHeight = h;
    FrameLayoutQueue(frame);
}

void FrameSetScrollOffset(uint32_t frameId, FrameVec2 offset) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    // Offsets are kept as whole units within 16 bits: 12.6 becomes 13, and values beyond the range
    // stop at its ends.
    const int16_t x = (int16_t)RoundUi(std::clamp(offset.x, -32768.0f, 32767.0f));
    const int16_t y = (int16_t)RoundUi(std::clamp(offset.y, -32768.0f, 32767.0f));
    // The first call marks the frame as scrolled, even for a zero offset, which makes
    // FrameApplyRect cut its visible rectangle to its client. The frame needs a layout for that;
    // later offsets move just the children.
    if (!frame->state.Test(FRAME_STATE_SCROLLED)) {
        FrameStateChange(frame, FRAME_STATE_SCROLLED, 0, 0);
        FrameLayoutQueue(frame);
    }
    if (x == frame->rect.m_scrollX && y == frame->rect.m_scrollY)
        return;
    frame->rect.m_scrollX = x;
    frame->rect.m_scrollY = y;
    QueueChildren(frame);
}

void FrameInvalidateLayout(uint32_t frameId) {
    if (Frame* frame = FrameRequire(frameId)) {
        FrameStateChange(frame, FRAME_STATE_RECT_DIRTY, 0, 0);
        FrameLayoutQueue(frame);
    }
}

// For a frame whose content may need another size. The ancestors and the parent's notification
// come first; the frame itself is queued only if its own size depends on measuring.
void FrameRequestResize(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    const uint32_t id = frame->msg.m_id;
    ParentSteps(frame, Parent(frame));
    if (!Frame::Validate(id))
        return;
    FrameNotifyInternal(frame, FRAME_NOTIFY_RESIZE, nullptr, nullptr);
    if (!Frame::Validate(id))
        return;
    // With both extents stored the content has no say in the size. Otherwise the form may still
    // supply the zero axis, and a layout is queued only where it does not.
    const FrameVec2 stored = Dims(RecordRect(frame));
    if (stored.x && stored.y)
        return;
    const FrameVec2 parentDims = Dims(ParentClient(frame));
    const FrameVec2 form =
        FrameGetHooks()->formCalcSize(frame, FrameVec2{RoundUi(parentDims.x), RoundUi(parentDims.y)});
    if ((!stored.x && !form.x) || (!stored.y && !form.y))
        FrameLayoutQueue(frame);
}

// ---- queries ----------------------------------------------------------------------------------------

FrameRect FrameGetBorder(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? Border(frame) : FrameRect{};
}

FrameRect FrameGetVisibleRect(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->rect.m_visible : FrameRect{};
}

FrameRect FrameGetClientRect(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->rect.m_client : FrameRect{};
}

FrameRect FrameGetFrameRect(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? frame->rect.m_frame : FrameRect{};
}

FrameVec2 FrameGetMinSize(uint32_t frameId) {
    Frame* frame = FrameRequire(frameId);
    return frame ? MinSize(frame) : FrameVec2{0, 0};
}

FrameVec2 FrameCalcFitDims(uint32_t frameId, FrameVec2 maxDims) {
    Frame* frame = FrameRequire(frameId);
    return frame ? FitDims(frame, maxDims) : FrameVec2{0, 0};
}

FrameVec2 FrameCalcSize(uint32_t frameId) {
    return FrameCalcFitDims(frameId, FrameVec2{0, 0});
}

// Positions are relative to the parent's client corner and come from the last stored rectangles.
// Each output may be null, and all stay untouched if the frame does not exist.
void FrameGetRectInfo(uint32_t frameId, FrameVec2* posInParent, FrameVec2* dims, FrameVec2* parentDims,
                      uint32_t* anchorFlags) {
    Frame* frame = FrameOrRoot(frameId);
    if (!frame)
        return;
    const FrameRect pc = ParentClient(frame);
    const FrameRect& f = frame->rect.m_frame;
    if (posInParent)
        *posInParent = FrameVec2{f.left - pc.left, f.bottom - pc.bottom};
    if (dims)
        *dims = Dims(f);
    if (parentDims)
        *parentDims = Dims(pc);
    if (anchorFlags)
        *anchorFlags = frame->rect.m_position.anchorFlags;
}

void FrameMapPoint(FrameVec2* out, uint32_t srcFrameId, FrameVec2 point, uint32_t dstFrameId) {
    ASSERTMSG(out, "out");
    if (!out)
        return;
    *out = FrameVec2{0, 0};
    ASSERTMSG(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    if (srcFrameId == dstFrameId)
        return;
    // Both client origins are in screen coordinates, so their difference converts the point: x 5
    // in a client at 100 is 65 in one at 40. On failure the result stays at zero.
    Frame* src = FrameOrRoot(srcFrameId);
    Frame* dst = FrameOrRoot(dstFrameId);
    if (!src || !dst)
        return;
    *out = FrameVec2{point.x + src->rect.m_client.left - dst->rect.m_client.left,
                     point.y + src->rect.m_client.bottom - dst->rect.m_client.bottom};
}

// Maps -1 to 1 onto the client's extent, so 0 in a width of 200 gives 100. The result is relative
// to the client's corner, not the screen.
void FrameMapNormalizedPoint(FrameVec2* out, uint32_t frameId, FrameVec2 point) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || !out)
        return;
    const FrameRect& c = frame->rect.m_client;
    ASSERTMSG(RectValid(c), "MathRectIsValid(rect)");
    *out = FrameVec2{(point.x + 1) / 2 * Width(c), (point.y + 1) / 2 * Height(c)};
}

void FrameUnmapNormalizedPoint(FrameVec2* out, uint32_t frameId, FrameVec2 point) {
    Frame* frame = FrameRequire(frameId);
    if (!frame || !out)
        return;
    // The inverse mapping. An axis without extent gives 0, the middle, instead of dividing by
    // zero.
    const FrameVec2 d = Dims(frame->rect.m_client);
    *out = FrameVec2{d.x ? point.x / d.x * 2 - 1 : 0, d.y ? point.y / d.y * 2 - 1 : 0};
}

// ---- margins ----------------------------------------------------------------------------------------

void FrameSetMargins(uint32_t frameId, uint32_t placementFlags, FrameRect* margins, FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    Frame* frame = FrameRequire(frameId);
    if (!frame || !margins)
        return;
    // Zeroed parameters carry no input bits, so sizes come from the fill flags or from measuring.
    FrameMarginsParams own = {};
    CalcMargins(frame, placementFlags, margins, params ? params : &own, true);
}

// Measures without moving the frame, though consume flags still shrink margins, so a series of
// calls rehearses a whole stack.
void FrameCalcMargins(uint32_t frameId, uint32_t placementFlags, FrameRect* margins, FrameVec2* occupiedDims,
                      FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    Frame* frame = FrameRequire(frameId);
    if (!frame || !margins)
        return;
    FrameMarginsParams own = {};
    FrameMarginsParams* p = params ? params : &own;
    CalcMargins(frame, placementFlags, margins, p, false);
    if (!occupiedDims)
        return;
    // Sizes add up along a consumed axis and the largest counts across it: 100 by 30 and 80 by 40
    // stacked vertically occupy 100 by 70. The caller supplies the starting value.
    occupiedDims->x = placementFlags & FRAME_MARGINS_CONSUME_H ? occupiedDims->x + p->placedWidth
                                                               : std::max(occupiedDims->x, p->placedWidth);
    occupiedDims->y = placementFlags & FRAME_MARGINS_CONSUME_V ? occupiedDims->y + p->placedHeight
                                                               : std::max(occupiedDims->y, p->placedHeight);
}

// An edge stops at the opposite one, so the margins cannot cross: a left inset of 130 in 0 to 100
// leaves an empty range at 100.
void FrameMarginsInset(float x, uint32_t marginsFlags, FrameRect* margins) {
    ASSERTMSG(marginsFlags & FRAME_MARGINS_EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    if (!margins)
        return;
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        margins->bottom = std::min(margins->bottom + x, margins->top);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        margins->left = std::min(margins->left + x, margins->right);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        margins->right = std::max(margins->right - x, margins->left);
    if (marginsFlags & FRAME_MARGINS_TOP)
        margins->top = std::max(margins->top - x, margins->bottom);
}

void FrameMarginsConsume(float x, uint32_t marginsFlags, FrameRect* margins, FrameVec2* occupiedDims) {
    if (!margins)
        return;
    const FrameVec2 before = Dims(*margins);
    FrameMarginsInset(x, marginsFlags, margins);
    // Adds what was really removed, not what was asked for: with 20 units left, consuming 30 adds
    // 20.
    if (occupiedDims) {
        occupiedDims->x += before.x - Width(*margins);
        occupiedDims->y += before.y - Height(*margins);
    }
}
