// CmpLocal: what the compressor's own files share: the code tables of the stream
// format, the Huffman tables, the shared hash table and the log seam. Only files of
// Base/Compress include it.
#pragma once

#include "Base/Compress/CmpIo.h"

#include <cstdint>

// ---- stream constants ----------------------------------------------------------
constexpr unsigned CMP_METHOD_PLAIN = 0;
constexpr unsigned CMP_METHOD_DELTA = 1;

constexpr unsigned CMP_LENGTH_CODES = 29;        // length codes 0-28
constexpr unsigned CMP_LIT_LEN_PLAIN = 256 + 29; // 285 literal/length symbols
constexpr unsigned CMP_LIT_LEN_DELTA = 256 + 58; // 314 with the delta lengths
constexpr unsigned CMP_DIST_WINDOW_CODES = 30;   // codes that may occur
constexpr unsigned CMP_DIST_WINDOW_FREQ = 32;    // entries of the frequency table
constexpr unsigned CMP_DIST_DELTA_CODES = 124;   // signed offset codes
constexpr unsigned CMP_MAGNITUDE_CODES = 62;     // distance codes extended for delta magnitudes

constexpr unsigned CMP_BLOCK_UNIT = 4096;         // symbols per totalCode step
constexpr unsigned CMP_MAX_BLOCK_SYMBOLS = 65536; // (15 + 1) x 4096

constexpr unsigned CMP_WINDOW_MIN = 3; // window minimum the encoder writes
constexpr unsigned CMP_DELTA_MIN = 6;  // delta minimum the encoder writes
constexpr unsigned CMP_WINDOW_MAX_LENGTH = 258;
constexpr unsigned CMP_DELTA_MAX_LENGTH = 261;
constexpr unsigned CMP_WINDOW_SIZE = 32768;
constexpr unsigned CMP_DELTA_REALIGN = 255; // plus the delta minimum: re-alignment reach

constexpr unsigned CMP_MAX_CODE_BITS = 31;
constexpr unsigned CMP_HASH_SIZE = 256; // entries of the 8-bit lookup

// A table description may name at most this many symbols. No alphabet has more
// than 314, so a longer description is corrupt; the bound keeps every decoding
// table in fixed storage whatever the stream says.
constexpr unsigned CMP_MAX_DESCRIBED = 512;

// ---- length and distance codes -------------------------------------------------
struct CmpCodeTables {
    uint8_t extraBitsLength[CMP_LENGTH_CODES];
    uint16_t baseLength[CMP_LENGTH_CODES];
    uint8_t codeLength[256]; // length value (length - minimum) -> length code
    uint8_t extraBitsDistance[CMP_MAGNITUDE_CODES];
    uint32_t baseDistance[CMP_MAGNITUDE_CODES];
};

constexpr CmpCodeTables CmpBuildCodeTables() {
    CmpCodeTables t{};
    for (unsigned k = 0; k < CMP_LENGTH_CODES; ++k) {
        unsigned e = 0, base = k;
        if (k >= 8 && k < 28) {
            e = k / 4 - 1;
            base = (4 + k % 4) << e;
        } else if (k == 28) {
            base = 255;
        }
        t.extraBitsLength[k] = (uint8_t)e;
        t.baseLength[k] = (uint16_t)base;
        for (unsigned v = base; v < base + (1u << e) && v < 256; ++v)
            t.codeLength[v] = (uint8_t)k;
    }
    t.codeLength[255] = 28; // code 27 stops at 254
    for (unsigned d = 0; d < CMP_MAGNITUDE_CODES; ++d) {
        unsigned e = d < 4 ? 0 : d / 2 - 1;
        t.extraBitsDistance[d] = (uint8_t)e;
        t.baseDistance[d] = d < 4 ? d : (2u + d % 2) << e;
    }
    return t;
}

inline constexpr CmpCodeTables s_cmpCodes = CmpBuildCodeTables();

// Distance code of a value (distance - 1 for the window, the magnitude for delta).
inline unsigned CmpDistanceCode(uint32_t v) {
    if (v < 4)
        return v;
    unsigned h = 31 - (unsigned)__builtin_clz(v);
    return 2 * h + ((v >> (h - 1)) & 1);
}

// ---- Huffman codes -------------------------------------------------------------
// Decoding table of one alphabet for one block: an 8-bit lookup for codes up to 8
// bits, rows for longer lengths, and the long codes' symbols by increasing length.
constexpr int8_t CMP_HUFF_LONG = -1;   // the 8 bits begin a longer code
constexpr int8_t CMP_HUFF_UNUSED = -2; // no code begins with these 8 bits

struct CmpHuffEntry {
    int8_t length;
    uint16_t symbol;
};

struct CmpHuffRow {
    uint32_t limit;     // smallest code of the length, top-aligned
    uint32_t lastIndex; // index of the length's last symbol in m_symbols
    uint32_t length;
};

struct CmpHuffTable {
    CmpHuffEntry m_lookup[CMP_HASH_SIZE];
    CmpHuffRow m_rows[CMP_MAX_CODE_BITS - 8];
    unsigned m_rowCount;
    unsigned m_symbolCount;
    uint16_t m_symbols[CMP_MAX_DESCRIBED];
};

// Encoder's code of one symbol: 0 bits writes nothing.
struct CmpHuffCode {
    uint8_t bitCount;
    uint32_t value;
};

// Builds a decoding table from per-symbol lengths (0 = no code) of symbols 0 to n-1;
// zeroLengthSymbol >= 0 names the one symbol given a 0-bit code. False when the
// lengths over-subscribe the code space.
bool CmpHuffBuildTable(CmpHuffTable* table, const uint8_t* lengths, unsigned n, int zeroLengthSymbol);

// Reads a table description (N, then the code-length runs) and builds its table.
// False on a corrupt description.
bool CmpHuffReadTable(CmpBitReader* reader, CmpHuffTable* table);

// Fewest bits of code-length symbols that describe exactly n symbols (n at most
// CMP_MAX_DESCRIBED), the 16-bit count not included.
unsigned CmpHuffMinDescriptionBits(unsigned n);

// The symbol whose code begins the 32 bits g (the next bit is bit 31) and its code
// length; -1 when the bits match no code.
inline int CmpHuffLookup(const CmpHuffTable& table, uint32_t g, unsigned* length) {
    const CmpHuffEntry& e = table.m_lookup[g >> 24];
    if (e.length >= 0) {
        *length = (unsigned)e.length;
        return e.symbol;
    }
    if (e.length == CMP_HUFF_UNUSED)
        return -1;
    for (unsigned i = 0; i < table.m_rowCount; ++i) {
        const CmpHuffRow& row = table.m_rows[i];
        if (row.limit <= g) {
            uint32_t back = (g - row.limit) >> (32 - row.length);
            if (back > row.lastIndex)
                return -1;
            *length = row.length;
            return table.m_symbols[row.lastIndex - back];
        }
    }
    return -1;
}

// Decodes one symbol; -1 when the bits match no code.
inline int CmpHuffDecode(const CmpHuffTable& table, CmpBitReader* reader) {
    unsigned length = 0;
    int s = CmpHuffLookup(table, reader->Peek32(), &length);
    if (s >= 0)
        reader->Skip(length);
    return s;
}

// Builds the code of one alphabet from its frequencies and writes its description.
void CmpHuffBuildCode(const uint32_t* freq, unsigned count, CmpHuffCode* codes, CmpBitWriter* writer);

// Assigns code values from lengths (ascending symbol within a length, each length's
// first code the largest value still free).
void CmpHuffAssignCodes(const uint8_t* lengths, unsigned n, CmpHuffCode* codes);

// ---- dictionary coders ---------------------------------------------------------
bool CmpDictDecode(CmpBitReader* reader, unsigned method, uint8_t* output, uint32_t outputBytes, const uint8_t* oldData,
                   uint32_t oldBytes);
void CmpDictEncode(CmpBitWriter* writer, unsigned method, const uint8_t* source, uint32_t sourceBytes,
                   const uint8_t* oldData, uint32_t oldBytes);

// ---- shared pieces -------------------------------------------------------------
// The 256-entry table of the byte-string key hash; the rolling hash uses the same.
const uint32_t* CmpHashTable();

// Writes one error line through the module's log seam.
void CmpLogError(const char* text);
