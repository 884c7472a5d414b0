// The stream interface: frame sizes per call, the destination's bounds, the frame
// search over garbage, foreign and damaged frames, and files cut short.
#include "Tests/Engine/Sound/Mp3/Mp3Reference.h"
#include "Tests/Fixtures/Mp3FrameWriter.h"
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Self-contained frames (main-data pointer 0) of a loud pattern.
std::vector<uint8_t> WrittenFrame(uint32_t seed, uint32_t mode = 0, uint32_t sampleRateIndex = 0, uint32_t crc = 0,
                                  uint32_t mainDataBegin = 0) {
    Mp3WriterFrame f;
    f.mode = mode;
    f.sampleRateIndex = sampleRateIndex;
    f.crc = crc;
    // A nonzero value makes the frame claim main data from that many bytes before it; at the start
    // of a stream those bytes do not exist.
    f.mainDataBegin = mainDataBegin;
    for (uint32_t gr = 0; gr < 2; ++gr)
        for (uint32_t ch = 0; ch < 2; ++ch) {
            Mp3WriterChannel& c = f.ch[gr][ch];
            // The same seed gives the same spectrum whatever the header options, which the CRC
            // test relies on. Different seeds never share a pattern: seed 1 uses 4 to 7, seed 2
            // uses 8 to 11.
            Mp3FrameWriter::FillPattern(c, seed * 4 + gr * 2 + ch, 100, 40, 7);
            c.tables[0] = c.tables[1] = c.tables[2] = 10;
            c.globalGain = 165;
        }
    return Mp3FrameWriter::Write(f);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Fill(size_t n, uint8_t byte) {
    return std::vector<uint8_t>(n, byte);
}

// Both members describe the same output: the sum of bytesPerCall is twice the number of samples in
// pcm. Both stay empty when the stream does not open.
struct Decoded {
    std::vector<uint32_t> bytesPerCall;
    std::vector<int16_t> pcm;
};

// One decoder object is reopened for every stream, so the tests that compare two decodes also
// depend on Mp3Open clearing what the previous stream left behind.
Decoded DecodeCalls(const std::vector<uint8_t>& bytes) {
    Decoded d;
    static Mp3Decoder mp;
    Mp3Startup();
    if (!Mp3Open(&mp, bytes.data(), (uint32_t)bytes.size(), nullptr))
        return d;
    for (;;) {
        // The 64 bytes past the offered size are a guard zone: `left` tells the decoder about
        // MP3_MAX_FRAME_PCM_BYTES only, so a changed byte beyond it is an overrun. The check comes
        // before the result is looked at, so it covers the final call too.
        uint8_t buf[MP3_MAX_FRAME_PCM_BYTES + 64];
        std::memset(buf, 0xA5, sizeof(buf));
        uint8_t* dst = buf;
        uint32_t left = MP3_MAX_FRAME_PCM_BYTES;
        int r = Mp3Decode(&mp, &dst, &left);
        for (size_t i = MP3_MAX_FRAME_PCM_BYTES; i < sizeof(buf); ++i)
            EXPECT_EQ(buf[i], 0xA5) << "written past the destination";
        // The end of the stream and an error both stop the loop here; a test tells them apart only
        // by how much was decoded.
        if (r != 1)
            break;
        uint32_t n = MP3_MAX_FRAME_PCM_BYTES - left;
        // The pointer and the remaining count must move by the same amount, or a caller filling
        // one large buffer over several calls would leave gaps or overlaps.
        EXPECT_EQ(dst, buf + n);
        d.bytesPerCall.push_back(n);
        d.pcm.insert(d.pcm.end(), (int16_t*)buf, (int16_t*)buf + n / 2);
    }
    return d;
}

TEST(Mp3Stream, FrameBytesByRateAndChannels) {
    Mp3Startup();
    // A frame has 1,152 samples per channel from 32,000 Hz up and 576 below, at 2 bytes each:
    // 1,152 x 2 x 2 = 4,608 for 44,100 Hz stereo, 576 x 1 x 2 = 1,152 for 22,050 Hz mono.
    const struct {
        uint32_t rate, channels, bytes;
    } cases[] = {{44100, 2, 4608}, {22050, 1, 1152}, {24000, 2, 2304}, {32000, 1, 2304}, {8000, 2, 2304}};
    for (const auto& c : cases)
        EXPECT_EQ(Mp3GetFrameBytes(c.rate, c.channels, 2), c.bytes) << c.rate << " Hz " << c.channels;
}

TEST(Mp3Stream, EachCallGivesOneFrameInTheOpenedFormat) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    const struct { uint32_t rate, channels, bytes; } cases[] = {{44100, 2, 4608}, {22050, 1, 1152}, {8000, 2, 2304}};
    for (const auto& c : cases) {
        // 32 kbps is a bit rate that all three MPEG versions allow, so one set of arguments serves
        // every case.
        std::vector<uint8_t> file = Mp3Fixtures::Make("sine 1000", c.rate, c.channels, 0.5, "-b 32");
        Mp3Decoder* mp = new Mp3Decoder;
        Mp3WaveFormat wf = {};
        Mp3Startup();
        ASSERT_TRUE(Mp3Open(mp, file.data(), (uint32_t)file.size(), &wf));
        delete mp;
        EXPECT_EQ(wf.formatTag, 1);
        EXPECT_EQ(wf.channels, c.channels);
        EXPECT_EQ(wf.samplesPerSec, c.rate);
        EXPECT_EQ(wf.avgBytesPerSec, c.rate * c.channels * 2);
        EXPECT_EQ(wf.blockAlign, c.channels * 2);
        EXPECT_EQ(wf.bitsPerSample, 16);
        EXPECT_EQ(wf.extraSize, 0);
        Decoded d = DecodeCalls(file);
        ASSERT_FALSE(d.bytesPerCall.empty());
        // The last call is held to the full size as well: a stream ends between frames, never with
        // a partial block.
        for (uint32_t n : d.bytesPerCall)
            EXPECT_EQ(n, c.bytes) << c.rate;
    }
}

TEST(Mp3Stream, TooSmallADestinationLosesOnlyThatFrame) {
    Mp3Startup();
    std::vector<uint8_t> stream = Concat({WrittenFrame(1), WrittenFrame(2), WrittenFrame(3)});
    Decoded all = DecodeCalls(stream);
    ASSERT_EQ(all.bytesPerCall.size(), 3u);
    static Mp3Decoder mp;
    ASSERT_TRUE(Mp3Open(&mp, stream.data(), (uint32_t)stream.size(), nullptr));
    std::vector<uint8_t> buf(4608, 0x5A);
    uint8_t* dst = buf.data();
    // One byte less than a stereo frame needs. The refusal must leave the pointer, the count and
    // the buffer as they were, so that the caller can retry with the same variables.
    uint32_t left = 4607;
    EXPECT_EQ(Mp3Decode(&mp, &dst, &left), MP3_DEST_TOO_SMALL);
    EXPECT_EQ(dst, buf.data());
    EXPECT_EQ(left, 4607u);
    EXPECT_EQ(buf, std::vector<uint8_t>(4608, 0x5A));
    left = 4608;
    ASSERT_EQ(Mp3Decode(&mp, &dst, &left), 1);
    // The retry yields frame 2, so the refused frame was consumed. As each frame overlaps into the
    // next, equality with the undisturbed decode also requires that frame 1 was carried through
    // the decoder's state although its PCM was never delivered.
    EXPECT_EQ(0, std::memcmp(buf.data(), all.pcm.data() + 2304, 4608)) << "not the second frame";
}

TEST(Mp3Stream, LeadingBytesBeforeTheFirstFrame) {
    Mp3Startup();
    std::vector<uint8_t> frames = Concat({WrittenFrame(1), WrittenFrame(2)});
    std::vector<int16_t> plain = DecodeCalls(frames).pcm;
    ASSERT_EQ(plain.size(), 2 * 2304u);
    std::vector<uint8_t> amp = {'A', 'M', 'P', 0x10, 0x27, 0, 0, 0x20, 0x4E, 0, 0};
    const struct {
        const char* what;
        std::vector<uint8_t> prefix;
        bool opens;
    } cases[] = {
        {"trim header", amp, true},
        {"4,000 zero bytes", Fill(4000, 0), true},
        {"5,000 zero bytes", Fill(5000, 0), false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = Concat({c.prefix, frames});
        static Mp3Decoder mp;
        EXPECT_EQ(Mp3Open(&mp, file.data(), (uint32_t)file.size(), nullptr), c.opens) << c.what;
        if (c.opens) {
            // Matching the plain decode shows that the prefix neither produces PCM nor costs the
            // first frame.
            EXPECT_EQ(DecodeCalls(file).pcm, plain) << c.what;
        }
    }
}

// Frames that must not reach the output: each stream is two good frames around the
// odd one, and decodes like the two good frames alone.
TEST(Mp3Stream, ForeignAndDamagedFramesAreSkipped) {
    Mp3Startup();
    std::vector<uint8_t> a = WrittenFrame(1), b = WrittenFrame(2);
    // The second good frame overlaps with whatever was decoded before it, so equality demands that
    // the odd frame leaves no trace in the decoder's state, not just that its own PCM is missing.
    std::vector<int16_t> expected = DecodeCalls(Concat({a, b})).pcm;
    std::vector<uint8_t> damaged = WrittenFrame(3);
    damaged[0] = 0x00; // lost sync
    std::vector<uint8_t> badLayer = WrittenFrame(3);
    // Clearing both layer bits before setting one turns the layer III code 01 into 10, for example
    // 0xFB into 0xFD; the sync and version bits stay intact, so only the layer is wrong.
    badLayer[1] = (uint8_t)((badLayer[1] & ~0x06) | 0x04); // layer II
    std::vector<uint8_t> freeFormat = WrittenFrame(3);
    // The upper four bits are the bit rate index. Index 0 means free format, where the header
    // alone does not give the frame's length.
    freeFormat[2] &= 0x0F;
    const struct {
        const char* what;
        std::vector<uint8_t> odd;
    } cases[] = {
        {"other sampling frequency", WrittenFrame(3, 0, 1)},
        {"mono frame in a stereo stream", WrittenFrame(3, 3)},
        {"lost sync", damaged},
        {"layer II header", badLayer},
        {"free format", freeFormat},
        {"3,000 bytes of garbage", Fill(3000, 0x55)},
    };
    for (const auto& c : cases) {
        // The good frame comes first because the stream's format is set at opening; the odd frame
        // is then judged against it.
        Decoded d = DecodeCalls(Concat({a, c.odd, b}));
        EXPECT_EQ(d.pcm, expected) << c.what;
    }
}

TEST(Mp3Stream, CrcFramesDecodeLikeFramesWithout) {
    Mp3Startup();
    std::vector<int16_t> without = DecodeCalls(Concat({WrittenFrame(1), WrittenFrame(2)})).pcm;
    // The checksum adds two bytes between the header and the side information, so a decoder that
    // failed to step over them would read everything after it shifted.
    std::vector<int16_t> with = DecodeCalls(Concat({WrittenFrame(1, 0, 0, 1), WrittenFrame(2, 0, 0, 1)})).pcm;
    ASSERT_FALSE(with.empty());
    EXPECT_EQ(with, without);
}

TEST(Mp3Stream, LongGarbageEndsTheDecode) {
    Mp3Startup();
    std::vector<uint8_t> a = WrittenFrame(1), b = WrittenFrame(2);
    // 0x55 can never start a header, which begins with 0xFF. The 3,000 bytes in the test above are
    // crossed, these 5,000 are not, so the second frame must stay unreached.
    Decoded d = DecodeCalls(Concat({a, Fill(5000, 0x55), b}));
    EXPECT_EQ(d.pcm, DecodeCalls(a).pcm);
}

TEST(Mp3Stream, FrameCutShortDecodesWithZerosAndEnds) {
    Mp3Startup();
    std::vector<uint8_t> a = WrittenFrame(1), b = WrittenFrame(2);
    std::vector<uint8_t> cut = Concat({a, b});
    cut.resize(a.size() + 60); // header, side information and a little main data
    Decoded d = DecodeCalls(cut);
    // The header and side information take 4 + 32 = 36 bytes, leaving 24 of main data; the cut
    // frame still counts as a full call.
    EXPECT_EQ(d.bytesPerCall.size(), 2u);
    Mp3Pcm ref = Mp3ReferenceDecode(Concat({a, b}));
    std::vector<int16_t> firstFrame(d.pcm.begin(), d.pcm.begin() + 2304);
    Mp3Compare c = Mp3CompareToReference(firstFrame, ref.samples);
    EXPECT_EQ(c.compared, 2304u);
    EXPECT_LE(c.maxDiff, 1) << "the first frame must be intact";
}

// A frame whose main data begins in bytes never seen gives no PCM, and the decode
// goes on with the next frame in the same call.
TEST(Mp3Stream, FramePointingIntoMissingDataIsPassedOver) {
    Mp3Startup();
    // The first frame asks for 200 earlier bytes at the very start of the stream, so three frames
    // go in and two come out.
    std::vector<uint8_t> stream = Concat({WrittenFrame(1, 0, 0, 0, 200), WrittenFrame(2), WrittenFrame(3)});
    Decoded d = DecodeCalls(stream);
    ASSERT_EQ(d.bytesPerCall.size(), 2u);
    Mp3Pcm ref = Mp3ReferenceDecode(stream);
    // The reference gives the cut frame as 1,152 samples of silence.
    Mp3Compare c = Mp3CompareToReference(d.pcm, ref.samples, 2304);
    EXPECT_EQ(c.compared, 2 * 2304u);
    EXPECT_LE(c.maxDiff, 1);
}

TEST(Mp3Stream, EncodedFileCutAtAFrameBoundary) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    std::vector<uint8_t> file = Mp3Fixtures::Make("whitenoise vol 0.5", 44100, 2, 1.0, "-b 64");
    // The search for a cut point starts at byte 3,000 and needs plenty of frames after it to
    // compare.
    ASSERT_GT(file.size(), 6000u);
    // The next header like the first one after 3,000 bytes.
    size_t first = 0;
    while (first + 1 < file.size() && !(file[first] == 0xFF && (file[first + 1] & 0xE0) == 0xE0))
        ++first;
    size_t at = 3000;
    // The mask drops the padding and private bits, as padding changes between frames of one file;
    // the bit rate and sampling frequency must still match, which makes a chance hit inside main
    // data unlikely.
    while (at + 3 < file.size() && !(file[at] == file[first] && file[at + 1] == file[first + 1] &&
                                     (file[at + 2] & 0xFC) == (file[first + 2] & 0xFC)))
        ++at;
    std::vector<uint8_t> cut(file.begin() + (long)at, file.end());
    Decoded d = DecodeCalls(cut);
    Mp3Pcm ref = Mp3ReferenceDecode(cut);
    ASSERT_FALSE(d.pcm.empty());
    // The cut removes main data that the next frames point back to. Ours gives no PCM for those,
    // the reference does, so ours must be shorter, and by whole stereo frames of 2,304 values.
    ASSERT_LT(d.pcm.size(), ref.samples.size());
    size_t skip = ref.samples.size() - d.pcm.size();
    EXPECT_EQ(skip % 2304, 0u);
    Mp3Compare c = Mp3CompareToReference(d.pcm, ref.samples, skip);
    EXPECT_LE(c.maxDiff, 1);
    EXPECT_GE(c.snrDb, 90.0);
}

TEST(Mp3Stream, SilenceAndFullScale) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    std::vector<int16_t> silence = DecodeCalls(Mp3Fixtures::Make("sine 1000 vol 0", 44100, 2, 0.5, "-b 128")).pcm;
    ASSERT_FALSE(silence.empty());
    // Silence must come out as exact zeros, so an offset or noise of even 1 LSB fails.
    EXPECT_EQ(silence, std::vector<int16_t>(silence.size(), 0));
    std::vector<int16_t> loud = DecodeCalls(Mp3Fixtures::Make("sine 1000 vol 1.5", 44100, 1, 0.5, "-b 320")).pcm;
    ASSERT_FALSE(loud.empty());
    int16_t peak = 0, trough = 0;
    int32_t jump = 0;
    // The file is mono, so neighbouring entries are consecutive in time. A 1,000 Hz sine of 1.5
    // times full scale moves at most about 2 x pi x 1,000 / 44,100 x 49,152, or 7,000, per sample.
    for (size_t i = 0; i < loud.size(); ++i) {
        peak = std::max(peak, loud[i]);
        trough = std::min(trough, loud[i]);
        if (i)
            jump = std::max(jump, std::abs((int32_t)loud[i] - loud[i - 1]));
    }
    EXPECT_GT(peak, 32700);
    EXPECT_LT(trough, -32700);
    // A wrapped sample would jump by nearly 65,536; even the clipped sine moves far less.
    EXPECT_LT(jump, 20000);
}

} // namespace
