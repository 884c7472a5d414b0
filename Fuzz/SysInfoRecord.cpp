// Fuzz target: the SysInfo wire reader. Any byte string either gives a record that
// packs back to exactly the bytes it was read from, or is refused with a zeroed
// record; never a crash or a read beyond the input.
#include "Base/Os/Posix/OsSysInfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exactly sized copy, so the sanitizer sees any read past the end.
    std::vector<uint8_t> bytes(data, data + size);
    SysInfo info;
    unsigned count = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned)size;
    if (OsSysInfoUnpack(bytes.data(), count, &info)) {
        uint8_t again[SYSINFO_BYTES];
        OsSysInfoPack(&info, again);
        if (memcmp(again, bytes.data(), SYSINFO_BYTES) != 0)
            abort();
    } else {
        static const SysInfo kZero = {};
        if (memcmp(&info, &kZero, sizeof(info)) != 0)
            abort();
    }
    return 0;
}
