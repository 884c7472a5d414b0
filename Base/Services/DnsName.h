// DnsName: the host names of the program's servers, built from a prefix, a number,
// an optional index and one of two base domains ("Auth1.<base>", "File3.<base>").
#pragma once

#include <cstdint>

enum : uint32_t {
    DNS_NAME_FLAG_ROOT = 1,  // end with "." (a fully qualified name)
    DNS_NAME_FLAG_INDEX = 2, // write the index part even for index 1
};
constexpr unsigned DNS_BASES = 2;

// Writes "<prefix><number>[.<index>].<base>[.]" into buffer (chars characters, cut
// and always terminated); returns the characters written. The index part is left out
// for index 1 unless DNS_NAME_FLAG_INDEX is set.
int DnsNameBuild(unsigned dnsBase, const char16_t* prefix, unsigned number, int index, unsigned chars, char16_t* buffer,
                 uint32_t flags);
