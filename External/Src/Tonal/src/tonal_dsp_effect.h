// tonal_dsp_effect: what the built-in effect units share.
//
// An effect is a plain filter unit (`DSPFilter`) whose behaviour comes from its
// description's callbacks; the factory allocates the unit object zero-filled
// with room for the effect's own state behind the plain unit's fields, so
// every state field starts at 0 before `create` runs. The helpers here give
// the conventions every effect follows:
// - `create` points the engine's global state at the unit's own, then sets
//   every parameter to its default through the unit's own set operation
//   (which clamps to the table), in index order; the first failure is returned;
// - `read`: a null input answers 0 and leaves the output alone; a block with
//   none of its channels flagged in the speaker mask is copied; an unflagged
//   channel is copied unchanged while the others are processed. Only the
//   lowest 16 channels can be flagged: histories are kept for 16;
// - parameter texts use one of a few fixed formats, into a 32-character buffer.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_filter.h"

#include <stddef.h>
#include <stdint.h>

namespace Tonal {

constexpr uint32_t TONAL_DSP_EFFECT_VERSION = 0x00010100;
constexpr int TONAL_DSP_EFFECT_CHANNELS = 16; // channels an effect keeps state for
constexpr int TONAL_DSP_TEXT = 32;            // characters of a parameter text buffer

// Where an effect's own state begins in the unit object.
constexpr size_t TONAL_DSP_EFFECT_OFFSET = (sizeof(DSPFilter) + 15) & ~(size_t)15;

template <typename T>
inline T* dspEffectOf(DSPState* state) {
    return (T*)((char*)state->instance + TONAL_DSP_EFFECT_OFFSET);
}

template <typename T>
constexpr int dspEffectObjectSize() {
    return (int)(TONAL_DSP_EFFECT_OFFSET + sizeof(T));
}

// A description record whose list link points at itself and every other word
// is 0: the value an effect's static record starts with, by constant
// initialisation, before its description function fills it.
constexpr DSPDescription dspLinkedDescription(LinkedListNode* self) {
    DSPDescription d{};
    d.link.next = self;
    d.link.prev = self;
    d.link.data = nullptr;
    return d;
}

// A zero-filled description with the effect's name (cut to fit with its
// terminator), version, type, channels, parameter table and object size, and
// category 0 so that the factory builds a plain filter unit.
DSPDescription dspEffectDescription(const char* name, int unitType, int channels, int numParameters,
                                    DSPParameterDesc* params, int objectSize);
// Copies `filled` into an effect's static record, keeping the record's own link.
void dspPublishDescription(DSPDescription* target, const DSPDescription& filled);

// An effect's description function: the record filled from `describe` on the
// first call (thread-safe, once per effect), the same record afterwards.
template <DSPDescription (*describe)()>
DSPDescription* dspPublishOnce(DSPDescription* target) {
    static const bool s_filled = (dspPublishDescription(target, describe()), true);
    (void)s_filled;
    return target;
}

// The shared callback of effects with nothing to release or reset.
int dspNoOp(DSPState* state);

// The first steps of `create`: the engine's global state pointed at the unit's own.
void dspEffectEnter(DSPState* state);
// Every parameter to its default through the unit's own set operation, in
// index order; the first failure.
int dspEffectDefaults(DSPState* state);
// The system's output rate (the software format); 37 when there is none yet.
int dspEffectRate(DSPState* state, int* rate);

// The flagged channels among the block's lowest `channels` (at most 16).
unsigned int dspEffectMask(const DSPState* state, int channels);
// The common rules of `read`, true when they settle the block: a null input
// (nothing written) or no channel flagged (the block copied).
bool dspEffectSettled(const DSPState* state, const float* in, float* out, unsigned int length, int channels);
// Copies the channels whose bit is clear in `mask`.
void dspCopyUnflagged(const float* in, float* out, unsigned int length, int channels, unsigned int mask);
// Zeroes the channels whose bit is set in `mask`, copies the others.
void dspSilenceFlagged(const float* in, float* out, unsigned int length, int channels, unsigned int mask);

// How a parameter's value reads as text.
enum DSPTextKind : int {
    TONAL_DSP_TEXT_FIXED2,  // "%.02f"
    TONAL_DSP_TEXT_PERCENT, // value x 100, "%.1f"
    TONAL_DSP_TEXT_ONE,     // "%.1f"
    TONAL_DSP_TEXT_INT,     // "%d"
    TONAL_DSP_TEXT_SIX,     // "%f"
    TONAL_DSP_TEXT_ONOFF,   // "on" (1) or "off" (0)
    TONAL_DSP_TEXT_FREEZE,  // "FREEZE" (1) or "NORMAL" (0)
};
// Writes the value's text (at most 31 characters and the terminator); a null text writes nothing.
void dspFormatParameter(char* text, int kind, float value);
// The end of a getter: the value (when asked for) and its text; 0.
int dspReportParameter(float v, float* value, char* text, int kind);
// A getter over `count` values printed with "%.02f": an index outside them
// writes nothing; 0.
int dspReportFixed2(const float* values, int count, int index, float* value, char* text);

// Effects whose processing is still to come keep their parameters as set
// (an index outside the table is ignored) and pass every block through.
constexpr int TONAL_DSP_STORED_PARAMETERS = 16;
struct DSPStoredParameters {
    float values[TONAL_DSP_STORED_PARAMETERS];
};
int dspStoredSet(DSPState* state, int index, float value);
// `kinds` gives each parameter's text format.
int dspStoredGet(DSPState* state, int index, float* value, char* text, const int* kinds);
template <const int* kinds>
int dspStoredGetWith(DSPState* state, int index, float* value, char* text) {
    return dspStoredGet(state, index, value, text, kinds);
}
int dspPassThroughRead(DSPState* state, float* in, float* out, unsigned int length, int inChannels, int outChannels);
// The release and reset of these units: their buffers and histories arrive
// with their processing, so for now there is nothing to free or clear.
int dspStoredRelease(DSPState* state);
int dspStoredReset(DSPState* state);
// The description of such a unit: create (defaults), the pass-through read,
// the stored set and the given getter; release and reset are the units' own
// (`own`) or the shared no-op.
DSPDescription dspStoredDescription(const char* name, int unitType, int numParameters, DSPParameterDesc* params,
                                    DSPGetParamCallback getParameter, bool ownRelease, bool ownReset);

// The create of every effect without starting fields of its own.
int dspEffectCreate(DSPState* state);
// The create of a filter: defaults, the first design from them, and (when the
// filter has one) its reset to clear the histories.
int dspFilterCreate(DSPState* state, void (*design)(DSPState*), DSPResetCallback reset);

// The direct-form biquad of the high-pass and the equaliser:
// y = (b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2) x (1 / a0), with each channel's
// history {x1, x2, y1, y2}.
struct DSPBiquad {
    float b0, b1, b2, a0, a1, a2;
    float history[TONAL_DSP_EFFECT_CHANNELS][4];
};
// Clears the histories of all 16 channels; 0.
int dspBiquadReset(DSPBiquad* biquad);
// Runs the biquad over the flagged channels; `offset` is the filter type's
// shared alternating offset (see dspRunSamples for the order).
void dspBiquadRead(DSPBiquad* biquad, float* offset, const float* in, float* out, unsigned int length, int channels,
                   unsigned int mask);

// Runs `step(c, x)` on every flagged sample, frame by frame and channel by
// channel, and copies the unflagged ones. Blocks of 1, 2, 6 or 8 channels
// with all of them flagged take loops unrolled over the channels; the
// arithmetic and its order are those of the general loop.
template <int N, typename Step>
inline void dspRunUnrolled(const float* in, float* out, unsigned int length, Step& step) {
    for (unsigned int f = 0; f < length; ++f, in += N, out += N)
        for (int c = 0; c < N; ++c)
            out[c] = step(c, in[c]);
}

template <typename Step>
inline void dspRunSamples(const float* in, float* out, unsigned int length, int channels, unsigned int mask,
                          Step step) {
    const unsigned int all = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
    if (mask == all) {
        switch (channels) {
            case 1:
                return dspRunUnrolled<1>(in, out, length, step);
            case 2:
                return dspRunUnrolled<2>(in, out, length, step);
            case 6:
                return dspRunUnrolled<6>(in, out, length, step);
            case 8:
                return dspRunUnrolled<8>(in, out, length, step);
            default:
                break;
        }
    }
    for (unsigned int f = 0; f < length; ++f, in += channels, out += channels)
        for (int c = 0; c < channels; ++c)
            out[c] = c < 16 && (mask >> c & 1u) ? step(c, in[c]) : in[c];
}

} // namespace Tonal
