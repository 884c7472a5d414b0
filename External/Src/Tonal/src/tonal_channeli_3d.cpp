// tonal_channeli_3d: what a channel computes on every system update: the 3-D
// gains and doppler for the nearest listener, its audibility and place in the
// system's priority list, and the move onto an emulated voice with the
// snapshot that lets it continue there (see tonal_channeli.h).
//
// Guarantees: an idle 3-D channel (nothing moved, no listener moved) keeps its
// previous results without a recompute; the priority list stays sorted by
// ascending key, channels with equal keys keep the order they arrived in; a
// channel moved to another voice keeps its position, loops, mute, pause,
// mode, volume, frequency, mix, group and start delay.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_output_emulated.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Multiplied by the system's distance factor in compute3D, so with a factor of 100 units per metre
// sound travels 34,000 units a second.
constexpr float kSpeedOfSound = 340.0f; // units of one metre per second

// Looks at four listeners at most, the same cap compute3D applies.
bool anyListenerMoved(const SystemI* system) {
    for (int l = 0; l < system->m_numListeners && l < 4; ++l)
        if (system->m_listener[l].moved)
            return true;
    return false;
}

float length3(const float* v) {
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

} // namespace

// Runs in a fixed order: gains and doppler first, then the pan of each voice, then the voices
// themselves, then audibility. Each stage reads what the one before it stored. The last stage can
// move the channel to an emulated voice, which calls update again from inside moveToVoices.
int ChannelI::update(int deltaMs) {
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    // A channel still being set up has only part of its settings, so nothing is computed until the
    // SETUP bit is gone.
    if (m_flags & TONAL_CHANNEL_SETUP)
        return TONAL_OK;
    // Counts the end delay down and stops at 0 instead of wrapping: 50 ms with steps of 20 goes
    // 30, 10, 0. A negative delta counts as 0.
    if ((m_flags & TONAL_CHANNEL_STOP_PENDING) && m_endDelayMs > 0) {
        const uint32_t step = deltaMs > 0 ? (uint32_t)deltaMs : 0;
        m_endDelayMs = step >= m_endDelayMs ? 0 : m_endDelayMs - step;
    }
    int result = compute3D(deltaMs);
    if (result != TONAL_OK)
        return result;
    for (int i = 0; i < m_numRealChannels; ++i)
        if (RealChannel* voice = m_realChannels[i])
            if (voice->update3DPan() != TONAL_OK)
                break;
    // The pan may have replaced the voices (a move to an emulated voice).
    first = m_realChannels[0];
    if (first && !(first->m_flags & TONAL_REALCHANNEL_STOPPED)) {
        for (int i = 0; i < m_numRealChannels; ++i)
            if (RealChannel* voice = m_realChannels[i])
                voice->update(deltaMs);
        // The 3-D bit is cleared only after compute3D and updateAudibility have both seen it.
        // While the first voice is stopped this block is skipped and the bit stays set for a later
        // update.
        if ((m_flags & TONAL_CHANNEL_3D_CHANGED) || (m_system && anyListenerMoved(m_system))) {
            updateAudibility();
            m_flags &= ~TONAL_CHANNEL_3D_CHANGED;
        }
    }
    return TONAL_OK;
}

// Gains and doppler are gathered in locals and stored at the end, so an early return leaves the
// stored ones untouched. When no voice is 3-D, all three are stored as 1.
int ChannelI::compute3D(int deltaMs) {
    float gain = 1.0f, cone = 1.0f, doppler = 1.0f;
    // Kept across voices as well as listeners: a second voice of the same channel finds the same
    // distance, fails the "nearer" test and does not repeat the roll-off and cone work.
    float nearest = 1000000000.0f;
    SystemI* system = m_system;
    if (!system)
        return TONAL_OK;
    const bool rightHanded = (system->m_initFlags & TONAL_INIT_3D_RIGHTHANDED) != 0;
    const int listeners = system->m_numListeners < 4 ? system->m_numListeners : 4;
    for (int i = 0; i < m_numRealChannels; ++i) {
        const RealChannel* voice = m_realChannels[i];
        if (!voice || (voice->m_mode & TONAL_MODE_2D))
            continue;
        const uint32_t mode = voice->m_mode;
        const bool headRelative = (mode & TONAL_MODE_3D_HEADRELATIVE) != 0;
        for (int l = 0; l < listeners; ++l) {
            const SystemI::Listener& L = system->m_listener[l];
            if (!(m_flags & TONAL_CHANNEL_3D_CHANGED) && !L.moved)
                return TONAL_OK; // nothing moved: the previous results stand
            const float dopplerScale = system->m_dopplerScale * m_dopplerLevel;
            const float distanceFactor = system->m_distanceFactor;
            const float rolloffScale = system->m_rolloffScale;
            float rel[3];
            // A head-relative position is already an offset from the listener, so the listener's
            // position is not subtracted.
            for (int k = 0; k < 3; ++k)
                rel[k] = headRelative ? m_position3D[k] : m_position3D[k] - L.position[k];
            // Z is flipped here and in the cone orientation below. Both must flip together or the
            // angle between them would change; the distance is the same either way.
            if (rightHanded)
                rel[2] = -rel[2];
            float D = length3(rel);
            if (D < nearest) {
                m_distance = D;
                nearest = D;
                // Custom curve, linear between neighbouring points: with (0, 1.0) and (10, 0.5), a
                // distance of 4 gives t = 0.4 and a gain of 0.8. Before the first point, or
                // without a curve, the gain is 1; from the last point on it is that point's
                // volume. Two points at the same distance never match the test, so the division
                // has no zero span.
                if (mode & TONAL_MODE_3D_CUSTOMROLLOFF) {
                    gain = 1.0f;
                    if (m_rolloffPoints && m_rolloffCount > 0) {
                        const RolloffPoint* p = m_rolloffPoints;
                        const int n = m_rolloffCount;
                        if (D >= p[n - 1].distance) {
                            gain = p[n - 1].volume;
                        } else {
                            for (int s = 1; s < n; ++s)
                                if (p[s - 1].distance <= D && D < p[s].distance) {
                                    const float t = (D - p[s - 1].distance) / (p[s].distance - p[s - 1].distance);
                                    gain = (1.0f - t) * p[s - 1].volume + t * p[s].volume;
                                    break;
                                }
                        }
                    }
                } else {
                    float d = D > m_maxDistance ? m_maxDistance : D;
                    if (d < m_minDistance)
                        d = m_minDistance;
                    // Linear roll-off: with minimum 1 and maximum 11, a distance of 6 gives 5 / 10
                    // = 0.5. Equal distances leave no span to divide by and give full gain.
                    if (mode & TONAL_MODE_3D_LINEARROLLOFF) {
                        const float span = m_maxDistance - m_minDistance;
                        gain = span > 0.0f ? (m_maxDistance - d) / span : 1.0f;
                    } else {
                        // Inverse roll-off: with minimum 1, a distance of 4 gives 0.25. The scale
                        // stretches only the part beyond the minimum, after the clamp, so a scale
                        // of 2 turns 4 into 7 and the gain into about 0.14. The tiny floor avoids
                        // dividing by zero when the minimum is 0.
                        if (d > m_minDistance && rolloffScale != 1.0f)
                            d = m_minDistance + rolloffScale * (d - m_minDistance);
                        gain = m_minDistance / (d > 0.000001f ? d : 0.000001f);
                    }
                }
                gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);

                if (m_coneInsideAngle < 360.0f || m_coneOutsideAngle < 360.0f) {
                    float angle = 0.0f;
                    if (D > 0.0f) {
                        float o[3] = {m_coneOrientation[0], m_coneOrientation[1], m_coneOrientation[2]};
                        if (rightHanded)
                            o[2] = -o[2];
                        // rel runs from the listener to the source, so the minus sign turns it
                        // round: c is 1 when the cone points straight at the listener. The next
                        // steps map c = 1 to 0, c = 0 to 180 and c = -1 to 360. A source exactly
                        // at the listener skips this and keeps 0.
                        float c = -(o[0] * rel[0] + o[1] * rel[1] + o[2] * rel[2]) / D;
                        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
                        angle = (1.0f - c) * 180.0f;
                    }
                    if (angle < m_coneInsideAngle) {
                        cone = 1.0f;
                    } else if (angle >= m_coneOutsideAngle) {
                        cone = m_coneOutsideVolume;
                    } else {
                        // Blends from full gain to the outside volume: with angles 90 and 270, an
                        // outside volume of 0.2 and an angle of 180, f is 0.5 and the gain 0.6.
                        // Equal inside and outside angles never get here, so the divisor is not
                        // zero.
                        const float f = (angle - m_coneInsideAngle) / (m_coneOutsideAngle - m_coneInsideAngle);
                        cone = f * m_coneOutsideVolume + (1.0f - f);
                    }
                }
            }
            // With several listeners there is no single relative motion, so the factor stays 1.
            if (dopplerScale > 0.0f && system->m_numListeners == 1) {
                // A delta of 0, as in update(0), or one above a second is replaced by one second,
                // which also keeps the division below from dividing by zero.
                const float dt = deltaMs > 0 && deltaMs <= 1000 ? (float)deltaMs * 0.001f : 1.0f;
                float previous[3];
                for (int k = 0; k < 3; ++k) {
                    const float source = m_position3D[k] - dt * m_velocity3D[k];
                    previous[k] = headRelative ? source : source - (L.position[k] - dt * L.velocity[k]);
                }
                const float P = length3(previous);
                const float c = distanceFactor * kSpeedOfSound;
                // The earlier distance is worked back from the velocities, and its change over dt
                // is the speed of separation. At 34 units a second apart, with both scales 1, the
                // factor is (340 - 34) / 340 = 0.9; approaching at that speed gives 1.1.
                doppler = (c - (m_distance - P) / dt * dopplerScale) / c;
            }
            // Separation at or above the speed of sound would give zero or a negative pitch
            // factor.
            if (doppler < 0.000001f)
                doppler = 0.000001f;
        }
    }
    m_distanceGain = gain;
    m_coneGain = cone;
    m_dopplerFactor = doppler;
    return TONAL_OK;
}

// Multiplies every gain that applies to the channel; the 3-D gains come from the last compute3D,
// so call that first. A 2-D channel uses only group volume, own volume and the optional fade. The
// output is 0 when there is no voice.
int ChannelI::getAudibility(float* audibility, bool withFade) {
    if (!audibility)
        return TONAL_ERR_INVALID_PARAM;
    *audibility = 0.0f;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    const float fade = withFade ? m_fadeLevel : 1.0f;
    const float groupVolume = m_group ? m_group->m_effectiveVolume : 1.0f;
    float base = groupVolume;
    if (is3D()) {
        const float direct = m_group ? m_group->m_directLevel : 1.0f;
        base = groupVolume * direct * m_coneGain * m_distanceGain * m_reverbDirectLevel * m_directOcclusionGain;
    }
    *audibility = fade * base * m_volume;
    return TONAL_OK;
}

int ChannelI::updateAudibility() {
    if (m_flags & TONAL_CHANNEL_SETUP)
        return TONAL_OK;
    if (!m_system)
        return TONAL_ERR_INVALID_HANDLE;
    float a = 0.0f;
    // The fade is left out, so fading a channel neither makes it virtual nor changes its place in
    // the list.
    int result = getAudibility(&a, false);
    if (result != TONAL_OK)
        return result;
    const float directPath = (1.0f - m_directOcclusion) * (m_group ? m_group->m_directLevel : 1.0f);
    const float reverbPath = (1.0f - m_reverbOcclusion) * (m_group ? m_group->m_reverbLevel : 1.0f);
    // An audibility equal to the threshold counts as inaudible, so a threshold of 0 still catches
    // a silent channel.
    bool makeIt = (m_system->m_initFlags & TONAL_INIT_VOL0_BECOMES_VIRTUAL) && !(a > m_system->m_audibilityThreshold);
    // Only its reverb is heard: still audible.
    if (directPath == 0.0f && reverbPath > 0.0f)
        makeIt = false;
    makeVirtual(makeIt);

    // Priority dominates and audibility orders channels within it: priority 128 gives 128,128 at
    // audibility 1 and 129,128 at 0, while priority 129 at full audibility starts at 129,129. The
    // ranges do not overlap while audibility stays within 0 to 1.
    const uint32_t key = (uint32_t)(m_priority * 1001 - (int)(a * 1000.0f) + 1000);
    // A node whose next is itself is in no list, so it must be inserted even when the key is
    // unchanged.
    if (key == m_sortKey && m_sortedNode.next != &m_sortedNode)
        return TONAL_OK;
    m_sortKey = key;
    m_sortedNode.removeNode();
    LinkedListNode* head = &m_system->m_channelSortedHead;
    LinkedListNode* n = head->next;
    // Walks past equal keys: 7 put into 5, 7, 7, 9 lands before the 9. The channel's own node was
    // removed first, so the walk cannot meet it.
    while (n != head && ((ChannelI*)n->data)->m_sortKey <= key)
        n = n->next;
    m_sortedNode.addBefore(n);
    m_sortedNode.data = this;
    return TONAL_OK;
}

// False only clears the flag; it does not bring the channel back to a real voice. True moves the
// channel to one voice from the emulated output's pool, unless it is already virtual.
int ChannelI::makeVirtual(bool makeIt) {
    if (!makeIt) {
        m_flags &= ~TONAL_CHANNEL_MADE_VIRTUAL;
        return TONAL_OK;
    }
    if (m_flags & TONAL_CHANNEL_MADE_VIRTUAL)
        return TONAL_OK;
    bool already = false;
    isVirtual(&already);
    m_flags |= TONAL_CHANNEL_MADE_VIRTUAL;
    RealChannel* first = m_realChannels[0];
    if (already || !first)
        return TONAL_OK;
    // Read before the move, because moveToVoices can clear the SETUP bit.
    const bool settingUp = (m_flags & TONAL_CHANNEL_SETUP) != 0;
    if (!m_system || !m_system->m_emulatedOutput || !m_system->m_emulatedOutput->m_channelPool)
        return TONAL_ERR_CHANNEL_ALLOC;
    RealChannel* voice = nullptr;
    int found = 0;
    int result = m_system->m_emulatedOutput->m_channelPool->allocate(&voice, -1, 1, &found, false);
    if (result != TONAL_OK)
        return result;

    result = moveToVoices(&voice, 1);
    if (settingUp)
        m_flags |= TONAL_CHANNEL_EMULATED_START;
    return result;
}

// The list in voices must not lie inside m_realChannels, which is emptied before the copy.
int ChannelI::moveToVoices(RealChannel* const* voices, int count) {
    if (!voices || count < 1 || count > TONAL_CHANNEL_MAX_REAL)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_realChannels[0])
        return TONAL_ERR_INVALID_HANDLE;
    ChannelGroupI* group = m_group;
    ChannelSnapshot snapshot;
    captureState(&snapshot);
    // Only stopVoices and leaveGroup are on. The handle is not renewed, so the caller's handle
    // stays valid, and the group has to be saved above and joined again below.
    const StopOptions options = {false, false, false, true, false, true, false, false};
    stop(options);

    for (RealChannel*& r : m_realChannels)
        r = nullptr;
    for (int i = 0; i < count; ++i)
        m_realChannels[i] = voices[i];
    m_numRealChannels = count;
    int result = TONAL_OK;
    // Started paused, so nothing is heard before position, loops and mix are back, and without a
    // reset, so the stored settings survive. The caller's pause state comes last.
    if (snapshot.sound)
        result = play(snapshot.sound, true, false, false);
    else if (snapshot.dsp)
        result = playDSP(snapshot.dsp, true, false, false);
    if (snapshot.sound || snapshot.dsp) {
        setChannelGroup(group, true);
        applyState(&snapshot);
        m_flags &= ~TONAL_CHANNEL_SETUP;
        // The restore's own update ran while the channel was still being set
        // up, and so did nothing: without this one a 3-D channel would play
        // its first block on its new voices without its positional levels.
        if (is3D())
            update(0);
        setPaused(snapshot.paused);
    } else if (snapshot.speakerLevels && m_system) {
        m_system->m_speakerLevelsPool.free(snapshot.speakerLevels);
    }
    return result;
}

int ChannelI::captureState(ChannelSnapshot* s) {
    if (!s)
        return TONAL_ERR_INVALID_PARAM;
    memset(s, 0, sizeof(*s));
    RealChannel* first = m_realChannels[0];
    if (!first)
        return TONAL_ERR_INVALID_HANDLE;
    // The matrix travels with the snapshot; the stop that follows must not
    // give it back to the pool.
    s->speakerLevels = m_speakerLevels;
    m_speakerLevels = nullptr;
    first->getPosition(&s->position, TONAL_UNIT_PCM);
    s->loopStart = first->m_loopStart;
    // Inclusive end: start 100 and length 50 give 149.
    s->loopEnd = first->m_loopStart + first->m_loopLength - 1;
    s->firstReal = first;
    // The sound the caller started, not the voice's own part of a split sample, because play is
    // given this one again.
    s->sound = callerSound();
    s->dsp = first->m_dsp;
    s->loopCount = first->m_loopCount;
    s->mute = (m_flags & TONAL_CHANNEL_MUTED) != 0;
    s->paused = (m_flags & TONAL_CHANNEL_PAUSED) != 0;
    getReverbProperties(&s->reverb);
    s->inserted = nullptr;
    s->mode = first->m_mode;
    return TONAL_OK;
}

// Pushes the channel's stored settings and the snapshot to the current voices. It takes ownership
// of the snapshot's matrix, so the snapshot must not be applied twice or its matrix freed
// afterwards.
int ChannelI::applyState(const ChannelSnapshot* s) {
    if (!s)
        return TONAL_ERR_INVALID_PARAM;
    setMode(s->mode);
    setVolume(m_volume, false);
    setFrequency(m_frequency);
    if (s->speakerLevels && s->speakerLevels != m_speakerLevels) {
        if (m_speakerLevels && m_system)
            m_system->m_speakerLevelsPool.free(m_speakerLevels);
        m_speakerLevels = s->speakerLevels;
    }
    // Only the kind of mix set last is re-applied; the other two would overwrite it.
    if (m_mode2D == 0) {
        setPan(m_pan, true);
    } else if (m_mode2D == 1) {
        setSpeakerMix(m_speakerMix, true);
    } else if (m_speakerLevels && m_system) {
        const int inputs = m_system->m_maxInputChannels;
        float row[64];
        // Each row is read from the stored matrix and written back with apply on, which sends it
        // to the new voices. More than 64 inputs would not fit the row, so the loop is then
        // skipped.
        for (int sp = 0; sp < 8 && inputs <= 64; ++sp)
            if (getSpeakerLevels(sp, row, inputs) == TONAL_OK)
                setSpeakerLevels(sp, row, inputs, true);
    }
    // Copies, so the setter does not get pointers to the very members it sets.
    const float position[3] = {m_position3D[0], m_position3D[1], m_position3D[2]};
    const float velocity[3] = {m_velocity3D[0], m_velocity3D[1], m_velocity3D[2]};
    set3DAttributes(position, velocity);
    setDelay(1, (uint32_t)(m_startClock >> 32), (uint32_t)m_startClock);
    setPosition(s->position, TONAL_UNIT_PCM);
    setLoopPoints(s->loopStart, TONAL_UNIT_PCM, s->loopEnd, TONAL_UNIT_PCM);
    setLoopCount(s->loopCount);
    setMute(s->mute);
    setReverbProperties(&s->reverb);
    update(0);
    return TONAL_OK;
}

// Gives a pointer to the live array, not a copy, so a later moveToVoices changes what the caller
// sees. A stream answers with its sub-voices.
int ChannelI::getRealChannels(RealChannel*** channels, int* count) {
    if (!channels || !count)
        return TONAL_ERR_INVALID_PARAM;
    RealChannel* first = m_realChannels[0];
    bool stream = false;
    if (first && first->isStreamChannel(&stream) == TONAL_OK && stream) {
        *channels = first->m_subVoices;
        *count = first->m_subCount;
        return TONAL_OK;
    }
    *channels = m_realChannels;
    *count = first ? m_numRealChannels : 0;
    return TONAL_OK;
}

} // namespace Tonal
