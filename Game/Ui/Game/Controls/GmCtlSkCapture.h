// GmCtlSkCapture: the skill icon's capture flash (child 2 of the icon's overlays; its
// procedure is GmCtlSkCaptureProc in GmCtlSkImageEffect.h): a star of eight triangles
// drawn three times over for three seconds, then gone.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

constexpr unsigned GM_CTL_SK_CAPTURE_INSTANCES = 3;
constexpr unsigned GM_CTL_SK_CAPTURE_VERTICES = 9;
constexpr unsigned GM_CTL_SK_CAPTURE_INDICES = 24;
constexpr uint32_t GM_CTL_SK_CAPTURE_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct GmCtlSkCaptureVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(GmCtlSkCaptureVertex) == 20, "the vertex format's layout");

// The star: the centre and eight points around it (radius 0.5 at most) with their texture
// coordinates, as eight triangles.
void GmCtlSkCaptureBuildGeoset(GmCtlSkCaptureVertex vertices[GM_CTL_SK_CAPTURE_VERTICES],
                               uint16_t indices[GM_CTL_SK_CAPTURE_INDICES]);

// Each instance's turn (radians about the axis out of the screen) and scale at t seconds.
struct GmCtlSkCaptureInstance {
    float angle;
    float scale;
};
void GmCtlSkCaptureGetInstances(float seconds, GmCtlSkCaptureInstance out[GM_CTL_SK_CAPTURE_INSTANCES]);
