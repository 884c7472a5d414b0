// EnvImport: reads the Environment chunk of a map into a new environment.
//
// The chunk stores every setting group once, in eight tables of distinct values, and
// each environment (the global one, then the local regions) as a row of eight indices
// into them; tags and optional polygons follow, then the end tag 255. The tables are
// read in place: their positions are kept and each row decodes its entries from the
// chunk bytes.
//
// Guarantees: every read is checked against the chunk end before it touches a byte; a
// name index must fall inside the name block and a table index inside its table; a row
// is decoded into a scratch record and its names interned only once the whole row
// decoded, so a failure at any point releases exactly what was interned before it and
// the import answers null with a log line naming the fault.
#include "Engine/Map/Environment/EnvLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Services/MapServices.h"
#include "Engine/Services/GridWalk/GridWalk.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t ENV_CHUNK_SIGNATURE = 0x92991030;
// Only the low half of the stored version word is compared with this; the high half picks the size
// of a sky entry.
constexpr uint32_t ENV_CHUNK_VERSION = 16;
// ReadName tests for this before the range check, so it means no texture rather than a bad index.
constexpr uint16_t ENV_NO_NAME = 0xFFFF;
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kHalfPi = 1.5707963267948966f;

// The order is part of the format: a table's value is also its tag in the chunk, the place of its
// index in a row, and its slot in the four arrays below that are sized by TABLES. Reordering needs
// all of them changed together.
enum : unsigned {
    TABLE_CLOUD,
    TABLE_POST,
    TABLE_HAZE,
    TABLE_LIGHT,
    TABLE_AUX,
    TABLE_SKY,
    TABLE_WATER,
    TABLE_WIND,
    TABLES,
};
// Each decoder reads at fixed offsets inside its entry, so these sizes bound what it may touch.
// The sky's 15 is the shorter form; the code takes Import::skyBytes for that table instead.
const unsigned s_entryBytes[TABLES] = {10, 6, 19, 8, 2, 15, 57, 4};
const uint32_t s_groupBit[TABLES] = {ENV_GROUP_CLOUD, ENV_GROUP_POST, ENV_GROUP_HAZE,  ENV_GROUP_LIGHT,
                                     ENV_GROUP_AUX,   ENV_GROUP_SKY,  ENV_GROUP_WATER, ENV_GROUP_WIND};
const char* const s_tableName[TABLES] = {"cloud", "post-processing", "haze", "light", "auxiliary",
                                         "sky",   "water",           "wind"};

// Eight 16-bit table indices, in the order of the enum.
constexpr unsigned kRowBytes = 16;
// The row, then one byte of sun angle.
constexpr unsigned kGlobalBytes = 17;
// The row, then four 32-bit values: centre x, centre y, inner radius and outer radius.
constexpr unsigned kLocalBytes = 32;
// A 16-bit tag value, a 16-bit environment index and a flags byte.
constexpr unsigned kTagBytes = 5;

// Points into the chunk bytes and owns nothing, so the chunk has to outlive the import. The count
// of 0 makes every index into an unread table fail.
struct Table {
    const uint8_t* entries = nullptr;
    unsigned count = 0;
};

// The state the readers share. The cursor moves past data only after Need has covered it, and
// names holds pointers into the caller's block.
struct Import {
    const uint8_t* cursor;
    const uint8_t* end;
    std::vector<const char16_t*> names;
    Table tables[TABLES];
    unsigned skyBytes = 15;
    Environment* env;
};

// Maps 0..255 to 0 up to 0.99609375, so 128 gives 0.5 and a full 1 can't be stored.
float Byte256(uint8_t b) {
    return (float)b / 256.0f;
}

// The bytes are stored blue first.
void ReadColor(const uint8_t* p, EnvColor* color) {
    color->b = p[0];
    color->g = p[1];
    color->r = p[2];
}

// Hands out a pointer into the name block without taking a reference; EnvParamsAddRefNames does
// that once the row has decoded. An index out of range leaves *out as it was.
bool ReadName(const Import& im, const uint8_t* p, const char* field, const char16_t** out) {
    const uint16_t index = LoadLe16(p);
    if (index == ENV_NO_NAME) {
        *out = nullptr;
        return true;
    }
    if (index >= im.names.size()) {
        LogMsg(LOG_ERROR, u"Env: %S names %u, beyond the %u names of the chunk", field, index,
               (unsigned)im.names.size());
        return false;
    }
    *out = im.names[index];
    return true;
}

// Compares against the bytes left instead of forming cursor + bytes, which could point past the
// buffer. It relies on the cursor never passing the end, and doesn't move it.
bool Need(const Import& im, size_t bytes, const char* what) {
    if ((size_t)(im.end - im.cursor) >= bytes)
        return true;
    LogMsg(LOG_ERROR, u"Env: the %S runs past the end of the chunk", what);
    return false;
}

bool ReadTag(Import& im, unsigned tag, const char* what) {
    if (MsChunkReadTag(MAP_STAGE_STRIP, im.cursor, im.end, tag, nullptr))
        return true;
    LogMsg(LOG_ERROR, u"Env: the %S (tag %u) is missing", what, tag);
    return false;
}

// ---- the table entries -------------------------------------------------------------------------
bool DecodeCloud(const Import& im, const uint8_t* p, EnvParams* s) {
    s->cloudOpacity = Byte256(p[0]);
    s->cloudTerrainFade = Byte256(p[1]);
    s->cloudAltitude = (float)LoadLe32(p + 2);
    // Spreads the byte over 1 to just under 16: 0 gives 1, 128 gives 8.5 and 255 about 15.94.
    s->cloudScale = 1.0f + (float)p[6] * 15.0f / 256.0f;
    s->cloudSpeed = Byte256(p[7]);
    return ReadName(im, p + 8, "cloudTexture", &s->cloudTexture);
}

bool DecodePost(const Import&, const uint8_t* p, EnvParams* s) {
    s->bloom = Byte256(p[0]);
    s->tint0 = Byte256(p[1]);
    s->tint1 = Byte256(p[2]);
    ReadColor(p + 3, &s->tintColor);
    return true;
}

bool DecodeHaze(const Import&, const uint8_t* p, EnvParams* s) {
    ReadColor(p, &s->hazeColor);
    s->hazeNear = (float)LoadLe32(p + 3);
    s->hazeFar = (float)LoadLe32(p + 7);
    // The heights are signed, unlike the two distances above: 0xFFFFFFFF is -1 here, but about
    // 4.29 billion there.
    s->hazeHeight0 = (float)(int32_t)LoadLe32(p + 11);
    s->hazeHeight1 = (float)(int32_t)LoadLe32(p + 15);
    return true;
}

bool DecodeLight(const Import&, const uint8_t* p, EnvParams* s) {
    ReadColor(p, &s->ambientColor);
    s->ambientIntensity = Byte256(p[3]);
    ReadColor(p + 4, &s->sunColor);
    s->sunIntensity = Byte256(p[7]);
    return true;
}

bool DecodeAux(const Import& im, const uint8_t* p, EnvParams* s) {
    return ReadName(im, p, "auxTexture", &s->auxTexture);
}

bool DecodeSky(const Import& im, const uint8_t* p, EnvParams* s) {
    s->skyDome2Scale = Byte256(p[0]);
    s->skyTexture0 = s->skyTexture1 = s->skyTexture2 = nullptr;
    if (!ReadName(im, p + 1, "skyTexture0", &s->skyTexture0) || !ReadName(im, p + 3, "skyTexture1", &s->skyTexture1) ||
        !ReadName(im, p + 5, "skyTexture2", &s->skyTexture2) ||
        !ReadName(im, p + 7, "sunDiscTexture", &s->sunDiscTexture))
        return false;
    s->skyHazeHeight = Byte256(p[9]);
    // Centres an unsigned 16-bit value on zero: 0 gives -1, 32768 gives 0 and 65535 just under 1.
    s->skyScrollSpeed0 = (float)LoadLe16(p + 10) / 32768.0f - 1.0f;
    s->skyScrollSpeed1 = (float)LoadLe16(p + 12) / 32768.0f - 1.0f;
    s->sunDiscSize = Byte256(p[14]);
    // In the 15-byte form, p[15] would already belong to the next entry or lie past the table, so
    // the offset is 0 there.
    s->skyHazeOffset = im.skyBytes >= 16 ? Byte256(p[15]) : 0.0f;
    return true;
}

// Copies the bits, which avoids an aliasing cast. NaN and infinity come through unchanged, which
// is why ReadPolygons tests its points.
float LoadFloat(const uint8_t* p) {
    const uint32_t bits = LoadLe32(p);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

bool DecodeWater(const Import& im, const uint8_t* p, EnvParams* s) {
    if (p[0] > 3) {
        LogMsg(LOG_ERROR, u"Env: water type %u is not 0 to 3", p[0]);
        return false;
    }
    s->waterType = p[0];
    // Keeps the low three bits. Bytes 2 to 4 of the entry are not read; the level starts at byte
    // 5.
    s->waterFlags = p[1] & 7u;
    s->waterLevel = LoadFloat(p + 5);
    for (unsigned i = 0; i < ENV_WATER_VALUES; ++i)
        s->waterValue[i] = LoadFloat(p + 9 + 4 * i);
    // The float values start at byte 9 and the colours at 45, which leaves room for nine values;
    // ENV_WATER_VALUES must agree with that.
    s->waterColor0 = LoadLe32(p + 45);
    s->waterColor1 = LoadLe32(p + 49);
    return ReadName(im, p + 53, "waterTexture0", &s->waterTexture0) &&
           ReadName(im, p + 55, "waterTexture1", &s->waterTexture1);
}

bool DecodeWind(const Import&, const uint8_t* p, EnvParams* s) {
    s->windAzimuth = (float)p[0] * kTwoPi / 256.0f;
    // The byte is a full turn, folded below into a signed angle: 64 stays at a quarter turn up,
    // while 192 is 3/4 of a turn and becomes a quarter turn down.
    float elevation = (float)p[1] * kTwoPi / 256.0f;
    if (elevation > kHalfPi)
        elevation -= kTwoPi;
    s->windElevation = elevation;
    s->windGust = Byte256(p[2]);
    // Scales the byte to 0 up to about 996; 128 gives 500.
    s->windStrength = (float)p[3] * 1000.0f / 256.0f;
    return true;
}

// Indexed by the table enum, so the order must match it.
bool (*const s_decode[TABLES])(const Import&, const uint8_t*, EnvParams*) = {
    DecodeCloud, DecodePost, DecodeHaze, DecodeLight, DecodeAux, DecodeSky, DecodeWater, DecodeWind};

// Fills the groups of *params from a row; the names are the name block's until interned.
bool EnvImportParams(const Import& im, const uint8_t* row, EnvParams* params) {
    // A group's bit is set only for a nonzero index. Entry 0 is still decoded into params, but
    // leaves its bit clear: a row whose only nonzero index is in the light table yields just
    // ENV_GROUP_LIGHT.
    uint32_t mask = 0;
    for (unsigned t = 0; t < TABLES; ++t) {
        const unsigned index = LoadLe16(row + 2 * t);
        const Table& table = im.tables[t];
        if (index >= table.count) {
            LogMsg(LOG_ERROR, u"Env: %S index %u beyond its table of %u", s_tableName[t], index, table.count);
            return false;
        }
        const unsigned bytes = t == TABLE_SKY ? im.skyBytes : s_entryBytes[t];
        // A failure here leaves params partly filled, so callers pass a scratch copy and drop it.
        if (!s_decode[t](im, table.entries + (size_t)index * bytes, params))
            return false;
        if (index)
            mask |= s_groupBit[t];
    }
    params->groupMask = mask;
    return true;
}

// ---- the fields ----------------------------------------------------------------------------------
bool ReadTable(Import& im, unsigned t) {
    if (!ReadTag(im, t, s_tableName[t]) || !Need(im, 2, s_tableName[t]))
        return false;
    const unsigned count = LoadLe16(im.cursor);
    im.cursor += 2;
    const unsigned bytes = t == TABLE_SKY ? im.skyBytes : s_entryBytes[t];
    // The whole table is checked once here, so EnvImportParams needs only the index check before
    // it decodes an entry.
    if (!Need(im, (size_t)count * bytes, s_tableName[t]))
        return false;
    im.tables[t].entries = im.cursor;
    im.tables[t].count = count;
    im.cursor += (size_t)count * bytes;
    return true;
}

bool ReadGlobal(Import& im) {
    if (!ReadTag(im, 8, "global environment") || !Need(im, kGlobalBytes, "global environment"))
        return false;
    EnvRegion& global = im.env->global;
    // The whole of global.params is overwritten below, so the references it holds must be given up
    // first.
    EnvParamsReleaseNames(&global.params);
    EnvParams params = global.params;
    // Tables hold no sun angle; it comes from the byte after the row, 64 being a quarter turn.
    // Local environments get it by copying the global params.
    params.sunAngle = (float)im.cursor[kRowBytes] * kTwoPi / 256.0f;
    if (!EnvImportParams(im, im.cursor, &params))
        return false;
    EnvParamsAddRefNames(&params);
    // Replaces the mask from the row: the global environment supplies every group, including those
    // that use entry 0.
    params.groupMask = ENV_GROUP_ALL;
    global.params = params;
    global.tag = nullptr;
    im.cursor += kGlobalBytes;
    return true;
}

// Must run after ReadGlobal, because each region starts as a copy of the global params.
bool ReadLocals(Import& im) {
    if (!ReadTag(im, 9, "local environments") || !Need(im, 2, "local environments"))
        return false;
    const unsigned count = LoadLe16(im.cursor);
    im.cursor += 2;
    if (!Need(im, (size_t)count * kLocalBytes, "local environments"))
        return false;
    Environment* env = im.env;
    ArrayReserveMore(&env->envArray, count);
    for (unsigned i = 0; i < count; ++i, im.cursor += kLocalBytes) {
        const uint8_t* p = im.cursor;
        EnvParams params = env->global.params;
        // The centre is signed, while the radii below are unsigned.
        params.centerX = (float)(int32_t)LoadLe32(p + 16);
        params.centerY = (float)(int32_t)LoadLe32(p + 20);
        const float inner = (float)LoadLe32(p + 24), outer = (float)LoadLe32(p + 28);
        // Radii are kept squared: 100 is stored as 10000. A polygon later replaces the centre and
        // outer radius, but not this one.
        params.innerRadiusSq = inner * inner;
        params.outerRadiusSq = outer * outer;
        if (!EnvImportParams(im, p, &params))
            return false;
        EnvParamsAddRefNames(&params);
        EnvRegion* region = new EnvRegion;
        region->params = params;
        region->index = env->global.index;
        region->queryStamp = env->global.queryStamp;
        region->tag = nullptr;
        ArrayAdd(&env->envArray, region);
    }
    return true;
}

// Needs the complete region array, since tags refer to regions by index.
bool ReadTags(Import& im) {
    if (!ReadTag(im, 11, "tags") || !Need(im, 2, "tags"))
        return false;
    const unsigned count = LoadLe16(im.cursor);
    im.cursor += 2;
    if (!Need(im, (size_t)count * kTagBytes, "tags"))
        return false;
    Environment* env = im.env;
    for (unsigned i = 0; i < count; ++i, im.cursor += kTagBytes) {
        const uint32_t tagValue = LoadLe16(im.cursor);
        const unsigned index = LoadLe16(im.cursor + 2);
        // Index 0xFFFF stands for the global environment and is kept as -1 in the tag.
        EnvRegion* region = &env->global;
        if (index != 0xFFFF) {
            if (index >= env->envArray.Count()) {
                LogMsg(LOG_ERROR,
                       u"Env: tag %u names environment %u of %u (tag->index < "
                       u"context->environment->envArray.Count())",
                       tagValue, index, env->envArray.Count());
                return false;
            }
            region = env->envArray[index];
        }
        EnvTag* tag = new EnvTag;
        tag->tag = tagValue;
        tag->index = index == 0xFFFF ? -1 : (int32_t)index;
        tag->flags = im.cursor[4] & ENV_TAG_DISABLED;
        HashLinkInit(&tag->link);
        env->tags.Add(tag, HashKeyDword(tagValue));
        // If several tags name one region, each goes into the hash but the region points to the
        // last.
        region->tag = tag;
    }
    return true;
}

bool ReadPolygons(Import& im) {
    // The tag is optional, so the cursor is put back when it is absent and the end tag can be read
    // from the same place.
    const uint8_t* before = im.cursor;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, im.cursor, im.end, 12, nullptr)) {
        im.cursor = before;
        return true;
    }
    if (!Need(im, 2, "polygons"))
        return false;
    const unsigned count = LoadLe16(im.cursor);
    im.cursor += 2;
    Environment* env = im.env;
    for (unsigned i = 0; i < count; ++i) {
        // Polygons vary in length, so each is checked in two steps: a 3-byte header with the point
        // count and region index, then 8 bytes for each point.
        if (!Need(im, 3, "polygons"))
            return false;
        const unsigned k = im.cursor[0];
        const unsigned index = LoadLe16(im.cursor + 1);
        im.cursor += 3;
        if (!Need(im, (size_t)k * 8, "polygons"))
            return false;
        // The global environment can't have a polygon: 0xFFFF has no special meaning here and is
        // beyond any 16-bit count of regions.
        if (index >= env->envArray.Count()) {
            LogMsg(LOG_ERROR,
                   u"Env: polygon %u names environment %u of %u (data->envIndex < "
                   u"context->environment->envArray.Count())",
                   i, index, env->envArray.Count());
            return false;
        }
        EnvRegion* region = env->envArray[index];
        // The centre of no points is no place: such a region would sit at the origin
        // and never weigh anything.
        if (!k && !region->polygon.Count()) {
            LogMsg(LOG_ERROR, u"Env: polygon %u of environment %u has no points", i, index);
            return false;
        }
        for (unsigned j = 0; j < k; ++j) {
            const MathVec2 point = {LoadFloat(im.cursor + 8 * j), LoadFloat(im.cursor + 8 * j + 4)};
            if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
                LogMsg(LOG_ERROR, u"Env: polygon %u of environment %u has a point that is not a number", i, index);
                return false;
            }
            // Points are added to those the region already has, so a second polygon for the same
            // region extends the first, and the circle below is computed again over all of them.
            ArrayAdd(&region->polygon, point);
        }
        im.cursor += (size_t)k * 8;
        MathVec2 centre;
        PointsBoundingCircle(region->polygon, &centre, &region->params.outerRadiusSq);
        region->params.centerX = centre.x;
        region->params.centerY = centre.y;
    }
    return true;
}

} // namespace

// names is a run of zero-terminated strings closed by an empty one. With null, the list is empty
// and any name index but 0xFFFF fails. On success the caller receives the environment.
Environment* EnvImport(uint32_t bytes, const void* data, const char16_t* names) {
    Import im;
    im.cursor = (const uint8_t*)data;
    // Null data gives an empty range, so the signature check fails without a read.
    im.end = im.cursor + (data ? bytes : 0);
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        im.names.push_back(name);

    Environment* env = new Environment;
    im.env = env;
    bool ok = false;
    if (!Need(im, 4, "signature") || LoadLe32(im.cursor) != ENV_CHUNK_SIGNATURE) {
        LogMsg(LOG_ERROR, u"Env: the chunk has no environment signature");
    } else if (im.cursor += 4, !Need(im, 4, "version") || (LoadLe32(im.cursor) & 0xFFFF) != ENV_CHUNK_VERSION) {
        LogMsg(LOG_ERROR, u"Env: the chunk's version is not %u", ENV_CHUNK_VERSION);
    } else {
        // For example, 0x00010010 is version 16 with a high half of 1, which selects 16-byte sky
        // entries; 0x00000010 selects 15.
        im.skyBytes = (LoadLe32(im.cursor) >> 16) >= 1 ? 16 : 15;
        im.cursor += 4;
        bool fields = true;
        for (unsigned t = 0; fields && t < TABLES; ++t)
            fields = ReadTable(im, t);
        // The order follows the chunk and the dependencies: rows need the tables, locals the
        // global params, tags and polygons the regions. The first failure stops the rest.
        fields = fields && ReadGlobal(im) && ReadLocals(im) && ReadTags(im) && ReadPolygons(im);
        (void)fields;
        // The end tag is read whatever happened before: a chunk that ends early never
        // has it at the cursor.
        ok = fields && MsChunkReadTag(MAP_STAGE_STRIP, im.cursor, im.end, 255, nullptr);
        // A failed field has logged its own line, so this one is kept for a chunk whose fields
        // were all read.
        if (fields && !ok)
            LogMsg(LOG_ERROR, u"Env: the chunk's end tag is missing");
    }
    if (ok)
        return env;
    EnvFree(env);
    return nullptr;
}
