// CptApi: the numbered-algorithm interface over the hashes and the cipher.
//
// Hash calls run initialisation, every update and the final padding inside the
// call on the caller's stack. An unknown algorithm is a caller error: it is
// reported and the call leaves the output untouched.
#include "Base/Crypt/CptLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

namespace {
const char kBadAlgorithm[] = "No valid case for switch variable 'algorithm'";
} // namespace

void CryptHash(uint32_t algorithm, void* digest, size_t bytes, const void* data) {
    const size_t sizes[1] = {bytes};
    const void* const pointers[1] = {data};
    CryptHashList(algorithm, digest, 1, sizes, pointers);
}

void CryptHashList(uint32_t algorithm, void* digest, unsigned count, const size_t sizes[],
                   const void* const pointers[]) {
    ASSERT(digest);
    ASSERT((sizes && pointers) || !count);
    if (!digest || (count && (!sizes || !pointers)))
        return;
    for (unsigned k = 0; k < count; ++k) {
        ASSERT(pointers[k] || !sizes[k]);
        if (!pointers[k] && sizes[k])
            return;
    }
    switch (algorithm) {
        case CRYPT_ALGORITHM_SHA1: {
            CryptShaContext context;
            CryptShaInit(&context);
            for (unsigned k = 0; k < count; ++k)
                CryptShaUpdate(&context, sizes[k], pointers[k]);
            CryptShaFinal(&context, (uint8_t*)digest);
            break;
        }
        case CRYPT_ALGORITHM_SHA256: {
            CryptSha256Context context;
            CryptSha256Init(&context);
            for (unsigned k = 0; k < count; ++k)
                CryptSha256Update(&context, sizes[k], pointers[k]);
            CryptSha256Final(&context, (uint8_t*)digest);
            break;
        }
        default:
            ASSERT_UNREACHABLE(kBadAlgorithm);
            break;
    }
}
