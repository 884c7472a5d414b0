// Post-processing end to end on the recording device: one scene (a lit box and an
// overlay quad) drawn through PostProcRender for each mix of effects; the decoded
// command stream of the frame, with the constants the back end reads at each draw,
// equals its golden text (written with QV_UPDATE_GOLDEN=1, then read by a person once).
#include "Tests/Engine/Services/PostProc/PostProcDeviceFixture.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <functional>
#include <vector>

namespace postproc {
namespace {

struct Mix {
    const char* name;
    std::function<void()> set;
    bool overlay;
};

class PostProcRenderTest : public PostProcDeviceTest {
protected:
    void TearDown() override {
        DropScene();
        PostProcDeviceTest::TearDown();
    }
    // Everything of one case goes, so the next starts from a fresh device and ids.
    void Close() {
        DropScene();
        PostProcDeviceTest::TearDown();
    }
    // A box lit by one directional light, and a quad drawn over the effects.
    void MakeScene() {
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        HGrGeoset box = GrBuildBoxGeoset(lo, hi);
        HGrMaterial grey = GrBuildSolidMaterial(0xFF808080, 0, 0);
        const void* geometry = box;
        m_scene = GrModelCreate(1, &geometry, &grey, nullptr, nullptr);
        HandleClose(box);
        HandleClose(grey);
        m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFFFFFFF, 1.0f);
        const float direction[3] = {0, 0, 1};
        GrLightSetDirection(m_light, direction, 0);
        GrLightEnable(m_light);
        const float rect[4] = {0.1f, 0.1f, 0.3f, 0.2f};
        HGrMaterial white = GrBuildSolidMaterial(0xFFFFFFFF, 0, 0);
        m_overlay = GrBuildRectModel(rect, 0.5f, 1, white);
        HandleClose(white);
        for (HGrModel model : {m_scene, m_overlay}) {
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(model, 0);
            GrModelSetView(model);
        }
    }
    void DropScene() {
        for (void* handle : {(void*)m_scene, (void*)m_overlay, (void*)m_light})
            if (handle)
                HandleClose(handle);
        m_scene = m_overlay = nullptr;
        m_light = nullptr;
    }
    // One frame through the service, as decoded text.
    std::string Frame(bool overlay) {
        TArray<HGrModel> models, overlays;
        ArrayAdd(&models, m_scene);
        ArrayAdd(&overlays, m_overlay);
        PostProcUpdate(1.0f / 60.0f);
        s_stream.clear();
        PostProcRender(&models, overlay ? &overlays : nullptr, 1, 0xFF112233);
        GrDeviceEndFrame(nullptr);
        // The fallback quad is drawn, never added to the caller's list.
        EXPECT_EQ(1u, models.Count());
        return s_stream;
    }

    HGrModel m_scene = nullptr, m_overlay = nullptr;
    HGrLight m_light = nullptr;
};

TEST_F(PostProcRenderTest, EachMixOfEffectsGivesItsGoldenStream) {
    const Mix mixes[] = {
        {"Bloom", [] { PostProcSetBloom(0.5f, 0); }, true},
        {"BloomSmoothAdd", [] { PostProcSetBloom(0.5f, 1); }, true},
        {"SaturationOnly", [] { PostProcSetBaseTint(0.0f, 0xFFFFFFFF, 0.5f); }, true},
        {"Tint", [] { PostProcSetBaseTint(0.6f, 0xFF4080C0, 0.9f); }, true},
        {"DistortionWithBloom",
         [] {
             PostProcSetBloom(0.25f, 0);
             PostProcSetDistort(0.03f, 2.0f, 1.0f);
             PostProcFadeIn(0.0f);
         },
         true},
        {"MotionBlur",
         [] {
             PostProcSetMotionBlur(0.4f, 1.2f);
             PostProcFadeIn(0.0f);
         },
         true},
        {"OverlayOnly", [] {}, true},
        {"Nothing", [] {}, false},
    };
    for (const Mix& mix : mixes) {
        SCOPED_TRACE(mix.name);
        GrIdResetTable();
        ASSERT_TRUE(OpenCapable(64, 48));
        PostProcInit();
        MakeScene();
        mix.set();
        ExpectGolden(mix.name, Frame(mix.overlay));
        Close();
    }
}

// The motion blur blends last frame's scene copy: the copy into target 3 follows the
// blur in every frame, so the second frame samples what the first left there.
TEST_F(PostProcRenderTest, MotionBlurCopiesTheSceneAfterBlending) {
    ASSERT_TRUE(OpenCapable(64, 48));
    PostProcInit();
    MakeScene();
    PostProcSetMotionBlur(0.4f, 1.0f);
    PostProcFadeIn(0.0f);
    for (int frame = 0; frame < 2; ++frame) {
        const std::string stream = Frame(false);
        const size_t draw = stream.rfind("draw-batch"), copy = stream.find("copy-back-buffer");
        ASSERT_NE(std::string::npos, copy);
        EXPECT_LT(draw, copy) << "the blurred frame is what gets copied";
        EXPECT_EQ(std::string::npos, stream.find("copy-back-buffer", copy + 1)) << "one copy a frame";
    }
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The passes run only with shader detail, debug mode 0 or 1 and a device that can
// post-process; otherwise the scene goes straight to the back buffer, with the grey
// quad for a bloom (not in the other debug modes) and without the overlay list.
TEST_F(PostProcRenderTest, PassesNeedShaderDetailPlainDebugModeAndSupport) {
    struct Case {
        const char* what;
        uint32_t caps, shaderDetail;
        unsigned debugMode;
        bool passes, quad;
    };
    const Case cases[] = {
        {"all there", kCapable, 3, 0, true, false},        {"debug mode 1", kCapable, 3, 1, true, false},
        {"no shader detail", kCapable, 0, 0, false, true}, {"debug mode 2", kCapable, 3, 2, false, false},
        {"no support", 0x80000, 3, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrIdResetTable();
        ASSERT_TRUE(Open(c.caps, 0x2000000, 64, 48));
        SetMetric(GR_METRIC_SHADER_DETAIL, c.shaderDetail);
        GrDeviceSetDebugMode(nullptr, c.debugMode);
        PostProcInit();
        MakeScene();
        PostProcSetBloom(0.5f, 0);
        const std::string stream = Frame(true);
        // Only the passes bind a target without the depth buffer.
        EXPECT_EQ(c.passes, stream.find(" depth=0\n") != std::string::npos);
        EXPECT_EQ(c.quad, stream.find("color=0x9f9f9f9f") != std::string::npos);
        if (!c.passes) {
            // The scene and at most the quad: the overlay list is not drawn.
            EXPECT_EQ(c.quad ? 2u : 1u, Count(stream, "draw-geoset"));
        }
        Close();
    }
}

} // namespace
} // namespace postproc
