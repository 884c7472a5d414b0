// tonal_dsp_lowpass: the "TONAL Lowpass" unit (type 3), a resonant four-pole
// low-pass: two biquad sections from a fourth-order Butterworth prototype,
// made digital by the bilinear transform with the cut-off prewarped.
//
// `setParameter` only stores; `read` redesigns when the stored values differ
// from those its coefficients came from. The design keeps the cut-off below
// half the rate (rate / 2 - 10), as the high-pass does: at or above it the
// prewarp's tangent turns infinite or negative and the sections would be
// unstable; the stored and reported value stays as set. When a section's gain
// changes, its latest history value of every channel is rescaled by the new
// gain over the old, so a move of the cut-off does not jump. Per sample:
// v = x k1 k2, then for each section w = v - c0 w1 - c1 w2,
// v = w + c2 w1 + c3 w2.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_itlowpass.h"

namespace Tonal {

struct DSPLowpassState {
    DSPCutoffResonance stored;
    DSPCutoffResonance design; // the values the coefficients came from
    float coef[2][4];          // c0, c1, c2, c3 of each section
    float sectionGain[2];      // of the last design (1 and 1 before the first)
    float inputGain;           // k1 x k2
    // Per channel: section 1's w1, section 2's w1, section 1's w2, section 2's w2.
    float history[TONAL_DSP_EFFECT_CHANNELS][4];
};

} // namespace Tonal
