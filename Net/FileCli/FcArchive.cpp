// FcArchive: the file client's archive writer.
//
// A complete file is a link group whose lowest id is its base id and whose highest id
// is its file id. Before a file is requested, older versions are moved out of the way
// to ids with bit 31 set (the saved group of base id | 0x80000000), where they serve
// as delta bases. Received data is decompressed (against the saved version when the
// request named one), checked (CRC-32 of the output followed by the file id), handed
// to the downloader's expander and written as stream 0 of the file id, with the base
// id linked to it. Work runs highest priority first on the timer thread (list 1) and,
// for files whose expansion needs the game's own context, on the game thread (list 0).
//
// Data that cannot be handled yet is parked in stream 255 of the file id and read back
// later, also by the next start: every size in it is checked before anything is
// allocated, and a record that does not hold together is deleted and requested again.
// Nothing the server or the disk sends ends the process: a duplicate or unwanted file
// is logged and freed. A file counts as stored only once its bytes have reached the
// disk: a write that failed is deleted again and the file requested anew. The writer
// lock is released around each record's step and is never held when the API is called.
#include "Net/FileCli/FileCli.h"

#include "Base/Compress/Compress.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Exe/ExeFile.h"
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

constexpr uint32_t BIT31 = 0x80000000u;
constexpr uint8_t STREAM_DATA = 0;
constexpr uint8_t STREAM_SAVED = 255;
constexpr uint32_t TRAILER_BYTES = 12;
constexpr uint32_t BLOAT_UNASKED = 0x80000000u;
constexpr uint32_t BLOAT_CLIENT = 1;
constexpr uint32_t BLOAT_DEFER = 2;
constexpr uint32_t PRUNE_LOWEST = 0x2000;

enum StepResult : uint32_t { STEP_NOTHING = 0, STEP_FINISHED = 1, STEP_WAITING = 2, STEP_CLIENT = 3 };

struct FcArchiveRec {
    uint32_t fileId = 0;
    uint32_t list = FCARCHIVE_THREAD_BG;
    uint32_t priority = 0;
    uint32_t baseId = 0;
    uint32_t deltaFileId = 0;
    uint32_t deltaFileOpened = 0;
    uint32_t savedFileOpened = 0;
    bool savedDataOnDisk = false;
    uint32_t crc = 0, outputBytes = 0, compressedBytes = 0;
    uintptr_t incrementalBloat = 0;
    uint8_t* data = nullptr;
    uint32_t bloatFlags = BLOAT_UNASKED;
    bool stepping = false;     // its step runs with the lock released
    bool requestAgain = false; // its data was dropped; asked for again once the step is over
    uint32_t pass = 0;         // the last pass that stepped it
    // A copy that came in while the record was being stepped, taken over afterwards
    // when the record still has no data.
    struct Arrival {
        uint32_t deltaBase = 0, crc = 0, outputBytes = 0, compressedBytes = 0;
        uint8_t* data = nullptr;
    } arrival;
};

// A work list: one section per priority, served highest first.
struct WorkList {
    std::list<FcArchiveRec*> sections[FILECLI_NUM_PRIORITY];
};

uint32_t StandInIsMap(uint32_t, const void*) {
    return 0;
}
void StandInExpand(uint32_t, uint32_t, const void*, bool* failed, TArray<uint8_t>*, uintptr_t* context) {
    *failed = false;
    *context = 0;
}
const FcExpander s_standIn = {StandInIsMap, StandInExpand};

struct WriterState {
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    ExeArchiveMgr* mgr = nullptr;
    std::unordered_map<uint32_t, FcArchiveRec*> pending;
    WorkList lists[2];
    EventContext* clientContext = nullptr;
    std::atomic<bool> busy{false};
    uint32_t floor = 0;
    bool defer = false;
    ExeTimer* timer = nullptr;
    uint32_t pass = 0;
    std::atomic<const FcExpander*> expander{&s_standIn};
    std::atomic<FcArchiveCheckSeam> checkSeam{nullptr};
};

WriterState& W() {
    static WriterState* state = new WriterState; // the timer thread may outlive statics
    return *state;
}

void Wake(WriterState& w) {
    if (w.timer)
        ExeTimerSet(w.timer, 0, EXE_TIMER_SET_ONLY_EARLIER);
}

void Unlink(WriterState& w, FcArchiveRec* rec) {
    w.lists[rec->list].sections[rec->priority].remove(rec);
}

void Append(WriterState& w, FcArchiveRec* rec, uint32_t list) {
    rec->list = list;
    w.lists[list].sections[rec->priority].push_back(rec);
}

// id becomes an older version: its content is named id | bit 31 instead.
void SaveOlder(ExeArchiveMgr* mgr, uint32_t id) {
    if (id & BIT31)
        return;
    ExeFileDelete(mgr, id | BIT31);
    ExeFileLink(mgr, id | BIT31, id);
    ExeFileDelete(mgr, id);
}

// Moves what is in the way of (baseId, fileId) aside; returns the delta base.
uint32_t ClearTheWay(ExeArchiveMgr* mgr, uint32_t fileId, uint32_t baseId) {
    const uint32_t groups[2] = {baseId, baseId | BIT31};
    for (uint32_t group : groups) {
        for (unsigned guard = 0; guard < 64; ++guard) {
            uint32_t lo = 0, hi = 0;
            if (!ExeFileGetIdRange(mgr, group, &lo, &hi))
                break;
            const uint32_t l = lo & ~BIT31, h = hi & ~BIT31;
            if (l < baseId) {
                ExeFileDelete(mgr, lo);
                continue;
            }
            if (h > fileId) {
                ExeFileDelete(mgr, hi);
                continue;
            }
            const bool saveLo = lo != fileId && !(lo & BIT31);
            const bool saveHi = hi != fileId && !(hi & BIT31);
            if (saveLo || saveHi) {
                if (saveLo)
                    SaveOlder(mgr, lo);
                if (saveHi && hi != lo)
                    SaveOlder(mgr, hi);
                continue;
            }
            if (hi == fileId)
                return 0;
            if (!ExeFileExists(mgr, hi, STREAM_DATA)) {
                ExeFileDelete(mgr, hi);
                continue;
            }
            return h < fileId ? h : l < fileId ? l : 0;
        }
    }
    return 0;
}

void CloseDelta(WriterState& w, FcArchiveRec* rec) {
    if (rec->deltaFileOpened)
        ExeFileClose(w.mgr, rec->deltaFileId | BIT31, STREAM_DATA, &rec->deltaFileOpened);
    rec->deltaFileOpened = 0;
}

void CloseSaved(WriterState& w, FcArchiveRec* rec) {
    if (rec->savedFileOpened)
        ExeFileClose(w.mgr, rec->fileId, STREAM_SAVED, &rec->savedFileOpened);
    rec->savedFileOpened = 0;
}

void SaveToDisk(WriterState& w, FcArchiveRec* rec) {
    if (rec->data && !rec->savedDataOnDisk && w.mgr) {
        const uint32_t bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        const std::vector<uint8_t> saved =
            FcArchiveBuildSaved(rec->data, bytes, rec->crc, rec->outputBytes, rec->compressedBytes);
        uint32_t opened = 0;
        ExeFileWrite(w.mgr, rec->fileId, STREAM_SAVED, saved.data(), (uint32_t)saved.size(), EXE_FILE_WRITE_RAW,
                     &opened);
        ExeFileClose(w.mgr, rec->fileId, STREAM_SAVED, &opened);
        rec->savedDataOnDisk = true;
    }
    MemDelete(rec->data);
    rec->data = nullptr;
}

void LogUnexpected(uint32_t fileId) {
    LogMsgAnsi(LOG_ERROR, "FcArchive: file %#x was not expected (duplicate or not in demand); dropped", fileId);
}

void Destroy(WriterState& w, FcArchiveRec* rec) {
    Unlink(w, rec);
    w.pending.erase(rec->fileId);
    CloseDelta(w, rec);
    CloseSaved(w, rec);
    MemDelete(rec->data);
    if (rec->arrival.data)
        LogUnexpected(rec->fileId);
    MemDelete(rec->arrival.data);
    delete rec;
}

// Whether a record can take received data: it holds none, here or on disk.
bool Accepts(const FcArchiveRec* rec) {
    return !rec->data && !rec->savedDataOnDisk && !rec->savedFileOpened && !rec->incrementalBloat && !rec->stepping;
}

// Under the lock: the record takes over received data.
void Accept(WriterState& w, FcArchiveRec* rec, const FcArchiveRec::Arrival& in) {
    if (in.deltaBase != rec->deltaFileId) {
        CloseDelta(w, rec);
        rec->deltaFileId = in.deltaBase;
    }
    if (in.deltaBase && !rec->deltaFileOpened &&
        !ExeFileOpen(w.mgr, in.deltaBase | BIT31, STREAM_DATA, 1, &rec->deltaFileOpened))
        rec->deltaFileId = 0;
    rec->crc = in.crc;
    rec->outputBytes = in.outputBytes;
    rec->compressedBytes = in.compressedBytes;
    rec->data = in.data;
    if (rec->priority < w.floor)
        SaveToDisk(w, rec);
    else
        Wake(w);
}

// Under the lock, once a step is over: a copy that came meanwhile is taken over or
// refused, and the pair to ask for again (file id 0: none) is handed back, to be asked
// for with the lock released. Asking during the step would let the new copy arrive
// while the record still refuses data.
FcDepPair EndStep(WriterState& w, FcArchiveRec* rec, bool destroyed) {
    rec->stepping = false;
    FcDepPair again = {0, 0};
    if (rec->requestAgain)
        again = {rec->fileId, rec->baseId};
    rec->requestAgain = false;
    if (rec->arrival.data && !destroyed) {
        const FcArchiveRec::Arrival in = rec->arrival;
        rec->arrival = {};
        if (Accepts(rec)) {
            Accept(w, rec, in);
        } else {
            LogUnexpected(rec->fileId);
            MemDelete(in.data);
        }
    }
    return again;
}

// Deletes the ids of every base the new dependency list no longer has.
void PruneLeftBases(ExeArchiveMgr* mgr, const uint8_t* oldData, uint32_t oldBytes, const uint8_t* newData,
                    uint32_t newBytes) {
    std::vector<FcDepPair> olds, news;
    FcDepParsePairs(oldBytes, oldData, &olds);
    FcDepParsePairs(newBytes, newData, &news);
    auto byBase = [](const FcDepPair& a, const FcDepPair& b) { return a.baseId < b.baseId; };
    std::sort(olds.begin(), olds.end(), byBase);
    std::sort(news.begin(), news.end(), byBase);
    olds.push_back({0xFFFFFFFFu, 0xFFFFFFFFu});
    news.push_back({0xFFFFFFFFu, 0xFFFFFFFFu});
    size_t j = 0;
    for (size_t i = 0; i + 1 < olds.size(); ++i) {
        while (news[j].baseId < olds[i].baseId)
            ++j;
        if (news[j].baseId == olds[i].baseId)
            continue;
        const uint32_t ids[4] = {olds[i].fileId, olds[i].baseId, olds[i].fileId | BIT31, olds[i].baseId | BIT31};
        for (uint32_t id : ids)
            ExeFileDelete(mgr, id);
    }
}

// Step 3: the compressed data becomes the checked output.
bool Decompress(WriterState& w, FcArchiveRec* rec) {
    const void* old = nullptr;
    uint32_t oldBytes = 0;
    if (rec->deltaFileId) {
        old = ExeFileLock(w.mgr, rec->deltaFileId | BIT31, STREAM_DATA, &oldBytes);
        if (!oldBytes && old) {
            ExeFileUnlock(old);
            old = nullptr;
        }
    }
    uint8_t* out = nullptr;
    const bool good = FcArchiveDecompressCheck(rec->fileId, rec->crc, rec->outputBytes, rec->data, rec->compressedBytes,
                                               old, oldBytes, &out);
    if (good && old && (rec->baseId == FILECLI_BASE_SPECIAL || rec->baseId == FILECLI_BASE_DEPS))
        PruneLeftBases(w.mgr, (const uint8_t*)old, oldBytes, out, rec->outputBytes);
    if (old)
        ExeFileUnlock(old);
    CloseDelta(w, rec);
    rec->deltaFileId = 0;
    MemDelete(rec->data);
    rec->data = nullptr;
    if (!good) {
        LogMsgAnsi(LOG_ERROR, "FcArchive: file %#x failed its check; requesting it again", rec->fileId);
        rec->savedDataOnDisk = false;
        rec->requestAgain = true;
        if (FcArchiveCheckSeam seam = w.checkSeam.load())
            seam(rec->fileId);
        return false;
    }
    rec->data = out;
    rec->compressedBytes = 0;
    return true;
}

// Bloat and write; false: failed, or an expansion to be continued later.
bool BloatAndWrite(WriterState& w, FcArchiveRec* rec, bool allowIncremental, bool flush) {
    if (FileCliIsOwnId(rec->fileId) || FileCliIsOwnId(rec->baseId)) {
        LogMsgAnsi(LOG_ERROR, "FcArchive: %#x:%#x is an id the client keeps for itself; not written", rec->fileId,
                   rec->baseId);
        MemDelete(rec->data);
        rec->data = nullptr;
        rec->savedDataOnDisk = false;
        return false;
    }
    if (!rec->incrementalBloat) {
        CloseDelta(w, rec);
        rec->deltaFileId = 0;
        rec->savedDataOnDisk = false;
        ExeFileDelete(w.mgr, rec->fileId);
    }
    const FcExpander* expander = w.expander.load();
    TArray<uint8_t> newData(256);
    bool failed = false;
    for (;;) {
        uintptr_t context = (rec->incrementalBloat || allowIncremental) ? rec->incrementalBloat : 0;
        expander->expand(rec->fileId, rec->outputBytes, rec->data, &failed, &newData, &context);
        rec->incrementalBloat = failed ? 0 : context;
        if (failed || !rec->incrementalBloat)
            break;
        if (!flush)
            return false;
    }
    if (failed) {
        LogMsgAnsi(LOG_ERROR, "FcArchive: file %#x could not be expanded; requesting it again", rec->fileId);
        MemDelete(rec->data);
        rec->data = nullptr;
        rec->savedDataOnDisk = false;
        rec->requestAgain = true;
        return false;
    }
    const uint8_t* bytes = newData.Count() ? newData.Data() : rec->data;
    const uint32_t size = newData.Count() ? newData.Count() : rec->outputBytes;
    uint32_t opened = 0;
    const bool written = ExeFileWrite(w.mgr, rec->fileId, STREAM_DATA, bytes, size, 0, &opened) &&
                         ExeFileWaitWritten(w.mgr, rec->fileId, STREAM_DATA);
    ExeFileClose(w.mgr, rec->fileId, STREAM_DATA, &opened);
    if (!written) {
        // The disk did not take it (full, failing, or the archive is read-only): nothing
        // may name the file as stored, and the older versions it was to replace stay as
        // delta bases for the next copy.
        LogMsgAnsi(LOG_ERROR, "FcArchive: file %#x could not be written; requesting it again", rec->fileId);
        ExeFileDelete(w.mgr, rec->fileId);
        MemDelete(rec->data);
        rec->data = nullptr;
        rec->savedDataOnDisk = false;
        rec->requestAgain = true;
        return false;
    }
    for (unsigned guard = 0; guard < 64; ++guard) {
        uint32_t lo = 0, hi = 0;
        if (!ExeFileGetIdRange(w.mgr, rec->baseId | BIT31, &lo, &hi) || hi <= rec->fileId)
            break;
        ExeFileDelete(w.mgr, hi);
    }
    if (rec->baseId != rec->fileId) {
        uint32_t lo = 0, hi = 0;
        if (ExeFileGetIdRange(w.mgr, rec->baseId, &lo, &hi) && hi != rec->fileId)
            ExeFileDelete(w.mgr, rec->baseId);
        const bool linked = ExeFileLink(w.mgr, rec->baseId, rec->fileId);
        ASSERTMSG(linked, "result");
    }
    if (rec->baseId == FILECLI_BASE_SPECIAL || rec->baseId == FILECLI_BASE_DEPS) {
        const uint32_t code = FileCliSpecialFile(rec->baseId, rec->outputBytes, rec->data);
        if (code)
            FileCliCorruptList(rec->fileId, rec->baseId, code);
    }
    return true;
}

// Step 2: reads the parked data back.
uint32_t ReadSaved(WriterState& w, FcArchiveRec* rec) {
    if (!rec->savedFileOpened && !ExeFileOpen(w.mgr, rec->fileId, STREAM_SAVED, 1, &rec->savedFileOpened)) {
        rec->savedDataOnDisk = false;
        return STEP_NOTHING;
    }
    if (!ExeFileIsReady(w.mgr, rec->fileId, STREAM_SAVED))
        return STEP_WAITING;
    uint32_t size = 0;
    const uint8_t* bytes = (const uint8_t*)ExeFileLock(w.mgr, rec->fileId, STREAM_SAVED, &size);
    uint32_t crc = 0, output = 0, compressed = 0, dataBytes = 0;
    const bool good = bytes && FcArchiveParseSaved(bytes, size, &crc, &output, &compressed, &dataBytes);
    if (good) {
        rec->crc = crc;
        rec->outputBytes = output;
        rec->compressedBytes = compressed;
        rec->data = (uint8_t*)MemNew(dataBytes ? dataBytes : 1);
        MemCopy(rec->data, bytes, dataBytes);
    }
    if (bytes)
        ExeFileUnlock(bytes);
    CloseSaved(w, rec);
    if (!good) {
        LogMsgAnsi(LOG_ERROR, "FcArchive: saved data of file %#x is damaged; requesting it again", rec->fileId);
        rec->savedDataOnDisk = false;
        ExeFileDelete(w.mgr, rec->fileId);
        rec->requestAgain = true;
        return STEP_NOTHING;
    }
    return STEP_FINISHED;
}

uint32_t Step(WriterState& w, FcArchiveRec* rec, bool allowIncremental, bool flush) {
    if (flush && !rec->incrementalBloat) {
        SaveToDisk(w, rec);
        return STEP_FINISHED;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        const uint32_t read = ReadSaved(w, rec);
        if (read != STEP_FINISHED)
            return read;
    }
    if (rec->data && rec->compressedBytes) {
        if (rec->deltaFileId && !rec->deltaFileOpened &&
            !ExeFileOpen(w.mgr, rec->deltaFileId | BIT31, STREAM_DATA, 1, &rec->deltaFileOpened))
            rec->deltaFileId = 0;
        if (rec->deltaFileId && !ExeFileIsReady(w.mgr, rec->deltaFileId | BIT31, STREAM_DATA))
            return STEP_WAITING;
        if (!Decompress(w, rec))
            return STEP_NOTHING;
    }
    if (!rec->data)
        return STEP_NOTHING;
    if (rec->bloatFlags == BLOAT_UNASKED)
        rec->bloatFlags = w.expander.load()->isMap(rec->outputBytes, rec->data);
    if (rec->bloatFlags & BLOAT_CLIENT) {
        // Without the game's context the file waits on disk for the next start. Its
        // record stays in the game-thread list, which nothing runs any more: were it
        // destroyed, the next task check would make it again, read it back and park
        // it again, over and over at the timer's pace.
        if (!w.clientContext) {
            SaveToDisk(w, rec);
            return STEP_CLIENT;
        }
        if (!PropContextGet() || EventContextGetActive() != w.clientContext)
            return STEP_CLIENT;
    }
    if (allowIncremental && (rec->bloatFlags & BLOAT_DEFER))
        return STEP_NOTHING;
    return BloatAndWrite(w, rec, allowIncremental, flush) ? STEP_FINISHED : STEP_WAITING;
}

// The next record of a list in order that this pass has not stepped yet.
FcArchiveRec* NextRecord(WriterState& w, uint32_t thread) {
    for (int p = (int)FILECLI_NUM_PRIORITY - 1; p >= 0; --p)
        for (FcArchiveRec* rec : w.lists[thread].sections[p])
            if (rec->pass != w.pass)
                return rec;
    return nullptr;
}

int TimerProc(uintptr_t) {
    if (!FcArchiveTakeBusy())
        return 1;
    const uint32_t result = FcArchiveRun(FCARCHIVE_THREAD_BG, false);
    FcArchiveReleaseBusy();
    FileCliWriterDone(result == FCARCHIVE_RUN_FINISHED);
    if (result == FCARCHIVE_RUN_WAITING || result == FCARCHIVE_RUN_FINISHED) {
        WriterState& w = W();
        CritSectEnter(&w.lock);
        const bool defer = w.defer;
        CritSectLeave(&w.lock);
        return defer ? 1 : 0;
    }
    return -1;
}

void ClientEnd(EventDispatch*, const void*) {
    WriterState& w = W();
    std::vector<FcDepPair> agains;
    CritSectEnter(&w.lock);
    ++w.pass;
    for (;;) {
        FcArchiveRec* rec = NextRecord(w, FCARCHIVE_THREAD_CLIENT);
        if (!rec)
            break;
        rec->pass = w.pass;
        const uint32_t result = Step(w, rec, false, true);
        const FcDepPair again = EndStep(w, rec, result != STEP_CLIENT);
        if (again.fileId)
            agains.push_back(again);
        if (result == STEP_CLIENT)
            LogMsgAnsi(LOG_ERROR, "FcArchive: thread == THREAD_BG");
        else
            Destroy(w, rec);
    }
    w.clientContext = nullptr;
    CritSectLeave(&w.lock);
    for (const FcDepPair& pair : agains)
        FileCliRequestAgain(pair.fileId, pair.baseId);
}

} // namespace

// ---- pure parts (also fuzzed) --------------------------------------------------------------

uint32_t FcFileCrc(uint32_t fileId, const void* data, uint32_t bytes) {
    uint8_t id[4];
    StoreLe32(id, fileId);
    return CrcCompute(CrcCompute(0, data, bytes), id, 4);
}

bool FcArchiveParseSaved(const uint8_t* bytes, uint32_t size, uint32_t* crc, uint32_t* outputBytes,
                         uint32_t* compressedBytes, uint32_t* dataBytes) {
    if (!bytes || size <= TRAILER_BYTES)
        return false;
    const uint8_t* trailer = bytes + size - TRAILER_BYTES;
    const uint32_t output = LoadLe32(trailer + 4), compressed = LoadLe32(trailer + 8);
    const uint32_t data = compressed ? compressed : output;
    // Sizes beyond the largest file a server may announce would only ask for memory.
    if (!output || output > FCSRV_MAX_FILE_BYTES || compressed > FCSRV_MAX_FILE_BYTES || data > size - TRAILER_BYTES)
        return false;
    *crc = LoadLe32(trailer);
    *outputBytes = output;
    *compressedBytes = compressed;
    *dataBytes = data;
    return true;
}

std::vector<uint8_t> FcArchiveBuildSaved(const uint8_t* data, uint32_t dataBytes, uint32_t crc, uint32_t outputBytes,
                                         uint32_t compressedBytes) {
    const uint32_t padded = (dataBytes + 3) & ~3u;
    std::vector<uint8_t> out(padded + TRAILER_BYTES, 0);
    if (dataBytes)
        MemCopy(out.data(), data, dataBytes);
    StoreLe32(&out[padded], crc);
    StoreLe32(&out[padded + 4], outputBytes);
    StoreLe32(&out[padded + 8], compressedBytes);
    return out;
}

bool FcArchiveDecompressCheck(uint32_t fileId, uint32_t crc, uint32_t outputBytes, const uint8_t* data,
                              uint32_t compressedBytes, const void* old, uint32_t oldBytes, uint8_t** out) {
    *out = nullptr;
    if (!outputBytes || outputBytes > FCSRV_MAX_FILE_BYTES || !data || !compressedBytes ||
        outputBytes > CmpDecompressBound(compressedBytes))
        return false;
    uint8_t* output = (uint8_t*)MemNew(outputBytes);
    if (!CmpDecompress(output, outputBytes, data, compressedBytes, old, old ? oldBytes : 0) ||
        FcFileCrc(fileId, output, outputBytes) != crc) {
        MemDelete(output);
        return false;
    }
    *out = output;
    return true;
}

// ---- the writer ------------------------------------------------------------------------------

void FcArchiveSetExpander(const FcExpander* expander) {
    W().expander.store(expander ? expander : &s_standIn);
}

void FcArchiveSetCheckSeam(FcArchiveCheckSeam seam) {
    W().checkSeam.store(seam);
}

void FcArchiveRegisterClient() {
    WriterState& w = W();
    EventContext* context = PropContextGet() ? EventContextGetActive() : nullptr;
    CritSectEnter(&w.lock);
    w.clientContext = context;
    CritSectLeave(&w.lock);
    if (context)
        EventRegisterHandler(EVENT_END, ClientEnd, 0);
}

void FcArchiveStart(HArchive archive) {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    w.mgr = (ExeArchiveMgr*)FileGetImpl(archive);
    if (!w.timer)
        ExeTimerCreate(&w.timer, TimerProc, 0, 0, PropContextGet());
    CritSectLeave(&w.lock);
}

bool FcArchiveHasArchive() {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    const bool has = w.mgr != nullptr;
    CritSectLeave(&w.lock);
    return has;
}

bool FcArchiveTakeBusy() {
    return !W().busy.exchange(true);
}

void FcArchiveReleaseBusy() {
    W().busy.store(false);
}

bool FcArchiveQuery(FcDepSortSet** set, uint32_t priority, uint32_t fileId, uint32_t baseId, uint32_t* deltaBase,
                    bool* pending) {
    ASSERTMSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERTMSG((int)fileId > 0, "(int) fileId > 0");
    ASSERTMSG((int)baseId > 0, "(int) baseId > 0");
    *deltaBase = 0;
    *pending = false;
    if (priority >= FILECLI_NUM_PRIORITY)
        priority = FILECLI_NUM_PRIORITY - 1;
    WriterState& w = W();
    CritSectEnter(&w.lock);
    if (!w.mgr) {
        CritSectLeave(&w.lock);
        return false;
    }
    auto it = w.pending.find(fileId);
    if (it != w.pending.end()) {
        FcArchiveRec* rec = it->second;
        if (rec->priority < priority) {
            // Raise the file and whatever it depends on that is waiting.
            std::vector<FcDepPair> pairs = {{0, baseId}};
            FcDepSort(&pairs, set, false);
            if (pairs.empty())
                pairs.push_back({fileId, baseId});
            for (const FcDepPair& pair : pairs) {
                auto found = w.pending.find(pair.fileId);
                if (found == w.pending.end() || found->second->priority >= priority)
                    continue;
                FcArchiveRec* raise = found->second;
                Unlink(w, raise);
                raise->priority = priority;
                Append(w, raise, raise->list);
            }
            if (rec->priority < priority) { // not in the list's table
                Unlink(w, rec);
                rec->priority = priority;
                Append(w, rec, rec->list);
            }
            Wake(w);
        }
        *deltaBase = rec->deltaFileId;
        *pending = rec->data || rec->savedDataOnDisk || rec->arrival.data;
        CritSectLeave(&w.lock);
        return false;
    }
    // The client's own files are never moved aside, written or linked here; the API
    // does not ask for them, and one that came through anyway is nothing to fetch.
    if (FileCliIsOwnId(fileId) || FileCliIsOwnId(baseId)) {
        CritSectLeave(&w.lock);
        return true;
    }
    uint32_t lo = 0, hi = 0;
    if (ExeFileExists(w.mgr, fileId, STREAM_DATA) && ExeFileGetIdRange(w.mgr, fileId, &lo, &hi) && lo == baseId &&
        hi == fileId) {
        CritSectLeave(&w.lock);
        return true;
    }
    const uint32_t delta = ClearTheWay(w.mgr, fileId, baseId);
    FcArchiveRec* rec = new FcArchiveRec;
    rec->fileId = fileId;
    rec->priority = priority;
    rec->baseId = baseId;
    rec->deltaFileId = delta;
    rec->savedDataOnDisk = ExeFileExists(w.mgr, fileId, STREAM_SAVED);
    w.pending[fileId] = rec;
    Append(w, rec, FCARCHIVE_THREAD_BG);
    *deltaBase = delta;
    if (rec->savedDataOnDisk) {
        *pending = true;
        if (priority >= w.floor)
            Wake(w);
    }
    CritSectLeave(&w.lock);
    return false;
}

void FcArchiveDeliver(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes,
                      uint8_t* data) {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    auto it = w.pending.find(fileId);
    FcArchiveRec* rec = it == w.pending.end() ? nullptr : it->second;
    const bool valid = w.mgr && fileId && outputBytes && compressedBytes && data && rec;
    // A copy that comes while the record's step runs (its request went out when the
    // step before dropped a bad copy) is kept and taken over once the step is over.
    if (valid && rec->stepping && !rec->arrival.data) {
        rec->arrival = {deltaBase, crc, outputBytes, compressedBytes, data};
        CritSectLeave(&w.lock);
        return;
    }
    // A file nobody waits for, or one whose data the writer already holds, comes from
    // the server alone: it is refused, never trusted.
    if (!valid || !Accepts(rec)) {
        if (w.mgr)
            LogUnexpected(fileId);
        CritSectLeave(&w.lock);
        MemDelete(data);
        return;
    }
    Accept(w, rec, {deltaBase, crc, outputBytes, compressedBytes, data});
    CritSectLeave(&w.lock);
}

void FcArchiveForget(uint32_t fileId) {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    auto it = w.pending.find(fileId);
    if (it != w.pending.end() && !it->second->stepping)
        Destroy(w, it->second);
    CritSectLeave(&w.lock);
}

void FcArchiveSetMode(uint32_t floor, bool defer) {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    if (w.timer) {
        w.floor = floor < FILECLI_NUM_PRIORITY ? floor : FILECLI_NUM_PRIORITY - 1;
        w.defer = defer;
        Wake(w);
    }
    CritSectLeave(&w.lock);
}

void FcArchiveDemote() {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    for (WorkList& list : w.lists) {
        std::list<FcArchiveRec*> all;
        for (int p = (int)FILECLI_NUM_PRIORITY - 1; p >= 0; --p)
            all.splice(all.end(), list.sections[p]);
        for (FcArchiveRec* rec : all)
            rec->priority = 0;
        list.sections[0] = std::move(all);
    }
    CritSectLeave(&w.lock);
}

void FcArchivePrune() {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    if (!w.mgr) {
        CritSectLeave(&w.lock);
        return;
    }
    ExeFileSetAutoWriteBack(w.mgr, false);
    std::vector<FcDepPair> pairs;
    FcDepGetAll(&pairs);
    std::unordered_map<uint32_t, uint32_t> current;
    for (const FcDepPair& pair : pairs)
        current[pair.baseId] = pair.fileId;
    TArray<ExeArchiveListRecord> records;
    ExeFileListFiles(w.mgr, &records);
    std::vector<std::pair<uint32_t, uint32_t>> stale;
    for (unsigned k = 0; k < records.Count(); ++k) {
        const ExeArchiveListRecord& r = records[k];
        if (r.lowestId < PRUNE_LOWEST || r.lowestId > 0x7FFFFFFFu)
            continue;
        auto it = current.find(r.lowestId);
        if (it != current.end() && it->second != r.highestId)
            stale.push_back({r.lowestId, r.highestId});
    }
    std::sort(stale.begin(), stale.end());
    stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
    for (const auto& [lowest, highest] : stale) {
        if (highest & BIT31)
            continue;
        SaveOlder(w.mgr, lowest);
        if (highest != lowest)
            SaveOlder(w.mgr, highest);
    }
    ExeFileSetAutoWriteBack(w.mgr, true);
    CritSectLeave(&w.lock);
}

uint32_t FcArchiveRun(uint32_t thread, bool flush) {
    WriterState& w = W();
    if (thread > FCARCHIVE_THREAD_BG)
        return FCARCHIVE_RUN_IDLE;
    CritSectEnter(&w.lock);
    if (thread == FCARCHIVE_THREAD_CLIENT && !flush && !w.clientContext) {
        CritSectLeave(&w.lock); // parked for the next start; only a flush empties it
        return FCARCHIVE_RUN_IDLE;
    }
    ++w.pass;
    for (;;) {
        FcArchiveRec* rec = w.mgr ? NextRecord(w, thread) : nullptr;
        if (!rec)
            break;
        rec->pass = w.pass;
        if (!flush && ((w.defer && rec->bloatFlags != BLOAT_UNASKED && (rec->bloatFlags & BLOAT_DEFER)) ||
                       rec->priority < w.floor))
            break;
        const bool allowIncremental = w.defer && !flush;
        rec->stepping = true;
        CritSectLeave(&w.lock);
        const uint32_t result = Step(w, rec, allowIncremental, flush);
        CritSectEnter(&w.lock);
        const bool destroy = result == STEP_FINISHED || (result == STEP_NOTHING && flush);
        const FcDepPair again = EndStep(w, rec, destroy);
        uint32_t run = FCARCHIVE_RUN_IDLE;
        bool next = false;
        if (destroy) {
            Destroy(w, rec);
            run = FCARCHIVE_RUN_FINISHED;
        } else if (result == STEP_WAITING) {
            run = FCARCHIVE_RUN_WAITING;
        } else if (result == STEP_CLIENT) {
            ASSERTMSG(thread == FCARCHIVE_THREAD_BG || !w.clientContext, "thread == THREAD_BG");
            Unlink(w, rec);
            Append(w, rec, FCARCHIVE_THREAD_CLIENT);
            next = true;
        } else if (result != STEP_NOTHING) {
            ASSERT_UNREACHABLE("No valid case for switch variable 'state'");
        }
        if (again.fileId) {
            CritSectLeave(&w.lock);
            FileCliRequestAgain(again.fileId, again.baseId);
            CritSectEnter(&w.lock);
        }
        if (!next) {
            CritSectLeave(&w.lock);
            return run;
        }
    }
    CritSectLeave(&w.lock);
    return FCARCHIVE_RUN_IDLE;
}

void FcArchiveShutdown() {
    WriterState& w = W();
    CritSectEnter(&w.lock);
    ASSERTMSG(!w.clientContext, "!s_clientContext");
    ExeTimer* timer = w.timer;
    w.timer = nullptr;
    CritSectLeave(&w.lock);
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    while (!FcArchiveTakeBusy())
        ExeSleep(1);
    for (uint32_t thread : {FCARCHIVE_THREAD_BG, FCARCHIVE_THREAD_CLIENT})
        while (FcArchiveRun(thread, true) != FCARCHIVE_RUN_IDLE) {
        }
    CritSectEnter(&w.lock);
    ASSERTMSG(w.pending.empty(), "!s_pending.Head()");
    while (!w.pending.empty())
        Destroy(w, w.pending.begin()->second);
    w.mgr = nullptr;
    w.floor = 0;
    w.defer = false;
    CritSectLeave(&w.lock);
    FcArchiveReleaseBusy();
}
