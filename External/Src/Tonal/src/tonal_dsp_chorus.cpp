// tonal_dsp_chorus: the "TONAL Chorus" unit (type 12): its description and
// parameter table. Until the chorus's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 100.0f, 40.0f, "Delay", "ms", "Chorus delay in ms.  0.0 to 100.0.  Default = 40.0 ms."},
    {0.0f, 20.0f, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0.0f, 1.0f, 0.0f, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2,
                           TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL Chorus", 12, 8, s_parameters, dspStoredGetWith<s_texts>, true, true);
}

} // namespace

DSPDescription* dspChorusDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
