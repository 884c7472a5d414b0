// TonalModel: an independent model of the sound engine's arithmetic, in double
// precision, written from the formulas and sharing no code with the engine:
// sample decoding, the four interpolations, level glides, the 2-D pan law and
// matrix mixing, the wavetable's walk through a sample and its loops, frame by
// frame, a unit's read of its only input (handed through or mixed), the
// positional panner's speaker levels, and the 3-D laws: distance roll-off,
// sound cones and the doppler shift. Later suites extend it to the whole
// engine device.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace TonalModel {

// ---- samples ----

inline double decode(int format, const void* data, int64_t index) {
    const unsigned char* b = (const unsigned char*)data;
    switch (format) {
        case 1:
            return (double)((const int8_t*)data)[index] / 128.0;
        case 2: {
            int16_t v;
            std::memcpy(&v, b + index * 2, 2);
            return v / 32768.0;
        }
        case 3: {
            const unsigned char* p = b + index * 3;
            int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            if (v & 0x800000)
                v -= 0x1000000;
            return v / 8388608.0;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, b + index * 4, 4);
            return v / 2147483648.0;
        }
        case 5: {
            float v;
            std::memcpy(&v, b + index * 4, 4);
            return v;
        }
    }
    return 0.0;
}

inline int bytesOf(int format) {
    static const int bytes[6] = {0, 1, 2, 3, 4, 4};
    return bytes[format];
}

// Encodes v (-1...1) in a format, at the largest value that fits.
inline void encode(int format, void* data, int64_t index, double v) {
    unsigned char* b = (unsigned char*)data;
    switch (format) {
        case 1:
            ((int8_t*)data)[index] = (int8_t)std::lround(std::fmax(-128, std::fmin(127, v * 128)));
            break;
        case 2: {
            int16_t s = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, v * 32768)));
            std::memcpy(b + index * 2, &s, 2);
            break;
        }
        case 3: {
            int32_t s = (int32_t)std::lround(std::fmax(-8388608, std::fmin(8388607, v * 8388608)));
            b[index * 3] = (unsigned char)s;
            b[index * 3 + 1] = (unsigned char)(s >> 8);
            b[index * 3 + 2] = (unsigned char)(s >> 16);
            break;
        }
        case 4: {
            int32_t s = (int32_t)std::llround(std::fmax(-2147483648.0, std::fmin(2147483647.0, v * 2147483648.0)));
            std::memcpy(b + index * 4, &s, 4);
            break;
        }
        case 5: {
            float f = (float)v;
            std::memcpy(b + index * 4, &f, 4);
            break;
        }
    }
}

// ---- interpolation ----

enum Method { Nearest = 0, Linear = 1, Cubic = 2, Spline = 3 };

// x[0..5] hold x(-2) ... x(3).
inline double interpolate(int method, const double* x, double t) {
    const double xm2 = x[0], xm1 = x[1], x0 = x[2], x1 = x[3], x2 = x[4], x3 = x[5];
    switch (method) {
        case Nearest:
            return x0;
        case Cubic:
            return x0 + t * (0.5 * (x1 - xm1) +
                             t * ((xm1 + 2 * x1 - 0.5 * (x2 + 5 * x0)) + 0.5 * t * (x2 + 3 * (x0 - x1) - xm1)));
        case Spline:
            return x0 + t / 24 *
                            (16 * (x1 - xm1) + 2 * (xm2 - x2) +
                             t * (16 * (xm1 + x1) - xm2 - 30 * x0 - x2 +
                                  t * (66 * x1 - 70 * x0 - 33 * x2 + 7 * x3 + 39 * xm1 - 9 * xm2 +
                                       t * (126 * x0 - 124 * x1 + 61 * x2 - 64 * xm1 - 12 * x3 + 13 * xm2 +
                                            t * (25 * (xm1 - x2) + 50 * (x1 - x0) + 5 * (x3 - xm2))))));
        default:
            return (1 - t) * x0 + t * x1;
    }
}

// One output frame read at a 32.32 position from interleaved data.
inline void frameAt(int method, int format, const void* data, int channels, int64_t position, double* out) {
    const int64_t base = position >> 32; // arithmetic: floors negative positions
    const double t = (double)(uint32_t)position / 4294967296.0;
    for (int c = 0; c < channels; ++c) {
        double x[6];
        for (int k = -2; k <= 3; ++k)
            x[k + 2] = decode(format, data, (base + k) * channels + c);
        out[c] = interpolate(method, x, t);
    }
}

// `frames` frames from `position` on, stepping by `rate` (both 32.32).
inline std::vector<double> resample(int method, int format, const void* data, int channels, int64_t position,
                                    int64_t rate, int frames) {
    std::vector<double> out((size_t)frames * channels);
    for (int f = 0; f < frames; ++f, position += rate)
        frameAt(method, format, data, channels, position, &out[(size_t)f * channels]);
    return out;
}

// ---- levels ----

// A connection's levels: set, current and the glide.
struct Levels {
    int height = 0, width = 0;
    double volume = 1;
    std::vector<double> set, current, step;
    int rampLeft = 0;

    Levels(int h, int w) : height(h), width(w), set(h * w), current(h * w), step(h * w) {}
    double& at(std::vector<double>& m, int s, int c) { return m[(size_t)s * width + c]; }

    void startRamp() {
        double sum = 0;
        for (int i = 0; i < height * width; ++i) {
            step[i] = (volume * set[i] - current[i]) / 64;
            sum += std::fabs(step[i]);
        }
        if (sum >= 1e-6)
            rampLeft = 64;
    }

    // The 2-D pan law at `pan` (-1 left to 1 right) on the first two speakers:
    // constant power for a mono source; for a stereo one, a balance that only
    // turns the far side down. The other cells are left as they are.
    void pan2D(double pan) {
        const double p = (pan + 1.0) * 0.5;
        if (width == 1) {
            at(set, 0, 0) = std::sqrt(1.0 - p);
            at(set, 1, 0) = std::sqrt(p);
        } else {
            at(set, 0, 0) = p > 0.5 ? 2.0 * (1.0 - p) : 1.0;
            at(set, 1, 1) = p > 0.5 ? 1.0 : 2.0 * p;
        }
    }

    // Whether the levels hand a source through unchanged: volume exactly 1 and
    // the identity between as many source channels as speakers.
    bool identity(int dc, int sc) const {
        if (volume != 1.0 || dc != sc)
            return false;
        for (int s = 0; s < dc; ++s)
            for (int c = 0; c < sc; ++c)
                if (set[(size_t)s * width + c] != (s == c ? 1.0 : 0.0))
                    return false;
        return true;
    }

    // What a unit makes of its only input through these levels: identity
    // levels at volume 1 hand the source over as it is and settle any glide
    // at once; anything else is mixed (into a cleared `dest`).
    void read(double* dest, const double* source, int dc, int sc, int n) {
        if (identity(dc, sc)) {
            for (int i = 0; i < n * sc; ++i)
                dest[i] = source[i];
            current = set;
            std::fill(step.begin(), step.end(), 0.0);
            rampLeft = 0;
            return;
        }
        mix(dest, source, dc, sc, n);
    }

    // Adds n frames of `source` (sc channels) into `dest` (dc channels).
    void mix(double* dest, const double* source, int dc, int sc, int n) {
        for (int f = 0; f < n; ++f, dest += dc, source += sc) {
            const bool ramping = rampLeft > 0;
            if (!ramping && volume == 0)
                continue;
            for (int j = 0; j < dc && j < height; ++j)
                for (int c = 0; c < sc && c < width; ++c)
                    dest[j] += source[c] * current[(size_t)j * width + c];
            if (ramping) {
                for (int i = 0; i < height * width; ++i)
                    current[i] += step[i];
                if (--rampLeft == 0)
                    for (int i = 0; i < height * width; ++i)
                        current[i] = volume * set[i];
            }
        }
    }
};

// ---- positional panning ----

// A direction's angle in whole degrees, clockwise from straight ahead (+z)
// towards +x, in the engine's fixed-point arithmetic.
inline int speakerAngle(double x, double z) {
    const int64_t X = (int64_t)(x * 256.0), Z = (int64_t)(z * 256.0);
    if (X == 0 && Z == 0)
        return 0;
    const int64_t xs = X * 1024, zs = Z * 1024, c = (xs < 0 ? -xs : xs) + 1;
    int64_t a;
    if (zs >= 0)
        a = 804 - ((((zs - c) / ((c + zs) >> 10)) * 804) >> 10);
    else
        a = 2412 - ((((c + zs) / ((c - zs) >> 10)) * 804) >> 10);
    if (xs < 0)
        a = -a;
    int64_t degrees = a * 180 / 3216;
    if (degrees < 0)
        degrees += 360;
    else if (degrees >= 360)
        degrees -= 360;
    return (int)degrees;
}

// One positioned speaker: its number (0 front left, 1 front right, ...) and
// its angle. The list handed to `panLevels` is sorted by angle.
struct Speaker {
    int speaker;
    int angle;
};

// The constant-power levels of a source in direction (x, y) (x along the
// listener's right axis, y along its forward axis, both of unit length) over
// the positioned speakers; `levels` holds one gain per speaker number.
inline void panLevels(double x, double y, const std::vector<Speaker>& speakers, double* levels) {
    const int count = (int)speakers.size();
    if (x == 0 && y == 0) {
        for (const Speaker& s : speakers)
            levels[s.speaker] = 1.4142135 / count;
        return;
    }
    if (count == 1) {
        levels[speakers[0].speaker] = 1;
        return;
    }
    const int angle = speakerAngle(x, y);
    for (int k = 0; k < count; ++k) {
        const int a1 = speakers[k].angle;
        const int a2 = k + 1 < count ? speakers[k + 1].angle : speakers[0].angle + 360;
        for (int at : {angle, angle + 360}) {
            if (at >= a1 && at < a2) {
                const double t = (double)(at - a1) / (a2 - a1);
                levels[speakers[k].speaker] = std::sqrt(1 - t);
                levels[speakers[(k + 1) % count].speaker] = std::sqrt(t);
                return;
            }
        }
    }
}

// ---- the wavetable's walk ----

struct Walk {
    int method = Linear;
    int format = 5;
    int channels = 1;
    const void* data = nullptr;
    int64_t length = 0; // frames
    bool normalLoop = false, bidiLoop = false;
    int loopCount = 0;
    int64_t loopStart = 0, loopLength = 0;
    int64_t position = 0; // 32.32
    int64_t rate = 0;     // 32.32 magnitude
    bool backwards = false;
    bool finished = false;

    bool loops() const { return (normalLoop || bidiLoop) && loopCount != 0 && loopLength > 0; }

    // One frame: read at the position, step, then handle a boundary reached.
    void frame(double* out) {
        if (finished) {
            for (int c = 0; c < channels; ++c)
                out[c] = 0;
            return;
        }
        const bool rateOne = rate == (int64_t)1 << 32 && !backwards;
        frameAt(rateOne ? Nearest : method, format, data, channels, position, out);
        position += backwards ? -rate : rate;
        const int64_t ls = loopStart << 32, le = (loopStart + loopLength) << 32;
        if (!backwards) {
            const int64_t end = loops() ? le : length << 32;
            if (position < end)
                return;
        } else {
            // The loop start bounds the walk only once the position reached it.
            const int64_t start = loops() && position + rate >= ls ? ls : 0;
            if (position > start)
                return;
        }
        boundary();
    }

    void boundary() {
        const int64_t ls = loopStart << 32, le = (loopStart + loopLength) << 32;
        if (loops() && bidiLoop) {
            if (position < 0)
                position = 0;
            backwards = !backwards;
        } else if (!(loops() && normalLoop)) {
            finished = true;
            return;
        } else if (backwards) {
            do
                position += loopLength << 32;
            while (position < ls);
        } else {
            do
                position = std::max<int64_t>(0, position - (loopLength << 32));
            while (position >= le);
        }
        if (loopCount > 0)
            --loopCount;
    }

    std::vector<double> run(int frames) {
        std::vector<double> out((size_t)frames * channels);
        for (int f = 0; f < frames; ++f)
            frame(&out[(size_t)f * channels]);
        return out;
    }
};

// ---- 3-D ----

// Gain at distance d from a source with minimum and maximum distance:
// inverse (mn / d, the distance beyond the minimum stretched by the roll-off
// scale), linear between the two distances, or a custom curve of points
// {distance, volume} read as straight segments (1 before its first point, its
// last volume beyond its last point).
enum Rolloff { InverseRolloff, LinearRolloff, CustomRolloff };

inline double distanceGain(int kind, double d, double mn, double mx, double rolloffScale,
                           const std::vector<std::pair<double, double>>& curve = {}) {
    double g = 1;
    if (kind == CustomRolloff) {
        if (curve.empty() || d < curve.front().first)
            return 1;
        if (d >= curve.back().first)
            return curve.back().second;
        for (size_t i = 1; i < curve.size(); ++i)
            if (d < curve[i].first) {
                const double t = (d - curve[i - 1].first) / (curve[i].first - curve[i - 1].first);
                return curve[i - 1].second + t * (curve[i].second - curve[i - 1].second);
            }
        return 1;
    }
    d = std::fmin(std::fmax(d, mn), mx);
    if (kind == LinearRolloff)
        g = mx > mn ? (mx - d) / (mx - mn) : 1;
    else
        g = mn / (mn + rolloffScale * (d - mn));
    return std::fmin(1, std::fmax(0, g));
}

// The cone of a source facing `facing` (unit vector), heard from direction
// `toListener` (any length): the engine's cone angle is (1 - cos) x 180 of
// the angle between the two; full volume inside, `outsideVolume` at or beyond
// the outside angle, a straight blend between.
inline double coneAngle(const double facing[3], const double toListener[3]) {
    const double len =
        std::sqrt(toListener[0] * toListener[0] + toListener[1] * toListener[1] + toListener[2] * toListener[2]);
    if (len == 0)
        return 0;
    double c = (facing[0] * toListener[0] + facing[1] * toListener[1] + facing[2] * toListener[2]) / len;
    c = std::fmin(1, std::fmax(-1, c));
    return (1 - c) * 180;
}

inline double coneGain(double angle, double inside, double outside, double outsideVolume) {
    if (angle < inside)
        return 1;
    if (angle >= outside)
        return outsideVolume;
    const double f = (angle - inside) / (outside - inside);
    return f * outsideVolume + (1 - f);
}

// The doppler factor of a source at distance `now` that was at distance
// `before` one interval of `seconds` earlier: sound travels at 340 metres a
// second, `distanceFactor` units to the metre; `scale` exaggerates the shift.
inline double dopplerFactor(double now, double before, double seconds, double distanceFactor, double scale) {
    const double c = 340 * distanceFactor;
    return std::fmax(0.000001, (c - (now - before) / seconds * scale) / c);
}

// ---- the engine device's road ----

// A playback rate in 32.32: frequency / output rate x 2^32, computed in float
// and truncated. A rate one unit off drifts by a frame every 2^32 frames, so
// no double may stand in for the float here.
inline int64_t rateOf(float frequency, int outputRate) {
    const float magnitude = frequency < 0.0f ? -frequency : frequency;
    const float rate = magnitude / (float)outputRate * 4294967296.0f;
    return (int64_t)rate;
}

// The 16-bit value written for a mix value: truncated toward zero, saturated.
inline int pcm16Of(double v) {
    return (int)std::fmax(-32768.0, std::fmin(32767.0, std::trunc(v * 32768.0)));
}

// A listener's right axis from its forward and up axes, in float as the
// engine keeps it: right = up x forward.
inline void listenerRight(const float forward[3], const float up[3], float right[3]) {
    right[0] = forward[2] * up[1] - up[2] * forward[1];
    right[1] = up[2] * forward[0] - forward[2] * up[0];
    right[2] = forward[1] * up[0] - up[1] * forward[0];
}

// Distance between two points, in float.
inline float distance3(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The panner's view of a source: the unit vector from the listener toward it,
// x along the right axis and y along the forward axis, in float (the angle
// is taken from x and y truncated to 1/256, so these steps must be the
// engine's to the last bit).
inline void listenerDirection(const float source[3], const float listener[3], const float right[3],
                              const float forward[3], float* x, float* y) {
    float rel[3] = {source[0] - listener[0], source[1] - listener[1], source[2] - listener[2]};
    const float length = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
    if (length > 0.0f)
        for (float& v : rel)
            v /= length;
    *x = rel[0] * right[0] + rel[1] * right[1] + rel[2] * right[2];
    *y = rel[0] * forward[0] + rel[1] * forward[1] + rel[2] * forward[2];
}

// 16-bit PCM held as a software sample holds it: the frames with four frames
// of margin on each side. The margin before the data is silence; the margin
// behind a normal loop that ends at the data's end repeats the loop from its
// start (rewritten at every unlock), and behind a one-shot it is silence.
struct Pcm16 {
    static constexpr int kMargin = 4;
    int channels = 1;
    int64_t frames = 0;
    std::vector<int16_t> store;

    Pcm16() = default;
    Pcm16(int ch, int64_t n) : channels(ch), frames(n), store((size_t)(n + 2 * kMargin) * ch, 0) {}
    int16_t* data() { return store.data() + (size_t)kMargin * channels; }
    const int16_t* data() const { return store.data() + (size_t)kMargin * channels; }

    void padLoop(int64_t loopStart, int64_t loopLength) {
        for (int i = 0; i < kMargin; ++i)
            for (int c = 0; c < channels; ++c)
                data()[(size_t)(loopStart + loopLength + i) * channels + c] =
                    data()[(size_t)(loopStart + (loopLength ? i % loopLength : 0)) * channels + c];
    }
};

// A software voice: its walk through a sample and its connection to the
// channel group (levels with rows for the speakers, columns for the sample's
// channels). `dirty` asks for a glide toward the levels set before the next
// block; a voice whose walk has ended reads as silence and its glide stands.
struct Voice {
    Walk walk;
    Levels levels;
    bool dirty = true;

    Voice(int speakers, int channels) : levels(speakers, channels) { walk.channels = channels; }
};

// One block of the channel group's mix: the connected voices in the order
// they were connected, each read through its connection into `out` (dc
// channels, cleared here). A sole voice whose levels are the identity at
// volume 1 is handed through unchanged. Values are in full-scale units (1.0
// is 32768), not yet saturated.
inline void mixBlock(const std::vector<Voice*>& connected, int dc, int frames, std::vector<double>& out) {
    out.assign((size_t)frames * dc, 0.0);
    std::vector<double> block;
    for (Voice* v : connected) {
        if (v->walk.finished)
            continue;
        if (v->dirty) {
            v->levels.startRamp();
            v->dirty = false;
        }
        const int sc = v->walk.channels;
        block = v->walk.run(frames);
        if (connected.size() == 1) {
            std::vector<double> own((size_t)frames * std::max(dc, sc), 0.0);
            v->levels.read(own.data(), block.data(), dc, sc, frames);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = own[i];
        } else {
            v->levels.mix(out.data(), block.data(), dc, sc, frames);
        }
    }
}

} // namespace TonalModel
