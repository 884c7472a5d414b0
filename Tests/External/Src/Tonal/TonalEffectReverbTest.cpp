// The comb and all-pass reverb: its blocks against the float model, the
// frozen tail, width and dry, which channels and sides run, mono blocks,
// the tail's end in exact zeros, and its parameter changes under the DSP lock.
#include "External/Src/Tonal/src/tonal_dsp_reverb.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"

#include <atomic>
#include <memory>
#include <cmath>
#include <string.h>
#include <thread>

namespace TonalEffectReverbTestLocal {

using namespace Tonal;

namespace {

class TonalEffectReverb : public TonalEffectTest {
protected:
    DSPI* reverb(std::initializer_list<float> parameters = {}) {
        DSPI* u = effect(13);
        int i = 0;
        for (float p : parameters)
            EXPECT_EQ(TONAL_OK, u->setParameter(i++, p));
        return u;
    }
    static double combEnergy(const FreeverbModel* m) {
        double e = 0;
        for (int i = 0; i < TONAL_REVERB_COMBS; ++i)
            for (const FreeverbComb* c : {&m->combL[i], &m->combR[i]})
                for (int k = 0; k < c->length; ++k)
                    e += (double)c->buffer[k] * c->buffer[k];
        return e;
    }
};

TEST_F(TonalEffectReverb, BlocksFollowTheModelThroughParameterChanges) {
    DSPI* u = reverb();
    TonalModel::Freeverb m;
    struct Setting {
        float room, damp, wet, dry, width, mode;
    } settings[] = {{0.5f, 0.5f, 0.33f, 0.66f, 1.0f, 0},
                    {0.9f, 0.1f, 0.8f, 0.2f, 0.3f, 0},
                    {0.9f, 0.1f, 0.8f, 0.2f, 0.3f, 1},
                    {0.2f, 0.9f, 0.5f, 1.0f, 0.0f, 0}};
    int block = 0;
    for (const Setting& s : settings) {
        const float values[] = {s.room, s.damp, s.wet, s.dry, s.width, s.mode};
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(TONAL_OK, u->setParameter(i, values[i]));
        m.set(s.room, s.damp, s.wet, s.dry, s.width, s.mode >= 0.5f);
        for (int b = 0; b < 20; ++b, ++block) {
            const std::vector<float> in = busy(512, 2, (uint32_t)block);
            const std::vector<float> got = run(u, in, 2);
            for (size_t f = 0; f < 512; ++f) {
                float l = 0, r = 0;
                m.frame(in[f * 2], in[f * 2 + 1], true, true, &l, &r);
                ASSERT_EQ(l, got[f * 2]) << "block " << block << " frame " << f;
                ASSERT_EQ(r, got[f * 2 + 1]) << "block " << block << " frame " << f;
            }
        }
    }
}

// Frozen: no new input, combs at feedback 1 without damping: for ten seconds
// the comb buffers circulate unchanged. Back to normal, the room size and
// damping return and nothing was cleared.
TEST_F(TonalEffectReverb, FreezeHoldsTheTailAndLetsGo) {
    DSPI* u = reverb({0.6f, 0.3f});
    const FreeverbModel* s = stateOf<FreeverbModel>(u);
    run(u, busy(48000, 2), 2);
    const double energy = combEnergy(s);
    ASSERT_GT(energy, 0.0);
    ASSERT_EQ(TONAL_OK, u->setParameter(5, 1.0f));
    EXPECT_EQ(0.0f, s->gain);
    EXPECT_EQ(1.0f, s->combL[3].feedback);
    EXPECT_EQ(0.0f, s->combR[5].damp1);
    EXPECT_EQ(1.0f, s->combR[5].damp2);
    EXPECT_EQ("FREEZE", text(u, 5));
    for (int second = 0; second < 10; ++second)
        run(u, busy(48000, 2, (uint32_t)second + 40), 2);
    EXPECT_EQ(energy, combEnergy(s));
    ASSERT_EQ(TONAL_OK, u->setParameter(5, 0.0f));
    EXPECT_EQ("NORMAL", text(u, 5));
    EXPECT_FLOAT_EQ(0.6f * 0.28f + 0.7f, s->combL[0].feedback);
    EXPECT_FLOAT_EQ(0.3f * 0.4f, s->combL[0].damp1);
    EXPECT_FLOAT_EQ(0.015f, s->gain);
    EXPECT_EQ(energy, combEnergy(s));
}

TEST_F(TonalEffectReverb, WidthAndDry) {
    DSPI* wide = reverb({0.5f, 0.5f, 0.5f, 0.66f, 1.0f});
    EXPECT_EQ(0.0f, stateOf<FreeverbModel>(wide)->wet2);
    EXPECT_FLOAT_EQ(1.32f, stateOf<FreeverbModel>(wide)->dry);
    float dry = 0.0f;
    EXPECT_EQ("0.66", text(wide, 3, &dry));
    EXPECT_FLOAT_EQ(0.66f, dry);
    DSPI* narrow = reverb({0.5f, 0.5f, 0.5f, 0.0f, 0.0f});
    const std::vector<float> out = run(narrow, busy(4096, 2), 2);
    bool heard = false;
    for (size_t f = 0; f < 4096; ++f) {
        ASSERT_EQ(out[f * 2], out[f * 2 + 1]) << f;
        heard |= out[f * 2] != 0.0f;
    }
    EXPECT_TRUE(heard);
}

// Channels past the first two pass; a side whose speaker bit is clear does
// not run and its channel is copied.
TEST_F(TonalEffectReverb, OnlyTheFlaggedSidesOfTheFirstTwoChannelsRun) {
    struct Case {
        int channels;
        unsigned short mask;
    } cases[] = {{4, 0xF}, {4, 0x1}, {2, 0x2}, {2, 0x0}, {3, 0xC}};
    for (const Case& c : cases) {
        DSPI* u = reverb();
        u->m_state.speakerMask = c.mask;
        TonalModel::Freeverb m;
        m.set(0.5f, 0.5f, 0.33f, 0.66f, 1.0f, false);
        const bool left = c.mask & 1, right = c.mask & 2;
        const std::vector<float> in = busy(3000, c.channels, 9);
        const std::vector<float> got = run(u, in, c.channels);
        for (size_t f = 0; f < 3000; ++f) {
            const float* x = &in[f * c.channels];
            float want[4] = {x[0], x[1], c.channels > 2 ? x[2] : 0.0f, c.channels > 3 ? x[3] : 0.0f};
            if (left || right)
                m.frame(x[0], x[1], left, right, &want[0], &want[1]);
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(want[ch], got[f * c.channels + ch])
                    << c.channels << " channels, mask " << c.mask << ", frame " << f << " channel " << ch;
        }
        const FreeverbModel* s = stateOf<FreeverbModel>(u);
        EXPECT_EQ(left, s->combL[0].position != 0);
        EXPECT_EQ(right, s->combR[0].position != 0);
    }
}

// A mono block is the stereo reverb of the same sample on both sides, of
// which only channel 0 is written; nothing outside the block is touched.
TEST_F(TonalEffectReverb, AMonoBlockIsChannel0OfTheDualMonoReverb) {
    DSPI* mono = reverb({0.7f, 0.2f, 0.6f, 0.4f, 0.5f});
    DSPI* stereo = reverb({0.7f, 0.2f, 0.6f, 0.4f, 0.5f});
    for (int b = 0; b < 10; ++b) {
        const std::vector<float> in = busy(300, 1, (uint32_t)b);
        std::vector<float> doubled(600);
        for (size_t i = 0; i < 300; ++i)
            doubled[i * 2] = doubled[i * 2 + 1] = in[i];
        // Exactly the block's size, so the address sanitizer sees any step outside.
        std::unique_ptr<float[]> out(new float[300]);
        ASSERT_EQ(TONAL_OK, run(mono, in.data(), out.get(), 300, 1));
        const std::vector<float> both = run(stereo, doubled, 2);
        for (size_t i = 0; i < 300; ++i)
            ASSERT_EQ(both[i * 2], out[i]) << "block " << b << " frame " << i;
    }
    mono->m_state.speakerMask = 0x2;
    const std::vector<float> in = busy(64, 1);
    EXPECT_EQ(in, run(mono, in, 1));
}

// After the input falls silent the tail ends in exact zeros, and no buffer or
// filter state ever holds a value whose exponent bits are all zero but 0.
TEST_F(TonalEffectReverb, TheTailEndsInExactZeros) {
    DSPI* u = reverb({0.0f, 0.2f});
    run(u, busy(24000, 2), 2);
    std::vector<float> silence(48000 * 2, 0.0f);
    std::vector<float> out;
    for (int second = 0; second < 12; ++second)
        out = run(u, silence, 2);
    for (float v : out)
        ASSERT_EQ(0.0f, v);
    const FreeverbModel* s = stateOf<FreeverbModel>(u);
    for (float v : s->buffers)
        ASSERT_TRUE(v == 0.0f || std::fpclassify(v) == FP_NORMAL) << v;
    for (int i = 0; i < TONAL_REVERB_COMBS; ++i)
        EXPECT_TRUE(s->combL[i].filterState == 0.0f && s->combR[i].filterState == 0.0f) << i;
}

TEST_F(TonalEffectReverb, TheBufferLengthsDoNotFollowTheRate) {
    const int combs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpasses[] = {556, 441, 341, 225};
    for (int rate : {44100, 48000, 22050}) {
        m_system->m_outputRate = rate;
        const FreeverbModel* s = stateOf<FreeverbModel>(reverb());
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(combs[i], s->combL[i].length) << rate;
            EXPECT_EQ(combs[i] + 23, s->combR[i].length) << rate;
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(allpasses[i], s->allpassL[i].length) << rate;
            EXPECT_EQ(allpasses[i] + 23, s->allpassR[i].length) << rate;
            EXPECT_EQ(0.5f, s->allpassR[i].feedback);
        }
        EXPECT_EQ(s->buffers + TONAL_REVERB_BUFFER_FLOATS, s->allpassR[3].buffer + s->allpassR[3].length);
    }
}

// The game thread's parameter change waits for a block the mixer is inside.
TEST_F(TonalEffectReverb, AParameterChangeWaitsForTheDSPLock) {
    DSPI* u = reverb();
    ASSERT_EQ(TONAL_OK, m_system->m_dspLock.enter());
    std::atomic<bool> done{false};
    std::thread game([&] {
        u->setParameter(0, 0.9f);
        done = true;
    });
    // The change cannot land while the lock is held, however long it is held.
    for (int i = 0; i < 50 && !done; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    EXPECT_FLOAT_EQ(0.5f * 0.28f + 0.7f, stateOf<FreeverbModel>(u)->roomSize);
    m_system->m_dspLock.leave();
    game.join();
    EXPECT_TRUE(done.load());
    EXPECT_FLOAT_EQ(0.9f * 0.28f + 0.7f, stateOf<FreeverbModel>(u)->roomSize);
}

} // namespace

} // namespace TonalEffectReverbTestLocal
