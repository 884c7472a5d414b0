// Dx9FrameFixture: whole frames through the graphics core and the Direct3D 9 back
// end on the stand-in's rasteriser, for the suites that compare pictures with their
// golden PNGs. Every test starts from a fresh back end, id table and profile, so a
// picture does not depend on the tests before it; the back end's entry is tapped,
// so a test can keep the frame's command stream as decoded text.
#pragma once

#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLightLocal.h"
#include "Engine/Gr/GrLocal.h"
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

class Dx9FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9DropContexts();
        Dx9ClearHandlers();
        DxDeviceHooksReset();
        Dx9Startup();
        GrDdiSetEntry(DDI_INTERFACE_DX9, TapEntry);
        GrIdResetTable(); // the scene's ids, and with them its command stream, do not depend on earlier tests
        s_tapping = false;
        s_stream.clear();
        g_dxDeviceHooks.sleep = dx9test::NoSleep;
        g_dxDeviceHooks.addReportSection = dx9test::NoSection;
        g_dxDeviceHooks.inputMessage = dx9test::NoInput;
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile(Profile());
        PlatWindowResetModel();
        IDxDeviceResetWindowState();
        IDxDeviceResetReportSection();
        OsSetVersionForTests(0);
        m_aliveBefore = PlatD3d9AliveCount();
    }
    void TearDown() override {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            HandleClose(*it);
        m_handles.clear();
        if (m_device)
            HandleClose(m_device);
        m_device = nullptr;
        // The core's view snapshots, transform stacks and lights start afresh, as
        // they do for the core's own suites.
        GrViewShutdown();
        GrTransformStartup();
        GrLightStartup();
        Dx9DropContexts();
        DxBindResetForTests();
        dx9test::ClearBackEnd();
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

} // namespace dx9frame
