// Bounds of every constant-table accessor: the last valid index reads without a
// report, one past it is a fatal assertion naming the table or its count; the
// clamping accessors give entry 0 instead.
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Const/ConstFeat.h"
#include "Game/Const/ConstHero.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/ConstStore.h"
#include "Game/Const/ConstText.h"
#include "Game/Const/Programmer/ConstAccount.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Const/Programmer/ConstGuild.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Const/Programmer/ConstObserve.h"
#include "Game/Const/Programmer/ConstSealedDeck.h"
#include "Game/Const/Programmer/ConstStreak.h"
#include "Game/Const/Programmer/ConstTournament.h"
#include "Game/Const/Tool/ConstComposite.h"
#include "Tests/Support/TestSupport.h"

namespace ConstBoundsTestLocal {

namespace {

// Serves the row that tests only the skill argument. Each slot is 0, which is below 3433, so the
// per-slot check cannot be the one that fires.
const uint32_t s_emptyBar[SKILL_BAR_SLOTS] = {};

// One row per checked argument. The lambda fixes the accessor's other arguments at values that
// pass their own checks, so only the index it is given can trip an assertion.
struct BoundCase {
    // Used only to label failures. Where an accessor checks several arguments, a suffix such as
    // "skill" or "bar" tells its rows apart.
    const char* accessor;
    // A plain function pointer, so the lambdas cannot capture anything, and output variables have
    // to live in the lambda body. Results are dropped because a row asks only whether an assertion
    // fires.
    void (*call)(unsigned index);
    // Must be at least 1, because the test also calls with bound - 1 and 0 would wrap to the
    // largest unsigned value. The numbers are written out, not taken from the tables: if a table
    // grows, the old bound no longer dies, and if it shrinks, the old last index reports. Either
    // way the row must be updated along with the data.
    unsigned bound; // first index out of range
    // Text the fatal assertion has to contain. It ties the death to the intended check, so an
    // accessor that dies on a different argument does not satisfy the row.
    const char* expression;
};

// The bound is the first bad argument, which is not always the number of entries. With "set - 1 <
// COSTUME_BODY_COUNT" sets count from 1: bound 24 means 23 bodies, since 23 - 1 = 22 passes and 24
// - 1 = 23 does not. In the same way "chapter <= MISSION_CHAPTER_COUNT" with bound 6 means a count
// of 5. Only the upper end is tested here; set 0 is not.
const BoundCase s_bounds[] = {
    {"ConstSkillGet", [](unsigned i) { ConstSkillGet(i); }, 3433, "index < arrsize(s_skill)"},
    {"ConstSkillGetEnergy", [](unsigned i) { ConstSkillGetEnergy(i); }, 19, "index < arrsize(s_energyTable)"},
    {"ConstSkillGetBarConflicts skill", [](unsigned i) { ConstSkillGetBarConflicts(i, 0, s_emptyBar); }, 3433,
     "skill < arrsize(s_skill)"},
    {"ConstSkillGetBarConflicts bar",
     [](unsigned i) {
         uint32_t bar[SKILL_BAR_SLOTS] = {};
         // A slot other than the first, so the row also shows that the check reaches further into
         // the bar. The remaining slots stay 0 and pass.
         bar[4] = i;
         // Skill 1 is in range, so at 3433 the failure has to come from the slot check and not
         // from the check on the first argument.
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
    {"ConstMissionGetClientData", [](unsigned i) { ConstMissionGetClientData(i); }, 877,
     "index < arrsize(s_missionClientData)"},
    {"ConstMissionGetChapterData", [](unsigned i) { ConstMissionGetChapterData(i); }, 6,
     "index < arrsize(s_missionChapterData)"},
    {"ConstMissionGetWorldMissions",
     [](unsigned i) {
         // Needed only because the accessor takes an address for the count; the value is not
         // looked at.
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
         // Chunk {0, 0} keeps the coordinates out of the way when the world is 9. World 8 has to
         // accept {0, 0} too, or the read of the last valid index would report.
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
         // Takes no coordinates, so the world is the only argument that can be out of range.
         ConstWorldMapGetChunkFiles(i, &count);
     },
     9, "world < WORLDS"},
    {"ConstWorldMapGetChunkFile x",
     [](unsigned i) {
         // The x and y limits belong to the chosen world, not to the accessor. World 0 is 16
         // chunks wide and 32 high, so x = 15 reads and x = 16 dies. Using another world here
         // would need other bounds.
         ConstWorldMapGetChunkFile(0, {i, 0});
     },
     16, "chunk.x < worldData.chunkCX"},
    {"ConstWorldMapGetChunkFile y",
     [](unsigned i) {
         // Same grid as the row for x, with the other coordinate held at 0 so that only y can
         // fail: 31 reads, 32 dies.
         ConstWorldMapGetChunkFile(0, {0, i});
     },
     32, "chunk.y < worldData.chunkCY"},
    {"ConstWorldMapGetParchmentFile x",
     [](unsigned i) {
         // World 2 has a parchment grid of 4 by 3, which gives the bounds of this row and the
         // next.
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
         // World 6 has a satellite grid of 2 by 4, so x stops at 1 here and y stops at 3 in the
         // next row.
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
         // Left uninitialised because this row never reads them. ReportedIndexGivesTheSafeValue
         // checks what the accessor stores for a bad service.
         uint32_t cost, second;
         ConstGuildGetService(i, &cost, &second);
     },
     15, "service < GUILD_SERVICES"},
    {"ConstSealedDeckBuild elite", [](unsigned i) { ConstSealedDeckBuild(1, 99, i, true); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstSealedDeckBuild main", [](unsigned i) { ConstSealedDeckBuild(1, 99, i, false); }, 11,
     "profession < CHAR_PROFESSIONS"},
    // Items, colours, costumes and composites.
    {"ConstItemGetAttribute", [](unsigned i) { ConstItemGetAttribute(i); }, 549, "attribute < ITEM_ATTRIBUTES"},
    {"ConstItemGetBook", [](unsigned i) { ConstItemGetBook(i); }, 33, "book < ITEM_BOOKS"},
    {"ConstItemGetColor", [](unsigned i) { ConstItemGetColor(i); }, 14, "color < ITEM_COLORS"},
    {"ConstItemGetDescription", [](unsigned i) { ConstItemGetDescription(i); }, 355, "description < ITEM_DESCRIPTIONS"},
    {"ConstItemGetElement", [](unsigned i) { ConstItemGetElement(i); }, 41, "element < ITEM_ELEMENTS"},
    {"ConstItemGetFormula", [](unsigned i) { ConstItemGetFormula(i); }, 1498, "formula < ITEM_FORMULAS"},
    {"ConstItemGetColorMaterial color", [](unsigned i) { ConstItemGetColorMaterial(i, 0); }, 14, "color < ITEM_COLORS"},
    {"ConstItemGetColorMaterial material", [](unsigned i) { ConstItemGetColorMaterial(0, i); }, 50,
     "material < ITEM_MATERIALS"},
    {"ConstItemGetStarterItems chapter", [](unsigned i) { ConstItemGetStarterItems(i, 1, 0, nullptr); }, 6,
     "chapter <= MISSION_CHAPTER_COUNT"},
    {"ConstItemGetStarterItems profession", [](unsigned i) { ConstItemGetStarterItems(1, i, 0, nullptr); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstItemGetStarterItems type", [](unsigned i) { ConstItemGetStarterItems(1, 1, i, nullptr); }, 6,
     "type < ITEM_STARTER_TYPES"},
    {"ConstItemPvpGetItem", [](unsigned i) { ConstItemPvpGetItem(i); }, 340, "index < ITEM_PVP_ITEM_COUNT"},
    {"ConstItemPvpGetUnlock", [](unsigned i) { ConstItemPvpGetUnlock(i); }, 390, "unlockIndex < ITEM_PVP_UNLOCK_COUNT"},
    {"ConstColorHairGetInfo race",
     [](unsigned i) {
         unsigned count;
         // Argument order is race, sex, profession, count. Profession 1 is in range, so race 4 is
         // the only thing that can fail.
         ConstColorHairGetInfo(i, 0, 1, &count);
     },
     4, "race < arrsize(s_colorInfo)"},
    {"ConstColorHairGetInfo profession",
     [](unsigned i) {
         unsigned count;
         // The table is indexed by race first and then by profession, hence "s_colorInfo[0]" in
         // the expected text: the profession limit is the size of one race's row.
         ConstColorHairGetInfo(0, 1, i, &count);
     },
     11, "profession < arrsize(s_colorInfo[0])"},
    {"ConstColorSkinGetInfo race",
     [](unsigned i) {
         unsigned count;
         // The hair and skin accessors report the same table name, s_colorInfo, so the expected
         // text alone cannot tell them apart; the label does.
         ConstColorSkinGetInfo(i, 1, 1, &count);
     },
     4, "race < arrsize(s_colorInfo)"},
    {"ConstColorSkinGetInfo profession",
     [](unsigned i) {
         unsigned count;
         ConstColorSkinGetInfo(2, 0, i, &count);
     },
     11, "profession < arrsize(s_colorInfo[0])"},
    {"ConstColorHairGetFlags", [](unsigned i) { ConstColorHairGetFlags(i); }, 243, "index < arrsize(s_flags)"},
    {"ConstColorSkinGetFlags", [](unsigned i) { ConstColorSkinGetFlags(i); }, 161, "index < arrsize(s_flags)"},
    {"ConstCostumeGetBodyKind", [](unsigned i) { ConstCostumeGetBodyKind(i); }, 24, "set - 1 < COSTUME_BODY_COUNT"},
    {"ConstCostumeGetBodyItem set", [](unsigned i) { ConstCostumeGetBodyItem(i, 0, 1); }, 24,
     "set - 1 < COSTUME_BODY_COUNT"},
    {"ConstCostumeGetBodyItem slot", [](unsigned i) { ConstCostumeGetBodyItem(1, i, 1); }, 4, "slot < 4"},
    {"ConstCostumeGetBodyItem profession", [](unsigned i) { ConstCostumeGetBodyItem(1, 0, i); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstCostumeGetHat", [](unsigned i) { ConstCostumeGetHat(i); }, 60, "set - 1 < COSTUME_HAT_COUNT"},
    {"ConstCostumeGetHatItem", [](unsigned i) { ConstCostumeGetHatItem(i, 1); }, 60, "set - 1 < COSTUME_HAT_COUNT"},
    {"ConstCostumeFindHatSet profession", [](unsigned i) { ConstCostumeFindHatSet(1, i); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstCompositeGetBlits sex",
     [](unsigned i) {
         unsigned count;
         // Each of the three rows moves the tested index one argument to the right (sex, blitId,
         // component) and leaves the others at 0. The first argument stays at 1 throughout and has
         // no row of its own.
         ConstCompositeGetBlits(1, i, 0, 0, &count);
     },
     2, "sex < CHAR_APPEARANCE_SEXES"},
    {"ConstCompositeGetBlits blitId",
     [](unsigned i) {
         unsigned count;
         ConstCompositeGetBlits(1, 0, i, 0, &count);
     },
     6, "blitId < MODEL_NUM_TEX_BLITIDS"},
    {"ConstCompositeGetBlits component",
     [](unsigned i) {
         unsigned count;
         ConstCompositeGetBlits(1, 0, 0, i, &count);
     },
     8, "component < COMPOSITE_COMPONENTS"},
    {"ConstCompositeGetComponent", [](unsigned i) { ConstCompositeGetComponent(i); }, 20,
     "type < arrsize(s_components)"},
    {"ConstCompositeGetDims", [](unsigned i) { ConstCompositeGetDims(i); }, 6, "blitId < arrsize(s_dims)"},
    {"ConstCompositeGetFormat", [](unsigned i) { ConstCompositeGetFormat(i); }, 6, "blitId < arrsize(s_format)"},
    // Characters, accounts and colours.
    {"ConstCharGetProfession", [](unsigned i) { ConstCharGetProfession(i); }, 11,
     "profession < arrsize(s_charProfession)"},
    {"ConstCharGetProfessionDesc", [](unsigned i) { ConstCharGetProfessionDesc(i); }, 11,
     "profession < arrsize(s_charProfession)"},
    {"ConstCharGetProfessionAbbrev", [](unsigned i) { ConstCharGetProfessionAbbrev(i); }, 11,
     "profession < arrsize(s_charProfessionAbbrev)"},
    {"ConstCharGetProfChapter", [](unsigned i) { ConstCharGetProfChapter(i); }, 11,
     "profession < arrsize(s_profChapter)"},
    {"ConstCharGetFaction", [](unsigned i) { ConstCharGetFaction(i); }, 4, "faction < arrsize(s_charFaction)"},
    {"ConstCharGetCondition", [](unsigned i) { ConstCharGetCondition(i); }, 9, "condition < arrsize(s_charCondition)"},
    {"ConstCharGetDamageText", [](unsigned i) { ConstCharGetDamageText(i); }, 14, "damage < arrsize(s_charDamage)"},
    {"ConstCharGetDamageText2", [](unsigned i) { ConstCharGetDamageText2(i); }, 14, "damage < arrsize(s_charDamage)"},
    {"ConstCharGetKind", [](unsigned i) { ConstCharGetKind(i); }, 12, "kind < arrsize(s_charKind)"},
    {"ConstCharGetKindSlaying", [](unsigned i) { ConstCharGetKindSlaying(i); }, 12,
     "kind < arrsize(s_charKindSlaying)"},
    {"ConstCharGetMissionMedal", [](unsigned i) { ConstCharGetMissionMedal(i); }, 4,
     "missionMedal < arrsize(s_charMissionMedal)"},
    {"ConstCharGetAppearance appearance", [](unsigned i) { ConstCharGetAppearance(i, 0, 1, 0); }, 8,
     "appearance < CHAR_APPEARANCES"},
    {"ConstCharGetAppearance chapter", [](unsigned i) { ConstCharGetAppearance(0, i, 1, 0); }, 3, "chapter < 3"},
    {"ConstCharGetAppearance profession", [](unsigned i) { ConstCharGetAppearance(0, 0, i, 0); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstCharGetHairColorCount", [](unsigned i) { ConstCharGetHairColorCount(i); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstCharGetSkinColorCount", [](unsigned i) { ConstCharGetSkinColorCount(i); }, 11,
     "profession < CHAR_PROFESSIONS"},
    {"ConstCharGetLook2Count", [](unsigned i) { ConstCharGetLook2Count(1, i); }, 2, "sex <= 1"},
    {"ConstCharGetHeroSlotSkin", [](unsigned i) { ConstCharGetHeroSlotSkin(i); }, 8, "id < 8"},
    {"ConstHeroGetClientData", [](unsigned i) { ConstHeroGetClientData(i); }, 38, "index < arrsize(s_heroClientData)"},
    {"ConstTitleGetClientData", [](unsigned i) { ConstTitleGetClientData(i); }, 48,
     "index < arrsize(s_titleClientData)"},
    {"ConstAccountGetFeature", [](unsigned i) { ConstAccountGetFeature(i); }, 132, "accountFeature < ACCOUNT_FEATURES"},
    {"ConstAccountGetPromotion", [](unsigned i) { ConstAccountGetPromotion(i); }, 10, "promotion < ACCOUNT_PROMOTIONS"},
    {"ConstAccountGetPromotionName", [](unsigned i) { ConstAccountGetPromotionName(i, 0); }, 10,
     "promotion < ACCOUNT_PROMOTIONS"},
    {"ConstAccountGetPromotionText", [](unsigned i) { ConstAccountGetPromotionText(i, 0); }, 10,
     "promotion < ACCOUNT_PROMOTIONS"},
    {"ConstColorGetGuildColor", [](unsigned i) { ConstColorGetGuildColor(i); }, 256, "packed < 256"},
    {"ConstColorPackedGuildToShift",
     [](unsigned i) {
         // Receives the unpacked colour and is then dropped. The limit of 256 means that every
         // value of one byte is accepted, 255 being the last.
         ConstColorShift shift;
         ConstColorPackedGuildToShift(i, &shift);
     },
     256, "packed < 256"},
    // Texts, fonts and keys.
    {"ConstTextGetFileIds", [](unsigned i) { ConstTextGetFileIds(i); }, 18, "index < arrsize(s_fileId)"},
    {"ConstTxtEmbGet", [](unsigned i) { ConstTxtEmbGet(i); }, 72, "textEmb < TEXTEMBS"},
    {"ConstFontGet", [](unsigned i) { ConstFontGet(i); }, 120, "index < arrsize(s_font)"},
    {"ConstTxtStyleGet", [](unsigned i) { ConstTxtStyleGet(i); }, 15, "index < arrsize(s_textStyle)"},
    {"ConstEulaGet", [](unsigned i) { ConstEulaGet(i); }, 7, "index < arrsize(s_eula)"},
    {"ConstKeyGetInfo", [](unsigned i) { ConstKeyGetInfo(i); }, 298, "key < CONST_KEY_TERM"},
    {"ConstKeyGetName", [](unsigned i) { ConstKeyGetName(i); }, 298, "key - CONST_KEY_FIRST < arrsize(s_keyInfo)"},
};

// Checks both sides of each bound in turn. For ConstSkillGet, index 3432 has to read without a
// report and index 3433 has to end in a fatal assertion with the row's text.
TEST(ConstBounds, LastIndexReadsAndOnePastIsFatal) {
    for (const BoundCase& c : s_bounds) {
        // All rows fail on the same source lines, so without the trace a failure would not say
        // which accessor it belongs to.
        SCOPED_TRACE(c.accessor);
        {
            // The inner block ends the capture before the death check. While a capture is alive, a
            // failed assertion is recorded and the call goes on, as the next test relies on, so
            // the call with the bad index could then return instead of dying.
            AssertCapture capture;
            c.call(c.bound - 1);
            EXPECT_TRUE(capture.Reports().empty());
        }
        // Uses the same lambda with the index one higher, so nothing but that index differs from
        // the read that passed.
        EXPECT_ASSERT_DEATH(c.call(c.bound), c.expression);
    }
}

// Here the capture stays alive for the whole test, so the accessors carry on after a failed
// assertion. That exposes the fallback each one returns: null for pointers, TEXT_STRING_NONE for
// texts, zeros for outputs and false for a build.
TEST(ConstBounds, ReportedIndexGivesTheSafeValue) {
    AssertCapture capture;
    EXPECT_EQ(ConstMissionGetClientData(MISSIONS), nullptr);
    EXPECT_EQ(ConstAttribGet(ATTRIBUTES), TEXT_STRING_NONE);
    EXPECT_EQ(ConstChapterGetTextId2(CHAPTERS), TEXT_STRING_NONE);
    // World 0 is 16 chunks wide, so x = 16 is one past the edge while the world and y are valid.
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {16, 0}), nullptr);
    // Both start at 1 so that the zeros checked below prove the accessor wrote them on its failure
    // path.
    uint32_t cost = 1, second = 1;
    ConstGuildGetService(GUILD_SERVICES, &cost, &second);
    EXPECT_EQ(cost, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_FALSE(ConstSealedDeckBuild(1, 99, CHAR_PROFESSIONS, true));
    // A fallback value alone does not show that a report was made. This one must come from the
    // mission call above, and the next from the chunk call.
    EXPECT_TRUE(capture.Saw("index < arrsize(s_missionClientData)"));
    EXPECT_TRUE(capture.Saw("chunk.x < worldData.chunkCX"));
}

// The accessors in this table take any index and never assert, so they need a value to compare
// instead of an expected message.
struct ClampCase {
    const char* accessor;
    // Asked from the accessor's own count function, so these rows follow the table when it grows.
    unsigned count;
    // Reduces every accessor to one number for comparison. ConstCapeGetShape returns a pointer, so
    // its row reads fileId[1] of the entry.
    uint32_t (*get)(unsigned index);
};

// Compares results with entry 0 at and beyond the count, and requires that no report is made on
// the way.
TEST(ConstBounds, ImageAccessorsClampToEntryZero) {
    const ClampCase cases[] = {
        {"ConstEmblemGetFileId", ConstEmblemGetCount(), ConstEmblemGetFileId},
        {"ConstCapeGetShape", ConstCapeGetShapeCount(), [](unsigned i) { return ConstCapeGetShape(i)->fileId[1]; }},
        {"ConstCapeGetTrim", ConstCapeGetTrimCount(), ConstCapeGetTrim},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.accessor);
        // Created anew for each row, so a report is charged to the accessor that made it.
        AssertCapture capture;
        // Guards the checks below. An accessor that always returned entry 0, or clamped one index
        // too early, would pass all of them. It needs the last entry to differ from entry 0.
        EXPECT_NE(c.get(c.count - 1), c.get(0));
        EXPECT_EQ(c.get(c.count), c.get(0));
        // Holds only while each table has at most 500 entries; a longer one would return its own
        // entry for this index.
        EXPECT_EQ(c.get(500), c.get(0));
        // The largest unsigned value. If the index were compared as a signed number it would
        // become -1 and slip under the count.
        EXPECT_EQ(c.get(~0u), c.get(0));
        EXPECT_TRUE(capture.Reports().empty());
    }
    // The loop only compares entries with each other, so a wrong entry 0 would go unnoticed. This
    // pins its actual value through the clamp.
    EXPECT_EQ(ConstEmblemGetFileId(500), 64335u);
}

} // namespace

} // namespace ConstBoundsTestLocal
