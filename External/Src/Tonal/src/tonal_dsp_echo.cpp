// tonal_dsp_echo: the "TONAL Echo" unit (see tonal_dsp_echo.h).
#include "External/Src/Tonal/src/tonal_dsp_echo.h"

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Mixes each sample with what the same channel stored `delayFrames` frames earlier, and writes the
// input plus the decayed echo back into that slot. `setParameter` owns the size of the ring: it
// works out frames and channels, and rebuilds the ring when either input to that size changes or
// no ring exists. `read` walks the ring one row per frame, and `position` carries over from block
// to block. Wherever the ring is missing, `read` copies the input instead, so a failed rebuild
// silences only the echo.
DSPParameterDesc s_parameters[] = {
    {1.0f, 5000.0f, 500.0f, "Delay", "ms", "Echo delay in ms.  1 to 5000.  Default = 500."},
    {0.0f, 1.0f, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as the software mixer's channel count.  Default = 0."},
    {0.0f, 1.0f, 1.0f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0.0f, 1.0f, 1.0f, "Wetmix", "%", "Volume of echo signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

// Indexed by parameter number, so the order must match `s_parameters` and the `values` array in
// `getParameter`.
constexpr int s_texts[] = {TONAL_DSP_TEXT_FIXED2, TONAL_DSP_TEXT_PERCENT, TONAL_DSP_TEXT_INT, TONAL_DSP_TEXT_PERCENT,
                           TONAL_DSP_TEXT_PERCENT};

DSPEchoState* echoOf(DSPState* state) {
    return dspEffectOf<DSPEchoState>(state);
}

int reset(DSPState* state) {
    DSPEchoState* s = echoOf(state);
    s->position = 0;
    if (s->buffer)
        memset(s->buffer, 0, s->bufferBytes);
    return TONAL_OK;
}

// Clearing the pointer makes a second call harmless and sends `read` to its pass-through branch.
// `setParameter` also calls this to drop the old ring.
int release(DSPState* state) {
    DSPEchoState* s = echoOf(state);
    if (s->buffer)
        TONAL_Memory_Free(s->buffer);
    s->buffer = nullptr;
    s->bufferBytes = 0;
    return TONAL_OK;
}

// These two fields are set before the defaults are applied, because setting a parameter compares
// against `channelCount` and can already build the ring. The full mask means that a first block
// with all channels on clears nothing.
int create(DSPState* state) {
    DSPEchoState* s = echoOf(state);
    s->channelCount = 0;
    s->lastSpeakerMask = 0xFFFF;
    return dspEffectCreate(state);
}

int setParameter(DSPState* state, int index, float value) {
    DSPEchoState* s = echoOf(state);
    SystemI* system = state->instance->m_system;
    if (!system)
        return TONAL_ERR_UNINITIALIZED;
    int rate = 0, outputChannels = 0;
    int result = system->getSoftwareFormat(&rate, nullptr, &outputChannels, nullptr, nullptr, nullptr);
    if (result != TONAL_OK)
        return result;
    // Kept so that the rebuild test below can tell whether this call changed the size of the ring.
    const float oldDelay = s->delay;
    const int oldChannels = s->channelCount;
    system->m_dspLock.enter();
    s->sampleRate = rate;
    // The mixer's channel count is only the starting value; a non-zero `maxChannels` replaces it
    // below. With a 6-channel mixer, a maximum of 2 gives a 2-wide ring, and going back to 0 gives
    // 6 again.
    s->channelCount = outputChannels;
    switch (index) {
        case 0:
            s->delay = value;
            break;
        case 1:
            s->decay = value;
            break;
        case 2:
            s->maxChannels = (int)value;
            break;
        case 3:
            s->dryMix = value;
            break;
        case 4:
            s->wetMix = value;
            break;
        default:
            break;
    }
    if (s->maxChannels != 0)
        s->channelCount = s->maxChannels;
    // The mixer applies queued network changes under this lock: the ring is
    // rebuilt where neither a block nor a change can see it half made.
    system->m_dspRequestLock.enter();
    // Changing decay or a mix level leaves the ring and its running echo alone. The test for a
    // missing buffer makes any later parameter call retry a failed allocation.
    if (s->delay != oldDelay || s->channelCount != oldChannels || !s->buffer) {
        // 500 ms at 48000 Hz gives 24000000 / 1000 = 24000 frames. The division truncates, so 1 ms
        // at 44100 Hz gives 44, and the floor of 1 keeps at least one row in the ring.
        s->delayFrames = (int)(s->delay * (float)s->sampleRate) / 1000;
        if (s->delayFrames < 1)
            s->delayFrames = 1;
        release(state);
        const size_t bytes = (size_t)s->channelCount * (size_t)s->delayFrames * sizeof(int16_t);
        // A size of zero, or one that does not fit in 32 bits, counts as a failed allocation. Two
        // channels of 24000 frames take 96000 bytes.
        s->buffer = bytes && bytes <= 0xFFFFFFFFu ? (int16_t*)TONAL_Memory_Calloc((unsigned int)bytes) : nullptr;
        if (!s->buffer) {
            result = TONAL_ERR_MEMORY;
        } else {
            s->bufferBytes = (unsigned int)bytes;
            // The position must return to 0, since the old one may lie beyond the end of a shorter
            // ring.
            reset(state);
        }
    }
    system->m_dspRequestLock.leave();
    system->m_dspLock.leave();
    return result;
}

// An index outside 0 to 4 reports success and leaves `value` and `text` untouched.
int getParameter(DSPState* state, int index, float* value, char* text) {
    const DSPEchoState* s = echoOf(state);
    const float values[] = {s->delay, s->decay, (float)s->maxChannels, s->dryMix, s->wetMix};
    if (index < 0 || index > 4)
        return TONAL_OK;
    return dspReportParameter(values[index], value, text, s_texts[index]);
}

// One sample: the echo heard, and the input plus the decayed echo stored,
// saturated to the 16-bit range.
inline float echoStep(int16_t* slot, float x, float dry, float wet, float decay) {
    // The slot is read before it is overwritten, which makes `d` exactly one ring length old.
    const float d = (float)*slot / 32767.0f;
    const float v = x + d * decay;
    *slot = v > 1.0f ? (int16_t)32767 : v >= -1.0f ? (int16_t)(v * 32767.0f) : (int16_t)-32768;
    // The echo is heard before decay is applied, so the first repeat has the full wet level and
    // decay shows from the second on. At decay 0.5 a stored 32767 is followed by 16383, then 8191.
    return x * dry + d * wet;
}

// All N channels flagged, the ring N wide: the loop unrolled over them.
template <int N>
void runAll(DSPEchoState* s, const float* in, float* out, unsigned int length) {
    const float dry = s->dryMix, wet = s->wetMix, decay = s->decay;
    for (unsigned int f = 0; f < length; ++f, in += N, out += N) {
        // Using N as the row width is right only because `read` calls this when `channelCount`
        // equals N.
        int16_t* row = s->buffer + (size_t)s->position * N;
        for (int c = 0; c < N; ++c)
            out[c] = echoStep(row + c, in[c], dry, wet, decay);
        if (++s->position >= s->delayFrames)
            s->position = 0;
    }
}

int read(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int outChannels) {
    if (!in)
        return TONAL_OK;
    DSPEchoState* s = echoOf(state);
    const uint16_t mask = state->speakerMask;
    if (mask != s->lastSpeakerMask) {
        // A channel switched off or on starts again with an empty echo; only
        // a ring that exists is cleared, and only the columns it holds.
        const unsigned int changed = (unsigned int)(mask ^ s->lastSpeakerMask);
        // Going from mask 0xFFFF to 0xFFFD gives changed = 0x0002, so only channel 1's column is
        // zeroed, and the other echoes run on.
        if (s->buffer)
            for (int c = 0; c < s->channelCount && c < 16; ++c)
                if (changed >> c & 1u)
                    for (int f = 0; f < s->delayFrames; ++f)
                        s->buffer[(size_t)f * s->channelCount + c] = 0;
        s->lastSpeakerMask = mask;
    }
    const unsigned int flagged = dspEffectMask(state, inChannels);
    if (s->channelCount < inChannels || !s->buffer || !flagged) {
        memmove(out, in, (size_t)length * (size_t)outChannels * sizeof(float));
        return TONAL_OK;
    }
    const unsigned int all = inChannels >= 16 ? 0xFFFFu : (1u << inChannels) - 1u;
    // Other channel counts, partly flagged blocks and rings wider than the input fall through to
    // the general loop below.
    if (flagged == all && s->channelCount == inChannels) {
        switch (inChannels) {
            case 1:
                runAll<1>(s, in, out, length);
                return TONAL_OK;
            case 6:
                runAll<6>(s, in, out, length);
                return TONAL_OK;
            case 8:
                runAll<8>(s, in, out, length);
                return TONAL_OK;
            default:
                break;
        }
    }
    const float dry = s->dryMix, wet = s->wetMix, decay = s->decay;
    for (unsigned int f = 0; f < length; ++f, in += inChannels, out += inChannels) {
        // The row step is the ring's width, not the input's, so a wider ring keeps its extra
        // columns untouched.
        int16_t* row = s->buffer + (size_t)s->position * s->channelCount;
        // An unflagged channel is copied at its input level, without the dry mix, and its slots
        // are neither read nor written. Channels from 16 up have no mask bit and are treated the
        // same way.
        for (int c = 0; c < inChannels; ++c)
            out[c] = c < 16 && (flagged >> c & 1u) ? echoStep(row + c, in[c], dry, wet, decay) : in[c];
        if (++s->position >= s->delayFrames)
            s->position = 0;
    }
    return TONAL_OK;
}

constinit DSPDescription s_description = dspLinkedDescription(&s_description.link);

DSPDescription describe() {
    DSPDescription d = dspEffectDescription("TONAL Echo", 6, 0, 5, s_parameters, dspEffectObjectSize<DSPEchoState>());
    d.create = create;
    d.release = release;
    d.reset = reset;
    d.read = read;
    d.setParameter = setParameter;
    d.getParameter = getParameter;
    return d;
}

} // namespace

DSPDescription* dspEchoDescription() {
    return dspPublishOnce<describe>(&s_description);
}

} // namespace Tonal
