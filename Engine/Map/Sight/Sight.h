// Sight: a map's line-of-sight data (the placements whose models carry collision solids,
// the solids, and a k-d tree over the placements' x-y extents) and the line query on it.
//
// The data comes from the archive, which can be corrupt: the import checks every offset
// and index the query will follow (nodes, children, placement indices, models, solids,
// planes) and refuses the chunk otherwise, so a loaded object never makes the query read
// outside its blobs or walk without end. One query at a time per object; nothing locks.
#pragma once

#include <cstdint>

template <class T>
class TArray;
struct MsProgress;
struct MapParams;

struct StSight; // the map's sight object
typedef StSight SightData;

// ---- stored form ----------------------------------------------------------------------------------
constexpr uint32_t ST_MAGIC = 0x53474854;
constexpr uint32_t ST_VERSION = 2;
constexpr unsigned ST_PLACEMENT_BYTES = 56;
enum : unsigned {
    ST_TAG_NODES = 0,
    ST_TAG_PLACEMENTS = 1,
    ST_TAG_MODELS = 2,
    ST_TAG_END = 255,
};
// Solid flags: 1 and 2 count only in that placement state; 4 and 8 the query classes.
enum : uint32_t {
    ST_SOLID_STATE_1 = 1,
    ST_SOLID_STATE_2 = 2,
    ST_SOLID_CLASS_MASK = 0xC,
};

// A sight object over no placements (a new map).
SightData* StCreate(const uint32_t key[4], const MapParams* params);
// A sight object from the bloated chunk; null, with one log line, when it is malformed.
SightData* StCreateFromData(const uint32_t key[4], const MapParams* params, uint32_t bytes, const void* body);
void StDestroy(SightData* sight); // null allowed
// Appends the bloated chunk made from the stripped one and the map's props and zones; 0 on
// failure, the buffer then as it was.
int StBloatData(const MapParams* params, uint32_t flags, uint32_t bytes, const void* body, void* props, void* zones,
                MsProgress* progress, TArray<uint8_t>* out);
// 1 when the segment is blocked for the query classes in mask (0 means 8), with the
// fraction along it of the first block in *fraction; 0 otherwise. radius > 0 sweeps a
// sphere of that radius.
int StQueryLine(SightData* sight, const float from[3], const float to[3], uint32_t mask, float* fraction,
                float radius);
// Sets the state (1 or 2) of the placement with that key; unknown keys change nothing.
void StSetPlacementState(SightData* sight, uint32_t key, uint32_t state);

// ---- the builder's seam ---------------------------------------------------------------------------
// Appends the three blobs (nodes, placements, models) a map's props and zones make, each
// to its own array; 0 on failure. The built-in one is the sight builder (StBuild.h).
typedef int (*StBuildProc)(const MapParams* params, void* props, void* zones, MsProgress* progress,
                           TArray<uint8_t>* nodes, TArray<uint8_t>* placements, TArray<uint8_t>* models);
void StSetBuildSeam(StBuildProc build); // null restores the built-in one

// ---- tests ----------------------------------------------------------------------------------------
// Placements tested with the solid tests since the object was made.
uint64_t StTestedPlacements(const SightData* sight);
// Sets the running query number (stamps are kept), to reach its wrap quickly.
void StSetQueryNumber(SightData* sight, uint32_t number);
// A procedure that answers every StQueryLine of a sight object in place of its solids, so
// the map's callers' tests can script a blocked line and see each query; null: the solids.
typedef int (*StQueryProc)(const float from[3], const float to[3], uint32_t mask, float* fraction, float radius);
void StSetQuerySeam(StQueryProc proc);
