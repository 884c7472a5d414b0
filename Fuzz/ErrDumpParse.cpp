// Fuzz target for the reader of "Crash.dmp": the input is a whole dump file, as a
// support tool would load it. The reader must accept or refuse it without reading
// outside the input; an accepted dump's stack and map must lie inside it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ErrDumpInfo info;
    if (!ErrDumpParse(data, size, &info))
        return 0;
    const uint8_t* end = data + size;
    if (info.stack < data || info.stack + info.stackBytes > end)
        __builtin_trap();
    if ((const uint8_t*)info.maps < data || (const uint8_t*)info.maps + info.mapsBytes > end)
        __builtin_trap();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < info.stackBytes; ++i)
        sum = (uint8_t)(sum + info.stack[i]);
    for (uint32_t i = 0; i < info.mapsBytes; ++i)
        sum = (uint8_t)(sum + (uint8_t)info.maps[i]);
    return 0;
}
