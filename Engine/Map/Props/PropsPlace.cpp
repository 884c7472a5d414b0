// PropsPlace: the prop records read from their chunk bytes, the props made and placed in
// the partition, the per-model-file data, and a prop's model made the first time the
// prop is seen: its override textures, colour or texture callback, display mode,
// placement and the partition radius of its file.
//
// A record is checked whole against its bytes before anything is taken from it, and a
// record a model could not be placed with (a scale outside what models take, a position
// that is not a number) is refused there, so nothing later asserts on file data.
#include "Engine/Map/Props/PropsLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargestScale = 10000.0f;

PropsTraceProc s_trace;

// The effect of each display mode (rows) for the prop's flags 0x01 and 0x80 (columns:
// neither, 0x01, 0x80, both).
const uint32_t kVisModeEffects[PROP_VIS_MODES][4] = {
    {2, 0, 2, 0},     // 0
    {1, 1, 0, 0},     // 1
    {3, 0, 0, 0},     // 2
    {9, 9, 9, 9},     // 3
    {10, 10, 10, 10}, // 4
    {0, 0, 0, 0},     // 5: the alternative material mode instead
    {0, 0, 0, 0},     // 6: normal drawing
};
constexpr uint32_t kMaterialModeVisMode = 5;

HGrTexture CubeMapNear(const float position[3]) {
    const MapContext* map = MapGetContext();
    return map && map->cubeMap ? MapCubeMapGetNearest(map->cubeMap, position) : nullptr;
}

// The texture a colour or callback changes: blit slot 2's, else slot 1's (new reference),
// with *slot its slot; null when the model has neither.
HGrTexture AdjustedTexture(HModel model, unsigned* slot) {
    HGrTexture texture = nullptr;
    *slot = 2;
    ModelGetTextureBlit(model, 2, &texture, nullptr);
    if (!texture) {
        *slot = 1;
        ModelGetTextureBlit(model, 1, &texture, nullptr);
    }
    return texture;
}

void ApplyVisMode(IProps::Prop* prop, uint32_t mode, bool leaving, uint32_t oldMode) {
    if (leaving && oldMode == kMaterialModeVisMode) {
        PropsTrace("ModelSetDebugView(0)");
        ModelSetDebugView(prop->model, 0);
    }
    if (mode == kMaterialModeVisMode) {
        PropsTrace("ModelSetDebugView(2)");
        ModelSetDebugView(prop->model, 2);
    }
    const uint32_t effect = PropsVisModeEffect(mode, prop->flags);
    PropsTrace("ModelSetEffect(%u)", effect);
    ModelSetEffect(prop->model, effect);
}

} // namespace

void PropsSeamSetTrace(PropsTraceProc trace) {
    s_trace = trace;
}

void PropsTrace(const char* format, ...) {
    if (!s_trace)
        return;
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_trace(line);
}

// ---- records -------------------------------------------------------------------------------------
int PropsReadRecord(const void* bytes, uint32_t byteCount, PropRecord* record, uint32_t* used) {
    CByteReader reader(bytes, byteCount);
    PropRecord r{};
    reader.U16(&r.nameIndex);
    for (float& f : r.position)
        reader.F32(&f);
    for (float& f : r.up)
        reader.F32(&f);
    for (float& f : r.forward)
        reader.F32(&f);
    reader.F32(&r.scale);
    reader.F32(&r.radius);
    reader.U8(&r.flags);
    reader.U8(&r.outlineCount);
    r.outline = reader.Take((uint64_t)r.outlineCount * PROP_OUTLINE_VERTEX_BYTES);
    if (reader.Failed())
        return 0;
    if (!(r.scale > 0 && r.scale < kLargestScale) || !std::isfinite(r.position[0]) || !std::isfinite(r.position[1]) ||
        !std::isfinite(r.position[2]) || !(r.radius >= 0) || !std::isfinite(r.radius))
        return 0;
    *record = r;
    if (used)
        *used = (uint32_t)reader.Offset();
    return 1;
}

// ---- props ----------------------------------------------------------------------------------------
PropModelData* PropsGetModelData(Props* props, const char16_t* modelName) {
    PropModelData* data = HashFindString(&props->modelData, modelName);
    if (data)
        return data;
    data = new PropModelData();
    data->name = StrDup(modelName);
    props->modelData.Add(data, StrHashI(data->name));
    return data;
}

void PropsPlaceProp(Props* props, IProps::Prop* prop, const char16_t* modelName, const PropRecord& record) {
    prop->modelData = PropsGetModelData(props, modelName);
    prop->opacity = 1.0f;
    prop->fadeDelay = 1.5f;
    prop->colorIndex = prop->textureFnIndex = 0;
    prop->model = nullptr;
    prop->lastTick = prop->animFrame = prop->grIndex = prop->grCount = 0;
    prop->sequenceId = prop->sequenceFlags = 0;
    prop->outlineCount = prop->outlineFirst = 0;
    prop->idRecord = nullptr;
    prop->flags = record.flags;
    float radius = record.radius;
    if (radius == 0)
        radius = prop->modelData->radius != 0 ? prop->modelData->radius * prop->scale : PROP_DEFAULT_RADIUS;
    if (!(prop->flags & PROP_FLAG_GLOBAL))
        PartitionUpdateCircle(&props->partition, prop, prop->position[0], prop->position[1], radius);
    else
        ArrayAdd(&props->globals, prop);
}

IProps::Prop* PropsCreateProp(Props* props, uint32_t index, const char16_t* modelName, const PropRecord& record) {
    ASSERTMSG(props && modelName, "props && modelName");
    if (!props || !modelName)
        return nullptr;
    void* block = PoolAlloc(&props->pool, sizeof(IProps::Prop), "IProps::Prop");
    IProps::Prop* prop = new (block) IProps::Prop();
    prop->visibleStamp = prop->reflectStamp = 0xFFFFFFFF;
    prop->index = index;
    memcpy(prop->position, record.position, sizeof(prop->position));
    memcpy(prop->up, record.up, sizeof(prop->up));
    memcpy(prop->forward, record.forward, sizeof(prop->forward));
    prop->scale = record.scale;
    PropsPlaceProp(props, prop, modelName, record);
    if (record.outlineCount && record.outline) {
        prop->outlineFirst = props->m_vertexArray.Count();
        prop->outlineCount = record.outlineCount;
        for (unsigned i = 0; i < record.outlineCount; ++i) {
            PropPortalPoint vertex;
            memcpy(&vertex.x, record.outline + i * PROP_OUTLINE_VERTEX_BYTES, 4);
            memcpy(&vertex.y, record.outline + i * PROP_OUTLINE_VERTEX_BYTES + 4, 4);
            ArrayAdd(&props->m_vertexArray, vertex);
        }
    }
    return prop;
}

void PropsDestroyProp(Props* props, IProps::Prop* prop) {
    HandleCloseSafe(prop->model);
    prop->model = nullptr;
    MemFree(prop->textureName);
    prop->textureName = nullptr;
    PartitionRemove(&props->partition, prop);
}

// ---- the model of a prop -------------------------------------------------------------------------
void PropsCreatePropModel(Props* props, IProps::Prop* prop) {
    ASSERTMSG(prop->modelData, "prop->modelData");
    if (!prop->modelData || prop->model)
        return;
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    if (prop->textureName)
        textures[3] = GrTextureCreateFromFile(prop->textureName, 0);
    if (prop->flags & PROP_FLAG_CUBE_MAP)
        if (HGrTexture cube = CubeMapNear(prop->position))
            textures[4] = (HGrTexture)HandleDuplicate(cube);
    if (prop->flags & PROP_FLAG_POST_TEXTURE)
        if (HGrTexture target = PostProcGetTarget(PROP_POST_TEXTURE))
            textures[5] = (HGrTexture)HandleDuplicate(target);

    const MathVec3 position{prop->position[0], prop->position[1], prop->position[2]};
    const uint32_t buildFlags = (prop->flags & PROP_FLAG_BUILD40) << 3;
    PropsTrace("ModelCreate(0x%x)", buildFlags);
    prop->model = ModelCreate(prop->modelData->name, position, buildFlags, textures);
    if (prop->model) {
        ModelPlaySequenceById(prop->model, prop->sequenceId, prop->sequenceFlags);
        // The callback wins over the colour: a script that gave both asked for its own look.
        if (prop->textureFnIndex)
            PropsApplyTextureFunction(props, prop);
        else if (prop->colorIndex)
            PropsApplyColor(props, prop);
        if (prop->flags & (PROP_FLAG_GLOBAL | PROP_FLAG_SCRIPTED)) {
            PropsTrace("ModelSetDrawDistance(inf)");
            ModelSetDrawDistance(prop->model, kInfinity);
        }
        ApplyVisMode(prop, props->visMode, false, props->visMode);
    }
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
    if (!prop->model)
        return; // tried again the next time the prop is seen

    PropModelData* data = prop->modelData;
    if (!(data->flags & PROP_MODEL_DATA_BOUND_READ)) {
        data->flags |= PROP_MODEL_DATA_BOUND_READ;
        ModelGetBoundCylinder(prop->model, 0, &data->radius, &data->top, &data->bottom);
        if (ModelGetFileFlags(prop->model) & 0x40)
            data->flags |= PROP_MODEL_DATA_NO_FADE;
    }
    PropsTrace("ModelSetPosition");
    ModelSetPosition(prop->model, position, MathVec3{prop->forward[0], prop->forward[1], prop->forward[2]},
                     MathVec3{prop->up[0], prop->up[1], prop->up[2]});
    if (prop->scale != 1.0f) {
        PropsTrace("ModelSetScale(%g)", prop->scale);
        ModelSetScale(prop->model, prop->scale);
    }
    // Global props stay out of the partition (they are gathered from the global list
    // alone), and a file without a bound radius keeps the radius the prop was placed
    // with rather than vanishing from every cell.
    const float radius = data->radius * prop->scale;
    if (!(prop->flags & PROP_FLAG_GLOBAL) && radius > 0) {
        PropsTrace("PartitionUpdateCircle(%g)", radius);
        PartitionUpdateCircle(&props->partition, prop, prop->position[0], prop->position[1], radius);
    }
    PropsTrace("ModelSetCategory(%u)", PROP_MODEL_CATEGORY);
    ModelSetCategory(prop->model, PROP_MODEL_CATEGORY);
}

void PropsApplyColor(Props* props, IProps::Prop* prop) {
    unsigned slot;
    HGrTexture texture = AdjustedTexture(prop->model, &slot);
    if (!texture)
        return;
    ModelUpdateTextureBlit(prop->model, slot);
    const PropColor& color = props->colors[prop->colorIndex];
    PropsTrace("GrTextureAdjustColor(slot %u: %g, %g, %g, %g, %g)", slot, color.value[0], color.value[1],
               color.value[2], color.value[3], color.value[4]);
    GrTextureAdjustColor(texture, color.value[0], color.value[1], color.value[2], color.value[3], color.value[4]);
    HandleClose(texture);
}

void PropsApplyTextureFunction(Props* props, IProps::Prop* prop) {
    unsigned slot;
    HGrTexture texture = AdjustedTexture(prop->model, &slot);
    if (!texture)
        return;
    ModelUpdateTextureBlit(prop->model, slot);
    const PropTextureFn& entry = props->textureFns[prop->textureFnIndex];
    PropsTrace("callback(slot %u, 0x%x)", slot, entry.key);
    if (entry.callback)
        entry.callback(texture, entry.key, slot == 2 ? 1 : 0);
    HandleClose(texture);
}

uint32_t PropsVisModeEffect(uint32_t mode, uint32_t flags) {
    if (mode >= PROP_VIS_MODES)
        return 0;
    return kVisModeEffects[mode][((flags & PROP_FLAG_NO_COLLISION) ? 1 : 0) | ((flags & PROP_FLAG_NO_MODE1) ? 2 : 0)];
}

void PropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode) {
    ASSERTMSG(prop, "prop");
    ASSERTMSG(!prop || prop->model, "prop->model");
    if (!prop || !prop->model)
        return;
    ApplyVisMode(prop, mode, true, oldMode);
}
