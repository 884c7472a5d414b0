// Mp3 numeric kernels, SSE path: the same sums as the scalar path, four lanes at a
// time (so they may differ from it in the last bit), rounded to nearest on output.
#include "Engine/Sound/Mp3/Mp3Local.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// z[i] = sum over k of in[k] * cosines[k][i], for `width` outputs (a multiple of 4).
inline void Sums(const float* in, uint32_t count, const float* cosines, uint32_t width, float* z) {
    // Sixteen accumulators limit width to 64; the callers' widths of 12, 36 and 64 use 3, 9 and 16
    // of them.
    __m128 acc[16];
    for (uint32_t v = 0; v < width / 4; ++v)
        acc[v] = _mm_setzero_ps();
    for (uint32_t k = 0; k < count; ++k) {
        __m128 x = _mm_set1_ps(in[k]);
        // The aligned loads below need cosines on a 16-byte boundary, and a width that is a
        // multiple of 4 keeps each later row on one too.
        const float* row = cosines + k * width;
        for (uint32_t v = 0; v < width / 4; ++v)
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(row + 4 * v), x));
    }
    // Storing only after the last input has been read lets z be any float pointer, aligned or not.
    for (uint32_t v = 0; v < width / 4; ++v)
        _mm_storeu_ps(z + 4 * v, acc[v]);
}

void Imdct36Sse(const float* in, uint32_t subband, float* out, float* overlap, const float* window) {
    alignas(16) float z[36];
    Sums(in, 18, &g_mp3Tables.imdct36Cos[0][0], 36, z);
    // z is aligned here, but the window comes from the caller and is loaded unaligned.
    for (uint32_t v = 0; v < 9; ++v)
        _mm_store_ps(z + 4 * v, _mm_mul_ps(_mm_load_ps(z + 4 * v), _mm_loadu_ps(window + 4 * v)));
    for (uint32_t i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
}

void Imdct12Sse(const float* in, uint32_t subband, float* out, float* overlap) {
    alignas(16) float z[36] = {};
    const float* win = g_mp3Tables.imdctWin[2];
    for (uint32_t w = 0; w < 3; ++w) {
        float x[6];
        // The three windows' inputs are interleaved: w = 1 gathers in[1], in[4], in[7] and so on
        // up to in[16].
        for (uint32_t k = 0; k < 6; ++k)
            x[k] = in[3 * k + w];
        alignas(16) float y[12];
        Sums(x, 6, &g_mp3Tables.imdct12Cos[0][0], 12, y);
        for (uint32_t i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * win[i];
    }
    for (uint32_t i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
}

void Dct64Sse(const float* in, float* v) {
    // Sums wants one row per input, so this takes the transposed table; dctCos has one row per
    // output.
    Sums(in, 32, &g_mp3Tables.dctCosT[0][0], 64, v);
}

void SynthWindowSse(float (*synth)[64], uint32_t index, int16_t* out, uint32_t strideSamples) {
    const float* d = g_mp3Tables.synthWin;
    const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
    for (uint32_t j = 0; j < 32; j += 4) {
        __m128 sum = _mm_setzero_ps();
        for (uint32_t i = 0; i < 8; ++i) {
            const float* even = synth[(index + 2 * i) & 15];
            const float* odd = synth[(index + 2 * i + 1) & 15];
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(d + i * 64 + j), _mm_loadu_ps(even + j)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(d + i * 64 + 32 + j), _mm_loadu_ps(odd + 32 + j)));
        }
        // Saturate before converting; a NaN from corrupt data becomes 0.
        sum = _mm_and_ps(sum, _mm_cmpord_ps(sum, sum));
        // Clamping has to come before the conversion: 40000 becomes 32767 here, while cutting the
        // integer 40000 to 16 bits would give -25536.
        sum = _mm_max_ps(_mm_min_ps(sum, hi), lo);
        alignas(16) int32_t s[4];
        _mm_store_si128((__m128i*)s, _mm_cvtps_epi32(sum));
        // The stride scatters the four lanes, so they are stored singly: with stride 2, j = 4 and
        // k = 1 write out[10].
        for (uint32_t k = 0; k < 4; ++k)
            out[(j + k) * strideSamples] = (int16_t)s[k];
    }
}

const Mp3Kernels SSE_KERNELS = {Imdct36Sse, Imdct12Sse, Dct64Sse, SynthWindowSse};

} // namespace

// The table itself is local to this file, so other code reaches it only through this pointer.
const Mp3Kernels* const g_mp3SseKernels = &SSE_KERNELS;

#else

// The null pointer lets callers link in any build and makes Mp3ForceKernels(1) return false.
const Mp3Kernels* const g_mp3SseKernels = nullptr;

#endif
