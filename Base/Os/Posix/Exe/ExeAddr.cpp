// ExeAddr: IPv4 host addresses and the asynchronous host-name lookup.
//
// The "ExeLookup" thread only takes items from its queue: requests (it starts a
// detached helper that runs the resolver), answers, cancels and the stop. A lookup
// record stays in the pending list until the thread completes it; an answer or a
// cancel finds its record by lookup id, so an answer for a lookup that a cancel or
// the stop already completed finds nothing and is dropped. Lookup procedures run
// on the lookup thread with no lock held.
#include "Base/Os/Posix/Exe/ExeAddr.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsEvent.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- parsing ---------------------------------------------------------------------------

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads an unsigned number with C prefixes (0x hexadecimal, leading 0 octal) from
// text that starts with a decimal digit. Values that pass limit only set *tooBig,
// so a 32-bit wrap can never turn a huge number into a small valid one.
template <class TChar>
const TChar* ReadNumber(const TChar* p, uint32_t limit, uint32_t* value, bool* tooBig) {
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && StrHexDigitValue(p[2]) >= 0) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    *tooBig = false;
    for (;; ++p) {
        int d = StrHexDigitValue(*p);
        if (d < 0 || (unsigned)d >= base)
            break;
        v = v * base + (unsigned)d;
        if (v > limit) {
            *tooBig = true;
            v = limit; // keep reading the digits without overflowing
        }
    }
    *value = (uint32_t)v;
    return p;
}

// ---- the hosts table ------------------------------------------------------------------

constexpr size_t kHostsFileMaxBytes = 1 << 20; // a hosts file is small; more is not read
constexpr size_t kHostNameMaxBytes = 255;

struct HostEntry {
    std::string name; // lower case, no final dot
    uint32_t address; // network byte order
};

struct HostsTable {
    CritSect lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    bool loaded = false;
    bool exclusive = false;
    std::vector<HostEntry> entries;
};

HostsTable& Hosts() {
    static HostsTable* table = new HostsTable; // lookups may run while the process exits
    return *table;
}

// The name as the table keeps it; false for a name no entry can have.
bool NormalizeHostName(const char* name, size_t length, std::string* out) {
    if (length && name[length - 1] == '.')
        --length;
    if (!length || length > kHostNameMaxBytes)
        return false;
    out->assign(name, length);
    for (char& c : *out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return true;
}

bool IsHostsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Parses hosts text line by line; lines that do not start with a dotted IPv4 address
// are skipped whole, so a damaged file costs only its damaged lines.
void ParseHosts(const char* text, size_t bytes, HostsTable* table) {
    table->entries.clear();
    table->exclusive = false;
    size_t pos = 0;
    while (pos < bytes) {
        size_t end = pos;
        while (end < bytes && text[end] != '\n')
            ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            std::string comment = line.substr(hash + 1);
            while (!comment.empty() && IsHostsSpace(comment.back()))
                comment.pop_back();
            if (hash == 0 && comment == "exclusive")
                table->exclusive = true;
            line.resize(hash);
        }
        std::vector<std::string> words;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && IsHostsSpace(line[i]))
                ++i;
            size_t start = i;
            while (i < line.size() && !IsHostsSpace(line[i]))
                ++i;
            if (i > start)
                words.emplace_back(line, start, i - start);
        }
        in_addr address;
        if (words.size() < 2 || words[0].find('\0') != std::string::npos ||
            inet_pton(AF_INET, words[0].c_str(), &address) != 1)
            continue;
        for (size_t w = 1; w < words.size(); ++w) {
            HostEntry entry;
            if (NormalizeHostName(words[w].data(), words[w].size(), &entry.name)) {
                entry.address = address.s_addr;
                table->entries.push_back(std::move(entry));
            }
        }
    }
    table->loaded = true;
}

// Reads the machine's hosts file once; no root or no file leaves the table empty.
void LoadHostsFile(HostsTable* table) {
    table->loaded = true;
    char folder[1024];
    if (!OsPathGetMachineRoot(folder, sizeof(folder)) ||
        !OsPathGetMachineFolder("Network", nullptr, folder, sizeof(folder)))
        return;
    std::string path = std::string(folder) + "/hosts";
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() < kHostsFileMaxBytes)
        text.append(buffer, n);
    fclose(file);
    if (text.size() > kHostsFileMaxBytes)
        text.resize(kHostsFileMaxBytes);
    ParseHosts(text.data(), text.size(), table);
}

// The table's answer for a lookup: true when it answered (count in *count).
bool HostsAnswer(const char* name, uint32_t* addrs, unsigned maxAddrs, unsigned* count) {
    bool known = false;
    *count = ExeAddrHostsResolve(name, addrs, maxAddrs, &known);
    if (known)
        return true;
    HostsTable& table = Hosts();
    CritSectEnter(&table.lock);
    bool exclusive = table.exclusive;
    CritSectLeave(&table.lock);
    return exclusive;
}

// ---- lookups ---------------------------------------------------------------------------

constexpr unsigned kMaxAnswerAddrs = 64;

struct LookupRecord {
    uint32_t id;
    bool queryRunning; // false once cancelled: an answer for it is dropped
    ExeAddrLookupProc proc;
    uint16_t port;
    uintptr_t arg;
    char16_t name[EXE_ADDR_NAME_CHARS + 1]; // as the caller gave it
    char narrowName[EXE_ADDR_NAME_CHARS];   // the host part the resolver gets
};

enum ItemKind { ITEM_REQUEST, ITEM_ANSWER, ITEM_CANCEL, ITEM_STOP };

struct LookupItem {
    ItemKind kind;
    uint32_t id;
    std::vector<uint32_t> addrs;
};

// Reached through pointers made on first use and never freed: detached helpers may
// still post answers while the process exits.
struct LookupState {
    CritSect lock; // the lookup lock: pending list, ids, thread, queue
    std::vector<LookupRecord*> pending;
    std::vector<LookupItem> queue;
    OsEvent* wake = nullptr; // auto-reset: the queue has items
    HExeThread thread = nullptr;
    uint32_t nextId = 1;
};

CritSect s_initLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
std::atomic<LookupState*> s_state{nullptr};
std::atomic<ExeAddrResolveProc> s_resolve{nullptr};

LookupState* State() {
    LookupState* state = s_state.load();
    if (state)
        return state;
    CritSectEnter(&s_initLock);
    state = s_state.load();
    if (!state) {
        state = new LookupState;
        CritSectInit(&state->lock);
        state->wake = OsEventCreate(false, false);
        if (!state->wake)
            ExeFatalPrintf("CreateEvent %#x", 8u);
        s_state.store(state);
    }
    CritSectLeave(&s_initLock);
    return state;
}

// Called with the lookup lock held.
void PostItem(LookupState* state, LookupItem&& item) {
    state->queue.push_back(std::move(item));
    OsEventSet(state->wake);
}

unsigned SystemResolve(const char* name, uint32_t* addrs, unsigned maxAddrs) {
    addrinfo hints;
    MemZero(&hints, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return 0;
    unsigned count = 0;
    for (addrinfo* ai = result; ai && count < maxAddrs; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        addrs[count++] = ((const sockaddr_in*)ai->ai_addr)->sin_addr.s_addr;
    }
    freeaddrinfo(result);
    return count;
}

struct HelperArgs {
    uint32_t id;
    ExeAddrResolveProc resolve;
    char name[EXE_ADDR_NAME_CHARS];
};

void* HelperMain(void* p) {
    HelperArgs* args = (HelperArgs*)p;
    uint32_t addrs[kMaxAnswerAddrs];
    unsigned count = args->resolve(args->name, addrs, kMaxAnswerAddrs);
    if (count > kMaxAnswerAddrs)
        count = kMaxAnswerAddrs;
    LookupItem item{ITEM_ANSWER, args->id, std::vector<uint32_t>(addrs, addrs + count)};
    LookupState* state = State();
    CritSectEnter(&state->lock);
    PostItem(state, std::move(item));
    CritSectLeave(&state->lock);
    delete args;
    return nullptr;
}

// Starts the query of a pending record; a helper that cannot start answers "none".
void StartQuery(LookupState* state, uint32_t id) {
    CritSectEnter(&state->lock);
    HelperArgs* args = nullptr;
    for (LookupRecord* record : state->pending)
        if (record->id == id && record->queryRunning) {
            args = new HelperArgs;
            args->id = id;
            ExeAddrResolveProc resolve = s_resolve.load();
            args->resolve = resolve ? resolve : SystemResolve;
            StrCopyAnsi(args->name, record->narrowName, sizeof(args->name));
            break;
        }
    CritSectLeave(&state->lock);
    if (!args)
        return; // cancelled before it started
    // Without a replaced resolver the hosts table answers first, on this thread.
    unsigned count = 0;
    uint32_t addrs[kMaxAnswerAddrs];
    if (args->resolve == SystemResolve && HostsAnswer(args->name, addrs, kMaxAnswerAddrs, &count)) {
        delete args;
        CritSectEnter(&state->lock);
        PostItem(state, LookupItem{ITEM_ANSWER, id, std::vector<uint32_t>(addrs, addrs + count)});
        CritSectLeave(&state->lock);
        return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t helper;
    bool started = pthread_create(&helper, &attr, HelperMain, args) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete args;
        CritSectEnter(&state->lock);
        PostItem(state, LookupItem{ITEM_ANSWER, id, {}});
        CritSectLeave(&state->lock);
    }
}

void Complete(LookupState* state, LookupRecord* record, const std::vector<uint32_t>& answer) {
    std::vector<ExeAddr> addrs(answer.size());
    for (size_t i = 0; i < answer.size(); ++i) {
        MemZero(&addrs[i], sizeof(ExeAddr));
        addrs[i].family = EXE_ADDR_FAMILY_INET;
        ExeAddrSetPort(record->port, &addrs[i]);
        addrs[i].address = answer[i];
    }
    record->proc(record->arg, record->name, (unsigned)addrs.size(), addrs.empty() ? nullptr : addrs.data());
    (void)state;
    delete record;
    ExeIoPerfDecrement(IOPERF_LOOKUPS_PENDING);
}

// Unlinks the record with this id; with needRunning, only while its query runs.
LookupRecord* Take(LookupState* state, uint32_t id, bool needRunning) {
    for (size_t i = 0; i < state->pending.size(); ++i) {
        LookupRecord* record = state->pending[i];
        if (record->id == id && (!needRunning || record->queryRunning)) {
            state->pending.erase(state->pending.begin() + (ptrdiff_t)i);
            return record;
        }
    }
    return nullptr;
}

unsigned LookupThread(ExeThreadRecord*) {
    LookupState* state = State();
    bool stop = false;
    while (!stop) {
        OsEventWait(state->wake, OS_INFINITE);
        CritSectEnter(&state->lock);
        std::vector<LookupItem> items;
        items.swap(state->queue);
        CritSectLeave(&state->lock);
        size_t i = 0;
        for (; i < items.size() && !stop; ++i) {
            LookupItem& item = items[i];
            if (item.kind == ITEM_STOP) {
                stop = true;
                break;
            }
            if (item.kind == ITEM_REQUEST) {
                StartQuery(state, item.id);
                continue;
            }
            CritSectEnter(&state->lock);
            LookupRecord* record = Take(state, item.id, item.kind == ITEM_ANSWER);
            CritSectLeave(&state->lock);
            if (record)
                Complete(state, record, item.kind == ITEM_ANSWER ? item.addrs : std::vector<uint32_t>());
        }
        if (stop) {
            // Items behind the stop belong to a later thread (or are stale answers).
            CritSectEnter(&state->lock);
            state->queue.insert(state->queue.begin(), std::make_move_iterator(items.begin() + (ptrdiff_t)i + 1),
                                std::make_move_iterator(items.end()));
            CritSectLeave(&state->lock);
        }
    }
    // Whatever is still pending is cut off by the shutdown.
    for (;;) {
        CritSectEnter(&state->lock);
        LookupRecord* record = nullptr;
        if (!state->pending.empty()) {
            record = state->pending.front();
            state->pending.erase(state->pending.begin());
        }
        CritSectLeave(&state->lock);
        if (!record)
            break;
        Complete(state, record, {});
    }
    return 0;
}

bool LookupsRegistered() {
    LookupState* state = s_state.load();
    if (!state)
        return false;
    CritSectEnter(&state->lock);
    bool any = !state->pending.empty();
    CritSectLeave(&state->lock);
    return any;
}

const ExeIoLookupHooks s_hooks = {LookupsRegistered, ExeAddrShutdown};

} // namespace

// ---- addresses ---------------------------------------------------------------------------

int ExeAddrFromString(ExeAddr* addr, const char16_t* text, uint16_t defaultPort) {
    ASSERTMSG(addr, "addr");
    ASSERTMSG(text, "text");
    if (!addr || !text)
        return 0;
    MemZero(addr, sizeof(*addr));
    const char16_t* p = text;
    while (IsSpace(*p))
        ++p;
    uint32_t host = 0;
    for (unsigned part = 0;; ++part) {
        if (!IsDigit(*p))
            return 0;
        uint32_t value;
        bool tooBig;
        p = ReadNumber(p, 255, &value, &tooBig);
        if (tooBig)
            return 0;
        host |= value << (24 - 8 * part);
        if (*p == 0 || *p == u':' || IsSpace(*p))
            break;
        if (*p != u'.' || part == 3)
            return 0;
        ++p;
    }
    if (host == 0)
        return 0;
    uint32_t port = defaultPort;
    if (*p == u':') {
        ++p;
        if (!IsDigit(*p))
            return 0;
        bool tooBig;
        ReadNumber(p, 65535, &port, &tooBig);
        if (tooBig)
            return 0;
    }
    if (port == 0 || port > 65535)
        return 0;
    addr->family = EXE_ADDR_FAMILY_INET;
    ExeAddrSetPort((uint16_t)port, addr);
    addr->address = htonl(host);
    return 1;
}

unsigned ExeAddrToString(const ExeAddr* addr, char16_t* buffer, unsigned bufferChars, unsigned format) {
    ASSERTMSG(format < 2, "format < arrsize(s_fmts)");
    if (!addr || !buffer || !bufferChars || format >= 2)
        return 0;
    const uint8_t* b = (const uint8_t*)&addr->address;
    char narrow[32];
    int length = format == 0 ? snprintf(narrow, sizeof(narrow), "%u.%u.%u.%u", b[0], b[1], b[2], b[3])
                             : snprintf(narrow, sizeof(narrow), "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3],
                                        (unsigned)ExeAddrGetPort(addr));
    unsigned count = length < 0 ? 0 : (unsigned)length;
    if (count > bufferChars - 1)
        count = bufferChars - 1;
    for (unsigned i = 0; i < count; ++i)
        buffer[i] = (char16_t)narrow[i];
    buffer[count] = 0;
    return count;
}

uint16_t ExeAddrGetPort(const ExeAddr* addr) {
    return ntohs(addr->port);
}

void ExeAddrSetPort(uint16_t port, ExeAddr* addr) {
    addr->port = htons(port);
}

bool ExeAddrIsSameHost(const ExeAddr* a, const ExeAddr* b) {
    return a->address == b->address;
}

int ExeAddrCompare(const ExeAddr* a, const ExeAddr* b) {
    if (a->address != b->address)
        return a->address < b->address ? -1 : 1;
    return (int)a->port - (int)b->port;
}

// ---- lookups -----------------------------------------------------------------------------

void ExeAddrSetResolver(ExeAddrResolveProc resolve) {
    s_resolve.store(resolve);
}

void ExeAddrLookup(uint32_t* lookupId, ExeAddrLookupProc lookupProc, const char16_t* name, uint16_t defaultPort,
                   uintptr_t arg) {
    ASSERTMSG(lookupProc, "lookupProc");
    ASSERTMSG(name, "name");
    if (!lookupProc || !name)
        return;
    ExeIoInitialize();
    ExeIoPerfIncrement(IOPERF_LOOKUPS_PENDING);
    ExeIoPerfIncrement(IOPERF_LOOKUPS_STARTED);

    LookupRecord* record = new LookupRecord;
    MemZero(record, sizeof(*record));
    record->proc = lookupProc;
    record->arg = arg;
    record->port = defaultPort;
    record->queryRunning = true;
    StrCopy(record->name, name, EXE_ADDR_NAME_CHARS + 1);
    StrToUtf8(record->narrowName, name, sizeof(record->narrowName));
    if (char* colon = strchr(record->narrowName, ':')) {
        *colon = 0;
        if (colon[1] >= '0' && colon[1] <= '9') {
            uint32_t port;
            bool tooBig;
            ReadNumber(colon + 1, 65535, &port, &tooBig);
            // A port the name cannot carry keeps the default, as a port of 0 does.
            if (port != 0 && !tooBig)
                record->port = (uint16_t)port;
        }
    }

    LookupState* state = State();
    CritSectEnter(&state->lock);
    if (!state->thread) {
        state->thread = ExeThreadCreate(LookupThread, 0, u"ExeLookup");
        if (!state->thread)
            ExeFatalPrintf("CreateThread %#x", 8u);
        ExeIoSetLookupHooks(&s_hooks);
    }
    ASSERTMSG(state->nextId & 1, "s_nextLookupCancelId & 1");
    state->nextId += 2;
    if (state->nextId == 1) // wrapped: 1 is never handed out
        state->nextId = 3;
    record->id = state->nextId;
    if (lookupId)
        *lookupId = record->id;
    state->pending.push_back(record);
    PostItem(state, LookupItem{ITEM_REQUEST, record->id, {}});
    CritSectLeave(&state->lock);
}

void ExeAddrCancelLookup(ExeAddrLookupProc lookupProc, uint32_t lookupId) {
    LookupState* state = s_state.load();
    if (!state)
        return;
    CritSectEnter(&state->lock);
    for (LookupRecord* record : state->pending) {
        if (record->proc != lookupProc || (lookupId && record->id != lookupId) || !record->queryRunning)
            continue;
        record->queryRunning = false;
        PostItem(state, LookupItem{ITEM_CANCEL, record->id, {}});
    }
    CritSectLeave(&state->lock);
}

void ExeAddrShutdown(uint32_t ms) {
    LookupState* state = s_state.load();
    if (!state)
        return;
    CritSectEnter(&state->lock);
    HExeThread thread = state->thread;
    state->thread = nullptr;
    if (thread)
        PostItem(state, LookupItem{ITEM_STOP, 0, {}});
    CritSectLeave(&state->lock);
    if (!thread)
        return;
    ExeThreadWait(thread, ms);
    ExeThreadClose(thread);
}

// ---- the hosts table ------------------------------------------------------------------

void ExeAddrSetHosts(const char* text, size_t bytes, bool exclusive) {
    HostsTable& table = Hosts();
    CritSectEnter(&table.lock);
    ParseHosts(text ? text : "", text ? bytes : 0, &table);
    table.exclusive = table.exclusive || exclusive;
    CritSectLeave(&table.lock);
}

void ExeAddrResetHosts() {
    HostsTable& table = Hosts();
    CritSectEnter(&table.lock);
    table.entries.clear();
    table.exclusive = false;
    table.loaded = false;
    CritSectLeave(&table.lock);
}

unsigned ExeAddrHostsResolve(const char* name, uint32_t* addrs, unsigned maxAddrs, bool* known) {
    *known = false;
    std::string key;
    if (!name || !NormalizeHostName(name, strlen(name), &key))
        return 0;
    HostsTable& table = Hosts();
    CritSectEnter(&table.lock);
    if (!table.loaded)
        LoadHostsFile(&table);
    unsigned count = 0;
    for (const HostEntry& entry : table.entries) {
        if (entry.name != key)
            continue;
        *known = true;
        if (count < maxAddrs)
            addrs[count++] = entry.address;
    }
    CritSectLeave(&table.lock);
    return count;
}
