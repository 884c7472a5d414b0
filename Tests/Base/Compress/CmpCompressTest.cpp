// CmpCompress: the encoder's choices, read back from its streams with the test
// side's own reader: what is stored, when the delta form is used, matches and
// their tie rules, table descriptions, block ends, and the delta cursor.
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Fixtures/CompressAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace CmpCompressTestLocal {

namespace {

// A de Bruijn sequence over 'a'..'h': 512 bytes in which no three bytes repeat,
// so the window finds no match, while the 8-letter alphabet still codes well.
Bytes NoRepeatedTriples() {
    const unsigned k = 8, n = 3;
    std::vector<unsigned> a(k * n, 0);
    Bytes seq;
    std::function<void(unsigned, unsigned)> db = [&](unsigned t, unsigned p) {
        if (t > n) {
            if (n % p == 0)
                for (unsigned j = 1; j <= p; ++j)
                    seq.push_back((uint8_t)('a' + a[j]));
        } else {
            a[t] = a[t - p];
            db(t + 1, p);
            for (unsigned j = a[t - p] + 1; j < k; ++j) {
                a[t] = j;
                db(t + 1, t);
            }
        }
    };
    db(1, 1);
    return seq;
}

CompressListing ListCoded(const Bytes& source, const Bytes* old = nullptr) {
    Bytes packed = CmpPack(source, old);
    EXPECT_LT(packed.size(), source.size()) << "expected a coded result";
    Bytes back;
    EXPECT_TRUE(CmpUnpack(packed, source.size(), &back, old));
    EXPECT_TRUE(back == source);
    CompressListing listing = CompressList(packed, source.size());
    EXPECT_TRUE(listing.ok) << listing.error;
    return listing;
}

std::vector<CompressSymbol> AllSymbols(const CompressListing& listing) {
    std::vector<CompressSymbol> all;
    for (const auto& b : listing.blocks)
        all.insert(all.end(), b.symbols.begin(), b.symbols.end());
    return all;
}

bool IsMatch(const CompressSymbol& s) {
    return s.kind != CompressSymbol::LITERAL;
}

} // namespace

TEST(CmpCompress, SourcesOfFourBytesOrLessAreStored) {
    for (size_t n = 0; n <= 4; ++n) {
        Bytes source(n, 'a');
        Bytes out(n + 1, 0xEE);
        uint32_t bytes = 12345;
        CmpCompress(out.data(), &bytes, source.data(), (uint32_t)n, nullptr, 0, 0);
        EXPECT_EQ(n, bytes);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), out.begin()));
        EXPECT_EQ(0xEE, out[n]) << "nothing written past the source's size";
    }
}

TEST(CmpCompress, DataThatDoesNotShrinkByFourBytesIsStored) {
    // Random data codes to more than its size: the coding runs past the output's
    // capacity and the result is the source itself.
    for (size_t n : {5u, 64u, 1000u, 70000u}) {
        const Bytes noise = CmpRandomBytes(n, (uint32_t)n);
        Bytes packed = CmpPack(noise);
        EXPECT_TRUE(packed == noise) << n;
    }
}

TEST(CmpCompress, DeltaFormOnlyWhenTheSizesAreWithinAFactorOfTwo) {
    const Bytes old = CmpText(100, 1);
    Bytes twice = old;
    twice.insert(twice.end(), old.begin(), old.end());
    EXPECT_EQ(1u, ListCoded(twice, &old).method) << "100 old bytes, 200 new";
    Bytes more = twice;
    more.push_back('x');
    EXPECT_EQ(0u, ListCoded(more, &old).method) << "100 old bytes, 201 new";
    EXPECT_EQ(0u, ListCoded(twice).method) << "no old data";
}

TEST(CmpCompress, OneRepeatedByteIsALiteralThenLongestMatchesAtDistanceOne) {
    const Bytes run(1 + 258 * 20, 'q');
    const auto symbols = AllSymbols(ListCoded(run));
    ASSERT_EQ(21u, symbols.size());
    EXPECT_EQ(CompressSymbol::LITERAL, symbols[0].kind);
    EXPECT_EQ((unsigned)'q', symbols[0].value);
    for (size_t i = 1; i < symbols.size(); ++i) {
        EXPECT_EQ(CompressSymbol::WINDOW, symbols[i].kind);
        EXPECT_EQ(258u, symbols[i].value);
        EXPECT_EQ(1, symbols[i].distance);
    }
}

TEST(CmpCompress, LiteralOnlyBlockDescribesTheDistancesWithNZero) {
    const CompressListing listing = ListCoded(NoRepeatedTriples());
    ASSERT_EQ(1u, listing.blocks.size());
    for (const auto& s : listing.blocks[0].symbols)
        ASSERT_EQ(CompressSymbol::LITERAL, s.kind);
    EXPECT_EQ(0u, listing.blocks[0].tables[COMPRESS_WINDOW].n);
}

TEST(CmpCompress, OneDistanceCodeIsAZeroBitCodeDescribedWithNEqualDPlusOne) {
    Bytes twice = NoRepeatedTriples();
    const size_t half = twice.size();
    twice.insert(twice.end(), twice.begin(), twice.end());
    const CompressListing listing = ListCoded(twice);
    ASSERT_EQ(1u, listing.blocks.size());
    const unsigned d = CCompressAssembler::DistanceCode((uint32_t)half - 1);
    bool sawMatch = false;
    for (const auto& s : listing.blocks[0].symbols)
        if (IsMatch(s)) {
            EXPECT_EQ((int64_t)half, s.distance);
            sawMatch = true;
        }
    EXPECT_TRUE(sawMatch);
    const CompressTableListing& window = listing.blocks[0].tables[COMPRESS_WINDOW];
    EXPECT_EQ(d + 1, window.n);
    EXPECT_EQ(std::vector<uint8_t>(d + 1, 0), window.lengths);
}

TEST(CmpCompress, DenseMatchesEndABlockAtEach4096Symbols) {
    const Bytes run(1 + 258 * 10000, 'r');
    const CompressListing listing = ListCoded(run);
    ASSERT_EQ(3u, listing.blocks.size());
    EXPECT_EQ(4096u, listing.blocks[0].symbols.size());
    EXPECT_EQ(0u, listing.blocks[0].totalCode);
    EXPECT_EQ(4096u, listing.blocks[1].symbols.size());
    EXPECT_EQ(10001u - 8192u, listing.blocks[2].symbols.size());
}

TEST(CmpCompress, SparseMatchesFillBlocksOf65536Symbols) {
    // Bytes from a 128-value alphabet: Huffman coding pays, 3-byte repeats are rare.
    Bytes data = CmpRandomBytes(200000, 31);
    for (auto& b : data)
        b &= 0x7F;
    const CompressListing listing = ListCoded(data);
    ASSERT_GE(listing.blocks.size(), 2u);
    EXPECT_EQ(65536u, listing.blocks[0].symbols.size());
    EXPECT_EQ(15u, listing.blocks[0].totalCode);
}

// Each block but the last ends at the first multiple of 4096 symbols where it holds
// 65536 symbols or 2m - (m at the previous check) reaches 5120, m being its matches.
TEST(CmpCompress, BlocksEndWhereTheRuleSays) {
    Bytes mixed = CmpText(300000, 41);
    Bytes noise = CmpRandomBytes(100000, 42);
    for (auto& b : noise)
        b &= 0x3F;
    mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
    const CompressListing listing = ListCoded(mixed);
    ASSERT_GE(listing.blocks.size(), 3u);
    for (size_t i = 0; i + 1 < listing.blocks.size(); ++i) {
        const auto& symbols = listing.blocks[i].symbols;
        uint32_t matches = 0, atCheck = 0, closeAt = 0;
        for (uint32_t n = 1; n <= symbols.size() && !closeAt; ++n) {
            matches += IsMatch(symbols[n - 1]);
            if (n % 4096)
                continue;
            if (n == 65536 || 2 * matches - atCheck >= 5120)
                closeAt = n;
            atCheck = matches;
        }
        EXPECT_EQ(closeAt, symbols.size()) << "block " << i;
        EXPECT_EQ((symbols.size() + 4095) / 4096 - 1, listing.blocks[i].totalCode);
    }
}

TEST(CmpCompress, EqualWindowAndDeltaLengthsChooseTheWindow) {
    const Bytes sequence = NoRepeatedTriples();
    const Bytes piece(sequence.begin(), sequence.begin() + 64);
    Bytes now = piece;
    now.insert(now.end(), piece.begin(), piece.end());
    Bytes old = piece;
    old.insert(old.end(), 36, 'Z');
    const auto symbols = AllSymbols(ListCoded(now, &old));
    ASSERT_EQ(2u, symbols.size());
    EXPECT_EQ(CompressSymbol::DELTA, symbols[0].kind);
    EXPECT_EQ(64u, symbols[0].value);
    EXPECT_EQ(0, symbols[0].distance);
    EXPECT_EQ(CompressSymbol::WINDOW, symbols[1].kind) << "delta and window both reach 64 bytes";
    EXPECT_EQ(64u, symbols[1].value);
    EXPECT_EQ(64, symbols[1].distance);
}

// The second match's offset is taken against the cursor as the decoder keeps it:
// re-aligned to the end of the first run when the first source lies at most 261
// bytes from the previous source (0 at the start), else moved with the output.
TEST(CmpCompress, DeltaOffsetsFollowTheDecodersCursor) {
    const Bytes old = CmpRandomBytes(2000, 51);
    const Bytes filler = CmpText(960, 52);
    struct {
        uint32_t firstSource;
        int64_t secondOffset;
    } cases[] = {{261, 600 - (261 + 20)}, {262, 600 - 20}};
    for (const auto& c : cases) {
        Bytes now(old.begin() + c.firstSource, old.begin() + c.firstSource + 20);
        now.insert(now.end(), old.begin() + 600, old.begin() + 620);
        now.insert(now.end(), filler.begin(), filler.end());
        const auto symbols = AllSymbols(ListCoded(now, &old));
        ASSERT_GE(symbols.size(), 2u);
        EXPECT_EQ(CompressSymbol::DELTA, symbols[0].kind);
        EXPECT_EQ(20u, symbols[0].value);
        EXPECT_EQ((int64_t)c.firstSource, symbols[0].distance);
        EXPECT_EQ(CompressSymbol::DELTA, symbols[1].kind);
        EXPECT_EQ(20u, symbols[1].value);
        EXPECT_EQ(c.secondOffset, symbols[1].distance) << "first source " << c.firstSource;
    }
}

TEST(CmpCompress, FlagsMustBeZero) {
    Bytes source(16, 'a'), out(16);
    uint32_t bytes = 0;
    EXPECT_ASSERT_DEATH(CmpCompress(out.data(), &bytes, source.data(), 16, nullptr, 0, 1), "!flags");
}

} // namespace CmpCompressTestLocal
