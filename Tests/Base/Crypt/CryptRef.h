// CryptRef: OpenSSL's SHA-1 and SHA-256 and Nettle's arcfour as test oracles,
// bound at run time so the suite needs no link flags of its own. The libraries
// come with the Debian packages the setup script installs; a missing one fails
// the test that needs it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

struct CryptRef {
    typedef unsigned char* (*ShaFn)(const unsigned char* data, size_t bytes, unsigned char* digest);
    // Nettle's context is 256 state bytes and the two indices; a larger buffer is
    // passed so the layout never matters.
    struct Arcfour {
        alignas(16) uint8_t ctx[512];
    };
    typedef void (*ArcfourSetKeyFn)(Arcfour* ctx, size_t length, const uint8_t* key);
    typedef void (*ArcfourCryptFn)(Arcfour* ctx, size_t length, uint8_t* dst, const uint8_t* src);

    ShaFn sha1 = nullptr;
    ShaFn sha256 = nullptr;
    ArcfourSetKeyFn arcfourSetKey = nullptr;
    ArcfourCryptFn arcfourCrypt = nullptr;

    static void* Open(const char* const names[]) {
        for (unsigned k = 0; names[k]; ++k)
            if (void* h = dlopen(names[k], RTLD_NOW | RTLD_LOCAL))
                return h;
        return nullptr;
    }

    // Loaded once per process; null members when a library is absent.
    static const CryptRef& Get() {
        static CryptRef ref = [] {
            CryptRef r;
            static const char* const crypto[] = {"libcrypto.so.3", "libcrypto.so", nullptr};
            static const char* const nettle[] = {"libnettle.so.8", "libnettle.so", nullptr};
            if (void* h = Open(crypto)) {
                r.sha1 = (ShaFn)dlsym(h, "SHA1");
                r.sha256 = (ShaFn)dlsym(h, "SHA256");
            }
            if (void* h = Open(nettle)) {
                r.arcfourSetKey = (ArcfourSetKeyFn)dlsym(h, "nettle_arcfour_set_key");
                r.arcfourCrypt = (ArcfourCryptFn)dlsym(h, "nettle_arcfour_crypt");
            }
            return r;
        }();
        return ref;
    }
};

#define REQUIRE_REF(member)                                                                                            \
    if (!CryptRef::Get().member)                                                                                       \
    FAIL() << "reference library function missing (run scripts/setup): " #member
