// The ring-fed resamplers: the codec-fed read of a source that ends, the start
// and end clocks, the source position through loops, the resampler unit over a
// network input, and the codec unit's refusal of inputs.
#include "Tests/External/Src/Tonal/TonalDspFixture.h"

#include "External/Src/Tonal/src/tonal_dsp_codec.h"

#include <vector>

namespace TonalMixResamplerTestLocal {

using namespace Tonal;

namespace {

// A source of `total` frames 1, 2, 3... (channel c adds 1000 c), then zeros;
// it reports its end with the block that reaches `total`.
struct Source {
    // Counts the frames handed out, including the zeros after the end, so a test can tell whether
    // the source was asked again.
    int next = 0;
    int total = 0;
};

// Finds its Source through the description's userData. With a total of 40 read 16 frames at a
// time, the calls end at 16, 32 and 48. The third one holds 8 real frames and 8 zeros and returns
// 1.
int sourceRead(DSPState* state, float*, float* out, unsigned int length, int, int channels) {
    Source* s = (Source*)state->instance->m_description.userData;
    for (unsigned int f = 0; f < length; ++f, ++s->next)
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = s->next < s->total ? (float)(s->next + 1 + 1000 * c) : 0.0f;
    return s->next >= s->total ? 1 : 0;
}

class TonalMixResampler : public TonalDspTest {
protected:
    // The category decides which class the factory builds, and the cast at the end relies on that.
    // The Source is only pointed to, so it has to outlive all reads from the unit.
    DSPCodec* codec(Source* source, int channels = 2) {
        DSPDescription d;
        // Clears every field not set below, so that the callbacks this unit doesn't have are null.
        memset(&d, 0, sizeof(d));
        strcpy(d.name, "codec");
        d.category = TONAL_DSP_CATEGORY_CODEC;
        d.channels = channels;
        d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
        d.read = sourceRead;
        d.userData = source;
        DSPI* u = nullptr;
        EXPECT_EQ(TONAL_OK, m_factory->createDSP(&d, &u));
        if (u)
            m_units.push_back(u);
        return (DSPCodec*)u;
    }

    // Reads `frames` frames (at most a block each) straight from the unit.
    std::vector<float> pull(DSPI* u, unsigned int frames, int channels = 2) {
        // Reads whole blocks until there is enough, so the result can be longer than asked for
        // when the frame count is not a multiple of the block.
        std::vector<float> all;
        std::vector<float> work(kBlock * 8);
        while (all.size() < (size_t)frames * channels) {
            float* result = nullptr;
            int rc = 0;
            // Passed by address and used again after the call, so it is set afresh for each block.
            unsigned int n = kBlock;
            EXPECT_EQ(TONAL_OK, u->read(work.data(), &result, &n, channels, &rc, 2));
            EXPECT_EQ(channels, rc);
            all.insert(all.end(), result, result + (size_t)n * rc);
            // Nothing else moves the mixer clock when a unit is read directly. The start and end
            // times are measured against it, so it has to advance with each block.
            m_system->m_mixedSamples += n;
        }
        return all;
    }
};

} // namespace

TEST_F(TonalMixResampler, SourceThatEndsPlaysOutThenZerosAndFinishes) {
    Source source;
    source.total = 40;
    DSPCodec* u = codec(&source);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(kBlock, u->m_blockLength);
    // The ring holds two blocks.
    EXPECT_EQ(2 * kBlock, u->m_ringLength);

    std::vector<float> out = pull(u, 48);
    for (int f = 0; f < 48; ++f) {
        EXPECT_EQ(f < 40 ? (float)(f + 1) : 0.0f, out[f * 2]) << f;
        EXPECT_EQ(f < 40 ? (float)(f + 1001) : 0.0f, out[f * 2 + 1]) << f;
    }
    EXPECT_TRUE(u->hasFlag(TONAL_DSP_FLAG_FINISHED));
    // Finished: silent from now on, and the source is not asked again.
    const int asked = source.next;
    float* result = nullptr;
    int rc = 0;
    unsigned int n = kBlock;
    std::vector<float> work(kBlock * 8);
    EXPECT_EQ(TONAL_OK, u->read(work.data(), &result, &n, 2, &rc, 2));
    EXPECT_TRUE(u->hasFlag(TONAL_DSP_FLAG_SILENT));
    EXPECT_EQ(asked, source.next);
}

TEST_F(TonalMixResampler, HalfRateReadsEachBlockTwiceAsLongAndStillEnds) {
    Source source;
    source.total = 20;
    DSPCodec* u = codec(&source, 1);
    // 24000 against an output rate of 48000 gives a step of half a source frame per output frame.
    u->setFrequency(24000.0f);
    EXPECT_EQ(TONAL_RATE_ONE / 2, u->m_rate);
    // 80 output frames cover 40 source frames, twice what the source has. Output 37 is 19.5,
    // halfway between the last two frames. The checks stop there because output 39 would already
    // lie between the last frame and the zeros after it.
    std::vector<float> out = pull(u, 80, 1);
    // Linear at half rate: 1, 1.5, 2, ... up to the source's last frame.
    for (int f = 0; f < 38; ++f)
        EXPECT_FLOAT_EQ(1.0f + 0.5f * (float)f, out[f]) << f;
    EXPECT_TRUE(u->hasFlag(TONAL_DSP_FLAG_FINISHED));
    for (int f = 64; f < 80; ++f)
        EXPECT_EQ(0.0f, out[f]);
}

TEST_F(TonalMixResampler, StartAndEndClocksZeroTheFramesOutsideThem) {
    Source source;
    source.total = 1000;
    DSPCodec* u = codec(&source, 1);
    // The clock stands at 100 and the start is 105, so outputs 0 to 4 are zero and output 5 is the
    // source's first frame. The wait uses up no source frames.
    m_system->m_mixedSamples = 100;
    u->m_startTime = 105;
    std::vector<float> first = pull(u, 16, 1);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(f < 5 ? 0.0f : (float)(f - 4), first[f]) << f;
    EXPECT_FALSE(u->hasFlag(TONAL_DSP_FLAG_FINISHED));

    // Set from the clock as the first pull left it. Playback goes on with 12, where the first
    // block ended on 11, and runs to 18 at output 6. The unit then finishes although the source
    // has far more to give.
    u->m_endTime = m_system->m_mixedSamples + 7;
    std::vector<float> second = pull(u, 16, 1);
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ(f < 7 ? (float)(f + 12) : 0.0f, second[f]) << f;
    EXPECT_TRUE(u->hasFlag(TONAL_DSP_FLAG_FINISHED));
}

TEST_F(TonalMixResampler, SourcePositionFollowsTheLoop) {
    struct Case {
        unsigned int length, loopStart, loopLength;
        int loopCount;
        unsigned int mode;
        unsigned int frames;
        unsigned int want;
    };
    // In the first case the loop covers frames 2 to 5, so 16 goes back by 4 to 12, 8 and then 4.
    // In the fourth the loop length is cut from 100 to 10 - 6 = 4, so 16 goes to 12 and then 8.
    const Case cases[] = {
        {10, 2, 4, -1, 0x2, 16, 4},   // looping: back by the loop length until inside
        {10, 2, 4, 0, 0x2, 16, 10},   // loop count used up: stops at the length
        {10, 2, 4, -1, 0x0, 16, 10},  // no loop bit
        {10, 6, 100, -1, 0x2, 16, 8}, // a loop past the end is cut to end there
        {10, 2, 4, -1, 0x2, 5, 5},    // inside the loop: nothing to do
    };
    for (const Case& k : cases) {
        Source source;
        // Long enough that the source itself never ends here. The length that matters is the one
        // set on the unit below.
        source.total = 100000;
        DSPCodec* u = codec(&source, 1);
        u->m_sourceLength = k.length;
        u->m_loopStart = k.loopStart;
        u->m_loopLength = k.loopLength;
        u->m_loopCount = k.loopCount;
        u->m_mode = k.mode;
        float* result = nullptr;
        int rc = 0;
        // Asks for exactly the case's frame count, which pull can't do as it reads whole blocks.
        unsigned int n = k.frames;
        std::vector<float> work(kBlock * 8);
        ASSERT_EQ(TONAL_OK, u->read(work.data(), &result, &n, 1, &rc, 2));
        // The position is fixed point with the whole frames in the upper 32 bits. Comparing all 64
        // bits also checks that the fraction is zero.
        EXPECT_EQ((uint64_t)k.want << 32, u->m_sourcePosition) << k.loopStart << " " << k.loopLength;
    }
}

TEST_F(TonalMixResampler, SetPositionRestartsTheRing) {
    Source source;
    source.total = 1000;
    DSPCodec* u = codec(&source, 1);
    // Moves the ring's positions on first, so the zeros expected below are the work of setPosition
    // and not the initial state.
    pull(u, 32, 1);
    ASSERT_EQ(TONAL_OK, u->setPosition(7, false));
    EXPECT_EQ(-1, u->m_endMark);
    EXPECT_EQ(0u, u->m_position);
    EXPECT_EQ(0u, u->m_writePosition);
    // Both blocks of the ring have to be filled again. Only the source position takes the new
    // frame 7, while the ring's own positions go back to 0.
    EXPECT_EQ(2, u->m_blocksToFill);
    EXPECT_EQ((uint64_t)7 << 32, u->m_sourcePosition);
}

TEST_F(TonalMixResampler, ResamplerUnitRunsAtHalfAndDoubleRateOverANetworkInput) {
    for (float frequency : {24000.0f, 96000.0f}) {
        DSPI* generatorUnit = unit("counting", TONAL_DSP_CATEGORY_FILTER, testGeneratorRead);
        // Makes the generator's output rise by one per frame, so an output value directly shows
        // the source position it was read at.
        info(generatorUnit)->counting = true;
        DSPResampler* r = (DSPResampler*)unit("TONAL Resampler Unit", TONAL_DSP_CATEGORY_RESAMPLER, nullptr);
        ASSERT_NE(nullptr, r);
        r->setFrequency(frequency);
        ASSERT_EQ(TONAL_OK, r->connectInputAndRestart(generatorUnit));
        ASSERT_EQ(TONAL_OK, m_head->connect(r, true, nullptr, nullptr, true));
        // At 24000 the outputs are 0, 0.5, 1 and so on, at 96000 they are 0, 2, 4.
        const double rate = frequency / 48000.0;
        std::vector<float> out = mix(48);
        for (int f = 0; f < 48; ++f) {
            EXPECT_FLOAT_EQ((float)(rate * f), out[f * 2]) << frequency << " " << f;
            EXPECT_FLOAT_EQ((float)(rate * f), out[f * 2 + 1]) << frequency << " " << f;
        }
        // The resampler goes before the generator that feeds it, and the second frequency starts
        // with new units.
        releaseUnit(r);
        releaseUnit(generatorUnit);
    }
}

TEST_F(TonalMixResampler, CodecUnitRefusesInputsAndResamplerUnitNeedsABuffer) {
    Source source;
    DSPCodec* u = codec(&source);
    DSPI* g = generator(1.0f);
    // A codec unit gets its data from its read callback, so connecting an input is an error.
    EXPECT_EQ(TONAL_ERR_DSP_CONNECTION, u->connectInputAndRestart(g));
    DSPI* r = unit("TONAL Resampler Unit", TONAL_DSP_CATEGORY_RESAMPLER, nullptr);
    std::vector<float> work(kBlock * 8);
    float* result = nullptr;
    int rc = 0;
    unsigned int n = kBlock;
    // This resampler was never given an input through connectInputAndRestart, so a direct read
    // fails instead of returning silence.
    EXPECT_EQ(TONAL_ERR_INTERNAL, r->read(work.data(), &result, &n, 2, &rc, 2));
}

} // namespace TonalMixResamplerTestLocal
