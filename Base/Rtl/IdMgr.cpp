// IdMgr: the reference array and the free-id stack.
#include "Base/Rtl/IdMgr.h"

uint32_t IdMgrAdd(TIdMgrBase* mgr, void* object) {
    ASSERTMSG(object, "object");
    if (!object)
        return 0;
    // Filling entry 0 on the first add makes 1 the first id handed out.
    if (!mgr->m_refArray.Count())
        ArrayAdd(&mgr->m_refArray, (void*)nullptr); // id 0: no object
    unsigned freeCount = mgr->m_freeIds.Count();
    if (freeCount) {
        // The last id pushed is taken first: after removing 3 and then 5, the next add returns 5.
        uint32_t id = mgr->m_freeIds.Data()[freeCount - 1];
        ArrayResize(&mgr->m_freeIds, 0, freeCount - 1);
        mgr->m_refArray.Data()[id] = object;
        return id;
    }
    return ArrayAdd(&mgr->m_refArray, object);
}

// An id whose entry is empty is reported and gives null, while a released id still waiting to be
// freed gives null without a report.
void* IdMgrGetRef(const TIdMgrBase* mgr, uint32_t index) {
    if (!index)
        return nullptr;
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    if (index >= mgr->m_refArray.Count())
        return nullptr;
    ASSERTMSG(!index || mgr->m_refArray.Data()[index], "!index || m_refArray[index]");
    void* object = mgr->m_refArray.Data()[index];
    return object == ID_MGR_MARKER ? nullptr : object;
}

// Nothing is asserted, so any number may be asked about. Before the first add the array is empty
// and even id 0 fails on the range test.
bool IdMgrValidate(const TIdMgrBase* mgr, uint32_t id) {
    return id < mgr->m_refArray.Count() && mgr->m_refArray.Data()[id] && mgr->m_refArray.Data()[id] != ID_MGR_MARKER;
}

void IdMgrRemove(TIdMgrBase* mgr, uint32_t index) {
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    if (index >= mgr->m_refArray.Count())
        return;
    ASSERTMSG(mgr->m_refArray.Data()[index], "m_refArray[index]");
    // This also stops id 0, whose entry is null, from reaching the free stack.
    if (!mgr->m_refArray.Data()[index])
        return; // removing twice would hand the id out twice
    mgr->m_refArray.Data()[index] = nullptr;
    ArrayAdd(&mgr->m_freeIds, index);
}

void IdMgrRelease(TIdMgrBase* mgr, uint32_t index) {
    ASSERTMSG(IdMgrValidate(mgr, index), "Validate(id)");
    if (!IdMgrValidate(mgr, index))
        return; // a second release would free the id twice
    // The marker is not null, yet Validate refuses it, so the id counts as neither live nor free.
    mgr->m_refArray.Data()[index] = ID_MGR_MARKER;
    ArrayAdd(&mgr->m_pendingIds, index);
}

void IdMgrReleasePending(TIdMgrBase* mgr) {
    // Ids released as 4 and then 7 are pushed in that order, so the next adds return 7 and then 4.
    for (unsigned i = 0; i < mgr->m_pendingIds.Count(); ++i) {
        const uint32_t id = mgr->m_pendingIds.Data()[i];
        mgr->m_refArray.Data()[id] = nullptr;
        ArrayAdd(&mgr->m_freeIds, id);
    }
    ArrayResize(&mgr->m_pendingIds, 0, 0);
}

// ---- the locked form -----------------------------------------------------------------

namespace {

// Holds the manager's lock for the scope of one call. The result is computed before the destructor
// leaves the lock, on early returns too.
class IdMgrGuard {
public:
    explicit IdMgrGuard(TIdMgrLockedBase* mgr) : m_mgr(mgr) { CritSectEnter(&m_mgr->m_lock); }
    ~IdMgrGuard() { CritSectLeave(&m_mgr->m_lock); }
    IdMgrGuard(const IdMgrGuard&) = delete;
    IdMgrGuard& operator=(const IdMgrGuard&) = delete;

private:
    TIdMgrLockedBase* m_mgr;
};

} // namespace

uint32_t IdMgrLockedAdd(TIdMgrLockedBase* mgr, void* object) {
    IdMgrGuard guard(mgr);
    return IdMgrAdd(mgr, object);
}

// The lock covers the lookup only; keeping the returned object alive afterwards is up to the
// caller.
void* IdMgrLockedGetRef(TIdMgrLockedBase* mgr, uint32_t id) {
    IdMgrGuard guard(mgr);
    return IdMgrGetRef(mgr, id);
}

// Another thread may remove the id as soon as the lock is left, so the answer describes only the
// moment of the call.
bool IdMgrLockedValidate(TIdMgrLockedBase* mgr, uint32_t id) {
    IdMgrGuard guard(mgr);
    return IdMgrValidate(mgr, id);
}

void IdMgrLockedRemove(TIdMgrLockedBase* mgr, uint32_t id) {
    IdMgrGuard guard(mgr);
    IdMgrRemove(mgr, id);
}
