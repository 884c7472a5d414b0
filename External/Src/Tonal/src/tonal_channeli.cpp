// tonal_channeli: the channel object's slot, handles, start and stop, and its
// settings (see tonal_channeli.h).
#include "External/Src/Tonal/src/tonal_channeli.h"

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <atomic>
#include <string.h>

namespace Tonal {

namespace {

// The C library's generator, kept inside the engine so that nothing else in
// the process moves its sequence and tests can seed it.
std::atomic<uint32_t> s_randomState{1};

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// An exact comparison without tolerance: the smallest move counts as a change and makes
// set3DAttributes raise TONAL_CHANNEL_3D_CHANGED.
bool sameVector(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Hands one call to every voice the channel has; every voice gets it, and
// the first failure is the answer.
template <typename Call>
int eachVoice(ChannelI* channel, Call call) {
    int result = TONAL_OK;
    for (int i = 0; i < channel->m_numRealChannels; ++i)
        if (RealChannel* voice = channel->m_realChannels[i]) {
            int r = call(voice, i);
            if (result == TONAL_OK)
                result = r;
        }
    return result;
}

} // namespace

// The same seed brings back the same sequence, and with it the same frequency, volume and pan
// variations in applySoundDefaults.
void channelRandomSeed(uint32_t seed) {
    s_randomState.store(seed);
}

// A linear congruential step modulo 2^32, of which bits 16 to 30 are returned, so results run from
// 0 to 32767. From state 1 the next state is 1103527590 and the answer 16838.
int channelRandom() {
    uint32_t state = s_randomState.load();
    uint32_t next;
    // When another thread has moved the state, the failed exchange reloads `state`, and the step
    // is computed again from there. No two calls consume the same step.
    do
        next = state * 1103515245u + 12345u;
    while (!s_randomState.compare_exchange_weak(state, next));
    return (int)((next >> 16) & 0x7FFF);
}

// ---- slot and handle ---------------------------------------------------------------------------

ChannelI::ChannelI() : m_system(nullptr), m_flags(0), m_group(nullptr), m_volume(1.0f), m_frequency(44100.0f) {
    // The three nodes put the channel on its group's list, on the system's channel lists and on
    // the sorted list. A node whose `next` is itself is on no list, which later tests rely on.
    m_groupNode.initNode();
    m_groupNode.data = this;
    m_listNode.initNode();
    m_listNode.data = this;
    m_sortedNode.initNode();
    m_sortedNode.data = this;
}

// The group's count goes down only when the node is really linked, because bindSound can set
// `m_group` without linking. The speaker matrix belongs to the system's pool and goes back there;
// the voices are left alone.
ChannelI::~ChannelI() {
    if (m_group && m_groupNode.next != &m_groupNode) {
        m_groupNode.removeNode();
        --m_group->m_channelCount;
    }
    if (m_speakerLevels && m_system)
        m_system->m_speakerLevelsPool.free(m_speakerLevels);
    m_speakerLevels = nullptr;
    m_listNode.removeNode();
    m_sortedNode.removeNode();
}

// A handle packs the system index into bits 28 and up, the channel index into bits 16 to 27 and a
// use count into the low 16. System 1, channel 5 starts as 0x10050001. `m_system` must be set
// before reset(), which may need its pool.
int ChannelI::init(SystemI* system, int index) {
    m_system = system;
    m_index = index;
    const uint32_t systemBits = (uint32_t)(system ? system->m_index : 0) << 28;
    m_handle = m_startHandle = systemBits | ((uint32_t)index & 0xFFF) << 16 | 1u;
    return reset();
}

// Puts the settings back to their defaults and forgets the voices without stopping them, so a
// playing channel has to go through stop() first. List links and handles are left as they are.
int ChannelI::reset() {
    m_numRealChannels = 1;
    for (RealChannel*& r : m_realChannels)
        r = nullptr;
    m_flags = 0;
    m_mode2D = 0;
    m_priority = 128;
    m_sortKey = TONAL_SORTKEY_NONE;
    m_syncCursor = nullptr;
    m_syncPosition = 0;
    m_fadeLevel = m_fadeTarget = 1.0f;
    m_endDelayMs = 0;
    m_startClock = m_endClock = 0;
    m_volume = 1.0f;
    m_frequency = 44100.0f;
    m_pan = 0.0f;
    for (float& v : m_speakerMix)
        v = 1.0f;
    if (m_speakerLevels && m_system)
        m_system->m_speakerLevelsPool.free(m_speakerLevels);
    m_speakerLevels = nullptr;
    m_directOcclusionGain = m_reverbDirectLevel = m_distanceGain = m_dopplerFactor = 1.0f;
    memset(m_position3D, 0, sizeof(m_position3D));
    memset(m_velocity3D, 0, sizeof(m_velocity3D));
    m_distance = 0.0f;
    m_minDistance = 1.0f;
    m_maxDistance = 1000000000.0f;
    m_coneGain = 1.0f;
    m_coneInsideAngle = m_coneOutsideAngle = 360.0f;
    m_coneOutsideVolume = 1.0f;
    m_coneOrientation[0] = m_coneOrientation[1] = 0.0f;
    m_coneOrientation[2] = 1.0f;
    m_directOcclusion = m_reverbOcclusion = m_directTarget = m_reverbTarget = 0.0f;
    m_rolloffPoints = nullptr;
    m_rolloffCount = 0;
    m_level3D = m_dopplerLevel = 1.0f;
    return TONAL_OK;
}

// A start counts on from the current handle and moves both handles together. A stop takes the
// start handle plus one and moves only `m_handle`, so the two differ until the next start, and
// stopping twice gives the same value. For example, a start leaves both at 4, a stop makes the
// handle 5, the next start makes both 6. The count skips 0 when it wraps, since validate() takes 0
// as matching any use.
void ChannelI::renewHandle(bool start) {
    const uint32_t count = (start ? m_handle : m_startHandle) & 0xFFFF;
    const uint32_t next = count >= 0xFFFF ? 1 : count + 1;
    const uint32_t value = (m_handle & 0xFFFF0000u) | next;
    m_handle = value;
    if (start)
        m_startHandle = value;
}

// Finds the channel from the handle alone: system from the top four bits, slot from the next
// twelve, then the use count. `*channel` is null on every failure past the first test.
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
        // The distance tells an ended channel from a reused one. With handle count 4, a stopped
        // channel stands at 5, one step on, and the handle is merely invalid; once restarted it
        // stands at 6, two steps on, and the answer is TONAL_ERR_CHANNEL_STOLEN. The 16-bit type
        // keeps the subtraction right when the count has wrapped.
        const uint16_t behind = (uint16_t)((found->m_handle & 0xFFFF) - (handle & 0xFFFF));
        return behind < 2 ? TONAL_ERR_INVALID_HANDLE : TONAL_ERR_CHANNEL_STOLEN;
    }
    *channel = found;
    return TONAL_OK;
}

// The sound as the caller knows it, found through the first voice. A sub-sound also has a parent
// but is not among the parent's sub-samples, so it answers for itself. Null when a DSP unit plays
// or nothing is bound.
SoundI* ChannelI::callerSound() const {
    const RealChannel* first = m_realChannels[0];
    if (!first || !first->m_sound)
        return nullptr;
    SoundI* sound = first->m_sound;
    // The per-channel samples of a split sample answer for their parent.
    SoundI* parent = sound->m_parent;
    if (parent && parent->m_subSampleCount > 0)
        for (int i = 0; i < parent->m_subSampleCount && i < TONAL_MAX_SUBSAMPLES; ++i)
            if ((SoundI*)parent->m_subSamples[i] == sound)
                return parent;
    return sound;
}

bool ChannelI::is3D() const {
    return m_realChannels[0] && (m_realChannels[0]->m_mode & TONAL_MODE_3D);
}

// ---- starting ----------------------------------------------------------------------------------

// What a fresh start clears whatever it plays; the distances and the cone
// come from the sound, or are a unit's fixed ones.
void ChannelI::resetStartState() {
    m_syncCursor = nullptr;
    m_flags &= ~(TONAL_CHANNEL_PAUSED | TONAL_CHANNEL_MUTED | TONAL_CHANNEL_EFFECTIVE_MUTE |
                 TONAL_CHANNEL_MADE_VIRTUAL | TONAL_CHANNEL_3D_CHANGED);
    m_endDelayMs = 0;
    // The start clock becomes the DSP clock of this moment, which drops a start delay left from an
    // earlier use.
    m_startClock = dspClock(m_system);
    m_distanceGain = m_coneGain = m_dopplerFactor = m_directOcclusionGain = m_reverbDirectLevel = 1.0f;
    m_coneOrientation[0] = m_coneOrientation[1] = 0.0f;
    m_coneOrientation[2] = 1.0f;
    m_distance = 0.0f;
    m_level3D = m_dopplerLevel = 1.0f;
}

// Ties the sound to every voice and lets each prepare itself. With `resetSettings` false the
// channel keeps its group, distances, cone and roll-off, and only the voices are bound again. A
// failure returns at once and leaves the voices before it bound.
int ChannelI::bindSound(SoundI* sound, bool resetSettings) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    // A container of sub-sounds can play only through a sentence, which needs a length and at
    // least one entry; otherwise the caller must pick a sub-sound.
    if (sound->m_subSoundCount > 0 && !(sound->m_length && sound->m_sentence && sound->m_sentenceCount > 0))
        return TONAL_ERR_SUBSOUNDS;
    if (resetSettings) {
        resetStartState();
        // Sets only the pointer. Linking the node and counting the member belong to
        // setChannelGroup.
        m_group = m_system ? m_system->m_masterChannelGroup : m_group;
        m_endClock = 0;
        m_minDistance = sound->m_minDistance;
        m_maxDistance = sound->m_maxDistance;
        m_coneInsideAngle = sound->m_coneInsideAngle;
        m_coneOutsideAngle = sound->m_coneOutsideAngle;
        m_coneOutsideVolume = sound->m_coneOutsideVolume;
        m_rolloffPoints = sound->m_customRolloff;
        m_rolloffCount = sound->m_customRolloffCount;
    }
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            return TONAL_ERR_INVALID_HANDLE;
        SoundI* played = sound;
        // One voice, or a stream, takes the sound as a whole. Otherwise voice i plays sub-sample
        // i, so four voices on a sound with two sub-samples fail at voice 2.
        if (!sound->isStream() && m_numRealChannels > 1) {
            played = i < sound->m_subSampleCount ? (SoundI*)sound->m_subSamples[i] : nullptr;
            if (!played)
                return TONAL_ERR_INVALID_PARAM;
        }
        // prepareSound takes no arguments and finds what to play in these fields, so they are
        // filled first. Mode, loop and length come from the whole sound rather than the
        // sub-sample, which keeps the voices of a split sample alike.
        voice->m_sound = played;
        voice->m_subIndex = i;
        voice->m_dsp = nullptr;
        voice->m_mode = sound->m_mode;
        voice->m_loopStart = sound->m_loopStart;
        voice->m_loopLength = sound->m_loopLength;
        voice->m_loopCount = sound->m_loopCount;
        voice->m_length = sound->m_length;
        voice->m_owner = this;
        voice->m_sentenceEntry = 0;
        voice->m_flags |= TONAL_REALCHANNEL_BOUND;
        int result = voice->prepareSound();
        if (result != TONAL_OK)
            return result;
    }
    return TONAL_OK;
}

// The counterpart of bindSound for a unit. A unit brings no distances, cone or roll-off curve, so
// fixed ones are used, and `m_sound` is cleared because callerSound and applySoundDefaults tell
// the two cases apart by it.
int ChannelI::bindDSP(DSPI* dsp, bool resetSettings) {
    if (!dsp)
        return TONAL_ERR_INVALID_PARAM;
    if (resetSettings) {
        resetStartState();
        m_minDistance = 1.0f;
        m_maxDistance = 10000.0f;
        m_coneInsideAngle = m_coneOutsideAngle = 360.0f;
        m_coneOutsideVolume = 1.0f;
        m_rolloffPoints = nullptr;
        m_rolloffCount = 0;
    }
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            return TONAL_ERR_INVALID_HANDLE;
        voice->m_sound = nullptr;
        voice->m_subIndex = i;
        voice->m_dsp = dsp;
        // There is no sample whose end could be reached: the range starts at 0, has the largest
        // 32-bit length and a loop count of -1.
        voice->m_loopStart = 0;
        voice->m_loopLength = 0xFFFFFFFFu;
        voice->m_loopCount = -1;
        voice->m_mode = TONAL_MODE_SOFTWARE | TONAL_MODE_2D;
        voice->m_owner = this;
        voice->m_sentenceEntry = 0;
        voice->m_flags |= TONAL_REALCHANNEL_BOUND;
        int result = voice->prepareDSP(dsp);
        if (result != TONAL_OK)
            return result;
    }
    return TONAL_OK;
}

// Each voice is marked playing only after its own start succeeded, and it is then no longer merely
// reserved. The first failure ends the loop, with earlier voices already running.
int ChannelI::startVoices() {
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            continue;
        int result = voice->start();
        if (result != TONAL_OK)
            return result;
        voice->m_flags |= TONAL_REALCHANNEL_PLAYING;
        voice->m_flags &= ~TONAL_REALCHANNEL_RESERVED;
    }
    m_flags &= ~TONAL_CHANNEL_STOP_PENDING;
    return TONAL_OK;
}

// Gives the channel the defaults of what it plays, a sound or else a unit, each with an optional
// random spread. It needs bound voices and goes through the ordinary setters, so the values are
// clamped and reach the voices like a caller's.
int ChannelI::applySoundDefaults() {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    float frequency, volume, pan;
    float frequencyVariation = 0.0f, volumeVariation = 0.0f, panVariation = 0.0f;
    uint32_t mask = 0;
    int channels = 0;
    if (SoundI* sound = callerSound()) {
        m_priority = sound->m_defaultPriority;
        volume = sound->m_defaultVolume;
        frequency = sound->m_defaultFrequency;
        pan = sound->m_defaultPan;
        mask = sound->m_channelMask;
        channels = sound->m_channels;
        frequencyVariation = sound->m_frequencyVariation;
        volumeVariation = sound->m_volumeVariation;
        panVariation = sound->m_panVariation;
    } else if (DSPI* dsp = first->m_dsp) {
        m_priority = dsp->m_defaultPriority;
        volume = dsp->m_defaultVolume;
        frequency = dsp->m_defaultFrequency;
        pan = dsp->m_defaultPan;
    } else {
        return TONAL_ERR_INTERNAL;
    }
    m_directOcclusion = m_reverbOcclusion = m_directTarget = m_reverbTarget = 0.0f;
    // The random factor runs from -1 to just under 1: 0 gives -1, 16384 gives 0 and 32767 gives
    // about 0.99994. A sound at 44100 with a variation of 1000 starts between 43100 and just under
    // 45100.
    if (frequencyVariation > 0.0f)
        frequency += ((float)channelRandom() * (1.0f / 16384.0f) - 1.0f) * frequencyVariation;
    if (volumeVariation > 0.0f)
        volume += ((float)channelRandom() * (1.0f / 16384.0f) - 1.0f) * volumeVariation;
    // The pan factor covers twice that width, from -2 to just under 2, so a variation of 0.25
    // moves the pan by up to 0.5. setPan then holds the sum to -1...1.
    if (panVariation > 0.0f)
        pan += ((float)channelRandom() * (1.0f / 8192.0f) - 2.0f) * panVariation;
    setFrequency(frequency);
    setVolume(volume, false);
    // A speaker mask with a bit among its low 20 replaces the default pan by a speaker mix. The
    // setter called last also decides `m_mode2D`, and so what a later change of group re-applies.
    if (mask & 0xFFFFF) {
        float mix[16] = {};
        int n = 0;
        for (int i = 0; i < channels && i < 16; ++i)
            if (mask & (1u << i))
                mix[n++] = 1.0f;
        return setSpeakerMix(mix, true);
    }
    return setPan(pan, true);
}

// Runs in a fixed order: bind the voices, start them paused with their settings, do the
// bookkeeping, then un-pause if asked. A failure in the first two steps returns before the sound
// is counted as playing.
int ChannelI::play(SoundI* sound, bool paused, bool resetSettings, bool startMuted) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    int result = bindSound(sound, resetSettings);
    if (result == TONAL_OK)
        result = startBound(resetSettings, startMuted);
    if (result != TONAL_OK)
        return result;
    // stop() takes this back through callerSound(), which leads from a sub-sample to its parent,
    // so a split sample is counted up and down on the same object.
    ++sound->m_numPlaying;
    if (sound->m_soundGroup && m_system) {
        // Playing keeps the group on the front of the list the update walks.
        CriticalSection* lock = systemSoundListLock();
        if (lock)
            criticalSectionEnter(lock);
        // The node leaves its present place before it is added again, as it can be on one list
        // only. The lock covers both steps, so whoever walks the list under it does not meet the
        // group half moved.
        sound->m_soundGroup->m_node.removeNode();
        sound->m_soundGroup->m_node.addAfter(&m_system->m_soundGroupActiveHead);
        if (lock)
            criticalSectionLeave(lock);
    }
    return finishStart(paused, resetSettings);
}

// The same path as play() without the play count and the sound group, which belong to sounds.
int ChannelI::playDSP(DSPI* dsp, bool paused, bool resetSettings, bool startMuted) {
    if (!dsp)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    int result = bindDSP(dsp, resetSettings);
    if (result == TONAL_OK)
        result = startBound(resetSettings, startMuted);
    if (result != TONAL_OK)
        return result;
    return finishStart(paused, resetSettings);
}

// The voices are bound (bindSound or bindDSP); they start paused, so that
// the defaults and the position land before anything is heard.
int ChannelI::startBound(bool resetSettings, bool startMuted) {
    // The flag marks a channel whose first un-pause is still to come; setPaused(false) clears it
    // and then brings audibility and 3-D values up to date. It is set before the voices are paused
    // and started.
    m_flags |= TONAL_CHANNEL_SETUP;
    setPaused(true);
    if (resetSettings) {
        // A muted start begins with both the fade level and its target at 0. With `resetSettings`
        // false, fade, defaults and position all stay as they were.
        m_fadeLevel = m_fadeTarget = startMuted ? 0.0f : 1.0f;
        applySoundDefaults();
        setPosition(0, TONAL_UNIT_PCM);
    }
    return startVoices();
}

// A fresh start of a 3-D channel sits on the listener until the caller
// places it. The binding has just copied the sound's mode to the voices (a
// unit's is 2-D), so the first voice answers for both kinds of start.
int ChannelI::finishStart(bool paused, bool resetSettings) {
    if (resetSettings) {
        if (is3D() && m_system) {
            // The position is listener 0's and the velocity is zero. This goes before the un-pause
            // below, so that the update made there already works with the new position.
            const float zero[3] = {0.0f, 0.0f, 0.0f};
            set3DAttributes(m_system->m_listener[0].position, zero);
        }
        // A fresh start has cleared the mute flags, so a muted master group has to be applied
        // again. setMute gets the channel's own flag and picks up the group's.
        if (m_system && m_system->m_masterChannelGroup && m_system->m_masterChannelGroup->m_mute)
            setMute((m_flags & TONAL_CHANNEL_MUTED) != 0);
    }
    // A voice that cannot start when un-paused (a hardware voice with no
    // free slot left) fails the whole start.
    if (!paused)
        return setPaused(false);
    return TONAL_OK;
}

// ---- stopping ----------------------------------------------------------------------------------

int ChannelI::stop() {
    const StopOptions options = {true, true, true, true, true, true, false, false};
    return stop(options);
}

// Takes the channel down in steps chosen by the options. The flags of the first voice decide
// whether there is anything to do, so a second call on a stopped voice returns TONAL_OK without
// counting or unlinking twice.
int ChannelI::stop(const StopOptions& o) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    if (first->m_flags & TONAL_REALCHANNEL_STOPPED)
        return TONAL_OK;
    // With an end delay the stop is only noted here and the voices run on. A caller that wants the
    // channel gone at once has to pass `honourEndDelay` as false.
    if (o.honourEndDelay && m_endDelayMs > 0) {
        m_flags |= TONAL_CHANNEL_STOP_PENDING;
        return TONAL_OK;
    }
    // Read now, because the voices lose their `m_sound` further down while the play count still
    // has to be lowered.
    SoundI* sound = callerSound();
    if (o.stopVoices)
        for (int i = 0; i < m_numRealChannels; ++i)
            if (RealChannel* voice = m_realChannels[i]) {
                voice->m_flags &= ~(TONAL_REALCHANNEL_ALLOCATED | TONAL_REALCHANNEL_RESERVED |
                                    TONAL_REALCHANNEL_PLAYING | TONAL_REALCHANNEL_PAUSED | TONAL_REALCHANNEL_BOUND);
                voice->m_flags |= TONAL_REALCHANNEL_STOPPED;
            }
    // A null group means the master group, so the channel stays a counted member there. Nothing is
    // re-applied, as the voices are about to stop.
    if (o.leaveGroup)
        setChannelGroup(nullptr, false);
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            continue;
        int result = voice->stop(true, o.stopVoices, o.passThrough);
        if (result != TONAL_OK)
            return result;
    }
    // Tested against 0 so that the count cannot fall below it.
    if (sound && sound->m_numPlaying > 0)
        --sound->m_numPlaying;
    if (o.release) {
        m_endDelayMs = 0;
        m_startClock = 0;
        if (m_system) {
            // The node leaves its present list and goes to the tail of the free list. The sort key
            // set below also tells the end of this method that the channel is really given up.
            m_listNode.removeNode();
            m_listNode.addBefore(&m_system->m_channelFreeHead);
        }
        m_sortKey = TONAL_SORTKEY_NONE;
        m_sortedNode.removeNode();
        m_flags &= ~TONAL_CHANNEL_EMULATED_START;
    }
    m_flags &= ~(TONAL_CHANNEL_SETUP | TONAL_CHANNEL_INTERNAL_20 | TONAL_CHANNEL_INTERNAL_80);
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            continue;
        // A voice that still plays after its stop keeps its sound, unit and owner; only a silent
        // one is unbound.
        bool playing = false;
        voice->isPlaying(&playing);
        if (playing)
            continue;
        // For a stream the pointers are cleared under the stream update lock, so code holding that
        // lock does not see them change while it works on the voice.
        CriticalSection* lock = nullptr;
        if (voice->m_sound && voice->m_sound->isStream() && m_system)
            lock = m_system->m_streamUpdateLock;
        if (lock)
            criticalSectionEnter(lock);
        voice->m_sound = nullptr;
        voice->m_dsp = nullptr;
        voice->m_owner = nullptr;
        if (lock)
            criticalSectionLeave(lock);
    }
    // Holds after a release, and also when isPlaying() has already found the channel finished.
    // Only then are the voice pointers dropped; with them gone, most methods answer
    // TONAL_ERR_INVALID_HANDLE. Renewing the handle makes the one the caller holds stop matching.
    if (m_sortKey == TONAL_SORTKEY_NONE) {
        for (RealChannel*& r : m_realChannels)
            r = nullptr;
        if (o.clearCallbacks)
            m_syncCursor = nullptr;
        if (o.renewHandle)
            renewHandle(false);
    }
    // The matrix is borrowed from the system's pool and is returned on every completed stop, so
    // speaker levels do not carry over to the next sound.
    if (m_speakerLevels && m_system)
        m_system->m_speakerLevelsPool.free(m_speakerLevels);
    m_speakerLevels = nullptr;
    return TONAL_OK;
}

// More than a query: finding nothing playing has side effects on the end delay and on the sorted
// list.
int ChannelI::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    *playing = false;
    // The two handles agree only between a start and the stop that renews the handle, so a
    // difference means that this use of the channel is over.
    if (m_handle != m_startHandle)
        return TONAL_ERR_CHANNEL_STOLEN;
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    if (first->m_flags & TONAL_REALCHANNEL_STOPPED)
        return TONAL_OK;
    bool plays = false;
    for (int i = 0; i < m_numRealChannels && !plays; ++i) {
        bool p = false;
        if (m_realChannels[i] && m_realChannels[i]->isPlaying(&p) == TONAL_OK && p)
            plays = true;
    }
    // The voices have run out but the end delay has not been served. The channel counts as playing
    // and is marked for the pending stop, just as stop() does.
    if (!plays && m_endDelayMs > 0) {
        m_flags |= TONAL_CHANNEL_STOP_PENDING;
        plays = true;
    }
    if (!plays) {
        // A finished channel loses its place in the order and moves to the tail. The cleared key
        // also lets a later stop() drop the voices even without the release option.
        m_sortKey = TONAL_SORTKEY_NONE;
        moveToSortedTail();
    }
    *playing = plays;
    return TONAL_OK;
}

void ChannelI::moveToSortedTail() {
    // A node linked to itself is on no list and stays that way; this method moves a channel within
    // the sorted list but does not enter one.
    if (!m_system || m_sortedNode.next == &m_sortedNode)
        return;
    m_sortedNode.removeNode();
    m_sortedNode.addBefore(&m_system->m_channelSortedHead);
}

// ---- pause, volume, frequency, pan, levels, mute -----------------------------------------------

int ChannelI::setPaused(bool paused) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    if (paused)
        m_flags |= TONAL_CHANNEL_PAUSED;
    else
        m_flags &= ~TONAL_CHANNEL_PAUSED;
    // The first un-pause after a start. The flag is cleared first, so this runs once per start,
    // and it runs before the voices are let go below.
    if (!paused && (m_flags & TONAL_CHANNEL_SETUP)) {
        m_flags &= ~TONAL_CHANNEL_SETUP;
        updateAudibility();
        // The first samples already carry their 3-D values.
        if (is3D())
            update(0);
    }
    // `m_flags` keeps the channel's own wish, while the voices get that wish combined with the
    // groups above. A channel un-paused inside a paused group therefore stays silent and resumes
    // when the group re-applies it.
    bool effective = paused;
    if (m_group) {
        bool groupPaused = false;
        m_group->getEffectivePaused(&groupPaused);
        effective = effective || groupPaused;
    }
    // Each voice gets the call even after one has failed, and the first failure is returned.
    // play() depends on it to report a voice that could not start.
    int first = TONAL_OK;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i]) {
            int result = voice->setPaused(effective);
            if (first == TONAL_OK)
                first = result;
        }
    return first;
}

// Reports the channel's own flag only; a channel held by a paused group still answers false.
int ChannelI::getPaused(bool* paused) {
    if (!paused)
        return TONAL_ERR_INVALID_PARAM;
    *paused = false;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *paused = (m_flags & TONAL_CHANNEL_PAUSED) != 0;
    return TONAL_OK;
}

// Stores the volume held to 0...1 and passes it to the voices. `force` is for callers whose change
// lies elsewhere, such as a group volume: the channel's own value is the same, yet its audibility
// has to be worked out again.
int ChannelI::setVolume(float volume, bool force) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    volume = clampf(volume, 0.0f, 1.0f);
    const bool changed = volume != m_volume;
    m_volume = volume;
    // A muted channel remembers the new volume but hands 0 to the voices, so setMute(false) can
    // bring back the latest value.
    const float passed = (m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE) ? 0.0f : volume;
    int first = TONAL_OK;
    for (int i = 0; i < m_numRealChannels; ++i) {
        RealChannel* voice = m_realChannels[i];
        if (!voice)
            continue;
        // With several voices and a speaker matrix, the volume is applied together with the
        // levels, since setVolume on its own would not take them into account.
        int result =
            m_numRealChannels > 1 && m_speakerLevels ? voice->applySpeakerLevels(passed) : voice->setVolume(passed);
        if (first == TONAL_OK)
            first = result;
    }
    // Once audibility is refreshed, its result is the answer and a failure of a voice is not
    // reported.
    if (changed || force)
        return updateAudibility();
    return first;
}

int ChannelI::getVolume(float* volume) {
    if (!volume)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *volume = m_volume;
    return TONAL_OK;
}

// The limits come from the first voice and hold for all of them. `m_frequency` is the value before
// any group pitch, which is why updatePitch can pass it in again unchanged.
int ChannelI::setFrequency(float frequency) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    frequency = clampf(frequency, first->m_minFrequency, first->m_maxFrequency);
    m_frequency = frequency;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->setFrequency(frequency); });
}

int ChannelI::getFrequency(float* frequency) {
    if (!frequency)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *frequency = m_frequency;
    return TONAL_OK;
}

// Pan, speaker mix and speaker levels exclude each other: `m_mode2D` records 0, 1 or 2 for the one
// set last. A 3-D channel, or a call without `apply`, only stores the value, and setMode applies
// it when the channel turns 2-D.
int ChannelI::setPan(float pan, bool apply) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    m_pan = clampf(pan, -1.0f, 1.0f);
    m_mode2D = 0;
    if (is3D() || !apply)
        return TONAL_OK;
    const SoundI* sound = callerSound();
    // Two voices share a stereo sound, so they go hard left and hard right: voice 0 at -1, voice 1
    // at 1. More voices alternate in the same way only for that one channel mask. Without the
    // spread, all voices get `m_pan`.
    const bool spread =
        m_numRealChannels > 1 && (m_numRealChannels == 2 || (sound && sound->m_channelMask == 0x20000000u));
    return eachVoice(this, [&](RealChannel* voice, int i) {
        const float value = spread ? ((i & 1) ? 1.0f : -1.0f) : m_pan;
        return voice->setPan(value, 1.0f);
    });
}

// Reads eight levels, one per speaker, and allows gains up to 5.0, unlike the matrix of
// setSpeakerLevels, which stops at 1.0. Selects 2-D mode 1.
int ChannelI::setSpeakerMix(const float levels[8], bool apply) {
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    for (int i = 0; i < 8; ++i)
        m_speakerMix[i] = clampf(levels[i], 0.0f, 5.0f);
    m_mode2D = 1;
    if (is3D() || !apply)
        return TONAL_OK;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->setSpeakerMix(m_speakerMix); });
}

namespace {

// The matrix row of a speaker in the system's speaker mode, or -1 when the
// mode has no such speaker. Quad and surround keep their back speakers in
// the rows after the fronts, as their outputs order them.
int speakerRow(int speakerMode, int speaker) {
    switch (speakerMode) {
        case 0:
            return speaker;
        case 1:
            return speaker == 0 ? 0 : -1;
        case 2:
            return speaker <= 1 ? speaker : -1;
        // Four rows, with speakers 2 and 3 missing: speaker 4 lands in row 2 and speaker 5 in row
        // 3. In the next case the front three keep rows 0 to 2, so speaker 4 lands in row 3 and
        // speaker 5 in row 4.
        case 3:
            return speaker <= 1 ? speaker : (speaker == 4 ? 2 : (speaker == 5 ? 3 : -1));
        case 4:
            return speaker <= 2 ? speaker : (speaker == 4 ? 3 : (speaker == 5 ? 4 : -1));
        case 5:
        case 7:
            return speaker <= 5 ? speaker : -1;
        case 6:
            return speaker <= 7 ? speaker : -1;
        default:
            return -1;
    }
}

} // namespace

// Sets one row of the channel's speaker matrix, one level per input channel. The arguments are
// checked before the matrix is taken from the pool, so a refused call allocates nothing.
int ChannelI::setSpeakerLevels(int speaker, const float* levels, int count, bool apply) {
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_INVALID_HANDLE;
    // A row is exactly this long, so a larger count would run into the next speaker's row.
    if (count > m_system->m_maxInputChannels)
        return TONAL_ERR_TOO_MANY_CHANNELS;
    if (speaker < 0 || speaker >= 8 || count < 0)
        return TONAL_ERR_INVALID_PARAM;
    const int row = speakerRow(m_system->m_speakerMode, speaker);
    if (row < 0)
        return TONAL_ERR_INVALID_SPEAKER;
    // A row the matrix does not have (raw mode with fewer outputs) would be
    // written past its end.
    if (row >= m_system->m_speakerLevelsPool.speakerCount())
        return TONAL_ERR_INVALID_SPEAKER;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    // The matrix is taken on first use and kept until reset(), stop() or the destructor returns
    // it.
    if (!m_speakerLevels && m_system->m_speakerLevelsPool.alloc(&m_speakerLevels) != TONAL_OK) {
        m_speakerLevels = nullptr;
        return TONAL_ERR_MEMORY;
    }
    // Rows lie one after the other, each `stride` floats long: with 16 inputs, channel 1 of row 2
    // is element 33. Inputs from `count` up keep their earlier levels.
    const int stride = m_system->m_maxInputChannels;
    for (int c = 0; c < count; ++c)
        m_speakerLevels[c + row * stride] = clampf(levels[c], 0.0f, 1.0f);
    m_mode2D = 2;
    if (is3D() || !apply)
        return TONAL_OK;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->setSpeakerLevels(speaker, levels, count); });
}

// Reads a row back. Without a matrix, and for inputs beyond the row, the levels are 0, so the
// caller's array is filled whenever the call succeeds. A speaker the mode lacks fails, which
// setChannelGroup and setMode use to skip it.
int ChannelI::getSpeakerLevels(int speaker, float* levels, int count) {
    if (!levels || count <= 0 || !m_system || speaker < 0 || speaker >= 8)
        return TONAL_ERR_INVALID_PARAM;
    const int row = speakerRow(m_system->m_speakerMode, speaker);
    if (row < 0 || row >= m_system->m_speakerLevelsPool.speakerCount())
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    const int stride = m_system->m_maxInputChannels;
    for (int c = 0; c < count; ++c)
        levels[c] = m_speakerLevels && c < stride ? m_speakerLevels[c + row * stride] : 0.0f;
    return TONAL_OK;
}

// Keeps two flags: the channel's own wish, and the effective state that includes the groups.
// setVolume looks at the second one, so it has to be right before setVolume is called at the end.
int ChannelI::setMute(bool mute) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    if (mute)
        m_flags |= TONAL_CHANNEL_MUTED;
    else
        m_flags &= ~TONAL_CHANNEL_MUTED;
    bool groupMuted = false;
    if (m_group)
        m_group->getEffectiveMute(&groupMuted);
    if (mute || groupMuted) {
        m_flags |= TONAL_CHANNEL_EFFECTIVE_MUTE;
        // The voices are silenced directly rather than through ChannelI::setVolume, which would
        // overwrite the volume to be restored later.
        return eachVoice(this, [&](RealChannel* voice, int) { return voice->setVolume(0.0f); });
    }
    m_flags &= ~TONAL_CHANNEL_EFFECTIVE_MUTE;
    return setVolume(m_volume, false);
}

int ChannelI::getMute(bool* mute) {
    if (!mute)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *mute = (m_flags & TONAL_CHANNEL_MUTED) != 0;
    return TONAL_OK;
}

// Type 0 is the end delay in milliseconds, taken from `high` alone and not passed to the voices.
// Types 1 and 2 are the start and end clocks, built from both halves: high 1 and low 0x10 make
// 4294967312. An unknown type changes nothing.
int ChannelI::setDelay(int type, uint32_t high, uint32_t low) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    uint64_t* clock = nullptr;
    switch (type) {
        case 0:
            m_endDelayMs = high;
            return TONAL_OK;
        case 1:
            clock = &m_startClock;
            break;
        case 2:
            clock = &m_endClock;
            break;
        default:
            return TONAL_ERR_INVALID_PARAM;
    }
    *clock = (uint64_t)high << 32 | low;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->applyDelay(); });
}

// ---- 3-D settings ------------------------------------------------------------------------------

int ChannelI::set3DAttributes(const float* position, const float* velocity) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    if (!is3D())
        return TONAL_ERR_NEEDS_3D;
    // Either pointer may be null to leave that vector alone. The change flag goes up only when the
    // values differ, but the voices are called in both cases.
    if (position) {
        if (!sameVector(position, m_position3D))
            m_flags |= TONAL_CHANNEL_3D_CHANGED;
        memcpy(m_position3D, position, sizeof(m_position3D));
    }
    if (velocity) {
        if (!sameVector(velocity, m_velocity3D))
            m_flags |= TONAL_CHANNEL_3D_CHANGED;
        memcpy(m_velocity3D, velocity, sizeof(m_velocity3D));
    }
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->set3DAttributes(); });
}

int ChannelI::set3DMinMaxDistance(float minDistance, float maxDistance) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    if (!is3D())
        return TONAL_ERR_NEEDS_3D;
    // Written as negated comparisons so that a NaN, for which every comparison is false, is
    // refused too. Equal distances are allowed.
    if (!(minDistance >= 0.0f) || !(maxDistance >= 0.0f) || minDistance > maxDistance)
        return TONAL_ERR_INVALID_PARAM;
    if (minDistance == m_minDistance && maxDistance == m_maxDistance)
        return TONAL_OK;
    m_minDistance = minDistance;
    m_maxDistance = maxDistance;
    // In these roll-off modes the channel computes the distance gain itself: it is marked changed,
    // updated at once, and the volume is sent again to carry the result. In the other modes the
    // voices are told the new distances.
    if (first->m_mode & (TONAL_MODE_3D_LOGROLLOFF | TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF)) {
        m_flags |= TONAL_CHANNEL_3D_CHANGED;
        update(0);
        return setVolume(m_volume, false);
    }
    int result = TONAL_OK;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i]) {
            int r = voice->set3DMinMaxDistance();
            if (result == TONAL_OK)
                result = r;
        }
    m_flags |= TONAL_CHANNEL_3D_CHANGED;
    return result;
}

int ChannelI::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->setReverbProperties(properties); });
}

int ChannelI::getReverbProperties(ChannelReverbProperties* properties) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->getReverbProperties(properties); });
}

// ---- group -------------------------------------------------------------------------------------

int ChannelI::setChannelGroup(ChannelGroupI* group, bool apply) {
    ChannelGroupI* old = m_group;
    // A channel that has a group but an unlinked node is left as it is and reports success. Past
    // this test the old group's list and count change together.
    if (old) {
        if (m_groupNode.next == &m_groupNode)
            return TONAL_OK;
        m_groupNode.removeNode();
        --old->m_channelCount;
    }
    // Null stands for the master group. Without a system there is none, and the channel ends in no
    // group at all.
    ChannelGroupI* target = group ? group : (m_system ? m_system->m_masterChannelGroup : nullptr);
    m_group = target;
    if (target) {
        m_groupNode.addAfter(&target->m_channelHead);
        ++target->m_channelCount;
    }
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    if (!apply)
        return TONAL_OK;
    // The levels are read out first: they go to the voices again below.
    float rows[8][TONAL_CHANNEL_MAX_REAL] = {};
    // Filled only when the levels were set last. Stored levels lie in 0...1, so -1 in the first
    // column can safely mark a speaker to skip.
    int speakers = 0, inputs = 0;
    if (m_mode2D == 2 && m_system) {
        inputs = m_system->m_maxInputChannels < TONAL_CHANNEL_MAX_REAL ? m_system->m_maxInputChannels
                                                                       : TONAL_CHANNEL_MAX_REAL;
        speakers = 8;
        for (int s = 0; s < speakers; ++s)
            if (getSpeakerLevels(s, rows[s], inputs) != TONAL_OK)
                rows[s][0] = -1.0f; // the mode has no such speaker
    }
    // The voices move to the new group's unit first, and the settings then follow, since each of
    // them combines with the groups above through `m_group`, already changed here.
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i])
            voice->moveToGroup(old, target);
    // Mute comes before volume because it settles the effective mute flag that setVolume reads.
    setMute((m_flags & TONAL_CHANNEL_MUTED) != 0);
    setPaused((m_flags & TONAL_CHANNEL_PAUSED) != 0);
    setVolume(m_volume, false);
    // Only the 2-D setting made last is sent again. A 3-D channel has none in force, as its levels
    // come from its position.
    if (!is3D()) {
        if (m_mode2D == 0)
            setPan(m_pan, true);
        else if (m_mode2D == 1)
            setSpeakerMix(m_speakerMix, true);
        else
            for (int s = 0; s < speakers; ++s)
                if (rows[s][0] >= 0.0f)
                    setSpeakerLevels(s, rows[s], inputs, true);
    }
    return setFrequency(m_frequency);
}

// ---- what plays, where -------------------------------------------------------------------------

int ChannelI::isVirtual(bool* isVirtual) {
    if (!isVirtual)
        return TONAL_ERR_INVALID_PARAM;
    *isVirtual = false;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return m_realChannels[0]->isVirtual(isVirtual);
}

// Answers TONAL_OK with a null sound when a unit or nothing plays, so the pointer has to be tested
// as well.
int ChannelI::getCurrentSound(SoundI** sound) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    *sound = callerSound();
    return TONAL_OK;
}

int ChannelI::getCurrentDSP(DSPI** dsp) {
    if (!dsp)
        return TONAL_ERR_INVALID_PARAM;
    *dsp = m_realChannels[0] ? m_realChannels[0]->m_dsp : nullptr;
    return TONAL_OK;
}

int ChannelI::getDSPHead(DSPI** head) {
    if (!head)
        return TONAL_ERR_INVALID_PARAM;
    *head = nullptr;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return m_realChannels[0]->getDSPHead(head);
}

namespace {

// The length of sentence entry `entry` in samples.
unsigned int entryLength(const SoundI* sound, int entry) {
    // An entry's own length wins. A length of 0 means the whole sub-sound, and an entry whose
    // sub-sound is not there counts as 0 samples, so sums over the sentence still work.
    const SentenceEntry& e = sound->m_sentence[entry];
    if (e.length)
        return e.length;
    const SoundI* sub =
        sound->m_subSounds && e.index >= 0 && e.index < sound->m_subSoundCount ? sound->m_subSounds[e.index] : nullptr;
    return sub ? sub->m_length : 0;
}

// Unlike SoundI::fromSamples, a sound without a rate reads as 0 ms rather
// than failing, so that a channel's position and loop queries still answer.
int fromSamples(const SoundI* sound, unsigned int samples, unsigned int unit, unsigned int* value) {
    // At 44100 Hz, 22050 samples make 500 ms, with fractions cut off. The product is formed in
    // double because samples times 1000 leaves 32 bits from 4294968 samples on.
    switch (unit) {
        case TONAL_UNIT_MS:
            *value = sound->m_defaultFrequency > 0.0f
                         ? (unsigned int)((double)samples * 1000.0 / sound->m_defaultFrequency)
                         : 0;
            return TONAL_OK;
        case TONAL_UNIT_PCM:
            *value = samples;
            return TONAL_OK;
        case TONAL_UNIT_PCMBYTES:
            return SystemI::samplesToBytes(samples, sound->m_channels, sound->m_format, value);
        default:
            return TONAL_ERR_FORMAT;
    }
}

} // namespace

// Turns the sentence units into a position from the start of the whole sound, checks it, notes
// which sentence entry it falls in and passes it to the voices. A channel playing a unit skips
// straight to the voices.
int ChannelI::setPosition(unsigned int position, unsigned int unit) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    SoundI* sound = callerSound();
    unit &= ~TONAL_UNIT_BUFFERED;
    if (sound) {
        const bool sentenceUnit = unit == TONAL_UNIT_SENTENCE_MS || unit == TONAL_UNIT_SENTENCE_PCM ||
                                  unit == TONAL_UNIT_SENTENCE_PCMBYTES || unit == TONAL_UNIT_SENTENCE_SUBSOUND;
        const bool sentence = sound->m_sentence && sound->m_sentenceCount > 0;
        if (sentenceUnit) {
            if (!sentence)
                return TONAL_ERR_INVALID_PARAM;
            int entry = 0;
            if (unit == TONAL_UNIT_SENTENCE_SUBSOUND) {
                if ((int)position >= sound->m_sentenceCount)
                    return TONAL_ERR_INVALID_PARAM;
                // Jumping to an entry means its first sample: the offset inside it is 0, and the
                // lengths of the entries before it are added below. With entries of 1000, 2000 and
                // 3000 samples, entry 2 gives position 3000.
                entry = (int)position;
                position = 0;
                unit = TONAL_UNIT_PCM;
            } else {
                // The other sentence units count from the start of the entry playing now, as the
                // first voice reports it. With the same entries, 500 samples while entry 1 plays
                // becomes 1500. The offset may not exceed that entry's length.
                unsigned int current = 0;
                first->getPosition(&current, TONAL_UNIT_SENTENCE);
                entry = (int)current < sound->m_sentenceCount ? (int)current : 0;
                unit = unit == TONAL_UNIT_SENTENCE_MS
                           ? TONAL_UNIT_MS
                           : (unit == TONAL_UNIT_SENTENCE_PCM ? TONAL_UNIT_PCM : TONAL_UNIT_PCMBYTES);
                unsigned int limit = 0;
                fromSamples(sound, entryLength(sound, entry), unit, &limit);
                if (position > limit)
                    return TONAL_ERR_INVALID_PARAM;
            }
            unsigned int before = 0;
            for (int e = 0; e < entry; ++e)
                before += entryLength(sound, e);
            unsigned int offset = 0;
            fromSamples(sound, before, unit, &offset);
            position += offset;
        } else {
            // Valid positions end one short of the length. A length of 0xFFFFFFFF sets no limit,
            // and a unit getLength cannot answer is left for the voices to judge.
            unsigned int length = 0;
            if (sound->getLength(&length, unit) == TONAL_OK && position >= length && length != 0xFFFFFFFFu)
                return TONAL_ERR_INVALID_PARAM;
        }
        if (sentence) {
            unsigned int samples = 0;
            if (sound->toSamples(position, unit, &samples) == TONAL_OK) {
                int entry = 0;
                // Finds the entry that holds the sample: position 3000 passes the ends at 1000 and
                // 3000 and stops at entry 2. The loop does not go beyond the last entry, which
                // takes whatever lies past it. The voices learn the entry before setPosition is
                // called on them.
                for (unsigned int start = 0; entry + 1 < sound->m_sentenceCount; ++entry) {
                    const unsigned int len = entryLength(sound, entry);
                    if (samples < start + len)
                        break;
                    start += len;
                }
                for (int i = 0; i < m_numRealChannels; ++i)
                    if (m_realChannels[i])
                        m_realChannels[i]->m_sentenceEntry = entry;
            }
        }
    }
    int result = TONAL_OK;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i]) {
            int r = voice->setPosition(position, unit);
            // A voice that refuses the position as an invalid parameter does not fail the call;
            // any other error does, and the first one is kept.
            if (result == TONAL_OK && r != TONAL_ERR_INVALID_PARAM)
                result = r;
        }
    return result;
}

int ChannelI::getPosition(unsigned int* position, unsigned int unit) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = 0;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return m_realChannels[0]->getPosition(position, unit);
}

// ---- mode and loops ----------------------------------------------------------------------------

int ChannelI::setMode(uint32_t mode) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    // Kept from before the loop, as the voices' modes change in it and the transition is judged by
    // old against new.
    const uint32_t old = first->m_mode;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i]) {
            int result = voice->setMode(mode);
            if (result != TONAL_OK)
                return result;
        }
    if (old & TONAL_MODE_SOFTWARE) {
        if (!(old & TONAL_MODE_2D) && (mode & TONAL_MODE_2D)) {
            // From 3-D to 2-D the voices still carry positional levels, so the volume and then the
            // 2-D placement are sent again: from the sound's speaker mask if it has one, else by
            // `m_mode2D`.
            setVolume(m_volume, false);
            SoundI* sound = callerSound();
            if (sound && (sound->m_channelMask & 0xFFFFF) && m_system) {
                const int channels = sound->m_channels;
                int next = 0;
                // Hands the input channels out to the mask's speakers in order: mask 0x5 with two
                // channels sends channel 0 to speaker 0 and channel 1 to speaker 2. It stops when
                // the channels run out.
                for (int s = 0; s < 8 && next < channels; ++s) {
                    if (!(sound->m_channelMask & (1u << s)))
                        continue;
                    float levels[TONAL_CHANNEL_MAX_REAL] = {};
                    if (next < TONAL_CHANNEL_MAX_REAL)
                        levels[next] = 1.0f;
                    ++next;
                    setSpeakerLevels(s, levels, channels < TONAL_CHANNEL_MAX_REAL ? channels : TONAL_CHANNEL_MAX_REAL,
                                     true);
                }
            } else if (m_mode2D == 0) {
                setPan(m_pan, true);
            } else if (m_mode2D == 1) {
                setSpeakerMix(m_speakerMix, true);
            } else if (m_system) {
                const int inputs = m_system->m_maxInputChannels < TONAL_CHANNEL_MAX_REAL ? m_system->m_maxInputChannels
                                                                                         : TONAL_CHANNEL_MAX_REAL;
                for (int s = 0; s < 8; ++s) {
                    float row[TONAL_CHANNEL_MAX_REAL];
                    // Each row is copied out and written back, which sends it to the voices;
                    // speakers the mode does not have fail the read and are skipped.
                    if (getSpeakerLevels(s, row, inputs) == TONAL_OK)
                        setSpeakerLevels(s, row, inputs, true);
                }
            }
        } else if (!(old & TONAL_MODE_3D) && (mode & TONAL_MODE_3D)) {
            // A moved position is noticed: the 3-D values are computed afresh.
            const float previous[3] = {m_position3D[0], m_position3D[1], m_position3D[2]};
            // The stored position is shifted on purpose, so that set3DAttributes sees a difference
            // from `previous` and raises the change flag. The same call writes the real position
            // back.
            m_position3D[0] += 1.0f;
            const float velocity[3] = {m_velocity3D[0], m_velocity3D[1], m_velocity3D[2]};
            set3DAttributes(previous, velocity);
        }
        return TONAL_OK;
    }
    if ((mode & TONAL_MODE_3D) &&
        (mode & (TONAL_MODE_3D_LOGROLLOFF | TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF))) {
        // Copies are passed because set3DAttributes copies into these very members with memcpy,
        // whose source and destination must not overlap.
        const float position[3] = {m_position3D[0], m_position3D[1], m_position3D[2]};
        const float velocity[3] = {m_velocity3D[0], m_velocity3D[1], m_velocity3D[2]};
        set3DAttributes(position, velocity);
        // The position has not moved, so set3DAttributes raises no flag and it is set by hand for
        // update() to work on.
        m_flags |= TONAL_CHANNEL_3D_CHANGED;
        update(0);
        setVolume(m_volume, false);
    }
    return TONAL_OK;
}

int ChannelI::getMode(uint32_t* mode) {
    if (!mode)
        return TONAL_ERR_INVALID_PARAM;
    *mode = 0;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *mode = m_realChannels[0]->m_mode;
    return TONAL_OK;
}

int ChannelI::setLoopCount(int count) {
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    return eachVoice(this, [&](RealChannel* voice, int) { return voice->setLoopCount(count); });
}

int ChannelI::getLoopCount(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 0;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    *count = m_realChannels[0]->m_loopCount;
    return TONAL_OK;
}

// Both ends are given inclusively, each in its own unit of milliseconds, samples or bytes. They
// are converted to samples before they are compared, so mixed units work. A channel playing a unit
// has no sound to convert with and is refused.
int ChannelI::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
    const auto unitOk = [](unsigned int u) {
        return u == TONAL_UNIT_MS || u == TONAL_UNIT_PCM || u == TONAL_UNIT_PCMBYTES;
    };
    if (!unitOk(startUnit) || !unitOk(endUnit))
        return TONAL_ERR_FORMAT;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    SoundI* sound = callerSound();
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int s = 0, e = 0;
    int result = sound->toSamples(start, startUnit, &s);
    if (result == TONAL_OK)
        result = sound->toSamples(end, endUnit, &e);
    if (result != TONAL_OK)
        return result;
    if (s >= e)
        return TONAL_ERR_INVALID_PARAM;
    result = TONAL_OK;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i]) {
            // The end sample belongs to the loop, hence the added 1: from 1000 to 4999 is a length
            // of 4000.
            int r = voice->setLoopPoints(s, e - s + 1);
            if (result == TONAL_OK)
                result = r;
        }
    return result;
}

// The reverse of setLoopPoints, read from the first voice. Either pointer may be null to skip that
// end, but both units must be valid even so.
int ChannelI::getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit) {
    const auto unitOk = [](unsigned int u) {
        return u == TONAL_UNIT_MS || u == TONAL_UNIT_PCM || u == TONAL_UNIT_PCMBYTES;
    };
    if (!unitOk(startUnit) || !unitOk(endUnit))
        return TONAL_ERR_FORMAT;
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    SoundI* sound = callerSound();
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    int result = TONAL_OK;
    if (start)
        result = fromSamples(sound, first->m_loopStart, startUnit, start);
    // Turns the length back into the inclusive last sample: start 1000 and length 4000 give 4999.
    if (end && result == TONAL_OK)
        result = fromSamples(sound, first->m_loopStart + first->m_loopLength - 1, endUnit, end);
    return result;
}

} // namespace Tonal
