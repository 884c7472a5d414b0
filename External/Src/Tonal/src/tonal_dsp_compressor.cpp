// tonal_dsp_compressor: the "TONAL Compressor" unit (see tonal_dsp_compressor.h).
#include "External/Src/Tonal/src/tonal_dsp_compressor.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"

#include <math.h>

namespace Tonal {

namespace {

// Loud passages are turned down by one gain shared between the flagged channels. setParameter
// converts decibels and milliseconds into plain gains and per-sample coefficients, so read needs
// no powers or exponentials. For each frame read first updates the envelopes, then the gain state,
// then writes the output. Envelopes and gain state persist between blocks, which keeps the gain
// continuous across a block border.
DSPParameterDesc s_parameters[] = {
    {-60.0f, 0.0f, 0.0f, "Threshold", "dB",
     "Threshold level (dB) in the range from -60 through 0. The default value is 0."},
    {10.0f, 200.0f, 50.0f, "Attack", "ms",
     "Gain reduction attack time (milliseconds), in the range from 10 through 200. The default value is 50."},
    {20.0f, 1000.0f, 50.0f, "Release", "ms",
     "Gain reduction release time (milliseconds), in the range from 20 through 1000. The default value is 50."},
    {0.0f, 30.0f, 0.0f, "Make up gain", "dB",
     "Make up gain (dB) applied after limiting, in the range from 0 through 30. The default value is 0."},
};

int create(DSPState* state) {
    const int result = dspEffectCreate(state);
    if (result != TONAL_OK)
        return result;
    DSPCompressorState* s = dspEffectOf<DSPCompressorState>(state);
    for (float& e : s->envelope)
        e = 0.0f;
    // A gain state of 1 means no reduction, since read divides only above 1.
    s->gainState = 1.0f;
    return TONAL_OK;
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (dspEffectSettled(state, in, out, length, inChannels))
        return TONAL_OK;
    DSPCompressorState* s = dspEffectOf<DSPCompressorState>(state);
    const unsigned int mask = dspEffectMask(state, inChannels);
    const float fall = s->peakFall, threshold = s->thresholdGain, makeUp = s->makeUpGain;
    const float attack = s->attackCoef, release = s->releaseCoef;
    float gainState = s->gainState;
    const int processed = inChannels < TONAL_DSP_EFFECT_CHANNELS ? inChannels : TONAL_DSP_EFFECT_CHANNELS;
    // True when each input channel is flagged and none lies past the envelope array, for example
    // mask 3 for stereo; the loops can then skip the bit tests.
    const bool all = mask == (processed >= 16 ? 0xFFFFu : (1u << processed) - 1u) && processed == inChannels;
    for (unsigned int f = 0; f < length; ++f) {
        const float* x = in + (size_t)f * inChannels;
        float* y = out + (size_t)f * inChannels;
        float level = 0.0f;
        for (int c = 0; c < processed; ++c) {
            if (!all && !(mask >> c & 1u))
                continue;
            // At 44100 Hz the fall is about 0.000227 a sample, so an envelope of 1.0 reaches
            // silence in 4410 samples, a tenth of a second. Taking the magnitude when it is larger
            // also keeps the envelope from going below zero.
            float e = s->envelope[c] - fall;
            const float magnitude = fabsf(x[c]);
            if (magnitude > e)
                e = magnitude;
            s->envelope[c] = e;
            if (e > level)
                level = e;
        }
        level = level / threshold;
        // The gain state closes a fixed share of its gap to the level each sample: a coefficient
        // nearer 1 moves slower, and 0 would jump at once.
        gainState = level + (level > 1.0f ? attack : release) * (gainState - level);
        for (int c = 0; c < inChannels; ++c) {
            if (!all && (c >= 16 || !(mask >> c & 1u)))
                y[c] = x[c];
            else
                y[c] = gainState <= 1.0f ? makeUp * x[c] : makeUp * x[c] / gainState;
        }
    }
    s->gainState = gainState;
    return TONAL_OK;
}

int setParameter(DSPState* state, int index, float value) {
    DSPCompressorState* s = dspEffectOf<DSPCompressorState>(state);
    int rate = 0;
    // A failed rate query returns before anything is stored, so the old setting stays in force.
    const int result = dspEffectRate(state, &rate);
    if (result != TONAL_OK)
        return result;
    const double r = (double)rate;
    s->peakFall = (float)(10.0 / r);
    switch (index) {
        case 0:
            s->threshold = value;
            s->thresholdGain = (float)pow(10.0, (double)value * 0.05);
            break;
        case 1:
            s->attack = value;
            // The time is in milliseconds, hence the 1000. At 50 ms and 44100 Hz the time constant
            // is 2205 samples, after which about 37% of the gap is left.
            s->attackCoef = (float)exp(-1000.0 / ((double)value * r));
            break;
        case 2:
            s->release = value;
            s->releaseCoef = (float)exp(-1000.0 / ((double)value * r));
            break;
        case 3:
            s->makeUp = value;
            s->makeUpGain = (float)pow(10.0, (double)value * 0.05);
            break;
        // An unknown index changes no setting but has still refreshed peakFall.
        default:
            break;
    }
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPCompressorState* s = dspEffectOf<DSPCompressorState>(state);
    const float values[] = {s->threshold, s->attack, s->release, s->makeUp};
    return dspReportFixed2(values, 4, index, value, text);
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Compressor", 17, 0, 4, s_parameters, dspEffectObjectSize<DSPCompressorState>());
    d.create = create;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspCompressorDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
