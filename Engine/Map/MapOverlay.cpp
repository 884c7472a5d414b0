// MapOverlay: textured patches laid on the ground or on a prop's walkable surface (the
// selection rings and target areas under characters). The game layer owns each overlay
// through its HMapOverlay handles; the map's overlay manager keeps the live ones in a list,
// rebuilds a moved overlay's mesh from the terrain or the prop under it, animates its
// layers and adds its model to the scene.
//
// Guarantees: a mesh is rebuilt only when its overlay changed or the camera moved, and a
// rebuild that finds the same geometry keeps the model; hidden overlays and those of
// alpha 0 cost nothing per frame. Handles outlive the map safely: when the map ends with
// overlays still listed, each is detached (its model, geoset and material released, out
// of the list) and every later call on it does nothing; it is freed with its last handle.
// Without a map, creation and the operations fall to the empty world (MapSeams.cpp).
// Game thread only.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Model/Model.h"

#include <cmath>

namespace {

constexpr uint32_t kOverlayKey = 0x6F76726C; // 'ovrl'
constexpr double kTwoPi = 6.283185307179586;

enum : uint32_t {
    kCircle = 0x1,
    kRebuild = 0x2,
    kHidden = 0x4,
};

// The default value of each layer parameter.
constexpr float kDefaultParams[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

} // namespace

// A layer: {texture (the overlay's own reference); flags; parameters}. On a 64-bit build
// the texture handle is pointer-sized, so the record is 40 bytes rather than 36.
struct MapOverlayLayer {
    HGrTexture texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

class MapOverlay : public CHandleObject {
public:
    ~MapOverlay() override;

    uint32_t geometryHash = 0;
    uint32_t color = 0xFFFFFFFF; // 0xAARRGGBB; alpha 0 keeps it from being drawn
    float facing[2] = {0, 0};
    uint32_t flags = 0;
    HGrGeoset geoset = nullptr;
    TArray<MapOverlayLayer> m_layerArray{4};
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    MapPoint position = {0, 0, 0, 0};
    float radius = 0;
    float rect[4] = {0, 0, 0, 0};
    float texScale[2] = {0, 0};
    float scale = 1.0f;
    // The list link; manager null once detached (or never listed).
    MapOverlayManager* manager = nullptr;
    MapOverlay* prev = nullptr;
    MapOverlay* next = nullptr;
};

namespace {

void Unlink(MapOverlay* o) {
    MapOverlayManager* m = o->manager;
    if (!m)
        return;
    (o->prev ? o->prev->next : m->head) = o->next;
    (o->next ? o->next->prev : m->tail) = o->prev;
    o->prev = o->next = nullptr;
    o->manager = nullptr;
}

void ReleaseDrawing(MapOverlay* o) {
    HandleCloseSafe(o->model);
    o->model = nullptr;
    HandleCloseSafe(o->geoset);
    o->geoset = nullptr;
    HandleCloseSafe(o->material);
    o->material = nullptr;
}

} // namespace

MapOverlay::~MapOverlay() {
    ReleaseDrawing(this);
    for (MapOverlayLayer& layer : m_layerArray)
        HandleCloseSafe(layer.texture);
    Unlink(this);
}

namespace {

// The overlay of a handle; null for a null handle, an empty world's overlay or one the
// map has let go.
MapOverlay* Resolve(HMapOverlay handle) {
    if (!handle)
        return nullptr;
    return dynamic_cast<MapOverlay*>(HandleGetObject(handle, kOverlayKey));
}

MapOverlay* Live(HMapOverlay handle) {
    MapOverlay* o = Resolve(handle);
    return o && o->manager ? o : nullptr;
}

// True when the handle belongs to the empty world (made while no map was loaded).
bool IsEmptyWorld(HMapOverlay handle) {
    return handle && !Resolve(handle);
}

void BuildMaterial(MapOverlay* o) {
    const unsigned n = o->m_layerArray.Count();
    TArray<HGrTexture> textures(n ? n : 1);
    TArray<uint32_t> ops(n ? n : 1), stages(n ? n : 1);
    TArray<int32_t> sources(n ? n : 1), transforms(n ? n : 1);
    for (unsigned i = 0; i < n; ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        ArrayAdd(&textures, layer.texture);
        ArrayAdd(&ops, 7u | (layer.flags & MAP_OVERLAY_LAYER_OP));
        ArrayAdd(&stages, (layer.flags & MAP_OVERLAY_LAYER_ALT_STAGE) ? 0x99Au : 0x980u);
        // The mesh carries positions only: every layer's coordinates are generated from the
        // view-space position, and texture transform i takes them back to the world and
        // onto the layer (Animate).
        ArrayAdd(&sources, GR_TEXARRAY_VIEW_POSITION);
        ArrayAdd(&transforms, (int32_t)i);
    }
    o->material = n ? GrMaterialCreate(n, textures.Data(), ops.Data(), stages.Data(), sources.Data(),
                                       transforms.Data(), 0x40, 4)
                    : nullptr;
}

void SetRectShape(MapOverlay* o, const float rect[4]) {
    for (unsigned i = 0; i < 4; ++i)
        o->rect[i] = rect[i];
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    o->radius = std::sqrt(w * w + h * h) * 0.5f;
    o->texScale[0] = 1.0f / w;
    o->texScale[1] = -1.0f / h;
}

void SetCircleShape(MapOverlay* o, float r) {
    o->radius = r;
    o->rect[0] = o->rect[1] = -r;
    o->rect[2] = o->rect[3] = r;
    o->texScale[0] = o->texScale[1] = 0.5f / r;
}

HMapOverlay Create(MapContext* map, bool circle, const float rect[4], float radius, uint32_t layerCount,
                   const HGrTexture* textures, const uint32_t* layerFlags) {
    MapOverlay* o = new MapOverlay;
    if (circle) {
        SetCircleShape(o, radius > 1.0f ? radius : 1.0f);
        o->flags = kCircle;
    } else {
        // Widened to at least one unit each way, so the texture scale stays finite.
        float r[4] = {rect[0], rect[1], rect[2], rect[3]};
        r[2] = r[2] > r[0] + 1 ? r[2] : r[0] + 1;
        r[3] = r[3] > r[1] + 1 ? r[3] : r[1] + 1;
        ASSERTMSG(r[2] >= r[0] && r[3] >= r[1], "MathRectIsValid(rect)");
        SetRectShape(o, r);
    }
    ArraySetCount(&o->m_layerArray, layerCount);
    for (uint32_t i = 0; i < layerCount; ++i) {
        MapOverlayLayer& layer = o->m_layerArray[i];
        layer.texture = textures && textures[i] ? (HGrTexture)HandleDuplicate(textures[i]) : nullptr;
        layer.flags = layerFlags ? layerFlags[i] : 0;
        for (unsigned k = 0; k < MAP_OVERLAY_PARAMS; ++k)
            layer.params[k] = kDefaultParams[k];
    }
    BuildMaterial(o);
    MapOverlayManager* m = &map->overlays;
    o->manager = m;
    o->prev = m->tail;
    (m->tail ? m->tail->next : m->head) = o;
    m->tail = o;
    return (HMapOverlay)HandleCreate(o, "HMapOverlay", kOverlayKey, nullptr, nullptr);
}

// Alpha pulses act on the one mesh colour, so every pulsing layer must pulse alike.
bool Validated(const MapOverlay* o) {
    const MapOverlayLayer* pulse = nullptr;
    for (const MapOverlayLayer& layer : o->m_layerArray) {
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            if (!(p[0] > 0 && p[0] <= 1) || !(p[2] >= 0))
                return false;
            if (pulse && (pulse->params[0] != p[0] || pulse->params[1] != p[1] || pulse->params[2] != p[2]))
                return false;
            pulse = &layer;
        }
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE)
            if (!(p[3] > 0 && p[3] <= 1) || !(p[5] >= 0))
                return false;
    }
    return true;
}

// The mesh under the overlay: the geoset and its hash are updated in place; true when the
// geometry changed.
bool QueryGeometry(MapOverlay* o, MapContext* map) {
    const MapPoint& at = o->position;
    if (at.plane) {
        if (!map->path || !map->props)
            return false;
        uint32_t propIndex = UINT32_MAX, layer = 0;
        PathGetProp((PathData*)map->path, at.plane, &propIndex, &layer);
        HModel model = propIndex == UINT32_MAX ? nullptr : PropsGetModel(map->props, propIndex);
        if (!model)
            return false;
        float altitude = 0;
        MapQueryAltitude(at, o->radius, &altitude, nullptr);
        int changed = 0;
        ModelGetCollisionGeoset(model, MathVec3{at.x, at.y, altitude}, layer + 1, o->radius, &o->geoset,
                                &o->geometryHash, &changed);
        HandleClose(model);
        return changed != 0;
    }
    TrnTerrain* terrain = (TrnTerrain*)map->terrain;
    if (!terrain)
        return false;
    bool changed = false;
    if (o->flags & kCircle) {
        TrnQueryGeoCircle(terrain, MathCircle{at.x, at.y, o->radius}, &o->geoset, &o->geometryHash, &changed);
    } else {
        const float d0 = o->facing[0], d1 = o->facing[1];
        const float x0 = o->rect[0], y0 = o->rect[1], x1 = o->rect[2], y1 = o->rect[3];
        const float local[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        MathVec2 quad[4];
        for (unsigned i = 0; i < 4; ++i)
            quad[i] = {at.x + d1 * local[i][0] - d0 * local[i][1], at.y + d0 * local[i][0] + d1 * local[i][1]};
        TrnQueryGeoQuad(terrain, quad, &o->geoset, &o->geometryHash, &changed);
    }
    return changed;
}

void Rebuild(MapOverlay* o, MapContext* map) {
    if (!QueryGeometry(o, map))
        return;
    HandleCloseSafe(o->model);
    o->model = nullptr;
    if (!o->geoset)
        return;
    const void* geometry = o->geoset;
    o->model = GrModelCreate(1, &geometry, &o->material, nullptr, &o->color);
    if (!o->model)
        return;
    // Half a unit above the surface (up is -z), so the patch never fights the ground's depth.
    const float lift[3] = {0, 0, -0.5f};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetTransform(o->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Animate(MapOverlay* o, double t) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (unsigned i = 0; i < o->m_layerArray.Count(); ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            const float v = (float)std::cos((t + p[1]) * p[2] * kTwoPi);
            const float alpha = (1.0f - (v + 1.0f) * p[0] * 0.5f) * (float)(o->color >> 24);
            const uint32_t color = (o->color & 0x00FFFFFFu) | (uint32_t)MathRoundToUnsigned(alpha) << 24;
            GrModelSetSubmodelColor(o->model, 0, &color);
        }
        float c = o->facing[0], s = o->facing[1];
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATION) {
            c = (float)std::cos(t * p[6]);
            s = (float)std::sin(t * p[6]);
        }
        float sx = o->scale * o->texScale[0], sy = o->scale * o->texScale[1];
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            const float pulse =
                2.0f / (2.0f - ((float)std::cos((p[4] + t) * p[5] * kTwoPi) + 1.0f) * p[3]);
            sx *= pulse;
            sy *= pulse;
        }
        const float scale3[3] = {sx, sy, 1}, about[3] = {0.5f, 0.5f, 0};
        // The turn that takes the world back into the overlay's own frame: the inverse of the
        // facing's turn of the quad's corners (QueryGeometry), so a rectangle's texture lies
        // along its sides. Our stack multiplies column vectors: the basis (s, -c, 0), (c, s, 0)
        // of the row-vector form is handed over transposed.
        const float row0[4] = {s, c, 0, 0}, row1[4] = {-c, s, 0, 0}, row2[4] = {0, 0, 1, 0};
        // The rectangle's centre in the world: its local centre turned by the facing, as the
        // quad's corners are, so an off-centre rectangle (a shadow cast away from the sun)
        // keeps its texture on its mesh whichever way it faces.
        const float cx = (o->rect[0] + o->rect[2]) / 2, cy = (o->rect[1] + o->rect[3]) / 2;
        const float d0 = o->facing[0], d1 = o->facing[1];
        const float move[3] = {-(o->position.x + d1 * cx - d0 * cy), -(o->position.y + d0 * cx + d1 * cy), 0};
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, scale3, about);
        GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, move);
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(o->model, i);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace

// ---- the manager (map-internal) ------------------------------------------------------------------
void MapOverlayInvalidate(MapOverlayManager* overlays) {
    overlays->rebuild = 1;
}

void MapOverlayRender(MapOverlayManager* overlays, MapContext* map, float elapsed, TArray<HGrModel>* models) {
    overlays->time += elapsed;
    if (!overlays->head)
        overlays->time = 0;
    for (MapOverlay* o = overlays->head; o; o = o->next) {
        if ((o->flags & kHidden) || !(o->color >> 24))
            continue;
        if ((o->flags & kRebuild) || overlays->rebuild) {
            o->flags &= ~kRebuild;
            Rebuild(o, map);
        }
        if (o->model) {
            Animate(o, overlays->time);
            ArrayAdd(models, o->model);
        }
    }
    overlays->rebuild = 0;
}

void MapOverlayManagerDestroy(MapOverlayManager* overlays) {
    if (!overlays->head)
        return;
    // Their owners still hold handles: the overlays are let go, not freed, so those
    // handles stay safe to use and to close.
    unsigned count = 0;
    for (MapOverlay* o = overlays->head; o; o = o->next)
        ++count;
    LogMsg(LOG_ERROR, u"Map: %u overlays still open when the map ended; released from the map", count);
    while (MapOverlay* o = overlays->head) {
        Unlink(o);
        ReleaseDrawing(o);
    }
    overlays->time = 0;
}

// ---- the overlay operations ----------------------------------------------------------------------
HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags) {
    MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyOverlayCreateRect(rect, layerCount, textures, layerFlags);
    const MathRect r = {rect[0], rect[1], rect[2], rect[3]};
    ASSERTMSG(!MathRectIsEmpty(r), "!MathRectIsEmpty(rect)");
    return Create(map, false, rect, 0, layerCount, textures, layerFlags);
}

HMapOverlay MapOverlayCreateCircle(float radius, uint32_t layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags) {
    MapContext* map = MapGetContext();
    if (!map)
        return MapEmptyOverlayCreateCircle(radius, layerCount, textures, layerFlags);
    return Create(map, true, nullptr, radius, layerCount, textures, layerFlags);
}

HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t index) {
    if (!overlay || IsEmptyWorld(overlay))
        return MapEmptyOverlayGetLayerTexture(overlay, index);
    MapOverlay* o = Live(overlay);
    if (!o)
        return nullptr;
    ASSERTMSG(index < o->m_layerArray.Count(), "index < m_count");
    if (index >= o->m_layerArray.Count() || !o->m_layerArray[index].texture)
        return nullptr;
    return (HGrTexture)HandleDuplicate(o->m_layerArray[index].texture);
}

void MapOverlayHide(HMapOverlay overlay) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlayHide(overlay);
    if (MapOverlay* o = Live(overlay))
        o->flags |= kHidden;
}

void MapOverlayShow(HMapOverlay overlay) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlayShow(overlay);
    if (MapOverlay* o = Live(overlay))
        o->flags &= ~kHidden;
}

void MapOverlaySetColor(HMapOverlay overlay, uint32_t color) {
    if (!overlay || IsEmptyWorld(overlay))
        return MapEmptyOverlaySetColor(overlay, color);
    MapOverlay* o = Live(overlay);
    if (!o || o->color == color)
        return;
    o->color = color;
    if (o->model)
        GrModelSetSubmodelColor(o->model, 0, &o->color);
}

void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetAlpha(overlay, alpha);
    MapOverlay* o = Live(overlay);
    if (!o || (o->color >> 24) == alpha)
        return;
    o->color = (o->color & 0x00FFFFFFu) | (uint32_t)alpha << 24;
    if (o->model)
        GrModelSetSubmodelColor(o->model, 0, &o->color);
}

void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetParams(overlay, count, params);
    MapOverlay* o = Live(overlay);
    if (!o)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const MapOverlayParam* ptr = &params[i];
        ASSERTMSG(ptr->layerIndex < o->m_layerArray.Count(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERTMSG(ptr->param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        if (ptr->layerIndex < o->m_layerArray.Count() && ptr->param < MAP_OVERLAY_PARAMS)
            o->m_layerArray[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    ASSERTMSG(Validated(o), "validated");
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& point, const float facing[2]) {
    if (!overlay || IsEmptyWorld(overlay))
        return MapEmptyOverlaySetPosition(overlay, point, facing);
    MapOverlay* o = Live(overlay);
    if (!o)
        return;
    if (o->position.x == point.x && o->position.y == point.y && o->position.plane == point.plane &&
        o->facing[0] == facing[0] && o->facing[1] == facing[1])
        return;
    o->position = point;
    o->facing[0] = facing[0];
    o->facing[1] = facing[1];
    o->flags |= kRebuild;
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetScale(overlay, scale);
    MapOverlay* o = Live(overlay);
    ASSERTMSG(scale <= 1.0f, "scale <= 1.0f");
    if (!o || !(scale > 0))
        return;
    o->scale = 1.0f / scale;
    o->flags |= kRebuild;
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetRect(overlay, rect);
    MapOverlay* o = Live(overlay);
    if (!o)
        return;
    SetRectShape(o, rect);
    o->flags = (o->flags & ~kCircle) | kRebuild;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetRadius(overlay, radius);
    MapOverlay* o = Live(overlay);
    if (!o)
        return;
    SetCircleShape(o, radius);
    o->flags |= kCircle | kRebuild;
}

void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t index, HGrTexture texture) {
    if (IsEmptyWorld(overlay))
        return MapEmptyOverlaySetLayerTexture(overlay, index, texture);
    MapOverlay* o = Live(overlay);
    if (!o)
        return;
    ASSERTMSG(index < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    if (index >= o->m_layerArray.Count())
        return;
    MapOverlayLayer& layer = o->m_layerArray[index];
    HandleCloseSafe(layer.texture);
    HandleCloseSafe(o->material);
    o->material = nullptr;
    layer.texture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    BuildMaterial(o);
    if (o->model)
        GrModelSetMaterialAll(o->model, o->material);
    o->flags |= kRebuild;
}

// ---- test access ---------------------------------------------------------------------------------
bool MapOverlayGetState(HMapOverlay overlay, MapOverlayState* state) {
    MapOverlay* o = Resolve(overlay);
    if (!o)
        return false;
    state->flags = o->flags;
    state->color = o->color;
    state->radius = o->radius;
    for (unsigned i = 0; i < 4; ++i)
        state->rect[i] = o->rect[i];
    state->texScale[0] = o->texScale[0];
    state->texScale[1] = o->texScale[1];
    state->scale = o->scale;
    state->model = o->model;
    state->geoset = o->geoset;
    state->geometryHash = o->geometryHash;
    state->material = o->material;
    state->layerCount = o->m_layerArray.Count();
    state->listed = o->manager != nullptr;
    return true;
}
