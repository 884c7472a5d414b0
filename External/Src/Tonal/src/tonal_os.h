// tonal_os: the face of the sound engine's OS layer.
//
// The engine's portable code reaches the operating system only through these
// functions (implemented in posix/src/tonal_os_misc.cpp and MeteredSection.cpp):
// clocks, sleeping, thread ids, plain file reading, re-entrant critical
// sections, counting semaphores, dynamic libraries and the check for changes in
// the list of audio devices. Every function answers an engine result code.
//
// The settings at the end stand in for what the engine would ask Windows
// (its major version, the processor's SSE flag) and let
// tests fake the clock and keep engine threads in the normal scheduling class.
#pragma once

#include <stdint.h>

namespace Tonal {

struct CriticalSection;
class MeteredSection;
typedef MeteredSection Semaphore;

// ---- clocks and threads --------------------------------------------------------
int timeMicroseconds(uint32_t* us); // monotonic microseconds, wraps at 32 bits
int timeMilliseconds(uint32_t* ms); // monotonic milliseconds, wraps at 32 bits
int timeNanoseconds(uint64_t* ns);  // monotonic nanoseconds (the fake clock's microseconds x 1000)
int sleep(uint32_t ms);
int currentThreadId(uint32_t* id); // the OS thread id, never 0

// ---- files (read only) -----------------------------------------------------------
// Opens an existing file for reading. `name` is UTF-8, or UTF-16 (char16_t) when
// `unicode` is set. Missing file or folder, empty or too long a name: 23; any
// other failure, a directory among them: 19.
int fileOpen(const void* name, bool unicode, uint32_t* size, intptr_t* handle);
int fileClose(intptr_t handle);                                              // 19 for an invalid handle
int fileRead(intptr_t handle, void* buffer, uint32_t bytes, uint32_t* read); // 22 when short, 19 on failure
int fileSeek(intptr_t handle, uint32_t offset);                              // absolute; 19 on failure
// A full path for `name` (UTF-8): relative names joined to the current
// directory. 37 when the result would not fit in `capacity` characters with
// the terminator, or the current directory cannot be had.
int fileFullPath(const char* name, char* out, int capacity);

// ---- locks ------------------------------------------------------------------------
// Critical sections are re-entrant. `useStatic` hands out the single static one
// that the memory manager uses (it cannot allocate its own lock).
int criticalSectionCreate(CriticalSection** out, bool useStatic);
int criticalSectionFree(CriticalSection* section);
int criticalSectionEnter(CriticalSection* section);
int criticalSectionLeave(CriticalSection* section);
// Enters without waiting: true when entered (leave it once then), false when
// another thread holds it or `section` is null.
bool criticalSectionTryEnter(CriticalSection* section);

// Counting semaphores: initial count 0, maximum 65535.
int semaphoreCreate(Semaphore** out);
int semaphoreFree(Semaphore* semaphore);
int semaphoreWait(Semaphore* semaphore); // no time limit
int semaphoreSignal(Semaphore* semaphore);

// ---- libraries ------------------------------------------------------------------------
int libraryLoad(const char* name, void** library);                 // 23 when loading fails, 37 for null arguments
int librarySymbol(void* library, const char* name, void** symbol); // 25 when missing
int libraryFree(void* library);                                    // 37 when freeing fails
// The Windows system libraries the program provides itself ("avrt.dll") are
// found by name without case before any file is looked for. Tests hide a
// module (null symbol) or one of its entry points; the show call undoes all.
void osHideSystemLibrary(const char* module, const char* symbol, bool hide);
void osShowSystemLibraries();
// Loads of a system library not yet freed (for leak checks).
int osSystemLibraryLoads(const char* module);
// The OpenAL library: "openal32.dll" loads the system's "libopenal.so.1", or
// the file a test names here (null: the system's again).
void osSetOpenALLibrary(const char* path);

// ---- devices ------------------------------------------------------------------------
// Compares the number of audio devices (wave output plus wave input devices)
// with the number seen by the previous call; the first call reports no change.
int audioDevicesChanged(bool* changed);

// ---- settings of the OS layer ----------------------------------------------------------
// The Windows major version the default output is chosen by (6 unless set).
int osWindowsMajorVersion();
void osSetWindowsMajorVersion(int major);

// The Windows system folder (UTF-8): unknown (37) unless set; "" forgets it.
int osSystemFolder(char* out, int capacity);
void osSetSystemFolder(const char* folder);

// True when the SSE kernels may run: the processor has SSE and no test forces the
// scalar forms.
bool osHasSSE();
void osForceScalar(bool force);

// Makes the next audioDevicesChanged a first call again.
void osResetAudioDeviceWatch();

// Fake clock: while enabled both clocks derive from a 64-bit microsecond count
// that only the test moves.
void osSetFakeClock(bool enabled, uint64_t startUs);
void osAdvanceFakeClock(uint64_t us);

// Test switch (set by the test mains): every engine thread stays in the normal
// scheduling class whatever priority it asks for.
void osSetNormalPriorityOnly(bool normalOnly);
bool osNormalPriorityOnly();

// Applies an engine priority (-2 to 3) to the calling thread, best effort: nice
// values for -2 to 1, SCHED_FIFO at a low real-time priority for 2 and 3; a
// refusal is not an error. Answers true when the OS took it.
bool osApplyThreadPriority(int priority);

// Starts an OS thread running body(arg) with the default stack; the handle
// is released (joined) by osThreadCloseHandle once the body has ended.
int osThreadStart(void (*body)(void*), void* arg, uintptr_t* handle);
int osThreadCloseHandle(uintptr_t handle);

// Names the calling thread for the OS (its first 15 characters).
void osSetThreadName(const char* name);

} // namespace Tonal
