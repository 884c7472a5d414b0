// End to end on both real devices: the same scene of tones played through the
// sound-engine device into the engine's WAV writer, and through the DirectSound device
// into our DirectSound stand-in's render sink. Each tone is found in the 100 ms
// windows in which the scene plays it and nowhere else, a tone at volume 0.5 lies
// 6 dB under the same tone at full volume, both devices keep a 3-D sound at full
// level within its minimum distance and let it fall off beyond, and all is silent
// after the fade.
#include "Engine/Sound/DsDevLocal.h"
#include "Engine/Sound/TonalDevLocal.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/DSound/PlatDSound.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/SndToneScene.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace SndDeviceSceneTestLocal {

namespace {

using namespace tonescene;

struct Rendered {
    std::vector<float> audio; // interleaved
    int channels = 0;
    int rate = 0;
    size_t Frames() const { return channels ? audio.size() / (size_t)channels : 0; }
    size_t FrameAt(uint32_t ms) const { return (size_t)((uint64_t)ms * (uint64_t)rate / 1000u); }
    // The tone's amplitude over every channel in [fromMs, toMs).
    double Amplitude(double hz, uint32_t fromMs, uint32_t toMs) const {
        double power = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double a = ToneAmplitude(audio, channels, c, rate, hz, FrameAt(fromMs), FrameAt(toMs));
            power += a * a;
        }
        return std::sqrt(power);
    }
};

// The render from `ms` on, so that scene time 0 is where the output began to play it.
Rendered Shifted(const Rendered& r, uint32_t ms) {
    Rendered out = r;
    const size_t skip = std::min(r.FrameAt(ms) * (size_t)r.channels, r.audio.size());
    out.audio.erase(out.audio.begin(), out.audio.begin() + (long)skip);
    return out;
}

// How late the output played the scene: where the first tone (due at 200 ms) begins.
uint32_t OutputLatencyMs(const Rendered& r) {
    for (uint32_t t = 0; t + 10 <= 3000 && r.FrameAt(t + 10) <= r.Frames(); t += 10)
        if (r.Amplitude(440.0, t, t + 10) > 0.05)
            return t > 200 ? t - 200 : 0;
    return 0;
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Every tone sounds in the windows its spans cover and is absent elsewhere (the click
// of another tone starting or stopping stays below the absence level); latencyMs is
// how late the output may be.
void ExpectTonesInTheirWindows(const Rendered& r, uint32_t latencyMs) {
    ASSERT_GE(r.Frames(), r.FrameAt(kSceneMs - 100)) << "the render is shorter than the scene";
    const double reference = r.Amplitude(440.0, 600, 700);
    ASSERT_GT(reference, 0.05) << "the first tone is missing";
    for (const Tone& tone : Tones()) {
        for (uint32_t w = 0; w + 100 <= kSceneMs - 100; w += 100) {
            bool on = false, off = true;
            for (const Span& s : tone.spans) {
                on = on || (w >= s.start + latencyMs && w + 100 <= s.fullUntil);
                off = off && (w + 100 <= s.start || w >= s.goneFrom + latencyMs);
            }
            const double level = r.Amplitude(tone.hz, w, w + 100) / reference;
            if (on) {
                EXPECT_GT(level, 0.05) << tone.hz << " Hz missing in " << w << " ms";
            } else if (off) {
                EXPECT_LT(level, 0.015) << tone.hz << " Hz heard in " << w << " ms";
            }
        }
    }
    EXPECT_NEAR(Db(r.Amplitude(1000.0, 1800, 2200) / r.Amplitude(1000.0, 3300, 3700)), 6.0, 0.5);
    EXPECT_LT(Rms(r.audio, r.channels, r.FrameAt(8200), r.FrameAt(kSceneMs - 100)), 1e-4) << "silent after the fade";
}

// Within the minimum distance (144 units) the circling sound keeps its level; far
// beyond it (1,500 units), it falls off.
void ExpectDistanceFalloff(const Rendered& r) {
    const double near50 = r.Amplitude(660.0, 5100, 5500), near120 = r.Amplitude(660.0, 5700, 6100),
                 far = r.Amplitude(660.0, 6400, 6900);
    EXPECT_NEAR(Db(near50 / near120), 0.0, 0.5);
    EXPECT_GT(Db(near120 / far), 12.0);
}

// The engine writes its file where the process stands.
class InFolder {
public:
    explicit InFolder(const std::string& path) {
        m_ok = getcwd(m_previous, sizeof(m_previous)) != nullptr && chdir(path.c_str()) == 0;
    }
    ~InFolder() {
        if (m_ok && chdir(m_previous) != 0)
            ADD_FAILURE() << "cannot go back to " << m_previous;
    }

private:
    char m_previous[4096] = {};
    bool m_ok = false;
};

// The RMS amplitude sox measures in a stretch of a file.
double SoxRms(const std::string& file, double from, double seconds) {
    char command[1024];
    std::snprintf(command, sizeof(command), "sox '%s' -n trim %.3f %.3f stat 2>&1", file.c_str(), from, seconds);
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return -1.0;
    char line[256];
    double rms = -1.0;
    while (fgets(line, sizeof(line), pipe))
        if (std::sscanf(line, "RMS amplitude: %lf", &rms) == 1 ||
            std::sscanf(line, "RMS     amplitude: %lf", &rms) == 1)
            break;
    pclose(pipe);
    return rms;
}

class SndDeviceSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTests();
        TonalDevResetForTests();
        DsDevResetForTests();
        PlatWindowResetModel();
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
    }
    void TearDown() override {
        TonalDevResetForTests();
        DsDevResetForTests();
        SndResetForTests();
        PlatAudioReset();
        PlatDSoundReset();
    }
};

TEST_F(SndDeviceSceneTest, TheEngineDeviceRendersTheSceneToTheWavWriter) {
    const std::string folder = TestTempDir();
    Rendered r;
    {
        InFolder in(folder);
        TonalDevSetOutputForTests(5);
        SoundDevice* dev = SndEngineDevice();
        ASSERT_TRUE(dev->Init());
        dev->Set3dSettings(1.0f, 0.3f, 40.0f, 480.0f);
        // The writer mixes one 1,024-frame block of 48 kHz at each update.
        Play(dev, 1024.0 * 1000.0 / 48000.0, [&] { dev->Update(); });
        dev->Shutdown();
    }
    const std::string path = folder + "/tonaloutput.wav";
    const WavFile w = readWav(path);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.rate, 48000u);
    ASSERT_EQ(w.bits, 16);
    r.channels = w.channels;
    r.rate = (int)w.rate;
    for (int16_t s : w.pcm16())
        r.audio.push_back((float)s / 32768.0f);
    ExpectTonesInTheirWindows(r, 50);

    ExpectDistanceFalloff(r);

    // sox agrees on the 6 dB step.
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no sox to cross-check with";
    const double full = SoxRms(path, 1.8, 0.4), half = SoxRms(path, 3.3, 0.4);
    ASSERT_GT(full, 0.0) << "sox could not measure " << path;
    ASSERT_GT(half, 0.0);
    EXPECT_NEAR(Db(full / half), 6.0, 0.5);
}

TEST_F(SndDeviceSceneTest, TheDirectSoundDeviceRendersTheSceneIntoTheSink) {
    PlatAudioReset();
    PlatDSoundReset();
    PlatAudioClockSetTest(true, 0);
    PlatAudioEndpointDesc e;
    e.id = "{0.0.0.00000000}.{speakers}";
    e.description = "Speakers (Virtual Card)";
    PlatAudioAddEndpoint(e);
    PlatAudioSetDefault(PLAT_AUDIO_RENDER, e.id);
    SoundDevice* dev = SndDSoundDevice();
    ASSERT_TRUE(dev->Init());
    dev->Set3dSettings(1.0f, 0.3f, 40.0f, 480.0f);
    Play(dev, 10.0, [] { PlatAudioClockAdvance(10000); });
    dev->Shutdown();
    const PlatAudioRecording recording = PlatAudioSinkRecording(e.id);
    ASSERT_EQ(recording.format.type, PLAT_AUDIO_FLOAT);
    Rendered r;
    r.channels = recording.format.channels;
    r.rate = recording.format.rate;
    r.audio.resize(recording.bytes.size() / sizeof(float));
    std::memcpy(r.audio.data(), recording.bytes.data(), r.audio.size() * sizeof(float));
    ExpectTonesInTheirWindows(r, 0);
    ExpectDistanceFalloff(r);
}

// The engine device on the outputs a player has: the default output (WASAPI here)
// and WinMM ("sndwinmm"), both playing into the virtual device's endpoint on the test
// clock. The endpoint's sink holds the same tones in the same windows, once the
// output's own latency is taken off.
TEST_F(SndDeviceSceneTest, TheEngineDevicesOutputsPlayTheSceneIntoTheEndpoint) {
    for (bool winmm : {false, true}) {
        PlatAudioReset();
        PlatAudioEndpointDesc e;
        e.id = "{0.0.0.00000000}.{speakers}";
        e.description = "Speakers (Virtual Card)";
        e.friendlyName = "Virtual Card";
        PlatAudioAddEndpoint(e);
        PlatAudioSetDefault(PLAT_AUDIO_RENDER, e.id);
        Tonal::osSetFakeClock(true, 1000000);
        PlatAudioClockSetTest(true, 1000000);
        PlatAudioClockSetObserver([](uint64_t us) { Tonal::osAdvanceFakeClock(us); });
        SndSetGlobal(SND_GLOBAL_WINMM, winmm ? 1 : 0);
        TonalDevResetForTests();
        SoundDevice* dev = SndEngineDevice();
        ASSERT_TRUE(dev->Init()) << winmm;
        dev->Set3dSettings(1.0f, 0.3f, 40.0f, 480.0f);
        Tonal::SystemI* system = (Tonal::SystemI*)TonalDevGetSystem();
        if (winmm) {
            ASSERT_STREQ(system->m_output->m_description.name, "TONAL WinMM Output");
        }
        bool stalled = false;
        uint64_t blocks = 0;
        // Each update is followed by the clock moving on until its block is mixed (the
        // WinMM mixer polls on real time, so it is given real time too).
        auto mixOneBlock = [&] {
            dev->Update();
            ++blocks;
            if (stalled)
                return;
            const uint64_t target = blocks * 1024;
            const uint64_t due = 1000000 + (blocks * 1024 * 1000000 + 47999) / 48000;
            if (!winmm) {
                // The timer-driven output mixes on the clock's ticks.
                for (int ms = 0; system->m_mixedSamples < target; ++ms) {
                    if (ms > 1000) {
                        stalled = true;
                        return;
                    }
                    PlatAudioClockAdvance(1000);
                }
                return;
            }
            // The WinMM mixer polls on real time and reads the position from the clock.
            if (PlatAudioClockNowUs() < due)
                PlatAudioClockAdvance(due - PlatAudioClockNowUs());
            for (int i = 0; system->m_mixedSamples < target; ++i) {
                if (i > 2000) {
                    stalled = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        Play(dev, 1024.0 * 1000.0 / 48000.0, mixOneBlock);
        // The output plays out what it holds.
        for (int i = 0; i < 20; ++i)
            mixOneBlock();
        dev->Shutdown();
        EXPECT_FALSE(stalled) << "a block was never mixed";
        const PlatAudioRecording recording = PlatAudioSinkRecording(e.id);
        Rendered r;
        r.channels = recording.format.channels;
        r.rate = recording.format.rate;
        if (recording.format.type == PLAT_AUDIO_FLOAT) {
            r.audio.resize(recording.bytes.size() / sizeof(float));
            std::memcpy(r.audio.data(), recording.bytes.data(), r.audio.size() * sizeof(float));
        } else {
            ASSERT_EQ(recording.format.bits, 16);
            for (size_t i = 0; i + 1 < recording.bytes.size(); i += 2)
                r.audio.push_back((float)(int16_t)(recording.bytes[i] | recording.bytes[i + 1] << 8) / 32768.0f);
        }
        const uint32_t latency = OutputLatencyMs(r);
        EXPECT_LT(latency, 400u) << (winmm ? "WinMM" : "default output");
        SCOPED_TRACE(winmm ? "WinMM" : "default output");
        ExpectTonesInTheirWindows(Shifted(r, latency), 50);
        Tonal::osSetFakeClock(false, 0);
        PlatAudioClockSetObserver(nullptr);
        PlatAudioClockSetTest(false, 0);
    }
}

} // namespace

} // namespace SndDeviceSceneTestLocal
