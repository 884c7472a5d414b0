// IdMgr: the reference array and the free-id stack.
#include "Base/Rtl/IdMgr.h"

uint32_t IdMgrAdd(TIdMgrBase* mgr, void* object) {
    ASSERTMSG(object, "object");
    if (!object)
        return 0;
    if (!mgr->m_refArray.Count())
        ArrayAdd(&mgr->m_refArray, (void*)nullptr); // id 0: no object
    unsigned freeCount = mgr->m_freeIds.Count();
    if (freeCount) {
        uint32_t id = mgr->m_freeIds.Data()[freeCount - 1];
        ArrayResize(&mgr->m_freeIds, 0, freeCount - 1);
        mgr->m_refArray.Data()[id] = object;
        return id;
    }
    return ArrayAdd(&mgr->m_refArray, object);
}

void* IdMgrGetRef(const TIdMgrBase* mgr, uint32_t index) {
    if (!index)
        return nullptr;
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    if (index >= mgr->m_refArray.Count())
        return nullptr;
    ASSERTMSG(!index || mgr->m_refArray.Data()[index], "!index || m_refArray[index]");
    return mgr->m_refArray.Data()[index];
}

bool IdMgrValidate(const TIdMgrBase* mgr, uint32_t id) {
    return id < mgr->m_refArray.Count() && mgr->m_refArray.Data()[id];
}

void IdMgrRemove(TIdMgrBase* mgr, uint32_t index) {
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    if (index >= mgr->m_refArray.Count())
        return;
    ASSERTMSG(mgr->m_refArray.Data()[index], "m_refArray[index]");
    if (!mgr->m_refArray.Data()[index])
        return; // removing twice would hand the id out twice
    mgr->m_refArray.Data()[index] = nullptr;
    ArrayAdd(&mgr->m_freeIds, index);
}
