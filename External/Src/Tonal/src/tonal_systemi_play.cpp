// tonal_systemi_play: how the system starts a sound on a channel.
//
// A channel is found (reused, any free one, a given one, or taken from the
// least important end of the priority list), its voices come from the output
// that can play the sound, or from the emulated output when the real voices
// are all taken, and the channel starts with the sound's defaults.
//
// Guarantees: every refusal writes 0 to the caller's handle and leaves the
// channels as they were, except a channel that was already stopped to make
// room; a started channel has a handle that no earlier use of its slot
// passes, unless the caller asked to reuse a valid handle, which it keeps;
// a channel that plays on an emulated voice reports itself virtual and the
// update gives it real voices when some free up.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

namespace {

constexpr uint32_t MODE_UNIQUE = 0x20000;
constexpr int SOUND_TYPE_CODEC_ONLY = 15;

// The caller's stop, without the new handle: a reused channel keeps the
// handle its caller holds.
constexpr ChannelI::StopOptions kStopInPlace = {false, true, true, true, true, true, false, false};

void moveToUsedList(SystemI* system, ChannelI* channel) {
    channel->m_listNode.removeNode();
    channel->m_listNode.addBefore(&system->m_channelUsedHead);
}

} // namespace

// The voices a sound needs, from the output that plays it: the software
// output for software sounds (and for hardware sounds when the output cannot
// hold samples), the output's own pools otherwise. Null pool: only an
// emulated voice can play it.
static ChannelPool* voicePoolFor(SystemI* system, const SoundI* sound) {
    const uint32_t mode = sound->m_mode;
    const bool software = !(mode & TONAL_MODE_HARDWARE);
    if ((mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE) && (software || system->m_outputType == TONAL_OUTPUTTYPE_OPENAL))
        return nullptr;
    Output* output = system->m_output;
    if (software || !output || !output->m_description.createSample)
        return system->m_softwareOutput ? system->m_softwareOutput->m_channelPool : nullptr;
    const bool shared = output->m_channelPool == output->m_channelPool3D;
    return (mode & TONAL_MODE_3D) || shared ? output->m_channelPool3D : output->m_channelPool;
}

int SystemI::playSound(int channelIndex, SoundI* sound, bool paused, uint32_t* channel) {
    if (!m_initialised)
        return TONAL_ERR_UNINITIALIZED;

    // 1. Reuse: a handle of the caller's names the channel; without one the
    //    request is an ordinary "any free channel".
    ChannelI* reused = nullptr;
    if (channelIndex == TONAL_CHANNEL_REUSE) {
        if (channel && *channel) {
            int result = ChannelI::validate(*channel, &reused);
            if (result != TONAL_OK) {
                *channel = 0;
                return result;
            }
        } else {
            channelIndex = TONAL_CHANNEL_FREE;
        }
    }

    // 2. Sounds that cannot play.
    int refusal = TONAL_OK;
    if (!sound)
        refusal = TONAL_ERR_INVALID_PARAM;
    else if (sound->m_openState.load() != 0)
        refusal = TONAL_ERR_NOT_READY;
    else if (sound->m_type == SOUND_TYPE_CODEC_ONLY)
        refusal = TONAL_ERR_FORMAT;
    if (refusal != TONAL_OK) {
        if (channel)
            *channel = 0;
        return refusal;
    }

    // 3. The sound group's limit.
    bool startMuted = false;
    ChannelI* target = nullptr;
    if (SoundGroupI* group = sound->m_soundGroup) {
        int playing = 0;
        group->getNumPlaying(&playing);
        if (group->m_maxAudible >= 0 && playing >= group->m_maxAudible) {
            if (group->m_behaviour == TONAL_SOUNDGROUP_BEHAVIOR_FAIL) {
                if (channel)
                    *channel = 0;
                return TONAL_ERR_MAX_AUDIBLE;
            }
            if (group->m_behaviour == TONAL_SOUNDGROUP_BEHAVIOR_MUTE) {
                startMuted = true;
            } else {
                for (LinkedListNode* n = m_channelSortedHead.prev; n != &m_channelSortedHead; n = n->prev) {
                    ChannelI* other = (ChannelI*)n->data;
                    const SoundI* played = other->callerSound();
                    if (played && played->m_soundGroup == group) {
                        target = other;
                        break;
                    }
                }
            }
        }
    }

    // 4. The channel.
    if (sound->m_mode & MODE_UNIQUE)
        for (LinkedListNode* n = m_channelUsedHead.next; n != &m_channelUsedHead;) {
            ChannelI* other = (ChannelI*)n->data;
            n = n->next;
            if (other != reused && other->callerSound() == sound)
                other->stop();
        }
    ChannelI* chosen = nullptr;
    if (target) {
        reused = nullptr; // the group's own channel is taken, with a new use
        target->stop();
        chosen = target;
    } else if (reused) {
        if (reused->m_realChannels[0])
            reused->stop(kStopInPlace);
        chosen = reused;
    } else if (channelIndex == TONAL_CHANNEL_FREE) {
        if (m_channelFreeHead.next != &m_channelFreeHead) {
            chosen = (ChannelI*)m_channelFreeHead.next->data;
        } else if (m_channelSortedHead.prev != &m_channelSortedHead) {
            chosen = (ChannelI*)m_channelSortedHead.prev->data;
            chosen->stop();
        } else {
            if (channel)
                *channel = 0;
            return TONAL_ERR_CHANNEL_ALLOC;
        }
    } else {
        if (channelIndex < 0 || channelIndex >= m_maxChannels) {
            if (channel)
                *channel = 0;
            return TONAL_ERR_INVALID_PARAM;
        }
        chosen = &m_channels[channelIndex];
        if (chosen->m_realChannels[0])
            chosen->stop();
    }
    moveToUsedList(this, chosen);

    // 5. The voices: real ones when the output has them all, else one
    //    emulated voice, which makes the channel virtual.
    int need = streamVoicesNeeded(sound);
    RealChannel* voices[TONAL_CHANNEL_MAX_REAL] = {};
    bool emulated = true;
    if (ChannelPool* pool = voicePoolFor(this, sound)) {
        int found = 0;
        if (need <= TONAL_CHANNEL_MAX_REAL && pool->allocate(voices, -1, need, &found, false) == TONAL_OK)
            emulated = false;
    }
    if (emulated) {
        int found = 0;
        int result = m_emulatedOutput && m_emulatedOutput->m_channelPool
                         ? m_emulatedOutput->m_channelPool->allocate(voices, -1, 1, &found, false)
                         : TONAL_ERR_CHANNEL_ALLOC;
        if (result != TONAL_OK) {
            chosen->m_listNode.removeNode();
            chosen->m_listNode.addBefore(&m_channelFreeHead);
            if (channel)
                *channel = 0;
            return result;
        }
        need = 1;
    }

    // 6. Bind: each voice learns which of the sound's samples it plays; a
    //    stream on real voices plays through its stream channel, which takes
    //    them as its sub-channels.
    if (sound->isStream() && !emulated) {
        voices[0] = streamBindVoices(sound, voices, need);
        for (int i = 1; i < TONAL_CHANNEL_MAX_REAL; ++i)
            voices[i] = nullptr;
        need = 1;
    }
    chosen->m_numRealChannels = need;
    for (int i = 0; i < TONAL_CHANNEL_MAX_REAL; ++i)
        chosen->m_realChannels[i] = i < need ? voices[i] : nullptr;
    for (int i = 0; i < need; ++i)
        voices[i]->m_subIndex = i;
    if (emulated)
        chosen->m_flags |= TONAL_CHANNEL_EMULATED_START;
    else
        chosen->m_flags &= ~TONAL_CHANNEL_EMULATED_START;

    // 8 (before the start, so that the start's own checks see the channel's
    // current handle): a reused handle stays, every other start is a new use.
    if (!reused)
        chosen->renewHandle(true);

    // 7. Start, then compute the 3-D gains and the volume they give.
    int result = chosen->play(sound, paused, true, startMuted);
    if (result != TONAL_OK) {
        chosen->stop();
        if (channel)
            *channel = 0;
        return result;
    }
    if (chosen->is3D()) {
        chosen->m_flags |= TONAL_CHANNEL_3D_CHANGED;
        chosen->compute3D(0);
    }
    chosen->setVolume(chosen->m_volume, true);
    chosen->updateAudibility();

    if (channel)
        *channel = chosen->m_handle;
    return TONAL_OK;
}

} // namespace Tonal
