// GmMapTestViewport: a viewport of fixed frame size, zoom and centre for the map
// layers' tests, standing where the map window's viewports will.
#pragma once

#include "Game/Ui/Game/Map/GmMap.h"

class GmMapTestViewport : public CGmMapViewport {
public:
    GmMapTestViewport(float width, float height, float zoom, float cx, float cy) : m_zoom(zoom) {
        m_frameWidth = width;
        m_frameHeight = height;
        m_centre.currentX = m_centre.targetX = cx;
        m_centre.currentY = m_centre.targetY = cy;
    }
    void AdjustVisible(MathVec2*, MathVec2*) override {}
    float GetZoom() override { return m_zoom; }
    void SetCenter(const MathVec2& point, int) override {
        m_centre.currentX = m_centre.targetX = point.x;
        m_centre.currentY = m_centre.targetY = point.y;
    }
    void SetBounds(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        m_bounds[0] = x0, m_bounds[1] = y0, m_bounds[2] = x1, m_bounds[3] = y1;
    }

    float m_zoom;
};
