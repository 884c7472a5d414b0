// CtlQuad: what a plain quad model of a control's content layer covers: its corners and
// its texture coordinates, read from the model's geoset.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrModelLocal.h"

#include <algorithm>

struct CtlQuad {
    FrameRect rect;
    float u0, v0, u1, v1;
};

inline CtlQuad CtlQuadOf(HGrModel model) {
    CIGrModel* m = IGrModelDeref(model);
    const CIGrGeosetData* data = ((const CIGrGeoset*)m->m_geometry[0])->m_data;
    CtlQuad q = {{1e9f, 1e9f, -1e9f, -1e9f}, 1e9f, 1e9f, -1e9f, -1e9f};
    for (uint32_t i = 0; i < data->m_vertexCount; ++i) {
        const float* v = (const float*)(data->m_vertices.Data() + i * data->m_vertexSize);
        q.rect = {std::min(q.rect.left, v[0]), std::min(q.rect.bottom, v[1]), std::max(q.rect.right, v[0]),
                  std::max(q.rect.top, v[1])};
        q.u0 = std::min(q.u0, v[3]);
        q.v0 = std::min(q.v0, v[4]);
        q.u1 = std::max(q.u1, v[3]);
        q.v1 = std::max(q.v1, v[4]);
    }
    return q;
}
