// TonalTestSupport: the memory seam and polling helper of the engine's suites.
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Platform/Avrt/PlatAvrt.h"
#include "Platform/Com/PlatCom.h"
#include "Platform/DSound/PlatDSound.h"
#include "Platform/Wasapi/PlatWasapi.h"
#include "Platform/WinMm/PlatWinMm.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <stdlib.h>
#include <thread>

std::atomic<int> MemorySeam::allocs;
std::atomic<int> MemorySeam::reallocs;
std::atomic<int> MemorySeam::frees;
// Holds the 1-based number of the request to refuse, with 0 meaning none. Allocations and
// reallocations are numbered separately but share this value, so 3 refuses the third of each.
std::atomic<int> MemorySeam::failAt;
std::atomic<bool> MemorySeam::failAll;
std::vector<void*>* MemorySeam::freed;
std::vector<MemorySeam::Report>* MemorySeam::reports;

namespace {

// With failAt at 3, only request 3 is refused; with failAll also set, 3, 4, 5 and onwards are
// refused.
bool shouldFail(int number) {
    int at = MemorySeam::failAt.load();
    if (!at)
        return false;
    return MemorySeam::failAll.load() ? number >= at : number == at;
}

void* seamAlloc(unsigned int bytes, unsigned int) {
    // fetch_add returns the old count, so adding 1 numbers the first request 1 and gives
    // concurrent callers distinct numbers. Refused requests are counted too.
    int number = MemorySeam::allocs.fetch_add(1) + 1;
    return shouldFail(number) ? nullptr : malloc(bytes);
}

void* seamRealloc(void* block, unsigned int bytes, unsigned int) {
    int number = MemorySeam::reallocs.fetch_add(1) + 1;
    // A refusal leaves the old block allocated and unchanged, just as a failing realloc does, so
    // the caller still owns it.
    return shouldFail(number) ? nullptr : realloc(block, bytes);
}

void seamFree(void* block, unsigned int) {
    MemorySeam::frees.fetch_add(1);
    // The address is recorded before free, while the pointer value is still valid to read. Null
    // blocks are counted and recorded as well.
    if (MemorySeam::freed)
        MemorySeam::freed->push_back(block);
    free(block);
}

int seamDiagnostic(Tonal::SystemI*, int kind, void* a, void* b) {
    if (MemorySeam::reports) {
        MemorySeam::Report r;
        r.kind = kind;
        // The text's position depends on the kind: a failed allocation has it in a and its number
        // in b, a started thread the reverse. Other kinds get an empty text and keep a as the
        // value.
        r.text = kind == Tonal::TONAL_DIAG_ALLOC_FAILED     ? (const char*)a
                 : kind == Tonal::TONAL_DIAG_THREAD_STARTED ? (const char*)b
                                                            : "";
        r.value = kind == Tonal::TONAL_DIAG_ALLOC_FAILED ? (uintptr_t)b : (uintptr_t)a;
        MemorySeam::reports->push_back(r);
    }
    return 0;
}

} // namespace

// Clears the counters and failure settings before hooking in, so numbering starts at 1 for the new
// run. Set failAt after this call, since it is zeroed here. The sinks stay the caller's, and null
// turns that recording off.
void MemorySeam::install(std::vector<Report>* reportSink, std::vector<void*>* freeSink) {
    allocs = 0;
    reallocs = 0;
    frees = 0;
    failAt = 0;
    failAll = false;
    reports = reportSink;
    freed = freeSink;
    const Tonal::MemoryTestCallbacks callbacks = {seamAlloc, seamRealloc, seamFree, seamDiagnostic};
    Tonal::memoryTestSetCallbacks(&callbacks);
}

// Leaves the counters alone, so they can still be read afterwards.
void MemorySeam::uninstall() {
    Tonal::memoryTestSetCallbacks(nullptr);
    reports = nullptr;
    freed = nullptr;
}

// Sleeps at least 1 ms between checks, so it gives up after ten seconds or more. The condition may
// run 10001 times and must tolerate repetition.
bool TonalEventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Catches a condition that came true during the last sleep.
    return condition();
}

std::atomic<int> g_tonalLockRankViolations;

void TonalLockRankHook(int takenRank, int heldRank) {
    // ADD_FAILURE is non-fatal, so execution carries on and the violation is counted too.
    ADD_FAILURE() << "lock of rank " << takenRank << " taken while holding rank " << heldRank;
    g_tonalLockRankViolations.fetch_add(1);
}

// A failing ASSERT_EQ returns from this helper only; the calling test continues unless it checks
// for fatal failures.
void TonalWarmUp() {
    Tonal::SystemI* warm = nullptr;
    ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_Create(&warm));
    ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_SetOutput(warm, Tonal::TONAL_OUTPUTTYPE_NOSOUND_NRT));
    ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_Init(warm, 8, 0, nullptr));
    ASSERT_EQ(Tonal::TONAL_OK, TONAL_System_Release(warm));
}

// Returns standard output only, and an empty string if the pipe cannot be opened. The exit status
// is dropped.
std::string TonalRun(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

void TonalResetVirtualDevice() {
    PlatAudioReset();
    PlatAudioClockSetObserver(nullptr);
    PlatWasapiClearFailures();
    PlatWasapiSetPositionHook(nullptr);
    PlatComFailCreate(0);
    PlatWinMmRefuseTimers(false);
    PlatWinMmHoldTimers(false);
    PlatWinMmReset();
    PlatAvrtReset();
    Tonal::osShowSystemLibraries();
    Tonal::osSetSystemFolder("");
    PlatDSoundReset();
}

// The same flow and number always give the same id, whatever the description. Render number 3 ends
// in 000000000003, and the full id of 55 characters fits the buffer.
PlatAudioEndpointDesc TonalEndpoint(const std::string& description, int flow, int number) {
    char id[80];
    snprintf(id, sizeof(id), "{0.0.%d.00000000}.{5e2a4c1b-7d3f-4a9e-b1c2-%012d}", flow == PLAT_AUDIO_CAPTURE ? 1 : 0,
             number);
    PlatAudioEndpointDesc e;
    e.id = id;
    e.description = description;
    e.friendlyName = "Speakers";
    e.flow = flow;
    return e;
}

void TonalSetVirtualEndpoints(int render, int capture) {
    for (const PlatAudioEndpointDesc& e : PlatAudioEndpoints())
        PlatAudioRemoveEndpoint(e.id);
    for (int i = 0; i < render; ++i)
        PlatAudioAddEndpoint(TonalEndpoint("Render " + std::to_string(i), PLAT_AUDIO_RENDER, i));
    // Capture numbers start at 100: one capture endpoint is named "Capture 0" but numbered 100.
    for (int i = 0; i < capture; ++i)
        PlatAudioAddEndpoint(TonalEndpoint("Capture " + std::to_string(i), PLAT_AUDIO_CAPTURE, 100 + i));
}

Tonal::ReverbI* TonalUser3DReverb(Tonal::SystemI* system, float x, float minDistance, float maxDistance,
                                  float decayTime, bool active) {
    void* memory = TONAL_Memory_Calloc(sizeof(Tonal::ReverbI));
    Tonal::ReverbI* r = new (memory) Tonal::ReverbI;
    // EXPECT_EQ is needed because ASSERT_EQ cannot be used in a function that returns a value; a
    // failure is recorded and setup goes on.
    EXPECT_EQ(Tonal::TONAL_OK, r->init(system, true, active));
    r->m_active = active;
    const float at[3] = {x, 0, 0};
    EXPECT_EQ(Tonal::TONAL_OK, r->set3DAttributes(at, minDistance, maxDistance));
    Tonal::ReverbProperties p;
    // Defaults are filled in first so that the two assignments below override them.
    Tonal::reverbDefaultProperties(&p, 0);
    p.Environment = 0;
    p.DecayTime = decayTime;
    r->setProperties(&p);
    // Inserted right after the head, so the latest reverb comes first in the system's list.
    r->m_node.addAfter(&system->m_reverb3DHead);
    return r;
}
