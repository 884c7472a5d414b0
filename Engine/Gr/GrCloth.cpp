// GrCloth: cloth hung on a model. Locked vertices follow bones; the others are
// particles of a position-Verlet simulation at a fixed step of 1/30 s, relaxed by
// distance constraints and pushed out of half cylinders, planes and spheres on bones.
//
// Guarantees: at most one step per update whatever the elapsed time, so the cost does
// not follow the frame rate; the fill interpolates between the two last steps. Values
// from model files (indices, counts, collider types) are checked where they are
// given and refused or dropped with a log line; group and bone indices beyond what the
// model holds at a step are skipped (logged once per cloth), so nothing is ever read
// outside the cloth's or the model's arrays. No allocation happens per step; the fill
// reuses three process-wide scratch arrays that only grow.
#include "Engine/Gr/GrClothLocal.h"

#include "Engine/Gr/GrModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The largest finite float. It starts the running minima and maxima of the bounds, and as the
// upper limit for rest lengths it keeps infinity out.
constexpr float HUGE_VALUE = 3.402823466e+38f;
// Farther than 40 units between two steps, the anchor is taken to have jumped.
constexpr float TELEPORT_DISTANCE_SQ = 1600.0f;
// What 16-bit indices reach: every vertex, and the back copies of a double-sided cloth.
constexpr unsigned MAX_VERTICES = 65536;
constexpr unsigned MAX_GROUPS = 256;
// CheckGroups refuses a group that follows none or more than this many transforms.
constexpr unsigned MAX_GROUP_TRANSFORMS = 4;

// One bit per kind of bad index, kept in the cloth's m_badIndexLogged. The simulation and the fill
// have separate group bits, so each can report once.
enum : uint32_t {
    LOGGED_SUBMODEL = 0x1,
    LOGGED_GROUP = 0x2,
    LOGGED_BONE = 0x4,
    LOGGED_OUTPUT_GROUP = 0x8,
};

// A process-wide switch. At 0 the cloths report no vertices and no indices, updates return at once
// and the fill writes nothing.
uint32_t s_clothEnabled = 1;

// Output positions, output normals and skinned positions of the fill.
TArray<MathVec3> s_scratchPositions;
TArray<MathVec3> s_scratchNormals;
TArray<MathVec3> s_scratchSkinned;

typedef THash<GrClothOutput> OutputTable;
// Raw storage, so that the table is built by GrClothStartup and destroyed by GrClothShutdown
// instead of by static construction. s_outputs is null outside that span, and the functions that
// use the table test it.
alignas(OutputTable) unsigned char s_tableStorage[sizeof(OutputTable)];
OutputTable* s_outputs;

// The attribute lets the compiler check the arguments against the format. Messages are cut at 255
// characters; callers leave out the full stop and line break, which are added here.
void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Refuse(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsgAnsi(LOG_ERROR, "GrCloth: %s.\n", text);
}

// Logs a kind of bad index once for the cloth.
void LogOnce(CIGrCloth* cloth, uint32_t kind, const char* what, unsigned index, unsigned limit) {
    if (cloth->m_badIndexLogged & kind)
        return;
    cloth->m_badIndexLogged |= kind;
    Refuse("%s %u is beyond the model's %u; skipped", what, index, limit);
}

// Matrices are three rows of four with the translation in the last column, so a point takes
// m[r][3] and a direction, in Apply3x3, does not.
MathVec3 Apply(const GrMatrix& m, const MathVec3& p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

MathVec3 Apply3x3(const GrMatrix& m, const MathVec3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

float Dot(const MathVec3& a, const MathVec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MathVec3 Sub(const MathVec3& a, const MathVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// t = 0 gives a and t = 1 gives b; t is not clamped.
MathVec3 Lerp(const MathVec3& a, const MathVec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

MathVec3 Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// The two position buffers trade places (same count and allocation).
void SwapBuffers(TArray<MathVec3>* a, TArray<MathVec3>* b) {
    // No element is copied, so a Data() pointer fetched before the call names the other array's
    // buffer afterwards. Step and UpdateNormals fetch theirs after the swap for that reason.
    std::swap(a->m_data, b->m_data);
    std::swap(a->m_alloc, b->m_alloc);
    std::swap(a->m_count, b->m_count);
}

template <class E>
void SetCountZeroed(TArray<E>* array, unsigned count) {
    ArraySetCountExact(array, count);
    if (count)
        memset((void*)array->Data(), 0, (size_t)count * sizeof(E));
}

// Scales every level, not just the current one, because all levels share the one m_scale;
// otherwise a change of level would bring back lengths for an old scale.
void ScaleRestLengths(CIGrCloth* c, float factor) {
    for (ClothParticleSystem& ps : c->m_cps)
        for (GrClothConstraint& k : ps.m_constraints)
            k.restLength *= factor;
}

// ---- creation ----------------------------------------------------------------------------------

bool CheckGroups(unsigned groupCount, const uint32_t* groupTransformCounts, unsigned transformIndexCount,
                 const uint32_t* transformIndices) {
    // No groups at all counts as a single group, and without a count table each group follows one
    // transform.
    const unsigned groups = groupCount ? groupCount : 1;
    if (groups > MAX_GROUPS) {
        Refuse("%u groups are more than %u; cloth refused", groups, MAX_GROUPS);
        return false;
    }
    const unsigned entries = transformIndexCount > groups ? transformIndexCount : groups;
    uint64_t used = 0;
    for (unsigned g = 0; g < groups; ++g) {
        const uint32_t count = groupTransformCounts ? groupTransformCounts[g] : 1;
        if (count < 1 || count > MAX_GROUP_TRANSFORMS) {
            Refuse("group %u follows %u transforms; cloth refused", g, count);
            return false;
        }
        used += count;
    }
    // The groups' runs lie one after another in the index list, so their sum must fit: counts of
    // 1, 2 and 4 use 7 entries.
    if (used > entries) {
        Refuse("the groups follow %u transforms of %u; cloth refused", (unsigned)used, entries);
        return false;
    }
    for (unsigned i = 0; transformIndices && i < entries; ++i)
        if (transformIndices[i] == 0xFFFFFFFF) {
            Refuse("transform index %u is out of range; cloth refused", i);
            return false;
        }
    return true;
}

bool CheckCreate(unsigned sets, unsigned vertexCount, const void* vertices, unsigned indexCount,
                 const uint16_t* indices, unsigned lockedCount, uint32_t flags) {
    if (sets < 1 || sets > GR_CLOTH_MAX_SETS) {
        Refuse("%u texture coordinate sets (1 to %u); cloth refused", sets, GR_CLOTH_MAX_SETS);
        return false;
    }
    // The back side's copies are numbered from vertexCount upwards, so a double-sided cloth may
    // have 32768 vertices: its last back copy is then 65535, the highest 16-bit index.
    const unsigned limit = flags & GR_CLOTH_DOUBLE_SIDED ? MAX_VERTICES / 2 : MAX_VERTICES;
    if (!vertexCount || vertexCount > limit || !vertices) {
        Refuse("%u vertices (1 to %u); cloth refused", vertexCount, limit);
        return false;
    }
    if (indexCount % 3 || (indexCount && !indices)) {
        Refuse("%u indices are no triangle list; cloth refused", indexCount);
        return false;
    }
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) {
            Refuse("index %u names vertex %u of %u; cloth refused", i, indices[i], vertexCount);
            return false;
        }
    if (lockedCount > vertexCount) {
        Refuse("%u locked vertices of %u; cloth refused", lockedCount, vertexCount);
        return false;
    }
    // Step takes the group of vertex 0 as the anchor. Without locked vertices or the soft-lock
    // flag, GrClothCreate would store no group, and the cloth would have no frame to follow.
    if (!lockedCount && !(flags & GR_CLOTH_SOFT_LOCK)) {
        Refuse("no locked vertex and no group per vertex: no anchor; cloth refused");
        return false;
    }
    return true;
}

// Builds particle set L from v positions read with a stride, and its triangles.
void BuildParticleSet(CIGrCloth* c, unsigned level, unsigned v, unsigned stride, const uint8_t* source,
                      unsigned indexCount, const uint16_t* indices) {
    ClothParticleSystem& ps = c->m_cps[level];
    c->m_lodVertexCount[level] = v;
    ps.m_count = v;
    ArraySetCountExact(&ps.m_positions, v);
    ArraySetCountExact(&ps.m_prevPositions, v);

    TArray<uint16_t>& ib = c->m_ib[level];
    // The front triangles fill the first half of the buffer and the back ones the second;
    // UpdateNormals relies on that split.
    ArrayAssign(&ib, indices, indexCount);
    if (c->m_doubleSided)
        for (unsigned t = 0; t + 2 < indexCount; t += 3) {
            // The back triangle is the front one reversed and moved to the copied vertices, so
            // that it faces the other way: (0, 1, 2) with v = 4 becomes (6, 5, 4).
            ArrayAdd(&ib, (uint16_t)(indices[t + 2] + v));
            ArrayAdd(&ib, (uint16_t)(indices[t + 1] + v));
            ArrayAdd(&ib, (uint16_t)(indices[t] + v));
        }

    for (unsigned i = 0; i < v; ++i)
        memcpy(&ps.m_positions.Data()[i], source + (size_t)i * stride, sizeof(MathVec3));
    // The locked vertices are the first ones of the set. m_numLockedVerts must be set before this
    // runs and must not exceed v, which both callers check.
    ArrayAssign(&ps.m_lockedRest, ps.m_positions.Data(), c->m_numLockedVerts);
    SetCountZeroed(&ps.m_lockedWorld, c->m_numLockedVerts);
    // Verlet takes velocity from the difference of the two buffers, so equal buffers start the
    // particles at rest.
    if (v)
        memcpy(ps.m_prevPositions.Data(), ps.m_positions.Data(), v * sizeof(MathVec3));
}

// ---- simulation --------------------------------------------------------------------------------

void Relax(MathVec3* x, const GrClothConstraint& k) {
    MathVec3& a = x[k.index[0]];
    MathVec3& b = x[k.index[1]];
    const MathVec3 d = Sub(b, a);
    const float rest = k.restLength;
    // With q = d2 + rest2, q / (2 rest) is one Newton step for |d| starting from rest, which saves
    // a square root. The division needs rest above 0; GrClothSetConstraints drops other lengths.
    const float q = Dot(d, d) + rest * rest;
    float recipTwoRest = 2 * rest;
    MathFastRecip(&recipTwoRest);
    const float length = q * recipTwoRest; // |d| estimated in one step, exact when |d| = rest
    float w = q;
    MathFastRecip(&w);
    // w is the reciprocal of the estimated length, so s * d is half the error along the line
    // between the points. For rest 1 and |d| 1.1, length is 1.105, w 0.905 and s 0.0475, which
    // leaves the points about 0.995 apart.
    w = 2 * rest * w;
    // Without the cap, points closing in on each other under a short rest length would be thrown
    // apart: at |d| = 0 and rest 0.1, w would be 20.
    if (w > 1)
        w = 1;
    const float s = 0.5f * (length - rest) * w;
    a.x += s * d.x;
    a.y += s * d.y;
    a.z += s * d.z;
    b.x -= s * d.x;
    b.y -= s * d.y;
    b.z -= s * d.z;
}

// A collider placed by its bone for this step.
struct PlacedCollider {
    uint32_t type;
    MathVec3 centre;
    // Unit length once Step has placed the collider; Collide projects onto it without dividing.
    MathVec3 direction;
    float radius;
};

// Reused by every step; grows to the most colliders a cloth has.
TArray<PlacedCollider> s_placed;

// Moves a point that lies inside the collider outwards and leaves others alone. In the round cases
// a radius of 0 matches no point, since no square is below 0, so the divisions by 2 * r are not
// reached.
void Collide(const PlacedCollider& k, MathVec3* p) {
    const MathVec3& c = k.centre;
    const MathVec3& n = k.direction;
    const float r = k.radius;
    switch (k.type) {
        case GR_CLOTH_COLLIDER_HALF_CYLINDER: {
            const MathVec3 rel = Sub(*p, c);
            const float t = Dot(n, rel);
            // The cylinder has no far end but starts at the centre: a point behind the plane
            // through it is let go.
            if (t < 0)
                return;
            const MathVec3 e = {rel.x - n.x * t, rel.y - n.y * t, rel.z - n.z * t};
            const float e2 = Dot(e, e);
            if (e2 < r * r) {
                // den estimates |e| by the same Newton step as in Relax, so a deep point gets out
                // over several passes: with r = 2, a point 1 from the axis goes to about 1.6, then
                // 1.95. The epsilon guards the division; a point on the axis has no direction to
                // leave by and stays.
                const float den = (r * r + e2) / (2 * r) + GR_CLOTH_EPSILON;
                *p = {c.x + n.x * t + e.x * r / den, c.y + n.y * t + e.y * r / den, c.z + n.z * t + e.z * r / den};
            }
            return;
        }
        case GR_CLOTH_COLLIDER_PLANE: {
            // The side that the direction points to is free. A point behind the plane is moved
            // along the unit normal by its full depth and lands on the plane; the radius plays no
            // part.
            const float np = Dot(n, *p), nc = Dot(n, c);
            if (np < nc) {
                const float push = nc - np;
                p->x += n.x * push;
                p->y += n.y * push;
                p->z += n.z * push;
            }
            return;
        }
        case GR_CLOTH_COLLIDER_SPHERE: {
            const MathVec3 e = Sub(*p, c);
            const float e2 = Dot(e, e);
            if (e2 < r * r) {
                const float den = (e2 + r * r) / (2 * r) + GR_CLOTH_EPSILON;
                *p = {c.x + e.x * r / den, c.y + e.y * r / den, c.z + e.z * r / den};
            }
            return;
        }
        default:
            return; // refused when added
    }
}

// Maps a point into the anchor's frame; an anchor with non-uniform scale takes the
// full inverse, which the rigid inverse cannot stand in for.
MathVec3 IntoAnchorFrame(const GrMatrix& anchor, const GrMatrix& inverse, const MathVec3& p) {
    if (anchor.flags & GR_MATRIX_NON_UNIFORM_SCALE)
        return Apply(inverse, p);
    float out[3];
    GrMatrixInverseTransformPoint(anchor, out, p.x, p.y, p.z);
    return {out[0], out[1], out[2]};
}

// The box of the particles in the anchor's frame: all eight corners of the world box
// are mapped, so the box holds the cloth however the anchor is turned.
void UpdateBounds(CIGrCloth* c, const MathVec3* x, unsigned count) {
    MathVec3 lo = {HUGE_VALUE, HUGE_VALUE, HUGE_VALUE}, hi = {-HUGE_VALUE, -HUGE_VALUE, -HUGE_VALUE};
    for (unsigned i = 0; i < count; ++i) {
        lo = {std::min(lo.x, x[i].x), std::min(lo.y, x[i].y), std::min(lo.z, x[i].z)};
        hi = {std::max(hi.x, x[i].x), std::max(hi.y, x[i].y), std::max(hi.z, x[i].z)};
    }
    // Without particles lo and hi still hold their inverted start values, which must not reach the
    // box.
    if (!count) {
        GrDynResetBounds(c);
        return;
    }
    GrMatrix inverse = c->m_matrix;
    GrMatrixInvert(&inverse);
    float boxLo[3] = {HUGE_VALUE, HUGE_VALUE, HUGE_VALUE}, boxHi[3] = {-HUGE_VALUE, -HUGE_VALUE, -HUGE_VALUE};
    for (unsigned corner = 0; corner < 8; ++corner) {
        // The three low bits of corner choose high or low for x, y and z: corner 5 is (hi.x, lo.y,
        // hi.z).
        const MathVec3 p = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        const MathVec3 q = IntoAnchorFrame(c->m_matrix, inverse, p);
        const float v[3] = {q.x, q.y, q.z};
        for (int a = 0; a < 3; ++a) {
            boxLo[a] = std::min(boxLo[a], v[a]);
            boxHi[a] = std::max(boxHi[a], v[a]);
        }
    }
    GrDynSetBoundsFromBox(c, boxLo, boxHi);
}

// Area-weighted normals of the current level; the back side's triangles add nothing.
void UpdateNormals(CIGrCloth* c, const MathVec3* x) {
    ASSERTMSG(c->m_normals.Count() == c->m_normalsPrev.Count(), "a.Count() == b.Count()");
    // The last step's normals become the previous ones that the fill interpolates from, and the
    // older buffer is cleared and filled anew.
    SwapBuffers(&c->m_normals, &c->m_normalsPrev);
    MathVec3* normals = c->m_normals.Data();
    const unsigned count = c->m_normals.Count();
    if (count)
        memset((void*)normals, 0, count * sizeof(MathVec3));
    const TArray<uint16_t>& ib = c->m_ib[c->m_lodLevel];
    // Reads the front half of the buffer; the back triangles point past the normals array, and the
    // output classes make the back normals by changing the sign.
    const unsigned indices = c->m_doubleSided ? ib.Count() / 2 : ib.Count();
    const uint16_t* idx = ib.Data();
    for (unsigned t = 0; t + 2 < indices; t += 3) {
        const MathVec3 &p0 = x[idx[t]], &p1 = x[idx[t + 1]], &p2 = x[idx[t + 2]];
        MathVec3 n;
        // The cross product is as long as twice the triangle's area, so adding it unscaled weights
        // each vertex normal by area.
        MathVec3Cross(&n, Sub(p1, p0), Sub(p2, p0));
        for (unsigned k = 0; k < 3; ++k) {
            MathVec3& out = normals[idx[t + k]];
            out.x += n.x;
            out.y += n.y;
            out.z += n.z;
        }
    }
    // Without this flag the normals keep their area-dependent length all the way to the vertex
    // buffer.
    if (!(c->m_flags & GR_CLOTH_NORMALIZE))
        return;
    // One Newton step from a bit-trick estimate of 1/sqrt.
    for (unsigned i = 0; i < count; ++i) {
        MathVec3& n = normals[i];
        const float lengthSq = Dot(n, n);
        uint32_t bits;
        memcpy(&bits, &lengthSq, sizeof(bits));
        // For a length of 1 the bits 0x3F800000 give 0x3F800000 again, so y = 1 and the step below
        // keeps it. A zero normal gives a large but finite y, so the product stays zero.
        bits = (0xBE800000u - bits) >> 1;
        float y;
        memcpy(&y, &bits, sizeof(y));
        y = y * (1.47f - 0.47f * lengthSq * y * y);
        n = {n.x * y, n.y * y, n.z * y};
    }
}

// Runs one fixed step in this order: start or teleport, scale, drag, integration, locked targets
// and colliders, relaxation, then bounds and normals. The caller must have checked that the group
// of vertex 0 is below groupCount; accel is changed in place.
void Step(CIGrCloth* c, CIGrModel* model, const GrMatrix* groups, unsigned groupCount, float accel[3], float drag,
          unsigned iterations) {
    const GrMatrix& anchor = groups[c->m_vertGroups.Data()[0]];
    ClothParticleSystem& ps = c->m_cps[c->m_lodLevel];
    const unsigned count = ps.m_count;
    bool atRest = false;

    // Reset: the particles were model-space rest positions until now.
    if (c->m_reset) {
        // Both matrices take the anchor at once, so the teleport test below sees no jump and the
        // drag no velocity.
        c->m_matrix = c->m_matrixPrev = anchor;
        c->m_scale = GrMatrixGetMaxScale(anchor);
        // Rest lengths given before the first step are in model units; from here on they follow
        // the particles into world units.
        if (c->m_scale != 1.0f)
            ScaleRestLengths(c, c->m_scale);
        for (unsigned i = 0; i < count; ++i)
            ps.m_positions.Data()[i] = ps.m_prevPositions.Data()[i] = Apply(anchor, ps.m_positions.Data()[i]);
        c->m_reset = 0;
        atRest = true;
    }

    // Teleport: the cloth goes along and starts at rest.
    const MathVec3 jump = Sub(Translation(anchor), Translation(c->m_matrix));
    // Compares squares: a jump of 41 units gives 1681 and exceeds 1600. Only the anchor's shift is
    // applied to the particles, not its turn.
    if (Dot(jump, jump) > TELEPORT_DISTANCE_SQ) {
        for (unsigned i = 0; i < count; ++i) {
            MathVec3& p = ps.m_positions.Data()[i];
            p = {p.x + jump.x, p.y + jump.y, p.z + jump.z};
            // Equal buffers drop the velocity, so the jump is not carried on as motion.
            ps.m_prevPositions.Data()[i] = p;
        }
        atRest = true;
    }
    // After a reset or jump the previous matrix is the anchor as well, so the fill does not draw
    // the cloth sweeping across the gap.
    c->m_matrixPrev = atRest ? anchor : c->m_matrix;
    c->m_matrix = anchor;

    const float scale = GrMatrixGetMaxScale(anchor);
    // m_scale changes only together with the lengths, so small drifts add up until they pass the
    // epsilon. A scale going from 1 to 2 doubles the lengths.
    if (fabsf(scale - c->m_scale) > GR_CLOTH_EPSILON) {
        ScaleRestLengths(c, scale / c->m_scale);
        c->m_scale = scale;
    }

    // Drag: the acceleration loses the anchor's velocity, divided by the drag divisor.
    const MathVec3 v = Sub(Translation(c->m_matrix), Translation(c->m_matrixPrev));
    // v is the anchor's way during one step, so dividing by the step time gives its velocity.
    // Moving 0.1 along x in 1/30 s with a divisor of 2 adds -1.5 to the x acceleration.
    float speed = Dot(v, v);
    MathFastSqrt(&speed);
    if (speed > GR_CLOTH_EPSILON && !atRest) {
        const float pull = -speed / GR_CLOTH_STEP;
        accel[0] += v.x / speed * pull / drag;
        accel[1] += v.y / speed * pull / drag;
        accel[2] += v.z / speed * pull / drag;
    }

    // Verlet without damping; the new positions overwrite the old ones, then the
    // buffers trade places.
    ASSERTMSG(c->m_vertGroups.Count() >= c->m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    for (unsigned i = 0; i < count; ++i) {
        const MathVec3 x = ps.m_positions.Data()[i];
        MathVec3& prev = ps.m_prevPositions.Data()[i];
        // The previous position carries the velocity: x = 1 with prev = 0.9 and no acceleration
        // gives 1.1. Locked particles move too, but the passes below overwrite them.
        prev = {2 * x.x - prev.x + accel[0] * GR_CLOTH_STEP_SQ, 2 * x.y - prev.y + accel[1] * GR_CLOTH_STEP_SQ,
                2 * x.z - prev.z + accel[2] * GR_CLOTH_STEP_SQ};
    }
    SwapBuffers(&ps.m_positions, &ps.m_prevPositions);
    // Must be fetched after the swap: the new positions are now in m_positions and the ones before
    // the step in m_prevPositions.
    MathVec3* x = ps.m_positions.Data();

    // Locked targets; a group the model does not hold pins the vertex to the anchor.
    const unsigned locked = c->m_numLockedVerts;
    for (unsigned k = 0; k < locked; ++k) {
        const uint32_t g = c->m_vertGroups.Data()[k];
        if (g >= groupCount)
            LogOnce(c, LOGGED_GROUP, "group index", g, groupCount);
        // The rest positions are in model space, so the group's matrix alone gives the world
        // target.
        ps.m_lockedWorld.Data()[k] = Apply(g < groupCount ? groups[g] : anchor, ps.m_lockedRest.Data()[k]);
    }

    // The colliders placed by their bones once per step (the bones do not move
    // between iterations).
    const unsigned worlds = GrCombinerGetWorldCount(&model->m_combiner);
    // The array never shrinks and may be longer than this cloth's list, so active, not its count,
    // bounds the loops below.
    if (s_placed.Count() < c->m_colliders.Count())
        ArraySetCount(&s_placed, c->m_colliders.Count());
    PlacedCollider* colliders = s_placed.Data();
    unsigned active = 0;
    for (const GrClothCollider& k : c->m_colliders) {
        // The bone was not checked when the collider was added, since no model was known then; a
        // model with too few bones loses this collider for the step.
        if (k.bone >= worlds) {
            LogOnce(c, LOGGED_BONE, "collider bone", k.bone, worlds);
            continue;
        }
        const GrMatrix& bone = *IGrModelGetWorldMatrix(model, k.bone);
        PlacedCollider& out = colliders[active++];
        out.type = k.type;
        out.centre = Apply(bone, {k.point[0], k.point[1], k.point[2]});
        out.direction = Apply3x3(bone, {k.axis[0], k.axis[1], k.axis[2]});
        // A scaled bone stretches the axis, and one given from outside need not have unit length,
        // so it is normalised here; the radius takes the bone's largest scale.
        float inv = Dot(out.direction, out.direction);
        MathFastRecipSqrt(&inv);
        out.direction = {out.direction.x * inv, out.direction.y * inv, out.direction.z * inv};
        out.radius = k.radius * GrMatrixGetMaxScale(bone);
    }

    // Each pass corrects the points in place, constraints first and colliders after, so a collider
    // has the last word over the free points. More passes bring both closer to being met together.
    for (unsigned pass = 0; pass < iterations; ++pass) {
        for (const GrClothConstraint& k : ps.m_constraints)
            Relax(x, k);
        for (unsigned j = 0; j < active; ++j)
            for (unsigned i = locked; i < count; ++i)
                Collide(colliders[j], &x[i]);
        // Pinning comes last in the pass, so the next one relaxes the free points against exact
        // anchors and none ends with a locked vertex pulled away. The collider loop starts at
        // locked because of this.
        if (locked)
            memcpy(x, ps.m_lockedWorld.Data(), locked * sizeof(MathVec3));
    }
    // The corrections made by the passes would otherwise count as velocity in the next step and
    // make a freshly placed cloth jerk.
    if (atRest && count)
        memcpy(ps.m_prevPositions.Data(), x, count * sizeof(MathVec3));

    UpdateBounds(c, x, count);
    UpdateNormals(c, x);
}

// ---- vertex outputs ----------------------------------------------------------------------------

uint32_t OutputHash(uint32_t setCount, uint32_t backSide) {
    // Different outputs can share a hash, as two sets in front and one set behind both give 2;
    // OutputEqual compares both fields and tells them apart.
    return backSide ? setCount << 1 : setCount;
}

// The key holds the set count in its low 32 bits and the side in its high 32, as GrClothOutputFind
// packs it.
bool OutputEqual(const GrClothOutput* output, const uint64_t& key) {
    return output->m_setCount == (uint32_t)key && output->m_backSide == (uint32_t)(key >> 32);
}

template <unsigned SETS, bool BACK>
class Output final : public GrClothOutput {
public:
    Output() : GrClothOutput(SETS, BACK ? 1 : 0) {}
    // Writes position, normal and SETS pairs of coordinates, 24 + 8 * SETS bytes a vertex, which
    // must match the cloth's m_vertexSize: 40 bytes for two sets. The back version differs in the
    // sign of the normal alone.
    void Convert(void* dest, const MathVec3* positions, const MathVec3* normals, const float* uvs,
                 unsigned count) const override {
        uint8_t* out = (uint8_t*)dest;
        const float sign = BACK ? -1.0f : 1.0f;
        for (unsigned i = 0; i < count; ++i) {
            const float n[3] = {normals[i].x * sign, normals[i].y * sign, normals[i].z * sign};
            memcpy(out, &positions[i], 12);
            memcpy(out + 12, n, 12);
            memcpy(out + 24, uvs + (size_t)i * SETS * 2, SETS * 8);
            out += 24 + SETS * 8;
        }
    }
};

GrClothOutput* s_registered[8];

} // namespace

// ---- the output table --------------------------------------------------------------------------

GrClothOutput::GrClothOutput(uint32_t setCount, uint32_t backSide) : m_setCount(setCount), m_backSide(backSide) {
    // The link must be initialised before Add. An output made without a table stays unlinked, and
    // the destructor tests for that before removing it.
    HashLinkInit(&m_link);
    ASSERT(s_outputs);
    if (s_outputs)
        s_outputs->Add(this, OutputHash(setCount, backSide));
}

GrClothOutput::~GrClothOutput() {
    if (s_outputs && m_link.m_linkToFull.IsLinked())
        s_outputs->Remove(this);
}

const GrClothOutput* GrClothOutputFind(uint32_t setCount, uint32_t backSide) {
    if (!s_outputs)
        return nullptr;
    // Answers null for a pair that has no output, such as five sets with the table as
    // GrClothStartup fills it.
    const THashKeyVal<uint64_t> key{(uint64_t)setCount | (uint64_t)backSide << 32, OutputHash(setCount, backSide)};
    return s_outputs->Find(key, OutputEqual);
}

unsigned GrClothGetScratchCount() {
    return s_scratchPositions.Count();
}

void GrClothStartup() {
    if (s_outputs)
        return;
// The output has a virtual table but no virtual base, so the link's offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    s_outputs = new (s_tableStorage) OutputTable(HASH_OFFSET(GrClothOutput, m_link));
#pragma GCC diagnostic pop
    // The constructors enter the outputs into the table, so it has to exist first.
    s_registered[0] = new Output<1, false>;
    s_registered[1] = new Output<2, false>;
    s_registered[2] = new Output<3, false>;
    s_registered[3] = new Output<4, false>;
    s_registered[4] = new Output<1, true>;
    s_registered[5] = new Output<2, true>;
    s_registered[6] = new Output<3, true>;
    s_registered[7] = new Output<4, true>;
}

void GrClothShutdown() {
    ArrayClear(&s_placed);
    ArrayClear(&s_scratchPositions);
    ArrayClear(&s_scratchNormals);
    ArrayClear(&s_scratchSkinned);
    if (!s_outputs)
        return;
    // The outputs go before the table because their destructors remove them from it.
    for (unsigned i = 8; i-- > 0;) {
        delete s_registered[i];
        s_registered[i] = nullptr;
    }
    HashDestroy(s_outputs);
    // The storage is static, so the destructor is called by hand; clearing the pointer afterwards
    // lets a later start-up build the table again.
    s_outputs->~OutputTable();
    s_outputs = nullptr;
}

// ---- the object --------------------------------------------------------------------------------

CIGrCloth* IGrClothDeref(HGrCloth cloth) {
    CIGrIdObject* ptr = GrIdDerefHandle(cloth, GR_KEY_GEOMETRY, DDI_KIND_DYNASET);
    // Passing the kind test does not prove that the object is a cloth, so the cast settles it;
    // callers must expect null.
    return ptr && ptr->m_type == DDI_KIND_DYNASET ? dynamic_cast<CIGrCloth*>(ptr) : nullptr;
}

uint32_t CIGrCloth::GetIndexCount() {
    return s_clothEnabled ? m_ib[m_lodLevel].Count() : 0;
}

uint32_t CIGrCloth::GetVertexCount() {
    if (!s_clothEnabled)
        return 0;
    // The back copies are counted here, whereas GetIndexCount needs no factor because m_ib already
    // holds the back triangles.
    return m_doubleSided ? m_lodVertexCount[m_lodLevel] * 2 : m_lodVertexCount[m_lodLevel];
}

// The first lockedCount vertices are the locked ones, and positions are in model space. The
// arguments are checked before anything is allocated, so a refusal returns null and leaves nothing
// to free.
HGrCloth GrClothCreate(unsigned texCoordSets, unsigned vertexCount, const void* vertices, unsigned indexCount,
                       const uint16_t* indices, unsigned lockedCount, const uint32_t* groupIndices, unsigned groupCount,
                       const uint32_t* groupTransformCounts, unsigned transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags) {
    if (!CheckCreate(texCoordSets, vertexCount, vertices, indexCount, indices, lockedCount, flags) ||
        !CheckGroups(groupCount, groupTransformCounts, transformIndexCount, transformIndices))
        return nullptr;

    CIGrCloth* c = new CIGrCloth;
    GrDynBaseInit(c, 0);
    GrDynBaseInitGroups(c, groupCount, groupTransformCounts, transformIndexCount, transformIndices);

    const unsigned n = texCoordSets;
    // The input has no normals: with two coordinate sets a vertex takes 28 bytes here and 40 in
    // the output.
    const unsigned stride = 12 + 8 * n;
    const uint8_t* source = (const uint8_t*)vertices;
    c->m_uvSetCount = n;
    c->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(n);
    c->m_vertexSize = 24 + 8 * n;
    c->m_doubleSided = flags & GR_CLOTH_DOUBLE_SIDED ? 1 : 0;
    c->m_flags = flags;
    // Makes the first step place the particles in the world, even when that update brings no
    // elapsed time.
    c->m_reset = 1;
    c->m_numLodLevels = 1;
    c->m_numLockedVerts = lockedCount;
    GrMatrixIdentity(&c->m_matrix);
    GrMatrixIdentity(&c->m_matrixPrev);

    // Kept for every vertex, since a soft lock skins the free ones from here too; the particles
    // themselves leave model space at the first step.
    ArraySetCountExact(&c->m_restPositions, vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i)
        memcpy(&c->m_restPositions.Data()[i], source + (size_t)i * stride, sizeof(MathVec3));

    // A soft lock needs a group for each vertex, a plain cloth for the locked ones alone. This is
    // why GrClothSetSoftLock refuses a cloth that stored too few.
    const unsigned groupEntries = flags & GR_CLOTH_SOFT_LOCK ? vertexCount : lockedCount;
    if (groupIndices)
        ArrayAssign(&c->m_vertGroups, groupIndices, groupEntries);
    else
        SetCountZeroed(&c->m_vertGroups, groupEntries);

    ArraySetCountExact(&c->m_uvs, vertexCount * n * 2);
    for (unsigned i = 0; i < vertexCount; ++i)
        memcpy(c->m_uvs.Data() + (size_t)i * n * 2, source + (size_t)i * stride + 12, n * 8);

    SetCountZeroed(&c->m_normals, vertexCount);
    SetCountZeroed(&c->m_normalsPrev, vertexCount);
    BuildParticleSet(c, 0, vertexCount, stride, source, indexCount, indices);
    return (HGrCloth)GrHandleCreate(c, "HGrCloth", GR_KEY_GEOMETRY);
}

void GrClothSetConstraints(HGrCloth cloth, unsigned lodLevel, unsigned count, const uint16_t* pairs,
                           const float* restLengths) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c)
        return;
    if (lodLevel >= c->m_numLodLevels) {
        Refuse("constraints for level %u of %u; refused", lodLevel, c->m_numLodLevels);
        return;
    }
    if (count && (!pairs || !restLengths)) {
        Refuse("%u constraints without their pairs or lengths; refused", count);
        return;
    }
    ClothParticleSystem& ps = c->m_cps[lodLevel];
    // The new list replaces the old one, so a call with count 0 removes all constraints of the
    // level.
    ArrayClear(&ps.m_constraints);
    unsigned dropped = 0;
    for (unsigned i = 0; i < count; ++i) {
        const GrClothConstraint k = {{pairs[2 * i], pairs[2 * i + 1]}, restLengths[i]};
        // A length of 0 (or none at all) would turn the relaxation's estimate infinite.
        if (k.index[0] >= ps.m_count || k.index[1] >= ps.m_count || !(k.restLength > 0) ||
            !(k.restLength <= HUGE_VALUE)) {
            ++dropped;
            continue;
        }
        ArrayAdd(&ps.m_constraints, k);
    }
    if (dropped)
        Refuse("%u of %u constraints of level %u name no vertex of %u or have no length; dropped", dropped, count,
               lodLevel, ps.m_count);
    // Relax moves points in place, so the order affects the result. Sorting by first and then
    // second index fixes it; repeated pairs keep the order they came in.
    std::stable_sort(ps.m_constraints.begin(), ps.m_constraints.end(),
                     [](const GrClothConstraint& a, const GrClothConstraint& b) {
                         return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
                     });
}

void GrClothSetLodData(HGrCloth cloth, unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                       const float* weights, const uint16_t* weightIndices) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c)
        return;
    const unsigned full = c->m_cps[0].GetPositionCount();
    if (c->m_numLodLevels != 1) {
        Refuse("a second level of detail; refused");
        return;
    }
    // Going back to level 0 rebuilds the vertices level 1 lacks from level 1's own, so a
    // level without vertices has nothing to rebuild them from.
    if (!vertexCount || vertexCount < c->m_numLockedVerts || vertexCount > full) {
        Refuse("level 1 of %u vertices with %u locked and %u at level 0; refused", vertexCount, c->m_numLockedVerts,
               full);
        return;
    }
    // Level 1 uses the first vertexCount vertices of level 0, and each one beyond has three
    // weights and indices: 100 vertices cut to 60 need 120 of each.
    const unsigned extra = full - vertexCount;
    if ((extra && (!weights || !weightIndices)) || (indexCount && !indices)) {
        Refuse("level 1 without its indices or weights; refused");
        return;
    }

    // A weight naming a vertex level 1 lacks leaves nothing to rebuild that vertex from:
    // the level is refused, as a cut record is.
    for (unsigned i = 0; i < 3 * extra; ++i)
        if (weightIndices[i] >= vertexCount) {
            Refuse("level 1 weight %u names vertex %u of %u; refused", i, weightIndices[i], vertexCount);
            return;
        }

    // Whole triangles within level 1's vertices only.
    TArray<uint16_t> kept;
    unsigned dropped = 0;
    for (unsigned t = 0; t + 2 < indexCount; t += 3) {
        if (indices[t] < vertexCount && indices[t + 1] < vertexCount && indices[t + 2] < vertexCount)
            ArrayAppend(&kept, indices + t, 3);
        else
            ++dropped;
    }
    if (dropped || indexCount % 3)
        Refuse("%u triangles of level 1 name no vertex of %u; dropped", dropped + (indexCount % 3 ? 1 : 0),
               vertexCount);

    ArraySetCountExact(&c->m_lodWeights, extra);
    for (unsigned e = 0; e < extra; ++e) {
        GrClothLodWeight& w = c->m_lodWeights.Data()[e];
        for (unsigned j = 0; j < 3; ++j) {
            w.index[j] = weightIndices[3 * e + j];
            w.weight[j] = weights[3 * e + j];
        }
    }

    // Level 1 starts from level 0's current positions (copied: building frees nothing
    // of level 0, but the source must stay put while it is read).
    TArray<MathVec3> source;
    ArrayAssign(&source, c->m_cps[0].m_positions.Data(), vertexCount);
    BuildParticleSet(c, 1, vertexCount, sizeof(MathVec3), (const uint8_t*)source.Data(), kept.Count(), kept.Data());
    // Raised last, so a refused call leaves a cloth with one level, and GrClothSetLod and
    // GrClothSetConstraints do not reach level 1 before it is built.
    c->m_numLodLevels = 2;
}

void GrClothAddCollider(HGrCloth cloth, unsigned type, unsigned boneIndex, const float point[3], const float axis[3],
                        float radius) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c)
        return;
    if (type > GR_CLOTH_COLLIDER_SPHERE || !point || !axis) {
        Refuse("collider of type %u; refused", type);
        return;
    }
    // Point, axis and radius are in the bone's space; Step places them anew each time.
    GrClothCollider k = {type, boneIndex, {point[0], point[1], point[2]}, {axis[0], axis[1], axis[2]}, radius};
    ArrayAdd(&c->m_colliders, k);
}

void GrClothSetSoftLock(HGrCloth cloth, unsigned count, const float* weights) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c)
        return;
    const unsigned full = c->m_cps[0].GetPositionCount();
    if (c->m_vertGroups.Count() < full) {
        Refuse("soft lock on a cloth with groups for its %u locked vertices only; refused", c->m_numLockedVerts);
        return;
    }
    // Weights are given for the free vertices alone: 100 vertices with 10 locked take 90. Weight 0
    // leaves a vertex simulated and 1 puts it on its skinned position.
    if (count != full - c->m_numLockedVerts || (count && !weights)) {
        Refuse("%u soft-lock weights for %u free vertices; refused", count, full - c->m_numLockedVerts);
        return;
    }
    ArrayAssign(&c->m_softLock, weights, count);
    c->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothSetLod(HGrCloth cloth, unsigned level) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c)
        return;
    // A level beyond the last is lowered to the last, so a cloth without level 1 stays at 0.
    const unsigned newLod = std::min(level, c->m_numLodLevels - 1);
    if (newLod == c->m_lodLevel)
        return;
    ClothParticleSystem& from = c->m_cps[c->m_lodLevel];
    ClothParticleSystem& to = c->m_cps[newLod];
    // With the timer at 0 the next update that brings time runs a step, and until then the fill
    // shows the latest positions.
    c->m_stepTime = 0;
    const unsigned oldCount = from.m_count, newCount = to.m_count;
    const unsigned normalsKept = std::min(c->m_normals.Count(), newCount);
    ArraySetCountExact(&c->m_normals, newCount);
    ArraySetCountExact(&c->m_normalsPrev, newCount);
    for (unsigned i = normalsKept; i < newCount; ++i)
        c->m_normals.Data()[i] = c->m_normalsPrev.Data()[i] = MathVec3{0, 0, 0};
    const unsigned copied = std::min(oldCount, newCount);
    if (copied) {
        // Both buffers are copied, so the shared vertices keep their velocity across the change.
        memcpy(to.m_positions.Data(), from.m_positions.Data(), copied * sizeof(MathVec3));
        memcpy(to.m_prevPositions.Data(), from.m_prevPositions.Data(), copied * sizeof(MathVec3));
    }
    if (newCount > oldCount) {
        ASSERTMSG(newLod == 0 && c->m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        const MathVec3* p = from.m_positions.Data();
        for (unsigned i = oldCount; i < newCount; ++i) {
            const unsigned e = i - oldCount;
            if (e >= c->m_lodWeights.Count())
                break;
            const GrClothLodWeight& w = c->m_lodWeights.Data()[e];
            const MathVec3 &a = p[w.index[0]], &b = p[w.index[1]], &d = p[w.index[2]];
            // The weighted sum of three level 1 vertices: weights 0.5, 0.25 and 0.25 on x = 0, 4
            // and 8 give 3. The result goes into both buffers, so these vertices start at rest.
            const MathVec3 rebuilt = {w.weight[0] * a.x + w.weight[1] * b.x + w.weight[2] * d.x,
                                      w.weight[0] * a.y + w.weight[1] * b.y + w.weight[2] * d.y,
                                      w.weight[0] * a.z + w.weight[1] * b.z + w.weight[2] * d.z};
            to.m_positions.Data()[i] = to.m_prevPositions.Data()[i] = rebuilt;
        }
    }
    c->m_lodLevel = newLod;
}

void GrClothEnable(int on) {
    s_clothEnabled = on ? 1 : 0;
}

void GrClothUpdate(HGrCloth cloth, float elapsed, unsigned iterations, HGrModel model, unsigned submodel,
                   const float acceleration[3], float dragDivisor) {
    CIGrCloth* c = IGrClothDeref(cloth);
    if (!c || !s_clothEnabled || (elapsed < GR_CLOTH_EPSILON && !c->m_reset))
        return;
    // The timer counts down to the next step. From 1/30 s, a frame of 1/60 s leaves 1/60 and
    // returns, and the next reaches 0 and steps.
    c->m_stepTime -= elapsed;
    if (c->m_stepTime > 0)
        return;
    c->m_stepTime += GR_CLOTH_STEP;
    // Time beyond one step is dropped: after a frame of 0.1 s the timer would be about -0.067 and
    // is set to 0.
    if (c->m_stepTime < 0)
        c->m_stepTime = 0;
    const float drag = dragDivisor == 0 ? GR_CLOTH_EPSILON : dragDivisor;

    CIGrModel* m = IGrModelDeref(model);
    if (!m)
        return;
    c->m_modelTag = IGrModelGetTag(m);
    if (submodel >= m->m_submodel.Count()) {
        LogOnce(c, LOGGED_SUBMODEL, "submodel", submodel, m->m_submodel.Count());
        return;
    }
    unsigned groupCount = 0;
    const GrMatrix* groups = GrModelGetCombinedMatrices(m, submodel, &groupCount);
    ASSERTMSG(c->m_vertGroups.Count(), "index < m_count");
    const uint32_t anchor = c->m_vertGroups.Count() ? c->m_vertGroups.Data()[0] : 0;
    if (!groups || anchor >= groupCount) {
        LogOnce(c, LOGGED_GROUP, "group index", anchor, groupCount);
        return;
    }
    float accel[3] = {0, 0, 0};
    // Copied because Step adds the drag to it; null means no acceleration.
    if (acceleration)
        memcpy(accel, acceleration, sizeof(accel));
    Step(c, m, groups, groupCount, accel, drag, iterations);
}

// ---- the fill ----------------------------------------------------------------------------------

void CIGrCloth::OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                               uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                               uint32_t* transformed, uint32_t extra) {
    *transformed = 1;
    if (!s_clothEnabled)
        return; // both counts were 0
    const unsigned v = m_lodVertexCount[m_lodLevel];
    const TArray<uint16_t>& ib = m_ib[m_lodLevel];
    ASSERTMSG(destFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERTMSG(indexCount == ib.Count(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERTMSG(v <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERTMSG(v == m_normals.Count() && v == m_normalsPrev.Count(),
              "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    // Never more than the back end's buffers hold, never another layout.
    if (destFvf != m_fvf || indexCount < ib.Count() || vertexCount < (m_doubleSided ? 2 * v : v) || !matrices ||
        v > m_restPositions.Count() || v != m_normals.Count() || v != m_normalsPrev.Count())
        return;

    // Just after a step the timer is full and t = 0 shows the previous state; as it runs down to
    // 0, t reaches 1 and the latest one. A timer of 1/60 s gives 0.5.
    const float t = 1 - m_stepTime / GR_CLOTH_STEP;
    GrMatrix interpolated;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            interpolated.m[r][k] = m_matrixPrev.m[r][k] + (m_matrix.m[r][k] - m_matrixPrev.m[r][k]) * t;
    interpolated.flags = m_matrixPrev.flags | m_matrix.flags;
    GrMatrixInvert(&interpolated);
    GrMatrix o;
    // Takes a world-space particle back into the anchor's frame and on through matrices[0]. The
    // anchor is interpolated by the same t as the particles, so the two stay together between
    // steps.
    GrMatrixMultiply(&o, matrices[0], interpolated);

    // One count stands for all three arrays, so they must grow together.
    if (s_scratchPositions.Count() < v) {
        ArraySetCount(&s_scratchPositions, v);
        ArraySetCount(&s_scratchNormals, v);
        ArraySetCount(&s_scratchSkinned, v);
    }
    MathVec3* out = s_scratchPositions.Data();
    MathVec3* normals = s_scratchNormals.Data();
    MathVec3* skinned = s_scratchSkinned.Data();
    const ClothParticleSystem& ps = m_cps[m_lodLevel];
    const MathVec3* x = ps.m_positions.Data();
    const MathVec3* xp = ps.m_prevPositions.Data();
    const uint32_t* groups = m_vertGroups.Data();

    ASSERTMSG(m_vertGroups.Count() >= m_numLockedVerts, "m_vertGroups.Count() >= m_numLockedVerts");
    const unsigned locked = std::min(m_numLockedVerts, v);
    // Soft lock needs a group and a weight for every free vertex; without the weights
    // the free vertices are simulated only.
    const bool softLock = (m_flags & GR_CLOTH_SOFT_LOCK) && m_vertGroups.Count() >= v &&
                          m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts;
    const unsigned skinnedCount = softLock ? v : locked;
    for (unsigned i = 0; i < v; ++i) {
        const MathVec3 simulated = Apply(o, Lerp(xp[i], x[i], t));
        const uint32_t g = i < skinnedCount ? groups[i] : 0;
        if (i < skinnedCount && g >= m_groupCount)
            LogOnce(this, LOGGED_OUTPUT_GROUP, "group index", g, m_groupCount);
        // Skinning starts from the rest position, not the simulated one. A group that the cloth
        // does not hold falls back to the simulated position.
        skinned[i] = i < skinnedCount && g < m_groupCount ? Apply(matrices[g], m_restPositions.Data()[i]) : simulated;
        if (i < locked) {
            out[i] = skinned[i];
        } else if (softLock) {
            // The weights start at the first free vertex: with 10 locked, vertex 12 uses weight 2.
            const float w = m_softLock.Data()[i - m_numLockedVerts];
            out[i] = Lerp(simulated, skinned[i], w);
        } else {
            out[i] = simulated;
        }
        // Level 0 blends the normals of the last two steps as it does the positions; level 1 takes
        // the latest as they are.
        normals[i] =
            Apply3x3(o, m_lodLevel == 0 ? Lerp(m_normalsPrev.Data()[i], m_normals.Data()[i], t) : m_normals.Data()[i]);
    }

    const GrClothOutput* front = GrClothOutputFind(m_uvSetCount, 0);
    ASSERTMSG(front, "output");
    if (!front)
        return;
    front->Convert(destVertices, out, normals, m_uvs.Data(), v);
    // The back copies follow directly after the front ones, matching the offset of v in the back
    // triangles' indices: 4 vertices of 32 bytes put them at byte 128.
    if (m_doubleSided) {
        const GrClothOutput* back = GrClothOutputFind(m_uvSetCount, 1);
        ASSERTMSG(back, "output");
        if (back)
            back->Convert((uint8_t*)destVertices + (size_t)v * m_vertexSize, out, normals, m_uvs.Data(), v);
    }
    if (ib.Count())
        memcpy(destIndices, ib.Data(), ib.Count() * sizeof(uint16_t));
}
