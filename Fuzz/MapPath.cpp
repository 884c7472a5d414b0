// Fuzz target: arbitrary bytes as a map chunk's dependency list (in an exactly sized
// block). A refused list leaves the caller's names as they were; an accepted one holds
// names of 1 to 259 characters that write and read back to the same block.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/MapLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const std::vector<uint8_t> list(data, data + size);
    TArray<char16_t> names;
    ArrayAppend(&names, u"keep", 5);
    if (!MapPathRead((uint32_t)list.size(), list.data(), &names)) {
        FuzzCheck(names.Count() == 5 && memcmp(names.Data(), u"keep", 10) == 0);
        return 0;
    }
    for (unsigned at = 5; at < names.Count();) {
        unsigned chars = 0;
        while (names[at + chars])
            ++chars;
        FuzzCheck(chars >= 1 && chars <= MAP_PATH_MAX_CHARS);
        at += chars + 1;
    }
    ArrayAdd(&names, (char16_t)0);
    TArray<uint8_t> written;
    MapPathWrite(names.Data() + 5, &written);
    TArray<char16_t> again;
    FuzzCheck(MapPathRead(written.Count(), written.Data(), &again) == 1);
    FuzzCheck(again.Count() + 6 == names.Count() && (!again.Count() || !memcmp(again.Data(), names.Data() + 5,
                                                                                 again.Count() * 2)));
    return 0;
}
