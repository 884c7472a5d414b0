// Fuzz target: item colours as the server sends them. Each 9-byte record is a packed
// colour (4 bytes), a flag word (4 bytes) and a material; every one must unpack
// without an assertion report (which ends the process) to a record of finite numbers, and the identity values must
// give the identity.
#include "Base/Rtl/Startup.h"
#include "Game/Const/Tool/ConstItemColor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + 9 <= size && at < 9 * 512; at += 9) {
        uint32_t packed = Read32(data + at);
        uint32_t flags = Read32(data + at + 4);
        unsigned material = data[at + 8];
        ConstColorShift shift;
        ConstItemColorUnpack(packed, flags, material, &shift);
        const float values[] = {shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4};
        for (float v : values)
            if (!std::isfinite(v) || v < -2 || v > 8)
                abort();
        bool identity =
            shift.shift0 == 0 && shift.shift1 == 1 && shift.angle == 0 && shift.shift3 == 1 && shift.shift4 == 1;
        if ((flags & ITEM_COLOR_FLAG_DYES) && ConstItemColorIsIdentity(packed, flags) && !identity)
            abort();
    }
    return 0;
}
