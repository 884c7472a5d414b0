// ImgBltLocal: the blit routine registry's records, the families' row tables, and the
// registry's start-up step, for the image library's own files and its tests.
//
// One routine object per (destination format, source format, flags). The registry is
// a THash keyed by ((sourceFormat << 3) | destFormat) << 3 | bltFlags; the fields
// overlap in that key (ARGB 8888 from XRGB 8888 and AL 88 from ARGB 8888 share one),
// so a lookup compares all three fields after the key.
//
// Routines trust the dispatch: they get raw addresses of the rectangle's first pixel
// or block, byte pitches (between rows of blocks for DXT) and the rectangle's size in
// pixels, and they neither check nor allocate.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Img/Img.h"

struct ImgBltRoutine;

// The routine's one operation.
typedef void (*ImgBltFn)(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t* destPalette,
                         const uint8_t* destInverse, size_t destPitch, const uint8_t* source,
                         const uint32_t* sourcePalette, size_t sourcePitch, ImgDims dims);

// A family's constant description of one routine.
struct ImgBltRow {
    uint32_t destFormat;
    uint32_t sourceFormat;
    uint32_t bltFlags;
    ImgBltFn blt;
};

struct ImgBltRoutine {
    uint32_t m_destFormat;
    uint32_t m_sourceFormat;
    uint32_t m_bltFlags;
    ImgBltFn m_blt;
    uint32_t m_hashKey; // set when linked in
    THashLink m_link;

    void Blt(void* dest, const uint32_t* destPalette, const uint8_t* destInverse, size_t destPitch, const void* source,
             const uint32_t* sourcePalette, size_t sourcePitch, ImgDims dims) const {
        m_blt(this, (uint8_t*)dest, destPalette, destInverse, destPitch, (const uint8_t*)source, sourcePalette,
              sourcePitch, dims);
    }
};

// The registry's key of a triple.
uint32_t ImgBltKey(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);
// The routine of a triple, or null (also before the start-up step has run).
const ImgBltRoutine* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags);
// Every registered routine, in the order registered.
const ImgBltRoutine* ImgBltFirst();
const ImgBltRoutine* ImgBltNext(const ImgBltRoutine* routine);

// The families' rows (each family's file defines its table).
extern const ImgBltRow g_imgBltSameRows[]; // same-format copies and partial block updates
extern const unsigned g_imgBltSameRowCount;
extern const ImgBltRow g_imgBltToArgbRows[]; // packed formats widened into ARGB 8888
extern const unsigned g_imgBltToArgbRowCount;
extern const ImgBltRow g_imgBltFromArgbRows[]; // ARGB 8888 narrowed into packed formats
extern const unsigned g_imgBltFromArgbRowCount;

extern const ImgBltRow g_imgBltDxtDecodeRows[]; // block formats decoded into packed formats
extern const unsigned g_imgBltDxtDecodeRowCount;
extern const ImgBltRow g_imgBltDxtEncodeRows[]; // packed formats encoded into block formats
extern const unsigned g_imgBltDxtEncodeRowCount;
extern const ImgBltRow g_imgBltDxtTranscodeRows[]; // block formats into other block formats
extern const unsigned g_imgBltDxtTranscodeRowCount;
extern const ImgBltRow g_imgBltBlendRows[]; // blends onto packed formats
extern const unsigned g_imgBltBlendRowCount;
extern const ImgBltRow g_imgBltDirectRows[]; // packed formats into packed formats in one pass
extern const unsigned g_imgBltDirectRowCount;
extern const ImgBltRow g_imgBltBlendDxtRows[]; // blends onto block formats
extern const unsigned g_imgBltBlendDxtRowCount;

// One pixel mapped between a packed format and ARGB 8888 by the conversion routines'
// rules: the narrowing of a packed destination (null for P 8 and R 32F, which have
// none of their own) and the widening of a packed source (null for P 8 and R 32F).
typedef uint32_t (*ImgBltPixelMap)(uint32_t value);
ImgBltPixelMap ImgBltNarrowMap(unsigned destFormat);
ImgBltPixelMap ImgBltWidenMap(unsigned sourceFormat);
// The P 8 index of an ARGB 8888 colour through a destination's inverse palette: the
// colour's RGB 565 entry from alpha 128 up, the transparent entry below.
uint8_t ImgBltInverseIndex(const uint8_t* inverse, uint32_t color);

// Whether a colour block (of any block format) is in four-colour order: color0 above
// color1.
bool ImgBltDxtFourColours(const uint8_t* colorBlock);
// True when a 16-byte format's colour block shows the same opaque texels as a DXT1
// block: four colours, or three with no texel of index 3 (which DXT1 reads as
// transparent). Only such a block may be copied into DXT1 as it stands.
bool ImgBltDxtColoursReadAlikeInDxt1(const uint8_t* colorBlock);

// The four colours of a colour block's palette as ARGB 8888 (alpha 255, and 0 for
// index 3 of a three-colour block), from its RGB 565 endpoints; equal to the block
// codec's palette.
void ImgBltDxtColorPalette(uint32_t* palette, uint32_t color0, uint32_t color1, bool fourColors);
// The 16 ARGB 8888 texels of one block of a block format, by the blits' texel rule of
// that format: the block codec's decoding, except that DXTA reads white with its
// alpha and DXTN takes its red from the alpha block (alpha 255).
void ImgBltDxtDecodeTexels(uint32_t* texels, const uint8_t* block, unsigned format);
// Encodes 16 texels (which may be changed) as a lone 8-byte colour block at `block`,
// with the block kind and alpha mode given (the kind must not add an alpha block).
void ImgBltDxtEncodeColorBlock(uint8_t* block, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode);
// Encodes 16 texels (which may be changed) with the block kind and alpha mode given and
// writes every word of the block at `block`.
void ImgBltDxtEncodeWhole(uint8_t* block, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode);
// What the words of an 8-byte alpha block say of the whole block before any decoding:
// explicit alpha is opaque when every nibble is 15 and transparent when every one is
// 0; interpolated alpha is opaque with alpha0 = 255 and every index 0, or with
// alpha0 <= alpha1 and every index 7, and transparent with alpha1 = 0 and every index
// 1, or with alpha0 = 0 and every index 0. Other encodings of a uniform block are
// mixed.
enum ImgBltAlphaClass { IMG_BLT_ALPHA_MIXED, IMG_BLT_ALPHA_OPAQUE, IMG_BLT_ALPHA_TRANSPARENT };
ImgBltAlphaClass ImgBltDxtAlphaClass(const uint8_t* alphaBlock, bool interpolated);
// The 16 texels of a block whose top-left pixel is `pixel`, read through `read` from
// pixels `bytes` wide with rows `pitch` apart; only `columns` x `rows` pixels (1 to 4
// each) lie inside the rectangle: the last inside pixel of a row repeats to the right,
// and rows below the rectangle take the last texel of the row above. Nothing outside
// is read.
void ImgBltDxtGather(uint32_t* texels, const uint8_t* pixel, size_t pitch, unsigned bytes, ImgBltPixelMap read,
                     uint32_t columns, uint32_t rows);

// Blending by a 4-bit weight: w = (alpha x 15 + 128) / 255 (0 to 15) gives the source
// row w of g_alphaBlendTable and the destination row 15 - w, whose entries for one
// value add up to that value, so a blend of two channels never exceeds 255.
inline uint32_t ImgBltBlendWeight(uint32_t alpha) {
    return (alpha * 15 + 128) / 255;
}
// The red, green and blue bytes of an ARGB 8888 value through row w of the blend
// table, as a 24-bit colour (the alpha byte is dropped).
inline uint32_t ImgBltBlendScale(uint32_t color, unsigned w) {
    const uint32_t* row = g_alphaBlendTable[w];
    return row[(color >> 16) & 0xff] << 16 | row[(color >> 8) & 0xff] << 8 | row[color & 0xff];
}

// Walks a rectangle of pixels block by block over a block-format destination:
// visit(block, pixel, columns, rows) gets each destination block (`step` bytes apart
// in a row of blocks, rows of blocks `destPitch` apart), the source pixel at the
// block's top-left corner (`sourceBytes` wide, rows `sourcePitch` apart) and how many
// columns and rows of the block (1 to 4 each) lie inside the rectangle.
template <class Visit>
void ImgBltPixelBlockWalk(uint8_t* dest, size_t destPitch, size_t step, const uint8_t* source, size_t sourcePitch,
                          unsigned sourceBytes, ImgDims dims, Visit visit) {
    for (uint32_t by = 0; by < dims.y; by += 4, dest += destPitch, source += 4 * sourcePitch) {
        const uint32_t rows = dims.y - by < 4 ? dims.y - by : 4;
        uint8_t* block = dest;
        for (uint32_t bx = 0; bx < dims.x; bx += 4, block += step)
            visit(block, source + (size_t)bx * sourceBytes, dims.x - bx < 4 ? dims.x - bx : 4, rows);
    }
}

// Start-up and exit steps of the registry, run from g_startupImg.
void ImgBltStartup();
void ImgBltShutdown();
