// The encoder's output, byte for byte, against the encoder as it was first written
// (kept below as the reference: a plain position-by-position search with byte
// compares). The format's rules fix every choice the encoder makes, so a faster
// search must still pick the same candidates: any difference here is a changed
// stream, which archives and patches already written would no longer match.
#include "Base/Compress/CmpLocal.h"
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Base/Compress/CmpTestData.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace CmpEncodeOracleTestLocal {

namespace reference {

constexpr unsigned WINDOW_HASH_BITS = 15;
constexpr unsigned DELTA_HASH_BITS = 18;
constexpr int32_t WINDOW_HEAD_EMPTY = -(int32_t)CMP_WINDOW_SIZE - 1; // farther than any window distance
constexpr int32_t DELTA_HEAD_EMPTY = -1;
constexpr unsigned CANDIDATE_CHECK = 64;  // every 64th candidate: stop when good enough
constexpr unsigned CANDIDATE_LIMIT = 256; // so at most 255 are examined
constexpr unsigned WINDOW_GOOD_ENOUGH = 9;
constexpr unsigned DELTA_GOOD_ENOUGH = 12;
constexpr uint32_t DENSE_MATCHES = 5120;
constexpr uint16_t SYMBOL_WINDOW = 256; // + (length - 3)
constexpr uint16_t SYMBOL_DELTA = 512;  // + (length - 6)
constexpr int64_t MAX_MAGNITUDE = 0x7FFFFFFF;

struct Match {
    unsigned length; // 0: none
    uint32_t distance;
    int64_t source;
};

enum class Pending { None, Window, Delta };

class Encoder {
public:
    Encoder(CmpBitWriter* writer, bool delta, const uint8_t* source, uint32_t size, const uint8_t* old,
            uint32_t oldSize);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void EncodePlain();
    void EncodeDelta();

private:
    uint32_t Hash3(uint32_t p) const {
        return (m_t[m_src[p]] + m_t[m_src[p + 1]] + m_t[m_src[p + 2]]) & ((1u << WINDOW_HASH_BITS) - 1);
    }
    uint32_t Hash6(const uint8_t* p) const {
        return (m_t[p[0]] + m_t[p[1]] + m_t[p[2]] + m_t[p[3]] + m_t[p[4]] + m_t[p[5]]) & ((1u << DELTA_HASH_BITS) - 1);
    }
    void Index(uint32_t p) {
        // The last three positions never start a match, so they are never indexed.
        if ((uint64_t)p + 4 > m_size)
            return;
        uint32_t h = Hash3(p);
        m_chain[p & (CMP_WINDOW_SIZE - 1)] = m_head[h];
        m_head[h] = (int32_t)p;
    }
    void IndexRun(uint32_t from, uint32_t to) {
        for (uint32_t p = from; p < to; ++p)
            Index(p);
    }
    void BuildOldIndex();
    Match WindowSearch(uint32_t pos) const;
    Match DeltaSearch(uint32_t pos) const;

    void Append(uint16_t symbol, bool match);
    void EmitLiteral(uint8_t b) {
        ++m_litLenFreq[b];
        Append(b, false);
    }
    void EmitWindow(unsigned length, uint32_t distance);
    void EmitDelta(unsigned length, int64_t offset);
    void CloseBlock();

    CmpBitWriter* m_writer;
    bool m_delta;
    bool m_abandoned = false; // the output is already full: the result will be stored
    const uint8_t* m_src;
    uint32_t m_size;
    const uint8_t* m_old;
    uint32_t m_oldSize;
    const uint32_t* m_t;

    void* m_memory;
    int32_t* m_head;
    int32_t* m_chain;
    int32_t* m_oldHead = nullptr;
    int32_t* m_oldChain = nullptr;
    uint16_t* m_symbols;
    uint16_t* m_windowDistances;
    int32_t* m_deltaOffsets;
    uint32_t m_symbolCount = 0;
    uint32_t m_windowCount = 0;
    uint32_t m_deltaCount = 0;
    uint32_t m_matchCount = 0;
    uint32_t m_matchesAtCheck = 0;
    uint32_t m_litLenFreq[CMP_LIT_LEN_DELTA] = {};
    uint32_t m_distWindowFreq[CMP_DIST_WINDOW_FREQ] = {};
    uint32_t m_distDeltaFreq[CMP_DIST_DELTA_CODES] = {};
};

Encoder::Encoder(CmpBitWriter* writer, bool delta, const uint8_t* source, uint32_t size, const uint8_t* old,
                 uint32_t oldSize)
    : m_writer(writer), m_delta(delta), m_src(source), m_size(size), m_old(old), m_oldSize(oldSize),
      m_t(CmpHashTable()) {
    const size_t windowTables = 2 * CMP_WINDOW_SIZE * sizeof(int32_t);
    const size_t oldTables = delta ? ((size_t(1) << DELTA_HASH_BITS) + oldSize) * sizeof(int32_t) : 0;
    const size_t blockArrays = CMP_MAX_BLOCK_SYMBOLS * (2 * sizeof(uint16_t) + sizeof(int32_t));
    uint8_t* p = (uint8_t*)MEM_ALLOC(windowTables + oldTables + blockArrays, 0);
    m_memory = p;
    m_head = (int32_t*)p;
    m_chain = m_head + CMP_WINDOW_SIZE;
    p += windowTables;
    if (delta) {
        m_oldHead = (int32_t*)p;
        m_oldChain = m_oldHead + (size_t(1) << DELTA_HASH_BITS);
        p += oldTables;
    }
    m_deltaOffsets = (int32_t*)p;
    m_symbols = (uint16_t*)(m_deltaOffsets + CMP_MAX_BLOCK_SYMBOLS);
    m_windowDistances = m_symbols + CMP_MAX_BLOCK_SYMBOLS;
    std::fill(m_head, m_head + CMP_WINDOW_SIZE, WINDOW_HEAD_EMPTY);
}

Encoder::~Encoder() {
    MemFree(m_memory);
}

void Encoder::BuildOldIndex() {
    std::fill(m_oldHead, m_oldHead + (size_t(1) << DELTA_HASH_BITS), DELTA_HEAD_EMPTY);
    for (uint32_t p = 0; (uint64_t)p + 7 <= m_oldSize; ++p) {
        uint32_t h = Hash6(m_old + p);
        m_oldChain[p] = m_oldHead[h];
        m_oldHead[h] = (int32_t)p;
    }
}

Match Encoder::WindowSearch(uint32_t pos) const {
    Match m = {0, 0, 0};
    if ((uint64_t)pos + CMP_WINDOW_MIN > m_size)
        return m;
    const uint8_t* s = m_src;
    const unsigned maxLength = std::min<uint32_t>(m_size - pos, CMP_WINDOW_MAX_LENGTH);
    unsigned best = CMP_WINDOW_MIN - 1;
    unsigned count = 0;
    int64_t c = m_head[Hash3(pos)];
    while ((int64_t)pos - c <= (int64_t)CMP_WINDOW_SIZE) {
        ++count;
        if (count % CANDIDATE_CHECK == 0 && (best > WINDOW_GOOD_ENOUGH || count == CANDIDATE_LIMIT))
            break;
        if ((uint64_t)pos + best >= m_size)
            break;
        if (s[c + best] == s[pos + best] && s[c] == s[pos] && s[c + 1] == s[pos + 1] && s[c + 2] == s[pos + 2]) {
            unsigned length = 3;
            while (length < maxLength && s[c + length] == s[pos + length])
                ++length;
            if (length > best) {
                best = length;
                m.distance = (uint32_t)(pos - c);
                if (length == CMP_WINDOW_MAX_LENGTH)
                    break;
            }
        }
        c = m_chain[c & (CMP_WINDOW_SIZE - 1)];
    }
    if (best >= CMP_WINDOW_MIN)
        m.length = best;
    return m;
}

Match Encoder::DeltaSearch(uint32_t pos) const {
    Match m = {0, 0, 0};
    if ((uint64_t)pos + CMP_DELTA_MIN > m_size)
        return m;
    const uint8_t* s = m_src + pos;
    const uint32_t limit = std::min(m_oldSize, m_size);
    unsigned best = CMP_DELTA_MIN - 1;
    unsigned count = 0;
    for (int64_t c = m_oldHead[Hash6(s)]; c != DELTA_HEAD_EMPTY; c = m_oldChain[c]) {
        ++count;
        if (count % CANDIDATE_CHECK == 0 && (best > DELTA_GOOD_ENOUGH || count == CANDIDATE_LIMIT))
            break;
        if ((uint64_t)pos + best >= m_size)
            break;
        if (c + best >= limit)
            continue;
        const uint8_t* o = m_old + c;
        if (o[best] != s[best] || memcmp(o, s, CMP_DELTA_MIN) != 0)
            continue;
        const unsigned maxLength =
            (unsigned)std::min<int64_t>({(int64_t)m_oldSize - c, (int64_t)(m_size - pos), CMP_DELTA_MAX_LENGTH});
        unsigned length = CMP_DELTA_MIN;
        while (length < maxLength && o[length] == s[length])
            ++length;
        if (length > best) {
            best = length;
            m.source = c;
            if (length == CMP_DELTA_MAX_LENGTH)
                break;
        }
    }
    if (best >= CMP_DELTA_MIN)
        m.length = best;
    return m;
}

void Encoder::Append(uint16_t symbol, bool match) {
    m_symbols[m_symbolCount++] = symbol;
    if (match)
        ++m_matchCount;
    if (m_symbolCount % CMP_BLOCK_UNIT != 0)
        return;
    // Dense matches end a block early, so its codes follow the data more closely.
    if (m_symbolCount == CMP_MAX_BLOCK_SYMBOLS || 2 * m_matchCount - m_matchesAtCheck >= DENSE_MATCHES)
        CloseBlock();
    else
        m_matchesAtCheck = m_matchCount;
}

void Encoder::EmitWindow(unsigned length, uint32_t distance) {
    m_windowDistances[m_windowCount++] = (uint16_t)(distance - 1);
    ++m_litLenFreq[256 + s_cmpCodes.codeLength[length - CMP_WINDOW_MIN]];
    ++m_distWindowFreq[CmpDistanceCode(distance - 1)];
    Append((uint16_t)(SYMBOL_WINDOW + length - CMP_WINDOW_MIN), true);
}

void Encoder::EmitDelta(unsigned length, int64_t offset) {
    m_deltaOffsets[m_deltaCount++] = (int32_t)offset;
    uint32_t magnitude = (uint32_t)(offset <= 0 ? -offset : offset);
    ++m_litLenFreq[CMP_LIT_LEN_PLAIN + s_cmpCodes.codeLength[length - CMP_DELTA_MIN]];
    ++m_distDeltaFreq[2 * CmpDistanceCode(magnitude) + (offset <= 0)];
    Append((uint16_t)(SYMBOL_DELTA + length - CMP_DELTA_MIN), true);
}

void Encoder::CloseBlock() {
    if (!m_symbolCount)
        return;
    CmpBitWriter* w = m_writer;
    const CmpCodeTables& ct = s_cmpCodes;
    CmpHuffCode litLen[CMP_LIT_LEN_DELTA], window[CMP_DIST_WINDOW_FREQ], delta[CMP_DIST_DELTA_CODES];
    CmpHuffBuildCode(m_litLenFreq, m_delta ? CMP_LIT_LEN_DELTA : CMP_LIT_LEN_PLAIN, litLen, w);
    CmpHuffBuildCode(m_distWindowFreq, CMP_DIST_WINDOW_FREQ, window, w);
    if (m_delta)
        CmpHuffBuildCode(m_distDeltaFreq, CMP_DIST_DELTA_CODES, delta, w);
    w->Write((m_symbolCount + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1, 4);

    uint32_t wi = 0, di = 0;
    for (uint32_t i = 0; i < m_symbolCount; ++i) {
        unsigned sym = m_symbols[i];
        if (sym < SYMBOL_WINDOW) {
            w->Write(litLen[sym].value, litLen[sym].bitCount);
        } else if (sym < SYMBOL_DELTA) {
            unsigned v = sym - SYMBOL_WINDOW;
            unsigned k = ct.codeLength[v];
            w->Write(litLen[256 + k].value, litLen[256 + k].bitCount);
            w->Write(v - ct.baseLength[k], ct.extraBitsLength[k]);
            uint32_t dv = m_windowDistances[wi++];
            unsigned d = CmpDistanceCode(dv);
            w->Write(window[d].value, window[d].bitCount);
            w->Write(dv - ct.baseDistance[d], ct.extraBitsDistance[d]);
        } else {
            unsigned v = sym - SYMBOL_DELTA;
            unsigned k = ct.codeLength[v];
            w->Write(litLen[CMP_LIT_LEN_PLAIN + k].value, litLen[CMP_LIT_LEN_PLAIN + k].bitCount);
            w->Write(v - ct.baseLength[k], ct.extraBitsLength[k]);
            int64_t offset = m_deltaOffsets[di++];
            uint32_t magnitude = (uint32_t)(offset <= 0 ? -offset : offset);
            unsigned m = CmpDistanceCode(magnitude);
            unsigned g = 2 * m + (offset <= 0);
            w->Write(delta[g].value, delta[g].bitCount);
            w->Write(magnitude - ct.baseDistance[m], ct.extraBitsDistance[m]);
        }
    }

    m_symbolCount = m_windowCount = m_deltaCount = 0;
    m_matchCount = m_matchesAtCheck = 0;
    std::fill(std::begin(m_litLenFreq), std::end(m_litLenFreq), 0u);
    std::fill(std::begin(m_distWindowFreq), std::end(m_distWindowFreq), 0u);
    std::fill(std::begin(m_distDeltaFreq), std::end(m_distDeltaFreq), 0u);
    // Words past the output are dropped, so the result will be stored: stop early.
    if (w->Overflowed())
        m_abandoned = true;
}

void Encoder::EncodePlain() {
    m_writer->Write(CMP_WINDOW_MIN - 1, 4);
    Match pending = {0, 0, 0};
    uint32_t pos = 0;
    while (pos < m_size && !m_abandoned) {
        Match found = WindowSearch(pos);
        if (pending.length && pending.length >= found.length) {
            EmitWindow(pending.length, pending.distance);
            IndexRun(pos, pos + pending.length - 1);
            pos += pending.length - 1;
            pending.length = 0;
            continue;
        }
        if (pending.length)
            EmitLiteral(m_src[pos - 1]);
        else if (!found.length)
            EmitLiteral(m_src[pos]);
        Index(pos);
        pending = found;
        ++pos;
    }
    if (pending.length && !m_abandoned)
        EmitWindow(pending.length, pending.distance);
    CloseBlock();
}

void Encoder::EncodeDelta() {
    m_writer->Write(CMP_WINDOW_MIN - 1, 4);
    m_writer->Write(CMP_DELTA_MIN - 1, 4);
    BuildOldIndex();
    const int64_t realign = CMP_DELTA_REALIGN + CMP_DELTA_MIN;
    int64_t cursor = 0, prevSource = 0;
    Pending pendingKind = Pending::None;
    Match pending = {0, 0, 0};
    int64_t pendingOffset = 0, pendingCursorAfter = 0;
    uint32_t pos = 0;
    while (pos < m_size && !m_abandoned) {
        Match d = DeltaSearch(pos);
        if (d.length && std::abs(d.source - cursor) > MAX_MAGNITUDE)
            d.length = 0; // an offset the stream cannot hold
        Match w = WindowSearch(pos);
        unsigned best = std::max(d.length, w.length);
        if (pendingKind != Pending::None && pending.length >= best) {
            if (pendingKind == Pending::Window) {
                EmitWindow(pending.length, pending.distance);
            } else {
                EmitDelta(pending.length, pendingOffset);
                prevSource = pending.source;
            }
            IndexRun(pos, pos + pending.length - 1);
            pos += pending.length - 1;
            cursor = pendingCursorAfter;
            pendingKind = Pending::None;
            continue;
        }
        if (pendingKind != Pending::None)
            EmitLiteral(m_src[pos - 1]);
        else if (!best)
            EmitLiteral(m_src[pos]);
        Index(pos);
        pendingKind = Pending::None;
        if (best && w.length >= d.length) {
            pendingKind = Pending::Window;
            pending = w;
            pendingCursorAfter = cursor + w.length;
        } else if (best) {
            pendingKind = Pending::Delta;
            pending = d;
            pendingOffset = d.source - cursor;
            bool near = std::abs(d.source - prevSource) <= realign;
            pendingCursorAfter = near ? d.source + d.length : cursor + d.length;
        }
        ++pos;
        ++cursor;
    }
    ASSERT(pendingKind == Pending::None || m_abandoned);
    CloseBlock();
}

// The encoder's entry, as CmpCompress wraps it: method choice, header nibble,
// and the stored form when coding saves less than 4 bytes.
Bytes Compress(const Bytes& source, const Bytes* old) {
    const uint32_t sourceBytes = (uint32_t)source.size();
    const uint64_t oldBytes = old ? old->size() : 0;
    const unsigned method = old && 2 * oldBytes >= sourceBytes && 2 * (uint64_t)sourceBytes >= oldBytes
                                ? CMP_METHOD_DELTA
                                : CMP_METHOD_PLAIN;
    Bytes out(source.size());
    uint32_t coded = sourceBytes;
    if (sourceBytes > 8) {
        CmpBitWriter writer;
        writer.Open(out.data(), sourceBytes);
        writer.Write(method, 4);
        Encoder encoder(&writer, method == CMP_METHOD_DELTA, source.data(), sourceBytes, old ? old->data() : nullptr,
                        (uint32_t)oldBytes);
        if (method == CMP_METHOD_DELTA)
            encoder.EncodeDelta();
        else
            encoder.EncodePlain();
        writer.Finish();
        coded = writer.BytesWritten();
    }
    if ((uint64_t)coded + 4 > sourceBytes) {
        out = source;
        coded = sourceBytes;
    }
    out.resize(coded);
    return out;
}

} // namespace reference

namespace {

void ExpectSameAsReference(const Bytes& source, const Bytes* old, const std::string& what) {
    const Bytes want = reference::Compress(source, old);
    const Bytes got = CmpPack(source, old);
    ASSERT_EQ(want.size(), got.size()) << what;
    EXPECT_TRUE(want == got) << what;
}

} // namespace

TEST(CmpEncodeOracle, BenchInputsEncodeAsBefore) {
    const size_t size = 1 << 20;
    ExpectSameAsReference(CmpText(size, 1), nullptr, "text");
    ExpectSameAsReference(CmpExecutable(size), nullptr, "executable");
    ExpectSameAsReference(CmpFloats(size, 2), nullptr, "floats");
    Bytes old = CmpText(size / 2, 3);
    const Bytes exe = CmpExecutable(size / 2);
    old.insert(old.end(), exe.begin(), exe.end());
    for (unsigned percent : {1u, 5u, 10u})
        ExpectSameAsReference(CmpEdit(old, percent, 100 + percent), &old, "delta " + std::to_string(percent));
}

// Sizes around the word-wide compares (matches ending at the source's last byte,
// sources of a few bytes past a word), runs, random bytes, mixed data and old
// versions of every kind, plain and delta.
TEST(CmpEncodeOracle, RandomInputsEncodeAsBefore) {
    std::mt19937 rng(61);
    for (int trial = 0; trial < 160; ++trial) {
        const size_t size = trial < 80 ? (size_t)trial * 3 : 1 + rng() % 100000;
        Bytes source;
        switch (trial % 5) {
            case 0:
                source = CmpRandomBytes(size, (uint32_t)trial);
                break;
            case 1:
                source = CmpText(size, (uint32_t)trial);
                break;
            case 2:
                source = Bytes(size, (uint8_t)trial);
                break;
            case 3:
                source = CmpFloats(size, (uint32_t)trial);
                break;
            default: {
                source = CmpText(size, (uint32_t)trial);
                for (size_t i = 0; i < size; i += 1 + rng() % 64)
                    source[i] = (uint8_t)rng();
            }
        }
        ExpectSameAsReference(source, nullptr, "plain " + std::to_string(trial));
        const Bytes old = CmpEdit(source, (unsigned)(rng() % 30), (uint32_t)trial + 1000);
        ExpectSameAsReference(source, &old, "delta " + std::to_string(trial));
        const Bytes mixed = CmpEdit(old, 3, (uint32_t)trial + 2000);
        ExpectSameAsReference(mixed, &source, "delta back " + std::to_string(trial));
    }
}

} // namespace CmpEncodeOracleTestLocal
