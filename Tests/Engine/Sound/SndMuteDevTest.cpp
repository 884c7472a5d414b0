// The mute device: buffers that keep a play cursor and end without any audio output,
// the shared scratch block handed out by Lock, misuse that stays fatal, and the list
// of live buffers under two threads at once.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Engine/Sound/SndLocal.h"
#include "Tests/Support/TestTickClock.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace SndMuteDevTestLocal {

namespace {

const SndWaveFormat kStereo44k = {1, 2, 44100, 176400, 4, 16, 0};

class MuteDevTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dev->Init()); }
    void TearDown() override {
        m_dev->Shutdown();
        EXPECT_EQ(MuteDevLiveBuffers(), 0u) << "a test left a buffer behind";
    }
    DeviceSound Create(uint32_t flags, uint32_t bytes) {
        return m_dev->CreateSound(flags, &kStereo44k, bytes, nullptr);
    }
    uint32_t Cursor(DeviceSound s) {
        uint32_t cursor = 0xDEAD;
        EXPECT_TRUE(m_dev->GetPlayPosition(s, &cursor));
        return cursor;
    }

    SoundDevice* m_dev = SndMuteDevice();
};

TEST_F(MuteDevTest, OneSecondBufferPlaysItsSecondAndStopsAtItsLastByte) {
    DeviceSound s = Create(0, 176400);
    EXPECT_FALSE(m_dev->IsPlaying(s)) << "created stopped";
    SndInfo info;
    m_dev->Play(&info, &kStereo44k, s);
    for (int step = 0; step < 99; ++step)
        MuteDevAdvance(10);
    EXPECT_TRUE(m_dev->IsPlaying(s));
    EXPECT_EQ(Cursor(s), 174636u);
    MuteDevAdvance(10);
    EXPECT_FALSE(m_dev->IsPlaying(s));
    EXPECT_EQ(Cursor(s), 176399u);
    m_dev->ReleaseSound(s);
}

TEST_F(MuteDevTest, LoopingBuffersWrapAndPlayToEndStopsThem) {
    // 1,000 bytes advanced by 1,500 (the format moves 176.4 bytes a ms; 1,500 bytes is
    // a format of 150,000 bytes a second for 10 ms).
    const SndWaveFormat slow = {1, 2, 37500, 150000, 4, 16, 0};
    struct Case {
        uint32_t flags;
    } cases[] = {{SND_FLAG_LOOPING}, {SND_FLAG_DURATION}, {SND_FLAG_STREAMING}};
    for (const Case& c : cases) {
        DeviceSound s = m_dev->CreateSound(c.flags, &slow, 1000, nullptr);
        SndInfo info;
        m_dev->Play(&info, &slow, s);
        MuteDevAdvance(10);
        EXPECT_TRUE(m_dev->IsPlaying(s)) << std::hex << c.flags;
        EXPECT_EQ(Cursor(s), 500u) << std::hex << c.flags;
        m_dev->PlayToEnd(s);
        MuteDevAdvance(10);
        EXPECT_FALSE(m_dev->IsPlaying(s)) << "no longer looping";
        EXPECT_EQ(Cursor(s), 999u);
        m_dev->ReleaseSound(s);
    }
}

TEST_F(MuteDevTest, DuplicatesShareOneCursorAndLiveUntilTheLastRelease) {
    DeviceSound first = Create(0, 176400);
    SndInfo info;
    m_dev->Play(&info, &kStereo44k, first);
    MuteDevAdvance(100);
    DeviceSound copy = m_dev->DuplicateSound(first);
    m_dev->Play(&info, &kStereo44k, copy);
    EXPECT_EQ(Cursor(first), 0u) << "playing the copy restarts the first";
    MuteDevAdvance(20);
    EXPECT_EQ(Cursor(first), Cursor(copy));
    m_dev->ReleaseSound(first);
    EXPECT_EQ(MuteDevLiveBuffers(), 1u);
    EXPECT_TRUE(m_dev->IsPlaying(copy));
    m_dev->ReleaseSound(copy);
}

TEST_F(MuteDevTest, EmptyBufferEndsAtOnceLoopingOrNot) {
    for (uint32_t flags : {0u, (uint32_t)SND_FLAG_LOOPING}) {
        DeviceSound s = Create(flags, 0);
        SndInfo info;
        m_dev->Play(&info, &kStereo44k, s);
        EXPECT_FALSE(m_dev->IsPlaying(s));
        MuteDevAdvance(200);
        EXPECT_FALSE(m_dev->IsPlaying(s));
        m_dev->ReleaseSound(s);
    }
}

TEST_F(MuteDevTest, LockHandsOutTheGrownScratchBlockInOnePiece) {
    DeviceSound s = Create(SND_FLAG_STREAMING, 4096);
    void* first = nullptr;
    void* second = (void*)1;
    uint32_t firstBytes = 0, secondBytes = 7;
    ASSERT_TRUE(m_dev->Lock(s, 123, 10000000, &first, &firstBytes, &second, &secondBytes));
    EXPECT_GE(MuteDevScratchBytes(), 10004096u);
    EXPECT_EQ(firstBytes, 10000000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    memset(first, 0x55, firstBytes); // the whole block is the caller's to write
    m_dev->Unlock(s, first, firstBytes, second, secondBytes);
    m_dev->ReleaseSound(s);
}

TEST_F(MuteDevTest, MisuseStaysFatal) {
    DeviceSound s = Create(0, 64);
    void* p;
    uint32_t n;
    EXPECT_ASSERT_DEATH(
        {
            m_dev->Lock(s, 0, 16, &p, &n, nullptr, nullptr);
            m_dev->Lock(s, 0, 16, &p, &n, nullptr, nullptr);
        },
        "!s_bufferLocked");
    EXPECT_ASSERT_DEATH(m_dev->Unlock(s, nullptr, 0, nullptr, 0), "s_bufferLocked");
    m_dev->ReleaseSound(s);
}

// The listener commits every 100 ms or so, not every frame: a one-second sound must
// still end after about one second of frames, as on a device that plays in real time.
TEST_F(MuteDevTest, SoundsOnTheMuteDeviceLastAsLongAsTheirData) {
    TestTickClock::s_tick = 5000;
    ExeTimeSetClockSource(&TestTickClock::kSource);
    ExeTimeResetOffset();
    SndResetForTests();
    SndSeamUseSources(true);
    SndSetDeviceChoice(SND_OUTPUT_MUTE);
    SndInit(1);
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), SndMuteDevice());
    EXPECT_STREQ(SndGetDevice()->GetDeviceName(), "Unknown Device");
    HSound sound = SndPlay(u"second.mp3", 1); // a test source: one second
    ASSERT_TRUE(SndIsActive(sound));
    const float at[3] = {0.0f, 0.0f, 0.0f};
    const float facing[3] = {0.0f, 1.0f, 0.0f};
    int frames = 0;
    for (; frames < 1000 && SndIsActive(sound); ++frames) {
        SndSetListener(at, facing);
        SndUpdate();
        TestTickClock::s_tick += 16;
    }
    EXPECT_GE(frames * 16, 1000);
    EXPECT_LE(frames * 16, 1000 + 100 + 2 * 16) << "ends within one listener period of its data";
    HandleClose(sound);
    SndResetForTests();
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
    ASSERT_TRUE(m_dev->Init());
}

// A sound that starts between two listener commits plays its whole length: the next
// commit moves it only by the time since its start.
TEST_F(MuteDevTest, ASoundStartedBetweenCommitsPlaysItsWholeLength) {
    TestTickClock::s_tick = 5000;
    ExeTimeSetClockSource(&TestTickClock::kSource);
    ExeTimeResetOffset();
    SndResetForTests();
    SndSeamUseSources(true);
    const SndWaveFormat mono = {1, 1, 22050, 44100, 2, 16, 0};
    SndSeamDefineSource(u"short.mp3", &mono, 8820); // 200 ms
    SndSetDeviceChoice(SND_OUTPUT_MUTE);
    SndInit(1);
    const float at[3] = {0.0f, 0.0f, 0.0f};
    const float facing[3] = {0.0f, 1.0f, 0.0f};
    for (uint32_t startFrame : {0u, 3u, 5u}) {
        HSound sound = nullptr;
        int frame = 0, started = -1, ended = -1;
        for (; frame < 200 && ended < 0; ++frame) {
            if (frame == (int)startFrame + 10) {
                sound = SndPlay(u"short.mp3", 1);
                started = frame;
            }
            SndSetListener(at, facing);
            SndUpdate();
            if (started >= 0 && !SndIsActive(sound))
                ended = frame;
            TestTickClock::s_tick += 16;
        }
        EXPECT_GE((ended - started) * 16, 200) << "started at frame " << started;
        EXPECT_LE((ended - started) * 16, 200 + 100 + 2 * 16) << "started at frame " << started;
        HandleClose(sound);
    }
    SndResetForTests();
    ExeTimeSetClockSource(nullptr);
    ExeTimeResetOffset();
    ASSERT_TRUE(m_dev->Init());
}

// Buffers are made and released on the decode thread while the game thread releases
// others and runs the clock over the list. Damage to the list shows as a hang, a
// crash or an ASan report; every buffer must be freed exactly once.
TEST_F(MuteDevTest, CreateAndReleaseOnTwoThreadsKeepTheListWhole) {
    constexpr int kRounds = 100000;
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            fprintf(stderr, "mute device threads hung\n");
            abort();
        }
    });
    std::vector<DeviceSound> mine(kRounds);
    for (int i = 0; i < kRounds; ++i)
        mine[i] = Create(i & 1 ? (uint32_t)SND_FLAG_LOOPING : 0u, 1000 + (uint32_t)i % 7);
    std::thread decode([&] {
        for (int i = 0; i < kRounds; ++i) {
            DeviceSound s = Create(0, 500);
            m_dev->AddRefSound(s);
            m_dev->ReleaseSound(s);
            m_dev->ReleaseSound(s);
        }
    });
    SndInfo info;
    for (int i = 0; i < kRounds; ++i) {
        m_dev->Play(&info, &kStereo44k, mine[i]);
        if (i % 16 == 0)
            MuteDevAdvance(3);
        m_dev->ReleaseSound(mine[i]);
    }
    decode.join();
    done = true;
    watchdog.join();
    EXPECT_EQ(MuteDevLiveBuffers(), 0u);
}

} // namespace

} // namespace SndMuteDevTestLocal
