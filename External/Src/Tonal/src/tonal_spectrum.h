// tonal_spectrum: the magnitudes of a channel's recent frequency bands.
//
// `SpectrumAnalyzer` reads a window of N samples of one channel out of an
// interleaved float ring, weighs them with one of six window functions, runs
// an in-place radix-2 transform whose twiddles come from a quarter-turn cosine
// table of 8,192 entries, and writes N / 2 - 1 magnitudes, each 2.5 times the
// band's amplitude and clamped to 1.0. The table bounds the accuracy: every
// cosine it gives is within one table step (2 pi / 32,768) of the true one.
// The band N / 2 - 1 is never written; callers clear it.
//
// The voices share one analyser, made on first use (`spectrumAnalyze`); its
// work array is guarded by a lock of its own, which is taken last.
#pragma once

#include <stdint.h>

namespace Tonal {

constexpr int TONAL_SPECTRUM_MAX_WINDOW = 16384;
constexpr int TONAL_SPECTRUM_TABLE = 8192; // a quarter turn of cosines
constexpr int TONAL_SPECTRUM_TURN = 32768; // table steps in a whole turn

enum SpectrumWindow : int {
    TONAL_SPECTRUM_RECT = 0,
    TONAL_SPECTRUM_TRIANGLE = 1,
    TONAL_SPECTRUM_HAMMING = 2,
    TONAL_SPECTRUM_HANN = 3,
    TONAL_SPECTRUM_BLACKMAN = 4,
    TONAL_SPECTRUM_BLACKMAN_HARRIS = 5,
};

class SpectrumAnalyzer {
public:
    struct Complex {
        float re, im;
    };

    // Fills the cosine table; needed once before any other call.
    void initTable();
    // cos(2 pi x) for a phase x in turns, read from the table by quarter.
    float cosine(float turns) const;
    // The weight of window `type` at position i of n (any unknown type is the rectangle).
    float weight(int type, int i, int n) const;
    // n must be a power of two from 2 to TONAL_SPECTRUM_MAX_WINDOW, the ring
    // non-empty and position below its length (else 37). Sample j of the
    // wanted channel lies at channel + stride x (position + j, wrapped at
    // ringLength). Writes out[0 ... n / 2 - 2].
    int getSpectrum(const float* source, unsigned int position, unsigned int ringLength, float* out, int n, int channel,
                    int stride, int windowType);

    Complex m_work[TONAL_SPECTRUM_MAX_WINDOW];
    float m_table[TONAL_SPECTRUM_TABLE];
};

// The shared analyser (its table filled on first use) under its own lock.
int spectrumAnalyze(const float* source, unsigned int position, unsigned int ringLength, float* out, int n, int channel,
                    int stride, int windowType);

} // namespace Tonal
