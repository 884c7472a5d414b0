// DnsName: server host names over the two base domains.
//
// The base domains are placeholders under the reserved ".example" domain (RFC 2606):
// base 0 the maker's server domain, base 1 the publisher platform's.
#include "Base/Services/DnsName.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"

#ifndef arrsize
#define arrsize(a) (sizeof(a) / sizeof((a)[0]))
#endif

namespace {

const char* const s_dnsBaseNames[] = {"tolhaven.example", "publisher.example"};
static_assert(arrsize(s_dnsBaseNames) == DNS_BASES);

} // namespace

int DnsNameBuild(unsigned dnsBase, const char16_t* prefix, unsigned number, int index, unsigned chars, char16_t* buffer,
                 uint32_t flags) {
    ASSERT((unsigned)dnsBase < arrsize(s_dnsBaseNames));
    if (!chars)
        return 0;
    buffer[0] = 0;
    if (dnsBase >= arrsize(s_dnsBaseNames))
        return 0;
    char16_t indexPart[16] = {};
    if (index != 1 || (flags & DNS_NAME_FLAG_INDEX))
        StrPrintf(indexPart, arrsize(indexPart), u".%d", index);
    return StrPrintf(buffer, chars, u"%s%u%s.%S%s", prefix, number, indexPart, s_dnsBaseNames[dnsBase],
                     (flags & DNS_NAME_FLAG_ROOT) ? u"." : u"");
}
