// The shadow codec (row-coded runs) and the shadow data's stored field: exact codes for
// the rows that show the rules, random bitmaps through encode and decode, a capacity
// that cuts the output, and stored fields that are cut, lie about their counts or are
// whole.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Log.h"
#include "Tests/Engine/Map/Terrain/TrnShadowFields.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace TrnShadowTestLocal {

namespace {

using Bytes = std::vector<uint8_t>;

// A 272-texel row from runs of alternating colour, starting with `first`.
Bytes Row(unsigned first, std::vector<unsigned> runs) {
    // Texel x is bit 0x80 >> (x % 8) of byte x / 8, so the leftmost texel is the top bit. The runs
    // must not add up to more than the row's texels, because nothing here stops x at the end of
    // the buffer.
    Bytes row(TRN_SHADOW_STRIDE, 0);
    unsigned x = 0, colour = first;
    for (unsigned run : runs) {
        for (unsigned i = 0; i < run; ++i, ++x)
            if (colour)
                row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        colour ^= 1;
    }
    return row;
}

// The default capacity holds the longest code: one byte a texel and one a row.
Bytes Encode(const Bytes& bitmap, unsigned width, unsigned stride, unsigned rows, unsigned capacity = 0) {
    // Zero stands for the default. The extra byte a row is the leading 0 of a row that starts in
    // shadow: a single shadow texel encodes as {0, 1}, which is (1 + 1) * 1 bytes.
    if (!capacity)
        capacity = (width + 1) * rows;
    Bytes out(capacity, 0xEE);
    unsigned size = 0;
    EXPECT_EQ(TrnShadowEncode(bitmap.data(), width, stride, rows, capacity, out.data(), &size), 1);
    out.resize(size);
    return out;
}

// Ties the C-style construct, init and destroy calls to a scope, so a failed ASSERT that leaves a
// test early still releases the data. Copying is deleted because two copies would destroy the same
// data twice. The tests pass 64 by 64 for two by two chunks and 32 by 32 for one.
struct ShadowData {
    TrnShadowData data;
    explicit ShadowData(uint32_t x, uint32_t y) {
        const uint32_t dims[2] = {x, y};
        TrnShadowDataConstruct(&data, dims);
        TrnShadowDataInit(&data);
    }
    ~ShadowData() { TrnShadowDataDestroy(&data); }
    ShadowData(const ShadowData&) = delete;
    ShadowData& operator=(const ShadowData&) = delete;

    // Every chunk shares the all-clear bitmap and has a zero mask.
    bool AllClear() const {
        for (const TrnShadowEntry& entry : data.entries) {
            // A clear row encodes as {255, 18}, two bytes, so 272 rows make 544. The pointers are
            // compared, not the contents: a chunk holding its own copy of a clear bitmap fails
            // here.
            if (entry.byteCount != 544 || entry.bytes != data.entries[0].bytes)
                return false;
            for (unsigned b = 0; b < TRN_SHADOW_MASK_BYTES; ++b)
                if (entry.mask[b])
                    return false;
        }
        // Decoding chunk 0 is enough, since the loop has shown that the others point at the same
        // bytes. The 0xAA fill makes a decode that skips clear texels show up.
        Bytes bitmap(TRN_SHADOW_BITMAP_BYTES, 0xAA);
        const uint32_t chunk[2] = {0, 0};
        return TrnShadowDataDecode(&data, chunk, bitmap.data()) && bitmap == Bytes(TRN_SHADOW_BITMAP_BYTES, 0);
    }
};

// Shared between Sink, a plain function with no state of its own, and the test that registers it.
// The test clears it first, so lines from an earlier pass don't count.
std::vector<std::string> s_logged;
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    if (severity == LOG_ERROR)
        s_logged.push_back(narrow);
}

} // namespace

// Runs alternate in colour and each row starts with clear, so a row starting in shadow opens with
// a 0. A byte of 255 means 254 texels with the same colour going on in the next byte: 255 clear
// texels become {255, 1}, while 254 fit in the single byte 254.
TEST(TrnShadowCodec, RowsEncodeToTheirRuns) {
    struct Case {
        const char* what;
        Bytes row;
        Bytes code;
    } cases[] = {
        {"all clear", Row(0, {272}), {255, 18}},
        {"all shadow", Row(1, {272}), {0, 255, 18}},
        {"only the first texel in shadow", Row(1, {1, 271}), {0, 1, 255, 17}},
        {"254 clear, 18 shadow", Row(0, {254, 18}), {254, 18}},
        {"255 clear, 17 shadow", Row(0, {255, 17}), {255, 1, 17}},
        {"alternating pairs", Row(0, std::vector<unsigned>(136, 2)), Bytes(136, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encode(c.row, 272, TRN_SHADOW_STRIDE, 1), c.code);
        Bytes decoded(TRN_SHADOW_STRIDE, 0x5A);
        EXPECT_TRUE(TrnShadowDecode((unsigned)c.code.size(), c.code.data(), decoded.data(), 272, TRN_SHADOW_STRIDE, 1));
        EXPECT_EQ(decoded, c.row);
    }
}

// The two rows encode as {100, 172} and {0, 30, 242}. The first case drops the 242, so the second
// row stops at texel 30. Only the first row is compared afterwards; what a failed decode leaves in
// the second is not pinned down.
TEST(TrnShadowCodec, InputThatDoesNotAddUpFailsAndKeepsTheRowsBefore) {
    const Bytes rows[] = {Row(0, {100, 172}), Row(1, {30, 242})};
    Bytes bitmap = rows[0];
    bitmap.insert(bitmap.end(), rows[1].begin(), rows[1].end());
    const Bytes code = Encode(bitmap, 272, TRN_SHADOW_STRIDE, 2);
    struct Case {
        const char* what;
        Bytes input;
    } cases[] = {
        {"ends inside the second row", Bytes(code.begin(), code.end() - 1)},
        {"a run past the width", [&] {
             Bytes input(code.begin(), code.begin() + 2);
             input.insert(input.end(), {0, 31, 255}); // 31 + 254 > 272
             return input;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes decoded(2 * TRN_SHADOW_STRIDE, 0);
        EXPECT_FALSE(TrnShadowDecode((unsigned)c.input.size(), c.input.data(), decoded.data(), 272, TRN_SHADOW_STRIDE, 2));
        EXPECT_EQ(Bytes(decoded.begin(), decoded.begin() + TRN_SHADOW_STRIDE), rows[0]);
    }
    // One row still needs its 272 texels, so empty input is a failure and not an empty success.
    Bytes nothing(TRN_SHADOW_STRIDE, 0);
    EXPECT_FALSE(TrnShadowDecode(0, nullptr, nothing.data(), 272, TRN_SHADOW_STRIDE, 1));
}

TEST(TrnShadowCodec, RandomBitmapsSurviveEncodeAndDecode) {
    // The fixed seed gives the same bitmaps on every run, so a failure can be repeated from its
    // width.
    std::mt19937 random(124);
    for (unsigned width = 1; width <= 300; ++width) {
        const unsigned rowBytes = (width + 7) / 8;
        // Strides run from the tightest fit up to 40 bytes. Width 300 needs 38, which leaves 38 to
        // 40; a width above 320 would make the subtraction wrap.
        const unsigned stride = rowBytes + random() % (40 - rowBytes + 1);
        const unsigned rows = 1 + random() % 6;
        Bytes bitmap(stride * rows);
        // Long runs and single texels both: each row flips with a row-specific chance.
        for (unsigned r = 0; r < rows; ++r) {
            // In thousandths: a chance of 1 gives runs far longer than 254 texels, 300 gives
            // mostly short ones.
            const unsigned chance = 1 + random() % 300;
            unsigned colour = random() & 1;
            for (unsigned x = 0; x < width; ++x) {
                if (random() % 1000 < chance)
                    colour ^= 1;
                if (colour)
                    bitmap[r * stride + x / 8] |= (uint8_t)(0x80 >> (x % 8));
            }
        }
        SCOPED_TRACE(testing::Message() << width << " wide, stride " << stride);
        const Bytes code = Encode(bitmap, width, stride, rows);
        // The bitmap's padding bits and bytes are zero, so starting from zero lets the whole
        // buffer be compared, and a decoder that sets bits past the width is caught.
        Bytes decoded(stride * rows, 0);
        ASSERT_TRUE(TrnShadowDecode((unsigned)code.size(), code.data(), decoded.data(), width, stride, rows));
        EXPECT_EQ(decoded, bitmap);
    }
}

TEST(TrnShadowCodec, ACapacityBelowTheOutputCutsItThere) {
    const Bytes bitmap = TrnFieldBitmap(1);
    const Bytes whole = Encode(bitmap, 272, TRN_SHADOW_STRIDE, 272);
    // The square covers 26 rows of three bytes and leaves 246 rows of two, 570 bytes in all, so
    // the capacity is 567. A cut still returns 1; only the reported size shows it.
    const unsigned capacity = (unsigned)whole.size() - 3;
    // The buffer is larger than the capacity passed in, so an overrun lands in the filler: 3 bytes
    // cut plus 8 spare are the 11 checked below.
    Bytes out(whole.size() + 8, 0xEE);
    unsigned size = 0;
    EXPECT_EQ(TrnShadowEncode(bitmap.data(), 272, TRN_SHADOW_STRIDE, 272, capacity, out.data(), &size), 1);
    EXPECT_EQ(size, capacity);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + capacity), Bytes(whole.begin(), whole.begin() + capacity));
    EXPECT_EQ(Bytes(out.begin() + capacity, out.end()), Bytes(11, 0xEE)) << "nothing written past the capacity";
}

TEST(TrnShadowCodec, AnEmptyRunIsReported) {
    TrnShadowOut out = {nullptr, 0, 0};
    EXPECT_ASSERT_DEATH(TrnShadowPutRun(&out, 0), "run");
}

TEST(TrnShadowData, AWholeFieldReadsWritesBackAndDecodes) {
    const std::string field = TrnShadowField(4);
    ShadowData shadow(64, 64);
    const Bytes input(field.begin(), field.end());
    const uint8_t* cursor = input.data();
    ASSERT_EQ(TrnShadowDataRead(&shadow.data, &cursor, input.data() + input.size()), 1);
    // A successful read moves the cursor past the field; the refused reads in the tests below
    // leave it where it was.
    EXPECT_EQ(cursor, input.data() + input.size());

    TArray<uint8_t> written;
    EXPECT_EQ(TrnShadowDataWrite(&shadow.data, &written), 1);
    EXPECT_EQ(Bytes(written.Data(), written.Data() + written.Count()), input);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Chunks are stored row by row, x first: record 3 is chunk {1, 1}.
        const uint32_t chunk[2] = {i % 2, i / 2};
        Bytes bitmap(TRN_SHADOW_BITMAP_BYTES, 0xAA);
        ASSERT_TRUE(TrnShadowDataDecode(&shadow.data, chunk, bitmap.data()));
        EXPECT_EQ(bitmap, TrnFieldBitmap(i));
        const TrnShadowEntry& entry = shadow.data.entries[i];
        EXPECT_EQ(Bytes(entry.mask, entry.mask + 128), TrnFieldMask(i));
    }
}

// Each cut field lives in a block of exactly its size, so any read past it is caught.
TEST(TrnShadowData, AFieldCutAnywhereIsRefusedAndLeavesTheDataClear) {
    const std::string field = TrnShadowField(4);
    // The lengths include 0 and the cuts between records. At 693 bytes the first record is whole,
    // yet the field is refused because four chunks are expected.
    for (size_t length = 0; length < field.size(); ++length) {
        SCOPED_TRACE(length);
        ShadowData shadow(64, 64);
        const std::unique_ptr<uint8_t[]> input(new uint8_t[length + 1]);
        memcpy(input.get(), field.data(), length);
        const uint8_t* cursor = input.get();
        ASSERT_EQ(TrnShadowDataRead(&shadow.data, &cursor, input.get() + length), 0);
        EXPECT_EQ(cursor, input.get());
        ASSERT_TRUE(shadow.AllClear());
    }
}

TEST(TrnShadowData, AByteCountClaimingMoreThanIsLeftIsRefusedWithItsChunk) {
    const std::string field = TrnShadowField(4);
    // Chunk 2's count sits after the records of chunks 0 and 1.
    size_t at = 0;
    // The low two bytes of each count are enough for these sizes. The records take 693 and 702
    // bytes, so chunk 2 starts at 1395.
    for (unsigned i = 0; i < 2; ++i)
        at += 4 + (uint8_t)field[at] + ((uint8_t)field[at + 1] << 8) + 128;
    const uint32_t left = (uint32_t)(field.size() - at);
    // The first claim is one byte more than fits once the count and the mask are taken off. The
    // last wraps if a reader adds to it in 32 bits: 0xFFFFFFFF + 128 is 127, which would look
    // small enough.
    for (uint32_t claim : {left - 4 - 128 + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claim);
        std::string lying = field;
        for (unsigned b = 0; b < 4; ++b)
            lying[at + b] = (char)(claim >> (8 * b));
        ShadowData shadow(64, 64);
        // Shadows read before must not survive a refused field.
        const std::string good = TrnShadowField(4);
        const uint8_t* cursor = (const uint8_t*)good.data();
        ASSERT_EQ(TrnShadowDataRead(&shadow.data, &cursor, cursor + good.size()), 1);

        s_logged.clear();
        LogAddSink(Sink);
        const Bytes input(lying.begin(), lying.end());
        cursor = input.data();
        EXPECT_EQ(TrnShadowDataRead(&shadow.data, &cursor, input.data() + input.size()), 0);
        // Removed before the checks, so the ASSERT below can't return with the sink still
        // registered.
        LogRemoveSink(Sink);
        EXPECT_EQ(cursor, input.data());
        EXPECT_TRUE(shadow.AllClear());
        ASSERT_EQ(s_logged.size(), 1u);
        // The space after the 2 keeps a longer number such as 20 from matching.
        EXPECT_NE(s_logged[0].find("chunk 2 "), std::string::npos) << s_logged[0];
    }
}

// Writes the seed corpus of the TerrainShadow fuzz target. Disabled in normal runs;
// regenerate with
//   Tests_Engine_Map_Terrain --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it). The first byte picks the
// chunks across (bits 0-1) and down (bits 2-3), minus one.
TEST(TrnShadowData, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/TerrainShadow";
    std::filesystem::create_directories(dir);
    // A shape of 0x05 has 1 in both bit pairs, giving two chunks across and two down; 0x00 gives
    // one. A failed ASSERT in here leaves only the lambda, so the remaining seeds are still
    // written.
    auto write = [&](const char* name, uint8_t shape, const std::string& field) {
        ASSERT_TRUE(TestWriteFile(dir + "/" + name, std::string(1, (char)shape) + field));
    };
    ShadowData clear(32, 32);
    TArray<uint8_t> clearField;
    TrnShadowDataWrite(&clear.data, &clearField);
    write("one-chunk-clear", 0x00, std::string((const char*)clearField.Data(), clearField.Count()));
    write("one-chunk-square", 0x00, TrnShadowField(1));
    write("two-by-two", 0x05, TrnShadowField(4));
    const std::string four = TrnShadowField(4);
    // The last record ends in its 128 mask bytes, so this cut leaves 28 of them and every bitmap
    // whole.
    write("two-by-two-cut", 0x05, four.substr(0, four.size() - 100));
    std::string lying = four;
    // The first count becomes 65535, far more than the whole field holds.
    lying[0] = (char)0xFF;
    lying[1] = (char)0xFF;
    write("two-by-two-lying", 0x05, lying);
    write("cell-bits-one-chunk", 0x00, std::string(256, '\x1B'));
}

} // namespace TrnShadowTestLocal
