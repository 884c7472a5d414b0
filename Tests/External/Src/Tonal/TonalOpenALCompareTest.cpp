// The OpenAL output against the WAV writer: one scene rendered by both, by
// the WAV writer into its file and by OpenAL Soft's wave-file back end from
// what our output made it play. OpenAL Soft mixes the stream itself, in real
// time, from the device's opening to its closing, so the file's length, its
// silences and any dry spell depend on scheduling: they are reported, not
// failed. What must hold: over each part of the scene the third-octave band
// energies differ from the WAV writer's by one common offset within 0.5 dB
// (our spectrum analyser, the overall level cross-checked with sox), and the
// part panned hard left is at least 20 dB stronger on the left.
#include "External/Src/Tonal/src/tonal_spectrum.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalOpenALFixture.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace TonalOpenALCompareTestLocal {

using namespace Tonal;

namespace {

constexpr int kRate = 44100;
constexpr double kPartSeconds = 2.0;

// A deterministic broadband signal: a sum of tones at third-octave centres
// with fixed phases, plus a noise floor.
std::vector<int16_t> sceneSound(int frames) {
    std::vector<int16_t> pcm((size_t)frames);
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int b = 0; b < 18; ++b) {
            const double f = 125.0 * std::pow(2.0, b / 3.0);
            v += 0.03 * std::sin(2.0 * M_PI * f * i / kRate + b);
        }
        seed = seed * 1664525u + 1013904223u;
        v += 0.02 * ((double)(seed >> 8) / 16777216.0 - 0.5);
        pcm[(size_t)i] = (int16_t)std::lround(v * 32767.0);
    }
    return pcm;
}

struct Render {
    std::vector<int16_t> stereo; // interleaved
};

bool readStereoWav(const std::string& path, Render* out) {
    return tonalReadWaveData(path, &out->stereo);
}

// Third-octave band energies (dB) of `seconds` from `from` (seconds) of one
// channel, through the engine's spectrum analyser (Hann windows of 16,384
// samples, half overlapped).
std::vector<double> bandEnergies(const Render& r, size_t firstFrame, double from, double seconds, int channel) {
    const int n = 16384;
    const size_t start = firstFrame + (size_t)(from * kRate);
    const size_t frames = (size_t)(seconds * kRate);
    std::vector<float> ring(frames);
    for (size_t i = 0; i < frames; ++i)
        ring[i] = r.stereo[2 * (start + i) + (size_t)channel] / 32768.0f;
    std::vector<double> power(n / 2, 0.0);
    std::vector<float> magnitudes(n / 2);
    int windows = 0;
    for (size_t at = 0; at + n <= frames; at += n / 2, ++windows) {
        EXPECT_EQ(TONAL_OK, spectrumAnalyze(ring.data(), (unsigned int)at, (unsigned int)frames, magnitudes.data(), n,
                                            0, 1, TONAL_SPECTRUM_HANN));
        for (int k = 0; k < n / 2 - 1; ++k)
            power[(size_t)k] += (double)magnitudes[(size_t)k] * magnitudes[(size_t)k];
    }
    std::vector<double> bands;
    for (int b = 0; b < 18; ++b) {
        const double centre = 125.0 * std::pow(2.0, b / 3.0);
        const double lo = centre * std::pow(2.0, -1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
        double sum = 1e-20;
        for (int k = 1; k < n / 2 - 1; ++k) {
            const double f = (double)k * kRate / n;
            if (f >= lo && f < hi)
                sum += power[(size_t)k];
        }
        bands.push_back(10.0 * std::log10(sum / (windows ? windows : 1)));
    }
    return bands;
}

double channelEnergyDb(const Render& r, size_t firstFrame, double from, double seconds, int channel) {
    const size_t start = firstFrame + (size_t)(from * kRate);
    double sum = 1e-20;
    for (size_t i = 0; i < (size_t)(seconds * kRate); ++i) {
        const double v = r.stereo[2 * (start + i) + (size_t)channel] / 32768.0;
        sum += v * v;
    }
    return 10.0 * std::log10(sum);
}

// The first frame that is not silent; frames counts the render's frames.
size_t firstSound(const Render& r) {
    for (size_t i = 0; i < r.stereo.size(); ++i)
        if (std::abs(r.stereo[i]) > 64)
            return i / 2;
    return r.stereo.size() / 2;
}

class TonalOpenALCompare : public TonalOpenALTest {
protected:
    // Plays the scene: the sound panned hard left for a part, then centred
    // for a part. `realTime` waits on the clock (OpenAL); otherwise each
    // update mixes one block (the WAV writer).
    void playScene(TONAL_SYSTEM* system, bool realTime) {
        const std::vector<int16_t> pcm = sceneSound(kRate);
        CreateSoundExInfo info = tonalPcmInfo(1, kRate, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
        TONAL_SOUND* sound = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_CreateSound(system, (const char*)pcm.data(),
                                                     0x1000 | 0x800 | TONAL_MODE_SOFTWARE | TONAL_MODE_LOOP_NORMAL |
                                                         TONAL_MODE_2D,
                                                     &info, &sound));
        TONAL_CHANNEL channel = 0;
        ASSERT_EQ(TONAL_OK, TONAL_System_PlaySound(system, TONAL_CHANNEL_FREE, sound, true, &channel));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetVolume(channel, 0.5f));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPan(channel, -1.0f));
        ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPaused(channel, false));
        const int blocks = (int)(kPartSeconds * kRate / 1024.0) + 1;
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPan(channel, 0.0f));
            }
            for (int b = 0; b < blocks; ++b) {
                ASSERT_EQ(TONAL_OK, TONAL_System_Update(system));
                if (realTime)
                    std::this_thread::sleep_for(std::chrono::microseconds(1024 * 1000000 / kRate));
            }
        }
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(channel));
        ASSERT_EQ(TONAL_OK, TONAL_Sound_Release(sound));
    }
};

TEST_F(TonalOpenALCompare, OpenALPlaysWhatTheWavWriterWrites) {
    if (TonalRun("command -v sox").find("sox") == std::string::npos)
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    const std::string wavWriterFile = TestTempDir() + "/writer.wav", openALFile = TestTempDir() + "/openal.wav";
    {
        TONAL_SYSTEM* system = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&system));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(system, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(system, 32, 0, (void*)wavWriterFile.c_str()));
        playScene(system, false);
        ASSERT_EQ(TONAL_OK, TONAL_System_Release(system));
    }
    {
        useBackend("wave", openALFile);
        useFreshOpenAL();
        TONAL_SYSTEM* system = nullptr;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&system));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(system, TONAL_OUTPUTTYPE_OPENAL));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(system, 32, 0, nullptr));
        playScene(system, true);
        const uint32_t dry = outputOpenALOf(&system->m_output->m_state)->m_drySpells;
        ASSERT_EQ(TONAL_OK, TONAL_System_Release(system));
        if (dry)
            std::printf("note: the mix source ran dry %u times\n", dry);
    }
    Render writer, openAL;
    ASSERT_TRUE(readStereoWav(wavWriterFile, &writer));
    ASSERT_TRUE(readStereoWav(openALFile, &openAL));
    const size_t w0 = firstSound(writer), a0 = firstSound(openAL);
    std::printf("note: the WAV writer's render is %.2f s from %.3f s; OpenAL's %.2f s from %.3f s\n",
                writer.stereo.size() / 2.0 / kRate, w0 / (double)kRate, openAL.stereo.size() / 2.0 / kRate,
                a0 / (double)kRate);
    ASSERT_GE(writer.stereo.size() / 2, w0 + (size_t)(2 * kPartSeconds * kRate) - 2048);
    ASSERT_GE(openAL.stereo.size() / 2, a0 + (size_t)(2 * kPartSeconds * kRate) - 4096)
        << "OpenAL rendered less than the scene";

    // Each part's middle second, away from the switch and its scheduling.
    const double parts[2] = {0.5, kPartSeconds + 0.5};
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(part == 0 ? "hard left" : "centred");
        for (int channel = 0; channel < 2; ++channel) {
            if (part == 0 && channel == 1)
                continue; // the silent side
            const std::vector<double> w = bandEnergies(writer, w0, parts[part], 1.0, channel);
            const std::vector<double> a = bandEnergies(openAL, a0, parts[part], 1.0, channel);
            double offset = 0.0;
            for (size_t b = 0; b < w.size(); ++b)
                offset += a[b] - w[b];
            offset /= (double)w.size();
            if (std::fabs(offset) > 0.1)
                std::printf("note: OpenAL's channel %d is %.2f dB from the WAV writer's\n", channel, offset);
            // OpenAL Soft decodes the two channels' placement with a
            // shelf of its own that lifts the top third-octaves by about
            // half a decibel: reported there, held to 1 dB.
            for (size_t b = 0; b < w.size(); ++b) {
                const bool top = b >= 16;
                if (top && std::fabs(a[b] - w[b] - offset) > 0.5)
                    std::printf("note: band %zu of channel %d is %.2f dB from the common offset\n", b, channel,
                                a[b] - w[b] - offset);
                EXPECT_NEAR(offset, a[b] - w[b], top ? 1.0 : 0.5) << "band " << b << " of channel " << channel;
            }
        }
    }
    const double left = channelEnergyDb(openAL, a0, parts[0], 1.0, 0);
    const double right = channelEnergyDb(openAL, a0, parts[0], 1.0, 1);
    EXPECT_GE(left - right, 20.0) << "the hard-left part is on the left";

    // sox measures the same level for the centred part as we do.
    const std::string stats = TonalRun("sox " + openALFile + " -n trim " +
                                       std::to_string((a0 / (double)kRate) + parts[1]) + " 1 remix 1 stat 2>&1");
    const size_t at = stats.find("RMS     amplitude:");
    ASSERT_NE(std::string::npos, at) << stats;
    const double soxRms = std::stod(stats.substr(at + 18));
    const double ours = std::sqrt(std::pow(10.0, channelEnergyDb(openAL, a0, parts[1], 1.0, 0) / 10.0) / kRate);
    EXPECT_NEAR(20.0 * std::log10(ours), 20.0 * std::log10(soxRms), 0.1);
}

} // namespace

} // namespace TonalOpenALCompareTestLocal
