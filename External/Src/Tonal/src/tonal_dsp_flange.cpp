// tonal_dsp_flange: the "TONAL Flange" unit (type 7): one tap swept by a slow
// cosine over the shared modulated ring, without feedback.
//
// The ring is sized as the chorus's, by the larger of the output and the
// maximum input channel counts: a many-channel sound on a narrower output
// writes inside it. Its length follows "Depth" and changes under the DSP lock
// with a reset. The read of a frame comes before its write.
#include "External/Src/Tonal/src/tonal_dsp_flange.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Delays each flagged channel through a ring of 16-bit samples and adds the delayed signal to the
// original, while the delay sweeps slowly. The setter stores values and resizes or retunes the
// ring under the DSP lock; `read` then walks the ring frame by frame, carrying write position,
// phase and tap in the unit's state from block to block. The table's order fixes the parameter
// indices that setter, getter and text formats share.
DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0.0f, 1.0f, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0.0f, 20.0f, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

// Indexed like the parameter table: a dry mix of 0.45 reads "45.0", a depth of 1 reads "1.00".
constexpr int s_texts[] = {TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_FIXED2,
                           TONAL_DSP_TEXT_FIXED2};

DSPFlangeState* flangeOf(DSPState* state) {
    return dspEffectOf<DSPFlangeState>(state);
}

int create(DSPState* state) {
    return dspModulatedCreate(state, 40);
}

int setParameter(DSPState* state, int index, float value) {
    DSPFlangeState* s = flangeOf(state);
    SystemI* system = state->instance->m_system;
    system->m_dspLock.enter();
    // Taken before the store, so that setting the same depth again does not count as a change.
    const float oldDepth = s->depth;
    float* fields[] = {&s->dryMix, &s->wetMix, &s->depth, &s->rate};
    if (index >= 0 && index < 4)
        *fields[index] = value;
    // The ring spans 10 ms times depth: at 48000 Hz, depth 1 asks for 480 frames and depth 0.5 for
    // 240.
    dspModulatedRetune(&s->common, s->depth != oldDepth,
                       (int)((double)s->common.sampleRate * (double)s->depth * 10.0 * 0.001), s->rate);
    system->m_dspLock.leave();
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPFlangeState* s = flangeOf(state);
    const float values[] = {s->dryMix, s->wetMix, s->depth, s->rate};
    if (index < 0 || index > 3)
        return TONAL_OK;
    return dspReportParameter(values[index], value, text, s_texts[index]);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    DSPFlangeState* s = flangeOf(state);
    DSPModulatedRing& ring = s->common.ring;
    const float depth = s->depth;
    const unsigned int flagged = dspEffectMask(state, inChannels);
    // The ring is indexed with the block's channel count as its stride, so a block that does not
    // fit is copied, and neither position nor phase advances.
    if (!flagged || !dspModulatedFits(&ring, inChannels)) {
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    const float dry = s->dryMix, wet = s->wetMix;
    const int frames = ring.frames;
    for (unsigned int f = 0; f < length; ++f, in += inChannels, out += inChannels) {
        int16_t* row = ring.buffer + (size_t)ring.position * inChannels;
        for (int c = 0; c < inChannels; ++c) {
            const float x = in[c];
            if (c >= 16 || !(flagged >> c & 1u)) {
                out[c] = x;
                continue;
            }
            const float v = dspModulatedRead(&ring, inChannels, c, s->tap) / 32768.0f;
            row[c] = dspModulatedStore(x * 32768.0f);
            out[c] = wet * v + dry * x;
        }
        // Row 0 is repeated just past the last row, so the buffer needs room for `frames` + 1
        // rows.
        if (ring.position == 0)
            memcpy(ring.buffer + (size_t)frames * inChannels, ring.buffer, (size_t)inChannels * sizeof(int16_t));
        if (++ring.position >= frames)
            ring.position = 0;
        // The tap moves between 0 and (frames - 1) x depth: with 480 frames and depth 1, from 0 to
        // 479. It counts ahead of the write position, so 0 gives the longest delay, a whole ring,
        // and 479 a delay of one frame. The new value serves the next frame, for all its channels
        // alike.
        s->tap = (dspCos2Pi(s->common.cosTable, s->common.phase - 0.25f) + 1.0f) * (float)(frames - 1) * depth * 0.5f;
        s->common.phase += s->common.phaseStep;
    }
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    // A channel count of 0 lets the output keep the input's count, which is why `read` ignores its
    // last argument.
    DSPDescription d =
        dspEffectDescription("TONAL Flange", 7, 0, 4, s_parameters, dspEffectObjectSize<DSPFlangeState>());
    d.create = create;
    d.release = dspModulatedReleaseUnit;
    d.reset = dspModulatedResetUnit;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspFlangeDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
