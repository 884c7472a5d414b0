// ByteReader: the checked cursor through which every reader of outside bytes walks a
// record (model files, map chunks).
//
// Values are read little-endian at any alignment, field by field. Guarantees: a read
// checks the bytes it needs against the bytes left before touching them; one that does
// not fit fails without reading or moving, and every later read fails too (the failure
// is sticky), so a caller may read a whole record and check once at the end. Sizes are
// taken as 64-bit values, so a size computed from counts never wraps before the check.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteReader {
public:
    CByteReader(const void* data, size_t bytes) : m_data((const uint8_t*)data), m_bytes(data ? bytes : 0) {}

    size_t Offset() const { return m_at; }
    size_t Left() const { return m_bytes - m_at; }
    bool Failed() const { return m_failed; }
    const uint8_t* Data() const { return m_data; }

    bool U8(uint8_t* out);
    bool U16(uint16_t* out);
    bool U32(uint32_t* out);
    bool F32(float* out);
    // The next `bytes` bytes (null and failed when they are not all there).
    const uint8_t* Take(uint64_t bytes);
    bool Skip(uint64_t bytes);
    // Skips a NUL-terminated narrow or UTF-16 string that must end inside the range.
    bool SkipNarrowString();
    bool SkipWideString();
    // A NUL-terminated UTF-16 string that must end inside the range: *start gets its
    // first byte (the characters stay little-endian and unaligned in the input; copy
    // them with WideCopy), *chars its length without the NUL. The cursor moves past
    // the NUL.
    bool WideString(const uint8_t** start, uint32_t* chars);
    // Copies `chars` little-endian UTF-16 characters from bytes into out.
    static void WideCopy(char16_t* out, const uint8_t* bytes, uint32_t chars);
    void Fail() { m_failed = true; }

private:
    const uint8_t* m_data;
    size_t m_bytes;
    size_t m_at = 0;
    bool m_failed = false;
};
