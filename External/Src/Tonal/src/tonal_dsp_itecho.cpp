// tonal_dsp_itecho: the "TONAL IT Echo" unit (type 16): its description and
// parameter table. Until the IT echo's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {0.0f, 100.0f, 50.0f, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0.0f, 100.0f, 50.0f, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1.0f, 2000.0f, 500.0f, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1.0f, 2000.0f, 500.0f, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0.0f, 1.0f, 0.0f, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is zero, "
     "meaning no swap. Note that the value is 0 or 1."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_ONE, TONAL_DSP_TEXT_ONE, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2,
                           TONAL_DSP_TEXT_ONOFF};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL IT Echo", 16, 5, s_parameters, dspStoredGetWith<s_texts>, true, true);
}

} // namespace

DSPDescription* dspItEchoDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
