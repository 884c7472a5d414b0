// tonal_dsp_flange: the "TONAL Flange" unit (type 7): its description and
// parameter table. Until the flange's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0.0f, 1.0f, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0.0f, 20.0f, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_FIXED2,
                           TONAL_DSP_TEXT_FIXED2};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL Flange", 7, 4, s_parameters, dspStoredGetWith<s_texts>, true, true);
}

} // namespace

DSPDescription* dspFlangeDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
