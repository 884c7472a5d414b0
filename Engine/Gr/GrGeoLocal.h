// GrGeoLocal: the insides of the graphics core's geometry, shared by its own files,
// the later parts of the core (models, the combiner, the effect geometries) and tests.
//
// Geosets and dynamic geometries are id objects behind handles of the geometry tag:
// geosets of DDI kind 4, dynamic geometries of kind 2. A back end never receives
// their data in a command; it pulls it by DDI id through callback slots 10 to 17.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrLocal.h"

#include <cstdint>

// ---- vertex converters ---------------------------------------------------------------------
// One registered fast path: converts count vertices of its source word into its
// destination word, through the matrices when its transform flag is set.
class GrFvfConverter {
public:
    // Adds the converter to the table; a converter that drops group words without
    // the transform flag is reported.
    GrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
    virtual ~GrFvfConverter(); // unlinks it from the table
    GrFvfConverter(const GrFvfConverter&) = delete;
    GrFvfConverter& operator=(const GrFvfConverter&) = delete;

    virtual void Convert(uint8_t* dest, uint8_t* destTerm, const uint8_t* source, unsigned count,
                         const GrMatrix* matrices) const = 0;

    uint32_t m_destFvf;
    uint32_t m_sourceFvf;
    uint32_t m_transform;
    THashLink m_link;
};

// The converter registered for exactly this triple, or null.
const GrFvfConverter* GrFvfConverterFind(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform);
// Every registered converter in the order of registration (null after the last).
const GrFvfConverter* GrFvfConverterFirst();
const GrFvfConverter* GrFvfConverterNext(const GrFvfConverter* converter);
// The element-by-element conversion that every fast path must match.
void GrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                         const GrMatrix* matrices, bool transform);
// One unit vector as a packed-frame word: x in bits 16-23, y in 8-15, z in 0-7.
uint32_t GrFvfPackVector(const float v[3]);
// Bytes of the elements of bits 0 to 6 (where texture set 0 starts).
uint32_t GrFvfGetBaseSize(uint32_t fvf);
// The vertex size geometry stores: position, vectors and frame 12, group and colour 4,
// 8 per texture set counted up to the highest set.
uint32_t GrFvfGetStoredVertexSize(uint32_t fvf);

// ---- groups ----------------------------------------------------------------------------------
// How the groups of a geometry follow transforms: one count per group (each at least
// 1) and the transforms' indices one group after another.
struct GrGroupTransforms {
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_transformCount = 1; // 1 + the largest transform index
};
// Fills the record: groupCount entries of counts (or 1 each), max(groupCount,
// transformIndexCount) indices (or zeros). Entries the caller must have checked.
void GrGroupTransformsBuild(GrGroupTransforms* out, unsigned groupCount, const uint32_t* groupTransformCounts,
                            unsigned transformIndexCount, const uint32_t* transformIndices);

// ---- geosets ---------------------------------------------------------------------------------
// The geometry the back end reads; replaced as a whole when the indices change.
class CIGrGeosetData : public CHandleObject {
public:
    TArray<uint16_t> m_index;
    uint32_t m_groupsInUse = 1;
    uint32_t m_verticesInUse = 0;
    TArray<uint8_t> m_vertices;
    TArray<uint32_t> m_groupVertexCount;
    GrGroupTransforms m_groups;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexSize = 0;
};

class CIGrGeoset : public CIGrIdObject {
public:
    ~CIGrGeoset() override;
    CIGrGeosetData* m_data = nullptr;
};

// A geoset with one reference held by the caller and no handle; null when refused.
CIGrGeoset* IGrGeosetCreate(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                            const uint16_t* indices, uint32_t flags);
CIGrGeoset* IGrGeosetCreateGroups(unsigned vertexCount, uint32_t vertexFvf, const void* vertices, unsigned indexCount,
                                  const uint16_t* indices, unsigned groupCount, const uint32_t* groupTransformCounts,
                                  unsigned transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
// The geoset behind a handle ("ptr" for none, the kind report for a dynaset).
CIGrGeoset* IGrGeosetDeref(HGrGeoset geoset);
uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset); // groups in use
uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset); // vertices in use
uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset);
void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices);
uint32_t GrIdObjectGetDdiId(const CIGrIdObject* object);
// bounds[g] for every group in use: the bound of the group's own run of vertices.
void IGrGeosetComputeGroupBounds(const CIGrGeoset* geoset, GrBound* bounds);
// Appends the geoset's vertices in use (through worldMatrix when given, texture set 0
// through textureMatrix) and its indices offset by vertexOffset; advances both offsets.
void GrGeosetAppend(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, uint16_t* destIndices,
                    unsigned* vertexOffset, unsigned* indexOffset, const GrMatrix* worldMatrix,
                    const GrMatrix* textureMatrix);
// Writes uv (or zeros) into texture set texCoord of the geoset's vertices in use at
// dest, unless the geoset's own format has that set.
void IGrGeosetFillTexCoord(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, unsigned destStride,
                           const float uv[2], unsigned texCoord);
void IGrGeosetZeroTexCoord(const CIGrGeoset* geoset, void* dest, uint32_t destFvf, unsigned destStride,
                           unsigned texCoord);

// ---- ray queries -------------------------------------------------------------------------------
// As GrGeosetIntersectRay with the vertices of group g placed by groupMatrices[g] (one
// per group in use); a slope above 0 is a cone.
bool IGrGeosetIntersectRay(const CIGrGeoset* geoset, const GrMatrix* groupMatrices, const float origin[3],
                           const float direction[3], float slope, float* dist);

// ---- dynamic geometry ------------------------------------------------------------------------
// The base of every geometry the back end asks for its current contents when it draws:
// dynasets, cloth, clouds, lightning and streaks.
class CGrDynBase : public CIGrIdObject {
public:
    // The owner tag of the model the geometry was last updated for (0 unless overridden).
    virtual uintptr_t GetModel();
    virtual uint32_t GetVertexFvf() = 0;
    // Writes the current vertices (converted to destFvf) and indices into the back
    // end's buffers; transformed tells whether the matrices were applied already.
    virtual void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                                uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                                uint32_t* transformed, uint32_t extra) = 0;
    virtual uint32_t GetIndexCount(); // 0 unless overridden: no indices
    virtual uint32_t GetVertexCount() = 0;

    GrBound m_bound = {};
    GrGroupTransforms m_groups;
    uint32_t m_groupCount = 1;
};

// Gives the object its DDI id (kind 2), a zero bound and one group of one transform.
void GrDynBaseInit(CGrDynBase* dyn, uint32_t transformIndex);
void GrDynBaseInitGroups(CGrDynBase* dyn, unsigned groupCount, const uint32_t* groupTransformCounts,
                         unsigned transformIndexCount, const uint32_t* transformIndices);
void GrDynSetBoundsFromBox(CGrDynBase* dyn, const float min[3], const float max[3]);
void GrDynResetBounds(CGrDynBase* dyn);
void IGrDynGetGroupBounds(const CGrDynBase* dyn, GrBound* bounds);
void IGrDynGetGroupTransforms(const CGrDynBase* dyn, const uint32_t** groupTransformCounts,
                              const uint32_t** transformIndices);

class CIGrDynaset : public CGrDynBase {
public:
    uint32_t GetVertexFvf() override { return m_vertexFvf; }
    void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                        uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override { return m_index.Count(); }
    uint32_t GetVertexCount() override { return m_vertexCount; }

    uint32_t m_indicesLocked = 0;
    uint32_t m_verticesLocked = 0;
    TArray<uint16_t> m_index;
    TArray<uint8_t> m_vertices;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexSize = 0;
};

CIGrDynaset* IGrDynasetDeref(HGrDynaset dynaset);

// ---- back-end callbacks (slots 10 to 17) -------------------------------------------------------
uint32_t DdiDynGetVertexFvf(uint32_t id);
uint32_t DdiDynGetIndexCount(uint32_t id);
uint32_t DdiDynGetVertexCount(uint32_t id);
void DdiDynOutput(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                  uint16_t* destIndices, uint32_t id, uint32_t viewId, const GrMatrix* matrices, uint32_t* transformed,
                  uint32_t extra);
void DdiGeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices, uint32_t* verticesInUse);
void DdiGeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* vertexFvf);

// ---- start-up ----------------------------------------------------------------------------------
void GrFvfStartup();      // the converter table and its fast paths, in their fixed order
void GrFvfShutdown();     // the converters, last registered first, then the table
void GrGeometryStartup(); // fills callback slots 10 to 17
