// NetConst: the servers' constants that the client carries.
//
// The Diffie-Hellman group of the session key exchange, the ten mixing constants of
// the session cipher's key schedule and the public key of the credential
// encryption. They must be those of the servers the client talks to; since the only
// servers are our own, Tests/Fixtures/NetConstGen.py chooses them and writes them,
// with the private halves for the test peers, into NetConstData.cpp. Guarantees: p
// is a 512-bit prime with its top bit set and Y = g^y mod p; the RSA modulus is 2,048
// bits with its top bit set. Values change only when the generator runs again.
#pragma once

#include <cstdint>

constexpr unsigned NET_DH_PARAMS_BYTES = 136;
constexpr unsigned NET_CRYPT_MIX_WORDS = 10;
constexpr unsigned NET_RSA_MODULUS_BYTES = 256;
constexpr unsigned NET_RSA_EXPONENT_BYTES = 3;

// The group block: format 1 (32-bit little-endian), g (32-bit little-endian), p (64
// bytes little-endian), Y = g^y mod p (64 bytes little-endian).
extern const uint8_t g_netDhParams[NET_DH_PARAMS_BYTES];
// M1 to M10 of the session cipher's key mix.
extern const uint32_t g_netCryptMix[NET_CRYPT_MIX_WORDS];
// The credential key: modulus and public exponent, least significant byte first.
extern const uint8_t g_netRsaModulus[NET_RSA_MODULUS_BYTES];
extern const uint8_t g_netRsaExponent[NET_RSA_EXPONENT_BYTES];

// The network diagnostic's probe hosts: a web service that answers with the caller's
// external address in its page body, the four servers whose reachability it checks
// (the diagnostic host, the first file server, the first authentication server, the
// portal's gateway) and the echo host it traces the route to.
extern const char* const g_netDiagAddressHost;
extern const char* const g_netDiagServerHosts[4];
extern const char* const g_netDiagEchoHost;
