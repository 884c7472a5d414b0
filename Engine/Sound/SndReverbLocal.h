// SndReverbLocal: the listener's reverb environments and the per-sound occlusion, as
// the sound module's own files and the devices see them.
//
// Environments come from the reverb init file; the environment sounds that scripts
// start pick one each, and the blend of up to four of them, weighted by their volumes,
// is what the device is given. A 3-D sound's occlusion follows the map's line of sight
// from the listener, at most three rays a frame.
#pragma once

#include "Base/Services/Profile.h"

#include <cstdint>

// The listener's reverb environment: 23 values, in the order the devices read them.
struct SndEnvironment {
    int32_t RoomEffect;
    int32_t RoomEffectHF;
    int32_t RoomEffectLF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    int32_t Reflections;
    float ReflectionsDelay;
    float ReflectionsPan[3];
    float EchoTime;
    float EchoDepth;
    float ModulationTime;
    float ModulationDepth;
    int32_t Reverb;
    float ReverbDelay;
    float ReverbPan[3];
    float EnvironmentDiffusion;
    float AirAbsorptionHF;
};
static_assert(sizeof(SndEnvironment) == 23 * 4, "23 four-byte values");

// A sound's occlusion values (the buffer properties of the reverb devices).
struct SndOcclusion {
    int32_t Direct;
    int32_t DirectHF;
    int32_t Room;
    int32_t RoomHF;
    float RoomRolloffFactor;
    int32_t Obstruction;
    float OcclusionRoomRatio;
    float ObstructionLFRatio;
    int32_t Occlusion;
    float OcclusionLFRatio;
    int32_t Exclusion;
    float ExclusionLFRatio;
};
static_assert(sizeof(SndOcclusion) == 12 * 4, "12 four-byte values");

// What a sound keeps between its occlusion steps.
struct SndOcclusionState {
    // The sound clock's ms, compared by signed difference: seconds in a float lose
    // whole frames once the 32-bit tick is large. 0 before the first check.
    uint32_t nextCheckMs;
    float factor; // the line of sight's target volume
};

// A sound that sets the environment: the index its script chose and its attenuation.
struct SndEnvironmentSound {
    int32_t index;
    int32_t volume;
};

// The defaults of every field.
const SndEnvironment* SndEnvironmentDefaults();
void SndOcclusionDefaults(SndOcclusion* record);
// Every field into its range (OcclusionRoomRatio is not bounded).
void SndEnvironmentClamp(SndEnvironment* environment);
void SndOcclusionClamp(SndOcclusion* record);

// The environment table.
bool SndReverbLoadProfile(const char16_t* path); // SndReverbLoad's work; true with an environment
unsigned SndReverbCount();
const SndEnvironment* SndReverbGet(unsigned index); // null past the end
const SndEnvironment* SndReverbCurrent();           // what the device was last given
// SndReverbOff (SndLocal.h) sends the defaults with RoomEffect -10000 and no HF or LF
// room effect; SndReverbUpdate sends the blend of the first four environment sounds
// when it changed and reverb is allowed.
// Environment sounds in the order they joined (scripts add and remove them).
void SndReverbAddSound(const SndEnvironmentSound* sound);
void SndReverbRemoveSound(const SndEnvironmentSound* sound);

// The direct-path level: a volume factor (1.0 when the reverb file is read) ramped over
// rampMs; its attenuation caps every sound's Occlusion.
void SndDirectPathSet(float factor, uint32_t rampMs);
int32_t SndDirectPathAttenuation();
// The start of a frame's occlusion step: the ray count restarts, the level steps.
void SndOcclusionBeginFrame();
// One 3-D sound's occlusion for this frame: effects is its category's reverb send.
void SndOcclusionCompute(const float position[3], int32_t effects, SndOcclusion* record, SndOcclusionState* state);
