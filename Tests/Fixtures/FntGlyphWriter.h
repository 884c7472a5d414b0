// FntGlyphWriter: the glyph encoder: coverage bitmaps into run-length coded glyph
// records and range files, for the tests, the fuzz seeds and the command that
// regenerates the built-in font's data.
//
// It works from the record format alone and shares no code with the reader: nibbles
// low first, the y offset, width - 1 and height - 1 as small numbers (below 8 one
// nibble, else (n & 7) + 8 x the next nibble), a run type, then the pixels row by row
// as runs (type 0 and 15: alternating 0x00 and 0xFF, starting with 0x00 or 0xFF) or
// level nibbles (type 1: levels 0 and 15 carry a run, the others are one pixel). A
// run length L is nibbles adding up to L - 1, every one but the last 15.
//
// Header-only and free of GoogleTest.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

// Coverage of the sixteen levels of run type 1.
inline const uint8_t kFntWriterCoverage[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                                               0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

class FntNibbleWriter {
public:
    void Nibble(unsigned n) {
        n &= 0xF;
        if (m_half)
            bytes.back() = (uint8_t)(bytes.back() | n << 4);
        else
            bytes.push_back((uint8_t)n);
        m_half = !m_half;
    }
    // Values 0 to 127.
    void Small(unsigned v) {
        if (v < 8) {
            Nibble(v);
        } else {
            Nibble(8 | (v & 7));
            Nibble(v >> 3);
        }
    }
    // L >= 1 (0 writes nothing).
    void Run(uint32_t length) {
        if (!length)
            return;
        uint32_t rest = length - 1;
        while (rest >= 15) {
            Nibble(15);
            rest -= 15;
        }
        Nibble(rest);
    }
    unsigned Nibbles() const { return (unsigned)bytes.size() * 2 - (m_half ? 1 : 0); }

    std::vector<uint8_t> bytes;

private:
    bool m_half = false;
};

// The level whose coverage is nearest.
inline unsigned FntWriterLevel(uint8_t coverage) {
    unsigned best = 0;
    for (unsigned k = 1; k < 16; ++k)
        if (std::abs((int)kFntWriterCoverage[k] - coverage) < std::abs((int)kFntWriterCoverage[best] - coverage))
            best = k;
    return best;
}

// Encodes width x height pixels (1 to 128 each) of coverage, rows top down, under a y
// offset (0 to 127). runType -1 picks one: 0 or 15 when every pixel is 0x00 or 0xFF
// (by the first pixel), else 1. A forced type 0 or 15 needs such pixels; any other
// forced value is written as given and the pixels as type 1.
inline std::vector<uint8_t> FntEncodeGlyph(const uint8_t* pixels, unsigned width, unsigned height, unsigned yOffset,
                                           int runType = -1) {
    const size_t count = (size_t)width * height;
    bool binary = true;
    for (size_t i = 0; i < count; ++i)
        binary = binary && (pixels[i] == 0 || pixels[i] == 0xFF);
    unsigned type = runType >= 0 ? (unsigned)runType : binary ? (pixels[0] ? 15u : 0u) : 1u;
    FntNibbleWriter w;
    w.Small(yOffset);
    w.Small(width - 1);
    w.Small(height - 1);
    w.Nibble(type);
    if (type == 0 || type == 15) {
        uint8_t expect = type == 0 ? 0x00 : 0xFF;
        for (size_t i = 0; i < count;) {
            size_t run = 0;
            while (i + run < count && pixels[i + run] == expect)
                ++run;
            // A run of the other coverage only ever starts the record's turn: the
            // alternation cannot skip a colour, so an empty run never happens here
            // except at the very start, which the choice of type avoids.
            w.Run((uint32_t)run);
            i += run;
            expect ^= 0xFF;
        }
    } else {
        for (size_t i = 0; i < count;) {
            const unsigned level = FntWriterLevel(pixels[i]);
            if (level == 0 || level == 15) {
                size_t run = 1;
                while (i + run < count && FntWriterLevel(pixels[i + run]) == level)
                    ++run;
                w.Nibble(level);
                w.Run((uint32_t)run);
                i += run;
            } else {
                w.Nibble(level);
                ++i;
            }
        }
    }
    return w.bytes;
}

// A glyph cut from a cell bitmap (cellWidth x cellHeight coverage, rows top down) to
// the box of its ink; an empty cell gives an empty vector.
inline std::vector<uint8_t> FntEncodeCellGlyph(const uint8_t* cell, unsigned cellWidth, unsigned cellHeight) {
    unsigned x0 = cellWidth, y0 = cellHeight, x1 = 0, y1 = 0;
    for (unsigned y = 0; y < cellHeight; ++y)
        for (unsigned x = 0; x < cellWidth; ++x)
            if (cell[y * cellWidth + x]) {
                x0 = x < x0 ? x : x0;
                y0 = y < y0 ? y : y0;
                x1 = x + 1 > x1 ? x + 1 : x1;
                y1 = y + 1 > y1 ? y + 1 : y1;
            }
    if (x0 >= x1)
        return {};
    std::vector<uint8_t> box;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            box.push_back(cell[y * cellWidth + x]);
    return FntEncodeGlyph(box.data(), x1 - x0, y1 - y0, y0);
}

// Records one after another: a range file.
inline std::vector<uint8_t> FntJoinRecords(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& record : records)
        out.insert(out.end(), record.begin(), record.end());
    return out;
}
