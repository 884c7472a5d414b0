// Fuzz target: arbitrary bytes as a Zones chunk with a fuzzed name block, both as a
// Stripped body converted (and the result imported) and as a Bloated body imported; a
// zone set that loads is then populated by the placement walk (its definitions' radii,
// patterns, densities and probabilities come from the bytes).
// Input: a byte n (names, at most 15), then n names each as a length byte and that many
// 16-bit characters, then the chunk (an exactly sized copy, so a read beyond it is
// caught). Names are kept to plain file names of the working folder. Every input must
// end in a zone set whose zones have 3 to 100 vertices, a BSP tree and coverage inside
// the coverage bytes, or in a logged failure: no read outside the input, no assertion,
// no division by zero, no leak.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Zones/ZnLocal.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzNameBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const MapParams kParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};

void CheckZones(ZoneSet* set) {
    if (!set)
        return;
    const IZones::CZones& store = set->m_zones;
    for (const IZones::Zone* zone : store.m_zones) {
        FuzzCheck(zone->vertexCount >= 3 && zone->vertexCount <= 100);
        FuzzCheck(zone->bspRoot >= 0 && (unsigned)zone->bspRoot < store.m_nodes.Count());
        const int64_t w = (int64_t)zone->coverageRect[2] - zone->coverageRect[0];
        const int64_t h = (int64_t)zone->coverageRect[3] - zone->coverageRect[1];
        FuzzCheck(w >= 0 && h >= 0 && w % 4 == 0);
        FuzzCheck((uint64_t)zone->coverageOffset + (uint64_t)(w / 4) * (uint64_t)h <= store.m_coverage.Count());
        // The tests the population runs must stay inside the tree.
        const IZones::Vertex& v = store.m_vertices.Data()[zone->firstVertex];
        set->m_zones.BspCircle(zone, v.x + 1, v.y + 1, 5);
        for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level)
            store.Coverage(zone, level, zone->coverageRect[0] >> level, zone->coverageRect[1] >> level);
    }
}

// Every placement stands inside the map (without a terrain every site there is taken).
void Populate(ZoneSet* set) {
    if (!set)
        return;
    TArray<ZonePlacement> placements;
    ZnCollectPlacements(set, 1, 0, &placements);
    for (const ZonePlacement& p : placements)
        FuzzCheck(p.x >= kParams.x0 && p.x < kParams.x1 && p.y >= kParams.y0 && p.y < kParams.y1);
    FuzzCheck(set->m_map.m_propsInvalid == 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup(); // the terrain makes its solid texture through the graphics tables
    StartupRun(g_startupWorld, g_startupWorldCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<std::u16string> list;
    FuzzReadNameBlock(p, end, 15, &list);
    std::u16string names;
    for (std::u16string name : list) {
        for (char16_t& c : name)
            if (c == u'/' || c == u'\\' || c == u':' || c == u'.')
                c = u'_';
        names += u"zn-" + name + u".mdl";
        names.push_back(0);
    }
    names.push_back(0);
    const std::vector<uint8_t> chunk(p, end);
    const uint8_t* bytes = chunk.empty() ? nullptr : chunk.data();

    TArray<uint8_t> bloated;
    if (ZnBloatData(&kParams, kParams.flags, (uint32_t)chunk.size(), bytes, &bloated)) {
        const std::vector<uint8_t> copy(bloated.Data(), bloated.Data() + bloated.Count());
        ZoneSet* set = ZnCreateFromData(&kParams, kParams.flags, (uint32_t)copy.size(), copy.data(), names.c_str());
        CheckZones(set);
        Populate(set);
        if (set)
            ZnDestroy(set);
    }
    ZoneSet* set = ZnCreateFromData(&kParams, kParams.flags, (uint32_t)chunk.size(), bytes, names.c_str());
    CheckZones(set);
    Populate(set);
    if (set)
        ZnDestroy(set);
    return 0;
}
