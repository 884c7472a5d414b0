// Collision: the map's hand-drawn 2-D collision lines with their portal marks (the
// Collision chunk), read only while a map is converted, to hand them to the path builder
// ahead of the props' collision data; an ordinary load keeps an empty object.
//
// Guarantees: a body is either read whole or refused (null, nothing kept); no line holds
// more points than the body's total count; the points handed out form lines that each
// end with flag 0x02, and every portal opened is closed by the next point read, if any.
#pragma once

#include <cstdint>

template <class T>
class TArray;
struct PropCollisionPoint;
struct PropPortalPoint;
struct CollisionData;

// Body: {u32 signature, u8 version 0, u16 line count, u16 total point count}, then per
// line {u8 n, n x {i32 x, i32 y, u8 flags}}; flag 0x01 or 0x02 opens a portal that the
// next point read closes.
constexpr uint32_t COLL_SIGNATURE = 0xFA9A8550;
constexpr uint8_t COLL_VERSION = 0;
constexpr unsigned COLL_HEADER_BYTES = 9;
constexpr unsigned COLL_POINT_BYTES = 9;
constexpr uint16_t COLL_FIRST_PORTAL_ID = 0x8000;

CollisionData* CollCreate();
void CollDestroy(CollisionData* coll);
// parse 0: an empty object, the body unread; parse 1: the body's lines, or null for a
// body that does not hold what its header claims.
CollisionData* CollCreateFromData(uint32_t bytes, const void* data, int parse);
// Appends the lines as collision points (portal ids from 0x8000) and the portal points;
// a null object appends nothing.
void CollGetCollisionData(CollisionData* coll, TArray<PropCollisionPoint>* collisionPoints,
                          TArray<PropPortalPoint>* portalPoints);
