// tonal_dsp_echo: the "TONAL Echo" unit (type 6): its description and
// parameter table. Until the echo's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {1.0f, 5000.0f, 500.0f, "Delay", "ms", "Echo delay in ms.  1 to 5000.  Default = 500."},
    {0.0f, 1.0f, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the software mixer's channel count.  Default = 0."},
    {0.0f, 1.0f, 1.0f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0.0f, 1.0f, 1.0f, "Wetmix", "%", "Volume of echo signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_PERCENT,
                           TONAL_DSP_TEXT_PERCENT};

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    return dspStoredDescription("TONAL Echo", 6, 5, s_parameters, dspStoredGetWith<s_texts>, true, true);
}

} // namespace

DSPDescription* dspEchoDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
