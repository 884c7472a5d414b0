// tonal_dsp_parameq: the "TONAL ParamEQ" unit (type 10), a peaking
// equaliser biquad: a band of the given width in octaves around the centre
// raised or lowered by a linear gain (1 leaves the signal as it is).
//
// The centre is kept below half the rate (rate / 2 - 100) when it is set;
// `read` redesigns when the stored values differ from those its coefficients
// came from.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

struct DSPParamEqState {
    float centre;
    float octaves;
    float gain;
    float designCentre; // the values the coefficients came from
    float designOctaves;
    float designGain;
    DSPBiquad biquad;
};

} // namespace Tonal
