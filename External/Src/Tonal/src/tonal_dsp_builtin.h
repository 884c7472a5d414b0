// tonal_dsp_builtin: the sixteen built-in effect unit types.
//
// Each effect module publishes one static description record (name,
// callbacks, parameter table); the system registers them with its plug-in
// factory in the order of `dspBuiltInDescription`, and units of these types are
// then made by the factory as plain filter units. A description function fills
// its record on its first call (thread-safe) and returns the same record
// afterwards; the record's list link points at itself from constant
// initialisation on.
#pragma once

#include "External/Src/Tonal/src/tonal_dspi.h"

namespace Tonal {

DSPDescription* dspOscillatorDescription();    // "TONAL Oscillator", type 2
DSPDescription* dspLowpassDescription();       // "TONAL Lowpass", type 3
DSPDescription* dspItLowpassDescription();     // "TONAL IT Lowpass", type 4
DSPDescription* dspLowpassSimpleDescription(); // "TONAL Lowpass Simple", type 19
DSPDescription* dspHighpassDescription();      // "TONAL Highpass", type 5
DSPDescription* dspEchoDescription();          // "TONAL Echo", type 6
DSPDescription* dspFlangeDescription();        // "TONAL Flange", type 7
DSPDescription* dspDistortionDescription();    // "TONAL Distortion", type 8
DSPDescription* dspNormalizeDescription();     // "TONAL Normalize", type 9
DSPDescription* dspParamEqDescription();       // "TONAL ParamEQ", type 10
DSPDescription* dspPitchShiftDescription();    // "TONAL Pitch Shifter", type 11
DSPDescription* dspChorusDescription();        // "TONAL Chorus", type 12
DSPDescription* dspReverbDescription();        // "TONAL Reverb", type 13
DSPDescription* dspItEchoDescription();        // "TONAL IT Echo", type 16
DSPDescription* dspCompressorDescription();    // "TONAL Compressor", type 17
DSPDescription* dspSfxReverbDescription();     // "SFX Reverb", type 18

constexpr int TONAL_DSP_BUILTIN_COUNT = 16;

// The built-in description at `index` in registration order (0 ... 15), or null.
DSPDescription* dspBuiltInDescription(int index);

} // namespace Tonal
