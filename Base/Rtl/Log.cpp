// Log: message formatting, the sink slots, the queue sink with its readers, the
// file sink and the throttle.
//
// Messages and queue readers share one list in logging order. A reader sits just
// before the next message it will return (or just before the one it returned last,
// with its delivered flag set, which keeps that record alive until the next read);
// everything in front of the first reader has been passed by every queue and is
// freed. The list holds a bounded tail: once it has more than LOG_TAIL_MESSAGES
// messages or LOG_TAIL_BYTES of records, the oldest goes as each new one arrives,
// whether or not every reader has passed it. A reader left behind simply finds the
// oldest message still held next, and counts what it missed; a record a reader
// returned last leaves the list but lives on with that reader until its next read,
// so a text handed out is never freed under its caller. The log's state is built on
// first use in storage that is never destroyed, so code running in exit handlers may
// still log safely.
//
// Log files hold no buffer of their own: each line goes to the file with one write
// as it is logged, so a client that hangs, is killed or crashes leaves every line it
// logged before, and the fatal paths have nothing of the log left to flush.
//
// A log file belongs to one process at a time: the writer holds an exclusive flock
// on it for as long as it is open, and only the holder empties it and writes to it.
// A second client started on the same folder (which the single-instance check sends
// away a moment later) therefore never empties or writes into the running client's
// log; its lines wait in memory, bounded, and go to the file only if the file comes
// free while it still runs (the first client ended and this one took over). Lines
// are appended, so even a file emptied behind the writer's back gets no hole.
#include "Base/Rtl/Log.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrWrite.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/OsLock.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <unistd.h>

// A message record or a queue reader (severity LOG_NO_MESSAGE, empty text).
struct LogQueue {
    TLink m_link;
    int32_t m_severity;
    // Readers: the record after the reader was returned last. A record dropped from
    // the tail while readers had just returned it: how many still hold it.
    uint32_t m_delivered;
    char16_t m_text[1]; // grows with the record
};

namespace {

// A queue reader: the list entry, then what it needs to survive the tail's drops.
struct LogReader {
    LogQueue m_entry;
    uint32_t m_missed;        // messages dropped in front of the reader since its last result
    uint32_t m_droppedBefore; // dropped just before the last result
    LogQueue* m_held;         // its last result, dropped from the list meanwhile
};

LogReader* AsReader(LogQueue* entry) {
    return reinterpret_cast<LogReader*>(entry);
}

constexpr unsigned kMaxSinks = 4;
constexpr int32_t kThrottleMs = 10000;
// Longest POSIX form of a log path: no 260-byte cut at the boundary.
constexpr unsigned kMaxPosixPath = 4096;
// Narrow form of a message: at most 3 bytes per UTF-16 unit in any served page.
constexpr unsigned kMaxNarrowMessage = 3 * LOG_MESSAGE_CHARS + 1;
// A file line: the longest severity name, ": ", the message and CR LF.
constexpr unsigned kMaxFileLine = 8 + kMaxNarrowMessage + 2;

const char* const s_types[LOG_NUM_LOGTYPES] = {"Debug", "Perf", "Error", "Fatal"};

struct ThrottleRecord {
    TLink m_link;
    const char* m_sourceFile; // compared as a pointer
    uint32_t m_line;
    uint32_t m_time;
    char16_t m_text[1];
};

// Lines a log file keeps while another process holds it: enough for a start-up and
// its end, so a process that waits to take the file over loses nothing it said.
constexpr unsigned kMaxWaitingBytes = 64 * 1024;

// An open log file. Until it is claimed (its flock taken) nothing is written to it:
// the lines wait in m_waiting, and those past the bound are only counted.
struct LogFileEntry {
    int m_fd;
    bool m_claimed;
    uint32_t m_droppedLines;
    char* m_waiting; // heap block of m_waitingBytes, or null
    uint32_t m_waitingBytes;
};

struct LogState {
    LogState() { CritSectInit(&m_lock); }
    CritSect m_lock;
    TList<LogQueue> m_messages{LIST_OFFSET(LogQueue, m_link)};
    unsigned m_queueCount = 0;
    uint32_t m_heldCount = 0;         // message records in the list
    uint64_t m_heldBytes = 0;         // and their bytes
    uint32_t m_dropped = 0;           // messages the tail dropped before every reader had them
    TArray<LogFileEntry> m_files{64}; // in open order
    TList<ThrottleRecord> m_throttle{LIST_OFFSET(ThrottleRecord, m_link)};
};

std::atomic<LogSinkProc> s_sinks[kMaxSinks];

LogState& State() {
    // Built on first use, never destroyed: static destructors and exit handlers
    // may still log.
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* s_state = new (s_storage) LogState;
    return *s_state;
}

class LogLock {
public:
    LogLock() : m_state(State()) { CritSectEnter(&m_state.m_lock); }
    ~LogLock() { CritSectLeave(&m_state.m_lock); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    LogState& m_state;
};

template <class T>
T* NewRecord(const char16_t* text, const char* file, int line) {
    unsigned chars = text ? StrLen(text) : 0;
    T* record = (T*)MemAlloc(offsetof(T, m_text) + (chars + 1) * sizeof(char16_t), 0, file, line);
    new (&record->m_link) TLink;
    if (chars)
        MemCopy(record->m_text, text, chars * sizeof(char16_t));
    record->m_text[chars] = 0;
    return record;
}

size_t RecordBytes(const LogQueue* record) {
    return offsetof(LogQueue, m_text) + (StrLen(record->m_text) + 1) * sizeof(char16_t);
}

template <class T>
void FreeRecord(T* record) {
    record->m_link.~TLink();
    MemFree(record);
}

bool IsReader(const LogQueue* entry) {
    return entry->m_severity == LOG_NO_MESSAGE;
}

bool AddSinkLocked(LogSinkProc sink) {
    for (std::atomic<LogSinkProc>& slot : s_sinks) {
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(sink, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void RemoveSinkLocked(LogSinkProc sink) {
    for (std::atomic<LogSinkProc>& slot : s_sinks)
        if (slot.load(std::memory_order_relaxed) == sink)
            slot.store(nullptr, std::memory_order_release);
}

void Dispatch(int severity, const char16_t* text) {
    for (std::atomic<LogSinkProc>& slot : s_sinks)
        if (LogSinkProc sink = slot.load(std::memory_order_acquire))
            sink(severity, text);
}

// Takes a message record out of the list and its counts. Log lock held.
void UnlinkMessageLocked(LogState& state, LogQueue* record) {
    state.m_messages.Unlink(record);
    --state.m_heldCount;
    state.m_heldBytes -= RecordBytes(record);
}

// Frees the message records in front of the first reader (all of them when no
// reader is left). Log lock held.
void PruneLocked(LogState& state) {
    while (LogQueue* head = state.m_messages.Head()) {
        if (IsReader(head))
            break;
        UnlinkMessageLocked(state, head);
        FreeRecord(head);
    }
}

// Gives up the record the reader returned last, if the tail dropped it meanwhile.
// Log lock held.
void ReleaseHeldLocked(LogReader* reader) {
    LogQueue* held = reader->m_held;
    reader->m_held = nullptr;
    if (held && !--held->m_delivered)
        FreeRecord(held);
}

// Drops the oldest message. Every reader in front of it would have returned it next
// and counts it as missed, except a reader that has just returned it: that one keeps
// it until its next read. Log lock held.
void DropOldestLocked(LogState& state) {
    TList<LogQueue>& list = state.m_messages;
    LogQueue* oldest = list.Head();
    while (oldest && IsReader(oldest))
        oldest = list.Next(oldest);
    if (!oldest)
        return;
    for (LogQueue* e = list.Head(); e != oldest; e = list.Next(e)) {
        LogReader* reader = AsReader(e);
        if (e->m_delivered) {
            e->m_delivered = 0;
            reader->m_held = oldest;
            ++oldest->m_delivered;
        } else {
            ++reader->m_missed;
        }
    }
    UnlinkMessageLocked(state, oldest);
    ++state.m_dropped;
    if (!oldest->m_delivered)
        FreeRecord(oldest);
}

void QueueSink(int severity, const char16_t* text) {
    LogQueue* record = NewRecord<LogQueue>(text, __FILE__, __LINE__);
    record->m_severity = severity;
    record->m_delivered = 0;
    LogLock lock;
    LogState& state = lock.m_state;
    state.m_messages.LinkBefore(record);
    ++state.m_heldCount;
    state.m_heldBytes += RecordBytes(record);
    // The newest message always stays, however long.
    while (state.m_heldCount > 1 && (state.m_heldCount > LOG_TAIL_MESSAGES || state.m_heldBytes > LOG_TAIL_BYTES))
        DropOldestLocked(state);
}

// Takes the file when no other process holds it: emptied, it starts this process's
// log. A file system without flock cannot tell, and the file is taken as before.
bool ClaimLocked(LogFileEntry& file) {
    if (file.m_claimed)
        return true;
    if (flock(file.m_fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))
        return false;
    file.m_claimed = true;
    (void)ftruncate(file.m_fd, 0);
    if (file.m_waiting)
        (void)ErrWriteAll(file.m_fd, file.m_waiting, file.m_waitingBytes);
    if (file.m_droppedLines) {
        char note[96];
        int n = snprintf(note, sizeof(note), "Error: Log: %u lines were lost while another process held this file\r\n",
                         (unsigned)file.m_droppedLines);
        if (n > 0)
            (void)ErrWriteAll(file.m_fd, note, (size_t)n < sizeof(note) ? (size_t)n : sizeof(note) - 1);
    }
    MemFree(file.m_waiting);
    file.m_waiting = nullptr;
    file.m_waitingBytes = 0;
    file.m_droppedLines = 0;
    return true;
}

void KeepWaitingLocked(LogFileEntry& file, const char* line, size_t length) {
    if (file.m_waitingBytes + length > kMaxWaitingBytes) {
        ++file.m_droppedLines;
        return;
    }
    char* grown = (char*)MemRealloc(file.m_waiting, file.m_waitingBytes + length, 0, __FILE__, __LINE__);
    if (!grown) {
        ++file.m_droppedLines;
        return;
    }
    memcpy(grown + file.m_waitingBytes, line, length);
    file.m_waiting = grown;
    file.m_waitingBytes += (uint32_t)length;
}

void FileSink(int severity, const char16_t* text) {
    char line[kMaxFileLine];
    const char* name = s_types[severity];
    size_t length = strlen(name);
    memcpy(line, name, length);
    line[length++] = ':';
    line[length++] = ' ';
    length += OsStrToNarrow(line + length, text, kMaxNarrowMessage);
    line[length++] = '\r';
    line[length++] = '\n';
    LogLock lock;
    // One write per line and file, under the log lock: lines of several threads
    // never interleave, and each is in the file as soon as it is logged.
    for (LogFileEntry& file : lock.m_state.m_files) {
        if (ClaimLocked(file))
            (void)ErrWriteAll(file.m_fd, line, length); // a failing file loses the line: the log has nowhere to say so
        else
            KeepWaitingLocked(file, line, length);
    }
}

bool SeverityValid(int severity) {
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
    return severity >= 0 && severity < LOG_NUM_LOGTYPES;
}

// The throttle check: true when the message may go out. Log lock taken here.
bool ThrottlePass(const char* sourceFile, unsigned line, const char16_t* text) {
    LogLock lock;
    TList<ThrottleRecord>& list = lock.m_state.m_throttle;
    uint32_t now = TimeGetMs();
    while (ThrottleRecord* oldest = list.Head()) {
        if ((int32_t)(now - oldest->m_time) < kThrottleMs)
            break;
        FreeRecord(oldest);
    }
    for (ThrottleRecord* r = list.Head(); r; r = list.Next(r))
        if (r->m_sourceFile == sourceFile && r->m_line == line && StrCmp(r->m_text, text) == 0)
            return false;
    ThrottleRecord* record = NewRecord<ThrottleRecord>(text, __FILE__, __LINE__);
    record->m_sourceFile = sourceFile;
    record->m_line = line;
    record->m_time = now;
    list.LinkBefore(record);
    return true;
}

void FormatAnsi(char16_t* text, const char* format, va_list args) {
    char narrow[LOG_MESSAGE_CHARS];
    StrPrintfVAnsi(narrow, sizeof(narrow), format, args);
    OsStrToWide(text, narrow, LOG_MESSAGE_CHARS);
}

} // namespace

void LogMsgV(int severity, const char16_t* format, va_list args) {
    ASSERT(format);
    if (!format || !SeverityValid(severity))
        return;
    char16_t text[LOG_MESSAGE_CHARS];
    StrPrintfV(text, LOG_MESSAGE_CHARS, format, args);
    Dispatch(severity, text);
}

void LogMsg(int severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsgAnsi(int severity, const char* format, ...) {
    ASSERT(format);
    if (!format || !SeverityValid(severity))
        return;
    char16_t text[LOG_MESSAGE_CHARS];
    va_list args;
    va_start(args, format);
    FormatAnsi(text, format, args);
    va_end(args);
    Dispatch(severity, text);
}

void LogMsgThrottled(int severity, const char* sourceFile, unsigned line, const char16_t* format, ...) {
    ASSERT(format);
    if (!format || !SeverityValid(severity))
        return;
    char16_t text[LOG_MESSAGE_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MESSAGE_CHARS, format, args);
    va_end(args);
    if (ThrottlePass(sourceFile, line, text))
        Dispatch(severity, text);
}

void LogMsgThrottledAnsi(int severity, const char* sourceFile, unsigned line, const char* format, ...) {
    ASSERT(format);
    if (!format || !SeverityValid(severity))
        return;
    char16_t text[LOG_MESSAGE_CHARS];
    va_list args;
    va_start(args, format);
    FormatAnsi(text, format, args);
    va_end(args);
    if (ThrottlePass(sourceFile, line, text))
        Dispatch(severity, text);
}

// ---- queues ----------------------------------------------------------------------------
HLogQueue LogQueueCreate(uint32_t flags) {
    LogReader* reader = (LogReader*)MemAlloc(sizeof(LogReader), 0, __FILE__, __LINE__);
    LogQueue* entry = &reader->m_entry;
    new (&entry->m_link) TLink;
    entry->m_severity = LOG_NO_MESSAGE;
    entry->m_delivered = 0;
    entry->m_text[0] = 0;
    reader->m_missed = 0;
    reader->m_droppedBefore = 0;
    reader->m_held = nullptr;
    LogLock lock;
    LogState& state = lock.m_state;
    if (flags & LOG_QUEUE_FROM_OLDEST) {
        state.m_messages.LinkAfter(entry);
        // What the tail dropped came before everything still held.
        reader->m_missed = state.m_dropped;
    } else {
        state.m_messages.LinkBefore(entry);
    }
    if (state.m_queueCount++ == 0)
        AddSinkLocked(QueueSink);
    return entry;
}

const char16_t* LogQueueGet(HLogQueue queue, int* severity) {
    ASSERTMSG(queue, "logQ");
    if (!queue) {
        if (severity)
            *severity = LOG_NO_MESSAGE;
        return nullptr;
    }
    LogLock lock;
    TList<LogQueue>& list = lock.m_state.m_messages;
    LogReader* reader = AsReader(queue);
    ReleaseHeldLocked(reader);
    LogQueue* result = nullptr;
    bool skipDelivered = queue->m_delivered != 0;
    for (LogQueue* e = list.Next(queue); e; e = list.Next(e)) {
        if (IsReader(e))
            continue;
        if (skipDelivered) {
            skipDelivered = false;
            continue;
        }
        result = e;
        break;
    }
    // Stand in front of the result so that it stays alive until the next read.
    list.LinkBefore(queue, result);
    PruneLocked(lock.m_state);
    if (result) {
        queue->m_delivered = 1;
        reader->m_droppedBefore = reader->m_missed;
        reader->m_missed = 0;
        if (severity)
            *severity = result->m_severity;
        return result->m_text;
    }
    queue->m_delivered = 0;
    reader->m_droppedBefore = 0;
    if (severity)
        *severity = LOG_NO_MESSAGE;
    return nullptr;
}

void LogQueueDestroy(HLogQueue queue) {
    ASSERTMSG(queue, "logQ");
    if (!queue)
        return;
    LogLock lock;
    LogState& state = lock.m_state;
    ReleaseHeldLocked(AsReader(queue));
    FreeRecord(queue);
    PruneLocked(state);
    if (state.m_queueCount && --state.m_queueCount == 0)
        RemoveSinkLocked(QueueSink);
}

uint32_t LogQueueDropped(HLogQueue queue) {
    ASSERTMSG(queue, "logQ");
    if (!queue)
        return 0;
    LogLock lock;
    return AsReader(queue)->m_droppedBefore;
}

void LogGetHeld(uint32_t* messages, uint64_t* bytes) {
    LogLock lock;
    if (messages)
        *messages = lock.m_state.m_heldCount;
    if (bytes)
        *bytes = lock.m_state.m_heldBytes;
}

// ---- files -------------------------------------------------------------------------------
unsigned LogFileOpen(const char16_t* path) {
    if (!path)
        return 0;
    char posix[kMaxPosixPath];
    if (!OsPathToPosix(path, posix, sizeof(posix)))
        return 0;
    // Opened without emptying it: whether this process may empty it is the flock's
    // to say (ClaimLocked). Every line carries its own CR LF, as on the system the
    // logs come from.
    int file = open(posix, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, OS_PATH_MODE_DATA);
    if (file < 0)
        return 0;
    LogLock lock;
    LogState& state = lock.m_state;
    LogFileEntry entry = {file, false, 0, nullptr, 0};
    ClaimLocked(entry);
    if (!state.m_files.Count())
        AddSinkLocked(FileSink);
    ArrayAppendRaw(&state.m_files, sizeof(entry), &entry, 1);
    return state.m_files.Count();
}

void LogFileClose(unsigned id) {
    LogLock lock;
    LogState& state = lock.m_state;
    unsigned count = state.m_files.Count();
    if (id < 1 || id > count)
        return;
    LogFileEntry file = state.m_files[id - 1];
    state.m_files[id - 1] = state.m_files[count - 1];
    state.m_files.m_count = count - 1;
    // Lines still waiting belong to a file another process holds: they are dropped,
    // and closing releases the flock of a claimed file.
    close(file.m_fd);
    MemFree(file.m_waiting);
    if (!state.m_files.Count())
        RemoveSinkLocked(FileSink);
}

// ---- further sinks ---------------------------------------------------------------------------
bool LogAddSink(LogSinkProc sink) {
    if (!sink)
        return false;
    LogLock lock;
    return AddSinkLocked(sink);
}

void LogRemoveSink(LogSinkProc sink) {
    if (!sink)
        return;
    LogLock lock;
    RemoveSinkLocked(sink);
}
