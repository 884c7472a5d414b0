// ZnPopulate: turns zones into ground-cover instances, one placement cell at a time, and
// collects the instances the path builder must walk around.
//
// Guarantees: a cell's instances depend only on the cell, the zones and their
// definitions, the density factor and the terrain: the generator is seeded from the
// cell's coordinates and the zone's seed for every layer entry, every draw happens in a
// fixed order, and every stored value is rounded to float at the same point, so leaving
// and re-entering a cell, a second run or another machine gives the same records (only
// the opacity, which follows the eye, and the model handles differ). Bad data from the
// chunk (a pattern out of range, a level-0 model missing from the cluster table) ends
// or drops what it touches and is logged; nothing already placed is lost.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace IZones {

// Every value is the nearest float to the four-decimal figure.
const float g_znPatternNoise[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f,
     0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.8260f, 0.8870f, 0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.8010f, 0.1507f, 0.7345f, 0.3134f, 0.9681f,
     0.4908f, 0.9051f, 0.4209f, 0.2831f},
    {0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.4450f, 0.9774f, 0.4402f, 0.0601f, 0.0001f, 0.8146f, 0.7065f,
     0.2339f, 0.0603f, 0.6804f, 0.0047f},
    {0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.9130f, 0.7358f, 0.7350f, 0.0031f, 0.4273f, 0.8366f,
     0.6424f, 0.9750f, 0.7517f, 0.9394f},
    {0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.7540f,
     0.8851f, 0.6702f, 0.0463f, 0.1983f},
    {0.2238f, 0.2691f, 0.7770f, 0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.3750f, 0.1143f, 0.8891f, 0.9503f,
     0.8275f, 0.7313f, 0.2632f, 0.0203f},
    {0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.7920f, 0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.9890f, 0.3080f,
     0.8184f, 0.1633f, 0.6970f, 0.7214f},
    {0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.5370f, 0.9423f, 0.4055f, 0.8440f, 0.8534f, 0.0535f, 0.1396f,
     0.3668f, 0.9520f, 0.1516f, 0.5431f},
    {0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.3350f, 0.7022f, 0.8385f, 0.0352f,
     0.6659f, 0.4445f, 0.8046f, 0.5055f},
    {0.7220f, 0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.7990f,
     0.5490f, 0.5227f, 0.2337f, 0.6504f},
    {0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.3080f, 0.3616f, 0.6376f, 0.6362f, 0.6364f, 0.5782f,
     0.9566f, 0.6150f, 0.7316f, 0.5220f},
    {0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f,
     0.7686f, 0.7614f, 0.0000f, 0.3824f},
    {0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.6340f, 0.7505f, 0.4118f,
     0.4060f, 0.5276f, 0.5136f, 0.0039f},
    {0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f,
     0.6901f, 0.4698f, 0.0307f, 0.0386f},
    {0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.3850f, 0.4412f, 0.8482f, 0.4455f, 0.3593f,
     0.8469f, 0.3103f, 0.1348f, 0.7006f},
    {0.0170f, 0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f, 0.5867f, 0.9075f,
     0.8004f, 0.0873f, 0.6122f, 0.2420f},
};

namespace {

// Low corners of the five slots as fractions of the cell side. Each slot is a square of 0.4, so
// they do not overlap, but slot 0 reaches 0.2 into the next cell in y and slot 1 reaches 0.2 into
// the next cell in x. CoarserOverlap depends on those two overhangs.
const float kSlotX[SLOTS_PER_CHUNK] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f};
const float kSlotY[SLOTS_PER_CHUNK] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};
// This is the float value of a full turn written as a double. A more exact figure could change the
// rounded headings, and with them the records.
constexpr double kTwoPi = 6.2831854820251465;
constexpr uint32_t kModelCategory = 8;

// Model flags read by the population.
constexpr uint32_t kFlagNoWaterTest = 0x1;
constexpr uint32_t kFlagNotCollected = 0x2;
// With this flag the instance follows the ground normal fully. It wins over kFlagTiltPartly when
// both are set.
constexpr uint32_t kFlagTilt = 0x4;
// Steep works twice: ZnTestSite accepts only steep ground for the model, and ZnOrientInstance
// turns it to face along the slope.
constexpr uint32_t kFlagSteep = 0x8;
constexpr uint32_t kFlagFlat = 0x10;
constexpr uint32_t kFlagTiltPartly = 0x20;
constexpr uint32_t kFlagOnWater = 0x40;
constexpr uint32_t kFlagUnderWater = 0x80;
constexpr uint32_t kFlagDeepWater = 0x100;
constexpr uint32_t kFlagOnBlockedTiles = 0x200;
constexpr uint32_t kFlagOnlyMarkedTiles = 0x400;
constexpr uint32_t kFlagScaleOnce = 0x800;

// Names of level-0 models missing from the cluster table that were logged already.
std::set<std::u16string>& MissingClusterNames() {
    // Held for the life of the process, so a missing model is logged once however many cells ask
    // for it.
    static std::set<std::u16string> names;
    return names;
}

float Noise(const CZoneSet*, int32_t a, int32_t b, float k) {
    return ZnPatternNoise(a, b, k);
}

// Whether the candidate keeps clear of every coarser instance near it.
bool CoarserOverlap(CMap* map, float x, float y, float r, unsigned level, int32_t cx, int32_t cy) {
    // Returns true at the first coarser instance that is too near. The cell coordinates are halved
    // once per level, so each turn looks at the cell covering the candidate's cell one level
    // further up.
    for (unsigned coarser = level + 1; coarser < ZONE_LEVEL_COUNT; ++coarser) {
        // Which quarter of the coarser cell the finer one fills must be read before the halving
        // drops the low bits.
        const unsigned quadrant = (unsigned)(cx & 1) + (unsigned)(cy & 1) * 2;
        // Halved toward zero: the cells of a negative coordinate are kept as stored maps show them.
        cx /= 2;
        cy /= 2;
        auto hits = [&](const Prop& p) {
            const double dx = (double)p.position[0] - x, dy = (double)p.position[1] - y;
            // The distance must reach the coarser layer's spacing plus the candidate's radius.
            // With 100 and 30, an instance 120 away is a hit and one 130 away is not.
            const double reach = (double)p.layer->spacing + r;
            return dx * dx + dy * dy < reach * reach;
        };
        const Prop* first;
        uint32_t occupied;
        const unsigned count = map->CellRead(coarser, cx, cy, &first, &occupied);
        for (unsigned i = 0; i < count; ++i)
            if (hits(first[i]))
                return true;
        // Slots 0 and 1 stick out of their cell, so the covering cell alone is not enough. The
        // low-y, high-x quarter can be reached by slot 0 of the cell below, the low-y, low-x
        // quarter by slot 1 of the cell to the left. The rectangle tests keep the neighbour inside
        // the map.
        const int32_t* rect = map->m_levelRect[coarser];
        if (quadrant == 1 && rect[1] < cy) {
            const unsigned n = map->CellRead(coarser, cx, cy - 1, &first, &occupied);
            if (n && (occupied & 1) && hits(first[0]))
                return true;
        } else if (quadrant == 0 && rect[0] < cx) {
            const unsigned n = map->CellRead(coarser, cx - 1, cy, &first, &occupied);
            if (n && (occupied & 2)) {
                const unsigned at = (occupied & 1) ? 1 : 0;
                if (at < n && hits(first[at]))
                    return true;
            }
        }
    }
    return false;
}

// The instance's record: position, orientation, scale, model and opacity; in collect
// mode the placement handed to the path builder instead of a model.
void PlaceInstance(CZoneSet* set, Prop* record, bool found, const float position[2], const float normal[3],
                   Layer* layer, float altitude, unsigned m, unsigned opaque, RandomSeed* gen) {
    // The record stores the model index in one byte.
    ASSERTMSG(m < 256, "modelIndex < 256");
    CZones& zones = set->m_zones;
    const uint32_t flags = layer->modelFlags[m];
    const bool collect = zones.m_collect != nullptr;
    float scale = 1.0f;
    memset(record, 0, sizeof(*record));
    record->position[0] = position[0];
    record->position[1] = position[1];
    // A model that floats takes the zone's altitude as its height; others stand on the terrain, or
    // at 0 when there is none.
    if (flags & kFlagOnWater) {
        record->position[2] = altitude;
    } else {
        float z = 0;
        if (zones.m_terrain) {
            const MathCircle circle = {position[0], position[1], 0};
            TrnQueryAltitude(zones.m_terrain, circle, &z, nullptr);
        }
        record->position[2] = z;
    }
    // The same value FadeProp gives to an instance at full opacity, so a new one gets the full
    // delay before a blocked view fades it.
    record->fadeTimer = 1.5f;
    record->opacity = 1.0f;
    // The level also tells CellRelease how to read the model field: 0 means an index, anything
    // else a handle to close.
    record->mipLevel = (uint8_t)layer->level;
    record->modelIndex = (uint8_t)m;
    record->layer = layer;
    // Differs from ordinary frame numbers, so the first render advances the animation.
    record->lastFrame = 0xFFFFFFFF;
    record->model = 0;
    // A ground-cover instance needs no model of its own, since its cluster draws it. It stores the
    // table index, takes one draw for its heading and keeps opacity 1.
    if (layer->level == 0) {
        const float heading = (float)((double)RandomSeedNextFloat(gen) * kTwoPi);
        ZnOrientInstance(set, record->position, normal, flags, heading, record->forward, record->up);
        record->model = ((const ClusterModel*)layer->models[m])->index;
        return;
    }
    HModel model = nullptr;
    // Collecting skips the model but makes the same draws as normal population, so the path
    // builder sees the positions and scales that are drawn.
    if (!collect) {
        const MathVec3 at = {record->position[0], record->position[1], record->position[2]};
        model = ModelCreate(layer->modelNames[m], at, opaque ? 0x40 : 0, nullptr);
        ModelSetCategory(model, kModelCategory);
    }
    const float heading = (float)((double)RandomSeedNextFloat(gen) * kTwoPi);
    ZnOrientInstance(set, record->position, normal, flags, heading, record->forward, record->up);
    // A layer without variance takes no draw here, so changing its variance to or from 0 shifts
    // the random sequence for the slots that follow.
    if (layer->scaleVariance != 0) {
        const double draw = RandomSeedNextFloat(gen);
        // Normally the scale varies to both sides of 1; with kFlagScaleOnce it only shrinks. For a
        // variance of 0.2 and a draw of 0.75, t is 1.5 and u is 1.1; with the flag, t is 0.75 and
        // u is 0.95.
        const double t = (flags & kFlagScaleOnce) ? draw : 2 * draw;
        const float u = (float)(1 + (double)layer->scaleVariance * (t - 1));
        // The scale is rounded to steps of 0.004: 1.1013 * 250 is about 275.3, which rounds to 275
        // and gives 1.1.
        const float scaled = (float)((double)u * 250);
        const double k = std::nearbyint((double)scaled); // ties to even in the default rounding mode
        scale = (float)(k * (double)0.004f);
    }
    // Opacity is taken from the eye's present position, so an instance entering at the window's
    // rim does not pop in.
    record->opacity = ZnDistanceOpacity(&set->m_map, layer, m, record->position[0], record->position[1]);
    if (!collect) {
        const MathVec3 at = {record->position[0], record->position[1], record->position[2]};
        const MathVec3 forward = {record->forward[0], record->forward[1], record->forward[2]};
        const MathVec3 up = {record->up[0], record->up[1], record->up[2]};
        ModelSetPosition(model, at, forward, up);
        ModelSetScale(model, scale);
        ModelSetDrawDistance(model, layer->modelFade[m]);
        ModelSetAlpha(model, (uint8_t)MathRoundToInt(record->opacity * 255.0f));
        record->model = (uintptr_t)model;
        return;
    }
    // A cell can be populated several times while the map is walked. On a repeat its records are
    // still made, because finer levels test against them, but the placement is not delivered
    // again.
    if (found || (flags & kFlagNotCollected))
        return;
    const PropModel* propModel = (const PropModel*)layer->models[m];
    // The collision radius grows with the instance's scale. A missing model counts as radius 0,
    // which m_skipZeroRadius then leaves out.
    const float radius = scale * (propModel ? propModel->collisionRadius : 0.0f);
    if (zones.m_skipZeroRadius && radius == 0)
        return;
    ZonePlacement placement;
    placement.modelName = layer->modelNames[m];
    placement.x = record->position[0];
    placement.y = record->position[1];
    placement.z = record->position[2];
    memcpy(placement.forward, record->forward, sizeof(placement.forward));
    memcpy(placement.up, record->up, sizeof(placement.up));
    placement.radius = radius;
    placement.scale = scale;
    ArrayAdd(zones.m_collect, placement);
}

} // namespace

float ZnPatternNoise(int32_t a, int32_t b, float k) {
    // Blends four table entries around the scaled point. For a = 5, b = 0 and k = 0.5, fx is 2.5,
    // so the result lies halfway between columns 2 and 3 of row 0: (0.0287 + 0.6449) / 2 = 0.3368.
    const float fx = (float)a * k, fy = (float)b * k;
    const int32_t ix = (int32_t)std::floor(fx), iy = (int32_t)std::floor(fy);
    const float tx = fx - (float)ix, ty = fy - (float)iy;
    // Masking wraps the table in both directions, also for negative coordinates: -1 & 15 is 15.
    // The pattern repeats every 16 / k cells, so every 32 for k = 0.5.
    const float* row0 = g_znPatternNoise[iy & 15];
    const float* row1 = g_znPatternNoise[(iy + 1) & 15];
    const double a0 = row0[ix & 15], a1 = row0[(ix + 1) & 15];
    const double b0 = row1[ix & 15], b1 = row1[(ix + 1) & 15];
    // The sums run in double and are rounded to float at fixed points. Moving a rounding could tip
    // a value across the density limit and change what a cell holds.
    const float top = (float)((a1 - a0) * tx + a0);
    const float bottom = (float)((b1 - b0) * tx + b0);
    return (float)(((double)bottom - top) * ty + top);
}

float ZnDistanceOpacity(const CMap* map, const Layer* layer, unsigned m, float x, float y) {
    // Gives a new instance the opacity its distance calls for: 1 up to r0, 0 from R on and a
    // straight ramp between. With r0 = 1000 and R = 2000, a distance of 1250 gives 0.75.
    const float R = LevelDrawDistance(map->m_q, layer->level);
    float r0 = layer->fadeStart;
    const float modelFade = layer->modelFade[m];
    if (!std::isinf(modelFade))
        r0 = std::max(r0, modelFade);
    const float dx = map->m_eye[0] - x, dy = map->m_eye[1] - y;
    float d2 = dx * dx + dy * dy;
    if (d2 >= R * R)
        return 0.0f;
    if (d2 > r0 * r0) {
        MathFastSqrt(&d2);
        return std::min(1.0f, std::max(0.0f, (R - d2) / (R - r0)));
    }
    return 1.0f;
}

void ZnOrientInstance(const CZoneSet* set, const float position[3], const float normalIn[3], uint32_t flags,
                      float heading, float forward[3], float up[3]) {
    // Upright means up = (0, 0, -1), as z grows downward. A heading of exactly 0 faces along +y
    // and is handled apart from the cosine and sine.
    auto setDefault = [&] {
        up[0] = 0;
        up[1] = 0;
        up[2] = -1;
        if (heading == 0) {
            forward[0] = 0;
            forward[1] = 1;
        } else {
            forward[0] = std::cos(heading);
            forward[1] = std::sin(heading);
        }
        forward[2] = 0;
    };
    // Set before anything else, so each early return below leaves a usable orientation.
    setDefault();
    if (!(flags & (kFlagSteep | kFlagTilt | kFlagTiltPartly)))
        return;
    MathVec3 n = {normalIn[0], normalIn[1], normalIn[2]};
    // A z of 0 means that the site test had no reason to look up the normal, so it is fetched
    // here. Without terrain the ground counts as level.
    if (n.z == 0) {
        n = {0, 0, -1};
        if (set->m_zones.m_terrain) {
            const MathVec2 at = {position[0], position[1]};
            TrnQueryNormalAtPoint(set->m_zones.m_terrain, at, &n);
        }
    }
    if (flags & kFlagSteep) {
        // The instance faces along the level part of the normal and stays upright, and the heading
        // is not used. On exactly level ground there is no such direction, so the default stays.
        if (n.x != 0 || n.y != 0) {
            MathVec3 f = {n.x, n.y, 0};
            MathFastNormalize(&f);
            forward[0] = f.x;
            forward[1] = f.y;
            forward[2] = f.z;
            up[0] = 0;
            up[1] = 0;
            up[2] = -1;
        }
        return;
    }
    // Leans 35 percent toward the ground normal and 65 percent toward upright. A normal of (0.6,
    // 0, -0.8) becomes (0.21, 0, -0.93) before it is brought back to unit length.
    if (!(flags & kFlagTilt)) {
        n = {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
        MathFastNormalize(&n);
    }
    const MathVec3 v = {std::cos(heading), std::sin(heading), 0};
    MathVec3 side;
    MathVec3Cross(&side, n, v);
    MathFastNormalize(&side);
    // The cross product vanishes when the normal is parallel to the heading. No frame can be built
    // from it, so the default orientation is kept.
    if (side.x == 0 && side.y == 0 && side.z == 0)
        return;
    MathVec3 f;
    MathVec3Cross(&f, side, n);
    MathFastNormalize(&f);
    forward[0] = f.y;
    forward[1] = side.y;
    forward[2] = n.y;
    up[0] = f.z;
    up[1] = side.z;
    up[2] = n.z;
}

unsigned ZnTestSite(CZoneSet* set, float x, float y, float r, float altitude, uint32_t flags, float normal[3]) {
    // Returns 2 for a rejected site, 1 for an accepted one on opaque texture and 0 for any other
    // accepted one. The map's low edges belong to it and its high edges do not.
    const float* rect = set->m_zones.m_rect;
    if (!(rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3]))
        return 2;
    TrnTerrain* terrain = set->m_zones.m_terrain;
    if (!terrain)
        return 0; // no ground to test: every site inside the map is taken
    // A radius below 0 (the chunk's data) reaches no further than its centre.
    const float reach = r > 0 ? r : 0;
    // Turns the circle's bounding square into terrain samples, columns from the left edge and rows
    // from the upper y edge. The far sides take one more sample, so the corners around the square
    // are covered. A centre 2.5 samples from the left with reach 0.5 gives c0 = 2 and c1 = 4, so
    // columns 2 and 3.
    const int64_t c0 = (int64_t)std::floor((std::max(rect[0], x - reach) - rect[0]) / ZONE_SAMPLE);
    const int64_t c1 = (int64_t)std::ceil((std::min(rect[2], x + reach + ZONE_SAMPLE) - rect[0]) / ZONE_SAMPLE);
    const int64_t r0 = (int64_t)std::floor((rect[3] - std::min(rect[3], y + reach)) / ZONE_SAMPLE);
    const int64_t r1 = (int64_t)std::ceil((rect[3] - std::max(rect[1], y - reach - ZONE_SAMPLE)) / ZONE_SAMPLE);
    ASSERTMSG(c1 >= c0 && r1 >= r0, "MathRectIsValid(rect)");
    if (c0 < 0 || r0 < 0)
        return 2;
    if (c1 <= c0 || r1 <= r0)
        return 0;
    uint32_t dims[2];
    TrnGetDims(terrain, dims);
    // Clipped so that the cursors below stay within one more than the terrain's size on each axis.
    const uint32_t sampleRect[4] = {(uint32_t)c0, (uint32_t)r0, (uint32_t)std::min<int64_t>(c1, dims[0] + 1),
                                    (uint32_t)std::min<int64_t>(r1, dims[1] + 1)};
    if (sampleRect[2] <= sampleRect[0] || sampleRect[3] <= sampleRect[1])
        return 0;
    const uint32_t cells = (sampleRect[2] - sampleRect[0]) * (sampleRect[3] - sampleRect[1]);

    uint32_t flagCount = 0;
    const uint32_t* tileFlags = TrnMapGetTileFlagList(terrain, &flagCount);
    BlockGridCursor<uint8_t> tiles;
    TrnMapTileCursor(&tiles, terrain, sampleRect);
    for (uint32_t i = 0; i < cells; ++i) {
        // A tile id beyond the flag list (the terrain's data) has no flags.
        const uint8_t tile = tiles.cell ? *tiles.cell : 0;
        const uint32_t f = tileFlags && tile < flagCount ? tileFlags[tile] : 0;
        // One unsuitable tile under the footprint rejects the whole site: flag 0x2 bars models not
        // allowed on blocked tiles, and a model for marked tiles needs 0x40 on each of them.
        if ((f & 0x2) && !(flags & kFlagOnBlockedTiles))
            return 2;
        if ((flags & kFlagOnlyMarkedTiles) && !(f & 0x40))
            return 2;
        // The cursor is advanced only when another cell follows, so it never steps past the
        // rectangle.
        if (i + 1 < cells)
            TrnGridByteCursorNext(&tiles);
    }
    if (!(flags & kFlagNoWaterTest)) {
        BlockGridCursor<float> heights;
        TrnMapHeightCursor(&heights, terrain, sampleRect);
        for (uint32_t i = 0; i < cells; ++i) {
            const float h = heights.cell ? *heights.cell : 0.0f;
            // A larger height lies lower. Deep-water models need the ground at least 120 below the
            // altitude, other water models at or below it, and the rest at least 16 above it. At
            // altitude 0, dry ground must have a height of -16 or less at every sample.
            if (flags & kFlagDeepWater) {
                if (h < altitude + 120)
                    return 2;
            } else if (flags & (kFlagOnWater | kFlagUnderWater)) {
                if (h < altitude)
                    return 2;
            } else if (h > altitude - 16) {
                return 2;
            }
            if (i + 1 < cells)
                TrnGridCursorNext(&heights);
        }
    }
    if (flags & (kFlagFlat | kFlagSteep)) {
        MathVec3 n = {0, 0, -1};
        const MathVec2 at = {x, y};
        TrnQueryNormalAtPoint(terrain, at, &n);
        // Handed back so that ZnOrientInstance need not query the terrain again.
        normal[0] = n.x;
        normal[1] = n.y;
        normal[2] = n.z;
        // Comparing squares gives slope limits without a root or an angle: flat models need a
        // slope below about 30 degrees, steep ones above about 60. A normal of (0.6, 0, -0.8),
        // about 37 degrees, fails both: 0.36 * 2.9929 is above 0.64, and 0.36 * 0.3329 is below
        // it.
        const double plane = (double)n.x * n.x + (double)n.y * n.y, vertical = (double)n.z * n.z;
        if (flags & kFlagFlat) {
            if (plane * 2.9929001331329346 > vertical)
                return 2;
        } else if (plane * 0.332929 < vertical) {
            return 2;
        }
    }
    // The texture is looked up just for instances of small radius. A larger one is accepted with 0
    // whatever lies under it.
    if (r <= 76.8f && TrnQueryTextureOpaque(terrain, MathVec2{x, y}))
        return 1;
    return 0;
}

void ZnPopulateCell(CZoneSet* set, unsigned level, int32_t cx, int32_t cy) {
    CZones& zones = set->m_zones;
    // The two arrays are scratch space shared by all cells, so this method must not be entered
    // again while a cell is in work.
    ASSERTMSG(!zones.m_reusableZoneArray.Count(), "!m_reusableZoneArray.Count()");
    ASSERTMSG(!zones.m_reusableLayerArray.Count(), "!m_reusableLayerArray.Count()");
    ArraySetCount(&zones.m_reusableZoneArray, 0);
    ArraySetCount(&zones.m_reusableLayerArray, 0);
    const Partition& partition = zones.m_partition;
    if (!partition.m_created || level >= ZONE_LEVEL_COUNT)
        return;
    const int32_t* map = set->m_map.m_levelRect[level];
    // The partition counts its rows from the upper y edge, so the cell's y is turned around. The
    // wider type keeps the difference from overflowing.
    const int64_t u = (int64_t)cx - map[0], v = (int64_t)map[3] - cy - 1;
    // A partition cell spans 16 level-0 cells, so at level 2 it spans 4, and u = 13 falls into
    // partition column 3.
    const unsigned shift = 4 - level;
    if (u < 0 || v < 0)
        return;
    const int64_t px = u >> shift, py = v >> shift;
    if (px >= partition.m_dims[0] || py >= partition.m_dims[1])
        return;
    const PartitionCell& cell = partition.m_cells[px + py * partition.m_dims[0]];
    for (IPartition::Tag* tag = cell.tags.Head(); tag; tag = cell.tags.Next(tag)) {
        Zone* zone = (Zone*)tag->object;
        bool seen = false;
        // A zone may be tagged more than once in a partition cell. Taking it twice would give its
        // layers a second try at the free slots.
        for (Zone* other : zones.m_reusableZoneArray)
            seen = seen || other == zone;
        if (!seen)
            ArrayAdd(&zones.m_reusableZoneArray, zone);
    }
    for (Zone* zone : zones.m_reusableZoneArray) {
        // A zone without a definition has no layers to offer.
        if (!zone->def)
            continue;
        // Coverage 0 means that the zone misses the cell. Coverage 3 later spares the test of each
        // point against the zone's outline.
        const unsigned coverage = zones.Coverage(zone, level, cx, cy);
        if (!coverage)
            continue;
        // The entries keep the order of the tags and of the layers, and that order is a priority:
        // earlier entries take their slots first.
        for (Layer& layer : zone->def->layers)
            if (layer.level == level)
                ArrayAdd(&zones.m_reusableLayerArray, LayerEntry{zone, &layer, coverage});
    }
    if (zones.m_reusableLayerArray.Count()) {
        // Side of the cell in world units: 384 at level 2, where cell 3 starts at 1152.
        const float S = (float)(1u << level) * 96.0f;
        const float x0 = (float)cx * S, y0 = (float)cy * S;
        const float rect[4] = {x0, y0, x0 + S, y0 + S};
        ZnPopulateChunk(set, level, zones.m_reusableLayerArray.Count(), zones.m_reusableLayerArray.Data(), cx, cy,
                        rect);
    }
    ArraySetCount(&zones.m_reusableZoneArray, 0);
    ArraySetCount(&zones.m_reusableLayerArray, 0);
}

void ZnPopulateChunk(CZoneSet* set, unsigned level, unsigned count, const LayerEntry* entries, int32_t cx, int32_t cy,
                     const float rect[4]) {
    CZones& zones = set->m_zones;
    CMap& map = set->m_map;
    const float S = rect[2] - rect[0];
    // A slot is 0.4 of the cell side, matching the corner tables at the top.
    const float slotSize = (float)((double)S * (double)0.4f);
    uint8_t occupied[SLOTS_PER_CHUNK] = {};
    Prop records[SLOTS_PER_CHUNK];
    unsigned placed = 0;
    const bool collect = zones.m_collect != nullptr;
    // Remembers which cells were already delivered to the path builder in this collection.
    const auto key = std::make_tuple((uint32_t)level, cx, cy);
    const bool found = collect && zones.m_collected.count(key);
    bool ended = false;
    for (unsigned e = 0; e < count && !ended; ++e) {
        const Zone* zone = entries[e].zone;
        Layer* layer = entries[e].layer;
        // Mixes cell, level and zone: for level 1 and cell (2, 3), 2 * 16 ^ 3 is 35, then 35 * 256
        // ^ 1 is 8961, shifted by 12 bits and combined with the zone's seed. The layer is not part
        // of it, so all layers of a zone start from the same sequence.
        const uint32_t seed = ((((uint32_t)cx << 4 ^ (uint32_t)cy) << 8 ^ level) << 12) ^ zone->seed;
        RandomSeed gen;
        RandomSeedInit(&gen, seed);
        const double r = layer->radius;
        // The play left for a circle of radius r inside its slot. With S = 384 and r = 20, the
        // slot is 153.6 and the jitter 113.6, so offsets run from 20 to 133.6.
        const float jitter = (float)((double)slotSize - 2 * r);
        // Mixing in the seed makes each zone read another part of the noise table.
        const int32_t na = cx ^ (int32_t)zone->seed, nb = cy ^ (int32_t)zone->seed;
        for (unsigned s = 0; s < SLOTS_PER_CHUNK; ++s) {
            // A taken slot is passed over before any draw, so what earlier entries placed also
            // decides where this entry's sequence goes.
            if (occupied[s])
                continue;
            double value;
            // The value scales the layer's density. Pattern 0 draws anew for each slot, patterns 1
            // to 3 give one noise value to the whole cell, and pattern 4 is even. The order of
            // draws is part of the result and must not change.
            switch (layer->pattern) {
            case 0: value = RandomSeedNextFloat(&gen); break;
            case 1: value = (double)Noise(set, na, nb, 0.5f) + Noise(set, na, nb, 0.125f); break;
            case 2: value = (double)Noise(set, na, nb, 0.5f) * 2; break;
            case 3: value = (double)Noise(set, na, nb, 0.5f) * 2.5; break;
            case 4: value = 1.0; break;
            default:
                LogMsg(LOG_ERROR, u"Zones: No valid case for switch variable 'pattern' (%u)", layer->pattern);
                // An unknown pattern stops this entry and all that follow, but the records placed
                // so far are still stored below.
                ended = true;
                break;
            }
            if (ended)
                break;
            // High noise leaves the slot empty, which cuts gaps into the cover: in pattern 2 a
            // noise of 0.6 gives 1.2 and is skipped, while 0.3 gives 0.6. At density 0.5 that 0.6
            // leaves a chance of about 0.3.
            if (value > 1)
                continue;
            const double p = RandomSeedNextFloat(&gen);
            if (p > (double)layer->density * value)
                continue;
            float ox, oy;
            if (layer->pattern == 4) {
                // A regular grid without draws: each instance sits at the far end of its play,
                // slotSize - r from the slot's corner.
                ox = oy = (float)((double)jitter + r);
            } else {
                ox = (float)((double)RandomSeedNextFloat(&gen) * jitter + r);
                oy = (float)((double)RandomSeedNextFloat(&gen) * jitter + r);
            }
            const float x = (float)(((double)rect[0] + (double)kSlotX[s] * S) + ox);
            const float y = (float)(((double)rect[1] + (double)kSlotY[s] * S) + oy);
            if (entries[e].coverage != 3 && !zones.BspCircle(zone, x, y, layer->radius))
                continue;
            // The coarsest level has nothing above it to keep clear of. The others rely on the
            // coarser windows having been filled first.
            if (level < ZONE_LEVEL_COUNT - 1 && CoarserOverlap(&map, x, y, layer->radius, level, cx, cy))
                continue;
            const double q = RandomSeedNextFloat(&gen);
            if (!layer->modelCount)
                continue;
            // The last model is the fallback when rounding leaves the final sum just below q. With
            // sums 0.3 and 1.0, a draw of 0.5 picks model 1.
            unsigned m = layer->modelCount - 1;
            for (unsigned i = 0; i < layer->modelCount; ++i)
                if ((double)layer->cumulative[i] >= q) {
                    m = i;
                    break;
                }
            // Zeros tell ZnOrientInstance that the normal was not looked up.
            float normal[3] = {0, 0, 0};
            const unsigned site =
                ZnTestSite(set, x, y, layer->radius, zone->altitude, layer->modelFlags[m], normal);
            if (site == 2)
                continue;
            // The model is looked up at its first use and kept in the layer. What the untyped
            // pointer refers to depends on the level: a cluster model at level 0, a prop model
            // above.
            if (!layer->models[m]) {
                if (level == 0) {
                    const ClusterModel* model = set->m_models.FindClusterModel(layer->modelNames[m]);
                    if (!model) {
                        // The chunk names a ground-cover model its cluster table lacks: the
                        // candidate goes and the slot stays free for later entries.
                        if (MissingClusterNames().insert(layer->modelNames[m]).second)
                            LogMsg(LOG_ERROR, u"Zones: cluster model %s missing from the cluster-model table",
                                   layer->modelNames[m]);
                        continue;
                    }
                    layer->models[m] = const_cast<ClusterModel*>(model);
                } else {
                    PropModel* model = set->m_models.GetPropModel(layer->modelNames[m]);
                    layer->models[m] = model;
                    // Never beyond the layer's own fade start, so the model's view distance can
                    // only shorten it.
                    layer->modelFade[m] = std::min(layer->fadeStart, model->viewDistance);
                }
            }
            const float position[2] = {x, y};
            PlaceInstance(set, &records[placed], found, position, normal, layer, zone->altitude, m, site == 1, &gen);
            ++placed;
            // The slot is now closed to all later entries.
            occupied[s] = 1;
        }
        zones.m_lastGenerator = gen;
    }
    if (collect && !found)
        zones.m_collected.insert(key);
    // A cell without instances keeps its word at 0, since CellStore does not accept an empty run.
    if (placed)
        map.CellStore(level, cx, cy, placed, occupied, records);
}

} // namespace IZones

using namespace IZones;

void ZnCollectPlacements(void* zones, uint32_t minLevel, uint32_t skipZeroRadius, TArray<ZonePlacement>* placements) {
    ASSERTMSG(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERTMSG(placements, "placementArray");
    if (!zones || minLevel >= ZONE_LEVEL_COUNT || !placements)
        return;
    CZoneSet* set = (CZoneSet*)zones;
    CZones& store = set->m_zones;
    CMap& map = set->m_map;
    // A map that is not a client has no windows to work in, so nothing is collected.
    if (!map.m_client)
        return;
    // Level 0 is drawn as clusters and never stands in a path.
    const unsigned m = minLevel ? minLevel : 1;
    // Setting this pointer is what switches the population to collecting: no models are created
    // and Fill builds no clusters.
    store.m_collect = placements;
    store.m_skipZeroRadius = skipZeroRadius;
    // The windows are borrowed as working space for the walk, so what they hold for the eye is
    // released first. Levels below the lowest collected one are left alone.
    for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= (int)m; --level) {
        LevelWindow& w = map.m_levels[level];
        if (w.active[0] < w.active[2] && w.active[1] < w.active[3])
            map.Release((unsigned)level, w.active);
        memset(w.active, 0, sizeof(w.active));
        w.origin[0] = w.origin[1] = w.ring[0] = w.ring[1] = 0;
    }
    // The map is covered in tiles as large as the lowest level's window, the most its ring can
    // hold at once.
    const int32_t* mapRect = map.m_levelRect[m];
    const int32_t width = (int32_t)map.m_levels[m].width, height = (int32_t)map.m_levels[m].height;
    for (int32_t y = mapRect[1]; y < mapRect[3]; y += height)
        for (int32_t x = mapRect[0]; x < mapRect[2]; x += width) {
            int32_t windows[ZONE_LEVEL_COUNT][4];
            windows[m][0] = x;
            windows[m][1] = y;
            windows[m][2] = std::min(x + width, mapRect[2]);
            windows[m][3] = std::min(y + height, mapRect[3]);
            for (unsigned level = m; level + 1 < ZONE_LEVEL_COUNT; ++level) {
                const int32_t* fine = windows[level];
                const int32_t* coarse = map.m_levelRect[level + 1];
                // Each coarser window covers the finer one and one more cell on the low sides,
                // because CoarserOverlap also looks at the neighbours at cx - 1 and cy - 1. A fine
                // range of 8 to 24 gives 3 to 12.
                windows[level + 1][0] = std::max(coarse[0], (fine[0] >> 1) - 1);
                windows[level + 1][1] = std::max(coarse[1], (fine[1] >> 1) - 1);
                windows[level + 1][2] = std::min(coarse[2], (fine[2] + 1) >> 1);
                windows[level + 1][3] = std::min(coarse[3], (fine[3] + 1) >> 1);
            }
            for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= (int)m; --level) {
                LevelWindow& w = map.m_levels[level];
                // The rectangle and the ring must be set before Fill, or no cell could be stored.
                // Filling runs from coarse to fine so that the overlap tests find their
                // neighbours.
                memcpy(w.active, windows[level], sizeof(w.active));
                w.origin[0] = windows[level][0];
                w.origin[1] = windows[level][1];
                w.ring[0] = w.ring[1] = 0;
                map.Fill((unsigned)level, windows[level]);
            }
            for (int level = (int)ZONE_LEVEL_COUNT - 1; level >= (int)m; --level) {
                LevelWindow& w = map.m_levels[level];
                // The records served only the tests within this tile, so their runs go back to the
                // free lists before the next tile reuses the windows.
                map.Release((unsigned)level, windows[level]);
                memset(w.active, 0, sizeof(w.active));
            }
        }
    // Back to normal population. The remembered cells must be forgotten, or the next collection
    // would skip them.
    store.m_collect = nullptr;
    store.m_skipZeroRadius = 0;
    store.m_collected.clear();
    // The visible lists may still point at records released above, so they have to be gathered
    // again before a render.
    map.m_propsInvalid = 1;
}
