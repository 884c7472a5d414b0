// tonal_dsp_builtin: the registration order of the built-in effect units (see
// tonal_dsp_builtin.h).
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

namespace Tonal {

namespace {

// Effect types are found by their place in this table of description functions, which
// dspBuiltInDescription calls on request; the index is not the type number, as index 3 gives type
// 19.
DSPDescription* (*const s_builtIn[TONAL_DSP_BUILTIN_COUNT])() = {
    dspOscillatorDescription, dspLowpassDescription, dspItLowpassDescription,  dspLowpassSimpleDescription,
    dspHighpassDescription,   dspEchoDescription,    dspFlangeDescription,     dspDistortionDescription,
    dspNormalizeDescription,  dspParamEqDescription, dspPitchShiftDescription, dspChorusDescription,
    dspReverbDescription,     dspItEchoDescription,  dspCompressorDescription, dspSfxReverbDescription,
};

} // namespace

DSPDescription* dspBuiltInDescription(int index) {
    // The count bounds the lookup, so a caller can step the index up from 0 until null comes back.
    if (index < 0 || index >= TONAL_DSP_BUILTIN_COUNT)
        return nullptr;
    return s_builtIn[index]();
}

} // namespace Tonal
