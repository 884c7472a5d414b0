// tonal_async: the non-blocking loader ("TONAL thread for TONAL_NONBLOCKING").
//
// A sound created with mode 0x10000 is handed back at once in open state 1;
// the system queues it here, and the loader thread opens it (blocking, on its
// own thread) and fills the caller's sound object in place: the opened sound
// is moved into the object the caller holds, so its handle stays valid. The
// open state then becomes 0 or 2, the result is kept for getOpenState, and
// the caller's completion callback hears the result.
//
// Guarantees: requests complete in the order they were queued, one at a time,
// on one thread; a sound is marked busy from before its open state changes
// until its callback has returned, and a release waits for that mark, so no
// sound is freed under the loader; the loader's lists change only under their
// locks, and the hooks run outside them. The process-wide list of loader
// threads and its lock live from the first request to the close of the last
// system.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "External/Src/Tonal/src/tonal_thread.h"

#include <atomic>

namespace Tonal {

class AsyncThread;

// A sound's non-blocking request: what the loader opens it from.
struct AsyncRequest : SoundLoadRequest {
    LinkedListNode node; // in the loader's pending list; data = the sound
    AsyncThread* thread;
    const char* nameOrData; // the caller's memory, or `name`
    char name[TONAL_SOUND_NAME * 2];
    unsigned int mode;
    bool hasExInfo;
    CreateSoundExInfo exInfo;
};

// Run after every pass of the loader, outside its locks; an error ends the pass.
typedef int (*AsyncHook)();

class AsyncThread {
public:
    // The first loader thread, made on first need; with a sound, its request
    // points at the thread. 42 when no thread can be made.
    static int get(SoundI* sound, AsyncThread** out);
    // Releases every thread whose done flag is set (the system's update).
    static int updateAll();
    // Releases every thread and deletes the process-wide lock (the last close).
    static int releaseAll();
    // The number of loader threads alive (for tests).
    static int count();

    // Appends the sound to the pending list and wakes the thread.
    int queue(SoundI* sound);
    int addHook(AsyncHook hook);
    // Frees its lists, leaves the process-wide list, stops the thread, frees itself.
    int release();

    LinkedListNode m_node; // in the process-wide list; data = this
    Thread m_thread;
    LinkedListNode m_pending;
    LinkedListNode m_hooks; // data = the hook record
    CriticalSection* m_lock;
    std::atomic<bool> m_running;
    std::atomic<bool> m_busy;
    std::atomic<bool> m_releaseWhenIdle;
    std::atomic<bool> m_done;

private:
    static int body(void* self);
    int pass();
};

// Creates the placeholder of a non-blocking sound and queues it: the
// system's createSound with 0x10000. On failure nothing is kept and the
// loader's error is returned.
int asyncCreateSound(SystemI* system, const char* nameOrData, unsigned int mode, const CreateSoundExInfo* ex,
                     SoundI** sound);

} // namespace Tonal
