// Math: rounding by magic-constant addition, table-driven approximations and the
// small geometry routines of RtlMath.h.
//
// The rounding functions add 1.75 × 2^23 (signed) or 1.5 × 2^23 (unsigned): the
// sum lands where one unit is one step of the mantissa, so the store to single
// precision rounds to the nearest integer (halves to even) and the integer is read
// from the low 22 bits of the sum's pattern. No change of the rounding mode, which
// would serialise the FPU.
//
// The three approximation tables are computed at compile time from their rules, so
// the binary carries them as constant data and no start-up step fills them.
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/RtlMathRotate.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <array>
#include <bit>
#include <cmath>

namespace {

__extension__ typedef unsigned __int128 Uint128;

inline uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

inline float FromBits(uint32_t b) {
    return std::bit_cast<float>(b);
}

// ---- the approximation tables -------------------------------------------------
//
// R[i]: the mantissa field of 1 / (1 + (i + 0.5) / 256), the reciprocal at the
// middle of the interval that the top 8 mantissa bits i select.
//
// Q[i] and S[i]: i holds the exponent's lowest bit e0 and the top 7 mantissa bits
// m, so it selects an interval of [1, 4) (e0 = 1: [1, 2), e0 = 0: [2, 4)). Each row
// is the correctly rounded 1/√X or √X of the largest float X of that interval,
// minus the exponent the lookup adds back. Rounding is done exactly in integers so
// the table does not depend on the host's square root.

constexpr std::array<uint32_t, 256> BuildRecipTable() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        float value = 1.0f / (1.0f + ((float)i + 0.5f) / 256.0f);
        table[i] = std::bit_cast<uint32_t>(value) & 0x7FFFFF;
    }
    return table;
}

// X × 2^23 for the largest float X of row i's interval.
constexpr uint64_t LargestInRow(int i) {
    uint64_t m = (uint64_t)(i & 127);
    bool e0 = (i & 128) != 0;
    // The top of the interval is (1 + (m + 1) / 128) × (e0 ? 1 : 2); one float step
    // below it is 2^-23 in [1, 2) and 2^-22 in [2, 4).
    return e0 ? ((129 + m) << 16) - 1 : ((129 + m) << 17) - 2;
}

// Largest q with q^2 × n <= limit (q below 2^26).
constexpr uint64_t FloorScaledRoot(Uint128 n, Uint128 limit) {
    uint64_t low = 0, high = (uint64_t)1 << 26;
    while (high - low > 1) {
        uint64_t mid = (low + high) / 2;
        if ((Uint128)mid * mid * n <= limit)
            low = mid;
        else
            high = mid;
    }
    return low;
}

constexpr std::array<uint32_t, 256> BuildRecipSqrtTable() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // With n = X × 2^46, 1/√X × 2^24 = 2^47 / √n = √(2^94 / n).
        Uint128 n = (Uint128)LargestInRow(i) << 23;
        Uint128 limit = (Uint128)1 << 94;
        uint64_t q = FloorScaledRoot(n, limit);
        // Round to nearest: up when (q + 0.5)^2 × n is still below 2^94.
        if ((Uint128)(2 * q + 1) * (2 * q + 1) * n < (limit << 2))
            ++q;
        uint32_t pattern = 0x3F000000u + (uint32_t)(q - ((uint64_t)1 << 23)); // q × 2^-24 in [0.5, 1]
        table[i] = pattern - ((i & 128) ? 0x3F000000u : 0x3E800000u);
    }
    return table;
}

constexpr std::array<uint32_t, 256> BuildSqrtTable() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // With n = X × 2^46, √X × 2^23 = √n.
        Uint128 n = (Uint128)LargestInRow(i) << 23;
        uint64_t s = FloorScaledRoot(1, n);
        if ((Uint128)(2 * s + 1) * (2 * s + 1) < (n << 2))
            ++s;
        uint32_t pattern = 0x3F800000u + (uint32_t)(s - ((uint64_t)1 << 23)); // s × 2^-23 in [1, 2]
        table[i] = pattern - ((i & 128) ? 0x3F000000u : 0x3F800000u);
    }
    return table;
}

constexpr std::array<uint32_t, 256> s_recipTable = BuildRecipTable();
constexpr std::array<uint32_t, 256> s_recipSqrtTable = BuildRecipSqrtTable();
constexpr std::array<uint32_t, 256> s_sqrtTable = BuildSqrtTable();

static_assert(s_recipTable[0] == 0x7F8040 && s_recipTable[255] == 0x002008);
static_assert(s_recipSqrtTable[127] == 0x800000 && s_recipSqrtTable[128] == 0x7F017F &&
              s_recipSqrtTable[255] == 0x3504F4);
static_assert(s_sqrtTable[127] == 0x7FFFFF && s_sqrtTable[128] == 0x807FC0 && s_sqrtTable[255] == 0xB504F3);

constexpr float kSignedMagic = 14680064.0f;   // 1.75 × 2^23
constexpr float kUnsignedMagic = 12582912.0f; // 1.5 × 2^23

// The rounding itself; the callers have checked the range.
inline int RoundSigned(float val) {
    float y = val + kSignedMagic;
    return (int)(Bits(y) & 0x3FFFFF) - 0x200000;
}

inline unsigned RoundUnsigned(float val) {
    float y = val + kUnsignedMagic;
    return Bits(y) & 0x3FFFFF;
}

inline bool SignedInRange(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    return val >= -0x001FFFFF && val <= 0x001FFFFF;
}

inline bool UnsignedInRange(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    return val >= -0.5f && val <= 0x003FFFFF;
}

inline float Dot2(const MathVec2& a, const MathVec2& b) {
    return a.x * b.x + a.y * b.y;
}

inline float Dot3(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// ---- float to integer --------------------------------------------------------

int MathRoundToInt(float val) {
    if (!SignedInRange(val))
        return 0;
    return RoundSigned(val);
}

int MathCeilToInt(float val) {
    if (!SignedInRange(val))
        return 0;
    int r = RoundSigned(val);
    if ((float)r < val)
        ++r;
    return r;
}

int MathFloorToInt(float val) {
    if (!SignedInRange(val))
        return 0;
    int r = RoundSigned(val);
    if (val < (float)r)
        --r;
    return r;
}

float MathRound(float val) {
    return (float)MathRoundToInt(val);
}

float MathCeil(float val) {
    return (float)MathCeilToInt(val);
}

float MathFloor(float val) {
    return (float)MathFloorToInt(val);
}

unsigned MathRoundToUnsigned(float val) {
    if (!UnsignedInRange(val))
        return 0;
    return RoundUnsigned(val);
}

unsigned MathCeilToUnsigned(float val) {
    if (!UnsignedInRange(val))
        return 0;
    unsigned r = RoundUnsigned(val);
    if ((float)r < val)
        ++r;
    return r;
}

unsigned MathFloorToUnsigned(float val) {
    ASSERT(val >= 0);
    ASSERT(val <= 0x003FFFFF);
    if (!(val >= 0 && val <= 0x003FFFFF))
        return 0;
    unsigned r = RoundUnsigned(val);
    if (val < (float)r)
        --r;
    return r;
}

// ---- bits --------------------------------------------------------------------

unsigned MathHighBitPos(uint32_t v) {
    return v ? 31u - (unsigned)std::countl_zero(v) : 0u;
}

unsigned MathLowBitPos(uint32_t v) {
    return v ? (unsigned)std::countr_zero(v) : 0u;
}

// ---- approximations ------------------------------------------------------------

// The table formulas hold for normal numbers with room in the exponent for their
// result. Outside that (zero, subnormals, the largest values, infinities, NaN) the
// argument is scaled by an exact power of two into the range and the result scaled
// back, or the exact answer is given, so the documented domain holds everywhere and
// the common range keeps its bit-exact results.
namespace {

constexpr float kTwo64 = 18446744073709551616.0f; // 2^64
constexpr float kTwoMinus64 = 1.0f / kTwo64;
constexpr float kTwo32 = 4294967296.0f;
constexpr float kTwoMinus32 = 1.0f / kTwo32;
constexpr uint32_t kExponentMask = 0x7F800000u;

inline uint32_t ExponentField(float x) {
    return (Bits(x) & kExponentMask) >> 23;
}

void RecipTable(float* x) {
    uint32_t b = Bits(*x);
    uint32_t i = (b >> 15) & 0xFF;
    *x = FromBits(s_recipTable[i] - ((b & 0xFF800000u) - 0x7E800001u));
}

void RecipSqrtTable(float* x) {
    uint32_t b = Bits(*x);
    uint32_t i = (b >> 16) & 0xFF;
    *x = FromBits(s_recipSqrtTable[i] - ((b >> 24) << 23) + 0x5E800000u);
}

void SqrtTable(float* x) {
    uint32_t b = Bits(*x);
    uint32_t i = (b >> 16) & 0xFF;
    *x = FromBits(s_sqrtTable[i] + (((b >> 24) + 63) << 23));
}

} // namespace

void MathFastRecip(float* x) {
    const uint32_t e = ExponentField(*x);
    if (e >= 1 && e <= 251) {
        RecipTable(x);
        return;
    }
    const float v = *x;
    if (std::isnan(v))
        return;
    if (v == 0.0f) {
        *x = std::copysign(INFINITY, v);
    } else if (std::isinf(v)) {
        *x = std::copysign(0.0f, v);
    } else if (e == 0) {
        // A subnormal: its reciprocal may pass the largest float and become infinite.
        float scaled = v * kTwo64;
        RecipTable(&scaled);
        *x = scaled * kTwo64;
    } else {
        // |x| >= 2^125: the reciprocal is near or below the smallest normal.
        float scaled = v * kTwoMinus64;
        RecipTable(&scaled);
        *x = scaled * kTwoMinus64;
    }
}

void MathFastRecipSqrt(float* x) {
    const float v = *x;
    const uint32_t e = ExponentField(v);
    if (v > 0.0f && e >= 1 && e <= 254) {
        RecipSqrtTable(x);
        return;
    }
    if (std::isnan(v) || v < 0.0f) {
        *x = NAN;
    } else if (v == 0.0f) {
        *x = INFINITY;
    } else if (std::isinf(v)) {
        *x = 0.0f;
    } else {
        float scaled = v * kTwo64; // a subnormal
        RecipSqrtTable(&scaled);
        *x = scaled * kTwo32;
    }
}

void MathFastSqrt(float* x) {
    const float v = *x;
    const uint32_t e = ExponentField(v);
    if (v > 0.0f && e >= 1 && e <= 254) {
        SqrtTable(x);
        return;
    }
    if (v == 0.0f || std::isinf(v) || std::isnan(v)) {
        return; // -0 stays -0, as the square root has it
    }
    if (v < 0.0f) {
        *x = NAN;
    } else {
        float scaled = v * kTwo64; // a subnormal
        SqrtTable(&scaled);
        *x = scaled * kTwoMinus32;
    }
}

const uint32_t* MathGetRecipTable() {
    return s_recipTable.data();
}

const uint32_t* MathGetRecipSqrtTable() {
    return s_recipSqrtTable.data();
}

const uint32_t* MathGetSqrtTable() {
    return s_sqrtTable.data();
}

// ---- vectors -----------------------------------------------------------------
// A zero test on the length rather than on the components' bit patterns: -0.0 and
// vectors whose squared length underflows would otherwise divide by zero.

void MathNormalize(MathVec3* v) {
    MathNormalizeTo(v, *v);
}

void MathNormalize2(MathVec2* v) {
    MathNormalizeTo2(v, *v);
}

void MathNormalizeTo(MathVec3* out, const MathVec3& v) {
    float length = std::sqrt(Dot3(v, v));
    if (length == 0.0f) {
        *out = v;
        return;
    }
    *out = {v.x / length, v.y / length, v.z / length};
}

void MathNormalizeTo2(MathVec2* out, const MathVec2& v) {
    float length = std::sqrt(Dot2(v, v));
    if (length == 0.0f) {
        *out = v;
        return;
    }
    *out = {v.x / length, v.y / length};
}

// When the squared length leaves the normal range (components beyond about 1.8e19
// overflow it, below about 1e-19 it underflows), the vector is first scaled by an
// exact power of two that brings its largest component near 1.
namespace {

// In double: for the smallest subnormals the factor itself passes the float range.
double PowerOfTwoScale(float largest) {
    int exponent = 0;
    std::frexp(largest, &exponent);
    return std::ldexp(1.0, -exponent);
}

bool SquaredLengthOutOfRange(float squared) {
    return !(squared >= 1.17549435e-38f && squared <= 3.40282347e+38f);
}

} // namespace

void MathFastNormalize(MathVec3* v) {
    const MathVec3 copy = *v;
    MathVec3NormalizeTo(v, copy);
}

void MathVec3NormalizeTo(MathVec3* out, const MathVec3& v) {
    float scale = Dot3(v, v);
    MathVec3 w = v;
    if (SquaredLengthOutOfRange(scale)) {
        float largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
        if (largest == 0.0f) {
            *out = v;
            return;
        }
        if (std::isfinite(largest)) {
            const double k = PowerOfTwoScale(largest);
            w = {(float)(v.x * k), (float)(v.y * k), (float)(v.z * k)};
            scale = Dot3(w, w);
        }
    }
    MathFastRecipSqrt(&scale);
    *out = {w.x * scale, w.y * scale, w.z * scale};
}

void MathVec2NormalizeTo(MathVec2* out, const MathVec2& v) {
    float scale = Dot2(v, v);
    MathVec2 w = v;
    if (SquaredLengthOutOfRange(scale)) {
        float largest = std::fmax(std::fabs(v.x), std::fabs(v.y));
        if (largest == 0.0f) {
            *out = v;
            return;
        }
        if (std::isfinite(largest)) {
            const double k = PowerOfTwoScale(largest);
            w = {(float)(v.x * k), (float)(v.y * k)};
            scale = Dot2(w, w);
        }
    }
    MathFastRecipSqrt(&scale);
    *out = {w.x * scale, w.y * scale};
}

void MathVec3Sub(MathVec3* out, const MathVec3& a, const MathVec3& b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void MathVec3Cross(MathVec3* out, const MathVec3& a, const MathVec3& b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void MathVec2Sub(MathVec2* out, const MathVec2& a, const MathVec2& b) {
    *out = {a.x - b.x, a.y - b.y};
}

void MathVec2Add(MathVec2* out, const MathVec2& a, const MathVec2& b) {
    *out = {a.x + b.x, a.y + b.y};
}

void MathVec4Add(MathVec4* out, const MathVec4& a, const MathVec4& b) {
    *out = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

void MathVec3Lerp(MathVec3* out, const MathVec3& a, const MathVec3& b, float t) {
    *out = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

void MathVec3RotateAxis(MathVec3* out, const MathVec3& u, const MathVec3& k, float angle) {
    const float c = cosf(angle);
    const float s = sinf(angle);
    const float along = (k.x * u.x + k.y * u.y + k.z * u.z) * (1.0f - c);
    const MathVec3 cross = {u.y * k.z - u.z * k.y, u.z * k.x - u.x * k.z, u.x * k.y - u.y * k.x};
    *out = {u.x * c + cross.x * s + k.x * along, u.y * c + cross.y * s + k.y * along,
            u.z * c + cross.z * s + k.z * along};
}

float MathMaxFloat(const float* a, const float* b) {
    return *a > *b ? *a : *b;
}

float MathMinFloat(const float* a, const float* b) {
    return *a < *b ? *a : *b;
}

// ---- rectangles ----------------------------------------------------------------

void MathRectFromPosSize(MathRect* out, const MathVec2& position, const MathVec2& size) {
    *out = {position.x, position.y, position.x + size.x, position.y + size.y};
}

bool MathRectIsValid(const MathRect& rect) {
    return rect.right >= rect.left && rect.bottom >= rect.top;
}

void MathRectGetSize(MathVec2* out, const MathRect& rect) {
    ASSERT(MathRectIsValid(rect));
    *out = {rect.right - rect.left, rect.bottom - rect.top};
}

// ---- segments, lines, circles, planes -----------------------------------------

void MathClosestOnSegment(MathVec3* out, const MathVec3& p, const MathVec3& a, const MathVec3& b) {
    MathVec3 ab, ap;
    MathVec3Sub(&ab, b, a);
    MathVec3Sub(&ap, p, a);
    float t = Dot3(ap, ab);
    if (t <= 0.0f) {
        *out = a;
        return;
    }
    float length2 = Dot3(ab, ab);
    if (t >= length2) {
        *out = b;
        return;
    }
    float f = t / length2;
    *out = {a.x + ab.x * f, a.y + ab.y * f, a.z + ab.z * f};
}

float MathDistToSegment2Param(const MathVec2& p, const MathVec2& a, const MathVec2& b, float* t) {
    MathVec2 ab, ap;
    MathVec2Sub(&ab, b, a);
    MathVec2Sub(&ap, p, a);
    float length2 = Dot2(ab, ab);
    // A point-like segment would divide 0 by 0; its closest point is a.
    float f = length2 > 0.0f ? Dot2(ap, ab) / length2 : 0.0f;
    if (f < 0.0f)
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    if (t)
        *t = f;
    MathVec2 d = {p.x - (a.x + f * ab.x), p.y - (a.y + f * ab.y)};
    return Dot2(d, d);
}

float MathDistToSegment2(const MathVec2& p, const MathVec2& a, const MathVec2& b) {
    return MathDistToSegment2Param(p, a, b, nullptr);
}

bool MathIntersectLines2(const MathVec2& p1, const MathVec2& d1, const MathVec2& p2, const MathVec2& d2, float* t,
                         float* u) {
    float det = d2.y * d1.x - d2.x * d1.y;
    if (det == 0.0f)
        return false;
    MathVec2 delta;
    MathVec2Sub(&delta, p1, p2);
    *t = (d2.x * delta.y - d2.y * delta.x) / det;
    *u = (d1.x * delta.y - d1.y * delta.x) / det;
    return true;
}

bool MathIntersectSegments2(const MathVec2& p1, const MathVec2& d1, const MathVec2& p2, const MathVec2& d2) {
    float det = d2.y * d1.x - d2.x * d1.y;
    if (det == 0.0f)
        return false;
    MathVec2 delta;
    MathVec2Sub(&delta, p1, p2);
    float nt = d2.x * delta.y - d2.y * delta.x;
    float nu = d1.x * delta.y - d1.y * delta.x;
    // t = nt / det and u = nu / det lie in [0, 1] without dividing.
    if (det > 0.0f)
        return nt >= 0.0f && nt <= det && nu >= 0.0f && nu <= det;
    return nt <= 0.0f && nt >= det && nu <= 0.0f && nu >= det;
}

bool MathIntersectLineCircle2(const MathCircle& circle, const MathVec2& p, const MathVec2& d, float* t1, float* t2) {
    float a = Dot2(d, d);
    if (a == 0.0f)
        return false;
    MathVec2 pc = {p.x - circle.x, p.y - circle.y};
    float b = 2.0f * Dot2(d, pc);
    float c = Dot2(pc, pc) - circle.radius * circle.radius;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float root = std::sqrt(disc);
    *t1 = (-b - root) / (2.0f * a);
    *t2 = (-b + root) / (2.0f * a);
    return true;
}

bool MathIntersectSegmentCircle2(const MathCircle& circle, const MathVec2& p, const MathVec2& d, float* t1, float* t2) {
    if (!MathIntersectLineCircle2(circle, p, d, t1, t2))
        return false;
    if (*t1 >= 0.0f && *t1 <= 1.0f)
        return true;
    if (*t2 >= 0.0f && *t2 <= 1.0f)
        return true;
    return *t1 < 0.0f && *t2 > 1.0f;
}

void MathPlaneFromPoints(MathPlane* out, const MathVec3& a, const MathVec3& b, const MathVec3& c) {
    MathVec3 cb, ab;
    MathVec3Sub(&cb, c, b);
    MathVec3Sub(&ab, a, b);
    MathVec3 n = {cb.y * ab.z - cb.z * ab.y, cb.z * ab.x - cb.x * ab.z, cb.x * ab.y - cb.y * ab.x};
    // Three points on one line give a zero normal and d = 0 instead of NaNs.
    MathNormalize(&n);
    *out = {n.x, n.y, n.z, -Dot3(n, a)};
}

// ---- smoothing ------------------------------------------------------------------
// No time passed means no change; the formula alone would round value through
// target + (value - target).
//
// A glide ends on its target. In single precision its last steps round back to where
// they began: the value stops some units of the last place short of the target (up
// to about one unit divided by 2 × elapsed / smooth time), at a point that depends
// on the lengths of every step that brought it there. Stepped by frame times, a
// camera or a card at rest would then sit in one of several places from run to run,
// and a screen that holds still would be drawn one of several ways. So a step that
// leaves the value where it was, within kSmoothSettled of the target (relative to
// the target, or absolute below 1), puts it on the target and stops it. The jump is
// far below what any value smoothed here shows; a glide that moves keeps the formula
// bit for bit.

namespace {

constexpr float kSmoothSettled = 1.0f / 4096.0f;

// One component's step; `target` is the component's target.
void SmoothStep(float* value, float* velocity, float target, float omega, float elapsed, float k) {
    const float before = *value;
    const float change = before - target;
    const float temp = (*velocity + omega * change) * elapsed;
    *velocity = (*velocity - omega * temp) * k;
    *value = target + (change + temp) * k;
    const float magnitude = std::fabs(target) > 1.0f ? std::fabs(target) : 1.0f;
    if (*value == before && *value != target && std::fabs(change) <= kSmoothSettled * magnitude) {
        *value = target;
        *velocity = 0.0f;
    }
}

float SmoothFactor(float omega, float elapsed) {
    const float x = omega * elapsed;
    return 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
}

} // namespace

void MathSmoothDamp(MathSmoothDampState* state, float elapsed) {
    if (elapsed == 0.0f)
        return;
    const float omega = 2.0f / state->smoothTime;
    SmoothStep(&state->value, &state->velocity, state->target, omega, elapsed, SmoothFactor(omega, elapsed));
}

void MathSmoothDamp2(MathSmoothDampState2* state, float elapsed) {
    if (elapsed == 0.0f)
        return;
    const float omega = 2.0f / state->smoothTime;
    const float k = SmoothFactor(omega, elapsed);
    SmoothStep(&state->x, &state->velocityX, state->targetX, omega, elapsed, k);
    SmoothStep(&state->y, &state->velocityY, state->targetY, omega, elapsed, k);
}

// ---- smoothing, scaling and rectangle overlap of the post-processing and grid walks --

void MathSmoothDamp3(MathSmoothDampState3* state, float elapsed) {
    for (unsigned i = 0; i < 3; ++i) {
        MathSmoothDampState one = {state->smoothTime, state->value[i], state->target[i], state->velocity[i]};
        MathSmoothDamp(&one, elapsed);
        state->value[i] = one.value;
        state->velocity[i] = one.velocity;
    }
}

void MathLerp2(MathVec2* out, const MathVec2& a, const MathVec2& b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

void MathVec2Scale(MathVec2* out, const MathVec2& v, float factor) {
    *out = {v.x * factor, v.y * factor};
}

void MathRectIntersect(MathRect* out, const MathRect& a, const MathRect& b) {
    *out = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
            a.bottom < b.bottom ? a.bottom : b.bottom};
}
