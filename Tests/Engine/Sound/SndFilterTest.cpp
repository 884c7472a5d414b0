// The sound filter: the smoothed level of loud and quiet PCM, the ring read behind the
// write index, misuse, and the chain's reference counting.
#include "Engine/Sound/SndLocal.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SndFilterTestLocal {

namespace {

const SndWaveFormat kMono44k = {1, 1, 44100, 88200, 2, 16, 0};

struct FilterDeleter {
    void operator()(SndFilter* f) const { SndFilterChainRelease(f); }
};
using FilterPtr = std::unique_ptr<SndFilter, FilterDeleter>;

FilterPtr MakeFilter(uint32_t ringSize) {
    FilterPtr filter(SndFilterCreate(0));
    SndFilterInit(filter.get(), &kMono44k, ringSize);
    return filter;
}

void Feed(SndFilter* filter, int16_t value, uint32_t samples) {
    std::vector<int16_t> pcm(samples, value);
    SndFilterProcess(filter, pcm.data(), samples * 2);
}

TEST(SndFilterTest, FullScaleReachesTheCapAndSilenceBringsItDownGently) {
    FilterPtr filter = MakeFilter(4000);
    float level = -1.0f;
    SndFilterGetLevel(filter.get(), &level);
    EXPECT_EQ(level, 0.0f) << "before any data: the level";

    Feed(filter.get(), 32767, 44100);
    EXPECT_FLOAT_EQ(filter->m_level, 0.4f);
    Feed(filter.get(), 32767, 44100);
    EXPECT_FLOAT_EQ(filter->m_level, 0.4f) << "stays at the cap";

    // Silence: each finished block may pull the level down by no more than the
    // acceleration limit on top of the velocity it had.
    float previous = filter->m_level;
    float velocity = 0.0f;
    for (int block = 0; block < 200; ++block) {
        Feed(filter.get(), 0, 44);
        float v = filter->m_level - previous;
        if (filter->m_level > 0.0f) {
            EXPECT_GE(v - velocity, -0.00004f - 1e-7f) << "block " << block;
        }
        velocity = v;
        previous = filter->m_level;
    }
    EXPECT_LT(filter->m_level, 0.4f);
}

TEST(SndFilterTest, ReadsFollowTheRingAndStopAtTheWriteIndex) {
    FilterPtr filter = MakeFilter(1000);
    Feed(filter.get(), 16384, 44 * 210 + 1); // 210 finished blocks
    ASSERT_EQ(filter->m_writeIndex, 210u);
    ASSERT_EQ(filter->m_readIndex, 200u);
    float level = -1.0f;
    SndFilterGetLevel(filter.get(), &level);
    EXPECT_EQ(level, filter->m_level) << "step 0 gives the level itself";

    SndFilterChainSetStep(filter.get(), 3);
    SndFilterGetLevel(filter.get(), &level);
    EXPECT_EQ(level, filter->m_ring[200]);
    EXPECT_EQ(filter->m_readIndex, 203u);
    SndFilterChainSetStep(filter.get(), 50);
    SndFilterGetLevel(filter.get(), &level);
    EXPECT_EQ(filter->m_readIndex, 210u) << "stops at the write index";
    SndFilterGetLevel(filter.get(), &level);
    EXPECT_EQ(level, 0.0f) << "nothing new to read";

    SndFilterChainReset(filter.get());
    EXPECT_EQ(filter->m_readIndex, 200u);
}

TEST(SndFilterTest, ShortRingsAndMissingRingsStayInside) {
    // A ring shorter than the read start would put the read index outside it.
    FilterPtr shortRing = MakeFilter(64);
    EXPECT_LT(shortRing->m_readIndex, 64u);
    Feed(shortRing.get(), 1000, 44 * 500);
    SndFilterChainSetStep(shortRing.get(), 7);
    float level;
    for (int i = 0; i < 100; ++i)
        SndFilterGetLevel(shortRing.get(), &level);
    EXPECT_LT(shortRing->m_readIndex, 64u);

    FilterPtr empty = MakeFilter(0);
    Feed(empty.get(), 1000, 4410);
    SndFilterChainSetStep(empty.get(), 7);
    SndFilterGetLevel(empty.get(), &level);
    EXPECT_EQ(level, 0.0f);
}

TEST(SndFilterTest, MisuseIsReported) {
    AssertCapture capture;
    EXPECT_EQ(SndFilterCreate(1), nullptr);
    EXPECT_TRUE(capture.Saw("0"));
    FilterPtr filter(SndFilterCreate(0));
    SndFilterInit(filter.get(), nullptr, 100);
    EXPECT_TRUE(capture.Saw("wfx"));
}

TEST(SndFilterTest, ChainCountsLiveOnItsLastFilter) {
    SndFilter* head = SndFilterCreate(0);
    SndFilter* last = SndFilterCreate(0);
    head->m_next = last;
    SndFilterChainAddRef(head);
    EXPECT_EQ(last->m_refCount.load(), 2);
    EXPECT_EQ(head->m_refCount.load(), 1);
    SndFilterChainRelease(head);
    SndFilterChainRelease(head); // the last filter goes here (ASan sees a leak or a double free)
    head->m_next = nullptr;
    SndFilterChainRelease(head);
}

} // namespace

} // namespace SndFilterTestLocal
