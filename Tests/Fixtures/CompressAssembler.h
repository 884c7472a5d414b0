// CompressAssembler: writes the compressed stream by hand, bit by bit, and reads
// an encoder's stream back into its parts, for the compressor's tests.
//
// The assembler knows the format (word order, fixed code-length code, code value
// assignment, length and distance codes) independently of the module, so a
// decoder case states exactly which bits it feeds. The reader (CompressListing)
// lists what a coded stream says: the method, each block's table descriptions
// and its symbols as literals and window or delta matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CompressAlphabet { COMPRESS_LIT_LEN = 0, COMPRESS_WINDOW = 1, COMPRESS_DELTA = 2 };

class CCompressAssembler {
public:
    // A raw field of n bits (0 to 32), most significant bit first.
    void Bits(uint32_t value, unsigned n);
    // method, window minimum - 1, and in the delta form the delta minimum - 1.
    void Header(unsigned method, unsigned windowMinMinus1 = 2, unsigned deltaMinMinus1 = 5);
    // A table description giving symbols 0..N-1 these lengths (N = lengths.size()),
    // written as runs of up to 8 equal lengths from the highest symbol down. The
    // alphabet's codes for the symbols that follow are derived as the decoder does.
    void Table(CompressAlphabet alphabet, const std::vector<uint8_t>& lengths);
    // A description written from raw code-length symbols (for corrupt cases);
    // leaves the alphabet without codes.
    void TableRaw(unsigned n, const std::vector<unsigned>& codeLengthSymbols);
    void TotalCode(unsigned totalCode) { Bits(totalCode, 4); }

    // The code of a symbol of an alphabet (nothing for a 0-bit code).
    void Symbol(CompressAlphabet alphabet, unsigned symbol);
    void Literal(uint8_t byte) { Symbol(COMPRESS_LIT_LEN, byte); }
    // A window match: length code, its extra bits, distance code, its extra bits.
    void Window(unsigned length, uint32_t distance, unsigned windowMin = 3);
    // A delta match with a signed offset from the cursor; offset 0 as code 1.
    void Delta(unsigned length, int32_t offset, unsigned deltaMin = 6);

    // The words written so far (the last one completed with zero bits).
    std::vector<uint8_t> Finish() const;

    static unsigned LengthCode(unsigned value); // length - minimum -> code 0..28
    static unsigned LengthBase(unsigned code);
    static unsigned LengthExtraBits(unsigned code);
    static unsigned DistanceCode(uint32_t value); // distance - 1 (or magnitude) -> code
    static uint32_t DistanceBase(unsigned code);
    static unsigned DistanceExtraBits(unsigned code);

private:
    struct Code {
        bool present = false;
        unsigned bits = 0;
        uint32_t value = 0;
    };
    std::vector<Code> m_codes[3];
    std::vector<uint32_t> m_words;
    uint64_t m_acc = 0;
    unsigned m_accBits = 0;
};

// What a coded stream says, as read by the test-side reader.
struct CompressTableListing {
    unsigned n = 0;
    std::vector<uint8_t> lengths; // per symbol 0..n-1 (0: none, or the one 0-bit code)
};

struct CompressSymbol {
    enum Kind { LITERAL, WINDOW, DELTA } kind;
    unsigned value;   // literal byte, or match length
    int64_t distance; // window distance, or delta offset
};

struct CompressBlockListing {
    CompressTableListing tables[3];
    unsigned totalCode = 0;
    std::vector<CompressSymbol> symbols;
};

struct CompressListing {
    bool ok = false;
    std::string error;
    unsigned method = 0;
    unsigned windowMin = 0;
    unsigned deltaMin = 0;
    std::vector<CompressBlockListing> blocks;
};

// Reads a coded stream that decodes to outputBytes bytes.
CompressListing CompressList(const std::vector<uint8_t>& coded, size_t outputBytes);

// A stream that yields as many bytes from as few bits as the format allows: a block
// of 4,096 literals, then a block of 65,536 matches of the longest length (window
// minimum 16) at distance 1, every code 0 bits long. It decodes to *outputBytes
// zero bytes from 36 bytes.
std::vector<uint8_t> CompressWidestStream(uint32_t* outputBytes);
