// GrFontLocal: the insides of the fonts, for their own files and their tests: the
// built-in font's data, the clock the range purge and the call-rate watch read, and
// views of a font's state.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

// The built-in font (GrFontDefaultData.cpp, written by Tools/FntDefaultGen).
extern const uint32_t g_grFontDefaultCell[2];
extern const uint16_t g_grFontDefaultFirst;
extern const uint32_t g_grFontDefaultBytes;
extern const uint8_t g_grFontDefaultData[];

// The millisecond clock of the fonts (null: TimeGetMs).
typedef uint32_t (*GrFontClockProc)();
void GrFontSetClock(GrFontClockProc clock);

void GrFontStartup();
void GrFontShutdown();

// Range types.
enum : uint32_t {
    GR_FONT_RANGE_LOADED = 0,
    GR_FONT_RANGE_FAILED = 1,
    GR_FONT_RANGE_UNREAD = 2,
    GR_FONT_RANGE_BUILT_IN = 3,
    GR_FONT_RANGE_RELEASED = 4,
};

// Tests: a range's type and termination character (0xFFFFFFFF for a bad index), the
// font's levels, the sheets of the glyph-sheet cache.
uint32_t GrFontGetRangeType(HGrFont font, unsigned range);
uint32_t GrFontGetRangeTerm(HGrFont font, unsigned range);
void GrFontGetLevels(HGrFont font, uint8_t levels[4]);
unsigned GrFontGetSheetCount();

// Tests: where the pen puts each character of a text (texels; -1 for a mnemonic
// underscore that is skipped), and whether a glyph is drawn there.
struct GrFontPlacement {
    int32_t x;
    bool glyph;
    bool underlined;
};
unsigned GrFontGetPlacements(HGrFont font, const char16_t* text, unsigned charCount, uint32_t flags,
                             GrFontPlacement* out, unsigned max);
