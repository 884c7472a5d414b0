// Mp3 numeric kernels, scalar path: the long and short IMDCT with windowing and overlap-add, the
// matrixing of 32 subband samples and the synthesis window. Single precision
// throughout, rounded to nearest, so every run gives the same samples.
#include "Engine/Sound/Mp3/Mp3Local.h"

#include <cmath>
#include <cstring>

namespace {

// The whole transform is finished in z before out or overlap is written, so out may share storage
// with in.
void Imdct36Scalar(const float* in, uint32_t subband, float* out, float* overlap, const float* window) {
    const Mp3Tables& t = g_mp3Tables;
    float z[36];
    for (uint32_t i = 0; i < 36; ++i) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < 18; ++k)
            sum += in[k] * t.imdct36Cos[k][i];
        z[i] = sum * window[i];
    }
    for (uint32_t i = 0; i < 18; ++i) {
        // The first 18 windowed values complete the tail kept from the previous call. The old
        // overlap must be read here before the next line replaces it.
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
}

void Imdct12Scalar(const float* in, uint32_t subband, float* out, float* overlap) {
    const Mp3Tables& t = g_mp3Tables;
    // The three short windows reach only z[6] to z[29], so the zeros at both ends are real output.
    float z[36] = {};
    for (uint32_t w = 0; w < 3; ++w)
        for (uint32_t i = 0; i < 12; ++i) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < 6; ++k)
                sum += in[3 * k + w] * t.imdct12Cos[k][i];
            // Neighbouring windows share six places and must add up: w = 0 fills 6..17 and w = 1
            // fills 12..23.
            z[6 + 6 * w + i] += sum * t.imdctWin[2][i];
        }
    for (uint32_t i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
    }
}

// v must not overlap in, because every output reads all 32 inputs again.
void Dct64Scalar(const float* in, float* v) {
    const Mp3Tables& t = g_mp3Tables;
    for (uint32_t i = 0; i < 64; ++i) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < 32; ++k)
            sum += t.dctCos[i][k] * in[k];
        v[i] = sum;
    }
}

void SynthWindowScalar(float (*synth)[64], uint32_t index, int16_t* out, uint32_t strideSamples) {
    const float* d = g_mp3Tables.synthWin;
    for (uint32_t j = 0; j < 32; ++j) {
        float sum = 0.0f;
        for (uint32_t i = 0; i < 8; ++i) {
            // The 16 rows form a ring: with index 14, i = 0 reads rows 14 and 15, and i = 1 wraps
            // to rows 0 and 1.
            sum += d[i * 64 + j] * synth[(index + 2 * i) & 15][j];
            sum += d[i * 64 + 32 + j] * synth[(index + 2 * i + 1) & 15][32 + j];
        }
        // Saturate before converting: corrupt data may give values far outside 16 bits.
        if (!(sum < 32767.0f))
            sum = sum != sum ? 0.0f : 32767.0f;
        else if (sum < -32768.0f)
            sum = -32768.0f;
        // A stride of 2 fills every other sample, leaving room for a second channel.
        out[j * strideSamples] = (int16_t)std::lrint(sum);
    }
}

} // namespace

const Mp3Kernels g_mp3ScalarKernels = {Imdct36Scalar, Imdct12Scalar, Dct64Scalar, SynthWindowScalar};
Mp3Kernels g_mp3Kernels = g_mp3ScalarKernels;

bool Mp3ForceKernels(uint32_t path) {
    if (path == 0) {
        g_mp3Kernels = g_mp3ScalarKernels;
        return true;
    }
    if (path == 1 && g_mp3SseKernels) {
        g_mp3Kernels = *g_mp3SseKernels;
        return true;
    }
    // An unknown path, or path 1 in a build without SSE, leaves the current kernels in place.
    return false;
}
