// Mp3FrameWriter: layer III frames of our own making, for what an encoder does not
// produce on request (a chosen Huffman table, count1 table B, intensity stereo,
// mixed blocks, the largest linbits value, a main-data pointer into missing data).
// Short-block scale factors are zeros; each frame carries its own main
// data unless a main-data pointer is asked for.
#pragma once

#include <cstdint>
#include <vector>

struct Mp3WriterChannel {
    int32_t values[576] = {};
    uint32_t bigValues = 0; // pairs coded with the big-value tables
    uint32_t tables[3] = {1, 1, 1};
    uint32_t region0Count = 15;
    uint32_t region1Count = 7;
    uint32_t count1Table = 0; // 0 table A, 1 table B
    uint32_t count1 = 0;      // quadruples after the big values
    uint32_t globalGain = 150;
    uint32_t blockType = 0; // with window switching when not 0
    uint32_t mixed = 0;
    uint32_t subblockGain[3] = {};
    uint32_t scalefacScale = 0;
    // Long-block scale factors, written with the lengths scalefac_compress gives (MPEG-1,
    // or the lower sampling frequencies' partitions 0 and, for an intensity-coded right
    // channel, 3); values are cut to those lengths.
    uint32_t scalefacCompress = 0;
    uint8_t scalefac[22] = {};
    uint32_t intensityRight = 0; // set by Write for the right channel of intensity frames
};

struct Mp3WriterFrame {
    uint32_t mpeg1 = 1;  // 0: MPEG-2
    uint32_t mpeg25 = 0; // with mpeg1 0: MPEG 2.5
    uint32_t sampleRateIndex = 0;
    uint32_t bitRateIndex = 14;
    uint32_t mode = 0; // 3 mono
    uint32_t modeExt = 0;
    uint32_t crc = 0;
    uint32_t mainDataBegin = 0;
    Mp3WriterChannel ch[2][2]; // [granule][channel]
};

namespace Mp3FrameWriter {
// One whole frame: header, CRC when asked, side information, main data, padding.
std::vector<uint8_t> Write(const Mp3WriterFrame& frame);
// Fills a channel's spectrum with a pattern of values up to `lines` (|v| <= maxValue),
// big values for the first bigLines and count1 quadruples after.
void FillPattern(Mp3WriterChannel& c, uint32_t seed, uint32_t bigLines, uint32_t quadLines, int32_t maxValue);
} // namespace Mp3FrameWriter
