// TrnHeightCodec: the stored height field's decoder. Each 32 x 32 chunk carries two
// value pairs, its own canonical Huffman table and 64 blocks of 4 x 4 samples in an
// integer difference transform; heights come out as whole world units.
//
// Every read goes through the bit reader, which answers 0 past its range and never
// moves past it, so a short stream fails where its bits run out. A Huffman table is
// checked before any decoder is built from it: a table that cannot be a prefix code
// (over-subscribed lengths, more symbols than the alphabet, counts wider than 31 bits)
// fails its chunk, so the first-byte table is only ever filled within its 256 entries.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Base/Rtl/Endian.h"
#include "Base/Rtl/RtlMath.h"

#include <cstring>

// ---- the bit reader --------------------------------------------------------------------------------
void TrnBitReaderInit(TrnBitReader* reader, const uint8_t* data, uint32_t length) {
    // Null data gets length 0, so the later reads see an empty stream. The bit total is 64-bit
    // because a 32-bit byte length times 8 can overflow 32 bits.
    reader->data = data;
    reader->length = data ? length : 0;
    reader->pos = 0;
    reader->total = (uint64_t)reader->length * 8;
}

// Gathers five bytes because 32 bits starting at bit offset 7 span 39 bits. Bytes past the end
// count as 0 and the position is left alone. With pos 13 the window starts at byte 1 and shifts
// left by 24 + 5 = 29, which brings bit 13 to the top.
uint32_t TrnBitReaderPeek(const TrnBitReader* reader, unsigned bitCount) {
    ASSERTMSG(bitCount, "bitCount");
    if (!bitCount || bitCount > 32)
        return 0;
    const uint64_t byte = reader->pos >> 3;
    uint64_t window = 0;
    for (unsigned i = 0; i < 5; ++i)
        window = window << 8 | (byte + i < reader->length ? reader->data[byte + i] : 0);
    window <<= 24 + (reader->pos & 7); // the next bit at bit 63
    return (uint32_t)(window >> (64 - bitCount));
}

// Stops at the end of the data, so pos never exceeds total and the subtraction in
// TrnBitReaderValidBits cannot wrap.
void TrnBitReaderSkip(TrnBitReader* reader, unsigned bitCount) {
    ASSERTMSG(bitCount < 8 * sizeof(uint32_t), "bitCount < 8 * sizeof(dword)");
    ASSERTMSG(bitCount, "bitCount");
    const uint64_t pos = reader->pos + bitCount;
    reader->pos = pos < reader->total ? pos : reader->total;
}

// A read across the end does not report failure: with 3 bits left, an 8-bit read returns those 3
// followed by five zeros and leaves pos at total. Callers learn of the shortage from
// TrnBitReaderValidBits.
uint32_t TrnBitReaderRead(TrnBitReader* reader, unsigned bitCount) {
    const uint32_t value = TrnBitReaderPeek(reader, bitCount);
    TrnBitReaderSkip(reader, bitCount);
    return value;
}

unsigned TrnBitReaderValidBits(const TrnBitReader* reader) {
    const uint64_t left = reader->total - reader->pos;
    return left < 32 ? (unsigned)left : 32;
}

// Rounds pos up to a whole byte: 13 becomes 16, and 16 stays 16.
void TrnBitReaderAlign(TrnBitReader* reader) {
    const uint64_t pos = (reader->pos + 7) & ~(uint64_t)7;
    reader->pos = pos < reader->total ? pos : reader->total;
}

// A partly read byte counts as consumed.
uint32_t TrnBitReaderBytesConsumed(const TrnBitReader* reader) {
    return (uint32_t)((reader->pos + 7) / 8);
}

// ---- Huffman tables ----------------------------------------------------------------------------------
void TrnHuffmanTableInit(TrnHuffmanTable* table, uint32_t alphabet, uint32_t maxLength) {
    ASSERT(alphabet >= 2 && alphabet <= TRN_HUFFMAN_MAX_ALPHABET);
    ASSERT(maxLength >= 1 && maxLength <= TRN_HUFFMAN_MAX_LENGTH);
    table->alphabet = alphabet;
    table->maxLength = maxLength <= TRN_HUFFMAN_MAX_LENGTH ? maxLength : TRN_HUFFMAN_MAX_LENGTH;
    table->total = 0;
    memset(table->counts, 0, sizeof(table->counts));
}

// Reads the count width, one symbol count per code length, then the symbols in code order. The
// total stays 0 until every check has passed, so a rejected table holds no symbols.
bool TrnHuffmanTableRead(TrnHuffmanTable* table, TrnBitReader* reader, unsigned countWidthBits) {
    table->total = 0;
    const unsigned width = TrnBitReaderRead(reader, countWidthBits) + 1;
    if (width > 31)
        return false;
    table->counts[0] = 0;
    // Both sums are 64-bit because counts of up to 31 bits each could wrap a 32-bit sum and slip
    // past the limits below.
    uint64_t total = 0;
    uint64_t kraft = 0; // in units of 2^-maxLength
    for (unsigned length = 1; length <= table->maxLength; ++length) {
        const uint32_t count = TrnBitReaderRead(reader, width);
        table->counts[length] = count;
        total += count;
        // A code of this length uses up 2^(maxLength - length) units of the code space. With
        // maxLength 3 and counts 1, 1, 2 the sum is 4 + 2 + 2 = 8 = 2^3, exactly full; a smaller
        // sum is accepted too.
        kraft += (uint64_t)count << (table->maxLength - length);
    }
    if (!TrnBitReaderValidBits(reader))
        return false;
    if (total > table->alphabet || kraft > ((uint64_t)1 << table->maxLength))
        return false;
    table->total = (uint32_t)total;
    // Each symbol takes just enough bits for the largest value in the alphabet: for 1024 symbols,
    // 1023 has its top bit at 9, so 10 bits.
    const unsigned symbolBits = MathHighBitPos(table->alphabet - 1) + 1;
    for (uint32_t i = 0; i < table->total; ++i)
        table->symbols[i] = (uint16_t)TrnBitReaderRead(reader, symbolBits);
    return true;
}

void TrnHuffmanTableFree(TrnHuffmanTable* table) {
    table->total = 0;
}

// Assigns canonical codes: consecutive within a length, doubled when moving to the next. Counts 1,
// 1, 2 give 0, 10, 110 and 111, with first indexes 0, 1 and 2. The decoder keeps a pointer to the
// table, which must outlive it and stay unchanged.
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanTable* table) {
    decoder->table = table;
    memset(decoder->firstByte, 0, sizeof(decoder->firstByte));
    uint32_t code = 0;
    uint32_t index = 0;
    for (unsigned length = 1; length <= table->maxLength; ++length) {
        const uint32_t count = table->counts[length];
        decoder->firstIndex[length] = index;
        decoder->firstCode[length] = code;
        // An empty length needs the marker, since code + 0 - 1 would wrap when code is 0.
        decoder->lastCode[length] = count ? code + count - 1 : TRN_HUFFMAN_NO_CODE;
        for (uint32_t i = 0; i < count; ++i, ++code, ++index)
            if (length <= 8) {
                // A short code owns every byte that begins with it. Code 110 of length 3 has span
                // 32 and fills entries 192 to 223.
                const unsigned span = 1u << (8 - length);
                for (unsigned e = 0; e < span; ++e)
                    decoder->firstByte[code * span + e] = {table->symbols[index], (uint8_t)length};
            }
        code <<= 1;
    }
}

// Codes of up to 8 bits resolve with one lookup; the byte is only peeked, so just the code's own
// bits are consumed. An entry of length 0 means no such code starts this byte, and the search goes
// on bit by bit.
uint32_t TrnHuffmanDecoderDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader) {
    uint32_t v = TrnBitReaderPeek(reader, 8);
    const TrnHuffmanFirstByte& entry = decoder->firstByte[v];
    if (entry.length) {
        TrnBitReaderSkip(reader, entry.length);
        return entry.symbol;
    }
    TrnBitReaderSkip(reader, 8);
    const TrnHuffmanTable* table = decoder->table;
    for (unsigned length = 9; length <= table->maxLength; ++length) {
        v = v * 2 + TrnBitReaderRead(reader, 1);
        const uint32_t last = decoder->lastCode[length];
        // Codes of one length are consecutive, so a range test identifies a match and the offset
        // from the first code selects the symbol.
        if (last != TRN_HUFFMAN_NO_CODE && v <= last && v >= decoder->firstCode[length])
            return table->symbols[decoder->firstIndex[length] + v - decoder->firstCode[length]];
    }
    // Bits that match no code, possible when the table leaves code space unused, decode as symbol
    // 0.
    return 0;
}

void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder) {
    decoder->table = nullptr;
}

// ---- blocks and chunks ------------------------------------------------------------------------------
bool TrnHeightBlockDecode(TrnBitReader* reader, const TrnValuePair& dc, const TrnValuePair& escape,
                          const TrnHuffmanDecoder* decoder, float* out) {
    int32_t c[16];
    // Bits are checked before each value, not after, so a value that starts inside the data but
    // ends past it is completed with zeros.
    if (!TrnBitReaderValidBits(reader))
        return false;
    c[0] = dc.base + (int32_t)TrnBitReaderRead(reader, dc.width);
    for (unsigned i = 1; i < 16; ++i) {
        if (!TrnBitReaderValidBits(reader))
            return false;
        const uint32_t s = TrnHuffmanDecoderDecode(decoder, reader);
        // Ordinary symbols are biased by 512: 515 means 3 and 500 means -12. The escape symbol is
        // followed by a raw offset from escape.base, for differences stored outside the table.
        c[i] = s == TRN_HEIGHT_ESCAPE ? escape.base + (int32_t)TrnBitReaderRead(reader, escape.width)
                                      : (int32_t)s - 512;
    }
    int32_t t[16];
    // Undoes the transform down the columns; the next loop does the same along the rows. Here a is
    // the common level, b separates the two pairs, cc and d separate the members of each. For 10,
    // 2, 1, 3 the results are 7, 9, 9, 15. With every difference zero, all sixteen samples equal
    // c[0].
    for (unsigned k = 0; k < 4; ++k) {
        const int32_t a = c[k], b = c[4 + k], cc = c[8 + k], d = c[12 + k];
        t[k] = a - b - cc;
        t[4 + k] = a - b + cc;
        t[8 + k] = a + b - d;
        t[12 + k] = a + b + d;
    }
    for (unsigned r = 0; r < 4; ++r) {
        const int32_t a = t[4 * r], b = t[4 * r + 1], cc = t[4 * r + 2], d = t[4 * r + 3];
        // Rows are a full chunk width apart because the block is written in place inside the
        // chunk.
        float* row = out + r * CHUNK_SIZE;
        row[0] = (float)(a - b - cc);
        row[1] = (float)(a - b + cc);
        row[2] = (float)(a + b - d);
        row[3] = (float)(a + b + d);
    }
    return true;
}

// Expects the reader at a byte boundary. The two value pairs take 2 * (16 + 4) = 40 bits, with
// widths stored less one, so they range from 1 to 16. The table and the blocks then follow each
// other without padding.
bool TrnHeightChunkDecode(TrnBitReader* reader, float* out) {
    TrnValuePair dc, escape;
    dc.base = (int16_t)TrnBitReaderRead(reader, 16);
    dc.width = TrnBitReaderRead(reader, 4) + 1;
    escape.base = (int16_t)TrnBitReaderRead(reader, 16);
    escape.width = TrnBitReaderRead(reader, 4) + 1;
    TrnBitReaderAlign(reader);

    TrnHuffmanTable table;
    TrnHuffmanTableInit(&table, TRN_HEIGHT_ALPHABET, TRN_HEIGHT_MAX_LENGTH);
    bool ok = TrnHuffmanTableRead(&table, reader, 8);
    if (ok) {
        TrnHuffmanDecoder decoder;
        TrnHuffmanDecoderBuild(&decoder, &table);
        // The first failing block ends both loops, leaving the remaining blocks of out unwritten.
        for (unsigned by = 0; by < 8 && ok; ++by)
            for (unsigned bx = 0; bx < 8 && ok; ++bx)
                ok = TrnHeightBlockDecode(reader, dc, escape, &decoder, out + 4 * by * CHUNK_SIZE + 4 * bx);
        // Moves to the byte boundary where the next chunk starts.
        TrnBitReaderAlign(reader);
        TrnHuffmanDecoderFree(&decoder);
    }
    TrnHuffmanTableFree(&table);
    return ok;
}

// Appends the decoded heights to out, chunk after chunk, and advances the cursor only on success.
// On failure out keeps its enlarged count, with the chunks not reached left unfilled.
bool TrnCodecHeightDecode(const uint32_t dims[2], const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out) {
    ASSERTMSG(dims[0] % CHUNK_SIZE == 0, "dims.x % CHUNK_SIZE == 0");
    ASSERTMSG(dims[1] % CHUNK_SIZE == 0, "dims.y % CHUNK_SIZE == 0");
    const uint32_t chunks = (dims[0] / CHUNK_SIZE) * (dims[1] / CHUNK_SIZE);
    TrnBitReader reader;
    TrnBitReaderInit(&reader, *cursor, end > *cursor ? (uint32_t)(end - *cursor) : 0);
    const unsigned at = out->Count();
    ArraySetCount(out, at + chunks * CHUNK_SIZE * CHUNK_SIZE * 4);
    float chunk[CHUNK_SIZE * CHUNK_SIZE];
    for (uint32_t i = 0; i < chunks; ++i) {
        if (!TrnHeightChunkDecode(&reader, chunk))
            return false;
        uint8_t* write = out->Data() + at + (size_t)i * sizeof(chunk);
        for (unsigned s = 0; s < CHUNK_SIZE * CHUNK_SIZE; ++s) {
            // Copying through an integer keeps the float's exact bits, and the little-endian store
            // makes the bytes independent of the host.
            uint32_t bits;
            memcpy(&bits, &chunk[s], 4);
            StoreLe32(write + 4 * s, bits);
        }
    }
    TrnBitReaderAlign(&reader);
    *cursor += TrnBitReaderBytesConsumed(&reader);
    return true;
}

// ---- layouts -----------------------------------------------------------------------------------------
namespace {

template <bool kToRows>
void Relayout(const uint32_t dims[2], const float* from, float* to) {
    size_t c = 0;
    for (uint32_t cy = 0; cy < dims[1] / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < dims[0] / CHUNK_SIZE; ++cx)
            for (uint32_t r = 0; r < CHUNK_SIZE; ++r, c += CHUNK_SIZE) {
                // For dims 64 x 64, row 2 of chunk (1, 1) starts at (32 + 2) * 64 + 32 = 2208 in
                // row order, while c is 3 * 1024 + 64 = 3136.
                const size_t row = (size_t)(CHUNK_SIZE * cy + r) * dims[0] + CHUNK_SIZE * cx;
                if (kToRows)
                    memcpy(to + row, from + c, CHUNK_SIZE * sizeof(float));
                else
                    memcpy(to + c, from + row, CHUNK_SIZE * sizeof(float));
            }
}

} // namespace

// The two buffers must not overlap, as the rows are moved with memcpy. The same holds for the
// reverse direction.
void TrnHeightsChunkToRows(const uint32_t dims[2], const float* chunks, float* rows) {
    Relayout<true>(dims, chunks, rows);
}

void TrnHeightsRowsToChunks(const uint32_t dims[2], const float* rows, float* chunks) {
    Relayout<false>(dims, rows, chunks);
}
