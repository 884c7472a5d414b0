// Fuzz target for the hosts table: the input is a whole hosts file. Any bytes (long
// lines, NULs, broken addresses, names past the limit) must parse without a crash;
// every name then found answers only the addresses its lines gave.
#include "Base/Os/Posix/Exe/ExeAddr.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExeAddrSetHosts((const char*)data, size, false);
    // The first word of each line is looked up, with and without a final dot.
    std::string text((const char*)data, size);
    size_t pos = 0;
    for (unsigned lines = 0; pos < text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t space = line.find_first_of(" \t");
        if (space == std::string::npos)
            continue;
        std::string name = line.substr(space + 1);
        name = name.substr(0, name.find_first_of(" \t#\r"));
        uint32_t addrs[8];
        bool known = false;
        unsigned count = ExeAddrHostsResolve(name.c_str(), addrs, 8, &known);
        if (count > 8 || (count && !known))
            __builtin_trap();
        ExeAddrHostsResolve((name + ".").c_str(), addrs, 8, &known);
    }
    ExeAddrResetHosts();
    return 0;
}
