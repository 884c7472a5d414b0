// GrRedraw: what a caller that draws only the frames whose picture changed asks of the
// graphics core: whether anything a picture depends on changed, and a frame's end
// without a picture.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

// Ends a frame that drew nothing because its picture would be the last one again: the
// end-of-frame upkeep runs (loads, budgets, ages), nothing is presented, and the window
// keeps showing the last presented picture.
void GrDeviceEndFrameUndrawn(HGrDevice device);
// A count that moves whenever something a picture depends on may have changed outside
// the drawing itself: a model's geometry, material, colour, visibility or transform,
// geometry's vertices or indices, a texture's pixels, a light, haze or the device's
// mode (every command that is not part of drawing a frame). The same draws between two
// equal counts give the same picture.
uint32_t GrChangeStamp();
