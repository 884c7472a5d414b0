// EnvSky: the sky drawn as one dome (two with shader programs) around the viewer and
// an optional sun disc far off along the sun. The dome shows up to two layers of the
// environment blend, each a ramp over the dome's height and a sky texture over it,
// mixed by the layers' weights. Materials are rebuilt only when the set of layers
// changes; a material the device refuses falls back to one it can draw, and a texture
// that is missing shows as the transparent placeholder rather than failing the sky.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr unsigned kRings = 11;
constexpr unsigned kRingVertices = 24;
constexpr uint32_t kDomeFvf = 0x109; // position, diffuse colour, one texture-coordinate set
constexpr uint32_t kCapsPixelShaders = 0x8000;
constexpr uint32_t kCapsVertexShaders = 0x800000;
constexpr uint32_t kCapsPrograms = 0x200;
constexpr uint32_t kCategoryEnvironment = 4;
constexpr float kSunDiscScale = 25000.0f;

struct Ring {
    float h, r, v;
};
constexpr Ring kDomeRings[kRings] = {
    {0, 1, 1},         {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f}, {0.125f, 1, 0.875f},   {0.25f, 1, 0.75f},
    {1, 1, 0.25f},     {1, 0.5f, 0.125f},       {1, 0.25f, 0.0625f},   {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f},
    {1, 0, 0.001953f},
};

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

// ---- programs -------------------------------------------------------------------------------
// Constant registers, in the order of the names every sky program is created with.
} // namespace

const char* const g_envSkyConstantNames[8] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",
};

namespace {

// First dome, one layer: the ramp under the sky texture by the sky's own alpha, then
// the haze colour over it by the haze term the vertex program leaves in v1.a.
const uint32_t kPixelOneLayer[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0 (ramp)
    0x00000042, 0xB00F0001,                                     // tex t1 (sky)
    0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0, t1.a, t1, t0
    0x00000012, 0x80070000, 0x90FF0001, 0xA0E40006, 0x80E40000, // lrp r0.rgb, v1.a, c6, r0
    0x0000FFFF,                                                 // end
};
// First dome, two layers: each layer as above, mixed by the second layer's weight.
const uint32_t kPixelTwoLayers[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0 (ramp of layer 0)
    0x00000042, 0xB00F0001,                                     // tex t1 (sky of layer 0)
    0x00000042, 0xB00F0002,                                     // tex t2 (ramp of layer 1)
    0x00000042, 0xB00F0003,                                     // tex t3 (sky of layer 1)
    0x00000012, 0x800F0000, 0xB0FF0001, 0xB0E40001, 0xB0E40000, // lrp r0, t1.a, t1, t0
    0x00000012, 0x800F0001, 0xB0FF0003, 0xB0E40003, 0xB0E40002, // lrp r1, t3.a, t3, t2
    0x00000012, 0x800F0000, 0xA0FF0007, 0x80E40000, 0x80E40001, // lrp r0, c7.a, r0, r1
    0x00000012, 0x80070000, 0x90FF0001, 0xA0E40006, 0x80E40000, // lrp r0.rgb, v1.a, c6, r0
    0x0000FFFF,                                                 // end
};
// Second dome, one layer: its texture, hazed.
const uint32_t kPixelSecondOneLayer[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000012, 0x80070000, 0x90FF0001, 0xA0E40006, 0xB0E40000, // lrp r0.rgb, v1.a, c6, t0
    0x40000001, 0x80080000, 0xB0FF0000,                         // +mov r0.a, t0.a
    0x0000FFFF,                                                 // end
};
// Second dome, two layers: both textures mixed by the first layer's weight, hazed.
const uint32_t kPixelSecondTwoLayers[] = {
    0xFFFF0101,                                                 // ps.1.1
    0x00000042, 0xB00F0000,                                     // tex t0
    0x00000042, 0xB00F0001,                                     // tex t1
    0x00000012, 0x800F0000, 0xA0FF0007, 0xB0E40000, 0xB0E40001, // lrp r0, c7.a, t0, t1
    0x00000012, 0x80070000, 0x90FF0001, 0xA0E40006, 0x80E40000, // lrp r0.rgb, v1.a, c6, r0
    0x0000FFFF,                                                 // end
};
// Second dome: position through the three rows, its texture turned by skyCloudScroll2,
// the haze in oD1.a: full at the offset height, gone (height − offset)² / haze height² = 1
// away; a haze height of 0 leaves no haze. The height is 1 − v (v is 1 on the horizon
// ring), and the dome's vertex alpha is the 1 the programs lack a constant for.
const uint32_t kVertexSecond[] = {
    0xFFFE0101,                                     // vs.1.1
    0x0000001F, 0x80000000, 0x900F0000,             // dcl_position v0
    0x0000001F, 0x8000000A, 0x900F0001,             // dcl_color v1
    0x0000001F, 0x80000005, 0x900F0002,             // dcl_texcoord v2
    0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000, // dp4 oPos.x, v0, c0
    0x00000009, 0xC0020000, 0x90E40000, 0xA0E40001, // dp4 oPos.y, v0, c1
    0x00000009, 0xC00C0000, 0x90E40000, 0xA0E40002, // dp4 oPos.zw, v0, c2
    0x00000002, 0xE0010000, 0x90000002, 0xA0000005, // add oT0.x, v2.x, c5.x
    0x00000001, 0xE0020000, 0x90550002,             // mov oT0.y, v2.y
    0x00000001, 0xD00F0000, 0x90E40001,             // mov oD0, v1
    0x00000002, 0x80010000, 0x90FF0001, 0x91550002, // add r0.x, v1.a, -v2.y (height: 0 horizon, 1 roof)
    0x00000002, 0x80010000, 0x80000000, 0xA0550004, // add r0.x, r0.x, c4.y (less the offset)
    0x00000005, 0x80010000, 0x80000000, 0x80000000, // mul r0.x, r0.x, r0.x
    0x00000005, 0x80010000, 0x80000000, 0xA0000004, // mul r0.x, r0.x, c4.x (over the haze height squared)
    0x00000002, 0x80010000, 0x90FF0001, 0x81000000, // add r0.x, v1.a, -r0.x
    0x0000000B, 0xD0080001, 0x80000000, 0xA0AA0004, // max oD1.a, r0.x, c4.z (the haze, 0 beyond its band)
    0x0000FFFF,                                     // end
};
// First dome: as the second, the sky texture turned by skyCloudScroll1 on set 1.
const uint32_t kVertexFirst[] = {
    0xFFFE0101,                                     // vs.1.1
    0x0000001F, 0x80000000, 0x900F0000,             // dcl_position v0
    0x0000001F, 0x8000000A, 0x900F0001,             // dcl_color v1
    0x0000001F, 0x80000005, 0x900F0002,             // dcl_texcoord v2
    0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000, // dp4 oPos.x, v0, c0
    0x00000009, 0xC0020000, 0x90E40000, 0xA0E40001, // dp4 oPos.y, v0, c1
    0x00000009, 0xC00C0000, 0x90E40000, 0xA0E40002, // dp4 oPos.zw, v0, c2
    0x00000001, 0xE00F0000, 0x90E40002,             // mov oT0, v2 (ramp)
    0x00000002, 0xE0010001, 0x90000002, 0xA0000003, // add oT1.x, v2.x, c3.x (sky, scrolled)
    0x00000001, 0xE0020001, 0x90550002,             // mov oT1.y, v2.y
    0x00000001, 0xD00F0000, 0x90E40001,             // mov oD0, v1
    0x00000002, 0x80010000, 0x90FF0001, 0x91550002, // add r0.x, v1.a, -v2.y (height: 0 horizon, 1 roof)
    0x00000002, 0x80010000, 0x80000000, 0xA0550004, // add r0.x, r0.x, c4.y (less the offset)
    0x00000005, 0x80010000, 0x80000000, 0x80000000, // mul r0.x, r0.x, r0.x
    0x00000005, 0x80010000, 0x80000000, 0xA0000004, // mul r0.x, r0.x, c4.x (over the haze height squared)
    0x00000002, 0x80010000, 0x90FF0001, 0x81000000, // add r0.x, v1.a, -r0.x
    0x0000000B, 0xD0080001, 0x80000000, 0xA0AA0004, // max oD1.a, r0.x, c4.z (the haze, 0 beyond its band)
    0x0000FFFF,                                     // end
};

} // namespace

const uint32_t* EnvSkyProgramTokens(unsigned program, unsigned* bytes) {
    static const struct {
        const uint32_t* tokens;
        unsigned bytes;
    } kPrograms[6] = {
        {kPixelOneLayer, sizeof kPixelOneLayer},     {kPixelTwoLayers, sizeof kPixelTwoLayers},
        {kPixelSecondOneLayer, sizeof kPixelSecondOneLayer}, {kPixelSecondTwoLayers, sizeof kPixelSecondTwoLayers},
        {kVertexSecond, sizeof kVertexSecond},       {kVertexFirst, sizeof kVertexFirst},
    };
    if (program >= 6) {
        *bytes = 0;
        return nullptr;
    }
    *bytes = kPrograms[program].bytes;
    return kPrograms[program].tokens;
}

namespace {

HGrMaterialProgram Program(unsigned kind, const uint32_t* tokens, unsigned bytes) {
    return GrMaterialProgramCreate(kind, bytes, tokens, 8, g_envSkyConstantNames);
}

// ---- textures -----------------------------------------------------------------------------------
struct LayerTexture {
    HGrTexture texture = nullptr;
    bool placeholder = true;
};

LayerTexture Placeholder(const EnvSky* sky) {
    return {(HGrTexture)HandleDuplicate(sky->placeholder), true};
}

LayerTexture FromFile(const EnvSky* sky, const char16_t* name) {
    if (!name || !*name)
        return Placeholder(sky);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    if (!texture)
        return Placeholder(sky);
    return {texture, false};
}

EnvSkyCacheRecord* Cached(const EnvSky* sky, const char16_t* name) {
    const THashKeyVal<const char16_t*> key = {name, StrHash(name)};
    return sky->textureCache.Find<const char16_t*>(
        key, [](const EnvSkyCacheRecord* record, const char16_t* const& n) { return StrCmp(record->name, n) == 0; });
}

// Without shader programs the ramps are kept as RGB 565, every level of the file.
HGrTexture LoadConverted(const char16_t* name) {
    void** bits = nullptr;
    unsigned format = 0, levels = 0;
    ImgDims dims = {};
    if (!GrImageLoadFromFile(name, &bits, nullptr, &format, &dims, &levels))
        return nullptr;
    void** converted = GrImageAlloc(GR_FORMAT_RGB565, dims, levels, nullptr);
    GrImageBlt(converted, nullptr, GR_FORMAT_RGB565, bits, nullptr, format, dims, levels, 0);
    GrImageFree(bits);
    HGrTexture texture = GrTextureCreate(converted, GR_FORMAT_RGB565, dims, levels,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
    if (!texture)
        GrImageFree(converted);
    return texture;
}

// ---- geometry --------------------------------------------------------------------------------
void SetWorld(HGrModel model, float scale) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    if (scale != 1.0f)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

HGrModel DomeModel(float radius) {
    HGrGeoset geoset = EnvSkyDomeBuild(radius);
    HGrMaterial material = GrBuildSolidMaterial(0, 0, 0);
    const void* geometry[1] = {geoset};
    HGrModel model = GrModelCreate(1, geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    if (model)
        GrModelSetCategory(model, kCategoryEnvironment);
    return model;
}

void Create(EnvSky* sky, const EnvParams& settings) {
    ASSERT(sky->farDist != 0);
    sky->domeRadius = sky->farDist;
    sky->created = 1;
    sky->placeholder = GrBuildSolidTexture(0);

    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    sky->useShaders = (caps & kCapsPixelShaders) && (caps & kCapsVertexShaders) ? 1 : 0;
    sky->domeModels[0] = DomeModel(sky->domeRadius);
    if (sky->useShaders) {
        sky->domeModels[1] = DomeModel(sky->domeRadius);
        sky->pixelPrograms[0] = Program(0, kPixelOneLayer, sizeof(kPixelOneLayer));
        sky->pixelPrograms[1] = Program(0, kPixelTwoLayers, sizeof(kPixelTwoLayers));
        sky->pixelPrograms[2] = Program(0, kPixelSecondOneLayer, sizeof(kPixelSecondOneLayer));
        sky->pixelPrograms[3] = Program(0, kPixelSecondTwoLayers, sizeof(kPixelSecondTwoLayers));
        sky->vertexPrograms[0] = Program(1, kVertexSecond, sizeof(kVertexSecond));
        sky->vertexPrograms[1] = Program(1, kVertexFirst, sizeof(kVertexFirst));
        sky->blendWeightConsts[0] = GrMatConstGetId("skyBlendWeights0");
        sky->blendWeightConsts[1] = GrMatConstGetId("skyBlendWeights1");
        sky->cloudScrollConsts[0] = GrMatConstGetId("skyCloudScroll1");
        sky->cloudScrollConsts[1] = GrMatConstGetId("skyCloudScroll2");
        sky->hazeScaleConst = GrMatConstGetId("skyHazeScale");
    }
    for (HGrModel dome : sky->domeModels)
        if (dome)
            SetWorld(dome, 1.0f);

    EnvSkySunDisc(sky, settings, EnvLightGetDirection(&sky->env->light));
    EnvSkyLoadTexture(sky, sky->env->global.params.skyTexture0);
    for (EnvRegion* region : sky->env->envArray)
        if (region->params.groupMask & ENV_GROUP_SKY)
            EnvSkyLoadTexture(sky, region->params.skyTexture0);
}

// ---- layer materials ---------------------------------------------------------------------------
// The fixed-function blend of the first dome; the model colour's alpha mixes two layers.
HGrMaterial FixedFunctionMaterial(unsigned count, const LayerTexture* ramps, const LayerTexture* skies) {
    constexpr uint32_t kFlags = 0x1C0;
    constexpr unsigned kSort = 3;
    if (count == 1) {
        if (skies[0].placeholder) {
            const HGrTexture t[1] = {ramps[0].texture};
            const uint32_t op[1] = {0}, flags[1] = {0x300};
            const int32_t set[1] = {0};
            return GrMaterialCreate(1, t, op, flags, set, nullptr, kFlags, kSort);
        }
        const HGrTexture t[2] = {ramps[0].texture, skies[0].texture};
        const uint32_t op[2] = {0, 7}, flags[2] = {0x300, 0xB00};
        const int32_t set[2] = {0, 0};
        return GrMaterialCreate(2, t, op, flags, set, nullptr, kFlags, kSort);
    }
    if (skies[0].placeholder && skies[1].placeholder) {
        const HGrTexture t[2] = {ramps[0].texture, ramps[1].texture};
        const uint32_t op[2] = {0, 7}, flags[2] = {0x300, 0x312};
        const int32_t set[2] = {0, 0};
        return GrMaterialCreate(2, t, op, flags, set, nullptr, kFlags, kSort);
    }
    const HGrTexture t[4] = {ramps[0].texture, skies[0].texture, ramps[1].texture, skies[1].texture};
    const uint32_t op[4] = {0, 7, 7, 7}, flags[4] = {0x300, 0xB00, 0x312, 0xB12};
    const int32_t set[4] = {0, 0, 0, 0}, transform[4] = {-1, 0, -1, 0};
    return GrMaterialCreate(4, t, op, flags, set, transform, kFlags, kSort);
}

HGrMaterial FirstDomeMaterial(const EnvSky* sky, unsigned count, const LayerTexture* ramps, const LayerTexture* skies) {
    ASSERT(count);
    ASSERT(ramps[0].texture);
    const bool programs = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsPrograms) != 0;
    const HGrTexture t[4] = {ramps[0].texture, skies[0].texture, count > 1 ? ramps[1].texture : nullptr,
                             count > 1 ? skies[1].texture : nullptr};
    if (sky->useShaders && programs) {
        const uint32_t textureCount[1] = {count * 2};
        const uint32_t flags[4] = {0x300, 0x300, 0x300, 0x300};
        const uint32_t blend[1] = {0};
        const HGrMaterialProgram pixel[1] = {sky->pixelPrograms[count > 1 ? 1 : 0]};
        const HGrMaterialProgram vertex[1] = {sky->vertexPrograms[1]};
        HGrMaterial material =
            GrMaterialCreateProgram(1, pixel, vertex, textureCount, t, flags, nullptr, nullptr, blend, 0xC0, 3);
        if (material && GrDeviceValidateMaterial(nullptr, material))
            return material;
        HandleCloseSafe(material);
    } else if (sky->useShaders) {
        const EnvSkyRecord& record = g_envSkyRecords[count > 1 ? 1 : 0];
        if (HGrMaterial material = GrMaterialCreateFromData(record.bytes, record.data, count * 2, t, 0, nullptr, 0xC0))
            return material;
        // A record the material layer refuses still leaves a sky: the fixed-function blend.
    }
    return FixedFunctionMaterial(count, ramps, skies);
}

HGrMaterial SecondDomeMaterial(const EnvSky* sky, unsigned count, const LayerTexture* seconds) {
    ASSERT(count);
    ASSERT(sky->useShaders);
    const HGrTexture t[2] = {seconds[0].texture, count > 1 ? seconds[1].texture : nullptr};
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsPrograms)) {
        const EnvSkyRecord& record = g_envSkyRecords[count > 1 ? 3 : 2];
        return GrMaterialCreateFromData(record.bytes, record.data, count, t, 0, nullptr, 0x1C1);
    }
    const uint32_t textureCount[1] = {count};
    const uint32_t flags[3] = {0x300, 0x300, 0xB};
    const uint32_t blend[1] = {0};
    const HGrMaterialProgram pixel[1] = {sky->pixelPrograms[count > 1 ? 3 : 2]};
    const HGrMaterialProgram vertex[1] = {sky->vertexPrograms[0]};
    return GrMaterialCreateProgram(1, pixel, vertex, textureCount, t, flags, nullptr, nullptr, blend, 0x1C1, 7);
}

void RebuildLayers(EnvSky* sky) {
    const unsigned count = sky->selection.Count();
    ASSERT(count);
    ASSERT(count <= ENV_MAX_LAYERS);
    if (!count || count > ENV_MAX_LAYERS)
        return;
    LayerTexture ramps[2], skies[2], seconds[2];
    sky->secondDomeUsed = 0;
    for (unsigned i = 0; i < count; ++i) {
        const EnvParams& p = EnvSelectionParams(sky->env, sky->selection[i].index);
        const EnvSkyCacheRecord* cached = p.skyTexture0 ? Cached(sky, p.skyTexture0) : nullptr;
        ramps[i] =
            cached ? LayerTexture{(HGrTexture)HandleDuplicate(cached->texture), false} : FromFile(sky, p.skyTexture0);
        skies[i] = FromFile(sky, p.skyTexture1);
        seconds[i] = FromFile(sky, p.skyTexture2);
        if (p.skyTexture2 && *p.skyTexture2)
            sky->secondDomeUsed = 1;
    }
    HGrMaterial first = FirstDomeMaterial(sky, count, ramps, skies);
    if (first)
        GrModelSetMaterialAll(sky->domeModels[0], first);
    HandleCloseSafe(first);
    if (sky->domeModels[1]) {
        HGrMaterial second = SecondDomeMaterial(sky, count, seconds);
        if (second)
            GrModelSetMaterialAll(sky->domeModels[1], second);
        HandleCloseSafe(second);
    }
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe(ramps[i].texture);
        HandleCloseSafe(skies[i].texture);
        HandleCloseSafe(seconds[i].texture);
    }
}

bool SunDiscChanged(const EnvParams& a, const EnvParams& b) {
    if (a.sunDiscSize != b.sunDiscSize || a.sunAngle != b.sunAngle)
        return true;
    if (!a.sunDiscTexture || !b.sunDiscTexture)
        return a.sunDiscTexture != b.sunDiscTexture;
    return StrCmp(a.sunDiscTexture, b.sunDiscTexture) != 0;
}

} // namespace

// ---- the selection, shared with the cloud layers -----------------------------------------------
void EnvSelectionAdd(TArray<EnvSelection>* selection, int32_t index, float weight) {
    for (EnvSelection& entry : *selection)
        if (entry.index == index) {
            entry.weight += weight;
            return;
        }
    ArrayAdd(selection, EnvSelection{index, weight});
}

void EnvSelectionNormalize(TArray<EnvSelection>* selection, float total) {
    const float scale = 1.0f / total;
    for (EnvSelection& entry : *selection)
        entry.weight *= scale;
}

EnvLayerKey EnvSelectionSortAndKeep(TArray<EnvSelection>* selection) {
    std::stable_sort(selection->begin(), selection->end(),
                     [](const EnvSelection& a, const EnvSelection& b) { return a.weight > b.weight; });
    if (selection->Count() > ENV_MAX_LAYERS) {
        ArraySetCount(selection, ENV_MAX_LAYERS);
        const float sum = (*selection)[0].weight + (*selection)[1].weight;
        if (sum > 0)
            for (EnvSelection& entry : *selection)
                entry.weight /= sum;
    }
    EnvLayerKey key;
    key.count = (int32_t)selection->Count();
    for (unsigned i = 0; i < selection->Count(); ++i)
        key.index[i] = (*selection)[i].index;
    return key;
}

bool EnvLayerKeyEqual(const EnvLayerKey& a, const EnvLayerKey& b) {
    if (a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count && i < (int32_t)ENV_MAX_LAYERS; ++i)
        if (a.index[i] != b.index[i])
            return false;
    return true;
}

const EnvParams& EnvSelectionParams(const Environment* env, int32_t index) {
    if (index >= 0 && (unsigned)index < env->envArray.Count())
        return env->envArray[(unsigned)index]->params;
    return env->global.params;
}

// ---- the sky ---------------------------------------------------------------------------------------
EnvSky::EnvSky() : textureCache(HASH_OFFSET(EnvSkyCacheRecord, link), HASH_DEFAULT_SLOT_LIMIT) {}

HGrGeoset EnvSkyDomeBuild(float radius) {
    Vertex vertices[kRings * kRingVertices];
    for (unsigned k = 0; k < kRings; ++k) {
        const Ring& ring = kDomeRings[k];
        const float shade = (1.0f - ring.v) * (1.0f - ring.v) * 255.0f;
        const uint32_t grey = std::max<uint32_t>(1, (uint32_t)shade);
        for (unsigned s = 0; s < kRingVertices; ++s) {
            const float a = kTwoPi * (float)s / 23.0f;
            vertices[k * kRingVertices + s] = {radius * ring.r * cosf(a), radius * ring.r * sinf(a),
                                               -radius * ring.h,          0xFF000000 | grey << 16 | grey << 8 | grey,
                                               1.0f - (float)s / 23.0f,   ring.v};
        }
    }
    uint16_t indices[(kRings - 1) * 23 * 6];
    unsigned n = 0;
    for (unsigned k = 0; k + 1 < kRings; ++k) {
        for (unsigned s = 0; s < 23; ++s) {
            const uint16_t m = (uint16_t)(kRingVertices * k + s);
            const uint16_t next = (uint16_t)(kRingVertices * k + (s + 1) % kRingVertices);
            const uint16_t tri[6] = {m, (uint16_t)(next + 24), next, m, (uint16_t)(m + 24), (uint16_t)(next + 24)};
            for (uint16_t i : tri)
                indices[n++] = i;
        }
    }
    return GrGeosetCreate(kRings * kRingVertices, kDomeFvf, vertices, n, indices, 0);
}

void EnvSkyInit(EnvSky* sky) {
    sky->layerKey = {};
    ArrayClear(&sky->selection);
}

void EnvSkySetEnvironment(EnvSky* sky, Environment* environment) {
    sky->env = environment;
}

void EnvSkyClearSelection(EnvSky* sky) {
    ArrayClear(&sky->selection);
}

void EnvSkyAddWeight(EnvSky* sky, int32_t index, float weight) {
    EnvSelectionAdd(&sky->selection, index, weight);
}

void EnvSkyNormalize(EnvSky* sky, float total) {
    EnvSelectionNormalize(&sky->selection, total);
}

void EnvSkyInvalidate(EnvSky* sky) {
    sky->layerKey = {};
}

void EnvSkyLoadTexture(EnvSky* sky, const char16_t* name) {
    ASSERT(sky->placeholder);
    if (!name || !*name || Cached(sky, name))
        return;
    EnvSkyCacheRecord* record = new EnvSkyCacheRecord{name, nullptr, {}};
    record->texture = sky->useShaders ? GrTextureCreateFromFile(name, 0) : LoadConverted(name);
    if (!record->texture)
        record->texture = (HGrTexture)HandleDuplicate(sky->placeholder);
    sky->textureCache.Add(record, StrHash(name));
}

void EnvSkySunDisc(EnvSky* sky, const EnvParams& settings, const float sunDirection[3]) {
    HandleCloseSafe(sky->sunDiscModel);
    sky->sunDiscModel = nullptr;
    if (!settings.sunDiscTexture || !*settings.sunDiscTexture || settings.sunDiscSize == 0)
        return;
    const float* d = sunDirection;
    // The square faces back along the sun; one edge runs level with the ground.
    float e1[3] = {-d[1], d[0], 0}; // d × (0, 0, −1)
    float length = sqrtf(e1[0] * e1[0] + e1[1] * e1[1]);
    if (length > 0) {
        e1[0] /= length;
        e1[1] /= length;
    } else {
        e1[0] = 1;
        e1[1] = 0;
    }
    const float e2[3] = {e1[1] * d[2] - e1[2] * d[1], e1[2] * d[0] - e1[0] * d[2], e1[0] * d[1] - e1[1] * d[0]};
    const float half = settings.sunDiscSize * kSunDiscScale * 0.5f;
    const float centre[3] = {-d[0] * sky->domeRadius, -d[1] * sky->domeRadius, -d[2] * sky->domeRadius};
    Vertex vertices[4];
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (unsigned i = 0; i < 4; ++i) {
        const float a = corner[i][0] * half, b = corner[i][1] * half;
        vertices[i] = {centre[0] + a * e1[0] + b * e2[0], centre[1] + a * e1[1] + b * e2[1],
                       centre[2] + a * e1[2] + b * e2[2], 0xFFFFFFFF,
                       corner[i][0] > 0 ? 1.0f : 0.0f,    corner[i][1] > 0 ? 1.0f : 0.0f};
    }
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, kDomeFvf, vertices, 6, indices, 0);
    HGrTexture texture = GrTextureCreateFromFile(settings.sunDiscTexture, 0);
    const uint32_t op[1] = {7}, flags[1] = {0x180};
    HGrMaterial material = texture ? GrMaterialCreate(1, &texture, op, flags, nullptr, nullptr, 0x1C0, 4) : nullptr;
    if (geoset && material) {
        const void* geometry[1] = {geoset};
        sky->sunDiscModel = GrModelCreate(1, geometry, &material, nullptr, nullptr);
        if (sky->sunDiscModel) {
            GrModelSetCategory(sky->sunDiscModel, kCategoryEnvironment);
            SetWorld(sky->sunDiscModel, 1.0f);
        }
    }
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    HandleCloseSafe(geoset);
}

void EnvSkyUpdate(EnvSky* sky, float elapsed, Environment* environment, const EnvParams* settings) {
    // A context that replays or verifies, or a process without a graphics device, draws
    // nothing: the sky waits for an update that can draw it.
    if (!sky->created && (!PropIsInteractive() || !GrDeviceIsCreated()))
        return;
    if (!sky->created) {
        if (!sky->env)
            sky->env = environment;
        Create(sky, *settings);
    } else if (SunDiscChanged(*settings, environment->applied)) {
        EnvSkySunDisc(sky, *settings, EnvLightGetDirection(&environment->light));
    }

    ASSERT(sky->selection.Count());
    if (!sky->selection.Count())
        return;
    const EnvLayerKey key = EnvSelectionSortAndKeep(&sky->selection);
    if (!EnvLayerKeyEqual(key, sky->layerKey)) {
        RebuildLayers(sky);
        sky->layerKey = key;
    }
    if (sky->selection.Count() == 2) {
        if (sky->useShaders) {
            const float w0[4] = {0, 0, 0, sky->selection[0].weight};
            const float w1[4] = {0, 0, 0, sky->selection[1].weight};
            GrDeviceSetShaderConstant(nullptr, sky->blendWeightConsts[0], w0);
            GrDeviceSetShaderConstant(nullptr, sky->blendWeightConsts[1], w1);
        } else if (sky->domeModels[0]) {
            const uint32_t byte = 255 - (uint32_t)floorf(255.0f * sky->selection[0].weight);
            const uint32_t color = byte * 0x01010101u;
            GrModelSetColor(sky->domeModels[0], &color);
        }
    }
    sky->scrollAngles[0] += elapsed * environment->applied.skyScrollSpeed0 / 32.0f;
    sky->scrollAngles[1] += elapsed * environment->applied.skyScrollSpeed1 / 32.0f;
}

void EnvSkyRender(EnvSky* sky, const float skyFloats[3], TArray<HGrModel>* models) {
    if (!sky->created || !sky->domeModels[0])
        return;
    if (sky->useShaders) {
        const float height = skyFloats[2];
        const float haze[4] = {height != 0 ? 1.0f / (height * height) : 1e8f, -skyFloats[1], 0, 0};
        GrDeviceSetShaderConstant(nullptr, sky->hazeScaleConst, haze);
    }
    const float f0 = fmodf(sky->scrollAngles[0] / kTwoPi, 1.0f);
    if (sky->useShaders) {
        const float scroll1[4] = {f0, 0, 0, 0};
        GrDeviceSetShaderConstant(nullptr, sky->cloudScrollConsts[0], scroll1);
        if (sky->domeModels[1]) {
            const float scroll2[4] = {fmodf(sky->scrollAngles[1] / kTwoPi, 1.0f), 0, 0, 0};
            GrDeviceSetShaderConstant(nullptr, sky->cloudScrollConsts[1], scroll2);
        }
    } else {
        const float offset[3] = {f0, 0, 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
        GrModelSetTextureTransform(sky->domeModels[0], 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    ArrayAdd(models, sky->domeModels[0]);
    if (sky->domeModels[1] && sky->secondDomeUsed) {
        SetWorld(sky->domeModels[1], 0.5f + 0.5f * std::min(skyFloats[0], 0.95f));
        ArrayAdd(models, sky->domeModels[1]);
    }
    if (sky->sunDiscModel)
        ArrayAdd(models, sky->sunDiscModel);
}

void EnvSkyFree(EnvSky* sky) {
    for (HGrModel& dome : sky->domeModels) {
        HandleCloseSafe(dome);
        dome = nullptr;
    }
    HandleCloseSafe(sky->sunDiscModel);
    sky->sunDiscModel = nullptr;
    HandleCloseSafe(sky->placeholder);
    sky->placeholder = nullptr;
    for (HGrMaterialProgram& program : sky->pixelPrograms) {
        HandleCloseSafe(program);
        program = nullptr;
    }
    for (HGrMaterialProgram& program : sky->vertexPrograms) {
        HandleCloseSafe(program);
        program = nullptr;
    }
    while (EnvSkyCacheRecord* record = sky->textureCache.Head()) {
        sky->textureCache.Remove(record);
        HandleCloseSafe(record->texture);
        delete record;
    }
    ArrayClear(&sky->selection);
    sky->created = 0;
    sky->layerKey = {};
}

#include "Engine/Map/Environment/EnvSkyData.inc"
