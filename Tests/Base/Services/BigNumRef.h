// BigNumRef: GMP as the test oracle for the big-integer suite, bound at run time
// so the suite needs no link flags of its own (the library comes with the Debian
// package the setup script installs). Values cross over as 32-bit limbs, least
// significant first.
#pragma once

#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Gives the suite a second, independent big-integer engine to compare with. GmpRef looks up the
// GMP functions once and keeps them as pointers, and GmpNum calls them through GmpRef::Get(), so
// Loaded() must be true before a GmpNum is made. The decltype operands are never evaluated, so
// they give the exact signatures without needing the symbols at link time.
struct GmpRef {
    decltype(&mpz_init) init = nullptr;
    decltype(&mpz_clear) clear = nullptr;
    decltype(&mpz_import) import = nullptr;
    decltype(&mpz_export) exportLimbs = nullptr;
    decltype(&mpz_mul) mul = nullptr;
    decltype(&mpz_mul_2exp) mul2exp = nullptr;
    decltype(&mpz_fdiv_q_2exp) div2exp = nullptr;
    decltype(&mpz_tdiv_qr) tdivqr = nullptr;
    decltype(&mpz_powm) powm = nullptr;

    static const GmpRef& Get() {
        // The handle is never closed, since the pointers are used until the process ends. If
        // neither library name opens, they all stay null.
        static GmpRef ref = [] {
            GmpRef r;
            void* h = dlopen("libgmp.so.10", RTLD_NOW | RTLD_LOCAL);
            if (!h)
                h = dlopen("libgmp.so", RTLD_NOW | RTLD_LOCAL);
            if (!h)
                return r;
            // gmp.h maps the mpz_ names to __gmpz_ symbols by macro, so the lookup needs the real
            // names.
            r.init = (decltype(r.init))dlsym(h, "__gmpz_init");
            r.clear = (decltype(r.clear))dlsym(h, "__gmpz_clear");
            r.import = (decltype(r.import))dlsym(h, "__gmpz_import");
            r.exportLimbs = (decltype(r.exportLimbs))dlsym(h, "__gmpz_export");
            r.mul = (decltype(r.mul))dlsym(h, "__gmpz_mul");
            r.mul2exp = (decltype(r.mul2exp))dlsym(h, "__gmpz_mul_2exp");
            r.div2exp = (decltype(r.div2exp))dlsym(h, "__gmpz_fdiv_q_2exp");
            r.tdivqr = (decltype(r.tdivqr))dlsym(h, "__gmpz_tdiv_qr");
            r.powm = (decltype(r.powm))dlsym(h, "__gmpz_powm");
            return r;
        }();
        return ref;
    }
    bool Loaded() const {
        return init && clear && import && exportLimbs && mul && mul2exp && div2exp && tdivqr && powm;
    }
};

// An mpz_t for the length of a scope.
class GmpNum {
public:
    GmpNum() { GmpRef::Get().init(m_z); }
    explicit GmpNum(const std::vector<uint32_t>& limbs) : GmpNum() { Set(limbs); }
    ~GmpNum() { GmpRef::Get().clear(m_z); }
    GmpNum(const GmpNum&) = delete;
    GmpNum& operator=(const GmpNum&) = delete;

    // Order -1 puts the least significant limb first, 4 is the limb size in bytes, and the zeros
    // mean native byte order and no unused bits.
    void Set(const std::vector<uint32_t>& limbs) { GmpRef::Get().import(m_z, limbs.size(), -1, 4, 0, 0, limbs.data()); }
    std::vector<uint32_t> Limbs() const {
        // Two 64-bit GMP limbs give 2 * 2 + 1 = 5 slots. The spare one keeps the buffer non-empty
        // for zero, where export reports a count of 0.
        std::vector<uint32_t> out(m_z->_mp_size * (sizeof(mp_limb_t) / 4) + 1);
        size_t count = 0;
        GmpRef::Get().exportLimbs(out.data(), &count, -1, 4, 0, 0, m_z);
        out.resize(count);
        return out;
    }
    mpz_ptr z() { return m_z; }

private:
    mpz_t m_z;
};

// FAIL() returns from the calling function, so this must stand in a void test body ahead of the
// first GmpNum.
#define REQUIRE_GMP()                                                                                                  \
    if (!GmpRef::Get().Loaded())                                                                                       \
    FAIL() << "GMP missing (run scripts/setup)"
