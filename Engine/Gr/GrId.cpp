// GrId: DDI ids of the graphics core's objects and the per-device record of which
// ids each device realised.
//
// Guarantees: an id is never handed out twice while its object lives (each kind's
// manager is locked, entry 0 is never used, the last released id is the first
// reused); a free command reaches exactly the devices that realised the object,
// highest device id first; the residency set of a device is sent at the start of
// every flush in which it has words and zeroed (not shrunk) at its end.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"

#include <cstdarg>
#include <cstdio>

namespace {

GrIdMgr s_idMgrs[DDI_IDS];

// One bit per DDI id, bit n in word n / 32. Words are kept when cleared.
typedef TArray<uint32_t> GrBitSet;

struct GrDeviceIdRecord {
    GrBitSet kinds[DDI_IDS];
    GrBitSet residency;
};

TArray<GrDeviceIdRecord*> s_deviceIds;
uint32_t s_kindUsed[DDI_IDS];
unsigned s_liveCount[DDI_IDS]; // objects holding an id of each kind, under its manager's lock

GrTraceHook s_traceHook;

GrDeviceIdRecord* RecordOf(uint32_t deviceId) {
    if (deviceId >= s_deviceIds.Count()) {
        unsigned old = s_deviceIds.Count();
        ArrayResize(&s_deviceIds, deviceId + 1, deviceId + 1);
        for (unsigned i = old; i <= deviceId; ++i)
            s_deviceIds.Data()[i] = nullptr;
    }
    GrDeviceIdRecord*& record = s_deviceIds.Data()[deviceId];
    if (!record) {
        record = new GrDeviceIdRecord;
        for (GrBitSet& set : record->kinds)
            set.m_chunkSize = 64;
        record->residency.m_chunkSize = 64;
    }
    return record;
}

void SetBit(GrBitSet* set, uint32_t bit) {
    unsigned word = bit / 32;
    if (word >= set->Count()) {
        unsigned old = set->Count();
        ArrayResize(set, word + 1, word + 1);
        for (unsigned i = old; i <= word; ++i)
            set->Data()[i] = 0;
    }
    set->Data()[word] |= 1u << (bit % 32);
}

bool TestBit(const GrBitSet* set, uint32_t bit) {
    unsigned word = bit / 32;
    return word < set->Count() && (set->Data()[word] >> (bit % 32)) & 1;
}

void ClearBit(GrBitSet* set, uint32_t bit) {
    unsigned word = bit / 32;
    if (word < set->Count())
        set->Data()[word] &= ~(1u << (bit % 32));
}

} // namespace

// ---- traces and handles ------------------------------------------------------------------

void GrTrace(const char* format, ...) {
    GrTraceHook hook = s_traceHook;
    if (!hook)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    hook(text);
}

GrTraceHook GrTraceSetHook(GrTraceHook hook) {
    GrTraceHook previous = s_traceHook;
    s_traceHook = hook;
    return previous;
}

void* GrHandleCreate(CHandleObject* object, const char* typeName, uint32_t key) {
    ASSERT(PropIsInteractive());
    return HandleCreate(object, typeName, key, nullptr, nullptr);
}

// ---- id objects ----------------------------------------------------------------------------

namespace {

// With every device closed no device holds a realised id any more: a kind without a
// live object starts over at id 1, so the objects made after a shutdown and start-up
// get the ids of a fresh start rather than the freed ones in the order they went.
void RestartUnusedKinds() {
    if (GrDeviceCount())
        return;
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
        GrIdMgr& mgr = s_idMgrs[kind];
        CritSectEnter(&mgr.m_lock);
        if (!s_liveCount[kind] && !mgr.m_pendingIds.Count()) {
            ArrayResize(&mgr.m_refArray, 0, 0);
            ArrayResize(&mgr.m_freeIds, 0, 0);
        }
        CritSectLeave(&mgr.m_lock);
    }
}

} // namespace

CIGrIdObject::~CIGrIdObject() {
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    if (m_id == DDI_INVALID_ID)
        return;
    ASSERT(m_type < DDI_IDS);
    GrIdRelease(this);
}

void GrIdRelease(CIGrIdObject* object) {
    if (object->m_id != DDI_INVALID_ID && object->m_type < DDI_IDS) {
        const uint32_t kind = object->m_type;
        GrIdFreeDdiId(kind, object->m_id);
        GrIdMgr& mgr = s_idMgrs[kind];
        CritSectEnter(&mgr.m_lock);
        mgr.Remove(object->m_id);
        ASSERT(s_liveCount[kind]);
        const bool last = s_liveCount[kind] && !--s_liveCount[kind];
        CritSectLeave(&mgr.m_lock);
        if (last)
            RestartUnusedKinds();
    }
    object->m_id = DDI_INVALID_ID;
    object->m_type = DDI_IDS;
}

GrIdMgr* GrIdMgrGet(uint32_t kind) {
    return kind < DDI_IDS ? &s_idMgrs[kind] : nullptr;
}

void GrIdAssign(CIGrIdObject* object, uint32_t type) {
    ASSERT(type < DDI_IDS);
    ASSERTMSG(object->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(object->m_type == DDI_IDS, "m_type == DDI_IDS");
    if (type >= DDI_IDS || object->m_id != DDI_INVALID_ID || object->m_type != DDI_IDS)
        return;
    GrIdMgr& mgr = s_idMgrs[type];
    CritSectEnter(&mgr.m_lock);
    object->m_id = mgr.Add(object);
    ++s_liveCount[type];
    CritSectLeave(&mgr.m_lock);
    object->m_type = type;
}

CIGrIdObject* GrIdDerefHandle(const void* handle, uint32_t key, uint32_t type) {
    CIGrIdObject* ptr = (CIGrIdObject*)HandleGetObject(handle, key);
    ASSERT(ptr);
    if (ptr && ptr->m_type != type) {
        LogMsgAnsi(2, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
        ASSERT(ptr->m_type == type);
    }
    return ptr;
}

CIGrIdObject* GrIdDerefId(uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    if (type >= DDI_IDS)
        return nullptr;
    CIGrIdObject* ptr = s_idMgrs[type].GetRef(id);
    if (!ptr) {
        LogMsgAnsi(2, "Dereferenced id object of type %u is null.\n", type);
        ASSERT(ptr);
        return nullptr;
    }
    ASSERT(ptr->m_type == type);
    return ptr;
}

int GrIdMgrIsValid(uint32_t kind, uint32_t id) {
    return kind < DDI_IDS && s_idMgrs[kind].Validate(id) ? 1 : 0;
}

// ---- device id records ---------------------------------------------------------------------

void GrIdMarkDdiId(uint32_t deviceId, uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    if (type >= DDI_IDS)
        return;
    GrDeviceIdRecord* record = RecordOf(deviceId);
    s_kindUsed[type] = 1;
    SetBit(&record->kinds[type], id);
}

void GrIdFreeDdiId(uint32_t type, uint32_t id) {
    ASSERT(type < DDI_IDS);
    if (type >= DDI_IDS || !s_kindUsed[type])
        return;
    for (unsigned deviceId = s_deviceIds.Count(); deviceId-- > 1;) {
        GrDeviceIdRecord* record = s_deviceIds.Data()[deviceId];
        if (!record || !TestBit(&record->kinds[type], id))
            continue;
        ClearBit(&record->kinds[type], id);
        uint8_t* cmd = GrDeviceQueueAllocById(deviceId, 0, DdiFree::SIZE);
        if (!cmd)
            continue;
        DdiPutU32(cmd, 4, DDI_CMD_FREE);
        DdiPutU32(cmd, DdiFree::KIND, type);
        DdiPutU32(cmd, DdiFree::ID, id);
    }
}

unsigned GrIdMarkResident(uint32_t deviceId, unsigned count, const uint32_t* ids, uint32_t layerMask, int depth) {
    ASSERT(depth >= 0);
    GrDeviceIdRecord* record = RecordOf(deviceId);
    uint32_t bit = 1;
    for (unsigned i = 0; i < count; ++i, bit = bit << 1 | bit >> 31) {
        if (ids[i] == DDI_INVALID_ID)
            continue;
        if (count >= 32 || (layerMask & bit))
            SetBit(&record->residency, ids[i]);
    }
    return count;
}

void GrIdQueueResidency(uint32_t deviceId) {
    GrDeviceIdRecord* record = RecordOf(deviceId);
    unsigned words = record->residency.Count();
    if (!words)
        return;
    uint8_t* cmd = GrDeviceQueueAllocById(deviceId, 1, DdiResidency::SIZE + 4 * words);
    if (!cmd)
        return;
    DdiPutU32(cmd, 4, DDI_CMD_RESIDENCY);
    DdiPutU32(cmd, DdiResidency::COUNT, words);
    for (unsigned i = 0; i < words; ++i)
        DdiPutU32(cmd, DdiResidency::WORDS + 4 * i, record->residency.Data()[i]);
}

void GrIdClearResidency(uint32_t deviceId) {
    GrDeviceIdRecord* record = RecordOf(deviceId);
    for (uint32_t& word : record->residency)
        word = 0;
}

void GrIdQueueTextureUpdate(uint32_t id, const uint32_t rect[4]) {
    if (!s_kindUsed[DDI_KIND_TEXTURE])
        return;
    for (unsigned deviceId = s_deviceIds.Count(); deviceId-- > 1;) {
        GrDeviceIdRecord* record = s_deviceIds.Data()[deviceId];
        if (!record || !TestBit(&record->kinds[DDI_KIND_TEXTURE], id))
            continue;
        uint8_t* cmd = GrDeviceQueueAllocById(deviceId, 1, DdiTextureUpdate::SIZE);
        if (!cmd)
            continue;
        DdiPutU32(cmd, 4, DDI_CMD_TEXTURE_UPDATE);
        DdiPutU32(cmd, DdiTextureUpdate::TEXTURE, id);
        for (unsigned i = 0; i < 4; ++i)
            DdiPutU32(cmd, DdiTextureUpdate::RECT + 4 * i, rect[i]);
    }
}

void GrIdDeviceTeardown(uint32_t deviceId) {
    if (deviceId >= s_deviceIds.Count())
        return;
    delete s_deviceIds.Data()[deviceId];
    s_deviceIds.Data()[deviceId] = nullptr;
}

void GrIdResetTable() {
    for (GrDeviceIdRecord*& record : s_deviceIds) {
        delete record;
        record = nullptr;
    }
    ArrayClear(&s_deviceIds);
    for (uint32_t& used : s_kindUsed)
        used = 0;
    // A kind with no object alive starts again from id 1: freed ids are handed out again
    // in the order they were freed, so otherwise a test's ids would depend on what the
    // tests before it freed.
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
        GrIdMgr* mgr = GrIdMgrGet(kind);
        if (!mgr)
            continue;
        CritSectEnter(&mgr->m_lock);
        bool empty = mgr->m_pendingIds.Count() == 0;
        for (unsigned i = 0; empty && i < mgr->m_refArray.Count(); ++i)
            empty = mgr->m_refArray.Data()[i] == nullptr;
        if (empty) {
            ArraySetCount(&mgr->m_refArray, mgr->m_refArray.Count() ? 1u : 0u);
            ArraySetCount(&mgr->m_freeIds, 0);
        }
        CritSectLeave(&mgr->m_lock);
    }
}
