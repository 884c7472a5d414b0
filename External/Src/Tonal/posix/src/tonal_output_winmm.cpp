// tonal_output_winmm: the WinMM output (see tonal_output_winmm.h).
#include "External/Src/Tonal/posix/src/tonal_output_winmm.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_thread.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/Com/PlatCom.h"
#include "Platform/WinMm/PlatWinMm.h"

#include <atomic>
#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Both flags on one header make that header a complete loop by itself, so the device repeats the
// whole play buffer with no second header queued behind it.
constexpr uint32_t kLoopFlags = PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP; // 12
constexpr int kCapsRate = 44100;
// 100 buffers of 5 ms make a capture ring of about half a second; both counters in the recording
// are reduced modulo this number to find a buffer.
constexpr int kRecordBuffers = 100;
constexpr int kRecordBufferMs = 5;

// One recording buffer's header and a copy of its data pointer.
struct RecordHeader {
    PlatWaveHdr header;
    char* data;
};

struct WinMMRecording {
    PlatHWaveIn waveIn;
    std::atomic<bool> running;
    // Buffers the record thread has taken back from the driver. Only that thread adds to it once
    // capture runs, and recordGetPosition derives the readable position from it.
    std::atomic<int32_t> processed;
    // Buffers the driver has reported full. The callback adds to it, and the distance to the
    // processed count is the work left for the record thread.
    std::atomic<int32_t> filled;
    // Header i covers the ring bytes starting at i * bufferBytes, so the order of the headers is
    // also the order of the sound in memory.
    RecordHeader headers[kRecordBuffers];
    unsigned char* ring;
    unsigned int bufferBytes;
    unsigned int blockAlign;
    unsigned int ringSamples;
    Thread* thread;
    int format;
};

// Allocated cleared, so a null or false field means that step was never done. closeOutput relies
// on this to undo an init that stopped halfway, or an instance that recordStart made without any
// playback device.
struct WinMMInstance {
    bool comInitialised;
    PlatHWaveOut waveOut;
    bool playing;
    unsigned char* buffer;
    unsigned int bufferBytes;
    int headerCount;
    PlatWaveHdr header;
    // The play position extended across the device's 32-bit wraps.
    bool positionRead;
    // The raw device count at the previous getPosition call; it has a meaning only once
    // positionRead is true.
    uint32_t lastBytes;
    uint64_t totalBytes;
    unsigned int frameBytes;
    unsigned int bufferSamples;
    WinMMRecording* recording; // while recording runs
};

// A null state and a state without an instance both give null, so callers need only one test.
WinMMInstance* instanceOf(OutputState* state) {
    return state ? (WinMMInstance*)state->pluginData : nullptr;
}

// Zero stands for a format whose sample size can't be computed; buildFormat and recordStart both
// treat it as unsupported.
int bitsOf(int format) {
    unsigned int bytes = 0;
    if (SystemI::samplesToBytes(1, 1, format, &bytes) != TONAL_OK)
        return 0;
    return (int)bytes * 8;
}

// The wave-out format: plain PCM for up to 16 bits and 2 channels, else
// extensible.
int buildFormat(WaveFormatRecord* record, int format, int channels, int rate) {
    const int bits = bitsOf(format);
    if (!bits || channels <= 0)
        return 0;
    return outputWriteWaveFormat(record, channels, rate, bits, format == TONAL_SOUND_FORMAT_PCMFLOAT,
                                 bits > 16 || channels > 2);
}

// WinMM numbers its devices from 0, so the valid ids for the other driver calls run from 0 to this
// count less one.
int getDriverCount(OutputState*, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = (int)waveOutGetNumDevs();
    return TONAL_OK;
}

int getDriverName(OutputState*, int id, char* name, int nameLength) {
    if (!name || nameLength <= 0)
        return TONAL_OK;
    PlatWaveOutCaps caps;
    if (waveOutGetDevCapsA((uintptr_t)id, &caps, sizeof(caps)) != PLAT_MMSYSERR_NOERROR)
        return TONAL_ERR_OUTPUT_INIT;
    // Forces a terminator into the last byte, so the copy below can't run past the array when a
    // device name fills it.
    caps.name[sizeof(caps.name) - 1] = 0;
    strCopyN(name, caps.name, nameLength);
    return TONAL_OK;
}

// Opens and closes the device once per test format; each that opens adds its bit.
int getDriverCaps(OutputState*, int id, unsigned int* caps) {
    if (!caps)
        return TONAL_ERR_INVALID_PARAM;
    static const struct {
        int format, channels;
        unsigned int bit;
    } kTests[] = {
        {TONAL_SOUND_FORMAT_PCM16, 8, 0x4},  {TONAL_SOUND_FORMAT_PCM8, 2, 0x8},
        {TONAL_SOUND_FORMAT_PCM16, 2, 0x10}, {TONAL_SOUND_FORMAT_PCM24, 2, 0x20},
        {TONAL_SOUND_FORMAT_PCM32, 2, 0x40}, {TONAL_SOUND_FORMAT_PCMFLOAT, 2, 0x80},
    };
    for (const auto& t : kTests) {
        WaveFormatRecord format;
        if (!buildFormat(&format, t.format, t.channels, kCapsRate))
            continue;
        PlatHWaveOut device = nullptr;
        if (waveOutOpen(&device, (uint32_t)id, format.bytes, 0, 0, 0) == PLAT_MMSYSERR_NOERROR) {
            *caps |= t.bit;
            waveOutClose(device);
        }
    }
    return TONAL_OK;
}

int recordStop(OutputState* state);

// The order matters. Recording ends first because it hangs off the instance freed here. The reset
// then makes the driver give up the looping header, which can't be unprepared while queued, and
// only after that may the buffer it points to be freed. Clearing pluginData at the end turns a
// second call into a no-op.
int closeOutput(OutputState* state) {
    WinMMInstance* w = instanceOf(state);
    if (!w)
        return TONAL_OK;
    recordStop(state);
    w->playing = false;
    if (w->waveOut) {
        waveOutReset(w->waveOut);
        if (w->header.flags & PLAT_WHDR_PREPARED)
            waveOutUnprepareHeader(w->waveOut, &w->header, sizeof(w->header));
    }
    w->header.flags = 0;
    w->header.loops = 0;
    w->headerCount = 0;
    if (w->buffer)
        TONAL_Memory_Free(w->buffer);
    if (w->waveOut)
        waveOutClose(w->waveOut);
    // Balances only a CoInitialize that succeeded; an extra call would take away a reference held
    // by other code on the thread.
    if (w->comInitialised)
        CoUninitialize();
    TONAL_Memory_Free(w);
    state->pluginData = nullptr;
    return TONAL_OK;
}

// Any earlier instance is closed first, which also ends a recording running on it. The new
// instance is attached to the state before anything can fail, so an error return leaves the
// partial work there for closeOutput to undo.
int init(OutputState* state, int driver, unsigned int, int* rate, int channels, int* format, int blockLength,
         int blockCount, void*) {
    if (!state || !rate || !format || *rate <= 0 || channels <= 0 || blockLength <= 0 || blockCount <= 0)
        return TONAL_ERR_INVALID_PARAM;
    closeOutput(state);
    WinMMInstance* w = (WinMMInstance*)TONAL_Memory_Calloc(sizeof(WinMMInstance));
    if (!w)
        return TONAL_ERR_MEMORY;
    state->pluginData = w;
    // Non-negative results include the one saying COM was already initialised on this thread; that
    // one must be balanced by CoUninitialize too.
    if (CoInitialize(nullptr) >= 0)
        w->comInitialised = true;
    WaveFormatRecord record;
    if (!buildFormat(&record, *format, channels, *rate))
        return TONAL_ERR_FORMAT;
    const uint32_t opened = waveOutOpen(&w->waveOut, (uint32_t)driver, record.bytes, 0, 0, 0);
    if (opened != PLAT_MMSYSERR_NOERROR) {
        // Makes sure closeOutput won't reset or close a device that never opened.
        w->waveOut = nullptr;
        return opened == PLAT_WAVERR_BADFORMAT     ? TONAL_ERR_FORMAT
               : opened == PLAT_MMSYSERR_ALLOCATED ? TONAL_ERR_OUTPUT_ALLOCATED
                                                   : TONAL_ERR_OUTPUT_INIT;
    }
    // Multiplied in 64 bits so that the range check below sees the true product: 65536 by 65536 is
    // 2^32 and is refused, where 32 bits would have given 0. A usual case is 1024 samples by 4
    // blocks, 4096 samples, which in 16-bit stereo is 16384 bytes and 4 bytes a frame.
    const uint64_t samples = (uint64_t)blockLength * (uint64_t)blockCount;
    unsigned int bytes = 0;
    if (samples > 0xFFFFFFFFu ||
        SystemI::samplesToBytes((unsigned int)samples, channels, *format, &bytes) != TONAL_OK || !bytes)
        return TONAL_ERR_MEMORY;
    // Cleared: the device loops over the whole buffer from the start on, and
    // each block is written only once the device has played it.
    w->buffer = (unsigned char*)TONAL_Memory_Calloc(bytes);
    if (!w->buffer)
        return TONAL_ERR_MEMORY;
    w->bufferBytes = bytes;
    w->bufferSamples = (unsigned int)samples;
    w->frameBytes = bytes / (unsigned int)samples;
    w->header.data = (char*)w->buffer;
    w->header.bufferLength = bytes;
    w->header.bytesRecorded = 0;
    w->header.user = 0;
    // The loop flags and count must be in place before the header is prepared and written, because
    // the driver reads them from there.
    w->header.flags = kLoopFlags;
    w->header.loops = 0xFFFFFFFFu;
    w->headerCount = 1;
    if (waveOutPrepareHeader(w->waveOut, &w->header, sizeof(w->header)) != PLAT_MMSYSERR_NOERROR) {
        w->playing = false;
        return TONAL_ERR_OUTPUT_CREATE_BUFFER;
    }
    return TONAL_OK;
}

int getHandle(OutputState* state, void** handle) {
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    WinMMInstance* w = instanceOf(state);
    *handle = w ? (void*)w->waveOut : nullptr;
    return TONAL_OK;
}

// The feed starts first, then a single write queues the whole buffer. As the header loops, no
// further write is needed; later blocks are placed straight into the memory being played. It needs
// a successful init, which prepared the header.
int start(OutputState* state) {
    WinMMInstance* w = instanceOf(state);
    if (!w || !w->waveOut)
        return TONAL_ERR_UNINITIALIZED;
    int result = ((OutputPolled*)state->output)->start();
    if (result != TONAL_OK)
        return result;
    w->playing = true;
    if (waveOutWrite(w->waveOut, &w->header, sizeof(w->header)) != PLAT_MMSYSERR_NOERROR) {
        w->playing = false;
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

// The feed stops before the device does. The reset returns the header to the program but leaves it
// prepared and the buffer allocated, so start can queue it again without another init.
int stop(OutputState* state) {
    if (!state || !state->output)
        return TONAL_ERR_INVALID_PARAM;
    ((OutputPolled*)state->output)->stop();
    WinMMInstance* w = instanceOf(state);
    if (w) {
        w->playing = false;
        if (w->waveOut)
            waveOutReset(w->waveOut);
    }
    return TONAL_OK;
}

// The byte count wraps at 2^32: its differences are added up in 64 bits and
// turned into samples in 64 bits, modulo the play buffer.
int getPosition(OutputState* state, unsigned int* position) {
    WinMMInstance* w = instanceOf(state);
    if (!w || !position || !w->waveOut || !w->frameBytes || !w->bufferSamples)
        return TONAL_ERR_INVALID_PARAM;
    PlatMmTime time = {PLAT_TIME_BYTES, 0};
    if (waveOutGetPosition(w->waveOut, &time, sizeof(time)) != PLAT_MMSYSERR_NOERROR)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    if (!w->positionRead) {
        w->totalBytes = time.bytes;
        w->positionRead = true;
    } else {
        // The unsigned 32-bit difference stays right across a wrap: from 0xFFFFFF00 to 0x100 gives
        // 0x200, so 512 bytes are added. This holds as long as fewer than 2^32 bytes play between
        // two calls. With 4-byte frames and a 4096-sample buffer, a total of 20000 bytes is sample
        // 5000, reported as 904.
        w->totalBytes += (uint32_t)(time.bytes - w->lastBytes);
    }
    w->lastBytes = time.bytes;
    *position = (unsigned int)(w->totalBytes / w->frameBytes % w->bufferSamples);
    return TONAL_OK;
}

int lock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
         unsigned int* len2) {
    WinMMInstance* w = instanceOf(state);
    if (!w)
        return TONAL_ERR_INVALID_PARAM;
    return outputRingLock(w->buffer, w->bufferBytes, offset, length, ptr1, ptr2, len1, len2);
}

// ---- recording ----------------------------------------------------------------------------

int recordGetDriverCount(OutputState*, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = (int)waveInGetNumDevs();
    return TONAL_OK;
}

int recordGetDriverInfo(OutputState*, int id, char* name, int nameLength, void*) {
    if (!name || nameLength <= 0)
        return TONAL_OK;
    PlatWaveOutCaps caps;
    if (waveInGetDevCapsA((uintptr_t)id, &caps, sizeof(caps)) != PLAT_MMSYSERR_NOERROR)
        return TONAL_ERR_OUTPUT_INIT;
    caps.name[sizeof(caps.name) - 1] = 0;
    // Copies at most one less than the room given, then sets the last byte, so the name is
    // terminated whatever its length.
    strCopyN(name, caps.name, nameLength - 1);
    name[nameLength - 1] = 0;
    return TONAL_OK;
}

// The driver filled a buffer: count it and wake the record thread.
void waveInCallback(PlatHWaveIn, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    WinMMRecording* r = (WinMMRecording*)instance;
    if (message != PLAT_WIM_DATA || !r->running.load() || !r->thread)
        return;
    r->filled.fetch_add(1);
    r->thread->wake();
}

// Each wake-up: the buffers filled since the last are taken from the driver
// (readable now), and the one read before each goes back to it, so 99 are
// always with the driver and the newest filled one is held for reading.
int recordThreadBody(void* data) {
    WinMMRecording* r = (WinMMRecording*)data;
    // Works from the two counts rather than one buffer per wake-up, so wake-ups that merge lose
    // nothing: with 1 processed and 3 filled, two rounds run.
    while (r->running.load() && r->processed.load() < r->filled.load()) {
        const int i = r->processed.load() % kRecordBuffers;
        waveInUnprepareHeader(r->waveIn, &r->headers[i].header, sizeof(PlatWaveHdr));
        // The neighbour before i in the ring: 6 for i = 7, and 99 for i = 0. On the very first
        // round that is buffer 99, which recordStart held back for this purpose.
        const int j = i == 0 ? kRecordBuffers - 1 : i - 1;
        waveInPrepareHeader(r->waveIn, &r->headers[j].header, sizeof(PlatWaveHdr));
        waveInAddBuffer(r->waveIn, &r->headers[j].header, sizeof(PlatWaveHdr));
        // Counted last, so recordGetPosition moves past buffer i only after the driver has
        // released it.
        r->processed.fetch_add(1);
    }
    return TONAL_OK;
}

// The device goes first (its close waits for a callback in flight, which may
// still wake the record thread), then the thread, then the ring.
void freeRecording(WinMMRecording* r) {
    // Cleared before the reset, so that the callback ignores the buffers it returns and the record
    // thread leaves its loop.
    r->running = false;
    if (r->waveIn) {
        waveInReset(r->waveIn);
        for (RecordHeader& h : r->headers)
            if (h.header.flags & PLAT_WHDR_PREPARED)
                waveInUnprepareHeader(r->waveIn, &h.header, sizeof(PlatWaveHdr));
        waveInClose(r->waveIn);
        r->waveIn = nullptr;
    }
    if (r->thread) {
        r->thread->close();
        // The object was built by placement new in memory from the library's allocator, so
        // destruction and freeing are separate steps.
        r->thread->~Thread();
        TONAL_Memory_Free(r->thread);
    }
    if (r->ring)
        TONAL_Memory_Free(r->ring);
    r->~WinMMRecording();
    TONAL_Memory_Free(r);
}

int recordStart(OutputState* state, int driver, void* soundPointer, bool) {
    Sample* sound = (Sample*)soundPointer;
    if (!state || !sound || !sound->m_length)
        return TONAL_ERR_INVALID_PARAM;
    // Recording works without a playback device: when init hasn't run, an instance holding nothing
    // but the recording is made here, and closeOutput frees it later.
    if (!state->pluginData && !(state->pluginData = TONAL_Memory_Calloc(sizeof(WinMMInstance))))
        return TONAL_ERR_MEMORY;
    WinMMInstance* w = instanceOf(state);
    recordStop(state);
    const int bits = bitsOf(sound->m_format);
    const int channels = sound->m_channels;
    const int rate = (int)sound->m_defaultFrequency;
    if (!bits || channels <= 0 || rate <= 0)
        return TONAL_ERR_FORMAT;
    WaveFormatRecord format;
    outputWriteWaveFormat(&format, channels, rate, bits, sound->m_format == TONAL_SOUND_FORMAT_PCMFLOAT, true);
    void* memory = TONAL_Memory_Calloc(sizeof(WinMMRecording));
    if (!memory)
        return TONAL_ERR_MEMORY;
    WinMMRecording* r = new (memory) WinMMRecording;
    r->blockAlign = (unsigned int)(bits * channels / 8);
    // Whole frames only, rounded down. At 44100 Hz, 5 ms is 220 frames, so 16-bit stereo has 880
    // bytes a buffer and 88000 in the ring. A rate below 200 Hz gives 0 frames, and the ring
    // allocation below then reports an error.
    r->bufferBytes = (unsigned int)(rate * kRecordBufferMs / 1000) * r->blockAlign;
    r->ringSamples = (unsigned int)(rate * kRecordBufferMs / 1000) * kRecordBuffers;
    r->format = sound->m_format;
    const uint32_t opened = waveInOpen(&r->waveIn, (uint32_t)driver, format.bytes, (uintptr_t)waveInCallback,
                                       (uintptr_t)r, PLAT_CALLBACK_FUNCTION);
    if (opened != PLAT_MMSYSERR_NOERROR) {
        r->waveIn = nullptr;
        freeRecording(r);
        return opened == PLAT_MMSYSERR_ALLOCATED ? TONAL_ERR_OUTPUT_ALLOCATED
               : opened == PLAT_WAVERR_BADFORMAT ? TONAL_ERR_OUTPUT_FORMAT
                                                 : TONAL_ERR_OUTPUT_CREATE_BUFFER;
    }
    r->ring = r->bufferBytes ? (unsigned char*)TONAL_Memory_Calloc(r->bufferBytes * kRecordBuffers) : nullptr;
    if (!r->ring) {
        freeRecording(r);
        return TONAL_ERR_MEMORY;
    }
    for (int i = 0; i < kRecordBuffers; ++i) {
        PlatWaveHdr& h = r->headers[i].header;
        h.data = (char*)r->ring + (size_t)i * r->bufferBytes;
        h.bufferLength = r->bufferBytes;
        h.bytesRecorded = r->bufferBytes;
        h.user = (uintptr_t)i;
        h.flags = 0;
        h.loops = 0;
        r->headers[i].data = h.data;
    }
    // Queues buffers 0 to 98 in ring order. The driver fills buffers in the order they were added,
    // and the record thread keeps adding them in that order, so the sound runs through the ring in
    // sequence.
    for (int i = 0; i < kRecordBuffers - 1; ++i)
        if (waveInPrepareHeader(r->waveIn, &r->headers[i].header, sizeof(PlatWaveHdr)) != PLAT_MMSYSERR_NOERROR ||
            waveInAddBuffer(r->waveIn, &r->headers[i].header, sizeof(PlatWaveHdr)) != PLAT_MMSYSERR_NOERROR) {
            r->running = false;
            freeRecording(r);
            return TONAL_ERR_OUTPUT_CREATE_BUFFER;
        }
    // The counters and the running flag are set before the thread exists and before capture
    // starts, since the callback and the thread body both act on them at once.
    r->processed = 0;
    r->filled = 0;
    r->running = true;
    memory = TONAL_Memory_Calloc(sizeof(Thread));
    if (!memory) {
        r->running = false;
        freeRecording(r);
        return TONAL_ERR_MEMORY;
    }
    r->thread = new (memory) Thread;
    int result = r->thread->create("TONAL Record thread", recordThreadBody, r, 3, 16384, true, 0);
    if (result != TONAL_OK) {
        r->running = false;
        freeRecording(r);
        return result;
    }
    // Capture starts only when the thread is there to be woken; until now the queued buffers stay
    // untouched.
    if (waveInStart(r->waveIn) != PLAT_MMSYSERR_NOERROR) {
        r->running = false;
        freeRecording(r);
        return TONAL_ERR_RECORD;
    }
    Output* output = state->output;
    output->m_recordRate = rate;
    output->m_recordFormat = sound->m_format;
    output->m_recordBufferLength = r->bufferBytes * kRecordBuffers;
    // Published last, so recordLock and recordGetPosition never meet a half-built recording. Each
    // failure above leaves this pointer null, as recordStop cleared it.
    w->recording = r;
    return TONAL_OK;
}

// Does nothing when no recording runs, which lets recordStart and closeOutput call it without
// asking first. The pointer is detached before the memory goes.
int recordStop(OutputState* state) {
    WinMMInstance* w = instanceOf(state);
    if (!w || !w->recording)
        return TONAL_OK;
    WinMMRecording* r = w->recording;
    w->recording = nullptr;
    r->running = false;
    freeRecording(r);
    return TONAL_OK;
}

// The position is in samples and advances a whole buffer at a time. With 880-byte buffers and
// 4-byte frames, 3 processed buffers give 660, and after 100 the position is back at 0.
int recordGetPosition(OutputState* state, unsigned int* position) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    WinMMInstance* w = instanceOf(state);
    WinMMRecording* r = w ? w->recording : nullptr;
    if (!r || !r->blockAlign)
        return TONAL_ERR_INTERNAL;
    *position = (unsigned int)(r->processed.load() % kRecordBuffers) * r->bufferBytes / r->blockAlign;
    return TONAL_OK;
}

int recordLock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
               unsigned int* len1, unsigned int* len2) {
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    WinMMInstance* w = instanceOf(state);
    WinMMRecording* r = w ? w->recording : nullptr;
    const unsigned int size = r ? r->bufferBytes * kRecordBuffers : 0;
    // Offsets are in bytes and must lie inside the ring. Otherwise the pointers and lengths are
    // cleared, so a caller that misses the error finds nothing to read.
    if (!r || offset >= size) {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return TONAL_ERR_INVALID_PARAM;
    }
    return outputRingLock(r->ring, size, offset, length, ptr1, ptr2, len1, len2);
}

OutputDescription makeDescription() {
    OutputDescription d;
    // Entries not assigned below stay null or zero.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL WinMM Output";
    d.version = 0x10100;
    d.polled = 1;
    d.getDriverCount = getDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCaps = getDriverCaps;
    d.init = init;
    d.close = closeOutput;
    d.getHandle = getHandle;
    d.getPosition = getPosition;
    d.lock = lock;
    d.start = start;
    d.stop = stop;
    d.recordGetDriverCount = recordGetDriverCount;
    d.recordGetDriverInfo = recordGetDriverInfo;
    d.recordStart = recordStart;
    d.recordStop = recordStop;
    d.recordGetPosition = recordGetPosition;
    d.recordLock = recordLock;
    d.outputType = TONAL_OUTPUTTYPE_WINMM;
    return d;
}

} // namespace

const OutputDescription* outputWinMMDescription() {
    // Built on the first call and kept until the program ends, so callers may hold the pointer and
    // must not free it.
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
