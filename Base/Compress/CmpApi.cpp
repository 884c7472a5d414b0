// CmpApi: the compressor's two entry points and its log seam.
//
// A buffer whose size equals the output size is stored and copied as it stands;
// anything else is a coded stream led by its method nibble. Sizes come from the
// wire, so a compressed size above the output size is corrupt data, not a broken
// caller: it fails softly like every other bad stream.
#include "Base/Compress/Compress.h"
#include "Base/Rtl/Log.h"
#include "Base/Compress/CmpLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<CmpLogHook> s_logHook{nullptr};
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
    if (compressedBytes < outputBytes) {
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
