// tonal_dsp_flange: the "TONAL Flange" unit's state (see tonal_dsp_flange.cpp).
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_modulated.h"

namespace Tonal {

struct DSPFlangeState {
    DSPModulated common; // first: the shared create, reset and release use it
    float depth, dryMix, wetMix;
    float rate; // Hz
    float tap;  // frames ahead of the write position
};

} // namespace Tonal
