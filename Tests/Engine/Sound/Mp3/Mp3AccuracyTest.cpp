// The decoder against libmpg123 on files lame made from our signals and on
// frames of our own writer: at most 1 LSB per sample away from clipping.
#include "Tests/Engine/Sound/Mp3/Mp3Reference.h"

#include "Engine/Sound/Mp3/Mp3Local.h"
#include "Tests/Fixtures/Mp3FrameWriter.h"
#include "Tests/Fixtures/Mp3Fixtures.h"

#include <gtest/gtest.h>

namespace {

// Both kernel paths against the reference, and against each other.
void ExpectMatchesReference(const std::vector<uint8_t>& bytes, const std::string& what, size_t skip = 0) {
    // A failed ASSERT here leaves only this helper, so the calling test still goes on to its
    // remaining cases; `what` is in the message because one test runs many streams through this
    // code.
    ASSERT_FALSE(bytes.empty()) << what;
    Mp3Pcm ref = Mp3ReferenceDecode(bytes);
    ASSERT_FALSE(ref.samples.empty()) << what;
    std::vector<int16_t> byPath[2];
    for (uint32_t path = 0; path < 2; ++path) {
        // A path that cannot be selected is passed over and leaves its vector empty, which is how
        // the comparison at the end knows that the SSE path did not run.
        if (!Mp3ForceKernels(path))
            continue;
        std::string label = what + (path ? " (SSE)" : " (scalar)");
        std::vector<int16_t> ours = Mp3OursDecode(bytes);
        ASSERT_FALSE(ours.empty()) << label;
        // Both sizes count interleaved values, so one MPEG-1 stereo frame lost or added at either
        // end shows as a difference of 2 x 1,152 = 2,304.
        EXPECT_EQ(ours.size() + skip, ref.samples.size()) << label;
        Mp3Compare c = Mp3CompareToReference(ours, ref.samples, skip);
        EXPECT_LE(c.maxDiff, 1) << label;
        // The noise limit restricts how many samples may be off by one, which maxDiff alone does
        // not. At a signal RMS of 3,000, 90 dB means a mean squared error of 9,000,000 / 1e9 =
        // 0.009, so under 1% of the samples may differ. Identical output counts as 200 dB.
        EXPECT_GE(c.snrDb, 90.0) << label;
        byPath[path] = ours;
    }
    // The forced choice outlives this helper, so later tests would run on whichever path came
    // last. SSE is put back only when both the build's kernels and the processor have it.
    Mp3ForceKernels(g_mp3SseKernels && (Mp3CpuFlags() & MP3_CPU_SSE) ? 1 : 0);
    if (byPath[1].empty())
        return;
    ASSERT_EQ(byPath[0].size(), byPath[1].size()) << what;
    int32_t most = 0;
    // This is tighter than the two checks above: with a reference of 100, paths giving 99 and 101
    // both pass there but differ by 2 here. It also covers samples near clipping, which the
    // reference comparison leaves out.
    for (size_t i = 0; i < byPath[0].size(); ++i)
        most = std::max(most, std::abs((int32_t)byPath[0][i] - byPath[1][i]));
    EXPECT_LE(most, 1) << what << ": scalar and SSE paths";
}

// lame's output over the three versions: every mode at every sampling rate (CRC on
// every other one), each bit rate a version allows once, and VBR, over a rotation
// of signals. Half a second each keeps the whole run short.
TEST(Mp3Accuracy, EncodedSignalsMatchTheReference) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    const char* signals[] = {"sine 1000", "sine 20-10000 vol 0.1", "whitenoise vol 0.5",
                             "pinknoise", "square 300 vol 0.9",    "sine 300:3000",
                             "speech"};
    // Speech stands last in the list, so lowering the count to 6 drops it from the rotation
    // without touching the other indices.
    const uint32_t signalCount = Mp3Fixtures::SpeechAvailable() ? 7 : 6;
    struct Version {
        uint32_t rates[3];
        uint32_t typical; // kbps for the mode x rate matrix
        std::vector<uint32_t> bitRates;
    };
    const Version versions[] = {
        {{32000, 44100, 48000}, 128, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{16000, 22050, 24000}, 64, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {{8000, 11025, 12000}, 32, {8, 16, 24, 32, 40, 48, 56, 64}},
    };
    struct Case {
        std::string signal;
        uint32_t rate;
        uint32_t channels;
        std::string args;
    };
    std::vector<Case> cases;
    uint32_t n = 0;
    // The running count n advances with each case across all versions, so the signals keep
    // rotating instead of restarting at the sine. Mono mode gets a one-channel source, the other
    // modes a two-channel one.
    auto add = [&](uint32_t rate, char mode, const std::string& rateArgs, bool crc) {
        cases.push_back({signals[n++ % signalCount], rate, mode == 'm' ? 1u : 2u,
                         std::string("-m ") + mode + " " + rateArgs + (crc ? " -p" : "")});
    };
    for (const Version& v : versions) {
        // The CRC argument is evaluated before add raises n, so odd-numbered cases get it. The
        // first version adds 12 + 14 + 3 = 29 cases, so the second starts on an odd number and its
        // CRC falls on the modes that had none before.
        for (uint32_t rate : v.rates)
            for (char mode : {'m', 's', 'j', 'd'})
                add(rate, mode, "-b " + std::to_string(v.typical), n % 2 != 0);
        // The cycles of 3 rates and 4 modes share no factor, so a pair repeats only after 12 bit
        // rates. For i = 5 in the first version this gives 48,000 Hz, mode s and 80 kbps, without
        // CRC.
        for (size_t i = 0; i < v.bitRates.size(); ++i)
            add(v.rates[i % 3], "msjd"[i % 4], "-b " + std::to_string(v.bitRates[i]), i % 3 == 0);
        for (uint32_t q : {0u, 4u, 9u})
            add(v.rates[q % 3], q == 4 ? 'm' : 'j', "-V " + std::to_string(q), q == 9);
    }
    for (const Case& c : cases) {
        std::string what = c.signal + ", " + std::to_string(c.rate) + " Hz, lame " + c.args;
        ExpectMatchesReference(Mp3Fixtures::Make(c.signal, c.rate, c.channels, 0.5, c.args), what);
    }
}

TEST(Mp3Accuracy, WrittenFramesMatchTheReference) {
    Mp3Startup();
    struct WriterCase {
        const char* what;
        uint32_t table;
        int32_t maxValue;
        uint32_t count1Table;
        uint32_t blockType;
        uint32_t mixed;
    };
    // Each maxValue lies within what its table can code. From table 16 on, a value of 15 is
    // followed by extra bits: table 17 has 2 of them and reaches 15 + 3 = 18, table 23 has 13 and
    // reaches 15 + 8,191 = 8,206. The standard defines no tables 4 and 14, hence the gaps.
    const WriterCase cases[] = {
        {"table 1", 1, 1, 0, 0, 0},      {"table 2", 2, 2, 1, 0, 0},      {"table 3", 3, 2, 0, 0, 0},
        {"table 5", 5, 3, 1, 0, 0},      {"table 6", 6, 3, 0, 0, 0},      {"table 7", 7, 5, 0, 0, 0},
        {"table 8", 8, 5, 1, 0, 0},      {"table 9", 9, 5, 0, 0, 0},      {"table 10", 10, 7, 0, 0, 0},
        {"table 11", 11, 7, 1, 0, 0},    {"table 12", 12, 7, 0, 0, 0},    {"table 13", 13, 15, 0, 0, 0},
        {"table 15", 15, 15, 1, 0, 0},   {"table 16", 16, 16, 0, 0, 0},   {"table 17", 17, 18, 0, 0, 0},
        {"table 18", 18, 22, 0, 0, 0},   {"table 19", 19, 30, 0, 0, 0},   {"table 20", 20, 78, 0, 0, 0},
        {"table 21", 21, 270, 0, 0, 0},  {"table 22", 22, 1000, 0, 0, 0}, {"table 23", 23, 8206, 0, 0, 0},
        {"table 24", 24, 30, 0, 0, 0},   {"table 25", 25, 46, 0, 0, 0},   {"table 26", 26, 78, 0, 0, 0},
        {"table 27", 27, 142, 0, 0, 0},  {"table 28", 28, 270, 0, 0, 0},  {"table 29", 29, 526, 0, 0, 0},
        {"table 30", 30, 2000, 0, 0, 0}, {"table 31", 31, 8206, 1, 0, 0}, {"start block", 7, 5, 0, 1, 0},
        {"short block", 7, 5, 0, 2, 0},  {"stop block", 7, 5, 0, 3, 0},   {"mixed block", 7, 5, 1, 2, 1},
    };
    for (const WriterCase& wc : cases) {
        std::vector<uint8_t> stream;
        for (uint32_t n = 0; n < 4; ++n) {
            Mp3WriterFrame f;
            f.mode = 0;
            for (uint32_t gr = 0; gr < 2; ++gr)
                for (uint32_t ch = 0; ch < 2; ++ch) {
                    Mp3WriterChannel& c = f.ch[gr][ch];
                    bool big = wc.maxValue > 100;
                    // The seed differs for every frame, granule and channel, running from 1 to 16,
                    // so swapped channels or granules cannot pass unnoticed. Frame 2, granule 1,
                    // channel 0 gets 8 + 2 + 0 + 1 = 11.
                    Mp3FrameWriter::FillPattern(c, n * 4 + gr * 2 + ch + 1, big ? 40 : 120, 40, wc.maxValue);
                    c.tables[0] = c.tables[1] = c.tables[2] = wc.table;
                    c.count1Table = wc.count1Table;
                    // Dequantized values grow with the power 4/3, so large ones need a lower gain
                    // to stay clear of clipping, where the comparison ignores samples. A gain step
                    // is 2^(1/4), so 40 steps down divide by 2^10 = 1,024.
                    c.globalGain = big ? 115 : 155;
                    c.blockType = wc.blockType;
                    c.mixed = wc.mixed;
                    // The side information has room for subblock gains only when the block type is
                    // not 0. Setting just the middle window makes it differ from its neighbours,
                    // so a mix-up of the three short windows changes the output.
                    if (wc.blockType)
                        c.subblockGain[1] = 1;
                }
            std::vector<uint8_t> frame = Mp3FrameWriter::Write(f);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        ExpectMatchesReference(stream, wc.what);
    }
}

// Joint stereo: the right channel stops early and its scale factors carry the
// intensity positions, the illegal one included.
TEST(Mp3Accuracy, WrittenStereoFramesMatchTheReference) {
    Mp3Startup();
    struct StereoCase {
        const char* what;
        uint32_t mpeg1;
        uint32_t mode;
        // Bit 0 switches intensity stereo on and bit 1 mid/side, so 3 means both; the field counts
        // only in joint stereo, which is mode 1.
        uint32_t modeExt;
        uint32_t scalefacCompress; // right channel
        uint32_t blockType;
    };
    // For an MPEG-2 intensity channel the low bit of scalefacCompress picks the scale and the rest
    // gives the position lengths in base 6: 86 = 2 x 36 + 2 x 6 + 2 means 2 bits throughout, 129 =
    // 3 x 36 + 3 x 6 + 3 means 3 bits.
    const StereoCase cases[] = {
        {"MPEG-1 mid/side", 1, 1, 2, 15, 0},
        {"MPEG-1 intensity", 1, 1, 1, 15, 0},
        {"MPEG-1 intensity and mid/side", 1, 1, 3, 14, 0},
        {"MPEG-1 dual channel", 1, 2, 0, 15, 0},
        {"MPEG-1 intensity, short blocks", 1, 1, 1, 0, 2},
        {"MPEG-2 mid/side", 0, 1, 2, 100, 0},
        {"MPEG-2 intensity, scale 2^-1/4", 0, 1, 1, 2 * 86, 0},
        {"MPEG-2 intensity, scale 2^-1/2", 0, 1, 1, 2 * 86 + 1, 0},
        {"MPEG-2 intensity and mid/side", 0, 1, 3, 2 * 129 + 1, 0},
    };
    for (const StereoCase& sc : cases) {
        std::vector<uint8_t> stream;
        for (uint32_t n = 0; n < 4; ++n) {
            Mp3WriterFrame f;
            f.mpeg1 = sc.mpeg1;
            f.bitRateIndex = sc.mpeg1 ? 14 : 14;
            f.mode = sc.mode;
            f.modeExt = sc.modeExt;
            // An MPEG-2 frame holds one granule of 576 samples per channel, an MPEG-1 frame two.
            for (uint32_t gr = 0; gr < (sc.mpeg1 ? 2u : 1u); ++gr)
                for (uint32_t ch = 0; ch < 2; ++ch) {
                    Mp3WriterChannel& c = f.ch[gr][ch];
                    // The right channel's extent grows through 40, 60, 80 and 100 over the four
                    // frames while the left stays at 160, so the point where intensity coding
                    // takes over moves from frame to frame.
                    Mp3FrameWriter::FillPattern(c, n * 4 + gr * 2 + ch + 7, ch ? 40 + 20 * n : 160, ch ? 0 : 40, 7);
                    c.tables[0] = c.tables[1] = c.tables[2] = 10;
                    c.globalGain = 170;
                    c.blockType = sc.blockType;
                    if (ch == 1) {
                        c.scalefacCompress = sc.scalefacCompress;
                        // The lower sampling frequencies' illegal position (the largest
                        // value of its length) is left out here: the reference applies a
                        // factor to it, where the standard leaves the band as coded.
                        uint32_t positions = sc.mpeg1 ? 8 : 3;
                        // Steps of 5 share no factor with 8 or 3, so neighbouring bands run
                        // through all the values: 0, 5, 2, 7, 4, 1, 6, 3 for MPEG-1 in the first
                        // frame. Adding n shifts the sequence in each later frame.
                        for (uint32_t sfb = 0; sfb < 22; ++sfb)
                            c.scalefac[sfb] = (uint8_t)((sfb * 5 + n) % positions);
                    }
                }
            std::vector<uint8_t> frame = Mp3FrameWriter::Write(f);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        ExpectMatchesReference(stream, sc.what);
    }
}

// A band at the illegal intensity position is left as coded: a frame whose right
// channel has every position illegal decodes like the same frame in plain stereo.
TEST(Mp3Accuracy, IllegalIntensityPositionKeepsTheBand) {
    Mp3Startup();
    for (uint32_t mpeg1 = 0; mpeg1 < 2; ++mpeg1) {
        std::vector<uint8_t> streams[2];
        for (uint32_t modeExt = 0; modeExt < 2; ++modeExt) {
            Mp3WriterFrame f;
            f.mpeg1 = mpeg1;
            f.mode = 1;
            f.modeExt = modeExt;
            for (uint32_t gr = 0; gr < 2; ++gr)
                for (uint32_t ch = 0; ch < 2; ++ch) {
                    Mp3WriterChannel& c = f.ch[gr][ch];
                    // The right channel is left without any coded values, so the intensity range
                    // covers the whole spectrum and every band's position matters.
                    Mp3FrameWriter::FillPattern(c, gr * 2 + ch + 3, ch ? 0 : 160, ch ? 0 : 40, 7);
                    c.tables[0] = c.tables[1] = c.tables[2] = 10;
                    c.globalGain = 170;
                    if (ch == 1) {
                        // MPEG-1: 3-bit positions, 7 illegal; otherwise 2-bit, 3 illegal.
                        c.scalefacCompress = mpeg1 ? 15 : 2 * 86;
                        for (uint32_t sfb = 0; sfb < 22; ++sfb)
                            c.scalefac[sfb] = mpeg1 ? 7 : 3;
                    }
                }
            streams[modeExt] = Mp3FrameWriter::Write(f);
        }
        std::vector<int16_t> plain = Mp3OursDecode(streams[0]);
        ASSERT_FALSE(plain.empty());
        // Exact equality is fair here because both streams pass through the same decoder and
        // kernels; even a factor that moved a single sample by 1 LSB would fail.
        EXPECT_EQ(Mp3OursDecode(streams[1]), plain) << (mpeg1 ? "MPEG-1" : "MPEG-2");
    }
}

// The 11172-4 sweep at -20 dB: the error against the unrounded reference is little
// more than 16-bit rounding alone (1/sqrt(12) LSB).
TEST(Mp3Accuracy, SweepIsWithinRoundingOfTheReference) {
    if (!Mp3Fixtures::Available())
        GTEST_SKIP() << "sox or lame is missing";
    std::vector<uint8_t> file = Mp3Fixtures::Make("sine 20-10000 vol 0.1", 44100, 2, 3.0, "-m s -b 320");
    Mp3Pcm ref = Mp3ReferenceDecode(file);
    for (uint32_t path = 0; path < 2; ++path) {
        if (!Mp3ForceKernels(path))
            continue;
        Mp3Compare c = Mp3CompareToReference(Mp3OursDecode(file), ref.samples);
        // Rounding alone gives about 0.289, so the limit leaves 0.09 - 0.0833 = 0.0067 of squared
        // error, or some 0.08 LSB RMS, for the decoder's own arithmetic.
        EXPECT_LE(c.rmsUnrounded, 0.30) << (path ? "SSE" : "scalar");
        EXPECT_LE(c.maxDiff, 1);
    }
    Mp3ForceKernels(g_mp3SseKernels && (Mp3CpuFlags() & MP3_CPU_SSE) ? 1 : 0);
}

} // namespace
