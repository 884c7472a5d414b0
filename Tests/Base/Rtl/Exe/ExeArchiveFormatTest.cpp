// Archive format: header and tail bytes, generations, trailers and the stored form.
#include "Base/Compress/Compress.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeArchiveFormat.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <random>

namespace ExeArchiveFormatTestLocal {

// The writer must lay out the same twelve bytes that ExeArchiveHeaderCrc sums, so the CRC taken
// from the struct and the one taken from the written bytes have to agree.
TEST(ExeArchiveFormat, HeaderCrcCoversOnlyTheFirstTwelveBytes) {
    ExeArchiveHeader h = {ARCHIVE_MAGIC, 32, 512, 0, 512, 384, 0};
    h.headerCrc = ExeArchiveHeaderCrc(h);
    uint8_t bytes[32];
    ExeArchiveHeaderWrite(h, bytes);
    EXPECT_EQ(CrcCompute(0, bytes, 12), h.headerCrc);
    // Fields are little-endian: 512 is 0x200 and is stored as 0, 2, 0, 0. Only twelve of the
    // sixteen elements are compared, because the CRC follows from byte 12.
    const uint8_t expect[16] = {0x33, 0x4B, 0x54, 0x1A, 32, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, memcmp(expect, bytes, 12));

    // Rewriting the tail changes bytes 16 to 31 only; the CRC stays valid.
    ExeArchiveHeader moved = h;
    // This offset needs more than 32 bits, so a writer or reader that cut it to 32 bits would fail
    // below.
    moved.mftOffset = 0x123456789A00ull;
    moved.mftSize = 24 * 40;
    moved.flags = HEADER_FLAG_MODIFYING | HEADER_FLAG_CORRUPT;
    uint8_t after[32];
    memcpy(after, bytes, 32);
    // The tail writer takes the address of byte 16, not the start of the header.
    ExeArchiveHeaderTailWrite(moved, after + 16);
    EXPECT_EQ(0, memcmp(bytes, after, 16));
    ExeArchiveHeader back;
    ExeArchiveHeaderRead(after, &back);
    EXPECT_EQ(back.headerCrc, ExeArchiveHeaderCrc(back));
    EXPECT_EQ(0x123456789A00ull, back.mftOffset);
    EXPECT_EQ(24u * 40, back.mftSize);
    EXPECT_EQ(3u, back.flags);
}

TEST(ExeArchiveFormat, EntriesAndDescriptorKeepTheirBytes) {
    ExeArchiveEntry e = {0x0102030405060708ull, 0x11121314, 0x2122, 0x31, 0x41, 0x51525354, 0x61626364};
    uint8_t bytes[24];
    ExeArchiveEntryWrite(e, bytes);
    const uint8_t expect[24] = {8,    7,    6,    5,    4,    3,    2,    1,    0x14, 0x13, 0x12, 0x11,
                                0x22, 0x21, 0x31, 0x41, 0x54, 0x53, 0x52, 0x51, 0x64, 0x63, 0x62, 0x61};
    EXPECT_EQ(0, memcmp(expect, bytes, 24));

    // The entry starts uninitialised, so the descriptor setter has to fill each field; a forgotten
    // one could show up in the 24 bytes compared below.
    ExeArchiveEntry d;
    ExeArchiveDescriptorSet(ExeArchiveDescriptor{SIGNATURE, 7, 0, 0x12345}, &d);
    ExeArchiveEntryWrite(d, bytes);
    const uint8_t desc[24] = {0x4d, 0x66, 0x74, 0x1a, 7, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0};
    EXPECT_EQ(0, memcmp(desc, bytes, 24));
    EXPECT_EQ(0u, d.size); // the descriptor never owns space
}

TEST(ExeArchiveFormat, GenerationsCompareBySignedDifferenceAndSkipZero) {
    // 0x80000001 - 0x7FFFFFFF is 2, positive as a signed value, so the first is newer; swapped,
    // the difference is -2. For 1 against 0xFFFFFFFF the difference is also 2, where a plain
    // unsigned comparison would give the wrong answer.
    EXPECT_TRUE(ExeArchiveGenerationNewer(0x80000001u, 0x7FFFFFFFu));
    EXPECT_FALSE(ExeArchiveGenerationNewer(0x7FFFFFFFu, 0x80000001u));
    EXPECT_TRUE(ExeArchiveGenerationNewer(1, 0xFFFFFFFFu)); // across the wrap
    EXPECT_FALSE(ExeArchiveGenerationNewer(5, 5));
    // 0xFFFFFFFF + 1 wraps to 0, which is passed over, so the next generation is 1.
    EXPECT_EQ(1u, ExeArchiveGenerationNext(0xFFFFFFFFu));
    EXPECT_EQ(2u, ExeArchiveGenerationNext(1));
}

TEST(ExeArchiveFormat, BlockSizesUpTo64KiBPowersOfTwo) {
    for (uint32_t ok : {1u, 2u, 512u, 4096u, 65536u})
        EXPECT_TRUE(ExeArchiveBlockSizeValid(ok)) << ok;
    // Zero needs its own check, since it passes the usual n & (n - 1) test. 131072 and 0x80000000
    // are powers of two and fail by the upper limit alone.
    for (uint32_t bad : {0u, 3u, 513u, 131072u, 0x80000000u})
        EXPECT_FALSE(ExeArchiveBlockSizeValid(bad)) << bad;
}

TEST(ExeArchiveFormat, TrailerTable) {
    auto cat = [](std::initializer_list<ArchiveBytes> parts) {
        ArchiveBytes all;
        for (const ArchiveBytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const ArchiveBytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const ArchiveBytes size100 = {100, 0, 0, 0};
    struct Case {
        const char* name;
        // A record's length counts its own four-byte head, so length 6 carries two data bytes. A
        // type with the top bit set, such as 0x8002, is mandatory and makes the trailer invalid
        // when unknown; lower types such as 5 or 0x7FFF are skipped.
        ArchiveBytes trailer;
        bool valid;
        bool compressed;
    } cases[] = {
        {"no trailer", {}, true, false},
        {"compressed", ArchiveTrailerRecord(8, TRAILER_COMPRESSED, size100), true, true},
        {"optional type 5 then compressed",
         cat({ArchiveTrailerRecord(6, 5, {0xEE, 0xEE}), ArchiveTrailerRecord(8, TRAILER_COMPRESSED, size100)}), true,
         true},
        {"optional record only", ArchiveTrailerRecord(4, 0x7FFF), true, false},
        {"unknown mandatory 0x8002", ArchiveTrailerRecord(4, 0x8002), false, false},
        {"unknown mandatory 0xFFFF", ArchiveTrailerRecord(8, 0xFFFF, size100), false, false},
        {"record overruns the trailer", ArchiveTrailerRecord(12, TRAILER_COMPRESSED, size100), false, false},
        {"record shorter than its head", ArchiveTrailerRecord(3, 5, {0}), false, false},
        {"three bytes left over", cat({ArchiveTrailerRecord(4, 5), ArchiveBytes{1, 2, 3}}), false, false},
        {"compressed record of the wrong length", ArchiveTrailerRecord(6, TRAILER_COMPRESSED, {1, 2}), false, false},
    };
    for (const Case& c : cases) {
        ArchiveBytes stored = cat({payload, c.trailer});
        ExeArchiveTrailerInfo info;
        bool valid = ExeArchiveParseTrailer(stored.data(), (uint32_t)stored.size(), (uint32_t)c.trailer.size(), &info);
        EXPECT_EQ(c.valid, valid) << c.name;
        // Outputs are compared on success only. With the optional and the compressed record
        // together, 24 stored bytes less a 14-byte trailer leave the 10 payload bytes.
        if (valid) {
            EXPECT_EQ(payload.size(), info.payloadBytes) << c.name;
            EXPECT_EQ(c.compressed, info.compressed) << c.name;
            if (c.compressed) {
                EXPECT_EQ(100u, info.uncompressedBytes) << c.name;
            }
        }
    }
    // The payload length would be 4 - 5, which wraps in unsigned arithmetic, so the parser has to
    // compare the two lengths first.
    ExeArchiveTrailerInfo info;
    EXPECT_FALSE(ExeArchiveParseTrailer(payload.data(), 4, 5, &info)) << "trailer longer than the stream";
}

namespace {

ArchiveBytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    ArchiveBytes b(n);
    for (uint8_t& x : b)
        x = (uint8_t)rng();
    return b;
}

uint32_t Packed(const ArchiveBytes& data) {
    ArchiveBytes out(data.size());
    uint32_t bytes = 0;
    CmpCompress(out.data(), &bytes, data.data(), (uint32_t)data.size(), nullptr, 0, 0);
    return bytes;
}

// Noise followed by a run: the run's length tunes what compression saves.
ArchiveBytes WithSaving(uint32_t saving) {
    // The noise length doubles as the seed, so the search tries the same inputs on each run and
    // stops at the first match.
    for (uint32_t n = 301; n < 400; ++n) {
        for (uint32_t run = 1; run < 200; ++run) {
            ArchiveBytes data = Random(n, n);
            data.insert(data.end(), run, 'x');
            uint32_t packed = Packed(data);
            // Noise need not shrink at all; the first test keeps the unsigned subtraction from
            // wrapping.
            if (packed <= data.size() && data.size() - packed == saving)
                return data;
        }
    }
    // An empty result means that no input gave this saving. Callers assert on it before using the
    // data.
    return {};
}

} // namespace

TEST(ExeArchiveFormat, StoredFormCompressesOnlyWhenThatSavesEightBytes) {
    const ArchiveBytes seven = WithSaving(7);
    ASSERT_FALSE(seven.empty()) << "no input that saves exactly 7 bytes";
    ArchiveBytes out(seven.size());
    // Starting at 99 shows that the call itself stores 0 when it keeps the data uncompressed.
    uint16_t extra = 99;
    EXPECT_EQ(seven.size(), ExeArchiveBuildStoredForm(out.data(), seven.data(), (uint32_t)seven.size(), &extra));
    EXPECT_EQ(0u, extra);
    EXPECT_EQ(seven, out);

    // Eight is the break-even point: the trailer uses up the whole saving, and the compressed form
    // is still chosen.
    const ArchiveBytes eight = WithSaving(8);
    ASSERT_FALSE(eight.empty()) << "no input that saves exactly 8 bytes";
    out.assign(eight.size(), 0);
    uint32_t stored = ExeArchiveBuildStoredForm(out.data(), eight.data(), (uint32_t)eight.size(), &extra);
    EXPECT_EQ(8u, extra);
    EXPECT_EQ(eight.size(), stored); // saves 8, spends 8 on the trailer

    // The stored form parses and decompresses back.
    const ArchiveBytes text(5000, 'a');
    out.assign(text.size(), 0);
    stored = ExeArchiveBuildStoredForm(out.data(), text.data(), (uint32_t)text.size(), &extra);
    ASSERT_EQ(8u, extra);
    ASSERT_LT(stored, text.size());
    ExeArchiveTrailerInfo info;
    ASSERT_TRUE(ExeArchiveParseTrailer(out.data(), stored, extra, &info));
    ASSERT_TRUE(info.compressed);
    ASSERT_EQ(text.size(), info.uncompressedBytes);
    // The trailer is the last eight bytes: a little-endian length of 8, the type 0x8001, then the
    // four-byte uncompressed size.
    const uint8_t word[4] = {0x08, 0x00, 0x01, 0x80}; // 0x80010008
    EXPECT_EQ(0, memcmp(word, out.data() + stored - 8, 4));
    ArchiveBytes back(info.uncompressedBytes);
    EXPECT_TRUE(CmpDecompress(back.data(), (uint32_t)back.size(), out.data(), info.payloadBytes, nullptr, 0));
    EXPECT_EQ(text, back);

    // Too short to ever save 8 bytes.
    const ArchiveBytes tiny = {1, 1, 1, 1, 1};
    // The previous call left 8 in extra, so the 0 expected below has to be written by this one.
    out.assign(5, 0);
    EXPECT_EQ(5u, ExeArchiveBuildStoredForm(out.data(), tiny.data(), 5, &extra));
    EXPECT_EQ(0u, extra);
}

} // namespace ExeArchiveFormatTestLocal
