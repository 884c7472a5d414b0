// Fuzz target for geoset creation from model-file geometry, and for what the core then
// does with a geoset: group bounds, conversion into an ungrouped format with one matrix
// per group (software skinning) and plane values for sorting.
//
// Input: u16 format word, u8 vertex count, u16 group count, u8 index count, u8
// transform index count, u8 switches (bit 0: group transform counts follow, bit 1:
// transform indices follow, bit 2: hand the blocks over for ownership), then the
// vertices (vertex count x the format's stored size), the indices (u16 each), the group
// transform counts (u32 per group) and the transform indices (u32 each). Missing bytes
// are zeros. Then a replacement index list (u8 vertices in use, u8 count, u16 each)
// goes to GrGeosetSetIndices and to a copy. The geometry is either refused or keeps
// its promises, and every later step stays inside its arrays, which are sized
// exactly so the sanitizers see a step past them.
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A heap block the geoset may take over (or null for an empty array).
template <class E>
E* Block(const std::vector<E>& elements) {
    if (elements.empty())
        return nullptr;
    E* block = (E*)MemAlloc(elements.size() * sizeof(E), 0, __FILE__, __LINE__);
    memcpy(block, elements.data(), elements.size() * sizeof(E));
    return block;
}

// Checks what a kept geoset promises, then bounds its groups, converts it into an
// ungrouped format with one matrix per group and computes its plane values.
void Exercise(CIGrGeoset* geo) {
    const CIGrGeosetData* d = geo->m_data;
    const unsigned groupSlots = d->m_groupVertexCount.Count();
    if (d->m_vertices.Count() != d->m_vertexCount * d->m_vertexSize || d->m_verticesInUse > d->m_vertexCount ||
        !d->m_groupsInUse || d->m_groupsInUse > groupSlots || groupSlots > GR_GEOSET_MAX_GROUPS)
        abort();
    for (uint16_t index : d->m_index)
        if (index >= d->m_verticesInUse)
            abort();
    std::vector<GrBound> bounds(IGrGeosetGetGroupCount(geo));
    IGrGeosetComputeGroupBounds(geo, bounds.data());

    // One matrix and one plane per group, exactly.
    std::vector<GrMatrix> matrices(groupSlots);
    std::vector<float> planes(4 * groupSlots);
    for (unsigned g = 0; g < groupSlots; ++g) {
        matrices[g] = GrMatrix{{{1, 0, 0, (float)g}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION};
        planes[4 * g + 2] = 1;
    }
    const unsigned count = d->m_vertexCount;
    const uint32_t destFvf = d->m_vertexFvf & ~(uint32_t)GR_FVF_GROUP;
    std::vector<uint8_t> dest((size_t)count * GrFvfGetVertexSize(destFvf));
    ConvertFvf(dest.data(), 0, destFvf, d->m_vertices.Data(), d->m_vertexFvf, count, matrices.data(), false);
    std::vector<float> values(count);
    GrFvfComputePlaneValues(values.data(), d->m_vertices.Data(), d->m_vertexFvf, count, planes.data());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    const uint32_t fvf = in.U16();
    const unsigned vertexCount = in.U8();
    const unsigned groupCount = in.U16();
    const unsigned indexCount = in.U8();
    const unsigned transformIndexCount = in.U8();
    const unsigned switches = in.U8();

    const std::vector<uint8_t> vertices =
        FuzzReadArray<uint8_t>(&in, (size_t)vertexCount * GrFvfGetStoredVertexSize(fvf));
    const std::vector<uint16_t> indices = FuzzReadArray<uint16_t>(&in, indexCount);
    const unsigned groups = groupCount ? groupCount : 1;
    const std::vector<uint32_t> transformCounts = FuzzReadArray<uint32_t>(&in, switches & 1 ? groups : 0);
    const unsigned entries = transformIndexCount > groups ? transformIndexCount : groups;
    const std::vector<uint32_t> transformIndices = FuzzReadArray<uint32_t>(&in, switches & 2 ? entries : 0);

    const bool adopt = (switches & 4) != 0;
    const uint32_t flags = adopt ? GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES : 0;
    HGrGeoset handle = GrGeosetCreateGroups(vertexCount, fvf, adopt ? Block(vertices) : vertices.data(), indexCount,
                                            adopt ? Block(indices) : indices.data(), groupCount,
                                            switches & 1 ? transformCounts.data() : nullptr, transformIndexCount,
                                            switches & 2 ? transformIndices.data() : nullptr, flags);
    if (!handle)
        return 0;
    CIGrGeoset* geo = IGrGeosetDeref(handle);
    Exercise(geo);

    // A replacement list: u8 vertices in use, u8 index count, the indices; then a copy
    // with the same list.
    const unsigned verticesInUse = in.U8();
    const unsigned listCount = in.U8();
    const std::vector<uint16_t> list = FuzzReadArray<uint16_t>(&in, listCount);
    const uint32_t listFlags = adopt ? (uint32_t)GR_GEOSET_ADOPT_INDICES : 0u;
    GrGeosetSetIndices(handle, listCount, adopt ? Block(list) : list.data(), verticesInUse, listFlags);
    Exercise(geo);
    if (HGrGeoset copy = GrGeosetCreateCopy(handle, listCount, adopt ? Block(list) : list.data(), listFlags)) {
        Exercise(IGrGeosetDeref(copy));
        HandleClose(copy);
    }
    HandleClose(handle);
    return 0;
}
