// CptApi: the program's hash functions and its stream cipher behind numbered
// algorithms.
//
// Hashing is one call over one or several buffers and keeps its whole state on
// the caller's stack, so any number of hashes may run at once. A cipher key is an
// object behind an HCryptKey handle and is used by one thread at a time.
// Guarantees: SHA-256 digests are the standard ones; a SHA-1 digest holds the
// five state words in order, each least significant byte first (every 4-byte
// group is the reverse of the standard SHA-1 output). RC4 is the published
// cipher with no keystream bytes discarded. Bad arguments (unknown algorithm,
// null buffers with non-zero sizes, empty keys, a handle of another type) are
// caller errors reported as assertions; the call then does nothing.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    CRYPT_ALGORITHM_SHA1 = 0,   // CryptHash, CryptHashList
    CRYPT_ALGORITHM_SHA256 = 1, // CryptHash, CryptHashList
    CRYPT_ALGORITHM_RC4 = 2,    // CryptKeyCreate, CryptKeyDerive
};

constexpr unsigned CRYPT_SHA1_DIGEST_BYTES = 20;
constexpr unsigned CRYPT_SHA256_DIGEST_BYTES = 32;
constexpr unsigned CRYPT_KEY_BLOCK_BYTES = 20; // output of CryptKeyDerive

// ---- hashes -----------------------------------------------------------------------
// Hashes one buffer into digest (20 bytes for SHA-1, 32 for SHA-256).
void CryptHash(uint32_t algorithm, void* digest, size_t bytes, const void* data);
// Hashes the concatenation of count buffers (pointers[k] with sizes[k] bytes).
void CryptHashList(uint32_t algorithm, void* digest, unsigned count, const size_t sizes[],
                   const void* const pointers[]);

// The block compression functions: one 64-byte block, message words read most
// significant byte first, into the state words.
void CryptShaTransform(uint32_t state[5], const uint8_t block[64]);
void CryptSha256Transform(uint32_t state[8], const uint8_t block[64]);

// ---- RC4 ------------------------------------------------------------------------------
struct CryptRc4State {
    uint8_t i;
    uint8_t j;
    uint8_t s[256];
};

// Key setup from bytes key bytes (at least 1).
void CryptRc4Init(CryptRc4State* state, size_t bytes, const void* key);
// output = input XOR keystream, advancing the state; output may equal input.
void CryptRc4Process(CryptRc4State* state, size_t bytes, void* output, const void* input);

// ---- keys behind handles -------------------------------------------------------------
HANDLE_TYPE(HCryptKey); // type name "HCryptKey", access key 'cryp'; closed with HandleClose

constexpr uint32_t CRYPT_KEY_ACCESS = HandleKey('c', 'r', 'y', 'p');

// A new RC4 key (algorithm 2 only) from bytes key bytes (at least 1); null on a
// caller error.
HCryptKey CryptKeyCreate(uint32_t algorithm, size_t bytes, const void* data);
// Sets output to bytes bytes of input XOR the key's keystream, advancing the key.
// Deciphering is the same call; the input may be the output's own data.
void CryptKeyProcess(HCryptKey key, TArray<uint8_t>* output, size_t bytes, const void* input);
// The 20-byte key block (algorithm 2 only) of bytes input bytes (at least 1) into
// output, whose count becomes 20: the input folded into 20 bytes (repeated when
// shorter, its bytes beyond 20 XORed back over the start), read as five words
// least significant byte first, run through rounds 0 to 4 of the SHA-1
// compression from the standard initial state with the words as message words 0
// to 4, and each word added to the state word of its place. reserved is 0.
void CryptKeyDerive(uint32_t algorithm, uint32_t reserved, size_t bytes, const void* data, TArray<uint8_t>* output);
