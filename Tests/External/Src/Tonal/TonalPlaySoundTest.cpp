// Tests of starting sounds: which channel a start takes (any free one, a
// given one, a reused handle, the least important one when all are busy),
// the refusals, the sound group limits, unique sounds, emulated voices for
// sounds beyond the real ones, and the handles each start hands out.
#include "Tests/External/Src/Tonal/TonalChannelFixture.h"

#include <set>

namespace TonalPlaySoundTestLocal {

using namespace Tonal;

namespace {

// Each test makes its sounds with sound(), starts them through play() and keeps the returned
// handles, which are then the means of asking about the channels. A handle carries its slot index,
// so tests can compare slots with indexOf() even after the handle has gone stale. Sounds loop, so
// a channel that no longer plays was stopped or taken and did not simply run out. Groups made by
// group() are collected in m_groups and released before the base fixture is torn down.
constexpr unsigned int MEMORY = 0x800;
constexpr unsigned int UNIQUE = 0x20000;

class TonalPlaySound : public TonalChannelTest {
protected:
    void TearDown() override {
        // The groups were created on m_sys, so they are released before the base teardown runs.
        for (SoundGroupI* g : m_groups)
            g->release();
        TonalChannelTest::TearDown();
    }

    // A looping mono 16-bit software sound of 4,410 frames, copied from
    // memory, with the given default priority.
    SoundI* sound(int priority = 128, unsigned int extraMode = 0) {
        std::vector<int16_t> pcm(4410);
        // The largest sample is 4409 * 7 = 30863, which still fits in 16 signed bits, so the ramp
        // does not wrap.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = (int16_t)(i * 7);
        // 4,410 samples of 2 bytes are 8,820 bytes, or 0.1 s at 44,100 Hz. The length has to be
        // given because raw data carries no header to read it from.
        CreateSoundExInfo ex = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
        SoundI* s = nullptr;
        const unsigned int mode =
            MEMORY | TONAL_MODE_OPENRAW | TONAL_MODE_SOFTWARE | TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL | extraMode;
        EXPECT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), mode, &ex, &s));
        // EXPECT does not end the function, so a failed creation gets this far with a null
        // pointer, which must not enter m_sounds. The priority is set before the first start; a
        // larger number means less important.
        if (s) {
            s->m_defaultPriority = priority;
            m_sounds.push_back(s);
        }
        return s;
    }
    // The group is entered in m_groups before its settings are applied, so it is released even
    // when one of the setters fails its check. Returns null if the creation fails.
    SoundGroupI* group(int maxAudible, int behaviour, float fadeSeconds = 0.0f) {
        SoundGroupI* g = nullptr;
        EXPECT_EQ(TONAL_OK, SoundGroupI::create(m_sys, "group", &g));
        if (!g)
            return nullptr;
        m_groups.push_back(g);
        EXPECT_EQ(TONAL_OK, g->setMaxAudible(maxAudible));
        EXPECT_EQ(TONAL_OK, g->setMaxAudibleBehavior(behaviour));
        EXPECT_EQ(TONAL_OK, g->setMuteFadeSpeed(fadeSeconds));
        return g;
    }
    // The checks here are not fatal: a failed start is recorded and 0 may come back. Tests that
    // expect a refusal therefore call playSound themselves.
    uint32_t play(SoundI* s, int index = TONAL_CHANNEL_FREE) {
        uint32_t handle = 0;
        EXPECT_EQ(TONAL_OK, m_sys->playSound(index, s, false, &handle));
        EXPECT_NE(0u, handle);
        return handle;
    }
    // For handles that must still be valid: a stale one is recorded as a failure. Use check()
    // where a stale handle is the expected result.
    static ChannelI* channelOf(uint32_t handle) {
        ChannelI* c = nullptr;
        EXPECT_EQ(TONAL_OK, ChannelI::validate(handle, &c));
        return c;
    }
    static int check(uint32_t handle) {
        ChannelI* c = nullptr;
        return ChannelI::validate(handle, &c);
    }
    // False covers both a channel that has stopped and a handle that is no longer accepted, so
    // stolen handles can be asked about without a separate check.
    static bool playing(uint32_t handle) {
        bool p = false;
        return TONAL_Channel_IsPlaying(handle, &p) == TONAL_OK && p;
    }
    static bool isVirtual(uint32_t handle) {
        bool v = false;
        ChannelI* c = channelOf(handle);
        EXPECT_TRUE(c && c->isVirtual(&v) == TONAL_OK);
        return v;
    }
    // The slot index sits in bits 16 to 27: a handle of 0x00030001 gives 3. The other bits are
    // dropped, so two uses of one slot compare equal here.
    static int indexOf(uint32_t handle) { return (int)((handle >> 16) & 0xFFF); }

    std::vector<SoundGroupI*> m_groups;
};

// ---- which channel a start takes -------------------------------------------------------------

TEST_F(TonalPlaySound, AnyFreeChannelThenTheLeastImportantOneWhenAllAreBusy) {
    // Eight channels on four software voices: the first four are real, the
    // rest start on emulated voices. The one low-priority sound is the tail
    // of the priority list once every channel sounds.
    std::vector<uint32_t> handles;
    for (int i = 0; i < 8; ++i)
        handles.push_back(play(sound(i == 5 ? 250 : 100)));
    // The set drops duplicates, so a size of 8 proves that no two starts shared a slot.
    std::set<int> indexes;
    for (uint32_t h : handles)
        indexes.insert(indexOf(h));
    EXPECT_EQ(8u, indexes.size()) << "every start took a channel of its own";
    ASSERT_TRUE(isFree(channelOf(handles[0])) == false);

    // The ninth start finds no free channel. With priority 100 it outranks only the sixth sound,
    // at 250, so the slot of handles[5] is the one to expect.
    const uint32_t taken = play(sound(100));
    EXPECT_EQ(indexOf(handles[5]), indexOf(taken)) << "the tail of the priority list is taken";
    // Either code will do, since the point is only that the old handle no longer passes.
    const int stale = check(handles[5]);
    EXPECT_TRUE(stale == TONAL_ERR_CHANNEL_STOLEN || stale == TONAL_ERR_INVALID_HANDLE) << stale;
    EXPECT_FALSE(playing(handles[5]));
    EXPECT_TRUE(playing(taken));
    for (int i = 0; i < 8; ++i)
        if (i != 5) {
            EXPECT_TRUE(playing(handles[i])) << "channel " << i << " kept its sound";
        }
}

TEST_F(TonalPlaySound, AGivenIndexIsTakenAndAnIndexPastTheChannelsIsRefused) {
    SoundI* s = sound();
    const uint32_t first = play(s, 3);
    EXPECT_EQ(3, indexOf(first));
    // The slot is busy with the first start, and a given index takes it all the same. The index
    // bits stay 3, so the two handles must differ in their remaining bits.
    const uint32_t second = play(s, 3);
    EXPECT_EQ(3, indexOf(second));
    EXPECT_NE(first, second) << "each start is a new use of the slot";
    EXPECT_NE(TONAL_OK, check(first));
    EXPECT_TRUE(playing(second));

    // A nonzero start value makes it visible that the refusal itself writes 0 to the handle.
    uint32_t handle = 0xDEAD;
    // Indexes count from 0, so m_maxChannels is the first one past the end.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_sys->playSound(m_sys->m_maxChannels, s, false, &handle));
    EXPECT_EQ(0u, handle);
    EXPECT_TRUE(playing(second)) << "a refused start touches no channel";
}

TEST_F(TonalPlaySound, ReuseKeepsAValidHandleAndItsChannel) {
    SoundI* a = sound();
    SoundI* b = sound();
    uint32_t handle = play(a);
    const uint32_t before = handle;
    // The handle is both input and output here: its value on entry names the channel to reuse.
    ASSERT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_REUSE, b, false, &handle));
    EXPECT_EQ(before, handle);
    SoundI* current = nullptr;
    ASSERT_EQ(TONAL_OK, channelOf(handle)->getCurrentSound(&current));
    EXPECT_EQ(b, current);
    EXPECT_EQ(0, a->m_numPlaying) << "the first sound was stopped in place";
    EXPECT_TRUE(playing(handle));

    // Without a handle a reuse is an ordinary start.
    uint32_t none = 0;
    ASSERT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_REUSE, a, false, &none));
    EXPECT_NE(0u, none);
    // The first handle's channel is still playing, so the start without a handle must land on
    // another slot.
    EXPECT_NE(indexOf(handle), indexOf(none));
}

TEST_F(TonalPlaySound, NoChannelsAtAllGivesNoChannel) {
    SystemI* empty = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&empty));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(empty, TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(empty, 0, 0, nullptr));
    SoundI* s = sound();
    uint32_t handle = 0xDEAD;
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, empty->playSound(TONAL_CHANNEL_FREE, s, false, &handle));
    EXPECT_EQ(0u, handle);
    // This system is the test's own and not the fixture's m_sys, so it is released here.
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(empty));
}

TEST_F(TonalPlaySound, SoundsThatCannotPlayAreRefusedWithTheHandleCleared) {
    SoundI* loading = sound();
    // The state is set by hand, so the refusal does not depend on catching a real load in
    // progress. It goes back to 0 below, before the fixture cleans up.
    loading->m_openState = 1;
    struct Case {
        const char* name;
        SoundI* sound;
        int expected;
    } cases[] = {
        {"no sound", nullptr, TONAL_ERR_INVALID_PARAM},
        {"still opening", loading, TONAL_ERR_NOT_READY},
    };
    for (const Case& c : cases) {
        uint32_t handle = 0xDEAD;
        EXPECT_EQ(c.expected, m_sys->playSound(TONAL_CHANNEL_FREE, c.sound, false, &handle)) << c.name;
        EXPECT_EQ(0u, handle) << c.name;
    }
    loading->m_openState = 0;
    int used = 0;
    // The used list is a ring closed by its head node, so the walk ends on coming back to the
    // head, and an empty list gives 0 steps.
    for (LinkedListNode* n = m_sys->m_channelUsedHead.next; n != &m_sys->m_channelUsedHead; n = n->next)
        ++used;
    EXPECT_EQ(0, used) << "a refusal takes no channel";
}

// ---- voices --------------------------------------------------------------------------------------

TEST_F(TonalPlaySound, SoundsBeyondTheRealVoicesPlayVirtuallyAndMoveOnWhenVoicesFree) {
    std::vector<uint32_t> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(play(sound()));
    // Four voices are real, so starts 0 to 3 get one and starts 4 and 5 are virtual.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i >= 4, isVirtual(handles[i])) << "channel " << i;
    updateAfter(10);

    // Two stops free exactly as many real voices as there are virtual channels, so after the
    // update both must have moved.
    ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(handles[0]));
    ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(handles[1]));
    updateAfter(10);
    EXPECT_FALSE(isVirtual(handles[4]));
    EXPECT_FALSE(isVirtual(handles[5]));
    EXPECT_TRUE(playing(handles[4]));
}

TEST_F(TonalPlaySound, AUniqueSoundStopsItsOtherChannels) {
    SoundI* unique = sound(128, UNIQUE);
    SoundI* other = sound();
    const uint32_t first = play(unique);
    // The bystander plays a different sound, which shows that the second start stops only channels
    // of the unique sound.
    const uint32_t bystander = play(other);
    const uint32_t second = play(unique);
    EXPECT_FALSE(playing(first));
    EXPECT_TRUE(playing(second));
    EXPECT_TRUE(playing(bystander));
    EXPECT_EQ(1, unique->m_numPlaying);
}

// ---- sound group limits --------------------------------------------------------------------------

TEST_F(TonalPlaySound, AGroupThatFailsRefusesTheSoundPastItsLimit) {
    SoundGroupI* g = group(2, TONAL_SOUNDGROUP_BEHAVIOR_FAIL);
    SoundI* s = sound();
    ASSERT_EQ(TONAL_OK, SoundGroupI::setSoundGroup(s, g));
    play(s);
    play(s);
    uint32_t handle = 0xDEAD;
    // The channels are not used up at this point, so the refusal comes from the group's limit of
    // 2. The play count must stay at 2, as the refused start does not count.
    EXPECT_EQ(TONAL_ERR_MAX_AUDIBLE, m_sys->playSound(TONAL_CHANNEL_FREE, s, false, &handle));
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(2, s->m_numPlaying);
}

TEST_F(TonalPlaySound, AMutingGroupStartsTheExtraSoundSilentAndFadesItInWhenRoomFrees) {
    SoundGroupI* g = group(2, TONAL_SOUNDGROUP_BEHAVIOR_MUTE, 0.1f);
    SoundI* s = sound();
    ASSERT_EQ(TONAL_OK, SoundGroupI::setSoundGroup(s, g));
    const uint32_t a = play(s);
    const uint32_t b = play(s);
    const uint32_t extra = play(s);
    EXPECT_EQ(1.0f, channelOf(a)->m_fadeLevel);
    EXPECT_EQ(1.0f, channelOf(b)->m_fadeLevel);
    EXPECT_EQ(0.0f, channelOf(extra)->m_fadeLevel) << "the third starts silent";
    updateAfter(50);
    // The fade does not advance while both places are taken, even though 50 ms have passed.
    EXPECT_EQ(0.0f, channelOf(extra)->m_fadeLevel) << "no room yet";

    ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(a));
    updateAfter(50);
    // The step is elapsed time over fade time: 0.05 / 0.1 = 0.5, and a second update of 50 ms
    // brings it to 1. The float comparison allows for rounding in these steps.
    EXPECT_FLOAT_EQ(0.5f, channelOf(extra)->m_fadeLevel) << "half of a 0.1 s fade after 50 ms";
    updateAfter(50);
    EXPECT_FLOAT_EQ(1.0f, channelOf(extra)->m_fadeLevel);
}

TEST_F(TonalPlaySound, AStealingGroupTakesItsLeastImportantChannel) {
    SoundGroupI* g = group(2, TONAL_SOUNDGROUP_BEHAVIOR_STEALLOWEST);
    SoundI* important = sound(10);
    SoundI* minor = sound(200);
    SoundI* outsider = sound(250);
    ASSERT_EQ(TONAL_OK, SoundGroupI::setSoundGroup(important, g));
    ASSERT_EQ(TONAL_OK, SoundGroupI::setSoundGroup(minor, g));
    const uint32_t keep = play(important);
    const uint32_t lose = play(minor);
    const uint32_t stranger = play(outsider); // less important still, but not of the group

    // The group is at its limit of 2, so this start takes the slot of the sound with priority 200,
    // although free channels remain. The outsider at 250 is the least important overall, yet it is
    // not a candidate.
    const uint32_t taken = play(important);
    EXPECT_EQ(indexOf(lose), indexOf(taken));
    EXPECT_NE(TONAL_OK, check(lose));
    EXPECT_TRUE(playing(keep));
    EXPECT_TRUE(playing(stranger));
    EXPECT_TRUE(playing(taken));
    EXPECT_EQ(0, minor->m_numPlaying);
}

// ---- handles -------------------------------------------------------------------------------------

TEST_F(TonalPlaySound, EveryStartOfASlotHandsOutAHandleNoEarlierUsePasses) {
    SoundI* s = sound();
    std::vector<uint32_t> handles;
    for (int round = 0; round < 4; ++round) {
        // Each round stops its channel before the next start, so slots become available for reuse
        // between rounds.
        const uint32_t h = play(s, TONAL_CHANNEL_FREE);
        handles.push_back(h);
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(h));
    }
    // The stopped channel goes back on the free list's tail, so a later
    // start may land on the same slot: its handles still never repeat.
    std::set<uint32_t> distinct(handles.begin(), handles.end());
    EXPECT_EQ(handles.size(), distinct.size());
    // Starting on the first handle's own slot forces at least one reuse, whichever slots the loop
    // happened to get. None of the earlier handles may pass for the new use.
    const uint32_t last = play(s, indexOf(handles[0]));
    for (uint32_t h : handles)
        EXPECT_NE(TONAL_OK, check(h));
    EXPECT_TRUE(playing(last));
}

} // namespace

} // namespace TonalPlaySoundTestLocal
