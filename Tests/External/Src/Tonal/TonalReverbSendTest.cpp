// Reverb sends heard end to end: a software voice played through the system
// feeds the main reverb's instance 0 (the real "SFX Reverb" unit) and the WAV
// writer's file carries what the float model of that reverb gives for the
// voice's signal times its send: for a 2-D voice the channel's room level times
// its volume, for a 3-D voice the room level times the distance roll-off and
// the volume. The direct path is turned
// down to -100 dB, so the file is the reverb's output within 1 LSB. A voice
// stopped while the reverb rings takes its send away, and the tail goes on as
// the model gives it for silent input.
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_dsp_sfxreverb.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalSfxReverbModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Support/TestSupport.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace TonalReverbSendTestLocal {

using namespace Tonal;
namespace W = RiffWavWriter;

namespace {

constexpr unsigned int kBlock = 256;
constexpr unsigned int kLead = 2 * kBlock; // silent frames before the signal: every glide ends in them
constexpr unsigned int kFrames = 24 * kBlock;

struct SendCase {
    const char* what;
    bool is3D;
    int room;       // the channel's room level (mB)
    float volume;   // the channel's volume
    float distance; // from the listener (3-D; minimum distance 1)
    float rolloff;  // the roll-off the test expects at that distance
    unsigned int stopAt; // the update after which the voice stops (0: it plays past the render)
};

class TonalReverbSend : public TonalTest {
protected:
    void open() {
        m_path = TestTempDir() + "/send.wav";
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(m_sys, kBlock, 4));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, (void*)m_path.c_str()));
        ASSERT_EQ(2, m_sys->m_outputChannels);
    }
    void close() {
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        m_sys = nullptr;
    }
    void TearDown() override {
        close();
        TonalTest::TearDown();
    }

    // A mono 16-bit signal at the output's rate: silence, then a busy burst
    // that ends half-way, so that the tail is heard on its own while the
    // voice still plays (past the render's end).
    std::vector<int16_t> signal() const {
        std::vector<int16_t> s(kFrames + 16 * kBlock, 0);
        for (unsigned int f = kLead; f < kLead + (kFrames - kLead) / 2; ++f)
            s[f] = (int16_t)((int)((f * 2654435761u) >> 19) % 16000 - 8000);
        return s;
    }

    SoundI* sound(const std::vector<int16_t>& pcm, bool is3D) {
        W::Bytes data;
        for (int16_t v : pcm)
            W::put16(data, (uint32_t)(uint16_t)v);
        m_file = W::wave({W::chunk("fmt ", W::fmt(1, 1, (uint32_t)m_sys->m_outputRate, 16)), W::chunk("data", data)});
        CreateSoundExInfo ex;
        memset(&ex, 0, sizeof(ex));
        ex.size = (int)sizeof(ex);
        ex.length = (unsigned int)m_file.size();
        SoundI* s = nullptr;
        EXPECT_EQ(TONAL_OK,
                  m_sys->createSound((const char*)m_file.data(),
                                     TONAL_MODE_SOFTWARE | 0x800 | (is3D ? TONAL_MODE_3D : TONAL_MODE_2D), &ex, &s));
        return s;
    }

    SystemI* m_sys = nullptr;
    std::string m_path;
    W::Bytes m_file;
};

TEST_F(TonalReverbSend, TheVoicesSendIsHeardThroughInstanceZeroAsTheModelGivesIt) {
    const SendCase cases[] = {
        {"2-D: room level times volume", false, -600, 0.8f, 0.0f, 1.0f, 0},
        {"3-D: times the distance roll-off too", true, -400, 0.9f, 2.0f, 0.5f, 0},
        // The burst ends in block 13: stopped after block 16, the voice's send
        // is gone while the reverb still rings, and its tail goes on as before.
        {"2-D, stopped after the burst: the tail rings on", false, -600, 0.8f, 0.0f, 1.0f, 16},
        {"3-D, stopped after the burst: the tail rings on", true, -400, 0.9f, 2.0f, 0.5f, 16},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        ReverbProperties room;
        reverbDefaultProperties(&room, 0);
        room.RoomEffect = 0;
        room.DecayTime = 1.2f;
        room.ReflectionsDelay = 0.004f;
        room.ReverbDelay = 0.011f;
        ASSERT_EQ(TONAL_OK, m_sys->setReverbProperties(&room, true));
        DSPI* unit = m_sys->m_reverbGlobal->m_instance[0].unit;
        ASSERT_NE(nullptr, unit);
        ASSERT_EQ(18, unit->m_description.unitType);

        const std::vector<int16_t> pcm = signal();
        SoundI* s = sound(pcm, c.is3D);
        ASSERT_NE(nullptr, s);
        uint32_t handle = 0;
        ASSERT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_FREE, s, true, &handle));
        ChannelI* channel = nullptr;
        ASSERT_EQ(TONAL_OK, ChannelI::validate(handle, &channel));
        ChannelReverbProperties send;
        reverbDefaultChannelProperties(&send); // its flags name instance 0
        ASSERT_EQ(TONAL_OK, channel->getReverbProperties(&send));
        send.Direct = -10000;
        send.Room = c.room;
        ASSERT_EQ(TONAL_OK, channel->setReverbProperties(&send));
        ASSERT_EQ(TONAL_OK, channel->setVolume(c.volume, false));
        if (c.is3D) {
            const float at[3] = {0.0f, 0.0f, c.distance}, still[3] = {};
            ASSERT_EQ(TONAL_OK, channel->set3DMinMaxDistance(1.0f, 10000.0f));
            ASSERT_EQ(TONAL_OK, channel->set3DAttributes(at, still));
        }
        ASSERT_EQ(TONAL_OK, channel->setPaused(false));
        unsigned int updates = 0;
        for (unsigned int f = 0; f < kFrames + 8 * kBlock; f += kBlock) {
            ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_sys));
            if (++updates == c.stopAt) {
                ASSERT_EQ(TONAL_OK, channel->stop());
            }
        }
        if (c.is3D && !c.stopAt) {
            EXPECT_FLOAT_EQ(c.rolloff, channel->m_distanceGain);
        }
        const std::vector<int16_t> file = stopWriterAndRead(m_sys, m_path);

        // The model: the unit's targets (steady since the properties were
        // set), fed the voice's signal times its send on both sides, where a
        // mono input on a two-channel connection is heard at sqrt(1/2).
        const SfxReverbEffect* e = dspEffectOf<SfxReverbEffect>(&unit->m_state);
        const float roomGain = powf(10.0f, (float)c.room * 0.0005f);
        const float gain = c.is3D ? roomGain * c.rolloff * c.volume : roomGain * c.volume;
        TonalModel::SfxBlockModel model((int)m_sys->m_outputRate);
        model.started = true;
        model.last = TonalModel::sfxTargetsOf(e->engine);
        const size_t frames = file.size() / 2;
        std::vector<float> in(frames * 2, 0.0f), out(frames * 2, 0.0f);
        for (size_t f = 0; f < frames && f < pcm.size(); ++f)
            in[f * 2] = in[f * 2 + 1] = (float)pcm[f] / 32768.0f * gain * sqrtf(0.5f);
        for (size_t f = 0; f + kBlock <= frames; f += kBlock)
            model.block(model.last, &in[f * 2], &out[f * 2], 2, (int)kBlock, e->dryGain, 0x3);

        int wrong = 0, heard = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const int want = TonalModel::pcm16Of(out[i]);
            heard += want != 0;
            if (abs(want - file[i]) > 1 && ++wrong <= 4)
                ADD_FAILURE() << "frame " << i / 2 << " side " << i % 2 << ": the model gives " << want << ", the file "
                              << file[i];
        }
        EXPECT_EQ(0, wrong) << "samples off the model by more than 1 LSB";
        EXPECT_GT(heard, (int)kFrames) << "the reverb is heard";
        EXPECT_EQ(TONAL_OK, s->release(true));
        close();
    }
}

} // namespace

} // namespace TonalReverbSendTestLocal
