// FcDep: the dependency list of the file servers.
//
// A list is u32 words: a first 0, then records {file id, base id, dependency base
// ids..., 0}. Lists come from a server, so every word is checked before it is used:
// a list that breaks off or names an id of 0 (or one with bit 31, which inside the
// archive means a saved older version) stops with its error code, and the records
// read before stay; a record naming an id the client keeps for itself is left out.
// Sorting a request walks the dependencies depth first and emits each base id once,
// after everything it needs; it ends on every list: a record met again while it is
// being expanded (a cycle) is logged and skipped, and a record already emitted is not
// expanded again (shared dependencies cost nothing twice).
//
// Lock order: the API's or the writer's lock, then the dependency lock.
#include "Net/FileCli/FileCli.h"

#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Log.h"

#include <deque>
#include <pthread.h>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t BIT31 = 0x80000000u;

struct LookupFileDepend {
    uint32_t baseId;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t firstDep; // index into the dependency array
};

struct DepState {
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    std::deque<LookupFileDepend> records; // load order; addresses stay put
    std::unordered_map<uint32_t, const LookupFileDepend*> byBase;
    std::vector<uint32_t> deps;
};

DepState& State() {
    static DepState* state = new DepState; // the timer thread may outlive statics
    return *state;
}

bool BadId(uint32_t id) {
    return id == 0 || (id & BIT31) != 0;
}

// Walks a list; onRecord(fileId, baseId, first dependency word, count) per record.
template <typename F>
uint32_t Walk(uint32_t bytes, const uint8_t* p, F&& onRecord) {
    if (!p || bytes < 4)
        return FCDEP_ERROR_TRUNCATED;
    if (LoadLe32(p) != 0)
        return FCDEP_ERROR_FIRST_WORD;
    uint32_t at = 4;
    while (at < bytes) {
        if (bytes - at < 8)
            return FCDEP_ERROR_TRUNCATED;
        const uint32_t fileId = LoadLe32(p + at);
        const uint32_t baseId = LoadLe32(p + at + 4);
        if (BadId(fileId))
            return FCDEP_ERROR_FILE_ID;
        if (BadId(baseId))
            return FCDEP_ERROR_BASE_ID;
        at += 8;
        const uint32_t first = at;
        for (;;) {
            if (bytes - at < 4)
                return FCDEP_ERROR_UNENDED;
            const uint32_t word = LoadLe32(p + at);
            at += 4;
            if (!word)
                break;
        }
        // Content under one of the client's own ids would replace its state; the
        // record is refused, so neither a request nor a prune ever reaches that id.
        if (FileCliIsOwnId(fileId) || FileCliIsOwnId(baseId)) {
            LogMsgAnsi(LOG_ERROR, "FcDep: record %#x:%#x names an id the client keeps for itself; refused", fileId,
                       baseId);
            continue;
        }
        onRecord(fileId, baseId, p + first, (at - 4 - first) / 4);
    }
    return FCDEP_OK;
}

} // namespace

// The set lives between sorts only to keep its allocations.
struct FcDepSortSet {
    struct Entry {
        const LookupFileDepend* rec;
        bool visited;
    };
    std::vector<Entry> stack;
    std::unordered_set<uint32_t> emitted;
    std::unordered_set<uint32_t> expanding;
    std::vector<FcDepPair> order;
};

uint32_t FcDepLoad(uint32_t bytes, const void* data) {
    DepState& s = State();
    CritSectEnter(&s.lock);
    if (bytes > 4)
        s.deps.reserve(s.deps.size() + (bytes - 4) / 4);
    const uint32_t code =
        Walk(bytes, (const uint8_t*)data, [&](uint32_t fileId, uint32_t baseId, const uint8_t* dep, uint32_t count) {
            if (s.byBase.count(baseId)) {
                // The earlier record keeps answering; the repeat is left out.
                LogMsgAnsi(LOG_ERROR, "FcDep: !s_fileDeps.Find(THashKeyVal<unsigned>(baseId)) (%#x:%#x)", fileId,
                           baseId);
                return;
            }
            LookupFileDepend rec = {baseId, fileId, count, (uint32_t)s.deps.size()};
            for (uint32_t k = 0; k < count; ++k)
                s.deps.push_back(LoadLe32(dep + 4 * k));
            s.records.push_back(rec);
            s.byBase[baseId] = &s.records.back();
        });
    s.deps.shrink_to_fit();
    CritSectLeave(&s.lock);
    return code;
}

void FcDepSort(std::vector<FcDepPair>* pairs, FcDepSortSet** set, bool noDeps) {
    if (!pairs || !set)
        return;
    if (!*set)
        *set = new FcDepSortSet;
    FcDepSortSet& w = **set;
    DepState& s = State();
    CritSectEnter(&s.lock);
    for (size_t k = pairs->size(); k-- > 0;) {
        auto it = s.byBase.find((*pairs)[k].baseId);
        if (it != s.byBase.end())
            w.stack.push_back({it->second, noDeps});
    }
    while (!w.stack.empty()) {
        const FcDepSortSet::Entry entry = w.stack.back();
        w.stack.pop_back();
        const LookupFileDepend* rec = entry.rec;
        if (entry.visited || !rec->depCount) {
            w.expanding.erase(rec->baseId);
            if (w.emitted.insert(rec->baseId).second)
                w.order.push_back({rec->fileId, rec->baseId});
            continue;
        }
        if (w.emitted.count(rec->baseId))
            continue; // emitted already, after everything it needs
        if (!w.expanding.insert(rec->baseId).second) {
            LogMsgAnsi(LOG_ERROR, "FcDep: dependency cycle at %#x:%#x skipped", rec->fileId, rec->baseId);
            continue;
        }
        w.stack.push_back({rec, true});
        for (uint32_t k = 0; k < rec->depCount; ++k) {
            const uint32_t depBase = s.deps[rec->firstDep + k];
            auto it = s.byBase.find(depBase);
            if (it == s.byBase.end()) {
                LogMsgAnsi(LOG_ERROR, "FcDep (%#x, %#x:%#x)", depBase, rec->fileId, rec->baseId);
                continue;
            }
            w.stack.push_back({it->second, false});
        }
    }
    CritSectLeave(&s.lock);
    pairs->swap(w.order);
    w.order.clear();
    w.emitted.clear();
    w.expanding.clear();
}

void FcDepSortSetFree(FcDepSortSet* set) {
    delete set;
}

void FcDepGetAll(std::vector<FcDepPair>* pairs) {
    if (!pairs)
        return;
    DepState& s = State();
    CritSectEnter(&s.lock);
    pairs->reserve(pairs->size() + s.deps.size() / 2);
    for (const LookupFileDepend& rec : s.records)
        pairs->push_back({rec.fileId, rec.baseId});
    CritSectLeave(&s.lock);
}

uint32_t FcDepParsePairs(uint32_t bytes, const void* data, std::vector<FcDepPair>* pairs) {
    if (!pairs)
        return FCDEP_ERROR_TRUNCATED;
    pairs->reserve(pairs->size() + bytes / 8);
    const uint32_t code =
        Walk(bytes, (const uint8_t*)data, [&](uint32_t fileId, uint32_t baseId, const uint8_t*, uint32_t) {
            pairs->push_back({fileId, baseId});
        });
    if (code)
        LogMsgAnsi(LOG_ERROR, "FcDep2 (%u)", code);
    return code;
}

void FcDepClear() {
    DepState& s = State();
    CritSectEnter(&s.lock);
    s.byBase.clear();
    s.records.clear();
    s.deps.clear();
    s.deps.shrink_to_fit();
    CritSectLeave(&s.lock);
}

uint32_t FcDepFind(uint32_t baseId) {
    DepState& s = State();
    CritSectEnter(&s.lock);
    auto it = s.byBase.find(baseId);
    const uint32_t fileId = it == s.byBase.end() ? 0 : it->second->fileId;
    CritSectLeave(&s.lock);
    return fileId;
}
