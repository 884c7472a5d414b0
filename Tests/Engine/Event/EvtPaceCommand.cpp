// The pacing command: a headless interactive context at 60 frames per second on the
// real clocks for a few seconds, printing the mean frame period, the latest frame
// start and the share of a core the pacing thread used. A report for people, never a check; run it with
//   build/dev/Tests_Engine_Event --gtest_also_run_disabled_tests --gtest_filter='EvtPaceCommand.*'
// (QV_PACE_SECONDS sets the length, 3 by default).
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/OsTime.h"
#include "Engine/Event/EvtLocal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace EvtPaceCommandLocal {

namespace {

uint64_t s_frames;
uint64_t s_firstCounter;
uint64_t s_lastCounter;

uint64_t s_longestUs;

// CPU time of the calling thread.
uint64_t ThreadCpuUs() {
    timespec ts = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

void OnFrame(EventDispatch*, const void*) {
    uint64_t now = OsTimeGetCounter();
    if (!s_frames)
        s_firstCounter = now;
    else if (const uint64_t gap = OsTimeCounterToUs(now - s_lastCounter); gap > s_longestUs)
        s_longestUs = gap;
    s_lastCounter = now;
    ++s_frames;
}

void OnStart(EventDispatch*, const void*) {
    EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
}

void NoExitSignal() {}
void NoPumpRegistration(bool) {} // this thread pumps; the platform's workers stay unstarted

TEST(EvtPaceCommand, DISABLED_RealClockSixtyFps) {
    const char* env = getenv("QV_PACE_SECONDS");
    uint32_t seconds = env ? (uint32_t)atoi(env) : 3;
    if (!seconds)
        seconds = 3;
    EventHooks hooks = {nullptr, NoExitSignal, NoPumpRegistration}; // real sleeps and clocks
    EventSetHooks(&hooks);
    EventResetForTests();
    EventSetFrameRate(60);
    s_frames = 0;
    s_longestUs = 0;
    ASSERT_TRUE(EventContextCreate(OnStart, 0, nullptr, nullptr));
    const uint64_t cpuBefore = ThreadCpuUs();
    uint64_t start = OsTimeGetCounter();
    uint32_t startMs = ExeTimeGetMs();
    while ((int32_t)(ExeTimeGetMs() - startMs) < (int32_t)(seconds * 1000))
        EventPump(ExeTimeGetMs(), 1);
    uint64_t wallUs = OsTimeCounterToUs(OsTimeGetCounter() - start);
    const uint64_t cpuUs = ThreadCpuUs() - cpuBefore;
    EventQuit();
    while (EvtContextCount())
        EventPump(ExeTimeGetMs(), 1);
    EventSetHooks(nullptr);
    EventResetForTests();
    double meanMs = s_frames > 1
                        ? (double)OsTimeCounterToUs(s_lastCounter - s_firstCounter) / 1000.0 / (double)(s_frames - 1)
                        : 0.0;
    printf("frames %llu in %u s: mean frame period %.3f ms (target %.3f ms), longest %.3f ms, "
           "the pacing thread used %.2f%% of a core\n",
           (unsigned long long)s_frames, seconds, meanMs, 1000.0 / 60.0, (double)s_longestUs / 1000.0,
           wallUs ? 100.0 * (double)cpuUs / (double)wallUs : 0.0);
}

} // namespace

} // namespace EvtPaceCommandLocal
