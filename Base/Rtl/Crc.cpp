// Crc: CRC-32 (reflected 0xEDB88320) by table slicing or by carry-less multiplication.
//
// The tables are built at compile time, so the module needs no start-up work and
// is safe to call from any thread at any time. Sixteen bytes at a time use the
// "slicing" tables (table k advances a byte through k further zero bytes), which
// lets the sixteen lookups of a step run in parallel; the tail goes byte by byte
// through the plain 256-entry table.
//
// On CPUs with carry-less multiplication, inputs of 64 bytes and more are folded
// instead: several 128-bit accumulators each multiply their value by x^D mod P (D
// the distance to the next block they take) and add the block in, which keeps the
// sum congruent to the data modulo the polynomial. The last 128-bit remainder then
// goes through the table code as sixteen bytes from a zero register, which does the
// final reduction exactly as the byte loop would. The kernel is chosen at run time
// by CPU feature, so the build itself stays portable.
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/CrcLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <immintrin.h>

#include <atomic>

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320u;
constexpr unsigned CRC_SLICES = 16;
// Below this the table code is as fast as setting up the folding registers.
constexpr uint32_t CRC_FOLD_MIN_BYTES = 64;
// The 32-byte kernel pays for its lane merging only on longer inputs.
constexpr uint32_t CRC_WIDE_MIN_BYTES = 256;

struct CrcTables {
    uint32_t t[CRC_SLICES][256];
};

constexpr CrcTables CrcBuildTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ CRC_POLY : c >> 1;
        tables.t[0][i] = c;
    }
    for (unsigned s = 1; s < CRC_SLICES; ++s)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t prev = tables.t[s - 1][i];
            tables.t[s][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr CrcTables s_crc = CrcBuildTables();

// The folding constant for a distance of n bits: x^n mod P in the reflected bit
// order, shifted left once because the product of two reflected 64-bit values
// comes out one bit low. Folding a 128-bit lane over D bits multiplies its low
// half by Fold(D + 32) and its high half by Fold(D - 32).
constexpr uint64_t CrcFoldConstant(unsigned n) {
    uint64_t r = 1; // x^0 in the normal bit order, then multiplied by x n times
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull)
            r ^= 0x104C11DB7ull;
    }
    uint64_t reflected = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (r & (1ull << i))
            reflected |= 1ull << (31 - i);
    return reflected << 1;
}

constexpr uint64_t kFold128Lo = CrcFoldConstant(128 + 32), kFold128Hi = CrcFoldConstant(128 - 32);
constexpr uint64_t kFold256Lo = CrcFoldConstant(256 + 32), kFold256Hi = CrcFoldConstant(256 - 32);
constexpr uint64_t kFold512Lo = CrcFoldConstant(512 + 32), kFold512Hi = CrcFoldConstant(512 - 32);
constexpr uint64_t kFold1024Lo = CrcFoldConstant(1024 + 32), kFold1024Hi = CrcFoldConstant(1024 - 32);
static_assert(kFold512Lo == 0x154442BD4ull && kFold512Hi == 0x1C6E41596ull, "the published 64-byte fold constants");

inline uint32_t CrcLoad32(const uint8_t* p) {
    // Little-endian whatever the host: the table layout assumes the first byte lowest.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Advances the inner (complemented) register c over bytes bytes.
uint32_t CrcTable(uint32_t c, const uint8_t* p, size_t bytes) {
    while (bytes >= 16) {
        uint32_t w0 = c ^ CrcLoad32(p);
        uint32_t w1 = CrcLoad32(p + 4);
        uint32_t w2 = CrcLoad32(p + 8);
        uint32_t w3 = CrcLoad32(p + 12);
        c = s_crc.t[15][w0 & 0xFF] ^ s_crc.t[14][(w0 >> 8) & 0xFF] ^ s_crc.t[13][(w0 >> 16) & 0xFF] ^
            s_crc.t[12][w0 >> 24] ^ s_crc.t[11][w1 & 0xFF] ^ s_crc.t[10][(w1 >> 8) & 0xFF] ^
            s_crc.t[9][(w1 >> 16) & 0xFF] ^ s_crc.t[8][w1 >> 24] ^ s_crc.t[7][w2 & 0xFF] ^
            s_crc.t[6][(w2 >> 8) & 0xFF] ^ s_crc.t[5][(w2 >> 16) & 0xFF] ^ s_crc.t[4][w2 >> 24] ^
            s_crc.t[3][w3 & 0xFF] ^ s_crc.t[2][(w3 >> 8) & 0xFF] ^ s_crc.t[1][(w3 >> 16) & 0xFF] ^ s_crc.t[0][w3 >> 24];
        p += 16;
        bytes -= 16;
    }
    if (bytes >= 8) {
        uint32_t lo = c ^ CrcLoad32(p);
        uint32_t hi = CrcLoad32(p + 4);
        c = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
            s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
            s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
        p += 8;
        bytes -= 8;
    }
    while (bytes--)
        c = (c >> 8) ^ s_crc.t[0][(c ^ *p++) & 0xFF];
    return c;
}

// ---- carry-less multiplication -------------------------------------------------------

#define CRC_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define CRC_TARGET_VCLMUL __attribute__((target("vpclmulqdq,pclmul,avx2,sse4.1")))

// x carried over the distance k was made for, plus the block it lands on.
CRC_TARGET_CLMUL inline __m128i CrcFold(__m128i x, __m128i block, __m128i k) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), block);
}

CRC_TARGET_CLMUL inline __m128i CrcLoad128(const uint8_t* p) {
    return _mm_loadu_si128((const __m128i*)p);
}

// Folds whole 16-byte blocks into x, then reduces it with the table code and runs
// the last bytes through the table too.
CRC_TARGET_CLMUL uint32_t CrcClmulFinish(__m128i x, const uint8_t* p, size_t bytes) {
    const __m128i k128 = _mm_set_epi64x((long long)kFold128Hi, (long long)kFold128Lo);
    for (; bytes >= 16; p += 16, bytes -= 16)
        x = CrcFold(x, CrcLoad128(p), k128);
    alignas(16) uint8_t rest[16];
    _mm_store_si128((__m128i*)rest, x);
    return CrcTable(CrcTable(0, rest, 16), p, bytes);
}

// bytes >= 64.
CRC_TARGET_CLMUL uint32_t CrcClmul(uint32_t c, const uint8_t* p, size_t bytes) {
    __m128i x0 = _mm_xor_si128(CrcLoad128(p), _mm_cvtsi32_si128((int)c));
    __m128i x1 = CrcLoad128(p + 16), x2 = CrcLoad128(p + 32), x3 = CrcLoad128(p + 48);
    p += 64;
    bytes -= 64;
    const __m128i k512 = _mm_set_epi64x((long long)kFold512Hi, (long long)kFold512Lo);
    for (; bytes >= 64; p += 64, bytes -= 64) {
        x0 = CrcFold(x0, CrcLoad128(p), k512);
        x1 = CrcFold(x1, CrcLoad128(p + 16), k512);
        x2 = CrcFold(x2, CrcLoad128(p + 32), k512);
        x3 = CrcFold(x3, CrcLoad128(p + 48), k512);
    }
    const __m128i k128 = _mm_set_epi64x((long long)kFold128Hi, (long long)kFold128Lo);
    __m128i x = CrcFold(CrcFold(CrcFold(x0, x1, k128), x2, k128), x3, k128);
    return CrcClmulFinish(x, p, bytes);
}

CRC_TARGET_VCLMUL inline __m256i CrcFoldWide(__m256i y, __m256i block, __m256i k) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11)), block);
}

CRC_TARGET_VCLMUL inline __m256i CrcLoad256(const uint8_t* p) {
    return _mm256_loadu_si256((const __m256i*)p);
}

// bytes >= 128: four 32-byte accumulators, 128 bytes a step.
CRC_TARGET_VCLMUL uint32_t CrcVclmul(uint32_t c, const uint8_t* p, size_t bytes) {
    __m256i y0 = _mm256_xor_si256(CrcLoad256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)c)));
    __m256i y1 = CrcLoad256(p + 32), y2 = CrcLoad256(p + 64), y3 = CrcLoad256(p + 96);
    p += 128;
    bytes -= 128;
    const __m256i k1024 = _mm256_set_epi64x((long long)kFold1024Hi, (long long)kFold1024Lo, (long long)kFold1024Hi,
                                            (long long)kFold1024Lo);
    for (; bytes >= 128; p += 128, bytes -= 128) {
        y0 = CrcFoldWide(y0, CrcLoad256(p), k1024);
        y1 = CrcFoldWide(y1, CrcLoad256(p + 32), k1024);
        y2 = CrcFoldWide(y2, CrcLoad256(p + 64), k1024);
        y3 = CrcFoldWide(y3, CrcLoad256(p + 96), k1024);
    }
    const __m256i k256 =
        _mm256_set_epi64x((long long)kFold256Hi, (long long)kFold256Lo, (long long)kFold256Hi, (long long)kFold256Lo);
    __m256i y = CrcFoldWide(CrcFoldWide(CrcFoldWide(y0, y1, k256), y2, k256), y3, k256);
    const __m128i k128 = _mm_set_epi64x((long long)kFold128Hi, (long long)kFold128Lo);
    __m128i x = CrcFold(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), k128);
    return CrcClmulFinish(x, p, bytes);
}

#undef CRC_TARGET_CLMUL
#undef CRC_TARGET_VCLMUL

// ---- kernel choice -------------------------------------------------------------------

// -1 until the first call looks at the CPU; any thread may do that, they agree.
std::atomic<int> s_kernel{-1};

CrcKernel CrcKernelNow() {
    int kernel = s_kernel.load(std::memory_order_relaxed);
    if (kernel < 0) {
        kernel = CrcKernelBest();
        s_kernel.store(kernel, std::memory_order_relaxed);
    }
    return (CrcKernel)kernel;
}

} // namespace

bool CrcKernelSupported(CrcKernel kernel) {
    switch (kernel) {
        case CRC_KERNEL_TABLE:
            return true;
        case CRC_KERNEL_CLMUL:
            return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
        case CRC_KERNEL_VCLMUL:
            // The AVX2 check also says the OS saves the 256-bit registers.
            return CrcKernelSupported(CRC_KERNEL_CLMUL) && __builtin_cpu_supports("vpclmulqdq") &&
                   __builtin_cpu_supports("avx2");
        default:
            return false;
    }
}

CrcKernel CrcKernelBest() {
    for (int kernel = CRC_KERNELS - 1; kernel > CRC_KERNEL_TABLE; --kernel)
        if (CrcKernelSupported((CrcKernel)kernel))
            return (CrcKernel)kernel;
    return CRC_KERNEL_TABLE;
}

bool CrcKernelForce(CrcKernel kernel) {
    if (!CrcKernelSupported(kernel))
        return false;
    s_kernel.store(kernel, std::memory_order_relaxed);
    return true;
}

uint32_t CrcCompute(uint32_t crc, const void* data, uint32_t bytes) {
    ASSERT(data || !bytes);
    if (!data)
        return crc;
    const uint8_t* p = (const uint8_t*)data;
    if (bytes < CRC_FOLD_MIN_BYTES)
        return ~CrcTable(~crc, p, bytes);
    switch (CrcKernelNow()) {
        case CRC_KERNEL_VCLMUL:
            if (bytes >= CRC_WIDE_MIN_BYTES)
                return ~CrcVclmul(~crc, p, bytes);
            [[fallthrough]];
        case CRC_KERNEL_CLMUL:
            return ~CrcClmul(~crc, p, bytes);
        default:
            return ~CrcTable(~crc, p, bytes);
    }
}
