// TonalEffectModel: independent models of the built-in effect units, written
// from their formulas and sharing no code with the engine.
//
// Each model is a template on its number type: in double it is the reference
// the engine's output is measured against (designs, difference equations,
// dynamics, the oscillator); in float, given the coefficients the unit holds,
// it repeats the unit's per-sample steps in the same order, so a unit's block
// must equal it sample for sample. Analytic magnitude responses come from the
// transfer functions, the four-pole low-pass's from its analogue prototype
// through the bilinear map, so they check the designs as well.
#pragma once

#include <cmath>
#include <complex>
#include <cstring>
#include <stdint.h>
#include <vector>

namespace TonalModel {

constexpr int kEffectChannels = 16;

// ---- filters ----

// The four-pole low-pass: two sections of the Butterworth prototype, each
// section's damping divided by the resonance, made digital with the
// cut-off prewarped and kept below half the rate (rate / 2 - 10). A new
// design rescales each section's latest history value by its gain change.
template <typename T>
struct Lowpass4 {
    T c[2][4] = {};
    T gain[2] = {1, 1};
    T inputGain = 1;
    T h[kEffectChannels][4] = {}; // s1 w1, s2 w1, s1 w2, s2 w2

    void design(double cutoff, double resonance, double rate) {
        if (resonance < 1.0)
            return;
        if (cutoff > rate / 2 - 10)
            cutoff = rate / 2 - 10;
        const double damping[2] = {0.765367 / resonance, 1.847759 / resonance};
        const double k = std::tan(M_PI * cutoff / rate); // s / wp with s = 2 rate (1 - z^-1) / (1 + z^-1)
        for (int s = 0; s < 2; ++s) {
            // 1 / (1 + d S + S^2) with S = (1 - z^-1) / (k (1 + z^-1)).
            const double d0 = 1 + damping[s] / k + 1 / (k * k);
            const double d1 = 2 - 2 / (k * k);
            const double d2 = 1 - damping[s] / k + 1 / (k * k);
            const T ks = (T)(1 / d0);
            c[s][0] = (T)(d1 / d0);
            c[s][1] = (T)(d2 / d0);
            c[s][2] = (T)2;
            c[s][3] = (T)1;
            for (auto& ch : h)
                ch[s] *= ks / gain[s];
            gain[s] = ks;
        }
        inputGain = gain[0] * gain[1];
    }
    T step(int ch, T x) {
        T* w = h[ch];
        T v = x * inputGain;
        T u = v - c[0][0] * w[0] - c[0][1] * w[2];
        v = u + c[0][2] * w[0] + c[0][3] * w[2];
        w[2] = w[0];
        w[0] = u;
        u = v - c[1][0] * w[1] - c[1][1] * w[3];
        v = u + c[1][2] * w[1] + c[1][3] * w[3];
        w[3] = w[1];
        w[1] = u;
        return v;
    }
};

// |H| of the four-pole low-pass at `f` Hz, from the analogue prototype.
inline double lowpass4Response(double cutoff, double resonance, double rate, double f) {
    if (cutoff > rate / 2 - 10)
        cutoff = rate / 2 - 10;
    const double w = std::tan(M_PI * f / rate) / std::tan(M_PI * cutoff / rate);
    const double damping[2] = {0.765367 / resonance, 1.847759 / resonance};
    double g = 1;
    for (double d : damping)
        g /= std::abs(std::complex<double>(1 - w * w, w * d));
    return g;
}

// The two-pole low-pass of the tracker format.
template <typename T>
struct ItLowpass {
    T fg = 0, fb0 = 0, fb1 = 0;
    T h[kEffectChannels][2] = {};

    void design(double cutoff, double resonance, double rate) {
        const double w = 2 * M_PI * cutoff / rate;
        const double d = 2 * std::pow(10.0, -resonance * 24.0 / 128.0 / 20.0);
        const double e = std::fmin((1 - d) * w, 2.0);
        const double f = 1 / (w * w);
        const double g = (d - e) / w;
        const double m = f + g + 1;
        double a = 1 / m, b0 = (g + 2 * f) / m, b1 = -f / m;
        if (a < 0.00001)
            a = 0;
        if (b0 > 1.999 && b1 < -0.999) {
            b0 = 2;
            b1 = -1;
        }
        fg = (T)a;
        fb0 = (T)b0;
        fb1 = (T)b1;
    }
    T step(int ch, T x) {
        T* y = h[ch];
        const T v = fg * x + fb0 * y[0] + fb1 * y[1];
        y[1] = y[0];
        y[0] = v;
        return v;
    }
    double response(double f, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
        return std::abs((double)fg / (1.0 - (double)fb0 * z1 - (double)fb1 * z1 * z1));
    }
};

// Two cascaded one-pole low-passes.
template <typename T>
struct LowpassSimple {
    T k = 1, rest = 0;
    T h[kEffectChannels][2] = {};

    void design(double cutoff, double rate) {
        double v = 1;
        if (cutoff < 22000) {
            const double n = rate / M_PI;
            if (cutoff > n)
                v = 2.0 / 3.0 + (cutoff - n) / (3 * (22000 - n));
            else
                v = 2 * M_PI * cutoff / (rate + 2 * M_PI * cutoff);
        }
        k = (T)v;
        rest = (T)(1 - v);
    }
    T step(int ch, T x) {
        T* s = h[ch];
        s[0] = k * x + rest * s[0];
        s[1] = rest * s[1] + k * s[0];
        return s[1];
    }
    double response(double f, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
        const double one = std::abs((double)k / (1.0 - (1.0 - (double)k) * z1));
        return one * one;
    }
};

// The biquad of the high-pass and the equaliser.
template <typename T>
struct Biquad {
    T b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    T h[kEffectChannels][4] = {}; // x1, x2, y1, y2

    void highpass(double cutoff, double resonance, double rate) {
        const double w = 2 * M_PI * cutoff / rate, alpha = std::sin(w) / (2 * resonance), cw = std::cos(w);
        set((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    }
    void peaking(double centre, double octaves, double gain, double rate) {
        const double w = 2 * M_PI * centre / rate, alpha = std::sin(w) * octaves / 2, cw = std::cos(w);
        set(1 + alpha * gain, -2 * cw, 1 - alpha * gain, 1 + alpha / gain, -2 * cw, 1 - alpha / gain);
    }
    void set(double nb0, double nb1, double nb2, double na0, double na1, double na2) {
        b0 = (T)nb0, b1 = (T)nb1, b2 = (T)nb2, a0 = (T)na0, a1 = (T)na1, a2 = (T)na2;
    }
    T step(int ch, T x) {
        T* s = h[ch];
        const T y = (b0 * x + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3]) * ((T)1 / a0);
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }
    double response(double f, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
        return std::abs(((double)b0 + (double)b1 * z1 + (double)b2 * z1 * z1) /
                        ((double)a0 + (double)a1 * z1 + (double)a2 * z1 * z1));
    }
};

// ---- dynamics ----

template <typename T>
struct Compressor {
    T thresholdGain = 1, attackCoef = 0, releaseCoef = 0, makeUpGain = 1, peakFall = 0;
    T envelope[kEffectChannels] = {};
    T gainState = 1;

    void set(double thresholdDb, double attackMs, double releaseMs, double makeUpDb, double rate) {
        thresholdGain = (T)std::pow(10.0, thresholdDb / 20);
        attackCoef = (T)std::exp(-1000 / (attackMs * rate));
        releaseCoef = (T)std::exp(-1000 / (releaseMs * rate));
        makeUpGain = (T)std::pow(10.0, makeUpDb / 20);
        peakFall = (T)(10 / rate);
    }
    // One frame of `channels` samples; `mask` flags the processed channels.
    void frame(const T* x, T* y, int channels, unsigned int mask) {
        T level = 0;
        for (int c = 0; c < channels && c < kEffectChannels; ++c) {
            if (!(mask >> c & 1u))
                continue;
            T e = envelope[c] - peakFall;
            if (std::fabs(x[c]) > e)
                e = std::fabs(x[c]);
            envelope[c] = e;
            level = std::max(level, e);
        }
        level = level / thresholdGain;
        gainState = level + (level > 1 ? attackCoef : releaseCoef) * (gainState - level);
        for (int c = 0; c < channels; ++c)
            y[c] = c < kEffectChannels && (mask >> c & 1u)
                       ? (gainState <= 1 ? makeUpGain * x[c] : makeUpGain * x[c] / gainState)
                       : x[c];
    }
};

template <typename T>
struct Normalizer {
    T peakFall = 1, lowest = 0, most = 1, peak = 1;

    void set(double fadeMs, double lowestVolume, double maximumAmp, double rate) {
        peakFall = (T)(fadeMs != 0 ? 1 / (fadeMs * rate / 1000) : 1.0);
        lowest = (T)lowestVolume;
        most = (T)maximumAmp;
    }
    void frame(const T* x, T* y, int channels, unsigned int mask) {
        peak = peak - peakFall;
        if (lowest > peak)
            peak = lowest;
        for (int c = 0; c < channels && c < kEffectChannels; ++c)
            if ((mask >> c & 1u) && std::fabs(x[c]) > peak)
                peak = std::fabs(x[c]);
        const T gain = peak > 0 && (T)1 / peak < most ? (T)1 / peak : most;
        for (int c = 0; c < channels; ++c)
            y[c] = c < kEffectChannels && (mask >> c & 1u) ? x[c] * gain : x[c];
    }
};

// The soft clipper's slope for a level.
inline double distortionK(double level) {
    return level >= 1 ? 19994.682 : 2 * level / (1 - level);
}
template <typename T>
inline T distort(T x, T k) {
    return ((T)1 + k) * x / ((T)1 + k * std::fabs(x));
}

// ---- the oscillator ----

// The six waveforms over one shared phase; `random` gives the next value of
// the process-wide generator (0 ... 32767) for the noise.
template <typename T>
struct Oscillator {
    int waveform = 0;
    T increment = 0;
    T phase = 0;
    int direction = 1;

    void set(int newWaveform, double frequency, double rate) {
        waveform = newWaveform;
        increment = (T)frequency / (T)rate;
        direction = 1;
    }
    template <typename Random>
    T next(Random& random) {
        const T twoPi = (T)(2 * M_PI);
        T v = 0;
        switch (waveform) {
            case 0:
                v = std::sin(phase);
                phase += twoPi * increment;
                if (phase >= twoPi)
                    phase -= twoPi;
                break;
            case 1:
                v = (T)direction;
                phase += increment;
                if (phase >= 1) {
                    direction = -direction;
                    phase -= 1;
                }
                break;
            case 2:
            case 3:
                v = waveform == 2 ? 2 * phase - 1 : 1 - 2 * phase;
                phase += increment;
                if (phase >= 1)
                    phase -= 1;
                break;
            case 4: {
                v = phase;
                const T moved = phase + 2 * (T)direction * increment;
                if (moved > 1 || moved < -1)
                    direction = -direction;
                else
                    phase = moved;
                break;
            }
            case 5:
                v = (T)random() / (T)16384 - 1;
                break;
        }
        return v;
    }
};

// The C library's classic generator, as the engine's process-wide one is
// specified: state x 1103515245 + 12345, bits 16 to 30 of the new state.
struct Rand15 {
    uint32_t state;
    int operator()() {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

// ---- the comb and all-pass reverb ----

// A float whose exponent bits are all zero (zero or denormal) reads as 0.
inline float flushedFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return (bits & 0x7F800000u) ? v : 0.0f;
}

// The reverb of eight damped combs and four all-passes a side, from its
// constants: input gain 0.015, wet x 3, dry x 2, damp x 0.4, room x 0.28 +
// 0.7, all-pass feedback 0.5, right lengths the left plus 23.
struct Freeverb {
    struct Comb {
        std::vector<float> buffer;
        size_t position = 0;
        float state = 0;
        float step(float x, float feedback, float damp1, float damp2) {
            const float out = flushedFloat(buffer[position]);
            state = flushedFloat(out * damp2 + state * damp1);
            buffer[position] = x + state * feedback;
            position = (position + 1) % buffer.size();
            return out;
        }
    };
    struct Allpass {
        std::vector<float> buffer;
        size_t position = 0;
        float step(float x) {
            const float b = flushedFloat(buffer[position]);
            buffer[position] = x + b * 0.5f;
            position = (position + 1) % buffer.size();
            return b - x;
        }
    };
    Comb comb[2][8];
    Allpass allpass[2][4];
    float roomSize = 0, damp = 0, wet = 0, dry = 0, width = 0, mode = 0;

    Freeverb() {
        const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        const int allpasses[4] = {556, 441, 341, 225};
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < 8; ++i)
                comb[side][i].buffer.assign((size_t)(combs[i] + 23 * side), 0.0f);
            for (int i = 0; i < 4; ++i)
                allpass[side][i].buffer.assign((size_t)(allpasses[i] + 23 * side), 0.0f);
        }
    }
    // The parameters as the unit takes them (0 to 1).
    void set(float room, float dampValue, float wetValue, float dryValue, float widthValue, bool frozen) {
        roomSize = room * 0.28f + 0.7f;
        damp = dampValue * 0.4f;
        wet = wetValue * 3.0f;
        dry = dryValue * 2.0f;
        width = widthValue;
        mode = frozen ? 1.0f : 0.0f;
    }
    // One frame: the sides that run, and the outputs they write.
    void frame(float l, float r, bool left, bool right, float* outL, float* outR) {
        const bool frozen = mode >= 0.5f;
        const float feedback = frozen ? 1.0f : roomSize, damp1 = frozen ? 0.0f : damp, damp2 = 1.0f - damp1;
        const float x = (l + r) * (frozen ? 0.0f : 0.015f);
        float a[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            if (!(side ? right : left))
                continue;
            for (Comb& c : comb[side])
                a[side] += c.step(x, feedback, damp1, damp2);
            for (Allpass& p : allpass[side])
                a[side] = p.step(a[side]);
        }
        const float wet1 = wet * (width / 2.0f + 0.5f), wet2 = wet * ((1.0f - width) / 2.0f);
        if (left)
            *outL = a[0] * wet1 + a[1] * wet2 + l * dry;
        if (right)
            *outR = a[1] * wet1 + a[0] * wet2 + r * dry;
    }
};

} // namespace TonalModel
