// ImgBltDxtDecode: the blit routines that decode the eight block formats into packed
// formats: every block format into ARGB 8888 (the first pass of any two-pass blit with
// a block source) and the direct routines into RGB 565, L 8, A 8, ARGB 1555 and
// ARGB 4444.
//
// Guarantees: blocks are decoded by the library's one block decoder, so a texel here
// is the texel every other reader of the block sees, except where a format's blit
// rule differs (DXTA reads white with its alpha; DXTN takes red from its alpha block
// and is opaque); a direct routine narrows each texel by the same rules as the
// conversion out of ARGB 8888, so it equals the two-pass result texel for texel. Only
// texels inside the rectangle are written: a block cut at the right or bottom edge
// leaves the rest of the destination untouched. Nothing is allocated.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

void ImgBltDxtDecodeTexels(uint32_t* texels, const uint8_t* block, unsigned format) {
    unsigned kind, mode;
    ImgDxtGetFormatCoding(format, &kind, &mode);
    ImgDxtDecodeBlock(texels, block, kind, mode);
    if (format == GR_FORMAT_DXTA) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
            texels[i] |= 0x00ffffff;
    } else if (format == GR_FORMAT_DXTN) {
        // The normal's x lives in the alpha block; the colour block's red is unused.
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
            texels[i] = 0xff000000 | (texels[i] >> 24) << 16 | (texels[i] & 0xffff);
    }
}

namespace {

// Bytes of one block of a block format.
size_t BlockBytes(unsigned format) {
    return (size_t)ImgFmtGetBitsPerPixel(format) * 2;
}

void StoreTexel(uint8_t* p, unsigned bytes, uint32_t v) {
    std::memcpy(p, &v, bytes); // little-endian: the low bytes are the pixel
}

void DecodeRows(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const unsigned format = routine->m_sourceFormat;
    const size_t blockBytes = BlockBytes(format);
    const unsigned bytes = ImgFmtGetBitsPerPixel(routine->m_destFormat) / 8;
    const ImgBltPixelMap narrow = ImgBltNarrowMap(routine->m_destFormat);
    for (uint32_t by = 0; by < dims.y; by += 4, dest += 4 * destPitch, source += sourcePitch) {
        const uint32_t rows = dims.y - by < 4 ? dims.y - by : 4;
        const uint8_t* block = source;
        for (uint32_t bx = 0; bx < dims.x; bx += 4, block += blockBytes) {
            const uint32_t columns = dims.x - bx < 4 ? dims.x - bx : 4;
            uint32_t texels[IMG_DXT_TEXELS];
            ImgBltDxtDecodeTexels(texels, block, format);
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* out = dest + r * destPitch + (size_t)bx * bytes;
                for (uint32_t k = 0; k < columns; ++k)
                    StoreTexel(out + k * bytes, bytes, narrow(texels[4 * r + k]));
            }
        }
    }
}

} // namespace

const ImgBltRow g_imgBltDxtDecodeRows[] = {
    {GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, DecodeRows}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXT2, 0, DecodeRows},
    {GR_FORMAT_ARGB8888, GR_FORMAT_DXT3, 0, DecodeRows}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXT4, 0, DecodeRows},
    {GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, DecodeRows}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0, DecodeRows},
    {GR_FORMAT_ARGB8888, GR_FORMAT_DXTL, 0, DecodeRows}, {GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, DecodeRows},
    {GR_FORMAT_RGB565, GR_FORMAT_DXT1, 0, DecodeRows},   {GR_FORMAT_L8, GR_FORMAT_DXT1, 0, DecodeRows},
    {GR_FORMAT_A8, GR_FORMAT_DXT1, 0, DecodeRows},       {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, 0, DecodeRows},
    {GR_FORMAT_ARGB4444, GR_FORMAT_DXT2, 0, DecodeRows}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT3, 0, DecodeRows},
    {GR_FORMAT_ARGB4444, GR_FORMAT_DXT4, 0, DecodeRows}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT5, 0, DecodeRows},
    {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, 0, DecodeRows}, {GR_FORMAT_RGB565, GR_FORMAT_DXTL, 0, DecodeRows},
};
const unsigned g_imgBltDxtDecodeRowCount = sizeof(g_imgBltDxtDecodeRows) / sizeof(g_imgBltDxtDecodeRows[0]);
