// GrStreak: ribbon trails (weapon swings, motion streaks). Each emitter follows two
// points A and B and leaves a drop on the curve they travelled at a fixed period; the
// ribbon is the strip of quads between consecutive drops, ending at the current A and B.
//
// Guarantees: each emitter's drops live in a ring sized once when it is added
// (lifetime / period + 3); nothing is allocated per update, and an update that would
// append past the ring lets the oldest drop go first, so nothing is ever written
// outside it. Emitter arguments from model files that are not usable (a period or
// lifetime not above 0, a ring that 16-bit indices cannot reach) are refused with a log
// line. The vertices are in the space of the streak's transform.
#include "Engine/Gr/GrStreakLocal.h"

#include "Engine/Gr/GrModelLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float HUGE_VALUE = 3.402823466e+38f;
// Two vertices per drop, and every vertex of the object within 16-bit indices.
constexpr uint64_t MAX_DROPS = 65536 / 2;

void Extend(GrStreakEmitter* e, const MathVec3& p) {
    const float v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        if (v[a] > e->boundsMax[a])
            e->boundsMax[a] = v[a];
        if (v[a] < e->boundsMin[a])
            e->boundsMin[a] = v[a];
    }
}

void ResetBounds(GrStreakEmitter* e) {
    for (int a = 0; a < 3; ++a) {
        e->boundsMax[a] = -HUGE_VALUE;
        e->boundsMin[a] = HUGE_VALUE;
    }
}

MathVec3 Moved(const MathVec3& p, const MathVec3& velocity, float time) {
    return {p.x + velocity.x * time, p.y + velocity.y * time, p.z + velocity.z * time};
}

// Starts at p1 (s = 0) and ends at p2 (s = 1), bending along p0 -> p1 -> p2.
MathVec3 Curve(float s, const MathVec3& p0, const MathVec3& p1, const MathVec3& p2) {
    const float c = 0.75f * s * s - 0.25f * s * s * s;
    const float w0 = c - s / 2, w1 = 1 - 2 * c, w2 = c + s / 2;
    return {p0.x * w0 + p1.x * w1 + p2.x * w2, p0.y * w0 + p1.y * w1 + p2.y * w2, p0.z * w0 + p1.z * w1 + p2.z * w2};
}

void RemoveOldest(GrStreakEmitter* e) {
    ASSERTMSG(e->m_count, "m_count");
    if (!e->m_count)
        return;
    e->oldest = (e->oldest + 1) % e->capacity;
    --e->m_count;
}

// A new drop at the new end; a full ring gives up its oldest drop first.
GrStreakDrop* Append(GrStreakEmitter* e) {
    if (e->m_count == e->capacity)
        RemoveOldest(e);
    GrStreakDrop* drop = &e->drops[(e->oldest + e->m_count) % e->capacity];
    ++e->m_count;
    return drop;
}

uint32_t DropColor(const GrStreakEmitter& e, const GrStreakDrop& d, uint32_t extra) {
    uint32_t alpha = 0xFF;
    if (!(e.flags & GR_STREAK_OPAQUE)) {
        // A drop born past its lifetime has a fade below 0: no alpha, not a wrapped one.
        const float a = floorf(d.fade * (float)(e.color >> 24));
        alpha = a > 0 ? (a < 255 ? (uint32_t)a : 255u) : 0u;
    }
    uint32_t color = (e.color & 0x00FFFFFF) | alpha << 24;
    if (extra & GR_MATERIAL_HALF_COLOR)
        color = (color >> 1) & 0x7F7F7F7F;
    return color;
}

} // namespace

// ---- the emitter -------------------------------------------------------------------------------

void GrStreakEmitterUpdate(GrStreakEmitter* e, float elapsed, const MathVec3& a, const MathVec3& velocityA,
                           const MathVec3& b, const MathVec3& velocityB) {
    ResetBounds(e);
    if (e->firstUpdate) {
        e->aLast = e->aBeforeLast = a;
        e->bLast = e->bBeforeLast = b;
        e->firstUpdate = 0;
    }
    float h = elapsed;
    if (e->flags & GR_STREAK_BY_DISTANCE) {
        const MathVec3 d = {a.x - e->aLast.x, a.y - e->aLast.y, a.z - e->aLast.z};
        h = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    // The tip pair of the previous update is replaced below.
    if (e->m_count > 1)
        --e->m_count;

    // Age from the oldest; a drop whose successor fades out in this update goes.
    const float k = h / e->lifeTime;
    for (unsigned i = 0; i < e->m_count;) {
        if (i == 0 && e->m_count > 1 && e->At(1).fade <= k) {
            RemoveOldest(e);
            continue;
        }
        GrStreakDrop& d = e->At(i);
        d.fade -= k;
        if (d.fade < 0)
            d.fade = 0;
        d.a = Moved(d.a, d.velocityA, h);
        d.b = Moved(d.b, d.velocityB, h);
        Extend(e, d.a);
        Extend(e, d.b);
        ++i;
    }

    // Births: never more than a lifetime's worth is owed.
    float& t = e->sinceDrop;
    t += h;
    if (t > e->lifeTime) {
        t -= nearbyintf((t - e->lifeTime) / e->dropPeriod) * e->dropPeriod;
        // A step far beyond the lifetime loses the precision that subtraction needs:
        // what is left can dwarf the period, and taking periods off it would not end.
        if (t > e->lifeTime + e->dropPeriod)
            t = e->lifeTime;
    }
    while (t >= e->dropPeriod) {
        e->pathLength += e->dropPeriod;
        t -= e->dropPeriod;
        const float s = (h - t) / h;
        GrStreakDrop* d = Append(e);
        d->a = Curve(s, e->aBeforeLast, e->aLast, a);
        d->b = Curve(s, e->bBeforeLast, e->bLast, b);
        d->velocityA = velocityA;
        d->velocityB = velocityB;
        d->fade = 1 - t / e->lifeTime;
        d->path = e->pathLength;
        // Born t ago: it has drifted since.
        d->a = Moved(d->a, velocityA, t);
        d->b = Moved(d->b, velocityB, t);
    }

    e->aBeforeLast = e->aLast;
    e->aLast = a;
    e->bBeforeLast = e->bLast;
    e->bLast = b;

    GrStreakDrop* tip = Append(e);
    *tip = GrStreakDrop{a, b, velocityA, velocityB, 1.0f, e->pathLength + t};
    Extend(e, a);
    Extend(e, b);
}

// ---- the object --------------------------------------------------------------------------------

CIGrStreak::~CIGrStreak() {
    for (GrStreakEmitter* e : m_emitters) {
        MemFree(e->drops);
        delete e;
    }
}

uint32_t CIGrStreak::GetIndexCount() {
    uint32_t count = 0;
    for (const GrStreakEmitter* e : m_emitters)
        if (e->m_count >= 1)
            count += (e->m_count - 1) * 6;
    return count;
}

CIGrStreak* IGrStreakDeref(HGrStreak streak) {
    CIGrIdObject* ptr = GrIdDerefHandle(streak, GR_KEY_GEOMETRY, DDI_KIND_DYNASET);
    return ptr && ptr->m_type == DDI_KIND_DYNASET ? dynamic_cast<CIGrStreak*>(ptr) : nullptr;
}

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    CIGrStreak* s = new CIGrStreak;
    GrDynBaseInit(s, transformIndex);
    return (HGrStreak)GrHandleCreate(s, "HGrStreak", GR_KEY_GEOMETRY);
}

int GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureRepeat, uint32_t flags) {
    CIGrStreak* s = IGrStreakDeref(streak);
    if (!s)
        return -1;
    if (!(period > 0) || !(lifeTime > 0)) {
        LogMsgAnsi(LOG_ERROR, "GrStreak: emitter with period %g and lifetime %g; refused.\n", (double)period,
                   (double)lifeTime);
        return -1;
    }
    const double capacity = (double)ceilf(lifeTime / period) + 3;
    uint64_t total = 0;
    for (const GrStreakEmitter* e : s->m_emitters)
        total += e->capacity;
    if (!(capacity <= (double)MAX_DROPS) || total + (uint64_t)capacity > MAX_DROPS) {
        LogMsgAnsi(LOG_ERROR, "GrStreak: emitter of %g drops beside %u; more than %u are refused.\n", capacity,
                   (unsigned)total, (unsigned)MAX_DROPS);
        return -1;
    }
    GrStreakEmitter* e = new GrStreakEmitter;
    e->dropPeriod = period;
    e->lifeTime = lifeTime;
    e->textureRepeat = textureRepeat;
    e->flags = flags;
    e->capacity = (uint32_t)capacity;
    e->drops = (GrStreakDrop*)MEM_ALLOC(e->capacity * sizeof(GrStreakDrop), 0);
    ResetBounds(e);
    return (int)ArrayAdd(&s->m_emitters, e);
}

void GrStreakUpdateEmitter(HGrStreak streak, unsigned emitter, float elapsed, const float a[3],
                           const float velocityA[3], const float b[3], const float velocityB[3]) {
    CIGrStreak* s = IGrStreakDeref(streak);
    if (!s)
        return;
    ASSERTMSG(emitter < s->m_emitters.Count(), "emitter < m_emitters.Count()");
    if (emitter >= s->m_emitters.Count())
        return;
    GrStreakEmitter* e = s->m_emitters.Data()[emitter];
    s->m_totalSegments -= e->m_count;
    GrStreakEmitterUpdate(e, elapsed, {a[0], a[1], a[2]}, {velocityA[0], velocityA[1], velocityA[2]},
                          {b[0], b[1], b[2]}, {velocityB[0], velocityB[1], velocityB[2]});
    s->m_totalSegments += e->m_count;
}

void GrStreakSetColor(HGrStreak streak, unsigned emitter, const uint32_t* color) {
    CIGrStreak* s = IGrStreakDeref(streak);
    if (!s)
        return;
    ASSERTMSG(emitter < s->m_emitters.Count(), "emitter < m_emitters.Count()");
    if (emitter < s->m_emitters.Count() && color)
        s->m_emitters.Data()[emitter]->color = *color;
}

void GrStreakUpdateBounds(HGrStreak streak) {
    CIGrStreak* s = IGrStreakDeref(streak);
    if (!s)
        return;
    float lo[3] = {HUGE_VALUE, HUGE_VALUE, HUGE_VALUE}, hi[3] = {-HUGE_VALUE, -HUGE_VALUE, -HUGE_VALUE};
    for (const GrStreakEmitter* e : s->m_emitters)
        for (int a = 0; a < 3; ++a) {
            lo[a] = e->boundsMin[a] < lo[a] ? e->boundsMin[a] : lo[a];
            hi[a] = e->boundsMax[a] > hi[a] ? e->boundsMax[a] : hi[a];
        }
    // No emitter, or none with a drop yet: nothing to bound.
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) {
        GrDynResetBounds(s);
        return;
    }
    GrDynSetBoundsFromBox(s, lo, hi);
}

// ---- the fill ----------------------------------------------------------------------------------

void CIGrStreak::OutputVertices(unsigned vertexCount, void* destVertices, uint32_t destFvf, unsigned indexCount,
                                uint16_t* destIndices, const GrMatrix* matrices, const GrMatrix* view,
                                uint32_t* transformed, uint32_t extra) {
    *transformed = 0;
    ASSERTMSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERTMSG(destFvf == GrStreakVertex::Fvf, "vertexFvf == Vertex::Fvf");
    // Never more than the back end's buffers hold, never another layout.
    if (vertexCount < m_totalSegments * 2 || indexCount < GetIndexCount() || destFvf != GrStreakVertex::Fvf)
        return;

    GrStreakVertex* pv = (GrStreakVertex*)destVertices;
    GrStreakVertex* const pvTerm = pv + m_totalSegments * 2;
    uint16_t* pi = destIndices;
    uint16_t* const piTerm = pi + GetIndexCount();
    uint32_t v = 0;
    for (const GrStreakEmitter* e : m_emitters) {
        const float tipPath = e->pathLength + e->sinceDrop;
        for (unsigned i = 0; i < e->m_count; ++i) {
            const GrStreakDrop& d = e->At(i);
            const float u = e->flags & GR_STREAK_PATH_TEXTURE ? d.path / e->lifeTime * e->textureRepeat
                                                              : (d.path - tipPath) / e->lifeTime * e->textureRepeat + 1;
            const uint32_t color = DropColor(*e, d, extra);
            *pv++ = GrStreakVertex{{d.a.x, d.a.y, d.a.z}, color, {u, 0}};
            *pv++ = GrStreakVertex{{d.b.x, d.b.y, d.b.z}, color, {u, 1}};
        }
        if (!e->m_count)
            continue;
        for (unsigned gap = 0; gap + 1 < e->m_count; ++gap) {
            const uint16_t q[6] = {(uint16_t)v, (uint16_t)(v + 2), (uint16_t)(v + 3),
                                   (uint16_t)v, (uint16_t)(v + 3), (uint16_t)(v + 1)};
            memcpy(pi, q, sizeof(q));
            pi += 6;
            v += 2;
        }
        v += 2;
    }
    ASSERTMSG(pv == pvTerm, "pv == pvTerm");
    ASSERTMSG(pi == piTerm, "pi == piTerm");
}
