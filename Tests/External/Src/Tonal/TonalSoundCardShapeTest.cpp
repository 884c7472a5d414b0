// The soundcard unit's blocks always have the output's shape: a pass in which
// every input is silent answers in the channel count of the last unit it read
// (one for a mono source), and the output must still get a whole block of
// silence in its own channel count and format, never part of an old block.
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"

#include <string>
#include <vector>

namespace TonalSoundCardShapeTestLocal {

using namespace Tonal;

namespace {

class TonalSoundCardShape : public TonalOutputTest {};

TEST_F(TonalSoundCardShape, ASilentPassAfterAMonoSourceFillsTheWholeBlock) {
    struct Case {
        int format;
        unsigned int bytesPerSample;
    } cases[] = {{TONAL_SOUND_FORMAT_PCM16, 2}, {TONAL_SOUND_FORMAT_PCMFLOAT, 4}};
    for (const Case& c : cases) {
        const unsigned int block = 64;
        const int channels = 2;
        makeSystem(block, channels, 48000, c.format);
        float value = 0.5f;
        DSPI* mono = makeUnit("mono", TONAL_DSP_CATEGORY_FILTER, constantRead, &value, TONAL_SOUND_FORMAT_PCMFLOAT, 1);
        ASSERT_EQ(TONAL_OK, m_soundCard->connect(mono, true, nullptr, nullptr, true));

        const size_t bytes = (size_t)block * channels * c.bytesPerSample;
        // Room for a float block whatever the format, and a guard behind it.
        std::vector<unsigned char> out((size_t)block * channels * 4 + 64, 0x5A);
        ASSERT_EQ(TONAL_OK, m_system->mixDSPNetwork(m_soundCard, (float*)out.data(), block, m_system->m_speakerMode));
        bool sound = false;
        for (size_t i = 0; i < bytes; ++i)
            sound |= out[i] != 0;
        ASSERT_TRUE(sound) << "the source is heard in the first block";

        mono->setActive(false);
        std::fill(out.begin(), out.end(), 0x5A);
        ASSERT_EQ(TONAL_OK, m_system->mixDSPNetwork(m_soundCard, (float*)out.data(), block, m_system->m_speakerMode));
        for (size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(0, out[i]) << "format " << c.format << " byte " << i;
        for (size_t i = bytes; i < out.size(); ++i)
            ASSERT_EQ(0x5A, out[i]) << "format " << c.format << " nothing written past the block, byte " << i;

        restart(); // a fresh system for the next format
    }
}

} // namespace

} // namespace TonalSoundCardShapeTestLocal
