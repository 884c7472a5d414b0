// tonal_sample_openal: the OpenAL voices' samples (see tonal_sample_openal.h).
#include "External/Src/Tonal/posix/src/tonal_sample_openal.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

namespace Tonal {

// Creates the samples that the OpenAL voices read and keeps the loop tail current when a lock
// starts in it. outputOpenALCreateSample allocates the object when the caller brings none, then
// hands it to the system's software output to be filled. lockData adds a tail refresh and
// otherwise leaves the lock to SampleSoftware.
int SampleOpenAL::lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                           unsigned int* len2) {
    if (m_padBytes && m_channels > 0) {
        // The tail holds four frames, so a quarter of it is one frame. With a 16-byte tail and a
        // loop of 1000 frames from 0, end is 1000 * 4 = 4000, and offsets 4000 to 4015 trigger the
        // refresh.
        const uint64_t frame = m_padBytes / 4;
        const uint64_t end = ((uint64_t)m_loopStart + m_loopLength) * frame;
        if (offset >= end && offset < end + m_padBytes)
            writeLoopPadding();
    }
    return SampleSoftware::lockData(offset, length, ptr1, ptr2, len1, len2);
}

int outputOpenALCreateSample(OutputState* state, unsigned int mode, WaveFormat* format, void** sample) {
    if (!sample)
        return TONAL_ERR_INVALID_PARAM;
    SystemI* system = state && state->output ? state->output->m_system : nullptr;
    if (format && format->format != TONAL_SOUND_FORMAT_NONE) {
        // Both sizes are dropped; the call serves as a check that rejects a bad format before
        // anything is allocated.
        unsigned int dataBytes = 0, tailBytes = 0;
        const int result = softwareSampleLayout(format->format, format->channels, format->lengthPcm,
                                                format->lengthBytes, &dataBytes, &tailBytes);
        if (result != TONAL_OK)
            return result;
    }
    SampleOpenAL* s = (SampleOpenAL*)*sample;
    const bool ours = !s;
    if (ours) {
        void* memory = TONAL_Memory_Calloc(sizeof(SampleOpenAL));
        if (!memory)
            return TONAL_ERR_MEMORY;
        s = new (memory) SampleOpenAL;
        s->m_system = system;
    }
    if (format) {
        // The software output lays the data out as the voices' units read it.
        SampleSoftware* filled = s;
        const int result = system && system->m_softwareOutput
                               ? system->m_softwareOutput->createSample(mode, format, &filled)
                               : TONAL_ERR_UNINITIALIZED;
        if (result != TONAL_OK) {
            // Only an object allocated here is destroyed; one passed in stays with the caller.
            if (ours) {
                s->~SampleOpenAL();
                TONAL_Memory_Free(s);
            }
            return result;
        }
    }
    *sample = s;
    return TONAL_OK;
}

} // namespace Tonal
