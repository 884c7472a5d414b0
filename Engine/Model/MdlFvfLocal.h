// MdlFvfLocal: the model module's vertex routines: the vertex format of a compressed
// geoset, the assembly of its vertices, the texture-coordinate comparison of mesh
// combining and the triangle area of cloth.
#pragma once

#include "Engine/Model/MdlFileLocal.h"

#include <cstdint>

// The model vertex-format word of a compressed geoset (`forceGroup`: geometry header
// bit 0x1).
uint32_t ModelFvfFromGeoset(const MdlPackedGeoset& geoset, bool forceGroup);
// Writes `vertexCount` vertices of `layout` at `out` (stride bytes each, zero-filled
// first): positions (3 floats each), normals, tangents and bitangents (null when
// absent), texture coordinates (set after set, 2 floats per entry) and the bone group
// of each vertex from the groups' run lengths.
void ModelFvfWriteVertices(const MdlFvfLayout& layout, unsigned vertexCount, const float* positions,
                           const float* normals, const float* tangents, const float* bitangents, unsigned texSets,
                           const float* texCoords, unsigned groupCount, const uint16_t* groupRuns, uint8_t* out);

// 1 when every texture-coordinate pair of the two vertices (graphics-core format
// grFvf, stride bytes each) agrees within 1/256 in u and in v, else 0.
int ModelFvfTexcoordsEqual(uint32_t grFvf, unsigned stride, const void* vertexA, const void* vertexB);
// Half the length of the cross product of (a - p) and (b - p).
float TriangleArea(const float p[3], const float a[3], const float b[3]);
