// DmrEncryptLocal: the ciphertext writer of the credential encryption, apart so the
// message layer's tests can give it numbers far shorter than the modulus.
#pragma once

#include <cstdint>

struct BigNum;

// Writes c as exactly bytes big-endian bytes, zero-padded in front (c below 2^(8 x
// bytes)).
void DmrWriteCipher(const BigNum* c, uint32_t bytes, uint8_t* destination);
