// Fuzz target: arbitrary bytes through the model file's two variable-length codes. The
// first byte picks the decoder and the count (delta-delta times: 1 to 64 values; angle
// codes: up to 64 in a row), the rest is the code stream in an exactly sized block.
// Checked: a decoder never moves its cursors past the end, and decoded times never
// decrease.
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlDecompLocal.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t count = (data[0] & 0x3F) + 1;
    std::vector<uint8_t> code(data + 1, data + size);
    const uint8_t* in = code.data();
    const uint8_t* end = code.data() + code.size();
    if (data[0] & 0x80) {
        std::vector<uint32_t> out(count);
        uint32_t* o = out.data();
        if (ExpandUnsignedDeltaDeltaVLEToDword(&o, &in, end, count)) {
            if (in > end || o != out.data() + count)
                abort();
            for (uint32_t i = 1; i < count; ++i)
                if (out[i] < out[i - 1])
                    abort();
        }
    } else {
        uint16_t previous = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t value = 0;
            if (!ExpandSignedDeltaVLEToWord(&in, end, &value, previous))
                break;
            if (in > end)
                abort();
            previous = value;
        }
    }
    return 0;
}
