// ImgCorpus: the image library's test and benchmark corpus, made procedurally.
//
// Gradients, noise, hard edges, alpha ramps, cut-outs and photo-like textures at
// 1024 x 1024 and 2048 x 2048, as ARGB 8888 pixels, so that no outside image is
// needed. Every pixel comes from integer arithmetic on (x, y, seed) alone: the corpus
// is the same on every machine and in every build, which lets tests commit
// checksums of what is made from it.
//
// Header-only and free of GoogleTest, so benchmark programs (which link no test
// library) include it as well as the tests.
#pragma once

#include <cstdint>
#include <vector>

enum : unsigned {
    IMG_CORPUS_GRADIENT = 0,   // smooth ramps in every channel, opaque
    IMG_CORPUS_NOISE = 1,      // white noise in all four channels
    IMG_CORPUS_EDGES = 2,      // flat regions, thin lines and checkerboards, opaque
    IMG_CORPUS_ALPHA_RAMP = 3, // textured colour under alpha ramps and steps
    IMG_CORPUS_CUTOUT = 4,     // foliage-like colour, alpha mostly 0 or 255 with soft rims
    IMG_CORPUS_PHOTO = 5,      // shaded terrain-like texture with grain, opaque
    IMG_CORPUS_KINDS = 6,
};

struct ImgCorpusImage {
    const char* name;
    unsigned kind;
    unsigned size; // width and height
    uint32_t seed;
};

inline constexpr ImgCorpusImage s_imgCorpus[] = {
    {"gradient-1024", IMG_CORPUS_GRADIENT, 1024, 1},     {"noise-1024", IMG_CORPUS_NOISE, 1024, 2},
    {"edges-1024", IMG_CORPUS_EDGES, 1024, 3},           {"alpha-ramp-1024", IMG_CORPUS_ALPHA_RAMP, 1024, 4},
    {"cutout-1024", IMG_CORPUS_CUTOUT, 1024, 5},         {"photo-1024", IMG_CORPUS_PHOTO, 1024, 6},
    {"photo-2048", IMG_CORPUS_PHOTO, 2048, 7},           {"cutout-2048", IMG_CORPUS_CUTOUT, 2048, 8},
    {"alpha-ramp-2048", IMG_CORPUS_ALPHA_RAMP, 2048, 9},
};
inline constexpr unsigned IMG_CORPUS_IMAGES = sizeof(s_imgCorpus) / sizeof(s_imgCorpus[0]);

namespace ImgCorpusDetail {

inline uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

inline uint32_t Hash(int x, int y, uint32_t seed) {
    return Mix((uint32_t)x * 0x9e3779b1u ^ Mix((uint32_t)y * 0x85ebca77u ^ Mix(seed)));
}

inline unsigned Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : (unsigned)v);
}

inline uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Value noise of one octave, 0 to 65535: lattice values every `cell` pixels joined
// by a smoothstep in 16-bit fixed point.
inline uint32_t ValueNoise(int x, int y, int cell, uint32_t seed) {
    int cx = x / cell;
    int cy = y / cell;
    uint64_t tx = (uint64_t)(x % cell) * 65536 / cell;
    uint64_t ty = (uint64_t)(y % cell) * 65536 / cell;
    // 3t^2 - 2t^3 in 16-bit fixed point.
    uint64_t sx = (tx * tx * (3 * 65536 - 2 * tx)) >> 32;
    uint64_t sy = (ty * ty * (3 * 65536 - 2 * ty)) >> 32;
    uint64_t v00 = Hash(cx, cy, seed) & 0xffff;
    uint64_t v10 = Hash(cx + 1, cy, seed) & 0xffff;
    uint64_t v01 = Hash(cx, cy + 1, seed) & 0xffff;
    uint64_t v11 = Hash(cx + 1, cy + 1, seed) & 0xffff;
    uint64_t top = (v00 * (65536 - sx) + v10 * sx) >> 16;
    uint64_t bottom = (v01 * (65536 - sx) + v11 * sx) >> 16;
    return (uint32_t)((top * (65536 - sy) + bottom * sy) >> 16);
}

// Fractal sum of octaves from `cell` down to 2 pixels, 0 to 65535.
inline uint32_t Fractal(int x, int y, int cell, uint32_t seed) {
    uint64_t sum = 0;
    uint64_t weight = 0;
    uint64_t w = 256;
    for (int c = cell, octave = 0; c >= 2; c /= 2, ++octave) {
        sum += ValueNoise(x, y, c, seed + 101 * octave) * w;
        weight += w;
        w = w * 5 / 8;
    }
    return (uint32_t)(sum / weight);
}

inline uint32_t Gradient(int x, int y, int size, uint32_t seed) {
    int d = size - 1;
    unsigned r = (unsigned)(x * 255 / d);
    unsigned g = (unsigned)(y * 255 / d);
    unsigned b = (unsigned)((x + y) * 255 / (2 * d));
    // The lower half turns the ramps into slow sweeps of mixed hue.
    if (y >= size / 2) {
        int t = (x * 3 + (y - size / 2) * 2) % (3 * size);
        int phase = t * 6 * 255 / (3 * size);
        int seg = phase / 255;
        int f = phase % 255;
        int rgb[6][3] = {{255, f, 0},       {255 - f, 255, 0}, {0, 255, f},
                         {0, 255 - f, 255}, {f, 0, 255},       {255, 0, 255 - f}};
        r = (unsigned)rgb[seg][0];
        g = (unsigned)rgb[seg][1];
        b = (unsigned)rgb[seg][2];
    }
    (void)seed;
    return Argb(255, r, g, b);
}

inline uint32_t Noise(int x, int y, uint32_t seed) {
    return Hash(x, y, seed);
}

inline uint32_t Edges(int x, int y, uint32_t seed) {
    // Rectangles of flat colour on a 64-pixel grid, each with its own pattern.
    int tx = x / 64;
    int ty = y / 64;
    uint32_t h = Hash(tx, ty, seed);
    uint32_t c0 = Mix(h) | 0xff000000;
    uint32_t c1 = Mix(h ^ 0x5bd1e995) | 0xff000000;
    int lx = x % 64;
    int ly = y % 64;
    switch (h % 6) {
        case 0:
            return c0; // flat
        case 1:
            return ((lx / 4 + ly / 4) & 1) ? c0 : c1; // checkerboard of 4
        case 2:
            return ((lx + ly) & 1) ? c0 : c1; // checkerboard of 1
        case 3:
            return (lx % 8 == 0 || ly % 8 == 0) ? c1 : c0; // one-pixel grid lines
        case 4:
            return lx < ly ? c0 : c1; // diagonal split
        default:
            return (Hash(lx / 3, ly / 5, h) & 1) ? 0xff000000 : 0xffffffff; // black on white glyph bits
    }
}

inline uint32_t Textured(int x, int y, uint32_t seed) {
    uint32_t n1 = Fractal(x, y, 64, seed);
    uint32_t n2 = Fractal(x, y, 32, seed + 7);
    unsigned r = Clamp255((int)(n1 >> 8) + 20);
    unsigned g = Clamp255((int)((n1 + n2) >> 9) - 10);
    unsigned b = Clamp255((int)(n2 >> 8) / 2 + 40);
    return Argb(0, r, g, b);
}

inline uint32_t AlphaRamp(int x, int y, int size, uint32_t seed) {
    uint32_t color = Textured(x, y, seed);
    unsigned alpha;
    int band = y * 4 / size;
    switch (band) {
        case 0:
            alpha = (unsigned)(x * 255 / (size - 1)); // linear ramp
            break;
        case 1:
            alpha = (unsigned)((x * 8 / size) * 255 / 7); // eight hard steps
            break;
        case 2:
            alpha = Fractal(x, y, 16, seed + 3) >> 8; // smooth noise
            break;
        default:
            alpha = ((x / 16 + y / 16) & 1) ? 255 : (unsigned)(x * 255 / (size - 1)) / 2; // steps next to ramps
            break;
    }
    return color | (alpha << 24);
}

inline uint32_t Cutout(int x, int y, uint32_t seed) {
    uint32_t leaf = Fractal(x, y, 32, seed);
    uint32_t vein = Fractal(x, y, 8, seed + 11);
    unsigned g = Clamp255(60 + (int)(leaf >> 9) + (int)(vein >> 11));
    unsigned r = Clamp255((int)(g / 3) + (int)(vein >> 12));
    unsigned b = Clamp255((int)(g / 5));
    // Opaque inside the leaves, clear outside, a rim of 1 or 2 pixels in between.
    int level = (int)leaf - 32768;
    unsigned alpha = level > 1200 ? 255 : (level < -1200 ? 0 : (unsigned)((level + 1200) * 255 / 2400));
    return Argb(alpha, r, g, b);
}

inline uint32_t Photo(int x, int y, uint32_t seed) {
    int h = (int)Fractal(x, y, 256, seed);
    int hx = (int)Fractal(x + 1, y, 256, seed);
    int hy = (int)Fractal(x, y + 1, 256, seed);
    // Colour by height: water, sand, grass, rock, snow.
    static const int ramp[5][4] = {
        {0, 30, 60, 120}, {26000, 200, 180, 130}, {30000, 70, 130, 50}, {40000, 110, 100, 90}, {50000, 240, 240, 250},
    };
    int k = 0;
    while (k < 4 && h >= ramp[k + 1][0])
        ++k;
    int r = ramp[k][1];
    int g = ramp[k][2];
    int b = ramp[k][3];
    if (k < 4) {
        int span = ramp[k + 1][0] - ramp[k][0];
        int t = (h - ramp[k][0]) * 256 / span;
        if (t > 256)
            t = 256;
        r += (ramp[k + 1][1] - r) * t / 256;
        g += (ramp[k + 1][2] - g) * t / 256;
        b += (ramp[k + 1][3] - b) * t / 256;
    }
    // Light from the upper left, and grain.
    int shade = 256 + ((h - hx) + (h - hy)) / 8;
    int grain = (int)(Hash(x, y, seed + 5) & 15) - 8;
    r = r * shade / 256 + grain;
    g = g * shade / 256 + grain;
    b = b * shade / 256 + grain;
    return Argb(255, Clamp255(r), Clamp255(g), Clamp255(b));
}

} // namespace ImgCorpusDetail

// One pixel of a corpus kind at (x, y) of a size x size image.
inline uint32_t ImgCorpusPixel(unsigned kind, unsigned size, uint32_t seed, unsigned x, unsigned y) {
    using namespace ImgCorpusDetail;
    int ix = (int)x;
    int iy = (int)y;
    switch (kind) {
        case IMG_CORPUS_GRADIENT:
            return Gradient(ix, iy, (int)size, seed);
        case IMG_CORPUS_NOISE:
            return Noise(ix, iy, seed);
        case IMG_CORPUS_EDGES:
            return Edges(ix, iy, seed);
        case IMG_CORPUS_ALPHA_RAMP:
            return AlphaRamp(ix, iy, (int)size, seed);
        case IMG_CORPUS_CUTOUT:
            return Cutout(ix, iy, seed);
        default:
            return Photo(ix, iy, seed);
    }
}

// A whole image of a corpus kind, row by row.
inline std::vector<uint32_t> ImgCorpusMake(unsigned kind, unsigned size, uint32_t seed) {
    std::vector<uint32_t> pixels((size_t)size * size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x)
            pixels[(size_t)y * size + x] = ImgCorpusPixel(kind, size, seed, x, y);
    return pixels;
}

inline std::vector<uint32_t> ImgCorpusMake(const ImgCorpusImage& image) {
    return ImgCorpusMake(image.kind, image.size, image.seed);
}

// The 16 texels of block (bx, by) of an image of `width` pixels per row.
inline void ImgCorpusGetBlock(const uint32_t* pixels, unsigned width, unsigned bx, unsigned by, uint32_t* texels) {
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = pixels[(size_t)(by * 4 + i / 4) * width + bx * 4 + i % 4];
}
