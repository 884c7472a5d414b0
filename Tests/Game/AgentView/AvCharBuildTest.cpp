// A character's look as a whole: effect models that wait for their files, the
// transformation keeping the hands and their looks, the bang over a non-player, the
// lip sync driven by a voice, and the name as a coded text.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"
#include "Tests/Engine/Sound/SndMp3Files.h"

#include "Base/Os/Posix/Exe/ExeIo.h"

#include "Base/Rtl/File.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextLocal.h"
#include "Game/Composite/Composite.h"
#include "Game/Guild/Cli/GuildCliLocal.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Mission.h"

#include <gtest/gtest.h>

namespace AvCharBuildTestLocal {

constexpr uint32_t kEffectFile = 0x6101;
constexpr uint32_t kOtherClass = CHAR_CLASS_MONSTER_BASE + 2;

class AvCharBuildTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        if (HasFatalFailure())
            return;
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        PropContextSetSlot(PROP_SLOT_TEXT, TextContextCreate());
        const uint32_t words[5] = {0, 0, 0, 0, 0};
        CharCliNpcClassSet(2, words, 2, 5, nullptr);
    }
    void TearDown() override {
        if (m_agents)
            AvShutdown();
        m_agents.reset();
        ModelPreloadShutdown(); // a preload holds its archive file open
        ModelPurgeUnused();
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        TextContextDestroy((TextContext*)PropContextGetSlot(PROP_SLOT_TEXT));
        PropContextSetSlot(PROP_SLOT_TEXT, nullptr);
        AvCharSeamSetHideOwnTag(false);
        AvCharActTest::TearDown();
    }
    static void Item(uint32_t itemId, uint32_t type) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), itemId, 1000, type, 0, 0, 0, 0, 0, 0, &existed));
    }
    static std::vector<std::pair<uint32_t, std::u16string>> Links(IAgentView::CCharView* view) {
        std::vector<std::pair<uint32_t, std::u16string>> links;
        for (IAgentView::LinkObject* link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link)) {
            char16_t name[64] = {};
            if (link->model[0])
                ModelGetFileName(link->model[0], 64, name);
            links.push_back({link->kind, name});
        }
        return links;
    }
    static std::u16string FileName(uint32_t fileId) {
        char16_t path[16];
        FileIdToPath(path, fileId);
        return path;
    }
};

// An effect model whose file the archive lacks waits; it starts on the first frame after
// the file arrives, where its owner stands by then; one whose owner went never starts.
TEST_F(AvCharBuildTest, AnEffectModelStartsOnceItsFileArrivesWhereItsOwnerNowStands) {
    CCharView* view = Char(5);
    ASSERT_TRUE(view);
    CCharView* gone = Char(6, AvActSequences(), 1500, 1000);
    ASSERT_TRUE(gone);
    StartEffectFile(view, kEffectFile);
    StartEffectFile(gone, kEffectFile);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    AvCharDestroy(6);
    EXPECT_EQ(AvCharPendingGhostCount(), 1u) << "the record goes with its owner";

    ASSERT_NE(AgentMoveTo(5, MapPoint{1300, 1000, 0, 0}, 1.0f, 0, 0), 0);
    for (int i = 0; i < 10; ++i)
        Frame(0.1f);
    EXPECT_FALSE(Traced("ghost starts"));
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    const MathVec3 queuedAt = {1000, 1000, 0};
    ASSERT_NE(view->m_position.x, queuedAt.x) << "the owner has moved";

    AvActWriteModel(kEffectFile, {{0, 1.0f, {}, true}});
    const MathVec3 now = view->m_position;
    AvUpdate(0.001f); // the agents step a millisecond before the retry
    char expected[96];
    std::snprintf(expected, sizeof expected, "ghost starts file %u at %.0f %.0f", kEffectFile,
                  (double)view->m_position.x, (double)view->m_position.y);
    EXPECT_TRUE(Traced(expected)) << expected;
    EXPECT_NEAR(view->m_position.x, now.x, 1.0f);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    unsigned active = 0, dying = 0, free = 0;
    GhostGetListCounts(&active, &dying, &free);
    EXPECT_EQ(active, 1u);
}

// Transforming keeps the two hand items on the new composite and applies the weapon
// look again; reverting brings the character's own composite back with its items.
TEST_F(AvCharBuildTest, TransformingAndRevertingKeepTheHandItemsAndTheWeaponLook) {
    CCharView* view = Char(5);
    ASSERT_TRUE(view);
    Item(7, 2);  // a sword
    Item(8, 24); // a shield
    AvCharEquip(view, 0, 7);
    AvCharEquip(view, 1, 8);
    ASSERT_TRUE(view->m_composite);
    EXPECT_EQ(CpsGetSlotItem(view->m_composite, 0), 7u);
    EXPECT_EQ(view->m_weaponStyle, 1);

    AvCharTransform(5, kOtherClass);
    EXPECT_EQ(view->m_transformClassId, kOtherClass);
    ASSERT_TRUE(view->m_transformComposite);
    EXPECT_EQ(CpsGetSlotItem(view->m_transformComposite, 0), 7u);
    EXPECT_EQ(CpsGetSlotItem(view->m_transformComposite, 1), 8u);
    EXPECT_EQ(view->m_weaponStyle, 1);

    AvCharRevertTransform(5);
    EXPECT_EQ(view->m_transformClassId, 0u);
    EXPECT_FALSE(view->m_transformComposite);
    EXPECT_EQ(CpsGetSlotItem(view->m_composite, 0), 7u);
    EXPECT_EQ(CpsGetSlotItem(view->m_composite, 1), 8u);
    EXPECT_EQ(view->m_weaponItem, 7u);
    EXPECT_EQ(view->m_offhandItem, 8u);

    // A weapon-replacement look is linked again on either model.
    view->m_dataVisible.status = 1u << 16;
    AvCharApplyWeaponLookNow(view);
    const std::vector<std::pair<uint32_t, std::u16string>> look = {{9, FileName(369360)}};
    EXPECT_EQ(Links(view), look);
    AvCharTransform(5, kOtherClass);
    EXPECT_EQ(Links(view), look) << "after the transformation";
    AvCharRevertTransform(5);
    EXPECT_EQ(Links(view), look) << "after the revert";
    EXPECT_EQ(view->m_weaponStyle, 11);
}

// A refreshed composite is built anew with the items of the old one; a transformation
// in force keeps its own composite through it.
TEST_F(AvCharBuildTest, ARefreshedCompositeKeepsItsItemsAndTheTransformation) {
    CCharView* view = Char(5);
    ASSERT_TRUE(view);
    Item(7, 2);
    AvCharEquip(view, 0, 7);
    AvCharRefreshComposite(5, 0);
    ASSERT_TRUE(view->m_composite);
    EXPECT_EQ(CpsGetSlotItem(view->m_composite, 0), 7u);
    AvCharTransform(5, kOtherClass);
    void* transformed = view->m_transformComposite;
    ASSERT_TRUE(transformed);
    AvCharRefreshComposite(5, 0);
    EXPECT_EQ(view->m_transformComposite, transformed);
    EXPECT_EQ(CpsGetSlotItem(view->m_transformComposite, 0), 7u);
    EXPECT_EQ(CpsGetSlotItem(view->m_composite, 0), 7u);
    HModel model = nullptr;
    void* composite = nullptr;
    AvCharBuildPreview(5, &model, &composite);
    EXPECT_TRUE(model);
    EXPECT_TRUE(composite);
    HandleCloseSafe(model);
    HandleCloseSafe(composite);
    AvCharBuildPreview(99, &model, &composite);
    EXPECT_FALSE(model) << "no view, no preview";
    EXPECT_FALSE(composite);
}

// A non-player's team colour takes material variant 10 only in missions with team
// colours and once drawn; a glow owns the variant, so losing the colour keeps it.
TEST_F(AvCharBuildTest, TeamColourAndGlowShareTheMaterialVariant) {
    struct Case {
        bool teamMission;
        uint8_t colour;
        bool glow;
        uint32_t flags; // of AV_CHAR_TEAM_VARIANT | AV_CHAR_GLOW after the colour is cleared again
        bool variantWithColour;
    };
    const Case cases[] = {
        {true, 3, false, 0, true},
        {false, 3, false, 0, false},
        {true, 3, true, AV_CHAR_TEAM_VARIANT | AV_CHAR_GLOW, true},
        {true, 0, true, AV_CHAR_TEAM_VARIANT | AV_CHAR_GLOW, true},
    };
    AgentId agent = 30;
    for (const Case& c : cases) {
        AvSeamSetMissionFlags(true, c.teamMission ? 0x40000u : 0u);
        CCharView* view = Char(++agent);
        ASSERT_TRUE(view);
        Frame(0.016f); // drawn once: the model is animated
        ASSERT_TRUE(view->m_flags & AV_FLAG_ANIMATED);
        if (c.glow)
            AvCharSetGlow(agent, 2);
        AvCharSetTeamColour(agent, c.colour);
        EXPECT_EQ((view->m_charFlags & AV_CHAR_TEAM_VARIANT) != 0, c.variantWithColour)
            << c.teamMission << " " << (int)c.colour << " " << c.glow;
        AvCharSetTeamColour(agent, c.colour ? 0 : 1);
        AvCharSetTeamColour(agent, 0);
        EXPECT_EQ(view->m_charFlags & (AV_CHAR_TEAM_VARIANT | AV_CHAR_GLOW), c.flags)
            << c.teamMission << " " << (int)c.colour << " " << c.glow;
    }
    AvSeamSetMissionFlags(false, 0);
}

// The bang's file is the row's second word, its third for class flag 0x40, its fourth
// for 0x80; showing another bang replaces it, hiding removes it and the flag.
TEST_F(AvCharBuildTest, TheBangFileFollowsTheClassFlagsAndOneBangShowsAtATime) {
    struct Case {
        uint32_t classFlags, index;
        uint32_t file;
    };
    const Case cases[] = {{0, 0, 22568}, {0x40, 0, 330414}, {0x80, 0, 330418}, {0, 6, 333482}, {0x40, 7, 333485}};
    AgentId agent = 10;
    for (const Case& c : cases) {
        const uint32_t words[5] = {0, 0, 0, 0, c.classFlags};
        CharCliNpcClassSet(1, words, 2, 5, nullptr);
        CCharView* view = Char(++agent);
        ASSERT_TRUE(view);
        AvCharShowBang(agent, (c.index + 1) % 8);
        AvCharShowBang(agent, c.index);
        EXPECT_EQ(Links(view), (std::vector<std::pair<uint32_t, std::u16string>>{{3, FileName(c.file)}}))
            << c.classFlags << " " << c.index;
        EXPECT_TRUE(view->m_charFlags & AV_CHAR_BANG);
        AvCharHideBang(agent);
        EXPECT_TRUE(Links(view).empty());
        EXPECT_FALSE(view->m_charFlags & AV_CHAR_BANG);
    }
}

// A dead non-player is named by string 2027 around its name; a player without a guild
// by its name alone.
TEST_F(AvCharBuildTest, ADeadNonPlayerIsNamedByItsDeathString) {
    CCharView* monster = Char(5);
    CCharView* player = Char(6, AvActSequences(), 1500, 1000, 8);
    ASSERT_TRUE(monster && player);
    // Names arrive as coded texts.
    const std::u16string name = TextMakeCoded(1201), playerName = TextMakeCoded(1202);
    CharCliAgentSetName(5, name.c_str());
    CharCliAgentSetName(6, playerName.c_str());
    ASSERT_TRUE(monster->GetCodedName());
    EXPECT_EQ(std::u16string(monster->GetCodedName()), name) << "alive: the name itself";
    AvCharSetStatus(5, CHAR_STATUS_DEAD);
    Frame(0.1f);
    ASSERT_TRUE(monster->IsDead());
    const std::u16string dead = TextMakeCodedParams(2027, {TextParamCoded(10, name.c_str())});
    EXPECT_EQ(std::u16string(monster->GetCodedName()), dead);
    EXPECT_EQ(std::u16string(player->GetCodedName()), playerName);
}

// A player's guild tag joins its name (string 2067), unless it is the local player's
// own while the tag is hidden; in outposts the own guild reads 2068 and a guild of an
// alliance of more than one guild 32577.
TEST_F(AvCharBuildTest, APlayersNameCarriesItsGuildTagByMapAndGuild) {
    PropContextSetSlot(PROP_SLOT_GUILD, GuildCliContextCreate());
    struct GuildRow {
        uint32_t index;
        const char16_t* tag;
    };
    for (const GuildRow& g : {GuildRow{3, u"OWN"}, GuildRow{4, u"ALY"}, GuildRow{5, u"OTH"}, GuildRow{6, u"SEC"}}) {
        uint8_t guid[16] = {(uint8_t)g.index};
        GuildCliInfo info = {};
        info.index = g.index;
        info.guid = guid;
        info.name = u"Guild";
        info.tag = g.tag;
        GuildCliOnInfo(info, false);
    }
    GuildCliGetContext()->ownGuildIndex = 3;
    for (uint32_t index : {4u, 6u}) {
        uint8_t guid[16] = {(uint8_t)index};
        GuildCliOnAllianceAdd(index, guid, 1, 0);
    }

    const std::u16string name = TextMakeCoded(1203);
    struct Case {
        uint32_t mapKind, guild;
        bool own, hideOwnTag;
        uint32_t string; // 0: the name alone
        const char16_t* tag;
    };
    const Case cases[] = {
        {1, 5, false, false, 2067, u"OTH"},  {1, 3, false, false, 2067, u"OWN"}, {0, 3, false, false, 2068, u"OWN"},
        {0, 4, false, false, 32577, u"ALY"}, {0, 5, false, false, 2067, u"OTH"}, {0, 0, false, false, 0, nullptr},
        {1, 3, true, true, 0, nullptr},      {1, 3, true, false, 2067, u"OWN"},
    };
    AgentId agent = 20;
    for (const Case& c : cases) {
        MissionStandInTable mission = {};
        mission.map = c.mapKind;
        mission.playerId = 7;
        MissionStandInSet(mission);
        AvMapInit();
        AvCharSeamSetHideOwnTag(c.hideOwnTag);
        CCharView* view = Char(++agent, AvActSequences(), 1000, 1000, c.own ? 7 : 8);
        ASSERT_TRUE(view);
        CharCliAgentSetName(agent, name.c_str());
        AvCharSetGuild(agent, (uint16_t)c.guild);
        const std::u16string expected =
            c.string ? TextMakeCodedParams(c.string, {TextParamCoded(10, name.c_str()), TextParamText(7, c.tag)}) : name;
        ASSERT_TRUE(view->GetCodedName());
        EXPECT_EQ(std::u16string(view->GetCodedName()), expected) << c.mapKind << " " << c.guild << " " << c.own;
    }
    GuildCliContextDestroy(PropContextGetSlot(PROP_SLOT_GUILD));
    PropContextSetSlot(PROP_SLOT_GUILD, nullptr);
}

// A voice played with flag 0x10000 is also the lip-sync sound; a second voice waits
// until the first has ended; stopping the lip sync stops its sound at once.
TEST_F(AvCharBuildTest, AVoiceWithTheLipSyncFlagHoldsTheMouthUntilItStops) {
    AvSoundObserved sound;
    CCharView* view = Char(5, AvActSequences(), 1000, 1000, 8);
    ASSERT_TRUE(view);
    const std::u16string file = SndWriteSoundFile("voice.mp3", SndMp3Frames(40, false));
    AvCharPlayVoice(5, file.c_str(), 1 | 0x10000);
    ASSERT_TRUE(view->m_voiceSound);
    ASSERT_TRUE(view->m_lipSyncSound);
    HSound first = view->m_voiceSound;
    AvCharPlayVoice(5, file.c_str(), 1);
    EXPECT_EQ(view->m_voiceSound, first) << "the first voice still plays";
    Frame(0.016f);
    float weight = -1.0f;
    for (unsigned i = 0; i < AvCharTraceCount(); ++i)
        std::sscanf(AvCharTraceLine(i), "%*f lip sync agent 5 weight %f", &weight);
    EXPECT_GE(weight, 0.0f) << "a frame sets the weight from the sound's level";
    EXPECT_LE(weight, 1.0f);
    AvCharStopLipSync(5);
    EXPECT_FALSE(view->m_lipSyncSound);
    EXPECT_TRUE(Traced("lip sync agent 5 stops"));
    EXPECT_FALSE(SndIsActive(first)) << "stopped without a fade";
    AvShutdown(); // the views go before the sound
    m_agents.reset();
}

} // namespace AvCharBuildTestLocal
