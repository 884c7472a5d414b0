// OsPatch: the program replacing its own executable, and relaunching itself.
//
// The update is a relay of processes. The running program writes the new image
// beside itself (".tmp", or ".000" up when that name is taken) and starts it; that
// copy, seeing it does not run under the ".exe" name, installs itself over the real
// executable and starts it; the real executable then clears the temporary copies
// away. The machine-wide mutex "KT-Mutex-OsPatch" (a lock file under the machine
// root, held with flock) makes each process of the relay wait until its predecessor
// has ended; a predecessor that died holding it leaves it abandoned, which counts as
// released.
//
// Guarantees: the copy installing itself writes the whole new image under the ".new"
// name first and flushes it, and only then renames it over the real executable, so a
// failure part-way leaves the old executable untouched and runnable. A real
// executable still running (which cannot be opened for writing) is first moved aside
// to ".000" up, and moved back should the rename fail.
//
// Processes are started with posix_spawn: the argument vector is rebuilt from the
// Windows-style command line by the Windows quoting rules, the program's own POSIX
// path is argv[0], and no descriptors besides the standard three are inherited.
#pragma once

#include "Base/Os/Posix/OsAnsi.h"

#include <cstdint>

// ---- the relay -------------------------------------------------------------------------
// Takes the patch mutex, waiting without limit while another process of the relay
// holds it. The mutex is created once per process and kept until OsPatchApply
// releases it or the process ends.
void OsPatchLock();
// Opens a file for the relay: for writing (write access, no sharing, created when
// missing, not truncated) or for reading (read access, reads shared, existing only).
// A file that cannot be opened at the first try is moved aside to ".000" .. ".099";
// sharing violations are retried every 50 ms while waitMs lasts.
OsFile OsPatchOpenFile(const char16_t* path, bool forWrite, uint32_t waitMs);
// Writes the data as the whole file (executable by everyone), flushed. 1 when all of
// it was written, else 0.
int OsPatch(const char16_t* path, const void* data, unsigned bytes, uint32_t waitMs);
// Starts the program with the relaunch command line: "\"program\"" followed by the
// tail of this process's command line and, when asked, " -image" (at most 519
// characters). Nonzero when it was started.
int OsPatchRun(const char16_t* programPath, bool addImage);
// Writes the image beside the target (the program itself when the target is null or
// names no existing file) and starts it; with imageBytes 0 only starts the target.
// Failing to write or to start is fatal: "Unable to write patch file '%S'",
// "Unable to execute patch file '%S'". The caller ends the program afterwards.
void OsPatchWriteAndRun(const void* image, unsigned imageBytes, const char16_t* targetPath, bool addImage);
// Called early at start-up. 0: this process was a temporary copy that installed
// itself over the real executable and started it; the caller must end at once. 1:
// go on normally (the ".exe" itself, after clearing ".tmp", ".new" and ".000" up).
int OsPatchApply();
// Gives the patch mutex up (OsPatchApply does this before going on).
void OsPatchUnlock();
// Starts the system's Media Center shell; there is none here, so it does nothing.
void OsStartMediaCenterShell();

// ---- starting processes ----------------------------------------------------------------
// Splits a Windows-style command line into UTF-8 arguments by the Windows rules: the
// program name ends at its closing quote or the first blank; later arguments take
// 2n backslashes before a quote as n and a quote toggle, 2n+1 as n and a literal
// quote, other backslashes literally, and "" inside quotes as a literal quote.
// Returns the argument count (at most maxArgs); argv points into buffer. 0 when the
// buffer is too small.
unsigned OsSplitCommandLine(const char16_t* commandLine, char* buffer, unsigned bufferBytes, char** argv,
                            unsigned maxArgs);
// Starts program (a Windows path) with the arguments of commandLine, argv[0] being
// the program's POSIX path; no descriptors inherited. The process id, or -1 with the
// error in OsGetLastError().
int OsCreateProcess(const char16_t* program, const char16_t* commandLine);

// Starts a console program from a Windows-style command line (the program looked up
// on the search path unless it names a path) with pipes as its standard handles: an
// empty standard input, and standard output and error for the caller to read. The
// child runs in a process group of its own. Null on failure, with the step that
// failed in *failedStep and the error in OsGetLastError().
struct OsPipedProcess;
struct OsEvent;
enum OsPipedStep { OS_PIPED_CREATE_PIPE, OS_PIPED_EXEC, OS_PIPED_THREAD_CREATE };
OsPipedProcess* OsCreateProcessPiped(const char16_t* commandLine, OsPipedStep* failedStep);
// Reads the child's standard output (or error): the bytes read, 0 at its end, -1 on
// failure. Blocks until something arrives.
int OsPipedProcessRead(OsPipedProcess* child, bool standardError, void* buffer, unsigned bytes);
// A manual-reset event set once the child has ended (for OsEventWaitAny).
OsEvent* OsPipedProcessEndEvent(OsPipedProcess* child);
// Ends the child and everything it started (its process group).
void OsPipedProcessKill(OsPipedProcess* child);
// The exit code once the child has ended (128 + the signal when a signal ended it),
// else -1.
int OsPipedProcessExitCode(OsPipedProcess* child);
// Kills a child still running, waits for its end and frees everything; the readers
// must have stopped reading.
void OsPipedProcessClose(OsPipedProcess* child);

// ---- test seams ------------------------------------------------------------------------
// Makes OsPatch's writes fail once the file has reached failAtByte bytes (~0u: never),
// as a full disk would.
void OsPatchSetWriteFailAt(uint32_t failAtByte);
// The command line the relaunch takes its tail from (null: the process's own).
void OsPatchSetCommandLine(const char16_t* commandLine);
