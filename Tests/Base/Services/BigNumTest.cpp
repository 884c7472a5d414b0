// Big integers: GMP as the oracle for products, squares, shifts, division and
// modular exponentiation on random operands (with the shapes that stress the
// long division: divisors whose top limb is 0xFFFFFFFF, all-ones and sparse
// numbers), the byte form, the random generator against values worked out from
// its formula by hand, outputs that are also inputs, and the caller errors.
#include "Base/Services/BigNum.h"
#include "Tests/Base/Services/BigNumRef.h"
#include "Tests/Support/TestSupport.h"

namespace BigNumTestLocal {

namespace {

// Runs each operation on a BigNum and compares the resulting limbs with GMP's or with a table. Set
// and Get carry values between a BigNum and a plain limb vector, and GmpNum takes the same
// vectors, so both engines start from identical operands. RandomLimbs supplies the operands from
// generators with fixed seeds, which makes a failing round repeatable. Operations on distinct
// objects come first in a round and in-place ones last, because the latter destroy their inputs.
// Caller errors are checked twice: for the assertion they raise, and for the zero results left
// when execution goes on.
typedef std::vector<uint32_t> Limbs;

Limbs Get(const BigNum& n) {
    // Copies Count() limbs without trimming, so comparing the vectors also catches a result that
    // still carries zero limbs at the top.
    Limbs out(n.Count());
    for (uint32_t k = 0; k < n.Count(); ++k)
        out[k] = n[k];
    return out;
}

void Set(BigNum* n, const Limbs& limbs) {
    // Hands the limbs over as raw bytes, which fits the low-byte-first form on a little-endian
    // machine. High zero limbs are dropped on the way, so a test that needs one must add it with
    // BigNumSetCount.
    BigNumSetBytes(n, limbs.size() * 4, limbs.data());
}

// A random number of 1 to bits bits, in one of several shapes.
Limbs RandomLimbs(std::mt19937& rng, unsigned maxBits) {
    // The length is 1 to maxBits bits, rounded up to whole limbs: 33 bits take two limbs. There is
    // at least one limb, so v.back() below is valid.
    unsigned bits = 1 + rng() % maxBits;
    Limbs v((bits + 31) / 32);
    unsigned shape = rng() % 8;
    for (auto& x : v) {
        switch (shape) {
            case 0:
                x = 0xFFFFFFFF;
                break; // all ones
            case 1:
                // Three limbs in four are zero on average and the others have a single bit set.
                x = rng() % 4 ? 0 : 1u << (rng() % 32);
                break; // sparse
            default:
                x = (uint32_t)rng();
                break;
        }
    }
    // Cuts the top limb to the bits that belong to it. For 37 bits, top is 5 and the mask 0x1F. A
    // top of 0 means the last limb is used in full and needs no mask.
    unsigned top = bits % 32;
    if (top)
        v.back() &= (1u << top) - 1;
    // Sets the highest permitted bit, 0x10 in the 37-bit example. Besides giving shape 2 its full
    // length, this keeps the top limb from being zero, so the number returned is never zero.
    if (shape == 2 || !v.back())
        v.back() |= top ? 1u << (top - 1) : 0x80000000u;
    // This overrides the mask above, so the number may have more than maxBits bits, though no more
    // limbs.
    if (shape == 3)
        v.back() = 0xFFFFFFFF; // no normalising shift in a division by it
    while (!v.empty() && !v.back())
        v.pop_back();
    return v;
}

} // namespace

// ---- byte form -----------------------------------------------------------------------------

TEST(BigNumBytes, SetBytesTable) {
    // Bytes fill the limbs from the low end, and a last partial limb is padded with zeros: 0x11 to
    // 0x44 form 0x44332211, and 0x55 stands alone in the second limb.
    struct Case {
        std::vector<uint8_t> bytes;
        Limbs limbs;
    } cases[] = {
        {{}, {}},
        {{0, 0, 0}, {}},
        {{1, 0, 0, 0, 0}, {1}}, // the zero high byte vanishes
        {{0, 0, 0, 0x80}, {0x80000000}},
        {{0x11, 0x22, 0x33, 0x44, 0x55}, {0x44332211, 0x55}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0}, {0x04030201, 0x08070605}},
    };
    for (const Case& c : cases) {
        // Starting at 7 shows that the old value is replaced even by empty input, for which a null
        // pointer is accepted.
        BigNum n(7);
        BigNumSetBytes(&n, c.bytes.size(), c.bytes.empty() ? nullptr : c.bytes.data());
        EXPECT_EQ(c.limbs, Get(n)) << c.bytes.size() << " bytes";
    }
}

// The length is a multiple of four, so the value 1 reports four bytes, lowest first. Zero has no
// limbs and yields a null pointer with length 0. The 99 shows that the length is really written.
TEST(BigNumBytes, GetByteCountReportsWholeLimbs) {
    BigNum one(1);
    uint32_t bytes = 99;
    const uint8_t* p = BigNumGetByteCount(&one, &bytes);
    ASSERT_EQ(4u, bytes);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), std::vector<uint8_t>(p, p + 4));
    BigNum zero;
    EXPECT_EQ(nullptr, BigNumGetByteCount(&zero, &bytes));
    EXPECT_EQ(0u, bytes);
}

TEST(BigNumBytes, RoundTripKeepsAllButTheHighZeroBytes) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> in(rng() % 70);
        for (auto& b : in)
            b = (uint8_t)rng();
        // Clears up to five of the highest bytes, enough to make a whole limb and part of the next
        // one disappear.
        size_t zeros = rng() % 6;
        for (size_t k = 0; k < zeros && k < in.size(); ++k)
            in[in.size() - 1 - k] = 0;
        BigNum n;
        BigNumFromBytes(&n, in.size(), in.data());
        uint32_t bytes = 0;
        const uint8_t* p = BigNumGetByteCount(&n, &bytes);
        // Finds the length without high zero bytes, which decides how many limbs must remain.
        size_t significant = in.size();
        while (significant && !in[significant - 1])
            --significant;
        // Rounds up to whole limbs: five significant bytes give (5 + 3) / 4 * 4 = 8.
        EXPECT_EQ((significant + 3) / 4 * 4, bytes);
        std::vector<uint8_t> out(p, p + bytes);
        std::vector<uint8_t> want(in.begin(), in.begin() + significant);
        // The expected bytes are padded with zeros up to the limb boundary, as the last limb is
        // reported whole.
        want.resize(bytes, 0);
        EXPECT_EQ(want, out);
    }
}

// The source pointer points into the number being set, so the data must survive any resizing or
// clearing of the destination. Six bytes keep the first limb and the low half of 0x88776655, which
// is 0x6655.
TEST(BigNumBytes, SetBytesFromItsOwnStorage) {
    BigNum n;
    Set(&n, {0x44332211, 0x88776655, 0x00CCBBAA});
    uint32_t bytes = 0;
    const uint8_t* p = BigNumGetByteCount(&n, &bytes);
    BigNumSetBytes(&n, 6, p);
    EXPECT_EQ((Limbs{0x44332211, 0x6655}), Get(n));
}

// ---- comparison, shifts, bit ranges --------------------------------------------------------

TEST(BigNumCompare, OrdersByLengthThenFromTheTop) {
    // More limbs win whatever they hold: {0, 1} is 2^32 and exceeds {0xFFFFFFFF}. With equal
    // lengths the highest differing limb decides, so {9, 2} is below {1, 3}.
    struct Case {
        Limbs a, b;
        int want;
    } cases[] = {
        {{}, {}, 0},          {{}, {1}, -1},       {{5}, {5}, 0},        {{0, 1}, {0xFFFFFFFF}, 1},
        {{9, 2}, {1, 3}, -1}, {{1, 3}, {9, 2}, 1}, {{1, 2}, {2, 2}, -1},
    };
    for (const Case& c : cases) {
        BigNum a, b;
        Set(&a, c.a);
        Set(&b, c.b);
        EXPECT_EQ(c.want, BigNumCompare(&a, &b));
        // Swapping the operands must flip the sign. The results are compared as exactly -1, 0 and
        // 1, so another negative or positive number would fail.
        EXPECT_EQ(-c.want, BigNumCompare(&b, &a));
    }
}

TEST(BigNumShift, EqualsGmpAndMayWorkInPlace) {
    REQUIRE_GMP();
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        Limbs v = RandomLimbs(rng, 2048);
        // Shift counts stay within 0 to 31, because a shift by a whole limb or more is a caller
        // error.
        unsigned bits = rng() % 32;
        GmpNum g(v), left, right;
        GmpRef::Get().mul2exp(left.z(), g.z(), bits);
        // The operands are not negative, so GMP's rounding towards minus infinity is the same as
        // dropping the low bits.
        GmpRef::Get().div2exp(right.z(), g.z(), bits);
        BigNum src, dst;
        Set(&src, v);
        BigNumShiftLeft(&dst, &src, bits);
        EXPECT_EQ(left.Limbs(), Get(dst));
        BigNumShiftRight(&dst, &src, bits);
        EXPECT_EQ(right.Limbs(), Get(dst));
        // Shifting left in place may add a limb. Shifting back by the same count must then restore
        // v exactly, with that limb trimmed again.
        BigNumShiftLeft(&src, &src, bits);
        EXPECT_EQ(left.Limbs(), Get(src));
        BigNumShiftRight(&src, &src, bits);
        EXPECT_EQ(v, Get(src));
    }
}

// The range is given as first bit and count. {31, 2} sets bits 31 and 32 and so crosses into the
// second limb, and {32, 33} fills the second limb and reaches bit 64 in the third. The number
// starts as 3, so a result without those bits shows that the old value is discarded, also when the
// count is 0.
TEST(BigNumSetBitRange, SetsExactlyTheRange) {
    struct Case {
        uint32_t first, count;
        Limbs want;
    } cases[] = {
        {0, 0, {}},
        {5, 0, {}},
        {0, 1, {1}},
        {0, 32, {0xFFFFFFFF}},
        {31, 2, {0x80000000, 1}},
        {4, 8, {0xFF0}},
        {32, 33, {0, 0xFFFFFFFF, 1}},
        {1, 64, {0xFFFFFFFE, 0xFFFFFFFF, 1}},
    };
    for (const Case& c : cases) {
        BigNum n(3);
        BigNumSetBitRange(&n, c.first, c.count);
        EXPECT_EQ(c.want, Get(n)) << c.first << ", " << c.count;
    }
}

// ---- products -----------------------------------------------------------------------------

TEST(BigNumMul, ProductAndSquareEqualGmp) {
    REQUIRE_GMP();
    std::mt19937 rng(6);
    for (int round = 0; round < 300; ++round) {
        Limbs a = RandomLimbs(rng, 2048), b = RandomLimbs(rng, 2048);
        if (round % 10 == 0)
            a.clear(); // zero factor
        GmpNum ga(a), gb(b), gp, gs;
        GmpRef::Get().mul(gp.z(), ga.z(), gb.z());
        GmpRef::Get().mul(gs.z(), ga.z(), ga.z());
        BigNum na, nb, p;
        Set(&na, a);
        Set(&nb, b);
        BigNumMul(&p, &na, &nb);
        EXPECT_EQ(gp.Limbs(), Get(p));
        BigNumSquare(&p, &na);
        EXPECT_EQ(gs.Limbs(), Get(p));
        // The product may be stored over either factor.
        BigNumMul(&nb, &na, &nb);
        EXPECT_EQ(gp.Limbs(), Get(nb));
        // Squaring over its own input comes last, as na is a factor in every step before it.
        BigNumSquare(&na, &na);
        EXPECT_EQ(gs.Limbs(), Get(na));
    }
}

// ---- division -----------------------------------------------------------------------------

TEST(BigNumDivMod, QuotientAndRemainderEqualGmp) {
    REQUIRE_GMP();
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        // Numerators may be twice as long as divisors, which gives long quotients as well as
        // numerators smaller than the divisor.
        Limbs n = RandomLimbs(rng, 4096), d = RandomLimbs(rng, 2048);
        if (d.empty())
            d = {1};
        // Equal operands must give quotient 1 and remainder 0.
        if (round % 7 == 0)
            n = d; // equal operands
        GmpNum gn(n), gd(d), gq, gr;
        GmpRef::Get().tdivqr(gq.z(), gr.z(), gn.z(), gd.z());
        BigNum nn, nd, q, r;
        Set(&nn, n);
        Set(&nd, d);
        // The remainder comes before the quotient here, while GMP's tdiv_qr takes the quotient
        // first.
        BigNumDivMod(&nn, &nd, &r, &q);
        ASSERT_EQ(gq.Limbs(), Get(q)) << "round " << round;
        ASSERT_EQ(gr.Limbs(), Get(r)) << "round " << round;
        // Either output alone, and outputs that are the inputs.
        BigNum r2;
        BigNumDivMod(&nn, &nd, &r2, nullptr);
        EXPECT_EQ(gr.Limbs(), Get(r2));
        // The remainder goes over the divisor and the quotient over the numerator. Both operands
        // are lost, so this has to be the last division of the round.
        BigNumDivMod(&nn, &nd, &nd, &nn);
        EXPECT_EQ(gq.Limbs(), Get(nn));
        EXPECT_EQ(gr.Limbs(), Get(nd));
    }
}

TEST(BigNumDivMod, TopLimbAllOnesNeedsNoShift) {
    REQUIRE_GMP();
    std::mt19937 rng(8);
    for (int round = 0; round < 100; ++round) {
        Limbs d = RandomLimbs(rng, 2048);
        // An all-ones limb on top sets the highest bit, which BigNumDivNormalized demands of its
        // divisor. This lets the test call it directly, without the scaling that other divisors
        // need.
        d.push_back(0xFFFFFFFF);
        Limbs n = RandomLimbs(rng, 4096);
        // Gives both operands the same top limb, so comparing top limbs alone cannot settle the
        // first quotient digit.
        n.push_back(0xFFFFFFFF);
        GmpNum gn(n), gd(d), gq, gr;
        GmpRef::Get().tdivqr(gq.z(), gr.z(), gn.z(), gd.z());
        BigNum nn, nd, q, r;
        Set(&nn, n);
        Set(&nd, d);
        BigNumDivNormalized(&nn, &nd, &r, &q);
        EXPECT_EQ(gq.Limbs(), Get(q));
        EXPECT_EQ(gr.Limbs(), Get(r));
    }
}

// 0xFFFF is one below the divisor 0x10000, so it comes back whole as the remainder. The quotient
// starts at 5 and must be cleared, and the zero numerator must likewise clear the remainder left
// by the first call.
TEST(BigNumDivMod, SmallerNumeratorIsTheRemainder) {
    BigNum n, d(0x10000), q(5), r;
    Set(&n, {0xFFFF});
    BigNumDivMod(&n, &d, &r, &q);
    EXPECT_EQ((Limbs{0xFFFF}), Get(r));
    EXPECT_EQ(Limbs{}, Get(q));
    BigNum zero;
    BigNumDivMod(&zero, &d, &r, &q);
    EXPECT_EQ(Limbs{}, Get(r));
    EXPECT_EQ(Limbs{}, Get(q));
}

// ---- modular exponentiation -------------------------------------------------------------------

TEST(BigNumModExp, EdgeCases) {
    // In the first row 4^13 = 67108864 = 497 * 135027 + 445. In the row with 2^100, bit 100 is bit
    // 4 of limb 3, hence the 16, and it stays below the modulus 2^127.
    struct Case {
        Limbs base, exponent, modulus, want;
    } cases[] = {
        {{4}, {13}, {497}, {445}},
        {{12345}, {}, {497}, {1}},                       // exponent 0
        {{}, {}, {497}, {1}},                            // 0^0
        {{}, {7}, {497}, {}},                            // base 0
        {{4 + 497 * 3}, {13}, {497}, {445}},             // a base above the modulus is reduced
        {{497 * 1000}, {3}, {497}, {}},                  // ... and a multiple of it gives 0
        {{9}, {}, {1}, {1}},                             // x^0 is 1, even modulo 1
        {{}, {0, 0}, {1}, {1}},                          // ... also for an exponent with zero limbs
        {{9}, {5}, {1}, {}},                             // otherwise everything is 0 modulo 1
        {{3}, {5}, {2}, {1}},                            // an even modulus
        {{5}, {3}, {0, 1}, {125}},                       // an even modulus of two limbs
        {{1, 0, 1}, {2}, {0xFFFFFFFF, 0xFFFFFFFF}, {4}}, // 2^64 + 1 is 2 above the modulus
        {{2}, {200}, {0, 0, 0, 0x80000000}, {}},         // 2^200 mod 2^127
        {{2}, {100}, {0, 0, 0, 0x80000000}, {0, 0, 0, 16}},
        {{3}, {2}, {0xFFFFFFFF}, {9}},
    };
    for (const Case& c : cases) {
        // The result starts at 77, so the rows expecting zero also show that the old value is
        // cleared.
        BigNum b, e, m, r(77);
        Set(&b, c.base);
        Set(&e, c.exponent);
        Set(&m, c.modulus);
        BigNumModExp(&r, &b, &e, &m);
        EXPECT_EQ(c.want, Get(r));
    }
}

TEST(BigNumModExp, EqualsGmpOnRandomOperands) {
    REQUIRE_GMP();
    std::mt19937 rng(9);
    // Odd moduli take the Montgomery products, even ones the division path; the
    // sizes straddle the 64-bit words the former works in.
    const unsigned modulusBits[] = {32, 33, 64, 65, 96, 127, 160, 256, 512, 521, 1024, 1536, 2048};
    for (unsigned bits : modulusBits) {
        // Large moduli get fewer rounds, as the work grows steeply with the size.
        for (int round = 0; round < (bits >= 1024 ? 6 : 16); ++round) {
            Limbs m = RandomLimbs(rng, bits);
            // Both expressions belong to the if, joined by the comma. Missing limbs are filled
            // with ones and bit bits - 1 is set: for 33 bits that makes two limbs, with bit 0 of
            // the second one set.
            if (round % 4 < 2) // a modulus of the full size, as keys have
                m.resize((bits + 31) / 32, 0xFFFFFFFF), m.back() |= 1u << ((bits - 1) % 32);
            if (round == 1)
                m.back() = 0xFFFFFFFF;
            // The parity is fixed after the size, so odd rounds reliably get an even modulus and
            // even rounds an odd one.
            if (round % 2)
                m[0] &= ~1u; // even
            else
                m[0] |= 1; // odd
            // Clearing bit 0 turns a modulus of 1 into 0, and the trimming then leaves no limbs.
            while (!m.empty() && !m.back())
                m.pop_back();
            // A zero modulus is a caller error, so the smallest even one takes its place.
            if (m.empty())
                m = {2};
            Limbs b = RandomLimbs(rng, round % 3 == 2 ? 2 * bits : bits); // bases above the modulus too
            // RandomLimbs never returns zero, so exponent 0 is left to the table of edge cases.
            Limbs e = RandomLimbs(rng, bits);
            GmpNum gb(b), ge(e), gm(m), gr;
            GmpRef::Get().powm(gr.z(), gb.z(), ge.z(), gm.z());
            BigNum nb, ne, nm, r;
            Set(&nb, b);
            Set(&ne, e);
            Set(&nm, m);
            BigNumModExp(&r, &nb, &ne, &nm);
            ASSERT_EQ(gr.Limbs(), Get(r)) << bits << "-bit modulus, round " << round;
            // The result may be the base or the exponent.
            BigNumModExp(&nb, &nb, &ne, &nm);
            EXPECT_EQ(gr.Limbs(), Get(nb));
            // The call before stored its result over the base, so the base is loaded again before
            // the exponent is overwritten.
            Set(&nb, b);
            BigNumModExp(&ne, &nb, &ne, &nm);
            EXPECT_EQ(gr.Limbs(), Get(ne));
        }
    }
}

// ---- random numbers ---------------------------------------------------------------------------

TEST(BigNumRandom, KnownSequences) {
    // Worked out from the generator's formula outside the program.
    struct Case {
        // The rows show the seed working as a queue: each limb drawn uses up the front limb and
        // puts a new one at the back. Two limbs drawn from {5, 6, 7} leave the 7 in front,
        // followed by two new limbs. An empty seed gives the same numbers as a single zero limb,
        // as the first and last rows show.
        uint32_t bits;
        Limbs seed, want, seedAfter;
    } cases[] = {
        {64, {}, {0x1DF7C5F3, 0x139D973E}, {0x5A9D139D}},
        {160,
         {1, 2, 3},
         {0x75D98282, 0xCDBB3F11, 0x259DFBA0, 0x651BB684, 0xB699D5CB},
         {0x70F0259D, 0x4CBD651B, 0x3EDDB699}},
        {40, {5, 6, 7}, {0x16519046, 0xD5}, {7, 0x2FA21651, 0x3A846E33}}, // seed rotated
        {33, {12345}, {0xD8258E0A, 1}, {0x40D2B770}},
        {33, {2}, {0xCDBB3F11, 1}, {}},        // bit 32 set: the second limb is kept
        {33, {0}, {0x1DF7C5F3}, {0x5A9D139D}}, // bit 32 clear: normalized to one limb
    };
    for (const Case& c : cases) {
        BigNum seed, r;
        Set(&seed, c.seed);
        // Set drops the high zero limb, so {0} would arrive as an empty seed. Growing the count
        // puts the zero limb back.
        if (!c.seed.empty() && !c.seed.back()) {
            BigNumSetCount(&seed, (uint32_t)c.seed.size()); // an explicit zero limb
        }
        BigNumRandom(&r, c.bits, &seed);
        EXPECT_EQ(c.want, Get(r)) << c.bits << " bits";
        // An empty seedAfter means that the row does not check the seed.
        if (!c.seedAfter.empty()) {
            EXPECT_EQ(c.seedAfter, Get(seed)) << c.bits << " bits";
        }
    }
}

TEST(BigNumRandom, StaysBelowTheBoundAndAdvancesTheSeed) {
    std::mt19937 rng(10);
    for (int round = 0; round < 200; ++round) {
        uint32_t bits = 1 + rng() % 300;
        BigNum seed((Val)rng()), r;
        BigNumRandom(&r, bits, &seed);
        EXPECT_LE(r.Count(), (bits + 31) / 32);
        // Only a result of full length with a partly used top limb can have stray high bits. For
        // 37 bits the second limb shifted right by 5 must be 0.
        if (r.Count() == (bits + 31) / 32 && bits % 32) {
            EXPECT_EQ(0u, r[r.Count() - 1] >> (bits % 32));
        }
        BigNum again;
        // Draws from the seed as the first call left it, so an unchanged seed would give the same
        // number again.
        BigNumRandom(&again, bits, &seed);
        EXPECT_NE(Get(r), Get(again)) << "the same seed limb twice";
    }
}

TEST(BigNumRandom, ZeroBitsGiveZeroAndLeaveTheSeed) {
    BigNum seed(0x1234), r(5);
    BigNumRandom(&r, 0, &seed);
    EXPECT_EQ(Limbs{}, Get(r));
    EXPECT_EQ((Limbs{0x1234}), Get(seed));
}

// ---- storage ---------------------------------------------------------------------------------

TEST(BigNumStorage, LargeValuesOutgrowTheStackTemporaries) {
    REQUIRE_GMP();
    // 8192-bit operands push every temporary of a division and a product onto the heap.
    std::mt19937 rng(11);
    // These are 8192 and 6400 bits. Setting bit 0 in every limb keeps the top limbs from being
    // zero, so the vectors can be compared directly with what Get returns.
    Limbs a(256), b(200);
    for (auto& x : a)
        x = (uint32_t)rng() | 1;
    for (auto& x : b)
        x = (uint32_t)rng() | 1;
    GmpNum ga(a), gb(b), gp, gq, gr;
    GmpRef::Get().mul(gp.z(), ga.z(), gb.z());
    GmpRef::Get().tdivqr(gq.z(), gr.z(), gp.z(), ga.z());
    BigNum na, nb, p, q, r;
    Set(&na, a);
    Set(&nb, b);
    BigNumMul(&p, &na, &nb);
    EXPECT_EQ(gp.Limbs(), Get(p));
    // Squaring in place makes p far longer than the product stored next, so any high limbs left
    // over would spoil the division that follows.
    BigNumSquare(&p, &p);
    BigNumMul(&p, &na, &nb);
    // Dividing a * b by a must return exactly b with nothing left over, which checks the product
    // and the division against each other.
    BigNumDivMod(&p, &na, &r, &q);
    EXPECT_EQ(b, Get(q));
    EXPECT_EQ(Limbs{}, Get(r));
}

TEST(BigNumStorage, FreeEmptiesAndCopyIsIndependent) {
    BigNum a, b;
    Set(&a, {1, 2, 3});
    BigNumCopy(&b, &a);
    // The source is freed before the copy is read, so storage shared between the two would show
    // up.
    BigNumFree(&a);
    uint32_t bytes = 1;
    EXPECT_EQ(nullptr, BigNumGetByteCount(&a, &bytes));
    EXPECT_EQ(0u, bytes);
    EXPECT_EQ((Limbs{1, 2, 3}), Get(b));
    // Growing the count adds zero limbs and does not trim them, which is how other tests build
    // unnormalized numbers.
    BigNumSetCount(&b, 5);
    EXPECT_EQ((Limbs{1, 2, 3, 0, 0}), Get(b));
    // The second argument is the limb count to start from. Zero limbs are dropped from there
    // downwards, so 5 removes the two added ones, while 2 cuts off the third limb although it is
    // not zero.
    BigNumNormalize(&b, 5);
    EXPECT_EQ((Limbs{1, 2, 3}), Get(b));
    BigNumNormalize(&b, 2);
    EXPECT_EQ((Limbs{1, 2}), Get(b));
}

// ---- caller errors ---------------------------------------------------------------------------

TEST(BigNumDeath, CallerErrorsAreReported) {
    BigNum zero, one(1), two(2), r, q;
    BigNum unnormalized;
    // Two zero limbs give a number that has a length but no set top limb. It fails the same
    // divisor check as a true zero.
    BigNumSetCount(&unnormalized, 2);
    EXPECT_ASSERT_DEATH(BigNumDivMod(&two, &zero, &r, &q), "b.Count() && b[b.Count() - 1]");
    EXPECT_ASSERT_DEATH(BigNumDivMod(&two, &unnormalized, &r, &q), "b.Count() && b[b.Count() - 1]");
    EXPECT_ASSERT_DEATH(BigNumDivMod(&two, &one, &r, &r), "instance != remainder");
    // The divisor 1 has only its lowest bit set, while this entry point needs the highest bit of
    // the top limb.
    EXPECT_ASSERT_DEATH(BigNumDivNormalized(&two, &one, &r, &q),
                        "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    EXPECT_ASSERT_DEATH(BigNumModExp(&r, &two, &two, &zero), "b.Count() && b[b.Count() - 1]");
    EXPECT_ASSERT_DEATH(BigNumShiftLeft(&r, &two, 32), "b < 8 * sizeof(Val)");
    EXPECT_ASSERT_DEATH(BigNumShiftRight(&r, &two, 40), "b < 8 * sizeof(Val)");
    EXPECT_ASSERT_DEATH(BigNumRandom(&r, 8, &r), "seed != this");
    EXPECT_ASSERT_DEATH(BigNumSetBytes(&r, 4, nullptr), "data || !bytes");
    EXPECT_ASSERT_DEATH(BigNumCompare(&unnormalized, &one), "!thisCount || (*this)[thisCount - 1]");
}

// 2^40 bytes would be 2^38 limbs, while the array holds only four bytes. The limit has to be
// checked before copying, or the call would read far beyond the array.
TEST(BigNumDeath, OversizedRequestsAreReportedBeforeAnyAllocation) {
    BigNum r;
    static const uint8_t data[4] = {1, 2, 3, 4};
    // A length that no buffer has: refused before the data is touched.
    EXPECT_ASSERT_DEATH(BigNumSetBytes(&r, (size_t)1 << 40, data), "bytes / sizeof(Val) < BIGNUM_MAX_LIMBS");
}

TEST(BigNum, CallerErrorsLeaveZero) {
    // Records failed assertions instead of letting them end the process, so the code after each
    // check runs and its results can be examined.
    AssertCapture capture;
    BigNum zero, two(2), r(9), q(9);
    // Both outputs start at 9 and must come back empty, so a caller never mistakes an old value
    // for a result.
    BigNumDivMod(&two, &zero, &r, &q);
    EXPECT_EQ(0u, r.Count());
    EXPECT_EQ(0u, q.Count());
    BigNum m(9);
    // The result is also emptied when the modulus is refused, and again below when a length comes
    // without data.
    BigNumModExp(&m, &two, &two, &zero);
    EXPECT_EQ(0u, m.Count());
    BigNumSetBytes(&m, 4, nullptr);
    EXPECT_EQ(0u, m.Count());
    EXPECT_TRUE(capture.Saw("b.Count() && b[b.Count() - 1]"));
}

} // namespace BigNumTestLocal
