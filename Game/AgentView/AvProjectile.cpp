// AvProjectile: models flown along a ballistic arc from a launch point to a target
// point (arrows, spells), clearing the terrain between them where the arc can.
//
// Guarantees: a projectile spans 12 to 5,000 units horizontally and its model is
// resident before it flies; its arc falls at 720 units/s^2 unless a rise of the ground
// on the way needs a steeper one (7,200 at most); a flight that would need a vertical
// speed beyond 5,000 is not made. It sounds once on arrival unless a long frame carried
// it a second or more past its end. Records are reused. Game thread only.
#include "Game/AgentView/AvLocal.h"
#include "Game/AgentView/AvSoundLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Game/Const/Programmer/ConstStreak.h"

#include <cmath>
#include <cstddef>

// Launches models on a parabola fixed at launch, steps them each frame and retires them at its
// end. ProjectileCreate vets the request, and SolveArc turns the end points and flight time into
// start speeds and a fall term. Each ProjectileCollectModels call then advances the elapsed time
// and computes the position from that time alone, not from the previous position. z grows downward
// throughout, so a smaller z is higher. Between calls a record sits in either the active or the
// free list, and ProjectileShutdown empties both.
struct AvProjectile {
    HModel model = nullptr;
    float start[3] = {};
    float end[3] = {};
    float flight = 0.0f;
    float vx = 0.0f, vy = 0.0f, vz = 0.0f;
    uint32_t flags = 0;
    float elapsed = 0.0f;
    // Multiplies the square of the elapsed time, so the downward speed grows by twice this value
    // each second.
    float fall = 0.0f;
    uint32_t streakClass = 0;
    TLink link;
};

namespace {

constexpr uint32_t kProjectileBuildFlags = 2;
constexpr uint32_t kProjectileSequence = 0xF60D3909;
constexpr uint32_t kProjectileBlend = 6;
constexpr float kProjectileMinSq = 144.0f;        // 12 units
constexpr float kProjectileMaxSq = 25000000.0f;   // 5,000 units
constexpr float kProjectileFall = 720.0f;
constexpr float kProjectileMaxFall = 7200.0f;
constexpr float kProjectileMaxRise = 5000.0f;
constexpr float kProjectileTerrainFlight = 0.25f; // shorter flights ignore the ground between
constexpr float kProjectileLateSound = 1.0f;
// About 1/sqrt(3), so three equal components form a vector of unit length.
constexpr float kProjectileFallbackAxis = 0.57735f;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int kProjectileLinkOffset = (int)offsetof(AvProjectile, link);
#pragma GCC diagnostic pop

// Both lists thread through the same link member, so a record must leave one before it enters the
// other.
struct ProjectileLists {
    TList<AvProjectile> active{kProjectileLinkOffset};
    TList<AvProjectile> free{kProjectileLinkOffset};
};
ProjectileLists* s_projectiles;
// Scratch for SolveArc, kept between launches and overwritten by each one.
TArray<MathVec3> s_profile;

ProjectileLists& Lists() {
    if (!s_projectiles)
        s_projectiles = new ProjectileLists();
    return *s_projectiles;
}

// Finds the parabola z(t) = t * (vz + a * t), relative to the start, that reaches the end height
// at time T. False means the flight must not be made; the speeds may already have been written by
// then.
bool SolveArc(AvProjectile* p) {
    ASSERTMSG(p->end[0] != p->start[0] || p->end[1] != p->start[1] || p->end[2] != p->start[2],
              "proj->end != proj->start");
    ArraySetCount(&s_profile, 0u);
    const MathVec2 from = {p->start[0], p->start[1]}, to = {p->end[0], p->end[1]};
    if (!MapQueryTerrainLine(from, to, &s_profile))
        return false;
    const unsigned count = s_profile.Count();
    ASSERTMSG(count, "m_count");
    if (!count)
        return false;
    // Each point becomes {distance from the start, 0, height below the start}.
    for (unsigned i = 0; i < count; ++i) {
        MathVec3& q = s_profile.Data()[i];
        const float dx = q.x - p->start[0], dy = q.y - p->start[1];
        q = MathVec3{std::sqrt(dx * dx + dy * dy), 0.0f, q.z - p->start[2]};
    }
    MathVec3& last = s_profile.Data()[count - 1];
    // The smaller z is the higher point, so the arc ends on the ground when the target point lies
    // beneath it.
    const float height = std::fmin(last.z, p->end[2] - p->start[2]);
    last.z = height;
    const float distance = last.x;
    const float T = p->flight;
    const float vh = distance / T;
    // The loop below divides by vh to get the time at which a point is passed.
    if (vh == 0.0f)
        return false;
    float a = kProjectileFall;
    // Makes z(T) equal height for whatever a is chosen. With T = 1 and height 0, vz is -720 and
    // the arc peaks at t = 0.5, 180 units up.
    float vz = height / T - a * T;
    if (T > kProjectileTerrainFlight) {
        // The first and last points are skipped because every choice of a passes through them.
        for (unsigned i = 1; i + 1 < count; ++i) {
            const float d = s_profile[i].x, h = s_profile[i].z;
            const float t = d / vh;
            const float q = d * T * (d - T * vh);
            // A larger z means the arc runs below the ground here. Raising a lifts the whole arc
            // between its ends, so points already cleared stay cleared and one pass is enough.
            if ((a * t + vz) * t > h && q != 0.0f) {
                // Solves z(d / vh) = h for a. With distance 1000, T = 1, height 0 and a ridge 300
                // up at d = 500, q is -250000 and a becomes 1200; the arc then passes exactly 300
                // up at t = 0.5.
                a = std::fmin(((h * vh * T - height * d) * vh) / q, kProjectileMaxFall);
                vz = height / T - a * T;
            }
        }
    }
    const float dx = p->end[0] - p->start[0], dy = p->end[1] - p->start[1];
    const float across = std::sqrt(dx * dx + dy * dy);
    p->vx = across > 0.0f ? vh * dx / across : 0.0f;
    p->vy = across > 0.0f ? vh * dy / across : 0.0f;
    p->vz = vz;
    p->fall = a;
    // A level flight needs a start speed of 720 * T, so without a rise in the way 6.9 s passes
    // (4968) and 7 s is refused (5040).
    return (p->vx != 0.0f || p->vy != 0.0f) && std::fabs(a) <= kProjectileMaxFall && std::fabs(vz) <= kProjectileMaxRise;
}

void ReportAxis(const MathVec3& forward) {
    AvLogPrintf(LOG_ERROR, u"Projectile forward: (%g,%g,%g)", (double)forward.x, (double)forward.y, (double)forward.z);
}

void PlaceProjectile(AvProjectile* p) {
    const float t = p->elapsed;
    const MathVec3 position = {p->start[0] + p->vx * t, p->start[1] + p->vy * t,
                               p->start[2] + t * (p->vz + p->fall * t)};
    // The time derivative of the position above, hence the factor 2; the model points along its
    // path.
    const MathVec3 velocity = {p->vx, p->vy, p->vz + 2.0f * p->fall * t};
    MathVec3 forward = {0.0f, 0.0f, 0.0f};
    float scale = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    if (scale > 0.0f) {
        MathFastRecipSqrt(&scale);
        forward = MathVec3{velocity.x * scale, velocity.y * scale, velocity.z * scale};
    }
    if (p->flags & AV_PROJECTILE_BACKWARDS)
        forward = MathVec3{-forward.x, -forward.y, -forward.z};
    ASSERTMSG((float)std::fabs(forward.x) < (float)HUGE_VAL, "(float)fabs(forward.x) < (float)HUGE_VAL");
    ASSERTMSG((float)std::fabs(forward.y) < (float)HUGE_VAL, "(float)fabs(forward.y) < (float)HUGE_VAL");
    ASSERTMSG((float)std::fabs(forward.z) < (float)HUGE_VAL, "(float)fabs(forward.z) < (float)HUGE_VAL");
    const MathVec3 fallback = {kProjectileFallbackAxis, kProjectileFallbackAxis, kProjectileFallbackAxis};
    if (forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f) {
        ReportAxis(forward);
        forward = fallback;
    }
    // Up lies in the vertical plane through forward: (forward x vertical) x forward.
    const MathVec3 vertical = {0.0f, 0.0f, -1.0f};
    // A level forward of (1,0,0) gives side (0,1,0) and up (0,0,-1). A vertical forward gives a
    // zero side and up, which the fallback below replaces.
    const MathVec3 side = {forward.y * vertical.z - forward.z * vertical.y, forward.z * vertical.x - forward.x * vertical.z,
                           forward.x * vertical.y - forward.y * vertical.x};
    MathVec3 up = {side.y * forward.z - side.z * forward.y, side.z * forward.x - side.x * forward.z,
                   side.x * forward.y - side.y * forward.x};
    float norm = up.x * up.x + up.y * up.y + up.z * up.z;
    ASSERTMSG(std::isfinite(norm), "norm");
    if (norm > 0.0f) {
        MathFastRecipSqrt(&norm);
        up = MathVec3{up.x * norm, up.y * norm, up.z * norm};
        ASSERTMSG(std::isfinite(up.x) && std::isfinite(up.y) && std::isfinite(up.z), "up");
    } else {
        ReportAxis(forward);
        up = fallback;
    }
    ModelSetPosition(p->model, position, forward, up);
}

// Closes the model but keeps the record for the next launch. The caller must not use the record's
// model afterwards.
void Retire(AvProjectile* p) {
    Lists().active.Unlink(p);
    HandleCloseSafe(p->model);
    p->model = nullptr;
    Lists().free.LinkBefore(p);
}

void UpdateProjectile(AvProjectile* p, float seconds, TArray<HGrModel>* list) {
    // Read before the time is added, since the streak is made only on the update that starts from
    // zero.
    const bool first = p->elapsed == 0.0f;
    const float total = p->elapsed + seconds;
    p->elapsed = total;
    if (total > p->flight) {
        // With a flight of 0.5 s, a total of 1.4 still sounds and 1.6 does not. The sound needs
        // the model, so it comes before Retire.
        if (total - p->flight < kProjectileLateSound)
            AvSoundPlayModelKey(p->model, 0, MathVec3{p->end[0], p->end[1], p->end[2]}, false);
        Retire(p);
        return;
    }
    PlaceProjectile(p);
    ModelAnimate(p->model, seconds, list, 0);
    // A class set after the first update has no effect. The streak gets the flight time that
    // remains, and a flight that ends on its first update makes none.
    if (first && p->streakClass) {
        const float left = p->flight - total;
        StreakCreate(p->streakClass, p->model, left > 0.0f ? left : 0.0f, AV_STREAK_FIRE_AND_FORGET);
    }
}

} // namespace

// The module keeps ownership of the result. The pointer stands for this flight only until it
// retires, as the record may then serve another. Null means nothing was launched.
AvProjectile* ProjectileCreate(const char16_t* file, const float start[3], const float end[3], float seconds,
                               uint32_t flags) {
    // The flight time comes with the server's message: a negative one would fly backwards.
    if (!(seconds > 0.0f) || !file)
        return nullptr;
    // Models are graphics objects: contexts that draw nothing fly none.
    if (!PropIsInteractive())
        return nullptr;
    if (ModelPreload(file) != 1)
        return nullptr;
    if (std::isinf(start[0]) || std::isinf(end[0]))
        return nullptr;
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    const float across = dx * dx + dy * dy;
    // Only the horizontal distance counts. The negated comparison also turns away NaN, which would
    // pass a plain "greater than" test.
    if (!(across <= kProjectileMaxSq) || across < kProjectileMinSq)
        return nullptr;
    AvProjectile* p = Lists().free.Head();
    if (p)
        Lists().free.Unlink(p);
    else
        p = new AvProjectile();
    p->model = ModelCreate(file, MathVec3{start[0], start[1], start[2]}, kProjectileBuildFlags, nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        p->start[i] = start[i];
        p->end[i] = end[i];
    }
    p->flight = seconds;
    p->flags = flags;
    p->elapsed = 0.0f;
    // A reused record must not carry over the streak of its previous flight.
    p->streakClass = 0;
    if (p->model && SolveArc(p)) {
        ModelPlaySequenceById(p->model, kProjectileSequence, kProjectileBlend);
        Lists().active.LinkBefore(p);
        return p;
    }
    // The record is in neither list here, so it goes to the free list instead of being lost.
    HandleCloseSafe(p->model);
    p->model = nullptr;
    Lists().free.LinkBefore(p);
    return nullptr;
}

// Class 0 means no streak, and an out-of-range class leaves the old one. The argument is returned
// unchanged, null included, so a call can wrap ProjectileCreate.
AvProjectile* ProjectileSetStreak(AvProjectile* projectile, uint32_t streakClass) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    if (projectile && streakClass < STREAK_CLASSES)
        projectile->streakClass = streakClass;
    return projectile;
}

bool ProjectileCollectModels(float seconds, TArray<HGrModel>* list) {
    TList<AvProjectile>& active = Lists().active;
    for (AvProjectile* p = active.Head(); p;) {
        // Fetched first because the update may move p to the free list, where its link no longer
        // leads through the active one.
        AvProjectile* next = active.Next(p);
        UpdateProjectile(p, seconds, list);
        p = next;
    }
    return true;
}

void ProjectileShutdown() {
    AvSeamRecord("ProjectileShutdown");
    if (s_projectiles) {
        // Retiring closes the models and feeds the free list, so this loop must run before the one
        // that deletes the records. A later launch builds new lists.
        while (AvProjectile* p = s_projectiles->active.Head())
            Retire(p);
        while (AvProjectile* p = s_projectiles->free.Head()) {
            s_projectiles->free.Unlink(p);
            delete p;
        }
        delete s_projectiles;
        s_projectiles = nullptr;
    }
    ArrayClear(&s_profile);
}

void ProjectileStreakCollectModels(float seconds, TArray<HGrModel>* list) {
    AvSeamRecord("ProjectileStreakCollectModels");
    // Projectiles go first, so the streak pass runs after the models have moved and after this
    // frame's new streaks exist.
    ProjectileCollectModels(seconds, list);
    StreakCollectModels(seconds, list);
}

// Gives the horizontal speeds, the vertical speed at launch (negative is upward) and the fall
// term; arc is left untouched when there is no projectile.
bool ProjectileGetArc(const AvProjectile* projectile, float arc[4]) {
    if (!projectile)
        return false;
    arc[0] = projectile->vx;
    arc[1] = projectile->vy;
    arc[2] = projectile->vz;
    arc[3] = projectile->fall;
    return true;
}

HModel ProjectileGetModel(const AvProjectile* projectile) {
    return projectile ? projectile->model : nullptr;
}

unsigned ProjectileGetCount() {
    unsigned count = 0;
    // Reads the pointer directly, so that counting does not create the lists.
    if (s_projectiles)
        for (AvProjectile* p = s_projectiles->active.Head(); p; p = s_projectiles->active.Next(p))
            ++count;
    return count;
}
