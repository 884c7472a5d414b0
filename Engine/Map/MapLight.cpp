// MapLight: the map's point lights ("Light" chunk) and its visibility data ("VisData"
// chunk), with their chunk handlers.
//
// Both bodies come from the map file. A Light body either loads whole or fails the
// map's load with no light made; a VisData body that does not hold its offset table
// leaves the map without visibility data (it still loads), and a chunk record that
// points or runs outside the block, or codes more than the chunk's 256 blocks, adjusts
// nothing: no byte is read outside the block and no top outside the chunk's 256.
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Endian.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/MapVis.h"

#include <cmath>
#include <cstring>

// The two arrays run in parallel: MapLightAdd appends to both, so one index names a record and the
// light made from it.
struct MapLightList {
    TArray<MapLightRecord> records{9};
    TArray<HGrLight> lights{64};
};

struct MapVisData {
    // Grid size in chunks; it bounds the coordinates MapVisDataApply accepts and gives the row
    // width of its chunk index.
    uint32_t chunksX = 0;
    uint32_t chunksY = 0;
    // The whole block: first a table of one 32-bit offset per chunk, then the records. Offsets
    // count from the start of the block, table included.
    TArray<uint8_t> heights;
    TArray<uint8_t> reported; // per chunk: its bad record was logged
};

namespace {

constexpr uint32_t kLightMagic = 0x4554494C; // "LITE"
constexpr uint8_t kLightVersion = 2;
constexpr unsigned kLightHeaderBytes = 7;
constexpr uint32_t kVisDataMagic = 0x44534956; // "VISD"
constexpr uint32_t kVisDataVersion = 0;
constexpr unsigned kVisDataHeaderBytes = 16;
constexpr uint32_t kVisDataNoRecord = 0xFFFFFFFF;
constexpr unsigned kVisDataBlocks = 256;

// The copy through an integer fixes the byte order and lets p be unaligned.
float LightReadFloat(const uint8_t* p) {
    const uint32_t bits = LoadLe32(p);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Rounds a partial chunk up: an extent of 6145 over 3072 gives 3. Zero, negative, NaN and
// oversized extents give 0. With both counts below 65536, their product fits 32 bits.
uint32_t VisDataChunks(float extent) {
    const float chunks = ceilf(extent / MAP_CHUNK_DIMS);
    return chunks > 0 && chunks < 65536.0f ? (uint32_t)chunks : 0;
}

} // namespace

// ---- lights -----------------------------------------------------------------------------------------
MapLightList* MapLightCreate() {
    return new MapLightList;
}

void MapLightDestroy(MapLightList* list) {
    if (!list)
        return;
    for (HGrLight light : list->lights)
        HandleCloseSafe(light);
    delete list;
}

unsigned MapLightAdd(MapLightList* list, const MapLightRecord& record) {
    const unsigned index = ArrayAdd(&list->records, record);
    // The first byte lands in the low bits: bytes 0x10, 0x20, 0x30 pack to 0x302010, so red sits
    // in bits 16-23 and the top byte stays 0.
    const uint32_t color = (uint32_t)record.color[0] | (uint32_t)record.color[1] << 8 | (uint32_t)record.color[2] << 16;
    HGrLight light = GrLightCreate(GR_LIGHT_OMNI, color, record.intensity);
    ArrayAdd(&list->lights, light);
    GrLightSetColor(light, color, record.intensity);
    const float position[3] = {record.x, record.y, record.z};
    GrLightSetPosition(light, position, 0);
    GrLightSetRange(light, record.range1, record.range2);
    return index;
}

int MapLightLoad(MapLightList* list, uint32_t bytes, const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    // The length test must come first, since the magic and version reads need those bytes.
    if (!p || bytes < kLightHeaderBytes || LoadLe32(p) != kLightMagic || p[4] != kLightVersion)
        return 0;
    const unsigned count = (unsigned)p[5] | (unsigned)p[6] << 8;
    // Two records need 48 bytes after the header, 55 in all; extra bytes are ignored. Nothing
    // after this check can fail, which is why a refused body adds no lights.
    if ((uint64_t)bytes - kLightHeaderBytes < (uint64_t)count * MAP_LIGHT_FILE_RECORD_BYTES)
        return 0;
    p += kLightHeaderBytes;
    for (unsigned i = 0; i < count; ++i, p += MAP_LIGHT_FILE_RECORD_BYTES) {
        MapLightRecord record = {};
        // Positions pass through a signed type so that 0xFFFFFFFF becomes -1; the ranges below are
        // read unsigned.
        record.x = (float)(int32_t)LoadLe32(p);
        record.y = (float)(int32_t)LoadLe32(p + 4);
        record.z = (float)(int32_t)LoadLe32(p + 8);
        record.range1 = (float)LoadLe32(p + 12);
        record.range2 = (float)LoadLe32(p + 16);
        record.color[0] = p[20];
        record.color[1] = p[21];
        record.color[2] = p[22];
        // Code 0 gives -30, code 128 gives exactly 0 and code 255 gives 29.765625.
        record.intensity = (float)p[23] * 0.234375f - 30.0f;
        MapLightAdd(list, record);
    }
    return 1;
}

unsigned MapLightCount(const MapLightList* list) {
    return list ? list->records.Count() : 0;
}

const MapLightRecord* MapLightGet(const MapLightList* list, unsigned index) {
    return list && index < list->records.Count() ? &list->records[index] : nullptr;
}

HGrLight MapLightGetHandle(const MapLightList* list, unsigned index) {
    return list && index < list->lights.Count() ? list->lights[index] : nullptr;
}

void MapLightKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    map->light = MapLightCreate();
}

void MapLightKindDestroy(unsigned stage, MapContext* map) {
    if (stage != MAP_STAGE_BLOAT)
        return;
    MapLightDestroy((MapLightList*)map->light);
    map->light = nullptr;
}

int MapLightKindLoad(unsigned, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                     MsProgress*, MapContext* map) {
    // The list is filled through a local pointer and stored only on success, so a failed load
    // never leaves the map holding a freed list.
    MapLightList* list = MapLightCreate();
    if (!MapLightLoad(list, bytes, data)) {
        MapLightDestroy(list);
        return 0;
    }
    map->light = list;
    return 1;
}

// ---- visibility data ----------------------------------------------------------------------------
MapVisData* MapVisDataLoad(const MapParams* params, uint32_t bytes, const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    if (!p || bytes < kVisDataHeaderBytes || LoadLe32(p) != kVisDataMagic ||
        LoadLe32(p + 4) != kVisDataVersion) {
        LogMsg(LOG_ERROR, u"Map VisData chunk: bad header (%u bytes)", bytes);
        return nullptr;
    }
    const float allowance = LightReadFloat(p + 8);
    const uint32_t blockBytes = LoadLe32(p + 12);
    // The subtraction cannot wrap, because the header check has ensured at least 16 bytes.
    if (blockBytes > bytes - kVisDataHeaderBytes) {
        LogMsg(LOG_ERROR, u"Map VisData chunk: block of %u bytes in a body of %u", blockBytes, bytes);
        return nullptr;
    }
    const uint32_t chunksX = VisDataChunks(params->x1 - params->x0);
    const uint32_t chunksY = VisDataChunks(params->y1 - params->y0);
    // The cast makes the whole product 64-bit. A 4 x 3 grid needs 48 bytes of table.
    // MapVisDataApply relies on this check when it reads a table entry without testing its
    // position.
    if ((uint64_t)chunksX * chunksY * 4 > blockBytes) {
        LogMsg(LOG_ERROR, u"Map VisData chunk: block of %u bytes has no offset table for %u x %u chunks",
               blockBytes, chunksX, chunksY);
        return nullptr;
    }
    if (!std::isfinite(allowance)) {
        LogMsg(LOG_ERROR, u"Map VisData chunk: height allowance not a number");
        return nullptr;
    }
    MapVisData* visData = new MapVisData;
    visData->chunksX = chunksX;
    visData->chunksY = chunksY;
    // The object keeps its own bytes because the body is valid only during the load call.
    ArrayAssign(&visData->heights, p + kVisDataHeaderBytes, blockBytes);
    ArraySetCount(&visData->reported, chunksX * chunksY);
    if (visData->reported.Count())
        memset(visData->reported.Data(), 0, chunksX * chunksY);
    // The allowance goes to the visibility module rather than into this object, and only once
    // every check has passed.
    MapVisSetHeightAllowance(allowance);
    return visData;
}

void MapVisDataFree(MapVisData* visData) {
    if (!visData)
        return;
    delete visData;
}

void MapVisDataApply(MapVisData* visData, const uint32_t coord[2], MapVisBlock blocks[256]) {
    // A grid with a zero dimension refuses every coordinate here, so an empty table is never read.
    if (!visData || coord[0] >= visData->chunksX || coord[1] >= visData->chunksY)
        return;
    // Chunks are numbered row by row: in a grid 5 wide, chunk (2, 3) is 2 + 5 * 3 = 17, with its
    // offset at byte 68.
    const uint32_t chunk = coord[0] + visData->chunksX * coord[1];
    const uint8_t* block = visData->heights.Data();
    const uint32_t count = visData->heights.Count();
    const uint32_t offset = LoadLe32(block + 4 * (size_t)chunk);
    if (offset == kVisDataNoRecord)
        return;

    // Decoded whole before anything is written, so a bad record changes nothing.
    float heights[kVisDataBlocks];
    // True where the coded byte is nonzero; a zero byte leaves that block's top alone.
    bool raise[kVisDataBlocks] = {};
    const char* fault = nullptr;
    // The sum is 64-bit so that an offset near the 32-bit limit cannot wrap past the test. The 8
    // bytes are the base and step floats.
    if ((uint64_t)offset + 8 > count) {
        fault = "record outside the block";
    } else {
        const float base = LightReadFloat(block + offset);
        const float step = LightReadFloat(block + offset + 4);
        uint32_t at = offset + 8;
        unsigned i = 0;
        // No byte equals -1, so the first value is never taken for a repeat.
        int previous = -1;
        // A value seen twice in a row is followed by a count of further copies. Bytes 5 5 3 7 give
        // five blocks of level 5, then one of level 7.
        while (i < kVisDataBlocks) {
            if (at >= count) {
                fault = "stream ends early";
                break;
            }
            const uint8_t d = block[at++];
            const float h = base + (float)d * step;
            raise[i] = d != 0;
            heights[i] = h;
            ++i;
            if (d != previous) {
                previous = d;
                continue;
            }
            // The count is required even when the pair fills the last two blocks; it must then be
            // 0.
            if (at >= count) {
                fault = "stream ends early";
                break;
            }
            const unsigned n = block[at++];
            if (i + n > kVisDataBlocks) {
                fault = "run past the chunk's blocks";
                break;
            }
            for (unsigned k = 0; k < n; ++k, ++i) {
                raise[i] = d != 0;
                heights[i] = h;
            }
            // Forgetting the value makes the next byte start afresh, so a longer stretch of one
            // level can continue as a new pair with its own count.
            previous = -1;
        }
    }
    if (fault) {
        // Apply can be called repeatedly for the same chunk, so its fault is logged only the first
        // time.
        if (!visData->reported[chunk]) {
            visData->reported[chunk] = 1;
            LogMsg(LOG_ERROR, u"Map VisData chunk: chunk (%u, %u) not used: %S", coord[0], coord[1], fault);
        }
        return;
    }
    // Tops are only ever lowered. A NaN height fails the comparison and changes nothing.
    for (unsigned i = 0; i < kVisDataBlocks; ++i)
        if (raise[i] && heights[i] < blocks[i].top)
            blocks[i].top = heights[i];
}

// A map without the chunk sweeps over its terrain alone.
void MapVisDataKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext*) {}

void MapVisDataKindDestroy(unsigned, MapContext* map) {
    MapVisDataFree((MapVisData*)map->visData);
    map->visData = nullptr;
}

int MapVisDataKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                       MsProgress*, MapContext* map) {
    // Bodies of other stages are accepted unread. A null result is stored as it is, and
    // MapVisDataApply and MapVisDataFree both accept null.
    if (stage == MAP_STAGE_BLOAT)
        map->visData = MapVisDataLoad(&map->params, bytes, data);
    return 1;
}
