// Play requests while sounds have no cache behind them: what reaches the play-request
// observer, how long an observed sound lives on the mute device, and the null device's
// quiet answers.
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace SndSeamTestLocal {

namespace {

// Sounds are off after SndResetForTests. SndObserverStart turns them on with the mute device and
// records requests from index 0; a test that leaves it out meets the null device. The reset runs
// on both sides of a test, so state does not pass from one to the next.
class SndSeamTest : public ::testing::Test {
protected:
    void SetUp() override { SndResetForTests(); }
    void TearDown() override {
        SndObserverStop();
        SndResetForTests();
    }
};

std::u16string NameOf(const SndObservedCall* call) {
    return std::u16string(call->name);
}

TEST_F(SndSeamTest, Play3dReachesTheObserverAndLivesUntilStopped) {
    SndObserverStart();
    ASSERT_FALSE(SndIsOff());
    const float at[3] = {10.0f, -20.0f, 3.5f};
    HSound sound = SndPlay3d(u"Sfx\\Door.mp3", 0x811, at, 0.0f);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(SndObserverCount(), 1u);
    const SndObservedCall* play = SndObserverGet(0);
    EXPECT_EQ(play->kind, SND_OBSERVED_PLAY);
    EXPECT_EQ(NameOf(play), u"Sfx\\Door.mp3");
    EXPECT_EQ(play->flags, 0x811u) << "the caller's flags";
    // A radius of 0 adds the 3-D flag but no SND_FLAG_RADIUS, which a radius of 100 does set.
    EXPECT_EQ(play->info.flags, 0x811u | SND_FLAG_3D) << "radius 0 takes the default radius";
    EXPECT_EQ(play->info.position[0], 10.0f);
    EXPECT_EQ(play->info.position[1], -20.0f);
    EXPECT_EQ(play->info.position[2], 3.5f);
    EXPECT_EQ(play->handle, sound);

    EXPECT_TRUE(SndIsActive(sound));
    const float moved[3] = {1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(SndSetPosition(sound, moved));
    SndSetScriptValue(sound, 0x1234, -7);
    SndStop(sound, 0);
    EXPECT_FALSE(SndIsActive(sound));
    EXPECT_FALSE(SndSetPosition(sound, at)) << "the sound is gone";

    // The play, two position changes and one script value make four; SndStop and SndIsActive are
    // not recorded. The position change after the stop is recorded although it failed, with a
    // false result.
    ASSERT_EQ(SndObserverCount(), 4u);
    EXPECT_EQ(SndObserverGet(1)->kind, SND_OBSERVED_SET_POSITION);
    EXPECT_EQ(SndObserverGet(1)->position[1], 2.0f);
    EXPECT_TRUE(SndObserverGet(1)->result);
    EXPECT_EQ(SndObserverGet(2)->kind, SND_OBSERVED_SET_SCRIPT_VALUE);
    EXPECT_EQ(SndObserverGet(2)->key, 0x1234u);
    EXPECT_EQ(SndObserverGet(2)->value, -7);
    EXPECT_FALSE(SndObserverGet(3)->result);
    // The handle outlives its sound and still has to be closed.
    HandleClose(sound);
}

TEST_F(SndSeamTest, TheObserverEndsASoundAndSetPositionThenAnswersFalse) {
    SndObserverStart();
    const float at[3] = {0.0f, 0.0f, 0.0f};
    HSound a = SndPlay3d(u"a.mp3", 0x801, at, 100.0f);
    HSound b = SndPlay3d(u"b.mp3", 0x801, at, 100.0f);
    EXPECT_EQ(SndObserverGet(0)->info.flags & SND_FLAG_RADIUS, SND_FLAG_RADIUS);
    EXPECT_EQ(SndObserverGet(0)->info.radius, 100.0f);
    EXPECT_TRUE(SndObserverEndSound(a));
    EXPECT_FALSE(SndObserverEndSound(a)) << "already ended";
    EXPECT_FALSE(SndSetPosition(a, at));
    EXPECT_TRUE(SndSetPosition(b, at)) << "the other sound plays on";
    // b was still playing, so it is this stop that makes it inactive.
    SndStopAll(0);
    EXPECT_FALSE(SndIsActive(b));
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndSeamTest, ClosingTheHandleEndsALoopButNotAOneShot) {
    SndObserverStart();
    HSound loop = SndPlay(u"loop.mp3", SND_FLAG_LOOPING);
    HSound once = SndPlay(u"once.mp3", 0);
    // The duplicate lets the test ask about the one-shot after its first handle is closed.
    HSound again = (HSound)HandleDuplicate(once);
    // Closing the last handle of a loop ends it, as nothing could stop it afterwards; a one-shot
    // is left to play to its end.
    HandleClose(loop);
    HandleClose(once);
    EXPECT_TRUE(SndIsActive(again)) << "a second handle keeps the sound reachable";
    HandleClose(again);
    // Nothing is left but the one-shot, which ends with every sound at shutdown.
    EXPECT_NE(SndSoundsLive(), 0u);
    // This shuts the sounds down as well. TearDown calls it again, so a second stop has to be
    // harmless.
    SndObserverStop();
    EXPECT_EQ(SndSoundsLive(), 0u);
}

TEST_F(SndSeamTest, ADetachedSoundPlaysOnWithoutItsHandle) {
    SndObserverStart();
    HSound sound = SndPlay(u"music.mp3", SND_FLAG_LOOPING | 3);
    // Comes before the detach, while the handle still reaches the sound.
    SndSetSoundVolume(sound, 0.5f);
    SndDetach(sound);
    EXPECT_FALSE(SndIsActive(sound)) << "the handle no longer reports";
    HandleClose(sound);
    EXPECT_NE(SndSoundsLive(), 0u) << "closing a detached handle leaves the loop playing";
    // With its handle gone the loop cannot be stopped singly, but SndStopAll still reaches it.
    SndStopAll(0);
    EXPECT_EQ(SndSoundsLive(), 0u);
}

TEST_F(SndSeamTest, SoundVolumeOutsideZeroToOneIsReported) {
    SndObserverStart();
    HSound sound = SndPlay(u"a.mp3", 0);
    // Both conditions include their bound: 1.5 trips the upper one, -0.1 the lower.
    EXPECT_ASSERT_DEATH(SndSetSoundVolume(sound, 1.5f), "volume <= SND_MAX_VOLUME");
    EXPECT_ASSERT_DEATH(SndSetSoundVolume(sound, -0.1f), "volume >= SND_MIN_VOLUME");
    HandleClose(sound);
}

TEST_F(SndSeamTest, NullDeviceCreatesNothingBehindTheHandles) {
    ASSERT_TRUE(SndIsOff());
    HSound sound = SndPlay(u"x.mp3", 0);
    // A request made while sounds are off still gives a handle, so a non-null answer does not
    // prove that a sound plays; SndIsActive tells.
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(SndIsActive(sound));
    EXPECT_EQ(SndPlay(u"y.mp3", SND_FLAG_NO_HANDLE), nullptr);
    EXPECT_EQ(SndObserverCount(), 0u) << "nothing reached the cache";
    // Goes one past SND_STAT_DECODES, so the number after it must answer 0 too.
    for (unsigned stat = 0; stat <= SND_STAT_DECODES + 1; ++stat)
        EXPECT_EQ(SndGetStat(stat), 0u) << "stat " << stat;
    const float at[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(SndSetPosition(sound, at));
    EXPECT_EQ(SndGetLevel(sound), 0.0f);
    HandleClose(sound);
}

TEST_F(SndSeamTest, NoHandleRequestReachesTheCacheWithoutAHandle) {
    SndObserverStart();
    // Null is the normal answer here and no failure, as the one recorded request shows.
    EXPECT_EQ(SndPlay(u"fire.mp3", SND_FLAG_NO_HANDLE), nullptr);
    ASSERT_EQ(SndObserverCount(), 1u);
    EXPECT_EQ(SndObserverGet(0)->handle, nullptr);
    EXPECT_EQ(SndObserverGet(0)->info.flags, SND_FLAG_NO_HANDLE | SND_FLAG_INTERNAL_NO_HANDLE);
}

TEST_F(SndSeamTest, LoopWithoutAHandleIsReportedAndPlaysOnce) {
    SndObserverStart();
    {
        // Notes the assertion and lets the call go on, so the request that follows it can be
        // examined.
        AssertCapture capture;
        EXPECT_EQ(SndPlay(u"fire.mp3", SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING), nullptr);
        EXPECT_TRUE(capture.Saw("(info.flags & SND_FLAG_LOOPING) == 0"));
    }
    ASSERT_EQ(SndObserverCount(), 1u);
    EXPECT_EQ(SndObserverGet(0)->info.flags & SND_FLAG_LOOPING, 0u) << "nothing could stop the loop";
}

// A chosen request answers null, as a sound that cannot start would, whichever way it is
// asked for; the requests around it play.
TEST_F(SndSeamTest, TheChosenPlayRequestAnswersNull) {
    const float at[3] = {1.0f, 2.0f, 3.0f};
    struct Case {
        const char* what;
        // Lambdas without captures convert to this pointer type, so the position is passed in even
        // where a case ignores it.
        HSound (*play)(const float* at);
    } cases[] = {
        {"SndPlay", [](const float*) { return SndPlay(u"a.mp3", 1); }},
        {"SndPlay3d", [](const float* p) { return SndPlay3d(u"a.mp3", 1, p, 0.0f); }},
        {"SndPlayInfo",
         [](const float*) {
             SndInfo info;
             info.flags = 1;
             return SndPlayInfo(u"a.mp3", &info);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the numbering afresh for each case, so that index 1 is again the second of its
        // three requests.
        SndObserverStart();
        SndObserverRefusePlay(1);
        HSound first = c.play(at);
        HSound refused = c.play(at);
        HSound third = c.play(at);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(refused, nullptr);
        EXPECT_NE(third, nullptr) << "only the chosen request is refused";
        for (HSound h : {first, third})
            if (h)
                HandleClose(h);
        SndObserverStop();
    }
}

TEST_F(SndSeamTest, ArgumentFaultsAreAssertions) {
    // No observer was started, so these arguments are checked even while sounds are off.
    EXPECT_ASSERT_DEATH(SndPlay(u"x.mp3", 0x80), "! (flags & NOT_ALLOWED)");
    const float at[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_ASSERT_DEATH(SndPlay3d(u"x.mp3", 0x200, at, 0.0f), "! (flags & NOT_ALLOWED)");
    EXPECT_ASSERT_DEATH(SndPlay(nullptr, 0), "filename");
    // The object is a real CSoundHandle but registered under another type key, so it is the
    // handle's type that gets it rejected.
    EXPECT_ASSERT_DEATH(
        SndIsActive((HSound)HandleCreate(new CSoundHandle, "HOther", HandleKey('o', 't', 'h', 'r'), nullptr, nullptr)),
        "handle");
}

} // namespace

} // namespace SndSeamTestLocal
