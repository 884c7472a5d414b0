// The performance overlay: commands 14, 30 and 28 kind 6 through the dispatcher, the
// graph records built from the core's description, the histories, the keys and the
// selection, and what a present draws (the stand-in's call log and recorded draws).
#include "Tests/Engine/Gr/Dx9/Dx9ResourceFixture.h"
#include "Tests/Fixtures/D3dScene.h"

#include "Platform/Gdi/PlatGdi.h"

#include <map>
#include <vector>

namespace Dx9PerfHudTestLocal {

namespace {

using namespace dx9test;

constexpr uint32_t kWidth = 400, kHeight = 200;

struct GraphDesc {
    std::vector<char16_t*> names;
    std::vector<uint32_t> colors;
    float minValue, maxValue;
    std::vector<char16_t*> toggles;
    uint32_t toggleState;
};
char16_t kSeriesA[] = u"frame", kSeriesB[] = u"draws", kToggleA[] = u"fog", kToggleB[] = u"sky";
std::map<uint32_t, GraphDesc> s_graphs;
std::vector<uint32_t> s_infoAsked;
std::vector<std::pair<uint32_t, uint32_t>> s_toggleSent;

int GraphInfo(uint32_t id, DdiPerfGraphInfo* info) {
    s_infoAsked.push_back(id);
    *info = {};
    auto found = s_graphs.find(id);
    if (found == s_graphs.end())
        return 0;
    const GraphDesc& d = found->second;
    *info = {u"Graph",   (unsigned)d.names.size(),   d.names.data(),   d.colors.data(), d.minValue,
             d.maxValue, (unsigned)d.toggles.size(), d.toggles.data(), d.toggleState};
    return 1;
}
void Toggles(uint32_t id, uint32_t state) {
    s_toggleSent.push_back({id, state});
}
int Metric(uint32_t, unsigned metric, uint32_t* value) {
    if (metric == GR_METRIC_WIDTH || metric == GR_METRIC_HEIGHT) {
        *value = metric == GR_METRIC_WIDTH ? kWidth : kHeight;
        return 1;
    }
    return 0;
}

// The back buffer as the capture command hands it over.
std::vector<uint32_t> s_picture;
void KeepPicture(void*, uint32_t, const uint32_t*, const void* sourceBits, uint32_t, const uint32_t sourceDims[2],
                 uint32_t sourcePitch) {
    s_picture.assign((size_t)sourceDims[0] * sourceDims[1], 0);
    for (uint32_t y = 0; sourceBits && y < sourceDims[1]; ++y)
        memcpy(&s_picture[(size_t)y * sourceDims[0]], (const uint8_t*)sourceBits + (size_t)y * sourcePitch,
               4 * (size_t)sourceDims[0]);
}

class Dx9PerfHudTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        DxTargetRegister();
        DxDrawRegister();
        DxPerfHudRegister();
        g_dxDeviceHooks.resetShaderState = SetTwoDimensionalState; // blends the text by its alpha
        m_table[DDI_CB_PERF_GRAPH_INFO] = (DdiCallback)GraphInfo;
        m_table[DDI_CB_PERF_GRAPH_TOGGLES] = (DdiCallback)Toggles;
        m_table[DDI_CB_DEVICE_GET_METRIC] = (DdiCallback)Metric;
        s_graphs.clear();
        s_graphs[3] = {{kSeriesA, kSeriesB}, {0xFFFF0000, 0xFF00FF00}, 10, 30, {kToggleA, kToggleB}, 0};
        s_graphs[5] = {{kSeriesA}, {0xFF0000FF}, 0, 1, {}, 0};
        s_graphs[9] = {{kSeriesB}, {0xFFFFFF00}, 0, 100, {}, 0};
        s_infoAsked.clear();
        s_toggleSent.clear();
    }
    static uint32_t Overlay(uint32_t on) { return Run(Record(DDI_CMD_PERF_OVERLAY, DdiPerfOverlay::SIZE, {on})); }
    static uint32_t Values(uint32_t graph, const std::vector<float>& values) {
        std::vector<uint8_t> record = Record(DDI_CMD_PERF_VALUES, DdiPerfValues::SIZE, {graph});
        DdiPutPtr(record.data(), DdiPerfValues::VALUES_PTR, values.data());
        return Run(record);
    }
    static DxPerfHud* Hud(DxContext* context) { return (DxPerfHud*)context->perfHud; }
    static DxPerfGraph* Graph(DxContext* context, uint32_t id) {
        DxPerfHud* hud = Hud(context);
        return hud && id < hud->graphs.size() ? hud->graphs[id] : nullptr;
    }
    // The draws of the last present that used DrawPrimitiveUP.
    static std::vector<D3DPRIMITIVETYPE> UpDraws(DxContext* context) {
        std::vector<D3DPRIMITIVETYPE> types;
        for (UINT i = 0; i < context->device->m_drawCount; ++i)
            if (std::string(context->device->m_draws[i].method) == "DrawPrimitiveUP")
                types.push_back(context->device->m_draws[i].type);
        return types;
    }
};

TEST_F(Dx9PerfHudTest, ValuesBeforeTheOverlayAreIgnoredAndAfterOffAreKeptButNotDrawn) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Values(3, {20, 20}), (uint32_t)DDI_OK);
    EXPECT_EQ(context->perfHud, nullptr);
    EXPECT_TRUE(s_infoAsked.empty()) << "no description asked for";

    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    ASSERT_NE(Hud(context), nullptr);
    EXPECT_EQ(Values(3, {20, 20}), (uint32_t)DDI_OK);
    ASSERT_NE(Graph(context, 3), nullptr);
    EXPECT_EQ(s_core.marks, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_KIND_PERF_GRAPH, 3}}));
    ASSERT_EQ(Present(), (uint32_t)DDI_OK); // sizes the histories
    EXPECT_FALSE(UpDraws(context).empty());

    ASSERT_EQ(Overlay(0), (uint32_t)DDI_OK);
    const uint32_t before = Graph(context, 3)->writePos;
    EXPECT_EQ(Values(3, {25, 25}), (uint32_t)DDI_OK);
    EXPECT_EQ(Graph(context, 3)->writePos, before + 1) << "still recorded";
    PlatD3d9LogClear();
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("DrawPrimitiveUP").empty()) << "nothing drawn while off";
}

TEST_F(Dx9PerfHudTest, AFreedGraphIsRebuiltFromTheCoreWhenFedAgainAndAGoneOneIsIgnored) {
    ASSERT_NE(Ready(), nullptr);
    DxContext* context = Dx9GetContext(kContext);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(5, {0.5f});
    Values(5, {0.5f});
    EXPECT_EQ(s_infoAsked, std::vector<uint32_t>{5}) << "asked once";
    ASSERT_EQ(Free(DDI_KIND_PERF_GRAPH, 5), (uint32_t)DDI_OK);
    EXPECT_EQ(Graph(context, 5), nullptr);
    s_graphs[5].maxValue = 2;
    Values(5, {0.5f});
    ASSERT_NE(Graph(context, 5), nullptr);
    EXPECT_EQ(Graph(context, 5)->maxValue, 2.0f) << "the new description";
    EXPECT_EQ(s_infoAsked, (std::vector<uint32_t>{5, 5}));
    // A graph the core no longer has (no series) makes no record and no mark.
    s_core.marks.clear();
    Values(7, {1.0f});
    EXPECT_EQ(Graph(context, 7), nullptr);
    EXPECT_TRUE(s_core.marks.empty());
}

// Values are normalised into the plot: below the minimum at the bottom edge, above
// the maximum at the top; the history holds (width - 192) / 2 points and wraps.
TEST_F(Dx9PerfHudTest, ValuesAreLimitedToThePlotAndTheHistoryScrolls) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(3, {20, 20});
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    DxPerfGraph* graph = Graph(context, 3);
    ASSERT_NE(graph, nullptr);
    const unsigned points = (kWidth - 192) / 2;
    ASSERT_EQ(graph->histories[0].size(), points);
    const float bottom = graph->rect[1], top = graph->rect[3];
    EXPECT_FLOAT_EQ(top, (kHeight - 0.6f * kHeight) / 2);
    EXPECT_FLOAT_EQ(bottom, top + 0.6f * kHeight);
    EXPECT_EQ(graph->rect[0], 4.0f);
    EXPECT_EQ(graph->rect[2], (float)(kWidth - 188));

    Values(3, {-5, 99}); // below the minimum 10, above the maximum 30
    Values(3, {15, 25});
    EXPECT_FLOAT_EQ(graph->histories[0][0].y, bottom);
    EXPECT_FLOAT_EQ(graph->histories[1][0].y, top);
    EXPECT_FLOAT_EQ(graph->histories[0][1].y, bottom + (top - bottom) * 0.25f);
    EXPECT_FLOAT_EQ(graph->histories[1][1].y, bottom + (top - bottom) * 0.75f);
    EXPECT_FLOAT_EQ(graph->histories[0][1].x, 6.0f) << "2 pixels apart";
    for (unsigned i = 2; i < points; ++i)
        Values(3, {10, 10});
    EXPECT_EQ(graph->writePos, 0u) << "back at the start";
    Values(3, {30, 30});
    EXPECT_FLOAT_EQ(graph->histories[0][0].y, top) << "the oldest point overwritten";
    EXPECT_EQ(graph->writePos, 1u);
}

TEST_F(Dx9PerfHudTest, KeysFlipTogglesAndSendTheStateToTheCore) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(3, {20, 20});
    DxPerfHud* hud = Hud(context);
    DxPerfHudKey(hud, u'1');
    EXPECT_TRUE(s_toggleSent.empty()) << "no graph selected yet";
    DxPerfHudSelect(hud, 0);
    ASSERT_EQ(hud->current, 3u);
    const struct {
        char16_t key;
        uint32_t state;
    } cases[] = {
        {u'0', 0x1}, {u'w', 0x0}, {u'a', 0x400}, {u'v', 0x80000400}, {u'9', 0x80000600}, {u'A', 0x80000600},
    };
    for (const auto& c : cases) {
        s_toggleSent.clear();
        DxPerfHudKey(hud, c.key);
        EXPECT_EQ(Graph(context, 3)->toggleState, c.state) << "key " << (char)c.key;
        if (c.key == u'A')
            EXPECT_TRUE(s_toggleSent.empty()) << "upper case is no toggle key";
        else
            EXPECT_EQ(s_toggleSent, (std::vector<std::pair<uint32_t, uint32_t>>{{3, c.state}}));
    }
}

// The panel is laid out again after a size change and after a toggle flip (so its
// check mark follows), not on a plain redraw.
TEST_F(Dx9PerfHudTest, ThePanelIsRebuiltOnASizeChangeOrAToggleFlipOnly) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(3, {20, 20});
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    DxPerfGraph* graph = Graph(context, 3);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->layoutBuilds, 1u);
    const size_t outlines = graph->outlines.size();
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_EQ(graph->layoutBuilds, 1u) << "a plain redraw keeps the panel";

    DxPerfHudKey(Hud(context), u'1');
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_EQ(graph->layoutBuilds, 2u);
    EXPECT_EQ(graph->outlines.size(), outlines + 6) << "three strokes of the check mark";

    // A back buffer of another size: the draw reads its description.
    IDirect3DSurface9* other = nullptr;
    ASSERT_EQ(context->device->CreateOffscreenPlainSurface(600, 300, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &other, nullptr),
              D3D_OK);
    DxPerfHudDraw(Hud(context), context); // fetches the real back buffer
    ASSERT_NE(context->backBufferSurface, nullptr);
    context->backBufferSurface->Release();
    context->backBufferSurface = other;
    DxPerfHudDraw(Hud(context), context);
    EXPECT_EQ(graph->layoutBuilds, 3u);
    EXPECT_EQ(graph->width, 600u);
    EXPECT_EQ(graph->histories[0].size(), (600u - 192) / 2);
}

TEST_F(Dx9PerfHudTest, SelectionWrapsOverTheGraphsAndMovesOnWhenTheCurrentOneIsFreed) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    for (uint32_t id : {3u, 5u, 9u})
        Values(id, {1, 1});
    DxPerfHud* hud = Hud(context);
    const struct {
        int backwards;
        uint32_t current;
    } steps[] = {{0, 3}, {0, 5}, {0, 9}, {0, 3}, {1, 9}, {1, 5}};
    for (const auto& s : steps) {
        DxPerfHudSelect(hud, s.backwards);
        EXPECT_EQ(hud->current, s.current) << (s.backwards ? "backwards" : "forwards");
    }
    ASSERT_EQ(Free(DDI_KIND_PERF_GRAPH, 5), (uint32_t)DDI_OK);
    EXPECT_EQ(hud->current, 9u) << "the next one";
    ASSERT_EQ(Free(DDI_KIND_PERF_GRAPH, 9), (uint32_t)DDI_OK);
    EXPECT_EQ(hud->current, 3u) << "wrapped around";
    ASSERT_EQ(Free(DDI_KIND_PERF_GRAPH, 3), (uint32_t)DDI_OK);
    EXPECT_EQ(hud->current, 0u) << "none left";
    PlatD3d9LogClear();
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_TRUE(Calls("DrawPrimitiveUP").empty());
}

// What a present draws: outlines, two strips per history (split at the write
// position), and the text quads of each text texture with the overlay's vertex formats.
TEST_F(Dx9PerfHudTest, APresentDrawsLinesStripsAndTextInScreenCoordinates) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(3, {20, 20});
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    for (int i = 0; i < 5; ++i)
        Values(3, {20, 20});
    PlatD3d9LogClear();
    ASSERT_EQ(Present(), (uint32_t)DDI_OK);
    EXPECT_EQ(UpDraws(context), (std::vector<D3DPRIMITIVETYPE>{
                                    D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_LINESTRIP, D3DPT_LINESTRIP, D3DPT_LINESTRIP,
                                    D3DPT_TRIANGLELIST, D3DPT_TRIANGLELIST, D3DPT_TRIANGLELIST, D3DPT_TRIANGLELIST}));
    const std::vector<std::string> fvf = Calls("SetFVF");
    ASSERT_GE(fvf.size(), 2u);
    EXPECT_TRUE(Has(fvf[0], "0x44") || Has(fvf[0], "68")) << fvf[0];
    const std::vector<std::string> textures = Calls("CreateTexture");
    EXPECT_TRUE(textures.empty()) << "text textures are made once";
}

// The overlay over a cleared frame: graph 3 with two series of known values (a ramp
// and a square wave), graph 5 fed too but not shown, read back by the capture
// command, which draws the overlay first. QV_UPDATE_GOLDEN=1 writes the picture anew.
TEST_F(Dx9PerfHudTest, TheCapturedOverlayMatchesItsGoldenPicture) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->backBufferWidth, kWidth);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    s_graphs[3].toggleState = 0x2;
    Values(3, {10, 10});
    Values(5, {0.5f});
    ASSERT_EQ(Present(), (uint32_t)DDI_OK); // lays the panel out
    for (unsigned i = 0; i < 80; ++i) {
        Values(3, {10.0f + (float)(i % 40) / 2, (i / 10) % 2 ? 28.0f : 14.0f});
        Values(5, {(float)i / 80});
    }
    ASSERT_EQ(Run(Record(DDI_CMD_CLEAR, DdiClear::SIZE, {GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0xFF202838})),
              (uint32_t)DDI_OK);
    std::vector<uint8_t> record = Record(DDI_CMD_CAPTURE, DdiCapture::SIZE);
    DdiPutPtr(record.data(), DdiCapture::FILL_PTR, (const void*)KeepPicture);
    ASSERT_EQ(Run(record), (uint32_t)DDI_OK);
    ASSERT_EQ(s_picture.size(), (size_t)kWidth * kHeight);
    EXPECT_EQ(D3dCompareGolden("Tests/Engine/Gr/Dx9/PerfOverlay.png", D3dOpaqueBytes(s_picture), kWidth, kHeight,
                               false),
              "");
}

// The text stand-in: white on black where the text lies, inside the buffer only, and
// the face asked for kept as a record.
TEST(PlatGdiTest, TextIsDrawnWhiteOnBlackWithinTheBuffer) {
    PlatGdiFont* font = PlatGdiCreateFont("Verdana", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(PlatGdiFontFace(font), "Verdana");
    PlatGdiDib* dib = PlatGdiCreateDib(64, 48);
    ASSERT_NE(dib, nullptr);
    PlatGdiTextOut(dib, font, 0, 16, u"Wk");
    PlatGdiTextOut(dib, font, -8, 40, u"Cut"); // runs past the bottom and left edges
    const uint32_t* bits = PlatGdiDibBits(dib);
    bool lit = false;
    for (unsigned y = 0; y < 48; ++y)
        for (unsigned x = 0; x < 64; ++x) {
            const uint32_t pixel = bits[y * 64 + x];
            EXPECT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << x << "," << y;
            if (y < 16) {
                EXPECT_EQ(pixel, 0u) << "above the first line";
            }
            lit = lit || (y >= 16 && y < 32 && pixel);
        }
    EXPECT_TRUE(lit);
    EXPECT_EQ(PlatGdiCreateDib(0, 16), nullptr);
    PlatGdiDeleteDib(dib);
    PlatGdiDeleteFont(font);
}

// A text texture: 128 wide, a power of two high, white texels whose alpha is the text,
// one 16-pixel line per string and nothing below the last.
TEST_F(Dx9PerfHudTest, TextTexturesHoldOneWhiteLinePerStringWithTheTextAsAlpha) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    Values(3, {20, 20});
    DxPerfGraph* graph = Graph(context, 3);
    ASSERT_NE(graph, nullptr);
    IDirect3DTexture9* texture = graph->text[DX_HUD_TEXT_HEADINGS]; // title, "Legend", "Toggles"
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(graph->textHeight[DX_HUD_TEXT_HEADINGS], 64u);
    const std::vector<std::string> made = Calls("CreateTexture");
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(Has(made[0], "128")) << made[0];
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    unsigned linesWithText = 0;
    for (unsigned line = 0; line < 4; ++line) {
        bool text = false;
        for (unsigned y = line * 16; y < line * 16 + 16; ++y)
            for (unsigned x = 0; x < 128; ++x) {
                const uint32_t texel = ((const uint32_t*)((const uint8_t*)locked.pBits + y * locked.Pitch))[x];
                EXPECT_EQ(texel & 0xFFFFFF, 0xFFFFFFu);
                text = text || (texel >> 24);
            }
        EXPECT_EQ(text, line < 3) << "line " << line;
        linesWithText += text;
    }
    texture->UnlockRect(0);
    EXPECT_EQ(linesWithText, 3u);
}

// The game window's keys reach the overlay: Tab and Shift+Tab move the selection, an
// Alt+letter flips a toggle of the current graph and the core hears of it.
TEST_F(Dx9PerfHudTest, TheGameWindowsKeysSelectGraphsAndFlipToggles) {
    DxContext* context = Ready();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->devWindow, 0u);
    ASSERT_EQ(Overlay(1), (uint32_t)DDI_OK);
    for (uint32_t id : {3u, 5u})
        Values(id, {1, 1});
    PlatWindowSendMessage(context->devWindow, PLAT_WM_CHAR, u'\t', 0);
    EXPECT_EQ(Hud(context)->current, 3u);
    PlatWindowSendMessage(context->devWindow, PLAT_WM_CHAR, u'\t', 0);
    EXPECT_EQ(Hud(context)->current, 5u);
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, true);
    PlatWindowSendMessage(context->devWindow, PLAT_WM_CHAR, u'\t', 0);
    PlatWindowSetKeyDown(PLAT_VK_SHIFT, false);
    EXPECT_EQ(Hud(context)->current, 3u);
    PlatWindowSendMessage(context->devWindow, PLAT_WM_SYSCHAR, u'b', 0);
    EXPECT_EQ(s_toggleSent, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1u << 11}}));
}

} // namespace

} // namespace Dx9PerfHudTestLocal
