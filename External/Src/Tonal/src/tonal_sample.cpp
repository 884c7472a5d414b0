// tonal_sample: the sample and the multi-channel sample (see tonal_sample.h).
//
// The interleave buffer is shared by every split sample of a system, so it is
// only touched while the system's sound lock is held: lock enters it, unlock
// leaves it, and every failure between them leaves it too.
#include "External/Src/Tonal/src/tonal_sample.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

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

} // namespace

// ---- the sound object's share -----------------------------------------------------------------

SampleSound::SampleSound()
    : m_system(nullptr), m_type(19), m_format(0), m_mode(0), m_length(0), m_lengthBytes(0), m_loopStart(0),
      m_loopLength(0), m_loopCount(-1), m_channels(1), m_defaultVolume(1.0f), m_defaultFrequency(44100.0f),
      m_defaultPan(0.0f), m_defaultPriority(128), m_frequencyVariation(0.0f), m_volumeVariation(0.0f),
      m_panVariation(0.0f), m_minDistance(1.0f), m_maxDistance(10000.0f), m_coneInsideAngle(360.0f),
      m_coneOutsideAngle(360.0f), m_coneOutsideVolume(1.0f), m_codec(nullptr), m_parent(nullptr), m_subSoundIndex(-1) {}

SampleSound::~SampleSound() {}

int SampleSound::release(bool freeMemory) {
    if (freeMemory) {
        this->~SampleSound();
        TONAL_Memory_Free(this);
    }
    return TONAL_OK;
}

int SampleSound::lock(unsigned int, unsigned int, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2) {
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    return TONAL_ERR_UNSUPPORTED_BY_SOUND;
}

int SampleSound::unlock(void*, void*, unsigned int, unsigned int) {
    return TONAL_ERR_UNSUPPORTED_BY_SOUND;
}

int SampleSound::setDefaults(float frequency, float volume, float pan, int priority) {
    m_defaultFrequency = frequency;
    m_defaultVolume = clampf(volume, 0.0f, 1.0f);
    m_defaultPan = clampf(pan, -1.0f, 1.0f);
    m_defaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
    return TONAL_OK;
}

int SampleSound::setVariations(float frequency, float volume, float pan) {
    if (frequency >= 0.0f)
        m_frequencyVariation = frequency;
    if (volume >= 0.0f)
        m_volumeVariation = volume;
    if (pan >= 0.0f)
        m_panVariation = pan;
    return TONAL_OK;
}

int SampleSound::set3DMinMaxDistance(float min, float max) {
    if (!(min >= 0.0f && min <= max))
        return TONAL_ERR_INVALID_PARAM;
    m_minDistance = min;
    m_maxDistance = max;
    return TONAL_OK;
}

int SampleSound::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
    m_coneInsideAngle = clampf(insideAngle, 0.0f, 360.0f);
    m_coneOutsideAngle = clampf(outsideAngle, 0.0f, 360.0f);
    m_coneOutsideVolume = clampf(outsideVolume, 0.0f, 1.0f);
    return TONAL_OK;
}

int SampleSound::setMode(unsigned int mode) {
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
    m_mode = (m_mode & ~givenFlags) | (mode & givenFlags);
    if ((m_mode & TONAL_MODE_SOFTWARE) && (mode & (TONAL_MODE_2D | TONAL_MODE_3D))) {
        m_mode &= ~(TONAL_MODE_2D | TONAL_MODE_3D);
        m_mode |= (mode & TONAL_MODE_3D) ? TONAL_MODE_3D : TONAL_MODE_2D;
    }
    return TONAL_OK;
}

int SampleSound::setLoopCount(int count) {
    int result = SampleSound::setMode(count ? TONAL_MODE_LOOP_NORMAL : TONAL_MODE_LOOP_OFF);
    m_loopCount = count;
    return result;
}

int SampleSound::toSamples(unsigned int value, unsigned int unit, unsigned int* samples) const {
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

int SampleSound::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
    unsigned int s = 0, e = 0;
    int result = toSamples(start, startUnit, &s);
    if (result == TONAL_OK)
        result = toSamples(end, endUnit, &e);
    if (result != TONAL_OK)
        return result;
    if (s > m_length)
        s = 0;
    if (e > m_length || e == 0)
        e = m_length ? m_length - 1 : 0;
    if (s >= e)
        return TONAL_ERR_INVALID_PARAM;
    m_loopStart = s;
    m_loopLength = e - s + 1;
    return TONAL_OK;
}

int SampleSound::stopChannels() {
    return TONAL_OK;
}

// ---- the sample ------------------------------------------------------------------------------

Sample::Sample()
    : m_subSampleCount(0), m_subSamples{}, m_interleave(nullptr), m_interleaveBytes(0), m_interleaveOwner(nullptr),
      m_lockOffset(0), m_lockLength(0), m_locked(false), m_notLockable(false) {}

unsigned int Sample::interleaveElementBytes(int format, int channels) {
    switch (format) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
        case 5:
            return 4;
        case 6:
            return 2;
        case 7:
            return channels == 2 ? 4 : 0;
        case 8:
            return 16; // one block of 28 samples
        case 9:
            return 1;
        default:
            return 0;
    }
}

int Sample::interleave(unsigned int offset, unsigned int length, bool toBuffer) {
    const int c = m_subSampleCount;
    const unsigned int element = interleaveElementBytes(m_format, c);
    for (int i = 0; i < c; ++i) {
        Sample* sub = m_subSamples[i];
        if (!sub)
            continue;
        void* p[2] = {nullptr, nullptr};
        unsigned int n[2] = {0, 0};
        int result = sub->lock(offset / (unsigned int)c, length / (unsigned int)c, &p[0], &p[1], &n[0], &n[1]);
        if (result != TONAL_OK)
            return result;
        // The sub-sample's data may come in two pieces (around its end); its
        // k-th element goes to element k x c + i of the buffer.
        unsigned int k = 0;
        for (int piece = 0; piece < 2; ++piece) {
            unsigned char* data = (unsigned char*)p[piece];
            if (!data)
                continue;
            for (unsigned int at = 0; at + element <= n[piece]; at += element, ++k) {
                unsigned char* slot = m_interleave + ((size_t)k * c + i) * element;
                if (toBuffer)
                    memcpy(slot, data + at, element);
                else
                    memcpy(data + at, slot, element);
            }
        }
        result = sub->unlock(p[0], p[1], n[0], n[1]);
        if (result != TONAL_OK)
            return result;
    }
    return TONAL_OK;
}

int Sample::lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                 unsigned int* len2) {
    if (m_subSampleCount <= 0)
        return lockData(offset, length, ptr1, ptr2, len1, len2);
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    if (m_notLockable)
        return TONAL_ERR_FORMAT;
    if (!m_system || !m_system->m_soundLock)
        return TONAL_ERR_UNINITIALIZED;
    if (!interleaveElementBytes(m_format, m_subSampleCount))
        return TONAL_ERR_FORMAT;
    if (!m_interleave || length > m_interleaveBytes)
        return TONAL_ERR_INVALID_PARAM;
    int result = criticalSectionEnter(m_system->m_soundLock);
    if (result != TONAL_OK)
        return result;
    if ((result = interleave(offset, length, true)) != TONAL_OK) {
        criticalSectionLeave(m_system->m_soundLock);
        return result;
    }
    m_lockOffset = offset;
    m_lockLength = length;
    m_locked = true;
    *ptr1 = m_interleave;
    *len1 = length;
    return TONAL_OK;
}

int Sample::unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2) {
    if (m_subSampleCount <= 0)
        return unlockData(ptr1, ptr2, len1, len2);
    // Only the holder of a lock may unlock: anything else would leave a lock
    // this thread never took.
    if (!m_locked || !m_system || !m_system->m_soundLock)
        return TONAL_ERR_INVALID_PARAM;
    const unsigned int length = len1 < m_lockLength ? len1 : m_lockLength;
    const int result = interleave(m_lockOffset, length, false);
    m_locked = false;
    criticalSectionLeave(m_system->m_soundLock);
    return result;
}

int Sample::lockData(unsigned int, unsigned int, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2) {
    if (ptr1)
        *ptr1 = nullptr;
    if (ptr2)
        *ptr2 = nullptr;
    if (len1)
        *len1 = 0;
    if (len2)
        *len2 = 0;
    return TONAL_ERR_SUBSOUNDS;
}

int Sample::unlockData(void*, void*, unsigned int, unsigned int) {
    return TONAL_OK;
}

int Sample::setDataPointer(void*) {
    return TONAL_ERR_NEEDS_SOFTWARE;
}

// Each forwarder: the sample first, then every sub-sample; the first failure
// is the answer, and a failure on the sample itself reaches no sub-sample.
#define TONAL_FORWARD(call)                                                                                            \
    do {                                                                                                               \
        int result = SampleSound::call;                                                                                \
        for (int i = 0; result == TONAL_OK && i < m_subSampleCount; ++i)                                               \
            if (m_subSamples[i])                                                                                       \
                result = m_subSamples[i]->call;                                                                        \
        return result;                                                                                                 \
    } while (0)

int Sample::setDefaults(float frequency, float volume, float pan, int priority) {
    TONAL_FORWARD(setDefaults(frequency, volume, pan, priority));
}

int Sample::setVariations(float frequency, float volume, float pan) {
    TONAL_FORWARD(setVariations(frequency, volume, pan));
}

int Sample::set3DMinMaxDistance(float min, float max) {
    TONAL_FORWARD(set3DMinMaxDistance(min, max));
}

int Sample::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume) {
    TONAL_FORWARD(set3DConeSettings(insideAngle, outsideAngle, outsideVolume));
}

int Sample::setMode(unsigned int mode) {
    TONAL_FORWARD(setMode(mode));
}

int Sample::setLoopCount(int count) {
    TONAL_FORWARD(setLoopCount(count));
}

#undef TONAL_FORWARD

int Sample::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
    int result = SampleSound::setLoopPoints(start, startUnit, end, endUnit);
    // Bytes of the interleaved data are not bytes of a mono sub-sample: the
    // sub-samples take the frames the sample settled on.
    const unsigned int last = m_loopStart + m_loopLength - 1;
    for (int i = 0; result == TONAL_OK && i < m_subSampleCount; ++i)
        if (m_subSamples[i])
            result = m_subSamples[i]->setLoopPoints(m_loopStart, TONAL_TIMEUNIT_PCM, last, TONAL_TIMEUNIT_PCM);
    return result;
}

int Sample::release(bool freeMemory) {
    stopChannels();
    for (int i = 0; i < m_subSampleCount; ++i) {
        Sample* sub = m_subSamples[i];
        if (!sub)
            continue;
        // The codec belongs to the whole sound, not to the sub-sample.
        sub->m_codec = nullptr;
        sub->release(true);
        m_subSamples[i] = nullptr;
    }
    m_subSampleCount = 0;
    if (m_interleaveOwner) {
        m_interleaveOwner->release(__FILE__, __LINE__);
        m_interleaveOwner = nullptr;
    }
    m_interleave = nullptr;
    m_interleaveBytes = 0;
    return SampleSound::release(freeMemory);
}

} // namespace Tonal
