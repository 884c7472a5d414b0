// tonal_dsp_parameq: the "TONAL ParamEQ" unit (see tonal_dsp_parameq.h).
#include "External/Src/Tonal/src/tonal_dsp_parameq.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Filters a block through one biquad whose coefficients are derived from a centre frequency, a
// width in octaves and a gain. setParameter just stores the settings; read compares them with the
// copies design left behind, redesigns when one differs, and then runs the filter. create passes
// design and reset to dspFilterCreate, so both must work on a state that has not been read yet.
DSPParameterDesc s_parameters[] = {
    {20.0f, 22000.0f, 8000.0f, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5.0f, 1.0f, "Octave range", "octaves",
     "Octave range around frequency center to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3.0f, 1.0f, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

// The type's shared alternating offset against denormal histories.
float s_offset = 1e-20f;

void design(DSPState* state) {
    DSPParamEqState* s = dspEffectOf<DSPParamEqState>(state);
    s->designCentre = s->centre;
    s->designOctaves = s->octaves;
    s->designGain = s->gain;
    // The rate starts at 0, so a failed query that leaves it alone ends the design before the
    // division below.
    int rate = 0;
    dspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    // The centre as an angle per sample: 8000 Hz at a rate of 48000 gives pi / 3, so cw is 0.5
    // and, for one octave, alpha is about 0.433. A gain of 1 makes the b and a coefficients equal,
    // which leaves the signal flat. The gain is also a divisor, so it must not be 0; its parameter
    // starts at 0.05.
    const double w = 2.0 * M_PI * (double)s->centre / (double)rate;
    const double alpha = sin(w) * (double)s->octaves / 2.0;
    const double a = (double)s->gain; // linear, as set
    const double cw = cos(w);
    DSPBiquad& b = s->biquad;
    b.b0 = (float)(1.0 + alpha * a);
    b.b1 = (float)(-2.0 * cw);
    b.b2 = (float)(1.0 - alpha * a);
    b.a0 = (float)(1.0 + alpha / a);
    b.a1 = (float)(-2.0 * cw);
    b.a2 = (float)(1.0 - alpha / a);
}

int reset(DSPState* state) {
    return dspBiquadReset(&dspEffectOf<DSPParamEqState>(state)->biquad);
}

int create(DSPState* state) {
    return dspFilterCreate(state, design, reset);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPParamEqState* s = dspEffectOf<DSPParamEqState>(state);
    // Exact comparison works because design copies the settings unchanged. Several changes between
    // two blocks cost one design.
    if (s->centre != s->designCentre || s->octaves != s->designOctaves || s->gain != s->designGain)
        design(state);
    dspBiquadRead(&s->biquad, &s_offset, in, out, length, inChannels, dspEffectMask(state, inChannels));
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    DSPParamEqState* s = dspEffectOf<DSPParamEqState>(state);
    switch (index) {
        case 0: {
            int rate = 0;
            const int result = dspEffectRate(state, &rate);
            if (result != TONAL_OK)
                return result;
            // At a rate of 48000 the limit is 23900 and the whole parameter range passes; at 32000
            // it is 15900, so 22000 is stored as 15900.
            const float limit = (float)rate / 2.0f - 100.0f;
            s->centre = value >= limit ? limit : value;
            break;
        }
        case 1:
            s->octaves = value;
            break;
        case 2:
            s->gain = value;
            break;
        default:
            break;
    }
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPParamEqState* s = dspEffectOf<DSPParamEqState>(state);
    // The order must follow the indices of s_parameters.
    const float values[] = {s->centre, s->octaves, s->gain};
    return dspReportFixed2(values, 3, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL ParamEQ", 10, 0, 3, s_parameters, dspEffectObjectSize<DSPParamEqState>());
    d.create = create;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspParamEqDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
