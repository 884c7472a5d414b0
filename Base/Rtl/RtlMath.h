// RtlMath: the run-time library's numeric routines.
//
// Float to integer conversions that never touch the FPU's rounding mode (a
// magic-constant addition does the rounding), table-driven approximations of the
// reciprocal, reciprocal square root and square root (relative error below 0.4 %),
// bit positions, and small 2-D and 3-D vector, segment, line, circle, plane and
// rectangle routines with the critically damped smoothing of cameras and interface
// animation. Everything is single precision and computed the same way on every
// run (the build forbids contraction into fused multiply-add and uses SSE
// arithmetic), because recorded games are replayed against these results.
#pragma once

#include <cstdint>

struct MathVec2 {
    float x, y;
};

struct MathVec3 {
    float x, y, z;
};

struct MathVec4 {
    float x, y, z, w;
};

struct MathRect {
    float left, top, right, bottom;
};

// Points p on the plane satisfy n·p + d = 0; n is a unit vector.
struct MathPlane {
    float nx, ny, nz, d;
};

struct MathCircle {
    float x, y, radius;
};

struct MathSmoothDampState {
    float smoothTime;
    float value;
    float target;
    float velocity;
};

struct MathSmoothDampState2 {
    float smoothTime;
    float x, y;
    float targetX, targetY;
    float velocityX, velocityY;
};

struct MathSmoothDampState3 {
    float smoothTime;
    float value[3];
    float target[3];
    float velocity[3];
};

// ---- float to integer --------------------------------------------------------
// Signed forms accept -2,097,151 to 2,097,151; the unsigned forms -0.5 (0 for the
// floor) to 4,194,303. An argument outside its range, NaN included, is an
// assertion failure quoting the bound; the result is then 0.
int MathRoundToInt(float val); // nearest, halves to even
int MathCeilToInt(float val);
int MathFloorToInt(float val);
float MathRound(float val);
float MathCeil(float val);
float MathFloor(float val);
unsigned MathRoundToUnsigned(float val); // nearest, halves to even
unsigned MathCeilToUnsigned(float val);
unsigned MathFloorToUnsigned(float val);

// ---- bits --------------------------------------------------------------------
// Index of the highest / lowest set bit. v must be non-zero (0 gives 0).
unsigned MathHighBitPos(uint32_t v);
unsigned MathLowBitPos(uint32_t v);
// The number of set bits.
inline unsigned MathBitCount(uint32_t v) {
    unsigned n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}
// True for 1, 2, 4, ... (0 is not a power of two).
// 4 to the power n (n < 16).
constexpr uint32_t MathRaise4(unsigned n) {
    return 1u << (2 * n);
}
inline bool MathIsPow2(uint32_t v) {
    return v && !(v & (v - 1));
}

// ---- approximations (the argument is replaced by the result) -----------------
// Within 0.4 % of the exact result for every finite argument of the domain, zero,
// -0 and subnormals included; exact at the edges: 1/±0 = ±inf, 1/±inf = ±0,
// 1/√0 = inf, 1/√inf = 0, √±0 = ±0, √inf = inf; NaN (and, for the roots, a negative
// argument) gives NaN.
void MathFastRecip(float* x);     // ≈ 1/x, sign kept
void MathFastRecipSqrt(float* x); // ≈ 1/√x, x ≥ 0
void MathFastSqrt(float* x);      // ≈ √x, x ≥ 0

// The approximation tables (256 rows each), for tests and tools.
const uint32_t* MathGetRecipTable();
const uint32_t* MathGetRecipSqrtTable();
const uint32_t* MathGetSqrtTable();

// ---- vectors -----------------------------------------------------------------
// Divide by the true length; a vector of length 0 stays unchanged.
void MathNormalize(MathVec3* v);
void MathNormalize2(MathVec2* v);
void MathNormalizeTo(MathVec3* out, const MathVec3& v);
void MathNormalizeTo2(MathVec2* out, const MathVec2& v);
// out = v × MathFastRecipSqrt(v·v), the vector first scaled by a power of two when
// v·v would overflow or underflow; a zero vector stays unchanged.
void MathVec3NormalizeTo(MathVec3* out, const MathVec3& v);
// The same in place: v × MathFastRecipSqrt(v·v); a zero vector stays zero.
void MathFastNormalize(MathVec3* v);
void MathVec2NormalizeTo(MathVec2* out, const MathVec2& v);
void MathVec3Sub(MathVec3* out, const MathVec3& a, const MathVec3& b);
// out = a × b; out may be a or b.
void MathVec3Cross(MathVec3* out, const MathVec3& a, const MathVec3& b);
void MathVec2Sub(MathVec2* out, const MathVec2& a, const MathVec2& b);
void MathVec2Add(MathVec2* out, const MathVec2& a, const MathVec2& b);
void MathVec4Add(MathVec4* out, const MathVec4& a, const MathVec4& b);
void MathVec3Lerp(MathVec3* out, const MathVec3& a, const MathVec3& b, float t);
// The larger / smaller value; on equality the value of b.
float MathMaxFloat(const float* a, const float* b);
float MathMinFloat(const float* a, const float* b);

// ---- rectangles ----------------------------------------------------------------
void MathRectFromPosSize(MathRect* out, const MathVec2& position, const MathVec2& size);
bool MathRectIsValid(const MathRect& rect); // right >= left and bottom >= top
// True when the rectangle holds no point: zero or negative width or height (a NaN
// side counts as empty).
inline bool MathRectIsEmpty(const MathRect& rect) {
    return !(rect.left < rect.right && rect.top < rect.bottom);
}
void MathRectGetSize(MathVec2* out, const MathRect& rect);

// ---- segments, lines, circles, planes -----------------------------------------
// The point of segment a-b closest to p.
void MathClosestOnSegment(MathVec3* out, const MathVec3& p, const MathVec3& a, const MathVec3& b);
// Squared distance from p to segment a-b; the Param form also writes the position
// t in [0, 1] of the closest point. A segment of length 0 counts as the point a.
float MathDistToSegment2(const MathVec2& p, const MathVec2& a, const MathVec2& b);
float MathDistToSegment2Param(const MathVec2& p, const MathVec2& a, const MathVec2& b, float* t);
// Lines p1 + t d1 and p2 + u d2; false when parallel.
bool MathIntersectLines2(const MathVec2& p1, const MathVec2& d1, const MathVec2& p2, const MathVec2& d2, float* t,
                         float* u);
// The same with t and u both in [0, 1].
bool MathIntersectSegments2(const MathVec2& p1, const MathVec2& d1, const MathVec2& p2, const MathVec2& d2);
// Line p + t d against a circle; t1 <= t2. False when it misses or d is zero.
bool MathIntersectLineCircle2(const MathCircle& circle, const MathVec2& p, const MathVec2& d, float* t1, float* t2);
// True when the segment (t in [0, 1]) touches the circle or lies inside it.
bool MathIntersectSegmentCircle2(const MathCircle& circle, const MathVec2& p, const MathVec2& d, float* t1, float* t2);
// Plane through three points (normal (c - b) × (a - b), normalised).
void MathPlaneFromPoints(MathPlane* out, const MathVec3& a, const MathVec3& b, const MathVec3& c);

// ---- smoothing ------------------------------------------------------------------
// Advances value and velocity towards the target over the elapsed time.
void MathSmoothDamp(MathSmoothDampState* state, float elapsed);
void MathSmoothDamp2(MathSmoothDampState2* state, float elapsed);

// ---- smoothing, scaling and rectangle overlap of the post-processing and grid walks --
// The 3-value smoothing is the 1-value form on each component, bit for bit.
void MathSmoothDamp3(MathSmoothDampState3* state, float elapsed);
// out = a + (b - a) × t per component; out may be a or b.
void MathLerp2(MathVec2* out, const MathVec2& a, const MathVec2& b, float t);
void MathVec2Scale(MathVec2* out, const MathVec2& v, float factor);
// out = {larger of the minima, smaller of the maxima}: the overlap of two rectangles
// whose first two fields are the minimum corner; it may be empty (MathRectIsValid
// false). out may be a or b.
void MathRectIntersect(MathRect* out, const MathRect& a, const MathRect& b);
