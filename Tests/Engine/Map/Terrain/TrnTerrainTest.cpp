// The terrain object: its size from the map's rectangle, the empty terrain it starts as,
// the failed import, destruction and the two process-wide preferences.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace TrnTerrainTestLocal {

namespace {

// Copies the whole call log, so a comparison also fails on calls that were not expected.
std::vector<std::string> TrnCalls() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < TrnSeamCallCount(); ++i)
        out.push_back(TrnSeamCall(i));
    return out;
}

// Owns a terrain made from any rectangle, not only from whole chunks. It is not copyable, because
// its destructor destroys the terrain.
struct Terrain {
    TrnTerrain* t;
    explicit Terrain(float x0, float y0, float x1, float y1, uint32_t flags = 0) {
        const float rect[4] = {x0, y0, x1, y1};
        t = TrnCreate(rect, flags);
    }
    ~Terrain() { TrnDestroy(t); }
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

struct Line {
    int severity;
    std::string text;
};
// The sink is a plain function without a context, so its lines are kept here. The test that adds
// the sink clears the list first.
std::vector<Line> s_lines;
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    // Keeps the low byte of each character, which is exact for plain ASCII such as the message
    // looked for below.
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    s_lines.push_back({severity, narrow});
}

} // namespace

TEST(TrnTerrain, DimensionsComeFromTheMapRectangle) {
    // A sample is 96 units and a chunk 32 samples, and sizes are rounded up to whole chunks. The
    // left and top edges stay put and the terrain grows right and down: 6,000 by 3,000 is 62.5 by
    // 31.25 samples, hence 64 by 32, with the right edge at -3,000 + 6,144 = 3,144 and the lower
    // one at 1,500 - 3,072 = -1,572. A width of 0 still gives 64 samples.
    struct Case {
        const char* what;
        float rect[4];
        uint32_t dims[2];
        float terrainRect[4];
    } cases[] = {
        {"0 units wide", {10, 20, 10, 20 + 96 * 32}, {64, 32}, {10, 20, 10 + 6144, 20 + 3072}},
        {"97 samples wide", {0, 0, 97 * 96, 97 * 96}, {128, 128}, {0, -31 * 96, 128 * 96, 97 * 96}},
        {"6,000 x 3,000", {-3000, -1500, 3000, 1500}, {64, 32}, {-3000, -1572, 3144, 1500}},
        {"4,096 samples wide", {0, 0, 4096 * 96, 96}, {4096, 32}, {0, 96 - 3072, 4096 * 96, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terrain terrain(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        const TrnTerrain* t = terrain.t;
        EXPECT_EQ(t->type, TERRAIN_TYPE_CLIENT);
        EXPECT_EQ(t->dims[0], c.dims[0]);
        EXPECT_EQ(t->dims[1], c.dims[1]);
        EXPECT_EQ(t->chunkDims[0], c.dims[0] / 32);
        EXPECT_EQ(t->chunkDims[1], c.dims[1] / 32);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(t->rect[i], c.terrainRect[i]) << i;
        EXPECT_EQ(t->mapMgr.dims[0], c.dims[0]);
        EXPECT_EQ(t->mapMgr.cellBits.width, c.dims[0]);
        EXPECT_EQ(t->mapMgr.chunkRanges.Count(), c.dims[0] / 32 * (c.dims[1] / 32));
    }
    // 4,097 samples round up to 4,128, past the limit of 4,096 that the last case just meets.
    const float wider[4] = {0, 0, 4097 * 96, 96};
    EXPECT_ASSERT_DEATH(TrnCreate(wider, 0), "adjDims->x <= 4096");
}

TEST(TrnTerrain, AnEmptyTerrainIsFlatLitAndUnshadowed) {
    Terrain terrain(-3000, -1500, 3000, 1500);
    const TrnTerrain* t = terrain.t;

    BlockGridCursor<float> heights;
    // One row and one column more than the 64 by 32 samples. Those lie outside the stored grid and
    // read 0, not the -100 of the empty ground.
    const uint32_t all[4] = {0, 0, 65, 33};
    TrnMapHeightCursor(&heights, t, all);
    for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 65; ++x, TrnGridCursorNext(&heights))
            ASSERT_EQ(*heights.cell, x == 64 || y == 32 ? 0.0f : -100.0f) << x << ", " << y;

    EXPECT_EQ(t->mapMgr.GetTileCount(), 1u);
    EXPECT_EQ(t->mapMgr.tileTypes[0], 0u);
    uint32_t count = 0;
    const uint32_t* flags = TrnMapGetTileFlagList(t, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(flags[0], 0u);
    // Just past the last sample, (63, 31), and still answered with 0.
    const uint32_t corner[2] = {64, 32};
    EXPECT_EQ(TrnMapGetTileFlags(t, corner), 0u);

    // The default light falls on flat ground at full intensity.
    BlockGridCursor<uint8_t> intensity{};
    // This cursor is filled in by hand and covers only the real samples. The seek comes after the
    // rectangle is set and puts the cursor on the first cell; the loop then crosses the rows by
    // itself.
    intensity.grid = &t->mapMgr.intensity;
    intensity.rect[2] = 64;
    intensity.rect[3] = 32;
    BlockGridCursorSeek(&intensity, 0, 0);
    for (unsigned i = 0; i < 64 * 32; ++i, TrnGridByteCursorNext(&intensity))
        ASSERT_EQ(*intensity.cell, 255u) << i;

    // Both chunks share one 544-byte all-clear bitmap and have zero masks.
    const TrnShadowData& shadow = t->mapMgr.shadow;
    ASSERT_EQ(shadow.entries.Count(), 2u);
    // Filled with a nonzero pattern, so a decode that wrote nothing could not pass for a clear
    // bitmap.
    std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES, 0xAA);
    for (uint32_t cx = 0; cx < 2; ++cx) {
        const TrnShadowEntry& entry = shadow.entries[cx];
        EXPECT_EQ(entry.byteCount, 544u);
        EXPECT_EQ(entry.bytes, shadow.entries[0].bytes);
        EXPECT_EQ(std::vector<uint8_t>(entry.mask, entry.mask + 128), std::vector<uint8_t>(128, 0));
        const uint32_t chunk[2] = {cx, 0};
        ASSERT_TRUE(TrnShadowDataDecode(&shadow, chunk, bitmap.data()));
        EXPECT_EQ(bitmap, std::vector<uint8_t>(TRN_SHADOW_BITMAP_BYTES, 0));
    }
    TArray<uint8_t> stored;
    EXPECT_EQ(TrnShadowDataWrite(&shadow, &stored), 1);
    // The sharing is not carried into the stored form: each chunk writes its own 544 bitmap bytes
    // and 128 mask bytes plus 4 more, 2 x 676 = 1,352 in all.
    EXPECT_EQ(stored.Count(), 2u * (4 + 544 + 128));
}

TEST(TrnTerrain, TheAlternateMaterialsFlagSelectsTheirVariant) {
    Terrain plain(0, 0, 3072, 3072);
    EXPECT_EQ(plain.t->tex.materialVariant, 0u);
    Terrain alternate(0, 0, 3072, 3072, 0x20);
    EXPECT_EQ(alternate.t->tex.materialVariant, 1u);
    EXPECT_EQ(alternate.t->flags, 0x20u);
}

TEST(TrnTerrain, AFailedImportIsLoggedAndGivesNoTerrain) {
    s_lines.clear();
    LogAddSink(Sink);
    const float rect[4] = {0, 0, 3072, 3072};
    // Four bytes that cannot be imported, so the call must return null and there is no terrain to
    // destroy.
    const uint8_t body[4] = {1, 2, 3, 4};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(TrnCreateFromData(rect, 0, sizeof(body), body, u"", &progress), nullptr);
    LogRemoveSink(Sink);
    // Other lines may be logged around it, so one line with both the exact text and the error
    // severity is enough.
    bool logged = false;
    for (const Line& line : s_lines)
        logged |= line.text == "Terrain: Failed to import data." && line.severity == LOG_ERROR;
    EXPECT_TRUE(logged);
}

TEST(TrnTerrain, DestroyingNothingIsReportedAndStillReleasesTheScratchStorage) {
    // The assertion is checked as fatal here. Under the capture below the same call goes on, which
    // shows that the scratch storage is released even without a terrain.
    EXPECT_ASSERT_DEATH(TrnDestroy(nullptr), "terrain");
    AssertCapture asserts;
    TrnSeamClearCalls();
    TrnDestroy(nullptr);
    EXPECT_TRUE(asserts.Saw("terrain"));
    EXPECT_EQ(TrnCalls(), (std::vector<std::string>{"TrnReleaseScratch"}));
}

TEST(TrnPrefs, ApplyingTheTextureQualityReachesTheTexturingOncePerChange) {
    // The preferences belong to the process, not to a terrain. These two checks hold only while no
    // earlier test has left a change behind, which is why the last lines of this test set both
    // values back.
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_REFLECTIONS), 1u) << "the default";
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TEX_QUALITY), 2u) << "the default";

    Terrain before(0, 0, 3072, 3072);
    EXPECT_EQ(before.t->tex.texQuality, 2u);
    TrnPrefsSet(TRN_PREF_TEX_QUALITY, 3);
    EXPECT_EQ(before.t->tex.texQuality, 2u) << "storing applies nothing";
    EXPECT_EQ(TrnTexLayerFlags(), 0x180u);
    // Applied twice without a change in between; the second call must leave the same quality and
    // the same flag word, 0x180 with 0x2000 added.
    TrnPrefsApply(before.t);
    TrnPrefsApply(before.t);
    EXPECT_EQ(before.t->tex.texQuality, 3u);
    EXPECT_EQ(TrnTexLayerFlags(), 0x2180u) << "the layer flag word follows the quality";
    EXPECT_NE(before.t->update.flags & TRN_UPDATE_REEVALUATE, 0u) << "no window yet: nothing ran to clear it";

    Terrain after(0, 0, 3072, 3072);
    EXPECT_EQ(after.t->tex.texQuality, 3u) << "made with the current preference";

    TrnPrefsSet(TRN_PREF_REFLECTIONS, 0);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_REFLECTIONS), 0u);
    // Setting an unknown preference does nothing, while reading one asserts, as the next test
    // shows.
    TrnPrefsSet(7, 9); // ignored
    TrnPrefsSet(TRN_PREF_TEX_QUALITY, 2);
    TrnPrefsSet(TRN_PREF_REFLECTIONS, 1);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TEX_QUALITY), 2u);
}

TEST(TrnPrefs, OutOfRangeValuesAndUnknownPrefsAreReported) {
    EXPECT_ASSERT_DEATH(TrnPrefsSet(TRN_PREF_TEX_QUALITY, 5), "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    EXPECT_ASSERT_DEATH(TrnPrefsSet(TRN_PREF_REFLECTIONS, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    EXPECT_ASSERT_DEATH(TrnPrefsGet(3), "No valid case for switch variable '\"Invalid pref\"'");
}

} // namespace TrnTerrainTestLocal
