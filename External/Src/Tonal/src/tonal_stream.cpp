// tonal_stream: streamed sounds and their voice (see tonal_stream.h).
#include "External/Src/Tonal/src/tonal_stream.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

constexpr uint32_t MODE_UNIQUE = 0x20000;
constexpr uint32_t MODE_POINT = 0x10000000;
constexpr uint32_t LOOP_BITS = TONAL_MODE_LOOP_OFF | TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI;

// The system's locks may be absent (init flag 0x1 makes no stream locks).
struct Hold {
    CriticalSection* section;
    explicit Hold(CriticalSection* s) : section(s) {
        if (section)
            criticalSectionEnter(section);
    }
    ~Hold() {
        if (section)
            criticalSectionLeave(section);
    }
    // leave() and enter() open a gap inside the scope. The destructor leaves once more, so every
    // leave() needs its enter() before the scope ends.
    void leave() {
        if (section)
            criticalSectionLeave(section);
    }
    void enter() {
        if (section)
            criticalSectionEnter(section);
    }
};

// Samples of the block below 256 raised to its smallest multiple of at least 256.
unsigned int decodeChunk(unsigned int block, unsigned int ring) {
    // A codec without a block size gets half the ring. A block of 100 becomes 300, since (256 +
    // 99) / 100 = 3; a result of 0 or above the ring length falls back to the whole ring.
    if (!block)
        block = ring / 2;
    if (block && block < 256)
        block *= (256 + block - 1) / block;
    return block && block <= ring ? block : ring;
}

// A stream's (or a sub-sound's) format, length and loop (kept inside the data).
void takeFormat(Stream* s, const WaveFormat* format) {
    s->m_type = s->m_codec ? s->m_codec->m_codecType : s->m_type;
    s->m_format = format->format;
    s->m_channels = format->channels;
    s->m_channelMask = format->channelMask;
    s->m_defaultFrequency = (float)format->frequency;
    s->m_length = format->lengthPcm;
    s->m_lengthBytes = format->lengthBytes;
    // An unknown length (0xFFFFFFFF) counts as 0 here, which leaves m_loopLength at 0, and
    // readData then does not cut at a loop end.
    const unsigned int length = s->m_length == 0xFFFFFFFFu ? 0 : s->m_length;
    unsigned int start = format->loopStart > 0 ? (unsigned int)format->loopStart : 0;
    // A loop end of 0 or less means the last sample. With 1000 samples, start 200 and end 5000,
    // the end is cut to 999 and the loop is 800 samples long, as both ends belong to it.
    unsigned int end = format->loopEnd > 0 ? (unsigned int)format->loopEnd : (length ? length - 1 : 0);
    if (length && end > length - 1)
        end = length - 1;
    if (start > end)
        start = 0;
    s->m_loopStart = start;
    s->m_loopLength = length ? end - start + 1 : 0;
    s->m_loopCount = -1;
    s->m_decodeLoopsLeft = -1;
}

} // namespace

void (*ChannelStream::s_serveHook)(ChannelStream* channel) = nullptr;

// ---- the stream sound ------------------------------------------------------------------------

Stream::Stream()
    : m_ringLength(0), m_chunk(0), m_frameBytes(0), m_sentenceEntry(0), m_entryOffset(0), m_decodePosition(0),
      m_decodeLoopsLeft(-1), m_endOfData(false), m_lastError(TONAL_OK) {}

bool Stream::isStream() {
    return true;
}

// Gives the decoder's place, which runs ahead of what is heard by what the ring still holds;
// ChannelStream::getPosition gives the heard place.
int Stream::getPosition(unsigned int* position) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = m_decodePosition;
    return TONAL_OK;
}

int Stream::setLoopCount(int count) {
    if (m_openState.load() != TONAL_OPENSTATE_READY)
        return TONAL_ERR_NOT_READY;
    return SoundI::setLoopCount(count);
}

// Takes the stream apart in a fixed order: borrowed pointers first, then the stream pass, then the
// list node, and last the channel and the ring. A sub-sound shares those two with its parent, so
// it lets go of them without freeing them.
void Stream::releaseData() {
    ChannelStream* channel = (ChannelStream*)m_streamChannel;
    SystemI* system = m_system;
    // Sub-sounds that decode through this stream let go of its channel and ring first.
    for (int i = 0; m_subSounds && i < m_subSoundCount; ++i) {
        SoundI* sub = m_subSounds[i];
        if (sub && sub->m_streamChannel == m_streamChannel)
            sub->m_streamChannel = nullptr;
        if (sub && sub->m_ringSample == m_ringSample)
            sub->m_ringSample = nullptr;
    }
    if (channel) {
        // The stream pass lets go of the sound before its memory goes.
        channel->m_finished = true;
        channel->unlink();
        if (system && system->m_streamThreadStarted && !(system->m_initFlags & TONAL_INIT_STREAM_FROM_UPDATE) &&
            m_parent == nullptr) {
            // streamPass sets this flag when it finds the channel finished, and it reaches the
            // sound through m_streamNode, so the node may leave the list only after this wait. The
            // caller must not hold the list lock, since the pass needs it. Sounds with a parent do
            // not wait, because streamCreateSubSounds does not put them in that list.
            while (!(m_flags.load() & TONAL_SOUND_FLAG_STREAM_RELEASED) && system->m_streamThreadStarted)
                sleep(2);
        }
    }
    {
        Hold list(system ? system->m_streamListLock : nullptr);
        m_streamNode.removeNode();
    }
    if (channel && !(m_parent && m_parent->m_streamChannel == channel)) {
        channel->~ChannelStream();
        TONAL_Memory_Free(channel);
    }
    m_streamChannel = nullptr;
    if (m_ringSample && !(m_parent && m_parent->m_ringSample == m_ringSample))
        m_ringSample->release(true);
    m_ringSample = nullptr;
}

int Stream::seekSource(int subsound, unsigned int samples) {
    const int result = m_codec->setPosition(subsound, samples, TONAL_CODEC_TIMEUNIT_PCM);
    // A caller who makes the data itself learns where the stream now reads.
    if (result == TONAL_OK && m_pcmSetPosCallback)
        m_pcmSetPosCallback(m_callbackSound ? m_callbackSound : this, m_codec->m_currentSubsound, samples,
                            TONAL_TIMEUNIT_PCM);
    return result;
}

int Stream::selectEntry(int entry) {
    m_sentenceEntry = entry;
    m_entryOffset = 0;
    if (!m_codec)
        return TONAL_ERR_PLUGIN_MISSING;
    return seekSource(m_sentence ? m_sentence[entry].index : -1, 0);
}

int Stream::setPosition(unsigned int position, unsigned int unit) {
    if (!m_codec)
        return TONAL_ERR_PLUGIN_MISSING;
    unsigned int samples = 0;
    int result = toSamples(position, unit, &samples);
    if (result != TONAL_OK)
        return result;
    m_endOfData = false;
    if (m_sentence && m_sentenceCount > 0) {
        int entry = 0;
        unsigned int offset = samples;
        // Walks to the entry that holds the position. With lengths 100, 200 and 50, position 250
        // gives entry 1 at offset 150; a position past the end stays with the last entry.
        while (entry + 1 < m_sentenceCount && offset >= m_sentence[entry].length)
            offset -= m_sentence[entry++].length;
        m_sentenceEntry = entry;
        m_entryOffset = offset;
        result = seekSource(m_sentence[entry].index, offset);
    } else {
        result = seekSource(-1, samples);
    }
    m_decodePosition = samples;
    m_position = samples;
    return result;
}

int Stream::flush() {
    unsigned int read = 0;
    // Fills the ring from its start with what the decoder delivers next. It does not seek, so the
    // caller positions the stream first, as seekTo does.
    return readData(0, m_ringLength, &read, 0);
}

// Decodes into one stretch of the ring, piece by piece. A piece ends at the end of the request,
// the loop end or the end of the sentence entry, whichever comes first, and the code after the
// read decides where the decoder goes on.
int Stream::readData(unsigned int ringPosition, unsigned int samples, unsigned int* read, unsigned int) {
    *read = 0;
    Sample* ring = (Sample*)m_ringSample;
    // The 64-bit sum keeps a large request from wrapping past the check. The range must not cross
    // the ring's end, as all pieces are written through p1; updateStream cuts its chunks to suit.
    if (!ring || !m_codec || !m_frameBytes || ringPosition + (uint64_t)samples > m_ringLength)
        return TONAL_ERR_INVALID_PARAM;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 0, l2 = 0;
    int result = ring->lock(ringPosition * m_frameBytes, samples * m_frameBytes, &p1, &p2, &l1, &l2);
    if (result != TONAL_OK)
        return result;
    if (!p1 || l1 + l2 < samples * m_frameBytes) {
        ring->unlock(p1, p2, l1, l2);
        return TONAL_ERR_INTERNAL;
    }
    unsigned char* out = (unsigned char*)p1;
    const bool looping = (m_mode & TONAL_MODE_LOOP_NORMAL) != 0 && m_loopLength > 0;
    const bool sentence = m_sentence && m_sentenceCount > 0;
    unsigned int done = 0;
    int guard = 0; // wraps without data in between: a loop that yields nothing
    while (done < samples) {
        if (m_endOfData) {
            // After the end the rest is zeros and counts as read, so old samples are wiped from
            // the ring while it still turns, and the call succeeds.
            memset(out + (size_t)done * m_frameBytes, 0, (size_t)(samples - done) * m_frameBytes);
            done = samples;
            break;
        }
        unsigned int want = samples - done;
        // Whether this piece reaches the loop end or the end of the entry
        // (a piece that stops short of both only fills the request).
        bool loopCut = false, entryCut = false;
        // loopEnd is one past the last loop sample. With loop start 0, length 1000, the decoder at
        // 900 and 256 wanted, the piece is cut to 100. A decoder already past the loop end is not
        // cut and runs on to the end of the data.
        const uint64_t loopEnd = (uint64_t)m_loopStart + m_loopLength;
        if (looping && m_decodeLoopsLeft != 0 && m_decodePosition < loopEnd && loopEnd - m_decodePosition <= want) {
            want = (unsigned int)(loopEnd - m_decodePosition);
            loopCut = true;
        }
        if (sentence) {
            const unsigned int entryLength = m_sentence[m_sentenceEntry].length;
            const unsigned int left = entryLength > m_entryOffset ? entryLength - m_entryOffset : 0;
            // The entry end wins when it comes first; loopCut survives only when both fall on the
            // same sample. An entry with nothing left gives want = 0, so no read is made and the
            // code below steps to the next one.
            if (left <= want) {
                loopCut = loopCut && left == want;
                want = left;
                entryCut = true;
            }
        }
        unsigned int got = 0;
        int r = TONAL_OK;
        if (want) {
            unsigned char* piece = out + (size_t)done * m_frameBytes;
            r = m_codec->read(piece, want * m_frameBytes, &got);
            got /= m_frameBytes;
            if (got > want)
                got = want;
            // A caller's read callback fills (or watches) every decoded piece.
            if (got && m_pcmReadCallback) {
                const int callback =
                    m_pcmReadCallback(m_callbackSound ? m_callbackSound : this, piece, got * m_frameBytes);
                if (r == TONAL_OK && callback != TONAL_OK)
                    r = callback;
            }
        }
        done += got;
        m_decodePosition += got;
        m_entryOffset += got;
        // End of file is no failure: what came with it counts, and the steps below choose between
        // loop, next entry and end. Another error breaks out instead of returning, so that the
        // ring is still unlocked and the caller learns how far it got.
        if (r != TONAL_OK && r != TONAL_ERR_FILE_EOF) {
            result = r;
            break;
        }
        // Three dry rounds in a row end the stream; without this, a loop over empty data would
        // keep this loop going for ever.
        guard = got ? 0 : guard + 1;
        if (guard > 2) {
            m_endOfData = true;
            continue;
        }
        // A piece that reaches its cut in full is a limit, even if the codec reports end of file
        // with it. A short piece without end of file is neither, and the loop reads on.
        const bool atLimit = (loopCut || entryCut) && got == want;
        const bool ended = !atLimit && (r == TONAL_ERR_FILE_EOF || got == 0);
        if (!atLimit && !ended)
            continue;
        const bool atLoopEnd = looping && m_decodeLoopsLeft != 0 && m_decodePosition >= loopEnd;
        if (sentence && !atLoopEnd && m_sentenceEntry + 1 < m_sentenceCount) {
            if ((result = selectEntry(m_sentenceEntry + 1)) != TONAL_OK)
                break;
            continue;
        }
        // m_decodeLoopsLeft is -1 for endless, 0 for no more, else the number of jumps back still
        // to make: with 2, the loop is decoded three times.
        if (atLoopEnd || (ended && looping && m_decodeLoopsLeft != 0)) {
            // Back to the loop start; the loops decoded are counted down.
            if (m_decodeLoopsLeft > 0)
                --m_decodeLoopsLeft;
            if (sentence)
                result = selectEntry(0);
            else
                result = seekSource(-1, m_loopStart);
            if (result != TONAL_OK)
                break;
            m_decodePosition = sentence ? 0 : m_loopStart;
            continue;
        }
        // There is nowhere left to go: what remains of the request is filled with zeros, and
        // updateStream needs this flag before it finishes the channel.
        if (ended || (sentence && atLimit))
            m_endOfData = true;
    }
    ring->unlock(p1, p2, l1, l2);
    *read = done;
    return result;
}

// ---- the stream channel ---------------------------------------------------------------------

ChannelStream::ChannelStream()
    : m_stream(nullptr), m_playPosition(0), m_lastSubPosition(0), m_writePosition(0), m_decoded(0), m_played(0),
      m_skip(0), m_primed(false), m_pendingSeek(-1), m_finished(false), m_linked(false), m_serving(false) {
    m_streamNode.initNode();
    m_streamNode.data = this;
    m_subCount = 0;
}

// stop and setPosition ask this so that the stream thread does not wait for itself.
bool ChannelStream::onStreamThread() const {
    if (!m_system || !m_system->m_streamThreadStarted)
        return false;
    uint32_t id = 0;
    currentThreadId(&id);
    return id == m_system->m_streamThread.m_threadId;
}

void ChannelStream::link() {
    if (!m_system || m_linked.load())
        return;
    Hold list(m_system->m_streamListLock);
    m_streamNode.addBefore(&m_system->m_streamChannelHead);
    m_linked = true;
}

void ChannelStream::unlink() {
    if (!m_system)
        return;
    Hold list(m_system->m_streamListLock);
    // streamPass drops the list lock while it serves a channel and goes on from
    // m_streamChannelNext. If that is this node, the pass must be moved to the one after it, or it
    // would go on from a node no longer in the list.
    if (m_system->m_streamChannelNext == &m_streamNode)
        m_system->m_streamChannelNext = m_streamNode.next;
    m_streamNode.removeNode();
    m_linked = false;
}

void ChannelStream::pauseSubs(bool paused) {
    for (int i = 0; i < m_subCount; ++i)
        if (m_subVoices[i])
            m_subVoices[i]->setPaused(paused);
}

// Repositions the stream and refills the whole ring (under the sound lock).
void ChannelStream::seekTo(uint64_t samples) {
    Stream* s = m_stream;
    // The pause state is read from the first voice and put back at the end, because the voices
    // must stand still while the ring under them is rewritten.
    bool paused = false;
    if (m_subCount > 0 && m_subVoices[0])
        m_subVoices[0]->getPaused(&paused);
    pauseSubs(true);
    // The decoder gets all the loops the channel still has to play. This comes before flush(),
    // which may already decode across loop ends.
    s->m_decodeLoopsLeft = m_loopCount;
    s->setPosition((unsigned int)samples, TONAL_TIMEUNIT_PCM);
    // flush() fills from ring offset 0, so the voices, the write position and the counters all go
    // back to 0 with it.
    for (int i = 0; i < m_subCount; ++i)
        if (m_subVoices[i])
            m_subVoices[i]->setPosition(0, TONAL_UNIT_PCM);
    m_playPosition = samples;
    m_lastSubPosition = 0;
    m_writePosition = 0;
    m_decoded = m_played = 0;
    m_skip = 0;
    m_primed = true;
    const int result = s->flush();
    if (result != TONAL_OK && result != TONAL_ERR_FILE_EOF) {
        s->m_lastError = result;
        s->m_openState = TONAL_OPENSTATE_ERROR;
        return; // stays paused
    }
    pauseSubs(paused);
}

int ChannelStream::isStreamChannel(bool* stream) {
    if (!stream)
        return TONAL_ERR_INVALID_PARAM;
    *stream = true;
    return TONAL_OK;
}

// Runs the call on each bound voice and returns the last one's result, or TONAL_OK with none
// bound. The macro declares result and returns, so it has to be the last thing in a method.
#define FORWARD_ALL(call)                                                                                              \
    int result = TONAL_OK;                                                                                             \
    for (int i = 0; i < m_subCount; ++i)                                                                               \
        if (m_subVoices[i])                                                                                            \
            result = m_subVoices[i]->call;                                                                             \
    return result

// The first voice answers for all, since FORWARD_ALL hands them the same values. The second
// argument is only worked out when there is no first voice.
#define FORWARD_FIRST(call, none)                                                                                      \
    if (m_subCount < 1 || !m_subVoices[0])                                                                             \
        return none;                                                                                                   \
    return m_subVoices[0]->call

int ChannelStream::moveToGroup(ChannelGroupI* from, ChannelGroupI* to) {
    FORWARD_ALL(moveToGroup(from, to));
}
int ChannelStream::update3DPan() {
    FORWARD_ALL(update3DPan());
}
int ChannelStream::close() {
    FORWARD_ALL(close());
}
int ChannelStream::update(int deltaMs) {
    FORWARD_ALL(update(deltaMs));
}
int ChannelStream::setPaused(bool paused) {
    RealChannel::setPaused(paused);
    FORWARD_ALL(setPaused(paused));
}
int ChannelStream::getPaused(bool* paused) {
    FORWARD_FIRST(getPaused(paused), RealChannel::getPaused(paused));
}
int ChannelStream::setVolume(float volume) {
    FORWARD_ALL(setVolume(volume));
}
int ChannelStream::setFrequency(float frequency) {
    FORWARD_ALL(setFrequency(frequency));
}
int ChannelStream::applyDelay() {
    FORWARD_ALL(applyDelay());
}
int ChannelStream::setSpeakerMix(const float levels[8]) {
    FORWARD_ALL(setSpeakerMix(levels));
}
int ChannelStream::setSpeakerLevels(int speaker, const float* levels, int count) {
    FORWARD_ALL(setSpeakerLevels(speaker, levels, count));
}
int ChannelStream::applySpeakerLevels(float volume) {
    FORWARD_ALL(applySpeakerLevels(volume));
}
int ChannelStream::set3DAttributes() {
    FORWARD_ALL(set3DAttributes());
}
int ChannelStream::set3DMinMaxDistance() {
    FORWARD_ALL(set3DMinMaxDistance());
}
int ChannelStream::set3DOcclusion(float direct, float reverb) {
    FORWARD_ALL(set3DOcclusion(direct, reverb));
}
int ChannelStream::setReverbProperties(const ChannelReverbProperties* properties) {
    FORWARD_ALL(setReverbProperties(properties));
}
int ChannelStream::getReverbProperties(ChannelReverbProperties* properties) {
    FORWARD_FIRST(getReverbProperties(properties), TONAL_ERR_INVALID_HANDLE);
}
int ChannelStream::isVirtual(bool* isVirtual) {
    FORWARD_FIRST(isVirtual(isVirtual), RealChannel::isVirtual(isVirtual));
}
int ChannelStream::getSpectrum(float* out, int count, int channel, int windowType) {
    FORWARD_FIRST(getSpectrum(out, count, channel, windowType), TONAL_ERR_NEEDS_SOFTWARE);
}
int ChannelStream::getWaveData(float* out, int count, int channel) {
    FORWARD_FIRST(getWaveData(out, count, channel), TONAL_ERR_NEEDS_SOFTWARE);
}
int ChannelStream::getDSPHead(DSPI** head) {
    FORWARD_FIRST(getDSPHead(head), TONAL_ERR_INVALID_HANDLE);
}

int ChannelStream::setPan(float pan, float balance) {
    // With two voices, or more under this one channel mask, even ones go to -1.0 and odd ones to
    // 1.0 whatever pan was asked for, and only the balance passes through. Otherwise each voice
    // gets the pan as given.
    const bool split = m_subCount == 2 || (m_subCount > 1 && m_stream && m_stream->m_channelMask == 0x20000000);
    int result = TONAL_OK;
    for (int i = 0; i < m_subCount; ++i)
        if (m_subVoices[i])
            result = m_subVoices[i]->setPan(split ? ((i & 1) ? 1.0f : -1.0f) : pan, balance);
    return result;
}

int ChannelStream::setMode(uint32_t mode) {
    // The channel keeps the loop; the sub-channels loop over the ring for ever.
    m_mode = mode;
    FORWARD_ALL(setMode((mode & ~LOOP_BITS) | TONAL_MODE_LOOP_NORMAL));
}

int ChannelStream::setLoopPoints(unsigned int start, unsigned int length) {
    if (!m_stream)
        return TONAL_ERR_INVALID_PARAM;
    Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
    m_loopStart = start;
    m_loopLength = length;
    return TONAL_OK;
}

int ChannelStream::setLoopCount(int count) {
    Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
    // Two counts are kept because the decoder runs ahead: m_loopCount falls when a loop has been
    // heard, m_decodeLoopsLeft when it has been decoded.
    m_loopCount = count;
    if (m_stream)
        m_stream->m_decodeLoopsLeft = count;
    return TONAL_OK;
}

int ChannelStream::isPlaying(bool* playing) {
    if (!playing)
        return TONAL_ERR_INVALID_PARAM;
    *playing = !m_finished.load() && (m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING)) != 0;
    return TONAL_OK;
}

// Points each voice at the ring sample, not at the stream. To a voice the ring is a sound of fixed
// length that loops for ever; which part of the stream it holds is tracked only by this channel.
// The voices must be bound first, as streamBindVoices does.
int ChannelStream::prepareSound() {
    m_stream = (Stream*)m_sound;
    Sample* ring = m_stream ? (Sample*)m_stream->m_ringSample : nullptr;
    if (!ring)
        return TONAL_ERR_INVALID_PARAM;
    m_flags &= ~TONAL_REALCHANNEL_STOPPED;
    m_finished = false;
    m_position = 0;
    for (int i = 0; i < m_subCount; ++i) {
        RealChannel* sub = m_subVoices[i];
        if (!sub)
            return TONAL_ERR_INVALID_HANDLE;
        SoundI* played = ring;
        if (ring->m_subSampleCount > 0)
            played = i < ring->m_subSampleCount ? (SoundI*)ring->m_subSamples[i] : nullptr;
        if (!played)
            return TONAL_ERR_INVALID_PARAM;
        sub->m_sound = played;
        sub->m_subIndex = i;
        sub->m_dsp = nullptr;
        sub->m_mode = ring->m_mode;
        sub->m_loopStart = 0;
        sub->m_loopLength = ring->m_length;
        sub->m_loopCount = -1;
        sub->m_length = ring->m_length;
        sub->m_owner = m_owner;
        sub->m_sentenceEntry = 0;
        sub->m_flags |= TONAL_REALCHANNEL_BOUND;
        int result = sub->prepareSound();
        if (result != TONAL_OK)
            return result;
    }
    return TONAL_OK;
}

int ChannelStream::start() {
    if (!m_stream)
        return TONAL_ERR_INVALID_PARAM;
    {
        Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
        // A start without a reposition before it (a move between voices)
        // refills the ring from where the stream is.
        if (!m_primed)
            seekTo(m_stream->m_position);
        // Cleared so that a later releaseData waits for a pass made after this start instead of
        // finding an old flag.
        m_stream->m_flags.fetch_and(~TONAL_SOUND_FLAG_STREAM_RELEASED);
    }
    for (int i = 0; i < m_subCount; ++i) {
        RealChannel* sub = m_subVoices[i];
        if (!sub)
            continue;
        int result = sub->start();
        if (result != TONAL_OK)
            return result;
        sub->m_flags |= TONAL_REALCHANNEL_PLAYING;
        sub->m_flags &= ~TONAL_REALCHANNEL_RESERVED;
    }
    // Linked last: from here on the stream pass serves the channel, and by now the ring is filled
    // and the voices run.
    link();
    return TONAL_OK;
}

int ChannelStream::stop(bool allVoices, bool stopVoices, bool passThrough) {
    // A stop from another thread waits for a serve of the stream pass to end.
    const bool onThread = onStreamThread();
    // streamPass holds this lock around updateStream, so the stream thread, which has it already,
    // does not take it here. The order is update lock first, then sound lock.
    Hold update(m_system && !onThread ? m_system->m_streamUpdateLock : nullptr);
    {
        Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
        for (int i = 0; i < m_subCount; ++i) {
            RealChannel* sub = m_subVoices[i];
            if (!sub)
                continue;
            // With stopVoices the voices are given back: flags cleared, links dropped and slots
            // emptied, so later calls on this channel find no voice. Without it they stay bound.
            if (stopVoices) {
                sub->m_flags &= ~(TONAL_REALCHANNEL_ALLOCATED | TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_PLAYING |
                                  TONAL_REALCHANNEL_PAUSED | TONAL_REALCHANNEL_BOUND);
                sub->m_flags |= TONAL_REALCHANNEL_STOPPED;
            }
            sub->stop(allVoices, stopVoices, passThrough);
            if (stopVoices) {
                sub->m_sound = nullptr;
                sub->m_owner = nullptr;
                m_subVoices[i] = nullptr;
            }
        }
        if (stopVoices)
            m_subCount = 0;
        if (m_stream)
            m_stream->m_flags.fetch_and(~TONAL_SOUND_FLAG_STREAM_PLAYING);
        m_decoded = m_played = 0;
        m_writePosition = m_lastSubPosition = 0;
        m_pendingSeek = -1;
        // Makes the next start() refill the ring, unless a seek has done so before it.
        m_primed = false;
        m_finished = true;
    }
    // Done after the sound lock is let go but under the update lock. That fits streamPass, which
    // drops the list lock before it takes the update lock.
    unlink();
    return RealChannel::stopVoice(allVoices, stopVoices);
}

int ChannelStream::setPosition(unsigned int position, unsigned int unit) {
    if (m_flags & TONAL_REALCHANNEL_STOPPED)
        return TONAL_ERR_INVALID_HANDLE;
    Stream* s = m_stream;
    if (!s)
        return TONAL_ERR_INVALID_PARAM;
    const bool sentenceUnit = unit == TONAL_UNIT_SENTENCE_MS || unit == TONAL_UNIT_SENTENCE_PCM ||
                              unit == TONAL_UNIT_SENTENCE_PCMBYTES || unit == TONAL_UNIT_SENTENCE ||
                              unit == TONAL_UNIT_SENTENCE_SUBSOUND;
    uint64_t samples = 0;
    if (sentenceUnit) {
        if (!s->m_sentence || s->m_sentenceCount <= 0)
            return TONAL_ERR_INVALID_PARAM;
        if (unit == TONAL_UNIT_SENTENCE_SUBSOUND)
            return TONAL_ERR_FORMAT;
        int entry = s->m_sentenceEntry;
        unsigned int within = 0;
        if (unit == TONAL_UNIT_SENTENCE) {
            if ((int)position >= s->m_sentenceCount)
                return TONAL_ERR_INVALID_PARAM;
            entry = (int)position;
        } else {
            const unsigned int plain = unit == TONAL_UNIT_SENTENCE_MS    ? TONAL_UNIT_MS
                                       : unit == TONAL_UNIT_SENTENCE_PCM ? TONAL_UNIT_PCM
                                                                         : TONAL_UNIT_PCMBYTES;
            int result = s->toSamples(position, plain, &within);
            if (result != TONAL_OK)
                return result;
        }
        // The entries before the chosen one are added up: with entries of 1000 and 500 samples,
        // TONAL_UNIT_SENTENCE and position 1 give sample 1000.
        for (int i = 0; i < entry; ++i)
            samples += s->m_sentence[i].length;
        samples += within;
    } else {
        unsigned int converted = 0;
        int result = s->toSamples(position, unit, &converted);
        if (result != TONAL_OK)
            return result;
        samples = converted;
    }
    // Only the latest waiting seek is kept, and the call returns TONAL_OK before anything has
    // moved. Otherwise the seek is made right here and refills the whole ring, so the new place is
    // heard without the old data playing out first.
    if (!onStreamThread() && m_serving.load()) {
        // The stream thread reads it: the seek waits for its next round.
        m_pendingSeek = (int64_t)samples;
        return TONAL_OK;
    }
    Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
    seekTo(samples);
    return TONAL_OK;
}

int ChannelStream::getPosition(unsigned int* position, unsigned int unit) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    if (m_flags & TONAL_REALCHANNEL_STOPPED)
        return TONAL_ERR_INVALID_HANDLE;
    Stream* s = m_stream;
    if (!s)
        return TONAL_ERR_INVALID_PARAM;
    unit &= ~TONAL_UNIT_BUFFERED;
    // A seek still waiting is reported as if done, so a caller who reads back after setPosition
    // sees the place asked for.
    const int64_t pending = m_pendingSeek.load();
    uint64_t samples = pending >= 0 ? (uint64_t)pending : m_playPosition;
    const bool sentenceUnit = unit == TONAL_UNIT_SENTENCE_MS || unit == TONAL_UNIT_SENTENCE_PCM ||
                              unit == TONAL_UNIT_SENTENCE_PCMBYTES || unit == TONAL_UNIT_SENTENCE ||
                              unit == TONAL_UNIT_SENTENCE_SUBSOUND;
    if (sentenceUnit) {
        if (!s->m_sentence || s->m_sentenceCount <= 0)
            return TONAL_ERR_INVALID_PARAM;
        // The same walk as in Stream::setPosition, leaving samples as the offset in the entry. It
        // starts from the play position, so it finds the entry heard, not the one being decoded.
        int entry = 0;
        while (entry + 1 < s->m_sentenceCount && samples >= s->m_sentence[entry].length)
            samples -= s->m_sentence[entry++].length;
        if (unit == TONAL_UNIT_SENTENCE) {
            *position = (unsigned int)entry;
            return TONAL_OK;
        }
        if (unit == TONAL_UNIT_SENTENCE_SUBSOUND) {
            *position = (unsigned int)s->m_sentence[entry].index;
            return TONAL_OK;
        }
        unit = unit == TONAL_UNIT_SENTENCE_MS    ? TONAL_UNIT_MS
               : unit == TONAL_UNIT_SENTENCE_PCM ? TONAL_UNIT_PCM
                                                 : TONAL_UNIT_PCMBYTES;
    }
    switch (unit) {
        case TONAL_UNIT_PCM:
            *position = (unsigned int)samples;
            return TONAL_OK;
        case TONAL_UNIT_MS:
            *position = s->m_defaultFrequency > 0.0f
                            ? (unsigned int)((double)samples * 1000.0 / (double)s->m_defaultFrequency)
                            : 0u;
            return TONAL_OK;
        case TONAL_UNIT_PCMBYTES:
            return SystemI::samplesToBytes((unsigned int)samples, s->m_channels, s->m_format, position);
    }
    return TONAL_ERR_FORMAT;
}

// One round of service: take a waiting seek, refill the ring, then move the play position.
// streamPass calls it with the update lock held, which keeps a stop() from another thread out
// until the round ends.
int ChannelStream::updateStream() {
    Stream* s = m_stream;
    if (!s || m_finished.load() || m_subCount < 1 || !m_subVoices[0])
        return TONAL_OK;
    if (s->m_openState.load() != TONAL_OPENSTATE_READY)
        return TONAL_ERR_NOT_READY;
    // 1. Served (a seek from another thread waits for the next round from
    //    here on); a pending seek first.
    struct Serving {
        std::atomic<bool>& flag;
        explicit Serving(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Serving() { flag = false; }
    } serving(m_serving);
    if (m_system && m_system->m_streamThreadStarted && !(m_system->m_initFlags & TONAL_INIT_STREAM_FROM_UPDATE))
        s->m_flags.fetch_or(TONAL_SOUND_FLAG_STREAM_PLAYING);
    if (s_serveHook)
        s_serveHook(this);
    Hold sound(m_system ? m_system->m_streamSoundLock : nullptr);
    // Taken and cleared in one step, so a seek stored by another thread right afterwards is kept
    // for the next round.
    const int64_t pending = m_pendingSeek.exchange(-1);
    if (pending >= 0) {
        // Unlike seekTo, this leaves the voices running and the ring as it is: only the decoder
        // moves, and the new data comes in with the refills below.
        s->m_decodeLoopsLeft = m_loopCount;
        s->setPosition((unsigned int)pending, TONAL_TIMEUNIT_PCM);
        m_playPosition = (uint64_t)pending;
        // What the ring still holds of the old place plays out unseen.
        m_skip = s->m_ringLength;
    }

    // 2. Where the sub-channel is in the ring.
    unsigned int position = 0;
    m_subVoices[0]->getPosition(&position, TONAL_UNIT_PCM);
    const unsigned int ring = s->m_ringLength;
    if (position >= ring)
        position %= ring;

    // 3. Refill what has been played, a chunk at a time, outside the lock.
    while (m_played >= m_decoded + s->m_chunk) {
        unsigned int n = s->m_chunk;
        // Keeps the write in one piece: ring 1000, write position 900 and chunk 300 give n = 100,
        // and the next turn goes on at 0.
        if (n > ring - m_writePosition)
            n = ring - m_writePosition;
        const unsigned int at = m_writePosition;
        // Calls that need only the sound lock get in while the codec works. A setPosition from
        // another thread just leaves a pending seek during this time, and its stop() is held off
        // by the update lock.
        sound.leave();
        unsigned int got = 0;
        const int result = s->readData(at, n, &got, 0);
        sound.enter();
        if (result != TONAL_OK && result != TONAL_ERR_FILE_EOF) {
            pauseSubs(true);
            s->m_lastError = result;
            s->m_openState = TONAL_OPENSTATE_ERROR;
            return result;
        }
        s->m_flags.fetch_or(TONAL_SOUND_FLAG_STREAM_PLAYING);
        m_writePosition = (m_writePosition + n) % ring;
        m_decoded += n;
    }

    // 4. The play position follows the sub-channel.
    unsigned int delta = (position + ring - m_lastSubPosition) % ring;
    m_lastSubPosition = position;
    m_played += delta;
    if (m_skip) {
        // While m_skip lasts, played samples belong to the old place and do not move the position:
        // m_skip 300 and delta 500 leave 200 to add.
        const unsigned int consumed = delta < m_skip ? delta : m_skip;
        m_skip -= consumed;
        delta -= consumed;
    }
    m_playPosition += delta;
    const bool looping = (m_mode & TONAL_MODE_LOOP_NORMAL) != 0 && m_loopLength > 0;
    // A sentence plays its entries one after another: its length is theirs.
    const unsigned int length = s->m_sentence && s->m_sentenceCount > 0 ? s->m_sentenceLength : s->m_length;
    const bool unknownLength = length == 0xFFFFFFFFu;
    for (;;) {
        const bool loopsLeft = looping && m_loopCount != 0;
        // The last sample before the jump back or the end. With loop start 100 and length 400 it
        // is 499, so position 510 becomes 110. The outer loop repeats because one step may cover
        // several short loops; a loop length of 0 is ruled out above, so each jump does move back.
        const uint64_t last =
            loopsLeft ? (uint64_t)m_loopStart + m_loopLength - 1 : (length ? (uint64_t)length - 1 : 0);
        if (m_playPosition <= last)
            break;
        if (loopsLeft || (unknownLength && looping)) {
            m_playPosition -= m_loopLength;
            if (m_loopCount > 0)
                --m_loopCount;
            continue;
        }
        // Being past the end is not enough: the channel finishes only when the decoder has run out
        // too. isPlaying then says no, and streamPass marks the sound as released.
        if (s->m_endOfData.load()) {
            m_playPosition = length;
            pauseSubs(true);
            m_finished = true;
        }
        break;
    }
    return TONAL_OK;
}

// ---- creation and binding ---------------------------------------------------------------------

int streamCreate(SystemI* system, Codec* codec, unsigned int mode, const WaveFormat* format,
                 const CreateSoundExInfo* ex, Stream** out) {
    *out = nullptr;
    unsigned int frame = 0;
    if (SystemI::samplesToBytes(1, format->channels, format->format, &frame) != TONAL_OK || !frame)
        return TONAL_ERR_FORMAT;
    // The codec's block in samples: its decode block, else the file's block align.
    unsigned int blockSamples = 0;
    const unsigned int blockBytes = codec->m_blockSize ? codec->m_blockSize : (unsigned int)format->blockAlign;
    if (blockBytes)
        SystemI::bytesToSamples(blockBytes, format->channels, format->format, &blockSamples);
    const unsigned int ring = SystemI::streamRingLength(ex ? ex->decodeBufferSize : 0, system->m_defaultDecodeBufferMs,
                                                        format->frequency, blockSamples);
    // Keeps the ring's size in bytes within a signed 32-bit int, so the byte products here and in
    // readData do not overflow.
    if (!ring || ring > 0x7FFFFFFFu / frame)
        return TONAL_ERR_FORMAT;

    void* memory = TONAL_Memory_Calloc(sizeof(Stream));
    if (!memory)
        return TONAL_ERR_MEMORY;
    Stream* s = new (memory) Stream;
    s->m_system = system;
    s->m_ringLength = ring;
    s->m_chunk = decodeChunk(blockSamples, ring);
    s->m_frameBytes = frame;

    WaveFormat rf = *format;
    rf.lengthPcm = ring;
    rf.lengthBytes = ring * frame;
    rf.loopStart = 0;
    rf.loopEnd = (int)ring - 1;
    rf.mode = TONAL_MODE_LOOP_NORMAL;
    const unsigned int ringMode = (mode & ~(LOOP_BITS | TONAL_MODE_CREATECOMPRESSEDSAMPLE | MODE_POINT |
                                            TONAL_MODE_CREATESTREAM | TONAL_MODE_CREATESAMPLE)) |
                                  TONAL_MODE_LOOP_NORMAL;
    Sample* ringSample = nullptr;
    int result = system->createSample(ringMode, &rf, &ringSample);
    if (result != TONAL_OK) {
        // The ring and codec are not attached yet, so the bare destructor will do; the failure
        // further down has a ring to let go of and uses release().
        s->~Stream();
        TONAL_Memory_Free(memory);
        return result;
    }
    ringSample->m_loopStart = 0;
    ringSample->m_loopLength = ring;
    s->m_ringSample = ringSample;
    s->m_codec = codec;
    const bool loop = (mode & (TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI)) != 0;
    // Hardware or software and 2D or 3D are taken from the ring sample's mode, the other bits also
    // from the caller's. A bidirectional loop becomes a normal one, since readData only ever jumps
    // back to the loop start.
    s->m_mode = (ringSample->m_mode & ~LOOP_BITS) | TONAL_MODE_CREATESTREAM | MODE_UNIQUE |
                (loop ? TONAL_MODE_LOOP_NORMAL : TONAL_MODE_LOOP_OFF) |
                (mode & ~(LOOP_BITS | TONAL_MODE_CREATESAMPLE | TONAL_MODE_CREATECOMPRESSEDSAMPLE | MODE_POINT |
                          TONAL_MODE_HARDWARE | TONAL_MODE_SOFTWARE | TONAL_MODE_2D | TONAL_MODE_3D));
    takeFormat(s, format);
    s->setSoundGroup(system->m_masterSoundGroup);
    ringSample->setSoundGroup(system->m_masterSoundGroup);

    void* channelMemory = TONAL_Memory_Calloc(sizeof(ChannelStream));
    if (!channelMemory) {
        s->m_codec = nullptr; // the caller releases the codec
        s->release(true);
        return TONAL_ERR_MEMORY;
    }
    ChannelStream* channel = new (channelMemory) ChannelStream;
    channel->init(0, system, nullptr, nullptr);
    channel->m_subCount = 0;
    channel->m_stream = s;
    channel->m_sound = s;
    s->m_streamChannel = channel;
    {
        // Listed only once the channel is attached, as streamPass looks at the channel of each
        // sound in this list.
        Hold list(system->m_streamListLock);
        s->m_streamNode.addBefore(&system->m_streamSoundHead);
    }
    *out = s;
    return TONAL_OK;
}

int streamCreateSubSounds(Stream* parent, int count, bool (*included)(const CreateSoundExInfo*, int),
                          const CreateSoundExInfo* ex) {
    int result = parent->allocateSubSounds(count);
    Codec* codec = parent->m_codec;
    SystemI* system = parent->m_system;
    for (int i = 0; i < count && result == TONAL_OK; ++i) {
        // A sub-sound left out is skipped without moving the others up, so the index stays the
        // codec's own.
        if (included && !included(ex, i))
            continue;
        WaveFormat format;
        memset(&format, 0, sizeof(format));
        if ((result = codec->getWaveFormat(i, &format)) != TONAL_OK)
            break;
        unsigned int frame = 0;
        if (SystemI::samplesToBytes(1, format.channels, format.format, &frame) != TONAL_OK ||
            frame != parent->m_frameBytes) {
            // The ring was made for the first sub-sound's frames.
            result = TONAL_ERR_FORMAT;
            break;
        }
        void* memory = TONAL_Memory_Calloc(sizeof(Stream));
        if (!memory) {
            result = TONAL_ERR_MEMORY;
            break;
        }
        // It decodes through the parent's codec into the parent's ring, played
        // by the parent's channel: all of them stay the parent's.
        Stream* sub = new (memory) Stream;
        sub->m_system = system;
        sub->m_codec = codec;
        sub->m_ringSample = parent->m_ringSample;
        sub->m_streamChannel = parent->m_streamChannel;
        sub->m_loadRequest = parent->m_loadRequest;
        sub->m_ringLength = parent->m_ringLength;
        sub->m_chunk = parent->m_chunk;
        sub->m_frameBytes = parent->m_frameBytes;
        sub->m_mode = parent->m_mode;
        sub->m_userData = parent->m_userData;
        sub->m_pcmReadCallback = parent->m_pcmReadCallback;
        sub->m_pcmSetPosCallback = parent->m_pcmSetPosCallback;
        sub->m_minDistance = parent->m_minDistance;
        sub->m_maxDistance = parent->m_maxDistance;
        takeFormat(sub, &format);
        // releaseData compares the channel and ring with the parent's through this pointer;
        // without it a sub-sound would free what it only borrows.
        sub->m_parent = parent;
        sub->m_subSoundIndex = i;
        parent->m_subSounds[i] = sub;
        ++parent->m_subSoundsPresent;
        sub->setSoundGroup(system->m_masterSoundGroup);
        if (format.name[0] && (result = sub->setName(format.name)) != TONAL_OK)
            break;
        if (codec->m_description.soundCreate)
            codec->m_description.soundCreate(&codec->m_state, i, sub);
    }
    // With two or more, the parent is the one stream its sub-sounds share.
    if (result == TONAL_OK && count >= 2)
        parent->m_sharedSubSoundStream = parent;
    return result;
}

int streamVoicesNeeded(const SoundI* sound) {
    if (!sound)
        return 1;
    const SoundI* shape = sound;
    // For a stream the ring sample decides, since that is what the voices play: one voice for each
    // of its sub-samples, and one if it is not split.
    if (const_cast<SoundI*>(sound)->isStream() && sound->m_ringSample)
        shape = sound->m_ringSample;
    return shape->m_subSampleCount > 1 ? shape->m_subSampleCount : 1;
}

RealChannel* streamBindVoices(SoundI* sound, RealChannel* const* voices, int count) {
    if (!sound || !voices || count < 1)
        return nullptr;
    ChannelStream* channel = sound->isStream() ? (ChannelStream*)sound->m_streamChannel : nullptr;
    bool emulated = false;
    // A virtual first voice is returned itself, so the stream channel is left out and its voice
    // slots stay as they are.
    voices[0]->isVirtual(&emulated);
    if (!channel || emulated)
        return voices[0];
    channel->m_subCount = count < TONAL_MAX_SUBVOICES ? count : TONAL_MAX_SUBVOICES;
    for (int i = 0; i < TONAL_MAX_SUBVOICES; ++i)
        channel->m_subVoices[i] = i < channel->m_subCount ? voices[i] : nullptr;
    for (int i = 0; i < channel->m_subCount; ++i)
        voices[i]->m_subIndex = i;
    return channel;
}

// ---- the system's stream pass ---------------------------------------------------------------

int SystemI::streamPass() {
    m_cpuStream.start();
    {
        Hold list(m_streamListLock);
        LinkedListNode* n = m_streamChannelHead.next;
        while (n != &m_streamChannelHead) {
            ChannelStream* channel = (ChannelStream*)n->data;
            // Noted before the lock is dropped, since the list may change while the channel is
            // served; unlink() moves this on if the noted node is the one that goes.
            m_streamChannelNext = n->next;
            // The list lock is never held while a channel is served.
            list.leave();
            {
                Hold update(m_streamUpdateLock);
                // Asked under the update lock, because a stop() may have finished the channel
                // while this pass waited for it.
                if (!channel->m_finished.load())
                    channel->updateStream();
            }
            list.enter();
            n = m_streamChannelNext;
        }
        m_streamChannelNext = nullptr;
        for (LinkedListNode* s = m_streamSoundHead.next; s != &m_streamSoundHead; s = s->next) {
            SoundI* sound = (SoundI*)s->data;
            const ChannelStream* channel = (const ChannelStream*)sound->m_streamChannel;
            if (channel && channel->m_finished.load()) {
                sound->m_flags.fetch_or(TONAL_SOUND_FLAG_STREAM_RELEASED);
                if (sound->m_sharedSubSoundStream)
                    sound->m_sharedSubSoundStream->m_flags.fetch_or(TONAL_SOUND_FLAG_STREAM_RELEASED);
            }
        }
    }
    m_cpuStream.stop(TONAL_CPU_SMOOTHING);
    return TONAL_OK;
}

} // namespace Tonal
