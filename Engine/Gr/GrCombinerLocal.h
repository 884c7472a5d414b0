// GrCombinerLocal: the model transform combiner, a record of its own that the model
// object embeds, shared by the core's own files and tests.
//
// Callers set world matrices by index; every geometry group of a submodel is drawn
// with one matrix: its single world matrix, or the mean of its two to four. The
// combiner gives every world index a storage slot, compiles the blends into a short
// program when the geometry changes, runs it when matrices changed, and keeps the
// world-space bounds of groups and submodels.
//
// A world index used only by blended groups keeps a blended group's slot as its
// storage: the program overwrites it with the group's mean, so callers set every
// world matrix before each update.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

class CIGrIdObject;

struct GrSphere {
    float centre[3];
    float radius;
};

struct GrCombiner {
    struct DynBound {
        class CGrDynBase* object;
        uint32_t slot; // its entry of m_combinedBound
    };
    TArray<DynBound> m_dynasetToBound;
    TArray<GrBound> m_combinedBound; // model space, one per group slot 0 .. R - 1
    uint32_t m_combinedDirty = 0;
    TArray<uint32_t> m_groupOffset;              // n + 1 entries: submodel k owns slots offset[k] .. offset[k + 1] - 1
    TArray<GrMatrix> m_combined;                 // group slots, then extra storage slots
    TArray<GrSphere> m_combinedTransformedBound; // world space, one per group slot
    TArray<uint32_t> m_instructions;
    TArray<uint32_t> m_worldToCombined; // storage slot of each world index
};

// What the combiner reads of a model: each submodel's geometry (a geoset or a dynamic
// geometry) and where its bound goes; the tag names the model in log lines.
struct GrCombinerSubmodels {
    unsigned count;
    CIGrIdObject* const* geometry;
    GrBound* bounds; // one per submodel; written by updates
    uint32_t modelTag;
    unsigned boundStride = 0; // bytes from one submodel's bound to the next; 0: packed
};

constexpr uint32_t GR_COMBINER_END = 0xFFFFFFFF;

// Compiles the program and sizes every array (at creation and after geometry changes);
// every matrix starts zeroed.
void GrCombinerBuild(GrCombiner* combiner, const GrCombinerSubmodels& submodels);
// Runs the program when matrices changed, then refreshes the bounds. An invalid
// program word is logged, the combiner rebuilt and the bounds left as they were.
void GrCombinerUpdate(GrCombiner* combiner, const GrCombinerSubmodels& submodels);
// Updates when needed; the submodel's group matrices and their count.
const GrMatrix* GrCombinerGetCombinedMatrices(GrCombiner* combiner, const GrCombinerSubmodels& submodels,
                                              unsigned submodel, unsigned* count);
// Updates when needed; the world sphere of every group slot.
const GrSphere* GrCombinerGetTransformedBounds(GrCombiner* combiner, const GrCombinerSubmodels& submodels,
                                               unsigned* count);
// The storage of a world index (callers set m_combinedDirty after writing it).
GrMatrix* GrCombinerGetWorldMatrix(GrCombiner* combiner, unsigned worldIndex);
// One matrix per world index, out of and back into the storage, around a rebuild.
unsigned GrCombinerGetWorldCount(const GrCombiner* combiner);
void GrCombinerGather(const GrCombiner* combiner, GrMatrix* matrices);
void GrCombinerScatter(GrCombiner* combiner, unsigned count, const GrMatrix* matrices);
