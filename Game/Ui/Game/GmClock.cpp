// GmClock: the recharge sweep over skill icons (see GmClock.h).
//
// Every clock draws with one shared translucent black material, made by the first clock
// and closed by the last. A total of zero seconds counts as run out: the sweep is left
// as it was, and no angle is computed from 0 / 0.
#include "Game/Ui/Game/GmClock.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kClockPi = 3.14159265358979f;

// The angle up to which each side's edge runs, the slope of the corner that ends it,
// and the side; angle 0 is the middle of the edge y = y1.
struct ClockBreak {
    float angle;
    float slope;
    unsigned side;
};
const ClockBreak s_clockBreaks[] = {
    {kClockPi / 4, 1, 3},
    {3 * kClockPi / 4, -1, 2},
    {5 * kClockPi / 4, 1, 1},
    {7 * kClockPi / 4, -1, 0},
    {2 * kClockPi, 0, 3},
};
constexpr unsigned kClockBreaks = sizeof(s_clockBreaks) / sizeof(s_clockBreaks[0]);

unsigned s_count;
HGrMaterial s_material;

GmClockVertex ClockVertex(float x, float y) {
    return GmClockVertex{x, y, 0, 0xFFFFFFFF, 0.5f, 0.5f};
}

} // namespace

MathVec2 GmClockEdgePoint(const MathRect& rect, unsigned side, float slope) {
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    const float hw = (rect.right - rect.left) / 2, hh = (rect.bottom - rect.top) / 2;
    switch (side) {
        case 0:
            return MathVec2{rect.left, cy - hw / slope};
        case 1:
            return MathVec2{cx - hh * slope, rect.top};
        case 2:
            return MathVec2{rect.right, cy + hw / slope};
        case 3:
            return MathVec2{cx + hh * slope, rect.bottom};
        default:
            ASSERTMSG(false, "No valid case for switch variable 'side'");
            return MathVec2{cx, cy};
    }
}

CGmClock::CGmClock(float seconds) : m_seconds(seconds) {
    m_dynaset = GrDynasetCreate(GM_CLOCK_FVF, 0);
    if (!s_count++)
        s_material = GrBuildSolidMaterial(GM_CLOCK_COLOR, GM_CLOCK_MATERIAL_FLAGS, 0);
}

CGmClock::~CGmClock() {
    HandleCloseSafe(m_dynaset);
    m_dynaset = nullptr;
    ASSERTMSG(s_count, "s_count");
    if (!s_count)
        return;
    if (!--s_count) {
        HandleCloseSafe(s_material);
        s_material = nullptr;
    }
}

unsigned CGmClock::Count() {
    return s_count;
}

HGrMaterial CGmClock::SharedMaterial() {
    return s_material;
}

void CGmClock::SetTime(float elapsedSeconds, float seconds) {
    ASSERTMSG(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    m_elapsed = std::min(elapsedSeconds, seconds);
    m_seconds = seconds;
    Rebuild();
}

bool CGmClock::Advance(float seconds) {
    m_elapsed = std::min(m_seconds, m_elapsed + seconds);
    Rebuild();
    return m_elapsed < m_seconds;
}

HGrModel CGmClock::CreateModel(const MathRect& rect) {
    m_rect = rect;
    Rebuild();
    if (!m_dynaset || !s_material)
        return nullptr;
    const void* geometry = m_dynaset;
    HGrModel model = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    if (!model)
        return nullptr;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetCategory(model, GM_CLOCK_MODEL_CATEGORY);
    return model;
}

void CGmClock::Rebuild() {
    ASSERTMSG(MathRectIsValid(m_rect), "MathRectIsValid(rect)");
    if (!m_dynaset || !(m_seconds > 0))
        return;
    const float angle = m_elapsed / m_seconds * 2 * kClockPi;
    unsigned k = 0;
    while (k < kClockBreaks && !(s_clockBreaks[k].angle > angle))
        ++k;
    if (k == kClockBreaks)
        return; // run out: the last sweep stays
    GmClockVertex* v = (GmClockVertex*)GrDynasetLockVertices(m_dynaset, (kClockBreaks - k) * 3);
    if (!v)
        return;
    const float cx = (m_rect.left + m_rect.right) / 2, cy = (m_rect.top + m_rect.bottom) / 2;
    MathVec2 previous = GmClockEdgePoint(m_rect, s_clockBreaks[k].side, std::sin(angle) / std::cos(angle));
    for (unsigned i = k; i < kClockBreaks; ++i) {
        const MathVec2 corner = GmClockEdgePoint(m_rect, s_clockBreaks[i].side, s_clockBreaks[i].slope);
        *v++ = ClockVertex(cx, cy);
        *v++ = ClockVertex(previous.x, previous.y);
        *v++ = ClockVertex(corner.x, corner.y);
        previous = corner;
    }
    const float boxMin[3] = {m_rect.left, m_rect.top, 0}, boxMax[3] = {m_rect.right, m_rect.bottom, 0};
    GrDynasetUnlockVertices(m_dynaset, boxMin, boxMax);
}
