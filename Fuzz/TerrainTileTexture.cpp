// Fuzz target: arbitrary bytes as a terrain tile texture file, read as the loader reads a
// file's bytes (a bloated file's trailer, container, tile set and colour chunks and the
// KTTX image part; anything else bloated first, once, and the bloated form read back),
// and as a fetched file through the map's bloating routine. No read outside the input
// (an exactly sized copy), no assertion, no endless loop: every record ends with its
// images or the white substitute, a bloating that succeeds reads back at once, and a
// refused one leaves an empty array. Seeds: fixture tile files, bloated ones and their
// truncations (Tests/Engine/Map/Terrain/TrnTileTextureTest.cpp, WriteTileFuzzSeeds).
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Startup/EngineStartup.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    const void* bytes = file.empty() ? nullptr : file.data();
    const uint32_t count = (uint32_t)file.size();

    TrnTileTexture* record = new (MEM_ALLOC(sizeof(TrnTileTexture), MEM_FLAG_ZERO)) TrnTileTexture;
    bool ok = false;
    if (TrnTileIsBloated(count, bytes)) {
        ok = TrnTileReadBloated(record, count, bytes);
    } else {
        TArray<uint8_t> bloated;
        if (TrnTileTextureBloat(count, bytes, &bloated)) {
            FuzzCheck(TrnTileIsBloated(bloated.Count(), bloated.Data()));
            ok = TrnTileReadBloated(record, bloated.Count(), bloated.Data());
            FuzzCheck(ok);
        } else {
            FuzzCheck(bloated.Count() == 0);
        }
    }
    if (!ok)
        TrnTileTextureWhite(record);
    FuzzCheck(record->loRes && record->hiRes);
    record->~TrnTileTexture();
    MemFree(record);

    TArray<uint8_t> fetched;
    if (!MapBloatTexture(count, bytes, &fetched))
        FuzzCheck(fetched.Count() == 0);
    else
        FuzzCheck(TrnTileIsBloated(fetched.Count(), fetched.Data()));
    return 0;
}
