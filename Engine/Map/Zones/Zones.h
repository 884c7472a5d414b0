// Zones: the map's ground cover. A zone set holds the zone polygons of a map with their
// definitions (layers of models, radius, spacing, density, pattern), the cluster and
// prop model tables, each zone's 2-D BSP tree and coverage grid, and the zone map that
// keeps the instances near the camera.
//
// Guarantees: the Zones chunk is read with every read bounded by the body and the
// dependency-name block; a chunk that fails any check gives no zone set (nothing
// half-built escapes) and a conversion that fails appends nothing usable. The same
// chunk always gives the same zones, BSP trees and coverage grids. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct MapParams;
struct Environment;
struct TrnTerrain;

namespace IZones {
class CZoneSet;
}
typedef IZones::CZoneSet ZoneSet;

constexpr unsigned ZONE_LEVEL_COUNT = 5;
constexpr uint32_t ZONE_CHUNK_MAGIC = 0x59220320;
constexpr uint32_t ZONE_CHUNK_VERSION = 10;

// An empty client zone set over the map rectangle (zone map and partition grid built).
ZoneSet* ZnCreate(const MapParams* params, uint32_t flags);
// A client zone set from a Bloated Zones body and its dependency names (NUL-terminated
// names ending with an empty one, or null); null (logged) when any section fails.
ZoneSet* ZnCreateFromData(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                          const char16_t* names);
// Appends the Bloated form of a Stripped Zones body to buffer: 1, or 0 (logged) with the
// buffer's appended bytes left for the caller to drop.
int ZnBloatData(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data, TArray<uint8_t>* buffer);
void ZnDestroy(ZoneSet* zones);

void ZnSetTerrain(void* zones, TrnTerrain* terrain);
void ZnSetEnvironment(void* zones, Environment* environment);
void ZnSetActive(void* zones, unsigned active);
// The density factor of zone sets created from now on: max(q, 1).
void ZnSetDensity(unsigned density);
unsigned ZnGetDensity();

// What the map and its tests may read back.
TrnTerrain* ZnGetTerrain(const ZoneSet* zones);
Environment* ZnGetEnvironment(const ZoneSet* zones);
unsigned ZnGetActive(const ZoneSet* zones);
