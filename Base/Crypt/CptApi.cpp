// CptApi: the numbered-algorithm interface over the hashes and the cipher.
//
// Hash calls run initialisation, every update and the final padding inside the
// call on the caller's stack. Keys are handle objects that hold one reference per
// handle. An unknown algorithm is a caller error: it is reported and the call
// leaves the output untouched.
#include "Base/Crypt/CptLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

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

// ---- keys -------------------------------------------------------------------------------

HCryptKey CryptKeyCreate(uint32_t algorithm, size_t bytes, const void* data) {
    switch (algorithm) {
        case CRYPT_ALGORITHM_RC4: {
            ASSERT(bytes && data);
            if (!bytes || !data)
                return nullptr;
            CCryptKey* key = CryptRc4KeyNew(bytes, data);
            return (HCryptKey)HandleCreate(key, "HCryptKey", CRYPT_KEY_ACCESS, nullptr, nullptr);
        }
        default:
            ASSERT_UNREACHABLE(kBadAlgorithm);
            return nullptr;
    }
}

void CryptKeyProcess(HCryptKey key, TArray<uint8_t>* output, size_t bytes, const void* input) {
    CCryptKey* object = (CCryptKey*)HandleGetObject(key, CRYPT_KEY_ACCESS);
    ASSERT(object);
    ASSERT(output);
    ASSERT(input || !bytes);
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (!object || !output || (!input && bytes) || bytes >= MAX_ALLOC)
        return;
    // Deciphering an array in place is allowed: the count only grows into
    // storage the input does not occupy.
    ArraySetCount(output, (unsigned)bytes);
    object->Process(bytes, output->Data(), input);
}

void CryptKeyDerive(uint32_t algorithm, uint32_t reserved, size_t bytes, const void* data, TArray<uint8_t>* output) {
    switch (algorithm) {
        case CRYPT_ALGORITHM_RC4: {
            ASSERT(bytes && data);
            ASSERT(output);
            if (!bytes || !data || !output)
                return;
            uint8_t block[CRYPT_KEY_BLOCK_BYTES];
            CryptDeriveBlock(bytes, (const uint8_t*)data, block);
            ArraySetCount(output, CRYPT_KEY_BLOCK_BYTES);
            MemCopy(output->Data(), block, sizeof(block));
            break;
        }
        default:
            ASSERT_UNREACHABLE(kBadAlgorithm);
            break;
    }
}
