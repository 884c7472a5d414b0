// The sound system's face: the volume law, presets and the voice budget, the frame
// clock, the listener rule, the load factor, the type ramp, globals and callbacks,
// and how a device is chosen, started, re-created and given up.
#include "Base/Os/Posix/OsSysInfo.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>

namespace SndMainTestLocal {

namespace {

using SndMainTest = SndDeviceTest;

// ---- volume law ---------------------------------------------------------------------------------

TEST(SndVolumeLaw, VolumeToAttenuationAndBack) {
    // Attenuation is in hundredths of a decibel, 2000 * log10(volume), truncated toward zero: 0.8
    // gives -193.8 and so -193. Below 0.01 the result drops straight to -10000 instead of
    // following the curve.
    const struct {
        float volume;
        int32_t attenuation;
    } cases[] = {
        {0.0f, -10000}, {0.0099f, -10000}, {0.01f, -4000}, {0.5f, -602}, {0.8f, -193}, {1.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SndVolumeToAttenuation(c.volume), c.attenuation) << c.volume;
        // Volumes under 0.01 all became -10000 and cannot be recovered, so the way back is checked
        // only from 0.01 up. The tolerance of 0.1 % covers the truncated fraction: -193 comes back
        // as about 0.8008.
        if (c.volume >= 0.01f) {
            EXPECT_NEAR(SndAttenuationToVolume(c.attenuation), c.volume, c.volume * 0.001f) << c.attenuation;
        }
    }
    // Silence does not convert back to zero: 10^(-10000 / 2000) is 0.00001.
    EXPECT_NEAR(SndAttenuationToVolume(-10000), 1e-5f, 1e-9f);
    EXPECT_ASSERT_DEATH(SndVolumeToAttenuation(1.5f), "volume <= 1.0f");
    EXPECT_ASSERT_DEATH(SndVolumeToAttenuation(-0.5f), "volume >= 0.0f");
}

// User volumes out of range are clamped, unlike those given to SndVolumeToAttenuation, which
// asserts. A type out of range does assert.
TEST_F(SndMainTest, TypeVolumesStartAtPointEightAndAreClamped) {
    for (unsigned t = 0; t < SND_NUM_TYPES; ++t)
        EXPECT_NEAR(SndGetVolume(t), 0.8f, 0.001f) << t;
    SndSetVolume(2, 1.5f);
    EXPECT_EQ(SndGetVolume(2), 1.0f);
    SndSetVolume(2, -1.0f);
    // The clamped volume is 0, which reads back as the 0.00001 that -10000 converts to.
    EXPECT_NEAR(SndGetVolume(2), 1e-5f, 1e-9f) << "silence";
    EXPECT_ASSERT_DEATH(SndSetVolume(5, 0.5f), "(unsigned)type < arrsize(s_volume)");
    // With the capture in place the assertion no longer ends the process, so the call has to
    // return by itself without touching the table.
    AssertCapture capture;
    SndSetVolume(9, 0.5f); // reported, nothing indexed
    EXPECT_TRUE(capture.Saw("(unsigned)type < arrsize(s_volume)"));
}

// ---- presets and the voice budget -----------------------------------------------------------------

TEST_F(SndMainTest, PresetLevelsAreClampedAndCopyTheirFields) {
    // Level 2 is the level before anything is selected.
    EXPECT_EQ(SndGetPreset(), 2);
    const struct {
        int asked, level;
        unsigned slots;
        uint32_t ramp, software, hardware;
        unsigned steps;
    } cases[] = {
        {7, 4, 14, 20, 25, 0, 12}, {-3, 0, 6, 80, 200, 100, 4}, {1, 1, 8, 60, 150, 50, 6},
        {3, 3, 12, 30, 50, 0, 10}, {2, 2, 10, 40, 100, 0, 8},
    };
    // The rows are ordered so that none asks for the level already current, which would change
    // nothing. Level 2, the initial one, therefore comes last. Asking for 7 gives level 4 and for
    // -3 gives level 0.
    for (const auto& c : cases) {
        SndSelectPreset(c.asked);
        EXPECT_EQ(SndGetPreset(), c.level) << c.asked;
        EXPECT_EQ(SndGetDecodeSlots(), c.slots) << c.asked;
        EXPECT_EQ(SndGetRampStepMs(), c.ramp) << c.asked;
        EXPECT_EQ(SndGetListenerPeriodMs(false), c.software) << c.asked;
        EXPECT_EQ(SndGetListenerPeriodMs(true), c.hardware) << c.asked;
        EXPECT_EQ(SndGetDecodeStepsPerWake(), c.steps) << c.asked;
    }
}

TEST_F(SndMainTest, SelectingTheCurrentLevelChangesNothing) {
    m_device.voices2d = 32;
    m_device.voices3d = 40;
    SndSetHardwareVoices(1);
    Start();
    SndSelectPreset(2);
    // Level 2 is already current, so the device is not asked for its voice counts again.
    EXPECT_EQ(m_device.Take(), "") << "the budget is not recomputed";
    SndSelectPreset(4);
    EXPECT_EQ(m_device.Take(), "GetNum2dHardwareVoices -> 32\nGetNum3dHardwareVoices -> 40\n");
    // The device's 40 3-D voices are fewer than level 4 allows, so they set the budget.
    EXPECT_EQ(SndGetMaxVoices(), 40u);
}

TEST_F(SndMainTest, VoiceModeAndBudgetFollowTheHardware) {
    // The 2-D count decides the mode: with hardware voices allowed, 28 is enough and 27 falls to
    // the reduced mode, whose budget is 28 even at level 4. In hardware mode the budget is the 3-D
    // count, limited by the level: 128 voices at level 3 give 60. Software voices ignore the
    // hardware counts and take the level's limit, 28, 60 or 92 for levels 0, 3 and 4.
    const struct {
        uint32_t allowed, voices2d, voices3d;
        int level;
        uint32_t mode, maxVoices, reverb;
    } cases[] = {
        {1, 28, 64, 4, SND_VOICES_HARDWARE, 64, 1},  {1, 28, 20, 2, SND_VOICES_HARDWARE, 20, 1},
        {1, 64, 128, 3, SND_VOICES_HARDWARE, 60, 1}, {1, 27, 64, 4, SND_VOICES_REDUCED, 28, 1},
        {0, 64, 64, 3, SND_VOICES_SOFTWARE, 60, 0},  {0, 0, 0, 0, SND_VOICES_SOFTWARE, 28, 0},
        {0, 0, 0, 4, SND_VOICES_SOFTWARE, 92, 0},    {1, 32, 0, 2, SND_VOICES_HARDWARE, 0, 1},
    };
    for (const auto& c : cases) {
        // The voice mode outlives SndShutdown, so without a reset one row would start in the mode
        // of the row before it.
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        m_device.voices2d = c.voices2d;
        m_device.voices3d = c.voices3d;
        SndSetHardwareVoices(c.allowed);
        SndSelectPreset(c.level);
        SndSetReverb(1);
        Start();
        EXPECT_EQ(SndGetVoiceMode(), c.mode) << c.voices2d << " " << c.level;
        EXPECT_EQ(SndGetMaxVoices(), c.maxVoices) << c.voices2d << " " << c.level;
        EXPECT_EQ(SndGetReverb(), c.reverb) << "software voices switch reverb off";
        SndShutdown();
    }
}

// ---- frame clock ----------------------------------------------------------------------------------

TEST_F(SndMainTest, ElapsedTimeStartsAtZeroIsCappedAndSurvivesTheWrap) {
    Start();
    // Time that passes before the first update must not count as a frame.
    Advance(300);
    SndUpdate();
    EXPECT_EQ(SndGetElapsedMs(), 0u) << "the first update is its own previous time";
    Advance(16);
    SndUpdate();
    EXPECT_EQ(SndGetElapsedMs(), 16u);
    EXPECT_FLOAT_EQ(SndGetElapsedSeconds(), 0.016f);
    Advance(5000);
    SndUpdate();
    // A stall of 5000 ms counts as 200 ms, which keeps ramps and limits based on elapsed time from
    // jumping.
    EXPECT_EQ(SndGetElapsedMs(), 200u);
    // Move the clock to 100 ms before its 32-bit wrap, then across it.
    Advance(0u - ExeTimeGetMs() - 100u);
    SndUpdate();
    // This is 2^32 - 100, the clock 100 ms before it wraps.
    EXPECT_EQ(SndGetNowMs(), 0xFFFFFF9Cu);
    Advance(150);
    SndUpdate();
    EXPECT_EQ(SndGetNowMs(), 50u);
    // The unsigned difference stays right across the wrap: 50 - 0xFFFFFF9C is 150 modulo 2^32. A
    // signed or widened subtraction would give a huge or negative time.
    EXPECT_EQ(SndGetElapsedMs(), 150u);
}

// ---- listener -------------------------------------------------------------------------------------

TEST_F(SndMainTest, ListenerStoresOnlyMovesAndTurnsBeyondTheLevelsThresholds) {
    const float facing[3] = {0.0f, 1.0f, 0.0f};
    const float away[3] = {20.0f, 0.0f, 0.0f};
    float stored[3];
    SndSetListener(away, facing);
    SndGetListenerPosition(stored);
    EXPECT_EQ(stored[0], 0.0f) << "20 units is within level 2's 24";
    SndSelectPreset(4);
    // The move is measured from the stored position, which is still the origin, not from the
    // position last offered. The same 20 units therefore count once the threshold is 12.
    SndSetListener(away, facing);
    SndGetListenerPosition(stored);
    EXPECT_EQ(stored[0], 20.0f) << "beyond level 4's 12";
}

TEST_F(SndMainTest, AHalfTurnCountsAsUnchangedAndFifteenDegreesAsATurn) {
    // DirectSound is chosen because the listener is committed there only when its period is due,
    // while the sound-engine device commits every frame.
    Start(SND_OUTPUT_DSOUND);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    SndUpdate();
    EXPECT_EQ(m_device.Take(), "UpdateListener((0, 0, 0), (0, 1, 0))\nUpdate\nHasFailed -> 0\n");
    // The opposite facing is not stored, so the next commit still sends (0, 1, 0).
    const float back[3] = {0.0f, -1.0f, 0.0f};
    SndSetListener(origin, back);
    // 100 ms is level 2's period for software voices, so the next update is due to commit and the
    // log shows which facing was stored.
    Advance(100);
    SndUpdate();
    EXPECT_EQ(m_device.Take(), "UpdateListener((0, 0, 0), (0, 1, 0))\nUpdate\nHasFailed -> 0\n");
    // 0.2617994 radians are 15 degrees.
    const float turned[3] = {std::sin(0.2617994f), std::cos(0.2617994f), 0.0f};
    SndSetListener(origin, turned);
    Advance(100);
    SndUpdate();
    char expected[128];
    snprintf(expected, sizeof(expected), "UpdateListener((0, 0, 0), (%g, %g, 0))\nUpdate\nHasFailed -> 0\n", turned[0],
             turned[1]);
    EXPECT_EQ(m_device.Take(), expected);
}

// Frames of 25 ms, the listener touched before frames 1 to 8; the frames that commit.
TEST_F(SndMainTest, ListenerCommitsByDeviceKindVoiceModeAndLevel) {
    // A period of 100 ms is four frames, so the commits fall on frames 0, 4 and 8. 200 ms is eight
    // frames, which leaves frames 0 and 8. A period of 25 ms or less commits in every frame.
    const struct {
        uint32_t choice;
        bool hardware;
        int level;
        const char* commits; // one character a frame, frames 0 to 8
    } cases[] = {
        {SND_OUTPUT_ENGINE, false, 2, "111111111"}, // the sound-engine device commits every frame
        {SND_OUTPUT_DSOUND, false, 2, "100010001"}, // software period 100 ms
        {SND_OUTPUT_DSOUND, false, 4, "111111111"}, // software period 25 ms
        {SND_OUTPUT_DSOUND, false, 0, "100000001"}, // 200 ms, and not due between (levels 0 and 1)
        {SND_OUTPUT_DSOUND, true, 2, "111111111"},  // hardware period 0
        {SND_OUTPUT_DSOUND, true, 0, "100010001"},  // hardware period 100 ms
    };
    for (const auto& c : cases) {
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        // 32 2-D voices are above the 28 that hardware mode needs, so the hardware flag alone
        // decides the voice mode.
        m_device.voices2d = 32;
        m_device.voices3d = 32;
        SndSetHardwareVoices(c.hardware);
        SndSelectPreset(c.level);
        Start(c.choice);
        std::string commits;
        for (int frame = 0; frame <= 8; ++frame) {
            if (frame) {
                // Steps of 100 units are far beyond the thresholds of 24 and 12 units at levels 2
                // and 4, so the new position is not dropped as too small a move.
                const float p[3] = {100.0f * frame, 0.0f, 0.0f};
                const float f[3] = {0.0f, 1.0f, 0.0f};
                SndSetListener(p, f);
            }
            SndUpdate();
            // Take empties the log, so each character tells of its own frame only.
            commits += m_device.Take().find("UpdateListener") != std::string::npos ? '1' : '0';
            Advance(25);
        }
        EXPECT_EQ(commits, c.commits) << "choice " << c.choice << " hardware " << c.hardware << " level " << c.level;
        SndShutdown();
    }
}

TEST_F(SndMainTest, AudibleDistanceUsesTheSoundsRadiusOrTheDefault) {
    Start();
    SndInfo info;
    // The default radius of 480 is scaled by 40, which puts the limit at 19200 units. The two
    // points lie one unit inside and one outside.
    const float near[3] = {40.0f * 480.0f - 1.0f, 0.0f, 0.0f};
    const float far[3] = {40.0f * 480.0f + 1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(SndListenerInRange(near, &info));
    EXPECT_FALSE(SndListenerInRange(far, &info));
    // The sound's own radius is scaled in the same way: 10 gives 400 units, tested at 399 and 401.
    info.flags = SND_FLAG_RADIUS;
    info.radius = 10.0f;
    const float edge[3] = {399.0f, 0.0f, 0.0f};
    const float out[3] = {401.0f, 0.0f, 0.0f};
    EXPECT_TRUE(SndListenerInRange(edge, &info));
    EXPECT_FALSE(SndListenerInRange(out, &info));
    info.radius = 0.0f;
    EXPECT_TRUE(SndListenerInRange(near, &info)) << "a zero radius takes the default";
}

// ---- load factor ----------------------------------------------------------------------------------

TEST_F(SndMainTest, LoadFactorFallsFastAndRisesSlowlyTowardItsTarget) {
    SndSelectPreset(4);
    Start();
    ASSERT_EQ(SndGetMaxVoices(), 92u);
    // 46 voices are half the budget of 92, which pulls the factor down from 1.
    SndSeamSetPlayingCounts(46, 3);
    SndUpdate();
    float previous = SndGetLoadFactor();
    // The first update has an elapsed time of 0, so the factor cannot move yet.
    EXPECT_EQ(previous, 1.0f);
    for (int frame = 0; frame < 40; ++frame) {
        Advance(100);
        SndUpdate();
        float now = SndGetLoadFactor();
        // The fall is limited to 0.5 a second, 0.05 for a frame of 100 ms. At that rate 0.6 is
        // reached in 8 frames, so 40 leave ample time to settle.
        EXPECT_LE(previous - now, 0.5f * 0.1f + 1e-6f) << frame;
        EXPECT_GE(previous, now) << frame;
        previous = now;
    }
    EXPECT_LE(previous, 0.6f + 1e-6f);
    EXPECT_GT(previous, 0.5f) << "stops once within 0.1";
    float settled = previous;
    Advance(100);
    SndUpdate();
    // Once close enough to the target the factor holds still, so small differences do not keep it
    // moving.
    EXPECT_EQ(SndGetLoadFactor(), settled);

    SndSeamSetPlayingCounts(0, 0);
    // The rise is limited to 0.03 a second, 0.003 a frame. Twenty frames add at most 0.06, far too
    // little to reach the target, so the factor must still be rising in the last one.
    for (int frame = 0; frame < 20; ++frame) {
        Advance(100);
        SndUpdate();
        float now = SndGetLoadFactor();
        EXPECT_GT(now, previous) << frame;
        EXPECT_LE(now - previous, 0.03f * 0.1f + 1e-6f) << frame;
        previous = now;
    }
}

TEST_F(SndMainTest, NoVoiceBudgetLeavesTheLoadFactorANumber) {
    m_device.voices2d = 32; // 2-D hardware voices, no 3-D ones: a budget of 0
    SndSetHardwareVoices(1);
    Start();
    // Here the voices in use cannot simply be divided by the budget: 0 / 0 is not a number, and
    // such a value would stay in the factor from frame to frame.
    ASSERT_EQ(SndGetMaxVoices(), 0u);
    SndUpdate();
    for (unsigned playing : {0u, 5u}) {
        SndSeamSetPlayingCounts(playing, 0);
        // Thirty frames are 3 s, and at 0.5 a second the fall from 1.0 to 0.1 takes 1.8 s.
        for (int frame = 0; frame < 30; ++frame) {
            Advance(100);
            SndUpdate();
            ASSERT_FALSE(std::isnan(SndGetLoadFactor())) << playing;
        }
        if (!playing) {
            EXPECT_EQ(SndGetLoadFactor(), 1.0f) << "nothing plays: no load";
        } else {
            // The factor stops within 0.1 of its target, so it need not reach 0 itself.
            EXPECT_LE(SndGetLoadFactor(), 0.1f + 1e-6f) << "anything playing is over budget";
        }
    }
}

// ---- type ramp and master volume ------------------------------------------------------------------

TEST_F(SndMainTest, TypeScaleRampsAtTheLevelsStepAndEndsAtTheTarget) {
    Start();
    SndUpdate();
    // Type 2 starts at the user volume of 0.8 alone, -193, with its scale still at full.
    EXPECT_EQ(SndGetTypeAttenuation(2), -193);
    SndSetTypeScale(2, 0.5f, 1000);
    std::vector<int32_t> seen = {SndGetTypeAttenuation(2)};
    // Frames of 10 ms are finer than level 2's ramp step of 40 ms, so a change between two steps
    // would show up. The loop runs 100 ms past the ramp to let it finish.
    for (int ms = 10; ms <= 1100; ms += 10) {
        Advance(10);
        SndUpdate();
        int32_t a = SndGetTypeAttenuation(2);
        if (seen.back() != a) {
            EXPECT_EQ(ms % 40, 0) << "changes only at a 40 ms step, not at " << ms;
            seen.push_back(a);
        }
    }
    // A ramp of 1000 ms in steps of 40 ms has 25 steps, so more than 20 different values must
    // appear. A jump to the target would leave only two.
    ASSERT_GT(seen.size(), 20u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), -602 - 193) << "the target's attenuation plus the user volume";
    EXPECT_EQ(SndGetTypeAttenuation(1), -193) << "other types stay";

    // The master volume reaches the types at a ramp step, not at the call.
    SndSetMasterVolume(0.5f);
    EXPECT_EQ(SndGetTypeAttenuation(1), -193) << "not before the next step";
    Advance(40);
    SndUpdate();
    EXPECT_EQ(SndGetTypeAttenuation(1), -602 - 193);
    // The master volume and the type's scale multiply, 0.5 * 0.5 = 0.25, or -1204. With the user
    // volume's -193 that makes -1397.
    EXPECT_EQ(SndGetTypeAttenuation(2), SndVolumeToAttenuation(0.25f) - 193);
    EXPECT_ASSERT_DEATH(SndSetTypeScale(5, 0.5f, 0), "type < SND_NUM_TYPES");
    EXPECT_ASSERT_DEATH(SndSetTypeScale(1, 1.5f, 0), "scale >= 0.0f && scale <= 1.0f");
}

// ---- globals and callbacks ------------------------------------------------------------------------

TEST_F(SndMainTest, MusicStateSetsItsTwoGlobals) {
    // The state and the id go into globals, and SndGetMusicState gives the same state back.
    SndSetMusicState(2, 77);
    EXPECT_EQ(SndGetGlobal(SND_GLOBAL_MUSIC_STATE), 2);
    EXPECT_EQ(SndGetGlobal(SND_GLOBAL_MUSIC_ID), 77);
    EXPECT_EQ(SndGetMusicState(), 2);
    SndSetMusicParam(5);
    EXPECT_EQ(SndGetGlobal(SND_GLOBAL_MUSIC_PARAM), 5);
    EXPECT_EQ(SndGetGlobal(0x12345678), 0) << "absent";
    SndSetGlobal(0x12345678, -4);
    SndSetGlobal(0x12345678, 9);
    EXPECT_EQ(SndGetGlobal(0x12345678), 9) << "overwritten";
}

// Callbacks are plain function pointers without a context argument, so they record here. The tests
// that use the list clear it first, since it outlives a test.
std::vector<int32_t> s_fired;
void RecordA(int32_t value) {
    s_fired.push_back(value);
}
// The added 1000 shows in the list which of the two functions ran.
void RecordB(int32_t value) {
    s_fired.push_back(1000 + value);
}

TEST_F(SndMainTest, TheEarliestCallbackOfAKeyFiresAndGoesFirst) {
    s_fired.clear();
    SndRegisterCallback(RecordA, 0xAB, 1);
    SndRegisterCallback(RecordB, 0xAB, 2);
    SndRegisterCallback(RecordB, 0xCD, 3);
    // Only the earliest entry of key 0xAB runs, giving 1. Unregistering removes that same entry,
    // so the next call gives 1002. After the second removal the key has no entry and firing it
    // does nothing, while 0xCD still gives 1003.
    SndFireCallback(0xAB);
    SndUnregisterCallback(0xAB);
    SndFireCallback(0xAB);
    SndUnregisterCallback(0xAB);
    SndFireCallback(0xAB);
    SndFireCallback(0xCD);
    EXPECT_EQ(s_fired, (std::vector<int32_t>{1, 1002, 1003}));
    EXPECT_ASSERT_DEATH(SndRegisterCallback(nullptr, 1, 0), "fn");
}

TEST_F(SndMainTest, InitClearsTheMusicAndDeviceGlobalsAndShutdownFreesAll) {
    // These are set before the start so that a zero afterwards proves that SndInit cleared them.
    for (uint32_t key : {SND_GLOBAL_DEV, SND_GLOBAL_MUSIC_STATE, SND_GLOBAL_MUSIC_ID, SND_GLOBAL_MUSIC_PARAM})
        SndSetGlobal(key, 5);
    SndSetGlobal(SND_GLOBAL_ASIO, 1);
    Start();
    for (uint32_t key : {SND_GLOBAL_DEV, SND_GLOBAL_MUSIC_STATE, SND_GLOBAL_MUSIC_ID, SND_GLOBAL_MUSIC_PARAM})
        EXPECT_EQ(SndGetGlobal(key), 0) << std::hex << key;
    EXPECT_EQ(SndGetGlobal(SND_GLOBAL_ASIO), 1) << "the start handler's option stays";
    s_fired.clear();
    SndRegisterCallback(RecordA, 0xAB, 1);
    SndShutdown();
    // The shutdown also drops the option that the start kept.
    EXPECT_EQ(SndGetGlobal(SND_GLOBAL_ASIO), 0);
    // The callback went with the shutdown, so firing its key finds nothing.
    SndFireCallback(0xAB);
    EXPECT_TRUE(s_fired.empty());
}

// ---- devices ----------------------------------------------------------------------------------------

TEST(SndNullDevice, AnswersNothingButItsNames) {
    SoundDevice* d = SndNullDevice();
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    EXPECT_FALSE(d->Init());
    EXPECT_FALSE(d->HasFailed());
    EXPECT_EQ(d->CreateSound(0, nullptr, 16, nullptr), 0u);
    EXPECT_EQ(d->DuplicateSound(1), 0u);
    // The counts are unsigned, so one check of their sum covers the three of them.
    EXPECT_EQ(d->GetNum2dHardwareVoices() + d->GetNum3dHardwareVoices() + d->GetEaxLevel(), 0u);
    void* first = &first;
    uint32_t bytes = 7;
    // Only the refusal matters here, so both regions can share one pointer and one size.
    EXPECT_FALSE(d->Lock(1, 0, 4, &first, &bytes, &first, &bytes));
}

TEST_F(SndMainTest, ConfigurationAndVoiceModeChooseTheDevice) {
    // Choice 0 follows the voice mode: the sound-engine device for software voices, DirectSound
    // for hardware voices. Choices 1, 2 and 3 name their device whatever the mode.
    const struct {
        uint32_t choice;
        bool hardwareMode;
        SoundDevice* expected;
    } cases[] = {
        {0, false, SndEngineDevice()}, {0, true, SndDSoundDevice()},  {1, false, SndEngineDevice()},
        {1, true, SndEngineDevice()},  {2, false, SndDSoundDevice()}, {2, true, SndDSoundDevice()},
        {3, false, SndMuteDevice()},   {3, true, SndMuteDevice()},
    };
    for (const auto& c : cases) {
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        m_device.chosen.clear();
        m_device.voices2d = 32;
        m_device.voices3d = 32;
        if (c.hardwareMode) {
            // A first run on hardware that mixes enough voices leaves the hardware mode.
            SndSetHardwareVoices(1);
            Start(SND_OUTPUT_ENGINE);
            SndShutdown();
            // The mode survives the shutdown, and the start below goes by it when the choice is 0.
            ASSERT_EQ(SndGetVoiceMode(), SND_VOICES_HARDWARE);
            m_device.chosen.clear();
        }
        Start(c.choice);
        // Exactly one device may be picked in a start.
        ASSERT_EQ(m_device.chosen.size(), 1u);
        EXPECT_EQ(m_device.chosen[0], c.expected) << "choice " << c.choice << " hardware " << c.hardwareMode;
        EXPECT_FALSE(SndIsOff());
        SndShutdown();
    }
    // "nosound": nothing is opened at all.
    SndResetForTests();
    SndSetDeviceHookForTests(Hook);
    m_device.chosen.clear();
    Start(SND_OUTPUT_NONE);
    EXPECT_TRUE(m_device.chosen.empty());
    EXPECT_TRUE(SndIsOff());
    // With sound off callers still get a device, the null one, and need no check for a null
    // pointer.
    EXPECT_EQ(SndGetDevice(), SndNullDevice());
}

TEST_F(SndMainTest, StartOrderAndTheSystemInformation) {
    m_device.voices2d = 48;
    m_device.voices3d = 31;
    m_device.eax = 3;
    m_device.name = "Loudspeaker Array Model 9000 Deluxe";
    m_device.vendor = "Acoustic Devices Incorporated";
    // This is set before the start because the device is told of it ahead of its Init.
    SndSetForceStereo(1);
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    EXPECT_EQ(m_device.Take(), "SetForceStereo(1)\n"
                               "Init -> 1\n"
                               "GetNum2dHardwareVoices -> 48\n"
                               "GetNum3dHardwareVoices -> 31\n"
                               "GetDeviceName\n"
                               "GetVendorName\n"
                               "GetEaxLevel -> 3\n"
                               "SetEnvironment\n" // software voices turn reverb off
                               "Set3dSettings(1.5, 0.3, 40, 480)\n");
    SysInfo info;
    OsGetSysInfo(&info);
    // The names are cut to fit their fields: 23 characters are left of the device's name and 15 of
    // the vendor's, each followed by the terminator.
    EXPECT_STREQ(info.soundName, "Loudspeaker Array Model");
    EXPECT_STREQ(info.soundText, "Acoustic Device");
    // One word packs three values: the EAX level in the lowest bits, the 2-D voices from bit 4 and
    // the 3-D voices from bit 16. Here it is 0x1F0303.
    EXPECT_EQ(info.soundWord, 3u | 48u << 4 | 31u << 16);
    EXPECT_TRUE(SndHasEax());
    EXPECT_TRUE(SndHas3dHardware());
    // The count is changed after the start and the answer changes with it, so SndHas3dHardware
    // asks the device at the call.
    m_device.voices3d = 15;
    EXPECT_FALSE(SndHas3dHardware()) << "more than 15 counts as 3-D hardware";
}

// The categories a file made end with the sound system: none is left behind (a leak
// the process's end reports), and a new start reads its file afresh.
TEST_F(SndMainTest, TheShutdownFreesTheCategoriesTheFileMade) {
    // The file is loaded before the start, and its categories must still be there after SndInit.
    SndCategoryLoad(ProfileTextWrite("Category.ini", "[music]\r\nMaxSounds=2\r\n[ui]\r\nSolo=1\r\n").c_str());
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    ASSERT_NE(SndCategoryFindExisting(SND_CATEGORY_MUSIC), nullptr);
    SndShutdown();
    // SndCategoryFindExisting does not create a category, so it can show that none is left.
    // SndCategoryFind below makes one when it is missing.
    EXPECT_EQ(SndCategoryFindExisting(SND_CATEGORY_MUSIC), nullptr);
    EXPECT_EQ(SndCategoryFindExisting(SndCategoryId("ui")), nullptr);
    // Made on first use after the shutdown, it has the built-in counts and no solo rules it.
    SndCategory* music = SndCategoryFind(SND_CATEGORY_MUSIC);
    // The file's limit was 2, so 8 shows that the category was built anew.
    EXPECT_EQ(music->GetAllowed(), 8);
}

TEST_F(SndMainTest, AFailingInitLogsAndLeavesTheNullDevice) {
    m_device.initResult = false;
    SndSetDeviceChoice(SND_OUTPUT_DSOUND);
    SndInit(1);
    // A device whose Init fails is still cleared and shut down, and its voice counts and names are
    // never asked for.
    EXPECT_EQ(m_device.Take(), "SetForceStereo(0)\n"
                               "Init -> 0\n"
                               "log: Sound failed to init\n"
                               "ClearFailed\n"
                               "Shutdown\n");
    EXPECT_TRUE(SndIsOff());
    // Playing with sound off is allowed. The sound is simply not active, and its handle is closed
    // as usual.
    HSound sound = SndPlay(u"x.mp3", 0);
    EXPECT_FALSE(SndIsActive(sound));
    HandleClose(sound);
}

TEST_F(SndMainTest, DevicesWithoutAGameWindowTurnSoundOff) {
    // Without the hook the real devices are started instead of the test device, and they fail
    // because no game window was set.
    SndSetDeviceHookForTests(nullptr);
    struct Case {
        uint32_t choice;
        const char* log;
    } cases[] = {
        {0, "log: Unable to initialize Tonal.\nlog: Sound failed to init\n"},
        {1, "log: Unable to initialize Tonal.\nlog: Sound failed to init\n"},
        {2, "log: Sound failed to init\n"},
    };
    for (const Case& c : cases) {
        m_device.calls.clear();
        SndSetDeviceChoice(c.choice);
        SndInit(1);
        EXPECT_TRUE(SndIsOff()) << c.choice;
        EXPECT_EQ(SndGetChosenDevice(), SndNullDevice()) << "no device kind is left behind";
        EXPECT_EQ(m_device.Take(), c.log) << c.choice;
    }
}

TEST_F(SndMainTest, ASeriousDeviceErrorTurnsSoundOff) {
    Start();
    m_device.failed = true;
    SndUpdate();
    // The device is asked for a failure after its Update, so the error is handled within the same
    // frame.
    EXPECT_EQ(m_device.Take(), "UpdateListener((0, 0, 0), (0, 1, 0))\n"
                               "Update\n"
                               "HasFailed -> 1\n"
                               "log: A serious sound error occurred, turning off sound.\n"
                               "ClearFailed\n"
                               "Shutdown\n");
    EXPECT_TRUE(SndIsOff());
    // A restart does not bring sound back after a serious error, and the empty log shows that no
    // device was even tried.
    SndReinit();
    EXPECT_EQ(m_device.Take(), "") << "sound stays off";
}

TEST_F(SndMainTest, ReinitRestartsOnTheNewlyChosenDevice) {
    Start(SND_OUTPUT_AUTO);
    SndObserverClear();
    HSound loop = SndPlay(u"loop.mp3", SND_FLAG_LOOPING);
    ASSERT_TRUE(SndIsActive(loop));
    m_device.chosen.clear();
    // The decoded data is loaded into one buffer and the sound plays on a duplicate of it. That is
    // why two releases follow in the restart.
    EXPECT_EQ(m_device.Take(), "CreateSound(0x0, 44100)\n"
                               "DuplicateSound(1)\n"
                               "Play(1, 0x20040010, -193)\n");
    // The restart closes the device and then runs the whole start sequence again, with the same
    // calls in the same order as a first start.
    SndReinit();
    // The loop ends, then the flushed cache lets its decoded buffer go, before the
    // device closes.
    EXPECT_EQ(m_device.Take(), "ReleaseSound(1)\n"
                               "ClearFailed\n"
                               "ReleaseSound(1)\n"
                               "Shutdown\n"
                               "SetForceStereo(0)\n"
                               "Init -> 1\n"
                               "GetNum2dHardwareVoices -> 0\n"
                               "GetNum3dHardwareVoices -> 0\n"
                               "GetDeviceName\n"
                               "GetVendorName\n"
                               "GetEaxLevel -> 0\n"
                               "SetEnvironment\n" // software voices turn reverb off
                               "Set3dSettings(1.5, 0.3, 40, 480)\n");
    ASSERT_EQ(m_device.chosen.size(), 1u);
    EXPECT_EQ(m_device.chosen[0], SndEngineDevice()) << "software voices";
    EXPECT_FALSE(SndIsActive(loop)) << "sounds end with the old device";
    HandleClose(loop);

    // Hardware voices allowed on hardware with enough voices: a setting that needs a
    // new device re-creates it, now the DirectSound kind.
    m_device.voices2d = 32;
    m_device.chosen.clear();
    // The choice is still automatic, so allowing hardware voices changes the device kind as well
    // as the voice mode. The device is re-created once, not once for each change.
    SndSetHardwareVoices(1);
    ASSERT_EQ(m_device.chosen.size(), 1u);
    EXPECT_EQ(m_device.chosen[0], SndDSoundDevice());
    // 32 2-D voices are enough for this mode even though the device reports no 3-D ones.
    EXPECT_EQ(SndGetVoiceMode(), SND_VOICES_HARDWARE);
    m_device.chosen.clear();
    SndSetHardwareVoices(1);
    EXPECT_TRUE(m_device.chosen.empty()) << "unchanged: no re-creation";
}

TEST_F(SndMainTest, DefaultsRestoreTheOptions) {
    Start();
    // The options are moved away from their defaults first, so that the values read below must
    // come from SndSetDefaults.
    SndSetBackgroundSound(1);
    SndSetReverb(1);
    SndSelectPreset(4);
    SndSetVolume(3, 0.2f);
    SndSetDefaults();
    EXPECT_EQ(SndGetBackgroundSound(), 0u);
    EXPECT_EQ(SndGetReverb(), 0u);
    EXPECT_EQ(SndGetHardwareVoices(), 0u);
    EXPECT_EQ(SndGetForceStereo(), 0u);
    EXPECT_EQ(SndGetPreset(), 2);
    // A volume of 0.2 would read -1397. The default 0.8 is back at once, without an update in
    // between.
    EXPECT_EQ(SndGetTypeAttenuation(3), -193);
}

} // namespace

} // namespace SndMainTestLocal
