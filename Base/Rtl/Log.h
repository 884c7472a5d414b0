// Log: the program's diagnostic log.
//
// A message is formatted once (printf-style, wide or narrow format) into one wide
// text of at most 1,023 characters and handed, with its severity, to up to four
// sinks in slot order. The log installs two kinds itself: the file sink writes
// every message as the line "<severity name>: <text>\r\n" to each open log file,
// and the queue sink keeps the newest messages in memory for the log queues, through
// which the error reports read what was logged last. Guarantees:
// - any thread may log; lines of different threads never interleave within a line;
// - a message stays in memory while some queue has not passed it and it is among the
//   newest LOG_TAIL_MESSAGES messages and LOG_TAIL_BYTES of records: a queue that is
//   never read costs a bounded tail, not every line of the session; a queue that
//   falls behind resumes at the oldest message held and learns how many it missed;
// - the throttled forms drop a message that repeats the same text from the same
//   source place within 10 seconds of the last time it was written;
// - with no queue and no log file a message costs only its formatting.
// The log needs no start-up step; its state is built on first use.
#pragma once

#include <cstdarg>
#include <cstdint>

enum : int {
    LOG_DEBUG = 0,
    LOG_PERF = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};
// The severity of "no message" in queue results.
constexpr int LOG_NO_MESSAGE = 4;
// Characters of a message, terminator included.
constexpr unsigned LOG_MESSAGE_CHARS = 1024;

// Queue flag: start before the oldest message still held.
constexpr uint32_t LOG_QUEUE_FROM_OLDEST = 1;

// The tail the queues can read: at most this many messages, and records of at most
// this many bytes (a full tail still fits an error report's text area).
constexpr unsigned LOG_TAIL_MESSAGES = 1024;
constexpr uint64_t LOG_TAIL_BYTES = 256 * 1024;

struct LogQueue;
typedef LogQueue* HLogQueue;

void LogMsg(int severity, const char16_t* format, ...);
void LogMsgV(int severity, const char16_t* format, va_list args);
void LogMsgAnsi(int severity, const char* format, ...);
// Throttled by (source file pointer, line, text): compare the file as a pointer, so
// pass __FILE__.
void LogMsgThrottled(int severity, const char* sourceFile, unsigned line, const char16_t* format, ...);
void LogMsgThrottledAnsi(int severity, const char* sourceFile, unsigned line, const char* format, ...);

HLogQueue LogQueueCreate(uint32_t flags);
// The next message of the queue, valid until the next LogQueueGet on this queue or
// its destruction; null with *severity = 4 when there is none.
const char16_t* LogQueueGet(HLogQueue queue, int* severity);
void LogQueueDestroy(HLogQueue queue);
// How many messages the tail dropped just before the one the last LogQueueGet of
// this queue returned, before the queue could read them (0 when it returned none).
// A queue made with LOG_QUEUE_FROM_OLDEST counts every message dropped before it.
uint32_t LogQueueDropped(HLogQueue queue);
// The messages the log holds for its queues, and the bytes of their records.
void LogGetHeld(uint32_t* messages, uint64_t* bytes);

// Opens (creating or truncating) a log file at a Windows path; returns its id (1
// up) or 0 when the path cannot be mapped or the file cannot be opened. Ids are
// dense: closing one gives the last file the closed id. Each line reaches the file
// as it is logged (no buffer to flush on a crash or kill).
unsigned LogFileOpen(const char16_t* path);
void LogFileClose(unsigned id);

// Further sinks (reports, tests). Adding takes the first free slot of four and
// gives false when none is free.
typedef void (*LogSinkProc)(int severity, const char16_t* text);
bool LogAddSink(LogSinkProc sink);
void LogRemoveSink(LogSinkProc sink);
