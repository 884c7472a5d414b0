// CmpHuff: the Huffman codes of the compressed stream.
//
// Code values follow one rule for the fixed code-length code and for every code a
// block transmits: lengths in increasing order, a running value d that is 1 at
// length 1, the symbols of a length taking d, d - 1, ... in ascending order, and d
// becoming 2d + 1 after each length. A set of lengths that needs more values than a
// length has is corrupt and is refused before any table entry is trusted.
//
// The decoder's tables live in fixed storage; building one reads only the stream's
// bits, so a hostile description can fail but never reach outside the table.
#include "Base/Compress/CmpLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <algorithm>

namespace {

constexpr unsigned MAX_POSSIBLE_BITS = 48; // deepest leaf of a Huffman tree over one block
constexpr unsigned CODE_LENGTH_SYMBOLS = 256;

// Lengths of the fixed code over the 256 code-length symbols.
struct FixedLengths {
    uint8_t length[CODE_LENGTH_SYMBOLS];
};

constexpr FixedLengths BuildFixedLengths() {
    struct Group {
        uint8_t length;
        uint8_t count;
        uint8_t symbols[16];
    };
    constexpr Group groups[] = {
        {3, 3, {8, 9, 10}},
        {4, 4, {0, 7, 11, 12}},
        {5, 4, {6, 41, 42, 224}},
        {6, 8, {4, 5, 32, 40, 43, 44, 64, 74}},
        {7, 7, {3, 13, 37, 38, 39, 72, 73}},
        {8, 6, {36, 71, 75, 76, 105, 106}},
        {9, 10, {35, 70, 96, 99, 103, 104, 136, 137, 160, 232}},
        {10, 16, {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233}},
        {11, 13, {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229}},
        {12, 7, {131, 134, 166, 167, 199, 202, 231}},
        {13, 6, {34, 46, 140, 196, 228, 230}},
        {14, 4, {78, 109, 198, 236}},
        {15, 8, {15, 16, 17, 141, 171, 172, 204, 234}},
    };
    FixedLengths f{};
    for (unsigned s = 0; s < CODE_LENGTH_SYMBOLS; ++s)
        f.length[s] = 16; // the other 160 symbols
    for (const Group& g : groups)
        for (unsigned i = 0; i < g.count; ++i)
            f.length[g.symbols[i]] = g.length;
    return f;
}

constexpr FixedLengths s_fixedLengths = BuildFixedLengths();

// Fewest bits a table description spends on code-length symbols to cover exactly n
// symbols: a code-length symbol v covers v / 32 + 1 of them, at the fixed code's
// length of v. Bounds how much output a stream can promise per bit it holds.
struct DescriptionCosts {
    uint16_t bits[CMP_MAX_DESCRIBED + 1];
};

constexpr DescriptionCosts BuildDescriptionCosts() {
    constexpr unsigned MAX_RUN = CODE_LENGTH_SYMBOLS / 32;
    unsigned cheapestRun[MAX_RUN + 1] = {};
    for (unsigned v = 0; v < CODE_LENGTH_SYMBOLS; ++v) {
        unsigned run = v / 32 + 1;
        if (!cheapestRun[run] || s_fixedLengths.length[v] < cheapestRun[run])
            cheapestRun[run] = s_fixedLengths.length[v];
    }
    DescriptionCosts c{};
    for (unsigned n = 1; n <= CMP_MAX_DESCRIBED; ++n) {
        unsigned best = ~0u;
        for (unsigned run = 1; run <= MAX_RUN && run <= n; ++run)
            if (c.bits[n - run] + cheapestRun[run] < best)
                best = c.bits[n - run] + cheapestRun[run];
        c.bits[n] = (uint16_t)best;
    }
    return c;
}

constexpr DescriptionCosts s_descriptionCosts = BuildDescriptionCosts();

constexpr bool BuildTable(CmpHuffTable* table, const uint8_t* lengths, unsigned n, int zeroLengthSymbol) {
    for (unsigned i = 0; i < CMP_HASH_SIZE; ++i)
        table->m_lookup[i] = {CMP_HUFF_UNUSED, 0};
    table->m_rowCount = 0;
    table->m_symbolCount = 0;
    if (n > CMP_MAX_DESCRIBED)
        return false;

    // The symbols of each length in ascending order, gathered in one pass: the
    // walks below then visit each symbol once instead of scanning every length.
    unsigned first[CMP_MAX_CODE_BITS + 2] = {};
    uint16_t byLength[CMP_MAX_DESCRIBED] = {};
    for (unsigned s = 0; s < n; ++s)
        if (lengths[s] && lengths[s] <= CMP_MAX_CODE_BITS && (int)s != zeroLengthSymbol)
            ++first[lengths[s] + 1];
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len)
        first[len + 1] += first[len];
    {
        unsigned fill[CMP_MAX_CODE_BITS + 1] = {};
        for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len)
            fill[len] = first[len];
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s] && lengths[s] <= CMP_MAX_CODE_BITS && (int)s != zeroLengthSymbol)
                byLength[fill[lengths[s]]++] = (uint16_t)s;
    }

    // Length 0: one symbol that owns the whole code space and reads no bit.
    int64_t d = 0;
    if (zeroLengthSymbol >= 0) {
        for (unsigned i = 0; i < CMP_HASH_SIZE; ++i)
            table->m_lookup[i] = {0, (uint16_t)zeroLengthSymbol};
        --d;
    }
    d = 2 * d + 1;

    for (unsigned len = 1; len <= 8; ++len) {
        for (unsigned i = first[len]; i < first[len + 1]; ++i) {
            if (d < 0 || d > (int64_t(1) << len) - 1)
                return false;
            unsigned span = 1u << (8 - len);
            for (unsigned j = 0; j < span; ++j)
                table->m_lookup[(unsigned)d * span + j] = {(int8_t)len, byLength[i]};
            --d;
        }
        d = 2 * d + 1;
    }

    for (unsigned len = 9; len <= CMP_MAX_CODE_BITS; ++len) {
        for (unsigned i = first[len]; i < first[len + 1]; ++i) {
            if (d < 0 || d > (int64_t(1) << len) - 1)
                return false;
            CmpHuffEntry& e = table->m_lookup[(unsigned)(d >> (len - 8))];
            if (e.length >= 0)
                return false; // a shorter code already owns these 8 bits
            e.length = CMP_HUFF_LONG;
            table->m_symbols[table->m_symbolCount++] = byLength[i];
            --d;
        }
        if (first[len] < first[len + 1]) {
            CmpHuffRow& row = table->m_rows[table->m_rowCount++];
            row.limit = (uint32_t)((uint64_t)(d + 1) << (32 - len));
            row.lastIndex = table->m_symbolCount - 1;
            row.length = len;
        }
        d = 2 * d + 1;
    }
    return true;
}

constexpr CmpHuffTable BuildFixedTable() {
    CmpHuffTable t{};
    BuildTable(&t, s_fixedLengths.length, CODE_LENGTH_SYMBOLS, -1);
    return t;
}

constexpr CmpHuffTable s_fixedTable = BuildFixedTable();

struct FixedCodes {
    CmpHuffCode code[CODE_LENGTH_SYMBOLS];
};

constexpr void AssignCodes(const uint8_t* lengths, unsigned n, CmpHuffCode* codes) {
    for (unsigned s = 0; s < n; ++s)
        codes[s] = {0, 0};
    int64_t d = 1;
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len) {
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s] == len) {
                codes[s] = {(uint8_t)len, (uint32_t)d};
                --d;
            }
        d = 2 * d + 1;
    }
}

constexpr FixedCodes BuildFixedCodes() {
    FixedCodes f{};
    AssignCodes(s_fixedLengths.length, CODE_LENGTH_SYMBOLS, f.code);
    return f;
}

constexpr FixedCodes s_fixedCodes = BuildFixedCodes();

// Counts the leaf depths of the Huffman tree over the a frequencies of ranked
// (descending) into groupCount, with the two-queue construction: nodes are made in
// order, pairs of consecutive nodes merged oldest first.
void CountDepths(const uint32_t* freq, const uint16_t* ranked, unsigned a, unsigned* groupCount) {
    const unsigned nodes = 2 * a - 1;
    uint64_t weight[2 * CMP_MAX_DESCRIBED];
    bool isLeaf[2 * CMP_MAX_DESCRIBED];
    uint16_t pairParent[CMP_MAX_DESCRIBED];
    uint8_t depth[2 * CMP_MAX_DESCRIBED];

    unsigned made = 0, nextLeaf = 0, nextPair = 0;
    while (made < nodes) {
        bool pairReady = 2 * nextPair + 1 < made;
        bool leavesLeft = nextLeaf < a;
        uint64_t leafWeight = leavesLeft ? freq[ranked[a - 1 - nextLeaf]] : 0;
        uint64_t pairSum = pairReady ? weight[2 * nextPair] + weight[2 * nextPair + 1] : 0;
        if (leavesLeft && (!pairReady || leafWeight <= pairSum)) {
            weight[made] = leafWeight;
            isLeaf[made] = true;
            ++nextLeaf;
        } else {
            ASSERT(pairReady);
            weight[made] = pairSum;
            isLeaf[made] = false;
            pairParent[nextPair++] = (uint16_t)made;
        }
        ++made;
    }

    depth[nodes - 1] = 0;
    for (unsigned p = nextPair; p-- > 0;) {
        uint8_t d = depth[pairParent[p]] + 1;
        depth[2 * p] = d;
        depth[2 * p + 1] = d;
    }
    for (unsigned i = 0; i < nodes; ++i)
        if (isLeaf[i])
            ++groupCount[std::min<unsigned>(depth[i], MAX_POSSIBLE_BITS)];
}

// Moves lengths above 31 bits up the tree, keeping the code complete.
void LimitLengths(unsigned* groupCount) {
    for (unsigned i = MAX_POSSIBLE_BITS; i > CMP_MAX_CODE_BITS; --i) {
        while (groupCount[i] > 0) {
            unsigned j = i - 2;
            while (j > 0 && groupCount[j] == 0)
                --j;
            groupCount[i] -= 2;
            groupCount[i - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    }
}

} // namespace

unsigned CmpHuffMinDescriptionBits(unsigned n) {
    return n <= CMP_MAX_DESCRIBED ? s_descriptionCosts.bits[n] : ~0u;
}

bool CmpHuffBuildTable(CmpHuffTable* table, const uint8_t* lengths, unsigned n, int zeroLengthSymbol) {
    return BuildTable(table, lengths, n, zeroLengthSymbol);
}

bool CmpHuffReadTable(CmpBitReader* reader, CmpHuffTable* table) {
    const unsigned n = reader->Read(16);
    if (n > CMP_MAX_DESCRIBED)
        return false;
    uint8_t lengths[CMP_MAX_DESCRIBED] = {};
    bool entered = false;
    int zeroLengthSymbol = -1;
    unsigned remaining = n;
    while (remaining > 0) {
        int v = CmpHuffDecode(s_fixedTable, reader);
        if (v < 0)
            return false;
        unsigned len = (unsigned)v % 32;
        unsigned run = (unsigned)v / 32 + 1;
        if (run > remaining)
            return false; // the run would pass below symbol 0
        if (len) {
            for (unsigned i = 0; i < run; ++i)
                lengths[remaining - 1 - i] = (uint8_t)len;
            entered = true;
        } else if (n == 1) {
            zeroLengthSymbol = 0;
            entered = true;
        }
        remaining -= run;
    }
    if (n > 0 && !entered)
        zeroLengthSymbol = (int)n - 1;
    return BuildTable(table, lengths, n, zeroLengthSymbol);
}

void CmpHuffAssignCodes(const uint8_t* lengths, unsigned n, CmpHuffCode* codes) {
    AssignCodes(lengths, n, codes);
}

void CmpHuffBuildCode(const uint32_t* freq, unsigned count, CmpHuffCode* codes, CmpBitWriter* writer) {
    ASSERT(count <= CMP_MAX_DESCRIBED);
    unsigned n = count;
    while (n > 0 && !freq[n - 1])
        --n;

    uint16_t ranked[CMP_MAX_DESCRIBED];
    for (unsigned s = 0; s < n; ++s)
        ranked[s] = (uint16_t)s;
    std::sort(ranked, ranked + n,
              [freq](uint16_t x, uint16_t y) { return freq[x] != freq[y] ? freq[x] > freq[y] : x < y; });
    unsigned a = 0;
    while (a < n && freq[ranked[a]])
        ++a;

    unsigned groupCount[MAX_POSSIBLE_BITS + 1] = {};
    if (a < 2) {
        groupCount[0] = a;
    } else {
        CountDepths(freq, ranked, a, groupCount);
        LimitLengths(groupCount);
    }

    uint8_t lengths[CMP_MAX_DESCRIBED] = {};
    unsigned next = 0;
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len)
        for (unsigned i = 0; i < groupCount[len] && next < a; ++i)
            lengths[ranked[next++]] = (uint8_t)len;
    AssignCodes(lengths, count, codes);

    // The description: N, then runs of equal lengths from the highest symbol down.
    writer->Write(n, 16);
    unsigned s = n;
    while (s > 0) {
        unsigned len = lengths[s - 1];
        unsigned run = 1;
        while (run < 8 && s - run > 0 && lengths[s - 1 - run] == len)
            ++run;
        const CmpHuffCode& c = s_fixedCodes.code[(run - 1) * 32 + len];
        writer->Write(c.value, c.bitCount);
        s -= run;
    }
}
