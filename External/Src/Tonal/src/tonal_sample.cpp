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

// ---- the sample ------------------------------------------------------------------------------

Sample::Sample()
    : m_interleave(nullptr), m_interleaveBytes(0), m_interleaveOwner(nullptr), m_lockOffset(0), m_lockLength(0),
      m_locked(false), m_notLockable(false) {}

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
        int result = SoundI::call;                                                                                     \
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
    int result = SoundI::setLoopPoints(start, startUnit, end, endUnit);
    // Bytes of the interleaved data are not bytes of a mono sub-sample: the
    // sub-samples take the frames the sample settled on.
    const unsigned int last = m_loopStart + m_loopLength - 1;
    for (int i = 0; result == TONAL_OK && i < m_subSampleCount; ++i)
        if (m_subSamples[i])
            result = m_subSamples[i]->setLoopPoints(m_loopStart, TONAL_TIMEUNIT_PCM, last, TONAL_TIMEUNIT_PCM);
    return result;
}

void Sample::releaseData() {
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
}

} // namespace Tonal
