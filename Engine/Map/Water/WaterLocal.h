// WaterLocal: the map's water surface, for the map's own files and the water's tests.
//
// One flat disc about the map's origin at the water height, drawn with the best of
// five techniques the device can afford and validates (0 a scrolling pattern ... 4 two
// program passes with reflection, fresnel ramp and sun spot). A technique the device
// lacks a capability for, or refuses a material of, is never tried again for the life
// of the object. Models, materials and textures are rebuilt only when the technique is
// dropped (new file names, a new radius, a better technique asked for); per frame
// only matrices, colours and constants change. The Water chunk's bytes come from the
// map file: a body or name block the loader cannot use is logged with the file's
// display name and fails the load, never a read outside the input.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/MapLocal.h"

#include <cstdint>

HANDLE_TYPE(HGrMaterial);
HANDLE_TYPE(HGrMaterialProgram);

constexpr unsigned WATER_TECHNIQUES = 5;
constexpr uint32_t WATER_TECHNIQUE_NONE = 5;
constexpr unsigned WATER_NOISE_LAYERS = 32;
constexpr unsigned WATER_DISC_RINGS = 16;
constexpr unsigned WATER_DISC_RING_VERTICES = 24;
constexpr unsigned WATER_DISC_VERTICES = 1 + WATER_DISC_RINGS * WATER_DISC_RING_VERTICES; // 385
constexpr unsigned WATER_DISC_INDICES = 3 * 23 + 6 * 23 * (WATER_DISC_RINGS - 1) + 3;     // 2,142
constexpr uint32_t WATER_MODEL_CATEGORY = 7;
constexpr uint32_t WATER_VIDEO_MEMORY_HIGH = 0x4000000; // 64 MiB for the high-quality target
constexpr uint32_t WATER_CAPS_PROGRAMS = 0x200;
constexpr uint32_t WATER_CAPS_PIXEL_SHADERS = 0x8000;
constexpr uint32_t WATER_CAPS_RENDER_TARGETS = 0x80000;
constexpr uint32_t WATER_CAPS_VERTEX_SHADERS = 0x800000;

// MapWaterParams::values, by name.
enum : unsigned {
    WATER_WAVE_HEIGHT = 0,
    WATER_NOISE_SCALE = 1,
    WATER_PERTURB_STRENGTH = 2,
    WATER_PERTURB_SPEED = 3,
    WATER_PATTERN_SCALE = 4,
    WATER_PATTERN_SPEED = 5,
    WATER_FRESNEL = 6,
    WATER_SPECULAR = 7,
    WATER_SPECULAR_SIZE = 8,
};
static_assert(ENV_WATER_VALUES == 9);

// The resources each technique draws with; a resource whose flag is 0 is released
// once the technique is chosen, and per-frame work for it is skipped.
struct WaterTechniqueInfo {
    uint8_t reflect, color, noise, perturb, fresnel, specular, constants;
    uint8_t textureSlots; // bit k: texture-matrix slot k is animated
};
extern const WaterTechniqueInfo g_waterTechniques[WATER_TECHNIQUES];

struct MapWater {
    uint32_t constIds[4] = {}; // waterAbsorption, waterFresnel, waterPattern, waterSpecularColor
    uint32_t allowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    uint32_t color = 0xc0c0c0c0; // of the solid colour texture
    float radius = 28072.0f;
    HGrMaterial m_material[WATER_NOISE_LAYERS] = {};
    HGrModel m_model = nullptr;
    TArray<char16_t> noiseNames{128};  // 32 names back to back, or 0, 0
    TArray<char16_t> patternName{128}; // empty, or a name with its NUL
    TArray<char16_t> perturbName{128};
    HGrMaterialProgram pixelPrograms[2] = {};
    uint32_t m_reflectQuality = 0;
    float height = 0;
    uint32_t m_technique = WATER_TECHNIQUE_NONE;
    HGrTexture m_textureColor = nullptr;
    HGrTexture m_textureFresnel = nullptr;
    HGrTexture m_textureNoise[WATER_NOISE_LAYERS] = {};
    HGrTexture m_texturePattern = nullptr;
    HGrTexture m_texturePerturbation = nullptr;
    HGrTexture m_textureReflect = nullptr;
    uint32_t reflectWidth = 0, reflectHeight = 0;
    HGrTexture m_textureSpecular = nullptr;
    uint32_t m_visible = 1;
    HGrMaterialProgram vertexPrograms[2] = {};
};

// ---- the object and the chunk (Water.cpp) ----------------------------------------------------
MapWater* MapWaterCreate();
// The Water chunk: body {u32 version 1; u8 quality} and exactly 32 non-empty noise
// names. Null (logged with the file's display name) when the names are not there.
MapWater* MapWaterCreateFromData(uint32_t bytes, const void* data, const char16_t* names, const char16_t* filename);
void MapWaterDestroy(MapWater* water); // null allowed
// Releases the model, materials and textures (not the target and programs) and
// leaves the technique unchosen, so the next update builds again.
void MapWaterDropTechnique(MapWater* water);
// Puts the module's scroll offsets, noise phase and wave phases back to their start
// (tests; the game never resets them).
void MapWaterResetStatics();
uint32_t MapWaterNoiseLayer(); // the last noise layer shown
// The pattern and perturbation scroll offsets so far.
void MapWaterGetScroll(float pattern[2], float perturb[2]);

void MapWaterKindCreate(const MapDims& dims, unsigned type, unsigned stage, MsProgress* progress, MapContext* map);
void MapWaterKindDestroy(unsigned stage, MapContext* map);
int MapWaterKindLoad(unsigned stage, const char16_t* filename, unsigned type, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress* progress, MapContext* map);

// ---- building (WaterBuild.cpp) --------------------------------------------------------------
// The technique wanted by a settings record (before capabilities and validation).
uint32_t MapWaterDesiredTechnique(const MapWaterParams& params);
void MapWaterPrepare(MapWater* water, const MapWaterParams& params);
// 1 when the reflection target was made anew (or dropped).
int MapWaterEnsureReflectTarget(MapWater* water);
void MapWaterUpdateColorTexture(MapWater* water);
void MapWaterBuildModel(MapWater* water);
// The material of a technique (the noise layer for technique 1); null when it cannot
// be made.
HGrMaterial MapWaterBuildMaterial(MapWater* water, uint32_t technique, unsigned layer);

// The procedural images, as image blocks (GrImageFree) with every level.
void** MapWaterFresnelImage();  // A 8, 256 x 4
void** MapWaterPerturbImage();  // VU 88, 256 x 256
void** MapWaterSpecularImage(); // L 8, 256 x 256
// The disc: WATER_DISC_VERTICES of position and normal (6 floats each) and the
// 16-bit triangle list.
void MapWaterDiscBuild(float radius, float* vertices, uint16_t* indices);

// The four programs' token streams and the fallback material record.
struct WaterProgramText {
    const uint32_t* tokens;
    unsigned bytes;
};
WaterProgramText MapWaterProgram(unsigned index); // 0 pixel A, 1 vertex A, 2 pixel B, 3 vertex B
extern const char* const g_waterVertexConstants[25];
// The material record pass A is made from on devices without material programs
// (material data, version 4; WaterMaterialData.inc).
extern const uint8_t g_waterMaterial[];
extern const unsigned g_waterMaterialBytes;
extern const char* const g_waterPixelConstants[5];
