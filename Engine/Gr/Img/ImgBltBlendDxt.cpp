// ImgBltBlendDxt: the blit routines that lay a source over a block-format destination
// (GR_BLT_ALPHA_BLEND): each destination block is decoded, the source texels are
// blended into it and the block is compressed again with the format's own block kind
// and alpha mode. With GR_BLT_PRESERVE_DEST_ALPHA as well the destination keeps its
// alpha and only its colour is blended; with GR_BLT_PRESERVE_DEST_RGB (DXT5 onto
// itself) it keeps its colour and its alpha rises to the larger of the two.
//
// Guarantees:
// - A pixel source (ARGB 8888, or ARGB 4444 widened) changes only the texels inside
//   the rectangle and reads no pixel outside it; the other texels of a block the
//   rectangle cuts keep their decoded value (within the encoder's precision).
// - A block source's alpha words are tested before anything is decoded: a wholly
//   transparent source block leaves the destination block byte for byte; a wholly
//   opaque one is copied (its alpha half alone under GR_BLT_PRESERVE_DEST_RGB, its
//   colour half alone under GR_BLT_PRESERVE_DEST_ALPHA) wherever the copy shows what
//   blending would. Where it would not - a three-colour source colour block whose
//   fourth colour a DXT1 block reads as transparent, or a premultiplied destination
//   whose own alpha stays and is not opaque - the block takes the per-texel path.
// - Blending one texel: a weight w of 0 to 15 from the source alpha (a 4-bit alpha is
//   the weight itself); each colour channel is the source's share at w - or, for a
//   premultiplied source, its stored colour - plus the destination's share at 15 - w,
//   limited to 255; the alpha is the larger of the two, or the destination's own.
// - DXT1 onto DXT1 follows its one-bit alpha: source texels replace or leave the
//   destination texels whole.
// - One decode and one encode per destination block, no allocation.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

namespace {

// Two 24-bit colours added per channel, each channel limited to 255.
uint32_t AddSaturate(uint32_t a, uint32_t b) {
    ASSERT(!(a & ~0xffffff));
    ASSERT(!(b & ~0xffffff));
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = ((a >> shift) & 0xff) + ((b >> shift) & 0xff);
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}

// The source texel s over the destination texel d (both ARGB 8888).
uint32_t BlendTexel(uint32_t s, uint32_t d, bool premultiplied, bool keepDestAlpha) {
    const uint32_t sA = s >> 24, dA = d >> 24;
    const unsigned w = ImgBltBlendWeight(sA);
    const uint32_t sourceShare = premultiplied ? s & 0xffffff : ImgBltBlendScale(s, w);
    const uint32_t alpha = keepDestAlpha || dA > sA ? dA : sA;
    return alpha << 24 | AddSaturate(sourceShare, ImgBltBlendScale(d, 15 - w));
}

size_t BlockBytes(unsigned format) {
    return (size_t)ImgFmtGetBitsPerPixel(format) * 2;
}

// The 16 texels encoded with the block kind and mode given, written at `block`; a
// DXT1 block must come out as 2 words.
void EncodeInto(uint8_t* block, uint32_t* texels, unsigned kind, unsigned mode) {
    if (kind == IMG_DXT_ALPHA_1BIT)
        ImgBltDxtEncodeColorBlock(block, texels, kind, mode);
    else
        ImgBltDxtEncodeWhole(block, texels, kind, mode);
}

// ---- pixel sources ---------------------------------------------------------------------

void BlendPixels(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                 const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(routine->m_destFormat, &kind, &mode);
    const size_t blockBytes = BlockBytes(routine->m_destFormat);
    const unsigned sourceBytes = ImgFmtGetBitsPerPixel(routine->m_sourceFormat) / 8;
    const ImgBltPixelMap read = ImgBltWidenMap(routine->m_sourceFormat); // ARGB 8888 as it is
    const bool keepDestAlpha = routine->m_bltFlags & GR_BLT_PRESERVE_DEST_ALPHA;
    ImgBltPixelBlockWalk(dest, destPitch, blockBytes, source, sourcePitch, sourceBytes, dims,
                         [&](uint8_t* block, const uint8_t* pixel, uint32_t columns, uint32_t rows) {
                             uint32_t texels[IMG_DXT_TEXELS];
                             ImgDxtDecodeBlock(texels, block, kind, mode);
                             for (uint32_t r = 0; r < rows; ++r)
                                 for (uint32_t k = 0; k < columns; ++k) {
                                     uint32_t v = 0;
                                     std::memcpy(&v, pixel + r * sourcePitch + k * sourceBytes, sourceBytes);
                                     texels[4 * r + k] = BlendTexel(read(v), texels[4 * r + k], false, keepDestAlpha);
                                 }
                             EncodeInto(block, texels, kind, mode);
                         });
}

// ---- block sources ---------------------------------------------------------------------

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Handles a wholly opaque source block by copying; false when the block must take the
// per-texel path instead.
bool CopyOpaque(uint8_t* d, const uint8_t* s, unsigned destFormat, unsigned destMode, uint32_t flags) {
    if (flags & GR_BLT_PRESERVE_DEST_RGB) {
        std::memcpy(d, s, 8); // the alpha half
        return true;
    }
    const uint8_t* sourceColours = s + 8;
    if (destFormat == GR_FORMAT_DXT1) {
        if (!ImgBltDxtColoursReadAlikeInDxt1(sourceColours))
            return false;
        // Keeping the destination's one-bit alpha, only an opaque destination block can
        // take the colour block as it stands.
        if ((flags & GR_BLT_PRESERVE_DEST_ALPHA) && !ImgBltDxtFourColours(d))
            return false;
        std::memcpy(d, sourceColours, 8);
        return true;
    }
    if (flags & GR_BLT_PRESERVE_DEST_ALPHA) {
        // A premultiplied colour block stands for its own alpha: a copy suits only an
        // opaque destination.
        if (destMode == IMG_DXT_MODE_PREMULTIPLIED &&
            ImgBltDxtAlphaClass(d, destFormat == GR_FORMAT_DXT4) != IMG_BLT_ALPHA_OPAQUE)
            return false;
        std::memcpy(d + 8, sourceColours, 8);
        return true;
    }
    std::memcpy(d, s, 16);
    return true;
}

void BlendBlocks(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                 const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const unsigned destFormat = routine->m_destFormat;
    const uint32_t flags = routine->m_bltFlags;
    unsigned destKind, destMode, sourceKind, sourceMode;
    ImgDxtGetFormatCoding(destFormat, &destKind, &destMode);
    ImgDxtGetFormatCoding(routine->m_sourceFormat, &sourceKind, &sourceMode);
    const bool interpolated = sourceKind == IMG_DXT_ALPHA_INTERP;
    const bool premultiplied = sourceMode == IMG_DXT_MODE_PREMULTIPLIED;
    const bool keepDestAlpha = flags & GR_BLT_PRESERVE_DEST_ALPHA, keepDestRgb = flags & GR_BLT_PRESERVE_DEST_RGB;
    const size_t destBytes = BlockBytes(destFormat);
    const uint32_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* d = dest + b * destBytes;
            const uint8_t* s = source + 16 * b;
            const ImgBltAlphaClass alpha = ImgBltDxtAlphaClass(s, interpolated);
            if (alpha == IMG_BLT_ALPHA_TRANSPARENT)
                continue;
            if (alpha == IMG_BLT_ALPHA_OPAQUE && CopyOpaque(d, s, destFormat, destMode, flags))
                continue;
            // The source's stored colour (a premultiplied one as it is) with its alpha;
            // the destination straight, as its format decodes.
            uint32_t sourceTexels[IMG_DXT_TEXELS], texels[IMG_DXT_TEXELS];
            ImgDxtDecodeBlock(sourceTexels, s, sourceKind, IMG_DXT_MODE_STRAIGHT);
            ImgDxtDecodeBlock(texels, d, destKind, destMode);
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
                if (keepDestRgb) {
                    const uint32_t sA = sourceTexels[i] >> 24, dA = texels[i] >> 24;
                    texels[i] = (sA > dA ? sA : dA) << 24 | (texels[i] & 0xffffff);
                } else {
                    texels[i] = BlendTexel(sourceTexels[i], texels[i], premultiplied, keepDestAlpha);
                }
            }
            EncodeInto(d, texels, destKind, destMode);
        }
}

// DXT1 onto DXT1: a source texel either replaces the destination texel (opaque) or
// leaves it (index 3 of a three-colour block); with the destination's alpha kept, an
// opaque source texel brings only its colour.
void BlendDxt1(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const bool keepDestAlpha = routine->m_bltFlags & GR_BLT_PRESERVE_DEST_ALPHA;
    const uint32_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* d = dest + 8 * b;
            const uint8_t* s = source + 8 * b;
            const bool fourColours = ImgBltDxtFourColours(s);
            if (!fourColours && Load32(s + 4) == 0xffffffff)
                continue; // every source texel transparent
            if (fourColours && !keepDestAlpha) {
                std::memcpy(d, s, 8);
                continue;
            }
            uint32_t sourceTexels[IMG_DXT_TEXELS], texels[IMG_DXT_TEXELS];
            ImgDxtDecodeBlock(sourceTexels, s, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
            ImgDxtDecodeBlock(texels, d, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
                const uint32_t t = sourceTexels[i];
                if (!(t >> 24))
                    continue; // a transparent source texel leaves the destination's
                texels[i] = keepDestAlpha ? (texels[i] & 0xff000000) | (t & 0xffffff) : t;
            }
            ImgBltDxtEncodeColorBlock(d, texels, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
        }
}

constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;
constexpr uint32_t KEEP_ALPHA = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr uint32_t KEEP_RGB = GR_BLT_ALPHA_BLEND | GR_BLT_PRESERVE_DEST_RGB;

} // namespace

const ImgBltRow g_imgBltBlendDxtRows[] = {
    // Pixel sources.
    {GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, BLEND, BlendPixels},
    {GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, KEEP_ALPHA, BlendPixels},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, BLEND, BlendPixels},
    // DXT1 onto itself.
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, BLEND, BlendDxt1},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, KEEP_ALPHA, BlendDxt1},
    // 16-byte block sources.
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, BLEND, BlendBlocks},
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, KEEP_ALPHA, BlendBlocks},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, BLEND, BlendBlocks},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, KEEP_ALPHA, BlendBlocks},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, BLEND, BlendBlocks},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, KEEP_ALPHA, BlendBlocks},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, BLEND, BlendBlocks},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_ALPHA, BlendBlocks},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_RGB, BlendBlocks},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT2, BLEND, BlendBlocks},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT2, KEEP_ALPHA, BlendBlocks},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT2, BLEND, BlendBlocks},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT3, BLEND, BlendBlocks},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT5, KEEP_ALPHA, BlendBlocks},
};
const unsigned g_imgBltBlendDxtRowCount = sizeof(g_imgBltBlendDxtRows) / sizeof(g_imgBltBlendDxtRows[0]);
