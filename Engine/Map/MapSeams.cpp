// MapSeams: the map facade's answers to its callers until the map world's own code
// replaces each of them, one definition per function.
//
// The line of sight answers as a test scripts it (a hit and its fraction) and counts
// the queries asked.
#include "Engine/Map/Map.h"

namespace {

bool s_hit;
float s_fraction = 1.0f;
unsigned s_rays;
uint32_t s_lastFlags;
bool s_walkable;

} // namespace

int MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float* distance, float) {
    if (from[0] == to[0] && from[1] == to[1] && from[2] == to[2])
        return 0;
    ++s_rays;
    s_lastFlags = flags;
    if (!s_hit)
        return 0;
    if (distance)
        *distance = s_fraction;
    return 1;
}

bool MapIsPointWalkable(const MapPoint&) {
    return s_walkable;
}

void MapSeamSetWalkable(bool walkable) {
    s_walkable = walkable;
}

void MapSeamSetWorld(bool hit, float fraction) {
    s_hit = hit;
    s_fraction = fraction;
}

unsigned MapSeamRayCount() {
    return s_rays;
}

uint32_t MapSeamLastRayFlags() {
    return s_lastFlags;
}

void MapSeamReset() {
    s_hit = false;
    s_fraction = 1.0f;
    s_rays = 0;
    s_lastFlags = 0;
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
bool s_textureSucceeds = true;
std::vector<uint8_t> s_textureData;

void Record(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls.emplace_back(line);
}

float Answer(const char* name) {
    for (const auto& answer : s_answers)
        if (answer.first == name)
            return answer.second;
    return 0;
}

const char* Vec(const float v[3]) {
    static char text[4][64];
    static unsigned next;
    char* out = text[next++ % 4];
    snprintf(out, 64, "(%.2f, %.2f, %.2f)", v[0] + 0.0f, v[1] + 0.0f, v[2] + 0.0f);
    return out;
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
    s_textureSucceeds = true;
    s_textureData.clear();
}

void MapSeamSetBloatTexture(bool succeed, const uint8_t* newData, uint32_t bytes) {
    s_textureSucceeds = succeed;
    s_textureData.assign(newData, newData + (newData ? bytes : 0));
}

bool MapBloatTexture(uint32_t bytes, const void*, TArray<uint8_t>* newData) {
    Record("MapBloatTexture(%u)", bytes);
    if (newData && !s_textureData.empty())
        ArrayAssign(newData, s_textureData.data(), (unsigned)s_textureData.size());
    return s_textureSucceeds;
}

void MapVisReset() {
    Record("MapVisReset");
}
void MapVisDebugRelease() {
    Record("MapVisDebugRelease");
}
void ZnSetEnvironment(void*, Environment* environment) {
    Record("ZnSetEnvironment(%s)", environment ? "environment" : "null");
}
void ZnSetDensity(unsigned density) {
    Record("ZnSetDensity(%u)", density);
}
void PropsSetDetail(unsigned detail) {
    Record("PropsSetDetail(%u)", detail);
}
void PropsSetFadeEnabled(void*, unsigned enabled) {
    Record("PropsSetFadeEnabled(%u)", enabled);
}
void ZnSetActive(void*, unsigned active) {
    Record("ZnSetActive(%u)", active);
}
void MapSoundSetChannels(void*, unsigned ambient, unsigned exclusive) {
    Record("MapSoundSetChannels(%u, %u)", ambient, exclusive);
}

// Per-frame forwards.
void MapSoundUpdate(void*, const float target[3]) {
    Record("MapSoundUpdate%s", Vec(target));
}
void ShoreUpdate(void*, float elapsed, float waterHeight) {
    Record("ShoreUpdate(%g, %g)", elapsed, waterHeight);
}
void MapVisUpdate(const float eye[3], float waterLevel, int* changed, int* reflectionVisible) {
    Record("MapVisUpdate(%s, %g)", Vec(eye), waterLevel);
    *changed = (int)Answer("MapVisUpdate.changed");
    *reflectionVisible = (int)Answer("MapVisUpdate.reflectionVisible");
}
void MapVisSetAllVisible() {
    Record("MapVisSetAllVisible");
}
void TrnTexSetLightConstants(void*, const uint32_t*, const float*) {
    Record("TrnTexSetLightConstants");
}
void ShoreSetLight(void*, const uint32_t*, const float*) {
    Record("ShoreSetLight");
}
void PropsUpdateVisible(void*, const float*, const float*, float fogDistance) {
    Record("PropsUpdateVisible(%g)", fogDistance);
}
void ZnUpdate(void*, const float*, const float*) {
    Record("ZnUpdate");
}
void MapOverlayInvalidate(MapOverlayManager* overlays) {
    Record("MapOverlayInvalidate");
    overlays->rebuild = 1;
}
void MapVisDebugDraw() {
    Record("MapVisDebugDraw");
}
void PropsRender(void*, int reflected, float time, uint32_t frameCount, TArray<HGrModel>*, TArray<HGrModel>*) {
    Record("PropsRender(%d, %g, %u)", reflected, time, frameCount);
}
void ZnRender(void*, int reflected, float windSway, TArray<HGrModel>*) {
    Record("ZnRender(%d, %g)", reflected, windSway);
}
void MapOverlayRender(MapOverlayManager*, TArray<HGrModel>*) {
    Record("MapOverlayRender");
}
void ShoreCollectModels(void*, TArray<HGrModel>*) {
    Record("ShoreCollectModels");
}
void MapVisDebugAddLineModel(TArray<HGrModel>*) {
    Record("MapVisDebugAddLineModel");
}
void MapVisDebugAddImageModel(TArray<HGrModel>*) {
    Record("MapVisDebugAddImageModel");
}
void OccludersGather(void*, const float eye[3], TArray<float>*, unsigned* count) {
    Record("OccludersGather%s", Vec(eye));
    *count = 0;
}
void TrnTexSetOverlayTexture(void*, HGrTexture texture) {
    Record("TrnTexSetOverlayTexture(%s)", texture ? "texture" : "null");
}
void TrnTexSetDisplayMode(void*, unsigned shown) {
    Record("TrnTexSetDisplayMode(%u)", shown);
}

// The access forwards: no prop is found, nothing else answers.
int32_t PropsFindById(void*, uint32_t id) {
    Record("PropsFindById(%u)", id);
    const float index = Answer("PropsFindById");
    return index > 0 ? (int32_t)index - 1 : -1; // a test answers index + 1
}
void PropsUpdateTextureBlit(void*, uint32_t index, uint32_t blitSlot) {
    Record("PropsUpdateTextureBlit(%u, %u)", index, blitSlot);
}
void PropsPlaySequence(void*, uint32_t index, uint32_t sequenceId, uint32_t sequenceFlags) {
    Record("PropsPlaySequence(%u, %u, 0x%x)", index, sequenceId, sequenceFlags);
}
void PropsSetColor(void*, uint32_t index, const float color[5]) {
    Record("PropsSetColor(%u, %g, %g, %g, %g, %g)", index, color[0], color[1], color[2], color[3], color[4]);
}
void PropsSetTextureFunction(void*, uint32_t index, uint32_t textureKey, MapPropTextureProc callback) {
    Record("PropsSetTextureFunction(%u, 0x%x, %s)", index, textureKey, callback ? "callback" : "null");
}
const char* PropsGetModelName(void*, uint32_t index) {
    Record("PropsGetModelName(%u)", index);
    return nullptr;
}
void PropsCycleVisMode(void*) {
    Record("PropsCycleVisMode");
}
HGrTexture MapCubeMapGetNearest(void*, const float position[3]) {
    Record("MapCubeMapGetNearest%s", Vec(position));
    return nullptr;
}
HGrTexture MapCubeMapGetFirst(void*, uint32_t kind) {
    Record("MapCubeMapGetFirst(%u)", kind);
    return nullptr;
}
void OccludersSetDevRender(void*) {
    Record("OccludersSetDevRender");
    LogMsg(LOG_DEBUG, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}
HGrTexture TrnTexGetChunkLightMap(void*, const uint32_t sample[2], uint32_t* level) {
    Record("TrnTexGetChunkLightMap(%u, %u)", sample[0], sample[1]);
    if (level)
        *level = 0;
    return nullptr;
}
const uint32_t* TrnTexGetTileColors(void*, uint32_t* count) {
    Record("TrnTexGetTileColors");
    *count = 0;
    return nullptr;
}
void ZnSetTerrain(void*, TrnTerrain* terrain) {
    Record("ZnSetTerrain(%s)", terrain ? "terrain" : "null");
}
void TrnToggleChunkBorders(void*) {
    Record("TrnToggleChunkBorders");
}
// The visibility grid's own operations, reached through the facade unchanged.
// Until the grid lands every cell of every level is visible, except the bits a test clears.
namespace {
std::vector<uint32_t> s_mapSeamVisLevels[2][5];
std::vector<uint32_t>& MapSeamVisLevel(uint32_t visType, uint32_t level) {
    std::vector<uint32_t>& words = s_mapSeamVisLevels[visType & 1][level % 5];
    const uint32_t rows = 400 >> (level % 5);
    const uint32_t perRow = (rows + 31) >> 5;
    if (words.empty())
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t j = 0; j < perRow; ++j) {
                const uint32_t columns = rows - 32 * j < 32 ? rows - 32 * j : 32;
                words.push_back(columns == 32 ? 0xFFFFFFFFu : (1u << columns) - 1);
            }
    return words;
}
} // namespace
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    Record("MapVisGetLevel(%u, %u)", visType, level);
    std::vector<uint32_t>& words = MapSeamVisLevel(visType, level);
    if (end)
        *end = words.data() + words.size();
    return words.data();
}
void MapSeamSetVisBit(uint32_t visType, uint32_t level, uint32_t column, uint32_t row, bool visible) {
    std::vector<uint32_t>& words = MapSeamVisLevel(visType, level);
    const uint32_t index = row * (((400 >> (level % 5)) + 31) >> 5) + column / 32;
    if (index < words.size())
        words[index] = visible ? words[index] | 1u << column % 32 : words[index] & ~(1u << column % 32);
}
void MapSeamResetVis() {
    for (auto& type : s_mapSeamVisLevels)
        for (auto& words : type)
            words.clear();
}
void MapVisToggleVisData() {
    Record("MapVisToggleVisData");
}

// The overlays: none is made unless a test asks for recording ones (MapSeamSetOverlaysMade);
// every operation is recorded either way, and a made overlay keeps what it was told.
#include "Base/Rtl/Handle.h"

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
        HandleCloseSafe(state.texture);
        for (size_t i = 0; i < s_overlays.size(); ++i)
            if (s_overlays[i] == this) {
                s_overlays.erase(s_overlays.begin() + (long)i);
                break;
            }
    }
    MapSeamOverlay state;
};

MapSeamOverlay* SeamOverlay(HMapOverlay overlay) {
    if (!overlay)
        return nullptr;
    CHandleObject* object = HandleGetObject(overlay, HANDLE_KEY_ANY);
    CSeamOverlay* seam = dynamic_cast<CSeamOverlay*>(object);
    return seam ? &seam->state : nullptr;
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
const MapSeamOverlay* MapSeamGetOverlay(HMapOverlay overlay) {
    return SeamOverlay(overlay);
}
unsigned MapSeamOverlayCount() {
    return (unsigned)s_overlays.size();
}
const MapSeamOverlay* MapSeamOverlayAt(unsigned index) {
    return index < s_overlays.size() ? &s_overlays[index]->state : nullptr;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags) {
    Record("MapOverlayCreateRect(%g, %g, %g, %g, %u)", rect[0], rect[1], rect[2], rect[3], layerCount);
    return MakeSeamOverlay(false, rect, 0.0f, layerCount, textures, layerFlags);
}
HMapOverlay MapOverlayCreateCircle(float radius, uint32_t layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags) {
    Record("MapOverlayCreateCircle(%g, %u)", radius, layerCount);
    return MakeSeamOverlay(true, nullptr, radius, layerCount, textures, layerFlags);
}
HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t index) {
    Record("MapOverlayGetLayerTexture(%u)", index);
    MapSeamOverlay* state = SeamOverlay(overlay);
    return state && index == 0 && state->texture ? (HGrTexture)HandleDuplicate(state->texture) : nullptr;
}
void MapOverlayHide(HMapOverlay overlay) {
    Record("MapOverlayHide");
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->hidden = true;
}
void MapOverlayShow(HMapOverlay overlay) {
    Record("MapOverlayShow");
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->hidden = false;
}
void MapOverlaySetColor(HMapOverlay overlay, uint32_t color) {
    Record("MapOverlaySetColor(0x%08x)", color);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->color = color;
}
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
    Record("MapOverlaySetAlpha(%u)", alpha);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->alpha = alpha;
}
void MapOverlaySetParams(HMapOverlay, uint32_t count, const MapOverlayParam*) {
    Record("MapOverlaySetParams(%u)", count);
}
void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& point, const float facing[2]) {
    Record("MapOverlaySetPosition(%g, %g, %u, %g, %g)", point.x, point.y, point.plane, facing[0], facing[1]);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->position = point;
}
void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    Record("MapOverlaySetScale(%g)", scale);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->scale = scale;
}
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    Record("MapOverlaySetRect(%g, %g, %g, %g)", rect[0], rect[1], rect[2], rect[3]);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        for (unsigned i = 0; i < 4; ++i)
            state->rect[i] = rect[i];
}
void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    Record("MapOverlaySetRadius(%g)", radius);
    if (MapSeamOverlay* state = SeamOverlay(overlay))
        state->radius = radius;
}
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t index, HGrTexture texture) {
    Record("MapOverlaySetLayerTexture(%u, %s)", index, texture ? "texture" : "null");
    MapSeamOverlay* state = SeamOverlay(overlay);
    if (!state || index != 0)
        return;
    HGrTexture old = state->texture;
    state->texture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    HandleCloseSafe(old);
}

// ---- the path queries of an empty map ---------------------------------------------------------
// Nothing stands anywhere: distances are straight, a walk reaches its end, a path is
// its goal alone and no obstacle is ever met. A test may script each answer.
#include <cmath>

namespace {

MapSeamPathQueries s_pathQueries;

} // namespace

float MapQueryPathDistance(const MapPoint& a, const MapPoint& b, float maximum, uint32_t straight) {
    if (s_pathQueries.pathDistance)
        return s_pathQueries.pathDistance(a, b, maximum, straight);
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    float distance = std::sqrt(dx * dx + dy * dy);
    return distance > maximum + 1.0f ? maximum + 1.0f : distance;
}

void MapWalkDirect(const MapPoint& start, const float direction[2], uint32_t mode, uint32_t maxCount, uint32_t* count,
                   MapPoint* points) {
    if (s_pathQueries.walkDirect)
        return s_pathQueries.walkDirect(start, direction, mode, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = MapPoint{start.x + direction[0], start.y + direction[1], start.plane, 0};
    *count = 1;
}

void MapFindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                 MapPoint* points) {
    if (s_pathQueries.findPath)
        return s_pathQueries.findPath(from, to, radius, maxCount, count, points);
    *count = 0;
    if (!maxCount || !points)
        return;
    points[0] = to;
    *count = 1;
}

float MapQueryObstacle(const MapPoint& start, const float velocity[2], float radius, const float bounds[4],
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

void MapGetRect(float rect[4]) {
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

float MapGetAltitude(const MapPoint& point, float) {
    if (!s_groundFound)
        return 0.0f;
    return s_heights.empty() ? s_groundAltitude : SeamFieldHeight(point.x, point.y, nullptr);
}

void MapGetGroundNormal(const MapPoint& point, float normal[3]) {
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

bool MapQueryAltitude(const MapPoint& point, float, float* altitude, float normal[3]) {
    ++s_altitudeQueries;
    if (!s_groundFound)
        return false;
    if (!s_heights.empty()) {
        *altitude = SeamFieldHeight(point.x, point.y, nullptr);
        if (normal)
            MapGetGroundNormal(MapPoint{point.x, point.y, 0, 0}, normal);
        return true;
    }
    *altitude = s_groundAltitude;
    for (unsigned i = 0; normal && i < 3; ++i)
        normal[i] = s_groundNormal[i];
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

uint32_t MapGetSurfaceKind(const MapPoint& point) {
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

void PartitionQueryVisible(Partition* partition, const float*, const uint32_t*, const uint32_t*) {
    PartitionQueryRect(partition, partition->m_fullRect);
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

// ---- the zones' placements: a map without zones places nothing ------------------------------
void ZnCollectPlacements(void*, uint32_t, uint32_t, TArray<ZonePlacement>*) {}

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

int MapIsPathInSync() {
    return s_mapPathOutOfSync ? 0 : 1;
}

void MapSeamSetPathOutOfSync(bool outOfSync) {
    s_mapPathOutOfSync = outOfSync;
}
