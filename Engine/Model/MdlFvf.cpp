// MdlFvf: the vertex-format word of model geosets and its graphics-core form.
//
// The model word orders its bits differently from the graphics core's (texture sets in
// bits 4-11, tangent and bitangent in 12-13); vertices are laid out in the graphics
// core's order, so the stride is the graphics core's vertex size of the converted word.
#include "Engine/Gr/Gr.h"
#include "Engine/Model/MdlFileLocal.h"

uint32_t MdlFvfMake(unsigned texSets, bool tangents, bool bitangents, uint32_t groups, bool forceGroup) {
    if (texSets > MDL_FVF_TEXCOORD_SETS)
        texSets = MDL_FVF_TEXCOORD_SETS;
    return MDL_FVF_POSITION | MDL_FVF_NORMAL | (((1u << texSets) - 1) << 4) | (tangents ? MDL_FVF_TANGENT : 0u) |
           (bitangents ? MDL_FVF_BITANGENT : 0u) | (forceGroup || groups > 1 ? MDL_FVF_GROUP : 0u);
}

uint32_t MdlFvfToGr(uint32_t mdlFvf) {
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
    static const Component s_components[] = {
        {GR_FVF_POSITION, &MdlFvfLayout::position, 12}, {GR_FVF_GROUP, &MdlFvfLayout::group, 4},
        {GR_FVF_NORMAL, &MdlFvfLayout::normal, 12},     {GR_FVF_DIFFUSE, &MdlFvfLayout::color, 4},
        {GR_FVF_TANGENT, &MdlFvfLayout::tangent, 12},   {GR_FVF_BITANGENT, &MdlFvfLayout::bitangent, 12},
    };
    uint32_t at = 0;
    for (const Component& c : s_components) {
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
    if (at != GrFvfGetVertexSize(gr)) {
        MdlReportBadData("mdlVertexStride==grVertexStride");
        return false;
    }
    return true;
}
