// GrLight: lights, light zones and the 32 back-end light slots.
//
// A zone lists its lights (directional ones first) and, once it has bounds, keeps
// its ranged omni lights in a partition grid so a draw looks only at nearby ones.
// A draw's touching lights get back-end slots; a light's values are queued to the
// back end (command 29) only when it takes a slot it did not hold, and any change
// to a light gives up its slot so the next draw sends it again. Slots are matched
// by light identity: a destroyed light leaves its slot without an owner, so a new
// light at the same address is never taken for it.
//
// Game thread only; nothing here is locked.
#include "Engine/Gr/GrLightLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrLocal.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

namespace {

// Marks a light without range limits. NewLight puts it in both distances. An infinite far distance
// keeps the light out of the partition grid, and an infinite near distance skips the bound test in
// SelectLight.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

// One back-end light slot. The number equals the index in s_slots, and the owner is a plain
// uncounted pointer that ~CIGrLight clears through Invalidate.
struct LightSlot {
    uint32_t number;
    CIGrLight* owner;
    TLink link;
};

LightSlot s_slots[GR_LIGHT_SLOTS];
TList<LightSlot> s_slotOrder(LIST_OFFSET(LightSlot, link)); // least recently used first
// Both zone pointers are uncounted. The zone destructor resets whichever of them points at the
// dying zone.
CIGrLightZone* s_globalZone;
CIGrLightZone* s_currentZone;
uint32_t s_maxLightsThisFrame;

// Takes the lowest byte first, ignores the top byte and does not clamp. For example 0x00FF8040 at
// intensity 2 gives about 0.502, 1.004 and 2.0.
void ColorWords(float out[3], uint32_t color, float intensity) {
    for (int i = 0; i < 3; ++i)
        out[i] = intensity * (float)((color >> (8 * i)) & 0xFF) / 255.0f;
}

// A change to the light's record: its slot no longer holds what the back end has.
void Invalidate(CIGrLight* light) {
    // m_slot is only a hint, since another light may have taken the slot since. The owner
    // comparison decides whether this light still holds it.
    LightSlot& slot = s_slots[light->m_slot];
    if (slot.owner != light)
        return;
    slot.owner = nullptr;
    s_slotOrder.LinkAfter(&slot); // least recently used end
}

// Takes the light out of the list and the grid, whichever holds it. The tag test limits
// PartitionRemove to entries that really are in the grid.
void Unplace(CIGrLight* light) {
    light->m_entry.link.Unlink();
    if (light->m_zone && light->m_zone->m_hasPartition && light->m_entry.part.tags.Head())
        PartitionRemove(&light->m_zone->m_partition, &light->m_entry);
}

bool InPartition(const CIGrLight* light, const CIGrLightZone* zone) {
    return light->IsOmni() && zone->m_hasPartition && light->m_record.farDist != UNATTENUATING_NEAR_DIST;
}

// Puts an enabled light where draws look for it: its zone's partition (a ranged omni
// light of a zone with bounds) or its zone's list.
void Place(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    // A disabled light sits in neither list nor grid, so draws need no enabled test of their own.
    if (!light->m_enabled) {
        Unplace(light);
        return;
    }
    if (InPartition(light, zone)) {
        PartitionUpdateCircle(&zone->m_partition, &light->m_entry, light->m_record.position[0],
                              light->m_record.position[1], light->m_record.farDist);
        light->m_entry.link.Unlink();
        return;
    }
    // Reached when a gridded light no longer qualifies, for example after its far distance went
    // from 50 to infinity. Without the removal it would be found through both the grid and the
    // list.
    if (zone->m_hasPartition && light->m_entry.part.tags.Head())
        PartitionRemove(&zone->m_partition, &light->m_entry);
    // Directional lights go to the head and the others to the tail. SelectFromZone walks from the
    // head, so directional lights claim slots first when they run short.
    if (light->m_record.type == GR_LIGHT_DIRECTIONAL)
        zone->m_lights.LinkAfter(&light->m_entry);
    else
        zone->m_lights.LinkBefore(&light->m_entry);
}

CIGrLight* NewLight(CIGrLightZone* zone, unsigned type, uint32_t color, float intensity) {
    CIGrLight* light = new CIGrLight;
    light->m_entry.light = light;
    light->m_zone = zone;
    // The light keeps its zone alive; ~CIGrLight gives this reference back unless m_zoneOwned is
    // set.
    HandleObjectAddRef(zone);
    light->m_record.type = type;
    ColorWords(light->m_record.color, color, intensity);
    light->m_record.nearDist = UNATTENUATING_NEAR_DIST;
    light->m_record.farDist = UNATTENUATING_NEAR_DIST;
    Place(light);
    return light;
}

HGrLight LightHandle(CIGrLight* light) {
    return (HGrLight)GrHandleCreate(light, "HGrLight", GR_KEY_LIGHT);
}

// Walks the lights tagged in the cells of the zone's last query, each once however
// many cells hold it (by the zone's query stamp), until fn answers false.
template <class Fn>
bool WalkQueryResult(CIGrLightZone* zone, Fn fn) {
    // A light tagged in four cells is met four times. With the stamp going from 7 to 8, the first
    // meeting writes 8 into the entry and the other three see 8 and skip it.
    const uint32_t stamp = ++zone->m_queryStamp;
    for (PartitionCell* cell : zone->m_partition.m_result)
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            IGrLightEntry* entry = (IGrLightEntry*)tag->object;
            if (entry->part.stamp == stamp)
                continue;
            entry->part.stamp = stamp;
            if (!fn(entry->light))
                return false;
        }
    return true;
}

// Calls fn for every light tagged in the zone's partition, once each.
template <class Fn>
void ForEachPartitionLight(CIGrLightZone* zone, Fn fn) {
    if (!zone->m_hasPartition)
        return;
    PartitionQueryRect(&zone->m_partition, zone->m_partition.m_fullRect);
    // Lights are collected first because fn may call Place, which changes the very tag lists the
    // walk is following.
    TArray<CIGrLight*> found;
    WalkQueryResult(zone, [&found](CIGrLight* light) {
        ArrayAdd(&found, light);
        return true;
    });
    // The walk is over before fn may re-tag a light.
    for (CIGrLight* light : found)
        fn(light);
}

// The light's slot, taking the least recently used one outside usedMask when it
// holds none; GR_LIGHT_SLOTS when every free slot is used by this batch.
unsigned AssignSlot(CIGrLight* light, uint32_t usedMask, uint32_t deviceId) {
    LightSlot* held = &s_slots[light->m_slot];
    // A light that still owns its slot only moves to the most recently used end. Nothing is
    // queued, because every change to the record goes through Invalidate and would have cleared
    // the owner.
    if (held->owner == light) {
        s_slotOrder.LinkBefore(held);
        return held->number;
    }
    LightSlot* slot = s_slotOrder.Head();
    // Slots already given out in this batch must keep their values until it is drawn, so they are
    // passed over. With all 32 bits set, a further light that holds no slot gets GR_LIGHT_SLOTS.
    while (slot && (usedMask & (1u << slot->number)))
        slot = s_slotOrder.Next(slot);
    if (!slot)
        return GR_LIGHT_SLOTS;
    // The former owner is not told. Its m_slot goes stale, and its next AssignSlot sees a
    // different owner and takes a slot afresh.
    slot->owner = light;
    s_slotOrder.LinkBefore(slot);
    light->m_slot = slot->number;
    if (CIGrDevice* device = GrDeviceDerefId(deviceId))
        if (uint8_t* cmd = GrDeviceQueueCmd(device, 2, DDI_CMD_LIGHT, DdiLight::SIZE)) {
            DdiPutU32(cmd, DdiLight::SLOT, slot->number);
            DdiPutU32(cmd, DdiLight::KIND, light->m_record.type);
            // Reads VALUE_COUNT consecutive floats starting at the colour, so the order of the
            // fields in the record is also the order in the command. Reordering the record changes
            // what the back end receives.
            const float* values = light->m_record.color;
            for (unsigned i = 0; i < DdiLight::VALUE_COUNT; ++i)
                DdiPutF32(cmd, DdiLight::VALUES + 4 * i, values[i]);
        }
    return slot->number;
}

// The arguments of one GrLightSelect call, bundled so they can pass through the zone walks. The
// two masks point at the caller's words and are updated as lights are accepted.
struct Selection {
    uint32_t deviceId;
    const GrBound* bound;
    int withOmni;
    uint32_t* lightMask;
    uint32_t* usedMask;
};

// False when the light touches the bound and finds no slot.
bool SelectLight(CIGrLight* light, const Selection& s) {
    // A light that is left out counts as success; only running out of slots stops the selection.
    if (light->IsOmni() && !s.withOmni)
        return true;
    // Lights with an infinite near distance reach everything. This also keeps directional lights
    // away from the box test, where their position fields hold a direction and not a point.
    if (light->m_record.nearDist != UNATTENUATING_NEAR_DIST) {
        const float* p = light->m_record.position;
        const float f = light->m_record.farDist;
        // The light's range is tested as a cube around its position: x = 10 with far distance 4
        // covers 6 to 14. It is coarser than a sphere, so a light near a corner may be accepted
        // without reaching the bound.
        const float lo[3] = {p[0] - f, p[1] - f, p[2] - f}, hi[3] = {p[0] + f, p[1] + f, p[2] + f};
        if (!GrBoundOverlapsBox(*s.bound, lo, hi))
            return true;
    }
    const unsigned slot = AssignSlot(light, *s.usedMask, s.deviceId);
    if (slot >= GR_LIGHT_SLOTS)
        return false;
    *s.lightMask |= 1u << slot;
    *s.usedMask |= 1u << slot;
    return true;
}

bool SelectFromZone(CIGrLightZone* zone, const Selection& s) {
    for (IGrLightEntry* e = zone->m_lights.Head(); e; e = zone->m_lights.Next(e)) {
        CIGrLight* light = e->light;
        // Place keeps this rule: in a zone with bounds, a ranged omni light belongs in the grid.
        // Found in the list as well, it would be visited twice.
        ASSERTMSG(!zone->m_hasPartition || !light->IsOmni() || light->m_record.farDist == UNATTENUATING_NEAR_DIST,
                  "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
        if (!SelectLight(light, s))
            return false;
    }
    if (!zone->m_hasPartition || !s.withOmni)
        return true;
    const GrBound& b = *s.bound;
    // The grid covers only x and y, so the bounding sphere becomes a square: centre (10, 20) with
    // radius 5 gives 5, 15, 15, 25. Height is left to the box test in SelectLight.
    const float square[4] = {b.centre[0] - b.m_sphereRadius, b.centre[1] - b.m_sphereRadius,
                             b.centre[0] + b.m_sphereRadius, b.centre[1] + b.m_sphereRadius};
    uint32_t cells[4];
    PartitionRectToCells(&zone->m_partition, square, cells);
    PartitionQueryRect(&zone->m_partition, cells);
    return WalkQueryResult(zone, [&s](CIGrLight* light) { return SelectLight(light, s); });
}

void MakePartition(CIGrLightZone* zone, const float rect[4], uint32_t tilesPerCell) {
    PartitionInit(&zone->m_partition);
    // Tells the partition where its own record lies inside an entry. WalkQueryResult relies on
    // this when it casts a tag's object back to IGrLightEntry.
    zone->m_partition.m_objectOffset = (int)offsetof(IGrLightEntry, part);
    PartitionCreate(&zone->m_partition, rect, tilesPerCell);
    zone->m_hasPartition = true;
    // The rectangle and cell size are kept so that IGrLightZoneClone can build an equal grid.
    for (int i = 0; i < 4; ++i)
        zone->m_rect[i] = rect[i];
    zone->m_tilesPerCell = tilesPerCell;
}

void DropPartition(CIGrLightZone* zone) {
    if (!zone->m_hasPartition)
        return;
    PartitionClear(&zone->m_partition);
    PartitionDestroy(&zone->m_partition);
    zone->m_hasPartition = false;
}

// Creates the global zone on first use and makes it current if no zone is selected. The zone
// starts without a counted owner here; the light created in it adds the reference.
CIGrLightZone* GlobalZone() {
    if (!s_globalZone)
        s_globalZone = new CIGrLightZone(0);
    if (!s_currentZone)
        s_currentZone = s_globalZone;
    return s_globalZone;
}

} // namespace

// ---- objects -----------------------------------------------------------------------------------

CIGrLightZone::CIGrLightZone(uint32_t flags) : m_flags(flags) {
    PartitionInit(&m_partition);
}

CIGrLightZone::~CIGrLightZone() {
    if (s_globalZone == this) {
        s_globalZone = nullptr;
        if (s_currentZone == this)
            s_currentZone = nullptr;
    }
    // Draws that name no zone fall back to the global zone when the selected one is destroyed.
    if (s_currentZone == this)
        s_currentZone = s_globalZone;
    // The copies a clone made go first: they leave the partition as they go.
    for (CIGrLight* light : m_owned)
        HandleObjectRelease(light);
    ArrayClear(&m_owned);
    DropPartition(this);
    m_lights.UnlinkAll();
}

CIGrLight::~CIGrLight() {
    // Must come before the zone is released, since it works on the zone's partition and that
    // release may be the one that destroys the zone.
    Unplace(this);
    Invalidate(this);
    if (m_zone && !m_zoneOwned)
        HandleObjectRelease(m_zone);
    m_zone = nullptr;
}

CIGrLight* IGrLightDeref(HGrLight light) {
    CIGrLight* ptr = (CIGrLight*)HandleGetObject(light, GR_KEY_LIGHT);
    ASSERT(ptr);
    return ptr;
}

CIGrLightZone* IGrLightZoneDeref(HGrLightZone zone) {
    return (CIGrLightZone*)HandleGetObject(zone, GR_KEY_LIGHT_ZONE);
}

CIGrLightZone* GrLightZoneGetCurrentPtr() {
    return s_currentZone;
}

CIGrLightZone* GrLightZoneGetGlobalPtr() {
    return s_globalZone;
}

// ---- lights ------------------------------------------------------------------------------------

HGrLight GrLightCreate(unsigned type, uint32_t color, float intensity) {
    ASSERT(type < GR_LIGHTTYPES);
    // Tested again after the assertion so that a bad type is still refused where assertions do not
    // stop the program.
    if (type >= GR_LIGHTTYPES)
        return nullptr;
    return LightHandle(NewLight(GlobalZone(), type, color, intensity));
}

HGrLight GrLightCreateInZone(HGrLightZone zone, unsigned type, uint32_t color, float intensity) {
    ASSERT(type < GR_LIGHTTYPES);
    CIGrLightZone* zonePtr = IGrLightZoneDeref(zone);
    ASSERT(zonePtr);
    if (type >= GR_LIGHTTYPES || !zonePtr)
        return nullptr;
    return LightHandle(NewLight(zonePtr, type, color, intensity));
}

void GrLightSetColor(HGrLight light, uint32_t color, float intensity) {
    if (CIGrLight* ptr = IGrLightDeref(light)) {
        ColorWords(ptr->m_record.color, color, intensity);
        Invalidate(ptr);
    }
}

void GrLightSetSecondaryColor(HGrLight light, uint32_t color, float intensity) {
    if (CIGrLight* ptr = IGrLightDeref(light)) {
        ColorWords(ptr->m_record.secondary, color, intensity);
        Invalidate(ptr);
    }
}

// The light behind a handle when it is (or is not) directional, as the operation needs.
static CIGrLight* DerefKind(HGrLight light, bool directional) {
    CIGrLight* ptr = IGrLightDeref(light);
    if (!ptr)
        return nullptr;
    const bool isDirectional = ptr->m_record.type == GR_LIGHT_DIRECTIONAL;
    if (directional)
        ASSERTMSG(isDirectional, "m_type == GR_LIGHT_DIRECTIONAL");
    else
        ASSERTMSG(!isDirectional, "m_type != GR_LIGHT_DIRECTIONAL");
    // A light of the wrong kind comes back as null, so callers leave it unchanged.
    return isDirectional == directional ? ptr : nullptr;
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight* ptr = DerefKind(light, false);
    if (!ptr)
        return;
    // Setting the same range again keeps the slot and avoids sending the light's values once more.
    if (ptr->m_record.nearDist == nearDist && ptr->m_record.farDist == farDist)
        return;
    ptr->m_record.nearDist = nearDist;
    ptr->m_record.farDist = farDist;
    Invalidate(ptr);
    Place(ptr);
}

void GrLightSetDirection(HGrLight light, const float vector[3], int inWorld) {
    CIGrLight* ptr = DerefKind(light, true);
    if (!ptr)
        return;
    float rotated[3] = {vector[0], vector[1], vector[2]};
    if (inWorld)
        GrTransformVectors(GR_TRANSFORM_WORLD, 0, 1, rotated);
    MathVec3 v = {rotated[0], rotated[1], rotated[2]};
    MathNormalize(&v);
    // Directional lights store their unit direction in the position fields. They never enter the
    // grid, so no Place call is needed.
    ptr->m_record.position[0] = v.x;
    ptr->m_record.position[1] = v.y;
    ptr->m_record.position[2] = v.z;
    Invalidate(ptr);
}

void GrLightSetPosition(HGrLight light, const float point[3], int inWorld) {
    CIGrLight* ptr = DerefKind(light, false);
    if (!ptr)
        return;
    float p[3] = {point[0], point[1], point[2]};
    if (inWorld)
        GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, p);
    float* stored = ptr->m_record.position;
    if (stored[0] == p[0] && stored[1] == p[1] && stored[2] == p[2])
        return;
    for (int i = 0; i < 3; ++i)
        stored[i] = p[i];
    Invalidate(ptr);
    // The grid files lights by position, so a moved light has to be tagged in its new cells or
    // draws would look for it in the old ones.
    Place(ptr);
}

static void SetEnabled(HGrLight light, uint32_t enabled) {
    if (CIGrLight* ptr = IGrLightDeref(light)) {
        ptr->m_enabled = enabled;
        Invalidate(ptr);
        Place(ptr);
    }
}

void GrLightEnable(HGrLight light) {
    SetEnabled(light, 1);
}

void GrLightDisable(HGrLight light) {
    SetEnabled(light, 0);
}

// ---- zones -------------------------------------------------------------------------------------

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    return (HGrLightZone)GrHandleCreate(new CIGrLightZone(flags), "HGrLightZone", GR_KEY_LIGHT_ZONE);
}

void GrLightZoneSetBounds(HGrLightZone zone, const float rect[4], uint32_t tilesPerCell) {
    // A null handle means the global zone, which exists only once a light has been created in it.
    CIGrLightZone* ptr = zone ? IGrLightZoneDeref(zone) : s_globalZone;
    ASSERTMSG(ptr, "zonePtr");
    if (!ptr)
        return;
    // The lights of the old grid would otherwise be in neither grid nor list.
    TArray<CIGrLight*> gridded;
    ForEachPartitionLight(ptr, [&](CIGrLight* light) { ArrayAdd(&gridded, light); });
    DropPartition(ptr);
    MakePartition(ptr, rect, tilesPerCell);
    IGrLightEntry* next;
    for (IGrLightEntry* e = ptr->m_lights.Head(); e; e = next) {
        next = ptr->m_lights.Next(e);
        if (e->light->IsOmni())
            Place(e->light);
    }
    for (CIGrLight* light : gridded)
        Place(light);
}

void GrLightZoneSelect(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneDeref(zone);
    ASSERTMSG(ptr, "zonePtr");
    if (ptr)
        s_currentZone = ptr;
}

void GrLightZoneSelectGlobal() {
    s_currentZone = s_globalZone;
}

// Returns the copy with one reference that the caller must release. Lights are reached through the
// list and the grid, so disabled ones, being in neither, are not copied.
CIGrLightZone* IGrLightZoneClone(CIGrLightZone* zone) {
    CIGrLightZone* clone = new CIGrLightZone(zone->m_flags);
    HandleObjectAddRef(clone);
    if (zone->m_hasPartition)
        MakePartition(clone, zone->m_rect, zone->m_tilesPerCell);
    auto copy = [clone](const CIGrLight* light) {
        CIGrLight* dup = new CIGrLight;
        HandleObjectAddRef(dup);
        dup->m_entry.light = dup;
        dup->m_zone = clone;
        // The clone holds references to its copies, so they take none on the clone. Counting both
        // ways would keep the two alive forever.
        dup->m_zoneOwned = true;
        dup->m_record = light->m_record;
        dup->m_enabled = light->m_enabled;
        ArrayAdd(&clone->m_owned, dup);
        Place(dup);
    };
    for (IGrLightEntry* e = zone->m_lights.Head(); e; e = zone->m_lights.Next(e))
        copy(e->light);
    ForEachPartitionLight(zone, copy);
    return clone;
}

HGrLightZone GrLightZoneClone(HGrLightZone zone) {
    CIGrLightZone* ptr = IGrLightZoneDeref(zone);
    ASSERTMSG(ptr, "zonePtr");
    if (!ptr)
        return nullptr;
    CIGrLightZone* clone = IGrLightZoneClone(ptr);
    HGrLightZone handle = (HGrLightZone)GrHandleCreate(clone, "HGrLightZone", GR_KEY_LIGHT_ZONE);
    // Drops the reference from IGrLightZoneClone, leaving the handle to keep the clone alive.
    HandleObjectRelease(clone);
    return handle;
}

// ---- draws and slots ---------------------------------------------------------------------------

int GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound& bound, int withOmni,
                  uint32_t* lightMask, uint32_t* usedMask) {
    *lightMask = 0;
    // lightMask starts empty for each call, while usedMask is only added to, so it carries the
    // slots taken by earlier draws of the same batch.
    const Selection s = {deviceId, &bound, withOmni, lightMask, usedMask};
    if (!zone)
        zone = s_currentZone;
    // Zones are tried in order of priority: the extra zone, the given or current one, then the
    // global one. The first light that finds no slot ends the search, and lightMask keeps the
    // lights accepted so far.
    bool ok = !extraZone || SelectFromZone(extraZone, s);
    if (ok && zone)
        ok = SelectFromZone(zone, s);
    // The global zone is skipped when it was just walked as the main zone, or when that zone is
    // exclusive.
    if (ok && s_globalZone && zone != s_globalZone && !(zone && (zone->m_flags & GR_LIGHTZONE_EXCLUSIVE)))
        ok = SelectFromZone(s_globalZone, s);
    const uint32_t used = (uint32_t)__builtin_popcount(*lightMask);
    if (used > s_maxLightsThisFrame)
        s_maxLightsThisFrame = used;
    return ok ? 1 : 0;
}

// Without owners no light holds a slot, so each one is queued again when a draw next selects it.
// The order of use is left as it was.
void GrLightForgetSlots() {
    for (LightSlot& slot : s_slots)
        slot.owner = nullptr;
}

uint32_t GrLightGetBatchWord() {
    return 0;
}

void GrLightEndFrame() {
    GrPerfRaise(GR_COUNTER_MAX_LIGHTS, s_maxLightsThisFrame);
    s_maxLightsThisFrame = 0;
}

// Lists slot numbers from least to most recently used. Entries beyond the length of the list are
// left unwritten.
void GrLightGetSlotOrder(uint32_t order[GR_LIGHT_SLOTS]) {
    unsigned i = 0;
    for (LightSlot* slot = s_slotOrder.Head(); slot && i < GR_LIGHT_SLOTS; slot = s_slotOrder.Next(slot))
        order[i++] = slot->number;
}

const CIGrLight* GrLightGetSlotOwner(unsigned slot) {
    return slot < GR_LIGHT_SLOTS ? s_slots[slot].owner : nullptr;
}

// Links the slots in ascending order, so slot 0 is handed out first. Until this has run the order
// list is empty and AssignSlot finds nothing to give.
void GrLightResetSlots() {
    s_slotOrder.UnlinkAll();
    for (unsigned i = 0; i < GR_LIGHT_SLOTS; ++i) {
        s_slots[i].number = i;
        s_slots[i].owner = nullptr;
        s_slotOrder.LinkBefore(&s_slots[i]);
    }
}

void GrLightStartup() {
    GrLightResetSlots();
    s_maxLightsThisFrame = 0;
}

void GrLightShutdown() {
    GrLightForgetSlots();
    s_slotOrder.UnlinkAll();
}
