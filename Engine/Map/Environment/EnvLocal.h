// EnvLocal: the environment's insides, for its own files and its tests: the setting
// record and its groups, regions, tags, the environment object, the name table and
// the calls the environment makes to its members (cloud layers, sky, light,
// fireworks) and to the water.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Environment/Environment.h"
#include "Engine/Services/Partition/Partition.h"

#include <cstdint>

// ---- the setting record --------------------------------------------------------------------------
// Colours are stored blue, green, red and one spare byte (the bytes of an ARGB word).
struct EnvColor {
    uint8_t b, g, r, a;
};
static_assert(sizeof(EnvColor) == 4);

// One bit per group a region overrides; 0x10 is never set.
enum : uint32_t {
    ENV_GROUP_CLOUD = 0x1,
    ENV_GROUP_POST = 0x2,
    ENV_GROUP_HAZE = 0x4,
    ENV_GROUP_LIGHT = 0x8,
    ENV_GROUP_AUX = 0x20,
    ENV_GROUP_SKY = 0x40,
    ENV_GROUP_WATER = 0x80,
    ENV_GROUP_WIND = 0x100,
    ENV_GROUP_ALL = 0xFFFFFFFF,
};

constexpr unsigned ENV_WATER_VALUES = 9;

// Names point at the copies inside the name table's records (or are null).
struct EnvParams {
    float centerX, centerY;
    float innerRadiusSq, outerRadiusSq;
    uint32_t groupMask;
    // cloud
    float cloudOpacity, cloudTerrainFade, cloudAltitude, cloudScale, cloudSpeed;
    const char16_t* cloudTexture;
    // post-processing
    float bloom, tint0, tint1;
    EnvColor tintColor;
    // haze
    EnvColor hazeColor;
    float hazeNear, hazeFar, hazeHeight0, hazeHeight1;
    // light (sunAngle: the global region's only)
    EnvColor ambientColor;
    float ambientIntensity;
    EnvColor sunColor;
    float sunIntensity;
    float sunAngle;
    // auxiliary
    const char16_t* auxTexture;
    // sky
    float skyDome2Scale, skyHazeOffset, skyHazeHeight;
    const char16_t* skyTexture0;
    const char16_t* skyTexture1;
    const char16_t* skyTexture2;
    float skyScrollSpeed0, skyScrollSpeed1, sunDiscSize;
    const char16_t* sunDiscTexture;
    // water
    uint32_t waterType;  // 0 to 3
    uint32_t waterFlags; // bits 1, 2, 4
    float waterLevel;
    float waterValue[ENV_WATER_VALUES];
    uint32_t waterColor0, waterColor1; // ARGB
    const char16_t* waterTexture0;
    const char16_t* waterTexture1;
    // wind
    float windAzimuth, windElevation, windGust, windStrength;
};

// The built-in default environment.
extern const EnvParams g_envDefaultParams;

// The five words of the light group: ambient colour, ambient intensity, sun colour,
// sun intensity, sun angle.
void EnvParamsGetLight(const EnvParams& params, uint32_t light[5]);

// ---- the name table ----------------------------------------------------------------------------------
// Interns a name: the table's copy, with one more reference. Null stays null.
const char16_t* EnvNameAddRef(const char16_t* name);
// Drops one reference to an interned name (null does nothing); the last frees it.
void EnvNameRelease(const char16_t* name);
// Interns the eight names of the record in place / releases them and leaves them null.
void EnvParamsAddRefNames(EnvParams* params);
void EnvParamsReleaseNames(EnvParams* params);
unsigned EnvNameTableCount();                   // names held by the table (tests)
unsigned EnvNameRefCount(const char16_t* name); // 0 when the name is not in it (tests)

// ---- regions and tags ------------------------------------------------------------------------------
struct EnvTag {
    uint32_t tag;   // first: the table's 32-bit key
    int32_t index;  // -1: the global region
    uint32_t flags; // bit 0: disabled
    THashLink link;
};
constexpr uint32_t ENV_TAG_DISABLED = 1;

struct EnvRegion {
    EnvParams params = {};
    int32_t index = -1; // in envArray; -1 for the global region
    PartitionObject partition;
    uint32_t queryStamp = 0xFFFFFFFF;
    EnvTag* tag = nullptr;
    TArray<MathVec2> polygon{32}; // empty for a circle
};

// Included flag; the weight in *weight when included.
bool EnvRegionWeight(const EnvRegion& region, float x, float y, float* weight);

// ---- the members ------------------------------------------------------------------------------------
// A selection of layers: {environment index (-1 global), weight}.
struct EnvSelection {
    int32_t index;
    float weight;
};

// The cloud layers, sky, light and fireworks hold here what the environment's calls
// leave in them; their drawing is theirs (EnvMembers.cpp records each call).
// The identity of a set of layers: the selected environment indices in order. A
// count of -1 matches no set, so the next update rebuilds.
struct EnvLayerKey {
    int32_t count = -1;
    int32_t index[2] = {};
};
constexpr unsigned ENV_MAX_LAYERS = 2;
// Adds weight to the entry of index, or appends one; scales every weight by 1 / total.
void EnvSelectionAdd(TArray<EnvSelection>* selection, int32_t index, float weight);
void EnvSelectionNormalize(TArray<EnvSelection>* selection, float total);
// Sorts by weight, highest first, keeps at most two (renormalised) and answers the key.
EnvLayerKey EnvSelectionSortAndKeep(TArray<EnvSelection>* selection);
bool EnvLayerKeyEqual(const EnvLayerKey& a, const EnvLayerKey& b);
// The environment's settings of a selection index (-1: the global ones).
const EnvParams& EnvSelectionParams(const Environment* environment, int32_t index);

constexpr unsigned ENV_CLOUD_ALPHA_MAPS = 5;
struct EnvClouds {
    HGrTexture alphaMaps[ENV_CLOUD_ALPHA_MAPS] = {};
    float alphaMapAltitudes[ENV_CLOUD_ALPHA_MAPS] = {};
    EnvLayerKey layerKey;
    float scrollX = 0, scrollY = 0;
    Environment* environment = nullptr;
    HGrGeoset disc = nullptr;
    HGrModel layerModels[ENV_MAX_LAYERS] = {};
    TArray<EnvSelection> selection{32};
    uint32_t layerUsesAlpha[ENV_MAX_LAYERS] = {};
    float mapRect[4] = {}; // the map's world rectangle, for the alpha textures' mapping
};

// What the clouds read of the terrain: its whole sample rectangle (columns x0 to x1 - 1,
// rows y0 to y1 - 1) and the height (a z value: smaller is higher) of one sample. The
// terrain registers its answers; without them the clouds build no alpha textures.
struct EnvTerrainSeam {
    void (*getFullVertexRect)(void* terrain, int32_t rect[4]);
    float (*getHeight)(void* terrain, int32_t column, int32_t row);
};
// Null restores "no terrain answers".
void EnvCloudsSetTerrainSeam(const EnvTerrainSeam* seam);

struct EnvSkyCacheRecord {
    const char16_t* name; // the environment's interned name
    HGrTexture texture;
    THashLink link;
};

struct EnvSky {
    EnvSky();
    uint32_t blendWeightConsts[2] = {};
    EnvLayerKey layerKey;
    uint32_t cloudScrollConsts[2] = {};
    uint32_t secondDomeUsed = 1;
    Environment* env = nullptr;
    float domeRadius = 0;
    float farDist = 0;
    uint32_t hazeScaleConst = 0;
    uint32_t created = 0;
    HGrModel domeModels[2] = {};
    HGrMaterialProgram pixelPrograms[4] = {};
    HGrTexture placeholder = nullptr;
    THash<EnvSkyCacheRecord> textureCache;
    float scrollAngles[2] = {0.0f, 1.5707964f};
    TArray<EnvSelection> selection{32};
    HGrModel sunDiscModel = nullptr;
    uint32_t useShaders = 0;
    HGrMaterialProgram vertexPrograms[2] = {};
};
struct EnvLight {
    HGrLight viewLight = nullptr; // white, in viewZone, shining from near the viewer
    HGrLightZone viewZone = nullptr;
    HGrLight sunLight = nullptr; // in the global zone
    float sunDirection[3] = {};
    HGrLight zoneSunLight = nullptr; // the sun's copy in sunZone
    HGrLightZone sunZone = nullptr;
};
struct EnvFireworks;

// ---- the environment ------------------------------------------------------------------------------
struct Environment {
    Environment();
    EnvClouds clouds;
    EnvFireworks* fireworks = nullptr;
    EnvLight light;
    EnvSky sky;
    EnvParams applied = {};
    uint32_t reflectionFlag = 0;
    float hazeScale = 1.0f;
    float windDirection[3] = {1, 0, 0};
    EnvRegion global;
    TArray<EnvRegion*> envArray{64};
    EnvParams savedGlobal = {};
    Partition partition;
    uint32_t queryCounter = 0; // advanced once a query; regions keep it as their stamp
    THash<EnvTag> tags;
};

// Process-wide state.
float EnvGetHazeScale();
void EnvResetWindClock(); // tests: the wind clock back to 0

// The chunk import: a new environment, not attached, or null (logged).
Environment* EnvImport(uint32_t bytes, const void* data, const char16_t* names);
// Frees everything an environment holds (regions, tags, names, partition, members).
void EnvFree(Environment* environment);
void EnvAttach(Environment* environment, const float mapRect[4], void* terrain, void* water);

// ---- the members' calls (EnvMembers.cpp until they land) -------------------------------------
void EnvCloudsInit(EnvClouds* clouds);
// The environment and map rectangle the layers belong to (from EnvAttach).
void EnvCloudsSetPlace(EnvClouds* clouds, Environment* environment, const float mapRect[4]);
void EnvCloudsAttach(EnvClouds* clouds, void* terrain);
// The cloud disc geoset (a centre and 7 rings of 24 vertices).
HGrGeoset EnvCloudDiscBuild();
// The alpha texture of a cloud altitude over the terrain, or null.
HGrTexture EnvCloudAlphaBuild(void* terrain, float altitude, float terrainFade);
void EnvCloudsClearSelection(EnvClouds* clouds);
void EnvCloudsAddWeight(EnvClouds* clouds, int32_t index, float weight);
void EnvCloudsNormalize(EnvClouds* clouds, float total);
void EnvCloudsInvalidate(EnvClouds* clouds);
void EnvCloudsUpdate(EnvClouds* clouds, float elapsed, const float windDirection[3]);
void EnvCloudsRender(EnvClouds* clouds, const float cameraPosition[3], TArray<HGrModel>* models);
void EnvCloudsFree(EnvClouds* clouds);

void EnvSkyInit(EnvSky* sky);
void EnvSkySetEnvironment(EnvSky* sky, Environment* environment);
void EnvSkyClearSelection(EnvSky* sky);
void EnvSkyAddWeight(EnvSky* sky, int32_t index, float weight);
void EnvSkyNormalize(EnvSky* sky, float total);
void EnvSkyInvalidate(EnvSky* sky);
// Puts the named texture into the sky's cache (nothing for null or a cached name).
void EnvSkyLoadTexture(EnvSky* sky, const char16_t* name);
// The fireworks' night sky, handed over as a texture: recorded only, until the
// fireworks say how it joins the sky.
void EnvSkyLoadNightTexture(EnvSky* sky, HGrTexture texture);
// The sun disc square for the sky group of settings and the light's sun direction.
void EnvSkySunDisc(EnvSky* sky, const EnvParams& settings, const float sunDirection[3]);
// The dome geoset of radius R (eleven rings of 24 vertices).
HGrGeoset EnvSkyDomeBuild(float radius);
void EnvSkyUpdate(EnvSky* sky, float elapsed, Environment* environment, const EnvParams* settings);
// skyFloats: skyDome2Scale, skyHazeOffset, skyHazeHeight.
void EnvSkyRender(EnvSky* sky, const float skyFloats[3], TArray<HGrModel>* models);
void EnvSkyFree(EnvSky* sky);

// The sky's shader programs as token streams: 0 to 3 the pixel programs (first dome one
// and two layers, second dome one and two layers), 4 and 5 the vertex programs (second
// dome, first dome). Register n of each is the n-th of the eight constant names.
const uint32_t* EnvSkyProgramTokens(unsigned program, unsigned* bytes);
extern const char* const g_envSkyConstantNames[8];
// Material data the sky draws with on shader devices without material programs: the
// first dome with one and two layers, then the second dome with one and two.
struct EnvSkyRecord {
    const uint8_t* data;
    unsigned bytes;
};
extern const EnvSkyRecord g_envSkyRecords[4];

void EnvLightAttach(EnvLight* light, const float mapRect[4], const uint32_t group[5]);
void EnvLightUpdate(EnvLight* light, const float viewDirection[3], const uint32_t previous[5], const uint32_t group[5]);
void EnvLightSelectZone(EnvLight* light, unsigned zone);
const float* EnvLightGetDirection(EnvLight* light);
void EnvLightFree(EnvLight* light);

EnvFireworks* EnvFireworksCreate(const HGrTexture textures[4], const char16_t* soundName, uint32_t colorSet);
void EnvFireworksUpdate(EnvFireworks* show, float elapsed, const float focusPoint[3], const float viewDirection[3]);
void EnvFireworksRender(EnvFireworks* show, TArray<HGrModel>* models);
void EnvFireworksDestroy(EnvFireworks* show);

// The record the environment hands the water every frame; 4 bytes a field.
struct MapWaterParams {
    float level;
    float radius;
    float values[ENV_WATER_VALUES]; // wave height ... specular size
    float windX, windY;
    uint32_t absorptionColor; // ARGB
    uint32_t patternColor;    // ARGB
};
static_assert(sizeof(MapWaterParams) == 60);
// An empty name clears the file.
void MapWaterSetPatternFile(void* water, const char16_t* name);
void MapWaterSetPerturbationFile(void* water, const char16_t* name);
void MapWaterUpdate(void* water, float elapsed, const float focusPoint[3], const float lightDirection[3],
                    const uint8_t lightColor[3], const MapWaterParams* params, uint32_t* reflection);

// ---- the members' record (tests) -----------------------------------------------------------------
// The calls the member stand-ins received, in order ("EnvLightUpdate(...)", ...).
unsigned EnvSeamCallCount();
const char* EnvSeamCall(unsigned index); // null past the end
void EnvSeamClearCalls();
