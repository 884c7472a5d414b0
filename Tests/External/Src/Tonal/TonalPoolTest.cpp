// The channel pool's walk for free voices and its give-back, explicit
// indices, voice set-up; the speaker-levels pool's zeroed, reused matrices;
// sound groups' defaults and their count of playing channels.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_speakerlevels_pool.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <new>
#include <vector>

namespace TonalPoolTestLocal {

using namespace Tonal;

namespace {

// A voice whose playing state the test sets and whose calls are recorded.
class TestVoice : public RealChannel {
public:
    // The base init still runs, but its result is dropped for initResult, so a test can make a
    // voice report a failed set-up although the base has done its part.
    int init(int index, SystemI* system, Output* output, DSPI* groupUnit) override {
        ++inits;
        lastUnit = groupUnit;
        RealChannel::init(index, system, output, groupUnit);
        return initResult;
    }
    int close() override {
        ++closes;
        return RealChannel::close();
    }
    // The count goes up before any answer is given, so asked == 0 proves the pool never called
    // this. On the failing path *out is left unwritten.
    int isPlaying(bool* out) override {
        ++asked;
        if (failIsPlaying)
            return TONAL_ERR_INTERNAL;
        *out = playing;
        return TONAL_OK;
    }
    bool playing = false;
    bool failIsPlaying = false;
    int initResult = TONAL_OK;
    int inits = 0;
    int closes = 0;
    int asked = 0;
    DSPI* lastUnit = nullptr;
};

class TonalPool : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        ASSERT_EQ(TONAL_OK, m_pool.init(&m_system, nullptr, 4));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(TONAL_OK, m_pool.setVoice(i, &m_voice[i], nullptr));
    }
    // The pool holds pointers to the voices, and members are destroyed in reverse order, m_voice
    // before m_pool. The pool therefore has to let go of them here, while they still exist.
    void TearDown() override {
        m_pool.releaseVoices();
        TonalTest::TearDown();
    }
    // Asks for STOPPED to be set as well as the other two flags to be clear. A voice with no flags
    // at all does not pass, so a check on a voice that may never have been taken must accept flags
    // of 0 too.
    static bool isFree(const RealChannel& v) {
        return (v.m_flags & TONAL_REALCHANNEL_STOPPED) &&
               !(v.m_flags & (TONAL_REALCHANNEL_RESERVED | TONAL_REALCHANNEL_ALLOCATED));
    }
    // The exact opposite state: both ownership flags set and STOPPED cleared, so a half-finished
    // take passes neither this nor isFree.
    static bool isTaken(const RealChannel& v) {
        return (v.m_flags & TONAL_REALCHANNEL_RESERVED) && (v.m_flags & TONAL_REALCHANNEL_ALLOCATED) &&
               !(v.m_flags & TONAL_REALCHANNEL_STOPPED);
    }
    SystemI m_system;
    ChannelPool m_pool;
    TestVoice m_voice[4];
};

} // namespace

TEST_F(TonalPool, AShortWalkGivesBackWhatItTook) {
    m_voice[0].playing = true;
    m_voice[1].m_flags |= TONAL_REALCHANNEL_RESERVED;
    m_voice[2].m_flags |= TONAL_REALCHANNEL_ALLOCATED;
    // STOPPED alone does not keep a voice from being taken. Voice 0 is playing and voices 1 and 2
    // are owned, so this is the one voice the walk can get.
    m_voice[3].m_flags |= TONAL_REALCHANNEL_STOPPED;
    RealChannel* out[4] = {};
    int found = -1;
    // Two voices are wanted and one can be had, so the whole request fails.
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, m_pool.allocate(out, -1, 2, &found, false));
    // On a short walk the count still says how many were found, and out[0] still points at the
    // voice, although that voice has already gone back to the pool and is not the caller's.
    EXPECT_EQ(1, found);
    EXPECT_EQ(&m_voice[3], out[0]);
    EXPECT_TRUE(isFree(m_voice[3])) << "the voice taken is free again";
    EXPECT_EQ(0, m_voice[1].asked) << "a reserved voice is passed over without asking";
    EXPECT_EQ(0, m_voice[2].asked) << "an allocated voice is passed over without asking";
}

TEST_F(TonalPool, TheWalkTakesTheFirstFreeVoicesInOrder) {
    m_voice[1].playing = true;
    m_voice[2].failIsPlaying = true; // a voice that cannot answer is not taken
    m_voice[3].playing = true;
    // Voice 0 is idle and comes first in the walk, so its mark is the one thing that keeps it from
    // being taken while the last argument is false.
    m_voice[0].m_flags |= TONAL_REALCHANNEL_MARKED;
    RealChannel* out[4] = {};
    int found = 0;
    EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, m_pool.allocate(out, -1, 1, &found, false)) << "marked, playing, failing";
    EXPECT_EQ(0, found);
    // Nothing else changes between the two calls, so the success that follows can only come from
    // voice 3.
    m_voice[3].playing = false;
    EXPECT_EQ(TONAL_OK, m_pool.allocate(out, -1, 1, &found, false));
    EXPECT_EQ(&m_voice[3], out[0]);
    EXPECT_TRUE(isTaken(m_voice[3]));

    // Asked for, marked voices are taken too.
    EXPECT_EQ(TONAL_OK, m_pool.allocate(out, -1, 1, &found, true));
    // Voice 3 is still held from the call before, and voice 0 comes first in order, so the walk
    // ends there once marks are ignored.
    EXPECT_EQ(&m_voice[0], out[0]);
    EXPECT_EQ(1, found);
}

TEST_F(TonalPool, AnExplicitIndexTakesThatVoiceWithoutAsking) {
    // The voice is playing, which would rule it out in a walk; naming its index takes it all the
    // same.
    m_voice[2].playing = true;
    RealChannel* out[1] = {};
    int found = 77;
    EXPECT_EQ(TONAL_OK, m_pool.allocate(out, 2, 1, &found, false));
    EXPECT_EQ(&m_voice[2], out[0]);
    EXPECT_EQ(0, m_voice[2].asked);
    EXPECT_TRUE(isTaken(m_voice[2]));

    // Index 4 is one past the last voice and 100 far past it. -2 shows that -1 is the one negative
    // value with a meaning, the walk. {1, 2} names a valid voice but wants two, and an explicit
    // index can give only one.
    const struct {
        int index;
        int wanted;
    } refused[] = {{4, 1}, {-2, 1}, {100, 1}, {1, 2}};
    for (const auto& c : refused) {
        // Set to a value no call gives, so that the 0 below must have been written by the refusal
        // itself.
        found = 77;
        EXPECT_EQ(TONAL_ERR_CHANNEL_ALLOC, m_pool.allocate(out, c.index, c.wanted, &found, false)) << c.index;
        EXPECT_EQ(0, found) << c.index;
    }
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.allocate(nullptr, -1, 1, &found, false));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.allocate(out, -1, 0, &found, false)) << "asking for no voice";
    EXPECT_TRUE(isFree(m_voice[0]) || m_voice[0].m_flags == 0) << "and nothing was taken by it";
}

TEST_F(TonalPool, SetVoiceCallsTheVoicesInitAndReturnsItsResult) {
    TestVoice extra;
    extra.initResult = TONAL_ERR_OUTPUT_INIT;
    DSPI* unit = (DSPI*)&extra; // any address: the voice only stores it
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, m_pool.setVoice(1, &extra, unit));
    EXPECT_EQ(1, extra.inits);
    EXPECT_EQ(unit, extra.lastUnit);
    // The pool, index and system are in place even though init answered with an error, so a failed
    // set-up does not leave the voice without its links.
    EXPECT_EQ(&m_pool, extra.m_pool);
    EXPECT_EQ(1, extra.m_index);
    EXPECT_EQ(&m_system, extra.m_system);
    // Puts the fixture's voice back in slot 1. The local extra is gone before TearDown runs, and
    // the pool would otherwise still point at it when it releases its voices.
    m_pool.setVoice(1, &m_voice[1], nullptr);

    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.setVoice(0, nullptr, nullptr));
    // Valid slots are 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.setVoice(4, &extra, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.setVoice(-1, &extra, nullptr));
    EXPECT_EQ(1, extra.inits) << "a refused voice is not set up";

    RealChannel* v = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.getVoice(4, &v));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.getVoice(0, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.getCount(nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_pool.getInUse(nullptr));
}

TEST_F(TonalPool, InitRefusesANegativeCountAndReleaseClosesEveryVoice) {
    ChannelPool other;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, other.init(&m_system, nullptr, -1));
    // A pool of no voices is allowed; only a count below zero is refused.
    EXPECT_EQ(TONAL_OK, other.init(&m_system, nullptr, 0));

    // The pool is built in memory from Tonal's own allocator, and nothing here destroys or frees
    // it after release(). Do not touch it past that call.
    void* memory = TONAL_Memory_Calloc(sizeof(ChannelPool));
    ChannelPool* pool = new (memory) ChannelPool;
    ASSERT_EQ(TONAL_OK, pool->init(&m_system, nullptr, 3));
    TestVoice a, c;
    pool->setVoice(0, &a, nullptr);
    // Slot 1 is left without a voice, so release() has to step over a gap to reach the voice in
    // slot 2.
    pool->setVoice(2, &c, nullptr);
    EXPECT_EQ(TONAL_OK, pool->release());
    EXPECT_EQ(1, a.closes);
    EXPECT_EQ(1, c.closes);
}

TEST_F(TonalPool, InitFailsCleanlyWithoutMemory) {
    MemorySeam::install();
    // Makes the first allocation after install() fail, which is the one init() needs for its
    // voices.
    MemorySeam::failAt = 1;
    ChannelPool pool;
    // The failed allocation is answered with the same code as a bad count, unlike the speaker
    // levels below, which give TONAL_ERR_MEMORY.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, pool.init(&m_system, nullptr, 8));
    EXPECT_EQ(nullptr, pool.m_voices);
    MemorySeam::uninstall();
}

// ---- speaker levels ---------------------------------------------------------------------

namespace {

class TonalSpeakerLevels : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        // Three channels bound the pool to three matrices, and two outputs by six inputs make each
        // of them 12 floats.
        m_system.m_maxChannels = 3;
        m_system.m_outputChannels = 2;
        m_system.m_maxInputChannels = 6;
        m_system.m_speakerMode = 2;
    }
    SystemI m_system;
};

} // namespace

TEST_F(TonalSpeakerLevels, MatricesAreZeroNewAndWhenTakenAgain) {
    SpeakerLevelsPool& pool = m_system.m_speakerLevelsPool;
    const unsigned int floats = 2 * 6;
    EXPECT_EQ(floats, pool.levelsFloats());
    float* a = nullptr;
    ASSERT_EQ(TONAL_OK, pool.alloc(&a));
    for (unsigned int i = 0; i < floats; ++i)
        EXPECT_EQ(0.0f, a[i]);
    // Fills the matrix with values that are all non-zero (0.5 to 11.5), so zeros after it is taken
    // again can only come from the pool clearing it.
    for (unsigned int i = 0; i < floats; ++i)
        a[i] = 0.5f + (float)i;
    float* b = nullptr;
    ASSERT_EQ(TONAL_OK, pool.alloc(&b));
    EXPECT_NE(a, b);
    pool.free(a);
    float* again = nullptr;
    ASSERT_EQ(TONAL_OK, pool.alloc(&again));
    EXPECT_EQ(a, again) << "a matrix given back is handed out before a new one is made";
    for (unsigned int i = 0; i < floats; ++i)
        EXPECT_EQ(0.0f, again[i]) << i;
}

TEST_F(TonalSpeakerLevels, OneEntryPerChannelAndTheSpeakerCountOfEachMode) {
    SpeakerLevelsPool& pool = m_system.m_speakerLevelsPool;
    float* m[3];
    for (float*& levels : m)
        ASSERT_EQ(TONAL_OK, pool.alloc(&levels));
    // With m_maxChannels at 3 the fourth request has no entry left.
    float* more = nullptr;
    EXPECT_EQ(TONAL_ERR_MEMORY, pool.alloc(&more)) << "every channel holds one";
    pool.free(nullptr);
    // The address of a local variable stands for a buffer the pool never handed out. Had either
    // call freed an entry, the next alloc would succeed.
    pool.free((float*)&more); // unknown buffers change nothing
    EXPECT_EQ(TONAL_ERR_MEMORY, pool.alloc(&more));

    // In the first three cases the speakers equal the output channels. Mode 7 has 2 outputs but 6
    // speakers, which shows that the count follows the mode there.
    const struct {
        int mode;
        int outputChannels;
        int speakers;
    } cases[] = {{2, 2, 2}, {5, 6, 6}, {6, 8, 8}, {7, 2, 6}};
    for (const auto& c : cases) {
        m_system.m_speakerMode = c.mode;
        m_system.m_outputChannels = c.outputChannels;
        EXPECT_EQ(c.speakers, pool.speakerCount()) << c.mode;
    }
}

TEST_F(TonalSpeakerLevels, RunningOutOfMemoryGives42) {
    MemorySeam::install();
    MemorySeam::failAt = 1;
    // A pool of its own, so that its entry array has not been made yet and is the first
    // allocation.
    SpeakerLevelsPool pool(&m_system);
    float* levels = nullptr;
    EXPECT_EQ(TONAL_ERR_MEMORY, pool.alloc(&levels)) << "the entry array";
    MemorySeam::failAt = 2;
    // The count starts again: allocation 1, the entry array, now succeeds and allocation 2, the
    // matrix, fails. The earlier failure therefore did not stop the pool from trying again.
    MemorySeam::allocs = 0;
    EXPECT_EQ(TONAL_ERR_MEMORY, pool.alloc(&levels)) << "the matrix";
    EXPECT_EQ(nullptr, levels);
    pool.release();
    MemorySeam::uninstall();
}

// ---- sound groups -----------------------------------------------------------------------

TEST_F(TonalPool, SoundGroupDefaultsAndPlayingCount) {
    SoundGroupI* group = nullptr;
    ASSERT_EQ(TONAL_OK, SoundGroupI::create(&m_system, "ambience", &group));
    EXPECT_STREQ("ambience", group->m_name);
    EXPECT_EQ(-1, group->m_maxAudible);
    EXPECT_EQ(TONAL_SOUNDGROUP_BEHAVIOR_FAIL, group->m_behaviour);
    EXPECT_EQ(0.0f, group->m_fadeSeconds);
    EXPECT_EQ(1.0f, group->m_volume);

    SoundI first, second, outsider;
    first.m_numPlaying = 1;
    second.m_numPlaying = 2;
    // Never put in the group, so its 5 must not show in the sum of 1 + 2.
    outsider.m_numPlaying = 5;
    SoundGroupI::setSoundGroup(&first, group);
    SoundGroupI::setSoundGroup(&second, group);
    int playing = 0;
    EXPECT_EQ(TONAL_OK, group->getNumPlaying(&playing));
    EXPECT_EQ(3, playing) << "two sounds on three channels";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, group->getNumPlaying(nullptr));

    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, group->setMaxAudibleBehavior(3));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, group->setMuteFadeSpeed(-1.0f));

    // A released group leaves its list and its sounds.
    LinkedListNode list;
    list.initNode();
    // The list head is fresh, so the group is its only member, and an empty list after release()
    // shows that the group unlinked itself.
    group->m_node.addBefore(&list);
    EXPECT_EQ(TONAL_OK, group->release());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(nullptr, first.m_soundGroup);
    // A node that points at itself is in no list. The sounds outlive the group here, so a link
    // left behind would lead into a released group.
    EXPECT_TRUE(first.m_soundGroupNode.next == &first.m_soundGroupNode);
}

} // namespace TonalPoolTestLocal
