// The interactive-music bridge over the stand-in library: finding it through the
// registry, binding its exports, the one-stream token, the checks of the library's
// answers, and its music through the decode task.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Tests/Engine/Sound/SndMp3Files.h"
#include "Tests/Engine/Sound/ArtistryStandIn.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ArtistryTestLocal {

namespace {

class ArtistryTest : public ::testing::Test, public StandIn {
protected:
    void TearDown() override {
        ArtistryUnload();
        Close();
    }
};

TEST_F(ArtistryTest, TheLibraryIsBoundOnlyWhenFoundWholeAndReady) {
    struct Case {
        const char* name;
        const char* build;
        Hive hive;
        bool failInitialize;
        bool loads;
        uint32_t initializes, destroys; // the destroys of builds that have it
    };
    const Case cases[] = {
        {"no value in either hive", "libQvArtistry.so", Hive::None, false, false, 0, 0},
        {"machine key without the value", "libQvArtistry.so", Hive::MachineKeyOnlyUserValue, false, false, 0, 0},
        {"machine hive", "libQvArtistry.so", Hive::Machine, false, true, 1, 0},
        {"user hive", "libQvArtistry.so", Hive::User, false, true, 1, 0},
        {"no file in the folder", nullptr, Hive::Machine, false, false, 0, 0},
        {"without ArtistryGetVolume", "libQvArtistryNoVolume.so", Hive::Machine, false, false, 0, 1},
        {"without ArtistryDestroy", "libQvArtistryNoDestroy.so", Hive::Machine, false, false, 0, 0},
        {"initialisation fails", "libQvArtistry.so", Hive::Machine, true, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Install copies a build but never removes one, so without the wipe a case with no build
        // could find the library of the case before it.
        std::filesystem::remove_all(TestTempDir());
        std::filesystem::create_directories(TestTempDir());
        Install(c.build, c.hive);
        // A case without a build has no m_state. The switch has to be set before ArtistryLoad,
        // because the load itself calls the library's initialise.
        if (m_state)
            m_state->failInitialize = c.failInitialize;
        EXPECT_EQ(ArtistryLoad(), c.loads);
        // Without a bound library there is no stream: music plays from its files.
        EXPECT_EQ(ArtistryStreamStart(nullptr) != 0, c.loads);
        // These counts are taken before the unload, so a destroy seen here came from a load that
        // was given up: a missing ArtistryGetVolume gives one destroy without any initialise, a
        // failed initialise gives one of each.
        if (m_state) {
            EXPECT_EQ(m_state->initializes, c.initializes);
            EXPECT_EQ(m_state->destroys, c.destroys);
            EXPECT_EQ(m_state->starts, c.loads ? 1u : 0u);
        }
        ArtistryUnload();
        // A library that was bound is destroyed by the unload, and exactly once.
        if (m_state && c.loads) {
            EXPECT_EQ(m_state->destroys, 1u);
        }
        Close();
    }
}

TEST_F(ArtistryTest, TheMusicStatusFollowsTheLibrary) {
    struct Case {
        const char* name;
        const char* build;
        Hive hive;
        // The status expected after the load, and after a stream was asked for. A library that is
        // not named at all gives SND_MUSIC_NONE, while one that is named but cannot be bound gives
        // SND_MUSIC_FAILED.
        int32_t loaded, playing;
    };
    const Case cases[] = {
        {"not installed", "libQvArtistry.so", Hive::None, SND_MUSIC_NONE, SND_MUSIC_NONE},
        {"installed", "libQvArtistry.so", Hive::Machine, SND_MUSIC_READY, SND_MUSIC_PLAYING},
        {"no file in the folder", nullptr, Hive::Machine, SND_MUSIC_FAILED, SND_MUSIC_FAILED},
        {"without ArtistryGetVolume", "libQvArtistryNoVolume.so", Hive::Machine, SND_MUSIC_FAILED, SND_MUSIC_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(TestTempDir());
        std::filesystem::create_directories(TestTempDir());
        Install(c.build, c.hive);
        ArtistryLoad();
        EXPECT_EQ(SndGetMusicStatus(), c.loaded);
        // Where nothing was bound the token is 0, and stopping it below must leave the status as
        // the load set it.
        const uint32_t token = ArtistryStreamStart(nullptr);
        EXPECT_EQ(SndGetMusicStatus(), c.playing);
        ArtistryStreamStop(token);
        EXPECT_EQ(SndGetMusicStatus(), c.loaded) << "stopped";
        SndSetMusicStatusForTests(SND_MUSIC_PLAYING);
        EXPECT_EQ(SndGetMusicStatus(), SND_MUSIC_PLAYING) << "a test's status wins";
        // -1 takes the test's status away again, so that the check after the unload sees the
        // bridge's own.
        SndSetMusicStatusForTests(-1);
        ArtistryUnload();
        EXPECT_EQ(SndGetMusicStatus(), SND_MUSIC_NONE) << "unloaded";
        Close();
    }
}

TEST_F(ArtistryTest, OnlyTheNewestStreamIsAnswered) {
    Load();
    uint32_t first = ArtistryStreamStart(nullptr);
    EXPECT_EQ(first, 1u);
    ArtistryStreamStop(first);
    EXPECT_EQ(m_state->stops, 1u);
    // Stopping the newest stream frees its number, so the next start is 1 again. The start after
    // it comes while that stream still runs and therefore gets 2.
    EXPECT_EQ(ArtistryStreamStart(nullptr), 1u);

    uint32_t second = ArtistryStreamStart(nullptr);
    EXPECT_EQ(second, 2u);
    uint8_t buffer[64];
    SndWaveFormat format{};
    // Token 1 has been overtaken: its calls get empty answers, and its stop must not end the
    // stream that replaced it.
    EXPECT_EQ(ArtistryStreamRead(1, buffer, sizeof(buffer)), 0u);
    EXPECT_FALSE(ArtistryStreamGetFormat(1, &format));
    EXPECT_EQ(ArtistryStreamGetVolume(1), 0);
    ArtistryStreamStop(1);
    EXPECT_EQ(m_state->stops, 1u);
    // A sum of zero shows that the stale calls were turned away in the bridge and never reached
    // the library.
    EXPECT_EQ(m_state->dataCalls + m_state->formats + m_state->volumes, 0u);
    // 0 is what a failed start returns, so it must not name a stream even while one is running.
    EXPECT_EQ(ArtistryStreamRead(0, buffer, sizeof(buffer)), 0u);

    m_state->volume = -1200;
    EXPECT_EQ(ArtistryStreamGetVolume(second), -1200);
    EXPECT_EQ(ArtistryStreamRead(second, buffer, sizeof(buffer)), sizeof(buffer));
    ArtistryStreamStop(second);
    EXPECT_EQ(m_state->stops, 2u);
    EXPECT_EQ(ArtistryStreamRead(second, buffer, sizeof(buffer)), 0u);

    m_state->failStart = 1;
    EXPECT_EQ(ArtistryStreamStart(nullptr), 0u);
}

TEST_F(ArtistryTest, AReadGathersPiecesUntilFullOrNothingComes) {
    Load();
    uint32_t token = ArtistryStreamStart(nullptr);
    std::vector<uint8_t> buffer(4096);
    // At most 100 bytes a call: forty calls bring 4,000 bytes and the forty-first the last 96.
    m_state->capPerCall = 100;
    EXPECT_EQ(ArtistryStreamRead(token, buffer.data(), 4096), 4096u);
    EXPECT_EQ(m_state->dataCalls, 41u);

    // The very next call comes back empty, so the read ends with nothing. Call numbers run on over
    // the whole life of the library, hence the start from dataCalls.
    m_state->emptyFrom = m_state->dataCalls + 1;
    m_state->emptyTo = m_state->emptyFrom + 1;
    EXPECT_EQ(ArtistryStreamRead(token, buffer.data(), 4096), 0u);
    // A pause within a read keeps what came before it.
    m_state->emptyFrom = m_state->dataCalls + 3;
    m_state->emptyTo = m_state->emptyFrom + 1;
    // Two calls bring 100 bytes each and the third is empty, which ends the read at 200.
    EXPECT_EQ(ArtistryStreamRead(token, buffer.data(), 4096), 200u);
}

TEST_F(ArtistryTest, AnOversizedAnswerIsTakenAsTheBytesAskedAndLoggedOnce) {
    Load();
    uint32_t token = ArtistryStreamStart(nullptr);
    // 64 bytes of 0xAB lie behind the 1,000 requested, so a write past the request would show in
    // buffer[1000].
    std::vector<uint8_t> buffer(1000 + 64, 0xAB);
    m_state->capPerCall = 300;
    m_state->answerOver = 50;
    LogCapture log;
    EXPECT_EQ(ArtistryStreamRead(token, buffer.data(), 1000), 1000u);
    // The second read repeats the oversized answers, to show that the log line does not come once
    // a read.
    EXPECT_EQ(ArtistryStreamRead(token, buffer.data(), 1000), 1000u);
    EXPECT_EQ(buffer[1000], 0xAB); // the guard past the request is untouched
    unsigned lines = 0;
    for (const std::string& line : g_logged)
        lines += line.find("Artistry") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(ArtistryTest, OnlyFormatsTheDeviceBuffersCanHoldAreAccepted) {
    struct Case {
        const char* name;
        ArtistryWaveFormat format;
        bool accepted;
    };
    // Most refused cases keep their other fields in agreement, so that one rule alone can turn
    // them down: three channels still have a block of 6 bytes and 44,100 x 6 = 264,600 bytes a
    // second, and 44,000 Hz has its right 176,000.
    const Case cases[] = {
        {"44,100 Hz stereo", {1, 2, 44100, 176400, 4, 16, 0}, true},
        {"22,050 Hz mono", {1, 1, 22050, 44100, 2, 16, 0}, true},
        {"8,000 Hz mono", {1, 1, 8000, 16000, 2, 16, 0}, true},
        {"not PCM", {3, 2, 44100, 176400, 4, 16, 0}, false},
        {"three channels", {1, 3, 44100, 264600, 6, 16, 0}, false},
        {"no channels", {1, 0, 44100, 0, 0, 16, 0}, false},
        {"8 bits", {1, 1, 44100, 44100, 1, 8, 0}, false},
        {"wrong block align", {1, 2, 44100, 176400, 2, 16, 0}, false},
        {"wrong average bytes", {1, 2, 44100, 176000, 4, 16, 0}, false},
        {"a rate that is not an MP3 rate", {1, 2, 44000, 176000, 4, 16, 0}, false},
        {"no rate", {1, 2, 0, 0, 4, 16, 0}, false},
    };
    Load();
    uint32_t token = ArtistryStreamStart(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The format changes under one running stream, so the bridge has to check it at each call
        // and cannot rely on an earlier answer.
        m_state->format = c.format;
        SndWaveFormat format{};
        EXPECT_EQ(ArtistryStreamGetFormat(token, &format), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(format.samplesPerSec, c.format.samplesPerSec);
            EXPECT_EQ(format.channels, c.format.channels);
        }
    }
}

class ArtistryDecodeTest : public SndDeviceTest, public StandIn {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        // Manual stepping is switched on before Start, so decoding moves only when a test calls
        // SndDecodeStepForTests.
        SndDecodeSetManualForTests(true);
        Start();
    }
    void TearDown() override {
        // The sound system goes down first, while the library is still bound, and the test's own
        // handle is closed last.
        SndDeviceTest::TearDown();
        SndDecodeSetManualForTests(false);
        ArtistryUnload();
        Close();
    }
    void Reap() {
        Advance(200);
        SndDecodeReap();
    }
    // One 16 ms frame with the decode thread's steps before it.
    void Frame() {
        // OS_INFINITE means that no step is due; the limit of 50 keeps a task that always has work
        // from holding up the test.
        for (int k = 0; k < 50 && SndDecodeStepForTests() != OS_INFINITE; ++k) {
        }
        Advance(16);
        // The game moves the listener every frame; its commit moves the device's clock.
        const float at[3] = {0.0f, 0.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
        SndSetListener(at, facing);
        SndUpdate();
        ExeSleep(1);
    }
};

TEST_F(ArtistryDecodeTest, TheLibrarysMusicFillsTheRingAndStopsWithItsTask) {
    Load();
    // The second word, 2, is the music state that lastState has to show below.
    static uint32_t record[6] = {1, 2, 0, 0, 0, 0};
    uint32_t token = ArtistryStreamStart(record);
    ASSERT_EQ(token, 1u);
    HDecodeTask task = SndDecodeTaskCreateMusicSource(token);
    SndDecodeStepForTests();
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    ASSERT_EQ(SndDecodeTaskPoll(&task, &buffer, &bytes, &format), 1);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.channels, 2u);
    // 176,400 bytes a second for four seconds, 705,600 bytes.
    EXPECT_EQ(bytes, 176400u * 4);
    SndTestDevice::Buffer* b = m_device.Find(buffer);
    ASSERT_NE(b, nullptr);
    bool sound = false;
    // One byte other than zero is enough, since a tone may well begin with or pass through
    // silence.
    for (uint32_t i = 0; i < 4000; ++i)
        sound = sound || b->bytes[i] != 0;
    EXPECT_TRUE(sound) << "the ring holds the library's tone";
    EXPECT_EQ(m_state->lastState, 2u) << "the library read the music state of the start record";
    EXPECT_EQ(m_state->formats, 1u);

    // Closing the handle does not stop the stream by itself here: the test gives the decoder a
    // step, releases the buffer it got from the poll and reaps before it counts the stops.
    HandleClose(task);
    SndDecodeStepForTests();
    m_device.ReleaseSound(buffer);
    Reap();
    EXPECT_EQ(m_state->stops, 1u) << "the stream stops with its task";
}

TEST_F(ArtistryDecodeTest, AnUnusableFormatKeepsTheTaskFromOpening) {
    Load();
    // Only the 8 bits are at odds with the accepted 44,100 Hz stereo format.
    m_state->format = {1, 2, 44100, 176400, 4, 8, 0};
    uint32_t token = ArtistryStreamStart(nullptr);
    HDecodeTask task = SndDecodeTaskCreateMusicSource(token);
    SndDecodeStepForTests();
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    // The poll answers 1 for a task that ended without opening as well, so a caller has to look at
    // the buffer, which is 0 here, to tell the two apart.
    EXPECT_EQ(SndDecodeTaskPoll(&task, &buffer, &bytes, &format), 1) << "the task is gone";
    EXPECT_EQ(buffer, 0u);
    EXPECT_EQ(m_state->dataCalls, 0u);
    // The poll takes the handle by address and may have cleared it.
    if (task)
        HandleClose(task);
    SndDecodeStepForTests();
    Reap();
}

TEST_F(ArtistryDecodeTest, MusicComesFromTheLibraryOrElseFromItsFile) {
    struct Case {
        const char* name;
        bool failStart;
        bool fromLibrary;
    };
    const Case cases[] = {{"the library starts", false, true}, {"the library refuses", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load();
        m_state->failStart = c.failStart;
        SndInfo info;
        // The file is there in both cases, so the two differ only in whether the library agrees to
        // start.
        std::u16string file = SndWriteSoundFile("a.mp3", SndMp3Frames(100, false, 1));
        HMusic music = SndMusicOpen(file.c_str(), &info);
        std::string calls;
        // Opening takes several frames; 200 of them, 3.2 seconds of test time, are the limit for
        // the first Play.
        for (int i = 0; i < 200 && calls.find("Play(") == std::string::npos; ++i) {
            Frame();
            calls += m_device.Take();
        }
        EXPECT_NE(calls.find("Play("), std::string::npos) << "music plays either way";
        EXPECT_EQ(m_state->starts, 1u);
        // Both cases ask the library to start once, so only the data calls tell where the music
        // came from.
        EXPECT_EQ(m_state->dataCalls != 0, c.fromLibrary);
        SndMusicClose(music);
        // Closing is finished over later frames, so the test runs on until no music is left.
        for (int i = 0; i < 400 && SndMusicCount(); ++i) {
            Frame();
        }
        EXPECT_EQ(SndMusicCount(), 0u);
        ArtistryUnload();
        Close();
        std::filesystem::remove_all(TestTempDir());
        std::filesystem::create_directories(TestTempDir());
    }
}

} // namespace

} // namespace ArtistryTestLocal
