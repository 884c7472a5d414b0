// ImgBltSame: the blit routines between two images of one format: plain copies of
// every format, the alpha-half copy of DXT3 and DXT5 and the transparency transfer of
// DXT1 (both under GR_BLT_PRESERVE_DEST_RGB).
//
// Guarantees: a copy moves exactly the rectangle's rows (whole blocks for DXT, a
// block the rectangle cuts at its right or bottom edge included) and never a byte of
// the padding between rows; the two partial block updates touch only the words they
// name. Palettes are not looked at: a P 8 copy moves indices, and whether the
// palettes allow that is the dispatch's choice.
#include "Engine/Gr/Img/ImgBltLocal.h"

#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

// Bytes of one row of the rectangle and the number of rows (rows of blocks for DXT).
void RowShape(uint32_t format, ImgDims dims, size_t* rowBytes, size_t* rows) {
    unsigned bits = ImgFmtGetBitsPerPixel(format);
    if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
        // 4 bits a pixel makes an 8-byte block, 8 bits a 16-byte one.
        *rowBytes = (size_t)((dims.x + 3) / 4) * bits * 2;
        *rows = (dims.y + 3) / 4;
    } else {
        *rowBytes = (size_t)dims.x * (bits / 8);
        *rows = dims.y;
    }
}

void PlainCopy(const ImgBltRoutine* routine, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
               const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    if (!dims.x || !dims.y)
        return;
    size_t rowBytes, rows;
    RowShape(routine->m_destFormat, dims, &rowBytes, &rows);
    if (destPitch == rowBytes && sourcePitch == rowBytes) {
        MemCopy(dest, source, rows * rowBytes);
        return;
    }
    for (size_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        MemCopy(dest, source, rowBytes);
}

// DXT3 and DXT5: each block's first 8 bytes (its alpha) from the source; the colour
// half of the destination stays.
void AlphaHalfCopy(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                   const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const size_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    for (size_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        for (size_t b = 0; b < blocks; ++b)
            std::memcpy(dest + 16 * b, source + 16 * b, 8);
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One DXT1 block takes the source block's one-bit transparency; of its own colour
// only the smaller endpoint survives, on every visible texel.
void TransferTransparency(uint8_t* dest, const uint8_t* source) {
    const uint16_t s0 = Load16(source), s1 = Load16(source + 2), d0 = Load16(dest), d1 = Load16(dest + 2);
    const uint32_t sIdx = Load32(source + 4), dIdx = Load32(dest + 4);
    if (s0 > s1 && d0 > d1)
        return; // both opaque four-colour blocks
    if (s0 < s1 && sIdx == 0xffffffff && d0 < d1 && dIdx == 0xffffffff)
        return; // both entirely transparent
    uint32_t idx = 0;
    if (s0 <= s1)
        for (unsigned shift = 0; shift < 32; shift += 2)
            if (((sIdx >> shift) & 3) == 3)
                idx |= 3u << shift;
    const uint16_t low = d0 < d1 ? d0 : d1, high = d0 < d1 ? d1 : d0;
    std::memcpy(dest, &low, 2);
    std::memcpy(dest + 2, &high, 2);
    std::memcpy(dest + 4, &idx, 4);
}

void TransparencyTransfer(const ImgBltRoutine*, uint8_t* dest, const uint32_t*, const uint8_t*, size_t destPitch,
                          const uint8_t* source, const uint32_t*, size_t sourcePitch, ImgDims dims) {
    const size_t blocks = (dims.x + 3) / 4, rows = (dims.y + 3) / 4;
    for (size_t r = 0; r < rows; ++r, dest += destPitch, source += sourcePitch)
        for (size_t b = 0; b < blocks; ++b)
            TransferTransparency(dest + 8 * b, source + 8 * b);
}

constexpr uint32_t BLEND = GR_BLT_ALPHA_BLEND;
constexpr uint32_t KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB;

} // namespace

const ImgBltRow g_imgBltSameRows[] = {
    {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0, PlainCopy},
    {GR_FORMAT_XRGB8888, GR_FORMAT_XRGB8888, 0, PlainCopy},
    {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB4444, 0, PlainCopy},
    {GR_FORMAT_ARGB1555, GR_FORMAT_ARGB1555, 0, PlainCopy},
    {GR_FORMAT_RGB888, GR_FORMAT_RGB888, 0, PlainCopy},
    {GR_FORMAT_RGB888, GR_FORMAT_RGB888, BLEND, PlainCopy},
    {GR_FORMAT_RGB565, GR_FORMAT_RGB565, 0, PlainCopy},
    {GR_FORMAT_RGB565, GR_FORMAT_RGB565, BLEND, PlainCopy},
    {GR_FORMAT_RGB555, GR_FORMAT_RGB555, 0, PlainCopy},
    {GR_FORMAT_RGB555, GR_FORMAT_RGB555, BLEND, PlainCopy},
    {GR_FORMAT_R32F, GR_FORMAT_R32F, 0, PlainCopy},
    {GR_FORMAT_AL88, GR_FORMAT_AL88, 0, PlainCopy},
    {GR_FORMAT_AL44, GR_FORMAT_AL44, 0, PlainCopy},
    {GR_FORMAT_AL8, GR_FORMAT_AL8, 0, PlainCopy},
    {GR_FORMAT_L8, GR_FORMAT_L8, 0, PlainCopy},
    {GR_FORMAT_L8, GR_FORMAT_L8, BLEND, PlainCopy},
    {GR_FORMAT_A8, GR_FORMAT_A8, 0, PlainCopy},
    {GR_FORMAT_P8, GR_FORMAT_P8, 0, PlainCopy},
    {GR_FORMAT_VU88, GR_FORMAT_VU88, 0, PlainCopy},
    {GR_FORMAT_VU88, GR_FORMAT_VU88, BLEND, PlainCopy},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, 0, PlainCopy},
    {GR_FORMAT_DXT1, GR_FORMAT_DXT1, KEEP_RGB, TransparencyTransfer},
    {GR_FORMAT_DXT2, GR_FORMAT_DXT2, 0, PlainCopy},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, 0, PlainCopy},
    {GR_FORMAT_DXT3, GR_FORMAT_DXT3, KEEP_RGB, AlphaHalfCopy},
    {GR_FORMAT_DXT4, GR_FORMAT_DXT4, 0, PlainCopy},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 0, PlainCopy},
    {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KEEP_RGB, AlphaHalfCopy},
    {GR_FORMAT_DXTA, GR_FORMAT_DXTA, 0, PlainCopy},
    {GR_FORMAT_DXTA, GR_FORMAT_DXTA, BLEND, PlainCopy},
    {GR_FORMAT_DXTL, GR_FORMAT_DXTL, 0, PlainCopy},
    {GR_FORMAT_DXTL, GR_FORMAT_DXTL, BLEND, PlainCopy},
    {GR_FORMAT_DXTN, GR_FORMAT_DXTN, 0, PlainCopy},
};
const unsigned g_imgBltSameRowCount = sizeof(g_imgBltSameRows) / sizeof(g_imgBltSameRows[0]);
