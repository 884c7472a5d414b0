// The system output: the virtual device's endpoint that a person hears, played
// through Debian's OpenAL Soft. Its wave-file back end (chosen by a
// configuration file that ALSOFT_CONF names) stands in for the speakers: what
// a back end plays into the endpoint must come out in that file, with its level
// and length, and without the library or a device nothing is added.
#include "Platform/Audio/PlatAudio.h"
#include "Platform/Audio/PlatAudioLocal.h"
#include "Platform/WinMm/PlatWinMm.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <fstream>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

namespace PlatAudioSystemTestLocal {

namespace {

constexpr int kRate = 44100;

class PlatAudioSystem : public ::testing::Test {
protected:
    void SetUp() override { PlatAudioReset(); }
    void TearDown() override {
        PlatAudioSystemStop();
        PlatAudioReset();
        unsetenv("ALSOFT_CONF");
    }

    // OpenAL Soft's back end for the next start: "wave" writing 16-bit stereo at
    // kRate to `file`, or any other driver name.
    void useBackend(const std::string& driver, const std::string& file = "") {
        const std::string conf = TestTempDir() + "/alsoft.conf";
        std::ofstream out(conf);
        out << "[general]\ndrivers = " << driver << "\nfrequency = " << kRate
            << "\nchannels = stereo\nsample-type = int16\n";
        if (!file.empty())
            out << "[wave]\nfile = " << file << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }

    // OpenAL Soft reads its configuration once per load, and the output keeps the
    // library loaded: each start loads a copy of Debian's library of its own name,
    // which the loader takes for a new library. The bytes are read once, before any
    // copy is loaded (a copy answers to the library's own name from then on).
    std::string freshLibrary() {
        static const std::string s_bytes = [] {
            std::string bytes;
            void* system = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
            if (!system)
                return bytes;
            Dl_info info = {};
            void* entry = dlsym(system, "alcOpenDevice");
            const std::string path = entry && dladdr(entry, &info) && info.dli_fname ? info.dli_fname : "";
            if (!path.empty())
                TestReadFile(path, &bytes);
            dlclose(system);
            return bytes;
        }();
        static int s_copies = 0;
        const std::string copy = TestTempDir() + "/libopenal-" + std::to_string(++s_copies) + ".so.1";
        return !s_bytes.empty() && TestWriteFile(copy, s_bytes) ? copy : "";
    }
};

// The 16-bit samples of the wave-file back end's data chunk (to the end of the
// file when the sizes were never written).
std::vector<int16_t> waveSamples(const std::string& path) {
    std::string bytes;
    std::vector<int16_t> samples;
    if (!TestReadFile(path, &bytes))
        return samples;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* p = (const unsigned char*)bytes.data() + at + 4;
        const uint32_t size = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        if (bytes.compare(at, 4, "data") == 0) {
            size_t length = bytes.size() - (at + 8);
            if (size != 0 && size != 0xFFFFFFFFu && size < length)
                length = size;
            samples.resize(length / 2);
            memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
            break;
        }
        at += 8 + (size_t)size + (size & 1);
    }
    return samples;
}

// What the file holds of a tone: the frames from the first to the last loud one
// (above 1/8 of full scale on the left), their RMS level on the left, and the
// tone's frequency from the rising zero crossings between them.
struct Heard {
    double seconds = 0;
    double rms = 0;
    double hz = 0;
};

Heard measure(const std::vector<int16_t>& s) {
    Heard h;
    const size_t frames = s.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i)
        if (std::abs((int)s[2 * i]) > 4096) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last)
        return h;
    double sum = 0;
    int rising = 0;
    int sign = 0; // of the last sample that was not zero: a moment of silence is no crossing
    for (size_t i = first; i <= last; ++i) {
        sum += (double)s[2 * i] * s[2 * i];
        const int now = s[2 * i] > 0 ? 1 : s[2 * i] < 0 ? -1 : 0;
        if (now) {
            if (sign < 0 && now > 0)
                ++rising;
            sign = now;
        }
    }
    const size_t n = last - first + 1;
    h.seconds = (double)n / kRate;
    h.rms = std::sqrt(sum / (double)n) / 32768.0;
    h.hz = rising / h.seconds;
    return h;
}

// A sine of `hz` at amplitude `level`, float stereo, both channels alike.
std::vector<float> tone(double hz, double level, double seconds, int rate) {
    const size_t frames = (size_t)(seconds * rate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = (float)(level * std::sin(2.0 * M_PI * hz * (double)i / rate));
    return out;
}

// Plays the frames on a render stream of the endpoint (as the WASAPI stand-in
// does) in real time, then waits for the stream to have played them.
void playOnStream(const std::vector<float>& frames, int rate) {
    const PlatAudioFormat format{PLAT_AUDIO_FLOAT, 2, rate, 32};
    PlatAudioStream* stream = PlatAudioStreamOpen(PLAT_AUDIO_SYSTEM_ENDPOINT, false, format, (uint32_t)rate / 10);
    ASSERT_NE(nullptr, stream);
    const size_t total = frames.size() / 2;
    size_t at = 0;
    bool started = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((at < total || PlatAudioStreamQueued(stream) > 0) && std::chrono::steady_clock::now() < end) {
        const uint32_t room = PlatAudioStreamBufferFrames(stream) - PlatAudioStreamQueued(stream);
        const uint32_t n = (uint32_t)std::min<size_t>(room, total - at);
        if (n) {
            unsigned char* buffer = PlatAudioStreamRenderBuffer(stream, n);
            ASSERT_NE(nullptr, buffer);
            memcpy(buffer, frames.data() + at * 2, (size_t)n * 8);
            ASSERT_TRUE(PlatAudioStreamRenderCommit(stream, n));
            at += n;
        }
        if (!started) {
            PlatAudioStreamStart(stream);
            started = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(total, at);
    PlatAudioStreamStop(stream);
    PlatAudioStreamClose(stream);
}

TEST_F(PlatAudioSystem, AToneARenderStreamPlaysIsInTheWaveFileAtItsLevelAndLength) {
    const std::string wav = TestTempDir() + "/heard.wav";
    useBackend("wave", wav);
    const std::string library = freshLibrary();
    ASSERT_FALSE(library.empty()) << "Debian's libopenal1 is installed by the setup";
    std::string device, why;
    ASSERT_TRUE(PlatAudioSystemStart(library.c_str(), &device, &why)) << why;
    EXPECT_TRUE(PlatAudioSystemRunning());
    EXPECT_EQ("Wave File Writer", device);
    // The endpoint is the default one, named after the device and at its rate.
    EXPECT_EQ(PLAT_AUDIO_SYSTEM_ENDPOINT, PlatAudioDefault(PLAT_AUDIO_RENDER));
    PlatAudioEndpointDesc e;
    ASSERT_TRUE(PlatAudioFindEndpoint(PLAT_AUDIO_SYSTEM_ENDPOINT, &e));
    EXPECT_EQ("Wave File Writer", e.description);
    EXPECT_EQ(kRate, e.mixFormat.rate);
    EXPECT_EQ(1, PlatAudioActiveCount(PLAT_AUDIO_RENDER));

    playOnStream(tone(441.0, 0.5, 0.6, kRate), kRate);
    PlatAudioSystemStop();
    EXPECT_FALSE(PlatAudioSystemRunning());
    EXPECT_FALSE(PlatAudioFindEndpoint(PLAT_AUDIO_SYSTEM_ENDPOINT, nullptr)) << "the endpoint goes with the output";
    // A real device plays for hours: the endpoint's sink keeps no frames in memory.
    EXPECT_TRUE(PlatAudioSinkRecording(PLAT_AUDIO_SYSTEM_ENDPOINT).bytes.empty());

    const Heard h = measure(waveSamples(wav));
    EXPECT_NEAR(0.6, h.seconds, 0.03) << "the whole tone, once";
    EXPECT_NEAR(0.5 / std::sqrt(2.0), h.rms, 0.02) << "at the level it was played";
    EXPECT_NEAR(441.0, h.hz, 5.0);
}

// A device that plays on its own (wave-out) is heard although nobody asks it
// where it is: the output's feeder pulls the virtual device as a sound card
// pulls its driver. Its 16-bit mono at 22,050 Hz comes out on both sides.
TEST_F(PlatAudioSystem, AWaveOutDeviceNobodyPollsIsHeardInMonoOnBothSides) {
    const std::string wav = TestTempDir() + "/waveout.wav";
    useBackend("wave", wav);
    const std::string library = freshLibrary();
    ASSERT_FALSE(library.empty());
    std::string why;
    ASSERT_TRUE(PlatAudioSystemStart(library.c_str(), nullptr, &why)) << why;

    // A tenth of a second of 300 Hz (30 whole cycles) that the device loops, as
    // the sound engine's wave-out output writes its mix buffer.
    const int rate = 22050;
    std::vector<int16_t> pcm((size_t)rate / 10);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (int16_t)lrint(16384.0 * std::sin(2.0 * M_PI * 300.0 * (double)i / rate));
    unsigned char format[40];
    PlatWaveFormatWrite(PlatAudioFormat{PLAT_AUDIO_PCM, 1, rate, 16}, format);
    PlatHWaveOut out = nullptr;
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutOpen(&out, 0, format, 0, 0, 0));
    PlatWaveHdr header{};
    header.data = (char*)pcm.data();
    header.bufferLength = (uint32_t)(pcm.size() * 2);
    header.flags = PLAT_WHDR_BEGINLOOP | PLAT_WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutPrepareHeader(out, &header, sizeof(header)));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(PLAT_MMSYSERR_NOERROR, waveOutWrite(out, &header, sizeof(header)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    waveOutReset(out);
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    waveOutUnprepareHeader(out, &header, sizeof(header));
    waveOutClose(out);
    PlatAudioSystemStop();

    const std::vector<int16_t> samples = waveSamples(wav);
    const Heard h = measure(samples);
    EXPECT_NEAR(played, h.seconds, 0.05) << "as long as the device played";
    EXPECT_NEAR(0.5 / std::sqrt(2.0), h.rms, 0.02);
    EXPECT_NEAR(300.0, h.hz, 5.0);
    double difference = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        difference = std::max(difference, (double)std::abs(samples[i] - samples[i + 1]));
    EXPECT_LT(difference, 64.0) << "mono is doubled";
}

// Without the library, or when the library has no device, nothing is added:
// the program runs silent, and the reason is given.
TEST_F(PlatAudioSystem, WithoutTheLibraryOrADeviceNoEndpointIsAdded) {
    const struct {
        const char* what;
        bool missingLibrary;
        const char* why;
    } cases[] = {
        {"no library", true, "OpenAL Soft cannot be loaded"},
        {"no device", false, "OpenAL Soft has no sound device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useBackend("no-such-driver");
        const std::string library = c.missingLibrary ? TestTempDir() + "/missing/libopenal.so.1" : freshLibrary();
        std::string device = "untouched", why;
        EXPECT_FALSE(PlatAudioSystemStart(library.c_str(), &device, &why));
        EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        EXPECT_EQ("untouched", device);
        EXPECT_FALSE(PlatAudioSystemRunning());
        EXPECT_TRUE(PlatAudioEndpoints().empty());
        EXPECT_EQ("", PlatAudioDefault(PLAT_AUDIO_RENDER));
        PlatAudioSystemStop(); // nothing to stop
    }
}

} // namespace

// Frames written as letters: '.' quiet, a letter a sound of that value on both
// sides, '~' just above the quiet level; the trim keeps the order of what is left.
std::vector<int16_t> framesOf(const std::string& text) {
    std::vector<int16_t> out;
    for (char c : text) {
        const int16_t v = c == '.' ? (int16_t)-3 : c == '~' ? (int16_t)65 : (int16_t)(1000 * (c - 'a' + 1));
        out.push_back(v);
        out.push_back(c == '.' ? (int16_t)2 : v);
    }
    return out;
}

std::string textOf(const std::vector<int16_t>& frames) {
    std::string out;
    for (size_t i = 0; i + 1 < frames.size(); i += 2)
        out += frames[i] == -3 ? '.' : frames[i] == 65 ? '~' : (char)('a' + frames[i] / 1000 - 1);
    return out;
}

// Held back, the output sheds quiet frames before sounds: a click that comes while
// the queue is full is heard late, not lost; sounds go, oldest first, only past the
// far cap.
TEST(PlatAudioTrim, QuietFramesGoFirstAndSoundsOnlyPastTheFarCap) {
    struct Case {
        const char* frames;
        size_t keepQuiet, keepAll;
        const char* left;
    } cases[] = {
        {"..ab..", 6, 8, "..ab.."}, // within the near cap: nothing goes
        {"..ab..", 3, 8, "ab."},    // quiet ones, the oldest first
        {"..ab..", 0, 8, "ab"},     // every quiet one, no sound
        {"abcd", 0, 8, "abcd"},     // sounds alone stay up to the far cap
        {"abcdef", 0, 4, "cdef"},   // past it the oldest sounds go
        {".a.b.c.", 0, 2, "bc"},    // all quiet ones, then the oldest sound
        {"~.~", 1, 3, "~~"},        // just above the quiet level is a sound
        {"ab..", 2, 1, "ab"},       // a far cap below the near one is the near one
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> frames = framesOf(c.frames);
        const size_t before = frames.size() / 2;
        const size_t dropped = PlatAudioTrimQuietFirst(frames, c.keepQuiet, c.keepAll, 64);
        EXPECT_EQ(c.left, textOf(frames)) << c.frames << " " << c.keepQuiet << "/" << c.keepAll;
        EXPECT_EQ(before - frames.size() / 2, dropped) << c.frames;
    }
}

} // namespace PlatAudioSystemTestLocal
