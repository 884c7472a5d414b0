// End to end: the oscillator feeding each filter and dynamics unit under the
// soundcard unit, rendered onto the WAV writer for two seconds, one block a
// system update, with parameters changed between updates. Every sample of
// the file is held against the double models within 1 LSB.
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <string.h>
#include <string>
#include <vector>

namespace TonalEffectRenderTestLocal {

using namespace Tonal;

namespace {

constexpr unsigned int kBlock = 256;
constexpr int kBlocks = 375; // two seconds at 48 kHz

class TonalEffectRender : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        osForceScalar(true); // the distortion's exact form
        m_path = TestTempDir() + "/effects.wav";
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(m_sys, kBlock, 4));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, (void*)m_path.c_str()));
        // The test depends on these three: it reads the file as int16_t, expects two equal samples
        // per frame and runs its models at 48000.
        ASSERT_EQ(TONAL_SOUND_FORMAT_PCM16, m_sys->m_outputFormat);
        ASSERT_EQ(2, m_sys->m_outputChannels);
        ASSERT_EQ(48000, m_sys->m_outputRate);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp ends it early but TearDown still runs, so the system may not
        // have been created.
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        TonalTest::TearDown();
    }

    SystemI* m_sys = nullptr;
    std::string m_path;
};

// One case: a waveform, the effect and its parameters from block 0, 125 and 250.
struct Case {
    int waveform;
    float frequency;
    int type;
    // An inner list is in parameter order: the position of a value is the index it is set with.
    std::vector<std::vector<float>> settings;
};

// The double model of one effect, given its parameters as the unit stores them.
struct EffectModel {
    // Assign type first, then call set() before the first step(): set() picks the design by type,
    // and the distortion reads p[0] on every step.
    int type = 0;
    std::vector<float> p;
    TonalModel::Lowpass4<double> lowpass;
    TonalModel::ItLowpass<double> itLowpass;
    TonalModel::LowpassSimple<double> simple;
    TonalModel::Biquad<double> biquad;
    TonalModel::Compressor<double> compressor;
    TonalModel::Normalizer<double> normalizer;
    // Negative means no cut-off has been set yet, so the first set() clears nothing.
    double highpassCutoff = -1;

    void set(const std::vector<float>& parameters, double rate) {
        p = parameters;
        // The numbers are the unit types passed to createDSPByType. Type 8, the distortion, has no
        // case here because its step() needs nothing but p.
        switch (type) {
            case 3:
                lowpass.design(p[0], p[1], rate);
                break;
            case 4:
                itLowpass.design(p[0], p[1], rate);
                break;
            case 19:
                simple.design(p[0], rate);
                break;
            case 5:
                // A cut-off jump of 1000 or more restarts the filter from a zeroed h, while a
                // smaller one carries on: in the test 500 to 1200 keeps it and 1200 to 4000 clears
                // it. The check must come before highpassCutoff is overwritten.
                if (highpassCutoff >= 0 && std::fabs(p[0] - highpassCutoff) >= 1000)
                    memset(biquad.h, 0, sizeof(biquad.h));
                highpassCutoff = p[0];
                biquad.highpass(p[0], p[1], rate);
                break;
            case 10:
                biquad.peaking(p[0], p[1], p[2], rate);
                break;
            case 17:
                compressor.set(p[0], p[1], p[2], p[3], rate);
                break;
            case 9:
                normalizer.set(p[0], p[1], p[2], rate);
                break;
        }
    }
    // Takes one mono sample at a time, in stream order, since the filter and dynamics models carry
    // state from call to call.
    double step(double x) {
        switch (type) {
            case 3:
                return lowpass.step(0, x);
            case 4:
                return itLowpass.step(0, x);
            case 19:
                return simple.step(0, x);
            case 5:
            case 10:
                return biquad.step(0, x);
            case 17: {
                double y;
                // The dynamics models hand their result back through a pointer, so the single
                // sample goes in as a frame of its own.
                compressor.frame(&x, &y, 1, 1);
                return y;
            }
            case 9: {
                double y;
                normalizer.frame(&x, &y, 1, 1);
                return y;
            }
            case 8: {
                const double k = TonalModel::distortionK(p[0]);
                return TonalModel::distort(x, k);
            }
        }
        return x;
    }
};

TEST_F(TonalEffectRender, TheOscillatorThroughEachEffectIsWrittenAsTheModelHasIt) {
    // Frequencies at 1/128, 1/64 and 1/32 of the rate keep every phase step
    // exact. The four-pole low-pass stays at cut-offs of 2 kHz and more: below,
    // its float histories grow far beyond the signal and cancel, and its
    // rounding reaches a few LSB (the model is double).
    const Case cases[] = {
        {2, 375.0f, 3, {{2000, 1}, {5000, 3}, {3000, 2}}},
        {1, 750.0f, 4, {{3000, 1}, {1000, 20}, {6000, 5}}},
        {4, 1500.0f, 19, {{800}, {4000}, {17000}}},
        {5, 220.0f, 5, {{500, 1}, {1200, 2}, {4000, 1}}},
        {2, 375.0f, 10, {{1000, 1, 2}, {3000, 0.5f, 0.3f}, {8000, 2, 2.5f}}},
        {3, 375.0f, 17, {{-12, 10, 100, 3}, {-24, 50, 300, 6}, {0, 10, 20, 0}}},
        {2, 375.0f, 9, {{100, 0.1f, 20}, {0, 0.5f, 2}, {1000, 0.05f, 100}}},
        {4, 1500.0f, 8, {{0.3f}, {0.9f}, {1.0f}}},
    };
    DSPI* head = m_sys->m_soundCardUnit;
    ASSERT_NE(nullptr, head);
    // Leaves the soundcard unit without inputs, so that the file holds the test's own chain and
    // nothing else.
    ASSERT_EQ(TONAL_OK, head->disconnectAll(true, false, true));
    for (const Case& c : cases) {
        Output* o = m_sys->m_output;
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state)); // a fresh file
        DSPI* osc = nullptr;
        DSPI* fx = nullptr;
        ASSERT_EQ(TONAL_OK, m_sys->createDSPByType(2, &osc));
        ASSERT_EQ(TONAL_OK, m_sys->createDSPByType(c.type, &fx));
        const std::string what = fx->m_description.name;
        ASSERT_EQ(TONAL_OK, osc->setParameter(0, (float)c.waveform));
        ASSERT_EQ(TONAL_OK, osc->setParameter(1, c.frequency));
        // The same seed as the model's Rand15 below, set again for each case: the noise case can
        // match sample by sample only if both sequences start together.
        channelRandomSeed(777);
        ASSERT_EQ(TONAL_OK, fx->connect(osc, false, nullptr, nullptr, true));
        DSPConnectionI* link = nullptr;
        ASSERT_EQ(TONAL_OK, head->connect(fx, false, nullptr, &link, true));
        // The mono result on both speakers at full level from the first sample.
        const float both[2] = {1.0f, 1.0f};
        ASSERT_EQ(TONAL_OK, link->setLevelMatrix(both, 1));
        // The targets become the current levels, and the steps and ramp count go to zero. A
        // fade-in left here would scale the first samples and take them off the model.
        for (int s = 0; s < link->m_maxOutputLevels; ++s) {
            memcpy(link->m_levelCurrent[s], link->m_levels[s], link->m_maxInputLevels * sizeof(float));
            memset(link->m_levelDelta[s], 0, link->m_maxInputLevels * sizeof(float));
        }
        link->m_rampCount = 0;
        osc->setActive(true);
        fx->setActive(true);

        TonalModel::Oscillator<double> wave;
        wave.set(c.waveform, c.frequency, 48000);
        TonalModel::Rand15 random{777};
        EffectModel model;
        model.type = c.type;
        std::vector<double> want;
        for (int b = 0; b < kBlocks; ++b) {
            // Blocks 0, 125 and 250 pick settings 0, 1 and 2; with 375 blocks the index stays
            // below 3. Unit and model change together before the update, so the new values hold
            // from the first sample of the block.
            if (b % 125 == 0) {
                const std::vector<float>& s = c.settings[(size_t)b / 125];
                for (size_t i = 0; i < s.size(); ++i)
                    ASSERT_EQ(TONAL_OK, fx->setParameter((int)i, s[i]));
                model.set(s, 48000);
            }
            ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_sys));
            // One update renders one block, so the model advances 256 frames per pass, with the
            // mono value stored once for each speaker.
            for (unsigned int f = 0; f < kBlock; ++f) {
                const double y = model.step(wave.next(random));
                want.push_back(y);
                want.push_back(y);
            }
        }
        const std::vector<int16_t> pcm = stopWriterAndRead(m_sys, m_path);
        // Both must hold 375 x 256 x 2 = 192000 samples; this also keeps the index below inside
        // pcm.
        ASSERT_EQ(want.size(), pcm.size()) << what;
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const int w = TonalModel::pcm16Of(want[i]);
            // The short circuit makes wrong count just the samples off by more than 1. Reports
            // stop after four, while the count goes on to the total.
            if (std::abs(w - pcm[i]) > 1 && ++wrong <= 4)
                ADD_FAILURE() << what << " frame " << i / 2 << ": the model gives " << w << ", the file " << pcm[i];
        }
        EXPECT_EQ(0, wrong) << what << ": samples off the model by more than 1 LSB";
        // The chain is detached from the head first, then released from the effect back to its
        // source, so the next case starts with an empty head.
        ASSERT_EQ(TONAL_OK, head->disconnect(fx, nullptr, true));
        fx->release(true);
        osc->release(true);
    }
}

} // namespace

} // namespace TonalEffectRenderTestLocal
