// tonal_os_misc: the sound engine's OS layer on POSIX (see src/tonal_os.h).
//
// Clocks are CLOCK_MONOTONIC (or a fake clock a test moves); files are plain
// open/read/lseek/close on UTF-8 paths; critical sections are recursive pthread
// mutexes, the memory manager's one in static storage so it exists before any
// allocation; libraries are the Windows system libraries our stand-ins provide
// inside the program (linked in, so that one process shares one virtual audio
// device), else dlopen/dlsym/dlclose. The device count is the virtual audio
// device's wave output plus wave input devices. Thread priorities are applied
// best effort: a refusal by the OS is not an error.
#include "External/Src/Tonal/src/tonal_os.h"

#include "External/Src/Tonal/posix/src/MeteredSection.h"
#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"
#include "Platform/Avrt/PlatAvrt.h"
#include "Platform/DSound/PlatDSound.h"
#include "Platform/WinMm/PlatWinMm.h"

#include <atomic>
#include <mutex>
#include <string>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Tonal {

// Gives the sound engine its clocks, files, locks, libraries and threads on top of POSIX calls,
// mostly reporting failures as TONAL error codes. What a create, open, load or start call hands
// out belongs to the caller until the matching free or close call. A library handle is either the
// address of an entry in the program's own table or a dlopen handle, and the symbol and free
// functions tell the two apart by address. Process-wide settings, kept in atomics or under a
// mutex, let tests replace the clock, hide libraries or hold back thread priorities.
struct CriticalSection {
    pthread_mutex_t mutex;
};

namespace {

// Constant-initialised, so it is usable before any constructor of a static object runs. It needs
// no allocation, which lets the memory manager lock it while setting itself up.
constinit CriticalSection s_staticSection = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

constinit std::atomic<bool> s_fakeClock{false};
constinit std::atomic<uint64_t> s_fakeClockUs{0};
constinit std::atomic<int> s_windowsMajor{6};
constinit std::atomic<bool> s_forceScalar{false};
// The device count seen by the last audioDevicesChanged call; -1 means that no count has been
// taken yet.
constinit std::atomic<int> s_lastDeviceCount{-1};
constinit std::atomic<bool> s_normalPriorityOnly{false};
// Guards s_systemFolder, since a std::string cannot be read while another thread assigns to it.
std::mutex s_systemFolderLock;
std::string s_systemFolder; // empty: unknown

// Whole microseconds from an unspecified starting point, so only differences mean anything. 2 s
// and 1,999 ns give 2,000,001, the rest being cut off.
uint64_t monotonicUs() {
    if (s_fakeClock.load())
        return s_fakeClockUs.load();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000ull + (uint64_t)ts.tv_nsec / 1000ull;
}

} // namespace

// ---- clocks and threads --------------------------------------------------------

int timeMicroseconds(uint32_t* us) {
    // Only the low 32 bits are kept, so the value wraps to 0 after 2^32 microseconds, about 71.6
    // minutes. Differences must be taken in unsigned 32-bit arithmetic to survive a wrap.
    if (!us)
        return TONAL_ERR_INVALID_PARAM;
    *us = (uint32_t)monotonicUs();
    return TONAL_OK;
}

// The division happens in 64 bits before the value is cut to 32, so this clock wraps after about
// 49.7 days, not together with the microsecond clock.
int timeMilliseconds(uint32_t* ms) {
    if (!ms)
        return TONAL_ERR_INVALID_PARAM;
    *ms = (uint32_t)(monotonicUs() / 1000ull);
    return TONAL_OK;
}

int timeNanoseconds(uint64_t* ns) {
    if (!ns)
        return TONAL_ERR_INVALID_PARAM;
    // The fake clock counts microseconds, so under it this value moves in steps of 1,000 ns.
    if (s_fakeClock.load()) {
        *ns = s_fakeClockUs.load() * 1000ull;
        return TONAL_OK;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *ns = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    return TONAL_OK;
}

int sleep(uint32_t ms) {
    // Splits the time because tv_nsec must stay below one second: 1,500 ms becomes 1 s and
    // 500,000,000 ns. This waits in real time even while the fake clock is on.
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep stores the time left in ts, so the loop sleeps only
    // the remainder and not the full time again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return TONAL_OK;
}

// This is the kernel's thread id, not the pthread_t that osThreadStart gives out as a handle.
int currentThreadId(uint32_t* id) {
    if (!id)
        return TONAL_ERR_INVALID_PARAM;
    *id = (uint32_t)gettid();
    return TONAL_OK;
}

// ---- files ----------------------------------------------------------------------

int fileOpen(const void* name, bool unicode, uint32_t* size, intptr_t* handle) {
    if (!name || !size || !handle)
        return TONAL_ERR_INVALID_PARAM;
    char path[PATH_MAX];
    if (unicode) {
        if (strUtf16ToUtf8((const char16_t*)name, path, sizeof(path)) < 0)
            return TONAL_ERR_FILE_NOT_FOUND; // a name too long
    } else {
        // A length equal to the buffer size is refused too, because the terminator needs one byte.
        if (strLength((const char*)name) >= (int)sizeof(path))
            return TONAL_ERR_FILE_NOT_FOUND;
        strCopy(path, (const char*)name);
    }
    if (!path[0])
        return TONAL_ERR_FILE_NOT_FOUND;
    // Names joined the Windows way ("folder\\file") reach the disk with '/'.
    for (char* c = path; *c; ++c)
        if (*c == '\\')
            *c = '/';
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not block the open
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Only a path that leads nowhere counts as not found; other failures, such as a refused
        // permission, are reported as a bad file.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return TONAL_ERR_FILE_NOT_FOUND;
        return TONAL_ERR_FILE_BAD;
    }
    // One fstat gives both the kind of file and its size. The size is capped to fit 32 bits, so a
    // 5 GiB file reports 0xFFFFFFFF.
    struct stat st;
    // Directories, pipes and devices can be opened but have no usable size or seek position, so
    // the descriptor is closed and the open fails.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TONAL_ERR_FILE_BAD;
    }
    // The non-blocking flag was needed only for the open itself, so it is taken off before the
    // handle is given out.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)st.st_size;
    *handle = fd;
    return TONAL_OK;
}

// The range check comes before the cast to int: on a 64-bit system a handle such as 0x100000003
// would otherwise shrink to 3 and close an unrelated descriptor.
int fileClose(intptr_t handle) {
    if (handle < 0 || handle > INT_MAX || ::close((int)handle) != 0)
        return TONAL_ERR_FILE_BAD;
    return TONAL_OK;
}

// Repeats read until the request is filled, since one read may return fewer bytes than asked.
// *read may be null; otherwise it holds the bytes actually delivered, also on an error or at the
// end of the file.
int fileRead(intptr_t handle, void* buffer, uint32_t bytes, uint32_t* read) {
    if (read)
        *read = 0;
    if (handle < 0 || handle > INT_MAX || (!buffer && bytes))
        return TONAL_ERR_FILE_BAD;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t got = ::read((int)handle, (char*)buffer + done, bytes - done);
        if (got < 0) {
            // A signal arrived before any byte of this read, so it is repeated at the same place.
            if (errno == EINTR)
                continue;
            if (read)
                *read = done;
            return TONAL_ERR_FILE_BAD;
        }
        if (got == 0)
            break;
        done += (uint32_t)got;
    }
    if (read)
        *read = done;
    // Asking for 100 bytes with 60 left stores 60 in *read and returns the end-of-file code, so
    // callers must look at the count as well. A request for 0 bytes is TONAL_OK.
    return done < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}

// The offset counts from the start of the file. Going past the end is accepted here and shows up
// as end of file at the next read.
int fileSeek(intptr_t handle, uint32_t offset) {
    if (handle < 0 || handle > INT_MAX || lseek((int)handle, (off_t)offset, SEEK_SET) < 0)
        return TONAL_ERR_FILE_BAD;
    return TONAL_OK;
}

// ---- locks ----------------------------------------------------------------------

int criticalSectionCreate(CriticalSection** out, bool useStatic) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    // Every static request gets the same section, so all its users share one lock.
    if (useStatic) {
        *out = &s_staticSection;
        return TONAL_OK;
    }
    CriticalSection* section = (CriticalSection*)TONAL_Memory_Alloc(sizeof(CriticalSection));
    if (!section)
        return TONAL_ERR_MEMORY;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the thread that holds the lock can enter again without deadlock; it must then
    // leave as many times as it entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    *out = section;
    return TONAL_OK;
}

int criticalSectionFree(CriticalSection* section) {
    if (!section)
        return TONAL_ERR_INVALID_PARAM;
    // The static section is shared and was not allocated, so freeing it succeeds without touching
    // it and it stays usable.
    if (section == &s_staticSection)
        return TONAL_OK;
    // No thread may hold or wait for the section at this point: destroying a locked mutex is
    // undefined.
    pthread_mutex_destroy(&section->mutex);
    TONAL_Memory_Free(section);
    return TONAL_OK;
}

int criticalSectionEnter(CriticalSection* section) {
    if (!section)
        return TONAL_ERR_INVALID_PARAM;
    pthread_mutex_lock(&section->mutex);
    return TONAL_OK;
}

int criticalSectionLeave(CriticalSection* section) {
    if (!section)
        return TONAL_ERR_INVALID_PARAM;
    pthread_mutex_unlock(&section->mutex);
    return TONAL_OK;
}

// Returns at once instead of waiting. Each true result needs a matching criticalSectionLeave; a
// null section gives false.
bool criticalSectionTryEnter(CriticalSection* section) {
    return section && pthread_mutex_trylock(&section->mutex) == 0;
}

int semaphoreCreate(Semaphore** out) {
    if (!out)
        return TONAL_ERR_INVALID_PARAM;
    *out = MeteredSection::create(0, 65535, nullptr);
    return *out ? TONAL_OK : TONAL_ERR_MEMORY;
}

int semaphoreFree(Semaphore* semaphore) {
    if (!semaphore)
        return TONAL_ERR_INVALID_PARAM;
    semaphore->close();
    return TONAL_OK;
}

int semaphoreWait(Semaphore* semaphore) {
    if (!semaphore)
        return TONAL_ERR_INVALID_PARAM;
    semaphore->wait(TONAL_WAIT_INFINITE);
    return TONAL_OK;
}

int semaphoreSignal(Semaphore* semaphore) {
    if (!semaphore)
        return TONAL_ERR_INVALID_PARAM;
    semaphore->release(1, nullptr);
    return TONAL_OK;
}

// ---- libraries --------------------------------------------------------------------

namespace {

// One function the program provides under the name of a system library. While hidden is set,
// librarySymbol acts as if the name did not exist.
struct SystemSymbol {
    const char* name;
    void* address;
    std::atomic<bool> hidden;
};

// The address of such an entry serves as the library handle, so the entries must stay in one place
// for the life of the process.
struct SystemLibrary {
    const char* name;
    SystemSymbol* symbols;
    int symbolCount;
    std::atomic<bool> hidden;
    std::atomic<int> loads; // loads not yet freed
};

SystemSymbol s_avrtSymbols[] = {
    {"AvSetMmThreadCharacteristicsA", (void*)&AvSetMmThreadCharacteristicsA, {false}},
};

SystemSymbol s_dsoundSymbols[] = {
    {"DirectSoundCreate8", (void*)&DirectSoundCreate8, {false}},
    {"DirectSoundCreate", (void*)&DirectSoundCreate, {false}},
    {"DirectSoundEnumerateA", (void*)&DirectSoundEnumerateA, {false}},
    {"DirectSoundCaptureCreate8", (void*)&DirectSoundCaptureCreate8, {false}},
    {"DirectSoundCaptureCreate", (void*)&DirectSoundCaptureCreate, {false}},
    {"DirectSoundCaptureEnumerateA", (void*)&DirectSoundCaptureEnumerateA, {false}},
    {"GetDeviceID", (void*)&GetDeviceID, {false}},
};

// The Windows system libraries the program provides itself.
SystemLibrary s_systemLibraries[] = {
    {"avrt.dll", s_avrtSymbols, (int)(sizeof(s_avrtSymbols) / sizeof(s_avrtSymbols[0])), {false}, {0}},
    {"dsound.dll", s_dsoundSymbols, (int)(sizeof(s_dsoundSymbols) / sizeof(s_dsoundSymbols[0])), {false}, {0}},
    {"dsound3d.dll", nullptr, 0, {false}, {0}},
};

// What "openal32.dll" names on this system (a test may point it elsewhere).
const char* const kOpenALLibrary = "libopenal.so.1";
std::atomic<const char*> s_openALLibrary{kOpenALLibrary};

// Compares addresses and never looks inside the handle, so a dlopen handle can be passed here and
// simply gives null.
SystemLibrary* systemLibraryOf(void* library) {
    for (SystemLibrary& l : s_systemLibraries)
        if (library == &l)
            return &l;
    return nullptr;
}

} // namespace

// The program's own libraries are tried before the disk, and a hidden one is reported as not found
// without falling through to dlopen. RTLD_NOW resolves the functions a library needs during the
// load, so an unresolved one fails here and not at its first call.
int libraryLoad(const char* name, void** library) {
    if (!name || !library)
        return TONAL_ERR_INVALID_PARAM;
    for (SystemLibrary& l : s_systemLibraries)
        if (strCompareI(name, l.name) == 0) {
            *library = l.hidden.load() ? nullptr : &l;
            if (*library)
                l.loads.fetch_add(1);
            return *library ? TONAL_OK : TONAL_ERR_FILE_NOT_FOUND;
        }
    if (strCompareI(name, "openal32.dll") == 0)
        name = s_openALLibrary.load();
    *library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return *library ? TONAL_OK : TONAL_ERR_FILE_NOT_FOUND;
}

// Only the pointer is kept, so the path must stay valid for as long as loads may use it. Null
// restores the default name.
void osSetOpenALLibrary(const char* path) {
    s_openALLibrary.store(path ? path : kOpenALLibrary);
}

int librarySymbol(void* library, const char* name, void** symbol) {
    if (!library || !name || !symbol)
        return TONAL_ERR_INVALID_PARAM;
    if (SystemLibrary* l = systemLibraryOf(library)) {
        *symbol = nullptr;
        // The search covers visible entries only. A library with no symbols, such as dsound3d.dll,
        // can be loaded, but each lookup in it ends in TONAL_ERR_FORMAT.
        for (int i = 0; i < l->symbolCount; ++i)
            if (strCompare(name, l->symbols[i].name) == 0 && !l->symbols[i].hidden.load())
                *symbol = l->symbols[i].address;
        return *symbol ? TONAL_OK : TONAL_ERR_FORMAT;
    }
    *symbol = dlsym(library, name);
    return *symbol ? TONAL_OK : TONAL_ERR_FORMAT;
}

int libraryFree(void* library) {
    if (SystemLibrary* l = library ? systemLibraryOf(library) : nullptr) {
        // Only the count goes down. The functions are part of the program, so addresses already
        // looked up keep working.
        l->loads.fetch_sub(1);
        return TONAL_OK;
    }
    if (!library || dlclose(library) != 0)
        return TONAL_ERR_INVALID_PARAM;
    return TONAL_OK;
}

// With a symbol, hides or shows just that function; with a null symbol, the whole library. Only
// later loads and lookups are affected, not handles or addresses already given out, and a null
// module changes nothing.
void osHideSystemLibrary(const char* module, const char* symbol, bool hide) {
    for (SystemLibrary& l : s_systemLibraries) {
        if (!module || strCompareI(module, l.name) != 0)
            continue;
        if (!symbol)
            l.hidden.store(hide);
        for (int i = 0; i < l.symbolCount; ++i)
            if (symbol && strCompare(symbol, l.symbols[i].name) == 0)
                l.symbols[i].hidden.store(hide);
    }
}

int osSystemLibraryLoads(const char* module) {
    for (SystemLibrary& l : s_systemLibraries)
        if (module && strCompareI(module, l.name) == 0)
            return l.loads.load();
    return 0;
}

// Clears both the library flags and the symbol flags, which are set separately, and leaves the
// load counts as they are.
void osShowSystemLibraries() {
    for (SystemLibrary& l : s_systemLibraries) {
        l.hidden.store(false);
        for (int i = 0; i < l.symbolCount; ++i)
            l.symbols[i].hidden.store(false);
    }
}

// ---- devices ----------------------------------------------------------------------

int audioDevicesChanged(bool* changed) {
    if (!changed)
        return TONAL_ERR_INVALID_PARAM;
    const int count = (int)(waveOutGetNumDevs() + waveInGetNumDevs());
    // The exchange stores the new count and returns the old one in a single step, so one change is
    // reported once. With counts 2, 3 and 3 in a row, the first call gives false, the second true
    // and the third false.
    int last = s_lastDeviceCount.exchange(count);
    *changed = last != -1 && last != count;
    return TONAL_OK;
}

// ---- settings --------------------------------------------------------------------

int osWindowsMajorVersion() {
    return s_windowsMajor.load();
}
void osSetWindowsMajorVersion(int major) {
    s_windowsMajor.store(major);
}

int osSystemFolder(char* out, int capacity) {
    std::lock_guard<std::mutex> guard(s_systemFolderLock);
    // The folder must be shorter than the capacity to leave room for the terminator: 10 characters
    // need at least 11 bytes. An unknown folder gives the same error as a bad argument.
    if (!out || capacity <= 0 || s_systemFolder.empty() || (int)s_systemFolder.size() >= capacity)
        return TONAL_ERR_INVALID_PARAM;
    strCopy(out, s_systemFolder.c_str());
    return TONAL_OK;
}

void osSetSystemFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(s_systemFolderLock);
    s_systemFolder = folder ? folder : "";
}

bool osHasSSE() {
#if defined(__x86_64__) || defined(__i386__)
    // The forced setting wins over the processor's answer, so the scalar code can be run on a
    // machine that has SSE.
    return !s_forceScalar.load() && __builtin_cpu_supports("sse");
#else
    return false;
#endif
}

void osForceScalar(bool force) {
    s_forceScalar.store(force);
}

// The next audioDevicesChanged call then counts as the first one and reports no change.
void osResetAudioDeviceWatch() {
    s_lastDeviceCount.store(-1);
}

void osSetFakeClock(bool enabled, uint64_t startUs) {
    // The time is stored before the switch, so a thread that sees the fake clock being turned on
    // also sees its start time.
    s_fakeClockUs.store(startUs);
    s_fakeClock.store(enabled);
}

void osAdvanceFakeClock(uint64_t us) {
    s_fakeClockUs.fetch_add(us);
}

void osSetNormalPriorityOnly(bool normalOnly) {
    s_normalPriorityOnly.store(normalOnly);
    PlatAvrtRecordOnly(normalOnly); // the scheduler's registration only records then
}
bool osNormalPriorityOnly() {
    return s_normalPriorityOnly.load();
}

// Acts on the calling thread only. Returns true when the priority is in force, and false for a
// value outside -2 to 3 or a refusal by the system.
bool osApplyThreadPriority(int priority) {
    if (priority < -2 || priority > 3)
        return false;
    // Priority 0 succeeds without any system call. In the normal-only setting every other value is
    // turned down here.
    if (s_normalPriorityOnly.load() || priority == 0)
        return priority == 0;
    if (priority >= 2) {
        // Highest and time-critical: real-time FIFO scheduling at a low priority,
        // so the mixer beats ordinary work without starving the system.
        struct sched_param param = {};
        // Priority 2 gets the lowest real-time level and priority 3 the one above it.
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + (priority - 2);
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    // Indexed by priority + 2, so -1 reads kNice[1] = 5. Larger values yield more, and going below
    // 0 usually needs a privilege. On Linux the nice value belongs to a thread, which is why the
    // thread id is passed with PRIO_PROCESS.
    static const int kNice[] = {10, 5, 0, -5}; // -2, -1, 0, 1
    return setpriority(PRIO_PROCESS, (id_t)gettid(), kNice[priority + 2]) == 0;
}

namespace {
// Carries the function and its argument through the single pointer that pthread_create passes on.
struct ThreadStart {
    void (*body)(void*);
    void* arg;
};

void* threadTrampoline(void* p) {
    // Copied to the stack so that the allocated record can be freed before the body runs, which
    // may last as long as the program.
    ThreadStart start = *(ThreadStart*)p;
    TONAL_Memory_Free(p);
    start.body(start.arg);
    return nullptr;
}
} // namespace

// Ownership of the start record passes to the new thread, which frees it. The handle must later go
// to osThreadCloseHandle, since the thread is created joinable and keeps its resources until it is
// joined.
int osThreadStart(void (*body)(void*), void* arg, uintptr_t* handle) {
    if (!body || !handle)
        return TONAL_ERR_INVALID_PARAM;
    ThreadStart* start = (ThreadStart*)TONAL_Memory_Alloc(sizeof(ThreadStart));
    if (!start)
        return TONAL_ERR_MEMORY;
    start->body = body;
    start->arg = arg;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, threadTrampoline, start) != 0) {
        // No thread was created to take over the record, so it is freed here.
        TONAL_Memory_Free(start);
        return TONAL_ERR_MEMORY;
    }
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread handle fits a pointer-sized word");
    *handle = (uintptr_t)thread;
    return TONAL_OK;
}

// Waits until the thread's body has returned, so the body must be told to stop beforehand. A
// handle may be closed only once, as joining the same thread twice is undefined.
int osThreadCloseHandle(uintptr_t handle) {
    return pthread_join((pthread_t)handle, nullptr) == 0 ? TONAL_OK : TONAL_ERR_INVALID_PARAM;
}

void osSetThreadName(const char* name) {
    // Linux allows 16 bytes with the terminator and refuses a longer name outright, so it is cut
    // to 15 characters. The name must not be null.
    char shortName[16];
    int i = 0;
    for (; i < 15 && name[i]; ++i)
        shortName[i] = name[i];
    shortName[i] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace Tonal
