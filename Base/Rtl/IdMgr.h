// IdMgr: 32-bit ids for objects.
//
// Id 0 stands for no object and is never handed out; a removed id goes on a stack
// and is the next one handed out again. Owners that must not reuse an id while its
// old object may still be looked up collect removed ids and release them at one
// point of their cycle: Release marks the id (it fails Validate and is not handed
// out) until ReleasePending makes every marked id free again, in release order.
#pragma once

#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

class TIdMgrBase {
public:
    TArray<void*> m_refArray;      // object per id; entry 0 always null
    TArray<uint32_t> m_freeIds;    // stack of ids to hand out again
    TArray<uint32_t> m_pendingIds; // released ids, marked, not yet free
};

// The entry of a released id until the owner frees its pending ids.
inline void* const ID_MGR_MARKER = (void*)~(uintptr_t)0;

// A new id for a non-null object.
uint32_t IdMgrAdd(TIdMgrBase* mgr, void* object);
// The object of an id; null for id 0.
void* IdMgrGetRef(const TIdMgrBase* mgr, uint32_t id);
// True when the id holds an object (id 0 and released ids never do).
bool IdMgrValidate(const TIdMgrBase* mgr, uint32_t id);
// Clears the id's entry and makes the id available again.
void IdMgrRemove(TIdMgrBase* mgr, uint32_t id);
// Marks a live id released: it stays out of use until IdMgrReleasePending.
void IdMgrRelease(TIdMgrBase* mgr, uint32_t id);
// Frees every released id in release order, so the last released is handed out first.
void IdMgrReleasePending(TIdMgrBase* mgr);

template <class T>
class TIdMgr : public TIdMgrBase {
public:
    uint32_t Add(T* object) { return IdMgrAdd(this, object); }
    T* GetRef(uint32_t id) const { return (T*)IdMgrGetRef(this, id); }
    bool Validate(uint32_t id) const { return IdMgrValidate(this, id); }
    void Remove(uint32_t id) { IdMgrRemove(this, id); }
    void Release(uint32_t id) { IdMgrRelease(this, id); }
    void ReleasePending() { IdMgrReleasePending(this); }
};

// ---- the locked form -----------------------------------------------------------------
// Every operation runs inside the manager's own critical section, so ids of one
// manager may be added, removed and looked up from any thread. Managers of this form
// are built before any thread uses them (a static object or a start-up step).

class TIdMgrLockedBase : public TIdMgrBase {
public:
    TIdMgrLockedBase() { CritSectInit(&m_lock); }
    ~TIdMgrLockedBase() { CritSectDestroy(&m_lock); }
    TIdMgrLockedBase(const TIdMgrLockedBase&) = delete;
    TIdMgrLockedBase& operator=(const TIdMgrLockedBase&) = delete;

    CritSect m_lock;
};

uint32_t IdMgrLockedAdd(TIdMgrLockedBase* mgr, void* object);
void* IdMgrLockedGetRef(TIdMgrLockedBase* mgr, uint32_t id);
bool IdMgrLockedValidate(TIdMgrLockedBase* mgr, uint32_t id);
void IdMgrLockedRemove(TIdMgrLockedBase* mgr, uint32_t id);

template <class T>
class TIdMgrLocked : public TIdMgrLockedBase {
public:
    uint32_t Add(T* object) { return IdMgrLockedAdd(this, object); }
    T* GetRef(uint32_t id) { return (T*)IdMgrLockedGetRef(this, id); }
    bool Validate(uint32_t id) { return IdMgrLockedValidate(this, id); }
    void Remove(uint32_t id) { IdMgrLockedRemove(this, id); }
};
