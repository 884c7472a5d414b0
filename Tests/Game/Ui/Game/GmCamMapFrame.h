// GmCamMapFrame: what the camera suites that draw a loaded map share: the projection and
// view of a camera's eye, target and fov, and the map's own frames from that eye until
// the props near the view are gathered and the terrain's queues are dry, which leaves
// the models the map draws.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Model/Model.h"

#include <cstdint>

// Sets the camera (the fov across a picture of the aspect) and runs the map's frames;
// models and extra receive what the last frame collected, *clear and *color how to clear.
inline void GmCamMapFrame(const float eye[3], const float target[3], float fov, float aspect,
                          TArray<HGrModel>* models, TArray<HGrModel>* extra, int* clear, uint32_t* color) {
    const float up[3] = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 20000, aspect, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    TrnTerrain* terrain = (TrnTerrain*)MapGetContext()->terrain;
    for (unsigned f = 0; f < 50 && (f < 2 || terrain->tasks.total); ++f) {
        float direction[3];
        MapUpdate(0.05f, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        ArraySetCount(models, 0);
        ArraySetCount(extra, 0);
        MapCollectModels(0.05f, models, extra, clear, color);
    }
}
