// Fuzz target: the cached address of the last authentication server as it lies in
// the data archive (a stream anyone with the file can change).
//
// Input: 4 bytes of "now" (little-endian), then the stream. Checked: only a 28-byte
// stream is taken; a taken stream gives the zero address or exactly its first 24
// bytes, and the zero address exactly when its age is 43,200 s or more (or negative).
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Fuzz/FuzzCheck.h"
#include "Game/Net/Cli/GcCli.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const uint32_t now = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    const uint8_t* stream = data + 4;
    const uint32_t bytes = (uint32_t)(size - 4);
    ExeAddr out;
    memset(&out, 0xA5, sizeof(out));
    const bool taken = GcCacheRecordRead(stream, bytes, now, &out);
    FuzzCheck(taken == (bytes == 28));
    if (!taken)
        return 0;
    const uint32_t written =
        (uint32_t)stream[24] | (uint32_t)stream[25] << 8 | (uint32_t)stream[26] << 16 | (uint32_t)stream[27] << 24;
    static const ExeAddr zero = {};
    if (now - written >= 43200) {
        FuzzCheck(memcmp(&out, &zero, sizeof(out)) == 0);
    } else {
        FuzzCheck(out.family == (uint16_t)(stream[0] | stream[1] << 8));
        FuzzCheck(memcmp(&out.port, stream + 2, 2) == 0 && memcmp(&out.address, stream + 4, 4) == 0);
        FuzzCheck(memcmp(out.zero, stream + 8, sizeof(out.zero)) == 0);
    }
    return 0;
}
