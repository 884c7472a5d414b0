// tonal_channelpool: the voices of one output (see tonal_channelpool.h).
#include "External/Src/Tonal/src/tonal_channelpool.h"

#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_memory.h"

namespace Tonal {

namespace {

// Clears the stopped bit as well, so ChannelI::update treats the voice as live. m_inUse is not
// touched here or in giveBack.
void take(RealChannel* voice) {
    voice->m_flags |= TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED;
    voice->m_flags &= ~TONAL_REALCHANNEL_STOPPED;
}

void giveBack(RealChannel* voice) {
    voice->m_flags &= ~(TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED);
    voice->m_flags |= TONAL_REALCHANNEL_STOPPED;
}

} // namespace

ChannelPool::ChannelPool() : m_count(0), m_inUse(0), m_system(nullptr), m_output(nullptr), m_voices(nullptr) {}

// A count of 0 is valid and leaves no array; every index is then out of range. The array starts
// zeroed, and the other methods rely on null for a slot not yet set.
int ChannelPool::init(SystemI* system, Output* output, int count) {
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (count > 0) {
        m_voices = (RealChannel**)TONAL_Memory_Calloc((unsigned int)count * sizeof(RealChannel*));
        if (!m_voices)
            return TONAL_ERR_INVALID_PARAM;
    }
    m_count = count;
    m_system = system;
    m_output = output;
    return TONAL_OK;
}

// Closes the voices but does not free them: their memory belongs to whoever made them and must
// outlive this call. A second call finds no array and does nothing.
int ChannelPool::releaseVoices() {
    if (m_voices) {
        for (int i = 0; i < m_count; ++i)
            if (m_voices[i])
                m_voices[i]->close();
        TONAL_Memory_Free(m_voices);
        m_voices = nullptr;
    }
    m_count = 0;
    return TONAL_OK;
}

// The object is gone on return, so the caller must drop its pointer.
int ChannelPool::release() {
    releaseVoices();
    this->~ChannelPool();
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

int ChannelPool::setVoice(int index, RealChannel* voice, DSPI* groupUnit) {
    if (!voice || index < 0 || index >= m_count)
        return TONAL_ERR_INVALID_PARAM;
    // Stored before init runs, so a voice whose init fails is still in the array and gets closed
    // on release.
    m_voices[index] = voice;
    voice->m_pool = this;
    return voice->init(index, m_system, m_output, groupUnit);
}

int ChannelPool::getVoice(int index, RealChannel** voice) {
    if (!voice || index < 0 || index >= m_count)
        return TONAL_ERR_INVALID_PARAM;
    *voice = m_voices[index];
    return TONAL_OK;
}

int ChannelPool::getCount(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_count;
    return TONAL_OK;
}

int ChannelPool::getInUse(int* inUse) {
    if (!inUse)
        return TONAL_ERR_INVALID_PARAM;
    *inUse = m_inUse;
    return TONAL_OK;
}

// out needs room for `wanted` voices, as the walk fills it while it goes. After a failed walk it
// can still hold voices that were given back, so use it only on success.
int ChannelPool::allocate(RealChannel** out, int index, int wanted, int* found, bool allowMarked) {
    if (!out || wanted < 1) {
        // Asking for no voice would otherwise take every free voice and give
        // them all back.
        if (found)
            *found = 0;
        return TONAL_ERR_INVALID_PARAM;
    }
    if (index == -1) {
        const uint32_t skip = TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED |
                              (allowMarked ? 0u : (uint32_t)TONAL_REALCHANNEL_MARKED);
        int taken = 0;
        for (int i = 0; i < m_count; ++i) {
            RealChannel* voice = m_voices[i];
            if (!voice || (voice->m_flags & skip))
                continue;
            // Starts as true, and a failed query also counts as playing, so a voice in an unknown
            // state is passed over.
            bool playing = true;
            if (voice->isPlaying(&playing) != TONAL_OK || playing)
                continue;
            take(voice);
            out[taken++] = voice;
            if (taken == wanted) {
                if (found)
                    *found = taken;
                return TONAL_OK;
            }
        }
        // With 3 wanted and 2 free, both go back to the pool and *found is 2, which tells the
        // caller how many it could have had.
        for (int i = 0; i < taken; ++i)
            giveBack(out[i]);
        if (found)
            *found = taken;
        return TONAL_ERR_CHANNEL_ALLOC;
    }
    if (index < 0 || index >= m_count || !m_voices[index]) {
        if (found)
            *found = 0;
        return TONAL_ERR_CHANNEL_ALLOC;
    }
    if (wanted > 1) {
        if (found)
            *found = 0;
        return TONAL_ERR_CHANNEL_ALLOC;
    }
    // Neither the flags nor playback are checked here, so the caller must be ready to take over a
    // voice already in use.
    take(m_voices[index]);
    out[0] = m_voices[index];
    return TONAL_OK;
}

} // namespace Tonal
