// TonalVoiceFixture: a system whose software voices the test drives by hand.
// The suite opens the system its own way and then calls takeVoices(); the
// teardown stops every voice still connected before its samples go, since
// nothing may read a sample once it is gone.
#pragma once

#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <vector>

class TonalVoiceFixture : public TonalTest {
protected:
    void TearDown() override {
        for (int i = 0; m_pool && i < m_pool->m_count; ++i)
            if (voice(i)->m_groupConnection)
                voice(i)->stop(true, true, false);
        for (Tonal::SampleSoftware* s : m_samples)
            s->release(true);
        if (m_sys) {
            EXPECT_EQ(Tonal::TONAL_OK, TONAL_System_Release(m_sys));
        }
        TonalTest::TearDown();
    }
    void takeVoices() {
        ASSERT_NE(nullptr, m_sys->m_softwareOutput);
        m_pool = m_sys->m_softwareOutput->m_channelPool;
        ASSERT_NE(nullptr, m_pool);
    }
    Tonal::ChannelSoftware* voice(int i) {
        Tonal::RealChannel* v = nullptr;
        EXPECT_EQ(Tonal::TONAL_OK, m_pool->getVoice(i, &v));
        return (Tonal::ChannelSoftware*)v;
    }
    Tonal::ChannelI* owner(int i = 0) { return &m_sys->m_channels[i]; }
    // Binds `sound` to voice i under channel i, the way the channel object does.
    Tonal::ChannelSoftware* bind(int i, Tonal::SoundI* sound) {
        Tonal::ChannelSoftware* v = voice(i);
        v->m_owner = owner(i);
        v->m_sound = sound;
        v->m_mode = sound ? sound->m_mode : 0;
        v->m_flags |= Tonal::TONAL_REALCHANNEL_BOUND;
        owner(i)->m_realChannel = v;
        return v;
    }

    Tonal::SystemI* m_sys = nullptr;
    Tonal::ChannelPool* m_pool = nullptr;
    std::vector<Tonal::SampleSoftware*> m_samples; // released by the teardown
};
