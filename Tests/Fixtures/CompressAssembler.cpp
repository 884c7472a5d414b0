// CompressAssembler: the test side's own writer and reader of the compressed
// stream, kept apart from the module so that each checks the other.
#include "Tests/Fixtures/CompressAssembler.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// The fixed code over the 256 code-length symbols: length -> symbols; the other
// symbols have 16 bits.
const std::map<unsigned, std::vector<unsigned>> s_fixedGroups = {
    {3, {8, 9, 10}},
    {4, {0, 7, 11, 12}},
    {5, {6, 41, 42, 224}},
    {6, {4, 5, 32, 40, 43, 44, 64, 74}},
    {7, {3, 13, 37, 38, 39, 72, 73}},
    {8, {36, 71, 75, 76, 105, 106}},
    {9, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}},
    {10, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}},
    {11, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}},
    {12, {131, 134, 166, 167, 199, 202, 231}},
    {13, {34, 46, 140, 196, 228, 230}},
    {14, {78, 109, 198, 236}},
    {15, {15, 16, 17, 141, 171, 172, 204, 234}},
};

// Turns s_fixedGroups into one length per symbol. A symbol that no group names keeps the initial
// 16.
std::vector<uint8_t> FixedLengths() {
    std::vector<uint8_t> lengths(256, 16);
    for (const auto& [len, symbols] : s_fixedGroups)
        for (unsigned s : symbols)
            lengths[s] = (uint8_t)len;
    return lengths;
}

// The present flag tells a real 0-bit code from a symbol without a code, since bits is 0 in both
// cases.
struct CodeOf {
    unsigned bits;
    uint32_t value;
    bool present;
};

// Code values: lengths ascending, d = 1 at length 1, symbols ascending take d, d-1, ...,
// d = 2d + 1 after each length. A single 0-bit code is marked present with 0 bits.
std::vector<CodeOf> AssignCodes(const std::vector<uint8_t>& lengths, int zeroLengthSymbol) {
    std::vector<CodeOf> codes(lengths.size(), CodeOf{0, 0, false});
    if (zeroLengthSymbol >= 0) {
        codes[zeroLengthSymbol] = {0, 0, true};
        return codes;
    }
    // Lengths {1, 2, 2} give symbol 0 the code 1 and leave d at 0, so length 2 starts at 1: symbol
    // 1 gets 01 and symbol 2 gets 00. The code is then complete and d stays at -1, because 2 * -1
    // + 1 is -1. With no codes at all d ends at 2^32 - 1, so it needs a signed type wider than 32
    // bits.
    int64_t d = 1;
    for (unsigned len = 1; len <= 31; ++len) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len)
                codes[s] = {len, (uint32_t)d--, true};
        d = 2 * d + 1;
    }
    return codes;
}

const std::vector<CodeOf>& FixedCodes() {
    static const std::vector<CodeOf> codes = AssignCodes(FixedLengths(), -1);
    return codes;
}

// Picks the symbol for the 0-bit code: the last one when all lengths are 0, so 285 zero lengths
// pick symbol 284. A result of -1 makes AssignCodes go by the lengths.
int ZeroLengthSymbol(const std::vector<uint8_t>& lengths) {
    if (lengths.empty())
        return -1;
    if (std::all_of(lengths.begin(), lengths.end(), [](uint8_t l) { return l == 0; }))
        return (int)lengths.size() - 1;
    return -1;
}

// ---- the reader ------------------------------------------------------------------
class Reader {
public:
    // Bytes form little-endian 32-bit words, while Bit takes each word from its top bit down. One
    // to three bytes after the last whole word are ignored.
    explicit Reader(const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            m_words.push_back((uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
                              (uint32_t)bytes[i + 3] << 24);
    }
    unsigned Bit() {
        size_t w = m_pos / 32;
        // Past the last word every bit reads as 0 and the position still advances, so a short
        // stream is not reported here.
        unsigned b = w < m_words.size() ? (m_words[w] >> (31 - m_pos % 32)) & 1 : 0;
        ++m_pos;
        return b;
    }
    uint32_t Read(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 1) | Bit();
        return v;
    }
    // Bit by bit against a code table; -1 when nothing matches within 31 bits.
    int Decode(const std::vector<CodeOf>& codes) {
        // A 0-bit code matches before any bit is read, so the position must not move for it.
        for (size_t s = 0; s < codes.size(); ++s)
            if (codes[s].present && codes[s].bits == 0)
                return (int)s;
        uint32_t v = 0;
        for (unsigned len = 1; len <= 31; ++len) {
            v = (v << 1) | Bit();
            for (size_t s = 0; s < codes.size(); ++s)
                if (codes[s].present && codes[s].bits == len && codes[s].value == v)
                    return (int)s;
        }
        return -1;
    }

private:
    std::vector<uint32_t> m_words;
    size_t m_pos = 0;
};

// Reads one table description and derives its codes. It returns false when no fixed code matches
// or a run goes past symbol 0. With n = 0 there are no runs and no codes, so a later Decode with
// this table returns -1.
bool ReadTable(Reader& r, CompressTableListing* table, std::vector<CodeOf>* codes) {
    table->n = r.Read(16);
    table->lengths.assign(table->n, 0);
    unsigned remaining = table->n;
    while (remaining > 0) {
        int v = r.Decode(FixedCodes());
        if (v < 0)
            return false;
        // A fixed symbol packs run and length: 41 is a run of 2 symbols of length 9, and 224 is a
        // run of 8 of length 0.
        unsigned run = (unsigned)v / 32 + 1, len = (unsigned)v % 32;
        if (run > remaining)
            return false;
        for (unsigned i = 0; i < run; ++i)
            table->lengths[remaining - 1 - i] = (uint8_t)len;
        remaining -= run;
    }
    *codes = AssignCodes(table->lengths, ZeroLengthSymbol(table->lengths));
    return true;
}

} // namespace

void CCompressAssembler::Bits(uint32_t value, unsigned n) {
    // Going from bit n - 1 down to 0 keeps fields in reading order even when one straddles two
    // words. With n = 0 nothing is written.
    for (unsigned i = n; i-- > 0;) {
        m_acc = (m_acc << 1) | ((value >> i) & 1);
        if (++m_accBits == 32) {
            m_words.push_back((uint32_t)m_acc);
            m_acc = 0;
            m_accBits = 0;
        }
    }
}

void CCompressAssembler::Header(unsigned method, unsigned windowMinMinus1, unsigned deltaMinMinus1) {
    Bits(method, 4);
    Bits(windowMinMinus1, 4);
    if (method == 1)
        Bits(deltaMinMinus1, 4);
}

void CCompressAssembler::Table(CompressAlphabet alphabet, const std::vector<uint8_t>& lengths) {
    Bits((uint32_t)lengths.size(), 16);
    size_t s = lengths.size();
    while (s > 0) {
        // Greedy runs keep the description short: 285 zero lengths become 35 runs of 8 (symbol
        // 224) and one run of 5 (symbol 128). Lengths must stay below 32, or the index below would
        // name a different run.
        unsigned len = lengths[s - 1], run = 1;
        while (run < 8 && s - run > 0 && lengths[s - 1 - run] == len)
            ++run;
        const CodeOf& c = FixedCodes()[(run - 1) * 32 + len];
        Bits(c.value, c.bits);
        s -= run;
    }
    std::vector<CodeOf> codes = AssignCodes(lengths, ZeroLengthSymbol(lengths));
    // The new codes replace those of the previous table for this alphabet, so Symbol works with
    // the latest Table call.
    m_codes[alphabet].assign(codes.size(), Code{});
    for (size_t i = 0; i < codes.size(); ++i)
        m_codes[alphabet][i] = {codes[i].present, codes[i].bits, codes[i].value};
}

void CCompressAssembler::TableRaw(unsigned n, const std::vector<unsigned>& codeLengthSymbols) {
    // The runs are not checked against n. Only stream bits are written, and m_codes is not
    // touched. Each symbol must be below 256.
    Bits(n, 16);
    for (unsigned v : codeLengthSymbols)
        Bits(FixedCodes()[v].value, FixedCodes()[v].bits);
}

void CCompressAssembler::Symbol(CompressAlphabet alphabet, unsigned symbol) {
    const std::vector<Code>& codes = m_codes[alphabet];
    if (symbol >= codes.size() || !codes[symbol].present)
        abort(); // a test asked for a symbol its own table does not code
    Bits(codes[symbol].value, codes[symbol].bits);
}

void CCompressAssembler::Window(unsigned length, uint32_t distance, unsigned windowMin) {
    // The length minus the minimum must lie in 0..255. Length 20 with minimum 3 gives v = 17, code
    // 12 (base 16), symbol 268 and the value 1 in 2 extra bits. Distance 100 is coded as 99: code
    // 13 (base 96) and the value 3 in 5 extra bits.
    unsigned v = length - windowMin, k = LengthCode(v);
    Symbol(COMPRESS_LIT_LEN, 256 + k);
    Bits(v - LengthBase(k), LengthExtraBits(k));
    unsigned d = DistanceCode(distance - 1);
    Symbol(COMPRESS_WINDOW, d);
    Bits(distance - 1 - DistanceBase(d), DistanceExtraBits(d));
}

void CCompressAssembler::Delta(unsigned length, int32_t offset, unsigned deltaMin) {
    unsigned v = length - deltaMin, k = LengthCode(v);
    Symbol(COMPRESS_LIT_LEN, 285 + k);
    Bits(v - LengthBase(k), LengthExtraBits(k));
    // Widening to 64 bits before negating keeps the most negative offset from overflowing.
    uint32_t magnitude = offset <= 0 ? (uint32_t)(-(int64_t)offset) : (uint32_t)offset;
    unsigned m = DistanceCode(magnitude);
    // The low bit of the symbol carries the sign: offset 5 has magnitude code 4 and gives symbol
    // 8, offset -5 gives symbol 9.
    Symbol(COMPRESS_DELTA, 2 * m + (offset <= 0 ? 1 : 0));
    Bits(magnitude - DistanceBase(m), DistanceExtraBits(m));
}

std::vector<uint8_t> CCompressAssembler::Finish() const {
    // Works on a copy and leaves the accumulator alone, so more can be written after a call.
    std::vector<uint32_t> words = m_words;
    // The leftover bits move to the top of the last word, where a reader starts: 4 pending bits
    // are shifted up by 28.
    if (m_accBits)
        words.push_back((uint32_t)(m_acc << (32 - m_accBits)));
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(w >> (8 * i)));
    return bytes;
}

unsigned CCompressAssembler::LengthCode(unsigned value) {
    // Code 27 spans 224..255 with its 5 extra bits, so 255 would fit there too. This test gives it
    // code 28, which needs no extra bits.
    if (value == 255)
        return 28;
    for (unsigned k = 28; k-- > 0;)
        if (LengthBase(k) <= value)
            return k;
    return 0;
}

unsigned CCompressAssembler::LengthBase(unsigned code) {
    if (code < 8)
        return code;
    if (code == 28)
        return 255;
    // From code 8 on, four codes share each extra-bit count. Code 13 has e = 2 and base 5 << 2 =
    // 20, so it covers 20..23.
    unsigned e = code / 4 - 1;
    return (4 + code % 4) << e;
}

unsigned CCompressAssembler::LengthExtraBits(unsigned code) {
    return code < 8 || code == 28 ? 0 : code / 4 - 1;
}

unsigned CCompressAssembler::DistanceCode(uint32_t value) {
    // The largest base not above the value wins. Codes 0 to 61 reach up to 2^31 - 1.
    for (unsigned d = 62; d-- > 0;)
        if (DistanceBase(d) <= value)
            return d;
    return 0;
}

uint32_t CCompressAssembler::DistanceBase(unsigned code) {
    // Two codes share each extra-bit count: code 12 starts at 64 and code 13 at 96, both with 5
    // extra bits.
    return code < 4 ? code : (2u + code % 2) << (code / 2 - 1);
}

unsigned CCompressAssembler::DistanceExtraBits(unsigned code) {
    return code < 4 ? 0 : code / 2 - 1;
}

CompressListing CompressList(const std::vector<uint8_t>& coded, size_t outputBytes) {
    // On an error the listing keeps the blocks completed before it. The block being read is
    // dropped, since it is added only at its end.
    CompressListing out;
    Reader r(coded);
    out.method = r.Read(4);
    if (out.method > 1) {
        out.error = "method";
        return out;
    }
    const bool delta = out.method == 1;
    out.windowMin = r.Read(4) + 1;
    out.deltaMin = delta ? r.Read(4) + 1 : 0;
    size_t produced = 0;
    while (produced < outputBytes) {
        CompressBlockListing block;
        std::vector<CodeOf> codes[3];
        for (unsigned a = 0; a < (delta ? 3u : 2u); ++a)
            if (!ReadTable(r, &block.tables[a], &codes[a])) {
                out.error = "table";
                return out;
            }
        block.totalCode = r.Read(4);
        // A block ends after 4,096 to 65,536 symbols, or sooner once enough bytes are counted.
        for (unsigned i = 0; i < (block.totalCode + 1) * 4096 && produced < outputBytes; ++i) {
            int s = r.Decode(codes[0]);
            if (s < 0) {
                out.error = "symbol";
                return out;
            }
            if (s < 256) {
                block.symbols.push_back({CompressSymbol::LITERAL, (unsigned)s, 0});
                ++produced;
                continue;
            }
            // Without the delta form the third code table is empty, so a symbol from 285 up ends
            // in the "distance" error below.
            bool isDelta = s >= 285;
            unsigned k = (unsigned)s - (isDelta ? 285 : 256);
            unsigned length = CCompressAssembler::LengthBase(k) + r.Read(CCompressAssembler::LengthExtraBits(k)) +
                              (isDelta ? out.deltaMin : out.windowMin);
            int d = r.Decode(codes[isDelta ? 2 : 1]);
            if (d < 0) {
                out.error = "distance";
                return out;
            }
            unsigned m = isDelta ? (unsigned)d / 2 : (unsigned)d;
            // The signed 64-bit type lets a delta offset be negated and a window distance have its
            // 1 added back.
            int64_t v = CCompressAssembler::DistanceBase(m) + r.Read(CCompressAssembler::DistanceExtraBits(m));
            if (isDelta)
                block.symbols.push_back({CompressSymbol::DELTA, length, (d & 1) ? -v : v});
            else
                block.symbols.push_back({CompressSymbol::WINDOW, length, v + 1});
            produced += length;
        }
        out.blocks.push_back(std::move(block));
    }
    out.ok = true;
    return out;
}

std::vector<uint8_t> CompressWidestStream(uint32_t* outputBytes) {
    CCompressAssembler a;
    a.Header(0, 15);
    // One literal (0) with a 0-bit code: its 4,096 symbols read no bits.
    a.Table(COMPRESS_LIT_LEN, {0});
    // An empty table is enough here because this block has literals only.
    a.Table(COMPRESS_WINDOW, {});
    a.TotalCode(0);
    // All lengths 0: the last symbol, the longest length code, gets the 0-bit code;
    // so does distance code 0 (distance 1).
    a.Table(COMPRESS_LIT_LEN, std::vector<uint8_t>(285, 0));
    a.Table(COMPRESS_WINDOW, {0});
    // Code 15 means 16 * 4,096 = 65,536 matches of 255 + 16 = 271 bytes each. No Symbol calls are
    // needed, since 0-bit codes add nothing to the stream.
    a.TotalCode(15);
    *outputBytes = 4096 + 65536 * (255 + 16);
    return a.Finish();
}
