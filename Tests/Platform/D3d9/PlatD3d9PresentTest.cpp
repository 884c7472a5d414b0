// Present: the back buffer reaches the window model's picture of the device window,
// and, when QV_PRESENT_DIR names a folder, numbered PNG files that an independent
// reader (libpng) reads back pixel for pixel; a picture nobody looks at is not made,
// and a steady frame of the client's kind allocates nothing.
#include "Base/Os/Posix/Exe/ExeHeapStat.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/TestSupport.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace PlatD3d9PresentTestLocal {

namespace {

class PlatD3d9PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatD3d9ResetForTests();
        unsetenv("QV_PRESENT_DIR");
    }
    void TearDown() override {
        unsetenv("QV_PRESENT_DIR");
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

// A few colours in bands, so that rows and channels cannot be swapped unseen.
void Paint(D3dScene& scene) {
    scene.Clear(0xFF102030);
    scene.State(D3DRS_ZENABLE, 0);
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float w = (float)scene.Width();
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST,
                          {{0, 0, 0.5f, 1, 0xFFFF8000}, {w, 0, 0.5f, 1, 0xFF00FF80}, {0, 3, 0.5f, 1, 0xFF8000FF}}),
              D3D_OK);
    ASSERT_EQ(scene.Device()->EndScene(), D3D_OK); // Present only outside a scene
}

// Reads an 8-bit RGB PNG into top-down blue, green, red bytes.
bool ReadPng(const std::string& path, std::vector<uint8_t>* bgr, unsigned* width, unsigned* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGR;
    bgr->resize(PNG_IMAGE_SIZE(image));
    *width = image.width, *height = image.height;
    return png_image_finish_read(&image, nullptr, bgr->data(), 0, nullptr) != 0;
}

TEST_F(PlatD3d9PresentTest, TheDeviceWindowShowsTheBackBufferPixelForPixel) {
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}) {
        const uint32_t window = PlatWindowCreate(u"QvD3dPresentTest", u"Present", true);
        ASSERT_NE(window, 0u);
        PlatWindowSetClientRect(window, 0, 0, 7, 5); // the window model now keeps its picture
        D3dScene scene(7, 5, format);
        Paint(scene);
        ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, window, nullptr), D3D_OK);
        const uint8_t* pixels = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(PlatWindowGetPresented(window, &pixels, &w, &h));
        ASSERT_EQ(w, 7u);
        ASSERT_EQ(h, 5u);
        const std::vector<uint8_t> expected = scene.Picture();
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected) << PlatD3d9FormatName(format);
        PlatWindowDestroy(window);
    }
}

TEST_F(PlatD3d9PresentTest, PresentedFramesAreWrittenAsNumberedPngsOnlyWhenAsked) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "QvPresentFrames";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    D3dScene scene(9, 6);
    Paint(scene);
    // Unset: nothing is written.
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    setenv("QV_PRESENT_DIR", dir.c_str(), 1);
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    unsetenv("QV_PRESENT_DIR");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names, std::vector<std::string>{"frame000002.png"});
    std::vector<uint8_t> read;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng((dir / names[0]).string(), &read, &w, &h));
    EXPECT_EQ(w, 9u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(read, scene.Picture());
    std::filesystem::remove_all(dir);
}

TEST_F(PlatD3d9PresentTest, ARelativeFrameFolderLiesUnderTheMachineRoot) {
    D3dScene scene(3, 2);
    Paint(scene);
    setenv("QV_PRESENT_DIR", "Frames", 1);
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    unsetenv("QV_PRESENT_DIR");
    // The test's private root stands for the machine root; the frame is somewhere in
    // a "Frames" folder under it, and nowhere relative to the current directory.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestTempDir()))
        if (entry.path().extension() == ".png")
            found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].parent_path().filename(), "Frames");
    EXPECT_FALSE(std::filesystem::exists("Frames"));
    std::vector<uint8_t> read;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(ReadPng(found[0].string(), &read, &w, &h));
    EXPECT_EQ(read, scene.Picture());
}

// The client's settings for a test's length: no call log, no kept pictures.
class ClientSettings {
public:
    ClientSettings() {
        PlatD3d9SetRecording(false);
        PlatWindowKeepPresented(false);
    }
    ~ClientSettings() {
        PlatD3d9SetRecording(true);
        PlatWindowKeepPresented(true);
    }
};

// A window that no presenter shows and whose pictures the model does not keep: the
// present converts nothing and hands nothing over, whatever the back buffer's format.
TEST_F(PlatD3d9PresentTest, APresentNobodyLooksAtMakesNoPicture) {
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        const uint32_t window = PlatWindowCreate(u"QvD3dPresentTest", u"Present", true);
        ASSERT_NE(window, 0u);
        PlatWindowSetClientRect(window, 0, 0, 7, 5);
        D3dScene scene(7, 5, format);
        Paint(scene);
        {
            ClientSettings client;
            const uint64_t conversions = PlatD3d9PresentConversionsForTests();
            ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, window, nullptr), D3D_OK);
            EXPECT_EQ(PlatD3d9PresentConversionsForTests(), conversions) << PlatD3d9FormatName(format);
            const uint8_t* pixels = nullptr;
            unsigned w = 0, h = 0;
            EXPECT_FALSE(PlatWindowGetPresented(window, &pixels, &w, &h)) << PlatD3d9FormatName(format);
        }
        // Kept again, the same present makes the picture: only the looking changed.
        ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, window, nullptr), D3D_OK);
        const uint8_t* pixels = nullptr;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(PlatWindowGetPresented(window, &pixels, &w, &h));
        const std::vector<uint8_t> expected = scene.Picture();
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected) << PlatD3d9FormatName(format);
        PlatWindowDestroy(window);
    }
}

// A 32-bit back buffer reaches a window that keeps pictures without a conversion of
// its own: the window takes its rows as they stand.
TEST_F(PlatD3d9PresentTest, AThirtyTwoBitBackBufferIsHandedOverWithoutAConversion) {
    const uint32_t window = PlatWindowCreate(u"QvD3dPresentTest", u"Present", true);
    ASSERT_NE(window, 0u);
    PlatWindowSetClientRect(window, 0, 0, 7, 5);
    D3dScene scene(7, 5, D3DFMT_A8R8G8B8);
    Paint(scene);
    const uint64_t conversions = PlatD3d9PresentConversionsForTests();
    ASSERT_EQ(scene.Device()->Present(nullptr, nullptr, window, nullptr), D3D_OK);
    EXPECT_EQ(PlatD3d9PresentConversionsForTests(), conversions);
    const uint8_t* pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_TRUE(PlatWindowGetPresented(window, &pixels, &w, &h));
    const std::vector<uint8_t> expected = scene.Picture();
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected);
    PlatWindowDestroy(window);
}

// A frame as the client draws one, again and again: a clear, a textured and blended
// mesh through a vertex shader, a pre-transformed quad, and a present to its window,
// with the client's settings. Once the first frames have made what the device, the
// rasteriser (on several threads) and the present keep, ten more allocate nothing.
TEST_F(PlatD3d9PresentTest, SteadyFramesAllocateNothing) {
    ClientSettings client;
    PlatD3d9SetRasterThreads(3);
    const uint32_t window = PlatWindowCreate(u"QvD3dPresentTest", u"Present", true);
    ASSERT_NE(window, 0u);
    PlatWindowSetClientRect(window, 0, 0, 96, 72);
    struct V {
        float x, y, z, w, u, v;
        uint32_t color;
    };
    std::vector<V> mesh;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            const float x0 = -1 + i / 3.0f, y0 = -1 + j / 3.0f, x1 = x0 + 1 / 3.0f, y1 = y0 + 1 / 3.0f;
            const uint32_t c = 0xC0000000u | (uint32_t)(i * 40) << 16 | (uint32_t)(j * 40) << 8 | 0x80;
            for (const V& v : {V{x0, y0, 0.5f, 1, 0, 0, c}, V{x1, y0, 0.5f, 1, 1, 0, c}, V{x0, y1, 0.5f, 1, 0, 1, c},
                               V{x1, y0, 0.5f, 1, 1, 0, c}, V{x1, y1, 0.5f, 1, 1, 1, c}, V{x0, y1, 0.5f, 1, 0, 1, c}})
                mesh.push_back(v);
        }
    std::vector<uint32_t> texels(8 * 8);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (uint32_t)(i * 0x030507);
    D3dScene scene(96, 72);
    IDirect3DDevice9* d = scene.Device();
    IDirect3DVertexBuffer9* vertices = scene.Vertices(mesh.data(), (UINT)(mesh.size() * sizeof(V)));
    IDirect3DVertexDeclaration9* declaration =
        scene.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                           {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                           {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    IDirect3DVertexShader9* shader =
        scene.Shader("vs_1_1\ndcl_position v0\ndcl_texcoord v1\ndcl_color v2\nmov oPos, v0\nmov oT0, v1\nmov oD0, v2");
    IDirect3DTexture9* texture = scene.Texture(8, 8, texels);
    ASSERT_EQ(d->EndScene(), D3D_OK);
    const D3dScene::TVertex quad[4] = {{8, 8, 0.25f, 1, 0xFF20C040},
                                       {40, 8, 0.25f, 1, 0xFF20C040},
                                       {8, 30, 0.25f, 1, 0xFF4020C0},
                                       {40, 30, 0.25f, 1, 0xFF4020C0}};
    auto frame = [&] {
        ASSERT_EQ(d->BeginScene(), D3D_OK);
        ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
        d->SetStreamSource(0, vertices, 0, sizeof(V));
        d->SetVertexDeclaration(declaration);
        d->SetVertexShader(shader);
        d->SetTexture(0, texture);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)mesh.size() / 3), D3D_OK);
        d->SetTexture(0, nullptr);
        d->SetVertexShader(nullptr);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        ASSERT_EQ(d->EndScene(), D3D_OK);
        ASSERT_EQ(d->Present(nullptr, nullptr, window, nullptr), D3D_OK);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    const std::vector<uint8_t> first = scene.Picture(true);
    MemStatistics before, after;
    MemGetStatistics(&before);
    for (int i = 0; i < 10; ++i)
        frame();
    MemGetStatistics(&after);
    EXPECT_EQ(after.allocations - before.allocations, 0u) << "blocks made in ten steady frames, on any thread";
    EXPECT_TRUE(scene.Picture(true) == first) << "the same frame each time";
    PlatD3d9SetRasterThreads(0);
    PlatWindowDestroy(window);
}

} // namespace

} // namespace PlatD3d9PresentTestLocal
