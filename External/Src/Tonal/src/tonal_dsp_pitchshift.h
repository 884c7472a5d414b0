// tonal_dsp_pitchshift: the "TONAL Pitch Shifter" unit's module, and the
// table cosine it shares with the chorus and the flange.
//
// The pitch shifter is a phase vocoder: each flagged channel is cut into
// frames of "FFT size" samples overlapping by 4, transformed, every bin moved
// to the bin nearest its true frequency times the pitch, and transformed back
// and overlap-added; the output lags the input by N - N / 4 samples. Its
// states, window and channel count change under the DSP lock, taken at most
// once a change and always left. Without states (a failed allocation) blocks
// pass through.
//
// The table holds a quarter turn in 8,192 steps (entry i = cos(i x 2 pi /
// 32768)); `dspCos2Pi` folds any phase, in turns, into one turn and reads the
// table without interpolation, so a phase that grows for ever still reads a
// cosine. The sine of t turns is dspCos2Pi(t - 0.25).
#pragma once

namespace Tonal {

constexpr int TONAL_DSP_COS_TABLE = 8192;

struct DSPPitchChannel {
    float inFifo[4096];
    float outFifo[4096];
    float lastPhase[2052];
    float sumPhase[2052];
    float outputAccum[8192];
    const float* window;
    int rover; // place in inFifo; 0 before the first sample
    int fftSize, fftLog2;
    const float* cosTable;
    bool clearPhases;
};

struct DSPPitchShiftState {
    float cosTable[TONAL_DSP_COS_TABLE];
    float window[4096];
    float pitch;
    int fftSize;
    int overlap;
    int maxChannels;
    DSPPitchChannel* states; // channelCount of them
    int sampleRate;
    int channelCount;
    int fftLog2;
};

// The in-place radix-2 transform of `n` interleaved complex values (sign -1
// forward, +1 inverse, no scaling), its twiddles from the table.
void dspPitchFft(float* x, int n, int log2n, int sign, const float* table);

// Fills `table` (TONAL_DSP_COS_TABLE entries).
void dspFillCosTable(float* table);
// The table cosine of `turns`.
float dspCos2Pi(const float* table, float turns);

} // namespace Tonal
