// The chorus and the flange: the table cosine they share, their ring lengths
// and taps, the guard frame, the 16-bit store keeping its sign, the blocks
// against float models, and rings that stay inside themselves when a block
// has more channels than the output or a speaker bit above the block changes.
#include "External/Src/Tonal/src/tonal_dsp_chorus.h"
#include "External/Src/Tonal/src/tonal_dsp_flange.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace TonalEffectModulatedTestLocal {

using namespace Tonal;

namespace {

// The table cosine written again.
struct CosModel {
    std::vector<float> table;
    CosModel() : table(8192) {
        for (int i = 0; i < 8192; ++i)
            table[i] = (float)cos((double)i * 2.0 * M_PI / 32768.0);
    }
    float operator()(float t) const {
        // Truncates to a table step without interpolating, so the result is off by at most one
        // step, 2 pi / 32768. Cosine is even, so a negative index is mirrored, and the mask then
        // drops whole cycles: t = -0.25 gives -8192, then 8192.
        int i = (int)(t * 32768.0f);
        i = (i < 0 ? -i : i) & 0x7FFF;
        const int q = i / 8192;
        // The mirrored quarters count down from their last index, which puts their edge one step
        // beside the true zero: t = 0.25 gives i = 8192 and -table[8191], about -0.0002 instead of
        // 0.
        return q == 0 ? table[i] : q == 1 ? -table[16383 - i] : q == 2 ? -table[i - 16384] : table[32767 - i];
    }
};

// A 16-bit ring of `frames` frames and a guard, `channels` wide, as the Part
// reads it: interpolated between adjacent frames.
struct RingModel {
    int frames, channels, position = 0;
    std::vector<int16_t> ring;
    // One frame more than the length: read() takes frame k + 1 without wrapping, and for k =
    // frames - 1 that is the guard.
    RingModel(int f, int c) : frames(f), channels(c), ring((size_t)(f + 1) * c) {}
    // The offset counts forward from the write position, so offset 0 is the oldest frame, the one
    // about to be overwritten, and frames - 1 the newest. A tap of 0 is thus a delay of the whole
    // ring.
    float read(int c, float offset) const {
        const int i = (int)offset;
        const int k = (i + position) % frames;
        const float a = offset - (float)i;
        return (float)ring[(size_t)k * channels + c] * (1.0f - a) + a * (float)ring[(size_t)(k + 1) * channels + c];
    }
    // Clamps before the cast, because converting an out-of-range float to int16_t is undefined.
    // Values in between are cut towards zero.
    static int16_t store(float v) { return v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : (int16_t)v; }
    // Call once per frame after the channels are written: at position 0, frame 0 has just changed,
    // so the guard is refreshed from it. Channels outside the mask were not written and keep their
    // guard.
    void advance(unsigned int mask) {
        if (position == 0)
            for (int c = 0; c < channels; ++c)
                if (mask >> c & 1u)
                    ring[(size_t)frames * channels + c] = ring[c];
        position = (position + 1) % frames;
    }
};

class TonalModulated : public TonalEffectTest {
protected:
    static DSPChorusState* chorusOf(DSPI* u) { return stateOf<DSPChorusState>(u); }
    static DSPFlangeState* flangeOf(DSPI* u) { return stateOf<DSPFlangeState>(u); }
    static int16_t at(const DSPModulatedRing& r, int channels, int frame, int c) {
        return r.buffer[(size_t)frame * channels + c];
    }
};

TEST_F(TonalModulated, TheTableCosineAtQuadrantBoundariesAndRandomPhases) {
    std::vector<float> table(TONAL_DSP_COS_TABLE);
    dspFillCosTable(table.data());
    const struct {
        float t, want;
    } cases[] = {{0.0f, 1.0f}, {0.25f, 0.0f},  {0.5f, -1.0f},  {0.75f, 0.0f},
                 {1.0f, 1.0f}, {-0.25f, 0.0f}, {-0.5f, -1.0f}, {3.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.want, dspCos2Pi(table.data(), c.t), 2e-4) << c.t;
    uint32_t seed = 7;
    const double step = 2.0 * M_PI / 32768.0; // the table's step: no interpolation
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed fit a float exactly. Phases from -20 to 20 cycles exercise
        // both signs and the folding of whole cycles.
        const float t = ((float)(seed >> 8) / 16777216.0f - 0.5f) * 40.0f;
        EXPECT_NEAR(cos(2.0 * M_PI * (double)t), dspCos2Pi(table.data(), t), step * 1.01 + 1e-6) << t;
    }
    // A phase grown for hours converts without overflow.
    EXPECT_LE(fabsf(dspCos2Pi(table.data(), 1.0e7f)), 1.0f);
}

// ---- chorus ----

TEST_F(TonalModulated, ChorusRingLengthsAndTapsAroundTheMiddle) {
    DSPI* u = effect(12);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(3840, chorusOf(u)->common.ring.frames) << "40 ms at 48 kHz, twice";
    for (float t : chorusOf(u)->tap)
        EXPECT_EQ(0.0f, t) << "the taps start at 0";
    run(u, busy(kBlock * 8, 2), 2);
    for (float t : chorusOf(u)->tap) {
        // The cosine plus 1 runs from 0 to 2 and is scaled by half the depth, so a tap moves
        // upwards from the middle, here by up to 115.2 frames.
        EXPECT_GE(t, 1920.0f);
        EXPECT_LE(t, 1920.0f + 3840.0f * 0.03f) << "depth 0.03 around the middle";
    }
    ASSERT_EQ(TONAL_OK, u->setParameter(4, 0.0f));
    EXPECT_EQ(4, chorusOf(u)->common.ring.frames);

    // Rate 0: the taps stay where the first frame put them.
    DSPI* still = effect(12);
    ASSERT_EQ(TONAL_OK, still->setParameter(5, 0.0f));
    // One frame has to run first, because the taps are 0 until the end of a frame computes them.
    run(still, busy(1, 2), 2);
    const float first[3] = {chorusOf(still)->tap[0], chorusOf(still)->tap[1], chorusOf(still)->tap[2]};
    run(still, busy(kBlock * 4, 2), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first[i], chorusOf(still)->tap[i]);
}

TEST_F(TonalModulated, ChorusStoresFullScaleWithItsOwnSignAndRepeatsFrameZeroInTheGuard) {
    DSPI* u = effect(12);
    ASSERT_EQ(TONAL_OK, u->setParameter(7, 1.0f)); // feedback 1 pushes past full scale
    // On an empty ring the taps add nothing, so -1 would store -32767 without feedback; the
    // fed-back dry part carries it past -32768 and into the clamp.
    const float in[4] = {1.0f, -1.0f, 0.25f, -0.25f};
    float out[4];
    ASSERT_EQ(TONAL_OK, run(u, in, out, 2, 2));
    const DSPModulatedRing& r = chorusOf(u)->common.ring;
    EXPECT_EQ(32767, at(r, 2, 0, 0));
    EXPECT_EQ(-32768, at(r, 2, 0, 1));
    EXPECT_EQ(at(r, 2, 0, 0), at(r, 2, r.frames, 0)) << "the guard frame";
    EXPECT_EQ(at(r, 2, 0, 1), at(r, 2, r.frames, 1));
}

TEST_F(TonalModulated, ChorusBlocksEqualTheModel) {
    const CosModel cos2pi;
    for (unsigned int mask : {0x3u, 0x2u}) {
        DSPI* u = effect(12);
        ASSERT_EQ(TONAL_OK, u->setParameter(4, 1.0f)); // 96 frames: many wraps
        ASSERT_EQ(TONAL_OK, u->setParameter(5, 7.0f));
        ASSERT_EQ(TONAL_OK, u->setParameter(6, 0.4f));
        ASSERT_EQ(TONAL_OK, u->setParameter(7, 0.3f));
        ASSERT_EQ(TONAL_OK, u->setParameter(2, 0.7f));
        u->m_state.speakerMask = (unsigned short)mask;
        // Levels, dry mix and feedback come from the unit itself, so this checks the signal path
        // and not the conversion of those parameters.
        const DSPChorusState* s = chorusOf(u);
        RingModel m(96, 2);
        float tap[3] = {0, 0, 0}, phase = 0.0f;
        const float step = 7.0f / 48000.0f;
        for (int b = 0; b < 10; ++b) {
            const std::vector<float> in = busy(kBlock * 3, 2, (uint32_t)b + 1);
            std::vector<float> want(in.size());
            for (unsigned int f = 0; f < kBlock * 3; ++f) {
                for (int c = 0; c < 2; ++c) {
                    const float x = in[f * 2 + c];
                    if (!(mask >> c & 1u)) {
                        want[f * 2 + c] = x;
                        continue;
                    }
                    // The results are compared for exact equality, so the order of these additions
                    // matters: regrouping the sum can change the last bit.
                    const float a = s->tapLevel[0] * m.read(c, tap[0]) + s->dryMix * x * 32768.0f +
                                    s->tapLevel[1] * m.read(c, tap[1]) + s->tapLevel[2] * m.read(c, tap[2]);
                    // The write follows the three reads because a tap of 0, as in the first frame,
                    // points at this very slot.
                    m.ring[(size_t)m.position * 2 + c] = RingModel::store(s->feedback * a + x * 32767.0f);
                    want[f * 2 + c] = a / 32767.0f;
                }
                m.advance(mask);
                // The taps worked out here serve the next frame. The span is 96 x 0.2 = 19.2, so
                // at phase 0 the outer taps land near 67.2 and the middle one at 86.4, inside the
                // ring of 96.
                const float g = 0.4f * 0.5f, h = 48.0f, span = 96.0f * g;
                tap[0] = h + span * (cos2pi(phase - 0.25f) + 1.0f);
                tap[1] = h + span * (cos2pi(phase) + 1.0f);
                tap[2] = h + span * (cos2pi(phase + 0.25f) + 1.0f);
                phase += step;
            }
            ASSERT_EQ(want, run(u, in, 2)) << "block " << b << " mask " << mask;
        }
    }
}

TEST_F(TonalModulated, ChorusSpeakerBitsEmptyOnlyTheirOwnColumns) {
    DSPI* u = effect(12);
    ASSERT_EQ(TONAL_OK, u->setParameter(4, 100.0f)); // the longest ring
    const int frames = chorusOf(u)->common.ring.frames;
    // Ten frames beyond the length make the writes wrap, so the whole ring has been written before
    // it is copied.
    run(u, busy((unsigned int)frames + 10, 2), 2);
    const DSPModulatedRing& r = chorusOf(u)->common.ring;
    std::vector<int16_t> column1;
    for (int f = 0; f < frames; ++f)
        column1.push_back(at(r, 2, f, 1));
    // Bit 0 changes: channel 0 empties, channel 1 keeps its ring; a changed
    // bit above the block's channels touches nothing.
    u->m_state.speakerMask = 0xFFFF & ~0x1 & ~0x20;
    const float none[2] = {0, 0};
    float out[2];
    // A run of no frames is enough to apply the changed mask, and since it writes no samples, the
    // columns show the clearing alone.
    run(u, none, out, 0, 2);
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(0, at(r, 2, f, 0)) << f;
        EXPECT_EQ(column1[f], at(r, 2, f, 1)) << f;
    }
}

// ---- flange ----

TEST_F(TonalModulated, FlangeRingAndASweepOfItsTapOncePerCycle) {
    DSPI* u = effect(7);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(480, flangeOf(u)->common.ring.frames) << "depth 1 at 48 kHz";
    EXPECT_EQ("45.0", text(u, 0));
    ASSERT_EQ(TONAL_OK, u->setParameter(3, 10.0f)); // one cycle in 4,800 frames
    float low = 1e9f, high = -1e9f;
    const std::vector<float> x = busy(1, 2);
    std::vector<float> taps;
    for (int f = 0; f < 4800 + 1; ++f) {
        run(u, x, 2);
        taps.push_back(flangeOf(u)->tap);
        low = fminf(low, flangeOf(u)->tap);
        high = fmaxf(high, flangeOf(u)->tap);
    }
    EXPECT_NEAR(0.0f, low, 0.01f);
    EXPECT_NEAR(479.0f, high, 0.01f);
    // The tap starts mid-sweep, where it moves fastest, about 0.31 frames per sample, so 0.5
    // allows a drift of roughly one and a half samples.
    EXPECT_NEAR(taps.front(), taps.back(), 0.5f) << "back where it started after 1 / rate seconds";
}

TEST_F(TonalModulated, FlangeReadsBeforeItWritesAndStoresFullScaleWithItsSign) {
    DSPI* u = effect(7);
    const float in[4] = {1.0f, -1.0f, 0.0f, 0.0f};
    float out[4];
    ASSERT_EQ(TONAL_OK, run(u, in, out, 2, 2));
    // With an empty ring just the dry share of 0.45 remains. Had the write come first, tap 0 would
    // read it back and the output would be near 1.
    EXPECT_EQ(0.45f * 1.0f, out[0]) << "the frame's own write is not heard";
    EXPECT_EQ(0.45f * -1.0f, out[1]);
    EXPECT_EQ(32767, at(flangeOf(u)->common.ring, 2, 0, 0));
    EXPECT_EQ(-32768, at(flangeOf(u)->common.ring, 2, 0, 1));
}

TEST_F(TonalModulated, FlangeBlocksEqualTheModelAlsoWithMoreInputChannelsThanTheOutput) {
    const CosModel cos2pi;
    const struct { int outputs, inputs; } cases[] = {{2, 2}, {1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs);
        // Set before the unit is created, so that it is built with these counts. Six input
        // channels would overrun a ring sized for one output channel.
        m_system->m_outputChannels = c.outputs;
        m_system->m_maxInputChannels = c.inputs;
        DSPI* u = effect(7);
        ASSERT_EQ(TONAL_OK, u->setParameter(3, 3.0f));
        const int frames = flangeOf(u)->common.ring.frames;
        RingModel m(frames, c.inputs);
        float tap = 0.0f, phase = 0.0f;
        const unsigned int all = (1u << c.inputs) - 1u;
        for (int b = 0; b < 8; ++b) {
            const unsigned int n = 97; // blocks over many ring lengths in all
            const std::vector<float> in = busy(n, c.inputs, (uint32_t)b + 3);
            std::vector<float> want(in.size());
            for (unsigned int f = 0; f < n; ++f) {
                for (int ch = 0; ch < c.inputs; ++ch) {
                    const float x = in[f * c.inputs + ch];
                    const float v = m.read(ch, tap) / 32768.0f;
                    // The flange scales by 32768 both ways, whereas the chorus uses 32767 to store
                    // its input and to divide its output.
                    m.ring[(size_t)m.position * c.inputs + ch] = RingModel::store(x * 32768.0f);
                    want[f * c.inputs + ch] = 0.55f * v + 0.45f * x;
                }
                m.advance(all);
                // Phase 0 gives about 239.5 in a ring of 480, so the tap goes from 0 to mid-sweep
                // after the first frame. Using frames - 1 keeps its top on the newest frame.
                tap = (cos2pi(phase - 0.25f) + 1.0f) * (float)(frames - 1) * 1.0f * 0.5f;
                phase += 3.0f / 48000.0f;
            }
            ASSERT_EQ(want, run(u, in, c.inputs)) << "block " << b;
        }
    }
}

} // namespace

} // namespace TonalEffectModulatedTestLocal
