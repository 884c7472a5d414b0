// tonal_dsp_sfxreverb: the "SFX Reverb" unit (type 18), a room reverb set by
// environmental properties in millibels, seconds and percent.
//
// Parameter changes land in `pending` and are turned into engine targets at
// the start of the next processed block, on the mixer thread, so the engine
// is only ever touched there and no lock is needed. "Dry Level" alone acts at
// once (it is one float the block reads).
#pragma once

#include "External/Src/Tonal/lib/sfx/foreverb/aSfxDsp.h"

#include <stdint.h>

namespace Tonal {

struct SfxReverbProperties {
    int room;               // mB
    int roomHF;             // mB
    float roomRolloff;      // stored only
    float decayTime;        // s
    float decayHFRatio;     //
    int reflections;        // mB
    float reflectionsDelay; // s
    int reverb;             // mB
    float reverbDelay;      // s
    float diffusion;        // %
    float density;          // %
    float hfReference;      // Hz
};

struct SfxReverbEffect {
    ASfxDsp engine;
    int stageCount;
    SfxReverbProperties current;
    SfxReverbProperties pending;
    uint8_t dirty;
    float dryLevel; // mB, as set
    float dryGain;  // linear
    int roomLF;     // mB
    int pendingRoomLF;
    float lfReference; // Hz
    float pendingLfReference;
    int sampleRate;
    uint16_t lastSpeakerMask;
};

// The coefficient of a one-pole low-pass whose gain at `frequency` is `gain`.
float sfxOnePole(float gain, float frequency, int rate);

} // namespace Tonal
