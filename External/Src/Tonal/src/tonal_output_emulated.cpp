// tonal_output_emulated: the output of the virtual voices (see
// tonal_output_emulated.h).
#include "External/Src/Tonal/src/tonal_output_emulated.h"

#include "External/Src/Tonal/src/tonal_channel_emulated.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

namespace Tonal {

OutputEmulated::OutputEmulated() : m_voices(nullptr), m_voiceCount(0) {}

OutputEmulated::~OutputEmulated() {
    freeVoices();
}

void OutputEmulated::freeVoices() {
    if (m_channelPool) {
        // Closes every voice that was set.
        m_channelPool->release();
        m_channelPool = nullptr;
    }
    m_channelPool3D = nullptr;
    if (m_voices) {
        for (int i = 0; i < m_voiceCount; ++i)
            m_voices[i].~ChannelEmulated();
        TONAL_Memory_Free(m_voices);
    }
    m_voices = nullptr;
    m_voiceCount = 0;
}

int OutputEmulated::init(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (m_channelPool)
        return TONAL_ERR_INITIALIZED;
    if (!count)
        return TONAL_OK;
    void* memory = TONAL_Memory_Calloc(sizeof(ChannelPool));
    if (!memory)
        return TONAL_ERR_MEMORY;
    m_channelPool = new (memory) ChannelPool;
    if (m_channelPool->init(m_system, this, count) != TONAL_OK) {
        freeVoices();
        return TONAL_ERR_MEMORY;
    }
    m_channelPool3D = m_channelPool;
    void* block = TONAL_Memory_Calloc((unsigned int)((size_t)count * sizeof(ChannelEmulated)));
    if (!block) {
        freeVoices();
        return TONAL_ERR_MEMORY;
    }
    m_voices = (ChannelEmulated*)block;
    for (int i = 0; i < count; ++i)
        new (&m_voices[i]) ChannelEmulated;
    m_voiceCount = count;
    for (int i = 0; i < count; ++i) {
        int result = m_channelPool->setVoice(i, &m_voices[i], nullptr);
        if (result != TONAL_OK) {
            freeVoices();
            return result;
        }
    }
    return TONAL_OK;
}

int OutputEmulated::release() {
    freeVoices();
    return Output::release();
}

} // namespace Tonal
