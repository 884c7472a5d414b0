// CineScript: the statement definitions and the stream parser (see CineScript.h).
#include "Game/Cinematic/CineScript.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

// Targets of the statement record (CineStoreField).
enum : uint8_t {
    // The letter picks the word of the record (A is w[0], D is w[3]) and the suffix picks the
    // conversion. T_A, T_A_14 and T_A_19 store alike, as do T_B, T_B_12 and T_B_13, and T_C and
    // T_C_15.
    T_KIND = 0,
    T_GROUP = 1,
    T_TIME = 2,
    T_A_FLOAT = 7,
    T_B_ANGLE16 = 8,
    T_C_ANGLE8 = 9,
    T_D = 10,
    T_A_ANGLE8 = 11,
    T_B_12 = 12,
    T_B_13 = 13,
    T_A_14 = 14,
    T_C_15 = 15,
    T_A = 16,
    T_B = 17,
    T_C = 18,
    T_A_19 = 19,
    T_B_FLOAT = 20,
    T_C_FLOAT = 21,
    T_D_FLOAT = 22,
    T_TRIGGER = 23,
};

constexpr CineFieldDef U8(uint8_t target) {
    return {CINE_FIELD_U8, target};
}
constexpr CineFieldDef U16(uint8_t target) {
    return {CINE_FIELD_U16, target};
}
constexpr CineFieldDef U32(uint8_t target) {
    return {CINE_FIELD_U32, target};
}
constexpr CineFieldDef Str(uint8_t target) {
    return {CINE_FIELD_STRING, target};
}

// The arguments after the common part, by id (the common part is added below).
struct ArgRow {
    // A row has at most four arguments: the four common fields come first and a definition holds
    // CINE_FIELDS_MAX, which is 8.
    uint8_t id;
    uint8_t count;
    CineFieldDef args[4];
};
// Arguments stand in stream order, because the parser reads them one after another. Ids 8 and 9
// are absent since DefTable sets them by hand; an id found in neither place stays undefined.
constexpr ArgRow kArgs[] = {
    {1, 1, {U32(T_A)}},
    {10, 1, {U16(T_A)}},
    {11, 1, {U16(T_A)}},
    {12, 2, {U16(T_A), U8(T_B)}},
    {13, 3, {U8(T_A), U8(T_B), U16(T_C)}},
    {14, 2, {U32(T_A), U8(T_B)}},
    {15, 3, {U32(T_A), U32(T_B), U8(T_C)}},
    {16, 2, {U32(T_A), U8(T_B)}},
    {17, 3, {U32(T_A), U32(T_B), U8(T_C)}},
    {18, 2, {U32(T_A), U8(T_B)}},
    {19, 3, {U32(T_A), U32(T_B), U8(T_C)}},
    {20, 3, {U16(T_A), U16(T_B), U16(T_C)}},
    {21, 2, {U8(T_A), U32(T_B)}},
    {22, 3, {U8(T_A), U8(T_B), U32(T_C)}},
    {23, 4, {U16(T_A_FLOAT), U16(T_B_ANGLE16), U8(T_C_ANGLE8), U8(T_D)}},
    {24, 1, {U8(T_D)}},
    {25, 2, {U8(T_A_ANGLE8), U8(T_B_12)}},
    {26, 1, {U8(T_B_12)}},
    {27, 1, {U32(T_A)}},
    {28, 0, {}},
    {29, 2, {U8(T_A_14), U8(T_B_13)}},
    {30, 2, {U8(T_A_14), U8(T_B_13)}},
    {31, 3, {U8(T_A_14), U8(T_B_13), U8(T_C_15)}},
    {32, 1, {U8(T_B_13)}},
    {33, 1, {U8(T_A_14)}},
    {34, 2, {Str(T_A), U8(T_B)}},
    {37, 3, {U32(T_A), U8(T_B), U16(T_C)}},
    {40, 2, {U32(T_A), Str(T_B)}},
    {41, 3, {U32(T_A), Str(T_B), Str(T_C)}},
    {44, 2, {U32(T_A), U8(T_B)}},
    {50, 2, {U32(T_A), U32(T_B)}},
    {51, 2, {U32(T_A), U32(T_B)}},
    {52, 3, {U32(T_A), U32(T_B), U32(T_C)}},
    {53, 3, {U32(T_A), U32(T_B), U32(T_C)}},
    {54, 1, {U32(T_A)}},
    {55, 2, {U32(T_A), U32(T_B)}},
    {56, 2, {U32(T_A), U32(T_B)}},
    {57, 3, {U32(T_A), U32(T_B), U8(T_C)}},
    {58, 2, {U32(T_A), U32(T_B)}},
    {76, 3, {Str(T_A), Str(T_B), U16(T_C)}},
    {82, 1, {U16(T_A)}},
    {83, 1, {U8(T_A)}},
    {84, 2, {U8(T_A), U8(T_B)}},
    {85, 1, {U16(T_A)}},
    {86, 3, {U8(T_A), U8(T_B), U8(T_C)}},
    {89, 1, {U8(T_A)}},
    {90, 1, {U8(T_A)}},
};

// Filled during constant evaluation, so a row whose id lies past the table fails the build. Ids
// without a row keep fieldCount 0, which CineScriptParse treats as bad data.
struct DefTable {
    CineStatementDefRec defs[CINE_STATEMENTS] = {};
    constexpr DefTable() {
        for (const ArgRow& row : kArgs) {
            CineStatementDefRec& d = defs[row.id];
            // Field 0 is the id byte itself, at which the parser has only peeked. It must stay
            // first, so that reading it also moves the stream on.
            d.fields[0] = U8(T_KIND);
            d.fields[1] = U8(T_TRIGGER);
            d.fields[2] = U8(T_GROUP);
            d.fields[3] = U32(T_TIME);
            for (uint8_t i = 0; i < row.count; ++i)
                d.fields[4 + i] = row.args[i];
            d.fieldCount = (uint8_t)(4 + row.count);
        }
        // Named points carry no common part: key, then the coordinates as floats.
        defs[8] = {5, {U8(T_KIND), U8(T_D), U32(T_A_FLOAT), U32(T_B_FLOAT), U32(T_C_FLOAT)}};
        // Statement 9 brings no z; the parser asks the map for the altitude at x and y.
        defs[9] = {4, {U8(T_KIND), U8(T_D), U32(T_A_FLOAT), U32(T_B_FLOAT)}};
    }
};
constexpr DefTable kDefs;

const CineStatementDefRec kNoDef = {};

// A reader over the stream that never passes its end.
struct Reader {
    // Reader keeps at <= bytes, so bytes - at cannot wrap. A failed Read changes neither at nor
    // the caller's value.
    const uint8_t* data;
    uint32_t bytes;
    uint32_t at;
    bool Read(uint32_t width, uint32_t* value) {
        if (bytes - at < width)
            return false;
        uint32_t v = 0;
        // Values are little-endian whatever the host's order or alignment: the bytes 34 12 (hex)
        // read with width 2 give 0x1234.
        for (uint32_t i = 0; i < width; ++i)
            v |= (uint32_t)data[at + i] << (8 * i);
        at += width;
        *value = v;
        return true;
    }
};

// Reads a zero-terminated UTF-16 text into the pool; false when cut short or not a
// valid coded text (an empty text is no text and passes).
bool ReadString(Reader* r, std::vector<char16_t>* pool, uint32_t* offset) {
    const size_t start = pool->size();
    for (;;) {
        uint32_t unit;
        // A text cut short is taken out of the pool again, so the pool holds no text without its
        // terminator.
        if (!r->Read(2, &unit)) {
            pool->resize(start);
            return false;
        }
        pool->push_back((char16_t)unit);
        if (!unit)
            break;
    }
    // The count includes the terminator, so 1 means an empty text. That one skips validation and
    // its offset points at a lone zero.
    const unsigned words = (unsigned)(pool->size() - start);
    if (words > 1 && !TextValidateCoded(pool->data() + start, words)) {
        pool->resize(start);
        return false;
    }
    *offset = (uint32_t)start;
    return true;
}

} // namespace

const CineStatementDefRec* CineStatementDef(uint32_t statement) {
    ASSERTMSG(statement < CINE_STATEMENTS, "statement < CINE_STATEMENTS");
    return statement < CINE_STATEMENTS ? &kDefs.defs[statement] : &kNoDef;
}

float CineWordFloat(uint32_t word) {
    float f;
    memcpy(&f, &word, 4);
    return f;
}

uint32_t CineFloatWord(float value) {
    uint32_t w;
    memcpy(&w, &value, 4);
    return w;
}

// Brings an angle into (-pi, pi]. The remainder lies strictly within two pi of zero, so one
// correction is enough: 4.712 (270 degrees) becomes -1.571. An infinite or NaN angle gives 0,
// which keeps it out of the camera's sums.
float CineReduceAngle(float radians) {
    if (!std::isfinite(radians))
        return 0.0f;
    float a = std::fmod(radians, 2.0f * kPi);
    if (a > kPi)
        a -= 2.0f * kPi;
    else if (a <= -kPi)
        a += 2.0f * kPi;
    return a;
}

float CineAngleFromDegrees(int32_t degrees) {
    return CineReduceAngle((float)degrees * kPi / 180.0f);
}

bool CineStoreField(CineStatement* s, uint32_t targetField, uint32_t value) {
    switch (targetField) {
    case T_KIND: s->kind = value; break;
    case T_TRIGGER: s->trigger = value; break;
    case T_GROUP: s->group = value; break;
    // Milliseconds, taken as signed: 1500 is stored as 1.5 seconds.
    case T_TIME: s->time = (float)(int32_t)value / 1000.0f; break;
    case T_A:
    case T_A_14:
    case T_A_19: s->w[0] = value; break;
    case T_B:
    case T_B_12:
    case T_B_13: s->w[1] = value; break;
    case T_C:
    case T_C_15: s->w[2] = value; break;
    case T_D: s->w[3] = value; break;
    // Converts a signed whole number to a float; it does not reinterpret bits. 0xffffffff from a
    // 32-bit field gives -1, while a 16-bit field arrives zero-extended and so cannot be negative.
    case T_A_FLOAT: s->w[0] = CineFloatWord((float)(int32_t)value); break;
    // The narrowing cast restores the sign that Reader dropped: byte 0xA6 is 166 unsigned but -90
    // degrees here, stored as -1.571.
    case T_A_ANGLE8: s->w[0] = CineFloatWord(CineAngleFromDegrees((int8_t)value)); break;
    case T_B_ANGLE16: s->w[1] = CineFloatWord(CineAngleFromDegrees((int16_t)value)); break;
    case T_B_FLOAT: s->w[1] = CineFloatWord((float)(int32_t)value); break;
    case T_C_ANGLE8: s->w[2] = CineFloatWord(CineAngleFromDegrees((int8_t)value)); break;
    case T_C_FLOAT: s->w[2] = CineFloatWord((float)(int32_t)value); break;
    case T_D_FLOAT: s->w[3] = CineFloatWord((float)(int32_t)value); break;
    default:
        LogMsgAnsi(LOG_ERROR, "Cinematic: No valid case for switch variable 'def->targetField' (%u)", targetField);
        return false;
    }
    return true;
}

// Reads the flag byte, then looks up each id and stores its fields one by one. Stopping early
// leaves complete false but keeps the statements, points and texts gathered so far.
void CineScriptParse(const uint8_t* data, uint32_t bytes, CineParsed* out) {
    *out = CineParsed();
    Reader r = {data, bytes, 0};
    uint32_t flagByte = 0;
    if (!bytes) {
        out->complete = true;
        return;
    }
    r.Read(1, &flagByte);
    while (r.at < bytes) {
        // Peeks without advancing; the definition's first field reads the same byte again. That
        // guarantees that each pass consumes at least one byte.
        const uint32_t id = data[r.at];
        const CineStatementDefRec* def = id < CINE_STATEMENTS ? CineStatementDef(id) : &kNoDef;
        if (!def->fieldCount) {
            LogMsgAnsi(LOG_ERROR, "Invalid cinematic script received");
            return;
        }
        // Starts zeroed, so a trigger that did not travel and words the definition does not fill
        // read as 0.
        CineStatement s = {};
        bool ok = true;
        for (uint32_t i = 0; ok && i < def->fieldCount; ++i) {
            const CineFieldDef& f = def->fields[i];
            // The trigger travels only when the flag byte says the script has triggers.
            if (f.targetField == T_TRIGGER && !flagByte)
                continue;
            uint32_t value = 0;
            // For a text, the value stored is its offset in out->pool, so the words stay valid
            // when the pool's memory moves.
            ok = f.width == CINE_FIELD_STRING ? ReadString(&r, &out->pool, &value) : r.Read(f.width, &value);
            if (ok)
                ok = CineStoreField(&s, f.targetField, value);
        }
        if (!ok) {
            LogMsgAnsi(LOG_ERROR, "Invalid cinematic script received");
            return;
        }
        // Points go to the map under the key in w[3] and never reach the statement list. A later
        // point with the same key replaces the earlier one.
        if (s.kind == 8 || s.kind == 9) {
            CinePoint p = {CineWordFloat(s.w[0]), CineWordFloat(s.w[1]), CineWordFloat(s.w[2])};
            if (s.kind == 9)
                p.z = MapGetAltitude(MapPoint{p.x, p.y, 0, 0}, 0.0f);
            out->points[s.w[3]] = p;
            continue;
        }
        out->statements.push_back(s);
    }
    out->complete = true;
}
