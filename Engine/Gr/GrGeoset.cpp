// GrGeoset: static geometry: vertices in one format, 16-bit triangle indices, and the
// groups that tie runs of vertices to transforms for skinning.
//
// Guarantees: a geoset's data satisfies its rules or the geoset is not made: the
// format has a position and its texture sets start at set 0 without a gap; more than
// one group needs group words, at most 256 groups; every group follows at least one
// transform; group words lie below the group count and never go back (vertices are
// stored group by group); every position is finite; every index lies below the
// vertices in use, which lie within the vertices stored. Such data comes from model files, so a breach is
// logged and refused, never asserted. A block handed over for ownership is owned from
// the call on and freed whether the geometry is kept or refused. Replacing the
// indices swaps the whole data record and tells the devices that realised the
// geoset to drop their copies; the geoset keeps its DDI id.
#include "Engine/Gr/GrGeoLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned MAX_VERTEX_BYTES = 0x7FFFFFFF;

void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Refuse(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsgAnsi(2, "GrGeoset: %s; geometry refused.\n", text);
}

// Takes a heap block over as an array's storage (its allocation is the block's usable
// size); the array owns it from here on, whatever follows.
template <class E>
void Adopt(TArray<E>* array, const E* block) {
    array->m_data = (void*)block;
    array->m_alloc = (unsigned)(MemSize(block) / sizeof(E));
    array->m_count = 0;
}

// Fills an array with count elements, adopted or copied; false when the caller's
// block cannot hold them.
template <class E>
bool Take(TArray<E>* array, const E* elements, unsigned count, bool adopt) {
    if (adopt && elements) {
        Adopt(array, elements);
        ASSERTMSG(array->m_alloc >= count, "m_alloc >= m_count");
        if (array->m_alloc < count)
            return false;
        array->m_count = count;
        return true;
    }
    ASSERTMSG(elements || !count, "ptr");
    if (!elements && count)
        return false;
    if (count)
        ArrayAssign(array, elements, count);
    return true;
}

bool TakeIndices(CIGrGeosetData* data, unsigned count, const uint16_t* indices, uint32_t flags) {
    return Take(&data->m_index, indices, count, (flags & GR_GEOSET_ADOPT_INDICES) != 0);
}

bool TakeVertices(CIGrGeosetData* data, unsigned count, uint32_t fvf, const void* vertices, uint32_t flags) {
    const bool adopt = (flags & GR_GEOSET_ADOPT_VERTICES) && vertices;
    if (adopt)
        Adopt(&data->m_vertices, (const uint8_t*)vertices);
    data->m_vertexFvf = fvf;
    data->m_vertexCount = count;
    data->m_verticesInUse = count;
    data->m_vertexSize = GrFvfGetStoredVertexSize(fvf);
    const uint64_t bytes = (uint64_t)count * data->m_vertexSize;
    if (bytes > MAX_VERTEX_BYTES) {
        Refuse("%u vertices of %u bytes are too many", count, data->m_vertexSize);
        return false;
    }
    return Take(&data->m_vertices, (const uint8_t*)vertices, (unsigned)bytes, adopt);
}

bool CheckFormat(uint32_t fvf) {
    if (!(fvf & GR_FVF_POSITION)) {
        Refuse("vertex format 0x%x has no position", fvf);
        return false;
    }
    const uint32_t sets = fvf & 0xFF00;
    if (sets != GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf))) {
        Refuse("the texture sets of vertex format 0x%x have a gap", fvf);
        return false;
    }
    return true;
}

// Bounds and culling compute with every position; one that is not a number would
// break them.
bool CheckPositions(const CIGrGeosetData* data) {
    const uint8_t* vertex = data->m_vertices.Data();
    for (unsigned i = 0; i < data->m_vertexCount; ++i, vertex += data->m_vertexSize) {
        float p[3];
        memcpy(p, vertex, 12);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            Refuse("the position of vertex %u is not finite", i);
            return false;
        }
    }
    return true;
}

bool CheckIndices(const CIGrGeosetData* data) {
    for (unsigned i = 0; i < data->m_index.Count(); ++i) {
        const uint16_t index = data->m_index.Data()[i];
        if (index >= data->m_verticesInUse) {
            Refuse("index %u (%u) is not below the %u vertices in use", i, index, data->m_verticesInUse);
            return false;
        }
    }
    return true;
}

// Counts the vertices of each group from the group words (read right after the
// position), which must stay below the group count and never go back.
bool CountGroupVertices(CIGrGeosetData* data, unsigned groupCount) {
    ArrayResizeExact(&data->m_groupVertexCount, groupCount, groupCount);
    uint32_t* counts = data->m_groupVertexCount.Data();
    memset(counts, 0, groupCount * sizeof(uint32_t));
    if (!(data->m_vertexFvf & GR_FVF_GROUP)) {
        counts[0] = data->m_vertexCount;
        return true;
    }
    const uint8_t* vertex = data->m_vertices.Data();
    uint32_t previous = 0;
    for (unsigned i = 0; i < data->m_vertexCount; ++i, vertex += data->m_vertexSize) {
        uint32_t group;
        memcpy(&group, vertex + 12, 4);
        if (group >= groupCount) {
            Refuse("group word %u of vertex %u is not below the group count %u", group, i, groupCount);
            return false;
        }
        if (group < previous) {
            Refuse("group word %u of vertex %u follows group %u", group, i, previous);
            return false;
        }
        previous = group;
        ++counts[group];
    }
    return true;
}

bool CheckGroups(uint32_t fvf, unsigned groupCount, const uint32_t* groupTransformCounts, unsigned transformIndexCount,
                 const uint32_t* transformIndices) {
    if (groupCount > GR_GEOSET_MAX_GROUPS) {
        Refuse("%u groups are more than %u", groupCount, GR_GEOSET_MAX_GROUPS);
        return false;
    }
    if (groupCount > 1 && !(fvf & GR_FVF_GROUP)) {
        Refuse("%u groups without group words", groupCount);
        return false;
    }
    for (unsigned g = 0; groupTransformCounts && g < groupCount; ++g)
        if (!groupTransformCounts[g]) {
            Refuse("group %u follows no transform", g);
            return false;
        }
    // 1 + the largest index is the transform count, which must not wrap to 0.
    const unsigned entries = transformIndexCount > groupCount ? transformIndexCount : groupCount;
    for (unsigned i = 0; transformIndices && i < entries; ++i)
        if (transformIndices[i] == 0xFFFFFFFF) {
            Refuse("transform index %u is out of range", i);
            return false;
        }
    return true;
}

// The groups whose first vertex lies at or below the vertices in use.
uint32_t CountGroupsInUse(const CIGrGeosetData* data) {
    uint32_t groups = 0;
    uint64_t sum = 0;
    while (groups < data->m_groupVertexCount.Count() && data->m_verticesInUse >= sum)
        sum += data->m_groupVertexCount.Data()[groups++];
    return groups;
}

// A copy of everything but the index list.
CIGrGeosetData* CopyWithoutIndices(const CIGrGeosetData& src) {
    CIGrGeosetData* dst = new CIGrGeosetData;
    dst->m_groupsInUse = src.m_groupsInUse;
    dst->m_verticesInUse = src.m_verticesInUse;
    dst->m_vertices = src.m_vertices;
    dst->m_groupVertexCount = src.m_groupVertexCount;
    dst->m_groups.m_groupTransformCount = src.m_groups.m_groupTransformCount;
    dst->m_groups.m_transformIndex = src.m_groups.m_transformIndex;
    dst->m_groups.m_transformCount = src.m_groups.m_transformCount;
    dst->m_vertexFvf = src.m_vertexFvf;
    dst->m_vertexCount = src.m_vertexCount;
    dst->m_vertexSize = src.m_vertexSize;
    return dst;
}

// Frees a block handed over for ownership when there is no data to own it.
void DropAdopted(uint32_t flags, const uint16_t* indices) {
    if ((flags & GR_GEOSET_ADOPT_INDICES) && indices)
        MemFree((void*)indices);
}

CIGrGeoset* NewGeoset(CIGrGeosetData* data) {
    CIGrGeoset* geo = new CIGrGeoset;
    HandleObjectAddRef(data);
    geo->m_data = data;
    GrIdAssign(geo, DDI_KIND_GEOSET);
    HandleObjectAddRef(geo);
    return geo;
}

HGrGeoset MakeHandle(CIGrGeoset* geo) {
    if (!geo)
        return nullptr;
    HGrGeoset handle = (HGrGeoset)GrHandleCreate(geo, "HGrGeoset", GR_KEY_GEOMETRY);
    HandleObjectRelease(geo);
    return handle;
}

const CIGrGeosetData* DataById(uint32_t id) {
    CIGrGeoset* geo = (CIGrGeoset*)GrIdDerefId(DDI_KIND_GEOSET, id);
    return geo ? geo->m_data : nullptr;
}

} // namespace

// ---- groups ------------------------------------------------------------------------------------

void GrGroupTransformsBuild(GrGroupTransforms* out, unsigned groupCount, const uint32_t* groupTransformCounts,
                            unsigned transformIndexCount, const uint32_t* transformIndices) {
    if (!groupCount)
        groupCount = 1;
    ArrayResizeExact(&out->m_groupTransformCount, groupCount, groupCount);
    for (unsigned g = 0; g < groupCount; ++g) {
        const uint32_t count = groupTransformCounts ? groupTransformCounts[g] : 1;
        ASSERTMSG(count, "m_groupTransformCount[group]");
        out->m_groupTransformCount.Data()[g] = count;
    }
    const unsigned entries = transformIndexCount > groupCount ? transformIndexCount : groupCount;
    ArrayResizeExact(&out->m_transformIndex, entries, entries);
    uint32_t largest = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const uint32_t index = transformIndices ? transformIndices[i] : 0;
        out->m_transformIndex.Data()[i] = index;
        largest = index > largest ? index : largest;
    }
    out->m_transformCount = largest + 1;
}

// ---- creation ----------------------------------------------------------------------------------

CIGrGeoset::~CIGrGeoset() {
    if (m_data)
        HandleObjectRelease(m_data);
    m_data = nullptr;
}

CIGrGeoset* IGrGeosetCreateGroups(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                                  const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCounts,
                                  unsigned transformIndexCount, const uint32_t* transformIndices, uint32_t flags) {
    // The blocks handed over belong to the data from here on, so every refusal frees them.
    CIGrGeosetData* data = new CIGrGeosetData;
    bool ok = TakeIndices(data, indexCount, indices, flags);
    ok = TakeVertices(data, vertexCount, vertexFvf, vertices, flags) && ok;
    if (!groupCount)
        groupCount = 1;
    ok = ok && CheckFormat(vertexFvf) &&
         CheckGroups(vertexFvf, groupCount, groupTransformCounts, transformIndexCount, transformIndices) &&
         CheckPositions(data) && CountGroupVertices(data, groupCount) && CheckIndices(data);
    if (!ok) {
        delete data;
        return nullptr;
    }
    data->m_groupsInUse = groupCount;
    GrGroupTransformsBuild(&data->m_groups, groupCount, groupTransformCounts, transformIndexCount, transformIndices);
    return NewGeoset(data);
}

CIGrGeoset* IGrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                            const uint16_t* indices, uint32_t flags) {
    return IGrGeosetCreateGroups(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags);
}

HGrGeoset GrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                         const uint16_t* indices, uint32_t flags) {
    return MakeHandle(IGrGeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, flags));
}

HGrGeoset GrGeosetCreateGroups(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                               const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCounts,
                               unsigned transformIndexCount, const uint32_t* transformIndices, uint32_t flags) {
    return MakeHandle(IGrGeosetCreateGroups(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                            groupTransformCounts, transformIndexCount, transformIndices, flags));
}

HGrGeoset GrGeosetCreateCopy(HGrGeoset source, unsigned indexCount, const uint16_t* indices, uint32_t flags) {
    CIGrGeoset* sourcePtr = IGrGeosetDeref(source);
    if (!sourcePtr) {
        DropAdopted(flags, indices);
        return nullptr;
    }
    CIGrGeosetData* data = CopyWithoutIndices(*sourcePtr->m_data);
    if (!TakeIndices(data, indexCount, indices, flags) || !CheckIndices(data)) {
        delete data;
        return nullptr;
    }
    return MakeHandle(NewGeoset(data));
}

void GrGeosetSetIndices(HGrGeoset geoset, unsigned indexCount, const uint16_t* indices, unsigned verticesInUse,
                        uint32_t flags) {
    GrNoteChange();
    CIGrGeoset* ptr = IGrGeosetDeref(geoset);
    if (!ptr) {
        DropAdopted(flags, indices);
        return;
    }
    CIGrGeosetData* data = CopyWithoutIndices(*ptr->m_data);
    bool ok = TakeIndices(data, indexCount, indices, flags);
    if (ok && verticesInUse > data->m_vertexCount) {
        Refuse("%u vertices in use are more than the %u stored", verticesInUse, data->m_vertexCount);
        ok = false;
    }
    data->m_verticesInUse = verticesInUse;
    if (!ok || !CheckIndices(data)) {
        delete data;
        return;
    }
    data->m_groupsInUse = CountGroupsInUse(data);
    HandleObjectAddRef(data);
    HandleObjectRelease(ptr->m_data);
    ptr->m_data = data;
    // Devices drop what they realised of the old data; the next draw pulls the new.
    GrIdFreeDdiId(DDI_KIND_GEOSET, ptr->m_id);
}

// ---- accessors ---------------------------------------------------------------------------------

CIGrGeoset* IGrGeosetDeref(HGrGeoset geoset) {
    CIGrIdObject* ptr = GrIdDerefHandle(geoset, GR_KEY_GEOMETRY, DDI_KIND_GEOSET);
    return ptr && ptr->m_type == DDI_KIND_GEOSET ? static_cast<CIGrGeoset*>(ptr) : nullptr;
}

uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_groupsInUse;
}

uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_index.Count();
}

uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_verticesInUse;
}

uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset) {
    return geoset->m_data->m_groups.m_transformCount;
}

void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices) {
    *groupTransformCounts = geoset->m_data->m_groups.m_groupTransformCount.Data();
    *transformIndices = geoset->m_data->m_groups.m_transformIndex.Data();
}

uint32_t GrIdObjectGetDdiId(const CIGrIdObject* object) {
    return object->m_id;
}

void IGrGeosetComputeGroupBounds(const CIGrGeoset* geoset, GrBound* bounds) {
    const CIGrGeosetData* data = geoset->m_data;
    const uint8_t* run = data->m_vertices.Data();
    for (unsigned g = 0; g < data->m_groupsInUse; ++g) {
        const uint32_t count = data->m_groupVertexCount.Data()[g];
        GrBoundFromPoints(&bounds[g], count, run, data->m_vertexSize);
        run += (size_t)count * data->m_vertexSize;
    }
}

// ---- merging -----------------------------------------------------------------------------------

// Only the vertices in use are appended: they are what the caller sized its buffer by
// (IGrGeosetGetVertexCount), and every index lies below them.
void GrGeosetAppend(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, uint16_t* destIndices,
                    unsigned* vertexOffset, unsigned* indexOffset, const GrMatrix* worldMatrix,
                    const GrMatrix* textureMatrix) {
    const CIGrGeosetData* data = geoset->m_data;
    const unsigned count = data->m_verticesInUse;
    ConvertFvf(dest, *vertexOffset, destFvf, data->m_vertices.Data(), data->m_vertexFvf, count, worldMatrix,
               worldMatrix != nullptr);
    if (GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(dest, *vertexOffset, destFvf, 0, count, textureMatrix);
    const uint16_t* source = data->m_index.Data();
    for (unsigned i = 0; i < data->m_index.Count(); ++i)
        destIndices[*indexOffset + i] = (uint16_t)(source[i] + *vertexOffset);
    *vertexOffset += count;
    *indexOffset += data->m_index.Count();
}

namespace {

void WriteTexCoord(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, unsigned destStride, const float uv[2],
                   unsigned texCoord) {
    if (texCoord < GR_FVF_TEXCOORD_SETS && (geoset->m_data->m_vertexFvf & (GR_FVF_TEXCOORD0 << texCoord)))
        return;
    const unsigned texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERT(texCoord < texCount);
    if (texCoord >= texCount)
        return;
    uint8_t* p = (uint8_t*)dest + GrFvfGetBaseSize(destFvf) + 8 * texCoord;
    for (unsigned i = 0; i < geoset->m_data->m_verticesInUse; ++i, p += destStride)
        memcpy(p, uv, 8);
}

} // namespace

void IGrGeosetFillTexCoord(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, unsigned destStride,
                           const float uv[2], unsigned texCoord) {
    WriteTexCoord(geoset, dest, destFvf, destStride, uv, texCoord);
}

void IGrGeosetZeroTexCoord(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, unsigned destStride,
                           unsigned texCoord) {
    const float zero[2] = {0, 0};
    WriteTexCoord(geoset, dest, destFvf, destStride, zero, texCoord);
}

// ---- back-end callbacks ------------------------------------------------------------------------

void DdiGeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices, uint32_t* verticesInUse) {
    const CIGrGeosetData* data = DataById(id);
    *indexCount = data ? data->m_index.Count() : 0;
    *indices = data ? data->m_index.Data() : nullptr;
    *verticesInUse = data ? data->m_verticesInUse : 0;
}

void DdiGeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* vertexFvf) {
    const CIGrGeosetData* data = DataById(id);
    *vertexCount = data ? data->m_vertexCount : 0;
    *vertices = data ? data->m_vertices.Data() : nullptr;
    *vertexFvf = data ? data->m_vertexFvf : 0;
}
