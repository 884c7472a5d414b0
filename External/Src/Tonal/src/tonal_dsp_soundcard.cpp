// tonal_dsp_soundcard: the head unit and its conversion to the output's format
// (see tonal_dsp_soundcard.h).
#include "External/Src/Tonal/src/tonal_dsp_soundcard.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdint.h>
#include <string.h>

namespace Tonal {

DSPSoundCard::DSPSoundCard() : m_conversionBuffer(nullptr), m_conversionMemory(nullptr), m_conversions(0) {}

DSPSoundCard::~DSPSoundCard() {
    if (m_conversionMemory)
        TONAL_Memory_Free(m_conversionMemory);
    m_conversionMemory = nullptr;
}

int DSPSoundCard::allocate(const DSPDescription* description) {
    int result = DSPI::allocate(description);
    if (result != TONAL_OK)
        return result;
    if (m_conversionMemory) {
        TONAL_Memory_Free(m_conversionMemory);
        m_conversionMemory = nullptr;
        m_conversionBuffer = nullptr;
    }
    if (description->format != TONAL_SOUND_FORMAT_PCMFLOAT) {
        // The mix of a whole block, in float, before conversion.
        const int channels = description->channels > 0 ? description->channels : m_system->m_outputChannels;
        m_conversionMemory =
            TONAL_Memory_Calloc(m_system->m_dspBlockLength * (unsigned int)channels * sizeof(float) + 16);
        if (!m_conversionMemory)
            return TONAL_ERR_MEMORY;
        m_conversionBuffer = (float*)(((uintptr_t)m_conversionMemory + 15) & ~(uintptr_t)15);
    }
    return setTreeLevel(0);
}

namespace {

// Lays `frames` frames of `from` channels out as `to` channels at `dest`
// (which may be `source` itself): the channels both have are kept, the others
// are zero. A null source gives silence.
void shapeFrames(float* dest, const float* source, unsigned int frames, int from, int to) {
    if (!source || from <= 0) {
        memset(dest, 0, (size_t)frames * (size_t)to * sizeof(float));
        return;
    }
    const int keep = from < to ? from : to;
    float frame[16];
    auto one = [&](unsigned int f) {
        for (int c = 0; c < keep && c < 16; ++c)
            frame[c] = source[(size_t)f * from + c];
        for (int c = 0; c < to; ++c)
            dest[(size_t)f * to + c] = c < keep && c < 16 ? frame[c] : 0.0f;
    };
    // Widening in place runs from the last frame, narrowing from the first,
    // so no frame is overwritten before it was read.
    if (from < to)
        for (unsigned int f = frames; f-- > 0;)
            one(f);
    else
        for (unsigned int f = 0; f < frames; ++f)
            one(f);
}

} // namespace

// The output takes every block as `channels` channels. A pass whose inputs are
// all silent answers in the shape of the last unit it read (a mono voice
// gives one channel), and handing that on would leave the rest of the
// output's block as it was: old sound played again. So the result is always
// laid out in the output's channel count first.
int DSPSoundCard::execute(float* in, float** out, unsigned int* length, int channels, int* outChannels,
                          int speakerMode) {
    if (!out || !length || !outChannels)
        return TONAL_ERR_INVALID_PARAM;
    float* work = m_conversionBuffer ? m_conversionBuffer : in;
    int result = DSPFilter::read(work, out, length, channels, outChannels, speakerMode);
    if (result == TONAL_OK && work && (*outChannels != channels || !*out)) {
        shapeFrames(work, *out, *length, *outChannels, channels);
        *out = work;
        *outChannels = channels;
    }
    if (!m_conversionBuffer)
        return result;
    if (result == TONAL_OK) {
        result = convertSamples(in, *out, m_description.format, TONAL_SOUND_FORMAT_PCMFLOAT,
                                *length * (unsigned int)*outChannels, 1, 1, 1.0f);
        ++m_conversions;
    }
    *out = in;
    return result;
}

int DSPSoundCard::release(bool freeMemory) {
    if (m_conversionMemory)
        TONAL_Memory_Free(m_conversionMemory);
    m_conversionMemory = nullptr;
    m_conversionBuffer = nullptr;
    return DSPFilter::release(freeMemory);
}

} // namespace Tonal
