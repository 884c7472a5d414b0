// CptLocal: what the files of the crypt module share and nobody else sees.
#pragma once

#include "Base/Crypt/CptApi.h"

// Incremental hashing over any split of the data; a partial block waits in the
// context between updates. The SHA-1 context's state words are kept here too and
// written to the caller's digest only at the end, so a digest buffer that overlaps
// the data being hashed still gets the digest of the data.
struct CryptShaContext {
    uint32_t state[5];
    uint64_t bits;
    uint8_t block[64];
};

struct CryptSha256Context {
    uint32_t state[8];
    uint64_t bits;
    uint32_t fill;
    uint8_t block[64];
};

// The compression kernels: portable code, or the CPU's SHA instructions. The best
// one this CPU runs is picked at the first hash; tests force each in turn.
enum CryptShaKernel { CRYPT_SHA_KERNEL_PORTABLE, CRYPT_SHA_KERNEL_CPU, CRYPT_SHA_KERNELS };
bool CryptShaKernelSupported(CryptShaKernel kernel);
CryptShaKernel CryptShaKernelBest();
// Routes every later SHA-1 and SHA-256 block through kernel; false (nothing
// changes) when the CPU cannot run it.
bool CryptShaKernelForce(CryptShaKernel kernel);

void CryptShaInit(CryptShaContext* context);
void CryptShaUpdate(CryptShaContext* context, size_t bytes, const void* data);
void CryptShaFinal(CryptShaContext* context, uint8_t digest[20]);

void CryptSha256Init(CryptSha256Context* context);
void CryptSha256Update(CryptSha256Context* context, size_t bytes, const void* data);
void CryptSha256Final(CryptSha256Context* context, uint8_t digest[32]);

// The 20-byte key block of n (>= 1) input bytes: fold, five SHA-1 rounds, add.
void CryptDeriveBlock(size_t bytes, const uint8_t* data, uint8_t block[20]);

// The object behind an HCryptKey. Virtual operations after the destructor: the
// keystream step and a query that answers 1.
class CCryptKey : public CHandleObject {
public:
    virtual void Process(size_t bytes, void* output, const void* input) = 0;
    virtual int Query() { return 1; }
};

// A new RC4 key object (no references yet).
CCryptKey* CryptRc4KeyNew(size_t bytes, const void* key);
