// PropsChunk: the map's Props chunk: the bloat of the compact Stripped body into the
// Bloated one (angles and scale codes expanded, outlines moved to world units, the
// props' collision data built and stored) and the import of a Bloated body into Props.
//
// Both run their steps in the stored order and stop at the first that fails: the bloat
// then leaves the caller's buffer as it was and the import destroys what it made, so a
// refused chunk leaves nothing behind. Every field is checked against the bytes it lies
// in before it is read; every prop index and name index a table holds is checked against
// the props and names there are, so nothing later asserts on file data.
#include "Engine/Map/Props/PropsLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/ByteReader.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MapServices.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kAngleStep = 6.2831853f / 256.0f;

void PutU8(TArray<uint8_t>* out, uint8_t v) {
    ArrayAdd(out, v);
}
// The low byte goes first whatever the host's byte order: 0x1234 is stored as 34 12. PutU32
// follows the same order.
void PutU16(TArray<uint8_t>* out, uint16_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    ArrayAppend(out, b, 2);
}
void PutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    ArrayAppend(out, b, 4);
}
// The float's bits are copied out through memcpy, since reading a float through an integer pointer
// is undefined; PutU32 then fixes the byte order.
void PutF32(TArray<uint8_t>* out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    PutU32(out, v);
}

// Returns 0 so that a step can log its reason and stop in one statement.
int Fail(const char16_t* what) {
    LogMsg(LOG_ERROR, u"Props: invalid props chunk (%s)", what);
    return 0;
}

// Reads through the reader it is given, so the step's cursor stays put and the step itself must
// advance it by PROPS_HEADER_BYTES.
bool HeaderOk(CByteReader& r) {
    uint32_t signature = 0;
    uint8_t version = 0;
    return r.U32(&signature) && r.U8(&version) && signature == PROPS_SIGNATURE &&
           (version == PROPS_VERSION || version == PROPS_VERSION_ALT);
}

// ---- the bloat -------------------------------------------------------------------------------------
struct Bloat {
    const char16_t* names;
    MsProgress* progress;
    // Both counts are set by BloatProps and are the limits BloatPairs checks table entries
    // against.
    uint16_t propCount = 0;
    uint32_t nameCount = 0;
    // Filled by BloatProps and written out by the three steps after it, so those steps cannot run
    // earlier.
    PropCollisionOutput collision;
};

int BloatHeader(Bloat&, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    CByteReader r(cursor, (size_t)(end - cursor));
    if (!HeaderOk(r))
        return Fail(u"header");
    cursor += PROPS_HEADER_BYTES;
    // The output carries PROPS_VERSION even when the input had PROPS_VERSION_ALT.
    PutU32(out, PROPS_SIGNATURE);
    PutU8(out, PROPS_VERSION);
    return 1;
}

int BloatProps(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PROPS_TAG_PROPS, nullptr))
        return Fail(u"props tag");
    // No size is taken from the stripped field, so the reader spans the rest of the chunk and the
    // field's end is known only once its last prop is parsed.
    CByteReader r(cursor, (size_t)(end - cursor));
    uint16_t count = 0;
    if (!r.U16(&count))
        return Fail(u"prop count");
    // The field's size depends on every prop's outline, so 0 is written for now and sizePos
    // remembers where MsChunkPatchSize must put the real one.
    uint32_t sizePos = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_PROPS, 0, &sizePos, out);
    PutU16(out, count);
    bloat.propCount = count;
    // The records begin here, after the count. A position is kept rather than a pointer because
    // appending may move the array.
    const unsigned first = out->Count();
    if (count) {
        TArray<uint32_t> names(64);
        PropsIndexNames(bloat.names, &names);
        bloat.nameCount = names.Count();
        if (!bloat.nameCount) {
            LogMsg(LOG_ERROR, u"Props: %u props but no model names", count);
            return 0;
        }
        // A fixed size per prop cannot account for outlines of varying length, so the array may
        // still grow in the loop.
        ArrayReserveMore(out, (unsigned)count * PROP_RECORD_BYTES);
    }
    for (unsigned i = 0; i < count; ++i) {
        uint16_t nameIndex = 0;
        float position[3] = {};
        uint8_t angles[3] = {}, scaleCode = 0, flags = 0, n = 0;
        // Single reads go untested: the one Failed() check after the last of them covers the whole
        // record, and nothing is written for this prop before it.
        r.U16(&nameIndex);
        for (float& f : position)
            r.F32(&f);
        for (uint8_t& a : angles)
            r.U8(&a);
        r.U8(&scaleCode);
        r.U8(&flags);
        r.U8(&n);
        // Takes the outline's bytes in one piece, so offsets may be used only after the Failed()
        // check below.
        const uint8_t* offsets = r.Take((uint64_t)n * PROP_STRIPPED_OUTLINE_BYTES);
        if (r.Failed())
            return Fail(u"a prop runs past the chunk");
        // A position that is no number could never be placed or turned into path data.
        if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
            return Fail(u"a prop's position is not a number");
        float forward[3], up[3];
        PropsAnglesToVectors(angles[0], angles[1], angles[2], forward, up);
        // The name index is passed on unchecked here; PropsBuildCollision refuses one beyond the
        // names, which fails this step too.
        PutU16(out, nameIndex);
        for (float f : position)
            PutF32(out, f);
        // Up is stored before forward, the reverse of the order in which PropsAnglesToVectors
        // takes them.
        for (float f : up)
            PutF32(out, f);
        for (float f : forward)
            PutF32(out, f);
        PutF32(out, PropsScaleFromCode(scaleCode));
        // Holds the place of the radius, at byte 42 of the record (2 + 12 + 12 + 12 + 4).
        // PropsBuildCollision writes the scaled model radius over it, so a change to the fields
        // before it must also change kRadiusOffset.
        PutF32(out, 0.0f);
        PutU8(out, flags);
        PutU8(out, n);
        CByteReader o(offsets, (size_t)n * PROP_STRIPPED_OUTLINE_BYTES);
        for (unsigned v = 0; v < n; ++v) {
            uint16_t dx = 0, dy = 0;
            o.U16(&dx);
            o.U16(&dy);
            // The offset is signed and must pass through int16_t first: a stored 0xFFFE is -2, so
            // a prop at x = 100 gets a vertex at 98, not at 65634.
            PutF32(out, position[0] + (float)(int16_t)dx);
            PutF32(out, position[1] + (float)(int16_t)dy);
        }
    }
    cursor += r.Offset();
    // Works on the records inside the output buffer and patches their radius there, so the address
    // is taken after the last append. It logs its own failures, hence the plain return.
    if (!PropsBuildCollision(count, out->Count() - first, out->Data() + first, bloat.names, bloat.progress,
                             &bloat.collision))
        return 0;
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    return 1;
}

// The cursor is unused because this field is computed, not read. Each point takes 24 bytes: three
// floats, two 32-bit and two 16-bit values, in the order ReadPoint expects.
int BloatCollision(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    const TArray<PropCollisionPoint>& points = bloat.collision.points;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_COLLISION, 4 + points.Count() * PROP_COLLISION_POINT_BYTES, nullptr,
                    out);
    PutU32(out, points.Count());
    for (const PropCollisionPoint& p : points) {
        PutF32(out, p.x);
        PutF32(out, p.y);
        PutF32(out, p.z);
        PutU32(out, p.layer);
        PutU32(out, p.flags);
        PutU16(out, p.portalId);
        PutU16(out, p.portalTarget);
    }
    return 1;
}

// Entry i is the prop that owns map-wide layer i. Numbering starts at 1 and entry 0 is filler: if
// prop 5 is the first with layers and has two, the table reads 0, 5, 5.
int BloatLayers(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    const TArray<uint16_t>& layers = bloat.collision.layerProps;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_LAYERS, 4 + layers.Count() * 2, nullptr, out);
    PutU32(out, layers.Count());
    for (uint16_t prop : layers)
        PutU16(out, prop);
    return 1;
}

// The count is of points, not portals: each portal adds its two ends in a row, so one portal gives
// a count of 2 and a field of 4 + 16 = 20 bytes.
int BloatPortals(Bloat& bloat, const uint8_t*&, const uint8_t*, TArray<uint8_t>* out) {
    const TArray<PropPortalPoint>& portals = bloat.collision.portals;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_PORTALS, 4 + portals.Count() * 8, nullptr, out);
    PutU32(out, portals.Count());
    for (const PropPortalPoint& p : portals) {
        PutF32(out, p.x);
        PutF32(out, p.y);
    }
    return 1;
}

// The id table, and the texture table's version byte, as stored: {u16 count, count x
// {u16, u16}}, each pair's first (ids) or second (textures) half checked.
int BloatPairs(Bloat& bloat, unsigned tag, bool textures, const uint8_t*& cursor, const uint8_t* end,
               TArray<uint8_t>* out) {
    // The whole table is walked and checked before a byte is written, then copied in one block.
    CByteReader r(cursor, (size_t)(end - cursor));
    uint8_t version = 0;
    uint16_t count = 0;
    if (textures && (!r.U8(&version) || version != 0))
        return Fail(u"texture table version");
    if (!r.U16(&count))
        return Fail(u"table count");
    for (unsigned i = 0; i < count; ++i) {
        uint16_t a = 0, b = 0;
        if (!r.U16(&a) || !r.U16(&b))
            return Fail(u"table runs past the chunk");
        // An id entry holds the prop in its second half, and its first half is left unchecked. A
        // texture entry holds the prop first and a name index second, and both are checked.
        const uint16_t prop = textures ? a : b;
        if (prop >= bloat.propCount || (textures && b >= bloat.nameCount))
            return Fail(textures ? u"texture entry" : u"id entry");
    }
    // The offset is exactly what was parsed, the version byte included: a texture table of three
    // entries is 1 + 2 + 12 = 15 bytes.
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, (uint32_t)r.Offset(), nullptr, out);
    ArrayAppend(out, cursor, (unsigned)r.Offset());
    cursor += r.Offset();
    return 1;
}

int BloatIds(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PROPS_TAG_IDS, nullptr))
        return Fail(u"id table tag");
    return BloatPairs(bloat, PROPS_TAG_IDS, false, cursor, end, out);
}

int BloatTextures(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    // The tag is peeked at, so that a chunk without the table reaches BloatEnd with its cursor
    // unmoved. No empty table is written in its place.
    if (cursor >= end || *cursor != PROPS_TAG_TEXTURES)
        return 1; // optional
    ++cursor;
    return BloatPairs(bloat, PROPS_TAG_TEXTURES, true, cursor, end, out);
}

int BloatEnd(Bloat&, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, PROPS_TAG_END, nullptr))
        return Fail(u"end tag");
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_END, 0, nullptr, out);
    return 1;
}

typedef int (*BloatStep)(Bloat& bloat, const uint8_t*& cursor, const uint8_t* end, TArray<uint8_t>* out);
// The order is both that of the stored fields and that of the data passed through Bloat: props
// give the counts and collision data the later steps use. kImportSteps must list the fields in the
// same order.
constexpr BloatStep kBloatSteps[] = {BloatHeader, BloatProps, BloatCollision, BloatLayers,
                                     BloatPortals, BloatIds,  BloatTextures,  BloatEnd};

// ---- the import ------------------------------------------------------------------------------------
struct Import {
    // Import has no destructor that frees this; PropsCreateFromData destroys it on failure or
    // hands it to the caller.
    Props* props;
    const char16_t* names;
    unsigned keepPathData;
    // Where each name starts in names, counted in characters. PropsIndexNames asserts that it is
    // empty, so it may be filled just once per import.
    TArray<uint32_t> nameIndex{64};
};

// The body of the next field, which must have the tag.
bool Field(const uint8_t*& cursor, const uint8_t* end, unsigned tag, CByteReader* body) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, &size))
        return false;
    *body = CByteReader(cursor, size);
    // Moves past the whole body at once, so bytes a step leaves unread in its field cannot shift
    // the start of the next one.
    cursor += size;
    return true;
}

int ImportHeader(Import&, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(cursor, (size_t)(end - cursor));
    if (!HeaderOk(r))
        return Fail(u"header");
    cursor += PROPS_HEADER_BYTES;
    return 1;
}

int ImportProps(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    // An empty reader to start with; Field replaces it with one limited to the field's body.
    CByteReader r(nullptr, 0);
    uint16_t count = 0;
    if (!Field(cursor, end, PROPS_TAG_PROPS, &r) || !r.U16(&count))
        return Fail(u"props field");
    if (!count)
        return 1;
    PropsIndexNames(import.names, &import.nameIndex);
    if (!import.nameIndex.Count()) {
        LogMsg(LOG_ERROR, u"Props: %u props but no model names", count);
        return 0;
    }
    ArrayReserveMore(&import.props->propArray, count);
    for (unsigned i = 0; i < count; ++i) {
        PropRecord record;
        uint32_t used = 0;
        if (!PropsReadRecord(r.Data() + r.Offset(), (uint32_t)r.Left(), &record, &used))
            return Fail(u"a prop runs past the chunk or cannot be placed");
        if (record.nameIndex >= import.nameIndex.Count())
            return Fail(u"a prop names a model beyond the names");
        // Records differ in length with their outlines, so the next one is found by the bytes this
        // one used, not by a fixed stride.
        r.Skip(used);
        IProps::Prop* prop =
            PropsCreateProp(import.props, i, import.names + import.nameIndex[record.nameIndex], record);
        // The id and texture steps check their prop indices against propArray, so the props must
        // all be added before those steps run.
        PropsAddProp(import.props, prop);
    }
    return 1;
}

// Tags 1 to 3: {u32 count, count records of `size` bytes}, kept only for path data.
template <class T>
int ImportPathField(Import& import, unsigned tag, unsigned size, T (*read)(CByteReader&), TArray<T>* kept,
                    const uint8_t*& cursor, const uint8_t* end) {
    // The product is taken in 64 bits: 0x20000000 portal points of 8 bytes would wrap to 0 in 32
    // bits and pass the check. The check also bounds the reserve below by the bytes present.
    CByteReader r(nullptr, 0);
    uint32_t count = 0;
    if (!Field(cursor, end, tag, &r) || !r.U32(&count) || (uint64_t)count * size > r.Left())
        return Fail(u"path data field");
    // The field is validated even when its data is not wanted, so a bad one is refused either way.
    if (!import.keepPathData)
        return 1;
    ArraySetCount(kept, 0);
    ArrayReserveMore(kept, count);
    for (uint32_t i = 0; i < count; ++i)
        ArrayAdd(kept, read(r));
    return 1;
}

// The reads need no test, as ImportPathField has already compared the count with the bytes left.
// The same holds for ReadLayer and ReadPortal.
PropCollisionPoint ReadPoint(CByteReader& r) {
    PropCollisionPoint p{};
    r.F32(&p.x);
    r.F32(&p.y);
    r.F32(&p.z);
    r.U32(&p.layer);
    r.U32(&p.flags);
    r.U16(&p.portalId);
    r.U16(&p.portalTarget);
    return p;
}
uint16_t ReadLayer(CByteReader& r) {
    uint16_t v = 0;
    r.U16(&v);
    return v;
}
PropPortalPoint ReadPortal(CByteReader& r) {
    PropPortalPoint p{};
    r.F32(&p.x);
    r.F32(&p.y);
    return p;
}

int ImportCollision(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    return ImportPathField(import, PROPS_TAG_COLLISION, PROP_COLLISION_POINT_BYTES, ReadPoint,
                           &import.props->collisionPoints, cursor, end);
}
int ImportLayers(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    return ImportPathField(import, PROPS_TAG_LAYERS, 2, ReadLayer, &import.props->layerProps, cursor, end);
}
int ImportPortals(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    return ImportPathField(import, PROPS_TAG_PORTALS, 8, ReadPortal, &import.props->portalPoints, cursor, end);
}

int ImportIds(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    CByteReader r(nullptr, 0);
    uint16_t count = 0;
    if (!Field(cursor, end, PROPS_TAG_IDS, &r) || !r.U16(&count) || (uint64_t)count * 4 > r.Left())
        return Fail(u"id table");
    if (!count)
        return 1;
    // Pairs are kept flat, first half at 2i and second at 2i + 1, so the vector can be handed on
    // as an array of pairs. The table is set only after every entry has passed.
    std::vector<uint16_t> pairs((size_t)count * 2);
    for (unsigned i = 0; i < count; ++i) {
        r.U16(&pairs[2 * i]);
        r.U16(&pairs[2 * i + 1]);
        if (pairs[2 * i + 1] >= import.props->propArray.Count())
            return Fail(u"an id names a prop beyond the props");
    }
    PropsSetIdTable(import.props, count, reinterpret_cast<const uint16_t(*)[2]>(pairs.data()));
    return 1;
}

int ImportTextures(Import& import, const uint8_t*& cursor, const uint8_t* end) {
    // Unlike in BloatTextures the cursor is not stepped past the tag, because Field reads the tag
    // itself.
    if (cursor >= end || *cursor != PROPS_TAG_TEXTURES)
        return 1; // optional
    CByteReader r(nullptr, 0);
    uint8_t version = 0;
    uint16_t count = 0;
    if (!Field(cursor, end, PROPS_TAG_TEXTURES, &r) || !r.U8(&version) || version != 0 || !r.U16(&count) ||
        (uint64_t)count * 4 > r.Left())
        return Fail(u"texture table");
    // ImportProps leaves the index empty when there are no props. The test on its count keeps
    // PropsIndexNames from being called on a filled index, which it asserts against.
    if (count && !import.nameIndex.Count())
        PropsIndexNames(import.names, &import.nameIndex);
    for (unsigned i = 0; i < count; ++i) {
        uint16_t prop = 0, name = 0;
        r.U16(&prop);
        r.U16(&name);
        if (prop >= import.props->propArray.Count() || name >= import.nameIndex.Count())
            return Fail(u"texture entry");
        PropsSetTextureName(import.props, prop, import.names + import.nameIndex[name]);
    }
    return 1;
}

int ImportEnd(Import&, const uint8_t*& cursor, const uint8_t* end) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, PROPS_TAG_END, &size))
        return Fail(u"end tag");
    return 1;
}

typedef int (*ImportStep)(Import& import, const uint8_t*& cursor, const uint8_t* end);
// Fields are not searched for: each step expects its tag at the cursor, apart from the optional
// texture table, so this order must match the written one.
constexpr ImportStep kImportSteps[] = {ImportHeader, ImportProps, ImportCollision, ImportLayers,
                                       ImportPortals, ImportIds,  ImportTextures,  ImportEnd};

} // namespace

// The two vectors are unit length and at right angles. Codes 0, 0, 0 give forward (0, 1, 0) and up
// (0, 0, -1), as z grows downward. The third code turns forward about up and leaves up alone: 64
// there gives forward (1, 0, 0).
void PropsAnglesToVectors(uint8_t a0, uint8_t a1, uint8_t a2, float forward[3], float up[3]) {
    const float r0 = (float)a0 * kAngleStep, r1 = (float)a1 * kAngleStep, r2 = (float)a2 * kAngleStep;
    const float s0 = std::sin(r0), c0 = std::cos(r0);
    const float s1 = std::sin(r1), c1 = std::cos(r1);
    const float s2 = std::sin(r2), c2 = std::cos(r2);
    forward[0] = s2 * c1 - c2 * s0 * s1;
    forward[1] = c2 * c0;
    forward[2] = -s2 * s1 - c2 * s0 * c1;
    up[0] = -c0 * s1;
    up[1] = -s0;
    up[2] = -c0 * c1;
}

// The offset keeps the scale above zero: code 0 gives 0.0078125, code 128 about 1.0039 and code
// 255 about 1.9922.
float PropsScaleFromCode(uint8_t code) {
    return (float)code * (1.9921875f / 256.0f) + 0.0078125f;
}

int PropsBloatData(uint32_t dataBytes, const void* data, const char16_t* names, MsProgress* progress,
                   TArray<uint8_t>* buffer) {
    ASSERTMSG(dataBytes, "dataBytes");
    ASSERTMSG(data, "data");
    ASSERTMSG(buffer, "buffer");
    if (!data || !buffer)
        return 0;
    Bloat bloat;
    bloat.names = names;
    bloat.progress = progress;
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + dataBytes;
    // The buffer may already hold data, so a failure cuts it back to this count rather than to
    // zero.
    const unsigned start = buffer->Count();
    for (BloatStep step : kBloatSteps)
        if (!step(bloat, cursor, end, buffer)) {
            ArraySetCount(buffer, start);
            return 0;
        }
    return 1;
}

Props* PropsCreateFromData(const float rect[4], uint32_t dataBytes, const void* data, const char16_t* names,
                           unsigned keepPathData) {
    ASSERTMSG(dataBytes, "dataBytes");
    ASSERTMSG(data, "data");
    if (!data || !rect)
        return nullptr;
    Import import;
    import.props = PropsCreate(rect);
    import.names = names;
    import.keepPathData = keepPathData;
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + dataBytes;
    // The steps share one cursor, each leaving it at the start of the next field.
    for (ImportStep step : kImportSteps)
        if (!step(import, cursor, end)) {
            PropsDestroy(import.props);
            return nullptr;
        }
    return import.props;
}
