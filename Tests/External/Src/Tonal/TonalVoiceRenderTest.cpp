// Software voices rendered end to end onto the WAV writer: a voice driven
// through its operations by a skeleton owner plays 16-bit samples through its
// head and wave-table units, the channel group's unit and the soundcard unit,
// one block per system update, and every sample of the written file is held
// against the model (within 1 LSB): paused blocks are silence, the first
// unpaused block glides up from silence unless the levels hand the voice
// through unchanged, loops and rates walk the sample as the model walks it,
// pan changes glide between blocks, and a 3-D voice circling the listener
// takes the positional panner's levels and the test's distance gain.
#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalVoiceFixture.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <string.h>
#include <string>
#include <vector>

namespace TonalVoiceRenderTestLocal {

using namespace Tonal;

namespace {

constexpr unsigned int kBlock = 256; // frames per system update

class TonalVoiceRender : public TonalVoiceFixture {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        m_path = TestTempDir() + "/render.wav";
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(m_sys, kBlock, 4));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, (void*)m_path.c_str()));
        ASSERT_EQ(TONAL_SOUND_FORMAT_PCM16, m_sys->m_outputFormat);
        ASSERT_EQ(2, m_sys->m_outputChannels);
        takeVoices();
    }

    // A 16-bit sample of `frames` frames of a busy signal within +-amplitude.
    SampleSoftware* sample16(int channels, unsigned int frames, unsigned int loopMode, int seed,
                             int amplitude = 26000) {
        WaveFormat w;
        memset(&w, 0, sizeof(w));
        w.format = TONAL_SOUND_FORMAT_PCM16;
        w.channels = channels;
        w.frequency = 48000;
        w.lengthPcm = frames;
        w.lengthBytes = frames * 2 * channels;
        SampleSoftware* s = nullptr;
        EXPECT_EQ(TONAL_OK, m_sys->m_softwareOutput->createSample(0, &w, &s));
        if (!s)
            return nullptr;
        if (m_trackSamples)
            m_samples.push_back(s);
        s->m_channels = channels;
        s->m_length = frames;
        s->m_loopStart = frames / 4;
        s->m_loopLength = frames / 2;
        int16_t* d = (int16_t*)s->m_data;
        for (unsigned int i = 0; i < frames * channels; ++i)
            d[i] = (int16_t)((int)((i + 1) * (unsigned int)seed) % (2 * amplitude) - amplitude);
        EXPECT_EQ(TONAL_OK, s->setMode(loopMode));
        return s;
    }

    // One system update: the writer mixes and appends one block.
    void update() { ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_sys)); }

    // Holds the file against the model's stream, sample by sample, within 1 LSB.
    static void expectFile(const std::vector<int16_t>& pcm, const std::vector<double>& want, const std::string& what) {
        ASSERT_EQ(want.size(), pcm.size()) << what;
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const int w = TonalModel::pcm16Of(want[i]);
            if (std::abs(w - pcm[i]) > 1 && ++wrong <= 4)
                ADD_FAILURE() << what << " frame " << i / 2 << " side " << i % 2 << ": the model gives " << w
                              << ", the file " << pcm[i];
        }
        EXPECT_EQ(0, wrong) << what << ": samples off the model by more than 1 LSB";
    }

    bool m_trackSamples = true; // sub-sounds go with their parent
    std::string m_path;
};

// The model's walk of a sample as the voice plays it.
TonalModel::Walk walkOf(const SampleSoftware* s, unsigned int loopMode, double rate, int method) {
    TonalModel::Walk walk;
    walk.method = method;
    walk.format = 2;
    walk.channels = s->m_channels;
    walk.data = s->m_data;
    walk.length = s->m_length;
    walk.normalLoop = loopMode == TONAL_MODE_LOOP_NORMAL;
    walk.bidiLoop = loopMode == TONAL_MODE_LOOP_BIDI;
    walk.loopCount = -1;
    walk.loopStart = s->m_loopStart;
    walk.loopLength = s->m_loopLength;
    walk.rate = (int64_t)(rate * 4294967296.0);
    return walk;
}

// ---- 2-D voices ----

// A voice prepared and started paused, left paused for two updates, then
// un-paused: the file holds silence, then the sample from its first frame,
// through loops and rates, with the first unpaused block gliding up from
// silence. A stereo voice at full volume and centre pan has identity levels:
// its head is handed through unchanged and starts at full level at once.
TEST_F(TonalVoiceRender, PausedThenPlayedSamplesAreWrittenAsTheModelPlaysThem) {
    struct Case {
        int channels;
        unsigned int loopMode;
        double rate;
        float volume;
    } cases[] = {
        {1, TONAL_MODE_LOOP_OFF, 1.5, 1.0f},    {2, TONAL_MODE_LOOP_OFF, 0.5, 1.0f},
        {1, TONAL_MODE_LOOP_NORMAL, 0.5, 1.0f}, {2, TONAL_MODE_LOOP_NORMAL, 1.5, 1.0f},
        {1, TONAL_MODE_LOOP_BIDI, 1.5, 0.6f},   {2, TONAL_MODE_LOOP_BIDI, 0.5, 0.75f},
        {2, TONAL_MODE_LOOP_OFF, 1.0, 0.75f},   {1, TONAL_MODE_LOOP_NORMAL, 1.0, 1.0f},
    };
    const unsigned int length = 300;
    const int paused = 2, played = 4;
    int seed = 7919;
    for (const Case& c : cases) {
        const std::string what = "channels " + std::to_string(c.channels) + " loop " + std::to_string(c.loopMode) +
                                 " rate " + std::to_string(c.rate) + " volume " + std::to_string(c.volume);
        // A fresh file for every case.
        Output* o = m_sys->m_output;
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        SampleSoftware* s = sample16(c.channels, length, c.loopMode, seed += 104);
        ChannelSoftware* v = bind(0, s);
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setPaused(true));
        ASSERT_EQ(TONAL_OK, v->start());
        ASSERT_EQ(TONAL_OK, v->setFrequency((float)(m_sys->m_outputRate * c.rate)));
        ASSERT_EQ(TONAL_OK, v->setPan(0.0f, 1.0f));
        ASSERT_EQ(TONAL_OK, v->setVolume(c.volume));
        for (int i = 0; i < paused; ++i)
            update();
        ASSERT_EQ(TONAL_OK, v->setPaused(false));
        for (int i = 0; i < played; ++i)
            update();
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));

        TonalModel::Walk walk = walkOf(s, c.loopMode, c.rate, m_sys->m_resampleMethod);
        const std::vector<double> source = walk.run((int)kBlock * played);
        TonalModel::Levels levels(2, c.channels);
        if (c.channels == 1)
            levels.set[0] = levels.set[1] = std::sqrt(0.5);
        else
            levels.set[0] = levels.set[3] = 1.0;
        levels.volume = c.volume;
        levels.startRamp();
        std::vector<double> want((size_t)kBlock * (paused + played) * 2, 0.0);
        for (int b = 0; b < played; ++b)
            levels.read(&want[(size_t)(paused + b) * kBlock * 2], &source[(size_t)b * kBlock * c.channels], 2,
                        c.channels, (int)kBlock);
        expectFile(stopWriterAndRead(m_sys, m_path), want, what);
    }
}

// A pan sweep while playing, on a mono and a stereo voice: each block glides
// from the levels reached to the new pan's over 64 frames; when a stereo
// voice comes back to the centre at full volume its levels are the identity
// and the head is handed through at once, the glide left unfinished.
TEST_F(TonalVoiceRender, APanSweepIsWrittenAsTheModelGlides) {
    const float pans[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 0.25f, 0.0f, -0.75f};
    const int blocks = (int)(sizeof(pans) / sizeof(pans[0]));
    for (int channels : {1, 2}) {
        Output* o = m_sys->m_output;
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        SampleSoftware* s = sample16(channels, kBlock * blocks, TONAL_MODE_LOOP_OFF, 4001 + channels);
        ChannelSoftware* v = bind(0, s);
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setFrequency((float)m_sys->m_outputRate));
        ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
        TonalModel::Walk walk = walkOf(s, TONAL_MODE_LOOP_OFF, 1.0, m_sys->m_resampleMethod);
        TonalModel::Levels levels(2, channels);
        std::vector<double> want((size_t)kBlock * blocks * 2, 0.0);
        for (int b = 0; b < blocks; ++b) {
            ASSERT_EQ(TONAL_OK, v->setPan(pans[b], 1.0f));
            if (b == 0) {
                ASSERT_EQ(TONAL_OK, v->start());
            }
            update();
            levels.pan2D(pans[b]);
            levels.startRamp();
            const std::vector<double> source = walk.run((int)kBlock);
            levels.read(&want[(size_t)b * kBlock * 2], source.data(), 2, channels, (int)kBlock);
        }
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
        expectFile(stopWriterAndRead(m_sys, m_path), want, "channels " + std::to_string(channels));
    }
}

// ---- 3-D ----

// A 3-D voice circling the listener at changing distances, its owner's
// position and distance gain set by the test before each block and the panner
// run as the channel object runs it: every block glides to the positional
// levels of the stereo pair (front left to the listener's left, front right
// to the right) times the distance gain. Each channel of a stereo voice without spread
// takes the same direction.
TEST_F(TonalVoiceRender, AThreeDPassAroundTheListenerIsWrittenAsTheModelPansIt) {
    // Stereo places front left at (-1, 0) and front right at (1, 0).
    const std::vector<TonalModel::Speaker> speakers = {{1, TonalModel::speakerAngle(1, 0)},
                                                       {0, TonalModel::speakerAngle(-1, 0)}};
    // The directions keep clear of sines of exactly 0.5, where the panner's
    // whole-degree angle would turn on the last bit of a float.
    struct Step {
        double degrees, distance, gain;
    } steps[] = {
        {3, 4, 1.0},    {40, 5, 0.8},    {95, 6, 0.66}, {152, 8, 0.5}, {181, 10, 0.4},
        {235, 6, 0.66}, {290, 3.5, 1.0}, {332, 2, 1.0}, {359, 1, 1.0}, {10, 0, 1.0},
    };
    const int blocks = (int)(sizeof(steps) / sizeof(steps[0]));
    for (int channels : {1, 2}) {
        Output* o = m_sys->m_output;
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        // Both channels of a stereo voice reach each speaker: half scale keeps
        // their sum clear of the writer's saturation.
        SampleSoftware* s = sample16(channels, 500, TONAL_MODE_LOOP_NORMAL, 6007 + channels, 13000);
        s->m_mode = (s->m_mode & ~TONAL_MODE_2D) | TONAL_MODE_3D;
        ChannelSoftware* v = bind(0, s);
        ASSERT_NE(0u, v->m_mode & TONAL_MODE_3D);
        ChannelI* ow = owner();
        ow->m_level3D = 1.0f;
        ow->m_panLevel3D = 1.0f;
        ow->m_spread = 0.0f;
        ow->m_volume = 1.0f;
        ow->m_frequency = (float)m_sys->m_outputRate;
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        TonalModel::Walk walk = walkOf(s, TONAL_MODE_LOOP_NORMAL, 1.0, m_sys->m_resampleMethod);
        TonalModel::Levels levels(2, channels);
        std::vector<double> want((size_t)kBlock * blocks * 2, 0.0);
        for (int b = 0; b < blocks; ++b) {
            const double a = steps[b].degrees * M_PI / 180.0, r = steps[b].distance;
            ow->m_position3D[0] = (float)(r * std::sin(a));
            ow->m_position3D[1] = 0.0f;
            ow->m_position3D[2] = (float)(r * std::cos(a));
            ow->m_distanceGain = (float)steps[b].gain;
            ASSERT_EQ(TONAL_OK, v->update3DPan());
            if (b == 0) {
                ASSERT_EQ(TONAL_OK, v->start());
            }
            update();
            double pan[8] = {};
            TonalModel::panLevels(r > 0 ? std::sin(a) : 0.0, r > 0 ? std::cos(a) : 0.0, speakers, pan);
            for (int c = 0; c < channels; ++c) {
                levels.at(levels.set, 0, c) = pan[0];
                levels.at(levels.set, 1, c) = pan[1];
            }
            levels.volume = steps[b].gain;
            levels.startRamp();
            const std::vector<double> source = walk.run((int)kBlock);
            levels.read(&want[(size_t)b * kBlock * 2], source.data(), 2, channels, (int)kBlock);
        }
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
        expectFile(stopWriterAndRead(m_sys, m_path), want, "channels " + std::to_string(channels));
    }
}

// ---- sentences ----

// A sentence of three stereo sub-sounds played in the order 2, 0, 1: the
// voice hands the play list to its wave-table unit, so the file holds each
// sub-sound in turn (at full volume and centre pan, unchanged) and then
// silence. A seek into the last entry starts there, and the position reads
// back by entry.
TEST_F(TonalVoiceRender, ASentenceIsWrittenEntryByEntry) {
    const unsigned int lengths[3] = {100, 150, 80};
    const int order[3] = {2, 0, 1};
    for (unsigned int seek : {0u, 80u + 100u + 30u}) {
        Output* o = m_sys->m_output;
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        SampleSoftware* parent = sample16(2, 1, TONAL_MODE_LOOP_OFF, 3);
        ASSERT_EQ(TONAL_OK, parent->allocateSubSounds(3));
        SampleSoftware* subs[3];
        m_trackSamples = false;
        for (int i = 0; i < 3; ++i) {
            subs[i] = sample16(2, lengths[i], TONAL_MODE_LOOP_OFF, 3001 + 1000 * i);
            ASSERT_EQ(TONAL_OK, parent->setSubSound(i, subs[i]));
        }
        m_trackSamples = true;
        ASSERT_EQ(TONAL_OK, parent->setSubSoundSentence(order, 3));
        parent->m_length = lengths[0] + lengths[1] + lengths[2];

        ChannelSoftware* v = bind(0, parent);
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setFrequency((float)m_sys->m_outputRate));
        ASSERT_EQ(TONAL_OK, v->setPan(0.0f, 1.0f));
        ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
        if (seek) {
            ASSERT_EQ(TONAL_OK, v->setPosition(seek, TONAL_UNIT_PCM));
            unsigned int entry = 0, within = 0;
            ASSERT_EQ(TONAL_OK, v->getPosition(&entry, TONAL_UNIT_SENTENCE));
            ASSERT_EQ(TONAL_OK, v->getPosition(&within, TONAL_UNIT_SENTENCE_PCM));
            EXPECT_EQ(2u, entry);
            EXPECT_EQ(30u, within);
            unsigned int sub = 0;
            ASSERT_EQ(TONAL_OK, v->getPosition(&sub, TONAL_UNIT_SENTENCE_SUBSOUND));
            EXPECT_EQ((unsigned int)order[2], sub) << "the sub-sound the entry plays, not the entry";
        }
        ASSERT_EQ(TONAL_OK, v->start());
        update();
        update();
        unsigned int entry = 0;
        ASSERT_EQ(TONAL_OK, v->getPosition(&entry, TONAL_UNIT_SENTENCE));
        EXPECT_EQ(2u, entry) << "the walk ends in the last entry";
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));

        std::vector<double> played;
        for (int e = 0; e < 3; ++e) {
            const int16_t* d = (const int16_t*)subs[order[e]]->m_data;
            for (unsigned int i = 0; i < lengths[order[e]] * 2; ++i)
                played.push_back(d[i] / 32768.0);
        }
        std::vector<double> want((size_t)kBlock * 2 * 2, 0.0);
        for (size_t i = (size_t)seek * 2; i < played.size(); ++i)
            want[i - (size_t)seek * 2] = played[i];
        expectFile(stopWriterAndRead(m_sys, m_path), want, "seek " + std::to_string(seek));
    }
}

} // namespace

} // namespace TonalVoiceRenderTestLocal
