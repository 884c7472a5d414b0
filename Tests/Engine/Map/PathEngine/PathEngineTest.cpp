// The outside path-finding library's bridge over our stand-in library: loading (no file,
// no factory, a refusing factory, a refused mesh), the queries and their limits, the
// contact point's rules, the error handler, and the release of everything at the end.
#include "Engine/Map/PathEngine/PathEngine.h"

#include "Base/Os/Posix/OsPath.h"
#include "Platform/PathEngine/PlatPathEngine.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

namespace PathEngineTestLocal {

namespace {

// Polygons A (0..100 x 0..100, height 5), B east of it (height 7) and C north of it (height
// 9); B and C meet only at A's north-eastern corner.
const std::string MESH = "5 0 0 100 0 100 100 0 100\n"
                         "7 100 0 200 0 200 100 100 100\n"
                         "9 0 100 100 100 100 200 0 200\n";

// The fixture keeps its own handle on the library file that the bridge also loads. The loader maps
// one file once per process, so both share the same globals, and what a test writes through
// m_state steers the library behind the bridge.
class PathEngineTest : public ::testing::Test {
protected:
    // A test that has closed m_library itself must null it first, or the handle is closed twice
    // here.
    void TearDown() override {
        PeSetLibraryPath(nullptr);
        if (m_library)
            dlclose(m_library);
    }
    // Copies a build as "PathEngine.dll" into a folder of the test's own and points the
    // bridge there; opens it for steering when asked.
    void Install(const char* build) {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(TestTempDir()) / "program";
        fs::create_directories(folder);
        m_file = (folder / "PathEngine.dll").string();
        // With a null build the path is still set but names a file that does not exist, so the
        // bridge's load fails and m_state stays null.
        if (build) {
            fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / build, m_file,
                          fs::copy_options::overwrite_existing);
            m_library = dlopen(m_file.c_str(), RTLD_NOW | RTLD_LOCAL);
            // An ASSERT in this helper returns from Install only. The test itself would carry on,
            // without the library path set.
            ASSERT_NE(m_library, nullptr) << dlerror();
            auto control = (PathEngineTestState * (*)()) dlsym(m_library, "PathEngineTestControl");
            ASSERT_NE(control, nullptr);
            // The state lives in the library's memory, so this pointer dangles once the last
            // reference to the library is closed.
            m_state = control();
            *m_state = PathEngineTestState{};
        }
        char16_t path[512];
        ASSERT_TRUE(OsPathFromPosix(m_file.c_str(), path, 512));
        PeSetLibraryPath(path);
    }
    // The size leaves out the terminating null, so the loader gets exactly the text's bytes.
    PeMesh* LoadMesh() { return PeCreateFromData((uint32_t)MESH.size(), MESH.data()); }

    std::string m_file;
    void* m_library = nullptr;
    PathEngineTestState* m_state = nullptr;
};

// maxCount must not exceed 8, the size of the output array.
std::vector<std::array<float, 2>> Walk(PeMesh* mesh, float x, float y, float vx, float vy, uint32_t mode,
                                       unsigned maxCount = 8) {
    MapPoint out[8];
    // Starting at 99 shows that an empty result comes from the bridge writing zero, not from a
    // count left alone.
    unsigned count = 99;
    const float v[2] = {vx, vy};
    PeWalkDirect(mesh, MapPoint{x, y, 0, 0}, v, mode, maxCount, &count, out);
    std::vector<std::array<float, 2>> points;
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].pathHint, 0u);
        points.push_back({out[i].x, out[i].y});
    }
    return points;
}

// Works like Walk, with room for 16 points; the start is the first point of a found path.
std::vector<std::array<float, 2>> Find(PeMesh* mesh, float x0, float y0, float x1, float y1, uint32_t smoothing,
                                       unsigned maxCount = 16) {
    MapPoint out[16];
    unsigned count = 99;
    PeFindPath(mesh, MapPoint{x0, y0, 0, 0}, MapPoint{x1, y1, 0, 0}, smoothing, 50, maxCount, &count, out);
    std::vector<std::array<float, 2>> points;
    for (unsigned i = 0; i < count; ++i)
        points.push_back({out[i].x, out[i].y});
    return points;
}

typedef std::vector<std::array<float, 2>> Points;

} // namespace

TEST_F(PathEngineTest, WithoutAUsableLibraryEveryQueryIsEmpty) {
    struct Case {
        const char* what;
        const char* build;
        bool failFactory;
    } cases[] = {
        {"no library", nullptr, false},
        {"no factory export", "libQvPathEngineNoOrdinal.so", false},
        {"the factory refuses", "libQvPathEngine.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copy left by the case before, so that the case without a build finds no file.
        std::filesystem::remove_all(TestTempDir() + "/program");
        Install(c.build);
        if (m_state)
            m_state->failFactory = c.failFactory;
        PeMesh* mesh = LoadMesh();
        ASSERT_NE(mesh, nullptr) << "the map keeps its own path data";
        EXPECT_EQ(PeIsLoaded(mesh), 0);
        // A value other than zero shows that a failed query still writes 0.
        float altitude = 3;
        EXPECT_EQ(PeQueryAltitude(mesh, MapPoint{50, 50, 0, 0}, &altitude), 0);
        EXPECT_EQ(altitude, 0);
        EXPECT_TRUE(Walk(mesh, 50, 50, 10, 0, 0).empty());
        EXPECT_TRUE(Find(mesh, 50, 50, 150, 50, 0).empty());
        PeDestroy(mesh);
        if (m_library)
            dlclose(m_library);
        // The handle is closed only after PeDestroy, so the next case loads its build afresh.
        // Nulling both pointers keeps TearDown from closing again and the next case from touching
        // unmapped state.
        m_library = nullptr;
        m_state = nullptr;
    }
}

TEST_F(PathEngineTest, EmptyChunkLoadsNothingAndARefusedMeshFreesEverything) {
    Install("libQvPathEngine.so");
    // An empty chunk gives a valid but unloaded mesh even with a working library, which is never
    // asked to build one.
    PeMesh* empty = PeCreateFromData(0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(PeIsLoaded(empty), 0);
    EXPECT_EQ(m_state->meshes, 0u);
    PeDestroy(empty);

    // A mesh the library refuses gives null, unlike a missing library, which gives an unloaded
    // mesh.
    m_state->failMesh = 1;
    EXPECT_EQ(LoadMesh(), nullptr);
    m_state->failMesh = 0;
    // The last x has no y, so the outline cannot be read.
    const std::string broken = "5 0 0 100\n";
    EXPECT_EQ(PeCreateFromData((uint32_t)broken.size(), broken.data()), nullptr);
    EXPECT_EQ(m_state->liveObjects, 0u);

    PeMesh* mesh = LoadMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(PeIsLoaded(mesh), 1);
    EXPECT_EQ(m_state->collisionPreps, 1u);
    EXPECT_EQ(m_state->pathPreps, 1u);
    EXPECT_EQ(m_state->shapes, 4u) << "one shape per bridge";
    // Makes the bridge hold a path, so the destroy has more than the mesh to release.
    Find(mesh, 150, 50, 50, 150, 1);
    // Read after the search, so the difference counts only what PeDestroy does. The fixture's
    // handle keeps the counters readable afterwards.
    const unsigned releases = m_state->releases;
    PeDestroy(mesh);
    EXPECT_EQ(m_state->releases, releases + 1);
    EXPECT_EQ(m_state->liveObjects, 0u) << "the mesh and every path are released";
}

TEST_F(PathEngineTest, DestroyUnloadsTheLibrary) {
    Install("libQvPathEngine.so");
    // Gives up the fixture's reference, leaving the bridge's as the one that keeps the library
    // loaded.
    dlclose(m_library);
    m_library = nullptr;
    m_state = nullptr;
    PeMesh* mesh = LoadMesh();
    ASSERT_TRUE(PeIsLoaded(mesh));
    // RTLD_NOLOAD gives a handle only if the file is already loaded, but that handle counts as a
    // reference. Unless closed, it would keep the library loaded past PeDestroy.
    void* probe = dlopen(m_file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(probe, nullptr) << "loaded while the bridge lives";
    if (probe)
        dlclose(probe);
    PeDestroy(mesh);
    EXPECT_EQ(dlopen(m_file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PathEngineTest, AltitudeWalksAndPaths) {
    Install("libQvPathEngine.so");
    PeMesh* mesh = LoadMesh();
    ASSERT_TRUE(PeIsLoaded(mesh));
    float altitude = 3;
    // The point lies in polygon B of height 7. Up is negative z, so the altitude is -7.
    EXPECT_EQ(PeQueryAltitude(mesh, MapPoint{150.4f, 50, 0, 0}, &altitude), 1);
    EXPECT_EQ(altitude, -7);
    EXPECT_EQ(PeQueryAltitude(mesh, MapPoint{150, 150, 0, 0}, &altitude), 0) << "off the mesh";
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(PeQueryAltitude(mesh, MapPoint{3e6f, 50, 0, 0}, &altitude), 0) << "beyond the library's range";

    // From (50, 50) by (-100, -20) the wall x = 0 is met halfway, at (0, 40). Mode 1 ends there.
    // Mode 0 adds a second point, moved along the wall by the vector's whole y part: 40 - 20 = 20.
    struct WalkCase {
        const char* what;
        float x, y, vx, vy;
        uint32_t mode;
        Points expected;
    } walks[] = {
        {"free", 50, 50, 80, 10, 1, {{130, 60}}},
        {"into the west wall, stopping", 50, 50, -100, -20, 1, {{0, 40}}},
        {"into the west wall, sliding", 50, 50, -100, -20, 0, {{0, 40}, {0, 20}}},
        {"off the mesh", 150, 150, 10, 0, 0, {}},
        {"beyond the library's range", 5e6f, 50, 10, 0, 0, {}},
    };
    for (const WalkCase& c : walks)
        EXPECT_EQ(Walk(mesh, c.x, c.y, c.vx, c.vy, c.mode), c.expected) << c.what;
    // The slide's end is dropped and the wall hit kept.
    EXPECT_EQ(Walk(mesh, 50, 50, -100, -20, 0, 1), (Points{{0, 40}})) << "room for one point";

    // The straight line from (150, 50) to (50, 150) meets only the corner (100, 100), so the route
    // runs through A by the middles of its shared edges, (100, 50) and (50, 100). Smoothing adds
    // the middle of each leg, such as (75, 75), turning four points into seven.
    struct PathCase {
        const char* what;
        float x0, y0, x1, y1;
        uint32_t smoothing;
        unsigned maxCount;
        Points expected;
    } paths[] = {
        {"straight", 20, 20, 150, 50, 0, 16, {{20, 20}, {150, 50}}},
        {"around the corner", 150, 50, 50, 150, 0, 16, {{150, 50}, {100, 50}, {50, 100}, {50, 150}}},
        {"curved",
         150,
         50,
         50,
         150,
         1,
         16,
         {{150, 50}, {125, 50}, {100, 50}, {75, 75}, {50, 100}, {50, 125}, {50, 150}}},
        {"maxCount 1 is the start", 150, 50, 50, 150, 0, 1, {{150, 50}}},
        {"goal off the mesh", 150, 50, 150, 150, 0, 16, {}},
    };
    for (const PathCase& c : paths)
        EXPECT_EQ(Find(mesh, c.x0, c.y0, c.x1, c.y1, c.smoothing, c.maxCount), c.expected) << c.what;
    PeDestroy(mesh);
    EXPECT_EQ(m_state->liveObjects, 0u);
}

// Only the path search comes back empty; the mesh still loads and direct walks work as before.
TEST_F(PathEngineTest, LibraryWithoutPathsFindsNone) {
    Install("libQvPathEngineNoPaths.so");
    PeMesh* mesh = LoadMesh();
    ASSERT_TRUE(PeIsLoaded(mesh));
    EXPECT_TRUE(Find(mesh, 20, 20, 150, 50, 1).empty());
    EXPECT_EQ(Walk(mesh, 50, 50, 80, 10, 1), (Points{{130, 60}}));
    PeDestroy(mesh);
}

TEST_F(PathEngineTest, LibraryErrorsReachTheLog) {
    Install("libQvPathEngine.so");
    m_state->reportOnLoad = 1;
    // Preset to a value other than zero, so the 0 checked below must have been written during the
    // load.
    m_state->errorResult = 7;
    // The capture must begin before the load, since that is when the error is raised.
    LogCapture log;
    PeMesh* mesh = LoadMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(m_state->errorResult, 0);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged = logged || line.find("Path error (NonFatal): the stand-in was asked to complain") != std::string::npos;
    EXPECT_TRUE(logged);
    PeDestroy(mesh);
}

// The crossing is truncated to whole numbers and moved only if that leaves it right of the line's
// direction. For the line (0, 0) to (10, 100) at y = -57, x is -5.7, truncated to -5, which lies
// to the right, so it becomes -6. At y = 55, 5.5 becomes 5, already on the left, and stays.
TEST(PathEngineContact, MovesOneUnitLeftOfTheLineAlongItsSteeperAxis) {
    struct Case {
        const char* what;
        // The line is x, y of its start, then of its end, and their order sets which side is left.
        // It counts as endless: y = -57 lies outside its 0 to 100.
        int32_t p[2], t[2], line[4];
        int32_t expected[2];
    } cases[] = {
        {"on the line stays", {50, 50}, {-50, 30}, {0, 100, 0, 0}, {0, 40}},
        {"steep, rising: x - 1", {-50, -57}, {50, -57}, {0, 0, 10, 100}, {-6, -57}},
        {"steep, falling: x + 1", {-50, 57}, {50, 57}, {0, 0, -10, -100}, {6, 57}},
        {"flat, eastward: y + 1", {17, 50}, {17, -50}, {0, 0, 100, 10}, {17, 2}},
        {"flat, westward: y - 1", {-17, 50}, {-17, -50}, {0, 0, -100, -10}, {-17, -2}},
        {"truncated onto the left side stays", {50, 55}, {-50, 55}, {0, 0, 10, 100}, {5, 55}},
        {"parallel gives the start", {0, 50}, {0, 60}, {10, 0, 10, 100}, {0, 50}},
    };
    for (const Case& c : cases) {
        int32_t out[2];
        PeContactPoint(c.p, c.t, c.line, out);
        EXPECT_EQ(out[0], c.expected[0]) << c.what;
        EXPECT_EQ(out[1], c.expected[1]) << c.what;
    }
}

} // namespace PathEngineTestLocal
