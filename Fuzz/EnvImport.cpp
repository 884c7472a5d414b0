// Fuzz target: arbitrary bytes as an Environment chunk with its name block, imported and
// attached as a map does. Input: a byte n (names, at most 15), then n names each as a
// length byte and that many 16-bit characters, then the chunk (in an exactly sized
// block, so a read beyond it is caught). Every input must end in an environment or a
// logged failure: no read outside the input, no assertion, no leak, and no name left
// in the table once the environment is gone.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzNameBlock.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const std::u16string names = FuzzReadNameBlock(p, end, 15);
    const std::vector<uint8_t> chunk(p, end);
    const float rect[4] = {-12288, -12288, 12288, 12288};
    Environment* env = EnvCreateFromData(rect, (uint32_t)chunk.size(), chunk.data(), names.c_str(), nullptr, nullptr);
    EnvDestroy(env);
    FuzzCheck(EnvNameTableCount() == 0);
    return 0;
}
