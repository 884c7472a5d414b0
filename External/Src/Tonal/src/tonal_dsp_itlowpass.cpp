// tonal_dsp_itlowpass: the "TONAL IT Lowpass" unit (see tonal_dsp_itlowpass.h).
#include "External/Src/Tonal/src/tonal_dsp_itlowpass.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// A recursive filter makes each output from the new sample and the two previous outputs of the
// same channel. Parameter calls only store values; `read` compares them with the pair last
// designed for, runs `design` if they differ, and then filters the block or silences it.
DSPParameterDesc s_parameters[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 127.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value.  1.0 to 127.0.  Default = 1.0."},
};

// Added to every input sample with a sign that alternates from use to use,
// shared by every unit of the type: it keeps the recursive histories out of
// the denormal range, where the processor slows down badly.
float s_offset = 1e-20f;

void design(DSPState* state) {
    DSPItLowpassState* s = dspEffectOf<DSPItLowpassState>(state);
    int rate = 0;
    dspEffectRate(state, &rate);
    if (rate <= 0)
        return;
    const double w = 2.0 * M_PI * (double)s->stored.cutoff / (double)rate;
    // -24/128 dB a resonance step.
    const double d = 2.0 * pow(10.0, -(double)s->stored.resonance * 0.1875 * 0.05);
    // The factor (1 - d) turns positive only when the resonance passes about 32; from there e
    // grows with the cut-off and is held at 2.
    double e = (1.0 - d) * w;
    if (e > 2.0)
        e = 2.0;
    const double f = (1.0 / w) * (1.0 / w);
    const double g = (d - e) / w;
    const double m = f + g + 1.0;
    double fg = 1.0 / m;
    if (fg < 0.00001)
        fg = 0.0;
    // The coefficients fg, fb0 and fb1 add up to 1, since (1 + g + 2f - f) / m = m / m, so a
    // steady input passes at unit gain. At 1 Hz, 48,000 Hz and resonance 1, fb0 is about 1.99974
    // and fb1 about -0.99974, and both snap to the limit.
    double fb0 = (g + 2.0 * f) / m;
    double fb1 = -f / m;
    if (fb0 > 1.999 && fb1 < -0.999) {
        fb0 = 2.0;
        fb1 = -1.0;
    }
    s->fg = (float)fg;
    s->fb0 = (float)fb0;
    s->fb1 = (float)fb1;
    // Recorded only after the coefficients are stored; the early return for a missing rate leaves
    // the difference standing, so the next block tries again.
    s->design = s->stored;
}

int reset(DSPState* state) {
    memset(dspEffectOf<DSPItLowpassState>(state)->history, 0, sizeof(DSPItLowpassState::history));
    return TONAL_OK;
}

int create(DSPState* state) {
    return dspFilterCreate(state, design, reset);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPItLowpassState* s = dspEffectOf<DSPItLowpassState>(state);
    if (s->stored.cutoff != s->design.cutoff || s->stored.resonance != s->design.resonance)
        design(state);
    const unsigned int mask = dspEffectMask(state, inChannels);
    // Exact comparison works here because `design` assigns these very constants at the limit.
    if (s->fg == 0.0f && s->fb0 == 2.0f && s->fb1 == -1.0f) {
        dspSilenceFlagged(in, out, length, inChannels, mask);
        memset(s->history, 0, sizeof(s->history));
        return TONAL_OK;
    }
    const float fg = s->fg, fb0 = s->fb0, fb1 = s->fb1;
    // Worked on as a local that the lambda holds by reference, so the sign carries on from sample
    // to sample and channel to channel, then is stored back for the next block.
    float o = s_offset;
    dspRunSamples(in, out, length, inChannels, mask, [&](int c, float sample) {
        float* h = s->history[c];
        const float x = sample + o;
        o = -o;
        const float y = fg * x + fb0 * h[0] + fb1 * h[1];
        // The older output has to be moved before h[0] takes the new one.
        h[1] = h[0];
        h[0] = y;
        return y;
    });
    s_offset = o;
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL IT Lowpass", 4, 0, 2, s_parameters, dspEffectObjectSize<DSPItLowpassState>());
    d.create = create;
    d.reset = reset;
    d.read = read;
    d.setParameter = dspItLowpassSetParameter;
    d.getParameter = dspItLowpassGetParameter;
    return d;
}

} // namespace

int dspItLowpassSetParameter(DSPState* state, int index, float value) {
    // Viewing either state as this struct works only while `stored` stays its first member. Other
    // indexes are ignored and still report success.
    DSPCutoffResonance* s = dspEffectOf<DSPCutoffResonance>(state);
    if (index == 0)
        s->cutoff = value;
    else if (index == 1)
        s->resonance = value;
    return TONAL_OK;
}

int dspItLowpassGetParameter(DSPState* state, int index, float* value, char* text) {
    const DSPCutoffResonance* s = dspEffectOf<DSPCutoffResonance>(state);
    const float values[] = {s->cutoff, s->resonance};
    return dspReportFixed2(values, 2, index, value, text);
}

DSPDescription* dspItLowpassDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
