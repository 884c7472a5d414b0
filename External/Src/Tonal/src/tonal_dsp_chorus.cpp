// tonal_dsp_chorus: the "TONAL Chorus" unit (type 12): three taps a quarter of
// a modulation cycle apart read from the shared modulated ring, with feedback
// into it.
//
// The ring length follows "Delay" and changes under the DSP lock with a reset,
// so a block never sees half a change. A speaker bit that changes empties that
// channel's ring (only channels the ring holds); the phase grows without wrap
// and the table cosine folds it.
#include "External/Src/Tonal/src/tonal_dsp_chorus.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Input is mixed with three delayed copies of itself, read from a ring of 16-bit samples that the
// same loop fills. Control comes in through setParameter, which stores the value and has the
// shared modulated code retune the ring and the phase step; read then uses those fields sample by
// sample. The ring, its write position, the tap delays and the phase live in the unit's state and
// carry over from block to block. The order of this table is also the index order of the field
// lists in setParameter and getParameter, so the three must change together.
DSPParameterDesc s_parameters[] = {
    {0.0f, 1.0f, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 100.0f, 40.0f, "Delay", "ms", "Chorus delay in ms.  0.0 to 100.0.  Default = 40.0 ms."},
    {0.0f, 20.0f, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0.0f, 1.0f, 0.0f, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

DSPChorusState* chorusOf(DSPState* state) {
    return dspEffectOf<DSPChorusState>(state);
}

int create(DSPState* state) {
    // With all sixteen bits set at the start, a first block whose speaker mask is different goes
    // through the ring clearing in read.
    chorusOf(state)->lastSpeakerMask = 0xFFFF;
    return dspModulatedCreate(state, 200);
}

int setParameter(DSPState* state, int index, float value) {
    DSPChorusState* s = chorusOf(state);
    SystemI* system = state->instance->m_system;
    system->m_dspLock.enter();
    // Taken before the store below, so that the comparison after it tells whether the ring length
    // has to change; setting the same delay again does not count as a change.
    const float oldDelay = s->delay;
    float* fields[] = {&s->dryMix, &s->tapLevel[0], &s->tapLevel[1], &s->tapLevel[2],
                       &s->delay,  &s->rate,        &s->depth,       &s->feedback};
    // An index outside 0 to 7 stores nothing, yet the call still retunes with the present values
    // and returns TONAL_OK.
    if (index >= 0 && index < 8)
        *fields[index] = value;
    // The product is cut to whole frames before it is doubled, so the length is even: 40 ms at
    // 44100 Hz gives 1764, doubled to 3528 frames. The doubling puts the set delay at half the
    // ring, which is where read starts its taps.
    dspModulatedRetune(&s->common, s->delay != oldDelay,
                       (int)((double)s->delay * (double)s->common.sampleRate * 0.001) * 2, s->rate);
    system->m_dspLock.leave();
    return TONAL_OK;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPChorusState* s = chorusOf(state);
    const float values[] = {s->dryMix, s->tapLevel[0], s->tapLevel[1], s->tapLevel[2],
                            s->delay,  s->rate,        s->depth,       s->feedback};
    return dspReportFixed2(values, 8, index, value, text);
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    DSPChorusState* s = chorusOf(state);
    DSPModulatedRing& ring = s->common.ring;
    const float depth = s->depth;
    const int frames = ring.frames;
    const unsigned short mask = state->speakerMask;
    const bool fits = dspModulatedFits(&ring, inChannels);
    if (mask != s->lastSpeakerMask) {
        // A channel switched off or on starts again with an empty ring; only
        // channels the ring holds are cleared.
        const unsigned int changed = (unsigned int)(mask ^ s->lastSpeakerMask);
        if (fits)
            for (int c = 0; c < inChannels && c < 16; ++c)
                if (changed >> c & 1u)
                    for (int f = 0; f < frames; ++f)
                        ring.buffer[(size_t)f * inChannels + c] = 0;
        s->lastSpeakerMask = mask;
    }
    const unsigned int flagged = dspEffectMask(state, inChannels);
    if (!flagged || !fits) {
        // On this path the ring position, the taps and the phase stand still; memmove allows in
        // and out to be the same buffer.
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
        return TONAL_OK;
    }
    const float dry = s->dryMix, feedback = s->feedback;
    // The cosine plus 1 runs from 0 to 2, so half the depth scales the sweep. With 3528 frames and
    // depth 0.03, a tap moves between 1764 and about 1870 frames.
    const float g = depth * 0.5f, h = (float)(frames / 2);
    for (unsigned int f = 0; f < length; ++f, in += inChannels, out += inChannels) {
        int16_t* row = ring.buffer + (size_t)ring.position * inChannels;
        for (int c = 0; c < inChannels; ++c) {
            const float x = in[c];
            if (c >= 16 || !(flagged >> c & 1u)) {
                out[c] = x;
                continue;
            }
            // The ring holds 16-bit values, so the dry sample is scaled up to match before the
            // sum. The taps are read before this frame's row is overwritten.
            const float a = s->tapLevel[0] * dspModulatedRead(&ring, inChannels, c, s->tap[0]) + dry * x * 32768.0f +
                            s->tapLevel[1] * dspModulatedRead(&ring, inChannels, c, s->tap[1]) +
                            s->tapLevel[2] * dspModulatedRead(&ring, inChannels, c, s->tap[2]);
            // The fed-back value is the whole mix, dry part included, added to the new input.
            row[c] = dspModulatedStore(feedback * a + x * 32767.0f);
            out[c] = a / 32767.0f;
        }
        // The extra row after the last one repeats row 0, so a read that touches the row past the
        // end finds the wrapped sample.
        if (ring.position == 0)
            for (int c = 0; c < inChannels && c < 16; ++c)
                if (flagged >> c & 1u)
                    ring.buffer[(size_t)frames * inChannels + c] = ring.buffer[c];
        if (++ring.position >= frames)
            ring.position = 0;
        const float span = (float)frames * g;
        // These tap delays serve the next frame, after the write position has moved on; they stay
        // in the state, so a new block continues the sweep.
        s->tap[0] = h + span * (dspCos2Pi(s->common.cosTable, s->common.phase - 0.25f) + 1.0f);
        s->tap[1] = h + span * (dspCos2Pi(s->common.cosTable, s->common.phase) + 1.0f);
        s->tap[2] = h + span * (dspCos2Pi(s->common.cosTable, s->common.phase + 0.25f) + 1.0f);
        s->common.phase += s->common.phaseStep;
    }
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d =
        dspEffectDescription("TONAL Chorus", 12, 0, 8, s_parameters, dspEffectObjectSize<DSPChorusState>());
    d.create = create;
    // The shared release and reset are installed directly, which works because DSPModulated is the
    // first member of the state.
    d.release = dspModulatedReleaseUnit;
    d.reset = dspModulatedResetUnit;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspChorusDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
