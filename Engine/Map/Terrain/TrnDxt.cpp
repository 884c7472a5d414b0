// TrnDxt: the DXT1 block arithmetic of the low-resolution tile blending. A chunk's colour
// texture is composed straight in DXT1: stacks of tile layers are blended block by block
// and re-encoded, and each mip level is reduced from the one above without ever holding a
// full-colour image.
//
// Colours stay at RGB565's own precision throughout (red and blue 5 bits, green 6 bits), so
// nothing is lost to scaling and back. The encoder takes the darkest and the brightest texel
// by luminance as the endpoints and grades the others by thirds of the luminance range.
// Every block written is a four-colour block: its first colour word is the larger, or, when
// both endpoints pack to the same word, every index is 0, since a three-colour decoder
// would read index 3 as transparent black. Integer arithmetic only, no allocation.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include <cstring>

namespace {

struct TrnDxtTexels {
    uint8_t c[16][3]; // red, green, blue at 5, 6, 5 bits
};

inline uint16_t TrnDxtWord(const uint8_t* block, unsigned i) {
    return (uint16_t)(block[2 * i] | block[2 * i + 1] << 8);
}

inline void TrnDxtUnpack565(uint16_t word, uint8_t out[3]) {
    out[0] = (uint8_t)(word >> 11);
    out[1] = (uint8_t)(word >> 5 & 0x3F);
    out[2] = (uint8_t)(word & 0x1F);
}

// The four-colour palette, whatever the order of the words: the blending reads tile
// blocks as the four-colour blocks they were written as.
void TrnDxtPalette(const uint8_t* block, uint8_t palette[4][3]) {
    TrnDxtUnpack565(TrnDxtWord(block, 0), palette[0]);
    TrnDxtUnpack565(TrnDxtWord(block, 1), palette[1]);
    for (unsigned ch = 0; ch < 3; ++ch) {
        const unsigned p0 = palette[0][ch], p1 = palette[1][ch];
        palette[2][ch] = (uint8_t)((2 * p0 + p1 + 1) / 3);
        palette[3][ch] = (uint8_t)((p0 + 2 * p1 + 1) / 3);
    }
}

inline uint32_t TrnDxtIndices(const uint8_t* block) {
    return (uint32_t)block[4] | (uint32_t)block[5] << 8 | (uint32_t)block[6] << 16 | (uint32_t)block[7] << 24;
}

void TrnDxtDecode(const uint8_t* block, TrnDxtTexels* texels) {
    uint8_t palette[4][3];
    TrnDxtPalette(block, palette);
    const uint32_t indices = TrnDxtIndices(block);
    for (unsigned t = 0; t < 16; ++t) {
        const uint8_t* p = palette[indices >> (2 * t) & 3];
        texels->c[t][0] = p[0];
        texels->c[t][1] = p[1];
        texels->c[t][2] = p[2];
    }
}

inline uint16_t TrnDxtPack565(const uint8_t c[3]) {
    return (uint16_t)(c[0] << 11 | c[1] << 5 | c[2]);
}

inline uint64_t TrnDxtCoverage(const uint8_t* layer) {
    uint64_t bits = 0;
    for (unsigned i = 0; i < 8; ++i)
        bits |= (uint64_t)layer[i] << (8 * i);
    return bits;
}

void TrnDxtEncode(const TrnDxtTexels& texels, uint8_t out[8]) {
    // Luminance in key units (at most 3 x 31 + 5 x 63 + 31 = 439); the texel number below
    // it makes every key distinct, so equal luminances keep the lowest texel as the end.
    unsigned lum[16];
    unsigned lo = 0, hi = 0;
    for (unsigned t = 0; t < 16; ++t) {
        const uint8_t* c = texels.c[t];
        lum[t] = 3u * c[0] + 5u * c[1] + c[2];
        const unsigned key = lum[t] << 4 | t;
        if (key < (lum[lo] << 4 | lo))
            lo = t;
        if (key > (lum[hi] << 4 | hi))
            hi = t;
    }
    uint16_t c0 = TrnDxtPack565(texels.c[lo]);
    uint16_t c1 = TrnDxtPack565(texels.c[hi]);
    uint32_t indices = 0;
    if (c0 != c1) {
        // The position within the luminance range in thirds, rounded to the nearest: 0 at
        // the dark end, 3 at the bright one.
        const unsigned range = lum[hi] - lum[lo];
        static const uint8_t kOrder[4] = {0, 2, 3, 1};
        for (unsigned t = 0; t < 16; ++t) {
            const unsigned q = range ? (6 * (lum[t] - lum[lo]) + range) / (2 * range) : 0;
            indices |= (uint32_t)kOrder[q] << (2 * t);
        }
        if (c0 < c1) {
            const uint16_t swap = c0;
            c0 = c1;
            c1 = swap;
            indices ^= 0x55555555u;
        }
    }
    out[0] = (uint8_t)c0;
    out[1] = (uint8_t)(c0 >> 8);
    out[2] = (uint8_t)c1;
    out[3] = (uint8_t)(c1 >> 8);
    for (unsigned i = 0; i < 4; ++i)
        out[4 + i] = (uint8_t)(indices >> (8 * i));
}

} // namespace

void TrnDxtEncodeColors(const uint8_t colors[16][3], uint8_t out[8]) {
    TrnDxtTexels texels;
    memcpy(texels.c, colors, sizeof texels.c);
    TrnDxtEncode(texels, out);
}

void TrnDxtBlend(const uint8_t* const* layers, const uint8_t* const* end, uint8_t out[8]) {
    ASSERT(layers < end);
    TrnDxtTexels work;
    TrnDxtDecode(layers[0] + 8, &work);
    for (const uint8_t* const* at = layers + 1; at < end; ++at) {
        const uint64_t coverage = TrnDxtCoverage(*at);
        if (!coverage)
            continue;
        uint8_t palette[4][3];
        TrnDxtPalette(*at + 8, palette);
        const uint32_t indices = TrnDxtIndices(*at + 8);
        for (unsigned t = 0; t < 16; ++t) {
            const unsigned alpha = 17u * (unsigned)(coverage >> (4 * t) & 0xF);
            const uint8_t* p = palette[indices >> (2 * t) & 3];
            for (unsigned ch = 0; ch < 3; ++ch)
                work.c[t][ch] = (uint8_t)((alpha * p[ch] + (255 - alpha) * work.c[t][ch] + 127) / 255);
        }
    }
    TrnDxtEncode(work, out);
}

void TrnDxtBlendChoose(const uint8_t* const layers[3], uint8_t out[8]) {
    const uint64_t top = TrnDxtCoverage(layers[2]);
    if (top == ~0ull) {
        memcpy(out, layers[2] + 8, 8);
        return;
    }
    const uint64_t middle = TrnDxtCoverage(layers[1]);
    if (!top) {
        if (middle == ~0ull) {
            memcpy(out, layers[1] + 8, 8);
            return;
        }
        if (!middle) {
            memcpy(out, layers[0] + 8, 8);
            return;
        }
    }
    const unsigned from = middle == ~0ull ? 1 : 0;
    const unsigned to = top ? 3 : 2;
    TrnDxtBlend(layers + from, layers + to, out);
}

void TrnDxtReduce(const uint8_t* source, unsigned stride, uint8_t out[8]) {
    // A source level of a single block (stride 0) reduces into itself: its four quadrants
    // give the 2 x 2 texels a smaller level keeps, repeated over the block, and nothing
    // beside it is read.
    TrnDxtTexels quad[4];
    const size_t offsets[4] = {0, stride ? 1u : 0u, stride, stride ? stride + 1u : 0u};
    for (unsigned q = 0; q < 4; ++q)
        TrnDxtDecode(source + 8 * offsets[q], &quad[q]);
    TrnDxtTexels reduced;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            const TrnDxtTexels& from = quad[(y / 2) * 2 + x / 2];
            const unsigned t = 2 * (y % 2) * 4 + 2 * (x % 2);
            for (unsigned ch = 0; ch < 3; ++ch) {
                const unsigned sum = from.c[t][ch] + from.c[t + 1][ch] + from.c[t + 4][ch] + from.c[t + 5][ch];
                reduced.c[y * 4 + x][ch] = (uint8_t)((sum + 2) >> 2);
            }
        }
    TrnDxtEncode(reduced, out);
}
