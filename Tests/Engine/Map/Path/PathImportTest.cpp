// The importer of the bloated path chunk: the model it builds from writer-made chunks, and
// its refusal of every chunk it must not trust (cut short, counts that lie, indices and
// ids outside their arrays, non-finite coordinates) with one log line and nothing leaked.
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Engine/Map/Path/PathTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>

namespace PathImportTestLocal {

namespace {

// Builds a square of side 100 whose lower left corner is (x0, 0), with one portal on its right
// side. The portal's fields are its trapezoid count, the first entry of its run in
// portalTrapezoids, the target plane, the pair id and the flags. Here the run is one entry long
// and names trapezoid 0, the square itself.
PcwPlane PortalSquare(float x0, uint16_t pairId, uint16_t target) {
    PcwPlane plane = PcwSquarePlane(x0, 0, x0 + 100, 100);
    plane.trapezoids[0].portalRight = 0;
    plane.portalTrapezoids = {0};
    plane.portals = {{1, 0, target, pairId, 0}};
    return plane;
}

// Plane 0 holds a portal whose partner is read in plane 1, and one without a partner.
PcwChunk TwoPlanes() {
    PcwChunk chunk;
    // Plane 0's first portal and plane 1's only portal share pair id 5 and name each other's plane
    // as target, so the importer can pair them. The second portal below has id 9, which plane 1
    // does not carry, and flags 4. It reuses entry 0 of portalTrapezoids, so that table stays one
    // entry long, which the portal run cases below depend on.
    PcwPlane first = PortalSquare(0, 5, 1);
    first.trapezoids[0].portalLeft = 1;
    first.portals.push_back({1, 0, 1, 9, 4});
    chunk.planes = {first, PortalSquare(100, 5, 0)};
    chunk.propList = {0, 3};
    return chunk;
}

// Each case builds a chunk, sends it through the writer and the importer, and checks the resulting
// model. Chunks come from functions rather than ready values, so that a case can change its plane
// before it is written.
TEST(PathImport, BuildsTheModelOfWriterMadeChunks) {
    struct Case {
        const char* what;
        std::function<PcwChunk()> chunk;
        std::function<void(const PathOwner&)> check;
    } cases[] = {
        {"one square plane", [] { return PathOnePlaneChunk(PcwSquarePlane(-10, -20, 30, 40)); },
         [](const PathOwner& p) {
             const PathMap& m = p.Plane(0);
             ASSERT_EQ(m.trapezoidCount, 1u);
             const PathTrapezoid& t = m.trapezoids[0];
             EXPECT_EQ(t.topY, 40);
             EXPECT_EQ(t.bottomY, -20);
             EXPECT_EQ(t.topLeftX, -10);
             EXPECT_EQ(t.bottomRightX, 30);
             EXPECT_EQ(t.portalLeft, PATH_NO_PORTAL);
             EXPECT_FALSE(t.above[0] || t.below[1]);
             EXPECT_EQ(m.propIndex, -1);
             EXPECT_EQ(m.propLayer, -1);
             EXPECT_EQ(p->staticData->guid[3], 4u);
             EXPECT_FALSE(p->staticData->stale);
             EXPECT_EQ(p->planeFlags.Count(), 1u);
             EXPECT_EQ(p->nodeTable.Count(), 1u);
             // The X nodes' segments run from their start vertex to their end vertex.
             EXPECT_EQ(m.xNodes[0].startX, -10);
             EXPECT_EQ(m.xNodes[0].startY, 40);
             // The segment starts at (-10, 40) and ends at the square's lower left corner, (-10,
             // -20), so the stored vector's y is -20 - 40 = -60.
             EXPECT_EQ(m.xNodes[0].vectorY, -60);
             EXPECT_EQ(((PathSinkNode*)m.xNodes[1].child0)->trapezoid, &m.trapezoids[0]);
         }},
        {"portals paired across planes", TwoPlanes,
         [](const PathOwner& p) {
             const PathMap& a = p.Plane(0);
             const PathMap& b = p.Plane(1);
             EXPECT_EQ(a.portals[0].pair, &b.portals[0]);
             EXPECT_EQ(b.portals[0].pair, &a.portals[0]);
             EXPECT_EQ(a.portals[1].pair, nullptr) << "no partner: never crossed";
             EXPECT_EQ(a.portals[1].flags, 4);
             EXPECT_EQ(b.portals[0].plane, 1);
             EXPECT_EQ(b.portals[0].targetPlane, 0);
             EXPECT_EQ(a.portals[0].trapezoids[0], &a.trapezoids[0]);
             // Trapezoid indices and node ids run over all planes (ids from 1).
             EXPECT_EQ(b.trapezoids[0].index, 1u);
             // Each plane here has two X nodes, two Y nodes and one sink, numbered in that order:
             // 1 and 2, 3 and 4, then 5 on plane 0. Plane 1 therefore begins at 6.
             EXPECT_EQ(a.xNodes[0].id, 1u);
             EXPECT_EQ(a.yNodes[0].id, 3u);
             EXPECT_EQ(a.sinkNodes[0].id, 5u);
             EXPECT_EQ(b.xNodes[0].id, 6u);
             EXPECT_EQ(p->staticData->totalTrapezoidCount, 2u);
             EXPECT_EQ(p->nodeTable.Count(), 2u);
         }},
        {"prop list 0, 7, 7, 9",
         [] {
             PcwChunk chunk;
             for (int i = 0; i < 5; ++i)
                 chunk.planes.push_back(PcwSquarePlane(0, 0, 10, 10));
             // There are five planes but four entries, so the last plane has none. The check below
             // expects it to keep index 0 and layer 0, unlike plane 0, whose entry 0 gives -1 for
             // both.
             chunk.propList = {0, 7, 7, 9};
             return chunk;
         },
         [](const PathOwner& p) {
             // Each pair is a plane's prop index and layer. The layer counts the earlier planes
             // with the same prop: the first 7 is layer 0, the second 7 is layer 1, and 9 starts
             // again at 0.
             const int expected[5][2] = {{-1, -1}, {7, 0}, {7, 1}, {9, 0}, {0, 0}};
             for (unsigned i = 0; i < 5; ++i) {
                 EXPECT_EQ(p.Plane(i).propIndex, expected[i][0]) << i;
                 EXPECT_EQ(p.Plane(i).propLayer, expected[i][1]) << i;
             }
             // The lookup runs the other way, from prop and layer to plane: prop 7, layer 1 is
             // plane 2. A layer that the prop does not have, such as layer 1 of prop 9, gives
             // plane 0.
             EXPECT_EQ(PathFindPropLayer(p->staticData, 7, 1), 2u);
             EXPECT_EQ(PathFindPropLayer(p->staticData, 9, 0), 3u);
             EXPECT_EQ(PathFindPropLayer(p->staticData, 9, 1), 0u);
         }},
        {"a Y node as root",
         [] {
             PcwPlane plane = PcwSquarePlane(0, 0, 10, 10);
             // A second Y node first in its tag would be the root if the kind were not followed.
             EXPECT_EQ(plane.rootKind, 1);
             return PathOnePlaneChunk(plane);
         },
         [](const PathOwner& p) {
             EXPECT_EQ(p.Plane(0).root, &p.Plane(0).yNodes[0]);
             EXPECT_EQ(FindTrapezoid(p.path, PathPointAt(5, 5)), &p.Plane(0).trapezoids[0]);
         }},
        {"a sink as root",
         [] {
             PcwPlane plane = PcwSquarePlane(0, 0, 10, 10);
             // Kind 2 takes the plane's first sink as root, as kind 1 takes the first Y node. The
             // X and Y nodes stay in the chunk, so the test shows that the kind decides and not
             // which nodes are present.
             plane.rootKind = 2;
             return PathOnePlaneChunk(plane);
         },
         [](const PathOwner& p) { EXPECT_EQ(p.Plane(0).root, &p.Plane(0).sinkNodes[0]); }},
        {"build check flag 1",
         [] {
             PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10));
             chunk.stale = 1;
             return chunk;
         },
         [](const PathOwner& p) { EXPECT_TRUE(p->staticData->stale); }},
        {"obstacle grid",
         [] {
             PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10));
             chunk.obstacles.width = 2;
             chunk.obstacles.height = 1;
             // A cell holds a count and the index of its first obstacle. Cell 1 covers two
             // obstacles from index 1, so its second one is obstacle 2, with radius 9. Cell 0 is
             // empty.
             chunk.obstacles.cells = {{0, 0}, {2, 1}};
             chunk.obstacles.obstacles = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
             return chunk;
         },
         [](const PathOwner& p) {
             const PathObstacleGrid& g = p->staticData->obstacles;
             ASSERT_EQ(g.width, 2u);
             EXPECT_EQ(g.cells[0].count, 0u);
             EXPECT_EQ(g.cells[1].count, 2u);
             EXPECT_EQ(g.cells[1].first, &g.obstacles[1]);
             EXPECT_EQ(g.cells[1].first[1].radius, 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathOwner path(PathImportBytes(PcwBloated(c.chunk())));
        // A refused chunk gives a null path, which the checks would dereference, so the test stops
        // here in that case.
        ASSERT_TRUE(path.path);
        c.check(path);
    }
}

TEST(PathImport, FastSaveSequenceLoadsWithItsLogLine) {
    PathLines lines;
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10));
    chunk.sequence = 0xFFFFFFFF;
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    EXPECT_TRUE(path.path);
    EXPECT_EQ(lines.SeveritiesOf("Path: path data of map"), std::vector<int>{LOG_PERF});
}

// A replayed session logs none of the path module's lines.
TEST(PathImport, NoLinesWhileARecordingPlaysBack) {
    // This chunk normally logs a line while loading, as the test above shows, and the three bytes
    // imported further down would be refused with one. Both the accepted and the refused import
    // thus have something to keep quiet about.
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10));
    chunk.sequence = 0xFFFFFFFF;
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    PropContext* caller = PropContextGet();
    EventResetForTests();
    // This test alone steps the context: a registered pump would run it on an I/O
    // worker, which could end the dry playback before the test has used it.
    static const EventHooks s_ownPump = {nullptr, nullptr, [](bool) {}};
    EventSetHooks(&s_ownPump);
    EvtCreateRecord record = {};
    record.flags = EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_ON_DRY;
    EventContext* replay = EvtContextCreate(&record);
    ASSERT_TRUE(replay);
    PropContextSet(replay->property);
    // The rest proves nothing unless the new context is current and in playback, so this is
    // asserted before any import.
    ASSERT_TRUE(EventContextIsPlayback());
    {
        // The inner block destroys the path and the line capture while the replay context is still
        // current, before the caller's context is put back.
        PathLines lines;
        PathOwner path(PathImportBytes(bytes));
        EXPECT_TRUE(path.path);
        EXPECT_EQ(PathImportBytes({1, 2, 3}), nullptr);
        EXPECT_TRUE(g_pathLines.empty());
    }
    // The caller's context has to be current again before the replay context goes away. The pump
    // then runs until no context is left, with a bound on the loop so that a context that never
    // ends fails the test instead of hanging it.
    PropContextSet(caller);
    EventQuit();
    for (int i = 0; i < 100000 && EvtContextCount(); ++i)
        EventPump(ExeTimeGetMs(), 1);
    EXPECT_EQ(EvtContextCount(), 0u);
    EventSetHooks(nullptr);
    EventResetForTests();
}

TEST(PathImport, PartnerAlreadyPairedIsLoggedAndPairedAgain) {
    PathLines lines;
    PcwChunk chunk = TwoPlanes();
    // Plane 2 also claims pair id 5 on plane 0, whose portal is by then paired with plane 1. The
    // later claim wins: plane 0's portal ends up pointing at plane 2, and one line is logged.
    chunk.planes.push_back(PortalSquare(200, 5, 0));
    chunk.propList = {};
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(path.path);
    EXPECT_EQ(lines.SeveritiesOf("has a pair already"), std::vector<int>{LOG_PERF});
    EXPECT_EQ(path.Plane(0).portals[0].pair, &path.Plane(2).portals[0]);
}

TEST(PathImport, EveryCutOfEveryFixtureIsRefused) {
    const std::vector<uint8_t> chunks[] = {
        PcwBloated(PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10))),
        PcwBloated(TwoPlanes()),
    };
    for (const std::vector<uint8_t>& whole : chunks) {
        // The whole chunk must load first, since otherwise the refusals below could come from the
        // fixture and not from the cut. The cuts run from the empty input up to one byte short of
        // the full size.
        ASSERT_TRUE(PathOwner(PathImportBytes(whole)).path);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(PathImportBytes(part), nullptr) << "cut at " << cut;
        }
    }
}

// Each case damages one thing in a valid TwoPlanes chunk and names the check that must refuse it.
// Most indices are one past the end: a plane has two X nodes, two Y nodes, one sink and four
// vertices, so X 2, Y 2, sink 1 and vertex 4 do not exist. Trapezoid 1 is refused although the
// chunk holds two trapezoids, because an index counts within its own plane.
TEST(PathImport, RefusesDataItMustNotTrust) {
    struct Case {
        const char* check;
        std::function<void(PcwChunk*)> corrupt;
    } cases[] = {
        {"node id", [](PcwChunk* c) { c->planes[0].xNodes[0].child1 = PcwX(2); }},
        {"node id", [](PcwChunk* c) { c->planes[0].yNodes[1].child0 = PcwY(2); }},
        {"node id", [](PcwChunk* c) { c->planes[0].xNodes[1].child0 = PcwSink(1); }},
        {"trapezoid index", [](PcwChunk* c) { c->planes[0].trapezoids[0].above[1] = 1; }},
        {"trapezoid index", [](PcwChunk* c) { c->planes[0].trapezoids[0].below[0] = -2; }},
        {"trapezoid index", [](PcwChunk* c) { c->planes[1].sinks[0] = 1; }},
        {"trapezoid index", [](PcwChunk* c) { c->planes[0].portalTrapezoids[0] = 7; }},
        {"vertex index", [](PcwChunk* c) { c->planes[0].xNodes[0].end = 4; }},
        {"vertex index", [](PcwChunk* c) { c->planes[1].yNodes[0].vertex = 0xFFFFFFFF; }},
        {"portal index", [](PcwChunk* c) { c->planes[1].trapezoids[0].portalLeft = 1; }},
        {"portal run", [](PcwChunk* c) { c->planes[0].portals[1].first = 1; }},
        {"portal run length",
         [](PcwChunk* c) {
             // The table really gets 1024 entries, so the run lies inside it and only the limit on
             // a run's length can refuse it.
             c->planes[0].portalTrapezoids.assign(1024, 0);
             c->planes[0].portals[0].trapezoidCount = 1024;
         }},
        {"target plane", [](PcwChunk* c) { c->planes[1].portals[0].targetPlane = 2; }},
        {"obstacle cell",
         [](PcwChunk* c) {
             // The cell asks for two obstacles from index 0, but the grid holds one.
             c->obstacles = {1, 1, {{2, 0}}, {{0, 0, 1}}};
         }},
        {"prop list",
         [](PcwChunk* c) {
             // Three entries for two planes are refused, while a list shorter than the planes is
             // accepted, as the prop list case above shows.
             c->propList = {0, 1, 2};
         }},
        {"seed coordinate",
         [](PcwChunk* c) {
             c->planes[1].seeds = {{1, NAN}};
         }},
        {"vertex coordinate", [](PcwChunk* c) { c->planes[0].vertices[2][0] = INFINITY; }},
        {"trapezoid coordinate", [](PcwChunk* c) { c->planes[0].trapezoids[0].topY = -INFINITY; }},
        {"trapezoid shape", [](PcwChunk* c) { c->planes[0].trapezoids[0].bottomY = 200; }},
        {"trapezoid shape", [](PcwChunk* c) { c->planes[1].trapezoids[0].topLeftX = 300; }},
        {"obstacle coordinate",
         [](PcwChunk* c) {
             c->obstacles = {1, 1, {{1, 0}}, {{0, 0, NAN}}};
         }},
        {"trapezoid count", [](PcwChunk* c) { c->planes[1].counts = std::array<uint32_t, 8>{0, 4, 2, 2, 2, 1, 1, 1}; }},
        {"seed count", [](PcwChunk* c) { c->planes[1].counts = std::array<uint32_t, 8>{1, 4, 1, 2, 2, 1, 1, 1}; }},
        {"portal count", [](PcwChunk* c) { c->planes[0].counts = std::array<uint32_t, 8>{0, 4, 1, 2, 2, 1, 1, 1}; }},
        {"plane count",
         [](PcwChunk* c) {
             // With one plane left, the count's low byte is 1. Setting the next byte to 4 below
             // makes the little-endian count 1 + 4 * 256 = 1025. The prop list is emptied so that
             // it cannot be what is refused.
             c->planes.resize(1);
             c->propList = {};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        PcwChunk chunk = TwoPlanes();
        c.corrupt(&chunk);
        std::vector<uint8_t> bytes = PcwBloated(chunk);
        if (std::string(c.check) == "plane count") {
            // A plane count that the tag's size cannot hold: 1,025 planes in a one-plane tag
            // (header 12 bytes, tag 7 with no seeds 7, tag 8's header 5, then the count).
            bytes[12 + 7 + 5 + 1] = 4;
        }
        PathLines lines;
        EXPECT_EQ(PathImportBytes(bytes), nullptr);
        // The text includes the name of the check, so a chunk refused for another reason fails the
        // case, as does a line logged twice.
        EXPECT_EQ(lines.SeveritiesOf(std::string("Path: invalid path data (") + c.check + ")"),
                  std::vector<int>{LOG_PERF});
    }
}

size_t s_largestRequest;
// Returning false lets the request go ahead. The hook only notes the largest size asked for, and
// the test resets that value before the import.
bool RecordRequest(size_t bytes) {
    s_largestRequest = bytes > s_largestRequest ? bytes : s_largestRequest;
    return false;
}

TEST(PathImport, CountsClaimingFourBillionTrapezoidsAllocateNothing) {
    PcwChunk chunk = PathOnePlaneChunk(PcwSquarePlane(0, 0, 10, 10));
    chunk.planes[0].counts = std::array<uint32_t, 8>{0, 4, 0xFFFFFFFF, 2, 2, 1, 0, 0};
    const std::vector<uint8_t> bytes = PcwBloated(chunk);
    ExeHeapTestSeam seam{};
    seam.failAlloc = RecordRequest;
    s_largestRequest = 0;
    PathLines lines;
    // The hook is installed just around the import, so that only requests made in that span are
    // measured.
    ExeHeapSetTestSeam(&seam);
    Path* path = PathImportBytes(bytes);
    ExeHeapSetTestSeam(nullptr);
    EXPECT_EQ(path, nullptr);
    EXPECT_GT(s_largestRequest, 0u) << "the heap saw the import's requests";
    // Even one byte for each claimed trapezoid would be about 4 GB. Small requests are allowed, so
    // the limit shows that the count is checked against the data before any array is sized from
    // it.
    EXPECT_LT(s_largestRequest, 4096u);
    EXPECT_EQ(lines.SeveritiesOf("Path: invalid path data (trapezoid count)").size(), 1u);
}

TEST(PathImport, UnknownRootKindIsReadAsXNodeAndAnEmptyKindLocatesNothing) {
    PathLines lines;
    PcwPlane odd = PcwSquarePlane(0, 0, 10, 10);
    odd.rootKind = 7;
    PcwPlane empty = PcwSquarePlane(0, 0, 10, 10);
    empty.rootKind = 0;
    empty.xNodes.clear();
    // With the X nodes gone, a child that names one would be refused as a bad node id, so this
    // child is sent straight to the sink. The plane then loads, and its root is null because kind
    // 0 asks for an X node.
    empty.yNodes[1].child0 = PcwSink(0);
    PcwChunk chunk;
    chunk.planes = {odd, empty};
    PathOwner path(PathImportBytes(PcwBloated(chunk)));
    ASSERT_TRUE(path.path);
    EXPECT_EQ(path.Plane(0).root, &path.Plane(0).xNodes[0]);
    EXPECT_EQ(lines.SeveritiesOf("unknown root kind 7").size(), 1u);
    EXPECT_EQ(path.Plane(1).root, nullptr);
    // The point (5, 5) lies inside the square, so the null answers come from the missing root and
    // not from the geometry.
    EXPECT_EQ(FindTrapezoid(path.path, PathPointAt(5, 5, 1)), nullptr);
    MapPoint out;
    EXPECT_EQ(LocatePoint(path.path, PathPointAt(5, 5, 1), &out), nullptr);
}

} // namespace

} // namespace PathImportTestLocal
