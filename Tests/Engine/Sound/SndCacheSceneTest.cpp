// A scene of one-shot, trimmed, looping and streamed MP3 sounds through the cache and
// the decode thread, on the recording device's play clock. What every device buffer
// received must be the decoder's own output of its file, byte for byte: one-shots
// whole less their trims, streams in ring order as the clock moves, without an
// underrun; after the shutdown no task and no entry is left. The scene runs once on
// the hand-driven clock with the scheduler stepped by hand, then repeatedly on real
// time with the real decode thread beside the game thread (ASan watches, a watchdog
// ends a hang).
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/SndTestDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace SndCacheSceneTestLocal {

namespace {

struct SceneFile {
    const char* name;
    std::vector<uint8_t> mp3; // without the trim header
    uint32_t startTrim, endTrim;
    uint32_t flags;
    uint32_t playAtMs; // first play; one-shots play again every 4 s
    uint32_t nextPlayMs;
    std::u16string path;
    std::vector<uint8_t> pcm; // the decoder's output
    SndWaveFormat format;
};

class SndCacheSceneTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        SndSeamUseSources(false);
        m_files = {
            {"shot.mp3", SndMp3Frames(30, false, 1), 0, 0, 1, 0, 0, {}, {}, {}},
            {"trimmed.mp3", SndMp3Frames(30, true, 2), 301, 99, 2, 100, 0, {}, {}, {}},
            {"loop.mp3", SndMp3Frames(25, false, 3), 0, 0, SND_FLAG_LOOPING, 200, 0, {}, {}, {}},
            {"music.mp3", SndMp3OfSize(300 * 1024, true, 4), 0, 0, 3, 300, 0, {}, {}, {}},
            {"wind.mp3", SndMp3OfSize(280 * 1024, false, 5), 0, 0, SND_FLAG_LOOPING, 400, 0, {}, {}, {}},
        };
        for (SceneFile& f : m_files) {
            std::vector<uint8_t> bytes =
                f.startTrim || f.endTrim ? SndMp3WithAmp(f.mp3, f.startTrim, f.endTrim) : f.mp3;
            f.path = SndWriteSoundFile(f.name, bytes);
            f.pcm = SndMp3Reference(f.mp3, &f.format);
        }
    }
    void TearDown() override {
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
    }

    // Plays the scene for `ms`; `step` moves time on by one frame and lets the decode
    // thread work.
    template <class Step>
    void RunScene(uint32_t ms, Step step) {
        for (SceneFile& f : m_files)
            f.nextPlayMs = f.playAtMs;
        SndSetDeviceChoice(SND_OUTPUT_DSOUND);
        SndInit(1);
        std::vector<HSound> handles;
        const float at[3] = {0.0f, 0.0f, 0.0f};
        const float facing[3] = {0.0f, 1.0f, 0.0f};
        for (uint32_t now = 0; now < ms;) {
            for (SceneFile& f : m_files) {
                if (now < f.nextPlayMs)
                    continue;
                handles.push_back(SndPlay(f.path.c_str(), f.flags));
                bool oneShot = !(f.flags & SND_FLAG_LOOPING) && (f.flags & SND_FLAG_TYPE_MASK) != 3;
                f.nextPlayMs = oneShot ? f.nextPlayMs + 4000 : UINT32_MAX;
            }
            SndSetListener(at, facing);
            SndUpdate();
            now += step();
        }
        SndStopAll(0);
        for (HSound h : handles)
            HandleClose(h);
        SndShutdown();
        EXPECT_EQ(SndDecodeTasksLive(), 0u);
        EXPECT_EQ(SndCacheEntriesLive(), 0u);
        EXPECT_EQ(SndCacheBytes(), 0u);
    }

    // Every buffer's bytes against the decoder's output of one of the files.
    void CheckBuffers(bool onTheTestClock) {
        std::lock_guard<std::recursive_mutex> hold(m_device.mutex);
        unsigned oneShots = 0, streams = 0;
        for (const auto& [id, h] : m_device.history) {
            if (!h.ring) {
                bool matched = false;
                for (const SceneFile& f : m_files) {
                    uint32_t block = f.format.blockAlign;
                    size_t start = (size_t)f.startTrim * 2 / block * block;
                    size_t end = (size_t)f.endTrim * 2 / block * block;
                    if (h.written.size() == f.pcm.size() - start - end &&
                        std::equal(h.written.begin(), h.written.end(), f.pcm.begin() + (long)start))
                        matched = true;
                }
                EXPECT_TRUE(matched) << "buffer " << id << " is no file's decoded sound, less its trims";
                ++oneShots;
                continue;
            }
            ++streams;
            bool matched = false;
            for (const SceneFile& f : m_files) {
                if (h.written.empty() || f.pcm.size() < 4096 ||
                    !std::equal(f.pcm.begin(), f.pcm.begin() + 4096, h.written.begin()))
                    continue;
                matched = true;
                bool loops = (f.flags & SND_FLAG_LOOPING) != 0;
                size_t bad = h.written.size();
                for (size_t i = 0; i < h.written.size() && bad == h.written.size(); ++i) {
                    uint8_t expected = loops ? f.pcm[i % f.pcm.size()] : i < f.pcm.size() ? f.pcm[i] : 0;
                    if (h.written[i] != expected)
                        bad = i;
                }
                EXPECT_EQ(bad, h.written.size()) << f.name << ": the ring's bytes leave the file's order there";
                if (onTheTestClock) {
                    EXPECT_GE(h.written.size(), (loops ? 3 : 1) * f.pcm.size())
                        << f.name << " streamed to its end" << (loops ? ", and restarted" : "");
                }
            }
            EXPECT_TRUE(matched) << "stream " << id << " does not start with a file's sound";
        }
        EXPECT_GE(oneShots, 3u);
        // On real time a stream may still be opening when the scene ends.
        if (onTheTestClock) {
            EXPECT_EQ(streams, 2u);
        }
    }

    std::vector<SceneFile> m_files;
};

TEST_F(SndCacheSceneTest, ThirtySecondsOnTheDevicesClockGiveTheDecodersBytes) {
    SndDecodeSetManualForTests(true);
    RunScene(30000, [] {
        while (SndDecodeStepForTests() == SND_INTERVAL_ONE_SHOT) {
        }
        SndDecodeStepForTests();
        Advance(16);
        return 16u;
    });
    CheckBuffers(true);
    EXPECT_EQ(m_device.underruns, 0u) << "no ring played past what was written into it";
}

TEST_F(SndCacheSceneTest, TheSceneOnRealTimeBesideTheDecodeThread) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1800 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            fprintf(stderr, "the sound scene hung\n");
            abort();
        }
    });
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
    for (int run = 0; run < 20 && !HasFailure(); ++run) {
        m_device.history.clear();
        m_device.nextBuffer = 1;
        RunScene(1000, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 5u;
        });
        // The thread may be behind at the end: what it wrote must still be in order.
        CheckBuffers(false);
        m_device.Take();
    }
    done = true;
    watchdog.join();
}

} // namespace

} // namespace SndCacheSceneTestLocal
