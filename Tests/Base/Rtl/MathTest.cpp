// Math: rounding without the FPU mode, the approximation tables, geometry and
// smoothing.
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/RtlMathRotate.h"
#include "Tests/Support/TestSupport.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace MathTestLocal {

namespace {

float FromBits(uint32_t b) {
    return std::bit_cast<float>(b);
}

// ---- rounding ------------------------------------------------------------------

struct SignedCase {
    float value;
    int round, ceil, floor;
};

TEST(MathRounding, SignedTable) {
    const SignedCase cases[] = {
        {2.5f, 2, 3, 2},
        {-2.5f, -2, -2, -3},
        {3.5f, 4, 4, 3},
        {0.5f, 0, 1, 0},
        {1.5f, 2, 2, 1},
        {-0.5f, 0, 0, -1},
        {-1.5f, -2, -1, -2},
        {0.0f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {1.25f, 1, 2, 1},
        {-1.25f, -1, -1, -2},
        {7.0f, 7, 7, 7},
        {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151},
        {2097150.5f, 2097150, 2097151, 2097150},
        {-2097150.5f, -2097150, -2097150, -2097151},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.round, MathRoundToInt(c.value));
        EXPECT_EQ(c.ceil, MathCeilToInt(c.value));
        EXPECT_EQ(c.floor, MathFloorToInt(c.value));
        EXPECT_EQ((float)c.round, MathRound(c.value));
        EXPECT_EQ((float)c.ceil, MathCeil(c.value));
        EXPECT_EQ((float)c.floor, MathFloor(c.value));
    }
}

struct UnsignedCase {
    float value;
    unsigned round, ceil, floor;
};

TEST(MathRounding, UnsignedTable) {
    const UnsignedCase cases[] = {
        {0.0f, 0, 0, 0},
        {0.5f, 0, 1, 0},
        {1.5f, 2, 2, 1},
        {2.5f, 2, 3, 2},
        {3.25f, 3, 4, 3},
        {4194303.0f, 4194303, 4194303, 4194303},
        {4194302.5f, 4194302, 4194303, 4194302},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.round, MathRoundToUnsigned(c.value));
        EXPECT_EQ(c.ceil, MathCeilToUnsigned(c.value));
        EXPECT_EQ(c.floor, MathFloorToUnsigned(c.value));
    }
    // The unsigned round and ceiling take -0.5; the floor does not.
    EXPECT_EQ(0u, MathRoundToUnsigned(-0.5f));
    EXPECT_EQ(0u, MathCeilToUnsigned(-0.5f));
    EXPECT_EQ(0u, MathCeilToUnsigned(-0.25f));
}

// Every float of a dense sweep over the whole signed range agrees with the
// standard library's round-half-even, ceiling and floor.
TEST(MathRounding, AgreesWithLibraryAcrossRange) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> wide(-2097151.0f, 2097151.0f);
    std::uniform_int_distribution<int> halves(-4194302, 4194302);
    for (int i = 0; i < 200000; ++i) {
        float v = (i & 1) ? wide(rng) : (float)halves(rng) * 0.5f;
        ASSERT_EQ((int)std::nearbyint(v), MathRoundToInt(v)) << v;
        ASSERT_EQ((int)std::ceil(v), MathCeilToInt(v)) << v;
        ASSERT_EQ((int)std::floor(v), MathFloorToInt(v)) << v;
        float u = std::fabs(v) * 2.0f;
        ASSERT_EQ((unsigned)std::nearbyint(u), MathRoundToUnsigned(u)) << u;
        ASSERT_EQ((unsigned)std::ceil(u), MathCeilToUnsigned(u)) << u;
        ASSERT_EQ((unsigned)std::floor(u), MathFloorToUnsigned(u)) << u;
    }
}

TEST(MathRoundingDeathTest, OutOfRangeQuotesTheBound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_ASSERT_DEATH(MathRoundToInt(2097152.0f), "val <= 0x001FFFFF");
    EXPECT_ASSERT_DEATH(MathFloorToInt(-2097152.0f), "val >= -0x001FFFFF");
    EXPECT_ASSERT_DEATH(MathCeilToInt(nan), "val >= -0x001FFFFF");
    EXPECT_ASSERT_DEATH(MathRoundToUnsigned(-0.75f), "val >= -0.5f");
    EXPECT_ASSERT_DEATH(MathCeilToUnsigned(4194304.0f), "val <= 0x003FFFFF");
    EXPECT_ASSERT_DEATH(MathRoundToUnsigned(nan), "val >= -0.5f");
    EXPECT_ASSERT_DEATH(MathFloorToUnsigned(-0.25f), "val >= 0");
}

TEST(MathRounding, ReportedOutOfRangeReturnsZero) {
    AssertCapture capture;
    EXPECT_EQ(0, MathRoundToInt(1e9f));
    EXPECT_EQ(0u, MathFloorToUnsigned(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(capture.Saw("val <= 0x001FFFFF"));
    EXPECT_TRUE(capture.Saw("val >= 0"));
}

// ---- bits ----------------------------------------------------------------------

TEST(MathBits, HighAndLowPositions) {
    const struct {
        uint32_t v;
        unsigned high, low;
    } cases[] = {{1, 0, 0}, {2, 1, 1}, {0x80000000u, 31, 31}, {0xF0, 7, 4}, {0xFFFFFFFFu, 31, 0}, {0x00010100, 16, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.high, MathHighBitPos(c.v)) << c.v;
        EXPECT_EQ(c.low, MathLowBitPos(c.v)) << c.v;
    }
}

TEST(MathBits, BitCountTellsPowersOfTwo) {
    const struct {
        uint32_t v;
        unsigned count;
    } cases[] = {{0, 0}, {1, 1}, {3, 2}, {0x80000000u, 1}, {0x80000001u, 2}, {0xFFFFFFFFu, 32}, {0x00F0F000u, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(c.count, MathBitCount(c.v)) << c.v;
}

// ---- approximations ------------------------------------------------------------

TEST(MathApprox, TellingTableRows) {
    const uint32_t* r = MathGetRecipTable();
    const uint32_t* q = MathGetRecipSqrtTable();
    const uint32_t* s = MathGetSqrtTable();
    EXPECT_EQ(0x7F8040u, r[0]);
    EXPECT_EQ(0x002008u, r[255]);
    EXPECT_EQ(0x800000u, q[127]);
    EXPECT_EQ(0x7F017Fu, q[128]);
    EXPECT_EQ(0x3504F4u, q[255]);
    EXPECT_EQ(0x7FFFFFu, s[127]);
    EXPECT_EQ(0x807FC0u, s[128]);
    EXPECT_EQ(0xB504F3u, s[255]);
}

// The reciprocal table is exactly the rule: each row is the float nearest to
// 512 / (513 + 2i). The products below are exact in double.
TEST(MathApprox, RecipTableIsCorrectlyRounded) {
    const uint32_t* r = MathGetRecipTable();
    for (int i = 0; i < 256; ++i) {
        float v = FromBits(0x3F000000u | r[i]); // every row lies in [0.5, 1)
        double denominator = 513.0 + 2.0 * i;
        double halfUlp = std::ldexp(1.0, -25);
        EXPECT_LE(std::fabs((double)v * denominator - 512.0), halfUlp * denominator) << i;
    }
}

// Q and S rows are 1/√X and √X of a value X at the top of each row's interval
// to within one unit of the last place.
TEST(MathApprox, RootTablesFollowTheirRule) {
    const uint32_t* q = MathGetRecipSqrtTable();
    const uint32_t* s = MathGetSqrtTable();
    for (int i = 0; i < 256; ++i) {
        bool e0 = (i & 128) != 0;
        long double top = (1.0L + ((i & 127) + 1) / 128.0L) * (e0 ? 1.0L : 2.0L);
        float exactQ = (float)(1.0L / std::sqrt(top));
        float exactS = (float)std::sqrt(top);
        uint32_t wantQ = std::bit_cast<uint32_t>(exactQ) - (e0 ? 0x3F000000u : 0x3E800000u);
        uint32_t wantS = std::bit_cast<uint32_t>(exactS) - (e0 ? 0x3F000000u : 0x3F800000u);
        EXPECT_LE(std::abs((int64_t)q[i] - (int64_t)wantQ), 1) << i;
        EXPECT_LE(std::abs((int64_t)s[i] - (int64_t)wantS), 1) << i;
    }
}

TEST(MathApprox, KnownValues) {
    float x = 1.0f;
    MathFastRecip(&x);
    EXPECT_NEAR(0.99805f, x, 1e-5f);
    x = -1.0f;
    MathFastRecip(&x);
    EXPECT_NEAR(-0.99805f, x, 1e-5f);
    x = 4.0f;
    MathFastRecipSqrt(&x);
    EXPECT_NEAR(0.49806f, x, 1e-5f);
    x = 2.0f;
    MathFastSqrt(&x);
    EXPECT_NEAR(1.41973f, x, 1e-5f);
    x = 0.0f;
    MathFastSqrt(&x);
    EXPECT_LT(x, 1e-18f);
}

// Relative error below 0.4 % for random mantissas over the whole exponent range,
// subnormals and the largest finite values included.
TEST(MathApprox, WithinFourTenthsOfAPercent) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-149, 127);
    const double smallest = std::ldexp(1.0, -149);
    for (int i = 0; i < 300000; ++i) {
        float v = (float)std::ldexp(mantissa(rng), exponent(rng));
        if (v == 0.0f || std::isinf(v))
            continue;
        const double wantRecip = 1.0 / ((i & 1) ? -(double)v : (double)v);
        float recip = (i & 1) ? -v : v;
        float rsqrt = v, sqrt = v;
        MathFastRecip(&recip);
        MathFastRecipSqrt(&rsqrt);
        MathFastSqrt(&sqrt);
        // A reciprocal past the largest float is infinite; one below the smallest
        // normal is within the error and the smallest step.
        if (std::fabs(wantRecip) > FLT_MAX * 1.004) {
            ASSERT_TRUE(std::isinf(recip) && (recip < 0) == (wantRecip < 0)) << v;
        } else if (std::fabs(wantRecip) < FLT_MIN) {
            ASSERT_LE(std::fabs(recip - wantRecip), 0.004 * std::fabs(wantRecip) + smallest) << v;
        } else if (std::fabs(wantRecip) <= FLT_MAX) {
            ASSERT_LT(std::fabs(recip / wantRecip - 1.0), 0.004) << v;
        }
        ASSERT_LT(std::fabs(rsqrt * std::sqrt((double)v) - 1.0), 0.004) << v;
        ASSERT_LT(std::fabs(sqrt / std::sqrt((double)v) - 1.0), 0.004) << v;
    }
}

// The edges of the domain give the exact answers, never a value of the wrong size.
TEST(MathApprox, EdgesOfTheDomain) {
    using Fn = void (*)(float*);
    struct Case {
        const char* name;
        Fn fn;
        float in, out;
    } cases[] = {
        {"recip +0", MathFastRecip, 0.0f, INFINITY},     {"recip -0", MathFastRecip, -0.0f, -INFINITY},
        {"recip +inf", MathFastRecip, INFINITY, 0.0f},   {"recip -inf", MathFastRecip, -INFINITY, -0.0f},
        {"rsqrt +0", MathFastRecipSqrt, 0.0f, INFINITY}, {"rsqrt inf", MathFastRecipSqrt, INFINITY, 0.0f},
        {"sqrt +0", MathFastSqrt, 0.0f, 0.0f},           {"sqrt -0", MathFastSqrt, -0.0f, -0.0f},
        {"sqrt inf", MathFastSqrt, INFINITY, INFINITY},
    };
    for (const Case& c : cases) {
        float x = c.in;
        c.fn(&x);
        EXPECT_EQ(x, c.out) << c.name;
        EXPECT_EQ(std::signbit(x), std::signbit(c.out)) << c.name;
    }
    for (Fn fn : {MathFastRecip, MathFastRecipSqrt, MathFastSqrt}) {
        float x = NAN;
        fn(&x);
        EXPECT_TRUE(std::isnan(x));
    }
    // The largest finite values and the smallest subnormal keep their size.
    float x = FLT_MAX;
    MathFastRecip(&x);
    EXPECT_NEAR(x / (1.0 / (double)FLT_MAX), 1.0, 0.004);
    x = FLT_MAX;
    MathFastSqrt(&x);
    EXPECT_NEAR(x / std::sqrt((double)FLT_MAX), 1.0, 0.004);
    x = std::numeric_limits<float>::denorm_min();
    MathFastRecipSqrt(&x);
    EXPECT_NEAR(x * std::sqrt((double)std::numeric_limits<float>::denorm_min()), 1.0, 0.004);
}

// ---- vectors and geometry ------------------------------------------------------

TEST(MathVectors, NormalizeLeavesZeroAlone) {
    MathVec3 zero = {0.0f, -0.0f, 0.0f};
    MathNormalize(&zero);
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_FALSE(std::isnan(zero.y));
    MathVec2 tiny = {1e-30f, 0.0f}; // squared length underflows to 0
    MathNormalize2(&tiny);
    EXPECT_EQ(1e-30f, tiny.x);
    MathVec3 out = {7, 7, 7};
    MathNormalizeTo(&out, MathVec3{0, 0, 0});
    EXPECT_EQ(0.0f, out.x);
    EXPECT_EQ(0.0f, out.z);

    MathVec3 v = {3.0f, 0.0f, 4.0f};
    MathNormalize(&v);
    EXPECT_FLOAT_EQ(0.6f, v.x);
    EXPECT_FLOAT_EQ(0.8f, v.z);
    MathVec2 fast;
    MathVec2NormalizeTo(&fast, MathVec2{0.0f, 5.0f});
    EXPECT_NEAR(1.0f, fast.y, 0.004f);
}

// The fast normalisation holds where the squared length overflows or underflows.
TEST(MathVectors, FastNormalizeOfHugeAndTinyVectors) {
    struct Case {
        MathVec3 in, out;
    } cases[] = {
        {{1e20f, 0, 0}, {1, 0, 0}},
        {{0, -3e38f, 0}, {0, -1, 0}},
        {{3e38f, 3e38f, 0}, {0.70711f, 0.70711f, 0}},
        {{1e-25f, 0, 1e-25f}, {0.70711f, 0, 0.70711f}},
        {{0, 0, 1e-44f}, {0, 0, 1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        MathVec3 out;
        MathVec3NormalizeTo(&out, c.in);
        EXPECT_NEAR(out.x, c.out.x, 0.004f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(out.y, c.out.y, 0.004f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(out.z, c.out.z, 0.004f) << c.in.x << " " << c.in.y << " " << c.in.z;
        MathVec2 out2;
        MathVec2NormalizeTo(&out2, MathVec2{c.in.x, c.in.z});
        if (c.in.y == 0) {
            EXPECT_NEAR(out2.x, c.out.x, 0.004f) << c.in.x;
            EXPECT_NEAR(out2.y, c.out.z, 0.004f) << c.in.z;
        }
    }
    MathVec3 zero;
    MathVec3NormalizeTo(&zero, MathVec3{0, 0, 0});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_FALSE(std::isnan(zero.y));
}

TEST(MathVectors, MaxAndMinReturnSecondOnEquality) {
    // +0 and -0 compare equal but are told apart by their sign.
    float pos = 0.0f, neg = -0.0f;
    EXPECT_TRUE(std::signbit(MathMaxFloat(&pos, &neg)));
    EXPECT_FALSE(std::signbit(MathMaxFloat(&neg, &pos)));
    EXPECT_TRUE(std::signbit(MathMinFloat(&pos, &neg)));
    float a = 1.0f, b = 2.0f;
    EXPECT_EQ(2.0f, MathMaxFloat(&a, &b));
    EXPECT_EQ(1.0f, MathMinFloat(&b, &a));
}

TEST(MathVectors, ArithmeticAndRectangles) {
    MathVec3 lerp;
    MathVec3Lerp(&lerp, MathVec3{0, 10, -4}, MathVec3{10, 20, 4}, 0.25f);
    EXPECT_EQ(2.5f, lerp.x);
    EXPECT_EQ(12.5f, lerp.y);
    EXPECT_EQ(-2.0f, lerp.z);
    MathVec4 sum;
    MathVec4Add(&sum, MathVec4{1, 2, 3, 4}, MathVec4{10, 20, 30, 40});
    EXPECT_EQ(44.0f, sum.w);

    MathRect rect;
    MathRectFromPosSize(&rect, MathVec2{5, 6}, MathVec2{10, 20});
    EXPECT_EQ(15.0f, rect.right);
    EXPECT_EQ(26.0f, rect.bottom);
    MathVec2 size;
    MathRectGetSize(&size, rect);
    EXPECT_EQ(10.0f, size.x);
    EXPECT_EQ(20.0f, size.y);
    EXPECT_ASSERT_DEATH(MathRectGetSize(&size, MathRect{5, 0, 4, 0}), "MathRectIsValid(rect)");
}

TEST(MathGeometry, ClosestOnSegmentAndDistance) {
    const MathVec3 a = {0, 0, 0}, b = {10, 0, 0};
    const struct {
        MathVec3 p;
        float x;
    } cases[] = {{{-5, 3, 0}, 0.0f}, {{4, 3, 1}, 4.0f}, {{12, -1, 0}, 10.0f}};
    for (const auto& c : cases) {
        MathVec3 out;
        MathClosestOnSegment(&out, c.p, a, b);
        EXPECT_EQ(c.x, out.x);
        EXPECT_EQ(0.0f, out.y);
    }

    float t = -1;
    EXPECT_EQ(9.0f, MathDistToSegment2Param(MathVec2{4, 3}, MathVec2{0, 0}, MathVec2{10, 0}, &t));
    EXPECT_FLOAT_EQ(0.4f, t);
    EXPECT_EQ(25.0f, MathDistToSegment2(MathVec2{13, 4}, MathVec2{0, 0}, MathVec2{10, 0}));
    // A point-like segment measures from its point instead of producing NaN.
    EXPECT_EQ(25.0f, MathDistToSegment2Param(MathVec2{3, 4}, MathVec2{0, 0}, MathVec2{0, 0}, &t));
    EXPECT_EQ(0.0f, t);
}

TEST(MathGeometry, LinesAndSegments) {
    float t = 0, u = 0;
    ASSERT_TRUE(MathIntersectLines2(MathVec2{0, 0}, MathVec2{1, 0}, MathVec2{5, -5}, MathVec2{0, 1}, &t, &u));
    EXPECT_EQ(5.0f, t);
    EXPECT_EQ(5.0f, u);
    EXPECT_FALSE(MathIntersectLines2(MathVec2{0, 0}, MathVec2{1, 2}, MathVec2{3, 0}, MathVec2{-2, -4}, &t, &u));

    const struct {
        MathVec2 p1, d1, p2, d2;
        bool hit;
    } segments[] = {
        {{0, 0}, {10, 0}, {5, -5}, {0, 10}, true},   // cross in the middle
        {{0, 0}, {10, 0}, {5, -5}, {0, 4}, false},   // second stops short
        {{0, 0}, {10, 0}, {10, -5}, {0, 10}, true},  // touches an end
        {{0, 0}, {10, 0}, {5, 5}, {0, -10}, true},   // the determinant is negative
        {{0, 0}, {10, 0}, {11, 5}, {0, -10}, false}, // beyond the first's end
        {{0, 0}, {10, 0}, {0, 1}, {10, 0}, false},   // parallel
    };
    for (const auto& s : segments)
        EXPECT_EQ(s.hit, MathIntersectSegments2(s.p1, s.d1, s.p2, s.d2)) << s.p2.x << "," << s.p2.y;
}

TEST(MathGeometry, CircleIntersections) {
    const MathCircle circle = {0, 0, 5};
    float t1 = 0, t2 = 0;
    ASSERT_TRUE(MathIntersectLineCircle2(circle, MathVec2{-10, 0}, MathVec2{1, 0}, &t1, &t2));
    EXPECT_EQ(5.0f, t1);
    EXPECT_EQ(15.0f, t2);
    EXPECT_FALSE(MathIntersectLineCircle2(circle, MathVec2{-10, 6}, MathVec2{1, 0}, &t1, &t2));
    EXPECT_FALSE(MathIntersectLineCircle2(circle, MathVec2{1, 1}, MathVec2{0, 0}, &t1, &t2));

    const struct {
        MathVec2 p, d;
        bool hit;
    } segments[] = {
        {{-10, 0}, {20, 0}, true},  // crosses
        {{-10, 0}, {4, 0}, false},  // ends before the circle
        {{-1, 0}, {2, 0}, true},    // inside: t1 < 0 and t2 > 1
        {{-10, 0}, {5, 0}, true},   // touches at t = 1
        {{-10, 6}, {20, 0}, false}, // passes by
        {{3, 3}, {0, 0}, false},    // zero direction
    };
    for (const auto& s : segments)
        EXPECT_EQ(s.hit, MathIntersectSegmentCircle2(circle, s.p, s.d, &t1, &t2)) << s.p.x << "," << s.d.x;
}

TEST(MathGeometry, PlaneThroughThreePoints) {
    MathPlane plane;
    MathPlaneFromPoints(&plane, MathVec3{0, 0, 2}, MathVec3{1, 0, 2}, MathVec3{0, 1, 2});
    // (c - b) × (a - b) points up for these points.
    EXPECT_EQ(0.0f, plane.nx);
    EXPECT_EQ(0.0f, plane.ny);
    EXPECT_EQ(1.0f, plane.nz);
    EXPECT_EQ(-2.0f, plane.d);
    const MathVec3 points[] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {7, -3, 2}};
    for (const MathVec3& p : points)
        EXPECT_EQ(0.0f, plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d);
    // Collinear points give a zero plane rather than NaNs.
    MathPlaneFromPoints(&plane, MathVec3{0, 0, 0}, MathVec3{1, 1, 1}, MathVec3{2, 2, 2});
    EXPECT_EQ(0.0f, plane.nx);
    EXPECT_EQ(0.0f, plane.d);
}

TEST(MathGeometry, CrossProductIsRightHandedAndMayOverwriteItsInput) {
    MathVec3 out;
    MathVec3Cross(&out, MathVec3{1, 0, 0}, MathVec3{0, 1, 0});
    EXPECT_EQ(0.0f, out.x);
    EXPECT_EQ(0.0f, out.y);
    EXPECT_EQ(1.0f, out.z);
    MathVec3 a = {2, 3, 4};
    const MathVec3 b = {5, 6, 7};
    MathVec3Cross(&a, a, b); // (3*7 - 4*6, 4*5 - 2*7, 2*6 - 3*5)
    EXPECT_EQ(-3.0f, a.x);
    EXPECT_EQ(6.0f, a.y);
    EXPECT_EQ(-3.0f, a.z);
}

// ---- smoothing -------------------------------------------------------------------

TEST(MathSmoothDamp, ElapsedZeroChangesNothing) {
    // value and target far apart: target + (value - target) would not give value back.
    MathSmoothDampState s = {0.3f, 0.1f, 1e8f, 2.5f};
    MathSmoothDamp(&s, 0.0f);
    EXPECT_EQ(0.1f, s.value);
    EXPECT_EQ(2.5f, s.velocity);
    MathSmoothDampState2 s2 = {0.3f, 0.1f, -0.7f, 1e8f, 3e7f, 1.0f, -1.0f};
    MathSmoothDamp2(&s2, 0.0f);
    EXPECT_EQ(0.1f, s2.x);
    EXPECT_EQ(-0.7f, s2.y);
    EXPECT_EQ(1.0f, s2.velocityX);
}

TEST(MathSmoothDamp, ApproachesTargetWithoutOvershoot) {
    MathSmoothDampState s = {0.5f, 0.0f, 10.0f, 0.0f};
    float previous = s.value;
    for (int i = 0; i < 600; ++i) {
        MathSmoothDamp(&s, 1.0f / 60.0f);
        ASSERT_GE(s.value, previous);
        ASSERT_LE(s.value, 10.0f);
        previous = s.value;
    }
    EXPECT_NEAR(10.0f, s.value, 1e-3f);
}

// Stepped by uneven frame times, a glide comes to rest exactly on its target, not at
// one of the points a few units of the last place short where rounding alone would
// leave it, and which of them depends on the steps. Each case runs many different
// step sequences (a pseudo-random frame time around the case's one); the 2-D form
// rests likewise.
TEST(MathSmoothDamp, AGlideStepsByUnevenFrameTimesRestsOnItsTarget) {
    struct Case {
        float smoothTime, from, target, frameTime;
    };
    const Case cases[] = {
        {1.0f, 100.0f, 120.00001f, 1.0f / 60}, // the pre-game camera's distance
        {1.0f, 0.0f, 0.0190058f, 1.0f / 60},   // its pitch
        {1.0f, 75.0f, 35.0f, 0.002f},          // a fast machine's frames
        {0.2f, 0.0f, 1.0f, 0.3f},              // a card's fade-in on a slow one
        {0.5f, 3.0f, -7.3f, 0.05f},
        {1.0f, 50.0f, 0.0f, 0.05f},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            MathSmoothDampState s = {c.smoothTime, c.from, c.target, 0.0f};
            MathSmoothDampState2 s2 = {c.smoothTime, c.from, c.target, c.target, c.from, 0.0f, 0.0f};
            uint32_t random = seed;
            for (int step = 0; step < 20000; ++step) {
                random = random * 1664525u + 1013904223u;
                const float dt = c.frameTime * (0.5f + (float)(random >> 8) / (float)(1u << 24));
                MathSmoothDamp(&s, dt);
                MathSmoothDamp2(&s2, dt);
            }
            EXPECT_EQ(s.value, c.target) << c.from << " to " << c.target << ", seed " << seed;
            EXPECT_EQ(s2.x, c.target) << c.from << " to " << c.target << ", seed " << seed;
            EXPECT_EQ(s2.y, c.from) << c.target << " to " << c.from << ", seed " << seed;
        }
    }
}

// The 2-D form is the 1-D form on each axis, bit for bit.
TEST(MathSmoothDamp, TwoDimensionalMatchesEachAxis) {
    MathSmoothDampState2 s2 = {0.25f, 1.0f, -3.0f, 4.0f, 2.0f, 0.5f, -0.25f};
    MathSmoothDampState sx = {0.25f, 1.0f, 4.0f, 0.5f};
    MathSmoothDampState sy = {0.25f, -3.0f, 2.0f, -0.25f};
    for (int i = 0; i < 50; ++i) {
        float dt = 0.01f * (float)(i % 7 + 1);
        MathSmoothDamp2(&s2, dt);
        MathSmoothDamp(&sx, dt);
        MathSmoothDamp(&sy, dt);
        ASSERT_EQ(std::bit_cast<uint32_t>(sx.value), std::bit_cast<uint32_t>(s2.x));
        ASSERT_EQ(std::bit_cast<uint32_t>(sy.value), std::bit_cast<uint32_t>(s2.y));
        ASSERT_EQ(std::bit_cast<uint32_t>(sy.velocity), std::bit_cast<uint32_t>(s2.velocityY));
    }
}

// The 3-value form is the 1-value form on each component, bit for bit, and a zero
// step leaves it alone.
TEST(MathSmoothDamp, ThreeValuesMatchEachComponent) {
    MathSmoothDampState3 s3 = {0.4f, {1.0f, -2.0f, 0.5f}, {0.0f, 3.0f, 0.5f}, {0.25f, 0.0f, -1.0f}};
    MathSmoothDampState one[3];
    for (unsigned i = 0; i < 3; ++i)
        one[i] = {0.4f, s3.value[i], s3.target[i], s3.velocity[i]};
    MathSmoothDamp3(&s3, 0.0f);
    EXPECT_EQ(1.0f, s3.value[0]);
    EXPECT_EQ(-1.0f, s3.velocity[2]);
    for (int step = 0; step < 40; ++step) {
        const float dt = 0.005f * (float)(step % 5 + 1);
        MathSmoothDamp3(&s3, dt);
        for (unsigned i = 0; i < 3; ++i) {
            MathSmoothDamp(&one[i], dt);
            ASSERT_EQ(std::bit_cast<uint32_t>(one[i].value), std::bit_cast<uint32_t>(s3.value[i]));
            ASSERT_EQ(std::bit_cast<uint32_t>(one[i].velocity), std::bit_cast<uint32_t>(s3.velocity[i]));
        }
    }
}

// The damped approach against its formula evaluated in double precision, over uneven
// steps: the float code keeps to the formula within single-precision rounding, and
// at rest on the target.
TEST(MathSmoothDamp, ThreeComponentsFollowTheFormulaInDoublePrecision) {
    MathSmoothDampState3 s = {0.7f, {95, -3, 0.5f}, {37, 120, 0.5f}, {0, 4, -2}};
    double value[3], velocity[3];
    const double target[3] = {37, 120, 0.5};
    for (unsigned i = 0; i < 3; ++i)
        value[i] = s.value[i], velocity[i] = s.velocity[i];
    for (int step = 0; step < 200; ++step) {
        const float dt = step % 7 == 3 ? 0.1f : 0.004f * (float)(step % 11 + 1);
        MathSmoothDamp3(&s, dt);
        const double x = 2.0 / 0.7, k = x * dt, f = 1 / (1 + k + k * k / 2 + k * k * k / 6);
        for (unsigned i = 0; i < 3; ++i) {
            const double change = value[i] - target[i];
            const double temp = (velocity[i] + x * change) * dt;
            value[i] = target[i] + (change + temp) * f;
            velocity[i] = (velocity[i] - x * temp) * f;
            ASSERT_NEAR(value[i], s.value[i], 1e-4 * (1 + std::fabs(value[i]))) << "step " << step << " component " << i;
            // A float value that has come to rest stands on its target, stopped, where the
            // formula in double precision still creeps towards it.
            const bool rests = s.value[i] == (float)target[i] && s.velocity[i] == 0;
            ASSERT_NEAR(velocity[i], s.velocity[i], (rests ? 1e-3 : 1e-4) * (1 + std::fabs(velocity[i])))
                << "step " << step << " component " << i;
        }
    }
}

TEST(MathVectors, LerpScaleAndRectangleOverlap) {
    MathVec2 v;
    MathLerp2(&v, MathVec2{1, -2}, MathVec2{3, 6}, 0.25f);
    EXPECT_EQ(1.5f, v.x);
    EXPECT_EQ(0.0f, v.y);
    MathLerp2(&v, v, MathVec2{9, 9}, 1.0f); // out aliasing a
    EXPECT_EQ(9.0f, v.x);
    MathVec2Scale(&v, MathVec2{2, -3}, -0.5f);
    EXPECT_EQ(-1.0f, v.x);
    EXPECT_EQ(1.5f, v.y);

    struct Case {
        MathRect a, b, expect;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, -5, 20, 5}, {5, 0, 10, 5}, true},     // partial overlap
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {2, 2, 3, 3}, true},        // one inside the other
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, true},  // touching edges: zero width
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {11, 0, 10, 10}, false}, // apart: empty
    };
    for (const Case& c : cases) {
        MathRect out;
        MathRectIntersect(&out, c.a, c.b);
        EXPECT_EQ(c.expect.left, out.left);
        EXPECT_EQ(c.expect.top, out.top);
        EXPECT_EQ(c.expect.right, out.right);
        EXPECT_EQ(c.expect.bottom, out.bottom);
        EXPECT_EQ(c.valid, MathRectIsValid(out));
        MathRect swapped;
        MathRectIntersect(&swapped, c.b, c.a);
        EXPECT_EQ(0, memcmp(&out, &swapped, sizeof out));
    }
}

TEST(MathRects, EmptyMeansNoArea) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        MathRect r;
        bool empty;
    } cases[] = {
        {{0, 0, 10, 10}, false}, {{-5, -5, -4, -4}, false}, // an area, also below zero
        {{10, 0, 10, 10}, true},  {{0, 10, 10, 10}, true},  // zero width, zero height
        {{11, 0, 10, 10}, true},  {{0, 0, 10, -1}, true},   // inverted, which MathRectIsValid refuses
        {{0, 0, nan, 10}, true},  {{nan, 0, 10, 10}, true}, // a side that is no number
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.empty, MathRectIsEmpty(c.r)) << c.r.left << " " << c.r.top << " " << c.r.right << " " << c.r.bottom;
    // What the intersection of two rectangles that only touch leaves is valid, yet empty.
    MathRect out;
    MathRectIntersect(&out, MathRect{0, 0, 10, 10}, MathRect{10, 0, 20, 10});
    EXPECT_TRUE(MathRectIsValid(out));
    EXPECT_TRUE(MathRectIsEmpty(out));
}

// ---- rotation about an axis ---------------------------------------------------------

// The formula's u × k term turns u by −angle in the right-handed sense about k; the
// matrix here is the textbook one, built from the axis-angle pair on its own.
TEST(MathRotateAxis, MatchesAnIndependentRotationMatrix) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        double k[3];
        double length = 0;
        do {
            for (double& c : k)
                c = unit(rng);
            length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        } while (length < 0.1 || length > 1.0);
        for (double& c : k)
            c /= length;
        const double angle = unit(rng) * 4.0;
        const double u[3] = {unit(rng), unit(rng), unit(rng)};
        const double c = std::cos(-angle), s = std::sin(-angle), t = 1.0 - c;
        const double m[3][3] = {
            {c + k[0] * k[0] * t, k[0] * k[1] * t - k[2] * s, k[0] * k[2] * t + k[1] * s},
            {k[1] * k[0] * t + k[2] * s, c + k[1] * k[1] * t, k[1] * k[2] * t - k[0] * s},
            {k[2] * k[0] * t - k[1] * s, k[2] * k[1] * t + k[0] * s, c + k[2] * k[2] * t},
        };
        MathVec3 out;
        MathVec3RotateAxis(&out, {(float)u[0], (float)u[1], (float)u[2]}, {(float)k[0], (float)k[1], (float)k[2]},
                           (float)angle);
        const float got[3] = {out.x, out.y, out.z};
        for (int r = 0; r < 3; ++r) {
            const double want = m[r][0] * (float)u[0] + m[r][1] * (float)u[1] + m[r][2] * (float)u[2];
            EXPECT_NEAR(got[r], want, 1e-6) << "case " << i << " row " << r;
        }
    }
}

TEST(MathRotateAxis, OutputMayBeTheInput) {
    MathVec3 v = {1, 0, 0};
    MathVec3RotateAxis(&v, v, {0, 0, 1}, 1.5707964f);
    EXPECT_NEAR(v.x, 0.0f, 1e-6);
    EXPECT_NEAR(v.y, -1.0f, 1e-6);
    EXPECT_NEAR(v.z, 0.0f, 1e-6);
}

} // namespace

} // namespace MathTestLocal
