// tonal_dsp_itecho: the "TONAL IT Echo" unit (type 16): the tracker-style
// echo. Two sides at most, each with its own delay in a float ring, one
// wet/dry ratio and one feedback; channels above the second pass through.
//
// A side whose ring could not be allocated is treated as unflagged (copied).
// Rings change under the DSP lock. The pan-delay switch is stored and
// reported only: the two delays are never swapped.
#pragma once

namespace Tonal {

struct DSPItEchoState {
    float wetMix;                // 0 to 1
    float feedback;              // 0 to 1
    float leftDelay, rightDelay; // ms
    int panDelay;
    float* buffer[2];
    unsigned int bufferBytes[2];
    int position[2];
    int length[2]; // frames
    int sampleRate;
    unsigned short lastSpeakerMask;
};

} // namespace Tonal
