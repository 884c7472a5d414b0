// tonal_output_emulated: the output of the virtual voices (see
// tonal_output_emulated.h).
#include "External/Src/Tonal/src/tonal_output_emulated.h"

#include "External/Src/Tonal/src/tonal_channel_emulated.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

OutputEmulated::OutputEmulated() : m_voices(nullptr), m_voiceCount(0) {}

OutputEmulated::~OutputEmulated() {
    freeVoices();
}

void OutputEmulated::freeVoices() {
    freeVoicePool(&m_channelPool, &m_voices, m_voiceCount);
    // Only cleared, because it points to the same pool that was just freed.
    m_channelPool3D = nullptr;
    m_voiceCount = 0;
}

// Works once per pool: a second call fails until freeVoices has run. A count of 0 succeeds and
// leaves the output without a pool.
int OutputEmulated::init(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (m_channelPool)
        return TONAL_ERR_INITIALIZED;
    if (!count)
        return TONAL_OK;
    int result = makeVoicePool(m_system, this, count, nullptr, &m_channelPool, &m_voices);
    m_channelPool3D = m_channelPool;
    // Stays 0 when no voices were made, so freeVoices is not given a count without voices behind
    // it.
    m_voiceCount = m_voices ? count : 0;
    return result;
}

int OutputEmulated::release() {
    // Has to come first, since the base release frees this object.
    freeVoices();
    return Output::release();
}

} // namespace Tonal
