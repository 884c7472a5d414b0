// CmpApi: the compressor's two entry points and its log seam.
//
// A buffer whose size equals the output size is stored and copied as it stands;
// anything else is a coded stream led by its method nibble. Sizes come from the
// wire, so a compressed size above the output size is corrupt data, not a broken
// caller: it fails softly like every other bad stream, and so does an output size
// larger than the stream's bits could ever fill.
#include "Base/Compress/Compress.h"
#include "Base/Rtl/Log.h"
#include "Base/Compress/CmpLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<CmpLogHook> s_logHook{nullptr};

// How much output the format lets a stream promise for the bits it holds.
//
// Only bits inside the buffer's whole words can start a block: past them the reader
// yields zeros, and a block read from zeros describes an empty literal/length
// alphabet, so its first symbol fails. Every block read decodes at least one symbol,
// so its literal/length description names at least one symbol, and a block holding
// a match names at least 257. A block yields at most CMP_MAX_BLOCK_SYMBOLS symbols,
// a match at most the longest length code plus the largest window or delta minimum
// (a 4-bit field plus one). So every block but the last is paid for by its own
// description bits, and the last one may come almost for free. The distance
// descriptions and the symbol count of a block are left out of its price: that is
// the margin.
struct ExpansionLimits {
    uint64_t maxBlockBytes; // the most one block can write
    uint64_t bytesPerBit;   // the most a block can write per bit of its description
};

constexpr unsigned STREAM_HEADER_BITS = 8; // method and window minimum, at the least
constexpr unsigned DESCRIPTION_COUNT_BITS = 16;
constexpr unsigned MAX_MINIMUM = 16;

ExpansionLimits ComputeExpansionLimits() {
    uint64_t longest = 0;
    for (unsigned k = 0; k < CMP_LENGTH_CODES; ++k) {
        uint64_t top = s_cmpCodes.baseLength[k] + (1ull << s_cmpCodes.extraBitsLength[k]) - 1;
        longest = top > longest ? top : longest;
    }
    ExpansionLimits limits;
    limits.maxBlockBytes = (uint64_t)CMP_MAX_BLOCK_SYMBOLS * (longest + MAX_MINIMUM);
    const uint64_t matchBlockBits = DESCRIPTION_COUNT_BITS + CmpHuffMinDescriptionBits(257);
    const uint64_t literalBlockBits = DESCRIPTION_COUNT_BITS + CmpHuffMinDescriptionBits(1);
    const uint64_t perMatchBit = (limits.maxBlockBytes + matchBlockBits - 1) / matchBlockBits;
    const uint64_t perLiteralBit = (CMP_MAX_BLOCK_SYMBOLS + literalBlockBits - 1) / literalBlockBits;
    limits.bytesPerBit = perMatchBit > perLiteralBit ? perMatchBit : perLiteralBit;
    return limits;
}
} // namespace

uint64_t CmpDecompressBound(uint32_t compressedBytes) {
    static const ExpansionLimits s_limits = ComputeExpansionLimits();
    const uint64_t bits = 32 * (uint64_t)(compressedBytes / 4);
    if (bits <= STREAM_HEADER_BITS)
        return compressedBytes; // no block can start: only the stored form
    // Block starts lie between the stream header and the last real bit.
    const uint64_t coded = (bits - STREAM_HEADER_BITS - 1) * s_limits.bytesPerBit + s_limits.maxBlockBytes;
    return coded > compressedBytes ? coded : compressedBytes;
}

CmpLogHook CmpSetLogHook(CmpLogHook hook) {
    return s_logHook.exchange(hook);
}

void CmpLogError(const char* text) {
    if (CmpLogHook hook = s_logHook.load()) {
        hook(text);
        return;
    }
    LogMsgAnsi(LOG_ERROR, "%s", text);
}

bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(outputData || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    if ((!outputData && outputBytes) || (!compressedData && compressedBytes) || (!oldSourceData && oldSourceBytes))
        return false;

    if (compressedBytes == outputBytes) {
        if (outputBytes)
            MemCopy(outputData, compressedData, outputBytes);
        return true;
    }
    // A size the stream could never fill is refused before a bit is decoded.
    if (compressedBytes < outputBytes && outputBytes <= CmpDecompressBound(compressedBytes)) {
        CmpBitReader reader;
        reader.Open(compressedData, compressedBytes);
        unsigned method = reader.Read(4);
        if (CmpDictDecode(&reader, method, (uint8_t*)outputData, outputBytes, (const uint8_t*)oldSourceData,
                          oldSourceBytes))
            return true;
    }
    CmpLogError("CmpDecompress(): corrupt data");
    return false;
}

void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags) {
    ASSERT(outputBytes);
    ASSERT(!flags);
    ASSERT(outputData || !sourceBytes);
    ASSERT(sourceData || !sourceBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    if (!outputBytes)
        return;
    *outputBytes = 0;
    if ((!outputData || !sourceData) && sourceBytes)
        return;

    const uint64_t oldBytes = oldSourceData ? oldSourceBytes : 0;
    const unsigned method = oldSourceData && 2 * oldBytes >= sourceBytes && 2 * (uint64_t)sourceBytes >= oldBytes
                                ? CMP_METHOD_DELTA
                                : CMP_METHOD_PLAIN;

    // A coded form must save at least 4 bytes, which a source of 8 bytes or less
    // cannot (one word of header and one of data): store those at once.
    uint32_t coded = sourceBytes;
    if (sourceBytes > 8) {
        CmpBitWriter writer;
        writer.Open(outputData, sourceBytes);
        writer.Write(method, 4);
        CmpDictEncode(&writer, method, (const uint8_t*)sourceData, sourceBytes, (const uint8_t*)oldSourceData,
                      (uint32_t)oldBytes);
        writer.Finish();
        coded = writer.BytesWritten();
    }
    if ((uint64_t)coded + 4 > sourceBytes) {
        if (sourceBytes)
            MemCopy(outputData, sourceData, sourceBytes);
        coded = sourceBytes;
    }
    *outputBytes = coded;
}
