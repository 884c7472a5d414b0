// FuzzReader: reads a fuzz input field by field, little-endian; bytes past the end
// read as zeros, so every input describes a whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    void Bytes(void* out, size_t n) {
        uint8_t* o = (uint8_t*)out;
        for (size_t i = 0; i < n; ++i)
            o[i] = at < size ? data[at++] : 0;
    }
    uint32_t U8() {
        uint8_t v;
        Bytes(&v, 1);
        return v;
    }
    uint32_t U16() { return U8() | U8() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    // Any bit pattern: NaN, infinities and subnormals included.
    float F32() {
        const uint32_t bits = U32();
        float v;
        memcpy(&v, &bits, sizeof(v));
        return v;
    }
    bool AtEnd() const { return at >= size; }
};

template <class E>
std::vector<E> FuzzReadArray(FuzzReader* in, size_t count) {
    std::vector<E> out(count);
    if (count)
        in->Bytes(out.data(), count * sizeof(E));
    return out;
}
