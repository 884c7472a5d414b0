// The terrain's tile texture files: bloating on first load and its write-back, reading the
// bloated form back without writing, the tile set's sixteen tiles against pieces composed
// here from the decoded image, the colour word, the failures that leave the white
// substitute (each logged once with the file's display name, none repeating), a handle
// without write access, and the bloating of fetched bytes behind MapBloatTexture.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace TrnTileTextureTestLocal {

using Bytes = std::vector<uint8_t>;

// One captured log message. The text is narrowed to char so that tests can search it with ordinary
// string literals.
struct Line {
    int severity;
    std::string text;
};
// Shared by all tests here. SetUp empties it, and tests empty it again between loads so that a
// count covers just the load that follows.
std::vector<Line> s_lines;
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    // A code unit outside ASCII becomes '?', so the narrowed text keeps one character for each
    // code unit of the message.
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back(*c < 0x80 ? (char)*c : '?');
    s_lines.push_back({severity, narrow});
}
// Counts matching messages, not occurrences: a line holding the text twice adds one. The severity
// must match exactly, so an expected message logged at another level counts as absent.
size_t Logged(const std::string& text, int severity) {
    size_t n = 0;
    for (const Line& line : s_lines)
        n += line.text.find(text) != std::string::npos && line.severity == severity;
    return n;
}

// Four clearly different 565 colours (green, red, blue, yellow), one a quadrant, so that a
// mixed-up quadrant changes the texels.
const TileQuadrant kGrass[4] = {{0x07E0, 15}, {0xF800, 15}, {0x001F, 15}, {0xFFE0, 15}};

// Decoded RGBA texels (0xAARRGGBB) of a DXT3 level of side texels, rows top to bottom.
std::vector<uint32_t> Decode(const void* level, uint32_t side) {
    // The coding pair depends on the format alone, so it is looked up once and handed to each
    // block's decode.
    unsigned kind = 0, mode = 0;
    ImgDxtGetFormatCoding(GR_FORMAT_DXT3, &kind, &mode);
    const uint32_t blocks = side / 4;
    std::vector<uint32_t> out((size_t)side * side);
    for (uint32_t by = 0; by < blocks; ++by)
        for (uint32_t bx = 0; bx < blocks; ++bx) {
            uint32_t texels[16];
            // Blocks lie row by row at 16 bytes each, and the 16 decoded texels of a block are row
            // by row too. With side 8, block (1, 0) starts at byte 16, and its texel 5 is row 1,
            // column 5 of the picture, which is out[13].
            ImgDxtDecodeBlock(texels, (const uint8_t*)level + 16 * (by * blocks + bx), kind, mode);
            for (unsigned t = 0; t < 16; ++t)
                out[(size_t)(4 * by + t / 4) * side + 4 * bx + t % 4] = texels[t];
        }
    return out;
}

uint32_t Le32(const Bytes& b, size_t at) {
    // The top byte is widened to unsigned before the shift, because shifting a promoted int by 24
    // could reach its sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
void PutLe32(Bytes* b, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// A bloated file whose container is rebuilt with chunk `id` replaced by `data`.
Bytes WithChunk(const Bytes& bloated, uint32_t id, const Bytes& data) {
    // A bloated file is the image part, then the RIFF container, then a 12-byte trailer whose
    // first word is the offset of the container. The container therefore spans from that offset up
    // to the trailer.
    const size_t trailer = bloated.size() - 12;
    const uint32_t offset = Le32(bloated, trailer);
    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, (uint32_t)(trailer - offset), bloated.data() + offset);
    EXPECT_TRUE(riff);
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(riff, id);
    ArrayAppend(chunk, data.data(), (unsigned)data.size());
    RiffChunkWriteEnd(riff, id);
    TArray<uint8_t> out;
    ArrayAppend(&out, bloated.data(), offset);
    RiffSave(riff, &out);
    HandleClose(riff);
    Bytes result(out.Data(), out.Data() + out.Count());
    // The old trailer can be reused as it is: the image part keeps its length, so the container
    // still starts at the same offset even when its own size has changed.
    result.insert(result.end(), bloated.end() - 12, bloated.end());
    return result;
}

// Bloats in memory, without an archive or a file handle, to give tests a valid bloated file that
// they can damage or compare with.
Bytes Bloated(const Bytes& file) {
    TArray<uint8_t> out;
    EXPECT_TRUE(TrnTileTextureBloat((uint32_t)file.size(), file.data(), &out));
    return Bytes(out.Data(), out.Data() + out.Count());
}

// A DDS of side x side in a format, every block zero.
Bytes PlainDds(unsigned format, uint32_t side) {
    void** image = GrImageAlloc(format, ImgDims{side, side}, 1, nullptr);
    // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT3, that is half a byte or one byte a texel:
    // 256 x 256 DXT1 is 32768 bytes, 128 x 128 DXT3 is 16384.
    memset(image[0], 0, (size_t)side * side / (format == GR_FORMAT_DXT1 ? 2 : 1));
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageSaveToMemory(&file, u"dds", image, nullptr, format, ImgDims{side, side}, 1));
    GrImageFree(image);
    return Bytes(file.Data(), file.Data() + file.Count());
}

unsigned s_writes;
// Stands in for the loader's write-back: it counts the call and stores nothing, which lets a test
// see a load whose write did not reach the file.
void NoWrite(HFile, const void*, uint32_t) {
    ++s_writes;
}

// Gives each test a captured log and, through UseFiles, a real archive on disk set as the default.
// Load and Contents then find files in it by the name made from their id, so UseFiles has to run
// before either of them.
class TrnTileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        // Emptied before the sink is added, so that messages of an earlier test are not counted in
        // this one.
        s_lines.clear();
        LogAddSink(Sink);
        s_writes = 0;
    }
    void TearDown() override {
        // The hook is global to the loader, so it is taken out here as well, in case a test ended
        // while it was installed.
        TrnTileSetWriteHook(nullptr);
        LogRemoveSink(Sink);
        Close();
    }
    void Close() {
        // Some tests open no archive, and then there is no path to wait for.
        if (!m_archive)
            return;
        HandleClose(m_archive);
        m_archive = nullptr;
        // The archive file can still be open for a while after its handle is closed. Waiting here
        // keeps a later test from rewriting a file that is still in use.
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }
    // The files, by id, in an archive made the default one.
    void UseFiles(const std::map<uint32_t, Bytes>& files) {
        CArchiveBuilder builder;
        for (const auto& file : files)
            builder.AddFile(file.first, 0, file.second);
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Tiles.dat";
        // ArchiveOpen takes a path, so the built image has to become a real file first.
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[260];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, 260));
        m_path = wide;
        uint32_t error = 0;
        // Write access is needed because the first load of an authored tile stores its bloated
        // form back into the archive.
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    // The id becomes a short path of at most three code units and the closing zero, which is what
    // the four-element buffer holds.
    static std::u16string Name(uint32_t id) {
        char16_t name[4];
        FileIdToPath(name, id);
        return name;
    }
    // Opens the file afresh, so it shows what is stored after a load has closed its own handle,
    // not what the loader holds in memory.
    static Bytes Contents(uint32_t id) {
        HFile file = FileOpen(Name(id).c_str(), FILE_OPEN_READ, nullptr);
        EXPECT_TRUE(file);
        uint32_t bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    // Loads a record as the tile list does: read, then read-write when it opens.
    static TrnTileTexture* Load(uint32_t id, bool writable = true) {
        const std::u16string name = Name(id);
        HFile file = FileOpen(name.c_str(), writable ? FILE_OPEN_READ | FILE_OPEN_WRITE : FILE_OPEN_READ, nullptr);
        // A file that could not be opened is passed on as null, and then it is also not offered as
        // writable whatever the caller asked for.
        TrnTileTexture* record = TrnTileTextureLoad(name.c_str(), file, writable && file);
        // The record is used after this point, so it must not depend on the handle. The
        // null-tolerant close is needed because the open may have failed.
        HandleCloseSafe(file);
        return record;
    }
    // The record is destroyed by hand and its memory handed to MemFree; a plain delete would give
    // it back to the wrong allocator.
    static void Free(TrnTileTexture* record) {
        record->~TrnTileTexture();
        MemFree(record);
    }

    HArchive m_archive = nullptr;
    // Kept after the archive handle is gone, because Close polls by this path until the file is
    // really closed.
    std::u16string m_path;
};

// Follows one file through two loads. The first must turn the authored bytes into image part,
// container and trailer; the second must give the same record from those bytes and leave them
// alone.
TEST_F(TrnTileFiles, TheFirstLoadWritesTheBloatedFormAndLaterLoadsOnlyReadIt) {
    const Bytes authored = TileTextureFile(kGrass);
    ASSERT_FALSE(authored.empty());
    UseFiles({{0x1234, authored}});
    TrnTileTexture* first = Load(0x1234);
    EXPECT_EQ(Logged("Bloating terrain texture: '0x001234'", LOG_PERF), 1u);
    EXPECT_EQ(Logged("failed to load", LOG_ERROR), 0u);
    const Bytes file = Contents(0x1234);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(0, memcmp(file.data(), "KTTX", 4)) << "the image part is a KTTX file";
    // The trailer is three little-endian words: the container's offset, a zero and the tag.
    const size_t trailer = file.size() - 12;
    const uint32_t offset = Le32(file, trailer);
    EXPECT_EQ(Le32(file, trailer + 4), 0u);
    EXPECT_EQ(0, memcmp(&file[trailer + 8], "XTTK", 4)) << "'K' in the top byte of the tag";
    ASSERT_LT(offset, trailer);
    EXPECT_EQ(RiffGetType((uint32_t)(trailer - offset), file.data() + offset), TRN_TILE_RIFF_TYPE);
    unsigned format = 0, levels = 0;
    ImgDims dims = {};
    EXPECT_TRUE(ImgKtexIdentify(file.data(), offset, &format, &dims, &levels));
    EXPECT_EQ(format, (unsigned)GR_FORMAT_DXT3);
    EXPECT_EQ(levels, HTILE_LEVELS);
    HRiff riff = RiffOpen(0, (uint32_t)(trailer - offset), file.data() + offset);
    ASSERT_TRUE(riff);
    uint32_t colorBytes = 0;
    const uint8_t* color = (const uint8_t*)RiffChunkLock(riff, 2, &colorBytes);
    ASSERT_EQ(colorBytes, 2u);
    // Chunk 2 holds the colour word, low byte first, and must agree with the colour the first load
    // put in its record.
    EXPECT_EQ(color[0] | color[1] << 8, first->color);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);

    // Cleared so that the bloating message of the first load does not count against the second.
    s_lines.clear();
    TrnTileTexture* second = Load(0x1234);
    EXPECT_EQ(Logged("Bloating", LOG_PERF), 0u);
    EXPECT_EQ(Contents(0x1234), file) << "a bloated file is not written again";
    EXPECT_EQ(second->color, first->color);
    // Level 0 of the tile set is 32 x 32 blocks of 16 bytes, 16384 in all, and each further level
    // has half the blocks a side.
    for (unsigned level = 0; level < TILE_LEVELS; ++level)
        EXPECT_EQ(0, memcmp(second->loRes[level], first->loRes[level], (size_t)(32 >> level) * (32 >> level) * 16))
            << "tile set level " << level;
    // The first high-resolution level is 64 x 64 blocks, that is 256 x 256 texels.
    EXPECT_EQ(0, memcmp(second->hiRes[0], first->hiRes[0], 64 * 64 * 16));
    Free(first);
    Free(second);
}

// Equal alpha, and colours within one 565 step a channel: what re-encoding a blended block
// may cost.
bool WithinOneStep(uint32_t got, uint32_t want) {
    // A 5-bit channel moves by about 8 of 255 for one step and the 6-bit green by about 4. Red
    // 0xFF against 0xF7 differs by 8 and passes; against 0xF6 it differs by 9 and fails.
    auto channel = [](uint32_t a, uint32_t b, unsigned shift, int step) {
        const int d = (int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF);
        return d >= -step && d <= step;
    };
    return (got >> 24) == (want >> 24) && channel(got, want, 16, 8) && channel(got, want, 8, 4) &&
           channel(got, want, 0, 8);
}

// Every tile of the set is its mask's first piece with the second drawn over it by alpha,
// the turned pieces turned by 180 degrees: checked on decoded texels at every level.
TEST_F(TrnTileFiles, EveryTileIsItsPiecesComposedByAlpha) {
    const TileQuadrant mixed[4] = {{0x07E0, 15}, {0xF800, 15}, {0x001F, 15}, {0x8410, 15}};
    // Authored as KTTX instead of the default container, so that this reading path is bloated as
    // well.
    const Bytes authored = TileTextureFile(mixed, u"kttx");
    UseFiles({{0x2001, authored}});
    TrnTileTexture* record = Load(0x2001);
    ASSERT_TRUE(record->loRes && record->hiRes);
    for (unsigned level = 0; level < TILE_LEVELS; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // The tile set is made from the high-resolution picture two levels down: 256 >> 2 is 64,
        // so tile set level 0 pairs with hiRes[2]. Each tile is as large as one quadrant of that
        // picture, 32 texels a side at level 0.
        const uint32_t side = 64 >> level, half = side / 2;
        const std::vector<uint32_t> source = Decode(record->hiRes[2 + level], side);
        auto piece = [&](uint16_t code, uint32_t x, uint32_t y) {
            // The low two bits of a piece code choose the quadrant, the lower bit for the column
            // and the upper for the row. At level 0, code 2 starts at x 0, y 32.
            const uint32_t q = code & 3, ox = half * (q % 2), oy = half * (q / 2);
            if (code & TRN_PIECE_TURNED) {
                // Mirroring both axes is a turn by 180 degrees: with half 32, texel (0, 0) of the
                // tile comes from (31, 31) of the quadrant.
                x = half - 1 - x;
                y = half - 1 - y;
            }
            return source[(size_t)(oy + y) * side + ox + x];
        };
        // The sixteen tiles are stored one after another, not as rows of one large picture. At
        // level 0 a tile is 8 x 8 blocks, 1024 bytes, so tile 3 starts at byte 3072.
        const uint32_t tileBytes = half / 4 * (half / 4) * 16;
        for (unsigned t = 0; t < 16; ++t) {
            const std::vector<uint32_t> tile = Decode((const uint8_t*)record->loRes[level] + t * tileBytes, half);
            unsigned wrong = 0;
            for (uint32_t y = 0; y < half; ++y)
                for (uint32_t x = 0; x < half; ++x) {
                    uint32_t want = piece(g_trnTileVar[t][0], x, y);
                    if (g_trnTileVar[t][1] != TRN_PIECE_NONE) {
                        const uint32_t over = piece(g_trnTileVar[t][1], x, y);
                        // The upper piece counts where its decoded alpha is full; elsewhere the
                        // first piece's texel is expected unchanged.
                        if (over >> 24 == 0xFF)
                            want = over;
                    }
                    wrong += !WithinOneStep(tile[(size_t)y * half + x], want);
                }
            // Wrong texels are summed and checked once a tile, so a broken tile gives one message
            // instead of up to 1024.
            EXPECT_EQ(wrong, 0u) << "tile " << t;
        }
    }
    Free(record);
}

TEST_F(TrnTileFiles, TheColourWordIsTheOneTexelLevelsColourThrough565) {
    struct Case {
        uint16_t color;
    } cases[] = {{0xFFFF}, {0x0000}, {0xF800}, {0x07E0}, {0x8410}, {0x1234}};
    for (const Case& c : cases) {
        // With all four quadrants alike, averaging down to one texel has nothing to mix, so the
        // word should come back as the colour that went in, apart from rounding.
        const TileQuadrant solid[4] = {{c.color, 15}, {c.color, 15}, {c.color, 15}, {c.color, 15}};
        const Bytes bloated = Bloated(TileTextureFile(solid));
        const size_t trailer = bloated.size() - 12;
        const uint32_t offset = Le32(bloated, trailer);
        HRiff riff = RiffOpen(0, (uint32_t)(trailer - offset), bloated.data() + offset);
        ASSERT_TRUE(riff);
        uint32_t bytes = 0;
        const uint8_t* word = (const uint8_t*)RiffChunkLock(riff, 2, &bytes);
        ASSERT_EQ(bytes, 2u);
        const unsigned got = word[0] | word[1] << 8;
        // Black and white must survive exactly; the other colours get the tolerance below.
        if (c.color == 0xFFFF || c.color == 0) {
            EXPECT_EQ(got, c.color);
        }
        // The levels are made by decoding, averaging and encoding again: one 565 step.
        const int dr = (int)(got >> 11) - (c.color >> 11), dg = (int)(got >> 5 & 63) - (c.color >> 5 & 63),
                  db = (int)(got & 31) - (c.color & 31);
        // A squared difference of at most 1 allows -1, 0 and 1 in each channel. For 0x8410 the
        // channels are 16, 32 and 16, so red may come out as 15, 16 or 17.
        EXPECT_TRUE(dr * dr <= 1 && dg * dg <= 1 && db * db <= 1) << std::hex << c.color << " gave " << got;
        RiffChunkUnlock(riff, 2);
        HandleClose(riff);
    }
    // The palette entry texel 0 names, back through 565: red and black at a third each.
    struct Block {
        uint16_t c0, c1;
        unsigned index;
        uint16_t word;
    } blocks[] = {{0xF800, 0, 0, 0xF800}, {0xF800, 0, 1, 0}, {0xF800, 0, 2, 0xA800}, {0xF800, 0, 3, 0x5000}};
    // Index 2 is two thirds of c0: red 255 gives 170, 170 >> 3 is 21, and 21 << 11 is 0xA800.
    // Index 3 is one third: 85 >> 3 is 10, which gives 0x5000.
    for (const Block& b : blocks) {
        uint8_t block[16] = {};
        // In a DXT3 block the first 8 bytes are alpha. The colour half starts at byte 8 with the
        // two end colours, low byte first, followed by two index bits a texel.
        block[8] = (uint8_t)b.c0;
        block[9] = (uint8_t)(b.c0 >> 8);
        block[10] = (uint8_t)b.c1;
        block[11] = (uint8_t)(b.c1 >> 8);
        block[12] = (uint8_t)(b.index | 0xFC); // only texel 0's bits count
        EXPECT_EQ(TrnBloatColorOf(block), b.word) << "index " << b.index;
    }
}

// The substitute is known by its exact blocks, not by decoding: each block of the tile set is
// compared, but of the high-resolution picture just the first block of its smallest level.
bool IsWhite(const TrnTileTexture* record) {
    uint8_t white[16];
    // Full alpha in bytes 0 to 7, a first end colour of 0xFFFF in bytes 8 and 9, then zeros: the
    // second colour and the indices. Index 0 names the first colour, so all 16 texels are opaque
    // white.
    memset(white, 0xFF, 10);
    memset(white + 10, 0, 6);
    if (record->color != 0xFFFF || !record->loRes || !record->hiRes)
        return false;
    for (unsigned level = 0; level < TILE_LEVELS; ++level)
        for (uint32_t i = 0; i < (32u >> level) * (32u >> level); ++i)
            if (memcmp((const uint8_t*)record->loRes[level] + 16 * i, white, 16))
                return false;
    return memcmp(record->hiRes[HTILE_LEVELS - 1], white, 16) == 0;
}

TEST_F(TrnTileFiles, AFailedLoadLeavesTheWhiteSubstituteAndOneMessage) {
    const Bytes good = TileTextureFile(kGrass);
    const Bytes bloated = Bloated(good);
    Bytes farOffset = bloated;
    // An offset equal to the file size is the first value past the end.
    PutLe32(&farOffset, farOffset.size() - 12, (uint32_t)farOffset.size());
    Bytes inTrailer = bloated;
    // The trailer starts at size - 12, so size - 11 puts the container's start one byte inside it.
    PutLe32(&inTrailer, inTrailer.size() - 12, (uint32_t)inTrailer.size() - 11);
    // The image part of a bloated file read back as something other than 256 x 256.
    const Bytes small = PlainDds(GR_FORMAT_DXT3, 128);
    Bytes smallImage = small;
    // The container and trailer of the good file are put behind a smaller image, and the offset is
    // patched to that image's length. The container stays valid, so the image part is what makes
    // the load fail.
    smallImage.insert(smallImage.end(), bloated.begin() + Le32(bloated, bloated.size() - 12), bloated.end());
    PutLe32(&smallImage, smallImage.size() - 12, (uint32_t)small.size());
    struct Case {
        const char* what;
        uint32_t id;
        Bytes file;
        bool bloats; // the load tries to bloat it
        // Installs NoWrite for this load, so that bloating succeeds but the write-back does not.
        bool failWrite = false;
    };
    const Case cases[] = {
        {"not DXT3", 0x3001, PlainDds(GR_FORMAT_DXT1, 256), true},
        {"wrong size", 0x3002, PlainDds(GR_FORMAT_DXT3, 128), true},
        {"unreadable", 0x3003, Bytes(200, 0x5A), true},
        {"fewer than 12 bytes", 0x3004, Bytes{'X', 'T', 'T', 'K', 0, 0, 0, 0, 'X', 'T', 'T'}, true},
        {"empty", 0x3005, Bytes(), true},
        {"chunk 2 not 2 bytes", 0x3006, WithChunk(bloated, 2, Bytes{1, 2, 3}), false},
        {"chunk 1 not 128 x 128 DXT3", 0x3007, WithChunk(bloated, 1, PlainDds(GR_FORMAT_DXT3, 64)), false},
        {"chunk 1 garbage", 0x3008, WithChunk(bloated, 1, Bytes(100, 7)), false},
        {"trailer offset beyond the file", 0x3009, farOffset, false},
        {"trailer offset inside the trailer", 0x300A, inTrailer, false},
        {"image part not 256 x 256", 0x300B, smallImage, false},
        {"a write-back the file layer fails", 0x300C, good, true, true},
    };
    // Each case has its own id in one archive, so the files do not affect one another.
    std::map<uint32_t, Bytes> files;
    for (const Case& c : cases)
        files[c.id] = c.file;
    UseFiles(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_lines.clear();
        s_writes = 0;
        // The hook is in place for the load alone; Contents and the checks below run without it.
        TrnTileSetWriteHook(c.failWrite ? NoWrite : nullptr);
        TrnTileTexture* record = Load(c.id);
        TrnTileSetWriteHook(nullptr);
        EXPECT_TRUE(IsWhite(record));
        char text[128];
        // The width of 8 includes the 0x, so id 0x3001 prints as 0x003001, the same form as the
        // display name. The text must match the log letter by letter, including the missing space
        // after the full stop.
        snprintf(text, sizeof(text), "Terrain texture '%#08x' failed to load.Solid texture substituted.", c.id);
        EXPECT_EQ(Logged(text, LOG_ERROR), 1u);
        EXPECT_EQ(Logged("Bloating terrain texture", LOG_PERF), c.bloats ? 1u : 0u);
        EXPECT_EQ(s_writes, c.failWrite ? 1u : 0u) << "one write-back at most";
        if (!c.failWrite) {
            EXPECT_EQ(Contents(c.id), c.file) << "a failed load writes nothing";
        }
        Free(record);
    }
    s_lines.clear();
    // Without a file there is no id to show, so the message carries the name that was passed in.
    TrnTileTexture* none = TrnTileTextureLoad(u"missing.dds", nullptr, false);
    EXPECT_TRUE(IsWhite(none));
    EXPECT_EQ(Logged("Terrain texture 'missing.dds' failed to load.", LOG_ERROR), 1u);
    Free(none);
}

TEST_F(TrnTileFiles, AFileOpenedForReadingOnlyIsBloatedForThisLoadAndNotWritten) {
    const Bytes authored = TileTextureFile(kGrass);
    UseFiles({{0x4001, authored}, {0x4002, authored}});
    // Without write access the load still has to give a complete record, bloated in memory and
    // dropped with it.
    TrnTileTexture* readOnly = Load(0x4001, false);
    EXPECT_EQ(Logged("Bloating terrain texture: '0x004001'", LOG_PERF), 1u);
    EXPECT_EQ(Logged("failed to load", LOG_ERROR), 0u);
    EXPECT_EQ(Contents(0x4001), authored);
    TrnTileTexture* written = Load(0x4002);
    EXPECT_EQ(readOnly->color, written->color);
    // Sixteen tiles of 8 x 8 blocks at 16 bytes each: the whole of level 0.
    EXPECT_EQ(0, memcmp(readOnly->loRes[0], written->loRes[0], 8 * 8 * 16 * 16));
    Free(readOnly);
    Free(written);
}

TEST_F(TrnTileFiles, FetchedBytesBloatOnceInMemory) {
    const Bytes authored = TileTextureFile(kGrass);
    TArray<uint8_t> out;
    ASSERT_TRUE(MapBloatTexture((uint32_t)authored.size(), authored.data(), &out));
    EXPECT_TRUE(TrnTileIsBloated(out.Count(), out.Data()));
    const Bytes bloated(out.Data(), out.Data() + out.Count());
    EXPECT_EQ(bloated, Bloated(authored)) << "the facade's routine is the loader's bloating";
    UseFiles({{0x5001, bloated}});
    TrnTileTexture* record = Load(0x5001);
    // The log has not been cleared since SetUp, so this also shows that the in-memory bloating
    // above did not log the loader's message.
    EXPECT_EQ(Logged("Bloating", LOG_PERF), 0u) << "stored bloated from the start";
    EXPECT_FALSE(IsWhite(record));
    Free(record);

    const Bytes garbage(300, 0x33);
    // Ten bytes are put in first, so that the zero count below proves a failed call empties the
    // output and did not merely leave it untouched.
    ArrayAssign(&out, garbage.data(), 10u);
    s_lines.clear();
    EXPECT_FALSE(MapBloatTexture((uint32_t)garbage.size(), garbage.data(), &out));
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(Logged("Terrain:", LOG_ERROR), 1u);
    EXPECT_FALSE(MapBloatTexture(0, nullptr, nullptr));
}

} // namespace TrnTileTextureTestLocal

namespace TrnTileTextureTestLocal {

// Writes the seed corpus of the TerrainTileTexture fuzz target. Disabled in normal runs;
// regenerate with
//   Tests_Engine_Map_Terrain --gtest_also_run_disabled_tests --gtest_filter='*WriteTileFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
TEST(TrnTileFuzz, DISABLED_WriteTileFuzzSeeds) {
    // The seeds go into the source tree, so the run stops here if the variable does not name it.
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/TerrainTileTexture";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const Bytes& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, std::string(bytes.begin(), bytes.end())));
    };
    const Bytes dds = TileTextureFile(kGrass), kttx = TileTextureFile(kGrass, u"kttx");
    const Bytes bloated = Bloated(dds);
    write("authored-dds", dds);
    write("authored-kttx", kttx);
    write("authored-dds-one-level", TileTextureFile(kGrass, u"dds", 1));
    write("bloated", bloated);
    // Without its last byte the file no longer ends in the complete tag.
    write("bloated-no-last-byte", Bytes(bloated.begin(), bloated.end() - 1));
    // The offset in this trailer still counts from the start of the full file, so it points far
    // beyond these 12 bytes.
    write("bloated-trailer-only", Bytes(bloated.end() - 12, bloated.end()));
    Bytes container(bloated.begin() + Le32(bloated, bloated.size() - 12), bloated.end());
    // With the image part cut off the container starts at byte 0, so the offset is patched to
    // match. The seed has a consistent trailer and an empty image part.
    PutLe32(&container, container.size() - 12, 0);
    write("bloated-container-only", container);
    write("bloated-colour-3-bytes", WithChunk(bloated, 2, Bytes{1, 2, 3}));
    write("small-dxt3", PlainDds(GR_FORMAT_DXT3, 128));
}

} // namespace TrnTileTextureTestLocal
