// tonal_dsp_compressor: the "TONAL Compressor" unit (type 17).
//
// A peak envelope per flagged channel falls by 10 / rate a sample and jumps to
// any louder sample; the channels are linked through the loudest envelope,
// which, over the threshold's gain, drives one gain state with the attack
// coefficient while it is above 1 and the release coefficient otherwise. A
// flagged sample is divided by the gain state when that exceeds 1, then the
// make-up gain applies. Unflagged channels are copied and their envelopes left
// alone. The coefficients come from the rate read on every parameter change.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPCompressorState {
    float threshold;     // dB as set
    float thresholdGain; // 10^(threshold / 20)
    float attack;        // ms
    float attackCoef;    // exp(-1000 / (attack x rate))
    float release;       // ms
    float releaseCoef;   // exp(-1000 / (release x rate))
    float makeUp;        // dB
    float makeUpGain;    // 10^(makeUp / 20)
    float peakFall;      // 10 / rate
    float envelope[TONAL_DSP_EFFECT_CHANNELS];
    float gainState;
};

} // namespace Tonal
