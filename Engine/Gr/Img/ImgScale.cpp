// ImgScale: bicubic resampling of ARGB 8888 levels with wrapped edges.
//
// Every destination pixel is the weighted sum of a 4 x 4 neighbourhood of source
// pixels; the weights of a row (and of a column) depend only on the destination row
// (column), so they are computed once per row and once per column. Taps outside the
// image wrap around to the other side, which suits tiling textures.
//
// Guarantees:
// - All arithmetic is single precision in one fixed order, so a result is the same on
//   every run and every build with the project's floating-point flags.
// - Every channel is limited to 0..255 before it is rounded, so overshooting kernels
//   never wrap a channel.
// - The halving path's weights are the general kernel's own values at u = 0.5, so both
//   paths weigh a 2:1 reduction alike for every sharpness.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// The four weights of the kernel with a = -b at fraction u, taps n - 1 to n + 2.
float B0(float u, float b) {
    const float u2 = u * u, u3 = u2 * u;
    return -b * u3 + 2.0f * b * u2 - b * u;
}
float B1(float u, float b) {
    const float u2 = u * u, u3 = u2 * u;
    return (2.0f - b) * u3 + (b - 3.0f) * u2 + 1.0f;
}
float B2(float u, float b) {
    const float u2 = u * u, u3 = u2 * u;
    return (b - 2.0f) * u3 + (3.0f - 2.0f * b) * u2 + b * u;
}
float B3(float u, float b) {
    const float u2 = u * u, u3 = u2 * u;
    return b * u3 - b * u2;
}

float Clamp255(float v) {
    return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
}

// The taps of one destination row or column: source positions and their weights.
struct Taps {
    uint32_t index[4];
    float weight[4];
};

uint32_t Wrap(int64_t i, uint32_t size) {
    const int64_t m = i % (int64_t)size;
    return (uint32_t)(m < 0 ? m + size : m);
}

Taps GeneralTaps(uint32_t i, uint32_t sourceSize, float scale, float b) {
    const float s = ((float)i + 0.5f) * (float)sourceSize * scale - 0.5f;
    const int n = MathFloorToInt(s);
    const float u = s - (float)n;
    Taps taps;
    for (unsigned k = 0; k < 4; ++k)
        taps.index[k] = Wrap((int64_t)n - 1 + k, sourceSize);
    taps.weight[0] = B0(u, b);
    taps.weight[1] = B1(u, b);
    taps.weight[2] = B2(u, b);
    taps.weight[3] = B3(u, b);
    return taps;
}

// One destination pixel from its four tap rows and the column taps.
uint32_t Filter(const uint32_t* const rows[4], const float rowWeight[4], const Taps& columns) {
    float weights[16];
    uint32_t pixels[16];
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            weights[4 * r + c] = rowWeight[r] * columns.weight[c];
            pixels[4 * r + c] = rows[r][columns.index[c]];
        }
    float alphaSum = 0.0f;
    for (unsigned t = 0; t < 16; ++t)
        alphaSum += weights[t] * (float)(pixels[t] >> 24);
    const float alpha = Clamp255(alphaSum);
    const unsigned storedAlpha = MathRoundToUnsigned(alpha);
    const bool weighByAlpha = storedAlpha != 0 && storedAlpha != 255;
    uint32_t result = storedAlpha << 24;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        float sum = 0.0f;
        if (weighByAlpha) {
            for (unsigned t = 0; t < 16; ++t)
                sum += weights[t] * (float)(pixels[t] >> 24) * (float)((pixels[t] >> shift) & 0xFF);
            sum = sum / alpha;
        } else {
            for (unsigned t = 0; t < 16; ++t)
                sum += weights[t] * (float)((pixels[t] >> shift) & 0xFF);
        }
        result |= MathRoundToUnsigned(Clamp255(sum)) << shift;
    }
    return result;
}

bool ArgumentsSound(const uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims) {
    ASSERT(dest && source);
    ASSERT(destDims.x && destDims.y && sourceDims.x && sourceDims.y);
    return dest && source && destDims.x && destDims.y && sourceDims.x && sourceDims.y;
}

} // namespace

float ImgScaleKernel(unsigned k, float u, float sharpness) {
    switch (k) {
        case 0:
            return B0(u, sharpness);
        case 1:
            return B1(u, sharpness);
        case 2:
            return B2(u, sharpness);
        default:
            return B3(u, sharpness);
    }
}

bool ImgScaleIsHalving(ImgDims destDims, ImgDims sourceDims) {
    return MathIsPow2(destDims.x) && MathIsPow2(destDims.y) && (uint64_t)sourceDims.x == 2ull * destDims.x &&
           (uint64_t)sourceDims.y == 2ull * destDims.y;
}

void ImgScaleGeneral(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness) {
    if (!ArgumentsSound(dest, destDims, source, sourceDims))
        return;
    Taps* columns = (Taps*)MEM_ALLOC((size_t)destDims.x * sizeof(Taps), 0);
    if (!columns)
        return;
    const float scaleX = 1.0f / (float)destDims.x;
    const float scaleY = 1.0f / (float)destDims.y;
    for (uint32_t j = 0; j < destDims.x; ++j)
        columns[j] = GeneralTaps(j, sourceDims.x, scaleX, sharpness);
    for (uint32_t i = 0; i < destDims.y; ++i) {
        const Taps rowTaps = GeneralTaps(i, sourceDims.y, scaleY, sharpness);
        const uint32_t* rows[4];
        for (unsigned k = 0; k < 4; ++k)
            rows[k] = source + (size_t)rowTaps.index[k] * sourceDims.x;
        uint32_t* out = dest + (size_t)i * destDims.x;
        for (uint32_t j = 0; j < destDims.x; ++j)
            out[j] = Filter(rows, rowTaps.weight, columns[j]);
    }
    MemFree(columns);
}

void ImgScaleHalve(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness) {
    if (!ArgumentsSound(dest, destDims, source, sourceDims))
        return;
    ASSERT(ImgScaleIsHalving(destDims, sourceDims));
    if (!ImgScaleIsHalving(destDims, sourceDims))
        return;
    // Written 0.5 + b / 8 and -b / 8, but the general kernel rounds its own sums; its
    // values keep both paths in step for every sharpness.
    const float b12 = B2(0.5f, sharpness);
    const float b03 = B3(0.5f, sharpness);
    ASSERTMSG(b12 == B2(0.5f, sharpness), "b12 == B2(0.5f, sharpness)");
    ASSERTMSG(b03 == B3(0.5f, sharpness), "b03 == B3(0.5f, sharpness)");
    const float weight[4] = {b03, b12, b12, b03};
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    Taps columns;
    for (unsigned k = 0; k < 4; ++k)
        columns.weight[k] = weight[k];
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const uint32_t* rows[4];
        for (unsigned k = 0; k < 4; ++k)
            rows[k] = source + (size_t)((2 * y - 1 + k) & maskY) * sourceDims.x;
        uint32_t* out = dest + (size_t)y * destDims.x;
        for (uint32_t x = 0; x < destDims.x; ++x) {
            for (unsigned k = 0; k < 4; ++k)
                columns.index[k] = (2 * x - 1 + k) & maskX;
            out[x] = Filter(rows, weight, columns);
        }
    }
}

void ImgScale(uint32_t* dest, ImgDims destDims, const uint32_t* source, ImgDims sourceDims, float sharpness) {
    if (ImgScaleIsHalving(destDims, sourceDims))
        ImgScaleHalve(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
