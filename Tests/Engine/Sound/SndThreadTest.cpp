// Sound decode thread: one-shot decodes against the decoder's own output, trims from
// the file's header, stream rings refilled in whole frames on the device's play clock,
// looping restarts, fades, closed handles, completion procedures and the stop. The
// scheduler runs by hand here, so every step is deterministic; one test runs the real
// thread.
#include "Base/Os/Posix/OsEvent.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace SndThreadTestLocal {

namespace {

class SndThreadTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        SndDecodeSetManualForTests(true);
        Start();
    }
    void TearDown() override {
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
        EXPECT_EQ(SndDecodeTasksLive(), 0u);
    }
    // Runs the scheduler until the task is ready; the poll's buffer.
    DeviceSound RunOneShot(HDecodeTask* task, uint32_t* bytes, SndWaveFormat* format) {
        DeviceSound buffer = 0;
        for (int i = 0; i < 100000 && !SndDecodeTaskPoll(task, &buffer, bytes, format); ++i)
            SndDecodeStepForTests();
        return buffer;
    }
    void Reap() {
        Advance(200);
        SndDecodeReap();
    }
};

TEST_F(SndThreadTest, OneShotIsTheDecoderOutputLessItsTrims) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    struct Case {
        uint32_t channels;
        uint32_t start;
        uint32_t end;
        uint32_t startBytes; // what the trims remove
        uint32_t endBytes;
    } cases[] = {
        {1, 0, 0, 0, 0},
        {1, 100, 50, 200, 100},
        {2, 101, 3, 200, 4}, // odd counts on stereo round down to whole blocks
        {1, 0xFFFFFFF, 0xFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, trims " << c.start << ", " << c.end);
        std::vector<uint8_t> mp3 = Mp3Fixtures::Make("sine 440", 22050, c.channels, 0.5, "-b 32");
        ASSERT_FALSE(mp3.empty());
        SndWaveFormat refFormat{};
        std::vector<uint8_t> ref = SndMp3Reference(mp3, &refFormat);
        std::vector<uint8_t> file = SndMp3WithAmp(mp3, c.start, c.end);
        HDecodeTask task = SndDecodeTaskCreate(0, file.data(), (uint32_t)file.size(), 0, nullptr);
        EXPECT_EQ(SndCacheDecodesRunning(), 1u);
        uint32_t bytes = 0;
        SndWaveFormat format{};
        DeviceSound buffer = RunOneShot(&task, &bytes, &format);
        EXPECT_EQ(task, nullptr) << "a one-shot's handle is closed by its poll";
        if (c.start == 0xFFFFFFF) {
            EXPECT_EQ(buffer, 0u) << "nothing left to play";
        } else {
            ASSERT_NE(buffer, 0u);
            EXPECT_EQ(memcmp(&format, &refFormat, sizeof(format)), 0);
            std::vector<uint8_t> expected(ref.begin() + c.startBytes, ref.end() - c.endBytes);
            EXPECT_EQ(m_device.Find(buffer)->bytes, expected);
            m_device.ReleaseSound(buffer);
        }
        Reap();
        EXPECT_EQ(SndCacheDecodesRunning(), 0u);
    }
}

TEST_F(SndThreadTest, OneShotOfBadBytesGivesNoBuffer) {
    std::vector<uint8_t> junk(5000, 0x55);
    HDecodeTask task = SndDecodeTaskCreate(0, junk.data(), (uint32_t)junk.size(), 0, nullptr);
    uint32_t bytes = 0;
    SndWaveFormat format{};
    EXPECT_EQ(RunOneShot(&task, &bytes, &format), 0u);
    EXPECT_EQ(task, nullptr);
    Reap();
}

TEST_F(SndThreadTest, StreamRingRefillsInWholeFramesAndLoops) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    std::vector<uint8_t> file = Mp3Fixtures::Make("sine 440", 22050, 1, 8.0, "-b 32");
    SndWaveFormat format{};
    std::vector<uint8_t> ref = SndMp3Reference(file, &format);
    const uint32_t unit = 1152; // one frame of 22,050 Hz mono
    const uint32_t ring = unit * SND_STREAM_RING_UNITS;
    ASSERT_GT(ref.size(), (size_t)ring) << "the file is longer than the ring";

    HDecodeTask task =
        SndDecodeTaskCreate(0, file.data(), (uint32_t)file.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr);
    EXPECT_EQ(SndDecodeStepForTests(), SND_INTERVAL_STREAM);
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat got{};
    ASSERT_EQ(SndDecodeTaskPoll(&task, &buffer, &bytes, &got), 1);
    ASSERT_NE(task, nullptr) << "a stream keeps its handle";
    ASSERT_EQ(bytes, ring);
    SndTestDevice::Buffer* b = m_device.Find(buffer);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(std::equal(b->bytes.begin(), b->bytes.end(), ref.begin())) << "the first ring of PCM";

    // Play cursor positions and where the writer must stand afterwards.
    struct Case {
        uint32_t cursor;
        const char* lock; // the refill it makes, if any
    } cases[] = {
        {unit + 32, nullptr},                      // one frame + 32 free: nothing
        {unit + 33, "Lock(1, 0, 1152)"},           // just over: one frame
        {unit * 10 + 500, "Lock(1, 1152, 10368)"}, // whole frames only
        {0, "Lock(1, 11520, 162432)"},             // wrapped: up to the cursor less the slack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cursor);
        b->position = c.cursor;
        m_device.Take();
        SndDecodeStepForTests();
        std::string calls = m_device.Take();
        if (c.lock)
            EXPECT_NE(calls.find(c.lock), std::string::npos) << calls;
        else
            EXPECT_EQ(calls.find("Lock"), std::string::npos) << calls;
    }
    // The writer stops 32 bytes short of the cursor, whole frames: at cursor 0 it stands
    // ring - unit, 151 frames after the start.
    size_t total = ring + (ring - unit);
    std::vector<uint8_t> expected;
    while (expected.size() < total) {
        size_t take = std::min(ref.size(), total - expected.size());
        expected.insert(expected.end(), ref.begin(), ref.begin() + take);
    }
    // Bytes the ring holds now, oldest first from the writer: the last ring's worth.
    std::vector<uint8_t> now(b->bytes.size());
    uint32_t writer = (uint32_t)((ring - unit) % ring);
    for (uint32_t i = 0; i < ring; ++i)
        now[i] = b->bytes[(writer + i) % ring];
    std::vector<uint8_t> last(expected.end() - ring, expected.end());
    EXPECT_TRUE(now == last) << "the ring holds the stream in order";

    // Past the end of the data the loop restarts from the beginning.
    for (int i = 0; i < 200; ++i) {
        b->position = (b->position + ring / 2) % ring;
        SndDecodeStepForTests();
    }
    EXPECT_TRUE(b->looping) << "a looping stream never plays to its end";
    HandleClose(task);
    SndDecodeStepForTests(); // stops at its next run
    m_device.ReleaseSound(buffer);
    Reap();
}

TEST_F(SndThreadTest, StreamOfAShortFilePlaysToEnd) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    std::vector<uint8_t> file = Mp3Fixtures::Make("sine 440", 22050, 1, 0.5, "-b 32");
    HDecodeTask task = SndDecodeTaskCreate(0, file.data(), (uint32_t)file.size(), SND_FLAG_STREAMING, nullptr);
    SndDecodeStepForTests();
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndDecodeTaskPoll(&task, &buffer, &bytes, &format), 1);
    SndTestDevice::Buffer* b = m_device.Find(buffer);
    ASSERT_NE(b, nullptr);
    m_device.Take();
    uint32_t wait = 0;
    for (int i = 0; i < 10 && wait != OS_INFINITE; ++i) {
        b->position = (b->position + bytes / 2) % bytes;
        wait = SndDecodeStepForTests();
    }
    EXPECT_EQ(wait, OS_INFINITE) << "the task ends";
    EXPECT_NE(m_device.Take().find("PlayToEnd"), std::string::npos);
    EXPECT_FALSE(b->looping);
    HandleClose(task);
    m_device.ReleaseSound(buffer);
    Reap();
}

TEST_F(SndThreadTest, FadeReachesSilenceAtItsEndAndStops) {
    SndWaveFormat format = {1, 1, 22050, 44100, 2, 16, 0};
    std::vector<uint8_t> pcm(44100);
    DeviceSound buffer = m_device.CreateSound(0, &format, (uint32_t)pcm.size(), pcm.data());
    SndDecodeFade(buffer, 500, -300);
    struct Case {
        uint32_t after;
        int32_t volume;
        uint32_t wait;
    } cases[] = {
        {0, -300, SND_INTERVAL_FADE},
        {250, SndVolumeToAttenuation(0.5f) - 300, SND_INTERVAL_FADE},
        {250, -10000 - 300, OS_INFINITE},
    };
    for (const Case& c : cases) {
        Advance(c.after);
        EXPECT_EQ(SndDecodeStepForTests(), c.wait) << c.after;
        EXPECT_EQ(m_device.Find(buffer)->volume, c.volume) << c.after;
    }
    EXPECT_EQ(m_device.Find(buffer)->refs, 2) << "the fade holds its reference until reaped";
    Reap();
    EXPECT_EQ(m_device.Find(buffer)->refs, 1);
    m_device.ReleaseSound(buffer);
}

int s_doneCalls;
void Done(uintptr_t data) {
    s_doneCalls += (int)data;
}

TEST_F(SndThreadTest, ClosedHandlesStopTasksAndCompletionsRun) {
    std::vector<uint8_t> junk(100, 0);
    s_doneCalls = 0;
    // A stream whose handle is closed stops at its next run and is reaped.
    HDecodeTask stream = SndDecodeTaskCreate(0, junk.data(), (uint32_t)junk.size(), SND_FLAG_STREAMING, nullptr);
    HandleClose(stream);
    EXPECT_EQ(SndDecodeStepForTests(), OS_INFINITE);
    Reap();
    EXPECT_EQ(SndDecodeTasksLive(), 0u);

    // A completion procedure runs when its task goes, and at once for a task gone.
    HDecodeTask task = SndDecodeTaskCreate(0, junk.data(), (uint32_t)junk.size(), SND_FLAG_STREAMING, nullptr);
    HDecodeTask second = (HDecodeTask)HandleDuplicate(task);
    SndDecodeTaskOnDone(task, Done, 1);
    SndDecodeStepForTests();
    EXPECT_EQ(s_doneCalls, 0);
    Reap();
    EXPECT_EQ(s_doneCalls, 1);
    SndDecodeTaskOnDone(second, Done, 10);
    EXPECT_EQ(s_doneCalls, 11) << "called at once";
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    EXPECT_EQ(SndDecodeTaskPoll(&second, &buffer, &bytes, nullptr), 1);
    EXPECT_EQ(second, nullptr) << "the poll of a gone task closes the handle";
    HandleClose(task);
}

TEST_F(SndThreadTest, StopDestroysEveryTaskAndLeavesNoThread) {
    SndShutdown();
    SndDecodeSetManualForTests(false);
    Start();
    EXPECT_TRUE(SndDecodeThreadRunning());
    std::vector<uint8_t> junk(100, 0);
    HDecodeTask a = SndDecodeTaskCreate(0, junk.data(), (uint32_t)junk.size(), SND_FLAG_STREAMING, nullptr);
    HDecodeTask b = SndDecodeTaskCreate(0, junk.data(), (uint32_t)junk.size(), 0, nullptr);
    // The thread runs both (neither opens); the test device's log is not shared with
    // it past this point.
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    for (int i = 0; i < 5000 && (a || b); ++i) {
        if (a)
            SndDecodeTaskPoll(&a, &buffer, &bytes, &format);
        if (b)
            SndDecodeTaskPoll(&b, &buffer, &bytes, &format);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SndDecodeTasksLive(), 2u) << "finished, not yet reaped";
    SndShutdown();
    EXPECT_FALSE(SndDecodeThreadRunning());
    EXPECT_EQ(SndDecodeTasksLive(), 0u);
}

} // namespace

namespace {

// A scripted interactive-music library: bytes counting up, or nothing while paused.
struct ScriptedMusic {
    static inline bool paused = false;
    static inline uint8_t next = 0;
    static inline int stops = 0;
    static bool GetFormat(SndWaveFormat* format) {
        *format = {1, 1, 22050, 44100, 2, 16, 0};
        return true;
    }
    static uint32_t Read(void* buffer, uint32_t bytes) {
        if (paused)
            return 0;
        uint8_t* at = (uint8_t*)buffer;
        for (uint32_t i = 0; i < bytes; ++i)
            at[i] = next++;
        return bytes;
    }
    static void Stop() { ++stops; }
    static inline const SndMusicSourceForTests kSource = {GetFormat, Read, Stop};
};

TEST_F(SndThreadTest, MusicPausesAreSilenceAndTheMusicGoesOn) {
    ScriptedMusic::paused = false;
    ScriptedMusic::next = 0;
    ScriptedMusic::stops = 0;
    SndSetMusicSourceForTests(&ScriptedMusic::kSource);
    uint32_t token = ArtistryStreamStart(nullptr);
    ASSERT_EQ(token, 1u);
    HDecodeTask task = SndDecodeTaskCreateMusicSource(token);
    SndDecodeStepForTests();
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndDecodeTaskPoll(&task, &buffer, &bytes, &format), 1);
    const uint32_t ring = 44100 * 4; // four seconds, whole blocks
    const uint32_t unit = ring / 100;
    ASSERT_EQ(bytes, ring);
    SndTestDevice::Buffer* b = m_device.Find(buffer);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bytes[1000], (uint8_t)1000);

    // Half the ring played: refilled from the library.
    b->position = ring / 2;
    EXPECT_EQ(SndDecodeStepForTests(), SND_INTERVAL_STREAM);
    uint32_t first = (ring / 2 - SND_STREAM_SLACK) / unit * unit;
    EXPECT_EQ(b->bytes[0], (uint8_t)ring);

    // The library pauses while a fill runs past the ring's end (from 49 units, 60
    // units): silence, and the task goes on instead of playing to its end.
    ASSERT_EQ(first, 49 * unit);
    ScriptedMusic::paused = true;
    b->position = 10 * unit;
    m_device.Take();
    EXPECT_EQ(SndDecodeStepForTests(), SND_INTERVAL_STREAM);
    EXPECT_EQ(m_device.Take().find("PlayToEnd"), std::string::npos);
    EXPECT_TRUE(b->looping);
    for (uint32_t at : {first, ring - 1, 9 * unit - 1})
        EXPECT_EQ(b->bytes[at], 0) << at;

    // Data returns: the music goes on from where the silence ended.
    ScriptedMusic::paused = false;
    uint8_t resume = ScriptedMusic::next;
    b->position = ring / 2;
    EXPECT_EQ(SndDecodeStepForTests(), SND_INTERVAL_STREAM);
    EXPECT_EQ(b->bytes[9 * unit], resume);
    EXPECT_EQ(b->bytes[9 * unit + 1], (uint8_t)(resume + 1));

    HandleClose(task);
    SndDecodeStepForTests();
    m_device.ReleaseSound(buffer);
    Reap();
    EXPECT_EQ(ScriptedMusic::stops, 1) << "the stream stops with its task";
    SndSetMusicSourceForTests(nullptr);
}

} // namespace

} // namespace SndThreadTestLocal
