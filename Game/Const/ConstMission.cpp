// ConstMission, ConstChapter, ConstWorld and ConstWorldMap: map rows, chapter data
// and texts, world rows and the world-map tile lookups.
#include "Game/Const/ConstMission.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/ConstMissionContent.h"

namespace {

// Answers lookups over constant tables that need no start-up step. Each getter tests its index
// twice, in an ASSERT and again in ordinary code, and a bad index yields null, a zero count or
// TEXT_STRING_NONE. The tile getters take a world's grid size from s_worldData, turn the
// coordinates into an offset and read that entry from the world's slice of one shared array of
// path pointers. Grid sizes and slice lengths come from separate tables and must agree.
constexpr ConstContent::MissionTable s_missionTable = ConstContent::MakeMissionTable();
// Bound as a reference to the array, not a pointer, so that arrsize still sees MISSIONS rows in
// the bound checks.
constexpr const ConstMissionClientData (&s_missionClientData)[MISSIONS] = s_missionTable.rows;

const uint32_t s_chapterList0[] = {3, 0};
const uint32_t s_chapterList1[] = {0, 1};
const uint32_t s_chapterList2[] = {2};
const uint32_t s_chapterList3[] = {4, 5};
const uint32_t s_chapterList4[] = {0, 2, 4};
const uint32_t s_chapterList5[] = {0, 2, 4};

// The count in each row is a literal and must match the length of its list; the static_assert
// below checks only the number of rows. The last two rows name no map, so compare a map id with
// MISSIONS before using it as an index.
const ConstMissionChapterData s_missionChapterData[] = {
    {{248, 315, 280}, 2, s_chapterList0},
    {{55, 316, 148}, 2, s_chapterList1},
    {{194, 317, 416}, 1, s_chapterList2},
    {{449, 498, 514}, 2, s_chapterList3},
    {{MISSIONS, MISSIONS, MISSIONS}, 3, s_chapterList4},
    {{MISSIONS, MISSIONS, MISSIONS}, 3, s_chapterList5},
};
static_assert(arrsize(s_missionChapterData) == CHAPTERS);

// Static storage lets s_worldMissions keep pointers into these lists and lets callers hold a
// returned list for the whole run.
constexpr ConstContent::WorldMissionLists s_worldMissionLists = ConstContent::MakeWorldMissionLists();

struct WorldMissions {
    unsigned count;
    const uint32_t* list;
};
// Counts come from arrsize, so a list that changes length in the content header needs no edit
// here.
const WorldMissions s_worldMissions[] = {
    {arrsize(s_worldMissionLists.kind0), s_worldMissionLists.kind0},
    {arrsize(s_worldMissionLists.kind1), s_worldMissionLists.kind1},
    {arrsize(s_worldMissionLists.kind2), s_worldMissionLists.kind2},
    {arrsize(s_worldMissionLists.kind3), s_worldMissionLists.kind3},
    {arrsize(s_worldMissionLists.kind4), s_worldMissionLists.kind4},
    {arrsize(s_worldMissionLists.kind5), s_worldMissionLists.kind5},
};
static_assert(arrsize(s_worldMissions) == WORLD_KINDS);

const uint32_t s_chapterText1[] = {41844, 41845, 41846, 41847, 57896, 72577};
const uint32_t s_chapterText2[] = {2153, 2155, 40924, 40926, 57897, 72578};
const uint32_t s_chapterText3[] = {2154, 40923, 40925, 40927, 57898, 72579};
static_assert(arrsize(s_chapterText1) == CHAPTERS && arrsize(s_chapterText2) == CHAPTERS &&
              arrsize(s_chapterText3) == CHAPTERS);

// For worlds 0 to 6 the product of each grid must equal the matching count in the content header:
// world 0 has 16 * 32 = 512 chunks, 4 * 8 = 32 parchment tiles and 2 * 4 = 8 satellite tiles. Rows
// 7 and 8 give grid sizes too, but no tile list backs them.
const ConstWorldData s_worldData[] = {
    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},   {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
    {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},   {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
    {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},   {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
    {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
    {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
};
static_assert(arrsize(s_worldData) == WORLDS);

// ---- world-map tiles ----------------------------------------------------------------
constexpr ConstContent::TilePaths s_tilePaths = ConstContent::MakeTilePaths();

struct TileFiles {
    const char16_t* entry[ConstContent::TILE_PATHS];
};

// Flattens the path records into an array of string pointers, the form ConstWorldMapGetChunkFiles
// hands out. The pointers refer to s_tilePaths, which must keep static storage for this to be a
// compile-time constant.
constexpr TileFiles MakeTileFiles() {
    TileFiles t{};
    for (unsigned i = 0; i < ConstContent::TILE_PATHS; ++i)
        t.entry[i] = s_tilePaths.path[i].chars;
    return t;
}
constexpr TileFiles s_tileFiles = MakeTileFiles();

// A slice of s_tileFiles. It owns nothing and has no terminator, so readers must stop at count.
struct FileList {
    unsigned count;
    const char16_t* const* files;
};

struct WorldTiles {
    FileList chunk, parchment, satellite;
};

// Lays the worlds' three lists one after another over the tile paths.
struct WorldTileTable {
    WorldTiles world[WORLD_TILED];
};
constexpr WorldTileTable MakeWorldTiles() {
    WorldTileTable t{};
    // Running start of the next slice. World 0 takes entries 0 to 511 for chunks, 512 to 543 for
    // parchment and 544 to 551 for satellite, so world 1 starts at 552. This order decides which
    // path each tile gets, and the counts must add up to TILE_PATHS (1232).
    unsigned next = 0;
    for (unsigned w = 0; w < WORLD_TILED; ++w) {
        t.world[w].chunk = {ConstContent::s_chunkCount[w], &s_tileFiles.entry[next]};
        next += ConstContent::s_chunkCount[w];
        t.world[w].parchment = {ConstContent::s_parchmentCount[w], &s_tileFiles.entry[next]};
        next += ConstContent::s_parchmentCount[w];
        t.world[w].satellite = {ConstContent::s_satelliteCount[w], &s_tileFiles.entry[next]};
        next += ConstContent::s_satelliteCount[w];
    }
    return t;
}
constexpr WorldTileTable s_worldTiles = MakeWorldTiles();

} // namespace

const ConstMissionClientData* ConstMissionGetClientData(unsigned index) {
    ASSERT(index < arrsize(s_missionClientData));
    return index < arrsize(s_missionClientData) ? &s_missionClientData[index] : nullptr;
}

const ConstMissionChapterData* ConstMissionGetChapterData(unsigned index) {
    ASSERT(index < arrsize(s_missionChapterData));
    return index < arrsize(s_missionChapterData) ? &s_missionChapterData[index] : nullptr;
}

// Writes *count on both paths, so count must not be null, and a caller looping up to it does
// nothing after a bad index.
const uint32_t* ConstMissionGetWorldMissions(unsigned index, unsigned* count) {
    ASSERT(index < arrsize(s_worldMissions));
    if (index >= arrsize(s_worldMissions)) {
        *count = 0;
        return nullptr;
    }
    *count = s_worldMissions[index].count;
    return s_worldMissions[index].list;
}

uint32_t ConstChapterGetTextId1(unsigned chapter) {
    ASSERT(chapter < CHAPTERS);
    return chapter < CHAPTERS ? s_chapterText1[chapter] : TEXT_STRING_NONE;
}

uint32_t ConstChapterGetTextId2(unsigned chapter) {
    ASSERT(chapter < CHAPTERS);
    return chapter < CHAPTERS ? s_chapterText2[chapter] : TEXT_STRING_NONE;
}

uint32_t ConstChapterGetTextId3(unsigned chapter) {
    ASSERT(chapter < CHAPTERS);
    return chapter < CHAPTERS ? s_chapterText3[chapter] : TEXT_STRING_NONE;
}

const ConstWorldData* ConstWorldGetData(unsigned index) {
    ASSERT(index < arrsize(s_worldData));
    return index < arrsize(s_worldData) ? &s_worldData[index] : nullptr;
}

const char16_t* ConstWorldMapGetChunkFile(unsigned world, ConstWorldTile chunk) {
    ASSERT(world < WORLDS);
    // Worlds 7 and 8 pass the ASSERT but leave here, as s_worldTiles has no element for them.
    if (world >= WORLD_TILED)
        return nullptr;
    const ConstWorldData& worldData = s_worldData[world];
    ASSERT(chunk.x < worldData.chunkCX);
    ASSERT(chunk.y < worldData.chunkCY);
    // Each coordinate is tested on its own because a bad x can still give an offset inside the
    // list: in world 0, x = 16 with y = 0 would land on tile (0, 1).
    if (chunk.x >= worldData.chunkCX || chunk.y >= worldData.chunkCY)
        return nullptr;
    const FileList& files = s_worldTiles.world[world].chunk;
    // Tiles are stored row by row: chunk (3, 2) of world 0 is 3 + 2 * 16 = 35.
    unsigned offset = chunk.x + chunk.y * worldData.chunkCX;
    ASSERT(offset < files.count);
    // Catches a list shorter than the grid in s_worldData, which the coordinate tests cannot
    // notice.
    return offset < files.count ? files.files[offset] : nullptr;
}

const char16_t* ConstWorldMapGetParchmentFile(unsigned world, ConstWorldTile parchment) {
    ASSERT(world < WORLDS);
    if (world >= WORLD_TILED)
        return nullptr;
    const ConstWorldData& worldData = s_worldData[world];
    ASSERT(parchment.x < worldData.parchmentCX);
    ASSERT(parchment.y < worldData.parchmentCY);
    if (parchment.x >= worldData.parchmentCX || parchment.y >= worldData.parchmentCY)
        return nullptr;
    const FileList& files = s_worldTiles.world[world].parchment;
    // The stride is the parchment grid's own width, not the chunk grid's: in world 2, tile (3, 2)
    // is 3 + 2 * 4 = 11, the last of 12.
    unsigned offset = parchment.x + parchment.y * worldData.parchmentCX;
    ASSERT(offset < files.count);
    return offset < files.count ? files.files[offset] : nullptr;
}

const char16_t* ConstWorldMapGetSatelliteFile(unsigned world, ConstWorldTile satellite) {
    ASSERT(world < WORLDS);
    if (world >= WORLD_TILED)
        return nullptr;
    const ConstWorldData& worldData = s_worldData[world];
    ASSERT(satellite.x < worldData.satelliteCX);
    ASSERT(satellite.y < worldData.satelliteCY);
    if (satellite.x >= worldData.satelliteCX || satellite.y >= worldData.satelliteCY)
        return nullptr;
    const FileList& files = s_worldTiles.world[world].satellite;
    // In world 6, tile (1, 3) is 1 + 3 * 2 = 7, the last of 8.
    unsigned offset = satellite.x + satellite.y * worldData.satelliteCX;
    ASSERT(offset < files.count);
    return offset < files.count ? files.files[offset] : nullptr;
}

// Entry i is the tile at x = i % chunkCX, y = i / chunkCX, matching ConstWorldMapGetChunkFile. The
// world's parchment paths follow directly in the same array, so reading past *count gives other
// tiles' paths, not null.
const char16_t* const* ConstWorldMapGetChunkFiles(unsigned world, unsigned* count) {
    ASSERT(world < WORLDS);
    if (world >= WORLD_TILED) {
        *count = 0;
        return nullptr;
    }
    *count = s_worldTiles.world[world].chunk.count;
    return s_worldTiles.world[world].chunk.files;
}
