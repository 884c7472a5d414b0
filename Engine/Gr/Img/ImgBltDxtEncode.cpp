// ImgBltDxtEncode: the blit routines that compress pixels into the block formats:
// every block format from ARGB 8888 (the second pass of any two-pass blit into a block
// format), DXT5 straight from ARGB 4444, the alpha-half updates of DXT3 and DXT5
// under GR_BLT_PRESERVE_DEST_RGB and the merges into DXT1 under either preserve flag.
//
// Guarantees: every block goes through the library's one block encoder with the
// format's block kind and alpha mode; texels are gathered from inside the rectangle
// only (the last inside pixel of a row repeats to the right, the last inside row
// downwards), so a rectangle narrower or lower than a block never reads past its
// source; alpha-half updates leave every destination colour block as it was. Nothing
// is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

void ImgBltDxtGather(uint32_t* texels, const uint8_t* pixel, size_t pitch, unsigned bytes, ImgBltPixelMap read,
                     uint32_t columns, uint32_t rows) {
    for (uint32_t r = 0; r < 4; ++r) {
        if (r >= rows) {
            // Rows below the rectangle carry the last texel of the row above.
            for (uint32_t k = 0; k < 4; ++k)
                texels[4 * r + k] = texels[4 * r - 1];
            continue;
        }
        const uint8_t* row = pixel + r * pitch;
        for (uint32_t k = 0; k < 4; ++k) {
            // Columns right of the rectangle repeat the row's last inside pixel.
            uint32_t v = 0;
            std::memcpy(&v, row + (k < columns ? k : columns - 1) * bytes, bytes);
            texels[4 * r + k] = read(v);
        }
    }
}

void ImgBltDxtEncodeColorBlock(uint8_t* block, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode) {
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
    unsigned resultCount = 0;
    ImgDxtEncodeBlock(words, &resultCount, texels, alphaEnc, alphaMode);
    ASSERT(resultCount == 2);
    std::memcpy(block, words, 8);
}

void ImgBltDxtEncodeWhole(uint8_t* block, uint32_t* texels, unsigned alphaEnc, unsigned alphaMode) {
    uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
    unsigned count = 0;
    ImgDxtEncodeBlock(words, &count, texels, alphaEnc, alphaMode);
    std::memcpy(block, words, count * sizeof(uint32_t));
}

namespace {

uint32_t Same(uint32_t v) {
    return v;
}

// Normal maps keep x in the alpha block: alpha := red, red := 128.
void SwizzleNormals(uint32_t* texels) {
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
        const uint32_t t = texels[i];
        texels[i] = ((t >> 16) & 0xff) << 24 | 128u << 16 | (t & 0xffff);
    }
}

// The walk shared by every encoder: one gathered block at a time, handed to `put`
// with the destination block; the destination moves on by `step` bytes per block.
template <class Put>
void EncodeWalk(uint8_t* dest, size_t destPitch, const uint8_t* source, size_t sourcePitch, ImgDims dims,
                unsigned sourceBytes, ImgBltPixelMap read, size_t step, Put put) {
    ImgBltPixelBlockWalk(dest, destPitch, step, source, sourcePitch, sourceBytes, dims,
                         [&](uint8_t* block, const uint8_t* pixel, uint32_t columns, uint32_t rows) {
                             uint32_t texels[IMG_DXT_TEXELS];
                             ImgBltDxtGather(texels, pixel, sourcePitch, sourceBytes, read, columns, rows);
                             put(block, texels, columns, rows);
                         });
}

size_t BlockBytes(unsigned format) {
    return (size_t)ImgFmtGetBitsPerPixel(format) * 2;
}

// Whole blocks from ARGB 8888 (or ARGB 4444, widened as read).
void EncodeRows(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const unsigned format = routine->m_destFormat;
    unsigned kind, mode;
    ImgDxtGetFormatCoding(format, &kind, &mode);
    const unsigned sourceBytes = ImgFmtGetBitsPerPixel(routine->m_sourceFormat) / 8;
    const ImgBltPixelMap read =
        routine->m_sourceFormat == GR_FORMAT_ARGB8888 ? Same : ImgBltWidenMap(routine->m_sourceFormat);
    EncodeWalk(dest, destPitch, source, sourcePitch, dims, sourceBytes, read, BlockBytes(format),
               [&](uint8_t* block, uint32_t* texels, uint32_t, uint32_t) {
                   if (format == GR_FORMAT_DXTN)
                       SwizzleNormals(texels);
                   ImgBltDxtEncodeWhole(block, texels, kind, mode);
               });
}

// DXT3 and DXT5: the whole block is encoded, its alpha half written.
void EncodeAlphaHalf(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                     const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(routine->m_destFormat, &kind, &mode);
    EncodeWalk(dest, destPitch, source, sourcePitch, dims, 4, Same, 16,
               [&](uint8_t* block, uint32_t* texels, uint32_t, uint32_t) {
                   uint32_t words[IMG_DXT_MAX_BLOCK_WORDS];
                   unsigned resultCount = 0;
                   ImgDxtEncodeBlock(words, &resultCount, texels, kind, mode);
                   ASSERT(resultCount == 4);
                   std::memcpy(block, words, 8);
               });
}

// DXT1 under a preserve flag: the destination block decoded, merged with the source
// (colour or alpha kept from the destination), encoded again.
void MergeDxt1(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const uint32_t keep = routine->m_bltFlags & GR_BLT_PRESERVE_DEST_RGB ? 0x00ffffff : 0xff000000;
    EncodeWalk(dest, destPitch, source, sourcePitch, dims, 4, Same, 8,
               [&](uint8_t* block, uint32_t* texels, uint32_t columns, uint32_t rows) {
                   uint32_t old[IMG_DXT_TEXELS];
                   ImgBltDxtDecodeTexels(old, block, GR_FORMAT_DXT1);
                   // Outside the rectangle a texel repeats the merged texel it copies:
                   // the row's last inside one, below the rectangle the last of all.
                   for (uint32_t r = 0; r < 4; ++r)
                       for (uint32_t k = 0; k < 4; ++k) {
                           const uint32_t at =
                               r < rows ? 4 * r + (k < columns ? k : columns - 1) : 4 * (rows - 1) + columns - 1;
                           texels[4 * r + k] = (old[at] & keep) | (texels[4 * r + k] & ~keep);
                       }
                   ImgBltDxtEncodeColorBlock(block, texels, IMG_DXT_ALPHA_1BIT, IMG_DXT_MODE_STRAIGHT);
               });
}

constexpr uint32_t KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;
constexpr uint32_t KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA;

} // namespace

const ImgBltRow g_imgBltDxtEncodeRows[] = {
    {GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXT2, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXT4, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXTA, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXTL, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0, EncodeRows},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0, EncodeRows},
    {GR_FORMAT_DXT3, GR_FORMAT_ARGB8888, KEEP_RGB, EncodeAlphaHalf},
    {GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, KEEP_RGB, EncodeAlphaHalf},
    {GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, KEEP_RGB, MergeDxt1},
    {GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, KEEP_ALPHA, MergeDxt1},
};
const unsigned g_imgBltDxtEncodeRowCount = sizeof(g_imgBltDxtEncodeRows) / sizeof(g_imgBltDxtEncodeRows[0]);
