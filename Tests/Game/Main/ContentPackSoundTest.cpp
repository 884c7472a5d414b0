// The sample content set's sounds: each MP3 decodes with the client's own decoder to
// the signal it was made from (its rate, channels, length and level), the music holds
// its chords, and the category and reverb files read by the sound system without a
// complaint, with the values the set gives.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "Engine/Sound/Sound.h"
#include "Tests/Engine/Sound/Mp3/Mp3Reference.h"
#include "Tests/Support/TestSupport.h"
#include "Tools/ContentPackSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const ContentPackFiles& Set() {
    return ContentPackShared();
}

double Energy(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples)
        sum += (double)s * s;
    return sum;
}

// The power of one frequency in the first channel of frames [from, to) (Goertzel).
double Power(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate, size_t from, size_t to, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double s0 = pcm[i * channels] / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double)(to - from);
}

TEST(ContentPackSound, EachSoundDecodesToTheSignalItWasMadeFrom) {
    ASSERT_FALSE(Set().empty());
    for (uint32_t id : {CONTENT_PACK_MUSIC, CONTENT_PACK_AMBIENCE, CONTENT_PACK_CLICK, CONTENT_PACK_SELECT,
                        CONTENT_PACK_HIGHLIGHT, CONTENT_PACK_APPEAR}) {
        SCOPED_TRACE(id);
        const ContentPackPcm made = ContentPackSoundPcm(id);
        ASSERT_FALSE(made.samples.empty());
        const auto file = Set().find(id);
        ASSERT_NE(file, Set().end());
        Mp3WaveFormat format{};
        const std::vector<int16_t> heard = Mp3OursDecode(file->second, &format);
        EXPECT_EQ(format.samplesPerSec, made.rate);
        EXPECT_EQ(format.channels, made.channels);
        // The encoder's delay and last frame's filling come on top, a few frames at most.
        const size_t madeFrames = made.samples.size() / made.channels;
        const size_t heardFrames = heard.size() / made.channels;
        EXPECT_GE(heardFrames, madeFrames);
        EXPECT_LE(heardFrames, madeFrames + 3 * 1152);
        // Within a decibel of the signal's own energy (the delay and filling are silence).
        EXPECT_NEAR(10 * std::log10(Energy(heard) / Energy(made.samples)), 0.0, 1.0);
    }
}

// Every bar's bass root stands well above a note that is in no chord of the piece (a
// tritone above the root), so the music a player hears is in tune and in time.
TEST(ContentPackSound, TheMusicPlaysItsChordsBarByBar) {
    const ContentPackPcm music = ContentPackSoundPcm(CONTENT_PACK_MUSIC);
    ASSERT_EQ(music.channels, 2u);
    const size_t bar = (size_t)(CONTENT_PACK_MUSIC_BAR_SECONDS * music.rate);
    ASSERT_EQ(music.samples.size() / 2, 8 * bar);
    for (unsigned b = 0; b < 8; ++b) {
        const double root = g_contentPackMusicRoots[b];
        const size_t from = b * bar + bar / 8, to = (b + 1) * bar - bar / 8;
        EXPECT_GT(Power(music.samples, 2, music.rate, from, to, root),
                  20 * Power(music.samples, 2, music.rate, from, to, root * std::pow(2.0, 6 / 12.0)))
            << "bar " << b;
    }
}

std::vector<std::string> s_logged;

void Sink(int, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow += (char)*c;
    s_logged.push_back(narrow);
}

// The two profile files as the sound system reads them, from loose copies.
TEST(ContentPackSound, TheCategoryAndReverbFilesReadWithoutAComplaint) {
    ASSERT_FALSE(Set().empty());
    const auto path = [](uint32_t id) {
        const std::string posix = TestTempDir() + "/sound" + std::to_string(id) + ".ini";
        const std::vector<uint8_t>& bytes = Set().at(id);
        EXPECT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
        char16_t wide[1024];
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, 1024));
        return std::u16string(wide);
    };
    SndResetForTests();
    struct Reset {
        ~Reset() { SndResetForTests(); }
    } reset;
    s_logged.clear();
    LogAddSink(Sink);
    SndCategoryLoad(path(CONTENT_PACK_CATEGORIES).c_str());
    SndReverbLoad(path(CONTENT_PACK_REVERB).c_str());
    LogRemoveSink(Sink);
    for (const std::string& line : s_logged)
        EXPECT_EQ(line.find("Sound:"), std::string::npos) << line;

    const struct {
        const char* name;
        int32_t allowed;
        uint32_t type;
    } categories[] = {{"default", 16, 0}, {"music", 2, SND_TYPE_MUSIC}, {"ui", 6, 0}, {"ambient", 8, 1}};
    for (const auto& c : categories) {
        SndCategory* category = SndCategoryFindExisting(SndCategoryId(c.name));
        ASSERT_NE(category, nullptr) << c.name;
        EXPECT_EQ(category->GetAllowed(), c.allowed) << c.name;
        EXPECT_EQ(category->GetSoundType(), c.type) << c.name;
    }
    // Eight rooms, each as the file gives it: no value needed bringing into range.
    ASSERT_EQ(SndReverbCount(), 8u);
    for (unsigned i = 0; i < SndReverbCount(); ++i) {
        SndEnvironment clamped = *SndReverbGet(i);
        SndEnvironmentClamp(&clamped);
        EXPECT_EQ(memcmp(&clamped, SndReverbGet(i), sizeof(clamped)), 0) << i;
    }
    EXPECT_FLOAT_EQ(SndReverbGet(2)->DecayTime, 3.9f) << "the hall's long tail";
}

} // namespace
