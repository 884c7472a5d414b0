// A scripted scene end to end on the recording device, with the decode thread stepped
// each frame and the hand-driven clock: a script picks one of three tone files at
// random (never the same twice running) with pan, pitch and a volume envelope, waits,
// sets the music state, plays music from a file and then the interactive-music
// library's, changes the state under it, fades its music out, fires a callback and
// waits for its children. Sixty seconds of it give a golden text: the device's calls
// by scene time and, for every buffer the device was given, the tones an analysis of
// its PCM finds (one per tone file, one per music state of the library's music).
//
// The library pausing (empty answers) across the wrap of its ring: the music goes on,
// and what the ring was given is silent only for the pause.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Frame/FrGolden.h"
#include "Tests/Engine/Sound/ArtistryStandIn.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/Mp3Fixtures.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Fixtures/SndScriptAssembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace SndScriptSceneTestLocal {

namespace {

constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kGate = 1000; // the global that lets the scene's script begin
constexpr uint32_t kCallback = 0x77;

// The strongest frequency (100 to 1,500 Hz, in 10 Hz steps) of a stretch of 16-bit PCM
// (the channels averaged), through a Hann window; 0 when the stretch is silent.
int DominantHz(const std::vector<uint8_t>& bytes, const SndWaveFormat& format, size_t fromFrame, size_t frames) {
    const unsigned channels = format.channels ? format.channels : 1;
    std::vector<double> x(frames);
    double power = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (unsigned c = 0; c < channels; ++c) {
            const size_t at = ((fromFrame + i) * channels + c) * 2;
            sum += (int16_t)(bytes[at] | bytes[at + 1] << 8);
        }
        const double v = sum / channels;
        power += v * v;
        x[i] = v * (0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)(frames - 1)));
    }
    if (std::sqrt(power / (double)frames) < 100.0)
        return 0;
    int best = 0;
    double bestPower = 0.0;
    for (int hz = 100; hz <= 1500; hz += 10) {
        // Goertzel: the power of one frequency without a whole transform.
        const double k = 2.0 * std::cos(2.0 * M_PI * hz / format.samplesPerSec);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            const double s = v + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double p = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

// What a buffer's PCM holds, stretch by stretch: "0.0-1.0 s 500 Hz, 1.0-4.0 s silence".
std::string Tones(const std::vector<uint8_t>& bytes, const SndWaveFormat& format) {
    const size_t frameBytes = (size_t)format.channels * 2;
    if (!frameBytes || !format.samplesPerSec)
        return "no format";
    const size_t frames = bytes.size() / frameBytes, window = 4096, step = format.samplesPerSec / 2;
    std::string text;
    int current = -1;
    size_t from = 0;
    auto close = [&](size_t until) {
        if (current < 0)
            return;
        char line[64];
        snprintf(line, sizeof(line), "%s%.1f-%.1f s ", text.empty() ? "" : ", ", (double)from / format.samplesPerSec,
                 (double)until / format.samplesPerSec);
        text += line + (current ? std::to_string(current) + " Hz" : std::string("silence"));
    };
    for (size_t at = 0; at < frames; at += step) {
        const size_t length = std::min(step, frames - at);
        const int hz = length >= window ? DominantHz(bytes, format, at + (length - window) / 2, window) : current;
        if (hz != current) {
            close(at);
            current = hz;
            from = at;
        }
    }
    close(frames);
    return text;
}

// Calls that come every frame or with every refill of a ring say nothing of the scene.
bool Noise(const std::string& call) {
    for (const char* prefix :
         {"UpdateListener", "Update", "HasFailed", "GetPlayPosition", "SetOcclusion", "Lock(", "Unlock("})
        if (call.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string BaseName(const char16_t* path) {
    std::string name;
    for (const char16_t* c = path; *c; ++c)
        name = *c == u'\\' ? std::string() : name + (char)*c;
    return name;
}

class SndScriptSceneTest : public SndDeviceTest, public StandIn {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        SndSeamUseSources(false);
        SndDecodeSetManualForTests(true);
    }
    void TearDown() override {
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
        ArtistryUnload();
        Close();
    }
    // One frame: the decode thread's work, the file reads it waits for, then the
    // sound system's update at the next 16 ms. The calls the device saw are returned.
    std::string Frame() {
        for (int i = 0; i < 500 && SndDecodeStepForTests() == SND_INTERVAL_ONE_SHOT; ++i) {
        }
        // A music file is read on real time; its frame must not depend on how long.
        for (int i = 0; i < 5000 && SndMusicIsReading(); ++i)
            ExeSleep(1);
        Advance(kFrameMs);
        const float at[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
        SndSetListener(at, facing);
        SndUpdate();
        for (const auto& [id, buffer] : m_device.buffers)
            m_formats.emplace(id, buffer.format);
        return m_device.Take();
    }
    std::map<DeviceSound, SndWaveFormat> m_formats;
};

// The callback shows among the device's calls, where the script fired it.
SndTestDevice* s_sceneDevice;
void OnCallback(int32_t value) {
    s_sceneDevice->Log("> callback %d", value);
}

TEST_F(SndScriptSceneTest, SixtySecondsOfAScriptWithMusicGiveTheGoldenCallsAndTones) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox and lame make the tone files";
    auto tone = [](const char* name, const char* signal, double seconds) {
        std::vector<uint8_t> mp3 = Mp3Fixtures::Make(signal, 44100, 1, seconds, "-m m -b 320");
        EXPECT_FALSE(mp3.empty()) << signal;
        return SndWriteSoundFile(name, mp3);
    };
    const std::u16string tones[3] = {tone("tone500.mp3", "sine 500", 1.0), tone("tone700.mp3", "sine 700", 1.0),
                                     tone("tone900.mp3", "sine 900", 1.0)};
    tone("music330.mp3", "sine 330", 6.0);
    // Waits for the gate, then picks four tones two seconds apart, then music.
    const std::string program = "gate: 2 1000, 47, 8 @go, 2 16, 11, 9 @gate\n"
                                "go:\n"
                                "pick: 0 1, 2 4, 6, 7 @music\n"
                                "0 0, 2 0, 2 2, 39, 1 0\n"                       // a pick unlike the last, kept
                                "2 -50, 14, 2 120, 16\n"                         // pan and pitch
                                "2 0, 2 -3000, 20, 2 500, 2 0, 20, 13\n"         // a swell, and the child
                                "0 1, 2 1, 4, 1 1, 3, 2 2000, 11, 9 @pick\n"     // count, wait
                                "music: 2 2, 32\n"                               // music state 2
                                "2 0x300A2B5B, 24, 2 3, 13, 2 10000, 11\n"       // music's type: the file
                                "2 3, 32, 2 0, 2 0, 2 0, 2 3, 26, 2 10000, 11\n" // the library's
                                "2 4, 32, 2 10000, 11\n"                         // its state changes
                                "2 1500, 38, 2 0x77, 37, 27, 10\n";              // fade, callback, end
    const std::u16string script = SndWriteSoundFile(
        "scene.snd", SndScriptFile(program, {u"tone500.mp3", u"tone700.mp3", u"tone900.mp3", u"music330.mp3"}));
    SndCategoryLoad(ProfileTextWrite("Category.ini", "[default]\r\nMinSounds=4\r\nMaxSounds=8\r\n"
                                                     "[music]\r\nMinSounds=1\r\nMaxSounds=2\r\nSoundType=3\r\n")
                        .c_str());
    Install("libQvArtistry.so", Hive::Machine);
    ASSERT_NE(m_state, nullptr);
    m_state->format = {1, 1, 22050, 44100, 2, 16, 0};
    Start();
    SndSetGlobal(kGate, 0);
    SndRegisterCallback(OnCallback, kCallback, 5);

    // The tone files decoded and cached one after another (so their buffers are numbered
    // alike on every run), then the script read and waiting at its gate. Each step has
    // a fixed number of frames, however long the reads take, so the scene begins at
    // the same time and in step with the same timers on every run.
    int frames = 0;
    auto runUntil = [&](int last) {
        for (; frames < last; ++frames) {
            Frame();
            if (SndCachePendingCount() || SndGetStat(SND_STAT_DECODES))
                ExeSleep(5);
        }
        ASSERT_EQ(SndCachePendingCount(), 0u) << "a file was not read in time";
    };
    for (const std::u16string& name : tones) {
        // Silent, with the pan and pitch the children have: the same cache entries.
        SndInfo info;
        info.flags = SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_VOLUME_OFFSET | 1;
        info.volumeOffset = SND_ATTENUATION_SILENT;
        info.pan = -0.5f;
        info.pitch = 1.2f;
        HSound warm = SndPlayInfo(name.c_str(), &info);
        runUntil(frames + 100);
        SndStop(warm, 0);
        HandleClose(warm);
    }
    HSound scene = SndPlay(script.c_str(), 0);
    runUntil(frames + 100);
    ASSERT_EQ(SndGetStat(SND_STAT_SCRIPTS), 1u);
    ASSERT_TRUE(SndIsActive(scene)) << "the script waits at its gate";
    std::string log;
    s_sceneDevice = &m_device;
    SndObserverClear();
    unsigned observed = 0;

    const uint32_t sceneStart = SndGetNowMs();
    SndSetGlobal(kGate, 1);
    for (uint32_t t = 0; t < 60000; t += kFrameMs) {
        const std::string calls = Frame();
        const std::string at = std::to_string(SndGetNowMs() - sceneStart) + " ms: ";
        for (; observed < SndObserverCount(); ++observed) {
            const SndObservedCall* call = SndObserverGet(observed);
            if (call->kind != SND_OBSERVED_PLAY)
                continue;
            char line[160];
            snprintf(line, sizeof(line), "> play %s info 0x%x pan %g pitch %g volume offset %d",
                     BaseName(call->name).c_str(), call->info.flags, call->info.pan, call->info.pitch,
                     call->info.volumeOffset);
            log += at + line + "\n";
        }
        for (size_t start = 0; start < calls.size();) {
            const size_t end = calls.find('\n', start);
            const std::string call = calls.substr(start, end - start);
            if (!Noise(call))
                log += at + call + "\n";
            start = end + 1;
        }
    }
    EXPECT_FALSE(SndIsActive(scene)) << "the script ended";
    HandleClose(scene);
    SndUnregisterCallback(kCallback);
    SndShutdown();
    EXPECT_EQ(m_device.underruns, 0u) << "the rings were refilled in time";

    std::string text = log + "\n";
    for (const auto& [id, history] : m_device.history) {
        auto format = m_formats.find(id);
        if (format == m_formats.end())
            continue;
        text += "buffer " + std::to_string(id) + (history.ring ? " (ring): " : ": ") +
                Tones(history.written, format->second) + "\n";
    }
    ExpectSourceFile("Tests/Engine/Sound/Golden/SndScriptScene.txt", text);
}

// The library answers nothing for a while just as the ring's writing wraps to its
// start: the stream goes on through the pause, and what it wrote is silent only there.
TEST_F(SndScriptSceneTest, TheLibraryPausingAcrossTheRingsWrapLeavesSilenceOnlyForThePause) {
    Install("libQvArtistry.so", Hive::Machine);
    ASSERT_NE(m_state, nullptr);
    Start();
    SndInfo info;
    HMusic music = SndMusicOpen(u"unused.mp3", &info);
    DeviceSound ring = 0;
    uint32_t ringBytes = 0;
    // The pause: every answer empty for thirty frames from when the writing nears the
    // ring's end; what the ring was given over those frames is what must be silent.
    int pauseFrames = -1;
    size_t pausedBytes = 0;
    for (int i = 0; i < 1000 && pauseFrames != 0; ++i) {
        const std::string calls = Frame();
        if (!ring) {
            for (const auto& [id, b] : m_device.buffers)
                if (m_device.history[id].ring) {
                    ring = id;
                    ringBytes = (uint32_t)b.bytes.size();
                }
            continue;
        }
        for (size_t lock = calls.find("Lock("); lock != std::string::npos; lock = calls.find("Lock(", lock + 1)) {
            unsigned id = 0, offset = 0, bytes = 0;
            if (sscanf(calls.c_str() + lock, "Lock(%u, %u, %u)", &id, &offset, &bytes) != 3 || id != ring)
                continue;
            if (pauseFrames > 0)
                pausedBytes += bytes;
            else if (pauseFrames < 0 && offset + bytes < ringBytes && offset + 3 * bytes >= ringBytes)
                pauseFrames = 31; // from the next frame on
        }
        if (pauseFrames == 31) {
            m_state->emptyFrom = m_state->dataCalls + 1;
            m_state->emptyTo = UINT32_MAX;
        }
        if (pauseFrames > 0 && --pauseFrames == 0)
            m_state->emptyTo = m_state->dataCalls + 1;
    }
    ASSERT_EQ(pauseFrames, 0) << "the writing never neared the ring's end";
    for (int i = 0; i < 120; ++i)
        Frame();
    ASSERT_NE(ring, 0u);
    EXPECT_TRUE(SndMusicIsActive(music)) << "the music goes on";
    EXPECT_EQ(m_device.Find(ring)->looping, true) << "the ring was not told to play out";
    EXPECT_EQ(m_device.underruns, 0u);

    // What the ring was given, in 10 ms stretches: silent ones only in one run across
    // the wrap, as long as what the ring took during the pause.
    const std::vector<uint8_t>& written = m_device.history[ring].written;
    const size_t stretch = 441 * 4; // 10 ms of 44,100 Hz stereo
    std::vector<size_t> silent;
    for (size_t at = 0; at + stretch <= written.size(); at += stretch) {
        bool zero = true;
        for (size_t i = at; i < at + stretch && zero; ++i)
            zero = written[i] == 0;
        if (zero)
            silent.push_back(at);
    }
    ASSERT_FALSE(silent.empty()) << "the pause left no silence";
    const size_t first = silent.front(), last = silent.back() + stretch;
    EXPECT_EQ(silent.size(), (last - first) / stretch) << "one silence, not several";
    EXPECT_GE(last - first + 2 * stretch, pausedBytes);
    EXPECT_LE(last - first, pausedBytes);
    EXPECT_LT(first, 2 * (size_t)ringBytes) << "the silence spans the wrap";
    EXPECT_GT(last, 2 * (size_t)ringBytes);
    EXPECT_GT(written.size(), last + ringBytes / 4) << "the music went on after the pause";
    SndMusicClose(music);
    for (int i = 0; i < 200 && SndMusicCount(); ++i)
        Frame();
    EXPECT_EQ(SndMusicCount(), 0u);
}

} // namespace

} // namespace SndScriptSceneTestLocal
