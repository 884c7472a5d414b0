// Tests of the emulated voice (its position through time, loops and ends,
// the start delay, long stalls) and of the system update's passes on real
// channels: promotion onto a freed voice, taking voices from less important
// channels, and sound groups that fade their excess channels.
#include "Tests/External/Src/Tonal/TonalChannelFixture.h"

namespace TonalChannelEmulatedTestLocal {

using namespace Tonal;

namespace {

// The tests on this fixture mostly call the channel's own update with a number of milliseconds
// instead of the system's, so each step has an exact length: at 44,100 Hz, 100 ms is 4,410 frames.
class TonalEmulated : public TonalChannelTest {
protected:
    // A channel on emulated voice i playing a data-less sound of `length`
    // frames at 44,100 Hz.
    ChannelI* onEmulated(int i, unsigned int mode, unsigned int length) {
        return playOn(emulatedVoice(i), plain(mode, length));
    }
    // EXPECT is used because a fatal ASSERT cannot sit in a function that returns a value. If the
    // call fails, the test is marked failed and goes on with whatever p holds.
    unsigned int position(ChannelI* c) {
        unsigned int p = 0;
        EXPECT_EQ(TONAL_OK, c->getPosition(&p, TONAL_UNIT_PCM));
        return p;
    }
    // Reads the voice's flag directly, because asking the channel with isPlaying can itself change
    // its state once the sound has ended. The channel must still hold its voice: after stop,
    // m_realChannels[0] is null.
    bool voicePlays(ChannelI* c) { return (c->m_realChannels[0]->m_flags & TONAL_REALCHANNEL_PLAYING) != 0; }
};

TEST_F(TonalEmulated, AOneShotStopsAtItsLengthAfterTheTimeItHadLeft) {
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_OFF, 44100);
    ASSERT_EQ(TONAL_OK, c->setPosition(44100 - 22050, TONAL_UNIT_PCM)); // 500 ms before the end
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(TONAL_OK, c->update(100));
        EXPECT_EQ(22050u + 4410u * i, position(c));
        EXPECT_TRUE(voicePlays(c)) << i * 100 << " ms";
    }
    // Four steps have brought the position from 22,050 to 39,690. This fifth one adds 4,410 and
    // lands exactly on 44,100, so reaching the length already ends the sound. The position then
    // rests at the length and stays readable, since the channel has not been stopped.
    ASSERT_EQ(TONAL_OK, c->update(100));
    EXPECT_EQ(44100u, position(c));
    EXPECT_FALSE(voicePlays(c));
    // Starts as true so that a call that leaves its output alone would fail the check.
    bool playing = true;
    EXPECT_EQ(TONAL_OK, c->isPlaying(&playing));
    EXPECT_FALSE(playing);
}

TEST_F(TonalEmulated, AnEndlessLoopKeepsWrappingInsideTheLoop) {
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 5000);
    // The end point is inclusive: 1000 to 1999 is a loop of 1,000 frames, so frame 2000 is the
    // first one outside it.
    ASSERT_EQ(TONAL_OK, c->setLoopPoints(1000, TONAL_UNIT_PCM, 1999, TONAL_UNIT_PCM));
    ASSERT_EQ(TONAL_OK, c->setLoopCount(-1));
    int64_t model = 0;
    for (int i = 0; i < 50; ++i) {
        // 37 ms is 1,631.7 frames. The fraction is dropped at every update and not carried over,
        // which is why the model adds a whole 1,631 each time.
        ASSERT_EQ(TONAL_OK, c->update(37)); // 1,631 samples
        model += 1631;
        // A single step is longer than the loop, so one subtraction may not be enough. The second
        // update goes from 1631 to 3262, which comes back to 2262 and then to 1262.
        while (model >= 2000)
            model -= 1000;
        EXPECT_EQ((unsigned int)model, position(c)) << "update " << i;
        EXPECT_GE(position(c), 1000u);
        EXPECT_LT(position(c), 2000u);
        EXPECT_TRUE(voicePlays(c));
    }
}

// Each step is 100 frames from 1500. The step from 1900 to 2000 reaches the end, so the voice
// turns and stands at 1900 again. Going down, the step from 1100 to 1000 reaches the start and is
// undone the same way. With both turns of the count used, the next arrival at 2000 ends the sound.
TEST_F(TonalEmulated, ABidirectionalLoopTurnsAsOftenAsItsCountSays) {
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_BIDI, 5000);
    ASSERT_EQ(TONAL_OK, c->setLoopPoints(1000, TONAL_UNIT_PCM, 1999, TONAL_UNIT_PCM));
    ASSERT_EQ(TONAL_OK, c->setLoopCount(2));
    ASSERT_EQ(TONAL_OK, c->setFrequency(10000.0f)); // 100 samples per 10 ms
    ASSERT_EQ(TONAL_OK, c->setPosition(1500, TONAL_UNIT_PCM));
    // The cast holds because onEmulated took this voice from the emulated output's pool. The test
    // needs the direct pointer to see m_direction, which shows each turn as it happens.
    ChannelEmulated* v = (ChannelEmulated*)c->m_realChannels[0];
    int turns = 0, direction = v->m_direction;
    std::vector<unsigned int> turnedAt;
    // The bound keeps a voice that never uses up its count from running the test for ever. Leaving
    // the loop by the bound then fails the check that the voice has stopped.
    for (int i = 0; i < 100 && voicePlays(c); ++i) {
        ASSERT_EQ(TONAL_OK, c->update(10));
        if (v->m_direction != direction) {
            ++turns;
            turnedAt.push_back(position(c));
            direction = v->m_direction;
        }
        // 2000 is allowed here, unlike in the endless loop, because the voice comes to rest on
        // that edge when its last turn is spent.
        EXPECT_GE(position(c), 1000u);
        EXPECT_LE(position(c), 2000u);
    }
    EXPECT_EQ(2, turns);
    EXPECT_EQ((std::vector<unsigned int>{1900, 1100}), turnedAt) << "each turn takes back the step";
    EXPECT_FALSE(voicePlays(c));
    EXPECT_EQ(2000u, position(c)) << "stopped at the next edge it reached";
}

// A one-shot played backwards ends at its first frame, as a mixed voice does,
// instead of waiting there for ever.
TEST_F(TonalEmulated, AOneShotPlayedBackwardsEndsAtItsFirstFrame) {
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_OFF, 44100);
    ASSERT_EQ(TONAL_OK, c->setFrequency(-44100.0f));
    ASSERT_EQ(TONAL_OK, c->setPosition(8820, TONAL_UNIT_PCM)); // 200 ms from the start
    ASSERT_EQ(TONAL_OK, c->update(100));
    EXPECT_EQ(4410u, position(c));
    EXPECT_TRUE(voicePlays(c));
    // 150 ms backwards is 6,615 frames, but only 4,410 are left before the start. The position has
    // to be held at 0, since an unsigned count that went below it would turn into a huge one.
    ASSERT_EQ(TONAL_OK, c->update(150));
    EXPECT_EQ(0u, position(c));
    EXPECT_FALSE(voicePlays(c));
    bool playing = true;
    EXPECT_EQ(TONAL_OK, c->isPlaying(&playing));
    EXPECT_FALSE(playing);
}

TEST_F(TonalEmulated, AChannelWaitingOnItsStartDelayDoesNotMove) {
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_OFF, 44100);
    // Type 1 sets the start clock from a high and a low 32-bit word, so this is 2 to the power of
    // 32.
    ASSERT_EQ(TONAL_OK, c->setDelay(1, 1, 0)); // far beyond the system's clock
    ASSERT_EQ(TONAL_OK, c->update(500));
    EXPECT_EQ(0u, position(c));
    // A start clock of 0 has already passed, so the channel may run. It then moves by 22,050
    // frames, the 500 ms of the second update alone: the time spent waiting is not made up.
    ASSERT_EQ(TONAL_OK, c->setDelay(1, 0, 0));
    ASSERT_EQ(TONAL_OK, c->update(500));
    EXPECT_EQ(22050u, position(c));
}

TEST_F(TonalEmulated, OneLongUpdateGoesAsFarAsManyShortOnes) {
    struct Case {
        const char* what;
        unsigned int mode, length, loopStart, loopEnd;
    } cases[] = {
        {"one-shot", TONAL_MODE_2D | TONAL_MODE_LOOP_OFF, 70 * 44100, 0, 0},
        {"normal loop", TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 2000000, 1000, 1001002},
    };
    // 60 seconds is 2,646,000 frames. The one-shot is 70 seconds long, so it does not end. The
    // loop is 1,000,003 frames long, so the single long update has to wrap twice, to 645,994,
    // while the short ones of 44,100 frames wrap once at most.
    for (const Case& k : cases) {
        ChannelI* once = onEmulated(0, k.mode, k.length);
        ChannelI* often = onEmulated(1, k.mode, k.length);
        if (k.loopEnd) {
            for (ChannelI* c : {once, often}) {
                ASSERT_EQ(TONAL_OK, c->setLoopPoints(k.loopStart, TONAL_UNIT_PCM, k.loopEnd, TONAL_UNIT_PCM));
                ASSERT_EQ(TONAL_OK, c->setLoopCount(-1));
            }
        }
        // 60,000 ms times 44,100 is 2,646,000,000, more than a signed 32-bit integer can hold, so
        // a narrow intermediate product would show up here and not in the updates of one second.
        ASSERT_EQ(TONAL_OK, once->update(60000));
        for (int i = 0; i < 60; ++i)
            ASSERT_EQ(TONAL_OK, often->update(1000));
        EXPECT_EQ(position(often), position(once)) << k.what;
        EXPECT_TRUE(voicePlays(once)) << k.what;
        if (k.loopEnd) {
            EXPECT_GE(position(once), k.loopStart) << k.what;
            EXPECT_LE(position(once), k.loopEnd) << k.what;
        } else {
            EXPECT_EQ(60u * 44100u, position(once)) << k.what;
        }
        // Both channels must give their voices back, because the next case takes emulated voices 0
        // and 1 again.
        once->stop();
        often->stop();
    }
}

// The head joins the mixing unit of the channel's group, moves with the
// channel between groups and leaves when the channel stops (network edits
// are queued: a flush applies them, as the mixer would between blocks).
TEST_F(TonalEmulated, EveryVoiceHoldsASilentHeadInItsChannelsGroup) {
    // The head belongs to the voice and exists before any channel plays on it, so the same unit
    // can be looked for in every step below.
    ChannelEmulated* v = (ChannelEmulated*)emulatedVoice(0);
    ASSERT_NE(nullptr, v->m_head);
    EXPECT_STREQ("EmulatedChannel DSPHead Unit", v->m_head->m_description.name);
    EXPECT_EQ(-v->m_maxFrequency, v->m_minFrequency) << "it may run backwards";
    bool virt = false;
    EXPECT_EQ(TONAL_OK, v->isVirtual(&virt));
    EXPECT_TRUE(virt);

    // Searches the inputs of the group's mixing unit for this voice's head. An input that cannot
    // be read is passed over and counts as no match.
    const auto feeds = [&](ChannelGroupI* group) {
        DSPI* unit = group->m_unit;
        int n = 0;
        unit->getInputCount(&n, true);
        for (int i = 0; i < n; ++i) {
            DSPI* in = nullptr;
            if (unit->getInputConnection(i, &in, nullptr, true) == TONAL_OK && in == v->m_head)
                return true;
        }
        return false;
    };
    ChannelI* c = onEmulated(0, TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000);
    m_sys->flushDSPRequests(true);
    EXPECT_TRUE(feeds(m_sys->m_masterChannelGroup));
    DSPI* head = nullptr;
    EXPECT_EQ(TONAL_OK, c->getDSPHead(&head));
    EXPECT_EQ(v->m_head, head);

    ChannelGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createChannelGroup("g", &group));
    ASSERT_EQ(TONAL_OK, c->setChannelGroup(group, true));
    m_sys->flushDSPRequests(true);
    // Both groups are checked, because a head that joined the new group without leaving the old
    // one would be mixed twice.
    EXPECT_TRUE(feeds(group));
    EXPECT_FALSE(feeds(m_sys->m_masterChannelGroup));

    ASSERT_EQ(TONAL_OK, c->stop());
    m_sys->flushDSPRequests(true);
    EXPECT_FALSE(feeds(group));
    // A stopped channel falls back to the master group, so this makes sure that its head was not
    // connected there again on the way.
    EXPECT_FALSE(feeds(m_sys->m_masterChannelGroup));
}

// ---- the system's passes -----------------------------------------------------------------------

// Channels 0 to 3 on the four software voices, 4 to 7 on emulated voices, all
// playing looping software samples.
class TonalVirtualPass : public TonalChannelTest {
protected:
    // The base must run first, as it creates the system the voices come from. The eight channels
    // then use up both the free list and the four software voices, so a channel can only become
    // real when another gives up its voice.
    void SetUp() override {
        TonalChannelTest::SetUp();
        for (int i = 0; i < 4; ++i)
            m_ch[i] = playOn(softwareVoice(i), sample(20000));
        for (int i = 4; i < 8; ++i)
            m_ch[i] = playOn(emulatedVoice(i - 4), sample(20000));
        for (ChannelI* c : m_ch)
            ASSERT_NE(nullptr, c);
    }
    bool virtualVoice(ChannelI* c) {
        bool v = false;
        EXPECT_EQ(TONAL_OK, c->isVirtual(&v));
        return v;
    }
    // Writing m_priority alone leaves the channel where it is in the priority list. Setting the
    // volume to the value it already has makes the channel work out its place again.
    void reprioritise(ChannelI* c, int priority) {
        c->m_priority = priority;
        ASSERT_EQ(TONAL_OK, c->setVolume(c->m_volume, true));
    }
    ChannelI* m_ch[8] = {};
};

TEST_F(TonalVirtualPass, AFreedVoiceGoesToTheMostImportantVirtualChannel) {
    // Channel 6 leads the virtual ones without outranking a real one.
    for (int i : {4, 5, 7})
        ASSERT_EQ(TONAL_OK, m_ch[i]->setVolume(0.5f, false));
    // Channel 6 is as loud as the real channels and no more important, and a tie takes no voice
    // away. Without this pass the promotion below could be mistaken for a voice taken by force.
    updateAfter(20);
    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(virtualVoice(m_ch[i])) << "no voice free yet: " << i;

    ASSERT_EQ(TONAL_OK, m_ch[0]->stop());
    updateAfter(20);
    EXPECT_FALSE(virtualVoice(m_ch[6])) << "promoted onto the freed voice";
    EXPECT_EQ(softwareVoice(0), m_ch[6]->m_realChannels[0]);
    for (int i : {4, 5, 7})
        EXPECT_TRUE(virtualVoice(m_ch[i])) << i;
}

TEST_F(TonalVirtualPass, AMoreImportantChannelTakesVoicesFromTheTail) {
    // A lower number is more important, so 10 puts channel 5 ahead of every channel left at the
    // default.
    reprioritise(m_ch[5], 10);
    unsigned int before = 0;
    ASSERT_EQ(TONAL_OK, m_ch[3]->getPosition(&before, TONAL_UNIT_PCM));
    // The exchange takes two updates. This one only moves the last real channel to an emulated
    // voice, and channel 5 stays virtual until the next pass finds the software voice free.
    updateAfter(20);
    EXPECT_TRUE(virtualVoice(m_ch[3])) << "the least important real channel gave its voice";
    EXPECT_FALSE(isFree(m_ch[3])) << "and goes on, silent";
    EXPECT_FALSE(m_ch[3]->m_flags & TONAL_CHANNEL_MADE_VIRTUAL);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(virtualVoice(m_ch[i])) << i;

    updateAfter(20);
    EXPECT_FALSE(virtualVoice(m_ch[5])) << "the candidate takes the freed voice on the next pass";
    EXPECT_EQ(softwareVoice(3), m_ch[5]->m_realChannels[0]);
    EXPECT_TRUE(virtualVoice(m_ch[3]));

    unsigned int after = 0;
    updateAfter(100);
    ASSERT_EQ(TONAL_OK, m_ch[3]->getPosition(&after, TONAL_UNIT_PCM));
    // The updates since the first reading cover 140 ms, or 6,174 frames, far less than the 20,000
    // of the loop. The position cannot have wrapped, so a larger value does mean progress.
    EXPECT_GT(after, before) << "the emulated voice keeps the position running";
    EXPECT_TRUE(virtualVoice(m_ch[3])) << "stable: nothing moves back and forth";
    EXPECT_FALSE(virtualVoice(m_ch[5]));
}

TEST_F(TonalChannelTest, ASoundGroupFadesItsExcessChannelOutAndBackIn) {
    SoundGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createSoundGroup("limited", &group));
    ASSERT_EQ(TONAL_OK, group->setMaxAudible(1));
    ASSERT_EQ(TONAL_OK, group->setMaxAudibleBehavior(TONAL_SOUNDGROUP_BEHAVIOR_MUTE));
    // The speed is the time of a full fade in seconds: 100 ms moves the level by 0.1 / 0.5 = 0.2,
    // which gives the five steps below.
    ASSERT_EQ(TONAL_OK, group->setMuteFadeSpeed(0.5f));
    SoundI* s = plain(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 1000);
    ASSERT_EQ(TONAL_OK, SoundGroupI::setSoundGroup(s, group));
    // Both channels are equally important, so the one started first keeps the single audible place
    // and the second is faded. Recording voices never end by themselves, which leaves the fade as
    // the only thing that changes.
    ChannelI* first = playOn(recorder(), s);
    ChannelI* second = playOn(recorder(), s);
    const float down[5] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (float want : down) {
        updateAfter(100);
        EXPECT_FLOAT_EQ(1.0f, first->m_fadeLevel);
        EXPECT_NEAR(want, second->m_fadeLevel, 1e-5);
    }
    updateAfter(100);
    EXPECT_EQ(0.0f, second->m_fadeLevel) << "never past its target";
    // With the first channel gone the second is within the limit, and its level climbs back by the
    // same 0.2 per update, not in one jump.
    ASSERT_EQ(TONAL_OK, first->stop());
    for (float want : {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}) {
        updateAfter(100);
        EXPECT_NEAR(want, second->m_fadeLevel, 1e-5);
    }
    updateAfter(100);
    EXPECT_EQ(1.0f, second->m_fadeLevel);
}

} // namespace

} // namespace TonalChannelEmulatedTestLocal
