// Fuzz target for the frontier's chains: control points (positions within a picture of
// 32,768 pixels a side, as the mission table's words give them, and either faction)
// with fall-off values and a cell size, traced into chains for both factions and turned
// into ribbons. Every intercept must end in exactly one chain (a closed chain without a
// head, heads without a previous node), and every ribbon index must name a vertex;
// the sanitizers watch the raster's cell buffer.
//
// Input: u8 point count (low 4 bits), u16 fall-off a, u16 start, u16 end beyond start,
// i8 bias in thousandths, u8 cell size beyond 25, then per point u16 x, u16 y (each
// below 32,768), u8 faction (bit 0). Missing bytes are zeros.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    const unsigned points = in.U8() & 0xF;
    const float a = 1 + (float)in.U16() / 16;
    const float start = (float)in.U16() / 16;
    const float end = start + 1 + (float)in.U16() / 16;
    const float bias = (float)(int8_t)in.U8() / 1000;
    const float cell = 25 + (float)in.U8();
    CGmMapFrontierState state;
    state.SetFalloff(a, start, end, bias);
    state.SetCellSize(cell);
    state.SetAlphaBand(0.17f, 0.18f);
    for (unsigned p = 0; p < points; ++p) {
        const float x = (float)(in.U16() & 0x7FFF);
        const float y = (float)(in.U16() & 0x7FFF);
        state.SetControlPoint(p, in.U8() & 1, x, -y);
    }
    for (uint32_t faction = 0; faction < GM_MAP_FRONTIER_FACTIONS; ++faction) {
        state.TraceChains(faction);
        FuzzCheck(!GmMapFrontierChainFault(state));
        TArray<GmMapRibbonVertex> vertices;
        TArray<uint16_t> indices;
        state.BuildRibbon(0.5f, &vertices, &indices);
        FuzzCheck(indices.Count() % 6 == 0);
        for (uint16_t index : indices)
            FuzzCheck(index < vertices.Count());
        state.FreeChains();
    }
    return 0;
}
