// PlatWinMm: the multimedia timer and the wave device counts over the virtual
// audio device.
//
// `timeSetEvent` starts a periodic timer whose callback runs on a thread of its
// own: on the real clock the thread sleeps to each due time with
// clock_nanosleep (TIMER_ABSTIME, so periods do not drift); on the test clock
// of Platform/Audio it runs one tick each time the clock reaches its due time,
// and the clock's advance waits for the tick to end. `timeKillEvent` stops the
// timer and waits for a tick in progress, unless called from that tick.
// Periods and ticks are recorded for tests, and a test can refuse timers.
#pragma once

#include "Platform/Audio/PlatAudio.h"

#include <stdint.h>

typedef void (*PlatTimerCallback)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                                  uintptr_t reserved2);

enum : uint32_t {
    PLAT_TIME_ONESHOT = 0,
    PLAT_TIME_PERIODIC = 1,
};

// A periodic timer of `periodMs` (at least 1); 0 when refused.
uint32_t timeSetEvent(uint32_t periodMs, uint32_t resolutionMs, PlatTimerCallback callback, uintptr_t user,
                      uint32_t flags);
// 0 when the timer existed and is now stopped, 97 (MMSYSERR_INVALPARAM) otherwise.
uint32_t timeKillEvent(uint32_t timerId);

// Active render and capture endpoints of the virtual device.
uint32_t waveOutGetNumDevs();
uint32_t waveInGetNumDevs();

// ---- wave-out ------------------------------------------------------------------------
// Device n is the n-th active render endpoint. An open device plays the
// headers written to it from the device clock; a header flagged to begin and
// end a loop with an endless loop count plays over and over. What it plays
// goes to the endpoint's sink.
struct PlatWaveOut;
typedef PlatWaveOut* PlatHWaveOut;

// The wave header: in-memory, shared with the caller, pointers pointer-sized.
struct PlatWaveHdr {
    char* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    PlatWaveHdr* next;
    uintptr_t reserved;
};

enum : uint32_t {
    PLAT_WHDR_DONE = 0x1,
    PLAT_WHDR_PREPARED = 0x2,
    PLAT_WHDR_BEGINLOOP = 0x4,
    PLAT_WHDR_ENDLOOP = 0x8,
    PLAT_WHDR_INQUEUE = 0x10,
};

// Results (the values are ours).
enum : uint32_t {
    PLAT_MMSYSERR_NOERROR = 0,
    PLAT_MMSYSERR_ERROR = 1,
    PLAT_MMSYSERR_BADDEVICEID = 2,
    PLAT_MMSYSERR_ALLOCATED = 4,
    PLAT_MMSYSERR_INVALHANDLE = 5,
    PLAT_MMSYSERR_NOMEM = 7,
    PLAT_MMSYSERR_INVALPARAM = 11,
    PLAT_WAVERR_BADFORMAT = 32,
    PLAT_WAVERR_UNPREPARED = 34,
};

struct PlatWaveOutCaps {
    char name[32];
};

enum : uint32_t { PLAT_TIME_BYTES = 4 };
struct PlatMmTime {
    uint32_t type;
    uint32_t bytes;
};

uint32_t waveOutGetDevCapsA(uintptr_t deviceId, PlatWaveOutCaps* caps, uint32_t size);
// `format` is the wave format record (18 bytes, or 40 extensible).
uint32_t waveOutOpen(PlatHWaveOut* handle, uint32_t deviceId, const void* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags);
uint32_t waveOutPrepareHeader(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size);
uint32_t waveOutUnprepareHeader(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size);
uint32_t waveOutWrite(PlatHWaveOut handle, PlatWaveHdr* header, uint32_t size);
// The bytes played since the open, as a 32-bit count that wraps.
uint32_t waveOutGetPosition(PlatHWaveOut handle, PlatMmTime* time, uint32_t size);
uint32_t waveOutReset(PlatHWaveOut handle);
uint32_t waveOutClose(PlatHWaveOut handle);

// ---- wave-in ---------------------------------------------------------------------------
// Device n is the n-th active capture endpoint. Once started, a driver thread
// fills the queued buffers in order from the endpoint's source at the device
// clock's pace and calls the callback with WIM_DATA for each.
struct PlatWaveIn;
typedef PlatWaveIn* PlatHWaveIn;
typedef void (*PlatWaveInCallback)(PlatHWaveIn device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                   uintptr_t param2);
enum : uint32_t { PLAT_CALLBACK_FUNCTION = 0x30000, PLAT_WIM_DATA = 0x3C0 };

uint32_t waveInGetDevCapsA(uintptr_t deviceId, PlatWaveOutCaps* caps, uint32_t size);
uint32_t waveInOpen(PlatHWaveIn* handle, uint32_t deviceId, const void* format, uintptr_t callback, uintptr_t instance,
                    uint32_t flags);
uint32_t waveInPrepareHeader(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size);
uint32_t waveInUnprepareHeader(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size);
uint32_t waveInAddBuffer(PlatHWaveIn handle, PlatWaveHdr* header, uint32_t size);
uint32_t waveInStart(PlatHWaveIn handle);
// Stops and hands every queued buffer back (marked done, no callback).
uint32_t waveInReset(PlatHWaveIn handle);
uint32_t waveInClose(PlatHWaveIn handle);

// ---- test controls ----------------------------------------------------------------------
// Refuses every timeSetEvent while set.
void PlatWinMmRefuseTimers(bool refuse);
// The period asked of the last timer made, and the ticks run by all timers.
uint32_t PlatWinMmLastPeriod();
uint64_t PlatWinMmTicks();
// Live timers (for leak checks).
int PlatWinMmLiveTimers();
// Formats a wave-out device accepts (all PCM and float ones when none set).
void PlatWinMmSetOutFormats(const char* endpointId, const PlatAudioFormat* formats, int count);
// Makes every later call of a kind answer `result` (0: works again).
enum PlatWinMmCall : int {
    PLAT_WINMM_OPEN,
    PLAT_WINMM_PREPARE,
    PLAT_WINMM_WRITE,
    PLAT_WINMM_IN_OPEN,
    PLAT_WINMM_IN_ADD,
    PLAT_WINMM_IN_START,
    PLAT_WINMM_CALLS
};
void PlatWinMmFail(PlatWinMmCall call, uint32_t result);
// The byte count a device opened next starts from (to reach the 32-bit wrap).
void PlatWinMmSetStartBytes(uint32_t bytes);
// Open wave-out devices and prepared headers (for leak checks); the format
// record the last open was handed.
int PlatWinMmOpenDevices();
// Buffers queued with wave-in devices, and open wave-in devices.
int PlatWinMmQueuedInBuffers();
int PlatWinMmOpenInDevices();
int PlatWinMmPreparedHeaders();
int PlatWinMmOpens();
void PlatWinMmLastOpenFormat(unsigned char out[40], int* bytes);
void PlatWinMmReset();
// Holds every timer's ticks back (a tick due while held is skipped) until released.
void PlatWinMmHoldTimers(bool hold);
