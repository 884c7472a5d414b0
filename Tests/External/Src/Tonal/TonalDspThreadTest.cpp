// The DSP network across threads: the lock-rank check, and a game thread
// editing while a mixer thread runs passes back to back.
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include <chrono>
#include <random>
#include <stdio.h>
#include <thread>
#include <unistd.h>

namespace TonalDspThreadTestLocal {

using namespace Tonal;

namespace {

// Two tests exercise the DSP locks and live network edits. The first takes the system's locks on
// one thread, in and against rank order, and reads the (taken, held) pairs that a hook leaves in a
// shared list. The second builds a small graph, then lets a mixer thread flush queued edits and
// mix under both locks while the test thread changes connections at random; atomics carry the
// mixer's verdicts back and are read after the join. A thread-local flag ties the allocation
// counters to the pass itself, and a watchdog bounds the running time.
std::vector<std::pair<int, int>> s_rankReports;
void recordRank(int taken, int held) {
    s_rankReports.push_back({taken, held});
}

// Ends the process when a test does not finish in time, so a deadlock fails
// the run instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              for (int i = 0; i < seconds * 10 && !m_done.load(); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              if (!m_done.load()) {
                  fprintf(stderr, "watchdog: the DSP threads did not finish (deadlock?)\n");
                  // _exit skips destructors and exit handlers, which could themselves wait on the
                  // stuck threads.
                  _exit(3);
              }
          }) {}
    ~Watchdog() {
        // The flag must be set before the join, or the join would wait out the full limit and the
        // process would end.
        m_done = true;
        m_thread.join();
    }

private:
    // Declared before m_thread, so it is initialised before the thread that polls it starts.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Per thread, so edits that allocate on the game thread during a pass are not counted.
thread_local bool t_inPass;
std::atomic<int> s_passAllocs;
void* countingAlloc(unsigned int bytes, unsigned int) {
    if (t_inPass)
        s_passAllocs.fetch_add(1);
    return malloc(bytes);
}
void* countingRealloc(void* block, unsigned int bytes, unsigned int) {
    if (t_inPass)
        s_passAllocs.fetch_add(1);
    return realloc(block, bytes);
}
void plainFree(void* block, unsigned int) {
    free(block);
}

} // namespace

using TonalDspThreads = TonalDspTest;

TEST_F(TonalDspThreads, LockRankCheckReportsAnInversion) {
    s_rankReports.clear();
    lockRankSetHook(recordRank);
    m_system->lockDSP();
    m_system->m_dspLock.enter();
    m_system->m_dspRequestLock.enter();
    m_system->m_dspRequestLock.enter(); // re-entry is fine
    EXPECT_TRUE(s_rankReports.empty());
    m_system->m_dspLock.enter(); // already held, but below a held lock
    m_system->m_dspLock.leave();
    m_system->m_dspRequestLock.leave();
    m_system->m_dspRequestLock.leave();
    m_system->m_dspLock.leave();
    m_system->unlockDSP();
    ASSERT_EQ(1u, s_rankReports.size());
    // Taken comes first, held second: re-entering the DSP lock under the request lock gives (DSP,
    // DSP_REQUEST), even though this thread owns it already.
    EXPECT_EQ(TONAL_LOCK_RANK_DSP, s_rankReports[0].first);
    EXPECT_EQ(TONAL_LOCK_RANK_DSP_REQUEST, s_rankReports[0].second);

    // The locks taken above are free again, so lockDSP under the request lock alone brings the
    // count from one to two.
    m_system->m_dspRequestLock.enter();
    m_system->lockDSP();
    m_system->unlockDSP();
    m_system->m_dspRequestLock.leave();
    EXPECT_EQ(2u, s_rankReports.size());
    lockRankSetHook(TonalLockRankHook);
}

TEST_F(TonalDspThreads, GameThreadEditsWhileTheMixerMixes) {
    Watchdog watchdog(120);
    constexpr int kGenerators = 6;
    constexpr int kMids = 3;
    DSPI* gens[kGenerators];
    DSPI* mids[kMids];
    DSPI* inserts[2];
    // The values are 1, 2, 4, 8, 16 and 32: heard once each they sum to 63, which a float holds
    // exactly.
    for (int i = 0; i < kGenerators; ++i)
        gens[i] = generator((float)(1 << i));
    for (int i = 0; i < kMids; ++i) {
        mids[i] = sink("mid");
        ASSERT_EQ(TONAL_OK, m_head->connect(mids[i], true, nullptr, nullptr, true));
    }
    for (auto& ins : inserts)
        ins = sink("insert");
    for (int i = 0; i < kGenerators; ++i)
        ASSERT_EQ(TONAL_OK, mids[i % kMids]->connect(gens[i], true, nullptr, nullptr, true));

    const MemoryTestCallbacks counting = {countingAlloc, countingRealloc, plainFree, nullptr};
    // Swapped in before the mixer starts and out after it has joined, so no pass sees the
    // callbacks change.
    memoryTestSetCallbacks(&counting);
    s_passAllocs = 0;

    std::atomic<bool> stop{false};
    std::atomic<int> badPasses{0};
    std::atomic<int> passes{0};
    std::thread mixer([&] {
        std::vector<float> out(kBlock * kChannels);
        while (!stop.load()) {
            m_system->lockDSP();
            m_system->m_dspLock.enter();
            // Queued edits are applied before the flag goes up, so their allocations do not count
            // against the pass.
            m_system->flushDSPRequests(false);
            t_inPass = true;
            unsigned int length = kBlock;
            int result = m_system->mixDSPPass(m_head, out.data(), &length, 2);
            t_inPass = false;
            m_system->m_dspLock.leave();
            m_system->unlockDSP();
            // Generators write constants: a whole pass is one value, a sum of
            // powers of two (a generator fed twice counts twice).
            const float v = out[0];
            // Exact comparison works because small integers have no rounding in a float; a NaN
            // fails v >= 0.
            bool good = result == TONAL_OK && length == kBlock && v >= 0 && v == std::floor(v) && v < 4096;
            for (float s : out)
                good = good && s == v;
            if (!good)
                badPasses.fetch_add(1);
            passes.fetch_add(1);
        }
    });

    std::mt19937 random(1234);
    auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int edits = 0;
    // The edits' results are dropped, since a random one may ask to cut a link that is not there;
    // the passes are the judge.
    while (std::chrono::steady_clock::now() < end) {
        DSPI* g = gens[pick(kGenerators)];
        DSPI* mid = mids[pick(kMids)];
        DSPI* ins = inserts[pick(2)];
        switch (pick(9)) {
            case 0:
                mid->connect(g, true, nullptr, nullptr, true);
                break;
            case 1:
                mid->connectQueued(g, true, nullptr, nullptr);
                break;
            case 2:
                mid->disconnect(g, nullptr, true);
                break;
            case 3:
                g->disconnectAllQueued(false, true);
                break;
            case 4:
                mid->insertInput(ins, pick(3), nullptr, true);
                ins->setActive(true);
                break;
            case 5:
                mid->insertInputQueued(ins, pick(3), nullptr, nullptr);
                break;
            case 6:
                ins->remove(true);
                break;
            case 7:
                mid->disconnectQueued(g);
                break;
            case 8: {
                // Release a generator and put a new one in its place.
                int i = pick(kGenerators);
                // Read before the release, while the unit still exists. The successor keeps the
                // same power of two, and gens[i] is replaced before another pick can use it.
                float value = info(gens[i])->value;
                releaseUnit(gens[i]);
                gens[i] = generator(value);
                mids[pick(kMids)]->connectQueued(gens[i], true, nullptr, nullptr);
                break;
            }
        }
        ++edits;
    }
    stop = true;
    mixer.join();
    memoryTestSetCallbacks(nullptr);
    // Without at least one pass, zero bad passes would prove nothing.
    EXPECT_GT(passes.load(), 0);
    EXPECT_GT(edits, 0);
    EXPECT_EQ(0, badPasses.load());
    EXPECT_EQ(0, s_passAllocs.load()) << "a pass allocated";
}

} // namespace TonalDspThreadTestLocal
