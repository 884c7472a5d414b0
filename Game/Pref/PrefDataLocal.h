// PrefDataLocal: what the stored-form files of the prefs share (PrefData.cpp,
// PrefDataUpgrade.cpp, PrefDataFile.cpp): the little-endian cursor over received
// bytes and the appends that build blobs. Only Game/Pref includes it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ArrayBytes.h"

#include <cstdint>

namespace PrefData {

// A cursor over bytes from outside: every read checks what is left first and a
// failed read moves nothing.
struct Reader {
    const uint8_t* p;
    unsigned left;

    bool U8(uint8_t* out) {
        if (left < 1)
            return false;
        *out = p[0];
        p += 1;
        left -= 1;
        return true;
    }
    bool U16(uint16_t* out) {
        if (left < 2)
            return false;
        *out = (uint16_t)(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
        return true;
    }
    bool Bytes(unsigned n, const uint8_t** out) {
        if (left < n)
            return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};

inline void PutU8(TArray<uint8_t>* blob, uint8_t value) {
    ArrayAppendByte(blob, &value);
}
inline void PutU16(TArray<uint8_t>* blob, uint16_t value) {
    PutU8(blob, (uint8_t)value);
    PutU8(blob, (uint8_t)(value >> 8));
}
inline void PutBytes(TArray<uint8_t>* blob, const uint8_t* bytes, unsigned n) {
    if (n)
        ArrayAppend(blob, bytes, n);
}
// Overwrites a 16-bit field appended earlier.
inline void PatchU16(TArray<uint8_t>* blob, unsigned at, uint16_t value) {
    blob->Data()[at] = (uint8_t)value;
    blob->Data()[at + 1] = (uint8_t)(value >> 8);
}

// Whether id i is in a mask: bit (i mod 8) of byte (i div 8).
inline bool MaskTest(const uint8_t* mask, unsigned i) {
    return (mask[i / 8] >> (i % 8)) & 1;
}

// Bytes of a packed window record after its flag byte: the x pair in bytes when bit
// 5 is set, else in words; the y pair likewise by bit 6.
inline unsigned PackedPairBytes(uint8_t f) {
    return ((f & 0x20) ? 2u : 4u) + ((f & 0x40) ? 2u : 4u);
}

} // namespace PrefData
