// FcApi: the front of the file client.
//
// Callers ask for content by base id and get a task sequence back. A task is expanded
// through the dependency list into the current file ids and their dependencies, each
// file in demand has one reference-counted record, and the server side is fed with
// requests in batches of 16 inside a window of 32 files. A task completes once every
// file of it is complete in the archive: its event context hears of it, and event 35
// {code 0, sequence} is posted when the caller asked for it.
//
// Guarantees: a file that fails its check is requested again whole, and a second
// failure drops the server; a file that failed four times is given up, and every task
// holding it reports the failure state instead of waiting for ever; a lost server
// clears every request in flight, which is requested again from the next one; a
// dependency list that fails to parse is deleted and logged and fetched again at the
// next start, and the process goes on. The API lock guards everything here and is
// taken before the server, writer and dependency locks.
#include "Net/FileCli/FileCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <pthread.h>
#include <unordered_map>

namespace {

constexpr uint32_t WINDOW_FILES = 32;
constexpr uint32_t BIT31 = 0x80000000u;
// Set once a record has been added to downloadIndex, so a file delivered again after a failed
// check is not counted twice.
constexpr uint32_t FILE_COUNTED = 0x80000000u;
constexpr uint32_t FILE_WHOLE_NEXT = 0x40000000u;
constexpr uint32_t FILE_GIVEN_UP = 0x20000000u;
// A file whose check or expansion keeps failing is not asked for without end: the
// first failure asks for it whole, the next two drop the server that sent it (so a
// whole copy failed on three servers, or on the one there is three times), and the
// fourth gives it up for this run.
constexpr uint32_t MAX_FILE_FAILURES = 4;
constexpr uint32_t CHECK_ALL = 0xFFFFFFFFu;

enum : uint32_t {
    // STATUS_READY goes when the server is lost, while STATUS_WAS_READY stays until shutdown. The
    // dependency load tests the second, so a short loss of the server does not hold it back.
    STATUS_READY = 1,
    STATUS_WAS_READY = 2,
    STATUS_REQUESTED = 4,
    STATUS_LOAD_STARTED = 8,
    STATUS_DEPS_IN_FORCE = 16,
    STATUS_DEPS_READ = 64,
};
enum : uint32_t { TASK_NO_DEPS = 1, TASK_NOTIFY = 2, TASK_ALL = 4 };

// One wanted file, shared by the tasks that need it. Each entry in a task's files holds one
// reference and a place in the in-flight list holds another; the table's pointer holds none. A
// record with fileId 0 is a cancel marker, which is never in the table.
struct FcFile : CHandleObject {
    uint32_t fileId = 0;
    uint32_t baseId = 0;
    uint32_t deltaBase = 0;
    uint32_t flags = 0;
    uint32_t failures = 0; // checks or expansions that failed, on any server
    bool linked = false;
    std::list<FcFile*>::iterator reqLink;
};

struct FcTask {
    uint32_t priority = 0;
    uint32_t sequence = 0;
    // Index of the next entry of files to consider for a request. Entries before it were requested
    // or found complete, pending, in flight or given up; setting it to 0 makes SendRequests look
    // at them again.
    uint32_t cursor = 0;
    EventContext* eventContext = nullptr;
    PropContext* propContext = nullptr;
    uint32_t flags = 0;
    // Not empty means the task still waits for its expansion. CheckTasks passes over such a task,
    // since its empty file list does not yet mean that it is complete.
    std::vector<uint32_t> baseIds;
    std::vector<FcFile*> files;
};

struct ApiState {
    // Recursive, so a thread that holds the lock can come back in through a callback such as
    // DestroySlot without blocking itself.
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    std::list<FcTask*> tasks;
    std::unordered_map<uint32_t, FcFile*> table;
    std::list<FcFile*> inFlight;
    // Counts only the records with a file id. Cancel markers stand in inFlight too but take no
    // room in the window.
    uint32_t inFlightCount = 0;
    uint32_t status = 0;
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    EventContext* clientContext = nullptr;
    uint32_t programFileId = 0, depsFileId = 0, helloWord = 0;
    // Each table record adds one to indexTotal when made, one to downloadIndex when delivered,
    // pending or dropped, and one to bloatIndex when released. With no record left the three
    // agree, which FileCliGetProgress asserts.
    uint32_t indexTotal = 0, downloadIndex = 0, skipIndex = 0, bloatIndex = 0;
    ExeTimer* depsTimer = nullptr;
    FcDepSortSet* sortSet = nullptr;
};

ApiState& A() {
    static ApiState* state = new ApiState; // timer and socket threads may outlive statics
    return *state;
}

std::atomic<const FileCliHooks*> s_hooks{nullptr};

ExeArchiveMgr* Mgr(ApiState& a) {
    return a.archive ? (ExeArchiveMgr*)FileGetImpl(a.archive) : nullptr;
}

void AddRef(FcFile* file) {
    file->m_refCount.fetch_add(1);
}

// Gives back one reference and deletes the record with the last one. A record that was never
// counted is added to downloadIndex and skipIndex here, so the totals still meet. For example, one
// file delivered, one pending when added and one cancelled give indexTotal 3, downloadIndex 3,
// skipIndex 2 and bloatIndex 3.
void Release(ApiState& a, FcFile* file) {
    if (file->m_refCount.fetch_sub(1) != 1)
        return;
    ASSERTMSG(!file->linked, "!reqLink.IsLinked()");
    if (file->fileId) {
        a.table.erase(file->fileId);
        ++a.bloatIndex;
        if (!(file->flags & FILE_COUNTED)) {
            ++a.downloadIndex;
            ++a.skipIndex;
        }
    }
    delete file;
}

// Does nothing for a record that is not linked. The list's reference is given back last, because
// that may delete the record, and linked must be false by then or Release asserts.
void TakeOutOfFlight(ApiState& a, FcFile* file) {
    if (!file->linked)
        return;
    // Only the step from one file in flight to none tells the server side that requests are no
    // longer active; a marker leaves the count alone.
    if (file->fileId && a.inFlightCount && !--a.inFlightCount)
        FcSrvSetRequestsActive(false);
    a.inFlight.erase(file->reqLink);
    file->linked = false;
    Release(a, file);
}

void LinkInFlight(ApiState& a, FcFile* file) {
    a.inFlight.push_back(file);
    file->reqLink = std::prev(a.inFlight.end());
    file->linked = true;
    AddRef(file);
    if (file->fileId && !a.inFlightCount++)
        FcSrvSetRequestsActive(true);
}

// Records that are still in flight outlive the task through the list's reference, so a late
// delivery still finds them in the table.
void DestroyTask(ApiState& a, FcTask* task) {
    a.tasks.remove(task);
    for (FcFile* file : task->files)
        Release(a, file);
    delete task;
}

// Sees only tasks of the calling thread's property context, so equal sequences in two contexts do
// not clash. Sequence 0 matches the first task of the context.
FcTask* TaskFind(ApiState& a, uint32_t sequence) {
    PropContext* context = PropContextGet();
    for (FcTask* task : a.tasks)
        if (task->propContext == context && (!sequence || task->sequence == sequence))
            return task;
    return nullptr;
}

void AddFiles(ApiState& a, FcTask* task, const std::vector<FcDepPair>& pairs) {
    for (const FcDepPair& pair : pairs) {
        // Both ids must be positive as signed values: zero and anything with the top bit set is
        // dropped without a log line.
        if (!pair.fileId || (int)pair.fileId <= 0 || (int)pair.baseId <= 0)
            continue;
        if (FileCliIsOwnId(pair.fileId) || FileCliIsOwnId(pair.baseId)) {
            LogMsgAnsi(LOG_ERROR, "FileCli: %#x:%#x is an id the client keeps for itself; not requested", pair.fileId,
                       pair.baseId);
            continue;
        }
        uint32_t delta = 0;
        bool pending = false;
        auto it = a.table.find(pair.fileId);
        // A file that was given up joins the task without asking the archive. The task then holds
        // it and reports failure.
        const bool givenUp = it != a.table.end() && (it->second->flags & FILE_GIVEN_UP);
        // A file already complete in the archive gets no entry, so a task whose files are all
        // present ends up with an empty list and completes at the next CheckTasks.
        if (!givenUp && FcArchiveQuery(&a.sortSet, task->priority, pair.fileId, pair.baseId, &delta, &pending))
            continue;
        FcFile* file = nullptr;
        if (it != a.table.end()) {
            file = it->second;
        } else {
            file = new FcFile;
            file->fileId = pair.fileId;
            file->baseId = pair.baseId;
            a.table[pair.fileId] = file;
            ++a.indexTotal;
            // A pending file will not be requested by SendRequests, so it is counted as downloaded
            // and skipped now.
            if (pending) {
                file->flags |= FILE_COUNTED;
                ++a.downloadIndex;
                ++a.skipIndex;
            }
        }
        AddRef(file);
        task->files.push_back(file);
    }
}

// False while the dependency list is not in force: the task waits.
bool Expand(ApiState& a, FcTask* task) {
    if (task->baseIds.empty())
        return true;
    if (!(a.status & STATUS_DEPS_IN_FORCE))
        return false;
    std::vector<FcDepPair> pairs;
    if (task->flags & TASK_ALL) {
        FcDepGetAll(&pairs);
        // Only the base ids of the whole list are used. With the file ids set to 0 the pairs have
        // the same form as those built from a caller's base ids below.
        for (FcDepPair& pair : pairs)
            pair.fileId = 0;
    } else {
        for (uint32_t baseId : task->baseIds)
            pairs.push_back({0, baseId});
    }
    FcDepSort(&pairs, &a.sortSet, (task->flags & TASK_NO_DEPS) != 0);
    // Marks the task as expanded. From here an empty file list means that nothing is left to wait
    // for.
    task->baseIds.clear();
    AddFiles(a, task, pairs);
    return true;
}

// Walks the tasks in list order and asks for what is neither complete, pending nor in flight,
// until the window is full. It can be called at any time under the lock, since each task's cursor
// remembers where the last pass stopped.
void SendRequests(ApiState& a) {
    if (!(a.status & STATUS_READY))
        return;
    std::vector<FcDepPair> batch;
    bool full = false;
    for (FcTask* task : a.tasks) {
        // The list holds back every unexpanded task alike, so the walk can stop here. Internal and
        // program file tasks carry no base ids and go in at the front, which is how the dependency
        // list itself can be requested before it is in force.
        if (!Expand(a, task))
            break;
        while (task->cursor < task->files.size()) {
            FcFile* file = task->files[task->cursor];
            if (file->flags & FILE_GIVEN_UP) {
                ++task->cursor;
                continue;
            }
            uint32_t delta = 0;
            bool pending = false;
            const bool complete =
                FcArchiveQuery(&a.sortSet, task->priority, file->fileId, file->baseId, &delta, &pending);
            // The linked test keeps a file shared by two tasks, or listed twice in one, from being
            // requested twice.
            if (complete || pending || file->linked) {
                ++task->cursor;
                continue;
            }
            // A new batch starts only when a whole one fits. With batches of 16, 16 files in
            // flight leave room for 16 and a batch starts, while 17 leave 15 and nothing is sent
            // until another file has come in. A batch once begun may fill the window to 32. The
            // cursor stays on this file for the next pass.
            if (a.inFlightCount >= WINDOW_FILES ||
                (batch.empty() && WINDOW_FILES - a.inFlightCount < FCSRV_MAX_REQUEST_PAIRS)) {
                full = true;
                break;
            }
            // Base 0 asks for the whole file. The value is kept in the record because the delivery
            // must be handed on with the same base that was requested.
            file->deltaBase = (file->flags & FILE_WHOLE_NEXT) ? 0 : delta;
            // Linked before the batch is sent, so the window test and the linked test already see
            // this file later in the same pass.
            LinkInFlight(a, file);
            batch.push_back({file->fileId, file->deltaBase});
            if (batch.size() == FCSRV_MAX_REQUEST_PAIRS) {
                FcSrvSendRequests((uint32_t)batch.size(), batch.data());
                batch.clear();
            }
            ++task->cursor;
        }
        if (full)
            break;
    }
    // What is left when the tasks run out goes as a smaller batch; otherwise its files would stay
    // in flight without having been requested.
    if (!batch.empty())
        FcSrvSendRequests((uint32_t)batch.size(), batch.data());
}

// Drops complete files from the expanded tasks and finishes the tasks left with none. Only the
// entries before the cursor are looked at, or the first minimum entries if that is more; CHECK_ALL
// covers the whole list.
void CheckTasks(ApiState& a, uint32_t minimum) {
    for (auto it = a.tasks.begin(); it != a.tasks.end();) {
        // Stepped on before the task is handled, because DestroyTask removes its node from the
        // list.
        FcTask* task = *it++;
        if (!task->baseIds.empty())
            continue;
        size_t limit = std::min<size_t>(std::max<size_t>(task->cursor, minimum), task->files.size());
        for (size_t k = 0; k < limit && k < task->files.size();) {
            FcFile* file = task->files[k];
            uint32_t delta = 0;
            bool pending = false;
            // A given-up file stays in the list, which keeps its task from being reported as
            // complete.
            if ((file->flags & FILE_GIVEN_UP) ||
                !FcArchiveQuery(&a.sortSet, task->priority, file->fileId, file->baseId, &delta, &pending)) {
                ++k;
                continue;
            }
            // The next entry moves into place k, so k stays while the cursor and limit move down
            // with the list. With files A B C D, cursor 3 and B complete, the list becomes A C D
            // with cursor 2: C is looked at next and D is still the next to request.
            task->files.erase(task->files.begin() + (ptrdiff_t)k);
            if (k < task->cursor)
                --task->cursor;
            --limit;
            Release(a, file);
        }
        if (!task->files.empty())
            continue;
        // Internal tasks have no event context and end silently. The events are posted before
        // DestroyTask, since the sequence is read from the task.
        if (task->eventContext) {
            EventPostGate(task->eventContext, task->sequence);
            if (task->flags & TASK_NOTIFY)
                EventPost(task->eventContext, 0, 0, &task->sequence, sizeof(task->sequence));
        }
        DestroyTask(a, task);
    }
}

void SendAndCheck(ApiState& a) {
    SendRequests(a);
    CheckTasks(a, 0);
}

// Keeps higher priorities first and requests of equal priority in order of arrival: 2 put into 3,
// 2, 1 goes after the existing 2. A front task goes before all others whatever its priority.
void InsertTask(ApiState& a, FcTask* task, bool front) {
    if (front) {
        a.tasks.push_front(task);
        return;
    }
    auto at = a.tasks.begin();
    while (at != a.tasks.end() && (*at)->priority >= task->priority)
        ++at;
    a.tasks.insert(at, task);
}

// Queues one file for the client's own use. The task belongs to the client's context, so a
// caller's cancel does not reach it. Nothing is sent here: the caller has to follow with
// SendAndCheck.
void MakeInternalTask(ApiState& a, uint32_t fileId, uint32_t baseId) {
    FcTask* task = new FcTask;
    task->priority = FILECLI_NUM_PRIORITY - 1;
    task->propContext = a.context;
    InsertTask(a, task, true);
    AddFiles(a, task, {{fileId, baseId}});
}

int LoadDepsProc(uintptr_t);

void StartDepsLoad(ApiState& a) {
    // Needs both a server that has been ready and a request for files. Both paths call this, and
    // whichever comes second starts the load. STATUS_LOAD_STARTED limits it to once per run.
    if ((a.status & (STATUS_WAS_READY | STATUS_REQUESTED)) != (STATUS_WAS_READY | STATUS_REQUESTED) ||
        (a.status & STATUS_LOAD_STARTED))
        return;
    a.status |= STATUS_LOAD_STARTED;
    if (!a.depsTimer)
        ExeTimerCreate(&a.depsTimer, LoadDepsProc, 0, 0, a.context);
}

void ReportCorrupt(ApiState& a, uint32_t fileId, uint32_t baseId, uint32_t code) {
    // Without an archive manager the failure is only logged.
    if (ExeArchiveMgr* mgr = Mgr(a)) {
        ExeFileDelete(mgr, fileId);
        ExeFileDelete(mgr, baseId);
        ExeFileSetAutoWriteBack(mgr, true);
    }
    LogMsgAnsi(LOG_ERROR, "FileCli: File %#x:%#x corrupt (%u)", fileId, baseId, code);
}

// The list is in force: older versions of what it changed are moved aside first.
void DepsInForce(ApiState& a) {
    a.status |= STATUS_DEPS_READ;
    FcArchivePrune();
    // Expand tests STATUS_DEPS_IN_FORCE, so it is set only after the prune has finished.
    a.status |= STATUS_DEPS_IN_FORCE | STATUS_DEPS_READ;
}

// Reads the dependency list from the archive if it is there and otherwise queues a request for it;
// a list that has to be fetched comes in through FileCliSpecialFile. Both ways end with the list
// in force if it parses, and the waiting tasks can then expand.
int LoadDepsProc(uintptr_t) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    ExeArchiveMgr* mgr = Mgr(a);
    uint32_t code = 0;
    uint32_t opened = 0;
    if (FileCliIsOwnId(a.depsFileId)) {
        // The server side refuses such a hello; never read (and delete) our own file as a list.
        LogMsgAnsi(LOG_ERROR, "FileCli: the dependency list %#x is an id the client keeps for itself", a.depsFileId);
    } else if (mgr && a.depsFileId && ExeFileOpen(mgr, a.depsFileId, 0, 1, &opened)) {
        uint32_t bytes = 0;
        const void* data = ExeFileLock(mgr, a.depsFileId, 0, &bytes);
        FcDepClear();
        // A lock that gives no data or no bytes is treated like a list that was cut short, so the
        // stored copy is deleted and not kept for the next start.
        code = data && bytes ? FcDepLoad(bytes, data) : FCDEP_ERROR_TRUNCATED;
        if (data)
            ExeFileUnlock(data);
        if (!code)
            DepsInForce(a);
    } else if (mgr && a.depsFileId) {
        MakeInternalTask(a, a.depsFileId, FILECLI_BASE_DEPS);
    }
    // Closed before ReportCorrupt, which deletes this same file.
    if (mgr && opened)
        ExeFileClose(mgr, a.depsFileId, 0, &opened);
    if (code)
        ReportCorrupt(a, a.depsFileId, FILECLI_BASE_DEPS, code);
    SendAndCheck(a);
    CritSectLeave(&a.lock);
    return -1;
}

// Slot 8 of a property context that ends: its tasks go with it.
void DestroySlot(void*);

// With all set, ends every task of the context. Otherwise it ends the first match only, where
// sequence 0 matches any task of the context.
void CancelWhere(ApiState& a, PropContext* context, uint32_t sequence, bool all) {
    bool found = false;
    for (auto it = a.tasks.begin(); it != a.tasks.end();) {
        FcTask* task = *it++;
        if (task->propContext != context || (!all && sequence && task->sequence != sequence))
            continue;
        DestroyTask(a, task);
        found = true;
        if (!all)
            break;
    }
    if (!found)
        return;
    // The server is told to cancel only when no task is left. While others remain, files of the
    // cancelled task stay in flight and are still accepted when they arrive. The marker records
    // where in the order of requests the cancel was sent, for FileCliCancelAck to find.
    if (a.tasks.empty() && a.archive) { // no marker before the start: no server was sending
        FcFile* marker = new FcFile;
        a.inFlight.push_back(marker);
        marker->reqLink = std::prev(a.inFlight.end());
        marker->linked = true;
        AddRef(marker);
        FcSrvSendCancel();
    }
    FcArchiveDemote();
    CheckTasks(a, CHECK_ALL);
}

// Relies on the ending context being the current one while this runs, since it picks the tasks by
// PropContextGet.
void DestroySlot(void*) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    CancelWhere(a, PropContextGet(), 0, true);
    CritSectLeave(&a.lock);
}

} // namespace

// ---- callers -----------------------------------------------------------------------------------

void FileCliSetHooks(const FileCliHooks* hooks) {
    // While hooks are set, the server side's calls go to them and the client's own state is left
    // alone. Only the pointer is stored, so the hooks must stay valid until replaced; null brings
    // back the normal handling.
    s_hooks.store(hooks);
}

uint32_t FileCliGetPort() {
    return FcSrvGetPort();
}

void FileCliStart(HArchive archive, uint32_t hostNameFlags) {
    ApiState& a = A();
    FcArchiveRegisterClient();
    PropSetDestroyProc(PROP_SLOT_FILE_CLIENT, DestroySlot);
    CritSectEnter(&a.lock);
    a.clientContext = PropContextGet() ? EventContextGetActive() : nullptr;
    a.archive = archive;
    a.indexTotal = a.downloadIndex = a.skipIndex = a.bloatIndex = 0; // per run
    PropContext* caller = PropContextGet();
    a.context = PropContextCreate(PROP_FLAG_NO_CREATE);
    // The archive side is started with the client's own context current, and the caller's context
    // is put back afterwards.
    PropContextSet(a.context);
    FcArchiveStart(archive);
    PropContextSet(caller);
    CritSectLeave(&a.lock);
    // Started last and outside the lock, when the archive and context that the server side's calls
    // depend on are in place.
    FcSrvStart(hostNameFlags);
}

// Stops what can call in before freeing what those calls use: first the server side, then the
// timer, then the archive side, and only then the records, tasks and context.
void FileCliShutdown() {
    ApiState& a = A();
    FcSrvShutdown();
    CritSectEnter(&a.lock);
    ExeTimer* timer = a.depsTimer;
    a.depsTimer = nullptr;
    CritSectLeave(&a.lock);
    // The timer is taken out under the lock but deleted outside it. LoadDepsProc enters the same
    // lock, so waiting for it while holding the lock could block for ever.
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    FcArchiveShutdown();
    CritSectEnter(&a.lock);
    while (!a.inFlight.empty())
        TakeOutOfFlight(a, a.inFlight.front());
    while (!a.tasks.empty())
        DestroyTask(a, a.tasks.front());
    if (a.context) {
        PropContext* caller = PropContextGet();
        PropContextDestroy(a.context);
        // If the caller was running in the context just destroyed, it must not be made current
        // again.
        if (caller != a.context)
            PropContextSet(caller);
    }
    a.context = nullptr;
    a.archive = nullptr;
    a.clientContext = nullptr;
    // FileCliServerReady takes ids only while programFileId is 0, so clearing them lets the next
    // run take those of its own server.
    a.programFileId = a.depsFileId = a.helloWord = 0;
    a.status = 0;
    a.inFlightCount = 0;
    if (a.sortSet)
        FcDepSortSetFree(a.sortSet);
    a.sortSet = nullptr;
    CritSectLeave(&a.lock);
    FcDepClear();
}

uint32_t FileCliRequestFiles(const uint32_t* baseIds, uint32_t count, uint32_t requestWord) {
    ASSERTMSG(baseIds || !count, "baseIds");
    ApiState& a = A();
    // A request may come before the start: its context's end must take its task too,
    // or the task would outlive the context it reports to.
    PropSetDestroyProc(PROP_SLOT_FILE_CLIENT, DestroySlot);
    CritSectEnter(&a.lock);
    a.status |= STATUS_REQUESTED;
    StartDepsLoad(a);
    FcTask* task = new FcTask;
    task->priority = std::min<uint32_t>(requestWord & FILECLI_REQUEST_PRIORITY, FILECLI_NUM_PRIORITY - 1);
    // Sequences count up per property context in its slot. After 0xFFFFFFFF the sum wraps to 0 and
    // 1 is used instead, because TaskFind takes 0 to mean any task.
    uint32_t sequence = (uint32_t)(uintptr_t)PropContextGetSlot(PROP_SLOT_FILE_CLIENT) + 1;
    if (!sequence)
        sequence = 1;
    PropContextSetSlot(PROP_SLOT_FILE_CLIENT, (void*)(uintptr_t)sequence);
    ASSERTMSG(!TaskFind(a, sequence), "!TaskFind(sequence)");
    task->sequence = sequence;
    task->propContext = PropContextGet();
    task->eventContext = PropContextGet() ? EventContextGetActive() : nullptr;
    if (requestWord & FILECLI_REQUEST_NO_DEPS)
        task->flags |= TASK_NO_DEPS;
    if (requestWord & FILECLI_REQUEST_NOTIFY)
        task->flags |= TASK_NOTIFY;
    if (requestWord & FILECLI_REQUEST_ALL)
        task->flags |= TASK_ALL;
    InsertTask(a, task, false);
    if (baseIds)
        task->baseIds.assign(baseIds, baseIds + count);
    // The entry only keeps the list from being empty, so that Expand does not take the task for
    // one already expanded. Its value is not used.
    if (task->baseIds.empty() && (task->flags & TASK_ALL))
        task->baseIds.push_back(0); // expanded from the whole list
    // A request with nothing to wait for completes in this call, so its event can be posted before
    // the caller has the sequence.
    SendAndCheck(a);
    CritSectLeave(&a.lock);
    return sequence;
}

// Returns 0 if no server has named a program file yet. The task goes to the front and has its file
// entry from the start, so it does not wait for the dependency list. It does not set TASK_NOTIFY,
// so no sequence event is posted for it.
uint32_t FileCliRequestProgramFile() {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    ASSERTMSG(a.programFileId, "s_programFileId");
    uint32_t sequence = 0;
    if (a.programFileId) {
        FcTask* task = new FcTask;
        task->priority = FILECLI_NUM_PRIORITY - 1;
        sequence = (uint32_t)(uintptr_t)PropContextGetSlot(PROP_SLOT_FILE_CLIENT) + 1;
        if (!sequence)
            sequence = 1;
        PropContextSetSlot(PROP_SLOT_FILE_CLIENT, (void*)(uintptr_t)sequence);
        task->sequence = sequence;
        task->propContext = PropContextGet();
        task->eventContext = PropContextGet() ? EventContextGetActive() : nullptr;
        InsertTask(a, task, true);
        AddFiles(a, task, {{a.programFileId, FILECLI_BASE_PROGRAM}});
        SendAndCheck(a);
    }
    CritSectLeave(&a.lock);
    return sequence;
}

void FileCliCancelTask(uint32_t sequence) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    if (TaskFind(a, sequence))
        CancelWhere(a, PropContextGet(), sequence, false);
    CritSectLeave(&a.lock);
}

EFileCliState FileCliGetTaskState(uint32_t sequence) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    const FcTask* task = TaskFind(a, sequence);
    // A task holding a file that was given up can never complete: it has failed, as
    // one without a server would.
    bool failed = false;
    if (task)
        for (const FcFile* file : task->files)
            failed = failed || (file->flags & FILE_GIVEN_UP) != 0;
    CritSectLeave(&a.lock);
    if (failed)
        return FILECLI_STATE_CONNECT_FAILURE;
    // The lock has been left and the task may be gone, so the pointer is only tested for null. A
    // completed, cancelled or unknown sequence gives FILECLI_STATE_DONE alike.
    return task ? FcSrvGetState() : FILECLI_STATE_DONE;
}

EFileCliState FileCliGetProgramFileId(uint32_t* fileId) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    const uint32_t id = a.programFileId;
    CritSectLeave(&a.lock);
    if (fileId)
        *fileId = id;
    // A known id is reported as done even if the server has been lost since.
    return id ? FILECLI_STATE_DONE : FcSrvGetState();
}

EFileCliState FileCliGetProgress(FileCliProgress* progress) {
    ASSERTMSG(progress, "progress");
    if (!progress)
        return FcSrvGetState();
    FcSrvGetProgress(progress);
    ApiState& a = A();
    CritSectEnter(&a.lock);
    progress->downloadIndex = a.downloadIndex;
    progress->skipIndex = a.skipIndex;
    progress->bloatIndex = a.bloatIndex;
    progress->totalFileCount = a.indexTotal;
    // The total can still grow while the program file is unnamed or a task waits for its
    // expansion.
    bool unknown = !a.programFileId;
    for (FcTask* task : a.tasks)
        unknown = unknown || !task->baseIds.empty();
    progress->countUnknown = unknown ? 1 : 0;
    const bool done = a.programFileId && a.tasks.empty() && a.table.empty();
    if (done) {
        ASSERTMSG(progress->downloadIndex == a.indexTotal, "progress->downloadIndex == s_indexTotal");
        ASSERTMSG(progress->bloatIndex == a.indexTotal, "progress->bloatIndex == s_indexTotal");
    }
    CritSectLeave(&a.lock);
    return done ? FILECLI_STATE_DONE : FcSrvGetState();
}

void FileCliSetMode(uint32_t mode) {
    FcArchiveSetMode(mode & FILECLI_MODE_FLOOR, (mode & FILECLI_MODE_DEFER) != 0);
    FcSrvSetMode((mode & FILECLI_MODE_WINDOW) ? 1 : 0);
}

// Lets the client's thread run the archive work itself. Returns true only if that run finished;
// not started, no archive and busy all give false.
bool FileCliArchiveUpdate() {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    const bool started = a.archive != nullptr;
    EventContext* client = a.clientContext;
    CritSectLeave(&a.lock);
    if (!started || !FcArchiveHasArchive())
        return false;
    ASSERTMSG(!client || (PropContextGet() && client == EventContextGetActive()),
              "s_clientContext == EventContextGetActive()");
    if (!FcArchiveTakeBusy())
        return false;
    // Runs without the API lock, which FileCliWriterDone then takes to send requests and complete
    // tasks.
    const uint32_t result = FcArchiveRun(FCARCHIVE_THREAD_CLIENT, false);
    FcArchiveReleaseBusy();
    const bool finished = result == FCARCHIVE_RUN_FINISHED;
    FileCliWriterDone(finished);
    return finished;
}

// ---- the server side's calls -------------------------------------------------------------------

void FileCliServerReady(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord) {
    if (const FileCliHooks* hooks = s_hooks.load()) {
        if (hooks->serverReady)
            hooks->serverReady(programFileId, depsFileId, helloWord);
        return;
    }
    ApiState& a = A();
    CritSectEnter(&a.lock);
    // A program file id of 0 means that the server is lost. Emptying the in-flight list and
    // rewinding the cursors makes the next server's SendRequests ask again for whatever is still
    // incomplete.
    if (!programFileId) {
        a.status &= ~STATUS_READY;
        for (FcTask* task : a.tasks)
            task->cursor = 0;
        while (!a.inFlight.empty())
            TakeOutOfFlight(a, a.inFlight.front());
    } else {
        // The ids of the first server hold for the whole run; later ones only make the client
        // ready again.
        if (!a.programFileId) {
            a.programFileId = programFileId;
            a.depsFileId = depsFileId;
            a.helloWord = helloWord;
        }
        a.status |= STATUS_READY | STATUS_WAS_READY;
        StartDepsLoad(a);
        SendAndCheck(a);
    }
    CritSectLeave(&a.lock);
}

// Takes over data on every path: it goes to the hook, to FcArchiveDeliver or to MemDelete, so the
// caller must not free it.
bool FileCliFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data) {
    if (const FileCliHooks* hooks = s_hooks.load()) {
        if (hooks->fileReceived)
            return hooks->fileReceived(fileId, crc, outputBytes, compressedBytes, data);
        MemDelete(data);
        return false;
    }
    ApiState& a = A();
    CritSectEnter(&a.lock);
    auto it = a.table.find(fileId);
    if (it == a.table.end() || !data || !outputBytes || !compressedBytes) {
        CritSectLeave(&a.lock);
        LogMsgAnsi(LOG_ERROR, "FileCli: file %#x received but not in demand; dropped", fileId);
        MemDelete(data);
        return false;
    }
    FcFile* file = it->second;
    AddRef(file); // kept while it is handled
    FcArchiveDeliver(fileId, file->deltaBase, crc, outputBytes, compressedBytes, data);
    if (!(file->flags & FILE_COUNTED)) {
        file->flags |= FILE_COUNTED;
        ++a.downloadIndex;
    }
    // Must come before SendAndCheck, so that the place this file held in the window can be used at
    // once.
    TakeOutOfFlight(a, file);
    SendAndCheck(a);
    Release(a, file);
    CritSectLeave(&a.lock);
    return true;
}

void FileCliCancelAck(uint32_t fileId) {
    if (const FileCliHooks* hooks = s_hooks.load()) {
        if (hooks->cancelAck)
            hooks->cancelAck(fileId);
        return;
    }
    ApiState& a = A();
    CritSectEnter(&a.lock);
    // After the named file (it and those before it stay in flight), else from the head;
    // in both cases up to and including the next cancel marker.
    auto from = a.inFlight.begin();
    // The search ends at the first marker, so only files requested before that cancel can match.
    // With A, B, marker, C in flight, naming A drops B and the marker, while id 0 drops A, B and
    // the marker. C was requested after the cancel and stays in both cases.
    for (auto it = a.inFlight.begin(); it != a.inFlight.end() && (*it)->fileId; ++it)
        if (fileId && (*it)->fileId == fileId) {
            from = std::next(it);
            break;
        }
    while (from != a.inFlight.end()) {
        FcFile* file = *from++;
        const bool marker = !file->fileId;
        TakeOutOfFlight(a, file);
        if (marker)
            break;
    }
    // Dropped files that a newer task wants must be requested again. Those still in flight are
    // passed over by their linked flag.
    for (FcTask* task : a.tasks)
        task->cursor = 0;
    SendAndCheck(a);
    CritSectLeave(&a.lock);
}

// ---- the writer's calls ------------------------------------------------------------------------

void FileCliRequestAgain(uint32_t fileId, uint32_t baseId) {
    // Handles a failed check or expansion; the record's failure count and FILE_WHOLE_NEXT decide
    // what happens. After a shutdown the archive is null and the call is ignored.
    ApiState& a = A();
    CritSectEnter(&a.lock);
    if (a.archive) {
        auto it = a.table.find(fileId);
        FcFile* file = it == a.table.end() ? nullptr : it->second;
        if (file && ++file->failures >= MAX_FILE_FAILURES) {
            if (!(file->flags & FILE_GIVEN_UP))
                LogMsgAnsi(LOG_ERROR, "FileCli: file %#x:%#x failed %u times; given up", fileId, baseId,
                           file->failures);
            file->flags |= FILE_GIVEN_UP;
            FcArchiveForget(fileId);
            CheckTasks(a, 0);
            CritSectLeave(&a.lock);
            return;
        }
        if (file && (file->flags & FILE_WHOLE_NEXT))
            FcSrvDropCurrent();
        else if (file)
            file->flags |= FILE_WHOLE_NEXT;
        // The cursors of the tasks holding this file have already passed it, so a new task at the
        // front is what gets it requested again.
        MakeInternalTask(a, fileId, baseId);
        // No task held the file any more, so the internal task has just made a new record, unless
        // AddFiles refused the pair. It starts with this failure counted and asks for the whole
        // file.
        if (!file)
            if (FcFile* made = a.table.count(fileId) ? a.table[fileId] : nullptr) {
                made->flags |= FILE_WHOLE_NEXT;
                made->failures = 1;
            }
        SendAndCheck(a);
    }
    CritSectLeave(&a.lock);
}

// Takes in a dependency list that has just arrived. The old list is cleared before the new one is
// parsed, so a failure does not leave the old one behind; the code goes back to the caller and is
// 0 on success.
uint32_t FileCliSpecialFile(uint32_t baseId, uint32_t bytes, const void* data) {
    if (baseId != FILECLI_BASE_DEPS)
        LogMsgAnsi(LOG_ERROR, "FileCli: a file of base %#x reached the list handler", baseId);
    ApiState& a = A();
    CritSectEnter(&a.lock);
    FcDepClear();
    const uint32_t code = FcDepLoad(bytes, data);
    if (!code)
        DepsInForce(a);
    SendAndCheck(a);
    CritSectLeave(&a.lock);
    return code;
}

void FileCliCorruptList(uint32_t fileId, uint32_t baseId, uint32_t code) {
    if (!code)
        return;
    ApiState& a = A();
    CritSectEnter(&a.lock);
    ReportCorrupt(a, fileId, baseId, code);
    CritSectLeave(&a.lock);
}

void FileCliWriterDone(bool finished) {
    ApiState& a = A();
    CritSectEnter(&a.lock);
    // Requests are looked at after an unfinished run as well, but tasks are completed only after a
    // finished one.
    SendRequests(a);
    if (finished)
        CheckTasks(a, 0);
    CritSectLeave(&a.lock);
}
