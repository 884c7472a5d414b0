// ErrDump: assertion, crash and deadlock reports.
//
// ASSERT(expr) reports a broken guard through ErrAssertFailed with the expression
// text, the source file and the line. The report ends the process with exit code 1
// unless a test hook has taken it over; code after an assertion therefore still
// returns the safe value its description gives, so a hooked report leaves the
// process in a defined state.
//
// Every report is built in a buffer taken from mmap, never from the heap, so a
// report can still be written once the heap is exhausted. It is appended to
// "Tolhaven.log" in the user-data folder, handed to the crash dialog (when one is
// registered) and accompanied by "Crash.dmp" (registers, the faulting thread's
// stack bytes and the process's memory map; format below). An assertion, a crash
// and a deadlock end the process without running static destructors or atexit
// handlers; only the periodic "Check Deadlock" report lets the program go on.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the assertion report and ends the process (exit code 1). A null file
// stands for the reporter's own source path. Returns only when a test hook is
// installed and asked to continue.
void ErrAssertFailed(const char* expression, const char* file, unsigned line);

// Test hook: sees every report first. Returning true lets ErrAssertFailed return
// to its caller instead of ending the process.
typedef bool (*ErrAssertHook)(const char* expression, const char* file, unsigned line);
ErrAssertHook ErrSetAssertHook(ErrAssertHook hook);

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssertFailed(#expr, __FILE__, __LINE__))
#define ASSERTMSG(expr, text) ((expr) ? (void)0 : ErrAssertFailed(text, __FILE__, __LINE__))
#define ASSERT_UNREACHABLE(text) ErrAssertFailed(text, __FILE__, __LINE__)

// Start-up step (runtime table, right after the heap): keeps a log queue from here
// on, so reports list the last errors logged since start (the log's bounded tail;
// the report says when earlier lines were dropped), and installs the crash
// handlers on an alternate signal stack. In a sanitizer build (ASan, TSan, MSan;
// known at compile time) the fatal signals stay with the sanitizer and only the
// stray-breakpoint and deadlock-capture handlers are installed.
void ErrStartup();
// Exit step: gives up the start-up log queue and the messages it kept.
void ErrShutdown();
// False in sanitizer builds: ErrStartup then leaves the fatal signals alone.
bool ErrStartupInstallsCrashHandlers();
// Installs the crash handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; SIGTRAP is
// ignored so a stray breakpoint goes on) and gives the calling thread an alternate
// signal stack, so a stack overflow is reported too. Crash tests call it in their
// child processes, whatever the build.
void ErrInstallCrashHandlers();
// Gives the calling thread an alternate signal stack of its own (ExeThread does it
// for every thread it makes); nothing when it has one or already one as large.
void ErrThreadAltStack();
// Gives back the calling thread's alternate stack of ErrThreadAltStack, restoring
// the one it replaced (before the thread ends).
void ErrThreadAltStackRelease();

// Appends "*--> title <--*\r\n" and "text\r\n" to the text every later assertion
// and crash report carries near its end.
void ErrAddReportSection(const char* title, const char* text);

// One report: its length, its log file and its text area.
constexpr unsigned ERR_TEXT_CHARS = 0x80000;
constexpr unsigned ERR_PATH_CHARS = 260;
struct ErrReport {
    uint32_t length;
    char16_t logPath[ERR_PATH_CHARS];
    char text[ERR_TEXT_CHARS + 1]; // the last byte is the terminator of a full area
};

// Appends printf-style text, cut at the end of the text area; a line feed that does
// not follow a carriage return becomes a space, so messages keep the CRLF layout.
void ErrReportPrintf(ErrReport* report, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a signal with its context. Returns -1 for a breakpoint (execution goes
// on), 1 after a crash report.
int ErrReportException(int signal, const void* info, void* ucontext);

// The deadlock watchdog's report over its thread list. With deadlocked null this is
// the "Check Deadlock" report and the program goes on; with a hung thread the
// report is finished and the process ends with exit code 1.
struct ExeThreadRecord;
template <class T>
class TList;
void ErrReportDeadlock(const TList<ExeThreadRecord>* threads, const ExeThreadRecord* deadlocked);

// Writes to address 0 and then loops; kept for a hung thread that can be redirected.
void ErrDeadlockFault();

// The crash dialog, registered by the program's main module (a higher layer). It
// receives the program file name, the kind, the source file, the line, the text
// area's capacity and the report.
typedef void (*ErrCrashDialogProc)(const char* program, const char* kind, const char* file, unsigned line,
                                   unsigned capacity, ErrReport* report);
void ErrSetCrashDialogProc(ErrCrashDialogProc proc);

// Appends the report's text to its log file.
bool ErrAppendReportToLog(const ErrReport* report);

// Test hook: sees every finished report just before the process ends (or, for a
// "Check Deadlock" report, before it returns).
typedef void (*ErrReportHook)(const char* kind, const char* text, unsigned length);
ErrReportHook ErrSetReportHook(ErrReportHook hook);

// "Crash.dmp": little-endian, field by field.
//   magic "QVDUMP01" (8) | version u32 = 1 | signal u32 | code u32 | reserved u32 |
//   fault address u64 | register count u32 = ERR_DUMP_REGS | registers u64 x count
//   (rax rbx rcx rdx rsi rdi rbp rsp r8..r15 rip eflags cs fs gs) |
//   stack address u64 | stack bytes u32 | stack bytes | maps bytes u32 | maps text
constexpr unsigned ERR_DUMP_REGS = 21;
constexpr unsigned ERR_DUMP_HEADER_BYTES = 8 + 4 * 4 + 8 + 4;
struct ErrDumpInfo {
    uint32_t signal;
    uint32_t code;
    uint64_t faultAddress;
    uint64_t registers[ERR_DUMP_REGS];
    uint64_t stackAddress;
    const uint8_t* stack;
    uint32_t stackBytes;
    const char* maps;
    uint32_t mapsBytes;
};
// Reads a dump held in memory; false for anything truncated, oversized or not a
// dump. The pointers point into bytes.
bool ErrDumpParse(const uint8_t* bytes, size_t size, ErrDumpInfo* info);
