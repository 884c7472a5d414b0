// The decoder against a reference: a plain, symbol-at-a-time decoder kept here as
// the module decoded before its hot loop was tuned (8-bit lookups, row scans, byte
// copies). On streams of every kind (the encoder's, damaged ones, cut ones, and
// random codes with lengths up to 20 bits) both succeed or fail together, with one
// log line on failure and the same bytes on success. Every buffer is an exact-size
// copy, so the sanitizers see any read or write past its end.
#include "Base/Compress/CmpLocal.h"
#include "Tests/Base/Compress/CmpLogCapture.h"
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Fixtures/CompressAssembler.h"
#include "Tests/Support/TestSupport.h"

#include <memory>

namespace CmpDecodeOracleTestLocal {

namespace {

// ---- the reference decoder ------------------------------------------------------
struct RefState {
    CmpBitReader* reader;
    uint8_t* start;
    uint8_t* out;
    uint8_t* end;
    const uint8_t* old;
    uint32_t oldBytes;
    unsigned windowMin;
    unsigned deltaMin;
    int64_t cursor;
    int64_t prevSource;
};

bool RefBlock(RefState* st, bool delta) {
    auto tables = std::make_unique<CmpHuffTable[]>(3);
    CmpHuffTable& litLen = tables[0];
    CmpHuffTable& window = tables[1];
    CmpHuffTable& deltaDist = tables[2];
    CmpBitReader* r = st->reader;
    if (!CmpHuffReadTable(r, &litLen) || !CmpHuffReadTable(r, &window))
        return false;
    if (delta && !CmpHuffReadTable(r, &deltaDist))
        return false;
    uint32_t symbols = (r->Read(4) + 1) * CMP_BLOCK_UNIT;
    const unsigned litLenCount = delta ? CMP_LIT_LEN_DELTA : CMP_LIT_LEN_PLAIN;
    const CmpCodeTables& ct = s_cmpCodes;
    for (; symbols > 0 && st->out < st->end; --symbols) {
        int s = CmpHuffDecode(litLen, r);
        if (s < 0 || (unsigned)s >= litLenCount)
            return false;
        if (s < 256) {
            *st->out++ = (uint8_t)s;
            ++st->cursor;
            continue;
        }
        if (s < (int)CMP_LIT_LEN_PLAIN) {
            unsigned k = (unsigned)s - 256;
            unsigned length = ct.baseLength[k] + r->Read(ct.extraBitsLength[k]) + st->windowMin;
            int d = CmpHuffDecode(window, r);
            if (d < 0 || (unsigned)d >= CMP_DIST_WINDOW_CODES)
                return false;
            size_t distance = (size_t)ct.baseDistance[d] + r->Read(ct.extraBitsDistance[d]) + 1;
            if (length > (size_t)(st->end - st->out) || distance > (size_t)(st->out - st->start))
                return false;
            for (unsigned i = 0; i < length; ++i)
                st->out[i] = st->out[i - (ptrdiff_t)distance];
            st->out += length;
            st->cursor += length;
            continue;
        }
        unsigned k = (unsigned)s - CMP_LIT_LEN_PLAIN;
        unsigned length = ct.baseLength[k] + r->Read(ct.extraBitsLength[k]) + st->deltaMin;
        int g = CmpHuffDecode(deltaDist, r);
        if (g < 0 || (unsigned)g >= CMP_DIST_DELTA_CODES)
            return false;
        unsigned m = (unsigned)g / 2;
        int64_t magnitude = (int64_t)ct.baseDistance[m] + r->Read(ct.extraBitsDistance[m]);
        int64_t source = st->cursor + ((g & 1) ? -magnitude : magnitude);
        if (length > (size_t)(st->end - st->out) || source < 0 || source + length > st->oldBytes)
            return false;
        for (unsigned i = 0; i < length; ++i)
            st->out[i] = st->old[source + i];
        st->out += length;
        int64_t apart = source - st->prevSource;
        if (apart < 0)
            apart = -apart;
        st->cursor = apart <= (int64_t)(CMP_DELTA_REALIGN + st->deltaMin) ? source + length : st->cursor + length;
        st->prevSource = source;
    }
    return true;
}

// The reference's result: decoded bytes, or nothing when the stream is refused.
bool RefDecompress(const Bytes& packed, size_t size, Bytes* result, const Bytes* old) {
    result->assign(size, 0);
    if (packed.size() == size) {
        *result = packed;
        return true;
    }
    if (packed.size() > size || size > CmpDecompressBound((uint32_t)packed.size()))
        return false;
    CmpBitReader reader;
    reader.Open(packed.data(), (uint32_t)packed.size());
    unsigned method = reader.Read(4);
    if (method != CMP_METHOD_PLAIN && method != CMP_METHOD_DELTA)
        return false;
    const bool delta = method == CMP_METHOD_DELTA;
    RefState st{&reader,
                result->data(),
                result->data(),
                result->data() + size,
                old ? old->data() : nullptr,
                old ? (uint32_t)old->size() : 0u,
                0,
                0,
                0,
                0};
    st.windowMin = reader.Read(4) + 1;
    st.deltaMin = delta ? reader.Read(4) + 1 : 0;
    while (st.out < st.end)
        if (!RefBlock(&st, delta))
            return false;
    return true;
}

// Decodes with the module and the reference into exact-size buffers and expects
// the same verdict, the same bytes, and one log line exactly when refused.
void ExpectSameAsReference(const Bytes& packed, size_t size, const Bytes* old, const std::string& what) {
    Bytes want;
    const bool refOk = RefDecompress(packed, size, &want, old);
    // Exact-size copies of the stream and the old data: one byte past either is
    // outside its allocation.
    std::unique_ptr<uint8_t[]> stream(new uint8_t[packed.size() + !packed.size()]);
    if (!packed.empty())
        memcpy(stream.get(), packed.data(), packed.size());
    std::unique_ptr<uint8_t[]> oldCopy;
    if (old && !old->empty()) {
        oldCopy.reset(new uint8_t[old->size()]);
        memcpy(oldCopy.get(), old->data(), old->size());
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[size + !size]);
    CmpLogCapture log;
    const bool ok = CmpDecompress(out.get(), (uint32_t)size, stream.get(), (uint32_t)packed.size(), oldCopy.get(),
                                  oldCopy ? (uint32_t)old->size() : 0u);
    ASSERT_EQ(refOk, ok) << what;
    if (ok) {
        EXPECT_TRUE(log.Lines().empty()) << what;
        EXPECT_EQ(0, memcmp(out.get(), want.data(), size)) << what;
    } else {
        EXPECT_EQ(std::vector<std::string>{"CmpDecompress(): corrupt data"}, log.Lines()) << what;
    }
}

// Random code lengths that fill the code space (a random tree, leaves split until
// there are `leaves` of them, none deeper than maxBits), given to random symbols
// of 0..n-1; the rest get no code. Sometimes one code is dropped, leaving a hole.
std::vector<uint8_t> RandomLengths(std::mt19937& rng, unsigned n, unsigned leaves, unsigned maxBits) {
    std::vector<uint8_t> depths = {1, 1};
    while (depths.size() < leaves) {
        size_t i = rng() % depths.size();
        if (depths[i] >= maxBits)
            continue;
        ++depths[i];
        depths.push_back(depths[i]);
    }
    if (rng() % 4 == 0)
        depths.pop_back();
    std::vector<unsigned> symbols(n);
    for (unsigned s = 0; s < n; ++s)
        symbols[s] = s;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    std::vector<uint8_t> lengths(n, 0);
    for (size_t i = 0; i < depths.size() && i < n; ++i)
        lengths[symbols[i]] = depths[i];
    return lengths;
}

// A stream of random blocks whose codes reach up to 20 bits, with literals and
// matches of both kinds whose extra bits are drawn so that they stay in range and
// the output fills exactly: such streams decode to the end, through the long codes.
Bytes RandomStream(std::mt19937& rng, bool delta, size_t outputBytes, uint32_t oldBytes) {
    CCompressAssembler a;
    a.Header(delta ? 1 : 0);
    uint64_t produced = 0;
    int64_t cursor = 0, prevSource = 0;
    const unsigned litLenN = delta ? CMP_LIT_LEN_DELTA : CMP_LIT_LEN_PLAIN;
    while (produced < outputBytes) {
        std::vector<uint8_t> lengths[3] = {
            RandomLengths(rng, litLenN, 2 + rng() % (litLenN - 2), 20),
            RandomLengths(rng, CMP_DIST_WINDOW_CODES, 2 + rng() % 28, 16),
            RandomLengths(rng, CMP_DIST_DELTA_CODES, 2 + rng() % 60, 18),
        };
        if (!lengths[0]['L'])
            lengths[0]['L'] = 20; // a literal to fall back on (an incomplete code now and then)
        const unsigned tables = delta ? 3 : 2;
        std::vector<unsigned> coded[3];
        for (unsigned t = 0; t < tables; ++t) {
            a.Table((CompressAlphabet)t, lengths[t]);
            for (unsigned s = 0; s < lengths[t].size(); ++s)
                if (lengths[t][s])
                    coded[t].push_back(s);
        }
        a.TotalCode(0);
        for (unsigned i = 0; i < CMP_BLOCK_UNIT && produced < outputBytes; ++i) {
            const unsigned s = coded[0][rng() % coded[0].size()];
            const bool window = s >= 256 && s < CMP_LIT_LEN_PLAIN;
            const unsigned k = s - (window ? 256 : CMP_LIT_LEN_PLAIN);
            const std::vector<unsigned>& dists = coded[window ? 1 : 2];
            if (s < 256 || dists.empty()) {
                a.Symbol(COMPRESS_LIT_LEN, s < 256 ? s : 'L');
                ++produced;
                ++cursor;
                continue;
            }
            const unsigned lengthBits = CCompressAssembler::LengthExtraBits(k);
            const unsigned lengthExtra = rng() % (1u << lengthBits);
            const int64_t length = CCompressAssembler::LengthBase(k) + lengthExtra + (window ? 3 : 6);
            const unsigned d = dists[rng() % dists.size()];
            const unsigned m = window ? d : d / 2;
            const int64_t base = CCompressAssembler::DistanceBase(m);
            const unsigned e = CCompressAssembler::DistanceExtraBits(m);
            // The largest value the match may take: window distances reach the first
            // byte output, delta sources stay inside the old data.
            int64_t top = window ? (int64_t)produced - 1 : (d & 1) ? cursor : (int64_t)oldBytes - length - cursor;
            top = std::min<int64_t>(top, base + ((int64_t)1 << e) - 1);
            if (length > (int64_t)(outputBytes - produced) || top < base) {
                a.Symbol(COMPRESS_LIT_LEN, 'L');
                ++produced;
                ++cursor;
                continue;
            }
            const int64_t value = base + (int64_t)(rng() % (uint64_t)(top - base + 1));
            a.Symbol(COMPRESS_LIT_LEN, s);
            a.Bits(lengthExtra, lengthBits);
            a.Symbol(window ? COMPRESS_WINDOW : COMPRESS_DELTA, d);
            a.Bits((uint32_t)(value - base), e);
            produced += (uint64_t)length;
            if (window) {
                cursor += length;
                continue;
            }
            const int64_t source = cursor + ((d & 1) ? -value : value);
            cursor = std::abs(source - prevSource) <= 261 ? source + length : cursor + length;
            prevSource = source;
        }
    }
    return a.Finish();
}

} // namespace

TEST(CmpDecodeOracle, EncoderStreamsOfEveryKindDecodeAlike) {
    const Bytes old = CmpText(40000, 21);
    const Bytes sources[] = {
        CmpText(50000, 22),        CmpExecutable(60000), CmpFloats(30000, 23),
        CmpRandomBytes(20000, 24), Bytes(70000, 'q'),    CmpEdit(old, 5, 25),
    };
    for (const Bytes& source : sources) {
        const Bytes plain = CmpPack(source);
        ExpectSameAsReference(plain, source.size(), nullptr, "plain " + std::to_string(source.size()));
        const Bytes delta = CmpPack(source, &old);
        ExpectSameAsReference(delta, source.size(), &old, "delta " + std::to_string(source.size()));
        // Output sizes one short and one long: the last match no longer fits, or the
        // stream runs dry and decodes on from zero bits.
        if (plain.size() < source.size()) {
            ExpectSameAsReference(plain, source.size() - 1, nullptr, "short output");
            ExpectSameAsReference(plain, source.size() + 1, nullptr, "long output");
            ExpectSameAsReference(plain, source.size() + 4096, nullptr, "longer output");
        }
    }
}

// Every output length of small streams, so that matches and literals end exactly at
// the output's last byte; and every cut of the stream, so that the reader meets the
// end of its buffer at each byte.
TEST(CmpDecodeOracle, OutputsAndStreamsCutAtEveryByte) {
    const Bytes old = CmpText(3000, 31);
    const Bytes texts[] = {CmpText(2000, 32), CmpEdit(old, 10, 33), Bytes(1500, 0)};
    for (const Bytes& text : texts) {
        for (const Bytes* withOld : {(const Bytes*)nullptr, &old}) {
            const Bytes packed = CmpPack(text, withOld);
            ASSERT_LT(packed.size(), text.size());
            for (size_t size = 0; size <= text.size() + 8; ++size)
                if (size != packed.size())
                    ExpectSameAsReference(packed, size, withOld, "output " + std::to_string(size));
            for (size_t cut = 0; cut < packed.size(); ++cut)
                ExpectSameAsReference(Bytes(packed.begin(), packed.begin() + cut), text.size(), withOld,
                                      "cut " + std::to_string(cut));
        }
    }
}

TEST(CmpDecodeOracle, DamagedStreamsDecodeOrFailAlike) {
    const Bytes old = CmpExecutable(30000);
    const Bytes now = CmpEdit(old, 5, 41);
    const Bytes text = CmpText(30000, 42);
    const Bytes plain = CmpPack(text);
    const Bytes delta = CmpPack(now, &old);
    std::mt19937 rng(43);
    for (int trial = 0; trial < 600; ++trial) {
        const bool isDelta = trial % 2;
        Bytes damaged = isDelta ? delta : plain;
        for (unsigned flips = 1 + rng() % 3; flips > 0; --flips)
            damaged[rng() % damaged.size()] ^= (uint8_t)(1u << (rng() % 8));
        ExpectSameAsReference(damaged, isDelta ? now.size() : text.size(), isDelta ? &old : nullptr,
                              "trial " + std::to_string(trial));
    }
}

TEST(CmpDecodeOracle, RandomCodesUpToTwentyBitsDecodeAlike) {
    std::mt19937 rng(51);
    const Bytes old = CmpRandomBytes(20000, 52);
    for (int trial = 0; trial < 200; ++trial) {
        const bool delta = trial % 2;
        const size_t size = 100 + rng() % 12000;
        const Bytes stream = RandomStream(rng, delta, size, (uint32_t)old.size());
        if (stream.size() >= size)
            continue;
        ExpectSameAsReference(stream, size, delta ? &old : nullptr, "trial " + std::to_string(trial));
    }
}

} // namespace CmpDecodeOracleTestLocal
