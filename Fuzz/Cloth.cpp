// Fuzz target: arbitrary bytes as a model file's cloth section through the cloth
// expansion. The first 4 bytes give the record count (at most 8); the rest is the
// section, in an exactly sized block so a read beyond it is caught. Checked: a
// successful expansion's records are walked exactly by the expanded size formula.
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlClothLocal.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65536)
        return 0;
    uint32_t count;
    memcpy(&count, data, 4);
    count %= 9;
    std::vector<uint8_t> section(data + 4, data + size);
    uint8_t header[8];
    const uint32_t bytes = (uint32_t)section.size();
    memcpy(header, &bytes, 4);
    memcpy(header + 4, &count, 4);
    TArray<uint8_t> output;
    if (!ModelBloatCloth(header, section.data(), &output))
        return 0;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (output.Count() - at < 46)
            abort();
        MdlCloth cloth;
        MdlRecordLoad(output.Data() + at, &cloth);
        uint32_t recordBytes;
        if (!MdlSizeCloth(cloth, &recordBytes) || recordBytes > output.Count() - at)
            abort();
        at += recordBytes;
    }
    if (at != output.Count())
        abort();
    return 0;
}
