// The sound engine under load: 128 looping voices on 64 software voices,
// started through playSound with mixed priorities from their sounds'
// defaults, 2-D voices panned across the pair and 3-D voices on fixed rays
// around the listener, rendered block by block onto the WAV writer while
// volumes and distances change and then hold still.
//
// Each update is held to what the virtual voice pass may do: voices move only
// from less important channels to more important ones; once nothing changes
// the real voices settle on the head of the priority list within 64 updates
// and stay there; every channel, real or emulated, is where the model says
// (an emulated voice runs on the clock unless its channel still waits for
// voices it started without or took for itself, a promoted one resumes where
// its emulated voice was); no update allocates; and the file, given each
// channel's real or virtual state per update, is the model's mix within 1
// LSB: a demoted voice is silent from its update on, a promoted one comes in
// on a fresh connection whose levels glide up from nothing over 64 frames.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string.h>
#include <string>
#include <vector>

namespace TonalLoadTestLocal {

using namespace Tonal;

namespace {

constexpr int kChannels = 128;
constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr unsigned int kBlock = 480; // one update's block: 10 ms
constexpr int kUpdateMs = 10;
constexpr int kPad = 4;         // frames of loop padding around the model's copy of a sample
constexpr int kAmplitude = 450; // 64 voices at full level stay clear of saturation

// A small deterministic generator, so every run plays the same scene.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

// One channel of the scene, with the model's state for it.
struct Voice {
    // What the test set up.
    SoundI* sound = nullptr;
    TONAL_CHANNEL handle = 0;
    ChannelI* channel = nullptr;
    bool threeD = false;
    int length = 0;            // frames, looped whole
    int64_t step = 0;          // frames per block (the rate is step / kBlock, exact in 32.32)
    std::vector<int16_t> data; // kPad frames of padding, the sample, kPad frames of padding
    float volume = 1.0f;
    float pan = 0.0f;
    double dir[3] = {0, 0, 1}; // unit ray from the listener
    float distance = 1.0f;

    // The model.
    bool real = false;
    bool held = false; // an emulated voice whose channel waits to be promoted stands still
    TonalModel::Walk walk;
    TonalModel::Levels levels{2, 1};

    int64_t position() const { return walk.position >> 32; }
};

class TonalLoad : public TonalTest {
protected:
    void SetUp() override {
        TonalTest::SetUp();
        osSetFakeClock(true, 1000000);
        m_path = TestTempDir() + "/load.wav";
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_WAVWRITER_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetSoftwareChannels(m_sys, m_softwareVoices));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetDSPBufferSize(m_sys, kBlock, 4));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, m_channels, 0, (void*)m_path.c_str()));
        ASSERT_EQ(kRate, m_sys->m_outputRate);
        ASSERT_EQ(2, m_sys->m_outputChannels);
        // No doppler: the voices jump between distances, and a doppler
        // factor would turn each jump into a pitch bend.
        ASSERT_EQ(TONAL_OK, TONAL_System_Set3DSettings(m_sys, 0.0f, 1.0f, 1.0f));
        // The first update counts no time; the scene starts after it.
        ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_sys));
        m_speakers = {{1, TonalModel::speakerAngle(1, 0)}, {0, TonalModel::speakerAngle(-1, 0)}};
    }
    void TearDown() override {
        MemorySeam::uninstall();
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        osSetFakeClock(false, 0);
        TonalTest::TearDown();
    }

    // A looping mono 16-bit sound of `frames` frames of a busy signal, made
    // from memory with its defaults set.
    SoundI* makeSound(Voice& v, int index, int frames, int frequency, int priority) {
        Lcg lcg{(uint32_t)(index * 7919 + 17)};
        std::vector<int16_t> pcm((size_t)frames);
        for (int16_t& s : pcm)
            s = (int16_t)(lcg.below(2 * kAmplitude + 1) - kAmplitude);
        v.data.assign((size_t)(frames + 2 * kPad), 0);
        for (int f = -kPad; f < frames + kPad; ++f)
            v.data[(size_t)(f + kPad)] = pcm[(size_t)((f + frames) % frames)];
        CreateSoundExInfo ex = tonalPcmInfo(1, frequency, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(frames * 2));
        const unsigned int mode = 0x800 | TONAL_MODE_OPENRAW | TONAL_MODE_SOFTWARE | TONAL_MODE_LOOP_NORMAL |
                                  (v.threeD ? TONAL_MODE_3D : TONAL_MODE_2D);
        SoundI* sound = nullptr;
        EXPECT_EQ(TONAL_OK, TONAL_System_CreateSound(m_sys, (const char*)pcm.data(), mode, &ex, &sound));
        if (!sound)
            return nullptr;
        EXPECT_EQ(TONAL_OK, sound->setDefaults((float)frequency, v.volume, v.pan, priority));
        return sound;
    }

    // The 128 channels: rates of 0.5 to 1.5 (exact in 32.32, and whole frames
    // per block, so the emulated voices' clock and the mixer's walk agree),
    // every third voice 3-D on one of five rays, the others at their own pans.
    void startScene() {
        static const double rays[5][3] = {{0, 0, 1}, {0.6, 0, 0.8}, {-0.6, 0, 0.8}, {0.8, 0, -0.6}, {-0.8, 0, -0.6}};
        static const int steps[5] = {240, 360, 480, 600, 720};
        m_voices.resize(kChannels);
        Lcg lcg{12345};
        for (int i = 0; i < kChannels; ++i) {
            Voice& v = m_voices[(size_t)i];
            v.threeD = i % 3 == 0;
            v.length = 1500 + 37 * i;
            v.step = steps[i % 5];
            v.volume = 0.25f + 0.75f * (float)lcg.below(1000) / 1000.0f;
            v.pan = v.threeD ? 0.0f : -1.0f + 2.0f * (float)lcg.below(1000) / 1000.0f;
            memcpy(v.dir, rays[i % 5], sizeof(v.dir));
            v.distance = 1.0f + (float)lcg.below(8);
            // A priority step outweighs any loudness, so the boundary between
            // real and emulated voices lies inside the class of priority 80,
            // where loudness and distance decide.
            static const int classes[8] = {40, 80, 80, 80, 80, 120, 160, 160};
            const int priority = classes[i * 7 % 8];
            ASSERT_NO_FATAL_FAILURE(makeVoice(v, i, priority));
        }
        for (int i = 0; i < kChannels; ++i) {
            Voice& v = m_voices[(size_t)i];
            ASSERT_NO_FATAL_FAILURE(play(v));
            EXPECT_EQ(i < kVoices, v.real) << "the first 64 take the software voices, the rest emulated ones: " << i;
        }
    }

    // The sound of a voice whose looks are filled in, and the model's walk.
    void makeVoice(Voice& v, int index, int priority) {
        v.sound = makeSound(v, index, v.length, (int)(v.step * kRate / kBlock), priority);
        ASSERT_NE(nullptr, v.sound) << index;
        v.walk.method = m_sys->m_resampleMethod;
        v.walk.format = 2;
        v.walk.channels = 1;
        v.walk.data = v.data.data() + kPad;
        v.walk.length = v.length;
        v.walk.normalLoop = true;
        v.walk.loopCount = -1;
        v.walk.loopStart = 0;
        v.walk.loopLength = v.length;
        v.walk.rate = ((int64_t)v.step << 32) / kBlock;
    }

    void play(Voice& v) {
        ASSERT_EQ(TONAL_OK, TONAL_System_PlaySound(m_sys, -1, v.sound, false, &v.handle));
        if (v.threeD) {
            ASSERT_NO_FATAL_FAILURE(place(v, v.distance));
        }
        v.channel = &m_sys->m_channels[(v.handle >> 16) & 0xFFF];
        bool virt = true;
        ASSERT_EQ(TONAL_OK, v.channel->isVirtual(&virt));
        v.real = !virt;
    }

    void place(Voice& v, float distance) {
        v.distance = distance;
        const float position[3] = {(float)(v.dir[0] * distance), (float)(v.dir[1] * distance),
                                   (float)(v.dir[2] * distance)};
        const float velocity[3] = {0, 0, 0};
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(v.handle, position, velocity));
    }

    // Changes the volumes of a few channels and the distances of a few 3-D
    // ones, so the priority list reorders.
    void stir(Lcg& lcg) {
        for (int k = 0; k < 12; ++k) {
            Voice& v = m_voices[(size_t)lcg.below(kChannels)];
            v.volume = 0.05f + 0.95f * (float)lcg.below(1000) / 1000.0f;
            ASSERT_EQ(TONAL_OK, TONAL_Channel_SetVolume(v.handle, v.volume));
        }
        for (int k = 0; k < 8; ++k) {
            Voice& v = m_voices[(size_t)(3 * lcg.below(kChannels / 3 + 1))];
            place(v, 1.0f + 0.5f * (float)lcg.below(40));
        }
    }

    std::vector<ChannelI*> sortedOrder() {
        std::vector<ChannelI*> out;
        for (LinkedListNode* n = m_sys->m_channelSortedHead.next; n != &m_sys->m_channelSortedHead; n = n->next)
            out.push_back((ChannelI*)n->data);
        return out;
    }

    // One update and the checks that hold after any update; the model moves
    // on by the update and adds the block into `m_want`.
    void updateAndCheck(int number) {
        const int allocsBefore = MemorySeam::allocs, reallocsBefore = MemorySeam::reallocs;
        // A channel that started on an emulated voice, or that took voices
        // for itself and waits for the pass to give them, keeps its place.
        for (Voice& v : m_voices)
            v.held = !v.real && (v.channel->m_flags & TONAL_CHANNEL_EMULATED_START);
        osAdvanceFakeClock((uint64_t)kUpdateMs * 1000);
        ASSERT_EQ(TONAL_OK, TONAL_System_Update(m_sys));
        EXPECT_EQ(allocsBefore, MemorySeam::allocs.load()) << "update " << number << " allocated";
        EXPECT_EQ(reallocsBefore, MemorySeam::reallocs.load()) << "update " << number << " reallocated";

        const std::vector<ChannelI*> order = sortedOrder();
        const int channels = (int)m_voices.size();
        ASSERT_EQ((size_t)channels, order.size()) << "update " << number;
        for (size_t k = 1; k < order.size(); ++k)
            ASSERT_LE(order[k - 1]->m_sortKey, order[k]->m_sortKey) << "update " << number;
        std::vector<int> rank((size_t)m_channels);
        for (size_t k = 0; k < order.size(); ++k)
            rank[(size_t)order[k]->m_index] = (int)k;

        int lastPromoted = -1, firstDemoted = channels, realCount = 0;
        std::vector<double> block((size_t)kBlock * 2, 0.0);
        for (int i = 0; i < channels; ++i) {
            Voice& v = m_voices[(size_t)i];
            bool virt = true;
            ASSERT_EQ(TONAL_OK, v.channel->isVirtual(&virt)) << "update " << number << " channel " << i;
            const bool wasReal = v.real;
            v.real = !virt;
            realCount += v.real;
            const int at = rank[(size_t)v.channel->m_index];
            if (v.real && !wasReal)
                lastPromoted = std::max(lastPromoted, at);
            if (!v.real && wasReal)
                firstDemoted = std::min(firstDemoted, at);

            // An emulated voice moves on by the clock in the channel pass,
            // before the pass of this update decides.
            if (!wasReal && !v.held) {
                v.walk.position += v.step << 32;
                while (v.walk.position >= (int64_t)v.length << 32)
                    v.walk.position -= (int64_t)v.length << 32;
            }
            if (v.real) {
                if (!wasReal) {
                    v.levels = TonalModel::Levels(2, 1); // a fresh connection starts from nothing
                    v.walk.position &= ~(int64_t)0xFFFFFFFF;
                }
                modelLevels(v);
                v.levels.startRamp();
                const std::vector<double> source = v.walk.run((int)kBlock);
                v.levels.mix(block.data(), source.data(), 2, 1, (int)kBlock);
            }
            unsigned int position = 0;
            ASSERT_EQ(TONAL_OK, v.channel->getPosition(&position, TONAL_UNIT_PCM));
            EXPECT_EQ(v.position(), (int64_t)position)
                << "update " << number << " channel " << i << (v.real ? " real" : " emulated")
                << (v.real != wasReal ? " (moved)" : "");
        }
        m_want.insert(m_want.end(), block.begin(), block.end());
        EXPECT_LE(realCount, m_softwareVoices) << "update " << number;
        EXPECT_LT(lastPromoted, firstDemoted)
            << "update " << number << ": a voice went to a channel less important than the one it left";

        std::set<ChannelI*> head(order.begin(), order.begin() + std::min(channels, m_softwareVoices));
        bool settled = true;
        for (const Voice& v : m_voices)
            settled = settled && (v.real == (head.count(v.channel) > 0));
        m_settled.push_back(settled);
    }

    // The levels a voice's connection is set to: the pan pair at the channel's
    // volume, or the positional pair of its ray at its volume times the
    // inverse distance gain (minimum distance 1).
    void modelLevels(Voice& v) {
        if (v.threeD) {
            double lv[8] = {};
            TonalModel::panLevels(v.dir[0], v.dir[2], m_speakers, lv);
            v.levels.set[0] = lv[0];
            v.levels.set[1] = lv[1];
            v.levels.volume =
                (double)v.volume * TonalModel::distanceGain(TonalModel::InverseRolloff, v.distance, 1.0, 10000.0, 1.0);
        } else {
            v.levels.pan2D(v.pan);
            v.levels.volume = v.volume;
        }
    }

    // The file, sample by sample, within 1 LSB of the model's mix.
    void expectFileIsTheModel() {
        const std::vector<int16_t> pcm = stopWriterAndRead(m_sys, m_path);
        ASSERT_EQ(m_want.size(), pcm.size());
        int wrong = 0;
        for (size_t i = 0; i < m_want.size(); ++i) {
            const int w = TonalModel::pcm16Of(m_want[i]);
            if (std::abs(w - pcm[i]) > 1 && ++wrong <= 6)
                ADD_FAILURE() << "block " << i / 2 / kBlock << " frame " << i / 2 % kBlock << " side " << i % 2
                              << ": the model gives " << w << ", the file " << pcm[i];
        }
        EXPECT_EQ(0, wrong) << "samples off the model by more than 1 LSB";
    }

    int m_softwareVoices = kVoices;
    int m_channels = kChannels;
    std::string m_path;
    SystemI* m_sys = nullptr;
    std::vector<Voice> m_voices;
    std::vector<TonalModel::Speaker> m_speakers;
    std::vector<double> m_want;  // the model's file, stereo frames
    std::vector<bool> m_settled; // per update: the real voices are the head of the list
};

TEST_F(TonalLoad, VoicesMoveTowardsImportanceSettleOnTheHeadAndRenderAsTheModelMixes) {
    ASSERT_NO_FATAL_FAILURE(startScene());
    // The block of the update before the scene is silence.
    m_want.assign((size_t)kBlock * 2, 0.0);
    // The scene is in place: from here on nothing may allocate.
    MemorySeam::install();
    const int stirred = 40, still = 90;
    Lcg lcg{777};
    for (int u = 0; u < stirred + still; ++u) {
        if (u > 0 && u < stirred) {
            ASSERT_NO_FATAL_FAILURE(stir(lcg));
        }
        ASSERT_NO_FATAL_FAILURE(updateAndCheck(u));
    }
    // The keys last changed before update stirred - 1.
    int settledAt = -1;
    for (int u = stirred - 1; u < (int)m_settled.size() && settledAt < 0; ++u)
        if (m_settled[(size_t)u])
            settledAt = u;
    ASSERT_GE(settledAt, 0) << "the real voices never settled on the head of the list";
    EXPECT_LT(settledAt - (stirred - 1), kVoices) << "settled after more than 64 updates of unchanged keys";
    for (int u = settledAt; u < (int)m_settled.size(); ++u)
        EXPECT_TRUE(m_settled[(size_t)u]) << "left the head of the list again at update " << u;

    expectFileIsTheModel();
}

} // namespace

// One software voice and two 3-D channels: a quiet one that plays, then a
// more important one started on an emulated voice. The pass takes the voice
// from the quiet channel at once and gives it to the important one on the
// next update, where its first block should glide from silence to the levels
// of its ray and distance like any other fresh connection.
class TonalLoadPair : public TonalLoad {
protected:
    TonalLoadPair() {
        m_softwareVoices = 1;
        m_channels = 2;
    }
};

TEST_F(TonalLoadPair, APromotedThreeDVoiceStartsOnItsPositionalLevels) {
    static const double rays[2][3] = {{0.6, 0, 0.8}, {-0.8, 0, -0.6}};
    m_voices.resize(2);
    for (int i = 0; i < 2; ++i) {
        Voice& v = m_voices[(size_t)i];
        v.threeD = true;
        v.length = 2000 + 300 * i;
        v.step = i ? 360 : 600;
        v.volume = i ? 0.9f : 0.5f;
        memcpy(v.dir, rays[i], sizeof(v.dir));
        v.distance = i ? 3.0f : 2.0f;
        ASSERT_NO_FATAL_FAILURE(makeVoice(v, i, i ? 0 : 128));
        ASSERT_NO_FATAL_FAILURE(play(v));
    }
    m_want.assign((size_t)kBlock * 2, 0.0);
    ASSERT_TRUE(m_voices[0].real);
    ASSERT_FALSE(m_voices[1].real);
    for (int u = 0; u < 4; ++u)
        ASSERT_NO_FATAL_FAILURE(updateAndCheck(u));
    EXPECT_FALSE(m_voices[0].real);
    EXPECT_TRUE(m_voices[1].real);
    expectFileIsTheModel();
}

} // namespace TonalLoadTestLocal
