// tonal_channeli: the channel object's group membership (see tonal_channeli.h).
#include "External/Src/Tonal/src/tonal_channeli.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

ChannelI::ChannelI() : m_system(nullptr), m_flags(0), m_group(nullptr), m_volume(1.0f), m_frequency(44100.0f) {
    m_groupNode.initNode();
    m_groupNode.data = this;
}

ChannelI::~ChannelI() {
    if (m_group && m_groupNode.next != &m_groupNode) {
        m_groupNode.removeNode();
        --m_group->m_channelCount;
    }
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
