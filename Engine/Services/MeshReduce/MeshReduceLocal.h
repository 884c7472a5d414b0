// MeshReduce internals shared by the adjacency and the reduction.
#pragma once

#include <cstdint>

// Checks what both services need of a mesh from a file before any other work:
// vertices and indices present, whole triangles, every index below the vertex
// count. Logs the first fault under `caller` and returns false.
bool MeshCheckInput(const char* caller, unsigned vertexSize, unsigned vertexCount, const void* vertex,
                    unsigned indexCount, const uint16_t* index);

// For tests: whether moving `vanishing` onto `kept` passes the collapse check
// (no face degenerate or flipped, texture area kept above 60 %) in the mesh as set
// up for a reduction, before any collapse.
bool MeshReduceProbeCollapse(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                             const uint16_t* index, unsigned vanishing, unsigned kept);

// For tests: the vertex a welded copy of a vanishing vertex is checked against and
// lands on when the collapse onto `kept` happens, in the mesh as set up.
unsigned MeshReduceProbeCopyTarget(uint32_t vertexFormat, unsigned vertexCount, const void* vertex, unsigned indexCount,
                                   const uint16_t* index, unsigned copy, unsigned kept);
