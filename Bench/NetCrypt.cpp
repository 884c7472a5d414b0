// Benchmark: the session cipher, the key exchange and the credential encryption side
// by side with the reference libraries on the same inputs. Each case runs as
// "<case>/ours" and "<case>/<reference>"; the end of the run prints the throughput ratio
// ours : reference for every pair. Nothing about speed is asserted.
//   cipher:      MsgCrypt over 64 MiB in 1,460-byte pieces (one send buffer each)
//                beside Nettle's arcfour and, when the legacy provider loads,
//                OpenSSL's RC4
//   exchange:    1,000 MsgDhCompute beside the same two powers with GMP
//   credentials: 1,000 DmrEncryptCredentials beside OpenSSL's RSA-OAEP encryption
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Base/Rtl/Startup.h"
#include "Base/Services/BigNum.h"
#include "Net/Const/NetConst.h"
#include "Net/Msg/Msg.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <nettle/arcfour.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// 67,108,864 bytes in pieces of 1,460 make 45,965 calls per iteration, the last one covering 1,424
// bytes.
constexpr size_t CIPHER_TOTAL = 64u << 20;
constexpr size_t PIECE = 1460;
constexpr int ROUNDS = 1000;

// A linear congruential generator, so the same size and seed give the same bytes in every case and
// run. The byte comes from bits 16 to 23 because the low bits of such a generator repeat after
// short periods. Seed 7 gives 108 as its first byte.
std::vector<uint8_t> Data(size_t n, uint32_t x = 12345) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        x = x * 1103515245 + 12345;
        b = (uint8_t)(x >> 16);
    }
    return v;
}

// ---- cipher ------------------------------------------------------------------------------
void CipherOurs(benchmark::State& state) {
    std::vector<uint8_t> data = Data(CIPHER_TOTAL), key = Data(20, 7);
    MsgCryptState cs;
    MsgCryptInit(&cs, 20, key.data());
    for (auto _ : state) {
        for (size_t at = 0; at < data.size(); at += PIECE) {
            const size_t n = data.size() - at < PIECE ? data.size() - at : PIECE;
            MsgCrypt(&cs, (uint32_t)n, data.data() + at, data.data() + at);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

// Uses the same seeds, piece size and in-place buffer as CipherOurs, so the two differ only in the
// cipher called. A change to one loop has to be made in the other cipher cases too, or the ratio
// stops comparing like with like.
void CipherNettle(benchmark::State& state) {
    std::vector<uint8_t> data = Data(CIPHER_TOTAL), key = Data(20, 7);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, key.size(), key.data());
    for (auto _ : state) {
        for (size_t at = 0; at < data.size(); at += PIECE) {
            const size_t n = data.size() - at < PIECE ? data.size() - at : PIECE;
            arcfour_crypt(&rc4, n, data.data() + at, data.data() + at);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void CipherOpenSsl(benchmark::State& state) {
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it is loaded by name before the legacy provider that holds RC4.
    OSSL_PROVIDER_load(nullptr, "default");
    if (!OSSL_PROVIDER_load(nullptr, "legacy")) {
        state.SkipWithError("OpenSSL legacy provider (RC4) not available");
        return;
    }
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> data = Data(CIPHER_TOTAL), key = Data(20, 7);
    // Initialisation takes two steps because RC4 defaults to a 16-byte key: the first call selects
    // the cipher without a key, the length is then set to 20, and the second call supplies the
    // key. Passing the key in the first call would take only 16 bytes of it.
    if (!rc4 || !ctx || !EVP_EncryptInit_ex2(ctx, rc4, nullptr, nullptr, nullptr) ||
        !EVP_CIPHER_CTX_set_key_length(ctx, 20) || !EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr)) {
        state.SkipWithError("OpenSSL RC4 refused");
    } else {
        for (auto _ : state) {
            for (size_t at = 0; at < data.size(); at += PIECE) {
                const int n = (int)(data.size() - at < PIECE ? data.size() - at : PIECE);
                int outBytes = 0;
                EVP_EncryptUpdate(ctx, data.data() + at, &outBytes, data.data() + at, n);
            }
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
}

// ---- key exchange ---------------------------------------------------------------------------
void ExchangeOurs(benchmark::State& state) {
    uint32_t blockBytes = 0;
    const void* block = MsgGetDhParams(&blockBytes);
    std::vector<uint8_t> secret = Data(20, 3);
    for (auto _ : state) {
        for (int k = 0; k < ROUNDS; ++k) {
            BigNum shared, pub;
            MsgDhCompute(blockBytes, block, 20, secret.data(), &shared, &pub);
            benchmark::DoNotOptimize(shared.Data());
            // Changes the secret so that successive rounds do not repeat the same exponentiation.
            // The byte wraps from 255 to 0 without touching its neighbours.
            ++secret[0];
        }
    }
}

void ExchangeGmp(benchmark::State& state) {
    mpz_t g, p, y, x, k, a;
    // The list holds pointers to the six numbers, not copies, so this loop and the clearing loop
    // at the end act on the variables themselves.
    for (mpz_ptr z : {g, p, y, x, k, a})
        mpz_init(z);
    // Reads the parameter block directly: the generator is the 16-bit value at offset 4, low byte
    // first, so bytes 0x34 0x12 would mean 0x1234. The 64-byte modulus follows at offset 8 and the
    // peer's 64-byte public value at offset 72, both least significant byte first, which is what
    // the -1 order argument tells GMP.
    mpz_set_ui(g, g_netDhParams[4] | g_netDhParams[5] << 8);
    mpz_import(p, 64, -1, 1, 0, 0, g_netDhParams + 8);
    mpz_import(y, 64, -1, 1, 0, 0, g_netDhParams + 72);
    std::vector<uint8_t> exponent = Data(64, 3);
    for (auto _ : state) {
        for (int r = 0; r < ROUNDS; ++r) {
            // The import is repeated each round because the exponent bytes change at the end of
            // it. The two powers are y^x mod p, the shared value, and g^x mod p, our public value.
            mpz_import(x, 64, -1, 1, 0, 0, exponent.data());
            mpz_powm(k, y, x, p);
            mpz_powm(a, g, x, p);
            benchmark::DoNotOptimize(k->_mp_d);
            ++exponent[0];
        }
    }
    for (mpz_ptr z : {g, p, y, x, k, a})
        mpz_clear(z);
}

// ---- credentials -------------------------------------------------------------------------------
void CredentialsOurs(benchmark::State& state) {
    uint8_t out[DMR_CIPHER_BYTES];
    for (auto _ : state)
        for (int k = 0; k < ROUNDS; ++k) {
            DmrEncryptCredentials(sizeof(out), out, u"someone@example.net", u"correct horse battery");
            benchmark::DoNotOptimize(out);
        }
}

// Builds an RSA public key from the program's own modulus and times OAEP encryption with it. All
// key and context setup is done once before the timed loop.
void CredentialsOpenSsl(benchmark::State& state) {
    uint8_t n[NET_RSA_MODULUS_BYTES];
    // The modulus is stored least significant byte first while BN_bin2bn reads the most
    // significant byte first, so the bytes are reversed.
    for (unsigned k = 0; k < sizeof(n); ++k)
        n[k] = g_netRsaModulus[sizeof(n) - 1 - k];
    BIGNUM* bn = BN_bin2bn(n, sizeof(n), nullptr);
    BIGNUM* be = BN_new();
    BN_set_word(be, 65537);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // The builder only refers to the numbers pushed into it, so bn and be must stay alive until
    // OSSL_PARAM_BLD_to_param has run.
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // Starts null so that a failed import leaves it null, which then gives a null ctx and ends in
    // the skip below.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    if (!ctx || EVP_PKEY_encrypt_init(ctx) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0) {
        state.SkipWithError("OpenSSL refused the public key");
    } else {
        const char text[] = "someone@example.net:correct horse battery";
        uint8_t out[512];
        for (auto _ : state)
            for (int k = 0; k < ROUNDS; ++k) {
                // This is both input and output: it passes in the buffer's room and comes back as
                // the ciphertext length, so it is reset before each call.
                size_t outBytes = sizeof(out);
                // The length leaves out the terminating zero, so 41 bytes are encrypted: 19 of
                // name, the colon and 21 of password.
                EVP_PKEY_encrypt(ctx, out, &outBytes, (const uint8_t*)text, sizeof(text) - 1);
                benchmark::DoNotOptimize(out);
            }
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
}

} // namespace

BENCHMARK(CipherOurs)->Name("Cipher64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CipherNettle)->Name("Cipher64MiB/nettle")->Unit(benchmark::kMillisecond);
BENCHMARK(CipherOpenSsl)->Name("Cipher64MiB/openssl")->Unit(benchmark::kMillisecond);
// One iteration is 1,000 operations here and in the credential cases, so the milliseconds printed
// read directly as microseconds per operation.
BENCHMARK(ExchangeOurs)->Name("Exchange1000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ExchangeGmp)->Name("Exchange1000/gmp")->Unit(benchmark::kMillisecond);
BENCHMARK(CredentialsOurs)->Name("Credentials1000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CredentialsOpenSsl)->Name("Credentials1000/openssl")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupNet, g_startupNetCount);
    BenchRunWithRatios(&argc, argv);
    StartupShutdown();
    return BenchExitCode();
}
