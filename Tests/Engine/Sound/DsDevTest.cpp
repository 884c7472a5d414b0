// The DirectSound device over our DirectSound and version-information stand-ins: the
// start in its steps (descriptions, cooperative levels, primary format, hardware
// voices, EAX detection, the device information), buffers and their duplicates, the
// no-driver rule, lost buffers, faults where Windows raises exceptions, and the EAX
// records it writes.
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/DsDevLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/DSound/PlatDSound.h"
#include "Platform/Version/PlatVersion.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace DsDevTestLocal {

namespace {

// Runs the DirectSound device against a modelled DirectSound, checking both its answers and the
// calls it makes. A test shapes the model first, through its configuration, property support or a
// planned failure, since Init reads these while it starts; it then starts the device directly or
// through SndInit. What follows is compared with the recorded calls, property writes, log lines
// and live buffer counts. The model, the sound system and the report list are shared by all tests,
// so the fixture resets them around each one.
const SndWaveFormat kMono22k = {1, 1, 22050, 44100, 2, 16, 0};

// The property sets a card with EAX 4 offers (and the older ones beside them).
constexpr uint32_t kGetSet = PLAT_KSPROPERTY_SUPPORT_GET | PLAT_KSPROPERTY_SUPPORT_SET;

// The older sets are offered too, because a lower level cap makes the device settle for them and
// because level 4 is driven through the EAX 3 sets.
void OfferEax4Card() {
    PlatDSoundSetPropertySupport(PLAT_EAX40_CONTEXT, 1, kGetSet);
    for (const PlatGuid& slot : PLAT_EAX40_FXSLOT)
        PlatDSoundSetPropertySupport(slot, 0x10001, kGetSet);
    PlatDSoundSetPropertySupport(PLAT_EAX40_SOURCE, 1, kGetSet);
    for (const PlatGuid& set : {PLAT_EAX30_LISTENER, PLAT_EAX30_BUFFER, PLAT_EAX20_LISTENER, PLAT_EAX20_BUFFER})
        PlatDSoundSetPropertySupport(set, 1, kGetSet);
}

// Filled by the report hook, which is a plain function and so has no fixture to write to; SetUp
// empties it.
std::vector<std::pair<std::string, std::string>> g_reports;
void RecordReport(const char* title, const char* text) {
    g_reports.emplace_back(title, text);
}

// Compares whole strings, so a call must match with all its arguments.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

bool Logged(const std::string& line) {
    return std::find(g_logged.begin(), g_logged.end(), line) != g_logged.end();
}

class DsDevTest : public ::testing::Test {
protected:
    void SetUp() override {
        SndResetForTests();
        DsDevResetForTests();
        PlatAudioReset();
        PlatDSoundReset();
        PlatVersionReset();
        PlatAudioEndpointDesc e;
        e.id = "{0.0.0.00000000}.{speakers}";
        e.description = "Speakers (Virtual Card)";
        e.friendlyName = "Virtual Card";
        PlatAudioAddEndpoint(e);
        // The default output is the endpoint whose description the device information is expected
        // to show.
        PlatAudioSetDefault(PLAT_AUDIO_RENDER, e.id);
        g_reports.clear();
        DsDevSetReportHookForTests(RecordReport);
        PlatWindowResetModel();
        // Init fails without a window, so each test starts with one.
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
    }
    void TearDown() override {
        // Shut down before the counts are read, so that whatever is still alive is a leak. The
        // reset of the model has to wait until after them, as it would wipe the evidence.
        m_dev->Shutdown();
        SndResetForTests();
        DsDevResetForTests();
        EXPECT_EQ(PlatDSoundLiveBuffers(), 0) << "a buffer was left behind";
        EXPECT_EQ(PlatDSoundLiveDevices(), 0);
        PlatDSoundReset();
        PlatAudioReset();
        PlatVersionReset();
    }
    // Reads the configuration, edits it and writes it back, so settings a test does not name stay
    // as they were. The function pointer takes only lambdas without captures; a test with values
    // from a table has to write the three steps out.
    void Configure(void (*edit)(PlatDSoundConfig*)) {
        PlatDSoundConfig config = PlatDSoundGetConfig();
        edit(&config);
        PlatDSoundSetConfig(config);
    }

    SoundDevice* m_dev = SndDSoundDevice();
};

TEST_F(DsDevTest, TheStartTellsTheDeviceAndReportsItOnce) {
    OfferEax4Card();
    Configure([](PlatDSoundConfig* c) {
        c->freeHw3DStreaming = 40;
        c->freeHwStreaming = 64;
        c->speakerConfig = 6; // 5.1
    });
    ASSERT_TRUE(m_dev->Init());
    EXPECT_EQ(m_dev->GetNum3dHardwareVoices(), 40u);
    EXPECT_EQ(m_dev->GetNum2dHardwareVoices(), 64u);
    EXPECT_EQ(m_dev->GetSpeakerMode(), (uint32_t)SND_SPEAKERS_5_1);
    // The card is detected as level 4, but the level in use is 3: the device writes the EAX 3
    // records.
    EXPECT_EQ(m_dev->GetEaxLevel(), 4u);
    EXPECT_EQ(DsDevGetEaxLevelInUse(), 3u);
    EXPECT_STREQ(m_dev->GetDeviceName(), "Speakers (Virtual Card)");
    EXPECT_STREQ(m_dev->GetVendorName(), "Veldrun");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].first, "DirectSound Device Info");
    EXPECT_EQ(g_reports[0].second, "Description  = Speakers (Virtual Card)\r\n"
                                   "Module       = vad.sys\r\n"
                                   "Version (MS) = 0x00060001\r\n"
                                   "Version (LS) = 0x1db10000\r\n"
                                   "Company      = Veldrun\r\n"
                                   "3D channels  = 40\r\n"
                                   "2D channels  = 64\r\n"
                                   "EAX support  = EAX 4\r\n"
                                   "Device count = 2\r\n");
    const std::vector<std::string> calls = PlatDSoundCalls();
    // 2 is DirectSound's priority level, which a program needs before it may set the primary
    // buffer's format.
    EXPECT_TRUE(Has(calls, "SetCooperativeLevel window 2"));
    EXPECT_TRUE(Has(calls, "SetFormat")) << "priority granted: the primary format is set";
    // A second start goes through the same steps, but the report must not come again.
    m_dev->Shutdown();
    ASSERT_TRUE(m_dev->Init());
    EXPECT_EQ(g_reports.size(), 1u) << "once per run";
}

TEST_F(DsDevTest, AVersionRecordWithoutUsEnglishUnicodeGivesNoCompany) {
    PlatVersionRecord record;
    record.description = "Other";
    record.fileVersionMS = 0x00050002;
    record.fileVersionLS = 7;
    // The low word is the language, 0x0407 for German, and the high word the code page, 0x04E4 for
    // 1252. US English in Unicode would be 0x0409 with 0x04B0, so the company name here is not
    // found.
    record.translations = {0x04E40407};
    record.companyName = "Firma";
    PlatVersionRegister("vad.sys", record);
    ASSERT_TRUE(m_dev->Init());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].second.find("Company"), std::string::npos);
    EXPECT_NE(g_reports[0].second.find("Version (MS) = 0x00050002\r\nVersion (LS) = 0x00000007\r\n"),
              std::string::npos);
    EXPECT_STREQ(m_dev->GetVendorName(), "Unknown Vendor");
}

TEST_F(DsDevTest, HardwareVoicesAreMeasuredUpToTheMostTheDeviceUses) {
    struct Case {
        // Free voices of the card, then what the device should report. 300 and 1,000 both end at
        // 256; lower numbers come through unchanged.
        uint32_t free3d, free2d, voices3d, voices2d;
    } cases[] = {{0, 0, 0, 0}, {40, 30, 40, 30}, {300, 1000, 256, 256}};
    for (const Case& c : cases) {
        PlatDSoundConfig config = PlatDSoundGetConfig();
        config.freeHw3DStreaming = c.free3d;
        config.freeHwStreaming = c.free2d;
        PlatDSoundSetConfig(config);
        ASSERT_TRUE(m_dev->Init());
        EXPECT_EQ(m_dev->GetNum3dHardwareVoices(), c.voices3d);
        EXPECT_EQ(m_dev->GetNum2dHardwareVoices(), c.voices2d);
        m_dev->Shutdown();
        // Measuring creates real buffers, so one left over would hold a voice that the game could
        // use.
        EXPECT_EQ(PlatDSoundLiveBuffers(), 0) << "the measuring buffers are let go";
    }
}

TEST_F(DsDevTest, ASystemAcceptingOnlyTheShortDescriptionGetsItForEveryBuffer) {
    // The model now turns down the full buffer description, and the device has to find that out
    // during Init and remember the shorter size.
    Configure([](PlatDSoundConfig* c) { c->fullDescriptionRefused = true; });
    ASSERT_TRUE(m_dev->Init());
    EXPECT_EQ(DsDevGetDescriptionSize(), sizeof(PlatDSBufferDesc1));
    uint32_t size = 0, flags = 0;
    PlatDSoundLastDescriptor(true, &size, &flags);
    EXPECT_EQ(size, sizeof(PlatDSBufferDesc1));
    const std::vector<int16_t> pcm(1000, 7);
    // Cleared so that the first call in the list is the creation of this sound.
    PlatDSoundClearCalls();
    DeviceSound s = m_dev->CreateSound(SND_FLAG_PAN, &kMono22k, 2000, pcm.data());
    ASSERT_NE(s, 0u);
    PlatDSoundLastDescriptor(false, &size, &flags);
    EXPECT_EQ(size, sizeof(PlatDSBufferDesc1));
    // 0x8080, software placing 0x8 and pan control 0x40 make the 0x80C8 of the recorded call.
    EXPECT_EQ(flags, 0x8080u | PLAT_DSBCAPS_LOCSOFTWARE | PLAT_DSBCAPS_CTRLPAN);
    EXPECT_EQ(PlatDSoundCalls().front(), "CreateSoundBuffer 0x80C8 2000") << "no full description tried again";
    m_dev->ReleaseSound(s);
}

TEST_F(DsDevTest, BufferFlagsFollowTheSoundAndTheVoiceMode) {
    ASSERT_TRUE(m_dev->Init());
    struct Case {
        uint32_t sndFlags;
        uint32_t dsFlags;
    } cases[] = {
        {0, 0x8088},
        {SND_FLAG_PAN, 0x80C8},
        {SND_FLAG_PITCH, 0x80A8},
        {SND_FLAG_STREAMING, 0x18088},
        {SND_FLAG_3D, 0x8088 | 0x20010},
        {SND_FLAG_3D | SND_FLAG_PAN, 0x8088 | 0x20010},
    };
    for (const Case& c : cases) {
        DeviceSound s = m_dev->CreateSound(c.sndFlags, &kMono22k, 4410, nullptr);
        ASSERT_NE(s, 0u);
        uint32_t size = 0, flags = 0;
        PlatDSoundLastDescriptor(false, &size, &flags);
        EXPECT_EQ(flags, c.dsFlags) << std::hex << c.sndFlags;
        EXPECT_EQ(size, sizeof(PlatDSBufferDesc));
        m_dev->ReleaseSound(s);
    }
}

TEST_F(DsDevTest, PriorityRefusedFallsBackToNormalAndLeavesThePrimaryFormat) {
    PlatDSoundFail(PLAT_DS_COOPERATIVE, PLAT_E_FAIL);
    ASSERT_TRUE(m_dev->Init());
    const std::vector<std::string> calls = PlatDSoundCalls();
    EXPECT_TRUE(Has(calls, "SetCooperativeLevel window 2"));
    // 1 is the normal level, tried after priority was refused. At that level the primary format
    // may not be set, so no SetFormat must appear.
    EXPECT_TRUE(Has(calls, "SetCooperativeLevel window 1"));
    EXPECT_FALSE(Has(calls, "SetFormat"));
}

TEST_F(DsDevTest, StartsThatCannotBeMadeFail) {
    struct Case {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"no window", [] { SndSetWindow(0); }},
        {"no library", [] { Tonal::osHideSystemLibrary("dsound.dll", nullptr, true); }},
        {"no entry point", [] { Tonal::osHideSystemLibrary("dsound.dll", "DirectSoundCreate8", true); }},
        {"no device", [] { PlatDSoundFail(PLAT_DS_CREATE, PLAT_DSERR_NODRIVER); }},
        {"no primary buffer", [] { PlatDSoundFail(PLAT_DS_CREATE_PRIMARY, PLAT_E_FAIL); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_FALSE(m_dev->Init()) << c.what;
        EXPECT_EQ(PlatDSoundLiveDevices(), 0) << c.what;
        // Each case has to be undone completely, or the next one would fail for the wrong reason.
        // The window is made anew because the first case took it away.
        Tonal::osShowSystemLibraries();
        PlatDSoundReset();
        SndSetWindow(PlatWindowCreate(u"Veldrun", u"Veldrun", false));
    }
    // Counted after all cases, so a start that failed after loading the library must have unloaded
    // it.
    EXPECT_EQ(Tonal::osSystemLibraryLoads("dsound.dll"), 0) << "every load was given back";
}

TEST_F(DsDevTest, AFaultInAnyStartStepDropsEverythingAndFails) {
    const PlatDSoundCall steps[] = {PLAT_DS_CREATE,         PLAT_DS_GETCAPS,    PLAT_DS_SPEAKERS,
                                    PLAT_DS_COOPERATIVE,    PLAT_DS_LISTENER,   PLAT_DS_SETFORMAT,
                                    PLAT_DS_CREATE_PRIMARY, PLAT_DS_PLAY,       PLAT_DS_CREATE_BUFFER,
                                    PLAT_DS_BUFFER3D,       PLAT_DS_PROPERTYSET};
    for (PlatDSoundCall step : steps) {
        // Takes the fault of the step before away. It has to come ahead of Configure, since it
        // resets the configuration as well.
        PlatDSoundReset();
        Configure([](PlatDSoundConfig* c) { c->freeHw3DStreaming = 4; }); // room for the EAX probe
        PlatDSoundFail(step, PLAT_DS_FAULT);
        // A new capture for each step, so that the log line found belongs to this start.
        LogCapture capture;
        EXPECT_FALSE(m_dev->Init()) << step;
        EXPECT_TRUE(Logged("DirectSound initialization exception caught")) << step;
        EXPECT_EQ(PlatDSoundLiveDevices(), 0) << step;
        EXPECT_EQ(PlatDSoundLiveBuffers(), 0) << step;
    }
}

TEST_F(DsDevTest, EaxLevelsFollowTheCapAndWriteTheirOwnRecordLayouts) {
    OfferEax4Card();
    Configure([](PlatDSoundConfig* c) { c->freeHw3DStreaming = 4; });
    struct Case {
        uint32_t cap;
        // With a cap of 5 the card's level 4 is detected and 3 is used; with caps of 3 and 2 the
        // cap itself decides both.
        uint32_t detected, inUse;
        PlatGuid listenerSet;
        size_t listenerBytes;
    } cases[] = {
        {5, 4, 3, PLAT_EAX30_LISTENER, 112},
        {3, 3, 3, PLAT_EAX30_LISTENER, 112},
        {2, 2, 2, PLAT_EAX20_LISTENER, 56},
    };
    SndEnvironment environment = {};
    environment.RoomEffect = -1000;
    environment.DecayTime = 1.49f;
    environment.EnvironmentDiffusion = 1.0f;
    for (const Case& c : cases) {
        m_dev->SetEaxLevelCap(c.cap);
        ASSERT_TRUE(m_dev->Init());
        EXPECT_EQ(m_dev->GetEaxLevel(), c.detected) << c.cap;
        EXPECT_EQ(DsDevGetEaxLevelInUse(), c.inUse) << c.cap;
        // Init may have made property calls of its own, so only the growth from here on is
        // counted.
        const size_t before = PlatDSoundPropertyCalls().size();
        m_dev->SetEnvironment(&environment);
        const std::vector<PlatDSoundPropertyCall> calls = PlatDSoundPropertyCalls();
        ASSERT_EQ(calls.size(), before + 1) << c.cap;
        const PlatDSoundPropertyCall& call = calls.back();
        EXPECT_TRUE(call.set);
        EXPECT_TRUE(PlatGuidEqual(call.guid, c.listenerSet)) << c.cap;
        EXPECT_EQ(call.id, 1u);
        ASSERT_EQ(call.bytes.size(), c.listenerBytes) << c.cap;
        int32_t room = 0;
        float size = 0.0f;
        // The two layouts order their fields differently: the longer one has the size at byte 4
        // and the room level at 12, the shorter has the room level first and the size at 40.
        if (c.listenerBytes == 112) {
            std::memcpy(&size, call.bytes.data() + 4, 4);
            std::memcpy(&room, call.bytes.data() + 12, 4);
        } else {
            std::memcpy(&room, call.bytes.data(), 4);
            std::memcpy(&size, call.bytes.data() + 40, 4);
        }
        EXPECT_EQ(room, -1000);
        // The test sets no size, so 7.5 does not come from the three values it gave.
        EXPECT_EQ(size, 7.5f);
        m_dev->Shutdown();
    }
}

TEST_F(DsDevTest, OcclusionGoesToHardware3dBuffersInTheLayoutInUse) {
    OfferEax4Card();
    Configure([](PlatDSoundConfig* c) {
        c->freeHw3DStreaming = 8;
        c->freeHwStreaming = 40;
    });
    // The voice setting and the choice of device have to stand before SndInit, which reads them
    // when it starts the device.
    SndSetHardwareVoices(1);
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    ASSERT_FALSE(SndIsOff());
    ASSERT_EQ(SndGetVoiceMode(), (uint32_t)SND_VOICES_HARDWARE);
    // In hardware mode the streaming 3D sound goes to a hardware buffer and the plain 3D sound
    // stays in software, which is why the count below is 1.
    DeviceSound ring = m_dev->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, &kMono22k, 8192, nullptr);
    DeviceSound soft = m_dev->CreateSound(SND_FLAG_3D, &kMono22k, 8192, nullptr);
    ASSERT_NE(ring, 0u);
    EXPECT_EQ(m_dev->GetHardwareSoundCount(), 1u) << "a hardware stream counts";
    SndOcclusion occlusion = {};
    occlusion.Direct = -300;
    occlusion.Occlusion = -1200;
    const size_t before = PlatDSoundPropertyCalls().size();
    // The software buffer comes first, and the unchanged number of calls shows that nothing was
    // written for it.
    m_dev->SetOcclusion(soft, &occlusion);
    EXPECT_EQ(PlatDSoundPropertyCalls().size(), before) << "a software buffer has no EAX";
    m_dev->SetOcclusion(ring, &occlusion);
    const std::vector<PlatDSoundPropertyCall> calls = PlatDSoundPropertyCalls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_TRUE(PlatGuidEqual(calls.back().guid, PLAT_EAX30_BUFFER));
    ASSERT_EQ(calls.back().bytes.size(), 72u);
    int32_t direct = 0, occluded = 0;
    float roomRatio = 0.0f;
    // Direct level at byte 0, occlusion at 24 and its room ratio at 32 of the 72-byte record.
    std::memcpy(&direct, calls.back().bytes.data(), 4);
    std::memcpy(&occluded, calls.back().bytes.data() + 24, 4);
    std::memcpy(&roomRatio, calls.back().bytes.data() + 32, 4);
    EXPECT_EQ(direct, -300);
    EXPECT_EQ(occluded, -1200);
    EXPECT_EQ(roomRatio, 1.5f);
    m_dev->ReleaseSound(ring);
    EXPECT_EQ(m_dev->GetHardwareSoundCount(), 0u);
    m_dev->ReleaseSound(soft);
}

TEST_F(DsDevTest, ARefusedPropertyWriteDropsEax) {
    OfferEax4Card();
    Configure([](PlatDSoundConfig* c) { c->freeHw3DStreaming = 4; });
    // The refusal does not disturb the start: level 3 is still in use after Init, and only the
    // first real write finds it out.
    PlatDSoundRefuseProperty(PLAT_EAX30_LISTENER, 1, true);
    ASSERT_TRUE(m_dev->Init());
    ASSERT_EQ(DsDevGetEaxLevelInUse(), 3u);
    SndEnvironment environment = {};
    m_dev->SetEnvironment(&environment);
    // One refused write takes the level to 0 for good, so later environments are dropped before
    // they reach the driver.
    EXPECT_EQ(DsDevGetEaxLevelInUse(), 0u);
    const size_t after = PlatDSoundPropertyCalls().size();
    m_dev->SetEnvironment(&environment);
    EXPECT_EQ(PlatDSoundPropertyCalls().size(), after) << "nothing is written any more";
}

TEST_F(DsDevTest, VoiceModeZeroAtTheHardwareLimitGivesNoDuplicate) {
    Configure([](PlatDSoundConfig* c) {
        c->freeHw3DStreaming = 8;
        c->freeHwStreaming = 40;
    });
    SndSetHardwareVoices(1);
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    ASSERT_EQ(SndGetVoiceMode(), (uint32_t)SND_VOICES_HARDWARE);
    // 2,205 samples of two bytes fill the 4,410-byte buffer, a tenth of a second at 22,050 Hz.
    const std::vector<int16_t> pcm(2205, 100);
    DeviceSound cached = m_dev->CreateSound(0, &kMono22k, 4410, pcm.data());
    ASSERT_NE(cached, 0u);
    DeviceSound copy = m_dev->DuplicateSound(cached);
    ASSERT_NE(copy, 0u) << "below the limit a hardware copy is made";
    // Only the copy is counted; the cached original takes no hardware voice.
    EXPECT_EQ(m_dev->GetHardwareSoundCount(), 1u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // A lock of the whole buffer from offset 0 does not wrap, so all the data lies in the first
    // piece.
    ASSERT_TRUE(m_dev->Lock(copy, 0, 4410, &p1, &n1, &p2, &n2));
    EXPECT_EQ(std::memcmp(p1, pcm.data(), 4410), 0) << "the copy holds the data";
    m_dev->Unlock(copy, p1, n1, p2, n2);
    // One hardware sound is in use, so a limit of 1 is already reached. The answer is 0 and not a
    // software copy.
    m_dev->SetMaxHardwareSounds(1);
    EXPECT_EQ(m_dev->DuplicateSound(cached), 0u) << "at the limit: none in voice mode 0";
    m_dev->ReleaseSound(copy);
    EXPECT_EQ(m_dev->GetHardwareSoundCount(), 0u);
    m_dev->ReleaseSound(cached);
}

TEST_F(DsDevTest, PlayPanVolumeAndPitchReachTheBuffer) {
    ASSERT_TRUE(m_dev->Init());
    m_dev->Set3dSettings(1.5f, 0.3f, 40.0f, 480.0f);
    DeviceSound s = m_dev->CreateSound(SND_FLAG_3D | SND_FLAG_PITCH, &kMono22k, 4410, nullptr);
    DeviceSound flat = m_dev->CreateSound(SND_FLAG_PAN, &kMono22k, 4410, nullptr);
    PlatDSoundClearCalls();
    SndInfo info;
    info.flags = SND_FLAG_3D | SND_FLAG_PITCH | SND_FLAG_LOOPING;
    // Below DirectSound's lowest volume, so it has to arrive as -10,000.
    info.attenuation = -20000;
    info.pitch = 1.1f;
    info.position[0] = 5.0f;
    m_dev->Play(&info, &kMono22k, s);
    const std::vector<std::string> calls = PlatDSoundCalls();
    EXPECT_TRUE(Has(calls, "SetVolume -10000"));
    EXPECT_TRUE(Has(calls, "SetFrequency 24255")) << "22050 x 1.1 in single precision, truncated";
    // The distances match the settings given above: 0.3 x 480 = 144 and 40 x 480 = 19,200. The 1
    // at the end marks a deferred change, which takes effect with the next commit of the listener.
    EXPECT_TRUE(Has(calls, "Buffer3D.SetMinDistance 144 1"));
    EXPECT_TRUE(Has(calls, "Buffer3D.SetMaxDistance 19200 1"));
    EXPECT_TRUE(Has(calls, "Buffer3D.SetPosition 5 0 0 1"));
    // Play comes last, so the sound does not start before its settings are made; 1 asks for
    // looping.
    EXPECT_EQ(calls.back(), "Play 1");
    PlatDSoundClearCalls();
    m_dev->SetPan(flat, -1.0f);
    m_dev->PlayToEnd(s);
    {
        // 50 lies above the highest volume, 0. The assertion fires, but the call still goes
        // through, as the last entry of the list below shows.
        AssertCapture asserts;
        m_dev->SetVolume(flat, 50);
        EXPECT_TRUE(asserts.Saw("volume <= DSBVOLUME_MAX"));
    }
    // Full left is -10,000, and PlayToEnd plays without the looping flag.
    EXPECT_EQ(PlatDSoundCalls(), (std::vector<std::string>{"SetPan -10000", "Play 0", "SetVolume 50"}));
    m_dev->ReleaseSound(s);
    m_dev->ReleaseSound(flat);
}

TEST_F(DsDevTest, LostBuffersAreRestoredAndLockedAgain) {
    ASSERT_TRUE(m_dev->Init());
    DeviceSound s = m_dev->CreateSound(SND_FLAG_STREAMING, &kMono22k, 8192, nullptr);
    PlatDSoundLoseBuffers();
    PlatDSoundClearCalls();
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Locking 8,192 bytes from 4,096 on in a buffer of 8,192 wraps round, so the two pieces have
    // 4,096 bytes each.
    EXPECT_TRUE(m_dev->Lock(s, 4096, 8192, &p1, &n1, &p2, &n2));
    // The first lock reports the loss, the buffer is restored, and the same range is locked a
    // second time; the caller sees only success.
    EXPECT_EQ(PlatDSoundCalls(), (std::vector<std::string>{"Lock 4096 8192 0", "Restore", "Lock 4096 8192 0"}));
    EXPECT_EQ(n1 + n2, 8192u);
    m_dev->Unlock(s, p1, n1, p2, n2);
    m_dev->ReleaseSound(s);
}

TEST_F(DsDevTest, ANoDriverStatusTurnsSoundOffThroughTheSoundSystem) {
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    ASSERT_FALSE(SndIsOff());
    DeviceSound s = m_dev->CreateSound(0, &kMono22k, 4410, nullptr);
    PlatDSoundFail(PLAT_DS_STATUS, PLAT_DSERR_NODRIVER);
    // A no-driver status reads as not playing and marks the device as failed. Sound is not
    // switched off here: SndUpdate does that when it sees the mark.
    EXPECT_FALSE(m_dev->IsPlaying(s));
    EXPECT_TRUE(m_dev->HasFailed());
    m_dev->ReleaseSound(s);
    LogCapture capture;
    SndUpdate();
    EXPECT_TRUE(SndIsOff());
    EXPECT_TRUE(Logged("A serious sound error occurred, turning off sound."));
}

TEST_F(DsDevTest, OnlyTheSecondCommitFaultFailsTheDevice) {
    ASSERT_TRUE(m_dev->Init());
    // The fault stays planned until it is withdrawn, so both updates below meet it.
    PlatDSoundFail(PLAT_DS_COMMIT, PLAT_DS_FAULT);
    const float at[3] = {1.0f, 2.0f, 3.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
    LogCapture capture;
    m_dev->UpdateListener(at, facing);
    // The first fault is passed over without failing the device or leaving a log line; the second
    // one in a row does both.
    EXPECT_FALSE(m_dev->HasFailed());
    EXPECT_TRUE(g_logged.empty());
    m_dev->UpdateListener(at, facing);
    EXPECT_TRUE(m_dev->HasFailed());
    EXPECT_TRUE(Logged("DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
    m_dev->ClearFailed();
    EXPECT_FALSE(m_dev->HasFailed());
    // A code of 0 withdraws the planned fault, and the next update goes through to the listener.
    PlatDSoundFail(PLAT_DS_COMMIT, 0);
    m_dev->UpdateListener(at, facing);
    const PlatDS3DListener listener = PlatDSoundListener();
    EXPECT_EQ(listener.position.z, 3.0f);
    EXPECT_EQ(listener.orientTop.z, -1.0f);
    // DirectSound takes metres per unit here, so one game unit is an inch.
    EXPECT_EQ(listener.distanceFactor, 0.0254f);
}

TEST_F(DsDevTest, CreationFailuresAreLoggedAndANoDriverOneFailsTheDevice) {
    ASSERT_TRUE(m_dev->Init());
    const std::vector<int16_t> pcm(100, 1);
    LogCapture capture;
    // The buffer has already been created when the lock fails. CreateSound must let it go again,
    // which the count in TearDown checks.
    PlatDSoundFail(PLAT_DS_LOCK, PLAT_E_FAIL);
    EXPECT_EQ(m_dev->CreateSound(0, &kMono22k, 200, pcm.data()), 0u);
    EXPECT_TRUE(Logged("DsDev::CreateSound() lock failed 0x80004005"));
    // Withdrawn first, so that the next failure comes from the creation and not from the lock.
    PlatDSoundFail(PLAT_DS_LOCK, 0);
    PlatDSoundFail(PLAT_DS_CREATE_BUFFER, PLAT_DSERR_NODRIVER);
    EXPECT_EQ(m_dev->CreateSound(0, &kMono22k, 200, pcm.data()), 0u);
    EXPECT_TRUE(Logged("DsDevice::CreateSound() failed 0x88790078"));
    // The no-driver code marks the whole device as failed, beyond the sound that could not be
    // made.
    EXPECT_TRUE(m_dev->HasFailed());
}

} // namespace

} // namespace DsDevTestLocal
