// tonal_dsp_reverb: the "TONAL Reverb" unit (type 13), a stereo reverberator
// of the Freeverb kind.
//
// The two input channels are summed and fed through eight parallel damped
// combs and four series all-passes per side; a width control cross-mixes the
// sides. "Mode" 1 freezes the tail: no new input, combs feeding back at 1
// without damping. The whole model, buffers included, lives inside the unit
// object, so the unit allocates nothing. The buffer lengths are fixed (they do
// not follow the rate). Values whose exponent bits are all zero (zero or
// denormal) are read as 0, so the tail ends in exact zeros instead of slow
// denormal arithmetic. Parameter changes take the system's DSP lock, so the
// coefficients never change under a running block.
//
// A mono block (a unit on a mono channel or group) is the same sample on both
// sides: both run and only channel 0 is written, so the unit sounds as it
// would on dual-mono and touches nothing outside the block.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

constexpr int TONAL_REVERB_COMBS = 8;
constexpr int TONAL_REVERB_ALLPASSES = 4;
constexpr int TONAL_REVERB_STEREO_SPREAD = 23; // every right length is the left one plus this
// The combs' left lengths sum to 11,024 and the all-passes' to 1,563.
constexpr int TONAL_REVERB_BUFFER_FLOATS =
    2 * (11024 + 1563) + TONAL_REVERB_STEREO_SPREAD * (TONAL_REVERB_COMBS + TONAL_REVERB_ALLPASSES);

struct FreeverbComb {
    float feedback;
    float filterState;
    float damp1;
    float damp2;
    float* buffer;
    int32_t length;
    int32_t position;

    float step(float x);
};

struct FreeverbAllpass {
    float feedback;
    float* buffer;
    int32_t length;
    int32_t position;

    float step(float x);
};

// Parameter values are 0 to 1.
struct FreeverbModel {
    float gain, roomSize, roomSize1, damp, damp1, wet, wet1, wet2, dry, width, mode;
    FreeverbComb combL[TONAL_REVERB_COMBS];
    FreeverbComb combR[TONAL_REVERB_COMBS];
    FreeverbAllpass allpassL[TONAL_REVERB_ALLPASSES];
    FreeverbAllpass allpassR[TONAL_REVERB_ALLPASSES];
    float buffers[TONAL_REVERB_BUFFER_FLOATS];

    // Lays the buffers out and sets the starting values (the object is zero-filled).
    void construct();
    void setRoomSize(float v);
    float getRoomSize() const;
    void setDamp(float v);
    float getDamp() const;
    void setWet(float v);
    float getWet() const;
    void setDry(float v);
    float getDry() const;
    void setWidth(float v);
    float getWidth() const;
    void setMode(float v);
    float getMode() const;
    void update();
    // Silences every buffer, unless frozen.
    void mute();
};

} // namespace Tonal
