// MeshReduce: adjacency of indexed triangle meshes and their reduction by edge collapse.
//
// MeshBuildAdjacency welds vertices that lie within a tolerance of each other and
// finds, for every triangle edge, the consistently wound neighbour once by exact
// vertex index and once by welded position. The reductions collapse edges in order
// of a quadric error cost (positions, texture coordinates, borders and seams) and
// write a new triangle list over the same vertices: no vertex is moved or created,
// and surviving triangles keep their input order and winding.
//
// Everything lives inside one call; calls share no state, so any thread may run
// one at any time. Meshes come from model files: a mesh that is not well formed
// (no vertices, index count not a multiple of 3, an index out of range) is logged
// and gives no adjacency, and a reduction of it appends nothing.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct MeshAdjacency {
    // Three entries per triangle: the triangle across edge (i0, i1), (i1, i2),
    // (i2, i0), matched on exact vertex indices; -1 when none.
    TArray<int32_t> m_adjIndex{64};
    // The same, matched on welded positions.
    TArray<int32_t> m_adjPosition{64};
    // For every set of two or more welded vertices: its member count, then its
    // members, newest (highest index) first.
    TArray<uint16_t> m_shared{128};
};

// Welds (tolerance in position units), fills `result`; true when some directed edge
// between welded positions belongs to more than one triangle. The first `vertexSize`
// bytes' leading 12 are each vertex's position.
bool MeshBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertex, unsigned indexCount,
                        const uint16_t* index, float tolerance, MeshAdjacency* result);

// Collapses while the cheapest edge costs less than `errorLimit`; appends the
// surviving triangles to `output`. Locked vertices never disappear. `adjacency` is
// the mesh's own, built beforehand. `vertexFormat` is the vertex's format word: its
// size gives the stride and bit 0x100 texture coordinates.
void MeshReduceToError(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                       const uint16_t* index, unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adjacency,
                       float errorLimit, float borderWeight, float seamWeight, TArray<uint16_t>* output);

// As MeshReduceToError, but performs (triangle count - target) / 2 collapses,
// counted as an unsigned number (a target above the triangle count allows
// practically unlimited collapses), fewer when no edge can collapse.
void MeshReduceToCount(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                       const uint16_t* index, unsigned lockCount, const uint16_t* lock, const MeshAdjacency* adjacency,
                       unsigned targetCount, float borderWeight, float seamWeight, TArray<uint16_t>* output);
