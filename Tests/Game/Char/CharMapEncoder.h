// CharMapEncoder: writes explored-map streams for tests and the fuzz corpus, from a grid
// of cells or from raw run codes: one segment per band of 16 rows (a u16 byte length,
// then the run codes); runs alternate unexplored and explored starting unexplored; a
// run length is written as 255s and a last byte below 255, the first run of a segment
// as its length and every later one as its length - 1. Pieces carry the bytes in
// little-endian words, as message 137 does.
#pragma once

#include <cstdint>
#include <vector>

namespace CharMapEncoder {

inline void PutRun(std::vector<uint8_t>* out, uint32_t code) {
    while (code >= 255) {
        out->push_back(255);
        code -= 255;
    }
    out->push_back((uint8_t)code);
}

// One segment's bytes (length first) from its run codes as they stand.
inline std::vector<uint8_t> Segment(const std::vector<uint8_t>& codes) {
    std::vector<uint8_t> out = {(uint8_t)codes.size(), (uint8_t)(codes.size() >> 8)};
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// The stream of a grid of x by y cells (cells[row * x + column], true = explored).
inline std::vector<uint8_t> Encode(uint32_t x, uint32_t y, const std::vector<bool>& cells) {
    std::vector<uint8_t> stream;
    for (uint32_t band = 0; band < y / 16; ++band) {
        std::vector<uint8_t> codes;
        const uint32_t first = band * 16 * x, end = first + 16 * x;
        bool value = false, firstRun = true;
        uint32_t at = first;
        while (at < end) {
            uint32_t length = 0;
            while (at + length < end && cells[at + length] == value)
                ++length;
            PutRun(&codes, firstRun ? length : length - 1);
            firstRun = false;
            at += length;
            value = !value;
        }
        const std::vector<uint8_t> segment = Segment(codes);
        stream.insert(stream.end(), segment.begin(), segment.end());
    }
    return stream;
}

// The stream cut into pieces of at most maxWords words (the last one padded with zeros).
inline std::vector<std::vector<uint32_t>> Pieces(const std::vector<uint8_t>& stream, uint32_t maxWords) {
    std::vector<std::vector<uint32_t>> pieces;
    std::vector<uint32_t> words((stream.size() + 3) / 4, 0);
    for (size_t k = 0; k < stream.size(); ++k)
        words[k / 4] |= (uint32_t)stream[k] << (8 * (k % 4));
    for (size_t at = 0; at < words.size(); at += maxWords)
        pieces.emplace_back(words.begin() + at, words.begin() + (at + maxWords < words.size() ? at + maxWords
                                                                                               : words.size()));
    return pieces;
}

// A fuzz input: the 138 header {x, y, bytes} and each piece as a word count byte and
// its words.
inline std::vector<uint8_t> FuzzInput(uint32_t x, uint32_t y, const std::vector<uint8_t>& stream, uint32_t maxWords) {
    std::vector<uint8_t> out;
    for (uint32_t v : {x, y, (uint32_t)stream.size()})
        for (int k = 0; k < 4; ++k)
            out.push_back((uint8_t)(v >> (8 * k)));
    for (const std::vector<uint32_t>& piece : Pieces(stream, maxWords)) {
        out.push_back((uint8_t)piece.size());
        for (uint32_t w : piece)
            for (int k = 0; k < 4; ++k)
                out.push_back((uint8_t)(w >> (8 * k)));
    }
    return out;
}

} // namespace CharMapEncoder
