// CineScript: the cinematic script stream the game server sends in pieces, and the
// statement definitions that say how each statement's fields are read.
//
// A stream is one flag byte and then statements until the data ends. The parser never
// reads past the bytes it is given: a statement cut short, an id without a definition
// or a text that is not a valid coded string ends the parse, and every statement read
// before it is kept (the caller plays what arrived intact).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

constexpr uint32_t CINE_STATEMENTS = 95;
constexpr uint32_t CINE_FIELDS_MAX = 8;

// A field's width in the stream.
enum : uint8_t {
    CINE_FIELD_U8 = 1,
    CINE_FIELD_U16 = 2,
    CINE_FIELD_U32 = 4,
    CINE_FIELD_STRING = 0x80, // a zero-terminated coded text; its value is its offset in the pool
};

struct CineFieldDef {
    uint8_t width;
    uint8_t targetField; // where the value goes in the statement record (CineStoreField)
};

// fieldCount 0: the id has no definition.
struct CineStatementDefRec {
    uint8_t fieldCount;
    CineFieldDef fields[CINE_FIELDS_MAX];
};

// The statement's definition, with the common part (id, trigger, group, time) first.
// Asserts "statement < CINE_STATEMENTS" and answers the empty definition then.
const CineStatementDefRec* CineStatementDef(uint32_t statement);

// One statement: words 4 to 7 hold raw values or floats, as the target says.
struct CineStatement {
    uint32_t kind;
    uint32_t trigger;
    uint32_t group;
    float time; // seconds
    uint32_t w[4];
};
static_assert(sizeof(CineStatement) == 32);

float CineWordFloat(uint32_t word);
uint32_t CineFloatWord(float value);
// Whole degrees to radians in (-pi, pi].
float CineAngleFromDegrees(int32_t degrees);
float CineReduceAngle(float radians);
// Stores a field's value by its target; false (and a log line) for an unknown target.
bool CineStoreField(CineStatement* statement, uint32_t targetField, uint32_t value);

struct CinePoint {
    float x, y, z;
};

struct CineParsed {
    std::vector<CineStatement> statements; // in stream order, points excluded
    std::map<uint32_t, CinePoint> points;  // statements 8 and 9, by key
    std::vector<char16_t> pool;            // every text, zero-terminated, by offset
    bool complete = false;                 // false: the parse stopped at bad data
};

// Parses a whole stream; an empty stream gives an empty, complete script.
void CineScriptParse(const uint8_t* data, uint32_t bytes, CineParsed* out);
