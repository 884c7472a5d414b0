// tonal_dsp_lowpass_simple: the "TONAL Lowpass Simple" unit (type 19), two
// cascaded one-pole low-passes; the software voice's direction-dependent
// low-pass is one.
//
// Per sample: s1 = k x + (1 - k) s1, s2 = (1 - k) s2 + k s1, output s2. A
// cut-off of 22,000 Hz or more gives k = 1 and the block is copied.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPLowpassSimpleState {
    float cutoff;
    float designCutoff; // the value k came from
    float k;
    float oneMinusK;
    float history[TONAL_DSP_EFFECT_CHANNELS][2]; // s1, s2
};

} // namespace Tonal
