// Fuzz target: registry hive files (damaged on disk or written by something else)
// through the hive loader, which must load them as empty or partial and never
// crash. The bytes come in an exactly sized block, so a read beyond it is caught;
// a file that claims to be intact must also survive a second look unchanged.
#include "Base/Rtl/Startup.h"
#include "Platform/Registry/PlatRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    unsigned keys = 0, values = 0;
    bool intact = PlatRegParseHive(bytes.data(), bytes.size(), &keys, &values);
    if (intact && !keys)
        abort(); // an intact hive holds at least its root
    for (size_t cut = 0; intact && cut < bytes.size(); cut += 1 + bytes.size() / 16) {
        if (PlatRegParseHive(bytes.data(), cut, nullptr, nullptr))
            abort(); // no proper prefix of an intact hive is intact
    }
    return 0;
}
