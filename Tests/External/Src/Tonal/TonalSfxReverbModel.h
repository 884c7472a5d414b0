// TonalSfxReverbModel: the SFX reverb written again for the tests: its
// property formulas in double, and a float model of its block in which every
// delay line is a plain history of everything written (a tap of D samples
// reads what was written D - 1 frames before the current one).
#pragma once

#include "External/Src/Tonal/lib/sfx/foreverb/aSfxDsp.h"

#include <math.h>
#include <stddef.h>
#include <vector>

namespace TonalModel {

// ---- property formulas (double) ----

inline double sfxOnePole(double g, double f, double rate) {
    // Solves for the pole r of y = (1 - r) * x + r * y' whose magnitude at f is g. With g = 0.5
    // and f = rate / 4, w is 0, a is 2, b is -0.75, and r comes out near 0.451. A gain above 1
    // counts as 1.
    const double d = g < 1.0 ? g : 1.0;
    // Without this return, b would be 0 and the root below would be 0 / 0.
    if (d == 1.0)
        return 0.0;
    const double w = cos(2.0 * M_PI * f / rate);
    const double a = 2.0 * (1.0 - d * d * w);
    const double b = d * d - 1.0;
    // The two roots multiply to 1, and this is the one inside the unit circle. The fmax absorbs a
    // rounding error below zero; at f = 0 the root is 1 and the cap makes it 0.99.
    double r = (sqrt(fmax(a * a - 4.0 * b * b, 0.0)) - a) / (2.0 * b);
    return r < 0.0 ? 0.0 : r > 0.99 ? 0.99 : r;
}
// Cubic in the percentage: 0 gives 0.1, 50 gives 0.2125 and 100 gives 1.
inline double sfxDensityScale(double density) {
    const double a = density / 100.0;
    return fmin(fmax(0.9 * a * a * a + 0.1, 0.1), 1.0);
}
inline double sfxLineTime(double density, int j) {
    return 0.061 * sfxDensityScale(density) * pow(1.32, j);
}
// The gain that loses 60 dB over decayTime: t equal to decayTime gives 0.001, a third of it 0.1.
inline double sfxDecayGain(double t, double decayTime) {
    return pow(10.0, -3.0 * t / decayTime);
}
// h is the extra loss at the reference frequency beyond the loss over the same t at low ones. An
// hfRatio of 1 makes h 1, the pole 0 and the result 1, which is no damping; the pole's cap keeps
// the result at 0.01 or more.
inline double sfxDamping(double t, double decayTime, double hfRatio, double hfReference, double rate) {
    const double a = -60.0 * t / decayTime;
    const double h = pow(10.0, (-60.0 * t / (hfRatio * decayTime) - a) / 20.0);
    return 1.0 - sfxOnePole(h, hfReference, rate);
}
// The levels are hundredths of a decibel, so a sum of -2000 is a factor of 0.1.
inline double sfxReflectionsGain(int room, int reflections) {
    return sqrt(0.125) * pow(10.0, (room + reflections) / 2000.0);
}
inline double sfxReverbGain(int room, int reverb, const double* gains) {
    double m = 0;
    for (int j = 0; j < 8; ++j)
        m += gains[j] * gains[j];
    // m is the mean energy kept per pass and k the sum of its geometric series, 1 / (1 - m). Gains
    // of 0.6 give m = 0.36, k = 1.5625 and a level scaled by 0.8. An m of 1 skips the division by
    // zero, and an m above 1 makes k negative, so g stays as it is.
    m /= 8.0;
    double g = pow(10.0, (room + reverb) / 2000.0);
    const double k = m != 1.0 ? m / (1.0 - m) + 1.0 : 1.0;
    if (k > 0)
        g /= sqrt(k);
    return sqrt(0.125) * g;
}
// a1 and a2 are stored negated, so the filter adds them.
struct SfxShelf {
    double b0, b1, b2, a1, a2;
};
// The gain is db at zero frequency and 1 at half the rate. With db = 0, V equals K, and the
// numerator and denominator cancel.
inline SfxShelf sfxLowShelf(double db, double f, double rate) {
    const double A = pow(10.0, db / 40.0), K = tan(M_PI * f / rate), V = K / A;
    const double N = 1.0 / (V * (V + sqrt(2.0)) + 1.0);
    return {N * (K * (K + sqrt(2.0)) + 1.0), 2.0 * N * (K * K - 1.0), N * (K * (K - sqrt(2.0)) + 1.0),
            -2.0 * N * (V * V - 1.0), -N * (V * (V - sqrt(2.0)) + 1.0)};
}

// ---- the block, in float ----

// What the effect hands the engine for one block.
struct SfxTargets {
    float hfCoef, reflectionsGain, reverbGain, diffusionTan, diffusionGain;
    float roomLfDb, b0, b1, b2, a1, a2;
    int taps[9];  // pre-delay taps: 0 early, 1 to 8 late
    int lines[8]; // late line lengths D
    int outTaps[8];
    float gains[8];
    float damps[8];
};

// An index of 0 is the newest sample. Anything before the first write reads as zero, as from a
// cleared line, and so does an index that wrapped below zero. Nothing is trimmed, so memory grows
// with the frames run.
struct SfxHistory {
    std::vector<float> h;
    float ago(size_t d) const { return d < h.size() ? h[h.size() - 1 - d] : 0.0f; }
};

struct SfxBlockModel {
    int earlyTaps[7];
    int allpassLengths[2];
    SfxHistory pre, early, allpass[2], late[8];
    float y1 = 0, y2 = 0, s1 = 0, s2 = 0, z[8] = {};
    // What the previous block ended on; `started` is false before the first one.
    bool started = false;
    SfxTargets last{};

    explicit SfxBlockModel(int rate) {
        // Lengths truncate: at 48000 Hz, tap 1 is 381.6 and becomes 381, and the allpasses become
        // 283 and 369.
        for (int i = 0; i < 7; ++i)
            earlyTaps[i] = (int)((float)rate * (0.005f * (float)pow(1.59, i)));
        allpassLengths[0] = (int)(rate * 0.0059);
        allpassLengths[1] = (int)(rate * 0.0077);
    }

    // The first sample still has the old value, and the new one is reached only at the next
    // block's start: from 0 to 1 over n = 4 gives 0, 0.25, 0.5, 0.75.
    static float ramp(bool on, float cur, float prev, int s, int n) {
        return on ? ((float)s * cur + (float)(n - s) * prev) / (float)n : cur;
    }

    void block(const SfxTargets& t, const float* in, float* out, int channels, int n, float dry, unsigned mask) {
        // The old targets must be copied before last is overwritten. In the first block both are
        // the same, so nothing ramps.
        const SfxTargets p = started ? last : t;
        started = true;
        last = t;
        // The eight taps are shared out among the channels: two get four each, six get one each
        // and leave two taps unused.
        const int terms = channels > 8 ? 0 : 8 / channels;
        for (int s = 0; s < n; ++s) {
            const float guard = (s % 2) ? -1e-15f : 1e-15f;
            float x = 0;
            for (int c = 0; c < channels; ++c)
                x = c ? x + (in[s * channels + c] + guard) : in[s * channels] + guard;
            const float k = ramp(t.hfCoef != p.hfCoef, t.hfCoef, p.hfCoef, s, n);
            y1 = (1 - k) * y1 + k * x;
            y2 = (1 - k) * y2 + k * y1;
            x = y2;
            if (t.roomLfDb != 0) {
                // s1 has to be updated first because it needs the old s2. The shelf's coefficients
                // change at once, without a ramp.
                const float y = t.b0 * x + s1;
                s1 = t.a1 * y + t.b1 * x + s2;
                s2 = t.b2 * x + t.a2 * y;
                x = y;
            }
            // Written before the taps are read, so a tap of length 1 reads this very sample.
            pre.h.push_back(x);
            auto tap = [&](int i) {
                float v = pre.ago((size_t)t.taps[i] - 1);
                return v;
            };
            const float rg = ramp(t.reflectionsGain != p.reflectionsGain, t.reflectionsGain, p.reflectionsGain, s, n);
            float r = rg * tap(0);
            if (t.taps[0] != p.taps[0])
                r = ((float)s * r + rg * pre.ago((size_t)p.taps[0] - 1) * (float)(n - s)) / (float)n;
            for (int a = 0; a < 2; ++a) {
                // Read before this frame is written, hence minus 2 where the taps read after the
                // write use minus 1.
                const float v = allpass[a].ago((size_t)allpassLengths[a] - 2) - 0.63f * r;
                allpass[a].h.push_back(r + 0.63f * v);
                r = v;
            }
            early.h.push_back(r);
            float e[8] = {r};
            for (int i = 0; i < 7; ++i)
                e[1 + i] = early.ago((size_t)earlyTaps[i] - 1);
            const float dg = ramp(t.diffusionGain != p.diffusionGain, t.diffusionGain, p.diffusionGain, s, n);
            const float vg = ramp(t.reverbGain != p.reverbGain, t.reverbGain, p.reverbGain, s, n);
            for (int j = 0; j < 8; ++j) {
                float q = tap(1 + j);
                if (t.taps[1 + j] != p.taps[1 + j])
                    q = ((float)s * q + pre.ago((size_t)p.taps[1 + j] - 1) * (float)(n - s)) / (float)n;
                // The line's history does not hold this frame's sample yet.
                float L = late[j].ago((size_t)t.lines[j] - 2) * t.gains[j];
                // A change of length or gain fades between the two read points, each with its own
                // gain.
                if (t.lines[j] != p.lines[j] || t.gains[j] != p.gains[j]) {
                    const float g0 = t.gains[j] != p.gains[j] ? p.gains[j] : t.gains[j];
                    L = (late[j].ago((size_t)p.lines[j] - 2) * g0 * (float)(n - s) + L * (float)s) / (float)n;
                }
                const float u = dg * (L + vg * q);
                if (t.damps[j] != p.damps[j]) {
                    const float c = ((float)s * t.damps[j] + (float)(n - s) * p.damps[j]) / (float)n;
                    z[j] = c * u + (1 - c) * z[j];
                } else {
                    z[j] = t.damps[j] * u + (1 - t.damps[j]) * z[j];
                }
            }
            const float tn = ramp(t.diffusionTan != p.diffusionTan, t.diffusionTan, p.diffusionTan, s, n);
            float a[8], b[8], c[8];
            for (int i = 0; i < 8; i += 2) {
                a[i] = z[i] + tn * z[i + 1];
                a[i + 1] = z[i + 1] - tn * z[i];
            }
            for (int i = 0; i < 8; i += 4) {
                b[i] = a[i] + tn * a[i + 2];
                b[i + 1] = a[i + 1] + tn * a[i + 3];
                b[i + 2] = a[i + 2] - tn * a[i];
                b[i + 3] = a[i + 3] - tn * a[i + 1];
            }
            for (int i = 0; i < 4; ++i) {
                c[i] = b[i] + tn * b[i + 4];
                c[i + 4] = b[i + 4] - tn * b[i];
            }
            // Line j takes stage output j + 1 of the last stage, line 7 the first.
            for (int j = 0; j < 8; ++j)
                late[j].h.push_back(c[(j + 1) % 8]);
            for (int ch = 0; ch < channels; ++ch) {
                const float xi = in[s * channels + ch];
                // A channel outside the mask, or past the sixteenth, gets its input unscaled,
                // without the dry gain.
                if (ch >= 16 || !(mask >> ch & 1u)) {
                    out[s * channels + ch] = xi;
                    continue;
                }
                float ee = 0, ll = 0;
                for (int i = 0; i < terms; ++i) {
                    // In stereo, channel 1 sums taps 1, 3, 5 and 7. The late lines already hold
                    // this frame here, hence minus 1.
                    const int j = ch + i * channels;
                    ee += e[j];
                    ll += late[j].ago((size_t)t.outTaps[j] - 1);
                }
                out[s * channels + ch] = dry != 0 ? dry * xi + ee + ll : ee + ll;
            }
        }
    }
};

// The targets the engine holds for its next block.
inline SfxTargets sfxTargetsOf(const Tonal::ASfxDsp& d) {
    SfxTargets t{};
    // Only targets are copied, as the model ramps by itself from the targets of its previous
    // block.
    t.hfCoef = d.m_hfCoef.target;
    t.reflectionsGain = d.m_reflectionsGain.target;
    t.reverbGain = d.m_reverbGain.target;
    t.diffusionTan = d.m_diffusionTan.target;
    t.diffusionGain = d.m_diffusionGain.target;
    t.roomLfDb = d.m_roomLfDb;
    t.b0 = d.m_b0;
    t.b1 = d.m_b1;
    t.b2 = d.m_b2;
    t.a1 = d.m_a1;
    t.a2 = d.m_a2;
    for (int i = 0; i < Tonal::ASFX_PRE_TAPS; ++i)
        t.taps[i] = d.m_taps[i].length;
    for (int j = 0; j < Tonal::ASFX_LATE_LINES; ++j) {
        t.lines[j] = d.m_lines[j].length;
        t.outTaps[j] = d.m_lines[j].outLength;
        t.gains[j] = d.m_lines[j].gain;
        t.damps[j] = d.m_lines[j].damp;
    }
    return t;
}

} // namespace TonalModel
