// TextTestFont: a box font for the text-layout tests, the fuzz target and the
// benchmark: range files, written with the glyph encoder, for printable ASCII, Latin-1,
// the general punctuation and the East Asian punctuation of the line-break tables, the
// kana, a dozen CJK ideographs, a dozen Hangul syllables and the full-width forms.
//
// Every glyph is a box under a 10-pixel cell: letters 7 pixels wide and everything
// else 8, so that with the engine's one-texel gap after a letter each character
// advances 8 texels (a letter after another character 9); a space advances 3. Wide
// (East Asian) glyphs are hollow, narrow ones solid, so the two kinds are told apart
// in a picture.
//
// Header-only and free of GoogleTest.
#pragma once

#include "Base/Os/Posix/OsPath.h"
#include "Engine/Frame/Frame.h"
#include "Tests/Fixtures/FntGlyphWriter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t kTextFontCell = 10; // cell height in pixels
constexpr uint32_t kTextFontWidth = 8; // cell width given to the engine font

struct TextTestRange {
    char16_t first;
    char16_t end; // the termination character
    const char* name;
};

// The ranges in file order.
inline const TextTestRange kTextTestRanges[] = {
    {0x21, 0x7F, "ascii.rng"},      {0xA1, 0x100, "latin1.rng"},  {0x2010, 0x2040, "punct.rng"},
    {0x3000, 0x3020, "cjkp.rng"},   {0x3041, 0x3100, "kana.rng"}, {0x4E00, 0x4E0C, "han.rng"},
    {0xAC00, 0xAC0C, "hangul.rng"}, {0xFF01, 0xFFE7, "wide.rng"},
};

inline bool TextTestIsWide(char16_t ch) {
    return ch >= 0x3000;
}

inline bool TextTestIsLetter(char16_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= 192 && ch <= 383);
}

inline std::vector<uint8_t> TextTestGlyph(char16_t ch) {
    const unsigned width = TextTestIsLetter(ch) ? kTextFontWidth - 1 : kTextFontWidth;
    const unsigned height = kTextFontCell - 2;
    std::vector<uint8_t> box(width * height, 0xFF);
    if (TextTestIsWide(ch))
        for (unsigned y = 1; y + 1 < height; ++y)
            for (unsigned x = 1; x + 1 < width; ++x)
                box[y * width + x] = 0;
    return FntEncodeGlyph(box.data(), width, height, 1);
}

// The bytes of one range file.
inline std::vector<uint8_t> TextTestRangeFile(const TextTestRange& range) {
    std::vector<std::vector<uint8_t>> records;
    for (uint32_t ch = range.first; ch < range.end; ++ch)
        records.push_back(TextTestGlyph((char16_t)ch));
    return FntJoinRecords(records);
}

// Writes the box font's range files into folder (adding their paths to written, which
// may be null) and describes them as font fontIndex of font set 0, scale step 0.
// False when a file cannot be written or named.
inline bool TextTestDescribeBoxFont(const std::string& folder, uint32_t fontIndex, std::vector<std::string>* written) {
    std::vector<std::u16string> names;
    std::vector<FrameCharRange> ranges;
    for (const TextTestRange& range : kTextTestRanges) {
        const std::string posix = folder + "/" + range.name;
        const std::vector<uint8_t> bytes = TextTestRangeFile(range);
        FILE* file = fopen(posix.c_str(), "wb");
        if (!file)
            return false;
        const bool whole = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (fclose(file) != 0 || !whole)
            return false;
        if (written)
            written->push_back(posix);
        char16_t wide[MAX_PATH];
        if (!OsPathFromPosix(posix.c_str(), wide, MAX_PATH))
            return false;
        names.push_back(wide);
        ranges.push_back(FrameCharRange{range.first, range.end});
    }
    std::vector<const char16_t*> pointers;
    for (const std::u16string& name : names)
        pointers.push_back(name.c_str());
    FrameFontRegister(0, 0, fontIndex, 0, FrameFontExtents{kTextFontWidth, kTextFontCell}, (uint32_t)pointers.size(),
                      pointers.data(), ranges.data());
    return true;
}
