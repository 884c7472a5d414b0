// CmpDecompress over hand-assembled streams: every corner of the format that a
// decoder can get wrong, and bad input of every kind: each failure returns false
// with exactly one log line, and nothing is read or written out of bounds (the
// sanitizer build checks that).
#include "Tests/Base/Compress/CmpLogCapture.h"
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Fixtures/CompressAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <map>

namespace CmpDecompressTestLocal {

namespace {

const char* const CORRUPT = "CmpDecompress(): corrupt data";

// Lengths for symbols 0..n-1, all 0 but the ones named.
std::vector<uint8_t> Lengths(unsigned n, std::map<unsigned, uint8_t> set) {
    // A key in `set` must be below n, since it indexes the vector unchecked. Callers often pass
    // the highest coded symbol plus one as n: 'b' is 98, so a table ending at 'b' has n = 99.
    std::vector<uint8_t> l(n, 0);
    for (auto [s, len] : set)
        l[s] = len;
    return l;
}

// The fixed seed makes each call return the same 1000 bytes, so a case's `expected` can slice the
// very data that the test hands to the decoder. The case with offset 995 also depends on the size
// being exactly 1000.
Bytes OldData() {
    return CmpRandomBytes(1000, 4242);
}

// One row of the table: a stream to assemble, the output size to ask for, and the verdict.
struct StreamCase {
    const char* name;
    std::function<void(CCompressAssembler&)> build;
    // Must be larger than the assembled stream in bytes. An equal size would be taken as the
    // stored form and copied, and a smaller one refused before any symbol is decoded.
    uint32_t outputBytes;
    bool ok;
    // Null in the failing rows, so it may be called only after `ok` has been checked.
    std::function<Bytes()> expected; // when ok
    // True passes OldData() to the decoder; false passes no old data, even to a stream whose
    // method is delta.
    bool withOld = false;
};

Bytes Str(const char* s) {
    return Bytes(s, s + strlen(s));
}

// The text repeated to n bytes.
Bytes Pattern(const char* text, size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        b.push_back((uint8_t)text[i % strlen(text)]);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The range must lie inside b: from + count may not exceed b.size(), as nothing checks it.
Bytes Slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + from, b.begin() + from + count);
}

// Each builder must emit the parts in the order the decoder reads them: header, literal/length
// table, window table, delta table (method 1 only), total code, then the symbols. Header without a
// second argument gives minimum match lengths of 3 for window and 6 for delta, so the top length
// codes mean 258 and 261.
const StreamCase s_cases[] = {
    {"literals only, distance descriptions with N = 0",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(99, {{'a', 1}, {'b', 1}}));
         a.Table(COMPRESS_WINDOW, {});
         // Code 0 announces one unit of 4096 symbols, far more than the 64 literals here. Decoding
         // ends because the output is full.
         a.TotalCode(0);
         for (char c : Pattern("abba", 64))
             a.Literal(c);
     },
     64, true, [] { return Pattern("abba", 64); }},
    {"a one-symbol alphabet (N = 1) reads no bits",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'A', 2}, {'B', 2}, {284, 1}}));
         // The only distance symbol is 0, which means distance 1. If the decoder spent a bit on
         // it, the literal 'B' after the match would be read from the wrong position.
         a.Table(COMPRESS_WINDOW, {0});
         a.TotalCode(0);
         a.Literal('A');
         a.Window(258, 1);
         a.Literal('B');
     },
     260, true,
     [] {
         return Concat({Bytes(259, 'A'), Str("B")});
     }},
    {"all lengths 0 with N >= 2 gives symbol N-1 a 0-bit code",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'A', 2}, {'B', 2}, {'C', 2}, {284, 2}}));
         // Three lengths of 0 leave symbol 2 as the one with the 0-bit code, and symbol 2 means
         // distance 3. The match therefore repeats "ABC" 86 times, and the final 'B' shows that no
         // bits were lost.
         a.Table(COMPRESS_WINDOW, {0, 0, 0});
         a.TotalCode(0);
         a.Literal('A');
         a.Literal('B');
         a.Literal('C');
         a.Window(258, 3);
         a.Literal('B');
     },
     262, true,
     [] {
         return Concat({Pattern("ABC", 261), Str("B")});
     }},
    {"a literal/length alphabet of one symbol fills the output from no bits",
     [](CCompressAssembler& a) {
         a.Header(0);
         // Symbol 0 is a literal zero byte that costs nothing to read, so the input can never run
         // out; only the output size stops the loop, after 10 bytes.
         a.Table(COMPRESS_LIT_LEN, {0});
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(0);
     },
     10, true, [] { return Bytes(10, 0); }},
    {"length 258 at distance 1 repeats the last byte",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'x', 1}, {284, 1}}));
         a.Table(COMPRESS_WINDOW, {0});
         a.TotalCode(0);
         a.Literal('x');
         // The source overlaps the destination: each byte copied is the one just written. A block
         // copy that read its source ahead would pick up bytes not yet produced.
         a.Window(258, 1);
     },
     259, true, [] { return Bytes(259, 'x'); }},
    {"distance 32768 (code 29, all 13 extra bits) reaches the first byte of the window",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(257, {{'F', 2}, {'a', 1}, {256, 2}}));
         // With all 30 lengths 0, symbol 29 gets the 0-bit code, so only the 13 extra bits of the
         // distance are in the stream.
         a.Table(COMPRESS_WINDOW, Lengths(30, {}));
         // The case needs 1 + 32767 literals and a match, 32769 symbols, which is more than eight
         // units of 4096. Code 15 allows sixteen units, 65536 symbols, and keeps everything in one
         // block.
         a.TotalCode(15);
         a.Literal('F');
         for (int i = 0; i < 32767; ++i)
             a.Literal('a');
         // 32768 bytes are out by now, so the distance lands on offset 0 and the three bytes
         // copied are "Faa".
         a.Window(3, 32768);
     },
     32771, true,
     [] {
         return Concat({Str("F"), Bytes(32767, 'a'), Str("Faa")});
     }},
    {"a distance equal to the bytes output copies from the first byte",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'A', 2}, {'B', 2}, {256, 2}, {284, 2}}));
         a.Table(COMPRESS_WINDOW, Lengths(17, {{0, 1}, {16, 1}}));
         a.TotalCode(0);
         a.Literal('B');
         a.Literal('A');
         a.Window(258, 1);
         // 1 + 1 + 258 = 260 bytes are out, so distance 260 is the largest allowed and copies
         // "BAA" from offset 0.
         a.Window(3, 260);
     },
     263, true,
     [] {
         return Concat({Str("B"), Bytes(259, 'A'), Str("BAA")});
     }},
    {"a distance one larger than the bytes output fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'A', 2}, {'B', 2}, {256, 2}, {284, 2}}));
         a.Table(COMPRESS_WINDOW, Lengths(17, {{0, 1}, {16, 1}}));
         a.TotalCode(0);
         a.Literal('B');
         a.Literal('A');
         a.Window(258, 1);
         // Same tables and output size as the case above, with 260 bytes out. The match of 3 would
         // fit the output exactly, so the distance is the only thing left to refuse.
         a.Window(3, 261);
     },
     263, false, nullptr},
    {"a match running past the end of the output fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(285, {{'a', 1}, {284, 1}}));
         a.Table(COMPRESS_WINDOW, {0});
         a.TotalCode(0);
         a.Literal('a');
         a.Window(258, 1);
         // The first match brings the output to 259 bytes and leaves room for 41. The second match
         // is refused as a whole; it is not shortened to fit.
         a.Window(258, 1);
     },
     300, false, nullptr},
    {"a window match without window codes (N = 0) fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(257, {{'a', 1}, {256, 1}}));
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(0);
         a.Literal('a');
         // The bare length symbol is written without a distance, because the empty window table
         // has no code to write one with.
         a.Symbol(COMPRESS_LIT_LEN, 256);
     },
     100, false, nullptr},
    {"an over-subscribed code fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         // Three codes of 1 bit claim 3/2 of the code space, and only two such codes can exist.
         a.Table(COMPRESS_LIT_LEN, {1, 1, 1});
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(0);
     },
     100, false, nullptr},
    {"a code-length run passing below symbol 0 fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         // The raw value 97 packs a run of 4 with code length 1, as (4 - 1) * 32 + 1. Lengths are
         // filled from the highest symbol down, so with N = 3 the run covers symbols 2, 1 and 0
         // and has one left over.
         a.TableRaw(3, {(4 - 1) * 32 + 1});
     },
     100, false, nullptr},
    {"a description of more symbols than any alphabet fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(513, {{'a', 1}, {512, 1}}));
     },
     100, false, nullptr},
    {"symbol 285 in the plain alphabet fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         // The plain alphabet ends at 284 (256 literals and 29 lengths). In a delta stream the
         // same 285 is valid: it is the first delta length.
         a.Table(COMPRESS_LIT_LEN, Lengths(286, {{'a', 1}, {285, 1}}));
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(0);
         a.Literal('a');
         a.Symbol(COMPRESS_LIT_LEN, 285);
     },
     100, false, nullptr},
    {"symbol 314 in the delta alphabet fails",
     [](CCompressAssembler& a) {
         a.Header(1);
         // Delta lengths take 285 to 313, again 29 codes, so 314 is the first symbol past them.
         a.Table(COMPRESS_LIT_LEN, Lengths(315, {{'a', 1}, {314, 1}}));
         a.Table(COMPRESS_WINDOW, {});
         a.Table(COMPRESS_DELTA, {});
         a.TotalCode(0);
         a.Literal('a');
         a.Symbol(COMPRESS_LIT_LEN, 314);
     },
     100, false, nullptr, true},
    {"window code 30 fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(257, {{'a', 1}, {256, 1}}));
         // Codes 30 and 31 get one bit each, which makes a complete code. The table itself is well
         // formed, and what is wrong is the symbol: distances end at code 29.
         a.Table(COMPRESS_WINDOW, Lengths(32, {{30, 1}, {31, 1}}));
         a.TotalCode(0);
         a.Literal('a');
         a.Symbol(COMPRESS_LIT_LEN, 256);
         a.Symbol(COMPRESS_WINDOW, 30);
     },
     100, false, nullptr},
    {"window code 31 fails",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths(257, {{'a', 1}, {256, 1}}));
         a.Table(COMPRESS_WINDOW, Lengths(32, {{30, 1}, {31, 1}}));
         a.TotalCode(0);
         a.Literal('a');
         a.Symbol(COMPRESS_LIT_LEN, 256);
         a.Symbol(COMPRESS_WINDOW, 31);
     },
     100, false, nullptr},
    {"a delta offset of 0 coded as g = 1 copies from the cursor",
     [](CCompressAssembler& a) {
         a.Header(1);
         a.Table(COMPRESS_LIT_LEN, Lengths(314, {{'z', 1}, {313, 1}}));
         a.Table(COMPRESS_WINDOW, {});
         // Symbol 1 gets the 0-bit code. An odd g means a negative offset, here with magnitude 0,
         // so it must act just like +0. The literal 'z' has moved the cursor to 1, which is why
         // the copy starts at old byte 1.
         a.Table(COMPRESS_DELTA, {0, 0});
         a.TotalCode(0);
         a.Literal('z');
         a.Delta(261, 0);
     },
     262, true,
     [] {
         return Concat({Str("z"), Slice(OldData(), 1, 261)});
     },
     true},
    {"a delta source 261 bytes from the previous one re-aligns the cursor",
     [](CCompressAssembler& a) {
         a.Header(1);
         // All 314 lengths are 0, so symbol 313 (a delta match of 261 bytes) costs no bits.
         a.Table(COMPRESS_LIT_LEN, Lengths(314, {}));
         a.Table(COMPRESS_WINDOW, {});
         a.Table(COMPRESS_DELTA, Lengths(2 * CCompressAssembler::DistanceCode(261) + 1, {{1, 1}, {32, 1}}));
         a.TotalCode(0);
         // The source is 0 + 261, and the previous source starts as 0, so they are 261 apart, the
         // last value that still re-aligns. The cursor becomes 261 + 261 = 522, and the next
         // match, at offset 0, reads from 522.
         a.Delta(261, 261);
         a.Delta(261, 0);
     },
     522, true,
     [] {
         return Concat({Slice(OldData(), 261, 261), Slice(OldData(), 522, 261)});
     },
     true},
    {"a delta source 262 bytes from the previous one leaves the cursor with the output",
     [](CCompressAssembler& a) {
         a.Header(1);
         a.Table(COMPRESS_LIT_LEN, Lengths(314, {}));
         a.Table(COMPRESS_WINDOW, {});
         a.Table(COMPRESS_DELTA, Lengths(2 * CCompressAssembler::DistanceCode(262) + 1, {{1, 1}, {32, 1}}));
         a.TotalCode(0);
         // One byte further apart than the limit, so the cursor advances only by the match length,
         // to 261. The second match then reads from 261, not from 262 + 261 = 523.
         a.Delta(261, 262);
         a.Delta(261, 0);
     },
     522, true,
     [] {
         return Concat({Slice(OldData(), 262, 261), Slice(OldData(), 261, 261)});
     },
     true},
    {"a negative delta offset reaching before the old data fails",
     [](CCompressAssembler& a) {
         a.Header(1);
         a.Table(COMPRESS_LIT_LEN, Lengths(286, {{285, 0}}));
         a.Table(COMPRESS_WINDOW, {});
         // Symbol 3 has the 0-bit code: distance code 1 with the sign bit set, or -1. With the
         // cursor at 0 the source is -1.
         a.Table(COMPRESS_DELTA, {0, 0, 0, 0});
         a.TotalCode(0);
         a.Delta(6, -1);
     },
     100, false, nullptr, true},
    {"a delta match running past the end of the old data fails",
     [](CCompressAssembler& a) {
         a.Header(1);
         a.Table(COMPRESS_LIT_LEN, Lengths(286, {{285, 0}}));
         a.Table(COMPRESS_WINDOW, {});
         // N is chosen so that the last symbol, the one with the 0-bit code, is the positive form
         // of the distance code for 995. The match would end at 995 + 6 = 1001, one byte past the
         // 1000 of old data.
         a.Table(COMPRESS_DELTA, Lengths(2 * CCompressAssembler::DistanceCode(995) + 1, {}));
         a.TotalCode(0);
         a.Delta(6, 995);
     },
     100, false, nullptr, true},
    {"a delta match with no old data fails",
     [](CCompressAssembler& a) {
         a.Header(1);
         a.Table(COMPRESS_LIT_LEN, Lengths(286, {{285, 0}}));
         a.Table(COMPRESS_WINDOW, {});
         a.Table(COMPRESS_DELTA, {0, 0});
         a.TotalCode(0);
         // Offset 0 is in range for a buffer with content; with 0 old bytes even a match of 6 at
         // source 0 reaches too far.
         a.Delta(6, 0);
     },
     100, false, nullptr, false},
    {"the last block's totalCode may promise more symbols than the output takes",
     [](CCompressAssembler& a) {
         a.Header(0);
         a.Table(COMPRESS_LIT_LEN, Lengths('r' + 1, {{'q', 1}, {'r', 1}}));
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(15);
         for (char c : Pattern("qrrqq", 100))
             a.Literal(c);
     },
     100, true, [] { return Pattern("qrrqq", 100); }},
    {"blocks follow each other with tables of their own",
     [](CCompressAssembler& a) {
         a.Header(0, 3); // window minimum 4
         a.Table(COMPRESS_LIT_LEN, Lengths('b' + 1, {{'a', 1}, {'b', 1}}));
         a.Table(COMPRESS_WINDOW, {});
         a.TotalCode(0);
         // Exactly 4096 literals use up the first block's one unit, so the decoder must read new
         // tables next. One literal fewer and the tables would be decoded as symbols.
         for (int i = 0; i < 4096; ++i)
             a.Literal(i % 3 ? 'a' : 'b');
         a.Table(COMPRESS_LIT_LEN, Lengths(257, {{'c', 1}, {256, 1}}));
         a.Table(COMPRESS_WINDOW, {0, 0, 0});
         a.TotalCode(0);
         a.Literal('c');
         // The length equals the raised minimum of 4, so it is symbol 256 with no extra. Distance
         // 3 from position 4097 starts at 4094, inside the first block: the window carries over
         // from block to block.
         a.Window(4, 3, 4);
     },
     4096 + 5, true,
     [] {
         Bytes b;
         for (int i = 0; i < 4096; ++i)
             b.push_back(i % 3 ? 'a' : 'b');
         b.push_back('c');
         b.push_back(b[4096 - 2]);
         b.push_back(b[4096 - 1]);
         b.push_back('c');
         // The fourth byte lies beyond the three already out, so it repeats the first byte that
         // this match wrote, at 4097.
         b.push_back(b[4096 + 1]);
         return b;
     }},
};

class CmpDecompressStreams : public ::testing::TestWithParam<StreamCase> {};

} // namespace

TEST_P(CmpDecompressStreams, DecodeOrFailWithOneLogLine) {
    const StreamCase& c = GetParam();
    CCompressAssembler a;
    c.build(a);
    Bytes stream = a.Finish();
    ASSERT_LT(stream.size(), c.outputBytes) << "a coded stream is shorter than its output";
    Bytes old = OldData();
    Bytes out;
    CmpLogCapture log;
    // Captures assertions during the call, so that a corrupt stream is shown to end in a log line
    // and a false return, not in an assertion.
    AssertCapture asserts;
    bool ok = CmpUnpack(stream, c.outputBytes, &out, c.withOld ? &old : nullptr);
    EXPECT_EQ(c.ok, ok);
    EXPECT_TRUE(asserts.Reports().empty());
    if (c.ok) {
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_TRUE(out == c.expected());
    } else {
        EXPECT_EQ(std::vector<std::string>{CORRUPT}, log.Lines());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CmpDecompressStreams, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores. Two cases
                             // whose names differ only in punctuation would get the same name,
                             // which the test library rejects. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(CmpDecompress, StoredBufferIsCopiedWhateverItsFirstWordSays) {
    // Equal compressed and output sizes alone mark the stored form. Read as a coded stream, these
    // bytes would give method 15 and be refused.
    const Bytes stored = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    Bytes out;
    CmpLogCapture log;
    ASSERT_TRUE(CmpUnpack(stored, stored.size(), &out));
    EXPECT_TRUE(out == stored);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0)) << "0 compressed bytes for 0 output bytes";
}

TEST(CmpDecompress, MethodNibblesTwoToFifteenFail) {
    for (unsigned method = 2; method <= 15; ++method) {
        CCompressAssembler a;
        a.Bits(method, 4);
        // The padding brings the stream to 4 + 30 + 30 = 64 bits, two whole words. At 8 bytes it
        // stays below the 16 bytes of output, so it is not taken as stored.
        a.Bits(0, 30);
        a.Bits(0, 30);
        Bytes out;
        CmpLogCapture log;
        EXPECT_FALSE(CmpUnpack(a.Finish(), 16, &out)) << method;
        EXPECT_EQ(std::vector<std::string>{CORRUPT}, log.Lines()) << method;
    }
}

// Sizes come from the wire: a compressed size above the output size is corrupt
// data, reported softly, never an assertion.
TEST(CmpDecompress, CompressedSizeAboveOutputSizeIsCorruptData) {
    const Bytes text = CmpText(4000, 1);
    const Bytes packed = CmpPack(text);
    ASSERT_LT(packed.size(), text.size());
    // The list stops one below the packed size, because at the packed size itself the data would
    // be copied as stored.
    for (uint32_t outputBytes : {0u, 1u, (uint32_t)packed.size() - 1}) {
        // The extra byte is a guard holding 0xAB, and it also gives an output of 0 bytes a real
        // pointer.
        Bytes out(outputBytes + 1, 0xAB);
        CmpLogCapture log;
        AssertCapture asserts;
        EXPECT_FALSE(CmpDecompress(out.data(), outputBytes, packed.data(), (uint32_t)packed.size(), nullptr, 0));
        EXPECT_TRUE(asserts.Reports().empty());
        EXPECT_EQ(std::vector<std::string>{CORRUPT}, log.Lines());
        EXPECT_EQ(0xAB, out[outputBytes]) << "nothing written past the output";
    }
}

TEST(CmpDecompress, NullPointersWithSizesAreAssertions) {
    // A null pointer with a nonzero size is a mistake in the calling code, not bad data, so it
    // asserts where a corrupt stream returns false. Each call below breaks one of the three
    // pointer rules.
    uint8_t buf[8] = {};
    EXPECT_ASSERT_DEATH(CmpDecompress(nullptr, 8, buf, 4, nullptr, 0), "outputData || !outputBytes");
    EXPECT_ASSERT_DEATH(CmpDecompress(buf, 8, nullptr, 4, nullptr, 0), "compressedData || !compressedBytes");
    EXPECT_ASSERT_DEATH(CmpDecompress(buf, 8, buf, 4, nullptr, 4), "oldSourceData || !oldSourceBytes");
}

TEST(CmpDecompress, TrailingBytesBeyondTheLastWordAreNeverRead) {
    const Bytes text = CmpText(5000, 2);
    const Bytes packed = CmpPack(text);
    // The reader takes whole 4-byte words, so up to 3 extra bytes never form another word. The
    // padded size is still well below the text size, so the stream remains a coded one.
    for (size_t extra = 1; extra <= 3; ++extra) {
        Bytes padded = packed;
        padded.insert(padded.end(), extra, 0xEE);
        Bytes out;
        ASSERT_TRUE(CmpUnpack(padded, text.size(), &out)) << extra;
        EXPECT_TRUE(out == text) << extra;
    }
}

// Cut or damaged streams of both forms: whatever they decode to, the decoder stays
// within its buffers (the sanitizers watch), fails with one line or succeeds.
TEST(CmpDecompress, TruncatedAndDamagedStreamsFailSoftly) {
    const Bytes old = CmpText(6000, 3);
    const Bytes now = CmpEdit(old, 5, 4);
    const Bytes plain = CmpPack(now);
    const Bytes delta = CmpPack(now, &old);
    // Both must be coded, not stored: damage to a stored buffer would simply be copied and the
    // decoder never exercised.
    ASSERT_LT(plain.size(), now.size());
    ASSERT_LT(delta.size(), now.size());
    std::mt19937 rng(5);
    for (const Bytes* stream : {&plain, &delta}) {
        const Bytes* oldData = stream == &delta ? &old : nullptr;
        // The step grows with the cut: every length up to 16, then 18, 20 and so on, about a
        // sixteenth further each time. Short cuts, which end in the header or the tables, are thus
        // tested most densely.
        for (size_t cut = 0; cut < stream->size(); cut += 1 + cut / 16) {
            Bytes damaged(stream->begin(), stream->begin() + cut);
            Bytes out;
            CmpLogCapture log;
            bool ok = CmpUnpack(damaged, now.size(), &out, oldData);
            // Damage can still decode to the end with wrong bytes, so the output is not compared.
            // What must hold is that a refusal logs one line and a success none.
            EXPECT_EQ(ok ? 0u : 1u, log.Lines().size());
        }
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = *stream;
            damaged[rng() % damaged.size()] ^= (uint8_t)(1u << (rng() % 8));
            Bytes out;
            CmpLogCapture log;
            bool ok = CmpUnpack(damaged, now.size(), &out, oldData);
            EXPECT_EQ(ok ? 0u : 1u, log.Lines().size());
        }
    }
}

// An output size comes from outside (an archive trailer, a server): the bound of the
// compressed size says what the stream could ever fill. The widest stream the format
// allows stays inside it and decodes; one byte more is refused before anything is
// written, so a tiny stream cannot make its caller fill, or allocate, a large buffer.
TEST(CmpDecompressBound, TheWidestStreamFitsAndOneByteMoreIsRefusedUnwritten) {
    uint32_t widest = 0;
    const Bytes coded = CompressWidestStream(&widest);
    ASSERT_EQ(36u, coded.size());
    const uint64_t bound = CmpDecompressBound((uint32_t)coded.size());
    ASSERT_GE(bound, widest);
    // Keeps the buffer of bound + 1 bytes allocated below to a modest size, and its length well
    // within 32 bits.
    ASSERT_LT(bound, (uint64_t)64 << 20);

    // The stream decodes to zeros, so the 0xAA fill reveals any byte that the decoder left
    // unwritten.
    Bytes out(widest, 0xAA);
    CmpLogCapture log;
    ASSERT_TRUE(CmpDecompress(out.data(), widest, coded.data(), (uint32_t)coded.size(), nullptr, 0));
    EXPECT_EQ(out.end(), std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_TRUE(log.Lines().empty());

    // Here the fill works the other way round: each byte must still be 0xAA after the refusal. The
    // log is shared with the successful call above, which added nothing, so exactly one line is
    // expected.
    Bytes above(bound + 1, 0xAA);
    EXPECT_FALSE(CmpDecompress(above.data(), (uint32_t)above.size(), coded.data(), (uint32_t)coded.size(), nullptr, 0));
    EXPECT_EQ(std::vector<std::string>{CORRUPT}, log.Lines());
    EXPECT_EQ(above.end(), std::find_if(above.begin(), above.end(), [](uint8_t b) { return b != 0xAA; }))
        << "the refused stream wrote into the output";
}

TEST(CmpDecompressBound, SmallBuffersPromiseLittleAndTheEncodersStreamsAlwaysFit) {
    // Fewer than 4 bytes hold no whole word: only the stored form is possible.
    for (uint32_t size : {0u, 1u, 2u, 3u})
        EXPECT_EQ(size, CmpDecompressBound(size)) << size;
    uint64_t previous = 0;
    // The largest 32-bit size is included because its bound must exceed that of 100000 and be no
    // less than the size itself; a bound that wrapped around in 32 bits would fail here.
    for (uint32_t size : {4u, 8u, 36u, 64u, 1000u, 100000u, 0xFFFFFFFFu}) {
        const uint64_t bound = CmpDecompressBound(size);
        EXPECT_GE(bound, size) << size;
        EXPECT_GT(bound, previous) << size;
        previous = bound;
    }
    EXPECT_LT(CmpDecompressBound(64), (uint64_t)1 << 30) << "a tiny stream cannot ask for a gigabyte";
    // The encoder's most compressible inputs decode to sizes far inside the bound.
    for (size_t size : {(size_t)4096, (size_t)1 << 20, (size_t)16 << 20}) {
        const Bytes zeros(size, 0);
        const Bytes packed = CmpPack(zeros);
        ASSERT_LT(packed.size(), zeros.size());
        // The decoder refuses any coded stream whose output size is above the bound, so a bound
        // set too low would reject the encoder's own output. Zeros up to 16 MiB press on this
        // hardest.
        EXPECT_GE(CmpDecompressBound((uint32_t)packed.size()), size) << size;
        Bytes out;
        ASSERT_TRUE(CmpUnpack(packed, size, &out)) << size;
        EXPECT_TRUE(out == zeros) << size;
    }
}

} // namespace CmpDecompressTestLocal
