// FuzzChunks: cuts a fuzz input into the pieces a stream receiver is handed, so
// targets of stream parsers see messages split at every position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzChunks {
    std::vector<uint8_t> payload;
    std::vector<size_t> cuts; // sorted offsets into payload, 0 and payload.size() included
};

// Reads up to `splits` little-endian 16-bit cut positions from data[1...], then
// takes the rest of the input as the payload. Each cut is folded into the payload.
inline FuzzChunks FuzzSplitInput(const uint8_t* data, size_t size, unsigned splits) {
    FuzzChunks chunks;
    size_t at = 1;
    for (unsigned k = 0; k < splits && at + 2 <= size; ++k, at += 2)
        chunks.cuts.push_back((size_t)data[at] | (size_t)data[at + 1] << 8);
    chunks.payload.assign(data + at, data + size);
    for (size_t& cut : chunks.cuts)
        cut = chunks.payload.empty() ? 0 : cut % (chunks.payload.size() + 1);
    chunks.cuts.push_back(0);
    chunks.cuts.push_back(chunks.payload.size());
    std::sort(chunks.cuts.begin(), chunks.cuts.end());
    return chunks;
}
