// Render targets, viewport, clip planes and read-back over the Direct3D 9 stand-in:
// what each command leaves on the device, the depth surface of render-target
// textures, the gamma ramp, the back-buffer copy and the capture with its fill
// routine in every back-buffer format.
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"

#include "Base/Rtl/Log.h"

#include <string>
#include <vector>

namespace Dx9TargetTestLocal {

namespace {

using dx9test::Calls;
using dx9test::Has;
using dx9test::Record;

// What the core answers when the back end asks for a metric. The second array keeps "not set"
// apart from "set to 0", a difference the gamma tests depend on.
uint32_t s_metrics[GR_METRICS];
bool s_metricSet[GR_METRICS];

// Returns 0 and leaves the value untouched for a metric that is out of range or not set.
int GetMetric(uint32_t, unsigned metric, uint32_t* value) {
    if (metric >= GR_METRICS || !s_metricSet[metric])
        return 0;
    *value = s_metrics[metric];
    return 1;
}
// Has no range check, so the metric must be below GR_METRICS. Metrics that shape the device, such
// as the size or the multisampling, have to be set before Ready.
void Metric(unsigned metric, uint32_t value) {
    s_metrics[metric] = value;
    s_metricSet[metric] = true;
}

// What the capture's fill routine was handed.
struct Fill {
    void* destBits;
    uint32_t destFormat, destWidth, destHeight;
    // Only whether there were source bits is kept, not the pointer. What a test wants to know
    // about the pixels is copied during the call, into firstWord.
    bool sourceBits;
    uint32_t sourceFormat, sourceWidth, sourceHeight, sourcePitch;
    uint32_t firstWord; // the source's first four bytes
};
std::vector<Fill> s_fills;

// Takes the place of a real fill routine and writes nothing to the destination, so a test's dest
// array stays zero. In a 16-bit format the copied word covers two pixels, in a 32-bit format one.
// With null source bits it remains 0.
void RecordFill(void* destBits, uint32_t destFormat, const uint32_t destDims[2], const void* sourceBits,
                uint32_t sourceFormat, const uint32_t sourceDims[2], uint32_t sourcePitch) {
    Fill fill = {destBits,     destFormat,    destDims[0],   destDims[1], sourceBits != nullptr,
                 sourceFormat, sourceDims[0], sourceDims[1], sourcePitch, 0};
    if (sourceBits)
        memcpy(&fill.firstWord, sourceBits, 4);
    s_fills.push_back(fill);
}

class Dx9TargetTest : public dx9test::ResourceTest {
protected:
    // The base fixture runs first, since the metric callback is then put into the table it set up.
    // The metrics are zeroed before the size is stored; the other way round the device would have
    // no size to ask for.
    void SetUp() override {
        dx9test::ResourceTest::SetUp();
        DxTargetRegister();
        memset(s_metrics, 0, sizeof(s_metrics));
        memset(s_metricSet, 0, sizeof(s_metricSet));
        Metric(GR_METRIC_WIDTH, 800);
        Metric(GR_METRIC_HEIGHT, 600);
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)GetMetric;
        s_fills.clear();
    }
    // Hides the base fixture's Ready to confirm the 800 by 600 back buffer, from which the pixel
    // numbers in the tests below are worked out. A null context is passed on for the caller to
    // assert.
    DxContext* Ready() {
        DxContext* context = ResourceTest::Ready();
        if (context) {
            EXPECT_EQ(context->backBufferWidth, 800u);
            EXPECT_EQ(context->backBufferHeight, 600u);
        }
        return context;
    }
    // A render-target texture of the core.
    static void TargetTexture(uint32_t id, uint32_t width, uint32_t height) {
        // Only size and flags change; other fields of the entry, such as the candidate formats,
        // keep what they had.
        dx9test::Texture& t = dx9test::s_core.textures[id];
        t.width = width;
        t.height = height;
        t.flags = DDI_TEXTURE_RENDER_TARGET;
    }
    // DDI_INVALID_ID as the id selects the back buffer again.
    static uint32_t SetTarget(uint32_t id, uint32_t useDepth) {
        return Run(Record(DDI_CMD_RENDER_TARGET, DdiRenderTarget::SIZE, {id, useDepth}));
    }
    // The corners are fractions of the current target, with y counted upwards. With apply 0 the
    // command stores them without touching the device.
    static uint32_t Viewport(float x0, float y0, float x1, float y1, uint32_t apply) {
        std::vector<uint8_t> bytes = Record(DDI_CMD_VIEWPORT, DdiViewport::SIZE);
        DdiPutF32(bytes.data(), DdiViewport::X0, x0);
        DdiPutF32(bytes.data(), DdiViewport::Y0, y0);
        DdiPutF32(bytes.data(), DdiViewport::X1, x1);
        DdiPutF32(bytes.data(), DdiViewport::Y1, y1);
        DdiPutU32(bytes.data(), DdiViewport::APPLY_NOW, apply);
        return Run(bytes);
    }
    // The record grows with the planes: a fixed head, then four floats for each. Plane i,
    // component j lies at PLANES + 16 * i + 4 * j, so the last component of the second plane is at
    // PLANES + 28. These offsets agree with the size only while PLANE_BYTES is 16.
    static uint32_t ClipPlanes(const std::vector<DxPlane>& planes, uint32_t apply) {
        const uint32_t size = DdiClipPlanes::SIZE + (uint32_t)planes.size() * DdiClipPlanes::PLANE_BYTES;
        std::vector<uint8_t> bytes = Record(DDI_CMD_CLIP_PLANES, size, {apply, (uint32_t)planes.size()});
        for (size_t i = 0; i < planes.size(); ++i)
            for (unsigned j = 0; j < 4; ++j)
                DdiPutF32(bytes.data(), DdiClipPlanes::PLANES + 16 * (unsigned)i + 4 * j, planes[i].v[j]);
        return Run(bytes);
    }
    // The fill routine travels in the record as a pointer, and RecordFill stands in its place. The
    // default 4 by 4 size matches the 16-word arrays the tests pass.
    static uint32_t Capture(void* bits, uint32_t width = 4, uint32_t height = 4) {
        std::vector<uint8_t> bytes = Record(DDI_CMD_CAPTURE, DdiCapture::SIZE);
        DdiPutPtr(bytes.data(), DdiCapture::FILL_PTR, (const void*)RecordFill);
        DdiPutU32(bytes.data(), DdiCapture::FORMAT, GR_FORMAT_ARGB8888);
        DdiPutU32(bytes.data(), DdiCapture::WIDTH, width);
        DdiPutU32(bytes.data(), DdiCapture::HEIGHT, height);
        DdiPutPtr(bytes.data(), DdiCapture::BITS_PTR, bits);
        return Run(bytes);
    }
    static uint32_t Clear(uint32_t color) {
        return Run(Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR | GR_CLEAR_DEPTH, color}));
    }
};

// ---- viewport --------------------------------------------------------------------------------

TEST_F(Dx9TargetTest, TheViewportIsRoundedOnTheTargetWithYMeasuredFromTheBottom) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        float x0, y0, x1, y1;
        DWORD x, y, width, height;
    };
    // The top edge comes from y1: in the fourth row (1 - 0.9) * 600 = 60, and the height is 0.8 *
    // 600 = 480. In the last row the edges are rounded before the width is taken, 533 - 267 = 266;
    // rounding 0.3334 * 800 = 266.72 on its own would give 267.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 0, 800, 600},
        {0, 0.5f, 1, 1, 0, 0, 800, 300},   // the upper half
        {0, 0, 1, 0.5f, 0, 300, 800, 300}, // the lower half
        {0.25f, 0.1f, 0.75f, 0.9f, 200, 60, 400, 480},
        {0.3333f, 0, 0.6667f, 1, 267, 0, 266, 600}, // 266.64 and 533.36 round to the nearest pixel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Viewport(c.x0, c.y0, c.x1, c.y1, 1), (uint32_t)DDI_OK);
        const D3DVIEWPORT9& v = context->device->m_state.viewport;
        EXPECT_EQ(v.X, c.x) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_EQ(v.Y, c.y) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_EQ(v.Width, c.width) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_EQ(v.Height, c.height) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_EQ(v.MinZ, 0.0f);
        EXPECT_EQ(v.MaxZ, 1.0f);
    }
}

TEST_F(Dx9TargetTest, AViewportIsOnlyStoredWithoutTheApplyFlagOrWhileLostAndFollowsTheTarget) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Viewport(0, 0, 0.5f, 0.5f, 0), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("SetViewport").empty());
    // The stored order is x0, y0, x1, y1, so index 2 is the right edge.
    EXPECT_EQ(context->viewport[2], 0.5f);

    // While the device is lost the command still succeeds and keeps the fractions, even with the
    // apply flag set; only the device call is left out.
    context->devLost = 1;
    EXPECT_EQ(Viewport(0, 0, 1, 1, 1), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("SetViewport").empty());
    EXPECT_EQ(context->viewport[2], 1.0f);
    context->devLost = 0;

    // On a render-target texture the fractions are of the texture.
    TargetTexture(5, 256, 128);
    EXPECT_EQ(SetTarget(5, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(Viewport(0, 0, 0.5f, 0.5f, 1), (uint32_t)DDI_OK);
    // A reference to the live state: the checks after the switch back to the back buffer read the
    // new viewport through it. On the 256 by 128 texture the lower half starts at (1 - 0.5) * 128
    // = 64.
    const D3DVIEWPORT9& v = context->device->m_state.viewport;
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, 64u);
    EXPECT_EQ(v.Width, 128u);
    EXPECT_EQ(v.Height, 64u);
    // And back on the back buffer, the stored viewport is applied to it.
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, 1), (uint32_t)DDI_OK);
    // The same fractions on 800 by 600: the top is at 300 and the width is 400. No new viewport
    // command was needed, so changing the target has to apply the stored one again.
    EXPECT_EQ(v.Y, 300u);
    EXPECT_EQ(v.Width, 400u);
}

// ---- clip planes -----------------------------------------------------------------------------

TEST_F(Dx9TargetTest, ClipPlanesAreStoredAndCountedButNeverEnabledOnTheDevice) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The rest of the test rests on this bit; the next test clears it to reach the device path.
    ASSERT_TRUE(context->adapter.compatFlags & DX_COMPAT_NO_CLIP_PLANES) << "every adapter has the bit";
    EXPECT_EQ(ClipPlanes({{{0, 1, 0, -2}}, {{1, 0, 0, 0}}}, 1), (uint32_t)DDI_OK);
    ASSERT_EQ(context->clipPlanes.size(), 2u);
    EXPECT_EQ(context->clipPlanes[0].v[3], -2.0f);
    // The count follows the command although neither the planes nor the enable mask were sent.
    EXPECT_EQ(context->activeClipPlanes, 2u);
    EXPECT_TRUE(Calls("SetClipPlane").empty());
    EXPECT_TRUE(Calls("SetRenderState").empty());
    // Fewer planes later: the count follows.
    EXPECT_EQ(ClipPlanes({{{0, 0, 1, 0}}}, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(context->activeClipPlanes, 1u);
}

TEST_F(Dx9TargetTest, WhereClipPlanesWorkTheyGoThroughTheFrustumMatrix) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    context->adapter.compatFlags &= ~DX_COMPAT_NO_CLIP_PLANES;
    EXPECT_EQ(ClipPlanes({{{0, 1, 0, -2}}, {{1, 0, 0, 0}}}, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.clipPlanes[0][3], -2.0f);
    // One bit per plane: planes 0 and 1 give 1 | 2 = 3.
    EXPECT_EQ(context->device->m_state.renderStates[D3DRS_CLIPPLANEENABLE], 3u);
    // With no matrix in use there is no frustum id to report.
    EXPECT_EQ(IDxDeviceGetClipFrustum(context), DDI_INVALID_ID);

    // A translation by (0, 5, 0) as a row-vector matrix: the planes are multiplied by it.
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}};
    IDxDeviceSetClipFrustum(context, m, 42);
    EXPECT_EQ(IDxDeviceGetClipFrustum(context), 42u);
    // {0, 1, 0, -2} as a row vector times M: component 1 = b + 5 d = -9.
    EXPECT_EQ(context->device->m_state.clipPlanes[0][1], -9.0f);
    // Column 3 of the matrix is (0, 0, 0, 1), so the last component stays -2. The second plane has
    // 0 there and is not moved by the translation at all.
    EXPECT_EQ(context->device->m_state.clipPlanes[0][3], -2.0f);
    EXPECT_EQ(context->device->m_state.clipPlanes[1][0], 1.0f);
    // Applied again without a matrix, the planes are in world space once more.
    EXPECT_EQ(IDxDeviceApplyClipPlanes(context, nullptr), (uint32_t)DDI_OK);
    EXPECT_EQ(IDxDeviceGetClipFrustum(context), DDI_INVALID_ID);
    EXPECT_EQ(context->device->m_state.clipPlanes[0][3], -2.0f);

    // Opened only now, so it covers the one call that breaks the rule: a frustum id other than
    // DDI_INVALID_ID needs a matrix.
    AssertCapture capture;
    IDxDeviceSetClipFrustum(context, nullptr, 7);
    EXPECT_TRUE(capture.Saw("frustumId == DDI_INVALID_ID || matrix"));
}

// ---- render targets --------------------------------------------------------------------------

TEST_F(Dx9TargetTest, ALargeTargetTextureGetsTheTargetDepthSurfaceWhichIsGrownAndReused) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // Measured against the 800 by 600 back buffer: 1 and 2 are too wide, 3 fits, and 4 is too
    // tall. Direct3D 9 wants a depth surface at least as large as the render target, so the main
    // one can serve only texture 3.
    TargetTexture(1, 1024, 512);
    TargetTexture(2, 1024, 512);
    TargetTexture(3, 128, 128);
    TargetTexture(4, 512, 1024);

    EXPECT_EQ(SetTarget(1, 1), (uint32_t)DDI_OK);
    // The log is not cleared in this test, so the counts of creations add up: 1, still 1 for the
    // second texture, then 2 after growing.
    EXPECT_EQ(Calls("CreateDepthStencilSurface").size(), 1u);
    ASSERT_NE(context->targetDepthSurface, nullptr);
    EXPECT_EQ(context->device->m_state.depthStencil, context->targetDepthSurface);
    EXPECT_EQ(context->depthDisabled, 0u);
    IDirect3DSurface9* first = context->targetDepthSurface;

    EXPECT_EQ(SetTarget(2, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(Calls("CreateDepthStencilSurface").size(), 1u) << "the same size reuses the surface";
    EXPECT_EQ(context->targetDepthSurface, first);

    // A target within the back buffer uses the main depth surface.
    EXPECT_EQ(SetTarget(3, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.depthStencil, context->device->m_autoDepth);
    // Without depth: none at all.
    EXPECT_EQ(SetTarget(3, 0), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.depthStencil, nullptr);
    EXPECT_EQ(context->depthDisabled, 1u);

    // Taller than the surface: grown to cover both sizes.
    EXPECT_EQ(SetTarget(4, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(Calls("CreateDepthStencilSurface").size(), 2u);
    // The larger of old and new in each direction: max(1024, 512) by max(512, 1024). Taking just
    // the new size would make the surface too narrow for textures 1 and 2, and switching between
    // them would create a surface each time.
    EXPECT_EQ(context->targetDepthWidth, 1024u);
    EXPECT_EQ(context->targetDepthHeight, 1024u);
    EXPECT_TRUE(Has(Calls("CreateDepthStencilSurface").back(), "width=1024, height=1024"));

    // Back to the back buffer: its own surfaces, depth on again.
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, 0), (uint32_t)DDI_OK);
    EXPECT_EQ(context->device->m_state.renderTarget, context->device->m_backBuffer);
    EXPECT_EQ(context->device->m_state.depthStencil, context->device->m_autoDepth);
    EXPECT_EQ(context->depthDisabled, 0u);
    EXPECT_EQ(IDxDeviceGetRenderTarget(context), DDI_INVALID_ID);
}

TEST_F(Dx9TargetTest, OutOfVideoMemoryForTheDepthSurfaceGives8WithTheTargetStillBound) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    TargetTexture(1, 1024, 1024);
    // The target is bound before its depth surface is created, so this failure comes too late to
    // keep the old target. The checks below look for the texture's own surface on the device and
    // for id 1 in the context.
    PlatD3d9FailCall("CreateDepthStencilSurface", 1, D3DERR_OUTOFVIDEOMEMORY, false);
    EXPECT_EQ(SetTarget(1, 1), (uint32_t)DDI_OUT_OF_VIDEO_MEMORY);
    IDxTexInfo info = {};
    ASSERT_TRUE(IDxTexGetInfo(context, 1, &info));
    ASSERT_NE(context->device->m_state.renderTarget, nullptr);
    EXPECT_EQ(context->device->m_state.renderTarget->m_container, info.texture);
    EXPECT_EQ(IDxDeviceGetRenderTarget(context), 1u);
    // The next bind tries again.
    EXPECT_EQ(SetTarget(1, 1), (uint32_t)DDI_OK);
    EXPECT_NE(context->targetDepthSurface, nullptr);
}

TEST_F(Dx9TargetTest, RenderTargetFailuresByCause) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    dx9test::s_core.textures[6] = {}; // an ordinary texture
    TargetTexture(7, 64, 64);
    EXPECT_EQ(SetTarget(6, 1), (uint32_t)DDI_FAILED) << "not a render target";

    PlatD3d9FailCall("SetRenderTarget", 1, D3DERR_DRIVERINTERNALERROR, false);
    EXPECT_EQ(SetTarget(7, 1), (uint32_t)DDI_OK) << "the entry counts 'must restore' as done";
    // The failed call shows up only in this flag, since the command itself returns DDI_OK. The
    // flag is then cleared by hand so that the following steps start without a pending restore.
    EXPECT_EQ(context->needsRestore, 1u);
    context->needsRestore = 0;

    context->devLost = 1;
    // With the device lost, the same record gives DDI_OK through Run and DDI_DEVICE_LOST when
    // dispatched directly. To see the lost result a test has to call Dx9DdiDispatch itself, as the
    // copy and capture tests also do.
    EXPECT_EQ(Run(Record(DDI_CMD_RENDER_TARGET, DdiRenderTarget::SIZE, {7, 1})), (uint32_t)DDI_OK);
    uint32_t consumed = 0;
    std::vector<uint8_t> record = Record(DDI_CMD_RENDER_TARGET, DdiRenderTarget::SIZE, {7, 1});
    EXPECT_EQ(Dx9DdiDispatch(dx9test::kContext, context, record.data(), (uint32_t)record.size(), &consumed),
              (uint32_t)DDI_DEVICE_LOST);
    context->devLost = 0;
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, 1), (uint32_t)DDI_OK);
}

// ---- gamma -----------------------------------------------------------------------------------

TEST_F(Dx9TargetTest, GammaZeroIsGammaOneAndARampEqualToTheDevicesIsMadeToDiffer) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    context->adapter.devCaps |= DX_CAPS_FULLSCREEN_GAMMA;
    IDirect3DDevice9* device = context->device;

    // The metric is 16.16 fixed point, so 0x20000 is 2.0. It goes first so that the device holds a
    // different ramp when gamma 1 arrives; against an equal ramp the last entry would be sent as
    // 65534 instead of 65535.
    Metric(GR_METRIC_GAMMA, 0x20000);
    IDxDeviceApplyGamma(context);
    // Copied by value, as the next ramp overwrites the device's.
    const D3DGAMMARAMP two = device->m_gamma;
    Metric(GR_METRIC_GAMMA, 0x10000);
    IDxDeviceApplyGamma(context);
    const D3DGAMMARAMP one = device->m_gamma;
    EXPECT_EQ(one.red[0], 0);
    EXPECT_EQ(one.red[255], 65535);
    // The straight ramp steps by 65535 / 255 = 257, so entry 128 is 32896. One less is accepted
    // for a power computed slightly low and then cut to an integer.
    EXPECT_GE(one.green[128], 128 * 257 - 1);
    EXPECT_LE(one.green[128], 128 * 257);

    // Metric 0 computes the same ramp; now equal to the device's, it is sent with the
    // lowest bit of each channel's last entry flipped.
    Metric(GR_METRIC_GAMMA, 0);
    IDxDeviceApplyGamma(context);
    D3DGAMMARAMP expected = one;
    // 65535 ^ 1 = 65534, a change too small to see but enough for the ramp to differ from the one
    // the device holds.
    expected.red[255] ^= 1;
    expected.green[255] ^= 1;
    expected.blue[255] ^= 1;
    EXPECT_EQ(memcmp(&device->m_gamma, &expected, sizeof(expected)), 0);

    // Gamma 2 brightens the middle.
    EXPECT_GT(two.red[64], one.red[64]);
    EXPECT_EQ(two.red[64], two.blue[64]);
}

TEST_F(Dx9TargetTest, NoGammaRampWithoutTheCapabilityOrTheMetric) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    // The two conditions are taken one at a time: first the metric is there without the
    // capability, then the capability without the metric.
    context->adapter.devCaps &= ~DX_CAPS_FULLSCREEN_GAMMA;
    Metric(GR_METRIC_GAMMA, 0x10000);
    IDxDeviceApplyGamma(context);
    EXPECT_TRUE(Calls("SetGammaRamp").empty());
    context->adapter.devCaps |= DX_CAPS_FULLSCREEN_GAMMA;
    // Marked as not set instead of set to 0, because 0 counts as gamma one and would send a ramp.
    s_metricSet[GR_METRIC_GAMMA] = false;
    IDxDeviceApplyGamma(context);
    EXPECT_TRUE(Calls("SetGammaRamp").empty());
}

// ---- copy ------------------------------------------------------------------------------------

TEST_F(Dx9TargetTest, TheBackBufferIsCopiedOnlyIntoATextureOfItsSize) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    TargetTexture(1, 800, 600);
    TargetTexture(2, 512, 512);
    // The stand-in copies only between equal formats: the back buffer's.
    dx9test::s_core.textures[1].candidates = {{GR_FORMAT_XRGB8888, 32}};
    // Gives the back buffer a known colour to look for in the copy.
    EXPECT_EQ(Clear(0xFF336699), (uint32_t)DDI_OK);
    // The 512 by 512 texture is refused before any device copy, as the empty StretchRect log
    // shows; the copy does not scale.
    EXPECT_EQ(Run(Record(DDI_CMD_COPY_BACK_BUFFER, DdiCopyBackBuffer::SIZE, {2})), (uint32_t)DDI_FAILED);
    EXPECT_TRUE(Calls("StretchRect").empty());
    EXPECT_EQ(Run(Record(DDI_CMD_COPY_BACK_BUFFER, DdiCopyBackBuffer::SIZE, {1})), (uint32_t)DDI_OK);
    EXPECT_EQ(context->inScene, 0u) << "the scene is ended first";
    IDxTexInfo info = {};
    ASSERT_TRUE(IDxTexGetInfo(context, 1, &info));
    IDirect3DSurface9* level = ((IDirect3DTexture9*)info.texture)->m_surfaces[0];
    D3DCOLOR color = 0;
    // The last pixel of the last row, so a copy of a smaller rectangle would be noticed. The top
    // byte is masked off because it has no meaning in an XRGB format.
    ASSERT_TRUE(PlatD3d9ReadPixel(level, 799, 599, &color));
    EXPECT_EQ(color & 0xFFFFFF, 0x336699u);

    context->devLost = 1;
    uint32_t consumed = 0;
    std::vector<uint8_t> record = Record(DDI_CMD_COPY_BACK_BUFFER, DdiCopyBackBuffer::SIZE, {1});
    EXPECT_EQ(Dx9DdiDispatch(dx9test::kContext, context, record.data(), (uint32_t)record.size(), &consumed),
              (uint32_t)DDI_DEVICE_LOST);
    context->devLost = 0;
}

// ---- capture ---------------------------------------------------------------------------------

TEST_F(Dx9TargetTest, ACaptureHandsTheFillRoutineThePixelFormatOfEachBackBufferFormat) {
    struct Case {
        D3DFORMAT backBuffer;
        uint32_t format;
    };
    // A format with unused bits maps to the one with alpha in the same place, so X1R5G5B5 and
    // A1R5G5B5 share an entry. The fill routine thus needs to know fewer layouts.
    const Case cases[] = {
        {D3DFMT_R8G8B8, GR_FORMAT_RGB888},     {D3DFMT_A8R8G8B8, GR_FORMAT_ARGB8888},
        {D3DFMT_X8R8G8B8, GR_FORMAT_ARGB8888}, {D3DFMT_R5G6B5, GR_FORMAT_RGB565},
        {D3DFMT_X1R5G5B5, GR_FORMAT_ARGB1555}, {D3DFMT_A1R5G5B5, GR_FORMAT_ARGB1555},
        {D3DFMT_A4R4G4B4, GR_FORMAT_ARGB4444}, {D3DFMT_X4R4G4B4, GR_FORMAT_ARGB4444},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DxTargetCaptureFormat(c.backBuffer), c.format) << PlatD3d9FormatName(c.backBuffer);
    // GR_FORMATS, one past the last format, means that there is no match.
    EXPECT_EQ(DxTargetCaptureFormat(D3DFMT_L8), (uint32_t)GR_FORMATS);

    // Through the command, on a device whose back buffer has such a format.
    bool first = true;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
        if (!first) { // a fresh back end for each device
            // The back buffer's format is fixed when the device is created, so the fixture is
            // taken down and set up again by hand. The framework's own SetUp serves the first
            // round and its TearDown the last.
            TearDown();
            SetUp();
        }
        first = false;
        // The profile must be changed after SetUp and before Ready: the new device takes its
        // back-buffer format from the desktop's. The format is also added to the render-target
        // formats, and the assertion on m_desc.Format confirms that it took effect.
        PlatD3d9GetProfile()->desktop.Format = format;
        PlatD3d9GetProfile()->renderTargetFormats |= D3DFMT_BIT(format);
        DxContext* context = Ready();
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(context->device->m_backBuffer->m_desc.Format, format);
        s_fills.clear();
        EXPECT_EQ(Clear(0xFFFFFFFF), (uint32_t)DDI_OK);
        uint32_t dest[16] = {};
        EXPECT_EQ(Capture(dest), (uint32_t)DDI_OK) << PlatD3d9FormatName(format);
        ASSERT_EQ(s_fills.size(), 1u);
        const Fill& fill = s_fills[0];
        EXPECT_EQ(fill.destBits, dest);
        EXPECT_EQ(fill.destFormat, (uint32_t)GR_FORMAT_ARGB8888);
        EXPECT_EQ(fill.destWidth, 4u);
        EXPECT_EQ(fill.sourceFormat, DxTargetCaptureFormat(format));
        EXPECT_TRUE(fill.sourceBits);
        EXPECT_EQ(fill.sourceWidth, 800u);
        EXPECT_EQ(fill.sourceHeight, 600u);
        // A lower bound that fits the 16-bit formats, 1600 bytes a row; X8R8G8B8 needs 3200, and a
        // driver may pad rows further.
        EXPECT_GE(fill.sourcePitch, 800u * 2);
        EXPECT_NE(fill.firstWord, 0u) << "the cleared white was read";
    }
}

TEST_F(Dx9TargetTest, AFailedReadStillCallsTheFillRoutineAndAZeroSizeTargetReturnsAtOnce) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    uint32_t dest[16] = {};
    // This error and D3DERR_NOTAVAILABLE below differ in the command's result, DDI_UNKNOWN against
    // DDI_FAILED. The fill routine runs in both cases, so it cannot take being called as a sign
    // that the pixels are good.
    PlatD3d9FailCall("GetRenderTargetData", 1, D3DERR_DRIVERINTERNALERROR, false);
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_UNKNOWN);
    ASSERT_EQ(s_fills.size(), 1u) << "the fill routine runs after a failed read";
    EXPECT_TRUE(s_fills[0].sourceBits) << "with whatever the capture surface holds";

    PlatD3d9FailCall("GetRenderTargetData", 1, D3DERR_NOTAVAILABLE, false);
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_FAILED);
    EXPECT_EQ(s_fills.size(), 2u);

    // A capture surface that cannot be locked: null source bits and pitch 0.
    PlatD3d9FailCall("LockRect", 1, D3DERR_INVALIDCALL, false);
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_OK);
    ASSERT_EQ(s_fills.size(), 3u);
    EXPECT_FALSE(s_fills[2].sourceBits);
    EXPECT_EQ(s_fills[2].sourcePitch, 0u);

    // A back buffer without width ends the command with DDI_OK before the fill routine. The real
    // width is put back afterwards for the rest of the test.
    context->backBufferWidth = 0;
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_OK);
    EXPECT_EQ(s_fills.size(), 3u) << "nothing to read";
    context->backBufferWidth = 800;

    context->devLost = 1;
    uint32_t consumed = 0;
    // Size, format and bits are left unset: a lost device returns before the fill routine is
    // called, and the number of fills stays at 3.
    std::vector<uint8_t> record = Record(DDI_CMD_CAPTURE, DdiCapture::SIZE);
    DdiPutPtr(record.data(), DdiCapture::FILL_PTR, (const void*)RecordFill);
    EXPECT_EQ(Dx9DdiDispatch(dx9test::kContext, context, record.data(), (uint32_t)record.size(), &consumed),
              (uint32_t)DDI_DEVICE_LOST);
    EXPECT_EQ(s_fills.size(), 3u);
    context->devLost = 0;
}

TEST_F(Dx9TargetTest, AMultisampledBackBufferIsResolvedBeforeItIsRead) {
    // Set before Ready, because the multisample type is chosen as the device is created. The
    // assertion on multiSampleType makes sure that the resolve path is the one being run.
    Metric(GR_METRIC_MULTISAMPLE, 2);
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->multiSampleType, (uint32_t)D3DMULTISAMPLE_NONE);
    EXPECT_EQ(Clear(0xFF00FF00), (uint32_t)DDI_OK);
    uint32_t dest[16] = {};
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_OK);
    EXPECT_EQ(Calls("CreateRenderTarget").size(), 1u);
    // Direct3D 9 cannot read a multisampled surface back directly. StretchRect first resolves it
    // into a plain render target, and the green in the first word shows that the resolved pixels
    // are the ones read.
    EXPECT_EQ(Calls("StretchRect").size(), 1u);
    ASSERT_EQ(s_fills.size(), 1u);
    EXPECT_EQ(s_fills[0].firstWord & 0xFFFFFF, 0x00FF00u);

    // No resolve surface, even after eviction: logged, and the read of the
    // multisampled buffer fails, yet the fill routine runs.
    PlatD3d9FailCall("CreateRenderTarget", 1, D3DERR_OUTOFVIDEOMEMORY, true);
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_UNKNOWN);
    EXPECT_EQ(Calls("CreateRenderTarget").size(), 3u);
    EXPECT_EQ(Calls("EvictManagedResources").size(), 1u);
    EXPECT_EQ(s_fills.size(), 2u);
    // The fault would otherwise still be active during TearDown.
    PlatD3d9ClearFaults();
}

TEST_F(Dx9TargetTest, ACaptureOfATargetTextureReadsItThroughItsStagingSurface) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    TargetTexture(3, 64, 32);
    // A capture reads whichever target is current, so the size handed to the fill routine is the
    // texture's 64 by 32 and not that of the back buffer.
    EXPECT_EQ(SetTarget(3, 1), (uint32_t)DDI_OK);
    EXPECT_EQ(Clear(0xFF123456), (uint32_t)DDI_OK);
    uint32_t dest[16] = {};
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_OK);
    ASSERT_EQ(s_fills.size(), 1u);
    EXPECT_EQ(s_fills[0].sourceFormat, (uint32_t)GR_FORMAT_ARGB8888);
    EXPECT_EQ(s_fills[0].sourceWidth, 64u);
    EXPECT_EQ(s_fills[0].sourceHeight, 32u);
    EXPECT_EQ(s_fills[0].firstWord & 0xFFFFFF, 0x123456u);

    // A failed read on the texture path returns before the fill routine.
    PlatD3d9FailCall("GetRenderTargetData", 1, D3DERR_NOTAVAILABLE, false);
    EXPECT_EQ(Capture(dest), (uint32_t)DDI_FAILED);
    EXPECT_EQ(s_fills.size(), 1u);
    EXPECT_EQ(SetTarget(DDI_INVALID_ID, 1), (uint32_t)DDI_OK);
}

} // namespace

} // namespace Dx9TargetTestLocal
