// tonal_dsp_sfxreverb: the "SFX Reverb" unit (type 18): its description and
// parameter table. Until the SFX reverb's processing arrives the unit keeps
// its parameters as set and passes every block through unchanged.
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

namespace {

DSPParameterDesc s_parameters[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Dry Level"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Room"},
    {-10000.0f, 0.0f, 0.0f, "Room HF", "mB", "Room HF"},
    {0.0f, 10.0f, 0.0f, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20.0f, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2.0f, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000.0f, 1000.0f, -10000.0f, "Reflections", "mB", "Reflections"},
    {0.0f, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000.0f, 2000.0f, 0.0f, "Reverb", "mB", "Reverb"},
    {0.0f, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Diffusion"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Density"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "HF Reference"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Room LF"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "LF Reference"},
};

constexpr int s_texts[] = {TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_SIX,
                           TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_SIX,
                           TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_SIX,
                           TONAL_DSP_TEXT_SIX, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_SIX};

// This unit answers an index outside its table with 37, unlike the others.
int setParameter(DSPState* state, int index, float value) {
    if (index < 0 || index >= state->instance->m_description.numParameters)
        return TONAL_ERR_INVALID_PARAM;
    return dspStoredSet(state, index, value);
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    if (index < 0 || index >= state->instance->m_description.numParameters)
        return TONAL_ERR_INVALID_PARAM;
    return dspStoredGet(state, index, value, text, s_texts);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d = dspStoredDescription("SFX Reverb", 18, 15, s_parameters, getParameter, true, true);
    d.setParameter = setParameter;
    return d;
}

} // namespace

DSPDescription* dspSfxReverbDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
