// The explored map: streams written by the test encoder (not the decoder's code)
// decode to the grid they describe, pieces arrive in any cut, bad streams from the
// server are refused without losing the old grid, and reveals mark the cells around a
// cell inside the grid only. The fuzz target's corpus is made here too.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharMapEncoder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace CharCliMapTestLocal {

// The tests push a stream in through the same two calls a server's messages would use and read the
// result back cell by cell. Stream is the way in; Cell and Runs are the way out and work on the
// public getters, so they see what a caller of the client sees.
class CharCliMapTest : public CharCliTest {
protected:
    // Sends the stream as 138 and pieces of at most maxWords words.
    static void Stream(uint32_t x, uint32_t y, const std::vector<uint8_t>& stream, uint32_t maxWords = 64) {
        // The start announces the size in bytes because the pieces are whole 32-bit words: 5 bytes
        // need two words, and the words alone could not tell where in the second one the stream
        // ends.
        CharCliMapStreamStart(x, y, (uint32_t)stream.size());
        for (const std::vector<uint32_t>& piece : CharMapEncoder::Pieces(stream, maxWords))
            CharCliMapStreamPiece((uint32_t)piece.size(), piece.data());
    }
    // Cells are stored row after row, 32 to a word with the lowest bit first. In a 64-wide grid
    // cell (1, 1) has index 65, which is bit 1 of word 2. An index past the last word reads as
    // unexplored, but x is not held to the width: x equal to the width reads the first cell of the
    // next row.
    static bool Cell(uint32_t x, uint32_t y) {
        uint32_t dims[2], words = 0;
        CharCliGetMapDims(dims);
        const uint32_t* bits = CharCliGetMapData(&words);
        const uint32_t i = y * dims[0] + x;
        return i / 32 < words && (bits[i / 32] >> (i % 32) & 1);
    }
    // The grid's first row as runs: "64x0 318x1 2x0".
    static std::string Runs(uint32_t row, uint32_t cells) {
        // The position runs on across row ends with a fixed width of 512, so the grid has to be
        // that wide: from row 0, position 600 is cell (88, 1). Each run holds at least one cell,
        // because the inner loop first compares the cell with itself, and so the outer loop always
        // moves on.
        std::string out;
        uint32_t at = 0;
        while (at < cells) {
            const bool value = Cell(at % 512, row + at / 512);
            uint32_t length = 0;
            while (at + length < cells && Cell((at + length) % 512, row + (at + length) / 512) == value)
                ++length;
            out += (out.empty() ? "" : " ") + std::to_string(length) + "x" + (value ? "1" : "0");
            at += length;
        }
        return out;
    }
};

// The expected runs spell out the code. Runs alternate, starting with unexplored; a byte of 255
// adds 255 and lets the run go on in the next byte. The first run is the plain sum, so 255, 255, 3
// gives 513 cells, while a later run is one longer, so the same bytes give 514. Cells are kept in
// whole words of 32: the 0x24 + 1 = 37 cells of the partial word case leave 32.
TEST_F(CharCliMapTest, RunCodesDecodeToTheirCells) {
    using CharMapEncoder::Segment;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        const char* runs; // the first 1024 cells of a 512-wide grid
    };
    // The first byte of a segment is its length. With 200 written there the decoder still has just
    // the codes 0x10 and 0x20 to read: 16 unexplored and 33 explored cells, of which the first
    // whole word is kept, 16 and 16.
    std::vector<uint8_t> cut = Segment({0x10, 0x20});
    cut[0] = 200; // says 200 bytes, the stream ends after two
    // In the last case 33 codes of 255 and the 0x40 + 1 make a run of 8480 cells, more than the
    // 512 * 16 = 8192 of one band. The excess must not spill into the second band, which begins at
    // row 16.
    const Case cases[] = {
        // 0x40 unexplored, 255 + 0x3E + 1 explored, then 1 + 1 unexplored to fill the word.
        {"a long explored run", Segment({0x40, 0xFF, 0x3E, 0x01}), "64x0 318x1 642x0"},
        {"a first code of 0", Segment({0x00, 0x1F, 0x1F, 0x1F}), "32x1 32x0 32x1 928x0"},
        {"255, 255, 3 first", Segment({0xFF, 0xFF, 0x03, 0x1E}), "513x0 31x1 480x0"},
        {"255, 255, 3 later", Segment({0x00, 0xFF, 0xFF, 0x03, 0x1D}), "514x1 510x0"},
        {"a final partial word is not kept", Segment({0x00, 0x24}), "32x1 992x0"},
        {"a segment past the stream is cut", cut, "16x0 16x1 992x0"},
        {"a run past the band is dropped", Segment({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0x40}),
         "1024x1"},
    };
    // The cases share one context, so each start has to replace the grid of the case before.
    // Explored cells left over from an earlier case would break the runs expected here.
    for (const Case& c : cases) {
        // One segment: the second band stays unexplored.
        Stream(512, 32, c.stream);
        EXPECT_EQ(Runs(0, 1024), c.runs) << c.what;
        EXPECT_FALSE(Cell(0, 16)) << c.what;
    }
    // Once a stream has been decoded, the bytes gathered for it are gone.
    EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
}

TEST_F(CharCliMapTest, AGridInThreePiecesIsTheGridTheEncoderWrote) {
    // Blocks of 8 by 4 cells give runs of differing length. The last cell is forced to explored,
    // as the block pattern gives (7 + 7) % 3 = 2 there, so a decoder that loses the end of the
    // grid is noticed.
    std::vector<bool> cells(64 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            cells[y * 64 + x] = (x / 8 + y / 4) % 3 == 0 || (x == 63 && y == 31);
    const std::vector<uint8_t> stream = CharMapEncoder::Encode(64, 32, cells);
    // A third of the stream in words, rounded up: 100 bytes give 111 / 12 = 9 words, and its 25
    // words are cut into 9, 9 and 7. A very short stream could come out in fewer pieces, which is
    // why the count is asserted below.
    const uint32_t third = (uint32_t)(stream.size() + 11) / 12;
    Stream(64, 32, stream, third);
    ASSERT_EQ(CharMapEncoder::Pieces(stream, third).size(), 3u);
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    EXPECT_EQ(dims[0] * 1000 + dims[1], 64032u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(Cell(x, y), cells[y * 64 + x]) << x << ", " << y;
    // A zero-byte stream decodes at once into an empty grid of the new size.
    CharCliMapStreamStart(32, 16, 0);
    uint32_t words = 0;
    const uint32_t* bits = CharCliGetMapData(&words);
    ASSERT_EQ(words, 16u);
    for (uint32_t i = 0; i < words; ++i)
        EXPECT_EQ(bits[i], 0u);
}

// First a fully explored 32 by 16 grid is put in place, with its last cell as the witness. Each
// refused start must then leave that grid, its size and the gathering buffer as they were.
TEST_F(CharCliMapTest, BadStreamsAreRefusedAndTheOldGridStays) {
    std::vector<bool> cells(32 * 16, true);
    Stream(32, 16, CharMapEncoder::Encode(32, 16, cells));
    ASSERT_TRUE(Cell(31, 15));
    struct Case {
        const char* what;
        uint32_t x, y, bytes;
    };
    // The product of 0x80000000 and 0x10000 is 2^47, whose low 32 bits are 0, so a size check done
    // in 32 bits would let it pass as an empty grid. The last case has the valid size 32 by 16,
    // which leaves its byte count as the one reason to refuse it.
    const Case cases[] = {
        {"x 0", 0, 16, 4},
        {"x not a multiple of 32", 48, 16, 4},
        {"too many cells", 4096, 4097, 4},
        {"cells past 32 bits", 0x80000000u, 0x10000u, 4},
        {"too many bytes", 32, 16, CHAR_MAP_STREAM_LIMIT + 1},
    };
    for (const Case& c : cases) {
        g_logged.clear();
        CharCliMapStreamStart(c.x, c.y, c.bytes);
        EXPECT_TRUE(Logged("MapStreamStart")) << c.what;
        // A refused start must not leave a stream open, so a piece that follows it is refused too,
        // with its own log line.
        const uint32_t piece[1] = {0x00000002};
        CharCliMapStreamPiece(1, piece);
        EXPECT_TRUE(Logged("MapStreamPiece (words 1): no open stream")) << c.what;
        uint32_t dims[2];
        CharCliGetMapDims(dims);
        // Both sizes in one number: 32 * 100 + 16.
        EXPECT_EQ(dims[0] * 100 + dims[1], 3216u) << c.what;
        EXPECT_TRUE(Cell(31, 15)) << c.what;
        EXPECT_LE(Ctx()->accumMapInitData.Count(), 0u) << c.what;
    }
}

TEST_F(CharCliMapTest, ARevealMarksTheCellsAroundACellInsideTheGrid) {
    // Without a grid nothing happens.
    EXPECT_FALSE(CharCliMapReveal(0, 0));
    CharCliMapStreamStart(64, 32, 0);
    struct Case {
        uint32_t x, y;
        bool inside;
        std::vector<std::pair<uint32_t, uint32_t>> marked;
    };
    // A reveal marks the cell and its neighbours, cut off at the edges: nine cells inside, four in
    // a corner. The point (64, 0) is the first column past the grid, yet y * 64 + x gives 64, the
    // index of the real cell (0, 1), so x has to be checked by itself.
    const Case cases[] = {
        {0, 0, true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {63, 31, true, {{62, 30}, {63, 30}, {62, 31}, {63, 31}}},
        {10, 5, true, {{9, 4}, {10, 4}, {11, 4}, {9, 5}, {10, 5}, {11, 5}, {9, 6}, {10, 6}, {11, 6}}},
        {64, 0, false, {}},
        {0, 32, false, {}},
    };
    for (const Case& c : cases) {
        // A fresh empty grid for each case, so that the count below holds the cells of this one
        // reveal.
        CharCliMapStreamStart(64, 32, 0);
        g_logged.clear();
        EXPECT_EQ(CharCliMapReveal(c.x, c.y), c.inside) << c.x << ", " << c.y;
        uint32_t count = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                count += Cell(x, y);
        // The number of marked cells and the presence of each expected one together prove that no
        // other cell was marked.
        EXPECT_EQ(count, c.marked.size()) << c.x << ", " << c.y;
        for (const auto& cell : c.marked)
            EXPECT_TRUE(Cell(cell.first, cell.second)) << c.x << ", " << c.y;
        EXPECT_EQ(Logged("MapReveal"), !c.inside) << c.x << ", " << c.y;
    }
}

// The fuzz target's seeds: streams of the encoder as the target reads them. With
// QV_UPDATE_GOLDEN=1 the files are written; otherwise they must hold these bytes.
TEST_F(CharCliMapTest, TheFuzzCorpusHoldsTheEncodersStreams) {
    std::vector<bool> grid(64 * 32);
    // A fixed formula keeps the stored files reproducible. For i from 0 to 5 the quotient is 0, 1,
    // 2, 4, 5, 7, so of these the first alone is explored. Changing the formula changes the bytes
    // of the first seed.
    for (uint32_t i = 0; i < grid.size(); ++i)
        grid[i] = (i * 7 / 5) % 3 == 0;
    const std::vector<uint8_t> gridStream = CharMapEncoder::Encode(64, 32, grid);
    const uint32_t third = (uint32_t)(gridStream.size() + 11) / 12;
    const std::vector<uint8_t> longRun = CharMapEncoder::Segment({0x40, 0xFF, 0x3E, 0x01});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"grid-64x32-three-pieces", CharMapEncoder::FuzzInput(64, 32, gridStream, third)},
        {"long-run", CharMapEncoder::FuzzInput(512, 16, longRun, 64)},
        {"run-255-255-3", CharMapEncoder::FuzzInput(512, 16, CharMapEncoder::Segment({0x00, 0xFF, 0xFF, 0x03}), 1)},
        {"empty-stream", CharMapEncoder::FuzzInput(32, 16, {}, 1)},
    };
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string folder = std::string(root) + "/Fuzz/corpus/CharMap/";
    for (const auto& seed : seeds) {
        // The stream is closed at the end of this block, before the file is read back. Binary mode
        // on both sides keeps newline translation from altering bytes of the seed.
        if (getenv("QV_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(folder);
            std::ofstream out(folder + seed.name, std::ios::binary);
            out.write((const char*)seed.bytes.data(), (std::streamsize)seed.bytes.size());
        }
        std::ifstream in(folder + seed.name, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration. A file that is not there gives an empty vector, which then differs
        // from the seed.
        const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, seed.bytes) << seed.name;
    }
}

} // namespace CharCliMapTestLocal
