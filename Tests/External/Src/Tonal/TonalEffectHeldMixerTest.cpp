// Parameter changes of the delay-line and transform effects made from the game
// thread while the mixer is inside a block: a change that touches a ring or the
// channel states waits for the block to end, the block in progress is mixed
// wholly with the old settings and the next one wholly with the new, and the
// DSP lock is free again afterwards.
#include "External/Src/Tonal/src/tonal_dsp_pitchshift.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TonalEffectHeldMixerTestLocal {

using namespace Tonal;

namespace {

// Stands in for the mixer thread: takes the DSP lock for one block as the
// mixer does, mixes its first half, then stays inside until let go before
// mixing the second half and leaving.
class HeldMixer {
public:
    HeldMixer(SystemI* system, std::function<void(int half)> mix) {
        m_thread = std::thread([this, system, mix] {
            system->m_dspLock.enter();
            mix(0);
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                m_inside = true;
                m_changed.notify_all();
                m_changed.wait(hold, [this] { return m_letGo; });
            }
            mix(1);
            system->m_dspLock.leave();
        });
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [this] { return m_inside; });
    }
    void letGo() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_letGo = false;
};

// True when a thread other than the caller gets the DSP lock at once.
bool dspLockIsFree(SystemI* system) {
    bool free = false;
    std::thread other([&] {
        free = criticalSectionTryEnter(system->m_dspLock.m_section);
        if (free)
            criticalSectionLeave(system->m_dspLock.m_section);
    });
    other.join();
    return free;
}

class TonalHeldMixer : public TonalEffectTest {
protected:
    static constexpr unsigned int kFrames = 512;

    // Runs `frames` frames of `in` through `u` in blocks of kFrames.
    static void mix(DSPI* u, const float* in, float* out, unsigned int frames) {
        for (unsigned int at = 0; at < frames; at += kFrames)
            ASSERT_EQ(TONAL_OK, run(u, in + (size_t)at * kChannels, out + (size_t)at * kChannels,
                                    std::min(kFrames, frames - at), kChannels));
    }
};

struct Change {
    const char* name;
    int type;
    int index;
    float value;
};

const Change kChanges[] = {
    {"echo delay", 6, 0, 250.0f},        {"echo max channels", 6, 2, 1.0f}, {"IT echo left delay", 16, 2, 250.0f},
    {"IT echo feedback", 16, 1, 80.0f},  {"chorus delay", 12, 4, 20.0f},    {"chorus rate", 12, 5, 3.0f},
    {"flange depth", 7, 2, 0.5f},        {"flange rate", 7, 3, 2.0f},       {"pitch FFT size", 11, 1, 2048.0f},
    {"pitch max channels", 11, 3, 1.0f},
};

TEST_F(TonalHeldMixer, AChangeWaitsForTheBlockInProgressAndTheNextBlockSeesAllOfIt) {
    const unsigned int history = 8192, after = 8192;
    const std::vector<float> in = busy(history + 2 * kFrames + after, kChannels, 7);
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.name);
        // `u` is changed while the mixer is inside a block, `ref` between blocks.
        DSPI* u = effect(c.type);
        DSPI* ref = effect(c.type);
        ASSERT_TRUE(u && ref);
        std::vector<float> got(in.size(), 0.0f), want(in.size(), 0.0f);
        mix(u, in.data(), got.data(), history);
        mix(ref, in.data(), want.data(), history);

        // The block in progress, in two halves, around the change.
        const size_t half = (size_t)kFrames * kChannels;
        const float* blockIn = in.data() + (size_t)history * kChannels;
        float* blockOut = got.data() + (size_t)history * kChannels;
        std::atomic<bool> done{false};
        std::thread game;
        {
            HeldMixer mixer(m_system, [&](int part) {
                mix(u, blockIn + part * half, blockOut + part * half, kFrames);
                if (part == 0) {
                    game = std::thread([&] {
                        EXPECT_EQ(TONAL_OK, u->setParameter(c.index, c.value));
                        done = true;
                    });
                }
            });
            // However long the mixer stays inside, the change does not land.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(done.load()) << "the change went ahead inside the block";
            mixer.letGo();
        }
        game.join();
        EXPECT_TRUE(done.load());
        EXPECT_TRUE(dspLockIsFree(m_system));

        mix(ref, blockIn, want.data() + (size_t)history * kChannels, 2 * kFrames);
        ASSERT_EQ(TONAL_OK, ref->setParameter(c.index, c.value));
        const size_t rest = (size_t)(history + 2 * kFrames) * kChannels;
        mix(u, in.data() + rest, got.data() + rest, after);
        mix(ref, in.data() + rest, want.data() + rest, after);
        EXPECT_EQ(want, got);
    }
}

// The pitch shifter takes the lock at most once a change however many of its
// conditions ask for it; whatever the path, another thread gets the lock after.
TEST_F(TonalHeldMixer, ThePitchShifterLeavesTheLockFreeAfterEveryChange) {
    DSPI* u = effect(11);
    ASSERT_NE(nullptr, u);
    const struct {
        int index;
        float value;
    } steps[] = {
        {0, 1.5f}, {0, 1.5f}, {1, 2048.0f}, {1, 2048.0f}, {1, 300.0f}, {2, 8.0f},   {3, 1.0f},
        {3, 1.0f}, {3, 0.0f}, {1, 4096.0f}, {3, 3.0f},    {0, 0.5f},   {1, 256.0f},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(TONAL_OK, u->setParameter(s.index, s.value));
        EXPECT_TRUE(dspLockIsFree(m_system)) << s.index << " " << s.value;
    }
    // The failure paths too: a failed state allocation, then a frame-size
    // change without states.
    EXPECT_EQ(TONAL_ERR_MEMORY, setWithoutMemory(u, 3, 2.0f));
    EXPECT_TRUE(dspLockIsFree(m_system));
    EXPECT_EQ(TONAL_ERR_INVALID_HANDLE, u->setParameter(1, 1024.0f));
    EXPECT_TRUE(dspLockIsFree(m_system));
}

} // namespace

} // namespace TonalEffectHeldMixerTestLocal
