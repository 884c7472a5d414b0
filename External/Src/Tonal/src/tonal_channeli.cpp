// tonal_channeli: the channel object's group membership (see tonal_channeli.h).
#include "External/Src/Tonal/src/tonal_channeli.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

ChannelI::ChannelI() : m_system(nullptr), m_flags(0), m_group(nullptr), m_volume(1.0f), m_frequency(44100.0f) {
    m_groupNode.initNode();
    m_groupNode.data = this;
    m_listNode.initNode();
    m_listNode.data = this;
    m_sortedNode.initNode();
    m_sortedNode.data = this;
}

ChannelI::~ChannelI() {
    if (m_group && m_groupNode.next != &m_groupNode) {
        m_groupNode.removeNode();
        --m_group->m_channelCount;
    }
    m_listNode.removeNode();
    m_sortedNode.removeNode();
}

int ChannelI::init(SystemI* system, int index) {
    m_system = system;
    m_index = index;
    const uint32_t systemBits = (uint32_t)(system ? system->m_index : 0) << 28;
    m_handle = m_startHandle = systemBits | ((uint32_t)index & 0xFFF) << 16 | 1u;
    return reset();
}

int ChannelI::reset() {
    m_flags = 0;
    m_volume = 1.0f;
    m_frequency = 44100.0f;
    m_realChannel = nullptr;
    m_sound = nullptr;
    m_fadeLevel = 1.0f;
    m_fadeTarget = 1.0f;
    return TONAL_OK;
}

void ChannelI::renewHandle(bool start) {
    const uint32_t count = (start ? m_handle : m_startHandle) & 0xFFFF;
    const uint32_t next = count >= 0xFFFF ? 1 : count + 1;
    const uint32_t value = (m_handle & 0xFFFF0000u) | next;
    m_handle = value;
    if (start)
        m_startHandle = value;
}

int ChannelI::validate(uint32_t handle, ChannelI** channel) {
    if (!channel)
        return TONAL_ERR_INVALID_PARAM;
    *channel = nullptr;
    SystemI* system = nullptr;
    if (systemFromIndex((int)(handle >> 28), &system) != TONAL_OK)
        return TONAL_ERR_INVALID_HANDLE;
    if (!system->m_channels)
        return TONAL_ERR_UNINITIALIZED;
    const int index = (int)((handle >> 16) & 0xFFF);
    if (index >= system->m_maxChannels)
        return TONAL_ERR_INVALID_HANDLE;
    ChannelI* found = &system->m_channels[index];
    if ((handle & 0xFFFF) != 0 && handle != found->m_handle) {
        const uint16_t behind = (uint16_t)((found->m_handle & 0xFFFF) - (handle & 0xFFFF));
        return behind < 2 ? TONAL_ERR_INVALID_HANDLE : TONAL_ERR_CHANNEL_STOLEN;
    }
    *channel = found;
    return TONAL_OK;
}

// Without a voice there is nothing to stop: the channel goes back on the free
// list with a renewed handle, so older handles fail their check.
int ChannelI::stop() {
    if (!m_realChannel)
        return TONAL_ERR_INVALID_HANDLE;
    m_realChannel = nullptr;
    m_sound = nullptr;
    m_sortedNode.removeNode();
    if (m_system) {
        m_listNode.removeNode();
        m_listNode.addBefore(&m_system->m_channelFreeHead);
    }
    renewHandle(false);
    return TONAL_OK;
}

int ChannelI::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    *playing = false;
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::update(int) {
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::setPan(float) {
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::getPosition(unsigned int* position, int) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = 0;
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::set3DAttributes(const float*, const float*) {
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::set3DMinMaxDistance(float, float) {
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::setLoopCount(int) {
    return m_realChannel ? TONAL_OK : TONAL_ERR_INVALID_HANDLE;
}

int ChannelI::setVolume(float volume, bool) {
    m_volume = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
    return TONAL_OK;
}

int ChannelI::setFrequency(float frequency) {
    m_frequency = frequency;
    return TONAL_OK;
}

int ChannelI::setPaused(bool paused) {
    if (paused)
        m_flags |= TONAL_CHANNEL_PAUSED;
    else
        m_flags &= ~TONAL_CHANNEL_PAUSED;
    return TONAL_OK;
}

int ChannelI::setMute(bool mute) {
    if (mute)
        m_flags |= TONAL_CHANNEL_MUTED;
    else
        m_flags &= ~TONAL_CHANNEL_MUTED;
    bool groupMuted = false;
    if (m_group)
        m_group->getEffectiveMute(&groupMuted);
    if (mute || groupMuted)
        m_flags |= TONAL_CHANNEL_EFFECTIVE_MUTE;
    else
        m_flags &= ~TONAL_CHANNEL_EFFECTIVE_MUTE;
    return TONAL_OK;
}

int ChannelI::setChannelGroup(ChannelGroupI* group, bool apply) {
    if (m_group) {
        if (m_groupNode.next == &m_groupNode)
            return TONAL_OK;
        m_groupNode.removeNode();
        --m_group->m_channelCount;
    }
    ChannelGroupI* target = group ? group : (m_system ? m_system->m_masterChannelGroup : nullptr);
    m_group = target;
    if (target) {
        m_groupNode.addAfter(&target->m_channelHead);
        ++target->m_channelCount;
    }
    if (!apply)
        return TONAL_OK;
    setMute((m_flags & TONAL_CHANNEL_MUTED) != 0);
    setPaused((m_flags & TONAL_CHANNEL_PAUSED) != 0);
    setVolume(m_volume, false);
    setFrequency(m_frequency);
    return TONAL_OK;
}

} // namespace Tonal
