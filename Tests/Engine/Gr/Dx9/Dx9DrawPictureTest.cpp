// Draw batches through the real shader objects, the generated vertex shaders and
// the stand-in's rasteriser: what the draws leave in the back buffer, read back by
// the capture command.
#include "Tests/Engine/Gr/Dx9/Dx9DrawFixture.h"
#include "Tests/Engine/Gr/Dx9/Dx9ShaderFixture.h"

#include <cmath>
#include <vector>

namespace Dx9DrawPictureTestLocal {

namespace {

using dx9draw::Batch;
using dx9test::End;
using dx9test::Passes;
using dx9test::s_core;
using dx9test::s_shaders;
using dx9test::Stage;

constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kBackground = 0xFF000000;

int Metric(uint32_t, unsigned metric, uint32_t* value) {
    if (metric == GR_METRIC_WIDTH || metric == GR_METRIC_HEIGHT) {
        *value = metric == GR_METRIC_WIDTH ? kWidth : kHeight;
        return 1;
    }
    return 0;
}

// The back buffer as the capture command hands it over (A8R8G8B8 or X8R8G8B8).
std::vector<uint32_t> s_picture;
void KeepPicture(void*, uint32_t, const uint32_t*, const void* sourceBits, uint32_t, const uint32_t sourceDims[2],
                 uint32_t sourcePitch) {
    s_picture.assign((size_t)sourceDims[0] * sourceDims[1], 0);
    if (!sourceBits)
        return;
    for (uint32_t y = 0; y < sourceDims[1]; ++y)
        memcpy(&s_picture[(size_t)y * sourceDims[0]], (const uint8_t*)sourceBits + (size_t)y * sourcePitch,
               4 * (size_t)sourceDims[0]);
}

class Dx9DrawPictureTest : public dx9test::ShaderTest {
protected:
    void SetUp() override {
        ShaderTest::SetUp();
        DxTargetRegister();
        DxDrawRegister();
        DxDrawShaderOpsReset();
        dx9draw::s_draw = dx9draw::DrawScript{};
        // A camera at the origin looking down +z: 90 degrees wide, depth 1 to 100.
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        memcpy(dx9draw::s_draw.view, identity, sizeof(identity));
        const float n = 1.0f, f = 100.0f;
        const float projection[4][4] = {
            {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, -n * f / (f - n), 0}};
        memcpy(dx9draw::s_draw.projection, projection, sizeof(projection));
        m_table[DDI_CB_TEXTURE_SET_GET] = (DdiCallback)dx9draw::TextureSetGet;
        m_table[DDI_CB_VIEW_DEVICE_MATRICES] = (DdiCallback)dx9draw::ViewMatrices;
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)Metric;
        s_core.matrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        s_picture.clear();
    }
    void TearDown() override {
        DxDrawShaderOpsReset();
        ShaderTest::TearDown();
    }
    static uint32_t Execute(Batch& batch) {
        const std::vector<uint8_t>& bytes = batch.Bytes();
        uint32_t consumed = 0;
        return Dx9DdiDispatch(dx9test::kContext, Dx9GetContext(dx9test::kContext), bytes.data(), (uint32_t)bytes.size(),
                              &consumed);
    }
    static void Capture() {
        std::vector<uint8_t> record = dx9test::Record(DDI_CMD_CAPTURE, DdiCapture::SIZE);
        DdiPutPtr(record.data(), DdiCapture::FILL_PTR, (const void*)KeepPicture);
        ASSERT_EQ(Run(record), (uint32_t)DDI_OK);
        ASSERT_EQ(s_picture.size(), (size_t)kWidth * kHeight);
    }
    static uint32_t At(uint32_t x, uint32_t y) { return s_picture[(size_t)y * kWidth + x] | 0xFF000000; }
    // A square of two triangles at depth z, from (x0, y0) to (x1, y1), facing the camera.
    static dx9test::Geoset Square(float x0, float y0, float x1, float y1, float z) {
        dx9test::Geoset g;
        g.fvf = GR_FVF_POSITION;
        g.vertexCount = g.verticesInUse = 4;
        const float p[4][3] = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
        g.vertices.assign((const uint8_t*)p, (const uint8_t*)p + sizeof(p));
        g.indices = {0, 1, 2, 0, 2, 3};
        return g;
    }
};

TEST_F(Dx9DrawPictureTest, AMaterialsGeneratedShaderDrawsTheSquareWhereTheCameraSeesIt) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->backBufferWidth, kWidth);
    s_core.geosets[1] = Square(-1, -1, 1, 1, 4); // a quarter of the view's width and height
    s_shaders.shaders[3] = Passes({{Stage(-1, 0, GR_TEXOP_CURRENT, GR_ARG1_CONSTANT), End(0)}});
    ASSERT_EQ(Run(dx9test::Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR | GR_CLEAR_DEPTH, kBackground})),
              (uint32_t)DDI_OK);
    Batch batch;
    batch.State(3, 0x20000).Geoset({.geoset = 1, .color = 0xFF20C040});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    Capture();
    EXPECT_EQ(At(80, 60), 0xFF20C040u) << "the centre shows the draw colour";
    EXPECT_EQ(At(5, 5), kBackground);
    EXPECT_EQ(At(155, 115), kBackground);
    // The square covers x 60..99 and y 45..74 (a quarter around the centre).
    EXPECT_EQ(At(61, 46), 0xFF20C040u);
    EXPECT_EQ(At(58, 60), kBackground);
    EXPECT_EQ(At(101, 60), kBackground);
}

// The single user clip plane folded into the projection of a mirrored view: the
// half of the square below the plane y = 0 is cut away, and the projection stays
// finite (a mirrored view times the projection has a negative determinant).
TEST_F(Dx9DrawPictureTest, AMirroredViewStillClipsAtTheFoldedPlane) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->adapter.compatFlags & DX_COMPAT_NO_CLIP_PLANES);
    dx9draw::s_draw.view[0][0] = -1.0f; // mirrored in x
    s_core.geosets[1] = Square(-1, -1, 1, 1, 4);
    s_shaders.shaders[3] = Passes({{Stage(-1, 0, GR_TEXOP_CURRENT, GR_ARG1_CONSTANT), End(0)}});
    // Keep y >= 0: the plane {0, 1, 0, 0} in world space.
    std::vector<uint8_t> planes = dx9test::Record(DDI_CMD_CLIP_PLANES, DdiClipPlanes::SIZE + 16, {1, 1});
    DdiPutF32(planes.data(), DdiClipPlanes::PLANES + 4, 1.0f);
    ASSERT_EQ(Run(planes), (uint32_t)DDI_OK);
    ASSERT_EQ(Run(dx9test::Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR | GR_CLEAR_DEPTH, kBackground})),
              (uint32_t)DDI_OK);
    Batch batch;
    batch.State(3, 0x20000).Geoset({.geoset = 1, .color = 0xFFFFFFFF});
    EXPECT_EQ(Execute(batch), (uint32_t)DDI_OK);
    for (const auto& row : context->drawState.projection)
        for (float v : row)
            EXPECT_TRUE(std::isfinite(v));
    Capture();
    EXPECT_EQ(At(80, 50), 0xFFFFFFFFu) << "above the plane (y up is the upper half of the picture)";
    EXPECT_EQ(At(80, 70), kBackground) << "below the plane";
    EXPECT_EQ(At(62, 50), 0xFFFFFFFFu);
}

} // namespace

} // namespace Dx9DrawPictureTestLocal
