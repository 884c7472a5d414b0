// tonal_dsp_lowpass: the "TONAL Lowpass" unit (see tonal_dsp_lowpass.h).
#include "External/Src/Tonal/src/tonal_dsp_lowpass.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>

namespace Tonal {

namespace {

// Two second-order sections in series filter each channel, with one combined gain applied at the
// input. `read` calls `design` when the stored cut-off or resonance has moved, and `design`
// rescales the running histories as well as the coefficients, so it relies on the section gains
// left by the previous design.
DSPParameterDesc s_parameters[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  10.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};

// The analogue prototype, {a0, a1, a2, b0, b1, b2} of each section: the
// numerator a0 + a1 s + a2 s^2 over b0 + b1 s + b2 s^2.
const double s_prototype[2][6] = {
    {1.0, 0.0, 0.0, 1.0, 0.765367, 1.0},
    {1.0, 0.0, 0.0, 1.0, 1.847759, 1.0},
};

// The type's shared alternating offset against denormal histories.
float s_offset = 1e-20f;

void design(DSPState* state) {
    DSPLowpassState* s = dspEffectOf<DSPLowpassState>(state);
    // Recorded before the checks below, so a design refused for a missing rate or a resonance
    // under 1 keeps the old coefficients and is not tried again until a value changes.
    s->design = s->stored;
    int rate = 0;
    dspEffectRate(state, &rate);
    if (rate <= 0 || s->stored.resonance < 1.0f)
        return;
    const double r = (double)rate;
    double cutoff = (double)s->stored.cutoff;
    // At a rate of 32,000 Hz, a stored 22,000 Hz is designed as 15,990 Hz.
    if (cutoff > r / 2.0 - 10.0)
        cutoff = r / 2.0 - 10.0;
    // Prewarping: 5,000 Hz at 48,000 Hz gives about 32,590 rad/s instead of 31,416, which cancels
    // the bilinear transform's frequency squeeze at the cut-off.
    const double wp = 2.0 * r * tan(M_PI * cutoff / r);
    const double T = r;
    for (int section = 0; section < 2; ++section) {
        const double* p = s_prototype[section];
        // Dividing the s terms by wp and the s^2 terms by its square moves the prototype from 1
        // rad/s to the cut-off. Resonance divides only b1, the damping: at 10, 0.765367 becomes
        // about 0.0765.
        const double a0 = p[0], a1 = p[1] / wp, a2 = p[2] / (wp * wp);
        const double b0 = p[3], b1 = p[4] / (double)s->stored.resonance / wp, b2 = p[5] / (wp * wp);
        const double o = a0 + 2.0 * a1 * T + 4.0 * a2 * T * T;
        const double t = b0 + 2.0 * b1 * T + 4.0 * b2 * T * T;
        const float ks = (float)(o / t);
        float* c = s->coef[section];
        // With this prototype a1 and a2 are 0, so o is 1, c[2] is 2 and c[3] is 1. The denominator
        // sums to 4 / t and the numerator to 4, so with ks = 1 / t each section passes a steady
        // input at unit gain.
        c[0] = (float)((2.0 * b0 - 8.0 * b2 * T * T) / t);
        c[1] = (float)((b0 + 4.0 * b2 * T * T - 2.0 * b1 * T) / t);
        c[2] = (float)((2.0 * a0 - 8.0 * a2 * T * T) / o);
        c[3] = (float)((a0 + 4.0 * a2 * T * T - 2.0 * a1 * T) / o);
        // Guards the division by the old gain. Indexes 0 and 1 of a history are the latest values
        // of the two sections, which is why `section` can index it directly.
        if (s->sectionGain[section] != 0.0f) {
            const float scale = ks / s->sectionGain[section];
            for (int ch = 0; ch < TONAL_DSP_EFFECT_CHANNELS; ++ch)
                s->history[ch][section] *= scale;
        }
        s->sectionGain[section] = ks;
    }
    s->inputGain = s->sectionGain[0] * s->sectionGain[1];
}

int create(DSPState* state) {
    DSPLowpassState* s = dspEffectOf<DSPLowpassState>(state);
    // Set before `design` is handed over, because it divides by these gains.
    s->sectionGain[0] = 1.0f;
    s->sectionGain[1] = 1.0f;
    return dspFilterCreate(state, design, nullptr);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPLowpassState* s = dspEffectOf<DSPLowpassState>(state);
    if (s->stored.cutoff != s->design.cutoff || s->stored.resonance != s->design.resonance)
        design(state);
    const float gain = s->inputGain;
    const float c0 = s->coef[0][0], c1 = s->coef[0][1], c2 = s->coef[0][2], c3 = s->coef[0][3];
    const float d0 = s->coef[1][0], d1 = s->coef[1][1], d2 = s->coef[1][2], d3 = s->coef[1][3];
    float o = s_offset;
    dspRunSamples(in, out, length, inChannels, dspEffectMask(state, inChannels), [&](int c, float sample) {
        float* h = s->history[c];
        const float x = sample + o;
        o = -o;
        // One w per section serves both the feedback and the output sum, so two stored values a
        // section are enough.
        float v = x * gain;
        float w = v - c0 * h[0] - c1 * h[2];
        v = w + c2 * h[0] + c3 * h[2];
        h[2] = h[0];
        h[0] = w;
        w = v - d0 * h[1] - d1 * h[3];
        v = w + d2 * h[1] + d3 * h[3];
        h[3] = h[1];
        h[1] = w;
        return v;
    });
    s_offset = o;
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Lowpass", 3, 0, 2, s_parameters, dspEffectObjectSize<DSPLowpassState>());
    d.create = create;
    d.read = read;
    // The shared setter and getter fit because this state also begins with a `DSPCutoffResonance`.
    d.setParameter = dspItLowpassSetParameter;
    d.getParameter = dspItLowpassGetParameter;
    return d;
}

} // namespace

DSPDescription* dspLowpassDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
