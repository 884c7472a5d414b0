// tonal_dsp_itlowpass: the "TONAL IT Lowpass" unit (type 4), the two-pole
// resonant low-pass of the Impulse Tracker module format.
//
// `setParameter` only stores; `read` redesigns when the stored values differ
// from those its coefficients came from, so a block is computed with one
// coefficient set and a change shows from the next block on. Per sample:
// y = fg x + fb0 y1 + fb1 y2. A cut-off so low that fg falls below 0.00001
// while the feedback reaches (2, -1) would only hold a DC offset: such a block
// is silence and the histories are cleared.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

// Cut-off and resonance lead the state of both low-passes, so one getter serves them.
struct DSPCutoffResonance {
    float cutoff;
    float resonance;
};

struct DSPItLowpassState {
    DSPCutoffResonance stored;
    DSPCutoffResonance design; // the values fg, fb0 and fb1 came from
    float fg, fb0, fb1;
    float history[TONAL_DSP_EFFECT_CHANNELS][2]; // y1, y2
};

// The setter and getter of both low-passes: 0 cut-off, 1 resonance, stored
// as given and printed with "%.02f".
int dspItLowpassSetParameter(DSPState* state, int index, float value);
int dspItLowpassGetParameter(DSPState* state, int index, float* value, char* text);

} // namespace Tonal
