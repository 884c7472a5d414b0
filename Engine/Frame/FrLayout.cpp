// FrLayout: layout rules: each rule places one child of a frame at a side or corner of
// the frame's client area, at the child's natural size, every time the frame is laid
// out; together the rules give a frame without a size of its own its natural size.
//
// Guarantees: a rule whose child is missing places nothing and adds nothing to the
// measured size; a placed child stays inside the client area unless it is larger
// than it (then it sits at 0 on that axis and keeps its size); a child's handler that
// destroys the frame, the child or the rules while a rule runs ends the run cleanly.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <algorithm>

namespace {

constexpr uint32_t SIDE_FLAGS = FRAME_LAYOUT_LEFT | FRAME_LAYOUT_RIGHT;
constexpr uint32_t END_FLAGS = FRAME_LAYOUT_BOTTOM | FRAME_LAYOUT_TOP;
constexpr unsigned REGIONS = 9;

// Regions of the layout state: bottom row, middle row, top row, each centre, left, right.
enum : unsigned {
    REGION_BOTTOM = 0,
    REGION_BOTTOM_LEFT = 1,
    REGION_BOTTOM_RIGHT = 2,
    REGION_CENTRE = 3,
    REGION_LEFT = 4,
    REGION_RIGHT = 5,
    REGION_TOP = 6,
    REGION_TOP_LEFT = 7,
    REGION_TOP_RIGHT = 8,
};
// Rows left to right (centre in the middle) and columns bottom to top.
constexpr unsigned ROWS[3][3] = {{REGION_BOTTOM_LEFT, REGION_BOTTOM, REGION_BOTTOM_RIGHT},
                                 {REGION_LEFT, REGION_CENTRE, REGION_RIGHT},
                                 {REGION_TOP_LEFT, REGION_TOP, REGION_TOP_RIGHT}};
constexpr unsigned COLUMNS[3][3] = {{REGION_BOTTOM_LEFT, REGION_LEFT, REGION_TOP_LEFT},
                                    {REGION_BOTTOM, REGION_CENTRE, REGION_TOP},
                                    {REGION_BOTTOM_RIGHT, REGION_RIGHT, REGION_TOP_RIGHT}};

// What one rule placed, for rules that refer to the ones before them.
struct FrLayoutPlaced {
    int32_t childCode;
    uint32_t flags;
    FrameRect rect;
};

struct FrLayoutState {
    FrameVec2 size;
    FrameRect regions[REGIONS];
    TArray<FrLayoutPlaced> anchorFlags;

    explicit FrLayoutState(FrameVec2 dims) : size(dims) {
        const float w = dims.x, h = dims.y;
        const FrameVec2 starts[REGIONS] = {{w / 2, 0}, {0, 0},     {w, 0}, {w / 2, h / 2}, {0, h / 2},
                                           {w, h / 2}, {w / 2, h}, {0, h}, {w, h}};
        for (unsigned i = 0; i < REGIONS; ++i)
            regions[i] = FrameRect{starts[i].x, starts[i].y, starts[i].x, starts[i].y};
    }
};

unsigned RegionOf(uint32_t flags) {
    const unsigned row = flags & FRAME_LAYOUT_BOTTOM ? 0 : flags & FRAME_LAYOUT_TOP ? 2 : 1;
    const unsigned column = flags & FRAME_LAYOUT_LEFT ? 0 : flags & FRAME_LAYOUT_RIGHT ? 2 : 1;
    return ROWS[row][column];
}

bool IsEmpty(const FrameRect& r) {
    return r.right <= r.left && r.top <= r.bottom;
}

// One axis of a placement: the edge flags choose near, far or centre; the offset
// follows; the clamp keeps the child inside unless it is larger.
float PlaceAxis(bool nearEdge, bool farEdge, float extent, float size, float offset, bool clamp) {
    float pos = nearEdge ? 0 : farEdge ? extent - size : (extent - size) / 2;
    pos += offset;
    if (clamp)
        pos = std::max(std::min(pos, extent - size), 0.0f);
    return pos;
}

// A row's width or a column's height. The middle region counts twice its larger
// distance from the centre line, since the region is centred; each gap between
// occupied regions adds the font height.
float Span(const FrameRect* regions, const unsigned (&line)[3], bool horizontal, float centre, float gap) {
    auto extent = [&](const FrameRect& r) { return horizontal ? r.right - r.left : r.top - r.bottom; };
    const FrameRect& mid = regions[line[1]];
    const float nearSide = IsEmpty(regions[line[0]]) ? 0 : extent(regions[line[0]]);
    const float farSide = IsEmpty(regions[line[2]]) ? 0 : extent(regions[line[2]]);
    unsigned occupied = 0;
    for (unsigned index : line)
        occupied += IsEmpty(regions[index]) ? 0 : 1;
    if (!occupied)
        return 0;
    float span;
    if (IsEmpty(mid)) {
        span = nearSide + farSide;
    } else {
        const float lo = horizontal ? mid.left : mid.bottom;
        const float hi = horizontal ? mid.right : mid.top;
        span = 2 * std::max(centre - lo, hi - centre) + 2 * std::max(nearSide, farSide);
    }
    return std::max(span + gap * (float)(occupied - 1), 0.0f);
}

} // namespace

// The rule object: placed in order, deleted last first.
struct FrLayoutRule {
    int32_t childCode;
    uint32_t flags;
    int32_t siblingCode; // kept for rules placed against a sibling; none uses it yet
    FrameVec2 offset;
    FrameVec2 size;

    // Adjusts a measured natural size. Rules of the client area change nothing.
    void Finish(FrameVec2*) const {}
    bool PlacesChild(int32_t code) const { return code == childCode; }
    // False when the frame died meanwhile.
    bool Place(Frame* frame, FrLayoutState* state, bool apply) const;
};

bool FrLayoutRule::Place(Frame* frame, FrLayoutState* state, bool apply) const {
    const uint32_t frameId = frame->msg.m_id;
    const FrameVec2 area = state->size;
    uint32_t childId = FrameGetChild(frameId, childCode);
    Frame* child = childId ? Frame::FromId(childId) : nullptr;
    if (child && !apply && (child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return true;
    FrameVec2 dims = {0, 0};
    bool popup = false;
    if (child) {
        dims = size;
        // Its size changes now lay this frame out again.
        child->styles |= FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
        popup = (child->styles & FRAME_STYLE_POPUP) != 0;
        if (!dims.x || !dims.y) {
            const FrameVec2 natural = FrameCalcFitDims(childId, area);
            if (!Frame::Validate(frameId))
                return false;
            if (!Frame::Validate(childId))
                childId = 0;
            if (!dims.x)
                dims.x = natural.x;
            if (!dims.y)
                dims.y = natural.y;
        }
        dims.x = std::max(dims.x, 0.0f);
        dims.y = std::max(dims.y, 0.0f);
    }
    const float x = PlaceAxis(flags & FRAME_LAYOUT_LEFT, flags & FRAME_LAYOUT_RIGHT, area.x, dims.x, offset.x, !popup);
    const float y = PlaceAxis(flags & FRAME_LAYOUT_BOTTOM, flags & FRAME_LAYOUT_TOP, area.y, dims.y, offset.y, !popup);
    const FrameRect placed = {x, y, x + dims.x, y + dims.y};
    FrameRect& region = state->regions[RegionOf(flags)];
    region = FrameRect{std::min(region.left, placed.left), std::min(region.bottom, placed.bottom),
                       std::max(region.right, placed.right), std::max(region.top, placed.top)};
    ArrayAdd(&state->anchorFlags, FrLayoutPlaced{childCode, flags, placed});
    if (apply && childId) {
        FrameSetPos(childId, FrameVec2{x, y});
        if (Frame::Validate(childId))
            FrameSetSize(childId, dims);
    }
    return Frame::Validate(frameId);
}

void FrLayoutPart::Destroy() {
    while (unsigned count = m_rules.Count()) {
        FrLayoutRule* rule = m_rules.Data()[count - 1];
        ArrayResize(&m_rules, 0, count - 1);
        delete rule;
    }
    ArrayClear(&m_rules);
}

namespace {

// Runs every rule in order; a handler may add or drop rules meanwhile, so each is
// fetched afresh. False when the frame died.
bool RunRules(Frame* frame, FrLayoutState* state, bool apply) {
    const uint32_t frameId = frame->msg.m_id;
    for (unsigned i = 0; i < frame->layout.m_rules.Count(); ++i) {
        FrLayoutRule rule = *frame->layout.m_rules.Data()[i];
        if (!rule.Place(frame, state, apply) || !Frame::Validate(frameId))
            return false;
    }
    return true;
}

} // namespace

void FrameLayoutRulesArrange(Frame* frame, FrameVec2 clientDims) {
    if (!frame->layout.m_rules.Count())
        return;
    FrLayoutState state(clientDims);
    RunRules(frame, &state, true);
}

FrameVec2 FrameLayoutRulesMeasure(Frame* frame, FrameVec2 maxDims) {
    if (!frame->layout.m_rules.Count())
        return FrameVec2{0, 0};
    const uint32_t frameId = frame->msg.m_id;
    FrLayoutState state(maxDims);
    if (!RunRules(frame, &state, false))
        return FrameVec2{0, 0};
    const float gap = FrameGetFontHeight(frameId);
    FrameVec2 natural = {0, 0};
    for (const auto& row : ROWS)
        natural.x = std::max(natural.x, Span(state.regions, row, true, maxDims.x / 2, gap));
    for (const auto& column : COLUMNS)
        natural.y = std::max(natural.y, Span(state.regions, column, false, maxDims.y / 2, gap));
    for (unsigned i = 0; Frame::Validate(frameId) && i < frame->layout.m_rules.Count(); ++i)
        frame->layout.m_rules.Data()[i]->Finish(&natural);
    return natural;
}

void FrameAddLayoutRule(uint32_t frameId, int32_t childCode, uint32_t flags, int32_t siblingCode) {
    Frame* frame = FrameRequire(frameId);
    if (!frame)
        return;
    if (!frame->layout.m_rules.Count())
        flags |= FRAME_LAYOUT_PARENT;
    ArrayAdd(&frame->layout.m_rules, new FrLayoutRule{childCode, flags, siblingCode, {0, 0}, {0, 0}});
    FrameRequestResize(frameId);
    if (Frame::Validate(frameId))
        FrameLayoutQueue(frame);
}
