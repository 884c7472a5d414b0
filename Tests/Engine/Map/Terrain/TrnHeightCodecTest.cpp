// The height codec: the transform's examples, the escape and the signed bases, the
// canonical code's long path, streams from the fixture writer against the writer's own
// inverse transform, malformed tables and streams, and the layout routines.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace TrnHeightCodecTestLocal {

namespace {

using W = TerrainChunkWriter;

// The decoding tests pass their streams through here, either built whole by the fixture writer or
// cut and packed by hand. The decoder moves `cursor` along as it reads, so its distance from
// `begin` is the number of bytes consumed. The output arrives as raw bytes, four to a float, and
// is returned even when `*ok` is false, so a caller has to look at `ok` before it trusts the
// heights.
std::vector<float> Decode(const std::string& stream, uint32_t x, uint32_t y, bool* ok, size_t* used = nullptr) {
    // An exactly sized copy, so a read past the stream is caught.
    std::vector<uint8_t> bytes(stream.begin(), stream.end());
    // An empty stream goes in as a null pointer with a length of zero, which is how the "nothing"
    // case below reaches the decoder.
    const uint8_t* begin = bytes.empty() ? nullptr : bytes.data();
    const uint8_t* cursor = begin;
    TArray<uint8_t> out;
    const uint32_t dims[2] = {x, y};
    *ok = TrnCodecHeightDecode(dims, &cursor, begin + bytes.size(), &out);
    if (used)
        *used = (size_t)(cursor - begin);
    std::vector<float> heights(out.Count() / 4);
    if (!heights.empty())
        memcpy(heights.data(), out.Data(), out.Count());
    return heights;
}

// A chunk whose block 0 holds `values` and whose other blocks are flat zero.
TrnFixtureChunk OneBlock(std::vector<int32_t> values, std::vector<std::pair<unsigned, uint8_t>> lengths) {
    TrnFixtureChunk chunk;
    // The index is a symbol, not a coefficient: a coefficient v is coded as symbol v + 512, so 512
    // stands for 0 and 513 for 1. Symbol 1023 is the escape.
    for (auto [symbol, length] : lengths)
        chunk.lengths[symbol] = length;
    for (unsigned i = 0; i < values.size(); ++i)
        chunk.blocks[0][i] = values[i];
    return chunk;
}

std::vector<float> Block0(const std::vector<float>& chunk) {
    std::vector<float> out;
    // A chunk is 32 samples wide, so the block's next row starts 32 floats further on, not 4.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned k = 0; k < 4; ++k)
            out.push_back(chunk[r * 32 + k]);
    return out;
}

} // namespace

TEST(TrnHeightCodec, BlocksDecodeByTheDifferenceTransform) {
    // One code of 1 bit and two of 2 bits fill the code space exactly: 1/2 + 1/4 + 1/4 = 1. Only 0
    // and 1 have codes of their own, so any other coefficient must take the escape.
    const std::vector<std::pair<unsigned, uint8_t>> small = {{512, 1}, {513, 2}, {1023, 2}};
    struct Case {
        const char* what;
        TrnFixtureChunk chunk;
        std::vector<float> block;
    } cases[] = {
        {"zero coefficients: flat at the DC", OneBlock({77}, small), std::vector<float>(16, 77)},
        {"C[1] = 1", OneBlock({100, 1}, small), {99, 99, 101, 101, 99, 99, 101, 101, 99, 99, 101, 101, 99, 99, 101, 101}},
        {"C[4] = 1", OneBlock({100, 0, 0, 0, 1}, small),
         {99, 99, 99, 99, 99, 99, 99, 99, 101, 101, 101, 101, 101, 101, 101, 101}},
        {"an escape: -3,000 + 0x010", [&] {
             // -2984 has no code, so it is sent as an offset from base1: -3000 + 16. With a DC of
             // 0 the left two columns become 0 - (-2984) = 2984 and the right two -2984.
             TrnFixtureChunk c = OneBlock({0, -2984}, small);
             c.base1 = -3000;
             c.width1 = 12;
             return c;
         }(),
         {2984, 2984, -2984, -2984, 2984, 2984, -2984, -2984, 2984, 2984, -2984, -2984, 2984, 2984, -2984, -2984}},
        {"a base of 0x8000", [&] {
             TrnFixtureChunk c = OneBlock({-32768}, small);
             c.base0 = -32768;
             c.width0 = 1;
             // A DC is stored as an offset from base0, and one bit reaches only -32768 and -32767.
             // The other blocks' usual 0 would not fit, so every block gets the base itself.
             for (auto& block : c.blocks)
                 block[0] = -32768;
             return c;
         }(),
         std::vector<float>(16, -32768)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        const std::vector<float> heights = Decode(W::HeightStream({c.chunk}), 32, 32, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Block0(heights), c.block);
    }
}

TEST(TrnHeightCodec, ACodeMatchingNoLengthReadsOnToTheLongestAndIsSymbolZero) {
    // One symbol (600) of length 1: bit 0 is 600; bit 1 matches nothing up to length 18.
    W::Bits bits;
    // The field holds the width less one, so 0 means 1 bit. Eighteen counts follow, one for each
    // length from 1 to 18, then the 10-bit symbol: 8 + 18 + 10 = 36 bits in all.
    bits.Put(0, 8); // counts 1 bit wide
    bits.Put(1, 1);
    bits.Put(0, 17);
    bits.Put(600, 10);
    const size_t tableBits = 8 + 18 + 10;
    bits.Put(0, 1);        // 600
    bits.Put(1u << 17, 18); // 1 then 17 zeros: symbol 0
    bits.Put(0, 1);        // 600
    const std::string bytes = bits.Bytes();
    TrnBitReader reader;
    TrnBitReaderInit(&reader, (const uint8_t*)bytes.data(), (uint32_t)bytes.size());
    TrnHuffmanTable table;
    TrnHuffmanTableInit(&table, 1024, 18);
    ASSERT_TRUE(TrnHuffmanTableRead(&table, &reader, 8));
    ASSERT_EQ(reader.pos, tableBits);
    TrnHuffmanDecoder decoder;
    TrnHuffmanDecoderBuild(&decoder, &table);
    EXPECT_EQ(TrnHuffmanDecoderDecode(&decoder, &reader), 600u);
    // Symbol 0 is not in the table, so this result can only come from the unmatched path. The
    // position check then shows that all 18 bits were consumed, and the last 600 that decoding
    // picks up again at the right bit.
    EXPECT_EQ(TrnHuffmanDecoderDecode(&decoder, &reader), 0u);
    EXPECT_EQ(reader.pos, tableBits + 1 + 18);
    EXPECT_EQ(TrnHuffmanDecoderDecode(&decoder, &reader), 600u);
}

TEST(TrnHeightCodec, FixtureStreamsDecodeToTheirHeightsAndEndOnAByte) {
    // A fixed seed makes each run build the same streams, so a failure can be repeated.
    std::mt19937 random(136);
    const uint32_t shapes[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {4, 3}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1]);
        std::vector<TrnFixtureChunk> chunks(shape[0] * shape[1]);
        for (TrnFixtureChunk& chunk : chunks) {
            // k symbols of lengths at least ceil(log2 k) always satisfy Kraft's inequality.
            const unsigned k = 2 + random() % 300;
            // For k = 300 this gives 9, and 300 codes of 9 bits take 300/512 of the code space.
            // Longer codes take less, so each symbol may draw its own length from here up to 18.
            const unsigned shortest = (unsigned)std::ceil(std::log2((double)k));
            std::vector<unsigned> symbols = {1023};
            // Draws come from the 400 symbols 312 to 711, coefficients -200 to 199, and k is at
            // most 301, so there are enough distinct ones to end the loop. The length of 1 set
            // here only marks a symbol as taken; the loop after this one writes the real lengths.
            while (symbols.size() < k) {
                const unsigned s = 512 - 200 + random() % 400;
                if (!chunk.lengths[s] && s != 1023)
                    symbols.push_back(s);
                chunk.lengths[s] = 1;
            }
            for (unsigned s : symbols)
                chunk.lengths[s] = (uint8_t)(shortest + random() % (18 - shortest + 1));
            chunk.base0 = (int32_t)(random() % 4000) - 2000;
            chunk.width0 = 1 + random() % 16;
            chunk.base1 = (int32_t)(random() % 2000) - 1000;
            chunk.width1 = 1 + random() % 12;
            for (auto& block : chunk.blocks) {
                // Staying within width0 bits above base0 keeps the DC representable. With a width
                // of 3, for instance, it is base0 plus 0 to 7.
                block[0] = chunk.base0 + (int32_t)(random() % (1u << chunk.width0));
                // About three in four coefficients have a code of their own; index 0 of `symbols`
                // is skipped because it is the escape. The rest lie within width1 bits of base1,
                // so the escape can carry them whether or not they have a code.
                for (unsigned i = 1; i < 16; ++i)
                    block[i] = random() % 4 ? (int32_t)symbols[1 + random() % (symbols.size() - 1)] - 512
                                            : chunk.base1 + (int32_t)(random() % (1u << chunk.width1));
            }
        }
        const std::string stream = W::HeightStream(chunks) + "tail";
        bool ok = false;
        size_t used = 0;
        const std::vector<float> heights = Decode(stream, 32 * shape[0], 32 * shape[1], &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(used, stream.size() - 4) << "past the final padding, not into what follows";
        // The decoder's output is in chunk order, 1,024 floats for each, so every chunk is one
        // contiguous slice.
        for (size_t c = 0; c < chunks.size(); ++c)
            ASSERT_EQ(std::vector<float>(heights.begin() + 1024 * c, heights.begin() + 1024 * (c + 1)),
                      W::ChunkHeights(chunks[c]))
                << "chunk " << c;
    }
}

TEST(TrnHeightCodec, MalformedStreamsFail) {
    // Packs a table by hand, since the cases need counts that a valid code cannot have. Five bytes
    // of zeros come before the table, and ample symbols and zeros follow it, so that a failure
    // comes from the table and not from running out of input.
    auto table = [](unsigned countWidthField, std::vector<uint32_t> counts, unsigned width) {
        W::Bits bits;
        bits.Put(0, 32);
        bits.Put(0, 8);
        bits.Put(countWidthField, 8);
        for (unsigned length = 1; length <= 18; ++length)
            bits.Put(length - 1 < counts.size() ? counts[length - 1] : 0, width);
        // The remainder keeps each symbol within 10 bits, and 2,048 of them are more than the
        // largest count used, 1,025.
        for (unsigned i = 0; i < 2048; ++i)
            bits.Put(i % 1024, 10);
        return bits.Bytes() + std::string(4096, '\0');
    };
    const std::vector<std::pair<unsigned, uint8_t>> small = {{512, 1}, {1023, 1}};
    const std::string whole = W::HeightStream({OneBlock({5, 0, 0}, small)});
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"over-subscribed lengths", table(7, {5}, 8)},
        {"more symbols than the alphabet", table(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1025}, 11)},
        {"a count width of 32 bits", table(31, {1}, 32)},
        {"ending inside the table", whole.substr(0, 12)},
        {"ending inside a DC", whole.substr(0, 5 + 1 + 18 + 3)},
        {"ending inside a coefficient", whole.substr(0, whole.size() / 2)},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts true, so the decoder has to clear it for the case to pass.
        bool ok = true;
        Decode(c.stream, 32, 32, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(TrnHeightCodec, ChunkOrderAndRowOrderAreInverse) {
    // Three chunks by two: unequal sides make a mix-up of the two dimensions show.
    const uint32_t dims[2] = {96, 64};
    std::vector<float> chunks(96 * 64), rows(96 * 64), back(96 * 64);
    for (size_t i = 0; i < chunks.size(); ++i)
        chunks[i] = (float)i;
    TrnHeightsChunkToRows(dims, chunks.data(), rows.data());
    // Two routines wrong in the same way could still undo each other, so one position is checked
    // on its own. Chunk (1, 0) starts at 1,024 and its row 1 is 32 further on: 1,056.
    EXPECT_EQ(rows[1 * 96 + 32], 1024.0f + 32) << "chunk (1, 0), row 1, column 0";
    TrnHeightsRowsToChunks(dims, rows.data(), back.data());
    EXPECT_EQ(back, chunks);
}

} // namespace TrnHeightCodecTestLocal
