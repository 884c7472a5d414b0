// GrLightLocal: the insides of lights and light zones, shared by the core's own files
// (render submission, models) and tests.
//
// A light holds one reference on its zone; a zone holds none on the lights that
// callers made, and one on each copy a clone made for it. The global and the current
// zone are plain pointers: a zone going away clears them.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Services/Partition/Partition.h"

#include <cstdint>

constexpr unsigned GR_LIGHT_SLOTS = 32;

// The twelve words command 29 carries after its slot, in order.
struct GrLightRecord {
    uint32_t type;
    float color[3];     // blue, green, red
    float secondary[3]; // blue, green, red
    float position[3];  // omni: position; directional: unit direction
    float nearDist;     // +infinity: unattenuated
    float farDist;
};
static_assert(sizeof(GrLightRecord) == 48);

class CIGrLight;

// What a zone's list and partition hold of a light (the partition's object).
struct IGrLightEntry {
    PartitionObject part; // at offset 0: the zone partition's object-record offset
    TLink link;           // in the zone's list
    CIGrLight* light;
};

class CIGrLightZone : public CHandleObject {
public:
    explicit CIGrLightZone(uint32_t flags);
    ~CIGrLightZone() override;

    uint32_t m_flags;
    TList<IGrLightEntry> m_lights{LIST_OFFSET(IGrLightEntry, link)}; // directional lights first
    Partition m_partition;
    bool m_hasPartition = false;
    float m_rect[4] = {}; // the rectangle and cell size the partition was made with
    uint32_t m_tilesPerCell = 0;
    uint32_t m_queryStamp = 0;
    TArray<CIGrLight*> m_owned; // copies a clone made, one reference each
};

class CIGrLight : public CHandleObject {
public:
    ~CIGrLight() override;

    bool IsOmni() const { return m_record.type == GR_LIGHT_OMNI; }

    CIGrLightZone* m_zone = nullptr;
    GrLightRecord m_record = {};
    uint32_t m_enabled = 1;
    uint32_t m_slot = 0;
    bool m_zoneOwned = false; // a clone's copy: owned by the zone, holding no reference on it
    IGrLightEntry m_entry;
};

CIGrLight* IGrLightDeref(HGrLight light);
CIGrLightZone* IGrLightZoneDeref(HGrLightZone zone); // null handle: null, no report
CIGrLightZone* GrLightZoneGetCurrentPtr();
CIGrLightZone* GrLightZoneGetGlobalPtr();
// A copy of the template with one reference held by the caller.
CIGrLightZone* IGrLightZoneClone(CIGrLightZone* zone);

// Gives every light touching the bound a back-end slot outside usedMask (queuing
// command 29 on queue 2 of the device for each slot newly taken): the extra zone's
// lights, the zone's (the current zone's when none), then the global zone's unless
// that zone is global or exclusive. 0 as soon as a light finds no slot.
int GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound& bound, int withOmni,
                  uint32_t* lightMask, uint32_t* usedMask);
// Every slot loses its owner, so every light is sent again when next used.
void GrLightForgetSlots();
// The last device went away: its back end's lights went with it, so the slots lose
// their owners and take their start-up order again. Which slot a light of the next
// device gets then depends on that device's draws alone, not on the devices before.
void GrLightResetSlots();
// The ambient word of draw batches: nothing sets it.
uint32_t GrLightGetBatchWord();
// Adds the frame's largest per-draw light count to counter 5 and starts over.
void GrLightEndFrame();

// The slot table, most recently used last (tests).
void GrLightGetSlotOrder(uint32_t order[GR_LIGHT_SLOTS]);
const CIGrLight* GrLightGetSlotOwner(unsigned slot);

void GrLightStartup();
void GrLightShutdown();
