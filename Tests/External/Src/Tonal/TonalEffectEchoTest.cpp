// The echo and the IT echo: ring lengths, the 16-bit store saturating, the
// blocks against float models (the echo's unrolled and general paths alike),
// pass-through when the ring cannot serve, speaker-mask changes clearing only
// rings and columns that exist, and the IT echo's two independent sides.
#include "External/Src/Tonal/src/tonal_dsp_echo.h"
#include "External/Src/Tonal/src/tonal_dsp_itecho.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

#include <vector>

namespace TonalEffectEchoTestLocal {

using namespace Tonal;

namespace {

// The echo written again: a history per channel of what was stored, 16-bit.
struct EchoModel {
    int frames, width;
    std::vector<int16_t> ring;
    int position = 0;
    EchoModel(int delayFrames, int channels)
        : frames(delayFrames), width(channels), ring((size_t)delayFrames * channels) {}
    void block(const float* in, float* out, unsigned int length, int channels, unsigned int mask, float dry, float wet,
               float decay) {
        for (unsigned int f = 0; f < length; ++f) {
            for (int c = 0; c < channels; ++c) {
                const float x = in[f * channels + c];
                if (!(mask >> c & 1u)) {
                    out[f * channels + c] = x;
                    continue;
                }
                int16_t& slot = ring[(size_t)position * width + c];
                const float d = (float)slot / 32767.0f;
                out[f * channels + c] = x * dry + d * wet;
                const float v = x + d * decay;
                slot = v > 1.0f ? 32767 : v >= -1.0f ? (int16_t)(v * 32767.0f) : -32768;
            }
            position = (position + 1) % frames;
        }
    }
};

class TonalEcho : public TonalEffectTest {
protected:
    DSPI* echo(float delayMs, int maxChannels) {
        DSPI* u = effect(6);
        if (!u)
            return nullptr;
        EXPECT_EQ(TONAL_OK, u->setParameter(2, (float)maxChannels));
        EXPECT_EQ(TONAL_OK, u->setParameter(0, delayMs));
        return u;
    }
    static DSPEchoState* of(DSPI* u) { return stateOf<DSPEchoState>(u); }
    static DSPItEchoState* itOf(DSPI* u) { return stateOf<DSPItEchoState>(u); }
};

// ---- the echo ----

TEST_F(TonalEcho, TheRingHoldsTheDelayInFramesAtTheSystemsRate) {
    const struct {
        int rate;
        float delay;
        int frames;
    } cases[] = {{48000, 500.0f, 24000}, {44100, 500.0f, 22050}, {48000, 1.0f, 48}, {44100, 333.3f, 14698}};
    for (const auto& c : cases) {
        m_system->m_outputRate = c.rate;
        DSPI* u = echo(c.delay, 0);
        ASSERT_NE(nullptr, u);
        EXPECT_EQ(c.frames, of(u)->delayFrames) << c.rate << " " << c.delay;
        EXPECT_EQ(kChannels, of(u)->channelCount) << "the output's channels";
        EXPECT_EQ((unsigned int)(c.frames * kChannels * 2), of(u)->bufferBytes);
    }
}

TEST_F(TonalEcho, StoredValuesSaturateAndNeverWrap) {
    const struct {
        float in;
        int16_t stored;
    } cases[] = {{1.5f, 32767}, {1.0f, 32767}, {0.5f, 16383}, {-1.0f, -32767}, {-1.5f, -32768}};
    for (const auto& c : cases) {
        DSPI* u = echo(1.0f, 1);
        ASSERT_NE(nullptr, u);
        float out = 0.0f;
        ASSERT_EQ(TONAL_OK, run(u, &c.in, &out, 1, 1));
        EXPECT_EQ(c.stored, of(u)->buffer[0]) << c.in;
    }
    // A full-scale echo with decay 1 keeps clipping at full scale.
    DSPI* u = echo(1.0f, 1);
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 1.0f));
    std::vector<float> in(48 * 4, 1.0f), out(in.size());
    ASSERT_EQ(TONAL_OK, run(u, in.data(), out.data(), 48 * 4, 1));
    EXPECT_EQ(32767, of(u)->buffer[0]);
    EXPECT_FLOAT_EQ(2.0f, out.back()) << "dry 1 and the echo at full scale";
}

TEST_F(TonalEcho, BlocksEqualTheModelOnEveryPath) {
    // Unrolled (1, 6, 8 channels all flagged), general (2, 3, and partial masks).
    const struct {
        int channels;
        unsigned int mask;
    } cases[] = {{1, 0x1}, {6, 0x3F}, {8, 0xFF}, {2, 0x3}, {3, 0x7}, {6, 0x2D}, {8, 0x81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        m_system->m_outputChannels = c.channels;
        DSPI* u = echo(1.0f, 0); // 48 frames: blocks cross the wrap
        ASSERT_NE(nullptr, u);
        ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.7f));
        ASSERT_EQ(TONAL_OK, u->setParameter(3, 0.8f));
        ASSERT_EQ(TONAL_OK, u->setParameter(4, 0.6f));
        u->m_state.speakerMask = (unsigned short)c.mask;
        EchoModel model(48, c.channels);
        for (int b = 0; b < 12; ++b) {
            const unsigned int frames = 13 + (unsigned int)b * 3;
            const std::vector<float> in = busy(frames, c.channels, (uint32_t)b + 7);
            std::vector<float> want(in.size());
            model.block(in.data(), want.data(), frames, c.channels, c.mask, 0.8f, 0.6f, 0.7f);
            const std::vector<float> got = run(u, in, c.channels);
            ASSERT_EQ(want, got) << "block " << b;
        }
    }
}

TEST_F(TonalEcho, BlocksTheRingCannotServePassThrough) {
    // More input channels than "Max channels".
    DSPI* u = echo(10.0f, 2);
    const std::vector<float> six = busy(kBlock, 6);
    EXPECT_EQ(six, run(u, six, 6));

    // A ring that could not be allocated: 42, then blocks pass, and a mask
    // change writes nothing.
    EXPECT_EQ(TONAL_ERR_MEMORY, setWithoutMemory(u, 0, 20.0f));
    EXPECT_EQ(nullptr, of(u)->buffer);
    const std::vector<float> two = busy(kBlock, 2);
    u->m_state.speakerMask = 0x1;
    EXPECT_EQ(two, run(u, two, 2));
    // The next change builds it again.
    EXPECT_EQ(TONAL_OK, u->setParameter(0, 20.0f));
    EXPECT_NE(nullptr, of(u)->buffer);
}

TEST_F(TonalEcho, AChannelSwitchedOffAndOnStartsWithAnEmptyEchoAndOthersKeepTheirs) {
    DSPI* u = echo(1.0f, 0);
    const int16_t* ring = of(u)->buffer;
    run(u, busy(40, 2), 2);
    const std::vector<int16_t> before(ring, ring + 48 * 2);
    const std::vector<float> frame(2, 0.0f);
    u->m_state.speakerMask = 0x2; // channel 0 off
    run(u, frame, 2);
    u->m_state.speakerMask = 0x3; // and on again
    run(u, frame, 2);
    for (int f = 0; f < 48; ++f) {
        EXPECT_EQ(0, ring[f * 2]) << "channel 0 starts empty, frame " << f;
        EXPECT_EQ(before[f * 2 + 1], ring[f * 2 + 1]) << "channel 1 keeps its echo, frame " << f;
    }

    // A changed bit above the ring's columns touches nothing (ASan watches the ring's end).
    u->m_state.speakerMask = 0x3 | 0x20;
    run(u, frame, 2);
    for (int f = 0; f < 48; ++f)
        EXPECT_EQ(before[f * 2 + 1], ring[f * 2 + 1]) << "frame " << f;
}

TEST_F(TonalEcho, DecayReadsBackWithItsPercentText) {
    DSPI* u = echo(500.0f, 0);
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.5f));
    float v = 0;
    EXPECT_EQ("50.0", text(u, 1, &v));
    EXPECT_EQ(0.5f, v);
    EXPECT_EQ("500.00", text(u, 0));
}

// ---- the IT echo ----

TEST_F(TonalEcho, ItEchoWetDryMixAndTwoIndependentSides) {
    DSPI* u = effect(16);
    ASSERT_NE(nullptr, u);
    ASSERT_EQ(TONAL_OK, u->setParameter(2, 1.0f)); // left 48 frames
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 2.0f)); // right 96 frames
    ASSERT_EQ(TONAL_OK, u->setParameter(1, 0.0f));
    EXPECT_EQ(48, itOf(u)->length[0]);
    EXPECT_EQ(96, itOf(u)->length[1]);

    // All wet: an impulse on each side comes out after that side's delay only.
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 100.0f));
    std::vector<float> in(200 * 2, 0.0f);
    in[0] = 0.5f;
    in[1] = -0.25f;
    const std::vector<float> out = run(u, in, 2);
    for (int f = 0; f < 200; ++f) {
        EXPECT_EQ(f == 48 ? 0.5f : 0.0f, out[f * 2]) << f;
        EXPECT_EQ(f == 96 ? -0.25f : 0.0f, out[f * 2 + 1]) << f;
    }
    // All dry: the input.
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 0.0f));
    const std::vector<float> x = busy(kBlock, 2);
    EXPECT_EQ(x, run(u, x, 2));
}

TEST_F(TonalEcho, ItEchoCopiesChannelsAboveTheSecondAndPanDelayChangesNothing) {
    DSPI* a = effect(16);
    DSPI* b = effect(16);
    ASSERT_EQ(TONAL_OK, b->setParameter(4, 1.0f));
    EXPECT_EQ("on", text(b, 4));
    EXPECT_EQ("off", text(a, 4));
    const std::vector<float> x = busy(kBlock * 4, 4);
    const std::vector<float> ya = run(a, x, 4), yb = run(b, x, 4);
    EXPECT_EQ(ya, yb);
    for (size_t f = 0; f < kBlock * 4; ++f) {
        EXPECT_EQ(x[f * 4 + 2], ya[f * 4 + 2]);
        EXPECT_EQ(x[f * 4 + 3], ya[f * 4 + 3]);
    }
    // The model of the two sides: out = in (1 - w) + w b, stored in + b f.
    std::vector<float> ringL(24000), ringR(24000);
    for (size_t f = 0; f < kBlock * 4; ++f) {
        const float l = x[f * 4], r = x[f * 4 + 1];
        EXPECT_EQ(l * (1.0f - 0.5f) + 0.5f * ringL[f], ya[f * 4]);
        EXPECT_EQ(r * (1.0f - 0.5f) + 0.5f * ringR[f], ya[f * 4 + 1]);
        ringL[f] = l + ringL[f] * 0.5f;
        ringR[f] = r + ringR[f] * 0.5f;
    }
}

TEST_F(TonalEcho, ItEchoRebuildsOnlyTheSideWhoseDelayChangedAndSkipsASideWithoutRing) {
    DSPI* u = effect(16);
    float* left = itOf(u)->buffer[0];
    ASSERT_NE(nullptr, left);
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 250.0f));
    EXPECT_EQ(left, itOf(u)->buffer[0]) << "the left side kept";
    EXPECT_EQ(12000, itOf(u)->length[1]);

    EXPECT_EQ(TONAL_ERR_MEMORY, setWithoutMemory(u, 3, 100.0f));
    EXPECT_EQ(nullptr, itOf(u)->buffer[1]);
    // The right side is copied; a mask change writes nothing through the missing ring.
    u->m_state.speakerMask = 0x1;
    run(u, busy(kBlock, 2), 2);
    u->m_state.speakerMask = 0x3;
    const std::vector<float> x = busy(kBlock, 2, 5);
    const std::vector<float> y = run(u, x, 2);
    for (unsigned int f = 0; f < kBlock; ++f)
        EXPECT_EQ(x[f * 2 + 1], y[f * 2 + 1]);
}

} // namespace

} // namespace TonalEffectEchoTestLocal
