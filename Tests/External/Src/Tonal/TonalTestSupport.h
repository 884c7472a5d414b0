// TonalTestSupport: what the sound engine's suites share.
//
// TonalTest keeps every engine thread in the normal scheduling class, puts the
// OS layer's settings back to their defaults around each test and restores the
// memory manager's callbacks. MemorySeam counts allocations and makes chosen
// ones fail, through the memory manager's test setter.
#pragma once

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_plugin.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/Audio/PlatAudio.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Lock-order faults seen by the lock-rank hook that every engine test installs.
extern std::atomic<int> g_tonalLockRankViolations;
void TonalLockRankHook(int takenRank, int heldRank);

// Puts the virtual audio device and the stand-ins it sits under back to their
// first state: no endpoints, the real clock, no failures, nothing hidden.
void TonalResetVirtualDevice();
// Replaces the virtual device's endpoints by `render` render and `capture`
// capture endpoints (ids "{0.0.0.00000000}.{...}", names "Render n"/"Capture n").
void TonalSetVirtualEndpoints(int render, int capture);
// An endpoint named "<description> (Speakers)" of `flow`; its identifier holds
// a GUID whose last group is `number`.
PlatAudioEndpointDesc TonalEndpoint(const std::string& description, int flow, int number);

namespace Tonal {
class ReverbI;
}
// A user 3-D reverb made as the engine makes one, linked on the system's list:
// at (x, 0, 0) with the given distances, the default properties but
// environment 0 and `decayTime`, active as asked. The system frees it.
Tonal::ReverbI* TonalUser3DReverb(Tonal::SystemI* system, float x, float minDistance, float maxDistance,
                                  float decayTime, bool active);

class TonalTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tonalLockRankViolations = 0;
        Tonal::lockRankSetHook(TonalLockRankHook);
        Tonal::osSetNormalPriorityOnly(true);
        Tonal::osSetWindowsMajorVersion(6);
        Tonal::osForceScalar(false);
        Tonal::osSetFakeClock(false, 0);
        TonalResetVirtualDevice();
        Tonal::osResetAudioDeviceWatch();
        Tonal::memoryTestSetCallbacks(nullptr);
    }
    void TearDown() override {
        Tonal::memoryTestSetCallbacks(nullptr);
        EXPECT_EQ(0, g_tonalLockRankViolations.load()) << "a lock was taken out of order";
    }
};

// Counts the manager's calls into its callbacks; the allocation numbered
// `failAt` (counting from 1 after install) and every later one fail while
// `failAll` is set, or just that one otherwise.
struct MemorySeam {
    static std::atomic<int> allocs;
    static std::atomic<int> reallocs;
    static std::atomic<int> frees;
    static std::atomic<int> failAt; // 0: none
    static std::atomic<bool> failAll;
    static std::vector<void*>* freed; // headers in the order freed, when set

    struct Report {
        int kind;
        std::string text;
        uintptr_t value;
    };
    static std::vector<Report>* reports;

    static void install(std::vector<Report>* reportSink = nullptr, std::vector<void*>* freeSink = nullptr);
    static void uninstall();
};

// The extended information for a sound made from raw PCM: `length` bytes of
// `channels` channels in `format` at `frequency`, every other field zero.
inline Tonal::CreateSoundExInfo tonalPcmInfo(int channels = 1, int frequency = 44100,
                                             int format = Tonal::TONAL_SOUND_FORMAT_PCM16, unsigned int length = 0) {
    Tonal::CreateSoundExInfo ex;
    memset(&ex, 0, sizeof(ex));
    ex.size = (int)sizeof(ex);
    ex.length = length;
    ex.channels = channels;
    ex.defaultFrequency = frequency;
    ex.format = format;
    return ex;
}

// Polls `condition` for up to ten seconds; true as soon as it holds.
bool TonalEventually(const std::function<bool()>& condition);

// Makes and releases one system, so that what the first initialisation in a
// process keeps for good is held before a test counts its memory.
void TonalWarmUp();
// What a shell command writes to its standard output.
std::string TonalRun(const std::string& command);
