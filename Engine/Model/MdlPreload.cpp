// MdlPreload: the model preloader: models that agents and characters will need are
// read ahead in the background, and a small set of them is kept alive so that their
// creation later costs no read.
//
// An entry is made for an archive model file whose expanded stream exists and whose
// records are not cached yet; it opens that stream (the archive reads it on its own
// threads) and stays pending until the file has arrived, then holds a model of the
// file. Guarantees: the preloader only polls (nothing here waits for a read); a
// pending entry is never evicted, whatever the number of entries; at most 32
// completed entries survive an update, the least recently asked for going first.
#include "Engine/Model/MdlRecordLocal.h"

#include "Base/Rtl/Mem.h"

#include <new>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

constexpr unsigned kMaxCompleted = 32;

struct PreloadEntry {
    uint32_t fileId; // first word: the table's key
    HFile file;      // the open expanded stream until the model is made
    THashLink hashLink;
    TLink lruLink;
    HModel model;
    TLink pendingLink;
};

struct PreloadState {
    THash<PreloadEntry> table{HASH_OFFSET(PreloadEntry, hashLink)};
    TList<PreloadEntry> lru{LIST_OFFSET(PreloadEntry, lruLink)}; // oldest first
    TList<PreloadEntry> pending{LIST_OFFSET(PreloadEntry, pendingLink)};
    unsigned count = 0;
};

PreloadState& State() {
    static PreloadState s_state;
    return s_state;
}

PreloadEntry* Find(uint32_t fileId) {
    return HashFindDword(&State().table, fileId);
}

// Makes the model once the file has arrived.
void Complete(PreloadEntry* entry) {
    if (entry->model || !entry->file || !FileIsReady(entry->file))
        return;
    char16_t path[4];
    FileIdToPath(path, entry->fileId);
    entry->model = ModelCreateFromFile(path, MathVec3{0, 0, 0});
    entry->pendingLink.Unlink();
    HandleCloseSafe(entry->file);
    entry->file = nullptr;
}

void Destroy(PreloadEntry* entry) {
    PreloadState& state = State();
    HandleCloseSafe(entry->file);
    HandleCloseSafe(entry->model);
    --state.count;
    state.table.Remove(entry);
    entry->lruLink.Unlink();
    entry->pendingLink.Unlink();
    entry->~PreloadEntry();
    MemDelete(entry);
}

} // namespace

int ModelPreload(const char16_t* name) {
    ASSERTMSG(name, "name");
    const uint32_t fileId = name ? ExtractArchiveFileId(name, nullptr) : 0;
    if (!fileId)
        return 1;
    PreloadState& state = State();
    if (PreloadEntry* entry = Find(fileId)) {
        if (!entry->model)
            Complete(entry);
        state.lru.LinkBefore(entry); // the most recently asked for goes last
        return entry->model ? 1 : 0;
    }
    if (ModelFileIsLoaded(name) || !ArchiveHasDefault() || !FileArchiveExists(nullptr, fileId, MDL_STREAM_EXPANDED))
        return 1;
    char16_t path[4];
    FileIdToPathStream(path, fileId, MDL_STREAM_EXPANDED);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return 1;
    PreloadEntry* entry = ::new (MemNew(sizeof(PreloadEntry))) PreloadEntry{};
    entry->fileId = fileId;
    entry->file = file;
    ++state.count;
    state.table.Add(entry, HashKeyDword(fileId));
    state.lru.LinkBefore(entry);
    state.pending.LinkBefore(entry);
    Complete(entry);
    return entry->model ? 1 : 0;
}

void ModelPreloadUpdate() {
    PreloadState& state = State();
    for (PreloadEntry* entry = state.pending.Head(); entry;) {
        PreloadEntry* next = state.pending.Next(entry);
        Complete(entry);
        entry = next;
    }
    for (PreloadEntry* entry = state.lru.Head(); entry && state.count > kMaxCompleted;) {
        PreloadEntry* next = state.lru.Next(entry);
        if (!entry->pendingLink.IsLinked())
            Destroy(entry);
        entry = next;
    }
}

void ModelPreloadShutdown() {
    PreloadState& state = State();
    while (PreloadEntry* entry = state.lru.Head())
        Destroy(entry);
}

unsigned ModelPreloadCount() {
    return State().count;
}

bool ModelPreloadHasModel(uint32_t fileId) {
    const PreloadEntry* entry = Find(fileId);
    return entry && entry->model;
}

bool ModelPreloadIsPending(uint32_t fileId) {
    const PreloadEntry* entry = Find(fileId);
    return entry && entry->pendingLink.IsLinked();
}
