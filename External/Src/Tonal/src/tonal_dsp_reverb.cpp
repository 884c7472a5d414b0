// tonal_dsp_reverb: the "TONAL Reverb" unit (type 13): its description and
// parameter table. Until the comb and all-pass reverb's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.5f, "Roomsize", "", "Roomsize. 0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.5f, "Damp", "", "Damp. 0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.33f, "Wet", "", "Wet mix. 0.0 to 1.0.  Default = 0.33"},
    {0.0f, 1.0f, 0.66f, "Dry", "", "Dry mix. 0.0 to 1.0.  Default = 0.66"},
    {0.0f, 1.0f, 1.0f, "Width", "", "Stereo width. 0.0 to 1.0.  Default = 1.0"},
    {0.0f, 1.0f, 0.0f, "Mode", "", "Mode. 0 (normal), 1 (freeze).  Default = 0"},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2,
                           TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FREEZE};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL Reverb", 13, 6, s_parameters, dspStoredGetWith<s_texts>, false, false);
}

} // namespace

DSPDescription* dspReverbDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
