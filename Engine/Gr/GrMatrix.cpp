// GrMatrix: operations on single 3 x 4 affine matrices: products, inverses, strips,
// classification from axes, inverse mapping without forming the inverse, and the
// plane through three points.
//
// Every operation reads its inputs completely before it writes its output, so the
// output may be one of the inputs. Nothing allocates and nothing keeps state.
#include "Engine/Gr/Gr.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>

namespace {

// Compared with squared row lengths, not lengths. A squared length from 0.99 to 1.01 passes as 1,
// which is a length from about 0.995 to 1.005.
constexpr float CLASSIFY_TOLERANCE = 0.01f;

// out = a x b, both given as three rows of four floats.
void Product(float out[3][4], const float a[3][4], const float b[3][4]) {
    // The result is built in a local because out may be a or b. Writing rows straight into out
    // would change values that later rows still have to read.
    float r[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            r[i][c] = a[i][0] * b[0][c] + a[i][1] * b[1][c] + a[i][2] * b[2][c];
        // The fourth row of both matrices is implied as 0 0 0 1, so a's own translation comes
        // through unchanged. The product applies b to a point first and a second.
        r[i][3] = a[i][0] * b[0][3] + a[i][1] * b[1][3] + a[i][2] * b[2][3] + a[i][3];
    }
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            out[i][c] = r[i][c];
}

void RowsOf(float rows[3][4], const float r0[4], const float r1[4], const float r2[4]) {
    for (int c = 0; c < 4; ++c) {
        rows[0][c] = r0[c];
        rows[1][c] = r1[c];
        rows[2][c] = r2[c];
    }
}

float RowLengthSq(const float row[4]) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

float Column0LengthSq(const GrMatrix& matrix) {
    return matrix.m[0][0] * matrix.m[0][0] + matrix.m[1][0] * matrix.m[1][0] + matrix.m[2][0] * matrix.m[2][0];
}

// The arguments are squared lengths. 1, 1, 1 gives no flag, 4, 4, 4 gives GR_MATRIX_SCALE alone,
// and 4, 4, 9 adds GR_MATRIX_NON_UNIFORM_SCALE. The non-uniform flag is never set without the
// scale flag, which GrMatrixGetMaxScale relies on when it tests the scale flag first.
uint32_t ScaleFlags(float l0, float l1, float l2) {
    if (fabsf(l0 - 1) <= CLASSIFY_TOLERANCE && fabsf(l1 - 1) <= CLASSIFY_TOLERANCE &&
        fabsf(l2 - 1) <= CLASSIFY_TOLERANCE)
        return 0;
    if (fabsf(l0 - l1) > CLASSIFY_TOLERANCE || fabsf(l0 - l2) > CLASSIFY_TOLERANCE)
        return GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    return GR_MATRIX_SCALE;
}

} // namespace

void GrMatrixIdentity(GrMatrix* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = r == c ? 1.0f : 0.0f;
    out->flags = 0;
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b) {
    // The union is conservative: a scale by 2 times a scale by 0.5 still carries the scale flag,
    // although the product has unit rows.
    const uint32_t flags = a.flags | b.flags;
    Product(out->m, a.m, b.m);
    out->flags = flags;
}

void GrMatrixPostMultiplyRows(GrMatrix* out, const GrMatrix& src, const float row0[4], const float row1[4],
                              const float row2[4], uint32_t opFlags) {
    // The rows stand on the right of src, so their transform acts on a point before src does.
    // opFlags is the caller's own description of the rows and is not checked against them.
    float rows[3][4];
    RowsOf(rows, row0, row1, row2);
    const uint32_t flags = src.flags | opFlags;
    Product(out->m, src.m, rows);
    out->flags = flags;
}

void GrMatrixPreMultiplyRows(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4],
                             uint32_t opFlags, const GrMatrix& src) {
    // Here the rows stand on the left, so their transform acts after src.
    float rows[3][4];
    RowsOf(rows, row0, row1, row2);
    const uint32_t flags = src.flags | opFlags;
    Product(out->m, rows, src.m);
    out->flags = flags;
}

// Adds p in the space src maps into, so the rotation and scale of src do not affect it. With a
// scale of 2 and a translation of 10 on x, p = (3, 0, 0) gives 13.
void GrMatrixTranslateParent(GrMatrix* out, const float p[3], const GrMatrix& src) {
    // p may point into out, which the copy of src below would overwrite.
    const float q[3] = {p[0], p[1], p[2]};
    if (out != &src)
        *out = src;
    for (int r = 0; r < 3; ++r)
        out->m[r][3] = src.m[r][3] + q[r];
}

// Moves by p in the space src maps from, so p goes through the 3 x 3 part first. With a scale of 2
// and a translation of 10 on x, p = (3, 0, 0) gives 2 * 3 + 10 = 16.
void GrMatrixTranslateLocal(GrMatrix* out, const GrMatrix& src, const float p[3]) {
    const float q[3] = {p[0], p[1], p[2]};
    float t[3];
    for (int r = 0; r < 3; ++r)
        t[r] = src.m[r][0] * q[0] + src.m[r][1] * q[1] + src.m[r][2] * q[2] + src.m[r][3];
    if (out != &src)
        *out = src;
    for (int r = 0; r < 3; ++r)
        out->m[r][3] = t[r];
}

// For a rotation with one scale s, the inverse of the 3 x 3 part is its transpose divided by s
// squared. The flags stay valid, since the inverse is again a rotation with one scale.
void GrMatrixInvertRigid(GrMatrix* matrix) {
    ASSERTMSG(!(matrix->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
              "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    const float(*m)[4] = matrix->m;
    // One row is enough because all three have the same length here. With a scale of 2 this is 1 /
    // 4, which turns a diagonal entry of 2 into 0.5. Row 0 must not be zero.
    const float w = 1.0f / RowLengthSq(m[0]);
    float r[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c)
            r[i][c] = m[c][i] * w;
        // The new translation is the old one, mapped through the inverted 3 x 3 part and negated.
        r[i][3] = -(m[0][i] * m[0][3] + m[1][i] * m[1][3] + m[2][i] * m[2][3]) * w;
    }
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            matrix->m[i][c] = r[i][c];
}

// Inverts by cofactors over the determinant, so unlike GrMatrixInvertRigid it accepts shear and
// uneven scale. It needs a positive determinant. The flags are not changed on either path.
void GrMatrixInvert(GrMatrix* matrix) {
    float(*m)[4] = matrix->m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // Written as a negated test so that a NaN determinant also ends here. The limit applies to
    // volume: a uniform scale of 0.001 has a determinant of about 1e-9 and so yields the zero
    // matrix.
    if (!(det > 1e-8f)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = 0;
        return;
    }
    const float inv = 1.0f / det;
    float l[3][3];
    l[0][0] = c00 * inv;
    l[1][0] = c01 * inv;
    l[2][0] = c02 * inv;
    l[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    l[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    l[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    l[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    l[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    l[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    // Saved first because the loop overwrites the translation column row by row, while each row
    // needs all three old values.
    const float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r][c] = l[r][c];
        m[r][3] = -(l[r][0] * t[0] + l[r][1] * t[1] + l[r][2] * t[2]);
    }
}

void GrMatrixStrip(GrMatrix* matrix, uint32_t strip) {
    float(*m)[4] = matrix->m;
    if (strip & GR_STRIP_ROTATION) {
        float diag[3] = {1, 1, 1};
        // When scale is kept, the row lengths become the diagonal. A first row of (0, 2, 0)
        // becomes (2, 0, 0). When scale is stripped too, the diagonal stays at 1.
        if (!(strip & GR_STRIP_SCALE))
            for (int r = 0; r < 3; ++r) {
                diag[r] = RowLengthSq(m[r]);
                MathFastSqrt(&diag[r]);
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? diag[r] : 0.0f;
    } else if (strip & GR_STRIP_SCALE) {
        // Dividing each row by its own length removes the scale and keeps the row's direction. A
        // row must not be zero here.
        for (int r = 0; r < 3; ++r) {
            float k = RowLengthSq(m[r]);
            MathFastRecipSqrt(&k);
            for (int c = 0; c < 3; ++c)
                m[r][c] *= k;
        }
    }
    if (strip & GR_STRIP_TRANSLATION)
        for (int r = 0; r < 3; ++r)
            m[r][3] = 0;
    if (strip & GR_STRIP_SCALE)
        matrix->flags &= ~(uint32_t)(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (strip & GR_STRIP_ROTATION)
        matrix->flags &= ~(uint32_t)GR_MATRIX_ROTATION;
}

// Trusts the flags: without GR_MATRIX_SCALE the rows are not looked at, and without the
// non-uniform flag row 0 speaks for all three.
float GrMatrixGetMaxScale(const GrMatrix& matrix) {
    if (!(matrix.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float lengthSq = RowLengthSq(matrix.m[0]);
    if (matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE)
        for (int r = 1; r < 3; ++r) {
            float l = RowLengthSq(matrix.m[r]);
            if (l > lengthSq)
                lengthSq = l;
        }
    // Comparing squared lengths above leaves just one root to take.
    MathFastSqrt(&lengthSq);
    return lengthSq;
}

void GrMatrixFromAxes(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4]) {
    RowsOf(out->m, row0, row1, row2);
    const float(*m)[4] = out->m;
    uint32_t flags = 0;
    // Off-diagonal entries are compared with zero exactly, while the scale test in ScaleFlags has
    // a tolerance.
    if (m[0][1] != 0 || m[0][2] != 0 || m[1][0] != 0 || m[1][2] != 0 || m[2][0] != 0 || m[2][1] != 0)
        flags |= GR_MATRIX_ROTATION;
    flags |= ScaleFlags(RowLengthSq(m[0]), RowLengthSq(m[1]), RowLengthSq(m[2]));
    out->flags = flags;
}

// The third element of u and v is the offset and goes to the translation column. The third row is
// that of the identity, so only u and v decide the scale flags: u = (2, 0, 0.5) with v = (0, 2, 0)
// gives squared lengths 4 and 4 and hence uniform scale.
void GrMatrixFromTexAxes(GrMatrix* out, const float u[3], const float v[3]) {
    const float r0[4] = {u[0], u[1], 0, u[2]};
    const float r1[4] = {v[0], v[1], 0, v[2]};
    const float r2[4] = {0, 0, 1, 0};
    RowsOf(out->m, r0, r1, r2);
    uint32_t flags = 0;
    if (u[1] != 0 || v[0] != 0)
        flags |= GR_MATRIX_ROTATION;
    const float lu = u[0] * u[0] + u[1] * u[1];
    const float lv = v[0] * v[0] + v[1] * v[1];
    if (fabsf(lu - 1) > CLASSIFY_TOLERANCE || fabsf(lv - 1) > CLASSIFY_TOLERANCE)
        flags |= fabsf(lu - lv) > CLASSIFY_TOLERANCE ? GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE : GR_MATRIX_SCALE;
    out->flags = flags;
}

void GrMatrixInverseTransformVector(const GrMatrix& matrix, float out[3], float x, float y, float z) {
    const float(*m)[4] = matrix.m;
    float r[3];
    // Multiplying by the transpose undoes a rotation. It undoes a scale only after the division
    // below.
    for (int c = 0; c < 3; ++c)
        r[c] = m[0][c] * x + m[1][c] * y + m[2][c] * z;
    if (matrix.flags & GR_MATRIX_SCALE) {
        ASSERTMSG(!(matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE), "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
        // With uniform scale the columns are as long as the rows. For a scale of 2, x = 2 becomes
        // 4 above and 4 / 4 = 1 here.
        const float w = Column0LengthSq(matrix);
        for (float& v : r)
            v /= w;
    }
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void GrMatrixInverseTransformPoint(const GrMatrix& matrix, float out[3], float x, float y, float z) {
    // Taking off the translation first leaves a plain vector, since the forward mapping adds it
    // last.
    GrMatrixInverseTransformVector(matrix, out, x - matrix.m[0][3], y - matrix.m[1][3], z - matrix.m[2][3]);
}

// The normal is (c - b) x (a - b), so the order of the points picks the side: a = (1, 0, 0), b =
// (0, 0, 0), c = (0, 1, 0) gives (0, 0, -1), and swapping a and c flips it. The points must not
// lie on one line, as the cross product is then zero.
void GrPlaneFromPoints(float out[4], const float a[3], const float b[3], const float c[3]) {
    const float e1[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const float e2[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float k = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    MathFastRecipSqrt(&k);
    for (float& v : n)
        v *= k;
    // Chosen so that n . p + d is zero for points on the plane. It is computed before out is
    // written because out may overlap a.
    const float d = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
    out[0] = n[0];
    out[1] = n[1];
    out[2] = n[2];
    out[3] = d;
}
