// ImgBltDxtDecode: the blit routines that decode the eight block formats into packed
// formats: every block format into ARGB 8888 (the first pass of any two-pass blit with
// a block source) and the direct routines into RGB 565, L 8, A 8, ARGB 1555 and
// ARGB 4444.
//
// Guarantees: blocks are decoded by this file's own decoder, whose palettes equal the
// block codec's, so a texel here is the texel every other reader of the block sees,
// except where a format's blit rule differs (DXTA reads white with its alpha; DXTN
// takes red from its alpha block and is opaque); a direct routine narrows each texel
// by the same rules as the conversion out of ARGB 8888, so it equals the two-pass
// result texel for texel. Only texels inside the rectangle are written: a block cut at
// the right or bottom edge leaves the rest of the destination untouched. Nothing is
// allocated.
//
// The colour palette is built with red, green and blue in three 10-bit lanes of one
// word (red at bit 20, green at 10, blue at 0): every lane sum stays below 1024, so one
// addition forms the sums of all three channels. The thirds need an exact division by
// 3, done as a multiply by 683 and a shift by 11 (exact below 2048); a lane's product
// is 20 bits wide, so for that one multiply the lanes are spread 21 bits apart in a
// 64-bit word, where the products cannot overlap.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include <cstring>

namespace {

constexpr uint32_t kLaneOnes = 1u << 20 | 1u << 10 | 1u; // one in every lane
constexpr uint32_t kLaneBytes = 0xffu << 20 | 0xffu << 10 | 0xffu;

// An RGB 565 endpoint widened into the three lanes.
uint32_t WidenLanes(uint32_t color) {
    return (uint32_t)EQ_UP(8, 5, (color >> 11) & 31) << 20 | (uint32_t)EQ_UP(8, 6, (color >> 5) & 63) << 10 |
           EQ_UP(8, 5, color & 31);
}

// Lanes of 8-bit values as an ARGB 8888 colour of the alpha given.
uint32_t LanesToArgb(uint32_t lanes, uint32_t alpha) {
    return alpha << 24 | (lanes >> 4 & 0xff0000) | (lanes >> 2 & 0xff00) | (lanes & 0xff);
}

// Every lane (each below 768) divided by 3, as an ARGB 8888 colour of alpha 255.
uint32_t ThirdOfLanes(uint32_t lanes) {
    const uint64_t spread =
        (lanes & 0x3ffu) | (uint64_t)(lanes & 0xffc00u) << 11 | (uint64_t)(lanes & 0x3ff00000u) << 22;
    const uint64_t q = spread * 683;
    return 0xff000000u | (uint32_t)(q >> (42 + 11 - 16) & 0xff0000) | (uint32_t)(q >> (21 + 11 - 8) & 0xff00) |
           (uint32_t)(q >> 11 & 0xff);
}

} // namespace

void ImgBltDxtColorPalette(uint32_t* palette, uint32_t color0, uint32_t color1, bool fourColors) {
    const uint32_t l0 = WidenLanes(color0), l1 = WidenLanes(color1);
    palette[0] = LanesToArgb(l0, 255);
    palette[1] = LanesToArgb(l1, 255);
    if (fourColors) {
        palette[2] = ThirdOfLanes((l0 << 1) + l1 + kLaneOnes);
        palette[3] = ThirdOfLanes(l0 + (l1 << 1) + kLaneOnes);
    } else {
        // A lane's sum is below 512: the bit shifted in from the lane above lands in
        // bit 9 of each lane, which the mask drops.
        const uint32_t mid = LanesToArgb(((l0 + l1 + kLaneOnes) >> 1) & kLaneBytes, 0);
        palette[2] = mid | 0xff000000u;
        palette[3] = mid; // transparent in DXT1; the other formats take the alpha block's
    }
}

void ImgBltDxtDecodeTexels(uint32_t* texels, const uint8_t* block, unsigned format) {
    if (format == GR_FORMAT_DXTA) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
            texels[i] = 0x00ffffff;
        ImgDxtDecodeAlphaInterp(texels, block);
        return;
    }
    const uint8_t* colour = format == GR_FORMAT_DXT1 ? block : block + 8;
    uint16_t c0, c1;
    uint32_t indices;
    std::memcpy(&c0, colour, 2); // little-endian throughout
    std::memcpy(&c1, colour + 2, 2);
    std::memcpy(&indices, colour + 4, 4);
    uint32_t palette[4];
    ImgBltDxtColorPalette(palette, c0, c1, c0 > c1);
    for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];

    switch (format) {
        case GR_FORMAT_DXT1:
            return;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            ImgDxtDecodeAlphaExplicit(texels, block);
            break;
        default:
            ImgDxtDecodeAlphaInterp(texels, block);
            break;
    }

    if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT4) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            const uint32_t t = texels[i], a = t >> 24;
            if (a == 0)
                continue; // nothing to divide by: the stored colour stays
            uint32_t out = t & 0xff000000u;
            for (unsigned shift = 0; shift < 24; shift += 8) {
                const uint32_t v = ((t >> shift & 0xff) * 255 + a / 2) / a;
                out |= (v > 255 ? 255 : v) << shift;
            }
            texels[i] = out;
        }
    } else if (format == GR_FORMAT_DXTL) {
        for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
            const uint32_t t = texels[i], a = t >> 24;
            uint32_t out = 0xff000000u;
            for (unsigned shift = 0; shift < 24; shift += 8)
                out |= (((t >> shift & 0xff) * a + 128) / 255) << shift;
            texels[i] = out;
        }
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
