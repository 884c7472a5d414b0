// Dx9PerfHud: the performance overlay, drawn over the frame at each present.
//
// The core switches it on and off (command 14) and feeds it the values of its
// performance graphs (command 30); the overlay keeps, per graph, a history of the
// recent values of each series and draws one graph at a time: line plots in the
// series colours, a title, ten value labels, a legend and a column of toggles whose
// state goes back to the core. Everything is drawn with pre-transformed vertices in
// screen pixels; text comes from small textures rendered once per graph. The panel's
// geometry is rebuilt only when the back buffer changes size or a toggle flips.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/Gdi/PlatGdi.h"

#include <cstdio>
#include <cstring>

namespace {

// Slot capacity grows in whole blocks of this many entries, so a run of rising graph ids does not
// reallocate the table each time.
constexpr unsigned kGrowth = 64;
constexpr uint32_t kMaxGraphId = 0x10000; // graph ids are small; anything above is not one
// The two vertex formats must match the field order of DxHudVertex and DxHudTextVertex, because
// the draw calls pass those structs straight from memory. XYZRHW marks the positions as screen
// pixels, so no transform is applied.
constexpr uint32_t kLineFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1u << D3DFVF_TEXCOUNT_SHIFT);
// kLine is both the font height and the row pitch of the text textures, so a row number times
// kLine gives that row's top in TextTexture and in Quad alike.
constexpr unsigned kTextWidth = 128, kLine = 16;
constexpr unsigned kColumn = 192;   // the right-hand column of legend and toggles
constexpr float kPlotLeft = 4;      // the plot spans x from here to width - 188
constexpr float kPlotHeight = 0.6f; // of the back buffer, centred
constexpr float kToggleStep = 20, kBox = 16;
constexpr uint32_t kWhite = 0xFFFFFFFF, kGrey = 0xFFC0C0C0;
constexpr unsigned kLabels = 10;
// The toggle states are the bits of one mask, one bit per toggle, so no more than 32 can be told
// apart. BuildGraph cuts larger counts down to these limits.
constexpr unsigned kMaxSeries = 32, kMaxToggles = 32;

DxPerfHud* Hud(DxContext* context) {
    return (DxPerfHud*)context->perfHud;
}

// Smallest power of two that is not below n: 48 gives 64, 64 stays 64, and 0 gives 1.
unsigned PowerOfTwo(unsigned n) {
    unsigned p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// A texture of the strings, one 16-pixel line each: white, alpha = the rendered text.
IDirect3DTexture9* TextTexture(DxContext* context, const std::vector<std::u16string>& lines, uint32_t* height) {
    // Three lines need 48 pixels and get a 64-pixel texture. The height is handed back before
    // anything can fail, because Quad divides by it even when there is no texture.
    const unsigned h = PowerOfTwo((unsigned)lines.size() * kLine);
    *height = h;
    IDirect3DTexture9* texture = nullptr;
    // A managed texture keeps a system-memory copy and survives a device reset, so the text need
    // not be rendered again afterwards.
    const HRESULT created =
        context->device->CreateTexture(kTextWidth, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    if (FAILED(created) || !texture) {
        DxReportFailure(created, __FILE__, __LINE__);
        return nullptr;
    }
    PlatGdiDib* dib = PlatGdiCreateDib(kTextWidth, h);
    PlatGdiFont* font = PlatGdiCreateFont("Verdana", kLine);
    for (size_t i = 0; i < lines.size(); ++i)
        PlatGdiTextOut(dib, font, 0, (int)(i * kLine), lines[i].c_str());
    D3DLOCKED_RECT locked = {};
    const HRESULT lock = texture->LockRect(0, &locked, nullptr, 0);
    if (SUCCEEDED(lock) && dib) {
        const uint32_t* bits = PlatGdiDibBits(dib);
        for (unsigned y = 0; y < h; ++y) {
            // Rows are stepped by the locked pitch, in bytes, since the driver may pad a row
            // beyond its 128 pixels. The bitmap's own rows are packed at exactly kTextWidth.
            auto* row = (uint32_t*)((uint8_t*)locked.pBits + (size_t)y * (size_t)locked.Pitch);
            // Bits 16 to 23 of the bitmap pixel become the alpha, and the colour stays white so
            // that the vertex colour can tint the text.
            for (unsigned x = 0; x < kTextWidth; ++x)
                row[x] = (bits[(size_t)y * kTextWidth + x] >> 16 & 0xFF) << 24 | 0xFFFFFF;
        }
        texture->UnlockRect(0);
    } else if (FAILED(lock)) {
        DxReportFailure(lock, __FILE__, __LINE__);
    }
    PlatGdiDeleteFont(font);
    PlatGdiDeleteDib(dib);
    return texture;
}

void ReleaseTexture(IDirect3DTexture9** texture) {
    if (*texture)
        (*texture)->Release();
    *texture = nullptr;
}

// Accepts null, since the graph table has empty slots and DxPerfHudDestroy passes every slot
// through here.
void DestroyGraph(DxPerfGraph* graph) {
    if (!graph)
        return;
    for (IDirect3DTexture9*& texture : graph->text)
        ReleaseTexture(&texture);
    delete graph;
}

std::u16string Copy(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A graph's record from the core's description; null for a graph that is gone.
DxPerfGraph* BuildGraph(DxContext* context, uint32_t graphId) {
    // Gives null when the callback is absent, when it reports failure or when the graph has no
    // series. The caller then leaves its slot empty, and the next values for that id try again.
    auto info = DxCallback<DdiPerfGraphInfoProc>(DDI_CB_PERF_GRAPH_INFO);
    DdiPerfGraphInfo description = {};
    if (!info || !info(graphId, &description) || !description.seriesCount)
        return nullptr;
    auto* graph = new DxPerfGraph;
    graph->id = graphId;
    graph->title = Copy(description.title);
    graph->seriesCount = description.seriesCount < kMaxSeries ? description.seriesCount : kMaxSeries;
    // Missing names become empty strings and missing colours white, so both lists hold seriesCount
    // entries and Layout can index them unchecked.
    for (unsigned s = 0; s < graph->seriesCount; ++s) {
        graph->seriesNames.push_back(Copy(description.seriesNames ? description.seriesNames[s] : nullptr));
        graph->colors.push_back(description.seriesColors ? description.seriesColors[s] : kWhite);
    }
    graph->minValue = description.minValue;
    graph->maxValue = description.maxValue;
    graph->toggleCount = description.toggleCount < kMaxToggles ? description.toggleCount : kMaxToggles;
    for (unsigned t = 0; t < graph->toggleCount; ++t)
        graph->toggleNames.push_back(Copy(description.toggleNames ? description.toggleNames[t] : nullptr));
    graph->toggleState = description.toggleState;
    // One empty history per series. They get their points from Layout, which knows the plot width,
    // so nothing is recorded until the graph has been laid out.
    graph->histories.resize(graph->seriesCount);
    // The row order matters: Layout picks the title as row 0, the legend heading as row 1 and the
    // toggle heading as row 2.
    graph->text[DX_HUD_TEXT_HEADINGS] =
        TextTexture(context, {graph->title, u"Legend", u"Toggles"}, &graph->textHeight[DX_HUD_TEXT_HEADINGS]);
    graph->text[DX_HUD_TEXT_SERIES] = TextTexture(context, graph->seriesNames, &graph->textHeight[DX_HUD_TEXT_SERIES]);
    if (graph->toggleCount)
        graph->text[DX_HUD_TEXT_TOGGLES] =
            TextTexture(context, graph->toggleNames, &graph->textHeight[DX_HUD_TEXT_TOGGLES]);
    return graph;
}

// ---- layout --------------------------------------------------------------------------------------

void Quad(DxPerfGraph* graph, unsigned texture, unsigned line, float x, float y, uint32_t color) {
    const float v0 = (float)(line * kLine) / (float)graph->textHeight[texture];
    const float v1 = (float)((line + 1) * kLine) / (float)graph->textHeight[texture];
    const float w = kTextWidth, h = kLine;
    const DxHudTextVertex a = {x, y, 0, 1, color, 0, v0}, b = {x + w, y, 0, 1, color, 1, v0};
    const DxHudTextVertex c = {x, y + h, 0, 1, color, 0, v1}, d = {x + w, y + h, 0, 1, color, 1, v1};
    std::vector<DxHudTextVertex>& out = graph->quads[texture];
    for (const DxHudTextVertex& vertex : {a, b, c, c, b, d})
        out.push_back(vertex);
}

void Line(DxPerfGraph* graph, float x0, float y0, float x1, float y1, uint32_t color) {
    graph->outlines.push_back({x0, y0, 0, 1, color});
    graph->outlines.push_back({x1, y1, 0, 1, color});
}

void Box(DxPerfGraph* graph, float left, float top, float right, float bottom, uint32_t color) {
    Line(graph, left, top, right, top, color);
    Line(graph, right, top, right, bottom, color);
    Line(graph, right, bottom, left, bottom, color);
    Line(graph, left, bottom, left, top, color);
}

// The ten labels: "%0.2f" when the whole range is narrower than 10, so small ranges
// do not show the same whole number twice.
std::vector<std::u16string> ValueLabels(const DxPerfGraph* graph) {
    const float range = graph->maxValue - graph->minValue;
    std::vector<std::u16string> labels;
    for (unsigned i = 1; i <= kLabels; ++i) {
        char text[48];
        snprintf(text, sizeof(text), range < 10 ? "%0.2f" : "%0.0f",
                 (double)(graph->minValue + (float)i / kLabels * range));
        // Widens char by char, which is right because the formatted numbers are plain ASCII.
        labels.emplace_back(text, text + strlen(text));
    }
    return labels;
}

// Rebuilds the panel's quads and outlines for a back buffer size. A buffer 1000 high has a plot
// height of 600, top 200 and bottom 800. A toggle flip comes through here too, but then the
// histories are left alone.
void Layout(DxContext* context, DxPerfGraph* graph, uint32_t width, uint32_t height) {
    const bool resized = width != graph->width || height != graph->height;
    graph->width = width;
    graph->height = height;
    const float plotHeight = kPlotHeight * (float)height;
    const float top = ((float)height - plotHeight) / 2;
    const float left = kPlotLeft, right = (float)width - 188, bottom = top + plotHeight;
    // The order is left, bottom, right, top. DxPerfHudAddValues reads entries 1 and 3 to turn
    // values into heights.
    graph->rect[0] = left;
    graph->rect[1] = bottom;
    graph->rect[2] = right;
    graph->rect[3] = top;
    // A width of 1280 gives (1280 - 192) / 2 = 544 points, the last at x = 4 + 2 * 543 = 1090,
    // just inside the right edge at 1092. A buffer no wider than the column gets no points, and
    // values are then dropped.
    if (resized) {
        // The histories span the plot 2 pixels apart and start again from the bottom.
        const unsigned points = width > kColumn ? (width - kColumn) / 2 : 0;
        for (std::vector<DxHudVertex>& history : graph->histories) {
            history.assign(points, {});
            for (unsigned i = 0; i < points; ++i)
                history[i] = {left + 2.0f * (float)i, bottom, 0, 1, 0};
        }
        for (unsigned s = 0; s < graph->seriesCount; ++s)
            for (DxHudVertex& vertex : graph->histories[s])
                vertex.color = graph->colors[s];
        // The old position could lie past the end of a shorter history.
        graph->writePos = 0;
    }
    // Made at the first layout and kept through resizes, because the labels depend only on the
    // graph's minimum and maximum.
    if (!graph->text[DX_HUD_TEXT_VALUES])
        graph->text[DX_HUD_TEXT_VALUES] =
            TextTexture(context, ValueLabels(graph), &graph->textHeight[DX_HUD_TEXT_VALUES]);
    for (std::vector<DxHudTextVertex>& quads : graph->quads)
        quads.clear();
    graph->outlines.clear();

    Quad(graph, DX_HUD_TEXT_HEADINGS, 0, left, top - 2.0f * kLine, kWhite);
    Box(graph, left, top, right, bottom, kGrey);
    // Each label's top edge sits at its value's height, so the text hangs below it. With top 200
    // and bottom 800, label 5 lands at y = 500 and label 10 on the plot's top edge.
    for (unsigned i = 1; i <= kLabels; ++i)
        Quad(graph, DX_HUD_TEXT_VALUES, i - 1, left + 2, bottom - (bottom - top) * (float)i / kLabels, kWhite);
    const float column = (float)width - kColumn + 8;
    float y = top;
    Quad(graph, DX_HUD_TEXT_HEADINGS, 1, column, y, kWhite);
    for (unsigned s = 0; s < graph->seriesCount; ++s) {
        y += kLine;
        Quad(graph, DX_HUD_TEXT_SERIES, s, column, y, graph->colors[s]);
    }
    if (graph->toggleCount) {
        y += 2.0f * kLine;
        Quad(graph, DX_HUD_TEXT_HEADINGS, 2, column, y, kWhite);
        y += kToggleStep;
        for (unsigned t = 0; t < graph->toggleCount; ++t, y += kToggleStep) {
            Box(graph, column, y, column + kBox, y + kBox, kGrey);
            // Bit t of the mask is toggle t. A set bit draws a tick inside the box; the third
            // stroke runs beside the first to thicken it.
            if (graph->toggleState >> t & 1) {
                Line(graph, column + 3, y + 8, column + 7, y + 12, kWhite);
                Line(graph, column + 7, y + 12, column + 13, y + 3, kWhite);
                Line(graph, column + 4, y + 9, column + 7, y + 13, kWhite);
            }
            Quad(graph, DX_HUD_TEXT_TOGGLES, t, column + kBox + 4, y, kWhite);
        }
    }
    // Clears the request made by DxPerfHudKey; otherwise the panel would be laid out again at each
    // draw.
    graph->rebuild = 0;
    ++graph->layoutBuilds;
}

// ---- device hooks ----------------------------------------------------------------------------------

void CreateOverlay(DxContext* context) {
    auto* hud = new DxPerfHud;
    hud->context = context;
    hud->graphs.reserve(kGrowth);
    // Slot 0 stays null because graph id 0 means no graph. It also keeps the table from being
    // empty, and a current value of 0 reads as nothing selected.
    hud->graphs.push_back(nullptr);
    context->perfHud = hud;
}

void DrawOverlay(DxContext* context) {
    if (context->perfHud)
        DxPerfHudDraw(Hud(context), context);
}

void DestroyOverlay(DxContext* context) {
    DxPerfHudDestroy(Hud(context));
    // The other hooks test this pointer, so clearing it turns them into no-ops once the overlay is
    // gone.
    context->perfHud = nullptr;
}

void SelectHook(DxContext* context, int backwards) {
    if (context->perfHud)
        DxPerfHudSelect(Hud(context), backwards);
}

void KeyHook(DxContext* context, char16_t character) {
    if (context->perfHud)
        DxPerfHudKey(Hud(context), character);
}

// The record carries the values by pointer. The array must hold one float for each series the
// graph keeps.
uint32_t PerfValues(DxContext* context, const uint8_t* record) {
    return DxPerfHudAddValues(context, DdiGetU32(record, DdiPerfValues::GRAPH),
                              (const float*)DdiGetPtr(record, DdiPerfValues::VALUES_PTR));
}

} // namespace

// Stores one sample per series at the shared write position, creating the graph when its id is
// first seen. Input that cannot be used is dropped and still answered with DDI_OK.
uint32_t DxPerfHudAddValues(DxContext* context, uint32_t graphId, const float* values) {
    DxPerfHud* hud = Hud(context);
    if (!hud || !graphId || !values)
        return DDI_OK;
    // The table is indexed directly by id, so this bound also limits how large it can grow.
    if (graphId >= kMaxGraphId) {
        LogMsgAnsi(LOG_ERROR, "Performance overlay: graph id %u out of range", graphId);
        return DDI_OK;
    }
    if (hud->graphs.size() <= graphId) {
        // Rounds up to a whole block that still contains the id: 70 gives (70 + 64) / 64 * 64 =
        // 128.
        if (hud->graphs.capacity() <= graphId)
            hud->graphs.reserve((graphId + kGrowth) / kGrowth * kGrowth);
        hud->graphs.resize(graphId + 1, nullptr);
    }
    // A reference to the slot itself, so assigning the built graph below also stores it in the
    // table.
    DxPerfGraph*& graph = hud->graphs[graphId];
    if (!graph) {
        // Building a graph renders its text into textures, which needs a device.
        if (!context->device)
            return DDI_OK;
        graph = BuildGraph(context, graphId);
        if (!graph)
            return DDI_OK;
        // Marks the id under the same kind for which DxPerfHudRegister installs
        // DxPerfHudFreeGraph.
        if (auto mark = DxCallback<void (*)(uint32_t, uint32_t, uint32_t)>(DDI_CB_ID_MARK))
            mark(context->ddiIndex, DDI_KIND_PERF_GRAPH, graphId);
    }
    // Layout gives all histories the same length, so the first one speaks for the rest.
    const size_t points = graph->histories.empty() ? 0 : graph->histories[0].size();
    if (!points)
        return DDI_OK;
    const float range = graph->maxValue - graph->minValue;
    const float bottom = graph->rect[1], top = graph->rect[3];
    for (unsigned s = 0; s < graph->seriesCount; ++s) {
        // With a range of 0 to 100, a value of 25 gives t = 0.25, and between bottom 800 and top
        // 200 that is y = 650. An empty range puts the point on the bottom edge instead of
        // dividing by zero.
        float t = range != 0 ? (values[s] - graph->minValue) / range : 0;
        if (!(t >= 0)) // below the range, or not a number
            t = 0;
        if (t > 1)
            t = 1;
        // Only the height changes; x and colour were set by Layout and stay with the slot.
        graph->histories[s][graph->writePos].y = bottom + (top - bottom) * t;
    }
    // Advances once after all the series, so one index serves every history. At the end it wraps
    // and overwrites the oldest sample.
    if (++graph->writePos >= points)
        graph->writePos = 0;
    return DDI_OK;
}

void DxPerfHudFreeGraph(DxContext* context, uint32_t graphId) {
    DxPerfHud* hud = Hud(context);
    if (!hud || graphId >= hud->graphs.size() || !hud->graphs[graphId])
        return;
    DestroyGraph(hud->graphs[graphId]);
    // The slot must be empty before the selection moves, or DxPerfHudSelect could settle on the
    // freed graph. If no other graph exists, the search comes back to this empty slot and the
    // selection falls to 0.
    hud->graphs[graphId] = nullptr;
    if (hud->current == graphId) {
        DxPerfHudSelect(hud, 0);
        if (!hud->graphs[hud->current])
            hud->current = 0;
    }
}

// Moves to the next filled slot in either direction, wrapping at the ends. With graphs in slots 1
// and 3 of 4, forward from 3 passes the empty slot 0 and stops at 1. The search takes at most
// count steps, so a lone graph finds itself again.
void DxPerfHudSelect(DxPerfHud* hud, int backwards) {
    const size_t count = hud->graphs.size();
    if (!count)
        return;
    size_t index = hud->current < count ? hud->current : 0;
    for (size_t step = 0; step < count; ++step) {
        // Adding count - 1 steps back by one without the unsigned index going below zero.
        index = backwards ? (index + count - 1) % count : (index + 1) % count;
        if (hud->graphs[index])
            break;
    }
    hud->current = (uint32_t)index;
}

// Flips one toggle of the current graph and reports the new state. Digits 0 to 9 map to bits 0 to
// 9 and letters go on from a as bit 10; other characters, capitals included, are ignored.
void DxPerfHudKey(DxPerfHud* hud, char16_t character) {
    if (!hud->current || hud->current >= hud->graphs.size() || !hud->graphs[hud->current])
        return;
    unsigned toggle;
    if (character >= u'0' && character <= u'9')
        toggle = character - u'0';
    else if (character >= u'a' && character <= u'z')
        toggle = (character + 9u) % 32;
    else
        return;
    DxPerfGraph* graph = hud->graphs[hud->current];
    graph->toggleState ^= 1u << toggle;
    // The ticks are part of the stored outlines, so the panel has to be laid out again at the next
    // draw.
    graph->rebuild = 1;
    if (auto send = DxCallback<DdiPerfGraphTogglesProc>(DDI_CB_PERF_GRAPH_TOGGLES))
        send(graph->id, graph->toggleState);
}

void DxPerfHudDraw(DxPerfHud* hud, DxContext* context) {
    if (!hud->visible || !context->device || context->devLost)
        return;
    // The selection may be unset or point to an empty slot. Searching forward from 0 then picks
    // the graph with the lowest id, or none if the table holds no graph.
    if (!hud->current || hud->current >= hud->graphs.size() || !hud->graphs[hud->current]) {
        hud->current = 0;
        DxPerfHudSelect(hud, 0);
    }
    DxPerfGraph* graph = hud->current < hud->graphs.size() ? hud->graphs[hud->current] : nullptr;
    if (!graph)
        return;
    IDirect3DSurface9* backBuffer = IDxDeviceGetBackBufferSurface(context);
    if (!backBuffer)
        return;
    D3DSURFACE_DESC desc = {};
    REPORT_IF_FAILED(backBuffer->GetDesc(&desc));
    // Must come before drawing, since it fills the vertex lists and sizes the histories used
    // below.
    if (graph->rebuild || desc.Width != graph->width || desc.Height != graph->height)
        Layout(context, graph, desc.Width, desc.Height);

    // The present and the capture end the frame's scene before the overlay draws.
    if (IDxDeviceBeginScene(context) != DDI_OK)
        return;
    IDirect3DDevice9* device = context->device;
    // The texture cache forgets its bindings: the overlay binds its own textures.
    IDxTexUnbindAll(context);
    REPORT_IF_FAILED(device->SetFVF(kLineFvf));
    if (graph->outlines.size() >= 2)
        REPORT_IF_FAILED(device->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)graph->outlines.size() / 2,
                                                 graph->outlines.data(), sizeof(DxHudVertex)));
    // Each history as two strips, split at the write position so the newest value
    // does not join the oldest.
    for (const std::vector<DxHudVertex>& history : graph->histories) {
        // The newest sample is just before the write position and the oldest is at it. With 544
        // points and position 5, the first strip joins points 0 to 4 with 4 lines and the second
        // joins 5 to 543 with 538. A strip needs two points, hence both size tests.
        const size_t at = graph->writePos;
        if (at >= 2)
            REPORT_IF_FAILED(
                device->DrawPrimitiveUP(D3DPT_LINESTRIP, (UINT)at - 1, history.data(), sizeof(DxHudVertex)));
        if (history.size() >= at + 2)
            REPORT_IF_FAILED(device->DrawPrimitiveUP(D3DPT_LINESTRIP, (UINT)(history.size() - at - 1),
                                                     history.data() + at, sizeof(DxHudVertex)));
    }
    REPORT_IF_FAILED(device->SetFVF(kTextFvf));
    for (unsigned t = 0; t < DX_HUD_TEXTS; ++t) {
        // A text block is skipped when its texture could not be created or when nothing was laid
        // out from it, as for a graph without toggles.
        if (!graph->text[t] || graph->quads[t].empty())
            continue;
        REPORT_IF_FAILED(device->SetTexture(0, graph->text[t]));
        REPORT_IF_FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)graph->quads[t].size() / 3,
                                                 graph->quads[t].data(), sizeof(DxHudTextVertex)));
    }
    // These bindings went straight to the device, past the texture cache, so the last one is
    // removed here to leave the stage empty as the cache expects.
    REPORT_IF_FAILED(device->SetTexture(0, nullptr));
    IDxDeviceEndScene(context);
}

void DxPerfHudDestroy(DxPerfHud* hud) {
    if (!hud)
        return;
    for (DxPerfGraph* graph : hud->graphs)
        DestroyGraph(graph);
    delete hud;
}

// Connects the overlay to the command table, the free handlers and the device hooks, through which
// the functions above are reached.
void DxPerfHudRegister() {
    Dx9SetCmdHandler(DDI_CMD_PERF_VALUES, PerfValues);
    Dx9SetFreeHandler(DDI_KIND_PERF_GRAPH, DxPerfHudFreeGraph);
    g_dxDeviceHooks.createOverlay = CreateOverlay;
    g_dxDeviceHooks.drawOverlay = DrawOverlay;
    g_dxDeviceHooks.destroyOverlay = DestroyOverlay;
    g_dxDeviceHooks.overlaySelect = SelectHook;
    g_dxDeviceHooks.overlayKey = KeyHook;
}
