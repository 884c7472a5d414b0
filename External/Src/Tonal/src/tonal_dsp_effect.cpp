// tonal_dsp_effect: the conventions the built-in effect units share (see
// tonal_dsp_effect.h).
#include "External/Src/Tonal/src/tonal_dsp_effect.h"

#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdio.h>
#include <string.h>

namespace Tonal {

// Supplies the steps that effect units have in common: building a description, applying defaults
// on creation, sorting channels by speaker mask, running a biquad and printing parameter values. A
// unit starts from a description made here, adds its own callbacks, and has it copied into place
// by `dspPublishDescription`. On creation the thread's globals are set first, then each default is
// sent through the unit's `setParameter`, and only then are filter coefficients designed. Channels
// whose mask bit is clear, and those from 16 up, count as unflagged throughout.
DSPDescription dspEffectDescription(const char* name, int unitType, int channels, int numParameters,
                                    DSPParameterDesc* params, int objectSize) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    dspCopyText(d.name, name, (int)sizeof(d.name));
    d.version = TONAL_DSP_EFFECT_VERSION;
    d.channels = channels;
    d.numParameters = numParameters;
    d.paramDesc = params;
    d.unitType = unitType;
    d.objectSize = objectSize;
    d.category = TONAL_DSP_CATEGORY_FILTER;
    return d;
}

void dspPublishDescription(DSPDescription* target, const DSPDescription& filled) {
    // The target's link is saved across the copy, because `filled` carries a link of its own that
    // would otherwise overwrite the target's place in its list.
    const LinkedListNode link = target->link;
    *target = filled;
    target->link = link;
}

int dspNoOp(DSPState*) {
    return TONAL_OK;
}

void dspEffectEnter(DSPState* state) {
    // Allocations made on this thread from now on reach the unit's own memory manager.
    gGlobal = state->instance->m_globals;
}

// Goes through the unit's `setParameter` rather than writing fields, so any work tied to a
// parameter is done too. The first failure stops the loop and is returned, leaving later
// parameters unset.
int dspEffectDefaults(DSPState* state) {
    DSPI* unit = state->instance;
    const DSPDescription& d = unit->m_description;
    for (int i = 0; i < d.numParameters && d.paramDesc; ++i) {
        const int result = unit->setParameter(i, d.paramDesc[i].defaultValue);
        if (result != TONAL_OK)
            return result;
    }
    return TONAL_OK;
}

int dspEffectRate(DSPState* state, int* rate) {
    SystemI* system = state->instance->m_system;
    if (!system)
        return TONAL_ERR_UNINITIALIZED;
    const int result = system->getSoftwareFormat(rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (result != TONAL_OK)
        return result;
    // A rate of zero or less is refused, so a caller that gets TONAL_OK can divide by the rate.
    return *rate > 0 ? TONAL_OK : TONAL_ERR_INVALID_PARAM;
}

unsigned int dspEffectMask(const DSPState* state, int channels) {
    if (channels <= 0)
        return 0;
    // Six channels give 0x3F. From 16 up the result is capped at 0xFFFF, which also keeps the
    // shift within the width of the integer.
    const unsigned int all = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
    return state->speakerMask & all;
}

// True means that the block is finished: there was no input, or no channel is flagged and the
// input has been copied. False means that nothing was written and the caller must fill `out`.
bool dspEffectSettled(const DSPState* state, const float* in, float* out, unsigned int length, int channels) {
    if (!in)
        return true;
    if (dspEffectMask(state, channels))
        return false;
    if (out && out != in && channels > 0)
        memmove(out, in, (size_t)length * (size_t)channels * sizeof(float));
    return true;
}

void dspCopyUnflagged(const float* in, float* out, unsigned int length, int channels, unsigned int mask) {
    for (int c = 0; c < channels; ++c) {
        // The test against 16 comes first so that the shift never goes past the mask. With four
        // channels and mask 0x5, channels 1 and 3 are copied and 0 and 2 keep what the effect
        // wrote.
        if (c < 16 && (mask >> c & 1u))
            continue;
        for (unsigned int f = 0; f < length; ++f)
            out[(size_t)f * channels + c] = in[(size_t)f * channels + c];
    }
}

// Writes the whole block, unlike `dspCopyUnflagged`: flagged channels become zero and the rest
// take the input.
void dspSilenceFlagged(const float* in, float* out, unsigned int length, int channels, unsigned int mask) {
    for (unsigned int f = 0; f < length; ++f)
        for (int c = 0; c < channels; ++c)
            out[(size_t)f * channels + c] = c < 16 && (mask >> c & 1u) ? 0.0f : in[(size_t)f * channels + c];
}

// `text` may be null, but otherwise needs room for TONAL_DSP_TEXT characters, the limit given to
// each snprintf.
void dspFormatParameter(char* text, int kind, float value) {
    if (!text)
        return;
    switch (kind) {
        case TONAL_DSP_TEXT_PERCENT:
            snprintf(text, TONAL_DSP_TEXT, "%.1f", (double)value * 100.0);
            break;
        case TONAL_DSP_TEXT_ONE:
            snprintf(text, TONAL_DSP_TEXT, "%.1f", (double)value);
            break;
        // Converting NaN or an out-of-range float to int is undefined, so those cases are chosen
        // before the cast. 2147483520 is the largest float below 2^31.
        case TONAL_DSP_TEXT_INT: {
            // Values reach here clamped to their table; anything else still prints safely.
            const int whole = value != value            ? 0
                              : value >= 2147483520.0f  ? 2147483647
                              : value <= -2147483648.0f ? (-2147483647 - 1)
                                                        : (int)value;
            snprintf(text, TONAL_DSP_TEXT, "%d", whole);
            break;
        }
        case TONAL_DSP_TEXT_SIX:
            snprintf(text, TONAL_DSP_TEXT, "%f", (double)value);
            break;
        case TONAL_DSP_TEXT_ONOFF:
            snprintf(text, TONAL_DSP_TEXT, "%s", value != 0.0f ? "on" : "off");
            break;
        case TONAL_DSP_TEXT_FREEZE:
            snprintf(text, TONAL_DSP_TEXT, "%s", value != 0.0f ? "FREEZE" : "NORMAL");
            break;
        // Also serves TONAL_DSP_TEXT_FIXED2 and kinds with no case of their own: 0.5 prints as
        // 0.50.
        default:
            snprintf(text, TONAL_DSP_TEXT, "%.02f", (double)value);
            break;
    }
}

// Clears only the past samples; the coefficients stay, so the filter can run on without a new
// design.
int dspBiquadReset(DSPBiquad* biquad) {
    memset(biquad->history, 0, sizeof(biquad->history));
    return TONAL_OK;
}

void dspBiquadRead(DSPBiquad* biquad, float* offset, const float* in, float* out, unsigned int length, int channels,
                   unsigned int mask) {
    const float b0 = biquad->b0, b1 = biquad->b1, b2 = biquad->b2, a1 = biquad->a1, a2 = biquad->a2;
    // Dividing once per block replaces a division per sample; `a0` must not be zero.
    const float inverse = 1.0f / biquad->a0;
    float o = *offset;
    dspRunSamples(in, out, length, channels, mask, [&](int c, float sample) {
        float* h = biquad->history[c];
        const float x = sample + o;
        // The offset changes sign after each sample processed, and the last sign is stored back so
        // that the next block carries on from it.
        o = -o;
        // h[0] and h[1] are the channel's last two inputs, h[2] and h[3] its last two outputs.
        // With a0 = b0 = 1, a1 = -0.5, the other coefficients and the offset 0, an input of 1, 0,
        // 0 gives 1, 0.5, 0.25.
        const float y = (b0 * x + b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3]) * inverse;
        // The older entry of each pair is written first; the other order would lose the previous
        // sample.
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    });
    *offset = o;
}

// Either pointer may be null, so a caller can ask for the number, the text or both.
int dspReportParameter(float v, float* value, char* text, int kind) {
    if (value)
        *value = v;
    dspFormatParameter(text, kind, v);
    return TONAL_OK;
}

int dspReportFixed2(const float* values, int count, int index, float* value, char* text) {
    if (index < 0 || index >= count)
        return TONAL_OK;
    return dspReportParameter(values[index], value, text, TONAL_DSP_TEXT_FIXED2);
}

// ---- effects that keep their parameters and pass blocks through ----

int dspStoredSet(DSPState* state, int index, float value) {
    // The index must fit both the unit's own parameter count and the fixed array. Anything else is
    // ignored with TONAL_OK.
    if (index < 0 || index >= state->instance->m_description.numParameters || index >= TONAL_DSP_STORED_PARAMETERS)
        return TONAL_OK;
    dspEffectOf<DSPStoredParameters>(state)->values[index] = value;
    return TONAL_OK;
}

int dspStoredGet(DSPState* state, int index, float* value, char* text, const int* kinds) {
    if (index < 0 || index >= state->instance->m_description.numParameters || index >= TONAL_DSP_STORED_PARAMETERS)
        return TONAL_OK;
    // `kinds` is read at the same index, so it needs an entry for every parameter the unit
    // declares and can store.
    return dspReportParameter(dspEffectOf<DSPStoredParameters>(state)->values[index], value, text, kinds[index]);
}

int dspStoredRelease(DSPState*) {
    return TONAL_OK;
}

int dspStoredReset(DSPState*) {
    return TONAL_OK;
}

int dspEffectCreate(DSPState* state) {
    // Must come first, because applying a default can allocate, as the echo unit's ring does.
    dspEffectEnter(state);
    return dspEffectDefaults(state);
}

int dspFilterCreate(DSPState* state, void (*design)(DSPState*), DSPResetCallback reset) {
    const int result = dspEffectCreate(state);
    if (result != TONAL_OK)
        return result;
    // The design reads the parameters, so it runs after the defaults. `reset` may be null, and
    // otherwise its result becomes the result of creation.
    design(state);
    return reset ? reset(state) : TONAL_OK;
}

DSPDescription dspStoredDescription(const char* name, int unitType, int numParameters, DSPParameterDesc* params,
                                    DSPGetParamCallback getParameter, bool ownRelease, bool ownReset) {
    DSPDescription d =
        dspEffectDescription(name, unitType, 0, numParameters, params, dspEffectObjectSize<DSPStoredParameters>());
    d.create = dspEffectCreate;
    // Both choices do nothing but return TONAL_OK; the flags only decide which function the
    // description points to.
    d.release = ownRelease ? dspStoredRelease : dspNoOp;
    d.reset = ownReset ? dspStoredReset : dspNoOp;
    d.read = dspPassThroughRead;
    d.setParameter = dspStoredSet;
    d.getParameter = getParameter;
    return d;
}

// Ignores the speaker mask, as flagged and unflagged channels are copied alike. When `in` and
// `out` are the same buffer there is nothing to move.
int dspPassThroughRead(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int) {
    if (!in)
        return TONAL_OK;
    if (out && out != in && inChannels > 0)
        memmove(out, in, (size_t)length * (size_t)inChannels * sizeof(float));
    return TONAL_OK;
}

} // namespace Tonal
