// The map's face without a map: a server's message or a script may reach any entry
// before the first map is loaded or after the last one went. Each answers "no map" (its
// empty result, or the empty world where the face says so) and none asserts.
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/Terrain.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace MapNoMapTestLocal {

namespace {

// Filled by Sink and searched by Logged. It is a global because the sink is a plain function with
// no place for state of its own.
std::vector<std::string> s_lines;

// Each UTF-16 unit is cut to one byte, which keeps ASCII text intact; that is enough for the
// message looked up at the end. The severity is ignored.
void Sink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    s_lines.push_back(narrow);
}

// Matches part of a line, so text around the message does not matter.
bool Logged(const std::string& text) {
    for (const std::string& line : s_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// One call into the map's face, with the name that a failure prints. Many of the calls capture the
// test's locals by reference, so an entry must not outlive the test body.
struct Entry {
    const char* name;
    std::function<void()> call;
};

} // namespace

// Walks a table of calls and runs each under its own assert capture. Where an entry has a defined
// empty result, its lambda checks it; for the others it is enough that they return without an
// assert.
TEST(MapNoMap, EveryEntryAnswersWithoutAMapAndNoneAsserts) {
    // An earlier test in the same process may have left a map, and with one the whole table would
    // prove nothing. The check that follows stops the test in that case.
    MapDestroy();
    ASSERT_EQ(MapIsCreated(), 0);
    s_lines.clear();
    // From here to LogRemoveSink use only EXPECT checks in the test body: a failing ASSERT would
    // return early and leave Sink registered for later tests.
    ASSERT_TRUE(LogAddSink(Sink));
    // Negative z is up: the eye at z -100 is above the ground and the up vector is {0, 0, -1}.
    const float eye[3] = {0, 0, -100}, target[3] = {100, 0, 0}, up[3] = {0, 0, -1};
    // A ray from 100 units above z = 0, straight down, since down is +z.
    const float origin[3] = {10, 20, -100}, down[3] = {0, 0, 1};
    const MapPoint point = {100, 200, 0, 0}, other = {300, 200, 0, 0};
    const float direction[2] = {1, 0}, bounds[4] = {0, 0, 1000, 1000};
    const uint32_t sample[2] = {0, 0}, vertexRect[4] = {0, 0, 2, 2};
    const float color[5] = {1, 1, 1, 1, 1};
    const uint32_t contentIds[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t junk[8] = {'K', 'T', 'T', 'X', 1, 2, 3, 4};
    // Entries run in this order and share the process's settings. Those for the preference and the
    // draw distance therefore write back the value they have just read, so that later tests find
    // it unchanged.
    const Entry entries[] = {
        {"MapDestroy", [] { MapDestroy(); }},
        {"MapIsCreated", [] { EXPECT_EQ(MapIsCreated(), 0); }},
        {"MapSetId", [] { MapSetId(7); }},
        {"MapGetId", [] { EXPECT_EQ(MapGetId(), 0u); }},
        {"MapBloatTexture",
         [&] {
             // The array belongs to the caller and is cleared here even though the conversion is
             // expected to fail.
             TArray<uint8_t> out;
             EXPECT_FALSE(MapBloatTexture(sizeof(junk), junk, &out));
             ArrayClear(&out);
         }},
        {"MapGetMissionView",
         [] {
             // Values other than zero, so that an entry that cleared its outputs would be noticed.
             // Without a map this one must leave them alone.
             float e[3] = {1, 2, 3}, t[3] = {4, 5, 6};
             MapGetMissionView(e, t);
             EXPECT_EQ(e[0], 1.0f) << "untouched";
         }},
        {"MapGetMissionStart", [] { EXPECT_EQ(MapGetMissionStart(0, 0), nullptr); }},
        {"MapGetMissionStartCount", [] { EXPECT_EQ(MapGetMissionStartCount(0), 0u); }},
        {"MapSetPref", [] { MapSetPref(MAP_PREF_DISPLAY_MODE, MapGetPref(MAP_PREF_DISPLAY_MODE)); }},
        {"MapApplyTerrainPrefs", [] { MapApplyTerrainPrefs(); }},
        {"MapSetTerrainBudget", [] { MapSetTerrainBudget(1); }},
        {"MapPause", [] { MapPause(); }},
        {"MapResume", [] { MapResume(); }},
        {"MapUpdate",
         [&] {
             float view[3] = {};
             MapUpdate(0.016f, eye, target, up, view);
         }},
        {"MapCollectModels",
         [] {
             // Both lists must stay empty; adding the counts checks them in one comparison.
             TArray<HGrModel> models, extra;
             int clear = 0;
             uint32_t clearColor = 0;
             MapCollectModels(0.016f, &models, &extra, &clear, &clearColor);
             EXPECT_EQ(models.Count() + extra.Count(), 0u);
             ArrayClear(&models);
             ArrayClear(&extra);
         }},
        {"MapRenderReflection", [] { MapRenderReflection(0.016f, 0, nullptr); }},
        {"MapRenderToTexture", [&] { MapRenderToTexture(eye, target, up, nullptr); }},
        {"MapToggleTileMapDisplay", [] { MapToggleTileMapDisplay(); }},
        {"MapTogglePathDisplay", [] { MapTogglePathDisplay(0xFF00FF00); }},
        {"MapSetSightSolid", [] { MapSetSightSolid(1, 1); }},
        {"MapGetEnvLight",
         [] {
             // The expected light is asked from the seam rather than written down here, so the two
             // must agree on all five words. Both arrays start at zero, so they also agree if
             // neither call writes.
             uint32_t light[5] = {}, empty[5] = {};
             MapGetEnvLight(1, light);
             MapSeamGetLight(1, empty);
             EXPECT_EQ(std::vector<uint32_t>(light, light + 5), std::vector<uint32_t>(empty, empty + 5));
         }},
        {"MapGetWaterLevel", [] { EXPECT_EQ(MapGetWaterLevel(), 0.0f); }},
        {"MapUpdatePropTextureBlit", [] { MapUpdatePropTextureBlit(1, 1); }},
        {"MapPlayPropAnimation", [] { MapPlayPropAnimation(1, 2, 0); }},
        {"MapSetPropColor", [&] { MapSetPropColor(1, color); }},
        {"MapSetPropTextureFunction", [] { MapSetPropTextureFunction(1, 2, nullptr); }},
        {"MapSetPropPlaneEnabled", [] { MapSetPropPlaneEnabled(1, 0, 1); }},
        {"MapGetPropModelName", [] { EXPECT_EQ(MapGetPropModelName(0), nullptr); }},
        {"MapCyclePropVisMode", [] { MapCyclePropVisMode(); }},
        {"MapDebugPropAction", [] { MapDebugPropAction(0); }},
        {"MapDebugReport", [] { MapDebugReport(); }},
        {"MapSetDrawDistance", [] { MapSetDrawDistance(MapGetDrawDistance()); }},
        {"MapEnvFade", [] { MapEnvFade(1, 2, 0.5f); }},
        {"MapEnvOverrideSet", [&] { MapEnvOverrideSet(contentIds, 1); }},
        {"MapEnvOverrideClear", [] { MapEnvOverrideClear(); }},
        {"MapIsPathInSync", [] { MapIsPathInSync(); }},
        {"MapStartFireworks", [] { MapStartFireworks(nullptr, nullptr, nullptr, nullptr, nullptr, u"", 0); }},
        {"MapStopFireworks", [] { MapStopFireworks(); }},
        {"MapSelectLightZone", [] { MapSelectLightZone(0); }},
        {"MapGetWaterType", [] { EXPECT_EQ(MapGetWaterType(), 0u); }},
        {"MapFindCubeMap", [&] { EXPECT_EQ(MapFindCubeMap(origin), nullptr); }},
        {"MapGetCubeMap", [] { EXPECT_EQ(MapGetCubeMap(1), nullptr); }},
        {"MapShowOccluders", [] { MapShowOccluders(); }},
        {"MapGetTerrainLightTexture", [&] { EXPECT_EQ(MapGetTerrainLightTexture(sample), nullptr); }},
        {"MapGetTerrainTileTable",
         [] {
             // Starts at a value other than an empty table's count, but the check is only that the
             // call returns without an assert.
             uint32_t count = 7;
             MapGetTerrainTileTable(&count);
         }},
        {"MapGetTerrainHeightCursor",
         [&] {
             // The rectangle {0, 0, 2, 2} is not empty, so the entry is asked for real samples and
             // cannot return early on an empty request.
             BlockGridCursor<float> cursor = {};
             MapGetTerrainHeightCursor(&cursor, vertexRect);
         }},
        {"MapGetTerrainTileCursor",
         [&] {
             BlockGridCursor<uint8_t> cursor = {};
             MapGetTerrainTileCursor(&cursor, vertexRect);
         }},
        {"MapGetTerrainTileColors",
         [] {
             uint32_t count = 7;
             MapGetTerrainTileColors(&count);
         }},
        {"MapSetTerrainUpdates", [] { MapSetTerrainUpdates(1); }},
        {"MapToggleTerrainDebug", [] { MapToggleTerrainDebug(); }},
        {"MapVisGetLevel", [] { MapVisGetLevel(0, 0, nullptr); }},
        {"MapVisToggleVisData",
         [] {
             // Called twice so that the switch ends as it began, for the tests that run after this
             // one.
             MapVisToggleVisData();
             MapVisToggleVisData();
         }},
        {"MapQueryLineOfSight",
         [&] {
             // The line runs from {10, 20, -100} to {100, 0, 0}, and the answer expected without a
             // map is 0.
             float distance = 1;
             EXPECT_EQ(MapQueryLineOfSight(origin, target, 0x10, &distance, 0), 0);
         }},
        {"MapIntersectTerrain",
         [] {
             float distance = 1000;
             MapIntersectTerrain(MathVec3{0, 0, -100}, MathVec3{0, 0, 1}, &distance); // the empty world's ground
         }},
        {"MapQueryTerrainLine",
         [] {
             TArray<MathVec3> vertices;
             MapQueryTerrainLine(MathVec2{0, 0}, MathVec2{100, 0}, &vertices);
             ArrayClear(&vertices);
         }},
        {"MapIntersectRay",
         [&] {
             // The ray goes straight down from above the ground, and still no hit may be reported.
             uint32_t plane = 9;
             float hit[3] = {};
             EXPECT_EQ(MapIntersectRay(origin, down, &plane, hit), 0);
         }},
        {"MapIntersectProps",
         [&] {
             // The outputs start with a reach of 1000 and an index of 9, and the result must be 0
             // as there are no props to hit.
             float distance = 1000;
             uint32_t index = 9;
             EXPECT_EQ(MapIntersectProps(origin, down, &distance, &index), 0);
         }},
        {"MapGetTerrainAltitude",
         [] {
             const float xy[2] = {10, 20};
             EXPECT_EQ(MapGetTerrainAltitude(xy, 5), 0.0f);
         }},
        {"MapGetElementSize",
         [] {
             float size[2] = {};
             MapGetElementSize(size, 1);
         }},
        {"MapGetTerrainVertexRect",
         [] {
             // Filled with 9 so that the 0 expected in rect[2] can only come from the entry.
             // Unlike MapGetMissionView, it has to write its empty result.
             uint32_t rect[4] = {9, 9, 9, 9};
             MapGetTerrainVertexRect(rect);
             EXPECT_EQ(rect[2], 0u);
         }},
        {"MapWorldToVertexRect",
         [&] {
             // The two null arguments go in together with a valid rectangle of 1000 x 1000 units,
             // so the 0 is not due to empty bounds.
             uint32_t rect[4] = {};
             EXPECT_EQ(MapWorldToVertexRect(bounds, 1, rect, nullptr, nullptr), 0);
         }},
        {"MapContainsPoint", [&] { EXPECT_EQ(MapContainsPoint(point), 0); }},
        {"MapIsPointWalkable", [&] { MapIsPointWalkable(point); }},
        {"MapQueryPathDistance", [&] { MapQueryPathDistance(point, other, 1000, 0); }},
        {"MapWalkDirect",
         [&] {
             // The array's size must match the limit of 4 passed to the call, and the same holds
             // for MapFindPath below.
             MapPoint points[4];
             uint32_t count = 0;
             MapWalkDirect(point, direction, MAP_WALK_SLIDE, 4, &count, points);
         }},
        {"MapFindPath",
         [&] {
             MapPoint points[4];
             uint32_t count = 0;
             MapFindPath(point, other, 500, 4, &count, points);
         }},
        {"MapQueryObstacle",
         [&] {
             float centre[2] = {}, radius = 0;
             MapQueryObstacle(point, direction, 10, bounds, centre, &radius);
         }},
        {"MapGetRect",
         [] {
             float rect[4] = {};
             MapGetRect(rect);
         }},
        {"MapGetAltitude", [&] { MapGetAltitude(point, 1); }},
        {"MapQueryAltitude",
         [&] {
             float altitude = 0, normal[3] = {};
             MapQueryAltitude(point, 1, &altitude, normal);
         }},
        {"MapGetSurfaceType", [&] { MapGetSurfaceType(point); }},
        {"MapGetGroundNormal",
         [&] {
             // The vector starts as zeros, so the check catches an infinity or NaN written by the
             // entry, such as from dividing by a zero length. Which way the normal points is left
             // open.
             float normal[3] = {};
             MapGetGroundNormal(point, 10, normal);
             EXPECT_TRUE(std::isfinite(normal[2]));
         }},
        {"MapOverlayCreateRect",
         [&] {
             const float rect[4] = {0, 0, 10, 10};
             // The handle is passed on unchecked, so hiding, moving and closing must all cope with
             // whatever creation returns when there is no map. Closing comes last because the
             // other two still use the handle.
             HMapOverlay overlay = MapOverlayCreateRect(rect, 0, nullptr, nullptr);
             MapOverlayHide(overlay);
             MapOverlaySetPosition(overlay, point, direction);
             HandleCloseSafe(overlay);
         }},
        {"MapOverlayCreateCircle",
         [] {
             HMapOverlay overlay = MapOverlayCreateCircle(5, 0, nullptr, nullptr);
             MapOverlayShow(overlay);
             HandleCloseSafe(overlay);
         }},
    };
    // Not here: MapCreate makes a map, MapBloatFile and PartitionQueryVisible work on
    // what the caller gives them, and the MapSeam calls are the tests' own.
    for (const Entry& e : entries) {
        // A new capture for each entry, made before the call, ties a report to the entry that
        // caused it.
        AssertCapture capture;
        e.call();
        // Reports are added as failures that do not stop the loop, so one run names every entry
        // that asserts and shows the expression.
        for (const CapturedAssert& report : capture.Reports())
            ADD_FAILURE() << e.name << ": " << report.expression;
    }
    // None of the entries may create a map on the way; answering from the empty world does not
    // count as having one.
    EXPECT_EQ(MapIsCreated(), 0);
    // One entry stands for the rest here: the message must carry the name of the function that was
    // called.
    EXPECT_TRUE(Logged("Map: MapEnvFade without a map")) << "the entry names itself";
    // Needed before the test ends, or Sink would go on collecting the lines of later tests.
    LogRemoveSink(Sink);
}

} // namespace MapNoMapTestLocal
