// GmClock: the shaded sweep over a skill icon while a timed effect runs. The part of
// the rectangle that stands for the time still to run is covered by a dark wedge that
// shrinks around the centre, starting at the middle of the edge y = y1 and running
// through x = x1, y = y0 and x = x0. It is geometry, not a frame: its owner gives it the
// elapsed and total time, advances it every tick and draws the model it provides.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"

#include <cstdint>

// The sweep's vertices: position, diffuse colour and one texture set.
constexpr uint32_t GM_CLOCK_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr unsigned GM_CLOCK_MAX_VERTICES = 15;  // five triangles
constexpr uint32_t GM_CLOCK_COLOR = 0xA0000000; // the shared material's colour
constexpr uint32_t GM_CLOCK_MATERIAL_FLAGS = 992;
constexpr uint32_t GM_CLOCK_MODEL_CATEGORY = 6; // the interface's models

struct GmClockVertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24, "the vertex format's layout");

class CGmClock {
public:
    // Elapsed 0, an empty rectangle and the given total.
    explicit CGmClock(float seconds);
    ~CGmClock();
    CGmClock(const CGmClock&) = delete;
    CGmClock& operator=(const CGmClock&) = delete;

    // elapsedSeconds may equal seconds (the time has run out) but not exceed it.
    void SetTime(float elapsedSeconds, float seconds);
    // Moves the time on, never past the total; true while time is left.
    bool Advance(float seconds);
    // A model of the sweep over rect (right >= left, bottom >= top) with the shared
    // material, category 6 and an identity world transform; the caller closes it.
    HGrModel CreateModel(const MathRect& rect);

    HGrDynaset Dynaset() const { return m_dynaset; }
    float Elapsed() const { return m_elapsed; }

    // The clocks alive and the material they share (null while none is).
    static unsigned Count();
    static HGrMaterial SharedMaterial();

private:
    void Rebuild();

    HGrDynaset m_dynaset = nullptr;
    float m_elapsed = 0;
    MathRect m_rect = {0, 0, 0, 0};
    float m_seconds = 0;
};

// One edge point of the sweep: on side 0 (x = x0), 1 (y = y0), 2 (x = x1) or 3 (y = y1)
// of rect, along the slope from its centre. Open to tests.
MathVec2 GmClockEdgePoint(const MathRect& rect, unsigned side, float slope);
