// Props: the object, its queries and operations by index, the per-frame gather of the
// visible props through the partition and the visibility grid, and the render entry.
//
// The gather lists each prop at most once per list: a prop tagged into several cells is
// recognised by the stamp it got when it entered the list, so no list is searched. A
// global prop is never in the partition, so it enters the lists only from the global
// list, once per list, every frame.
#include "Engine/Map/Props/PropsLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

unsigned s_detail = 1;

// World units per visibility sample. 32 samples make a chunk, so a chunk is 3,072 units wide.
constexpr float kSampleDist = 96.0f;
constexpr unsigned kMaskChunks = 12;     // chunks on each side of the camera's chunk in a mask
// 25 chunks (12 on each side plus the camera's own) of 16 bits each. Every level above 0 halves
// the count: 400, 200, 100, 50, 25.
constexpr unsigned kMaskBlocks = 400;    // level-0 bits across a mask
// At level 4 a mask bit stands for a whole chunk. A coarser level would make the shift 4 - level
// negative.
constexpr unsigned kMaxVisLevel = 4;

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The prop at an index of our callers (asserted); null for an empty slot or a bad index.
IProps::Prop* PropAt(Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    if (!props)
        return nullptr;
    ASSERTMSG(index < props->propArray.Count(), "index < m_count");
    return index < props->propArray.Count() ? props->propArray[index] : nullptr;
}

// The bit of a cell coordinate in a mask row or column: 2^(4 - level) bits per chunk,
// the camera's chunk at chunk 12 of the mask.
int MaskPosition(uint32_t cell, uint32_t cameraChunk, uint32_t shift) {
    // At level 3 a chunk has 2 bits (shift 1). With the camera in chunk 20, cell 41 gives 1 + ((20
    // - 20 + 12) << 1) = 25. A cell more than 12 chunks before the camera would come out negative
    // and is held at 0. The prop view reaches 36,864 units, 24 cells of 1,536 or 12 chunks, so its
    // cells do not get that far.
    const int per = 1 << shift;
    const int position = (int)(cell & (uint32_t)(per - 1)) + (((int)(cell >> shift) - (int)cameraChunk + (int)kMaskChunks) << shift);
    return position < 0 ? 0 : position;
}

bool MaskBit(const uint32_t* mask, int x, int y, unsigned width, unsigned rowWords) {
    if (!mask || x >= (int)width || y >= (int)width)
        return false; // past the mask: nothing there is known to be seen
    // Rows follow each other in whole words, lowest bit first. With 2 words per row, x = 40 and y
    // = 24 is word 49, bit 8. Only the upper ends are tested above, because MaskPosition does not
    // return a negative position.
    return (mask[(unsigned)y * rowWords + (unsigned)x / 32] >> ((unsigned)x % 32)) & 1;
}

// Where the hash link lies in a model-data record (a class with a virtual destructor,
// whose layout offsetof does not promise).
int ModelDataLinkOffset() {
    const PropModelData probe{};
    return (int)((const char*)&probe.link - (const char*)&probe);
}

} // namespace

// ---- the object ------------------------------------------------------------------------------------
PropModelData::~PropModelData() {
    // The record owns its name. PropsGetModelName and PropsGetPlacements hand out this very
    // pointer, so those names are good only until the props are destroyed.
    MemFree(name);
}

Props::Props()
    : idHash(HASH_OFFSET(PropIdRecord, link)), modelData(ModelDataLinkOffset()),
      colors(10), textureFns(32), m_vertexArray(32), m_freeRanges(8), globals(64), propArray(64), grModels(64),
      reflectList(64), visibleList(64), collisionPoints(10), layerProps(128), portalPoints(32) {
    PoolInit(&pool);
    PartitionInit(&partition);
    // Entry 0 of both tables is a blank placeholder. The searches in PropsSetColor and
    // PropsSetTextureFunction start at 1 and use 0 for "not found", so this entry must stay first.
    ArrayAdd(&colors, PropColor{});
    ArrayAdd(&textureFns, PropTextureFn{});
}

// Does not release the pooled props or the id records. PropsDestroy does that, so a Props must be
// ended through it and not by a bare delete.
Props::~Props() = default;

unsigned PropsGetDetail() {
    return s_detail;
}

void PropsSetDetail(unsigned detail) {
    s_detail = detail ? detail : 1;
}

Props* PropsCreate(const float rect[4]) {
    Props* props = new Props();
    const float reach = (float)s_detail * PROP_DETAIL_DISTANCE;
    props->maxDistance = reach < PROP_MAX_DISTANCE ? reach : PROP_MAX_DISTANCE;
    props->partition.m_objectOffset = (int)offsetof(IProps::Prop, partition);
    PartitionCreate(&props->partition, rect, PROP_PARTITION_TILES);
    // The level whose mask bits are exactly one partition cell wide: a cell spans 2^(level + 1)
    // samples. A tile count of 16 gives level 3, with cells of 16 samples or 1,536 units.
    props->partition.m_visLevel = MathHighBitPos(PROP_PARTITION_TILES) - MathHighBitPos(2);
    // In cells, rounded up. This is only the starting value, since PropsUpdateVisible sets the
    // radius again for every gather.
    props->partition.m_viewRadius = MathCeilToUnsigned(props->partition.m_inverseCellSize * props->maxDistance);
    props->partition.m_stamp = 0;
    return props;
}

void PropsDestroy(Props* props) {
    ASSERTMSG(props, "props");
    if (!props)
        return;
    // The partition lets go of the props first, while they still exist, because its tags point at
    // memory that the pool takes back below.
    PartitionClear(&props->partition);
    // Each record is unlinked before it is deleted, so Head never returns a freed one. The props
    // are torn down after this loop, so nothing in that step may follow prop->modelData any more.
    while (PropModelData* data = props->modelData.Head()) {
        props->modelData.Remove(data);
        delete data;
    }
    for (IProps::Prop* prop : props->propArray) {
        if (!prop)
            continue;
        PropsDestroyProp(props, prop);
        // The prop's memory belongs to the pool, so its destructor is called by hand and the block
        // is given back with PoolFree instead of delete.
        prop->~Prop();
        PoolFree(&props->pool, prop);
    }
    PoolDestroy(&props->pool);
    // The records are elements of the single array idRecords. They are only unlinked here, and the
    // array is freed in one piece once the hash no longer refers to it.
    while (PropIdRecord* record = props->idHash.Head())
        props->idHash.Remove(record);
    HashDestroy(&props->idHash);
    delete[] props->idRecords;
    HashDestroy(&props->modelData);
    PartitionDestroy(&props->partition);
    delete props;
}

void PropsSetFadeEnabled(Props* props, unsigned enabled) {
    if (props)
        props->fadeDisabled = enabled ? 0 : 1;
}

void PropsAddProp(Props* props, IProps::Prop* prop) {
    ASSERTMSG(props && prop, "props && prop");
    if (!props || !prop)
        return;
    ASSERTMSG(prop->index == props->propArray.Count(), "prop->index == props->propArray.Count()");
    ArrayAdd(&props->propArray, prop);
}

// Must run after the props have been added, since a pair whose index is not yet in propArray is
// dropped. A second call changes nothing.
void PropsSetIdTable(Props* props, unsigned count, const uint16_t (*pairs)[2]) {
    ASSERTMSG(props && !props->idRecords, "props && !props->idRecords");
    if (!props || props->idRecords || !count || !pairs)
        return;
    // Sized for all the pairs at once and never regrown, because the hash and the props keep
    // pointers into the array. Records are filled without gaps: of three pairs whose second names
    // no prop, elements 0 and 1 are used and idRecordCount is 2.
    props->idRecords = new PropIdRecord[count]();
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t index = pairs[i][1];
        IProps::Prop* prop = index < props->propArray.Count() ? props->propArray[index] : nullptr;
        if (!prop)
            continue;
        PropIdRecord* record = &props->idRecords[kept++];
        record->id = pairs[i][0];
        record->propIndex = index;
        props->idHash.Add(record, HashKeyDword(record->id));
        // A prop named by several pairs keeps the record of the last one, and that is the id
        // PropsGetPlacements reports. The earlier records stay in the hash and still lead to the
        // prop.
        prop->idRecord = record;
        if (!(prop->flags & PROP_FLAG_KEEP_FLAGS))
            prop->flags |= PROP_FLAG_SCRIPTED;
    }
    props->idRecordCount = kept;
}

void PropsSetTextureName(Props* props, uint32_t index, const char16_t* textureName) {
    IProps::Prop* prop = PropAt(props, index);
    if (!prop)
        return;
    // The old name is freed before the new one is copied, so textureName must not point to the
    // prop's own current name.
    MemFree(prop->textureName);
    prop->textureName = textureName ? StrDup(textureName) : nullptr;
}

// ---- queries ---------------------------------------------------------------------------------------
uint32_t PropsGetCount(Props* props) {
    ASSERTMSG(props, "props");
    return props ? props->propArray.Count() : 0;
}

const char16_t* PropsGetModelName(Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    if (!props)
        return nullptr;
    ASSERTMSG(index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    IProps::Prop* prop = index < props->propArray.Count() ? props->propArray[index] : nullptr;
    return prop && prop->model ? prop->modelData->name : nullptr;
}

HModel PropsGetModel(Props* props, uint32_t index) {
    ASSERTMSG(props, "props");
    if (!props)
        return nullptr;
    ASSERTMSG(index < props->propArray.Count(), "index < props->propArray.Count()");
    IProps::Prop* prop = index < props->propArray.Count() ? props->propArray[index] : nullptr;
    return prop && prop->model ? (HModel)HandleDuplicate(prop->model) : nullptr;
}

// The index comes from the path data, another chunk of the file: one past the props
// answers no altitude rather than stopping the program.
int PropsQueryAltitude(Props* props, uint32_t index, uint32_t layer, const float point[3], float value,
                       float* altitude) {
    ASSERTMSG(props, "props");
    ASSERTMSG(altitude, "altitude");
    if (!altitude)
        return 0;
    *altitude = 0;
    if (!props || index >= props->propArray.Count())
        return 0;
    IProps::Prop* prop = props->propArray[index];
    if (!prop || !prop->model)
        return 0;
    // The caller counts layers from 0 and the model query from 1, so layer 0 is asked for as 1.
    return ModelQueryHeight(prop->model, MathVec3{point[0], point[1], point[2]}, layer + 1, value, altitude);
}

void PropsGetPlacements(Props* props, TArray<PropPlacement>* placements) {
    ASSERTMSG(props && placements, "props && placements");
    if (!props || !placements)
        return;
    // Reads the stored placement and the shared model data, so props without a model yet are
    // reported too. Empty slots are left out, so a position in the output is not a prop index:
    // with slot 1 empty, the second entry is prop 2. Use placement.index for that.
    for (IProps::Prop* prop : props->propArray) {
        if (!prop)
            continue;
        PropPlacement placement{};
        placement.modelName = prop->modelData->name;
        memcpy(placement.position, prop->position, sizeof(placement.position));
        memcpy(placement.forward, prop->forward, sizeof(placement.forward));
        memcpy(placement.up, prop->up, sizeof(placement.up));
        placement.scale = prop->scale;
        placement.id = prop->idRecord ? prop->idRecord->id : 0xFFFFFFFF;
        placement.flags = prop->flags;
        placement.index = prop->index;
        ArrayAdd(placements, placement);
    }
}

const uint16_t* PropsGetLayerProps(Props* props, uint32_t* count) {
    ASSERTMSG(props, "props");
    ASSERTMSG(count, "count");
    if (!count)
        return nullptr;
    *count = props ? props->layerProps.Count() : 0;
    // Points into the props' own array. The caller must not free it or keep it beyond the life of
    // the props.
    return props ? props->layerProps.Data() : nullptr;
}

void PropsGetCollisionData(Props* props, TArray<PropCollisionPoint>* collisionPoints,
                           TArray<PropPortalPoint>* portalPoints) {
    ASSERTMSG(props, "props");
    ASSERTMSG(collisionPoints, "collisionPoints");
    ASSERTMSG(portalPoints, "portalPoints");
    if (!props || !collisionPoints || !portalPoints)
        return;
    // Appends, so whatever the caller's arrays already hold stays in front.
    ArrayAppend(collisionPoints, props->collisionPoints.Data(), props->collisionPoints.Count());
    ArrayAppend(portalPoints, props->portalPoints.Data(), props->portalPoints.Count());
}

int32_t PropsFindById(Props* props, uint32_t id) {
    ASSERTMSG(props, "props");
    if (!props)
        return -1;
    const PropIdRecord* record = HashFindDword(&props->idHash, id);
    return record ? (int32_t)record->propIndex : -1;
}

// ---- operations by index -------------------------------------------------------------------------
void PropsUpdateTextureBlit(Props* props, uint32_t index, uint32_t blitSlot) {
    ASSERTMSG(!props || index < props->propArray.Count(), "propIndex < props->propArray.Count()");
    IProps::Prop* prop = PropAt(props, index);
    if (prop && prop->model)
        ModelUpdateTextureBlit(prop->model, blitSlot);
}

void PropsPlaySequence(Props* props, uint32_t index, uint32_t sequenceId, uint32_t sequenceFlags) {
    IProps::Prop* prop = PropAt(props, index);
    if (!prop)
        return;
    // Stored whether or not there is a model. Without one nothing starts playing here, but the
    // prop still remembers the request.
    prop->sequenceId = sequenceId;
    prop->sequenceFlags = sequenceFlags;
    if (prop->model)
        ModelPlaySequenceById(prop->model, sequenceId, sequenceFlags);
}

void PropsSetColor(Props* props, uint32_t index, const float color[5]) {
    IProps::Prop* prop = PropAt(props, index);
    if (!prop)
        return;
    // The key lets the search pass over most other colours with one comparison. It does not depend
    // on the order of the values: {1, 2, 0, 0, 0} and {2, 1, 0, 0, 0} share a key, so the five
    // values must be compared as well.
    const uint32_t key = FloatBits(color[0]) ^ FloatBits(color[1]) ^ FloatBits(color[2]) ^ FloatBits(color[3]) ^
                         FloatBits(color[4]);
    unsigned found = 0;
    for (unsigned i = 1; i < props->colors.Count() && !found; ++i) {
        const PropColor& entry = props->colors[i];
        if (entry.key == key && entry.value[0] == color[0] && entry.value[1] == color[1] &&
            entry.value[2] == color[2] && entry.value[3] == color[3] && entry.value[4] == color[4])
            found = i;
    }
    if (!found) {
        // A prop keeps its colour as a 16-bit index: a script that sets ever new colours
        // ends at a full table instead of at a colour index that wrapped.
        if (props->colors.Count() > 0xFFFF) {
            LogMsg(LOG_ERROR, u"Props: colour table full, colour of prop %u unchanged", index);
            return;
        }
        // Props with the same colour share one entry, and entries are not removed when a prop
        // changes colour. The last one that fits gets index 0xFFFF, the largest value colorIndex
        // can hold.
        PropColor entry{key, {color[0], color[1], color[2], color[3], color[4]}};
        found = ArrayAdd(&props->colors, entry);
    }
    // The prop already refers to this entry, so its model is not touched again.
    if (prop->colorIndex == found)
        return;
    prop->colorIndex = (uint16_t)found;
    if (prop->model)
        PropsApplyColor(props, prop);
}

void PropsSetTextureFunction(Props* props, uint32_t index, uint32_t textureKey, MapPropTextureProc callback) {
    IProps::Prop* prop = PropAt(props, index);
    if (!prop)
        return;
    unsigned found = 0;
    // Key 0 skips the search and leaves found at 0, which takes the prop's callback away. The key
    // alone identifies an entry: a key already in the table keeps the callback it was first added
    // with, whatever callback is passed now.
    for (unsigned i = 1; textureKey && i < props->textureFns.Count() && !found; ++i)
        if (props->textureFns[i].key == textureKey)
            found = i;
    if (textureKey && !found) {
        if (props->textureFns.Count() > 0xFFFF) {
            LogMsg(LOG_ERROR, u"Props: texture function table full, prop %u unchanged", index);
            return;
        }
        found = ArrayAdd(&props->textureFns, PropTextureFn{textureKey, callback});
    }
    prop->textureFnIndex = (uint16_t)found;
    if (prop->model)
        PropsApplyTextureFunction(props, prop);
}

void PropsCycleVisMode(Props* props) {
    ASSERTMSG(props, "props");
    if (!props)
        return;
    const uint32_t old = props->visMode;
    // Mode 6 wraps to 0. The old mode goes along to PropsApplyVisMode because leaving mode 5 needs
    // an extra reset of the model.
    props->visMode = (old + 1) % PROP_VIS_MODES;
    for (IProps::Prop* prop : props->propArray)
        if (prop && prop->model)
            PropsApplyVisMode(prop, props->visMode, old);
}

// ---- the gather ----------------------------------------------------------------------------------
void PartitionQueryVisible(Partition* partition, const float eye[3], const uint32_t* visSet0,
                           const uint32_t* visSet1) {
    // Fills m_result with the occupied cells around the eye that either mask marks as seen. The
    // masks must have been built for the same eye position and for the partition's level, because
    // their bits are read relative to the eye's chunk.
    ASSERTMSG(partition->m_created, "this->IsCreated()");
    ArrayClear(&partition->m_result);
    if (!partition->m_created || !partition->m_dims[0] || !partition->m_dims[1])
        return;
    const float* world = partition->m_worldRect;
    // The eye clamped into the rectangle; NaN lands on the lower edge.
    const float px = std::fmax(world[0], std::fmin(eye[0], world[2] - 1.0f));
    const float py = std::fmax(world[1], std::fmin(eye[1], world[3] - 1.0f));
    const uint32_t sampleColumn = MathFloorToUnsigned((px - world[0]) / kSampleDist);
    // Rows count down from the upper y edge, columns up from the lower x edge. In a world of {0,
    // 0, 6144, 6144} an eye at (3500, 1000) is in sample column 36 and row 53, so in chunk (1, 1)
    // and, at level 3, in cell (2, 3).
    const uint32_t sampleRow = MathFloorToUnsigned((world[3] - py) / kSampleDist);
    const uint32_t chunkColumn = sampleColumn / 32, chunkRow = sampleRow / 32;
    const uint32_t level = partition->m_visLevel < kMaxVisLevel ? partition->m_visLevel : kMaxVisLevel;
    const int column = (int)(sampleColumn >> (level + 1)), row = (int)(sampleRow >> (level + 1));
    // Capped while still unsigned, so that a huge radius cannot overflow the int sums below.
    const int radius = (int)(partition->m_viewRadius < 256 ? partition->m_viewRadius : 256);
    const uint32_t* clamp = partition->m_fullRect;
    // The window is cut to the grid and to m_fullRect. Its upper ends are exclusive, so a radius
    // of 0 leaves no cells at all.
    const int x0 = std::max(std::max(column - radius, 0), (int)clamp[0]);
    const int y0 = std::max(std::max(row - radius, 0), (int)clamp[1]);
    const int x1 = std::min(std::min(column + radius, (int)partition->m_dims[0]), (int)clamp[2]);
    const int y1 = std::min(std::min(row + radius, (int)partition->m_dims[1]), (int)clamp[3]);
    if (x0 >= x1 || y0 >= y1)
        return;
    const uint32_t shift = kMaxVisLevel - level;
    // At level 3 a mask is 50 bits wide, which takes 2 words per row.
    const unsigned width = kMaskBlocks >> level, rowWords = (width + 31) / 32;
    for (int cy = y0; cy < y1; ++cy) {
        const int my = MaskPosition((uint32_t)cy, chunkRow, shift);
        for (int cx = x0; cx < x1; ++cx) {
            const int mx = MaskPosition((uint32_t)cx, chunkColumn, shift);
            const bool normal = MaskBit(visSet0, mx, my, width, rowWords);
            const bool reflected = MaskBit(visSet1, mx, my, width, rowWords);
            PartitionCell* cell = &partition->m_cells[(unsigned)cx + (unsigned)cy * partition->m_dims[0]];
            if ((!normal && !reflected) || !cell->tags.Head())
                continue;
            // Written only for cells that enter the result. Other cells keep the flags of an
            // earlier query, so flags mean something only when the cell is reached through
            // m_result.
            cell->flags = (normal ? 1u : 0u) | (reflected ? 2u : 0u);
            ArrayAdd(&partition->m_result, cell);
        }
    }
}

void PropsUpdateVisible(Props* props, const float camera[3], const float focus[3], float farDistance) {
    ASSERTMSG(props, "props");
    if (!props)
        return;
    float d[3] = {focus[0] - camera[0], focus[1] - camera[1], focus[2] - camera[2]};
    const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    props->dist = dist;
    for (unsigned i = 0; i < 3; ++i) {
        props->camera[i] = camera[i];
        props->toFocus[i] = d[i];
        // With camera and focus at the same point there is no direction, and the unit vector
        // becomes zero instead of a division by zero.
        props->unit[i] = dist > 0 ? d[i] / dist : 0.0f;
    }
    const float viewDistance = std::fmin(props->maxDistance, farDistance);
    Partition* partition = &props->partition;
    // 1536 is the cell width at level 3 and must change together with the partition's tile count.
    // A distance of 20,000 gives 13.02, so 14 cells. Zero or less gives radius 0, which leaves
    // only the global props in the lists.
    partition->m_viewRadius = viewDistance > 0 ? MathCeilToUnsigned(viewDistance / 1536.0f) : 0;

    ArraySetCount(&props->visibleList, 0);
    ArraySetCount(&props->reflectList, 0);
    PartitionQueryVisible(partition, camera, MapVisGetLevel(0, partition->m_visLevel, nullptr),
                          MapVisGetLevel(1, partition->m_visLevel, nullptr));
    // A new number for every gather makes all older stamps stale at once, so no prop has to be
    // reset between frames.
    const uint32_t stamp = ++partition->m_stamp;
    for (PartitionCell* cell : partition->m_result) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            IProps::Prop* prop = (IProps::Prop*)tag->object;
            // Each list has its own stamp because a prop can lie in one cell seen directly and in
            // another seen only in the reflection. With a shared stamp the first cell would keep
            // it out of the other list. Distance is judged by cell here, not by prop.
            if ((cell->flags & 1) && prop->visibleStamp != stamp) {
                prop->visibleStamp = stamp;
                ArrayAdd(&props->visibleList, prop);
            }
            if ((cell->flags & 2) && prop->reflectStamp != stamp) {
                prop->reflectStamp = stamp;
                ArrayAdd(&props->reflectList, prop);
            }
        }
    }
    if (props->globals.Count()) {
        ArrayAppend(&props->visibleList, props->globals.Data(), props->globals.Count());
        ArrayAppend(&props->reflectList, props->globals.Data(), props->globals.Count());
    }
}

// ---- the render entry (the passes are PropsAnim.cpp's) --------------------------------------------------
void PropsRender(Props* props, int reflectionPass, float elapsed, uint32_t tick, TArray<HGrModel>* models,
                 TArray<HGrModel>* second) {
    ASSERTMSG(props, "props");
    ASSERTMSG(models, "models");
    if (!props || !models)
        return;
    HGrTexture target = PostProcGetTarget(PROP_POST_TEXTURE);
    if (target != props->currentPostTexture) {
        // Done only when the target's handle changes, and then for every such prop with a model,
        // in view or not. A prop that comes into view later would otherwise still hold the old
        // target.
        props->currentPostTexture = target;
        for (IProps::Prop* prop : props->propArray)
            if (prop && prop->model && (prop->flags & PROP_FLAG_POST_TEXTURE))
                ModelSetTextureBlit(prop->model, 5, target);
    }
    // The lists must have been gathered by PropsUpdateVisible for this frame before either pass
    // runs. The reflection pass does not fill second.
    if (reflectionPass)
        PropsReflectionPass(props, elapsed, tick, models);
    else
        PropsMainPass(props, elapsed, tick, models, second);
}
