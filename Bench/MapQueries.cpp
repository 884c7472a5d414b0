// Map query benchmark: MapQueryAltitude at 1,000,000 random ground points and MapIntersectRay
// for 100,000 rays on a map of 16 x 16 chunks of fractal terrain with 500 props in view
// (each with a walkable deck the rays test), beside Bullet's btHeightfieldTerrainShape on
// the same heights: the triangles of the point's box (their highest corner) and its ray
// test. The map answers more than Bullet does (the rectangle check, the prop decks of every
// visible prop before the terrain), so the ratio is the price of the whole query. Queries
// per second and ratios are printed, nothing is asserted.
#include "Base/Rtl/Prop.h"
#include "Bench/BenchModel.h"
#include "Bench/BenchRatio.h"
#include "Bench/TerrainFbm.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <benchmark/benchmark.h>

#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// 512 steps of 96 units make the map 49,152 units square. The corner grid is one wider each way,
// 513 x 513, since the last step needs its far corner too.
constexpr uint32_t kSide = 16 * 32; // samples
constexpr float kExtent = kSide * 96.0f;
constexpr int kPoints = 1000000;
constexpr int kRays = 100000;
constexpr unsigned kProps = 500;

// Shared by every benchmark below and filled once by MakeScene. The map only borrows the terrain,
// so main destroys the two separately.
struct Scene {
    PropContext* context = nullptr;
    MapContext* map = nullptr;
    TrnTerrain* terrain = nullptr;
    std::vector<float> heights; // row-major (side + 1)^2, as Bullet reads them
};
Scene s_scene;
std::string s_folder;

struct Ray {
    float origin[3], direction[3];
};

// The fixed seed gives both altitude benchmarks the same points. The margin of 10 keeps every
// point inside the map, and with it the box that reaches 1 unit to each side of the point in the
// Bullet run.
std::vector<MapPoint> Points() {
    std::mt19937 rng(181);
    std::uniform_real_distribution<float> where(10, kExtent - 10);
    std::vector<MapPoint> out(kPoints);
    for (MapPoint& p : out)
        p = {where(rng), where(rng), 0, 0};
    return out;
}

// Seeded like the points, so both ray benchmarks cast the same rays. Origins cover the whole map,
// so a ray that starts near an edge can leave the map before it comes down.
std::vector<Ray> Rays() {
    std::mt19937 rng(182);
    std::uniform_real_distribution<float> where(0, kExtent), angle(0, 6.2831853f);
    std::vector<Ray> out(kRays);
    for (Ray& r : out) {
        const float a = angle(rng);
        // Up is negative z, so a ray starts 4,000 above zero and descends. The direction has unit
        // length (0.64 + 0.36 = 1): z = 0 is reached after 4000 / 0.6 = 6,667 units, 5,333 of them
        // sideways.
        r = {{where(rng), where(rng), -4000}, {std::cos(a) * 0.8f, std::sin(a) * 0.8f, 0.6f}};
    }
    return out;
}

// A deck model: a square of side 240 whose top, 200 units up, is its walkable layer.
MdlDesc DeckModel() {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    MdlDescGeoset g;
    uint16_t normal[2];
    MdlEncodeNormal(0, 0, true, normal);
    for (const auto& p : {std::array<float, 3>{-120, -120, -200}, {120, -120, -200}, {120, 120, -200}, {-120, 120, -200}})
        g.vertices.push_back({{p[0], p[1], p[2]}, {normal[0], normal[1]}, {0, 0}, {0, 0}});
    // Two triangles split the square along the diagonal from corner 0 to corner 2.
    g.levels[0] = {0, 1, 2, 0, 2, 3};
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    d.geometry.geosets = {g};
    // The same square again for the collision test, its triangles wound the other way round: 0, 2,
    // 1 against the drawn 0, 1, 2.
    d.geometry.collisionMeshes = {
        MdlDescMesh{0, {0, 2, 1, 0, 3, 2}, {{{-120, -120, -200}}, {{120, -120, -200}}, {{120, 120, -200}}, {{-120, 120, -200}}}}};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    // 170 just covers the distance from the centre to a corner, 120 x sqrt(2) = 169.7, and 200 is
    // the height of the deck.
    d.skeleton.cylinders = {MdlCylinder{0, 170, 200, 0}};
    return d;
}

// Builds the terrain first, then copies its heights for Bullet, then makes the map and its props.
// The props come last because each one is stood on the finished terrain.
void MakeScene() {
    TrnTableInit();
    s_scene.terrain = TrnFbmTerrain(kSide);
    TrnMapUpdateAllChunkRanges(&s_scene.terrain->mapMgr);
    // Heights are copied out of the terrain, so both sides answer from the same surface. Corner
    // (x, y) lies at y * 513 + x: corner (2, 1) is element 515.
    s_scene.heights.resize((size_t)(kSide + 1) * (kSide + 1));
    for (uint32_t y = 0; y <= kSide; ++y)
        for (uint32_t x = 0; x <= kSide; ++x)
            s_scene.heights[(size_t)y * (kSide + 1) + x] = TrnMapHeightAt(s_scene.terrain, x, y);
    s_scene.context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(s_scene.context);
    s_scene.map = new MapContext;
    s_scene.map->params = {0.0f, 0.0f, kExtent, kExtent, 0, {}};
    s_scene.map->terrain = s_scene.terrain;
    const float rect[4] = {0, 0, kExtent, kExtent};
    Props* props = PropsCreate(rect);
    s_scene.map->props = props;
    // The benchmarks call the map queries without passing a map, so the map has to be in the slot
    // of the current context before they run.
    PropContextSetSlot(PROP_SLOT_MAP, s_scene.map);

    const std::u16string deck = BenchModelWriteFile(s_folder, "deck.mdl", MdlWriteLooseFile(DeckModel()));
    std::mt19937 rng(183);
    // A deck corner is at most 170 from the prop's position, so at 500 from the edges a deck stays
    // on the map whichever way it is turned.
    std::uniform_real_distribution<float> where(500, kExtent - 500), turn(0, 6.2831853f);
    for (unsigned i = 0; i < kProps; ++i) {
        PropRecord record = {};
        record.position[0] = where(rng);
        record.position[1] = where(rng);
        // Stays 0 if the query gives no height, which would stand the prop at z = 0.
        float ground = 0;
        TrnQueryAltitude(s_scene.terrain, MathCircle{record.position[0], record.position[1], 0}, &ground, nullptr);
        record.position[2] = ground;
        const float a = turn(rng);
        record.forward[0] = std::cos(a);
        record.forward[1] = std::sin(a);
        record.up[2] = -1;
        record.scale = 1;
        IProps::Prop* prop = PropsCreateProp(props, i, deck.c_str(), record);
        PropsAddProp(props, prop);
        PropsCreatePropModel(props, prop);
        // No frame is run here to decide what is in view, so each prop is put on the visible list
        // by hand; without this the rays would have no decks to test.
        ArrayAdd(&props->visibleList, prop);
    }
}

// The points are made outside the timed loop. The sum is handed to DoNotOptimize so that the
// compiler can't drop the queries as unused.
void BM_Altitude(benchmark::State& state) {
    const std::vector<MapPoint> points = Points();
    for (auto _ : state) {
        float sum = 0;
        for (const MapPoint& p : points) {
            float altitude = 0;
            MapQueryAltitude(p, 0, &altitude, nullptr);
            sum += altitude;
        }
        benchmark::DoNotOptimize(sum);
    }
    // The count is for one iteration; the flag multiplies it by the iterations and divides by the
    // time, so a pass of 50 ms reads as 20 million queries per second.
    state.counters["queries_per_s"] = benchmark::Counter((double)kPoints, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Altitude)->Name("altitude/ours")->Unit(benchmark::kMillisecond);

// One iteration casts the whole list of rays. Only the number of hits is kept; the plane and the
// point are written by the query and ignored.
void BM_Rays(benchmark::State& state) {
    const std::vector<Ray> rays = Rays();
    for (auto _ : state) {
        unsigned hits = 0;
        for (const Ray& r : rays) {
            uint32_t plane;
            float point[3];
            hits += MapIntersectRay(r.origin, r.direction, &plane, point);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kRays, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rays)->Name("rays/ours")->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_BULLET
// The heightfield centred as Bullet keeps it: local x = world x - half width, y likewise.
struct Bullet {
    btHeightfieldTerrainShape* shape;
    btCollisionObject* object;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher* dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld* world;

    Bullet() {
        // The shape needs the true range of the heights: it sets the shape's bounds and the middle
        // that its local z is measured from.
        const float minZ = *std::min_element(s_scene.heights.begin(), s_scene.heights.end());
        const float maxZ = *std::max_element(s_scene.heights.begin(), s_scene.heights.end());
        // The shape keeps the pointer and doesn't copy the heights, so the vector must not be
        // resized or freed while the shape lives.
        shape = new btHeightfieldTerrainShape(kSide + 1, kSide + 1, s_scene.heights.data(), 1, minZ, maxZ, 2,
                                              PHY_FLOAT, false);
        shape->setLocalScaling(btVector3(96, 96, 1));
        object = new btCollisionObject;
        object->setCollisionShape(shape);
        btTransform at;
        at.setIdentity();
        // Puts the centred shape back over the map: local -24,576 to 24,576 becomes 0 to 49,152,
        // and the middle of the height range returns to its world z.
        at.setOrigin(btVector3(kExtent / 2, kExtent / 2, (minZ + maxZ) / 2));
        object->setWorldTransform(at);
        dispatcher = new btCollisionDispatcher(&config);
        world = new btCollisionWorld(dispatcher, &broadphase, &config);
        world->addCollisionObject(object);
        world->updateAabbs();
    }
    ~Bullet() {
        // Taken down from user to used: the world before its dispatcher, the object before its
        // shape. The configuration and broadphase are members, so they outlive this body.
        world->removeCollisionObject(object);
        delete world;
        delete dispatcher;
        delete object;
        delete shape;
    }
};

// Keeps the smallest z among the corners it is given, which is the highest one as up is negative.
// With no triangle at all it stays infinite.
struct Highest : btTriangleCallback {
    float highest = std::numeric_limits<float>::infinity();
    void processTriangle(btVector3* triangle, int, int) override {
        for (int i = 0; i < 3; ++i)
            highest = std::min(highest, (float)triangle[i].z());
    }
};

void BM_AltitudeBullet(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the shape is then built once, outside the timed loop.
    static Bullet s_bullet;
    const std::vector<MapPoint> points = Points();
    for (auto _ : state) {
        float sum = 0;
        for (const MapPoint& p : points) {
            Highest highest;
            // The shape is asked directly, past the object's transform, so the point is moved into
            // local space by hand. The z range of the box is wide enough to leave no height out.
            const float lx = p.x - kExtent / 2, ly = p.y - kExtent / 2;
            s_bullet.shape->processAllTriangles(&highest, btVector3(lx - 1, ly - 1, -1e9f),
                                                btVector3(lx + 1, ly + 1, 1e9f));
            sum += highest.highest;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kPoints, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AltitudeBullet)->Name("altitude/bullet")->Unit(benchmark::kMillisecond);

void BM_RaysBullet(benchmark::State& state) {
    static Bullet s_bullet;
    const std::vector<Ray> rays = Rays();
    for (auto _ : state) {
        unsigned hits = 0;
        for (const Ray& r : rays) {
            // Bullet tests a segment, not an endless ray. 25,000 units take it down by 15,000,
            // from -4,000 to 11,000.
            const float d = 25000;
            const btVector3 from(r.origin[0], r.origin[1], r.origin[2]);
            const btVector3 to(r.origin[0] + r.direction[0] * d, r.origin[1] + r.direction[1] * d,
                               r.origin[2] + r.direction[2] * d);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            s_bullet.world->rayTest(from, to, result);
            hits += result.hasHit();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries_per_s"] = benchmark::Counter((double)kRays, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RaysBullet)->Name("rays/bullet")->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    std::string pattern = "/tmp/MapQueries.XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards. On
    // failure nothing has been set up yet, and there is nothing to undo.
    if (!mkdtemp(pattern.data()))
        return 1;
    s_folder = pattern;
    setenv("QV_ROOT", pattern.c_str(), 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    ExeIoInitialize();
    // A back end that accepts every command, so no graphics hardware is needed. It has to be in
    // place before the device is created.
    GrDdiSetEntry(DDI_INTERFACE_DX9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ModelSetNoTextureWait(1);
    MakeScene();
    benchmark::Initialize(&argc, argv);
    BenchPairRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef QV_HAVE_BULLET
    // The names must match those the benchmarks are registered under. Ours is the numerator.
    reporter.PrintRatio("MapQueryAltitude / btHeightfieldTerrainShape AABB", "altitude/ours", "altitude/bullet");
    reporter.PrintRatio("MapIntersectRay (500 props) / Bullet ray test", "rays/ours", "rays/bullet");
#endif
    // The slot is cleared first so that the context never points at a deleted map. Props go before
    // the map that holds their pointer, and unused models are purged while the device still
    // exists.
    PropContextSetSlot(PROP_SLOT_MAP, nullptr);
    PropsDestroy(s_scene.map->props);
    delete s_scene.map;
    TrnDestroy(s_scene.terrain);
    ModelSetNoTextureWait(0);
    ModelPurgeUnused();
    HandleClose(device);
    benchmark::Shutdown();
    StartupShutdown();
    std::error_code error;
    // The error code overload doesn't throw, so a folder that can't be removed leaves the exit
    // code as it is.
    std::filesystem::remove_all(s_folder, error);
    return BenchExitCode();
}
