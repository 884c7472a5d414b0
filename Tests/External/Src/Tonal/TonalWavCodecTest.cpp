// Tests of the WAV codec: the formats of files sox writes, read back as sox
// reads them (the compressed ones through our compression manager's
// decoders); refusals; the chunk walk over files of our writer (labels, cue
// order, filler bytes, sampler loops, "fact", chunk order, non-seekable
// files); reads and seeks at the data's edges; and damaged files: lying sizes
// and counts, short format chunks, deep nesting and files cut at every byte,
// none of which may crash, read outside a buffer, divide by zero or keep
// memory or a compression manager stream.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_codec_wav.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_system.h"
#include "Platform/Acm/PlatAcm.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"
#include "Tests/Fixtures/PcmWriter.h"
#include "Tests/Fixtures/RiffWavWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <list>
#include <new>
#include <string.h>
#include <string>
#include <vector>

namespace TonalWavCodecTestLocal {

using namespace Tonal;
namespace W = RiffWavWriter;

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr unsigned int SW = TONAL_MODE_SOFTWARE;
constexpr unsigned int MEMORY = 0x800;
constexpr unsigned int OPENONLY = 0x2000;
constexpr unsigned int POINT = 0x10000000;

std::string run(const std::string& command) {
    return TonalRun(command);
}

// The shell prints the program's path when it finds sox and nothing otherwise, so an empty answer
// counts as not installed.
bool haveSox() {
    return run("command -v sox").find("sox") != std::string::npos;
}

// The result of the read is not passed on. A file that cannot be read shows up as a short or empty
// vector, which is why callers compare the size before they index into it.
Bytes readBytes(const std::string& path) {
    std::string s;
    TestReadFile(path, &s);
    return Bytes(s.begin(), s.end());
}

// A 16-bit mono or stereo "fmt " and "data" of PcmWriter frames.
Bytes pcm16(int channels, uint32_t frames) {
    return PcmWriter::pcm(TONAL_SOUND_FORMAT_PCM16, channels, frames);
}

class TonalWavCodec : public TonalTest {
protected:
    // The order matters for the leak check. The byte count is taken after the warm-up, so what
    // that leaves allocated belongs to the baseline, and before the system is created, so
    // everything the system and the test allocate must be gone again by TearDown.
    void SetUp() override {
        TonalTest::SetUp();
        TonalWarmUp();
        m_startBytes = g_memPool.m_currentBytes;
        ASSERT_EQ(TONAL_OK, TONAL_System_Create(&m_sys));
        ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(m_sys, TONAL_OUTPUTTYPE_NOSOUND_NRT));
        ASSERT_EQ(TONAL_OK, TONAL_System_Init(m_sys, 8, 0, nullptr));
    }
    // GoogleTest runs this even after a failed ASSERT in SetUp, so the system may still be null
    // here. The release has to come before the two checks, because the system's own memory would
    // otherwise be counted as left behind.
    void TearDown() override {
        if (m_sys) {
            EXPECT_EQ(TONAL_OK, TONAL_System_Release(m_sys));
        }
        EXPECT_EQ(m_startBytes, g_memPool.m_currentBytes) << "memory left behind";
        EXPECT_EQ(0, acmOpenStreamCount()) << "a compression manager stream left open";
        TonalTest::TearDown();
    }

    // A sound from a file in memory (mode bits added to software and memory).
    int create(const Bytes& file, unsigned int mode, SoundI** sound) {
        // The address of the bytes is passed where a path would otherwise go, and an address
        // carries no size, so the length has to travel in this record. The other fields stay zero
        // from the memset.
        CreateSoundExInfo ex;
        memset(&ex, 0, sizeof(ex));
        ex.size = (int)sizeof(ex);
        ex.length = (unsigned int)file.size();
        return m_sys->createSound((const char*)file.data(), SW | MEMORY | mode, &ex, sound);
    }

    // The codec alone, opened on a memory file; null (with *result) when it declines.
    Codec* openCodec(const Bytes& bytes, int* result, bool seekable = true) {
        m_kept.push_back(bytes); // a memory file reads the bytes where they lie
        const Bytes& file = m_kept.back();
        Codec* codec = nullptr;
        EXPECT_EQ(TONAL_OK, m_sys->m_pluginFactory->createCodec(codecWavDescription(), &codec));
        // The file object is built in memory from the engine's allocator and is not freed here.
        // Once setFile has run it belongs to the codec, and codec->release() is the only cleanup,
        // both on the refusal path below and in the tests that get a codec back. The byte counts
        // compared in those tests would show a file that was left over.
        File* f = new (TONAL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile;
        f->m_system = m_sys;
        EXPECT_EQ(TONAL_OK, f->open(file.data(), false, (unsigned int)file.size(), nullptr));
        // This has to happen after the file's own open and before the codec's open, because the
        // chunk walk inside the latter is what behaves differently for a file that cannot seek.
        if (!seekable)
            f->clearFlag(TONAL_FILE_SEEKABLE);
        codec->setFile(f);
        *result = codec->m_description.open(&codec->m_state, SW, nullptr);
        if (*result != TONAL_OK) {
            codec->release();
            return nullptr;
        }
        return codec;
    }

    WaveFormat formatOf(Codec* codec) {
        WaveFormat f;
        memset(&f, 0, sizeof(f));
        EXPECT_EQ(TONAL_OK, codec->getWaveFormat(0, &f));
        return f;
    }

    // Every byte the codec reads from its position to the data's end.
    static Bytes readToEnd(Codec* codec, int* last = nullptr) {
        Bytes out;
        int result = TONAL_OK;
        while (result == TONAL_OK) {
            uint8_t piece[700];
            unsigned int got = 0;
            result = codec->read(piece, sizeof(piece), &got);
            // The bytes are kept before the result is looked at, because the read that reaches the
            // end can deliver its last bytes and the end-of-file code together.
            out.insert(out.end(), piece, piece + got);
            // A read that succeeds without giving a byte would repeat forever, so it is turned
            // into an end of file. Callers therefore see the same code for both ways of running
            // out.
            if (!got && result == TONAL_OK)
                result = TONAL_ERR_FILE_EOF;
        }
        if (last)
            *last = result;
        return out;
    }

    // A simple valid file: 16-bit PCM of `frames` frames.
    static Bytes simple(int channels, uint32_t frames, std::vector<W::Chunk> extra = {}) {
        std::vector<W::Chunk> chunks = {W::chunk("fmt ", W::fmt(1, (uint16_t)channels, 22050, 16))};
        // Extra chunks go between "fmt " and "data", so a walk has to get past them before it
        // meets the samples. The data chunk stays last, which lets a test append a tail directly
        // behind it.
        chunks.insert(chunks.end(), extra.begin(), extra.end());
        chunks.push_back(W::chunk("data", pcm16(channels, frames)));
        return W::wave(chunks);
    }

    // Created and released around each test. The byte count next to it is the level the pool must
    // return to after that release.
    SystemI* m_sys = nullptr;
    int m_startBytes = 0;
    // A list leaves its elements where they are as it grows, so a codec that is still open keeps
    // reading valid bytes after another file has been added. The copies live until the fixture is
    // destroyed.
    std::list<Bytes> m_kept;
};

// ---- formats of files sox writes ---------------------------------------------------------

struct SoxCase {
    const char* name;
    const char* encoding; // sox's output options
    int channels;
    int format;      // the engine format the codec gives
    bool compressed; // decoded through the compression manager
    bool adpcm;      // compared by SNR, its length whole blocks
};

// The first six rows hold samples that are read as stored. The last six are decoded and therefore
// all come out as 16-bit. The six-channel row is the one that triggers the channel mask check.
const SoxCase kSoxCases[] = {
    {"u8", "-e unsigned -b 8", 1, TONAL_SOUND_FORMAT_PCM8, false, false},
    {"s16", "-e signed -b 16", 2, TONAL_SOUND_FORMAT_PCM16, false, false},
    {"s24", "-e signed -b 24", 2, TONAL_SOUND_FORMAT_PCM24, false, false},
    {"s32", "-e signed -b 32", 1, TONAL_SOUND_FORMAT_PCM32, false, false},
    {"f32", "-e floating-point -b 32", 2, TONAL_SOUND_FORMAT_PCMFLOAT, false, false},
    {"s16x6", "-e signed -b 16", 6, TONAL_SOUND_FORMAT_PCM16, false, false},
    {"ulaw", "-e u-law", 2, TONAL_SOUND_FORMAT_PCM16, true, false},
    {"alaw", "-e a-law", 1, TONAL_SOUND_FORMAT_PCM16, true, false},
    {"ima", "-e ima-adpcm", 1, TONAL_SOUND_FORMAT_PCM16, true, true},
    {"ima2", "-e ima-adpcm", 2, TONAL_SOUND_FORMAT_PCM16, true, true},
    {"ms", "-e ms-adpcm", 1, TONAL_SOUND_FORMAT_PCM16, true, true},
    {"ms2", "-e ms-adpcm", 2, TONAL_SOUND_FORMAT_PCM16, true, true},
};

// Makes the sox file of a case (a chord, one tone per channel, 0.4 s).
std::string soxFile(const SoxCase& c) {
    // Channel i gets a tone of 330 + 110 * i Hz, so channel 0 has 330 Hz and channel 5 has 880 Hz.
    // Because the channels differ, samples delivered in a swapped or shifted channel order cannot
    // match sox's reading.
    const std::string path = TestTempDir() + "/" + c.name + ".wav";
    std::string tones;
    for (int i = 0; i < c.channels; ++i)
        tones += " sine " + std::to_string(330 + 110 * i);
    // The -D option switches off dithering, so no random noise gets into the samples that are
    // compared later. At 22,050 Hz, 0.4 seconds are 8,820 frames.
    run("sox -D -n -r 22050 -c " + std::to_string(c.channels) + " " + c.encoding + " " + path + " synth 0.4" + tones +
        " gain -2 2>/dev/null");
    return path;
}

// What sox reads from a file, as 32-bit integers (PCM), floats or 16-bit values.
Bytes soxReads(const std::string& path, const char* as) {
    // The raw output has no header, so its size is exactly samples times bytes per sample, and the
    // test checks that for the integer references. Dithering is off here too, or the reference
    // would differ from a plain conversion.
    const std::string raw = path + ".raw";
    run("sox -D " + path + " -t raw " + as + " " + raw + " 2>/dev/null");
    return readBytes(raw);
}

// The engine's sample `i` of data in `format`, widened to 32 bits as sox widens it.
int32_t widened(const Bytes& data, int format, size_t i) {
    // Each sample moves to the top of the 32-bit word with zeros below it: the 16-bit bytes 34 12
    // become 0x12340000, and the 24-bit bytes 56 34 12 become 0x12345600. The 8-bit case expects
    // the signed bytes the codec delivers, so 0x80 becomes the most negative value. Shifting as
    // unsigned keeps a set top bit from overflowing a signed integer.
    const uint8_t* p = data.data();
    switch (format) {
        case TONAL_SOUND_FORMAT_PCM8:
            return (int32_t)((uint32_t)p[i] << 24);
        case TONAL_SOUND_FORMAT_PCM16:
            return (int32_t)((uint32_t)(p[2 * i] | p[2 * i + 1] << 8) << 16);
        case TONAL_SOUND_FORMAT_PCM24:
            return (int32_t)((uint32_t)(p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16) << 8);
        default: {
            int32_t v;
            // The value is copied out rather than read through a cast pointer, since a byte buffer
            // promises no alignment for a 32-bit integer.
            memcpy(&v, p + 4 * i, 4);
            return v;
        }
    }
}

TEST_F(TonalWavCodec, SoxFilesOpenWithTheirFormatAndReadAsSoxReadsThem) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    for (const SoxCase& c : kSoxCases) {
        SCOPED_TRACE(c.name);
        const std::string path = soxFile(c);
        const Bytes file = readBytes(path);
        // A plain header takes 12 bytes for RIFF, 24 for "fmt " and 8 for the data chunk's header,
        // 44 in all. A longer file has something behind that, and the fixed offsets up to byte 43
        // used below stay inside the buffer.
        ASSERT_GT(file.size(), 44u);
        // The leading zero gives std::stoul a digit even when soxi prints nothing. The length is
        // then 0 and the next check fails with a message, where an empty string would throw. A
        // normal answer such as "08820" is still parsed as decimal 8820.
        const uint32_t soxLength = (uint32_t)std::stoul("0" + run("soxi -s " + path + " 2>/dev/null"));
        ASSERT_GT(soxLength, 0u);

        SoundI* sound = nullptr;
        // The sound is only opened, so its format fields can be checked first and the samples then
        // drawn straight from its codec further down.
        ASSERT_EQ(TONAL_OK, create(file, OPENONLY, &sound));
        int type = 0, format = 0, channels = 0, bits = 0;
        ASSERT_EQ(TONAL_OK, sound->getFormat(&type, &format, &channels, &bits));
        EXPECT_EQ(TONAL_CODECTYPE_WAV, type);
        EXPECT_EQ(c.format, format);
        EXPECT_EQ(c.channels, channels);
        EXPECT_EQ(22050.0f, sound->m_defaultFrequency);
        // The offsets assume that "fmt " is the first chunk: its body starts at 12 + 8 = 20 with
        // the format tag, and the channel mask lies 20 bytes into the body, at 40. The tag is
        // asserted because in a shorter, plain format those bytes would belong to another chunk.
        if (c.channels == 6) {
            // The extensible format's channel mask, as the file gives it.
            const uint32_t mask = file[40] | file[41] << 8 | file[42] << 16 | (uint32_t)file[43] << 24;
            ASSERT_EQ(0xFFFEu, (unsigned)(file[20] | file[21] << 8)) << "sox wrote no extensible format";
            EXPECT_EQ(mask, sound->m_channelMask);
            EXPECT_NE(0u, mask);
        }
        if (c.adpcm) {
            // Whole blocks: the count comes from the data, not from "fact".
            EXPECT_GE(sound->m_length, soxLength);
            // The surplus is what fills up the last block. The subtraction is unsigned, so a
            // length that is too short wraps to a huge number and fails here as well.
            EXPECT_LT(sound->m_length - soxLength, 2100u);
        } else {
            EXPECT_EQ(soxLength, sound->m_length);
        }

        Codec* codec = sound->m_codec;
        // Starts from the first sample explicitly, so the bytes collected do not depend on where
        // creating the sound left the codec.
        ASSERT_EQ(TONAL_OK, codec->setPosition(0, 0, TONAL_CODEC_TIMEUNIT_PCM));
        int last = TONAL_OK;
        const Bytes ours = readToEnd(codec, &last);
        EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
        // Counted from sox's length, not from the codec's. For ADPCM the codec delivers extra
        // samples at the end of the last block, and these are left out of the comparison, which is
        // why the size check below accepts more bytes than the reference has.
        const size_t samples = (size_t)soxLength * (size_t)c.channels;
        if (c.compressed) {
            const Bytes ref = soxReads(path, "-e signed -b 16");
            ASSERT_EQ(samples * 2, ref.size());
            ASSERT_GE(ours.size(), ref.size());
            double signal = 0, noise = 0;
            size_t differ = 0;
            for (size_t i = 0; i < samples; ++i) {
                const int16_t a = (int16_t)(ours[2 * i] | ours[2 * i + 1] << 8);
                const int16_t b = (int16_t)(ref[2 * i] | ref[2 * i + 1] << 8);
                // Signal and noise are sums of squares over all channels, with sox's decoding as
                // the signal. They are kept as doubles because squares of 16-bit samples soon
                // exceed an integer's range.
                signal += (double)b * b;
                noise += (double)(a - b) * (a - b);
                differ += a != b;
            }
            // The u-law and A-law rows must match sample for sample. For ADPCM a small rounding
            // difference is tolerated and judged by the ratio below.
            if (!c.adpcm) {
                EXPECT_EQ(0u, differ) << "samples that differ from sox's decoding";
            } else {
                // Two identical decodings have no noise, so 999 stands in for a division by zero.
                const double snr = noise > 0 ? 10.0 * std::log10(signal / noise) : 999.0;
                printf("[ %s ] SNR against sox's decoding: %.1f dB (%zu of %zu samples differ)\n", c.name, snr, differ,
                       samples);
                // 90 dB means a noise power of one billionth of the signal's. For a signal with an
                // effective value of 10,000 that leaves an effective error of about 0.32, or
                // roughly one sample in ten being off by one.
                EXPECT_GE(snr, 90.0);
            }
        } else if (c.format == TONAL_SOUND_FORMAT_PCMFLOAT) {
            const Bytes ref = soxReads(path, "-e floating-point -b 32");
            // Floats are compared as raw bytes, length included, so not even the last bit of a
            // sample may change.
            EXPECT_EQ(ref, ours);
        } else {
            const Bytes ref = soxReads(path, "-e signed -b 32");
            ASSERT_EQ(samples * 4, ref.size());
            ASSERT_EQ(samples * (size_t)PcmWriter::bytesPerSample(c.format), ours.size());
            size_t differ = 0;
            for (size_t i = 0; i < samples; ++i) {
                int32_t want;
                memcpy(&want, ref.data() + 4 * i, 4);
                // Sox delivers every integer format as 32 bits, so the codec's sample is widened
                // in the same way and must then be equal, low zero bits included.
                differ += widened(ours, c.format, i) != want;
            }
            EXPECT_EQ(0u, differ);
        }

        // A seek to sample p, then a read, gives what a read from the start gives at p.
        if (c.adpcm) {
            // The block size lies 12 bytes into the format body that starts at byte 20, hence byte
            // 32, low byte first.
            const unsigned int blockAlign = file[32] | file[33] << 8;
            uint32_t dataLength = 0;
            // Starts behind "RIFF", its size and "WAVE". The position moves by the 8-byte header,
            // the body and a filler byte when the size is odd, so a chunk of 3 bytes takes 8 + 3 +
            // 1 = 12. The loop condition keeps the header that is read next inside the file.
            for (size_t at = 12; at + 8 <= file.size();) {
                const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | file[at + 7] << 24;
                if (!memcmp(&file[at], "data", 4)) {
                    dataLength = size;
                    break;
                }
                at += 8 + size + (size & 1);
            }
            ASSERT_EQ(0u, dataLength % blockAlign) << "the data is not a whole number of blocks";
            // The positions range from the second sample to five before the end, where the two
            // frames that are read still fit. In 16-bit stereo, position 777 must give the bytes
            // at 777 * 2 * 2 = 3108 of the continuous read. A seek into a block has to decode it
            // from its start and drop the samples before the target.
            for (unsigned int p : {1u, 777u, 2600u, sound->m_length - 5}) {
                ASSERT_EQ(TONAL_OK, codec->setPosition(0, p, TONAL_CODEC_TIMEUNIT_PCM)) << p;
                uint8_t got[40];
                unsigned int n = 0;
                codec->read(got, 4 * (unsigned)c.channels, &n);
                ASSERT_EQ(4u * (unsigned)c.channels, n) << p;
                EXPECT_EQ(0, memcmp(got, ours.data() + (size_t)p * 2 * c.channels, n)) << "seek to " << p;
            }
        }
        EXPECT_EQ(TONAL_OK, sound->release(true));
    }
}

// Files the codec must refuse: no sound, no memory and no stream left behind.
TEST_F(TonalWavCodec, UnusableFilesAreRefusedWith25) {
    const Bytes data = pcm16(1, 64);
    const Bytes ext = {0x02, 0x00, 0xF9, 0x07};
    W::Bytes subOther = W::fmtExtensible(2, 22050, 16, 3, 2); // sub-format 2
    // Six rows have a format that is not accepted, two lack a required chunk, and four have a zero
    // in a field the codec needs for its arithmetic.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"12-bit PCM", W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 12, 2)), W::chunk("data", data)})},
        {"64-bit float", W::wave({W::chunk("fmt ", W::fmt(3, 1, 22050, 64)), W::chunk("data", data)})},
        {"extensible, another sub-format", W::wave({W::chunk("fmt ", subOther), W::chunk("data", data)})},
        {"MPEG (80)", W::wave({W::chunk("fmt ", W::fmt(80, 1, 22050, 0, 1, &ext)), W::chunk("data", data)})},
        {"MPEG layer 3 (85)", W::wave({W::chunk("fmt ", W::fmt(85, 1, 22050, 0, 1, &ext)), W::chunk("data", data)})},
        {"GSM (49), no decoder", W::wave({W::chunk("fmt ", W::fmt(49, 1, 8000, 0, 65, &ext)), W::chunk("data", data)})},
        {"no fmt", W::wave({W::chunk("data", data)})},
        {"no data", W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16))})},
        {"0 channels", W::wave({W::chunk("fmt ", W::fmt(1, 0, 22050, 16, 2)), W::chunk("data", data)})},
        {"PCM block align 0", W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16, 0)), W::chunk("data", data)})},
        {"float block align 0", W::wave({W::chunk("fmt ", W::fmt(3, 1, 22050, 32, 0)), W::chunk("data", data)})},
        {"rate 0", W::wave({W::chunk("fmt ", W::fmt(1, 1, 0, 16)), W::chunk("data", data)})},
    };
    for (const auto& c : cases) {
        const int before = g_memPool.m_currentBytes;
        // The pointer starts as something other than null, so the null check below proves that a
        // failed creation writes null itself and does not merely leave the variable alone.
        SoundI* sound = (SoundI*)0x1;
        EXPECT_EQ(TONAL_ERR_FORMAT, create(c.file, 0, &sound)) << c.what;
        EXPECT_EQ(nullptr, sound) << c.what;
        EXPECT_EQ(before, g_memPool.m_currentBytes) << c.what;
        EXPECT_EQ(0, acmOpenStreamCount()) << c.what;
    }
    // The first file has a wrong identifier at byte 0 and the second a wrong form type at byte 8.
    // All chunks behind them are valid, so the refusal can only come from those four bytes.
    Bytes noRiff = simple(1, 8);
    memcpy(noRiff.data(), "RIFX", 4);
    Bytes noWave = simple(1, 8);
    memcpy(noWave.data() + 8, "AVI ", 4);
    for (const Bytes& file : {noRiff, noWave}) {
        int result = 0;
        EXPECT_EQ(nullptr, openCodec(file, &result));
        EXPECT_EQ(TONAL_ERR_FORMAT, result);
    }
}

// The codec alone holds nothing after a refusal: every refused open gives
// back every byte and closes any stream it opened.
TEST_F(TonalWavCodec, ARefusedOpenHoldsNoMemory) {
    const int before = g_memPool.m_currentBytes;
    const Bytes ima = {0xF9, 0x07};
    // The files fail at different stages. The second and third contain a cue table and then turn
    // out to lack "data" or "fmt ", so whatever was kept for the cues has to be given back too.
    // The last one fails at the decoder: it claims 0x07F9 = 2,041 samples for a block of 36 bytes,
    // which holds 65.
    const Bytes files[] = {
        W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 12, 2)), W::chunk("data", pcm16(1, 8))}),
        W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("cue ", W::cue({{1, 2}}))}),
        W::wave({W::chunk("cue ", W::cue({{1, 2}})), W::chunk("data", pcm16(1, 8))}),
        // an IMA format the decoder refuses (more samples per block than it holds)
        W::wave({W::chunk("fmt ", W::fmt(0x11, 1, 22050, 4, 36, &ima)), W::chunk("data", Bytes(72, 0))}),
    };
    for (const Bytes& file : files) {
        int result = 0;
        EXPECT_EQ(nullptr, openCodec(file, &result));
        EXPECT_EQ(TONAL_ERR_FORMAT, result);
        EXPECT_EQ(before, g_memPool.m_currentBytes);
        EXPECT_EQ(0, acmOpenStreamCount());
    }
}

// ---- the chunk walk ------------------------------------------------------------------------

struct Point {
    std::string name;
    unsigned int offset;
};

std::vector<Point> syncPoints(SoundI* sound) {
    std::vector<Point> points;
    int count = 0;
    sound->getNumSyncPoints(&count);
    for (int i = 0; i < count; ++i) {
        SyncPoint* p = nullptr;
        // The buffer is longer than the 255 characters and terminator expected of the longest
        // name, so a cut seen in the label test does not come from this buffer.
        char name[300] = {};
        unsigned int offset = 0;
        EXPECT_EQ(TONAL_OK, sound->getSyncPoint(i, &p));
        EXPECT_EQ(TONAL_OK, sound->getSyncPointInfo(p, name, sizeof(name), &offset, TONAL_TIMEUNIT_PCM));
        points.push_back({name, offset});
    }
    return points;
}

TEST_F(TonalWavCodec, CuesBecomeSyncPointsNamedByLabelsThatFollowThem) {
    const std::string longLabel(300, 'x');
    // A label finds its cue by the identifier at its start, so it can only name cues that the walk
    // has already met. In the second case the identifiers 1, 2, 3 lie at 30, 10, 20, and ordering
    // by offset gives 2, 3, 1. A "labl" body of 2 bytes is too short for the 4-byte identifier. A
    // cue chunk of 28 bytes is the 4-byte count and one entry of 24.
    const struct {
        const char* what;
        std::vector<W::Chunk> chunks;
        std::vector<Point> want;
    } cases[] = {
        {"labels before the cue table stay empty",
         {W::list("adtl", {W::chunk("labl", W::labl(1, "one")), W::chunk("labl", W::labl(2, "two"))}),
          W::chunk("cue ", W::cue({{1, 30}, {2, 10}}))},
         {{"", 10}, {"", 30}}},
        {"cue then labels: named, in offset order",
         {W::chunk("cue ", W::cue({{1, 30}, {2, 10}, {3, 20}})),
          W::list("adtl", {W::chunk("labl", W::labl(1, "late")), W::chunk("labl", W::labl(2, "early")),
                           W::chunk("labl", W::labl(3, "mid"))})},
         {{"early", 10}, {"mid", 20}, {"late", 30}}},
        {"a 300-byte label keeps its first 255 bytes",
         {W::chunk("cue ", W::cue({{7, 5}})), W::list("adtl", {W::chunk("labl", W::labl(7, longLabel))})},
         {{std::string(255, 'x'), 5}}},
        {"a 2-byte labl chunk is skipped",
         {W::chunk("cue ", W::cue({{1, 5}})),
          W::list("adtl", {W::chunk("labl", Bytes{1, 0}), W::chunk("labl", W::labl(1, "kept"))})},
         {{"kept", 5}}},
        {"a count of 0xFFFFFFFF in a 28-byte chunk gives the one entry it holds",
         {W::chunk("cue ", W::cue({{1, 9}}, 0xFFFFFFFF))},
         {{"", 9}}},
    };
    for (const auto& c : cases) {
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, create(simple(1, 64, c.chunks), 0, &sound)) << c.what;
        const std::vector<Point> got = syncPoints(sound);
        // The count must match before the loop runs, since it indexes both lists with the same
        // counter.
        ASSERT_EQ(c.want.size(), got.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].name, got[i].name) << c.what << " point " << i;
            EXPECT_EQ(c.want[i].offset, got[i].offset) << c.what << " point " << i;
        }
        EXPECT_EQ(TONAL_OK, sound->release(true));
    }
}

TEST_F(TonalWavCodec, ACueCountBeyondItsChunkAllocatesOnlyWhatTheChunkHolds) {
    // The peak is used because it also shows a table that was allocated and freed again before the
    // open returned. The current byte count would miss that.
    const int peakBefore = g_memPool.m_peakBytes;
    int result = 0;
    Codec* codec = openCodec(simple(1, 16, {W::chunk("cue ", W::cue({{1, 9}}, 0xFFFFFFFF))}), &result);
    ASSERT_NE(nullptr, codec);
    EXPECT_LT(g_memPool.m_peakBytes - peakBefore, 64 * 1024) << "a table sized by the count";
    codec->release();
}

TEST_F(TonalWavCodec, SamplerLoopsFactChunksAndChunkOrder) {
    // Loop ends are inclusive: 100 samples without a loop read back as 0 to 99, and an end of 1000
    // is pulled back to 99. In the filler case the chunks of 3 and 1 bytes take up 12 and 10 bytes
    // of the file. A walk that forgot a filler byte would read the next header one byte early and
    // not find "data".
    const struct {
        const char* what;
        Bytes file;
        unsigned int length;
        bool looped;
        unsigned int loopStart, loopEnd;
    } cases[] = {
        {"smpl with loop count 0", simple(1, 100, {W::chunk("smpl", W::smpl(0, 10, 50))}), 100, false, 0, 99},
        {"smpl with loop count 1", simple(1, 100, {W::chunk("smpl", W::smpl(1, 10, 50))}), 100, true, 10, 50},
        {"fact changes no length", simple(1, 100, {W::chunk("fact", W::fact(5))}), 100, false, 0, 99},
        {"data before fmt", W::wave({W::chunk("data", pcm16(2, 40)), W::chunk("fmt ", W::fmt(1, 2, 22050, 16))}), 40,
         false, 0, 39},
        {"an odd-sized chunk and its filler byte",
         simple(1, 30, {W::chunk("junk", Bytes{1, 2, 3}), W::chunk("odd ", Bytes{4})}), 30, false, 0, 29},
        {"a smpl loop past the data is kept inside it", simple(1, 100, {W::chunk("smpl", W::smpl(1, 10, 1000))}), 100,
         true, 10, 99},
    };
    for (const auto& c : cases) {
        SoundI* sound = nullptr;
        ASSERT_EQ(TONAL_OK, create(c.file, 0, &sound)) << c.what;
        EXPECT_EQ(c.length, sound->m_length) << c.what;
        // The loop is the format's default: the caller's mode decides whether it plays.
        WaveFormat f;
        ASSERT_EQ(TONAL_OK, sound->m_codec->getWaveFormat(0, &f));
        EXPECT_EQ(c.looped, (f.mode & TONAL_MODE_LOOP_NORMAL) != 0) << c.what;
        unsigned int start = 0, end = 0;
        sound->getLoopPoints(&start, TONAL_TIMEUNIT_PCM, &end, TONAL_TIMEUNIT_PCM);
        EXPECT_EQ(c.loopStart, start) << c.what;
        EXPECT_EQ(c.loopEnd, end) << c.what;
        // The data arrived whole (the loop padding stays inside the sample: ASan).
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        // The range is given in bytes, as frames times channels times 2 for 16-bit samples. The 40
        // stereo frames of the "data before fmt" case make 160 bytes.
        ASSERT_EQ(TONAL_OK, sound->lock(0, c.length * sound->m_channels * 2, &p1, &p2, &l1, &l2)) << c.what;
        const Bytes want = pcm16(sound->m_channels, c.length);
        EXPECT_EQ(0, memcmp(p1, want.data(), want.size())) << c.what;
        sound->unlock(p1, p2, l1, l2);
        // A looped sound plays (the mixer walks its loop).
        if (c.looped) {
            ASSERT_EQ(TONAL_OK, sound->setMode(TONAL_MODE_LOOP_NORMAL)) << c.what;
        }
        uint32_t channel = 0;
        ASSERT_EQ(TONAL_OK, m_sys->playSound(TONAL_CHANNEL_FREE, sound, false, &channel)) << c.what;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(TONAL_OK, m_sys->update());
        EXPECT_EQ(TONAL_OK, sound->release(true));
    }
}

TEST_F(TonalWavCodec, ANonSeekableFileEndsItsWalkAtTheData) {
    // A second "fmt " behind the data is seen only by a walk that goes on.
    const Bytes file = W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("data", pcm16(1, 32)),
                                W::chunk("fmt ", W::fmt(1, 2, 22050, 16))});
    // When the walk goes on, the later "fmt " replaces the first and 2 channels are reported.
    // Without seeking, walking past the samples would leave no way back to them, so the walk has
    // to stop there and the first format, with 1 channel, remains.
    for (bool seekable : {true, false}) {
        int result = 0;
        Codec* codec = openCodec(file, &result, seekable);
        ASSERT_NE(nullptr, codec);
        EXPECT_EQ(seekable ? 2 : 1, formatOf(codec).channels) << (seekable ? "seekable" : "not seekable");
        codec->release();
    }
}

TEST_F(TonalWavCodec, ReadsConvertEightBitSwapOnAskAndStopAtTheDataEnd) {
    // 8-bit: unsigned bytes become signed.
    const Bytes eight = W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 8)), W::chunk("data", Bytes{0x80, 0xFF, 0x00}),
                                 W::chunk("junk", Bytes(8, 0x55))});
    int result = 0;
    Codec* codec = openCodec(eight, &result);
    ASSERT_NE(nullptr, codec);
    int last = 0;
    // Each byte has 0x80 subtracted, so 0x80, the unsigned middle, becomes 0, 0xFF becomes 0x7F
    // and 0x00 becomes 0x80. A read that ran on into the next chunk would make the result longer
    // than three bytes.
    EXPECT_EQ((Bytes{0x00, 0x7F, 0x80}), readToEnd(codec, &last)) << "and nothing of the chunk behind";
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
    codec->release();

    // 16-bit: a read that crosses the end is cut and gives 22; the file's
    // swap flag swaps the 2-byte elements.
    const Bytes file = simple(1, 4, {});
    Bytes withTail = file;
    // Ten bytes of another chunk are added by hand. The 64-byte read below therefore has 18 bytes
    // ahead of it in the file, and must stop after the 8 bytes of the four frames.
    withTail.insert(withTail.end(), {'j', 'u', 'n', 'k', 2, 0, 0, 0, 9, 9});
    for (bool swap : {false, true}) {
        codec = openCodec(withTail, &result);
        ASSERT_NE(nullptr, codec);
        // The flag is set only after the open, so the chunk headers have already been read without
        // it and only the samples are affected.
        if (swap)
            codec->m_file->setFlag(TONAL_FILE_SWAPENDIAN);
        uint8_t buffer[64];
        unsigned int got = 0;
        EXPECT_EQ(TONAL_ERR_FILE_EOF, codec->read(buffer, sizeof(buffer), &got));
        ASSERT_EQ(8u, got);
        Bytes want = pcm16(1, 4);
        if (swap)
            for (size_t i = 0; i < want.size(); i += 2)
                std::swap(want[i], want[i + 1]);
        EXPECT_EQ(want, Bytes(buffer, buffer + got)) << (swap ? "swapped" : "as stored");
        // At the end of the data a further read gives no bytes. The count still holds 8 from the
        // read before, so finding 0 shows that the codec sets it even when it fails.
        EXPECT_EQ(TONAL_ERR_FILE_EOF, codec->read(buffer, 2, &got));
        EXPECT_EQ(0u, got);
        codec->release();
    }
}

TEST_F(TonalWavCodec, SamplesPlayFromTheCallersMemoryOnlyForDirectFormatsWiderThanEightBits) {
    const Bytes law(64, 0x55);
    // Samples can be used in place only when the stored bytes are already what the engine plays.
    // 8-bit data must first be made signed and mu-law must be decoded, so both need a buffer of
    // their own and are refused in this mode.
    const struct {
        const char* what;
        Bytes file;
        int result;
    } cases[] = {
        {"16-bit", simple(1, 32), TONAL_OK},
        {"8-bit", W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 8)), W::chunk("data", Bytes(32, 0x80))}),
         TONAL_ERR_NEEDS_CODEC_STEP},
        {"mu-law", W::wave({W::chunk("fmt ", W::fmt(7, 1, 8000, 8)), W::chunk("data", law)}),
         TONAL_ERR_NEEDS_CODEC_STEP},
    };
    for (const auto& c : cases) {
        SoundI* sound = nullptr;
        EXPECT_EQ(c.result, create(c.file, POINT, &sound)) << c.what;
        if (sound) {
            EXPECT_EQ(TONAL_OK, sound->release(true));
        }
    }
}

// ---- damaged files -------------------------------------------------------------------------

TEST_F(TonalWavCodec, EmptyDataAndBlockAlignZeroSeekWithoutDividing) {
    // An empty data chunk: length 0, every seek to the data's start.
    int result = 0;
    Codec* codec = openCodec(simple(1, 0), &result);
    ASSERT_NE(nullptr, codec);
    EXPECT_EQ(0u, formatOf(codec).lengthPcm);
    EXPECT_EQ(TONAL_OK, codec->setPosition(0, 10, TONAL_CODEC_TIMEUNIT_PCM));
    codec->release();

    // mu-law with a block align of 0: the compression manager accepts it and
    // a seek rounds to the 1,024-byte block instead of dividing by 0.
    Bytes law;
    // 37 and 256 have no common factor, so any 256 bytes in a row contain each value once. A seek
    // that ends up one sample off therefore reads a different code.
    for (int i = 0; i < 3000; ++i)
        law.push_back((uint8_t)(i * 37));
    codec = openCodec(W::wave({W::chunk("fmt ", W::fmt(7, 1, 8000, 8, 0)), W::chunk("data", law)}), &result);
    ASSERT_NE(nullptr, codec);
    EXPECT_EQ(3000u, formatOf(codec).lengthPcm);
    const Bytes all = readToEnd(codec);
    // Each mu-law byte decodes to one 16-bit sample, so 3,000 bytes become 6,000.
    ASSERT_EQ(6000u, all.size());
    // The positions fall into the first, second and third block. For 1500 the seek goes to byte
    // 1024 and has to drop 476 decoded samples before the read. For 2999 it goes to 2048 and drops
    // 951, leaving the very last sample.
    for (unsigned int p : {1u, 1500u, 2999u}) {
        ASSERT_EQ(TONAL_OK, codec->setPosition(0, p, TONAL_CODEC_TIMEUNIT_PCM));
        uint8_t two[2] = {};
        unsigned int got = 0;
        codec->read(two, 2, &got);
        ASSERT_EQ(2u, got);
        EXPECT_EQ(0, memcmp(two, all.data() + 2 * p, 2)) << p;
    }
    codec->release();
}

TEST_F(TonalWavCodec, LyingSizesEndTheWalk) {
    // A chunk of 0xFFFFFFF0 bytes: its header counts, the walk ends there.
    const Bytes hugeJunk = W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("junk", Bytes(4), 0xFFFFFFF0),
                                    W::chunk("data", pcm16(1, 8))});
    int result = 0;
    EXPECT_EQ(nullptr, openCodec(hugeJunk, &result));
    EXPECT_EQ(TONAL_ERR_FORMAT, result);
    // ... a "data" chunk there still gives the data's place, and as its length the
    // bytes the file holds.
    const Bytes hugeData =
        W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("data", pcm16(1, 8), 0xFFFFFFF0)});
    Codec* codec = openCodec(hugeData, &result);
    ASSERT_NE(nullptr, codec);
    EXPECT_EQ(16u, formatOf(codec).lengthBytes);
    EXPECT_EQ(8u, formatOf(codec).lengthPcm);
    int last = 0;
    EXPECT_EQ(pcm16(1, 8), readToEnd(codec, &last)) << "reads stop at the file's end";
    codec->release();
    // A RIFF size of 0xFFFFFFFF walks no further than the file.
    codec = openCodec(W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("data", pcm16(1, 8))}, 0xFFFFFFFF),
                      &result);
    ASSERT_NE(nullptr, codec);
    codec->release();
}

// A 60-byte file whose data chunk claims 1.9 GB opens as the 8 frames it holds, as a
// codec and as a sample, and the sample allocates no more than those.
TEST_F(TonalWavCodec, ADataSizeBeyondTheFileIsCutToTheBytesItHolds) {
    // The claimed size, 0x71000000 or 1,895,825,408 bytes, is still positive as a signed 32-bit
    // number, so a check for negative sizes alone would let it through. The real file is 12 bytes
    // of RIFF header, 24 of "fmt " and 24 of data chunk.
    const Bytes file =
        W::wave({W::chunk("fmt ", W::fmt(1, 1, 22050, 16)), W::chunk("data", pcm16(1, 8), 0x71000000)});
    ASSERT_EQ(60u, file.size());
    int result = 0;
    Codec* codec = openCodec(file, &result);
    ASSERT_NE(nullptr, codec) << result;
    EXPECT_EQ(16u, formatOf(codec).lengthBytes);
    EXPECT_EQ(8u, formatOf(codec).lengthPcm);
    codec->release();

    // Lowers the recorded peak to the present level, so that an earlier, higher peak cannot spoil
    // the measurement of this creation.
    g_memPool.m_peakBytes = g_memPool.m_currentBytes;
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(file, 0, &sound));
    EXPECT_EQ(8u, sound->m_length);
    // The difference is taken from the level before SetUp made the system, so the 1,048,576 bytes
    // allowed cover the system as well as the sample.
    EXPECT_LT(g_memPool.m_peakBytes - m_startBytes, 1 << 20) << "the claimed size was allocated";
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

TEST_F(TonalWavCodec, ShortFormatChunksNeverReadPastTheRecord) {
    // IMA ADPCM, mono, 36-byte blocks of 65 samples, two blocks.
    const Bytes blocks(72, 0x17);
    const Bytes spb = {65, 0};
    const struct {
        const char* what;
        Bytes fmtBody;
    } cases[] = {
        {"a 16-byte fmt chunk", W::fmt(0x11, 1, 22050, 4, 36)},
        {"an extra size of 2 in an 18-byte chunk", W::fmt(0x11, 1, 22050, 4, 36, nullptr, true, 2)},
        {"an extra size of 200 with 2 bytes behind", W::fmt(0x11, 1, 22050, 4, 36, &spb, false, 200)},
        {"MS ADPCM with an extra size beyond the chunk", W::fmt(2, 1, 22050, 4, 64, &spb, false, 32)},
    };
    for (const auto& c : cases) {
        int result = 0;
        Codec* codec = openCodec(W::wave({W::chunk("fmt ", c.fmtBody), W::chunk("data", blocks)}), &result);
        // Either outcome is accepted: a refusal with the format error, or an open that gives the
        // correct length. What fails the test is an open whose length comes from bytes outside the
        // format chunk.
        if (!codec) {
            EXPECT_EQ(TONAL_ERR_FORMAT, result) << c.what;
            continue;
        }
        // A 36-byte mono block has a 4-byte header that carries one sample and 32 bytes with two
        // samples each, so 1 + 64 = 65. Two blocks give 130 samples, or 260 bytes in 16 bits.
        EXPECT_EQ(130u, formatOf(codec).lengthPcm) << c.what;
        EXPECT_EQ(260u, readToEnd(codec).size()) << c.what;
        codec->release();
    }
}

// A Microsoft ADPCM block names its predictor by an index into the format's
// coefficient table: an index past the table fails the read, and nothing is
// made up for the block.
TEST_F(TonalWavCodec, AnMsAdpcmPredictorBeyondTheCoefficientTableFailsTheRead) {
    // Mono, 64-byte blocks of 116 samples, the seven standard coefficient pairs.
    const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // The format's extension holds the samples per block, the number of pairs and then the pairs.
    // A 64-byte mono block has a 7-byte header that carries two samples and 57 bytes with two
    // each, which gives 2 + 114 = 116.
    Bytes extension;
    W::put16(extension, 116);
    W::put16(extension, 7);
    for (const auto& p : pairs) {
        // Going through uint16_t keeps the sign from spreading over the wider type: -256 is passed
        // on as 0xFF00 and not as 0xFFFFFF00.
        W::put16(extension, (uint32_t)(uint16_t)p[0]);
        W::put16(extension, (uint32_t)(uint16_t)p[1]);
    }
    const struct {
        uint8_t predictor;
        bool decodes;
    } cases[] = {{0, true}, {6, true}, {7, false}, {255, false}};
    // With seven pairs, 6 is the last valid index and 7 the first beyond the table, while 255 is
    // the largest a byte can name. The index is part of the data and not of the format, so the
    // open succeeds in every case and the failure appears at the read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predictor);
        Bytes block(64, 0x21);
        block[0] = c.predictor;
        block[1] = 16; // delta
        block[2] = 0;
        int result = 0;
        Codec* codec = openCodec(
            W::wave({W::chunk("fmt ", W::fmt(2, 1, 22050, 4, 64, &extension)), W::chunk("data", block)}), &result);
        ASSERT_NE(nullptr, codec) << result;
        int last = TONAL_OK;
        const Bytes out = readToEnd(codec, &last);
        if (c.decodes) {
            EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
            EXPECT_EQ(2u * 116u, out.size());
        } else {
            EXPECT_NE(TONAL_OK, last);
            EXPECT_NE(TONAL_ERR_FILE_EOF, last) << "a failure, not the end of the data";
            EXPECT_EQ(0u, out.size());
        }
        codec->release();
    }
}

TEST_F(TonalWavCodec, TenThousandNestedListsOpenWithoutDeepRecursion) {
    constexpr uint32_t kDepth = 10000;
    Bytes nested;
    // Every level adds 12 bytes: an identifier, a size and a list type. Its size covers its own
    // type and all deeper levels, so the innermost says 4, the one around it 16 and the outermost
    // 4 + 12 * 9999 = 119,992.
    for (uint32_t i = 0; i < kDepth; ++i) {
        W::putId(nested, "LIST");
        W::put32(nested, 4 + 12 * (kDepth - 1 - i));
        W::putId(nested, "adtl");
    }
    W::Chunk inner;
    inner.id = "LIST";
    // The first 8 bytes, the outermost identifier and size, are dropped because the writer puts
    // its own header in front of a chunk's body.
    inner.body.assign(nested.begin() + 8, nested.end());
    SoundI* sound = nullptr;
    ASSERT_EQ(TONAL_OK, create(simple(1, 16, {inner, W::chunk("cue ", W::cue({{1, 3}}))}), 0, &sound));
    EXPECT_EQ(16u, sound->m_length);
    EXPECT_EQ(1u, syncPoints(sound).size()) << "the chunk after the nest is walked";
    EXPECT_EQ(TONAL_OK, sound->release(true));
}

// A valid file (and a compressed one) cut at every byte: a refusal or what
// the chunk headers say; reads stop at the file's end; nothing kept.
TEST_F(TonalWavCodec, AFileCutAtEveryByte) {
    const Bytes ima = {5, 0}; // IMA blocks of 20 bytes: 5 samples of one channel
    const Bytes files[] = {
        simple(2, 24,
               {W::chunk("cue ", W::cue({{1, 4}, {2, 9}})),
                W::list("adtl", {W::chunk("labl", W::labl(1, "a")), W::chunk("labl", W::labl(2, "bee"))}),
                W::chunk("smpl", W::smpl(1, 2, 20))}),
        W::wave({W::chunk("fmt ", W::fmt(0x11, 1, 22050, 4, 8, &ima)), W::chunk("data", Bytes(40, 0x3C))}),
    };
    for (const Bytes& whole : files) {
        // Runs from a single byte up to one byte short of the whole file, so every header, size
        // field and body is cut at each possible place.
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            const Bytes file(whole.begin(), whole.begin() + (long)cut);
            const int before = g_memPool.m_currentBytes;
            int result = 0;
            Codec* codec = openCodec(file, &result);
            if (!codec) {
                EXPECT_EQ(TONAL_ERR_FORMAT, result) << "cut at " << cut;
                EXPECT_EQ(before, g_memPool.m_currentBytes) << "cut at " << cut;
                continue;
            }
            // The format is taken while the codec is open, because it is needed again further down
            // for the comparison with the sound, when the codec is already released.
            const WaveFormat f = formatOf(codec);
            const Bytes got = readToEnd(codec);
            EXPECT_LE(got.size(), (size_t)f.lengthPcm * (size_t)f.channels * 2) << "cut at " << cut;
            codec->release();
            EXPECT_EQ(before, g_memPool.m_currentBytes) << "cut at " << cut;

            SoundI* sound = nullptr;
            const int made = create(file, 0, &sound);
            // A creation that fails is accepted here. If a sound is made, its length must agree
            // with the codec's, and in both cases the byte count has to return to where it was
            // before this cut.
            if (made == TONAL_OK) {
                EXPECT_EQ(f.lengthPcm, sound->m_length) << "the length the header gives, cut at " << cut;
                EXPECT_EQ(TONAL_OK, sound->release(true));
            }
            EXPECT_EQ(before, g_memPool.m_currentBytes) << "cut at " << cut;
        }
    }
}

} // namespace

} // namespace TonalWavCodecTestLocal
