// ImgBltModel: the channel tables of the conversions into and out of ARGB 8888,
// written out pixel by pixel as the reference of the blit tests, and the small helpers
// those tests share.
#pragma once

#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace imgbltmodel {

// Bytes of one pixel of a packed format, of one block of a block format.
inline unsigned BytesOf(unsigned format) {
    return ImgFmtGetBitsPerPixel(format) / 8;
}
inline unsigned BlockBytes(unsigned format) {
    return ImgFmtGetBitsPerPixel(format) * 2;
}

// A pixel of `bytes` bytes, little-endian.
inline uint32_t Get(const uint8_t* p, unsigned bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}
inline void Put(uint8_t* p, unsigned bytes, uint32_t v) {
    std::memcpy(p, &v, bytes);
}

// Little-endian bytes of 32-bit words (a block from its words).
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i)
            out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

// The registered routine of a triple run once, without palettes.
inline void RunRoutine(unsigned dest, unsigned source, uint32_t flags, void* d, size_t destPitch, const void* s,
                       size_t sourcePitch, ImgDims dims) {
    const ImgBltRoutine* routine = ImgBltFind(dest, source, flags);
    ASSERT_TRUE(routine) << dest << " from " << source << " flags " << flags;
    routine->Blt(d, nullptr, nullptr, destPitch, s, nullptr, sourcePitch, dims);
}

inline uint32_t Up4(uint32_t v) {
    return 17 * v;
}
inline uint32_t Up5(uint32_t v) {
    return 8 * v + v / 4;
}
inline uint32_t Up6(uint32_t v) {
    return 4 * v + v / 16;
}
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The channel table, one row per source format.
inline uint32_t WidenModel(unsigned format, uint32_t v) {
    switch (format) {
        case GR_FORMAT_ARGB8888:
            return v;
        case GR_FORMAT_XRGB8888:
            return v | 0xff000000;
        case GR_FORMAT_ARGB4444:
            return Argb(Up4(v >> 12), Up4((v >> 8) & 15), Up4((v >> 4) & 15), Up4(v & 15));
        case GR_FORMAT_ARGB1555:
            return Argb(v & 0x8000 ? 255 : 0, Up5((v >> 10) & 31), Up5((v >> 5) & 31), Up5(v & 31));
        case GR_FORMAT_RGB888:
            return Argb(255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
        case GR_FORMAT_RGB565:
            return Argb(255, Up5(v >> 11), Up6((v >> 5) & 63), Up5(v & 31));
        case GR_FORMAT_RGB555:
            return Argb(255, Up5((v >> 10) & 31), Up5((v >> 5) & 31), Up5(v & 31));
        case GR_FORMAT_AL88:
            return Argb(v >> 8, v & 255, v & 255, v & 255);
        case GR_FORMAT_AL44:
            return Argb(Up4(v >> 4), Up4(v & 15), Up4(v & 15), Up4(v & 15));
        case GR_FORMAT_AL8:
            return Argb(v, v, v, v);
        case GR_FORMAT_L8:
            return Argb(255, v, v, v);
        case GR_FORMAT_A8:
            return Argb(v, 255, 255, 255);
        case GR_FORMAT_VU88: {
            int u = (int8_t)(v & 255), w = (int8_t)(v >> 8);
            return Argb(255, (uint32_t)(u + 128) % 256, (uint32_t)(w + 128) % 256, 255);
        }
    }
    return 0;
}

inline uint32_t Down4(uint32_t c) {
    return (c - c / 16 + 8) >> 4;
}
inline uint32_t Down5(uint32_t c) {
    return (c - c / 32 + 4) >> 3;
}
inline uint32_t Down6(uint32_t c) {
    return (c - c / 64 + 2) >> 2;
}

inline uint32_t Luminance(uint32_t v) {
    return (14443 * ((v >> 16) & 255) + 46649 * ((v >> 8) & 255) + 4701 * (v & 255)) >> 16;
}

// The packed value an ARGB 8888 pixel narrows to (P 8 through an inverse table).
inline uint32_t NarrowModel(unsigned format, uint32_t v, const uint8_t* inverse = nullptr) {
    const uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    switch (format) {
        case GR_FORMAT_ARGB8888:
        case GR_FORMAT_XRGB8888:
            return v;
        case GR_FORMAT_ARGB4444:
            return Down4(a) << 12 | Down4(r) << 8 | Down4(g) << 4 | Down4(b);
        case GR_FORMAT_ARGB1555:
            return (a >= 128 ? 0x8000 : 0) | Down5(r) << 10 | Down5(g) << 5 | Down5(b);
        case GR_FORMAT_RGB888:
            return v & 0xffffff;
        case GR_FORMAT_RGB565:
            return Down5(r) << 11 | Down6(g) << 5 | Down5(b);
        case GR_FORMAT_RGB555:
            return Down5(r) << 10 | Down5(g) << 5 | Down5(b);
        case GR_FORMAT_AL88:
            return a << 8 | Luminance(v);
        case GR_FORMAT_AL44:
            return Down4(a) << 4 | Down4(Luminance(v));
        case GR_FORMAT_AL8:
        case GR_FORMAT_L8:
            return Luminance(v);
        case GR_FORMAT_A8:
            return a;
        case GR_FORMAT_P8:
            return inverse[a >= 128 ? (Down5(r) << 11 | Down6(g) << 5 | Down5(b)) : 65536];
        case GR_FORMAT_VU88:
            return (uint32_t)(uint8_t)(r - 128) | (uint32_t)(uint8_t)(g - 128) << 8;
    }
    return 0;
}

} // namespace imgbltmodel
