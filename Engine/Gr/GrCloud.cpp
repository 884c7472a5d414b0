// GrCloud: particle clouds, and the random draws and ramps that lightning shares.
//
// A cloud's emitters give birth to particles at a fixed period along the path their
// transform took since the last update (a cubic Hermite curve), so fast-moving
// emitters leave an even trail; births that would already be dead are skipped, so a
// long update costs no more than the particles that can still be alive. Particles
// fly under constant force and gravity with linear drag and meet planar obstacles;
// removal swaps with the last particle. Colour and size follow ramps baked into
// tables of at most 256 entries, so drawing a particle is one table lookup.
//
// Guarantees: the random numbers are drawn from the C runtime generator in a fixed
// order (per particle: shape values, inherit, outward and random-velocity samples,
// mass, lifetime, variant), so one seed gives the same cloud on every run. Numbers
// from model files never divide by zero, index outside a table or end the process:
// what cannot mean anything is refused with a log line, and the fill writes no more
// than the counts the back end asked with (at most 16,384 quads, the most that 16-bit
// indices reach).
#include "Engine/Gr/GrEffectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrModelLocal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr float PI = 3.1415927f;
constexpr float BOUND_LIMIT = 1000000.0f;
constexpr unsigned RAMP_ENTRIES = 256;
constexpr unsigned EMITTER_RESERVE = 128;
// Position and normal make six floats for each vertex. SurfaceSource sizes its buffer by that
// figure and Birth steps through the buffer by it, so a change of format here has to be carried
// into both.
constexpr uint32_t SURFACE_FVF = GR_FVF_POSITION | GR_FVF_NORMAL;
constexpr float INF = std::numeric_limits<float>::infinity();

// The circle table of turned quads: (0.5 cos 22.5k, -0.5 sin 22.5k) to six decimals,
// as the effects were tuned with (entry 14 rounds its x up).
const float s_circle[16][2] = {
    {0.500000f, 0.000000f},  {0.461940f, -0.191342f},  {0.353553f, -0.353553f},  {0.191342f, -0.461940f},
    {0.000000f, -0.500000f}, {-0.191342f, -0.461940f}, {-0.353553f, -0.353553f}, {-0.461940f, -0.191342f},
    {-0.500000f, 0.000000f}, {-0.461940f, 0.191342f},  {-0.353553f, 0.353553f},  {-0.191342f, 0.461940f},
    {0.000000f, 0.500000f},  {0.191342f, 0.461940f},   {0.353554f, 0.353553f},   {0.461940f, 0.191342f},
};

// The format attribute lets the compiler check the arguments against the format string, which the
// variadic signature alone would not do.
void LogCloud(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is built in a fixed buffer. vsnprintf cuts a longer message at 511 characters and still
// ends it with a zero.
void LogCloud(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogMsgAnsi(LOG_ERROR, "GrCloud: %s\n", text);
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A null source reads as the zero vector, so callers of GrCloudCreate and GrCloudAddEmitter may
// pass null for force, gravity or base velocity.
void Copy3(float out[3], const float* in) {
    for (int c = 0; c < 3; ++c)
        out[c] = in ? in[c] : 0.0f;
}

// The factor between two keys at an age, and the keys it lies between.
float RampFactor(float age, unsigned keyCount, const float* times, unsigned* from, unsigned* to) {
    // The search starts with both ends on key 0 and an imaginary start time of 0, so an age before
    // the first key blends key 0 with itself. With times {0, 1, 3} and age 1.5 it ends between
    // keys 1 and 2, with factor (1.5 - 1) / (3 - 1) = 0.25. At least one key is required, because
    // times[0] is read at once.
    float t0 = 0, t1 = times[0];
    unsigned a = 0, b = 0;
    for (unsigned k = 1; age > t1 && k < keyCount; ++k) {
        t0 = t1;
        a = b;
        t1 = times[k];
        b = k;
    }
    *from = a;
    *to = b;
    // Two keys at the same time, or keys out of order, would divide by zero or by a negative span;
    // the earlier key's value is taken instead.
    if (t1 <= t0)
        return 0;
    // Past the last key the search stops with that key as the upper end, so a factor of 1 holds
    // its value for the rest of the particle's life.
    if (t1 <= age)
        return 1;
    return (age - t0) / (t1 - t0);
}

// The range is tested before the cast, because converting a float outside the range of uint32_t is
// undefined in C++.
uint32_t ColorByte(float value) {
    // Truncates toward zero; a factor that is not a number gives 0.
    return value >= 255.0f ? 255u : value > 0 ? (uint32_t)value : 0u;
}

// Constant time, at the price of order: the former last particle takes over the index. The array
// must not be empty, as the count would wrap below zero. Advance relies on the moved particle
// being one it has already stepped.
void RemoveParticle(TArray<GrCloudParticle>* particles, unsigned index) {
    const unsigned last = particles->Count() - 1;
    if (index != last)
        particles->Data()[index] = particles->Data()[last];
    particles->m_count = last;
}

void ExtendBounds(float lo[3], float hi[3], const float p[3]) {
    for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], p[c]);
        hi[c] = std::max(hi[c], p[c]);
    }
}

// Subtracts the part of v along n. This is exact only for a normal of length 1; the normals come
// from GrCloudSetObstacles, which stores them as given.
void RemoveNormal(float v[3], const float n[3]) {
    const float d = Dot(n, v);
    for (int c = 0; c < 3; ++c)
        v[c] -= d * n[c];
}

// The obstacles for one particle after a step of h from (p0, v0). False when it dies.
bool ApplyObstacles(const TArray<GrCloudObstacle>& obstacles, GrCloudParticle* particle, const float p0[3],
                    const float v0In[3], float h) {
    // These point into the particle itself, so position, velocity and acceleration change in
    // place, while p0 and v0 keep the state from before the step for interpolation.
    float* p = particle->position;
    float* v = particle->velocity;
    float* a = particle->acceleration;
    float v0[3] = {v0In[0], v0In[1], v0In[2]};
    for (const GrCloudObstacle& ob : obstacles) {
        const float* n = ob.normal;
        // Signed distances to the plane after and before the step, in units of the normal's
        // length. Positive is the front side, so a particle that starts behind a plane passes
        // through it freely.
        const float e = Dot(n, p) + ob.offset;
        const float e0 = Dot(n, p0) + ob.offset;
        if (!(e <= 0 && e0 > 0)) // only a crossing from the front during the step
            continue;
        if (ob.type == GR_CLOUD_OBSTACLE_KILL)
            return false;
        // The fraction of the step at which the plane is met. Going from distance 3 to -1 gives 3
        // / 4 = 0.75, so the particle is put back to three quarters of its move and a quarter of
        // the step is left for after the impact.
        const float t = e0 / (e0 - e); // e0 > 0 >= e: never 0 / 0
        for (int c = 0; c < 3; ++c) {
            p[c] = p0[c] + (p[c] - p0[c]) * t;
            v[c] = v0[c] + (v[c] - v0[c]) * t;
        }
        const float ahead[3] = {p[0] + v[0], p[1] + v[1], p[2] + v[2]};
        if (Dot(n, ahead) + ob.offset > 0) {
            RemoveNormal(v, n);
            RemoveNormal(v0, n);
            RemoveNormal(a, n);
        }
        switch (ob.type) {
            // Mirrors the velocity about the plane by taking away twice its normal part. With
            // normal (0, 1, 0), velocity (3, -4, 0) gives dv = -8 and becomes (3, 4, 0). The
            // starting velocity is mirrored too, because a later obstacle in the same step
            // interpolates between the two.
            case GR_CLOUD_OBSTACLE_REFLECT: {
                const float dv = 2 * Dot(n, v), dv0 = 2 * Dot(n, v0);
                for (int c = 0; c < 3; ++c) {
                    v[c] -= dv * n[c];
                    v0[c] -= dv0 * n[c];
                }
                break;
            }
            case GR_CLOUD_OBSTACLE_NO_REFLECTION:
                break;
            // Clearing the acceleration as well keeps force and gravity from moving the particle
            // again in later updates. The continue goes on to the next obstacle and skips friction
            // and the rest of the step, so the particle stays at the point of impact.
            case GR_CLOUD_OBSTACLE_STOP:
                for (int c = 0; c < 3; ++c)
                    v[c] = v0[c] = a[c] = 0;
                continue;
            default: // reported when the obstacles were set
                return false;
        }
        // Friction is the share of velocity lost at the impact, in all directions alike: 0 keeps
        // it whole and 1 removes it. At 0.25 a velocity of (3, 4, 0) leaves as (2.25, 3, 0).
        for (int c = 0; c < 3; ++c) {
            v[c] -= v[c] * ob.friction;
            v0[c] -= v0[c] * ob.friction;
        }
        // Spends what is left of the step at the new velocity. The next obstacle in the list then
        // tests this corrected position, so the order of the obstacles can affect the result.
        for (int c = 0; c < 3; ++c)
            p[c] += v[c] * h * (1 - t);
    }
    return true;
}

// Advances particles first .. last by h, last first; the bounds take every survivor.
void Advance(CIGrCloud* cloud, unsigned first, float h, float lo[3], float hi[3]) {
    TArray<GrCloudParticle>& particles = cloud->m_particleArray;
    // Seeds the box from a real particle when the range starts at index 0, which also covers the
    // first birth into an empty cloud. For births at a higher index the box already holds earlier
    // particles and must be kept.
    if (!first && particles.Count()) {
        Copy3(lo, particles.Data()[0].position);
        Copy3(hi, particles.Data()[0].position);
    }
    const float k = cloud->m_drag;
    // Going from last to first makes swap removal work: the particle moved into slot i comes from
    // a higher index and has had its step, so none is skipped or stepped twice.
    for (unsigned i = particles.Count(); i-- > first;) {
        GrCloudParticle* pa = &particles.Data()[i];
        pa->age += h;
        // Age is tested before any movement, so a particle that has run out adds nothing to the
        // bounds. One whose age equals its lifetime exactly still lives through this step.
        if (pa->age > pa->lifetime) {
            RemoveParticle(&particles, i);
            continue;
        }
        float p0[3], v0[3];
        Copy3(p0, pa->position);
        Copy3(v0, pa->velocity);
        for (int c = 0; c < 3; ++c) {
            // Drag is taken from the velocity at the start of the step, and the position moves by
            // the mean of the old and new velocity. Without drag this is exact for constant
            // acceleration: from rest at -10 with h = 0.1, dv is -1 and the move is -0.05.
            const float dv = (pa->acceleration[c] - k * pa->velocity[c]) * h;
            pa->position[c] += (pa->velocity[c] + dv / 2) * h;
            pa->velocity[c] += dv;
        }
        if (cloud->m_obstacles.Count() && !ApplyObstacles(cloud->m_obstacles, pa, p0, v0, h)) {
            RemoveParticle(&particles, i);
            continue;
        }
        ExtendBounds(lo, hi, pa->position);
    }
}

// The emitter path between updates: P(s) and P'(s) of the cubic Hermite curve from
// p0 to p1 with end tangents m0 and m1.
struct HermitePath {
    float p0[3], m0[3], p1[3], m1[3];

    // At s = 0 only the p0 weight is 1 and at s = 1 only the p1 weight, so the curve meets both
    // ends. Halfway the weights are 0.5, 0.125, 0.5 and -0.125, which shows how the tangents bend
    // the path.
    void At(float s, float out[3]) const {
        const float s2 = s * s, s3 = s2 * s;
        const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        for (int c = 0; c < 3; ++c)
            out[c] = h00 * p0[c] + h10 * m0[c] + h01 * p1[c] + h11 * m1[c];
    }
    // The derivative is per unit of s, not per second. Birth divides it by dt to get a velocity;
    // at s = 1 that gives exactly the mean velocity Emit put into m1.
    void Tangent(float s, float out[3]) const {
        const float s2 = s * s;
        const float d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1, d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
        for (int c = 0; c < 3; ++c)
            out[c] = d00 * p0[c] + d10 * m0[c] + d01 * p1[c] + d11 * m1[c];
    }
};

// The source vertices of a surface emitter for this update (position and normal, six
// floats each, in world space); 0 when there are none and births fall back to the path.
unsigned SurfaceSource(CIGrCloud* cloud, const GrCloudEmitter& e) {
    if (!e.model || !e.submodelCount)
        return 0;
    // One submodel is chosen for the emitter's whole update, not one per birth. The draw is used
    // up even when the checks below then reject the submodel, so the random sequence moves on all
    // the same.
    const uint32_t submodel = e.submodels[(unsigned)RandomCrtGet() % e.submodelCount];
    CIGrModel* model = e.model;
    if (submodel >= model->m_submodel.Count()) // reported when the list was set
        return 0;
    CIGrIdObject* geometry = IGrModelGetGeometry(model, submodel);
    if (!geometry || geometry->m_type != DDI_KIND_GEOSET)
        return 0;
    unsigned matrixCount = 0;
    const GrMatrix* matrices = GrModelGetCombinedMatrices(model, submodel, &matrixCount);
    const CIGrGeoset* geoset = static_cast<const CIGrGeoset*>(geometry);
    uint32_t indexCount = 0, inUse = 0, vertexCount = 0, fvf = 0;
    const uint16_t* indices = nullptr;
    const void* vertices = nullptr;
    DdiGeosetGetIndices(geoset->m_id, &indexCount, &indices, &inUse);
    DdiGeosetGetVertices(geoset->m_id, &vertexCount, &vertices, &fvf);
    // Vertices without group data need a single matrix; grouped ones need as many matrices as the
    // geoset has groups. A shortfall is treated like missing geometry.
    const unsigned groups = fvf & GR_FVF_GROUP ? IGrGeosetGetGroupCount(geoset) : 1;
    if (!matrices || matrixCount < groups || !vertices || inUse > vertexCount || !inUse)
        return 0;
    // m_surface is scratch space that the next surface emitter overwrites. The births of this
    // emitter must therefore read it before SurfaceSource runs again, which the loop in Emit
    // ensures.
    ArraySetCount(&cloud->m_surface, inUse * 6);
    ConvertFvf(cloud->m_surface.Data(), 0, SURFACE_FVF, vertices, fvf, inUse, matrices, true);
    return inUse;
}

// One birth at path position s, aged T by the caller's advance.
void Birth(CIGrCloud* cloud, const GrCloudEmitter& e, const HermitePath& path, float s, float dt,
           unsigned sourceCount) {
    const float* axis0 = e.matrix.m[0];
    const float* axis1 = e.matrix.m[1];
    GrCloudParticle pa = {};
    // d is the offset from the birth point. It is kept apart from the position because the outward
    // velocity is scaled from it further down, so a zero offset gives no outward speed.
    float d[3] = {0, 0, 0};
    path.At(s, pa.position);
    // An all-zero placement range skips the placement draws altogether, so switching placement on
    // or off shifts the random values that later fields receive.
    const bool placed = !GrEffectRangeIsZero(e.placement);
    switch (e.shape) {
        case GR_CLOUD_SHAPE_RING:
            if (placed) {
                const float theta = 2 * PI * GrEffectRandU();
                // The angle is drawn before the radius. Swapping the two draws would change the
                // cloud that a given seed produces.
                const float r = GrEffectSample(e.placement);
                const float cs = cosf(theta), sn = sinf(theta);
                for (int c = 0; c < 3; ++c)
                    d[c] = r * (cs * axis0[c] + sn * axis1[c]);
            }
            break;
        case GR_CLOUD_SHAPE_LINE:
            if (placed) {
                const float r = GrEffectSample(e.placement);
                for (int c = 0; c < 3; ++c)
                    d[c] = r * axis0[c];
            }
            break;
        case GR_CLOUD_SHAPE_SURFACE:
            if (sourceCount) {
                // The vertex replaces the position on the path. The offset is then turned to the
                // side its normal points to, so particles start on or outside the surface. With no
                // source vertices the path position stands and no offset is drawn.
                const float* vertex = cloud->m_surface.Data() + 6 * ((unsigned)RandomCrtGet() % sourceCount);
                Copy3(pa.position, vertex);
                if (placed) {
                    GrEffectRandomVector(d, e.placement);
                    GrEffectTurnToHalfSpace(d, vertex + 3);
                }
            }
            break;
        case GR_CLOUD_SHAPE_RECTANGLE:
            if (placed) {
                // Here the placement range holds two half extents, not the ends of a distance: the
                // maximum goes along axis0 and the minimum along axis1. For {1, 3} with u1 = 0.75
                // and u2 = 0.25, b is 3 * 0.5 = 1.5 and a is 1 * -0.5 = -0.5.
                const float u1 = GrEffectRandU();
                const float u2 = GrEffectRandU();
                const float a = e.placement.min * (2 * u2 - 1);
                const float b = (e.placement.min + e.placement.range) * (2 * u1 - 1);
                for (int c = 0; c < 3; ++c)
                    d[c] = b * axis0[c] + a * axis1[c];
            }
            break;
        default: // GR_CLOUD_SHAPE_BALL; other shapes are refused when added
            if (placed)
                GrEffectRandomVector(d, e.placement);
            break;
    }
    for (int c = 0; c < 3; ++c)
        pa.position[c] += d[c];

    Copy3(pa.velocity, e.baseVelocity);
    // Adds a sampled share of the emitter's own speed at this point of the path, so a share of 1
    // makes the particle leave with the emitter's motion.
    if (!GrEffectRangeIsZero(e.inherit)) {
        float tangent[3];
        path.Tangent(s, tangent);
        const float k = GrEffectSample(e.inherit);
        for (int c = 0; c < 3; ++c)
            pa.velocity[c] += tangent[c] / dt * k;
    }
    // The sample multiplies the offset, so speed grows with distance from the birth point: an
    // offset of length 2 with a sample of 3 adds a speed of 6.
    if (!GrEffectRangeIsZero(e.outward)) {
        const float k = GrEffectSample(e.outward);
        for (int c = 0; c < 3; ++c)
            pa.velocity[c] += d[c] * k;
    }
    if (!GrEffectRangeIsZero(e.randomVelocity)) {
        float x[3];
        GrEffectRandomVector(x, e.randomVelocity);
        for (int c = 0; c < 3; ++c)
            pa.velocity[c] += x[c];
    }
    const float mass = GrEffectSample(e.mass);
    // A mass range with max below its (positive) min can reach 0: no force then.
    pa.inverseMass = mass != 0 ? 1 / mass : 0;
    pa.age = 0;
    pa.lifetime = GrEffectSample(cloud->m_particleLifetime);
    // Force is divided by mass and gravity is not, so heavy particles answer less to force but
    // fall alike. The sum is fixed at birth; the update steps read it from the particle and not
    // from the cloud.
    for (int c = 0; c < 3; ++c)
        pa.acceleration[c] = (mass != 0 ? cloud->m_force[c] / mass : 0) + cloud->m_gravity[c];
    // The low four bits pick one of the sixteen entries of the circle table as the first corner of
    // a turned quad. The draw is made for other clouds too, which keeps the sequence the same
    // whether or not quads are turned.
    pa.variant = (uint32_t)RandomCrtGet() & 15;
    ArrayAdd(&cloud->m_particleArray, pa);
}

void Emit(CIGrCloud* cloud, unsigned index, float dt, float lo[3], float hi[3]) {
    GrCloudEmitter& e = cloud->m_emitters.Data()[index];
    // T is the time not yet turned into births: what was left over from before plus this update.
    // Less than one period is simply carried forward.
    float T = e.timeSinceBirth + dt;
    if (T < e.period) {
        e.timeSinceBirth = T;
        return;
    }
    HermitePath path;
    float w[3];
    for (int c = 0; c < 3; ++c) {
        path.p0[c] = e.previousPosition[c];
        path.p1[c] = e.matrix.m[c][3];
        w[c] = (path.p1[c] - path.p0[c]) / dt;
        // The end tangents are velocities scaled by dt, since the curve's parameter runs from 0 to
        // 1 over the update. The start uses the velocity stored by the previous path, so
        // successive paths join without a kink.
        path.m0[c] = e.previousVelocity[c] * dt;
        path.m1[c] = w[c] * dt;
    }
    const unsigned sourceCount = e.shape == GR_CLOUD_SHAPE_SURFACE ? SurfaceSource(cloud, e) : 0;
    const float lifetime = cloud->m_particleLifetime.min + cloud->m_particleLifetime.range;
    // Drops whole periods, which keeps the rhythm of births unchanged. With a period of 0.5, a
    // lifetime of 2 and T = 10.1, 8.1 / 0.5 rounds to 16 periods and T becomes 2.1: four births
    // follow instead of twenty.
    if (T > lifetime)
        T -= std::nearbyintf((T - lifetime) / e.period) * e.period;
    while (T >= e.period) {
        const float next = T - e.period;
        if (next == T) // a period too small to count down: nothing more to do
            break;
        T = next;
        // T is now the age the particle has at the end of the update, so its birth lies at (dt -
        // T) / dt on the path. With dt = 0.1, period 0.04 and 0.03 carried over, T runs 0.09,
        // 0.05, 0.01 and s runs 0.1, 0.5, 0.9; 0.01 is carried on.
        Birth(cloud, e, path, (dt - T) / dt, dt, sourceCount);
        // Starting at the last index steps only the newborn, by its own age. It may die at once
        // against an obstacle or its lifetime, in which case the next birth takes the same slot.
        Advance(cloud, cloud->m_particleArray.Count() - 1, T, lo, hi);
    }
    // The array of emitters does not move while emitting: e is still this emitter.
    e.timeSinceBirth = T;
    Copy3(e.previousPosition, path.p1);
    Copy3(e.previousVelocity, w);
}

// Gives back the model reference and the copied submodel list. The fields are cleared afterwards,
// so releasing the same emitter again cannot drop the reference twice.
void ReleaseEmitter(GrCloudEmitter* e) {
    if (e->model)
        HandleObjectRelease(e->model);
    e->model = nullptr;
    MemFree(e->submodels);
    e->submodels = nullptr;
    e->submodelCount = 0;
}

// Bakes a table of the cloud's ramp length; rate and length come back.
unsigned RampLength(const CIGrCloud* cloud, float* rate) {
    const float lifetime = cloud->m_particleLifetime.min + cloud->m_particleLifetime.range;
    // GrCloudSetColorRamp and GrCloudSetScaleRamp both come here, and the length depends only on
    // the cloud's longest lifetime. Their two tables therefore get equal lengths and can share one
    // rate.
    const unsigned n = GrEffectRampEntries(lifetime, RAMP_ENTRIES);
    *rate = n > 1 ? (float)(n - 1) / lifetime : 0.0f;
    return n;
}

bool RampArgsOk(unsigned keyCount, const void* times, const void* values, const char* what) {
    if (keyCount && times && values)
        return true;
    LogCloud("%s ramp of %u keys without its arrays ignored", what, keyCount);
    return false;
}

} // namespace

// ---- shared draws and ramps ----------------------------------------------------------------

GrEffectRange GrEffectRangeFrom(const GrRange& range, const char* module) {
    // The negated test also catches values that are not numbers. A range is stored as minimum and
    // width, so {2, 5} becomes {2, 3}; a reversed one keeps a negative width and samples downwards
    // from min.
    if (!(range.min <= range.max))
        LogMsgAnsi(LOG_ERROR, "%s: range.min <= range.max does not hold for {%g, %g}; used as given.\n", module,
                   (double)range.min, (double)range.max);
    return {range.min, range.max - range.min};
}

bool GrEffectRangeIsZero(const GrEffectRange& range) {
    return range.min == 0 && range.range == 0;
}

float GrEffectRandU() {
    return (float)RandomCrtGet() / (float)RANDOM_CRT_MAX;
}

float GrEffectSample(const GrEffectRange& range) {
    // A range of zero width returns its minimum without taking a random number, so giving a fixed
    // value some spread shifts the draws that follow.
    return range.range == 0 ? range.min : range.min + GrEffectRandU() * range.range;
}

void GrEffectRandomVector(float out[3], const GrEffectRange& range) {
    const float max = range.min + range.range;
    // With a nonzero minimum the result is a random direction with a sampled length. Points are
    // drawn in a cube until one falls inside the unit ball, because scaling cube points directly
    // would favour the corners. The number of draws therefore varies from call to call.
    if (range.min != 0) {
        float sq;
        do {
            for (int c = 0; c < 3; ++c)
                out[c] = 2 * GrEffectRandU() - 1;
            // The origin is rejected as well as points outside the ball, since the vector is
            // divided by its length below.
            sq = Dot(out, out);
        } while (!(sq > 0 && sq <= 1));
        float length = sq;
        MathFastSqrt(&length);
        const float scale = GrEffectSample(range);
        for (int c = 0; c < 3; ++c)
            out[c] = out[c] / length * scale;
    } else if (max != 0 && std::isfinite(max)) {
        // A ball of a radius that is not a number would never take a point.
        const float limit = max * max;
        // With a minimum of 0 the point is spread evenly through the volume of a ball of radius
        // max and used as it falls. Lengths near max are thus more common than short ones, unlike
        // in the branch above.
        do {
            for (int c = 0; c < 3; ++c)
                out[c] = GrEffectRandU() * 2 * max - max;
        } while (!(Dot(out, out) <= limit));
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

void GrEffectTurnToHalfSpace(float v[3], const float n[3]) {
    // Flipping the whole vector keeps its length and line. A vector lying in the plane has a dot
    // product of 0 and stays as it is.
    if (Dot(n, v) < 0)
        for (int c = 0; c < 3; ++c)
            v[c] = -v[c];
}

uint32_t GrEffectRampColor(float age, unsigned keyCount, const float* times, const uint32_t* colors) {
    unsigned a, b;
    const float f = RampFactor(age, keyCount, times, &a, &b);
    uint32_t out = 0;
    // Each of the four bytes is blended on its own, so the order of the channels does not matter.
    // Halfway between 0 and 255 gives 127.5, which is cut to 127.
    for (int shift = 0; shift < 32; shift += 8) {
        const float v0 = (float)((colors[a] >> shift) & 0xFF), v1 = (float)((colors[b] >> shift) & 0xFF);
        out |= ColorByte(v0 * (1 - f) + v1 * f) << shift;
    }
    return out;
}

float GrEffectRampScale(float age, unsigned keyCount, const float* times, const float* scales) {
    unsigned a, b;
    const float f = RampFactor(age, keyCount, times, &a, &b);
    return scales[a] * (1 - f) + scales[b] * f;
}

unsigned GrEffectRampEntries(float lifetime, unsigned cap) {
    // Sixty entries for each second of life, plus one for age 0. A lifetime of 2 gives 121
    // entries, while 10 seconds would need 601 and gets the cap. Zero, negative or non-number
    // lifetimes end in a single entry.
    const float entries = 60.0f * lifetime;
    if (!(entries > 0))
        return 1;
    if (entries >= (float)(cap - 1))
        return cap;
    return (unsigned)floorf(entries) + 1;
}

float GrEffectRampAge(unsigned j, float rate) {
    // Entry 0 is age 0 also for a one-entry table, whose rate is 0.
    return j ? (float)j / rate : 0.0f;
}

unsigned GrEffectRoundIndex(float value, unsigned last) {
    // The limits are applied before the cast, so negative, huge or non-number values cannot reach
    // an undefined conversion. Under the default rounding mode ties go to the even number: 2.5
    // gives 2 and 3.5 gives 4.
    const float r = std::nearbyintf(value);
    if (!(r > 0))
        return 0;
    if (r >= (float)last)
        return last;
    return (unsigned)r;
}

// ---- the cloud object -----------------------------------------------------------------------

CIGrCloud::~CIGrCloud() {
    // Balances the references taken by GrCloudSetEmitterModel; the rebirth cloud's reference below
    // was taken in GrCloudCreate.
    for (GrCloudEmitter& e : m_emitters)
        ReleaseEmitter(&e);
    if (m_rebirthCloud)
        HandleObjectRelease(m_rebirthCloud);
    delete m_flipbook;
}

unsigned CIGrCloud::DrawnCount() const {
    const unsigned count = m_particleArray.Count();
    // Only quads are capped, because only they are drawn through 16-bit indices. Triangle clouds
    // have no index buffer, so their full count is used.
    return m_flags & GR_CLOUD_QUAD_GEOMETRY ? std::min(count, GR_CLOUD_MAX_QUAD_PARTICLES) : count;
}

uint32_t CIGrCloud::GetIndexCount() {
    return m_flags & GR_CLOUD_QUAD_GEOMETRY ? 6 * DrawnCount() : 0;
}

uint32_t CIGrCloud::GetVertexCount() {
    return (m_flags & GR_CLOUD_QUAD_GEOMETRY ? 4 : 3) * DrawnCount();
}

const float* GrCloudCircleEntry(unsigned k) {
    return s_circle[k & 15];
}

void GrCloudFlipbookFrame(const GrCloudFlipbook& flipbook, uint32_t f, float uv[4][2]) {
    // Cells are numbered along each row, then down. In a grid of 4 by 2, cell 5 is column 1 of row
    // 1 and spans u 0.25 to 0.5 and v 0.5 to 1. Both cell counts must be nonzero, which
    // GrCloudSetFlipbook enforces.
    const float du = 1.0f / (float)flipbook.cellX, dv = 1.0f / (float)flipbook.cellY;
    const float u0 = (float)(f % flipbook.cellX) / (float)flipbook.cellX;
    const float v0 = (float)(f / flipbook.cellX) / (float)flipbook.cellY;
    const float pairs[4][2] = {{u0, v0}, {u0 + du, v0}, {u0 + du, v0 + dv}, {u0, v0 + dv}};
    memcpy(uv, pairs, sizeof(pairs));
}

void CIGrCloud::OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                               uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                               uint32_t* transformed, uint32_t extra) {
    *transformed = 1;
    const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    // The asserts report a caller whose format or counts disagree with the cloud. The return and
    // the limits on drawn below do the actual guarding, so they must stay even though the asserts
    // look alike.
    ASSERTMSG(destFvf == GR_CLOUD_VERTEX_FVF, "vertexFvf == CloudVertex::Fvf");
    ASSERTMSG(vertexCount == GetVertexCount(), "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * "
                                               "m_particleArray.Count() : 3 * m_particleArray.Count())");
    ASSERTMSG(indexCount == GetIndexCount(),
              "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
    if (destFvf != GR_CLOUD_VERTEX_FVF)
        return;
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    const GrMatrix& M = matrices ? matrices[0] : identity;
    const GrMatrix& V = view ? *view : identity;
    TArray<GrCloudParticle>& particles = m_particleArray;

    if ((extra & GR_CLOUD_EXTRA_DEPTH_SORT) && particles.Count() >= 2) {
        // Back to front along the view direction taken into the cloud's space.
        float k[3];
        // This is the depth row of the view matrix multiplied by the cloud's matrix. Translations
        // are left out, as they add the same amount to each particle and cannot change the order.
        for (int i = 0; i < 3; ++i)
            k[i] = M.m[0][i] * V.m[2][0] + M.m[1][i] * V.m[2][1] + M.m[2][i] * V.m[2][2];
        auto key = [&k](const GrCloudParticle& p) {
            const float d = Dot(p.position, k);
            return d == d ? d : -INF; // a total order, even for positions that are not numbers
        };
        // Sorts the cloud's own array, not a copy, so the new order lasts beyond this draw. No
        // index of a particle may be kept across a call.
        std::sort(particles.begin(), particles.end(),
                  [&key](const GrCloudParticle& a, const GrCloudParticle& b) { return key(a) > key(b); });
    }

    // Never more than the back end's buffers hold.
    unsigned drawn = DrawnCount();
    drawn = std::min(drawn, vertexCount / (quads ? 4 : 3));
    if (quads)
        drawn = std::min(drawn, indexCount / 6);

    // The length of the first row serves as the scale of the whole matrix, so particles grow with
    // the cloud's transform. Sizes along the other axes are not looked at.
    float sigma = M.m[0][0] * M.m[0][0] + M.m[0][1] * M.m[0][1] + M.m[0][2] * M.m[0][2];
    MathFastSqrt(&sigma);
    float corner[4][3];
    // The offsets are laid out in the view plane and taken back through the view, so that the
    // particles face the viewer. They are the same for each particle and are computed once, before
    // the loop.
    if (quads) {
        const float h = sigma / 2;
        GrMatrixInverseTransformVector(V, corner[0], -h, h, 0);
        GrMatrixInverseTransformVector(V, corner[1], h, h, 0);
        GrMatrixInverseTransformVector(V, corner[2], h, -h, 0);
        GrMatrixInverseTransformVector(V, corner[3], -h, -h, 0);
    } else {
        // This triangle just encloses the square a quad would fill. With its texture coordinates u
        // = 0.5 + x / sigma and v = 0.5 - y / sigma, so the square from -sigma / 2 to sigma / 2
        // shows exactly the 0 to 1 range of the texture.
        GrMatrixInverseTransformVector(V, corner[0], 0, 1.5f * sigma, 0);
        GrMatrixInverseTransformVector(V, corner[1], sigma, -0.5f * sigma, 0);
        GrMatrixInverseTransformVector(V, corner[2], -sigma, -0.5f * sigma, 0);
    }
    static const float s_quadUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const float s_triangleUv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
    // Needs at least one colour entry. GrCloudCreate puts one in and the ramp setters never leave
    // fewer, since the shortest baked table has one.
    const unsigned colorLast = m_colorTable.Count() - 1;
    const unsigned scaleCount = m_scaleTable.Count();

    GrEffectVertex* out = (GrEffectVertex*)destVertices;
    for (unsigned i = 0; i < drawn; ++i) {
        const GrCloudParticle& pa = particles.Data()[i];
        float c[3];
        for (int r = 0; r < 3; ++r)
            c[r] = M.m[r][0] * pa.position[0] + M.m[r][1] * pa.position[1] + M.m[r][2] * pa.position[2] + M.m[r][3];
        // One index serves both tables. Rounding picks the nearest baked age: at 60 entries a
        // second, age 0.51 gives 30.6 and so entry 31. Ages past the table stay on its last entry.
        const unsigned j = GrEffectRoundIndex(pa.age * m_rampRate, colorLast);
        const float size = scaleCount ? m_scaleTable.Data()[std::min(j, scaleCount - 1)] : m_size;
        uint32_t color = m_colorTable.Data()[j];
        if (extra & GR_EFFECT_EXTRA_HALF_COLOR)
            color = GrEffectHalveColor(color);

        const unsigned corners = quads ? 4 : 3;
        float q[4][3];
        float uv[4][2];
        if (quads && (m_flags & GR_CLOUD_TURNED_QUADS)) {
            for (unsigned k = 0; k < 4; ++k) {
                // Entries four apart are a quarter turn apart, which makes a square. Variant 0
                // gives (0.5, 0), (0, -0.5), (-0.5, 0), (0, 0.5). The corners lie half a unit from
                // the centre, so the sides are about 0.71 of those of an unturned quad. The view
                // is not applied, so these quads lie in the plane z = 0.
                const float* entry = s_circle[(pa.variant + 4 * k) & 15];
                q[k][0] = sigma * entry[0];
                q[k][1] = sigma * entry[1];
                q[k][2] = 0;
            }
        } else {
            memcpy(q, corner, sizeof(corner));
        }
        if (quads && m_flipbook) {
            const GrCloudFlipbook& fb = *m_flipbook;
            // Frames advance to the nearest whole step: at 10 frames a second, age 0.26 gives step
            // 3.
            const uint32_t step = GrEffectRoundIndex(fb.fps * pa.age, 0xFFFFFFFFu);
            GrCloudFlipbookFrame(fb, fb.start + (fb.start + step) % fb.count, uv);
        } else {
            memcpy(uv, quads ? s_quadUv : s_triangleUv, corners * sizeof(uv[0]));
        }
        for (unsigned k = 0; k < corners; ++k, ++out) {
            for (int r = 0; r < 3; ++r)
                out->position[r] = c[r] + q[k][r] * size;
            out->color = color;
            out->uv[0] = uv[k][0];
            out->uv[1] = uv[k][1];
        }
        if (quads) {
            const uint16_t b = (uint16_t)(4 * i);
            // Two triangles that share the edge between corners 1 and 3. For the third particle b
            // is 8 and the indices are 8, 9, 11, 11, 9, 10.
            const uint16_t pattern[6] = {
                b, (uint16_t)(b + 1), (uint16_t)(b + 3), (uint16_t)(b + 3), (uint16_t)(b + 1), (uint16_t)(b + 2)};
            memcpy(destIndices + 6 * i, pattern, sizeof(pattern));
        }
    }
}

CIGrCloud* IGrCloudDeref(HGrCloud cloud) {
    CIGrIdObject* ptr = GrIdDerefHandle(cloud, GR_KEY_GEOMETRY, DDI_KIND_DYNASET);
    // Other dynamic geometry may carry the same kind, so the cast decides whether the object
    // really is a cloud. Callers get null for anything else and must test for it.
    return ptr && ptr->m_type == DDI_KIND_DYNASET ? dynamic_cast<CIGrCloud*>(ptr) : nullptr;
}

// ---- operations -------------------------------------------------------------------------------

HGrCloud GrCloudCreate(unsigned matrixIndex, float size, const float force[3], const float gravity[3], float drag,
                       const GrRange& lifetime, float rebirthProbability, HGrCloud rebirthCloud, uint32_t flags) {
    CIGrCloud* rebirth = rebirthCloud ? IGrCloudDeref(rebirthCloud) : nullptr;
    ASSERTMSG(rebirth || !rebirthProbability, "rebirthCloudPtr || !rebirthProbability");
    // A nonzero probability makes no sense without a cloud to go with it, so creation fails here,
    // before anything has been allocated.
    if (!rebirth && rebirthProbability)
        return nullptr;
    const GrEffectRange life = GrEffectRangeFrom(lifetime, "GrCloud");
    if (!(life.min > 0)) {
        LogCloud("particleLifetime.min > 0 does not hold for %g; cloud refused", (double)life.min);
        return nullptr;
    }
    CIGrCloud* cloud = new CIGrCloud;
    GrDynBaseInit(cloud, matrixIndex);
    Copy3(cloud->m_force, force);
    Copy3(cloud->m_gravity, gravity);
    cloud->m_drag = drag;
    cloud->m_particleLifetime = life;
    if (rebirth) {
        cloud->m_rebirthProbability = GrEffectRoundIndex(rebirthProbability * (float)RANDOM_CRT_MAX, 0xFFFFFFFFu);
        cloud->m_rebirthCloud = rebirth;
        HandleObjectAddRef(rebirth);
    }
    // Turned quads imply quad geometry, as the vertex and index counts and the fill look only at
    // that flag when choosing between quads and triangles.
    cloud->m_flags = flags & GR_CLOUD_TURNED_QUADS ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    // A single white entry until a ramp is set, so that the fill always has a colour to read.
    ArrayAdd(&cloud->m_colorTable, 0xFFFFFFFFu);
    cloud->m_size = size;
    return (HGrCloud)GrHandleCreate(cloud, "HGrCloud", GR_KEY_GEOMETRY);
}

int GrCloudAddEmitter(HGrCloud cloud, unsigned shape, float period, const GrRange& placement,
                      const float baseVelocity[3], const GrRange& inherit, const GrRange& outward,
                      const GrRange& randomVelocity, const GrRange& mass) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return -1;
    GrCloudEmitter e = {};
    e.placement = GrEffectRangeFrom(placement, "GrCloud");
    e.inherit = GrEffectRangeFrom(inherit, "GrCloud");
    e.outward = GrEffectRangeFrom(outward, "GrCloud");
    e.randomVelocity = GrEffectRangeFrom(randomVelocity, "GrCloud");
    e.mass = GrEffectRangeFrom(mass, "GrCloud");
    if (shape >= GR_CLOUD_SHAPES) {
        LogCloud("emitter shape %u is not one of 0 to 4; emitter refused", shape);
        return -1;
    }
    if (!(period > 0)) {
        LogCloud("period > 0 does not hold for %g; emitter refused", (double)period);
        return -1;
    }
    // Birth divides by the mass, so a minimum of zero or below is refused here, as is one that is
    // not a number.
    if (!(e.mass.min > 0)) {
        LogCloud("particleMass.min > 0 does not hold for %g; emitter refused", (double)e.mass.min);
        return -1;
    }
    e.shape = shape;
    // Starting with a full period makes the emitter give birth in its first update, at the very
    // start of the path and with an age of the whole update.
    e.timeSinceBirth = period;
    e.period = period;
    Copy3(e.baseVelocity, baseVelocity);
    GrMatrixIdentity(&e.matrix);
    const int index = (int)ArrayAdd(&ptr->m_emitters, e);

    // Room for what the emitters can keep alive, at most 128 each.
    const float lifetime = ptr->m_particleLifetime.min + ptr->m_particleLifetime.range;
    unsigned reserve = ptr->m_particleArray.Count();
    for (const GrCloudEmitter& each : ptr->m_emitters) {
        const float births = lifetime / each.period;
        // Lifetime 2 with period 0.25 gives 8 births and so room for 9 particles; a period of 0.01
        // would give 200 and is held to 128. Comparing first also keeps a huge quotient away from
        // the cast.
        reserve += births >= (float)(EMITTER_RESERVE - 1) ? EMITTER_RESERVE : births > 0 ? (unsigned)births + 1 : 1;
    }
    ArrayResize(&ptr->m_particleArray, reserve, ptr->m_particleArray.Count());
    return index;
}

void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model, unsigned submodelCount,
                            const uint32_t* submodels) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return;
    CIGrModel* modelPtr = model ? IGrModelDeref(model) : nullptr;
    ASSERTMSG(!model || modelPtr, "!model || modelPtr");
    ASSERTMSG(emitter != (unsigned)-1, "emitter != (unsigned)-1");
    ASSERTMSG(submodelCount && submodels, "submodelCount && submodel");
    // This also turns away the -1 that GrCloudAddEmitter returns on failure, which becomes the
    // largest unsigned value.
    if (emitter >= ptr->m_emitters.Count())
        return;
    GrCloudEmitter& e = ptr->m_emitters.Data()[emitter];
    ReleaseEmitter(&e);
    e.model = modelPtr;
    if (modelPtr)
        HandleObjectAddRef(modelPtr);
    if (!submodelCount || !submodels)
        return;
    // The list is copied, so the caller may free or change its own array afterwards.
    // ReleaseEmitter frees the copy.
    e.submodels = (uint32_t*)MEM_ALLOC(submodelCount * sizeof(uint32_t), 0);
    memcpy(e.submodels, submodels, submodelCount * sizeof(uint32_t));
    e.submodelCount = submodelCount;
    // Bad entries are only reported and stay in the list. SurfaceSource tests the chosen one
    // again, so it costs that update its surface and nothing is read past the model's submodels.
    for (unsigned i = 0; modelPtr && i < submodelCount; ++i)
        if (submodels[i] >= modelPtr->m_submodel.Count())
            LogCloud("submodel %u of emitter %u is not in its model of %u submodels; births there follow the path",
                     submodels[i], emitter, modelPtr->m_submodel.Count());
}

void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr || emitter >= ptr->m_emitters.Count())
        return;
    GrCloudEmitter& e = ptr->m_emitters.Data()[emitter];
    e.matrix = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    // Before the first update the start of the path is moved along with the emitter. Otherwise its
    // first births would be strewn between the origin and where it was placed.
    if (!ptr->m_updated)
        for (int c = 0; c < 3; ++c)
            e.previousPosition[c] = e.matrix.m[c][3];
}

void GrCloudSetColorRamp(HGrCloud cloud, unsigned keyCount, const float* times, const uint32_t* colors) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr || !RampArgsOk(keyCount, times, colors, "colour"))
        return;
    // One colour needs no table over time, but only while no scale table exists. With one, the
    // colours must be baked to the same length, because the fill limits the shared index by the
    // colour table.
    if (keyCount < 2 && !ptr->m_scaleTable.Count()) {
        ArrayAssign(&ptr->m_colorTable, colors, 1);
        ptr->m_rampRate = 0;
        return;
    }
    float rate;
    const unsigned n = RampLength(ptr, &rate);
    ptr->m_rampRate = rate;
    ArraySetCount(&ptr->m_colorTable, n);
    for (unsigned j = 0; j < n; ++j)
        ptr->m_colorTable.Data()[j] = GrEffectRampColor(GrEffectRampAge(j, rate), keyCount, times, colors);
}

void GrCloudSetScaleRamp(HGrCloud cloud, unsigned keyCount, const float* times, const float* scales) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr || !RampArgsOk(keyCount, times, scales, "scale"))
        return;
    // A single key is a constant size, which the fill takes from m_size when the scale table is
    // empty.
    if (keyCount < 2) {
        ArrayClear(&ptr->m_scaleTable);
        ptr->m_size = scales[0];
        return;
    }
    float rate;
    const unsigned n = RampLength(ptr, &rate);
    ptr->m_rampRate = rate;
    ArraySetCount(&ptr->m_scaleTable, n);
    for (unsigned j = 0; j < n; ++j)
        ptr->m_scaleTable.Data()[j] = GrEffectRampScale(GrEffectRampAge(j, rate), keyCount, times, scales);
    // A colour table of another length would limit the index wrongly: with one entry, the size
    // would stay at the start of its ramp. It is refilled with its first colour, while a table of
    // the right length keeps its ramp.
    if (ptr->m_colorTable.Count() != n) {
        const uint32_t first = ptr->m_colorTable.Data()[0];
        ArraySetCount(&ptr->m_colorTable, n);
        for (unsigned j = 0; j < n; ++j)
            ptr->m_colorTable.Data()[j] = first;
    }
    // The largest key becomes m_size, which GrCloudUpdate uses for the margin of the bounds.
    // Blending between keys does not go beyond it, so the box fits the particle at its biggest.
    float largest = 0;
    for (unsigned k = 0; k < keyCount; ++k)
        largest = std::max(largest, scales[k]);
    ptr->m_size = largest;
}

void GrCloudSetFlipbook(HGrCloud cloud, unsigned cellX, unsigned cellY, unsigned start, unsigned count, float fps) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return;
    if (!cellX || !cellY || !count) {
        LogCloud("flipbook of %u x %u cells and %u frames refused", cellX, cellY, count);
        return;
    }
    if (!ptr->m_flipbook)
        ptr->m_flipbook = new GrCloudFlipbook;
    *ptr->m_flipbook = {cellX, cellY, start, count, fps};
    // The fill applies flipbook frames to quads only. Setting the flag also changes the vertex and
    // index counts, so buffers sized before this call no longer match.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
}

void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float* planes, const uint32_t* types,
                         const float* frictions) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return;
    ASSERTMSG(!count || (planes && types && frictions), "!count || (planes && types && frictions)");
    if (count && (!planes || !types || !frictions))
        return;
    // Replaces the whole list; a count of 0 removes all obstacles. Each plane is four floats, the
    // normal followed by the offset, with its front where normal · position + offset is positive.
    ArraySetCount(&ptr->m_obstacles, count);
    for (unsigned i = 0; i < count; ++i) {
        GrCloudObstacle& ob = ptr->m_obstacles.Data()[i];
        Copy3(ob.normal, planes + 4 * i);
        ob.offset = planes[4 * i + 3];
        ob.type = types[i];
        ob.friction = frictions[i];
        if (ob.type > GR_CLOUD_OBSTACLE_KILL)
            LogCloud("No valid case for switch variable 'obstacle->type' (%u); particles that reach it die", ob.type);
    }
}

int GrCloudUpdate(HGrCloud cloud, float elapsed, const float vector[3], unsigned emitterCount,
                  const uint32_t* switches) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return 0;
    ptr->m_updated = 1;
    // No time (or a time that is no time at all) moves nothing.
    if (!(elapsed > 0) || !(elapsed < INF))
        return ptr->m_particleArray.Count() != 0;
    float lo[3] = {INF, INF, INF}, hi[3] = {-INF, -INF, -INF};
    // Existing particles go first. Emit ages each newborn by itself, so running the emitters
    // earlier would move new particles twice in one update.
    Advance(ptr, 0, elapsed, lo, hi);
    const unsigned emitters = switches ? std::min(emitterCount, ptr->m_emitters.Count()) : 0;
    // Emitters run from last to first, and each draws from the same random sequence, so turning
    // this loop round would change the result for a given seed. Without switches nothing is born.
    for (unsigned i = emitters; i-- > 0;)
        if (switches[i])
            Emit(ptr, i, elapsed, lo, hi);
    bool far = false;
    // An empty cloud also ends up here, because its bounds are still infinite.
    for (int c = 0; c < 3; ++c)
        far = far || fabsf(lo[c]) >= BOUND_LIMIT || fabsf(hi[c]) >= BOUND_LIMIT;
    if (far) {
        GrDynResetBounds(ptr);
    } else {
        // The bounds were built from particle centres. One and a half sizes is the distance from
        // the centre to the tip of the triangle, the farthest any corner reaches.
        const float margin = 1.5f * ptr->m_size;
        for (int c = 0; c < 3; ++c) {
            lo[c] -= margin;
            hi[c] += margin;
        }
        GrDynSetBoundsFromBox(ptr, lo, hi);
    }
    return ptr->m_particleArray.Count() != 0;
}

float GrCloudGetLife(HGrCloud cloud) {
    const CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return 0;
    float longest = 0;
    // Takes the longest remaining life of the particles present now, 0 for an empty cloud. Births
    // still to come from active emitters are not counted.
    for (const GrCloudParticle& pa : ptr->m_particleArray)
        longest = std::max(longest, pa.lifetime - pa.age);
    return longest;
}

float GrCloudStop(HGrCloud cloud) {
    CIGrCloud* ptr = IGrCloudDeref(cloud);
    if (!ptr)
        return 0;
    // Only the emitters go; living particles keep flying in later updates. References and lists
    // are released while the entries still exist, before the array is cleared. Emitter indices
    // handed out earlier are no longer valid after this.
    for (GrCloudEmitter& e : ptr->m_emitters)
        ReleaseEmitter(&e);
    ArrayClear(&ptr->m_emitters);
    // With no emitters left to add particles, this is the longest time until the cloud is empty;
    // obstacles can end it sooner.
    return GrCloudGetLife(cloud);
}
