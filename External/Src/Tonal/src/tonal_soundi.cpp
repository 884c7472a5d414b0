// tonal_soundi: the sound object (see tonal_soundi.h).
#include "External/Src/Tonal/src/tonal_async.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_soundi.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Implements the base sound object: its settings, sub-sounds, sentences, sync points, modes and
// loops, and the path that moves decoded or raw data from a codec into sample memory. Loading runs
// from loadSample through lock, readData and unlock in block-aligned chunks. The base lock and
// unlock refuse, so a sound that holds sample data has to supply its own. The atomic open state
// and flags tie threads together: getSubSound and selectSubSound set a seeking state, readData
// marks a read on another thread, and release waits for both to clear before it frees anything.
// attach links the sound into its system's list, and release undoes that link, so the two bracket
// the sound's life there.
constexpr unsigned int UNKNOWN_LENGTH = 0xFFFFFFFFu;

// Expects lo <= hi. With the range 0 to 1, -0.5 gives 0, 1.5 gives 1 and 0.3 passes through
// unchanged.
float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The first bit of `mode` among `bits`, in the given order; 0 when none.
unsigned int firstOf(unsigned int mode, const unsigned int* bits, int count) {
    for (int i = 0; i < count; ++i)
        if (mode & bits[i])
            return bits[i];
    return 0;
}

// Holds the process-wide sound-list lock for a scope (when it exists).
struct SoundListLock {
    // Kept so that the destructor leaves the very lock the constructor entered. When it is null,
    // both skip the lock.
    CriticalSection* m_lock;
    SoundListLock() : m_lock(systemSoundListLock()) {
        if (m_lock)
            criticalSectionEnter(m_lock);
    }
    ~SoundListLock() {
        if (m_lock)
            criticalSectionLeave(m_lock);
    }
};

// Answers false for a null system or one whose thread id is still 0, so a true result also tells
// the caller that the system pointer may be used. readData relies on this when it reads
// m_systemLock.
bool onOtherThread(const SystemI* system) {
    uint32_t id = 0;
    currentThreadId(&id);
    return system && system->m_threadId && id != system->m_threadId;
}

// Copies at most length - 1 characters and always ends the text when there is room for even one
// byte. With length 5, "Hello" becomes "Hell" plus the terminator. The text pointer must not be
// null, so callers replace a missing name before the call.
void copyText(char* out, int length, const char* text) {
    if (!out || length <= 0)
        return;
    int n = 0;
    while (n < length - 1 && text[n])
        ++n;
    memcpy(out, text, (size_t)n);
    out[n] = 0;
}

} // namespace

// A new sound is ready, has no parent (index -1) and belongs to no list. The ready state matters
// to release, which would otherwise wait for a load that never began.
SoundI::SoundI()
    : m_type(19), m_format(0), m_mode(0), m_name(nullptr), m_position(0), m_length(0), m_lengthBytes(0), m_loopStart(0),
      m_loopLength(0), m_loopCount(-1), m_flags(0), m_codec(nullptr), m_channels(1), m_defaultVolume(1.0f),
      m_defaultFrequency(44100.0f), m_defaultPan(0.0f), m_defaultPriority(128), m_channelMask(0),
      m_frequencyVariation(0.0f), m_volumeVariation(0.0f), m_panVariation(0.0f), m_minDistance(1.0f),
      m_maxDistance(10000.0f), m_coneInsideAngle(360.0f), m_coneOutsideAngle(360.0f), m_coneOutsideVolume(1.0f),
      m_customRolloff(nullptr), m_customRolloffCount(0), m_subSounds(nullptr), m_sharedSubSoundStream(nullptr),
      m_subSoundCount(0), m_subSoundsPresent(0), m_parent(nullptr), m_subSoundIndex(-1), m_sentence(nullptr),
      m_sentenceCount(0), m_sentenceLength(0), m_subSampleCount(0), m_subSamples{}, m_userData(nullptr),
      m_system(nullptr), m_memoryUsed(0), m_syncPointCount(0), m_syncHead(nullptr), m_syncTail(nullptr),
      m_loadRequest(nullptr), m_openState(TONAL_OPENSTATE_READY), m_soundGroup(nullptr), m_pcmReadCallback(nullptr),
      m_pcmSetPosCallback(nullptr), m_callbackSound(nullptr), m_streamChannel(nullptr), m_ringSample(nullptr),
      m_initialPosition(0), m_numPlaying(0) {
    // Each list node points back at the sound, so code that walks a list can get from the node to
    // the object. The nodes must be initialised before the first removeNode, which attach and
    // release call without checking for membership.
    m_node.initNode();
    m_node.data = this;
    m_soundGroupNode.initNode();
    m_soundGroupNode.data = this;
    m_streamNode.initNode();
    m_streamNode.data = this;
}

// Frees nothing: the cleanup is in release, which calls this destructor last. Destroying a sound
// without release would leave its nodes linked in the lists and its owned memory allocated.
SoundI::~SoundI() {}

// A null system is just stored and leaves the list membership as it was.
void SoundI::attach(SystemI* system) {
    m_system = system;
    if (!system)
        return;
    SoundListLock lock;
    // Removing the node first turns a second attach into a move, so the sound never stands in two
    // system lists at once.
    m_node.removeNode();
    m_node.addBefore(&system->m_soundHead);
}

// The buffer is allocated on the first call and reused afterwards. It has TONAL_SOUND_NAME bytes
// whatever the length of the name, which lets selectSubSound write another name into it later. A
// longer name is cut to fit, and a null name is stored as empty text.
int SoundI::setName(const char* name) {
    if (m_mode & TONAL_MODE_LOWMEM)
        return TONAL_OK; // such sounds keep no name
    if (!m_name) {
        m_name = (char*)TONAL_Memory_Calloc(TONAL_SOUND_NAME);
        if (!m_name)
            return TONAL_ERR_MEMORY;
    }
    copyText(m_name, (int)TONAL_SOUND_NAME, name ? name : "");
    return TONAL_OK;
}

// ---- the virtual operations --------------------------------------------------------------------

bool SoundI::isStream() {
    return false;
}

int SoundI::setPosition(unsigned int position) {
    m_position = position;
    return TONAL_OK;
}

int SoundI::getPosition(unsigned int* position) {
    if (!position)
        return TONAL_ERR_INVALID_PARAM;
    *position = m_position;
    return TONAL_OK;
}

// Tears the sound down in a fixed order: claim, wait, stop the users, detach the sub-sounds, free
// what is owned, unlink. The releasing flag is set atomically and is not cleared here, so of two
// threads that call this at once one goes on and the other gets an invalid handle error.
int SoundI::release(bool freeMemory) {
    // 1. One release at a time.
    if (m_flags.fetch_or(TONAL_SOUND_FLAG_RELEASING) & TONAL_SOUND_FLAG_RELEASING)
        return TONAL_ERR_INVALID_HANDLE;

    // 2. A load or another thread's read must end before anything goes.
    for (;;) {
        const int state = m_openState.load();
        // States other than ready and error count as loading, seeking included. Code that puts a
        // sound into such a state must therefore end it in ready or error, or this loop does not
        // finish.
        const bool loading = state != TONAL_OPENSTATE_READY && state != TONAL_OPENSTATE_ERROR;
        if (!loading && !(m_flags.load() & (TONAL_SOUND_FLAG_READING | TONAL_SOUND_FLAG_LOADER_BUSY)))
            break;
        sleep(2);
    }

    // 3. Nothing may go on reading or playing it.
    if (m_codec && m_codec->m_file)
        m_codec->m_file->cancelSource();
    // Channels stop before the data goes, because a playing channel could still be reading it.
    stopChannels();
    releaseData();

    // 4. A stream read by another thread and not served by the stream thread
    //    keeps the system lock for the rest of its release.
    CriticalSection* systemLock = nullptr;
    const uint32_t flags = m_flags.load();
    if (isStream() && (flags & TONAL_SOUND_FLAG_READ_ELSEWHERE) && !(flags & TONAL_SOUND_FLAG_STREAM_PLAYING) &&
        m_system && m_system->m_systemLock) {
        systemLock = m_system->m_systemLock;
        criticalSectionEnter(systemLock);
    }

    // 5. Sync points.
    releaseSyncPoints();

    // 6. (A stream's own channel and ring sample are the stream's to release.)
    m_streamNode.removeNode();

    // 7. Sub-sounds: the objects they share with this sound stay here.
    if (m_subSounds) {
        // Each sub-sound is cut loose before its own release. Shared pointers are cleared so that
        // it cannot free what this sound still uses, and its parent is cleared so that it does not
        // write back into the table being walked here.
        for (int i = 0; i < m_subSoundCount; ++i) {
            SoundI* sub = m_subSounds[i];
            if (!sub)
                continue;
            m_subSounds[i] = nullptr;
            if (sub->m_codec == m_codec)
                sub->m_codec = nullptr;
            if (sub->m_loadRequest == m_loadRequest)
                sub->m_loadRequest = nullptr;
            if (sub->m_streamChannel == m_streamChannel)
                sub->m_streamChannel = nullptr;
            // Without this, the sub-sound's release would in turn try to release this sound as its
            // shared stream.
            if (sub->m_sharedSubSoundStream == this)
                sub->m_sharedSubSoundStream = nullptr;
            sub->m_parent = nullptr;
            sub->m_subSoundIndex = -1;
            // Sub-sounds go with their parent, memory included. A caller that wants to keep one
            // must first take it out with setSubSound(index, nullptr).
            sub->release(true);
        }
        TONAL_Memory_Free(m_subSounds);
        m_subSounds = nullptr;
        m_subSoundCount = m_subSoundsPresent = 0;
    }
    // (A stream whose sub-sounds decode through it is their shared stream itself.)
    if (m_sharedSubSoundStream && m_sharedSubSoundStream != this) {
        SoundI* shared = m_sharedSubSoundStream;
        m_sharedSubSoundStream = nullptr;
        // A codec used by both is dropped from the shared stream first, so it is released once, by
        // this sound, further down.
        if (shared->m_codec == m_codec)
            shared->m_codec = nullptr;
        shared->release(true);
    }

    // 8. What the parent shares stays with the parent.
    const bool shared = m_parent != nullptr;
    if (m_codec && !(shared && m_parent->m_codec == m_codec))
        m_codec->release();
    m_codec = nullptr;
    if (m_streamChannel && !(shared && m_parent->m_streamChannel == m_streamChannel))
        TONAL_Memory_Free(m_streamChannel);
    m_streamChannel = nullptr;
    if (m_loadRequest && !(shared && m_parent->m_loadRequest == m_loadRequest))
        TONAL_Memory_Free(m_loadRequest);
    m_loadRequest = nullptr;
    if (m_parent) {
        // The slot is emptied only if it still holds this sound, which keeps the parent's count of
        // present sub-sounds in step with its table.
        if (m_parent->m_subSounds && m_subSoundIndex >= 0 && m_subSoundIndex < m_parent->m_subSoundCount &&
            m_parent->m_subSounds[m_subSoundIndex] == this) {
            m_parent->m_subSounds[m_subSoundIndex] = nullptr;
            --m_parent->m_subSoundsPresent;
        }
        m_parent = nullptr;
    }

    // 9. The sound's own memory and its list memberships.
    m_sharedSubSoundStream = nullptr;
    if (m_sentence)
        TONAL_Memory_Free(m_sentence);
    m_sentence = nullptr;
    if (m_name)
        TONAL_Memory_Free(m_name);
    m_name = nullptr;
    {
        // Both the system list and the group list change under the one sound-list lock, so a
        // walker holding that lock never meets a half-removed sound.
        SoundListLock lock;
        m_node.removeNode();
        SoundGroupI::setSoundGroup(this, nullptr);
    }
    // The system lock is left before the object is destroyed, through a local pointer, so nothing
    // reads the sound's members after it is gone.
    if (systemLock)
        criticalSectionLeave(systemLock);
    // With freeMemory false the storage stays with the caller. Otherwise the destructor is called
    // by hand and the block goes back to the Tonal allocator, so the object must have been built
    // in memory from that allocator, not with plain new.
    if (freeMemory) {
        this->~SoundI();
        TONAL_Memory_Free(this);
    }
    return TONAL_OK;
}

int SoundI::getSystem(SystemI** system) {
    if (!system)
        return TONAL_ERR_INVALID_PARAM;
    *system = m_system;
    return TONAL_OK;
}

// The outputs are cleared before the refusal, so a caller that ignores the result sees null
// pointers and zero lengths instead of leftovers.
int SoundI::lock(unsigned int, unsigned int, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2) {
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    // A sound the loader is still opening has nothing to lock yet.
    return m_openState.load() == TONAL_OPENSTATE_LOADING ? TONAL_ERR_NOT_READY : TONAL_ERR_UNSUPPORTED_BY_SOUND;
}

int SoundI::unlock(void*, void*, unsigned int, unsigned int) {
    return TONAL_ERR_UNSUPPORTED_BY_SOUND;
}

// Volume is held to 0..1, pan to -1..1 and priority to 0..256, so a priority of 300 is stored as
// 256. Frequency is stored as given. It also drives the millisecond conversions in getLength,
// toSamples and fromSamples, so changing it changes those results.
int SoundI::setDefaults(float frequency, float volume, float pan, int priority) {
    m_defaultFrequency = frequency;
    m_defaultVolume = clampf(volume, 0.0f, 1.0f);
    m_defaultPan = clampf(pan, -1.0f, 1.0f);
    m_defaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
    return TONAL_OK;
}

int SoundI::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return TONAL_OK;
}

// A negative argument means "leave this one alone", so one variation can be changed without
// knowing the others. Zero is a real value and turns the variation off.
int SoundI::setVariations(float frequency, float volume, float pan) {
    if (frequency >= 0.0f)
        m_frequencyVariation = frequency;
    if (volume >= 0.0f)
        m_volumeVariation = volume;
    if (pan >= 0.0f)
        m_panVariation = pan;
    return TONAL_OK;
}

int SoundI::getVariations(float* frequency, float* volume, float* pan) {
    if (frequency)
        *frequency = m_frequencyVariation;
    if (volume)
        *volume = m_volumeVariation;
    if (pan)
        *pan = m_panVariation;
    return TONAL_OK;
}

int SoundI::set3DMinMaxDistance(float min, float max) {
    // Written as a negated test so that a NaN in either argument fails too. Equal distances are
    // accepted.
    if (!(min >= 0.0f && min <= max))
        return TONAL_ERR_INVALID_PARAM;
    m_minDistance = min;
    m_maxDistance = max;
    return TONAL_OK;
}

int SoundI::get3DMinMaxDistance(float* min, float* max) {
    if (min)
        *min = m_minDistance;
    if (max)
        *max = m_maxDistance;
    return TONAL_OK;
}

int SoundI::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
    m_coneInsideAngle = clampf(insideAngle, 0.0f, 360.0f);
    m_coneOutsideAngle = clampf(outsideAngle, 0.0f, 360.0f);
    m_coneOutsideVolume = clampf(outsideVolume, 0.0f, 1.0f);
    return TONAL_OK;
}

int SoundI::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume) {
    if (insideAngle)
        *insideAngle = m_coneInsideAngle;
    if (outsideAngle)
        *outsideAngle = m_coneOutsideAngle;
    if (outsideVolume)
        *outsideVolume = m_coneOutsideVolume;
    return TONAL_OK;
}

// Stores the caller's array itself, not a copy, so it must stay alive and unchanged while the
// sound uses it. A count of 0 removes the curve. The points are checked before anything is stored,
// so a bad list leaves the old curve in place.
int SoundI::set3DCustomRolloff(RolloffPoint* points, int count) {
    if (count < 0 || (count > 0 && !points))
        return TONAL_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i) {
        if (!(points[i].volume >= 0.0f && points[i].volume <= 1.0f))
            return TONAL_ERR_INVALID_PARAM;
        // Distances must strictly rise: 1, 5, 9 passes, while 1, 5, 5 fails at the third point.
        if (i > 0 && !(points[i].distance > points[i - 1].distance))
            return TONAL_ERR_INVALID_PARAM;
    }
    m_customRolloff = count ? points : nullptr;
    m_customRolloffCount = count;
    return TONAL_OK;
}

int SoundI::get3DCustomRolloff(RolloffPoint** points, int* count) {
    if (points)
        *points = m_customRolloff;
    if (count)
        *count = m_customRolloffCount;
    return TONAL_OK;
}

// ---- sub-sounds and sentences ------------------------------------------------------------------

int SoundI::allocateSubSounds(int count) {
    if (count <= 0 || m_subSounds)
        return TONAL_ERR_INVALID_PARAM;
    m_subSounds = (SoundI**)TONAL_Memory_Calloc((unsigned int)(sizeof(SoundI*) * (size_t)count));
    if (!m_subSounds)
        return TONAL_ERR_MEMORY;
    m_subSoundCount = count;
    m_subSoundsPresent = 0;
    return TONAL_OK;
}

// Whether `sound` may stand in this sound's sentence: stream against sample or
// another compression 72, another format or channel count 25, hardware 49.
int SoundI::checkSentenceMember(const SoundI* sound) const {
    // isStream is not a const method, so constness is cast away just to ask; neither sound is
    // changed.
    SoundI* self = const_cast<SoundI*>(this);
    SoundI* other = const_cast<SoundI*>(sound);
    // The exclusive-or leaves the compressed-sample bit set only when the two modes differ in it.
    if (self->isStream() != other->isStream() || ((m_mode ^ sound->m_mode) & TONAL_MODE_CREATECOMPRESSEDSAMPLE))
        return TONAL_ERR_SUBSOUND_MODE;
    if (sound->m_format != m_format || sound->m_channels != m_channels)
        return TONAL_ERR_FORMAT;
    if (sound->m_mode & TONAL_MODE_HARDWARE)
        return TONAL_ERR_NEEDS_SOFTWARE;
    return TONAL_OK;
}

// Puts a sound into a slot, or empties the slot when sound is null. The previous occupant is
// detached but not released, so from then on the caller has to release it. The checks come before
// any lock or change, so a refused sound leaves the table as it was.
int SoundI::setSubSound(int index, SoundI* sound) {
    if (!m_subSounds || index < 0 || index >= m_subSoundCount)
        return TONAL_ERR_INVALID_PARAM;
    if (sound) {
        // A sound has at most one parent. This also rejects putting a sound again into the slot it
        // already holds.
        if (sound->m_parent)
            return TONAL_ERR_SUBSOUND_ALLOCATED;
        if (sound->m_sharedSubSoundStream)
            return TONAL_ERR_SUBSOUND_CANT_MOVE;
        if (m_sentence) {
            const int result = checkSentenceMember(sound);
            if (result != TONAL_OK)
                return result;
        }
    }
    // The DSP lock is taken before the stream lock and given back after it. Code that needs both
    // should keep this order, since taking them the other way round can deadlock. Together they
    // keep the mixer and the stream pass from seeing a half-changed table.
    CriticalSection* streamLock = isStream() && m_system ? m_system->m_streamUpdateLock : nullptr;
    const bool dspLocked = m_system && (m_mode & TONAL_MODE_SOFTWARE) && m_system->lockDSP() == TONAL_OK;
    if (streamLock)
        criticalSectionEnter(streamLock);

    SoundI* old = m_subSounds[index];
    if (old) {
        old->m_parent = nullptr;
        old->m_subSoundIndex = -1;
        --m_subSoundsPresent;
    }
    m_subSounds[index] = sound;
    if (sound) {
        sound->m_parent = this;
        sound->m_subSoundIndex = index;
        ++m_subSoundsPresent;
    }
    if (m_sentence) {
        // A sub-sound may occur several times in a sentence, so the total is summed afresh. For
        // entries 0, 1, 0 with lengths 100, 50, 100, a new sub-sound 0 of length 30 gives 30 + 50
        // + 30 = 110. The loop is then reset to the whole sentence.
        m_sentenceLength = 0;
        for (int i = 0; i < m_sentenceCount; ++i) {
            SentenceEntry& e = m_sentence[i];
            if (e.index == index)
                e.length = sound ? sound->m_length : 0;
            m_sentenceLength += e.length;
        }
        m_loopStart = 0;
        m_loopLength = m_sentenceLength;
    }
    // Channels that play the sound take the new loop when they next start a pass.

    if (streamLock)
        criticalSectionLeave(streamLock);
    if (dspLocked)
        m_system->unlockDSP();
    return TONAL_OK;
}

// Usually just reads the table, and an empty slot gives a null sound with an OK result. For a
// non-blocking stream with a shared decoder it may also start a switch. The sound is then returned
// while still seeking, so the caller must watch getOpenState before using it.
int SoundI::getSubSound(int index, SoundI** sound) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!m_subSounds || index < 0 || index >= m_subSoundCount)
        return TONAL_ERR_INVALID_PARAM;
    SoundI* wanted = m_subSounds[index];
    if (m_sharedSubSoundStream && (m_mode & TONAL_MODE_NONBLOCKING) && isStream()) {
        // One switch at a time: a second request is turned away until the loader has finished the
        // first.
        if (m_openState.load() == TONAL_OPENSTATE_SEEKING)
            return TONAL_ERR_NOT_READY;
        const int loaded = m_codec ? m_codec->m_currentSubsound : -1;
        // No switch is needed when the wanted sub-sound is already current and the stream is still
        // at its start. If it has been read past position 0, it is queued again even though the
        // index matches.
        if (wanted && (loaded != index || m_position != 0)) {
            // The loader makes the switch; until then both report it.
            m_openState = TONAL_OPENSTATE_SEEKING;
            // Both states are set before queueing. Set afterwards, they could overwrite the result
            // of a loader that had already finished.
            wanted->m_openState = TONAL_OPENSTATE_SEEKING;
            if (m_codec)
                m_codec->m_currentSubsound = index;
            // The sub-sound is queued: the loader copies its state to this parent.
            AsyncThread* loader = nullptr;
            int result = wanted->m_loadRequest ? AsyncThread::get(wanted, &loader) : TONAL_ERR_NOT_READY;
            if (result == TONAL_OK)
                result = loader->queue(wanted);
            if (result != TONAL_OK) {
                // The error state ends the seek that was announced above. Without it, release
                // would wait forever and later calls here would keep answering not ready.
                m_openState = TONAL_OPENSTATE_ERROR;
                wanted->m_openState = TONAL_OPENSTATE_ERROR;
                return result;
            }
        }
    }
    *sound = wanted;
    return TONAL_OK;
}

// Makes one sub-sound of a shared codec the current one by copying its format, length and name
// into this sound. A non-blocking call from the system's own thread only stops playback and marks
// the seek; the loader calls again with fromLoader set to do the work.
int SoundI::selectSubSound(int index, bool fromLoader) {
    if (!m_subSounds || index < 0 || index >= m_subSoundCount)
        return TONAL_ERR_INVALID_PARAM;
    if (!onOtherThread(m_system) && !fromLoader) {
        stopChannels();
        if (m_mode & TONAL_MODE_NONBLOCKING) {
            m_openState = TONAL_OPENSTATE_SEEKING;
            return TONAL_OK; // the loader takes it from here
        }
    }
    CriticalSection* streamLock = nullptr;
    // The lock is skipped when streams are served from the update call instead of a separate
    // stream thread.
    if (isStream() && m_system && !(m_system->m_initFlags & TONAL_INIT_STREAM_FROM_UPDATE))
        streamLock = m_system->m_streamUpdateLock;
    if (streamLock)
        criticalSectionEnter(streamLock);
    // Clears the end mark and the playing flags left by the previous sub-sound, so the stream can
    // start again and getOpenState does not report it as streaming.
    if (isStream() && m_streamChannel)
        ((ChannelStream*)m_streamChannel)->m_finished = false;
    m_flags.fetch_and(~(TONAL_SOUND_FLAG_STREAM_PLAYING | TONAL_SOUND_FLAG_STREAM_RELEASED));
    int result = TONAL_ERR_INVALID_PARAM;
    WaveFormat format;
    if (m_codec && (result = m_codec->getWaveFormat(index, &format)) == TONAL_OK) {
        // A sound without a name buffer stays unnamed; none is allocated here.
        if (m_name)
            copyText(m_name, (int)TONAL_SOUND_NAME, format.name);
        m_format = format.format;
        m_channels = format.channels;
        m_channelMask = format.channelMask;
        m_defaultFrequency = (float)format.frequency;
        m_length = format.lengthPcm;
        // The loop becomes the whole new sub-sound, since the old points could lie beyond its end.
        m_loopStart = 0;
        m_loopLength = format.lengthPcm;
        if (m_ringSample)
            m_ringSample->m_channelMask = m_channelMask;
    }
    if (streamLock)
        criticalSectionLeave(streamLock);
    return result;
}

// Builds the play order of a sentence. A null list means every sub-sound once in table order, and
// count is then ignored. Checks and allocation come before the old sentence is freed, so a failed
// call leaves it working.
int SoundI::setSubSoundSentence(const int* list, int count) {
    if (!m_subSounds || m_subSoundCount <= 0 || (list && count <= 0))
        return TONAL_ERR_INVALID_PARAM;
    if (m_mode & TONAL_MODE_HARDWARE)
        return TONAL_ERR_NEEDS_SOFTWARE;
    const int entries = list ? count : m_subSoundCount;
    const SoundI* first = nullptr;
    for (int i = 0; i < entries; ++i) {
        const int index = list ? list[i] : i;
        if (index < 0 || index >= m_subSoundCount || !m_subSounds[index])
            return TONAL_ERR_INVALID_PARAM;
        const SoundI* sub = m_subSounds[index];
        if (const_cast<SoundI*>(sub)->isStream() != isStream() ||
            ((sub->m_mode ^ m_mode) & TONAL_MODE_CREATECOMPRESSEDSAMPLE))
            return TONAL_ERR_SUBSOUND_MODE;
        // Members are compared with the first one in the list, while checkSentenceMember compares
        // a later replacement with this sound itself.
        if (first && (sub->m_format != first->m_format || sub->m_channels != first->m_channels))
            return TONAL_ERR_FORMAT;
        if (sub->m_mode & TONAL_MODE_HARDWARE)
            return TONAL_ERR_NEEDS_SOFTWARE;
        if (!first)
            first = sub;
    }
    SentenceEntry* table = (SentenceEntry*)TONAL_Memory_Calloc((unsigned int)(sizeof(SentenceEntry) * entries));
    if (!table)
        return TONAL_ERR_MEMORY;
    unsigned int total = 0;
    for (int i = 0; i < entries; ++i) {
        // Entries hold indices, not pointers, which lets setSubSound swap a sub-sound under an
        // existing sentence. With sub-sounds of 10, 20 and 30 samples, the list 2, 0, 2 gives
        // entries of 30, 10 and 30 and a total of 70.
        table[i].index = list ? list[i] : i;
        table[i].length = m_subSounds[table[i].index]->m_length;
        total += table[i].length;
    }
    if (m_sentence)
        TONAL_Memory_Free(m_sentence);
    m_sentence = table;
    m_sentenceCount = entries;
    m_sentenceLength = total;
    m_loopStart = 0;
    m_loopLength = total;
    m_flags.fetch_or(TONAL_SOUND_FLAG_SENTENCE);
    return TONAL_OK;
}

// ---- names, lengths, formats, tags, state -------------------------------------------------------

int SoundI::getName(char* name, int length) {
    if (!name)
        return TONAL_ERR_INVALID_PARAM;
    if (length > (int)TONAL_SOUND_NAME)
        length = (int)TONAL_SOUND_NAME;
    // An unnamed sound yields the literal text "(null)", so callers cannot take empty output as
    // the sign of a missing name.
    copyText(name, length, m_name ? m_name : "(null)");
    return TONAL_OK;
}

// Sentence length and the three basic units are answered from this sound's own fields; other units
// go to the codec.
int SoundI::getLength(unsigned int* length, unsigned int unit) {
    if (!length)
        return TONAL_ERR_INVALID_PARAM;
    *length = 0;
    switch (unit) {
        case TONAL_TIMEUNIT_SENTENCE:
            *length = m_sentenceLength;
            return TONAL_OK;
        case TONAL_TIMEUNIT_PCM:
        case TONAL_TIMEUNIT_MS:
        case TONAL_TIMEUNIT_PCMBYTES:
            break;
        default:
            return m_codec ? m_codec->getLength(length, unit) : TONAL_ERR_INVALID_PARAM;
    }
    // Tested before any conversion, because scaling the marker would turn it into an
    // ordinary-looking length.
    if (m_length == UNKNOWN_LENGTH) {
        *length = UNKNOWN_LENGTH;
        return TONAL_OK;
    }
    if (unit == TONAL_TIMEUNIT_PCM) {
        *length = m_length;
        return TONAL_OK;
    }
    // 22050 samples at 44100 give 500 ms. The product is taken in double because m_length * 1000
    // would overflow 32 bits above 4294967 samples.
    if (unit == TONAL_TIMEUNIT_MS) {
        if (!(m_defaultFrequency > 0.0f))
            return TONAL_ERR_INVALID_PARAM;
        *length = (unsigned int)((double)m_length * 1000.0 / (double)m_defaultFrequency);
        return TONAL_OK;
    }
    // For compressed samples the size is that of the decoded data at two bytes per channel: 1000
    // stereo samples give 1000 * 2 * 2 = 4000 bytes, whatever the compressed data takes up.
    if (m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE) {
        *length = (unsigned int)((unsigned long long)m_length * (unsigned int)m_channels * 2);
        return TONAL_OK;
    }
    return SystemI::samplesToBytes(m_length, m_channels, m_format, length);
}

int SoundI::getFormat(int* type, int* format, int* channels, int* bits) {
    if (type)
        *type = m_type;
    if (format)
        *format = m_format;
    if (channels)
        *channels = m_channels;
    if (bits) {
        *bits = 0;
        SystemI::bitsOfFormat(m_format, bits);
    }
    return TONAL_OK;
}

int SoundI::getNumSubSounds(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_subSoundCount;
    return TONAL_OK;
}

int SoundI::getNumTags(int* total, int* updated) {
    if (total)
        *total = 0;
    if (updated)
        *updated = 0;
    if (!m_codec || !m_codec->m_tags)
        return TONAL_OK;
    return m_codec->m_tags->count(total, updated);
}

int SoundI::getTag(const char* name, int index, TagRecord* tag) {
    if (!tag)
        return TONAL_ERR_INVALID_PARAM;
    // A stream's tags grow as the stream pass reads (a network stream's
    // metadata): read them under the lock that pass serves the stream in.
    CriticalSection* lock = isStream() && m_system ? m_system->m_streamUpdateLock : nullptr;
    if (lock)
        criticalSectionEnter(lock);
    const int result = m_codec && m_codec->m_tags ? m_codec->m_tags->get(name, index, tag) : TONAL_ERR_TAG_NOT_FOUND;
    if (lock)
        criticalSectionLeave(lock);
    return result;
}

// The reported state is derived, not just read: a read on another thread shows as buffering, and a
// ready stream that is being played by the stream thread shows as streaming. The return value is
// the result of the load, so an error here means that the load failed, not this query.
int SoundI::getOpenState(int* state, unsigned int* percentBuffered, bool* starving) {
    int s = m_openState.load();
    const uint32_t flags = m_flags.load();
    if (flags & TONAL_SOUND_FLAG_READING)
        s = TONAL_OPENSTATE_BUFFERING;
    else if (s == TONAL_OPENSTATE_READY && isStream() && (flags & TONAL_SOUND_FLAG_STREAM_PLAYING) &&
             !(flags & TONAL_SOUND_FLAG_STREAM_RELEASED) && m_system &&
             !(m_system->m_initFlags & TONAL_INIT_STREAM_FROM_UPDATE))
        s = TONAL_OPENSTATE_STREAMING;
    if (state)
        *state = s;
    if (percentBuffered) {
        *percentBuffered = 0;
        File* file = m_codec ? m_codec->m_file : nullptr;
        // The file is asked only in these states; during loading, seeking or an error the
        // percentage stays 0.
        if (file && (s == TONAL_OPENSTATE_BUFFERING || s == TONAL_OPENSTATE_READY || s == TONAL_OPENSTATE_STREAMING)) {
            int percent = 0;
            if (file->getPercentBuffered(&percent) == TONAL_OK && percent > 0)
                *percentBuffered = (unsigned int)percent;
        }
    }
    if (starving) {
        File* file = m_codec ? m_codec->m_file : nullptr;
        *starving = file && file->m_starving.load();
    }
    return m_loadRequest ? m_loadRequest->result : TONAL_OK;
}

// ---- reading ------------------------------------------------------------------------------------

int SoundI::readChunkBytes(unsigned int* chunk) {
    WaveFormat format;
    memset(&format, 0, sizeof(format));
    int result = m_codec->getWaveFormat(-1, &format);
    if (result != TONAL_OK)
        return result;
    unsigned int size = TONAL_SOUND_CHUNK;
    // A split sample shares the chunk among its sub-samples; loadSample multiplies it back for the
    // lock.
    if (m_subSampleCount > 0)
        size /= (unsigned int)m_subSampleCount;
    const unsigned int block = format.blockAlign > 0 ? (unsigned int)format.blockAlign : 1;
    size -= size % block;
    *chunk = size ? size : block;
    return TONAL_OK;
}

// Fills the buffer chunk by chunk until it is full or the source fails or ends. Compressed samples
// take raw bytes from the file, others go through the codec's decoder. readOut counts the bytes
// delivered even when an error is returned, so a short read at the end gives both a count and the
// end-of-file error.
int SoundI::readData(void* buffer, unsigned int bytes, unsigned int* readOut) {
    if (readOut)
        *readOut = 0;
    if (!m_codec)
        return TONAL_ERR_PLUGIN_MISSING;
    if (!buffer)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_codec->m_file)
        return TONAL_ERR_UNSUPPORTED;

    CriticalSection* systemLock = nullptr;
    bool marked = false;
    if (onOtherThread(m_system)) {
        // The flag is raised before waiting for the lock, so release already sees the read and
        // holds off. The second flag stays set afterwards; release uses it to decide whether it
        // needs the system lock.
        m_flags.fetch_or(TONAL_SOUND_FLAG_READING | TONAL_SOUND_FLAG_READ_ELSEWHERE);
        marked = true;
        if ((systemLock = m_system->m_systemLock) != nullptr)
            criticalSectionEnter(systemLock);
    }

    unsigned int chunk = 0;
    int result = readChunkBytes(&chunk);
    unsigned char* out = (unsigned char*)buffer;
    unsigned int done = 0;
    while (result == TONAL_OK && done < bytes) {
        unsigned int want = bytes - done < chunk ? bytes - done : chunk;
        unsigned int got = 0;
        if (m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
            result = m_codec->m_file->read(out + done, 1, want, &got);
        else
            result = m_codec->read(out + done, want, &got);
        // Holds the count to what was asked for, so done cannot pass the end of the buffer.
        if (got > want)
            got = want;
        // The callback sees the data in place and may change it before anyone else does. Its error
        // ends the loop but does not replace an error from the read itself.
        if (got && m_pcmReadCallback) {
            const int callback = m_pcmReadCallback(m_callbackSound ? m_callbackSound : this, out + done, got);
            if (result == TONAL_OK && callback != TONAL_OK)
                result = callback;
        }
        done += got;
        unsigned int samples = 0;
        // Two bytes per channel make one sample here: 4096 bytes in stereo advance the position by
        // 1024.
        if (m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
            samples = m_channels > 0 ? got / (2u * (unsigned int)m_channels) : 0;
        else
            SystemI::bytesToSamples(got, m_channels, m_format, &samples);
        m_position = m_length != UNKNOWN_LENGTH && m_position + samples > m_length ? m_length : m_position + samples;
        // A read that gives nothing without an error is taken as the end; otherwise the loop would
        // run forever.
        if (!got && result == TONAL_OK)
            result = TONAL_ERR_FILE_EOF;
    }
    if (readOut)
        *readOut = done;

    if (systemLock)
        criticalSectionLeave(systemLock);
    // Cleared last, after the lock is left: from this moment release may go ahead and free the
    // sound.
    if (marked)
        m_flags.fetch_and(~(uint32_t)TONAL_SOUND_FLAG_READING);
    return result;
}

// Moves the codec and then asks where it landed, because a codec may stop at a nearby position
// instead of the exact sample. The position and the callback use the reached value, or the
// requested one if the codec cannot tell.
int SoundI::seekData(unsigned int samples) {
    if (!m_codec)
        return TONAL_ERR_PLUGIN_MISSING;
    if (!m_codec->m_file)
        return TONAL_ERR_FILE_COULD_NOT_SEEK;
    int result = m_codec->setPosition(-1, samples, TONAL_TIMEUNIT_PCM);
    if (result != TONAL_OK)
        return result;
    unsigned int reached = samples;
    if (m_codec->getPosition(&reached, TONAL_TIMEUNIT_PCM) != TONAL_OK)
        reached = samples;
    m_position = reached;
    if (m_pcmSetPosCallback)
        m_pcmSetPosCallback(m_callbackSound ? m_callbackSound : this, m_codec->m_currentSubsound, reached,
                            TONAL_TIMEUNIT_PCM);
    return TONAL_OK;
}

// Fills the sample's memory from the codec's current position; start is where the data goes, not
// where it is read from. Both values are in samples, except for compressed samples, where they are
// bytes already. Reaching the end of the source early counts as success, with readOut telling how
// much arrived.
int SoundI::loadSample(unsigned int start, unsigned int length, unsigned int* readOut) {
    if (readOut)
        *readOut = 0;
    if (!m_codec)
        return TONAL_ERR_PLUGIN_MISSING;
    unsigned int startBytes = start, lengthBytes = length;
    if (!(m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)) {
        int result = SystemI::samplesToBytes(start, m_channels, m_format, &startBytes);
        if (result == TONAL_OK)
            result = SystemI::samplesToBytes(length, m_channels, m_format, &lengthBytes);
        if (result != TONAL_OK)
            return result;
    }
    // A sub-sound may share its parent's codec, so it names itself as current before reading.
    if (m_subSoundIndex >= 0)
        m_codec->m_currentSubsound = m_subSoundIndex;
    unsigned int chunk = 0;
    int result = readChunkBytes(&chunk);
    if (result != TONAL_OK)
        return result;
    if (m_subSampleCount > 0)
        chunk *= (unsigned int)m_subSampleCount; // the split sample's lock spreads it over the sub-samples
    unsigned int offset = startBytes, left = lengthBytes, total = 0;
    while (left) {
        const unsigned int want = left < chunk ? left : chunk;
        void* p[2] = {nullptr, nullptr};
        unsigned int n[2] = {0, 0};
        // The locked region can come back in two parts, for example when it wraps round. The
        // second is read only after the first succeeded, so the data stays in order.
        if ((result = lock(offset, want, &p[0], &p[1], &n[0], &n[1])) != TONAL_OK)
            return result;
        if (!p[0]) {
            unlock(p[0], p[1], n[0], n[1]);
            return TONAL_ERR_FILE_BAD;
        }
        unsigned int got = 0, got2 = 0;
        result = readData(p[0], n[0], &got);
        if (result == TONAL_OK && p[1] && n[1])
            result = readData(p[1], n[1], &got2);
        // Unlocks before looking at the read's result, so a failed read does not leave the sample
        // locked.
        unlock(p[0], p[1], n[0], n[1]);
        total += got + got2;
        offset += want;
        left -= want;
        if (result == TONAL_ERR_FILE_EOF)
            break;
        if (result != TONAL_OK)
            return result;
    }
    if (readOut) {
        if (m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)
            *readOut = total;
        else
            SystemI::bytesToSamples(total, m_channels, m_format, readOut);
    }
    return TONAL_OK;
}

// Writes zeros over a range through lock and unlock, with the same units as loadSample. An error
// stops it part way, leaving the earlier chunks cleared.
int SoundI::clearSample(unsigned int start, unsigned int length) {
    unsigned int offset = start, left = length;
    if (!(m_mode & TONAL_MODE_CREATECOMPRESSEDSAMPLE)) {
        int result = SystemI::samplesToBytes(start, m_channels, m_format, &offset);
        if (result == TONAL_OK)
            result = SystemI::samplesToBytes(length, m_channels, m_format, &left);
        if (result != TONAL_OK)
            return result;
    }
    while (left) {
        const unsigned int want = left < TONAL_SOUND_CHUNK ? left : TONAL_SOUND_CHUNK;
        void* p[2] = {nullptr, nullptr};
        unsigned int n[2] = {0, 0};
        int result = lock(offset, want, &p[0], &p[1], &n[0], &n[1]);
        if (result != TONAL_OK)
            return result;
        if (p[0])
            memset(p[0], 0, n[0]);
        if (p[1])
            memset(p[1], 0, n[1]);
        if ((result = unlock(p[0], p[1], n[0], n[1])) != TONAL_OK)
            return result;
        offset += want;
        left -= want;
    }
    return TONAL_OK;
}

// ---- groups ---------------------------------------------------------------------------------------

int SoundI::setSoundGroup(SoundGroupI* group) {
    if (!group)
        group = m_system ? m_system->m_masterSoundGroup : nullptr;
    if (!group)
        return TONAL_ERR_UNINITIALIZED;
    // A stream is heard through its ring sample, which therefore has to carry the same group.
    if (m_ringSample)
        m_ringSample->m_soundGroup = group;
    SoundListLock lock;
    SoundGroupI::setSoundGroup(this, group);
    if (group->m_system) {
        // The update's pass looks at the group from now on.
        group->m_node.removeNode();
        group->m_node.addBefore(&group->m_system->m_soundGroupActiveHead);
    }
    return TONAL_OK;
}

int SoundI::getSoundGroup(SoundGroupI** group) {
    if (!group)
        return TONAL_ERR_INVALID_PARAM;
    *group = m_soundGroup;
    return TONAL_OK;
}

// ---- sync points ------------------------------------------------------------------------------------

int SoundI::toSamples(unsigned int value, unsigned int unit, unsigned int* samples) const {
    switch (unit) {
        case TONAL_TIMEUNIT_PCM:
            *samples = value;
            return TONAL_OK;
        case TONAL_TIMEUNIT_MS:
            *samples = (unsigned int)((double)value * (double)m_defaultFrequency * 0.001);
            return TONAL_OK;
        case TONAL_TIMEUNIT_PCMBYTES:
            return SystemI::bytesToSamples(value, m_channels, m_format, samples);
        default:
            return TONAL_ERR_FORMAT;
    }
}

int SoundI::fromSamples(unsigned int samples, unsigned int unit, unsigned int* value) const {
    switch (unit) {
        case TONAL_TIMEUNIT_PCM:
            *value = samples;
            return TONAL_OK;
        case TONAL_TIMEUNIT_MS:
            // This direction divides by the frequency, so it must be above zero; toSamples only
            // multiplies and needs no such test.
            if (!(m_defaultFrequency > 0.0f))
                return TONAL_ERR_INVALID_PARAM;
            *value = (unsigned int)((double)samples * 1000.0 / (double)m_defaultFrequency);
            return TONAL_OK;
        case TONAL_TIMEUNIT_PCMBYTES:
            return SystemI::samplesToBytes(samples, m_channels, m_format, value);
        default:
            return TONAL_ERR_FORMAT;
    }
}

namespace {

// Puts the point and its name in one block, the text right behind the structure, so a single free
// releases both. "abc" takes 4 extra bytes. Longer names are cut to TONAL_SOUND_NAME - 1
// characters. Without a name m_name is not written, which relies on the block being zero-filled.
SyncPoint* makePoint(unsigned int offset, const char* name) {
    const size_t nameBytes = name ? strnlen(name, TONAL_SOUND_NAME - 1) + 1 : 0;
    SyncPoint* point = (SyncPoint*)TONAL_Memory_Calloc((unsigned int)(sizeof(SyncPoint) + nameBytes));
    if (!point)
        return nullptr;
    point->m_node.initNode();
    point->m_node.data = point;
    point->m_offset = offset;
    point->m_subSound = -1;
    point->m_index = -1;
    if (name) {
        point->m_name = (char*)(point + 1);
        memcpy(point->m_name, name, nameBytes - 1);
        point->m_name[nameBytes - 1] = 0;
    }
    return point;
}

} // namespace

// Numbers the points from 0 in list order, which is the order of their offsets. The head and tail
// markers are skipped and keep -1.
void SoundI::renumberSyncPoints() {
    if (!m_syncHead)
        return;
    int i = 0;
    for (LinkedListNode* n = m_syncHead->m_node.next; n != &m_syncTail->m_node; n = n->next)
        ((SyncPoint*)n->data)->m_index = i++;
}

void SoundI::releaseSyncPoints() {
    if (!m_syncHead)
        return;
    // The list is circular, so the head points to itself once it is alone. The tail marker is
    // freed by this loop like any other point; the head is freed after it.
    while (m_syncHead->m_node.next != &m_syncHead->m_node) {
        SyncPoint* point = (SyncPoint*)m_syncHead->m_node.next->data;
        point->m_node.removeNode();
        TONAL_Memory_Free(point);
    }
    TONAL_Memory_Free(m_syncHead);
    m_syncHead = m_syncTail = nullptr;
    m_syncPointCount = 0;
}

// Keeps the list sorted by sample offset. The head and tail markers are created with the first
// point, so an insert always has a neighbour on both sides. With renumber false, the new point
// keeps index -1 and the others may be out of date until renumberSyncPoints runs.
int SoundI::addSyncPoint(unsigned int offset, unsigned int unit, const char* name, SyncPoint** out, int subsound,
                         bool renumber) {
    if (out)
        *out = nullptr;
    unsigned int samples = 0;
    if (unit != TONAL_TIMEUNIT_PCM && unit != TONAL_TIMEUNIT_PCMBYTES && unit != TONAL_TIMEUNIT_MS)
        return TONAL_ERR_INVALID_PARAM;
    int result = toSamples(offset, unit, &samples);
    if (result != TONAL_OK)
        return result;
    if (!m_syncHead) {
        SyncPoint* head = makePoint(0, nullptr);
        SyncPoint* tail = head ? makePoint(0xFFFFFFFFu, nullptr) : nullptr;
        if (!tail) {
            if (head)
                TONAL_Memory_Free(head);
            return TONAL_ERR_MEMORY;
        }
        tail->m_node.addAfter(&head->m_node);
        m_syncHead = head;
        m_syncTail = tail;
    }
    SyncPoint* point = makePoint(samples, name);
    if (!point)
        return TONAL_ERR_MEMORY;
    point->m_subSound = subsound;
    LinkedListNode* n = m_syncHead->m_node.next;
    // Equal offsets are passed over, so points at the same place keep the order in which they were
    // added: a new point at 200 goes behind one already at 200.
    while (n != &m_syncTail->m_node && ((SyncPoint*)n->data)->m_offset <= samples)
        n = n->next;
    point->m_node.addBefore(n);
    ++m_syncPointCount;
    if (renumber)
        renumberSyncPoints();
    if (out)
        *out = point;
    return TONAL_OK;
}

int SoundI::deleteSyncPoint(SyncPoint* point) {
    if (!point || !m_syncHead || point == m_syncHead || point == m_syncTail)
        return TONAL_ERR_INVALID_PARAM;
    // Looks for the address in the list before touching the point, so a pointer from another sound
    // is refused without being read. The two markers are refused above, since the list cannot work
    // without them.
    for (LinkedListNode* n = m_syncHead->m_node.next; n != &m_syncTail->m_node; n = n->next) {
        if (n != &point->m_node)
            continue;
        point->m_node.removeNode();
        TONAL_Memory_Free(point);
        --m_syncPointCount;
        return TONAL_OK;
    }
    return TONAL_ERR_INVALID_PARAM; // not one of this sound's points
}

int SoundI::getNumSyncPoints(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 0;
    if (!m_syncHead)
        return TONAL_OK;
    // When sub-sounds decode through a shared stream, the list holds points of several of them and
    // only those of the current one count. Otherwise -1 lets every point through.
    const int only = m_sharedSubSoundStream && m_codec ? m_codec->m_currentSubsound : -1;
    for (LinkedListNode* n = m_syncHead->m_node.next; n != &m_syncTail->m_node; n = n->next)
        if (only < 0 || ((SyncPoint*)n->data)->m_subSound == only)
            ++*count;
    return TONAL_OK;
}

int SoundI::getSyncPoint(int index, SyncPoint** point) {
    if (!point)
        return TONAL_ERR_INVALID_PARAM;
    *point = nullptr;
    if (index < 0 || !m_syncHead)
        return TONAL_ERR_INVALID_PARAM;
    const int only = m_sharedSubSoundStream && m_codec ? m_codec->m_currentSubsound : -1;
    int i = 0;
    for (LinkedListNode* n = m_syncHead->m_node.next; n != &m_syncTail->m_node; n = n->next) {
        SyncPoint* p = (SyncPoint*)n->data;
        if (only >= 0 && p->m_subSound != only)
            continue;
        // The index counts matching points only. With points of sub-sounds 0, 1, 1 and sub-sound 1
        // current, index 0 gives the second point in the list, so it can differ from that point's
        // m_index.
        if (i++ == index) {
            *point = p;
            return TONAL_OK;
        }
    }
    return TONAL_ERR_INVALID_PARAM;
}

int SoundI::getSyncPointInfo(SyncPoint* point, char* name, int nameLength, unsigned int* offset, unsigned int unit) {
    if (!point)
        return TONAL_ERR_INVALID_PARAM;
    // The name is copied before the unit is checked, so it is filled in even when a bad unit makes
    // the call fail.
    if (name)
        copyText(name, nameLength, point->m_name ? point->m_name : "");
    if (offset) {
        if (unit != TONAL_TIMEUNIT_PCM && unit != TONAL_TIMEUNIT_PCMBYTES && unit != TONAL_TIMEUNIT_MS)
            return TONAL_ERR_INVALID_PARAM;
        return fromSamples(point->m_offset, unit, offset);
    }
    return TONAL_OK;
}

// ---- modes and loops ------------------------------------------------------------------------------

int SoundI::setMode(unsigned int mode) {
    // Loop forward wins over back and forth; either replaces loop off.
    static const unsigned int s_loop[3] = {TONAL_MODE_LOOP_NORMAL, TONAL_MODE_LOOP_BIDI, TONAL_MODE_LOOP_OFF};
    static const unsigned int s_relative[2] = {TONAL_MODE_3D_HEADRELATIVE, TONAL_MODE_3D_WORLDRELATIVE};
    static const unsigned int s_rolloff[3] = {TONAL_MODE_3D_LOGROLLOFF, TONAL_MODE_3D_LINEARROLLOFF,
                                              TONAL_MODE_3D_CUSTOMROLLOFF};
    const unsigned int loopMask = TONAL_MODE_LOOP_OFF | TONAL_MODE_LOOP_NORMAL | TONAL_MODE_LOOP_BIDI;
    const unsigned int relativeMask = TONAL_MODE_3D_HEADRELATIVE | TONAL_MODE_3D_WORLDRELATIVE;
    const unsigned int rolloffMask =
        TONAL_MODE_3D_LOGROLLOFF | TONAL_MODE_3D_LINEARROLLOFF | TONAL_MODE_3D_CUSTOMROLLOFF;
    const unsigned int givenFlags = TONAL_MODE_3D_IGNOREGEOMETRY | TONAL_MODE_VIRTUAL_PLAYFROMSTART;
    if (mode & loopMask)
        m_mode = (m_mode & ~loopMask) | firstOf(mode, s_loop, 3);
    if (mode & relativeMask)
        m_mode = (m_mode & ~relativeMask) | firstOf(mode, s_relative, 2);
    if (mode & rolloffMask)
        m_mode = (m_mode & ~rolloffMask) | firstOf(mode, s_rolloff, 3);
    // These two flags have no "unchanged" form: each call sets them exactly as given, so leaving
    // them out clears them.
    m_mode = (m_mode & ~givenFlags) | (mode & givenFlags);
    // The switch between 2D and 3D applies to software sounds alone. If both are given, 3D wins.
    if ((m_mode & TONAL_MODE_SOFTWARE) && (mode & (TONAL_MODE_2D | TONAL_MODE_3D))) {
        m_mode &= ~(TONAL_MODE_2D | TONAL_MODE_3D);
        m_mode |= (mode & TONAL_MODE_3D) ? TONAL_MODE_3D : TONAL_MODE_2D;
    }
    return TONAL_OK;
}

int SoundI::getMode(unsigned int* mode) {
    if (!mode)
        return TONAL_ERR_INVALID_PARAM;
    *mode = m_mode;
    return TONAL_OK;
}

int SoundI::setLoopCount(int count) {
    // The qualified name runs this version of setMode even on a derived sound that has its own. A
    // count of 0 turns looping off; any other, -1 included, selects forward looping and replaces
    // back and forth.
    int result = SoundI::setMode(count ? TONAL_MODE_LOOP_NORMAL : TONAL_MODE_LOOP_OFF);
    m_loopCount = count;
    return result;
}

int SoundI::getLoopCount(int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = m_loopCount;
    return TONAL_OK;
}

// Both ends belong to the loop, so 100 to 199 gives a length of 100. Values beyond the sound are
// adjusted rather than refused, and the old loop stays if the call fails.
int SoundI::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
    unsigned int s = 0, e = 0;
    int result = toSamples(start, startUnit, &s);
    if (result == TONAL_OK)
        result = toSamples(end, endUnit, &e);
    if (result != TONAL_OK)
        return result;
    if (s > m_length)
        s = 0;
    // An end of 0 or past the length means the last sample: with 1000 samples, an end of 5000
    // becomes 999.
    if (e > m_length || e == 0)
        e = m_length ? m_length - 1 : 0;
    if (s >= e)
        return TONAL_ERR_INVALID_PARAM;
    m_loopStart = s;
    m_loopLength = e - s + 1;
    return TONAL_OK;
}

int SoundI::getLoopPoints(unsigned int* start, unsigned int startUnit, unsigned int* end, unsigned int endUnit) {
    int result = TONAL_OK;
    if (start)
        result = fromSamples(m_loopStart, startUnit, start);
    // Turns the stored length back into an inclusive end: start 100 and length 100 give 199.
    if (result == TONAL_OK && end)
        result = fromSamples(m_loopStart + m_loopLength - 1, endUnit, end);
    return result;
}

// ---- codec pass-throughs, user data ------------------------------------------------------------------

int SoundI::codecQuery(void* data) {
    // As with the two calls below, a sound without a codec answers with a format error.
    return m_codec ? m_codec->query(data) : TONAL_ERR_FORMAT;
}

int SoundI::codecSetValue(int index, float value) {
    return m_codec ? m_codec->setValue(index, value) : TONAL_ERR_FORMAT;
}

int SoundI::codecGetValue(int index, float* value) {
    return m_codec ? m_codec->getValue(index, value) : TONAL_ERR_FORMAT;
}

int SoundI::setUserData(void* data) {
    m_userData = data;
    return TONAL_OK;
}

int SoundI::getUserData(void** data) {
    if (!data)
        return TONAL_ERR_INVALID_PARAM;
    *data = m_userData;
    return TONAL_OK;
}

// ---- the rest -------------------------------------------------------------------------------------

int SoundI::stopChannels() {
    // A sound that is not attached has no channels to stop, so this succeeds at once.
    return m_system ? m_system->stopSound(this) : TONAL_OK;
}

// The base sound holds no sample data. release calls this after the channels have stopped and
// before the codec is let go.
void SoundI::releaseData() {}

} // namespace Tonal
