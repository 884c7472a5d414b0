// CptSha: SHA-1 and SHA-256 (FIPS 180-4) and the key-block derivation built on
// the first SHA-1 rounds.
//
// The compression functions and padding are the standard ones. Only the SHA-1
// digest layout is the program's own: the state words are written least
// significant byte first. Everything is computed in the caller's context and
// written out at the end.
//
// Each compression function has two kernels: portable C++, and the CPU's SHA
// instructions where it has them (chosen at run time, so the build stays
// portable). Both take a run of whole blocks, so the instruction kernel keeps its
// state in registers from one block to the next.
#include "Base/Crypt/CptLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>

namespace {

typedef void (*ShaBlocks)(uint32_t* state, const uint8_t* data, size_t blocks);

inline uint32_t Rol(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t Ror(uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

inline uint32_t LoadBe(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline uint32_t LoadLe(const uint8_t* p) {
    return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void StoreBe(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline void StoreLe(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline uint32_t Ch(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
}

inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) {
    return b ^ c ^ d;
}

inline uint32_t Maj(uint32_t a, uint32_t b, uint32_t c) {
    return (a & b) | (c & (a | b));
}

constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

constexpr uint32_t kSha256Init[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                     0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

alignas(16) constexpr uint32_t kSha256K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// Shared block buffering of both hashes: fills the partial block, runs whole
// blocks straight from the caller's data, keeps the tail.
void BlockUpdate(uint8_t block[64], uint32_t fill, size_t bytes, const uint8_t* data, uint32_t* state,
                 ShaBlocks transform) {
    if (fill) {
        size_t take = 64 - fill;
        if (take > bytes)
            take = bytes;
        MemCopy(block + fill, data, take);
        fill += (uint32_t)take;
        data += take;
        bytes -= take;
        if (fill < 64)
            return;
        transform(state, block, 1);
    }
    if (bytes >= 64) {
        transform(state, data, bytes / 64);
        data += bytes & ~(size_t)63;
        bytes &= 63;
    }
    MemCopy(block, data, bytes);
}

// Standard padding: 0x80, zeros, then the 64-bit bit length most significant
// byte first; one or two final blocks.
void BlockFinal(uint8_t block[64], uint64_t bits, uint32_t* state, ShaBlocks transform) {
    uint32_t fill = (uint32_t)((bits >> 3) & 63);
    block[fill++] = 0x80;
    if (fill > 56) {
        MemZero(block + fill, 64 - fill);
        transform(state, block, 1);
        fill = 0;
    }
    MemZero(block + fill, 56 - fill);
    StoreBe(block + 56, (uint32_t)(bits >> 32));
    StoreBe(block + 60, (uint32_t)bits);
    transform(state, block, 1);
}

// ---- SHA-1, portable ---------------------------------------------------------------------

void Sha1Portable(uint32_t* state, const uint8_t* block) {
    uint32_t w[80];
    for (unsigned t = 0; t < 16; ++t)
        w[t] = LoadBe(block + 4 * t);
    for (unsigned t = 16; t < 80; ++t)
        w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Five rounds per step with the registers renamed instead of moved; one loop
    // per round function keeps the choice of function out of the rounds.
#define SHA1_ROUND(a, b, c, d, e, f, k, t)                                                                             \
    e += Rol(a, 5) + f(b, c, d) + k + w[t];                                                                            \
    b = Rol(b, 30)
#define SHA1_FIVE(f, k, t)                                                                                             \
    SHA1_ROUND(a, b, c, d, e, f, k, t);                                                                                \
    SHA1_ROUND(e, a, b, c, d, f, k, t + 1);                                                                            \
    SHA1_ROUND(d, e, a, b, c, f, k, t + 2);                                                                            \
    SHA1_ROUND(c, d, e, a, b, f, k, t + 3);                                                                            \
    SHA1_ROUND(b, c, d, e, a, f, k, t + 4)
    for (unsigned t = 0; t < 20; t += 5) {
        SHA1_FIVE(Ch, 0x5A827999, t);
    }
    for (unsigned t = 20; t < 40; t += 5) {
        SHA1_FIVE(Parity, 0x6ED9EBA1, t);
    }
    for (unsigned t = 40; t < 60; t += 5) {
        SHA1_FIVE(Maj, 0x8F1BBCDC, t);
    }
    for (unsigned t = 60; t < 80; t += 5) {
        SHA1_FIVE(Parity, 0xCA62C1D6, t);
    }
#undef SHA1_FIVE
#undef SHA1_ROUND
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void Sha1PortableBlocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        Sha1Portable(state, data);
}

// ---- SHA-256, portable ---------------------------------------------------------------------

void Sha256Portable(uint32_t* state, const uint8_t* block) {
    uint32_t w[64];
    for (unsigned t = 0; t < 16; ++t)
        w[t] = LoadBe(block + 4 * t);
    for (unsigned t = 16; t < 64; ++t) {
        uint32_t s0 = Ror(w[t - 15], 7) ^ Ror(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Ror(w[t - 2], 17) ^ Ror(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (unsigned t = 0; t < 64; ++t) {
        uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + Ch(e, f, g) + kSha256K[t] + w[t];
        uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + Maj(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha256PortableBlocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        Sha256Portable(state, data);
}

// ---- the CPU's SHA instructions ----------------------------------------------------------

#define CPT_TARGET_SHA __attribute__((target("sha,sse4.1")))

// One group of four SHA-1 rounds; the round function is an immediate operand.
CPT_TARGET_SHA inline __m128i Sha1Rounds4(__m128i abcd, __m128i ew, unsigned group) {
    switch (group / 5) {
        case 0:
            return _mm_sha1rnds4_epu32(abcd, ew, 0);
        case 1:
            return _mm_sha1rnds4_epu32(abcd, ew, 1);
        case 2:
            return _mm_sha1rnds4_epu32(abcd, ew, 2);
        default:
            return _mm_sha1rnds4_epu32(abcd, ew, 3);
    }
}

// State in one register as A B C D from the top lane down, E apart in its top
// lane; message words likewise with the first word in the top lane. m[g % 4]
// holds words 4g to 4g + 3 while group g runs.
CPT_TARGET_SHA void Sha1CpuBlocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i m[4];
        __m128i e = e0, prev = abcd;
#pragma GCC unroll 20
        for (unsigned g = 0; g < 20; ++g) {
            if (g < 4)
                m[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * g)), reverse);
            else
                m[g % 4] = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(m[g % 4], m[(g + 1) % 4]), m[(g + 2) % 4]), m[(g + 3) % 4]);
            // E for this group: the start value plus the words, or derived from the
            // A of four rounds ago.
            e = g ? _mm_sha1nexte_epu32(prev, m[g % 4]) : _mm_add_epi32(e, m[0]);
            prev = abcd;
            abcd = Sha1Rounds4(abcd, e, g);
        }
        e0 = _mm_sha1nexte_epu32(prev, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

// State in two registers as the instructions want it, A B E F and C D G H;
// message words with the first in the bottom lane.
CPT_TARGET_SHA void Sha256CpuBlocks(uint32_t* state, const uint8_t* data, size_t blocks) {
    const __m128i swap = _mm_set_epi64x(0x0C0D0E0F08090A0Bll, 0x0405060700010203ll);
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0xB1);
    __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abefSave = abef, cdghSave = cdgh;
        __m128i m[4];
#pragma GCC unroll 16
        for (unsigned g = 0; g < 16; ++g) {
            if (g < 4)
                m[g] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * g)), swap);
            else
                m[g % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m[g % 4], m[(g + 1) % 4]),
                                                              _mm_alignr_epi8(m[(g + 3) % 4], m[(g + 2) % 4], 4)),
                                                m[(g + 3) % 4]);
            const __m128i wk = _mm_add_epi32(m[g % 4], _mm_load_si128((const __m128i*)(kSha256K + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128((__m128i*)state, _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128((__m128i*)(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef CPT_TARGET_SHA

// ---- kernel choice -----------------------------------------------------------------------

// -1 until the first hash looks at the CPU; threads that race here agree.
std::atomic<int> s_shaKernel{-1};

CryptShaKernel ShaKernelNow() {
    int kernel = s_shaKernel.load(std::memory_order_relaxed);
    if (kernel < 0) {
        kernel = CryptShaKernelBest();
        s_shaKernel.store(kernel, std::memory_order_relaxed);
    }
    return (CryptShaKernel)kernel;
}

ShaBlocks Sha1Blocks() {
    return ShaKernelNow() == CRYPT_SHA_KERNEL_CPU ? Sha1CpuBlocks : Sha1PortableBlocks;
}

ShaBlocks Sha256Blocks() {
    return ShaKernelNow() == CRYPT_SHA_KERNEL_CPU ? Sha256CpuBlocks : Sha256PortableBlocks;
}

// Read from CPUID leaf 7 (EBX bit 29): not every compiler knows "sha" as a
// feature name for __builtin_cpu_supports.
bool CpuHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & (1u << 29)) != 0;
}

} // namespace

bool CryptShaKernelSupported(CryptShaKernel kernel) {
    switch (kernel) {
        case CRYPT_SHA_KERNEL_PORTABLE:
            return true;
        case CRYPT_SHA_KERNEL_CPU:
            return CpuHasShaExtensions() && __builtin_cpu_supports("sse4.1");
        default:
            return false;
    }
}

CryptShaKernel CryptShaKernelBest() {
    return CryptShaKernelSupported(CRYPT_SHA_KERNEL_CPU) ? CRYPT_SHA_KERNEL_CPU : CRYPT_SHA_KERNEL_PORTABLE;
}

bool CryptShaKernelForce(CryptShaKernel kernel) {
    if (!CryptShaKernelSupported(kernel))
        return false;
    s_shaKernel.store(kernel, std::memory_order_relaxed);
    return true;
}

// ---- SHA-1 ----------------------------------------------------------------------------

void CryptShaTransform(uint32_t state[5], const uint8_t block[64]) {
    Sha1Blocks()(state, block, 1);
}

void CryptShaInit(CryptShaContext* context) {
    ASSERT(context);
    if (!context)
        return;
    MemCopy(context->state, kSha1Init, sizeof(kSha1Init));
    context->bits = 0;
}

void CryptShaUpdate(CryptShaContext* context, size_t bytes, const void* data) {
    ASSERT(context);
    ASSERT(data || !bytes);
    if (!context || !bytes || !data)
        return;
    uint32_t fill = (uint32_t)((context->bits >> 3) & 63);
    context->bits += (uint64_t)bytes << 3;
    BlockUpdate(context->block, fill, bytes, (const uint8_t*)data, context->state, Sha1Blocks());
}

void CryptShaFinal(CryptShaContext* context, uint8_t digest[20]) {
    ASSERT(context && digest);
    if (!context || !digest)
        return;
    BlockFinal(context->block, context->bits, context->state, Sha1Blocks());
    // The program's own layout: each state word least significant byte first.
    for (unsigned k = 0; k < 5; ++k)
        StoreLe(digest + 4 * k, context->state[k]);
}

// ---- SHA-256 ----------------------------------------------------------------------------

void CryptSha256Transform(uint32_t state[8], const uint8_t block[64]) {
    Sha256Blocks()(state, block, 1);
}

void CryptSha256Init(CryptSha256Context* context) {
    ASSERT(context);
    if (!context)
        return;
    MemCopy(context->state, kSha256Init, sizeof(kSha256Init));
    context->bits = 0;
    context->fill = 0;
}

void CryptSha256Update(CryptSha256Context* context, size_t bytes, const void* data) {
    ASSERT(context);
    ASSERT(data || !bytes);
    if (!context || !bytes || !data)
        return;
    context->bits += (uint64_t)bytes << 3;
    BlockUpdate(context->block, context->fill, bytes, (const uint8_t*)data, context->state, Sha256Blocks());
    context->fill = (uint32_t)((context->bits >> 3) & 63);
}

void CryptSha256Final(CryptSha256Context* context, uint8_t digest[32]) {
    ASSERT(context && digest);
    if (!context || !digest)
        return;
    BlockFinal(context->block, context->bits, context->state, Sha256Blocks());
    for (unsigned k = 0; k < 8; ++k)
        StoreBe(digest + 4 * k, context->state[k]);
}

// ---- key-block derivation ----------------------------------------------------------------

void CryptDeriveBlock(size_t bytes, const uint8_t* data, uint8_t block[20]) {
    // Fold: repeat short input, XOR long input's bytes beyond 20 back over the
    // start. The fold is built apart from the output, which may overlap the input.
    uint8_t fold[20];
    for (size_t k = 0; k < 20; ++k)
        fold[k] = data[k % bytes];
    for (size_t k = 20; k < bytes; ++k)
        fold[k % 20] ^= data[k];

    uint32_t w[5];
    for (unsigned k = 0; k < 5; ++k)
        w[k] = LoadLe(fold + 4 * k);

    // Rounds 0 to 4 of the SHA-1 compression on the standard initial state.
    uint32_t a = kSha1Init[0], b = kSha1Init[1], c = kSha1Init[2], d = kSha1Init[3], e = kSha1Init[4];
    for (unsigned t = 0; t < 5; ++t) {
        uint32_t temp = Rol(a, 5) + Ch(b, c, d) + e + 0x5A827999 + w[t];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = temp;
    }
    const uint32_t out[5] = {w[0] + a, w[1] + b, w[2] + c, w[3] + d, w[4] + e};
    for (unsigned k = 0; k < 5; ++k)
        StoreLe(block + 4 * k, out[k]);
}
