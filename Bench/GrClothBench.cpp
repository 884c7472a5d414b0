// Cloth simulation beside Bullet's soft body: a 20 x 20 sheet (400 particles) hanging
// from its top row, 1,200 distance constraints relaxed 8 times a step, and a sphere,
// a plane and a half cylinder (Bullet: a sphere, a plane and a cylinder), stepped
// 1,000 times at 1/30 s while its anchor swings. Bullet relaxes its 1,482 links with
// the same 8 position iterations but solves them its own way and collides through
// its full pipeline, so the ratio is an order of magnitude only. Prints steps per
// second for both and ours : bullet.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/Img/Img.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#ifdef QV_HAVE_BULLET
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#endif

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times a hanging sheet in the engine's cloth solver and, when QV_HAVE_BULLET is defined, a
// similar sheet in a Bullet soft body world. Each benchmark builds its scene once, before the
// timed loop, and each iteration advances that scene by kSteps, so the cloth's state carries over
// from one iteration to the next. On our side a step turns the world transform, hands it to the
// model and then updates the cloth. The handles made in between are owned by the scene struct and
// closed when the benchmark returns. main runs the base, image and graphics startup tables before
// any scene is built.
constexpr unsigned kSide = 20;
constexpr unsigned kConstraints = 1200;
constexpr unsigned kIterations = 8;
constexpr int kSteps = 1000;

// The anchor's swing at a step: a small turn about the sheet's top edge.
GrMatrix Swing(int step) {
    // The angle peaks at 0.3 radians (about 17 degrees) and repeats about every 126 steps, 2 pi /
    // 0.05. The rows form a rotation about the x axis without translation, so the top row, at y =
    // 0 and z = 0, stays in place while the rest of the frame tilts.
    const float a = 0.3f * sinf((float)step * 0.05f);
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, cosf(a), -sinf(a), 0}, r2[4] = {0, sinf(a), cosf(a), 0};
    GrMatrix m;
    GrMatrixFromAxes(&m, r0, r1, r2);
    return m;
}

struct Sheet {
    HGrCloth cloth = nullptr;
    HGrModel model = nullptr;
    HGrMaterial material = nullptr;

    Sheet() {
        // Vertices in the x-z plane, the top row first (locked), 1 unit apart.
        std::vector<float> records;
        // Each vertex is five floats, x, y, z, u, v. Row 0 has to come first because kSide is
        // passed to GrClothCreate as the count of locked vertices.
        for (unsigned row = 0; row < kSide; ++row)
            for (unsigned col = 0; col < kSide; ++col)
                records.insert(records.end(), {(float)col, 0, -(float)row, (float)col / kSide, (float)row / kSide});
        std::vector<uint16_t> indices;
        for (unsigned row = 0; row + 1 < kSide; ++row)
            for (unsigned col = 0; col + 1 < kSide; ++col) {
                // Two triangles per cell share the edge b-c. For row 0, column 0 the corners are
                // 0, 1, 20, 21, giving 0, 20, 1 and 1, 20, 21. The highest index is 399, well
                // within 16 bits.
                const uint16_t a = (uint16_t)(row * kSide + col), b = (uint16_t)(a + 1), c = (uint16_t)(a + kSide),
                               d = (uint16_t)(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        cloth = GrClothCreate(1, kSide * kSide, records.data(), (unsigned)indices.size(), indices.data(), kSide,
                              nullptr, 1, nullptr, 0, nullptr, GR_CLOTH_NORMALIZE);
        // Structural links, then shear links until there are 1,200.
        std::vector<uint16_t> pairs;
        std::vector<float> lengths;
        // Appends a pair and its rest length together, so pairs holds two entries for each length.
        // Links past kConstraints are dropped, which makes the order of the loops below decide
        // which ones are kept.
        auto link = [&](unsigned a, unsigned b, float length) {
            if (lengths.size() < kConstraints) {
                pairs.insert(pairs.end(), {(uint16_t)a, (uint16_t)b});
                lengths.push_back(length);
            }
        };
        for (unsigned row = 0; row < kSide; ++row)
            for (unsigned col = 0; col < kSide; ++col) {
                const unsigned v = row * kSide + col;
                // Linking only to the right and downward adds each edge once: 20 x 19 across and
                // 19 x 20 down, 760 links of length 1.
                if (col + 1 < kSide)
                    link(v, v + 1, 1);
                if (row + 1 < kSide)
                    link(v, v + kSide, 1);
            }
        // One diagonal per cell, 19 x 19 = 361, at the square root of 2, the rest length for unit
        // spacing. With the 760 above that makes 1,121 links, and the count passed on comes from
        // lengths.size(), not from kConstraints.
        for (unsigned row = 0; row + 1 < kSide; ++row)
            for (unsigned col = 0; col + 1 < kSide; ++col)
                link(row * kSide + col, (row + 1) * kSide + col + 1, 1.4142135f);
        GrClothSetConstraints(cloth, 0, (unsigned)lengths.size(), pairs.data(), lengths.data());
        const float sphere[3] = {10, 3, -10}, plane[3] = {0, 0, -25}, cylinder[3] = {0, -2, -15};
        const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
        GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, 0, sphere, up, 4);
        GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_PLANE, 0, plane, up, 0);
        GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_HALF_CYLINDER, 0, cylinder, along, 2);

        HGrTexture texture = GrTextureCreateEmpty(0, ImgDims{4, 4}, 0, 0);
        const uint32_t op = 0;
        material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        // The local texture handle is closed as soon as the material has been made from it; the
        // struct keeps only the cloth, the material and the model.
        HandleClose(texture);
        const void* geometry[1] = {cloth};
        model = GrModelCreate(1, geometry, &material, nullptr, nullptr);
    }
    ~Sheet() {
        // Closed in the reverse of the order they were created, the model before the material and
        // cloth it was built from.
        HandleClose(model);
        HandleClose(material);
        HandleClose(cloth);
    }
    void Step(int step) {
        // The swing is loaded as the world transform before the model's transform is set, and the
        // update, which is given the model, comes last.
        GrTransformLoad(GR_TRANSFORM_WORLD, Swing(step));
        GrModelSetTransform(model, 0);
        const float gravity[3] = {0, 0, -980};
        GrClothUpdate(cloth, GR_CLOTH_STEP, kIterations, model, 0, gravity, 1);
    }
};

void BM_ClothOurs(benchmark::State& state) {
    Sheet sheet;
    // The step number keeps counting across iterations, so the swing goes on smoothly instead of
    // jumping back to its start.
    int step = 0;
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i)
            sheet.Step(step++);
    // kIsRate divides the total by the measured time: 3 iterations in 2 seconds report 1,500
    // steps/s.
    state.counters["steps/s"] =
        benchmark::Counter((double)kSteps * (double)state.iterations(), benchmark::Counter::kIsRate);
}

#ifdef QV_HAVE_BULLET
// The members' order matters: the world is built from the configuration, dispatcher, broadphase
// and solver above it, and is destroyed before them.
struct BulletSheet {
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btSphereShape sphereShape{4};
    // The plane is z = -25 through its constant, so its body sits at the origin and still matches
    // the plane given to our sheet.
    btStaticPlaneShape planeShape{btVector3(0, 0, 1), -25};
    // Half extents: radius 2, reaching 20 either way along x from the body's centre.
    btCylinderShapeX cylinderShape{btVector3(20, 2, 2)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    btSoftBody* sheet = nullptr;

    BulletSheet() {
        world.setGravity(btVector3(0, 0, -980));
        btSoftBodyWorldInfo& info = world.getWorldInfo();
        // Soft bodies take their gravity from the world info, not from setGravity, so it is set in
        // both places.
        info.m_gravity = btVector3(0, 0, -980);
        info.m_sparsesdf.Initialize();
        // CreatePatch takes its corners with the bottom pair first, so the bits 4 and 8 pin the
        // two corners at z = 0.
        const float top = 0, bottom = -(float)(kSide - 1), right = (float)(kSide - 1);
        // Fixed top corners (1 + 2); every link of the grid and its diagonals.
        sheet =
            btSoftBodyHelpers::CreatePatch(info, btVector3(0, 0, bottom), btVector3(right, 0, bottom),
                                           btVector3(0, 0, top), btVector3(right, 0, top), kSide, kSide, 4 + 8, true);
        sheet->m_cfg.piterations = kIterations;
        sheet->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
        world.addSoftBody(sheet);
        Static(&sphereShape, btVector3(10, 3, -10));
        Static(&planeShape, btVector3(0, 0, 0));
        Static(&cylinderShape, btVector3(10, -2, -15));
    }
    void Static(btCollisionShape* shape, const btVector3& at) {
        // Bullet keeps raw pointers to the motion state and the body. Holding each through a
        // unique_ptr keeps its address fixed when the vectors grow. A mass of 0 makes the body
        // static.
        motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo body(0, motions.back().get(), shape);
        bodies.push_back(std::make_unique<btRigidBody>(body));
        world.addRigidBody(bodies.back().get());
    }
    ~BulletSheet() {
        // The world must let go of the bodies and the sheet while they still exist. The sheet is a
        // plain pointer from CreatePatch, so it is deleted here.
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeSoftBody(sheet);
        delete sheet;
    }
};

void BM_ClothBullet(benchmark::State& state) {
    BulletSheet sheet;
    // With 0 substeps allowed, Bullet advances by the given time in a single step, so one call
    // counts as one step.
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i)
            sheet.world.stepSimulation(1.0f / 30, 0, 1.0f / 30);
    state.counters["steps/s"] =
        benchmark::Counter((double)kSteps * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClothBullet)->Name("cloth-400-particles/bullet")->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_ClothOurs)->Name("cloth-400-particles/ours")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
