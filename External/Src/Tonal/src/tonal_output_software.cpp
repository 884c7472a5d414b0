// tonal_output_software: the software output (see tonal_output_software.h).
#include "External/Src/Tonal/src/tonal_output_software.h"

#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

#include <string.h>

namespace Tonal {

namespace {

// Makes the software voices and the sample objects that hold sound data. initChannels builds one
// voice pool that serves 2-D and 3-D requests alike, and freeChannels takes it down again.
// createSoundSample asks the description's channel limit whether a sound fits in one sample: if so
// it goes to createSample, otherwise createSplitSample calls back into createSample once per
// channel. createSample lays out the memory, with silent margins around aligned data. The creating
// functions set the caller's pointer to a sample only when everything has succeeded.
int everySoundSixteen(OutputState*, unsigned int, int) {
    return 16;
}

OutputDescription makeDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL Software Output";
    d.version = 0x10100;
    d.polled = 0;
    d.outputType = TONAL_OUTPUTTYPE_SOFTWARE;
    d.objectSize = (intptr_t)sizeof(OutputSoftware);
    d.maxSampleChannels = everySoundSixteen;
    return d;
}

} // namespace

const OutputDescription* outputSoftwareDescription() {
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

// Each object works on its own copy of the shared description. The link node is set up afresh
// because the copy would otherwise carry the node state of the static one.
OutputSoftware::OutputSoftware() : m_channels(nullptr) {
    m_description = *outputSoftwareDescription();
    m_description.link.initNode();
}

int OutputSoftware::initChannels(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    // A second call is refused instead of replacing the pool, whose voices may be in use;
    // freeChannels has to come first.
    if (m_channelPool)
        return TONAL_ERR_INITIALIZED;
    if (!count)
        return TONAL_OK;
    // The voices feed the master group's unit when there is one, and the system's group target
    // unit before that group exists.
    DSPI* groupUnit = m_system->m_masterChannelGroup && m_system->m_masterChannelGroup->m_unit
                          ? m_system->m_masterChannelGroup->m_unit
                          : m_system->m_groupTargetUnit;
    ChannelSoftware* voices = nullptr;
    int result = makeVoicePool(m_system, this, count, groupUnit, &m_channelPool, &voices);
    // Both names refer to one pool, so it must be freed only once; freeChannels just clears the
    // 3-D pointer.
    m_channelPool3D = m_channelPool;
    m_channels = voices;
    // The count follows the array and not the result, so it never claims voices that are not
    // there.
    m_channelCount = voices ? count : 0;
    return result;
}

void OutputSoftware::freeChannels() {
    m_channelPool3D = nullptr;
    ChannelSoftware* voices = (ChannelSoftware*)m_channels;
    // The count is still needed here to take down the voice array, so it is zeroed only
    // afterwards.
    freeVoicePool(&m_channelPool, &voices, m_channelCount);
    m_channels = nullptr;
    m_channelCount = 0;
}

// Runs before the base destructor, so the voices go while the Output part of the object still
// exists.
OutputSoftware::~OutputSoftware() {
    freeChannels();
}

int OutputSoftware::createSoundSample(unsigned int mode, const WaveFormat* format, Sample** sample) {
    if (!format || !sample)
        return TONAL_ERR_INVALID_PARAM;
    *sample = nullptr;
    const int channels = format->channels;
    const int most =
        m_description.maxSampleChannels ? m_description.maxSampleChannels(&m_state, mode, channels) : channels;
    // With no limit callback the limit equals the channel count, so the sound stays whole. Mono is
    // never split, even under a limit of 0. Under a limit of 2, a 6-channel sound goes on to the
    // split path and becomes six mono samples.
    if (channels <= most || channels <= 1) {
        // Must start as null: createSample takes a non-null pointer as an existing sample to
        // refill.
        SampleSoftware* one = nullptr;
        int result = createSample(mode, format, &one);
        if (result == TONAL_OK)
            *sample = one;
        return result;
    }
    // Carries the output and the mode through the plain function pointer that createSplitSample
    // accepts, since such a pointer cannot capture anything.
    struct Maker {
        OutputSoftware* output;
        unsigned int mode;
        static int make(void* context, const WaveFormat* mono, Sample** one) {
            const Maker* m = (const Maker*)context;
            SampleSoftware* made = nullptr;
            int result = m->output->createSample(m->mode, mono, &made);
            *one = made;
            return result;
        }
    };
    Maker maker = {this, mode};
    return createSplitSample(m_system, mode, format, Maker::make, &maker, sample);
}

// Builds a parent sample and fills it with one mono sample per channel made by the callback, then
// takes the shared interleave block. The context is only handed through to the callback. The first
// error stops the loop and everything built so far is released.
int createSplitSample(SystemI* system, unsigned int mode, const WaveFormat* format, TonalMakeMonoSample makeOne,
                      void* context, Sample** sample) {
    if (!format || !sample || !makeOne)
        return TONAL_ERR_INVALID_PARAM;
    *sample = nullptr;
    const int channels = format->channels;
    if (channels > TONAL_MAX_SUBSAMPLES || !system)
        return TONAL_ERR_TOO_MANY_CHANNELS;
    if (!Sample::interleaveElementBytes(format->format, channels))
        return TONAL_ERR_FORMAT;
    void* memory = TONAL_Memory_Calloc(sizeof(Sample));
    if (!memory)
        return TONAL_ERR_MEMORY;
    Sample* split = new (memory) Sample;
    split->m_system = system;
    split->m_format = format->format;
    split->m_channels = channels;
    split->m_length = format->lengthPcm;
    split->m_lengthBytes = format->lengthBytes;
    split->m_mode = mode;
    split->m_channelMask = format->channelMask;
    WaveFormat mono = *format;
    mono.channels = 1;
    // Only the byte length is divided. The length in frames is the same for each channel: 48000
    // bytes in 6 channels give 8000 bytes per sub-sample.
    mono.lengthBytes = format->lengthBytes / (unsigned int)channels;
    int result = TONAL_OK;
    for (int i = 0; i < channels && result == TONAL_OK; ++i) {
        Sample* sub = nullptr;
        result = makeOne(context, &mono, &sub);
        if (result == TONAL_OK) {
            sub->m_parent = split;
            sub->m_subSoundIndex = i;
            split->m_subSamples[i] = sub;
            // Raised after each success, so when a later channel fails the parent counts exactly
            // the sub-samples that exist.
            split->m_subSampleCount = i + 1;
        }
    }
    if (result == TONAL_OK) {
        // One size for every split sample: the block is shared and never grows.
        const unsigned int bytes = TONAL_SOUND_CHUNK;
        split->m_interleave = (unsigned char*)system->m_sampleInterleave.acquire(bytes, __FILE__, __LINE__);
        if (split->m_interleave) {
            split->m_interleaveBytes = bytes;
            // The block comes from the system's shared buffer, so the sample records where it was
            // acquired.
            split->m_interleaveOwner = &system->m_sampleInterleave;
        } else {
            result = TONAL_ERR_MEMORY;
        }
    }
    if (result != TONAL_OK) {
        // The parent was built by placement new in engine memory, so teardown is done by hand:
        // contents first, then the destructor, then the memory.
        split->releaseData();
        split->~Sample();
        TONAL_Memory_Free(split);
        return result;
    }
    *sample = split;
    return TONAL_OK;
}

// For 1000 frames of 16-bit stereo the data takes 4000 bytes and each margin 4 * 4 = 16 bytes.
int softwareSampleLayout(int format, int channels, unsigned int lengthSamples, unsigned int lengthBytes,
                         unsigned int* dataBytes, unsigned int* marginBytes) {
    if (!dataBytes || !marginBytes)
        return TONAL_ERR_INVALID_PARAM;
    if (format == 7 || format == 9 || format == 10) {
        *dataBytes = lengthBytes;
        *marginBytes = 0;
        return TONAL_OK;
    }
    int result = SystemI::samplesToBytes(lengthSamples, channels, format, dataBytes);
    if (result != TONAL_OK)
        return result;
    return SystemI::samplesToBytes(4, channels, format, marginBytes);
}

// Sizes are worked out before the sample is touched, so a format without a size leaves a given
// sample as it was. Once its old data is freed, a memory failure leaves the given sample without
// data but still belonging to the caller.
int OutputSoftware::createSample(unsigned int mode, const WaveFormat* format, SampleSoftware** sample) {
    if (!format || !sample)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int dataBytes = 0, marginBytes = 0;
    int result = softwareSampleLayout(format->format, format->channels, format->lengthPcm, format->lengthBytes,
                                      &dataBytes, &marginBytes);
    if (result != TONAL_OK)
        return result;
    // The extra 16 bytes pay for the alignment, which moves the data by at most 15. With 4000 data
    // bytes and margins of 16 the block is 4048 bytes. If it lies at 0x1008, the data starts at
    // 0x1020, 24 bytes in, and 24 bytes remain behind it, so both sides keep their full margin.
    const uint64_t blockBytes = (uint64_t)dataBytes + 2 * (uint64_t)marginBytes + 16;
    // The sum is 64-bit so that it cannot wrap before this test, and the limit leaves room for the
    // allocator's header. User data needs no block, so its size does not matter.
    if (!(mode & TONAL_SAMPLE_USER_DATA) && blockBytes > 0xFFFFFFFFu - TONAL_MEMORY_HEADER)
        return TONAL_ERR_MEMORY;

    SampleSoftware* s = *sample;
    const bool ours = !s;
    if (ours) {
        void* memory = TONAL_Memory_Calloc(sizeof(SampleSoftware));
        if (!memory)
            return TONAL_ERR_MEMORY;
        s = new (memory) SampleSoftware;
    } else {
        s->freeData();
    }
    s->m_system = m_system;
    s->m_format = format->format;
    s->m_length = format->lengthPcm;
    s->m_lengthBytes = dataBytes;

    s->m_padBytes = marginBytes;
    // Small margins use storage inside the object and save an allocation. m_padSave may therefore
    // point into the sample itself, so it must not be freed without checking, nor copied to
    // another sample.
    if (marginBytes && marginBytes <= sizeof(s->m_padInline)) {
        s->m_padSave = s->m_padInline;
    } else if (marginBytes) {
        s->m_padSave = (unsigned char*)TONAL_Memory_Alloc(marginBytes);
        if (!s->m_padSave)
            result = TONAL_ERR_MEMORY;
    }
    if (result == TONAL_OK && !(mode & TONAL_SAMPLE_USER_DATA)) {
        // The secondary pool needs both the mode bit and the output's own switch; otherwise the
        // request falls back to ordinary memory.
        const unsigned int flags = (mode & TONAL_SAMPLE_SECONDARY) && m_secondaryPool ? TONAL_MEMORY_SECONDARY : 0;
        s->m_buffer = TONAL_Memory_AllocType((unsigned int)blockBytes, flags);
        if (s->m_buffer) {
            s->m_bufferFlags = flags;
            // The first 16-byte boundary at least one margin into the block.
            const uintptr_t start = ((uintptr_t)s->m_buffer + marginBytes + 15) & ~(uintptr_t)15;
            s->m_data = (unsigned char*)start;
            // The kernels read up to three frames past either end of the
            // data (the last frame of a one-shot interpolates toward the one
            // behind it): the margins hold silence, never old memory.
            unsigned char* block = (unsigned char*)s->m_buffer;
            memset(block, 0, (size_t)(s->m_data - block));
            // Clears up to the end of the block, so the alignment slack is silent as well as the
            // margin.
            memset(s->m_data + dataBytes, 0, (size_t)(blockBytes - (uint64_t)(s->m_data - block) - dataBytes));
        } else {
            result = TONAL_ERR_MEMORY;
        }
    }
    if (result != TONAL_OK) {
        s->freeData();
        // Only a sample made by this call is destroyed; one passed in stays allocated.
        if (ours) {
            s->~SampleSoftware();
            TONAL_Memory_Free(s);
        }
        return result;
    }
    s->m_channels = format->channels;
    s->m_userMemory = (mode & TONAL_SAMPLE_USER_DATA) != 0;
    *sample = s;
    return TONAL_OK;
}

} // namespace Tonal
