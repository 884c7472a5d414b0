// GrClothLocal: the insides of cloth, shared by its own file, the start-up table and
// tests.
//
// A cloth is a dynamic geometry whose first vertices are pinned to bones of the
// model that carries it and whose other vertices are particles of a fixed-step
// position-Verlet simulation, relaxed by distance constraints and pushed out of
// colliders on bones. The back end pulls positions interpolated between the two last
// steps, normals and texture coordinates through the dynamic-geometry callbacks.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrGeoLocal.h"

#include <cstdint>

constexpr unsigned GR_CLOTH_LODS = 2;
constexpr unsigned GR_CLOTH_MAX_SETS = 4;
// The fixed step (1/30 s as a float), its square and the smallest quantities counted.
constexpr float GR_CLOTH_STEP = 0.033333335f;
constexpr float GR_CLOTH_STEP_SQ = 0.0011111113f;
constexpr float GR_CLOTH_EPSILON = 1e-8f;

struct GrClothConstraint {
    uint32_t index[2];
    float restLength;
};

// One level of detail's particles. The two position buffers trade places every step.
class ClothParticleSystem {
public:
    unsigned GetPositionCount() const { return m_count; }

    TArray<MathVec3> m_positions;
    TArray<MathVec3> m_prevPositions;
    uint32_t m_count = 0;
    TArray<GrClothConstraint> m_constraints;
    TArray<MathVec3> m_lockedRest;  // model space
    TArray<MathVec3> m_lockedWorld; // this step's targets
};

struct GrClothCollider {
    uint32_t type; // GR_CLOTH_COLLIDER_...
    uint32_t bone; // a world index of the model
    float point[3];
    float axis[3];
    float radius;
};

// A vertex of LOD 0 beyond LOD 1's count, rebuilt from three LOD 1 particles.
struct GrClothLodWeight {
    float weight[3];
    uint16_t index[3];
};

class CIGrCloth : public CGrDynBase {
public:
    uintptr_t GetModel() override { return m_modelTag; }
    uint32_t GetVertexFvf() override { return m_fvf; }
    void OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                        uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view, uint32_t* transformed,
                        uint32_t extra) override;
    uint32_t GetIndexCount() override;
    uint32_t GetVertexCount() override;

    ClothParticleSystem m_cps[GR_CLOTH_LODS];
    uint32_t m_modelTag = 0;
    uint32_t m_doubleSided = 0;
    uint32_t m_reset = 1;
    uint32_t m_flags = 0;
    uint32_t m_fvf = 0;
    TArray<uint16_t> m_ib[GR_CLOTH_LODS] = {TArray<uint16_t>(128), TArray<uint16_t>(128)};
    GrMatrix m_matrix;
    GrMatrix m_matrixPrev;
    float m_scale = 1;
    uint32_t m_lodLevel = 0;
    float m_stepTime = 0;
    TArray<MathVec3> m_normals;
    TArray<MathVec3> m_normalsPrev;
    uint32_t m_numLockedVerts = 0;
    uint32_t m_numLodLevels = 1;
    TArray<GrClothCollider> m_colliders{7};
    uint32_t m_vertexSize = 0;
    TArray<float> m_uvs; // m_uvSetCount pairs per vertex of LOD 0
    uint32_t m_uvSetCount = 0;
    TArray<GrClothLodWeight> m_lodWeights;
    uint32_t m_lodVertexCount[GR_CLOTH_LODS] = {};
    TArray<uint32_t> m_vertGroups;
    TArray<MathVec3> m_restPositions;
    TArray<float> m_softLock;
    // Indices beyond what the model held have been logged once for this cloth.
    uint32_t m_badIndexLogged = 0;
};

// The cloth behind a handle, or null (a dynamic geometry of another sort included).
CIGrCloth* IGrClothDeref(HGrCloth cloth);

// ---- vertex outputs ----------------------------------------------------------------------------
// Writes count vertices of m_fvf's layout: position, normal (negated by the back
// side), then the vertex's texture coordinate sets.
class GrClothOutput {
public:
    GrClothOutput(uint32_t setCount, uint32_t backSide);
    virtual ~GrClothOutput();
    GrClothOutput(const GrClothOutput&) = delete;
    GrClothOutput& operator=(const GrClothOutput&) = delete;

    virtual void Convert(void* dest, const MathVec3* positions, const MathVec3* normals, const float* uvs,
                         unsigned count) const = 0;

    uint32_t m_setCount;
    uint32_t m_backSide;
    THashLink m_link;
};

// The output registered for {set count, back side}, or null.
const GrClothOutput* GrClothOutputFind(uint32_t setCount, uint32_t backSide);

// The three process-wide scratch arrays' current length (tests).
unsigned GrClothGetScratchCount();

// Start-up: the output table and its eight outputs; shutdown frees them and the
// scratch arrays.
void GrClothStartup();
void GrClothShutdown();
