// CmpDict: the dictionary coder of the compressed stream: the block decoder, and
// the encoder with its window index, old-data index and one-step lazy matching.
//
// The decoder checks every count it takes from the stream against the output, the
// old data and its alphabets before it copies anything: a hostile stream can make
// it fail, never read outside the compressed buffer or the old data, nor write
// outside the output. The encoder keeps the delta cursor by the very rule the
// decoder applies, so every offset it writes copies the bytes it meant.
#include "Base/Compress/CmpLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sanitizer/asan_interface.h>

// ---- decoder -------------------------------------------------------------------
namespace {

struct DecodeState {
    CmpBitReader* reader;
    uint8_t* start;
    uint8_t* out;
    uint8_t* end;
    const uint8_t* old;
    uint32_t oldBytes;
    unsigned windowMin;
    unsigned deltaMin;
    int64_t cursor;     // where the old data corresponds to the output
    int64_t prevSource; // the previous delta match's source
};

// A block's symbols are read through a window of the stream's words stored in
// big-endian byte order: the stream becomes a plain byte sequence read from the
// most significant bit, so a refill is one 8-byte load without a branch and leaves
// at least 56 bits in the buffer. Past the buffer's last whole word the window
// holds zeros, as the format's reader yields zeros there, and it moves on before
// the read position comes within WINDOW_SLACK bytes of its end, which is more than
// the refills of one symbol take: a load never leaves it.
constexpr unsigned WINDOW_BYTES = 4096;
constexpr unsigned WINDOW_SLACK = 64;
constexpr unsigned WINDOW_PAD = 8;

class WordWindow {
public:
    WordWindow(const uint8_t* data, uint32_t wholeBytes) : m_data(data), m_words(wholeBytes / 4) {}

    // Loads the words from wordIndex on.
    void Fill(uint64_t wordIndex) {
        m_base = wordIndex;
        const uint64_t have = wordIndex < m_words ? m_words - wordIndex : 0;
        const unsigned count = have < WINDOW_BYTES / 4 ? (unsigned)have : WINDOW_BYTES / 4;
        const uint8_t* from = m_data + 4 * (count ? wordIndex : 0);
        for (unsigned j = 0; j < count; ++j) {
            const uint32_t be = __builtin_bswap32(CmpLoadWord(from + 4 * j));
            memcpy(m_bytes + 4 * j, &be, 4);
        }
        memset(m_bytes + 4 * count, 0, sizeof m_bytes - 4 * count);
    }
    uint64_t Base() const { return m_base; }
    const uint8_t* Bytes() const { return m_bytes; }

private:
    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_base = 0;
    uint8_t m_bytes[WINDOW_BYTES + WINDOW_PAD];
};

// A wider first lookup than the format's 8-bit one: the next FAST_BITS bits give a
// code of up to FAST_BITS bits with what it means, ready to use. Longer codes,
// bits that begin no code and symbols the fast loop leaves to the full path are
// FAST_SLOW, decided by the format's own table.
constexpr unsigned FAST_BITS = 11;
constexpr uint32_t FAST_MATCH = 1u << 30; // literal/length: a window match
constexpr uint32_t FAST_SLOW = 1u << 31;
constexpr uint32_t FAST_DELTA = 1u << 29; // with FAST_SLOW: a delta match, length code | code length << 16

struct FastTable {
    // Literal: byte | code length << 16. Window match: FAST_MATCH | (base length +
    // minimum) | code length << 16 | extra bits << 24. Window distance: (base + 1) |
    // code length << 16 | extra bits << 24.
    uint32_t entry[1u << FAST_BITS];
};

// Fills fast from table: meaning(symbol) gives an entry's fields other than the
// code length, or FAST_SLOW.
template <typename Meaning>
void BuildFastTable(const CmpHuffTable& table, FastTable* fast, Meaning meaning) {
    constexpr unsigned SPREAD = 1u << (FAST_BITS - 8);
    for (unsigned top = 0; top < CMP_HASH_SIZE; ++top) {
        const CmpHuffEntry& e = table.m_lookup[top];
        uint32_t* out = fast->entry + top * SPREAD;
        if (e.length >= 0) {
            const uint32_t m = meaning(e.symbol);
            const uint32_t v = m == FAST_SLOW ? FAST_SLOW : m | (uint32_t)e.length << 16;
            for (unsigned i = 0; i < SPREAD; ++i)
                out[i] = v;
            continue;
        }
        for (unsigned i = 0; i < SPREAD; ++i) {
            out[i] = FAST_SLOW;
            if (e.length != CMP_HUFF_LONG)
                continue;
            // The low bits past FAST_BITS are zero: a code that fits is decided by
            // the bits above them alone.
            unsigned length = 0;
            int s = CmpHuffLookup(table, (top * SPREAD + i) << (32 - FAST_BITS), &length);
            if (s >= 0 && length <= FAST_BITS) {
                const uint32_t m = meaning((unsigned)s);
                out[i] = m == FAST_SLOW ? FAST_SLOW : m | length << 16;
            }
        }
    }
}

// Copies a window match; an overlapping copy repeats the last bytes, as a byte at
// a time in increasing order would. Whole words are copied only while the last
// word still ends inside the output; every word read lies before out + i, so it
// holds bytes already final.
inline void CopyWindow(uint8_t* out, const uint8_t* end, size_t distance, unsigned length) {
    const uint8_t* from = out - distance;
    if ((size_t)(end - out) >= (size_t)length + 7) {
        uint8_t* stop = out + length;
        if (distance >= 8) {
            do {
                uint64_t w;
                memcpy(&w, from, 8);
                memcpy(out, &w, 8);
                from += 8;
                out += 8;
            } while (out < stop);
            return;
        }
        if (distance == 1) {
            const uint64_t w = 0x0101010101010101ull * *from;
            do {
                memcpy(out, &w, 8);
                out += 8;
            } while (out < stop);
            return;
        }
        if (distance >= 4) {
            do {
                uint32_t w;
                memcpy(&w, from, 4);
                memcpy(out, &w, 4);
                from += 4;
                out += 4;
            } while (out < stop);
            return;
        }
    }
    for (unsigned i = 0; i < length; ++i)
        out[i] = from[i];
}

// One block; the plain and delta forms are compiled apart.
template <bool delta>
bool DecodeBlock(DecodeState* st) {
    CmpHuffTable litLen, window, deltaDist;
    CmpBitReader* reader = st->reader;
    if (!CmpHuffReadTable(reader, &litLen) || !CmpHuffReadTable(reader, &window))
        return false;
    if (delta && !CmpHuffReadTable(reader, &deltaDist))
        return false;
    uint32_t symbols = (reader->Read(4) + 1) * CMP_BLOCK_UNIT;

    constexpr unsigned litLenCount = delta ? CMP_LIT_LEN_DELTA : CMP_LIT_LEN_PLAIN;
    const CmpCodeTables& ct = s_cmpCodes;
    const unsigned windowMin = st->windowMin;
    FastTable litLenFast, windowFast, deltaFast;
    BuildFastTable(litLen, &litLenFast, [&](unsigned s) -> uint32_t {
        if (s < 256)
            return s;
        if (s >= CMP_LIT_LEN_PLAIN)
            return s < litLenCount ? FAST_SLOW | FAST_DELTA | (s - CMP_LIT_LEN_PLAIN) : FAST_SLOW;
        const unsigned k = s - 256;
        return FAST_MATCH | (ct.baseLength[k] + windowMin) | (uint32_t)ct.extraBitsLength[k] << 24;
    });
    BuildFastTable(window, &windowFast, [&](unsigned d) -> uint32_t {
        if (d >= CMP_DIST_WINDOW_CODES)
            return FAST_SLOW;
        return (ct.baseDistance[d] + 1) | (uint32_t)ct.extraBitsDistance[d] << 24;
    });
    if (delta)
        BuildFastTable(deltaDist, &deltaFast,
                       [](unsigned g) -> uint32_t { return g < CMP_DIST_DELTA_CODES ? g : FAST_SLOW; });

    // The hot loop works on locals: stores through the output pointer may alias
    // anything, so state kept behind pointers would be reloaded per byte.
    WordWindow stream(reader->Data(), reader->WholeBytes());
    const uint64_t startBit = reader->BitPosition();
    stream.Fill(startBit / 32);
    const uint8_t* const bytes = stream.Bytes();
    const uint8_t* const slideAt = bytes + WINDOW_BYTES - WINDOW_SLACK;
    const uint8_t* in = bytes;
    uint64_t bits = 0;     // the next bits, from bit 63 down
    unsigned bitsLeft = 0; // how many of them are the stream's

    uint8_t* out = st->out;
    uint8_t* const end = st->end;
    uint8_t* const start = st->start;
    // The delta cursor moves with the output except at delta matches.
    int64_t cursorLead = st->cursor - (out - start);
    int64_t prevSource = st->prevSource;
    const unsigned deltaMin = st->deltaMin;
    const uint8_t* const old = st->old;
    const uint32_t oldBytes = st->oldBytes;

    auto refill = [&]() __attribute__((always_inline)) {
        uint64_t v;
        memcpy(&v, in, 8);
        bits |= __builtin_bswap64(v) >> bitsLeft;
        in += (63 - bitsLeft) >> 3;
        bitsLeft |= 56;
    };
    auto consume = [&](unsigned n) __attribute__((always_inline)) {
        bits <<= n;
        bitsLeft -= n;
    };
    // The next n bits (0 to 31), not consumed.
    auto peek = [&](unsigned n) __attribute__((always_inline)) {
        return (uint32_t)((bits >> 1) >> (63 - n));
    };
    auto slide = [&]() __attribute__((always_inline)) {
        if (__builtin_expect(in > slideAt, 0)) {
            const size_t used = (size_t)(in - bytes);
            stream.Fill(stream.Base() + used / 4);
            in = bytes + used % 4;
        }
    };
    refill();
    consume((unsigned)(startBit % 32));

    // A window distance that the fast table leaves; 0 when the bits match no code.
    auto slowDistance = [&]() __attribute__((always_inline))->size_t {
        refill();
        unsigned length = 0;
        int d = CmpHuffLookup(window, (uint32_t)(bits >> 32), &length);
        if (d < 0 || (unsigned)d >= CMP_DIST_WINDOW_CODES)
            return 0;
        consume(length);
        refill();
        const size_t distance = (size_t)ct.baseDistance[d] + peek(ct.extraBitsDistance[d]) + 1;
        consume(ct.extraBitsDistance[d]);
        return distance;
    };
    // A delta match of length code k, its code consumed; at least 36 bits at hand.
    auto deltaMatch = [&](unsigned k) __attribute__((always_inline))->bool {
        const unsigned matchLength = ct.baseLength[k] + peek(ct.extraBitsLength[k]) + deltaMin;
        consume(ct.extraBitsLength[k]);
        unsigned g;
        const uint32_t de = deltaFast.entry[bits >> (64 - FAST_BITS)];
        if (de != FAST_SLOW) {
            g = de & 0xFFFF;
            consume(de >> 16);
        } else {
            unsigned length = 0;
            const int slow = CmpHuffLookup(deltaDist, (uint32_t)(bits >> 32), &length);
            if (slow < 0 || (unsigned)slow >= CMP_DIST_DELTA_CODES)
                return false;
            g = (unsigned)slow;
            consume(length);
        }
        refill();
        const unsigned m = g / 2;
        const int64_t magnitude = (int64_t)ct.baseDistance[m] + peek(ct.extraBitsDistance[m]);
        consume(ct.extraBitsDistance[m]);
        const int64_t cursor = cursorLead + (out - start);
        const int64_t source = cursor + ((g & 1) ? -magnitude : magnitude);
        if (matchLength > (size_t)(end - out) || source < 0 || source + matchLength > oldBytes)
            return false;
        memcpy(out, old + source, matchLength);
        out += matchLength;
        int64_t apart = source - prevSource;
        if (apart < 0)
            apart = -apart;
        const int64_t after =
            apart <= (int64_t)(CMP_DELTA_REALIGN + deltaMin) ? source + matchLength : cursor + matchLength;
        cursorLead = after - (out - start);
        prevSource = source;
        return true;
    };
    // Any one symbol, through the format's tables; bits refilled before.
    auto fullSymbol = [&]() __attribute__((always_inline))->bool {
        unsigned length = 0;
        int s = CmpHuffLookup(litLen, (uint32_t)(bits >> 32), &length);
        if (s < 0)
            return false;
        consume(length);
        if (s < 256) {
            *out++ = (uint8_t)s;
            return true;
        }
        if ((unsigned)s >= litLenCount)
            return false;
        refill();
        if (s < (int)CMP_LIT_LEN_PLAIN) {
            const unsigned k = (unsigned)s - 256;
            const unsigned matchLength = ct.baseLength[k] + peek(ct.extraBitsLength[k]) + windowMin;
            consume(ct.extraBitsLength[k]);
            const size_t distance = slowDistance();
            if (!distance || matchLength > (size_t)(end - out) || distance > (size_t)(out - start))
                return false;
            CopyWindow(out, end, distance, matchLength);
            out += matchLength;
            return true;
        }
        return deltaMatch((unsigned)s - CMP_LIT_LEN_PLAIN);
    };

    bool ok = true;
    // The fast loop: up to four literals a refill, window matches from the fast
    // tables; while at least four symbols and four output bytes remain, so the
    // literals need no check of their own.
    uint8_t* const fastEnd = end - std::min<size_t>((size_t)(end - start), 4);
    while (symbols >= 4 && out < fastEnd) {
        slide();
        refill();
        uint32_t e = litLenFast.entry[bits >> (64 - FAST_BITS)];
        if (e < FAST_MATCH) {
            // Four codes of at most FAST_BITS bits: 44 of the 56 bits.
            consume(e >> 16);
            *out++ = (uint8_t)e;
            e = litLenFast.entry[bits >> (64 - FAST_BITS)];
            if (e >= FAST_MATCH) {
                symbols -= 1;
                continue;
            }
            consume(e >> 16);
            *out++ = (uint8_t)e;
            e = litLenFast.entry[bits >> (64 - FAST_BITS)];
            if (e >= FAST_MATCH) {
                symbols -= 2;
                continue;
            }
            consume(e >> 16);
            *out++ = (uint8_t)e;
            e = litLenFast.entry[bits >> (64 - FAST_BITS)];
            if (e >= FAST_MATCH) {
                symbols -= 3;
                continue;
            }
            consume(e >> 16);
            *out++ = (uint8_t)e;
            symbols -= 4;
            continue;
        }
        if (e < FAST_SLOW) {
            // Code, length bits, distance code and distance bits: at most 40 bits.
            consume((e >> 16) & 0xFF);
            const unsigned lengthBits = (e >> 24) & 7;
            const unsigned matchLength = (e & 0xFFFF) + peek(lengthBits);
            consume(lengthBits);
            const uint32_t d = windowFast.entry[bits >> (64 - FAST_BITS)];
            size_t distance;
            if (__builtin_expect(d < FAST_SLOW, 1)) {
                consume((d >> 16) & 0xFF);
                const unsigned distanceBits = d >> 24;
                distance = (d & 0xFFFF) + peek(distanceBits);
                consume(distanceBits);
            } else {
                distance = slowDistance();
                if (!distance) {
                    ok = false;
                    break;
                }
            }
            if (matchLength > (size_t)(end - out) || distance > (size_t)(out - start)) {
                ok = false;
                break;
            }
            CopyWindow(out, end, distance, matchLength);
            out += matchLength;
            --symbols;
            continue;
        }
        if (delta && (e & FAST_DELTA)) {
            consume((e >> 16) & 0xFF);
            if (!deltaMatch(e & 0xFF)) {
                ok = false;
                break;
            }
        } else if (!fullSymbol()) {
            ok = false;
            break;
        }
        --symbols;
    }
    // The last few symbols or bytes, one at a time with every check.
    for (; ok && symbols > 0 && out < end; --symbols) {
        slide();
        refill();
        if (!fullSymbol())
            ok = false;
    }

    reader->SeekBits((stream.Base() * 4 + (uint64_t)(in - bytes)) * 8 - bitsLeft);
    st->out = out;
    if (delta) {
        st->cursor = cursorLead + (out - start);
        st->prevSource = prevSource;
    }
    return ok;
}

} // namespace

bool CmpDictDecode(CmpBitReader* reader, unsigned method, uint8_t* output, uint32_t outputBytes, const uint8_t* oldData,
                   uint32_t oldBytes) {
    if (method != CMP_METHOD_PLAIN && method != CMP_METHOD_DELTA)
        return false;
    const bool delta = method == CMP_METHOD_DELTA;
    DecodeState st;
    st.reader = reader;
    st.start = output;
    st.out = output;
    st.end = output + outputBytes;
    st.old = oldData;
    st.oldBytes = oldBytes;
    st.windowMin = reader->Read(4) + 1;
    st.deltaMin = delta ? reader->Read(4) + 1 : 0;
    st.cursor = 0;
    st.prevSource = 0;
    while (st.out < st.end)
        if (!(delta ? DecodeBlock<true>(&st) : DecodeBlock<false>(&st)))
            return false;
    return true;
}

// ---- encoder -------------------------------------------------------------------
namespace {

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

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// How far a and b agree from `from` on, up to limit: eight bytes a compare, the
// first differing byte found from the lowest set bit of their difference (the
// loads are little-endian). Reads only bytes below limit of each.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
    unsigned length = from;
    while (length + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + length, 8);
        memcpy(&y, b + length, 8);
        if (uint64_t diff = x ^ y)
            return length + (unsigned)__builtin_ctzll(diff) / 8;
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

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
    size_t m_memoryBytes;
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

// A plain compression's tables (the window's hash heads and chains, a block's symbols)
// take 768 KB whatever the source's size. Made and given back for each of a download's
// hundreds of small files, a block that size comes from the system and returns to it
// every time (a mapping, its first touches, its unmapping); one set is kept between
// calls instead. Whichever call finds it takes it, so threads never share one; a call
// that finds it taken makes its own, and the later of two returns frees its set. The
// delta form's tables grow with the old data and are made for each call.
constexpr size_t kWindowTables = 2 * CMP_WINDOW_SIZE * sizeof(int32_t);
constexpr size_t kBlockArrays = CMP_MAX_BLOCK_SYMBOLS * (2 * sizeof(uint16_t) + sizeof(int32_t));
constexpr size_t kPlainTables = kWindowTables + kBlockArrays;
std::atomic<void*> s_spareTables{nullptr};

void* TakeTables(size_t bytes) {
    if (bytes == kPlainTables)
        if (void* spare = s_spareTables.exchange(nullptr, std::memory_order_acquire)) {
            ASAN_UNPOISON_MEMORY_REGION(spare, bytes);
            return spare;
        }
    return MEM_ALLOC(bytes, 0);
}

void GiveBackTables(void* tables, size_t bytes) {
    if (bytes == kPlainTables) {
        // Kept tables are poisoned while nobody holds them: a stale pointer into them
        // is still caught as a use after free would be.
        ASAN_POISON_MEMORY_REGION(tables, bytes);
        void* none = nullptr;
        if (s_spareTables.compare_exchange_strong(none, tables, std::memory_order_release))
            return;
        ASAN_UNPOISON_MEMORY_REGION(tables, bytes);
    }
    MemFree(tables);
}

Encoder::Encoder(CmpBitWriter* writer, bool delta, const uint8_t* source, uint32_t size, const uint8_t* old,
                 uint32_t oldSize)
    : m_writer(writer), m_delta(delta), m_src(source), m_size(size), m_old(old), m_oldSize(oldSize),
      m_t(CmpHashTable()) {
    const size_t windowTables = kWindowTables;
    const size_t oldTables = delta ? ((size_t(1) << DELTA_HASH_BITS) + oldSize) * sizeof(int32_t) : 0;
    const size_t blockArrays = kBlockArrays;
    m_memoryBytes = windowTables + oldTables + blockArrays;
    uint8_t* p = (uint8_t*)TakeTables(m_memoryBytes);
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
    GiveBackTables(m_memory, m_memoryBytes);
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
    const uint8_t* here = s + pos;
    const unsigned maxLength = std::min<uint32_t>(m_size - pos, CMP_WINDOW_MAX_LENGTH);
    unsigned best = CMP_WINDOW_MIN - 1;
    // No longer match fits once pos + best reaches the end; best only grows, so
    // this is checked where it changes rather than at every candidate.
    if ((uint64_t)pos + best >= m_size)
        return m;
    // A candidate can beat best only if it agrees at best - 1 and best as well as
    // in the first three bytes: two-byte compares, with the end pair kept at hand.
    uint16_t endPair = Load16(here + best - 1);
    const uint16_t headPair = Load16(here + 1);
    unsigned count = 0;
    int64_t c = m_head[Hash3(pos)];
    while ((int64_t)pos - c <= (int64_t)CMP_WINDOW_SIZE) {
        // The next link is loaded before the compares, so the two overlap.
        const int64_t next = m_chain[c & (CMP_WINDOW_SIZE - 1)];
        ++count;
        if (count % CANDIDATE_CHECK == 0 && (best > WINDOW_GOOD_ENOUGH || count == CANDIDATE_LIMIT))
            break;
        const uint8_t* there = s + c;
        if (Load16(there + best - 1) == endPair && there[0] == here[0] && Load16(there + 1) == headPair) {
            unsigned length = MatchLength(there, here, 3, maxLength);
            if (length > best) {
                best = length;
                m.distance = (uint32_t)(pos - c);
                if (length == CMP_WINDOW_MAX_LENGTH || (uint64_t)pos + best >= m_size)
                    break;
                endPair = Load16(here + best - 1);
            }
        }
        c = next;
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
    // As in the window: a candidate that differs at best - 1 cannot beat best.
    uint16_t endPair = Load16(s + best - 1);
    for (int64_t c = m_oldHead[Hash6(s)], next; c != DELTA_HEAD_EMPTY; c = next) {
        next = m_oldChain[c];
        ++count;
        if (count % CANDIDATE_CHECK == 0 && (best > DELTA_GOOD_ENOUGH || count == CANDIDATE_LIMIT))
            break;
        if ((uint64_t)pos + best >= m_size)
            break;
        if (c + best >= limit)
            continue;
        const uint8_t* o = m_old + c;
        if (Load16(o + best - 1) != endPair || memcmp(o, s, CMP_DELTA_MIN) != 0)
            continue;
        const unsigned maxLength =
            (unsigned)std::min<int64_t>({(int64_t)m_oldSize - c, (int64_t)(m_size - pos), CMP_DELTA_MAX_LENGTH});
        unsigned length = MatchLength(o, s, CMP_DELTA_MIN, maxLength);
        if (length > best) {
            best = length;
            m.source = c;
            if (length == CMP_DELTA_MAX_LENGTH || (uint64_t)pos + best >= m_size)
                break;
            endPair = Load16(s + best - 1);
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

} // namespace

void CmpDictEncode(CmpBitWriter* writer, unsigned method, const uint8_t* source, uint32_t sourceBytes,
                   const uint8_t* oldData, uint32_t oldBytes) {
    Encoder encoder(writer, method == CMP_METHOD_DELTA, source, sourceBytes, oldData, oldBytes);
    if (method == CMP_METHOD_DELTA)
        encoder.EncodeDelta();
    else
        encoder.EncodePlain();
}

// ---- the shared hash table -----------------------------------------------------
const uint32_t* CmpHashTable() {
    return g_hashKeyTable;
}
