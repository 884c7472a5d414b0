// tonal_dsp_normalize: the "TONAL Normalize" unit (type 9).
//
// Follows a peak that falls linearly by 1 over the fade time (counted in
// milliseconds, whatever the parameter's label says) but never below the
// lowest volume, and jumps to any louder flagged sample; every flagged sample
// is multiplied by 1 / peak, at most by the maximum amplification.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPNormalizeState {
    float fadeTime; // ms
    float lowestVolume;
    float maximumAmp;
    float peakFall; // 1 / (fadeTime x rate / 1000) a frame, 1 with no fade time
    float peak;
    int rate; // read once at creation
};

} // namespace Tonal
