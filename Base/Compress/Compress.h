// Compress: the program's own block compressor (LZ77 with per-block Huffman codes),
// in a plain form and a delta form that also copies runs out of an older version
// of the same data.
//
// A compressed buffer is either stored (its size equals the uncompressed size and
// it holds the bytes themselves) or coded (whole 32-bit words, at least 4 bytes
// shorter than the uncompressed data). The caller always keeps the uncompressed
// size; nothing in the stream records it.
//
// Guarantees: CmpDecompress reads only the compressed buffer and the old data and
// writes only the output buffer, whatever the bytes say; a bad stream (including a
// compressed size above the output size, which arrives from the wire) fails softly
// with the log line "CmpDecompress(): corrupt data", as does an output size above
// CmpDecompressBound of the compressed size. CmpCompress never produces
// more bytes than its source. Both keep all state in the call (the encoder only keeps
// its tables' memory for the next call): any number of threads may use them at once.
#pragma once

#include <cstdint>

// Decodes compressedBytes of compressedData into exactly outputBytes of outputData.
// oldSourceData/oldSourceBytes are the older version for the delta form (null and 0
// when there is none). The output must overlap neither input. On failure the log
// line is written, false is returned and the output's contents are undefined.
bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes);

// The most bytes a buffer of compressedBytes can decode to under the format (its
// stored form included), with a margin. A size from outside that lies above it is
// corrupt: check it before allocating the output. Grows with the buffer (about
// 100 KB per bit of the buffer's whole words), so it stops small buffers from
// asking for large outputs.
uint64_t CmpDecompressBound(uint32_t compressedBytes);

// Compresses sourceBytes of sourceData into outputData, which has room for
// sourceBytes bytes, and sets *outputBytes. Uses the delta form when old data is
// given and the two sizes are within a factor of two. Stores the source instead
// (*outputBytes = sourceBytes) unless coding saves at least 4 bytes. flags must be 0.
void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags);

// ---- error lines -----------------------------------------------------------------
// The module's error lines go to the log at severity Error. A hook installed here
// sees each line's text instead (tests count the lines); null restores the log.
// Returns the previous hook.
typedef void (*CmpLogHook)(const char* text);
CmpLogHook CmpSetLogHook(CmpLogHook hook);
