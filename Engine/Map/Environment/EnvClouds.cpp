// EnvClouds: up to two cloud layers, each a flat disc fading toward its rim, floated at
// an environment's cloud altitude and textured with its drifting cloud texture. Where
// the terrain rises toward a cloud altitude the clouds thin out, through an alpha
// texture per altitude built once from the terrain's heights; the layers fade as the
// viewer nears their altitude. A material the device refuses falls back to one without
// the alpha texture, and a layer whose materials are both refused is not drawn.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDiscRadius = 28072.0f;
constexpr float kTexturePeriod = 56144.0f; // twice the disc radius
// A layer's opacity factor reaches 1 once the viewer is 500 units above or below it, and falls to
// 0 at its own altitude.
constexpr float kFadeDistance = 500.0f;
// Ring 0 has radius zero, so 7 rings give 6 visible bands. With 24 vertices a ring and the centre,
// the disc has 1 + 7 * 24 = 169 vertices.
constexpr unsigned kRings = 7;
constexpr unsigned kRingVertices = 24;
constexpr unsigned kDiscVertices = 1 + kRings * kRingVertices;
constexpr uint32_t kDiscFvf = 0x109; // position, diffuse colour, one texture-coordinate set
constexpr uint32_t kCategoryEnvironment = 4;

// Borrowed, not owned. While it is null, EnvCloudAlphaBuild returns null and the layers use the
// material without the alpha texture.
const EnvTerrainSeam* s_terrain = nullptr;

// The field order must match kDiscFvf: 12 bytes of position, 4 of colour, 8 of texture
// coordinates, 24 in total, as the assertion below checks.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

bool HasClouds(const EnvParams& p) {
    return (p.groupMask & ENV_GROUP_CLOUD) && p.cloudTexture && *p.cloudTexture;
}

// Rounds up to a power of two, then halves: 100 samples become 128, then 64 texels. Counts below 1
// are taken as 1, so a small or negative count ends at the minimum.
uint32_t HalfPowerOfTwo(int32_t samples) {
    const uint32_t rounded = std::bit_ceil((uint32_t)std::max(samples, 1));
    // A texture has at least 4 texels a side.
    return std::max<uint32_t>(rounded / 2, 4);
}

// Gives the altitude of p one alpha map. The first environment to claim an altitude also sets its
// terrain fade; a later one at the same altitude shares that map even if its own fade differs.
void AlphaAdd(EnvClouds* clouds, void* terrain, const EnvParams& p) {
    if (!HasClouds(p) || p.cloudTerrainFade == 0)
        return;
    for (unsigned i = 0; i < ENV_CLOUD_ALPHA_MAPS; ++i) {
        if (clouds->alphaMaps[i]) {
            if (clouds->alphaMapAltitudes[i] == p.cloudAltitude)
                return;
            continue;
        }
        clouds->alphaMapAltitudes[i] = p.cloudAltitude;
        // A failed build leaves the slot null. Slots are tested by their map and not by their
        // altitude, so the next call can take this one again.
        clouds->alphaMaps[i] = EnvCloudAlphaBuild(terrain, p.cloudAltitude, p.cloudTerrainFade);
        return;
    }
    LogMsg(LOG_PERF, u"Maps can have a maximum of %d cloud alpha textures.", (int)ENV_CLOUD_ALPHA_MAPS);
}

// The altitude can be compared exactly because AlphaAdd stored the same parameter unchanged. The
// handle comes back without a new reference, and null sends LayerMaterial to its two-stage form.
HGrTexture AlphaFor(const EnvClouds* clouds, float altitude) {
    for (unsigned i = 0; i < ENV_CLOUD_ALPHA_MAPS; ++i)
        if (clouds->alphaMaps[i] && clouds->alphaMapAltitudes[i] == altitude)
            return clouds->alphaMaps[i];
    return nullptr;
}

// The three-stage material that thins the clouds by the alpha texture, or the
// two-stage one without it; each kept only when the device accepts it.
HGrMaterial LayerMaterial(HGrTexture cloud, HGrTexture alpha, uint32_t* usesAlpha) {
    *usesAlpha = 0;
    if (alpha) {
        const uint32_t bufferOp[1] = {7}, stages[1] = {3};
        const uint32_t args[3] = {0x23, 3, 8};
        const HGrTexture textures[3] = {cloud, alpha, nullptr};
        const uint32_t colorOps[3] = {0xD, 0xD, 0x10}, alphaOps[3] = {0xD, 0xD, 0xD};
        const uint32_t flags[3] = {0xE00, 0x980, 0};
        // Stages 0 and 1 use texture transforms 0 and 1, the two slots EnvCloudsRender fills; the
        // stage without a texture has -1.
        const int32_t sets[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
        HGrMaterial material = GrMaterialCreatePasses(1, bufferOp, stages, 3, args, textures, colorOps, alphaOps, flags,
                                                      sets, transforms, 0xC0, 8);
        // The flag is set only after the device accepts the material, since it tells
        // EnvCloudsRender whether there is a second texture transform to fill.
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
            *usesAlpha = 1;
            return material;
        }
        HandleCloseSafe(material);
    }
    const uint32_t bufferOp[1] = {7}, stages[1] = {2};
    const uint32_t args[2] = {0x23, 8};
    const HGrTexture textures[2] = {cloud, nullptr};
    const uint32_t colorOps[2] = {0xD, 0x10}, alphaOps[2] = {0xD, 0xD};
    const uint32_t flags[2] = {0xE00, 0};
    const int32_t sets[2] = {0, 0}, transforms[2] = {0, -1};
    HGrMaterial material = GrMaterialCreatePasses(1, bufferOp, stages, 2, args, textures, colorOps, alphaOps, flags,
                                                  sets, transforms, 0xC0, 8);
    if (material && GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleCloseSafe(material);
    return nullptr;
}

// Builds the model of layer i from selection[i]. A layer that is skipped or fails keeps a null
// model in its own slot, so the indices stay in step with the selection that EnvCloudsRender
// walks.
void RebuildLayers(EnvClouds* clouds) {
    // The disc is built once and shared by both layers; a failed build is tried again at the next
    // rebuild.
    if (!clouds->disc)
        clouds->disc = EnvCloudDiscBuild();
    // The old models are set aside and closed last. Clearing the slots first means that a layer
    // skipped below cannot leave a closed handle behind.
    HGrModel old[ENV_MAX_LAYERS] = {clouds->layerModels[0], clouds->layerModels[1]};
    clouds->layerModels[0] = clouds->layerModels[1] = nullptr;
    for (unsigned i = 0; i < clouds->selection.Count() && i < ENV_MAX_LAYERS; ++i) {
        clouds->layerUsesAlpha[i] = 0;
        const EnvParams& p = EnvSelectionParams(clouds->environment, clouds->selection[i].index);
        if (!p.cloudTexture || !*p.cloudTexture)
            continue;
        HGrTexture cloud = GrTextureCreateFromFile(p.cloudTexture, 0);
        HGrMaterial material =
            cloud ? LayerMaterial(cloud, AlphaFor(clouds, p.cloudAltitude), &clouds->layerUsesAlpha[i]) : nullptr;
        if (material && clouds->disc) {
            const void* geometry[1] = {clouds->disc};
            clouds->layerModels[i] = GrModelCreate(1, geometry, &material, nullptr, nullptr);
            if (clouds->layerModels[i])
                GrModelSetCategory(clouds->layerModels[i], kCategoryEnvironment);
        }
        // These two references belong to this function and are closed whether or not a model was
        // made, including when either is null.
        HandleCloseSafe(material);
        HandleCloseSafe(cloud);
    }
    for (HGrModel model : old)
        HandleCloseSafe(model);
}

} // namespace

// The pointer is kept, not the contents, so the seam must outlive its use. It has to be set before
// EnvCloudsAttach, which builds the alpha maps through it.
void EnvCloudsSetTerrainSeam(const EnvTerrainSeam* seam) {
    s_terrain = seam;
}

// Texture coordinates run from -0.5 to 0.5 across the disc, so one texture unit equals
// kTexturePeriod in the world. The scroll and camera offsets in EnvCloudsRender rely on that.
HGrGeoset EnvCloudDiscBuild() {
    Vertex vertices[kDiscVertices];
    vertices[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    for (unsigned r = 0; r < kRings; ++r) {
        // The divisor is kRings - 1, so t runs from 0 to 1 at the rim. Alpha falls with the square
        // of t: ring 3 has t = 0.5 and alpha 191, the rim has 0.
        const float t = (float)r / 6.0f;
        const uint32_t alpha = (uint32_t)(255.0f * (1.0f - t * t));
        for (unsigned s = 0; s < kRingVertices; ++s) {
            // Dividing by 23 puts the last vertex of a ring a full turn round, on top of the
            // first. The index wrap from 23 to 0 below therefore spans no visible width.
            const float a = kTwoPi * (float)s / 23.0f;
            vertices[1 + r * kRingVertices + s] = {
                kDiscRadius * t * cosf(a), kDiscRadius * t * sinf(a), 0,
                alpha << 24 | 0xFFFFFF,    0.5f * t * cosf(a),        0.5f * t * sinf(a)};
        }
    }
    // Room for 24 * 3 = 72 indices of the centre fan and 6 * 24 * 6 = 864 of the bands, 936 in
    // total, which the two loops fill exactly.
    uint16_t indices[kRingVertices * 3 + (kRings - 1) * kRingVertices * 6];
    unsigned n = 0;
    for (unsigned s = 0; s < kRingVertices; ++s) {
        indices[n++] = 0;
        indices[n++] = (uint16_t)(1 + s);
        indices[n++] = (uint16_t)(1 + (s + 1) % kRingVertices);
    }
    for (unsigned r = 0; r + 1 < kRings; ++r) {
        for (unsigned s = 0; s < kRingVertices; ++s) {
            const uint16_t m = (uint16_t)(1 + r * kRingVertices + s);
            const uint16_t next = (uint16_t)(1 + r * kRingVertices + (s + 1) % kRingVertices);
            // The 24 is kRingVertices and steps to the same spoke one ring further out. For r = 0
            // and s = 0 the triangles are 1, 26, 2 and 1, 25, 26.
            const uint16_t tri[6] = {m, (uint16_t)(next + 24), next, m, (uint16_t)(m + 24), (uint16_t)(next + 24)};
            for (uint16_t i : tri)
                indices[n++] = i;
        }
    }
    return GrGeosetCreate(kDiscVertices, kDiscFvf, vertices, n, indices, 0);
}

// Returns a texture the caller owns, or null when there is no usable seam, the terrain rectangle
// is empty, or an image or texture cannot be made.
HGrTexture EnvCloudAlphaBuild(void* terrain, float altitude, float terrainFade) {
    if (!s_terrain || !s_terrain->getFullVertexRect || !s_terrain->getHeight)
        return nullptr;
    int32_t rect[4];
    s_terrain->getFullVertexRect(terrain, rect);
    const int32_t w = rect[2] - rect[0], h = rect[3] - rect[1];
    if (w <= 0 || h <= 0)
        return nullptr;
    const ImgDims dims = {HalfPowerOfTwo(w), HalfPowerOfTwo(h)};
    const unsigned levels = GrImageCalcLevelCount(dims);
    void** image = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    if (!image)
        return nullptr;
    // The height over which the clouds thin out, ending at the cloud altitude. With altitude 1000
    // and fade 0.25, t is 500 and clear is 500: ground at 750 gives alpha 0.5, stored as 127, and
    // ground at 1000 gives 0.
    const float t = 2.0f * terrainFade * altitude;
    const float clear = altitude - t; // ground at or below this altitude leaves the clouds whole
    uint32_t* texels = (uint32_t*)image[0];
    for (uint32_t j = 0; j < dims.y; ++j) {
        for (uint32_t i = 0; i < dims.x; ++i) {
            // The 64-bit product cannot overflow, and the division rounds down, so the sample
            // stays inside the rectangle: with w = 100 and 64 texels, i = 63 reads column 98.
            const int32_t column = rect[0] + (int32_t)((int64_t)i * w / (int32_t)dims.x);
            const int32_t row = rect[1] + (int32_t)((int64_t)j * h / (int32_t)dims.y);
            // Up is negative z here, so the height is negated to compare with the altitude, just
            // as EnvCloudsRender places a layer at -altitude.
            const float ground = -s_terrain->getHeight(terrain, column, row);
            float alpha = 1.0f;
            if (ground > clear)
                alpha = std::max(0.0f, 1.0f - (ground - clear) / t);
            texels[j * dims.x + i] = (uint32_t)(alpha * 255.0f) << 24 | 0xFFFFFF;
        }
    }
    // The mip chain is made from the uncompressed texels first; the conversion to DXT5 then covers
    // all its levels at once.
    GrImageGenerateMips(image, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    void** compressed = GrImageAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    HGrTexture texture = nullptr;
    if (compressed) {
        GrImageBlt(compressed, nullptr, GR_FORMAT_DXT5, image, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
        texture = GrTextureCreate(compressed, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        if (!texture)
            GrImageFree(compressed);
    }
    GrImageFree(image);
    return texture;
}

void EnvCloudsInit(EnvClouds* clouds) {
    clouds->layerKey = {};
    ArrayClear(&clouds->selection);
}

// Must come before EnvCloudsAttach, which reads the environment. The environment is borrowed,
// while the rectangle is copied as minimum x, minimum y, maximum x, maximum y.
void EnvCloudsSetPlace(EnvClouds* clouds, Environment* environment, const float mapRect[4]) {
    clouds->environment = environment;
    for (unsigned i = 0; i < 4; ++i)
        clouds->mapRect[i] = mapRect[i];
}

// Drops the alpha maps of the previous terrain and builds new ones, the global environment first
// and then the regions in order, so the global altitude has first claim to a slot.
void EnvCloudsAttach(EnvClouds* clouds, void* terrain) {
    for (unsigned i = 0; i < ENV_CLOUD_ALPHA_MAPS; ++i) {
        clouds->alphaMapAltitudes[i] = 0;
        HandleCloseSafe(clouds->alphaMaps[i]);
        clouds->alphaMaps[i] = nullptr;
    }
    ASSERT(clouds->environment);
    // A context that replays or verifies makes no graphics objects.
    if (!clouds->environment || !PropIsInteractive())
        return;
    AlphaAdd(clouds, terrain, clouds->environment->global.params);
    for (EnvRegion* region : clouds->environment->envArray)
        AlphaAdd(clouds, terrain, region->params);
    // The present layer materials were made with the earlier maps; clearing the key makes the next
    // update rebuild them.
    clouds->layerKey = {};
}

// Starts a new round of weights; EnvCloudsAddWeight, EnvCloudsNormalize, EnvCloudsUpdate and
// EnvCloudsRender follow in that order. The models stay, so a round that ends in the same key
// costs no rebuild.
void EnvCloudsClearSelection(EnvClouds* clouds) {
    ArrayClear(&clouds->selection);
}

void EnvCloudsAddWeight(EnvClouds* clouds, int32_t index, float weight) {
    EnvSelectionAdd(&clouds->selection, index, weight);
}

void EnvCloudsNormalize(EnvClouds* clouds, float total) {
    EnvSelectionNormalize(&clouds->selection, total);
}

void EnvCloudsInvalidate(EnvClouds* clouds) {
    clouds->layerKey = {};
}

void EnvCloudsUpdate(EnvClouds* clouds, float elapsed, const float windDirection[3]) {
    if (!clouds->environment)
        return;
    // This settles the order of the selection, and EnvCloudsRender pairs entry i with model i, so
    // it has to run before the rebuild and before drawing.
    const EnvLayerKey key = EnvSelectionSortAndKeep(&clouds->selection);
    // Layers are built where they can be drawn: not while a context replays or
    // verifies, nor before a graphics device exists.
    if (!EnvLayerKeyEqual(key, clouds->layerKey) && PropIsInteractive() && GrDeviceIsCreated()) {
        // Stored before the rebuild, so a layer that fails is not tried again each frame, but only
        // after the key changes or is reset.
        clouds->layerKey = key;
        RebuildLayers(clouds);
    }
    // The drift is the weighted sum of the cloud speeds, shared by the layers. Weights 0.75 and
    // 0.25 with speeds 4 and 8 give 5; in 0.1 seconds with wind x = 1, scrollX grows by 0.005
    // texture periods.
    float speed = 0;
    for (const EnvSelection& entry : clouds->selection)
        speed += entry.weight * EnvSelectionParams(clouds->environment, entry.index).cloudSpeed;
    clouds->scrollX += speed * elapsed * windDirection[0] * 0.01f;
    clouds->scrollY += speed * elapsed * windDirection[1] * 0.01f;
}

void EnvCloudsRender(EnvClouds* clouds, const float camera[3], TArray<HGrModel>* models) {
    if (!clouds->environment)
        return;
    for (unsigned i = 0; i < clouds->selection.Count() && i < ENV_MAX_LAYERS; ++i) {
        const EnvSelection& entry = clouds->selection[i];
        const EnvParams& p = EnvSelectionParams(clouds->environment, entry.index);
        HGrModel model = clouds->layerModels[i];
        if (!p.cloudTexture || !*p.cloudTexture || !model)
            continue;
        const float s = p.cloudScale;
        const float scale[3] = {s, s, 0};
        // The disc moves with the viewer, so the camera position is added to the coordinates. A
        // cloud then stays over its place in the world and moves only by the scroll.
        const float offset[3] = {s * (camera[0] / kTexturePeriod + clouds->scrollX),
                                 s * (camera[1] / kTexturePeriod + clouds->scrollY), 0};
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, scale, offset);
        GrModelSetTextureTransform(model, 0);
        if (clouds->layerUsesAlpha[i]) {
            const float* r = clouds->mapRect;
            const float width = r[2] - r[0], height = r[3] - r[1];
            // Turns disc coordinates into a position within the map rectangle, with v flipped. On
            // a map from x = 0 to 56144, with the camera at 14036, a disc u of 0.25 becomes 0.25 +
            // 0.25 = 0.5, which is world x 28072.
            const float mapScale[3] = {kTexturePeriod / width, -kTexturePeriod / height, 0};
            const float mapOffset[3] = {(camera[0] - r[0]) / width, 1.0f - (camera[1] - r[1]) / height, 0};
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, mapScale, mapOffset);
            GrModelSetTextureTransform(model, 1);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

        const float altitude = p.cloudAltitude;
        // Height is -z, so this is the vertical distance to the layer. At 250 units f is 0.5;
        // squared, with opacity 0.8 and weight 0.5, it gives 0.1 and an alpha of 25.
        const float f = std::min(1.0f, fabsf(-camera[2] - altitude) / kFadeDistance);
        const uint32_t alpha = (uint32_t)(f * f * p.cloudOpacity * entry.weight * 255.0f) & 0xFF;
        if (!alpha)
            break; // this layer and every later one stay out of this frame
        const uint32_t color = alpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(model, 0, &color);
        const float lift[3] = {0, 0, -altitude};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // The list gets the handle without a new reference; it stays this object's until
        // RebuildLayers or EnvCloudsFree closes it.
        ArrayAdd(models, model);
    }
}

// Releases the graphics objects but not the EnvClouds itself. The handles are nulled and the key
// cleared, so a second call finds nothing to close and a later update can build again.
void EnvCloudsFree(EnvClouds* clouds) {
    HandleCloseSafe(clouds->disc);
    clouds->disc = nullptr;
    for (HGrTexture& map : clouds->alphaMaps) {
        HandleCloseSafe(map);
        map = nullptr;
    }
    for (HGrModel& model : clouds->layerModels) {
        HandleCloseSafe(model);
        model = nullptr;
    }
    ArrayClear(&clouds->selection);
    clouds->layerKey = {};
}
