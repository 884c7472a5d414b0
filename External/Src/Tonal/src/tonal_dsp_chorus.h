// tonal_dsp_chorus: the "TONAL Chorus" unit's state (see tonal_dsp_chorus.cpp).
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_modulated.h"

namespace Tonal {

struct DSPChorusState {
    DSPModulated common; // first: the shared create, reset and release use it
    float depth, dryMix;
    float tapLevel[3];
    float feedback;
    float delay;  // ms
    float rate;   // Hz
    float tap[3]; // frames ahead of the write position
    unsigned short lastSpeakerMask;
};

} // namespace Tonal
