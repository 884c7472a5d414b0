// tonal_channel_emulated: the emulated voice (see tonal_channel_emulated.h).
#include "External/Src/Tonal/src/tonal_channel_emulated.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

constexpr uint32_t kVoiceHeld = 0x80000000u; // a voice flag that holds the position

} // namespace

ChannelEmulated::ChannelEmulated() : m_head(nullptr), m_direction(0) {}

ChannelEmulated::~ChannelEmulated() {
    if (m_head)
        close();
}

int ChannelEmulated::init(int index, SystemI* system, Output* output, DSPI* groupUnit) {
    if (m_head)
        close();
    int result = RealChannel::init(index, system, output, groupUnit);
    if (result != TONAL_OK)
        return result;
    m_direction = 0;
    if (system && !(system->m_initFlags & TONAL_INIT_NO_SOFTWARE) && system->m_pluginFactory) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        dspCopyText(d.name, "EmulatedChannel DSPHead Unit", (int)sizeof(d.name));
        d.version = 0x10100;
        d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        d.category = 0;
        DSPI* unit = &m_headUnit;
        if ((result = system->m_pluginFactory->createDSP(&d, &unit)) != TONAL_OK)
            return result;
        unit->m_system = system;
        m_head = unit;
    }
    m_minFrequency = -m_maxFrequency;
    return TONAL_OK;
}

int ChannelEmulated::moveToGroup(ChannelGroupI* from, ChannelGroupI* to) {
    if (from == to || !m_head)
        return TONAL_OK;
    if (from && from->m_unit) {
        int result = from->m_unit->disconnectQueued(m_head);
        if (result != TONAL_OK)
            return result;
    }
    if (to && to->m_unit)
        return to->m_unit->connectQueued(m_head, false, nullptr, nullptr);
    return TONAL_OK;
}

int ChannelEmulated::close() {
    int result = RealChannel::close();
    if (m_head)
        m_head->release(false);
    m_head = nullptr;
    return result;
}

int ChannelEmulated::prepareSound() {
    int result = RealChannel::prepareSound();
    if (result != TONAL_OK)
        return result;
    m_direction = 0;
    if (!m_head)
        return TONAL_OK;
    if ((result = m_head->disconnectAllQueued(true, true)) != TONAL_OK)
        return result;
    ChannelGroupI* group = m_owner ? m_owner->m_group : nullptr;
    if (group && group->m_unit)
        return group->m_unit->connectQueued(m_head, false, nullptr, nullptr);
    return TONAL_OK;
}

int ChannelEmulated::update(int deltaMs) {
    int result = RealChannel::update(deltaMs);
    if (result != TONAL_OK)
        return result;
    if ((m_flags & TONAL_REALCHANNEL_PAUSED) || !(m_flags & TONAL_REALCHANNEL_PLAYING) || (m_flags & kVoiceHeld))
        return TONAL_OK;
    const ChannelI* owner = m_owner;
    if (!owner || (owner->m_flags & TONAL_CHANNEL_EMULATED_START))
        return TONAL_OK;
    if (dspClock(m_system) < owner->m_startClock)
        return TONAL_OK;

    // The rate the voice would play at: the channel's frequency with its
    // doppler share and its group's pitch, as a software voice plays it.
    const float a = owner->m_level3D;
    const float pitch = owner->m_group ? owner->m_group->m_effectivePitch : 1.0f;
    const float scale = (owner->m_dopplerFactor * a + (1.0f - a)) * pitch;
    const float frequency = owner->m_frequency;
    const int64_t rate = (int64_t)(scale * frequency);
    // 64 bits: one update after a long stall moves as far as many short ones.
    int64_t step = rate * (int64_t)(deltaMs > 0 ? deltaMs : 0) / 1000;
    if (m_direction)
        step = -step;
    int64_t position = (int64_t)m_position + step;
    const bool reachedStart = position <= 0 && step < 0;
    if (position < 0)
        position = 0;
    if (!m_sound) {
        m_position = position > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)position;
        return TONAL_OK;
    }
    const int64_t length = m_sound->m_length;
    const int64_t loopStart = m_loopStart;
    const int64_t loopLength = m_loopLength;
    const bool looping = (m_mode & (TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI)) && loopLength > 0;
    if (!looping) {
        // Played backwards a one-shot ends at its first frame, as the mixed
        // voice does; waiting there would keep the channel alive for ever.
        if (position >= length || reachedStart) {
            position = position >= length ? length : 0;
            m_flags &= ~TONAL_REALCHANNEL_PLAYING;
        }
        m_position = (uint32_t)position;
        return TONAL_OK;
    }
    // The loop edges are met in the direction of travel: forwards the end,
    // backwards the start, whatever the sign of the frequency.
    bool forwards = (frequency >= 0.0f) == (m_direction == 0);
    const int64_t loopEnd = loopStart + loopLength;
    for (;;) {
        const bool crossed = forwards ? position >= loopEnd : position <= loopStart;
        if (!crossed)
            break;
        if (m_loopCount == 0) {
            position = forwards ? loopEnd : loopStart;
            m_flags &= ~TONAL_REALCHANNEL_PLAYING;
            break;
        }
        if (m_mode & TONAL_MODE_LOOP_NORMAL) {
            // Every wrap the loop count allows at once, rather than one by one.
            int64_t wraps = forwards ? (position - loopEnd) / loopLength + 1 : (loopStart - position) / loopLength + 1;
            if (m_loopCount > 0 && wraps > m_loopCount)
                wraps = m_loopCount;
            position += forwards ? -wraps * loopLength : wraps * loopLength;
            if (m_loopCount > 0)
                m_loopCount -= (int)wraps;
            continue;
        }
        // Back and forth: turn and take back the last step.
        m_direction ^= 1;
        forwards = !forwards;
        position -= step;
        if (position < 0)
            position = 0;
        if (m_loopCount > 0)
            --m_loopCount;
        // The position taken back lies inside the loop: the turn is done.
        break;
    }
    m_position = position > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)position;
    return TONAL_OK;
}

int ChannelEmulated::stop(bool allVoices, bool stopVoices, bool passThrough) {
    if (m_head) {
        m_head->setActive(false);
        m_head->disconnectAllQueued(false, true);
        m_head->clearFlag(TONAL_DSP_FLAG_PROCESSED);
        m_head->setFlag(TONAL_DSP_FLAG_FINISHED);
        m_head->m_pendingFinish.store(0, std::memory_order_relaxed);
    }
    return RealChannel::stop(allVoices, stopVoices, passThrough);
}

int ChannelEmulated::isVirtual(bool* isVirtual) {
    if (!isVirtual)
        return TONAL_ERR_INVALID_PARAM;
    *isVirtual = true;
    return TONAL_OK;
}

int ChannelEmulated::getDSPHead(DSPI** head) {
    if (!head)
        return TONAL_ERR_INVALID_PARAM;
    *head = m_head;
    return TONAL_OK;
}

} // namespace Tonal
