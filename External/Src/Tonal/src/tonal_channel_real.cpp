// tonal_channel_real: base behaviour of the voice interface (see tonal_channel_real.h).
#include "External/Src/Tonal/src/tonal_channel_real.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

namespace {

// Supplies what a kind of voice inherits for the slots it does not override. Slots with nothing to
// do report success, while the analysis calls and getDSPHead answer that they need software.
// Speaker mixes and level matrices are reduced to a volume and a pan and sent through the virtual
// setVolume and setPan, so a voice that overrides just those two still responds to them; clampUnit
// keeps the pans between -1 and 1. The prepare calls raise the pool's in-use count and stopVoice
// lowers it, so an override has to reach the base once for each play and each stop.
float clampUnit(float v) {
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

RealChannel::RealChannel()
    : m_system(nullptr), m_subCount(1), m_subVoices{}, m_subIndex(0), m_pool(nullptr), m_owner(nullptr),
      m_output(nullptr), m_sound(nullptr), m_dsp(nullptr), m_mode(0), m_flags(0), m_index(0), m_position(0),
      m_loopCount(-1), m_loopStart(0), m_loopLength(0), m_length(0), m_maxFrequency(1000000.0f), m_minFrequency(100.0f),
      m_sentenceEntry(0), m_last3DAngle(0.0f) {}

RealChannel::~RealChannel() {}

// Resets only part of the voice: the pool, owner, played unit, sub-voices, sub-index, loop points
// and frequency limits keep their values across a second init.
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
    m_last3DAngle = 0.0f;
    return TONAL_OK;
}

int RealChannel::update3DPan() {
    return TONAL_OK;
}

int RealChannel::isStreamChannel(bool* stream) {
    if (!stream)
        return TONAL_ERR_INVALID_PARAM;
    *stream = false;
    return TONAL_OK;
}

int RealChannel::moveToGroup(ChannelGroupI*, ChannelGroupI*) {
    return TONAL_OK;
}

int RealChannel::close() {
    // The call is virtual, so a voice that overrides stopVoice runs its own teardown here.
    return stopVoice(true, true);
}

int RealChannel::prepareDSP(DSPI*) {
    // A voice without a pool is simply not counted.
    if (m_pool)
        ++m_pool->m_inUse;
    m_position = 0;
    return TONAL_OK;
}

int RealChannel::prepareSound() {
    m_position = 0;
    if (m_pool)
        ++m_pool->m_inUse;
    return TONAL_OK;
}

int RealChannel::start() {
    return TONAL_OK;
}

int RealChannel::update(int) {
    return TONAL_OK;
}

int RealChannel::updateStream() {
    return TONAL_OK;
}

int RealChannel::stop(bool allVoices, bool stopVoices, bool) {
    return stopVoice(allVoices, stopVoices);
}

int RealChannel::stopVoice(bool, bool markStopped) {
    // A voice closed without ever being prepared must not drive the count below zero.
    if (m_pool && m_pool->m_inUse > 0)
        --m_pool->m_inUse;
    // With markStopped false the flags stay as they are, so isPlaying gives the same answer as
    // before.
    if (markStopped) {
        m_flags &= ~(TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PAUSED | TONAL_REALCHANNEL_PLAYING);
        m_flags |= TONAL_REALCHANNEL_STOPPED;
    }
    return TONAL_OK;
}

int RealChannel::setPaused(bool paused) {
    if (paused)
        m_flags |= TONAL_REALCHANNEL_PAUSED;
    else
        m_flags &= ~TONAL_REALCHANNEL_PAUSED;
    return TONAL_OK;
}

int RealChannel::getPaused(bool* paused) {
    if (!paused)
        return TONAL_ERR_INVALID_PARAM;
    *paused = (m_flags & TONAL_REALCHANNEL_PAUSED) != 0;
    return TONAL_OK;
}

int RealChannel::setVolume(float) {
    return TONAL_OK;
}

int RealChannel::setFrequency(float) {
    return TONAL_OK;
}

int RealChannel::setPan(float, float) {
    return TONAL_OK;
}

int RealChannel::applyDelay() {
    return TONAL_OK;
}

int RealChannel::sourceChannels() const {
    // The sound takes precedence over a played unit, and a sound with a parent reports the
    // parent's channel count, not its own.
    if (m_sound)
        return m_sound->m_parent ? m_sound->m_parent->m_channels : m_sound->m_channels;
    if (m_dsp)
        return m_dsp->m_lastOutChannels;
    return 0;
}

int RealChannel::setSpeakerMix(const float levels[8]) {
    if (!levels)
        return TONAL_ERR_INVALID_PARAM;
    const int n = sourceChannels();
    // A mono source becomes one volume and two pans. A mix with only BL at 0.5 gives volume 0.5
    // times the owner's, pan -0.5 and balance -0.5; the sum is capped at 1, so FL and FR at 0.707
    // each give full volume and pan 0.
    if (n < 2) {
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i)
            sum += levels[i];
        const float volume = m_owner ? m_owner->m_volume : 1.0f;
        int result = setVolume(volume * (sum < 1.0f ? sum : 1.0f));
        if (result != TONAL_OK)
            return result;
        const float pan = clampUnit((levels[1] + levels[5] + levels[7]) - (levels[0] + levels[4] + levels[6]));
        const float balance = clampUnit(levels[0] + levels[1] + levels[2] - levels[4] - levels[5]);
        return setPan(pan, balance);
    }
    // One speaker for each voice of a multi-voice channel.
    if (m_subIndex < 0 || m_subIndex >= 8)
        return TONAL_OK;
    // Odd sub-indices are panned right and even ones left, following the speaker order: sub-voice
    // 5 goes right and takes the BR level.
    int result = setPan((m_subIndex & 1) ? 1.0f : -1.0f, 1.0f);
    if (result != TONAL_OK)
        return result;
    return setVolume(levels[m_subIndex]);
}

int RealChannel::setSpeakerLevels(int, const float*, int) {
    // The arguments are ignored and the owner's whole matrix is applied again, so the owner must
    // have stored the new levels before this call.
    return applySpeakerLevels(m_owner ? m_owner->m_volume : 1.0f);
}

int RealChannel::applySpeakerLevels(float volume) {
    if (!m_owner || !m_owner->m_speakerLevels || !m_system)
        return TONAL_OK;
    const float* matrix = m_owner->m_speakerLevels;
    const int stride = m_system->m_maxInputChannels;
    // The sub-index selects the matrix column; one outside the row width has no levels, and the
    // voice is left as it is.
    if (m_subIndex < 0 || m_subIndex >= stride)
        return TONAL_OK;
    float total = 0.0f, balance = 0.0f;
    // The matrix has a row per output speaker (the pool's layout), not always eight.
    const int rows = m_system->m_speakerLevelsPool.speakerCount();
    for (int s = 0; s < 8 && s < rows; ++s) {
        float v = matrix[m_subIndex + s * stride];
        // Negative levels count by their size, so they add loudness instead of cancelling it.
        v = v < 0.0f ? -v : v;
        total += v;
        // Left speakers pull the pan down and right ones push it up, while C and LFE count only
        // towards the volume. FL 0.25 with FR 0.75 gives a total of 1 and a pan of 0.5.
        if (s == 0 || s == 4 || s == 6)
            balance -= v;
        else if (s == 1 || s == 5 || s == 7)
            balance += v;
    }
    int result = setVolume((total < 1.0f ? total : 1.0f) * volume);
    if (result != TONAL_OK)
        return result;
    return setPan(clampUnit(balance), 1.0f);
}

int RealChannel::setPosition(unsigned int position, unsigned int unit) {
    // The unit is checked before the sound, so an unsupported one is refused even on a voice with
    // no sound.
    if (unit != TONAL_UNIT_MS && unit != TONAL_UNIT_PCM && unit != TONAL_UNIT_PCMBYTES)
        return TONAL_ERR_FORMAT;
    if (!m_sound)
        return TONAL_OK;
    const unsigned int length = m_sound->m_length;
    unsigned int samples = 0;
    int result = m_sound->toSamples(position, unit, &samples);
    if (result != TONAL_OK)
        return result;
    // A position past the end is held at the sound's length instead of being refused.
    m_position = samples < length ? samples : length;
    return TONAL_OK;
}

int RealChannel::getPosition(unsigned int* position, unsigned int unit) {
    if (!position || !m_sound)
        return TONAL_ERR_INVALID_PARAM;
    // The buffered bit is dropped first, so a unit carrying it is answered like the plain one.
    unit &= ~TONAL_UNIT_BUFFERED;
    const bool sentenceUnit = unit == TONAL_UNIT_SENTENCE_MS || unit == TONAL_UNIT_SENTENCE_PCM ||
                              unit == TONAL_UNIT_SENTENCE_PCMBYTES || unit == TONAL_UNIT_SENTENCE ||
                              unit == TONAL_UNIT_SENTENCE_SUBSOUND;
    unsigned int samples = m_position;
    int entry = 0;
    if (sentenceUnit) {
        // Sentence units have no meaning without a play list.
        if (!m_sound->m_sentence || m_sound->m_sentenceCount <= 0)
            return TONAL_ERR_INVALID_PARAM;
        // Down to the position within the entry it falls in.
        while (entry + 1 < m_sound->m_sentenceCount && samples >= m_sound->m_sentence[entry].length) {
            // With entries of 100 and 50 samples, position 120 becomes 20 in entry 1. The last
            // entry is never subtracted, so a position beyond the end stays in it.
            samples -= m_sound->m_sentence[entry].length;
            ++entry;
        }
    }
    switch (unit) {
        // Milliseconds follow the sound's default frequency, not the pitch it is played at: 22050
        // samples at 44100 Hz are 500 ms. The product is taken in double because samples * 1000
        // can exceed 32 bits; a frequency of 0 gives 0.
        case TONAL_UNIT_MS:
        case TONAL_UNIT_SENTENCE_MS:
            *position = m_sound->m_defaultFrequency > 0.0f
                            ? (unsigned int)((double)samples * 1000.0 / m_sound->m_defaultFrequency)
                            : 0;
            return TONAL_OK;
        case TONAL_UNIT_PCM:
        case TONAL_UNIT_SENTENCE_PCM:
            *position = samples;
            return TONAL_OK;
        case TONAL_UNIT_PCMBYTES:
        case TONAL_UNIT_SENTENCE_PCMBYTES:
            return SystemI::samplesToBytes(samples, m_sound->m_channels, m_sound->m_format, position);
        // Both units give the entry number here; ChannelSoftware::getPosition turns the second one
        // into the sub-sound's index.
        case TONAL_UNIT_SENTENCE:
        case TONAL_UNIT_SENTENCE_SUBSOUND:
            *position = (unsigned int)entry;
            return TONAL_OK;
        default:
            return TONAL_ERR_FORMAT;
    }
}

int RealChannel::setLoopPoints(unsigned int start, unsigned int length) {
    if (!m_sound)
        return TONAL_ERR_INVALID_PARAM;
    // The sum is made in 64 bits: start 10 with length 0xFFFFFFFF would wrap to 9 in 32 bits and
    // pass the test. Refused points leave the old loop in place.
    const uint64_t soundLength = m_sound->m_length;
    if (start >= soundLength || (uint64_t)start + length > soundLength)
        return TONAL_ERR_INVALID_PARAM;
    m_loopStart = start;
    m_loopLength = length;
    return TONAL_OK;
}

int RealChannel::setLoopCount(int count) {
    m_loopCount = count;
    return TONAL_OK;
}

int RealChannel::set3DAttributes() {
    return TONAL_OK;
}

int RealChannel::set3DMinMaxDistance() {
    return TONAL_OK;
}

int RealChannel::set3DOcclusion(float, float) {
    // Both occlusion values are ignored; setting the owner's volume again gives a derived
    // setVolume the chance to apply its own gains.
    return setVolume(m_owner ? m_owner->m_volume : 1.0f);
}

int RealChannel::reverbInstanceOf(const ChannelReverbProperties* properties) {
    // The lowest flag wins when several are set. The record must not be null; the callers here
    // check that first.
    if (properties->Flags & 0x10)
        return 1;
    if (properties->Flags & 0x20)
        return 2;
    if (properties->Flags & 0x40)
        return 3;
    return 0;
}

int RealChannel::setReverbProperties(const ChannelReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_owner || !m_system || !m_system->m_reverbGlobal)
        return TONAL_OK;
    return m_system->m_reverbGlobal->setChannelProperties(reverbInstanceOf(properties), m_owner->m_index, properties,
                                                          nullptr);
}

int RealChannel::getReverbProperties(ChannelReverbProperties* properties) {
    if (!properties)
        return TONAL_ERR_INVALID_PARAM;
    // Without an owner or a global reverb this succeeds and leaves the caller's record unwritten.
    if (!m_owner || !m_system || !m_system->m_reverbGlobal)
        return TONAL_OK;
    return m_system->m_reverbGlobal->getChannelProperties(reverbInstanceOf(properties), m_owner->m_index, properties,
                                                          nullptr);
}

int RealChannel::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    *playing = (m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING)) != 0;
    return TONAL_OK;
}

int RealChannel::isVirtual(bool* isVirtual) {
    if (!isVirtual)
        return TONAL_ERR_INVALID_PARAM;
    *isVirtual = false;
    return TONAL_OK;
}

int RealChannel::getSpectrum(float*, int, int, int) {
    return TONAL_ERR_NEEDS_SOFTWARE;
}

int RealChannel::getWaveData(float*, int, int) {
    return TONAL_ERR_NEEDS_SOFTWARE;
}

int RealChannel::getDSPHead(DSPI** head) {
    // The head is cleared even though the call fails, so the caller is not left with an old
    // pointer.
    if (head)
        *head = nullptr;
    return TONAL_ERR_NEEDS_SOFTWARE;
}

int RealChannel::setMode(uint32_t mode) {
    const uint32_t loops = TONAL_MODE_LOOP_OFF | TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI;
    // Each group of exclusive bits changes only when the new mode names one of its members;
    // otherwise the old choice stays. If several are given, off wins over normal and normal over
    // back and forth.
    if (mode & loops) {
        m_mode &= ~loops;
        if (mode & TONAL_MODE_LOOP_OFF)
            m_mode |= TONAL_MODE_LOOP_OFF;
        else if (mode & TONAL_MODE_LOOP_NORMAL)
            m_mode |= TONAL_MODE_LOOP_NORMAL;
        else
            m_mode |= TONAL_MODE_LOOP_BIDI;
    }
    const uint32_t relative = TONAL_MODE_3D_HEADRELATIVE | TONAL_MODE_3D_WORLDRELATIVE;
    // Head-relative wins when both bits are given.
    if (mode & relative) {
        m_mode &= ~relative;
        m_mode |= (mode & TONAL_MODE_3D_HEADRELATIVE) ? TONAL_MODE_3D_HEADRELATIVE : TONAL_MODE_3D_WORLDRELATIVE;
    }
    const uint32_t rolloffs = TONAL_MODE_3D_LOGROLLOFF | TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF;
    // Logarithmic wins over linear, and linear over custom.
    if (mode & rolloffs) {
        m_mode &= ~rolloffs;
        if (mode & TONAL_MODE_3D_LOGROLLOFF)
            m_mode |= TONAL_MODE_3D_LOGROLLOFF;
        else if (mode & TONAL_MODE_3D_LINEARROLLOFF)
            m_mode |= TONAL_MODE_3D_LINEARROLLOFF;
        else
            m_mode |= TONAL_MODE_3D_CUSTOMROLLOFF;
    }
    // Unlike the groups above, these two bits are copied exactly, so leaving one out of the mode
    // clears it.
    for (uint32_t bit : {(uint32_t)TONAL_MODE_3D_IGNOREGEOMETRY, (uint32_t)TONAL_MODE_VIRTUAL_PLAYFROMSTART}) {
        if (mode & bit)
            m_mode |= bit;
        else
            m_mode &= ~bit;
    }
    // A hardware voice keeps its dimensionality: it was made 2-D or 3-D.
    if (m_mode & TONAL_MODE_HARDWARE)
        return TONAL_OK;
    // Going 2-D returns the owner's positional gains to 1; otherwise the last distance, cone,
    // occlusion or Doppler value would keep acting on a voice that has no position any more. With
    // an owner, 2-D wins if both dimensions are given.
    if ((mode & TONAL_MODE_2D) && m_owner) {
        m_mode &= ~TONAL_MODE_3D;
        m_mode |= TONAL_MODE_2D;
        m_owner->m_distanceGain = 1.0f;
        m_owner->m_directOcclusionGain = 1.0f;
        m_owner->m_reverbDirectLevel = 1.0f;
        m_owner->m_coneGain = 1.0f;
        m_owner->m_dopplerFactor = 1.0f;
    } else if (mode & TONAL_MODE_3D) {
        m_mode &= ~TONAL_MODE_2D;
        m_mode |= TONAL_MODE_3D;
    }
    return TONAL_OK;
}

} // namespace Tonal
