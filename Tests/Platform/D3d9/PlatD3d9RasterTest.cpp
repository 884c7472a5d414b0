// The stand-in's software pipeline: coverage and fill rules, lines, texel mapping,
// clipping, depth, culling and fill modes, the fixed-function pixel stages, what it
// refuses, and determinism. Scenes are built with the tests' scene builder.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace PlatD3d9RasterTestLocal {

namespace {

typedef D3dScene::TVertex TV;

// Each test must have let go of its scenes and of the objects it made itself by the time its body
// ends, because TearDown expects a count of zero before it resets. The resets on both sides keep
// one test's settings out of the next.
class PlatD3d9RasterTest : public ::testing::Test {
protected:
    void SetUp() override { PlatD3d9ResetForTests(); }
    void TearDown() override {
        EXPECT_EQ(PlatD3d9AliveCount(), 0u);
        PlatD3d9ResetForTests();
    }
};

// Two triangles covering the rectangle from (x0, y0) to (x1, y1) in pixels.
std::vector<TV> Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f) {
    // The triangles share the diagonal from (x1, y0) to (x0, y1), and both run clockwise on the
    // screen with y down, so the Direct3D default of culling counter-clockwise faces keeps them.
    // Pixel centres lie at whole coordinates and the right and bottom edges are exclusive: Quad(0,
    // 0, 8, 8) and Quad(-0.5, -0.5, 7.5, 7.5) both fill pixels 0 to 7.
    return {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x0, y1, z, 1, color},
            {x1, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
}

// Unit 0 passes the diffuse colour and alpha (by default its alpha is the texture's,
// white without one).
void DiffuseOnly(D3dScene& scene) {
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The alpha half matters to the tests that read alpha back from the target, test it or blend
    // by it: without these two settings the diffuse alpha would not leave the unit.
    scene.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// ---- coverage and fill rules ------------------------------------------------------------------------

TEST_F(PlatD3d9RasterTest, ARandomMeshTilingTheViewportCoversEveryPixelExactlyOnce) {
    const UINT w = 64, h = 48;
    D3dScene scene(w, h);
    scene.Clear(0);
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.State(D3DRS_ZENABLE, 0);
    scene.State(D3DRS_ALPHABLENDENABLE, 1);
    // Adding source to destination turns the colour into a counter. The target starts at zero and
    // each triangle adds 0x010101, so a pixel covered once reads 0xFF010101, one covered twice
    // 0xFF020202, and a gap stays 0xFF000000.
    scene.State(D3DRS_SRCBLEND, D3DBLEND_ONE);
    scene.State(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Switched on before the draw, since the check at the end asks this plane whether a pixel was
    // covered; the colour then tells whether it happened more than once.
    PlatD3d9SetIdPlane(scene.Device(), true);
    // A grid over the viewport's pixel area whose inner points move by quarter
    // pixels, so many pixel centres fall exactly on shared edges and corners.
    std::mt19937 rng(1234);
    const unsigned cols = 9, rows = 7;
    std::vector<float> px((cols + 1) * (rows + 1)), py(px.size());
    for (unsigned j = 0; j <= rows; ++j)
        for (unsigned i = 0; i <= cols; ++i) {
            // The grid runs from -0.5 to 63.5 across and from -0.5 to 47.5 down, half a pixel
            // outside the first and last centres, so its outline encloses the centres of the whole
            // target. Points on the outline are not moved, which keeps the tiling complete.
            float x = -0.5f + (float)w * i / cols, y = -0.5f + (float)h * j / rows;
            // Rounding to quarters and then moving by -4 to 4 quarters shifts a point by about one
            // pixel at most. Column 1 starts at 6.61, rounds to 6.5 and ends between 5.5 and 7.5.
            // Cells are about 7 pixels wide and high, so no cell folds over and either diagonal
            // splits it into two triangles that do not overlap.
            if (i > 0 && i < cols)
                x = std::round(x * 4) / 4 + (float)((int)(rng() % 9) - 4) * 0.25f;
            if (j > 0 && j < rows)
                y = std::round(y * 4) / 4 + (float)((int)(rng() % 9) - 4) * 0.25f;
            px[j * (cols + 1) + i] = x;
            py[j * (cols + 1) + i] = y;
        }
    std::vector<TV> triangles;
    const uint32_t one = 0xFF010101;
    for (unsigned j = 0; j < rows; ++j)
        for (unsigned i = 0; i < cols; ++i) {
            // The cell's corners: a top left, b top right, c bottom left, d bottom right.
            const unsigned a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
            auto v = [&](unsigned k) { return TV{px[k], py[k], 0.5f, 1, one}; };
            const bool flip = rng() & 1, reverse = rng() & 1; // diagonal and winding
            // With flip the cell is cut from a to d into (a, b, d) and (a, d, c), otherwise from b
            // to c into (a, b, c) and (b, d, c). Reversing then swaps the winding of both halves,
            // which is why culling is off: a culled half would look like a hole.
            const unsigned t[2][3] = {{a, b, flip ? d : c}, {flip ? a : b, d, c}};
            for (const auto& tri : t)
                for (unsigned k = 0; k < 3; ++k)
                    triangles.push_back(v(tri[reverse ? 2 - k : k]));
        }
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, triangles), D3D_OK) << scene.LastLine();
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // The two checks part the two ways of failing: the first names a pixel that no
            // triangle claimed, the second also catches a pixel that two neighbours claimed along
            // a shared edge.
            uint32_t draw = 0, primitive = 0;
            EXPECT_TRUE(PlatD3d9ReadId(scene.Device(), x, y, &draw, &primitive)) << x << "," << y << " not covered";
            EXPECT_EQ(scene.Pixel(x, y), 0xFF010101u) << x << "," << y << " written more than once";
        }
}

// Each case samples a pixel whose centre lies exactly on an edge or a corner, where only the fill
// rule decides. For the sloped edge of (1, 2), (5, 2), (1, 6) the line is x + y = 7, and pixel (3,
// 4) sits on it. The inside lies to its left, which makes it a right edge, so the pixel stays
// dark.
TEST_F(PlatD3d9RasterTest, CentresOnTopAndLeftEdgesBelongToTheTriangleAndOnBottomAndRightOnesDoNot) {
    struct Case {
        float v[3][2];
        UINT x, y;
        bool inside;
    };
    const Case cases[] = {
        {{{1, 2}, {5, 2}, {1, 6}}, 3, 2, true},  // top edge
        {{{1, 2}, {5, 2}, {1, 6}}, 1, 4, true},  // left edge
        {{{1, 2}, {5, 2}, {1, 6}}, 1, 2, true},  // top-left corner
        {{{1, 2}, {5, 6}, {1, 6}}, 3, 6, false}, // bottom edge
        {{{5, 2}, {5, 6}, {1, 6}}, 5, 4, false}, // right edge
        {{{1, 2}, {5, 2}, {1, 6}}, 3, 4, false}, // the sloped right edge
        {{{1, 2}, {5, 2}, {5, 6}}, 3, 2, true},  // top edge of another shape
        {{{1, 2}, {5, 2}, {5, 6}}, 3, 4, true},  // its sloped left edge
        {{{1, 2}, {5, 2}, {5, 6}}, 5, 4, false}, // its right edge
    };
    for (const Case& c : cases) {
        for (bool reverse : {false, true}) {
            D3dScene scene(8, 8);
            scene.Clear(0);
            scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
            std::vector<TV> t;
            for (unsigned k = 0; k < 3; ++k) {
                // Reading the corners backwards gives the same area with the opposite winding.
                // Ownership of an edge must depend on where the inside lies and not on the order
                // of the vertices, so the expectation is the same for both.
                const float* p = c.v[reverse ? 2 - k : k];
                t.push_back({p[0], p[1], 0.5f, 1, 0xFFFFFFFF});
            }
            ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, t), D3D_OK);
            EXPECT_EQ(scene.Pixel(c.x, c.y) == 0xFFFFFFFF, c.inside)
                << "(" << c.v[0][0] << "," << c.v[0][1] << ") (" << c.v[1][0] << "," << c.v[1][1] << ") (" << c.v[2][0]
                << "," << c.v[2][1] << ") pixel " << c.x << "," << c.y << (reverse ? " reversed" : "");
        }
    }
}

TEST_F(PlatD3d9RasterTest, AQuadOffsetByHalfAPixelMapsEachTexelToItsPixel) {
    const UINT w = 16, h = 8;
    D3dScene scene(w, h);
    std::vector<uint32_t> texels(w * h);
    std::mt19937 rng(3);
    // The alpha byte is fixed at FF because the colours are compared whole and Pixel reports FF as
    // the alpha of this target.
    for (uint32_t& t : texels)
        t = 0xFF000000 | (rng() & 0xFFFFFF);
    scene.Device()->SetTexture(0, scene.Texture(w, h, texels));
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct V {
        float x, y, z, rhw, u, v;
    };
    // Half a pixel up and left puts the centre of pixel x at u = (x + 0.5) / w, the middle of
    // texel x. For x = 3 of 16 that is 3.5 / 16 = 0.21875, well inside texel 3, whose range is
    // 0.1875 to 0.25. Without the offset the samples would fall on the borders between texels.
    const float x1 = w - 0.5f, y1 = h - 0.5f;
    const V quad[6] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {x1, -0.5f, 0, 1, 1, 0}, {-0.5f, y1, 0, 1, 0, 1},
                       {x1, -0.5f, 0, 1, 1, 0},    {x1, y1, 0, 1, 1, 1},    {-0.5f, y1, 0, 1, 0, 1}};
    // The shift binds tighter than the bitwise or, so this asks for a pre-transformed position and
    // one set of texture coordinates, by default two floats. That is the layout of V: four floats,
    // then u and v, 24 bytes as the stride.
    scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
    ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK) << scene.LastLine();
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            EXPECT_EQ(scene.Pixel(x, y), texels[y * w + x]) << x << "," << y;
}

TEST_F(PlatD3d9RasterTest, PreTransformedVerticesWithoutAColourAreWhite) {
    D3dScene scene(8, 8);
    scene.Clear(0);
    const float quad[6][4] = {{-0.5f, -0.5f, 0, 1}, {7.5f, -0.5f, 0, 1}, {-0.5f, 7.5f, 0, 1},
                              {7.5f, -0.5f, 0, 1},  {7.5f, 7.5f, 0, 1},  {-0.5f, 7.5f, 0, 1}};
    // The format names a position and nothing else, matching the stride of 16 bytes. With the unit
    // passing the diffuse colour through, the pixels show what stands in for the absent colour:
    // opaque white. The two pixels checked lie in different triangles of the quad.
    scene.Device()->SetFVF(D3DFVF_XYZRHW);
    DiffuseOnly(scene);
    ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, 16), D3D_OK) << scene.LastLine();
    EXPECT_EQ(scene.Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(scene.Pixel(7, 7), 0xFFFFFFFFu);
}

// A test that reads only some frames leaves the back buffer's draws unfilled in between:
// such a draw is still checked and succeeds but changes no pixel, while clears and draws
// into another target fill as ever; back on, the back buffer fills again.
TEST_F(PlatD3d9RasterTest, ABackBufferLeftUnfilledKeepsItsPixelsWhileOtherTargetsFill) {
    const D3DCOLOR black = 0xFF000000, green = 0xFF00FF00, blue = 0xFF0000FF;
    D3dScene scene(8, 8);
    DiffuseOnly(scene);
    scene.State(D3DRS_ZENABLE, 0);
    scene.Clear(black);
    IDirect3DSurface9* backBuffer = scene.Target();
    // The call returns the setting it replaces, so this checks that filling was on, and the later
    // call that turns it back on checks that it was still off. The setting is not tied to the
    // scene, so a test that turns it off has to turn it on again.
    EXPECT_TRUE(PlatD3d9SetBackBufferFillForTests(false)) << "filled unless a test says otherwise";
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(0, 0, 8, 8, green)), D3D_OK) << scene.LastLine();
    EXPECT_EQ(scene.Pixel(3, 3), black);
    scene.Clear(blue);
    EXPECT_EQ(scene.Pixel(3, 3), blue) << "a clear still fills";

    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(scene.Device()->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &other, nullptr),
              D3D_OK);
    ASSERT_EQ(scene.Device()->SetRenderTarget(0, other), D3D_OK);
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(0, 0, 8, 8, green)), D3D_OK) << scene.LastLine();
    D3DCOLOR color = 0;
    EXPECT_TRUE(PlatD3d9ReadPixel(other, 3, 3, &color));
    EXPECT_EQ(color, green) << "another target fills";
    // The back buffer is bound again before the test drops its own reference to the other target.
    // A bound target is held by the device, so in this order the release ends its life and the
    // pixels read below are the back buffer's again.
    ASSERT_EQ(scene.Device()->SetRenderTarget(0, backBuffer), D3D_OK);
    other->Release();

    EXPECT_FALSE(PlatD3d9SetBackBufferFillForTests(true));
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(0, 0, 8, 8, green)), D3D_OK) << scene.LastLine();
    EXPECT_EQ(scene.Pixel(3, 3), green);
}

// A pixel is lit when the line leaves the diamond around its centre, so the pixel in whose diamond
// a line ends stays dark: from (1, 2) to (5, 2) lights x = 1 to 4. In the strip, (5, 8) is left
// dark by the first segment and lit by the second, which starts there, so joined segments touch a
// shared pixel once.
TEST_F(PlatD3d9RasterTest, LinesLightThePixelsOfTheDiamondExitRuleInTheirColours) {
    struct Case {
        const char* name;
        D3DPRIMITIVETYPE type;
        std::vector<TV> vertices;
        std::vector<std::pair<UINT, UINT>> lit;
    };
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    const std::vector<Case> cases = {
        {"horizontal, centre to centre",
         D3DPT_LINELIST,
         {{1, 2, 0, 1, red}, {5, 2, 0, 1, red}},
         {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        // Starting on the bottom corner of (3, 0)'s diamond, which belongs to it, and
        // ending on that of (3, 4).
        {"vertical, edge to edge",
         D3DPT_LINELIST,
         {{3, 0.5f, 0, 1, green}, {3, 4.5f, 0, 1, green}},
         {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
        // Crossing exactly half-way between rows at x = 5: the upper pixel, whose
        // diamond owns its bottom corner, and not the lower one.
        {"shallow, through a half-way point",
         D3DPT_LINELIST,
         {{1, 1, 0, 1, red}, {9, 2, 0, 1, red}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}}},
        // Steep, crossing half-way between columns at y = 5: the right pixel, whose
        // diamond owns its left corner.
        {"steep, through a half-way point",
         D3DPT_LINELIST,
         {{1, 1, 0, 1, green}, {2, 9, 0, 1, green}},
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}}},
        {"diagonal",
         D3DPT_LINELIST,
         {{0.5f, 0.5f, 0, 1, red}, {4.5f, 4.5f, 0, 1, red}},
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"short, ending on a centre", D3DPT_LINELIST, {{2.5f, 6, 0, 1, green}, {4, 6, 0, 1, green}}, {{3, 6}}},
        {"backwards", D3DPT_LINELIST, {{5, 2, 0, 1, red}, {1, 2, 0, 1, red}}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {"strip",
         D3DPT_LINESTRIP,
         {{1, 8, 0, 1, green}, {5, 8, 0, 1, green}, {5, 12, 0, 1, green}},
         {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {5, 9}, {5, 10}, {5, 11}}},
    };
    for (const Case& c : cases) {
        D3dScene scene(16, 16);
        scene.Clear(0);
        ASSERT_EQ(scene.DrawT(c.type, c.vertices), D3D_OK) << c.name;
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x) {
                bool lit = false;
                for (const auto& p : c.lit)
                    lit = lit || (p.first == x && p.second == y);
                // The first vertex gives the expected colour for the whole line, so a case must
                // use one colour for all its vertices. The dark pixels are checked as strictly as
                // the lit ones, which catches a line that lights too much.
                EXPECT_EQ(scene.Pixel(x, y), lit ? c.vertices[0].color : 0xFF000000u)
                    << c.name << ": " << x << "," << y;
            }
    }
}

// ---- depth ----------------------------------------------------------------------------------------

// Fills a D24S8 depth surface with depth x * 1000 + y * 100000 (of 2^24 - 1), so a
// quad at a known depth meets some pixels in front and some behind.
void KnownDepth(D3dScene& scene) {
    // Writes straight into the surface's memory, so the scene must have a four-byte D24S8 depth
    // surface. Depth takes the upper 24 bits and stencil the lower 8, hence the shift. At 32 by 16
    // the largest value is 31 * 1000 + 15 * 100000 = 1531000, far below 2^24, and no two pixels
    // share a value.
    IDirect3DSurface9* depth = scene.DepthSurface();
    for (UINT y = 0; y < scene.Height(); ++y)
        for (UINT x = 0; x < scene.Width(); ++x) {
            const uint32_t value = (x * 1000 + y * 100000) << 8;
            memcpy(depth->m_bits + (size_t)y * depth->m_pitch + 4 * x, &value, 4);
        }
}

TEST_F(PlatD3d9RasterTest, EachDepthFunctionPassesWhereItsComparisonHolds) {
    // The quad's depth: 0.05 of 2^24 - 1.
    const uint32_t quad = (uint32_t)std::floor(0.05 * 16777215.0 + 0.5);
    // The function passes takes the stored depth first and the quad's second, while Direct3D
    // compares the new depth with the stored one: LESS is therefore q < s. Cases that switch the
    // test off pair it with NEVER, so that a test still running would show as missing pixels.
    struct Case {
        const char* name;
        DWORD func, zenable, zwrite;
        bool unbind;
        bool (*passes)(uint32_t stored, uint32_t quad);
    };
    const Case cases[] = {
        {"NEVER", D3DCMP_NEVER, 1, 1, false, [](uint32_t, uint32_t) { return false; }},
        {"LESS", D3DCMP_LESS, 1, 1, false, [](uint32_t s, uint32_t q) { return q < s; }},
        {"EQUAL", D3DCMP_EQUAL, 1, 1, false, [](uint32_t s, uint32_t q) { return q == s; }},
        {"LESSEQUAL", D3DCMP_LESSEQUAL, 1, 1, false, [](uint32_t s, uint32_t q) { return q <= s; }},
        {"GREATER", D3DCMP_GREATER, 1, 1, false, [](uint32_t s, uint32_t q) { return q > s; }},
        {"NOTEQUAL", D3DCMP_NOTEQUAL, 1, 1, false, [](uint32_t s, uint32_t q) { return q != s; }},
        {"GREATEREQUAL", D3DCMP_GREATEREQUAL, 1, 1, false, [](uint32_t s, uint32_t q) { return q >= s; }},
        {"ALWAYS", D3DCMP_ALWAYS, 1, 1, false, [](uint32_t, uint32_t) { return true; }},
        {"ZENABLE off", D3DCMP_NEVER, 0, 1, false, [](uint32_t, uint32_t) { return true; }},
        {"ZWRITEENABLE off", D3DCMP_LESS, 1, 0, false, [](uint32_t s, uint32_t q) { return q < s; }},
        {"no depth surface", D3DCMP_NEVER, 1, 1, true, [](uint32_t, uint32_t) { return true; }},
    };
    for (const Case& c : cases) {
        D3dScene scene(32, 16);
        scene.Clear(0);
        KnownDepth(scene);
        // An exact hit for EQUAL: one pixel holds the quad's depth.
        const uint32_t hit = quad << 8;
        memcpy(scene.DepthSurface()->m_bits + 5 * scene.DepthSurface()->m_pitch + 4 * 7, &hit, 4);
        scene.State(D3DRS_ZENABLE, c.zenable);
        scene.State(D3DRS_ZWRITEENABLE, c.zwrite);
        scene.State(D3DRS_ZFUNC, c.func);
        if (c.unbind)
            scene.Device()->SetDepthStencilSurface(nullptr);
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(-0.5f, -0.5f, 31.5f, 15.5f, 0xFFFFFFFF, 0.05f)), D3D_OK);
        IDirect3DSurface9* depth = nullptr;
        scene.Device()->GetDepthStencilSurface(&depth);
        // With no surface bound the pointer stays null, and the device's own surface is read
        // instead, to show that the draw left it alone. The extra reference matches the one the
        // getter hands out, so the single Release at the end balances both paths.
        if (!depth) // the test looks at the device's own surface
            depth = scene.Device()->m_autoDepth, depth->AddRef();
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 32; ++x) {
                const uint32_t stored = x == 7 && y == 5 ? quad : x * 1000 + y * 100000;
                const bool passed = c.passes(stored, quad);
                EXPECT_EQ(scene.Pixel(x, y) == 0xFFFFFFFF, passed) << c.name << " " << x << "," << y;
                uint32_t now = 0;
                PlatD3d9ReadDepth(depth, x, y, &now);
                // Depth is written where the test passed and both states allow it. ZENABLE off
                // stops the writes too, even with ZWRITEENABLE on, so in that case the pixels turn
                // white while the stored depths stay as they were.
                const bool written = passed && c.zenable && c.zwrite && !c.unbind;
                EXPECT_EQ(now, written ? quad : stored) << c.name << " " << x << "," << y;
            }
        depth->Release();
    }
}

TEST_F(PlatD3d9RasterTest, ANegativeDepthBiasMovesACoplanarSecondPassAheadByQuantisedSteps) {
    struct Case {
        D3DFORMAT format;
        uint32_t first, second;
    };
    // 0.5 quantised, then 0.5 - 2/65535 quantised, by rounding.
    const Case cases[] = {{D3DFMT_D16, 32768, 32766}, {D3DFMT_D24S8, 8388608, 8388095}};
    for (const Case& c : cases) {
        D3dScene scene(8, 8, D3DFMT_X8R8G8B8, c.format);
        scene.Clear(0);
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF0000FF, 0.5f)), D3D_OK);
        EXPECT_EQ(scene.Depth(3, 3), c.first);
        // LESS makes an equal depth fail, so the red quad cannot show until something moves it
        // nearer. Had the function let equal depths pass, the unbiased draw would already turn the
        // pixel red and the bias would prove nothing.
        scene.State(D3DRS_ZFUNC, D3DCMP_LESS);
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000, 0.5f)), D3D_OK);
        EXPECT_EQ(scene.Pixel(3, 3), 0xFF0000FFu) << "without a bias the coplanar pass fails LESS";
        // The state takes the bits of a float in its 32-bit value and not a number converted to an
        // integer, which is why it goes through FloatState and not State.
        scene.FloatState(D3DRS_DEPTHBIAS, -2.0f / 65535.0f);
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFF0000, 0.5f)), D3D_OK);
        EXPECT_EQ(scene.Pixel(3, 3), 0xFFFF0000u);
        EXPECT_EQ(scene.Depth(3, 3), c.second);
    }
}

// ---- culling and fill modes -------------------------------------------------------------------------

TEST_F(PlatD3d9RasterTest, CullModesDropTheTrianglesOfTheirWinding) {
    // Left: clockwise on the screen (y down); right: counter-clockwise.
    const std::vector<TV> pair = {{1, 1, 0, 1, 0xFFFFFFFF}, {6, 1, 0, 1, 0xFFFFFFFF}, {1, 6, 0, 1, 0xFFFFFFFF},
                                  {9, 1, 0, 1, 0xFFFFFFFF}, {9, 6, 0, 1, 0xFFFFFFFF}, {14, 1, 0, 1, 0xFFFFFFFF}};
    struct Case {
        DWORD mode;
        bool clockwise, counter;
    };
    // A mode names the winding it drops: D3DCULL_CW removes the left triangle and keeps the right.
    // Pixels (2, 2) and (10, 2) lie well inside the left and the right triangle, so edge rules
    // play no part.
    for (const Case c :
         {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
        D3dScene scene(16, 8);
        scene.Clear(0);
        scene.State(D3DRS_CULLMODE, c.mode);
        ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, pair), D3D_OK);
        EXPECT_EQ(scene.Pixel(2, 2) != 0xFF000000, c.clockwise) << c.mode;
        EXPECT_EQ(scene.Pixel(10, 2) != 0xFF000000, c.counter) << c.mode;
    }
}

TEST_F(PlatD3d9RasterTest, AWireframeQuadDrawsItsEdges) {
    D3dScene scene(64, 64);
    scene.Clear(0xFF202020);
    // Fill mode changes how the same six vertices are drawn: their edges become lines, the shared
    // diagonal included, which passes x = 30 at about y = 34.6. The pixel checked for emptiness,
    // (30, 30), keeps clear of it.
    scene.State(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<TV> quad = {{8, 8, 0, 1, 0xFFFF0000},   {56, 12, 0, 1, 0xFF00FF00}, {10, 52, 0, 1, 0xFF0000FF},
                            {56, 12, 0, 1, 0xFF00FF00}, {50, 56, 0, 1, 0xFFFFFFFF}, {10, 52, 0, 1, 0xFF0000FF}};
    ASSERT_EQ(scene.DrawT(D3DPT_TRIANGLELIST, quad), D3D_OK);
    EXPECT_EQ(scene.Pixel(30, 30), 0xFF202020u) << "the inside stays empty";
    const std::string golden = scene.CompareGolden("Tests/Platform/D3d9/RasterWireframe.png");
    EXPECT_EQ(golden, "");
}

// ---- what the pipeline refuses ------------------------------------------------------------------------

TEST_F(PlatD3d9RasterTest, DrawsItCannotDrawDrawNothingAndSayWhy) {
    // Each case starts from the same plain draw of one triangle and then changes one thing through
    // set, which has to run last so that it overrides the common set-up. The reason is matched
    // against the text after "unsupported=" in the last log line.
    struct Case {
        const char* reason;
        void (*set)(D3dScene&);
    };
    const Case cases[] = {
        {"STENCILENABLE set", [](D3dScene& s) { s.State(D3DRS_STENCILENABLE, 1); }},
        {"untransformed vertices without a vertex shader", [](D3dScene& s) { s.Device()->SetVertexShader(nullptr); }},
        {"the layout lacks a shader input",
         [](D3dScene& s) {
             // The layout now supplies a position alone while the shader declares a normal as v2,
             // so the input it reads has no source.
             s.Device()->SetFVF(D3DFVF_XYZ);
             s.Device()->SetVertexShader(s.Shader("vs_1_1\ndcl_position v0\ndcl_normal v2\nmov oPos, v0\n"
                                                  "mov oD0, v2"));
         }},
    };
    const float position[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}};
    for (const Case& c : cases) {
        D3dScene scene(8, 8);
        scene.Clear(0);
        scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
        scene.Device()->SetStreamSource(0, scene.Vertices(position, sizeof(position)), 0, 12);
        scene.Device()->SetFVF(D3DFVF_XYZ);
        scene.Device()->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\nmov oPos, v0"));
        c.set(scene);
        // A draw outside the pipeline's abilities still returns success, unlike one with bad
        // arguments, which fails in the next test. The log line and the untouched pixels are what
        // tell it from a real draw; the triangle would otherwise cover about half of the target.
        EXPECT_EQ(scene.Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        EXPECT_NE(scene.LastLine().find(std::string("unsupported=") + c.reason), std::string::npos) << scene.LastLine();
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 8; ++x)
                EXPECT_EQ(scene.Pixel(x, y), 0xFF000000u) << c.reason;
        PlatD3d9UseProfile("minimal");
    }
}

TEST_F(PlatD3d9RasterTest, IndicesOrVerticesBeyondTheBuffersFailTheDraw) {
    D3dScene scene(8, 8);
    const float position[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}};
    scene.Device()->SetStreamSource(0, scene.Vertices(position, sizeof(position)), 0, 12);
    scene.Device()->SetFVF(D3DFVF_XYZ);
    scene.Device()->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\nmov oPos, v0"));
    scene.Device()->SetIndices(scene.Indices({0, 1, 3, 0, 1, 2}));
    // The range of four vertices admits index 3, so the draw gets past the range check and fails
    // at the buffer, which holds three vertices. The next call differs in the range alone, three
    // instead of four, and must fail on the index itself; the two faults in the log keep the
    // checks apart.
    EXPECT_EQ(scene.Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3DERR_INVALIDCALL)
        << "vertex 3 lies beyond the buffer";
    EXPECT_NE(scene.LastLine().find("fault=outside the stream"), std::string::npos) << scene.LastLine();
    EXPECT_EQ(scene.Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL)
        << "index 3 lies outside the vertex range";
    EXPECT_NE(scene.LastLine().find("fault=outside the vertex range"), std::string::npos) << scene.LastLine();
    // Starting at index 3 picks 0, 1, 2, which lie within the stated range, but a base vertex of 1
    // turns them into vertices 1, 2, 3, one past the end. The call after it does the same without
    // indices: one triangle from vertex 1.
    EXPECT_EQ(scene.Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 3, 3, 1), D3DERR_INVALIDCALL)
        << "the base vertex moves the range past the buffer";
    EXPECT_EQ(scene.Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
    // Three vertices for each of 0x7FFFFFFF triangles make 6442450941, more than 32 bits can hold,
    // so the size has to be judged without wrapping and before memory is set aside for it.
    EXPECT_EQ(scene.Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x7FFFFFFF), D3DERR_INVALIDCALL)
        << "refused before anything is set up for two billion vertices";
    // The same three good indices with a base of 0 succeed, which shows that the failures above
    // came from their arguments and that a refused draw leaves the device able to draw.
    EXPECT_EQ(scene.Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), D3D_OK) << scene.LastLine();
}

// ---- the pixel stages -----------------------------------------------------------------------------------

// A full-viewport quad whose outputs come from constants: oD0 = c4, oT0 = c5,
// oT1 = c6, oFog = c7.x (or v0.x * c7.y + c7.z across the quad when asked).
void DrawFlat(D3dScene& scene, const float diffuse[4], const float t0[4], const float t1[4], float fog,
              bool fogAcross = false) {
    // The corners are in clip space and reach oPos unchanged; a three-float position gets w = 1,
    // so the quad fills the viewport. Units, blending, fog and target states must be set before
    // the call, because it draws at once.
    static const float quad[6][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f},
                                     {1, -1, 0.5f},  {1, 1, 0.5f},  {-1, 1, 0.5f}};
    IDirect3DDevice9* d = scene.Device();
    d->SetStreamSource(0, scene.Vertices(quad, sizeof(quad)), 0, 12);
    d->SetFVF(D3DFVF_XYZ);
    d->SetVertexShader(scene.Shader(std::string("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c4\n"
                                                "mov oT0, c5\nmov oT1, c6\n") +
                                    (fogAcross ? "mad oFog, v0.x, c7.y, c7.z" : "mov oFog, c7.x")));
    scene.Constant(4, diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
    scene.Constant(5, t0[0], t0[1], t0[2], t0[3]);
    scene.Constant(6, t1[0], t1[1], t1[2], t1[3]);
    // The values 0.5 and 0.5 serve the varying fog: v0.x * 0.5 + 0.5 runs from 0 at the left edge
    // to 1 at the right. In that mode the shader does not read c7.x, so the fog argument has no
    // effect.
    scene.Constant(7, fog, 0.5f, 0.5f, 0);
    // Both triangles run counter-clockwise on the screen, since clip space has y up, and the
    // default culling would drop them. Depth is off so that repeated calls on one scene cover each
    // other whatever was stored before.
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    scene.State(D3DRS_ZENABLE, 0);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK) << scene.LastLine();
}

float Channel(D3DCOLOR c, unsigned i) { // r, g, b, a
    // Index 0 is red and 3 is alpha, the order of the float arrays in these tests, while the
    // packed colour is alpha, red, green, blue from the top. 0x80E01040 gives 224/255, 16/255,
    // 64/255 and 128/255.
    const unsigned shift[4] = {16, 8, 0, 24};
    return (float)((c >> shift[i]) & 0xFF) / 255.0f;
}

// Within one step of 8 bits of the expected value, channel by channel.
void ExpectColour(D3DCOLOR actual, const float expected[4], const std::string& what, bool alpha = true) {
    for (unsigned i = 0; i < (alpha ? 4u : 3u); ++i) {
        // The formulas may leave the range, as ADD and ONE with ONE do, while the target
        // saturates, so the expected value is clamped first. Targets without stored alpha are
        // compared with alpha false, which stops after blue.
        const float e = expected[i] < 0 ? 0 : expected[i] > 1 ? 1 : expected[i];
        EXPECT_NEAR(Channel(actual, i), e, 1.01f / 255.0f) << what << " channel " << i;
    }
}

TEST_F(PlatD3d9RasterTest, EveryStageOpAndArgumentMatchesItsFormula) {
    const float diffuse[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const D3DCOLOR texel = 0x80E01040, factor = 0x40A0C020;
    float tex[4], fac[4];
    for (unsigned i = 0; i < 4; ++i) {
        tex[i] = Channel(texel, i);
        fac[i] = Channel(factor, i);
    }
    struct Arg {
        DWORD arg;
        const float* value;
    };
    // In unit 0 there is no earlier result, so CURRENT stands for the diffuse colour, and the last
    // entry shares its values with D3DTA_DIFFUSE.
    const Arg args[] = {{D3DTA_TEXTURE, tex}, {D3DTA_DIFFUSE, diffuse}, {D3DTA_TFACTOR, fac}, {D3DTA_CURRENT, diffuse}};
    struct Op {
        DWORD op;
        const char* name;
        float (*f)(float a1, float a2, float textureAlpha, float currentAlpha);
    };
    const Op ops[] = {
        {D3DTOP_SELECTARG1, "SELECTARG1", [](float a, float, float, float) { return a; }},
        {D3DTOP_SELECTARG2, "SELECTARG2", [](float, float b, float, float) { return b; }},
        {D3DTOP_MODULATE, "MODULATE", [](float a, float b, float, float) { return a * b; }},
        {D3DTOP_MODULATE2X, "MODULATE2X", [](float a, float b, float, float) { return 2 * a * b; }},
        {D3DTOP_ADD, "ADD", [](float a, float b, float, float) { return a + b; }},
        {D3DTOP_ADDSMOOTH, "ADDSMOOTH", [](float a, float b, float, float) { return a + b - a * b; }},
        {D3DTOP_BLENDTEXTUREALPHA, "BLENDTEXTUREALPHA",
         [](float a, float b, float t, float) { return a * t + b * (1 - t); }},
        {D3DTOP_BLENDTEXTUREALPHAPM, "BLENDTEXTUREALPHAPM",
         [](float a, float b, float t, float) { return a + b * (1 - t); }},
        {D3DTOP_BLENDCURRENTALPHA, "BLENDCURRENTALPHA",
         [](float a, float b, float, float c) { return a * c + b * (1 - c); }},
    };
    // Every argument, plain and complemented, in both places, under every op.
    for (const Op& op : ops)
        for (const Arg& first : args)
            for (const Arg& second : args)
                for (DWORD complement : {0u, (DWORD)D3DTA_COMPLEMENT}) {
                    // Nine ops, four by four arguments and two complement settings make 288 draws,
                    // each with a fresh scene so that no state leaks into the next. The texture is
                    // a single texel, which takes the coordinates and the filter out of the
                    // result.
                    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
                    scene.Device()->SetTexture(0, scene.Texture(1, 1, {texel}));
                    scene.State(D3DRS_TEXTUREFACTOR, factor);
                    scene.Stage(0, D3DTSS_COLOROP, op.op);
                    // The complement goes to the first colour argument and, further down, to the
                    // second alpha argument, so one draw tries it in both places. The expected
                    // values mirror this: a1 is inverted for channels 0 to 2 and a2 for channel 3.
                    scene.Stage(0, D3DTSS_COLORARG1, first.arg | complement);
                    scene.Stage(0, D3DTSS_COLORARG2, second.arg);
                    scene.Stage(0, D3DTSS_ALPHAOP, op.op);
                    scene.Stage(0, D3DTSS_ALPHAARG1, first.arg);
                    scene.Stage(0, D3DTSS_ALPHAARG2, second.arg | complement);
                    const float t0[4] = {0.5f, 0.5f, 0, 1};
                    DrawFlat(scene, diffuse, t0, t0, 1);
                    float expected[4];
                    for (unsigned i = 0; i < 4; ++i) {
                        float a1 = first.value[i], a2 = second.value[i];
                        if (complement)
                            (i < 3 ? a1 : a2) = 1 - (i < 3 ? a1 : a2);
                        // Traced for MODULATE with texture and diffuse: red is 224/255 * 0.2 =
                        // 0.176, about step 45; with the complement it is (1 - 0.878) * 0.2 =
                        // 0.024, about step 6. The blend ops take the third and fourth parameters,
                        // the alphas of the texture and of the current colour, uncomplemented.
                        expected[i] = op.f(a1, a2, tex[3], diffuse[3]);
                    }
                    ExpectColour(scene.Pixel(1, 1), expected,
                                 std::string(op.name) + " " + std::to_string(first.arg) + "," +
                                     std::to_string(second.arg) + (complement ? " complemented" : ""));
                }
    // MODULATEALPHA_ADDCOLOR: arg1 + arg1's alpha times arg2.
    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
    scene.Device()->SetTexture(0, scene.Texture(1, 1, {texel}));
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    scene.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The formula above applies to colour, so alpha gets an op of its own. Its second argument is
    // left at the default, CURRENT, which in unit 0 is the diffuse alpha. Red is 224/255 + 0.502 *
    // 0.2 = 0.979, about step 250.
    scene.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    const float t0[4] = {0.5f, 0.5f, 0, 1};
    DrawFlat(scene, diffuse, t0, t0, 1);
    float expected[4];
    for (unsigned i = 0; i < 3; ++i)
        expected[i] = tex[i] + tex[3] * diffuse[i];
    expected[3] = diffuse[3];
    ExpectColour(scene.Pixel(1, 1), expected, "MODULATEALPHA_ADDCOLOR");
}

TEST_F(PlatD3d9RasterTest, TheCascadeStopsAtTheFirstDisabledUnitAndReadsTheChosenProjectedCoordinates) {
    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
    // Two texels side by side: u below 0.5 reads the first.
    const D3DCOLOR left = 0xFF204060, right = 0xFF80A0C0;
    scene.Device()->SetTexture(0, scene.Texture(2, 1, {left, right}));
    scene.Device()->SetTexture(1, scene.Texture(2, 1, {left, right}));
    scene.State(D3DRS_TEXTUREFACTOR, 0xFF101010);
    // Unit 0 reads set 1 (u = 0.8: right); unit 1 adds the factor; unit 2 reads set 0
    // projected ((0.5, 0.25, 0, 2): u = 0.25, left) and modulates; unit 3 is off, so
    // unit 4's factor never shows.
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_TEXCOORDINDEX, 1);
    scene.Stage(1, D3DTSS_COLOROP, D3DTOP_ADD);
    scene.Stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    scene.Stage(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    scene.Stage(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    scene.Stage(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    scene.Stage(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
    scene.Stage(2, D3DTSS_TEXCOORDINDEX, 0);
    // Dividing by the last coordinate turns u = 0.5 into 0.25. Undivided, 0.5 would fall on the
    // second texel, so the left colour in the result proves the division.
    scene.Stage(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);
    scene.Device()->SetTexture(2, scene.Texture(2, 1, {left, right}));
    scene.Stage(4, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(4, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    const float diffuse[4] = {1, 1, 1, 1}, t0[4] = {0.5f, 0.25f, 0, 2}, t1[4] = {0.8f, 0.5f, 0, 1};
    DrawFlat(scene, diffuse, t0, t1, 1);
    float expected[4];
    // Red in steps of 255: the right texel's 128 plus the factor's 16 is 144, and 144 * 32 / 255
    // gives 18. If unit 4 took part, the pixel would show the factor's 16 in each channel, so the
    // channels together tell a cascade that ran on.
    for (unsigned i = 0; i < 3; ++i)
        expected[i] = (Channel(right, i) + Channel(0xFF101010, i)) * Channel(left, i);
    ExpectColour(scene.Pixel(2, 2), expected, "cascade", false);
    // A disabled unit 0 gives the diffuse colour.
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Disabling unit 0 ends the cascade before units 1 and 2, although their settings are still in
    // place, so the new diffuse colour must arrive untouched.
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1};
    DrawFlat(scene, grey, t0, t1, 1);
    ExpectColour(scene.Pixel(2, 2), grey, "unit 0 disabled", false);
}

// A unit 0 that selects its texture leaves no trace of the diffuse colour in CURRENT,
// so a draw whose units read it nowhere else skips it; a later unit naming DIFFUSE
// still reads it, in colour or in alpha.
TEST_F(PlatD3d9RasterTest, ALaterUnitReadsTheDiffuseColourAfterUnitZeroReplacedIt) {
    const D3DCOLOR texel = 0xC0E01040;
    const float diffuse[4] = {0.2f, 0.4f, 0.6f, 0.8f}, t0[4] = {0.5f, 0.5f, 0, 1};
    struct Case {
        const char* name;
        // The case supplies the first argument and CURRENT is the second in both halves, so
        // SELECTARG2 passes unit 0's result through while MODULATE multiplies it. The first case
        // names DIFFUSE in a disabled unit, which must not bring it back.
        DWORD colorOp, colorArg, alphaOp, alphaArg; // unit 1, over CURRENT
        bool colourFromDiffuse, alphaFromDiffuse;
    };
    const Case cases[] = {
        {"unit 1 off", D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, false, false},
        {"colour modulated", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, true, false},
        {"alpha modulated", D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, false, true},
        {"factor only", D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TFACTOR, false, false},
    };
    for (const Case& c : cases) {
        D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
        scene.Device()->SetTexture(0, scene.Texture(1, 1, {texel}));
        // A white factor leaves what it multiplies unchanged, so the cases that use it expect the
        // bare texel, and any trace of the diffuse colour would show.
        scene.State(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        scene.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        scene.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        scene.Stage(1, D3DTSS_COLOROP, c.colorOp);
        scene.Stage(1, D3DTSS_COLORARG1, c.colorArg);
        scene.Stage(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        scene.Stage(1, D3DTSS_ALPHAOP, c.alphaOp);
        scene.Stage(1, D3DTSS_ALPHAARG1, c.alphaArg);
        scene.Stage(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        DrawFlat(scene, diffuse, t0, t0, 1);
        float expected[4];
        for (unsigned i = 0; i < 4; ++i) {
            const bool fromDiffuse = i < 3 ? c.colourFromDiffuse : c.alphaFromDiffuse;
            // With the colour modulated, red is 224 * 0.2, about 45 steps, and alpha stays at 192;
            // with alpha modulated, alpha is 192 * 0.8, about 154, and red stays at 224.
            expected[i] = Channel(texel, i) * (fromDiffuse ? diffuse[i] : 1.0f);
        }
        ExpectColour(scene.Pixel(1, 1), expected, c.name);
    }
}

TEST_F(PlatD3d9RasterTest, FogMixesTheFogColourByTheInterpolatedFactor) {
    const D3DCOLOR fogColour = 0xFF0080FF;
    const float colour[4] = {1, 0.5f, 0, 1}, t[4] = {0, 0, 0, 1};
    for (float f : {0.0f, 0.5f, 1.0f}) {
        D3dScene scene(8, 8);
        scene.State(D3DRS_FOGENABLE, 1);
        scene.State(D3DRS_FOGCOLOR, fogColour);
        // Unit 0 keeps its defaults: it multiplies the diffuse colour by a texture that reads
        // white when none is bound, so the colour enters the fog unchanged. A factor of 1 leaves
        // it so, 0 gives the plain fog colour, and 0.5 gives 0.5 in red.
        DrawFlat(scene, colour, t, t, f);
        float expected[4];
        for (unsigned i = 0; i < 3; ++i)
            expected[i] = f * colour[i] + (1 - f) * Channel(fogColour, i);
        ExpectColour(scene.Pixel(4, 4), expected, "f = " + std::to_string(f), false);
    }
    // Across the quad: f = x_ndc / 2 + 1/2 at each pixel centre, which lies at the
    // integer coordinate x, so x_ndc = 2x / 16 - 1 and f = x / 16.
    D3dScene scene(16, 4);
    scene.State(D3DRS_FOGENABLE, 1);
    scene.State(D3DRS_FOGCOLOR, fogColour);
    DrawFlat(scene, colour, t, t, 0, true);
    for (UINT x = 0; x < 16; ++x) {
        // At x = 4 the factor is 0.25, so red is 0.25 and blue 0.75. The height plays no part, and
        // one row is enough.
        const float f = x / 16.0f;
        float expected[4];
        for (unsigned i = 0; i < 3; ++i)
            expected[i] = f * colour[i] + (1 - f) * Channel(fogColour, i);
        ExpectColour(scene.Pixel(x, 2), expected, "across, x = " + std::to_string(x), false);
    }
}

TEST_F(PlatD3d9RasterTest, TheAlphaTestComparesTheEightBitAlphaWithItsReference) {
    struct Pair {
        DWORD func, ref;
    };
    // The references sit on or next to the tested alphas, so an error of one step changes an
    // outcome: with >= 128, alpha 127 must fail and 128 pass; with <= 127 it is the reverse.
    const Pair pairs[] = {{D3DCMP_GREATEREQUAL, 0},   {D3DCMP_GREATEREQUAL, 1}, {D3DCMP_GREATEREQUAL, 128},
                          {D3DCMP_GREATEREQUAL, 192}, {D3DCMP_LESSEQUAL, 63},   {D3DCMP_LESSEQUAL, 127},
                          {D3DCMP_LESSEQUAL, 254}};
    const float t[4] = {0, 0, 0, 1};
    for (const Pair& pair : pairs)
        for (unsigned alpha : {0u, 1u, 63u, 64u, 127u, 128u, 191u, 192u, 254u, 255u}) {
            D3dScene scene(4, 4);
            scene.Clear(0);
            scene.State(D3DRS_ALPHATESTENABLE, 1);
            scene.State(D3DRS_ALPHAFUNC, pair.func);
            scene.State(D3DRS_ALPHAREF, pair.ref);
            DiffuseOnly(scene);
            // Dividing by 255 gives a value that rounds back to the same byte, so the comparison
            // inside sees the number of the loop. The colour is white on a black target, and a
            // pixel is therefore either untouched or exactly 0xFFFFFFFF.
            const float colour[4] = {1, 1, 1, alpha / 255.0f};
            DrawFlat(scene, colour, t, t, 1);
            const bool passes = pair.func == D3DCMP_GREATEREQUAL ? alpha >= pair.ref : alpha <= pair.ref;
            EXPECT_EQ(scene.Pixel(1, 1) == 0xFFFFFFFF, passes)
                << (pair.func == D3DCMP_GREATEREQUAL ? ">= " : "<= ") << pair.ref << " alpha " << alpha;
        }
}

TEST_F(PlatD3d9RasterTest, EachFrameBufferBlendPairMixesSourceAndDestination) {
    struct Pair {
        DWORD src, dest;
    };
    const Pair pairs[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO},
        {D3DBLEND_ONE, D3DBLEND_ONE},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
        {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR},
        {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_ZERO, D3DBLEND_ONE},
        {D3DBLEND_ZERO, D3DBLEND_ZERO},
    };
    // Gives the factor for one channel from the source s and the destination d. For channel 3 the
    // colour factors use the alpha of their side. A factor missing from the switch yields -1,
    // which is no valid factor, so a new pair in the table needs its case here.
    auto factor = [](DWORD f, unsigned i, const float* s, const float* d) -> float {
        switch (f) {
            case D3DBLEND_ZERO:
                return 0;
            case D3DBLEND_ONE:
                return 1;
            case D3DBLEND_SRCCOLOR:
                return s[i];
            case D3DBLEND_INVSRCCOLOR:
                return 1 - s[i];
            case D3DBLEND_SRCALPHA:
                return s[3];
            case D3DBLEND_INVSRCALPHA:
                return 1 - s[3];
            case D3DBLEND_DESTCOLOR:
                return d[i];
        }
        return -1;
    };
    const D3DCOLOR destination = 0x80406080;
    float dst[4], src[4] = {0.8f, 0.3f, 0.55f, 0.25f};
    for (unsigned i = 0; i < 4; ++i)
        dst[i] = Channel(destination, i);
    const float t[4] = {0, 0, 0, 1};
    for (const Pair& pair : pairs) {
        D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
        // The target stores alpha, so the clear sets a known destination in all four channels, and
        // the fourth channel checks the blend like the others.
        scene.Clear(destination);
        scene.State(D3DRS_ALPHABLENDENABLE, 1);
        scene.State(D3DRS_SRCBLEND, pair.src);
        scene.State(D3DRS_DESTBLEND, pair.dest);
        DiffuseOnly(scene);
        DrawFlat(scene, src, t, t, 1);
        float expected[4];
        for (unsigned i = 0; i < 4; ++i)
            expected[i] = src[i] * factor(pair.src, i, src, dst) + dst[i] * factor(pair.dest, i, src, dst);
        ExpectColour(scene.Pixel(2, 2), expected,
                     "blend " + std::to_string(pair.src) + ", " + std::to_string(pair.dest));
    }
}

TEST_F(PlatD3d9RasterTest, ColourWritesAndTheTextureFactorReachTheTarget) {
    const D3DCOLOR old = 0x11223344;
    const float t[4] = {0, 0, 0, 1}, colour[4] = {1, 0.5f, 0.25f, 0.75f};
    struct Case {
        DWORD mask;
        D3DCOLOR expected;
    };
    // Mask 8 lets alpha through and nothing else: 0.75 * 255 = 191.25 becomes BF, and the old
    // 223344 stays. Mask 15 opens all four channels, where 0.5 gives 80 and 0.25 gives 40; mask 0
    // keeps the old pixel whole.
    for (const Case c : {Case{0, old}, Case{8, (D3DCOLOR)0xBF223344}, Case{15, (D3DCOLOR)0xBFFF8040}}) {
        D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
        scene.Clear(old);
        scene.State(D3DRS_COLORWRITEENABLE, c.mask);
        DiffuseOnly(scene);
        DrawFlat(scene, colour, t, t, 1);
        EXPECT_EQ(scene.Pixel(1, 1), c.expected) << "mask " << c.mask;
    }
    D3dScene scene(4, 4, D3DFMT_A8R8G8B8);
    scene.State(D3DRS_TEXTUREFACTOR, 0x7F10E0A0);
    scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    scene.Stage(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // The unit's alpha op is left at its default, which selects this first argument, so the
    // factor's alpha 7F must arrive along with its colour.
    scene.Stage(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    DrawFlat(scene, colour, t, t, 1);
    EXPECT_EQ(scene.Pixel(1, 1), 0x7F10E0A0u);
}

TEST_F(PlatD3d9RasterTest, ColoursAreRoundedIntoEachTargetFormat) {
    const float t[4] = {0, 0, 0, 1}, colour[4] = {0.5f, 0.2f, 1.0f / 62, 0.3f};
    struct Case {
        D3DFORMAT format;
        uint32_t raw;
    };
    // 0.5 x 255 = 127.5 -> 128; 0.2 x 255 = 51; 255/62 = 4.1 -> 4; 0.3 x 255 = 76.5 -> 77.
    // 0.5 x 31 = 15.5 -> 16; 0.2 x 63 = 12.6 -> 13; 31/62 = 0.5 -> 1.
    const Case cases[] = {
        {D3DFMT_X8R8G8B8, 0xFF803304}, {D3DFMT_A8R8G8B8, 0x4D803304}, {D3DFMT_R5G6B5, 16u << 11 | 13u << 5 | 1u}};
    for (const Case& c : cases) {
        D3dScene scene(4, 4, c.format);
        DiffuseOnly(scene);
        DrawFlat(scene, colour, t, t, 1);
        IDirect3DSurface9* target = scene.Target();
        // Starts at zero because a 16-bit target fills two of the four bytes. The copy then skips
        // one row and one pixel, so it reads pixel (1, 1), and it bypasses Pixel to see the stored
        // bits, including the FF that X8R8G8B8 keeps in its unused byte.
        uint32_t raw = 0;
        memcpy(&raw, target->m_bits + target->m_pitch + (c.format == D3DFMT_R5G6B5 ? 2 : 4),
               c.format == D3DFMT_R5G6B5 ? 2 : 4);
        EXPECT_EQ(raw, c.raw) << PlatD3d9FormatName(c.format);
    }
}

TEST_F(PlatD3d9RasterTest, ClearStaysInsideASmallerViewport) {
    D3dScene scene(16, 16);
    scene.Clear(0xFF000000);
    const D3DVIEWPORT9 viewport = {4, 2, 8, 6, 0, 1};
    scene.Device()->SetViewport(&viewport);
    // The second clear covers x from 4 to 11 and y from 2 to 7. Its depth of 0.25 is 4194303.75 in
    // 24 bits and rounds to 4194304; outside, colour and depth keep the values of the first clear,
    // 16777215 being the far end.
    scene.Clear(0xFFFFFFFF, 0.25f);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 8;
            EXPECT_EQ(scene.Pixel(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            EXPECT_EQ(scene.Depth(x, y), inside ? 4194304u : 16777215u) << x << "," << y;
        }
}

// ---- clipping, position invariance and determinism -----------------------------------------------------

// A vertex given in clip space with a colour, read through a declaration and passed
// on by the shader.
struct ClipVertex {
    // Four floats fill the first 16 bytes, and DrawClipped's declaration reads the colour at
    // offset 16, so the two have to change together.
    float pos[4];
    float colour[4];
};

// The numbers are repeated elsewhere: Analytic uses the corner 8 and half the size, 24, and the
// clipping test checks for pixels from 8 to 55. A change here has to be carried to both.
const D3DVIEWPORT9 kClipViewport = {8, 8, 48, 48, 0, 1};

// Draws a triangle into a 64 x 64 target whose viewport is (8, 8, 48, 48); outside the
// viewport the target keeps 0xFF102030.
void DrawClipped(D3dScene& scene, const ClipVertex (&triangle)[3]) {
    IDirect3DDevice9* d = scene.Device();
    // The order matters, since a clear stays inside the viewport: the first one, with the scene's
    // full viewport, paints the border too, and the second, after the viewport has shrunk,
    // blackens the inside alone. A border pixel that changes later was written by the draw.
    scene.Clear(0xFF102030);
    d->SetViewport(&kClipViewport);
    scene.Clear(0xFF000000);
    d->SetStreamSource(0, scene.Vertices(triangle, sizeof(triangle)), 0, sizeof(ClipVertex));
    d->SetVertexDeclaration(scene.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                               {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0}}));
    d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1"));
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    DiffuseOnly(scene);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK) << scene.LastLine();
}

// The clip-space barycentrics of the triangle's point seen at a pixel centre: the
// analytic, perspective-correct weights, whatever clipping did.
bool Analytic(const ClipVertex (&t)[3], UINT x, UINT y, double b[3]) {
    // Takes the pixel back to normalised coordinates, with the centre at the whole number: x = 8
    // gives -1 and x = 32 gives 0. The sign is turned for y, which grows downwards on the screen,
    // so y = 8 gives 1.
    const double nx = (x - 8.0) / 24.0 - 1.0, ny = 1.0 - (y - 8.0) / 24.0;
    // Rows: sum b (X - nx W) = 0, sum b (Y - ny W) = 0, sum b = 1.
    double m[3][4];
    for (unsigned i = 0; i < 3; ++i) {
        // The first two rows say that the weighted point, divided by its w, projects onto this
        // pixel; multiplied out by w they stay linear and also hold for a vertex with negative w.
        // A pixel that sees exactly vertex 0 has zeros in that column and solves to (1, 0, 0).
        m[0][i] = t[i].pos[0] - nx * t[i].pos[3];
        m[1][i] = t[i].pos[1] - ny * t[i].pos[3];
        m[2][i] = 1;
    }
    m[0][3] = m[1][3] = 0, m[2][3] = 1;
    for (unsigned c = 0; c < 3; ++c) { // Gaussian elimination with pivoting
        unsigned pivot = c;
        for (unsigned r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        // No usable pivot means that the equations have no single solution, as for a triangle seen
        // edge-on. The caller asserts on the result, and b is left unwritten.
        if (std::fabs(m[pivot][c]) < 1e-300)
            return false;
        for (unsigned k = 0; k < 4; ++k)
            std::swap(m[c][k], m[pivot][k]);
        // Clears the column in the rows above and below, so at the end the matrix is diagonal and
        // each weight is one division. The right-hand side is column 3 and follows each swap and
        // each subtraction.
        for (unsigned r = 0; r < 3; ++r)
            if (r != c) {
                const double f = m[r][c] / m[c][c];
                for (unsigned k = 0; k < 4; ++k)
                    m[r][k] -= f * m[c][k];
            }
    }
    for (unsigned i = 0; i < 3; ++i)
        b[i] = m[i][3] / m[i][i];
    return true;
}

TEST_F(PlatD3d9RasterTest, ClippedTrianglesDrawTheirVisiblePartWithAnalyticAttributes) {
    struct Case {
        const char* name;
        const char* golden;
        ClipVertex t[3];
    };
    const Case cases[] = {
        {"crossing the near plane",
         "Tests/Platform/D3d9/RasterClipNear.png",
         {{{-0.8f, -0.8f, -0.5f, 1}, {1, 0, 0, 1}},
          {{0.8f, -0.6f, 0.5f, 1}, {0, 1, 0, 1}},
          {{0, 0.8f, 0.6f, 1}, {0, 0, 1, 1}}}},
        {"crossing the far plane",
         "Tests/Platform/D3d9/RasterClipFar.png",
         {{{-0.8f, -0.8f, 0.5f, 1}, {1, 1, 0, 1}},
          {{0.8f, -0.6f, 1.6f, 1}, {0, 1, 1, 1}},
          {{0, 0.8f, 0.4f, 1}, {1, 0, 1, 1}}}},
        {"a vertex behind the eye",
         "Tests/Platform/D3d9/RasterClipBehind.png",
         {{{-0.6f, -0.6f, 0.2f, 1}, {1, 0, 0, 1}},
          {{0.6f, -0.5f, 0.3f, 1}, {1, 1, 1, 1}},
          {{0.3f, 0.8f, 0.5f, -0.5f}, {0, 0, 1, 1}}}},
        {"far beyond the guard band",
         "Tests/Platform/D3d9/RasterClipGuard.png",
         {{{-0.8f, -0.8f, 0.5f, 1}, {1, 0, 0, 1}},
          {{2e5f, 0.1f, 0.5f, 1}, {0, 1, 0, 1}},
          {{-0.5f, 0.9f, 0.5f, 1}, {0, 0, 1, 1}}}},
    };
    for (const Case& c : cases) {
        D3dScene scene(64, 64);
        DrawClipped(scene, c.t);
        EXPECT_EQ(scene.CompareGolden(c.golden), "") << c.name;
        unsigned drawn = 0;
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x) {
                const D3DCOLOR pixel = scene.Pixel(x, y);
                const bool inViewport = x >= 8 && x < 56 && y >= 8 && y < 56;
                if (!inViewport) {
                    EXPECT_EQ(pixel, 0xFF102030u) << c.name << ": written outside the viewport at " << x << "," << y;
                    continue;
                }
                // Black marks a pixel the triangle left alone. The corner colours are chosen so
                // that no mix of them with weights from 0 to 1 is black, and so a drawn pixel
                // cannot be skipped by mistake.
                if (pixel == 0xFF000000u)
                    continue;
                ++drawn;
                double b[3];
                ASSERT_TRUE(Analytic(c.t, x, y, b));
                float expected[4];
                // The weights belong to clip space, so a plain weighted sum is already
                // perspective-correct and needs no division by w.
                for (unsigned i = 0; i < 4; ++i)
                    expected[i] = (float)(b[0] * c.t[0].colour[i] + b[1] * c.t[1].colour[i] + b[2] * c.t[2].colour[i]);
                ExpectColour(pixel, expected,
                             std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y), false);
                // Depth needs the division: z and w are each interpolated and then divided, and
                // the viewport's range of 0 to 1 leaves the quotient as it is. A snap of 1/256
                // pixel at 0.03 a pixel shifts it by about 0.00012, inside the tolerance of
                // 0.0002.
                double z = 0, w = 0;
                for (unsigned i = 0; i < 3; ++i)
                    z += b[i] * c.t[i].pos[2], w += b[i] * c.t[i].pos[3];
                // Vertices snap to 1/256 pixel, and these depths change by up to 0.03 a pixel.
                EXPECT_NEAR(scene.Depth(x, y) / 16777215.0, z / w, 2e-4) << c.name << " at " << x << "," << y;
                // A drawn pixel must lie between the near and the far plane, with a little room
                // for rounding, which is what shows that the part beyond them was cut away and not
                // clamped.
                EXPECT_GE(z / w, -1e-6) << c.name;
                EXPECT_LE(z / w, 1 + 1e-6) << c.name;
            }
        // Undrawn pixels are skipped above, so an empty viewport would pass the loop; this count
        // asks for a real area.
        EXPECT_GT(drawn, 100u) << c.name;
    }
}

// A mesh of overlapping triangles in perspective, drawn with a projection in c0-c3.
std::vector<float> PerspectiveMesh() {
    std::mt19937 rng(77);
    // Depths from 2 to 9 stay between the planes at 1 and 10, so neither plane cuts the mesh,
    // while x and y may reach past the sides of the view. The fixed seed makes the sequence
    // repeatable.
    std::uniform_real_distribution<float> xy(-3, 3), depth(2, 9);
    std::vector<float> v;
    for (unsigned i = 0; i < 40 * 3; ++i) {
        v.push_back(xy(rng));
        v.push_back(xy(rng));
        v.push_back(depth(rng));
    }
    return v;
}

// Clears the scene and binds the mesh with a left-handed projection (near 1, far
// 10) in c0-c3: x' = x, y' = y, z' = (z - 1) * 10/9, w' = z. Returns the triangles.
UINT PerspectiveScene(D3dScene& scene) {
    scene.Clear(0xFF000000);
    // Built once and then shared, so the scenes and runs that are compared draw the very same
    // vertices.
    static const std::vector<float> mesh = PerspectiveMesh();
    IDirect3DDevice9* d = scene.Device();
    d->SetStreamSource(0, scene.Vertices(mesh.data(), (UINT)(mesh.size() * 4)), 0, 12);
    d->SetFVF(D3DFVF_XYZ);
    scene.Constant(0, 1, 0, 0, 0);
    scene.Constant(1, 0, 1, 0, 0);
    // With w' = z, a point at z = 2 gets z' = 10/9 and the depth 0.556, and one at z = 9 gets
    // 0.988. The cleared depth of 1 thus stays behind the whole mesh.
    scene.Constant(2, 0, 0, 10.0f / 9, -10.0f / 9);
    scene.Constant(3, 0, 0, 1, 0);
    scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
    // Nine floats make a triangle: 360 floats, 40 triangles. The shader and the pixel stages are
    // left to the caller, who has to set them before drawing.
    return (UINT)mesh.size() / 9;
}

TEST_F(PlatD3d9RasterTest, AnEqualPassThroughAnotherShaderMeetsExactlyTheFirstPassPixels) {
    D3dScene scene(96, 72);
    const UINT triangles = PerspectiveScene(scene);
    IDirect3DDevice9* d = scene.Device();
    DiffuseOnly(scene);
    // The first pass: straight into oPos, lit by a made-up light.
    d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndef c8, 0.25, 0.5, 1, 0\nm4x4 oPos, v0, c0\n"
                                    "dp3 r0.x, v0, c8\nmax r0.x, r0.x, c8.w\nmul oD0, r0.x, c8.xyzz"));
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK) << scene.LastLine();
    // Remembers which pixels the first pass changed from the black background, whatever their
    // shade.
    std::vector<bool> first(96 * 72);
    for (UINT y = 0; y < 72; ++y)
        for (UINT x = 0; x < 96; ++x)
            first[y * 96 + x] = scene.Pixel(x, y) != 0xFF000000u;
    // The second pass: the position through a temporary, other outputs, EQUAL.
    d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndef c9, 1, 0, 1, 1\nm4x4 r3, v0, c0\n"
                                    "mov oPos, r3\nrcp r1.y, r3.w\nmul oT0.x, r3.z, r1.y\nmov oD0, c9"));
    // EQUAL passes where the second shader arrives at the very depth stored by the first, to the
    // last bit. Both transform v0 by the same constants, so going through r3 must make no
    // difference. Writes are off so that the second pass cannot alter the depths it is measured
    // against.
    scene.State(D3DRS_ZFUNC, D3DCMP_EQUAL);
    scene.State(D3DRS_ZWRITEENABLE, 0);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK) << scene.LastLine();
    unsigned met = 0;
    for (UINT y = 0; y < 72; ++y)
        for (UINT x = 0; x < 96; ++x) {
            const D3DCOLOR pixel = scene.Pixel(x, y);
            // The second pass paints magenta. Its pixels must be exactly those of the first: a
            // missing one means that the depths differ, an extra one that the coverage does.
            EXPECT_EQ(pixel == 0xFFFF00FFu, (bool)first[y * 96 + x]) << x << "," << y;
            met += pixel == 0xFFFF00FFu;
        }
    EXPECT_GT(met, 500u);
}

// Run 0 and 1 on one thread, then on two and three: a draw's rows are split among
// the threads, never its pixels' results.
TEST_F(PlatD3d9RasterTest, TheSameSceneDrawnAgainGivesTheSamePixelsAndDepthsOnAnyNumberOfThreads) {
    // Runs 0 and 1 use the same count, so a difference between them points at the drawing itself,
    // while one that appears in run 2 or 3 points at the split among threads.
    const unsigned threads[4] = {1, 1, 2, 3};
    std::vector<uint8_t> pictures[4], depths[4];
    for (unsigned run = 0; run < 4; ++run) {
        PlatD3d9SetRasterThreads(threads[run]);
        D3dScene scene(96, 72);
        const UINT triangles = PerspectiveScene(scene);
        IDirect3DDevice9* d = scene.Device();
        scene.State(D3DRS_ALPHABLENDENABLE, 1);
        scene.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        scene.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        DiffuseOnly(scene);
        d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndef c8, 0.1, 0.3, 0.7, 0.6\n"
                                        "m4x4 oPos, v0, c0\nmul oD0, v0.zyxz, c8"));
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
        // The second draw covers the line path as well. ALWAYS lets each edge through whatever
        // depth the filled triangles left, and the lines write their own depth, so the depth
        // comparison covers them too.
        scene.State(D3DRS_FILLMODE, D3DFILL_WIREFRAME); // and its edges as lines over it
        scene.State(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
        pictures[run] = scene.Picture(true);
        IDirect3DSurface9* z = scene.DepthSurface();
        // Copies the raw bytes while the scene still lives, since the surface goes with it, and
        // compares them in full, not by a tolerance.
        depths[run].assign(z->m_bits, z->m_bits + z->m_bytes);
    }
    PlatD3d9SetRasterThreads(0);
    for (unsigned run = 1; run < 4; ++run) {
        EXPECT_TRUE(pictures[run] == pictures[0]) << threads[run] << " threads";
        EXPECT_TRUE(depths[run] == depths[0]) << threads[run] << " threads";
    }
}

// Hidden pixels are rejected before they are shaded, but a draw still says which
// fallbacks its texture units read in, as it did when every pixel was shaded: here
// each pixel lies behind the cleared depth, and the log keeps the address mode's note.
TEST_F(PlatD3d9RasterTest, ADrawWhollyBehindTheDepthStillReportsItsUnitsFallbacks) {
    for (const bool hidden : {false, true}) {
        D3dScene scene(16, 8);
        // The quad lies at 0.5. Cleared to 0 the depth hides it, and cleared to 1 it shows, so the
        // same draw is checked both ways for the same note in the log.
        scene.Clear(0xFF000000, hidden ? 0.0f : 1.0f);
        scene.Device()->SetTexture(0, scene.Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
        scene.Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, 2); // mirror: read as wrap
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        struct V {
            float x, y, z, rhw, u, v;
        };
        // The coordinate u runs to 3 across the width, past the edge of the texture, so the
        // address mode matters to this draw.
        const V quad[6] = {{0, 0, 0.5f, 1, 0, 0},  {16, 0, 0.5f, 1, 3, 0},  {0, 8, 0.5f, 1, 0, 1},
                           {16, 0, 0.5f, 1, 3, 0}, {16, 8, 0.5f, 1, 3, 1}, {0, 8, 0.5f, 1, 0, 1}};
        scene.Device()->SetFVF(D3DFVF_XYZRHW | 1 << D3DFVF_TEXCOUNT_SHIFT);
        ASSERT_EQ(scene.Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V)), D3D_OK);
        EXPECT_NE(scene.LastLine().find("address mode read as wrap"), std::string::npos) << scene.LastLine();
        EXPECT_EQ(scene.Pixel(3, 3) == 0xFF000000u, hidden);
        // When the quad shows, 0.5 has been stored as 8388608, one above 0x7FFFFF; when it is
        // hidden, the cleared 0 must remain.
        EXPECT_EQ(scene.Depth(3, 3), hidden ? 0u : 0x7FFFFFu + 1u) << hidden;
    }
}

// A draw long enough that its triangles are set up by the threads in shares, with
// corners behind the eye clipped into new ones, drawn twice over itself with a
// texture, blending and a depth test: the same pixels and depths on one, two and three
// threads.
TEST_F(PlatD3d9RasterTest, ALongClippedTexturedDrawGivesTheSamePixelsOnAnyNumberOfThreads) {
    struct V {
        float x, y, z, w, u, v;
        uint32_t colour;
    };
    std::mt19937 rng(41);
    // The range for w reaches from -0.2 to 2, so about one corner in eleven lies behind the eye
    // and about a quarter of the triangles need clipping.
    std::uniform_real_distribution<float> xy(-1.4f, 1.4f), off(-0.3f, 0.3f), w(-0.2f, 2.0f), uv(-2, 2);
    std::vector<V> mesh;
    for (unsigned t = 0; t < 3000; ++t) {
        const float cx = xy(rng), cy = xy(rng);
        for (unsigned k = 0; k < 3; ++k) {
            const float vw = w(rng);
            // Position and depth are multiplied by w so that the later division gives back the
            // chosen place near the triangle's centre and a depth of 0.5, while the differing w
            // still bend the texture and colour across the triangle. Values in braces are
            // evaluated from left to right, so the random sequence stays the same.
            mesh.push_back({(cx + off(rng)) * vw, (cy + off(rng)) * vw, 0.5f * vw, vw, uv(rng), uv(rng),
                            0x80000000u | (uint32_t)(rng() & 0xFFFFFF)});
        }
    }
    std::vector<uint32_t> texels(8 * 8);
    for (uint32_t& t : texels)
        t = 0xFF000000u | (uint32_t)(rng() & 0xFFFFFF);
    const unsigned threads[3] = {1, 2, 3};
    std::vector<uint8_t> pictures[3], depths[3];
    for (unsigned run = 0; run < 3; ++run) {
        PlatD3d9SetRasterThreads(threads[run]);
        D3dScene scene(96, 72);
        scene.Clear(0xFF000000);
        IDirect3DDevice9* d = scene.Device();
        d->SetStreamSource(0, scene.Vertices(mesh.data(), (UINT)(mesh.size() * sizeof(V))), 0, sizeof(V));
        d->SetVertexDeclaration(scene.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                                   {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                   {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}}));
        d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndcl_texcoord v1\ndcl_color v2\n"
                                        "mov oPos, v0\nmov oT0, v1\nmov oD0, v2"));
        d->SetTexture(0, scene.Texture(8, 8, texels));
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        scene.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        scene.Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        scene.Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)mesh.size() / 3), D3D_OK) << scene.LastLine();
        // The second draw blends with an alpha of 0x80, about one half, where the result depends
        // on the order in which overlapping triangles arrive. The threads must therefore keep the
        // order of the draw within each pixel. Depth writes are off, and the depths of the first
        // draw remain.
        scene.State(D3DRS_ALPHABLENDENABLE, 1);
        scene.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        scene.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        scene.State(D3DRS_ZWRITEENABLE, 0);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)mesh.size() / 3), D3D_OK) << scene.LastLine();
        pictures[run] = scene.Picture(true);
        IDirect3DSurface9* z = scene.DepthSurface();
        depths[run].assign(z->m_bits, z->m_bits + z->m_bytes);
    }
    PlatD3d9SetRasterThreads(0);
    for (unsigned run = 1; run < 3; ++run) {
        EXPECT_TRUE(pictures[run] == pictures[0]) << threads[run] << " threads";
        EXPECT_TRUE(depths[run] == depths[0]) << threads[run] << " threads";
    }
    // Equal pictures could also be equally empty, so more than half of the 6912 pixels have to
    // differ from the black clear. A pixel takes four bytes, and the fourth is left out.
    unsigned lit = 0;
    for (size_t i = 0; i < pictures[0].size(); i += 4)
        lit += pictures[0][i] || pictures[0][i + 1] || pictures[0][i + 2];
    EXPECT_GT(lit, 96u * 72u / 2);
}

// The spans and texture units built for AVX2 and those of the baseline instruction
// set draw the same bytes: perspective-correct attributes, fog, a compressed texture
// filtered across its levels through a modulating unit, a blended 32-bit texture
// through a selecting one and blended diffuse triangles, each with its depth test.
// (Where the processor lacks AVX2 both runs take the baseline.)
TEST_F(PlatD3d9RasterTest, TheAvx2BuildDrawsTheBaselineBuildsPixelsAndDepths) {
    struct V {
        float x, y, z, w, u, v;
        uint32_t colour;
    };
    std::mt19937 rng(77);
    // Here w starts at 0.3, so no corner lies behind the eye; the varied w is there for the
    // perspective correction.
    std::uniform_real_distribution<float> xy(-1.2f, 1.2f), off(-0.25f, 0.25f), w(0.3f, 3.0f), uv(-3, 3);
    std::vector<V> mesh;
    for (unsigned t = 0; t < 600; ++t) {
        const float cx = xy(rng), cy = xy(rng);
        for (unsigned k = 0; k < 3; ++k) {
            const float vw = w(rng);
            mesh.push_back({(cx + off(rng)) * vw, (cy + off(rng)) * vw, 0.5f * vw, vw, uv(rng), uv(rng),
                            0x90000000u | (uint32_t)(rng() & 0xFFFFFF)});
        }
    }
    std::vector<uint32_t> texels(16 * 16);
    // Alpha is random too, and the second draw blends by it, since unit 0 by default passes on the
    // texture's alpha.
    for (uint32_t& t : texels)
        t = (uint32_t)rng();
    std::vector<uint8_t> blocks[3];
    for (unsigned level = 0; level < 3; ++level) {
        // DXT1 packs 4 by 4 pixels into 8 bytes, so a 16 by 16 texture has 4, 2 and 1 blocks a
        // side in its three levels: 128, 32 and 8 bytes. The fallback to 1 would matter from a
        // fourth level on.
        blocks[level].resize((size_t)(4 >> level ? 4 >> level : 1) * (4 >> level ? 4 >> level : 1) * 8);
        for (uint8_t& b : blocks[level])
            b = (uint8_t)rng();
    }
    std::vector<uint8_t> pictures[2], depths[2];
    for (unsigned run = 0; run < 2; ++run) {
        // Run 0 takes the baseline and run 1 the wide build. The setting is made before anything
        // is drawn, and the data above is generated once, so the build is the one difference
        // between the runs.
        PlatD3d9SetRasterWide(run == 1);
        D3dScene scene(96, 72);
        scene.Clear(0xFF102030);
        IDirect3DDevice9* d = scene.Device();
        d->SetStreamSource(0, scene.Vertices(mesh.data(), (UINT)(mesh.size() * sizeof(V))), 0, sizeof(V));
        d->SetVertexDeclaration(scene.Declaration({{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                                   {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                   {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}}));
        // The fog factor is the green of the vertex colour, so it differs at each corner and is
        // interpolated over the triangle like the other attributes.
        d->SetVertexShader(scene.Shader("vs_1_1\ndcl_position v0\ndcl_texcoord v1\ndcl_color v2\n"
                                        "mov oPos, v0\nmov oT0, v1\nmov oD0, v2\nmov oFog, v2.y"));
        IDirect3DTexture9* dxt = nullptr;
        ASSERT_EQ(d->CreateTexture(16, 16, 3, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
        for (unsigned level = 0; level < 3; ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(dxt->LockRect(level, &locked, nullptr, 0), D3D_OK);
            const size_t rowBytes = (size_t)(4 >> level ? 4 >> level : 1) * 8;
            // A compressed texture is copied by rows of blocks, not of pixels. The locked pitch
            // may be larger than the row, so each row goes to its own offset.
            for (size_t row = 0; row * rowBytes < blocks[level].size(); ++row)
                memcpy((uint8_t*)locked.pBits + row * locked.Pitch, &blocks[level][row * rowBytes], rowBytes);
            dxt->UnlockRect(level);
        }
        for (DWORD filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            d->SetSamplerState(0, (D3DSAMPLERSTATETYPE)filter, D3DTEXF_LINEAR);
        scene.State(D3DRS_CULLMODE, D3DCULL_NONE);
        scene.State(D3DRS_FOGENABLE, 1);
        scene.State(D3DRS_FOGCOLOR, 0xFF80C040);
        d->SetTexture(0, dxt);
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        scene.Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // The 1800 vertices hold 600 triangles, so a third is 200. The three draws start at
        // vertices 0, 600 and 1200, and each takes its own part of the mesh through a different
        // path of the pixel stages.
        const UINT third = (UINT)mesh.size() / 9;
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, third), D3D_OK) << scene.LastLine();
        d->SetTexture(0, scene.Texture(16, 16, texels));
        scene.Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        scene.State(D3DRS_ALPHABLENDENABLE, 1);
        scene.State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        scene.State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * third, third), D3D_OK) << scene.LastLine();
        // The last draw has neither texture nor fog, but blending stays on from the second, now by
        // the diffuse alpha of 0x90. Clearing the texture also lets go of what the unit held.
        d->SetTexture(0, nullptr);
        scene.State(D3DRS_FOGENABLE, 0);
        DiffuseOnly(scene);
        ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 6 * third, third), D3D_OK) << scene.LastLine();
        pictures[run] = scene.Picture(true);
        IDirect3DSurface9* z = scene.DepthSurface();
        depths[run].assign(z->m_bits, z->m_bits + z->m_bytes);
        // This texture was created directly on the device and not through the scene, so the test
        // has to release it, or the count in TearDown would not be zero.
        dxt->Release();
    }
    PlatD3d9SetRasterWide(true);
    EXPECT_TRUE(pictures[1] == pictures[0]);
    EXPECT_TRUE(depths[1] == depths[0]);
    unsigned drawn = 0;
    // The bytes are in the order blue, green, red, so the clear colour 0xFF102030 reads 30, 20,
    // 10; a pixel that differs in any of them was drawn.
    for (size_t i = 0; i < pictures[0].size(); i += 4)
        drawn += pictures[0][i] != 0x30 || pictures[0][i + 1] != 0x20 || pictures[0][i + 2] != 0x10;
    EXPECT_GT(drawn, 96u * 72u / 2);
}

} // namespace

} // namespace PlatD3d9RasterTestLocal
