// Tests of the voices: the base voice's slots, the software voice's unit chain,
// its gain, pitch and pan laws against the model written here, spectra and
// wave data, software samples with their loop padding, split samples, the
// speaker-level matrix table and positional panning.
#include "External/Src/Tonal/src/tonal_channel_software.h"
#include "External/Src/Tonal/src/tonal_channelgroupi.h"
#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_output.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_output_software.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_reverbi.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_speakermatrix.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "External/Src/Tonal/src/tonal_spectrum.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/External/Src/Tonal/TonalVoiceFixture.h"

#include <algorithm>
#include <cmath>
#include <string.h>
#include <vector>

namespace TonalVoiceTestLocal {

using namespace Tonal;

namespace {

// ---- the model ---------------------------------------------------------------------------------

// The gain of a voice without a low-pass unit, as the group connection's volume.
float modelGain(float v, const ChannelI& o, const ChannelGroupI& g, float soundGroup) {
    // m_level3D works as a blend weight: at 0 the distance and cone factors become 1, at 1 they
    // apply in full. The fourth row of the gain table, leaving m_reverbDirectLevel aside, gives
    // 0.8 x 0.5 x (0.5 + 0.5 x 0.4) x 0.7 x (0.5 + 0.5 x 0.6) = 0.1568.
    const float a = o.m_level3D;
    const float gain = v * o.m_fadeLevel * o.m_reverbDirectLevel * (1 - a + a * o.m_distanceGain) *
                       g.m_effectiveVolume * (1 - a + a * o.m_coneGain) * soundGroup;
    // The direct path is the group's level times the voice's occlusion, kept apart from the gain
    // above. For the fourth row it is 0.9 x 0.5 = 0.45, which takes 0.1568 down to 0.07056.
    float direct = g.m_directLevel * o.m_directOcclusionGain;
    float volume = gain * direct;
    // The connection's volume is held to -1..1 after all factors are multiplied, so a factor above
    // 1 can still be balanced by a smaller one.
    return volume > 1.0f ? 1.0f : (volume < -1.0f ? -1.0f : volume);
}

// ---- the speaker-level matrix ------------------------------------------------------------------

struct MatrixCase {
    // n is the number of input channels and so the width of a row in the flat matrix. It must
    // match the cell indices listed in the case.
    int mode, n, kind;
    // The count the function has to report. 0 marks a combination without a layout, for which the
    // output array must stay untouched.
    int count;
    std::vector<std::pair<int, float>> cells; // (row x n + column, value); every other cell 0
};

// Compares whole matrices, zeros included, so a gain that lands in a wrong cell fails twice: once
// where it is missing and once where it turned up.
TEST(TonalSpeakerMatrix, TableCases) {
    // Gains chosen so that every product is distinct.
    const float g[8] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
    // Folding to one column adds powers, not amplitudes: the front gain squared, half the centre
    // squared and a quarter of the back squared. Left is sqrt(0.81 + 0.245 + 0.0625), about 1.057.
    // The fourth gain, 0.6, takes no part.
    const float fold = std::sqrt(0.81f + 0.5f * 0.49f + 0.25f * 0.25f);
    // The right side uses g[1], the shared centre g[2] and g[5]: sqrt(0.64 + 0.245 + 0.04), about
    // 0.962.
    const float foldR = std::sqrt(0.64f + 0.5f * 0.49f + 0.25f * 0.16f);
    // A cell index is row x n + column. For mode 2 with six inputs, cell 7 is row 1, column 1 and
    // takes g[1] unchanged, while cell 8 is row 1, column 2 and takes half of g[2], 0.35. For mode
    // 6 with six inputs, cells 36 and 40 each hold half of g[6]: inputs 0 and 4 share that
    // speaker.
    const MatrixCase cases[] = {
        {1, 1, 0, 1, {{0, fold}}},
        {1, 2, 0, 1, {{0, fold}}},
        {1, 4, 0, 4, {{0, 0.9f}, {2, 0.25f}}},
        {1, 8, 2, 8, {{0, 0.9f}, {1, 0.8f}, {2, 0.7f}, {3, 0.6f}, {4, 0.5f}, {5, 0.4f}, {6, 0.3f}, {7, 0.2f}}},
        {2, 1, 0, 1, {{0, fold}, {1, foldR}}},
        {2, 2, 0, 2, {{0, fold}, {3, foldR}}},
        {2, 6, 0, 6, {{0, 0.9f}, {2, 0.35f}, {3, 0.3f}, {4, 0.25f}, {7, 0.8f}, {8, 0.35f}, {9, 0.3f}, {11, 0.2f}}},
        {3, 1, 0, 1, {{0, 1.6f}, {1, 1.5f}, {2, 0.5f}, {3, 0.4f}}},
        {4, 6, 0, 6, {{0, 0.9f}, {7, 0.8f}, {14, 0.7f}, {22, 0.5f}, {29, 0.4f}}},
        {5, 6, 0, 6, {{0, 0.9f}, {7, 0.8f}, {14, 0.7f}, {21, 0.6f}, {28, 0.5f}, {35, 0.4f}}},
        {6,
         6,
         0,
         6,
         {{0, 0.9f},
          {7, 0.8f},
          {14, 0.7f},
          {21, 0.6f},
          {28, 0.5f},
          {35, 0.4f},
          {36, 0.15f},
          {40, 0.15f},
          {43, 0.1f},
          {47, 0.1f}}},
        {6, 8, 0, 8, {{0, 0.9f}, {9, 0.8f}, {18, 0.7f}, {27, 0.6f}, {36, 0.5f}, {45, 0.4f}, {54, 0.3f}, {63, 0.2f}}},
        {7,
         1,
         0,
         1,
         {{0, 0.81f + 0.707f * 0.49f - 0.872f * 0.25f - 0.49f * 0.16f},
          {1, 0.64f + 0.707f * 0.49f + 0.49f * 0.25f + 0.872f * 0.16f}}},
        {7, 8, 0, 0, {}},
        // kind 1: every input a centre
        {2, 2, 1, 2, {{0, 0.707f * 0.7f}, {1, 0.707f * 0.7f}, {2, 0.707f * 0.7f}, {3, 0.707f * 0.7f}}},
        {5, 2, 1, 2, {{4, 0.7f}, {5, 0.7f}}},
        // kind 2, and more than eight sources: alternate fronts
        {5, 2, 2, 2, {{0, 0.9f}, {3, 0.8f}}},
        {2,
         10,
         0,
         10,
         {{0, 0.9f},
          {2, 0.9f},
          {4, 0.9f},
          {6, 0.9f},
          {8, 0.9f},
          {11, 0.8f},
          {13, 0.8f},
          {15, 0.8f},
          {17, 0.8f},
          {19, 0.8f}}},
        // no layout
        {2, 3, 0, 0, {}},
        {5, 5, 0, 0, {}},
        {6, 7, 0, 0, {}},
        {0, 2, 0, 0, {}},
        {8, 2, 0, 0, {}},
    };
    for (const MatrixCase& c : cases) {
        // Large enough for the biggest case in the table, eight rows of eight inputs, which ends
        // at cell 63.
        float out[128];
        // The filler is a value no case expects. It tells a cell that was written as 0 from one
        // that was never written.
        for (float& v : out)
            v = -99.0f;
        // Starts at -1 so that a call which leaves the count alone cannot pass for a reported 0.
        int count = -1;
        EXPECT_EQ(0, speakerLevelMatrix(g, c.mode, c.n, c.kind, out, &count));
        EXPECT_EQ(c.count, count) << "mode " << c.mode << " n " << c.n << " kind " << c.kind;
        if (!c.count) {
            EXPECT_EQ(-99.0f, out[0]) << "nothing written for mode " << c.mode << " n " << c.n;
            continue;
        }
        // The row count comes from the speaker mode, and the check then runs over the full rows x
        // n block rather than just the listed cells.
        const int rows = speakerModeRows(c.mode, nullptr);
        for (int i = 0; i < rows * c.n; ++i) {
            float want = 0.0f;
            // A cell missing from the list keeps the expected value 0, so the cases need to name
            // the non-zero cells alone.
            for (auto& cell : c.cells)
                if (cell.first == i)
                    want = cell.second;
            EXPECT_NEAR(want, out[i], 1e-5f)
                << "mode " << c.mode << " n " << c.n << " kind " << c.kind << " cell " << i;
        }
    }
}

// ---- a system with software voices ------------------------------------------------------------

class TonalVoice : public TonalVoiceFixture {
protected:
    // The output type and speaker mode are chosen between create and init, and the voices are
    // fetched after init. A derived fixture that wants another mode or flags has to set the two
    // fields below before it calls this. The tests then pull blocks themselves through
    // mixDSPNetwork.
    void SetUp() override {
        TonalTest::SetUp();
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        // A negative value leaves the system's own default speaker mode in place.
        if (m_speakerModeAsked >= 0) {
            ASSERT_EQ(TONAL_OK, TONAL_System_SetSpeakerMode(m_sys, m_speakerModeAsked));
        }
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, m_initFlags, nullptr));
        takeVoices();
    }
    // A 16-bit sample of `frames` frames holding 1000 x frame + channel.
    SampleSoftware* sample16(int channels, unsigned int frames, unsigned int mode = 0) {
        // The contents follow frame x 10 + channel, so frame 12 of channel 1 holds 121. From frame
        // 3277 on the value no longer fits 16 bits and wraps, which matters to a test that wants
        // distinct values in a long sample.
        WaveFormat w;
        memset(&w, 0, sizeof(w));
        w.format = TONAL_SOUND_FORMAT_PCM16;
        w.channels = channels;
        w.frequency = 48000;
        w.lengthPcm = frames;
        // Two bytes for each channel of a frame: 20 stereo frames take 80 bytes.
        w.lengthBytes = frames * 2 * channels;
        SampleSoftware* s = nullptr;
        EXPECT_EQ(TONAL_OK, m_sys->m_softwareOutput->createSample(mode, &w, &s));
        if (!s)
            return nullptr;
        // The sample goes into the fixture's list, and the tests do not release what they get from
        // here.
        m_samples.push_back(s);
        // Channel count and loop are written straight into the sample, with the loop spanning all
        // frames. Tests that need another loop change these fields before they call setMode,
        // because setMode lays out the loop padding from them.
        s->m_channels = channels;
        s->m_loopStart = 0;
        s->m_loopLength = frames;
        // Data can be absent, as for a sample made with TONAL_SAMPLE_USER_DATA, whose memory the
        // test attaches later.
        if (s->m_data)
            for (unsigned int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    ((int16_t*)s->m_data)[f * channels + c] = (int16_t)(f * 10 + c);
        return s;
    }
    int inputsOf(DSPI* unit) {
        int n = 0;
        unit->getInputCount(&n, true);
        return n;
    }
    // The result starts as null, so an index without a connection compares unequal to any real
    // unit instead of returning an undefined pointer.
    DSPI* inputOf(DSPI* unit, int i) {
        DSPI* in = nullptr;
        unit->getInputConnection(i, &in, nullptr, true);
        return in;
    }
    // The unit the voices' heads feed. Tests look for a head among its inputs to learn whether the
    // voice is connected.
    DSPI* groupUnit() { return m_sys->m_masterChannelGroup->m_unit; }

    // SetUp hands these flags to system init, so a change made after SetUp does not go through
    // that call.
    unsigned int m_initFlags = 0;
    int m_speakerModeAsked = -1;
};

// ---- base voice ----

TEST_F(TonalVoice, BaseDefaultsAfterInit) {
    // The fields are filled with other values first, so the checks after init prove that it resets
    // them and does not rely on the constructor.
    RealChannel base;
    base.m_flags = 0xFF;
    base.m_loopCount = 3;
    base.m_subCount = 4;
    base.m_last3DAngle = 90.0f;
    ASSERT_EQ(TONAL_OK, base.init(5, m_sys, nullptr, nullptr));
    EXPECT_EQ(-1, base.m_loopCount);
    EXPECT_EQ(1, base.m_subCount);
    EXPECT_EQ(0u, base.m_flags);
    EXPECT_EQ(0u, base.m_mode);
    EXPECT_EQ(5, base.m_index);
    EXPECT_EQ(100.0f, base.m_minFrequency);
    EXPECT_EQ(1000000.0f, base.m_maxFrequency);
    EXPECT_EQ(0.0f, base.m_last3DAngle);
    // A software voice may play backwards down to minus its limit.
    EXPECT_EQ(-1000000.0f, voice(0)->m_minFrequency);
    bool b = true;
    EXPECT_EQ(TONAL_OK, base.isStreamChannel(&b));
    EXPECT_FALSE(b);
    // A non-null start value shows that the failing call still clears the caller's pointer.
    DSPI* head = (DSPI*)1;
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, base.getDSPHead(&head));
    EXPECT_EQ(nullptr, head);
    EXPECT_EQ(TONAL_ERR_NEEDS_SOFTWARE, base.getSpectrum(nullptr, 64, 0, 0));
}

// One sample is walked through three position units. At 1000 Hz a millisecond is one frame, so 500
// ms is frame 500, and in 16-bit mono 40 bytes are frame 20.
TEST_F(TonalVoice, BaseSeekAndLoopPoints) {
    SampleSoftware* s = sample16(1, 1000);
    s->m_defaultFrequency = 1000.0f;
    RealChannel base;
    base.init(0, m_sys, nullptr, nullptr);
    // Loop points are refused while no sound is bound, since there is no length to check them
    // against.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, base.setLoopPoints(0, 10));
    base.m_sound = s;
    // A position past the end is accepted and clamped to the length itself, 1000, not to the last
    // frame, 999.
    EXPECT_EQ(TONAL_OK, base.setPosition(5000, TONAL_UNIT_PCM));
    EXPECT_EQ(1000u, base.m_position);
    EXPECT_EQ(TONAL_OK, base.setPosition(500, TONAL_UNIT_MS));
    EXPECT_EQ(500u, base.m_position);
    EXPECT_EQ(TONAL_OK, base.setPosition(40, TONAL_UNIT_PCMBYTES));
    EXPECT_EQ(20u, base.m_position);
    EXPECT_EQ(TONAL_ERR_FORMAT, base.setPosition(1, 8));
    // The loop may end exactly at the sample's end, 100 + 900 = 1000. One frame more is refused,
    // and so is a start at 1000 even with a length of 0.
    EXPECT_EQ(TONAL_OK, base.setLoopPoints(100, 900));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, base.setLoopPoints(100, 901));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, base.setLoopPoints(1000, 0));
    unsigned int p = 0;
    for (unsigned int unit : {0x10000u, 0x20000u, 0x40000u, 0x80000u, 0x100000u})
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, base.getPosition(&p, unit)) << unit;
    // The buffered flag does not change the answer: it is still frame 20 from the byte seek above,
    // since the refused seek left the position alone.
    EXPECT_EQ(TONAL_OK, base.getPosition(&p, TONAL_UNIT_PCM | TONAL_UNIT_BUFFERED));
    EXPECT_EQ(20u, p);
    EXPECT_EQ(TONAL_ERR_FORMAT, base.getPosition(&p, 8));
}

// In the table a request replaces a bit with another of its group. If it names two of one group
// the lower wins, as 0x4 | 0x2 over 0x1 gives 0x2. If it names none, the old bit stays, as asking
// for 0x0 keeps 0x4.
TEST_F(TonalVoice, BaseSetModeTable) {
    struct Case {
        uint32_t before, asked, after;
        bool hardware;
    } cases[] = {
        {0x2, 0x1 | 0x4, 0x1, false},
        {0x1, 0x4 | 0x2, 0x2, false},
        {0x4, 0x0, 0x4, false},
        {0x40000, 0x80000, 0x80000, false},
        {0x80000, 0x40000 | 0x80000, 0x40000, false},
        {0x100000, 0x4000000 | 0x200000, 0x200000, false},
        {0x40000000, 0x80000000, 0x80000000, false},
        {0x10, 0x8, 0x8, false},
        {0x8, 0x10, 0x10, false},
        // A hardware voice takes every bit group but keeps its dimensionality.
        {0x20 | 0x10, 0x8 | 0x1 | 0x80000, 0x20 | 0x10 | 0x1 | 0x80000, true},
    };
    for (const Case& c : cases) {
        RealChannel base;
        base.init(0, m_sys, nullptr, nullptr);
        ChannelI o;
        // 0.5 differs from the reset value 1, so a gain that was reset and one that was left alone
        // can be told apart.
        o.m_distanceGain = o.m_directOcclusionGain = o.m_reverbDirectLevel = o.m_coneGain = o.m_dopplerFactor = 0.5f;
        base.m_owner = &o;
        base.m_mode = c.before;
        EXPECT_EQ(TONAL_OK, base.setMode(c.asked));
        EXPECT_EQ(c.after, base.m_mode) << std::hex << c.before << " " << c.asked;
        // Asking for bit 0x8 puts the owner's 3D factors back to 1, since they must not go on
        // scaling a voice that has left 3D. The hardware row asks for it too but keeps its
        // dimensionality, so its factors stay at 0.5.
        const float reset = (c.asked & 0x8) && !c.hardware ? 1.0f : 0.5f;
        EXPECT_EQ(reset, o.m_distanceGain);
        EXPECT_EQ(reset, o.m_directOcclusionGain);
        EXPECT_EQ(reset, o.m_reverbDirectLevel);
        EXPECT_EQ(reset, o.m_coneGain);
        EXPECT_EQ(reset, o.m_dopplerFactor);
    }
}

// Records what the base operations make of speaker mixes and levels.
class RecordingVoice : public RealChannel {
public:
    // The base class turns speaker mixes and levels into calls of setVolume and setPan. Overriding
    // those two captures the result without any units behind the voice.
    int setVolume(float v) override {
        volume = v;
        return TONAL_OK;
    }
    int setPan(float p, float b) override {
        pan = p;
        balance = b;
        return TONAL_OK;
    }
    // -9 lies outside the values the test expects, so a setter that was not called is noticed.
    float volume = -9, pan = -9, balance = -9;
};

// A mono voice collapses the eight gains: pan is right minus left, 0.7 - 0.4 = 0.3, and balance is
// front minus back, 0.6 - 0.5 = 0.1. The fourth gain enters the volume sum alone, and the side
// pair counts for pan but not for balance.
TEST_F(TonalVoice, BaseSpeakerMixAndLevelsBecomeVolumeAndPan) {
    SampleSoftware* mono = sample16(1, 10);
    SampleSoftware* stereo = sample16(2, 10);
    ChannelI o;
    o.m_volume = 0.5f;
    const float mix[8] = {0.1f, 0.2f, 0.3f, 0.05f, 0.1f, 0.4f, 0.2f, 0.1f};
    RecordingVoice v;
    v.init(0, m_sys, nullptr, nullptr);
    v.m_owner = &o;
    v.m_sound = mono;
    ASSERT_EQ(TONAL_OK, v.setSpeakerMix(mix));
    EXPECT_FLOAT_EQ(0.5f * 1.0f, v.volume); // the sum 1.45 counts as 1
    EXPECT_FLOAT_EQ((0.2f + 0.4f + 0.1f) - (0.1f + 0.1f + 0.2f), v.pan);
    EXPECT_FLOAT_EQ(0.1f + 0.2f + 0.3f - 0.1f - 0.4f, v.balance);

    // With a stereo sound the voice stands for one channel. It takes the gain at its own
    // sub-index, without the owner's volume of 0.5, and goes hard left for an even index and hard
    // right for an odd one.
    v.m_sound = stereo;
    for (int sub : {0, 1, 5}) {
        v.m_subIndex = sub;
        ASSERT_EQ(TONAL_OK, v.setSpeakerMix(mix));
        EXPECT_FLOAT_EQ(mix[sub], v.volume) << sub;
        EXPECT_EQ((sub & 1) ? 1.0f : -1.0f, v.pan);
        EXPECT_EQ(1.0f, v.balance);
    }

    // Levels: column subIndex of the owner's matrix, one row per speaker.
    std::vector<float> matrix(8 * m_sys->m_maxInputChannels, 0.0f);
    // The rows of the owner's level matrix are as wide as the system's maximum input count, not as
    // the sound's channel count. Indexing with any other width would read a different speaker's
    // row.
    const int w = m_sys->m_maxInputChannels;
    matrix[0 * w + 1] = 0.25f;  // FL
    matrix[1 * w + 1] = -0.5f;  // FR, counted by magnitude
    matrix[4 * w + 1] = 0.125f; // BL: no such row in stereo, never read
    // The owner holds a bare pointer into the vector, so the vector must stay alive and must not
    // be resized while levels are applied.
    o.m_speakerLevels = matrix.data();
    v.m_subIndex = 1;
    // Column 1 has the magnitudes 0.25 and 0.5. Their sum 0.75 scales the volume passed in, giving
    // 0.6, and right minus left gives the pan 0.25.
    ASSERT_EQ(TONAL_OK, v.applySpeakerLevels(0.8f));
    EXPECT_FLOAT_EQ(0.75f * 0.8f, v.volume);
    EXPECT_FLOAT_EQ(0.5f - 0.25f, v.pan);
    // Called without levels, the setter works from the matrix already stored in the owner and uses
    // the owner's volume: 0.75 x 0.5 = 0.375.
    ASSERT_EQ(TONAL_OK, v.setSpeakerLevels(0, nullptr, 0));
    EXPECT_FLOAT_EQ(0.75f * 0.5f, v.volume) << "with the owner's volume";
}

// ---- pool ----

TEST_F(TonalVoice, AFreshPoolHasNoVoicePlayingAndTheWalkTakesTheLowest) {
    for (int i = 0; i < 4; ++i) {
        // Starts true so that a call which writes nothing fails the check.
        bool playing = true;
        ASSERT_EQ(TONAL_OK, voice(i)->isPlaying(&playing));
        EXPECT_FALSE(playing) << i;
    }
    RealChannel* got = nullptr;
    int found = 0;
    ASSERT_EQ(TONAL_OK, m_pool->allocate(&got, -1, 1, &found, false));
    EXPECT_EQ(voice(0), got);
}

// ---- software voice chain ----

TEST_F(TonalVoice, PrepareBuildsTheChainInactiveUntilStart) {
    // The chain runs from wave table to head to group unit. Preparing connects it but leaves the
    // units inactive, which gives a caller room to set rate, pan and volume before start makes
    // them active.
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    EXPECT_EQ(1, inputsOf(v->m_head));
    EXPECT_EQ((DSPI*)v->m_waveTable, inputOf(v->m_head, 0));
    // Asks the network from the group's side whether the head feeds it, so the connection is
    // checked from the end that pulls the audio.
    bool feeds = false;
    groupUnit()->reachesInput(v->m_head, &feeds, true);
    EXPECT_TRUE(feeds);
    EXPECT_FALSE(v->m_head->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_FALSE(v->m_waveTable->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    ASSERT_EQ(TONAL_OK, v->start());
    EXPECT_TRUE(v->m_head->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_TRUE(v->m_waveTable->hasFlag(TONAL_DSP_FLAG_ACTIVE));

    // Pause takes the head and the send source out; un-pausing brings them back.
    ASSERT_EQ(TONAL_OK, v->setPaused(true));
    EXPECT_FALSE(v->m_head->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_FALSE(v->m_waveTable->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    ASSERT_EQ(TONAL_OK, v->setPaused(false));
    EXPECT_TRUE(v->m_head->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_TRUE(v->m_waveTable->hasFlag(TONAL_DSP_FLAG_ACTIVE));

    // Stop: reset, inactive and disconnected, also from the group.
    ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    EXPECT_EQ(0, inputsOf(v->m_head));
    // -1 separates a real answer of no outputs from a call that did not write one.
    int outputs = -1;
    v->m_head->getOutputCount(&outputs, true);
    EXPECT_EQ(0, outputs);
    EXPECT_FALSE(v->m_head->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_FALSE(v->m_waveTable->hasFlag(TONAL_DSP_FLAG_ACTIVE));
    EXPECT_TRUE(v->m_flags & TONAL_REALCHANNEL_STOPPED);

    // The same voice and sample are used again, now marked as compressed, and the wave table chain
    // refuses them.
    s->m_mode |= TONAL_MODE_CREATECOMPRESSEDSAMPLE;
    EXPECT_EQ(TONAL_ERR_FORMAT, v->prepareSound());
}

// Repeats prepare, start and stop on one voice. If stop left the old connection behind, the second
// round would find two from the same head and the voice would be mixed twice.
TEST_F(TonalVoice, ARestartedVoiceFeedsItsGroupThroughOneConnection) {
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->start());
        int fromHead = 0;
        // Other units may feed the group as well, so the inputs are compared with this head rather
        // than just counted.
        for (int i = 0; i < inputsOf(groupUnit()); ++i)
            fromHead += inputOf(groupUnit(), i) == v->m_head;
        EXPECT_EQ(1, fromHead) << "round " << round;
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    }
    int fromHead = 0;
    for (int i = 0; i < inputsOf(groupUnit()); ++i)
        fromHead += inputOf(groupUnit(), i) == v->m_head;
    EXPECT_EQ(0, fromHead);
}

// Walks the conditions in order of strength. A finished wave table means not playing, a
// reservation overrides that, and empty flags mean not playing whatever the unit says.
TEST_F(TonalVoice, IsPlayingFollowsBindingReservationAndTheLastUnit) {
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    ASSERT_EQ(TONAL_OK, v->start());
    bool playing = false;
    v->isPlaying(&playing);
    EXPECT_TRUE(playing);
    v->m_waveTable->setFlag(TONAL_DSP_FLAG_FINISHED);
    // The playing flag is set by hand to show that isPlaying also has a side effect: on finding
    // the last unit finished it clears the flag.
    v->m_flags |= TONAL_REALCHANNEL_PLAYING;
    v->isPlaying(&playing);
    EXPECT_FALSE(playing);
    EXPECT_FALSE(v->m_flags & TONAL_REALCHANNEL_PLAYING);
    v->m_flags |= TONAL_REALCHANNEL_RESERVED;
    v->isPlaying(&playing);
    EXPECT_TRUE(playing) << "a reserved voice plays";
    // Both earlier reasons are removed together, reservation and finished unit, so the false
    // answer below rests on the empty flags.
    v->m_flags = 0;
    v->m_waveTable->clearFlag(TONAL_DSP_FLAG_FINISHED);
    v->isPlaying(&playing);
    EXPECT_FALSE(playing) << "a voice no channel holds plays nothing";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->isPlaying(nullptr));
}

TEST_F(TonalVoice, SubVoicesIgnoreTheSettersOfTheWholeSound) {
    SampleSoftware* s = sample16(2, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    // The connection's volume is the witness: the setters below report success, and this value
    // must come out unchanged.
    const float before = v->m_groupConnection->m_volume;
    // A non-zero sub-index makes the voice one part of a larger sound. The setters then return OK
    // and do nothing, so a caller can go through all parts of a sound without handling errors for
    // the later ones.
    v->m_subIndex = 1;
    const float mix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const float levels[2] = {1, 1};
    EXPECT_EQ(TONAL_OK, v->setVolume(0.25f));
    EXPECT_EQ(TONAL_OK, v->setSpeakerMix(mix));
    EXPECT_EQ(TONAL_OK, v->setSpeakerLevels(0, levels, 2));
    // Position 99999 lies far beyond the 100 frames. Had it been applied, even after clamping, the
    // wave table would no longer stand at 0.
    EXPECT_EQ(TONAL_OK, v->setPosition(99999, TONAL_UNIT_PCM));
    EXPECT_EQ(TONAL_OK, v->set3DOcclusion(0.5f, 0.5f));
    EXPECT_EQ(before, v->m_groupConnection->m_volume);
    EXPECT_EQ(0u, v->m_waveTable->m_position);
    // The index goes back to 0 so that the voice is stopped as the main voice it was bound as.
    v->m_subIndex = 0;
    v->stop(true, true, false);
}

// ---- gain, pitch and pan ----

TEST_F(TonalVoice, GainMatchesTheModelOverATable) {
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    ChannelI* o = owner(0);
    ChannelGroupI* g = o->m_group;
    ASSERT_NE(nullptr, g);
    // Rows two and three differ in level3D alone. At 0 the distance 0.2 and cone 0.3 are ignored
    // and the voice gain 0.5 stands; at 1 they apply in full, 0.5 x 0.2 x 0.3 = 0.03.
    struct Case {
        float v, fade, level3D, distance, cone, groupVolume, directLevel, occlusion;
    } cases[] = {
        {1, 1, 1, 1, 1, 1, 1, 1},           {0.5f, 1, 0, 0.2f, 0.3f, 1, 1, 1},
        {0.5f, 1, 1, 0.2f, 0.3f, 1, 1, 1},  {0.8f, 0.5f, 0.5f, 0.4f, 0.6f, 0.7f, 0.9f, 0.5f},
        {1, 1, 1, 1, 1, 0.25f, 0.5f, 0.1f},
    };
    for (const Case& c : cases) {
        o->m_fadeLevel = c.fade;
        o->m_level3D = c.level3D;
        o->m_distanceGain = c.distance;
        o->m_coneGain = c.cone;
        g->m_effectiveVolume = c.groupVolume;
        g->m_directLevel = c.directLevel;
        o->m_directOcclusionGain = c.occlusion;
        // The fields above are written directly and change nothing by themselves. setVolume reads
        // them and recomputes the connection's volume, so it must come last.
        ASSERT_EQ(TONAL_OK, v->setVolume(c.v));
        EXPECT_NEAR(modelGain(c.v, *o, *g, 1.0f), v->m_groupConnection->m_volume, 1e-6f);
    }
    // The group is not the test's own, so its two levels go back to 1 before the voice is stopped.
    g->m_effectiveVolume = 1;
    g->m_directLevel = 1;
    v->stop(true, true, false);
}

TEST_F(TonalVoice, RateIsClampedAndANegativeRatePlaysBackwards) {
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    ChannelI* o = owner(0);
    // Doppler is blended by the 3D level too: half of 1.5 plus half of 1 is 1.25, which turns 1000
    // into 1250.
    o->m_level3D = 0.5f;
    o->m_dopplerFactor = 1.5f;
    ASSERT_EQ(TONAL_OK, v->setFrequency(1000.0f));
    EXPECT_FLOAT_EQ(1000.0f * (1.5f * 0.5f + 0.5f), v->m_waveTable->m_frequency);
    EXPECT_EQ(0, v->m_waveTable->m_direction);
    // The limit holds for the final rate. 5e7 ends at 1000000, and the negative request ends at
    // the mirrored limit with the direction set to backwards.
    ASSERT_EQ(TONAL_OK, v->setFrequency(5e7f));
    EXPECT_FLOAT_EQ(1000000.0f, v->m_waveTable->m_frequency);
    ASSERT_EQ(TONAL_OK, v->setFrequency(-5e7f));
    EXPECT_FLOAT_EQ(-1000000.0f, v->m_waveTable->m_frequency);
    EXPECT_EQ(1, v->m_waveTable->m_direction);
    v->stop(true, true, false);
}

// Mono uses a constant-power law, with both sides at sqrt(0.5) in the middle. Stereo only turns
// down the side panned away from: at 0.5 the left falls to 0.5 while the right stays at 1.
TEST_F(TonalVoice, PanLaws) {
    struct Case {
        int channels;
        float pan, left, right;
    } cases[] = {
        {1, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)},
        {1, -1.0f, 1.0f, 0.0f},
        {2, 0.0f, 1.0f, 1.0f},
        {2, 1.0f, 0.0f, 1.0f},
        {2, 0.5f, 0.5f, 1.0f},
        {2, -0.5f, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SampleSoftware* s = sample16(c.channels, 10);
        ChannelSoftware* v = bind(0, s);
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setPan(c.pan, 1.0f));
        DSPConnectionI* k = v->m_groupConnection;
        EXPECT_NEAR(c.left, k->m_levels[0][0], 1e-4f) << c.channels << " " << c.pan;
        // The column is channels - 1, so the right output is read from the single mono input or
        // from the stereo sound's second channel.
        EXPECT_NEAR(c.right, k->m_levels[1][c.channels - 1], 1e-4f) << c.channels << " " << c.pan;
        if (c.channels == 2) {
            EXPECT_EQ(0.0f, k->m_levels[0][1]);
            EXPECT_EQ(0.0f, k->m_levels[1][0]);
        }
        // Stopping ends each case, so that voice 0 can be bound to the next sample.
        v->stop(true, true, false);
    }
    // Beyond stereo: the eight-gain mix (l, r, 1, 1, l, r, l, r) through the table.
    SampleSoftware* six = sample16(6, 10);
    ChannelSoftware* v = bind(0, six);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    ASSERT_EQ(TONAL_OK, v->setPan(0.5f, 1.0f));
    DSPConnectionI* k = v->m_groupConnection;
    // A pan of 0.5 gives l = 0.5 and r = 1. In the table's stereo layout for six inputs the fronts
    // pass unchanged and the rest are halved, so the back left arrives as 0.5 x 0.5 = 0.25 and the
    // back right as 0.5.
    const float want[2][6] = {{0.5f, 0, 0.5f, 0.5f, 0.25f, 0}, {0, 1, 0.5f, 0.5f, 0, 0.5f}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_NEAR(want[r][c], k->m_levels[r][c], 1e-5f) << r << " " << c;
    v->stop(true, true, false);
}

// ---- spectrum and wave data ----

TEST_F(TonalVoice, SpectrumAndWaveDataChecks) {
    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    // Prefilled with 7 so that the checks can see where the spectrum stops writing: value 63 is
    // cleared and value 64 is still 7.
    std::vector<float> out(20000, 7.0f);
    // A size of 100, which is no power of two, is refused, whereas 64 is accepted.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->getSpectrum(out.data(), 100, 0, 0));
    ASSERT_EQ(TONAL_OK, v->getSpectrum(out.data(), 64, 0, 0));
    // A silent history: nothing in any band, the unwritten last one cleared.
    for (int i = 0; i < 63; ++i)
        EXPECT_LT(out[i], 1e-5f) << i;
    EXPECT_EQ(0.0f, out[63]);
    EXPECT_EQ(7.0f, out[64]);
    // The voice is mono, so channel 1 does not exist for the spectrum or for the wave data.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->getSpectrum(out.data(), 64, 1, 0));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->getWaveData(out.data(), 10, 1));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, v->getWaveData(out.data(), (int)TONAL_VOICE_HISTORY + 1, 0));

    // Wave data ends at the write position and wraps at the history's end.
    DSPFilter& head = v->m_headUnit;
    // The history exists here because of the spectrum call above. Without it there would be no
    // buffer to fill.
    ASSERT_NE(nullptr, head.m_history);
    head.m_lastOutChannels = 1;
    for (unsigned int i = 0; i < head.m_historyLength; ++i)
        head.m_history[i] = (float)i;
    // With the write position at 2, the four most recent values are the last two of the buffer
    // followed by indices 0 and 1, oldest first.
    head.m_historyPosition = 2;
    ASSERT_EQ(TONAL_OK, v->getWaveData(out.data(), 4, 0));
    EXPECT_EQ((float)(TONAL_VOICE_HISTORY - 2), out[0]);
    EXPECT_EQ((float)(TONAL_VOICE_HISTORY - 1), out[1]);
    EXPECT_EQ(0.0f, out[2]);
    EXPECT_EQ(1.0f, out[3]);
    v->stop(true, true, false);

    // A voice that was never initialised has no head unit and so no history. Both queries must
    // answer with an error instead of following a null pointer.
    ChannelSoftware none;
    EXPECT_EQ(TONAL_ERR_NO_HEAD_UNIT, none.getSpectrum(out.data(), 64, 0, 0));
    EXPECT_EQ(TONAL_ERR_NO_HEAD_UNIT, none.getWaveData(out.data(), 64, 0));
}

// A looping 1 kHz sine played through the whole chain: the spectrum of the
// voice's history peaks in the band of 1 kHz, and the last value is 0.
TEST_F(TonalVoice, ASineVoiceAnswersItsSpectrumWithThePeakInItsBand) {
    const int rate = m_sys->m_outputRate;
    // The output rate must be a multiple of 1000 so that a period is a whole number of frames. The
    // loop then joins without a step, which would otherwise spread energy over other bands.
    ASSERT_EQ(0, rate % 1000);
    const unsigned int period = (unsigned int)rate / 1000, frames = period * 100;
    SampleSoftware* s = sample16(1, frames);
    for (unsigned int f = 0; f < frames; ++f)
        ((int16_t*)s->m_data)[f] = (int16_t)lrint(16000.0 * sin(2.0 * M_PI * (double)f / period));
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_NORMAL));
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    // Playing at the output rate moves one sample frame per output frame, so the tone stays at 1
    // kHz.
    ASSERT_EQ(TONAL_OK, v->setFrequency((float)rate));
    ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
    const int count = 1024; // a window of 2048
    std::vector<float> out(count, 7.0f);
    ASSERT_EQ(TONAL_OK, v->getSpectrum(out.data(), count, 0, TONAL_SPECTRUM_HANN)); // starts the history
    ASSERT_EQ(TONAL_OK, v->start());
    std::vector<float> mix((size_t)4096 * m_sys->m_outputChannels);
    // Five blocks give 20480 frames, ten times the window, so the spectrum sees steady sound and
    // nothing of the silence or ramp at the start.
    for (int block = 0; block < 5; ++block)
        ASSERT_EQ(TONAL_OK, m_sys->mixDSPNetwork(m_sys->m_soundCardUnit, mix.data(), 4096, m_sys->m_speakerMode));
    // Refilled so that results left from the first spectrum call cannot satisfy the checks below.
    std::fill(out.begin(), out.end(), 7.0f);
    ASSERT_EQ(TONAL_OK, v->getSpectrum(out.data(), count, 0, TONAL_SPECTRUM_HANN));
    const int peak = (int)(std::max_element(out.begin(), out.end()) - out.begin());
    // Band width is the rate divided by the window of 2048. At 48000 Hz, 1000 x 2048 / 48000 is
    // 42.7, so the peak falls in band 43.
    EXPECT_EQ((int)lround(1000.0 * 2 * count / rate), peak);
    EXPECT_GT(out[(size_t)peak], 0.1f);
    EXPECT_LT(out[(size_t)peak + 10], 1e-3f);
    EXPECT_EQ(0.0f, out[count - 1]);
    v->stop(true, true, false);
}

// ---- software samples ----

TEST_F(TonalVoice, SampleLocks) {
    SampleSoftware* s = sample16(1, 100); // 200 bytes
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int n1 = 0, n2 = 0;
    // A lock running past the end wraps round: of 100 bytes from offset 150, 50 lie at the end and
    // the other 50 come from the sample's beginning through the second pointer.
    ASSERT_EQ(TONAL_OK, s->lock(150, 100, &p1, &p2, &n1, &n2));
    EXPECT_EQ(s->m_data + 150, p1);
    EXPECT_EQ(50u, n1);
    EXPECT_EQ(s->m_data, p2);
    EXPECT_EQ(50u, n2);
    s->unlock(p1, p2, n1, n2);
    // The two ways to ask for too much: an offset at the end of the 200 bytes, and a length
    // greater than the whole sample.
    for (auto args : {std::pair<unsigned, unsigned>{200, 1}, {0, 201}}) {
        // Non-null pointers and non-zero sizes show that a refused lock clears all four results.
        p1 = p2 = (void*)1;
        n1 = n2 = 9;
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, s->lock(args.first, args.second, &p1, &p2, &n1, &n2));
        EXPECT_EQ(nullptr, p1);
        EXPECT_EQ(nullptr, p2);
        EXPECT_EQ(0u, n1);
        EXPECT_EQ(0u, n2);
    }
    // 16-bit stereo: 16-byte margins and data on a 16-byte boundary.
    SampleSoftware* st = sample16(2, 10);
    EXPECT_EQ(16u, st->m_padBytes);
    EXPECT_EQ(0u, (uintptr_t)st->m_data % 16);
    EXPECT_GE(st->m_data - (unsigned char*)st->m_buffer, 16);
}

// Padding is the run of values a looping sample carries just behind its loop end, so that reading
// ahead across the end finds what the loop plays next. The test follows it through both loop
// modes, a lock, switching off and a loop that does not fit.
TEST_F(TonalVoice, LoopPadding) {
    SampleSoftware* s = sample16(2, 20);
    int16_t* d = (int16_t*)s->m_data;
    // Eight values beyond the data are copied too. They are the 16-byte margin, so the reference
    // covers the data and the space behind it.
    std::vector<int16_t> original(d, d + 20 * 2 + 8);
    s->m_loopStart = 4;
    s->m_loopLength = 8; // E = frame 12
    // The loop covers frames 4 to 11. Four stereo frames from its start are written over frame 12
    // onward, so d[24] now holds frame 4's value, 40, instead of 120.
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_NORMAL));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(original[4 * 2 + i], d[12 * 2 + i]) << "the loop's start behind E, value " << i;

    // The mode goes straight from one loop kind to the other. The values saved must remain the
    // true originals and not the first padding, as the check after switching the loop off
    // requires.
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_BIDI));
    // The last frame before E is frame 11 (values 22, 23): value i behind E is
    // value 22 - i, so frames come mirrored with their channels reversed.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(original[22 - i], d[24 + i]) << "mirrored value " << i;

    // A lock touching the padding gets the original data back.
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int n1 = 0, n2 = 0;
    // Byte 48 is value 24, the first padded one. The lock must show the caller frame 12's own
    // data, otherwise it would read, or write back, a copy of another part of the loop.
    ASSERT_EQ(TONAL_OK, s->lock(48, 4, &p1, &p2, &n1, &n2));
    EXPECT_EQ(original[24], ((int16_t*)p1)[0]);
    EXPECT_EQ(original[25], ((int16_t*)p1)[1]);
    ASSERT_EQ(TONAL_OK, s->unlock(p1, p2, n1, n2));
    EXPECT_EQ(original[22], d[24]) << "unlock writes the padding again";

    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_OFF));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(original[24 + i], d[24 + i]) << "restored value " << i;

    // A loop reaching past the data writes nothing.
    s->m_loopStart = 10;
    // 10 + 11 = 21 is one frame beyond the 20 there are. No padding may be written, neither into
    // the data nor into the margin behind it.
    s->m_loopLength = 11;
    std::vector<int16_t> margin(d + 40, d + 48);
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_NORMAL));
    EXPECT_FALSE(s->m_padWritten);
    EXPECT_EQ(margin, std::vector<int16_t>(d + 40, d + 48));
}

// Padding overwrites samples behind the loop end, here from frame 10 on, which is not allowed in
// memory the caller owns. The comparison covers the slack on both sides as well as the data.
TEST_F(TonalVoice, TheCallersMemoryGetsNoPadding) {
    // The caller leaves slack for the kernels on both sides.
    std::vector<int16_t> memory(8 + 20 + 8, 0);
    for (int i = 0; i < 20; ++i)
        memory[8 + i] = (int16_t)(100 + i);
    const std::vector<int16_t> copy = memory;
    SampleSoftware* s = sample16(1, 20, TONAL_SAMPLE_USER_DATA);
    ASSERT_NE(nullptr, s);
    s->setDataPointer(memory.data() + 8);
    s->m_loopStart = 0;
    s->m_loopLength = 10;
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_BIDI));
    ASSERT_EQ(TONAL_OK, s->setMode(TONAL_MODE_LOOP_NORMAL));
    EXPECT_EQ(copy, memory);
    // The pointer is detached before the vector goes away, so the sample is not left pointing at
    // freed memory.
    s->setDataPointer(nullptr);
}

// A software output that holds one channel per sample.
int oneChannel(OutputState*, unsigned int, int) {
    return 1;
}

TEST_F(TonalVoice, ASplitSampleInterleavesItsMonoSubSamples) {
    // The system's sound lock is supplied here if there is none, and ownLock remembers that so the
    // end of the test removes just what it added.
    CriticalSection* ownLock = nullptr;
    if (!m_sys->m_soundLock) {
        ASSERT_EQ(TONAL_OK, criticalSectionCreate(&ownLock, false));
        m_sys->m_soundLock = ownLock;
    }
    OutputSoftware* out = m_sys->m_softwareOutput;
    auto saved = out->m_description.maxSampleChannels;
    // With room for one channel per sample, the output has to split the stereo sound into two mono
    // samples. The original callback returns right after creation, so other samples are not
    // affected.
    out->m_description.maxSampleChannels = oneChannel;
    WaveFormat w;
    memset(&w, 0, sizeof(w));
    w.format = TONAL_SOUND_FORMAT_PCM16;
    w.channels = 2;
    w.lengthPcm = 10;
    // 10 frames x 2 channels x 2 bytes. Each mono half then holds 20.
    w.lengthBytes = 40;
    Sample* split = nullptr;
    ASSERT_EQ(TONAL_OK, out->createSoundSample(0, &w, &split));
    out->m_description.maxSampleChannels = saved;
    ASSERT_EQ(2, split->m_subSampleCount);
    SampleSoftware* left = (SampleSoftware*)split->m_subSamples[0];
    SampleSoftware* right = (SampleSoftware*)split->m_subSamples[1];
    EXPECT_EQ(1, left->m_channels);
    EXPECT_EQ(20u, left->m_lengthBytes);
    for (int i = 0; i < 10; ++i) {
        ((int16_t*)left->m_data)[i] = (int16_t)i;
        ((int16_t*)right->m_data)[i] = (int16_t)(100 + i);
    }
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int n1 = 0, n2 = 0;
    // Offsets count interleaved bytes, four to a stereo frame. Offset 4 and length 8 therefore
    // cover frames 1 and 2, gathered from both halves as 1, 101, 2, 102.
    ASSERT_EQ(TONAL_OK, split->lock(4, 8, &p1, &p2, &n1, &n2));
    ASSERT_EQ(8u, n1);
    const int16_t* v = (const int16_t*)p1;
    EXPECT_EQ(1, v[0]);
    EXPECT_EQ(101, v[1]);
    EXPECT_EQ(2, v[2]);
    EXPECT_EQ(102, v[3]);
    ((int16_t*)p1)[1] = -5;
    ((int16_t*)p1)[2] = -6;
    // Unlock writes the interleaved block back to the halves: index 1 was the right value of frame
    // 1, and index 2 the left value of frame 2.
    ASSERT_EQ(TONAL_OK, split->unlock(p1, p2, n1, n2));
    EXPECT_EQ(-5, ((int16_t*)right->m_data)[1]);
    EXPECT_EQ(-6, ((int16_t*)left->m_data)[2]);
    // This sample is not in the fixture's list, so the test takes it down itself: first the data,
    // then the destructor, and last the memory the object lives in.
    split->releaseData();
    split->~Sample();
    TONAL_Memory_Free(split);
    if (ownLock) {
        // The pointer is cleared before the lock is freed, so the system does not keep a dangling
        // one.
        m_sys->m_soundLock = nullptr;
        criticalSectionFree(ownLock);
    }
}

// ---- positional panning ----

class TonalPan : public TonalVoice {
protected:
    // Binds voice 0, turns it 3D after preparation and places its owner. It computes no panning,
    // so a test can still change owner or listener before it calls update3DPan, and must stop the
    // voice itself.
    ChannelSoftware* place3D(int channels, float x, float y, float z) {
        SampleSoftware* s = sample16(channels, 10);
        ChannelSoftware* v = bind(0, s);
        EXPECT_EQ(TONAL_OK, v->prepareSound());
        v->m_mode |= TONAL_MODE_3D;
        ChannelI* o = owner(0);
        o->m_position3D[0] = x;
        o->m_position3D[1] = y;
        o->m_position3D[2] = z;
        return v;
    }
};

TEST_F(TonalPan, StraightAheadSharesTheFrontPairEqually) {
    ChannelSoftware* v = place3D(1, 0.0f, 0.0f, 5.0f);
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    EXPECT_NEAR(std::sqrt(0.5f), v->m_groupConnection->m_levels[0][0], 1e-3f);
    EXPECT_NEAR(std::sqrt(0.5f), v->m_groupConnection->m_levels[1][0], 1e-3f);
    EXPECT_NEAR(0.0f, v->m_last3DAngle, 1e-3f);
    v->stop(true, true, false);
}

TEST_F(TonalPan, AtTheListenerEverySpeakerGetsAnEqualShare) {
    // A source at the listener's own position has no direction to pan by. Each of the two speakers
    // gets 1.414 / 2, about 0.707, which keeps the total power at 1.
    ChannelSoftware* v = place3D(1, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    EXPECT_NEAR(1.4142135f / 2, v->m_groupConnection->m_levels[0][0], 1e-5f);
    EXPECT_NEAR(1.4142135f / 2, v->m_groupConnection->m_levels[1][0], 1e-5f);
    v->stop(true, true, false);
}

TEST_F(TonalPan, WithoutAPanLevelTheTwoDLevelsStay) {
    // The position is well to the right while the pan is half left, so the two would give opposite
    // results. With a 3D pan level of 0 the pan decides: b = (1 - 0.5) / 2 = 0.25 gives sqrt(0.75)
    // left and 0.5 right.
    ChannelSoftware* v = place3D(1, 3.0f, 0.0f, 1.0f);
    owner(0)->m_panLevel3D = 0.0f;
    owner(0)->m_pan = -0.5f;
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    const float b = 0.25f;
    EXPECT_FLOAT_EQ(std::sqrt(1 - b), v->m_groupConnection->m_levels[0][0]);
    EXPECT_FLOAT_EQ(std::sqrt(b), v->m_groupConnection->m_levels[1][0]);
    owner(0)->m_panLevel3D = 1.0f;
    owner(0)->m_pan = 0.0f;
    v->stop(true, true, false);
}

TEST_F(TonalPan, TwoListenersPutEveryChannelAtTheCentre) {
    // The source is fully to the right, so equal levels can only come from ignoring its direction
    // once there is more than one listener.
    ChannelSoftware* v = place3D(1, 5.0f, 0.0f, 0.0f);
    m_sys->m_numListeners = 2;
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    EXPECT_NEAR(1.4142135f / 2, v->m_groupConnection->m_levels[0][0], 1e-5f);
    EXPECT_NEAR(1.4142135f / 2, v->m_groupConnection->m_levels[1][0], 1e-5f);
    m_sys->m_numListeners = 1;
    v->stop(true, true, false);
}

TEST_F(TonalPan, BadListenerAxesGive39AndKeepTheLevels) {
    ChannelSoftware* v = place3D(1, 0.0f, 0.0f, 5.0f);
    // A hard left pan makes the two levels differ, so any rewrite by the failing update would be
    // seen.
    ASSERT_EQ(TONAL_OK, v->setPan(-1.0f, 1.0f));
    const float l = v->m_groupConnection->m_levels[0][0], r = v->m_groupConnection->m_levels[1][0];
    float saved[3];
    memcpy(saved, m_sys->m_listener[0].forward, sizeof(saved));
    // With a component of 3 the forward axis is no longer a unit vector. The saved axis goes back
    // before the voice is stopped.
    m_sys->m_listener[0].forward[2] = 3.0f;
    EXPECT_EQ(TONAL_ERR_INVALID_VECTOR, v->update3DPan());
    EXPECT_EQ(l, v->m_groupConnection->m_levels[0][0]);
    EXPECT_EQ(r, v->m_groupConnection->m_levels[1][0]);
    memcpy(m_sys->m_listener[0].forward, saved, sizeof(saved));
    v->stop(true, true, false);
}

} // namespace

namespace {

// ---- end to end ----

// A voice driven through its operations plays a 16-bit sample through head,
// wave table, group units and the soundcard unit: at rate 1 every frame is the
// sample times the pan level, gliding up from silence over the first 64 frames.
TEST_F(TonalVoice, APlayedSampleReachesTheMixThroughOneRampedConnection) {
    const unsigned int frames = 600;
    SampleSoftware* s = sample16(1, frames);
    for (unsigned int f = 0; f < frames; ++f)
        ((int16_t*)s->m_data)[f] = (int16_t)((int)(f * 997) % 20000 - 10000);
    ChannelSoftware* v = bind(0, s);
    // Repeating on the same voice shows that each start begins at frame 0 and ramps from silence
    // again, with nothing carried over from the previous round.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setFrequency((float)m_sys->m_outputRate));
        ASSERT_EQ(TONAL_OK, v->setPan(0.0f, 1.0f));
        ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
        ASSERT_EQ(TONAL_OK, v->start());
        const int oc = m_sys->m_outputChannels;
        // Sized in floats although the result is 16-bit, so the buffer is larger than the output
        // needs. It is read as int16_t below.
        std::vector<float> out((size_t)frames * oc, 0.0f);
        ASSERT_EQ(TONAL_OK, m_sys->mixDSPNetwork(m_sys->m_soundCardUnit, out.data(), frames, m_sys->m_speakerMode));
        // The soundcard unit hands over the output's format, 16-bit here.
        ASSERT_EQ(TONAL_SOUND_FORMAT_PCM16, m_sys->m_outputFormat);
        const int16_t* pcm = (const int16_t*)out.data();
        const float level = std::sqrt(0.5f);
        for (unsigned int f = 0; f < frames; ++f) {
            const float x = (float)((int16_t*)s->m_data)[f];
            // 0.015625 is 1/64: frame 0 is silent, frame 32 has half the pan level, about 0.354,
            // and from frame 64 the level is constant.
            const float g = f < 64 ? level * (float)f * 0.015625f : level;
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(x * g, pcm[f * oc + c], 1.0f) << "round " << round << " frame " << f;
        }
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    }
}

// Stereo and mono samples, one-shot and looping, at rates off 1, played through
// the whole chain: every output sample equals the model's walk through the
// sample times the pan levels, ramped up from silence, within 1 LSB.
TEST_F(TonalVoice, LoopsAndRatesReachTheMixAsTheModelPlaysThem) {
    struct Case {
        int channels;
        unsigned int loopMode;
        double rate;
    } cases[] = {
        {2, TONAL_MODE_LOOP_OFF, 1.5},  {2, TONAL_MODE_LOOP_NORMAL, 1.5}, {1, TONAL_MODE_LOOP_NORMAL, 0.5},
        {2, TONAL_MODE_LOOP_BIDI, 0.5}, {1, TONAL_MODE_LOOP_BIDI, 1.5},   {2, TONAL_MODE_LOOP_OFF, 0.5},
    };
    // At rate 1.5 the 600 output frames walk over 900 source frames, so loops turn several times
    // and the one-shot sample runs out after about 133. At 0.5 the walk covers 300, still past the
    // end.
    const unsigned int length = 200, frames = 600;
    const int oc = m_sys->m_outputChannels;
    ASSERT_EQ(2, oc);
    ASSERT_EQ(TONAL_SOUND_FORMAT_PCM16, m_sys->m_outputFormat);
    for (const Case& c : cases) {
        SampleSoftware* s = sample16(c.channels, length);
        int16_t* d = (int16_t*)s->m_data;
        for (unsigned int i = 0; i < length * c.channels; ++i)
            d[i] = (int16_t)((int)(i * 7919) % 24000 - 12000);
        s->m_loopStart = 50;
        s->m_loopLength = 100;
        s->m_length = length;
        // The loop fields and length are set before the mode, because setMode writes the padding
        // for the loop they describe.
        ASSERT_EQ(TONAL_OK, s->setMode(c.loopMode));
        ChannelSoftware* v = bind(0, s);
        ASSERT_EQ(TONAL_OK, v->prepareSound());
        ASSERT_EQ(TONAL_OK, v->setFrequency((float)(m_sys->m_outputRate * c.rate)));
        ASSERT_EQ(TONAL_OK, v->setPan(0.0f, 1.0f));
        // Below full volume, so that a stereo voice's identity levels are mixed
        // (and ramped) rather than handed through unchanged.
        ASSERT_EQ(TONAL_OK, v->setVolume(0.75f));
        ASSERT_EQ(TONAL_OK, v->start());
        std::vector<float> out((size_t)frames * oc, 0.0f);
        ASSERT_EQ(TONAL_OK, m_sys->mixDSPNetwork(m_sys->m_soundCardUnit, out.data(), frames, m_sys->m_speakerMode));
        const int16_t* pcm = (const int16_t*)out.data();

        TonalModel::Walk walk;
        walk.method = m_sys->m_resampleMethod;
        walk.format = 2;
        walk.channels = c.channels;
        // The model reads the same memory the voice plays, including the padding behind the loop
        // end.
        walk.data = d;
        walk.length = length;
        walk.normalLoop = c.loopMode == TONAL_MODE_LOOP_NORMAL;
        walk.bidiLoop = c.loopMode == TONAL_MODE_LOOP_BIDI;
        walk.loopCount = -1;
        walk.loopStart = 50;
        walk.loopLength = 100;
        // The step is a fixed-point number with 32 fraction bits: 1.5 becomes 6442450944.
        walk.rate = (int64_t)(c.rate * 4294967296.0);
        const std::vector<double> source = walk.run((int)frames);
        TonalModel::Levels levels(oc, c.channels);
        // Levels are stored by output row, then input column. Mono fills both outputs from its one
        // input, and stereo fills cells 0 and 3 of a 2 x 2 matrix, the straight-through pair.
        if (c.channels == 1) {
            levels.set[0] = levels.set[1] = std::sqrt(0.5);
        } else {
            levels.set[0] = levels.set[3] = 1.0;
        }
        levels.volume = 0.75;
        // The ramp must start after the target levels and volume are set, as the voice too begins
        // at silence and glides to them.
        levels.startRamp();
        std::vector<double> want((size_t)frames * oc, 0.0);
        levels.mix(want.data(), source.data(), oc, c.channels, (int)frames);
        for (unsigned int i = 0; i < frames * oc; ++i)
            ASSERT_NEAR(want[i] * 32768.0, pcm[i], 1.0)
                << "channels " << c.channels << " loop " << c.loopMode << " rate " << c.rate << " frame " << i / oc;
        ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    }
}

} // namespace

namespace {

// ---- the direction-dependent low-pass ----

// The voice's low-pass is the built-in "TONAL Lowpass Simple"; with init
// flag 0x8 (or 0x10, whose cut-off also follows the angle) every voice has
// one in its chain.
TEST_F(TonalVoice, TheLowPassTakesTheDirectPathAsACutOff) {
    // Voice init decides whether a low-pass is built, so the flags are changed first and the
    // voices initialised again afterwards.
    m_sys->m_initFlags |= 0x8;
    ChannelSoftware* plain = voice(1);
    ASSERT_EQ(TONAL_OK, plain->init(1, m_sys, m_sys->m_softwareOutput, groupUnit()));
    ASSERT_NE(nullptr, plain->m_lowpass);
    EXPECT_STREQ("TONAL Lowpass Simple", plain->m_lowpass->m_description.name);
    m_sys->m_initFlags |= 0x10;
    ChannelSoftware* v = voice(0);
    ASSERT_EQ(TONAL_OK, v->init(0, m_sys, m_sys->m_softwareOutput, groupUnit()));
    ASSERT_NE(nullptr, v->m_lowpass);
    EXPECT_STREQ("TONAL Lowpass Simple", v->m_lowpass->m_description.name);

    SampleSoftware* s = sample16(1, 100);
    bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    // The low-pass sits between wave table and head, so the head still has a single input.
    ASSERT_EQ(1, inputsOf(v->m_head));
    EXPECT_EQ(v->m_lowpass, inputOf(v->m_head, 0));
    EXPECT_EQ((DSPI*)v->m_waveTable, inputOf(v->m_lowpass, 0));
    EXPECT_FALSE(v->m_lowpass->hasFlag(TONAL_DSP_FLAG_ACTIVE));

    // The angles are full cone widths. Halved, the cut-off begins to fall at 90 degrees and
    // reaches its minimum at 180.
    m_sys->m_lowpassAngles[0] = 180.0f; // inner: cut-off falls from 90 degrees
    m_sys->m_lowpassAngles[1] = 360.0f; // outer: the minimum at 180
    m_sys->m_lowpassCutoff = 4000.0f;
    ChannelI* o = owner(0);
    ChannelGroupI* g = o->m_group;
    // At 170 degrees 8/9 of the fall is done: 4000 + 1/9 x 18050 is about 6005.6 Hz.
    const float at170 = 4000.0f + (1.0f - (170.0f - 90.0f) / 90.0f) * (22050.0f - 4000.0f);
    // 190 degrees mirrors to 170 and must give the same cut-off. A 3D level of 0.5 mixes it half
    // and half with 22050, about 14027.8 Hz. A direct level of 0.5 counts squared, 0.25 x 22050 =
    // 5512.5 Hz. Where nothing lowers the cut-off, the unit is bypassed.
    struct Case {
        float angle, level3D, directLevel;
        bool bypass;
        float cutoff;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, true, 0.0f},
        {350.0f, 1.0f, 1.0f, true, 0.0f}, // folds to 10 degrees
        {170.0f, 1.0f, 1.0f, false, at170},
        {190.0f, 1.0f, 1.0f, false, at170},
        {170.0f, 0.5f, 1.0f, false, 0.5f * at170 + 0.5f * 22050.0f},
        {0.0f, 1.0f, 0.5f, false, 0.25f * 22050.0f},
        {170.0f, 0.0f, 1.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        v->m_last3DAngle = c.angle;
        o->m_level3D = c.level3D;
        g->m_directLevel = c.directLevel;
        // The parameter is set to 10 first, so a cut-off left over from the previous case cannot
        // pass the check.
        ASSERT_EQ(TONAL_OK, v->m_lowpass->setParameter(0, 10.0f));
        ASSERT_EQ(TONAL_OK, v->setVolume(0.5f));
        EXPECT_EQ(c.bypass, v->m_lowpass->hasFlag(TONAL_DSP_FLAG_BYPASS)) << c.angle << " " << c.level3D;
        float cutoff = -1.0f;
        ASSERT_EQ(TONAL_OK, v->m_lowpass->getParameter(0, &cutoff, nullptr, 0));
        if (!c.bypass) {
            EXPECT_NEAR(c.cutoff, cutoff, 0.05f) << c.angle << " " << c.level3D << " " << c.directLevel;
        }
        // The direct path no longer scales the connection.
        EXPECT_FLOAT_EQ(0.5f, v->m_groupConnection->m_volume);
    }
    g->m_directLevel = 1.0f;
    v->stop(true, true, false);
}

} // namespace

namespace {

// ---- playing a DSP unit ----

int constantRead(DSPState*, float*, float* out, unsigned int length, int, int outChannels) {
    // Ignores its input and writes the constant to all output channels, so any change of rate
    // leaves the signal as it is and just the levels show.
    for (unsigned int i = 0; i < length * (unsigned int)outChannels; ++i)
        out[i] = 0.25f;
    return TONAL_OK;
}

TEST_F(TonalVoice, ADSPUnitPlaysThroughTheResamplerUntilEveryInputHasFinished) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "Test Constant");
    d.channels = 1;
    d.read = constantRead;
    DSPI* unit = nullptr;
    DSPI* second = nullptr;
    ASSERT_EQ(TONAL_OK, m_sys->createDSPInternal(&d, &unit, true));
    ASSERT_EQ(TONAL_OK, m_sys->createDSPInternal(&d, &second, true));
    // No sample is bound, since the sound comes from a unit made by the test. prepareDSP puts a
    // resampler between that unit and the head to give it a playback rate.
    ChannelSoftware* v = bind(0, nullptr);
    ASSERT_EQ(TONAL_OK, v->prepareDSP(unit));
    ASSERT_NE(nullptr, v->m_resampler);
    EXPECT_EQ((DSPI*)v->m_resampler, inputOf(v->m_head, 0));
    EXPECT_EQ(unit, inputOf(v->m_resampler, 0));
    ASSERT_EQ(TONAL_OK, v->setFrequency((float)m_sys->m_outputRate * 0.5f));
    ASSERT_EQ(TONAL_OK, v->setPan(0.0f, 1.0f));
    ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
    ASSERT_EQ(TONAL_OK, v->start());

    // A constant stays constant at any rate: after the ramp, the pan level of it.
    const unsigned int frames = 256;
    const int oc = m_sys->m_outputChannels;
    std::vector<float> out((size_t)frames * oc, 0.0f);
    ASSERT_EQ(TONAL_OK, m_sys->mixDSPNetwork(m_sys->m_soundCardUnit, out.data(), frames, m_sys->m_speakerMode));
    const int16_t* pcm = (const int16_t*)out.data();
    // 0.25 x 0.7071 x 32768 is about 5792.6 in 16-bit units. Checking starts at frame 64, where
    // the ramp from silence has ended.
    const float want = 0.25f * std::sqrt(0.5f) * 32768.0f;
    for (unsigned int f = 64; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(want, pcm[f * oc + c], 1.0f) << "frame " << f;

    // The second unit is connected to the resampler while the voice is playing. From then on one
    // finished input is not enough to end the voice.
    ASSERT_EQ(TONAL_OK, v->m_resampler->connect(second, false, nullptr, nullptr, true));
    bool playing = false;
    ASSERT_EQ(TONAL_OK, v->isPlaying(&playing));
    EXPECT_TRUE(playing);
    unit->setFlag(TONAL_DSP_FLAG_FINISHED);
    ASSERT_EQ(TONAL_OK, v->isPlaying(&playing));
    EXPECT_TRUE(playing) << "one input still plays";
    second->setFlag(TONAL_DSP_FLAG_FINISHED);
    ASSERT_EQ(TONAL_OK, v->isPlaying(&playing));
    EXPECT_FALSE(playing);

    ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    // The played units no longer feed anything the voice built.
    EXPECT_EQ(nullptr, v->m_resampler);
    for (DSPI* played : {unit, second}) {
        int outputs = -1;
        played->getOutputCount(&outputs, true);
        EXPECT_EQ(0, outputs);
    }
    // The units belong to the test, not to the voice. Stop disconnects them and drops the
    // resampler, and the test releases them afterwards.
    EXPECT_EQ(TONAL_OK, unit->release(true));
    EXPECT_EQ(TONAL_OK, second->release(true));
}

} // namespace

namespace {

// ---- reverb sends ----

TEST_F(TonalVoice, ReverbSendsFollowTheTwoDAndThreeDFormulas) {
    DSPDescription d;
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "SFX Reverb");
    d.version = 0x10100;
    d.unitType = TONAL_DSP_TYPE_SFXREVERB;
    int kind = 0, index = 0;
    ASSERT_EQ(TONAL_OK, m_sys->m_pluginFactory->registerDSP(&d, &kind, &index));
    // The system's reverbs are swapped for two local objects, so the old pointers must be back in
    // place before the test returns.
    ReverbI* savedMain = m_sys->m_reverbGlobal;
    ReverbI* saved3D = m_sys->m_reverb3D;
    ReverbI mainReverb, reverb3D;
    ASSERT_EQ(TONAL_OK, mainReverb.init(m_sys, false, true));
    ASSERT_EQ(TONAL_OK, reverb3D.init(m_sys, true, true));
    m_sys->m_reverbGlobal = &mainReverb;
    m_sys->m_reverb3D = &reverb3D;
    // The main reverb gets instances 0 and 2 and the 3D reverb gets instance 0, which shows that
    // each instance has its own send and its own properties.
    ASSERT_EQ(TONAL_OK, mainReverb.createInstanceUnit(0));
    ASSERT_EQ(TONAL_OK, mainReverb.createInstanceUnit(2));
    ASSERT_EQ(TONAL_OK, reverb3D.createInstanceUnit(0));

    ChannelI* o = owner(0);
    ChannelReverbProperties p;
    // The current properties are read first, so that writing them back changes Room and nothing
    // else.
    ASSERT_EQ(TONAL_OK, mainReverb.getChannelProperties(0, o->m_index, &p, nullptr));
    // Room counts in hundredths of a decibel: -600 is -6 dB, a gain of about 0.501.
    p.Room = -600; // 10^-0.3
    ASSERT_EQ(TONAL_OK, mainReverb.setChannelProperties(0, o->m_index, &p, nullptr));
    ASSERT_EQ(TONAL_OK, reverb3D.setChannelProperties(0, o->m_index, &p, nullptr));
    const double room = std::pow(10.0, -0.3);

    SampleSoftware* s = sample16(1, 100);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    // Reads the voice's connection to one reverb instance and returns its volume. -1 stands for a
    // missing connection and matches no expected value.
    auto send = [&](ReverbI& r, int instance) {
        DSPConnectionI* k = nullptr;
        EXPECT_EQ(TONAL_OK, r.getChannelProperties(instance, o->m_index, nullptr, &k));
        EXPECT_NE(nullptr, k) << "instance " << instance;
        return k ? (double)k->m_volume : -1.0;
    };
    ChannelGroupI* g = o->m_group;
    const float savedGroup = g->m_effectiveVolume, savedLevel = g->m_reverbLevel;
    g->m_effectiveVolume = 0.5f;
    g->m_reverbLevel = 0.8f;
    o->m_fadeLevel = 0.9f;
    o->m_distanceGain = 0.6f;
    o->m_reverbOcclusion = 0.25f;
    o->m_level3D = 1.0f;
    const double v0 = 0.7;
    // A 2D send takes room, group volume and voice volume, about 0.175. Fade, distance, reverb
    // level and occlusion are set to other values than 1 so that using one of them here would
    // show.
    const double twoD = room * 0.5 * v0;
    // A 3D send adds occlusion as 1 - 0.25, the group's reverb level, fade and distance, which
    // brings it down to about 0.0568.
    const double threeD = room * (1 - 0.25) * 0.8 * 0.9 * 0.6 * 0.5 * v0;
    const double threeDInstance2 = 1.0 * (1 - 0.25) * 0.8 * 0.9 * 0.6 * 0.5 * v0; // room 0 there

    // A 2D voice feeds the main reverb in both states. A 3D voice feeds both reverbs while the 3D
    // one is not active, and moves wholly to the 3D reverb once it is, so that it is not heard in
    // two reverbs.
    struct Case {
        bool is3D, mixing3D;
        double instance0, instance2, reverb3D;
    } cases[] = {
        {false, false, twoD, 0.5 * v0, 0.0},
        {false, true, twoD, 0.5 * v0, 0.0},
        {true, false, threeD, threeDInstance2, threeD},
        {true, true, 0.0, 0.0, threeD},
    };
    for (const Case& c : cases) {
        // Both dimension bits are cleared before one is set, so the voice does not carry 2D and 3D
        // from one case to the next.
        v->m_mode = (v->m_mode & ~(TONAL_MODE_2D | TONAL_MODE_3D)) | (c.is3D ? TONAL_MODE_3D : TONAL_MODE_2D);
        m_sys->m_reverb3DActive = c.mixing3D;
        ASSERT_EQ(TONAL_OK, v->setVolume((float)v0));
        EXPECT_NEAR(c.instance0, send(mainReverb, 0), 1e-5) << c.is3D << c.mixing3D;
        EXPECT_NEAR(c.instance2, send(mainReverb, 2), 1e-5) << c.is3D << c.mixing3D;
        EXPECT_NEAR(c.reverb3D, send(reverb3D, 0), 1e-5) << c.is3D << c.mixing3D;
    }
    m_sys->m_reverb3DActive = false;
    // The voice is stopped before the reverbs are released, while the sends it has to give back
    // still exist.
    ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
    DSPConnectionI* left = nullptr;
    mainReverb.getChannelProperties(0, o->m_index, nullptr, &left);
    EXPECT_EQ(nullptr, left) << "stop gives the send back";
    g->m_effectiveVolume = savedGroup;
    g->m_reverbLevel = savedLevel;
    mainReverb.release(false);
    reverb3D.release(false);
    m_sys->m_reverbGlobal = savedMain;
    m_sys->m_reverb3D = saved3D;
}

} // namespace

namespace {

// ---- spread, 2-D speaker levels and the matrix-encoded pair in the panner ----

class TonalPanSpread : public TonalPan {
protected:
    // Levels of a mono voice placed at (x, 0, z): column 0 of its connection.
    std::vector<float> monoAt(float x, float z) {
        // Uses voice 0 like the other helpers, so a test has to collect these reference levels
        // before it places the voice it wants to compare.
        ChannelSoftware* v = place3D(1, x, 0.0f, z);
        EXPECT_EQ(TONAL_OK, v->update3DPan());
        std::vector<float> out;
        for (int r = 0; r < m_sys->m_outputChannels; ++r)
            out.push_back(v->m_groupConnection->m_levels[r][0]);
        v->stop(true, true, false);
        return out;
    }
};

TEST_F(TonalPanSpread, ASpreadTurnsEachChannelOfASixChannelVoiceByItsOffset) {
    // Spread 180 degrees: offsets of half the spread times -0.5, 0.5, 0, 0, -1, 1;
    // a positive turn goes to the listener's left.
    const float factor[6] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
    std::vector<std::vector<float>> want;
    for (float f : factor) {
        // The factor -0.5 gives a turn of 45 degrees and puts the reference voice at about (-3.5,
        // 0, 3.5), front left. Factor -1 gives 90 degrees and (-5, 0, 0), straight to the left.
        const double turn = f * 180.0 * -0.5 * 3.14159265358979 / 180.0;
        want.push_back(monoAt((float)(-5.0 * std::sin(turn)), (float)(5.0 * std::cos(turn))));
    }
    ChannelSoftware* v = place3D(6, 0.0f, 0.0f, 5.0f);
    owner(0)->m_spread = 180.0f;
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    // The levels are already computed, so the owner's spread can go back to 0 without affecting
    // the checks below.
    owner(0)->m_spread = 0.0f;
    for (int i = 0; i < 6; ++i)
        for (int r = 0; r < m_sys->m_outputChannels; ++r)
            EXPECT_NEAR(want[i][r], v->m_groupConnection->m_levels[r][i], 2e-3f) << "channel " << i << " row " << r;
    // The turned channels do not sit where the unturned ones do.
    EXPECT_GT(v->m_groupConnection->m_levels[0][4], v->m_groupConnection->m_levels[1][4]);
    EXPECT_LT(v->m_groupConnection->m_levels[0][5], v->m_groupConnection->m_levels[1][5]);
    v->stop(true, true, false);
}

TEST_F(TonalPanSpread, TwoDSpeakerLevelsBlendByThePanLevel) {
    const int w = m_sys->m_maxInputChannels;
    std::vector<float> matrix(8 * w, 0.0f);
    for (int i = 0; i < 6; ++i) {
        matrix[0 * w + i] = 0.1f * (float)(i + 1);  // FL
        matrix[1 * w + i] = 0.05f * (float)(6 - i); // FR
    }
    const std::vector<float> ahead = monoAt(0.0f, 5.0f);
    // At 0.5 the first channel's left level is 0.5 x 0.707 + 0.5 x 0.1, about 0.404. At 0 the
    // matrix alone is used and the position has no effect.
    for (float J : {0.0f, 0.5f}) {
        ChannelSoftware* v = place3D(6, 0.0f, 0.0f, 5.0f);
        ChannelI* o = owner(0);
        o->m_mode2D = 2;
        o->m_speakerLevels = matrix.data();
        o->m_panLevel3D = J;
        ASSERT_EQ(TONAL_OK, v->update3DPan());
        for (int i = 0; i < 6; ++i)
            for (int r = 0; r < 2; ++r)
                EXPECT_NEAR(J * ahead[r] + (1 - J) * matrix[r * w + i], v->m_groupConnection->m_levels[r][i], 1e-3f)
                    << "J " << J << " channel " << i << " row " << r;
        // The owner would otherwise keep pointing at the local matrix and carry these settings
        // into the next voice placed.
        o->m_mode2D = 0;
        o->m_speakerLevels = nullptr;
        o->m_panLevel3D = 1.0f;
        v->stop(true, true, false);
    }
    // A mono voice takes column 0 of the levels.
    ChannelSoftware* v = place3D(1, 0.0f, 0.0f, 5.0f);
    ChannelI* o = owner(0);
    o->m_mode2D = 2;
    o->m_speakerLevels = matrix.data();
    o->m_panLevel3D = 0.0f;
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    EXPECT_NEAR(0.1f, v->m_groupConnection->m_levels[0][0], 1e-5f);
    EXPECT_NEAR(0.3f, v->m_groupConnection->m_levels[1][0], 1e-5f);
    o->m_mode2D = 0;
    o->m_speakerLevels = nullptr;
    o->m_panLevel3D = 1.0f;
    v->stop(true, true, false);
}

class TonalPanEncoded : public TonalPanSpread {
protected:
    // The mode is set before the base SetUp, which passes it on before system init. Set
    // afterwards, it would not be read.
    void SetUp() override {
        m_speakerModeAsked = 7;
        TonalPanSpread::SetUp();
    }
};

TEST_F(TonalPanEncoded, EveryColumnIsReEncodedIntoTheFrontPair) {
    ASSERT_EQ(7, m_sys->m_speakerMode);
    // Behind and to the left: the bed reaches the surrounds before encoding.
    const std::vector<float> mono = monoAt(-3.0f, -4.0f);
    // The surrounds fold in with the encoder's signs: the left one negative in FL.
    EXPECT_LT(mono[0], -0.1f);
    // The signs agree with the mode 7 row of the matrix table, where the two back gains are
    // subtracted in the left row and added in the right one.
    EXPECT_GT(mono[1], 0.1f);
    ChannelSoftware* v = place3D(6, -3.0f, 0.0f, -4.0f);
    ASSERT_EQ(TONAL_OK, v->update3DPan());
    DSPConnectionI* k = v->m_groupConnection;
    // There is no spread, so all six channels share the mono voice's direction and each column
    // must equal its levels. Rows past the front pair stay 0, because the surrounds travel inside
    // that pair.
    for (int i = 0; i < 6; ++i) {
        for (int r = 0; r < 2; ++r)
            EXPECT_NEAR(mono[r], k->m_levels[r][i], 1e-4f) << "channel " << i << " row " << r;
        for (int r = 2; r < k->m_maxOutputLevels; ++r)
            EXPECT_EQ(0.0f, k->m_levels[r][i]) << "channel " << i << " row " << r;
    }
    v->stop(true, true, false);
}

} // namespace

namespace {

// A pan sweep while playing: each block glides from the levels reached to the
// new pan's levels over 64 frames, as the model's connection does.
TEST_F(TonalVoice, APanSweepGlidesBetweenBlocksAsTheModelDoes) {
    // Each block has 64 gliding frames and 64 steady ones. Six blocks use 768 of the 1000 frames,
    // so the sample's end is not reached.
    const unsigned int block = 128, length = 1000;
    SampleSoftware* s = sample16(1, length);
    int16_t* d = (int16_t*)s->m_data;
    for (unsigned int f = 0; f < length; ++f)
        d[f] = (int16_t)((int)(f * 4001) % 30000 - 15000);
    ChannelSoftware* v = bind(0, s);
    ASSERT_EQ(TONAL_OK, v->prepareSound());
    ASSERT_EQ(TONAL_OK, v->setFrequency((float)m_sys->m_outputRate));
    ASSERT_EQ(TONAL_OK, v->setVolume(1.0f));
    const int oc = m_sys->m_outputChannels;
    // One model object serves the whole sweep. It has to remember the levels reached at the end of
    // a block, as the next glide starts from them.
    TonalModel::Levels levels(oc, 1);
    const float pans[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 0.25f};
    unsigned int played = 0;
    bool started = false;
    for (float pan : pans) {
        ASSERT_EQ(TONAL_OK, v->setPan(pan, 1.0f));
        levels.pan2D(pan);
        levels.startRamp();
        // Start comes after the first pan is set, so the first block glides from silence to that
        // pan and not by way of a default position.
        if (!started) {
            ASSERT_EQ(TONAL_OK, v->start());
            started = true;
        }
        std::vector<float> out((size_t)block * oc, 0.0f);
        ASSERT_EQ(TONAL_OK, m_sys->mixDSPNetwork(m_sys->m_soundCardUnit, out.data(), block, m_sys->m_speakerMode));
        const int16_t* pcm = (const int16_t*)out.data();
        std::vector<double> source(block), want((size_t)block * oc, 0.0);
        // At the output rate each frame is one sample frame, so the model's input is the sample
        // itself, scaled to -1..1 and continued from where the last block ended.
        for (unsigned int f = 0; f < block; ++f)
            source[f] = d[played + f] / 32768.0;
        levels.mix(want.data(), source.data(), oc, 1, (int)block);
        for (unsigned int i = 0; i < block * oc; ++i)
            ASSERT_NEAR(want[i] * 32768.0, pcm[i], 1.0) << "pan " << pan << " frame " << i / oc << " side " << i % oc;
        played += block;
    }
    ASSERT_EQ(TONAL_OK, v->stop(true, true, false));
}

} // namespace

} // namespace TonalVoiceTestLocal
