// Sound cache rules: the "AMP" trim header from any bytes, which files stream, the
// budget by the machine's memory, and trims of decoded PCM that keep channels in place
// and never reach outside the sound.
#include "Engine/Sound/SndCacheLocal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace SndCacheRulesTestLocal {

namespace {

// Writes the three tag letters, then both trims low byte first, then `extra` bytes of 0xFF. A trim
// of 0x01020304 goes out as 04 03 02 01, and the header alone is 3 + 4 + 4 = 11 bytes.
std::vector<uint8_t> Amp(uint32_t start, uint32_t end, size_t extra) {
    std::vector<uint8_t> bytes = {'A', 'M', 'P'};
    for (uint32_t v : {start, end})
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    bytes.resize(bytes.size() + extra, 0xFF);
    return bytes;
}

TEST(SndCacheRules, AmpHeaderOnlyOnLongEnoughFilesThatStartWithIt) {
    std::vector<uint8_t> full = Amp(1152, 0x01020304, 0);
    // With nothing after the header the input is exactly 11 bytes, the shortest the reader may
    // accept.
    SndAmpHeader h = SndCacheReadAmpHeader(full.data(), (uint32_t)full.size());
    EXPECT_EQ(h.headerBytes, 11u);
    EXPECT_EQ(h.startTrim, 1152u);
    EXPECT_EQ(h.endTrim, 0x01020304u);

    // Ten bytes with the right tag, eleven with a wrong one, none, and two. The literals hold no
    // zero byte, because a std::string made from a literal would end there and the case would be
    // shorter than it looks.
    struct Case {
        std::string bytes;
    } none[] = {{"AMP\x01\x02\x03\x04\x05\x06\x07"}, {"AMQ\x01\x02\x03\x04\x05\x06\x07\x08"}, {""}, {"AM"}};
    for (const Case& c : none) {
        SndAmpHeader n = SndCacheReadAmpHeader(c.bytes.data(), (uint32_t)c.bytes.size());
        EXPECT_EQ(n.headerBytes, 0u) << c.bytes.size();
        EXPECT_EQ(n.startTrim + n.endTrim, 0u);
    }
    EXPECT_EQ(SndCacheReadAmpHeader(nullptr, 100).headerBytes, 0u);
}

TEST(SndCacheRules, LargeFilesStreamButTrimmedLoopsDecodeWhole) {
    // Both headers give the same length of 11, so differing results at 300 KiB come from the trim
    // of 100 and the flags, not from a header being there.
    SndAmpHeader plain{0, 0, 11};
    SndAmpHeader trimmed{100, 0, 11};
    struct Case {
        uint32_t bytes;
        const SndAmpHeader* header;
        uint32_t flags;
        bool streams;
    } cases[] = {
        {300 * 1024, &plain, 0, true},
        {200 * 1024, &plain, 0, false},
        {0x40000, &plain, 0, false},
        {0x40001, &plain, SND_FLAG_LOOPING, true},
        {300 * 1024, &trimmed, 0, true},
        {300 * 1024, &trimmed, SND_FLAG_LOOPING, false},
        {300 * 1024, &trimmed, SND_FLAG_DURATION, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCacheShouldStream(c.bytes, c.header, c.flags), c.streams) << c.bytes << " " << c.flags;
}

TEST(SndCacheRules, BudgetFollowsPhysicalMemory) {
    struct Case {
        uint32_t mb;
        uint32_t budget;
    } cases[] = {{128, 16u << 20}, {256, 16u << 20}, {271, 16u << 20},  {272, 32u << 20},
                 {399, 32u << 20}, {400, 64u << 20}, {16384, 64u << 20}};
    for (const Case& c : cases) {
        SndCacheSetMemoryForTests(c.mb);
        // The limit is worked out by this call from the memory size set just before, so the two
        // calls must stay in this order.
        SndCacheSetBudget();
        EXPECT_EQ(SndCacheGetLimit(), c.budget) << c.mb;
    }
    SndCacheSetMemoryForTests(0);
}

// 16-bit PCM whose every sample holds its index, tagged by channel.
std::vector<uint8_t> Ramp(unsigned frames, unsigned channels) {
    std::vector<uint8_t> pcm;
    for (unsigned f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c) {
            // The low bit is the channel. In stereo the value equals the sample's index; in mono
            // it is twice the index, so sample 100 holds 200.
            uint16_t v = (uint16_t)(f * 2 + c);
            pcm.push_back((uint8_t)v);
            pcm.push_back((uint8_t)(v >> 8));
        }
    return pcm;
}

uint16_t SampleAt(const std::vector<uint8_t>& pcm, size_t index) {
    return (uint16_t)(pcm[index * 2] | pcm[index * 2 + 1] << 8);
}

TEST(SndCacheRules, MonoTrimsLoseExactlyTheirSamples) {
    SndWaveFormat mono = {1, 1, 22050, 44100, 2, 16, 0};
    std::vector<uint8_t> pcm = Ramp(1000, 1);
    uint32_t left = SndTrimPcm(pcm.data(), (uint32_t)pcm.size(), &mono, 100, 50);
    // 150 samples of 2 bytes go, leaving 1700 bytes. The last one kept is sample 849, which was
    // 949 before the trim and so holds 1898.
    EXPECT_EQ(left, 2000u - (100 + 50) * 2);
    EXPECT_EQ(SampleAt(pcm, 0), 200u) << "the first kept sample moved down";
    EXPECT_EQ(SampleAt(pcm, left / 2 - 1), (1000u - 51) * 2);
}

TEST(SndCacheRules, StereoOddTrimKeepsLeftAndRight) {
    SndWaveFormat stereo = {1, 2, 44100, 176400, 4, 16, 0};
    std::vector<uint8_t> pcm = Ramp(100, 2);
    uint32_t left = SndTrimPcm(pcm.data(), (uint32_t)pcm.size(), &stereo, 3, 1);
    ASSERT_EQ(left % 4, 0u);
    EXPECT_EQ(left, 400u - 4u) << "3 samples of 2 bytes round down to one block; 1 to none";
    // Cutting the raw 6 bytes would put a right sample, value 3, at index 0 and swap the channels
    // for the whole sound; the parity check catches that.
    for (size_t i = 0; i < left / 2; ++i)
        EXPECT_EQ(SampleAt(pcm, i) & 1u, i & 1u) << "channel of sample " << i;
}

TEST(SndCacheRules, TrimsBeyondTheSoundLeaveNothing) {
    SndWaveFormat mono = {1, 1, 22050, 44100, 2, 16, 0};
    // Covers one trim that takes everything, two that overlap, and 999 with 5, where one sample is
    // left for an end trim of five. The 0xFFFFFFFF pair wraps in 32 bits both when added and when
    // doubled to bytes, so a careless sum would look small.
    struct Case {
        uint32_t start;
        uint32_t end;
    } cases[] = {{1000, 0}, {0, 1000}, {600, 600}, {0xFFFFFFFF, 0xFFFFFFFF}, {999, 5}};
    for (const Case& c : cases) {
        // An exact-size heap block, so ASan sees any access past it.
        std::vector<uint8_t> pcm = Ramp(1000, 1);
        // The vector grew by push_back and may own spare capacity past its end, where a stray
        // write could go unnoticed.
        uint8_t* block = new uint8_t[pcm.size()];
        memcpy(block, pcm.data(), pcm.size());
        EXPECT_EQ(SndTrimPcm(block, (uint32_t)pcm.size(), &mono, c.start, c.end), 0u) << c.start << " " << c.end;
        delete[] block;
    }
}

} // namespace

} // namespace SndCacheRulesTestLocal
