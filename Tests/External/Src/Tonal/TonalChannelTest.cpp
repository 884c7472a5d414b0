// Tests of the channel object: the handle check behind the channel entry
// points, the setters and what they forward to the voices, start and stop
// (end delays, the priority list's tail, the system's stopSound and stopDSP,
// what a stop gives back) and the seeded variations of the defaults.
#include "Tests/External/Src/Tonal/TonalChannelFixture.h"

#include <cmath>

namespace TonalChannelTestLocal {

using namespace Tonal;

namespace {

// ---- handles -----------------------------------------------------------------------------------

TEST_F(TonalChannelTest, HandleCheckTable) {
    ChannelI* c = &m_sys->m_channels[2];
    // A handle holds the system's index in its top 4 bits, the channel's index in the next 12 and
    // a use count in the low 16. Masking the count off leaves the part that stays the same across
    // renewals.
    const uint32_t slot = c->m_handle & 0xFFFF0000u;
    // Init leaves the count at 1, so three renewals make it 4, enough to have handles one, two and
    // three behind.
    for (int i = 0; i < 3; ++i)
        c->renewHandle(true); // count 4
    const uint32_t current = c->m_handle;
    ASSERT_EQ(slot | 4u, current);
    // Exactly one behind is reported as an invalid handle, which is what a holder sees after its
    // sound has stopped. Any other difference, even one ahead, counts as a stolen channel. Index 8
    // is the first one out of range, as the channels run from 0 to 7.
    struct Case {
        const char* what;
        uint32_t handle;
        int result;
    } cases[] = {
        {"current", current, TONAL_OK},
        {"count 0 names the slot", slot, TONAL_OK},
        {"one behind", slot | 3u, TONAL_ERR_INVALID_HANDLE},
        {"two behind", slot | 2u, TONAL_ERR_CHANNEL_STOLEN},
        {"three behind", slot | 1u, TONAL_ERR_CHANNEL_STOLEN},
        {"ahead", slot | 5u, TONAL_ERR_CHANNEL_STOLEN},
        {"index at the channel count", (uint32_t)m_sys->m_index << 28 | 8u << 16 | 1u, TONAL_ERR_INVALID_HANDLE},
        {"no system of that index", 15u << 28 | 1u, TONAL_ERR_INVALID_HANDLE},
    };
    for (const Case& k : cases) {
        // A pointer that is neither null nor a channel, so a refusal has to write null itself to
        // pass.
        ChannelI* found = (ChannelI*)1;
        EXPECT_EQ(k.result, ChannelI::validate(k.handle, &found)) << k.what;
        EXPECT_EQ(k.result == TONAL_OK ? c : nullptr, found) << k.what;
    }
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, ChannelI::validate(current, nullptr));

    // A system that exists but has no channels yet.
    SystemI* bare = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&bare));
    ChannelI* found = nullptr;
    // The index leads to a real system, so the answer differs from that for an index with no
    // system behind it.
    EXPECT_EQ(TONAL_ERR_UNINITIALIZED, ChannelI::validate((uint32_t)bare->m_index << 28 | 1u, &found));
    // TearDown releases only m_sys, so this second system has to go here.
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(bare));
}

TEST_F(TonalChannelTest, TheCountWrapsToOneNeverZero) {
    ChannelI* c = &m_sys->m_channels[0];
    const uint32_t slot = c->m_handle & 0xFFFF0000u;
    // The count starts at 1, so 65,534 renewals take it to 65,535, the largest value 16 bits can
    // hold.
    for (int i = 0; i < 65534; ++i) {
        c->renewHandle(true);
        ASSERT_NE(0u, c->m_handle & 0xFFFF);
    }
    EXPECT_EQ(slot | 0xFFFFu, c->m_handle);
    // The next renewal skips 0, because a count of 0 passes the check whatever the current count
    // is. A channel with that count would leave its user with a handle that never goes stale.
    c->renewHandle(true);
    EXPECT_EQ(slot | 1u, c->m_handle) << "the 65,535th renewal";
    EXPECT_EQ(c->m_handle, c->m_startHandle);
    // Without start only the handle moves, counted from the start handle.
    c->renewHandle(false);
    // The count is taken from the start handle, 1 + 1 = 2, and the start handle stays as the base
    // for later renewals.
    EXPECT_EQ(slot | 2u, c->m_handle);
    EXPECT_EQ(slot | 1u, c->m_startHandle);
}

TEST_F(TonalChannelTest, StaleHandlesLeaveZeroOrFalseInTheEntryPointsOutputs) {
    ChannelI* c = playOn(recorder(), plain(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000));
    const uint32_t handle = c->m_handle;
    bool playing = false;
    EXPECT_EQ(TONAL_OK, TONAL_Channel_IsPlaying(handle, &playing));
    EXPECT_TRUE(playing);
    EXPECT_EQ(TONAL_OK, TONAL_Channel_Stop(handle));
    EXPECT_TRUE(isFree(c));
    // The channel was taken once, so its count was 2 while it played, and the stop moved it on to
    // 3.
    ASSERT_EQ(2u, handle & 0xFFFF);
    // The played handle is now one behind and the one with count 1 is two behind, which gives the
    // two different errors from the entry points as well.
    for (uint32_t stale : {handle, (handle & 0xFFFF0000u) | 1u}) {
        const int want = stale == handle ? TONAL_ERR_INVALID_HANDLE : TONAL_ERR_CHANNEL_STOLEN;
        // Starts at a value no answer would give, so the zero must have been written by the
        // failing call.
        unsigned int position = 99;
        EXPECT_EQ(want, TONAL_Channel_GetPosition(stale, &position, TONAL_UNIT_PCM));
        EXPECT_EQ(0u, position);
        playing = true;
        EXPECT_EQ(want, TONAL_Channel_IsPlaying(stale, &playing));
        EXPECT_FALSE(playing);
    }
}

// ---- setters -----------------------------------------------------------------------------------

TEST_F(TonalChannelTest, ValuesAreClampedBeforeTheyAreStored) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
    EXPECT_EQ(TONAL_OK, c->setVolume(1.5f, false));
    EXPECT_EQ(1.0f, c->m_volume);
    EXPECT_EQ(TONAL_OK, c->setPan(-3.0f, true));
    EXPECT_EQ(-1.0f, c->m_pan);
    EXPECT_EQ(-1.0f, v->last("pan")->value);
    EXPECT_EQ(TONAL_OK, c->setFrequency(50.0f));
    EXPECT_EQ(100.0f, c->m_frequency) << "the base voice allows 100 to 1,000,000 Hz";
    EXPECT_EQ(100.0f, v->last("frequency")->value);
    // Speaker mix levels run from 0 to 5, so 6 and 5.5 come down to 5 and -1 goes up to 0, while
    // the others pass unchanged.
    const float mix[8] = {6.0f, -1.0f, 2.5f, 0.0f, 5.0f, 5.5f, 0.25f, 1.0f};
    EXPECT_EQ(TONAL_OK, c->setSpeakerMix(mix, true));
    const float want[8] = {5.0f, 0.0f, 2.5f, 0.0f, 5.0f, 5.0f, 0.25f, 1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(want[i], c->m_speakerMix[i]) << i;
    // m_mode2D tells which of the three ways of placing the sound was used last: 0 for pan, 1 for
    // a speaker mix, 2 for speaker levels. A change of group or mode sends that one to the voices
    // again.
    EXPECT_EQ(1, c->m_mode2D);
}

TEST_F(TonalChannelTest, ASoftwareVoicePlaysBackwardsAtANegativeFrequency) {
    ChannelI* c = playOn(softwareVoice(0), sample(4000));
    // The limits come from the voice. -50 would be raised to 100 on the base voice, but a software
    // voice takes it as it is, and the wave table unit then runs with direction 1, which is
    // backwards.
    EXPECT_EQ(TONAL_OK, c->setFrequency(-50.0f));
    EXPECT_EQ(-50.0f, c->m_frequency);
    ChannelSoftware* v = (ChannelSoftware*)c->m_realChannels[0];
    ASSERT_NE(nullptr, v->m_waveTable);
    EXPECT_EQ(1, v->m_waveTable->m_direction);
}

TEST_F(TonalChannelTest, PanOnA3DChannelIsOnlyStored) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_3D, 1000));
    // Set by hand so that the check below shows setPan choosing pan mode even when it sends
    // nothing to the voice.
    c->m_mode2D = 1;
    v->calls.clear();
    EXPECT_EQ(TONAL_OK, c->setPan(0.5f, true));
    EXPECT_EQ(0.5f, c->m_pan);
    EXPECT_EQ(0, c->m_mode2D);
    EXPECT_EQ(nullptr, v->last("pan"));
}

TEST_F(TonalChannelTest, ThreeDOperationsNeedA3DChannel) {
    ChannelI* flat = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    const float p[3] = {1, 2, 3};
    EXPECT_EQ(TONAL_ERR_NEEDS_3D, flat->set3DAttributes(p, p));
    EXPECT_EQ(TONAL_ERR_NEEDS_3D, flat->set3DMinMaxDistance(1.0f, 2.0f));
    ChannelI* solid = playOn(recorder(), plain(TONAL_MODE_3D, 1000));
    // The minimum may not exceed the maximum nor be negative. Both refusals come from a channel
    // that does accept distances, so they are about the values alone.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, solid->set3DMinMaxDistance(2.0f, 1.0f));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, solid->set3DMinMaxDistance(-1.0f, 1.0f));
    EXPECT_EQ(TONAL_OK, solid->set3DMinMaxDistance(2.0f, 20.0f));
    EXPECT_EQ(2.0f, solid->m_minDistance);
    EXPECT_EQ(20.0f, solid->m_maxDistance);
}

class TonalChannelQuad : public TonalChannelTest {
protected:
    void SetUp() override {
        // Has to precede the base SetUp, which passes the mode on before it initialises the
        // system.
        m_speakerMode = 3;
        TonalChannelTest::SetUp();
    }
};

TEST_F(TonalChannelQuad, SpeakerLevelsUseTheQuadColumns) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
    // The matrix keeps one run of m_maxInputChannels floats per output speaker, so the level of
    // input i in column s is at i + s * stride.
    const int stride = m_sys->m_maxInputChannels;
    const float levels[2] = {0.5f, 2.0f};
    // Quad has neither a centre (2) nor a low-frequency speaker (3), so speakers 4 and 5 move up
    // to columns 2 and 3.
    EXPECT_EQ(TONAL_OK, c->setSpeakerLevels(4, levels, 2, true));
    ASSERT_NE(nullptr, c->m_speakerLevels);
    EXPECT_EQ(0.5f, c->m_speakerLevels[0 + 2 * stride]) << "speaker 4 is column 2";
    EXPECT_EQ(1.0f, c->m_speakerLevels[1 + 2 * stride]) << "clamped to 1";
    EXPECT_EQ(2, c->m_mode2D);
    EXPECT_EQ(4.0f, v->last("levels")->value);
    float back[2] = {};
    EXPECT_EQ(TONAL_OK, c->getSpeakerLevels(4, back, 2));
    EXPECT_EQ(0.5f, back[0]);
    EXPECT_EQ(TONAL_ERR_INVALID_SPEAKER, c->setSpeakerLevels(2, levels, 2, true)) << "quad has no centre";
    std::vector<float> many(stride + 1, 0.5f);
    // The count may equal the stride but not exceed it, since one more level would land in the
    // next speaker's run.
    EXPECT_EQ(TONAL_ERR_TOO_MANY_CHANNELS, c->setSpeakerLevels(0, many.data(), stride + 1, true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->setSpeakerLevels(0, nullptr, 1, true));
}

class TonalChannelSurround : public TonalChannelTest {
protected:
    void SetUp() override {
        // Like the quad mode, this must be set before the base SetUp uses it.
        m_speakerMode = 4;
        TonalChannelTest::SetUp();
    }
};

// Surround has five outputs (front left, right, centre, back left, right):
// the back speakers keep the rows after the fronts, inside the matrix.
TEST_F(TonalChannelSurround, BackSpeakersStayInsideTheMatrix) {
    ChannelI* c = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    const int stride = m_sys->m_maxInputChannels;
    ASSERT_EQ(5, m_sys->m_speakerLevelsPool.speakerCount());
    const float levels[1] = {0.5f};
    // Only the low-frequency speaker (3) is absent here, so speaker 5 takes column 4, the last of
    // the five. Using 5 itself as the column would write past the end of the matrix.
    EXPECT_EQ(TONAL_OK, c->setSpeakerLevels(5, levels, 1, true));
    EXPECT_EQ(0.5f, c->m_speakerLevels[4 * stride]);
    EXPECT_EQ(TONAL_OK, c->setSpeakerLevels(4, levels, 1, true));
    EXPECT_EQ(0.5f, c->m_speakerLevels[3 * stride]);
    EXPECT_EQ(TONAL_ERR_INVALID_SPEAKER, c->setSpeakerLevels(3, levels, 1, true)) << "no low-frequency speaker";
    EXPECT_EQ(TONAL_ERR_INVALID_SPEAKER, c->setSpeakerLevels(6, levels, 1, true));
}

TEST_F(TonalChannelTest, MuteFollowsTheGroupsAboveTheChannel) {
    ChannelGroupI* parent = nullptr;
    ChannelGroupI* child = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("parent", &parent));
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("child", &child));
    ASSERT_EQ(TONAL_OK, parent->addGroup(child));
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
    // The channel sits two levels below the parent, so a mute there reaches it only by passing
    // through the child group.
    ASSERT_EQ(TONAL_OK, c->setChannelGroup(child, true));
    ASSERT_EQ(TONAL_OK, c->setVolume(0.7f, false));

    ASSERT_EQ(TONAL_OK, parent->setMute(true));
    EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE);
    // Clearing the channel's own mute makes it look at the groups above again. The parent is still
    // muted, so the voice is sent volume 0 and not 0.7.
    EXPECT_EQ(TONAL_OK, c->setMute(false));
    EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE) << "the muted group above keeps it silent";
    EXPECT_EQ(0.0f, v->last("volume")->value);

    // The group is released first, so that the channel's own mute is the only one acting in the
    // steps that follow.
    ASSERT_EQ(TONAL_OK, parent->setMute(false));
    EXPECT_EQ(TONAL_OK, c->setMute(true));
    EXPECT_EQ(0.0f, v->last("volume")->value);
    EXPECT_EQ(TONAL_OK, c->setMute(false));
    EXPECT_FALSE(c->m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE);
    // Muting sends 0 to the voice without touching the stored volume, which is how 0.7 can return.
    EXPECT_FLOAT_EQ(0.7f, v->last("volume")->value) << "the stored volume comes back";
    bool mute = true;
    EXPECT_EQ(TONAL_OK, c->getMute(&mute));
    EXPECT_FALSE(mute);
}

TEST_F(TonalChannelTest, DelaysByType) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
    v->calls.clear();
    // The end delay is in milliseconds and comes from the second argument; the third, 7, is not
    // used for it.
    EXPECT_EQ(TONAL_OK, c->setDelay(0, 250, 7));
    EXPECT_EQ(250u, c->m_endDelayMs);
    EXPECT_TRUE(v->calls.empty()) << "an end delay tells the voices nothing";
    // The start and end clocks are 64-bit values made of a high and a low word: 2 and 5 give 2 *
    // 4,294,967,296 + 5. Each makes the voices apply the delay again.
    EXPECT_EQ(TONAL_OK, c->setDelay(1, 2, 5));
    EXPECT_EQ((uint64_t)2 << 32 | 5, c->m_startClock);
    EXPECT_EQ(TONAL_OK, c->setDelay(2, 0, 9000));
    EXPECT_EQ(9000u, c->m_endClock);
    EXPECT_EQ((std::vector<std::string>{"delay", "delay"}), v->order());
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->setDelay(3, 1, 1));
}

TEST_F(TonalChannelTest, ChangingGroupReappliesEveryOutputSettingInOrder) {
    ChannelGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("g", &group));
    struct Case {
        int mode2D;
        const char* mix;
    } cases[] = {{0, "pan"}, {1, "mix"}, {2, "levels"}};
    // Every case starts on a new voice and channel, so each sees only the calls of its own way of
    // placing the sound.
    for (const Case& k : cases) {
        RecordingVoice* v = recorder();
        ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
        const float mix[8] = {0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
        const float levels[1] = {0.5f};
        if (k.mode2D == 1)
            c->setSpeakerMix(mix, true);
        if (k.mode2D == 2)
            c->setSpeakerLevels(1, levels, 1, true);
        // Drops what play and the mix setters sent, leaving only the calls the change of group
        // makes.
        v->calls.clear();
        ASSERT_EQ(TONAL_OK, c->setChannelGroup(group, true));
        EXPECT_EQ(group, c->m_group);
        // The volume goes out twice, first for the mute state and then for the volume itself. The
        // voice is moved before anything else, so the settings reach it in its new group.
        std::vector<std::string> want = {"group", "volume", "paused", "volume"};
        // Only speaker 1 was given levels, but all of the matrix is sent again, one call per
        // speaker, and this system has two.
        if (k.mode2D == 2) {
            want.push_back("levels"); // speaker 0
            want.push_back("levels"); // speaker 1
        } else {
            want.push_back(k.mix);
        }
        want.push_back("frequency");
        EXPECT_EQ(want, v->order()) << "mute, pause, volume, " << k.mix << ", frequency";
        c->stop();
    }
}

TEST_F(TonalChannelTest, ModeChangesReapplyTheMixOrForceA3DRecompute) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_SOFTWARE | TONAL_MODE_3D, 1000));
    // Stored directly, so no pan has reached the voice yet and the one recorded below must come
    // from the change of mode.
    c->m_pan = 0.25f;
    v->calls.clear();
    ASSERT_EQ(TONAL_OK, c->setMode(TONAL_MODE_2D));
    EXPECT_EQ((std::vector<std::string>{"volume", "pan"}), v->order());
    EXPECT_EQ(0.25f, v->last("pan")->value);

    const float where[3] = {3, 4, 5};
    ASSERT_EQ(TONAL_OK, c->setMode(TONAL_MODE_3D));
    ASSERT_EQ(TONAL_OK, c->set3DAttributes(where, nullptr));
    // Cleared by hand because setting a position may raise it too. After this only the change of
    // mode back to 3D can have set it.
    c->m_flags &= ~TONAL_CHANNEL_3D_CHANGED;
    ASSERT_EQ(TONAL_OK, c->setMode(TONAL_MODE_2D));
    ASSERT_EQ(TONAL_OK, c->setMode(TONAL_MODE_3D));
    EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_3D_CHANGED) << "the next update recomputes";
    EXPECT_EQ(3.0f, c->m_position3D[0]) << "the position itself is kept";
}

// ---- lifecycle ---------------------------------------------------------------------------------

TEST_F(TonalChannelTest, PlayRefusals) {
    // Taken but not started, so the channel has a voice and the refusals below are about the sound
    // alone.
    ChannelI* c = take(recorder());
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->play(nullptr, false, true, false));
    SoundI* parent = plain(TONAL_MODE_2D, 1000);
    parent->m_subSoundCount = 2;
    EXPECT_EQ(TONAL_ERR_SUBSOUNDS, c->play(parent, false, true, false)) << "sub-sounds without a sentence";
    // Back to no sub-sounds, so that the next refusal can only be due to the channel.
    parent->m_subSoundCount = 0;
    // take hands out the first free channel, so the last one has no voice yet, and play answers
    // with a handle error.
    ChannelI* none = &m_sys->m_channels[7];
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, none->play(parent, false, true, false));
}

TEST_F(TonalChannelTest, AStopWithAnEndDelayKeepsSoundingUntilTheDelayIsUsedUp) {
    ChannelI* c = playOn(recorder(), plain(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000));
    ASSERT_EQ(TONAL_OK, c->setDelay(0, 250, 0));
    // With these options the stop honours the end delay. The plain stop used elsewhere in these
    // tests frees the channel at once.
    const ChannelI::StopOptions withDelay = {true, true, true, true, true, true, false, true};
    EXPECT_EQ(TONAL_OK, c->stop(withDelay));
    EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_STOP_PENDING);
    // The handle stays valid during the delay, so the loop asks through the public entry point as
    // a user would.
    const uint32_t handle = c->m_handle;
    // Each update takes 100 ms from the 250: 150 are left after the first and 50 after the second.
    // The third uses up the rest and stops the channel for good.
    for (int i = 0; i < 2; ++i) {
        updateAfter(100);
        bool playing = false;
        EXPECT_EQ(TONAL_OK, TONAL_Channel_IsPlaying(handle, &playing));
        EXPECT_TRUE(playing) << "after " << (i + 1) * 100 << " ms";
        EXPECT_FALSE(isFree(c));
    }
    updateAfter(100);
    EXPECT_TRUE(isFree(c)) << "250 ms used up";
    bool playing = true;
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, TONAL_Channel_IsPlaying(handle, &playing));
}

TEST_F(TonalChannelTest, AnEndedSoundWithAnEndDelayStillPlaysAndMarksTheStop) {
    RecordingVoice* v = recorder();
    ChannelI* c = playOn(v, plain(TONAL_MODE_2D, 1000));
    ASSERT_EQ(TONAL_OK, c->setDelay(0, 40, 0));
    // Clearing the flags by hand is how a recording voice comes to its end, since it has no
    // position of its own that could reach one.
    v->m_flags &= ~(TONAL_REALCHANNEL_PLAYING | TONAL_REALCHANNEL_RESERVED); // the sound ended
    bool playing = false;
    // The question is not a plain read: it finds the voice ended, sees the delay, marks the stop
    // as pending and answers true until the delay has passed.
    EXPECT_EQ(TONAL_OK, c->isPlaying(&playing));
    EXPECT_TRUE(playing);
    EXPECT_TRUE(c->m_flags & TONAL_CHANNEL_STOP_PENDING);
    // 10 of the 40 ms are left after this update, and the next one uses them up.
    updateAfter(30);
    EXPECT_FALSE(isFree(c));
    updateAfter(30);
    EXPECT_TRUE(isFree(c));
}

TEST_F(TonalChannelTest, AnEndedChannelMovesToTheTailWithNoKey) {
    RecordingVoice* ending = recorder();
    ChannelI* a = playOn(ending, plain(TONAL_MODE_2D, 1000));
    ChannelI* b = playOn(recorder(), plain(TONAL_MODE_2D, 1000));
    // Setting the volume places the channel in the list again, so the order is known before the
    // sound ends.
    ASSERT_EQ(TONAL_OK, b->setVolume(0.5f, false)); // quieter: behind a
    ASSERT_EQ((std::vector<ChannelI*>{a, b}), sortedOrder());
    ending->m_flags &= ~(TONAL_REALCHANNEL_PLAYING | TONAL_REALCHANNEL_RESERVED);
    bool playing = true;
    // There is no end delay this time, so the same question answers false and moves the channel to
    // the tail. Nothing is moved until somebody asks or an update runs.
    EXPECT_EQ(TONAL_OK, a->isPlaying(&playing));
    EXPECT_FALSE(playing);
    EXPECT_EQ(TONAL_SORTKEY_NONE, a->m_sortKey);
    EXPECT_EQ((std::vector<ChannelI*>{b, a}), sortedOrder()) << "first to be taken";
}

TEST_F(TonalChannelTest, StopSoundAndStopDSPStopOnlyTheirChannels) {
    // The channels of the two sounds alternate, so a stop that skipped a neighbour or ran on too
    // far would show.
    SoundI* s = plain(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000);
    SoundI* t = plain(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000);
    ChannelI* s1 = playOn(emulatedVoice(0), s);
    ChannelI* t1 = playOn(emulatedVoice(1), t);
    ChannelI* s2 = playOn(emulatedVoice(2), s);
    ChannelI* t2 = playOn(emulatedVoice(3), t);
    EXPECT_EQ(2, s->m_numPlaying);
    EXPECT_EQ(TONAL_OK, m_sys->stopSound(s));
    EXPECT_TRUE(isFree(s1));
    EXPECT_TRUE(isFree(s2));
    EXPECT_FALSE(isFree(t1));
    EXPECT_FALSE(isFree(t2));
    EXPECT_EQ(0, s->m_numPlaying);

    DSPI* head = nullptr;
    ASSERT_EQ(TONAL_OK, t2->getDSPHead(&head));
    ASSERT_NE(nullptr, head);
    // The head unit is enough to find the channel, although the channel was started with a sound
    // and not with a unit.
    EXPECT_EQ(TONAL_OK, m_sys->stopDSP(head));
    EXPECT_TRUE(isFree(t2));
    EXPECT_FALSE(isFree(t1));
}

// Releasing a unit that a channel plays stops that channel at once, not at
// the next update: nothing is left to read the unit once its memory is gone.
TEST_F(TonalChannelTest, ReleasingAPlayedUnitStopsItsChannelAtOnce) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    strncpy(d.name, "played", sizeof(d.name) - 1);
    d.version = 0x10100;
    d.category = TONAL_DSP_CATEGORY_FILTER;
    d.format = 5;
    const struct {
        const char* what;
        bool software;
    } cases[] = {{"software voice", true}, {"emulated voice", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DSPI* unit = nullptr;
        ASSERT_EQ(TONAL_OK, m_sys->createDSP(&d, &unit));
        // Only the voice is set up here, because the channel will play a unit and has no sound.
        ChannelI* channel = take(c.software ? softwareVoice(0) : emulatedVoice(0));
        ASSERT_EQ(TONAL_OK, channel->playDSP(unit, false, true, false));
        DSPI* played = nullptr;
        // Makes sure that the channel really holds this unit; otherwise the stop below would prove
        // nothing.
        ASSERT_EQ(TONAL_OK, channel->getCurrentDSP(&played));
        ASSERT_EQ(unit, played);
        ASSERT_FALSE(isFree(channel));
        ASSERT_EQ(TONAL_OK, unit->release(true));
        EXPECT_TRUE(isFree(channel));
        // The unit is gone by now. The update walks the channels and the mixer, and would fail
        // here if one of them still pointed at it.
        ASSERT_EQ(TONAL_OK, m_sys->update());
    }
}

TEST_F(TonalChannelTest, AStoppedChannelGivesBackItsVoicesAndItsMatrix) {
    SoundI* s = plain(TONAL_MODE_2D, 1000);
    // Kept apart from the channel, like the matrix below, because stop clears the channel's
    // pointers and both have to be looked at afterwards.
    RealChannel* voice = emulatedVoice(0);
    ChannelI* c = playOn(voice, s);
    const float levels[1] = {0.5f};
    ASSERT_EQ(TONAL_OK, c->setSpeakerLevels(0, levels, 1, true));
    float* matrix = c->m_speakerLevels;
    ASSERT_NE(nullptr, matrix);
    ASSERT_EQ(TONAL_OK, c->stop());
    EXPECT_EQ(nullptr, voice->m_sound);
    EXPECT_EQ(nullptr, voice->m_owner);
    EXPECT_EQ(nullptr, c->m_realChannels[0]);
    EXPECT_EQ(nullptr, c->m_speakerLevels);
    EXPECT_EQ(m_sys->m_masterChannelGroup, c->m_group);
    bool lent = false;
    // The pool is searched by address, as the channel no longer knows its matrix. The entry stays
    // in the pool and only its inUse mark tells whether it is lent.
    for (int i = 0; i < m_sys->m_speakerLevelsPool.m_entryCount; ++i)
        if (m_sys->m_speakerLevelsPool.m_entries[i].levels == matrix)
            lent = m_sys->m_speakerLevelsPool.m_entries[i].inUse != 0;
    EXPECT_FALSE(lent) << "the matrix is back in the pool";
    int inUse = -1;
    m_sys->m_emulatedOutput->m_channelPool->getInUse(&inUse);
    EXPECT_EQ(0, inUse);
    RealChannel* again = nullptr;
    int found = 0;
    // An index of -1 asks for any free voice. The pool gives the first one it finds, which is this
    // voice if the stop returned it.
    EXPECT_EQ(TONAL_OK, m_sys->m_emulatedOutput->m_channelPool->allocate(&again, -1, 1, &found, false));
    EXPECT_EQ(voice, again) << "the voice is free again";
    // No channel owns this voice, so TearDown would not give it back, and its marks are cleared
    // here.
    again->m_flags &= ~(TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED);
}

// ---- sentences ---------------------------------------------------------------------------------

// A sentence of sub-sounds 100, 150 and 80 samples long, played in the order
// 2, 0, 1: the sentence units seek by entry and by place inside the current
// entry, and the voice is told the entry the seek lands in.
TEST_F(TonalChannelTest, SentenceUnitsSeekByEntry) {
    // In playing order the entries are 80, 100 and 150 samples long. They start at 0, 80 and 180
    // and together make the 330 set on the parent below.
    const unsigned int lengths[3] = {100, 150, 80};
    const int order[3] = {2, 0, 1};
    const unsigned int oneShot = TONAL_MODE_SOFTWARE | TONAL_MODE_2D | TONAL_MODE_LOOP_OFF;
    SampleSoftware* parent = sample(4, oneShot);
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(TONAL_OK, parent->allocateSubSounds(3));
    for (int i = 0; i < 3; ++i) {
        SampleSoftware* sub = sample(lengths[i], oneShot);
        ASSERT_NE(nullptr, sub);
        // sample() has listed the sub-sound for release in TearDown. It has to leave the list, or
        // it would be released a second time after its parent.
        m_sounds.pop_back(); // released with its parent
        ASSERT_EQ(TONAL_OK, parent->setSubSound(i, sub));
    }
    ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(order, 3));
    parent->m_length = 330;
    parent->m_loopLength = 330;
    RealChannel* voice = softwareVoice(0);
    // Started paused, so only the seeks move the voice and the positions below are exact.
    ChannelI* c = playOn(voice, parent, true);
    ASSERT_EQ(parent, voice->m_sound);
    EXPECT_EQ(0, voice->m_sentenceEntry);

    // The cases build on each other: each seeks from where the last one left the voice, and a
    // refused seek has to leave position and entry unchanged. The 20 bytes are 10 samples of 16
    // bits, which gives 180 + 10 = 190.
    struct Case {
        const char* what;
        unsigned int position, unit;
        int result;
        unsigned int absolute; // where the voice then stands, in samples
        int entry;
    } cases[] = {
        {"entry 1 starts after the 80 samples of entry 0", 1, TONAL_UNIT_SENTENCE_SUBSOUND, TONAL_OK, 80, 1},
        {"inside the current entry (1)", 40, TONAL_UNIT_SENTENCE_PCM, TONAL_OK, 120, 1},
        {"beyond the current entry", 101, TONAL_UNIT_SENTENCE_PCM, TONAL_ERR_INVALID_PARAM, 120, 1},
        {"an entry at the entry count", 3, TONAL_UNIT_SENTENCE_SUBSOUND, TONAL_ERR_INVALID_PARAM, 120, 1},
        {"a plain seek into the last entry", 200, TONAL_UNIT_PCM, TONAL_OK, 200, 2},
        {"inside the last entry, in bytes", 20, TONAL_UNIT_SENTENCE_PCMBYTES, TONAL_OK, 190, 2},
        {"back to the first entry", 0, TONAL_UNIT_SENTENCE_SUBSOUND, TONAL_OK, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.result, c->setPosition(k.position, k.unit)) << k.what;
        unsigned int at = 0, entry = 99, within = 0, sub = 99;
        ASSERT_EQ(TONAL_OK, c->getPosition(&at, TONAL_UNIT_PCM));
        ASSERT_EQ(TONAL_OK, c->getPosition(&entry, TONAL_UNIT_SENTENCE));
        ASSERT_EQ(TONAL_OK, c->getPosition(&within, TONAL_UNIT_SENTENCE_PCM));
        ASSERT_EQ(TONAL_OK, c->getPosition(&sub, TONAL_UNIT_SENTENCE_SUBSOUND));
        EXPECT_EQ(k.absolute, at) << k.what;
        EXPECT_EQ((unsigned int)k.entry, entry) << k.what;
        EXPECT_EQ(k.entry, voice->m_sentenceEntry) << k.what;
        // The place inside the entry is the absolute position less the lengths of the entries
        // before it: at 190 in entry 2 that is 190 - (80 + 100) = 10.
        unsigned int before = 0;
        for (int e = 0; e < k.entry; ++e)
            before += lengths[order[e]];
        EXPECT_EQ(k.absolute - before, within) << k.what;
        // The entry counts places in the sentence, while this unit names the sub-sound played
        // there: entry 1 is sub-sound 0.
        EXPECT_EQ((unsigned int)order[k.entry], sub) << k.what;
    }

    // Without a sentence the sentence units have nothing to count in.
    ChannelI* plainChannel = playOn(softwareVoice(1), sample(100), true);
    unsigned int out = 7;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, plainChannel->setPosition(0, TONAL_UNIT_SENTENCE_SUBSOUND));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, plainChannel->setPosition(0, TONAL_UNIT_SENTENCE_PCM));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, plainChannel->getPosition(&out, TONAL_UNIT_SENTENCE));
}

// ---- variations --------------------------------------------------------------------------------

TEST_F(TonalChannelTest, VariationsMoveTheDefaultsByTheSeededGenerator) {
    SoundI* s = plain(TONAL_MODE_2D, 1000);
    s->m_defaultFrequency = 22050.0f;
    s->m_defaultVolume = 0.5f;
    s->m_defaultPan = 0.1f;
    // Two of the cases hold a zero, because a default without variation must not use up a random
    // number. Drawing one anyway would shift the values for those after it.
    struct Case {
        float frequency, volume, pan;
    } cases[] = {{1000.0f, 0.2f, 0.25f}, {0.0f, 0.3f, 0.0f}, {500.0f, 0.0f, 0.4f}};
    for (uint32_t seed : {1u, 77u, 123456u}) {
        for (const Case& k : cases) {
            s->m_frequencyVariation = k.frequency;
            s->m_volumeVariation = k.volume;
            s->m_panVariation = k.pan;
            // The draws the channel will make, in order.
            channelRandomSeed(seed);
            float frequency = 22050.0f, volume = 0.5f, pan = 0.1f;
            // The draw is scaled to lie around 0: 24,576 gives 24,576 / 16,384 - 1 = 0.5, so a
            // variation of 1000 adds 500 Hz.
            if (k.frequency > 0)
                frequency += ((float)channelRandom() / 16384.0f - 1.0f) * k.frequency;
            if (k.volume > 0)
                volume += ((float)channelRandom() / 16384.0f - 1.0f) * k.volume;
            // The divisor is half as large, so the same draw gives 24,576 / 8,192 - 2 = 1 and the
            // pan moves by its full variation.
            if (k.pan > 0)
                pan += ((float)channelRandom() / 8192.0f - 2.0f) * k.pan;
            // Seeding again makes the channel draw the same numbers that were just used for the
            // expected values. Nothing else may draw between here and play.
            channelRandomSeed(seed);
            ChannelI* c = playOn(recorder(), s);
            EXPECT_FLOAT_EQ(frequency, c->m_frequency) << seed;
            // The channel clamps what the variation produces, so the expected value gets the same
            // limits, 0 to 1 here and -1 to 1 for the pan.
            EXPECT_FLOAT_EQ(std::fmin(1.0f, std::fmax(0.0f, volume)), c->m_volume) << seed;
            EXPECT_FLOAT_EQ(std::fmin(1.0f, std::fmax(-1.0f, pan)), c->m_pan) << seed;
            EXPECT_LE(std::fabs(c->m_pan - 0.1f), 2 * k.pan + 1e-6f) << "pan moves by up to twice its variation";
            // Three seeds with three cases make nine starts on a system with eight channels, so
            // each channel has to be returned before the next is taken.
            c->stop();
        }
    }
}

} // namespace

} // namespace TonalChannelTestLocal
