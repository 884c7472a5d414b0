// The OpenAL output's voices in a running engine on OpenAL Soft's null
// device (EAX through the stand-in library): the sources a sound claims and
// where they stand, gain, pitch, 3-D placement and spread, pausing, the
// stream service, the post-mix rotation, the samples, and EAX per voice as
// the records the stand-in recorded.
#include "External/Src/Tonal/posix/src/tonal_channel_openal.h"
#include "External/Src/Tonal/posix/src/tonal_sample_openal.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Tests/External/Src/Tonal/TonalOpenALFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace TonalOpenALVoiceTestLocal {

using namespace Tonal;

namespace {

class TonalOpenALVoices : public TonalOpenALTest {
protected:
    // A test that releases the engine itself has to null m_engine and empty m_sounds, or the same
    // objects would be released here a second time.
    void TearDown() override {
        for (TONAL_SOUND* s : m_sounds)
            EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(s));
        if (m_engine) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_engine));
        }
        TonalOpenALTest::TearDown();
    }
    // The engine on the OpenAL output; with `extensions` on the stand-in.
    bool start(const char* extensions = nullptr, int speakerMode = 2, unsigned int flags = 0) {
        // The library and its extension list are chosen before the engine exists, so that its init
        // already finds them.
        if (extensions) {
            useShim();
            setExtensions(extensions);
        }
        // A false return from any later step leaves m_engine set, so the teardown still releases a
        // half-started engine.
        if (TONAL_System_Create(&m_engine) != TONAL_OK)
            return false;
        // Output type and speaker mode go in ahead of the init that uses them; the first call to
        // fail ends the chain.
        if (TONAL_System_SetOutput(m_engine, TONAL_OUTPUTTYPE_OPENAL) != TONAL_OK ||
            TONAL_System_SetSpeakerMode(m_engine, speakerMode) != TONAL_OK ||
            TONAL_System_Init(m_engine, 32, flags, nullptr) != TONAL_OK)
            return false;
        // Borrowed from the engine: the pointer is stale once the engine is released, until
        // another start() sets it again.
        m_output = outputOpenALOf(&m_engine->m_output->m_state);
        return m_output != nullptr;
    }
    // A sound of `channels` channels of a steady value, in hardware.
    TONAL_SOUND* sound(unsigned int mode, int channels = 1, int rate = 44100, unsigned int frames = 44100) {
        // The count is in samples over all channels, and each takes two bytes: 44100 stereo frames
        // are 88200 samples, or 176400 bytes.
        const std::vector<int16_t>* pcm = new std::vector<int16_t>((size_t)frames * channels, 8000);
        m_pcm.emplace_back(pcm);
        CreateSoundExInfo info =
            tonalPcmInfo(channels, rate, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm->size() * 2));
        TONAL_SOUND* s = nullptr;
        // On a failure the expectation is recorded and null is returned; a null sound is not
        // listed, so the teardown has nothing to release for it.
        EXPECT_EQ(TONAL_OK, TONAL_System_CreateSound(m_engine, (const char*)pcm->data(),
                                                     0x1000 | 0x800 | TONAL_MODE_HARDWARE | mode, &info, &s));
        if (s)
            m_sounds.push_back(s);
        return s;
    }
    // Each call replaces m_channel, so after two plays it belongs to the second sound. The handle
    // is zeroed first, so a failed play doesn't leave an old handle to validate.
    ChannelOpenAL* play(TONAL_SOUND* s, TONAL_CHANNEL* handle, bool paused = false) {
        *handle = 0;
        ChannelI* channel = nullptr;
        EXPECT_EQ(TONAL_OK, TONAL_System_PlaySound(m_engine, TONAL_CHANNEL_FREE, s, paused, handle));
        EXPECT_EQ(TONAL_OK, ChannelI::validate(*handle, &channel));
        m_channel = channel;
        // The cast gives null if the first real channel is not an OpenAL voice, so a test's null
        // check also catches a sound that ended up on another kind of channel.
        return channel ? dynamic_cast<ChannelOpenAL*>(channel->m_realChannels[0]) : nullptr;
    }
    const OpenALTable& al() { return m_output->m_table; }
    // The -7 fill is a value no test expects, so a query that writes nothing shows up as a
    // mismatch.
    std::vector<float> sourceVector(uint32_t id, int param) {
        float v[3] = {-7, -7, -7};
        al().alGetSourcefv(id, param, v);
        return {v[0], v[1], v[2]};
    }
    int sourceInt(uint32_t id, int param) {
        int v = -1;
        al().alGetSourcei(id, param, &v);
        return v;
    }
    float sourceFloat(uint32_t id, int param) {
        float v = -1;
        al().alGetSourcef(id, param, &v);
        return v;
    }
    // The size assertion returns from this helper alone; the calling test goes on after it.
    static void expectNear(const std::vector<float>& want, const std::vector<float>& got) {
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(want[i], got[i], 1e-4) << "component " << i;
    }

    TONAL_SYSTEM* m_engine = nullptr;
    OutputOpenAL* m_output = nullptr;
    ChannelI* m_channel = nullptr;
    std::vector<TONAL_SOUND*> m_sounds;
    // Holds the bytes the sounds were created from. As a member it is destroyed after TearDown has
    // run, and so after the sounds are released.
    std::vector<std::unique_ptr<const std::vector<int16_t>>> m_pcm;
};

// ---- sources and their places -----------------------------------------------------------------

TEST_F(TonalOpenALVoices, AStereoSoundClaimsTwoSourcesThirtyDegreesEitherSide) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    ChannelOpenAL* v = play(sound(TONAL_MODE_2D, 2), &h);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(2, v->m_sourceCount);
    EXPECT_TRUE(v->m_sources[0]->inUse);
    EXPECT_EQ(&m_output->m_sources[0], v->m_sources[0]) << "claimed in list order";
    // Thirty degrees to the side on a unit circle: sin 30 = 0.5 across and cos 30 = 0.866 ahead,
    // with ahead being negative z in OpenAL.
    const float x[2] = {-0.5f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        const uint32_t id = v->sourceId(i);
        expectNear({x[i], 0.0f, -0.866f}, sourceVector(id, TONAL_AL_POSITION));
        // Relative sources take their position from the listener, so a 2-D sound keeps its place
        // when the listener moves.
        EXPECT_EQ(1, sourceInt(id, TONAL_AL_SOURCE_RELATIVE));
        EXPECT_EQ(1.0f, sourceFloat(id, TONAL_AL_REFERENCE_DISTANCE));
        EXPECT_EQ(1.0f, sourceFloat(id, TONAL_AL_MAX_DISTANCE));
        EXPECT_EQ(0, sourceInt(id, TONAL_AL_LOOPING));
    }
    // Stopping frees the sources under the DSP lock (the lock-rank check
    // in the teardown stays quiet).
    ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(h));
    // The voice object outlives the stop and can still be read; what it gave back is its claim on
    // the two entries of the output's list.
    EXPECT_EQ(0, v->m_sourceCount);
    EXPECT_FALSE(m_output->m_sources[0].inUse);
    EXPECT_FALSE(m_output->m_sources[1].inUse);
}

TEST_F(TonalOpenALVoices, TwoDimensionalPlacesByChannelCount) {
    // Six and eight channels share their first six places, and eight adds the two sides at x = -1
    // and 1. Three channels get the origin for each one.
    const struct {
        int channels;
        std::vector<std::vector<float>> places;
    } cases[] = {
        {2, {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}}},
        {4, {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}}},
        {6, {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {0, 0, -1}, {0, 0, 0}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}}},
        {8,
         {{-0.5f, 0, -0.866f},
          {0.5f, 0, -0.866f},
          {0, 0, -1},
          {0, 0, 0},
          {-0.5f, 0, 0.866f},
          {0.5f, 0, 0.866f},
          {-1, 0, 0},
          {1, 0, 0}}},
        {3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < (int)c.places.size(); ++i) {
            // The placement is a plain function of channel count and index, so this test needs no
            // engine.
            float p[3];
            channelOpenALPosition2D(c.channels, i, p);
            expectNear(c.places[(size_t)i], {p[0], p[1], p[2]});
        }
}

TEST_F(TonalOpenALVoices, PanGainAndPitchReachEverySource) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    ChannelOpenAL* v = play(sound(TONAL_MODE_2D, 2, 22050), &h);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(TONAL_OK, v->setPan(0.5f, 1.0f));
    // 0.5235988 radians are 30 degrees, so a pan of 0.5 turns by 15 degrees: about (0.259, 0,
    // -0.966). Both sources of the stereo sound are expected at that one place.
    const float a = 0.5f * 0.5235988f;
    ASSERT_EQ(TONAL_OK, TONAL_Channel_SetVolume(h, 0.5f));
    // Written behind the voice's back, so the setVolume below is needed to push the product to the
    // sources: volume 0.5 x fade 0.5 = 0.25.
    m_channel->m_fadeLevel = 0.5f;
    ASSERT_EQ(TONAL_OK, v->setVolume(0.5f));
    // The sound was made at 22050, so 11025 / 22050 gives a pitch of 0.5.
    ASSERT_EQ(TONAL_OK, v->setFrequency(11025.0f));
    for (int i = 0; i < 2; ++i) {
        const uint32_t id = v->sourceId(i);
        expectNear({sinf(a), 0.0f, -cosf(a)}, sourceVector(id, TONAL_AL_POSITION));
        EXPECT_FLOAT_EQ(0.25f, sourceFloat(id, TONAL_AL_GAIN)) << "volume x fade";
        EXPECT_FLOAT_EQ(0.5f, sourceFloat(id, TONAL_AL_PITCH)) << "frequency over the sound's own";
    }
}

// The channel sets the frequency (its defaults, a variation) before it
// starts the voice: the start keeps that pitch.
TEST_F(TonalOpenALVoices, StartKeepsThePitchSetBeforeIt) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    // Played paused, so that the test can set a frequency and then call start() itself.
    ChannelOpenAL* v = play(sound(TONAL_MODE_2D, 1), &h, true);
    ASSERT_NE(nullptr, v);
    // Channel and voice are given the same frequency, half the sound's 44100. A start that fell
    // back to the sound's own rate would read 1.0 below instead of 0.5.
    m_channel->m_frequency = 22050.0f;
    ASSERT_EQ(TONAL_OK, v->setFrequency(22050.0f));
    ASSERT_EQ(TONAL_OK, v->start());
    EXPECT_FLOAT_EQ(0.5f, sourceFloat(v->sourceId(0), TONAL_AL_PITCH));
}

TEST_F(TonalOpenALVoices, ThreeDimensionalSoundsRefuse2DOperations) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    ChannelOpenAL* v = play(sound(TONAL_MODE_3D, 1), &h);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->setPan(0.5f, 1.0f));
    // A 3-D source is not relative to the listener: its position is in world coordinates.
    EXPECT_EQ(0, sourceInt(v->sourceId(0), TONAL_AL_SOURCE_RELATIVE));
    TONAL_CHANNEL h2;
    ChannelOpenAL* flat = play(sound(TONAL_MODE_2D, 1), &h2);
    ASSERT_NE(nullptr, flat);
    // The refusal works both ways: a 2-D voice turns down the 3-D updates with the same error a
    // 3-D voice gives for a pan.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, flat->set3DMinMaxDistance());
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, flat->set3DAttributes());
}

TEST_F(TonalOpenALVoices, SpreadTurnsTheSourcesAboutTheListener) {
    ASSERT_TRUE(start("EAX4.0", 6));
    const float at[3] = {0, 0, 10}, still[3] = {0, 0, 0};
    const struct {
        int channels;
        float spread;
    } cases[] = {{2, 60.0f}, {6, 60.0f}, {8, 90.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        TONAL_CHANNEL h;
        ChannelOpenAL* v = play(sound(TONAL_MODE_3D, c.channels), &h);
        ASSERT_NE(nullptr, v);
        ASSERT_EQ(c.channels, v->m_sourceCount);
        // Puts the sound ten units straight ahead of a listener at the origin, so the expected
        // places below lie on a circle of radius 10.
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(h, at, still));
        // Spread is set on the channel directly, so the voice's update has to be run again for the
        // sources to move.
        m_channel->m_spread = c.spread;
        ASSERT_EQ(TONAL_OK, v->set3DAttributes());
        for (int i = 0; i < c.channels; ++i) {
            // Turned to the left by table x spread degrees; then z negated.
            const float turn = -channelOpenALSpread(c.channels, i) * c.spread * 0.017453292f;
            expectNear({-10.0f * sinf(turn), 0.0f, -10.0f * cosf(turn)},
                       sourceVector(v->sourceId(i), TONAL_AL_POSITION));
        }
        // The loop takes its expected values from the same table the code exports, so a table with
        // its signs swapped could still pass there. This check fixes the side on its own.
        EXPECT_LT(sourceVector(v->sourceId(0), TONAL_AL_POSITION)[0], 0.0f) << "the left channel on the left";
        // Each round gives its sources back before the next one claims more; kept together the
        // three sounds would need 2 + 6 + 8 = 16.
        ASSERT_EQ(TONAL_OK, TONAL_Channel_Stop(h));
    }
}

TEST_F(TonalOpenALVoices, EngineRolloffPlacesTheSourcesOneUnitFromTheListener) {
    ASSERT_TRUE(start());
    const float listener[3] = {1, 0, 0}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0}, still[3] = {0, 0, 0};
    ASSERT_EQ(TONAL_OK, TONAL_System_Set3DListenerAttributes(m_engine, 0, listener, still, forward, up));
    TONAL_CHANNEL h;
    ChannelOpenAL* v = play(sound(TONAL_MODE_3D | TONAL_MODE_3D_LINEARROLLOFF, 1), &h);
    ASSERT_NE(nullptr, v);
    // The sound is 5 units ahead of the listener at (1, 0, 0). Shortened to one unit the offset is
    // (0, 0, 1), which gives (1, 0, 1), and z is negated for OpenAL: (1, 0, -1).
    const float at[3] = {1, 0, 5};
    ASSERT_EQ(TONAL_OK, TONAL_Channel_Set3DAttributes(h, at, still));
    ASSERT_EQ(TONAL_OK, v->set3DAttributes());
    const uint32_t id = v->sourceId(0);
    expectNear({1.0f, 0.0f, -1.0f}, sourceVector(id, TONAL_AL_POSITION));
    EXPECT_EQ(1.0f, sourceFloat(id, TONAL_AL_REFERENCE_DISTANCE));
    EXPECT_EQ(1.0f, sourceFloat(id, TONAL_AL_MAX_DISTANCE));
    // The listener update runs every such voice's 3-D update.
    al().alSource3f(id, TONAL_AL_POSITION, 7, 7, 7);
    // Marks the listener as moved by hand, as its position stays the same here.
    m_engine->m_listener[0].moved = true;
    outputOpenALResetForTests();
    ASSERT_EQ(TONAL_OK, m_output->m_description.update(&m_output->m_state));
    expectNear({1.0f, 0.0f, -1.0f}, sourceVector(id, TONAL_AL_POSITION));
}

// ---- playing, pausing, starving --------------------------------------------------------------

TEST_F(TonalOpenALVoices, PausingPausesAllSourcesTogether) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    // Looped, so that the sound can't run out while the states are compared.
    ChannelOpenAL* v = play(sound(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 2), &h);
    ASSERT_NE(nullptr, v);
    ASSERT_TRUE(TonalEventually([&] { return sourceInt(v->sourceId(1), TONAL_AL_SOURCE_STATE) == TONAL_AL_PLAYING; }));
    ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPaused(h, true));
    // The states are read straight after the call with no waiting, so the pause must have reached
    // both sources by the time SetPaused returns. The resume is held to the same rule.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(TONAL_AL_PAUSED, sourceInt(v->sourceId(i), TONAL_AL_SOURCE_STATE));
    ASSERT_EQ(TONAL_OK, TONAL_Channel_SetPaused(h, false));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(TONAL_AL_PLAYING, sourceInt(v->sourceId(i), TONAL_AL_SOURCE_STATE));
}

TEST_F(TonalOpenALVoices, StarvedSourcesAreRefilledAndRestartedTogether) {
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    ChannelOpenAL* v = play(sound(TONAL_MODE_2D | TONAL_MODE_LOOP_NORMAL, 2), &h);
    ASSERT_NE(nullptr, v);
    ASSERT_TRUE(TonalEventually([&] { return sourceInt(v->sourceId(1), TONAL_AL_SOURCE_STATE) == TONAL_AL_PLAYING; }));
    m_output->m_timed.stopFeed(); // the feed is held
    // With no new buffers coming, each source plays out its queue and stops by itself; the test
    // waits for both.
    ASSERT_TRUE(TonalEventually([&] {
        return sourceInt(v->sourceId(0), TONAL_AL_SOURCE_STATE) == 0x1014 &&
               sourceInt(v->sourceId(1), TONAL_AL_SOURCE_STATE) == 0x1014; // stopped
    }));
    {
        // The service is called by hand while the engine's channel lock is held. The block ends
        // before the sources are read, so the lock is not kept longer than the call.
        ChannelLock hold(m_engine);
        ASSERT_EQ(TONAL_OK, v->streamService());
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(TONAL_AL_PLAYING, sourceInt(v->sourceId(i), TONAL_AL_SOURCE_STATE));
        // The queue is back to its full length, so played buffers were taken off and queued again
        // rather than added on top.
        EXPECT_EQ(m_output->m_bufferCount, sourceInt(v->sourceId(i), TONAL_AL_BUFFERS_QUEUED));
        // One processed buffer is allowed because the device plays on while the test reads; more
        // would mean that old buffers were left unfilled.
        EXPECT_LE(sourceInt(v->sourceId(i), TONAL_AL_BUFFERS_PROCESSED), 1) << "all refilled";
    }
}

TEST_F(TonalOpenALVoices, PostMixServesHalfTheVoicesInTurn) {
    // The setup of start() is repeated here because the hardware range has to change between the
    // engine's creation and its init.
    useShim();
    setExtensions("EAX4.0");
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_engine));
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_engine, TONAL_OUTPUTTYPE_OPENAL));
    m_engine->m_hardware3DRange[1] = 7; // five voices beside the two mix sources
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_engine, 32, 0, nullptr));
    m_output = outputOpenALOf(&m_engine->m_output->m_state);
    ASSERT_EQ(5, m_output->m_voiceCount);
    // With the feed stopped, the postMix calls below are left to move the rotation.
    m_output->m_timed.stopFeed();
    outputOpenALResetForTests();
    // Each call moves on by three of the five voices, half rounded up, and wraps: 0 + 3 = 3, 6 - 5
    // = 1, 4, 7 - 5 = 2, 5 - 5 = 0. After five calls every voice has had three turns.
    const int expected[] = {3, 1, 4, 2, 0};
    for (int next : expected) {
        ChannelLock hold(m_engine);
        ASSERT_EQ(TONAL_OK, m_output->m_description.postMix(&m_output->m_state));
        EXPECT_EQ(next, outputOpenALNextVoice());
    }
}

// ---- samples ------------------------------------------------------------------------------------

TEST_F(TonalOpenALVoices, SamplesKeepTheirLoopTailBySize) {
    ASSERT_TRUE(start());
    // For PCM16 the tail is four frames: 4 x 2 channels x 2 bytes = 16, or 8 for mono. The 8 bytes
    // fit the sample's inline store, the 16 need a store of their own. Formats 7 and 10 keep no
    // tail.
    const struct {
        int format, channels;
        unsigned int tail;
        bool inlineTail;
    } cases[] = {{TONAL_SOUND_FORMAT_PCM16, 2, 16, false},
                 {TONAL_SOUND_FORMAT_PCM16, 1, 8, true},
                 {7, 1, 0, false},
                 {10, 2, 0, false}};
    for (const auto& c : cases) {
        // Makes one number of both values for the failure message: format 7 in mono is 71, format
        // 10 in stereo is 102.
        SCOPED_TRACE(c.format * 10 + c.channels);
        WaveFormat wf;
        memset(&wf, 0, sizeof(wf));
        wf.format = c.format;
        wf.channels = c.channels;
        wf.frequency = 44100;
        wf.lengthPcm = 1000;
        wf.lengthBytes = 512;
        void* made = nullptr;
        ASSERT_EQ(TONAL_OK, m_output->m_description.createSample(&m_output->m_state, 0, &wf, &made));
        SampleOpenAL* s = (SampleOpenAL*)made;
        EXPECT_EQ(c.tail, s->m_padBytes);
        if (c.tail) {
            EXPECT_EQ(c.inlineTail, s->m_padSave == s->m_padInline);
        }
        EXPECT_EQ(0u, (uintptr_t)s->m_data % 16);
        // These samples come straight from the output and are not in m_sounds, so the test has to
        // release them itself.
        EXPECT_EQ(TONAL_OK, s->release(true));
    }
    WaveFormat wf;
    memset(&wf, 0, sizeof(wf));
    wf.format = TONAL_SOUND_FORMAT_PCM16;
    wf.channels = 1;
    wf.lengthPcm = 100;
    void* made = nullptr;
    ASSERT_EQ(TONAL_OK, m_output->m_description.createSample(&m_output->m_state, 0x10000000, &wf, &made));
    EXPECT_EQ(nullptr, ((SampleOpenAL*)made)->m_buffer) << "the data stays in the caller's memory";
    EXPECT_EQ(TONAL_OK, ((SampleOpenAL*)made)->release(true));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_output->m_description.createSample(&m_output->m_state, 0, &wf, nullptr));
}

TEST_F(TonalOpenALVoices, ALockInTheLoopTailSeesTheCallersBytes) {
    ASSERT_TRUE(start());
    std::vector<int16_t> pcm(64);
    // Each sample holds its index plus one, so a value read back tells which frame it came from.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (int16_t)(i + 1);
    CreateSoundExInfo info = tonalPcmInfo(1, 44100, TONAL_SOUND_FORMAT_PCM16, (unsigned int)(pcm.size() * 2));
    TONAL_SOUND* s = nullptr;
    ASSERT_EQ(TONAL_OK,
              TONAL_System_CreateSound(m_engine, (const char*)pcm.data(),
                                       0x1000 | 0x800 | TONAL_MODE_HARDWARE | TONAL_MODE_LOOP_NORMAL, &info, &s));
    m_sounds.push_back(s);
    SampleOpenAL* sample = dynamic_cast<SampleOpenAL*>(s);
    ASSERT_NE(nullptr, sample);
    // The loop end is inclusive: frames 0 to 31 play, and the 8-byte tail covers frames 32 to 35,
    // bytes 64 to 71. Frame 32 then holds 1, a copy of frame 0, instead of its own 33.
    ASSERT_EQ(TONAL_OK, s->setLoopPoints(0, TONAL_UNIT_PCM, 31, TONAL_UNIT_PCM));
    EXPECT_TRUE(sample->m_padWritten) << "the tail behind the loop end repeats its start";
    EXPECT_EQ(1, ((int16_t*)sample->m_data)[32]);
    void *p1, *p2;
    unsigned int l1, l2;
    // Byte 66 is frame 33, inside the tail. The lock must show the caller's 34 there and not the
    // loop copy, which would be 2.
    ASSERT_EQ(TONAL_OK, sample->lockData(66, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(34, ((int16_t*)p1)[0]) << "the caller sees its own data in the tail";
    EXPECT_EQ(TONAL_OK, sample->unlockData(p1, p2, l1, l2));
    // Unlocking puts the loop copy back, so frame 32 reads 1 again.
    EXPECT_EQ(1, ((int16_t*)sample->m_data)[32]);
    // The sound is 64 x 2 = 128 bytes long, so offset 200 lies past its end.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, sample->lockData(200, 2, &p1, &p2, &l1, &l2));
}

TEST_F(TonalOpenALVoices, ReleaseWaitsForTheLoad) {
    ASSERT_TRUE(start());
    TONAL_SOUND* s = sound(TONAL_MODE_2D, 1, 44100, 100);
    ASSERT_NE(nullptr, s);
    // The thread below releases the sound, so the teardown must not find it in the list.
    m_sounds.clear();
    // Forces the loading state by hand to stand for a load still in progress.
    s->m_openState.store(TONAL_OPENSTATE_LOADING);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        EXPECT_EQ(TONAL_OK, TONAL_Sound_Release(s));
        released = true;
    });
    // Gives the thread time to reach the release. If it is slow to start the check below still
    // passes, so the delay can't cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(released.load());
    // The release is waiting for this state; without the store the join would not return. No
    // assertion may leave the test before the join, since destroying a joinable thread ends the
    // program.
    s->m_openState.store(TONAL_OPENSTATE_READY);
    releaser.join();
    EXPECT_TRUE(released.load());
}

// ---- EAX per voice --------------------------------------------------------------------------

class TonalOpenALVoiceEax : public TonalOpenALVoices {
protected:
    // The voice is left paused. The handle is local and lost on return, so the tests work through
    // the returned voice and m_channel.
    ChannelOpenAL* eaxVoice(const char* extension, int channels = 1) {
        if (!start(extension))
            return nullptr;
        TONAL_CHANNEL h;
        return play(sound(TONAL_MODE_3D, channels), &h, true);
    }
    // Copies the bytes instead of casting the pointer, which avoids any demand on their alignment.
    // Bytes beyond the last full word are dropped.
    static std::vector<uint32_t> wordsOf(const PlatEaxCall& c) {
        std::vector<uint32_t> w(c.bytes / 4);
        memcpy(w.data(), c.data, w.size() * 4);
        return w;
    }
    // The records mix integers and floats, so floats are compared by their bit pattern; the match
    // is exact, with no tolerance.
    static uint32_t bits(float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    }
    // The 18-word source record's defaults with `doppler` and `air`.
    static std::vector<uint32_t> sourceRecord(float doppler, float air) {
        // Counted from 0, doppler is word 13, air is word 16 and the flags are word 17, where 7 is
        // bits 1, 2 and 4 together.
        return {0, 0, 0,         0, 0, 0, 0, bits(0.25f), bits(1.5f), bits(1.0f), 0, bits(1.0f), 0, bits(doppler),
                0, 0, bits(air), 7};
    }
};

TEST_F(TonalOpenALVoiceEax, DefaultsByLevelAreGolden) {
    std::vector<uint32_t> five = sourceRecord(1.0f, 0.0f);
    // The EAX 5 record is the EAX 4 one with a single word more, 19 in all.
    five.push_back(0);
    const std::vector<uint32_t> eax2 = {0, 0, 0, 0, 0, 0, 0, 0, bits(0.25f), bits(0.5f), 0, bits(1.0f), 7};
    const struct {
        const char* extension;
        int set;
        std::vector<uint32_t> record;
        int slotSet; // -1: no slots
        // The size is 16 bytes for each slot id: EAX 5 takes four per source, EAX 4 two.
        uint32_t slotBytes;
    } cases[] = {
        {"EAX5.0", TONAL_EAX5_SOURCE, five, TONAL_EAX5_SLOT0, 64},
        {"EAX4.0", TONAL_EAX4_SOURCE, sourceRecord(1.0f, 0.0f), TONAL_EAX4_SLOT0, 32},
        {"EAX3.0", TONAL_EAX3_BUFFER, sourceRecord(0.0f, 1.0f), -1, 0},
        {"EAX2.0", TONAL_EAX2_BUFFER, eax2, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        restart();
        reset();
        ChannelOpenAL* v = eaxVoice(c.extension);
        ASSERT_NE(nullptr, v);
        const std::vector<PlatEaxCall> records = setsOf(c.set, 1);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(v->sourceId(0), records[0].source);
        EXPECT_EQ(c.record, wordsOf(records[0]));
        if (c.slotSet >= 0) {
            const std::vector<PlatEaxCall> slots = setsOf(c.set, 27);
            ASSERT_EQ(1u, slots.size());
            ASSERT_EQ(c.slotBytes, slots[0].bytes);
            EXPECT_EQ(0, memcmp(slots[0].data, eaxSetId(c.slotSet), 16)) << "slot 0 first";
            for (uint32_t b = 16; b < c.slotBytes; ++b)
                EXPECT_EQ(0, slots[0].data[b]) << "then none";
        }
        // The next round creates its own engine, so this one is released here; the sound pointers
        // must not reach the teardown once their engine is gone.
        TONAL_System_Release(m_engine);
        m_engine = nullptr;
        m_sounds.clear();
    }
}

TEST_F(TonalOpenALVoiceEax, Eax5SpeakersStartSilentAndTakeTheMix) {
    ChannelOpenAL* v = eaxVoice("EAX5.0");
    ASSERT_NE(nullptr, v);
    std::vector<PlatEaxCall> levels = setsOf(TONAL_EAX5_SOURCE, 29);
    ASSERT_EQ(1u, levels.size());
    const uint32_t silent = (uint32_t)-10000;
    // The words are pairs of a speaker number and its level, eight pairs with number 6 left out. A
    // level of -10000 hundredths of a decibel is -100 dB.
    EXPECT_EQ(
        (std::vector<uint32_t>{1, silent, 2, silent, 3, silent, 4, silent, 5, silent, 7, silent, 8, silent, 9, silent}),
        wordsOf(levels[0]));
    const float mix[8] = {1.0f, 0.5f, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(TONAL_OK, v->setSpeakerMix(mix));
    levels = setsOf(TONAL_EAX5_SOURCE, 29);
    ASSERT_EQ(2u, levels.size());
    const std::vector<uint32_t> w = wordsOf(levels[1]);
    ASSERT_EQ(16u, w.size());
    EXPECT_EQ(1u, w[0]);
    EXPECT_EQ(0u, w[1]) << "full level: 0 hundredths of a decibel";
    // The second speaker's level is word 3, after its number in word 2: 20 x log10(0.5) = -6.02
    // dB, or -602.
    EXPECT_EQ((uint32_t)-602, w[3]) << "half level";
    // Makes property 22 fail: the same mix that was accepted above must now come back as a driver
    // error.
    fail(eaxSetId(TONAL_EAX5_SOURCE), 22, 1);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, v->setSpeakerMix(mix));
}

TEST_F(TonalOpenALVoiceEax, Eax4ReverbSendsMergeFlagsAndRefuseThreeInstances) {
    ChannelOpenAL* v = eaxVoice("EAX4.0");
    ASSERT_NE(nullptr, v);
    ChannelReverbProperties p;
    memset(&p, 0, sizeof(p));
    p.Room = -500;
    // Bits 0x8, 0x10 and 0x20 name instances 0, 1 and 2, one more than the two slots an EAX 4
    // source can send to.
    p.Flags = 0x8 | 0x10 | 0x20;
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, v->setReverbProperties(&p));
    // The device answers 0xF1. The upper 0xF0 is kept, its low bit 1 gives way to the record's 2
    // and 4, and the result is 0xF6.
    const uint32_t deviceFlags = 0xF0 | 0x1;
    answer(eaxSetId(TONAL_EAX4_SOURCE), 22, &deviceFlags, 4);
    p.Flags = 0x10 | 0x2 | 0x4;
    ASSERT_EQ(TONAL_OK, v->setReverbProperties(&p));
    const std::vector<PlatEaxCall> slots = setsOf(TONAL_EAX4_SOURCE, 27);
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(0, memcmp(slots.back().data, eaxSetId(TONAL_EAX4_SLOT0 + 2), 16)) << "instance 1 sends to slot 2";
    const std::vector<PlatEaxCall> records = setsOf(TONAL_EAX4_SOURCE, 1);
    const std::vector<uint32_t> w = wordsOf(records.back());
    EXPECT_EQ((uint32_t)-500, w[2]);
    EXPECT_EQ(0xF0u | 0x2u | 0x4u, w[17]) << "upper bits from the device, bits 1, 2 and 4 from the record";
    // Reading back takes the first source's record, flags bits 1, 2 and 4.
    ChannelReverbProperties back;
    memset(&back, 0, sizeof(back));
    ChannelReverbProperties answerRecord = p;
    // All eight bits are set in the answer, so the 0x7 read back shows that the upper ones are
    // masked off.
    answerRecord.Flags = 0xFF;
    answer(eaxSetId(TONAL_EAX4_SOURCE), 1, &answerRecord, sizeof(answerRecord));
    ASSERT_EQ(TONAL_OK, v->getReverbProperties(&back));
    EXPECT_EQ(-500, back.Room);
    EXPECT_EQ(0x7u, back.Flags);
    fail(eaxSetId(TONAL_EAX4_SOURCE), 1, 0);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, v->setReverbProperties(&p));
}

TEST_F(TonalOpenALVoiceEax, Eax5MapsFourInstancesToFourSlots) {
    ChannelOpenAL* v = eaxVoice("EAX5.0");
    ASSERT_NE(nullptr, v);
    ChannelReverbProperties p;
    memset(&p, 0, sizeof(p));
    p.Flags = 0x8 | 0x10 | 0x20 | 0x40;
    ASSERT_EQ(TONAL_OK, v->setReverbProperties(&p));
    const std::vector<PlatEaxCall> slots = setsOf(TONAL_EAX5_SOURCE, 27);
    ASSERT_EQ(64u, slots.back().bytes);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, memcmp(slots.back().data + 16 * i, eaxSetId(TONAL_EAX5_SLOT0 + i), 16)) << i;
    // Nineteen words of 4 bytes make 76.
    EXPECT_EQ(76u, setsOf(TONAL_EAX5_SOURCE, 1).back().bytes);
}

TEST_F(TonalOpenALVoiceEax, OcclusionGoesIntoTheRecordWithEaxAndIntoTheGainWithout) {
    ChannelOpenAL* v = eaxVoice("EAX4.0");
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(TONAL_OK, v->set3DOcclusion(0.5f, 0.0f));
    const std::vector<uint32_t> w = wordsOf(setsOf(TONAL_EAX4_SOURCE, 1).back());
    // Half level is -602 hundredths of a decibel. The HF word takes all of it and the direct word
    // a quarter, about -150.5, which becomes -151.
    EXPECT_EQ((uint32_t)-151, w[0]) << "direct";
    EXPECT_EQ((uint32_t)-602, w[1]) << "direct HF";
    TONAL_System_Release(m_engine);
    m_engine = nullptr;
    m_sounds.clear();
    restart();
    reset();
    osSetOpenALLibrary(nullptr); // the system's library: no EAX
    ASSERT_TRUE(start());
    TONAL_CHANNEL h;
    ChannelOpenAL* plain = play(sound(TONAL_MODE_3D, 1), &h, true);
    ASSERT_NE(nullptr, plain);
    // The voice's call alone doesn't store the factor in the channel, so the test sets it there
    // before the gain, volume x 0.5, is checked.
    m_channel->m_directOcclusionGain = 0.5f;
    ASSERT_EQ(TONAL_OK, plain->set3DOcclusion(0.5f, 0.0f));
    EXPECT_NEAR(0.5f * m_channel->m_volume, sourceFloat(plain->sourceId(0), TONAL_AL_GAIN), 1e-6);
    ChannelReverbProperties p;
    memset(&p, 0, sizeof(p));
    // Without EAX the refusal depends on the flags: no instance bit gives this error, and instance
    // 0 gives the other one below, although the sound is 3-D.
    EXPECT_EQ(TONAL_ERR_UNSUPPORTED, plain->setReverbProperties(&p));
    p.Flags = 0x8;
    EXPECT_EQ(TONAL_ERR_NEEDS_3D, plain->setReverbProperties(&p));
    EXPECT_EQ(TONAL_ERR_NEEDS_3D, plain->getReverbProperties(&p));
}

} // namespace

} // namespace TonalOpenALVoiceTestLocal
