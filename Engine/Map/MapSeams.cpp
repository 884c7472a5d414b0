// MapSeams: the map facade's answers to its callers until the map world's own code
// replaces each of them, one definition per function, and the empty world the map's
// queries answer while no map is loaded (MapQuery.cpp asks it then), which tests script.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

namespace {

bool s_walkable;

} // namespace

bool MapEmptyIsPointWalkable(const MapPoint&) {
    return s_walkable;
}

void MapSeamSetWalkable(bool walkable) {
    s_walkable = walkable;
}

void MapSeamReset() {
    s_walkable = false;
}

// ---- forwards of the map facade to its later parts -------------------------------------------------
// Each answers its part's failure value and records the call, in call order.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapLocal.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> s_calls;
std::vector<std::pair<std::string, float>> s_answers;

void Record(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

} // namespace

unsigned MapSeamCallCount() {
    return (unsigned)s_calls.size();
}

const char* MapSeamCall(unsigned index) {
    return index < s_calls.size() ? s_calls[index].c_str() : nullptr;
}

void MapSeamSetAnswer(const char* name, float value) {
    for (auto& answer : s_answers)
        if (answer.first == name) {
            answer.second = value;
            return;
        }
    s_answers.emplace_back(name, value);
}

void MapSeamClearCalls() {
    s_calls.clear();
}

void MapSeamResetAnswers() {
    s_answers.clear();
}

void TrnToggleChunkBorders(void*) {
    Record("TrnToggleChunkBorders");
}
// The empty world's overlays, what the overlay operations do while no map is loaded: none
// is made unless a test asks for recording ones (MapSeamSetOverlaysMade); every operation
// is recorded either way, and a made overlay keeps what it was told and is drawn by
// MapEmptyOverlayRender.
#include "Base/Rtl/Handle.h"

#include <cstring>

namespace {

bool s_overlaysMade;

class CSeamOverlay;
std::vector<CSeamOverlay*> s_overlays;

class CSeamOverlay : public CHandleObject {
public:
    CSeamOverlay() : state{} {
        state.scale = 1.0f;
        state.alpha = 255;
        state.color = 0xFFFFFFFF;
        s_overlays.push_back(this);
    }
    ~CSeamOverlay() override {
        HandleCloseSafe(model);
        HandleCloseSafe(material);
        HandleCloseSafe(dynaset);
        HandleCloseSafe(state.texture);
        for (size_t i = 0; i < s_overlays.size(); ++i)
            if (s_overlays[i] == this) {
                s_overlays.erase(s_overlays.begin() + (long)i);
                break;
            }
    }
    MapSeamOverlay state;
    // Drawing: made at the first frame that draws the overlay; the material again after
    // its texture changed.
    float facing[2] = {0, 0};
    HGrDynaset dynaset = nullptr;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    bool materialStale = true;
};

CSeamOverlay* SeamOverlayObject(HMapOverlay overlay) {
    if (!overlay)
        return nullptr;
    return dynamic_cast<CSeamOverlay*>(HandleGetObject(overlay, HANDLE_KEY_ANY));
}

MapSeamOverlay* SeamOverlay(HMapOverlay overlay) {
    CSeamOverlay* seam = SeamOverlayObject(overlay);
    return seam ? &seam->state : nullptr;
}

// An overlay is drawn as a grid of squares over its patch, every corner half a unit above
// the ground under it, so that it follows the seam's height field; the texture lies in
// the overlay's own frame, turned by its facing, and the patch takes the overlay's colour
// with its alpha. The material is the map's overlay material: one blended layer drawn
// after the opaque world.
constexpr unsigned kSeamOverlayGrid = 8; // squares along a side
constexpr uint32_t kSeamOverlayFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

bool SeamOverlayPrepare(CSeamOverlay* overlay) {
    const MapSeamOverlay& st = overlay->state;
    if (overlay->materialStale) {
        HandleCloseSafe(overlay->material);
        overlay->material = nullptr;
        if (st.texture) {
            // The map's stage words without their texture-transform bit (0x800): the seam's
            // mesh carries its own texture coordinates.
            const uint32_t op = 7 | (st.layerFlags & 8), stage = (st.layerFlags & 2 ? 0x99Au : 0x980u) & ~0x800u;
            overlay->material = GrMaterialCreate(1, &st.texture, &op, &stage, nullptr, nullptr, 0x40, 4);
        }
        if (overlay->model)
            GrModelSetMaterialAll(overlay->model, overlay->material);
        overlay->materialStale = false;
    }
    if (!overlay->material)
        return false;
    if (!overlay->dynaset)
        overlay->dynaset = GrDynasetCreate(kSeamOverlayFvf, 0);
    if (!overlay->model && overlay->dynaset) {
        const void* geometry = overlay->dynaset;
        overlay->model = GrModelCreate(1, &geometry, &overlay->material, nullptr, nullptr);
        if (overlay->model) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(overlay->model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    return overlay->model != nullptr;
}

void SeamOverlayBuildMesh(CSeamOverlay* overlay) {
    const MapSeamOverlay& st = overlay->state;
    float d0 = overlay->facing[0], d1 = overlay->facing[1];
    if (d0 == 0 && d1 == 0)
        d1 = 1; // not turned before its first facing
    float x0 = st.rect[0], y0 = st.rect[1], x1 = st.rect[2], y1 = st.rect[3];
    float scaleU, scaleV;
    if (st.circle) {
        const float r = st.radius > 0 ? st.radius : 1.0f;
        x0 = y0 = -r;
        x1 = y1 = r;
        scaleU = scaleV = 0.5f / r;
    } else {
        scaleU = x1 > x0 ? 1.0f / (x1 - x0) : 1.0f;
        scaleV = y1 > y0 ? -1.0f / (y1 - y0) : -1.0f;
    }
    const float callerScale = st.scale > 0 ? st.scale : 1.0f;
    scaleU /= callerScale;
    scaleV /= callerScale;
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    constexpr unsigned side = kSeamOverlayGrid + 1;
    float* out = (float*)GrDynasetLockVertices(overlay->dynaset, side * side);
    float boxMin[3] = {1e30f, 1e30f, 1e30f}, boxMax[3] = {-1e30f, -1e30f, -1e30f};
    for (unsigned j = 0; j < side; ++j)
        for (unsigned i = 0; i < side; ++i) {
            const float lx = x0 + (x1 - x0) * (float)i / kSeamOverlayGrid;
            const float ly = y0 + (y1 - y0) * (float)j / kSeamOverlayGrid;
            const float x = st.position.x + d1 * lx - d0 * ly, y = st.position.y + d0 * lx + d1 * ly;
            const float v[5] = {x, y, MapGetAltitude(MapPoint{x, y, st.position.plane, 0}, 0) - 0.5f,
                                0.5f + (lx - cx) * scaleU, 0.5f + (ly - cy) * scaleV};
            for (unsigned k = 0; k < 3; ++k) {
                boxMin[k] = v[k] < boxMin[k] ? v[k] : boxMin[k];
                boxMax[k] = v[k] > boxMax[k] ? v[k] : boxMax[k];
            }
            if (out)
                memcpy(out + (size_t)(j * side + i) * 5, v, sizeof(v));
        }
    GrDynasetUnlockVertices(overlay->dynaset, boxMin, boxMax);
    uint16_t* indices = GrDynasetLockIndices(overlay->dynaset, kSeamOverlayGrid * kSeamOverlayGrid * 6);
    for (unsigned j = 0; indices && j < kSeamOverlayGrid; ++j)
        for (unsigned i = 0; i < kSeamOverlayGrid; ++i) {
            const uint16_t a = (uint16_t)(j * side + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + side),
                           d = (uint16_t)(c + 1);
            const uint16_t quad[6] = {a, c, b, b, c, d};
            memcpy(indices + (j * kSeamOverlayGrid + i) * 6, quad, sizeof(quad));
        }
    GrDynasetUnlockIndices(overlay->dynaset);
    // The colour's alpha weighed by the overlay's own.
    const uint32_t alpha = ((st.color >> 24) * st.alpha + 127) / 255;
    const uint32_t color = (st.color & 0x00FFFFFF) | alpha << 24;
    GrModelSetSubmodelColor(overlay->model, 0, &color);
}

HMapOverlay MakeSeamOverlay(bool circle, const float* rect, float radius, uint32_t layerCount,
                            const HGrTexture* textures, const uint32_t* layerFlags) {
    if (!s_overlaysMade)
        return nullptr;
    CSeamOverlay* overlay = new CSeamOverlay();
    overlay->state.circle = circle;
    for (unsigned i = 0; rect && i < 4; ++i)
        overlay->state.rect[i] = rect[i];
    overlay->state.radius = radius;
    if (layerCount && textures && textures[0])
        overlay->state.texture = (HGrTexture)HandleDuplicate(textures[0]);
    overlay->state.layerFlags = layerCount && layerFlags ? layerFlags[0] : 0;
    return (HMapOverlay)HandleCreate(overlay, "HMapOverlay", HANDLE_KEY_ANY, nullptr, nullptr);
}

} // namespace

void MapSeamSetOverlaysMade(bool made) {
    s_overlaysMade = made;
}
void MapEmptyOverlayRender(TArray<HGrModel>* models) {
    for (CSeamOverlay* overlay : s_overlays) {
        const MapSeamOverlay& st = overlay->state;
        if (st.hidden || !st.alpha || !(st.color >> 24) || !SeamOverlayPrepare(overlay))
            continue;
        SeamOverlayBuildMesh(overlay);
        ArrayAdd(models, overlay->model);
    }
}
const MapSeamOverlay* MapSeamGetOverlay(HMapOverlay overlay) {
    return SeamOverlay(overlay);
}
unsigned MapSeamOverlayCount() {
    return (unsigned)s_overlays.size();
}
const MapSeamOverlay* MapSeamOverlayAt(unsigned index) {
    return index < s_overlays.size() ? &s_overlays[index]->state : nullptr;
}

HMapOverlay MapEmptyOverlayCreateRect(const float rect[4], uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags) {
    Record("MapOverlayCreateRect(%g, %g, %g, %g, %u)", rect[0], rect[1], rect[2], rect[3], layerCount);
    return MakeSeamOverlay(false, rect, 0.0f, layerCount, textures, layerFlags);
}
HMapOverlay MapEmptyOverlayCreateCircle(float radius, uint32_t layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags) {
    Record("MapOverlayCreateCircle(%g, %u)", radius, layerCount);
    return MakeSeamOverlay(true, nullptr, radius, layerCount, textures, layerFlags);
}
HGrTexture MapEmptyOverlayGetLayerTexture(HMapOverlay overlay, uint32_t index) {
    Record("MapOverlayGetLayerTexture(%u)", index);
    MapSeamOverlay* state = SeamOverlay(overlay);
    return state && index == 0 && state->texture ? (HGrTexture)HandleDuplicate(state->texture) : nullptr;
}
void MapEmptyOverlayHide(HMapOverlay overlay) {
    Record("MapOverlayHide");
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->hidden = true;
}
void MapEmptyOverlayShow(HMapOverlay overlay) {
    Record("MapOverlayShow");
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->hidden = false;
}
void MapEmptyOverlaySetColor(HMapOverlay overlay, uint32_t color) {
    Record("MapOverlaySetColor(0x%08x)", color);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->color = color;
}
void MapEmptyOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
    Record("MapOverlaySetAlpha(%u)", alpha);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->alpha = alpha;
}
void MapEmptyOverlaySetParams(HMapOverlay, uint32_t count, const MapOverlayParam*) {
    Record("MapOverlaySetParams(%u)", count);
}
void MapEmptyOverlaySetPosition(HMapOverlay overlay, const MapPoint& point, const float facing[2]) {
    Record("MapOverlaySetPosition(%g, %g, %u, %g, %g)", point.x, point.y, point.plane, facing[0], facing[1]);
    if (CSeamOverlay* seam = SeamOverlayObject(overlay)) {
        seam->state.position = point;
        seam->facing[0] = facing[0];
        seam->facing[1] = facing[1];
    }
}
void MapEmptyOverlaySetScale(HMapOverlay overlay, float scale) {
    Record("MapOverlaySetScale(%g)", scale);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->scale = scale;
}
void MapEmptyOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    Record("MapOverlaySetRect(%g, %g, %g, %g)", rect[0], rect[1], rect[2], rect[3]);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        for (unsigned i = 0; i < 4; ++i)
            state->rect[i] = rect[i];
}
void MapEmptyOverlaySetRadius(HMapOverlay overlay, float radius) {
    Record("MapOverlaySetRadius(%g)", radius);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->radius = radius;
}
void MapEmptyOverlaySetLayerTexture(HMapOverlay overlay, uint32_t index, HGrTexture texture) {
    Record("MapOverlaySetLayerTexture(%u, %s)", index, texture ? "texture" : "null");
    MapSeamOverlay* state = SeamOverlay(overlay);
    if (!state || index != 0)
        return;
    HGrTexture old = state->texture;
    state->texture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    HandleCloseSafe(old);
    SeamOverlayObject(overlay)->materialStale = true;
}

// ---- the path queries of an empty map ---------------------------------------------------------
// Nothing stands anywhere: distances are straight, a walk reaches its end, a path is
// its goal alone and no obstacle is ever met. A test may script each answer.
#include <cmath>

namespace {

MapSeamPathQueries s_pathQueries;

} // namespace

float MapEmptyQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight) {
    if (s_pathQueries.pathDistance)
        return s_pathQueries.pathDistance(a, b, maximum, straight);
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    float distance = std::sqrt(dx * dx + dy * dy);
    return distance > maximum + 1.0f ? maximum + 1.0f : distance;
}

void MapEmptyWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount,
                        uint32_t* count, MapPoint* points) {
    if (s_pathQueries.walkDirect)
        return s_pathQueries.walkDirect(start, direction, mode, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = MapPoint{start.x + direction[0], start.y + direction[1], start.plane, 0};
    *count = 1;
}

void MapEmptyFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                      MapPoint* points) {
    if (s_pathQueries.findPath)
        return s_pathQueries.findPath(from, to, radius, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = to;
    *count = 1;
}

float MapEmptyQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
                            float centre[2], float* obstacleRadius) {
    if (s_pathQueries.obstacle)
        return s_pathQueries.obstacle(start, velocity, radius, bounds, centre, obstacleRadius);
    centre[0] = centre[1] = 0.0f;
    *obstacleRadius = 0.0f;
    return (float)HUGE_VAL;
}

void MapSeamSetPathQueries(const MapSeamPathQueries* queries) {
    s_pathQueries = queries ? *queries : MapSeamPathQueries{};
}

// ---- the ground and the visible cells of an empty map ---------------------------------------
// A flat ground everywhere; every cell of a partition can be seen.
#include "Engine/Services/Partition/Partition.h"

namespace {

bool s_groundFound = true;
float s_groundAltitude;
float s_groundNormal[3] = {0.0f, 0.0f, -1.0f};
float s_seamRect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
unsigned s_altitudeQueries;

} // namespace

void MapEmptyGetRect(float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = s_seamRect[i];
}

// A height field of 96-unit squares when a test set one: each square is cut by its
// diagonal y - x = constant, and each half is a plane through its three corners.
namespace {

constexpr float kSeamSquare = 96.0f;
std::vector<float> s_heights;
unsigned s_heightColumns, s_heightRows;
float s_heightOrigin[2];

float SeamCorner(int column, int row) {
    column = column < 0 ? 0 : column > (int)s_heightColumns ? (int)s_heightColumns : column;
    row = row < 0 ? 0 : row > (int)s_heightRows ? (int)s_heightRows : row;
    return s_heights[(size_t)row * (s_heightColumns + 1) + (size_t)column];
}

// The height and its slopes along x and y (per unit) at a point of the field.
float SeamFieldHeight(float x, float y, float slope[2]) {
    const float fx = (x - s_heightOrigin[0]) / kSeamSquare, fy = (y - s_heightOrigin[1]) / kSeamSquare;
    const int column = (int)std::floor(fx), row = (int)std::floor(fy);
    float u = fx - (float)column, v = fy - (float)row;
    if (fx < 0 || fx >= (float)s_heightColumns)
        u = fx < 0 ? 0.0f : 1.0f;
    if (fy < 0 || fy >= (float)s_heightRows)
        v = fy < 0 ? 0.0f : 1.0f;
    const float h00 = SeamCorner(column, row), h10 = SeamCorner(column + 1, row);
    const float h01 = SeamCorner(column, row + 1), h11 = SeamCorner(column + 1, row + 1);
    float dx, dy;
    if (u >= v) { // below the diagonal: corners (0, 0), (1, 0), (1, 1)
        dx = h10 - h00;
        dy = h11 - h10;
    } else { // above it: corners (0, 0), (0, 1), (1, 1)
        dx = h11 - h01;
        dy = h01 - h00;
    }
    if (slope) {
        slope[0] = dx / kSeamSquare;
        slope[1] = dy / kSeamSquare;
    }
    return h00 + u * dx + v * dy;
}

} // namespace

void MapSeamSetHeightField(const float origin[2], unsigned columns, unsigned rows, const float* heights) {
    s_heights.clear();
    if (!heights || !columns || !rows)
        return;
    s_heights.assign(heights, heights + (size_t)(columns + 1) * (rows + 1));
    s_heightColumns = columns;
    s_heightRows = rows;
    s_heightOrigin[0] = origin[0];
    s_heightOrigin[1] = origin[1];
}

float MapEmptyGetAltitude(const MapPoint& point) {
    if (!s_groundFound)
        return 0.0f;
    return s_heights.empty() ? s_groundAltitude : SeamFieldHeight(point.x, point.y, nullptr);
}

void MapEmptyGetGroundNormal(const MapPoint& point, float normal[3]) {
    float slope[2] = {0, 0};
    if (point.plane == 0 && s_groundFound && !s_heights.empty()) {
        SeamFieldHeight(point.x, point.y, slope);
    } else if (point.plane == 0 && s_groundFound) {
        for (unsigned i = 0; i < 3; ++i)
            normal[i] = s_groundNormal[i];
        return;
    }
    // z = h(x, y) grows downward, so the upward normal is (h_x, h_y, -1) made unit.
    const float length = std::sqrt(slope[0] * slope[0] + slope[1] * slope[1] + 1.0f);
    normal[0] = slope[0] / length;
    normal[1] = slope[1] / length;
    normal[2] = -1.0f / length;
}

bool MapEmptyQueryAltitude(const MapPoint& point, float* altitude, float normal[3]) {
    ++s_altitudeQueries;
    if (!s_groundFound)
        return false;
    if (!s_heights.empty()) {
        if (altitude)
            *altitude = SeamFieldHeight(point.x, point.y, nullptr);
        if (normal)
            MapEmptyGetGroundNormal(MapPoint{point.x, point.y, 0, 0}, normal);
        return true;
    }
    if (altitude)
        *altitude = s_groundAltitude;
    for (unsigned i = 0; normal && i < 3; ++i)
        normal[i] = s_groundNormal[i];
    return true;
}

// ---- the terrain's ray and line queries of a map not made yet -----------------------------------
// Answered from the same ground as the altitude: the flat ground, or the height field.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <algorithm>

namespace {

constexpr float kSeamRayLimit = 40000.0f;
constexpr float kSeamRayStep = 8.0f;

// How far the ray's point lies below the ground (z grows downward).
float SeamBelowGround(const MathVec3& origin, const MathVec3& direction, float t) {
    const float x = origin.x + direction.x * t, y = origin.y + direction.y * t, z = origin.z + direction.z * t;
    const float ground = s_heights.empty() ? s_groundAltitude : SeamFieldHeight(x, y, nullptr);
    return z - ground;
}

} // namespace

bool MapEmptyIntersectTerrain(const MathVec3& origin, const MathVec3& direction, float* distance) {
    if (!s_groundFound || !distance)
        return false;
    const float limit = std::min(*distance, kSeamRayLimit);
    if (s_heights.empty()) {
        if (!(direction.z > 0.0f))
            return false;
        const float t = (s_groundAltitude - origin.z) / direction.z;
        if (t < 0.0f || t > limit)
            return false;
        *distance = t;
        return true;
    }
    // March until the ray passes under the ground, then close in on the crossing.
    float before = 0.0f;
    if (SeamBelowGround(origin, direction, 0.0f) >= 0.0f)
        return false;
    for (float t = kSeamRayStep;; t += kSeamRayStep) {
        const float at = std::min(t, limit);
        if (SeamBelowGround(origin, direction, at) >= 0.0f) {
            float lo = before, hi = at;
            for (unsigned i = 0; i < 24; ++i) {
                const float mid = (lo + hi) * 0.5f;
                (SeamBelowGround(origin, direction, mid) >= 0.0f ? hi : lo) = mid;
            }
            *distance = hi;
            return true;
        }
        if (at >= limit)
            return false;
        before = at;
    }
}

bool MapEmptyQueryTerrainLine(const MathVec2& start, const MathVec2& end, TArray<MathVec3>* vertices) {
    if (!s_groundFound || !vertices)
        return false;
    std::vector<float> cuts = {0.0f, 1.0f};
    if (!s_heights.empty()) {
        // The segment in square units: it crosses an edge where fx, fy or fx - fy is whole.
        const float fx0 = (start.x - s_heightOrigin[0]) / kSeamSquare, fy0 = (start.y - s_heightOrigin[1]) / kSeamSquare;
        const float fx1 = (end.x - s_heightOrigin[0]) / kSeamSquare, fy1 = (end.y - s_heightOrigin[1]) / kSeamSquare;
        const float lines[3][2] = {{fx0, fx1}, {fy0, fy1}, {fx0 - fy0, fx1 - fy1}};
        for (const auto& line : lines) {
            const float a = line[0], b = line[1];
            if (a == b)
                continue;
            const float low = std::max(std::ceil(std::min(a, b)), -1.0f - (float)(s_heightColumns + s_heightRows));
            const float high = std::min(std::floor(std::max(a, b)), 1.0f + (float)(s_heightColumns + s_heightRows));
            for (float k = low; k <= high; k += 1.0f) {
                const float t = (k - a) / (b - a);
                if (t > 0.0f && t < 1.0f)
                    cuts.push_back(t);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    }
    for (float t : cuts) {
        const float x = start.x + (end.x - start.x) * t, y = start.y + (end.y - start.y) * t;
        const float height = s_heights.empty() ? s_groundAltitude : SeamFieldHeight(x, y, nullptr);
        ArrayAdd(vertices, MathVec3{x, y, height});
    }
    return true;
}

// ---- the surface kinds and the light of a map not made yet -----------------------------------
namespace {

struct SeamSurface {
    uint32_t plane;
    float rect[4];
    uint32_t kind;
};
std::vector<SeamSurface> s_surfaces;
// The environment's defaults: a white light, the sun 40 degrees up.
uint32_t s_seamLight[2][5] = {{0xFFFFFFFF, 0, 0xFFFFFFFF, 0x3F800000, 0x3F32B8C2},
                              {0xFFFFFFFF, 0, 0xFFFFFFFF, 0x3F800000, 0x3F32B8C2}};

} // namespace

uint32_t MapEmptyGetSurfaceType(const MapPoint& point) {
    for (size_t i = s_surfaces.size(); i-- > 0;) {
        const SeamSurface& s = s_surfaces[i];
        if (s.plane == point.plane && point.x >= s.rect[0] && point.x < s.rect[2] && point.y >= s.rect[1] &&
            point.y < s.rect[3])
            return s.kind;
    }
    return point.plane == 0 ? 4u : 0u;
}

void MapSeamAddSurface(uint32_t plane, const float rect[4], uint32_t kind) {
    s_surfaces.push_back(SeamSurface{plane, {rect[0], rect[1], rect[2], rect[3]}, kind});
}

void MapSeamResetSurfaces() {
    s_surfaces.clear();
}

void MapSeamGetLight(unsigned type, uint32_t light[5]) {
    for (unsigned i = 0; i < 5; ++i)
        light[i] = s_seamLight[type == 0 ? 0 : 1][i];
}

void MapSeamSetLight(unsigned type, const uint32_t light[5]) {
    for (unsigned i = 0; i < 5; ++i)
        s_seamLight[type == 0 ? 0 : 1][i] = light[i];
}

void MapSeamSetGround(bool found, float altitude, const float normal[3]) {
    s_groundFound = found;
    s_groundAltitude = altitude;
    for (unsigned i = 0; i < 3; ++i)
        s_groundNormal[i] = normal ? normal[i] : (i == 2 ? -1.0f : 0.0f);
}

void MapSeamSetRect(const float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        s_seamRect[i] = rect[i];
}

unsigned MapSeamAltitudeQueries() {
    return s_altitudeQueries;
}

// ---- the mission client's environment override and path-data check ----------------------------------
namespace {

bool s_mapPathOutOfSync;

} // namespace

void MapEnvOverrideSet(const uint32_t contentIds[6], uint32_t mode) {
    Record("MapEnvOverrideSet(%08x, %08x, %08x, %08x, %08x, %08x, %u)", contentIds[0], contentIds[1], contentIds[2],
           contentIds[3], contentIds[4], contentIds[5], mode);
}

void MapEnvOverrideClear() {
    Record("MapEnvOverrideClear()");
}

int MapEmptyIsPathInSync() {
    return s_mapPathOutOfSync ? 0 : 1;
}

void MapSeamSetPathOutOfSync(bool outOfSync) {
    s_mapPathOutOfSync = outOfSync;
}
