// MdlFvf: the vertex-format word of model geosets and its graphics-core form.
//
// The model word orders its bits differently from the graphics core's (texture sets in
// bits 4-11, tangent and bitangent in 12-13); vertices are laid out in the graphics
// core's order, so the stride is the graphics core's vertex size of the converted word.
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFvfLocal.h"

#include <cmath>

#include <cstring>

// Describes a geoset's vertices as a bit word, derives byte offsets and stride from it, and fills
// or compares vertices laid out that way. ModelFvfFromGeoset builds the word through MdlFvfMake,
// and MdlFvfGetLayout converts it with MdlFvfToGr and lists an offset per component, -1 for an
// absent one. ModelFvfWriteVertices relies on that layout, while ModelFvfTexcoordsEqual takes the
// already converted graphics-core word.
uint32_t MdlFvfMake(unsigned texSets, bool tangents, bool bitangents, uint32_t groups, bool forceGroup) {
    // The clamp keeps the mask below inside its own bits; two sets give (4 - 1) << 4 = 0x30.
    if (texSets > MDL_FVF_TEXCOORD_SETS)
        texSets = MDL_FVF_TEXCOORD_SETS;
    return MDL_FVF_POSITION | MDL_FVF_NORMAL | (((1u << texSets) - 1) << 4) | (tangents ? MDL_FVF_TANGENT : 0u) |
           (bitangents ? MDL_FVF_BITANGENT : 0u) | (forceGroup || groups > 1 ? MDL_FVF_GROUP : 0u);
}

uint32_t MdlFvfToGr(uint32_t mdlFvf) {
    // The low four bits are the same in both words. 0x1033 keeps 0x3, its sets 0x3 move up to
    // 0x300 and bit 12 becomes 0x10, giving 0x313.
    return (mdlFvf & 0xF) | ((mdlFvf >> 4) & 0xFF) << 8 | ((mdlFvf >> 12) & 0x3) << 4;
}

bool MdlFvfGetLayout(uint32_t mdlFvf, MdlFvfLayout* layout) {
    *layout = MdlFvfLayout{};
    if (mdlFvf & ~MDL_FVF_ALL) {
        MdlReportBadData("vertex format word with unknown bits");
        return false;
    }
    const uint32_t gr = MdlFvfToGr(mdlFvf);
    struct Component {
        uint32_t bit;
        int MdlFvfLayout::*offset;
        uint32_t bytes;
    };
    // The rows stand in the order the components lie in a vertex. Swapping two would shift offsets
    // yet leave the total unchanged, so the stride check below would not notice.
    static const Component s_components[] = {
        {GR_FVF_POSITION, &MdlFvfLayout::position, 12}, {GR_FVF_GROUP, &MdlFvfLayout::group, 4},
        {GR_FVF_NORMAL, &MdlFvfLayout::normal, 12},     {GR_FVF_DIFFUSE, &MdlFvfLayout::color, 4},
        {GR_FVF_TANGENT, &MdlFvfLayout::tangent, 12},   {GR_FVF_BITANGENT, &MdlFvfLayout::bitangent, 12},
    };
    uint32_t at = 0;
    for (const Component& c : s_components) {
        // An absent component takes no room: position, normal and one texture set lie at 0, 12 and
        // 24, with stride 32.
        layout->*c.offset = gr & c.bit ? (int)at : -1;
        if (gr & c.bit)
            at += c.bytes;
    }
    for (unsigned j = 0; j < MDL_FVF_TEXCOORD_SETS; ++j) {
        layout->texCoord[j] = gr & (GR_FVF_TEXCOORD0 << j) ? (int)at : -1;
        if (gr & (GR_FVF_TEXCOORD0 << j))
            at += 8;
    }
    layout->stride = at;
    // On this failure the layout stays filled in, so callers must go by the return value.
    if (at != GrFvfGetVertexSize(gr)) {
        MdlReportBadData("mdlVertexStride==grVertexStride");
        return false;
    }
    return true;
}

uint32_t ModelFvfFromGeoset(const MdlPackedGeoset& geoset, bool forceGroup) {
    return MdlFvfMake(geoset.texSets, geoset.flags & MDL_GEOSET_TANGENTS, geoset.flags & MDL_GEOSET_BITANGENTS,
                      geoset.groups, forceGroup);
}

void ModelFvfWriteVertices(const MdlFvfLayout& layout, unsigned vertexCount, const float* positions,
                           const float* normals, const float* tangents, const float* bitangents, unsigned texSets,
                           const float* texCoords, unsigned groupCount, const uint16_t* groupRuns, uint8_t* out) {
    memset(out, 0, (size_t)layout.stride * vertexCount);
    auto put = [&](int offset, const float* source, unsigned floats, unsigned vertex) {
        if (offset < 0 || !source)
            return;
        if ((uint32_t)offset + 4 * floats > layout.stride) {
            MdlReportBadData("destOffset + sourceSize <= destStride");
            return;
        }
        memcpy(out + (size_t)layout.stride * vertex + offset, source, 4 * floats);
    };
    for (unsigned v = 0; v < vertexCount; ++v) {
        put(layout.position, positions + 3 * v, 3, v);
        put(layout.normal, normals + 3 * v, 3, v);
        // The test keeps a null array null for each vertex; null plus an offset would get past the
        // check in put.
        put(layout.tangent, tangents ? tangents + 3 * v : nullptr, 3, v);
        put(layout.bitangent, bitangents ? bitangents + 3 * v : nullptr, 3, v);
        // With 100 vertices, set 1 of vertex 5 starts at float 2 * (100 + 5) = 210.
        for (unsigned j = 0; j < texSets && j < MDL_FVF_TEXCOORD_SETS; ++j)
            put(layout.texCoord[j], texCoords + 2 * ((size_t)j * vertexCount + v), 2, v);
    }
    if (layout.group < 0)
        return;
    unsigned at = 0;
    for (unsigned g = 0; g < groupCount && at < vertexCount; ++g) {
        // A run is cut at the vertices that remain, so long runs cannot write past the buffer.
        // Vertices after the last run keep group 0 from the memset.
        const unsigned run = groupRuns[g] < vertexCount - at ? groupRuns[g] : vertexCount - at;
        for (unsigned k = 0; k < run; ++k, ++at)
            memcpy(out + (size_t)layout.stride * at + layout.group, &g, 4);
    }
}

int ModelFvfTexcoordsEqual(uint32_t grFvf, unsigned stride, const void* vertexA, const void* vertexB) {
    if (!(grFvf & GR_FVF_TEXCOORD0)) {
        MdlReportBadData("GR_FVF_TEXCOORDS(8) & grFvf");
        return 0;
    }
    constexpr float kTolerance = 0.00390625f; // 1/256
    const uint8_t* a = (const uint8_t*)vertexA;
    const uint8_t* b = (const uint8_t*)vertexB;
    // The low byte of the word covers everything but texture coordinates, so its vertex size is
    // where the first pair starts.
    for (unsigned at = GrFvfGetVertexSize(grFvf & 0xFF); at + 8 <= stride; at += 8) {
        float ua[2], ub[2];
        memcpy(ua, a + at, 8);
        memcpy(ub, b + at, 8);
        // Written as negated "within tolerance" tests so that a NaN coordinate counts as
        // different.
        if (!(std::fabs(ua[0] - ub[0]) <= kTolerance) || !(std::fabs(ua[1] - ub[1]) <= kTolerance))
            return 0;
    }
    return 1;
}

float TriangleArea(const float p[3], const float a[3], const float b[3]) {
    const float u[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const float v[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    // For p at the origin, a = (3, 0, 0) and b = (0, 4, 0) this is (0, 0, 12), an area of 6;
    // points on one line give 0.
    const float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return 0.5f * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}
