// CompassDraw: what players draw on the compass. A press on the disc starts a stroke,
// moves add knots (world points on a grid of 96 units) at most one per 25 ms, and the
// pending knots go to the game server every 250 ms; the server relays them to the
// party, whose compasses replay them one knot per 25 ms. A click without a line is a
// red ping. Every path fades over five seconds and is drawn as a ribbon along a
// Catmull-Rom spline through its points.
//
// Guarantees: a message never carries more than CHAR_COMPASS_KNOTS knots (more go out
// in further messages in the same step, in order); knots from the server beyond that
// bound, and route points that are not finite, are logged and dropped; the ribbon never
// writes past the vertices and indices it locked, and a path that cannot fit the 16-bit
// indices is left out of the frame rather than drawn wrong; a stroke id returns to the
// free ids when its path ends.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>

static_assert(std::is_standard_layout_v<CompassPath>, "the path's key words lead the record");

namespace {

constexpr uint32_t kPathTexture = 50465;
constexpr uint32_t kPathFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t kModelCategory = 6;
constexpr uint32_t kLayerPath = 4;
constexpr unsigned kMaxVertices = 0xFFFF;
constexpr float kSamples[3] = {0.25f, 0.5f, 0.75f};

uint64_t PathKey(int32_t owner, int32_t stroke) {
    return (uint64_t)(uint32_t)owner | ((uint64_t)(uint32_t)stroke << 32);
}

CompassKnot KnotOf(MathVec2 world) {
    return CompassKnot{MathRoundToInt(world.x / 96.0f), MathRoundToInt(world.y / 96.0f)};
}

bool Before(uint32_t now, uint32_t when) {
    return (int32_t)(when - now) > 0;
}

MathVec2 Normalised(MathVec2 v, MathVec2 fallback) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 1e-6f ? MathVec2{v.x / length, v.y / length} : fallback;
}

} // namespace

// ---- life ---------------------------------------------------------------------------------------------------
void CompassCanvas::DrawCreate() {
    for (int32_t id = 7; id >= 0; --id)
        m_freeStrokes.push_back(id);
    m_lastUpdate = CompassGetSources()->nowMs();
    m_lastKnot = m_lastUpdate;
    m_pathDynaset = GrDynasetCreate(kPathFvf, 0);
    char16_t path[16];
    FileIdToPath(path, kPathTexture);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x10);
    const uint32_t op = 4, layerFlags = 0x1E2;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 4);
    HandleCloseSafe(texture);
    if (m_pathDynaset && material) {
        const void* geometry = m_pathDynaset;
        m_pathModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (m_pathModel)
            GrModelSetCategory(m_pathModel, kModelCategory);
    }
    HandleCloseSafe(material);
}

void CompassCanvas::DrawDestroy() {
    while (CompassPath* path = m_paths.Head()) {
        m_paths.Remove(path);
        delete path;
    }
    HashDestroy(&m_paths);
    HandleCloseSafe(m_pathModel);
    HandleCloseSafe(m_pathDynaset);
    m_pathModel = nullptr;
    m_pathDynaset = nullptr;
}

CompassPath* CompassCanvas::FindPath(int32_t owner, int32_t stroke) const {
    return HashFindKey8(&m_paths, PathKey(owner, stroke));
}

CompassPath* CompassCanvas::NewPath(int32_t owner, int32_t stroke, uint32_t colour) {
    CompassPath* path = new CompassPath{owner, stroke, colour, {}, {}};
    HashLinkInit(&path->link);
    m_paths.Add(path, HashKey8(PathKey(owner, stroke)));
    return path;
}

void CompassCanvas::FreePath(CompassPath* path) {
    if (path->owner == 0)
        m_freeStrokes.push_back(path->stroke);
    m_paths.Remove(path);
    delete path;
}

// A point of the compass frame in the world, about the agent the view is centred on
// now and under the camera's heading now.
MathVec2 CompassCanvas::ToWorld(FrameVec2 point) const {
    const CompassSources* s = CompassGetSources();
    float at[2] = {0, 0};
    s->agentPosition(s->focusAgent(), at);
    MathVec2 r = {0, 1};
    if (!s->locked()) {
        float look[3] = {0, 0, 0};
        s->lookVector(look);
        if (look[0] * look[0] + look[1] * look[1] > 0)
            MathVec2NormalizeTo(&r, MathVec2{look[0], look[1]});
    }
    return CompassCanvasToWorld(m_rect, MathVec2{at[0], at[1]}, r, point);
}

// ---- the player's strokes --------------------------------------------------------------------------------------
void CompassCanvas::StrokeDown(FrameVec2 point) {
    // The last stroke's knots leave first: its id must not be reused under them.
    if (!m_pending.empty() || !HitDisc(point))
        return;
    if (!m_freeStrokes.empty()) {
        m_stroke = m_freeStrokes.front();
        m_freeStrokes.pop_front();
    } else {
        m_stroke = m_nextStroke++;
    }
    // An id is handed out only while no path holds it; should one still hold it, the old
    // path goes without giving the id back a second time.
    if (CompassPath* old = FindPath(0, m_stroke)) {
        m_paths.Remove(old);
        delete old;
    }
    CompassPath* path = NewPath(0, m_stroke, COMPASS_DRAW_COLOUR);
    const MathVec2 world = ToWorld(point);
    path->points.push_back(CompassPathPoint{0, 0, world.x, world.y});
    path->points.push_back(CompassPathPoint{0, 0, world.x, world.y});
    m_lastKnot = CompassGetSources()->nowMs();
    m_drawing = true;
}

void CompassCanvas::StrokeMove(FrameVec2 point) {
    CompassPath* path = m_drawing ? FindPath(0, m_stroke) : nullptr;
    if (!path || path->points.empty())
        return;
    const uint32_t now = CompassGetSources()->nowMs();
    const MathVec2 world = ToWorld(point);
    if (now - m_lastKnot > COMPASS_KNOT_MS) {
        m_lastKnot = now;
        if (m_pending.empty() && path->points.size() == 2)
            m_pending.push_back(KnotOf(MathVec2{path->points[0].x, path->points[0].y}));
        path->points.push_back(CompassPathPoint{0, 0, world.x, world.y});
        m_pending.push_back(KnotOf(world));
    } else {
        path->points.back().x = world.x;
        path->points.back().y = world.y;
    }
}

void CompassCanvas::StrokeUp(FrameVec2 point) {
    CompassPath* path = m_drawing ? FindPath(0, m_stroke) : nullptr;
    m_drawing = false;
    if (!path || path->points.empty())
        return;
    const MathVec2 world = ToWorld(point);
    path->points.back().x = world.x;
    path->points.back().y = world.y;
    m_pending.push_back(KnotOf(world));
    if (path->points.size() < 3 && m_pending.size() == 1) {
        // A click: the others see its single knot as a ping, and so does the player.
        AddPing(world.x, world.y, 0, COMPASS_CLICK_COLOUR, false);
        FreePath(path);
    }
}

void CompassCanvas::SendKnots() {
    const CompassSources* s = CompassGetSources();
    for (size_t at = 0; at < m_pending.size(); at += CHAR_COMPASS_KNOTS) {
        const uint32_t count = (uint32_t)std::min<size_t>(CHAR_COMPASS_KNOTS, m_pending.size() - at);
        int32_t knots[CHAR_COMPASS_KNOTS][2];
        for (uint32_t k = 0; k < count; ++k) {
            knots[k][0] = m_pending[at + k].x;
            knots[k][1] = m_pending[at + k].y;
        }
        s->drawSend((uint32_t)m_stroke, count, knots);
    }
    m_pending.clear();
}

// ---- knots from others and the shown route ------------------------------------------------------------------
void CompassCanvas::AddKnots(const CharCliKnots& knots) {
    if (knots.count > CHAR_COMPASS_KNOTS || (knots.count && !knots.knots)) {
        LogMsg(LOG_ERROR, u"Compass: a drawing of %u knots from %u; more than a message holds, ignored", knots.count,
               knots.a);
        return;
    }
    if (!knots.count)
        return;
    const int32_t owner = (int32_t)knots.a, stroke = (int32_t)knots.b;
    CompassPath* path = FindPath(owner, stroke);
    if (!path) {
        if (knots.count == 1) {
            PingGrid(knots.knots[0], knots.knots[1], COMPASS_CLICK_COLOUR);
            return;
        }
        path = NewPath(owner, stroke, COMPASS_DRAW_COLOUR);
    }
    const uint32_t now = CompassGetSources()->nowMs();
    for (uint32_t k = 0; k < knots.count; ++k)
        path->points.push_back(CompassPathPoint{now + COMPASS_REPLAY_MS * (k + 1), 0,
                                                (float)knots.knots[2 * k] * 96.0f,
                                                (float)knots.knots[2 * k + 1] * 96.0f});
}

void CompassCanvas::ShowPath(uint32_t count, const float* points) {
    if (CompassPath* old = FindPath(-1, -1)) {
        m_paths.Remove(old);
        delete old;
    }
    if (!count || !points)
        return;
    CompassPath* path = NewPath(-1, -1, COMPASS_ROUTE_COLOUR);
    const uint32_t now = CompassGetSources()->nowMs();
    for (uint32_t i = 0; i < count; ++i) {
        const float x = points[4 * i], y = points[4 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            LogMsg(LOG_ERROR, u"Compass: route point %u is not finite; left out", i);
            continue;
        }
        path->points.push_back(CompassPathPoint{now, 0, x, y});
    }
}

// ---- every frame -------------------------------------------------------------------------------------------------
void CompassCanvas::DrawStep(uint32_t now) {
    const uint32_t e = now - m_lastUpdate;
    m_lastUpdate = now;
    const float dt = (float)e / 1000.0f;
    if (m_countdown > e) {
        m_countdown -= e;
    } else {
        const uint32_t over = e - m_countdown;
        m_countdown = over < COMPASS_KNOT_SEND_MS ? COMPASS_KNOT_SEND_MS - over : COMPASS_KNOT_SEND_MS;
        if (!m_pending.empty())
            SendKnots();
    }
    m_points.clear();
    m_intensities.clear();
    m_pathColours.clear();
    m_pathCounts.clear();
    for (CompassPath* path = m_paths.Head(); path;) {
        CompassPath* next = m_paths.Next(path);
        const size_t first = m_points.size();
        for (size_t i = 0; i < path->points.size();) {
            CompassPathPoint& p = path->points[i];
            // A replayed point starts its life when it appears, so a line fades in the
            // order it was drawn.
            const bool waiting = path->owner != 0 && Before(now, p.appear);
            if (!waiting)
                p.age += path->owner != 0 ? std::min(dt, (float)(now - p.appear) / 1000.0f) : dt;
            if (p.age > COMPASS_POINT_SECONDS) {
                path->points.erase(path->points.begin() + (ptrdiff_t)i);
                continue;
            }
            MathVec2 at;
            CompassWorldToCanvas(m_rect, m_centre, m_rotation, MathVec2{p.x, p.y}, COMPASS_PING_LIMIT, &at);
            m_points.push_back(at);
            const float fade = p.age / COMPASS_POINT_SECONDS;
            const float intensity =
                waiting ? 1.0f - (float)(p.appear - now) / (float)COMPASS_REPLAY_MS : 1.0f - fade * fade;
            m_intensities.push_back(std::max(intensity, 0.0f));
            ++i;
        }
        const size_t drawn = m_points.size() - first;
        if (drawn == 1) {
            m_points.pop_back();
            m_intensities.pop_back();
        } else if (drawn >= 2) {
            m_pathColours.push_back(path->colour);
            m_pathCounts.push_back((uint32_t)drawn);
        }
        if (path->points.empty() && !(m_drawing && path->owner == 0 && path->stroke == m_stroke))
            FreePath(path);
        path = next;
    }
    BuildRibbon();
}

void CompassCanvas::BuildRibbon() {
    ASSERTMSG(m_intensities.size() == m_points.size(), "m_intensities.Count() == m_points.Count()");
    // Paths that would overflow the 16-bit indices are left out of this frame.
    unsigned points = 0, paths = 0;
    for (uint32_t n : m_pathCounts) {
        if (CompassRibbonVertices(points + n, paths + 1) > kMaxVertices)
            break;
        points += n;
        ++paths;
    }
    m_ribbonVertices = paths ? CompassRibbonVertices(points, paths) : 0;
    m_ribbonIndices = paths ? CompassRibbonIndices(points, paths) : 0;
    if (!m_pathDynaset)
        return;
    const float zero[3] = {0, 0, 0}, bound[3] = {256, 256, 256};
    if (!paths) {
        GrDynasetLockVertices(m_pathDynaset, 0);
        GrDynasetUnlockVertices(m_pathDynaset, zero, zero);
        GrDynasetSetIndices(m_pathDynaset, 0, nullptr);
        return;
    }
    CompassVertex* vb = (CompassVertex*)GrDynasetLockVertices(m_pathDynaset, m_ribbonVertices);
    if (!vb) {
        GrDynasetUnlockVertices(m_pathDynaset, zero, zero);
        return;
    }
    std::vector<uint16_t> indices;
    indices.reserve(m_ribbonIndices);
    const CompassVertex* const vbTerm = vb + m_ribbonVertices;
    CompassVertex* v = vb;
    const float w = m_rect.x1 - m_rect.x0, h = m_rect.y1 - m_rect.y0;
    const MathVec2 centre = {w / 2, h / 2};
    const float rim = COMPASS_PING_LIMIT * w;
    size_t base = 0;
    for (unsigned pathIndex = 0; pathIndex < paths; ++pathIndex) {
        const unsigned n = m_pathCounts[pathIndex];
        ASSERTMSG(n >= 2, "knotCount >= 2");
        const MathVec2* q = &m_points[base];
        const float* intensity = &m_intensities[base];
        const uint32_t rgb = m_pathColours[pathIndex] & 0xFFFFFF;
        MathVec2 previous = {1, 0};
        bool firstPair = true;
        auto emit = [&](MathVec2 at, MathVec2 tangent, uint32_t colour, float texV) {
            tangent = Normalised(tangent, previous);
            if (tangent.x * previous.x + tangent.y * previous.y < 0)
                tangent = MathVec2{-tangent.x, -tangent.y};
            previous = tangent;
            const MathVec2 side = {-tangent.y * COMPASS_RIBBON_HALF_WIDTH, tangent.x * COMPASS_RIBBON_HALF_WIDTH};
            if (v + 2 > vbTerm) {
                ASSERTMSG(false, "vb < vbTerm");
                return;
            }
            const uint16_t b = (uint16_t)(v - vb);
            *v++ = CompassVertex{at.x - side.x, at.y - side.y, 0, colour, 0, texV};
            *v++ = CompassVertex{at.x + side.x, at.y + side.y, 0, colour, 0.5f, texV};
            if (!firstPair) {
                const uint16_t a = (uint16_t)(b - 2);
                for (uint16_t i : {a, (uint16_t)(a + 2), (uint16_t)(a + 1), (uint16_t)(a + 1), (uint16_t)(a + 2),
                                   (uint16_t)(a + 3)})
                    indices.push_back(i);
            }
            firstPair = false;
        };
        for (unsigned j = 0; j < n; ++j) {
            const uint32_t colour = rgb | ((uint32_t)std::floor(std::min(intensity[j], 1.0f) * 255.0f) << 24);
            const MathVec2 p0 = q[j ? j - 1 : 0], p1 = q[j], p2 = q[j + 1 < n ? j + 1 : j];
            const MathVec2 p3 = j + 2 < n ? q[j + 2] : p2;
            const MathVec2 a = {(-p0.x + 3 * p1.x - 3 * p2.x + p3.x) / 2, (-p0.y + 3 * p1.y - 3 * p2.y + p3.y) / 2};
            const MathVec2 b = {p0.x - 2.5f * p1.x + 2 * p2.x - 0.5f * p3.x, p0.y - 2.5f * p1.y + 2 * p2.y - 0.5f * p3.y};
            const MathVec2 c = {(p2.x - p0.x) / 2, (p2.y - p0.y) / 2};
            emit(p1, c, colour, j == 0 ? 0.0f : j + 1 == n ? 0.5f : 0.25f);
            if (j + 1 == n)
                break;
            for (float t : kSamples) {
                MathVec2 at = {((a.x * t + b.x) * t + c.x) * t + p1.x, ((a.y * t + b.y) * t + c.y) * t + p1.y};
                const MathVec2 off = {at.x - centre.x, at.y - centre.y};
                const float r = std::sqrt(off.x * off.x + off.y * off.y);
                if (r > rim)
                    at = MathVec2{centre.x + off.x / r * rim, centre.y + off.y / r * rim};
                const MathVec2 tangent = {(3 * a.x * t + 2 * b.x) * t + c.x, (3 * a.y * t + 2 * b.y) * t + c.y};
                emit(at, tangent, colour, 0.25f);
            }
        }
        base += n;
    }
    GrDynasetUnlockVertices(m_pathDynaset, zero, bound);
    ASSERTMSG(indices.size() == m_ribbonIndices, "ib < ibTerm");
    GrDynasetSetIndices(m_pathDynaset, (unsigned)indices.size(), indices.data());
}
