// FntDefaultGlyphs: the built-in font's glyph data as the regeneration command
// writes it: each printable character from 33 to 126 drawn alone by the dialog
// windows' bitmap font into one cell, read back as full or no coverage, and encoded by
// the glyph encoder of the test fixtures. The test of the kept data builds the same.
//
// The glyph record keeps a y offset but no x offset, and the font's pen sets glyphs
// other than letters edge to edge (letters are kerned by their profiles and spaced by
// the font's extra advance). So letters are cut to the box of their ink, while every
// other glyph keeps the cell's full width: its blank columns are its side bearings,
// and ':' ';' or '{' '|' '}' stand apart as they do in the dialogs.
//
// The dialogs' bitmaps sit on the cell's baseline (row 7 of 9) with nothing below it;
// here the letters with descenders take their own drawings, whose tails reach the
// cell's last row.
#pragma once

#include "Base/Os/Posix/OsWindow.h"
#include "Tests/Fixtures/FntGlyphWriter.h"

#include <cstdint>
#include <vector>

namespace fntdefault {

constexpr unsigned kCellWidth = 6, kCellHeight = 9;
constexpr unsigned kFirst = 33, kTerm = 127;
constexpr unsigned kXHeightRow = 3; // the cell row where 'a' .. 'z' without ascenders start

// Rows from the x-height down to the cell's last row, bit 4 the leftmost column.
struct Descender {
    char ch;
    uint8_t rows[kCellHeight - kXHeightRow];
};
// clang-format off
constexpr Descender kDescenders[] = {
    {'g', {0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'j', {0x06, 0x02, 0x02, 0x02, 0x12, 0x0C}}, // and its dot, two rows above
    {'p', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01}},
    {'y', {0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
};
// clang-format on

inline bool IsLetter(unsigned ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Replaces the cell of a letter with a descender by its own drawing.
inline void DrawDescender(unsigned ch, uint8_t* cell) {
    for (const Descender& d : kDescenders) {
        if ((unsigned char)d.ch != ch)
            continue;
        for (unsigned i = 0; i < kCellWidth * kCellHeight; ++i)
            if (ch != 'j' || i >= kCellWidth * (kXHeightRow - 1)) // j keeps its dot
                cell[i] = 0;
        for (unsigned r = 0; r < kCellHeight - kXHeightRow; ++r)
            for (unsigned x = 0; x < 5; ++x)
                if (d.rows[r] & (0x10 >> x))
                    cell[(kXHeightRow + r) * kCellWidth + x] = 0xFF;
    }
}

// A glyph that keeps the cell's columns, cut to the rows of its ink.
inline std::vector<uint8_t> EncodeFullWidth(const uint8_t* cell) {
    unsigned y0 = kCellHeight, y1 = 0;
    for (unsigned y = 0; y < kCellHeight; ++y)
        for (unsigned x = 0; x < kCellWidth; ++x)
            if (cell[y * kCellWidth + x]) {
                y0 = y < y0 ? y : y0;
                y1 = y + 1;
            }
    if (y0 >= y1)
        return {};
    return FntEncodeGlyph(cell + y0 * kCellWidth, kCellWidth, y1 - y0, y0);
}

// The records of every glyph joined; empty when a character has no ink (its code in
// *inkless).
inline std::vector<uint8_t> BuildData(unsigned* inkless) {
    const OsWindowFontBackEnd* backEnd = OsWindowGetBuiltInFontBackEnd();
    void* font = backEnd->create(kCellHeight, false, false);
    std::vector<std::vector<uint8_t>> records;
    for (unsigned ch = kFirst; ch < kTerm; ++ch) {
        uint8_t pixels[kCellWidth * kCellHeight * 3] = {};
        const char text[2] = {(char)ch, 0};
        const OsWindowRect clip = {0, 0, (int32_t)kCellWidth, (int32_t)kCellHeight};
        backEnd->draw(font, pixels, kCellWidth, kCellHeight, 0, 0, text, 1, 0xFFFFFFFF, &clip);
        uint8_t cell[kCellWidth * kCellHeight];
        for (unsigned i = 0; i < kCellWidth * kCellHeight; ++i)
            cell[i] = pixels[3 * i] ? 0xFF : 0x00;
        DrawDescender(ch, cell);
        std::vector<uint8_t> record =
            IsLetter(ch) ? FntEncodeCellGlyph(cell, kCellWidth, kCellHeight) : EncodeFullWidth(cell);
        if (record.empty()) {
            if (inkless)
                *inkless = ch;
            backEnd->destroy(font);
            return {};
        }
        records.push_back(record);
    }
    backEnd->destroy(font);
    return FntJoinRecords(records);
}

} // namespace fntdefault
