// tonal_dsp_oscillator: the "TONAL Oscillator" unit (type 2), a test-tone
// generator with one channel of its own that ignores its input's values.
//
// Six waveforms share one phase: sine (phase in radians), square, saw up and
// saw down (phase 0 ... 1), triangle (phase -1 ... 1) and noise. Square and
// triangle turn at every pass of the phase, so one of their cycles takes two
// passes: they sound at half the set frequency, as this unit always has. A
// parameter change restarts their direction at +1 and keeps the phase, so a
// switch from sine to a saw can start above 1 and settle one step a sample.
// The noise draws from the engine's process-wide generator (channelRandom).
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_effect.h"

namespace Tonal {

enum DSPOscillatorWaveform : int {
    TONAL_OSC_SINE = 0,
    TONAL_OSC_SQUARE = 1,
    TONAL_OSC_SAW_UP = 2,
    TONAL_OSC_SAW_DOWN = 3,
    TONAL_OSC_TRIANGLE = 4,
    TONAL_OSC_NOISE = 5,
};

struct DSPOscillatorState {
    float increment; // frequency / rate
    int waveform;
    float frequency; // Hz
    int direction;   // +1 or -1
    float phase;
};

} // namespace Tonal
