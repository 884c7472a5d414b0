// The SFX reverb: the engine's lines and taps, its allocation failures, its
// blocks against the float model, and the effect's properties, pending
// changes and speaker rules.
#include "External/Src/Tonal/src/tonal_dsp_sfxreverb.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalSfxReverbModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <math.h>
#include <string.h>

namespace TonalEffectSfxReverbTestLocal {

using namespace Tonal;

namespace {

class TonalSfxReverb : public TonalEffectTest {
protected:
    static constexpr unsigned int kFrames = 256;

    void SetUp() override {
        TonalEffectTest::SetUp();
        m_system->m_dspBlockLength = kFrames;
    }
    DSPI* sfx() { return effect(18); }
    static SfxReverbEffect* of(DSPI* u) { return stateOf<SfxReverbEffect>(u); }
    // The engine as `init` leaves it at 48 kHz, for its starting values.
    TonalModel::SfxBlockModel modelFromStart() {
        ASfxDsp fresh;
        memset(&fresh, 0, sizeof(fresh));
        EXPECT_EQ(0, fresh.init(48000));
        TonalModel::SfxBlockModel m(48000);
        m.started = true;
        m.last = TonalModel::sfxTargetsOf(fresh);
        fresh.release();
        return m;
    }
    static void expectBlock(const std::vector<float>& want, const std::vector<float>& got, int block) {
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(want[i], got[i]) << "block " << block << " sample " << i;
    }
    // Renders `blocks` blocks of an impulse at 48 kHz and gives the left channel.
    std::vector<float> impulse(DSPI* u, int blocks, int channels = 2) {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> in((size_t)kFrames * channels, 0.0f);
            if (b == 0)
                in[0] = 1.0f;
            const std::vector<float> out = run(u, in, channels);
            for (unsigned int f = 0; f < kFrames; ++f)
                left.push_back(out[(size_t)f * channels]);
        }
        return left;
    }
};

// ---- engine lines ----

TEST(TonalSfxEngine, NextPowerOfTwoDoublesExactPowers) {
    const int cases[][2] = {{1024, 2048}, {1000, 1024}, {1, 2}, {1025, 2048}, {2047, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], asfxNextPow2(c[0])) << c[0];
}

TEST_F(TonalSfxReverb, LinesAreSizedFromTheRateAndTheirLongestDelay) {
    for (int rate : {44100, 48000, 22050}) {
        ASfxDsp d;
        memset(&d, 0, sizeof(d));
        ASSERT_EQ(0, d.init(rate));
        auto alloc = [&](double seconds) { return asfxNextPow2((int)(rate * seconds) + 1); };
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(alloc(0.061 * pow(1.32, j)), d.m_lines[j].allocLength) << rate << " line " << j;
        EXPECT_EQ(alloc(0.0187 * pow(1.29, 6) + 0.4), d.m_preLength) << rate;
        EXPECT_EQ(alloc(0.0059), d.m_allpass[0].allocLength) << rate;
        EXPECT_EQ(alloc(0.0077), d.m_allpass[1].allocLength) << rate;
        EXPECT_EQ(alloc(0.005 * pow(1.59, 6)), d.m_earlyLength) << rate;
        d.release();
    }
}

TEST_F(TonalSfxReverb, DensityAndDelaysSetTapsAndLineLengths) {
    DSPI* u = sfx();
    ASfxDsp& d = of(u)->engine;
    const int rate = 48000;
    for (float density : {0.0f, 100.0f, 40.0f}) {
        ASSERT_EQ(TONAL_OK, u->setParameter(11, density));
        run(u, busy(kFrames, 2), 2);
        const double base = density == 0.0f ? 0.0061 : density == 100.0f ? 0.061 : 0.061 * (0.9 * 0.064 + 0.1);
        for (int j = 0; j < 8; ++j) {
            const double t = base * pow(1.32, j);
            EXPECT_NEAR(t, d.m_lines[j].time, 1e-6) << density << " line " << j;
            EXPECT_EQ((int)(rate * (double)d.m_lines[j].time + 0.5), d.m_lines[j].length) << j;
            EXPECT_NEAR(rate * t, d.m_lines[j].length, 1.0) << j;
            EXPECT_EQ((int)(0.0015 * rate * pow(1.47, j) + 0.5), d.m_lines[j].outLength) << j;
        }
    }
    ASSERT_EQ(TONAL_OK, u->setParameter(7, 0.1f));
    ASSERT_EQ(TONAL_OK, u->setParameter(9, 0.05f));
    run(u, busy(kFrames, 2), 2);
    EXPECT_EQ((int)(0.1f * rate), d.m_taps[0].length);
    EXPECT_NEAR(rate * 0.15, d.m_taps[1].length, 1.0);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(rate * (0.15 + 0.0187 * pow(1.29, i)), d.m_taps[2 + i].length, 1.0) << i;
    // The shortest delays still read at least one sample back.
    ASSERT_EQ(TONAL_OK, u->setParameter(7, 0.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(9, 0.0f));
    run(u, busy(kFrames, 2), 2);
    EXPECT_EQ(1, d.m_taps[0].length);
    EXPECT_EQ(1, d.m_taps[1].length);
}

// A tap of 1 returns the sample written this frame, of D the one D - 1 frames
// earlier: with only the early path open and all-passes and early taps fed by
// an impulse, the first early term appears at the tap's delay.
TEST_F(TonalSfxReverb, ATapOfDSamplesReadsTheSampleWrittenDMinusOneFramesEarlier) {
    for (int length : {1, 2, 37}) {
        ASfxDsp d;
        memset(&d, 0, sizeof(d));
        ASSERT_EQ(0, d.init(48000));
        ASSERT_TRUE(d.setMonoLength(64));
        d.m_hfCoef.target = d.m_hfCoef.last = 1.0f; // no input filtering
        d.m_reflectionsGain.target = d.m_reflectionsGain.last = 1.0f;
        d.m_reverbGain.target = d.m_reverbGain.last = 0.0f;
        d.m_taps[0].length = d.m_taps[0].lastLength = length;
        std::vector<float> in(64, 0.0f), out(64, 0.0f);
        in[0] = 1.0f;
        d.process(in.data(), out.data(), 1, 64, 48000, 0.0f, 1);
        // e[0] is heard on channel 0 (8 early terms on one channel): the
        // all-pass's direct part -0.63 x the tap's output.
        int first = -1;
        for (int f = 0; f < 64 && first < 0; ++f)
            if (fabsf(out[f]) > 0.1f)
                first = f;
        EXPECT_EQ(length - 1, first) << length;
        d.release();
    }
}

TEST_F(TonalSfxReverb, AnAllocationFailureAtEachKindAnswersItsCodeAndReleaseFreesTheRest) {
    // Allocation order in init: 8 late lines, the pre-delay, 2 all-passes, the early line.
    const struct {
        int failAt;
        int code;
    } cases[] = {{1, ASFX_ERR_LATE},     {8, ASFX_ERR_LATE},     {9, ASFX_ERR_PREDELAY},
                 {10, ASFX_ERR_ALLPASS}, {11, ASFX_ERR_ALLPASS}, {12, ASFX_ERR_EARLY}};
    for (const auto& c : cases) {
        MemorySeam::install();
        MemorySeam::failAt = c.failAt;
        ASfxDsp d;
        memset(&d, 0, sizeof(d));
        EXPECT_EQ(c.code, d.init(48000)) << c.failAt;
        const int allocated = MemorySeam::allocs - 1;
        d.release();
        EXPECT_EQ(allocated, MemorySeam::frees.load()) << c.failAt;
        MemorySeam::uninstall();
    }
    // The effect answers any of them, and a missing mono buffer, as out of
    // memory, and leaves nothing allocated behind.
    MemorySeam::install();
    DSPI* whole = nullptr;
    ASSERT_EQ(TONAL_OK, m_system->createDSPByType(18, &whole));
    const int needed = MemorySeam::allocs;
    MemorySeam::uninstall();
    whole->release(true);
    for (int failAt = 1; failAt <= needed; ++failAt) {
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        DSPI* u = nullptr;
        EXPECT_EQ(TONAL_ERR_MEMORY, m_system->createDSPByType(18, &u)) << failAt;
        EXPECT_EQ(nullptr, u);
        EXPECT_EQ(MemorySeam::allocs - 1, MemorySeam::frees.load()) << "everything made is freed " << failAt;
        MemorySeam::uninstall();
    }
}

// ---- engine blocks ----

TEST_F(TonalSfxReverb, UnflaggedChannelsAreBitIdenticalAndTermsSpreadOverTheChannels) {
    // Three channels: each carries early and late terms of lines k and k + 3.
    DSPI* u = sfx();
    u->m_state.speakerMask = 0b101;
    ASSERT_EQ(TONAL_OK, u->setParameter(6, 0.0f)); // reflections on
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.0f)); // room on
    TonalModel::SfxBlockModel m = modelFromStart();
    for (int b = 0; b < 6; ++b) {
        const std::vector<float> in = busy(kFrames, 3, (uint32_t)b + 3);
        const std::vector<float> got = run(u, in, 3);
        std::vector<float> want(in.size());
        m.block(TonalModel::sfxTargetsOf(of(u)->engine), in.data(), want.data(), 3, kFrames, of(u)->dryGain, 0b101);
        expectBlock(want, got, b);
        for (unsigned int f = 0; f < kFrames; ++f)
            ASSERT_EQ(in[f * 3 + 1], got[f * 3 + 1]);
    }
    // Lines 6 and 7 are not heard, nor those of the unflagged channel:
    // their output taps are never read.
    ASfxDsp& d = of(u)->engine;
    int write[8];
    for (int j = 0; j < 8; ++j)
        write[j] = d.m_lines[j].write;
    run(u, busy(kFrames, 3, 99), 3);
    for (int j = 0; j < 8; ++j) {
        const ASfxLate& l = d.m_lines[j];
        const int start = (write[j] + l.outLength - 1) & l.mask;
        const bool heard = j < 6 && j % 3 != 1; // lines of channels 0 and 2
        EXPECT_EQ(heard ? ((start - (int)kFrames) & l.mask) : start, l.outRead) << "line " << j;
    }
}

TEST_F(TonalSfxReverb, MoreThanEightChannelsCarryTheDryPartOnly) {
    DSPI* u = sfx();
    ASSERT_EQ(TONAL_OK, u->setParameter(0, -600.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(6, 0.0f));
    const float dry = (float)pow(10.0, -600.0 * 0.0005);
    for (int b = 0; b < 4; ++b) {
        const std::vector<float> in = busy(kFrames, 10, (uint32_t)b);
        const std::vector<float> out = run(u, in, 10);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(dry * in[i], out[i]) << i;
    }
}

TEST_F(TonalSfxReverb, AMovedReflectionsTapCrossFadesOverOneBlock) {
    ASfxDsp d;
    memset(&d, 0, sizeof(d));
    ASSERT_EQ(0, d.init(48000));
    ASSERT_TRUE(d.setMonoLength(64));
    d.m_hfCoef.target = d.m_hfCoef.last = 1.0f;
    d.m_reflectionsGain.target = d.m_reflectionsGain.last = 1.0f;
    d.m_reverbGain.target = d.m_reverbGain.last = 0.0f;
    d.m_taps[0].length = d.m_taps[0].lastLength = 10;
    // A ramp as input so that each delay reads a distinct value.
    std::vector<float> in(64), out(64);
    for (int f = 0; f < 64; ++f)
        in[f] = (float)(f + 1);
    d.process(in.data(), out.data(), 1, 64, 48000, 0.0f, 0); // fill the line, nothing heard
    d.m_taps[0].length = 20;
    for (int f = 0; f < 64; ++f)
        in[f] = (float)(65 + f);
    const int write = d.m_preWrite;
    d.process(in.data(), out.data(), 1, 64, 48000, 0.0f, 0);
    EXPECT_EQ(20, d.m_taps[0].lastLength);
    EXPECT_EQ(1, d.m_taps[0].moved);
    EXPECT_EQ((write + 10 - 1 - 64) & d.m_preMask, d.m_taps[0].previousRead) << "the old tap ran the whole block";
    EXPECT_EQ((write + 20 - 1 - 64) & d.m_preMask, d.m_taps[0].read);
    d.process(in.data(), out.data(), 1, 64, 48000, 0.0f, 0);
    EXPECT_EQ(0, d.m_taps[0].moved) << "the next block reads only the new tap";
    d.release();
}

TEST_F(TonalSfxReverb, BlocksFollowTheModelThroughRandomPropertyChanges) {
    for (int channels : {1, 2, 6, 8, 5}) {
        DSPI* u = sfx();
        const unsigned int mask = channels == 5 ? 0b10111u : 0xFFFFu;
        u->m_state.speakerMask = (unsigned short)mask;
        TonalModel::SfxBlockModel m = modelFromStart();
        uint32_t seed = 12345u + (uint32_t)channels;
        auto rnd = [&] {
            seed = seed * 1664525u + 1013904223u;
            return (float)(seed >> 8) / 16777216.0f;
        };
        for (int b = 0; b < 24; ++b) {
            // A few properties change before most blocks, within their ranges.
            const int changes = (int)(rnd() * 4.0f);
            for (int c = 0; c < changes; ++c) {
                const int index = (int)(rnd() * 15.0f) % 15;
                const DSPParameterDesc& pd = u->m_description.paramDesc[index];
                const float v = pd.min + rnd() * (pd.max - pd.min);
                ASSERT_EQ(TONAL_OK, u->setParameter(index, v));
            }
            const std::vector<float> in = busy(kFrames, channels, (uint32_t)(b * 7 + channels));
            const std::vector<float> got = run(u, in, channels);
            std::vector<float> want(in.size());
            m.block(TonalModel::sfxTargetsOf(of(u)->engine), in.data(), want.data(), channels, kFrames, of(u)->dryGain,
                    mask);
            expectBlock(want, got, b);
        }
    }
}

// ---- effect properties ----

TEST_F(TonalSfxReverb, PropertiesBecomeTheTargetsTheFormulasGive) {
    DSPI* u = sfx();
    const float set[15] = {-300, -1200, -700, 2, 3.5f, 0.6f, -400, 0.05f, 300, 0.03f, 70, 60, 3000, -900, 150};
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(TONAL_OK, u->setParameter(i, set[i]));
    run(u, busy(kFrames, 2), 2);
    const ASfxDsp& d = of(u)->engine;
    const double rate = 48000;
    double gains[8];
    for (int j = 0; j < 8; ++j) {
        const double t = TonalModel::sfxLineTime(60, j);
        gains[j] = TonalModel::sfxDecayGain(t, 3.5);
        EXPECT_NEAR(gains[j], d.m_lines[j].gain, 1e-5) << j;
        EXPECT_NEAR(TonalModel::sfxDamping(t, 3.5, 0.6, 3000, rate), d.m_lines[j].damp, 1e-5) << j;
    }
    EXPECT_NEAR(TonalModel::sfxReflectionsGain(-1200, -400), d.m_reflectionsGain.target, 1e-6);
    EXPECT_NEAR(TonalModel::sfxReverbGain(-1200, 300, gains), d.m_reverbGain.target, 1e-6);
    const double theta = 0.7 * M_PI / 4.0;
    EXPECT_NEAR(tan(theta), d.m_diffusionTan.target, 1e-6);
    EXPECT_NEAR(pow(cos(theta), 3), d.m_diffusionGain.target, 1e-6);
    EXPECT_NEAR(1.0 - TonalModel::sfxOnePole(pow(10.0, -700 / 4000.0), 3000, rate), d.m_hfCoef.target, 1e-6);
    const TonalModel::SfxShelf shelf = TonalModel::sfxLowShelf(-9.0, 150, rate);
    EXPECT_NEAR(shelf.b0, d.m_b0, 1e-5);
    EXPECT_NEAR(shelf.b1, d.m_b1, 1e-5);
    EXPECT_NEAR(shelf.b2, d.m_b2, 1e-5);
    EXPECT_NEAR(shelf.a1, d.m_a1, 1e-5);
    EXPECT_NEAR(shelf.a2, d.m_a2, 1e-5);
    EXPECT_EQ(-9.0f, d.m_roomLfDb);
}

// The input pair and the shelf measured with steady sines through the engine's
// own input stage (early path at gain 1 through a 1-sample tap, all-passes off).
TEST_F(TonalSfxReverb, TheInputStageReachesRoomHFAndRoomLFAtTheirReferences) {
    DSPI* u = sfx();
    ASSERT_EQ(TONAL_OK, u->setParameter(2, -1200.0f)); // room HF
    ASSERT_EQ(TONAL_OK, u->setParameter(12, 4000.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(13, -1200.0f)); // room LF: -12 dB
    ASSERT_EQ(TONAL_OK, u->setParameter(14, 200.0f));
    run(u, busy(kFrames, 1), 1);
    const ASfxDsp& fx = of(u)->engine;
    // The stage alone: y1, y2 then the shelf, as a filter of its own.
    auto gainAt = [&](double freq, bool shelf, bool poles) {
        float y1 = 0, y2 = 0, s1 = 0, s2 = 0;
        const float k = poles ? fx.m_hfCoef.target : 1.0f;
        double energy = 0;
        for (int n = 0; n < 48000; ++n) {
            float x = (float)sin(2 * M_PI * freq * n / 48000.0);
            y1 = (1 - k) * y1 + k * x;
            y2 = (1 - k) * y2 + k * y1;
            x = y2;
            if (shelf) {
                const float y = fx.m_b0 * x + s1;
                s1 = fx.m_a1 * y + fx.m_b1 * x + s2;
                s2 = fx.m_b2 * x + fx.m_a2 * y;
                x = y;
            }
            if (n >= 24000) // whole periods of every frequency measured
                energy += (double)x * x;
        }
        return 10.0 * log10(2.0 * energy / 24000.0);
    };
    EXPECT_NEAR(-12.0, gainAt(4000, false, true), 0.1) << "room HF at the HF reference";
    EXPECT_NEAR(0.0, gainAt(20, false, true), 0.1);
    EXPECT_NEAR(-12.0, gainAt(20, true, false), 0.3) << "room LF well below the LF reference";
    EXPECT_NEAR(0.0, gainAt(8000, true, false), 0.1) << "unchanged above it";
}

TEST_F(TonalSfxReverb, EveryPropertyIsClampedWhenApplied) {
    DSPI* u = sfx();
    const struct {
        int index;
        float set, stored;
    } cases[] = {{4, 0.05f, 0.1f},         {7, 0.5f, 0.3f},    {11, -5.0f, 0.0f},      {12, 10.0f, 20.0f},
                 {14, 5000.0f, 1000.0f},   {13, 100.0f, 0.0f}, {1, 5.0f, 0.0f},        {1, -20000.0f, -10000.0f},
                 {2, 10.0f, 0.0f},         {5, 3.0f, 2.0f},    {5, 0.0f, 0.1f},        {6, 2000.0f, 1000.0f},
                 {8, 3000.0f, 2000.0f},    {9, 0.5f, 0.1f},    {10, 150.0f, 100.0f},   {11, 120.0f, 100.0f},
                 {12, 30000.0f, 20000.0f}, {14, 1.0f, 20.0f},  {4, 20000.0f, 10000.0f}};
    for (const auto& c : cases) {
        // Straight to the callback: the unit layer's own clamp stays out of the way.
        ASSERT_EQ(TONAL_OK, u->m_description.setParameter(&u->m_state, c.index, c.set));
        run(u, busy(kFrames, 2), 2);
        float v = 0;
        text(u, c.index, &v);
        EXPECT_EQ(c.stored, v) << c.index << " set " << c.set;
    }
}

// ---- effect behaviour ----

TEST_F(TonalSfxReverb, ChangesReadBackOnlyAfterTheNextBlockButDryLevelActsAtOnce) {
    DSPI* u = sfx();
    float v = 0;
    ASSERT_EQ(TONAL_OK, u->setParameter(4, 2.5f));
    EXPECT_EQ("1.000000", text(u, 4, &v));
    run(u, busy(kFrames, 2), 2);
    EXPECT_EQ("2.500000", text(u, 4, &v));

    // Dry level: the very next block, whatever else is pending.
    ASSERT_EQ(TONAL_OK, u->setParameter(1, -10000.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(6, -10000.0f));
    run(u, std::vector<float>((size_t)kFrames * 2 * 40, 0.0f), 2); // let the tail fade
    ASSERT_EQ(TONAL_OK, u->setParameter(0, -2000.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(10, 30.0f));
    EXPECT_EQ("-2000.000000", text(u, 0));
    const std::vector<float> in = busy(kFrames, 2, 5);
    const std::vector<float> out = run(u, in, 2);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(0.1f * in[i], out[i], 1e-4f) << i;
}

TEST_F(TonalSfxReverb, RoomRolloffChangesNothingInTheOutput) {
    DSPI* a = sfx();
    DSPI* b = sfx();
    for (DSPI* u : {a, b}) {
        ASSERT_EQ(TONAL_OK, u->setParameter(1, -500.0f));
        ASSERT_EQ(TONAL_OK, u->setParameter(6, -300.0f));
    }
    ASSERT_EQ(TONAL_OK, b->setParameter(3, 7.0f));
    for (int blk = 0; blk < 8; ++blk) {
        const std::vector<float> in = busy(kFrames, 2, (uint32_t)blk);
        EXPECT_EQ(run(a, in, 2), run(b, in, 2)) << blk;
    }
    float v = 0;
    text(b, 3, &v);
    EXPECT_EQ(7.0f, v);
}

TEST_F(TonalSfxReverb, SwitchedOffChannelsCopyTheBlockAndTheNextStartsSilent) {
    DSPI* u = sfx();
    DSPI* fresh = sfx();
    for (DSPI* x : {u, fresh}) {
        ASSERT_EQ(TONAL_OK, x->setParameter(1, 0.0f));
        ASSERT_EQ(TONAL_OK, x->setParameter(6, 0.0f));
    }
    for (int blk = 0; blk < 4; ++blk)
        run(u, busy(kFrames, 2, (uint32_t)blk), 2);
    // The fresh unit applies its changes in its first block as well.
    run(fresh, std::vector<float>((size_t)kFrames * 2, 0.0f), 2);
    u->m_state.speakerMask = 0b100; // neither of the block's two channels
    const std::vector<float> in = busy(kFrames, 2, 77);
    EXPECT_EQ(in, run(u, in, 2));
    // Back on: lines start silent; the unit then sounds like one whose
    // lines were never fed (the ramps have settled on both).
    u->m_state.speakerMask = 0xFFFF;
    run(fresh, std::vector<float>((size_t)kFrames * 2, 0.0f), 2);
    for (int blk = 0; blk < 3; ++blk) {
        const std::vector<float> next = busy(kFrames, 2, 200u + (uint32_t)blk);
        EXPECT_EQ(run(fresh, next, 2), run(u, next, 2)) << blk;
    }
}

TEST_F(TonalSfxReverb, IntegersRoundHalvesAwayFromZeroAndIndex15Is37) {
    DSPI* u = sfx();
    const struct {
        int index;
        float set;
        const char* text;
    } cases[] = {
        {1, -1000.5f, "-1001"}, {1, -1000.4f, "-1000"}, {6, 500.5f, "501"}, {13, -0.5f, "-1"}, {8, -2.5f, "-3"}};
    for (const auto& c : cases) {
        ASSERT_EQ(TONAL_OK, u->m_description.setParameter(&u->m_state, c.index, c.set));
        run(u, busy(kFrames, 2), 2);
        EXPECT_EQ(c.text, text(u, c.index)) << c.index << " " << c.set;
    }
    float v = 0;
    char t[32] = {};
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->m_description.setParameter(&u->m_state, 15, 1.0f));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, u->m_description.getParameter(&u->m_state, 15, &v, t));
}

// A block longer than the system's block still fits the mono buffer.
TEST_F(TonalSfxReverb, ABlockLongerThanTheSystemBlockIsProcessedWholly) {
    DSPI* u = sfx();
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.0f));
    ASSERT_EQ(TONAL_OK, u->setParameter(6, 0.0f));
    const std::vector<float> out = run(u, busy(kFrames * 4, 2), 2);
    EXPECT_EQ(kFrames * 4, (unsigned int)of(u)->engine.m_monoLength);
    EXPECT_NE(-7.0f, out.back());
}

} // namespace

} // namespace TonalEffectSfxReverbTestLocal
