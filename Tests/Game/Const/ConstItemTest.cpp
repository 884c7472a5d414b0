// Items, costumes, composites and countries: the real values the client's logic
// depends on, the costume lookups (profession 0 included), the composite blit lists,
// and the lists that end in null.
#include "Game/Const/ConstCountry.h"
#include "Game/Const/ConstItem.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Const/Tool/ConstComposite.h"
#include "Tests/Support/TestSupport.h"

#include <set>
#include <string>

namespace ConstItemTestLocal {

namespace {

// The text ids do not form one run. Colours 0 to 10 span 2156 to 2166, but 11 and 13 lie
// elsewhere, so a name cannot be computed by adding the colour to 2156.
TEST(ConstItem, DyeColourNames) {
    EXPECT_EQ(ConstItemGetColor(0), 2156u);
    EXPECT_EQ(ConstItemGetColor(10), 2166u);
    EXPECT_EQ(ConstItemGetColor(11), 53231u);
    EXPECT_EQ(ConstItemGetColor(13), 92318u);
}

// The stride of 70 is 14 colours of five bytes. The last record checked, colour 13 of material 49,
// starts at 49 * 70 + 13 * 5 = 3495, so it ends at byte 3500. Swapping the two indexes would still
// read inside the table for small values but return another dye.
TEST(ConstItem, DyeRecordsAreMaterialMajor) {
    // Consecutive colours of one material are five bytes apart, materials 70.
    const uint8_t* base = ConstItemGetColorMaterial(0, 0)->b;
    EXPECT_EQ(ConstItemGetColorMaterial(1, 0)->b - base, 5);
    EXPECT_EQ(ConstItemGetColorMaterial(0, 1)->b - base, 70);
    EXPECT_EQ(ConstItemGetColorMaterial(13, 49)->b - base, 49 * 70 + 13 * 5);
}

// One call yields two results, the return value and the optional second output, for which null is
// accepted. Chapters count from 1, so 0 asserts just as 6 does; the two deaths are matched on
// different conditions.
TEST(ConstItem, StarterItemsByChapterOneToFive) {
    uint32_t second = 0;
    uint32_t first = ConstItemGetStarterItems(1, 0, 0, &second);
    EXPECT_NE(first, ConstItemGetStarterItems(5, 10, 5, nullptr));
    EXPECT_NE(second, 0u);
    EXPECT_ASSERT_DEATH(ConstItemGetStarterItems(0, 1, 0, nullptr), "chapter");
    EXPECT_ASSERT_DEATH(ConstItemGetStarterItems(6, 1, 0, nullptr), "chapter <= MISSION_CHAPTER_COUNT");
}

// The insert reports false for a value already in the set, so the first duplicate threshold fails
// at its own index.
TEST(ConstItem, PvpUnlockThresholdsAreUnique) {
    std::set<uint32_t> thresholds;
    for (unsigned i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i)
        EXPECT_TRUE(thresholds.insert(ConstItemPvpGetUnlock(i)->threshold).second) << i;
}

TEST(ConstCostume, FindsTheFirstSetWithTheItem) {
    for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
        // Set numbers count from 1 because the find functions return 0 for not found.
        // COSTUME_HAT_COUNT is therefore a valid set, the last one, and a loop that stopped before
        // it would miss it.
        for (unsigned set : {1u, 12u, COSTUME_HAT_COUNT}) {
            uint32_t item = ConstCostumeGetHatItem(set, profession);
            EXPECT_EQ(ConstCostumeFindHatSet(item, profession), set);
        }
        // The body lookup takes a slot as well as a set. Feeding slot 3's item back must return
        // the set, while slot 0's item of the same set must give 0, so callers cannot identify a
        // costume from an arbitrary piece.
        for (unsigned set : {1u, COSTUME_BODY_COUNT}) {
            EXPECT_EQ(ConstCostumeFindBodySet(ConstCostumeGetBodyItem(set, 3, profession), profession), set);
            // Only slot 3 identifies a body set.
            EXPECT_EQ(ConstCostumeFindBodySet(ConstCostumeGetBodyItem(set, 0, profession), profession), 0u);
        }
    }
    // An item id that is in none of the sets ends the search with 0, without an assertion.
    EXPECT_EQ(ConstCostumeFindHatSet(0xdeadbeef, 4), 0u);
    // An item of another profession's set is not found for this one.
    EXPECT_EQ(ConstCostumeFindHatSet(ConstCostumeGetHatItem(5, 2), 3), 0u);
    EXPECT_EQ(ConstCostumeGetBodyKind(1), 44u);
    EXPECT_EQ(ConstCostumeGetHat(COSTUME_HAT_COUNT), 44u);
}

TEST(ConstCostume, ProfessionZeroHasNoEntries) {
    // The capture has to exist before the lookups so that it collects the assertion reports they
    // might raise. The check at the end then shows that profession 0 is an accepted input with an
    // empty answer, not a caller's mistake.
    AssertCapture capture;
    // These are real items of profession 1, so the searches for profession 0 further down look for
    // ids that do exist in the tables, only not for that profession.
    uint32_t hatItem = ConstCostumeGetHatItem(1, 1);
    uint32_t bodyItem = ConstCostumeGetBodyItem(1, 3, 1);
    EXPECT_EQ(ConstCostumeGetHatItem(1, 0), 0u);
    EXPECT_EQ(ConstCostumeGetHatItem(COSTUME_HAT_COUNT, 0), 0u);
    EXPECT_EQ(ConstCostumeGetBodyItem(1, 3, 0), 0u);
    EXPECT_EQ(ConstCostumeGetBodyItem(COSTUME_BODY_COUNT, 0, 0), 0u);
    EXPECT_EQ(ConstCostumeFindHatSet(hatItem, 0), 0u);
    EXPECT_EQ(ConstCostumeFindBodySet(bodyItem, 0), 0u);
    // Entries of profession 0 read as 0, so a plain comparison would match item 0 with set 1. The
    // search has to return 0 here all the same.
    EXPECT_EQ(ConstCostumeFindHatSet(0, 0), 0u);
    EXPECT_TRUE(capture.Reports().empty());
}

TEST(ConstComposite, BlitListsSplitByComponent) {
    for (unsigned blitId = 0; blitId < MODEL_NUM_TEX_BLITIDS; ++blitId) {
        // The dimensions are read for each blit id, including those from 3 up that have no blits.
        // Those still need a row, which then has width 0.
        const ConstCompositeDims* dims = ConstCompositeGetDims(blitId);
        for (unsigned component = 0; component < COMPOSITE_COMPONENTS; ++component) {
            // 99 is a stale value that the call must overwrite. If an empty list left the count
            // alone, the loop below would run 99 times over entries that are not there.
            unsigned count = 99;
            const ConstCompositeBlit* blits = ConstCompositeGetBlits(10, 1, blitId, component, &count);
            if (blitId >= 3) {
                EXPECT_EQ(count, 0u);
            }
            for (unsigned i = 0; i < count; ++i) {
                // A rectangle must be at least one pixel wide and may touch the right and bottom
                // edges, since x1 and y1 are exclusive ends: x1 equal to the width is allowed.
                EXPECT_LT(blits[i].x0, blits[i].x1);
                EXPECT_LE(blits[i].x1, dims->width);
                EXPECT_LE(blits[i].y1, dims->height);
            }
        }
    }
    EXPECT_EQ(ConstCompositeGetDims(1)->height, 512u);
    EXPECT_EQ(ConstCompositeGetDims(3)->width, 0u);
    EXPECT_EQ(ConstCompositeGetFormat(0), 15u);
    EXPECT_EQ(ConstCompositeGetFormat(5), 23u);
    // The mapping is neither one to one nor total: input 0 belongs to no component, and 19 maps to
    // component 1. Callers have to handle the none value before using the result as an index.
    EXPECT_EQ(ConstCompositeGetComponent(0), COMPOSITE_COMPONENT_NONE);
    EXPECT_EQ(ConstCompositeGetComponent(3), 3u);
    EXPECT_EQ(ConstCompositeGetComponent(19), 1u);
}

TEST(ConstCountry, ListsEndInNull) {
    // The lists follow the names, not the codes: DZ comes before AD because Algeria sorts before
    // Andorra. Sorting the table by code would change what an index means.
    const char16_t* first[] = {u"AF", u"AL", u"DZ", u"AD", u"AR"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(std::u16string(ConstGetCountryCode(i)), first[i]);
    const char16_t* states[] = {u"AL", u"AK", u"AS", u"AZ", u"AR"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(std::u16string(ConstGetStateCode(i)), states[i]);
    EXPECT_NE(ConstGetCountryCode(CONST_COUNTRIES - 1), nullptr);
    EXPECT_NE(ConstGetCountryName(CONST_COUNTRIES - 1), nullptr);
    EXPECT_NE(ConstGetStateName(CONST_STATES - 1), nullptr);
    // The index one past the end gives null, so a caller can walk a list until null without
    // knowing its length. The larger values show that the bound is checked, and that null does not
    // just come from a terminating entry.
    for (unsigned past : {CONST_COUNTRIES, CONST_COUNTRIES + 1, ~0u}) {
        EXPECT_EQ(ConstGetCountryCode(past), nullptr);
        EXPECT_EQ(ConstGetCountryName(past), nullptr);
    }
    for (unsigned past : {CONST_STATES, ~0u}) {
        EXPECT_EQ(ConstGetStateCode(past), nullptr);
        EXPECT_EQ(ConstGetStateName(past), nullptr);
    }
    std::set<std::u16string> codes;
    for (unsigned i = 0; i < CONST_COUNTRIES; ++i)
        EXPECT_TRUE(codes.insert(ConstGetCountryCode(i)).second) << i;
    // The name is copied into a string, so the comparison below is between characters and not
    // between pointers. It shows that the name lookup is the coded form of the country's text id.
    std::u16string name = ConstGetCountryName(3);
    EXPECT_EQ(name, std::u16string(TextMakeCoded(ConstGetCountryNameId(3))));
}

} // namespace

} // namespace ConstItemTestLocal
