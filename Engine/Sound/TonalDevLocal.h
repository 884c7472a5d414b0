// TonalDevLocal: the sound-engine device's seams, for its own file and its tests.
//
// The device reaches the engine through one table of entry points. The program
// keeps the engine's own; a test puts a table of wrappers in its place to record
// every call with its arguments, to fail a chosen call or to check that the
// device's lock is held. Nothing here is for the rest of the sound module, which
// sees the device through SndEngineDevice() only.
#pragma once

#include "External/Src/Tonal/src/tonal_system.h"

#include <cstdint>

// The engine entry points the device calls, in the engine's own signatures.
struct TonalDevApi {
    int (*systemCreate)(TONAL_SYSTEM** system);
    int (*systemRelease)(TONAL_SYSTEM* system);
    int (*systemSetOutput)(TONAL_SYSTEM* system, int outputType);
    int (*systemGetNumDrivers)(TONAL_SYSTEM* system, int* count);
    int (*systemGetDriverInfo)(TONAL_SYSTEM* system, int id, char* name, int nameLength, void* guid);
    int (*systemGetDriverCaps)(TONAL_SYSTEM* system, int id, unsigned int* caps, int* minRate, int* maxRate,
                               int* speakerMode);
    int (*systemSetSoftwareChannels)(TONAL_SYSTEM* system, int count);
    int (*systemSetDSPBufferSize)(TONAL_SYSTEM* system, unsigned int length, int count);
    int (*systemSetSpeakerMode)(TONAL_SYSTEM* system, int speakerMode);
    int (*systemInit)(TONAL_SYSTEM* system, int maxChannels, unsigned int flags, void* driverData);
    int (*systemUpdate)(TONAL_SYSTEM* system);
    int (*systemSet3DSettings)(TONAL_SYSTEM* system, float dopplerScale, float distanceFactor, float rolloffScale);
    int (*systemSet3DListenerAttributes)(TONAL_SYSTEM* system, int listener, const float* position,
                                         const float* velocity, const float* forward, const float* up);
    int (*systemGetHardwareChannels)(TONAL_SYSTEM* system, int* hw2D, int* hw3D, int* total);
    int (*systemCreateSound)(TONAL_SYSTEM* system, const char* nameOrData, unsigned int mode, void* exInfo,
                             TONAL_SOUND** sound);
    int (*systemPlaySound)(TONAL_SYSTEM* system, int channelIndex, TONAL_SOUND* sound, bool paused,
                           TONAL_CHANNEL* channel);
    int (*soundRelease)(TONAL_SOUND* sound);
    int (*soundLock)(TONAL_SOUND* sound, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
                     unsigned int* len1, unsigned int* len2);
    int (*soundUnlock)(TONAL_SOUND* sound, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
    int (*channelStop)(TONAL_CHANNEL channel);
    int (*channelSetPaused)(TONAL_CHANNEL channel, bool paused);
    int (*channelSetVolume)(TONAL_CHANNEL channel, float volume);
    int (*channelSetFrequency)(TONAL_CHANNEL channel, float frequency);
    int (*channelSetPan)(TONAL_CHANNEL channel, float pan);
    int (*channelGetPosition)(TONAL_CHANNEL channel, unsigned int* position, int timeUnit);
    int (*channelSet3DAttributes)(TONAL_CHANNEL channel, const float* position, const float* velocity);
    int (*channelSet3DMinMaxDistance)(TONAL_CHANNEL channel, float minDistance, float maxDistance);
    int (*channelIsPlaying)(TONAL_CHANNEL channel, bool* playing);
    int (*channelSetLoopCount)(TONAL_CHANNEL channel, int count);
};

// The engine's own entry points.
const TonalDevApi* TonalDevEngineApi();
// Test hook: the table the device calls from now on (null: the engine's own).
void TonalDevSetApiForTests(const TonalDevApi* api);

// Test hook: an output type chosen right after the system object is made (5, the
// WAV writer, renders the mix to a file); 0 keeps the engine's default.
void TonalDevSetOutputForTests(int outputType);

// Test hook: where the device information goes in place of the error reports.
typedef void (*TonalDevReportProc)(const char* title, const char* text);
void TonalDevSetReportHookForTests(TonalDevReportProc proc);

// True when the calling thread holds the device's lock.
bool TonalDevLockHeldByCaller();
// The open system object (null while the device is closed).
TONAL_SYSTEM* TonalDevGetSystem();
// Back to the start of a run: closed, every setting at its start value, the device
// information not yet reported, the table and hooks the program's own.
void TonalDevResetForTests();

// The engine mode a device sound of these flags is created with.
unsigned int TonalDevModeOf(uint32_t flags);

// The silence buffer: eight seconds of 44,100 Hz 16-bit stereo.
constexpr uint32_t TONALDEV_SILENCE_BYTES = 1411200;
