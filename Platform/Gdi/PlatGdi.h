// PlatGdi: stand-in for the little of GDI the performance overlay uses to render its
// labels: a 32-bit buffer in place of a DIB section, a font by face and pixel height,
// and text drawn white on black.
//
// The glyphs come from the platform layer's built-in dialog font (whatever face is
// asked for, which is kept only as a record), so shapes differ from the system's;
// positions, line heights and colours are what callers asked for.
#pragma once

#include <cstdint>

struct PlatGdiDib;
struct PlatGdiFont;

// A black buffer of width x height 32-bit pixels (0x00RRGGBB), rows top down; null
// for an empty or oversized request.
PlatGdiDib* PlatGdiCreateDib(unsigned width, unsigned height);
void PlatGdiDeleteDib(PlatGdiDib* dib);
const uint32_t* PlatGdiDibBits(const PlatGdiDib* dib);

// A font of this face and cell height in pixels; null when the glyph source has none.
PlatGdiFont* PlatGdiCreateFont(const char* face, unsigned height);
void PlatGdiDeleteFont(PlatGdiFont* font);
const char* PlatGdiFontFace(const PlatGdiFont* font);

// Draws text (UTF-16) white with its cell's top-left corner at (x, y), clipped to the
// buffer.
void PlatGdiTextOut(PlatGdiDib* dib, PlatGdiFont* font, int x, int y, const char16_t* text);
