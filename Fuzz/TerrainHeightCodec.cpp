// Fuzz target: arbitrary bytes as a stored height stream for a terrain of 1 x 1 to 4 x 4
// chunks (the first byte: chunks across in bits 0-1, down in bits 2-3, minus one). No
// read outside the input (an exactly sized copy), no assertion; a decode that succeeds
// consumed no more than the input and wrote whole heights within the stream's range.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint32_t dims[2] = {CHUNK_SIZE * ((data[0] & 3) + 1u), CHUNK_SIZE * (((data[0] >> 2) & 3) + 1u)};
    const std::vector<uint8_t> stream(data + 1, data + size);
    const uint8_t* begin = stream.data();
    const uint8_t* cursor = begin;
    TArray<uint8_t> out;
    if (TrnCodecHeightDecode(dims, &cursor, begin + stream.size(), &out)) {
        FuzzCheck(cursor >= begin && cursor <= begin + stream.size());
        FuzzCheck(out.Count() == dims[0] * dims[1] * 4);
        for (unsigned i = 0; i < out.Count(); i += 4) {
            float h;
            memcpy(&h, out.Data() + i, 4);
            FuzzCheck(h == std::floor(h) && std::fabs(h) <= TRN_MAX_HEIGHT);
        }
    }
    return 0;
}
