// The agents' sounds as the sound system's play-request observer sees them (file ids,
// flags, positions, script values), and the combat music on a hand-driven clock.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Game/AgentView/AvSoundLocal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// A model handle the sound lists are keyed by; the sounds never touch the model.
HModel const kSoundModel = (HModel)(uintptr_t)0x5EED;

// The observer records file names, so tests turn an expected id into its path and compare strings.
// The array converts to a string that ends at its terminator.
std::u16string SoundPath(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return path;
}

// The file id of an observed play request (0 when the name is no file-id path).
uint32_t SoundFileOf(const SndObservedCall* call) {
    // Works by making the path of each listed id and comparing it with the name. Any file outside
    // this list gives 0 as well, so a test that wants to recognise another file has to add its id
    // here.
    for (uint32_t id : {230194u, 301114u, 276806u})
        if (SoundPath(id) == call->name)
            return id;
    return 0;
}

// A copy of one play request. It owns its name, so a test can keep the list after
// SndObserverClear.
struct AvPlayed {
    std::u16string name;
    uint32_t flags;
    float position[3];
    float radius;
};

// Fixture for sounds on the observed mute device. The record grows until a test clears it, so a
// test that plays several rounds calls SndObserverClear before each round it wants to judge alone.
class AvSoundTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        if (HasFatalFailure())
            return;
        // Sound starts once the base set-up has succeeded; after a fatal failure there m_sound
        // stays empty and its destructor has nothing to undo.
        m_sound.emplace();
    }
    // Rebuilt from the whole record on each call, keeping play requests in order. Its indices
    // count plays alone, while SndObserverGet counts calls of every kind; tests that use
    // SndObserverGet(0) as the play depend on the play being the first call recorded.
    static std::vector<AvPlayed> Plays() {
        std::vector<AvPlayed> plays;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            if (call->kind == SND_OBSERVED_PLAY)
                plays.push_back({call->name, call->flags,
                                 {call->info.position[0], call->info.position[1], call->info.position[2]},
                                 call->info.radius});
        }
        return plays;
    }
    // The script values set since the last clear, by key.
    static std::map<uint32_t, int32_t> ScriptValues() {
        // A later value for a key replaces an earlier one, and values are not tied to a particular
        // play. Reading a missing key with [] yields 0, so a test for "nothing was set" has to
        // check for an empty map.
        std::map<uint32_t, int32_t> values;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* call = SndObserverGet(i);
            if (call->kind == SND_OBSERVED_SET_SCRIPT_VALUE)
                values[call->key] = call->value;
        }
        return values;
    }
    // Moves the trigger clock on (the hit-rate window reads it).
    static void Advance(float seconds) { TriggerUpdate(seconds); }

    // TearDown does not reset this. It goes with the fixture object, after every TearDown has run,
    // so the base can still take its views down while sound exists.
    std::optional<AvSoundObserved> m_sound; // ends after the views
};

const MathVec3 kSoundAt = {100.0f, 200.0f, -5.0f};

TEST_F(AvSoundTest, GearSoundsFollowTheQualityLevelAndTheFirstGearFlag) {
    // Level 0 is silent even when forced, level 1 plays the forced request, and level 2 plays
    // unforced ones too. Flags 0x242 give the same file as 0x2 alone, so bit 0x2 wins over 0x40
    // and 0x200. Bit 0x1 and kind 2 have no sound even at level 2.
    struct Case {
        int level;
        bool forced;
        uint32_t kind, flags, file; // file 0: silent
    } cases[] = {
        {0, true, 0, 0x20, 0},          {0, false, 0, 0x20, 0},         {1, false, 0, 0x20, 0},
        {1, true, 0, 0x20, 230139},     {2, false, 1, 0x20, 230128},    {2, false, 0, 0x242, 230040},
        {2, false, 0, 0x240, 230106},   {2, false, 1, 0x40, 230062},    {2, false, 0, 0x2, 230040},
        {2, false, 0, 0x1, 0},          {2, false, 2, 0x20, 0},
    };
    for (const Case& c : cases) {
        SndSelectPreset(c.level);
        // Cleared after the level change, so that the record holds what this case's call did.
        SndObserverClear();
        AvSoundPlayGear(c.kind, c.flags, kSoundAt, c.forced);
        const std::vector<AvPlayed> plays = Plays();
        SCOPED_TRACE(testing::Message() << "level " << c.level << " forced " << c.forced << " flags " << c.flags);
        if (!c.file) {
            EXPECT_TRUE(plays.empty());
            continue;
        }
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].name, SoundPath(c.file));
        // A forced sound adds 0x2000 to the usual 0x41.
        EXPECT_EQ(plays[0].flags, c.forced ? 0x2041u : 0x41u);
        EXPECT_EQ(plays[0].position[1], 200.0f);
    }
}

TEST_F(AvSoundTest, SeveralMaterialBitsAreStruckAboutEquallyAndASingleBitAlways) {
    // Fixed seeds make the random choices, and so the counts below, the same on every run.
    RandomSetSeeds(3, 4);
    unsigned four = 0, sixteen = 0, other = 0;
    for (int i = 0; i < 10000; ++i) {
        SndObserverClear();
        // Material 0x14 is 0x4 and 0x10 together, and one of the two is struck per hit.
        AvSoundPlayHit(nullptr, 1, 0x14, kSoundAt, 0.0f, false, false, false);
        const std::vector<AvPlayed> plays = Plays();
        if (plays.size() != 1)
            ++other;
        else if (plays[0].name == SoundPath(79822)) // kind 1, material 0x4
            ++four;
        else if (plays[0].name == SoundPath(175198)) // kind 1, material 0x10
            ++sixteen;
        else
            ++other;
    }
    EXPECT_EQ(other, 0u);
    // An even choice gives about 5000 each with a standard deviation of 50, so 4800 leaves four
    // deviations. As nothing else was played, the two counts add up to 10000 and neither can pass
    // 5199.
    EXPECT_GT(four, 4800u);
    EXPECT_GT(sixteen, 4800u);
    for (int i = 0; i < 200; ++i) {
        SndObserverClear();
        AvSoundPlayHit(nullptr, 1, 0x8, kSoundAt, 0.0f, false, false, false);
        ASSERT_EQ(Plays().size(), 1u);
        ASSERT_EQ(Plays()[0].name, SoundPath(79828));
    }
}

TEST_F(AvSoundTest, AHitCarriesItsFlagsRadiusAndScriptValuesAndNoMaterialIsSilent) {
    // With all three booleans true the flags gain 0x2000 and both script values are set; the next
    // call passes false for all three and gets plain 0x1 and no values.
    AvSoundPlayHit(nullptr, 7, 0x200, kSoundAt, 2000.0f, true, true, true);
    std::vector<AvPlayed> plays = Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].name, SoundPath(79085));
    EXPECT_EQ(plays[0].flags, 0x2001u);
    EXPECT_EQ(plays[0].radius, 2000.0f);
    std::map<uint32_t, int32_t> values = ScriptValues();
    EXPECT_EQ(values[AV_SOUND_VALUE_HEAVY], 1);
    EXPECT_EQ(values[AV_SOUND_VALUE_FATAL], 1);

    SndObserverClear();
    AvSoundPlayHit(nullptr, 8, 0x1, kSoundAt, 0.0f, false, false, false);
    plays = Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].name, SoundPath(111858)) << "a kind past the table plays its default";
    EXPECT_EQ(plays[0].flags, 0x1u);
    // An ordinary hit writes no script values at all, rather than writing zeros.
    EXPECT_TRUE(ScriptValues().empty());

    SndObserverClear();
    AvSoundPlayHit(nullptr, 3, 0, kSoundAt, 0.0f, false, false, false);
    EXPECT_TRUE(Plays().empty());
    EXPECT_EQ(LogCount("targets"), 1u);
}

TEST_F(AvSoundTest, KindZeroTriesTheModelsTwoKeysThenTheCommonKeyThenKindThree) {
    struct Case {
        std::vector<uint32_t> keys; // the keys the model lists a file under
        uint32_t expected;
    } cases[] = {
        {{0x301369CE, 0x314AC299, 0x371374D6}, 0x301369CE},
        {{0x314AC299, 0x371374D6}, 0x314AC299},
        {{0x371374D6}, 0x371374D6},
        {{}, 0},
    };
    // Each case starts from empty lists, or the keys of the case before would still be found.
    for (const Case& c : cases) {
        AvSoundSeamReset();
        AvSoundSeamSetModelFiles(kSoundModel, 0, {}); // the test's model lists nothing else
        // Each key lists one file, numbered by the key's low 20 bits: 0x301369CE gives 0x369CE.
        // The three numbers differ, so the name played tells which key was used.
        for (uint32_t key : c.keys)
            AvSoundSeamSetModelFiles(kSoundModel, key, {key & 0xFFFFF});
        SndObserverClear();
        AvSoundPlayHit(kSoundModel, 0, 0x1, kSoundAt, 0.0f, false, false, false);
        const std::vector<AvPlayed> plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        // An expected value of 0 means that no key was listed; the hit then falls back to file
        // 78959.
        EXPECT_EQ(plays[0].name, SoundPath(c.expected ? c.expected & 0xFFFFF : 78959)) << std::hex << c.expected;
    }
}

TEST_F(AvSoundTest, SixteenHitsInTheWindowMakeCrowdsPossibleAndTwelveQuietSecondsStartAgain) {
    // Crowd sounds come by chance, so the seeds are fixed to make the count repeatable.
    RandomSetSeeds(5, 6);
    // Counts the crowd file over the whole test so far, because the record is not cleared between
    // the steps.
    auto crowds = [] {
        unsigned n = 0;
        for (const AvPlayed& play : Plays())
            n += play.name == SoundPath(78952);
        return n;
    };
    // Fifteen hits at 0.1 s apart span 1.5 s of the trigger clock, all still inside the window.
    for (int i = 0; i < 15; ++i) {
        AvSoundPlayHit(nullptr, 2, 0x1, kSoundAt, 0.0f, false, false, false);
        Advance(0.1f);
    }
    EXPECT_EQ(crowds(), 0u) << "fifteen hits are no crowd";
    // The clock stands still here, so these forty join the fifteen before them and the total
    // passes sixteen at once.
    for (int i = 0; i < 40; ++i)
        AvSoundPlayHit(nullptr, 2, 0x1, kSoundAt, 0.0f, false, false, false);
    EXPECT_GT(crowds(), 0u);
    for (const AvPlayed& play : Plays()) {
        if (play.name == SoundPath(78952)) {
            // The crowd sound has flags 0x41, unlike the 0x1 of an ordinary hit.
            EXPECT_EQ(play.flags, 0x41u);
        }
    }
    // The window keeps four 1.5-s buckets: 7.5 s after the first burst both bursts are gone.
    Advance(6.0f);
    // The window is 4 x 1.5 = 6 s long. The second burst fell at 1.5 s and the clock is now at 7.5
    // s, so this hit is the only one counted.
    AvSoundPlayHit(nullptr, 2, 0x1, kSoundAt, 0.0f, false, false, false);
    EXPECT_EQ(AvSoundHitTotal(), 1u) << "the buckets of the first burst are gone";
    // Twice the window's length: the single hit before it must be forgotten too, which leaves 1
    // and not 2.
    Advance(12.0f);
    AvSoundPlayHit(nullptr, 2, 0x1, kSoundAt, 0.0f, false, false, false);
    EXPECT_EQ(AvSoundHitTotal(), 1u);
}

TEST_F(AvSoundTest, FootstepsUseTheirRowAndMaterialZeroCountsAsTwo) {
    // The index is (tile - 1) * 20 + (material - 1) * 2 + foot. Foot 1, material 10, tile 12 gives
    // 220 + 18 + 1 = 239. Material 0 is taken as 2, so foot 0 on tile 1 gives index 2. Tile 13
    // lies past the last row and is silent.
    struct Case {
        uint32_t foot, material, tile;
        int index; // -1: silent
    } cases[] = {
        {0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 2}, {1, 2, 1, 3}, {1, 10, 12, 239}, {0, 1, 13, -1}, {0, 10, 12, 238},
    };
    EXPECT_EQ(AvSoundFootstepKey(0), 0xD5197425u);
    EXPECT_EQ(AvSoundFootstepKey(1), 0xD51974AFu);
    EXPECT_EQ(AvSoundFootstepKey(239), AvSoundFootstepKey(39)) << "tile types 2 and 12 share their keys";
    // Indices 220 to 239 (tile 12) share their keys with 20 to 39 (tile 2), so those keys are
    // written twice. Taking the index modulo 200 gives both writes the same file, 40039 for 39 and
    // 239, and the second write changes nothing.
    for (unsigned index = 0; index < AV_SOUND_FOOTSTEP_KEYS; ++index)
        AvSoundSeamSetModelFiles(kSoundModel, AvSoundFootstepKey(index), {40000 + index % 200});
    for (const Case& c : cases) {
        SndObserverClear();
        AvSoundPlayFootstep(kSoundModel, c.foot, c.material, c.tile, kSoundAt, false);
        const std::vector<AvPlayed> plays = Plays();
        SCOPED_TRACE(testing::Message() << "foot " << c.foot << " material " << c.material << " tile " << c.tile);
        if (c.index < 0) {
            EXPECT_TRUE(plays.empty());
            continue;
        }
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].name, SoundPath(40000 + (unsigned)c.index % 200));
    }
}

TEST_F(AvSoundTest, TheSwingDelayNeverDropsBelowOneHundredMilliseconds) {
    const MathVec3 start = {0, 0, 0}, end = {100, -50, 10};
    // The delay is the swing's time less 0.22 s, in milliseconds, with a floor of 100: 1.0 s gives
    // 780, 0.33 s gives 110, and 0.3 s would give 80 and is raised to 100.
    struct Case {
        float seconds;
        int32_t delay;
    } cases[] = {{0.0f, 100}, {0.22f, 100}, {0.3f, 100}, {0.33f, 110}, {1.0f, 780}};
    for (const Case& c : cases) {
        SndObserverClear();
        AvSoundPlaySwing(c.seconds, start, end, c.seconds > 0.5f);
        const std::vector<AvPlayed> plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(SoundFileOf(SndObserverGet(0)), 301114u);
        EXPECT_EQ(plays[0].flags, c.seconds > 0.5f ? 0x2001u : 0x1u);
        // The sound sits nine tenths of the way from start to end: (100, -50, 10) becomes (90,
        // -45, 9).
        EXPECT_EQ(plays[0].position[0], 90.0f);
        EXPECT_EQ(plays[0].position[1], -45.0f);
        EXPECT_EQ(plays[0].position[2], 9.0f);
        EXPECT_NEAR(ScriptValues()[AV_SOUND_VALUE_SWING_DELAY], c.delay, 1) << c.seconds;
        // The tolerance of 1 above allows for rounding but would also let 99 pass, so the floor is
        // checked exactly.
        EXPECT_GE(ScriptValues()[AV_SOUND_VALUE_SWING_DELAY], 100);
    }
}

TEST_F(AvSoundTest, ScriptedSoundsAndEffectsAndTheDamageKinds) {
    AvSoundPlayScripted(3, 0x18, 2, kSoundAt, false);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(SoundFileOf(SndObserverGet(0)), 276806u);
    std::map<uint32_t, int32_t> values = ScriptValues();
    EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_A], 3);
    EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_C], 2);
    // 0x18 is bits 3 and 4, and the index of the higher one is sent.
    EXPECT_EQ(values[AV_SOUND_VALUE_SCRIPT_B], 4) << "the high bit of the armour bits";

    SndObserverClear();
    // Effect 0 plays and effect 1 is past the end: it logs its failed condition and adds no play.
    AvSoundPlayEffect(0, kSoundAt, true);
    AvSoundPlayEffect(1, kSoundAt, true);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(SoundFileOf(SndObserverGet(0)), 230194u);
    EXPECT_EQ(Plays()[0].flags, 0x2041u);
    EXPECT_EQ(LogCount("effect < SOUND_EFFECTS"), 1u);

    // Indexed by damage type. Kind 3 is the common result, and types 7 and 13 share kind 10.
    const uint32_t kinds[15] = {3, 3, 3, 9, 12, 13, 8, 10, 14, 3, 3, 11, 3, 10, 3};
    for (uint32_t type = 0; type < 15; ++type)
        EXPECT_EQ(AvSoundKindFromDamage(type), kinds[type]) << type;
}

// A file played at a character: at its view's place, one sound at a time per view, and
// nothing for an agent without a character view.
TEST_F(AvSoundTest, AFileAtACharacterPlaysAtItsViewOnceItsLastSoundEnded) {
    ASSERT_TRUE(Char(5, AvActSequences(), 300, 400));
    ASSERT_TRUE(Char(6, AvActSequences(), -20, 70));
    const std::u16string first = SoundPath(332901), second = SoundPath(332903);
    float at[3];
    // The expected place is read from the view itself, so all three coordinates can be compared
    // exactly.
    AvGetPosition(at, 5);
    AvAgentPlaySoundFile(5, first.c_str(), 4);
    std::vector<AvPlayed> plays = Plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].name, first);
    EXPECT_EQ(plays[0].flags, 4u);
    EXPECT_EQ(std::vector<float>(plays[0].position, plays[0].position + 3), std::vector<float>(at, at + 3));
    // The handle is kept because the record is cleared next, and the test needs it to end this
    // sound later.
    const HSound playing = SndObserverGet(0)->handle;
    ASSERT_TRUE(playing) << "the view keeps its sound to know when it ends";

    SndObserverClear();
    AvAgentPlaySoundFile(5, second.c_str(), 4);
    EXPECT_TRUE(Plays().empty()) << "the view's last sound still plays";
    // Agent 6 stands at x = -20, so the position shows whose view played the sound.
    AvAgentPlaySoundFile(6, second.c_str(), 4);
    ASSERT_EQ(Plays().size(), 1u) << "another view plays its own";
    EXPECT_EQ(Plays()[0].position[0], -20.0f);

    SndObserverClear();
    ASSERT_TRUE(SndObserverEndSound(playing));
    AvAgentPlaySoundFile(5, second.c_str(), 4);
    ASSERT_EQ(Plays().size(), 1u) << "once it ended, the next plays";
    EXPECT_EQ(Plays()[0].name, second);

    // A play the sound system refuses leaves nothing that holds the next back.
    ASSERT_TRUE(SndObserverEndSound(SndObserverGet(0)->handle));
    SndObserverClear();
    // Makes the sound system turn down the first of the two plays that follow.
    SndObserverRefusePlay(0);
    AvAgentPlaySoundFile(5, first.c_str(), 4);
    AvAgentPlaySoundFile(5, second.c_str(), 4);
    ASSERT_FALSE(Plays().empty());
    // The last request is compared, so the check holds whether or not the refused one was
    // recorded.
    EXPECT_EQ(Plays().back().name, second);

    // No character view: an unknown agent, a gadget, a character known only by its data.
    SndObserverClear();
    AddAgent(7, 10, 10);
    AvGadgetCreate(7, 3);
    AvCharSetLevelSilent(8, 5);
    for (AgentId agent : {9u, 7u, 8u})
        AvAgentPlaySoundFile(agent, first.c_str(), 4);
    EXPECT_TRUE(Plays().empty());
}

// ---- combat music --------------------------------------------------------------------------------
class AvMusicTest : public AvSoundTest {
protected:
    // One ally of level 10 faces one enemy, so the intensity is the enemy's level divided by 10.
    // Level 5 gives 0.5, just enough to start combat music, and tests move the level to go above
    // or below that.
    void SetUp() override {
        AvSoundTest::SetUp();
        if (HasFatalFailure())
            return;
        MissionStandInTable table = {};
        table.map = 1;
        table.playerId = 7;
        MissionStandInSet(table);
        AvMapInit();
        m_ally = Char(1, AvActSequences(), 100, 0);
        m_enemy = Char(2, AvActSequences(), 200, 0);
        ASSERT_TRUE(m_ally && m_enemy);
        m_ally->m_allegiance = 1;
        m_ally->m_dataVisible.level = 10;
        m_ally->m_charFlags |= AV_CHAR_ALLY;
        m_enemy->m_allegiance = 3;
        SetEnemyLevel(5);
    }
    void TearDown() override {
        // Gives back the alerts a test still holds, also when a failed ASSERT ended it early, so
        // that none reaches the next test.
        while (m_alerts) {
            ManagerAlertRelease();
            --m_alerts;
        }
        AvSoundTest::TearDown();
    }
    void SetEnemyLevel(uint8_t level) { m_enemy->m_dataVisible.level = level; }
    void HoldAlert() {
        ManagerAlertAddRef();
        ++m_alerts;
    }
    // Call this only after HoldAlert: the loop in TearDown counts m_alerts down to 0 and would not
    // meet it from a negative count.
    void ReleaseAlert() {
        ManagerAlertRelease();
        --m_alerts;
    }
    // Steps the music by whole seconds in 0.5-s frames.
    static void Run(float seconds) {
        // A length that is no multiple of 0.5 is rounded up to a whole frame; 4.5 gives nine
        // frames. The small margin keeps a rounding error from adding one more.
        for (float t = 0.0f; t < seconds - 0.001f; t += 0.5f)
            AvMusicUpdate(0.5f);
    }

    CCharView* m_ally = nullptr;
    CCharView* m_enemy = nullptr;
    int m_alerts = 0;
};

TEST_F(AvMusicTest, IntensityBelowOneHalfNeverStartsCombatMusicHoweverLongTheAlert) {
    SetEnemyLevel(4);
    HoldAlert();
    for (int second = 0; second < 120; ++second) {
        // A fresh blow every second keeps the combat timer from being the reason that no music
        // starts.
        AvMusicNoteCombat();
        Run(1.0f);
        ASSERT_FALSE(AvMusicIsCombat()) << second;
    }
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 0.4f);
    EXPECT_EQ(SndGetMusicState(), 0);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_COMBAT), 0);
}

TEST_F(AvMusicTest, OneHalfWithAnAlertStartsItAndItEndsFiveSecondsAfterTheLastBlowOnceQuiet) {
    HoldAlert();
    // 7 is neither of the values the music writes, so the zeros found below prove that the start
    // of combat music reset both globals.
    SndSetGlobal(AV_MUSIC_GLOBAL_BOSS, 7);
    SndSetGlobal(AV_MUSIC_GLOBAL_INTENSE, 7);
    Run(1.0f);
    EXPECT_FALSE(AvMusicIsCombat()) << "no blow yet: the timer starts at 30";
    AvMusicNoteCombat();
    Run(1.0f);
    ASSERT_TRUE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicState(), 2);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_BOSS), 0);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_INTENSE), 0);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_COMBAT), 1);
    // Drops the intensity to 0.1. The blow that follows restarts the timer, so the five seconds
    // count from here.
    SetEnemyLevel(1);
    AvMusicNoteCombat();
    Run(4.5f);
    EXPECT_TRUE(AvMusicIsCombat()) << "4.5 s after the blow";
    Run(0.5f);
    EXPECT_FALSE(AvMusicIsCombat()) << "5 s after the blow at intensity 0.1";
    EXPECT_EQ(SndGetMusicState(), 0);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_COMBAT), 0);
}

TEST_F(AvMusicTest, WithoutAnAlertItEndsThirtySecondsAfterTheLastBlow) {
    HoldAlert();
    AvMusicNoteCombat();
    Run(1.0f);
    ASSERT_TRUE(AvMusicIsCombat());
    ReleaseAlert();
    // One second has already passed since the blow, so this reaches 29.5 s and the next frame
    // makes it 30.
    Run(28.5f);
    EXPECT_TRUE(AvMusicIsCombat()) << "intensity 0.5 holds it while the last blow is recent";
    Run(0.5f);
    EXPECT_FALSE(AvMusicIsCombat());
    EXPECT_EQ(SndGetMusicState(), 0);
}

TEST_F(AvMusicTest, TheScriptsCallbackEndsItAtLowIntensityOnly) {
    HoldAlert();
    AvMusicNoteCombat();
    Run(1.0f);
    ASSERT_TRUE(AvMusicIsCombat());
    SetEnemyLevel(3);
    // Renews the blow, so that the five-second timer cannot end the music before the callback is
    // tried at 0.3 and again, two seconds after the blow, at 0.2.
    AvMusicNoteCombat();
    Run(1.0f);
    SndFireCallback(AV_MUSIC_CALLBACK_KEY);
    EXPECT_TRUE(AvMusicIsCombat()) << "intensity 0.3";
    SetEnemyLevel(2);
    // The new level counts once the intensity is measured again, which takes up to a second.
    Run(1.0f);
    SndFireCallback(AV_MUSIC_CALLBACK_KEY);
    EXPECT_FALSE(AvMusicIsCombat()) << "intensity 0.2";
    EXPECT_EQ(SndGetMusicState(), 0);
}

TEST_F(AvMusicTest, AGlowingEnemyCountsFourfoldAndIsReportedAsTheBossAtTheEnd) {
    HoldAlert();
    AvMusicNoteCombat();
    Run(1.0f);
    ASSERT_TRUE(AvMusicIsCombat());
    // With this flag the enemy counts four times: 4 x 4 / 10 = 1.6.
    m_enemy->m_charFlags |= 0x800;
    SetEnemyLevel(4);
    // Without an alert the music runs until 30 s after the last blow: 1 s in the two updates, 28.5
    // s in Run and a last 0.5 s. It then ends even at intensity 1.6.
    ReleaseAlert();
    AvMusicNoteCombat();
    AvMusicUpdate(0.5f);
    AvMusicUpdate(0.5f); // the measurement frame
    EXPECT_FLOAT_EQ(AvMusicGetIntensity(), 1.6f);
    Run(28.5f);
    AvMusicUpdate(0.5f); // 30 s after the blow, a measurement frame
    EXPECT_FALSE(AvMusicIsCombat());
    // These globals are cleared when combat music starts and filled in when it ends.
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_BOSS), 1);
    EXPECT_EQ(SndGetGlobal(AV_MUSIC_GLOBAL_INTENSE), 1);
}

TEST_F(AvMusicTest, TracksSetTheirMusicStateAndTwentyThreeAndAboveDoNothing) {
    AvMusicPlayTrack(0);
    EXPECT_EQ(SndGetMusicState(), 4);
    AvMusicPlayTrack(22);
    EXPECT_EQ(SndGetMusicState(), 0);
    // Track 22 left the state at 0, so the 4 checked at the end comes from this call and shows
    // that tracks 23 and 1000 did not touch it.
    AvMusicPlayTrack(3);
    AvMusicPlayTrack(23);
    AvMusicPlayTrack(1000);
    EXPECT_EQ(SndGetMusicState(), 4);
}

TEST_F(AvMusicTest, DancersArePerKindAtMostFourAndExpireWithTheDanceMusic) {
    const MathVec3 near = {100, 0, 0}, far = {5000, 0, 0};
    AvMusicDanceStart(10, near, 0x363540B9);
    EXPECT_EQ(AvMusicDancerCount(0), 0u) << "no dance music";
    // Music state 1 is the dance music; without it the start above was ignored.
    SndSetMusicState(1, 0);
    // Six agents start the same dance and four are counted. Agent 15, the last, is among them, as
    // its change of dance below lowers the count to 3, so a newcomer displaces an earlier dancer
    // instead of being turned away.
    for (AgentId agent = 10; agent < 16; ++agent)
        AvMusicDanceStart(agent, near, 0x363540B9);
    EXPECT_EQ(AvMusicDancerCount(0), 4u);
    // Neither a dancer 5000 units off nor a key that belongs to no dance adds to kind 1.
    AvMusicDanceStart(20, far, 0x303BDCAA);
    AvMusicDanceStart(21, near, 0x12345678);
    EXPECT_EQ(AvMusicDancerCount(1), 0u);
    AvMusicDanceStart(15, near, 0x43394F1D);
    EXPECT_EQ(AvMusicDancerCount(0), 3u) << "the agent's earlier dance is over";
    EXPECT_EQ(AvMusicDancerCount(2), 1u);
    AvMusicDanceStop(15);
    EXPECT_EQ(AvMusicDancerCount(2), 0u);
    // The dance clock moves with AvMusicUpdate, not with the trigger clock: 23 frames of 0.5 s
    // leave the dancers in place and the 24th reaches 12 s.
    Run(11.5f);
    EXPECT_EQ(AvMusicDancerCount(0), 3u);
    Run(0.5f);
    EXPECT_EQ(AvMusicDancerCount(0), 0u) << "12 s on the dance clock";
    AvMusicDanceStart(10, near, 0x363540B9);
    SndSetMusicState(0, 0);
    // Only 0.1 s passes, far from the 12 s limit, so it is the end of the dance music that removes
    // this dancer.
    AvMusicUpdate(0.1f);
    EXPECT_EQ(AvMusicDancerCount(0), 0u);
}

} // namespace
