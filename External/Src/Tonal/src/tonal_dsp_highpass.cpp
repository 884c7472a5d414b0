// tonal_dsp_highpass: the "TONAL Highpass" unit (see tonal_dsp_highpass.h).
#include "External/Src/Tonal/src/tonal_dsp_highpass.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Removes the content below a cutoff with one biquad per channel. The setter only stores cutoff
// and resonance; `read` compares them with the values of the last design and recomputes the
// coefficients before filtering when they differ. The two ends of the cutoff range bypass the
// biquad: the block is copied or its flagged channels silenced.
DSPParameterDesc s_parameters[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Highpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Highpass resonance Q value.  1.0 to 10.0.  Default = 1.0."},
};

// The type's shared alternating offset against denormal histories.
float s_offset = 1e-20f;

void design(DSPState* state) {
    DSPHighpassState* s = dspEffectOf<DSPHighpassState>(state);
    s->designCutoff = s->cutoff;
    s->designResonance = s->resonance;
    int rate = 0;
    dspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    // With a cutoff of 12000 at 48000 Hz and resonance 1, w is pi/2 and alpha 0.5, giving b = 0.5,
    // -1, 0.5 and a = 1.5, 0, 0.5. The b terms sum to 0, so a constant input fades out.
    const double w = 2.0 * M_PI * (double)s->cutoff / (double)rate;
    const double alpha = sin(w) / (2.0 * (double)s->resonance);
    const double cw = cos(w);
    DSPBiquad& b = s->biquad;
    b.b0 = (float)((1.0 + cw) / 2.0);
    b.b1 = (float)(-(1.0 + cw));
    b.b2 = (float)((1.0 + cw) / 2.0);
    b.a0 = (float)(1.0 + alpha);
    b.a1 = (float)(-2.0 * cw);
    b.a2 = (float)(1.0 - alpha);
}

int reset(DSPState* state) {
    return dspBiquadReset(&dspEffectOf<DSPHighpassState>(state)->biquad);
}

int create(DSPState* state) {
    return dspFilterCreate(state, design, reset);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPHighpassState* s = dspEffectOf<DSPHighpassState>(state);
    if (s->cutoff != s->designCutoff || s->resonance != s->designResonance) {
        // Must come before `design`, which overwrites `designCutoff`. A jump from 5000 to 6000
        // clears the histories; one to 5999 keeps them.
        if (fabsf(s->cutoff - s->designCutoff) >= 1000.0f)
            reset(state);
        design(state);
    }
    if (s->designCutoff < 2.0f) {
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    const unsigned int mask = dspEffectMask(state, inChannels);
    // Reached only when the rate lets the setter store 22000: at 44100 Hz its limit is 22040, at
    // 32000 Hz only 15990. Clearing the histories makes later filtering start from silence.
    if (s->designCutoff == 22000.0f) {
        dspSilenceFlagged(in, out, length, inChannels, mask);
        return reset(state);
    }
    dspBiquadRead(&s->biquad, &s_offset, in, out, length, inChannels, mask);
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    DSPHighpassState* s = dspEffectOf<DSPHighpassState>(state);
    if (index == 0) {
        int rate = 0;
        const int result = dspEffectRate(state, &rate);
        if (result != TONAL_OK)
            return result;
        // Keeps the cutoff 10 Hz under half the output rate, 23990 at 48000 Hz, so w in `design`
        // stays below pi. When the rate query fails, the old cutoff remains.
        const float limit = (float)rate / 2.0f - 10.0f;
        s->cutoff = value >= limit ? limit : value;
    } else if (index == 1) {
        s->resonance = value;
    }
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPHighpassState* s = dspEffectOf<DSPHighpassState>(state);
    const float values[] = {s->cutoff, s->resonance};
    return dspReportFixed2(values, 2, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Highpass", 5, 0, 2, s_parameters, dspEffectObjectSize<DSPHighpassState>());
    // No release callback is set, since the filter allocates nothing outside the unit object.
    d.create = create;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspHighpassDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
