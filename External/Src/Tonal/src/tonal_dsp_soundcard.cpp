// tonal_dsp_soundcard: the head unit and its conversion to the output's format
// (see tonal_dsp_soundcard.h).
#include "External/Src/Tonal/src/tonal_dsp_soundcard.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <stdint.h>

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

int DSPSoundCard::execute(float* in, float** out, unsigned int* length, int channels, int* outChannels,
                          int speakerMode) {
    if (!m_conversionBuffer)
        return DSPFilter::read(in, out, length, channels, outChannels, speakerMode);
    if (!out || !length || !outChannels)
        return TONAL_ERR_INVALID_PARAM;
    int result = DSPFilter::read(m_conversionBuffer, out, length, channels, outChannels, speakerMode);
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
