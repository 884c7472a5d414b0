// PathBloat: converts the path chunk from the stripped form the map file carries to the
// bloated form the importer reads, building the planes and the obstacle grid on the way.
//
// Seven writer steps run in stored order; the first that fails ends the conversion with
// 0 and the output buffer back at the length it had, so a failed conversion leaves no
// half-written chunk. The running checksum (CRC-32 of tag 8's content XOR CRC-32 of tag
// 13's) is compared with the one stored with the map; a mismatch marks the bloated data,
// and the object later imported from it reports itself stale.
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathLocal.h"

#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Crc.h"
#include "Engine/Map/Services/MapServices.h"

namespace {

PathBuildPlanesProc s_buildPlanes = PathBuildPlanesFromMap;
PathBuildObstaclesProc s_buildObstacles = PathBuildObstaclesFromZones;

struct Bloat {
    const PathBloatInputs* inputs;
    MsProgress* progress;
    TArray<PathPoint> seeds;
    TArray<uint16_t> propList;
    uint32_t checksum = 0;
};

void PutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}

void PutU16(TArray<uint8_t>* out, uint16_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    ArrayAppend(out, b, 2);
}

int Fail(const char* what) {
    PathLogMsg(u"Path: invalid stripped path data (%S)", what);
    return 0;
}

int WriteHeader(Bloat&, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    CByteReader r(cursor, (size_t)(end - cursor));
    uint32_t magic = 0, sequence = 0;
    uint8_t version = 0;
    if (!r.U32(&magic) || !r.U8(&version) || !r.U32(&sequence))
        return Fail("truncated");
    if (magic != PATH_MAGIC || version != PATH_VERSION)
        return Fail("header");
    cursor += PATH_STRIPPED_HEADER_BYTES;
    PutU32(out, PATH_MAGIC);
    PutU32(out, PATH_VERSION);
    PutU32(out, sequence);
    return 1;
}

int WriteSeeds(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PATH_TAG_SEED_POINTS, nullptr))
        return Fail("seed points");
    CByteReader r(cursor, (size_t)(end - cursor));
    uint16_t count = 0;
    if (!r.U16(&count) || !r.Take((uint64_t)count * PATH_STORED_POINT_BYTES))
        return Fail("truncated");
    const uint8_t* points = cursor + 2;
    CByteReader p(points, (size_t)count * PATH_STORED_POINT_BYTES);
    for (unsigned i = 0; i < count; ++i) {
        PathPoint seed;
        p.F32(&seed.x);
        p.F32(&seed.y);
        ArrayAdd(&bloat.seeds, seed);
    }
    const uint32_t bytes = 2 + (uint32_t)count * PATH_STORED_POINT_BYTES;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_SEED_POINTS, bytes, nullptr, out);
    ArrayAppend(out, cursor, bytes);
    cursor += bytes;
    return 1;
}

// A field of the bloated form whose content a build made; its CRC joins the checksum.
void WriteBuilt(Bloat& bloat, unsigned tag, const TArray<uint8_t>& content, TArray<uint8_t>* out) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, content.Count(), nullptr, out);
    ArrayAppend(out, content.Data(), content.Count());
    bloat.checksum ^= CrcCompute(0, content.Data(), content.Count());
}

int WritePathMaps(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    TArray<uint8_t> content;
    if (!s_buildPlanes(*bloat.inputs, bloat.seeds, bloat.progress, &content, &bloat.propList))
        return 0;
    WriteBuilt(bloat, PATH_TAG_PATH_MAPS, content, out);
    return 1;
}

int WritePropList(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    const unsigned count = bloat.propList.Count();
    if (count > 0xFFFF)
        return Fail("prop list");
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_PROP_LIST, 2 + 2 * count, nullptr, out);
    PutU16(out, (uint16_t)count);
    for (uint16_t prop : bloat.propList)
        PutU16(out, prop);
    return 1;
}

int WriteObstacles(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    TArray<uint8_t> content;
    if (!s_buildObstacles(*bloat.inputs, &content))
        return 0;
    WriteBuilt(bloat, PATH_TAG_OBSTACLES, content, out);
    return 1;
}

int WriteBuildCheck(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PATH_TAG_BUILD_CHECK, nullptr))
        return Fail("build check");
    CByteReader r(cursor, (size_t)(end - cursor));
    uint32_t stored = 0;
    uint8_t ignored = 0;
    if (!r.U32(&stored) || !r.U8(&ignored))
        return Fail("truncated");
    cursor += 5;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_BUILD_CHECK, 5, nullptr, out);
    PutU32(out, stored);
    const uint8_t stale = stored != bloat.checksum ? 1 : 0;
    ArrayAppend(out, &stale, 1);
    return 1;
}

int WriteEnd(Bloat&, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PATH_TAG_END, nullptr))
        return Fail("end");
    MsChunkWriteTag(MAP_STAGE_BLOAT, PATH_TAG_END, 0, nullptr, out);
    return 1;
}

typedef int (*BloatStep)(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out);
constexpr BloatStep BLOAT_STEPS[] = {WriteHeader,    WriteSeeds,      WritePathMaps, WritePropList,
                                     WriteObstacles, WriteBuildCheck, WriteEnd};

} // namespace

void PathSetBuildSeams(PathBuildPlanesProc planes, PathBuildObstaclesProc obstacles) {
    s_buildPlanes = planes ? planes : PathBuildPlanesFromMap;
    s_buildObstacles = obstacles ? obstacles : PathBuildObstaclesFromZones;
}

int PathBloatData(const PathBloatInputs& inputs, uint32_t bytes, const void* body, MsProgress* progress,
                  TArray<uint8_t>* out) {
    ASSERTMSG(body || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(out, "buffer");
    if ((!body && bytes) || !out)
        return 0;
    Bloat bloat;
    bloat.inputs = &inputs;
    bloat.progress = progress;
    const uint8_t* cursor = (const uint8_t*)body;
    const uint8_t* end = cursor + bytes;
    const unsigned start = out->Count();
    for (BloatStep step : BLOAT_STEPS)
        if (!step(bloat, cursor, end, out)) {
            ArraySetCount(out, start);
            return 0;
        }
    return 1;
}
