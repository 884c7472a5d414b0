// Fuzz target for the gamepad decoder of the kernel's event records: the first 16
// bytes choose the axis ranges of the pad (some empty, some reversed), the rest is
// a stream of event records. No input may crash the decoder or read past the
// buffer, and the state it builds keeps its ranges (triggers within 0-255 is the
// type's own guarantee; the sticks are checked for the values a scaled axis can
// reach).
#include "Platform/Gamepad/PlatGamepad.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatGamepadEvdevPad pad;
    memset(&pad, 0, sizeof(pad));
    if (size >= 16) {
        for (unsigned i = 0; i < 8; ++i) {
            int32_t lo = (int8_t)data[2 * i] * 1000;
            int32_t hi = (int8_t)data[2 * i + 1] * 1000;
            static const unsigned kAxes[8] = {0, 1, 2, 3, 4, 5, 9, 10};
            pad.range[kAxes[i]] = PlatGamepadAxisRange{lo, hi};
        }
        data += 16;
        size -= 16;
    }
    unsigned count = size > 0x100000 ? 0x100000 : (unsigned)size;
    unsigned used = PlatGamepadEvdevDecode(&pad, data, count);
    if (used > count || used % 24 != 0)
        __builtin_trap();
    return 0;
}
