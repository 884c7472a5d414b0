// tonal_output_emulated: the output of the virtual voices (see
// tonal_output_emulated.h).
#include "External/Src/Tonal/src/tonal_output_emulated.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

OutputEmulated::OutputEmulated() : m_voices(nullptr), m_voiceCount(0) {}

OutputEmulated::~OutputEmulated() {
    m_channelPool3D = nullptr;
    systemFreeBaseVoices(&m_channelPool, &m_voices);
}

int OutputEmulated::init(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (m_channelPool)
        return TONAL_ERR_INITIALIZED;
    // Base voices stand in until the emulated voices exist.
    int result = systemMakeBaseVoices(m_system, this, count, &m_channelPool, &m_voices);
    m_channelPool3D = m_channelPool;
    m_voiceCount = m_channelPool ? count : 0;
    return result;
}

int OutputEmulated::release() {
    return Output::release();
}

} // namespace Tonal
