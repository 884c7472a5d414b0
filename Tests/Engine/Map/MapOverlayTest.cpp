// Map overlays on a loaded map: the shapes as created and as set, when a mesh is rebuilt and
// when it is not, what hidden and transparent overlays cost, the pulses' clock, the layer
// animation's colour and texture matrices against the formula worked by hand, the checks
// that guard the callers, and handles that outlive the map.
#include "Engine/Map/Map.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace MapOverlayTestLocal {

constexpr float kPi = 3.14159265358979f;

MapOverlayState State(HMapOverlay overlay) {
    MapOverlayState state{};
    EXPECT_TRUE(MapOverlayGetState(overlay, &state));
    return state;
}

class MapOverlayTest : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        ExeIoInitialize();
        m_lines.clear();
        LogAddSink(Sink);
        const std::string map = MapFileWriter()
                                    .Header()
                                    .Params(6144)
                                    .Body(MAP_KIND_TERRAIN, TerrainBloated::Flat(128, 128, 0).Body())
                                    .String();
        ASSERT_EQ(MapTestCreate("Overlay.map", map), 1);
        m_texture[0] = GrBuildSolidTexture(0xFFFF0000);
        m_texture[1] = GrBuildSolidTexture(0xFF00FF00);
        Camera(m_eye);
        Render(0); // the camera's first move is taken
    }
    void TearDown() override {
        for (HMapOverlay overlay : m_overlays)
            HandleCloseSafe(overlay);
        MapDestroy();
        for (HGrTexture texture : m_texture)
            HandleCloseSafe(texture);
        LogRemoveSink(Sink);
        GrViewTestBase::TearDown();
    }
public:
    // The camera over the origin, and the map told of it.
    void Camera(const float eye[3]) {
        const float target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        MapUpdate(0, eye, target, up, nullptr);
    }
    // One frame of the overlays alone: the models they add.
    std::vector<HGrModel> Render(float elapsed) {
        TArray<HGrModel> models(8);
        MapContext* map = MapGetContext();
        MapOverlayRender(&map->overlays, map, elapsed, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }
    HMapOverlay Circle(float radius, uint32_t layers = 1, const uint32_t* flags = nullptr) {
        m_overlays.push_back(MapOverlayCreateCircle(radius, layers, m_texture, flags));
        return m_overlays.back();
    }
    HMapOverlay Rect(const float rect[4]) {
        m_overlays.push_back(MapOverlayCreateRect(rect, 1, m_texture, nullptr));
        return m_overlays.back();
    }
    static void Place(HMapOverlay overlay, float x, float y, float d0 = 0, float d1 = 1, uint32_t hint = 0) {
        const float facing[2] = {d0, d1};
        MapOverlaySetPosition(overlay, MapPoint{x, y, 0, hint}, facing);
    }
    static bool Drawn(const std::vector<HGrModel>& models, HMapOverlay overlay) {
        const HGrModel model = State(overlay).model;
        return model && std::find(models.begin(), models.end(), model) != models.end();
    }
    static void Sink(int severity, const char16_t* text) {
        std::string narrow;
        for (const char16_t* c = text; *c; ++c)
            narrow.push_back((char)*c);
        m_lines.push_back(std::to_string(severity) + " " + narrow);
    }

    static inline std::vector<std::string> m_lines;
    const float m_eye[3] = {0, -600, -400};
    HGrTexture m_texture[2] = {};
    std::vector<HMapOverlay> m_overlays;
};

TEST_F(MapOverlayTest, ShapesAsCreatedAndAsSet) {
    struct Case {
        const char* what;
        void (*make)(MapOverlayTest* t, HMapOverlay* out);
        uint32_t circle;
        float radius;
        float rect[4];
        float texScale[2];
    };
    const Case cases[] = {
        {"a circle of 0.25 is made of radius 1",
         [](MapOverlayTest* t, HMapOverlay* out) { *out = t->Circle(0.25f); }, 1, 1.0f, {-1, -1, 1, 1}, {0.5f, 0.5f}},
        {"then set to 0.25, it keeps it",
         [](MapOverlayTest* t, HMapOverlay* out) {
             *out = t->Circle(0.25f);
             MapOverlaySetRadius(*out, 0.25f);
         },
         1, 0.25f, {-0.25f, -0.25f, 0.25f, 0.25f}, {2.0f, 2.0f}},
        {"a circle of 40", [](MapOverlayTest* t, HMapOverlay* out) { *out = t->Circle(40); }, 1, 40, {-40, -40, 40, 40},
         {0.0125f, 0.0125f}},
        {"a rectangle 0.5 wide is widened to 1",
         [](MapOverlayTest* t, HMapOverlay* out) {
             const float r[4] = {2, -3, 2.5f, 5};
             *out = t->Rect(r);
         },
         0, std::sqrt(1.0f + 64.0f) / 2, {2, -3, 3, 5}, {1.0f, -0.125f}},
        {"then set to the same rectangle, it keeps 0.5",
         [](MapOverlayTest* t, HMapOverlay* out) {
             const float r[4] = {2, -3, 2.5f, 5};
             *out = t->Rect(r);
             MapOverlaySetRect(*out, r);
         },
         0, std::sqrt(0.25f + 64.0f) / 2, {2, -3, 2.5f, 5}, {2.0f, -0.125f}},
        {"a circle set to a rectangle",
         [](MapOverlayTest* t, HMapOverlay* out) {
             const float r[4] = {-30, -40, 30, 40};
             *out = t->Circle(10);
             MapOverlaySetRect(*out, r);
         },
         0, 50, {-30, -40, 30, 40}, {1.0f / 60, -1.0f / 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMapOverlay overlay = nullptr;
        c.make(this, &overlay);
        ASSERT_TRUE(overlay);
        const MapOverlayState s = State(overlay);
        EXPECT_EQ(s.flags & 1, c.circle);
        EXPECT_FLOAT_EQ(s.radius, c.radius);
        EXPECT_EQ(std::vector<float>(s.rect, s.rect + 4), std::vector<float>(c.rect, c.rect + 4));
        EXPECT_FLOAT_EQ(s.texScale[0], c.texScale[0]);
        EXPECT_FLOAT_EQ(s.texScale[1], c.texScale[1]);
    }
}

// A mesh is rebuilt when its overlay moved or turned, or the camera moved; a rebuild that
// finds the same ground keeps the model.
TEST_F(MapOverlayTest, RebuildsFollowMovesOfTheOverlayAndOfTheCameraOnly) {
    HMapOverlay overlay = Circle(60);
    EXPECT_FALSE(Drawn(Render(0.1f), overlay)) << "no mesh until placed";
    Place(overlay, 100, 200);
    std::vector<HGrModel> models = Render(0.1f);
    ASSERT_TRUE(Drawn(models, overlay));
    const uint32_t firstHash = State(overlay).geometryHash;

    struct Step {
        const char* what;
        void (*change)(MapOverlayTest* t, HMapOverlay overlay);
        bool rebuild;
    } steps[] = {
        {"the same point and facing", [](MapOverlayTest*, HMapOverlay o) { Place(o, 100, 200); }, false},
        {"another path hint only", [](MapOverlayTest*, HMapOverlay o) { Place(o, 100, 200, 0, 1, 77); }, false},
        {"colour and alpha", [](MapOverlayTest*, HMapOverlay o) {
             MapOverlaySetColor(o, 0xC0102030);
             MapOverlaySetAlpha(o, 0x80);
         }, false},
        {"another facing", [](MapOverlayTest*, HMapOverlay o) { Place(o, 100, 200, 1, 0); }, true},
        {"another point", [](MapOverlayTest*, HMapOverlay o) { Place(o, 400, 200, 1, 0); }, true},
        {"a scale", [](MapOverlayTest*, HMapOverlay o) { MapOverlaySetScale(o, 0.5f); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(this, overlay);
        EXPECT_EQ((State(overlay).flags & 2) != 0, s.rebuild);
        EXPECT_TRUE(Drawn(Render(0.1f), overlay));
        EXPECT_EQ(State(overlay).flags & 2, 0u);
    }
    EXPECT_EQ(State(overlay).scale, 2.0f) << "the reciprocal of the caller's scale";
    EXPECT_NE(State(overlay).geometryHash, firstHash) << "the move to x 400 took other ground";

    // The camera moved: every shown overlay is asked again; on the same ground the model stays.
    const HGrModel before = State(overlay).model;
    const float eye[3] = {10, -700, -450};
    Camera(eye);
    EXPECT_EQ(MapGetContext()->overlays.rebuild, 1u);
    EXPECT_TRUE(Drawn(Render(0.1f), overlay));
    EXPECT_EQ(MapGetContext()->overlays.rebuild, 0u);
    EXPECT_EQ(State(overlay).model, before) << "the same geometry keeps its model";
}

// Hidden overlays and those of alpha 0 are neither rebuilt, drawn nor animated.
TEST_F(MapOverlayTest, HiddenAndTransparentOverlaysCostNothing) {
    const uint32_t pulse = MAP_OVERLAY_LAYER_ALPHA_PULSE;
    struct Case {
        const char* what;
        void (*quiet)(HMapOverlay overlay);
        void (*loud)(HMapOverlay overlay);
    } cases[] = {
        {"hidden", MapOverlayHide, MapOverlayShow},
        {"alpha 0", [](HMapOverlay o) { MapOverlaySetAlpha(o, 0); }, [](HMapOverlay o) { MapOverlaySetAlpha(o, 255); }},
        {"colour of alpha 0", [](HMapOverlay o) { MapOverlaySetColor(o, 0x00FFFFFF); },
         [](HMapOverlay o) { MapOverlaySetColor(o, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HMapOverlay overlay = Circle(50, 1, &pulse);
        Place(overlay, 0, 0);
        ASSERT_TRUE(Drawn(Render(0.25f), overlay));
        CIGrModel* model = IGrModelDeref(State(overlay).model);
        c.quiet(overlay);
        const uint32_t color = model->m_submodel[0].color;
        Place(overlay, 300, 0);
        EXPECT_TRUE(Render(0.25f).empty());
        EXPECT_NE(State(overlay).flags & 2, 0u) << "the move waits";
        EXPECT_EQ(model->m_submodel[0].color, color) << "the pulse did not run";
        c.loud(overlay);
        EXPECT_TRUE(Drawn(Render(0.25f), overlay));
        EXPECT_EQ(State(overlay).flags & 2, 0u);
        HandleClose(overlay);
        m_overlays.pop_back();
    }
}

// The pulses' clock runs while overlays exist and starts again at 0 once none is left; the
// creator's close takes the overlay out of the next frame.
TEST_F(MapOverlayTest, TheClockRestartsWithNoOverlayAndAClosedOverlayLeavesTheScene) {
    MapOverlayManager* manager = &MapGetContext()->overlays;
    HMapOverlay a = Circle(30), b = Circle(30);
    Place(a, 0, 0);
    Place(b, 200, 0);
    std::vector<HGrModel> models = Render(0.5f);
    EXPECT_TRUE(Drawn(models, a) && Drawn(models, b));
    Render(0.25f);
    EXPECT_DOUBLE_EQ(manager->time, 0.75);
    const HGrModel aModel = State(a).model;
    HandleClose(a);
    m_overlays.erase(m_overlays.begin());
    models = Render(0.25f);
    EXPECT_EQ(std::find(models.begin(), models.end(), aModel), models.end());
    EXPECT_TRUE(Drawn(models, b));
    EXPECT_DOUBLE_EQ(manager->time, 1.0);
    HandleClose(b);
    m_overlays.clear();
    EXPECT_TRUE(Render(0.25f).empty());
    EXPECT_EQ(manager->time, 0.0);
    HMapOverlay c = Circle(30);
    Place(c, 0, 0);
    Render(0.125f);
    EXPECT_DOUBLE_EQ(manager->time, 0.125) << "a new overlay's pulses start at phase 0";
}

// The layer animation, worked by hand from the formula: the alpha pulse on the mesh colour;
// the texture matrix of each layer maps a world point p to
//   u = sx (s dx + c dy) + 0.5,  v = sy (-c dx + s dy) + 0.5,
// with d = p - the overlay's centre, (c, s) the facing or the rotation at time t, and (sx,
// sy) the texture scale (times the scale pulse), seen through the camera's view.
TEST_F(MapOverlayTest, LayerAnimationFollowsTheFormula) {
    const uint32_t flags[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE | MAP_OVERLAY_LAYER_ROTATION,
                               MAP_OVERLAY_LAYER_SCALE_PULSE};
    HMapOverlay overlay = Circle(80, 2, flags);
    const MapOverlayParam params[] = {{0, 0, 0.8f}, {0, 2, 0.25f}, {0, 6, 1.5f}, {1, 3, 0.3f}, {1, 5, 0.75f}};
    MapOverlaySetParams(overlay, 5, params);
    MapOverlaySetColor(overlay, 0xC8336699);
    Place(overlay, 150, -50, 0.6f, 0.8f);
    const float times[] = {0.4f, 1.1f, 2.9f};
    double t = 0;
    GrMatrix view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    for (float step : times) {
        t += step;
        SCOPED_TRACE(t);
        ASSERT_TRUE(Drawn(Render(step), overlay));
        CIGrModel* model = IGrModelDeref(State(overlay).model);
        const double v = std::cos(t * 0.25 * 2 * kPi);
        const uint32_t alpha = (uint32_t)std::lround((1 - (v + 1) * 0.8 * 0.5) * 0xC8);
        EXPECT_NEAR((double)(model->m_submodel[0].color >> 24), (double)alpha, 1.0);
        EXPECT_EQ(model->m_submodel[0].color & 0xFFFFFF, 0x336699u);
        ASSERT_GE(model->m_texture.Count(), 2u);
        for (unsigned layer = 0; layer < 2; ++layer) {
            double c = 0.6, s = 0.8, sx = 0.5 / 80, sy = 0.5 / 80;
            if (layer == 0) {
                c = std::cos(t * 1.5);
                s = std::sin(t * 1.5);
            } else {
                const double pulse = 2 / (2 - (std::cos(t * 0.75 * 2 * kPi) + 1) * 0.3);
                sx *= pulse;
                sy *= pulse;
            }
            const GrMatrix& m = model->m_texture[layer];
            const float points[3][3] = {{150, -50, 0}, {190, -20, -7}, {90, -110, 3}};
            for (const auto& p : points) {
                float camera[3];
                for (unsigned r = 0; r < 3; ++r)
                    camera[r] = view.m[r][0] * p[0] + view.m[r][1] * p[1] + view.m[r][2] * p[2] + view.m[r][3];
                float tex[2];
                for (unsigned r = 0; r < 2; ++r)
                    tex[r] = m.m[r][0] * camera[0] + m.m[r][1] * camera[1] + m.m[r][2] * camera[2] + m.m[r][3];
                const double dx = p[0] - 150.0, dy = p[1] + 50.0;
                EXPECT_NEAR(tex[0], sx * (s * dx + c * dy) + 0.5, 1e-4) << layer << " u at " << p[0];
                EXPECT_NEAR(tex[1], sy * (-c * dx + s * dy) + 0.5, 1e-4) << layer << " v at " << p[0];
            }
        }
    }
}

// A rectangle's mesh is the ground under its quad turned by the facing: a long thin one laid
// along x and then along y covers other ground.
TEST_F(MapOverlayTest, ARectangleIsLaidAlongItsFacing) {
    const float r[4] = {-400, -20, 400, 20};
    HMapOverlay overlay = Rect(r);
    Place(overlay, 0, 0, 0, 1);
    ASSERT_TRUE(Drawn(Render(0.1f), overlay));
    const uint32_t along = State(overlay).geometryHash;
    Place(overlay, 0, 0, 1, 0);
    ASSERT_TRUE(Drawn(Render(0.1f), overlay));
    EXPECT_NE(State(overlay).geometryHash, along) << "turned a quarter, the quad covers other cells";
}

// A rectangle's texture lies along its sides however it faces: the world points of its
// local corners map to the texture's corners, (x0, y0) to (0, 1) and (x1, y1) to (1, 0).
TEST_F(MapOverlayTest, ARectanglesTextureFollowsItsFacing) {
    const float r[4] = {-60, -20, 100, 40};
    HMapOverlay overlay = Rect(r);
    const GrMatrix view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    const float facings[][2] = {{0, 1}, {1, 0}, {0.6f, 0.8f}, {-0.8f, 0.6f}, {0, -1}};
    for (const auto& f : facings) {
        SCOPED_TRACE(testing::Message() << "facing " << f[0] << ", " << f[1]);
        Place(overlay, 30, 50, f[0], f[1]);
        ASSERT_TRUE(Drawn(Render(0.1f), overlay));
        const GrMatrix& m = IGrModelDeref(State(overlay).model)->m_texture[0];
        const struct {
            float local[2], uv[2];
        } corners[] = {{{-60, -20}, {0, 1}}, {{100, 40}, {1, 0}}, {{-60, 40}, {0, 0}}, {{100, -20}, {1, 1}}};
        for (const auto& k : corners) {
            const float world[3] = {30 + f[1] * k.local[0] - f[0] * k.local[1], 50 + f[0] * k.local[0] + f[1] * k.local[1], 0};
            float camera[3];
            for (unsigned i = 0; i < 3; ++i)
                camera[i] = view.m[i][0] * world[0] + view.m[i][1] * world[1] + view.m[i][2] * world[2] + view.m[i][3];
            for (unsigned i = 0; i < 2; ++i)
                EXPECT_NEAR(m.m[i][0] * camera[0] + m.m[i][1] * camera[1] + m.m[i][2] * camera[2] + m.m[i][3], k.uv[i],
                            1e-4)
                    << "corner " << k.local[0] << ", " << k.local[1] << " coordinate " << i;
        }
    }
}

TEST_F(MapOverlayTest, TheCallersChecks) {
    const uint32_t pulse[2] = {MAP_OVERLAY_LAYER_ALPHA_PULSE, MAP_OVERLAY_LAYER_ALPHA_PULSE};
    HMapOverlay overlay = Circle(20, 2, pulse);
    const MapOverlayParam sameRates[] = {{0, 2, 1.0f}, {1, 2, 1.0f}};
    MapOverlaySetParams(overlay, 2, sameRates); // alike: validated
    const MapOverlayParam otherRate[] = {{1, 2, 3.0f}};
    EXPECT_ASSERT_DEATH(MapOverlaySetParams(overlay, 1, otherRate), "validated");
    const MapOverlayParam deep[] = {{0, 0, 1.5f}, {1, 0, 1.5f}};
    EXPECT_ASSERT_DEATH(MapOverlaySetParams(overlay, 2, deep), "validated");
    const MapOverlayParam noLayer[] = {{2, 0, 0.5f}};
    EXPECT_ASSERT_DEATH(MapOverlaySetParams(overlay, 1, noLayer), "ptr->layerIndex < m_layerArray.Count()");
    const MapOverlayParam noParam[] = {{0, 7, 0.5f}};
    EXPECT_ASSERT_DEATH(MapOverlaySetParams(overlay, 1, noParam), "ptr->param < MAP_OVERLAY_PARAMS");
    EXPECT_ASSERT_DEATH(MapOverlaySetScale(overlay, 1.5f), "scale <= 1.0f");
    EXPECT_ASSERT_DEATH(MapOverlaySetLayerTexture(overlay, 2, m_texture[0]), "layerIndex < m_layerArray.Count()");
    EXPECT_ASSERT_DEATH(MapOverlayGetLayerTexture(overlay, 2), "index < m_count");
    const float empty[4] = {5, 5, 5, 9};
    EXPECT_ASSERT_DEATH(MapOverlayCreateRect(empty, 1, m_texture, nullptr), "!MathRectIsEmpty(rect)");
}

// A layer's texture: the overlay keeps its own reference, hands out new ones, and a new
// texture rebuilds the material the model draws with.
TEST_F(MapOverlayTest, LayerTexturesAreTheOverlaysOwn) {
    HMapOverlay overlay = Circle(40);
    Place(overlay, 0, 0);
    ASSERT_TRUE(Drawn(Render(0.1f), overlay));
    HGrTexture got = MapOverlayGetLayerTexture(overlay, 0);
    ASSERT_TRUE(got);
    EXPECT_NE(got, m_texture[0]) << "a new handle";
    EXPECT_EQ(GrTextureDataOf(got), GrTextureDataOf(m_texture[0]));
    HandleClose(got);
    const HGrMaterial before = State(overlay).material;
    MapOverlaySetLayerTexture(overlay, 0, m_texture[1]);
    const MapOverlayState s = State(overlay);
    EXPECT_NE(s.material, before);
    EXPECT_NE(s.flags & 2, 0u);
    got = MapOverlayGetLayerTexture(overlay, 0);
    EXPECT_EQ(GrTextureDataOf(got), GrTextureDataOf(m_texture[1]));
    HandleClose(got);
    HandleClose(m_texture[1]);
    m_texture[1] = nullptr;
    EXPECT_TRUE(Drawn(Render(0.1f), overlay)) << "the overlay's own reference keeps the texture";
}

// The map ends before its overlays' owners close them: the overlays are let go with one log
// line, their handles stay safe (the sanitizer watches), and every call on them does nothing.
TEST_F(MapOverlayTest, HandlesOutliveTheMapSafely) {
    HMapOverlay a = Circle(30), b = Circle(30);
    Place(a, 0, 0);
    Place(b, 100, 0);
    ASSERT_TRUE(Drawn(Render(0.1f), a));
    m_lines.clear();
    MapDestroy();
    EXPECT_EQ(m_lines, std::vector<std::string>{"2 Map: 2 overlays still open when the map ended; released from the map"});
    for (HMapOverlay overlay : {a, b}) {
        const MapOverlayState s = State(overlay);
        EXPECT_FALSE(s.listed);
        EXPECT_EQ(s.model, nullptr);
        EXPECT_EQ(s.geoset, nullptr);
        EXPECT_EQ(s.material, nullptr);
    }
    MapSeamClearCalls();
    Place(a, 5, 5);
    MapOverlaySetColor(a, 0xFF000000);
    MapOverlaySetAlpha(a, 3);
    MapOverlayHide(a);
    MapOverlayShow(a);
    MapOverlaySetScale(a, 0.5f);
    MapOverlaySetRadius(a, 9);
    const float r[4] = {0, 0, 4, 4};
    MapOverlaySetRect(a, r);
    MapOverlaySetLayerTexture(a, 0, m_texture[1]);
    const MapOverlayParam p[] = {{0, 0, 0.25f}};
    MapOverlaySetParams(a, 1, p);
    EXPECT_EQ(MapOverlayGetLayerTexture(a, 0), nullptr);
    EXPECT_EQ(State(a).color, 0xFFFFFFFFu) << "nothing changed";
    EXPECT_EQ(State(a).radius, 30.0f);
    EXPECT_EQ(MapSeamCallCount(), 0u) << "not taken for the empty world's";
    HandleClose(a);
    HandleClose(b);
    m_overlays.clear();
    // A new map starts with an empty list and its own clock.
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    EXPECT_EQ(MapGetContext()->overlays.head, nullptr);
}

} // namespace MapOverlayTestLocal
