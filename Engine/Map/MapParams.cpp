// MapParams: the map's parameters (world rectangle, flags, path key) and its mission
// data (start points and the loading screen's view), with the handlers of their two
// chunk kinds.
//
// Both readers take bytes from the map file: every field is read through a bounded
// reader, and a parameters record is checked whole before it replaces the map's, so a
// rejected body leaves nothing half-read behind. The rectangle must be one the later
// kinds can be built in (finite, ordered, within the partitions' 255 cells a side) and
// the agents can walk in: its corners within 16,777,216 units of the axes, where every
// whole unit is a float and the agent worlds' cells of 2,048 units keep well inside
// their 16-bit numbers, the widest agent's reach included.
#include "Engine/Map/MapLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kLevelShift = 24;
constexpr uint32_t kLevelOne = 1u << kLevelShift;
constexpr uint32_t kHighLevelFlag = 0x20;
constexpr unsigned kOldParamsBytes = 16;
constexpr float kPi = 3.14159265358979323846f;
constexpr float kMaxCorner = 16777216.0f; // 2^24

uint32_t GuidMask(const char16_t* filename) {
    return (StrHashI(filename + 1) * 2) ^ StrHashI(filename);
}

// Null for a usable rectangle, else why it is not.
const char* RectUnusable(const MapParams& p) {
    const float v[4] = {p.x0, p.y0, p.x1, p.y1};
    for (float f : v)
        if (!std::isfinite(f))
            return "has an unusable rectangle";
    if (!(p.x0 < p.x1 && p.y0 < p.y1 && p.x1 - p.x0 <= MAP_PARAMS_MAX_EXTENT && p.y1 - p.y0 <= MAP_PARAMS_MAX_EXTENT))
        return "has an unusable rectangle";
    for (float f : v)
        if (!(std::fabs(f) <= kMaxCorner))
            return "has an unusable rectangle: a corner beyond 16,777,216 units";
    return nullptr;
}

void LogRejected(const char16_t* filename, const char* why) {
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    LogMsg(LOG_ERROR, u"MapParams: map '%S' %S", display.text, why);
}

} // namespace

void MapParamsInit(MapParams* params, const MapDims& dims) {
    ASSERT(params);
    if (!params)
        return;
    const int cx = (int)std::lround(dims.x / MAP_CHUNK_DIMS);
    const int cy = (int)std::lround(dims.y / MAP_CHUNK_DIMS);
    ASSERTMSG((float)cx * MAP_CHUNK_DIMS == dims.x, "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERTMSG((float)cy * MAP_CHUNK_DIMS == dims.y, "chunkDims.y * CHUNK_DIMS == dims.y");
    params->x0 = -(float)(cx / 2) * MAP_CHUNK_DIMS;
    params->y0 = -(float)(cy / 2) * MAP_CHUNK_DIMS;
    params->x1 = (float)(cx - cx / 2) * MAP_CHUNK_DIMS;
    params->y1 = (float)(cy - cy / 2) * MAP_CHUNK_DIMS;
    params->flags = 3u << kLevelShift;
    ModelSetTextureLevel(1);
    params->flags |= kHighLevelFlag;
    memset(params->guid, 0, sizeof(params->guid));
}

int MapParamsLoad(MapParams* params, const char16_t* filename, uint32_t bytes, const void* data) {
    ASSERT(params);
    if (!params)
        return 0;
    // The older form of the chunk is exactly this long; it is not read.
    if (bytes == kOldParamsBytes)
        return 0;
    CByteReader reader(data, bytes);
    uint32_t signature = 0;
    uint8_t version = 0;
    if (!reader.U32(&signature) || !reader.U8(&version) || signature != MAP_PARAMS_SIGNATURE ||
        version != MAP_PARAMS_VERSION)
        return 0;
    MapParams read;
    bool ok = reader.F32(&read.x0) && reader.F32(&read.y0) && reader.F32(&read.x1) && reader.F32(&read.y1) &&
              reader.U32(&read.flags);
    for (uint32_t& word : read.guid)
        ok = ok && reader.U32(&word);
    if (!ok)
        return 0;
    if (const char* why = RectUnusable(read)) {
        LogRejected(filename, why);
        return 0;
    }
    if (!(read.flags >> kLevelShift)) {
        read.flags |= kLevelOne;
        ModelSetTextureLevel(0);
    }
    if ((read.flags >> kLevelShift) >= 3)
        read.flags |= kHighLevelFlag;
    ASSERTMSG(filename && filename[0], "filename[0]");
    if (filename && filename[0]) {
        const uint32_t mask = GuidMask(filename);
        for (uint32_t& word : read.guid)
            word ^= mask;
    }
    *params = read;
    return 1;
}

void MapMissionInit(MapMission* mission) {
    ASSERT(mission);
    if (!mission)
        return;
    for (TArray<MapMissionStart>& list : mission->starts) {
        ArraySetCount(&list, 0);
        ArrayAdd(&list, MapMissionStart{0, 0, 0, 0});
    }
    const float eye[3] = {0, 0, -7000.0f};
    const float target[3] = {0, 1, 0};
    memcpy(mission->viewEye, eye, sizeof(eye));
    memcpy(mission->viewTarget, target, sizeof(target));
}

int MapMissionLoad(MapMission* mission, uint32_t bytes, const void* data) {
    ASSERT(mission);
    if (!mission)
        return 0;
    CByteReader reader(data, bytes);
    uint32_t signature = 0;
    uint8_t version = 0;
    if (!reader.U32(&signature) || !reader.U8(&version) || signature != MAP_MISSION_SIGNATURE ||
        version != MAP_MISSION_VERSION)
        return 0;
    float eye[3], target[3];
    for (float& f : eye)
        if (!reader.F32(&f))
            return 0;
    for (float& f : target)
        if (!reader.F32(&f))
            return 0;
    memcpy(mission->viewEye, eye, sizeof(eye));
    memcpy(mission->viewTarget, target, sizeof(target));

    // Lists 0 and 1: a list whose records overrun the body stays empty and the next
    // count is read where its records would have begun.
    for (unsigned type = 0; type < 2; ++type) {
        uint16_t count = 0;
        if (!reader.U16(&count))
            return 1;
        TArray<MapMissionStart>& list = mission->starts[type];
        if ((uint64_t)count * MAP_MISSION_RECORD_BYTES > reader.Left()) {
            ArrayReserveMore(&list, count);
            continue;
        }
        for (unsigned i = 0; i < count; ++i) {
            uint32_t x = 0, y = 0, value = 0;
            uint8_t angle = 0;
            reader.U32(&x);
            reader.U32(&y);
            reader.U8(&angle);
            reader.U32(&value);
            ArrayAdd(&list, MapMissionStart{(float)(int32_t)x, (float)(int32_t)y,
                                            (float)(int8_t)angle * kPi / 127.0f, value});
        }
    }
    uint16_t count = 0;
    if (!reader.U16(&count) || (uint64_t)count * MAP_MISSION_POINT_BYTES > reader.Left())
        return 1;
    for (unsigned i = 0; i < count; ++i) {
        float x = 0, y = 0;
        reader.F32(&x);
        reader.F32(&y);
        ArrayAdd(&mission->starts[2], MapMissionStart{x, y, 0, 0});
    }
    return 1;
}

// ---- the two kinds' handlers ----------------------------------------------------------------------
void MapParamsKindCreate(const MapDims& dims, unsigned, unsigned, MsProgress*, MapContext* map) {
    MapParamsInit(&map->params, dims);
}

int MapParamsKindLoad(unsigned, const char16_t* filename, unsigned, uint32_t bytes, const void* data,
                      const char16_t*, MsProgress*, MapContext* map) {
    return MapParamsLoad(&map->params, filename, bytes, data);
}

// The body goes through unchanged; the conversion's later kinds build inside the
// rectangle it gives, so a body the loader would refuse fails the conversion too.
int MapParamsKindBloat(unsigned, unsigned, uint32_t bytes, const void* data, const char16_t*, MapBloatState* state,
                       MsProgress*, TArray<uint8_t>* buffer) {
    if (bytes)
        ArrayAppend(buffer, (const uint8_t*)data, bytes);
    return MapParamsLoad(&state->params, u"FILT", bytes, data);
}

void MapMissionKindCreate(const MapDims&, unsigned, unsigned, MsProgress*, MapContext* map) {
    MapMissionInit(&map->mission);
}

int MapMissionKindLoad(unsigned stage, const char16_t*, unsigned, uint32_t bytes, const void* data, const char16_t*,
                       MsProgress*, MapContext* map) {
    // Only the Bloated stage stores the mission in this form; other stages keep the
    // defaults.
    if (stage != MAP_STAGE_BLOAT) {
        MapMissionInit(&map->mission);
        return 1;
    }
    return MapMissionLoad(&map->mission, bytes, data);
}
