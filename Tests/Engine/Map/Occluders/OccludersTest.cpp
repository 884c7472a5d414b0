// Occluders: the chunk's import with its damaged forms and the dropped occluders of
// another point count, the near-query's reach (20,000 units, inclusive) and its tree order
// on a hand-built set, the tree's answers against a linear scan, and a loaded map handing
// the occluders near its camera to the culling of its views.
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/CubeMapChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace OccludersTestLocal {

using Writer = OccludersChunkWriter;

Occluders* Import(const std::string& body) {
    // An exactly sized copy: a read past the body is caught by the sanitizer.
    std::vector<uint8_t> bytes(body.begin(), body.end());
    return OccludersCreateFromData((uint32_t)bytes.size(), bytes.empty() ? nullptr : bytes.data());
}

std::vector<uint32_t> Ids(const TArray<const Occluder*>& found) {
    std::vector<uint32_t> ids;
    for (const Occluder* o : found)
        ids.push_back(o->id);
    return ids;
}

std::vector<uint32_t> Near(Occluders* occluders, float x, float y, float z) {
    TArray<const Occluder*> found(16);
    const float p[3] = {x, y, z};
    OccludersFindNear(occluders, &found, p);
    return Ids(found);
}

TEST(OccludersImport, DamagedChunksFailWithNothingLeft) {
    Writer good;
    good.occluders = {Writer::Wall(1, 0, 0, 0, 10), Writer::Wall(2, 100, 0, 0, 10)};
    const std::string whole = good.Bytes();
    struct Case {
        const char* what;
        std::string body;
        const char* logged;
    };
    auto with = [&](auto change) {
        Writer w = good;
        change(w);
        return w.Bytes();
    };
    const Case cases[] = {
        {"empty", "", "header"},
        {"another signature", with([](Writer& w) { w.signature = 0x46554343; }), "header"},
        {"version 2", with([](Writer& w) { w.version = 2; }), "header"},
        {"no occluder field", whole.substr(0, 8) + "\x01", "no occluder field"},
        {"count cut", whole.substr(0, 10), "count"},
        {"a record's head cut", whole.substr(0, 11 + 3), "record cut short"},
        {"a record's points cut", whole.substr(0, 11 + 5 + 47), "points cut short"},
        {"more occluders counted than stored", with([](Writer& w) { w.countOverride = 3; }), "record cut short"},
        {"no end tag", with([](Writer& w) { w.endTag = false; }), "no end tag"},
        {"another end tag", whole.substr(0, whole.size() - 1) + "\x01", "no end tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(Import(c.body), nullptr);
        EXPECT_EQ(g_logged, std::vector<std::string>{std::string("Occluders: corrupt Occluders chunk (") + c.logged + ")"});
    }
    Occluders* occluders = Import(whole);
    ASSERT_TRUE(occluders);
    EXPECT_EQ(Near(occluders, 0, 0, 0), (std::vector<uint32_t>{1, 2}));
    OccludersDestroy(occluders);
}

// The culling reads four points of each occluder: one of another count is dropped, and the
// chunk says so once.
TEST(OccludersImport, OccludersWithoutFourPointsAreDroppedWithOneLine) {
    Writer w;
    w.occluders = {Writer::Wall(1, 0, 0, 0, 10), {2, {0, 0, 0, 1, 0, 0, 1, 1, 0}, -1}, Writer::Wall(3, 50, 0, 0, 10),
                   {4, {}, -1}, {5, std::vector<float>(15, 1.0f), -1}};
    LogCapture log;
    Occluders* occluders = Import(w.Bytes());
    ASSERT_TRUE(occluders);
    EXPECT_EQ(g_logged, std::vector<std::string>{"Occluders: 3 occluders without four points dropped"});
    EXPECT_EQ(Near(occluders, 0, 0, 0), (std::vector<uint32_t>{1, 3}));
    TArray<float> points(16);
    unsigned count = 99;
    const float eye[3] = {0, 0, 0};
    OccludersGather(occluders, eye, &points, &count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(points.Count(), 24u) << "four points of three floats each";
    EXPECT_EQ(std::vector<float>(points.begin(), points.begin() + 12), w.occluders[0].points);
    EXPECT_EQ(std::vector<float>(points.begin() + 12, points.end()), w.occluders[2].points);
    OccludersDestroy(occluders);
}

// Centres on the x axis, inserted in id order: 0 and 1 fill the root; 2 and 4 go below 0,
// 3 and 5 below 1; 6 goes below 0 and then below 2, its nearer slot there.
TEST(OccludersFindNear, TheOrderIsTheTreesNotTheChunks) {
    Writer w;
    const float xs[7] = {0, 1000, 100, 900, -200, 1200, 50};
    for (uint32_t id = 0; id < 7; ++id)
        w.occluders.push_back(Writer::Wall(id, xs[id], 0, 0, 10));
    Occluders* occluders = Import(w.Bytes());
    ASSERT_TRUE(occluders);
    EXPECT_EQ(Near(occluders, 500, 0, 0), (std::vector<uint32_t>{0, 2, 6, 4, 1, 3, 5}));
    const OccluderNode& root = occluders->root;
    EXPECT_EQ(root.radius[0], 200.0f) << "the farthest below slot 0 is -200";
    EXPECT_EQ(root.radius[1], 200.0f) << "the farthest below slot 1 is 1200";
    ASSERT_TRUE(root.child[0] && root.child[0]->child[0]);
    EXPECT_EQ(root.child[0]->radius[0], 50.0f);
    EXPECT_EQ(root.child[0]->child[0]->m_planes[0]->id, 6u);
    OccludersDestroy(occluders);
}

TEST(OccludersFindNear, TheReachIsTwentyThousandUnitsInclusive) {
    struct Case {
        const char* what;
        float x;
        bool found;
    } cases[] = {
        {"exactly 20,000 away", 20000.0f, true},
        {"a step beyond", std::nextafter(20000.0f, 30000.0f), false},
        {"well inside", 19000.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w;
        w.occluders = {Writer::Wall(7, c.x, 0, 0, 10)};
        Occluders* occluders = Import(w.Bytes());
        ASSERT_TRUE(occluders);
        EXPECT_EQ(Near(occluders, 0, 0, 0), c.found ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
        OccludersDestroy(occluders);
    }
    // None at all: the culling gets no occluder and no point.
    Occluders* none = OccludersCreate();
    TArray<float> points(4);
    unsigned count = 99;
    const float eye[3] = {1, 2, 3};
    OccludersGather(none, eye, &points, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(points.Count(), 0u);
    OccludersDestroy(none);
}

// The tree prunes subtrees by their radii: its answers are the linear scan's, in any order,
// on scattered sets, from points near and far.
TEST(OccludersFindNear, TheTreeFindsWhatALinearScanFinds) {
    uint32_t seed = 7;
    auto Random = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (float)(seed >> 8) / (float)(1u << 24) * (high - low);
    };
    Writer w;
    for (uint32_t id = 0; id < 600; ++id)
        w.occluders.push_back(Writer::Wall(id, Random(-80000, 80000), Random(-80000, 80000),
                                           Random(-3000, 0), 20));
    Occluders* occluders = Import(w.Bytes());
    ASSERT_TRUE(occluders);
    for (unsigned q = 0; q < 60; ++q) {
        const float p[3] = {Random(-90000, 90000), Random(-90000, 90000), -500};
        std::vector<uint32_t> found = Near(occluders, p[0], p[1], p[2]);
        std::vector<uint32_t> scanned;
        for (const Occluder* o : occluders->occluders) {
            const float dx = o->centre[0] - p[0], dy = o->centre[1] - p[1], dz = o->centre[2] - p[2];
            if (dx * dx + dy * dy + dz * dz <= 20000.0f * 20000.0f)
                scanned.push_back(o->id);
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, scanned) << q;
    }
    OccludersDestroy(occluders);
}

std::vector<std::string> s_lines;
void SeveritySink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    s_lines.push_back(std::to_string(severity) + " " + narrow);
}

// A loaded map: the occluders near the stored eye reach the view snapshot as five planes
// each; the developer display is only a message.
class OccludersMapTest : public GrViewTestBase {
protected:
    void TearDown() override {
        MapDestroy();
        GrViewTestBase::TearDown();
    }
};

TEST_F(OccludersMapTest, TheCullingGetsTheOccludersNearTheCamera) {
    Writer w;
    w.occluders = {Writer::Wall(1, 0, 300, -100, 100), Writer::Wall(2, 60000, 0, -100, 100)};
    const std::string map = MapFileWriter()
                                .Header()
                                .Params(6144)
                                .Body(MAP_KIND_TERRAIN, TerrainBloated::Flat(128, 128, 0).Body())
                                .Body(MAP_KIND_OCCLUDERS, w.Bytes())
                                .String();
    ASSERT_EQ(MapTestCreate("Occluders.map", map), 1);
    const float eye[3] = {0, -500, -200}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    MapUpdate(0.1f, eye, target, up, nullptr);
    TArray<HGrModel> models(16);
    MapCollectModels(0.1f, &models, nullptr, nullptr, nullptr);
    // The scene's models (the terrain's first) carry the view the occluders were handed to;
    // the sky's pass has a view of its own.
    ASSERT_GT(models.Count(), 0u);
    GrViewSnapshot* view = IGrModelDeref(models[0])->m_frustum;
    ASSERT_TRUE(view);
    ASSERT_EQ(view->m_occluders.Count(), 20u) << "the near one only, five planes of four floats";
    // Every corner of the occluder lies on its own plane (the one of the quad itself).
    bool onAPlane = false;
    for (unsigned plane = 0; plane < 5; ++plane) {
        const float* n = view->m_occluders.Data() + 4 * plane;
        bool all = true;
        for (unsigned c = 0; c < 4; ++c) {
            const float* pt = w.occluders[0].points.data() + 3 * c;
            all = all && std::fabs(n[0] * pt[0] + n[1] * pt[1] + n[2] * pt[2] + n[3]) < 0.01f * std::fabs(n[3] + 1);
        }
        onAPlane = onAPlane || all;
    }
    EXPECT_TRUE(onAPlane);
    ArrayClear(&models);

    s_lines.clear();
    LogAddSink(SeveritySink);
    MapShowOccluders();
    LogRemoveSink(SeveritySink);
    EXPECT_EQ(s_lines,
              std::vector<std::string>{"0 Occlusion plane rendering is only enabled for Dev. build versions."});
}

// Writes the OccludersChunk fuzz target's seeds from the chunk writer. Disabled in normal
// runs; regenerate with --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(OccludersFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/OccludersChunk";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, bytes)) << name;
    };
    write("empty", Writer().Bytes());
    Writer seven;
    const float xs[7] = {0, 1000, 100, 900, -200, 1200, 50};
    for (uint32_t id = 0; id < 7; ++id)
        seven.occluders.push_back(Writer::Wall(id, xs[id], 0, 0, 10));
    write("seven", seven.Bytes());
    Writer odd = seven;
    odd.occluders[2] = {2, {0, 0, 0, 1, 0, 0, 1, 1, 0}, -1};
    write("three-points", odd.Bytes());
    Writer same;
    for (uint32_t id = 0; id < 40; ++id)
        same.occluders.push_back(Writer::Wall(id, 5, 5, 5, 10));
    write("one-centre", same.Bytes());
    Writer over = seven;
    over.occluders[6].pointCountOverride = 9;
    write("points-overclaim", over.Bytes());
    Writer noEnd = seven;
    noEnd.endTag = false;
    write("no-end", noEnd.Bytes());
}

} // namespace OccludersTestLocal
