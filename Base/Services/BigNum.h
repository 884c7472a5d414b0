// BigNum: arbitrary-precision arithmetic on unsigned integers.
//
// A number is a little-endian array of 32-bit limbs (limbs stay 32-bit on 64-bit
// machines: the byte form and the random limbs depend on it). Every operation
// leaves its result normalized: the most significant limb is not 0 and zero has
// no limbs. The byte form is little-endian (byte k is bits 8k to 8k+7), which on
// this little-endian machine is the limb storage itself.
//
// Numbers are plain values owned by their caller; operations on distinct numbers
// may run on any threads at once. Temporaries inside an operation live on the
// stack (their storage is "borrowed" and never freed), so an exponentiation goes
// to the heap only when a result outgrows its storage. Bad arguments (a zero
// divisor or modulus, shift counts of 32 or more, aliased outputs, null data with
// a non-zero length, sizes beyond BIGNUM_MAX_LIMBS) are caller errors reported as
// assertions; the operation then leaves a defined value (0) in its output.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t Val; // one limb

constexpr uint32_t BIGNUM_CHUNK_LIMBS = 64;
// The largest number of limbs a number may hold (its storage stays below the
// heap's largest request).
constexpr uint32_t BIGNUM_MAX_LIMBS = 0x1FFFFFF0;

struct BigNum {
    TArray<Val> m_limbs; // least significant first; growth chunk 64 limbs
    bool m_borrowed;     // storage not owned (a temporary on the stack): never freed

    BigNum();
    explicit BigNum(Val value); // no limbs for 0, else one limb
    ~BigNum();
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    uint32_t Count() const { return m_limbs.m_count; }
    Val* Data() const { return (Val*)m_limbs.m_data; }
    Val operator[](uint32_t index) const { return m_limbs[index]; }
};

// Empty number (0, no limbs), chunk 64, not borrowed. For raw storage: it does
// not free what the number held (use BigNumFree for that).
void BigNumInit(BigNum* num);
// Frees owned storage (borrowed storage is only forgotten); the number becomes 0.
void BigNumFree(BigNum* num);
// The number of a 32-bit value.
void BigNumSetValue(BigNum* num, Val value);
void BigNumCopy(BigNum* dst, const BigNum* src);

// Sets the limb count (new limbs are 0); the result may be unnormalized.
void BigNumSetCount(BigNum* num, uint32_t count);
// Sets the count to count limbs (at most the current count) and strips the
// leading zero limbs.
void BigNumNormalize(BigNum* num, uint32_t count);

// Reads bytes bytes little-endian; leading (most significant) zero bytes vanish.
// data may be null only when bytes is 0.
void BigNumSetBytes(BigNum* num, size_t bytes, const void* data);
// BigNumInit, then BigNumSetBytes.
void BigNumFromBytes(BigNum* num, size_t bytes, const void* data);
// The limb storage read as little-endian bytes; *bytes (when bytes is not null)
// receives 4 x limbs, counting the zero bytes above the highest non-zero byte of
// the top limb. Null (and 0) for the number 0.
const uint8_t* BigNumGetByteCount(const BigNum* num, uint32_t* bytes);

// 1, 0 or -1 as a is above, equal to or below b.
int BigNumCompare(const BigNum* a, const BigNum* b);
// product = a x b; the product may be either factor.
void BigNumMul(BigNum* product, const BigNum* a, const BigNum* b);
// square = a x a; the square may be a.
void BigNumSquare(BigNum* square, const BigNum* a);
// dst = src shifted by bits (0 to 31); dst may be src.
void BigNumShiftLeft(BigNum* dst, const BigNum* src, unsigned bits);
void BigNumShiftRight(BigNum* dst, const BigNum* src, unsigned bits);
// The number whose bits first to first + count - 1 are set.
void BigNumSetBitRange(BigNum* num, uint32_t first, uint32_t count);

// remainder = numerator mod denominator, quotient = numerator div denominator;
// either output may be null, both may not be the same object; outputs may be
// the inputs. The denominator must be non-zero.
void BigNumDivMod(const BigNum* numerator, const BigNum* denominator, BigNum* remainder, BigNum* quotient);
// The long division behind it, for a denominator whose top bit is set.
void BigNumDivNormalized(const BigNum* numerator, const BigNum* denominator, BigNum* remainder, BigNum* quotient);

// result = base^exponent mod modulus (modulus non-zero); result may be the base or
// the exponent. The result is below the modulus, except that an exponent of 0
// always gives 1 (also for the modulus 1).
void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus);

// A pseudo-random number below 2^bits made from the seed number, which it
// advances; the seed is generator state and must be another object than the
// result. 0 bits give 0 and leave the seed as it is.
void BigNumRandom(BigNum* result, uint32_t bits, BigNum* seed);
