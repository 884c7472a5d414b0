// Bounds of every constant-table accessor: the last valid index reads without a
// report, one past it is a fatal assertion naming the table or its count; the
// clamping accessors give entry 0 instead.
#include "Game/Const/ConstEffect.h"
#include "Game/Const/ConstFeat.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/ConstStore.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Const/Programmer/ConstObserve.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Game/Const/Programmer/ConstStreak.h"
#include "Game/Const/Programmer/ConstTournament.h"
#include "Tests/Support/TestSupport.h"

namespace {

const uint32_t s_emptyBar[SKILL_BAR_SLOTS] = {};

struct BoundCase {
    const char* accessor;
    void (*call)(unsigned index);
    unsigned bound; // first index out of range
    const char* expression;
};

const BoundCase s_bounds[] = {
    {"ConstSkillGet", [](unsigned i) { ConstSkillGet(i); }, 3433, "index < arrsize(s_skill)"},
    {"ConstSkillGetEnergy", [](unsigned i) { ConstSkillGetEnergy(i); }, 19, "index < arrsize(s_energyTable)"},
    {"ConstSkillGetBarConflicts skill", [](unsigned i) { ConstSkillGetBarConflicts(i, 0, s_emptyBar); }, 3433,
     "skill < arrsize(s_skill)"},
    {"ConstSkillGetBarConflicts bar",
     [](unsigned i) {
         uint32_t bar[SKILL_BAR_SLOTS] = {};
         bar[4] = i;
         ConstSkillGetBarConflicts(1, 0, bar);
     },
     3433, "hotkeySkills[hotkey] < arrsize(s_skill)"},
    {"ConstAttribGet", [](unsigned i) { ConstAttribGet(i); }, 51, "index < arrsize(s_attrib)"},
    {"ConstAttribGetDescription", [](unsigned i) { ConstAttribGetDescription(i); }, 51, "index < arrsize(s_attrib)"},
    {"ConstAttribIsPrimary", [](unsigned i) { ConstAttribIsPrimary(i); }, 51, "index < arrsize(s_attrib)"},
    {"ConstAttribGetProfession", [](unsigned i) { ConstAttribGetProfession(i); }, 51, "index < arrsize(s_attrib)"},
    {"ConstStoreGet", [](unsigned i) { ConstStoreGet(i); }, 100, "index < arrsize(s_store)"},
    {"ConstStoreGetCategory", [](unsigned i) { ConstStoreGetCategory(i); }, 2, "category < s_categories"},
    {"ConstFeatGet", [](unsigned i) { ConstFeatGet(i); }, 13, "index < arrsize(s_featData)"},
    {"ConstFeatGetByFigure", [](unsigned i) { ConstFeatGetByFigure(i); }, 13, "position < arrsize(s_featIndex)"},
    {"ConstEffectGet", [](unsigned i) { ConstEffectGet(i); }, 2077, "index < arrsize(s_effect)"},
    {"ConstAuraGet", [](unsigned i) { ConstAuraGet(i); }, 44, "index < arrsize(s_aura)"},
    {"ConstGlowGet", [](unsigned i) { ConstGlowGet(i); }, 11, "index < arrsize(s_glow)"},
    {"ConstNpcBangGet", [](unsigned i) { ConstNpcBangGet(i); }, 8, "index < arrsize(s_npcBang)"},
    {"ConstStreakGetClass", [](unsigned i) { ConstStreakGetClass(i); }, 12, "index < arrsize(s_streakClass)"},
    {"ConstStreakGetPair",
     [](unsigned i) {
         uint32_t a, b;
         ConstStreakGetPair(i, &a, &b);
     },
     12, "index < arrsize(s_streakPair)"},
    {"ConstMissionGetClientData", [](unsigned i) { ConstMissionGetClientData(i); }, 877,
     "index < arrsize(s_missionClientData)"},
    {"ConstMissionGetChapterData", [](unsigned i) { ConstMissionGetChapterData(i); }, 6,
     "index < arrsize(s_missionChapterData)"},
    {"ConstMissionGetWorldMissions",
     [](unsigned i) {
         unsigned count;
         ConstMissionGetWorldMissions(i, &count);
     },
     6, "index < arrsize(s_worldMissions)"},
    {"ConstChapterGetTextId1", [](unsigned i) { ConstChapterGetTextId1(i); }, 6, "chapter < CHAPTERS"},
    {"ConstChapterGetTextId2", [](unsigned i) { ConstChapterGetTextId2(i); }, 6, "chapter < CHAPTERS"},
    {"ConstChapterGetTextId3", [](unsigned i) { ConstChapterGetTextId3(i); }, 6, "chapter < CHAPTERS"},
    {"ConstWorldGetData", [](unsigned i) { ConstWorldGetData(i); }, 9, "index < arrsize(s_worldData)"},
    {"ConstWorldMapGetChunkFile world",
     [](unsigned i) {
         ConstWorldMapGetChunkFile(i, {0, 0});
     },
     9, "world < WORLDS"},
    {"ConstWorldMapGetParchmentFile world",
     [](unsigned i) {
         ConstWorldMapGetParchmentFile(i, {0, 0});
     },
     9, "world < WORLDS"},
    {"ConstWorldMapGetSatelliteFile world",
     [](unsigned i) {
         ConstWorldMapGetSatelliteFile(i, {0, 0});
     },
     9, "world < WORLDS"},
    {"ConstWorldMapGetChunkFiles world",
     [](unsigned i) {
         unsigned count;
         ConstWorldMapGetChunkFiles(i, &count);
     },
     9, "world < WORLDS"},
    {"ConstWorldMapGetChunkFile x",
     [](unsigned i) {
         ConstWorldMapGetChunkFile(0, {i, 0});
     },
     16, "chunk.x < worldData.chunkCX"},
    {"ConstWorldMapGetChunkFile y",
     [](unsigned i) {
         ConstWorldMapGetChunkFile(0, {0, i});
     },
     32, "chunk.y < worldData.chunkCY"},
    {"ConstWorldMapGetParchmentFile x",
     [](unsigned i) {
         ConstWorldMapGetParchmentFile(2, {i, 0});
     },
     4, "parchment.x < worldData.parchmentCX"},
    {"ConstWorldMapGetParchmentFile y",
     [](unsigned i) {
         ConstWorldMapGetParchmentFile(2, {0, i});
     },
     3, "parchment.y < worldData.parchmentCY"},
    {"ConstWorldMapGetSatelliteFile x",
     [](unsigned i) {
         ConstWorldMapGetSatelliteFile(6, {i, 0});
     },
     2, "satellite.x < worldData.satelliteCX"},
    {"ConstWorldMapGetSatelliteFile y",
     [](unsigned i) {
         ConstWorldMapGetSatelliteFile(6, {0, i});
     },
     4, "satellite.y < worldData.satelliteCY"},
    {"ConstObserveGetCategoryName", [](unsigned i) { ConstObserveGetCategoryName(i); }, 10,
     "category < arrsize(s_categoryName)"},
    {"ConstTournamentGetTicketName", [](unsigned i) { ConstTournamentGetTicketName(i); }, 32,
     "ticketType < arrsize(s_ticketName)"},
    {"ConstGuildGetService",
     [](unsigned i) {
         uint32_t cost, second;
         ConstGuildGetService(i, &cost, &second);
     },
     15, "service < GUILD_SERVICES"},
    {"ConstSealedDeckBuild elite", [](unsigned i) { ConstSealedDeckBuild(1, 99, i, true); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstSealedDeckBuild main", [](unsigned i) { ConstSealedDeckBuild(1, 99, i, false); }, 11,
     "profession < CHAR_PROFESSIONS"},
};

TEST(ConstBounds, LastIndexReadsAndOnePastIsFatal) {
    for (const BoundCase& c : s_bounds) {
        SCOPED_TRACE(c.accessor);
        {
            AssertCapture capture;
            c.call(c.bound - 1);
            EXPECT_TRUE(capture.Reports().empty());
        }
        EXPECT_ASSERT_DEATH(c.call(c.bound), c.expression);
    }
}

TEST(ConstBounds, ReportedIndexGivesTheSafeValue) {
    AssertCapture capture;
    EXPECT_EQ(ConstMissionGetClientData(MISSIONS), nullptr);
    EXPECT_EQ(ConstAttribGet(ATTRIBUTES), TEXT_STRING_NONE);
    EXPECT_EQ(ConstChapterGetTextId2(CHAPTERS), TEXT_STRING_NONE);
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {16, 0}), nullptr);
    uint32_t cost = 1, second = 1;
    ConstGuildGetService(GUILD_SERVICES, &cost, &second);
    EXPECT_EQ(cost, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_FALSE(ConstSealedDeckBuild(1, 99, CHAR_PROFESSIONS, true));
    EXPECT_TRUE(capture.Saw("index < arrsize(s_missionClientData)"));
    EXPECT_TRUE(capture.Saw("chunk.x < worldData.chunkCX"));
}

struct ClampCase {
    const char* accessor;
    unsigned count;
    uint32_t (*get)(unsigned index);
};

TEST(ConstBounds, ImageAccessorsClampToEntryZero) {
    const ClampCase cases[] = {
        {"ConstEmblemGetFileId", ConstEmblemGetCount(), ConstEmblemGetFileId},
        {"ConstCapeGetShape", ConstCapeGetShapeCount(), [](unsigned i) { return ConstCapeGetShape(i)->fileId[1]; }},
        {"ConstCapeGetTrim", ConstCapeGetTrimCount(), ConstCapeGetTrim},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.accessor);
        AssertCapture capture;
        EXPECT_NE(c.get(c.count - 1), c.get(0));
        EXPECT_EQ(c.get(c.count), c.get(0));
        EXPECT_EQ(c.get(500), c.get(0));
        EXPECT_EQ(c.get(~0u), c.get(0));
        EXPECT_TRUE(capture.Reports().empty());
    }
    EXPECT_EQ(ConstEmblemGetFileId(500), 64335u);
}

} // namespace
