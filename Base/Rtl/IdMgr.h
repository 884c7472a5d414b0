// IdMgr: 32-bit ids for objects.
//
// Id 0 stands for no object and is never handed out; a removed id goes on a stack
// and is the next one handed out again. Owners that must not reuse an id while its
// old object may still be looked up collect removed ids and release them at one
// point of their cycle.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class TIdMgrBase {
public:
    TArray<void*> m_refArray;   // object per id; entry 0 always null
    TArray<uint32_t> m_freeIds; // stack of ids to hand out again
};

// A new id for a non-null object.
uint32_t IdMgrAdd(TIdMgrBase* mgr, void* object);
// The object of an id; null for id 0.
void* IdMgrGetRef(const TIdMgrBase* mgr, uint32_t id);
// True when the id holds an object (id 0 never does).
bool IdMgrValidate(const TIdMgrBase* mgr, uint32_t id);
// Clears the id's entry and makes the id available again.
void IdMgrRemove(TIdMgrBase* mgr, uint32_t id);

template <class T>
class TIdMgr : public TIdMgrBase {
public:
    uint32_t Add(T* object) { return IdMgrAdd(this, object); }
    T* GetRef(uint32_t id) const { return (T*)IdMgrGetRef(this, id); }
    bool Validate(uint32_t id) const { return IdMgrValidate(this, id); }
    void Remove(uint32_t id) { IdMgrRemove(this, id); }
};
