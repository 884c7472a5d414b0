// tonal_system: the sound engine's flat entry points.
//
// Each entry point checks its handle and forwards to the system, sound or
// channel object, returning that object's result code unchanged. A system
// handle is valid while the system is on the process-wide list (a null or
// released one gives 36); a sound handle is only checked for null; a channel
// handle is decoded by the channel's handle check, and a failed check leaves
// 0 or false in the output argument. The entry points take no lock: the caller
// serialises them.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"

#include <stdint.h>

namespace Tonal {
class SoundI;
} // namespace Tonal

typedef Tonal::SystemI TONAL_SYSTEM;
typedef Tonal::SoundI TONAL_SOUND;
typedef uint32_t TONAL_CHANNEL;

int TONAL_System_Create(TONAL_SYSTEM** system);
int TONAL_System_Release(TONAL_SYSTEM* system);
int TONAL_System_SetOutput(TONAL_SYSTEM* system, int outputType);
int TONAL_System_GetNumDrivers(TONAL_SYSTEM* system, int* count);
int TONAL_System_GetDriverInfo(TONAL_SYSTEM* system, int id, char* name, int nameLength, void* guid);
int TONAL_System_GetDriverCaps(TONAL_SYSTEM* system, int id, unsigned int* caps, int* minRate, int* maxRate,
                               int* speakerMode);
int TONAL_System_GetDriver(TONAL_SYSTEM* system, int* driver);
int TONAL_System_SetSoftwareChannels(TONAL_SYSTEM* system, int count);
int TONAL_System_SetDSPBufferSize(TONAL_SYSTEM* system, unsigned int length, int count);
int TONAL_System_SetSpeakerMode(TONAL_SYSTEM* system, int speakerMode);
int TONAL_System_Init(TONAL_SYSTEM* system, int maxChannels, unsigned int flags, void* driverData);
int TONAL_System_Update(TONAL_SYSTEM* system);
int TONAL_System_Set3DSettings(TONAL_SYSTEM* system, float dopplerScale, float distanceFactor, float rolloffScale);
int TONAL_System_Set3DListenerAttributes(TONAL_SYSTEM* system, int listener, const float* position,
                                         const float* velocity, const float* forward, const float* up);
int TONAL_System_GetHardwareChannels(TONAL_SYSTEM* system, int* hw2D, int* hw3D, int* total);
int TONAL_System_CreateSound(TONAL_SYSTEM* system, const char* nameOrData, unsigned int mode, void* exInfo,
                             TONAL_SOUND** sound);
int TONAL_System_PlaySound(TONAL_SYSTEM* system, int channelIndex, TONAL_SOUND* sound, bool paused,
                           TONAL_CHANNEL* channel);
int TONAL_System_GetChannel(TONAL_SYSTEM* system, int channelIndex, TONAL_CHANNEL* channel);

int TONAL_Sound_Release(TONAL_SOUND* sound);
int TONAL_Sound_Lock(TONAL_SOUND* sound, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
                     unsigned int* len1, unsigned int* len2);
int TONAL_Sound_Unlock(TONAL_SOUND* sound, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);

int TONAL_Channel_Stop(TONAL_CHANNEL channel);
int TONAL_Channel_SetPaused(TONAL_CHANNEL channel, bool paused);
int TONAL_Channel_SetVolume(TONAL_CHANNEL channel, float volume);
int TONAL_Channel_SetFrequency(TONAL_CHANNEL channel, float frequency);
int TONAL_Channel_SetPan(TONAL_CHANNEL channel, float pan);
int TONAL_Channel_GetPosition(TONAL_CHANNEL channel, unsigned int* position, int timeUnit);
int TONAL_Channel_Set3DAttributes(TONAL_CHANNEL channel, const float* position, const float* velocity);
int TONAL_Channel_Set3DMinMaxDistance(TONAL_CHANNEL channel, float minDistance, float maxDistance);
int TONAL_Channel_IsPlaying(TONAL_CHANNEL channel, bool* playing);
int TONAL_Channel_SetLoopCount(TONAL_CHANNEL channel, int count);
