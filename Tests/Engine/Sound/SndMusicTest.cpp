// Music streams on the recording device, with the decode thread stepped by hand and the
// test clock: one music at a time, a new request fading the playing one out and starting
// once its stream has ended, the stop-all fade, music that asked to play to its end,
// and files that cannot play.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/SndScriptAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SndMusicTestLocal {

namespace {

class SndMusicTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        SndDecodeSetManualForTests(true);
        Start();
        m_a = SndWriteSoundFile("a.mp3", SndMp3Frames(100, false, 1));
        m_b = SndWriteSoundFile("b.mp3", SndMp3Frames(100, false, 2));
        m_c = SndWriteSoundFile("c.mp3", SndMp3Frames(100, false, 3));
    }
    void TearDown() override {
        for (HMusic m : m_handles)
            SndMusicClose(m);
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
        EXPECT_EQ(SndMusicCount(), 0u);
        EXPECT_EQ(SndDecodeTasksLive(), 0u);
    }
    HMusic Open(const std::u16string& name, uint32_t flags = 0) {
        SndInfo info;
        info.flags = flags;
        m_handles.push_back(SndMusicOpen(name.c_str(), &info));
        return m_handles.back();
    }
    // One frame of ms with the decode thread's steps and the file reads in between.
    void Frame(uint32_t ms) {
        for (int i = 0; i < 50 && SndDecodeStepForTests() != OS_INFINITE; ++i) {
        }
        Advance(ms);
        // The game moves the listener every frame; its commit moves the device's clock.
        const float at[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
        SndSetListener(at, facing);
        SndUpdate();
        ExeSleep(1);
    }
    // Frames until the device has played another buffer: its number (0: none came).
    DeviceSound AwaitPlay(int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            Frame(16);
            std::string calls = m_device.Take();
            size_t at = calls.find("Play(");
            if (at != std::string::npos)
                return (DeviceSound)std::stoul(calls.substr(at + 5));
        }
        return 0;
    }

    std::u16string m_a, m_b, m_c;
    std::vector<HMusic> m_handles;
};

TEST_F(SndMusicTest, ANewRequestFadesThePlayingMusicAndStartsWhenItsStreamHasEnded) {
    Open(m_a);
    DeviceSound a = AwaitPlay();
    ASSERT_NE(a, 0u);
    uint32_t requested = SndGetNowMs();
    HMusic b = Open(m_b);
    EXPECT_TRUE(SndMusicIsActive(b));
    // A fades to silence on the decode thread while its stream ends; B waits for it.
    uint32_t silentAt = 0;
    DeviceSound next = 0;
    for (int i = 0; i < 200 && !(next && silentAt); ++i) {
        Frame(16);
        if (!silentAt && (!m_device.Find(a) || m_device.Find(a)->volume <= -10000))
            silentAt = SndGetNowMs();
        std::string calls = m_device.Take();
        size_t at = calls.find("Play(");
        if (at != std::string::npos && !next) {
            next = (DeviceSound)std::stoul(calls.substr(at + 5));
            EXPECT_LT(SndGetNowMs() - requested, 500u) << "B starts as soon as A's stream has ended";
        }
    }
    ASSERT_NE(next, 0u) << "B started";
    EXPECT_NE(next, a);
    EXPECT_GE(silentAt - requested, 900u);
    EXPECT_LE(silentAt - requested, 1200u) << "the fade takes a second";
    EXPECT_EQ(SndMusicCount(), 1u);
}

TEST_F(SndMusicTest, OnlyTheNewestOfSeveralWaitingRequestsPlays) {
    Open(m_a);
    ASSERT_NE(AwaitPlay(), 0u);
    HMusic b = Open(m_b);
    HMusic c = Open(m_c);
    DeviceSound next = AwaitPlay();
    ASSERT_NE(next, 0u);
    EXPECT_FALSE(SndMusicIsActive(b)) << "B was dropped";
    EXPECT_TRUE(SndMusicIsActive(c));
    EXPECT_EQ(SndMusicCount(), 1u);
}

TEST_F(SndMusicTest, StopAllFadesOverAtMostThreeAndAHalfSeconds) {
    HMusic a = Open(m_a);
    DeviceSound buffer = AwaitPlay();
    ASSERT_NE(buffer, 0u);
    uint32_t stopped = SndGetNowMs();
    SndMusicStopAll(10000);
    uint32_t goneAt = 0;
    for (int i = 0; i < 400 && !goneAt; ++i) {
        Frame(16);
        if (!m_device.Find(buffer))
            goneAt = SndGetNowMs();
    }
    ASSERT_NE(goneAt, 0u);
    EXPECT_GE(goneAt - stopped, 3400u);
    EXPECT_LE(goneAt - stopped, 3700u);
    EXPECT_FALSE(SndMusicIsActive(a));
}

TEST_F(SndMusicTest, MusicThatPlaysToItsEndMakesTheNextRequestWait) {
    HMusic a = Open(m_a, 0x8000);
    ASSERT_NE(AwaitPlay(), 0u);
    Open(m_b);
    for (int i = 0; i < 20; ++i)
        Frame(16);
    EXPECT_TRUE(SndMusicIsActive(a)) << "A was not stopped";
    EXPECT_EQ(SndMusicCount(), 2u);
    // B plays once A has ended.
    EXPECT_NE(AwaitPlay(1200), 0u);
    EXPECT_FALSE(SndMusicIsActive(a));
}

TEST_F(SndMusicTest, FilesThatCannotPlayAreDropped) {
    const std::vector<uint8_t> script = SndScriptFile("10");
    struct Case {
        const char* what;
        std::u16string name;
        bool logged;
    } cases[] = {
        {"missing", u"C:\\nowhere\\missing.mp3", true},
        {"a script", SndWriteSoundFile("script.mp3", script), false},
        {"empty", SndWriteSoundFile("empty.mp3", {}), false},
    };
    for (const Case& c : cases) {
        HMusic m = Open(c.name);
        for (int i = 0; i < 100 && SndMusicIsActive(m); ++i)
            Frame(16);
        EXPECT_FALSE(SndMusicIsActive(m)) << c.what;
        std::string calls = m_device.Take();
        EXPECT_EQ(calls.find("log: Music '") != std::string::npos, c.logged) << c.what << calls;
        EXPECT_EQ(calls.find("Play("), std::string::npos) << c.what;
    }
}

TEST_F(SndMusicTest, ALoopingRequestPlaysItsFileOnce) {
    HMusic a = Open(m_a, SND_FLAG_LOOPING);
    DeviceSound buffer = AwaitPlay();
    ASSERT_NE(buffer, 0u);
    for (int i = 0; i < 1500 && SndMusicIsActive(a); ++i)
        Frame(16);
    EXPECT_FALSE(SndMusicIsActive(a)) << "the music ended with its file";
}

// A script that started music stops that music alone, with the fade it gives; music
// another caller asked for plays on.
TEST_F(SndMusicTest, AScriptStopsOnlyItsOwnMusicWithItsFade) {
    // Opens its music (string 0), waits 100 ms, then stops it with a fade of 5,000 ms.
    const std::vector<uint8_t> file = SndScriptFile("2 0, 2 0, 2 0, 2 0, 26, 2 100, 11, 2 5000, 38", {u"b.mp3"});
    HSndScriptCode code = SndScriptCodeLoad(m_b.c_str(), file.data(), (uint32_t)file.size());
    ASSERT_NE(code, nullptr);
    auto context = [&] { return SndScriptContextCreate(code, nullptr, 0.0f, 0); };

    // Behind music that plays to its end: the script's request waits, and its stop
    // leaves the playing music alone.
    HMusic a = Open(m_a, 0x8000);
    DeviceSound bufferA = AwaitPlay();
    ASSERT_NE(bufferA, 0u);
    HSndScriptContext first = context();
    EXPECT_EQ(SndScriptRun(first), 100u);
    EXPECT_EQ(SndMusicCount(), 2u);
    Frame(16);
    EXPECT_EQ(SndScriptRun(first), 0u);
    for (int i = 0; i < 20; ++i)
        Frame(16);
    EXPECT_TRUE(SndMusicIsActive(a)) << "the other music was not stopped";
    ASSERT_NE(m_device.Find(bufferA), nullptr);
    EXPECT_GT(m_device.Find(bufferA)->volume, -10000) << "nor faded";
    SndScriptContextClose(first);
    SndMusicStopAll(0);
    for (int i = 0; i < 100 && SndMusicCount(); ++i)
        Frame(16);
    ASSERT_EQ(SndMusicCount(), 0u);
    m_device.Take();

    // Its own music playing: the fade takes the time the script gave, beyond the
    // 3,500 ms that a stop of all music allows.
    HSndScriptContext second = context();
    EXPECT_EQ(SndScriptRun(second), 100u);
    DeviceSound bufferB = AwaitPlay();
    ASSERT_NE(bufferB, 0u);
    const uint32_t stopped = SndGetNowMs();
    EXPECT_EQ(SndScriptRun(second), 0u);
    uint32_t silentAt = 0;
    for (int i = 0; i < 600 && !silentAt; ++i) {
        Frame(16);
        if (!m_device.Find(bufferB) || m_device.Find(bufferB)->volume <= -10000)
            silentAt = SndGetNowMs();
    }
    ASSERT_NE(silentAt, 0u);
    EXPECT_GE(silentAt - stopped, 4900u);
    EXPECT_LE(silentAt - stopped, 5200u);
    SndScriptContextClose(second);
    SndScriptCodeClose(code);
}

} // namespace

} // namespace SndMusicTestLocal
