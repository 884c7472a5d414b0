// The oscillator: the period of each waveform, what a parameter change keeps
// and restarts, the noise's range and sequence, and a null input.
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dsp_oscillator.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"

#include <cmath>
#include <string.h>

namespace TonalEffectOscillatorTestLocal {

using namespace Tonal;

namespace {

class TonalEffectOscillator : public TonalEffectTest {
protected:
    DSPI* oscillator(int waveform, float frequency) {
        DSPI* u = effect(2);
        EXPECT_EQ(TONAL_OK, u->setParameter(0, (float)waveform));
        EXPECT_EQ(TONAL_OK, u->setParameter(1, frequency));
        return u;
    }
    // `frames` samples of the unit, read in blocks as the network reads it.
    std::vector<float> generate(DSPI* u, unsigned int frames) {
        std::vector<float> out(frames), in(1024, 0.0f);
        for (unsigned int done = 0; done < frames; done += 1024) {
            const unsigned int n = frames - done < 1024 ? frames - done : 1024;
            EXPECT_EQ(TONAL_OK, run(u, in.data(), out.data() + done, n, 1));
        }
        return out;
    }
};

// Cycles counted over ten seconds: one a rate / frequency samples for sine and
// saws, one every 2 x rate / frequency for square and triangle.
TEST_F(TonalEffectOscillator, EachWaveformHasItsPeriod) {
    struct Case {
        int waveform;
        float frequency;
        double cyclesPerSecond;
    } cases[] = {{0, 440.0f, 440}, {2, 440.0f, 440},   {3, 440.0f, 440},  {1, 440.0f, 220},
                 {4, 440.0f, 220}, {0, 1000.0f, 1000}, {1, 1000.0f, 500}, {4, 96.0f, 48}};
    for (const Case& c : cases) {
        DSPI* u = oscillator(c.waveform, c.frequency);
        const std::vector<float> y = generate(u, 480000);
        // A cycle starts where the waveform crosses its middle upwards (the
        // saw down, whose ramp falls, where it jumps up).
        int starts = 0;
        for (size_t i = 1; i < y.size(); ++i) {
            const bool up = c.waveform == 3 ? y[i] > y[i - 1] + 0.5f : y[i - 1] < 0.0f && y[i] >= 0.0f;
            starts += up;
        }
        EXPECT_NEAR(c.cyclesPerSecond * 10, starts, 2) << "waveform " << c.waveform << " at " << c.frequency;
        for (float v : y)
            ASSERT_LE(std::fabs(v), 1.0f + 1e-6f) << c.waveform;
    }
}

TEST_F(TonalEffectOscillator, TheStreamFollowsTheModel) {
    for (int waveform : {0, 1, 2, 3, 4}) {
        DSPI* u = oscillator(waveform, 750.0f); // 1/64 of the rate: every step exact
        const std::vector<float> y = generate(u, 20000);
        TonalModel::Oscillator<float> m;
        m.set(waveform, 750, 48000);
        TonalModel::Rand15 none{0};
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(m.next(none), y[i], waveform == 0 ? 1e-5f : 0.0f) << waveform << " " << i;
    }
}

TEST_F(TonalEffectOscillator, AFrequencyChangeRestartsTheDirectionAndKeepsThePhase) {
    for (int waveform : {1, 4}) {
        DSPI* u = oscillator(waveform, 3000.0f);
        DSPOscillatorState* s = stateOf<DSPOscillatorState>(u);
        generate(u, 1);
        int frames = 1;
        while (s->direction != -1 && frames < 1000) {
            generate(u, 1);
            ++frames;
        }
        ASSERT_EQ(-1, s->direction) << waveform;
        generate(u, 3);
        const float phase = s->phase;
        ASSERT_EQ(TONAL_OK, u->setParameter(1, 1500.0f));
        EXPECT_EQ(1, s->direction);
        EXPECT_EQ(phase, s->phase);
        const std::vector<float> y = generate(u, 2);
        if (waveform == 1) {
            EXPECT_EQ(1.0f, y[0]);
        } else {
            EXPECT_EQ(phase, y[0]);
            EXPECT_FLOAT_EQ(phase + 2.0f * 1500.0f / 48000.0f, y[1]); // rising again
        }
    }
}

// The phase of a sine runs to 2 pi; a saw takes it over as it stands and
// brings it back by one subtraction of 1 a sample, so its first samples lie
// beyond +-1.
TEST_F(TonalEffectOscillator, ASwitchFromSineToASawKeepsThePhase) {
    DSPI* u = oscillator(0, 1000.0f);
    DSPOscillatorState* s = stateOf<DSPOscillatorState>(u);
    generate(u, 40); // phase about 5.2
    const float phase = s->phase;
    ASSERT_GT(phase, 3.0f);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 2.0f));
    EXPECT_EQ(phase, s->phase);
    const std::vector<float> y = generate(u, 8);
    EXPECT_EQ(2.0f * phase - 1.0f, y[0]);
    EXPECT_GT(y[0], 1.0f);
    float p = phase;
    for (float v : y) {
        EXPECT_EQ(2.0f * p - 1.0f, v);
        p += 1000.0f / 48000.0f;
        if (p >= 1.0f)
            p -= 1.0f;
    }
}

TEST_F(TonalEffectOscillator, NoiseFollowsTheSeededGeneratorWithinItsRange) {
    DSPI* u = oscillator(5, 220.0f);
    channelRandomSeed(12345);
    const std::vector<float> y = generate(u, 50000);
    TonalModel::Oscillator<float> m;
    m.set(5, 220, 48000);
    TonalModel::Rand15 random{12345};
    float low = 1.0f, high = -1.0f;
    for (float v : y) {
        ASSERT_EQ(m.next(random), v);
        low = std::fmin(low, v);
        high = std::fmax(high, v);
    }
    EXPECT_GE(low, -1.0f);
    EXPECT_LE(high, 32767.0f / 16384.0f - 1.0f);
    EXPECT_LT(low, -0.999f);
    EXPECT_GT(high, 0.999f);
}

// A generator: it writes its one channel whatever its input holds and
// whatever the speaker mask says, and nothing at all without an input.
TEST_F(TonalEffectOscillator, TheInputDecidesOnlyWhetherAnythingIsWritten) {
    DSPI* u = oscillator(2, 480.0f);
    std::vector<float> out(64, 5.0f);
    EXPECT_EQ(TONAL_OK, u->m_description.read(&u->m_state, nullptr, out.data(), 64, 1, 1));
    for (float v : out)
        EXPECT_EQ(5.0f, v);
    EXPECT_EQ(0.0f, stateOf<DSPOscillatorState>(u)->phase);
    u->m_state.speakerMask = 0;
    std::vector<float> in(64, 0.75f);
    EXPECT_EQ(TONAL_OK, run(u, in.data(), out.data(), 64, 1));
    TonalModel::Oscillator<float> m;
    m.set(2, 480, 48000);
    TonalModel::Rand15 none{0};
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(m.next(none), out[i]) << i;
}

} // namespace

} // namespace TonalEffectOscillatorTestLocal
