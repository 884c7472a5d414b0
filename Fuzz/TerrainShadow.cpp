// Fuzz target: arbitrary bytes as a stored shadow field and as a stored cell map of a
// terrain of 1 x 1 to 4 x 4 chunks (the first byte: chunks across in bits 0-1, down in
// bits 2-3, minus one). No read outside the input (an exactly sized copy), no assertion;
// a refused field leaves the all-clear data and the cursor where it was, an accepted one
// writes back byte for byte, and every chunk then decodes or fails cleanly.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Fuzz/FuzzCheck.h"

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
    const std::vector<uint8_t> field(data + 1, data + size);
    const uint8_t* begin = field.data();
    const uint8_t* end = begin + field.size();

    TrnShadowData shadow;
    TrnShadowDataConstruct(&shadow, dims);
    TrnShadowDataInit(&shadow);
    const uint8_t* cursor = begin;
    std::vector<uint8_t> bitmap(TRN_SHADOW_BITMAP_BYTES);
    if (TrnShadowDataRead(&shadow, &cursor, end)) {
        FuzzCheck(cursor > begin && cursor <= end);
        TArray<uint8_t> written;
        TrnShadowDataWrite(&shadow, &written);
        FuzzCheck(written.Count() == (size_t)(cursor - begin) && !memcmp(written.Data(), begin, written.Count()));
    } else {
        FuzzCheck(cursor == begin);
        for (const TrnShadowEntry& entry : shadow.entries)
            FuzzCheck(entry.byteCount == 544 && entry.bytes == shadow.entries[0].bytes);
    }
    for (uint32_t cy = 0; cy < shadow.chunks[1]; ++cy)
        for (uint32_t cx = 0; cx < shadow.chunks[0]; ++cx) {
            const uint32_t chunk[2] = {cx, cy};
            TrnShadowDataDecode(&shadow, chunk, bitmap.data());
        }
    TrnShadowDataDestroy(&shadow);

    TrnCellBits cellBits;
    cellBits.width = dims[0];
    cellBits.height = dims[1];
    ArraySetCount(&cellBits.bits, dims[0] * dims[1] / 4);
    cursor = begin;
    const bool read = TrnVariantMapRead(&cellBits, &cursor, end);
    FuzzCheck(read == (field.size() >= cellBits.bits.Count()));
    FuzzCheck(cursor == (read ? begin + cellBits.bits.Count() : begin));
    return 0;
}
