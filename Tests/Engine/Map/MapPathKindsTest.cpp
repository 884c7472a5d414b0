// The path-finding subsystem's three chunk kinds as the map drives them: every object a
// load or an empty map makes is ended with the map, a loaded object holds its body, and
// a conversion of the path and sight data refuses to run without the converted terrain
// and props it builds on (which no chunk kind builds yet).
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Map/Sight/Sight.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace MapPathKindsTestLocal {

namespace {

MapContext* Load(const MapFileWriter& file) {
    const std::vector<uint8_t> bytes = file.Bytes();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapDataLoad(MAP_TYPE_CLIENT, u"\u0101\u0100", (uint32_t)bytes.size(), bytes.data(), &progress);
}

// A path chunk the path module imports: one square plane.
std::string SquarePathBody() {
    PcwChunk chunk;
    chunk.planes = {PcwSquarePlane(-10, -10, 10, 10)};
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    return std::string(bytes.begin(), bytes.end());
}

// What an empty map's sight data is once converted: an empty root node and no placements.
std::string EmptySightBody() {
    TArray<uint8_t> out;
    const uint32_t header[2] = {ST_MAGIC, ST_VERSION};
    ArrayAppend(&out, (const uint8_t*)header, 8);
    const uint8_t root[16] = {};
    MsChunkWriteTag(MAP_STAGE_BLOAT, ST_TAG_NODES, 16, nullptr, &out);
    ArrayAppend(&out, root, 16);
    MsChunkWriteTag(MAP_STAGE_BLOAT, ST_TAG_PLACEMENTS, 0, nullptr, &out);
    MsChunkWriteTag(MAP_STAGE_BLOAT, ST_TAG_MODELS, 0, nullptr, &out);
    MsChunkWriteTag(MAP_STAGE_BLOAT, ST_TAG_END, 0, nullptr, &out);
    return std::string(out.Data(), out.Data() + out.Count());
}

// The path, sight and outside-library objects are their modules' own: ASan's leak check
// sees them ended with their map.
TEST(MapPathKinds, ObjectsLiveExactlyAsLongAsTheirMap) {
    MapContext* empty = Load(MapFileWriter().Header().Params());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->path && empty->sight && empty->pathEngine);
    MapDataDestroy(empty);

    MapContext* loaded = Load(MapFileWriter()
                                  .Header()
                                  .Params()
                                  .Body(MAP_KIND_PATH, SquarePathBody())
                                  .Body(MAP_KIND_SIGHT, EmptySightBody())
                                  .Body(MAP_KIND_PATHENGINE, "mesh"));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->path);
    MapDataDestroy(loaded);

    // Path data the path module refuses fails the load.
    {
        LogCapture log;
        EXPECT_EQ(Load(MapFileWriter().Header().Params().Body(MAP_KIND_PATH, "path body")), nullptr);
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find("Path: invalid path data") != std::string::npos;
        EXPECT_TRUE(logged);
    }

    // A kind that fails after the path data was made: the path data goes with the map.
    MapContext* failed = Load(MapFileWriter()
                                  .Header()
                                  .Params()
                                  .Body(MAP_KIND_PATH, SquarePathBody())
                                  .Body(MAP_KIND_PARAMS, std::string(16, 'x')));
    EXPECT_EQ(failed, nullptr);
}

TEST(MapPathKinds, ConversionNeedsTheConvertedGroundAndProps) {
    struct Case {
        const char* what;
        unsigned kind;
        const char* logged;
    } cases[] = {
        {"path data", MAP_KIND_PATH, "corrupt chunk 'Path Stripped Data'"},
        {"sight data", MAP_KIND_SIGHT, "corrupt chunk 'Sight Stripped Data'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::vector<uint8_t> bytes =
            MapFileWriter(MAP_STAGE_STRIP).Header().Params().Body(c.kind, "stripped").Bytes();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<uint8_t> out;
        EXPECT_EQ(MapDataConvert(u"\u0101\u0100", (uint32_t)bytes.size(), bytes.data(), MAP_TYPE_CLIENT,
                                 MAP_STAGE_BLOAT, &progress, &out),
                  0);
        EXPECT_EQ(out.Count(), 0u);
        bool logged = false;
        for (const std::string& line : g_logged)
            logged = logged || line.find(c.logged) != std::string::npos;
        EXPECT_TRUE(logged);
    }

    // The outside library's mesh goes through unchanged.
    const std::vector<uint8_t> mesh =
        MapFileWriter(MAP_STAGE_STRIP).Header().Params().Body(MAP_KIND_PATHENGINE, "mesh bytes").Bytes();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    ASSERT_EQ(MapDataConvert(u"\u0101\u0100", (uint32_t)mesh.size(), mesh.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                             &progress, &out),
              1);
    const std::string converted((const char*)out.Data(), out.Count());
    EXPECT_NE(converted.find("mesh bytes"), std::string::npos);
}

TEST(MapFacade, MisuseOfTheLightTypeIsReported) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    uint32_t light[5] = {1, 1, 1, 1, 1};
    MapGetEnvLight(1, light);
    EXPECT_EQ(light[0], 0xC8C8FFu) << "the default environment's ambient colour, bytes blue, green, red";
    EXPECT_ASSERT_DEATH(MapGetEnvLight(2, light), "No valid case for switch variable 'type'");
    MapDestroy();
}

} // namespace

} // namespace MapPathKindsTestLocal
