// Environment: creation, attachment, the per-frame blend, the queries and the game
// layer's requests (fade, fireworks) of a map's environment.
//
// The blend weighs every region tagged near the focus point (circles fade linearly in
// the squared distance between their radii, polygons over a fade width inside their
// edges), mixes the blended groups of the regions that override them with the global
// settings for whatever weight is missing, and takes the unblended fields (cloud group,
// sun disc, water type and textures) from the heaviest region of their group. The
// device haze is sent only when it changed, and the wind vector only when it gusts or
// its settings changed, so a still frame costs the device nothing.
//
// `applied` holds its own references to the names it shows, so a fade that releases a
// region's names never leaves it pointing at a freed name.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/GridWalk/GridWalk.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr float kSkyFarDistance = 33941.0f; // 24,000 x sqrt 2
constexpr float kWaterRadius = 33941.0f;
constexpr uint32_t kPartitionTilesPerCell = 16;
// Side of the square looked up around the focus point in EnvUpdate. The square starts at the point
// and grows towards positive x and y; it only picks partition cells, and EnvRegionWeight then
// tests the exact point.
constexpr float kQuerySize = 16.0f;
constexpr float kVerticalWind = 1e-6f;

// Shared by every environment. Each one keeps in its own hazeScale the value it last worked with,
// and that is how EnvUpdate notices a change made through EnvSetHazeScale.
float s_hazeScale = 1.0f;
// Advances only inside UpdateWind, so it stands still while the wind is steady and unchanged.
float s_windClock = 0.0f;

// One list reused from frame to frame so that a query need not allocate each time. EnvUpdate
// empties it before filling it, so pointers left over from an earlier frame are not read.
TArray<EnvRegion*>& Candidates() {
    static TArray<EnvRegion*> s_candidates(64);
    return s_candidates;
}

// Packs the colour as 0x00RRGGBB: r 1, g 2, b 3 gives 0x010203. Alpha is dropped, and a caller
// that needs it must add it.
uint32_t Word(const EnvColor& c) {
    return (uint32_t)c.r << 16 | (uint32_t)c.g << 8 | c.b;
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// ---- the blended groups -----------------------------------------------------------------------
// Each blended group is a list of floats taken out of a record and put back; colours
// go channel by channel (blue, green, red and, for the water colours, alpha).
constexpr unsigned kMaxBlended = 17;

// `get` writes the group's floats and returns their number; `put` must read them back in the same
// slot order, or values change places in the blend. Neither checks bounds, so kMaxBlended has to
// cover the largest group, which is water with its values and two four-channel colours.
struct BlendGroup {
    uint32_t bit;
    unsigned (*get)(const EnvParams& p, float* out);
    void (*put)(EnvParams* p, const float* in);
};

unsigned GetColor3(const EnvColor& c, float* out) {
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
    return 3;
}

unsigned GetColor4(uint32_t argb, float* out) {
    for (unsigned i = 0; i < 4; ++i)
        out[i] = (float)((argb >> (8 * i)) & 0xFF);
    return 4;
}

// Rounds a blended channel to the nearest byte: 254.6 gives 255 and 0.4 gives 0. The negated test
// also sends NaN to 0, which a plain `value < 0` would let through to the integer cast.
uint8_t Channel(float value, const char* text) {
    ASSERTMSG(value < 255.5f, text);
    if (!(value >= 0.0f))
        return 0;
    return value >= 255.0f ? 255 : (uint8_t)(int)(value + 0.5f);
}

// Reads the slots in the order GetColor3 wrote them. Alpha is not touched, so the target keeps the
// one it had.
void EnvColorFromFloat3(EnvColor* c, const float* in) {
    c->b = Channel(in[0], "color.b < 255.5");
    c->g = Channel(in[1], "color.g < 255.5");
    c->r = Channel(in[2], "color.r < 255.5");
}

// The inverse of GetColor4: slot 0 is the lowest byte (blue) and slot 3 the highest (alpha).
uint32_t EnvColorFromFloat4(const float* in) {
    return (uint32_t)Channel(in[0], "color.b < 255.5") | (uint32_t)Channel(in[1], "color.g < 255.5") << 8 |
           (uint32_t)Channel(in[2], "color.r < 255.5") << 16 | (uint32_t)Channel(in[3], "color.a < 255.5") << 24;
}

// EnvUpdate pairs row g with accumulator g, so a group joins the blend by gaining a row here. The
// cloud group has no row because its fields are taken whole from one region.
const BlendGroup s_blendGroups[] = {
    {ENV_GROUP_POST,
     [](const EnvParams& p, float* o) {
         o[0] = p.bloom;
         o[1] = p.tint0;
         o[2] = p.tint1;
         return 3 + GetColor3(p.tintColor, o + 3);
     },
     [](EnvParams* p, const float* i) {
         p->bloom = i[0];
         p->tint0 = i[1];
         p->tint1 = i[2];
         EnvColorFromFloat3(&p->tintColor, i + 3);
     }},
    {ENV_GROUP_HAZE,
     [](const EnvParams& p, float* o) {
         GetColor3(p.hazeColor, o);
         o[3] = p.hazeNear;
         o[4] = p.hazeFar;
         o[5] = p.hazeHeight0;
         o[6] = p.hazeHeight1;
         return 7u;
     },
     [](EnvParams* p, const float* i) {
         EnvColorFromFloat3(&p->hazeColor, i);
         p->hazeNear = i[3];
         p->hazeFar = i[4];
         p->hazeHeight0 = i[5];
         p->hazeHeight1 = i[6];
     }},
    {ENV_GROUP_LIGHT,
     [](const EnvParams& p, float* o) {
         GetColor3(p.ambientColor, o);
         o[3] = p.ambientIntensity;
         GetColor3(p.sunColor, o + 4);
         o[7] = p.sunIntensity;
         return 8u;
     },
     [](EnvParams* p, const float* i) {
         EnvColorFromFloat3(&p->ambientColor, i);
         p->ambientIntensity = i[3];
         EnvColorFromFloat3(&p->sunColor, i + 4);
         p->sunIntensity = i[7];
     }},
    {ENV_GROUP_SKY,
     [](const EnvParams& p, float* o) {
         o[0] = p.skyDome2Scale;
         o[1] = p.skyHazeOffset;
         o[2] = p.skyHazeHeight;
         o[3] = p.skyScrollSpeed0;
         o[4] = p.skyScrollSpeed1;
         o[5] = p.sunDiscSize;
         return 6u;
     },
     [](EnvParams* p, const float* i) {
         p->skyDome2Scale = i[0];
         p->skyHazeOffset = i[1];
         p->skyHazeHeight = i[2];
         p->skyScrollSpeed0 = i[3];
         p->skyScrollSpeed1 = i[4];
         p->sunDiscSize = i[5];
     }},
    {ENV_GROUP_WATER,
     [](const EnvParams& p, float* o) {
         for (unsigned k = 0; k < ENV_WATER_VALUES; ++k)
             o[k] = p.waterValue[k];
         GetColor4(p.waterColor0, o + ENV_WATER_VALUES);
         GetColor4(p.waterColor1, o + ENV_WATER_VALUES + 4);
         return ENV_WATER_VALUES + 8;
     },
     [](EnvParams* p, const float* i) {
         for (unsigned k = 0; k < ENV_WATER_VALUES; ++k)
             p->waterValue[k] = i[k];
         p->waterColor0 = EnvColorFromFloat4(i + ENV_WATER_VALUES);
         p->waterColor1 = EnvColorFromFloat4(i + ENV_WATER_VALUES + 4);
     }},
    {ENV_GROUP_WIND,
     [](const EnvParams& p, float* o) {
         o[0] = p.windAzimuth;
         o[1] = p.windElevation;
         o[2] = p.windGust;
         o[3] = p.windStrength;
         return 4u;
     },
     [](EnvParams* p, const float* i) {
         p->windAzimuth = i[0];
         p->windElevation = i[1];
         p->windGust = i[2];
         p->windStrength = i[3];
     }},
};
constexpr unsigned kBlendGroups = sizeof(s_blendGroups) / sizeof(s_blendGroups[0]);

// The running sums of one blend group: `weight` adds up the region weights and `sums` the values
// multiplied by them, slot for slot as the group's `get` lays them out.
struct Accumulator {
    float weight;
    float sums[kMaxBlended];
};

// A map loaded without a graphics device (a conversion, a tool) has no haze to set.
void SendHaze(const EnvParams& p) {
    if (!GrDeviceIsCreated())
        return;
    const uint32_t color = 0xFF000000u | Word(p.hazeColor);
    // The scale is applied only on the way to the device; the settings keep the unscaled distance.
    // A new scale therefore needs a resend even when the settings are the same.
    GrDeviceSetHaze(nullptr, color, p.hazeNear, p.hazeFar * s_hazeScale);
}

// The device takes the heights with the opposite sign: the default of -1000 is sent as 1000.
void SendHazeHeight(const EnvParams& p) {
    if (GrDeviceIsCreated())
        GrDeviceSetHazeHeight(nullptr, -p.hazeHeight0, -p.hazeHeight1);
}

// The settings `applied` shows, with references of its own.
void SetApplied(Environment* env, const EnvParams& settings) {
    // The new references are taken before the old ones are released. A name present in both sets
    // would otherwise lose its last reference in between and be freed while still in use.
    EnvParams copy = settings;
    EnvParamsAddRefNames(&copy);
    EnvParamsReleaseNames(&env->applied);
    env->applied = copy;
}

// Compares the four wind floats as one block, so windAzimuth, windElevation, windGust and
// windStrength must stay adjacent in EnvParams. The comparison is by bits: 0.0 and -0.0 count as
// different.
bool WindChanged(const EnvParams& a, const EnvParams& b) {
    return memcmp(&a.windAzimuth, &b.windAzimuth, 4 * sizeof(float)) != 0;
}

// Mixes the steady direction with a wandering horizontal one by windGust (0 is steady, 1 is all
// gust), then stretches the result to windStrength. env->windDirection keeps the steady part
// alone, and the clouds and the water read that.
void UpdateWind(Environment* env, const EnvParams& s, float elapsed) {
    s_windClock += elapsed;
    const float t = s_windClock;
    // Two sines of different frequency make the gust direction wander. The phase offset matters at
    // clock 0: s2 is 0 there, and without the offset s1 would be 0 too and k would divide by zero.
    const float s1 = sinf(3.223f * t + 0.124312f), s2 = sinf(2.223f * t);
    const float k = 1.0f / sqrtf(s1 * s1 + s2 * s2);
    env->windDirection[0] = cosf(s.windAzimuth) * cosf(s.windElevation);
    env->windDirection[1] = sinf(s.windAzimuth) * cosf(s.windElevation);
    env->windDirection[2] = sinf(s.windElevation);
    const float gust[3] = {k * s2, k * s1, 0.0f};
    float v[3];
    for (unsigned i = 0; i < 3; ++i)
        v[i] = env->windDirection[i] + (gust[i] - env->windDirection[i]) * s.windGust;
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The mix can cancel out: a steady (1, 0, 0) and a gust of (-1, 0, 0) at windGust 0.5 add up
    // to nothing. The wind is then zero instead of a division by zero.
    const float scale = length > 0.0f ? s.windStrength / length : 0.0f;
    ModelSetWind(MathVec3{v[0] * scale, v[1] * scale, v[2] * scale});
}

// Has to run before SetApplied, because it finds changed textures by comparing with env->applied,
// and after UpdateWind, whose direction it flattens onto the water plane.
void UpdateWater(Environment* env, void* water, float elapsed, const float focus[3], const EnvParams& s) {
    if (!water)
        return;
    float wx = env->windDirection[0], wy = env->windDirection[1];
    const float length = sqrtf(wx * wx + wy * wy);
    if (length > kVerticalWind) {
        wx /= length;
        wy /= length;
    } else {
        // A vertical wind has no direction on the water (cos pi/2 is not exactly 0 in
        // floats, so a short remainder counts as none).
        wx = wy = 0.0f;
    }
    // Names are compared by pointer, not by text. A name that has gone away is passed on as an
    // empty string, so the water is told about the removal too.
    if (s.waterTexture0 != env->applied.waterTexture0)
        MapWaterSetPatternFile(water, s.waterTexture0 ? s.waterTexture0 : u"");
    if (s.waterTexture1 != env->applied.waterTexture1)
        MapWaterSetPerturbationFile(water, s.waterTexture1 ? s.waterTexture1 : u"");
    // The light on the water is the sun colour times its intensity, rounded back to bytes: a
    // channel of 255 at intensity 0.8 becomes 204. The bytes go out in the order blue, green, red.
    float sun[3];
    GetColor3(s.sunColor, sun);
    for (float& c : sun)
        c *= s.sunIntensity;
    EnvColor sunColor = {};
    EnvColorFromFloat3(&sunColor, sun);
    const uint8_t lightColor[3] = {sunColor.b, sunColor.g, sunColor.r};
    MapWaterParams params;
    params.level = s.waterLevel;
    params.radius = kWaterRadius;
    for (unsigned i = 0; i < ENV_WATER_VALUES; ++i)
        params.values[i] = s.waterValue[i];
    params.windX = wx;
    params.windY = wy;
    params.absorptionColor = s.waterColor0;
    params.patternColor = s.waterColor1;
    MapWaterUpdate(water, elapsed, focus, EnvLightGetDirection(&env->light), lightColor, &params, &env->reflectionFlag);
}

// Copies everything from cloudOpacity to the end of the record; fields declared before it keep the
// target's values. Moving a field across that point changes what a fade carries over. Name
// pointers are copied as raw bytes, so the caller has to settle their references first.
void CopySettings(EnvParams* target, const EnvParams& source) {
    const size_t from = offsetof(EnvParams, cloudOpacity);
    memcpy((uint8_t*)target + from, (const uint8_t*)&source + from, sizeof(EnvParams) - from);
}

EnvTag* FindTag(const Environment* env, uint32_t tag) {
    return HashFindDword(&env->tags, tag);
}

} // namespace

// ---- the default and the light group ------------------------------------------------------------
const EnvParams g_envDefaultParams = [] {
    EnvParams p = {};
    p.groupMask = ENV_GROUP_ALL;
    p.cloudOpacity = 1.0f;
    p.cloudAltitude = 1600.0f;
    p.cloudScale = 4.0f;
    p.cloudSpeed = 0.5f;
    p.tint0 = 1.0f;
    p.tintColor = {255, 255, 255, 0};
    p.hazeColor = {128, 128, 96, 0};
    p.hazeNear = 5000.0f;
    p.hazeFar = 15000.0f;
    p.hazeHeight0 = -1000.0f;
    p.hazeHeight1 = -1000.0f;
    p.ambientColor = {255, 200, 200, 0};
    p.ambientIntensity = 0.7f;
    p.sunColor = {128, 255, 255, 0};
    p.sunIntensity = 0.8f;
    p.sunAngle = 0.7853981633974483f;
    p.skyDome2Scale = 1.0f;
    p.waterType = 1;
    p.waterFlags = 7;
    const float values[ENV_WATER_VALUES] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
    for (unsigned i = 0; i < ENV_WATER_VALUES; ++i)
        p.waterValue[i] = values[i];
    // The water colours are packed as alpha, red, green, blue from the high byte down: here alpha
    // is C0, red 80, green B0 and blue D0.
    p.waterColor0 = 0xC080B0D0;
    p.waterColor1 = 0x60808080;
    return p;
}();

// Packs the light group into five words: ambient colour, ambient intensity, sun colour, sun
// intensity, sun angle. Floats are stored as their bits, not converted to integers. The angle is
// not among the blended values, so in a frame's settings it is the global one.
void EnvParamsGetLight(const EnvParams& p, uint32_t light[5]) {
    memcpy(&light[0], &p.ambientColor, 4);
    light[1] = FloatBits(p.ambientIntensity);
    memcpy(&light[2], &p.sunColor, 4);
    light[3] = FloatBits(p.sunIntensity);
    light[4] = FloatBits(p.sunAngle);
}

// ---- the object -------------------------------------------------------------------------------
Environment::Environment() : tags(HASH_OFFSET(EnvTag, link), HASH_DEFAULT_SLOT_LIMIT) {
    PartitionInit(&partition);
    partition.m_objectOffset = (int)offsetof(EnvRegion, partition);
    EnvCloudsInit(&clouds);
    EnvSkyInit(&sky);
}

float EnvGetHazeScale() {
    return s_hazeScale;
}

// Puts the gust sines back to their starting phase for all environments, since they share the
// clock.
void EnvResetWindClock() {
    s_windClock = 0.0f;
}

// Needs a non-null environment; EnvDestroy makes that check.
void EnvFree(Environment* env) {
    // During a fireworks show the global settings are the altered ones and savedGlobal holds
    // references of its own. The altered names are released and the saved set moved back, so the
    // release further down covers it exactly once.
    if (env->fireworks) {
        EnvFireworksDestroy(env->fireworks);
        env->fireworks = nullptr;
        EnvParamsReleaseNames(&env->global.params);
        env->global.params = env->savedGlobal;
        env->savedGlobal = {};
    }
    while (EnvTag* tag = env->tags.Head()) {
        env->tags.Remove(tag);
        delete tag;
    }
    // The partition is emptied while the regions its tags point to still exist; they are deleted
    // just below.
    PartitionClear(&env->partition);
    EnvParamsReleaseNames(&env->global.params);
    for (EnvRegion* region : env->envArray) {
        EnvParamsReleaseNames(&region->params);
        delete region;
    }
    ArrayClear(&env->envArray);
    HashDestroy(&env->tags);
    PartitionDestroy(&env->partition);
    ArrayClear(&env->global.polygon);
    EnvParamsReleaseNames(&env->applied);
    EnvSkyFree(&env->sky);
    EnvLightFree(&env->light);
    EnvCloudsFree(&env->clouds);
    delete env;
}

// Brings a filled environment to life. `applied` starts equal to the global settings, and since
// EnvUpdate sends mostly differences from `applied`, the haze and the water textures have to be
// sent here once or the first frame would find nothing to send.
void EnvAttach(Environment* env, const float mapRect[4], void* terrain, void* water) {
    env->windDirection[0] = 1.0f;
    env->windDirection[1] = env->windDirection[2] = 0.0f;
    SetApplied(env, env->global.params);
    env->hazeScale = s_hazeScale;
    env->reflectionFlag = 0;
    uint32_t group[5];
    EnvParamsGetLight(env->global.params, group);
    EnvLightAttach(&env->light, mapRect, group);
    EnvSkySetEnvironment(&env->sky, env);
    env->sky.farDist = kSkyFarDistance;
    EnvCloudsSetPlace(&env->clouds, env, mapRect);
    if (terrain)
        EnvCloudsAttach(&env->clouds, terrain);
    PartitionCreate(&env->partition, mapRect, kPartitionTilesPerCell);
    for (unsigned i = 0; i < env->envArray.Count(); ++i) {
        EnvRegion* region = env->envArray[i];
        // The partition wants a radius but the record holds its square; MathFastSqrt works in
        // place. Polygon regions are entered by this circle as well, so a query finds them only in
        // cells the circle reaches.
        float radius = region->params.outerRadiusSq;
        MathFastSqrt(&radius);
        PartitionUpdateCircle(&env->partition, region, region->params.centerX, region->params.centerY, radius);
        // The clouds and the sky are given regions by this number, with -1 for the global
        // settings, so it must match the position in envArray.
        region->index = (int32_t)i;
    }
    if (water) {
        if (env->global.params.waterTexture0)
            MapWaterSetPatternFile(water, env->global.params.waterTexture0);
        if (env->global.params.waterTexture1)
            MapWaterSetPerturbationFile(water, env->global.params.waterTexture1);
    }
    SendHaze(env->global.params);
    SendHazeHeight(env->global.params);
}

// The environment of a map without data of its own: the default settings, no regions, and no
// terrain or water attached.
Environment* EnvCreate(const float mapRect[4]) {
    Environment* env = new Environment;
    env->global.params = g_envDefaultParams;
    env->global.tag = nullptr;
    EnvAttach(env, mapRect, nullptr, nullptr);
    return env;
}

// Returns null when the import yields nothing. The update, render, query and request functions
// below accept a null environment, so the result can be passed to them as it is.
Environment* EnvCreateFromData(const float mapRect[4], uint32_t bytes, const void* data, const char16_t* names,
                               void* terrain, void* water) {
    Environment* env = EnvImport(bytes, data, names);
    if (env)
        EnvAttach(env, mapRect, terrain, water);
    return env;
}

void EnvDestroy(Environment* env) {
    if (!env)
        return;
    EnvFree(env);
    // The haze is device state and would outlast the environment that set it, so it is cleared
    // here, as are the post-processing settings.
    if (GrDeviceIsCreated()) {
        GrDeviceSetHaze(nullptr, 0, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(nullptr, 0.0f, 0.0f);
    }
    PostProcResetSettings();
}

// ---- weights --------------------------------------------------------------------------------------
bool EnvRegionWeight(const EnvRegion& region, float x, float y, float* weight) {
    const EnvParams& p = region.params;
    if (!region.polygon.Count()) {
        // With radii 10 and 20 the squares are 100 and 400. A point 15 from the centre has d2 =
        // 225 and weighs (400 - 225) / 300, about 0.58.
        const float dx = x - p.centerX, dy = y - p.centerY;
        const float d2 = dx * dx + dy * dy;
        if (d2 > p.outerRadiusSq)
            return false;
        // Equal radii leave no fade: on the edge the weight is 0, not 0 / 0.
        const float fade = p.outerRadiusSq - p.innerRadiusSq;
        *weight = d2 < p.innerRadiusSq ? 1.0f : fade > 0.0f ? (p.outerRadiusSq - d2) / fade : 0.0f;
        return true;
    }
    if (!PolygonContainsPoint(MathVec2{x, y}, region.polygon))
        return false;
    // For a polygon innerRadiusSq is the squared width of the fade inside the edge. Zero means no
    // fade: full weight everywhere inside, and no division by zero below.
    if (p.innerRadiusSq == 0.0f) {
        *weight = 1.0f;
        return true;
    }
    // The smallest squared distance to an edge of the closed polygon.
    float nearest = INFINITY;
    const unsigned n = region.polygon.Count();
    for (unsigned i = 0; i < n; ++i) {
        const MathVec2 a = region.polygon[i], b = region.polygon[(i + 1) % n];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float length2 = ex * ex + ey * ey;
        // t is the place along the edge closest to the point, held between the two corners so that
        // the line beyond them does not count. An edge of no length uses its own corner.
        float t = length2 > 0.0f ? ((x - a.x) * ex + (y - a.y) * ey) / length2 : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float dx = a.x + ex * t - x, dy = a.y + ey * t - y;
        const float d2 = dx * dx + dy * dy;
        if (d2 < nearest)
            nearest = d2;
    }
    // With a fade width of 10 the divisor is 100, so a point 5 inside the edge weighs 25 / 100 =
    // 0.25, and from 10 inwards it weighs 1.
    const float w = nearest / p.innerRadiusSq;
    *weight = w < 1.0f ? w : 1.0f;
    return true;
}

// ---- the frame ------------------------------------------------------------------------------------
void EnvUpdate(Environment* env, void* water, float elapsed, const float focus[3], const float viewDirection[3]) {
    if (!env)
        return;
    if (env->fireworks)
        EnvFireworksUpdate(env->fireworks, elapsed, focus, viewDirection);

    EnvCloudsClearSelection(&env->clouds);
    EnvSkyClearSelection(&env->sky);
    Accumulator acc[kBlendGroups] = {};
    float total = 0.0f;
    // The global settings start with weight -1, so the first region that overrides the group takes
    // over however small its weight. On equal weights the earlier candidate stays.
    EnvRegion* best[3] = {&env->global, &env->global, &env->global};
    float bestWeight[3] = {-1.0f, -1.0f, -1.0f};
    const uint32_t bestBit[3] = {ENV_GROUP_CLOUD, ENV_GROUP_SKY, ENV_GROUP_WATER};

    // The regions tagged in the cells under the focus point, each once.
    Partition* partition = &env->partition;
    TArray<EnvRegion*>& candidates = Candidates();
    ArrayClear(&candidates);
    if (partition->m_created) {
        const float rect[4] = {focus[0], focus[1], focus[0] + kQuerySize, focus[1] + kQuerySize};
        uint32_t cells[4];
        PartitionRectToCells(partition, rect, cells);
        PartitionQueryRect(partition, cells);
        // A region can be tagged in several cells. The stamp marks those already collected in this
        // query, so none is weighed twice. The counter goes back to 0 before it would hand out
        // 0xFFFFFFFF.
        if (++env->queryCounter == 0xFFFFFFFF)
            env->queryCounter = 0;
        const uint32_t stamp = env->queryCounter;
        for (PartitionCell* cell : partition->m_result)
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                EnvRegion* region = (EnvRegion*)tag->object;
                if (region->queryStamp == stamp)
                    continue;
                region->queryStamp = stamp;
                ArrayAdd(&candidates, region);
            }
    }

    for (EnvRegion* region : candidates) {
        float w;
        if (!EnvRegionWeight(*region, focus[0], focus[1], &w))
            continue;
        // A region whose tag is disabled adds nothing at all, and its share goes to the global
        // settings or the other regions. A region without a tag cannot be switched off this way.
        if (region->tag && (region->tag->flags & ENV_TAG_DISABLED))
            continue;
        const EnvParams& p = region->params;
        for (unsigned b = 0; b < 3; ++b)
            if (w > bestWeight[b] && (p.groupMask & bestBit[b])) {
                best[b] = region;
                bestWeight[b] = w;
            }
        // Index -1 stands for the global settings: a region that does not override the clouds or
        // the sky still hands in its weight, but on their behalf.
        EnvCloudsAddWeight(&env->clouds, (p.groupMask & ENV_GROUP_CLOUD) ? region->index : -1, w);
        EnvSkyAddWeight(&env->sky, (p.groupMask & ENV_GROUP_SKY) ? region->index : -1, w);
        total += w;
        for (unsigned g = 0; g < kBlendGroups; ++g) {
            // A region that does not override a group adds the global values at its own weight.
            // Each group's weight thus grows by the same amounts as `total`, and regions
            // overriding different groups do not distort each other.
            const EnvParams& source = (p.groupMask & s_blendGroups[g].bit) ? p : env->global.params;
            float values[kMaxBlended];
            const unsigned n = s_blendGroups[g].get(source, values);
            acc[g].weight += w;
            for (unsigned i = 0; i < n; ++i)
                acc[g].sums[i] += w * values[i];
        }
    }
    // Weights under 1 are filled up with the global settings; larger sums are scaled down. Regions
    // at 1.0 and 0.5 add up to 1.5 and end with shares of two thirds and one third.
    if (total < 1.0f) {
        EnvCloudsAddWeight(&env->clouds, -1, 1.0f - total);
        EnvSkyAddWeight(&env->sky, -1, 1.0f - total);
    } else {
        EnvCloudsNormalize(&env->clouds, total);
        EnvSkyNormalize(&env->sky, total);
    }

    const EnvParams& global = env->global.params;
    // Fields that are neither blended nor picked from a region below, such as sunAngle, keep the
    // global value from this copy.
    EnvParams s = global;
    for (unsigned g = 0; g < kBlendGroups; ++g) {
        float values[kMaxBlended];
        const unsigned n = s_blendGroups[g].get(global, values);
        Accumulator& a = acc[g];
        // With a global hazeFar of 15000 and one region of 5000 at weight 0.25, the sum is 1250 +
        // 0.75 * 15000 = 12500. When the weights exceed 1 nothing global is added here and the
        // division below brings the sums back to an average.
        if (a.weight < 1.0f) {
            for (unsigned i = 0; i < n; ++i)
                a.sums[i] += values[i] * (1.0f - a.weight);
            a.weight = 1.0f;
        }
        for (unsigned i = 0; i < n; ++i)
            a.sums[i] /= a.weight;
        s_blendGroups[g].put(&s, a.sums);
    }
    // The picked names are borrowed pointers; `s` owns no references. They last because the
    // regions and the global settings hold theirs until SetApplied takes its own.
    const EnvParams& cloud = best[0]->params;
    s.cloudOpacity = cloud.cloudOpacity;
    s.cloudTerrainFade = cloud.cloudTerrainFade;
    s.cloudAltitude = cloud.cloudAltitude;
    s.cloudScale = cloud.cloudScale;
    s.cloudSpeed = cloud.cloudSpeed;
    s.cloudTexture = cloud.cloudTexture;
    s.sunDiscTexture = best[1]->params.sunDiscTexture;
    const EnvParams& wet = best[2]->params;
    s.waterType = wet.waterType;
    s.waterFlags = wet.waterFlags;
    s.waterLevel = wet.waterLevel;
    // A region may set the water without naming textures; the global ones then stay in use.
    s.waterTexture0 = wet.waterTexture0 ? wet.waterTexture0 : global.waterTexture0;
    s.waterTexture1 = wet.waterTexture1 ? wet.waterTexture1 : global.waterTexture1;

    PostProcSetBloom(s.bloom, 0);
    PostProcSetBaseTint(s.tint0, Word(s.tintColor), s.tint1);
    PostProcUpdate(elapsed);

    // A reference, not a copy: after SetApplied it would show the new settings.
    const EnvParams& old = env->applied;
    // The scale is tested on its own because it is not part of the settings. Only three bytes of
    // the colour count, since the haze is sent without the record's alpha.
    if (s_hazeScale != env->hazeScale || memcmp(&s.hazeColor, &old.hazeColor, 3) || s.hazeNear != old.hazeNear ||
        s.hazeFar != old.hazeFar)
        SendHaze(s);
    if (s.hazeHeight0 != old.hazeHeight0 || s.hazeHeight1 != old.hazeHeight1)
        SendHazeHeight(s);
    // A gusting wind moves every frame; a steady one is sent only when its settings change. This
    // comes before the clouds and the water, which use the direction it computes.
    if (s.windGust > 0.0f || WindChanged(s, old))
        UpdateWind(env, s, elapsed);

    EnvCloudsUpdate(&env->clouds, elapsed, env->windDirection);
    uint32_t previous[5], group[5];
    EnvParamsGetLight(old, previous);
    EnvParamsGetLight(s, group);
    EnvLightUpdate(&env->light, viewDirection, previous, group);
    EnvSkyUpdate(&env->sky, elapsed, env, &s);
    UpdateWater(env, water, elapsed, focus, s);

    SetApplied(env, s);
    env->hazeScale = s_hazeScale;
}

// Draws from `applied`, the settings the last EnvUpdate stored, so a frame should be updated
// before it is rendered.
void EnvRender(Environment* env, const float cameraPosition[3], TArray<HGrModel>* models) {
    if (!env)
        return;
    EnvCloudsRender(&env->clouds, cameraPosition, models);
    const float skyFloats[3] = {env->applied.skyDome2Scale, env->applied.skyHazeOffset, env->applied.skyHazeHeight};
    EnvSkyRender(&env->sky, skyFloats, models);
    if (env->fireworks)
        EnvFireworksRender(env->fireworks, models);
}

void EnvSelectLightZone(Environment* env, unsigned zone) {
    if (env)
        EnvLightSelectZone(&env->light, zone);
}

// ---- queries ------------------------------------------------------------------------------------
float EnvGetWaterLevel(const Environment* env) {
    return env ? env->applied.waterLevel : 0.0f;
}

uint32_t EnvGetWaterType(const Environment* env) {
    return env ? env->applied.waterType : 0;
}

uint32_t EnvGetWaterFlags(const Environment* env) {
    return env ? env->applied.waterFlags : 0;
}

// The flag is handed to MapWaterUpdate by address and is not computed here. It starts at 0 on
// attachment and stays so while there is no water object.
int EnvNeedsWaterReflection(const Environment* env) {
    return env ? (int)env->reflectionFlag : 0;
}

// A scale above 1 adds an extra half: hazeFar 15000 gives 37500 at scale 2 but 15000 at scale 1
// and 7500 at 0.5. It uses the scale of the last update, not one set since then.
float EnvGetFogDistance(const Environment* env) {
    if (!env)
        return 0.0f;
    const float s = env->hazeScale;
    return s > 1.0f ? env->applied.hazeFar * (s + 0.5f) : env->applied.hazeFar * s;
}

uint32_t EnvGetHazeColor(const Environment* env) {
    return env ? Word(env->applied.hazeColor) : 0;
}

void EnvGetAppliedLight(const Environment* env, uint32_t light[5]) {
    EnvParamsGetLight(env ? env->applied : g_envDefaultParams, light);
}

// While fireworks are running this returns the darkened light of the show, because
// EnvFireworksStart writes into the global settings.
void EnvGetGlobalLight(const Environment* env, uint32_t light[5]) {
    EnvParamsGetLight(env ? env->global.params : g_envDefaultParams, light);
}

void EnvGetLightDirection(const Environment* env, float direction[3]) {
    for (unsigned i = 0; i < 3; ++i)
        direction[i] = env ? env->light.sunDirection[i] : 0.0f;
}

float EnvGetWindSway(const Environment* env) {
    return env ? env->applied.windStrength / 800.0f : 0.0f;
}

// The scale is kept at 0.1 or above, and NaN also ends up as 0.1. The device sees the new value at
// the next EnvUpdate, which compares it with env->hazeScale.
void EnvSetHazeScale(float scale) {
    s_hazeScale = scale > 0.1f ? scale : 0.1f;
}

// ---- the game layer's requests -------------------------------------------------------------------
void EnvFade(Environment* env, uint32_t tagA, uint32_t tagB, float) {
    if (!env)
        return;
    EnvTag* a = FindTag(env, tagA);
    EnvTag* b = FindTag(env, tagB);
    if (!b) {
        LogMsg(LOG_ERROR, u"EnvFade() could not find tagged environment %u", tagB);
        return;
    }
    if (a != b) {
        EnvRegion* target = a && a->index >= 0 && (unsigned)a->index < env->envArray.Count()
                                ? env->envArray[(unsigned)a->index]
                                : &env->global;
        // A tag of the global environment has no region of its own: the global
        // settings are its source.
        const EnvRegion* source = b->index >= 0 && (unsigned)b->index < env->envArray.Count()
                                      ? env->envArray[(unsigned)b->index]
                                      : &env->global;
        if (source != target) {
            // The source's names are referenced before the target's are released, so a name both
            // use survives. The target takes over the references held by `copy`, which is why
            // `copy` is not released.
            EnvParams copy = source->params;
            EnvParamsAddRefNames(&copy);
            EnvParamsReleaseNames(&target->params);
            CopySettings(&target->params, copy);
        }
    }
    // Runs even when both tags lead to the same settings and nothing was copied.
    EnvCloudsInvalidate(&env->clouds);
    EnvSkyInvalidate(&env->sky);
}

// Only the global settings are darkened, so a region that overrides the light, haze or post group
// keeps its own look during the show. Returns 0 without an environment or when a show is already
// running, which also protects savedGlobal from being overwritten.
int EnvFireworksStart(Environment* env, const HGrTexture textures[4], HGrTexture nightSky, const char16_t* soundName,
                      uint32_t colorSet) {
    if (!env || env->fireworks)
        return 0;
    env->fireworks = EnvFireworksCreate(textures, soundName, colorSet);
    env->savedGlobal = env->global.params;
    // The saved copy needs references of its own, because the sky names it shares with the global
    // settings are released below.
    EnvParamsAddRefNames(&env->savedGlobal);
    EnvParams& g = env->global.params;
    g.ambientIntensity = 0.2f;
    const uint32_t sunBits = 0x3F65666B;
    memcpy(&g.sunIntensity, &sunBits, sizeof(float));
    g.sunDiscSize = 0.0f;
    g.ambientColor = {118, 116, 105, g.ambientColor.a};
    g.skyHazeHeight = 1.0f;
    g.sunColor = {255, 127, 118, g.sunColor.a};
    g.hazeColor = {0, 0, 0, g.hazeColor.a};
    g.bloom = 0.6f;
    EnvNameRelease(g.skyTexture1);
    EnvNameRelease(g.skyTexture2);
    g.skyTexture1 = g.skyTexture2 = nullptr;
    EnvSkyInvalidate(&env->sky);
    EnvSkyLoadNightTexture(&env->sky, nightSky);
    return 1;
}

void EnvFireworksStop(Environment* env) {
    if (!env)
        return;
    if (env->fireworks) {
        EnvFireworksDestroy(env->fireworks);
        env->fireworks = nullptr;
        // The altered names are released, then the saved settings move back together with their
        // references. savedGlobal is only blanked, not released, because it no longer owns them.
        EnvParamsReleaseNames(&env->global.params);
        env->global.params = env->savedGlobal;
        env->savedGlobal = {};
    }
    EnvSkyInvalidate(&env->sky);
}
