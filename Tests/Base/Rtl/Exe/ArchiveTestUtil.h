// Shared helpers of the archive engine tests.
#pragma once

#include "Tests/Fixtures/ArchiveBuilder.h"

#include <cstring>
#include <random>

inline ArchiveBytes TestData(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ArchiveBytes b(n);
    for (uint8_t& x : b)
        x = (uint8_t)rng();
    return b;
}

inline bool IsMftWrite(const ArchiveRequest& r) {
    return r.kind == REQUEST_WRITE && r.offset && r.data.size() >= 16 && r.data[0] == 0x4d && r.data[1] == 0x66 &&
           r.data[2] == 0x74 && r.data[3] == 0x1a;
}

inline bool IsTailWrite(const ArchiveRequest& r) {
    return r.kind == REQUEST_WRITE && r.offset == ARCHIVE_HEADER_TAIL_OFFSET &&
           r.data.size() == ARCHIVE_HEADER_TAIL_BYTES;
}

inline uint64_t TailOffset(const ArchiveRequest& r) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | r.data[i];
    return v;
}

// A new archive, its first publication completed.
inline ExeArchive* OpenFresh(CArchiveSimDevice* device) {
    ExeArchive* a = device->Open(true);
    device->RunAll();
    return a;
}

inline void Write(ExeArchive* a, uint32_t id, uint8_t stream, const ArchiveBytes& data) {
    uint32_t index = 0;
    ExeArchiveWriteStream(a, id, stream, &index, data.data(), (uint32_t)data.size(), 0);
}
