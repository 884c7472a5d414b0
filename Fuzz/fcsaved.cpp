// Fuzz target: the archive writer's reading of parked data (stream 255 of a file id)
// and its decompress-and-check step.
//
// Input: bytes 0-3 the file id, byte 4 chooses whether the rest of the input after
// the record also serves as the older version for the delta form (bit 0) and where
// the record ends (bytes 5-6, little-endian, capped at the input); the record is read
// as a saved record {data, pad to 4, crc, output bytes, compressed bytes}. Checked: a
// trailer that is accepted names data inside the record and sizes no larger than the
// largest file; decompression allocates only what the accepted trailer allows, and a
// result that passes the check has exactly the CRC it promised.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzCheck.h"
#include "Net/FileCli/FileCli.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7 || size > 1 << 20)
        return 0;
    const uint32_t fileId =
        (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    const bool withOld = data[4] & 1;
    size_t recordBytes = (size_t)data[5] | (size_t)data[6] << 8;
    const uint8_t* record = data + 7;
    const size_t rest = size - 7;
    if (recordBytes > rest || !recordBytes)
        recordBytes = rest;
    const uint8_t* old = withOld ? record + recordBytes : nullptr;
    const uint32_t oldBytes = withOld ? (uint32_t)(rest - recordBytes) : 0;

    uint32_t crc = 0, output = 0, compressed = 0, dataBytes = 0;
    if (!FcArchiveParseSaved(record, (uint32_t)recordBytes, &crc, &output, &compressed, &dataBytes))
        return 0;
    FuzzCheck(dataBytes + 12 <= recordBytes);
    FuzzCheck(output && output <= FCSRV_MAX_FILE_BYTES && compressed <= FCSRV_MAX_FILE_BYTES);
    FuzzCheck(dataBytes == (compressed ? compressed : output));
    if (!compressed)
        return 0; // already decompressed: written as it stands
    uint8_t* out = nullptr;
    if (FcArchiveDecompressCheck(fileId, crc, output, record, compressed, old, oldBytes, &out)) {
        FuzzCheck(out != nullptr);
        FuzzCheck(FcFileCrc(fileId, out, output) == crc);
    } else {
        FuzzCheck(out == nullptr);
    }
    MemDelete(out);
    return 0;
}
