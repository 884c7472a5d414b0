// PeerCrypt: reference-library bindings for the test servers' cryptography.
#include "Tests/Peers/PeerCrypt.h"

#include "Net/Const/NetConst.h"

// Only declarations are used (through dlsym); the deprecated ones are the
// references this peer wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <dlfcn.h>
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <bit>
#include <cstring>

namespace {

void* Open(const char* a, const char* b) {
    void* h = dlopen(a, RTLD_NOW | RTLD_LOCAL);
    return h ? h : dlopen(b, RTLD_NOW | RTLD_LOCAL);
}

struct Refs {
    std::string error;
    // GMP
    decltype(&mpz_init) mpzInit = nullptr;
    decltype(&mpz_clear) mpzClear = nullptr;
    decltype(&mpz_import) mpzImport = nullptr;
    decltype(&mpz_export) mpzExport = nullptr;
    decltype(&mpz_powm) mpzPowm = nullptr;
    // Nettle
    void (*arcfourSetKey)(void* ctx, size_t length, const uint8_t* key) = nullptr;
    void (*arcfourCrypt)(void* ctx, size_t length, uint8_t* dst, const uint8_t* src) = nullptr;
    // OpenSSL
    decltype(&SHA1) sha1 = nullptr;
    decltype(&PKCS1_MGF1) mgf1 = nullptr;
    decltype(&EVP_sha1) evpSha1 = nullptr;
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&PEM_read_bio_PrivateKey) pemReadPrivateKey = nullptr;
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_PKEY_CTX_new) ctxNew = nullptr;
    decltype(&EVP_PKEY_CTX_free) ctxFree = nullptr;
    decltype(&EVP_PKEY_decrypt_init) decryptInit = nullptr;
    decltype(&EVP_PKEY_decrypt) decrypt = nullptr;
    decltype(&EVP_PKEY_CTX_set_rsa_padding) setPadding = nullptr;
    decltype(&EVP_PKEY_CTX_set_rsa_oaep_md) setOaepMd = nullptr;
    decltype(&EVP_PKEY_CTX_set_rsa_mgf1_md) setMgf1Md = nullptr;

    template <class T>
    void Bind(void* h, T* fn, const char* name) {
        *fn = h ? (T)dlsym(h, name) : nullptr;
        if (!*fn)
            error += std::string(error.empty() ? "" : ", ") + name;
    }
};

const Refs& R() {
    static Refs refs = [] {
        Refs r;
        void* gmp = Open("libgmp.so.10", "libgmp.so");
        r.Bind(gmp, &r.mpzInit, "__gmpz_init");
        r.Bind(gmp, &r.mpzClear, "__gmpz_clear");
        r.Bind(gmp, &r.mpzImport, "__gmpz_import");
        r.Bind(gmp, &r.mpzExport, "__gmpz_export");
        r.Bind(gmp, &r.mpzPowm, "__gmpz_powm");
        void* nettle = Open("libnettle.so.8", "libnettle.so");
        r.Bind(nettle, &r.arcfourSetKey, "nettle_arcfour_set_key");
        r.Bind(nettle, &r.arcfourCrypt, "nettle_arcfour_crypt");
        void* crypto = Open("libcrypto.so.3", "libcrypto.so");
        r.Bind(crypto, &r.sha1, "SHA1");
        r.Bind(crypto, &r.mgf1, "PKCS1_MGF1");
        r.Bind(crypto, &r.evpSha1, "EVP_sha1");
        r.Bind(crypto, &r.bioNewMemBuf, "BIO_new_mem_buf");
        r.Bind(crypto, &r.bioFree, "BIO_free");
        r.Bind(crypto, &r.pemReadPrivateKey, "PEM_read_bio_PrivateKey");
        r.Bind(crypto, &r.pkeyFree, "EVP_PKEY_free");
        r.Bind(crypto, &r.ctxNew, "EVP_PKEY_CTX_new");
        r.Bind(crypto, &r.ctxFree, "EVP_PKEY_CTX_free");
        r.Bind(crypto, &r.decryptInit, "EVP_PKEY_decrypt_init");
        r.Bind(crypto, &r.decrypt, "EVP_PKEY_decrypt");
        r.Bind(crypto, &r.setPadding, "EVP_PKEY_CTX_set_rsa_padding");
        r.Bind(crypto, &r.setOaepMd, "EVP_PKEY_CTX_set_rsa_oaep_md");
        r.Bind(crypto, &r.setMgf1Md, "EVP_PKEY_CTX_set_rsa_mgf1_md");
        if (!r.error.empty())
            r.error = "reference library functions missing (run scripts/setup): " + r.error;
        return r;
    }();
    return refs;
}

class Mpz {
public:
    explicit Mpz(const PeerBytes& le) {
        R().mpzInit(m_z);
        if (!le.empty())
            R().mpzImport(m_z, le.size(), -1, 1, 0, 0, le.data());
    }
    ~Mpz() { R().mpzClear(m_z); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    PeerBytes Bytes() const {
        PeerBytes out((size_t)std::abs(m_z->_mp_size) * sizeof(mp_limb_t) + 1);
        size_t count = 0;
        R().mpzExport(out.data(), &count, -1, 1, 0, 0, m_z);
        out.resize(count);
        return out;
    }
    mpz_ptr z() { return m_z; }

private:
    mpz_t m_z;
};

uint32_t Le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

std::string PeerCryptError() {
    return R().error;
}

PeerBytes PeerModPow(const PeerBytes& base, const PeerBytes& exponent, const PeerBytes& modulus) {
    Mpz b(base), e(exponent), m(modulus), r(PeerBytes{});
    R().mpzPowm(r.z(), b.z(), e.z(), m.z());
    return r.Bytes();
}

PeerBytes PeerDhShared(const PeerBytes& clientPublic) {
    const PeerBytes p(g_netDhParams + 8, g_netDhParams + 72);
    return PeerModPow(clientPublic, PeerBytes(g_peerDhSecret, g_peerDhSecret + PEER_DH_SECRET_BYTES), p);
}

void PeerCryptMix(const uint32_t m[10], uint32_t w[5]) {
    // Named as the protocol names them: M1 = m[0] ... M10 = m[9].
    const uint32_t M1 = m[0], M2 = m[1], M3 = m[2], M4 = m[3], M5 = m[4], M6 = m[5], M7 = m[6], M8 = m[7], M9 = m[8],
                   M10 = m[9];
    const uint32_t W0 = w[0], W1 = w[1], W2 = w[2], W3 = w[3], W4 = w[4];
    const uint32_t a = W0 - M1;
    const uint32_t t = W1 + M2 + std::rotl(a, 5);
    const uint32_t c = std::rotl(t, 5) + W2 + (~(a & M3) & M4) - M5;
    const uint32_t d = std::rotl(a, 30) - M6 + W3 + (t ^ c ^ M4);
    const uint32_t e = std::rotl(d, 5) + W4 + (c ^ M7) + M8 + t;
    w[0] = W0 + M9;
    w[1] = W1 - M10;
    w[2] = W2 + c;
    w[3] = W3 + e;
    w[4] = W4 + d;
}

void PeerCipherInit(PeerCipher* cipher, const uint8_t* key, size_t keyBytes, const uint32_t m[10]) {
    uint8_t block[20] = {};
    for (size_t k = 0; k < keyBytes && k < 20; ++k)
        block[k] = key[k];
    uint32_t w[5];
    for (unsigned k = 0; k < 5; ++k)
        w[k] = Le32(block + 4 * k);
    PeerCryptMix(m, w);
    for (unsigned k = 0; k < 20; ++k)
        block[k] = (uint8_t)(w[k / 4] >> (8 * (k % 4)));
    R().arcfourSetKey(cipher->ctx, 20, block);
}

void PeerCipherCrypt(PeerCipher* cipher, size_t bytes, const uint8_t* source, uint8_t* destination) {
    R().arcfourCrypt(cipher->ctx, bytes, destination, source);
}

PeerBytes PeerSha1(const void* data, size_t bytes) {
    PeerBytes out(20);
    R().sha1((const unsigned char*)data, bytes, out.data());
    return out;
}

PeerBytes PeerSha1Words(const void* data, size_t bytes) {
    PeerBytes standard = PeerSha1(data, bytes), out(20);
    for (unsigned k = 0; k < 20; ++k)
        out[k] = standard[(k & ~3u) + 3 - (k & 3)];
    return out;
}

PeerBytes PeerMgf1(const PeerBytes& seed, size_t targetBytes) {
    PeerBytes mask(targetBytes);
    R().mgf1(mask.data(), (long)targetBytes, seed.data(), (long)seed.size(), R().evpSha1());
    return mask;
}

bool PeerRsaOaepDecrypt(const uint8_t* cipher, size_t bytes, PeerBytes* plain) {
    const Refs& r = R();
    BIO* bio = r.bioNewMemBuf(g_peerRsaPrivateKeyPem, -1);
    EVP_PKEY* key = bio ? r.pemReadPrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio)
        r.bioFree(bio);
    if (!key)
        return false;
    EVP_PKEY_CTX* ctx = r.ctxNew(key, nullptr);
    bool ok = ctx && r.decryptInit(ctx) > 0 && r.setPadding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
              r.setOaepMd(ctx, r.evpSha1()) > 0 && r.setMgf1Md(ctx, r.evpSha1()) > 0;
    size_t outBytes = 0;
    ok = ok && r.decrypt(ctx, nullptr, &outBytes, cipher, bytes) > 0;
    if (ok) {
        plain->assign(outBytes, 0);
        ok = r.decrypt(ctx, plain->data(), &outBytes, cipher, bytes) > 0;
        plain->resize(ok ? outBytes : 0);
    }
    if (ctx)
        r.ctxFree(ctx);
    r.pkeyFree(key);
    return ok;
}
