// GmMapViewportSeams: STAND-IN for the map window's view set-up (see GmMap.h) until the
// map window's viewports exist; the real module replaces this file.
//
// It sets what the layers draw through: the visible picture rectangle (frame size by
// zoom around the current centre, as the viewport adjusts it) mapped onto the target.
#include "Game/Ui/Game/Map/GmMap.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

void GmMapViewportApplyView(CGmMapViewport* viewport) {
    ASSERT(viewport);
    if (!viewport)
        return;
    const float zoom = viewport->GetZoom();
    MathVec2 size = {viewport->m_frameWidth / zoom, viewport->m_frameHeight / zoom};
    MathVec2 centre = {viewport->m_centre.currentX, viewport->m_centre.currentY};
    viewport->AdjustVisible(&size, &centre);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float offset[3] = {-(centre.x - size.x / 2), centre.y + size.y / 2, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, offset);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float rect[4] = {0, 0, size.x, size.y};
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
}
