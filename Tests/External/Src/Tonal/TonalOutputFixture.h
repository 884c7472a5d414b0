// TonalOutputFixture: a system with a DSP network of a chosen block length,
// channel count, rate and output format, its soundcard unit at the head and
// output objects made through the plug-in factory; plus a sine generator unit
// and small helpers for the outputs' tests.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_soundcard.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <cmath>
#include <new>
#include <string.h>
#include <vector>

// A software sample of `samples` frames of `channels` in `format` over the
// test's memory `bytes` (sized and cleared here), for capture targets.
inline Tonal::SampleSoftware* tonalTestSound(Tonal::SystemI* system, int format, int channels, unsigned int samples,
                                             float frequency, std::vector<unsigned char>& bytes) {
    Tonal::SampleSoftware* sound = new (TONAL_Memory_Calloc(sizeof(Tonal::SampleSoftware))) Tonal::SampleSoftware;
    sound->m_system = system;
    sound->m_format = format;
    sound->m_channels = channels;
    sound->m_length = samples;
    sound->m_defaultFrequency = frequency;
    Tonal::SystemI::samplesToBytes(samples, channels, format, &sound->m_lengthBytes);
    bytes.assign(sound->m_lengthBytes, 0);
    sound->setDataPointer(bytes.data());
    return sound;
}

// A generator writing amplitude x sin(2 pi frequency n / rate) into every
// channel, n counting frames from 0.
struct SineInfo {
    double amplitude = 0.5;
    double frequency = 1000.0;
    double rate = 48000.0;
    uint64_t frame = 0;
};

inline int sineRead(Tonal::DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    SineInfo* s = (SineInfo*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length; ++f, ++s->frame) {
        const float v = (float)(s->amplitude * std::sin(2.0 * M_PI * s->frequency * (double)s->frame / s->rate));
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = v;
    }
    return Tonal::TONAL_OK;
}

// Writes `value` into every sample.
inline int constantRead(Tonal::DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    const float v = *(const float*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length * (unsigned int)channels; ++f)
        out[f] = v;
    return Tonal::TONAL_OK;
}

class TonalOutputTest : public TonalTest {
protected:
    // Call first in each test (or from a derived SetUp).
    void makeSystem(unsigned int block, int channels, int rate, int format, int blockCount = 4) {
        m_system = new Tonal::SystemI;
        m_system->m_dspBlockLength = block;
        m_system->m_outputChannels = channels;
        m_system->m_maxInputChannels = channels;
        m_system->m_outputRate = rate;
        m_system->m_outputFormat = format;
        m_system->m_dspBufferCount = blockCount;
        ASSERT_EQ(Tonal::TONAL_OK, m_system->initDSPNetwork(16));
        ASSERT_EQ(Tonal::TONAL_OK, Tonal::PluginFactory::create(&m_factory));
        m_factory->setSystem(m_system);
        m_soundCard = (Tonal::DSPSoundCard*)makeUnit("TONAL SoundCard Unit", Tonal::TONAL_DSP_CATEGORY_SOUNDCARD,
                                                     nullptr, nullptr, format, channels);
        m_system->m_soundCardUnit = m_soundCard;
    }

    void TearDown() override {
        for (Tonal::Output* o : m_outputs) {
            if (o->m_description.stop)
                o->m_description.stop(&o->m_state);
            if (o->m_description.close)
                o->m_description.close(&o->m_state);
            o->release();
        }
        for (Tonal::DSPI* u : m_units)
            u->release(true);
        if (m_factory)
            m_factory->release();
        delete m_system;
        TonalTest::TearDown();
    }

    // Takes the system down and leaves the fixture as a new test finds it, for
    // a test that runs several systems in turn; a derived fixture's own set-up
    // and teardown stay out of it.
    void restart() {
        TonalOutputTest::TearDown();
        m_outputs.clear();
        m_units.clear();
        m_factory = nullptr;
        m_system = nullptr;
        TonalTest::SetUp();
    }

    Tonal::DSPI* makeUnit(const char* name, int category, Tonal::DSPReadCallback read, void* userData,
                          int format = Tonal::TONAL_SOUND_FORMAT_PCMFLOAT, int channels = 0) {
        Tonal::DSPDescription d;
        memset(&d, 0, sizeof(d));
        strncpy(d.name, name, sizeof(d.name) - 1);
        d.category = category;
        d.read = read;
        d.userData = userData;
        d.format = format;
        d.channels = channels;
        Tonal::DSPI* u = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_factory->createDSP(&d, &u));
        if (u) {
            u->setActive(true);
            m_units.push_back(u);
        }
        return u;
    }

    Tonal::Output* makeOutput(const Tonal::OutputDescription* description) {
        Tonal::Output* o = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_factory->createOutput(description, &o));
        if (o)
            m_outputs.push_back(o);
        return o;
    }

    int initOutput(Tonal::Output* o, void* driverData = nullptr) {
        int rate = m_system->m_outputRate, format = m_system->m_outputFormat;
        return o->m_description.init(&o->m_state, 0, 0, &rate, m_system->m_outputChannels, &format,
                                     (int)m_system->m_dspBlockLength, m_system->m_dspBufferCount, driverData);
    }

    Tonal::SystemI* m_system = nullptr;
    Tonal::PluginFactory* m_factory = nullptr;
    Tonal::DSPSoundCard* m_soundCard = nullptr;
    std::vector<Tonal::DSPI*> m_units;
    std::vector<Tonal::Output*> m_outputs;
};
