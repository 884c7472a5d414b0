// SndToneScene: a scene of tones played on a sound device the way the sound system
// plays them (one buffer made per file, a duplicate played per sound, volumes,
// positions, a fade), and the analyser that finds each tone in 100 ms windows of what
// the device rendered.
#pragma once

#include "Engine/Sound/SndLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tonescene {

constexpr uint32_t kSourceRate = 22050;
const SndWaveFormat kFormat = {1, 1, kSourceRate, kSourceRate * 2, 2, 16, 0};

// One second (or ms milliseconds) of a sine at half of full scale; whole cycles per
// second, so a looping buffer joins without a step.
inline std::vector<int16_t> Sine(double hz, uint32_t ms = 1000) {
    std::vector<int16_t> pcm(kSourceRate * ms / 1000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (int16_t)std::lround(16384.0 * std::sin(2.0 * M_PI * hz * (double)i / kSourceRate));
    return pcm;
}

// The amplitude of a frequency in frames [begin, end) of one channel of interleaved
// float audio, through a Hann window (so a neighbouring tone does not leak in).
inline double ToneAmplitude(const std::vector<float>& audio, int channels, int channel, int rate, double hz,
                            size_t begin, size_t end) {
    const double w = 2.0 * M_PI * hz / rate;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const size_t n = end - begin;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)(n - 1));
        const double x = audio[(begin + i) * (size_t)channels + (size_t)channel] * hann;
        re += x * std::cos(w * (double)i);
        im -= x * std::sin(w * (double)i);
        windowSum += hann;
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

inline double Rms(const std::vector<float>& audio, int channels, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        for (int c = 0; c < channels; ++c) {
            const double x = audio[i * (size_t)channels + (size_t)c];
            sum += x * x;
        }
    return std::sqrt(sum / (double)((end - begin) * (size_t)channels));
}

// A tone of the scene: when it starts, until when it sounds fully and from when it is
// gone (a fade lies between the two).
struct Span {
    uint32_t start, fullUntil, goneFrom;
};
struct Tone {
    double hz;
    std::vector<Span> spans;
};

// The scene (times in ms):
//  200-1200   440 Hz one-shot at full volume
//  1500-2500  1000 Hz one-shot at full volume, 3000-4000 the same at volume 0.5
//  4200-4500  1500 Hz trimmed one-shot (300 ms)
//  5000-7000  660 Hz looping 3-D sound circling the listener: radius 50 until 5600,
//             120 until 6200, then 1500 until it stops at 7000
//  7000-8000  880 Hz looping 2-D sound faded out from 7500 and released at 8000
//  8000-9000  silence
constexpr uint32_t kSceneMs = 9000;
inline std::vector<Tone> Tones() {
    return {{440.0, {{200, 1200, 1200}}},
            {1000.0, {{1500, 2500, 2500}, {3000, 4000, 4000}}},
            {1500.0, {{4200, 4500, 4500}}},
            {660.0, {{5000, 7000, 7000}}},
            {880.0, {{7000, 7500, 8000}}}};
}

// Plays the scene on an open device. `advance` moves the device's time by one step
// (stepMs) and renders it.
inline void Play(SoundDevice* dev, double stepMs, const std::function<void()>& advance) {
    const std::vector<int16_t> a = Sine(440.0), b = Sine(1000.0), d = Sine(1500.0, 300), c = Sine(660.0),
                               e = Sine(880.0);
    auto make = [&](const std::vector<int16_t>& pcm, uint32_t flags) {
        return dev->CreateSound(flags, &kFormat, (uint32_t)(pcm.size() * 2), pcm.data());
    };
    const DeviceSound bufA = make(a, 0), bufB = make(b, 0), bufD = make(d, 0);
    const DeviceSound bufC = make(c, SND_FLAG_LOOPING | SND_FLAG_3D), bufE = make(e, SND_FLAG_LOOPING);
    std::vector<DeviceSound> playing;
    auto play = [&](DeviceSound buffer, uint32_t flags, int32_t attenuation, const float* position) {
        DeviceSound s = dev->DuplicateSound(buffer);
        SndInfo info;
        info.flags = flags;
        info.attenuation = attenuation;
        if (position)
            for (int i = 0; i < 3; ++i)
                info.position[i] = position[i];
        dev->Play(&info, &kFormat, s);
        playing.push_back(s);
        return s;
    };
    DeviceSound circling = 0, faded = 0;
    const float origin[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
    double t = 0.0;
    auto due = [&](double at) { return t >= at && t - stepMs < at; };
    while (t < kSceneMs) {
        if (due(200))
            play(bufA, 0, 0, nullptr);
        if (due(1500))
            play(bufB, 0, 0, nullptr);
        if (due(3000))
            play(bufB, 0, -602, nullptr);
        if (due(4200))
            play(bufD, 0, 0, nullptr);
        if (t >= 5000 && t < 7000) {
            // Round the listener: a quarter turn a second at the radius of the moment.
            const float radius = t < 5600 ? 50.0f : t < 6200 ? 120.0f : 1500.0f;
            const double angle = (t - 5000.0) / 1000.0 * M_PI / 2.0;
            const float at[3] = {radius * (float)std::sin(angle), radius * (float)std::cos(angle), 0.0f};
            if (!circling)
                circling = play(bufC, SND_FLAG_LOOPING | SND_FLAG_3D, 0, at);
            else
                dev->SetPosition(circling, at);
        }
        if (due(7000)) {
            dev->ReleaseSound(circling);
            playing.erase(std::find(playing.begin(), playing.end(), circling));
            faded = play(bufE, SND_FLAG_LOOPING, 0, nullptr);
        }
        if (faded && t >= 7500 && t < 8000)
            dev->SetVolume(faded, (int32_t)(-10000.0 * (t - 7500.0) / 500.0));
        if (due(8000)) {
            dev->SetVolume(faded, -10000);
            dev->PlayToEnd(faded);
            dev->ReleaseSound(faded);
            playing.erase(std::find(playing.begin(), playing.end(), faded));
            faded = 0;
        }
        dev->UpdateListener(origin, facing);
        advance();
        t += stepMs;
    }
    for (DeviceSound s : playing)
        dev->ReleaseSound(s);
    for (DeviceSound s : {bufA, bufB, bufC, bufD, bufE})
        dev->ReleaseSound(s);
}

} // namespace tonescene
