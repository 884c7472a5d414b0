// GrImageBlt: the converting blit and the scaler under the image functions.
//
// These stand in for the image library's blit dispatch and bicubic scaler with the
// same arguments, so that the image functions and textures keep their calls when the
// library's own routines replace the bodies here. Every conversion goes texel by
// texel through ARGB 8888 except a copy of a format onto itself.
#include "Engine/Gr/GrImageLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrLocal.h"

namespace {

bool IsPacked(unsigned format) {
    return (ImgFmtClassify(format) & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) != 0;
}
bool IsBlock(unsigned format) {
    return (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) != 0;
}
// Wider than Writable by one format: P8 can be looked up through its palette, but writing it would
// need a search for the nearest entry, which nothing here does.
bool Readable(unsigned format) {
    return IsPacked(format) || IsBlock(format) || format == GR_FORMAT_P8;
}
bool Writable(unsigned format) {
    return IsPacked(format) || IsBlock(format);
}

// A block covers 4 x 4 = 16 texels. At 4 bits a pixel that is 4 * 16 / 8 = 8 bytes, at 8 bits a
// pixel it is 16.
unsigned BlockBytes(unsigned format) {
    return ImgFmtGetBitsPerPixel(format) * 16 / 8;
}

void DecodeBlock(uint32_t texels[IMG_DXT_TEXELS], const uint8_t* block, unsigned format) {
    unsigned alphaEnc, alphaMode;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    // A format that reports no alpha encoding is decoded as one with 1-bit alpha. EncodeBlock
    // passes the reported encoding on unchanged.
    ImgDxtDecodeBlock(texels, block, alphaEnc ? alphaEnc : IMG_DXT_ALPHA_1BIT, alphaMode);
}

void EncodeBlock(uint8_t* block, uint32_t texels[IMG_DXT_TEXELS], unsigned format) {
    unsigned alphaEnc, alphaMode, count = 0;
    ImgDxtGetFormatCoding(format, &alphaEnc, &alphaMode);
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS] = {};
    ImgDxtEncodeBlock(words, &count, texels, alphaEnc, alphaMode);
    // The encoder says how many 32-bit words the block takes. They are stored in little-endian
    // order whatever the host's own order, and block needs 4 * count bytes.
    for (unsigned i = 0; i < count; ++i)
        StoreLe32(block + 4 * i, words[i]);
}

// One level of an image as the converter reads and writes it.
struct Plane {
    uint8_t* bits;
    unsigned format;
    size_t pitch; // rows of blocks for block formats
    const uint32_t* palette;
};

// Reads texels through ARGB 8888, keeping the last decoded block.
class TexelReader {
public:
    explicit TexelReader(const Plane& plane) : m_plane(plane) {}
    // For block formats, texel (6, 5) lies in block (1, 1) at index 1 * 4 + 2 = 6. Coordinates are
    // not checked, so the caller must stay inside the level.
    uint32_t Read(uint32_t x, uint32_t y) {
        const unsigned format = m_plane.format;
        if (IsBlock(format)) {
            const uint8_t* block = m_plane.bits + (y / 4) * m_plane.pitch + (size_t)(x / 4) * BlockBytes(format);
            // Neighbouring reads usually hit the same block, so one is kept and recognised by its
            // address. The source must not change while a reader is in use, since a kept block
            // would not be decoded again.
            if (block != m_block) {
                DecodeBlock(m_texels, block, format);
                m_block = block;
            }
            return m_texels[(y % 4) * 4 + x % 4];
        }
        const unsigned bytes = ImgFmtGetBitsPerPixel(format) / 8;
        const uint32_t value = LoadLeN(m_plane.bits + y * m_plane.pitch + (size_t)x * bytes, bytes);
        // A P8 texel is an index into ARGB 8888 entries, so no further conversion follows. Without
        // a palette each texel reads as 0.
        if (format == GR_FORMAT_P8)
            return m_plane.palette ? m_plane.palette[value & 0xFF] : 0;
        return ImgFmtConvertPixel(GR_FORMAT_ARGB8888, format, value);
    }

private:
    Plane m_plane;
    const uint8_t* m_block = nullptr;
    uint32_t m_texels[IMG_DXT_TEXELS] = {};
};

// Copies a rectangle of one format onto itself, in whole blocks for block formats.
void CopyRect(const Plane& dest, uint32_t dx, uint32_t dy, const Plane& source, uint32_t sx, uint32_t sy, uint32_t w,
              uint32_t h) {
    const ImgDims block = ImgFmtGetBlockDims(dest.format);
    const size_t unitBytes = IsBlock(dest.format) ? BlockBytes(dest.format) : ImgFmtGetBitsPerPixel(dest.format) / 8;
    // Rounded up so that a partly filled block is copied too: with 4 x 4 blocks, a height of 6
    // takes (6 + 3) / 4 = 2 rows, and a 2 x 2 level still moves its one block.
    const uint32_t rows = (h + block.y - 1) / block.y, cols = (w + block.x - 1) / block.x;
    for (uint32_t row = 0; row < rows; ++row)
        MemCopy(dest.bits + (dy / block.y + row) * dest.pitch + (dx / block.x) * unitBytes,
                source.bits + (sy / block.y + row) * source.pitch + (sx / block.x) * unitBytes, cols * unitBytes);
}

void ConvertRect(const Plane& dest, uint32_t dx, uint32_t dy, const Plane& source, uint32_t sx, uint32_t sy, uint32_t w,
                 uint32_t h) {
    // A single reader serves the whole rectangle, so its kept block carries over from one texel,
    // row or destination block to the next.
    TexelReader reader(source);
    if (!IsBlock(dest.format)) {
        const unsigned bytes = ImgFmtGetBitsPerPixel(dest.format) / 8;
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* out = dest.bits + (dy + y) * dest.pitch + (size_t)dx * bytes;
            for (uint32_t x = 0; x < w; ++x, out += bytes)
                StoreLeN(out, bytes, ImgFmtConvertPixel(dest.format, GR_FORMAT_ARGB8888, reader.Read(sx + x, sy + y)));
        }
        return;
    }
    // Blocks the rectangle covers only in part keep their other texels.
    const unsigned blockBytes = BlockBytes(dest.format);
    // Visits each block the rectangle touches, starting from the one that contains its corner.
    // With dx 2 and w 4, the columns are bx 0 and 1, because 1 * 4 < 6 but 2 * 4 is not.
    for (uint32_t by = dy / 4; by * 4 < dy + h; ++by) {
        for (uint32_t bx = dx / 4; bx * 4 < dx + w; ++bx) {
            uint8_t* block = dest.bits + by * dest.pitch + (size_t)bx * blockBytes;
            uint32_t texels[IMG_DXT_TEXELS];
            const bool whole = bx * 4 >= dx && by * 4 >= dy && bx * 4 + 4 <= dx + w && by * 4 + 4 <= dy + h;
            // The old texels must be decoded before the loop overwrites those inside the
            // rectangle, as the whole block is encoded again afterwards. In the example above,
            // block 0 keeps its columns 0 and 1.
            if (!whole)
                DecodeBlock(texels, block, dest.format);
            for (uint32_t i = 0; i < IMG_DXT_TEXELS; ++i) {
                const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x >= dx && x < dx + w && y >= dy && y < dy + h)
                    texels[i] = reader.Read(sx + (x - dx), sy + (y - dy));
                else if (whole) // a level smaller than a block: repeat its last texels
                    texels[i] = reader.Read(sx + (x - dx < w ? x - dx : w - 1), sy + (y - dy < h ? y - dy : h - 1));
            }
            EncodeBlock(block, texels, dest.format);
        }
    }
}

// The count follows from the pair of formats alone and does not measure the work done here.
// Compressed to RGB 888 answers 2 and makes callers trace a slow conversion, while P8 to RGB 888
// answers 1.
unsigned PassesFor(unsigned destFormat, unsigned sourceFormat) {
    if (destFormat == sourceFormat || destFormat == GR_FORMAT_ARGB8888 || sourceFormat == GR_FORMAT_ARGB8888)
        return 1;
    if (IsPacked(destFormat) && IsPacked(sourceFormat))
        return 1;
    if (destFormat == GR_FORMAT_RGB888 && sourceFormat == GR_FORMAT_P8)
        return 1;
    return 2;
}

void Pitches(size_t* out, const size_t* given, unsigned format, uint32_t width, unsigned levels) {
    if (given) {
        MemCopy(out, given, levels * sizeof(size_t));
        return;
    }
    // Without given pitches the levels are taken as tightly laid out for this format and width, as
    // the library computes it.
    ImgBltCalcPitches(format, width, levels, out);
}

uint32_t Side(uint32_t side, unsigned level) {
    const uint32_t shifted = side >> level;
    return shifted ? shifted : 1;
}

// Converts or copies one rectangle of a level; false when the pair cannot be converted.
bool BltLevel(const Plane& dest, uint32_t dx, uint32_t dy, const Plane& source, uint32_t sx, uint32_t sy, uint32_t w,
              uint32_t h) {
    if (!w || !h)
        return true;
    // Palettes are compared by address, not contents. P8 onto P8 with two different palette
    // pointers is therefore no plain copy, and since P8 is not writable it is refused below.
    const bool samePalette = dest.format != GR_FORMAT_P8 || dest.palette == source.palette;
    if (dest.format == source.format && samePalette) {
        CopyRect(dest, dx, dy, source, sx, sy, w, h);
        return true;
    }
    if (!Writable(dest.format) || !Readable(source.format))
        return false;
    ConvertRect(dest, dx, dy, source, sx, sy, w, h);
    return true;
}

} // namespace

// Handles one level at a time, shifting position, rectangle and sides down together. A pair that
// cannot be converted ends the call at the first level with a trace, and passes stays at the 1 set
// on entry.
void GrImgBlt(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, ImgDims destPos,
              ImgDims destDims, const size_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
              unsigned sourceFormat, const GrImageRect& sourceRect, ImgDims sourceDims, const size_t* sourcePitches,
              unsigned levels, uint32_t bltFlags, unsigned* passes) {
    if (passes)
        *passes = 1;
    ASSERT(levels && levels < MAX_LEVEL_COUNT);
    if (!destBits || !sourceBits || !levels || levels >= MAX_LEVEL_COUNT || destFormat >= GR_FORMATS ||
        sourceFormat >= GR_FORMATS)
        return;
    size_t dp[MAX_LEVEL_COUNT], sp[MAX_LEVEL_COUNT];
    Pitches(dp, destPitches, destFormat, destDims.x, levels);
    Pitches(sp, sourcePitches, sourceFormat, sourceDims.x, levels);
    const uint32_t width = sourceRect.x1 - sourceRect.x0, height = sourceRect.y1 - sourceRect.y0;
    for (unsigned level = 0; level < levels; ++level) {
        // A missing level ends the chain quietly; the levels before it are already done.
        if (!destBits[level] || !sourceBits[level])
            break;
        const uint32_t dw = Side(destDims.x, level), dh = Side(destDims.y, level);
        const uint32_t sw = Side(sourceDims.x, level), sh = Side(sourceDims.y, level);
        // Offsets are rounded down and, unlike the sides, may reach 0.
        const uint32_t dx = destPos.x >> level, dy = destPos.y >> level;
        const uint32_t sx = sourceRect.x0 >> level, sy = sourceRect.y0 >> level;
        // Odd sizes can push an offset onto the edge: side 5 with offset 4 becomes side 2 with
        // offset 2 at level 1. Stopping here also keeps the unsigned differences below from
        // wrapping.
        if (dx >= dw || dy >= dh || sx >= sw || sy >= sh)
            break;
        uint32_t w = Side(width, level), h = Side(height, level);
        // The rectangle's size is held at 1 or more by Side, so it is trimmed to what remains of
        // both images, keeping reads and writes inside the level.
        w = w < dw - dx ? w : dw - dx;
        w = w < sw - sx ? w : sw - sx;
        h = h < dh - dy ? h : dh - dy;
        h = h < sh - sy ? h : sh - sy;
        const Plane dest = {(uint8_t*)destBits[level], destFormat, dp[level], destPalette};
        const Plane source = {(uint8_t*)sourceBits[level], sourceFormat, sp[level], sourcePalette};
        if (!BltLevel(dest, dx, dy, source, sx, sy, w, h)) {
            GrTrace("blit: no conversion from format %u to %u", sourceFormat, destFormat);
            return;
        }
    }
    if (passes)
        *passes = PassesFor(destFormat, sourceFormat);
    (void)bltFlags;
}

void GrImgBltLevels(void* const* destBits, const uint32_t* destPalette, unsigned destFormat, const size_t* destPitches,
                    const void* const* sourceBits, const uint32_t* sourcePalette, unsigned sourceFormat,
                    const size_t* sourcePitches, ImgDims dims, unsigned levels, uint32_t bltFlags, unsigned* passes) {
    // The whole image at the origin on both sides, so the clipping in GrImgBlt trims nothing.
    const GrImageRect rect = {0, 0, dims.x, dims.y};
    GrImgBlt(destBits, destPalette, destFormat, ImgDims{0, 0}, dims, destPitches, sourceBits, sourcePalette,
             sourceFormat, rect, dims, sourcePitches, levels, bltFlags, passes);
}

// Averages, for each destination texel, the source texels it covers. Shrinking 4 to 2, x 1 covers
// source columns 2 and 3. Source sides must be nonzero, as GrImageScale checks before calling; a
// zero destination side simply writes nothing.
void GrImgScale(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness) {
    (void)sharpness;
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const uint32_t y0 = (uint32_t)((uint64_t)y * sourceDims.y / destDims.y);
        // The end of one span is the start of the next, so shrinking uses each source row once: 5
        // to 2 gives rows 0-1 and 2-4. The product is formed in 64 bits so that large sides do not
        // overflow.
        uint32_t y1 = (uint32_t)((uint64_t)(y + 1) * sourceDims.y / destDims.y);
        // When enlarging, a span can come out empty and is widened to one texel, which also keeps
        // n from being 0. Going from 2 to 4, rows 0 and 1 both take source row 0.
        y1 = y1 > y0 ? y1 : y0 + 1;
        for (uint32_t x = 0; x < destDims.x; ++x) {
            const uint32_t x0 = (uint32_t)((uint64_t)x * sourceDims.x / destDims.x);
            uint32_t x1 = (uint32_t)((uint64_t)(x + 1) * sourceDims.x / destDims.x);
            x1 = x1 > x0 ? x1 : x0 + 1;
            uint64_t sum[4] = {};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (unsigned c = 0; c < 4; ++c)
                        sum[c] += (source[(size_t)sy * sourceDims.x + sx] >> (8 * c)) & 0xFF;
            const uint64_t n = (uint64_t)(x1 - x0) * (y1 - y0);
            uint32_t value = 0;
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 texels gives (10 + 2) / 4 = 3.
            // The channels are averaged separately, so colour is not weighted by alpha.
            for (unsigned c = 0; c < 4; ++c)
                value |= (uint32_t)((sum[c] + n / 2) / n) << (8 * c);
            dest[(size_t)y * destDims.x + x] = value;
        }
    }
}

void GrImageReportSlow(const char* caller, unsigned destFormat, unsigned sourceFormat) {
    auto narrow = [](unsigned format, char* out, size_t size) {
        const char16_t* name = format < GR_FORMATS ? ImgFmtGetName(format) : u"?";
        size_t i = 0;
        // Stops one short of size so that the terminator always fits; longer names are cut off.
        for (; name[i] && i + 1 < size; ++i)
            out[i] = (char)name[i];
        out[i] = 0;
    };
    char dest[32], source[32];
    narrow(destFormat, dest, sizeof(dest));
    narrow(sourceFormat, source, sizeof(source));
    GrTrace("%s: no direct conversion to %s from %s", caller, dest, source);
}
