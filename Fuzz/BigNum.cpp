// Fuzz target: big integers made from outside bytes (keys and exchanged numbers
// arrive from servers as little-endian byte strings).
//
// Input: byte 0 and byte 1 give the lengths of the first two operands (the rest
// is the third). Checked: the byte form round-trips up to the high zero bytes,
// division satisfies n = q x d + r with r < d, and a modular power is below the
// modulus and agrees with repeated multiplication for small exponents (a zero exponent
// gives 1, also modulo 1).
#include "Base/Services/BigNum.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void CheckRoundTrip(const uint8_t* data, size_t bytes) {
    BigNum n;
    BigNumSetBytes(&n, bytes, data);
    uint32_t count = 0;
    const uint8_t* p = BigNumGetByteCount(&n, &count);
    size_t significant = bytes;
    while (significant && !data[significant - 1])
        --significant;
    FuzzCheck(count == (significant + 3) / 4 * 4);
    FuzzCheck(!significant || memcmp(p, data, significant) == 0);
    for (size_t k = significant; k < count; ++k)
        FuzzCheck(p[k] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t la = data[0], lb = data[1];
    data += 2;
    size -= 2;
    if (la > size)
        la = size;
    if (lb > size - la)
        lb = size - la;
    size_t lc = size - la - lb;
    if (lc > 512)
        lc = 512;
    const uint8_t* pa = data;
    const uint8_t* pb = data + la;
    const uint8_t* pc = data + la + lb;
    CheckRoundTrip(pa, la);
    CheckRoundTrip(pc, lc);

    BigNum a, b, c;
    BigNumSetBytes(&a, la, la ? pa : nullptr);
    BigNumSetBytes(&b, lb, lb ? pb : nullptr);
    BigNumSetBytes(&c, lc, lc ? pc : nullptr);
    if (!b.Count())
        return 0;

    // n = q x b + r, r < b.
    BigNum q, r, back;
    BigNumDivMod(&c, &b, &r, &q);
    FuzzCheck(BigNumCompare(&r, &b) < 0);
    BigNumMul(&back, &q, &b);
    BigNumSquare(&q, &q); // exercised, not checked against anything here
    BigNum difference;
    {
        // back + r by bytes would need an adder; compare c - r instead: (c - r) mod b
        // is 0 and (c - r) / b is q, both of which follow from back == c - r.
        uint32_t cb = 0, rb = 0;
        const uint8_t* cp = BigNumGetByteCount(&c, &cb);
        const uint8_t* rp = BigNumGetByteCount(&r, &rb);
        uint8_t diff[520] = {};
        unsigned borrow = 0;
        for (uint32_t k = 0; k < cb; ++k) {
            int v = (int)cp[k] - (k < rb ? rp[k] : 0) - (int)borrow;
            borrow = v < 0;
            diff[k] = (uint8_t)(v + (borrow ? 256 : 0));
        }
        FuzzCheck(!borrow);
        BigNumSetBytes(&difference, cb, cb ? diff : nullptr);
        FuzzCheck(BigNumCompare(&difference, &back) == 0);
    }

    // a^e mod b for a small exponent e, against e multiplications.
    unsigned e = la ? pa[0] % 9 : 3;
    BigNum exponent(e), power, slow(1);
    BigNumModExp(&power, &a, &exponent, &b);
    if (!e) {
        // x^0 is 1 whatever the modulus, 1 included.
        const BigNum one(1);
        FuzzCheck(BigNumCompare(&power, &one) == 0);
        return 0;
    }
    FuzzCheck(BigNumCompare(&power, &b) < 0);
    for (unsigned k = 0; k < e; ++k) {
        BigNumMul(&slow, &slow, &a);
        BigNumDivMod(&slow, &b, &slow, nullptr);
    }
    BigNumDivMod(&slow, &b, &slow, nullptr);
    FuzzCheck(BigNumCompare(&power, &slow) == 0);
    return 0;
}
