// Locations: the map's two lists of named points (the Locations chunk), loaded, converted
// and kept with the map as read; nothing else in the client reads them.
//
// Guarantees: a body is read whole or refused (null; the bloat leaves the caller's
// buffer as it was); only tags 0, 1 and 0xFF are accepted, and every record is checked
// against its field before it is read.
#pragma once

#include <cstdint>

template <class T>
class TArray;
struct Locations;

// Body: {u32 signature, u32 version 0}, then tagged fields: 0 (list 0), 1 (list 1) and
// 0xFF (end). A list is {u16 count, count records}: Stripped records are 11 bytes
// {f32 x, f32 y, u8 angle, u16 value}, Bloated ones 16 bytes {f32 x, y, angle, value}.
constexpr uint32_t LOC_SIGNATURE = 0x090923F8;
constexpr uint32_t LOC_VERSION = 0;
constexpr unsigned LOC_HEADER_BYTES = 8;
constexpr unsigned LOC_LISTS = 2;
constexpr unsigned LOC_STRIPPED_RECORD_BYTES = 11;
constexpr unsigned LOC_RECORD_BYTES = 16;
constexpr float LOC_ANGLE_STEP = 0.024543693f;  // the float nearest 2pi/256
constexpr float LOC_VALUE_STEP = 0.99998474f;   // 65,535/65,536

struct LocRecord {
    float x, y;
    float angle; // radians
    float value;
};
static_assert(sizeof(LocRecord) == LOC_RECORD_BYTES);

Locations* LocCreate();
void LocDestroy(Locations* locations);
// The lists of a Bloated body, or null (logged) when it is malformed.
Locations* LocCreateFromData(uint32_t bytes, const void* data);
// Appends the Bloated body of a Stripped one: 1, or 0 (logged) with buffer as it was.
int LocBloatData(uint32_t bytes, const void* data, TArray<uint8_t>* buffer);
// The records of list 0 or 1 and their count.
const LocRecord* LocGetList(const Locations* locations, unsigned list, unsigned* count);
