// Water: the water object, its chunk, and its per-frame work for the environment and
// the map: the waves, the animation of the disc's matrices, colours and constants,
// the reflection request and the reflection pass.
//
// The chunk's name block comes from the map file: the loader walks exactly 32 names
// and fails the load (logged with the file's display name) when a name is empty or
// the block ends before the 32nd, so nothing is ever read past the block.
#include "Engine/Map/Water/WaterLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

#include <cmath>

namespace {

constexpr float kWaterTwoPi = 6.28318548f;
// Radians per unit of elapsed time, one value for each wave.
constexpr float kWaterWaveFrequency[3] = {0.28611958f, 0.93360853f, 2.3271058f};
// The weights add up to 1.5, so the summed sines stay between -1.5 and 1.5.
constexpr float kWaterWaveWeight[3] = {0.75f, 0.5f, 0.25f};
constexpr float kWaterNoiseLayersPerSecond = 32.0f / 3.0f;

// Shared by every water object and never reset by the game: the scrolls and waves
// carry on across maps.
float s_waterPatternOffset[2];
float s_waterPerturbOffset[2];
float s_waterNoisePhase;
uint32_t s_waterNoiseLayer;
float s_waterWavePhase[3];

// In the order of constIds; WaterSetConstant indexes both with the same number.
const char* const kWaterConstNames[4] = {"waterAbsorption", "waterFresnel", "waterPattern", "waterSpecularColor"};

uint8_t WaterAlpha(uint32_t argb) {
    return (uint8_t)(argb >> 24);
}

// Turns 0 into 1 and 255 into 254. The colour texture and the absorption constant both use it, so
// they agree on the alpha.
uint32_t WaterClampedAlpha(uint32_t argb) {
    const uint32_t a = argb >> 24;
    return a < 1 ? 1 : a > 254 ? 254 : a;
}

// Stores the name with its terminator; a null or empty name leaves the array empty. The name must
// not point into target, which is cleared before the copy.
void WaterSetName(TArray<char16_t>* target, const char16_t* name) {
    ArrayClear(target);
    if (name && *name)
        ArrayAssign(target, name, StrLen(name) + 1);
}

// The early return matters, since a change throws away the model, the materials and the textures.
void WaterSetQuality(MapWater* water, uint32_t quality) {
    if (water->m_reflectQuality == quality)
        return;
    water->m_reflectQuality = quality;
    MapWaterDropTechnique(water);
}

// index counts from 0 and is the first name that could not be read.
void WaterLogChunk(const char16_t* filename, const char16_t* why, unsigned index) {
    FileDisplayName shown;
    FileDisplayNameInit(&shown, filename ? filename : u"");
    LogMsg(LOG_ERROR, u"Map '%S' Water chunk: %s (noise name %u)", shown.text, why, index);
}

// ---- per-frame animation -----------------------------------------------------------------------
void WaterStoreTexture(HGrModel model, unsigned slot) {
    // Takes the matrix that a mapping helper left on the texture stack and then removes it. Each
    // call of such a helper needs one call of this, or the stack keeps growing.
    GrModelSetTextureTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Leaves its matrix on the stack for WaterStoreTexture. The inverse view matrix ties the mapping
// to the world, so the texture does not move with the camera.
void WaterScrolledMapping(const float offset[2], float scale) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float shift[3] = {offset[0], offset[1], 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, shift);
    const float s[3] = {scale, scale, scale};
    GrTransformScale3(GR_TRANSFORM_TEXTURE, s);
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
}

// (-sx, -sy)..(sx, sy) onto (0, 0)..(1, 1), moved by offset and scaled.
void WaterScreenMapping(const float tangents[2], const float offset[2], const float scale[2]) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float from[4] = {-tangents[0], -tangents[1], tangents[0], tangents[1]};
    const float to[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    GrTransformRemapRect(GR_TRANSFORM_TEXTURE, from, to, offset, scale, 1);
}

// constIds holds the id plus 1, so 0 means not looked up yet and the search by name happens once
// per object and constant.
void WaterSetConstant(MapWater* water, unsigned which, const float value[4]) {
    if (!water->constIds[which])
        water->constIds[which] = GrMatConstGetId(kWaterConstNames[which]) + 1;
    GrDeviceSetShaderConstant(nullptr, water->constIds[which] - 1, value);
}

// Sets the model's matrices, colours and constants for one frame. It needs the model and technique
// that MapWaterPrepare leaves behind, and does nothing without a model.
void WaterAnimate(MapWater* water, float elapsed, const float focus[3], const float light[3],
                  const uint8_t lightColor[3], const MapWaterParams& p) {
    HGrModel model = water->m_model;
    if (!model)
        return;
    GrModelSetSubmodelColor(model, 0, &p.patternColor);
    // With both alphas at 0 the disc is hidden, and MapWaterAddModel leaves it out. The scrolls
    // and the noise then stand still, while the waves in MapWaterUpdate go on.
    if (!WaterAlpha(p.absorptionColor) && !WaterAlpha(p.patternColor)) {
        water->m_visible = 0;
        return;
    }
    water->m_visible = 1;
    // A number outside the table falls back to entry 0, so the index is always valid.
    const uint32_t technique = water->m_technique < WATER_TECHNIQUES ? water->m_technique : 0;
    const WaterTechniqueInfo& info = g_waterTechniques[technique];
    const float* v = p.values;

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float lift[3] = {0.0f, 0.0f, water->height};
    // The waves move the disc as a whole, by changing only its height.
    GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // Wind 2, elapsed 0.5 and speed 3 add 2 * 0.5 * 0.01 * 3 = 0.03. Because the offset is summed
    // up frame by frame, a change of wind bends the path without a jump.
    s_waterPatternOffset[0] += p.windX * elapsed * 0.01f * v[WATER_PATTERN_SPEED];
    s_waterPatternOffset[1] += p.windY * elapsed * 0.01f * v[WATER_PATTERN_SPEED];
    WaterScrolledMapping(s_waterPatternOffset, v[WATER_PATTERN_SCALE] * 0.00025f);
    WaterStoreTexture(model, 0);

    float tangents[2] = {1.0f, 1.0f};
    GrTransformGetViewTangents(tangents);
    // Bit n of textureSlots stands for slot n. Slot 1 is laid over the view exactly once.
    if (info.textureSlots & 2) {
        const float offset[2] = {0.0f, 0.0f}, scale[2] = {1.0f, 1.0f};
        WaterScreenMapping(tangents, offset, scale);
        WaterStoreTexture(model, 1);
    }

    if (info.perturb) {
        // Runs against the pattern and with twice its factor, so the two layers slide across each
        // other.
        s_waterPerturbOffset[0] -= p.windX * elapsed * 0.02f * v[WATER_PERTURB_SPEED];
        s_waterPerturbOffset[1] -= p.windY * elapsed * 0.02f * v[WATER_PERTURB_SPEED];
        WaterScrolledMapping(s_waterPerturbOffset, v[WATER_NOISE_SCALE] * 0.0005f);
        WaterStoreTexture(model, 2);
        GrTransformPush(GR_TRANSFORM_PERTURB);
        GrTransformIdentity(GR_TRANSFORM_PERTURB);
        const float strength = v[WATER_PERTURB_STRENGTH] * 0.04f;
        const float s[3] = {strength, strength, strength};
        GrTransformScale3(GR_TRANSFORM_PERTURB, s);
        // The first number of a row tells how many slots follow: row 3 has two, slot 1 and then
        // slot 0.
        static const unsigned kPerturbSlots[WATER_TECHNIQUES][4] = {{}, {}, {1, 2}, {2, 1, 0}, {3, 1, 0, 3}};
        for (unsigned i = 1; i <= kPerturbSlots[technique][0]; ++i)
            GrModelSetPerturbTransform(model, kPerturbSlots[technique][i]);
        GrTransformPop(GR_TRANSFORM_PERTURB, 1);
    } else if (technique == 1) {
        // Technique 1 uses the noise mapping as well, but without scrolling it.
        const float still[2] = {0.0f, 0.0f};
        WaterScrolledMapping(still, v[WATER_NOISE_SCALE] * 0.001f);
        WaterStoreTexture(model, 2);
    }

    // The size is a divisor below, so it must be above 0.
    if ((info.textureSlots & 8) && v[WATER_SPECULAR_SIZE] > 0) {
        // The sun far off along the light, mirrored in the water plane, on screen.
        float point[3];
        for (unsigned i = 0; i < 3; ++i)
            point[i] = focus[i] - p.radius * light[i];
        // Mirroring at height h turns z into 2h - z: with h = 5, a z of -100 becomes 110.
        point[2] = 2.0f * water->height - point[2];
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, point);
        const GrMatrix& projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        float r[3];
        for (unsigned row = 0; row < 3; ++row)
            r[row] = projection.m[row][0] * point[0] + projection.m[row][1] * point[1] +
                     projection.m[row][2] * point[2] + projection.m[row][3];
        // The result of the third row is the divisor; where it is 0 the point is put at the
        // centre.
        const float x = r[2] != 0 ? r[0] / r[2] : 0.0f, y = r[2] != 0 ? r[1] / r[2] : 0.0f;
        // A larger size gives a smaller scale: size 0.5 gives 1 and size 2 gives 0.25. The offset
        // takes the same factor.
        const float s = 1.0f / (2.0f * v[WATER_SPECULAR_SIZE]);
        const float offset[2] = {-0.5f * x * s, -0.5f * y * s}, scale[2] = {s, s};
        WaterScreenMapping(tangents, offset, scale);
        WaterStoreTexture(model, 3);
    }

    if (info.color) {
        const uint32_t color = WaterClampedAlpha(p.absorptionColor) << 24 | (p.absorptionColor & 0xFFFFFF);
        // The texture is made anew only when the colour has changed, not in each frame.
        if (color != water->color) {
            water->color = color;
            MapWaterUpdateColorTexture(water);
        }
    }

    if (info.constants) {
        const uint32_t a = p.absorptionColor, c = p.patternColor;
        // The packed bytes become red, green, blue and alpha from 0 to 1. Absorption takes the
        // clamped alpha, the pattern below its plain one.
        const float absorption[4] = {(float)(a >> 16 & 0xFF) / 255.0f, (float)(a >> 8 & 0xFF) / 255.0f,
                                     (float)(a & 0xFF) / 255.0f, (float)WaterClampedAlpha(a) / 255.0f};
        const float pattern[4] = {(float)(c >> 16 & 0xFF) / 255.0f, (float)(c >> 8 & 0xFF) / 255.0f,
                                  (float)(c & 0xFF) / 255.0f, (float)(c >> 24) / 255.0f};
        const float f = v[WATER_FRESNEL];
        const float fresnel[4] = {f, f, f, f};
        WaterSetConstant(water, 0, absorption);
        WaterSetConstant(water, 1, fresnel);
        WaterSetConstant(water, 2, pattern);
        if (info.specular) {
            const float k = v[WATER_SPECULAR];
            // The light's bytes are read back to front, because the constant wants red first.
            const float specular[4] = {k * (float)lightColor[2] / 255.0f, k * (float)lightColor[1] / 255.0f,
                                       k * (float)lightColor[0] / 255.0f, 1.0f};
            WaterSetConstant(water, 3, specular);
        }
    }

    if (info.noise && v[WATER_NOISE_SCALE] != 0) {
        // The phase stays below the number of layers. An elapsed time of 0.1 adds about 1.07, so a
        // layer usually lasts several frames, and a long frame can skip some.
        s_waterNoisePhase = fmodf(s_waterNoisePhase + elapsed * kWaterNoiseLayersPerSecond, (float)WATER_NOISE_LAYERS);
        const uint32_t layer = (uint32_t)floorf(s_waterNoisePhase) % WATER_NOISE_LAYERS;
        if (layer != s_waterNoiseLayer) {
            s_waterNoiseLayer = layer;
            // A layer material the graphics core could not make keeps the last one.
            if (water->m_material[layer])
                GrModelSetMaterial(model, 0, water->m_material[layer]);
        }
    }
}

} // namespace

// ---- the object ------------------------------------------------------------------------------------
MapWater* MapWaterCreate() {
    MapWater* water = new MapWater;
    // Without a map chunk the list starts with an empty name, which is also how a list ends.
    const char16_t none[2] = {0, 0};
    ArrayAssign(&water->noiseNames, none, 2);
    return water;
}

// An empty chunk gives quality 1. One of at least five bytes that starts with 1 takes the quality
// from its fifth byte, as 0 or 1; other contents leave the object's own value. If a name is
// missing, the new object is destroyed and the result is null.
MapWater* MapWaterCreateFromData(uint32_t bytes, const void* data, const char16_t* names, const char16_t* filename) {
    MapWater* water = MapWaterCreate();
    const uint8_t* body = (const uint8_t*)data;
    if (bytes == 0)
        WaterSetQuality(water, 1);
    else if (bytes >= 5 && body && LoadLe32(body) == 1)
        WaterSetQuality(water, body[4] != 0 ? 1 : 0);

    // Exactly 32 names, each non-empty; the block ends with an empty name, so a short
    // block shows as an empty name before the 32nd.
    const char16_t* name = names;
    for (unsigned i = 0; i < WATER_NOISE_LAYERS; ++i) {
        if (!name || !*name) {
            WaterLogChunk(filename, name ? u"fewer than 32 noise names" : u"no noise names", i);
            MapWaterDestroy(water);
            return nullptr;
        }
        // Steps over the name and its terminator. After the last round name stands just past the
        // 32nd terminator, so name - names is the length with all terminators.
        name += StrLen(name) + 1;
    }
    ArrayAssign(&water->noiseNames, names, (unsigned)(name - names));
    // The copy ends with the 32nd name, so the empty name that closes the list is added here.
    const char16_t end = 0;
    ArrayAppend(&water->noiseNames, &end, 1);
    return water;
}

// Closes what belongs to the current technique and nulls it, so a handle is not closed twice. The
// programs, the reflection texture and the constant ids are kept; MapWaterDestroy closes the
// programs and the texture.
void MapWaterDropTechnique(MapWater* water) {
    HandleCloseSafe(water->m_model);
    water->m_model = nullptr;
    water->m_technique = WATER_TECHNIQUE_NONE;
    for (HGrMaterial& material : water->m_material) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    for (HGrTexture* texture : {&water->m_textureColor, &water->m_textureFresnel, &water->m_texturePattern,
                                &water->m_texturePerturbation, &water->m_textureSpecular}) {
        HandleCloseSafe(*texture);
        *texture = nullptr;
    }
    for (HGrTexture& texture : water->m_textureNoise) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
}

// The technique's handles go first, then the ones that outlive a technique. Null is accepted.
void MapWaterDestroy(MapWater* water) {
    if (!water)
        return;
    MapWaterDropTechnique(water);
    for (HGrMaterialProgram* program :
         {&water->pixelPrograms[0], &water->pixelPrograms[1], &water->vertexPrograms[0], &water->vertexPrograms[1]})
        HandleCloseSafe(*program);
    HandleCloseSafe(water->m_textureReflect);
    delete water;
}

// Affects every water object, as they all read the same scrolls, phases and layer.
void MapWaterResetStatics() {
    s_waterPatternOffset[0] = s_waterPatternOffset[1] = 0.0f;
    s_waterPerturbOffset[0] = s_waterPerturbOffset[1] = 0.0f;
    s_waterNoisePhase = 0.0f;
    s_waterNoiseLayer = 0;
    for (float& phase : s_waterWavePhase)
        phase = 0.0f;
}

uint32_t MapWaterNoiseLayer() {
    return s_waterNoiseLayer;
}

void MapWaterGetScroll(float pattern[2], float perturb[2]) {
    for (unsigned i = 0; i < 2; ++i) {
        pattern[i] = s_waterPatternOffset[i];
        perturb[i] = s_waterPerturbOffset[i];
    }
}

// A map without water has the height 0.
float MapWaterGetHeight(void* water) {
    return water ? ((MapWater*)water)->height : 0.0f;
}

// The model and textures made with the old name are dropped, so the next MapWaterUpdate prepares
// the water without them.
void MapWaterSetPatternFile(void* water, const char16_t* name) {
    if (!water)
        return;
    WaterSetName(&((MapWater*)water)->patternName, name);
    MapWaterDropTechnique((MapWater*)water);
}

void MapWaterSetPerturbationFile(void* water, const char16_t* name) {
    if (!water)
        return;
    WaterSetName(&((MapWater*)water)->perturbName, name);
    MapWaterDropTechnique((MapWater*)water);
}

// Moves the waves and sets the height, then prepares and animates the disc, and last decides if
// the reflection pass is wanted.
void MapWaterUpdate(void* object, float elapsed, const float focusPoint[3], const float lightDirection[3],
                    const uint8_t lightColor[3], const MapWaterParams* params, uint32_t* reflection) {
    MapWater* water = (MapWater*)object;
    // Cleared before the first return, so that an early way out asks for no reflection.
    if (reflection)
        *reflection = 0;
    if (!water || !params)
        return;
    float sum = 0.0f;
    for (unsigned i = 0; i < 3; ++i) {
        // The phase is wrapped after one full turn, which keeps it small without a jump, as the
        // sine repeats there.
        s_waterWavePhase[i] += elapsed * kWaterWaveFrequency[i];
        if (s_waterWavePhase[i] >= kWaterTwoPi)
            s_waterWavePhase[i] -= kWaterTwoPi;
        sum += kWaterWaveWeight[i] * sinf(s_waterWavePhase[i]);
    }
    // With wave height 10 and level 5, a sum of 1.5 gives 25 and a sum of -1.5 gives -35. It is
    // set before the device test, so MapWaterGetHeight follows the waves without a device too.
    water->height = sum * 2.0f * params->values[WATER_WAVE_HEIGHT] - params->level;
    // Nothing can be built or drawn without a device (a server, a tool).
    if (!GrDeviceGetDefault())
        return;
    MapWaterPrepare(water, *params);
    WaterAnimate(water, elapsed, focusPoint, lightDirection, lightColor, *params);
    // The pass is requested only if the technique reflects and its texture exists. An absorption
    // alpha of 0 or a pattern alpha of 255 rules it out.
    if (reflection && water->m_technique < WATER_TECHNIQUES && g_waterTechniques[water->m_technique].reflect &&
        water->m_textureReflect && WaterAlpha(params->absorptionColor) != 0 && WaterAlpha(params->patternColor) != 255)
        *reflection = 1;
}

void MapWaterAddModel(void* object, TArray<HGrModel>* models) {
    MapWater* water = (MapWater*)object;
    // Before the first update there is no disc yet; the map may collect that early.
    if (water && water->m_visible && water->m_model)
        ArrayAdd(models, water->m_model);
}

// Draws the given models into the reflection texture. The clip plane uses the height that the last
// MapWaterUpdate set.
void MapWaterRenderReflection(void* object, unsigned count, const HGrModel* models) {
    MapWater* water = (MapWater*)object;
    if (!water || !water->m_textureReflect)
        return;
    GrDeviceSetRenderTarget(nullptr, water->m_textureReflect, 1);
    // The plane's value at a point is height + 1 - z, so at height 5 the cut lies at z = 6, one
    // unit away from the water.
    const float plane[4] = {0.0f, 0.0f, -1.0f, water->height + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const uint32_t black = 0;
    // Only the depth is cleared, and that happens even when there are no models to draw.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, black);
    if (count)
        GrDeviceRender(nullptr, count, models, 0);
    // The target and the clip plane belong to the device; left in place, later drawing would land
    // in the reflection texture and be cut.
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

// ---- the chunk kind ---------------------------------------------------------------------------------
void MapWaterKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    // The map owns the object until MapWaterKindDestroy.
    map->water = MapWaterCreate();
}

void MapWaterKindDestroy(unsigned, MapContext* map) {
    MapWaterDestroy((MapWater*)map->water);
    // The functions that take the water pointer accept null, so calls after this do nothing or
    // return 0.
    map->water = nullptr;
}

int MapWaterKindLoad(unsigned, const char16_t* filename, unsigned, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress*, MapContext* map) {
    // A failed load leaves the map's water null and returns 0.
    map->water = MapWaterCreateFromData(bytes, data, names, filename);
    return map->water ? 1 : 0;
}
