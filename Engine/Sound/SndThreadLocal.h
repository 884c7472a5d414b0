// SndThreadLocal: decode tasks and the thread "DsDecodeThread" that runs them: one-shot
// MP3 decodes into device buffers, ring refills of streamed sounds and fades.
//
// The game thread creates, polls, reaps and destroys tasks; the decode thread runs them.
// The decode lock guards only the task queue and the finished list and is never held
// while a task runs or a device is called.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndLocal.h"

#include <cstdint>

HANDLE_TYPE(HDecodeTask);
constexpr uint32_t SND_DECODE_TASK_KEY = HandleKey('s', 'd', 'e', 'c');

// Wake intervals of the task kinds (ms).
constexpr uint32_t SND_INTERVAL_ONE_SHOT = 1;
constexpr uint32_t SND_INTERVAL_FADE = 50;
constexpr uint32_t SND_INTERVAL_STREAM = 166;
constexpr uint32_t SND_STREAM_RING_UNITS = 152; // refill units in an MP3 stream's ring
constexpr uint32_t SND_STREAM_SLACK = 32;       // bytes kept free before the play cursor

// A one-shot task (no SND_FLAG_STREAMING) decodes the whole data into a buffer; a stream
// task keeps a ring filled from it. The data must outlive the task.
HDecodeTask SndDecodeTaskCreate(uintptr_t file, const void* data, uint32_t size, uint32_t flags, SndFilter* filter);
// 0: not ready. 1: ready (the buffer, when there is one, gets a reference for the
// caller) or gone; the handle is closed and nulled unless it is a stream with a buffer.
int SndDecodeTaskPoll(HDecodeTask* task, DeviceSound* buffer, uint32_t* bytes, SndWaveFormat* format);
typedef void (*SndDecodeDoneProc)(uintptr_t data);
// proc(data) when the task is destroyed; at once when it is already gone.
void SndDecodeTaskOnDone(HDecodeTask task, SndDecodeDoneProc proc, uintptr_t data);
// A stream task over the interactive-music stream of that token (flags
// SND_FLAG_STREAMING); the stream stops when the task goes.
HDecodeTask SndDecodeTaskCreateMusicSource(uint32_t token);
// Lowers the buffer's volume from base to silence over fadeMs (a reference is taken).
void SndDecodeFade(DeviceSound buffer, uint32_t fadeMs, int32_t baseAttenuation);

// Tests: with manual stepping SndDecodeStart starts no thread and the test runs the
// scheduler's steps itself; the result is the wait the thread would take.
void SndDecodeSetManualForTests(bool manual);
uint32_t SndDecodeStepForTests();
unsigned SndDecodeTasksLive(); // created and not yet destroyed
bool SndDecodeThreadRunning();

// ---- interactive-music source ----------------------------------------------------------------
// The outside library's stream, by token (0: none). Without the library these answer
// no stream, unless a test installs its own source.
bool ArtistryLoad();
void ArtistryUnload();
uint32_t ArtistryStreamStart(const void* startRecord);
void ArtistryStreamStop(uint32_t token);
bool ArtistryStreamGetFormat(uint32_t token, SndWaveFormat* format);
uint32_t ArtistryStreamRead(uint32_t token, void* buffer, uint32_t bytes); // 0: nothing now
int32_t ArtistryStreamGetVolume(uint32_t token);
struct SndMusicSourceForTests {
    bool (*getFormat)(SndWaveFormat* format);
    uint32_t (*read)(void* buffer, uint32_t bytes);
    void (*stop)();
};
// Serves the stream calls for token 1 (null: back to none).
void SndSetMusicSourceForTests(const SndMusicSourceForTests* source);
const SndMusicSourceForTests* SndSeamMusicSource(); // null: none installed
