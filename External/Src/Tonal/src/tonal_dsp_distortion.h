// tonal_dsp_distortion: the "TONAL Distortion" unit (type 8), a rational soft
// clipper: y = (1 + k) x / (1 + k |x|) with k = 2 level / (1 - level), and
// k = 19994.682 from level 1 on.
//
// With SSE (checked when the unit is made) the block is shaped four samples at
// a time with the processor's reciprocal estimate for the division, within
// 1.5 x 2^-12 of the exact quotient, and the unflagged channels are copied
// back from the input; without it each flagged channel is shaped with an exact
// division.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPDistortionState {
    float level;
    uint8_t hasSse;
};

} // namespace Tonal
