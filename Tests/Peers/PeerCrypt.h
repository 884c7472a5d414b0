// PeerCrypt: the test servers' side of the session key exchange, the session
// cipher and the credential encryption.
//
// Written again from the protocol rather than shared with the client, so a fault in
// the client's code cannot hide in the peer: the key mix is restated here, RC4 is
// Nettle's arcfour, modular powers are GMP's, SHA-1, MGF1 and RSA-OAEP are
// OpenSSL's. The libraries are bound at run time (no link flags); PeerCryptError
// names a missing one. Numbers cross over as little-endian byte vectors. The
// private halves of Net/Const (y, the RSA private key) live only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned PEER_DH_SECRET_BYTES = 64;
extern const uint8_t g_peerDhSecret[PEER_DH_SECRET_BYTES];
extern const char g_peerRsaPrivateKeyPem[];

typedef std::vector<uint8_t> PeerBytes;

// Empty when every reference library loaded, else what is missing.
std::string PeerCryptError();

// ---- numbers (GMP) -------------------------------------------------------------------
// base^exponent mod modulus, least significant byte first, without leading zero
// bytes (empty for 0).
PeerBytes PeerModPow(const PeerBytes& base, const PeerBytes& exponent, const PeerBytes& modulus);
// The server's shared value K = A^y mod p for the client's public value A, over the
// group block of Net/Const.
PeerBytes PeerDhShared(const PeerBytes& clientPublic);

// ---- session cipher -------------------------------------------------------------------
// The key mix: five words W0..W4 (the 20 key bytes read little-endian) mixed with the
// constants M1..M10 given as m[0]..m[9].
void PeerCryptMix(const uint32_t m[10], uint32_t w[5]);
// One direction of the peer's cipher: Nettle's arcfour keyed with the mixed 20 bytes.
struct PeerCipher {
    alignas(16) uint8_t ctx[512];
};
// Keys with at most 20 key bytes (the rest of the 20 are zero) and the constants.
void PeerCipherInit(PeerCipher* cipher, const uint8_t* key, size_t keyBytes, const uint32_t m[10]);
void PeerCipherCrypt(PeerCipher* cipher, size_t bytes, const uint8_t* source, uint8_t* destination);

// ---- hashes and RSA (OpenSSL) --------------------------------------------------------
// The standard SHA-1 digest.
PeerBytes PeerSha1(const void* data, size_t bytes);
// The standard digest with every 4-byte group reversed (the client's form).
PeerBytes PeerSha1Words(const void* data, size_t bytes);
// The MGF1-SHA-1 mask of targetBytes bytes.
PeerBytes PeerMgf1(const PeerBytes& seed, size_t targetBytes);
// RSA-OAEP (SHA-1 for OAEP and MGF1, empty label) decryption with the test private
// key; false when OpenSSL refuses the block.
bool PeerRsaOaepDecrypt(const uint8_t* cipher, size_t bytes, PeerBytes* plain);
