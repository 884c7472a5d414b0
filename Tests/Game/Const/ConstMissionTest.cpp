// Maps, chapters and worlds: chapter data and texts, world-mission lists and the
// world-map tile lookups.
#include "Game/Const/ConstMission.h"
#include "Tests/Support/TestSupport.h"

#include <set>
#include <vector>

namespace ConstMissionTestLocal {

namespace {

TEST(ConstMission, WorldMissionsOfKindOne) {
    unsigned count = 0;
    const uint32_t* maps = ConstMissionGetWorldMissions(1, &count);
    // The fatal form stops the test when the count is wrong, so the entries below are read only
    // from a list known to hold them.
    ASSERT_EQ(count, 15u);
    EXPECT_EQ(maps[0], 143u);
    EXPECT_EQ(maps[1], 145u);
    EXPECT_EQ(maps[2], 146u);
    const uint32_t* kind3 = ConstMissionGetWorldMissions(3, &count);
    EXPECT_EQ(count, 183u);
    EXPECT_EQ(kind3[2], 2u);
    // Every listed map is a map.
    for (unsigned kind = 0; kind < WORLD_KINDS; ++kind) {
        const uint32_t* list = ConstMissionGetWorldMissions(kind, &count);
        for (unsigned i = 0; i < count; ++i)
            EXPECT_LT(list[i], MISSIONS) << kind << " " << i;
    }
}

// MISSIONS serves as the successor that means none, so a row with the flag must not carry it. The
// rule is checked one way only: a row without the flag may hold whatever it likes. The loop also
// relies on each map below MISSIONS having a row.
TEST(ConstMission, MapsThatLeadOnNameTheirSuccessor) {
    for (unsigned map = 0; map < MISSIONS; ++map) {
        const ConstMissionClientData* row = ConstMissionGetClientData(map);
        if (row->flags & MISSION_FLAG_HAS_SUCCESSOR) {
            EXPECT_NE(row->successor, MISSIONS) << map;
        }
        // Chapter 0 is allowed here, unlike in the starter item lookup, which takes 1 to 5.
        EXPECT_LE(row->chapter, 5u);
    }
}

TEST(ConstMission, ChapterDataAndTexts) {
    const ConstMissionChapterData* c3 = ConstMissionGetChapterData(3);
    EXPECT_EQ(c3->map[1], 498u);
    // The list is only as long as its count, and the length differs by chapter: two entries for
    // chapter 3, three for chapter 5. The count is therefore asserted before the entries are read.
    ASSERT_EQ(c3->count, 2u);
    EXPECT_EQ(c3->list[0], 4u);
    EXPECT_EQ(c3->list[1], 5u);
    const ConstMissionChapterData* c5 = ConstMissionGetChapterData(5);
    // An unused map slot holds MISSIONS, not 0, so code that uses a slot as a map id has to
    // compare against MISSIONS first.
    EXPECT_EQ(c5->map[0], MISSIONS);
    ASSERT_EQ(c5->count, 3u);
    EXPECT_EQ(c5->list[2], 4u);
    // Chapter 0 has a text of its own, so the text lookups count from 0 although playable chapters
    // start at 1.
    EXPECT_EQ(ConstChapterGetTextId1(0), 41844u);
    EXPECT_EQ(ConstChapterGetTextId2(1), 2155u);
    EXPECT_EQ(ConstChapterGetTextId3(1), 40923u);
    EXPECT_EQ(ConstChapterGetTextId3(5), 72579u);
}

TEST(ConstWorld, RowsGiveTileCountsAndPlacement) {
    const ConstWorldData* w1 = ConstWorldGetData(1);
    EXPECT_EQ(w1->originX, 286);
    EXPECT_EQ(w1->originY, 190);
    EXPECT_EQ(w1->width, 1536u);
    EXPECT_EQ(w1->height, 1440u);
    const ConstWorldData* w6 = ConstWorldGetData(6);
    EXPECT_EQ(w6->kind, 4u);
    // 8 tiles across and 16 down make 128, which has to match the length of world 6's chunk list.
    // Changing one without the other would shift or overrun the tile lookup.
    EXPECT_EQ(w6->chunkCX, 8u);
    EXPECT_EQ(w6->chunkCY, 16u);
}

TEST(ConstWorldMap, WorldsWithoutTilesGiveNull) {
    // Collects the reports of the lookups below, so that a null answer accompanied by an assertion
    // would still fail the test.
    AssertCapture capture;
    for (unsigned world : {7u, 8u}) {
        EXPECT_EQ(ConstWorldMapGetChunkFile(world, {0, 0}), nullptr);
        EXPECT_EQ(ConstWorldMapGetParchmentFile(world, {0, 0}), nullptr);
        EXPECT_EQ(ConstWorldMapGetSatelliteFile(world, {0, 0}), nullptr);
        // No list is consulted, so even a tile far outside reports nothing.
        EXPECT_EQ(ConstWorldMapGetChunkFile(world, {1000, 1000}), nullptr);
    }
    EXPECT_TRUE(capture.Reports().empty());
}

// The list is stored row by row. World 0 is 16 tiles wide and 32 high, so tile (15, 31) is 15 + 31
// * 16 = 511, the last of 512, and one step down moves 16 entries. World 6 is 8 wide, so its last
// tile is 7 + 15 * 8 = 127. Tiles (1, 0) and (0, 1) are checked apart because swapped axes would
// still get (0, 0) right.
TEST(ConstWorldMap, TileOffsetIsXPlusYTimesTilesAcross) {
    unsigned count = 0;
    const char16_t* const* files = ConstWorldMapGetChunkFiles(0, &count);
    ASSERT_EQ(count, 512u);
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {15, 31}), files[511]);
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {0, 0}), files[0]);
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {1, 0}), files[1]);
    EXPECT_EQ(ConstWorldMapGetChunkFile(0, {0, 1}), files[16]);
    const char16_t* const* world6 = ConstWorldMapGetChunkFiles(6, &count);
    ASSERT_EQ(count, 128u);
    EXPECT_EQ(ConstWorldMapGetChunkFile(6, {7, 15}), world6[127]);
}

// Every tile of every tiled world has its own archive path (two characters from
// U+0100 up and a terminator), and the three lists do not share files.
TEST(ConstWorldMap, TilesNameDistinctArchivePaths) {
    // The set holds copies of the text, not pointers. Two separate entries with equal characters
    // count as duplicates, even across worlds and across the three lists.
    std::set<std::u16string> seen;
    unsigned tiles = 0;
    for (unsigned world = 0; world < WORLD_TILED; ++world) {
        const ConstWorldData* w = ConstWorldGetData(world);
        // Pairs each lookup with the tile counts of its own list, since the three kinds of tile
        // may divide the same world differently. The lookups share one signature, so a single loop
        // can drive them.
        struct List {
            const char16_t* (*get)(unsigned, ConstWorldTile);
            unsigned cx, cy;
        } lists[] = {{ConstWorldMapGetChunkFile, w->chunkCX, w->chunkCY},
                     {ConstWorldMapGetParchmentFile, w->parchmentCX, w->parchmentCY},
                     {ConstWorldMapGetSatelliteFile, w->satelliteCX, w->satelliteCY}};
        for (const List& list : lists) {
            for (unsigned y = 0; y < list.cy; ++y) {
                for (unsigned x = 0; x < list.cx; ++x) {
                    const char16_t* path = list.get(world, {x, y});
                    // A tile inside the grid may have no file. It is left out of both the set and
                    // the count, so gaps do not disturb the final comparison.
                    if (!path)
                        continue;
                    // The characters are checked in order, and the first two being non-zero is
                    // what makes reading the third one valid. A path is exactly two characters
                    // long.
                    EXPECT_GE(path[0], 0x100);
                    EXPECT_GE(path[1], 0x100);
                    EXPECT_EQ(path[2], 0);
                    seen.insert(path);
                    ++tiles;
                }
            }
        }
    }
    // A repeated path raises the tile count but not the size of the set, so the two match only
    // when no path occurs twice.
    EXPECT_EQ(seen.size(), tiles);
}

} // namespace

} // namespace ConstMissionTestLocal
