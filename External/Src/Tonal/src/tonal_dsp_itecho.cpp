// tonal_dsp_itecho: the "TONAL IT Echo" unit (see tonal_dsp_itecho.h).
#include "External/Src/Tonal/src/tonal_dsp_itecho.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Each of the first two channels runs through its own ring of past samples: `read` mixes the
// oldest sample with the input and writes input plus feedback in its place. The rings are built in
// `setParameter`, not in `create` itself, so a side can lack a ring and `read` has to test for
// one. `reset` empties the rings and keeps the memory; `release` gives it back. A ring's length in
// frames is its delay, so a new delay means a new ring.
DSPParameterDesc s_parameters[] = {
    {0.0f, 100.0f, 50.0f, "WetDryMix", "",
     "Ratio of wet (processed) signal to dry (unprocessed) signal. Must be in the range from 0.0 through 100.0 (all "
     "wet). The default value is 50."},
    {0.0f, 100.0f, 50.0f, "Feedback", "%",
     "Percentage of output fed back into input, in the range from 0.0 through 100.0. The default value is 50."},
    {1.0f, 2000.0f, 500.0f, "LeftDelay", "ms",
     "Delay for left channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {1.0f, 2000.0f, 500.0f, "RightDelay", "ms",
     "Delay for right channel, in milliseconds, in the range from 1.0 through 2000.0. The default value is 500 ms."},
    {0.0f, 1.0f, 0.0f, "PanDelay", "",
     "Value that specifies whether to swap left and right delays with each successive echo. The default value is zero, "
     "meaning no swap. Note that the value is 0 or 1."},
};

DSPItEchoState* itEchoOf(DSPState* state) {
    return dspEffectOf<DSPItEchoState>(state);
}

int reset(DSPState* state) {
    DSPItEchoState* s = itEchoOf(state);
    for (int i = 0; i < 2; ++i) {
        s->position[i] = 0;
        if (s->buffer[i])
            memset(s->buffer[i], 0, s->bufferBytes[i]);
    }
    return TONAL_OK;
}

void freeSide(DSPItEchoState* s, int i) {
    if (s->buffer[i])
        TONAL_Memory_Free(s->buffer[i]);
    s->buffer[i] = nullptr;
    s->bufferBytes[i] = 0;
}

int release(DSPState* state) {
    freeSide(itEchoOf(state), 0);
    freeSide(itEchoOf(state), 1);
    return TONAL_OK;
}

int create(DSPState* state) {
    // All sixteen bits set means a first block with every speaker flagged counts as no change in
    // `read`.
    itEchoOf(state)->lastSpeakerMask = 0xFFFF;
    return dspEffectCreate(state);
}

int setParameter(DSPState* state, int index, float value) {
    DSPItEchoState* s = itEchoOf(state);
    // Taken before the switch stores the new value, so the loop below can tell which side's delay
    // moved.
    const float oldDelay[2] = {s->leftDelay, s->rightDelay};
    int rate = 0;
    int result = dspEffectRate(state, &rate);
    if (result != TONAL_OK)
        return result;
    SystemI* system = state->instance->m_system;
    // The rate is fetched before the lock, so its early return cannot leave the lock held. From
    // here on a failure only breaks out of the loop and still reaches `leave`.
    system->m_dspLock.enter();
    s->sampleRate = rate;
    switch (index) {
        case 0:
            s->wetMix = value * 0.01f;
            break;
        case 1:
            s->feedback = value * 0.01f;
            break;
        case 2:
            s->leftDelay = value;
            break;
        case 3:
            s->rightDelay = value;
            break;
        case 4:
            s->panDelay = value >= 0.5f;
            break;
        default:
            break;
    }
    const float delay[2] = {s->leftDelay, s->rightDelay};
    bool rebuilt = false;
    for (int i = 0; i < 2 && result == TONAL_OK; ++i) {
        // A side is skipped only when its delay is unchanged and it already has a ring. Setting
        // the wet mix or feedback therefore also builds a missing ring, and tries again after a
        // failed allocation.
        if (delay[i] == oldDelay[i] && s->buffer[i])
            continue;
        // The product is cut to a whole number before the integer division: 500 ms at 48,000 Hz is
        // 24,000,000 / 1000 = 24,000 frames. The floor of 1 keeps the allocation above zero bytes
        // and index 0 valid.
        s->length[i] = (int)(delay[i] * (float)rate) / 1000;
        if (s->length[i] < 1)
            s->length[i] = 1;
        // The old ring goes first, so a failed allocation leaves the side with a null buffer and
        // zero bytes, the state `read` and `reset` test for.
        freeSide(s, i);
        const unsigned int bytes = (unsigned int)s->length[i] * (unsigned int)sizeof(float);
        s->buffer[i] = (float*)TONAL_Memory_Calloc(bytes);
        if (!s->buffer[i]) {
            result = TONAL_ERR_MEMORY;
            break;
        }
        s->bufferBytes[i] = bytes;
        rebuilt = true;
    }
    // A position from a longer ring could lie past the end of the new one, say 20,000 in a ring of
    // 12,000 frames. The reset covers both sides, so changing one delay also empties the other
    // side's echo.
    if (rebuilt)
        reset(state);
    system->m_dspLock.leave();
    return result;
}

int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPItEchoState* s = itEchoOf(state);
    switch (index) {
        case 0:
            return dspReportParameter(s->wetMix * 100.0f, value, text, TONAL_DSP_TEXT_ONE);
        case 1:
            return dspReportParameter(s->feedback * 100.0f, value, text, TONAL_DSP_TEXT_ONE);
        case 2:
            return dspReportParameter(s->leftDelay, value, text, TONAL_DSP_TEXT_FIXED2);
        case 3:
            return dspReportParameter(s->rightDelay, value, text, TONAL_DSP_TEXT_FIXED2);
        case 4:
            return dspReportParameter(s->panDelay ? 1.0f : 0.0f, value, text, TONAL_DSP_TEXT_ONOFF);
        default:
            return TONAL_OK;
    }
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    DSPItEchoState* s = itEchoOf(state);
    const int sides = inChannels < 2 ? inChannels : 2;
    const unsigned short mask = state->speakerMask;
    // The exclusive-or picks out the changed bits: going from 0xFFFF to 0xFFFE gives 1, so only
    // side 0 is emptied.
    if (mask != s->lastSpeakerMask) {
        // A side switched off or on starts again with an empty echo (when it has a ring).
        for (int i = 0; i < 2; ++i)
            if (((mask ^ s->lastSpeakerMask) >> i & 1u) && s->buffer[i])
                memset(s->buffer[i], 0, s->bufferBytes[i]);
        s->lastSpeakerMask = mask;
    }
    // A side without a ring counts as unflagged.
    unsigned int active = 0;
    for (int i = 0; i < sides; ++i)
        if ((mask >> i & 1u) && s->buffer[i])
            active |= 1u << i;
    // With more than two channels the whole block is copied first, and the loop below then
    // overwrites the active sides. With one or two, the loop writes every channel itself, so the
    // copy is needed only when no side is active.
    if (!active || inChannels > 2)
        memmove(out, in, (size_t)length * (size_t)(inChannels > 0 ? inChannels : 0) * sizeof(float));
    if (!active)
        return TONAL_OK;
    const float wet = s->wetMix, feedback = s->feedback;
    for (int i = 0; i < sides; ++i) {
        const float* x = in + i;
        float* y = out + i;
        if (!(active >> i & 1u)) {
            for (unsigned int f = 0; f < length; ++f)
                y[(size_t)f * inChannels] = x[(size_t)f * inChannels];
            continue;
        }
        float* ring = s->buffer[i];
        int at = s->position[i];
        for (unsigned int f = 0; f < length; ++f) {
            const float v = x[(size_t)f * inChannels];
            // Read before the slot is overwritten, this is the value stored one full delay ago.
            // With wet and feedback at 0.5, a single sample of 1 comes out as 0.5 at once, then
            // 0.5, 0.25 and 0.125 at each further delay.
            const float b = ring[at];
            y[(size_t)f * inChannels] = v * (1.0f - wet) + wet * b;
            ring[at] = v + b * feedback;
            if (++at >= s->length[i])
                at = 0;
        }
        s->position[i] = at;
    }
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    // The 5 matches the rows of `s_parameters`; their order is the index order used by the
    // switches in `setParameter` and `getParameter`.
    DSPDescription d =
        dspEffectDescription("TONAL IT Echo", 16, 0, 5, s_parameters, dspEffectObjectSize<DSPItEchoState>());
    d.create = create;
    d.release = release;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspItEchoDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
