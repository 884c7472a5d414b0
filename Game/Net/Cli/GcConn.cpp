// GcConn: the client's connections to the authentication and game servers.
//
// Three threads meet here. The socket thread (NotifyProc) and the lookup thread
// (LookupDone) run entirely under the module lock and reach the game thread only
// through event 35 posts to the game context; the game thread starts connects,
// reads the status and runs the dispatcher, whose connection table it alone touches.
// A record holds one reference for the socket layer from its connect until its close
// or final failure, and one for the dispatcher from a successful code-5 post until
// code 7; it is destroyed at the last release. The outstanding-operations count
// (living records plus lookups) lets shutdown wait until nothing can call back.
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/Io/W9xSock.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/DnsName.h"
#include "Engine/Event/Event.h"
#include "Game/Param/Param.h"
#include "Net/GameLib/GameLib.h"
#include "Net/Msg/MsgConn.h"

#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

// NotifyProc stores the socket and record pointers as two 8-byte fields at offsets 0 and 8, and
// GcConnectRecordRead casts them back.
static_assert(sizeof(uintptr_t) == 8, "the connect record carries 64-bit pointers");
// The offsets are written out by hand in NotifyProc and GcConnectRecordRead: 8 + 8 + 24 + 4 + 4 =
// 48, which leaves 20 random bytes. A change to one side must be made in the other.
static_assert(GC_CONNECT_RECORD_BYTES == 68, "socket, record, address, kind, id and the random bytes");

// One connection attempt and, once connected, its socket.
struct GcConnRecord {
    // Release calls this when the count reaches zero. The destructor is protected, so outside code
    // cannot delete a record that is still in the table.
    virtual void Destroy();
    std::atomic<uint32_t> m_refCount{1};
    uint32_t m_id = 0;
    uint32_t m_kind = 0;
    uint32_t m_serverSet = 0;
    // Handle of an attempt still under way, zero once it has connected or failed. DisconnectKind
    // needs it to reach a record that has no socket yet.
    uint32_t m_pendingConnect = 0;
    ExeIoSocket* m_socket = nullptr;
    // Attempts left after the first one: an initial value of 2 allows three connects in all.
    int32_t m_retries = 0;
    ExeAddr m_address = {};
    // Bytes handed over with the connect. They stay in the record so that a retry can pass them
    // again.
    std::vector<uint8_t> m_data;
    // A code-5 post holds the dispatcher's reference until it is handled (module lock).
    bool m_connectPosted = false;

protected:
    virtual ~GcConnRecord() = default;
};

namespace {

constexpr uint32_t AUTH_HEADER_MAGIC = 0x000C0400;
constexpr uint32_t SOCKET_BUFFER_BYTES = 0xFFFF;
constexpr uint32_t CACHE_FILE_ID = 2;
constexpr uint8_t CACHE_STREAM = 2;
constexpr unsigned CACHE_BYTES = 28;
// One second short of twelve hours; a record of exactly this age is still accepted.
constexpr uint32_t CACHE_MAX_AGE_SECONDS = 43199;
constexpr uint32_t SERVER_SET_AUTH = 0;
constexpr uint32_t SERVER_SET_NONE = 1;
constexpr unsigned HOST_NAME_CHARS = 128;
constexpr uint32_t STATUS_NO_SERVER = 26;
constexpr uint32_t STATUS_NOT_REACHED = 58;
constexpr unsigned ADDR_BYTES = 24;

struct ConnState {
    // Recursive because Release runs with the lock held and Destroy takes it again, and because
    // Connect can report a failure from within its caller's locked section.
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    std::unordered_map<uint32_t, GcConnRecord*> records;
    std::vector<ExeAddr> addrs;
    // Bit n is set while a lookup for server set n is running, which keeps GcConnStart from
    // starting a second one.
    uint32_t lookupMask = 0;
    uint32_t currentSet = SERVER_SET_NONE;
    // Set when GcSetAuthServer supplied the address. GcConnStart then keeps the list and the
    // preferred address as they are and needs no lookup.
    bool fixedAddress = false;
    ExeAddr preferred = {};
    // Borrowed pointer that holds no reference. It blocks a further AuthConnect, and a successful
    // connect does not clear it: it stays set while that connection is open.
    GcConnRecord* pendingAuth = nullptr;
    uint32_t port = 0;
    // Null outside ConnInit..ConnShutdown. Every post and every retry checks it first, so clearing
    // it under the lock silences the other threads.
    EventContext* context = nullptr;
    RandomSeed random = {};
};

ConnState& State() {
    static ConnState* state = new ConnState; // socket and lookup threads may outlive statics
    return *state;
}

std::atomic<uint32_t> s_outstanding{0};
std::atomic<uint32_t> s_nextId{1};
uint32_t s_testSeed;

// The dispatcher's table (game thread only).
struct Entry {
    // During playback socket and record are both null, so code using an entry must test them. The
    // state pointer belongs to the handler, which receives its address on each call.
    uint32_t id;
    ExeIoSocket* socket;
    GcConnRecord* record;
    void* state;
    GcProtocolHandler handler;
};
std::unordered_map<uint32_t, Entry*> s_entries;
// Indexed by kind; a null slot selects the built-in handler.
GcProtocolHandler s_handlers[4];

// The cached last authentication address (game thread only).
bool s_cacheKnown;
ExeAddr s_cached;

MsgQueue* s_queue;
std::thread::id s_gameThread; // the thread GcInit ran on
bool s_dispatcherRegistered;

// Compares the whole structure, so the bytes of the zero field must match as well as family, port
// and address.
bool SameAddr(const ExeAddr& a, const ExeAddr& b) {
    return MemCmp(&a, &b, sizeof(ExeAddr)) == 0;
}

void AddrStore(uint8_t* p, const ExeAddr& a) {
    GcAddrStore(p, &a);
}

void AddrLoad(const uint8_t* p, ExeAddr* a) {
    GcAddrLoad(p, a);
}

GcProtocolHandler HandlerOf(uint32_t kind) {
    switch (kind) {
        case GC_KIND_AUTH:
            return s_handlers[kind] ? s_handlers[kind] : GcAuthHandler; // a test's handler in its place
        case GC_KIND_GAME:
            return s_handlers[kind] ? s_handlers[kind] : GcGameHandler;
        default:
            ErrAssertFailed("No valid case for switch variable 'protocol'", __FILE__, __LINE__);
            return nullptr;
    }
}

uint32_t NotifyProc(ExeIoSocket* socket, uint32_t code, void* data, uintptr_t* userWord);

// ---- records (module lock held) ----------------------------------------------------------

uint32_t NextId(ConnState& s) {
    // Zero is skipped because posts that concern no entry use it as their target. After 0xFFFFFFFF
    // is handed out the counter restarts at 1, and ids still held by living records are passed
    // over.
    for (;;) {
        uint32_t id = s_nextId.fetch_add(1);
        if (id + 1 == 0)
            s_nextId.store(1); // wraps to 1, never 0
        if (id && !s.records.count(id))
            return id;
    }
}

// The new record starts with one reference, the socket layer's, and counts as outstanding until
// Destroy. The caller must follow up with Connect, whose outcome eventually drops that reference.
GcConnRecord* CreateRecord(ConnState& s, uint32_t kind, uint32_t serverSet, int32_t retries) {
    GcConnRecord* record = new GcConnRecord;
    record->m_id = NextId(s);
    record->m_kind = kind;
    record->m_serverSet = serverSet;
    record->m_retries = retries;
    s.records[record->m_id] = record;
    s_outstanding.fetch_add(1);
    return record;
}

// Call with the module lock held, and do not touch the record afterwards unless another reference
// is known to exist.
void Release(GcConnRecord* record) {
    if (record->m_refCount.fetch_sub(1) == 1)
        record->Destroy();
}

void ConnectFailed(ConnState& s, GcConnRecord* record);

void Connect(ConnState& s, GcConnRecord* record) {
    // The record pointer travels as the connect argument and comes back as connectArg in the
    // notification. The socket layer's reference keeps it valid until then.
    uint32_t result = ExeIoSocketConnect(&record->m_pendingConnect, &record->m_address, NotifyProc, (uintptr_t)record,
                                         record->m_data.empty() ? nullptr : record->m_data.data(),
                                         (uint32_t)record->m_data.size(), SOCKET_BUFFER_BYTES, SOCKET_BUFFER_BYTES);
    if (result != 0 && result != W9X_WSAEWOULDBLOCK) {
        // No notification follows a socket the system refused: it failed here.
        record->m_pendingConnect = 0;
        ConnectFailed(s, record);
    }
}

// Either reuses the record for another attempt, with the same id, address, data and reference, or
// reports the failure and drops the socket layer's reference. A connect refused at once comes back
// here through Connect; m_retries bounds that recursion.
void ConnectFailed(ConnState& s, GcConnRecord* record) {
    if (record == s.pendingAuth)
        s.pendingAuth = nullptr;
    if (s.context) {
        // With m_retries at 1, the first failure sees 1 and connects again, and the second sees 0
        // and falls through to the post. Without a context there is no retry, so shutdown is not
        // prolonged.
        if (record->m_retries-- > 0) {
            LogMsgAnsi(LOG_ERROR, "Retrying %s server connection", record->m_kind == GC_KIND_AUTH ? "auth" : "game");
            Connect(s, record);
            return;
        }
        uint32_t kind = record->m_kind;
        // The target is 0 because a failed attempt never got a dispatcher entry; the payload
        // carries the kind so that the right handler can be told.
        EventPost(s.context, 0, GC_POST_CONNECT_FAILED, &kind, sizeof(kind));
    }
    Release(record);
    // The next AuthConnect then draws from the list instead of insisting on the remembered
    // address.
    MemZero(&s.preferred, sizeof(s.preferred));
}

void DisconnectKind(ConnState& s, uint32_t kind, bool allKinds) {
    // This only asks for the close. Records leave the table in Destroy, once the resulting
    // notifications and the dispatcher have dropped their references.
    for (auto& [id, record] : s.records) {
        if (!allKinds && record->m_kind != kind)
            continue;
        if (record->m_socket)
            ExeIoSocketDisconnect(record->m_socket, true);
        else if (record->m_pendingConnect)
            ExeIoSocketCheckConnect(NotifyProc, record->m_pendingConnect);
    }
}

void AuthConnect(ConnState& s) {
    // An empty list must stop here, since the draw below takes a remainder by its size.
    if (s.pendingAuth || s.addrs.empty())
        return;
    GcConnRecord* record = CreateRecord(s, GC_KIND_AUTH, s.currentSet, 1);
    s.pendingAuth = record;
    // Sixteen bytes, four little-endian words, go out with the connect itself.
    record->m_data.resize(16);
    StoreLe32(&record->m_data[0], AUTH_HEADER_MAGIC);
    StoreLe32(&record->m_data[4], RtlGetBuildId());
    StoreLe32(&record->m_data[8], 1);
    StoreLe32(&record->m_data[12], 4);
    const ExeAddr* chosen = nullptr;
    // The preferred address counts only if it is in the current list. A zeroed or outdated one
    // matches nothing and leaves the choice to the random draw.
    for (const ExeAddr& a : s.addrs)
        if (SameAddr(a, s.preferred))
            chosen = &a;
    if (!chosen)
        chosen = &s.addrs[RandomSeedNext(&s.random) % s.addrs.size()];
    record->m_address = *chosen;
    Connect(s, record);
}

// ---- the socket thread -------------------------------------------------------------------

uint32_t NotifyProc(ExeIoSocket* socket, uint32_t code, void* data, uintptr_t* userWord) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    uint32_t result = 0;
    switch (code) {
        case W9X_SOCKET_CONNECT_FAILED: {
            // Before the connection is up the user word is not set, so the record is found through
            // the connect argument.
            GcConnRecord* record = (GcConnRecord*)((const W9xSocketConnectRecord*)data)->connectArg;
            record->m_pendingConnect = 0;
            ConnectFailed(s, record);
            break;
        }
        case W9X_SOCKET_CONNECTED: {
            GcConnRecord* record = (GcConnRecord*)((const W9xSocketConnectRecord*)data)->connectArg;
            record->m_socket = socket;
            record->m_pendingConnect = 0;
            *userWord = (uintptr_t)record;
            uint8_t connect[GC_CONNECT_RECORD_BYTES] = {};
            // The game thread gets everything it needs in this one payload and reads no record
            // field before ClaimConnect has confirmed that the record still exists.
            StoreLe64(connect, (uintptr_t)socket);
            StoreLe64(connect + 8, (uintptr_t)record);
            AddrStore(connect + 16, record->m_address);
            StoreLe32(connect + 40, record->m_kind);
            StoreLe32(connect + 44, record->m_id);
            GameLibRandomBytes(GC_CONNECT_RANDOM_BYTES, connect + 48);
            // The game thread may see the post before the next two lines have run, but
            // ClaimConnect waits for the module lock held here, so it finds both the extra
            // reference and the flag in place. If the post fails, no reference is added and the
            // result stays 0.
            if (s.context && EventPost(s.context, 0, GC_POST_CONNECTED, connect, sizeof(connect))) {
                record->m_refCount.fetch_add(1);
                record->m_connectPosted = true;
                result = 1;
            }
            break;
        }
        case W9X_SOCKET_DISCONNECTED: {
            // Null when the connection never came up or its close was already handled, so a second
            // close cannot release the record twice.
            GcConnRecord* record = (GcConnRecord*)*userWord;
            if (!record)
                break;
            *userWord = 0;
            if (record == s.pendingAuth)
                s.pendingAuth = nullptr;
            // Posted under the record's id, so that the dispatcher finds the entry its connect
            // post created.
            if (s.context)
                EventPost(s.context, record->m_id, GC_POST_CLOSED, nullptr, 0);
            // If the dispatcher still holds its reference, record and socket outlive this call;
            // the socket is deleted only in Destroy.
            Release(record);
            break;
        }
        case W9X_SOCKET_DATA: {
            GcConnRecord* record = (GcConnRecord*)*userWord;
            W9xSocketDataRecord* received = (W9xSocketDataRecord*)data;
            if (!record || !received)
                break;
            // All bytes are reported as taken, even when there is no context or the post fails.
            received->consumed = received->bytes;
            if (s.context && EventPost(s.context, record->m_id, GC_POST_DATA, received->data, received->bytes))
                result = 1;
            break;
        }
        default:
            break;
    }
    CritSectLeave(&s.lock);
    return result;
}

// ---- the lookup thread -------------------------------------------------------------------

void LookupDone(uintptr_t arg, const char16_t*, unsigned count, const ExeAddr* addrs) {
    ConnState& s = State();
    const uint32_t serverSet = (uint32_t)arg;
    CritSectEnter(&s.lock);
    // The bit is cleared even for a result that is no longer wanted, so that the same set can be
    // looked up again.
    s.lookupMask &= ~(1u << serverSet);
    // An answer for a server set that GcConnStart has since switched away from must not replace
    // the current list.
    if (serverSet == s.currentSet && s.context) {
        // A null result gives an empty list. AuthConnect then does nothing, but the post below
        // still goes out, so waiting requests are run again and find no server.
        s.addrs.assign(addrs, addrs + (addrs ? count : 0));
        AuthConnect(s);
        EventPost(s.context, 0, GC_POST_LOOKUP_DONE, nullptr, 0);
    }
    CritSectLeave(&s.lock);
    // Done last, after the lock is left: once the count reaches zero GcShutdown stops waiting for
    // this thread.
    s_outstanding.fetch_sub(1);
}

// ---- the game thread ---------------------------------------------------------------------

// Hands the reference of a code-5 post to the dispatcher's entry; null when the
// record is gone or shutdown took the reference back.
GcConnRecord* ClaimConnect(uint32_t id, GcConnRecord* posted) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    GcConnRecord* record = nullptr;
    auto it = s.records.find(id);
    // The posted pointer may refer to a record already destroyed, so it is only compared with the
    // table's pointer; it is dereferenced once that comparison holds.
    if (it != s.records.end() && it->second == posted && posted->m_connectPosted) {
        // Clearing the flag moves the reference from the post to the caller, and ConnShutdown will
        // no longer take it back.
        posted->m_connectPosted = false;
        record = posted;
    }
    CritSectLeave(&s.lock);
    return record;
}

void DestroyEntry(Entry* entry) {
    // The handler's last call comes before the release, because the release may destroy the record
    // and with it the socket passed here.
    if (entry->handler)
        entry->handler(GC_PROTO_DESTROY, entry->socket, 0, nullptr, &entry->state);
    if (entry->record)
        GcConnRelease(entry->record);
    s_entries.erase(entry->id);
    delete entry;
}

Entry* FindEntry(uint32_t id) {
    auto it = s_entries.find(id);
    return it == s_entries.end() ? nullptr : it->second;
}

void Dispatcher(EventDispatch* dispatch, const void* data) {
    EventPostMsg msg;
    const void* payload = EventPostRead(data, &msg);
    if (msg.messageId < GC_POST_CONNECT_FAILED || msg.messageId > GC_POST_LOOKUP_DONE)
        return;
    const uint32_t id = (uint32_t)msg.target;
    switch (msg.messageId) {
        case GC_POST_CONNECT_FAILED: {
            uint32_t kind = 0;
            if (msg.bytes >= sizeof(kind))
                MemCopy(&kind, payload, sizeof(kind));
            // There is no entry for a failed attempt, so the handler gets a null socket and a
            // state pointer that is discarded afterwards.
            void* state = nullptr;
            if (GcProtocolHandler handler = HandlerOf(kind))
                handler(GC_PROTO_CONNECT_FAILED, nullptr, 0, nullptr, &state);
            break;
        }
        case GC_POST_CONNECTED: {
            GcConnectInfo info;
            if (!GcConnectRecordRead(payload, msg.bytes, &info))
                break;
            // In playback the payload's pointers are not used: the entry gets no socket and no
            // record, and the handler works from the payload alone.
            const bool replay = EventContextIsPlayback();
            GcConnRecord* record = replay ? nullptr : ClaimConnect(info.id, info.record);
            if (!replay && !record)
                break; // the connection ended while shutting down: nothing to hand on
            Entry* entry = new Entry{info.id, replay ? nullptr : info.socket, record, nullptr, HandlerOf(info.kind)};
            // An entry left under the same id is destroyed first; overwriting the table slot would
            // lose it and its reference.
            if (Entry* old = FindEntry(entry->id))
                DestroyEntry(old);
            s_entries[entry->id] = entry;
            int keep = entry->handler
                           ? entry->handler(GC_PROTO_CONNECTED, entry->socket, msg.bytes, payload, &entry->state)
                           : 0;
            // The entry is kept even when the handler refuses the connection. The disconnect leads
            // to a close notification, and that post removes the entry.
            if (!keep && entry->socket)
                ExeIoSocketDisconnect(entry->socket, true);
            break;
        }
        case GC_POST_CLOSED:
            if (Entry* entry = FindEntry(id)) {
                if (entry->handler)
                    entry->handler(GC_PROTO_CLOSED, entry->socket, 0, nullptr, &entry->state);
                // The entry stays until the events queued behind this one are handled.
                EventPost(EventContextGetActive(), id, GC_POST_REMOVE, nullptr, 0);
            }
            break;
        case GC_POST_REMOVE:
            if (Entry* entry = FindEntry(id))
                DestroyEntry(entry);
            break;
        case GC_POST_DATA:
            if (Entry* entry = FindEntry(id)) {
                int good = entry->handler
                               ? entry->handler(GC_PROTO_DATA, entry->socket, msg.bytes, payload, &entry->state)
                               : 0;
                if (!good && entry->socket)
                    ExeIoSocketDisconnect(entry->socket, true);
            }
            break;
        // GC_POST_LOOKUP_DONE has no case of its own: its whole effect is the GcRunRequests call
        // below.
        default:
            break;
    }
    if (dispatch->stop)
        *dispatch->stop = 1;
    // The cases leave by break rather than return so that this runs after each post in range,
    // including a connect that was dropped.
    GcRunRequests();
}

void ConnInit(uint32_t port) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    s.context = EventContextGetActive();
    s.port = port;
    // A nonzero test seed makes the choice of address repeatable; zero asks for a random seed.
    uint32_t seed = s_testSeed;
    if (!seed)
        GameLibRandomBytes(sizeof(seed), &seed);
    RandomSeedInit(&s.random, seed);
    // Starting from no set makes the first GcConnStart for the authentication set count as a
    // change.
    s.currentSet = SERVER_SET_NONE;
    CritSectLeave(&s.lock);
}

void ConnShutdown() {
    ConnState& s = State();
    ExeIoSocketCheckConnect(NotifyProc, 0);
    ExeAddrCancelLookup(LookupDone, 0);
    CritSectEnter(&s.lock);
    // Cleared before the disconnects, so that the failures and closes they cause neither retry nor
    // post.
    s.context = nullptr;
    DisconnectKind(s, 0, true);
    // The context ends without handling what is still queued: the references of
    // code-5 posts not yet handled are taken back here, or nothing would free them.
    std::vector<GcConnRecord*> unclaimed;
    for (auto& [id, record] : s.records)
        if (record->m_connectPosted) {
            record->m_connectPosted = false;
            unclaimed.push_back(record);
        }
    // Released in a second loop because the last release erases the record from s.records, which
    // would invalidate the iteration above.
    for (GcConnRecord* record : unclaimed)
        Release(record);
    CritSectLeave(&s.lock);
}

bool ReadCache(ExeAddr* out) {
    char16_t path[8];
    FileIdToPathStream(path, CACHE_FILE_ID, CACHE_STREAM);
    uint32_t error = 0;
    HFile file = ArchiveHasDefault() ? FileOpen(path, FILE_OPEN_READ, &error) : nullptr;
    if (!file)
        return false;
    uint32_t bytes = 0;
    uint8_t copy[CACHE_BYTES];
    const void* data = FileLock(file, &bytes);
    bool ok = data && bytes == CACHE_BYTES;
    // Copied out so that the file can be unlocked and closed before the record is parsed.
    if (ok)
        MemCopy(copy, data, CACHE_BYTES);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return ok && GcCacheRecordRead(copy, CACHE_BYTES, TimeGetSeconds(), out);
}

} // namespace

void GcConnRecord::Destroy() {
    ASSERTMSG(!m_refCount.load(), "!m_refCount");
    // The socket lives as long as its record, so a dispatcher entry can keep using its socket
    // pointer after the close notification.
    if (m_socket)
        ExeIoSocketDelete(m_socket);
    m_socket = nullptr;
    ConnState& s = State();
    CritSectEnter(&s.lock);
    s.records.erase(m_id);
    if (s.pendingAuth == this)
        s.pendingAuth = nullptr;
    CritSectLeave(&s.lock);
    delete this;
    // Counted down only after the delete, so a zero count means the record is really gone.
    s_outstanding.fetch_sub(1);
}

void GcAddrStore(uint8_t* p, const ExeAddr* a) {
    // Only the family is converted to little-endian; port and address keep their byte order in
    // memory, and GcAddrLoad undoes exactly this.
    StoreLe16(p, a->family);
    MemCopy(p + 2, &a->port, 2);    // network order as it is
    MemCopy(p + 4, &a->address, 4); // likewise
    MemCopy(p + 8, a->zero, sizeof(a->zero));
}

void GcAddrLoad(const uint8_t* p, ExeAddr* a) {
    a->family = (uint16_t)LoadLe16(p);
    MemCopy(&a->port, p + 2, 2);
    MemCopy(&a->address, p + 4, 4);
    MemCopy(a->zero, p + 8, sizeof(a->zero));
}

// True means the record has the right size, not that it yielded an address: an expired record
// returns true with a zeroed address.
bool GcCacheRecordRead(const void* data, uint32_t bytes, uint32_t nowSeconds, ExeAddr* out) {
    if (!data || bytes != CACHE_BYTES || !out)
        return false;
    const uint8_t* p = (const uint8_t*)data;
    const uint32_t written = LoadLe32(p + ADDR_BYTES);
    // The subtraction is unsigned. At 100000 seconds a record from 56801 is 43199 old and passes,
    // while one from 56800 is zeroed. One written at 100010 wraps to 4294967286 and is zeroed as
    // well.
    if (nowSeconds - written > CACHE_MAX_AGE_SECONDS)
        MemZero(out, sizeof(*out)); // too old, or written by a clock ahead of ours
    else
        AddrLoad(p, out);
    return true;
}

bool GcConnectRecordRead(const void* data, uint32_t bytes, GcConnectInfo* info) {
    if (!data || bytes != GC_CONNECT_RECORD_BYTES || !info)
        return false;
    const uint8_t* p = (const uint8_t*)data;
    info->socket = (ExeIoSocket*)(uintptr_t)LoadLe64(p);
    // Nothing here checks that the pointers are still valid; the dispatcher must pass the record
    // through ClaimConnect first.
    info->record = (GcConnRecord*)(uintptr_t)LoadLe64(p + 8);
    MemCopy(info->address, p + 16, ADDR_BYTES);
    info->kind = LoadLe32(p + 40);
    info->id = LoadLe32(p + 44);
    MemCopy(info->random, p + 48, GC_CONNECT_RANDOM_BYTES);
    return true;
}

// ---- start and shutdown --------------------------------------------------------------------

int GcInit(uint32_t port) {
    EventContextGetActive(); // the game context: the active one, as ConnInit keeps it
    s_queue = MsgQueueCreate(16);
    GcStandInRecord(GC_STEP_QUEUE_CREATE);

    bool rightsMissing = false;
    s_gameThread = std::this_thread::get_id();
    GcPortalLoad(ParamGetString(PARAM_STRING_PORTAL), &rightsMissing);
    // Giving up here leaves the queue created and no dispatcher registered; GcShutdown tests for
    // both.
    if (rightsMissing)
        return 0;
    GcStandInRecord(GC_STEP_STEAM_LOAD);
    // Failing to load is not fatal by itself; only missing rights end the start.
    if (!GcSteamLoad(&rightsMissing) && rightsMissing)
        return 0;

    GcStandInRecord(GC_STEP_FQDN);
    // On unless PARAM_FLAG_NOFQDN is set. It must be settled before GcConnStart below, which reads
    // it to build the host name.
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 0);

    GcAuthCmdRegister();
    GcGameCmdRegister();
    GcStandInRecord(GC_STEP_CONN_INIT);
    // GcConnStart returns without connecting while there is no context, so this has to come first.
    ConnInit(port);
    GcStandInRecord(GC_STEP_DISPATCHER);
    // Registered before the first connect so that its posts find a handler.
    EventRegisterHandler(EVENT_POST, Dispatcher, 1);
    s_dispatcherRegistered = true;
    GcStandInRecord(GC_STEP_FIRST_CONNECT);
    GcConnStart(SERVER_SET_AUTH, GcGetLastAuthAddress());
    return 1;
}

void GcShutdown() {
    GcTransDestroyAll();
    if (s_queue) {
        GcStandInRecord(GC_STEP_QUEUE_FLUSH);
        // Flushed while the connections are still open, before the disconnects below.
        MsgQueueFlush(s_queue);
    }
    for (auto& [id, entry] : s_entries)
        if (entry->socket)
            ExeIoSocketDisconnect(entry->socket, true);
    ConnShutdown();
    PortalStartCleanup();
    // This must precede the wait below: each entry may hold a record reference, and a record still
    // referenced keeps the outstanding count above zero.
    while (!s_entries.empty())
        DestroyEntry(s_entries.begin()->second);
    // The module lock must not be held here, since the callbacks being waited for need it to
    // finish.
    while (s_outstanding.load())
        ExeSleep(10);
    ConnState& s = State();
    ASSERTMSG(!s.context, "!s_context");
    GcAuthCmdUnregister();
    GcGameCmdUnregister();
    PortalDestroy(); // a library that was loaded but not bound goes too
    if (s_queue) {
        GcStandInRecord(GC_STEP_QUEUE_DESTROY);
        MsgQueueDestroy(s_queue);
        s_queue = nullptr;
    }
    s_gameThread = std::thread::id();
    if (s_dispatcherRegistered && PropContextGet())
        EventUnregisterHandler(EVENT_POST, Dispatcher);
    s_dispatcherRegistered = false;
    // The network client has stopped: the next start begins from nothing.
    CritSectEnter(&s.lock);
    s.addrs.clear();
    s.fixedAddress = false;
    s.lookupMask = 0;
    s.currentSet = SERVER_SET_NONE;
    s.pendingAuth = nullptr;
    MemZero(&s.preferred, sizeof(s.preferred));
    CritSectLeave(&s.lock);
    s_cacheKnown = false;
    MemZero(&s_cached, sizeof(s_cached));
}

void GcFlushTick(uint32_t intervalMs) {
    if (!s_queue)
        return;
    // The interval is set before the wait is read, so a changed interval already applies to this
    // tick.
    MsgQueueSetInterval(s_queue, intervalMs);
    if (MsgQueueGetWait(s_queue) <= 0)
        MsgQueueFlush(s_queue);
}

bool GcOnGameThread() {
    // Before GcInit and after GcShutdown no thread is recorded, and every caller counts as the
    // game thread.
    return s_gameThread == std::thread::id() || s_gameThread == std::this_thread::get_id();
}

MsgQueue* GcGetQueue() {
    return s_queue;
}

void GcSetAuthServer(const char16_t* text) {
    ConnState& s = State();
    ExeAddr addr;
    // Null or unreadable text ends the fixed address but leaves the address list itself as it is.
    if (!text || !ExeAddrFromString(&addr, text, GC_AUTH_PORT)) {
        CritSectEnter(&s.lock);
        s.fixedAddress = false;
        CritSectLeave(&s.lock);
        return;
    }
    char narrow[256];
    StrToUtf8(narrow, text, sizeof(narrow));
    LogMsg(LOG_PERF, u"AuthSrv (%S)", narrow);
    CritSectEnter(&s.lock);
    // With a single address in the list, AuthConnect's draw can only give index 0.
    s.addrs.assign(1, addr);
    s.fixedAddress = true;
    CritSectLeave(&s.lock);
}

// ---- connections ---------------------------------------------------------------------------

bool GcConnStart(uint32_t serverSet, const ExeAddr* lastAddress) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    bool result = false;
    if (!s.context) {
        // Outside GcInit..GcShutdown nothing connects: a request then finds no server.
        CritSectLeave(&s.lock);
        return false;
    }
    // The return value says whether the server set changed, not whether a connection was started.
    if (serverSet != s.currentSet && serverSet != SERVER_SET_NONE) {
        s.currentSet = serverSet;
        // Forgetting the old attempt lets AuthConnect start a new one at once; the old record
        // lives on until its own close or failure is reported.
        s.pendingAuth = nullptr;
        DisconnectKind(s, GC_KIND_AUTH, false);
        if (!s.fixedAddress)
            s.addrs.clear();
        result = true;
    }
    if (!s.fixedAddress) {
        if (lastAddress)
            s.preferred = *lastAddress;
        else
            MemZero(&s.preferred, sizeof(s.preferred));
    }
    // Known addresses are used at once. Otherwise one lookup is started per set, and LookupDone
    // makes the connection. The set number must be below 32 to have a bit in the mask.
    if (!s.addrs.empty()) {
        AuthConnect(s);
    } else if (s.currentSet < 32 && !(s.lookupMask & (1u << s.currentSet))) {
        if (s.currentSet != SERVER_SET_AUTH) {
            // Only the authentication servers have a host name.
            ErrAssertFailed("No valid case for switch variable 'dns'", __FILE__, __LINE__);
        } else {
            s.lookupMask |= 1u << s.currentSet;
            char16_t name[HOST_NAME_CHARS];
            DnsNameBuild(0, u"Auth", 1, 1, HOST_NAME_CHARS, name,
                         ParamGetFlag(PARAM_FLAG_FQDN) ? (uint32_t)DNS_NAME_FLAG_ROOT : 0u);
            // Counted before the call, so that LookupDone's subtraction can never come first.
            s_outstanding.fetch_add(1);
            uint32_t lookupId = 0;
            // The server set goes along as the argument, which is how LookupDone recognises an
            // outdated answer.
            ExeAddrLookup(&lookupId, LookupDone, name, (uint16_t)s.port, s.currentSet);
        }
    }
    CritSectLeave(&s.lock);
    return result;
}

void GcConnGameConnect(const ExeAddr* address, const void* data, uint32_t bytes) {
    if (!address || EventContextIsPlayback())
        return;
    ConnState& s = State();
    CritSectEnter(&s.lock);
    GcConnRecord* record = CreateRecord(s, GC_KIND_GAME, SERVER_SET_NONE, 2);
    record->m_address = *address;
    // The port in the caller's address is replaced by the one given to GcInit.
    ExeAddrSetPort((uint16_t)s.port, &record->m_address);
    if (data && bytes)
        record->m_data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    Connect(s, record);
    CritSectLeave(&s.lock);
}

void GcConnDropKind(uint32_t kind) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    DisconnectKind(s, kind, false);
    CritSectLeave(&s.lock);
}

uint32_t GcConnStatus() {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    // A lookup or pending authentication record takes precedence over the list. As pendingAuth
    // stays set after a successful connect, NET_PENDING is also the answer while that connection
    // is open.
    uint32_t status = s.lookupMask || s.pendingAuth ? NET_PENDING
                      : !s.addrs.empty()            ? STATUS_NOT_REACHED
                                                    : STATUS_NO_SERVER;
    CritSectLeave(&s.lock);
    return status;
}

void GcConnRelease(GcConnRecord* record) {
    if (!record)
        return;
    ConnState& s = State();
    CritSectEnter(&s.lock);
    Release(record);
    CritSectLeave(&s.lock);
}

void GcConnSetProtocolHandler(uint32_t kind, GcProtocolHandler handler) {
    ASSERTMSG(kind == GC_KIND_AUTH || kind == GC_KIND_GAME, "kind == 3 || kind == 0");
    // Tested again besides the assertion because the kind is used as an index. Entries copy their
    // handler when created, so a change reaches only later connections; null brings the built-in
    // handler back.
    if (kind == GC_KIND_AUTH || kind == GC_KIND_GAME)
        s_handlers[kind] = handler;
}

// ---- the cached address --------------------------------------------------------------------

const ExeAddr* GcGetLastAuthAddress() {
    if (!s_cacheKnown)
        ReadCache(&s_cached); // not marked known: read again until a connection succeeds
    // Never null: with nothing cached the address is all zero, which AuthConnect matches to no
    // server. The pointer refers to module storage that GcSetLastAuthAddress overwrites.
    return &s_cached;
}

void GcSetLastAuthAddress(const ExeAddr* address) {
    if (!address)
        return;
    // Skips the write for an address already stored in this run. The first call always writes,
    // which renews the time stamp even if the address is the one read from the file.
    if (s_cacheKnown && SameAddr(*address, s_cached))
        return;
    uint8_t record[CACHE_BYTES];
    AddrStore(record, *address);
    StoreLe32(record + ADDR_BYTES, TimeGetSeconds());
    char16_t path[8];
    FileIdToPathStream(path, CACHE_FILE_ID, CACHE_STREAM);
    uint32_t error = 0;
    if (HFile file = ArchiveHasDefault() ? FileOpen(path, FILE_OPEN_WRITE, &error) : nullptr) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    } else {
        LogMsgAnsi(LOG_ERROR, "Gc: the last server's address was not saved (error %u)", error);
    }
    // Taken over even if the file could not be written, so the address still serves for the rest
    // of this run.
    s_cached = *address;
    s_cacheKnown = true;
}

// ---- seams -----------------------------------------------------------------------------------

void GcConnGetTestState(GcConnTestState* out) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    out->fixedAddress = s.fixedAddress;
    out->currentSet = s.currentSet;
    out->lookupMask = s.lookupMask;
    out->addresses = (unsigned)s.addrs.size();
    out->authPending = s.pendingAuth != nullptr;
    out->records = (unsigned)s.records.size();
    out->hasContext = s.context != nullptr;
    CritSectLeave(&s.lock);
    // The dispatcher's table is not covered by the module lock, so call this on the game thread.
    out->entries = (unsigned)s_entries.size();
    out->outstanding = s_outstanding.load();
}

unsigned GcConnGetAddresses(ExeAddr* out, unsigned max) {
    ConnState& s = State();
    CritSectEnter(&s.lock);
    unsigned count = (unsigned)s.addrs.size();
    for (unsigned i = 0; i < count && i < max; ++i)
        out[i] = s.addrs[i];
    CritSectLeave(&s.lock);
    // The full count, which may exceed what was copied: with five addresses and max 2, two are
    // written and 5 is returned.
    return count;
}

void GcConnSetTestSeed(uint32_t seed) {
    // Read only by ConnInit, so it must be set before GcInit to have an effect.
    s_testSeed = seed;
}

void GcConnSetNextId(uint32_t id) {
    // Setting 0xFFFFFFFF lets a test see the wrap: that id is handed out first, then 1, provided
    // neither is in use.
    s_nextId.store(id ? id : 1);
}
