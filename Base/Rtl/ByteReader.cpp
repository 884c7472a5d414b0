// ByteReader: the checked cursor over outside bytes (see ByteReader.h).
#include "Base/Rtl/ByteReader.h"

#include <cstring>

const uint8_t* CByteReader::Take(uint64_t bytes) {
    // Comparing with the bytes left, not adding to the offset, avoids a sum that could wrap. It
    // also ensures that the later cast to size_t loses nothing.
    if (m_failed || bytes > Left()) {
        m_failed = true;
        return nullptr;
    }
    const uint8_t* p = m_data + m_at;
    m_at += (size_t)bytes;
    return p;
}

bool CByteReader::Skip(uint64_t bytes) {
    Take(bytes);
    // Tests the flag, not the pointer: taking 0 bytes from a null range returns null without
    // failing.
    return !m_failed;
}

bool CByteReader::U8(uint8_t* out) {
    const uint8_t* p = Take(1);
    if (p)
        *out = p[0];
    return p != nullptr;
}

bool CByteReader::U16(uint16_t* out) {
    const uint8_t* p = Take(2);
    if (p)
        *out = (uint16_t)(p[0] | p[1] << 8);
    return p != nullptr;
}

bool CByteReader::U32(uint32_t* out) {
    const uint8_t* p = Take(4);
    if (p)
        *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    // Each byte is widened first, as a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return p != nullptr;
}

bool CByteReader::F32(float* out) {
    uint32_t bits;
    if (!U32(&bits))
        return false;
    memcpy(out, &bits, 4);
    return true;
}

bool CByteReader::SkipNarrowString() {
    if (m_failed)
        return false;
    const void* end = memchr(m_data + m_at, 0, Left());
    if (!end) {
        m_failed = true;
        return false;
    }
    return Skip((size_t)((const uint8_t*)end - (m_data + m_at)) + 1);
}

bool CByteReader::SkipWideString() {
    const uint8_t* start;
    uint32_t chars;
    return WideString(&start, &chars);
}

// Pairs are counted from the cursor, so an odd last byte is never examined. For 61 00 62 00 00 00
// it reports 2 characters and moves 6 bytes. On failure neither output is written.
bool CByteReader::WideString(const uint8_t** start, uint32_t* chars) {
    if (m_failed)
        return false;
    // Find the NUL first, so a string without one consumes nothing.
    const size_t units = Left() / 2;
    const uint8_t* p = m_data + m_at;
    for (size_t i = 0; i < units; ++i) {
        if (!p[2 * i] && !p[2 * i + 1]) {
            if (i > 0xFFFFFFFFu)
                break;
            *start = p;
            *chars = (uint32_t)i;
            m_at += 2 * (i + 1);
            return true;
        }
    }
    // Reached both when no NUL is found and when the length does not fit 32 bits.
    m_failed = true;
    return false;
}

// Checks no bounds and writes no NUL: out needs room for chars units, and the caller adds any
// terminator.
void CByteReader::WideCopy(char16_t* out, const uint8_t* bytes, uint32_t chars) {
    for (uint32_t i = 0; i < chars; ++i)
        out[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
}
