// PlatCom: COM initialisation, the class table, the task allocator and the
// live-object count (see PlatCom.h).
#include "Platform/Com/PlatCom.h"

#include "Platform/Wasapi/PlatWasapi.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace {

// Creates objects by class id and keeps process-wide counts of live objects, initialisations and
// task memory for leak checks. Creation looks in the fixed table first, then among the classes
// installed at run time, which a mutex guards. Each object starts with one reference, owned by its
// creator, and deletes itself when the last one is released.
std::atomic<int> s_live{0};
std::atomic<int> s_inits{0};
std::atomic<int> s_taskMemory{0};
std::atomic<PlatHResult> s_failCreate{0};
// Per-thread depth, which decides the CoInitialize answer; s_inits sums the same calls over all
// threads.
thread_local int t_inits = 0;

struct ClassEntry {
    const PlatGuid* clsid;
    PlatComFactory factory;
};

// The classes the stand-ins provide inside the program.
const ClassEntry kClasses[] = {
    {&PLAT_CLSID_MMDeviceEnumerator, PlatWasapiCreateEnumerator},
};

struct InstalledClass {
    PlatGuid clsid;
    PlatComClassFactory factory;
};
constexpr int kMaxInstalled = 64;
std::mutex s_installedLock;
InstalledClass s_installed[kMaxInstalled];
int s_installedCount = 0;

// Returns the function pointer by value, so the caller runs the factory after the lock is released
// and that factory may itself register or create classes.
PlatComClassFactory installedFactory(const PlatGuid& clsid) {
    std::lock_guard<std::mutex> guard(s_installedLock);
    for (int i = 0; i < s_installedCount; ++i)
        if (PlatGuidEqual(s_installed[i].clsid, clsid))
            return s_installed[i].factory;
    return nullptr;
}

} // namespace

bool PlatComRegisterClass(const PlatGuid& clsid, PlatComClassFactory factory) {
    std::lock_guard<std::mutex> guard(s_installedLock);
    for (int i = 0; i < s_installedCount; ++i)
        if (PlatGuidEqual(s_installed[i].clsid, clsid)) {
            // Replacing in place keeps each clsid unique, so lookup and removal can stop at the
            // first match, and it works even when the table is full.
            s_installed[i].factory = factory;
            return true;
        }
    if (s_installedCount == kMaxInstalled)
        return false;
    s_installed[s_installedCount++] = InstalledClass{clsid, factory};
    return true;
}

void PlatComUnregisterClass(const PlatGuid& clsid) {
    std::lock_guard<std::mutex> guard(s_installedLock);
    for (int i = 0; i < s_installedCount; ++i)
        if (PlatGuidEqual(s_installed[i].clsid, clsid)) {
            // The last entry fills the gap: removing slot 0 of 3 moves slot 2 there and leaves a
            // count of 2. Order is not kept.
            s_installed[i] = s_installed[--s_installedCount];
            return;
        }
}

bool PlatGuidEqual(const PlatGuid& a, const PlatGuid& b) {
    // A bytewise compare works because the fields fill all 16 bytes, leaving no padding.
    return memcmp(&a, &b, sizeof(PlatGuid)) == 0;
}

PlatUnknown::PlatUnknown() {
    s_live.fetch_add(1);
}

PlatUnknown::~PlatUnknown() {
    s_live.fetch_sub(1);
}

PlatHResult PlatUnknown::QueryInterface(const PlatGuid& iid, void** object) {
    if (!object)
        return PLAT_E_POINTER;
    if (!hasInterface(iid)) {
        *object = nullptr;
        return PLAT_E_NOINTERFACE;
    }
    // The caller receives its own reference and must release it.
    AddRef();
    *object = this;
    return PLAT_S_OK;
}

uint32_t PlatUnknown::AddRef() {
    return __atomic_add_fetch(&m_refs, 1, __ATOMIC_ACQ_REL);
}

uint32_t PlatUnknown::Release() {
    // Acquire-release ordering makes other threads' earlier writes to the object visible to the
    // thread that deletes it.
    const uint32_t left = __atomic_sub_fetch(&m_refs, 1, __ATOMIC_ACQ_REL);
    if (!left)
        delete this;
    return left;
}

PlatHResult CoInitialize(void*) {
    s_inits.fetch_add(1);
    return t_inits++ ? PLAT_S_FALSE : PLAT_S_OK;
}

void CoUninitialize() {
    // An unmatched call is ignored, so neither count drops below zero.
    if (t_inits <= 0)
        return;
    --t_inits;
    s_inits.fetch_sub(1);
}

PlatHResult CoCreateInstance(const PlatGuid& clsid, void*, uint32_t, const PlatGuid& iid, void** object) {
    if (!object)
        return PLAT_E_POINTER;
    *object = nullptr;
    // A forced failure wins over both tables, and the output is already null by then.
    if (PlatHResult fail = s_failCreate.load())
        return fail;
    for (const ClassEntry& c : kClasses)
        if (PlatGuidEqual(*c.clsid, clsid))
            return c.factory(iid, object);
    if (PlatComClassFactory factory = installedFactory(clsid))
        return factory(clsid, iid, object);
    return PLAT_REGDB_E_CLASSNOTREG;
}

void* CoTaskMemAlloc(size_t bytes) {
    // malloc(0) may return null, so a zero-byte request takes one byte and null means only
    // failure.
    void* p = malloc(bytes ? bytes : 1);
    if (p)
        s_taskMemory.fetch_add(1);
    return p;
}

void CoTaskMemFree(void* memory) {
    if (!memory)
        return;
    s_taskMemory.fetch_sub(1);
    free(memory);
}

int PlatComLiveObjects() {
    return s_live.load();
}

int PlatComOpenInits() {
    return s_inits.load();
}

int PlatComLiveTaskMemory() {
    return s_taskMemory.load();
}

void PlatComFailCreate(PlatHResult result) {
    s_failCreate.store(result);
}
