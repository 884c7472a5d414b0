// The OpenGL executor against the reference rasteriser: each scene and each state
// case is drawn by both (on Mesa's llvmpipe through headless EGL here) and compared
// pixel by pixel: the share of pixels whose channels lie within 2 levels, and the
// largest difference. Without OpenGL the comparisons are skipped; the fallback of a
// forced OpenGL executor without EGL is tested in a fresh process.
#include "Platform/Gl/PlatGl.h"
#include "Platform/Registry/PlatRegistry.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/PsText.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace PlatD3d9GlTestLocal {

namespace {

// DrawBoth runs the same scene twice, on two fresh devices, so a scene has to set up what it needs
// on the device it is handed and must carry nothing from the first run to the second.
typedef std::function<void(D3dScene&)> Scene;

// Both vectors hold the target row by row, so pixel (x, y) is at y * width + x. Compare and
// WriteSideBySide use one index for both, which needs them to be the same length.
struct Pictures {
    std::vector<uint32_t> reference, opengl;
    UINT width = 0, height = 0;
};

// What Compare makes of a pair of pictures: within runs from 0 to 1, and worst is a channel
// difference from 0 to 255.
struct Figures {
    double within = 0; // share of pixels within 2 levels on every channel
    unsigned worst = 0;
};

// Draws a scene on a fresh device of each executor and reads its target back.
Pictures DrawBoth(UINT width, UINT height, const Scene& scene, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    Pictures p;
    p.width = width, p.height = height;
    for (const char* executor : {"reference", "opengl"}) {
        // The variable has to be set before the scene is built, because the device settles on its
        // executor as it is made.
        setenv("QV_D3D9_EXECUTOR", executor, 1);
        D3dScene s(width, height, format, D3DFMT_D24S8);
        // If OpenGL fell back to the rasteriser, the pictures would be compared with themselves
        // and agree whatever GL does. The name is checked to rule that out.
        EXPECT_STREQ(PlatD3d9ExecutorName(s.Device()), executor);
        scene(s);
        // The first letter is enough to tell "reference" from "opengl"; a third executor in the
        // list would need a real comparison here.
        std::vector<uint32_t>& out = executor[0] == 'r' ? p.reference : p.opengl;
        // The pixels are read while the scene is still alive. It is destroyed at the end of this
        // pass, so the two devices do not exist side by side.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                out.push_back(s.Pixel(x, y));
    }
    // Left set, the variable would override the registry for devices made later in this process,
    // which the test of the executor's choice depends on.
    unsetenv("QV_D3D9_EXECUTOR");
    return p;
}

// Gives the largest difference of one channel, not their sum: 0xFF102030 against 0xFF122430
// differs by 2 in red, 4 in green and 0 in blue, and the result is 4.
unsigned Difference(uint32_t a, uint32_t b) {
    unsigned worst = 0;
    for (unsigned shift : {0u, 8u, 16u}) { // the targets here keep no alpha
        // Both channels become signed before they are subtracted, since an unsigned 0x10 - 0x12
        // would wrap to a huge number instead of giving -2.
        const int d = std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF));
        worst = d > (int)worst ? (unsigned)d : worst;
    }
    return worst;
}

// Turns two pictures into the share that ExpectTable holds against 0.99. On a target of 96 x 72,
// which is 6912 pixels, up to 69 may be further off than 2 levels; on one of 16 x 16, which is 256
// pixels, at most 2 may.
Figures Compare(const Pictures& p) {
    Figures f;
    size_t within = 0;
    for (size_t i = 0; i < p.reference.size(); ++i) {
        const unsigned d = Difference(p.reference[i], p.opengl[i]);
        within += d <= 2;
        f.worst = d > f.worst ? d : f.worst;
    }
    // Empty pictures count as full agreement, which avoids dividing 0 by 0.
    f.within = p.reference.empty() ? 1.0 : (double)within / (double)p.reference.size();
    return f;
}

// The two pictures side by side, and their difference times 8 beside them, each
// pixel as a square of kZoom, so that a person can see the edges.
void WriteSideBySide(const Pictures& p, const std::string& path) {
    constexpr UINT kZoom = 4;
    // Three panels of w * kZoom pixels stand in one row: a picture 16 pixels wide gives 3 * 16 * 4
    // = 192 pixels, or 576 bytes, with no padding at the end of the row.
    const UINT w = p.width, h = p.height, rowPixels = 3 * w * kZoom;
    std::vector<uint8_t> bytes((size_t)3 * rowPixels * h * kZoom);
    for (UINT y = 0; y < h * kZoom; ++y)
        for (UINT x = 0; x < w * kZoom; ++x) {
            // Dividing the enlarged coordinates by kZoom repeats a source pixel over a 4 x 4
            // square: x from 4 to 7 reads source column 1.
            const size_t i = (size_t)(y / kZoom) * w + x / kZoom;
            const uint32_t a = p.reference[i], b = p.opengl[i];
            for (unsigned c = 0; c < 3; ++c) {
                // Channel 0 is the low byte, which is blue in X8R8G8B8, so the bytes of a pixel go
                // out as blue, green, red.
                const int ca = (int)(a >> (8 * c) & 0xFF), cb = (int)(b >> (8 * c) & 0xFF);
                const size_t row = (size_t)y * rowPixels;
                bytes[3 * (row + x) + c] = (uint8_t)ca;
                bytes[3 * (row + w * kZoom + x) + c] = (uint8_t)cb;
                // The factor makes small errors visible: a difference of 2 becomes 16. From 32
                // upwards the product passes 255 and is held there, as a byte would otherwise wrap
                // back to dark.
                bytes[3 * (row + 2 * w * kZoom + x) + c] = (uint8_t)std::min(255, 8 * std::abs(ca - cb));
            }
        }
    PlatWindowWritePng(path.c_str(), bytes.data(), rowPixels, h * kZoom);
}

// Shared setup for the tests that need a working OpenGL: they are skipped as a whole where it
// cannot start, and whatever they leave alive is reported afterwards. The fallback test at the end
// of the file stays out of this fixture because it has to run where OpenGL is absent.
class PlatD3d9GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatD3d9ResetForTests();
        const char* why = nullptr;
        const PlatGl* gl = PlatGlStart(&why);
        if (!gl)
            GTEST_SKIP() << "OpenGL cannot draw here: " << why;
        // One of the scenes samples a DXT1 texture, so an OpenGL without this extension could not
        // be held to the comparison.
        if (!gl->s3tc)
            GTEST_SKIP() << "OpenGL here lacks S3TC texture compression";
    }
    void TearDown() override {
        // Counted before the reset, so that the reset cannot hide a leak. The scenes of a test are
        // locals and are gone by now, so a count above 0 means that a reference was not released.
        // This also runs after a skip in SetUp.
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }

    // Draws each case with both executors, prints the table and expects at least 99 %
    // of the pixels within 2 levels. The worst case's pictures go to
    // QV_MILESTONE_PNG-<table>.png when that is set.
    struct Case {
        std::string name;
        Scene scene;
    };
    // Draws and judges the cases one after the other. A case that falls short is recorded with
    // EXPECT, so the rest of the table is still drawn and printed. The table's name also becomes
    // part of the PNG's file name.
    void ExpectTable(const char* table, UINT width, UINT height, const std::vector<Case>& cases) {
        printf("%-44s %10s %6s\n", table, "within 2", "worst");
        // A share is at most 1, so starting at 2 makes the first case count as the worst so far. A
        // picture is therefore kept even when all cases agree fully.
        double worstShare = 2;
        Pictures worstPictures;
        for (const Case& c : cases) {
            const Pictures p = DrawBoth(width, height, c.scene);
            const Figures f = Compare(p);
            printf("  %-42s %9.2f%% %6u\n", c.name.c_str(), 100.0 * f.within, f.worst);
            EXPECT_GE(f.within, 0.99) << c.name << ": worst " << f.worst;
            // The strict comparison keeps the earliest of several equally bad cases.
            if (f.within < worstShare)
                worstShare = f.within, worstPictures = p;
        }
        // An empty variable counts as unset, and a table without cases has no picture to write.
        const char* out = getenv("QV_MILESTONE_PNG");
        if (out && *out && !worstPictures.reference.empty())
            WriteSideBySide(worstPictures, std::string(out) + "-" + table + ".png");
    }
};

// ---- scene builders -----------------------------------------------------------------------------

struct Vertex {
    // The members lie in the order that DrawMesh's vertex format names: 12 bytes of position, 4 of
    // colour and 8 of texture coordinates, 24 in all. Adding or moving a member means changing
    // that format too.
    float x, y, z;
    uint32_t color;
    float u, v;
};

// A vertex shader that projects with c0-c3 and passes colour and texture set 0.
IDirect3DVertexShader9* ProjectingShader(D3dScene& s) {
    // Constants c0 to c3 must hold a projection before the draw, from Perspective or
    // IdentityConstants. The fog factor is taken from the v coordinate: a vertex with v = 1 keeps
    // its own colour under fog, and one with v = 0 takes the fog colour entirely.
    return s.Shader("vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                    "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2\nmov oFog, v2.y");
}

// A perspective projection (rows as the shader's dp4s read them): the eye at the
// origin looking down +z, 90 degrees across, depth 0 at z = 1 and 1 at z = 20.
void Perspective(D3dScene& s, float aspect) {
    // With n = 1 and f = 20, q is 20 / 19. After the division by w, which is z here, the depth is
    // q * (z - 1) / z: 0 at z = 1, about 0.35 at z = 1.5, and 1 at z = 20.
    const float n = 1, f = 20, q = f / (f - n);
    // Height is left unscaled, so y is visible from -z to z. On 96 x 72 the aspect is 4/3 and x is
    // scaled by 0.75, so x is visible from -4/3 z to 4/3 z and shapes keep their proportions.
    s.Constant(0, 1 / aspect, 0, 0, 0);
    s.Constant(1, 0, 1, 0, 0);
    s.Constant(2, 0, 0, q, -q * n);
    // This row copies z into w, which is what makes the division shrink distant things.
    s.Constant(3, 0, 0, 1, 0);
}

// Draws the vertices with the projecting shader, from stream 0. The count is of primitives, not
// vertices: 2 for a strip of four corners, 4 for a line strip of five points, 12 for a list of 36
// vertices. The caller sets the projection, the texture and the states beforehand.
void DrawMesh(D3dScene& s, const std::vector<Vertex>& vertices, D3DPRIMITIVETYPE type, UINT count) {
    IDirect3DDevice9* d = s.Device();
    d->SetStreamSource(0, s.Vertices(vertices.data(), (UINT)(vertices.size() * sizeof(Vertex))), 0, sizeof(Vertex));
    // The shifted 1 asks for one set of texture coordinates, which by default is two floats, as in
    // Vertex.
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT);
    d->SetVertexShader(ProjectingShader(s));
    ASSERT_EQ(d->DrawPrimitive(type, 0, count), D3D_OK) << D3dScene::LastLine();
}

// A receding floor from z = 1.5 to 12 with a colour gradient.
std::vector<Vertex> Floor(float repeat) {
    // The corners are in strip order: near left, near right, far left, far right. At z = 1.5 the
    // view reaches x = -2 to 2 on a 4:3 target, so the near edge at -4 and 4 runs out of the
    // picture and gets clipped, while the far edge lies well inside. With a repeat of 1, v is 1 at
    // the near edge and 0 at the far one, so fog thickens with distance.
    return {{-4, -1, 1.5f, 0xFFFFFFFF, 0, repeat},
            {4, -1, 1.5f, 0xFFFFC080, repeat, repeat},
            {-4, -1, 12, 0xFF80C0FF, 0, 0},
            {4, -1, 12, 0xFFFFFFFF, repeat, 0}};
}

// The squares are 4 texels wide and texel (0, 0) gets b. A size of 32 gives 8 x 8 squares, and a
// size of 8 gives just 2 x 2.
std::vector<uint32_t> Checker(UINT size, uint32_t a, uint32_t b) {
    std::vector<uint32_t> texels(size * size);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            texels[y * size + x] = ((x / 4 + y / 4) & 1) ? a : b;
    return texels;
}

// A texture with a gradient of colour and alpha, and a second level.
IDirect3DTexture9* Gradient(D3dScene& s) {
    // The factors keep the channels apart at x = y = 31: alpha reaches 248, red falls from 255 to
    // 7, and green reaches 248. No channel carries into its neighbour.
    std::vector<uint32_t> texels(32 * 32);
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
            texels[y * 32 + x] = (x * 8) << 24 | (255 - y * 8) << 16 | (x * 4 + y * 4) << 8 | 0x40;
    return s.Texture(32, 32, texels);
}

// A DXT1 texture of 8 x 8 texels: four blocks of two colours with their own indices.
IDirect3DTexture9* Dxt1(D3dScene& s) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(s.Device()->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Without this return a failed creation would crash on the lock; the failure itself is already
    // recorded by the EXPECT above.
    if (!texture)
        return nullptr;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The order of the two endpoints selects the DXT1 mode. In the first block 0xF800 is greater
    // than 0x001F, which gives four opaque colours. In the other three the first is the smaller,
    // which gives three colours and transparent black for index 3. Both modes are therefore in the
    // texture.
    const uint16_t colours[4][2] = {{0xF800, 0x001F}, {0x07E0, 0xFFFF}, {0x0000, 0xFFE0}, {0x8410, 0xF81F}};
    for (unsigned b = 0; b < 4; ++b) {
        // A DXT1 block takes 8 bytes for 4 x 4 texels, and the pitch spans a row of blocks, not of
        // texels. The four blocks start at 0, 8, Pitch and Pitch + 8.
        uint8_t* block = (uint8_t*)locked.pBits + (b / 2) * locked.Pitch + (b % 2) * 8;
        memcpy(block, colours[b], 4);
        // Two bits choose the colour of a texel, lowest bits first. For the first block the bytes
        // are E4 E4 1B 1B: the upper two rows run through indices 0, 1, 2, 3 and the lower two
        // through 3, 2, 1, 0. Multiplying by 2, 3 and 4 gives the other blocks different patterns
        // without overflowing 32 bits.
        const uint32_t indices = 0x1B1BE4E4u * (b + 1);
        memcpy(block + 4, &indices, 4);
    }
    texture->UnlockRect(0);
    // Bound before it is released, so that the device's own reference keeps the texture alive. The
    // pointer returned is borrowed and good for as long as the texture stays bound.
    s.Device()->SetTexture(0, texture);
    texture->Release();
    return texture;
}

typedef D3dScene::TVertex TV;

// ---- scenes ---------------------------------------------------------------------------------------

TEST_F(PlatD3d9GlTest, ScenesDrawnByBothExecutorsAgreeWithinTwoLevelsOnNearlyEveryPixel) {
    // The scenes with pre-transformed vertices use pixel positions chosen for this size, such as
    // 85.5 and 63.5, so changing it would cut them off or leave them in a corner.
    const UINT w = 96, h = 72;
    std::vector<Case> cases;
    cases.push_back({"overlay: blended pre-transformed triangles", [](D3dScene& s) {
                         s.Clear(0xFF203040);
                         s.State(D3DRS_ALPHABLENDENABLE, 1);
                         s.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
                         s.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
                         // With the depth test off, the second triangle blends over the first by
                         // draw order alone, whatever their z values are.
                         s.State(D3DRS_ZENABLE, 0);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                         s.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
                         EXPECT_EQ(s.DrawT(D3DPT_TRIANGLELIST, {{5, 5, 0.5f, 1, 0xFFFF0000},
                                                                {90, 10, 0.5f, 1, 0x8000FF00},
                                                                {20, 66, 0.5f, 1, 0x400000FF},
                                                                {60, 2, 0.2f, 1, 0xC0FFFF00},
                                                                {94, 70, 0.2f, 1, 0x80FF00FF},
                                                                {30, 50, 0.2f, 1, 0xFF00FFFF}}),
                                   D3D_OK);
                     }});
    cases.push_back({"floor: a bilinear checker in perspective", [w, h](D3dScene& s) {
                         s.Clear(0xFF000000);
                         s.Device()->SetTexture(0, s.Texture(32, 32, Checker(32, 0xFFE0E0E0, 0xFF204080)));
                         s.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                         s.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                         s.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                         // Culling is off so that the winding of the mesh does not decide whether
                         // it is seen.
                         s.State(D3DRS_CULLMODE, D3DCULL_NONE);
                         Perspective(s, (float)w / h);
                         DrawMesh(s, Floor(1), D3DPT_TRIANGLESTRIP, 2);
                     }});
    cases.push_back({"depth: two crossing walls", [w, h](D3dScene& s) {
                         s.Clear(0xFF102030, 1.0f);
                         s.State(D3DRS_CULLMODE, D3DCULL_NONE);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                         Perspective(s, (float)w / h);
                         // The first wall runs from z = 3 at the left to z = 8 at the right, the
                         // second the other way, and they meet at x = 0 with z = 5.5. The first is
                         // in front on the left and the second on the right, so no draw order
                         // alone could give the picture: the depth test has to decide pixel by
                         // pixel.
                         DrawMesh(s,
                                  {{-3, -2, 3, 0xFFFF4000, 0, 0},
                                   {3, -2, 8, 0xFFFFC000, 0, 0},
                                   {-3, 2, 3, 0xFFC00000, 0, 0},
                                   {3, 2, 8, 0xFFFF8080, 0, 0}},
                                  D3DPT_TRIANGLESTRIP, 2);
                         DrawMesh(s,
                                  {{-3, -2, 8, 0xFF0040FF, 0, 0},
                                   {3, -2, 3, 0xFF00C0FF, 0, 0},
                                   {-3, 2, 8, 0xFF0000C0, 0, 0},
                                   {3, 2, 3, 0xFF8080FF, 0, 0}},
                                  D3DPT_TRIANGLESTRIP, 2);
                     }});
    cases.push_back({"fog and alpha test over a gradient", [w, h](D3dScene& s) {
                         s.Clear(0xFF404040);
                         s.Device()->SetTexture(0, Gradient(s));
                         s.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                         s.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                         s.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                         s.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                         s.State(D3DRS_ALPHATESTENABLE, 1);
                         s.State(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                         // Texture alpha is 8 times the column, so with GREATER the texels from
                         // column 13 on (13 * 8 = 104) pass and column 12 (96) does not. Bilinear
                         // filtering places the edge between the two.
                         s.State(D3DRS_ALPHAREF, 100);
                         s.State(D3DRS_FOGENABLE, 1);
                         s.State(D3DRS_FOGCOLOR, 0xFF8090A0);
                         s.State(D3DRS_CULLMODE, D3DCULL_NONE);
                         Perspective(s, (float)w / h);
                         // The shader takes the fog factor from v, so the floor's near edge keeps
                         // its colours and its far edge is wholly the fog colour.
                         DrawMesh(s, Floor(1), D3DPT_TRIANGLESTRIP, 2);
                     }});
    cases.push_back({"a DXT1 texture, wrapped twice, bilinear", [w, h](D3dScene& s) {
                         s.Clear(0xFF000000);
                         Dxt1(s);
                         s.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
                         s.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                         s.State(D3DRS_CULLMODE, D3DCULL_NONE);
                         Perspective(s, (float)w / h);
                         // Coordinates up to 2 repeat the texture twice each way under the default
                         // wrapping. At z = 3 the quad covers half of the target in each
                         // direction, 48 x 36 pixels for 16 x 16 texels, so the texture is
                         // enlarged and filtering mixes texels across block edges and across the
                         // wrap.
                         DrawMesh(s,
                                  {{-2, -1.5f, 3, 0xFFFFFFFF, 0, 2},
                                   {2, -1.5f, 3, 0xFFFFFFFF, 2, 2},
                                   {-2, 1.5f, 3, 0xFFFFFFFF, 0, 0},
                                   {2, 1.5f, 3, 0xFFFFFFFF, 2, 0}},
                                  D3DPT_TRIANGLESTRIP, 2);
                     }});
    cases.push_back({"a texture drawn into, then sampled", [](D3dScene& s) {
                         IDirect3DDevice9* d = s.Device();
                         IDirect3DTexture9* rt = nullptr;
                         ASSERT_EQ(d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                    &rt, nullptr),
                                   D3D_OK);
                         IDirect3DSurface9* level = nullptr;
                         rt->GetSurfaceLevel(0, &level);
                         IDirect3DSurface9* back = s.Target();
                         // Holds the back buffer while another surface is the target; the matching
                         // release comes after it has been bound again.
                         back->AddRef();
                         d->SetRenderTarget(0, level);
                         // No depth surface is bound again in this scene, so both of its draws go
                         // by order alone.
                         d->SetDepthStencilSurface(nullptr);
                         D3DVIEWPORT9 small = {0, 0, 32, 32, 0, 1};
                         d->SetViewport(&small);
                         d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
                         s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                         // The triangle covers the upper left half of the small target, and the
                         // blue of the clear stays in the lower right half. The texture thus
                         // carries the result of a clear as well as of a draw.
                         EXPECT_EQ(s.DrawT(D3DPT_TRIANGLELIST, {{0, 0, 0.5f, 1, 0xFFFFFF00},
                                                                {32, 0, 0.5f, 1, 0xFFFF0000},
                                                                {0, 32, 0.5f, 1, 0xFF00FF00}}),
                                   D3D_OK);
                         // The texture has to stop being the target before it is sampled, as one
                         // surface cannot be read and drawn into in the same draw.
                         d->SetRenderTarget(0, back);
                         D3DVIEWPORT9 whole = {0, 0, s.Width(), s.Height(), 0, 1};
                         d->SetViewport(&whole);
                         s.Clear(0xFF000000);
                         d->SetTexture(0, rt);
                         s.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                         struct V {
                             float x, y, z, rhw, u, v;
                         };
                         // Pixel centres lie at whole coordinates in Direct3D 9, so edges at 9.5
                         // and 85.5 cover columns 10 to 85 exactly, 76 in all, and the rows run
                         // from 8 to 63. Half-pixel edges keep the outline away from pixel
                         // centres, where a tie would have to be broken.
                         const V quad[4] = {{9.5f, 7.5f, 0.5f, 1, 0, 0},
                                            {85.5f, 7.5f, 0.5f, 1, 1, 0},
                                            {9.5f, 63.5f, 0.5f, 1, 0, 1},
                                            {85.5f, 63.5f, 0.5f, 1, 1, 1}};
                         d->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
                         // These vertices are already in pixels, so no vertex shader may stay
                         // bound.
                         d->SetVertexShader(nullptr);
                         EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
                         // The device's reference to the texture is dropped first; the three
                         // releases below then give back the surface level, the extra reference on
                         // the back buffer and the texture itself.
                         d->SetTexture(0, nullptr);
                         level->Release();
                         back->Release();
                         rt->Release();
                     }});
    cases.push_back({"drawn, lost, reset with a new back buffer, drawn again", [](D3dScene& s) {
                         IDirect3DDevice9* d = s.Device();
                         // The states are set again at each draw because Reset puts the device's
                         // states back to their defaults.
                         const auto draw = [&s](uint32_t a, uint32_t b) {
                             s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                             s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                             s.State(D3DRS_CULLMODE, D3DCULL_NONE);
                             return s.DrawT(D3DPT_TRIANGLELIST,
                                            {{4, 4, 0.5f, 1, a}, {92, 20, 0.5f, 1, b}, {30, 70, 0.5f, 1, a | b}});
                         };
                         s.Clear(0xFF400000, 1.0f);
                         EXPECT_EQ(draw(0xFF00FF00, 0xFF0000FF), D3D_OK);
                         // While the device is lost, Present reports it but a draw still returns
                         // D3D_OK and has no effect, so the white triangle must not show up in the
                         // picture.
                         PlatD3d9LoseDevice(d);
                         EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
                         EXPECT_EQ(draw(0xFFFFFFFF, 0xFFFFFFFF), D3D_OK) << "a lost device draws nothing";
                         PlatD3d9GiveDeviceBack(d);
                         // A device that can be had again is not yet usable: it asks for a Reset
                         // first, and the order of lose, give back and reset has to be kept.
                         EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
                         // Reset takes a pointer it may write through, so it gets a copy and not
                         // the device's own parameters.
                         D3DPRESENT_PARAMETERS params = d->m_params;
                         ASSERT_EQ(d->Reset(&params), D3D_OK) << D3dScene::LastLine();
                         // The scene is opened anew after the Reset, and closed before Present
                         // below, as Direct3D expects.
                         d->BeginScene();
                         // The new back buffer starts from its own memory, not from what
                         // the executor held for the old one.
                         EXPECT_EQ(draw(0xFFFF8000, 0xFF00FFFF), D3D_OK);
                         d->EndScene();
                         EXPECT_EQ(d->Present(nullptr, nullptr, 0, nullptr), D3D_OK) << D3dScene::LastLine();
                         d->BeginScene();
                         // DrawBoth reads the picture after this draw, so it shows the device as
                         // it works after both the Reset and a Present.
                         EXPECT_EQ(draw(0xFF8000FF, 0xFF808000), D3D_OK);
                     }});
    ExpectTable("scenes", w, h, cases);
}

// ---- state cases ----------------------------------------------------------------------------------

// A full quad with a texture of eight colours and a diffuse gradient, under the states
// a case sets.
void StateQuad(D3dScene& s, const std::function<void(D3dScene&)>& states) {
    // The order matters: clear, texture and factor come first, then the case's states, then the
    // draw. A case can therefore override whatever is set up here, as the depth cases do by
    // clearing again with a depth of 0.5.
    s.Clear(0xFF306090);
    std::vector<uint32_t> texels;
    // Alpha rises in even steps of 17, from 0 to 15 * 17 = 255. The three low bits of i choose the
    // colour, so texels 8 to 15 repeat the colours of 0 to 7 with higher alpha.
    for (unsigned i = 0; i < 16; ++i)
        texels.push_back((i * 17) << 24 | (i & 1 ? 0xE0 : 0x20) << 16 | (i & 2 ? 0xC0 : 0x40) << 8 |
                         (i & 4 ? 0xA0 : 0x10));
    s.Device()->SetTexture(0, s.Texture(4, 4, texels));
    s.State(D3DRS_TEXTUREFACTOR, 0x80C08040);
    states(s);
    struct V {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    // Edges at -0.5 and 15.5 cover all 16 x 16 pixel centres, with 4 x 4 pixels to a texel. The
    // depths of 0.4 at two opposite corners and 0.6 at the other two put some of the pixels in
    // front of a cleared 0.5 and some behind it.
    const V quad[4] = {{-0.5f, -0.5f, 0.4f, 1, 0x20FF0000, 0, 0},
                       {15.5f, -0.5f, 0.6f, 1, 0xE000FF00, 1, 0},
                       {-0.5f, 15.5f, 0.6f, 1, 0x800000FF, 0, 1},
                       {15.5f, 15.5f, 0.4f, 1, 0xFFFFFFFF, 1, 1}};
    s.Device()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT);
    EXPECT_EQ(s.Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK) << D3dScene::LastLine();
}

// Lines and wireframe edges light exactly the rasteriser's pixels under the OpenGL
// executor too (GL's own line rule lights others), each within 2 levels of its colour.
TEST_F(PlatD3d9GlTest, LinesLightTheRasterisersPixelsWithTheirAttributes) {
    const UINT w = 96, h = 72;
    // A pixel counts as lit when it differs from this colour, so the scenes must not draw plain
    // black. Being a constant, it can be used in the lambdas without being captured.
    const uint32_t background = 0xFF000000;
    const std::vector<Case> cases = {
        {"a fan of pre-transformed lines from off-centre", [](D3dScene& s) {
             s.Clear(background);
             s.State(D3DRS_ZENABLE, 0);
             std::vector<TV> fan;
             for (unsigned i = 0; i < 40; ++i) {
                 // Forty steps of 0.1571 make one full turn, so the lines take slopes in all
                 // directions; the offset keeps the first from being exactly horizontal. With a
                 // length of 33.1 around y = 30.7 the steepest ones reach y = -2.4 and leave the
                 // target at the top.
                 const float a = (float)i * 0.1571f + 0.013f;
                 fan.push_back({40.3f, 30.7f, 0.5f, 1, 0xFFFF0000 | (i * 6) << 8 | 0x40});
                 fan.push_back({40.3f + 33.1f * std::cos(a), 30.7f + 33.1f * std::sin(a), 0.5f, 1,
                                0xFF2040FF | (i * 5) << 8});
             }
             EXPECT_EQ(s.DrawT(D3DPT_LINELIST, fan), D3D_OK);
         }},
        {"a textured, fogged strip in perspective, cut by the near plane", [w, h](D3dScene& s) {
             s.Clear(background, 1.0f);
             s.Device()->SetTexture(0, Gradient(s));
             s.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
             s.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
             s.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             s.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             s.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             s.State(D3DRS_FOGENABLE, 1);
             s.State(D3DRS_FOGCOLOR, 0xFF8090A0);
             Perspective(s, (float)w / h);
             // The first point at z = 0.4 lies in front of the near plane at z = 1. The first
             // segment is cut there, and its colour, texture coordinates and fog have to be worked
             // out at the cut, not at the end point.
             DrawMesh(s,
                      {{-3, -1.5f, 0.4f, 0xFFFFFFFF, 0, 0},
                       {2.5f, -1, 9, 0xFFFFC080, 1, 0.2f},
                       {-2, 1.3f, 6, 0xFF80C0FF, 0.3f, 1},
                       {1.7f, 1.9f, 2.2f, 0xFFFFFFFF, 0.9f, 0.6f},
                       {-1, -0.4f, 14, 0xFFC0FFC0, 0.5f, 0.5f}},
                      D3DPT_LINESTRIP, 4);
         }},
        // More lit pixels than the executor hands GL as squares: the rasteriser draws them.
        {"900 lines across the target in one draw", [](D3dScene& s) {
             s.Clear(background);
             s.State(D3DRS_ZENABLE, 0);
             std::vector<TV> lines;
             for (unsigned i = 0; i < 900; ++i) {
                 // The 900 lines start 0.08 apart, from 0.37 down to 72.29, so they cover the
                 // whole height of 72 rows. They run from x = -2 to 98, past both sides, and their
                 // right ends are shifted by -3 to 3 rows so that the slopes vary.
                 const float y = 0.37f + (float)i * 0.08f;
                 // The product wraps around at 32 bits and scatters the colours. The last OR keeps
                 // each channel at 64 or more, so no line can pass for the black background.
                 lines.push_back({-2.0f, y, 0.5f, 1, 0xFF000000u | (i * 2654435761u >> 8 & 0xFFFFFF) | 0x404040});
                 lines.push_back({98.0f, y + (float)(i % 7) - 3.0f, 0.5f, 1, 0xFFFFFFFF});
             }
             EXPECT_EQ(s.DrawT(D3DPT_LINELIST, lines), D3D_OK);
         }},
        {"a wireframe mesh in perspective, back faces culled, cut by the near plane", [w, h](D3dScene& s) {
             s.Clear(background, 1.0f);
             s.State(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
             // Each triangle is in the mesh twice, once in either winding, so culling must remove
             // exactly one of the two. Ignoring the state would draw both and reversing it would
             // keep the wrong one, with its edges walked the other way.
             s.State(D3DRS_CULLMODE, D3DCULL_CCW);
             s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
             Perspective(s, (float)w / h);
             std::vector<Vertex> mesh;
             for (unsigned i = 0; i < 6; ++i) {
                 // In the first step the depths are 0.3, 1.4 and 2.6, so that triangle is cut by
                 // the near plane at 1. The last step starts at z = 8.8, which gives small distant
                 // edges.
                 const float x0 = -3.3f + 1.1f * (float)i, z0 = 0.3f + 1.7f * (float)i;
                 mesh.push_back({x0, -1.2f, z0, 0xFFFFFF00, 0, 0});
                 mesh.push_back({x0 + 0.9f, 1.3f, z0 + 1.1f, 0xFF00FFFF, 0, 0});
                 mesh.push_back({x0 + 1.4f, -0.8f, z0 + 2.3f, 0xFFFF00FF, 0, 0});
                 mesh.push_back({x0, -1.2f, z0, 0xFFFFFF00, 0, 0}); // the other winding
                 mesh.push_back({x0 + 1.4f, -0.8f, z0 + 2.3f, 0xFFFF00FF, 0, 0});
                 mesh.push_back({x0 + 0.9f, 1.3f, z0 + 1.1f, 0xFF00FFFF, 0, 0});
             }
             DrawMesh(s, mesh, D3DPT_TRIANGLELIST, 12);
         }},
    };
    for (const Case& c : cases) {
        // ExpectTable is not strict enough here: lines light few pixels, and a share of 99 % over
        // the whole target could be met with many of them wrong. The lit pixels are therefore
        // compared one by one.
        const Pictures p = DrawBoth(w, h, c.scene);
        size_t lit = 0;
        unsigned worst = 0;
        for (size_t i = 0; i < p.reference.size(); ++i) {
            const bool reference = p.reference[i] != background, opengl = p.opengl[i] != background;
            lit += reference;
            // The position is worked out from the index: 200 is column 200 % 96 = 8 in row 200 /
            // 96 = 2.
            EXPECT_EQ(reference, opengl) << c.name << ": pixel " << i % w << "," << i / w;
            worst = std::max(worst, Difference(p.reference[i], p.opengl[i]));
        }
        printf("  %-70s %5zu lit, worst %u\n", c.name.c_str(), lit, worst);
        // Two pictures that are both empty would agree, so a minimum of lit pixels is asked for.
        EXPECT_GT(lit, 100u) << c.name;
        EXPECT_LE(worst, 2u) << c.name;
    }
}

TEST_F(PlatD3d9GlTest, EachStateCaseDrawnByBothExecutorsAgrees) {
    std::vector<Case> cases;
    const struct {
        DWORD op;
        const char* name;
    } ops[] = {{D3DTOP_SELECTARG1, "SELECTARG1"},
               {D3DTOP_SELECTARG2, "SELECTARG2"},
               {D3DTOP_MODULATE, "MODULATE"},
               {D3DTOP_MODULATE2X, "MODULATE2X"},
               {D3DTOP_ADD, "ADD"},
               {D3DTOP_ADDSMOOTH, "ADDSMOOTH"},
               {D3DTOP_BLENDTEXTUREALPHA, "BLENDTEXTUREALPHA"},
               {D3DTOP_BLENDTEXTUREALPHAPM, "BLENDTEXTUREALPHAPM"},
               {D3DTOP_BLENDCURRENTALPHA, "BLENDCURRENTALPHA"},
               {D3DTOP_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR"}};
    // The cases run after these loops have ended, so the outer lambdas copy what they need from
    // the loop variables. The inner ones may capture by reference because StateQuad calls them
    // before it returns.
    for (const auto& op : ops)
        for (DWORD second : {(DWORD)D3DTA_DIFFUSE, (DWORD)D3DTA_TFACTOR, (DWORD)(D3DTA_DIFFUSE | D3DTA_COMPLEMENT)})
            cases.push_back({std::string("stage op ") + op.name + " arg2 " + std::to_string(second),
                             [op = op.op, second](D3dScene& s) {
                                 StateQuad(s, [&](D3dScene& q) {
                                     q.Stage(0, D3DTSS_COLOROP, op);
                                     q.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                                     q.Stage(0, D3DTSS_COLORARG2, second);
                                     q.Stage(0, D3DTSS_ALPHAOP, op);
                                     q.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                                     q.Stage(0, D3DTSS_ALPHAARG2, second);
                                     // The second stage multiplies the first stage's result by
                                     // itself, so 0.5 comes out as 0.25. This shows that the
                                     // result is handed on as the current colour, after the first
                                     // stage has limited it.
                                     q.Stage(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
                                     q.Stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
                                     q.Stage(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
                                 });
                             }});
    // The comparison functions are consecutive numbers, from NEVER at 1 to ALWAYS at 8, so a plain
    // loop covers them. The loops over the blend factors and the depth test rely on the same.
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        cases.push_back({"alpha test " + std::to_string(func), [func](D3dScene& s) {
                             StateQuad(s, [&](D3dScene& q) {
                                 q.State(D3DRS_ALPHATESTENABLE, 1);
                                 q.State(D3DRS_ALPHAFUNC, func);
                                 q.State(D3DRS_ALPHAREF, 0x70);
                                 q.Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                                 q.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                                 q.Stage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                             });
                         }});
    // All eleven source factors meet three destination factors, 33 cases: one that drops the
    // target, one that weighs it by the source's alpha and one that multiplies it by itself.
    for (DWORD src = D3DBLEND_ZERO; src <= D3DBLEND_SRCALPHASAT; ++src)
        for (DWORD dest : {(DWORD)D3DBLEND_ZERO, (DWORD)D3DBLEND_INVSRCALPHA, (DWORD)D3DBLEND_DESTCOLOR})
            cases.push_back({"blend " + std::to_string(src) + " " + std::to_string(dest), [src, dest](D3dScene& s) {
                                 StateQuad(s, [&](D3dScene& q) {
                                     q.State(D3DRS_ALPHABLENDENABLE, 1);
                                     q.State(D3DRS_SRCBLEND, src);
                                     q.State(D3DRS_DESTBLEND, dest);
                                     q.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                                     q.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                                     q.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                                     q.Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                                     q.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                                     q.Stage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                                 });
                             }});
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        cases.push_back({"depth test " + std::to_string(func), [func](D3dScene& s) {
                             StateQuad(s, [&](D3dScene& q) {
                                 // Clears again, over StateQuad's clear to the same colour, to put
                                 // 0.5 in the depth buffer. The quad lies between 0.4 and 0.6, so
                                 // LESS and GREATER each keep a different part of it.
                                 q.Clear(0xFF306090, 0.5f);
                                 q.State(D3DRS_ZFUNC, func);
                             });
                         }});
    // The quad runs clockwise on the screen, so D3DCULL_CW removes it and leaves the cleared
    // colour, while the other two settings show it.
    for (DWORD cull : {(DWORD)D3DCULL_NONE, (DWORD)D3DCULL_CW, (DWORD)D3DCULL_CCW})
        cases.push_back({"cull " + std::to_string(cull),
                         [cull](D3dScene& s) { StateQuad(s, [&](D3dScene& q) { q.State(D3DRS_CULLMODE, cull); }); }});
    // The mask has one bit a channel, red being the lowest: 0x1 writes red alone, 0x6 green and
    // blue, and 0xF all four. Channels left out must keep the cleared colour.
    for (DWORD mask : {0x1u, 0x6u, 0xFu})
        cases.push_back({"colour write mask " + std::to_string(mask), [mask](D3dScene& s) {
                             StateQuad(s, [&](D3dScene& q) { q.State(D3DRS_COLORWRITEENABLE, mask); });
                         }});
    cases.push_back({"fog with the interpolated factor", [](D3dScene& s) {
                         StateQuad(s, [&](D3dScene& q) {
                             q.State(D3DRS_FOGENABLE, 1);
                             q.State(D3DRS_FOGCOLOR, 0xFFFF8000);
                         });
                     }});
    ExpectTable("state cases", 16, 16, cases);
}

// ---- pixel shaders ----------------------------------------------------------------------------------

// A full quad whose corners differ in every input a pixel shader reads: diffuse and
// specular (v0, v1), set 0 across the texture, set 1 with coordinates below 0 and a
// w other than 1 (texkill, projection, cube directions); textures on units 0 to 2, a
// cube texture with a colour a face on unit 3, and constants c0-c3.
void PixelQuad(D3dScene& s, const std::string& program, const std::function<void(D3dScene&)>& states) {
    IDirect3DDevice9* d = s.Device();
    s.Clear(0xFF306090, 1.0f);
    std::vector<uint32_t> texels;
    // Alpha reaches 63 * 4 = 252 and blue 63 * 3 = 189, so neither spills into a neighbouring
    // channel. All 64 texels differ, which makes a lookup at the wrong place show.
    for (unsigned i = 0; i < 64; ++i)
        texels.push_back((i * 4) << 24 | (i & 1 ? 0xE0 : 0x20) << 16 | (i & 2 ? 0xC0 : 0x40) << 8 | (i * 3));
    d->SetTexture(0, s.Texture(8, 8, texels));
    d->SetTexture(1, Gradient(s));
    d->SetTexture(2, s.Texture(8, 8, Checker(8, 0x80FFE0C0, 0xFF103050)));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(d->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (uint32_t face = 0; face < D3DCUBEMAP_FACES_COUNT; ++face) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)face, 0, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by the locked pitch, which may be wider than 16 bytes. Red tells faces
        // and columns apart, green the faces and blue the rows; the largest red is 5 * 40 + 3 * 8
        // = 224, so the channels stay separate and a wrong face or a flipped axis changes the
        // colour.
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                ((uint32_t*)((uint8_t*)locked.pBits + y * locked.Pitch))[x] =
                    0xFF000000u | (face * 40 + x * 8) << 16 | (200 - face * 30) << 8 | (y * 60);
        cube->UnlockRect((D3DCUBEMAP_FACES)face, 0);
    }
    d->SetTexture(3, cube);
    // The binding on unit 3 now holds the texture, so the local reference can go.
    cube->Release();
    for (DWORD unit = 0; unit < 4; ++unit) {
        d->SetSamplerState(unit, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(unit, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    const float constants[4][4] = {
        {0.5f, 0.25f, 0.75f, 1.0f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.25f, -0.125f, 0.5f, 0.0f}, {0.2f, 0.1f, 0.0f, 0.0f}};
    // Loaded before the program, so a program that reads c0 to c3 without defining them gets these
    // values. One of them is negative, which reaches the signed paths of the arithmetic.
    d->SetPixelShaderConstantF(0, &constants[0][0], 4);
    std::string bad;
    const std::vector<DWORD> tokens = pstext::Assemble(program, &bad);
    // The assembler returns no tokens when it cannot read the text, and leaves its reason in bad.
    ASSERT_FALSE(tokens.empty()) << bad;
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(d->CreatePixelShader(tokens.data(), &shader), D3D_OK) << program << ": " << D3dScene::LastLine();
    d->SetPixelShader(shader);
    shader->Release();
    // Runs once everything else is bound, so that a case can change stage flags, blending or the
    // cleared depth without being overwritten.
    states(s);
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float t0[2], t1[4];
    };
    // The vertex takes 48 bytes, and the offsets 0, 16, 20, 24 and 32 in the declaration below
    // follow its members. The w of set 1 is 1, 2, 1 and 0.5, so leaving out a division by w is
    // visible, and its negative values give texkill something to remove.
    const V quad[4] = {{-0.5f, -0.5f, 0.3f, 1, 0x20FF0000, 0xFF000080, {0, 0}, {-0.5f, 0.2f, 0.3f, 1}},
                       {15.5f, -0.5f, 0.7f, 1, 0xE000FF00, 0x80FFFF00, {1, 0}, {1.5f, 0.4f, 0.6f, 2}},
                       {-0.5f, 15.5f, 0.7f, 1, 0x800000FF, 0x4000FFFF, {0, 1}, {0.1f, 1.2f, -0.4f, 1}},
                       {15.5f, 15.5f, 0.3f, 1, 0xFFFFFFFF, 0xC0808080, {1, 1}, {0.9f, -0.3f, 0.8f, 0.5f}}};
    d->SetVertexDeclaration(s.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                           {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
                                           {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1}}));
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK) << D3dScene::LastLine();
    // The return value alone does not prove that the shader was used: the call's line is searched
    // as well, since two executors that both passed over the draw would agree on the cleared
    // target.
    EXPECT_EQ(D3dScene::LastLine().find("unsupported"), std::string::npos) << D3dScene::LastLine();
    // Lets go of the shader, to which the device held the last reference after the release above.
    d->SetPixelShader(nullptr);
}

TEST_F(PlatD3d9GlTest, PixelShadersDrawnByBothExecutorsAgree) {
    // The profile is chosen before a device is made, since the table includes programs of version
    // 2.0.
    ASSERT_TRUE(PlatD3d9UseProfile("full")); // the profile with ps_2_0
    const auto none = [](D3dScene&) {};
    const struct {
        const char* name;
        const char* program;
        std::function<void(D3dScene&)> states;
    } programs[] = {
        {"ps_1_1 tex times diffuse", "ps_1_1\ntex t0\nmul r0, t0, v0", none},
        {"ps_1_1 specular added, alpha co-issued", "ps_1_1\ntex t0\nmad r0.rgb, t0, v0, v1\n+mul r0.a, t0.a, v1.a",
         none},
        {"ps_1_1 signed and biased sources, shift", "ps_1_1\ntex t0\ntex t1\nmad_x2 r0, t0_bx2, c0, t1_bias", none},
        {"ps_1_1 lrp, cnd on r0.a", "ps_1_1\ntex t0\nlrp r1, t0, v0, v1\nmov r0, t0\ncnd r0, r0.a, r1, 1-v1", none},
        {"ps_1_1 texcoord clamps, texkill of coordinates", "ps_1_1\ntexcoord t1\ntexkill t1\nmov r0, t1", none},
        {"ps_1_1 tex divided by w for a projected unit", "ps_1_1\ntex t1\nmov r0, t1",
         [](D3dScene& s) { s.Stage(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED); }},
        {"ps_1_1 range: registers clamped at every write", "ps_1_1\ntex t0\nadd_x4 r1, t0, c0\nsub r0, r1, v0", none},
        // Translated by no GLSL: the rasteriser draws it for the executor.
        {"ps_1_1 texbem offsets the next lookup", "ps_1_1\ntex t0\ntexbem t1, t0\nmul r0, t1, v0",
         [](D3dScene& s) {
             // Stage states are passed as DWORDs, and the bump matrix is a set of floats passed by
             // their bits, not by value: 0.25f goes in as 0x3E800000, where a cast would give 0.
             s.Stage(1, D3DTSS_BUMPENVMAT00, std::bit_cast<DWORD>(0.25f));
             s.Stage(1, D3DTSS_BUMPENVMAT01, std::bit_cast<DWORD>(-0.125f));
             s.Stage(1, D3DTSS_BUMPENVMAT10, std::bit_cast<DWORD>(0.5f));
             s.Stage(1, D3DTSS_BUMPENVMAT11, std::bit_cast<DWORD>(0.75f));
         }},
        {"ps_1_4 a dependent read after phase", "ps_1_4\ntexld r0, t0\nphase\ntexld r1, r0\nmul r0, r1, v0", none},
        {"ps_1_4 texcrd and per-component cnd", "ps_1_4\ntexld r0, t0\ntexcrd r1.xyz, t1\ncnd r0, r0, r1, v0", none},
        {"ps_2_0 texld, mad with specular",
         "ps_2_0\ndcl t0.xy\ndcl v0\ndcl v1\ndcl_2d s0\ntexld r0, t0, s0\n"
         "mad r0, r0, v0, v1\nmov oC0, r0",
         none},
        {"ps_2_0 frc, nrm, cmp, dp3, rsq",
         "ps_2_0\ndcl t1\ndcl v0\nfrc r0, t1\nnrm r1, t1\ncmp r2, r1, r0, v0\n"
         "dp3 r3, r1, c0\nrsq r4.x, r3.x\nmad r0, r2, r4.x, c1\nmov oC0, r0",
         none},
        {"ps_2_0 a dependent read",
         "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s2\ntexld r0, t0, s0\n"
         "mad r1, r0, c2, t0\ntexld r1, r1, s2\nmov oC0, r1",
         none},
        {"ps_2_0 texldp and texldb",
         "ps_2_0\ndcl t1\ndcl_2d s0\ndcl_2d s1\ntexldp r0, t1, s1\ntexldb r1, t1, s0\n"
         "add r0, r0, r1\nmov oC0, r0",
         none},
        {"ps_2_0 a cube texture", "ps_2_0\ndcl t1\ndcl_cube s3\ntexld r0, t1, s3\nmov oC0, r0", none},
        {"ps_1_4 a dependent cube read", "ps_1_4\ntexcrd r3.xyz, t1\nphase\ntexld r3, r3\nmov r0, r3", none},
        {"ps_2_0 texkill of a register", "ps_2_0\ndcl t1\ndcl v0\nsub r0, t1, c3\ntexkill r0\nmov oC0, v0", none},
        {"ps_2_0 log, exp, pow, min, max",
         "ps_2_0\ndcl t0\nlog r0.x, t0.x\nexp r0.y, t0.y\npow r0.z, t0.x, c0.y\n"
         "mov r0.w, c0.w\nmax r1, r0, c2\nmin r1, r1, c0\nmov oC0, r1",
         none},
        {"ps_2_0 oDepth against the cleared depth", "ps_2_0\ndcl t0\ndcl v0\nmov oDepth, t0.x\nmov oC0, v0",
         [](D3dScene& s) {
             // The shader's depth is the u coordinate, (x + 0.5) / 16 in column x. Against a
             // cleared 0.5, LESS keeps columns 0 to 7 (the last at 0.469) and drops those from 8
             // on (0.531). The quad's own depth would give a different shape.
             s.Clear(0xFF306090, 0.5f);
             s.State(D3DRS_ZFUNC, D3DCMP_LESS);
         }},
        {"ps_2_0 under fog, alpha test and blending",
         "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\n"
         "mul r0, r0, v0\nmov oC0, r0",
         [](D3dScene& s) {
             s.State(D3DRS_FOGENABLE, 1);
             s.State(D3DRS_FOGCOLOR, 0xFF80FF00);
             s.State(D3DRS_ALPHATESTENABLE, 1);
             s.State(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
             s.State(D3DRS_ALPHAREF, 0x30);
             s.State(D3DRS_ALPHABLENDENABLE, 1);
             s.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
             s.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         }},
    };
    std::vector<Case> cases;
    // The lambdas refer to the entries of the array and do not copy them, so the array has to
    // outlive the table, as it does in this function.
    for (const auto& p : programs)
        cases.push_back({p.name, [&p](D3dScene& s) { PixelQuad(s, p.program, p.states); }});
    // Capturing starts before the drawing. A program that GL refuses is drawn by the rasteriser,
    // and that picture would agree perfectly, so the log is the place where such a failure shows.
    LogCapture capture;
    ExpectTable("pixel shaders", 16, 16, cases);
    for (const std::string& line : g_logged)
        EXPECT_EQ(line.find("GL program failed"), std::string::npos) << "drawn by the rasteriser instead: " << line;
}

// ---- vertex shaders ---------------------------------------------------------------------------------

// A full quad through a vertex shader whose inputs differ at every corner: a clip-space
// position (v0), a colour (v1), a float4 set (v2) with values around 0 and 1, and
// UBYTE4 bytes (v3); constants c0-c3 of mixed signs and c4-c7 the identity. The pixel
// stages show the diffuse colour, modulated by unit 0's texture at oT0 when the case
// binds one.
struct VsQuadVertex {
    // The declaration in VertexQuad repeats this layout by hand: position at 0, colour at 12, the
    // float4 at 16 and the bytes at 32, with 36 bytes to a vertex.
    float x, y, z;
    uint32_t color;
    float t[4];
    uint8_t bytes[4];
};

void VertexQuad(D3dScene& s, const std::string& body, const std::function<void(D3dScene&)>& states) {
    IDirect3DDevice9* d = s.Device();
    s.Clear(0xFF306090, 1.0f);
    // The first three constants serve as factors, limits and offsets in the programs.
    s.Constant(0, 0.5f, -0.25f, 0.75f, 1.0f);
    s.Constant(1, 0.1f, 0.2f, -0.3f, 0.4f);
    s.Constant(2, 0.25f, 0.125f, 0.5f, 0.0f);
    // Scales for the bytes in v3, which arrive as whole numbers from 0 to 255. Multiplied by 1/64,
    // the second byte of the four corners gives 1, 0, 3.125 and 1.4, which as addresses become 1,
    // 0, 3 and 1.
    s.Constant(3, 1.0f / 255, 1.0f / 128, 1.0f / 64, 1.0f / 32);
    s.IdentityConstants(4);
    s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    s.State(D3DRS_CULLMODE, D3DCULL_NONE);
    // Comes after the default stages and the clear, so that a case can replace either. The
    // textured cases count on the first argument already being the diffuse colour.
    states(s);
    const VsQuadVertex quad[4] = {{-1, 1, 0.2f, 0x20FF0000, {-1.5f, 0.25f, 2.0f, 0.75f}, {0, 64, 128, 255}},
                                  {1, 1, 0.5f, 0xE000FF00, {0.5f, 1.0f, -0.5f, 0.0f}, {255, 0, 32, 8}},
                                  {-1, -1, 0.5f, 0x800000FF, {1.0f, -0.75f, 0.125f, 3.0f}, {16, 200, 1, 100}},
                                  {1, -1, 0.8f, 0xFFFFFFFF, {0.0f, 0.6f, 1.25f, -2.0f}, {90, 90, 250, 0}}};
    d->SetVertexDeclaration(s.Declaration({{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           {0, 32, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0}}));
    d->SetStreamSource(0, s.Vertices(quad, sizeof(quad)), 0, sizeof(VsQuadVertex));
    // The four inputs are declared for all programs in the same registers, so a body starts with
    // its own definitions and instructions.
    d->SetVertexShader(
        s.Shader("vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\ndcl_blendindices v3\n" + body));
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << D3dScene::LastLine();
    EXPECT_EQ(D3dScene::LastLine().find("unsupported"), std::string::npos) << D3dScene::LastLine();
}

TEST_F(PlatD3d9GlTest, VertexShadersDrawnByBothExecutorsAgree) {
    const auto none = [](D3dScene&) {};
    // Changes just the operation and the second argument of the stage; the first argument is still
    // the diffuse colour that VertexQuad has set.
    const auto textured = [](D3dScene& s) {
        s.Device()->SetTexture(0, Gradient(s));
        s.Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        s.Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        s.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        s.Stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    };
    const struct {
        const char* name;
        const char* body;
        std::function<void(D3dScene&)> states;
    } programs[] = {
        {"mov, add, sub, mul, mad, swizzles and negation",
         "m4x4 oPos, v0, c4\nadd r0, v2.yxwz, c0\nsub r1, r0, -v1.w\nmul r2, r1, c1.zzxy\nmad oD0, r2, v1, c2", none},
        {"rcp and rsq, with 0 and 1 among their inputs (infinities kept from the interpolators)",
         "mov oPos, v0\nrcp r0.x, v2.x\nrsq r0.y, v2.w\nrcp r0.z, c0.w\nrsq r0.w, v2.y\nmin r0, r0, c0.w\n"
         "mul oD0, r0, c2.z",
         none},
        {"dp3, dp4 and every matrix macro",
         "m4x3 r0.xyz, v0, c4\nmov r0.w, c0.w\nm4x4 oPos, r0, c4\ndp3 r1.x, v2, c1\ndp4 r1.y, v2, c0\n"
         "m3x3 r2.xyz, v2, c0\nm3x2 r3.xy, v2, c1\nm3x4 r4, v2, c0\nadd r1.zw, r2.xxxy, r3.xxxy\n"
         "add r1, r1, r4\nmul oD0, r1, c2",
         none},
        {"min, max, slt, sge",
         "mov oPos, v0\nmin r0, v2, c0\nmax r1, v2, c1\nslt r2, v2, c0\nsge r3, v2, c2\n"
         "add r0, r0, r1\nmad r0, r2, c2, r0\nmad oD0, r3, c2.z, r0",
         none},
        {"exp, log, expp, logp, frc",
         "mov oPos, v0\nexp r0.x, v2.x\nlog r0.y, v2.z\nexpp r1, v2.y\nlogp r2, v2.w\n"
         "frc r3, r0\nfrc r4, r1\nfrc r5, r2\nadd r3.zw, r4.xxxy, r5.xxxy\nmov oD0, r3",
         none},
        {"lit and dst", "mov oPos, v0\nlit r0, v2\ndst r1, v2, c0\nmul r0, r0, c2\nmad oD0, r1, c1.x, r0", none},
        {"def constants in place of the device's", "def c1, 0.9, 0.1, 0.6, 1\nmov oPos, v0\nmul oD0, v1, c1", none},
        {"UBYTE4 and D3DCOLOR inputs", "mov oPos, v0\nmul r0, v3, c3.x\nmad oD0, v1.zyxw, c2.z, r0", none},
        {"texture coordinates and fog from the program", "mov oPos, v0\nmov oD0, v1\nmul oT0, v2, c2.z\nmov oFog, v2.w",
         [textured](D3dScene& s) {
             textured(s);
             s.State(D3DRS_FOGENABLE, 1);
             s.State(D3DRS_FOGCOLOR, 0xFFFF8000);
         }},
        {"outputs never written keep their defaults", "mov oPos, v0", textured},
        {"constants read through a0", "mov oPos, v0\nmul r0.x, v3.x, c3.x\nmov a0.x, r0.x\nmov oD0, c[a0.x + 1]", none},
        {"a matrix read through a0, a palette per vertex",
         "mov oPos, v0\nmul r1.x, v3.y, c3.z\nmov a0.x, r1.x\nm4x3 r2.xyz, v2, c[a0.x + 0]\nmov r2.w, c0.w\n"
         "mul oD0, r2, c2.z",
         none},
        {"a read through a0 outside the constants (the interpreter's)",
         "mov oPos, v0\nmov a0.x, v3.z\nadd oD0, c[a0.x + 20], c2", none},
        {"positions with w other than 1, depth tested", "mul r0, v0, v2.z\nmov r0.w, v2.z\nmov oPos, r0\nmov oD0, v1",
         [](D3dScene& s) {
             // After the division by w the corners' depths are 0.2, 0.5, 0.5 and 0.8, on both
             // sides of the cleared 0.5. One corner has a w of -0.5, which puts it behind the eye,
             // so the quad has to be clipped before that division.
             s.Clear(0xFF306090, 0.5f);
             s.State(D3DRS_ZFUNC, D3DCMP_LESS);
         }},
    };
    std::vector<Case> cases;
    for (const auto& p : programs)
        cases.push_back({p.name, [&p](D3dScene& s) { VertexQuad(s, p.body, p.states); }});
    LogCapture capture;
    ExpectTable("vertex shaders", 16, 16, cases);
    // As with the pixel shaders, a vertex program that GL will not take still gives the right
    // picture through the CPU, so the log has to be checked too.
    for (const std::string& line : g_logged)
        EXPECT_EQ(line.find("GL program failed"), std::string::npos) << "shaded on the CPU instead: " << line;
}

// Programs reading constants through a0 run on the GPU; a draw with a read outside the
// constants goes to the interpreter, so its call line counts the reads as the
// rasteriser's does.
TEST_F(PlatD3d9GlTest, ReadsThroughA0RunOnTheGpuUnlessOneFallsOutside) {
    // The first two programs stay inside: their addresses come from scaled bytes and reach 3 at
    // most. In the third the byte 250 plus 20 gives 270, and in the fourth -255 plus 8 gives -247,
    // so at least one corner reads where there is no constant.
    const struct {
        const char* body;
        bool outside;
    } cases[] = {
        {"mov oPos, v0\nmul r0.x, v3.x, c3.x\nmov a0.x, r0.x\nmov oD0, c[a0.x + 1]", false},
        {"mov oPos, v0\nmul r1.x, v3.y, c3.z\nmov a0.x, r1.x\nm4x3 r2.xyz, v2, c[a0.x + 0]\nmov oD0, r2", false},
        // The address is placed through temporaries an unrelated write partly overwrites.
        {"mov oPos, v0\nmov r0, v3\nmov r0.y, c0.x\nmov a0.x, r0.z\nmov oD0, c[a0.x + 20]", true},
        {"mov oPos, v0\nmov a0.x, -v3.w\nmov oD0, c[a0.x + 8]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string lines[2];
        for (int executor = 0; executor < 2; ++executor) {
            setenv("QV_D3D9_EXECUTOR", executor ? "opengl" : "reference", 1);
            D3dScene s(16, 16);
            unsetenv("QV_D3D9_EXECUTOR");
            // The counter runs on over the whole process, so a difference across the draw is
            // looked at and not its value.
            const uint64_t before = PlatD3d9InterpretedVerticesForTests();
            VertexQuad(s, c.body, [](D3dScene&) {});
            // The draw is the last call VertexQuad makes on the device, so the last line is the
            // draw's own.
            lines[executor] = D3dScene::LastLine();
            // The counter is looked at for OpenGL alone; what matters there is whether the
            // vertices left the GPU.
            if (executor) {
                EXPECT_EQ(PlatD3d9InterpretedVerticesForTests() != before, c.outside)
                    << (c.outside ? "a read outside went to the GPU" : "the interpreter ran the program");
            }
        }
        // The whole lines are compared, so the number of reads outside the constants must be the
        // same for both executors, not just present in both.
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ(lines[1].find("readsOutside=") != std::string::npos, c.outside) << lines[1];
    }
}

// Clip planes cut what a vertex shader places, in clip space, whether GL runs the
// shader or the interpreter does (one reading outside the constants through a0); the rasteriser
// has none, so the pixels are worked out by hand: a plane x >= 0 keeps the right half
// of a quad covering the target, a second one y <= x keeps the triangle below the
// diagonal through the middle, and pre-transformed vertices are never cut.
TEST_F(PlatD3d9GlTest, ClipPlanesCutVertexShaderDrawsInClipSpace) {
    setenv("QV_D3D9_EXECUTOR", "opengl", 1);
    D3dScene s(16, 16);
    unsetenv("QV_D3D9_EXECUTOR");
    ASSERT_STREQ(PlatD3d9ExecutorName(s.Device()), "opengl");
    // Clears and draws a green quad over the whole target. Without relative it uses the shader GL
    // can run; with it, a program whose read outside the constants forces the interpreter. Both
    // must place the same corners and give the same colour, so one expectation serves both.
    const auto quad = [&s](bool relative) {
        s.Clear(0xFF000000, 1.0f);
        // With the identity in c0 to c3 the corner positions are already clip-space positions,
        // which makes the planes easy to follow by hand.
        s.IdentityConstants(0);
        // The relative program loads its address from c4.x, which is 1, and reads c[1 + 5] = c6
        // below, opaque green like the vertex colours of the other path.
        s.Constant(4, 1, 0, 0, 0);
        s.Constant(6, 0, 1, 0, 1);
        // As an address, 400 lies beyond the constants. What is read there goes to a texture
        // coordinate that no stage uses, so it does not affect the pixels.
        s.Constant(8, 400, 0, 0, 0);
        s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        s.State(D3DRS_CULLMODE, D3DCULL_NONE);
        const std::vector<Vertex> corners = {{-1, 1, 0.5f, 0xFF00FF00, 0, 0},
                                             {1, 1, 0.5f, 0xFF00FF00, 0, 0},
                                             {-1, -1, 0.5f, 0xFF00FF00, 0, 0},
                                             {1, -1, 0.5f, 0xFF00FF00, 0, 0}};
        if (!relative)
            return DrawMesh(s, corners, D3DPT_TRIANGLESTRIP, 2);
        IDirect3DDevice9* d = s.Device();
        d->SetStreamSource(0, s.Vertices(corners.data(), (UINT)(corners.size() * sizeof(Vertex))), 0, sizeof(Vertex));
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT);
        // The read outside the constants keeps the program with the interpreter.
        d->SetVertexShader(s.Shader("vs_1_1\ndcl_position v0\nmov a0.x, c4.x\nm4x4 oPos, v0, c0\n"
                                    "mov oD0, c[a0.x + 5]\nmov a0.x, c8.x\nmov oT0, c[a0.x + 0]"));
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << D3dScene::LastLine();
    };
    // A plane (a, b, c, d) keeps points where ax + by + cz + dw is 0 or more: the first is x >= 0
    // and the second x - y >= 0.
    const float right[4] = {1, 0, 0, 0}, below[4] = {1, -1, 0, 0};
    // This defines the planes without switching them on. The bits of D3DRS_CLIPPLANEENABLE do that
    // in the loop below: 0 for none, 1 for the first, 3 for both.
    ASSERT_EQ(s.Device()->SetClipPlane(0, right), D3D_OK);
    ASSERT_EQ(s.Device()->SetClipPlane(1, below), D3D_OK);
    // Pixel (x, y) has its centre at clip x = (x + 0.5) / 8 - 1, y = 1 - (y + 0.5) / 8.
    const auto kept = [](UINT x, UINT y, DWORD planes) {
        // Column 8 has its centre at 0.0625 and is kept, while column 7 at -0.0625 is cut, so no
        // pixel lies on the first plane itself.
        const double cx = (x + 0.5) / 8 - 1, cy = 1 - (y + 0.5) / 8;
        return (!(planes & 1) || cx >= 0) && (!(planes & 2) || cx - cy >= 0);
    };
    for (bool relative : {false, true})
        for (DWORD planes : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::string(relative ? "the interpreter's" : "GL's") + " shader, planes " +
                         std::to_string(planes));
            // Set ahead of the quad, whose own clear the planes do not cut. Each round therefore
            // starts from a black target, and black pixels afterwards are those that were cut.
            s.State(D3DRS_CLIPPLANEENABLE, planes);
            quad(relative);
            for (UINT y = 0; y < 16; ++y)
                for (UINT x = 0; x < 16; ++x) {
                    // Where x + y is 15, the centre gives cx - cy = 0 exactly, and either answer
                    // is acceptable there.
                    if (planes == 3 && x == 15 - y)
                        continue; // on the diagonal: the driver's rule for the clipped edge
                    EXPECT_EQ(s.Pixel(x, y), kept(x, y, planes) ? 0xFF00FF00u : 0xFF000000u) << x << ", " << y;
                }
        }
    // Both planes stay on for this draw. Pixel (0, 0) is the telling one, since its centre is left
    // of the first plane and would be cut if the planes applied; (15, 15) would be kept in either
    // case.
    s.State(D3DRS_CLIPPLANEENABLE, 3);
    s.Device()->SetVertexShader(nullptr);
    s.Clear(0xFF000000);
    ASSERT_EQ(s.DrawT(D3DPT_TRIANGLESTRIP, {{0, 0, 0.5f, 1, 0xFFFF0000},
                                            {16, 0, 0.5f, 1, 0xFFFF0000},
                                            {0, 16, 0.5f, 1, 0xFFFF0000},
                                            {16, 16, 0.5f, 1, 0xFFFF0000}}),
              D3D_OK);
    EXPECT_EQ(s.Pixel(0, 0), 0xFFFF0000u) << "pre-transformed vertices are not clipped";
    EXPECT_EQ(s.Pixel(15, 15), 0xFFFF0000u);
}

// The stencil test, which the rasteriser refuses, drawn by OpenGL and checked by hand:
// a first quad over the left half passes its test and increments the cleared 0 to 1
// (colour off), a second over the whole target then draws where the value still
// equals the reference 0 (the right half), and a third, under NOTEQUAL, where it is
// 1. On a depth surface without stencil bits every test passes, so both draw everywhere.
TEST_F(PlatD3d9GlTest, TheStencilTestKeepsADrawToWhereAnEarlierDrawLeftItsMark) {
    for (D3DFORMAT depthFormat : {D3DFMT_D24S8, D3DFMT_D16}) {
        SCOPED_TRACE(depthFormat == D3DFMT_D16 ? "D16" : "D24S8");
        setenv("QV_D3D9_EXECUTOR", "opengl", 1);
        D3dScene s(16, 16, D3DFMT_X8R8G8B8, depthFormat);
        unsetenv("QV_D3D9_EXECUTOR");
        ASSERT_STREQ(PlatD3d9ExecutorName(s.Device()), "opengl");
        IDirect3DDevice9* d = s.Device();
        // The stencil flag is asked for just where the surface has stencil bits, because Direct3D
        // refuses a clear of a stencil that is not there.
        const DWORD clear =
            D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (depthFormat == D3DFMT_D24S8 ? (DWORD)D3DCLEAR_STENCIL : 0u);
        ASSERT_EQ(d->Clear(0, nullptr, clear, 0xFF000000, 1.0f, 0), D3D_OK);
        // The quads all lie at the same depth; with the depth test off, the stencil test alone
        // decides what is drawn.
        s.State(D3DRS_ZENABLE, 0);
        s.State(D3DRS_CULLMODE, D3DCULL_NONE);
        s.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        s.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        s.State(D3DRS_STENCILENABLE, 1);
        const auto quad = [&s](float right, uint32_t color) {
            return s.DrawT(D3DPT_TRIANGLESTRIP, {{0, 0, 0.5f, 1, color},
                                                 {right, 0, 0.5f, 1, color},
                                                 {0, 16, 0.5f, 1, color},
                                                 {right, 16, 0.5f, 1, color}});
        };
        s.State(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        // Marks columns 0 to 7 by raising their stencil value from 0 to 1. Colour writes are off,
        // so the white of this quad must not appear and the target stays black.
        s.State(D3DRS_STENCILPASS, 4); // INCRSAT
        s.State(D3DRS_COLORWRITEENABLE, 0);
        ASSERT_EQ(quad(8, 0xFFFFFFFF), D3D_OK) << D3dScene::LastLine();
        s.State(D3DRS_COLORWRITEENABLE, 0xF);
        // The second quad must leave the marks as they are, since the third one reads them again.
        s.State(D3DRS_STENCILPASS, 1); // KEEP
        // The reference value is not set in this test and is 0 by default: EQUAL passes where no
        // mark was left, and NOTEQUAL, further down, where one was.
        s.State(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        ASSERT_EQ(quad(16, 0xFF00FF00), D3D_OK) << D3dScene::LastLine();
        EXPECT_EQ(D3dScene::LastLine().find("unsupported"), std::string::npos) << D3dScene::LastLine();
        const bool bits = depthFormat == D3DFMT_D24S8;
        // The columns are the two ends of the row and the two next to the edge at 8, so a mark
        // that is one pixel too wide or too narrow is found.
        for (UINT x : {0u, 7u, 8u, 15u})
            EXPECT_EQ(s.Pixel(x, 5), x >= 8 || !bits ? 0xFF00FF00u : 0xFF000000u) << x;
        s.State(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
        ASSERT_EQ(quad(16, 0xFFFF0000), D3D_OK) << D3dScene::LastLine();
        // The unmarked half must still hold the green of the second quad, which shows that the
        // third was kept out of it.
        for (UINT x : {0u, 7u, 8u, 15u})
            EXPECT_EQ(s.Pixel(x, 9), x < 8 || !bits ? 0xFFFF0000u : 0xFF00FF00u) << x;
        s.State(D3DRS_STENCILENABLE, 0);
    }
}

// ---- a lost context ----------------------------------------------------------------------------------

TEST_F(PlatD3d9GlTest, ALostContextIsSaidOnceAndTheRasteriserDrawsOnFromWhatWasReadBack) {
    // In a fresh process: losing the context ends OpenGL for the whole process.
    EXPECT_EXIT(
        {
            setenv("QV_D3D9_EXECUTOR", "opengl", 1);
            LogCapture capture;
            bool ok = true;
            for (int device = 0; device < 2; ++device) {
                // The first device starts on OpenGL and loses it halfway; the second is made
                // afterwards. Failures inside this child process would not reach the parent's
                // report, so they are gathered in ok and passed out through the text and the exit
                // code.
                D3dScene s(8, 8);
                // What draws names itself: a device made after the loss is the rasteriser's.
                ok = ok && !strcmp(PlatD3d9ExecutorName(s.Device()), device == 0 ? "opengl" : "reference");
                s.Clear(0xFF000000);
                // Once ok is false, the draws and checks that follow are skipped, so the result
                // stays at wrong.
                ok = ok && s.DrawT(D3DPT_TRIANGLELIST, {{0, 0, 0.5f, 1, 0xFF00FF00},
                                                        {4, 0, 0.5f, 1, 0xFF00FF00},
                                                        {0, 4, 0.5f, 1, 0xFF00FF00}}) == D3D_OK;
                // This read has to come before the loss: it brings GL's picture back into memory,
                // and what is in memory is all that the rasteriser can go on from.
                ok = ok && s.Pixel(1, 1) == 0xFF00FF00; // read back from GL (or, after, the rasteriser's)
                if (device == 0)
                    PlatGlLoseForTests();
                ok = ok && s.DrawT(D3DPT_TRIANGLELIST, {{8, 8, 0.5f, 1, 0xFFFF0000},
                                                        {3, 8, 0.5f, 1, 0xFFFF0000},
                                                        {8, 3, 0.5f, 1, 0xFFFF0000}}) == D3D_OK;
                // Three places are checked: green from before the loss, red drawn after it, and a
                // corner that neither triangle touches. Together they show that the old picture
                // was continued, not replaced.
                ok = ok && s.Pixel(1, 1) == 0xFF00FF00 && s.Pixel(7, 7) == 0xFFFF0000 && s.Pixel(7, 0) == 0xFF000000;
                ok = ok && !strcmp(PlatD3d9ExecutorName(s.Device()), "reference");
            }
            unsigned said = 0;
            for (const std::string& line : g_logged)
                said += line.find("the OpenGL context is lost") != std::string::npos;
            fprintf(stderr, "drawn %s, said %u\n", ok ? "right" : "wrong", said);
            fflush(stderr);
            // Without the exit handlers: the driver keeps what the terminated display
            // held until the process ends, which the leak check would report as ours.
            _exit(ok && said == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "drawn right, said 1");
}

// ---- choosing the executor --------------------------------------------------------------------------

void SetRegistryChoice(const std::u16string& value) {
    // Writes the choice where the executor's selection reads it. The value stays in the registry
    // until it is overwritten or deleted, beyond the device it was set for.
    PlatHKey key = nullptr;
    ASSERT_EQ(
        PlatRegCreateKey(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun\\Direct3D", PLAT_KEY_ALL_ACCESS, &key, nullptr),
        PLAT_REG_SUCCESS);
    // The size is in bytes and includes the terminating zero: u"opengl" has 6 characters and is
    // stored as 2 * 7 = 14 bytes.
    ASSERT_EQ(PlatRegSetValue(key, u"Executor", PLAT_REG_SZ, value.c_str(), (uint32_t)(2 * (value.size() + 1))),
              PLAT_REG_SUCCESS);
    PlatRegCloseKey(key);
}

// A throwaway device is enough, since the choice is made when the device is created. The name is
// copied into a string before the device is destroyed.
std::string ChosenExecutor() {
    D3dScene s(4, 4);
    return PlatD3d9ExecutorName(s.Device());
}

// The steps build on one another: the registry value set in one is still there in the next, so
// their order cannot be changed freely.
TEST_F(PlatD3d9GlTest, TheVariableOverRidesTheRegistryAndAutoStaysWithTheRasteriserWithoutADesktop) {
    unsetenv("QV_D3D9_EXECUTOR");
    EXPECT_EQ(ChosenExecutor(), "reference") << "no choice anywhere, and the windows are headless";
    SetRegistryChoice(u"opengl");
    EXPECT_EQ(ChosenExecutor(), "opengl");
    setenv("QV_D3D9_EXECUTOR", "reference", 1);
    EXPECT_EQ(ChosenExecutor(), "reference");
    // The registry still says opengl here. The variable overrides it even with "auto", which then
    // settles on the rasteriser because there is no desktop.
    setenv("QV_D3D9_EXECUTOR", "auto", 1);
    EXPECT_EQ(ChosenExecutor(), "reference");
    unsetenv("QV_D3D9_EXECUTOR");
    SetRegistryChoice(u"reference");
    EXPECT_EQ(ChosenExecutor(), "reference");
    SetRegistryChoice(u"gpu, please");
    {
        // Captures the log for this one device, so that exactly one line, naming the unknown
        // value, can be expected.
        LogCapture capture;
        EXPECT_EQ(ChosenExecutor(), "reference") << "an unknown value is auto";
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_NE(g_logged[0].find("gpu, please"), std::string::npos) << g_logged[0];
    }
    PlatHKey key = nullptr;
    // The value is removed so that devices made by later tests do not find a choice in the
    // registry.
    if (PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun\\Direct3D", PLAT_KEY_ALL_ACCESS, &key) ==
        PLAT_REG_SUCCESS) {
        PlatRegDeleteValue(key, u"Executor");
        PlatRegCloseKey(key);
    }
}

// ---- no OpenGL ------------------------------------------------------------------------------------

TEST(PlatD3d9GlFallbackTest, AForcedOpenGlWithoutEglSaysSoOnceAndTheRasteriserDraws) {
    // In a fresh process, so that no earlier test has started OpenGL.
    EXPECT_EXIT(
        {
            PlatGlSetLibraryForTests("libEGL-absent-for-tests.so.1");
            setenv("QV_D3D9_EXECUTOR", "opengl", 1);
            LogCapture capture;
            bool ok = true;
            for (int device = 0; device < 2; ++device) {
                // Two devices are made so that a message repeated for each of them would be
                // counted twice and fail the test.
                D3dScene s(8, 8);
                // The name must tell who really draws, not what the variable asked for.
                ok = ok && !strcmp(PlatD3d9ExecutorName(s.Device()), "reference");
                s.Clear(0xFF000000);
                ok = ok && s.DrawT(D3DPT_TRIANGLELIST, {{0, 0, 0.5f, 1, 0xFF00FF00},
                                                        {8, 0, 0.5f, 1, 0xFF00FF00},
                                                        {0, 8, 0.5f, 1, 0xFF00FF00}}) == D3D_OK;
                ok = ok && s.Pixel(1, 1) == 0xFF00FF00;
            }
            unsigned said = 0;
            for (const std::string& line : g_logged)
                said += line.find("OpenGL was asked for but cannot draw here (no EGL library)") != std::string::npos;
            fprintf(stderr, "drawn %s, said %u\n", ok ? "right" : "wrong", said);
            exit(ok && said == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "drawn right, said 1");
}

} // namespace

} // namespace PlatD3d9GlTestLocal
