// MapFrame: the map's per-frame work: the update (sound sources, environment, shore,
// visibility, light, terrain, props, zones, the sound listener), the collection of the
// scene's models with the sky pass, the water reflection pass, the render into a
// texture, the path tile-map display and the thin forwards to the map's parts.
//
// The order inside each call is fixed (later steps read what earlier ones wrote). The
// transform stack is pushed and popped in pairs inside each call, and the map's own
// model list is empty between calls.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool s_animationHeld; // whole-program tests: the map's clocks stand still

constexpr float kListenerLead = 360.0f;
constexpr uint32_t kUpdated = 1;  // updateFlags: an update ran since the last render into a texture
constexpr uint32_t kPrepared = 2; // updateFlags: the device reset of this map was requested
constexpr uint32_t kViewOverlays = 1;
constexpr uint32_t kViewWater = 2;

// Hands the occluders near the eye to the culling of the following views.
void SetOccluders(MapContext* map, const float eye[3]) {
    TArray<float> points(64);
    unsigned count = 0;
    OccludersGather(map->occluders, eye, &points, &count);
    GrViewSetOccluders(count, count ? points.Data() : nullptr);
}

void SetViewFrom(TArray<HGrModel>* models, unsigned first) {
    if (models->Count() > first)
        GrModelsSetView(models->Count() - first, models->Data() + first);
}

} // namespace

void MapHoldAnimationForTests(bool hold) {
    s_animationHeld = hold;
}

void MapUpdate(float elapsed, const float eye[3], const float target[3], const float up[3], float viewDirection[3]) {
    MapContext* map = MapRequire(__func__);
    if (!map)
        return;
    ++map->frameCount;
    MapSoundUpdate(map->sound, target);

    float direction[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float d = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (d > 0)
        for (float& c : direction)
            c /= d;
    if (viewDirection)
        memcpy(viewDirection, direction, sizeof(direction));

    const float animated = s_animationHeld ? 0.0f : elapsed;
    EnvUpdate(map->environment, map->water, animated, target, direction);
    ShoreUpdate((Shore*)map->shore, animated, MapWaterGetHeight(map->water), eye);
    int changed = 0, reflectionVisible = 0;
    MapVisUpdate(eye, -EnvGetWaterLevel(map->environment), &changed, &reflectionVisible);
    if (reflectionVisible)
        map->viewFlags |= kViewWater;
    else
        map->viewFlags &= ~kViewWater;
    if (!(map->updateFlags & kUpdated))
        MapVisSetAllVisible();
    if (!(map->updateFlags & kPrepared)) {
        GrDeviceRestore(nullptr);
        map->updateFlags |= kPrepared;
    }

    uint32_t light[5];
    float lightDirection[3];
    EnvGetAppliedLight(map->environment, light);
    EnvGetLightDirection(map->environment, lightDirection);
    // The words: ambient colour, ambient intensity, sun colour, sun intensity (the
    // colours' bytes B, G, R first, the intensities float bits), then the sun's angle.
    uint8_t ambient[4], sun[4];
    memcpy(ambient, &light[0], 4);
    memcpy(sun, &light[2], 4);
    float ambientScale, sunScale;
    memcpy(&ambientScale, &light[1], 4);
    memcpy(&sunScale, &light[3], 4);
    TrnTexSetLightConstants((TrnTerrain*)map->terrain, sun, sunScale, ambient, ambientScale, lightDirection);
    ShoreSetLight((Shore*)map->shore, light, lightDirection);
    TrnUpdateFrame((TrnTerrain*)map->terrain, eye, target, (map->updateFlags & kUpdated) && changed ? 0 : 1);
    PropsUpdateVisible(map->props, eye, target, EnvGetFogDistance(map->environment));
    ZnUpdate(map->zones, eye, target);

    // The listener stays near the character so that sounds around it are heard at
    // their level however far the camera pulls back.
    float listener[3];
    if (!map->paused && d > kListenerLead) {
        for (unsigned i = 0; i < 3; ++i)
            listener[i] = target[i] - direction[i] * kListenerLead;
    } else {
        memcpy(listener, eye, sizeof(listener));
    }
    SndSetListener(listener, direction);
    SndUpdate();

    if (memcmp(map->eye, eye, sizeof(map->eye)) || memcmp(map->target, target, sizeof(map->target)) ||
        memcmp(map->up, up, sizeof(map->up))) {
        MapOverlayInvalidate(&map->overlays);
        memcpy(map->eye, eye, sizeof(map->eye));
        memcpy(map->target, target, sizeof(map->target));
        memcpy(map->up, up, sizeof(map->up));
    }
    map->updateFlags |= kUpdated;
    if (MapGetPref(MAP_PREF_DISPLAY_MODE) == 1)
        MapVisDebugDraw();
}

void MapCollectModels(float time, TArray<HGrModel>* models, TArray<HGrModel>* extra, int* clear,
                      uint32_t* clearColor) {
    ASSERTMSG(models, "models");
    ASSERTMSG(!clear || clearColor, "!clear || clearColor");
    MapContext* map = MapRequire(__func__);
    if (!map || !models || (clear && !clearColor))
        return;
    const bool debugDisplay = MapGetPref(MAP_PREF_DISPLAY_MODE) == 1;
    PropsRender(map->props, 0, time, map->frameCount, models, extra);
    ZnRender(map->zones, 0, time, EnvGetWindSway(map->environment), map->frameCount, models);
    if (map->viewFlags & kViewOverlays)
        MapOverlayRender(&map->overlays, map, time, models);
    TrnCollectModels((TrnTerrain*)map->terrain, 0, models);
    if (map->viewFlags & kViewWater)
        ShoreCollectModels((Shore*)map->shore, models);
    if (debugDisplay)
        MapVisDebugAddLineModel(models);
    PathAddDebugModel((PathData*)map->path, models);
    SetOccluders(map, map->eye);
    // The whole list is culled against this view, the models the caller gathered before
    // the map's too (the game view puts the agents' in first, and only the characters'
    // get a view of their own): a model without one cannot be drawn.
    SetViewFrom(models, 0);
    if (extra && extra->Count())
        GrModelsSetView(extra->Count(), extra->Data());

    // The sky is seen from above the origin at the camera's height, so it never comes
    // closer however far the camera travels.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float skyEye[3] = {0, 0, map->eye[2]};
    const float skyTarget[3] = {map->target[0] - map->eye[0], map->target[1] - map->eye[1], map->target[2]};
    GrTransformLookAt(GR_TRANSFORM_VIEW, skyEye, skyTarget, map->up);
    const unsigned sky = models->Count();
    // The sky is drawn in its own frame, but the clouds place their drift and their
    // thinning over the terrain by where the camera really is.
    EnvRender(map->environment, map->eye, models);
    if (map->viewFlags & kViewWater)
        MapWaterAddModel(map->water, models);
    SetViewFrom(models, sky);
    EnvSelectLightZone(map->environment, 2);
    if (models->Count() > sky)
        GrModelsSetCurrentLightZone(models->Count() - sky, models->Data() + sky);
    EnvSelectLightZone(map->environment, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    if (debugDisplay)
        MapVisDebugAddImageModel(models);
    if (clear) {
        *clear = (map->viewFlags & kViewWater) ? 1 : 0;
        if (*clear)
            *clearColor = EnvGetHazeColor(map->environment) | 0xFF000000u;
    }
}

void MapRenderReflection(float time, unsigned extraCount, const HGrModel* extra) {
    MapContext* map = MapRequire(__func__);
    if (!map || !(map->viewFlags & kViewWater) || !EnvNeedsWaterReflection(map->environment))
        return;
    const uint32_t flags = EnvGetWaterFlags(map->environment);
    const float level = MapWaterGetHeight(map->water);
    GrTransformPush(GR_TRANSFORM_VIEW);
    const float eye[3] = {map->eye[0], map->eye[1], 2 * level - map->eye[2]};
    const float target[3] = {map->target[0], map->target[1], 2 * level - map->target[2]};
    const float up[3] = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    float world[3], ray[3];
    GrTransformScreenToWorld(world, 0, 0, 0);
    GrTransformScreenToRay(ray, 0, 0);
    ModelViewSet(world[0], world[1], world[2], ray[0], ray[1], ray[2]);

    TArray<HGrModel>* models = &map->renderModels;
    ASSERTMSG(!models->Count(), "!map->renderModels.Count()");
    ArraySetCount(models, 0);
    const uint32_t reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    if (reflections >= 2) {
        if (extraCount && extra && ((flags & 1) || reflections == 3))
            ArrayAppend(models, extra, extraCount);
        if ((flags & 2) || reflections == 3) {
            PropsRender(map->props, 1, time, map->frameCount, models, nullptr);
            ZnRender(map->zones, 1, time, EnvGetWindSway(map->environment), map->frameCount, models);
        }
    }
    if ((reflections >= 1 && (flags & 4)) || reflections == 3)
        TrnCollectModels((TrnTerrain*)map->terrain, 1, models);
    SetOccluders(map, map->eye);
    SetViewFrom(models, 0);

    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float skyEye[3] = {0, 0, 2 * level - map->eye[2]};
    const float skyTarget[3] = {map->target[0] - map->eye[0], map->target[1] - map->eye[1],
                                2 * level - map->target[2]};
    GrTransformLookAt(GR_TRANSFORM_VIEW, skyEye, skyTarget, up);
    const unsigned sky = models->Count();
    const float mirroredEye[3] = {map->eye[0], map->eye[1], 2 * level - map->eye[2]};
    EnvRender(map->environment, mirroredEye, models);
    SetViewFrom(models, sky);

    MapWaterRenderReflection(map->water, models->Count(), models->Data());
    ArraySetCount(models, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void MapRenderToTexture(const float eye[3], const float target[3], const float up[3], HGrTexture texture) {
    MapContext* map = MapRequire(__func__);
    if (!map)
        return;
    float savedEye[3], savedTarget[3], savedUp[3];
    memcpy(savedEye, map->eye, sizeof(savedEye));
    memcpy(savedTarget, map->target, sizeof(savedTarget));
    memcpy(savedUp, map->up, sizeof(savedUp));
    map->updateFlags &= ~kUpdated;
    ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    ArraySetCount(&map->renderModels, 0);

    float direction[3];
    MapUpdate(0, eye, target, up, direction);
    ModelSetStaticMaterials(1);
    ModelSetForceTextures(1);
    MapRenderReflection(0, 0, nullptr);
    ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
    const uint32_t viewFlags = map->viewFlags;
    map->viewFlags &= ~kViewOverlays;
    int clear = 0;
    uint32_t clearColor = 0;
    MapCollectModels(0, &map->renderModels, nullptr, &clear, &clearColor);
    map->viewFlags = viewFlags;
    ModelSetStaticMaterials(-1);
    ModelSetForceTextures(-1);

    if (texture) {
        GrDeviceSetRenderTarget(nullptr, texture, 1);
        GrDeviceClear(nullptr, 3, clearColor);
        GrDeviceRender(nullptr, map->renderModels.Count(), map->renderModels.Data(), 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    } else {
        PostProcRender(&map->renderModels, nullptr, (uint32_t)clear, clearColor);
    }

    memcpy(map->eye, savedEye, sizeof(savedEye));
    memcpy(map->target, savedTarget, sizeof(savedTarget));
    memcpy(map->up, savedUp, sizeof(savedUp));
    map->updateFlags &= ~kUpdated;
    ArraySetCount(&map->renderModels, 0);
    MapUpdate(0, savedEye, savedTarget, savedUp, direction);
}

// ---- the path tile-map display ---------------------------------------------------------------------
namespace {

uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// The overlap of [a0, a1) and [b0, b1).
uint64_t Overlap(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
    const uint64_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
    return hi > lo ? hi - lo : 0;
}

} // namespace

void MapTileMapTexels(const uint32_t dims[2], const uint8_t* tiles, const uint32_t texDims[2], uint16_t* texels) {
    const uint32_t w = dims[0], h = dims[1], tw = texDims[0], th = texDims[1];
    if (w == tw && h == th) {
        for (uint32_t i = 0; i < w * h; ++i)
            texels[i] = tiles[i] ? 0x7800 : 0;
        return;
    }
    // In units of 1/tw of a tile across and 1/th down, texel (x, y) spans
    // [x w, (x + 1) w) x [y h, (y + 1) h) and tile (i, j) spans [i tw, (i + 1) tw) x
    // [j th, (j + 1) th); a texel is never wider than a tile, so it meets at most 2 x 2.
    for (uint32_t y = 0; y < th; ++y) {
        for (uint32_t x = 0; x < tw; ++x) {
            uint64_t sum = 0;
            const uint64_t x0 = (uint64_t)x * w, x1 = x0 + w, y0 = (uint64_t)y * h, y1 = y0 + h;
            for (uint32_t j = (uint32_t)(y0 / th); j < h && (uint64_t)j * th < y1; ++j)
                for (uint32_t i = (uint32_t)(x0 / tw); i < w && (uint64_t)i * tw < x1; ++i)
                    sum += tiles[j * w + i] * Overlap(x0, x1, (uint64_t)i * tw, (uint64_t)(i + 1) * tw) *
                           Overlap(y0, y1, (uint64_t)j * th, (uint64_t)(j + 1) * th);
            // The average in 1/256ths, times 15, rounded.
            const uint64_t average = sum * 256 / ((uint64_t)w * h);
            texels[y * tw + x] = (uint16_t)(((average * 15 + 128) >> 8) << 11);
        }
    }
}

void MapToggleTileMapDisplay() {
    MapContext* map = MapRequire(__func__);
    if (!map)
        return;
    if (map->tileMapShown) {
        map->tileMapShown = 0;
    } else {
        uint32_t dims[2] = {0, 0};
        const uint8_t* tiles = nullptr;
        PathGetTileMap((PathData*)map->path, dims, &tiles);
        ASSERTMSG(tiles && dims[0] && dims[1], "bits");
        if (tiles && dims[0] && dims[1]) {
            uint32_t texDims[2];
            texDims[1] = RoundUpPow2(dims[1]);
            texDims[0] = RoundUpPow2(dims[0]);
            if (texDims[0] < texDims[1])
                texDims[0] = texDims[1];
            // The graphics core takes textures of at least 4 x 4.
            const uint32_t room[2] = {texDims[0] < 4 ? 4u : texDims[0], texDims[1] < 4 ? 4u : texDims[1]};
            std::vector<uint16_t> texels((size_t)room[0] * room[1], 0);
            std::vector<uint16_t> image((size_t)texDims[0] * texDims[1]);
            MapTileMapTexels(dims, tiles, texDims, image.data());
            for (uint32_t y = 0; y < texDims[1]; ++y)
                memcpy(&texels[(size_t)y * room[0]], &image[(size_t)y * texDims[0]], texDims[0] * sizeof(uint16_t));
            void* levels[1] = {texels.data()};
            HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_RGB565, ImgDims{room[0], room[1]}, 1, 0);
            if (map->terrain)
                TrnTexSetOverlayTexture((TrnTerrain*)map->terrain, texture);
            if (texture)
                HandleClose(texture);
            map->tileMapShown = 1;
        }
    }
    if (map->terrain)
        TrnTexSetDisplayMode((TrnTerrain*)map->terrain, map->tileMapShown);
}

// ---- thin forwards ---------------------------------------------------------------------------------
void MapTogglePathDisplay(uint32_t rgba) {
    if (MapContext* map = MapRequire(__func__))
        PathToggleDebugModel((PathData*)map->path, rgba);
}

void MapSetSightSolid(uint32_t key, uint32_t value) {
    if (MapContext* map = MapRequire(__func__))
        StSetPlacementState((SightData*)map->sight, key, value);
}

void MapGetEnvLight(unsigned type, uint32_t light[5]) {
    // Without a map the empty world's light answers, as the face says.
    MapContext* map = MapGetContext();
    if (!map) {
        MapSeamGetLight(type, light);
        return;
    }
    switch (type) {
    case 0:
        EnvGetAppliedLight(map->environment, light);
        break;
    case 1:
        EnvGetGlobalLight(map->environment, light);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'type'");
        EnvGetGlobalLight(map->environment, light);
        break;
    }
}

float MapGetWaterLevel() {
    MapContext* map = MapRequire(__func__);
    return map ? MapWaterGetHeight(map->water) : 0;
}
