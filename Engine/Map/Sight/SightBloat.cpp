// SightBloat: turns the sight chunk a map file carries (magic, version, the closing tag)
// into the form the import reads: the builder's node, placement and model blobs in
// tagged fields between the header and the closing tag. A failed conversion leaves the
// output buffer as it was.
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/StBuild.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"

#include <cstring>

namespace {

StBuildProc s_sightBuild = StBuildFromMap;

void SightPutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}

void SightPutField(unsigned tag, const TArray<uint8_t>& blob, TArray<uint8_t>* out) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, blob.Count(), nullptr, out);
    ArrayAppend(out, blob.Data(), blob.Count());
}

int SightBloatFail(const char* what) {
    LogMsg(LOG_ERROR, u"Sight: invalid stripped sight data (%S)", what);
    return 0;
}

} // namespace

void StSetBuildSeam(StBuildProc build) {
    s_sightBuild = build ? build : StBuildFromMap;
}

int StBloatData(const MapParams* params, uint32_t, uint32_t bytes, const void* body, void* props, void* zones,
                MsProgress* progress, TArray<uint8_t>* out) {
    ASSERTMSG(body || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(out, "buffer");
    if ((!body && bytes) || !out)
        return 0;
    const uint8_t* cursor = (const uint8_t*)body;
    const uint8_t* end = cursor + bytes;
    uint32_t header[2];
    if (bytes < 8)
        return SightBloatFail("truncated");
    memcpy(header, cursor, 8);
    cursor += 8;
    if (header[0] != ST_MAGIC || header[1] != ST_VERSION)
        return SightBloatFail("header");
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, ST_TAG_END, nullptr))
        return SightBloatFail("end field");
    TArray<uint8_t> nodes, placements, models;
    if (!s_sightBuild(params, props, zones, progress, &nodes, &placements, &models))
        return 0;
    SightPutU32(out, ST_MAGIC);
    SightPutU32(out, ST_VERSION);
    SightPutField(ST_TAG_NODES, nodes, out);
    SightPutField(ST_TAG_PLACEMENTS, placements, out);
    SightPutField(ST_TAG_MODELS, models, out);
    MsChunkWriteTag(MAP_STAGE_BLOAT, ST_TAG_END, 0, nullptr, out);
    return 1;
}
