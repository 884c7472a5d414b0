// tonal_dsp_lowpass_simple: the "TONAL Lowpass Simple" unit (see
// tonal_dsp_lowpass_simple.h).
#include "External/Src/Tonal/src/tonal_dsp_lowpass_simple.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Two identical one-pole smoothers in series share the single coefficient k, which `design`
// derives from the cut-off. `read` redesigns when the cut-off has moved, then takes one of three
// paths: k of 1 copies the block, k of 0 silences it and clears the histories, and anything
// between filters it.
DSPParameterDesc s_parameters[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  10.0 to 22000.0.  Default = 5000.0."},
};

// The type's shared alternating offset against denormal histories.
float s_offset = 1e-20f;

void design(DSPState* state) {
    DSPLowpassSimpleState* s = dspEffectOf<DSPLowpassSimpleState>(state);
    s->designCutoff = s->cutoff;
    int rate = 0;
    dspEffectRate(state, &rate);
    const double cutoff = (double)s->cutoff;
    // Stays 1, a plain copy, when the cut-off is 22,000 Hz or more or when no rate is known.
    double k = 1.0;
    if (cutoff < 22000.0 && rate > 0) {
        const double r = (double)rate;
        const double n = r / M_PI;
        // The two formulas meet at n = rate / pi, where both give 2/3; above it k climbs in a
        // straight line to 1 at 22,000 Hz. At 48,000 Hz n is about 15,279, and a cut-off of 5,000
        // Hz takes the lower formula and gives about 0.396. The upper branch implies n is under
        // 22,000, so its divisor is positive.
        if (cutoff > n)
            k = (cutoff - n) / ((22000.0 - n) * 3.0) + 2.0 / 3.0;
        else
            k = (1.0 / r) / (1.0 / r + 1.0 / (2.0 * M_PI * cutoff));
    }
    s->k = (float)k;
    s->oneMinusK = (float)(1.0 - k);
}

int reset(DSPState* state) {
    memset(dspEffectOf<DSPLowpassSimpleState>(state)->history, 0, sizeof(DSPLowpassSimpleState::history));
    return TONAL_OK;
}

int create(DSPState* state) {
    return dspFilterCreate(state, design, reset);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPLowpassSimpleState* s = dspEffectOf<DSPLowpassSimpleState>(state);
    if (s->cutoff != s->designCutoff)
        design(state);
    // Every channel is copied, flagged or not, and the histories stay as they were.
    if (s->k == 1.0f) {
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    const unsigned int mask = dspEffectMask(state, inChannels);
    // A cut-off of 0 lands here: 1 / (2 pi cutoff) becomes infinite and k exactly 0.
    if (s->k == 0.0f) {
        dspSilenceFlagged(in, out, length, inChannels, mask);
        return reset(state);
    }
    const float k = s->k, rest = s->oneMinusK;
    float o = s_offset;
    dspRunSamples(in, out, length, inChannels, mask, [&](int c, float sample) {
        float* h = s->history[c];
        const float x = sample + o;
        o = -o;
        // The second stage uses the value just computed by the first, so the order matters. With k
        // at 0.5 and clear histories, a sample of 1 gives h[0] = 0.5 and h[1] = 0.25, ignoring the
        // tiny offset.
        h[0] = k * x + rest * h[0];
        h[1] = rest * h[1] + k * h[0];
        return h[1];
    });
    s_offset = o;
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    if (index == 0)
        dspEffectOf<DSPLowpassSimpleState>(state)->cutoff = value;
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    // The cut-off's address serves as a list of one value.
    return dspReportFixed2(&dspEffectOf<DSPLowpassSimpleState>(state)->cutoff, 1, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d = dspEffectDescription("TONAL Lowpass Simple", 19, 0, 1, s_parameters,
                                            dspEffectObjectSize<DSPLowpassSimpleState>());
    d.create = create;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspLowpassSimpleDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
