// GrTransform: the process-wide transform stacks (projection, view, world, texture,
// perturbation) and the kept inverse of the projection.
//
// Guarantees: the top of the kept-inverse stack is the inverse of the projection's
// top after every operation on transform 0 (each elementary operation carries its
// inverse in closed form), and the two stacks are pushed, popped and reverted
// together. No operation allocates, and none reads or writes outside its fixed
// arrays: a reported limit (transform number, push depth, pop count, matrix count)
// refuses the operation and leaves the stacks as they were. Every write to
// transform 0 or 1 drops the current view snapshot.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>

namespace {

// Slot 0 is the base mark that no push writes, so at most 29 pushes can nest.
constexpr unsigned PUSH_COUNT = 30;
// Index 95 is the highest top. Most operations take a fresh entry, so a long run of them without a
// pop, revert or identity can use the stack up.
constexpr unsigned MATRIX_COUNT = 96;
constexpr unsigned INVERSE = GR_TRANSFORMS; // the sixth stack: the projection's inverse
// The near plane as a fraction of the far depth, in the third projected component, which runs from
// 0 at the eye to 1 at the far plane. GrTransformScreenToWorld and GrMatrixToDeviceProjection must
// agree on it, or near points would unproject to the wrong depth.
constexpr float NEAR_W = 1.0f / 1024.0f;

// A matrix stack with a second stack of marks. A push stores no matrix, only the index of the
// current top. Operations therefore write above the innermost mark, so that a later pop or revert
// finds the marked entry as it was.
struct GrTransformStack {
    // marks[m_pushIndex] is the matrix index that was the top at the innermost push; marks[0]
    // stays 0.
    uint32_t marks[PUSH_COUNT];
    uint32_t m_pushIndex;
    GrMatrix matrices[MATRIX_COUNT];
    uint32_t m_matrixIndex;
};

// Process-wide state with no lock in this code. The extra stack at the end is the one INVERSE
// names.
GrTransformStack s_stacks[GR_TRANSFORMS + 1];

// Three rows and flags: an elementary operation or its inverse.
struct Op {
    // The fourth column is the translation; the missing fourth row is taken as 0, 0, 0, 1.
    float r[3][4];
    uint32_t flags;
};

GrMatrix& Top(unsigned stack) {
    return s_stacks[stack].matrices[s_stacks[stack].m_matrixIndex];
}

// Reports a bad number and also returns the verdict, so callers can leave before indexing
// s_stacks. INVERSE equals GR_TRANSFORMS and is refused here, which keeps callers from addressing
// the inverse stack directly.
bool CheckTransform(unsigned transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return transform < GR_TRANSFORMS;
}

// Relies on projection and view having the two lowest transform numbers.
void Changed(unsigned transform) {
    if (transform <= GR_TRANSFORM_VIEW)
        GrViewInvalidate();
}

// True when one more matrix fits above the top of the stack (and of the kept
// inverse for transform 0).
bool RoomAbove(unsigned transform, uint32_t index) {
    // The index is a parameter because identity and pop-inverse write just above a mark, not above
    // the current top.
    bool room = index + 1 != MATRIX_COUNT;
    ASSERTMSG(room, "m_matrixIndex != MATRIX_COUNT");
    return room;
}

// top x op appended; for transform 0 the inverse as inverse-op x inverse top.
void Append(unsigned transform, const Op& op, const Op* inverse) {
    GrTransformStack& stack = s_stacks[transform];
    if (!RoomAbove(transform, stack.m_matrixIndex))
        return;
    // The product goes into the next entry, leaving the old top intact below it. That old top may
    // be the marked entry a pop must restore.
    GrMatrixPostMultiplyRows(&stack.matrices[stack.m_matrixIndex + 1], Top(transform), op.r[0], op.r[1], op.r[2],
                             op.flags);
    ++stack.m_matrixIndex;
    if (transform == GR_TRANSFORM_PROJECTION && inverse) {
        GrTransformStack& inv = s_stacks[INVERSE];
        // The inverse of top x op is inverse op x inverse top, so the new factor goes on the left
        // here but on the right above. op.flags is passed for both products, so it has to describe
        // the inverse as well.
        GrMatrixPreMultiplyRows(&inv.matrices[inv.m_matrixIndex + 1], inverse->r[0], inverse->r[1], inverse->r[2],
                                op.flags, Top(INVERSE));
        ++inv.m_matrixIndex;
    }
    Changed(transform);
}

Op Diag(float x, float y, float z, uint32_t flags) {
    return Op{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}}, flags};
}

// Zero is reported under the caller's text and answered with 0, so a zero scale puts zeros, not
// infinities, into the kept inverse.
float Recip(float v, const char* text) {
    if (v == 0) {
        ErrAssertFailed(text, __FILE__, __LINE__);
        return 0;
    }
    return 1.0f / v;
}

// Compares the sum of two squared differences with 0.0001. Scales (1, 1, 1.005) give 0.000025 and
// count as uniform; (1, 1, 1.02) give 0.0004 and do not. The flag matters later:
// GrTransformPopInverse chooses its inversion by it.
uint32_t Scale3Flags(const float s[3]) {
    const float a = s[0] - s[1], b = s[1] - s[2];
    return a * a + b * b < 0.0001f ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

void CheckScale3(unsigned transform, const float s[3]) {
    ASSERTMSG(s[0] > 0, "scale.x > 0");
    ASSERTMSG(s[1] > 0, "scale.y > 0");
    ASSERTMSG(s[2] > 0, "scale.z > 0");
    ASSERT(transform != GR_TRANSFORM_VIEW);
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalize(float v[3]) {
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out = M (p, w): w = 1 maps a point, w = 0 a direction.
void MapPoint(const GrMatrix& m, float out[3], const float p[3], float w = 1.0f) {
    // The result is gathered first because MapMany passes the same array as input and output;
    // writing out[0] early would spoil the next two rows.
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = m.m[i][0] * p[0] + m.m[i][1] * p[1] + m.m[i][2] * p[2] + m.m[i][3] * w;
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Clearing the struct puts both indices and marks[0] at 0, so entry 0 is at once the first top and
// the base mark. It must then be made the identity, since later products are built on it.
void ResetStack(GrTransformStack* stack) {
    *stack = GrTransformStack{};
    GrMatrixIdentity(&stack->matrices[0]);
}

} // namespace

// Has to run before any other operation here, because until then the base entries are not
// identities.
void GrTransformStartup() {
    for (GrTransformStack& stack : s_stacks)
        ResetStack(&stack);
}

// Points into the stack itself. A later operation can move the top or rewrite this entry in place,
// so a caller that needs the value for longer must copy it.
const GrMatrix* GrTransformGetInverseTop() {
    return &Top(INVERSE);
}

// ---- identity, load, push, pop ----------------------------------------------------------------

namespace {

// Makes the entry just above the innermost push mark the new top; null (reported)
// when it would lie beyond the stack.
GrMatrix* TopAboveMark(unsigned stackIndex) {
    GrTransformStack& stack = s_stacks[stackIndex];
    // With the mark at 3 and the top at 7, entry 4 becomes the top and entries 5 to 7 are dropped.
    // Entry 3 survives for the pop, and the caller must fill entry 4, which still holds old
    // contents.
    const uint32_t base = stack.marks[stack.m_pushIndex];
    if (!RoomAbove(stackIndex, base))
        return nullptr;
    stack.m_matrixIndex = base + 1;
    return &Top(stackIndex);
}

} // namespace

void GrTransformIdentity(unsigned transform) {
    if (!CheckTransform(transform))
        return;
    GrMatrix* top = TopAboveMark(transform);
    if (!top)
        return;
    GrMatrixIdentity(top);
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixIdentity(TopAboveMark(INVERSE)); // the two stacks share their marks
    Changed(transform);
}

void GrTransformLoad(unsigned transform, const GrMatrix& matrix) {
    if (!CheckTransform(transform))
        return;
    if (GrMatrix* top = TopAboveMark(transform))
        *top = matrix;
}

// Returns a pointer into the stack. A bad number gets the world stack's base entry, which stays
// the identity after startup because operations on that stack write above their mark.
const GrMatrix* GrTransformGetTop(unsigned transform) {
    if (!CheckTransform(transform))
        return &s_stacks[GR_TRANSFORM_WORLD].matrices[0];
    return &Top(transform);
}

namespace {

bool PushStack(GrTransformStack& stack) {
    const bool room = stack.m_pushIndex + 1 != PUSH_COUNT;
    ASSERTMSG(room, "m_pushIndex != PUSH_COUNT");
    if (!room)
        return false;
    // The index moves first, so marks[0] is not overwritten. The top itself is unchanged, which is
    // why a push need not drop the view snapshot.
    stack.marks[++stack.m_pushIndex] = stack.m_matrixIndex;
    return true;
}

// A count of 0 is refused as well as one deeper than the pushes made.
bool CanPop(const GrTransformStack& stack, unsigned popCount) {
    ASSERT(popCount);
    ASSERTMSG(stack.m_pushIndex >= popCount, "m_pushIndex >= popCount");
    return popCount && stack.m_pushIndex >= popCount;
}

// Restores the top recorded by the outermost of the popped pushes. With pushes made at tops 3 and
// 5, marks[1] is 3 and marks[2] is 5; popping 2 leaves m_pushIndex 0 and makes marks[1], entry 3,
// the top again.
void PopStack(GrTransformStack& stack, unsigned popCount) {
    stack.m_pushIndex -= popCount;
    stack.m_matrixIndex = stack.marks[stack.m_pushIndex + 1];
}

// Returns to a marked top but keeps that mark in force, unlike a pop. With one push made at 3 and
// the top now 7, a count of 1 writes 7 to marks[2], brings m_pushIndex back to 1 and makes entry 3
// the top. A count of 0 leaves the new mark in place and so acts as a push.
void RevertStack(GrTransformStack& stack, unsigned popCount) {
    stack.marks[++stack.m_pushIndex] = stack.m_matrixIndex;
    stack.m_pushIndex -= popCount;
    stack.m_matrixIndex = stack.marks[stack.m_pushIndex];
}

} // namespace

void GrTransformPush(unsigned transform) {
    if (!CheckTransform(transform))
        return;
    // The inverse is pushed only after the projection's push was accepted, so a refused push
    // cannot leave the two with different depths.
    if (PushStack(s_stacks[transform]) && transform == GR_TRANSFORM_PROJECTION)
        PushStack(s_stacks[INVERSE]);
}

void GrTransformPop(unsigned transform, unsigned popCount) {
    if (!CheckTransform(transform) || !CanPop(s_stacks[transform], popCount))
        return;
    PopStack(s_stacks[transform], popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        PopStack(s_stacks[INVERSE], popCount);
    Changed(transform);
}

void GrTransformRevert(unsigned transform, unsigned popCount) {
    if (!CheckTransform(transform))
        return;
    GrTransformStack& stack = s_stacks[transform];
    // Revert writes one mark above the current depth before it goes down, so it needs a free slot
    // even though the depth usually shrinks. That extra mark also counts, which is why popCount
    // may be one more than the pushes made and then reaches the base entry.
    const bool room = stack.m_pushIndex + 1 != PUSH_COUNT;
    ASSERTMSG(room, "m_pushIndex != PUSH_COUNT");
    ASSERTMSG(stack.m_pushIndex + 1 >= popCount, "m_pushIndex >= popCount");
    if (!room || stack.m_pushIndex + 1 < popCount)
        return;
    RevertStack(stack, popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        RevertStack(s_stacks[INVERSE], popCount);
    Changed(transform);
}

// ---- elementary transforms ------------------------------------------------------------------

void GrTransformTranslate(unsigned transform, const float p[3]) {
    if (!CheckTransform(transform))
        return;
    GrTransformStack& stack = s_stacks[transform];
    // At the mark the top is the value a pop must bring back, so a new entry is needed. Above the
    // mark the top can be changed in place, and a run of translations then uses a single entry.
    const bool atMark = stack.m_matrixIndex == stack.marks[stack.m_pushIndex];
    const float minus[3] = {-p[0], -p[1], -p[2]};
    if (atMark) {
        if (!RoomAbove(transform, stack.m_matrixIndex))
            return;
        GrMatrixTranslateLocal(&stack.matrices[stack.m_matrixIndex + 1], Top(transform), p);
        ++stack.m_matrixIndex;
        if (transform == GR_TRANSFORM_PROJECTION) {
            GrTransformStack& inv = s_stacks[INVERSE];
            // Undoing a local translation means moving by -p after the old inverse, hence the
            // parent-side call with the negated vector.
            GrMatrixTranslateParent(&inv.matrices[inv.m_matrixIndex + 1], minus, Top(INVERSE));
            ++inv.m_matrixIndex;
        }
    } else {
        GrMatrixTranslateLocal(&Top(transform), Top(transform), p);
        if (transform == GR_TRANSFORM_PROJECTION)
            GrMatrixTranslateParent(&Top(INVERSE), minus, Top(INVERSE));
    }
    Changed(transform);
}

void GrTransformRotate(unsigned transform, float angle, const float k[3]) {
    if (transform >= GR_TRANSFORMS)
        return;
    const float magSq = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
    // Allows the axis length to be about 1% off. The matrix below is a pure rotation only for a
    // unit axis, and the transposed inverse depends on that.
    ASSERTMSG(fabsf(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    const float c = cosf(angle), s = sinf(angle), t = 1 - c;
    // A quarter turn about (0, 0, 1) has c = 0, s = 1 and t = 1, giving rows (0, 1, 0), (-1, 0,
    // 0), (0, 0, 1); the point (1, 0, 0) goes to (0, -1, 0).
    const Op op = {{{c + t * k[0] * k[0], t * k[0] * k[1] + s * k[2], t * k[0] * k[2] - s * k[1], 0},
                    {t * k[0] * k[1] - s * k[2], c + t * k[1] * k[1], t * k[1] * k[2] + s * k[0], 0},
                    {t * k[0] * k[2] + s * k[1], t * k[1] * k[2] - s * k[0], c + t * k[2] * k[2], 0}},
                   GR_MATRIX_ROTATION};
    // A rotation's inverse is its transpose. Copying op first brings over the zero fourth column
    // and the flags, so the loop need only swap the 3 x 3 part.
    Op inverse = op;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            inverse.r[r][col] = op.r[col][r];
    Append(transform, op, &inverse);
}

void GrTransformScale(unsigned transform, float scale) {
    if (!CheckTransform(transform))
        return;
    // Texture scales skip the range checks, so zero and negative values pass there without a
    // report.
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    const Op op = Diag(scale, scale, scale, GR_MATRIX_SCALE);
    // Only the projection keeps an inverse. Leaving here avoids the reciprocal, and with it a
    // report for a zero scale on a transform that has no use for it.
    if (transform != GR_TRANSFORM_PROJECTION) {
        Append(transform, op, nullptr);
        return;
    }
    const float r = Recip(scale, "scale");
    const Op inverse = Diag(r, r, r, GR_MATRIX_SCALE);
    Append(transform, op, &inverse);
}

void GrTransformScale3(unsigned transform, const float s[3]) {
    if (!CheckTransform(transform))
        return;
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_PERTURB)
        CheckScale3(transform, s);
    const Op op = Diag(s[0], s[1], s[2], Scale3Flags(s));
    if (transform != GR_TRANSFORM_PROJECTION) {
        Append(transform, op, nullptr);
        return;
    }
    const Op inverse = Diag(Recip(s[0], "scale.x"), Recip(s[1], "scale.y"), Recip(s[2], "scale.z"), op.flags);
    Append(transform, op, &inverse);
}

void GrTransformScaleOffset(unsigned transform, const float s[3], const float p[3]) {
    if (!CheckTransform(transform))
        return;
    if (transform != GR_TRANSFORM_TEXTURE)
        CheckScale3(transform, s);
    // Scales first, then offsets: with s = 2 and p = 6 on an axis, 5 becomes 16.
    const Op op = {{{s[0], 0, 0, p[0]}, {0, s[1], 0, p[1]}, {0, 0, s[2], p[2]}}, Scale3Flags(s)};
    if (transform != GR_TRANSFORM_PROJECTION) {
        Append(transform, op, nullptr);
        return;
    }
    const float rx = Recip(s[0], "scale.x"), ry = Recip(s[1], "scale.y"), rz = Recip(s[2], "scale.z");
    // Solving for the input gives v / s - p / s, so the offset must be divided by the scale too.
    // For s = 2 and p = 6, 16 x 0.5 - 3 gives 5 back.
    const Op inverse = {{{rx, 0, 0, -p[0] * rx}, {0, ry, 0, -p[1] * ry}, {0, 0, rz, -p[2] * rz}}, op.flags};
    Append(transform, op, &inverse);
}

// The first three values of each row are the basis and the fourth is the translation. The rows
// must be orthonormal, because the inverse is formed by transposing them; nothing here checks it.
void GrTransformMultiplyBasis(unsigned transform, const float r0[4], const float r1[4], const float r2[4]) {
    if (!CheckTransform(transform))
        return;
    Op op = {{}, GR_MATRIX_ROTATION};
    for (int c = 0; c < 4; ++c) {
        op.r[0][c] = r0[c];
        op.r[1][c] = r1[c];
        op.r[2][c] = r2[c];
    }
    Op inverse = {{}, GR_MATRIX_ROTATION};
    for (int i = 0; i < 3; ++i) {
        inverse.r[i][0] = r0[i];
        inverse.r[i][1] = r1[i];
        inverse.r[i][2] = r2[i];
        // The translation is turned back by the transposed basis and negated, so element i is
        // minus the dot product of basis column i with (r0[3], r1[3], r2[3]).
        inverse.r[i][3] = -(r0[i] * r0[3] + r1[i] * r1[3] + r2[i] * r2[3]);
    }
    Append(transform, op, &inverse);
}

void GrTransformLookAt(unsigned transform, const float eye[3], const float target[3], const float up[3]) {
    if (transform >= GR_TRANSFORMS)
        return;
    const float upMag = sqrtf(Dot(up, up));
    ASSERTMSG(fabsf(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalize(f);
    float r[3], u[3];
    // The order of the factors sets the handedness. Up (0, 1, 0) and forward (0, 0, 1) give right
    // (1, 0, 0), and forward x right then gives (0, 1, 0). Recomputing u makes it perpendicular to
    // f even when up is tilted.
    Cross(r, up, f);
    Normalize(r);
    Cross(u, f, r);
    Normalize(u);
    // The last column moves the eye to the origin. For an eye at (0, 0, -5) looking at the world
    // origin, -Dot(f, eye) is 5, so the target lands 5 units ahead.
    const Op op = {
        {{r[0], r[1], r[2], -Dot(r, eye)}, {u[0], u[1], u[2], -Dot(u, eye)}, {f[0], f[1], f[2], -Dot(f, eye)}},
        GR_MATRIX_ROTATION};
    // The axes become columns and the eye is the translation, which sends the origin back to the
    // eye.
    const Op inverse = {{{r[0], u[0], f[0], eye[0]}, {r[1], u[1], f[1], eye[1]}, {r[2], u[2], f[2], eye[2]}},
                        GR_MATRIX_ROTATION};
    Append(transform, op, &inverse);
}

void GrTransformOrtho(unsigned transform, const float rect[4], float depth) {
    if (transform >= GR_TRANSFORMS)
        return;
    const float dx = rect[2] - rect[0], dy = rect[3] - rect[1];
    const uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHOGRAPHIC;
    // Maps rect to -1..1 and depth 0..depth to 0..1. For x from 0 to 800, dx is 800 and x' = x /
    // 400 - 1. The width, height and depth must not be zero, since all three are divisors.
    const Op op = {
        {{2 / dx, 0, 0, -(rect[2] + rect[0]) / dx}, {0, 2 / dy, 0, -(rect[3] + rect[1]) / dy}, {0, 0, 1 / depth, 0}},
        flags};
    const Op inverse = {
        {{dx / 2, 0, 0, (rect[2] + rect[0]) / 2}, {0, dy / 2, 0, (rect[3] + rect[1]) / 2}, {0, 0, depth, 0}}, flags};
    Append(transform, op, &inverse);
}

// rect is the cross-section at the far plane, z = depth, not at the near plane. The third row
// gives z / depth, which later serves as the divisor w.
void GrTransformFrustum(unsigned transform, const float rect[4], float depth) {
    if (transform >= GR_TRANSFORMS)
        return;
    ASSERT(transform != GR_TRANSFORM_VIEW);
    const float dx = rect[2] - rect[0], dy = rect[3] - rect[1];
    const float e = 1 / depth;
    // Recentres an off-centre rect. The shift is multiplied by z because the later division by w
    // takes z out again; at z = depth, x = rect[2] comes to exactly 1. A centred rect gives 0 and
    // needs no shear flag.
    const float a = -e * (rect[2] + rect[0]) / dx;
    const float b = -e * (rect[3] + rect[1]) / dy;
    const uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | (a != 0 || b != 0 ? GR_MATRIX_SHEAR : 0u);
    const Op op = {{{2 / dx, 0, a, 0}, {0, 2 / dy, b, 0}, {0, 0, e, 0}}, flags};
    // z' times depth restores z, so the shear term a * z becomes a * depth * z' before it is
    // subtracted and scaled by dx / 2.
    const Op inverse = {{{dx / 2, 0, -a * depth * dx / 2, 0}, {0, dy / 2, -b * depth * dy / 2, 0}, {0, 0, depth, 0}},
                        flags};
    Append(transform, op, &inverse);
}

void GrTransformPerspective(unsigned transform, float angle, float depth, float aspect, EGrPerspectiveType type) {
    if (!CheckTransform(transform))
        return;
    // Half the extent at the far plane along the axis the angle is measured on, matching where
    // GrTransformFrustum expects its rectangle.
    const float h = tanf(angle / 2) * depth;
    float w, hh;
    switch (type) {
        case GR_PERSPECTIVE_HORIZONTAL:
            w = h;
            hh = h / aspect;
            break;
        case GR_PERSPECTIVE_DIAGONAL: {
            // For aspect 4/3 the root is 5/3, so hh is 0.6 h and w is 0.8 h, whose diagonal is h.
            // Above 1.777778 the height stays at the capped value while w still follows the real
            // aspect, so wider screens see more at the sides instead of losing height.
            const float a = aspect < 1.777778f ? aspect : 1.777778f;
            hh = h / sqrtf(a * a + 1);
            w = hh * aspect;
            break;
        }
        // An unknown type is reported and then handled as vertical, so w and hh are set on every
        // path.
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'EGrPerspectiveType'");
            [[fallthrough]];
        case GR_PERSPECTIVE_VERTICAL:
            hh = h;
            w = h * aspect;
            break;
    }
    const float rect[4] = {-w, -hh, w, hh};
    GrTransformFrustum(transform, rect, depth);
}

void GrTransformPerspectiveScreen(unsigned transform, float angle, float depth, EGrPerspectiveType type) {
    const uint32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // A device reporting zero width or height gets a square aspect, which avoids dividing by zero.
    const float aspect = width && height ? (float)width / (float)height : 1.0f;
    GrTransformPerspective(transform, angle, depth, aspect, type);
}

// Types 0, 1 and 2 measure along the diagonal, width and height, whose relative lengths are
// sqrt(aspect^2 + 1), aspect and 1. p is the length for the source type and q for the target. The
// diagonal uses the full aspect, without the cap in GrTransformPerspective.
float GrTransformConvertFov(float angle, float aspect, unsigned fromType, unsigned toType) {
    if (fromType == toType)
        return angle;
    const float diagonal = sqrtf(aspect * aspect + 1);
    float p, q;
    // Packs the pair into one number, from x 3 + to. Any type outside 0..2 gives 9, which no case
    // matches, and so returns the angle unchanged after a report.
    switch (fromType < 3 && toType < 3 ? fromType * 3 + toType : 9) {
        case 0 * 3 + 1:
            p = diagonal, q = aspect;
            break;
        case 0 * 3 + 2:
            p = diagonal, q = 1;
            break;
        case 1 * 3 + 0:
            p = aspect, q = diagonal;
            break;
        case 1 * 3 + 2:
            p = aspect, q = 1;
            break;
        case 2 * 3 + 0:
            p = 1, q = diagonal;
            break;
        case 2 * 3 + 1:
            p = 1, q = aspect;
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'EGrPerspectiveType'");
            return angle;
    }
    // The tangent of the half angle scales by q / p. At aspect 16/9, 90 degrees horizontal gives p
    // = 1.778, q = 1 and about 58.7 degrees vertical. Dividing p by the tangent keeps atan2f well
    // behaved as the angle nears 180 degrees.
    return 2 * atan2f(q, p / tanf(angle / 2));
}

void GrTransformRemapRect(unsigned transform, const float a[4], const float b[4], const float offset[2],
                          const float scale[2], int depthOffset) {
    if (transform >= GR_TRANSFORMS)
        return;
    ASSERT(transform != GR_TRANSFORM_VIEW);
    const float sx = scale[0] * (b[2] - b[0]) / (a[2] - a[0]);
    const float sy = scale[1] * (b[3] - b[1]) / (a[3] - a[1]);
    // The offset plus the distance between the two centres. With a = (-1, -1, 1, 1), b = (0, 0, 4,
    // 4), unit scale and no offset, sx and tx are both 2, so -1 goes to 0 and 1 goes to 4.
    const float tx = offset[0] + ((b[0] + b[2]) - (a[0] + a[2])) * 0.5f;
    const float ty = offset[1] + ((b[1] + b[3]) - (a[1] + a[3])) * 0.5f;
    uint32_t flags = sx == 1 && sy == 1 ? 0u
                     : sx == sy         ? GR_MATRIX_SCALE
                                        : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    Op op, inverse;
    // Puts the shift in the z column so that it grows with depth and stays constant on screen
    // after a division by z. A zero shift takes the plain branch, which avoids setting the shear
    // flag for nothing.
    if (depthOffset && (tx != 0 || ty != 0)) {
        flags |= GR_MATRIX_SHEAR;
        op = Op{{{sx, 0, tx, 0}, {0, sy, ty, 0}, {0, 0, 1, 0}}, flags};
        inverse = Op{{{1 / sx, 0, -tx / sx, 0}, {0, 1 / sy, -ty / sy, 0}, {0, 0, 1, 0}}, flags};
    } else {
        op = Op{{{sx, 0, 0, tx}, {0, sy, 0, ty}, {0, 0, 1, 0}}, flags};
        inverse = Op{{{1 / sx, 0, 0, -tx / sx}, {0, 1 / sy, 0, -ty / sy}, {0, 0, 1, 0}}, flags};
    }
    Append(transform, op, &inverse);
}

// ---- composite operations ----------------------------------------------------------------------

void GrTransformMultiplyInverseView(unsigned transform) {
    if (transform >= GR_TRANSFORMS)
        return;
    const GrMatrix view = Top(GR_TRANSFORM_VIEW);
    GrMatrix inverseView = view;
    // The rigid inversion expects a view without scaling, in line with the scale operations here,
    // which assert that they are not used on the view.
    GrMatrixInvertRigid(&inverseView);
    Op op{{}, view.flags}, inverse{{}, view.flags};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            op.r[r][c] = inverseView.m[r][c];
            // The operation is the view's inverse, so its own inverse is simply the view.
            inverse.r[r][c] = view.m[r][c];
        }
    Append(transform, op, &inverse);
}

void GrTransformPopInverse(unsigned transform) {
    if (!CheckTransform(transform))
        return;
    GrTransformStack& stack = s_stacks[transform];
    if (!CanPop(stack, 1))
        return;
    // The result is written just above the matrix saved by the push, so room is checked there and
    // not above the current top.
    const uint32_t saved = stack.marks[stack.m_pushIndex];
    if (!RoomAbove(transform, saved))
        return;
    // A copy is needed: the current top may be entry saved + 1, the very place the result is
    // written.
    GrMatrix inverse = Top(transform);
    if (inverse.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
        GrMatrixInvert(&inverse);
    else
        GrMatrixInvertRigid(&inverse);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // Left as the operation defines it: projection top times the saved inverse.
        GrTransformStack& inv = s_stacks[INVERSE];
        const uint32_t invSaved = inv.marks[inv.m_pushIndex];
        const GrMatrix top = Top(transform);
        --inv.m_pushIndex;
        GrMatrixMultiply(&inv.matrices[invSaved + 1], top, inv.matrices[invSaved]);
        inv.m_matrixIndex = invSaved + 1;
    }
    --stack.m_pushIndex;
    // The new top is the inverse of the old top times the matrix that was pushed. It sits one
    // above that matrix, which stays unchanged.
    GrMatrixMultiply(&stack.matrices[saved + 1], inverse, stack.matrices[saved]);
    stack.m_matrixIndex = saved + 1;
    Changed(transform);
}

void GrTransformStrip(unsigned transform, uint32_t strip) {
    if (!CheckTransform(transform))
        return;
    const unsigned count = transform == GR_TRANSFORM_PROJECTION ? 2 : 1;
    const unsigned ids[2] = {transform, INVERSE};
    GrTransformStack& stack = s_stacks[transform];
    // Stripping works in place, so at a mark the top is first duplicated; otherwise a later pop
    // would bring back the stripped matrix.
    if (stack.m_matrixIndex == stack.marks[stack.m_pushIndex]) {
        if (!RoomAbove(transform, stack.m_matrixIndex))
            return;
        for (unsigned i = 0; i < count; ++i) {
            GrTransformStack& s = s_stacks[ids[i]];
            s.matrices[s.m_matrixIndex + 1] = s.matrices[s.m_matrixIndex];
            ++s.m_matrixIndex;
        }
    }
    for (unsigned i = 0; i < count; ++i)
        GrMatrixStrip(&Top(ids[i]), strip);
    Changed(transform);
}

// ---- reading transforms ------------------------------------------------------------------------

namespace {

// Points (w = 1) or vectors (w = 0) through the top, or back through its inverse.
void MapMany(unsigned transform, int inverse, unsigned count, float* values, bool points) {
    if (!CheckTransform(transform))
        return;
    const float w = points ? 1.0f : 0.0f;
    for (unsigned i = 0; i < count; ++i) {
        float* p = values + 3 * i;
        // The projection has its inverse at hand, so both directions are a plain multiplication.
        // Other transforms are inverted per point by the helpers below. Projected points are
        // returned without a division by w.
        if (!inverse || transform == GR_TRANSFORM_PROJECTION)
            MapPoint(Top(inverse ? INVERSE : transform), p, p, w);
        else if (points)
            GrMatrixInverseTransformPoint(Top(transform), p, p[0], p[1], p[2]);
        else
            GrMatrixInverseTransformVector(Top(transform), p, p[0], p[1], p[2]);
    }
}

} // namespace

void GrTransformPoints(unsigned transform, int inverse, unsigned count, float* points) {
    MapMany(transform, inverse, count, points, true);
}

void GrTransformVectors(unsigned transform, int inverse, unsigned count, float* vectors) {
    MapMany(transform, inverse, count, vectors, false);
}

void GrTransformProjectPoints(unsigned count, float* points) {
    float d[4][4];
    GrMatrixToDeviceProjection(Top(GR_TRANSFORM_PROJECTION), d);
    for (unsigned i = 0; i < count; ++i) {
        float* p = points + 4 * i;
        float r[4];
        // Multiplies the point as a row vector, matching the transposed device layout. All four
        // sums use the old p, so they go to r before p is overwritten. The division by w is left
        // to the caller.
        for (int c = 0; c < 4; ++c)
            r[c] = p[0] * d[0][c] + p[1] * d[1][c] + p[2] * d[2][c] + p[3] * d[3][c];
        for (int c = 0; c < 4; ++c)
            p[c] = r[c];
    }
}

void GrTransformScreenToWorld(float out[3], float x, float y, int farPlane) {
    const float v = farPlane ? 1.0f : NEAR_W;
    // Undoes the division by w before mapping back: w equals the third component, so x and y are
    // multiplied by the same v. For a frustum of depth 1000, the near point has v = 1/1024 and
    // lands at a view depth of about 0.98.
    const float clip[3] = {x * v, y * v, v};
    float viewPoint[3];
    MapPoint(Top(INVERSE), viewPoint, clip);
    GrMatrixInverseTransformPoint(Top(GR_TRANSFORM_VIEW), out, viewPoint[0], viewPoint[1], viewPoint[2]);
}

void GrTransformScreenToRay(float out[3], float x, float y) {
    const float clip[3] = {x, y, 1};
    float d[3];
    // Zero for w drops the translations, so the result is a direction through the screen position
    // and not a point.
    MapPoint(Top(INVERSE), d, clip, 0.0f);
    GrMatrixInverseTransformVector(Top(GR_TRANSFORM_VIEW), out, d[0], d[1], d[2]);
    // k goes in as the squared length and is used afterwards as the factor that brings out to unit
    // length.
    float k = Dot(out, out);
    MathFastRecipSqrt(&k);
    for (int i = 0; i < 3; ++i)
        out[i] *= k;
}

void GrTransformGetViewTangents(float out[2]) {
    const GrMatrix& p = Top(GR_TRANSFORM_PROJECTION);
    // For a frustum this is (1 / depth) / (2 / dx), or half the far width over the depth: the
    // tangent of half the horizontal angle. A 90 degree view gives 1.
    out[0] = p.m[2][2] / p.m[0][0];
    out[1] = p.m[2][2] / p.m[1][1];
}

// ---- device forms ---------------------------------------------------------------------------------

void GrMatrixToDeviceAffine(const GrMatrix& matrix, float d[4][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            d[c][r] = matrix.m[r][c];
    d[0][3] = d[1][3] = d[2][3] = 0;
    d[3][3] = 1;
}

void GrMatrixToDeviceProjection(const GrMatrix& matrix, float d[4][4]) {
    const float k = 1.0009775161743164f; // 1 + 2^-10 + 2^-20
    const float(*m)[4] = matrix.m;
    for (int i = 0; i < 4; ++i) {
        // Rows and columns swap as in the affine form, but the third row is used twice: it
        // supplies w here and, adjusted below, depth.
        d[i][0] = m[0][i];
        d[i][1] = m[1][i];
        d[i][3] = m[2][i];
    }
    d[0][2] = k * m[2][0];
    d[1][2] = k * m[2][1];
    d[2][2] = k * m[2][2];
    // Depth becomes k x (w - 1/1024) / w, which is 0 at w = 1/1024. At w = 1 the factor k makes up
    // for the subtraction and brings the result to 1 within float precision.
    d[3][2] = k * (m[2][3] - NEAR_W);
    // Scales the whole matrix so that w equals view z. This does not move any projected point,
    // because x, y, z and w change by the same factor.
    if (d[2][3] != 1) {
        ASSERTMSG(d[2][3] != 0, "m[2][3]");
        if (d[2][3] != 0) {
            // Kept in a local because the loop overwrites d[2][3] with 1 partway, and the last row
            // would otherwise stay undivided.
            const float w = d[2][3];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    d[r][c] /= w;
        }
        d[2][3] = 1;
    }
    ASSERTMSG(d[0][3] == 0, "m[0][3] == 0");
    ASSERTMSG(d[1][3] == 0, "m[1][3] == 0");
    ASSERTMSG(d[2][3] == 1, "m[2][3] == 1");
    ASSERTMSG(d[3][3] == 0, "m[3][3] == 0");
}
