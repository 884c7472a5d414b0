// The sound-engine device, driven through a table of wrapped engine entry points:
// the engine calls of its start in their order, the driver matching, speaker modes
// and mixer buffer counts, each failing start step, the device information reported
// once, the modes and records of its sounds, the order of a play, shared engine
// sounds, and the calls that must run under the device's lock while another thread
// uses the device.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Engine/Sound/SndLocal.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Sound/TonalDevCalls.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/TestTickClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace TonalDevTestLocal {

namespace {

// 16-bit mono: two bytes a frame and 44,100 bytes a second, so a sound of 44100 bytes lasts one
// second.
const SndWaveFormat kMono22k = {1, 1, 22050, 44100, 2, 16, 0};
// Two channels of 8 bits are also two bytes a frame. It serves to show that the sample format
// given to the engine does not follow the bits named here.
const SndWaveFormat kStereo8Bit = {1, 2, 11025, 22050, 2, 8, 0};

// Filled by the report hook and cleared before each test, so its size is the number of reports
// made within one test.
std::vector<std::pair<std::string, std::string>> g_reports;
void RecordReport(const char* title, const char* text) {
    g_reports.emplace_back(title, text);
}

// Looks for a captured log line that is equal as a whole; a part of a line does not count.
bool Logged(const std::string& line) {
    return std::find(g_logged.begin(), g_logged.end(), line) != g_logged.end();
}

// Makes one text of a list, with a line break after each entry, so a single comparison checks
// calls, arguments, order and count, and a failure prints both lists in full. A list of one call
// therefore ends in a line break too.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Gives each test a reset device, log and window. The device is one object shared by the whole
// program, so what a test leaves in it would otherwise carry into the next.
class TonalDevTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTests();
        TonalDevResetForTests();
        g_tonalCalls.Reset();
        g_reports.clear();
        // Set after the device's reset and before any start, so that System_Create is already
        // logged. A test that resets the device again has to repeat this and the next two
        // settings.
        TonalDevSetApiForTests(TonalWrappedApi());
        // The no-sound output that mixes only when updated: nothing leaves the test.
        TonalDevSetOutputForTests(4);
        TonalDevSetReportHookForTests(RecordReport);
        PlatWindowResetModel();
        // The start needs a window: without one it fails before its first engine call, as the test
        // of failing steps shows.
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
    }
    void TearDown() override {
        // Closes the device while the wrapped table is still in place, before the resets. Many
        // tests have closed it already, so the fixture relies on a second shutdown being allowed.
        m_dev->Shutdown();
        TonalDevResetForTests();
        SndResetForTests();
        g_tonalCalls.Reset();
        ExeTimeSetClockSource(nullptr);
    }
    // The list is looked at during Init, so call this before the start it is meant for. It stays
    // in force for later starts until it is replaced or the log is reset.
    void UseDrivers(std::vector<TonalFakeDriver> drivers) {
        g_tonalCalls.useFakeDrivers = true;
        g_tonalCalls.drivers = std::move(drivers);
    }
    // The calls since the last take that have this name.
    std::vector<std::string> CallsNamed(const std::vector<std::string>& calls, const std::string& name) {
        // Matches by the start of the text, since arguments follow the name. A name that begins
        // another one matches both: "System_Create" would also take the "System_CreateSound"
        // calls.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, name.size(), name) == 0)
                out.push_back(c);
        return out;
    }
    // Makes and starts one second of silence, as no data is given. The caller owns the reference
    // and has to release it.
    DeviceSound PlayedSound(uint32_t flags = 0) {
        DeviceSound s = m_dev->CreateSound(flags, &kMono22k, 44100, nullptr);
        // Not an assertion that returns, since those work only in functions without a result.
        EXPECT_NE(s, 0u);
        SndInfo info;
        info.flags = flags;
        m_dev->Play(&info, &kMono22k, s);
        return s;
    }

    // The same pointer the sound system gets when the engine output is chosen, which the last test
    // checks.
    SoundDevice* m_dev = SndEngineDevice();
};

// The entry recognised as the primary by its name. A real card is its twin when caps, rates and
// speaker mode agree; a top rate of 44100 in place of 48000 is enough to part them.
const TonalFakeDriver kPrimary = {"Primary Sound Driver", 0x400, 8000, 48000, 5};

TEST_F(TonalDevTest, InitMakesItsEngineCallsInOrderAndNamesTheDriverLikeThePrimary) {
    // The middle driver is the twin. The third is there to show that the search stops at the first
    // match: its name and caps are never asked for.
    UseDrivers({kPrimary, {"Speakers (Test Card)", 0x400, 8000, 48000, 5}, {"Other", 0, 8000, 48000, 5}});
    ASSERT_TRUE(m_dev->Init());
    // The caps of driver 0 are read a second time after the search, for the speaker mode. That
    // mode and the buffer size come before System_Init, and the hardware channels are asked for
    // after it.
    const std::vector<std::string> expected = {
        "System_Create",
        "System_SetOutput 4",
        "System_GetNumDrivers",
        "System_GetDriverInfo 0 128",
        "System_GetDriverCaps 0",
        "System_GetDriverInfo 1 128",
        "System_GetDriverCaps 1",
        "System_SetSoftwareChannels 128",
        "System_GetDriverCaps 0",
        "System_SetSpeakerMode 5",
        "System_SetDSPBufferSize 1024 6",
        "System_Init 128 0 null",
        "System_GetHardwareChannels",
    };
    EXPECT_EQ(Joined(g_tonalCalls.Take()), Joined(expected));
    EXPECT_STREQ(m_dev->GetDeviceName(), "Speakers (Test Card)");
    EXPECT_STREQ(m_dev->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(m_dev->GetEaxLevel(), 3u) << "EAX 4 hardware under the starting cap of 3";
    EXPECT_EQ(m_dev->GetSpeakerMode(), (uint32_t)SND_SPEAKERS_5_1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, "DirectSound Device Info");
    // The report names the kind the driver has, EAX 4, while the level above is held down to 3 by
    // the cap. The device count is the whole list, not the number searched.
    EXPECT_EQ(g_reports[0].second,
              "3D channels  = 0\r\n2D channels  = 0\r\nEAX support  = EAX 4\r\nDevice count = 3\r\n");
}

// The search needs the primary first and then a later driver with the same values, so a twin
// listed before it is not found. The level is the smaller of what the caps bits give and the cap:
// level 4 stays 4 under a cap of 5 and becomes 2 under a cap of 2. A name of 60 letters is kept as
// its first 47.
TEST_F(TonalDevTest, DriverMatchingTakesNameAndEaxKindOnlyFromTheTwinOfThePrimary) {
    const std::string longName(60, 'n');
    struct Case {
        const char* what;
        std::vector<TonalFakeDriver> drivers;
        uint32_t cap; // 0: the starting cap
        std::string name;
        uint32_t eax;
    } cases[] = {
        {"no primary driver", {{"Card", 0x400, 8000, 48000, 5}}, 0, "Unknown Device", 0},
        {"no twin", {kPrimary, {"Card", 0x400, 8000, 44100, 5}}, 0, "Unknown Device", 0},
        {"twin listed first", {{"Card", 0x400, 8000, 48000, 5}, kPrimary}, 0, "Unknown Device", 0},
        {"EAX 3 bit", {{"Primary Sound Driver", 0x200, 1, 2, 2}, {"Card", 0x200, 1, 2, 2}}, 0, "Card", 3},
        {"EAX 2 bit", {{"Primary Sound Driver", 0x102, 1, 2, 2}, {"Card", 0x102, 1, 2, 2}}, 0, "Card", 2},
        {"no EAX bit", {{"Primary Sound Driver", 0x2, 1, 2, 2}, {"Card", 0x2, 1, 2, 2}}, 0, "Card", 0},
        {"EAX 4 under cap 5", {kPrimary, {"Card", 0x400, 8000, 48000, 5}}, 5, "Card", 4},
        {"EAX 4 under cap 2", {kPrimary, {"Card", 0x400, 8000, 48000, 5}}, 2, "Card", 2},
        {"long name", {kPrimary, {longName, 0x400, 8000, 48000, 5}}, 0, std::string(47, 'n'), 3},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset device, because the EAX level outlives a shutdown and
        // would answer for a later case that finds no twin. The reset is followed by the table,
        // output and hook again.
        TonalDevResetForTests();
        TonalDevSetApiForTests(TonalWrappedApi());
        TonalDevSetOutputForTests(4);
        TonalDevSetReportHookForTests(RecordReport);
        UseDrivers(c.drivers);
        // Set after the reset, which brings back the starting cap of 3 for the cases that give
        // none.
        if (c.cap)
            m_dev->SetEaxLevelCap(c.cap);
        ASSERT_TRUE(m_dev->Init()) << c.what;
        EXPECT_EQ(m_dev->GetDeviceName(), c.name) << c.what;
        EXPECT_EQ(m_dev->GetEaxLevel(), c.eax) << c.what;
        m_dev->Shutdown();
    }
}

// The name is found anew by each start, while the level is only written when a twin is found. The
// second start has no primary in its list, so it shows the default name beside the level 3 of the
// first.
TEST_F(TonalDevTest, ALaterStartWithoutATwinKeepsTheEaxLevelButNotTheName) {
    UseDrivers({kPrimary, {"Card", 0x400, 8000, 48000, 5}});
    ASSERT_TRUE(m_dev->Init());
    EXPECT_EQ(m_dev->GetEaxLevel(), 3u);
    m_dev->Shutdown();
    UseDrivers({{"Card", 0x400, 8000, 48000, 5}});
    ASSERT_TRUE(m_dev->Init());
    EXPECT_STREQ(m_dev->GetDeviceName(), "Unknown Device");
    EXPECT_EQ(m_dev->GetEaxLevel(), 3u);
}

// The reported code follows the driver's own mode, and forcing stereo changes only what the engine
// is given: mode 6 is still reported as 7.1 while the engine gets 2.
TEST_F(TonalDevTest, SpeakerModesBecomeCodesAndForceStereoGivesTheEngineStereo) {
    struct Case {
        int engineMode;
        bool forceStereo;
        uint32_t code;
        std::string engineGets;
    } cases[] = {
        {2, false, SND_SPEAKERS_STEREO, "System_SetSpeakerMode 2"},
        {3, false, SND_SPEAKERS_STEREO, "System_SetSpeakerMode 3"}, // quad reports stereo's code
        {4, false, SND_SPEAKERS_SURROUND, "System_SetSpeakerMode 4"},
        {5, false, SND_SPEAKERS_5_1, "System_SetSpeakerMode 5"},
        {6, false, SND_SPEAKERS_7_1, "System_SetSpeakerMode 6"},
        {6, true, SND_SPEAKERS_7_1, "System_SetSpeakerMode 2"},
    };
    for (const Case& c : cases) {
        // A single driver without a primary is enough here, as the speaker mode is read from
        // driver 0 and not from a twin.
        UseDrivers({{"Card", 0, 8000, 48000, c.engineMode}});
        m_dev->SetForceStereo(c.forceStereo);
        // Drops the calls of the previous case's shutdown.
        g_tonalCalls.Take();
        ASSERT_TRUE(m_dev->Init());
        EXPECT_EQ(m_dev->GetSpeakerMode(), c.code) << c.engineMode;
        EXPECT_EQ(Joined(CallsNamed(g_tonalCalls.Take(), "System_SetSpeakerMode")), c.engineGets + "\n");
        m_dev->Shutdown();
    }
}

// An emulated driver gets 10 buffers even with fast buffers asked for. Otherwise fast buffers give
// 4, and without them levels 1, 2 and 3 give 8, 6 and 4. The winmm output comes after that choice
// and sets the count to 10 again. It also wins when asio is asked for as well, so output 10 is not
// requested in that case.
TEST_F(TonalDevTest, MixerBufferCountsAndOutputsFollowDriverSettingsAndQuality) {
    struct Case {
        const char* what;
        unsigned int caps;
        int32_t fastbuf, winmm, asio;
        int level;
        std::vector<std::string> calls; // buffer sizes and outputs after the test's own output
    } cases[] = {
        {"emulated driver", 0x2, 1, 0, 0, 3, {"System_SetDSPBufferSize 1024 10"}},
        {"fast buffers", 0, 1, 0, 0, 0, {"System_SetDSPBufferSize 1024 4"}},
        {"level 1", 0, 0, 0, 0, 1, {"System_SetDSPBufferSize 1024 8"}},
        {"level 2", 0, 0, 0, 0, 2, {"System_SetDSPBufferSize 1024 6"}},
        {"level 3", 0, 0, 0, 0, 3, {"System_SetDSPBufferSize 1024 4"}},
        {"winmm",
         0,
         0,
         1,
         1,
         3,
         {"System_SetDSPBufferSize 1024 4", "System_SetOutput 7", "System_SetDSPBufferSize 1024 10"}},
        {"asio", 0, 0, 0, 1, 1, {"System_SetDSPBufferSize 1024 8", "System_SetOutput 10"}},
    };
    // Outputs 7 and 10 are only logged, so the engine stays on the test's output and the start can
    // finish without sound hardware.
    g_tonalCalls.keepOutput = true;
    for (const Case& c : cases) {
        UseDrivers({{"Card", c.caps, 8000, 48000, 2}});
        // The three settings are written for each case, zeros included, so that none is left over
        // from the case before.
        SndSetGlobal(SND_GLOBAL_FASTBUF, c.fastbuf);
        SndSetGlobal(SND_GLOBAL_WINMM, c.winmm);
        SndSetGlobal(SND_GLOBAL_ASIO, c.asio);
        SndSelectPreset(c.level);
        g_tonalCalls.Take();
        ASSERT_TRUE(m_dev->Init()) << c.what;
        std::vector<std::string> got;
        // Keeps the buffer sizes and outputs in the order they were made. Output 4 is the
        // fixture's own choice and comes with each start, so it is left out.
        for (const std::string& call : g_tonalCalls.Take())
            if ((call.rfind("System_SetDSPBufferSize", 0) == 0 || call.rfind("System_SetOutput", 0) == 0) &&
                call != "System_SetOutput 4")
                got.push_back(call);
        EXPECT_EQ(Joined(got), Joined(c.calls)) << c.what;
        m_dev->Shutdown();
    }
}

// The steps are listed in part to show both sides of the creation: when the window is missing or
// System_Create itself fails there is nothing to release, and after it there is exactly one system
// to give back.
TEST_F(TonalDevTest, EachFailingStartStepTurnsSoundOffAndReleasesWhatWasCreated) {
    struct Case {
        const char* failing; // empty: no window
        bool created;
    } cases[] = {
        {"", false},
        {"System_Create", false},
        {"System_SetSoftwareChannels", true},
        {"System_GetDriverCaps", true},
        {"System_Init", true},
        {"System_GetHardwareChannels", true},
    };
    for (const Case& c : cases) {
        SndResetForTests();
        TonalDevResetForTests();
        TonalDevSetApiForTests(TonalWrappedApi());
        TonalDevSetOutputForTests(4);
        // Cleared before the failing name is set, since the reset would wipe it. It also drops the
        // calls of the case before, so the releases counted below belong to this start.
        g_tonalCalls.Reset();
        g_tonalCalls.failing = c.failing;
        SndSetWindow(*c.failing ? PlatWindowCreate(u"Veldrun", u"Veldrun", false) : 0);
        SndSetDeviceChoice(SND_OUTPUT_ENGINE);
        // Has to exist before the start, so that both the device's line and the sound system's
        // line are caught.
        LogCapture capture;
        // Started through the sound system and not on the device directly, as the test is also
        // about sound as a whole being turned off.
        SndInit(1);
        EXPECT_TRUE(SndIsOff()) << c.failing;
        EXPECT_TRUE(Logged("Unable to initialize Tonal.")) << c.failing;
        EXPECT_TRUE(Logged("Sound failed to init")) << c.failing;
        EXPECT_EQ(TonalDevGetSystem(), nullptr) << c.failing;
        const std::vector<std::string> calls = g_tonalCalls.Take();
        EXPECT_EQ(CallsNamed(calls, "System_Release").size(), c.created ? 1u : 0u) << c.failing;
    }
}

// The failed start must not use up the one report, so it comes first. Of the two good starts after
// it only one reports, although the device was shut down between them.
TEST_F(TonalDevTest, TheDeviceInformationIsReportedOnlyByTheFirstSuccessfulStart) {
    g_tonalCalls.failing = "System_Init";
    EXPECT_FALSE(m_dev->Init());
    EXPECT_TRUE(g_reports.empty()) << "a failed start reports nothing";
    g_tonalCalls.failing.clear();
    // Also shows that a shutdown after a failed start leaves the device able to start again.
    m_dev->Shutdown();
    ASSERT_TRUE(m_dev->Init());
    m_dev->Shutdown();
    ASSERT_TRUE(m_dev->Init());
    EXPECT_EQ(g_reports.size(), 1u);
}

// A second Init without a shutdown between has to close the open system before it makes another.
TEST_F(TonalDevTest, AStartOverAnOpenSystemReleasesTheOldOneFirst) {
    ASSERT_TRUE(m_dev->Init());
    g_tonalCalls.Take();
    ASSERT_TRUE(m_dev->Init());
    const std::vector<std::string> calls = g_tonalCalls.Take();
    // Stops the test here if the list is too short, so the two entries below can be read.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "System_Release") << "the open system is not left behind";
    EXPECT_EQ(calls[1], "System_Create");
    EXPECT_NE(TonalDevGetSystem(), nullptr);
}

// Looping, duration and streaming flags each turn the lowest bit of the mode from 1 into 2, so
// 0x1849 becomes 0x184A. The 3-D flag swaps 8 for 0x10 and adds 0x80000, giving 0x81851. Duration
// and streaming sounds thus share the mode of looping ones.
TEST_F(TonalDevTest, SoundsAreRawPcmInMemoryInTheModeTheirFlagsAsk) {
    ASSERT_TRUE(m_dev->Init());
    struct Case {
        uint32_t flags;
        unsigned int mode;
    } cases[] = {
        {0, 0x1849},
        {SND_FLAG_LOOPING, 0x184A},
        {SND_FLAG_DURATION, 0x184A},
        {SND_FLAG_STREAMING, 0x184A},
        {SND_FLAG_3D, 0x81851},
        {SND_FLAG_3D | SND_FLAG_LOOPING, 0x81852},
    };
    // 2,000 samples of two bytes are the 4,000 bytes passed as the length below.
    const std::vector<int16_t> pcm(2000, 1000);
    for (const Case& c : cases) {
        g_tonalCalls.Take();
        EXPECT_EQ(TonalDevModeOf(c.flags), c.mode);
        DeviceSound s = m_dev->CreateSound(c.flags, &kStereo8Bit, 4000, pcm.data());
        ASSERT_NE(s, 0u) << std::hex << c.flags;
        // Sample format 2 (16-bit) whatever the format's bits say.
        EXPECT_EQ(Joined(g_tonalCalls.Take()),
                  TonalFmt("System_CreateSound %#x size %d length 4000 channels 2 rate 11025 format 2\n", c.mode,
                           (int)sizeof(Tonal::CreateSoundExInfo)));
        m_dev->ReleaseSound(s);
    }
}

// A sound made without data is filled from a silence buffer of fixed size, so it cannot be longer
// than that buffer. The limit itself is still allowed.
TEST_F(TonalDevTest, ASoundWithoutDataLargerThanTheSilenceIsRefusedWithALogLine) {
    ASSERT_TRUE(m_dev->Init());
    g_tonalCalls.Take();
    LogCapture capture;
    // Two bytes more is one 16-bit sample, the smallest whole step over the limit. The refusal
    // comes before the engine is called, which the next check shows.
    EXPECT_EQ(m_dev->CreateSound(SND_FLAG_STREAMING, &kMono22k, TONALDEV_SILENCE_BYTES + 2, nullptr), 0u);
    EXPECT_TRUE(CallsNamed(g_tonalCalls.Take(), "System_CreateSound").empty());
    EXPECT_EQ(g_logged.size(), 1u);
    DeviceSound whole = m_dev->CreateSound(SND_FLAG_STREAMING, &kMono22k, TONALDEV_SILENCE_BYTES, nullptr);
    EXPECT_NE(whole, 0u) << "the whole silence buffer may be used";
    m_dev->ReleaseSound(whole);
    g_tonalCalls.failing = "System_CreateSound";
    EXPECT_EQ(m_dev->CreateSound(0, &kMono22k, 100, nullptr), 0u) << "an engine refusal gives no sound";
}

// Attenuation is in hundredths of a decibel and becomes 10 to the power of attenuation / 2000:
// -602 gives 0.500035 and -10000 gives 0.00001. Values above 0 count as 0 and values below -10000
// as -10000, so the quietest sound still has a volume above zero.
TEST_F(TonalDevTest, VolumesAreClampedToTheEngineRangeAndNeverReachZero) {
    ASSERT_TRUE(m_dev->Init());
    DeviceSound s = PlayedSound();
    struct Case {
        int32_t attenuation;
        const char* engine;
    } cases[] = {
        {300, "Channel_SetVolume 1"},        {0, "Channel_SetVolume 1"},          {-602, "Channel_SetVolume 0.500035"},
        {-10000, "Channel_SetVolume 1e-05"}, {-20000, "Channel_SetVolume 1e-05"},
    };
    for (const Case& c : cases) {
        g_tonalCalls.Take();
        m_dev->SetVolume(s, c.attenuation);
        EXPECT_EQ(Joined(g_tonalCalls.Take()), std::string(c.engine) + "\n") << c.attenuation;
    }
    m_dev->ReleaseSound(s);
}

// The channel starts paused so that no block is mixed with the wrong volume, pan, pitch or place.
// Only what the flags name is set, although each case fills in pan, pitch and position.
TEST_F(TonalDevTest, PlaySetsEverythingUpWhilePausedThenUnpausesUnderTheLock) {
    ASSERT_TRUE(m_dev->Init());
    // Taken after the start, whose calls do run without the lock. If the list is the same at the
    // end, no later call has been added to it.
    const std::vector<std::string> unlockedAtStart = g_tonalCalls.unlocked;
    // The factors 0.3 and 40 are multiplied by the sound's radius: 100 gives 30 and 4000. Without
    // the radius flag the default of 480 is used, which gives 144 and 19200.
    m_dev->Set3dSettings(1.5f, 0.3f, 40.0f, 480.0f);
    struct Case {
        uint32_t flags;
        float radius;
        std::vector<std::string> setup; // between the volume and the unpausing
    } cases[] = {
        {0, 0.0f, {}},
        {SND_FLAG_STREAMING, 0.0f, {"Channel_SetLoopCount -1"}},
        {SND_FLAG_LOOPING | SND_FLAG_PAN | SND_FLAG_PITCH,
         0.0f,
         {"Channel_SetLoopCount -1", "Channel_SetPan -0.5", "Channel_SetFrequency 33075"}},
        {SND_FLAG_3D, 0.0f, {"Channel_Set3DMinMaxDistance 144 19200", "Channel_Set3DAttributes (10 20 30) (0 0 0)"}},
        {SND_FLAG_3D | SND_FLAG_RADIUS,
         100.0f,
         {"Channel_Set3DMinMaxDistance 30 4000", "Channel_Set3DAttributes (10 20 30) (0 0 0)"}},
    };
    for (const Case& c : cases) {
        DeviceSound s = m_dev->CreateSound(c.flags, &kMono22k, 44100, nullptr);
        ASSERT_NE(s, 0u);
        SndInfo info;
        info.flags = c.flags;
        info.attenuation = -602;
        info.pan = -0.5f;
        // Pitch multiplies the format's rate: 1.5 times 22,050 is the 33075 expected with the
        // pitch flag.
        info.pitch = 1.5f;
        info.radius = c.radius;
        info.position[0] = 10.0f, info.position[1] = 20.0f, info.position[2] = 30.0f;
        // Drops the creation, so the comparison begins with the play itself.
        g_tonalCalls.Take();
        m_dev->Play(&info, &kMono22k, s);
        std::vector<std::string> expected = {"System_PlaySound -1 paused", "Channel_SetVolume 0.500035"};
        expected.insert(expected.end(), c.setup.begin(), c.setup.end());
        expected.push_back("Channel_SetPaused false");
        EXPECT_EQ(Joined(g_tonalCalls.Take()), Joined(expected)) << std::hex << c.flags;
        EXPECT_TRUE(m_dev->IsPlaying(s));
        m_dev->ReleaseSound(s);
    }
    EXPECT_EQ(Joined(g_tonalCalls.unlocked), Joined(unlockedAtStart)) << "only the start runs without the lock";
}

// Each handle has its own channel and its own references, but the engine sound is shared and goes
// only when the last handle lets go.
TEST_F(TonalDevTest, DuplicatesShareOneEngineSoundThatGoesWithTheLastBeforeItsChannelStops) {
    ASSERT_TRUE(m_dev->Init());
    DeviceSound first = m_dev->CreateSound(0, &kMono22k, 44100, nullptr);
    DeviceSound second = m_dev->DuplicateSound(first);
    ASSERT_NE(second, 0u);
    ASSERT_NE(second, first);
    SndInfo info;
    // Gives the first handle a channel, so that releasing it has something to stop.
    m_dev->Play(&info, &kMono22k, first);
    g_tonalCalls.Take();
    m_dev->ReleaseSound(first);
    EXPECT_EQ(Joined(g_tonalCalls.Take()), "Channel_Stop\n") << "the duplicate still holds the engine sound";
    m_dev->Play(&info, &kMono22k, second);
    m_dev->Update();
    EXPECT_TRUE(m_dev->IsPlaying(second));
    m_dev->AddRefSound(second);
    g_tonalCalls.Take();
    m_dev->ReleaseSound(second);
    EXPECT_EQ(Joined(g_tonalCalls.Take()), "") << "a second reference keeps everything";
    m_dev->ReleaseSound(second);
    // The order is part of the check: with the last reference gone the engine sound is released
    // first and the channel stopped after it.
    EXPECT_EQ(Joined(g_tonalCalls.Take()), "Sound_Release\nChannel_Stop\n");
}

// Covers a sound that was never played, and so has no channel, and then a playing one. A failed
// position query leaves the caller's value as it was.
TEST_F(TonalDevTest, PlayPositionsPlayToEndAndCallsOnASoundWithoutAChannel) {
    ASSERT_TRUE(m_dev->Init());
    DeviceSound never = m_dev->CreateSound(0, &kMono22k, 44100, nullptr);
    uint32_t position = 1234;
    EXPECT_FALSE(m_dev->GetPlayPosition(never, &position));
    EXPECT_EQ(position, 1234u);
    {
        // Limited to this block, so that only the calls on the sound without a channel are caught.
        // IsPlaying answers false there, while SetVolume raises the assertion.
        AssertCapture asserts;
        EXPECT_FALSE(m_dev->IsPlaying(never));
        m_dev->SetVolume(never, 0);
        EXPECT_TRUE(asserts.Saw("tonalsound && tonalsound->GetChannel()"));
    }

    DeviceSound s = PlayedSound(SND_FLAG_LOOPING);
    // Each update mixes 1,024 frames at 48 kHz. Four of them are about 85 ms, or some 1,880 of the
    // sound's 22,050 samples, so the position has moved but is well short of the end.
    for (int i = 0; i < 4; ++i)
        m_dev->Update();
    EXPECT_TRUE(m_dev->GetPlayPosition(s, &position));
    EXPECT_EQ(position % 2, 0u) << "a byte offset of whole 16-bit samples";
    EXPECT_LT(position, 44100u);
    g_tonalCalls.Take();
    m_dev->PlayToEnd(s);
    // Playing to the end only takes the looping away. The channel is not stopped, so what is left
    // of the sound is still heard.
    EXPECT_EQ(Joined(g_tonalCalls.Take()), "Channel_SetLoopCount 0\n");
    m_dev->ReleaseSound(s);
    m_dev->ReleaseSound(never);
}

TEST_F(TonalDevTest, LockedRefillsReachTheEngineSoundsData) {
    ASSERT_TRUE(m_dev->Init());
    DeviceSound s = m_dev->CreateSound(SND_FLAG_STREAMING, &kMono22k, 8192, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // The sound is 8,192 bytes long and the range starts at 6,144: 2,048 bytes lie before the end
    // and the other 2,048 continue at the start, so two pieces come back.
    ASSERT_TRUE(m_dev->Lock(s, 6144, 4096, &first, &firstBytes, &second, &secondBytes));
    EXPECT_EQ(firstBytes, 2048u);
    EXPECT_EQ(secondBytes, 2048u) << "the range wraps past the end";
    EXPECT_NE(second, nullptr);
    // Both pieces go back with the pointers and sizes that Lock gave.
    m_dev->Unlock(s, first, firstBytes, second, secondBytes);
    m_dev->ReleaseSound(s);
}

// The two threads work on sounds of their own but share the device and the engine system. What is
// checked is that the calls made by either are under the device's lock, not their results.
TEST_F(TonalDevTest, TheDecodeThreadsCallsRunUnderTheLockBesideTheGameThread) {
    ASSERT_TRUE(m_dev->Init());
    const std::vector<std::string> unlockedAtStart = g_tonalCalls.unlocked;
    // Done before the second thread starts, so the distances are in place for the 3-D sounds
    // played below.
    m_dev->Set3dSettings(1.0f, 0.3f, 40.0f, 480.0f);
    // The 200 rounds would fill the log for nothing. The unlocked calls the test is about are
    // collected all the same.
    g_tonalCalls.record = false;
    g_tonalCalls.Take();
    std::atomic<bool> stop{false};
    // The decode thread's share: ring buffers made, refilled, watched and let go.
    std::thread decode([&] {
        for (int round = 0; round < 200; ++round) {
            DeviceSound ring = m_dev->CreateSound(SND_FLAG_STREAMING, &kMono22k, 8192, nullptr);
            SndInfo info;
            info.flags = SND_FLAG_STREAMING;
            m_dev->Play(&info, &kMono22k, ring);
            void *a = nullptr, *b = nullptr;
            uint32_t an = 0, bn = 0;
            // Unlock is called only after a Lock that worked, since only then are there pieces to
            // give back.
            if (m_dev->Lock(ring, 0, 4096, &a, &an, &b, &bn))
                m_dev->Unlock(ring, a, an, b, bn);
            uint32_t position = 0;
            m_dev->GetPlayPosition(ring, &position);
            m_dev->SetVolume(ring, -300);
            // The extra reference and its release leave the ring alive for PlayToEnd; the release
            // at the end of the round is the one that frees it.
            m_dev->AddRefSound(ring);
            m_dev->ReleaseSound(ring);
            m_dev->PlayToEnd(ring);
            m_dev->ReleaseSound(ring);
        }
        // Set after the last round, so the main loop keeps its own calls going until the other
        // thread has finished.
        stop = true;
    });
    const float at[3] = {1.0f, 2.0f, 3.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
    while (!stop) {
        DeviceSound s = PlayedSound(SND_FLAG_3D);
        m_dev->SetPosition(s, at);
        m_dev->UpdateListener(at, facing);
        m_dev->Update();
        m_dev->IsPlaying(s);
        m_dev->ReleaseSound(s);
    }
    // Joined before the list of unlocked calls is read, because it is read here without the log's
    // mutex.
    decode.join();
    EXPECT_EQ(Joined(g_tonalCalls.unlocked), Joined(unlockedAtStart)) << "only the start runs without the lock";
}

// Runs the whole path from a file name to the end of its sound on the engine device, with time
// moved only by the test: the clock by ticks and the mixing by updates.
TEST_F(TonalDevTest, TheSoundSystemPlaysItsSoundsOnTheEngineDeviceBesideTheDecodeThread) {
    // The clock is in place before the sound system starts, so its times are counted from this
    // tick and not from the real clock.
    TestTickClock::s_tick = 1000;
    ExeTimeSetClockSource(&TestTickClock::kSource);
    SndSetDeviceChoice(SND_OUTPUT_ENGINE);
    SndInit(1);
    ASSERT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetChosenDevice(), SndEngineDevice());
    const std::vector<std::string> unlockedAtStart = g_tonalCalls.unlocked;
    SndSeamUseSources(true);
    SndSeamDefineSource(u"tone.mp3", &kMono22k, 22050); // half a second
    HSound sound = SndPlay(u"tone.mp3", 1);
    EXPECT_TRUE(SndIsActive(sound));
    // Drops the calls of the start and the play, so the counts after the loop are those of the
    // frames alone.
    g_tonalCalls.Take();
    int frames = 0;
    // The limit of 200 frames ends the loop if the sound never finishes; the upper bound below
    // then reports it.
    for (; frames < 200 && SndIsActive(sound); ++frames) {
        TestTickClock::s_tick += 16;
        SndUpdate();
    }
    // The no-sound output mixes a block of 1,024 frames of 48 kHz at each update.
    EXPECT_GE(frames, 20) << "ended before its half second was mixed";
    EXPECT_LE(frames, 40) << "did not end with its data";
    const std::vector<std::string> calls = g_tonalCalls.Take();
    // Equal to the number of frames, so the listener is set once in each and neither skipped nor
    // repeated.
    EXPECT_EQ(CallsNamed(calls, "System_Set3DListenerAttributes").size(), (size_t)frames)
        << "the engine device's listener is committed every frame";
    EXPECT_EQ(CallsNamed(calls, "System_Update").size(), (size_t)frames);
    HandleClose(sound);
    SndShutdown();
    // One release in all. The fixture's own shutdown comes after this and finds the device already
    // closed.
    EXPECT_EQ(Joined(CallsNamed(g_tonalCalls.Take(), "System_Release")), "System_Release\n");
    EXPECT_EQ(TonalDevGetSystem(), nullptr);
    EXPECT_EQ(Joined(g_tonalCalls.unlocked), Joined(unlockedAtStart)) << "only the start runs without the lock";
}

} // namespace

} // namespace TonalDevTestLocal
