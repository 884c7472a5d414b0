// Endian: little-endian loads and stores of 16-, 32- and 64-bit values on byte
// pointers.
//
// Every file and wire record of the program keeps its exact bytes, least significant
// byte first, at any alignment. Records are read and written field by field through
// these helpers, never by copying a structure, so the host's byte order and padding
// never reach a file or a socket.
#pragma once

#include <cstdint>

inline uint32_t LoadLe16(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline uint64_t LoadLe64(const uint8_t* p) {
    return (uint64_t)LoadLe32(p) | (uint64_t)LoadLe32(p + 4) << 32;
}

inline void StoreLe16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, (uint32_t)v);
    StoreLe32(p + 4, (uint32_t)(v >> 32));
}
