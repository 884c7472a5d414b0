// tonal_dsp_oscillator: the "TONAL Oscillator" unit (see tonal_dsp_oscillator.h).
#include "External/Src/Tonal/src/tonal_dsp_oscillator.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>

namespace Tonal {

namespace {

// Writes a test tone or noise into an output block, one sample at a time, from a state held
// between blocks. setParameter stores the waveform or the frequency and turns the frequency into
// an increment, the share of one pass that a sample covers. read picks the loop for the stored
// waveform, carries the phase and direction on from the last block and stores them back. describe
// gathers these functions and the parameter table into the description that
// dspOscillatorDescription hands out.
DSPParameterDesc s_parameters[] = {
    {0.0f, 5.0f, 0.0f, "Oscillator type", "", "Select a waveform type"},
    {1.0f, 22000.0f, 220.0f, "Frequency", "hz",
     "Frequency of the oscillator in hz.  1.0 to 22000.0.  Default = 220.0."},
};

const char* const s_waveformNames[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

constexpr float TWO_PI = 6.2831853071795864769f;

int read(DSPState* state, float* in, float* out, unsigned int length, int, int) {
    if (!in)
        return TONAL_OK;
    DSPOscillatorState* s = dspEffectOf<DSPOscillatorState>(state);
    const float increment = s->increment;
    float phase = s->phase;
    int direction = s->direction;
    switch (s->waveform) {
        case TONAL_OSC_SINE:
            for (unsigned int f = 0; f < length; ++f) {
                out[f] = sinf(phase);
                phase += TWO_PI * increment;
                // One subtraction a sample is enough while the increment is below 1, that is,
                // while the frequency is below the rate.
                if (phase >= TWO_PI)
                    phase -= TWO_PI;
            }
            break;
        case TONAL_OSC_SQUARE:
            for (unsigned int f = 0; f < length; ++f) {
                out[f] = (float)direction;
                phase += increment;
                // The sign turns once a pass. At 220 Hz and a rate of 48000 the increment is about
                // 0.00458, so it turns about every 218 samples. Subtracting 1 instead of setting 0
                // keeps the overshoot, so the timing does not drift.
                if (phase >= 1.0f) {
                    direction = -direction;
                    phase -= 1.0f;
                }
            }
            break;
        case TONAL_OSC_SAW_UP:
        case TONAL_OSC_SAW_DOWN: {
            const bool up = s->waveform == TONAL_OSC_SAW_UP;
            for (unsigned int f = 0; f < length; ++f) {
                out[f] = up ? 2.0f * phase - 1.0f : 1.0f - 2.0f * phase;
                phase += increment;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
            break;
        }
        case TONAL_OSC_TRIANGLE:
            for (unsigned int f = 0; f < length; ++f) {
                out[f] = phase;
                // A step that would leave -1 ... 1 is not taken: the direction turns and the phase
                // holds for a sample. With a step of 0.01, 0.995 is written twice and 0.985
                // follows.
                const float next = phase + 2.0f * (float)direction * increment;
                if (next > 1.0f || next < -1.0f)
                    direction = -direction;
                else
                    phase = next;
            }
            break;
        case TONAL_OSC_NOISE:
            for (unsigned int f = 0; f < length; ++f)
                out[f] = (float)channelRandom() / 16384.0f - 1.0f;
            break;
        default:
            break;
    }
    s->phase = phase;
    s->direction = direction;
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    DSPOscillatorState* s = dspEffectOf<DSPOscillatorState>(state);
    if (index == 0)
        s->waveform = (int)value;
    else if (index == 1)
        s->frequency = value;
    else
        return TONAL_OK;
    s->direction = 1;
    // The new value is already stored when the rate is asked for, so a failure here returns the
    // error with the old increment still in use.
    int rate = 0;
    const int result = dspEffectRate(state, &rate);
    if (result != TONAL_OK)
        return result;
    s->increment = s->frequency / (float)rate;
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPOscillatorState* s = dspEffectOf<DSPOscillatorState>(state);
    if (index == 1)
        return dspReportParameter(s->frequency, value, text, TONAL_DSP_TEXT_FIXED2);
    if (index != 0)
        return TONAL_OK;
    if (value)
        *value = (float)s->waveform;
    // setParameter stores the waveform without a range check, so the index is tested before it
    // reaches the name table; outside 0 to 5 no text is written.
    if (text && s->waveform >= 0 && s->waveform <= TONAL_OSC_NOISE)
        dspCopyText(text, s_waveformNames[s->waveform], TONAL_DSP_TEXT);
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Oscillator", 2, 1, 2, s_parameters, dspEffectObjectSize<DSPOscillatorState>());
    d.create = dspEffectCreate;
    d.release = dspNoOp;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspOscillatorDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
