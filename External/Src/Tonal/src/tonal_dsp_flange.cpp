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

const int s_texts[] = {TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_FIXED2};

int create(DSPState* state) {
    dspEffectEnter(state);
    return dspEffectDefaults(state);
}

// Nothing is allocated yet: the buffers come with the processing.
int release(DSPState*) {
    return TONAL_OK;
}

int reset(DSPState*) {
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    return dspStoredGet(state, index, value, text, s_texts);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Flange", 7, 0, 4, s_parameters, dspEffectObjectSize<DSPStoredParameters>());
    d.create = create;
    d.release = release;
    d.reset = reset;
    d.read = dspPassThroughRead;
    d.setParameter = dspStoredSet;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspFlangeDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
