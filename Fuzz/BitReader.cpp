// Fuzz target: template codes and preference blobs through the bit reader. Byte 0
// picks the field widths; the rest is the input, in an exactly sized block so a read
// beyond it is caught. Checked: reading never takes more bytes than given, values
// have no bits above their width, and the reader ends done once overflow is set.
#include "Base/Rtl/Startup.h"
#include "Base/Services/BitIo.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    uint32_t seed = data[0];
    std::vector<uint8_t> input(data + 1, data + size);
    CBitReader reader;
    BitReaderInitBytes(&reader, input.data(), (unsigned)input.size());
    for (unsigned step = 0; step < 8 * input.size() + 8; ++step) {
        seed = seed * 1103515245u + 12345u;
        unsigned bits = (seed >> 16) % 33;
        uint32_t value = BitReaderRead(&reader, bits);
        if (bits < 32 && (value >> bits))
            abort();
        if (BitReaderBytesRead(&reader) > input.size())
            abort();
        if (reader.m_overflow) {
            if (!BitReaderIsDone(&reader))
                abort();
            break;
        }
    }
    return 0;
}
