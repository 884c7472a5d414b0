// tonal_channel_real: base behaviour of the voice interface (see tonal_channel_real.h).
#include "External/Src/Tonal/src/tonal_channel_real.h"

#include "External/Src/Tonal/src/tonal_channelpool.h"

namespace Tonal {

RealChannel::RealChannel()
    : m_system(nullptr), m_subCount(1), m_pool(nullptr), m_owner(nullptr), m_output(nullptr), m_sound(nullptr),
      m_mode(0), m_flags(0), m_index(0), m_position(0), m_loopCount(-1) {}

RealChannel::~RealChannel() {}

int RealChannel::init(int index, SystemI* system, Output* output, DSPI*) {
    m_loopCount = -1;
    m_sound = nullptr;
    m_flags = 0;
    m_mode = 0;
    m_position = 0;
    m_output = output;
    m_system = system;
    m_index = index;
    m_subCount = 1;
    return TONAL_OK;
}

int RealChannel::close() {
    return stopVoice(true, true);
}

int RealChannel::stopVoice(bool, bool markStopped) {
    // A voice closed without ever being prepared must not drive the count below zero.
    if (m_pool && m_pool->m_inUse > 0)
        --m_pool->m_inUse;
    if (markStopped) {
        m_flags &= ~(TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PAUSED | TONAL_REALCHANNEL_PLAYING);
        m_flags |= TONAL_REALCHANNEL_STOPPED;
    }
    return TONAL_OK;
}

int RealChannel::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    *playing = (m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING)) != 0;
    return TONAL_OK;
}

} // namespace Tonal
