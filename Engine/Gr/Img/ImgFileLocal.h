// ImgFileLocal: what the image file codecs share: little-endian field access, the
// checks every identify makes before it accepts a header, and the once-only log of a
// decoder that meets data ending early.
#pragma once

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Engine/Gr/Img/Img.h"

#include <cstddef>
#include <cstdint>

inline uint32_t ImgLoad16(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}
inline uint32_t ImgLoad32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void ImgStore16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void ImgStore32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// True when an image of these dims can be laid out: no zero side (the level count of
// such dims is a program fault) and a whole chain (six faces for a cube) below
// MAX_ALLOC, so the few bytes of a header cannot make the loader allocate a size that
// wrapped or run into an assertion.
inline bool ImgFileDimsFit(unsigned format, ImgDims dims, bool cube) {
    if (!dims.x || !dims.y)
        return false;
    const uint64_t need = cube ? ImgMemCalcCubeSize(format, dims, 0) : ImgMemCalcSize(format, dims, 0, true);
    return need < MAX_ALLOC;
}

// True when `dataBytes` of coded pixel data reach `minimumBytes`, the fewest bytes the
// format's longest codes describe an image of `dims` in; otherwise logs the refusal
// under `module`. A header's dims are only a claim: run-length data that cannot
// describe them must not make the loader allocate and fill gigabytes for a few bytes.
bool ImgFileDataDescribes(const char* module, ImgDims dims, uint64_t dataBytes, uint64_t minimumBytes);

// Byte size of a file the savers write, or 0 when it does not fit an array.
inline unsigned ImgFileArrayBytes(uint64_t bytes) {
    return bytes < MAX_ALLOC ? (unsigned)bytes : 0;
}

// Logs the first problem a decoder meets with its data; later ones are dropped.
class ImgFileLog {
public:
    explicit ImgFileLog(const char* module) : m_module(module) {}
    void Report(const char* what, uint64_t a, uint64_t b);

private:
    const char* m_module;
    bool m_reported = false;
};
