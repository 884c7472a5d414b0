// Download: the downloader (see Download.h).
//
// Every request that reaches the file client goes through one submission, which
// picks the priority and request bits from the download flags. Cancelable requests
// are kept as records (file ids, flags, task id) in one of two lists: the cancelable
// list and the extra list of the background manifests; a record lives until the
// completion step finds the file client idle (and not paused), until it is cancelled,
// until a pause finds its task finished, or until downloading is disabled or shut
// down. Disabling forgets records without cancelling their tasks: the file client
// finishes them, nobody waits for them. A task that failed counts as finished.
//
// The completion sets are kept sorted by procedure address, each procedure once; the
// downloaded set runs once every requested file is downloaded (possibly still being
// expanded), the idle set once the file client is idle. Procedures run from the
// progress polls, never from the file client's threads.
#include "Game/Download/Download.h"
#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Game/Const/ConstText.h"
#include "Net/FileCli/FileCli.h"

#include <algorithm>

namespace {

constexpr unsigned TEXT_ALREADY_RUNNING = 11; // embedded text: another copy, or the check failed
constexpr uint32_t RECORD_IDS_CHUNK = 64;
constexpr int32_t TASK_HELD = -1; // held back by a pause
constexpr uint32_t KEPT_FLAGS = DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA;

// The file client's mode word for each download mode: the writer's priority floor,
// map expansion deferred off the game thread, the slow-link window.
constexpr uint32_t MODE_WORDS[DOWNLOAD_MODES] = {
    1, FILECLI_MODE_DEFER | 2, FILECLI_MODE_DEFER | 2, 1, FILECLI_MODE_WINDOW | FILECLI_MODE_DEFER | 2,
};

struct Request {
    TArray<uint32_t> ids{RECORD_IDS_CHUNK};
    uint32_t flags = 0;
    TLink link;
    int32_t taskId = TASK_HELD;
};

struct Downloader {
    bool disabled = false;
    bool busy = false;
    bool paused = false;
    uint32_t mode = 0;
    TArray<uint32_t> pending; // the batch
    uint32_t pendingFlags = 0;
    TList<Request> cancelable{LIST_OFFSET(Request, link)};
    TList<Request> extra{LIST_OFFSET(Request, link)};
    TArray<DownloadDoneProc> downloadedSet; // sorted, no duplicates
    TArray<DownloadDoneProc> idleSet;
    bool archiveRef = false; // DownloadInitialize's reference
    bool fileClientStarted = false;
    unsigned starts = 0, shutdowns = 0;
};
Downloader& D() {
    static Downloader* state = new Downloader; // lives to the end: static destructors may still poll
    return *state;
}

uint32_t RealTaskState(uint32_t sequence) {
    return FileCliGetTaskState(sequence);
}
uint32_t RealProgress(FileCliProgress* progress) {
    return FileCliGetProgress(progress);
}
uint32_t RealProgramFileId(uint32_t* fileId) {
    return FileCliGetProgramFileId(fileId);
}
const DownloadFileCliProcs kFileCli = {
    FileCliStart, FileCliShutdown,      FileCliRequestFiles, FileCliCancelTask, RealTaskState,
    RealProgress, FileCliArchiveUpdate, FileCliSetMode,      RealProgramFileId, FileCliRequestProgramFile};
const DownloadFileCliProcs* s_fileCli = &kFileCli;
DownloadManifestProc s_manifestProc = ConstManifestGet;
int (*s_patchApply)() = OsPatchApply;
DownloadInstanceCheckProc s_instanceCheck = OsCheckSingleInstance;
bool s_startupUpdate = true; // the tests' reset turns it off

// ---- submission ---------------------------------------------------------------------------------

int32_t Submit(const uint32_t* ids, uint32_t count, uint32_t flags) {
    Downloader& d = D();
    ASSERTMSG(count && !d.disabled, "count && DownloadIsEnabled()");
    ASSERTMSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & KEPT_FLAGS),
              "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
              "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    if ((flags & DOWNLOAD_FLAG_LOW_PRIORITY) && ITrackIsLoadingScreenActive())
        ASSERT_UNREACHABLE("!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    if (d.paused && (flags & KEPT_FLAGS))
        return TASK_HELD;
    uint32_t word = 1;
    if (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)
        word = 2;
    else if (flags & DOWNLOAD_FLAG_LOW_PRIORITY)
        word = 0;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        word |= FILECLI_REQUEST_NO_DEPS;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        word |= FILECLI_REQUEST_ALL;
    const int32_t task = (int32_t)s_fileCli->requestFiles(ids, count, word);
    d.busy = true;
    return task;
}

// Keeps a record of a request just submitted (steps 5 and 6 of a request).
void Keep(const uint32_t* ids, uint32_t count, uint32_t flags, int32_t task) {
    Downloader& d = D();
    TList<Request>* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &d.extra
                           : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &d.cancelable
                                                                    : nullptr;
    if (list) {
        Request* record = new Request;
        ArrayAssign(&record->ids, ids, count);
        record->flags = flags;
        record->taskId = task;
        list->LinkBefore(record);
    }
}

void AfterSend(uint32_t flags) {
    if (flags & DOWNLOAD_FLAG_TRACKED)
        DownloadTrackClearWaiting();
}

void Flush() {
    Downloader& d = D();
    if (!d.pending.Count())
        return;
    // The batch is emptied first: a request made from an assertion's report would
    // otherwise find it still full.
    TArray<uint32_t> ids;
    ArrayAssign(&ids, d.pending.Data(), d.pending.Count());
    ArrayClear(&d.pending);
    const uint32_t flags = d.pendingFlags;
    const int32_t task = Submit(ids.Data(), ids.Count(), flags);
    Keep(ids.Data(), ids.Count(), flags, task);
    AfterSend(flags);
}

void DeleteAll(TList<Request>* list) {
    while (Request* record = list->Head())
        delete record;
}

// Cancels the unfinished tasks of a list's records, then deletes them.
void CancelAndDelete(TList<Request>* list) {
    for (Request* record = list->Head(); record; record = list->Next(record))
        if (record->taskId != TASK_HELD && s_fileCli->getTaskState((uint32_t)record->taskId) < FILECLI_STATE_DONE)
            s_fileCli->cancelTask((uint32_t)record->taskId);
    DeleteAll(list);
}

void RequestManifest(unsigned manifest, uint32_t flags) {
    unsigned count = 0;
    const uint32_t* ids = s_manifestProc(manifest, &count);
    if (ids && count)
        DownloadRequestFiles(count, ids, flags);
}

// Runs the procedures of a set, the last first; each is taken out before it runs, so
// a procedure may register again or cancel others.
void RunSet(TArray<DownloadDoneProc>* set) {
    while (set->Count()) {
        const DownloadDoneProc proc = (*set)[set->Count() - 1];
        ArraySetCount(set, set->Count() - 1);
        proc();
    }
}

// The end of both progress polls. Until the file client knows what it will fetch (its
// server has not answered, or a request is not yet expanded through the dependency
// list), equal counts say nothing: right after a request both are still 0.
void CompletionStep(uint32_t state, const FileCliProgress& progress) {
    Downloader& d = D();
    if (progress.downloadIndex != progress.totalFileCount || progress.countUnknown)
        return;
    d.busy = false;
    RunSet(&d.downloadedSet);
    if (state != FILECLI_STATE_DONE)
        return;
    if (!d.paused) {
        DeleteAll(&d.cancelable);
        DeleteAll(&d.extra);
    }
    RunSet(&d.idleSet);
}

// Flushes, runs the archive work and reads the progress.
uint32_t Poll(FileCliProgress* progress) {
    Flush();
    s_fileCli->archiveUpdate();
    *progress = {};
    return s_fileCli->getProgress(progress);
}

DownloadDoneProc* FindProc(TArray<DownloadDoneProc>* set, DownloadDoneProc proc) {
    const auto less = [](DownloadDoneProc a, DownloadDoneProc b) { return (uintptr_t)a < (uintptr_t)b; };
    return std::lower_bound(set->begin(), set->end(), proc, less);
}

void RemoveProc(TArray<DownloadDoneProc>* set, DownloadDoneProc proc) {
    DownloadDoneProc* at = FindProc(set, proc);
    if (at == set->end() || *at != proc)
        return;
    std::copy(at + 1, set->end(), at);
    ArraySetCount(set, set->Count() - 1);
}

unsigned Count(const TList<Request>& list) {
    unsigned n = 0;
    for (Request* record = list.Head(); record; record = list.Next(record))
        ++n;
    return n;
}

} // namespace

const DownloadFileCliProcs& DownloadFileCli() {
    return *s_fileCli;
}

// ---- start and stop --------------------------------------------------------------------------------

void DownloadSetEnabled(bool enabled) {
    Downloader& d = D();
    d.disabled = !enabled;
    if (!enabled) {
        // Their tasks go on; nobody waits for them. A batch not yet sent is dropped
        // like any request made from now on.
        DeleteAll(&d.cancelable);
        DeleteAll(&d.extra);
        ArrayClear(&d.pending);
    }
}

bool DownloadIsEnabled() {
    return !D().disabled;
}

bool DownloadInitialize() {
    Downloader& d = D();
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    if (!s_patchApply()) {
        // This process installed the new executable and started it.
        LogMsgAnsi(LOG_DEBUG, "Download: the patch copy handed over");
        d.archiveRef = true;
        DownloadArchiveOpen(0);
        return false;
    }
    bool timedOut = false;
    if (s_instanceCheck(PropGetProductName(), &timedOut)) {
        if (timedOut) {
            LogMsgAnsi(LOG_ERROR, "Download: the single-instance check failed");
            DownloadErrorDialog(ConstTxtEmbGet(TEXT_ALREADY_RUNNING));
        } else {
            LogMsgAnsi(LOG_DEBUG, "Download: another copy is running; brought it forward");
        }
        d.archiveRef = true;
        DownloadArchiveOpen(0);
        return false;
    }
    d.archiveRef = true;
    if (!DownloadArchiveOpen(1))
        return false;
    DownloadRegisterExpander();
    return true;
}

bool DownloadStart(uint32_t installMode, uint32_t imageOnly, uint32_t installFromMedia, uint32_t relaunchFlags,
                   uint32_t hostNameFlags) {
    Downloader& d = D();
    ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ++d.starts;
    if (d.disabled)
        return true;
    const HArchive archive = DownloadArchiveGet();
    // Without the archive there is nothing to download into; start-up stops earlier.
    ASSERTMSG(archive, "s_archive");
    if (!archive)
        return false;
    s_fileCli->start(archive, hostNameFlags);
    d.fileClientStarted = true;
    Flush();
    d.mode = 0;
    s_fileCli->setMode(MODE_WORDS[0]);
    if (!s_startupUpdate)
        return true;
    return DownloadRunStartupUpdate(installMode, imageOnly, installFromMedia, relaunchFlags);
}

void DownloadSetStartupUpdate(bool enabled) {
    s_startupUpdate = enabled;
}

void DownloadShutdown() {
    Downloader& d = D();
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    ++d.shutdowns;
    DownloadCloseDialog();
    if (d.fileClientStarted) {
        s_fileCli->shutdown();
        d.fileClientStarted = false;
    }
    DownloadTrackEnd();
    if (d.archiveRef) {
        d.archiveRef = false;
        DownloadArchiveRelease();
    }
    DeleteAll(&d.cancelable);
    DeleteAll(&d.extra);
    ArrayClear(&d.pending);
}

// ---- requests ------------------------------------------------------------------------------------------

void DownloadUpdate() {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    Flush();
    s_fileCli->archiveUpdate();
}

void DownloadProcessArchive() {
    s_fileCli->archiveUpdate();
}

int32_t DownloadRequestFiles(uint32_t count, const uint32_t* fileIds, uint32_t flags) {
    Downloader& d = D();
    int32_t task = TASK_HELD;
    if (count && fileIds && !d.disabled) {
        if (d.pending.Count() && (!d.mode || flags != d.pendingFlags))
            Flush();
        if (d.mode) {
            ArrayAppend(&d.pending, fileIds, count);
            d.pendingFlags = flags;
            return task; // the flush applies DOWNLOAD_FLAG_TRACKED
        }
        task = Submit(fileIds, count, flags);
        Keep(fileIds, count, flags, task);
    }
    AfterSend(flags);
    return task;
}

int DownloadCallWhenDone(DownloadDoneProc proc, bool whenIdle) {
    Downloader& d = D();
    ASSERT(proc);
    if (!proc)
        return 0;
    Flush();
    if (!d.busy)
        return proc();
    TArray<DownloadDoneProc>* set = whenIdle ? &d.idleSet : &d.downloadedSet;
    DownloadDoneProc* at = FindProc(set, proc);
    if (at != set->end() && *at == proc)
        return 0;
    const unsigned index = (unsigned)(at - set->begin());
    ArraySetCount(set, set->Count() + 1);
    std::copy_backward(set->begin() + index, set->end() - 1, set->end());
    (*set)[index] = proc;
    return 0;
}

void DownloadCancelCallWhenDone(DownloadDoneProc proc) {
    Downloader& d = D();
    Flush();
    RemoveProc(&d.downloadedSet, proc);
    RemoveProc(&d.idleSet, proc);
}

void DownloadCancelAll() {
    Downloader& d = D();
    Flush();
    CancelAndDelete(&d.cancelable);
    CancelAndDelete(&d.extra);
}

void DownloadStartManifests() {
    CancelAndDelete(&D().extra);
    RequestManifest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestLoadingManifest() {
    CancelAndDelete(&D().extra);
    RequestManifest(1, 0);
}

void DownloadSetPaused(bool paused) {
    Downloader& d = D();
    d.paused = paused;
    for (TList<Request>* list : {&d.cancelable, &d.extra}) {
        Request* record = list->Head();
        while (record) {
            Request* next = list->Next(record);
            if (paused) {
                if (record->taskId != TASK_HELD) {
                    if (s_fileCli->getTaskState((uint32_t)record->taskId) >= FILECLI_STATE_DONE)
                        delete record;
                    else
                        s_fileCli->cancelTask((uint32_t)record->taskId);
                }
            } else {
                record->taskId = Submit(record->ids.Data(), record->ids.Count(), record->flags);
            }
            record = next;
        }
    }
}

void DownloadSetMode(uint32_t mode) {
    Downloader& d = D();
    Flush();
    if (mode >= DOWNLOAD_MODES) {
        ASSERT_UNREACHABLE("No valid case for switch variable 'mode'");
        return;
    }
    d.mode = mode;
    s_fileCli->setMode(MODE_WORDS[mode]);
}

bool DownloadIsBusy() {
    return D().busy;
}

void DownloadGetProgress(uint32_t* bytes) {
    FileCliProgress progress;
    const uint32_t state = Poll(&progress);
    if (bytes)
        *bytes = DownloadTrackBytesSinceStart(state, progress);
    CompletionStep(state, progress);
}

void DownloadGetLoadingProgress(uint32_t* change, uint32_t* percent, uint32_t* fraction, uint32_t* phase,
                                uint32_t* bytes, uint32_t* rate, int32_t* filesRemaining) {
    FileCliProgress progress;
    const uint32_t state = Poll(&progress);
    DownloadTrackReport report;
    DownloadTrackGetReport(state, progress, &report);
    if (change)
        *change = report.change;
    if (percent)
        *percent = report.percent;
    if (fraction)
        *fraction = report.fraction;
    if (phase)
        *phase = report.phase;
    if (bytes)
        *bytes = report.bytes;
    if (rate)
        *rate = report.rate;
    if (filesRemaining)
        *filesRemaining = report.filesRemaining;
    CompletionStep(state, progress);
}

void DownloadTrackStart(bool waitForRequest, bool loadingScreen) {
    Flush();
    DownloadTrackBegin(waitForRequest, loadingScreen);
}

void DownloadTrackStop() {
    DownloadTrackEnd();
}

bool DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

const uint32_t* DownloadManifestIds(unsigned manifest, unsigned* count) {
    *count = 0;
    return s_manifestProc(manifest, count);
}

// ---- seams -------------------------------------------------------------------------------------------

void DownloadSetFileCliProcs(const DownloadFileCliProcs* procs) {
    s_fileCli = procs ? procs : &kFileCli;
}

void DownloadSetManifestProc(DownloadManifestProc proc) {
    s_manifestProc = proc ? proc : ConstManifestGet;
}

void DownloadSetPatchApplyProc(int (*proc)()) {
    s_patchApply = proc ? proc : OsPatchApply;
}

void DownloadSetInstanceCheckProc(DownloadInstanceCheckProc proc) {
    s_instanceCheck = proc ? proc : OsCheckSingleInstance;
}

void DownloadGetTestState(DownloadTestState* state) {
    const Downloader& d = D();
    *state = {};
    state->starts = d.starts;
    state->shutdowns = d.shutdowns;
    state->fileClientStarted = d.fileClientStarted;
    state->paused = d.paused;
    state->mode = d.mode;
    state->pendingIds = d.pending.Count();
    state->pendingFlags = d.pendingFlags;
    state->cancelable = Count(d.cancelable);
    state->extra = Count(d.extra);
    state->downloadedSet = d.downloadedSet.Count();
    state->idleSet = d.idleSet.Count();
}

void DownloadGetRecordTasks(bool extra, TArray<int32_t>* tasks) {
    const Downloader& d = D();
    const TList<Request>& list = extra ? d.extra : d.cancelable;
    ArrayClear(tasks);
    for (Request* record = list.Head(); record; record = list.Next(record))
        ArrayAdd(tasks, record->taskId);
}

void DownloadResetForTests() {
    Downloader& d = D();
    DeleteAll(&d.cancelable);
    DeleteAll(&d.extra);
    ArrayClear(&d.pending);
    ArrayClear(&d.downloadedSet);
    ArrayClear(&d.idleSet);
    d.disabled = d.busy = d.paused = false;
    d.mode = 0;
    d.pendingFlags = 0;
    d.archiveRef = false;
    d.fileClientStarted = false;
    d.starts = d.shutdowns = 0;
    s_fileCli = &kFileCli;
    s_manifestProc = ConstManifestGet;
    s_patchApply = OsPatchApply;
    s_instanceCheck = OsCheckSingleInstance;
    DownloadSetStartupProcs(nullptr);
    s_startupUpdate = false;
    DownloadTrackReset();
}
