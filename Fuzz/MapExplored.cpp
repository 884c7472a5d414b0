// Fuzz target for the explored-map fog of the map picture view: an explored grid of any
// size the character client accepts (at most CHAR_MAP_CELL_LIMIT cells, rows of whole
// words), with any bits and possibly fewer words than its rows need, read by a view of
// world 1 on a device of its own, then masks, chunk geometry, explored updates over
// picture rectangles of any float value and satellite alpha writes over any texel
// rectangle. The grid's words are exactly as many as the input gives, so the sanitizers
// see any read outside them; every satellite blit must lie inside its tile and the
// layer, block-aligned; every chunk index must name one of its vertices.
//
// Input: u16 width (rounded up to whole words), u16 height, u32 word count kept (at most
// the rows' words), the words; then operations until the input ends, each a u8 code:
// 0 ExploredMask (i32 x, i32 y); 1 chunk geometry (u8 x, u8 y); 2 UpdateExplored (four
// f32); 3 UpdateSatelliteAlpha (four u32). Missing bytes are zeros.
#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace MapExploredLocal {

constexpr uint32_t WORLD = 1;
constexpr unsigned OPERATION_LIMIT = 64;

struct Grid {
    std::vector<uint32_t> words;
    uint32_t dims[2];
};
Grid* s_grid = nullptr;
FuzzScratch s_scratch; // the data archive's file

void CheckBlit(const CGmMapView* view, const GmMapSatelliteRegion& r) {
    const uint32_t t = view->m_satelliteTile;
    FuzzCheck(r.tile < view->m_satelliteCX * view->m_satelliteCY);
    const uint32_t x0 = r.tile % view->m_satelliteCX * t, y0 = r.tile / view->m_satelliteCX * t;
    FuzzCheck(r.width && r.height);
    FuzzCheck(r.x >= x0 && (uint64_t)r.x + r.width <= (uint64_t)x0 + t);
    FuzzCheck(r.y >= y0 && (uint64_t)r.y + r.height <= (uint64_t)y0 + t);
    FuzzCheck(r.x % 4 == 0 && r.y % 4 == 0 && r.width % 4 == 0 && r.height % 4 == 0);
}

} // namespace MapExploredLocal



// The start-up tables, assertions that abort, and an empty default archive (the view
// looks its files up and finds none).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (!s_started) {
        s_started = true;
        if (!FuzzLoaderStart(&MapExploredLocal::s_scratch, "MapExplored", "Qv.dat"))
            abort();
        atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
        if (!FuzzArchiveDefaultOpen(&MapExploredLocal::s_scratch))
            abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    FuzzReader in{data, size};
    MapExploredLocal::Grid grid;
    uint32_t width = (in.U16() + 31) / 32 * 32;
    uint32_t height = in.U16();
    if ((uint64_t)width * height > CHAR_MAP_CELL_LIMIT)
        height = CHAR_MAP_CELL_LIMIT / width;
    grid.dims[0] = width;
    grid.dims[1] = height;
    const uint64_t rowWords = (uint64_t)(width / 32) * height;
    const uint32_t kept = (uint32_t)std::min<uint64_t>(in.U32(), rowWords);
    grid.words = FuzzReadArray<uint32_t>(&in, kept);
    MapExploredLocal::s_grid = &grid;
    static const GmMapViewSources kSources = {
        [](uint32_t* count) -> const uint32_t* {
            *count = (uint32_t)MapExploredLocal::s_grid->words.size();
            return MapExploredLocal::s_grid->words.data();
        },
        [](uint32_t dims[2]) {
            dims[0] = MapExploredLocal::s_grid->dims[0];
            dims[1] = MapExploredLocal::s_grid->dims[1];
        },
        [](uint32_t dims[2]) -> const uint16_t* {
            dims[0] = dims[1] = 0;
            return nullptr;
        },
    };
    GmMapSetViewSources(&kSources);
    GmMapSetSatelliteBlitHook(MapExploredLocal::CheckBlit);

    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    {
        CGmMapView view(MapExploredLocal::WORLD, 0);
        const GmMapExploredGrid explored = GmMapExploredGridGet();
        for (unsigned op = 0; op < MapExploredLocal::OPERATION_LIMIT && !in.AtEnd(); ++op) {
            switch (in.U8() % 4) {
                case 0: {
                    const int32_t x = (int32_t)in.U32(), y = (int32_t)in.U32();
                    FuzzCheck(view.ExploredMask(x, y) == GmMapExploredMaskOf(explored, x, y));
                    FuzzCheck(view.ExploredMask(x, y) < 0x200);
                    break;
                }
                case 1: {
                    const uint32_t cx = in.U8(), cy = in.U8();
                    const float rect[4] = {(float)cx * 512, (float)cy * 512, (float)(cx + 1) * 512,
                                           (float)(cy + 1) * 512};
                    std::vector<GmMapChunkVertex> vertices(GM_MAP_CHUNK_VERTICES);
                    std::vector<uint16_t> indices(GM_MAP_CHUNK_INDICES);
                    GmMapChunkVertices(explored, rect, cx * 16, cy * 16, vertices.data(), indices.data());
                    for (uint16_t index : indices)
                        FuzzCheck(index < GM_MAP_CHUNK_VERTICES);
                    for (const GmMapChunkVertex& v : vertices)
                        FuzzCheck(v.u1 >= 0 && v.u1 <= 1 && v.u1 == v.v1);
                    HGrGeoset geoset = view.BuildChunkGeoset(rect, cx * 16, cy * 16);
                    HandleCloseSafe(geoset);
                    break;
                }
                case 2: {
                    float rect[4];
                    for (float& f : rect)
                        f = in.F32();
                    view.UpdateExplored(rect);
                    break;
                }
                case 3: {
                    uint32_t rect[4];
                    for (uint32_t& v : rect)
                        v = in.U32();
                    view.UpdateSatelliteAlpha(rect[0], rect[1], rect[2], rect[3]);
                    break;
                }
            }
        }
    }
    FuzzFramesEnd(&frames);
    GmMapSetSatelliteBlitHook(nullptr);
    GmMapSetViewSources(nullptr);
    MapExploredLocal::s_grid = nullptr;
    return 0;
}
