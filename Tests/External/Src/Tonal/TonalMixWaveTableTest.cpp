// The wavetable unit against the model's walk: one-shots, normal and
// bidirectional loops, backward play, loop counts that run out, sentences and
// the clocks.
#include "Tests/External/Src/Tonal/TonalDspFixture.h"
#include "Tests/External/Src/Tonal/TonalModel.h"

#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_dsp_wavetable.h"

#include <algorithm>
#include <vector>

namespace TonalMixWaveTableTestLocal {

using namespace Tonal;

namespace {

// Mono float frames 1, 2, 3... (times `scale`) with four frames of zeros on
// each side, as a software sample keeps them.
struct TestSound {
    std::vector<float> storage;
    WaveTableSound sound;
    // The base lets several sounds carry on one count. The zeros on each side let interpolation
    // read neighbours of the first and last frame and stay inside the storage.
    TestSound(unsigned int length, float scale = 1.0f, float base = 1.0f) : storage(length + 8, 0.0f) {
        for (unsigned int f = 0; f < length; ++f)
            storage[4 + f] = (base + (float)f) * scale;
        memset(&sound, 0, sizeof(sound));
        sound.length = length;
        sound.channels = 1;
        sound.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        // Points into this object's own storage, so a TestSound must stay alive while a unit plays
        // it, and a copy would still point at the first one's data.
        sound.data = storage.data() + 4;
    }
};

class TonalMixWaveTable : public TonalDspTest {
protected:
    // Builds the unit by its category, with the class's own static callbacks. The sound and the
    // voice are only pointed to and must outlive the reads. The voice may be null, as it is for
    // the one-shots.
    DSPWaveTable* waveTable(WaveTableSound* sound, WaveTableVoice* voice) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        strcpy(d.name, "TONAL WaveTable Unit");
        d.category = TONAL_DSP_CATEGORY_WAVETABLE;
        d.setPosition = DSPWaveTable::descriptionSetPosition;
        d.setParameter = DSPWaveTable::descriptionSetParameter;
        d.getParameter = DSPWaveTable::descriptionGetParameter;
        DSPI* u = nullptr;
        EXPECT_EQ(TONAL_OK, m_factory->createDSP(&d, &u));
        m_units.push_back(u);
        DSPWaveTable* w = (DSPWaveTable*)u;
        w->m_sound = sound;
        w->m_voice = voice;
        return w;
    }

    // Reads `frames` frames block by block, advancing the mixed-sample clock.
    std::vector<float> pull(DSPWaveTable* w, unsigned int frames) {
        std::vector<float> all;
        std::vector<float> work(kBlock * 8);
        while (all.size() < frames) {
            float* result = nullptr;
            int rc = 0;
            unsigned int n = kBlock;
            EXPECT_EQ(TONAL_OK, w->read(work.data(), &result, &n, 2, &rc, 2));
            // Two channels are asked for, but a mono sound comes back as one, so frames and
            // samples are the same count here.
            EXPECT_EQ(1, rc);
            all.insert(all.end(), result, result + n);
            m_system->m_mixedSamples += n;
        }
        // Drops what the last whole block gave beyond the frames asked for.
        all.resize(frames);
        return all;
    }
};

} // namespace

TEST_F(TonalMixWaveTable, OneShotAtRateOneEndsAtItsLastFrame) {
    TestSound s(20);
    DSPWaveTable* w = waveTable(&s.sound, nullptr);
    w->setFrequency(48000.0f);
    EXPECT_EQ(TONAL_RATE_ONE, w->m_rate);
    std::vector<float> out = pull(w, 32);
    for (int f = 0; f < 32; ++f)
        EXPECT_EQ(f < 20 ? (float)(f + 1) : 0.0f, out[f]) << f;
    EXPECT_TRUE(w->hasFlag(TONAL_DSP_FLAG_FINISHED));
    // The position stops exactly at the length, although 32 frames were read.
    EXPECT_EQ((uint64_t)20 << 32, w->m_position);
}

// Every case runs the engine and the model's frame-by-frame walk side by side.
TEST_F(TonalMixWaveTable, LoopsAndDirectionsFollowTheModel) {
    struct Case {
        const char* what;
        uint32_t mode;
        int loopCount;
        unsigned int loopStart, loopLength;
        unsigned int startFrame;
        double speed; // negative: backwards
        int method;
    };
    // The loop lengths are small against the 96 frames played, so the endless loops go round
    // several times and the counted ones run out within the run.
    const Case cases[] = {
        {"normal loop wraps", TONAL_LOOP_NORMAL, -1, 4, 8, 0, 1.0, 1},
        {"normal loop, fractional rate", TONAL_LOOP_NORMAL, -1, 4, 8, 0, 0.7, 1},
        {"normal loop, fast cubic", TONAL_LOOP_NORMAL, -1, 3, 9, 0, 1.37, 2},
        {"normal loop, spline", TONAL_LOOP_NORMAL, -1, 2, 11, 1, 0.93, 3},
        {"bidirectional turns at both ends", TONAL_LOOP_BIDI, 5, 4, 8, 0, 1.0, 1},
        {"bidirectional, fractional", TONAL_LOOP_BIDI, -1, 5, 9, 2, 0.61, 1},
        {"backwards from the current position", 0, 0, 0, 0, 10, -1.0, 1},
        {"backwards, fractional", 0, 0, 0, 0, 17, -0.45, 2},
        {"backwards through a normal loop", TONAL_LOOP_NORMAL, -1, 4, 8, 15, -0.75, 1},
        {"loop count runs out, then the end", TONAL_LOOP_NORMAL, 2, 6, 5, 0, 1.0, 1},
        {"loop count runs out backwards", TONAL_LOOP_NORMAL, 2, 4, 6, 12, -1.0, 1},
        {"nearest at a fractional rate", TONAL_LOOP_NORMAL, -1, 4, 8, 0, 1.25, 0},
    };
    for (const Case& k : cases) {
        m_system->m_resampleMethod = k.method;
        TestSound s(20);
        WaveTableVoice voice = {k.mode, k.loopCount, k.loopStart, k.loopLength, 0};
        DSPWaveTable* w = waveTable(&s.sound, &voice);
        w->m_position = (uint64_t)k.startFrame << 32;
        // The sign gives the direction and the size gives the rate, so the start position has to
        // be set separately above for the backward cases.
        w->setFrequency((float)(k.speed * 48000.0));

        TonalModel::Walk model;
        model.method = k.method;
        model.data = s.sound.data;
        model.length = 20;
        model.normalLoop = (k.mode & TONAL_LOOP_NORMAL) != 0;
        model.bidiLoop = (k.mode & TONAL_LOOP_BIDI) != 0;
        model.loopCount = k.loopCount;
        model.loopStart = k.loopStart;
        model.loopLength = k.loopLength;
        model.position = (int64_t)k.startFrame << 32;
        // Takes the rate the unit really uses. A speed such as 0.7 is rounded in fixed point, and
        // a rate worked out separately could drift away from it over 96 frames. The direction is
        // passed on its own, as the rate has no sign.
        model.rate = (int64_t)w->m_rate;
        model.backwards = k.speed < 0;

        const int frames = 96;
        std::vector<float> out = pull(w, frames);
        std::vector<double> want = model.run(frames);
        for (int f = 0; f < frames; ++f)
            ASSERT_NEAR(want[f], out[f], 1e-4) << k.what << " frame " << f;
        EXPECT_EQ(model.finished, w->hasFlag(TONAL_DSP_FLAG_FINISHED)) << k.what;
        // The unit counts loops down in the voice itself, so what is left there must match the
        // model's count.
        EXPECT_EQ(model.loopCount, voice.loopCount) << k.what;
        releaseUnit(w);
        // The unit is gone after the release, so its pointer must not stay in the fixture's list.
        m_units.erase(std::remove(m_units.begin(), m_units.end(), (DSPI*)w), m_units.end());
    }
}

TEST_F(TonalMixWaveTable, BackwardPassLandingOnTheLoopStartWrapsToTheLoopEnd) {
    TestSound s(16);
    // Two loops over 6 frames from frame 4, which puts the loop end at 4 + 6 = 10.
    WaveTableVoice voice = {TONAL_LOOP_NORMAL, 2, 4, 6, 0};
    DSPWaveTable* w = waveTable(&s.sound, &voice);
    w->m_position = (uint64_t)9 << 32;
    w->setFrequency(-48000.0f);
    // Direction 1 means backwards.
    EXPECT_EQ(1, w->m_direction);
    // Frames 9 ... 5, then it lands on the loop start 4 and goes on from the
    // loop's end, 10 ... 5, lands again, 10 ... 5, and with the loops used up
    // walks on down to frame 1 and ends (values are frame + 1).
    std::vector<float> out = pull(w, 48);
    // Frame 4 has the value 5, which is heard only on the final way down. On both earlier passes
    // the 11 from the loop end comes in its place, straight after the 6.
    const float want[] = {10, 9, 8, 7, 6, 11, 10, 9, 8, 7, 6, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (size_t f = 0; f < sizeof(want) / sizeof(want[0]); ++f)
        EXPECT_EQ(want[f], out[f]) << f;
    for (size_t f = sizeof(want) / sizeof(want[0]); f < 48; ++f)
        EXPECT_EQ(0.0f, out[f]) << f;
    EXPECT_TRUE(w->hasFlag(TONAL_DSP_FLAG_FINISHED));
}

TEST_F(TonalMixWaveTable, SentenceCrossesItsSubSoundsBothWays) {
    // The bases carry on from one sound to the next (1 to 5, 6 to 12, 13 to 18), so a sentence
    // played without a gap or a repeat counts from 1 to 18.
    TestSound a(5, 1.0f, 1.0f), b(7, 1.0f, 6.0f), c(6, 1.0f, 13.0f);
    WaveTableSound* subs[3] = {&a.sound, &b.sound, &c.sound};
    const int order[3] = {0, 1, 2};
    WaveTableSound sentence;
    memset(&sentence, 0, sizeof(sentence));
    // The sum of the parts, 5 + 7 + 6. The sentence has no data of its own and points to its
    // sub-sounds instead.
    sentence.length = 18;
    sentence.channels = 1;
    sentence.format = TONAL_SOUND_FORMAT_PCMFLOAT;
    sentence.sentenceCount = 3;
    sentence.sentence = order;
    sentence.subsounds = subs;
    WaveTableVoice voice = {0, 0, 0, 0, 0};
    DSPWaveTable* w = waveTable(&sentence, &voice);
    w->setFrequency(48000.0f);
    std::vector<float> forwards = pull(w, 24);
    for (int f = 0; f < 24; ++f)
        EXPECT_EQ(f < 18 ? (float)(f + 1) : 0.0f, forwards[f]) << f;
    EXPECT_TRUE(w->hasFlag(TONAL_DSP_FLAG_FINISHED));
    // Index 2 is the last of the three entries. The backward run below starts from here, and its
    // frame 17 lies in that same sub-sound.
    EXPECT_EQ(2, voice.sentenceIndex);

    // From the last frame back: every frame of every sub-sound, down to the
    // sentence's frame 1 (a backward walk ends on reaching frame 0).
    w->setFinished(false, false);
    w->m_position = (uint64_t)17 << 32;
    w->setFrequency(-48000.0f);
    std::vector<float> backwards = pull(w, 24);
    // 17 frames are heard, from 18 down to 2. The value 1 at frame 0 is not among them.
    for (int f = 0; f < 24; ++f)
        EXPECT_EQ(f < 17 ? (float)(18 - f) : 0.0f, backwards[f]) << f;
    EXPECT_EQ(0, voice.sentenceIndex);
}

TEST_F(TonalMixWaveTable, StartAndEndClocks) {
    TestSound s(100);
    DSPWaveTable* w = waveTable(&s.sound, nullptr);
    w->setFrequency(48000.0f);
    // Outputs 0 to 2 come before the start time. The ten frames from 1003 up to 1013 then play the
    // values 1 to 10, and the unit finishes with 90 frames of the sound left.
    m_system->m_mixedSamples = 1000;
    w->m_startTime = 1003;
    w->m_endTime = 1013;
    std::vector<float> out = pull(w, 16);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(f >= 3 && f < 13 ? (float)(f - 2) : 0.0f, out[f]) << f;
    EXPECT_TRUE(w->hasFlag(TONAL_DSP_FLAG_FINISHED));
}

TEST_F(TonalMixWaveTable, DescriptionCallbacksAndMissingData) {
    TestSound s(20);
    WaveTableVoice voice = {TONAL_LOOP_BIDI, -1, 0, 10, 0};
    DSPWaveTable* w = waveTable(&s.sound, &voice);
    EXPECT_EQ(TONAL_OK, w->setPosition(7, false));
    EXPECT_EQ((uint64_t)7 << 32, w->m_position);
    // A position past the end is not an error: 500 is cut to the length of 20.
    EXPECT_EQ(TONAL_OK, w->setPosition(500, false));
    EXPECT_EQ((uint64_t)20 << 32, w->m_position);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, w->setParameter(0, 1.0f));
    // A bidirectional voice keeps its direction on a positive frequency.
    w->setFrequency(-1000.0f);
    w->setFrequency(1000.0f);
    // Still 1, so backwards: for this voice the second call changes the rate but does not turn the
    // direction round.
    EXPECT_EQ(1, w->m_direction);

    // With no sound at all, both setting the position and reading are errors. This differs from
    // the sound without data below, where reading succeeds.
    w->m_sound = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, w->setPosition(1, false));
    std::vector<float> work(kBlock * 8);
    float* result = nullptr;
    int rc = 0;
    unsigned int n = kBlock;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, w->read(work.data(), &result, &n, 2, &rc, 2));

    // A sound without data: zeros and finished.
    TestSound empty(8);
    empty.sound.data = nullptr;
    w->m_sound = &empty.sound;
    // pull expects TONAL_OK from each read, so missing data has to count as a normal end and not
    // as a failure.
    std::vector<float> out = pull(w, 16);
    for (float v : out)
        EXPECT_EQ(0.0f, v);
    EXPECT_TRUE(w->hasFlag(TONAL_DSP_FLAG_FINISHED));
}

} // namespace TonalMixWaveTableTestLocal
