// tonal_sample_software: the software sample (see tonal_sample_software.h).
#include "External/Src/Tonal/src/tonal_sample_software.h"

#include "External/Src/Tonal/src/tonal_memory.h"

#include <string.h>

namespace Tonal {

SampleSoftware::SampleSoftware()
    : m_data(nullptr), m_buffer(nullptr), m_bufferFlags(0), m_padSave(nullptr), m_padInline{}, m_padBytes(0),
      m_padWritten(false), m_padOffset(0), m_userMemory(false) {}

int SampleSoftware::lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                             unsigned int* len2) {
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    const unsigned int total = m_lengthBytes;
    if (!m_data || offset >= total || length > total)
        return TONAL_ERR_INVALID_PARAM;
    if (m_padWritten) {
        // The caller must see its own data where the padding lies.
        const uint64_t end = (uint64_t)offset + length;
        const uint64_t padEnd = (uint64_t)m_padOffset + m_padBytes;
        const bool first = offset < padEnd && (end > total ? total : end) > m_padOffset;
        const bool wrapped = end > total && end - total > m_padOffset;
        if (first || wrapped)
            restoreLoopPadding();
    }
    *ptr1 = m_data + offset;
    if ((uint64_t)offset + length > total) {
        *len1 = total - offset;
        *ptr2 = m_data;
        *len2 = offset + length - total;
    } else {
        *len1 = length;
    }
    return TONAL_OK;
}

int SampleSoftware::unlockData(void*, void*, unsigned int, unsigned int) {
    writeLoopPadding();
    return TONAL_OK;
}

int SampleSoftware::setMode(unsigned int mode) {
    int result = Sample::setMode(mode);
    writeLoopPadding();
    return result;
}

int SampleSoftware::setLoopPoints(unsigned int start, unsigned int startUnit, unsigned int end, unsigned int endUnit) {
    // The old padding goes before the loop moves, so none is left in the data.
    restoreLoopPadding();
    int result = Sample::setLoopPoints(start, startUnit, end, endUnit);
    writeLoopPadding();
    return result;
}

void SampleSoftware::restoreLoopPadding() {
    if (!m_padWritten || !m_padSave || !m_data)
        return;
    memcpy(m_data + m_padOffset, m_padSave, m_padBytes);
    m_padWritten = false;
}

void SampleSoftware::writeLoopPadding() {
    if (m_format < 1 || m_format > 5 || !m_padSave || !m_data || !m_padBytes || m_channels <= 0)
        return;
    const unsigned int frame = m_padBytes / 4;
    const uint64_t E = ((uint64_t)m_loopStart + m_loopLength) * frame;
    const bool bidi = (m_mode & TONAL_MODE_LOOP_BIDI) != 0;
    const bool normal = !bidi && (m_mode & TONAL_MODE_LOOP_NORMAL) != 0;
    restoreLoopPadding();
    // Loop points from a file may reach past the data; the caller's memory is
    // never written.
    if ((!bidi && !normal) || m_userMemory || E > m_lengthBytes || !frame)
        return;
    m_padOffset = (unsigned int)E;
    memcpy(m_padSave, m_data + m_padOffset, m_padBytes);
    m_padWritten = true;
    unsigned char* at = m_data + m_padOffset;
    if (normal) {
        // Frame i behind the end repeats the loop from its start; a loop
        // shorter than the padding comes round again (and no copy overlaps).
        const unsigned int frames = m_padBytes / frame;
        for (unsigned int i = 0; i < frames; ++i) {
            const uint64_t from = (uint64_t)m_loopStart + (m_loopLength ? i % m_loopLength : 0);
            memcpy(at + (size_t)i * frame, m_data + (size_t)from * frame, frame);
        }
        return;
    }
    // Value i behind E copies the value i places before the first value of
    // the last frame before E: the frames mirrored, with their channels
    // reversed. Values before the data's start are read as the first value.
    const unsigned int value = frame / (unsigned int)m_channels;
    const int64_t first = ((int64_t)E - frame) / value;
    const int count = m_channels * 4;
    for (int i = 0; i < count; ++i) {
        int64_t from = first - i;
        if (from < 0)
            from = 0;
        memcpy(at + (size_t)i * value, m_data + (size_t)from * value, value);
    }
}

int SampleSoftware::setDataPointer(void* data) {
    m_data = (unsigned char*)data;
    return TONAL_OK;
}

void SampleSoftware::freeData() {
    if (m_buffer)
        TONAL_Memory_FreeType(m_buffer, m_bufferFlags);
    m_buffer = nullptr;
    m_bufferFlags = 0;
    if (m_padSave && m_padSave != m_padInline)
        TONAL_Memory_Free(m_padSave);
    m_padSave = nullptr;
    m_padBytes = 0;
    m_padWritten = false;
    m_padOffset = 0;
    m_data = nullptr;
}

int SampleSoftware::release(bool freeMemory) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    return Sample::release(freeMemory);
}

void SampleSoftware::releaseData() {
    freeData();
    Sample::releaseData();
}

} // namespace Tonal
