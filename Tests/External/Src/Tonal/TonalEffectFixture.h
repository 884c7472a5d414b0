// TonalEffectFixture: the DSP fixture's system with the built-in effect units
// registered in its plug-in factory, units made through createDSPByType, and
// blocks run straight through a unit's read callback with chosen channel
// counts and speaker masks.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include <stdint.h>
#include <vector>

class TonalEffectTest : public TonalDspTest {
protected:
    void SetUp() override {
        TonalDspTest::SetUp();
        int kind = 0, index = 0;
        for (int i = 0; i < Tonal::TONAL_DSP_BUILTIN_COUNT; ++i)
            ASSERT_EQ(Tonal::TONAL_OK, m_factory->registerDSP(Tonal::dspBuiltInDescription(i), &kind, &index));
        m_system->m_pluginFactory = m_factory;
    }
    void TearDown() override {
        if (m_system)
            m_system->m_pluginFactory = nullptr;
        TonalDspTest::TearDown();
    }

    // A unit of a built-in type, made at the system's current rate.
    Tonal::DSPI* effect(int type) {
        Tonal::DSPI* u = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_system->createDSPByType(type, &u));
        if (u)
            m_units.push_back(u);
        return u;
    }

    template <typename T>
    static T* stateOf(Tonal::DSPI* u) {
        return Tonal::dspEffectOf<T>(&u->m_state);
    }

    // One block through the unit's read callback, in and out of `channels`.
    static int run(Tonal::DSPI* u, const float* in, float* out, unsigned int length, int channels) {
        return u->m_description.read(&u->m_state, (float*)in, out, length, channels, channels);
    }
    static std::vector<float> run(Tonal::DSPI* u, const std::vector<float>& in, int channels) {
        std::vector<float> out(in.size(), -7.0f);
        EXPECT_EQ(Tonal::TONAL_OK, run(u, in.data(), out.data(), (unsigned int)(in.size() / channels), channels));
        return out;
    }

    // A busy signal within +-0.8 whose samples all keep clear of zero, so an
    // offset of 1e-20 added to them changes nothing.
    static std::vector<float> busy(unsigned int frames, int channels, uint32_t seed = 1) {
        std::vector<float> v((size_t)frames * channels);
        uint32_t s = seed;
        for (float& x : v) {
            s = s * 1664525u + 1013904223u;
            const float m = 0.05f + 0.75f * (float)(s >> 8) / 16777216.0f;
            x = (s & 1u) ? m : -m;
        }
        return v;
    }

    // What `u`'s setParameter(index, value) answers while every allocation fails.
    static int setWithoutMemory(Tonal::DSPI* u, int index, float value) {
        MemorySeam::install();
        MemorySeam::failAt = 1;
        MemorySeam::failAll = true;
        const int result = u->setParameter(index, value);
        MemorySeam::failAll = false;
        MemorySeam::uninstall();
        return result;
    }

    static std::string text(Tonal::DSPI* u, int index, float* value = nullptr) {
        char t[32] = {};
        float v = 0.0f;
        EXPECT_EQ(Tonal::TONAL_OK, u->m_description.getParameter(&u->m_state, index, &v, t));
        if (value)
            *value = v;
        return t;
    }
};
