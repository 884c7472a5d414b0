// Fuzz target: dotted IPv4 text as it comes from the command line and the servers.
//
// The bytes are taken as UTF-16 code units (pairs, little-endian) and, for a second
// run, one byte per character. Checked: a parse either fails or gives family 2, a
// nonzero address, a nonzero port and zero padding; formatting a parsed address and
// parsing that text again gives the same 24 bytes.
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void ParseOne(const std::vector<char16_t>& text) {
    ExeAddr addr;
    if (!ExeAddrFromString(&addr, text.data(), 6112))
        return;
    FuzzCheck(addr.family == 2 && addr.address != 0 && addr.port != 0);
    for (uint8_t z : addr.zero)
        FuzzCheck(z == 0);
    char16_t buffer[32];
    ExeAddrToString(&addr, buffer, 32, 1);
    ExeAddr again;
    FuzzCheck(ExeAddrFromString(&again, buffer, 1) == 1);
    FuzzCheck(memcmp(&addr, &again, sizeof(addr)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back((char16_t)(data[i] | data[i + 1] << 8));
    wide.push_back(0);
    ParseOne(wide);
    std::vector<char16_t> narrow(data, data + size);
    narrow.push_back(0);
    ParseOne(narrow);
    return 0;
}
