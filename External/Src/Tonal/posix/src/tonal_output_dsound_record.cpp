// tonal_output_dsound_record: recording through DirectSound capture (see
// tonal_output_dsound.h).
//
// The capture device lives only while recording; the capture driver list
// lives until the output closes. The engine's capture path copies from what
// `recordLock` hands out, so a refused lock hands out nothing rather than
// whatever the caller's variables held.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/DSound/PlatDSound.h"

#include <string.h>

namespace Tonal {

namespace {

// `ds` keeps the library's entry points as untyped pointers; these give them their signatures at
// the call.
typedef PlatHResult (*CreateCaptureFn)(const PlatGuid* device, PlatDirectSoundCapture** out, void* outer);
typedef PlatHResult (*EnumerateFn)(PlatDSEnumCallback callback, void* context);

OutputDSound* of(OutputState* state) {
    return state ? outputDSoundOf(state->output) : nullptr;
}

// Fills the driver list once. Later calls return at once until `m_recordDriversEnumerated` is
// cleared, and a library that fails to load leaves it clear, so the next call tries again.
int recordEnumerate(OutputDSound* ds) {
    Output* output = ds->output;
    if (output->m_recordDriversEnumerated)
        return TONAL_OK;
    int result = outputDSoundLoadLibrary(ds);
    if (result != TONAL_OK)
        return result;
    // Names left from an earlier walk are freed first, since the callback fills the same array
    // from the start.
    for (char*& name : ds->recordDriverNames)
        if (name) {
            TONAL_Memory_Free(name);
            name = nullptr;
        }
    ds->recordDriverCount = 0;
    DSoundDriverList list = {ds->recordDriverNames, ds->recordDriverGuids, &ds->recordDriverCount};
    // A library without the enumeration entry is not an error: the list stays empty and still
    // counts as enumerated.
    if (ds->captureEnumerate)
        ((EnumerateFn)ds->captureEnumerate)(outputDSoundAddDriver, &list);
    output->m_recordDriversEnumerated = true;
    return TONAL_OK;
}

int recordGetDriverCount(OutputState* state, int* count) {
    OutputDSound* ds = of(state);
    if (!count || !ds)
        return TONAL_ERR_INVALID_PARAM;
    const int result = recordEnumerate(ds);
    *count = result == TONAL_OK ? ds->recordDriverCount : 0;
    return result;
}

int recordGetDriverInfo(OutputState* state, int id, char* name, int nameLength, void* guid) {
    OutputDSound* ds = of(state);
    if (!ds)
        return TONAL_ERR_INVALID_PARAM;
    const int result = recordEnumerate(ds);
    if (result != TONAL_OK)
        return result;
    // The list is only a view of the arrays in `ds`, so it can be put together anew for each call.
    DSoundDriverList list = {ds->recordDriverNames, ds->recordDriverGuids, &ds->recordDriverCount};
    return outputDSoundDriverInfo(list, id, name, nameLength, guid);
}

// Opens the device, then the buffer, then starts it. Each is stored in `ds` as soon as it exists,
// so outputDSoundRecordStop can undo whatever was reached when a later step fails.
int recordStart(OutputState* state, int driver, void* soundPointer, bool loop) {
    OutputDSound* ds = of(state);
    Sample* sound = (Sample*)soundPointer;
    if (!ds || !sound)
        return TONAL_ERR_INVALID_PARAM;
    int result = recordEnumerate(ds);
    if (result != TONAL_OK)
        return result;
    // `ds` holds one device and one buffer, so a running recording is released before its pointers
    // are overwritten.
    outputDSoundRecordStop(state);
    // An index outside the list, such as -1, gives a null GUID, which DirectSound takes as the
    // default capture device.
    const PlatGuid* guid =
        driver >= 0 && driver < ds->recordDriverCount ? (const PlatGuid*)ds->recordDriverGuids[driver] : nullptr;
    PlatDirectSoundCapture* capture = nullptr;
    if (!ds->createCapture || ((CreateCaptureFn)ds->createCapture)(guid, &capture, nullptr) < 0 || !capture)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    ds->capture = capture;
    Output* output = ds->output;
    int bits = 0;
    SystemI::bitsOfFormat(sound->m_format, &bits);
    const int rate = (int)sound->m_defaultFrequency;
    // Bytes per sample frame: 16 bits and 2 channels give 16 * 2 / 8 = 4.
    const unsigned int block = (unsigned int)(bits * sound->m_channels / 8);
    WaveFormatRecord format;
    // A format with no bit count leaves `bits` at 0 and is refused here, as are a zero block and a
    // rate of zero or less.
    if (!bits || !block || rate <= 0 ||
        !outputWriteWaveFormat(&format, sound->m_channels, rate, bits, sound->m_format == TONAL_SOUND_FORMAT_PCMFLOAT,
                               true)) {
        outputDSoundRecordStop(state);
        return TONAL_ERR_FORMAT;
    }
    PlatDSCBufferDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.size = sizeof(desc);
    // The capture buffer is as long as the sound: one second of 16-bit stereo at 44,100 Hz is 4 *
    // 44,100 = 176,400 bytes.
    desc.bufferBytes = block * sound->m_length;
    desc.format = format.bytes;
    PlatDirectSoundCaptureBuffer* buffer = nullptr;
    if (capture->CreateCaptureBuffer(&desc, &buffer, nullptr) < 0 || !buffer) {
        outputDSoundRecordStop(state);
        return TONAL_ERR_FORMAT;
    }
    ds->captureBuffer = buffer;
    output->m_recordFormat = sound->m_format;
    output->m_recordRate = rate;
    output->m_recordBufferLength = desc.bufferBytes;
    // Without the looping flag the capture ends by itself when the buffer is full.
    if (buffer->Start(loop ? (uint32_t)PLAT_DSCBSTART_LOOPING : 0u) < 0) {
        outputDSoundRecordStop(state);
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int recordGetPosition(OutputState* state, unsigned int* position) {
    OutputDSound* ds = of(state);
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    PlatDirectSoundCaptureBuffer* buffer = ds ? (PlatDirectSoundCaptureBuffer*)ds->captureBuffer : nullptr;
    if (!buffer)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // DirectSound gives two offsets in bytes. Only the read position is used, because the data up
    // to it has been fully captured.
    uint32_t capture = 0, read = 0;
    if (buffer->GetCurrentPosition(&capture, &read) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    Sample* sound = ds->output->m_recordSound;
    unsigned int length = ds->output->m_recordBufferLength;
    int channels = 0, bits = 0;
    int result = TONAL_OK;
    // The channel and bit counts come from the sound being recorded; without one `channels` stays
    // 0 and the call fails below.
    if (sound) {
        if ((result = sound->getLength(&length, TONAL_TIMEUNIT_PCMBYTES)) != TONAL_OK ||
            (result = sound->getFormat(nullptr, nullptr, &channels, &bits)) != TONAL_OK)
            return result;
    } else {
        channels = 0;
    }
    // Bytes become sample frames: 4,000 bytes of 16-bit stereo are 4,000 * 8 / 16 / 2 = 1,000. The
    // product is taken in 64 bits because 32 would overflow from 536,870,912 bytes on. The test
    // also keeps both divisors above zero.
    if (read < length && channels > 0 && bits > 0) {
        *position = (unsigned int)((uint64_t)read * 8 / (unsigned)bits / (unsigned)channels);
        return TONAL_OK;
    }
    *position = 0;
    return TONAL_ERR_OUTPUT_DRIVER_CALL;
}

int recordLock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2,
               unsigned int* len1, unsigned int* len2) {
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    OutputDSound* ds = of(state);
    PlatDirectSoundCaptureBuffer* buffer = ds ? (PlatDirectSoundCaptureBuffer*)ds->captureBuffer : nullptr;
    // With no recording running the lock succeeds with null pointers and zero lengths, so callers
    // must look at the length and not only at the result.
    if (!buffer || !ptr1 || !len1)
        return TONAL_OK;
    uint32_t l1 = 0, l2 = 0;
    // A range that passes the buffer's end comes back in two parts: 1,000 bytes at offset 176,000
    // of 176,400 give 400 and then 600. A refused lock clears the pointers again in case the call
    // wrote to them.
    if (buffer->Lock(offset, length, ptr1, &l1, ptr2, &l2, 0) < 0) {
        *ptr1 = nullptr;
        if (ptr2)
            *ptr2 = nullptr;
        return TONAL_OK;
    }
    *len1 = l1;
    if (len2)
        *len2 = l2;
    return TONAL_OK;
}

int recordUnlock(OutputState* state, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    OutputDSound* ds = of(state);
    PlatDirectSoundCaptureBuffer* buffer = ds ? (PlatDirectSoundCaptureBuffer*)ds->captureBuffer : nullptr;
    // The recording may have been stopped since the lock; then there is no buffer left to unlock.
    // DirectSound wants each pointer followed by its length, unlike this function's own order.
    if (buffer)
        buffer->Unlock(ptr1, len1, ptr2, len2);
    return TONAL_OK;
}

} // namespace

// Also the clean-up path of recordStart. The buffer goes before the device that made it, and both
// fields are nulled, so a second call does nothing.
int outputDSoundRecordStop(OutputState* state) {
    OutputDSound* ds = of(state);
    if (!ds)
        return TONAL_OK;
    if (ds->captureBuffer) {
        PlatDirectSoundCaptureBuffer* buffer = (PlatDirectSoundCaptureBuffer*)ds->captureBuffer;
        buffer->Stop();
        buffer->Release();
        ds->captureBuffer = nullptr;
    }
    if (ds->capture) {
        ((PlatDirectSoundCapture*)ds->capture)->Release();
        ds->capture = nullptr;
    }
    return TONAL_OK;
}

// Sets just the recording entries; the rest of the description is left to the caller.
void outputDSoundFillRecording(OutputDescription* d) {
    d->recordGetDriverCount = recordGetDriverCount;
    d->recordGetDriverInfo = recordGetDriverInfo;
    d->recordStart = recordStart;
    d->recordStop = outputDSoundRecordStop;
    d->recordGetPosition = recordGetPosition;
    d->recordLock = recordLock;
    d->recordUnlock = recordUnlock;
}

} // namespace Tonal
