// tonal_dsp_normalize: the "TONAL Normalize" unit (see tonal_dsp_normalize.h).
#include "External/Src/Tonal/src/tonal_dsp_normalize.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>

namespace Tonal {

namespace {

// A running peak follows the loudest flagged channel, and each frame is multiplied by the inverse
// of that peak, up to a set maximum. The peak jumps up at once but sinks by a fixed step a frame,
// so the gain drops immediately and returns gradually. `setParameter` turns the fade time into
// that step, using the rate `create` fetched, and `read` carries the peak from block to block.
DSPParameterDesc s_parameters[] = {
    {0.0f, 20000.0f, 5000.0f, "Fade in time", "seconds",
     "Time to ramp the silence to full, in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0.0f, 1.0f, 0.1f, "Lowest volume", "", "Lowest volume allowed to normalize.  0.0 to 1.0.  Default = 0.1."},
    {0.0f, 100000.0f, 20.0f, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplification."},
};

int create(DSPState* state) {
    dspEffectEnter(state);
    DSPNormalizeState* s = dspEffectOf<DSPNormalizeState>(state);
    // A peak of 1 means the unit starts at a gain of 1, if the maximum allows it.
    s->peak = 1.0f;
    // Fetched before the defaults are applied, because `setParameter` computes the fall from it.
    const int result = dspEffectRate(state, &s->rate);
    if (result != TONAL_OK)
        return result;
    return dspEffectDefaults(state);
}

int reset(DSPState* state) {
    dspEffectOf<DSPNormalizeState>(state)->peak = 1.0f;
    return TONAL_OK;
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPNormalizeState* s = dspEffectOf<DSPNormalizeState>(state);
    const unsigned int mask = dspEffectMask(state, inChannels);
    const float fall = s->peakFall, lowest = s->lowestVolume, most = s->maximumAmp;
    float peak = s->peak;
    for (unsigned int f = 0; f < length; ++f) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        // The order is fall, floor, then raise: the current frame is measured before it is scaled,
        // so its own loudest sample already limits the gain and a flagged sample does not come out
        // above 1, rounding aside.
        peak -= fall;
        if (lowest > peak)
            peak = lowest;
        for (int c = 0; c < inChannels && c < 16; ++c)
            if ((mask >> c & 1u) && fabsf(x[c]) > peak)
                peak = fabsf(x[c]);
        // A peak of 0 (silence with no lowest volume) takes the most amplification.
        float gain = most;
        // With a maximum of 20, a peak of 0.1 gives a gain of 10, while a peak of 0.01 would ask
        // for 100 and gets 20. At the default lowest volume of 0.1 the peak stops there, so the
        // gain stays at 10 or below.
        if (peak > 0.0f && 1.0f / peak < most)
            gain = 1.0f / peak;
        // One gain serves the whole frame, which keeps the balance between flagged channels; the
        // rest are copied.
        for (int c = 0; c < inChannels; ++c)
            y[c] = c < 16 && (mask >> c & 1u) ? x[c] * gain : x[c];
    }
    s->peak = peak;
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    DSPNormalizeState* s = dspEffectOf<DSPNormalizeState>(state);
    switch (index) {
        case 0:
            s->fadeTime = value;
            break;
        case 1:
            s->lowestVolume = value;
            break;
        case 2:
            s->maximumAmp = value;
            break;
        default:
            break;
    }
    const double frames = (double)s->fadeTime * (double)s->rate * 0.001;
    // 5,000 ms at 48,000 Hz is 240,000 frames, so the peak falls by 1/240,000 each frame. A fade
    // time of 0 gives a fall of 1, which takes a peak of 1 or less to the floor in a single frame.
    s->peakFall = s->fadeTime != 0.0f && frames > 0.0 ? (float)(1.0 / frames) : 1.0f;
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPNormalizeState* s = dspEffectOf<DSPNormalizeState>(state);
    const float values[] = {s->fadeTime, s->lowestVolume, s->maximumAmp};
    return dspReportFixed2(values, 3, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Normalize", 9, 0, 3, s_parameters, dspEffectObjectSize<DSPNormalizeState>());
    d.create = create;
    // The state owns no memory, so there is nothing to free.
    d.release = dspNoOp;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspNormalizeDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
