// tonal_channel_openal: the OpenAL output's voices (see tonal_channel_openal.h).
#include "External/Src/Tonal/posix/src/tonal_channel_openal.h"

#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// The rate streamService gives alBufferData for its blocks. A sound's own rate never appears
// there; setFrequency expresses it as a pitch ratio instead.
constexpr int kRate = 44100;
// In these modes the engine works out the loss over distance itself: setVolume multiplies by
// m_distanceGain and set3DAttributes neutralises OpenAL's own distance model. In other 3D modes
// OpenAL attenuates from the distances it is given.
constexpr unsigned int kEngineRolloff = TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF;
constexpr float kDegrees = 0.017453292f;

// Sources a sound may claim, by the system's speaker mode.
int sourcesForSpeakerMode(int speakerMode) {
    // Speaker modes without a case of their own get a pair of sources. The result is an upper
    // limit: claimSources lowers it to the sound's channel count.
    switch (speakerMode) {
        case 1:
            return 1;
        case 3:
            return 4;
        case 5:
            return 6;
        case 6:
            return 8;
        default:
            return 2;
    }
}

// The speaker mode the head is read in, by channel count.
int speakerModeForSources(int sources) {
    // Counts such as 3, 5 or 7 have no speaker mode and give 0. They can occur because
    // claimSources accepts fewer sources than it wanted.
    switch (sources) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        case 6:
            return 5;
        case 8:
            return 6;
        default:
            return 0;
    }
}

// Turns a linear gain into hundredths of a decibel, cut towards zero: 1.0 gives 0, 0.5 gives -602.
// Gains at or below 0.00001, zero and negatives included, are held there so log10 stays defined,
// which puts the floor at about -10000.
int32_t decibels(float gain) {
    return (int32_t)(2000.0 * log10(gain > 0.00001f ? (double)gain : 0.00001));
}

// Rotates `p` about the axis `up` through `centre` by `degrees`, positive
// angles turning from straight ahead to the left in the engine's
// (left-handed) coordinates, so a spread puts a left channel on the left.
void rotateAbout(float p[3], const float centre[3], const float up[3], float degrees) {
    // Rodrigues' rotation, which needs `up` at unit length. The sine is negated to turn the
    // positive direction to the left: with up (0,1,0), centre at the origin and p (0,0,1), 90
    // degrees gives (-1,0,0).
    const float a = degrees * kDegrees, c = cosf(a), s = -sinf(a);
    float v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    // The part of v along the axis. The last term of the sum adds it back, so a point on the axis
    // does not move and height above the turning plane is kept.
    const float dot = up[0] * v[0] + up[1] * v[1] + up[2] * v[2];
    const float cross[3] = {up[1] * v[2] - up[2] * v[1], up[2] * v[0] - up[0] * v[2], up[0] * v[1] - up[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        p[i] = centre[i] + v[i] * c + cross[i] * s + up[i] * dot * (1.0f - c);
}

} // namespace

void channelOpenALPosition2D(int channels, int i, float position[3]) {
    // Places around a listener looking down -z, as OpenAL's does by default, so the front places
    // have negative z. The front and back pairs stand 30 degrees off the centre line, one unit
    // away (0.5 squared plus 0.866 squared is about 1). The fourth place is the listener's own
    // position and has no direction.
    static const float kPlaces[8][3] = {{-0.5f, 0.0f, -0.866f}, {0.5f, 0.0f, -0.866f}, {0.0f, 0.0f, -1.0f},
                                        {0.0f, 0.0f, 0.0f},     {-0.5f, 0.0f, 0.866f}, {0.5f, 0.0f, 0.866f},
                                        {-1.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 0.0f}};
    // Quad: the front pair, then the back pair.
    static const int kQuad[4] = {0, 1, 4, 5};
    position[0] = position[1] = position[2] = 0.0f;
    // Stays -1 for mono, for counts without a layout and for an index past the count. The position
    // is then left at the origin, on the listener.
    int place = -1;
    if (channels == 2 && i < 2)
        place = i;
    else if (channels == 4 && i < 4)
        place = kQuad[i];
    else if ((channels == 6 && i < 6) || (channels == 8 && i < 8))
        place = i;
    if (place >= 0)
        memcpy(position, kPlaces[place], 3 * sizeof(float));
}

float channelOpenALSpread(int channels, int i) {
    // Shares of the whole spread angle, negative to the left. The outermost pair has -0.5 and 0.5,
    // so together they span exactly the angle asked for; the zeros keep the third and fourth
    // channels on the sound's own position.
    static const float kTwo[2] = {-0.5f, 0.5f};
    static const float kSix[6] = {-0.25f, 0.25f, 0.0f, 0.0f, -0.5f, 0.5f};
    static const float kEight[8] = {-0.17f, 0.17f, 0.0f, 0.0f, -0.5f, 0.5f, -0.33f, 0.33f};
    // Quad turns just its first two channels. Channels 2 and 3 match no branch here and end at 0,
    // so they stay where the sound is.
    if ((channels == 2 || channels == 4) && i >= 0 && i < 2)
        return kTwo[i];
    if (channels == 6 && i >= 0 && i < 6)
        return kSix[i];
    if (channels == 8 && i >= 0 && i < 8)
        return kEight[i];
    return 0.0f;
}

ChannelOpenAL::ChannelOpenAL()
    : m_alOutput(nullptr), m_sourceCount(0), m_sources{}, m_firstFill(false), m_block16(nullptr), m_blockFloat(nullptr),
      m_gain(1.0f) {
    m_detached = true;
}

ChannelOpenAL::~ChannelOpenAL() {
    // close() clears both pointers, so a voice already closed is not closed a second time. A voice
    // whose init got just one of the two blocks still has it freed here.
    if (m_block16 || m_blockFloat)
        close();
}

int ChannelOpenAL::init(int index, SystemI* system, Output* output, DSPI* groupUnit) {
    int result = ChannelSoftware::init(index, system, output, groupUnit);
    if (result != TONAL_OK)
        return result;
    // Null when there is no output. The other methods test m_alOutput before they reach for the
    // function table, and either answer an error or do nothing.
    m_alOutput = output ? outputOpenALOf(&output->m_state) : nullptr;
    m_sourceCount = 0;
    memset(m_sources, 0, sizeof(m_sources));
    // The 16-bit block holds one channel and is reused for each source in turn. The float block
    // holds interleaved frames for up to TONAL_MAX_SUBVOICES channels. Without an output, or with
    // a block length of 0, they are sized for 1024 frames.
    const int length = m_alOutput && m_alOutput->m_blockLength > 0 ? m_alOutput->m_blockLength : 1024;
    if (!m_block16)
        m_block16 = (int16_t*)TONAL_Memory_Calloc((unsigned int)(sizeof(int16_t) * (size_t)length));
    if (!m_blockFloat)
        m_blockFloat =
            (float*)TONAL_Memory_Calloc((unsigned int)(sizeof(float) * (size_t)length * TONAL_MAX_SUBVOICES));
    if (!m_block16 || !m_blockFloat)
        return TONAL_ERR_MEMORY;
    // Runs after the base init and replaces the lower limit with the mirror of the upper one, so
    // the range is symmetric about zero.
    m_minFrequency = -m_maxFrequency;
    return TONAL_OK;
}

int ChannelOpenAL::close() {
    // Must come before the blocks are freed: stopping gives the sources back and leaves
    // m_sourceCount at 0, and streamService returns early on that instead of writing into the
    // blocks.
    stopVoice(true, true);
    if (m_block16)
        TONAL_Memory_Free(m_block16);
    if (m_blockFloat)
        TONAL_Memory_Free(m_blockFloat);
    m_block16 = nullptr;
    m_blockFloat = nullptr;
    return ChannelSoftware::close();
}

// ---- sources ---------------------------------------------------------------------------------

int ChannelOpenAL::claimSources() {
    if (!m_alOutput || !m_alOutput->m_sources || !m_system)
        return TONAL_ERR_UNINITIALIZED;
    // The smaller of the speaker mode's limit and the sound's channels. In speaker mode 5 a mono
    // sound claims 1 source, not 6; in mode 2 a six-channel sound claims 2. A channel count of 0
    // leaves the mode's limit as it is.
    int wanted = sourcesForSpeakerMode(m_system->m_speakerMode);
    const int channels = sourceChannels();
    if (channels > 0 && channels < wanted)
        wanted = channels;
    // The inUse marks are shared by the voices of the output, so finding a free source and marking
    // it must happen under one lock.
    ChannelLock hold(m_system);
    // Gives back what this voice held from an earlier sound. Those sources are free again at once,
    // and the search below may pick them anew.
    freeSources();
    int count = 0;
    for (int i = 0; i < m_alOutput->m_voiceCount && count < wanted; ++i) {
        OpenALSource& s = m_alOutput->m_sources[i];
        // A source lacking some of its buffers is passed over, because the first fill in
        // streamService indexes buffers[0] up to the full buffer count.
        if (s.inUse || s.buffersMade < m_alOutput->m_bufferCount)
            continue;
        s.inUse = true;
        m_sources[count++] = &s;
    }
    // Fewer sources than wanted still counts as success; only none at all is an error. The count
    // found here also becomes the channel count that streamService asks of the head unit.
    m_sourceCount = count;
    return count ? TONAL_OK : TONAL_ERR_CHANNEL_ALLOC;
}

void ChannelOpenAL::freeSources() {
    if (!m_alOutput || !m_sourceCount)
        return;
    const OpenALTable& t = m_alOutput->m_table;
    for (int i = 0; i < m_sourceCount; ++i) {
        OpenALSource* s = m_sources[i];
        if (!s)
            continue;
        // The order matters: OpenAL refuses to change the buffer of a playing or paused source.
        // Once stopped, setting buffer 0 drops the whole queue, so the next voice to claim the
        // source starts with an empty one. The source is marked free only after that.
        t.alSourceStop(s->id);
        t.alSourcei(s->id, TONAL_AL_BUFFER, 0);
        s->inUse = false;
        m_sources[i] = nullptr;
    }
    m_sourceCount = 0;
}

int ChannelOpenAL::prepareSound() {
    int result = ChannelSoftware::prepareSound();
    if (result != TONAL_OK)
        return result;
    // The sources have to be claimed before the EAX defaults are applied, since those are written
    // source by source over m_sourceCount. They also clear out the settings a previous user of the
    // source left on it.
    if ((result = claimSources()) != TONAL_OK)
        return result;
    if ((result = applyEaxDefaults()) != TONAL_OK)
        return result;
    // The units make 44,100 Hz of the sound at its own rate; OpenAL's pitch
    // does the rest.
    if (m_sound && m_waveTable)
        m_waveTable->setFrequency(m_sound->m_defaultFrequency);
    return TONAL_OK;
}

int ChannelOpenAL::prepareDSP(DSPI* unit) {
    int result = ChannelSoftware::prepareDSP(unit);
    if (result != TONAL_OK)
        return result;
    if ((result = claimSources()) != TONAL_OK)
        return result;
    if ((result = applyEaxDefaults()) != TONAL_OK)
        return result;
    // The counterpart of the wave table's rate in prepareSound: the resampler takes the unit at
    // its default frequency. setFrequency changes the pitch only when m_sound is set.
    if (m_resampler && unit)
        m_resampler->setFrequency(unit->m_defaultFrequency);
    return TONAL_OK;
}

int ChannelOpenAL::start() {
    // Tells the next streamService call to fill each source's own buffers from the first one on,
    // as nothing is queued yet to take back.
    m_firstFill = true;
    if (m_alOutput) {
        const OpenALTable& t = m_alOutput->m_table;
        const bool is3D = (m_mode & TONAL_MODE_3D) != 0;
        for (int i = 0; i < m_sourceCount; ++i) {
            const uint32_t id = sourceId(i);
            // A relative source has its position read from the listener, so the 2D places hold
            // while the listener moves. 3D sources use world coordinates, which set3DAttributes
            // supplies.
            t.alSourcei(id, TONAL_AL_SOURCE_RELATIVE, is3D ? 0 : 1);
            if (!is3D) {
                float p[3];
                channelOpenALPosition2D(m_sourceCount, i, p);
                // The 2D places lie no more than about one unit from the listener. With both
                // distances at 1 they suffer no loss over distance, and the level comes from the
                // gain alone.
                t.alSourcef(id, TONAL_AL_REFERENCE_DISTANCE, 1.0f);
                t.alSourcef(id, TONAL_AL_MAX_DISTANCE, 1.0f);
                t.alSourcefv(id, TONAL_AL_POSITION, p);
            }
            // Streaming depends on this: OpenAL does not report the buffers of a looping source as
            // processed, so streamService would find none to refill.
            t.alSourcei(id, TONAL_AL_LOOPING, 0);
            t.alSourcef(id, TONAL_AL_PITCH, 1.0f);
        }
        // The channel sets its frequency before it starts its voices: the
        // pitch it asked for stays.
        if (m_owner)
            setFrequency(m_owner->m_frequency);
    }
    return ChannelSoftware::start();
}

int ChannelOpenAL::stop(bool allVoices, bool stopVoices, bool passThrough) {
    {
        // The feed reads the sources under the same lock.
        ChannelLock hold(m_system);
        // The sources go back whatever the three flags say; those are only passed on to the base.
        // The lock ends with this block, before the base's stop runs.
        freeSources();
    }
    return ChannelSoftware::stop(allVoices, stopVoices, passThrough);
}

int ChannelOpenAL::stopVoice(bool allVoices, bool markStopped) {
    return stop(allVoices, markStopped, false);
}

int ChannelOpenAL::setPaused(bool paused) {
    // The stream service plays starved sources again unless the voice is
    // paused: the sources and the flag change together, out of its way.
    ChannelLock hold(m_system);
    if (m_alOutput && m_sourceCount > 0) {
        const OpenALTable& t = m_alOutput->m_table;
        uint32_t ids[TONAL_MAX_SUBVOICES];
        for (int i = 0; i < m_sourceCount; ++i)
            ids[i] = sourceId(i);
        // What the sources do decides, not the voice's flag: a playing
        // voice's sources pause, a paused voice's play on.
        int state = 0;
        // The first source speaks for all of them, because they are started, paused and resumed
        // together through the vector calls. A source that has not been played yet, or has
        // stopped, matches neither branch; streamService starts it after filling it.
        t.alGetSourcei(ids[0], TONAL_AL_SOURCE_STATE, &state);
        if (paused && state == TONAL_AL_PLAYING)
            t.alSourcePausev(m_sourceCount, ids);
        else if (!paused && state == TONAL_AL_PAUSED)
            t.alSourcePlayv(m_sourceCount, ids);
    }
    // Still under the lock taken above, so the stream service cannot see paused sources together
    // with a flag that says playing, or the reverse.
    return ChannelSoftware::setPaused(paused);
}

// ---- the stream service ----------------------------------------------------------------------

int ChannelOpenAL::streamService() {
    if (!m_alOutput || !m_system || !m_head)
        return TONAL_ERR_INTERNAL;
    // No sources, or a paused voice, is not an error: there is simply nothing to feed. Skipping
    // paused voices also keeps the play call at the end from resuming them.
    if (m_sourceCount <= 0 || m_sourceCount > 15 || (m_flags & TONAL_REALCHANNEL_PAUSED))
        return TONAL_OK;
    const OpenALTable& t = m_alOutput->m_table;
    const int bufferCount = m_alOutput->m_bufferCount;
    const unsigned int blockLength = (unsigned int)m_alOutput->m_blockLength;
    // Blocks to make in this call: every buffer on a first fill, otherwise the smallest processed
    // count of all sources. Taking the smallest keeps the channels in step: if two sources have
    // finished 2 and 1 buffers, one block is made for each, and the other buffer waits for a later
    // call.
    int n = bufferCount;
    if (!m_firstFill) {
        for (int i = 0; i < m_sourceCount; ++i) {
            int processed = 0;
            t.alGetSourcei(sourceId(i), TONAL_AL_BUFFERS_PROCESSED, &processed);
            if (processed < n)
                n = processed;
        }
    }
    const int mode = speakerModeForSources(m_sourceCount);
    for (int block = 0; block < n; ++block) {
        unsigned int length = blockLength;
        // Passed by address along with the channel count, so the head may answer with a buffer and
        // a layout of its own. The samples are therefore read through `out` and outChannels below,
        // not from m_blockFloat directly.
        float* out = m_blockFloat;
        int outChannels = m_sourceCount;
        // Raised only while the head executes. The relaxed order makes the flag itself atomic but
        // orders no other memory access around it.
        m_system->m_inMix.store(true, std::memory_order_relaxed);
        m_system->m_tempBufferIndex = 0;
        const int code = m_head->execute(m_blockFloat, &out, &length, m_sourceCount, &outChannels, mode);
        m_system->m_inMix.store(false, std::memory_order_relaxed);
        m_head->clearProcessed();
        // A head that fails or yields nothing does not end the loop. Its block is queued as
        // silence, so the sources keep their queue lengths and stay in step.
        const bool produced = code == TONAL_OK && out && length > 0;
        for (int i = 0; i < m_sourceCount; ++i) {
            // Zeroed for each source, so a channel the head did not deliver, or the tail of a
            // short block, plays as silence and not as the previous channel's samples.
            memset(m_block16, 0, sizeof(int16_t) * blockLength);
            // Picks channel i out of the interleaved frames: with two channels and i = 1 it takes
            // samples 1, 3, 5 and so on. The length is capped at the block's, which is all
            // m_block16 has room for.
            if (produced && i < outChannels)
                convertSamples(m_block16, out + i, TONAL_SOUND_FORMAT_PCM16, TONAL_SOUND_FORMAT_PCMFLOAT,
                               length < blockLength ? length : blockLength, 1, (unsigned int)outChannels, 1.0f);
            OpenALSource* s = m_sources[i];
            uint32_t buffer = 0;
            // Unqueueing hands back the oldest played buffer and fails if there is none. That
            // cannot happen here, as n never exceeds any source's processed count.
            if (m_firstFill)
                buffer = s->buffers[block];
            else
                t.alSourceUnqueueBuffers(s->id, 1, &buffer);
            // The full block is handed over even when the head made less. The size is in bytes,
            // two per mono sample, so 1024 samples are 2048 bytes.
            t.alBufferData(buffer, TONAL_AL_FORMAT_MONO16, m_block16, (int)(2 * blockLength), kRate);
            t.alSourceQueueBuffers(s->id, 1, &buffer);
        }
    }
    // OpenAL stops a source that has played its whole queue, and queueing more does not restart
    // it, so it needs a new play call. When fewer buffers were refilled, no play call is made.
    if (n == bufferCount) {
        // A first fill, or every source starved: they start together.
        uint32_t ids[TONAL_MAX_SUBVOICES];
        for (int i = 0; i < m_sourceCount; ++i)
            ids[i] = sourceId(i);
        t.alSourcePlayv(m_sourceCount, ids);
    }
    m_firstFill = false;
    return TONAL_OK;
}

// ---- gain, pitch and place -------------------------------------------------------------------

int ChannelOpenAL::setVolume(float volume) {
    // Only sub-voice 0 sets the gain; the others answer OK and change nothing, not even
    // m_lastVolume.
    if (m_subIndex > 0)
        return TONAL_OK;
    // Keeps the caller's volume as given, before the group, distance, cone and fade factors are
    // multiplied in.
    m_lastVolume = volume;
    float v = volume;
    const ChannelI* o = m_owner;
    const ChannelGroupI* g = o ? o->m_group : nullptr;
    if (eaxLevel() == TONAL_EAX_NONE && o)
        v *= (g ? g->m_directLevel : 1.0f) * o->m_directOcclusionGain; // occlusion becomes volume
    if (g)
        v *= g->m_effectiveVolume;
    // The distance gain is used just in the engine's own rolloff modes, since elsewhere OpenAL
    // already attenuates and the loss would count twice. The cone gain applies to every 3D mode.
    if ((m_mode & TONAL_MODE_3D) && o) {
        if (m_mode & kEngineRolloff)
            v *= o->m_distanceGain;
        v *= o->m_coneGain;
    }
    if (m_sound && m_sound->m_soundGroup)
        v *= m_sound->m_soundGroup->m_volume;
    // For a 2D voice with volume 0.8, group volume 0.5, fade level 0.5 and the other factors at 1,
    // the gain is 0.2. The same value goes to each of the voice's sources.
    m_gain = v * (o ? o->m_fadeLevel : 1.0f);
    if (m_alOutput)
        for (int i = 0; i < m_sourceCount; ++i)
            m_alOutput->m_table.alSourcef(sourceId(i), TONAL_AL_GAIN, m_gain);
    return TONAL_OK;
}

int ChannelOpenAL::setFrequency(float frequency) {
    // The sound's default frequency is the divisor below, so zero or less must not get past this
    // point. Such calls answer OK and leave the pitch as it was.
    if (!m_alOutput || !m_sound || m_sound->m_defaultFrequency <= 0.0f)
        return TONAL_OK;
    const ChannelGroupI* g = m_owner ? m_owner->m_group : nullptr;
    // A ratio and not a rate, because prepareSound has the units render the sound at its default
    // frequency. A 24,000 Hz sound asked to play at 48,000 with a group pitch of 1 gets pitch 2.
    const float pitch = frequency * (g ? g->m_effectivePitch : 1.0f) / m_sound->m_defaultFrequency;
    for (int i = 0; i < m_sourceCount; ++i)
        m_alOutput->m_table.alSourcef(sourceId(i), TONAL_AL_PITCH, pitch);
    return TONAL_OK;
}

int ChannelOpenAL::setPan(float pan, float) {
    // A 3D voice's position belongs to set3DAttributes, and a pan would overwrite it. The second
    // argument is ignored.
    if (m_mode & TONAL_MODE_3D)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_alOutput)
        return TONAL_OK;
    // Pan -1 to 1 becomes an angle of -30 to 30 degrees on the unit circle in front of the
    // listener. Pan -1 gives (-0.5, 0, -0.866), the front left place of channelOpenALPosition2D,
    // and 0 gives straight ahead.
    const float a = pan * 0.5235988f;
    const float p[3] = {sinf(a), 0.0f, -cosf(a)};
    for (int i = 0; i < m_sourceCount; ++i)
        m_alOutput->m_table.alSourcefv(sourceId(i), TONAL_AL_POSITION, p);
    return TONAL_OK;
}

// Goes straight to RealChannel's version. The EAX 5 class has its own, which writes the levels to
// the sources.
int ChannelOpenAL::setSpeakerMix(const float levels[8]) {
    return RealChannel::setSpeakerMix(levels);
}

int ChannelOpenAL::setSpeakerLevels(int speaker, const float* levels, int count) {
    return RealChannel::setSpeakerLevels(speaker, levels, count);
}

int ChannelOpenAL::update3DPan() {
    // OpenAL places the sources itself.
    return TONAL_OK;
}

int ChannelOpenAL::set3DAttributes() {
    if (!(m_mode & TONAL_MODE_3D) || !m_alOutput || !m_system)
        return TONAL_ERR_INVALID_PARAM;
    const ChannelI* o = m_owner;
    const SystemI::Listener& l = m_system->m_listener[0];
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float* voicePosition = o ? o->m_position3D : zero;
    float position[3] = {0.0f, 0.0f, 0.0f}, velocity[3] = {0.0f, 0.0f, 0.0f};
    // With one listener the voice's world position and velocity are used. With any other number
    // there is no single direction to give, so just the distance remains, laid along z, and the
    // velocity stays zero.
    if (m_system->m_numListeners == 1) {
        memcpy(position, voicePosition, sizeof(position));
        if (o)
            memcpy(velocity, o->m_velocity3D, sizeof(velocity));
    } else {
        position[2] = o ? o->m_distance : 0.0f;
    }
    float minDistance = o ? o->m_minDistance : 1.0f, maxDistance = o ? o->m_maxDistance : 1000000000.0f;
    if (m_mode & kEngineRolloff) {
        // The engine's own attenuation goes through the gain: the source sits
        // one unit from listener 0 in its direction.
        float d[3], length = 0.0f;
        for (int i = 0; i < 3; ++i) {
            d[i] = position[i] - l.position[i];
            length += d[i] * d[i];
        }
        length = sqrtf(length);
        // A listener at the origin and a voice at (0,0,10) put the source at (0,0,1). A voice
        // exactly on the listener stays there, which also avoids dividing by zero.
        for (int i = 0; i < 3; ++i)
            position[i] = length > 0.0f ? l.position[i] + d[i] / length : l.position[i];
        // At one unit with both distances 1, OpenAL's own attenuation comes to nothing. The
        // engine's distance gain enters through setVolume, which must therefore run again on each
        // update.
        minDistance = maxDistance = 1.0f;
        setVolume(o ? o->m_volume : 1.0f);
    } else if (o && (o->m_coneInsideAngle < 360.0f || o->m_coneOutsideAngle < 360.0f)) {
        setVolume(o->m_volume);
    }
    // OpenAL's coordinates are right-handed. Unless the system was set up that way too, z changes
    // sign for position and velocity alike. The flip comes after the spread rotation, which works
    // in the engine's coordinates.
    const bool negate = !(m_system->m_initFlags & TONAL_INIT_3D_RIGHTHANDED);
    const float spread = o ? o->m_spread : 0.0f;
    const OpenALTable& t = m_alOutput->m_table;
    for (int i = 0; i < m_sourceCount; ++i) {
        float p[3] = {position[0], position[1], position[2]};
        // A left share of -0.5 with a spread of 60 degrees gives rotateAbout +30, a turn to the
        // left about the listener. A share of 0, as for mono, skips the rotation.
        const float share = channelOpenALSpread(m_sourceCount, i);
        if (spread != 0.0f && share != 0.0f)
            rotateAbout(p, l.position, l.up, -(share * spread));
        float v[3] = {velocity[0], velocity[1], velocity[2]};
        if (negate) {
            p[2] = -p[2];
            v[2] = -v[2];
        }
        const uint32_t id = sourceId(i);
        t.alSourcefv(id, TONAL_AL_POSITION, p);
        t.alSourcefv(id, TONAL_AL_VELOCITY, v);
        t.alSourcef(id, TONAL_AL_REFERENCE_DISTANCE, minDistance);
        t.alSourcef(id, TONAL_AL_MAX_DISTANCE, maxDistance);
    }
    return TONAL_OK;
}

int ChannelOpenAL::set3DMinMaxDistance() {
    if (!(m_mode & TONAL_MODE_3D) || !m_alOutput)
        return TONAL_ERR_INVALID_PARAM;
    const float lo = m_owner ? m_owner->m_minDistance : 1.0f;
    const float hi = m_owner ? m_owner->m_maxDistance : 1000000000.0f;
    for (int i = 0; i < m_sourceCount; ++i) {
        m_alOutput->m_table.alSourcef(sourceId(i), TONAL_AL_REFERENCE_DISTANCE, lo);
        m_alOutput->m_table.alSourcef(sourceId(i), TONAL_AL_MAX_DISTANCE, hi);
    }
    return TONAL_OK;
}

// With EAX occlusion goes into the sources' reverb record; without, it lowers
// the gain (setVolume folds it in).
int ChannelOpenAL::set3DOcclusion(float direct, float reverb) {
    if (eaxLevel() == TONAL_EAX_NONE)
        return setVolume(m_owner ? m_owner->m_volume : 1.0f);
    const ChannelGroupI* g = m_owner ? m_owner->m_group : nullptr;
    // The arguments are amounts blocked, so 0 is open and 1 fully blocked. With direct 0.25 and a
    // group level of 1 the gain is 0.75, which gives -249 hundredths of a decibel.
    const int32_t d = decibels((1.0f - direct) * (g ? g->m_directLevel : 1.0f));
    const int32_t r = decibels((1.0f - reverb) * (g ? g->m_reverbLevel : 1.0f));
    ChannelReverbProperties p;
    memset(&p, 0, sizeof(p));
    // Reads the current record so that the write below changes just the three occlusion fields and
    // the flags the read kept. If the read fails nothing is written.
    int result = getReverbProperties(&p);
    if (result != TONAL_OK)
        return result;
    // The overall direct level takes a quarter of the loss and the high frequencies all of it.
    // floor rounds downwards: -249 gives -63, where integer division would give -62.
    p.Direct = (int32_t)floor(d / 4.0);
    p.DirectHF = d;
    p.Room = r;
    return setReverbProperties(&p);
}

// ---- EAX ---------------------------------------------------------------------------------------

int32_t ChannelOpenAL::eaxLevel() const {
    return m_alOutput ? m_alOutput->m_eax.level : TONAL_EAX_NONE;
}

// The one path by which the EAX classes reach a source: `get` selects reading or writing, and
// `source` is an index into m_sources, not an OpenAL id. False when there is no output.
bool ChannelOpenAL::eax(bool get, int set, uint32_t property, int source, void* value, uint32_t size) {
    return m_alOutput &&
           eaxCall(&m_alOutput->m_table, &m_alOutput->m_eax, get, set, property, sourceId(source), value, size);
}

int ChannelOpenAL::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // This class has no reverb, and the flag only selects which error is returned.
    // getReverbProperties looks at it as well, so its caller must fill in Flags before the call.
    return (properties->Flags & 0x8) ? TONAL_ERR_NEEDS_3D : TONAL_ERR_UNSUPPORTED;
}

int ChannelOpenAL::getReverbProperties(ChannelReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    return (properties->Flags & 0x8) ? TONAL_ERR_NEEDS_3D : TONAL_ERR_UNSUPPORTED;
}

int ChannelOpenAL::applyEaxDefaults() {
    // Without EAX there is nothing to reset. OK lets prepareSound and prepareDSP carry on.
    return TONAL_OK;
}

namespace {

constexpr uint32_t kSourceAll = 1;
constexpr uint32_t kSourceFlags = 22;
constexpr uint32_t kSourceSlots = 27;
constexpr uint32_t kSourceSpeakerLevels = 29;
// The flag bits a caller may set and gets back. sourceSends keeps a source's other bits as they
// are, and the readers mask them out.
constexpr uint32_t kKeptFlags = 0x1 | 0x2 | 0x4;

// The EAX 4 source record's defaults: a dry source with the usual occlusion
// ratios.
ChannelReverbProperties defaultSends(float doppler, float airAbsorption) {
    // Fields not named here stay zero. Flags 7 sets all three bits of kKeptFlags.
    ChannelReverbProperties r;
    memset(&r, 0, sizeof(r));
    r.OcclusionLFRatio = 0.25f;
    r.OcclusionRoomRatio = 1.5f;
    r.OcclusionDirectRatio = 1.0f;
    r.ExclusionLFRatio = 1.0f;
    r.DopplerFactor = doppler;
    r.AirAbsorptionFactor = airAbsorption;
    r.Flags = 7;
    return r;
}

// The EAX 5 source record: EAX 4's and the macro effect factor.
struct Eax5Source {
    // Has to stay the first member: the EAX 4 calls pass this same struct with a size of 72 and so
    // hand over only this part.
    ChannelReverbProperties base;
    float macroFXFactor;
};
// The record goes to the driver as raw bytes with its size, so padding or an added field would
// break the layout; the build stops instead.
static_assert(sizeof(Eax5Source) == 76, "the EAX 5 source record is 76 bytes");

struct SpeakerLevel {
    int32_t speaker;
    int32_t level;
};
static_assert(sizeof(SpeakerLevel[8]) == 64, "eight speaker levels are 64 bytes");

// EAX 5's speakers of FL, FR, C, LFE, BL, BR, SL, SR.
const int32_t kEaxSpeakers[8] = {1, 3, 2, 9, 7, 5, 8, 4};

// Active FX slots from a record's instance bits (two at most under EAX 4,
// four under EAX 5); 78 for more. No bit: slot 0.
int activeSlots(uint32_t flags, int firstSlot, int capacity, unsigned char* out) {
    // Each row is a flag bit and its slot's offset from firstSlot under EAX 5 and EAX 4. The -1
    // means the bit has no slot under EAX 4 and is ignored there.
    static const struct {
        uint32_t bit;
        int slot5, slot4;
    } kSends[] = {{0x8, 0, 0}, {0x10, 1, 2}, {0x20, 2, 3}, {0x40, 3, -1}};
    // The capacity also tells the versions apart: 4 means EAX 5, anything else EAX 4.
    const bool five = capacity == 4;
    // Each id is 16 bytes, so `out` needs capacity times 16. Places not filled below remain zero
    // ids.
    memset(out, 0, (size_t)capacity * 16);
    int n = 0;
    for (const auto& k : kSends) {
        const int slot = five ? k.slot5 : k.slot4;
        if (!(flags & k.bit) || slot < 0)
            continue;
        // Reached only under EAX 4, when 0x8, 0x10 and 0x20 are all set: the third finds both
        // places taken. Under EAX 5 there are as many places as bits. With 0x28 under EAX 4 the
        // ids are those of offsets 0 and 3.
        if (n == capacity)
            return TONAL_ERR_UNSUPPORTED;
        memcpy(out + 16 * n++, eaxSetId(firstSlot + slot), 16);
    }
    if (!n)
        memcpy(out, eaxSetId(firstSlot), 16);
    return TONAL_OK;
}

} // namespace

// EAX 4 and 5 ------------------------------------------------------------------------------------

int ChannelOpenAL::sourceDefaults(int set, int firstSlot, int capacity, uint32_t recordBytes) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    for (int i = 0; i < m_sourceCount; ++i) {
        // Room for four ids, the larger of the two capacities; only capacity times 16 bytes are
        // handed over. The first id is the first slot and the rest are zero.
        unsigned char slots[64] = {};
        memcpy(slots, eaxSetId(firstSlot), 16);
        Eax5Source r = {defaultSends(1.0f, 0.0f), 0.0f};
        // The slots are written before the record. A failure ends the loop at once, so the sources
        // before it already have their defaults.
        if (!eax(false, set, kSourceSlots, i, slots, (uint32_t)capacity * 16) ||
            !eax(false, set, kSourceAll, i, &r, recordBytes))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int ChannelOpenAL::sourceSends(const ChannelReverbProperties* properties, int set, int firstSlot, int capacity,
                               uint32_t recordBytes) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    unsigned char slots[64];
    // Checked before any source is touched, so an unsupported choice of slots changes nothing.
    int result = activeSlots(properties->Flags, firstSlot, capacity, slots);
    if (result != TONAL_OK)
        return result;
    for (int i = 0; i < m_sourceCount; ++i) {
        uint32_t flags = 0;
        if (!eax(true, set, kSourceFlags, i, &flags, sizeof(flags)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
        Eax5Source r = {*properties, 0.0f};
        // The low three bits come from the caller, the others from the source. Source flags 0x105
        // with a caller's 0x0A give 0x102; the caller's 0x8 has served only to choose a slot and
        // is not written.
        r.base.Flags = (flags & ~kKeptFlags) | (properties->Flags & kKeptFlags);
        if (!eax(false, set, kSourceSlots, i, slots, (uint32_t)capacity * 16) ||
            !eax(false, set, kSourceAll, i, &r, recordBytes))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int ChannelOpenAL::readSends(ChannelReverbProperties* properties, int set, uint32_t recordBytes) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    Eax5Source r;
    // Source 0 answers for the voice, as the setters write the same properties to each source.
    // With no source claimed there is nothing to read, which is an error.
    if (!m_sourceCount || !eax(true, set, kSourceAll, 0, &r, recordBytes))
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    // Drops the slot bits, so a record read here and passed to sourceSends again sends to the
    // first slot.
    r.base.Flags &= kKeptFlags;
    *properties = r.base;
    return TONAL_OK;
}

int ChannelOpenALEax4::applyEaxDefaults() {
    // Two active slots and the 72-byte record, without the macro effect factor that EAX 5 adds.
    return sourceDefaults(TONAL_EAX4_SOURCE, TONAL_EAX4_SLOT0, 2, 72);
}

int ChannelOpenALEax4::setReverbProperties(const ChannelReverbProperties* properties) {
    return sourceSends(properties, TONAL_EAX4_SOURCE, TONAL_EAX4_SLOT0, 2, 72);
}

int ChannelOpenALEax4::getReverbProperties(ChannelReverbProperties* properties) {
    return readSends(properties, TONAL_EAX4_SOURCE, 72);
}

// The EAX 4 defaults, and every speaker silent.
int ChannelOpenALEax5::applyEaxDefaults() {
    const int result = sourceDefaults(TONAL_EAX5_SOURCE, TONAL_EAX5_SLOT0, 4, sizeof(Eax5Source));
    if (result != TONAL_OK)
        return result;
    // The same eight ids as in kEaxSpeakers. Their order does not matter, since each pair carries
    // its speaker's id. The level of -10000 matches the floor of decibels().
    static const int32_t kSpeakers[8] = {1, 2, 3, 4, 5, 7, 8, 9};
    SpeakerLevel levels[8];
    for (int s = 0; s < 8; ++s)
        levels[s] = {kSpeakers[s], -10000};
    for (int i = 0; i < m_sourceCount; ++i)
        if (!eax(false, TONAL_EAX5_SOURCE, kSourceSpeakerLevels, i, levels, sizeof(levels)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

int ChannelOpenALEax5::setReverbProperties(const ChannelReverbProperties* properties) {
    return sourceSends(properties, TONAL_EAX5_SOURCE, TONAL_EAX5_SLOT0, 4, sizeof(Eax5Source));
}

int ChannelOpenALEax5::getReverbProperties(ChannelReverbProperties* properties) {
    return readSends(properties, TONAL_EAX5_SOURCE, sizeof(Eax5Source));
}

int ChannelOpenALEax5::setSpeakerMix(const float levels[8]) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    // levels[s] follows the order of kEaxSpeakers, so levels[2] goes to speaker id 2. Every source
    // receives the same eight levels.
    SpeakerLevel pairs[8];
    for (int s = 0; s < 8; ++s)
        pairs[s] = {kEaxSpeakers[s], decibels(levels[s])};
    for (int i = 0; i < m_sourceCount; ++i) {
        uint32_t flags = 0;
        if (!eax(true, TONAL_EAX5_SOURCE, kSourceFlags, i, &flags, sizeof(flags)) ||
            !eax(false, TONAL_EAX5_SOURCE, kSourceSpeakerLevels, i, pairs, sizeof(pairs)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

// Source i (input channel i) sends levels[i] to `speaker` and nothing to the
// others.
int ChannelOpenALEax5::setSpeakerLevels(int speaker, const float* levels, int count) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!levels || speaker < 0 || speaker > 7 || count < 0)
        return TONAL_ERR_INVALID_PARAM;
    // Stops at the smaller of the two counts: surplus levels are ignored, and sources past `count`
    // keep the levels they had.
    for (int i = 0; i < m_sourceCount && i < count; ++i) {
        SpeakerLevel pairs[8];
        // For speaker 3, id 9 gets the converted level and the other seven get -10000.
        for (int s = 0; s < 8; ++s)
            pairs[s] = {kEaxSpeakers[s], s == speaker ? decibels(levels[i]) : -10000};
        uint32_t flags = 0;
        if (!eax(true, TONAL_EAX5_SOURCE, kSourceFlags, i, &flags, sizeof(flags)) ||
            !eax(false, TONAL_EAX5_SOURCE, kSourceSpeakerLevels, i, pairs, sizeof(pairs)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

// EAX 3 ----------------------------------------------------------------------------------------

int ChannelOpenALEax3::applyEaxDefaults() {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    for (int i = 0; i < m_sourceCount; ++i) {
        // Unlike EAX 4 and 5, the Doppler factor is 0 and the air absorption factor 1.
        ChannelReverbProperties r = defaultSends(0.0f, 1.0f);
        if (!eax(false, TONAL_EAX3_BUFFER, kSourceAll, i, &r, sizeof(r)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int ChannelOpenALEax3::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    for (int i = 0; i < m_sourceCount; ++i) {
        // A copy, because eax takes a pointer it may also write through. The flags go out as the
        // caller gave them; there is no merging with the source's own as in sourceSends.
        ChannelReverbProperties r = *properties;
        if (!eax(false, TONAL_EAX3_BUFFER, kSourceAll, i, &r, sizeof(r)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    }
    return TONAL_OK;
}

int ChannelOpenALEax3::getReverbProperties(ChannelReverbProperties* properties) {
    // Shares the EAX 4 and 5 reader with the 72-byte record, so the flags come back masked in the
    // same way.
    return readSends(properties, TONAL_EAX3_BUFFER, 72);
}

// EAX 2 ----------------------------------------------------------------------------------------

int ChannelOpenALEax2::applyEaxDefaults() {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    ChannelReverbProperties r;
    memset(&r, 0, sizeof(r));
    r.OcclusionLFRatio = 0.25f;
    r.OcclusionRoomRatio = 0.5f;
    r.AirAbsorptionFactor = 1.0f;
    r.Flags = 7;
    uint32_t b[13];
    // EAX 2 has a record of its own, 13 words or 52 bytes, so the shared properties are converted
    // first. Once is enough, as each source gets the same record.
    eax2BufferRecord(&r, b);
    for (int i = 0; i < m_sourceCount; ++i)
        if (!eax(false, TONAL_EAX2_BUFFER, kSourceAll, i, b, sizeof(b)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

int ChannelOpenALEax2::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    uint32_t b[13];
    eax2BufferRecord(properties, b);
    for (int i = 0; i < m_sourceCount; ++i)
        if (!eax(false, TONAL_EAX2_BUFFER, kSourceAll, i, b, sizeof(b)))
            return TONAL_ERR_OUTPUT_DRIVER_CALL;
    return TONAL_OK;
}

int ChannelOpenALEax2::getReverbProperties(ChannelReverbProperties* properties) {
    if (!m_alOutput)
        return TONAL_ERR_UNINITIALIZED;
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    uint32_t b[13];
    if (!m_sourceCount || !eax(true, TONAL_EAX2_BUFFER, kSourceAll, 0, b, sizeof(b)))
        return TONAL_ERR_OUTPUT_DRIVER_CALL;
    eax2BufferProperties(b, properties);
    // The same mask readSends applies, so callers see just the three kept flags at any EAX level.
    properties->Flags &= kKeptFlags;
    return TONAL_OK;
}

} // namespace Tonal
