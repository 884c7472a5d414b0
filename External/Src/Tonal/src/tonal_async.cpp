// tonal_async: the non-blocking loader (see tonal_async.h).
#include "External/Src/Tonal/src/tonal_async.h"

#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_soundgroupi.h"
#include "External/Src/Tonal/src/tonal_stream.h"
#include "External/Src/Tonal/src/tonal_string.h"

#include <new>
#include <string.h>
#include <typeinfo>

namespace Tonal {

namespace {

// Opens sounds on a background thread and puts each result into the object the caller already
// holds. asyncCreateSound builds a placeholder and its request, AsyncThread::get finds or starts
// the loader thread, and queue appends the sound and wakes it. The thread's pass then takes
// pending sounds one by one, opens each or switches a stream's sub-sound, and publishes the
// result, the open state and the callback in that order. adopt does the move from the newly opened
// sound into the placeholder. The thread list is guarded by s_threadsLock, and each thread's
// pending and hook lists by its own m_lock.
constexpr unsigned int MODE_OPENMEMORY = 0x800;
constexpr unsigned int MODE_UNICODE = 0x1000000;
constexpr unsigned int MODE_OPENMEMORY_POINT = 0x10000000;

// Head of a circular list, linked to itself from the start, so it reads as empty before the first
// thread exists.
LinkedListNode s_threads = {&s_threads, &s_threads, nullptr};
// Made by the first get and deleted by releaseAll. While it is null there is no thread list to
// walk, which is why updateAll, releaseAll and count return early.
CriticalSection* s_threadsLock = nullptr;

// Allocated by addHook and freed in AsyncThread::release; node.data points back to the record so
// that list walks can reach the hook.
struct HookRecord {
    LinkedListNode node;
    AsyncHook hook;
};

constexpr size_t maxOf(size_t a, size_t b) {
    return a > b ? a : b;
}
// Room for any kind of sound the loader may fill in place.
constexpr size_t kSoundBytes =
    maxOf(maxOf(sizeof(SoundI), sizeof(Sample)), maxOf(sizeof(SampleSoftware), sizeof(Stream)));

// The size of the sound's own class; 0 for a kind the loader cannot move.
size_t sizeOfSound(SoundI* sound) {
    // typeid compares the exact dynamic class, so a class derived from one of these gives 0
    // instead of its base's size, which would cut the copy in adopt short.
    const std::type_info& t = typeid(*sound);
    if (t == typeid(Stream))
        return sizeof(Stream);
    if (t == typeid(SampleSoftware))
        return sizeof(SampleSoftware);
    if (t == typeid(Sample))
        return sizeof(Sample);
    if (t == typeid(SoundI))
        return sizeof(SoundI);
    return 0;
}

// Holds a section for the length of a scope. A null section is skipped, which adopt relies on when
// the sound has no system.
struct Hold {
    CriticalSection* section;
    explicit Hold(CriticalSection* s) : section(s) {
        if (section)
            criticalSectionEnter(section);
    }
    ~Hold() {
        if (section)
            criticalSectionLeave(section);
    }
};

// Moves the opened sound `made` into the caller's object `target`, which
// keeps its request; `made`'s shell is freed. Every list the sound was on,
// and every object that points back at it, follows it.
int adopt(SoundI* target, SoundI* made) {
    // Checked before anything is changed, so on this error both objects are intact and the caller
    // still has to release `made`.
    const size_t bytes = sizeOfSound(made);
    if (!bytes || bytes > kSoundBytes)
        return TONAL_ERR_FORMAT;
    SystemI* system = made->m_system;
    // Read now because the byte copy below overwrites the target's request, and the list
    // membership is lost once the nodes are unlinked.
    SoundLoadRequest* request = target->m_loadRequest;
    SoundGroupI* group = made->m_soundGroup;
    const bool listed = !made->m_node.isEmpty();
    const bool streamListed = !made->m_streamNode.isEmpty();
    {
        // All nodes leave their lists before the copy; otherwise neighbouring nodes would go on
        // pointing into the shell that is freed below.
        Hold list(systemSoundListLock());
        made->m_node.removeNode();
        made->m_soundGroupNode.removeNode();
        target->m_node.removeNode();
        target->m_soundGroupNode.removeNode();
    }
    {
        Hold list(system ? system->m_streamListLock : nullptr);
        made->m_streamNode.removeNode();
    }
    const bool software = typeid(*made) == typeid(SampleSoftware);
    // Remembered before the move: a pad pointer equal to this address points inside `made` itself
    // and has to be redirected after the copy.
    const unsigned char* madePad = software ? ((SampleSoftware*)made)->m_padInline : nullptr;
    // The caller may be polling the target's open state and busy flag from its own
    // thread: the copy must not show it ready (or no longer busy) before the loader
    // has made its callback, or the caller could free it under the loader.
    made->m_openState = target->m_openState.load();
    made->m_flags.fetch_or(target->m_flags.load() & TONAL_SOUND_FLAG_LOADER_BUSY);
    // Only the destructor runs; the memory block stays, because the caller's handle is its
    // address.
    target->~SoundI();
    // The copy brings the virtual table pointer along, so the plain SoundI placeholder becomes a
    // sound of `made`'s class. `made` is then freed without its destructor, since what it owned
    // now belongs to the target.
    memcpy((void*)target, (const void*)made, bytes);
    TONAL_Memory_Free(made);
    // A software sample keeps short loop padding inside itself.
    if (software && ((SampleSoftware*)target)->m_padSave == madePad)
        ((SampleSoftware*)target)->m_padSave = ((SampleSoftware*)target)->m_padInline;

    // The copied nodes still carry `made`'s links and data pointer, so they are reset before the
    // target joins any list.
    target->m_node.initNode();
    target->m_node.data = target;
    target->m_soundGroupNode.initNode();
    target->m_soundGroupNode.data = target;
    target->m_streamNode.initNode();
    target->m_streamNode.data = target;
    target->m_loadRequest = request;
    // The target is on no group's list at this point; setSoundGroup below joins it to the group
    // saved earlier.
    target->m_soundGroup = nullptr;
    for (int i = 0; i < target->m_subSampleCount && i < TONAL_MAX_SUBSAMPLES; ++i)
        if (target->m_subSamples[i] && target->m_subSamples[i]->m_parent == made)
            target->m_subSamples[i]->m_parent = target;
    for (int i = 0; target->m_subSounds && i < target->m_subSoundCount; ++i) {
        SoundI* sub = target->m_subSounds[i];
        if (!sub || sub->m_parent != made)
            continue;
        sub->m_parent = target;
        // A stream's sub-sounds share its request (and so its loader).
        if (target->isStream() && sub->m_codec == target->m_codec)
            sub->m_loadRequest = request;
    }
    if (target->m_sharedSubSoundStream == made) {
        target->m_sharedSubSoundStream = target;
        // Its later switches of sub-sound go to the loader too.
        target->m_mode |= TONAL_MODE_NONBLOCKING;
    }
    // A channel already tied to the stream keeps two pointers to it, and both would otherwise
    // refer to freed memory.
    if (ChannelStream* channel = target->isStream() ? (ChannelStream*)target->m_streamChannel : nullptr) {
        channel->m_stream = (Stream*)target;
        channel->m_sound = target;
    }
    if (streamListed && system) {
        Hold list(system->m_streamListLock);
        target->m_streamNode.addBefore(&system->m_streamSoundHead);
    }
    if (group)
        target->setSoundGroup(group);
    if (listed && system)
        target->attach(system);
    return TONAL_OK;
}

} // namespace

// ---- the threads ---------------------------------------------------------------------------------

int AsyncThread::get(SoundI* sound, AsyncThread** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!s_threadsLock) {
        int result = criticalSectionCreate(&s_threadsLock, false);
        if (result != TONAL_OK)
            return result;
    }
    AsyncThread* thread = nullptr;
    criticalSectionEnter(s_threadsLock);
    // The first thread in the list is reused whenever there is one, so requests share one queue
    // and finish in order.
    if (!s_threads.isEmpty())
        thread = (AsyncThread*)s_threads.next->data;
    criticalSectionLeave(s_threadsLock);
    if (thread) {
        // A pass in progress on the thread is not cut in two.
        criticalSectionEnter(thread->m_lock);
        criticalSectionLeave(thread->m_lock);
    } else {
        void* memory = TONAL_Memory_Calloc(sizeof(AsyncThread));
        if (!memory)
            return TONAL_ERR_MEMORY;
        thread = new (memory) AsyncThread;
        thread->m_node.initNode();
        thread->m_node.data = thread;
        thread->m_pending.initNode();
        thread->m_hooks.initNode();
        int result = criticalSectionCreate(&thread->m_lock, false);
        if (result == TONAL_OK)
            result = thread->m_thread.create("TONAL thread for TONAL_NONBLOCKING", body, thread, 1, 32768, true, 0);
        if (result != TONAL_OK) {
            if (thread->m_lock)
                criticalSectionFree(thread->m_lock);
            thread->~AsyncThread();
            TONAL_Memory_Free(memory);
            // Both branches return TONAL_ERR_MEMORY, so callers see one code whether the lock or
            // the thread could not be made.
            return result == TONAL_ERR_MEMORY ? result : TONAL_ERR_MEMORY;
        }
        thread->m_running = true;
        criticalSectionEnter(s_threadsLock);
        thread->m_node.addBefore(&s_threads);
        criticalSectionLeave(s_threadsLock);
    }
    if (sound && sound->m_loadRequest)
        ((AsyncRequest*)sound->m_loadRequest)->thread = thread;
    *out = thread;
    return TONAL_OK;
}

int AsyncThread::updateAll() {
    if (!s_threadsLock)
        return TONAL_OK;
    criticalSectionEnter(s_threadsLock);
    for (LinkedListNode* n = s_threads.next; n != &s_threads;) {
        AsyncThread* thread = (AsyncThread*)n->data;
        // Step on first: release frees the thread that contains this node. It also enters
        // s_threadsLock again, so the section must allow its owner to re-enter.
        n = n->next;
        if (thread->m_done.load())
            thread->release();
    }
    criticalSectionLeave(s_threadsLock);
    return TONAL_OK;
}

int AsyncThread::releaseAll() {
    if (!s_threadsLock)
        return TONAL_OK;
    criticalSectionEnter(s_threadsLock);
    // Each release unlinks its own node, so the head is read afresh every round until the list is
    // empty.
    while (!s_threads.isEmpty())
        ((AsyncThread*)s_threads.next->data)->release();
    criticalSectionLeave(s_threadsLock);
    criticalSectionFree(s_threadsLock);
    s_threadsLock = nullptr;
    return TONAL_OK;
}

int AsyncThread::count() {
    if (!s_threadsLock)
        return 0;
    int n = 0;
    criticalSectionEnter(s_threadsLock);
    for (LinkedListNode* p = s_threads.next; p != &s_threads; p = p->next)
        ++n;
    criticalSectionLeave(s_threadsLock);
    return n;
}

int AsyncThread::queue(SoundI* sound) {
    if (!sound || !sound->m_loadRequest)
        return TONAL_ERR_INVALID_PARAM;
    AsyncRequest* request = (AsyncRequest*)sound->m_loadRequest;
    criticalSectionEnter(m_lock);
    request->node.data = sound;
    // Adding before the head appends at the tail, while pass takes from the front: first in, first
    // out. The node lives in the request, so queueing allocates nothing, but a sound can be
    // pending only once at a time.
    request->node.addBefore(&m_pending);
    criticalSectionLeave(m_lock);
    const int result = m_thread.wake();
    if (result != TONAL_OK) {
        criticalSectionEnter(m_lock);
        // Takes the entry back, because asyncCreateSound releases the sound when queue fails and
        // the list must not keep a pointer to it.
        request->node.removeNode();
        criticalSectionLeave(m_lock);
    }
    return result;
}

int AsyncThread::addHook(AsyncHook hook) {
    HookRecord* record = (HookRecord*)TONAL_Memory_Calloc(sizeof(HookRecord));
    if (!record)
        return TONAL_ERR_MEMORY;
    record->hook = hook;
    record->node.data = record;
    criticalSectionEnter(m_lock);
    record->node.addBefore(&m_hooks);
    criticalSectionLeave(m_lock);
    return TONAL_OK;
}

int AsyncThread::release() {
    // The thread stops first, so nothing it holds goes away under it.
    m_running = false;
    m_thread.close();
    if (s_threadsLock) {
        criticalSectionEnter(s_threadsLock);
        m_node.removeNode();
        criticalSectionLeave(s_threadsLock);
    } else {
        m_node.removeNode();
    }
    criticalSectionEnter(m_lock);
    // Pending nodes are only unlinked, as they are part of requests that belong to their sounds;
    // hook records belong to the thread and are freed.
    while (!m_pending.isEmpty())
        m_pending.next->removeNode();
    while (!m_hooks.isEmpty()) {
        HookRecord* record = (HookRecord*)m_hooks.next->data;
        record->node.removeNode();
        TONAL_Memory_Free(record);
    }
    criticalSectionLeave(m_lock);
    criticalSectionFree(m_lock);
    this->~AsyncThread();
    // The object is gone after this, so a caller must not use the thread pointer again.
    TONAL_Memory_Free(this);
    return TONAL_OK;
}

int AsyncThread::body(void* self) {
    return ((AsyncThread*)self)->pass();
}

// Drains the pending list and returns when it is empty. The lock is held only to take a sound off,
// so queue can append while a long open is running.
int AsyncThread::pass() {
    for (;;) {
        // 1. The first pending sound.
        criticalSectionEnter(m_lock);
        if (m_pending.isEmpty()) {
            criticalSectionLeave(m_lock);
            break;
        }
        LinkedListNode* node = m_pending.next;
        node->removeNode();
        SoundI* sound = (SoundI*)node->data;
        m_busy = true;
        criticalSectionLeave(m_lock);

        // 2. Open it, blocking, and move it into the caller's object.
        AsyncRequest* request = (AsyncRequest*)sound->m_loadRequest;
        SystemI* system = sound->m_system;
        // Stays the result when the sound is neither loading nor seeking, or when a loading sound
        // lacks its request or system.
        int result = TONAL_ERR_INTERNAL;
        sound->m_flags.fetch_or(TONAL_SOUND_FLAG_LOADER_BUSY);
        if (sound->m_openState.load() == TONAL_OPENSTATE_LOADING && request && system) {
            SoundI* made = nullptr;
            // The non-blocking bit is cleared so that the open is carried out here, on the loader
            // thread. It yields a separate object, which adopt then moves.
            result = system->openSound(request->nameOrData, request->mode & ~(unsigned int)TONAL_MODE_NONBLOCKING,
                                       request->hasExInfo ? &request->exInfo : nullptr, true, &made);
            if (result == TONAL_OK && made) {
                result = adopt(sound, made);
                if (result != TONAL_OK)
                    made->release(true);
            }
            // Comes after the move, so a group named in the request replaces the one adopt carried
            // over.
            if (result == TONAL_OK && request->hasExInfo && request->exInfo.initialSoundGroup)
                result = sound->setSoundGroup(request->exInfo.initialSoundGroup);
        } else if (sound->m_openState.load() == TONAL_OPENSTATE_SEEKING) {
            // A stream's switch of sub-sound: to its start, refilled.
            result = TONAL_ERR_FORMAT;
            if (sound->isStream()) {
                // The stream the sub-sounds share makes the switch.
                SoundI* parent = sound->m_parent;
                Stream* stream =
                    parent && parent->m_sharedSubSoundStream ? (Stream*)parent->m_sharedSubSoundStream : (Stream*)sound;
                const int index = sound->m_codec ? sound->m_codec->m_currentSubsound : 0;
                result = stream->selectSubSound(index, true);
                if (result == TONAL_OK)
                    result = stream->setPosition(0, TONAL_TIMEUNIT_PCM);
                if (result == TONAL_OK)
                    result = stream->flush();
                // Reaching the end of the data while refilling is no failure: a short sub-sound
                // may simply have nothing more to read.
                if (result == TONAL_ERR_FILE_EOF)
                    result = TONAL_OK;
            }
        }

        // 3. The outcome: result, open state (also the parent's), callback.
        if (request) {
            request->thread = nullptr;
            // Stored before the open state changes, so a thread that polls the state and sees
            // ready or error finds the final result.
            request->result = result;
        }
        sound->m_openState = result != TONAL_OK ? TONAL_OPENSTATE_ERROR : TONAL_OPENSTATE_READY;
        if (sound->m_parent)
            sound->m_parent->m_openState = sound->m_openState.load();
        m_busy = false;
        if (request && request->hasExInfo && request->exInfo.nonBlockCallback) {
            // Set before the call so that the callback can already read its user data from the
            // sound.
            sound->m_userData = request->exInfo.userData;
            request->exInfo.nonBlockCallback(sound, result);
        }
        // Cleared only after the callback has returned. A release waiting for this flag may then
        // free the sound, so nothing below touches it.
        sound->m_flags.fetch_and(~TONAL_SOUND_FLAG_LOADER_BUSY);
        // m_done makes the next updateAll release this thread.
        if (m_releaseWhenIdle.load())
            m_done = true;

        // 4. The hooks, outside the lock.
        criticalSectionEnter(m_lock);
        // The lock covers only the reading of links, so a hook may itself call addHook. Records
        // stay in place until release, which closes the thread before freeing them.
        LinkedListNode* n = m_hooks.next;
        criticalSectionLeave(m_lock);
        while (n != &m_hooks) {
            HookRecord* record = (HookRecord*)n->data;
            const int hookResult = record->hook ? record->hook() : TONAL_OK;
            if (hookResult != TONAL_OK)
                return hookResult;
            criticalSectionEnter(m_lock);
            n = n->next;
            criticalSectionLeave(m_lock);
        }
    }
    return TONAL_OK;
}

// ---- the system's side -----------------------------------------------------------------------

int asyncCreateSound(SystemI* system, const char* nameOrData, unsigned int mode, const CreateSoundExInfo* ex,
                     SoundI** out) {
    *out = nullptr;
    // Measures what is allocated from here to bytesSince, so m_memoryUsed covers the placeholder
    // and its request.
    UsageMark mark;
    // Sized for the largest class adopt can move in, not for the SoundI built here, because the
    // object's address must not change later.
    void* memory = TONAL_Memory_Calloc((unsigned int)kSoundBytes);
    if (!memory)
        return TONAL_ERR_MEMORY;
    SoundI* sound = new (memory) SoundI;
    AsyncRequest* request = (AsyncRequest*)TONAL_Memory_Calloc(sizeof(AsyncRequest));
    if (!request) {
        sound->release(true);
        return TONAL_ERR_MEMORY;
    }
    new (request) AsyncRequest();
    request->node.initNode();
    if (mode & (MODE_OPENMEMORY | MODE_OPENMEMORY_POINT)) {
        // Memory is not copied, so the caller's block has to stay valid until the loader has
        // opened the sound.
        request->nameOrData = nameOrData;
    } else {
        // A name is copied, as the caller's string may be gone when the loader runs. The buffer
        // has two bytes per character, enough for 16-bit text, and one character is kept back for
        // the terminator.
        if (nameOrData && (mode & MODE_UNICODE))
            strCopyNW((char16_t*)request->name, (const char16_t*)nameOrData, (int)TONAL_SOUND_NAME - 1);
        else if (nameOrData)
            strCopyN(request->name, nameOrData, (int)TONAL_SOUND_NAME - 1);
        request->nameOrData = request->name;
    }
    request->mode = mode;
    if (ex) {
        request->exInfo = *ex;
        request->hasExInfo = true;
    }
    sound->m_mode = mode;
    sound->m_system = system;
    sound->m_loadRequest = request;
    // Everything pass reads is filled in before queue, since the loader may pick the sound up at
    // once; pass opens it only in this state.
    sound->m_openState = TONAL_OPENSTATE_LOADING;
    const int used = mark.bytesSince();
    sound->m_memoryUsed = used > 0 ? (unsigned int)used : 0u;

    AsyncThread* thread = nullptr;
    int result = AsyncThread::get(sound, &thread);
    if (result == TONAL_OK)
        result = thread->queue(sound);
    if (result != TONAL_OK) {
        sound->m_openState = TONAL_OPENSTATE_ERROR;
        sound->release(true);
        return result;
    }
    *out = sound;
    return TONAL_OK;
}

} // namespace Tonal
