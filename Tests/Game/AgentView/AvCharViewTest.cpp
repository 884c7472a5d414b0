// The character view: what it takes from data that arrived before it, a corpse at
// creation, what its destruction leaves of the record, when the health marker and the
// pointer are drawn, the pick cylinder, the selection filter, the name colours, the
// opacity fade and the sounds it carries.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Sound/Sound.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Game/Const/Programmer/ConstColor.h"

namespace {

using IAgentView::CCharView;

class AvCharTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        // These tests look at real CCharView objects and their markers, so this must run before
        // the first view is created.
        UseRealCharViews();
    }
    // A non-player class of the index; its id.
    static uint32_t NpcClass(uint32_t index, uint32_t flags, uint32_t level = 5, uint32_t primary = 2) {
        // The last of the five words holds the class flags, such as AV_CLASS_HENCHMAN. The first
        // stays 0, so the class names no figure file and Create supplies a model instead.
        const uint32_t words[5] = {0, 0, 0, 0, flags};
        CharCliNpcClassSet(index, words, primary, level, nullptr);
        return CHAR_CLASS_MONSTER_BASE + index;
    }
    // A character view standing at (x, y) with a figure of radius 20 and height 100.
    CCharView* Create(AgentId agent, uint32_t classId, float x = 1000, float y = 0, uint32_t player = 0) {
        AddAgent(agent, x, y);
        // Player number 0 stands for a non-player, here and in the case tables below.
        if (player)
            AvCharCreatePlayer(agent, classId, player);
        else
            AvCharCreate(agent, classId);
        CCharView* view = AvCharFind(agent);
        // A non-fatal check, because the ASSERT macros need a function returning void. The view
        // may still be returned null, so callers assert it before use.
        EXPECT_TRUE(view);
        if (view) {
            HModel model = AvTestModel(20, 100);
            view->SetModel(model);
            m_models.push_back(model);
        }
        return view;
    }
    static std::vector<HGrModel> Collect(CCharView* view) {
        TArray<HGrModel> list;
        view->CollectModels(false, 0.016f, &list);
        // The handles are copied out so the array can be cleared here. Callers only compare them.
        std::vector<HGrModel> models(list.Data(), list.Data() + list.Count());
        ArrayClear(&list);
        return models;
    }
    static bool Has(const std::vector<HGrModel>& models, HGrModel model) {
        return std::find(models.begin(), models.end(), model) != models.end();
    }
    static void SetMapKind(uint32_t kind, uint32_t playerId = 0) {
        // The table is set before AvMapInit, which starts the map with it. In the case tables kind
        // 0 is an outpost, 1 a game map and 2 the state before the first join.
        MissionStandInTable table = {};
        table.map = kind;
        table.playerId = playerId;
        MissionStandInSet(table);
        AvMapInit();
    }
};

TEST_F(AvCharTest, DataThatArrivedFirstIsShownAtOnceAndAViewWithoutDataIsFullAtItsClassLevel) {
    // All three calls come before Create, so the values can only reach the view through the
    // agent's record.
    AvCharSetValue(1, AV_CHAR_STAT_HEALTH, 0.4f);
    AvCharSetProfessions(1, 3, 5);
    AvCharUpdateStatus(1, 0x4);
    Create(1, NpcClass(1, 0));
    AvCharStats stats;
    AvCharGetStats(1, &stats);
    EXPECT_FLOAT_EQ(stats.value, 0.4f);
    uint8_t p0 = 0, p1 = 0;
    AvCharGetProfessions(1, &p0, &p1);
    EXPECT_EQ(p0, 3u);
    EXPECT_EQ(p1, 5u);
    EXPECT_EQ(AvCharGetFlags(1), 0x4u);

    // Agent 2 has had no value set, so health and energy read as full and the level comes from its
    // class, 12 here instead of the helper's default 5.
    Create(2, NpcClass(2, 0, 12));
    AvCharGetStats(2, &stats);
    EXPECT_EQ(stats.value, 1.0f);
    AvCharGetEnergy(2, &stats);
    EXPECT_EQ(stats.value, 1.0f);
    EXPECT_EQ(AvCharGetLevel(2), 12u) << "the class's level for an unset one";
    EXPECT_TRUE(AvCharExists(2));
}

TEST_F(AvCharTest, ACharacterDeadAtCreationIsACorpseWithoutTheDeath) {
    // The status is set before the view exists. Setting it afterwards would be a death seen
    // happening, not a corpse found at creation.
    AvCharSetStatus(3, CHAR_STATUS_DEAD);
    CCharView* view = Create(3, NpcClass(3, 0));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_DEAD);
    // A pending death would mean that the dying is still to be played. The corpse instead has its
    // dead bit and its alignment to the ground from the start.
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_DEATH_PENDING);
    EXPECT_TRUE(view->m_flags & AV_FLAG_GROUND_ALIGNED);
    AvCharStats stats;
    AvCharGetStats(3, &stats);
    EXPECT_EQ(stats.value, 0.0f);
    AvCharSetStatus(3, 0); // raised: the dead bit is followed at once
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_DEAD);
    EXPECT_FALSE(view->m_flags & AV_FLAG_GROUND_ALIGNED);
}

// The server may announce a character before any map is loaded (the views start with the
// map): the character client asks for its view, which the drawing context cannot keep yet,
// and nothing asserts. Started with the map, views get their markers again.
TEST_F(AvCharTest, ACharacterAnnouncedBeforeTheMapAssertsNothing) {
    AvShutdown(); // as before the first map
    ASSERT_TRUE(PropIsInteractive() && GrDeviceIsCreated()) << "a context that draws markers";
    AddAgent(6, 1000, 0);
    {
        // The capture lives only in this block, so it covers the early creation and not the
        // restart of the views below.
        AssertCapture capture;
        // Called directly instead of through the Create helper, which would fail the test for the
        // missing view.
        AvCharCreate(6, NpcClass(6, 0));
        for (const CapturedAssert& report : capture.Reports())
            ADD_FAILURE() << report.expression;
    }
    EXPECT_FALSE(AvCharFind(6)) << "no views before the map";
    AvInitialize();
    // Agent 8 is new, so its view and marker are built entirely after AvInitialize, with nothing
    // left from the attempt on agent 6.
    AvCharSetValue(8, AV_CHAR_STAT_HEALTH, 0.5f);
    CCharView* view = Create(8, NpcClass(8, 0));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->m_marker.barModel) << "the markers' objects exist again";
    EXPECT_TRUE(view->m_marker.pointer);
}

TEST_F(AvCharTest, DestroyingANonAllyResetsItsRecordWhileAnAllyKeepsIt) {
    // Before the first join every character is an ally but a non-player without flag 0x10.
    Create(4, NpcClass(4, 0));
    Create(5, NpcClass(5, AV_CLASS_HENCHMAN));
    // Both agents get the same values and the same destruction, so only the class flag can explain
    // the different results.
    for (AgentId agent : {4u, 5u}) {
        AvCharSetValue(agent, AV_CHAR_STAT_HEALTH, 0.3f);
        AvCharSetValue(agent, AV_CHAR_STAT_ENERGY, 0.6f);
        AvCharDestroy(agent);
    }
    AvCharStats health, energy;
    AvCharGetStats(4, &health);
    // The reset record reads as full health again instead of 0.3, and its level as 255, the unset
    // value. The class's level 5 is no longer substituted once the view is gone.
    EXPECT_EQ(health.value, 1.0f);
    EXPECT_EQ(AvCharGetLevel(4), 255u);
    AvCharGetStats(5, &health);
    AvCharGetEnergy(5, &energy);
    EXPECT_FLOAT_EQ(health.value, 0.3f);
    EXPECT_FLOAT_EQ(energy.value, 0.6f);
}

TEST_F(AvCharTest, TheMarkerShowsOnlyAWoundedOrSelectedCharacterAtAMiddleDistance) {
    // Each row differs from a visible wounded or selected character in the one condition it is
    // named for. The marker and pointer columns are separate because a target shows both, while a
    // highlight or an auto target shows the bar alone.
    struct Case {
        const char* name;
        float x;
        float health;
        uint32_t flags;    // view flags set
        uint32_t player;   // player number
        uint32_t ownId;    // the mission's player id
        uint32_t mapKind;  // 2 before the first join
        bool dead;
        bool marker, pointer;
    } cases[] = {
        {"wounded", 1000, 0.5f, 0, 0, 0, 2, false, true, false},
        {"full health", 1000, 1.0f, 0, 0, 0, 2, false, false, false},
        {"highlighted at full health", 1000, 1.0f, AV_FLAG_HIGHLIGHTED, 0, 0, 2, false, true, false},
        {"targeted: the pointer too", 1000, 1.0f, AV_FLAG_TARGETED, 0, 0, 2, false, true, true},
        {"auto target", 1000, 1.0f, AV_FLAG_AUTO_TARGETED, 0, 0, 2, false, true, false},
        {"too near", 10, 0.5f, 0, 0, 0, 2, false, false, false},
        {"too far", 3100, 0.5f, AV_FLAG_TARGETED, 0, 0, 2, false, false, false},
        {"local player", 1000, 0.5f, AV_FLAG_TARGETED, 7, 7, 2, false, false, false},
        {"another player", 1000, 0.5f, 0, 8, 7, 2, false, true, false},
        {"in an outpost", 1000, 0.5f, AV_FLAG_TARGETED, 0, 0, 0, false, false, false},
        {"in a game map", 1000, 0.5f, 0, 0, 0, 1, false, true, false},
        {"dead", 1000, 0.5f, AV_FLAG_TARGETED, 0, 0, 2, true, false, false},
    };
    // Each case takes a new agent, whose number is also its class index, so health or death set
    // for one case cannot reach the next.
    AgentId agent = 10;
    for (const Case& c : cases) {
        SetMapKind(c.mapKind, c.ownId);
        // Health and death go into the record before Create, so the view has them from its
        // creation and needs no Update before it is collected.
        AvCharSetValue(agent, AV_CHAR_STAT_HEALTH, c.health);
        if (c.dead)
            AvCharSetStatus(agent, CHAR_STATUS_DEAD);
        CCharView* view = Create(agent, NpcClass(agent, 0), c.x, 0, c.player);
        ASSERT_TRUE(view) << c.name;
        // The bits are set directly, without SetHighlighted or SetTargeted, so the case tests the
        // drawing condition alone.
        view->m_flags |= c.flags;
        const std::vector<HGrModel> models = Collect(view);
        EXPECT_EQ(Has(models, view->m_marker.barModel), c.marker) << c.name;
        EXPECT_EQ(Has(models, view->m_marker.pointer), c.pointer) << c.name;
        // The figure itself is collected in every case. Distance, death and map kind hide only the
        // marker and pointer.
        EXPECT_TRUE(Has(models, ModelGetGrModel(view->m_model))) << c.name;
        ++agent;
    }
    // With selection off no marker shows.
    SetMapKind(2);
    AvCharSetValue(agent, AV_CHAR_STAT_HEALTH, 0.5f);
    // The view is wounded, unselected and at 1000, like the first case, so its bar would show.
    // Only the selection switch changes between the two checks.
    CCharView* view = Create(agent, NpcClass(agent, 0));
    AvSelectDisable();
    EXPECT_FALSE(Has(Collect(view), view->m_marker.barModel));
    AvSelectEnable();
    EXPECT_TRUE(Has(Collect(view), view->m_marker.barModel));
}

TEST_F(AvCharTest, TheBarFollowsTheHealthInSteps) {
    CCharView* view = Create(1, NpcClass(1, 0));
    ASSERT_TRUE(view);
    // The steps depend on their order, since each is compared with the fill the previous one left.
    // From 0.5, a change of 0.003 is ignored and one of 0.006 is taken. Zero is taken although it
    // lies only 0.004 below the last fill, so an empty bar is exact. The final 1.0 leaves the fill
    // at 0, because an unselected character at full health shows no bar.
    struct Step {
        float health;
        float fill;
    } steps[] = {
        {0.5f, 0.5f}, {0.503f, 0.5f}, {0.506f, 0.506f}, {0.004f, 0.004f}, {0.0f, 0.0f}, {1.0f, 0.0f},
    };
    for (const Step& s : steps) {
        AvCharSetValue(1, AV_CHAR_STAT_HEALTH, s.health);
        view->Update(0.016f);
        EXPECT_FLOAT_EQ(view->m_marker.fill, s.fill) << s.health;
    }
    // Health is still 1.0 from the last step, so the highlight alone makes the next Update fill
    // the bar.
    view->SetHighlighted(true); // a selected view follows a full bar too
    view->Update(0.016f);
    EXPECT_FLOAT_EQ(view->m_marker.fill, 1.0f);
}

TEST_F(AvCharTest, ADeadCharactersPickCylinderIsTheLowestFifth) {
    CCharView* view = Create(1, NpcClass(1, AV_CLASS_TARGETABLE_CORPSE));
    ASSERT_TRUE(view);
    const float ground = view->m_position.z; // the figure's feet; up is -z
    // The figure is 100 high, so the lowest fifth ends at 20: a ray at 10 hits only the corpse and
    // one at 25 only the living. The living cylinder leaves out both ends, as the misses at 10 and
    // 90 show.
    struct Case {
        float above;
        bool living, dead;
    } cases[] = {{50, true, false}, {10, false, true}, {90, false, false}, {25, true, false}};
    for (const Case& c : cases) {
        // The ray starts 500 units before the character at x = 1000 and runs level towards it, so
        // only its height decides a hit. Subtracting the height raises it, as up is -z.
        const MathVec3 origin = {500, 0, ground - c.above};
        const MathVec3 direction = {1, 0, 0};
        float distance = 10000;
        view->m_charFlags &= ~AV_CHAR_DEAD;
        EXPECT_EQ(view->RayTest(origin, direction, &distance), c.living) << c.above;
        // The distance is passed by pointer and a hit may shorten it, so it is reset before the
        // second test to keep the first result from limiting it.
        distance = 10000;
        view->m_charFlags |= AV_CHAR_DEAD;
        EXPECT_EQ(view->RayTest(origin, direction, &distance), c.dead) << c.above;
    }
}

TEST_F(AvCharTest, TheFilterFollowsAllegianceDeathAndTheMaskBits) {
    // The class flags decide what the allegiance bits may pick: whether a corpse can match,
    // whether 0x20 applies, and whether the class is refused under every mask.
    const uint32_t plain = NpcClass(1, 0), corpse = NpcClass(2, AV_CLASS_TARGETABLE_CORPSE),
                   henchman = NpcClass(3, AV_CLASS_HENCHMAN), never = NpcClass(4, AV_CLASS_NEVER_MATCHES | 0x18);
    // The mask has bits that admit and bits that exclude. Allegiance 3 is admitted by 0x8, 5 by
    // 0x40 and 6 by 0x80. The excluding bits are shifted by the allegiance less one: for
    // allegiance 3, 0x800 << 2 = 0x2000 drops the dead and 0x40000 << 2 = 0x100000 drops the
    // living. The bits 0x4000000 and 0x8000000 exclude nothing but raise the priority to 1.
    struct Case {
        const char* name;
        uint32_t classId;
        uint8_t allegiance;
        uint32_t player;
        uint32_t charFlags;
        uint32_t mask;
        uint32_t match;
        float priority;
    } cases[] = {
        {"hostile by its bit", plain, 3, 0, 0, 0x8, 1, 0},
        {"hostile not by another", plain, 3, 0, 0, 0x1 | 0x2 | 0x10, 0, 0},
        {"each allegiance its bit", plain, 5, 0, 0, 0x40, 1, 0},
        {"allegiance 6", plain, 6, 0, 0, 0x80, 1, 0},
        {"players by 0x100", plain, 4, 7, 0, 0x100, 1, 0},
        {"0x100 takes no non-player", plain, 4, 0, 0, 0x100, 0, 0},
        {"class 0x10 by 0x20", henchman, 5, 0, 0, 0x20, 1, 0},
        {"a bang by 0x4", plain, 2, 0, AV_CHAR_BANG, 0x4, 1, 0},
        {"a corpse only of class 0x8", plain, 3, 0, AV_CHAR_DEAD, 0x8, 0, 0},
        {"a corpse of class 0x8", corpse, 3, 0, AV_CHAR_DEAD, 0x8, 1, 0},
        {"the dead of allegiance 3 out", corpse, 3, 0, AV_CHAR_DEAD, 0x8 | (0x800 << 2), 0, 0},
        {"the dead of another stay", corpse, 3, 0, AV_CHAR_DEAD, 0x8 | (0x800 << 1), 1, 0},
        {"a priority corpse", corpse, 3, 0, AV_CHAR_DEAD, 0x8 | 0x4000000, 1, 1.0f},
        {"the living of allegiance 3 out", plain, 3, 0, 0, 0x8 | (0x40000 << 2), 0, 0},
        {"the living bit spares the dead", corpse, 3, 0, AV_CHAR_DEAD, 0x8 | (0x40000 << 2), 1, 0},
        {"the controlled agent out", plain, 1, 0, AV_CHAR_CONTROLLED, 0x1 | 0x2000000, 0, 0},
        {"allegiance 6 first", plain, 6, 0, 0, 0x80 | 0x8000000, 1, 1.0f},
        {"never", never, 1, 7, 0, 0xFFFFFFFF, 0, 0},
    };
    AgentId agent = 1;
    for (const Case& c : cases) {
        CCharView* view = Create(agent++, c.classId, 1000, 0, c.player);
        ASSERT_TRUE(view) << c.name;
        // Allegiance is overwritten after creation, which has set its own. The character flags are
        // added to those the view already has.
        view->m_allegiance = c.allegiance;
        view->m_charFlags |= c.charFlags;
        // No row expects -1, so this start value shows that MatchesMask writes the priority even
        // when it returns 0.
        float priority = -1;
        EXPECT_EQ(view->MatchesMask(c.mask, &priority), c.match) << c.name;
        EXPECT_EQ(priority, c.priority) << c.name;
    }
}

TEST_F(AvCharTest, NameColours) {
    // Entry 2 matches the team number in the team rows, so the expected colours come from the
    // colour table and are not fixed here.
    const uint32_t teamArgb = ConstColorGetArgb(nullptr, 2), teamLight = ConstColorGetArgbLight(nullptr, 2);
    // Keeps the alpha and takes three quarters of each channel, rounded down: 0xFF becomes 255 * 3
    // / 4 = 191 = 0xBF.
    auto quarter = [](uint32_t c) {
        return (c & 0xFF000000u) | ((c >> 16 & 0xFF) * 3 / 4) << 16 | ((c >> 8 & 0xFF) * 3 / 4) << 8 |
               (c & 0xFF) * 3 / 4;
    };
    // The rows show which rule wins. Death greys a name, but a team colour on a team map is
    // darkened instead. Off the team map the team number is ignored and allegiance decides. In an
    // outpost, players are coloured by whether they are the own player and by rank, while an NPC
    // keeps its allegiance colour.
    struct Case {
        const char* name;
        uint32_t mapKind;
        bool teams;
        uint8_t allegiance;
        uint32_t player;
        uint32_t rank;
        bool dead;
        uint8_t team;
        uint32_t gameMapValue;
        bool light;
        uint32_t colour;
    } cases[] = {
        {"friend", 2, false, 1, 0, 0, false, 0, 0, false, 0xFF00FF00},
        {"hostile", 2, false, 3, 0, 0, false, 0, 0, false, 0xFFFF0000},
        {"allegiance 6", 2, false, 6, 0, 0, false, 0, 0, false, 0xFFA0FF00},
        {"dead", 2, false, 3, 0, 0, true, 0, 0, false, 0xFFA0A0A0},
        {"own player in an outpost", 0, false, 1, 7, 0, false, 0, 0, false, 0xFF40FF40},
        {"low rank in an outpost", 0, false, 1, 8, 1, false, 0, 0, false, 0xFF9BBEFF},
        {"high rank in an outpost", 0, false, 1, 8, 2, false, 0, 0, false, 0xFF6060FF},
        {"an NPC in an outpost", 0, false, 3, 0, 0, false, 0, 0, false, 0xFFFF0000},
        {"team colour", 1, true, 3, 0, 0, false, 2, 0, false, teamArgb},
        {"team colour, light", 1, true, 3, 0, 0, false, 2, 0, true, teamLight},
        {"team colour, dead", 1, true, 3, 0, 0, true, 2, 0, false, quarter(teamArgb)},
        {"no team, hostile, game-map value 2", 1, true, 3, 0, 0, false, 0, 2, false, 0xFFA0A0A0},
        {"no team, hostile, game-map value 1", 1, true, 3, 0, 0, false, 0, 1, false, 0xFFFF0000},
        {"team colour off the team map", 1, false, 3, 0, 0, false, 2, 0, false, 0xFFFF0000},
    };
    AgentId agent = 1;
    for (const Case& c : cases) {
        // The own player is number 7 in every case, so player 7 is the own player and player 8
        // another one.
        SetMapKind(c.mapKind, 7);
        // The flag 0x40000 is what makes this a team map. Map kind 1 alone does not, as the last
        // row shows.
        AvSeamSetMissionFlags(true, c.teams ? 0x40000 : 0);
        AvCharSeamSetPlayerRank(c.player, c.rank, 0);
        AvCharSeamSetGameMapValue(c.gameMapValue);
        // Death and team number are stored before the view is created, so it starts with them.
        if (c.dead)
            AvCharSetStatus(agent, CHAR_STATUS_DEAD);
        AvCharSetTeamColour(agent, c.team);
        CCharView* view = Create(agent, NpcClass(agent, 0), 1000, 0, c.player);
        ASSERT_TRUE(view) << c.name;
        view->m_allegiance = c.allegiance;
        EXPECT_EQ(view->NameColour(c.light), c.colour) << c.name;
        ++agent;
    }
    AvCharSeamSetGameMapValue(0);
    // The last case cleared the team flag but left map kind 1, so setting the flag again is enough
    // to restore the team map for the ring.
    AvSeamSetMissionFlags(true, 0x40000);
    // The ring: the marker's colour with alpha 192 on a target, 96 on a highlight; the
    // hostile style 0 on a team map.
    CCharView* view = AvCharFind(9);
    // Agent 9 is the ninth case, "team colour": hostile, alive and of team 2. Adding a row before
    // it would make this look up another case.
    ASSERT_TRUE(view);
    AvRingRecord ring = {};
    view->GetRingStyle(1, &ring);
    // The low 24 bits are the name colour's, and 0xC0 in the top byte is the alpha 192.
    EXPECT_EQ(ring.color, (teamArgb & 0xFFFFFF) | 0xC0000000u);
    EXPECT_EQ(ring.style, 0u);
    view->GetRingStyle(0, &ring);
    EXPECT_EQ(ring.color >> 24, 96u);
}

TEST_F(AvCharTest, AFadeReachesItsTargetFromEitherSide) {
    CCharView* view = Create(1, NpcClass(1, 0));
    ASSERT_TRUE(view);
    // From 1.0 to 0.2 in 500 ms is 1.6 a second, so 0.25 s takes off 0.4 and leaves 0.6. Another
    // 0.3 s would reach 0.12, and the fade has to stop at 0.2 instead.
    AvCharFadeTo(1, 0.2f, 500);
    view->Update(0.25f);
    EXPECT_NEAR(view->m_alpha, 0.6f, 1e-5f);
    EXPECT_TRUE(view->m_flags & AV_FLAG_KEEP_ALPHA);
    view->Update(0.3f);
    EXPECT_EQ(view->m_alpha, 0.2f) << "stops at the target";
    // The byte form of the opacity: 0.2 * 255 = 51. Below, 0.5 * 255 = 127.5 is rounded up to 128.
    EXPECT_EQ(view->m_maxAlpha, 51u);
    AvCharFadeTo(1, 1.0f, 500);
    // 40 updates of 16 ms make 0.64 s, more than the 0.5 s of the fade, so the rising side has to
    // stop at its target too.
    for (int i = 0; i < 40; ++i)
        view->Update(0.016f);
    EXPECT_EQ(view->m_alpha, 1.0f);
    EXPECT_EQ(view->m_maxAlpha, 255u);
    // The flag is held while the character is translucent and dropped once it is fully opaque
    // again.
    EXPECT_FALSE(view->m_flags & AV_FLAG_KEEP_ALPHA);
    AvCharFadeTo(1, 0.5f, 0);
    EXPECT_EQ(view->m_alpha, 0.5f) << "at once without a time";
    EXPECT_EQ(view->m_maxAlpha, 128u);
}

TEST_F(AvCharTest, CarriedSoundsFollowTheCharacterAndStopWithAFadeWhenItGoes) {
    // Chosen before SndInit, so that the sound engine starts on the quiet device and the test
    // needs no audio hardware.
    SndUseQuietDeviceForTests(true);
    SndInit(1); // a seed of its own: the test's context has no generator
    SndObserverStart();
    SndObserverWatchControls(true);
    CCharView* view = Create(1, NpcClass(1, 0), 1000, 200);
    ASSERT_TRUE(view);
    // Two seconds of silence, long enough to be playing through the test.
    const RiffWavWriter::Bytes wav = RiffWavWriter::wave(
        {RiffWavWriter::chunk("fmt ", RiffWavWriter::fmt(1, 1, 22050, 16)),
         RiffWavWriter::chunk("data", RiffWavWriter::Bytes(88200, 0))});
    const std::u16string path = m_archive->Write(0x7B01, std::string(wav.begin(), wav.end()));
    // The sound starts at the origin, away from the character at (1000, 200), so a matching
    // position can only come from the view moving it.
    const float at[3] = {0, 0, 0};
    HSound sound = SndPlay3d(path.c_str(), 0, at, 0);
    ASSERT_TRUE(sound);
    // Two handles to one sound: the view takes over the duplicate, and the test keeps the first
    // and closes it itself at the end.
    HSound carried = (HSound)HandleDuplicate(sound);
    view->AddSound(carried); // the view's own handle
    // Drops the calls made by starting and attaching the sound, leaving those of the one Update
    // and the destruction.
    SndObserverClear();
    view->Update(0.016f);
    AvCharDestroy(1);
    bool followed = false, stopped = false;
    for (unsigned i = 0; i < SndObserverCount(); ++i) {
        const SndObservedCall* call = SndObserverGet(i);
        // Each later position call overwrites the result, so the last one observed has to be the
        // character's place. The handle may be closed by now and is only compared.
        if (call->kind == SND_OBSERVED_SET_POSITION && call->handle == carried)
            followed = call->position[0] == 1000.0f && call->position[1] == 200.0f;
        // The stop has to carry a 250 ms fade. An immediate stop on the same handle would leave
        // the flag false.
        if (call->kind == SND_OBSERVED_STOP && call->handle == carried)
            stopped = call->fadeMs == 250;
    }
    EXPECT_TRUE(followed);
    EXPECT_TRUE(stopped);
    // The test's handle is closed while the sound engine still runs. The quiet device is switched
    // off last, after SndShutdown, so later tests find the normal setting.
    HandleClose(sound);
    SndObserverStop();
    SndShutdown();
    SndUseQuietDeviceForTests(false);
}

} // namespace
