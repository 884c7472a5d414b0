// The sound system on the sound-engine device, end to end: MP3 tone files played
// through the file cache and the decode thread (one-shots, a trimmed one-shot, streamed
// music, a looping 3-D sound circling the listener, a script playing children, a loop
// silenced while the game has no focus, and a fade of everything), mixed by the engine
// into its WAV writer one block per frame on the hand-driven clock for 30 s, and the
// same through the DirectSound device into the virtual endpoint on the audio clock. Each
// tone is found in the 100 ms windows in which the scene plays it and nowhere else,
// the music has no gap, a sound at volume 0.5 lies 6 dB under the same sound at full
// volume, the circling sound keeps its level within the minimum distance and falls
// off beyond, and all is silent after the fade.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Engine/Sound/TonalDevLocal.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/DSound/PlatDSound.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/TonalDevCalls.h"
#include "Tests/Engine/Sound/SndToneScene.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Fixtures/Mp3Fixtures.h"
#include "Tests/Fixtures/SndScriptAssembler.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace SndEngineSceneTestLocal {

namespace {

using tonescene::Rms;
using tonescene::ToneAmplitude;

constexpr uint32_t kSceneMs = 30000;

struct Window {
    double hz;
    uint32_t start, fullUntil, goneFrom;
};
// When each tone sounds (ms): fully from start to fullUntil, gone from goneFrom.
const Window kSpans[] = {
    {440.0, 200, 1200, 1200},      {1000.0, 1500, 2500, 2500},   {1000.0, 3000, 4000, 4000},
    {1500.0, 4200, 4500, 4500},    {660.0, 5000, 7000, 7000},    {1200.0, 14000, 15000, 15000},
    {1200.0, 16000, 17000, 17000}, {880.0, 19000, 21000, 21000}, {880.0, 23000, 27000, 27600},
};

class SndEngineSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTests();
        TonalDevResetForTests();
        SndSeamUseSources(false);
        PlatWindowResetModel();
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
        TestTickClock::s_tick = 1000;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        SndDecodeSetManualForTests(true);
    }
    void TearDown() override {
        SndResetForTests();
        TonalDevResetForTests();
        g_tonalCalls.Reset();
        PlatAudioReset();
        PlatDSoundReset();
        SndDecodeSetManualForTests(false);
        ExeTimeSetClockSource(nullptr);
    }
};

double Amplitude(const std::vector<float>& audio, int channels, double hz, uint32_t fromMs, uint32_t toMs) {
    double power = 0.0;
    for (int c = 0; c < channels; ++c) {
        const double a = ToneAmplitude(audio, channels, c, 48000, hz, (size_t)fromMs * 48, (size_t)toMs * 48);
        power += a * a;
    }
    return std::sqrt(power);
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

TEST_F(SndEngineSceneTest, ToneFilesPlayThroughTheCacheAndBothDevices) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox and lame make the tone files";
    auto file = [](const char* name, const char* signal, double seconds, uint32_t endTrim = 0) {
        std::vector<uint8_t> mp3 = Mp3Fixtures::Make(signal, 44100, 1, seconds, "-m m -b 320");
        EXPECT_FALSE(mp3.empty()) << signal;
        return SndWriteSoundFile(name, endTrim ? SndMp3WithAmp(mp3, 0, endTrim) : mp3);
    };
    const std::u16string a = file("a.mp3", "sine 440", 1.0), b = file("b.mp3", "sine 1000", 1.0),
                         d = file("d.mp3", "sine 1500", 1.0, 30870), m = file("music.mp3", "sine 330", 8.0),
                         c = file("c.mp3", "sine 660", 1.0);
    // Long enough that its loop never wraps in the scene (at a rate that keeps it a
    // one-shot): the loop's seam would be a gap in the windows.
    const std::u16string e = SndWriteSoundFile("e.mp3", Mp3Fixtures::Make("sine 880", 44100, 1, 10.0, "-m m -b 128"));
    file("f.mp3", "sine 1200", 1.0);
    // A script that plays its child, waits two seconds, plays it again and waits for it.
    const std::u16string script =
        SndWriteSoundFile("children.snd", SndScriptFile("2 0, 13, 2 2000, 11, 2 0, 13, 27", {u"f.mp3"}));

    // The engine device into its WAV writer, then the DirectSound device into the
    // virtual endpoint's sink on the audio clock.
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "sound-engine device" : "DirectSound device");
        SndResetForTests();
        TonalDevResetForTests();
        SndSeamUseSources(false);
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
        PlatAudioReset();
        PlatDSoundReset();
        PlatAudioEndpointDesc speakers;
        speakers.id = "{0.0.0.00000000}.{speakers}";
        speakers.description = "Speakers (Virtual Card)";
        PlatAudioAddEndpoint(speakers);
        PlatAudioSetDefault(PLAT_AUDIO_RENDER, speakers.id);
        PlatAudioClockSetTest(true, 0);
        const std::string folder = TestTempDir();
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        TonalDevSetOutputForTests(5);
        SndSetDeviceChoice(engine ? SND_OUTPUT_ENGINE : SND_OUTPUT_DSOUND);
        SndInit(1);
        ASSERT_FALSE(SndIsOff());

        std::vector<HSound> handles;
        HSound circling = nullptr;
        const float origin[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
        // One frame is one block the writer mixes: 1,024 frames of 48 kHz, 21.33 ms.
        uint64_t blocks = 0;
        auto frame = [&](uint32_t step) {
            while (SndDecodeStepForTests() == SND_INTERVAL_ONE_SHOT) {
            }
            SndDecodeStepForTests();
            SndSetListener(origin, facing);
            SndUpdate();
            TestTickClock::s_tick += step;
            PlatAudioClockAdvance((uint64_t)step * 1000);
            ++blocks;
        };
        // The one-shots are decoded (reading their files takes real time) and cached
        // before the scene: each is played once, silently, as the scene plays it.
        const float distant[3] = {0.0f, 5000.0f, 0.0f};
        for (const std::u16string* name : {&a, &b, &d, &c, &e}) {
            HSound warm = name == &c   ? SndPlay3d(name->c_str(), SND_FLAG_LOOPING | 1, distant, 0.0f)
                          : name == &e ? SndPlay(name->c_str(), SND_FLAG_LOOPING | 1)
                                       : SndPlay(name->c_str(), 1);
            SndSetSoundVolume(warm, 0.0f);
            handles.push_back(warm);
        }
        // The script too, and through it its child as the script plays it.
        handles.push_back(SndPlay(script.c_str(), 0));
        SndSetSoundVolume(handles.back(), 0.0f);
        for (int i = 0; i < 2000 && (i < 200 || SndGetStat(SND_STAT_DECODES) || SndCachePendingCount()); ++i) {
            frame(21);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(SndGetStat(SND_STAT_DECODES), 0u) << "the one-shots were never decoded";
        SndStopAll(0);
        for (int i = 0; i < 10; ++i)
            frame(21);
        const uint64_t sceneBlock = blocks;
        const uint64_t sceneUs = PlatAudioClockNowUs();
        uint32_t now = 0;
        auto due = [&](uint32_t at, uint32_t step) { return now >= at && now - step < at; };
        while (now < kSceneMs) {
            const uint32_t next = (uint32_t)((blocks - sceneBlock + 1) * 1024 * 1000 / 48000);
            const uint32_t step = next - now;
            if (due(200, step))
                handles.push_back(SndPlay(a.c_str(), 1));
            if (due(1500, step))
                handles.push_back(SndPlay(b.c_str(), 1));
            if (due(3000, step)) {
                handles.push_back(SndPlay(b.c_str(), 1));
                SndSetSoundVolume(handles.back(), 0.5f);
            }
            if (due(4200, step))
                handles.push_back(SndPlay(d.c_str(), 1));
            if (due(5000, step))
                handles.push_back(SndPlay(m.c_str(), SND_TYPE_MUSIC));
            if (now >= 5000 && now < 7000) {
                const float radius = now < 5600 ? 50.0f : now < 6200 ? 120.0f : 1500.0f;
                const double angle = (now - 5000.0) / 1000.0 * M_PI / 2.0;
                const float at[3] = {radius * (float)std::sin(angle), radius * (float)std::cos(angle), 0.0f};
                if (!circling)
                    handles.push_back(circling =
                                          SndPlay3d(c.c_str(), SND_FLAG_LOOPING | SND_FLAG_MOVABLE | 1, at, 0.0f));
                else
                    SndSetPosition(circling, at);
            }
            if (due(7000, step))
                SndStop(circling, 0);
            if (due(14000, step))
                handles.push_back(SndPlay(script.c_str(), 0));
            if (due(19000, step))
                handles.push_back(SndPlay(e.c_str(), SND_FLAG_LOOPING | 1));
            // Without the focus (and without sound in the background) nothing is heard.
            if (due(21000, step))
                SndSetFocus(0);
            if (due(23000, step))
                SndSetFocus(1);
            if (due(27000, step))
                SndStopAll(500);
            // The music's file is read on real time: give its reads a moment.
            if (now >= 5000 && now < 6500 && !SndGetStat(SND_STAT_STREAMS))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame(step);
            now = next;
        }
        for (HSound h : handles)
            HandleClose(h);
        SndShutdown();
        ASSERT_EQ(chdir(previous), 0);

        // Scene time 0 is the first block after the warm-up.
        std::vector<float> audio;
        int channels = 0, rate = 0;
        if (engine) {
            const WavFile w = readWav(folder + "/tonaloutput.wav");
            ASSERT_TRUE(w.ok);
            channels = w.channels;
            rate = (int)w.rate;
            const std::vector<int16_t> pcm = w.pcm16();
            for (size_t i = (size_t)sceneBlock * 1024 * (size_t)channels; i < pcm.size(); ++i)
                audio.push_back((float)pcm[i] / 32768.0f);
        } else {
            const PlatAudioRecording recording = PlatAudioSinkRecording(speakers.id);
            ASSERT_EQ(recording.format.type, PLAT_AUDIO_FLOAT);
            channels = recording.format.channels;
            rate = recording.format.rate;
            const size_t skip = (size_t)(sceneUs * (uint64_t)rate / 1000000u) * (size_t)channels;
            const float* samples = (const float*)recording.bytes.data();
            const size_t count = recording.bytes.size() / sizeof(float);
            for (size_t i = skip; i < count; ++i)
                audio.push_back(samples[i]);
        }
        ASSERT_EQ(rate, 48000);
        ASSERT_GE(audio.size() / (size_t)channels, (size_t)(kSceneMs - 100) * 48);

        const uint32_t latency = 100;
        const double reference = Amplitude(audio, channels, 440.0, 600, 700);
        ASSERT_GT(reference, 0.02) << "the first tone is missing";
        for (double hz : {440.0, 1000.0, 1500.0, 660.0, 1200.0, 880.0}) {
            for (uint32_t wMs = 0; wMs + 100 <= kSceneMs - 100; wMs += 100) {
                bool on = false, off = true;
                for (const Window& s : kSpans) {
                    if (s.hz != hz)
                        continue;
                    on = on || (wMs >= s.start + latency && wMs + 100 <= s.fullUntil);
                    off = off && (wMs + 100 <= s.start || wMs >= s.goneFrom + latency);
                }
                const double level = Amplitude(audio, channels, hz, wMs, wMs + 100) / reference;
                if (on) {
                    EXPECT_GT(level, 0.05) << hz << " Hz missing in " << wMs << " ms";
                } else if (off) {
                    EXPECT_LT(level, 0.03) << hz << " Hz heard in " << wMs << " ms";
                }
            }
        }
        // The music streams without a gap from where it began (its file opens on real
        // time) until the fade.
        uint32_t onset = 5000;
        while (onset < 7000 && Amplitude(audio, channels, 330.0, onset, onset + 100) / reference < 0.05)
            onset += 100;
        EXPECT_LT(onset, 7000u) << "the music never began";
        for (uint32_t wMs = 0; wMs + 100 <= kSceneMs - 100; wMs += 100) {
            const double level = Amplitude(audio, channels, 330.0, wMs, wMs + 100) / reference;
            if (wMs >= onset + 100 && wMs + 100 <= std::min(onset + 8000, 14000u)) {
                EXPECT_GT(level, 0.05) << "a gap in the music at " << wMs << " ms";
            } else if (wMs + 100 <= 5000 || wMs >= 14600 + latency) {
                EXPECT_LT(level, 0.03) << "music heard in " << wMs << " ms";
            }
        }
        EXPECT_NEAR(Db(Amplitude(audio, channels, 1000.0, 1800, 2200) / Amplitude(audio, channels, 1000.0, 3300, 3700)),
                    6.0, 0.5);
        const double near50 = Amplitude(audio, channels, 660.0, 5200, 5500),
                     near120 = Amplitude(audio, channels, 660.0, 5800, 6100),
                     far = Amplitude(audio, channels, 660.0, 6400, 6900);
        EXPECT_NEAR(Db(near50 / near120), 0.0, 0.5);
        EXPECT_GT(Db(near120 / far), 12.0);
        EXPECT_LT(Rms(audio, channels, 27700 * 48, (kSceneMs - 100) * 48), 1e-4) << "silent after the fade";
        PlatAudioClockSetTest(false, 0);
    }
}

// Both devices on real time beside the decode thread: one-shots, a streamed music
// ring the thread refills and a moving 3-D loop for a second and a half, four runs
// each. ASan watches, a watchdog ends a hang, every engine call after the start is
// made under the engine device's lock, and neither device reports a failure.
TEST_F(SndEngineSceneTest, BothDevicesOnRealTimeBesideTheDecodeThread) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox and lame make the tone files";
    auto file = [](const char* name, const char* signal, double seconds) {
        return SndWriteSoundFile(name, Mp3Fixtures::Make(signal, 44100, 1, seconds, "-m m -b 320"));
    };
    const std::u16string a = file("a.mp3", "sine 440", 0.5), m = file("music.mp3", "sine 330", 8.0),
                         c = file("c.mp3", "sine 660", 1.0);
    SndDecodeSetManualForTests(false);
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
    PlatAudioReset();
    PlatDSoundReset();
    PlatAudioEndpointDesc speakers;
    speakers.id = "{0.0.0.00000000}.{speakers}";
    speakers.description = "Speakers (Virtual Card)";
    PlatAudioAddEndpoint(speakers);
    PlatAudioSetDefault(PLAT_AUDIO_RENDER, speakers.id);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            fprintf(stderr, "the sound scene hung\n");
            abort();
        }
    });
    g_tonalCalls.Reset();
    g_tonalCalls.record = false;
    TonalDevSetApiForTests(TonalWrappedApi());
    TonalDevSetOutputForTests(2); // the no-sound output mixing on its own thread
    for (uint32_t choice : {SND_OUTPUT_ENGINE, SND_OUTPUT_DSOUND}) {
        for (int run = 0; run < 4 && !HasFailure(); ++run) {
            SndSetDeviceChoice(choice);
            SndInit(1);
            ASSERT_FALSE(SndIsOff()) << choice;
            const size_t unlockedAtStart = g_tonalCalls.unlocked.size();
            std::vector<HSound> handles;
            const float origin[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
            handles.push_back(SndPlay(m.c_str(), SND_TYPE_MUSIC));
            HSound circling = nullptr;
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0;; ++frame) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                if (ms >= 1500)
                    break;
                if (frame % 20 == 0)
                    handles.push_back(SndPlay(a.c_str(), 1));
                const float at[3] = {100.0f * (float)std::sin(ms / 500.0), 100.0f * (float)std::cos(ms / 500.0), 0.0f};
                if (!circling)
                    handles.push_back(circling =
                                          SndPlay3d(c.c_str(), SND_FLAG_LOOPING | SND_FLAG_MOVABLE | 1, at, 0.0f));
                else
                    SndSetPosition(circling, at);
                SndSetListener(origin, facing);
                SndUpdate();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_FALSE(SndGetDevice()->HasFailed()) << choice;
            SndStopAll(0);
            for (HSound h : handles)
                HandleClose(h);
            SndShutdown();
            EXPECT_EQ(g_tonalCalls.unlocked.size(), unlockedAtStart) << "an engine call outside the lock";
            g_tonalCalls.unlocked.clear();
        }
    }
    EXPECT_EQ(PlatDSoundLiveBuffers(), 0);
    done = true;
    watchdog.join();
}

} // namespace

} // namespace SndEngineSceneTestLocal
