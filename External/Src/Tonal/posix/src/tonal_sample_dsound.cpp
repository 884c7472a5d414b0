// tonal_sample_dsound: sounds in DirectSound buffers of their own and the
// device's hardware voices (see tonal_output_dsound.h).
//
// A sample's buffer is created cleared and rewound, so a voice that starts
// it before anything is written plays silence. The engine keeps 8-bit PCM
// signed; DirectSound's is unsigned, so every byte written through a lock
// has its top bit flipped on the way out.
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/DSound/PlatDSound.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Backs sounds with DirectSound buffers and plays them as voices. outputDSoundCreateSample builds
// the buffer and adds its bytes to the output's running total; lockData and unlockData fill it. A
// channel's prepareSound then takes a duplicate of that buffer, or borrows the sample's own when
// the mode has kFixedLocation, and start plays it. Later setters work on the channel's buffer
// until stopVoice gives it back. Calls that need the buffer either do nothing or return an error
// while it is null, so prepareSound must come first. Samples and channels share the OutputDSound
// record, which holds the device, its limits and the byte counts.
constexpr unsigned int kFixedLocation = 0x20000; // the buffer plays itself, never a duplicate
// Formats with no fixed bit width that createSample answers with TONAL_ERR_NEEDS_SOFTWARE instead
// of a plain format error.
constexpr int kCompressedFormats[] = {7, 10};
// Either of these mode bits takes distance attenuation away from DirectSound: set3DAttributes then
// places the source at a constant distance, and setVolume multiplies in m_distanceGain.
constexpr unsigned int kEngineRolloff = 0x200000 | 0x4000000;
constexpr unsigned int kHeadRelative = 0x40000;

// A linear gain in hundredths of a decibel (the gain raised to 0.00001 first).
int32_t decibels(float gain) {
    // The floor keeps the logarithm finite and the result at -10000 or above, which is
    // DirectSound's own lowest volume. A gain of 0.5 gives 2000 x -0.30103, cut to -602; a gain of
    // 0 gives -10000.
    return (int32_t)(2000.0 * std::log10(std::max((double)gain, 0.00001)));
}

// DirectSound's space is left-handed, so coordinates kept right-handed have z turned round on the
// way out.
PlatDSVector vectorOf(const float v[3], bool negateZ) {
    return {v[0], v[1], negateZ ? -v[2] : v[2]};
}

// Writes byte by byte, lowest first, so neither the alignment of p nor the host's byte order
// matters: 0x63F becomes 3F 06 00 00.
void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t maskOfSpeakerMode(int mode) {
    // Indexed by speaker mode. A mode outside 1 to 6 yields 0, which leaves the channels
    // unassigned to speakers.
    static const uint32_t kMasks[] = {0, 0x4, 0x3, 0x33, 0x37, 0x3F, 0x63F};
    return mode >= 1 && mode <= 6 ? kMasks[mode] : 0;
}

// The buffers go; the byte count follows when the buffer was counted.
void releaseBuffers(SampleDSound* s) {
    // The 3D interface belongs to the buffer, so it is released first. Both pointers are cleared,
    // which makes a second call harmless to the reference counts and to the byte total.
    if (s->m_buffer3D) {
        s->m_buffer3D->Release();
        s->m_buffer3D = nullptr;
    }
    if (s->m_buffer) {
        s->m_buffer->Release();
        s->m_buffer = nullptr;
        // The subtraction is capped at the current total because the count is unsigned and would
        // otherwise wrap. m_lengthBytes must still be the value that was added at creation.
        if (s->m_dsOutput)
            s->m_dsOutput->sampleBytes -= std::min(s->m_dsOutput->sampleBytes, s->m_lengthBytes);
    }
}

// Frees a sample that never left createSample.
int failSample(SampleDSound* s, bool made, int result) {
    // A sample made in this call was built by placement new in engine memory, so it takes an
    // explicit destructor call and then TONAL_Memory_Free. A sample the caller passed in loses
    // only its buffers, and the object stays the caller's.
    releaseBuffers(s);
    if (made) {
        s->~SampleDSound();
        TONAL_Memory_Free(s);
    }
    return result;
}

} // namespace

void outputDSoundFreeSample(SampleDSound* sample) {
    if (sample)
        failSample(sample, true, TONAL_OK);
}

// ---- the sample -------------------------------------------------------------------------------

SampleDSound::SampleDSound() : m_buffer(nullptr), m_buffer3D(nullptr), m_dsOutput(nullptr), m_software(true) {}

int SampleDSound::release(bool freeMemory) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    return Sample::release(freeMemory);
}

void SampleDSound::releaseData() {
    // Done ahead of the base class, while m_lengthBytes still holds the size that was counted.
    releaseBuffers(this);
    Sample::releaseData();
}

uint32_t SampleDSound::locationFlags() const {
    // A fixed buffer had its location settled when it was created, so Play gets no location flag.
    // Others were created with LOCDEFER and are told here, at play time, whether to use software
    // or a hardware voice.
    if (m_mode & kFixedLocation)
        return 0;
    return m_software ? PLAT_DSBPLAY_LOCSOFTWARE : PLAT_DSBPLAY_LOCHARDWARE;
}

// Locks a byte range of the looping buffer. A range that runs past the end comes back in two
// parts, the second starting at the buffer's beginning. The outputs are cleared first, so a caller
// that gets TONAL_OK must still accept null pointers and zero lengths, which is what a lost buffer
// returns.
int SampleDSound::lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                           unsigned int* len2) {
    if (!m_buffer || !ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    uint32_t l1 = 0, l2 = 0;
    const PlatHResult r = m_buffer->Lock(offset, length, ptr1, &l1, ptr2, &l2, 0);
    // These two codes are negative like other failures, so they have to be tested before the
    // general check below.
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

// Takes the pointers and lengths lockData gave out. For 8-bit sound the whole of both ranges is
// flipped, so the caller should have filled them completely with signed samples: signed 0 becomes
// 0x80, the unsigned midpoint, and -128 becomes 0.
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
    // The out pointer works both ways: a null *out asks for a new sample, while a non-null one is
    // an existing sample to be given a buffer. On failure *out is left as it was.
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    OutputDSound* ds = outputDSoundOf(state ? state->output : nullptr);
    if (!ds || !ds->device)
        return TONAL_ERR_UNINITIALIZED;
    int bits = 0;
    if (format) {
        SystemI::bitsOfFormat(format->format, &bits);
        // A width of zero means the format has no fixed sample size, so no buffer length could be
        // worked out from it.
        if (!bits) {
            for (int f : kCompressedFormats)
                if (format->format == f)
                    return TONAL_ERR_NEEDS_SOFTWARE;
            return TONAL_ERR_FORMAT;
        }
        // Below version 9 a buffer is limited to 16 bits and two channels; the extensible wave
        // format that wider sounds need is written only for version 9.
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
    // Without a format only the object is handed back. A new one has no buffer yet, and lockData
    // and prepareSound refuse it until it gets one.
    if (!format) {
        *out = sample;
        return TONAL_OK;
    }
    const bool is3D = mode & TONAL_MODE_3D;
    const bool pcm12 = format->format == TONAL_SOUND_FORMAT_PCM8 || format->format == TONAL_SOUND_FORMAT_PCM16;
    // 3D buffers are accepted only as mono or stereo, 8-bit or 16-bit PCM.
    if (is3D && (format->channels > 2 || !pcm12))
        return failSample(sample, made, TONAL_ERR_FORMAT);
    sample->m_format = format->format;
    sample->m_channels = format->channels;
    sample->m_mode = mode;
    // The product is formed in 64 bits because the bit count can pass 32 bits when the byte count
    // does not. For 300,000,000 stereo 16-bit samples it reaches 4,800,000,000 before the
    // division, and the result is 1,200,000,000 bytes.
    sample->m_lengthBytes =
        (unsigned int)((uint64_t)format->lengthPcm * (unsigned)bits / 8u * (unsigned)format->channels);

    PlatDSBufferDesc desc;
    memset(&desc, 0, sizeof(desc));
    desc.size = sizeof(desc);
    // DirectSound allows only the controls asked for at creation, so setVolume and setFrequency
    // depend on these flags. GETCURRENTPOSITION2 makes the play position that getPosition reads
    // more accurate.
    desc.flags = PLAT_DSBCAPS_GETCURRENTPOSITION2 | PLAT_DSBCAPS_CTRLVOLUME | PLAT_DSBCAPS_CTRLFREQUENCY;
    // Keeps the buffer audible when another window has the focus.
    if (ds->desktopWindow)
        desc.flags |= PLAT_DSBCAPS_GLOBALFOCUS;
    // Leaves the choice between software and hardware to Play, where locationFlags supplies it. A
    // fixed buffer has to choose in this description instead.
    if (!(mode & kFixedLocation))
        desc.flags |= PLAT_DSBCAPS_LOCDEFER;
    sample->m_software = true;
    if (is3D) {
        sample->m_software = ds->software3D;
        desc.flags |= PLAT_DSBCAPS_CTRL3D;
        if (mode & kFixedLocation)
            desc.flags |= ds->software3D ? PLAT_DSBCAPS_LOCSOFTWARE : PLAT_DSBCAPS_LOCHARDWARE;
        // The 3D algorithm applies only to software buffers. The bits are tested in order and the
        // first one set wins; with none set the field stays as memset left it.
        if (ds->software3D)
            desc.algorithm3D = (ds->initFlags & 0x200)   ? PLAT_DS3DALG_NO_VIRTUALIZATION
                               : (ds->initFlags & 0x400) ? PLAT_DS3DALG_HRTF_LIGHT
                               : (ds->initFlags & 0x800) ? PLAT_DS3DALG_HRTF_FULL
                                                         : desc.algorithm3D;
    } else {
        // A hardware voice is considered only for mono or stereo 8-bit or 16-bit PCM; wider 2D
        // sounds stay in software.
        if (!ds->software2D && format->channels <= 2 && pcm12)
            sample->m_software = false;
        // Pan control is requested for 2D alone, since DirectSound does not accept it together
        // with CTRL3D. setPan accordingly refuses a voice that has a 3D interface.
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
        // Only the low 20 bits of the sound's own mask are used. If they are empty, the layout
        // follows the output's speaker mode.
        uint32_t mask = format->channelMask & 0xFFFFFu;
        if (!mask)
            mask = maskOfSpeakerMode(ds->speakerMode);
        // Offset 20 is the channel mask in the extensible wave format, after the 18-byte basic
        // header and a 2-byte valid-bits field.
        putLe32(record.bytes + 20, mask);
    }
    desc.format = record.bytes;
    desc.bufferBytes = sample->m_lengthBytes;

    PlatDirectSoundBuffer* buffer = nullptr;
    if (ds->device->CreateSoundBuffer(&desc, &buffer, nullptr) < 0 || !buffer)
        return failSample(sample, made, TONAL_ERR_OUTPUT_CREATE_BUFFER);
    // The buffer, its output and the byte count are recorded together, so that from here on
    // failSample can release the buffer and take its bytes off the total again.
    sample->m_buffer = buffer;
    sample->m_dsOutput = ds;
    ds->sampleBytes += sample->m_lengthBytes;
    if (ds->sampleBytes > ds->sampleBytesPeak)
        ds->sampleBytesPeak = ds->sampleBytes;
    // Only a buffer that plays itself gets its 3D interface here. Duplicates are separate objects,
    // and prepareSound asks each of them for its own.
    if (is3D && (mode & kFixedLocation)) {
        void* buffer3D = nullptr;
        if (buffer->QueryInterface(PLAT_IID_IDirectSound3DBuffer, &buffer3D) < 0 || !buffer3D)
            return failSample(sample, made, TONAL_ERR_OUTPUT_CREATE_BUFFER);
        sample->m_buffer3D = (PlatDirectSound3DBuffer*)buffer3D;
    }

    // Cleared and rewound.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // This writes to the buffer directly, without the sign flip in unlockData, so silence in 8-bit
    // sound has to be the unsigned midpoint 0x80 and not 0.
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

// The fields are set after the base class has run, whatever its result, so the frequency range set
// here is the one that stands. prepareSound narrows it to the device's limits for hardware voices.
int ChannelDSound::init(int index, SystemI* system, Output* output, DSPI* groupUnit) {
    const int result = RealChannel::init(index, system, output, groupUnit);
    m_buffer = nullptr;
    m_buffer3D = nullptr;
    m_dsOutput = outputDSoundOf(output);
    m_minFrequency = 100.0f;
    m_maxFrequency = 200000.0f;
    return result;
}

namespace {

// The cast is unchecked: a channel of this type must hold either no sound or a SampleDSound.
SampleDSound* sampleOf(RealChannel* c) {
    return (SampleDSound*)c->m_sound;
}

// True when z has to be negated for DirectSound. A null output counts as left-handed.
bool rightHanded(const OutputDSound* ds) {
    return ds && (ds->initFlags & 0x2);
}

} // namespace

uint32_t ChannelDSound::playFlags() const {
    const SampleDSound* s = (const SampleDSound*)m_sound;
    uint32_t flags = s ? s->locationFlags() : 0;
    // Looping needs both a loop mode and a non-zero loop count; a looped sound whose count is 0
    // plays through once and stops.
    if ((m_mode & (TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI)) && m_loopCount != 0)
        flags |= PLAT_DSBPLAY_LOOPING;
    return flags;
}

// Picks when a 3D change takes effect. A reserved or paused voice takes it at once. For a playing
// voice it is deferred and the output is marked as owing a commit, so that changes to several
// voices can be applied together; without the mark the deferred values would have nothing to show
// they are waiting.
uint32_t ChannelDSound::applyMode() {
    if (m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PAUSED))
        return PLAT_DS3D_IMMEDIATE;
    if (m_dsOutput)
        m_dsOutput->listenerCommitPending = true;
    return PLAT_DS3D_DEFERRED;
}

int ChannelDSound::prepareSound() {
    SampleDSound* s = sampleOf(this);
    if (!s || !s->m_buffer)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_dsOutput || !m_dsOutput->device)
        return TONAL_ERR_UNINITIALIZED;
    RealChannel::prepareSound();
    const bool fixed = s->m_mode & kFixedLocation;
    if (fixed) {
        // The sample lends its own buffer and no reference is taken. stopVoice recognises the loan
        // by comparing pointers and does not release it.
        m_buffer = s->m_buffer;
    } else if (m_dsOutput->device->DuplicateSoundBuffer(s->m_buffer, &m_buffer) < 0 || !m_buffer) {
        m_buffer = nullptr;
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    m_software = s->m_software;
    // Hardware voices are bound by the rates the device reported; software ones keep the wide
    // range set in init.
    if (!m_software) {
        m_minFrequency = m_dsOutput->minFrequency;
        m_maxFrequency = m_dsOutput->maxFrequency;
    }
    if (m_dsOutput->channelCount3D > 0 && (s->m_mode & TONAL_MODE_3D)) {
        if (fixed) {
            m_buffer3D = s->m_buffer3D;
        } else {
            void* buffer3D = nullptr;
            if (m_buffer->QueryInterface(PLAT_IID_IDirectSound3DBuffer, &buffer3D) < 0 || !buffer3D)
                return TONAL_ERR_OUTPUT_DRIVER_CALL;
            m_buffer3D = (PlatDirectSound3DBuffer*)buffer3D;
        }
        if (!m_buffer3D)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        PlatDS3DBuffer p;
        memset(&p, 0, sizeof(p));
        p.size = sizeof(p);
        // The current settings are read first so that fields not assigned below, such as position
        // and velocity, go back unchanged.
        if (m_buffer3D->GetAllParameters(&p) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        p.size = sizeof(p);
        const ChannelI* o = m_owner;
        const float defaultCone[3] = {0.0f, 0.0f, 1.0f};
        // The owning channel's settings take precedence, and the sample's defaults serve when
        // there is no owner. The cone then points along +z, turned round for a right-handed
        // engine.
        p.minDistance = o ? o->m_minDistance : s->m_minDistance;
        p.maxDistance = o ? o->m_maxDistance : s->m_maxDistance;
        p.insideConeAngle = (uint32_t)(o ? o->m_coneInsideAngle : s->m_coneInsideAngle);
        p.outsideConeAngle = (uint32_t)(o ? o->m_coneOutsideAngle : s->m_coneOutsideAngle);
        p.coneOrientation = vectorOf(o ? o->m_coneOrientation : defaultCone, rightHanded(m_dsOutput));
        const float outside = o ? o->m_coneOutsideVolume : s->m_coneOutsideVolume;
        // Both ends are pinned: below 0.00001 is full attenuation and above 0.9999 is none. In
        // between, 0.5 gives -602.
        p.coneOutsideVolume = outside < 0.00001f ? -10000 : outside > 0.9999f ? 0 : decibels(outside);
        p.mode = (m_mode & kHeadRelative) ? PLAT_DS3DMODE_HEADRELATIVE : PLAT_DS3DMODE_NORMAL;
        // Applied at once, not deferred, so the distances and cone are in place before start can
        // make a sound.
        if (m_buffer3D->SetAllParameters(&p, PLAT_DS3D_IMMEDIATE) < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int ChannelDSound::start() {
    if (!m_sound || !m_buffer)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_dsOutput)
        return TONAL_ERR_UNINITIALIZED;
    // A paused voice reports success without playing; setPaused(false) makes the Play call later.
    if (m_flags & TONAL_REALCHANNEL_PAUSED)
        return TONAL_OK;
    return m_buffer->Play(0, 0, playFlags()) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

// Stops the voice and gives up its buffers. Clearing the pointers at the end lets it run again
// without releasing twice, though the base class is called each time.
int ChannelDSound::stopVoice(bool allVoices, bool markStopped) {
    // The sample is looked at only while the voice holds buffers: a voice
    // stopped before keeps no claim on a sample released since.
    SampleDSound* s = m_buffer || m_buffer3D ? sampleOf(this) : nullptr;
    if (m_buffer) {
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
    if (m_eaxBuffer) {
        m_eaxBuffer->Release();
        m_eaxBuffer = nullptr;
    }
    // Only interfaces this voice obtained for itself are released. Those borrowed from a fixed
    // sample match the sample's pointers and remain the sample's to free.
    if (m_buffer3D && (!s || m_buffer3D != s->m_buffer3D))
        m_buffer3D->Release();
    if (m_buffer && (!s || m_buffer != s->m_buffer))
        m_buffer->Release();
    m_buffer = nullptr;
    m_buffer3D = nullptr;
    RealChannel::stopVoice(allVoices, markStopped);
    return TONAL_OK;
}

int ChannelDSound::setPaused(bool paused) {
    if (!m_buffer || !m_sound)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_dsOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (paused) {
        // Stop keeps the play position, so the later Play resumes from the same place. stopVoice,
        // by contrast, also rewinds.
        m_buffer->Stop();
    } else if (m_flags & TONAL_REALCHANNEL_PAUSED) {
        const PlatHResult r = m_buffer->Play(0, 0, playFlags());
        if (r == PLAT_DSERR_OUTOFMEMORY)
            return TONAL_ERR_MEMORY;
        if (r < 0)
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return RealChannel::setPaused(paused);
}

// Multiplies the volume by the gains that apply and sends the product as hundredths of a decibel.
// A volume of 0.8 in a group at 0.5, with other factors at 1, gives 0.4 and a level of -795. The
// stages that change a gain call this again with the unscaled volume, so factors never pile up.
int ChannelDSound::setVolume(float volume) {
    if (!m_buffer)
        return TONAL_OK;
    float v = volume;
    const ChannelI* o = m_owner;
    const ChannelGroupI* g = o ? o->m_group : nullptr;
    if (m_dsOutput && !m_dsOutput->eaxLevel && o)
        v *= (g ? g->m_directLevel : 1.0f) * o->m_directOcclusionGain; // occlusion becomes volume
    if (g)
        v *= g->m_effectiveVolume;
    if ((m_mode & TONAL_MODE_3D) && o) {
        // Used only when the engine does the rolloff; otherwise DirectSound attenuates by distance
        // itself and the loss would count twice.
        if (m_mode & kEngineRolloff)
            v *= o->m_distanceGain;
        v *= o->m_coneGain;
    }
    if (m_sound && m_sound->m_soundGroup)
        v *= m_sound->m_soundGroup->m_volume;
    if (o)
        v *= o->m_fadeLevel;
    int32_t level;
    // Exact 1 and 0 bypass the logarithm. Silence is -10000, except for float samples, which stop
    // at -8000.
    if (v == 1.0f)
        level = 0;
    else if (v == 0.0f)
        level = m_sound && m_sound->m_format == TONAL_SOUND_FORMAT_PCMFLOAT ? -8000 : -10000;
    else
        level = decibels(v);
    m_buffer->SetVolume(level);
    return TONAL_OK;
}

int ChannelDSound::setFrequency(float frequency) {
    if (m_sound && !m_dsOutput)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_buffer)
        return TONAL_OK;
    const ChannelGroupI* g = m_owner ? m_owner->m_group : nullptr;
    // The group's pitch scales the rate, and adding 0.5 before the cast rounds to the nearest
    // hertz: 22050 at pitch 1.5 becomes 33075.
    const float rate = frequency * (g ? g->m_effectivePitch : 1.0f);
    return m_buffer->SetFrequency((uint32_t)(rate + 0.5f)) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

int ChannelDSound::setPan(float pan, float) {
    if (m_buffer3D)
        return TONAL_ERR_FORMAT;
    if (!m_buffer)
        return TONAL_OK;
    // Maps pan from -1..1 to 0..1 and quietens only the far side. Centre gives q = 0.5 and level
    // 0; pan 0.5 gives q = 0.75 and +602, which lowers the left by 6.02 dB; pan -1 gives -10000,
    // left only.
    const float q = (pan + 1.0f) / 2.0f;
    const int32_t level = q >= 0.5f ? -decibels(2.0f * (1.0f - q)) : decibels(2.0f * q);
    m_buffer->SetPan(level);
    return TONAL_OK;
}

int ChannelDSound::setPosition(unsigned int position, unsigned int unit) {
    if (unit != TONAL_UNIT_MS && unit != TONAL_UNIT_PCM && unit != TONAL_UNIT_PCMBYTES)
        return TONAL_ERR_FORMAT;
    if (!m_buffer || !m_sound)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int samples = position;
    // DirectSound positions are bytes, so milliseconds go through samples first: 500 ms at 44,100
    // Hz is 22,050 samples, or 88,200 bytes in 16-bit stereo. A byte position is passed on
    // unchanged.
    if (unit == TONAL_UNIT_MS)
        samples = (unsigned int)((double)position * m_sound->m_defaultFrequency * 0.001);
    unsigned int bytes = position;
    if (unit != TONAL_UNIT_PCMBYTES)
        SystemI::samplesToBytes(samples, m_sound->m_channels, m_sound->m_format, &bytes);
    return m_buffer->SetCurrentPosition(bytes) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

int ChannelDSound::getPosition(unsigned int* position, unsigned int unit) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = 0;
    if (unit != TONAL_UNIT_MS && unit != TONAL_UNIT_PCM && unit != TONAL_UNIT_PCMBYTES)
        return TONAL_ERR_FORMAT;
    if (!m_buffer || !m_sound)
        return TONAL_ERR_INVALID_PARAM;
    bool playing = false;
    // Called for its effect on m_flags, which it trims when the buffer has stopped; the answer is
    // not used in the position.
    isPlaying(&playing);
    uint32_t play = 0;
    if (m_buffer->GetCurrentPosition(&play, nullptr) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    if (unit == TONAL_UNIT_PCMBYTES) {
        *position = play;
        return TONAL_OK;
    }
    unsigned int samples = 0;
    SystemI::bytesToSamples(play, m_sound->m_channels, m_sound->m_format, &samples);
    *position =
        unit == TONAL_UNIT_PCM ? samples : (unsigned int)((double)samples / m_sound->m_defaultFrequency * 1000.0);
    return TONAL_OK;
}

// Reads the buffer's 3D record, replaces the placement and writes it back. Voices without a 3D
// interface succeed with nothing done.
int ChannelDSound::set3DAttributes() {
    if (!m_buffer3D)
        return TONAL_OK;
    if (!m_dsOutput || !m_system)
        return TONAL_ERR_INVALID_PARAM;
    PlatDS3DBuffer p;
    memset(&p, 0, sizeof(p));
    p.size = sizeof(p);
    if (m_buffer3D->GetAllParameters(&p) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    p.size = sizeof(p);
    const ChannelI* o = m_owner;
    const bool negate = rightHanded(m_dsOutput);
    const SystemI::Listener& l = m_system->m_listener[0];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float* position = o ? o->m_position3D : zero;
    // With one listener the source keeps its true position. With any other number, only its
    // distance is kept, laid along z with no velocity, since DirectSound has a single listener.
    if (m_system->m_numListeners == 1) {
        p.position = vectorOf(position, negate);
        float velocity[3] = {0.0f, 0.0f, 0.0f};
        if (o) {
            const float a = o->m_level3D;
            // Blends from the listener's velocity to the source's by m_level3D, so at 0 the source
            // moves with the listener and has no Doppler shift. At 0.25, with 4 for the listener
            // and 8 for the source, the result is 3 + 2 = 5.
            for (int i = 0; i < 3; ++i)
                velocity[i] = a == 1.0f ? o->m_velocity3D[i] : (1.0f - a) * l.velocity[i] + a * o->m_velocity3D[i];
        }
        p.velocity = vectorOf(velocity, negate);
    } else {
        p.position = {0.0f, 0.0f, o ? o->m_distance : 0.0f};
        p.velocity = {0.0f, 0.0f, 0.0f};
    }
    const bool engineRolloff = (m_mode & kEngineRolloff) != 0;
    if (engineRolloff) {
        // One distance factor from listener 0 in the source's direction: the
        // engine's own attenuation goes through the volume.
        float d[3], length = 0.0f;
        for (int i = 0; i < 3; ++i) {
            d[i] = position[i] - l.position[i];
            length += d[i] * d[i];
        }
        length = std::sqrt(length);
        float placed[3];
        // Replaces the position chosen above, keeping direction but not distance. With the
        // listener at the origin, a source at (3, 0, 4) and a factor of 1, it lands at (0.6, 0,
        // 0.8). A source exactly on the listener stays there, which avoids dividing by zero.
        for (int i = 0; i < 3; ++i)
            placed[i] = length > 0.0f ? l.position[i] + d[i] / length * m_system->m_distanceFactor : l.position[i];
        p.position = vectorOf(placed, negate);
        p.minDistance = p.maxDistance = 1.0f;
        // Needed here because the distance gain reaches the buffer only through setVolume.
        setVolume(o ? o->m_volume : 1.0f);
    } else if (o) {
        p.minDistance = o->m_minDistance;
        p.maxDistance = o->m_maxDistance;
        // A cone narrower than a full circle makes loudness depend on direction, so the volume is
        // sent again with the current m_coneGain.
        if (o->m_coneInsideAngle < 360.0f || o->m_coneOutsideAngle < 360.0f)
            setVolume(o->m_volume);
    }
    return m_buffer3D->SetAllParameters(&p, applyMode()) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

int ChannelDSound::set3DMinMaxDistance() {
    if (!m_buffer3D || !m_dsOutput)
        return TONAL_ERR_INVALID_PARAM;
    // Under engine rolloff both distances are held at 1 by set3DAttributes, and writing the real
    // ones would bring back DirectSound's own attenuation.
    if (m_mode & kEngineRolloff)
        return TONAL_OK;
    const float lo = m_owner ? m_owner->m_minDistance : 1.0f;
    const float hi = m_owner ? m_owner->m_maxDistance : 1000000000.0f;
    const uint32_t apply = applyMode();
    if (m_buffer3D->SetMinDistance(lo, apply) < 0 || m_buffer3D->SetMaxDistance(hi, apply) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

// With EAX occlusion goes into the voice's reverb record; without, it
// lowers the volume (setVolume folds it in).
int ChannelDSound::set3DOcclusion(float direct, float reverb) {
    if (!m_dsOutput || !m_dsOutput->eaxLevel)
        return setVolume(m_owner ? m_owner->m_volume : 1.0f);
    const ChannelGroupI* g = m_owner ? m_owner->m_group : nullptr;
    // Occlusion is the share blocked, so 1 minus it is what passes. A direct occlusion of 0.5 at
    // group level 1 gives d = -602, hence DirectHF -602 and Direct floor(-150.5) = -151: high
    // frequencies lose the most.
    const int32_t d = decibels((1.0f - direct) * (g ? g->m_directLevel : 1.0f));
    const int32_t r = decibels((1.0f - reverb) * (g ? g->m_reverbLevel : 1.0f));
    ChannelReverbProperties p;
    memset(&p, 0, sizeof(p));
    // The voice's present reverb record is fetched first, so that only the three fields below
    // change when it is written back.
    int result = getReverbProperties(&p);
    if (result != TONAL_OK)
        return result;
    p.Direct = (int32_t)std::floor(d / 4.0);
    p.DirectHF = d;
    p.Room = r;
    return setReverbProperties(&p);
}

int ChannelDSound::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    // A paused voice has its buffer stopped and a reserved one may not have started, so the
    // buffer's status would wrongly read as finished; the flags answer for both.
    if (m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PAUSED)) {
        *playing = true;
        return TONAL_OK;
    }
    *playing = false;
    if (!m_buffer)
        return TONAL_OK;
    uint32_t status = 0;
    if (m_buffer->GetStatus(&status) < 0)
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    *playing = status & PLAT_DSBSTATUS_PLAYING;
    if (!*playing)
        m_flags &= TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING;
    return TONAL_OK;
}

int ChannelDSound::setMode(uint32_t mode) {
    // The base class goes first, and the head-relative bit is then read from m_mode, not from the
    // argument, so the buffer follows the mode the channel actually holds.
    int result = RealChannel::setMode(mode);
    if (result != TONAL_OK || !m_buffer3D)
        return result;
    if (!m_dsOutput)
        return TONAL_ERR_INVALID_PARAM;
    const uint32_t relative = (m_mode & kHeadRelative) ? PLAT_DS3DMODE_HEADRELATIVE : PLAT_DS3DMODE_NORMAL;
    return m_buffer3D->SetMode(relative, applyMode()) < 0 ? TONAL_ERR_OUTPUT_DRIVER_CALL : TONAL_OK;
}

} // namespace Tonal
