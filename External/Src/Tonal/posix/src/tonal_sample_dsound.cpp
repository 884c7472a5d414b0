// tonal_sample_dsound: sounds in DirectSound buffers of their own and the
// device's hardware voices (see tonal_output_dsound.h).
//
// A sample's buffer is created cleared and rewound, so a voice that starts
// it before anything is written plays silence. The engine keeps 8-bit PCM
// signed; DirectSound's is unsigned, so every byte written through a lock
// has its top bit flipped on the way out.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/DSound/PlatDSound.h"

#include <algorithm>
#include <new>
#include <string.h>

namespace Tonal {

namespace {

constexpr unsigned int kFixedLocation = 0x20000; // the buffer plays itself, never a duplicate
constexpr int kCompressedFormats[] = {7, 10};

void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t maskOfSpeakerMode(int mode) {
    static const uint32_t kMasks[] = {0, 0x4, 0x3, 0x33, 0x37, 0x3F, 0x63F};
    return mode >= 1 && mode <= 6 ? kMasks[mode] : 0;
}

// The buffers go; the byte count follows when the buffer was counted.
void releaseBuffers(SampleDSound* s) {
    if (s->m_buffer3D) {
        s->m_buffer3D->Release();
        s->m_buffer3D = nullptr;
    }
    if (s->m_buffer) {
        s->m_buffer->Release();
        s->m_buffer = nullptr;
        if (s->m_dsOutput)
            s->m_dsOutput->sampleBytes -= std::min(s->m_dsOutput->sampleBytes, s->m_lengthBytes);
    }
}

// Frees a sample that never left createSample.
int failSample(SampleDSound* s, bool made, int result) {
    releaseBuffers(s);
    if (made) {
        s->~SampleDSound();
        TONAL_Memory_Free(s);
    }
    return result;
}

} // namespace

// ---- the sample -------------------------------------------------------------------------------

SampleDSound::SampleDSound() : m_buffer(nullptr), m_buffer3D(nullptr), m_dsOutput(nullptr), m_software(true) {}

int SampleDSound::release(bool freeMemory) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    return Sample::release(freeMemory);
}

void SampleDSound::releaseData() {
    releaseBuffers(this);
    Sample::releaseData();
}

uint32_t SampleDSound::locationFlags() const {
    if (m_mode & kFixedLocation)
        return 0;
    return m_software ? PLAT_DSBPLAY_LOCSOFTWARE : PLAT_DSBPLAY_LOCHARDWARE;
}

int SampleDSound::lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                           unsigned int* len2) {
    if (!m_buffer || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    uint32_t l1 = 0, l2 = 0;
    const PlatHResult r = m_buffer->Lock(offset, length, ptr1, &l1, ptr2, &l2, 0);
    if (r == PLAT_DSERR_INVALIDPARAM)
        return TONAL_ERR_INVALID_PARAM;
    if (r == PLAT_DSERR_BUFFERLOST) {
        // Its memory came back empty-handed: play it again and lock nothing this time.
        *ptr1 = *ptr2 = nullptr;
        m_buffer->Restore();
        m_buffer->Play(0, 0, PLAT_DSBPLAY_LOOPING | locationFlags());
        return TONAL_OK;
    }
    if (r < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    *len1 = l1;
    *len2 = l2;
    return TONAL_OK;
}

int SampleDSound::unlockData(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    if (!m_buffer)
        return TONAL_ERR_INVALID_PARAM;
    if (m_format == TONAL_SOUND_FORMAT_PCM8) {
        for (unsigned int i = 0; ptr1 && i < len1; ++i)
            ((unsigned char*)ptr1)[i] ^= 0x80;
        for (unsigned int i = 0; ptr2 && i < len2; ++i)
            ((unsigned char*)ptr2)[i] ^= 0x80;
    }
    return m_buffer->Unlock(ptr1, len1, ptr2, len2) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

// ---- createSample -----------------------------------------------------------------------------

int outputDSoundCreateSample(OutputState* state, unsigned int mode, WaveFormat* format, void** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    OutputDSound* ds = outputDSoundOf(state ? state->output : nullptr);
    if (!ds || !ds->device)
        return TONAL_ERR_UNINITIALIZED;
    int bits = 0;
    if (format) {
        SystemI::bitsOfFormat(format->format, &bits);
        if (!bits) {
            for (int f : kCompressedFormats)
                if (format->format == f)
                    return TONAL_ERR_NEEDS_SOFTWARE;
            return TONAL_ERR_FORMAT;
        }
        if (ds->version < 9 && (bits > 16 || format->channels > 2))
            return TONAL_ERR_FORMAT;
    }
    SampleDSound* sample = (SampleDSound*)*out;
    const bool made = !sample;
    if (made) {
        void* memory = TONAL_Memory_Calloc(sizeof(SampleDSound));
        if (!memory)
            return TONAL_ERR_MEMORY;
        sample = new (memory) SampleDSound;
    }
    if (!format) {
        *out = sample;
        return TONAL_OK;
    }
    const bool is3D = mode & TONAL_MODE_3D;
    const bool pcm12 = format->format == TONAL_SOUND_FORMAT_PCM8 || format->format == TONAL_SOUND_FORMAT_PCM16;
    if (is3D && (format->channels > 2 || !pcm12))
        return failSample(sample, made, TONAL_ERR_FORMAT);
    sample->m_format = format->format;
    sample->m_channels = format->channels;
    sample->m_mode = mode;
    sample->m_lengthBytes =
        (unsigned int)((uint64_t)format->lengthPcm * (unsigned)bits / 8u * (unsigned)format->channels);

    PlatDSBufferDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.size = sizeof(desc);
    desc.flags = PLAT_DSBCAPS_GETCURRENTPOSITION2 | PLAT_DSBCAPS_CTRLVOLUME | PLAT_DSBCAPS_CTRLFREQUENCY;
    if (ds->desktopWindow)
        desc.flags |= PLAT_DSBCAPS_GLOBALFOCUS;
    if (!(mode & kFixedLocation))
        desc.flags |= PLAT_DSBCAPS_LOCDEFER;
    sample->m_software = true;
    if (is3D) {
        sample->m_software = ds->software3D;
        desc.flags |= PLAT_DSBCAPS_CTRL3D;
        if (mode & kFixedLocation)
            desc.flags |= ds->software3D ? PLAT_DSBCAPS_LOCSOFTWARE : PLAT_DSBCAPS_LOCHARDWARE;
        if (ds->software3D)
            desc.algorithm3D = (ds->initFlags & 0x200)   ? PLAT_DS3DALG_NO_VIRTUALIZATION
                               : (ds->initFlags & 0x400) ? PLAT_DS3DALG_HRTF_LIGHT
                               : (ds->initFlags & 0x800) ? PLAT_DS3DALG_HRTF_FULL
                                                         : desc.algorithm3D;
    } else {
        if (!ds->software2D && format->channels <= 2 && pcm12)
            sample->m_software = false;
        desc.flags |= PLAT_DSBCAPS_CTRLPAN;
        if (mode & kFixedLocation)
            desc.flags |= ds->software2D ? PLAT_DSBCAPS_LOCSOFTWARE : PLAT_DSBCAPS_LOCHARDWARE;
    }

    // The wave format at 44,100 Hz: each voice sets its own playing rate.
    const bool extensible = ds->version == 9 && !is3D && (format->channels > 2 || !pcm12);
    WaveFormatRecord record;
    outputWriteWaveFormat(&record, format->channels, 44100, bits, format->format == TONAL_SOUND_FORMAT_PCMFLOAT,
                          extensible);
    if (extensible) {
        uint32_t mask = format->channelMask & 0xFFFFFu;
        if (!mask)
            mask = maskOfSpeakerMode(ds->speakerMode);
        putLe32(record.bytes + 20, mask);
    }
    desc.format = record.bytes;
    desc.bufferBytes = sample->m_lengthBytes;

    PlatDirectSoundBuffer* buffer = nullptr;
    if (ds->device->CreateSoundBuffer(&desc, &buffer, nullptr) < 0 || !buffer)
        return failSample(sample, made, TONAL_ERR_OUTPUT_CREATE_BUFFER);
    sample->m_buffer = buffer;
    sample->m_dsOutput = ds;
    ds->sampleBytes += sample->m_lengthBytes;
    if (ds->sampleBytes > ds->sampleBytesPeak)
        ds->sampleBytesPeak = ds->sampleBytes;
    if (is3D && (mode & kFixedLocation)) {
        void* buffer3D = nullptr;
        if (buffer->QueryInterface(PLAT_IID_IDirectSound3DBuffer, &buffer3D) < 0 || !buffer3D)
            return failSample(sample, made, TONAL_ERR_OUTPUT_CREATE_BUFFER);
        sample->m_buffer3D = (PlatDirectSound3DBuffer*)buffer3D;
    }

    // Cleared and rewound.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    if (buffer->Lock(0, sample->m_lengthBytes, &p1, &l1, &p2, &l2, 0) >= 0) {
        if (p1)
            memset(p1, format->format == TONAL_SOUND_FORMAT_PCM8 ? 0x80 : 0, l1);
        if (p2)
            memset(p2, format->format == TONAL_SOUND_FORMAT_PCM8 ? 0x80 : 0, l2);
        if (buffer->Unlock(p1, l1, p2, l2) < 0)
            return failSample(sample, made, TONAL_ERR_OUTPUT_CREATE_BUFFER);
    }
    buffer->SetCurrentPosition(0);
    sample->m_length = format->lengthPcm;
    *out = sample;
    return TONAL_OK;
}

// ---- the channel ------------------------------------------------------------------------------

ChannelDSound::ChannelDSound()
    : m_buffer(nullptr), m_buffer3D(nullptr), m_dsOutput(nullptr), m_eaxBuffer(nullptr), m_software(false) {}

int ChannelDSound::init(int index, SystemI* system, Output* output, DSPI* groupUnit) {
    const int result = RealChannel::init(index, system, output, groupUnit);
    m_buffer = nullptr;
    m_buffer3D = nullptr;
    m_dsOutput = outputDSoundOf(output);
    m_minFrequency = 100.0f;
    m_maxFrequency = 200000.0f;
    return result;
}

} // namespace Tonal
