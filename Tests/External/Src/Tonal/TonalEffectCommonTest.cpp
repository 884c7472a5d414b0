// The rules every effect of the filter and dynamics families keeps, over 1,
// 2, 3, 6 and 8 channels and several speaker masks: a null input answers 0
// and leaves the output as it was; a block with no flagged channel comes out
// identical; unflagged channels are bit-identical to the input; and every
// flagged sample equals the float model of the unit's per-sample steps, run
// from the unit's own coefficients and state, so the unrolled 1-, 2-, 6- and
// 8-channel paths compute exactly what the general path does.
#include "External/Src/Tonal/src/tonal_dsp_compressor.h"
#include "External/Src/Tonal/src/tonal_dsp_distortion.h"
#include "External/Src/Tonal/src/tonal_dsp_highpass.h"
#include "External/Src/Tonal/src/tonal_dsp_itlowpass.h"
#include "External/Src/Tonal/src/tonal_dsp_lowpass.h"
#include "External/Src/Tonal/src/tonal_dsp_lowpass_simple.h"
#include "External/Src/Tonal/src/tonal_dsp_normalize.h"
#include "External/Src/Tonal/src/tonal_dsp_parameq.h"
#include "Tests/External/Src/Tonal/TonalEffectFixture.h"
#include "Tests/External/Src/Tonal/TonalEffectModel.h"

#include <string.h>

namespace TonalEffectCommonTestLocal {

using namespace Tonal;

namespace {

// What the float model gives for `in` from the unit's present state; the
// unit's coefficients are read as they stand (the block must not redesign).
std::vector<float> floatModel(DSPI* u, const std::vector<float>& in, int channels, unsigned int mask) {
    DSPState* st = &u->m_state;
    const unsigned int frames = (unsigned int)(in.size() / channels);
    std::vector<float> out(in);
    auto perSample = [&](auto step) {
        for (unsigned int f = 0; f < frames; ++f)
            for (int c = 0; c < channels && c < 16; ++c)
                if (mask >> c & 1u)
                    out[f * channels + c] = step(c, in[f * channels + c]);
    };
    switch (u->m_description.unitType) {
        case 3: {
            const DSPLowpassState* s = dspEffectOf<DSPLowpassState>(st);
            TonalModel::Lowpass4<float> m;
            memcpy(m.c, s->coef, sizeof(m.c));
            m.inputGain = s->inputGain;
            memcpy(m.h, s->history, sizeof(m.h));
            perSample([&](int c, float x) { return m.step(c, x); });
            break;
        }
        case 4: {
            const DSPItLowpassState* s = dspEffectOf<DSPItLowpassState>(st);
            TonalModel::ItLowpass<float> m;
            m.fg = s->fg, m.fb0 = s->fb0, m.fb1 = s->fb1;
            memcpy(m.h, s->history, sizeof(m.h));
            perSample([&](int c, float x) { return m.step(c, x); });
            break;
        }
        case 19: {
            const DSPLowpassSimpleState* s = dspEffectOf<DSPLowpassSimpleState>(st);
            TonalModel::LowpassSimple<float> m;
            m.k = s->k, m.rest = s->oneMinusK;
            memcpy(m.h, s->history, sizeof(m.h));
            perSample([&](int c, float x) { return m.step(c, x); });
            break;
        }
        case 5:
        case 10: {
            const DSPBiquad& b = u->m_description.unitType == 5 ? dspEffectOf<DSPHighpassState>(st)->biquad
                                                                : dspEffectOf<DSPParamEqState>(st)->biquad;
            TonalModel::Biquad<float> m;
            m.b0 = b.b0, m.b1 = b.b1, m.b2 = b.b2, m.a0 = b.a0, m.a1 = b.a1, m.a2 = b.a2;
            memcpy(m.h, b.history, sizeof(m.h));
            perSample([&](int c, float x) { return m.step(c, x); });
            break;
        }
        case 17: {
            const DSPCompressorState* s = dspEffectOf<DSPCompressorState>(st);
            TonalModel::Compressor<float> m;
            m.thresholdGain = s->thresholdGain, m.attackCoef = s->attackCoef, m.releaseCoef = s->releaseCoef;
            m.makeUpGain = s->makeUpGain, m.peakFall = s->peakFall, m.gainState = s->gainState;
            memcpy(m.envelope, s->envelope, sizeof(m.envelope));
            for (unsigned int f = 0; f < frames; ++f)
                m.frame(&in[f * channels], &out[f * channels], channels, mask);
            break;
        }
        case 9: {
            const DSPNormalizeState* s = dspEffectOf<DSPNormalizeState>(st);
            TonalModel::Normalizer<float> m;
            m.peakFall = s->peakFall, m.lowest = s->lowestVolume, m.most = s->maximumAmp, m.peak = s->peak;
            for (unsigned int f = 0; f < frames; ++f)
                m.frame(&in[f * channels], &out[f * channels], channels, mask);
            break;
        }
        case 8: {
            const float level = dspEffectOf<DSPDistortionState>(st)->level;
            const float k = level >= 1.0f ? 19994.682f : 2.0f * level / (1.0f - level);
            perSample([&](int, float x) { return TonalModel::distort(x, k); });
            break;
        }
    }
    return out;
}

class TonalEffectCommon : public TonalEffectTest {
protected:
    // A unit with parameters under which its flagged channels change.
    DSPI* changing(int type) {
        DSPI* u = effect(type);
        if (type == 17) {
            u->setParameter(0, -20.0f); // threshold
            u->setParameter(3, 6.0f);   // make-up gain
        } else if (type == 10) {
            u->setParameter(2, 2.5f); // gain
            u->setParameter(0, 3000.0f);
        }
        // Filters redesign on their next block: one block of silence settles them.
        std::vector<float> settle(8 * 4, 0.0f);
        run(u, settle.data(), settle.data(), 4, 8);
        return u;
    }
};

const int kTypes[] = {3, 4, 19, 5, 10, 17, 9, 8};

TEST_F(TonalEffectCommon, ANullInputAnswers0AndLeavesTheOutput) {
    for (int type : kTypes) {
        DSPI* u = changing(type);
        for (int channels : {1, 2, 6}) {
            std::vector<float> out(64 * channels);
            memset(out.data(), 0x5A, out.size() * sizeof(float));
            const std::vector<float> before(out);
            EXPECT_EQ(TONAL_OK, u->m_description.read(&u->m_state, nullptr, out.data(), 64, channels, channels));
            EXPECT_EQ(0, memcmp(before.data(), out.data(), out.size() * sizeof(float))) << type;
        }
    }
}

TEST_F(TonalEffectCommon, FlaggedChannelsFollowTheModelAndTheOthersPassBitForBit) {
    osForceScalar(true); // the distortion's exact form
    const int channelCounts[] = {1, 2, 3, 6, 8};
    const unsigned int masks[] = {0xFFFF, 0x0000, 0x0001, 0x0002, 0x0005, 0x003E, 0x00AA, 0x0100};
    for (int type : kTypes) {
        for (int channels : channelCounts) {
            for (unsigned int mask : masks) {
                DSPI* u = changing(type);
                u->m_state.speakerMask = (unsigned short)mask;
                const unsigned int flagged = mask & ((1u << channels) - 1u);
                SCOPED_TRACE(std::string(u->m_description.name) + " channels " + std::to_string(channels) + " mask " +
                             std::to_string(mask));
                // Two blocks, so the second starts from the first one's state.
                for (uint32_t seed : {7u, 8u}) {
                    const std::vector<float> in = busy(100, channels, seed * 31u + (uint32_t)channels);
                    const std::vector<float> want = floatModel(u, in, channels, flagged);
                    const std::vector<float> got = run(u, in, channels);
                    bool changed = false;
                    for (size_t i = 0; i < in.size(); ++i) {
                        const int c = (int)(i % channels);
                        if (!(flagged >> c & 1u)) {
                            ASSERT_EQ(0, memcmp(&in[i], &got[i], sizeof(float))) << "unflagged sample " << i;
                        } else {
                            ASSERT_EQ(want[i], got[i]) << "sample " << i;
                            changed |= got[i] != in[i];
                        }
                    }
                    if (flagged) {
                        EXPECT_TRUE(changed) << "the parameters leave the flagged channels as they are";
                    }
                }
                releaseUnit(u);
            }
        }
    }
}

} // namespace

} // namespace TonalEffectCommonTestLocal
