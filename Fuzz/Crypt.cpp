// Fuzz target: hashing and the cipher over outside bytes (credentials, key
// material and string records).
//
// Checked: hashing in pieces (split where byte 0 says) equals one call; RC4
// run twice with the same key gives the input back; a key made from the derived
// key block deciphers what it enciphered, in place.
#include "Base/Crypt/CptApi.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    size_t split = data[0] % size;
    for (uint32_t algorithm : {0u, 1u}) {
        uint8_t whole[32], pieces[32];
        CryptHash(algorithm, whole, size, data);
        const size_t sizes[3] = {split, 0, size - split};
        const void* const pointers[3] = {data, nullptr, data + split};
        CryptHashList(algorithm, pieces, 3, sizes, pointers);
        FuzzCheck(memcmp(whole, pieces, algorithm ? 32 : 20) == 0);
    }

    size_t keyBytes = split ? split : 1;
    uint8_t buffer[4096];
    size_t n = size < sizeof(buffer) ? size : sizeof(buffer);
    CryptRc4State state;
    CryptRc4Init(&state, keyBytes, data);
    CryptRc4Process(&state, n, buffer, data);
    CryptRc4Init(&state, keyBytes, data);
    CryptRc4Process(&state, n, buffer, buffer);
    FuzzCheck(memcmp(buffer, data, n) == 0);

    TArray<uint8_t> block;
    CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, size, data, &block);
    FuzzCheck(block.Count() == CRYPT_KEY_BLOCK_BYTES);
    HCryptKey enc = CryptKeyCreate(CRYPT_ALGORITHM_RC4, block.Count(), block.Data());
    HCryptKey dec = CryptKeyCreate(CRYPT_ALGORITHM_RC4, block.Count(), block.Data());
    TArray<uint8_t> text;
    CryptKeyProcess(enc, &text, n, data);
    CryptKeyProcess(dec, &text, text.Count(), text.Data());
    FuzzCheck(text.Count() == n && memcmp(text.Data(), data, n) == 0);
    HandleClose(enc);
    HandleClose(dec);
    return 0;
}
