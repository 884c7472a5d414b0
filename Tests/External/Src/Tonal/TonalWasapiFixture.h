// TonalWasapiFixture: the outputs' fixture with a virtual audio device under
// it: endpoints made to order, the test clock that moves the engine's fake
// clock, the endpoints and the multimedia timers together, and a generator
// unit whose every frame says which frame of the mix it is.
#pragma once

#include "External/Src/Tonal/posix/src/tonal_output_timer.h"
#include "External/Src/Tonal/posix/src/tonal_output_wasapi.h"
#include "Platform/Audio/PlatAudio.h"
#include "Platform/Avrt/PlatAvrt.h"
#include "Platform/Com/PlatCom.h"
#include "Platform/Wasapi/PlatWasapi.h"
#include "Platform/WinMm/PlatWinMm.h"
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"

#include <string.h>

// Frame n of the mix holds (n + 1) / 2^20 in every channel: exact in floats
// and never 0, so silence and the order of blocks show at once.
struct CounterInfo {
    uint64_t frame = 0;
};

inline float counterValue(uint64_t frame) {
    return (float)(frame + 1) / 1048576.0f;
}

inline int counterRead(Tonal::DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    CounterInfo* c = (CounterInfo*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length; ++f, ++c->frame)
        for (int ch = 0; ch < channels; ++ch)
            out[f * channels + ch] = counterValue(c->frame);
    return Tonal::TONAL_OK;
}

inline void tonalAdvanceEngineClock(uint64_t us) {
    Tonal::osAdvanceFakeClock(us);
}

class TonalDeviceTest : public TonalOutputTest {
protected:
    void TearDown() override {
        TonalOutputTest::TearDown();
        EXPECT_EQ(0, PlatWinMmLiveTimers()) << "a timer was left running";
        EXPECT_EQ(0, PlatComLiveObjects()) << "a device interface was not released";
        EXPECT_EQ(0, PlatComLiveTaskMemory()) << "task memory was not freed";
        EXPECT_EQ(0, PlatComOpenInits()) << "COM initialisations were not balanced";
        Tonal::osSetFakeClock(false, 0);
        TonalResetVirtualDevice();
    }

    // The engine's clocks, the endpoints and the timers on one test clock.
    void useTestClock(uint64_t startUs = 1000000) {
        Tonal::osSetFakeClock(true, startUs);
        PlatAudioClockSetTest(true, startUs);
        PlatAudioClockSetObserver(tonalAdvanceEngineClock);
    }

    // A render endpoint (float stereo 48 kHz unless changed), made default.
    PlatAudioEndpointDesc addRender(int number = 1, bool makeDefault = true, int flow = PLAT_AUDIO_RENDER) {
        PlatAudioEndpointDesc e = TonalEndpoint("Render " + std::to_string(number), flow, number);
        PlatAudioAddEndpoint(e);
        if (makeDefault)
            PlatAudioSetDefault(PLAT_AUDIO_RENDER, e.id);
        return e;
    }

    // The WASAPI output on a system of `block` x `blocks` float stereo at
    // 48 kHz whose mix is the counter.
    Tonal::Output* wasapiSystem(unsigned int block = 1024, int blocks = 4, int rate = 48000) {
        makeSystem(block, 2, rate, Tonal::TONAL_SOUND_FORMAT_PCMFLOAT, blocks);
        Tonal::DSPI* g = makeUnit("counter", Tonal::TONAL_DSP_CATEGORY_FILTER, counterRead, &m_counter);
        EXPECT_EQ(Tonal::TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
        return makeOutput(Tonal::outputWASAPIDescription());
    }

    int initEx(Tonal::Output* o, unsigned int flags = 0, int* rate = nullptr, int* speakerMode = nullptr,
               int format = Tonal::TONAL_SOUND_FORMAT_PCMFLOAT) {
        int r = m_system->m_outputRate, f = format, mode = 2;
        int result = o->m_description.initEx(&o->m_state, 0, flags, rate ? rate : &r, m_system->m_outputChannels, &f,
                                             speakerMode ? speakerMode : &mode, (int)m_system->m_dspBlockLength,
                                             m_system->m_dspBufferCount, nullptr, nullptr, nullptr);
        if (result == Tonal::TONAL_OK)
            m_system->m_outputRate = rate ? *rate : r;
        return result;
    }

    // The frames an endpoint played, as floats (stereo float streams).
    static std::vector<float> playedFloats(const std::string& id) {
        const PlatAudioRecording r = PlatAudioSinkRecording(id);
        std::vector<float> out(r.bytes.size() / 4);
        memcpy(out.data(), r.bytes.data(), out.size() * 4);
        return out;
    }

    CounterInfo m_counter;
};
