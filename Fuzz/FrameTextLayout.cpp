// Fuzz target for the frames' text layout: chat lines and string-file texts reach it
// from outside. Random UTF-16 (unpaired surrogates, newlines, blanks, the punctuation
// of the break tables, East Asian and Latin runs without a break) is laid out in
// random rectangles with random layout flags, font flags, pens and character limits,
// over the box test font and over the engine's default font, with text models built
// now and then. Every run must end without a sanitizer report, consume no more than
// maxChars or the text, and give lines whose consumed count covers the drawn one.
//
// Input: u8 switches (bit 0: the default font's style; bit 1: build models; bit 2:
// use a pen), u8 layout flags (low 5 bits), u8 font flags, u8 unused, i16 x0, i16
// y0, u16 width, u16 height (units of 1/4), i8 pen x, i8 pen y, u16 maxChars (0xFFFF:
// no limit), then the text as little-endian UTF-16 units; a unit 0xFFxx with xx below
// the size of the pick table stands for that table entry.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzScratch.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char16_t kPicks[] = {
    u'\n',  u' ',   u'a',   u'Z',   u'(',   u')',   u'!',   u'.',   0x3001, 0x3002, 0x300C, 0x300D, 0x3041,
    0x30FC, 0x4E00, 0x4E01, 0xAC00, 0xFF08, 0xFF09, 0xFF01, 0xD800, 0xDC00, 0x2019, 0x201C, 0x00B7, 0x3000,
};

FuzzScratch s_scratch;
std::vector<std::string> s_files;

// The font's files; the folder goes after them, with its object.
void RemoveFiles() {
    for (const std::string& file : s_files)
        remove(file.c_str());
}

// Font 0 is the box font (style 0), font 1 has no files and gives the engine's
// default font (style 1).
void Describe() {
    if (!s_scratch.Make("FrameTextLayout"))
        abort();
    atexit(RemoveFiles);
    if (!TextTestDescribeBoxFont(s_scratch.folder, 0, &s_files))
        abort();
    FrameFontRegister(0, 0, 1, 0, FrameFontExtents{6, 14}, 0, nullptr, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, u"body");
    FrameTextStyleRegister(1, 1, 0x10, 0xFF808080, u"small");
}

uint16_t Word(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

} // namespace

// The engine fonts need the graphics core's start-up (libFuzzer's own main runs none).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t HEAD = 18;
    if (size < HEAD)
        return 0;
    if (s_scratch.folder.empty())
        Describe();
    const uint8_t switches = data[0];
    const uint32_t layoutFlags = data[1] & 0x1F;
    const uint32_t fontFlags = data[2];
    const float x0 = (float)(int16_t)Word(data + 4) / 4;
    const float y0 = (float)(int16_t)Word(data + 6) / 4;
    const float width = (float)Word(data + 8) / 4;
    const float height = (float)Word(data + 10) / 4;
    float pen[2] = {(float)(int8_t)data[12], (float)(int8_t)data[13]};
    const uint16_t limit = Word(data + 14);
    const uint32_t maxChars = limit == 0xFFFF ? 0xFFFFFFFF : limit;

    std::vector<char16_t> text;
    for (size_t i = HEAD; i + 1 < size; i += 2) {
        const uint16_t unit = Word(data + i);
        const unsigned pick = unit & 0xFF;
        text.push_back((unit >> 8) == 0xFF && pick < sizeof(kPicks) / sizeof(kPicks[0]) ? kPicks[pick]
                                                                                        : (char16_t)unit);
    }
    text.push_back(0);
    uint32_t length = 0;
    while (text[length])
        ++length;

    FrameRect bounds = {};
    uint32_t chars = 0;
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FrameTextParams::BOUNDS | FrameTextParams::CHARS | FrameTextParams::LINE_DATA, &bounds,
                              &chars, &lines, pen};
    if (switches & 4)
        params.flags |= FrameTextParams::PEN;
    TArray<HGrModel> models;
    FrameTextLayout(switches & 1, text.data(), maxChars, FrameRect{x0, y0, x0 + width, y0 + height}, layoutFlags,
                    fontFlags, 0, &params, switches & 2 ? &models : nullptr);

    if (chars > maxChars || chars > length)
        abort();
    uint32_t consumed = 0;
    for (const FrameTextLine& line : lines) {
        if (line.consumed < line.drawn || line.text != text.data() + consumed)
            abort();
        consumed += line.consumed;
    }
    if (consumed != chars || lines.Count() > FRAME_TEXT_MAX_LINES)
        abort();
    for (HGrModel model : models)
        HandleClose(model);
    // Nothing may outlive the run: the cached fonts hold the glyph sheets.
    FrameFontFlush();
    return 0;
}
