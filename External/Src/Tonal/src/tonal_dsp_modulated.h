// tonal_dsp_modulated: the ring the chorus and the flange share: 16-bit
// interleaved frames (as many samples a frame as the block has channels)
// followed by one guard frame that repeats frame 0, read at fractional
// offsets with linear interpolation between adjacent frames.
//
// The ring is allocated once, at creation, for the effect's largest delay and
// the larger of the output and the maximum input channel counts; a block whose
// frames would not fit (more channels than that) passes through untouched.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_pitchshift.h"
#include "External/Src/Tonal/src/tonal_dspi.h"

#include <stdint.h>

namespace Tonal {

struct DSPModulatedRing {
    int16_t* buffer;
    unsigned int bytes;
    int frames;   // frames in use; frame `frames` is the guard
    int position; // frame written next
};

// What the chorus and the flange both keep, first in their states.
struct DSPModulated {
    DSPModulatedRing ring;
    float phase; // turns, never wrapped
    float phaseStep;
    int sampleRate;
    float cosTable[TONAL_DSP_COS_TABLE];
};

// The create of either: the engine's global state, the table, the rate, the
// ring for delays up to `maxMs`, phase 0, then every parameter's default.
int dspModulatedCreate(DSPState* state, int maxMs);
// Their reset (position 0, the ring zeroed) and release (the ring freed).
int dspModulatedResetUnit(DSPState* state);
// The end of either's parameter change: when the delay changed (or no length
// is set yet) the ring takes `frames` (at least 4) and is reset; the phase
// step follows `rate` (Hz).
void dspModulatedRetune(DSPModulated* m, bool changed, int frames, float rate);
int dspModulatedReleaseUnit(DSPState* state);

// Allocates the ring for delays up to `maxMs` at `rate`: C x trunc(trunc(rate x
// maxMs) / 1000) x 2 + 1024 bytes, C the larger of the system's output and
// maximum input channel counts. 42 when it cannot.
int dspModulatedAllocate(DSPState* state, DSPModulatedRing* ring, int rate, int maxMs);
void dspModulatedFree(DSPModulatedRing* ring);
// Position 0 and every byte zeroed.
void dspModulatedReset(DSPModulatedRing* ring);
// Whether `channels`-wide frames, the guard included, lie inside the ring.
inline bool dspModulatedFits(const DSPModulatedRing* ring, int channels) {
    return ring->buffer && channels > 0 &&
           ((uint64_t)ring->frames + 1) * (uint64_t)channels * sizeof(int16_t) <= ring->bytes;
}
// Channel c at `offset` frames after the write position, interpolated.
inline float dspModulatedRead(const DSPModulatedRing* ring, int channels, int c, float offset) {
    const int i = (int)offset;
    const int k = (int)(((int64_t)i + ring->position) % ring->frames);
    const float a = offset - (float)i;
    const int16_t* at = ring->buffer + (size_t)k * channels + c;
    return (float)at[0] * (1.0f - a) + a * (float)at[channels];
}
// A value truncated and held to the 16-bit range, with its own sign.
inline int16_t dspModulatedStore(float v) {
    return v >= 32767.0f ? (int16_t)32767 : v <= -32768.0f ? (int16_t)-32768 : (int16_t)v;
}

} // namespace Tonal
