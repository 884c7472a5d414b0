// ImgScaleModel: the bicubic scaler's kernel in double precision, for tests and
// benchmarks to measure the single-precision scaler against.
//
// Header-only and free of GoogleTest, so the benchmark programs share it with the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Weight of tap k (0 to 3 for taps n - 1 to n + 2) at fraction u, kernel a = -b.
inline double ImgScaleModelKernel(unsigned k, double u, double b) {
    const double u2 = u * u, u3 = u2 * u;
    switch (k) {
        case 0:
            return -b * u3 + 2 * b * u2 - b * u;
        case 1:
            return (2 - b) * u3 + (b - 3) * u2 + 1;
        case 2:
            return (b - 2) * u3 + (3 - 2 * b) * u2 + b * u;
        default:
            return b * u3 - b * u2;
    }
}

struct ImgScaleModelTaps {
    uint32_t index[4];
    double weight[4];
};

// The four wrapped taps of destination row or column i.
inline ImgScaleModelTaps ImgScaleModelTapsOf(uint32_t i, uint32_t sourceSize, uint32_t destSize, double b) {
    const double s = (i + 0.5) * sourceSize / destSize - 0.5;
    const double n = std::floor(s);
    ImgScaleModelTaps taps;
    for (unsigned k = 0; k < 4; ++k) {
        const long long index = ((long long)n - 1 + k) % (long long)sourceSize;
        taps.index[k] = (uint32_t)(index < 0 ? index + sourceSize : index);
        taps.weight[k] = ImgScaleModelKernel(k, s - n, b);
    }
    return taps;
}

// Unrounded channels (blue, green, red, alpha) of one destination pixel of an ARGB 8888
// source of sourceX x sourceY; colourByAlpha picks the colour weighted by the taps'
// alphas. Every channel is limited to 0..255.
inline void ImgScaleModelPixel(const std::vector<uint32_t>& source, uint32_t sourceX, uint32_t sourceY, uint32_t destX,
                               uint32_t destY, double b, uint32_t x, uint32_t y, bool colourByAlpha, double out[4]) {
    const ImgScaleModelTaps rows = ImgScaleModelTapsOf(y, sourceY, destY, b);
    const ImgScaleModelTaps cols = ImgScaleModelTapsOf(x, sourceX, destX, b);
    double alpha = 0, plain[3] = {}, weighted[3] = {};
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            const double w = rows.weight[r] * cols.weight[c];
            const uint32_t p = source[(size_t)rows.index[r] * sourceX + cols.index[c]];
            const double a = p >> 24;
            alpha += w * a;
            for (unsigned ch = 0; ch < 3; ++ch) {
                plain[ch] += w * ((p >> (8 * ch)) & 0xFF);
                weighted[ch] += w * a * ((p >> (8 * ch)) & 0xFF);
            }
        }
    alpha = std::clamp(alpha, 0.0, 255.0);
    out[3] = alpha;
    for (unsigned ch = 0; ch < 3; ++ch)
        out[ch] = std::clamp(colourByAlpha ? weighted[ch] / alpha : plain[ch], 0.0, 255.0);
}

// Largest difference of any channel of dest from the model over every rowStep-th row;
// the model takes the colour path the stored alpha chose (a sum of alphas at a
// rounding boundary may round differently in single precision).
inline double ImgScaleModelLargestDifference(const std::vector<uint32_t>& source, uint32_t sourceX, uint32_t sourceY,
                                             const std::vector<uint32_t>& dest, uint32_t destX, uint32_t destY,
                                             double b, uint32_t rowStep = 1) {
    double largest = 0;
    for (uint32_t y = 0; y < destY; y += rowStep)
        for (uint32_t x = 0; x < destX; ++x) {
            const uint32_t p = dest[(size_t)y * destX + x];
            const unsigned alpha = p >> 24;
            double model[4];
            ImgScaleModelPixel(source, sourceX, sourceY, destX, destY, b, x, y, alpha != 0 && alpha != 255, model);
            for (unsigned ch = 0; ch < 4; ++ch)
                largest = std::max(largest, std::fabs(model[ch] - ((p >> (8 * ch)) & 0xFF)));
        }
    return largest;
}
