// ZnChunk: the Zones chunk: the import of its Bloated body and the conversion of a
// Stripped body into a Bloated one.
//
// Bloated body: header {u32 magic, u32 version 10}; tagged sections 1 definitions,
// 2 cluster models, 3 zones, 4 coverage bytes, 255 end ({u8 tag; u32 size} each).
// Stripped body: header {u32 magic, u8 version}; the definitions carry inline names,
// zones carry a 16-bit altitude code and no coverage, which the conversion computes.
//
// Every read is bounded by its section (or, in the stripped form, the body), and model
// names by the dependency block's empty name. Whatever the bytes, the import answers 0
// (logged) without reading outside them, and the zone set it filled is then destroyed
// whole by the caller. Definitions must use ids 1 to 65,535 once each, name as many
// models as their layers count, and zones must keep their coverage inside the coverage
// section.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Map/MapLocal.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace IZones {

namespace {

constexpr unsigned kTagDefinitions = 1;
constexpr unsigned kTagClusterModels = 2;
constexpr unsigned kTagZones = 3;
constexpr unsigned kTagCoverage = 4;
constexpr unsigned kTagEnd = 255;
// The step is 50,000 / 65,536, so the 16-bit codes cover -25,000 up to one step below 25,000; code
// 32,768 is altitude 0.
constexpr float kAltitudeStep = 0.762939453125f;
constexpr float kAltitudeBase = -25000.0f;

// A cursor over bytes it does not own. The fixed-size and counted reads test the room left first,
// and on failure return false with the cursor and the output untouched. p must never pass end, or
// Left() would wrap to a huge size.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    size_t Left() const { return (size_t)(end - p); }
    bool U8(uint8_t* out) {
        if (Left() < 1)
            return false;
        *out = *p++;
        return true;
    }
    bool U16(uint16_t* out) {
        if (Left() < 2)
            return false;
        *out = (uint16_t)LoadLe16(p);
        p += 2;
        return true;
    }
    bool U32(uint32_t* out) {
        if (Left() < 4)
            return false;
        *out = LoadLe32(p);
        p += 4;
        return true;
    }
    bool F32(float* out) {
        uint32_t bits;
        if (!U32(&bits))
            return false;
        memcpy(out, &bits, 4);
        return true;
    }
    // Dividing the room left, instead of multiplying the count, keeps a huge count from wrapping
    // past the test.
    bool Words(size_t count, uint32_t* out) {
        if (Left() / 4 < count)
            return false;
        for (size_t i = 0; i < count; ++i)
            out[i] = LoadLe32(p + 4 * i);
        p += 4 * count;
        return true;
    }
    bool Floats(size_t count, float* out) {
        if (Left() / 4 < count)
            return false;
        // An empty vector may hand in a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (count)
            memcpy(out, p, 4 * count); // little-endian IEEE floats, as the host keeps them
        p += 4 * count;
        return true;
    }
    bool Bytes(size_t count, uint8_t* out) {
        if (Left() < count)
            return false;
        if (count)
            memcpy(out, p, count);
        p += count;
        return true;
    }
    // A NUL-terminated UTF-16 string, skipped.
    bool SkipName() {
        for (;;) {
            uint16_t c;
            if (!U16(&c))
                return false;
            if (!c)
                return true;
        }
    }
};

// Returns 0 so that a failing step can log and leave in one statement.
int Fail(const char* section, const char* why) {
    LogMsg(LOG_ERROR, u"Zones chunk: %S section: %S", section, why);
    return 0;
}

// The section's body as a reader of its own; the outer cursor moves past it.
bool OpenSection(Reader* body, unsigned tag, Reader* section) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, body->p, body->end, tag, &size))
        return false;
    // The tag read has moved body->p on to the section's first byte. Setting it to the section's
    // end means that bytes a section's importer leaves unread do not disturb the next section.
    section->p = body->p;
    section->end = body->p + size;
    body->p = section->end;
    return true;
}

// NaN compares false with everything, so one such vertex would quietly send the side tests of the
// tree down the wrong branch.
bool AllFinite(const std::vector<Vertex>& vertices) {
    for (const Vertex& v : vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return false;
    return true;
}

// ---- import (stage 2) ----------------------------------------------------------------------------
struct ImportState {
    std::vector<const char16_t*> modelNames; // every definition's names, in definition order
    const char16_t* nameCursor;
    std::vector<Zone*> stored; // zones whose stored coverage is checked against the section
};

int ImportHeader(Reader* r) {
    uint32_t magic = 0, version = 0;
    if (!r->U32(&magic) || !r->U32(&version))
        return Fail("header", "truncated");
    if (magic != ZONE_CHUNK_MAGIC || version != ZONE_CHUNK_VERSION)
        return Fail("header", "wrong magic or version");
    return 1;
}

// Each record is id, n layers and m models, followed by nine arrays one after another. Model names
// are not in the record; they are taken in turn from the name block through state->nameCursor.
int ImportDefinitions(CZoneSet* set, ImportState* state, Reader* body) {
    Reader r;
    if (!OpenSection(body, kTagDefinitions, &r))
        return Fail("definitions", "missing or truncated");
    uint32_t count = 0;
    if (!r.U32(&count))
        return Fail("definitions", "truncated count");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, n = 0, m = 0;
        if (!r.U32(&id) || !r.U32(&n) || !r.U32(&m))
            return Fail("definitions", "truncated definition");
        // A layer takes six 4-byte values and one pattern byte, 25 in all, and a model two 4-byte
        // values: n = 2 and m = 3 need 50 + 24 = 74 bytes. The sum is 64-bit so it cannot wrap. It
        // must come before the vectors are sized, so that a false count cannot ask for huge
        // memory, and it is why the reads below ignore their results.
        if ((uint64_t)n * 25 + (uint64_t)m * 8 > r.Left())
            return Fail("definitions", "arrays run past the section");
        if (!id || id > ZONE_MAX_DEF_ID || set->m_defs.Lookup(id))
            return Fail("definitions", "definition id 0, above 65535 or used twice");
        std::vector<uint32_t> cls(n), modelCount(n), flags(m);
        std::vector<float> radius(n), spacing(n), density(n), scale(n), cumulative(m);
        std::vector<uint8_t> pattern(n);
        // The reads must keep this order, which is the order of the arrays in the record.
        r.Words(n, cls.data());
        r.Floats(n, radius.data());
        r.Floats(n, spacing.data());
        r.Floats(n, density.data());
        r.Floats(n, scale.data());
        r.Bytes(n, pattern.data());
        r.Words(n, modelCount.data());
        r.Floats(m, cumulative.data());
        r.Words(m, flags.data());
        // 64-bit, because many layers of up to 256 models each could wrap a 32-bit sum round to m.
        uint64_t total = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (modelCount[k] > ZONE_MAX_LAYER_MODELS)
                return Fail("definitions", "a layer of more than 256 models");
            total += modelCount[k];
        }
        if (total != m)
            return Fail("definitions", "model count differs from the layers' sum");
        std::vector<const char16_t*> names(m);
        for (uint32_t k = 0; k < m; ++k) {
            // An empty name ends the block, so the cursor must not step over it. A null block is
            // accepted as long as no definition has models.
            if (!state->nameCursor || !*state->nameCursor)
                return Fail("definitions", "model names run past the dependency list");
            names[k] = state->nameCursor;
            // Kept in one flat list across definitions, because the cluster models section refers
            // to names by their place in it.
            state->modelNames.push_back(state->nameCursor);
            state->nameCursor += StrLen(state->nameCursor) + 1;
        }
        // The arrays are the vectors of this pass of the loop, so pointers to them must not be
        // used once the pass ends.
        const DefData data = {id,
                              n,
                              cls.data(),
                              radius.data(),
                              spacing.data(),
                              density.data(),
                              scale.data(),
                              pattern.data(),
                              modelCount.data(),
                              cumulative.data(),
                              flags.data(),
                              names.data()};
        if (!set->m_defs.Create(set->m_map.m_q, data))
            return Fail("definitions", "definition not made");
    }
    return 1;
}

// Must follow the definitions, whose names its indices select.
int ImportClusterModels(CZoneSet* set, ImportState* state, Reader* body) {
    Reader r;
    if (!OpenSection(body, kTagClusterModels, &r))
        return Fail("cluster models", "missing or truncated");
    uint8_t count = 0;
    if (!r.U8(&count))
        return Fail("cluster models", "truncated count");
    // The count is a single byte, so 255 entries are enough. The codes take half a byte per model,
    // rounded up: 5 models need 3 bytes, 255 need 128.
    uint32_t indices[255];
    uint8_t codes[128];
    if (!r.Words(count, indices) || !r.Bytes((count + 1u) / 2, codes))
        return Fail("cluster models", "truncated");
    const char16_t* names[255];
    for (unsigned i = 0; i < count; ++i) {
        if (indices[i] >= state->modelNames.size())
            return Fail("cluster models", "name index outside the model names");
        names[i] = state->modelNames[indices[i]];
    }
    set->m_models.RegisterClusterModels(count, names, codes);
    return 1;
}

// A zone with too few or too many vertices is logged and left out while the load goes on; a
// truncated record or a vertex that is not finite fails the load.
int ImportZones(CZoneSet* set, ImportState* state, Reader* body) {
    Reader r;
    if (!OpenSection(body, kTagZones, &r))
        return Fail("zones", "missing or truncated");
    uint32_t count = 0;
    if (!r.U32(&count))
        return Fail("zones", "truncated count");
    std::vector<Vertex> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t defId = 0, vertexCount = 0, offset = 0;
        uint8_t seed = 0;
        float altitude = 0;
        if (!r.U32(&defId) || !r.U8(&seed) || !r.F32(&altitude) || !r.U32(&vertexCount))
            return Fail("zones", "truncated zone");
        // Bounds the resize below by the bytes present, at 8 bytes a vertex, before the vertex
        // limit is tested.
        if (r.Left() / 8 < vertexCount)
            return Fail("zones", "vertices run past the section");
        vertices.resize(vertexCount);
        r.Floats((size_t)vertexCount * 2, reinterpret_cast<float*>(vertices.data()));
        int32_t rect[4];
        if (!r.U32(&offset) || !r.Words(4, (uint32_t*)rect))
            return Fail("zones", "truncated coverage");
        // Tested after the whole record has been read, so that skipping a zone leaves the cursor
        // at the start of the next one.
        if (vertexCount > ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, u"Zone vertex count exceeded 100");
            continue;
        }
        if (vertexCount < 3) {
            LogMsg(LOG_ERROR, u"Zone vertex count below 3");
            continue;
        }
        if (!AllFinite(vertices))
            return Fail("zones", "a vertex that is not a finite number");
        // The altitude is rounded to a whole number here; by default rint takes halves to the even
        // neighbour, 12.5 to 12.
        Zone* zone = set->m_zones.Add(&set->m_defs, defId, vertexCount, vertices.data(), seed, std::rint(altitude),
                                      offset, rect);
        set->m_zones.Tag(zone);
        // The size of the coverage section is not known yet, so the zone's offset and rectangle
        // are checked in ImportCoverage.
        state->stored.push_back(zone);
    }
    set->m_zones.Shrink();
    return 1;
}

int ImportCoverage(CZoneSet* set, ImportState* state, Reader* body) {
    Reader r;
    if (!OpenSection(body, kTagCoverage, &r))
        return Fail("coverage", "missing or truncated");
    // The whole section is stored first, and the zones' offsets count from its start.
    ArrayAssign(&set->m_zones.m_coverage, r.p, (unsigned)r.Left());
    const uint64_t size = r.Left();
    for (const Zone* zone : state->stored) {
        // Widened to 64 bits before subtracting, since the corners come from the file and their
        // difference may not fit in 32.
        const int64_t w = (int64_t)zone->coverageRect[2] - zone->coverageRect[0];
        const int64_t h = (int64_t)zone->coverageRect[3] - zone->coverageRect[1];
        if (w < 0 || h < 0 || w % 4)
            return Fail("coverage", "a zone's coverage rectangle is inverted or not a multiple of 4 wide");
        // A byte covers 4 units of width, so a rectangle 16 wide and 10 high takes 4 * 10 = 40
        // bytes; at offset 100 the section must hold at least 140.
        if ((uint64_t)zone->coverageOffset + (uint64_t)h * (uint64_t)(w / 4) > size)
            return Fail("coverage", "a zone's coverage runs past the section");
    }
    return 1;
}

// The end section just has to be present: its content and whatever follows it are not looked at.
int ImportEnd(Reader* body) {
    Reader r;
    if (!OpenSection(body, kTagEnd, &r))
        return Fail("end", "missing or truncated");
    return 1;
}

// ---- bloat (stage 1 to 2) ------------------------------------------------------------------------
void Put32(TArray<uint8_t>* out, uint32_t v) {
    uint8_t bytes[4];
    StoreLe32(bytes, v);
    ArrayAppend(out, bytes, 4);
}

// Copies the bit pattern, so the value is written without conversion or rounding.
void PutF32(TArray<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, v);
}

// The stripped version is one byte and the bloated one four, so 5 bytes of input become 8 of
// output.
int BloatHeader(Reader* r, TArray<uint8_t>* out) {
    uint32_t magic = 0;
    uint8_t version = 0;
    if (!r->U32(&magic) || !r->U8(&version))
        return Fail("stripped header", "truncated");
    if (magic != ZONE_CHUNK_MAGIC || version != ZONE_CHUNK_VERSION)
        return Fail("stripped header", "wrong magic or version");
    Put32(out, ZONE_CHUNK_MAGIC);
    Put32(out, ZONE_CHUNK_VERSION);
    return 1;
}

// Copies each record without its inline name and otherwise unchanged. Ids, layer sums and model
// names are not checked here; ImportDefinitions does that when the result is loaded.
int BloatDefinitions(Reader* r, TArray<uint8_t>* out) {
    uint32_t skipped = 0, count = 0;
    // The word after the tag is read but not used, so the records are bounded by the end of the
    // body.
    if (!MsChunkReadTag(MAP_STAGE_STRIP, r->p, r->end, kTagDefinitions, nullptr) || !r->U32(&skipped) ||
        !r->U32(&count))
        return Fail("stripped definitions", "missing or truncated");
    // The size is written as 0 and patched once the records are out, because dropping the names
    // makes the output length differ from the input's.
    uint32_t sizePos = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, kTagDefinitions, 0, &sizePos, out);
    Put32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, n = 0, m = 0;
        if (!r->U32(&id) || !r->SkipName() || !r->U32(&n) || !r->U32(&m))
            return Fail("stripped definitions", "truncated definition");
        const uint64_t arrays = (uint64_t)n * 25 + (uint64_t)m * 8;
        if (arrays > r->Left())
            return Fail("stripped definitions", "arrays run past the body");
        Put32(out, id);
        Put32(out, n);
        Put32(out, m);
        // The arrays have the same layout in both forms, so they are copied as one run of bytes.
        ArrayAppend(out, r->p, (unsigned)arrays);
        r->p += arrays;
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    return 1;
}

// A {tag, size, body} field copied as it stands.
int BloatCopyField(Reader* r, unsigned tag, const char* section, TArray<uint8_t>* out) {
    // Kept from before the tag, so the copy takes in the 5 bytes of tag and size as well as the
    // body.
    const uint8_t* start = r->p;
    uint8_t found = 0;
    uint32_t size = 0;
    if (!r->U8(&found) || !r->U32(&size) || size > r->Left())
        return Fail(section, "missing or truncated");
    if (found != tag)
        return Fail(section, "wrong tag");
    r->p += size;
    ArrayAppend(out, start, (unsigned)(r->p - start));
    return 1;
}

// Works in two passes: the first adds the zones to the temporary set, which gives them their
// coverage, and the second writes them out from there. The count in the output is that of the
// zones kept, not the one read.
int BloatZones(CZoneSet* temp, Reader* r, TArray<uint8_t>* out) {
    uint32_t skipped = 0, count = 0;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, r->p, r->end, kTagZones, nullptr) || !r->U32(&skipped) || !r->U32(&count))
        return Fail("stripped zones", "missing or truncated");
    std::vector<uint32_t> defIds;
    std::vector<Vertex> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t defId = 0, vertexCount = 0;
        uint8_t seed = 0;
        uint16_t code = 0;
        if (!r->U32(&defId) || !r->U8(&seed) || !r->U16(&code) || !r->U32(&vertexCount))
            return Fail("stripped zones", "truncated zone");
        if (r->Left() / 8 < vertexCount)
            return Fail("stripped zones", "vertices run past the body");
        vertices.resize(vertexCount);
        r->Floats((size_t)vertexCount * 2, reinterpret_cast<float*>(vertices.data()));
        if (vertexCount > ZONE_MAX_VERTICES) {
            LogMsg(LOG_ERROR, u"Zone vertex count exceeded 100");
            continue;
        }
        if (vertexCount < 3) {
            LogMsg(LOG_ERROR, u"Zone vertex count below 3");
            continue;
        }
        if (!AllFinite(vertices))
            return Fail("stripped zones", "a vertex that is not a finite number");
        // Code 40,000 gives 30,517.578125 - 25,000 = 5,517.578125. It is written unrounded, and
        // ImportZones later makes it 5,518.
        const float altitude = (float)code * kAltitudeStep + kAltitudeBase;
        // The definitions were not loaded into the temporary set, so the zone is added under
        // definition 0 and its real id is kept in defIds. The offset of all ones and the null
        // rectangle stand for having no stored coverage.
        temp->m_zones.Add(&temp->m_defs, 0, vertexCount, vertices.data(), seed, altitude, 0xFFFFFFFF, nullptr);
        defIds.push_back(defId);
    }
    temp->m_zones.Shrink();

    uint32_t sizePos = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, kTagZones, 0, &sizePos, out);
    Put32(out, (uint32_t)defIds.size());
    const CZones& store = temp->m_zones;
    // Relies on defIds and the stored zones being in the same order, one id for each zone added; a
    // skipped zone must enter neither.
    for (unsigned i = 0; i < store.m_zones.Count(); ++i) {
        const Zone* zone = store.m_zones.Data()[i];
        Put32(out, defIds[i]);
        ArrayAdd(out, (uint8_t)zone->seed);
        PutF32(out, zone->altitude);
        Put32(out, zone->vertexCount);
        const Vertex* v = store.m_vertices.Data() + zone->firstVertex;
        for (unsigned k = 0; k < zone->vertexCount; ++k) {
            PutF32(out, v[k].x);
            PutF32(out, v[k].y);
        }
        // The offset counts from the start of the temporary set's coverage. It stays right in the
        // file because BloatCoverage writes that array whole.
        Put32(out, zone->coverageOffset);
        for (int32_t c : zone->coverageRect)
            Put32(out, (uint32_t)c);
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    return 1;
}

// Must run after BloatZones, which fills the coverage. The size is already known, so the tag needs
// no patching.
void BloatCoverage(CZoneSet* temp, TArray<uint8_t>* out) {
    const TArray<uint8_t>& coverage = temp->m_zones.m_coverage;
    MsChunkWriteTag(MAP_STAGE_BLOAT, kTagCoverage, coverage.Count(), nullptr, out);
    ArrayAppend(out, coverage.Data(), coverage.Count());
}

} // namespace

// The steps share one cursor and must run in the order of the sections; the && chain stops at the
// first that fails. The set then keeps what was added so far.
int ChunkImport(CZoneSet* set, uint32_t bytes, const uint8_t* data, const char16_t* names) {
    Reader body = {data, data + bytes};
    ImportState state;
    state.nameCursor = names;
    return ImportHeader(&body) && ImportDefinitions(set, &state, &body) && ImportClusterModels(set, &state, &body) &&
           ImportZones(set, &state, &body) && ImportCoverage(set, &state, &body) && ImportEnd(&body);
}

} // namespace IZones

using namespace IZones;

int ZnBloatData(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data, TArray<uint8_t>* buffer) {
    ASSERTMSG(!bytes || data, "!stripDataLength || stripData");
    ASSERTMSG(buffer, "buffer");
    // Tests the asserted conditions again, so that a call that gets past the asserts still returns
    // 0 without touching the pointers.
    if (!params || !buffer || (bytes && !data))
        return 0;
    // Scratch set that lasts for this call; what is needed from it is copied into the buffer.
    CZoneSet temp(params, flags, false);
    Reader r = {(const uint8_t*)data, (const uint8_t*)data + bytes};
    // Output is appended as the steps go, so after a 0 the buffer may hold part of a chunk and
    // must not be used.
    const int ok = BloatHeader(&r, buffer) && BloatDefinitions(&r, buffer) &&
                   BloatCopyField(&r, kTagClusterModels, "stripped cluster models", buffer) &&
                   BloatZones(&temp, &r, buffer);
    if (!ok)
        return 0;
    // The stripped body has no coverage section, so it is put in here, between the zones and the
    // end section, where the import expects it.
    BloatCoverage(&temp, buffer);
    return BloatCopyField(&r, kTagEnd, "stripped end", buffer);
}
