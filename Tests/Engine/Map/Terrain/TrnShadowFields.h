// Stored shadow fields for tests and fuzz seeds: chunk bitmaps with a shadow square of
// their own each, encoded with the terrain's codec, and distinct cell masks.
#pragma once

#include "Engine/Map/Terrain/TerrainLocal.h"

#include <string>
#include <vector>

// The bitmap of chunk i: a square of shadow whose place and size depend on i.
inline std::vector<uint8_t> TrnFieldBitmap(unsigned i) {
    std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES, 0);
    const unsigned x0 = 5 + 37 * i, y0 = 3 + 21 * i, side = 17 + 9 * i;
    for (unsigned y = y0; y < y0 + side && y < TRN_SHADOW_TEXELS; ++y)
        for (unsigned x = x0; x < x0 + side && x < TRN_SHADOW_TEXELS; ++x)
            bitmap[y * TRN_SHADOW_STRIDE + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    return bitmap;
}

inline std::vector<uint8_t> TrnFieldMask(unsigned i) {
    std::vector<uint8_t> mask(TRN_SHADOW_MASK_BYTES);
    for (unsigned b = 0; b < TRN_SHADOW_MASK_BYTES; ++b)
        mask[b] = (uint8_t)(i * 31 + b * 7);
    return mask;
}

// One chunk's stored record: {u32 byteCount, the encoded bitmap, 128 mask bytes}.
inline std::string TrnShadowFieldRecord(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& mask) {
    std::string record;
    std::vector<uint8_t> packed(TRN_SHADOW_BITMAP_BYTES);
    unsigned size = 0;
    TrnShadowEncode(bitmap.data(), TRN_SHADOW_TEXELS, TRN_SHADOW_STRIDE, TRN_SHADOW_TEXELS, TRN_SHADOW_BITMAP_BYTES,
                    packed.data(), &size);
    for (unsigned b = 0; b < 4; ++b)
        record.push_back((char)(size >> (8 * b)));
    record.append((const char*)packed.data(), size);
    record.append((const char*)mask.data(), mask.size());
    return record;
}

// The stored encoding of `chunks` chunks, each with a square and a mask of its own.
inline std::string TrnShadowField(unsigned chunks) {
    std::string field;
    for (unsigned i = 0; i < chunks; ++i)
        field += TrnShadowFieldRecord(TrnFieldBitmap(i), TrnFieldMask(i));
    return field;
}
