// Fuzz target: arbitrary bytes as a delivered model file's geometry or skeleton chunk
// through the expansion (the first byte picks the chunk, the rest is the chunk in an
// exactly sized block, so a read beyond it is caught). The expansion carries some
// sections unchecked that the loader's walkers refuse, so only the memory rules and the
// absence of assertions are checked here.
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlDecompLocal.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 262144)
        return 0;
    std::vector<uint8_t> chunk(data + 1, data + size);
    MdlOut out;
    if (data[0] & 1) {
        MdlSkelBloat result;
        ModelBloatSkeleton(u"\x01\x02\x03", nullptr, chunk.data(), (uint32_t)chunk.size(), &out, &result);
    } else {
        uint32_t flags = 0;
        ModelBloatGeometry(chunk.data(), (uint32_t)chunk.size(), &out, &flags);
    }
    return 0;
}
