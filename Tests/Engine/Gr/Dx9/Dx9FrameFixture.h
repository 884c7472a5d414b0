// Dx9FrameFixture: whole frames through the graphics core and the Direct3D 9 back
// end on the stand-in's rasteriser, for the suites that compare pictures with their
// golden PNGs. Every test starts from a fresh back end, id table and profile, so a
// picture does not depend on the tests before it; the back end's entry is tapped,
// so a test can keep the frame's command stream as decoded text.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrStage.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/GrCmdDecoder.h"
#include "Tests/Fixtures/ImgCorpus.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace dx9frame {

inline constexpr uint32_t kWidth = 160, kHeight = 120;

// The back end's entry with a tap: while tapping, every buffer the core hands over is
// kept as decoded text on its way to the back end.
inline bool s_tapping;
inline std::string s_stream;
inline uint32_t TapEntry(uint32_t contextIndex, uint32_t byteCount, const void* buffer) {
    if (s_tapping && buffer)
        s_stream += GrCmdDecode(buffer, byteCount);
    return Dx9DdiExecute(contextIndex, byteCount, buffer);
}

// A fresh back end with the entry tapped (see dx9test::StartCoreBackEnd).
inline void StartFrameBackEnd(const char* profile) {
    dx9test::StartCoreBackEnd(profile);
    GrDdiSetEntry(DDI_INTERFACE_DX9, TapEntry);
    s_tapping = false;
    s_stream.clear();
}
// Ends what StartFrameBackEnd began: the tap goes and the entry is the back end's own
// again, as the start-up installs it, so no suite after this one calls into the tap.
inline void EndCoreBackEnd() {
    if (GrDdiGetEntry(DDI_INTERFACE_DX9) == TapEntry)
        GrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    s_tapping = false;
    s_stream.clear();
    dx9test::EndCoreBackEnd();
}

class Dx9FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StartFrameBackEnd(Profile());
        m_aliveBefore = PlatD3d9AliveCount();
    }
    void TearDown() override {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        m_handles.clear();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        EndCoreBackEnd();
    }
    virtual const char* Profile() const { return m_profile ? m_profile : "minimal"; }
    const char* m_profile = nullptr; // a test that runs both profiles switches here

    // A windowed device of kWidth x kHeight; null (after a failed expectation) if
    // it cannot be had.
    HGrDevice OpenDevice() {
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        EXPECT_NE(m_device, nullptr);
        if (!m_device)
            return nullptr;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        return m_device;
    }
    // Keeps the model until the test ends, placed at the origin of the world and
    // under the current view.
    void Keep(HGrModel model) {
        m_handles.push_back(model);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetView(model);
    }
    // One frame of the models on a cleared background, captured.
    std::vector<uint32_t> DrawFrame(const std::vector<HGrModel>& models, uint32_t background) {
        std::vector<uint32_t> pixels(kWidth * kHeight, 0);
        GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, background);
        GrDeviceRender(m_device, (unsigned)models.size(), models.data(), 0);
        const uint32_t dims[2] = {kWidth, kHeight};
        GrDeviceCapture(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDeviceEndFrame(m_device);
        return pixels;
    }
    // The picture against its golden PNG (relative to the source tree).
    // QV_MILESTONE_PNG=<path> also writes <path>-<name>.png.
    // The picture is the target's colour, written opaque: the back buffer's alpha says
    // nothing a viewer should show.
    static void ExpectPicture(const std::vector<uint32_t>& pixels, const std::string& golden, const char* name) {
        const std::vector<uint8_t> bytes = D3dOpaqueBytes(pixels);
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out) {
            EXPECT_TRUE(
                PlatWindowWritePng((std::string(out) + "-" + name + ".png").c_str(), bytes.data(), kWidth, kHeight));
        }
        EXPECT_EQ(D3dCompareGolden(golden, bytes, kWidth, kHeight, false), "") << name;
    }

    HGrDevice m_device = nullptr;
    std::vector<void*> m_handles;
    UINT m_aliveBefore = 0;
};

// A texture of the image corpus (ImgCorpus kinds).
inline HGrTexture CorpusTexture(unsigned kind, unsigned size, uint32_t seed) {
    const std::vector<uint32_t> pixels = ImgCorpusMake(kind, size, seed);
    const ImgDims dims = {size, size};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    memcpy(bits[0], pixels.data(), pixels.size() * 4);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageFree(bits);
    return texture;
}

inline constexpr uint32_t kMilestoneBackground = 0xFF8090A0;

// The milestone scene: a textured box lit by a directional light (with its ambient
// colour) and a point light, behind an alpha-blended pane, in distance haze. Sets the
// camera, the lights and the haze and answers the models; everything made is kept in
// handles.
inline std::vector<HGrModel> MilestoneScene(HGrDevice device, std::vector<void*>* handles) {
    HGrTexture boxTexture = CorpusTexture(IMG_CORPUS_PHOTO, 16, 6);
    HGrTexture glass = CorpusTexture(IMG_CORPUS_ALPHA_RAMP, 16, 4);
    handles->push_back(boxTexture);
    handles->push_back(glass);
    const uint32_t litOp = GR_TEXOP_LOAD, litFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_VERTEX_COLOR;
    HGrMaterial boxMaterial = GrMaterialCreate(1, &boxTexture, &litOp, &litFlags, nullptr, nullptr, 0, 0);
    const uint32_t blendOp = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    HGrMaterial glassMaterial = GrMaterialCreate(1, &glass, &blendOp, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(boxMaterial && glassMaterial);
    handles->push_back(boxMaterial);
    handles->push_back(glassMaterial);
    const float mn[3] = {-1, -1, 0}, mx[3] = {1, 1, 2};
    HGrGeoset box = GrBuildBoxGeoset(mn, mx);
    EXPECT_NE(box, nullptr);
    handles->push_back(box);

    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFF0E0, 1);
    const float down[3] = {-0.3f, 0.5f, -0.8f};
    GrLightSetDirection(sun, down, 0);
    GrLightSetSecondaryColor(sun, 0x303040, 1);
    HGrLight lamp = GrLightCreate(GR_LIGHT_OMNI, 0x40A0FF, 1);
    const float at[3] = {2.5f, -2, 1};
    GrLightSetPosition(lamp, at, 0);
    GrLightSetRange(lamp, 1, 6);
    handles->push_back(sun);
    handles->push_back(lamp);

    // The view and projection are the scene's own: both build on the stacks' tops, which
    // whatever drew before (the frame system's ortho, a game loop's camera) may have left.
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float eye[3] = {3, -5, 5}, target[3] = {0, 0, 0.8f}, up[3] = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    const float frustum[4] = {-60, -45, 60, 45};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 100);
    GrDeviceSetHaze(device, kMilestoneBackground, 4, 14);

    std::vector<HGrModel> models;
    const void* geometry = box;
    HGrModel boxModel = GrModelCreate(1, &geometry, &boxMaterial, nullptr, nullptr);
    const float rect[4] = {-1.5f, -1, 0.5f, 1};
    HGrModel pane = GrBuildRectModel(rect, 0, 1, glassMaterial);
    EXPECT_TRUE(boxModel && pane);
    for (HGrModel model : {boxModel, pane}) {
        handles->push_back(model);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (model == pane) { // upright (half a turn about x), between the camera and the box
            const float place[3] = {0, -2, 2.5f}, xAxis[3] = {1, 0, 0}, halfTurn = 3.1415927f;
            GrTransformTranslate(GR_TRANSFORM_WORLD, place);
            GrTransformRotate(GR_TRANSFORM_WORLD, halfTurn, xAxis);
        }
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetView(model);
        models.push_back(model);
    }
    GrModelsSetCurrentLightZone((unsigned)models.size(), models.data());
    return models;
}

} // namespace dx9frame
