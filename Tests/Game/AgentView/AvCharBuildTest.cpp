// A character's look as a whole: effect models that wait for their files, the
// transformation keeping the hands and their looks, the bang over a non-player, the
// lip sync driven by a voice, and the name as a coded text.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"
#include "Tests/Engine/Sound/SndMp3Files.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsEvent.h"

#include "Base/Rtl/File.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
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
// until the first has ended; stopping the lip sync stops its sound at once. (The
// observer's silent sources play here: the level and the end need AvVoiceSound below.)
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

// Mono MP3 frames of the writer's pattern at one global gain (each step of 4 doubles
// the samples; far above 165 they clip at full scale); gain 0 makes silent frames.
std::vector<uint8_t> VoiceFrames(uint32_t frames, uint32_t gain) {
    std::vector<uint8_t> file;
    for (uint32_t n = 0; n < frames; ++n) {
        Mp3WriterFrame f;
        f.mode = 3;
        for (uint32_t gr = 0; gr < 2; ++gr) {
            Mp3WriterChannel& c = f.ch[gr][0];
            if (!gain)
                continue;
            Mp3FrameWriter::FillPattern(c, 7919 + n * 4 + gr * 2, 100, 40, 7);
            c.tables[0] = c.tables[1] = c.tables[2] = 10;
            c.globalGain = gain;
        }
        const std::vector<uint8_t> frame = Mp3FrameWriter::Write(f);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

// Real files decoded into the mute device's buffers (the observer's silent sources
// off), the decode stepped by hand and the sound system's clock moved by each frame:
// the setup a voice needs to have a level and to end.
class AvVoiceSound {
public:
    AvVoiceSound() {
        SndResetForTests();
        SndDecodeSetManualForTests(true); // before the start, which would start the thread
        SndUseQuietDeviceForTests(true);
        SndInit(1);
        SndObserverStart();
        SndSeamUseSources(false);
        SndSelectPreset(2);
        AvSoundSeamReset();
    }
    ~AvVoiceSound() {
        AvSoundSeamReset();
        SndObserverStop();
        SndResetForTests();
        SndDecodeSetManualForTests(false);
    }
    AvVoiceSound(const AvVoiceSound&) = delete;
    AvVoiceSound& operator=(const AvVoiceSound&) = delete;
    // The sound's part of a 16-ms frame: the decode work due, the clock, the listener
    // (whose commit moves the mute device's play cursors) and the update.
    static void Step() {
        for (int i = 0; i < 10000 && SndDecodeStepForTests() != OS_INFINITE; ++i) {
        }
        EvtFakeClock::s_us += 16000;
        const float eye[3] = {1000.0f, 1000.0f, 0.0f}, facing[3] = {1.0f, 0.0f, 0.0f};
        SndSetListener(eye, facing);
        SndUpdate();
    }
    // Steps until no sound waits for its file (the reads complete on the I/O threads).
    static bool Load() {
        for (int frame = 0; frame < 2000; ++frame) {
            Step();
            if (!SndCachePendingCount())
                return true;
            ExeSleep(1);
        }
        return false;
    }
};

// A voice played with flag 0x10000 moves the mouth by its sound's level frame by frame:
// a loud voice lifts the weight to the level, a voice louder than full scale is held at
// the filter's top level (never past 1.0), a silent one leaves the mouth shut; when the
// sound ends the next frame stops the lip sync.
TEST_F(AvCharBuildTest, AVoiceMovesTheMouthByItsLevelUntilItEnds) {
    struct Case {
        const char* name;
        uint32_t gain;
        float low, high; // the highest weight of the voice
    };
    const Case cases[] = {
        {"loud.mp3", 165, 0.05f, 0.399f},
        {"clipping.mp3", 230, 0.4f, 0.4f},
        {"silent.mp3", 0, 0.0f, 0.0f},
    };
    AvVoiceSound sound;
    CCharView* view = Char(5, AvActSequences(), 1000, 1000, 8);
    ASSERT_TRUE(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string file = SndWriteSoundFile(c.name, VoiceFrames(40, c.gain)); // about 1 s
        AvCharPlayVoice(5, file.c_str(), 1 | 0x10000);
        ASSERT_TRUE(view->m_lipSyncSound);
        HSound voice = view->m_voiceSound;
        ASSERT_TRUE(AvVoiceSound::Load());
        ASSERT_TRUE(SndIsActive(voice)) << "decoded and playing";
        float highest = 0.0f;
        int frames = 0;
        for (; frames < 200 && view->m_lipSyncSound; ++frames) {
            AvVoiceSound::Step();
            const float level = SndGetLevel(view->m_lipSyncSound);
            AvCharTraceClear();
            Frame(0.016f);
            float weight = -1.0f;
            for (unsigned i = 0; i < AvCharTraceCount(); ++i)
                std::sscanf(AvCharTraceLine(i), "%*f lip sync agent 5 weight %f", &weight);
            if (!view->m_lipSyncSound) {
                EXPECT_TRUE(Traced("lip sync agent 5 stops")) << "the frame after the sound's end";
                EXPECT_FALSE(view->m_voiceSound) << "the view let its ended voice go";
                break;
            }
            EXPECT_NEAR(weight, std::min(level, 1.0f), 0.0005f) << "frame " << frames; // traced to 3 places
            highest = std::max(highest, weight);
        }
        EXPECT_FALSE(view->m_lipSyncSound) << "the voice ends within its length";
        EXPECT_NEAR(frames * 16, 40 * 1152 * 1000 / 44100, 40) << "it played for its length";
        EXPECT_GE(highest, c.low);
        EXPECT_LE(highest, c.high);
    }
    AvShutdown(); // the views go before the sound
    m_agents.reset();
}

} // namespace AvCharBuildTestLocal
