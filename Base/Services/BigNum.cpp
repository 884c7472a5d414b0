// BigNum: unsigned arbitrary-precision arithmetic over 32-bit limbs.
//
// Products and quotient estimates use 64-bit intermediates. Temporaries are
// numbers over stack storage (borrowed): they move to the heap only when a value
// outgrows the stack buffer, and they never free the borrowed block. Results are
// computed into temporaries and written to the caller's outputs last, so outputs
// may be the same objects as inputs wherever the interface allows it.
//
// Modular exponentiation with an odd modulus (keys have one) works apart, on 64-bit
// words in Montgomery form with a sliding window; an even modulus goes through the
// plain 2-bit windows with a division per step. Both give the same values.
#include "Base/Services/BigNum.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the limb storage is the little-endian byte form");
static_assert(sizeof(Val) == 4, "limbs are 32-bit on every machine");

namespace {

constexpr unsigned kValBits = 8 * sizeof(Val);
// Stack temporaries hold a 4096-bit product (a 2048-bit modulus squared) and a
// little more before they move to the heap.
constexpr uint32_t kStackLimbs = 2 * 64 + 8;

// A temporary over stack storage.
template <uint32_t N>
struct TStackNum : BigNum {
    Val m_storage[N];
    TStackNum() {
        m_limbs.m_data = m_storage;
        m_limbs.m_alloc = N;
        m_borrowed = true;
    }
};
typedef TStackNum<kStackLimbs> StackNum;

// Makes room for limbs limbs by the arrays' growth rule, keeping the limbs in
// use. Borrowed storage is never resized: the limbs move to a heap block of their
// own. False (after a report) when the size is beyond what a number may hold.
bool Reserve(BigNum* num, uint32_t limbs) {
    TArray<Val>& array = num->m_limbs;
    if (limbs <= array.m_alloc)
        return true;
    ASSERTMSG(limbs <= BIGNUM_MAX_LIMBS, "limbs <= BIGNUM_MAX_LIMBS");
    if (limbs > BIGNUM_MAX_LIMBS)
        return false;
    if (!num->m_borrowed) {
        ArrayResize(&array, limbs, array.m_count);
        return true;
    }
    unsigned alloc = ArrayCalcAlloc(limbs, array.m_alloc, &array.m_chunkSize);
    if (alloc > BIGNUM_MAX_LIMBS)
        alloc = BIGNUM_MAX_LIMBS;
    Val* data = (Val*)MEM_ALLOC((size_t)alloc * sizeof(Val), 0);
    MemCopy(data, array.m_data, (size_t)array.m_count * sizeof(Val));
    array.m_data = data;
    array.m_alloc = alloc;
    num->m_borrowed = false;
    return true;
}

// Sets the count without touching the limbs; false when out of range.
bool SetCountRaw(BigNum* num, uint32_t count) {
    if (!Reserve(num, count))
        return false;
    num->m_limbs.m_count = count;
    return true;
}

void Strip(BigNum* num) {
    while (num->Count() && !num->Data()[num->Count() - 1])
        --num->m_limbs.m_count;
}

bool IsNormalized(const BigNum* num) {
    return !num->Count() || num->Data()[num->Count() - 1];
}

// out[0 .. n + m) = a[0 .. n) x b[0 .. m); out overlaps neither factor.
void MulRaw(Val* out, const Val* a, uint32_t n, const Val* b, uint32_t m) {
    MemZero(out, (size_t)(n + m) * sizeof(Val));
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t ai = a[i];
        if (!ai)
            continue;
        uint64_t carry = 0;
        Val* row = out + i;
        for (uint32_t j = 0; j < m; ++j) {
            uint64_t t = ai * b[j] + row[j] + carry;
            row[j] = (Val)t;
            carry = t >> 32;
        }
        row[m] = (Val)carry;
    }
}

// out[0 .. 2n) = a[0 .. n)^2: every cross product once, doubled, plus the squares.
void SquareRaw(Val* out, const Val* a, uint32_t n) {
    MemZero(out, (size_t)2 * n * sizeof(Val));
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint64_t ai = a[i];
        uint64_t carry = 0;
        for (uint32_t j = i + 1; j < n; ++j) {
            uint64_t t = ai * a[j] + out[i + j] + carry;
            out[i + j] = (Val)t;
            carry = t >> 32;
        }
        out[i + n] = (Val)carry;
    }
    Val top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        Val v = out[k];
        out[k] = (v << 1) | top;
        top = v >> 31;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t sq = (uint64_t)a[i] * a[i];
        uint64_t lo = (uint64_t)out[2 * i] + (Val)sq + carry;
        out[2 * i] = (Val)lo;
        uint64_t hi = (uint64_t)out[2 * i + 1] + (sq >> 32) + (lo >> 32);
        out[2 * i + 1] = (Val)hi;
        carry = hi >> 32;
    }
}

// window[0 .. l] -= qhat x d[0 .. l); the caller guarantees no underflow.
void SubMulRaw(Val* window, const Val* d, uint32_t l, uint64_t qhat) {
    uint64_t carry = 0;
    Val borrow = 0;
    for (uint32_t j = 0; j < l; ++j) {
        uint64_t p = qhat * d[j] + carry;
        carry = p >> 32;
        uint64_t s = (uint64_t)window[j] - (Val)p - borrow;
        window[j] = (Val)s;
        borrow = (Val)(s >> 32) ? 1 : 0;
    }
    window[l] = (Val)(window[l] - (Val)carry - borrow);
}

// window[0 .. l] >= d[0 .. l)?
bool WindowAtLeast(const Val* window, const Val* d, uint32_t l) {
    if (window[l])
        return true;
    for (uint32_t j = l; j-- > 0;)
        if (window[j] != d[j])
            return window[j] > d[j];
    return true;
}

// window[0 .. l] -= d[0 .. l).
void SubRaw(Val* window, const Val* d, uint32_t l) {
    Val borrow = 0;
    for (uint32_t j = 0; j < l; ++j) {
        uint64_t s = (uint64_t)window[j] - d[j] - borrow;
        window[j] = (Val)s;
        borrow = (Val)(s >> 32) ? 1 : 0;
    }
    window[l] -= borrow;
}

void SetZero(BigNum* num) {
    if (num)
        num->m_limbs.m_count = 0;
}

} // namespace

// ---- storage --------------------------------------------------------------------------

BigNum::BigNum() {
    BigNumInit(this);
}

BigNum::BigNum(Val value) {
    BigNumInit(this);
    BigNumSetValue(this, value);
}

BigNum::~BigNum() {
    BigNumFree(this);
}

void BigNumInit(BigNum* num) {
    ASSERT(num);
    if (!num)
        return;
    num->m_limbs.m_data = nullptr;
    num->m_limbs.m_alloc = 0;
    num->m_limbs.m_count = 0;
    num->m_limbs.m_chunkSize = BIGNUM_CHUNK_LIMBS;
    num->m_borrowed = false;
}

void BigNumFree(BigNum* num) {
    ASSERT(num);
    if (!num)
        return;
    // Borrowed storage is only forgotten.
    if (num->m_borrowed)
        num->m_limbs.m_data = nullptr;
    ArrayClear(&num->m_limbs);
    num->m_borrowed = false;
}

void BigNumSetValue(BigNum* num, Val value) {
    ASSERT(num);
    if (!num)
        return;
    if (!value) {
        num->m_limbs.m_count = 0;
        return;
    }
    if (SetCountRaw(num, 1))
        num->Data()[0] = value;
}

void BigNumCopy(BigNum* dst, const BigNum* src) {
    ASSERT(dst && src);
    if (!dst || !src || dst == src)
        return;
    if (!SetCountRaw(dst, src->Count())) {
        SetZero(dst);
        return;
    }
    MemCopy(dst->Data(), src->Data(), (size_t)src->Count() * sizeof(Val));
}

void BigNumSetCount(BigNum* num, uint32_t count) {
    ASSERT(num);
    if (!num)
        return;
    uint32_t old = num->Count();
    if (!SetCountRaw(num, count))
        return;
    if (count > old)
        MemZero(num->Data() + old, (size_t)(count - old) * sizeof(Val));
}

void BigNumNormalize(BigNum* num, uint32_t count) {
    ASSERT(num);
    ASSERT(!num || count <= num->Count());
    if (!num)
        return;
    if (count < num->Count())
        num->m_limbs.m_count = count;
    Strip(num);
}

// ---- byte form ------------------------------------------------------------------------

void BigNumSetBytes(BigNum* num, size_t bytes, const void* data) {
    ASSERT(num);
    ASSERT(data || !bytes);
    ASSERTMSG(bytes / sizeof(Val) < BIGNUM_MAX_LIMBS, "bytes / sizeof(Val) < BIGNUM_MAX_LIMBS");
    if (!num)
        return;
    if ((!data && bytes) || bytes / sizeof(Val) >= BIGNUM_MAX_LIMBS) {
        SetZero(num);
        return;
    }
    uint32_t limbs = (uint32_t)((bytes + sizeof(Val) - 1) / sizeof(Val));
    // The data may be this number's own storage: it then fits without growing,
    // and the overlapping copy comes before the top limb is padded.
    if (!SetCountRaw(num, limbs)) {
        SetZero(num);
        return;
    }
    if (bytes)
        memmove(num->Data(), data, bytes);
    MemZero((uint8_t*)num->Data() + bytes, (size_t)limbs * sizeof(Val) - bytes);
    Strip(num);
}

void BigNumFromBytes(BigNum* num, size_t bytes, const void* data) {
    BigNumInit(num);
    BigNumSetBytes(num, bytes, data);
}

const uint8_t* BigNumGetByteCount(const BigNum* num, uint32_t* bytes) {
    ASSERT(num);
    if (!num) {
        if (bytes)
            *bytes = 0;
        return nullptr;
    }
    if (bytes)
        *bytes = num->Count() * (uint32_t)sizeof(Val);
    return num->Count() ? (const uint8_t*)num->Data() : nullptr;
}

// ---- arithmetic -------------------------------------------------------------------------

int BigNumCompare(const BigNum* a, const BigNum* b) {
    ASSERT(a && b);
    if (!a || !b)
        return 0;
    ASSERTMSG(IsNormalized(a) && IsNormalized(b), "!thisCount || (*this)[thisCount - 1]");
    if (a->Count() != b->Count())
        return a->Count() > b->Count() ? 1 : -1;
    for (uint32_t k = a->Count(); k-- > 0;)
        if (a->Data()[k] != b->Data()[k])
            return a->Data()[k] > b->Data()[k] ? 1 : -1;
    return 0;
}

void BigNumMul(BigNum* product, const BigNum* a, const BigNum* b) {
    ASSERT(product && a && b);
    if (!product || !a || !b)
        return;
    if (!a->Count() || !b->Count()) {
        SetZero(product);
        return;
    }
    uint64_t limbs = (uint64_t)a->Count() + b->Count();
    ASSERTMSG(limbs <= BIGNUM_MAX_LIMBS, "limbs <= BIGNUM_MAX_LIMBS");
    if (limbs > BIGNUM_MAX_LIMBS) {
        SetZero(product);
        return;
    }
    if (product == a || product == b) {
        StackNum temp;
        BigNumMul(&temp, a, b);
        BigNumCopy(product, &temp);
        return;
    }
    if (!SetCountRaw(product, (uint32_t)limbs))
        return;
    MulRaw(product->Data(), a->Data(), a->Count(), b->Data(), b->Count());
    Strip(product);
}

void BigNumSquare(BigNum* square, const BigNum* a) {
    ASSERT(square && a);
    if (!square || !a)
        return;
    if (!a->Count()) {
        SetZero(square);
        return;
    }
    uint64_t limbs = 2ull * a->Count();
    ASSERTMSG(limbs <= BIGNUM_MAX_LIMBS, "limbs <= BIGNUM_MAX_LIMBS");
    if (limbs > BIGNUM_MAX_LIMBS) {
        SetZero(square);
        return;
    }
    if (square == a) {
        StackNum temp;
        BigNumSquare(&temp, a);
        BigNumCopy(square, &temp);
        return;
    }
    if (!SetCountRaw(square, (uint32_t)limbs))
        return;
    SquareRaw(square->Data(), a->Data(), a->Count());
    Strip(square);
}

void BigNumShiftLeft(BigNum* dst, const BigNum* src, unsigned bits) {
    ASSERT(dst && src);
    ASSERTMSG(bits < kValBits, "b < 8 * sizeof(Val)");
    if (!dst || !src || bits >= kValBits) {
        SetZero(dst);
        return;
    }
    uint32_t n = src->Count();
    if (!bits || !n) {
        BigNumCopy(dst, src);
        return;
    }
    if (dst != src && !SetCountRaw(dst, 0))
        return;
    // Growing dst keeps its limbs, so when it is src the source moves with it.
    if (!Reserve(dst, n + 1)) {
        SetZero(dst);
        return;
    }
    const Val* s = src->Data();
    Val* d = dst->Data();
    // From the top down, so that dst may be src.
    d[n] = s[n - 1] >> (kValBits - bits);
    for (uint32_t k = n - 1; k > 0; --k)
        d[k] = (s[k] << bits) | (s[k - 1] >> (kValBits - bits));
    d[0] = s[0] << bits;
    dst->m_limbs.m_count = n + 1;
    Strip(dst);
}

void BigNumShiftRight(BigNum* dst, const BigNum* src, unsigned bits) {
    ASSERT(dst && src);
    ASSERTMSG(bits < kValBits, "b < 8 * sizeof(Val)");
    if (!dst || !src || bits >= kValBits) {
        SetZero(dst);
        return;
    }
    uint32_t n = src->Count();
    if (!bits || !n) {
        BigNumCopy(dst, src);
        return;
    }
    if (dst != src && !SetCountRaw(dst, n)) {
        SetZero(dst);
        return;
    }
    const Val* s = src->Data();
    Val* d = dst->Data();
    // From the bottom up, so that dst may be src.
    for (uint32_t k = 0; k + 1 < n; ++k)
        d[k] = (s[k] >> bits) | (s[k + 1] << (kValBits - bits));
    d[n - 1] = s[n - 1] >> bits;
    dst->m_limbs.m_count = n;
    Strip(dst);
}

void BigNumSetBitRange(BigNum* num, uint32_t first, uint32_t count) {
    ASSERT(num);
    if (!num)
        return;
    if (!count) {
        SetZero(num);
        return;
    }
    uint64_t end = (uint64_t)first + count;
    uint64_t limbs = (end + kValBits - 1) / kValBits;
    ASSERTMSG(limbs <= BIGNUM_MAX_LIMBS, "limbs <= BIGNUM_MAX_LIMBS");
    if (limbs > BIGNUM_MAX_LIMBS || !SetCountRaw(num, (uint32_t)limbs)) {
        SetZero(num);
        return;
    }
    MemZero(num->Data(), (size_t)limbs * sizeof(Val));
    for (uint64_t bit = first; bit < end;) {
        uint32_t k = (uint32_t)(bit / kValBits);
        unsigned lo = (unsigned)(bit % kValBits);
        uint64_t span = kValBits - lo;
        if (span > end - bit)
            span = end - bit;
        Val mask = span == kValBits ? ~(Val)0 : (((Val)1 << span) - 1) << lo;
        num->Data()[k] |= mask;
        bit += span;
    }
    Strip(num);
}

// ---- division ---------------------------------------------------------------------------

void BigNumDivNormalized(const BigNum* numerator, const BigNum* b, BigNum* remainder, BigNum* quotient) {
    ASSERT(numerator && b);
    ASSERTMSG(!remainder || remainder != quotient, "instance != remainder");
    if (!numerator || !b || (remainder && remainder == quotient))
        return;
    ASSERTMSG(b->Count() && (*b)[b->Count() - 1], "b.Count() && b[b.Count() - 1]");
    ASSERTMSG(!b->Count() || MathHighBitPos((*b)[b->Count() - 1]) == kValBits - 1,
              "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    if (!b->Count() || MathHighBitPos((*b)[b->Count() - 1]) != kValBits - 1) {
        SetZero(remainder);
        SetZero(quotient);
        return;
    }
    uint32_t l = b->Count();
    uint32_t nn = numerator->Count();
    if (nn < l || BigNumCompare(numerator, b) < 0) {
        if (remainder)
            BigNumCopy(remainder, numerator);
        SetZero(quotient);
        return;
    }
    uint32_t m = nn - l;
    StackNum work;
    StackNum quot;
    if (!SetCountRaw(&work, nn + 1) || !SetCountRaw(&quot, quotient ? m + 1 : 0)) {
        SetZero(remainder);
        SetZero(quotient);
        return;
    }
    MemCopy(work.Data(), numerator->Data(), (size_t)nn * sizeof(Val));
    work.Data()[nn] = 0;

    const Val* d = b->Data();
    // Dividing by the top limb plus one never over-estimates a quotient limb, so
    // the corrections only ever add (at most a few times).
    const uint64_t t = (uint64_t)d[l - 1] + 1;
    for (uint32_t q = m + 1; q-- > 0;) {
        Val* window = work.Data() + q;
        uint64_t top = ((uint64_t)window[l] << 32) | window[l - 1];
        uint64_t qhat = top / t;
        if (qhat)
            SubMulRaw(window, d, l, qhat);
        while (WindowAtLeast(window, d, l)) {
            SubRaw(window, d, l);
            ++qhat;
        }
        if (quotient)
            quot.Data()[q] = (Val)qhat;
    }
    work.m_limbs.m_count = l;
    Strip(&work);
    Strip(&quot);
    if (remainder)
        BigNumCopy(remainder, &work);
    if (quotient)
        BigNumCopy(quotient, &quot);
}

void BigNumDivMod(const BigNum* numerator, const BigNum* b, BigNum* remainder, BigNum* quotient) {
    ASSERT(numerator && b);
    ASSERTMSG(!remainder || remainder != quotient, "instance != remainder");
    if (!numerator || !b || (remainder && remainder == quotient))
        return;
    ASSERTMSG(b->Count() && (*b)[b->Count() - 1], "b.Count() && b[b.Count() - 1]");
    if (!b->Count() || !(*b)[b->Count() - 1]) {
        SetZero(remainder);
        SetZero(quotient);
        return;
    }
    unsigned s = kValBits - 1 - MathHighBitPos((*b)[b->Count() - 1]);
    if (!s) {
        BigNumDivNormalized(numerator, b, remainder, quotient);
        return;
    }
    // Shift both so the divisor's top bit is set; the quotient is unchanged and
    // the remainder comes out shifted by the same amount.
    StackNum num;
    StackNum den;
    BigNumShiftLeft(&num, numerator, s);
    BigNumShiftLeft(&den, b, s);
    BigNumDivNormalized(&num, &den, remainder, quotient);
    if (remainder)
        BigNumShiftRight(remainder, remainder, s);
}

// ---- modular exponentiation -----------------------------------------------------------------

namespace {

// Montgomery arithmetic for an odd modulus m of n 64-bit words, with R = 2^(64 n).
// Values live as x R mod m, so a product needs no division: MontMul adds the
// multiple of m that clears the low words and drops them. Everything is fixed-size
// word arrays, least significant first; the numbers' own 32-bit limbs are read and
// written only at the ends, so their byte form never changes.
struct Montgomery {
    const uint64_t* m;
    uint64_t mInv; // -m^-1 mod 2^64
    uint32_t n;
    uint64_t* t; // n + 2 words of scratch
};

// -m^-1 mod 2^64 for odd m: Newton's step doubles the correct low bits each time,
// starting from m itself (right to 3 bits, as m x m = 1 mod 8).
uint64_t MontNegInverse(uint64_t m) {
    uint64_t x = m;
    for (int k = 0; k < 5; ++k)
        x *= 2 - m * x;
    return 0 - x;
}

// out = a b / R mod m, fully reduced (below m) for a, b below m. out may be a or b.
void MontMul(const Montgomery& mont, uint64_t* out, const uint64_t* a, const uint64_t* b) {
    typedef unsigned __int128 u128;
    const uint32_t n = mont.n;
    const uint64_t* m = mont.m;
    uint64_t* t = mont.t;
    MemZero(t, (size_t)(n + 2) * sizeof(uint64_t));
    for (uint32_t i = 0; i < n; ++i) {
        // t += a x b[i]
        uint64_t carry = 0;
        const uint64_t bi = b[i];
        for (uint32_t j = 0; j < n; ++j) {
            u128 c = (u128)a[j] * bi + t[j] + carry;
            t[j] = (uint64_t)c;
            carry = (uint64_t)(c >> 64);
        }
        u128 c = (u128)t[n] + carry;
        t[n] = (uint64_t)c;
        t[n + 1] = (uint64_t)(c >> 64);
        // t = (t + q m) / 2^64, with q chosen so the low word becomes 0.
        const uint64_t q = t[0] * mont.mInv;
        c = (u128)q * m[0] + t[0];
        carry = (uint64_t)(c >> 64);
        for (uint32_t j = 1; j < n; ++j) {
            c = (u128)q * m[j] + t[j] + carry;
            t[j - 1] = (uint64_t)c;
            carry = (uint64_t)(c >> 64);
        }
        c = (u128)t[n] + carry;
        t[n - 1] = (uint64_t)c;
        t[n] = t[n + 1] + (uint64_t)(c >> 64);
    }
    // t < 2m: one subtraction at most, done when t has the extra word or is not below m.
    bool subtract = t[n] != 0;
    if (!subtract) {
        subtract = true;
        for (uint32_t j = n; j-- > 0;)
            if (t[j] != m[j]) {
                subtract = t[j] > m[j];
                break;
            }
    }
    if (subtract) {
        uint64_t borrow = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t d = t[j] - m[j] - borrow;
            borrow = (t[j] < m[j]) || (t[j] == m[j] && borrow);
            out[j] = d;
        }
    } else {
        MemCopy(out, t, (size_t)n * sizeof(uint64_t));
    }
}

// The number's limbs as n 64-bit words (zero above its top limb).
void MontLoad(uint64_t* words, uint32_t n, const BigNum* num) {
    MemZero(words, (size_t)n * sizeof(uint64_t));
    MemCopy(words, num->Data(), (size_t)num->Count() * sizeof(Val));
}

// Bits of the window for an exponent of this many bits: the width that makes the
// table's squarings and the multiplications saved about even.
unsigned MontWindowBits(uint64_t exponentBits) {
    return exponentBits > 768 ? 6 : exponentBits > 256 ? 5 : exponentBits > 80 ? 4 : exponentBits > 24 ? 3 : 1;
}

inline bool ExponentBit(const BigNum* exponent, uint64_t bit) {
    return (exponent->Data()[bit / kValBits] >> (bit % kValBits)) & 1;
}

// result = base^exponent mod modulus for an odd modulus above 1 and a non-zero
// exponent, by sliding windows over Montgomery products. False when the scratch
// memory cannot be had (the caller then takes the division path).
bool ModExpMontgomery(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    const uint32_t n = (modulus->Count() + 1) / 2;
    uint32_t topLimb = exponent->Count();
    while (topLimb && !exponent->Data()[topLimb - 1])
        --topLimb;
    const uint64_t bits = (uint64_t)(topLimb - 1) * kValBits + MathHighBitPos(exponent->Data()[topLimb - 1]) + 1;
    const unsigned window = MontWindowBits(bits);
    const uint32_t powers = 1u << (window - 1); // the odd powers base^1, base^3, ...

    // One block: modulus, R^2, accumulator, base, scratch and the table of powers.
    const size_t words = (size_t)n * (4 + powers) + 2;
    uint64_t stackWords[2048];
    uint64_t* block = stackWords;
    if (words > sizeof(stackWords) / sizeof(stackWords[0])) {
        block = (uint64_t*)MEM_ALLOC(words * sizeof(uint64_t), 0);
        if (!block)
            return false;
    }
    uint64_t* m = block;
    uint64_t* r2 = m + n;
    uint64_t* acc = r2 + n;
    uint64_t* x = acc + n;
    uint64_t* table = x + n;
    Montgomery mont = {m, 0, n, table + (size_t)n * powers};
    MontLoad(m, n, modulus);
    mont.mInv = MontNegInverse(m[0]);

    // R^2 mod m and the base reduced below m come from the division path once.
    {
        StackNum num;
        BigNumSetBitRange(&num, 128 * n, 1);
        BigNumDivMod(&num, modulus, &num, nullptr);
        MontLoad(r2, n, &num);
        BigNumDivMod(base, modulus, &num, nullptr);
        MontLoad(x, n, &num);
    }
    // table[k] = base^(2k + 1) R mod m.
    MontMul(mont, table, x, r2);
    MontMul(mont, x, table, table); // base^2 R
    for (uint32_t k = 1; k < powers; ++k)
        MontMul(mont, table + (size_t)n * k, table + (size_t)n * (k - 1), x);

    // Left to right: a zero bit is one squaring; a one bit starts a window of up to
    // `window` bits that ends in a one, so its value is odd and in the table.
    bool started = false;
    for (int64_t i = (int64_t)bits - 1; i >= 0;) {
        if (!ExponentBit(exponent, (uint64_t)i)) {
            MontMul(mont, acc, acc, acc); // started: the top bit is a one
            --i;
            continue;
        }
        int64_t j = i - (int64_t)window + 1 > 0 ? i - (int64_t)window + 1 : 0;
        while (!ExponentBit(exponent, (uint64_t)j))
            ++j;
        uint32_t value = 0;
        for (int64_t k = i; k >= j; --k)
            value = (value << 1) | (uint32_t)ExponentBit(exponent, (uint64_t)k);
        const uint64_t* power = table + (size_t)n * (value >> 1);
        if (started) {
            for (int64_t k = i; k >= j; --k)
                MontMul(mont, acc, acc, acc);
            MontMul(mont, acc, acc, power);
        } else {
            MemCopy(acc, power, (size_t)n * sizeof(uint64_t));
            started = true;
        }
        i = j - 1;
    }
    // Out of the Montgomery form: multiply by plain 1.
    MemZero(x, (size_t)n * sizeof(uint64_t));
    x[0] = 1;
    MontMul(mont, acc, acc, x);

    BigNumSetCount(result, 2 * n);
    MemCopy(result->Data(), acc, (size_t)n * sizeof(uint64_t));
    BigNumNormalize(result, 2 * n);
    if (block != stackWords)
        MemFree(block);
    return true;
}

} // namespace

void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    ASSERT(result && base && exponent && modulus);
    if (!result || !base || !exponent || !modulus)
        return;
    ASSERTMSG(modulus->Count() && (*modulus)[modulus->Count() - 1], "b.Count() && b[b.Count() - 1]");
    if (!modulus->Count() || !(*modulus)[modulus->Count() - 1]) {
        SetZero(result);
        return;
    }
    // Inputs that are the result object are read from copies.
    StackNum baseCopy, expCopy, modCopy;
    if (base == result) {
        BigNumCopy(&baseCopy, base);
        base = &baseCopy;
    }
    if (exponent == result) {
        BigNumCopy(&expCopy, exponent);
        exponent = &expCopy;
    }
    if (modulus == result) {
        BigNumCopy(&modCopy, modulus);
        modulus = &modCopy;
    }

    // x^0 is 1 whatever the modulus, 1 included: no reduction.
    bool zeroExponent = true;
    for (uint32_t k = 0; k < exponent->Count() && zeroExponent; ++k)
        zeroExponent = !exponent->Data()[k];
    if (zeroExponent) {
        BigNumSetValue(result, 1);
        return;
    }
    // An odd modulus (1 is odd, but every value is 0 modulo 1) takes the Montgomery
    // products; an even one keeps the division path below.
    const bool odd = (*modulus)[0] & 1;
    if (odd && (modulus->Count() > 1 || (*modulus)[0] > 1) && ModExpMontgomery(result, base, exponent, modulus))
        return;

    // Table of the base's powers 1 to 3 (the first as given, not reduced).
    StackNum t2, t3;
    BigNumSquare(&t2, base);
    BigNumDivMod(&t2, modulus, &t2, nullptr);
    BigNumMul(&t3, &t2, base);
    BigNumDivMod(&t3, modulus, &t3, nullptr);
    const BigNum* table[4] = {nullptr, base, &t2, &t3};

    // The running value is kept as r x 2^s against the normalized modulus M, so
    // every reduction is a division by M with the remainder only.
    unsigned s = kValBits - 1 - MathHighBitPos((*modulus)[modulus->Count() - 1]);
    StackNum mod;
    BigNumShiftLeft(&mod, modulus, s);
    StackNum r, product;
    BigNumSetValue(&r, (Val)1 << s);

    bool started = false;
    for (uint32_t k = exponent->Count(); k-- > 0;) {
        Val limb = exponent->Data()[k];
        for (int shift = kValBits - 2; shift >= 0; shift -= 2) {
            if (started) {
                for (int n = 0; n < 2; ++n) {
                    BigNumSquare(&product, &r);
                    BigNumShiftRight(&product, &product, s);
                    BigNumDivNormalized(&product, &mod, &r, nullptr);
                }
            }
            unsigned v = (limb >> shift) & 3;
            if (v) {
                BigNumMul(&product, &r, table[v]);
                BigNumDivNormalized(&product, &mod, &r, nullptr);
                started = true;
            }
        }
    }
    BigNumShiftRight(result, &r, s);
}

// ---- random numbers ---------------------------------------------------------------------------

namespace {
// One step of the limb generator, in 32-bit unsigned arithmetic cut to 31 bits.
inline Val RandomStep(Val x) {
    return (Val)(48271u * x + x / 44488u) & 0x7FFFFFFF;
}
} // namespace

void BigNumRandom(BigNum* result, uint32_t bits, BigNum* seed) {
    ASSERT(result && seed);
    ASSERTMSG(seed != result, "seed != this");
    if (!result || !seed || seed == result)
        return;
    if (!bits) {
        SetZero(result);
        return;
    }
    uint32_t n = (uint32_t)(((uint64_t)bits + kValBits - 1) / kValBits);
    if (!SetCountRaw(result, n)) {
        SetZero(result);
        return;
    }
    if (!seed->Count()) {
        if (!SetCountRaw(seed, 1)) {
            SetZero(result);
            return;
        }
        seed->Data()[0] = 0;
    }
    uint32_t c = seed->Count();
    uint32_t i = 0;
    for (uint32_t k = 0; k < n; ++k) {
        Val x = seed->Data()[i];
        if (i == k)
            x ^= 0x075BD924;
        x = RandomStep(x);
        Val low = x & 0xFFFF;
        x = RandomStep(x);
        result->Data()[k] = low | ((x & 0xFFFF) << 16);
        seed->Data()[i] = x;
        if (++i == c)
            i = 0;
    }
    result->Data()[n - 1] &= ~(Val)0 >> (kValBits * n - bits);
    Strip(result);
    // The next call starts with the seed limb that comes after the last one used.
    if (i) {
        StackNum old;
        BigNumCopy(&old, seed);
        for (uint32_t k = 0; k < c; ++k)
            seed->Data()[k] = old.Data()[(i + k) % c];
    }
}
