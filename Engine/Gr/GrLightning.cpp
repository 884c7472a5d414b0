// GrLightning: short-lived bolts between sources and targets.
//
// Each source fires at its period toward one of the targets it may hit, chosen at
// random; a bolt is a strip of camera-facing quads along a line jagged by midpoint
// displacement, re-jagged at the jitter rate, with a scrolling texture and a colour
// ramp over its age baked into at most 16 entries. Vertices are in the space of the
// object's group; the back end applies the group transform.
//
// Guarantees: random numbers come from the C runtime generator in a fixed order (per
// bolt: target, end point, lifetime, start point, the jag's pairs depth first, the
// bolt's own texture offset), so a seed gives the same bolts on every run. Point
// buffers of dead bolts are kept for the next bolts, so a steady storm allocates
// nothing. Model-file numbers never hang an update, divide by zero or index outside
// a table: a source fires at most 101 bolts an update, and the bolts drawn never
// need more vertices than 16-bit indices reach.
#include "Engine/Gr/GrEffectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float PI = 3.1415927f;
constexpr float INF = std::numeric_limits<float>::infinity();

// The 32 case is separate because shifting a 32-bit value by 32 is undefined. LowMask(3) is 7 and
// LowMask(0) is 0, so an empty list masks out every bit.
uint32_t LowMask(unsigned count) {
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

float ClampPeriod(float period) {
    // A period not above 0.01 s (or not a number) would fire without end.
    return period > GR_LIGHTNING_MIN_PERIOD ? period : GR_LIGHTNING_MIN_PERIOD;
}

// A null position means the origin. The shape is stored unchecked; a value above 2 is reported
// only when EndpointPoint draws from it.
GrLightningEndpoint MakeEndpoint(unsigned shape, const GrRange& range, const float position[3]) {
    GrLightningEndpoint ep = {};
    for (int c = 0; c < 3; ++c)
        ep.position[c] = position ? position[c] : 0.0f;
    ep.shape = shape;
    ep.range = GrEffectRangeFrom(range, "GrLightning");
    return ep;
}

// A point of an endpoint's shape; a half ball turns toward d.
void EndpointPoint(const GrLightningEndpoint& ep, const float d[3], float out[3]) {
    float x[3] = {0, 0, 0};
    switch (ep.shape) {
        case 0: {
            // The angle is drawn before the radius, and the point stays in the x-y plane. Both
            // draws belong to the fixed random order, so swapping them changes every later bolt of
            // a seed.
            const float theta = 2 * PI * GrEffectRandU();
            const float r = GrEffectSample(ep.range);
            x[0] = r * cosf(theta);
            x[1] = r * sinf(theta);
            break;
        }
        case 1:
            GrEffectRandomVector(x, ep.range);
            GrEffectTurnToHalfSpace(x, d);
            break;
        case 2:
            GrEffectRandomVector(x, ep.range);
            break;
        default:
            ASSERT_UNREACHABLE("No valid case for switch variable 'ep.shape'");
            break;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = ep.position[c] + x[c];
}

// Displaces the midpoint of points a and b, then recurses into the left half before the right.
// Each point is two floats, and the largest displacement shrinks with the interval. For n = 3, Jag
// passes 0 and 4: point 2 moves by up to 4/3 of the amplitude, then points 1 and 3 by up to 2/3.
// Both end points must be set beforehand.
void Subdivide(float* points, unsigned a, unsigned b, unsigned n, float amplitude) {
    if (b - a <= 1)
        return;
    const unsigned m = a + (b - a) / 2;
    // u1 is drawn first yet moves the second coordinate; exchanging the two draws would give other
    // bolts for the same seed.
    const float u1 = GrEffectRandU();
    const float u2 = GrEffectRandU();
    const float scale = (float)(b - a) / (float)n;
    points[2 * m] = (points[2 * a] + points[2 * b]) / 2 + (2 * u2 - 1) * scale * amplitude;
    points[2 * m + 1] = (points[2 * a + 1] + points[2 * b + 1]) / 2 + (2 * u1 - 1) * scale * amplitude;
    Subdivide(points, a, m, n, amplitude);
    Subdivide(points, m, b, n, amplitude);
}

// Makes one bolt from a source to a random permitted target. The caller must have cut allowed down
// to existing targets, since the chosen bit indexes m_targets directly. With no target left it
// returns before drawing any random number.
void Fire(CIGrLightning* lightning, unsigned sourceIndex, uint32_t allowed) {
    const GrLightningSource& source = lightning->m_sources.Data()[sourceIndex];
    const uint32_t origBits = source.targetMask & allowed;
    if (!origBits) // the source may hit none of the targets allowed now
        return;
    uint32_t bits = origBits;
    // Clears the r lowest set bits, so the lowest one remaining is the choice, each target being
    // one candidate. With bits 1101 and r = 2 the mask goes to 1100, then 1000, giving target 3.
    // One number is drawn even when there is a single candidate.
    for (unsigned r = (unsigned)RandomCrtGet() % (unsigned)std::popcount(bits); r; --r)
        bits &= bits - 1;
    const unsigned index = (unsigned)std::countr_zero(bits);
    ASSERTMSG((1u << index) & origBits, "(1 << index) & origBits");
    const GrLightningEndpoint& target = lightning->m_targets.Data()[index];

    GrLightningBolt bolt = {};
    bolt.source = sourceIndex;
    bolt.target = index;
    float d[3], back[3];
    // d runs from source to target and back the other way, so half balls at the two ends open
    // toward each other.
    for (int c = 0; c < 3; ++c) {
        d[c] = target.position[c] - source.ep.position[c];
        back[c] = -d[c];
    }
    EndpointPoint(target, back, bolt.end);
    const GrLightningParams& params = lightning->m_params;
    // Equal limits draw no random number, so a fixed lifetime also shifts the sequence that
    // follows.
    bolt.lifetime = params.lifetimeMin == params.lifetimeMax
                        ? params.lifetimeMin
                        : params.lifetimeMin + GrEffectRandU() * (params.lifetimeMax - params.lifetimeMin);
    EndpointPoint(source.ep, d, bolt.start);
    // Any spare buffer fits, because numSegments is set at creation and sizes them all: n inner
    // points plus the two ends, two floats each.
    if (lightning->m_freePoints.Count()) {
        bolt.points = lightning->m_freePoints.Data()[lightning->m_freePoints.Count() - 1];
        --lightning->m_freePoints.m_count;
    } else {
        bolt.points = (float*)MEM_ALLOC((params.numSegments + 2) * 2 * sizeof(float), 0);
    }
    // Needs bolt.points to be set, and fills in the texture offset too, so it has to run before
    // the bolt is copied into the array.
    GrLightningJag(lightning, &bolt);
    ArrayAdd(&lightning->m_bolts, bolt);
}

// Works in locals first, so out may be the same array as a or b.
void Cross(float out[3], const float a[3], const float b[3]) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

} // namespace

// Fills the n + 2 points with sideways offsets, as fractions of the bolt's length. The first and
// last stay zero so that the strip meets start and end exactly. It also draws a new texture
// offset, so re-jagging shifts the texture of bolts that use their own.
void GrLightningJag(CIGrLightning* lightning, GrLightningBolt* bolt) {
    const unsigned n = lightning->m_params.numSegments;
    float* points = bolt->points;
    points[0] = points[1] = 0;
    points[2 * (n + 1)] = points[2 * (n + 1) + 1] = 0;
    Subdivide(points, 0, n + 1, n, lightning->m_params.jitterAmplitude);
    bolt->textureOffset = GrEffectRandU();
}

// ---- the lightning object -------------------------------------------------------------------

CIGrLightning::~CIGrLightning() {
    // A point buffer belongs either to a live bolt or to the spare list, not to both, so the two
    // loops free each one once.
    for (const GrLightningBolt& bolt : m_bolts)
        MemFree(bolt.points);
    for (float* points : m_freePoints)
        MemFree(points);
}

// Limits the bolts drawn so that their vertices fit the limit; the rest still age and die as
// usual. Both count methods and OutputVertices go through here, which keeps their sizes in
// agreement.
unsigned CIGrLightning::DrawnCount() const {
    const unsigned perBolt = 2 * m_params.numSegments + 2;
    return std::min(m_bolts.Count(), GR_LIGHTNING_MAX_VERTICES / perBolt);
}

uint32_t CIGrLightning::GetIndexCount() {
    // A bolt has 2n triangles: one at each tip and two for each of the n - 1 quads between. For n
    // = 3 that is 6 triangles, 18 indices.
    return DrawnCount() * m_params.numSegments * 6;
}

uint32_t CIGrLightning::GetVertexCount() {
    // Two tips and n pairs of side vertices: 8 for n = 3.
    return DrawnCount() * (m_params.numSegments + 1) * 2;
}

void CIGrLightning::OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                                   uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                                   uint32_t* transformed, uint32_t extra) {
    *transformed = 0;
    const unsigned n = m_params.numSegments;
    ASSERTMSG(destFvf == GR_CLOUD_VERTEX_FVF, "vertexFvf == Vertex::Fvf");
    ASSERTMSG(vertexCount == GetVertexCount(), "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERTMSG(indexCount == GetIndexCount(), "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    if (destFvf != GR_CLOUD_VERTEX_FVF)
        return;
    // Never more than the back end's buffers hold.
    const unsigned drawn = std::min({DrawnCount(), vertexCount / (2 * n + 2), indexCount / (6 * n)});
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    const GrMatrix& G = matrices ? matrices[0] : identity;
    const GrMatrix& V = view ? *view : identity;
    float eyeWorld[3], eye[3];
    // The eye is the view-space origin, taken back through the view into world space and then
    // through the group's transform, because the vertices are in the group's space.
    GrMatrixInverseTransformPoint(V, eyeWorld, 0, 0, 0);
    GrMatrixInverseTransformPoint(G, eye, eyeWorld[0], eyeWorld[1], eyeWorld[2]);
    const float scroll = m_params.scrollRate;
    // Cannot wrap below zero while the table holds an entry; GrLightningCreate puts the first one
    // in.
    const unsigned colorLast = m_colorTable.Count() - 1;

    GrEffectVertex* pv = (GrEffectVertex*)destVertices;
    uint16_t* pi = destIndices;
    for (unsigned i = 0; i < drawn; ++i) {
        const GrLightningBolt& bolt = m_bolts.Data()[i];
        const float* S = bolt.start;
        const float* F = bolt.end;
        float D[3] = {F[0] - S[0], F[1] - S[1], F[2] - S[2]};
        const float len = sqrtf(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        for (int c = 0; c < 3; ++c)
            D[c] = len > 0 ? D[c] / len : 0.0f; // a bolt of no length has no direction
        // Q is at right angles to both the bolt and the line from its start to the eye, so
        // widening the strip along Q turns it to the camera. One Q serves the whole bolt.
        const float toEye[3] = {eye[0] - S[0], eye[1] - S[1], eye[2] - S[2]};
        MathVec3 q;
        Cross(&q.x, toEye, D);
        MathVec3NormalizeTo(&q, q);
        const float Q[3] = {q.x, q.y, q.z};
        // B is perpendicular to D, and A to both, so the jag moves points sideways and never along
        // the bolt. Neither is normalized: both have the length of D's x-y part.
        const float B[3] = {D[1], -D[0], 0};
        float A[3];
        Cross(A, D, B);

        float u0 = m_textureJitter;
        // The remainder keeps the offset within one texture repeat however old the bolt is. With
        // scroll 2 and age 0.7, fmodf(-0.7, 0.5) is -0.2 and the shift -0.4, which looks the same
        // as -1.4 on a repeating texture. The test also avoids dividing by zero.
        if (scroll != 0)
            u0 += scroll * fmodf(-bolt.age, 1 / scroll);
        if (m_params.flags & 1)
            u0 += bolt.textureOffset;
        // m_colorRate is table entries per second of age; a rate of 0 stays on the first entry.
        uint32_t color = m_colorTable.Data()[GrEffectRoundIndex(bolt.age * m_colorRate, colorLast)];
        if (extra & GR_EFFECT_EXTRA_HALF_COLOR)
            color = GrEffectHalveColor(color);
        // A texture length of 0 repeats nothing along the bolt.
        const float step = m_params.textureLength != 0 ? len / (float)(n + 1) / m_params.textureLength : 0.0f;

        // Index of this bolt's start tip. The n side pairs follow from b + 1 to b + 2n, the +Q
        // vertex before the -Q one, and the end tip is b + 2n + 1.
        const unsigned b = (unsigned)(pv - (GrEffectVertex*)destVertices);
        *pv++ = {{S[0], S[1], S[2]}, color, {u0, 0.5f}};
        // The n inner points cut the bolt into n + 1 equal pieces, so point k lies k / (n + 1) of
        // the way along before its jag offset is added.
        for (unsigned k = 1; k <= n; ++k) {
            const float px = bolt.points[2 * k], py = bolt.points[2 * k + 1];
            float C[3];
            for (int c = 0; c < 3; ++c)
                C[c] = S[c] + D[c] * len * (float)k / (float)(n + 1) + len * (px * A[c] + py * B[c]);
            const float u = u0 + (float)k * step;
            const float w = m_params.halfWidth;
            *pv++ = {{C[0] + Q[0] * w, C[1] + Q[1] * w, C[2] + Q[2] * w}, color, {u, 0}};
            *pv++ = {{C[0] - Q[0] * w, C[1] - Q[1] * w, C[2] - Q[2] * w}, color, {u, 1}};
        }
        *pv++ = {{F[0], F[1], F[2]}, color, {u0 + (float)(n + 1) * step, 0.5f}};

        const auto tri = [&pi](unsigned x, unsigned y, unsigned z) {
            *pi++ = (uint16_t)x;
            *pi++ = (uint16_t)y;
            *pi++ = (uint16_t)z;
        };
        // All the bolt's triangles wind the same way; a change to the vertex order in one of these
        // calls must be matched in the others.
        tri(b, b + 2, b + 1);
        // Joins each side pair to the next, n - 1 quads in all. With n = 1 the loop does not run
        // and the two tip triangles share the only pair.
        for (unsigned j = 0; j + 2 <= n; ++j) {
            const unsigned v = b + 1 + 2 * j;
            tri(v, v + 1, v + 2);
            tri(v + 1, v + 3, v + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    ASSERTMSG(pv == (GrEffectVertex*)destVertices + drawn * (2 * n + 2), "pv == (Vertex *)vertices + vertexCount");
    ASSERTMSG(pi == destIndices + drawn * 6 * n, "pi == indices + indexCount");
}

CIGrLightning* IGrLightningDeref(HGrLightning lightning) {
    // GrIdDerefHandle may return an object of the wrong kind after reporting it, so the kind is
    // tested again here. The cast then turns away dynamic geometry that is not lightning.
    CIGrIdObject* ptr = GrIdDerefHandle(lightning, GR_KEY_GEOMETRY, DDI_KIND_DYNASET);
    return ptr && ptr->m_type == DDI_KIND_DYNASET ? dynamic_cast<CIGrLightning*>(ptr) : nullptr;
}

// ---- operations -------------------------------------------------------------------------------

HGrLightning GrLightningCreate(unsigned matrixIndex, const GrRange& lifetime, float jitterRate, unsigned numSegments,
                               float scrollRate, float textureLength, float halfWidth, float jitterAmplitude,
                               uint32_t flags) {
    // Zero has to be refused here: Subdivide and OutputVertices both divide by the segment count.
    if (!numSegments || numSegments > GR_LIGHTNING_MAX_SEGMENTS) {
        LogMsgAnsi(LOG_ERROR, "GrLightning: numSegments %u is not 1 to %u; lightning refused.\n", numSegments,
                   GR_LIGHTNING_MAX_SEGMENTS);
        return nullptr;
    }
    GrEffectRangeFrom(lifetime, "GrLightning"); // reports a lifetime range upside down
    CIGrLightning* lightning = new CIGrLightning;
    GrDynBaseInit(lightning, matrixIndex);
    ArrayAdd(&lightning->m_colorTable, 0xFFFFFFFFu);
    // A rate of zero or less leaves the timer at 0; GrLightningUpdate checks the rate as well, so
    // such bolts keep their first jag.
    lightning->m_jitterTime = jitterRate > 0 ? 1 / jitterRate : 0.0f;
    lightning->m_params = {lifetime.min, lifetime.max,  flags,     jitterRate,     numSegments,
                           scrollRate,   textureLength, halfWidth, jitterAmplitude};
    return (HGrLightning)GrHandleCreate(lightning, "HGrLightning", GR_KEY_GEOMETRY);
}

int GrLightningAddSource(HGrLightning lightning, unsigned shape, float period, const GrRange& range,
                         const float position[3], uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return -1;
    GrLightningSource source = {};
    source.ep = MakeEndpoint(shape, range, position);
    source.period = ClampPeriod(period);
    // A random starting phase keeps sources with the same period from firing in step.
    source.timer = source.period * GrEffectRandU();
    source.targetMask = targetMask;
    return (int)ArrayAdd(&ptr->m_sources, source);
}

int GrLightningAddTarget(HGrLightning lightning, unsigned shape, const GrRange& range, const float position[3]) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return -1;
    // Each target needs its own bit in the 32-bit masks, and the shift below is defined only for
    // an index under 32.
    if (ptr->m_targets.Count() >= GR_LIGHTNING_MAX_TARGETS) {
        LogMsgAnsi(LOG_ERROR, "GrLightning: m_targets.Count() < 32 does not hold; target refused.\n");
        return -1;
    }
    const unsigned index = ArrayAdd(&ptr->m_targets, MakeEndpoint(shape, range, position));
    ptr->m_targetBits |= 1u << index;
    return (int)index;
}

// Replaces a source's settings but leaves its timer running, so a source moved on every frame
// still fires at its period.
void GrLightningSetSource(HGrLightning lightning, unsigned index, unsigned shape, float period, const GrRange& range,
                          const float position[3], uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return;
    ASSERTMSG(index < ptr->m_sources.Count(), "index < m_sources.Count()");
    if (index >= ptr->m_sources.Count())
        return;
    GrLightningSource& source = ptr->m_sources.Data()[index];
    const GrLightningEndpoint moved = MakeEndpoint(shape, range, position);
    float delta[3];
    // Must be taken before source.ep is overwritten. Live bolts then shift by the same amount and
    // keep their random offset: if x goes from 1 to 4, a bolt starting at 1.5 now starts at 4.5.
    for (int c = 0; c < 3; ++c)
        delta[c] = moved.position[c] - source.ep.position[c];
    source.ep = moved;
    source.period = ClampPeriod(period);
    source.targetMask = targetMask;
    for (GrLightningBolt& bolt : ptr->m_bolts)
        if (bolt.source == index)
            for (int c = 0; c < 3; ++c)
                bolt.start[c] += delta[c];
}

void GrLightningSetTarget(HGrLightning lightning, unsigned index, unsigned shape, const GrRange& range,
                          const float position[3]) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return;
    ASSERTMSG(index < ptr->m_targets.Count(), "index < m_targets.Count()");
    if (index >= ptr->m_targets.Count())
        return;
    GrLightningEndpoint& target = ptr->m_targets.Data()[index];
    const GrLightningEndpoint moved = MakeEndpoint(shape, range, position);
    float delta[3];
    for (int c = 0; c < 3; ++c)
        delta[c] = moved.position[c] - target.position[c];
    target = moved;
    // Only the end that touches this target moves; start, jag and age stay as they are, and the
    // strip stretches to the new end when drawn.
    for (GrLightningBolt& bolt : ptr->m_bolts)
        if (bolt.target == index)
            for (int c = 0; c < 3; ++c)
                bolt.end[c] += delta[c];
}

void GrLightningSetColorRamp(HGrLightning lightning, unsigned keyCount, const float* times, const uint32_t* colors) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return;
    if (!keyCount || !times || !colors) {
        LogMsgAnsi(LOG_ERROR, "GrLightning: colour ramp of %u keys without its arrays ignored.\n", keyCount);
        return;
    }
    const float lifetime = ptr->m_params.lifetimeMax;
    if (keyCount >= 2 && !(lifetime > 0))
        LogMsgAnsi(LOG_ERROR, "GrLightning: colour ramp of %u keys on bolts of lifetime %g keeps its first colour.\n",
                   keyCount, (double)lifetime);
    // Written as !(lifetime > 0) so that a lifetime that is not a number also lands here and never
    // reaches the division below.
    if (keyCount < 2 || !(lifetime > 0)) {
        ArrayAssign(&ptr->m_colorTable, colors, 1);
        ptr->m_colorRate = 0;
        return;
    }
    const unsigned n = GrEffectRampEntries(lifetime, GR_LIGHTNING_MAX_COLORS);
    // Spreads the n entries over the longest lifetime, the last falling at its end. With n = 16
    // and 3 seconds the rate is 5, so age 1 reads entry 5. A bolt with a shorter lifetime dies
    // partway through the ramp.
    const float rate = n > 1 ? (float)(n - 1) / lifetime : 0.0f;
    ptr->m_colorRate = rate;
    ArraySetCount(&ptr->m_colorTable, n);
    for (unsigned j = 0; j < n; ++j)
        ptr->m_colorTable.Data()[j] = GrEffectRampColor(GrEffectRampAge(j, rate), keyCount, times, colors);
}

// Ages the bolts first, then re-jags the survivors, then fires, so a new bolt starts at age 0 and
// is not jagged twice in one update. Returns 1 while any bolt is alive.
int GrLightningUpdate(HGrLightning lightning, float elapsed, uint32_t sourceMask, uint32_t targetMask) {
    CIGrLightning* ptr = IGrLightningDeref(lightning);
    if (!ptr)
        return 0;
    // Capping the step at one second bounds how many bolts a source can owe after a long pause.
    float dt = elapsed > 1 ? 1.0f : elapsed;
    if (dt != dt) // no time rather than a time that is not a number
        dt = 0;

    // Age: a dead bolt's points wait for the next bolt, the last bolt takes its place.
    TArray<GrLightningBolt>& bolts = ptr->m_bolts;
    float lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
    for (unsigned i = 0; i < bolts.Count();) {
        GrLightningBolt& bolt = bolts.Data()[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime) {
            // The buffer must be saved before the next line overwrites this bolt. i is not
            // advanced, because the bolt moved into this place has not been aged yet.
            ArrayAdd(&ptr->m_freePoints, bolt.points);
            bolt = bolts.Data()[bolts.Count() - 1];
            --bolts.m_count;
            continue;
        }
        // An endpoint at infinity gives a box beyond the limit, hence a zero bound.
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min({lo[c], bolt.start[c], bolt.end[c]});
            hi[c] = std::max({hi[c], bolt.start[c], bolt.end[c]});
        }
        ++i;
    }
    if (bolts.Count())
        GrDynSetBoundsFromBox(ptr, lo, hi);

    ptr->m_jitterTime -= dt;
    // Restarts with a full interval instead of carrying the remainder, so there is at most one
    // re-jag an update, however long the step.
    if (ptr->m_jitterTime <= 0 && ptr->m_params.jitterRate > 0) {
        ptr->m_textureJitter = 2 * GrEffectRandU() - 1;
        ptr->m_jitterTime = 1 / ptr->m_params.jitterRate;
        for (GrLightningBolt& bolt : bolts)
            GrLightningJag(ptr, &bolt);
    }

    // Dropping bits beyond the lists keeps the indexing here and in Fire within bounds, whatever
    // masks the caller passes.
    const uint32_t active = sourceMask & LowMask(ptr->m_sources.Count());
    const uint32_t allowed = targetMask & LowMask(ptr->m_targets.Count());
    // Runs from source 31 down to 0. The direction decides which source draws random numbers
    // first, so it is part of what a seed reproduces.
    for (unsigned i = 32; i-- > 0;) {
        if (!(active & (1u << i)))
            continue;
        GrLightningSource& source = ptr->m_sources.Data()[i];
        // Only active sources gain time; one that is masked out resumes where it stopped.
        source.timer += dt;
        // Fires once for each whole period passed and keeps the remainder. With period 0.25, a
        // timer at 0.1 and a step of 0.7, the timer reaches 0.8, fires three times and is left at
        // 0.05.
        for (unsigned fired = 0; source.timer > source.period; ++fired) {
            if (fired == GR_LIGHTNING_MAX_FIRES) {
                // A timer carried over from a longer period: drop the backlog.
                source.timer = fmodf(source.timer, source.period);
                break;
            }
            // The period is spent even when Fire finds no permitted target, so a source without
            // targets does not save up a burst for later.
            source.timer -= source.period;
            Fire(ptr, i, allowed);
        }
    }
    return bolts.Count() != 0;
}
