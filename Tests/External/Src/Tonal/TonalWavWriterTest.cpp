// The WAV writer: golden headers, the file after start and stop, failures,
// what sox reads back, and the first sound rendered through the engine.
#include "Tests/External/Src/Tonal/TonalOutputFixture.h"
#include "Tests/External/Src/Tonal/TonalWavFile.h"
#include "Tests/Support/TestSupport.h"

#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"

#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace TonalWavWriterTestLocal {

using namespace Tonal;

namespace {

// Runs a shell command and gives its standard output.
std::string run(const std::string& command) {
    // Only standard output comes back: the exit status is dropped, and error output is lost unless
    // the command redirects it. A pipe that can't be opened gives an empty string, which then
    // fails the caller's comparison.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n;
    // fread returns 0 at the end of the output, so output longer than the buffer arrives in pieces
    // of at most 512 bytes.
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool haveSox() {
    // The && prints the second path only when the first tool was found, so seeing soxi means both
    // are there.
    return run("command -v sox && command -v soxi").find("soxi") != std::string::npos;
}

// The value of a line of `sox ... stats` ("Pk lev dB  -6.02").
double statsValue(const std::string& stats, const std::string& label) {
    // The first match of the label counts, and atof skips the blanks after it and stops at the end
    // of the first number. In a stereo table that is the overall column, ahead of the one for each
    // channel.
    const size_t at = stats.find(label);
    // A missing label gives a value far from all expected levels, so EXPECT_NEAR fails instead of
    // comparing with a plausible 0.
    if (at == std::string::npos)
        return 1e9;
    return atof(stats.c_str() + at + label.size());
}

class TonalWavWriter : public TonalOutputTest {
protected:
    void SetUp() override {
        TonalOutputTest::SetUp();
        // The writer names its file relative to the current folder.
        char here[4096];
        ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
        // Kept before the chdir, because TearDown needs it to put the process back; the current
        // folder is shared by all tests in the process.
        m_previousFolder = here;
        ASSERT_EQ(0, chdir(TestTempDir().c_str()));
    }
    void TearDown() override {
        // The base takes its outputs down while the temporary folder is still current; only then
        // does the folder change back.
        TonalOutputTest::TearDown();
        EXPECT_EQ(0, chdir(m_previousFolder.c_str()));
    }

    // A writer on the system, started: `updates` blocks written, then stopped.
    Output* render(int updates, const char* name = nullptr) {
        // A null name makes the writer fall back on its own file name, which
        // StopWithoutUpdateLeavesAnEmptyFile reads as tonaloutput.wav. The checks are EXPECTs, so
        // stop is still reached after a failed update.
        Output* o = makeOutput(outputWavWriterDescription());
        EXPECT_EQ(TONAL_OK, initOutput(o, (void*)name));
        EXPECT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        for (int i = 0; i < updates; ++i)
            EXPECT_EQ(TONAL_OK, o->m_description.update(&o->m_state));
        EXPECT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
        return o;
    }

    std::string m_previousFolder;
};

} // namespace

TEST(TonalWavHeader, GoldenBytes) {
    unsigned char h[68];
    // The RIFF size leaves out its own 8 leading bytes: 68 - 8 + 4096 = 4156, or 0x103C. The byte
    // rate is 44100 x 2 channels x 2 bytes = 176400.
    wavWriterBuildHeader(h, TONAL_SOUND_FORMAT_PCM16, 2, 44100, 16, 4096);
    const unsigned char stereo16[68] = {'R', 'I', 'F', 'F', 0x3C, 0x10, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        40, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0,
                                        // 24 zero bytes: extension size, valid bits, channel mask, sub-format
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'd',
                                        'a', 't', 'a', 0, 0x10, 0, 0};
    EXPECT_EQ(0, memcmp(stereo16, h, 68));

    // Stereo float keeps the short form with tag 3 and extension size 0. A frame is 2 x 4 = 8
    // bytes, so the rate is 48000 x 8 = 384000, and with no data the RIFF size is the bare 60.
    wavWriterBuildHeader(h, TONAL_SOUND_FORMAT_PCMFLOAT, 2, 48000, 32, 0);
    EXPECT_EQ(3, tonalLe16(h + 20));
    EXPECT_EQ(384000u, tonalLe32(h + 28));
    EXPECT_EQ(8, tonalLe16(h + 32));
    EXPECT_EQ(0, tonalLe16(h + 36));
    EXPECT_EQ(60u, tonalLe32(h + 4));

    // Six channels switch the header to the extensible form. A frame is 6 x 4 = 24 bytes and the
    // byte rate 48000 x 24 = 1152000. The 28 bytes compared run from the tag at 20 to offset 47,
    // so they overlap the first four bytes of the sub-format compared next.
    wavWriterBuildHeader(h, TONAL_SOUND_FORMAT_PCMFLOAT, 6, 48000, 32, 24);
    const unsigned char extensible[28] = {0xFE, 0xFF, 6,  0, 0x80, 0xBB, 0, 0, 0x00, 0x94, 0x11, 0,    24,   0,
                                          32,   0,    22, 0, 32,   0,    0, 0, 0,    0,    0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, memcmp(extensible, h + 20, sizeof(extensible)));
    const unsigned char guid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(0, memcmp(guid, h + 44, 16));
    EXPECT_EQ(24u, tonalLe32(h + 64));
}

TEST_F(TonalWavWriter, StopWithoutUpdateLeavesAnEmptyFile) {
    makeSystem(1024, 2, 44100, TONAL_SOUND_FORMAT_PCM16);
    render(0);
    const WavFile w = readWav("tonaloutput.wav");
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(68u, w.header.size());
    EXPECT_TRUE(w.data.empty());
    EXPECT_EQ(0u, w.dataSize);
    EXPECT_EQ(60u, w.riffSize);
    EXPECT_EQ(40u, w.fmtSize);
    EXPECT_EQ(1, w.tag);
    EXPECT_EQ(176400u, w.bytesPerSecond);
    EXPECT_EQ(4, w.blockAlign);
}

TEST_F(TonalWavWriter, FailuresAreReported) {
    makeSystem(256, 2, 48000, TONAL_SOUND_FORMAT_PCM16);
    Output* o = makeOutput(outputWavWriterDescription());
    // Init only takes the name; the missing folder shows up in start, which opens the file.
    ASSERT_EQ(TONAL_OK, initOutput(o, (void*)"no-such-folder/out.wav"));
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, o->m_description.start(&o->m_state));
    // Starts as a non-null value, so the check proves that getHandle wrote the null itself.
    void* handle = (void*)1;
    EXPECT_EQ(TONAL_OK, o->m_description.getHandle(&o->m_state, &handle));
    EXPECT_EQ(nullptr, handle);
    WavWriterInstance none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, wavWriterWriteHeader(&none));
    // A failing mix writes nothing for that update.
    Output* ok = makeOutput(outputWavWriterDescription());
    ASSERT_EQ(TONAL_OK, initOutput(ok, (void*)"quiet.wav"));
    ASSERT_EQ(TONAL_OK, ok->m_description.start(&ok->m_state));
    // Without a soundcard unit the mix has no source and update fails. The pointer goes back
    // before stop, so that the rest of the test and the teardown see a whole system.
    m_system->m_soundCardUnit = nullptr;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, ok->m_description.update(&ok->m_state));
    m_system->m_soundCardUnit = m_soundCard;
    ASSERT_EQ(TONAL_OK, ok->m_description.stop(&ok->m_state));
    EXPECT_EQ(0u, readWav("quiet.wav").dataSize);
}

TEST_F(TonalWavWriter, SoxReadsEveryKind) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    const struct {
        int channels, format, rate;
        const char* precision;
    } kinds[] = {{2, TONAL_SOUND_FORMAT_PCM16, 44100, "16"},
                 {2, TONAL_SOUND_FORMAT_PCMFLOAT, 48000, "25"},
                 {6, TONAL_SOUND_FORMAT_PCMFLOAT, 48000, "25"}};
    for (auto k : kinds) {
        makeSystem(512, k.channels, k.rate, k.format);
        // The unit is handed this variable's address, so it has to outlive the render; restart at
        // the end of the loop body runs while it is still in scope.
        float value = 0.25f;
        DSPI* g = makeUnit("constant", TONAL_DSP_CATEGORY_FILTER, constantRead, &value);
        ASSERT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
        const std::string name = "kind" + std::to_string(k.channels) + "_" + std::to_string(k.format) + ".wav";
        render(3, name.c_str());
        // (sox warns that the extensible float header lacks a float extension of
        // its own; it reads the file all the same.)
        EXPECT_EQ(std::to_string(k.channels) + "\n", run("soxi -c " + name + " 2>/dev/null")) << name;
        EXPECT_EQ(std::to_string(k.rate) + "\n", run("soxi -r " + name + " 2>/dev/null")) << name;
        EXPECT_EQ(std::string(k.precision) + "\n", run("soxi -p " + name + " 2>/dev/null")) << name;
        // 3 updates x 512 frames = 1536. soxi counts samples per channel, so the figure is the
        // same for two channels and six.
        EXPECT_EQ("1536\n", run("soxi -s " + name + " 2>/dev/null")) << name;
        restart(); // a fresh system for the next kind
    }
}

// A sine generator under the soundcard unit, written at 48 kHz, 16-bit stereo:
// every sample as the model says, and sox measures the sine's levels.
TEST_F(TonalWavWriter, FirstSound) {
    makeSystem(1024, 2, 48000, TONAL_SOUND_FORMAT_PCM16);
    SineInfo sine;
    DSPI* g = makeUnit("sine", TONAL_DSP_CATEGORY_FILTER, sineRead, &sine);
    ASSERT_EQ(TONAL_OK, m_soundCard->connect(g, true, nullptr, nullptr, true));
    const int updates = 3; // 3072 frames: 64 periods of 1 kHz
    render(updates, "sine.wav");
    const WavFile w = readWav("sine.wav");
    ASSERT_TRUE(w.ok);
    // One update is 1024 frames x 2 channels x 2 bytes = 4096 bytes.
    ASSERT_EQ((size_t)updates * 4096, w.data.size());
    EXPECT_EQ(w.data.size(), w.dataSize);
    EXPECT_EQ(w.data.size() + 60, w.riffSize);
    const unsigned char* p = (const unsigned char*)w.data.data();
    for (int f = 0; f < updates * 1024; ++f) {
        // Amplitude 0.5 peaks at 16384 in 16-bit units. The tolerance of one unit leaves room for
        // rounding in the conversion and in the generator.
        const double model = 0.5 * std::sin(2.0 * M_PI * 1000.0 * f / 48000.0) * 32768.0;
        for (int c = 0; c < 2; ++c) {
            const int16_t got = (int16_t)tonalLe16(p + (size_t)f * 4 + (size_t)c * 2);
            ASSERT_LE(std::fabs(model - got), 1.0) << f << " " << c;
        }
    }
    // The skip comes after the sample checks, so those run on machines without sox too.
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    // sox prints its statistics on the error stream, hence the redirect.
    const std::string stats = run("sox sine.wav -n stats 2>&1");
    // 20 log10(0.5) = -6.02 dB for the peak. The RMS of a sine is its peak over the square root of
    // 2, 0.3536 or -9.03 dB, which holds here because the file has whole periods only.
    EXPECT_NEAR(-6.02, statsValue(stats, "Pk lev dB"), 0.01) << stats;
    EXPECT_NEAR(-9.03, statsValue(stats, "RMS lev dB"), 0.01) << stats;
}

} // namespace TonalWavWriterTestLocal
