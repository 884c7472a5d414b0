// tonal_dsp_highpass: the "TONAL Highpass" unit (type 5), a resonant biquad
// high-pass.
//
// The cut-off is kept below half the rate (rate / 2 - 10) when it is set.
// `read` redesigns when the stored values differ from those its coefficients
// came from; a move of the cut-off by 1,000 Hz or more clears the histories,
// whose old state would ring at the new tuning. A cut-off below 2 Hz copies
// the block; one of exactly 22,000 Hz gives silence and clears the histories.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPHighpassState {
    float cutoff;
    float resonance;
    float designCutoff; // the values the coefficients came from
    float designResonance;
    DSPBiquad biquad;
};

} // namespace Tonal
