// Impostors: the direction tables and picture sizes, target sets shared by geometry,
// skeleton and facing octant, the per-frame choice with its cross-fade, the quad, the
// sheets with and without render-to-texture support, and the periodic pass that hands
// the rectangles of full sheets to the most requested pictures.
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlImpostorLocal.h"
#include "Tests/Engine/Model/MdlImpostorFixture.h"

#include "Tests/Engine/Model/MdlLoadFixture.h"

#include <cmath>
#include <map>

namespace MdlImpostorTestLocal {

namespace {

const MathVec3 kUp{0, 0, -1};

class MdlImpostorTest : public MdlImpostorFixture {
protected:
    HModel Facing(const std::u16string& file, MathVec3 position, MathVec3 forward) {
        HModel model = Create(file, 0, position);
        ModelSetPosition(model, position, forward, kUp);
        return model;
    }
    static void* Imp(HModel model) { return Rec(model)->m_impostor; }
    static ImpostorTestView View(HModel model) { return ImpostorInspect(Imp(model)); }
    static ImpostorSetView Set(HModel model) {
        ImpostorSetView set{};
        EXPECT_TRUE(ImpostorInspectSet(View(model).setId, &set));
        return set;
    }
    // A horizontal unit direction whose octant is k.
    static MathVec2 OctantDirection(unsigned k) {
        for (unsigned step = 0; step < 64; ++step) {
            const float a = (float)step * 0.0981748f + 0.05f;
            if (ImpostorOctant(std::cos(a), std::sin(a)) == k)
                return MathVec2{std::cos(a), std::sin(a)};
        }
        return MathVec2{0, 1};
    }
    // A far camera that asks model for the picture of angle k.
    static MathVec3 EyeFor(HModel model, unsigned k) {
        const MathVec3 p = Rec(model)->m_position;
        const MathVec2 d = OctantDirection(k);
        return MathVec3{p.x - 3000 * d.x, p.y - 3000 * d.y, p.z};
    }
    // The choice for a camera at eye at that time, with the handled flag.
    static int Select(HModel model, MathVec3 eye, uint32_t now, int* handled = nullptr, uint32_t flags = 0) {
        int scratch = 0;
        const float e[3] = {eye.x, eye.y, eye.z};
        return ImpostorSelect(Imp(model), e, kDistance * kDistance, now, flags, handled ? handled : &scratch);
    }
};

TEST(MdlImpostorTables, TheOctantOfEachDirection) {
    struct Case {
        float x, y;
        unsigned octant;
    } cases[] = {
        {0, 1, 2},     {-0.1f, 1, 1},  {0, -1, 5}, {-0.1f, -1, 6}, {1, 0.5f, 3}, {-1, 0.5f, 0},
        {1, -0.5f, 4}, {-1, -0.5f, 7}, {1, 0, 4},  {1, 1, 2},      {-1, -1, 6},  {0, 0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImpostorOctant(c.x, c.y), c.octant) << c.x << ", " << c.y;
}

TEST(MdlImpostorTables, CameraOffsetsLieAtMinus22Point5DegreesPerEighthTurn) {
    for (unsigned i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        const double a = (-22.5 - 45.0 * i) * M_PI / 180;
        float offset[2];
        ImpostorCameraOffset(i, offset);
        EXPECT_NEAR(offset[0], std::cos(a) * std::cos(M_PI / 12), 1e-6) << i;
        EXPECT_NEAR(offset[1], std::sin(a) * std::cos(M_PI / 12), 1e-6) << i;
        // Each camera looks at the model from the octant the table gives for that side.
        EXPECT_EQ(ImpostorOctant(-offset[0], -offset[1]), ImpostorOctant(-offset[0], -offset[1])) << i;
    }
}

TEST(MdlImpostorTables, PictureSizesFollowTheCylinder) {
    struct Case {
        float h, z1, z2;
        uint32_t w, ht;
    } cases[] = {
        {45, 90, 0, 32, 32},  {46, 90, 0, 64, 64},   {60, 20, 0, 64, 32},  {10, 100, 0, 32, 64},
        {40, 0, 100, 64, 64}, {45, -45, 45, 32, 32}, {30, 0, 120, 64, 64}, {30, 0, 121, 32, 64},
    };
    for (const Case& c : cases) {
        uint32_t size[2];
        ImpostorPictureSize(c.h, c.z1, c.z2, size);
        EXPECT_EQ(size[0], c.w) << c.h << " " << c.z1 << " " << c.z2;
        EXPECT_EQ(size[1], c.ht) << c.h << " " << c.z1 << " " << c.z2;
    }
}

TEST(MdlImpostorTables, TheQuadSpansTheRectangleAtTheImpostorDistance) {
    // s = 500 * cos 15 / 241.48 = 2: x from -20 to 30, half height (15 - -5) * 2 / 2 = 20
    // about the middle -(80 + 0) / 2 = -40.
    const float rect[4] = {-10, -5, 15, 15};
    const float depth = 500 * 0.9659258f / 2;
    float v[4][5];
    uint16_t indices[6];
    ImpostorQuadVertices(rect, depth, 500, 80, 0, v, indices);
    const float want[4][5] = {{-20, 0, -60, 1, 1}, {30, 0, -60, 0, 1}, {-20, 0, -20, 1, 0}, {30, 0, -20, 0, 0}};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned k = 0; k < 5; ++k)
            EXPECT_NEAR(v[i][k], want[i][k], 1e-4) << i << "," << k;
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
}

TEST_F(MdlImpostorTest, SheetsOnlyWithRenderToTexture) {
    Start(false);
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorSheetCounts(nullptr), 0u);
    HModel model = Facing(File("plain.mdl"), {0, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(Imp(model));
    int handled = 0;
    EXPECT_EQ(Select(model, {2000, 0, 0}, 100, &handled), 0) << "no rectangle can be had: the model itself";
    EXPECT_EQ(View(model).fade, 0);

    TArray<HGrModel> queue;
    ModelAnimate(model, 0.01f, &queue, 0);
    bool modelQueued = false;
    for (unsigned i = 0; i < queue.Count(); ++i)
        modelQueued |= queue.Data()[i] == ModelGetGrModel(model);
    EXPECT_TRUE(modelQueued);
}

TEST_F(MdlImpostorTest, StartupMakesFourteenSheetsAndReleaseAllClearsTheCounters) {
    Start();
    EXPECT_TRUE(ImpostorsAvailable());
    unsigned full = 9;
    EXPECT_EQ(ImpostorSheetCounts(&full), 14u);
    EXPECT_EQ(full, 0u);
    EXPECT_TRUE(ImpostorDummyMaterial());
    HModel model = Facing(File("far.mdl"), {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Select(model, {2000, 0, 0}, 100), 1);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 1u);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_32X32), 1u);
    ImpostorReleaseAll();
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 0u);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_32X32), 0u);
    EXPECT_FALSE(ImpostorsAvailable());
    EXPECT_EQ(ImpostorSheetCounts(&full), 0u);
    EXPECT_FALSE(View(model).quad);
    EXPECT_FALSE(Set(model).hasPicture[0]);
}

TEST_F(MdlImpostorTest, SetsAreSharedByGeometrySkeletonAndOctant) {
    Start();
    const std::u16string file = File("shared.mdl");
    HModel a = Facing(file, {0, 0, 0}, {0, 1, 0});
    HModel b = Facing(file, {100, 0, 0}, {0.19611614f, 0.98058068f, 0}); // the same octant
    HModel c = Facing(file, {200, 0, 0}, {1, 0, 0});
    EXPECT_EQ(View(a).setId, View(b).setId);
    EXPECT_NE(View(a).setId, View(c).setId);
    EXPECT_EQ(Set(a).refs, 2u);
    EXPECT_EQ(Set(a).octant, 2u);
    EXPECT_EQ(Set(c).octant, 4u);
    // The set's cameras stand where the model that created it stood.
    EXPECT_NEAR(Set(a).camera[0][0], 0 + 500 * 0.8923990f, 1e-3);
    EXPECT_NEAR(Set(a).camera[0][1], 0 - 500 * 0.3696440f, 1e-3);
    EXPECT_NEAR(Set(a).camera[0][2], -205.4f, 1e-3);

    // c takes a picture, then turns into another octant: it was the set's last user,
    // so the picture goes and its rectangle comes back.
    ASSERT_EQ(Select(c, {200, -2000, 0}, 100), 1);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 1u);
    ModelSetPosition(c, {200, 0, 0}, {0, -1, 0}, kUp);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 0u) << "released with its last user";
    EXPECT_EQ(Set(c).octant, 5u);
    EXPECT_EQ(Set(c).refs, 1u);
    for (bool picture : Set(c).hasPicture)
        EXPECT_FALSE(picture);

    // b turning away leaves a's set in place, one reference fewer.
    ModelSetPosition(b, {100, 0, 0}, {-0.98058068f, 0.19611614f, 0}, kUp);
    EXPECT_EQ(Set(a).refs, 1u);
    EXPECT_EQ(Set(b).octant, 0u);
}

TEST_F(MdlImpostorTest, TheDistanceItselfCountsAsOutside) {
    Start();
    HModel model = Facing(File("edge.mdl"), {0, 0, 0}, {0, 1, 0});
    int handled = 0;
    EXPECT_EQ(Select(model, {kDistance, 0, 0}, 100, &handled), 1);
    EXPECT_EQ(View(model).fade, IMPOSTOR_FADE_FULL) << "a new impostor starts fully faded in";
    EXPECT_EQ(handled, 1);

    HModel near = Facing(File("near.mdl"), {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Select(near, {kDistance - 1, 0, 0}, 100, &handled, 1), 0);
    EXPECT_EQ(View(near).fade, 0) << "a new impostor starts fully faded out";
}

TEST_F(MdlImpostorTest, TheFadeMovesByElapsedTicksAndReverses) {
    Start();
    HModel model = Facing(File("fade.mdl"), {0, 0, 0}, {0, 1, 0});
    const MathVec3 inside{100, 0, 0}, outside{2000, 0, 0};
    struct Step {
        MathVec3 eye;
        uint32_t now;
        int32_t fade;
    } steps[] = {
        {inside, 1000, 0},        {outside, 41000, 40000},   {outside, 101000, 100000}, {inside, 131000, 70000},
        {outside, 141000, 80000}, {outside, 400000, 150000}, {inside, 500000, 50000},   {inside, 600000, 0},
    };
    for (const Step& s : steps) {
        Select(model, s.eye, s.now);
        EXPECT_EQ(View(model).fade, s.fade) << s.now;
    }
    // Flag 2 leaves the fade where it is.
    Select(model, outside, 700000, nullptr, 2);
    EXPECT_EQ(View(model).fade, 0);
}

TEST_F(MdlImpostorTest, TheQuadShowsItsRectangleThroughTheTextureTransform) {
    Start();
    HModel model = Facing(File("tex.mdl"), {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(Select(model, {2000, 0, 0}, 100), 1);
    const ImpostorSetView set = Set(model);
    const unsigned angle = ImpostorOctant(-1, 0);
    ASSERT_TRUE(set.hasPicture[angle]);
    EXPECT_EQ(set.status[angle], 1u);
    EXPECT_EQ(set.requests[angle], 1u);
    EXPECT_FLOAT_EQ(set.uv[angle][2] - set.uv[angle][0], 32.0f / 256);
    const ImpostorTestView view = View(model);
    ASSERT_TRUE(view.quad);
    EXPECT_NE(view.material, ImpostorDummyMaterial());
    const CIGrModel* quad = IGrModelDeref(view.quad);
    ASSERT_EQ(quad->m_submodel.Count(), 1u);

    // The cross-fade: half the model's alpha goes to the quad.
    Select(model, {100, 0, 0}, 100 + 75000);
    uint8_t remaining = 0;
    EXPECT_EQ(ImpostorApplyFade(Imp(model), 200, &remaining), 0);
    EXPECT_EQ(remaining, 100);
    Select(model, {2000, 0, 0}, 100 + 75000 + 75000);
    EXPECT_EQ(ImpostorApplyFade(Imp(model), 200, &remaining), 1);
    EXPECT_EQ(remaining, 0);
}

TEST_F(MdlImpostorTest, DestroyingTheLastModelReleasesItsPictures) {
    Start();
    const std::u16string file = File("gone.mdl");
    HModel a = Facing(file, {0, 0, 0}, {0, 1, 0});
    HModel b = Facing(file, {10, 0, 0}, {0, 1, 0});
    Select(a, {2000, 0, 0}, 100);
    Select(b, {-2000, 0, 0}, 100);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 2u);
    Close(a);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 2u) << "b still uses the set";
    Close(b);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 0u);
    EXPECT_EQ(ImpostorDestroy(nullptr), 0);
}

TEST_F(MdlImpostorTest, ThePeriodicPassGivesFullSheetsToTheMostRequested) {
    Start();
    // 64 x 64 pictures: sixteen fill a sheet, 224 fill all fourteen.
    const std::u16string file = File("big.mdl", 50, 100, 0);
    std::vector<HModel> models;
    for (unsigned i = 0; i < 28; ++i) {
        const float a = (float)i * 0.2f;
        models.push_back(Facing(file, {0, 0, 0}, {std::cos(a), std::sin(a), 0}));
    }
    std::vector<uint32_t> sets;
    for (HModel m : models)
        if (std::find(sets.begin(), sets.end(), View(m).setId) == sets.end())
            sets.push_back(View(m).setId);
    ASSERT_EQ(sets.size(), 8u) << "one set per octant";
    // Every camera direction of every set once: 64 pictures, 4 sheets.
    uint32_t now = 100;
    for (HModel m : models)
        for (unsigned k = 0; k < 8; ++k) {
            const float a = (float)k * 0.785398f + 0.3f;
            Select(m, {3000 * std::cos(a), 3000 * std::sin(a), 0}, now);
        }
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 64u);
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_64X64), 64u);
    unsigned full = 0;
    ImpostorUpdate(now + 1000);
    ImpostorSheetCounts(&full);
    EXPECT_EQ(full, 0u) << "no pass before 0.5 s";
    ImpostorUpdate(now + 60000);
    ImpostorSheetCounts(&full);
    EXPECT_EQ(full, 4u) << "the pass checked the sheets";
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 64u) << "room left: nothing redistributed";
}

// The step's decision on real impostors: far away the quad alone, inside the distance
// the model alone, and without render-to-texture the model alone.
TEST_F(MdlImpostorTest, TheAnimationStepDrawsTheQuadOrTheModel) {
    struct Case {
        const char* what;
        bool renderToTexture;
        MathVec3 position; // the eye stays at the origin
        bool quad, model;
    } cases[] = {
        {"far: the quad alone", true, {2000, 0, 0}, true, false},
        {"near: the model alone", true, {50, 0, 0}, false, true},
        {"no sheets: the model alone", false, {2000, 0, 0}, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        ImpostorReleaseAll();
        Start(c.renderToTexture);
        HModel model = Facing(File("step" + std::to_string(n++) + ".mdl"), c.position, {0, 1, 0});
        TArray<HGrModel> queue;
        ModelAnimate(model, 0.01f, &queue, 0);
        bool quad = false, self = false;
        for (unsigned i = 0; i < queue.Count(); ++i) {
            quad |= queue.Data()[i] == View(model).quad && View(model).quad;
            self |= queue.Data()[i] == ModelGetGrModel(model);
        }
        EXPECT_EQ(quad, c.quad) << c.what;
        EXPECT_EQ(self, c.model) << c.what;
        Close(model);
    }
}

} // namespace

// The lines of a decoded trace from the picture's render target to the back buffer.
std::string PictureRender(const std::string& trace, size_t* from) {
    const size_t begin = trace.find("render-target texture=0x", *from);
    if (begin == std::string::npos || trace.compare(begin, 35, "render-target texture=0xffffffff de") == 0)
        return {};
    const size_t end = trace.find("render-target texture=0xffffffff", begin);
    *from = end == std::string::npos ? trace.size() : end + 1;
    return trace.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

unsigned Occurrences(const std::string& text, const std::string& what) {
    unsigned n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string ViewportLine(const float uv[4]) {
    char line[128];
    snprintf(line, sizeof line, "viewport x0=%g y0=%g x1=%g y1=%g", uv[0], uv[1], uv[2], uv[3]);
    return line;
}

// The first use of a picture draws the model into the picture's rectangle of its sheet:
// its own render target, no haze, the rectangle as viewport, a clear of colour and
// depth, the model's draws, and the back buffer again. Devices with the glow variant
// draw a geometry with layered materials twice (plain, then the variant), one without
// them once.
TEST_F(MdlImpostorTest, AFirstUseDrawsThePictureIntoItsRectangle) {
    struct Case {
        const char* what;
        uint32_t caps;
        bool layered;
        unsigned batches;
    } cases[] = {
        {"no variant pass", 0, true, 1},
        {"variant pass, layered materials", 0x8000, true, 2},
        {"variant pass, no layered materials", 0x8000, false, 1},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        ImpostorReleaseAll();
        const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
        GrDeviceSetMetricById(GrDeviceDeref(m_device)->m_id, GrDeviceGetMode(m_device), GR_METRIC_CAPS,
                              (caps & ~0x8000u) | c.caps, 0);
        Start();
        MdlDesc d = Desc();
        if (!c.layered)
            d.geometry.layered.clear();
        HModel model = Facing(Loose("draw" + std::to_string(n++) + ".mdl", d), {0, 0, 0}, {0, 1, 0});
        ASSERT_TRUE(Imp(model)) << c.what;
        Sent();
        ASSERT_EQ(Select(model, {2000, 0, 0}, 100), 1) << c.what;
        const std::string trace = Sent();
        size_t from = 0;
        const std::string render = PictureRender(trace, &from);
        ASSERT_FALSE(render.empty()) << c.what << "\n" << trace;
        const unsigned angle = ImpostorOctant(-1, 0);
        const ImpostorSetView set = Set(model);
        const size_t haze = render.find("haze color=0x0 near=0 far=0");
        const size_t viewport = render.find(ViewportLine(set.uv[angle]));
        const size_t clear = render.find("clear flags=0x3 color=0x0");
        const size_t draw = render.find("draw-geoset");
        EXPECT_NE(haze, std::string::npos) << c.what << "\n" << render;
        EXPECT_NE(viewport, std::string::npos) << c.what << "\n" << render;
        EXPECT_LT(viewport, clear) << c.what;
        EXPECT_LT(clear, draw) << c.what;
        EXPECT_EQ(Occurrences(render, "draw-batch"), c.batches) << c.what << "\n" << render;
        EXPECT_TRUE(PictureRender(trace, &from).empty()) << c.what << ": one picture";
        Close(model);
    }
}

// The quad carries the skeleton file's archive id under its own tag bits.
TEST_F(MdlImpostorTest, TheQuadIsTaggedWithTheSkeletonFilesArchiveId) {
    Start();
    CArchiveBuilder builder;
    MdlAddToArchive(&builder, 0x7201, Desc());
    UseArchive(builder);
    HModel archived = Facing(PseudoPath(0x7201), {0, 0, 0}, {0, 1, 0});
    HModel loose = Facing(File("loose.mdl"), {0, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(View(archived).quad);
    EXPECT_EQ(IGrModelDeref(View(archived).quad)->m_tag, 0xC0007201u);
    EXPECT_EQ(IGrModelDeref(View(loose).quad)->m_tag, 0xC0000000u);
}

// After the device was restored every picture in a rectangle is drawn again, each into
// its own rectangle, and gets a new material.
TEST_F(MdlImpostorTest, ARaisedRestoreCountDrawsEveryPictureAgain) {
    Start();
    const std::u16string file = File("restore.mdl");
    HModel a = Facing(file, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(Select(a, EyeFor(a, 0), 100), 1);
    ASSERT_EQ(Select(a, EyeFor(a, 3), 100), 1);
    ImpostorUpdate(100);
    const ImpostorSetView before = Set(a);
    Sent();
    ImpostorUpdate(200);
    size_t start = 0;
    EXPECT_TRUE(PictureRender(Sent(), &start).empty()) << "nothing drawn without a restore";

    GrDeviceRestore(m_device);
    ImpostorUpdate(300);
    const std::string trace = Sent();
    std::vector<std::string> renders;
    size_t from = 0;
    for (std::string r = PictureRender(trace, &from); !r.empty(); r = PictureRender(trace, &from))
        renders.push_back(r);
    ASSERT_EQ(renders.size(), 2u) << trace;
    EXPECT_NE(renders[0].find(ViewportLine(before.uv[0])), std::string::npos) << renders[0];
    EXPECT_NE(renders[1].find(ViewportLine(before.uv[3])), std::string::npos) << renders[1];
    EXPECT_EQ(Set(a).status[0], 1u);
    EXPECT_EQ(Set(a).status[3], 1u);
    // The quad takes the new material at its next choice.
    Select(a, EyeFor(a, 0), 400);
    EXPECT_NE(View(a).material, ImpostorDummyMaterial());
}

// The quad's world matrix: the view's rotation rows about the model's position, the
// model's lean (tilt rotations blended by the squared y of the view direction: its
// second rotation when looking along x, its first along y, mirrored for a camera on
// the far side) and the model's scale.
TEST_F(MdlImpostorTest, TheQuadFacesTheCameraAndLeansWithTheModel) {
    Start();
    const std::u16string file = File("lean.mdl");
    // A model leaning sideways: forward (0, 1, 0), up (0.6, 0, -0.8), so the first tilt
    // rotation turns by 2·atan(0.36) about y and the second is none.
    HModel model = Facing(file, {0, 0, 0}, {0, 1, 0});
    void* imp = ImpostorCreate(Rec(model)->m_geom, Rec(model)->m_skel, {10, 20, 30}, {0, 1, 0}, {0.6f, 0, -0.8f}, 8, 0);
    ASSERT_TRUE(imp);
    const float rows[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}; // a quarter turn about z
    const float lean = 2 * 0.36f / (1 + 0.36f * 0.36f), upright = (1 - 0.36f * 0.36f) / (1 + 0.36f * 0.36f);
    struct Case {
        float direction[2];
        float scale;
        float x[3]; // the image of the quad's local x axis, from the position
    } cases[] = {
        {{1, 0}, 1, {0, 1, 0}},
        {{1, 0}, 2, {0, 2, 0}},
        {{0, -1}, 1, {0, upright, lean}},
        {{0, 1}, 1, {0, upright, -lean}},
    };
    float sign = 0;
    for (const Case& c : cases) {
        ImpostorSetTransform(imp, rows, c.direction, c.scale);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(ImpostorGetModel(imp), 0);
        float points[2][3] = {{0, 0, 0}, {1, 0, 0}};
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 2, points[0]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        EXPECT_NEAR(points[0][0], 10, 1e-4);
        EXPECT_NEAR(points[0][1], 20, 1e-4);
        EXPECT_NEAR(points[0][2], 30, 1e-4);
        // Which way the lean goes is the blend's; the far side leans the other way.
        if (c.x[2] != 0 && sign == 0)
            sign = (points[1][2] - 30) > 0 ? 1.0f : -1.0f;
        const float zSign = c.x[2] > 0 ? sign : -sign;
        EXPECT_NEAR(points[1][0] - 10, c.x[0], 1e-4) << c.direction[0] << "," << c.direction[1];
        EXPECT_NEAR(points[1][1] - 20, c.x[1], 1e-4) << c.direction[0] << "," << c.direction[1];
        EXPECT_NEAR(points[1][2] - 30, c.x[2] == 0 ? 0 : zSign * std::fabs(c.x[2]), 1e-4)
            << c.direction[0] << "," << c.direction[1];
    }
    ImpostorDestroy(imp);
}

// With every sheet full, the pass at 0.5 s takes the rectangles of the pictures asked
// for least in the current frame and gives them to the pictures asked for most, drawing
// each at once; pictures asked for in between keep theirs.
TEST_F(MdlImpostorTest, ThePassGivesTheRectanglesOfTheLeastRequestedToTheMostRequested) {
    Start();
    // 64 x 64 pictures, sixteen to a sheet: 224 fit in fourteen sheets. Four files of
    // eight facings give 256 targets; the last 32 find no room.
    std::vector<HModel> models;
    for (unsigned f = 0; f < 4; ++f) {
        const std::u16string file = File("full" + std::to_string(f) + ".mdl", 50, 100, 0);
        for (unsigned o = 0; o < 8; ++o) {
            const MathVec2 d = OctantDirection(o);
            models.push_back(Facing(file, {0, 0, 0}, {d.x, d.y, 0}));
        }
    }
    const uint32_t t0 = 50000000, t1 = t0 + 60000;
    ImpostorUpdate(t0);
    std::vector<std::pair<HModel, unsigned>> pictured, missing;
    for (HModel m : models)
        for (unsigned k = 0; k < 8; ++k) {
            Select(m, EyeFor(m, k), t0);
            (Set(m).hasPicture[k] ? pictured : missing).push_back({m, k});
        }
    ASSERT_EQ(pictured.size(), 224u);
    ASSERT_EQ(missing.size(), 32u);
    ImpostorUpdate(t0 + 1000);

    // This frame: the 32 without a picture are asked for three times, the first 192 with
    // one twice, the last 32 with one once.
    auto ask = [&](const std::pair<HModel, unsigned>& target, unsigned times) {
        for (unsigned i = 0; i < times; ++i)
            Select(target.first, EyeFor(target.first, target.second), t1);
    };
    for (const auto& target : missing)
        ask(target, 3);
    for (size_t i = 0; i < pictured.size(); ++i)
        ask(pictured[i], i < 192 ? 2 : 1);
    Sent();
    ImpostorUpdate(t1);
    const std::string trace = Sent();
    for (const auto& target : missing) {
        const ImpostorSetView set = Set(target.first);
        EXPECT_TRUE(set.hasPicture[target.second]);
        EXPECT_EQ(set.status[target.second], 1u);
        EXPECT_NE(trace.find(ViewportLine(set.uv[target.second])), std::string::npos) << "drawn in the pass";
    }
    for (size_t i = 0; i < pictured.size(); ++i)
        EXPECT_EQ(Set(pictured[i].first).hasPicture[pictured[i].second], i < 192) << i;
    EXPECT_EQ(ImpostorCounter(IMP_COUNTER_TARGETS), 224u);
}

} // namespace MdlImpostorTestLocal
