// Footprints and marks: which footsteps leave a print, how a print is cut along the
// terrain's squares and diagonals so that it lies on the ground, the atlas columns of
// each foot, the chunks' ring of vertex slots and their least-recently-used limit, a
// print too large for its chunk, and the mark grid of the local player's walk. The
// ground is the map seam's height field of 96-unit squares.
#include "Tests/Game/AgentView/AvTestSupport.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Map/Map.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace {

struct FootTestVertex {
    float x, y, z, u, v;
};

struct FootTestChunk {
    uint32_t vertices = 0, indices = 0, footprints = 0, surplus = 0, ring = 0;
    bool operator==(const FootTestChunk& o) const {
        return vertices == o.vertices && indices == o.indices && footprints == o.footprints && surplus == o.surplus &&
               ring == o.ring;
    }
};

std::ostream& operator<<(std::ostream& out, const FootTestChunk& c) {
    return out << "{vertices " << c.vertices << ", indices " << c.indices << ", footprints " << c.footprints
               << ", surplus " << c.surplus << ", ring " << c.ring << "}";
}

// A print's area: 14 x 7 times the size squared, its frame made unit by the fast
// reciprocal square root the store uses.
float FootTestArea() {
    float f = 1.0f;
    MathFastRecipSqrt(&f);
    return 98.0f * f * f;
}

class AvFootprintTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        if (HasFatalFailure())
            return;
        Forget();
    }
    void TearDown() override {
        MapSeamSetHeightField(nullptr, 0, 0, nullptr);
        MapSeamResetSurfaces();
        AvTest::TearDown();
    }
    // A step on a prop plane far from any test's prints: it places nothing but becomes
    // the last position, so the next print is never too close to an earlier test's.
    static void Forget() {
        const MapPoint where = {9990, 9990, 1, 0};
        const float pos[3] = {9990, 9990, -777};
        const float dir[2] = {1, 0};
        FootprintPlace(&where, pos, dir, 1.0f, 0);
    }
    static void Place(float x, float y, uint32_t plane = 0, uint32_t kind = 0, float size = 1.0f, float z = 0,
                      float dx = 1, float dy = 0) {
        const MapPoint where = {x, y, plane, 0};
        const float pos[3] = {x, y, z};
        const float dir[2] = {dx, dy};
        FootprintPlace(&where, pos, dir, size, kind);
    }
    static FootTestChunk Chunk(int32_t cx = 0, int32_t cy = 0) {
        uint32_t out[5] = {};
        FootTestChunk c;
        if (FootprintGetChunk(cx, cy, out, nullptr))
            c = FootTestChunk{out[0], out[1], out[2], out[3], out[4]};
        return c;
    }
    static std::vector<FootTestVertex> Vertices(int32_t cx = 0, int32_t cy = 0) {
        uint32_t out[5];
        HGrDynaset dynaset = nullptr;
        std::vector<FootTestVertex> vertices;
        if (!FootprintGetChunk(cx, cy, out, &dynaset))
            return vertices;
        const CIGrDynaset* d = IGrDynasetDeref(dynaset);
        vertices.resize(d->m_vertexCount);
        memcpy(vertices.data(), d->m_vertices.Data(), vertices.size() * sizeof(FootTestVertex));
        return vertices;
    }
    static std::vector<uint16_t> Indices(int32_t cx = 0, int32_t cy = 0) {
        uint32_t out[5];
        HGrDynaset dynaset = nullptr;
        if (!FootprintGetChunk(cx, cy, out, &dynaset))
            return {};
        const CIGrDynaset* d = IGrDynasetDeref(dynaset);
        return std::vector<uint16_t>(d->m_index.Data(), d->m_index.Data() + out[1]);
    }
    // Every triangle lies in one half of one 96-unit square (on the terrain's own plane
    // there), every corner one unit above the ground; the triangles' area in all.
    static float CheckPieces(const std::vector<FootTestVertex>& v, const std::vector<uint16_t>& indices) {
        float area = 0;
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const FootTestVertex& a = v[indices[t]];
            const FootTestVertex& b = v[indices[t + 1]];
            const FootTestVertex& c = v[indices[t + 2]];
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
            const float mx = (a.x + b.x + c.x) / 3, my = (a.y + b.y + c.y) / 3;
            const float i = std::floor(mx / 96), j = std::floor(my / 96);
            const float side = (my - mx) - (j - i) * 96;
            for (const FootTestVertex* p : {&a, &b, &c}) {
                EXPECT_GE(p->x, i * 96 - 1e-3f);
                EXPECT_LE(p->x, i * 96 + 96 + 1e-3f);
                EXPECT_GE(p->y, j * 96 - 1e-3f);
                EXPECT_LE(p->y, j * 96 + 96 + 1e-3f);
                EXPECT_GE(((p->y - p->x) - (j - i) * 96) * (side > 0 ? 1.0f : -1.0f), -1e-3f)
                    << "triangle " << t / 3 << " crosses its square's diagonal";
                EXPECT_FLOAT_EQ(p->z, MapGetAltitude(MapPoint{p->x, p->y, 0, 0}, 0) - 1.0f);
            }
        }
        return area;
    }
};

TEST_F(AvFootprintTest, AStepCloserThanThreeIsDroppedAndARefusedOneStillBecomesTheLast) {
    const float far[4] = {-20000, -20000, 20000, 20000};
    MapSeamSetRect(far);
    Place(500, 500);
    const struct {
        float x;
        uint32_t plane;
        uint32_t footprints; // in the chunk afterwards
    } kSteps[] = {
        {502.9f, 0, 1}, // 2.9 from the last: dropped, the last stays at 500
        {503.0f, 0, 2}, // 3.0 from it: placed
        {506.0f, 1, 2}, // 3.0 on and refused for its plane: still the last position
        {508.9f, 0, 2}, // so 2.9 from it is dropped
        {509.0f, 0, 3},
    };
    for (const auto& step : kSteps) {
        Place(step.x, 500, step.plane);
        EXPECT_EQ(Chunk().footprints, step.footprints) << "after " << step.x;
    }
    // Refused for its surface works the same way.
    const float mud[4] = {600, 400, 700, 600};
    MapSeamAddSurface(0, mud, 12);
    Place(650, 500);
    Place(652.9f, 500);
    MapSeamResetSurfaces();
    Place(652.9f, 500);
    EXPECT_EQ(Chunk().footprints, 3u);
    Place(653.0f, 500);
    EXPECT_EQ(Chunk().footprints, 4u);
}

TEST_F(AvFootprintTest, SomeSurfacesAndThePropPlanesTakeNoPrint) {
    const struct {
        uint32_t plane, kind;
        bool printed;
    } kCases[] = {{0, 8, false}, {0, 12, false}, {0, 28, false}, {0, 40, false}, {1, 4, false},
                  {2, 0, false}, {0, 4, true},   {0, 16, true},  {0, 44, true}};
    float x = 100;
    uint32_t expected = 0;
    for (const auto& c : kCases) {
        const float rect[4] = {x - 20, 0, x + 20, 1000};
        MapSeamAddSurface(c.plane, rect, c.kind);
        Place(x, 500, c.plane);
        expected += c.printed;
        EXPECT_EQ(Chunk().footprints, expected) << "plane " << c.plane << " surface " << c.kind;
        x += 40;
    }
    // The margin of seven times the size must lie inside the map.
    Place(6.9f, 500);
    EXPECT_EQ(Chunk().footprints, expected);
}

TEST_F(AvFootprintTest, InsideOneSquareOnlyItsDiagonalCutsAPrint) {
    const float origin[2] = {0, 0};
    // A tilted square: every corner at its own height.
    const float heights[4] = {0, -20, -35, -10};
    MapSeamSetHeightField(origin, 1, 1, heights);
    const struct {
        float x, y;
        uint32_t vertices, indices;
    } kCases[] = {
        {20, 70, 4, 6},  // wholly above the diagonal: one quad, two triangles
        {75, 25, 4, 6},  // wholly below it
        {48, 48, 6, 12}, // across it: two four-sided pieces
    };
    uint32_t vertices = 0, indices = 0;
    for (const auto& c : kCases) {
        Place(c.x, c.y);
        vertices += c.vertices;
        indices += c.indices;
        EXPECT_EQ(Chunk().vertices, vertices) << c.x << ", " << c.y;
        EXPECT_EQ(Chunk().indices, indices) << c.x << ", " << c.y;
    }
    CheckPieces(Vertices(), Indices());
}

TEST_F(AvFootprintTest, APrintOverFourSquaresIsCutIntoTheHandCountedPieces) {
    // Centred on the corner (96, 96): the x and y lines make four pieces, the diagonal
    // through that corner cuts the lower left and upper right ones once more.
    Place(96, 96);
    const FootTestChunk c = Chunk();
    // Corners 4, the x cut 2, the y cut of both halves 4, the two diagonal cuts 2.
    EXPECT_EQ(c.vertices, 12u);
    // Pieces of 4, 3, 3, 4, 4 and 4 corners: 10 triangles.
    EXPECT_EQ(c.indices, 30u);
    EXPECT_NEAR(CheckPieces(Vertices(), Indices()), FootTestArea(), 1e-2f);
    // Turned by 30 degrees over a rough field it still lies on the terrain in pieces.
    const float origin[2] = {0, 0};
    const float heights[9] = {0, -12, -30, -7, -25, -4, -18, -40, -9};
    MapSeamSetHeightField(origin, 2, 2, heights);
    Place(96, 100, 0, 0, 1.0f, 0, 0.8660254f, 0.5f);
    const std::vector<uint16_t> indices = Indices();
    ASSERT_GT(indices.size(), 30u + 6u);
    CheckPieces(Vertices(), std::vector<uint16_t>(indices.begin() + 30, indices.end()));
}

TEST_F(AvFootprintTest, TheSecondFootOfEachPairMirrorsTheAtlasColumns) {
    // Corner 0 is the front left (uA), corner 1 the front right (uB); variant 1 (a surface
    // of kind 4 without the shader) takes the lower row of the atlas.
    for (uint32_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const uint32_t before = Chunk().vertices;
        Place(300 + 100.0f * (float)kind, 330, 0, kind);
        const std::vector<FootTestVertex> v = Vertices();
        ASSERT_EQ(v.size(), before + 4u);
        const FootTestVertex* q = &v[before];
        EXPECT_FLOAT_EQ(q[1].u - q[0].u, kind == 0 || kind == 2 ? 0.25f : -0.25f);
        EXPECT_EQ(q[1].u, q[2].u);
        EXPECT_EQ(q[0].u, q[3].u);
        const float left = std::fmin(q[0].u, q[1].u);
        if (kind <= 1)
            EXPECT_TRUE(left == 0.5f || left == 0.75f) << left;
        else
            EXPECT_TRUE(left == 0.0f || left == 0.25f) << left;
        EXPECT_EQ(q[0].v, 0.5f);
        EXPECT_EQ(q[3].v, 1.0f);
        // The front lies ahead along the walking direction (+x).
        EXPECT_GT(q[0].x, q[3].x);
    }
}

TEST_F(AvFootprintTest, AFullChunkOverwritesItsOldestSlotsAndSpendsTheLeftoverFirst) {
    // Prints of four corners, each above the diagonal of a square of its own.
    auto spot = [](unsigned n, float* x, float* y) {
        *x = 96.0f * (float)(n % 16) + 20;
        *y = 96.0f * (float)(n / 16) + 70;
    };
    for (unsigned n = 0; n < 128; ++n) {
        float x, y;
        spot(n, &x, &y);
        Place(x, y);
    }
    EXPECT_EQ(Chunk(), (FootTestChunk{512, 768, 128, 0, 0}));
    const struct {
        float x, y;
        FootTestChunk after;
    } kSteps[] = {
        // The oldest print's four slots take the new one.
        {20, 1000, {512, 768, 128, 0, 4}},
        // Six corners (across a diagonal): two old prints freed, two slots left over.
        {1000, 1000, {512, 768 - 12 + 12, 127, 2, 10}},
        // The leftover two and one more old print pay for the next four.
        {20, 1200, {512, 768 - 6 + 6, 127, 2, 14}},
    };
    for (const auto& step : kSteps) {
        Place(step.x, step.y);
        EXPECT_EQ(Chunk(), step.after) << step.x << ", " << step.y;
    }
    // The first new print's corners sit in slots 0 to 3, and only live slots are indexed.
    const std::vector<FootTestVertex> v = Vertices();
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_NEAR(v[k].y, 1000.0f, 3.6f);
    const std::vector<uint16_t> indices = Indices();
    for (uint16_t index : indices)
        EXPECT_LT(index, 512);
    EXPECT_NEAR(CheckPieces(v, indices), 127 * FootTestArea(), 0.5f);
}

// Heap requests of the test's own thread while a seam counts them (other threads of the
// process allocate on their own meanwhile).
std::thread::id s_footCountedThread;
unsigned s_footHeapRequests;
bool FootTestCountRequest(size_t) {
    if (std::this_thread::get_id() == s_footCountedThread)
        ++s_footHeapRequests;
    return false;
}

// A walk round a circle over rough ground: its prints are cut into 4 to a dozen or more
// corners each. Once the ring took over, placing them goes to the heap no more, even as
// a few small prints are still appended to the last slots.
TEST_F(AvFootprintTest, AFullChunkPlacesItsPrintsWithoutGoingToTheHeap) {
    std::vector<float> heights(33 * 33);
    uint32_t seed = 12345;
    for (float& h : heights) {
        seed = seed * 1664525u + 1013904223u;
        h = -(float)(seed >> 8 & 0xFFFF) / 65535.0f * 60.0f;
    }
    const float origin[2] = {0, 0};
    MapSeamSetHeightField(origin, 32, 32, heights.data());
    static const ExeHeapTestSeam seam = {false, false, FootTestCountRequest};
    bool counting = false;
    unsigned counted = 0;
    for (unsigned n = 0; n < 2000; ++n) {
        const float angle = (float)n * 6.0f / 1200.0f;
        const float x = 1536 + 1200 * std::cos(angle), y = 1536 + 1200 * std::sin(angle);
        if (!counting && (Chunk().ring || Chunk().surplus)) {
            s_footCountedThread = std::this_thread::get_id();
            s_footHeapRequests = 0;
            ExeHeapSetTestSeam(&seam);
            counting = true;
        }
        counted += counting;
        Place(x, y, 0, n & 1, 1.0f, MapGetAltitude(MapPoint{x, y, 0, 0}, 0), -std::sin(angle), std::cos(angle));
    }
    ExeHeapSetTestSeam(nullptr);
    ASSERT_GT(counted, 1500u) << "the chunk was full early in the walk";
    EXPECT_EQ(s_footHeapRequests, 0u);
    EXPECT_GT(Chunk().footprints, 40u);
}

TEST_F(AvFootprintTest, ThePrintOfAGiantIsDroppedWithItsLogLine) {
    // 120 times the size: 1,680 x 840 over some 190 squares, more corners than a chunk holds.
    Place(5000, 5000, 0, 0, 120.0f);
    EXPECT_EQ(Chunk(1, 1).vertices, 0u);
    EXPECT_EQ(LogCount("footprint dropped"), 1u);
    // One that would need more slots than a partly filled chunk has is dropped too.
    for (unsigned n = 0; n < 10; ++n)
        Place(96.0f * (float)n + 20, 70);
    EXPECT_EQ(Chunk().vertices, 40u);
    Place(1500, 1500, 0, 0, 120.0f);
    EXPECT_EQ(Chunk(), (FootTestChunk{40, 60, 10, 0, 0}));
    EXPECT_EQ(LogCount("footprint dropped"), 2u);
}

TEST_F(AvFootprintTest, TheLeastRecentlyUsedCellGoesAtTheTwoHundredFiftySeventhAndADrawnOneStays) {
    const float wide[4] = {-3072, -3072, 3072.0f * 260, 3072};
    MapSeamSetRect(wide);
    for (int32_t cell = 0; cell < 256; ++cell)
        Place(3072.0f * (float)cell + 500, 500);
    EXPECT_EQ(FootprintGetChunkCount(), 256u);
    // Drawn this frame from cell 0: cells 0 and 1 move to the tail.
    const float eye[3] = {500, 500, -500}, target[3] = {600, 500, 0};
    AvSetEye(eye, target);
    TArray<HGrModel> list;
    FootprintCollectModels(0.016f, &list);
    EXPECT_EQ(list.Count(), 2u);
    Place(3072.0f * 256 + 500, 500);
    EXPECT_EQ(FootprintGetChunkCount(), 256u);
    EXPECT_EQ(Chunk(0).footprints, 1u);
    EXPECT_EQ(Chunk(1).footprints, 1u);
    EXPECT_EQ(Chunk(2).footprints, 0u) << "the least recently used cell";
    EXPECT_EQ(Chunk(3).footprints, 1u);
    EXPECT_EQ(Chunk(256).footprints, 1u);
}

class AvMarkTest : public AvTest {
protected:
    static uint16_t Mark(uint32_t column, uint32_t row) {
        uint32_t dims[2];
        const uint16_t* grid = AvGetFootprintGrid(dims);
        return grid && column < dims[0] && row < dims[1] ? grid[column + row * dims[0]] : 0xFFFF;
    }
};

TEST_F(AvMarkTest, AMarkNeedsAnEmptyCellAndTheFullDistanceFromItsNeighboursMarks) {
    uint32_t dims[2];
    AvGetFootprintGrid(dims);
    EXPECT_EQ(dims[0], 9u); // 10000 / 1152 = 8.68
    EXPECT_EQ(dims[1], 9u);
    // A point at the corner of cell (1, 1): its mark's point is the corner itself.
    FootprintMarkPosition(1152, 1152);
    EXPECT_EQ(Mark(1, 1), 0x8000);
    const struct {
        float x, y;
        uint32_t column, row;
        uint16_t mark;
    } kCases[] = {
        {1152 + 500, 1152 + 900, 1, 1, 0x8000}, // the cell has its mark already
        {100, 1152, 0, 1, 0},                   // 1,052 from the neighbour's point
        {0, 1152, 0, 1, 0x8000},                // exactly 1,152 from it
        // Far from any mark, halfway into cell (1, 3): xf = yf = floor(0.5 x 63) = 31.
        {1728, 4032, 1, 3, 0x8000 | 31 << 6 | 31},
    };
    for (const auto& c : kCases) {
        FootprintMarkPosition(c.x, c.y);
        EXPECT_EQ(Mark(c.column, c.row), c.mark) << c.x << ", " << c.y;
    }
}

TEST_F(AvMarkTest, TheLeftAndTopEdgesAreMarkedTheRightAndBottomOnesAreNot) {
    const float rect[4] = {-2304, -2304, 2304, 2304};
    MapSeamSetRect(rect);
    FootprintShutdown();
    FootprintInit();
    uint32_t dims[2];
    AvGetFootprintGrid(dims);
    ASSERT_EQ(dims[0], 5u);
    FootprintMarkPosition(2304, 0);
    FootprintMarkPosition(0, 2304);
    for (uint32_t c = 0; c < dims[0]; ++c)
        for (uint32_t r = 0; r < dims[1]; ++r)
            EXPECT_EQ(Mark(c, r), 0) << c << ", " << r;
    FootprintMarkPosition(-2304, 0);
    EXPECT_EQ(Mark(0, 2), 0x8000);
    FootprintMarkPosition(0, -2304);
    EXPECT_EQ(Mark(2, 0), 0x8000);
}

} // namespace
