// tonal_spectrum: windowed transform of a channel's history (see tonal_spectrum.h).
#include "External/Src/Tonal/src/tonal_spectrum.h"

#include "External/Src/Tonal/src/tonal_globals.h"

#include <math.h>
#include <stdlib.h>

#include <mutex>

namespace Tonal {

namespace {

// The n-bit reversal of i.
unsigned int reverseBits(unsigned int i, int bits) {
    unsigned int r = 0;
    // The lowest bit of i is taken first and ends up highest: with 3 bits, 3 (011) becomes 6
    // (110).
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | (i & 1u);
        i >>= 1;
    }
    return r;
}

// Static storage: no allocation that could fail, and nothing left to count
// when the last system goes.
SpectrumAnalyzer s_shared;
// Held for the whole of spectrumAnalyze, since getSpectrum works in m_work and two callers at once
// would overwrite each other's window.
std::mutex s_sharedLock;
bool s_sharedReady = false;

} // namespace

void SpectrumAnalyzer::initTable() {
    for (int i = 0; i < TONAL_SPECTRUM_TABLE; ++i)
        m_table[i] = (float)cos((double)i * 2.0 * M_PI / (double)TONAL_SPECTRUM_TURN);
}

float SpectrumAnalyzer::cosine(float turns) const {
    const float scaled = turns * (float)TONAL_SPECTRUM_TURN;
    // Out-of-range phases wrap like any other; a non-finite one reads as 0.
    if (!(fabsf(scaled) < 2147483648.0f))
        return m_table[0];
    // Cosine is even, so the sign can be dropped. The range check above keeps the cast within int,
    // and the cast cuts towards zero to a whole table step.
    const int k = abs((int)scaled) % TONAL_SPECTRUM_TURN;
    switch (k / TONAL_SPECTRUM_TABLE) {
        case 0:
            return m_table[k];
        case 1:
            // Quarters 1 and 3 read the table backwards: k = 8192 gives entry 8191 and k = 16383
            // gives entry 0, negated here.
            return -m_table[16383 - k];
        case 2:
            return -m_table[k - 16384];
        default:
            return m_table[32767 - k];
    }
}

float SpectrumAnalyzer::weight(int type, int i, int n) const {
    // x runs from 0 to (n - 1) / n and so stays below 1: the window is periodic rather than
    // symmetric.
    const float x = (float)i / (float)n;
    switch (type) {
        case TONAL_SPECTRUM_TRIANGLE:
            return 1.0f - fabsf(2.0f * x - 1.0f);
        case TONAL_SPECTRUM_HAMMING:
            return 0.54f - 0.46f * cosine(x);
        case TONAL_SPECTRUM_HANN:
            return 0.5f * (1.0f - cosine(x));
        case TONAL_SPECTRUM_BLACKMAN:
            return 0.42f - 0.5f * cosine(x) + 0.08f * cosine(2.0f * x);
        case TONAL_SPECTRUM_BLACKMAN_HARRIS:
            return 0.35875f - 0.48829f * cosine(x) + 0.14128f * cosine(2.0f * x) - 0.01168f * cosine(3.0f * x);
        default:
            return 1.0f;
    }
}

int SpectrumAnalyzer::getSpectrum(const float* source, unsigned int position, unsigned int ringLength, float* out,
                                  int n, int channel, int stride, int windowType) {
    if (!source || !out || n < 2 || n > TONAL_SPECTRUM_MAX_WINDOW || (n & (n - 1)) != 0 || !ringLength ||
        position >= ringLength || channel < 0 || stride <= channel)
        return TONAL_ERR_INVALID_PARAM;
    int bits = 0;
    for (int m = n; m > 1; m >>= 1)
        ++bits;

    // Dividing by n keeps the level of a tone the same whatever the window length.
    const float scale = 1.0f / (float)n;
    unsigned int at = position;
    for (int i = 0; i < n; ++i) {
        m_work[i].re = source[(size_t)channel + (size_t)stride * at] * weight(windowType, i, n) * scale;
        m_work[i].im = 1e-8f;
        if (++at == ringLength)
            at = 0;
    }

    // Decimation in frequency: natural order in, bit-reversed order out.
    for (int span = n; span >= 2; span >>= 1) {
        const int half = span >> 1;
        const float step = 1.0f / (float)span;
        for (int j = 0; j < half; ++j) {
            const float phase = (float)j * step;
            const float c = cosine(phase);
            // A cosine a quarter turn earlier is the sine, so one table serves both; phases below
            // 0.25 go negative here, which cosine() allows.
            const float s = cosine(phase - 0.25f);
            for (int k = j; k < n; k += span) {
                Complex& a = m_work[k];
                Complex& b = m_work[k + half];
                // The difference, turned by c - i s, goes to the upper half and the sum to the
                // lower. Both differences are taken first because a is overwritten next.
                const float dr = a.re - b.re;
                const float di = a.im - b.im;
                a.re += b.re;
                a.im += b.im;
                b.re = dr * c + di * s;
                b.im = di * c - dr * s;
            }
        }
    }

    for (int i = 0; i < n / 2 - 1; ++i) {
        // Band i lies at its bit-reversed index. For n = 2 the loop writes nothing.
        const Complex& v = m_work[reverseBits((unsigned int)i, bits)];
        const float magnitude = 2.5f * sqrtf(v.re * v.re + v.im * v.im);
        // Written this way round, a NaN magnitude comes out as 1.0.
        out[i] = magnitude < 1.0f ? magnitude : 1.0f;
    }
    return TONAL_OK;
}

int spectrumAnalyze(const float* source, unsigned int position, unsigned int ringLength, float* out, int n, int channel,
                    int stride, int windowType) {
    std::lock_guard<std::mutex> hold(s_sharedLock);
    if (!s_sharedReady) {
        s_shared.initTable();
        s_sharedReady = true;
    }
    return s_shared.getSpectrum(source, position, ringLength, out, n, channel, stride, windowType);
}

} // namespace Tonal
