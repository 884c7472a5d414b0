// SndCache: the sound file cache. Every sound plays from an entry that stands for one
// file opened with one set of device capabilities. An entry reads its file from the
// data archive or the disk, tells a compiled sound script from MP3 data by content,
// decodes a short sound once on the decode thread into a device buffer that every later
// player duplicates, and lets each player of a long sound stream it. Entries nobody
// plays wait on the disuse list, least recently released first, and go once the bytes
// held reach the budget.
//
// Guarantees: a sound never stays waiting for a file that cannot come (it is served or
// ended in the load step); the bytes counted always equal what the entries hold, so
// that a shut-down cache holds none; the file data a decode task reads stays locked by
// the task itself, so evicting an entry never pulls data from under the decode thread.
// Game thread only; decode results arrive through the tasks' polls.
#include "Engine/Sound/SndCacheLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"

#include <cstring>
#include <new>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof" // the entry's links sit in a class with a virtual table

namespace {

constexpr uint32_t SCRIPT_CONTAINER_TYPE = 8;

TPool s_pool;
unsigned s_live;
uint64_t s_cacheBytes;

THash<CSndCacheImp>& Table() {
    static THash<CSndCacheImp> s_table(HASH_OFFSET(CSndCacheImp, m_hashLink));
    return s_table;
}
TList<CSndCacheImp>& Pending() {
    static TList<CSndCacheImp> s_pending(LIST_OFFSET(CSndCacheImp, m_pendingLink));
    return s_pending;
}
TList<CSndCacheImp>& Lru() {
    static TList<CSndCacheImp> s_lru(LIST_OFFSET(CSndCacheImp, m_lruLink));
    return s_lru;
}

uint32_t KeyOf(const char16_t* name, uint32_t flags) {
    return StrHashI(name) ^ (flags & SND_CACHE_KEY_FLAGS);
}

struct Key {
    const char16_t* name;
    uint32_t flags;
};

CSndCacheImp* Find(const char16_t* name, uint32_t flags) {
    Key key{name, flags};
    return (CSndCacheImp*)HashFindRaw(
        &Table(), KeyOf(name, flags),
        [](const void* e, const void* k) {
            const CSndCacheImp* entry = (const CSndCacheImp*)e;
            const Key* key = (const Key*)k;
            return ((entry->m_flags ^ key->flags) & SND_CACHE_KEY_FLAGS) == 0 && !StrCmpI(entry->m_name, key->name);
        },
        &key);
}

void AddBytes(CSndCacheImp* entry, uint64_t bytes) {
    entry->m_cacheBytes += bytes;
    s_cacheBytes += bytes;
}

void SubtractBytes(CSndCacheImp* entry, uint64_t bytes) {
    ASSERTMSG(s_cacheBytes >= bytes, "s_cacheBytes >= m_cacheBytes");
    ASSERTMSG(entry->m_cacheBytes >= bytes, "m_cacheBytes >= bytes");
    s_cacheBytes -= bytes <= s_cacheBytes ? bytes : s_cacheBytes;
    entry->m_cacheBytes -= bytes <= entry->m_cacheBytes ? bytes : entry->m_cacheBytes;
}

// Opens the entry's file; false after "Sound '%S' not found".
bool OpenFile(CSndCacheImp* entry) {
    uint32_t archiveId = ExtractArchiveFileId(entry->m_name, nullptr);
    // Without a data archive an archive name cannot open: the file is missing.
    if (!archiveId || ArchiveHasDefault())
        entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, nullptr);
    if (entry->m_file)
        return true;
    char16_t shown[SND_CACHE_NAME_CHARS];
    SndFileNameForLog(entry->m_name, shown, SND_CACHE_NAME_CHARS);
    LogMsg(LOG_ERROR, u"Sound '%s' not found", shown);
    entry->m_loadable = 0;
    return false;
}

void CloseFile(CSndCacheImp* entry) {
    if (entry->m_data) {
        ASSERTMSG(entry->m_file, "m_file");
        if (entry->m_file)
            FileUnlock(entry->m_file, entry->m_data);
        entry->m_data = nullptr;
        entry->m_dataBytes = 0;
    }
    if (entry->m_file) {
        HandleClose(entry->m_file);
        entry->m_file = nullptr;
    }
}

// A test source: the entry's buffer comes from memory at once.
void LoadTestSource(CSndCacheImp* entry, const SndWaveFormat* format, uint32_t bytes) {
    entry->m_format = *format;
    std::vector<uint8_t> silence(bytes, 0);
    entry->m_buffer = SndGetDevice()->CreateSound(0, format, bytes, silence.data());
    entry->m_bufferSize = entry->m_buffer ? bytes : 0;
    entry->m_loadable = entry->m_buffer ? 1 : 0;
    AddBytes(entry, entry->m_bufferSize);
}

bool Waiting(const CSoundImp* s) {
    return !SndSoundGetDeviceSound(s) && !SndSoundRunsScript(s) && !SndSoundIsCulled(s);
}

// Serves every waiting sound: a stream that is not ready yet keeps waiting; any other
// sound starts or ends now.
void ServeSounds(CSndCacheImp* entry) {
    for (CSoundImp* s = entry->m_sounds.Head(); s;) {
        CSoundImp* next = entry->m_sounds.Next(s);
        if (Waiting(s)) {
            bool ended = false;
            if (entry->m_script) {
                ended = !SndSoundStartScript(s, entry->m_script);
            } else if (entry->m_flags & SND_FLAG_STREAMING) {
                if (SndSoundStartStream(s))
                    ended = !SndSoundStart(s);
            } else {
                ended = !SndSoundStart(s);
            }
            if (ended)
                SndSoundEnd(s);
        }
        s = next;
    }
}

enum LoadResult { LOAD_WAIT, LOAD_SERVE };

// Steps 1 to 5 of the load: whether the entry's sounds can be served now.
LoadResult LoadFile(CSndCacheImp* entry) {
    if (entry->m_buffer || entry->m_script || (entry->m_flags & SND_FLAG_STREAMING) || !entry->m_loadable)
        return LOAD_SERVE;
    if (!entry->m_task) {
        if (!entry->m_file) {
            entry->m_loadable = 0;
            return LOAD_SERVE;
        }
        if (!FileIsReady(entry->m_file))
            return LOAD_WAIT;
        uint32_t bytes = 0;
        const void* data = FileLock(entry->m_file, &bytes);
        if (!data) {
            // Unreadable: its sounds end, and so do later plays.
            CloseFile(entry);
            entry->m_loadable = 0;
            return LOAD_SERVE;
        }
        entry->m_data = data;
        entry->m_dataBytes = bytes;
        if (RiffGetType(bytes, data) == SCRIPT_CONTAINER_TYPE) {
            entry->m_script = SndScriptCodeLoad(entry->m_name, data, bytes);
            if (entry->m_script)
                AddBytes(entry, bytes);
            else
                entry->m_loadable = 0;
            CloseFile(entry);
            return LOAD_SERVE;
        }
        uint32_t type = entry->m_flags & SND_FLAG_TYPE_MASK;
        bool oneShot = !(entry->m_flags & SND_FLAG_LOOPING) && type <= 2;
        if (oneShot && (SndGetVolume(type) < 0.01f || SndCacheDecodesRunning() >= SndGetDecodeSlots())) {
            // Not worth a decode now; a later play opens the file again.
            CloseFile(entry);
            return LOAD_SERVE;
        }
        if ((entry->m_flags & SND_FLAG_FILTER) && !entry->m_filter)
            entry->m_filter = entry->m_filterChain = SndFilterCreate(0);
        SndAmpHeader amp = SndCacheReadAmpHeader(data, bytes);
        if (SndCacheShouldStream(bytes, &amp, entry->m_flags)) {
            // Each player decodes its own ring from the data, which stays locked.
            entry->m_flags |= SND_FLAG_STREAMING;
            return LOAD_SERVE;
        }
        entry->m_task = SndDecodeTaskCreate((uintptr_t)entry->m_file, data, bytes, entry->m_flags, entry->m_filter);
        if (!entry->m_task) {
            CloseFile(entry);
            entry->m_loadable = 0;
            return LOAD_SERVE;
        }
    }
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    if (!SndDecodeTaskPoll(&entry->m_task, &buffer, &bytes, &format))
        return LOAD_WAIT;
    HandleCloseSafe(entry->m_task); // a one-shot's handle is already closed by its poll
    entry->m_task = nullptr;
    entry->m_buffer = buffer;
    if (buffer) {
        entry->m_format = format;
        entry->m_bufferSize = bytes;
        AddBytes(entry, bytes);
    }
    entry->m_loadable = buffer ? 1 : 0;
    CloseFile(entry);
    return LOAD_SERVE;
}

void LoadStep(CSndCacheImp* entry) {
    if (LoadFile(entry) == LOAD_SERVE)
        ServeSounds(entry);
    bool waiting = false;
    for (CSoundImp* s = entry->m_sounds.Head(); s && !waiting; s = entry->m_sounds.Next(s))
        waiting = Waiting(s);
    if (!waiting)
        Pending().Unlink(entry);
    else if (!entry->m_pendingLink.IsLinked())
        Pending().LinkBefore(entry);
    // Every load step, and so every new play, restarts the level read-out.
    if (entry->m_filterChain)
        SndFilterChainReset(entry->m_filterChain);
}

void Destroy(CSndCacheImp* entry) {
    // The sounds go first, so none is left pointing at a freed entry.
    while (CSoundImp* s = entry->m_sounds.Head()) {
        ASSERTMSG(false, "!m_sounds.Head()");
        SndSoundEnd(s);
    }
    delete entry;
}

} // namespace

// ---- entry ------------------------------------------------------------------------------------

CSndCacheImp::CSndCacheImp(const char16_t* name, uint32_t flags)
    : m_sounds(SndSoundSourceLinkOffset()), m_flags(flags) {
    HashLinkInit(&m_hashLink);
    StrCopy(m_name, name, SND_CACHE_NAME_CHARS);
    ++s_live;
}

CSndCacheImp::~CSndCacheImp() {
    if (m_buffer) {
        SndGetDevice()->ReleaseSound(m_buffer);
        m_buffer = 0;
    }
    SubtractBytes(this, m_cacheBytes);
    CloseFile(this);
    HandleCloseSafe(m_task);
    m_task = nullptr;
    if (m_script)
        SndScriptCodeClose(m_script);
    if (m_filter)
        SndFilterChainRelease(m_filter);
    Table().Remove(this);
    Pending().Unlink(this);
    Lru().Unlink(this);
    --s_live;
}

void* CSndCacheImp::operator new(size_t bytes) {
    return PoolAlloc(&s_pool, (unsigned)bytes, "CSndCacheImp");
}

void CSndCacheImp::operator delete(void* block) {
    PoolFree(&s_pool, block);
}

void CSndCacheImp::AddSound(CSoundImp* sound) {
    m_sounds.LinkBefore(sound);
    Lru().Unlink(this);
}

void CSndCacheImp::RemoveSound(CSoundImp* sound) {
    m_sounds.Unlink(sound);
    if (!m_sounds.Head())
        Lru().LinkBefore(this);
}

void CSndCacheImp::ReleaseStreamBytes() {
    ASSERTMSG(s_cacheBytes >= m_bufferSize, "s_cacheBytes >= m_bufferSize");
    ASSERTMSG(m_cacheBytes >= m_bufferSize, "m_cacheBytes >= m_bufferSize");
    SubtractBytes(this, m_bufferSize);
}

const SndWaveFormat* CSndCacheImp::GetFormat() {
    return &m_format;
}

const char16_t* CSndCacheImp::GetName() {
    return m_name;
}

uint32_t CSndCacheImp::GetFlags() {
    return m_flags;
}

DeviceSound CSndCacheImp::GetBuffer() {
    ASSERTMSG(!(m_flags & SND_FLAG_STREAMING), "!(m_flags & SND_FLAG_STREAMING)");
    if (!m_buffer || !m_loadable || (m_flags & SND_FLAG_STREAMING))
        return 0;
    SoundDevice* device = SndGetDevice();
    DeviceSound copy = device->DuplicateSound(m_buffer);
    if (copy)
        return copy;
    // The device could not share the buffer: give it up rather than keep bytes that
    // no player can use.
    device->ReleaseSound(m_buffer);
    m_buffer = 0;
    SubtractBytes(this, m_bufferSize);
    m_bufferSize = 0;
    return 0;
}

HDecodeTask CSndCacheImp::CreateStreamTask(uint32_t soundFlags) {
    if (!m_data)
        return nullptr;
    return SndDecodeTaskCreate((uintptr_t)m_file, m_data, m_dataBytes, soundFlags | SND_FLAG_STREAMING, m_filter);
}

int CSndCacheImp::PollStreamTask(HDecodeTask* task, DeviceSound* buffer, uint32_t* bytes, SndWaveFormat* format) {
    int ready = SndDecodeTaskPoll(task, buffer, bytes, format);
    if (ready && *buffer)
        m_format = *format;
    return ready;
}

void CSndCacheImp::ClearLoadable() {
    m_loadable = 0;
}

void CSndCacheImp::AddStreamBytes(uint32_t bytes) {
    m_bufferSize = bytes;
    AddBytes(this, bytes);
}

void CSndCacheImp::TickFilter(uint32_t ms) {
    if (!m_filterChain)
        return;
    SndFilterChainSetStep(m_filterChain, ms);
    SndFilterGetLevel(m_filter, &m_level);
}

float CSndCacheImp::GetLevel() {
    return m_level;
}

bool CSndCacheImp::HasScript() {
    return m_script != nullptr;
}

// ---- interface --------------------------------------------------------------------------------

void SndCachePlay(const char16_t* fileName, HSound handle, const SndInfo* info) {
    SndObservePlay(fileName, handle, info);
    CSndCacheImp* entry = Find(fileName, info->flags);
    if (entry) {
        if ((info->flags & SND_FLAG_UNIQUE) && entry->m_sounds.Head())
            return;
        // A one-shot load skipped for its volume or the decode slots left the entry
        // loadable without a file: this play reads it again.
        if (entry->m_loadable && !entry->m_buffer && !entry->m_script && !entry->m_task &&
            !(entry->m_flags & SND_FLAG_STREAMING) && !entry->m_file)
            OpenFile(entry);
    } else {
        entry = new CSndCacheImp(fileName, info->flags);
        Table().Add(entry, KeyOf(entry->m_name, entry->m_flags));
        SndWaveFormat format{};
        uint32_t bytes = 0;
        if (SndSeamSourceFor(fileName, &format, &bytes))
            LoadTestSource(entry, &format, bytes);
        else
            OpenFile(entry);
        Pending().LinkBefore(entry);
    }
    SndSoundCreate(entry, handle, info);
    LoadStep(entry);
}

void SndCacheUpdate() {
    // Load steps end sounds and unlink entries: walk a copy.
    std::vector<CSndCacheImp*> pending;
    for (CSndCacheImp* entry = Pending().Head(); entry; entry = Pending().Next(entry))
        pending.push_back(entry);
    for (CSndCacheImp* entry : pending)
        LoadStep(entry);
}

void SndCacheEvict() {
    while (s_cacheBytes >= SndCacheGetLimit() && Lru().Head())
        Destroy(Lru().Head());
}

void SndCacheFlush() {
    std::vector<CSndCacheImp*> flushed;
    for (CSndCacheImp* entry = Table().Head(); entry; entry = Table().Next(entry))
        if (!entry->m_script)
            flushed.push_back(entry);
    for (CSndCacheImp* entry : flushed)
        Destroy(entry);
}

void SndCacheDestroy() {
    while (CSndCacheImp* entry = Table().Head())
        Destroy(entry);
    ASSERTMSG(!Pending().Head(), "!s_pending.Head()");
    ASSERTMSG(!Lru().Head(), "!s_lru.Head()");
    PoolDestroy(&s_pool);
}

uint64_t SndCacheBytes() {
    return s_cacheBytes;
}

unsigned SndCachePendingCount() {
    unsigned count = 0;
    for (CSndCacheImp* entry = Pending().Head(); entry; entry = Pending().Next(entry))
        ++count;
    return count;
}

unsigned SndCacheEntriesLive() {
    return s_live;
}
