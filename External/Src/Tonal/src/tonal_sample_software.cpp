// tonal_sample_software: the software sample (see tonal_sample_software.h).
#include "External/Src/Tonal/src/tonal_sample_software.h"

#include "External/Src/Tonal/src/tonal_memory.h"

namespace Tonal {

SampleSoftware::SampleSoftware()
    : m_data(nullptr), m_buffer(nullptr), m_bufferFlags(0), m_padSave(nullptr), m_padInline{}, m_padBytes(0),
      m_padWritten(false) {}

int SampleSoftware::lockData(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
                             unsigned int* len2) {
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return TONAL_ERR_INVALID_PARAM;
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    const unsigned int total = m_lengthBytes;
    if (!m_data || offset >= total || length > total)
        return TONAL_ERR_INVALID_PARAM;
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
    return TONAL_OK;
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
