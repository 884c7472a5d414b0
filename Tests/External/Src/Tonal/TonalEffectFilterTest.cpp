// The five filters: their edge settings (pass, silence, cleared histories,
// limits), coefficients that change only between blocks, the alternating
// offset their units share, magnitude responses measured with steady sines
// against the analytic ones, and the four-pole low-pass kept stable with its
// cut-off at or above half the rate.
#include "External/Src/Tonal/src/tonal_dsp_highpass.h"
#include "External/Src/Tonal/src/tonal_dsp_itlowpass.h"
#include "External/Src/Tonal/src/tonal_dsp_lowpass.h"
#include "External/Src/Tonal/src/tonal_dsp_lowpass_simple.h"
#include "External/Src/Tonal/src/tonal_dsp_parameq.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"

#include <cmath>
#include <functional>
#include <stdio.h>
#include <string.h>

namespace TonalEffectFilterTestLocal {

using namespace Tonal;

namespace {

// Tests pick a filter by its type number: 3 is the four-pole low-pass, 4 the tracker low-pass, 5
// the high-pass, 10 the equaliser and 19 the simple low-pass. The number must match the state type
// given to stateOf, because the state is read through a plain cast.
class TonalEffectFilter : public TonalEffectTest {
protected:
    // The list is positional: its first value goes to parameter 0, the next to parameter 1, and
    // parameters past its end keep what effect() left. A refused value fails the test but does not
    // stop it, so the unit is still returned.
    DSPI* filter(int type, std::initializer_list<float> parameters) {
        DSPI* u = effect(type);
        int i = 0;
        for (float p : parameters)
            EXPECT_EQ(TONAL_OK, u->setParameter(i++, p));
        return u;
    }
};

// Up to float rounding, which the feedback carries along: within -100 dB of
// full scale. (A band low and wide enough puts the poles so near the unit
// circle that the rounding grows past that, towards -90 dB.)
TEST_F(TonalEffectFilter, TheEqualiserAtGain1PassesTheSignal) {
    for (float centre : {500.0f, 8000.0f, 20000.0f}) {
        // The third value is the gain. The limit of 1e-5 below is the -100 dB named above, as 20
        // log10(1e-5) = -100; exact equality would fail on the rounding in the feedback.
        DSPI* u = filter(10, {centre, 1.0f, 1.0f});
        const std::vector<float> in = busy(4000, 2);
        const std::vector<float> out = run(u, in, 2);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(in[i], out[i], 1e-5f) << centre << " sample " << i;
    }
}

TEST_F(TonalEffectFilter, TheHighPassCopiesBelow2HzAndIsSilentAt22000) {
    DSPI* u = filter(5, {5000.0f});
    const std::vector<float> in = busy(256, 2);
    run(u, in, 2);
    // This points into the unit, not at a copy, so the reads further down see the state as the
    // later blocks leave it.
    DSPHighpassState* s = stateOf<DSPHighpassState>(u);
    // Without this check the zero test below would also pass for a unit whose histories had never
    // been filled.
    ASSERT_NE(0.0f, s->biquad.history[0][2]);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 22000.0f));
    std::vector<float> out = run(u, in, 2);
    for (float v : out)
        ASSERT_EQ(0.0f, v);
    for (auto& h : s->biquad.history)
        for (float v : h)
            ASSERT_EQ(0.0f, v);
    // 1 Hz is under the 2 Hz limit. The comparison is by bytes, so even a change in the last bit
    // of a sample, or in the sign of a zero, would fail.
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 1.0f));
    out = run(u, in, 2);
    EXPECT_EQ(0, memcmp(in.data(), out.data(), in.size() * sizeof(float)));
}

TEST_F(TonalEffectFilter, TheSimpleLowPassCopiesAt22000) {
    DSPI* u = filter(19, {22000.0f});
    const std::vector<float> in = busy(256, 3);
    const std::vector<float> out = run(u, in, 3);
    // k is read after the block because setting the cut-off only stores the value; the coefficient
    // follows in the next block.
    EXPECT_EQ(1.0f, stateOf<DSPLowpassSimpleState>(u)->k);
    EXPECT_EQ(0, memcmp(in.data(), out.data(), in.size() * sizeof(float)));
}

// A move of the high-pass's cut-off by 1,000 Hz or more starts from cleared
// histories; a smaller one keeps them.
TEST_F(TonalEffectFilter, TheHighPassClearsItsHistoriesOnABigMove) {
    // The distance counts in hertz and in both directions: 5000 to 5999 is 999 and keeps the
    // histories, 5000 to 6000 and 5000 to 4000 are exactly 1,000 and clear them. 300 to 1400
    // clears them at a low cut-off too.
    struct Case {
        float from, to;
        bool cleared;
    } cases[] = {{5000, 5999, false}, {5000, 6000, true}, {5000, 4000, true}, {5000, 4500, false}, {300, 1400, true}};
    for (const Case& c : cases) {
        DSPI* u = filter(5, {c.from, 2.0f});
        run(u, busy(300, 1), 1);
        // A copy by value, since the next block overwrites the histories that the model has to
        // start from.
        const DSPHighpassState before = *stateOf<DSPHighpassState>(u);
        ASSERT_EQ(TONAL_OK, u->setParameter(0, c.to));
        const std::vector<float> in = busy(64, 1, 5);
        const std::vector<float> got = run(u, in, 1);
        // Taken after the block, when the coefficients are those the block ran on. The model
        // borrows them, so this test judges only the starting histories and not the design.
        const DSPBiquad& now = stateOf<DSPHighpassState>(u)->biquad;
        TonalModel::Biquad<float> m;
        m.b0 = now.b0, m.b1 = now.b1, m.b2 = now.b2, m.a0 = now.a0, m.a1 = now.a1, m.a2 = now.a2;
        // In the cleared cases the model keeps the histories it was built with. The copy takes
        // sizeof(m.h) bytes, so the model's array must have the same layout as the unit's.
        if (!c.cleared)
            memcpy(m.h, before.biquad.history, sizeof(m.h));
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(m.step(0, in[i]), got[i]) << c.from << " to " << c.to << " sample " << i;
    }
}

TEST_F(TonalEffectFilter, CentreAndCutOffLimitsAtLowRates) {
    m_system->m_outputRate = 22050;
    // Half the rate is 11025 and the highest centre reads back as 10925, 100 Hz below it. Setting
    // 22000 still succeeds; only the value read back shows the limit.
    DSPI* eq = filter(10, {22000.0f});
    float value = 0.0f;
    EXPECT_EQ("10925.00", text(eq, 0, &value));
    EXPECT_EQ(10925.0f, value);
    m_system->m_outputRate = 16000;
    // The high-pass stops closer to half the rate than the equaliser: 8000 - 10 = 7990. The 7000
    // set afterwards lies under that and comes back unchanged.
    DSPI* hp = filter(5, {9000.0f});
    text(hp, 0, &value);
    EXPECT_EQ(7990.0f, value);
    ASSERT_EQ(TONAL_OK, hp->setParameter(0, 7000.0f));
    text(hp, 0, &value);
    EXPECT_EQ(7000.0f, value);
}

TEST_F(TonalEffectFilter, TheTrackerLowPassAtCutOff1IsSilent) {
    DSPI* u = filter(4, {5000.0f});
    // Fills the histories first. With feedback of 2 and -1 the filter would carry on in a straight
    // line from its last two outputs, so zero input gain alone would not give silence; the
    // histories must be zero as well.
    run(u, busy(100, 2), 2);
    ASSERT_EQ(TONAL_OK, u->setParameter(0, 1.0f));
    const std::vector<float> out = run(u, busy(100, 2), 2);
    const DSPItLowpassState* s = stateOf<DSPItLowpassState>(u);
    EXPECT_EQ(0.0f, s->fg);
    EXPECT_EQ(2.0f, s->fb0);
    EXPECT_EQ(-1.0f, s->fb1);
    for (float v : out)
        ASSERT_EQ(0.0f, v);
    for (auto& h : s->history)
        EXPECT_TRUE(h[0] == 0.0f && h[1] == 0.0f);
    // The unclamped design lies below the limits.
    const double w = 2 * M_PI * 1.0 / 48000.0, d = 2 * std::pow(10.0, -0.1875 * 0.05);
    // With w about 1.309e-4, f is about 5.84e7, g about 1.5e4 and m about 5.84e7. That gives
    // 1.7e-8, 1.9997 and -0.9997 for the three coefficients, each past its limit, which is why the
    // unit holds exactly 0, 2 and -1.
    const double f = 1 / (w * w), g = (d - std::fmin((1 - d) * w, 2.0)) / w, m = f + g + 1;
    EXPECT_LT(1 / m, 0.00001);
    EXPECT_GT((g + 2 * f) / m, 1.999);
    EXPECT_LT(-f / m, -0.999);
}

// A parameter set between blocks changes nothing until the next block, which
// runs whole on the new coefficients.
TEST_F(TonalEffectFilter, ACoefficientChangeWaitsForTheNextBlock) {
    // A value here must differ from the one a fresh unit starts with, or no word of the state
    // would move and the count below would be 0.
    struct Case {
        int type, index;
        float value;
    } cases[] = {{3, 0, 1200.0f}, {3, 1, 4.0f}, {4, 0, 900.0f},   {4, 1, 30.0f}, {19, 0, 700.0f},
                 {5, 0, 4500.0f}, {5, 1, 3.0f}, {10, 0, 2000.0f}, {10, 1, 3.0f}, {10, 2, 0.2f}};
    for (const Case& c : cases) {
        DSPI* u = effect(c.type);
        SCOPED_TRACE(std::string(u->m_description.name) + " " + std::to_string(c.index));
        // This first block designs the coefficients and fills the histories, so the snapshot that
        // follows holds a working state.
        run(u, busy(200, 2), 2);
        // Only the effect's own state is compared, the bytes from TONAL_DSP_EFFECT_OFFSET to the
        // end of the object; the part common to the units lies before it.
        const size_t size = (size_t)u->m_description.objectSize - TONAL_DSP_EFFECT_OFFSET;
        std::vector<char> before(size);
        memcpy(before.data(), stateOf<char>(u), size);
        ASSERT_EQ(TONAL_OK, u->setParameter(c.index, c.value));
        // Only the stored value moved.
        std::vector<char> after(size);
        memcpy(after.data(), stateOf<char>(u), size);
        int moved = 0;
        // Counts changed 4-byte words, not bytes, so the state's size has to be a multiple of 4. A
        // setter that also touched a coefficient or a history would push the count above 1.
        for (size_t i = 0; i < size; i += 4)
            moved += memcmp(&before[i], &after[i], 4) != 0;
        EXPECT_EQ(1, moved);

        const std::vector<float> in = busy(128, 2, 3);
        // The float model from the coefficients the block will use and the
        // histories it starts from.
        std::vector<float> want(in.size());
        std::vector<float> got(in.size());
        DSPI* twin = effect(c.type);
        memcpy(stateOf<char>(twin), after.data(), size);
        std::vector<float> probe(2, 0.0f);
        twin->m_state.speakerMask = 0; // redesigns nothing: a block with no flagged channel
        run(twin, probe.data(), probe.data(), 1, 2);
        got = run(u, in, 2);
        // The block's coefficients are those of the unit after the block.
        const char* used = stateOf<char>(u);
        switch (c.type) {
            case 3: {
                const DSPLowpassState* s = (const DSPLowpassState*)used;
                const DSPLowpassState* old = (const DSPLowpassState*)before.data();
                TonalModel::Lowpass4<float> m;
                memcpy(m.c, s->coef, sizeof(m.c));
                m.inputGain = s->inputGain;
                memcpy(m.h, old->history, sizeof(m.h));
                // The unit rescales these histories when the section gains change, and the model
                // has to follow: a gain going from 0.5 to 0.25 halves the stored value. The ratio
                // is formed first and then multiplied in, since another order could round
                // differently and break the exact comparison.
                for (int ch = 0; ch < 2; ++ch)
                    for (int sec = 0; sec < 2; ++sec)
                        m.h[ch][sec] *= s->sectionGain[sec] / old->sectionGain[sec];
                // The block is interleaved stereo, so sample i belongs to channel i % 2; samples
                // 0, 2, 4 go to channel 0.
                for (size_t i = 0; i < in.size(); ++i)
                    want[i] = m.step((int)(i % 2), in[i]);
                break;
            }
            case 4: {
                const DSPItLowpassState* s = (const DSPItLowpassState*)used;
                TonalModel::ItLowpass<float> m;
                m.fg = s->fg, m.fb0 = s->fb0, m.fb1 = s->fb1;
                // The histories come from the snapshot, because those in the unit have already
                // moved on by a whole block. Here they carry over without rescaling.
                memcpy(m.h, ((const DSPItLowpassState*)before.data())->history, sizeof(m.h));
                for (size_t i = 0; i < in.size(); ++i)
                    want[i] = m.step((int)(i % 2), in[i]);
                break;
            }
            case 19: {
                const DSPLowpassSimpleState* s = (const DSPLowpassSimpleState*)used;
                TonalModel::LowpassSimple<float> m;
                // The complement is copied from the state rather than formed again as 1 - k, so
                // the model cannot differ from the unit in its last bit.
                m.k = s->k, m.rest = s->oneMinusK;
                memcpy(m.h, ((const DSPLowpassSimpleState*)before.data())->history, sizeof(m.h));
                for (size_t i = 0; i < in.size(); ++i)
                    want[i] = m.step((int)(i % 2), in[i]);
                break;
            }
            default: {
                // The high-pass and the equaliser both keep a DSPBiquad and share this branch. For
                // the high-pass the old histories are right only while the move to 4,500 Hz stays
                // under 1,000 Hz; a larger one would clear them.
                const bool hp = c.type == 5;
                const DSPBiquad& b =
                    hp ? ((const DSPHighpassState*)used)->biquad : ((const DSPParamEqState*)used)->biquad;
                const DSPBiquad& old = hp ? ((const DSPHighpassState*)before.data())->biquad
                                          : ((const DSPParamEqState*)before.data())->biquad;
                TonalModel::Biquad<float> m;
                m.b0 = b.b0, m.b1 = b.b1, m.b2 = b.b2, m.a0 = b.a0, m.a1 = b.a1, m.a2 = b.a2;
                memcpy(m.h, old.history, sizeof(m.h));
                for (size_t i = 0; i < in.size(); ++i)
                    want[i] = m.step((int)(i % 2), in[i]);
                break;
            }
        }
        // The coefficients did change, and every sample of the block used the new ones.
        EXPECT_NE(0, memcmp(after.data(), used, size));
        // Equality is exact, so coefficients that glided towards their new values, or arrived one
        // sample late, would fail here.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(want[i], got[i]) << "sample " << i;
    }
}

// Every unit of a filter type takes the next sign of one offset: three fresh
// units fed one zero sample each give +, -, + (or -, +, -).
TEST_F(TonalEffectFilter, UnitsOfOneTypeAlternateOneSharedOffset) {
    for (int type : {3, 4, 19, 5, 10}) {
        DSPI* units[3] = {filter(type, {3000.0f}), filter(type, {3000.0f}), filter(type, {3000.0f})};
        float signs[3];
        for (int i = 0; i < 3; ++i) {
            // With a zero sample and fresh histories, the offset is the only thing that can reach
            // the output.
            float zero = 0.0f, out = 0.0f;
            run(units[i], &zero, &out, 1, 1);
            ASSERT_NE(0.0f, out) << type;
            EXPECT_LT(std::fabs(out), 1e-18f) << type;
            signs[i] = out > 0 ? 1.0f : -1.0f;
        }
        // Only relations between the signs are tested. The first unit's sign depends on how many
        // units of its type took one before, so a fixed expectation would hinge on the order of
        // the tests.
        EXPECT_EQ(-signs[0], signs[1]) << type;
        EXPECT_EQ(signs[0], signs[2]) << type;
    }
}

// ---- magnitude responses ----

// The gain of `u` at `f` Hz: a steady sine of amplitude 0.5, settled for a
// fifth of a second, then fitted over one second (a whole number of cycles).
double measuredGain(TonalEffectTest* t, DSPI* u, double f, double rate) {
    // At 48,000 Hz this gives 9,600 frames to settle and 48,000 to measure. A window of exactly
    // one second holds whole cycles only if f is a whole number of hertz.
    const unsigned int settle = (unsigned int)(rate / 5), window = (unsigned int)rate, block = 512;
    std::vector<float> in(block), out(block);
    double s = 0, c = 0;
    uint64_t n = 0;
    // Blocks are not cut short at the end: 57,600 frames take 113 blocks of 512, or 57,856 frames,
    // and the test on n drops the last 256.
    for (unsigned int done = 0; done < settle + window; done += block) {
        for (unsigned int i = 0; i < block; ++i)
            in[i] = (float)(0.5 * std::sin(2 * M_PI * f * (double)(n + i) / rate));
        u->m_description.read(&u->m_state, in.data(), out.data(), block, 1, 1);
        for (unsigned int i = 0; i < block; ++i, ++n) {
            if (n < settle || n >= settle + window)
                continue;
            const double phase = 2 * M_PI * f * (double)n / rate;
            s += out[i] * std::sin(phase);
            c += out[i] * std::cos(phase);
        }
    }
    (void)t;
    // An output of amplitude A and any phase gives sqrt(s * s + c * c) = A * window / 2. For A =
    // 0.25 that is 6,000, which becomes 0.25 again and, divided by the input's 0.5, a gain of 0.5.
    return std::sqrt(s * s + c * c) * 2 / window / 0.5;
}

TEST_F(TonalEffectFilter, MagnitudeResponsesFollowTheAnalyticOnes) {
    const double rate = 48000;
    struct Setting {
        int type;
        std::vector<float> parameters;
        std::function<double(DSPI*, double)> analytic;
    };
    // The analytic side is designed in double from its own copy of the numbers, not from the unit.
    // Whoever changes a setting must change both places.
    const std::vector<Setting> settings = {
        {3, {1000.0f, 1.0f}, [](DSPI*, double f) { return TonalModel::lowpass4Response(1000, 1, 48000, f); }},
        {3, {6000.0f, 4.0f}, [](DSPI*, double f) { return TonalModel::lowpass4Response(6000, 4, 48000, f); }},
        {4,
         {2000.0f, 1.0f},
         [](DSPI*, double f) {
             TonalModel::ItLowpass<double> m;
             m.design(2000, 1, 48000);
             return m.response(f, 48000);
         }},
        {4,
         {8000.0f, 40.0f},
         [](DSPI*, double f) {
             TonalModel::ItLowpass<double> m;
             m.design(8000, 40, 48000);
             return m.response(f, 48000);
         }},
        {19,
         {1000.0f},
         [](DSPI*, double f) {
             TonalModel::LowpassSimple<double> m;
             m.design(1000, 48000);
             return m.response(f, 48000);
         }},
        {19,
         {18000.0f},
         [](DSPI*, double f) {
             TonalModel::LowpassSimple<double> m;
             m.design(18000, 48000);
             return m.response(f, 48000);
         }},
        {5,
         {500.0f, 1.0f},
         [](DSPI*, double f) {
             TonalModel::Biquad<double> m;
             m.highpass(500, 1, 48000);
             return m.response(f, 48000);
         }},
        {5,
         {3000.0f, 3.0f},
         [](DSPI*, double f) {
             TonalModel::Biquad<double> m;
             m.highpass(3000, 3, 48000);
             return m.response(f, 48000);
         }},
        {10,
         {1000.0f, 1.0f, 2.0f},
         [](DSPI*, double f) {
             TonalModel::Biquad<double> m;
             m.peaking(1000, 1, 2, 48000);
             return m.response(f, 48000);
         }},
        {10,
         {8000.0f, 2.0f, 0.3f},
         [](DSPI*, double f) {
             TonalModel::Biquad<double> m;
             m.peaking(8000, 2, 0.3, 48000);
             return m.response(f, 48000);
         }},
    };
    // These are whole hertz, as the one-second fit requires, and lie below half of 48,000.
    const double frequencies[] = {50, 200, 500, 900, 1000, 1500, 2500, 4000, 6000, 8000, 10000, 14000, 18000, 21600};
    for (const Setting& s : settings) {
        std::string line = "";
        for (double f : frequencies) {
            // A fresh unit for each frequency, so no ringing from the previous sine enters the
            // fit; it is released again below.
            DSPI* u = effect(s.type);
            for (size_t i = 0; i < s.parameters.size(); ++i)
                u->setParameter((int)i, s.parameters[i]);
            const double want = 20 * std::log10(s.analytic(u, f));
            const double got = 20 * std::log10(measuredGain(this, u, f, rate));
            releaseUnit(u);
            char cell[64];
            snprintf(cell, sizeof(cell), " %.0f Hz %.2f/%.2f dB", f, got, want);
            line += cell;
            // Points at or under -60 dB, a gain of 0.001, are printed but not judged. Above that,
            // 0.1 dB allows the gain to be off by about 1.2 percent.
            if (want > -60) {
                EXPECT_NEAR(want, got, 0.1) << u << " type " << s.type << " at " << f << " Hz";
            }
        }
        printf("type %d (%g, %g):%s\n", s.type, (double)s.parameters[0],
               s.parameters.size() > 1 ? (double)s.parameters[1] : 0.0, line.c_str());
    }
}

// At 22,050 Hz a cut-off of 20,000 lies beyond half the rate; the design
// keeps it below, so full-scale noise stays bounded and finite for ten
// seconds, and the unit still reports the cut-off as set.
TEST_F(TonalEffectFilter, TheFourPoleLowPassStaysStableAboveHalfTheRate) {
    // The rate has to be set before the blocks run, since the design depends on it. The first
    // cut-off, 11,025, is exactly half of it.
    m_system->m_outputRate = 22050;
    for (float cutoff : {11025.0f, 15000.0f, 20000.0f}) {
        DSPI* u = filter(3, {cutoff, 10.0f});
        uint32_t seed = 99;
        std::vector<float> block(1024);
        float peak = 0.0f;
        for (unsigned int done = 0; done < 220500; done += 1024) {
            for (float& x : block) {
                // The generator relies on unsigned arithmetic wrapping at 2^32. The fixed seed
                // gives the same noise for all three cut-offs.
                seed = seed * 1664525u + 1013904223u;
                // Read as signed and divided by 2^31, the number lands between -1 and 1, which is
                // full scale.
                x = (float)(int32_t)seed / 2147483648.0f;
            }
            // Input and output are the same buffer, so the filter has to work in place; the loop
            // above refills it before the next block.
            run(u, block.data(), block.data(), 1024, 1);
            for (float y : block) {
                // This must come before the peak: fmax returns its other argument when one is NaN,
                // so a NaN would never show in peak.
                ASSERT_TRUE(std::isfinite(y)) << cutoff;
                peak = std::fmax(peak, std::fabs(y));
            }
        }
        // 16 is about 24 dB above full scale, room for the resonance while a filter that runs away
        // would still pass it.
        EXPECT_LT(peak, 16.0f) << cutoff;
        float value = 0.0f;
        // Unlike the high-pass and the equaliser at low rates, this unit reads back the cut-off it
        // was given, even 20,000; the limit acts only inside the design.
        text(u, 0, &value);
        EXPECT_EQ(cutoff, value);
    }
}

} // namespace

} // namespace TonalEffectFilterTestLocal
