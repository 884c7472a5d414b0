// EnvFireworks: a fireworks show over the map's sky: launches, particles, the light the
// bursts drive, and the four particle groups written into dynamic vertex sets each frame.
//
// Guarantees: at most FIREWORK_LIVE_EVENTS - 1 events live in the process, so a long
// frame cannot pile up launches; one particle at a time drives the light, and the light
// turns black the moment its carrier dies; a show's random draws come from the context's
// generator and the thread's C-runtime generator alone, so a seeded show is the same on
// every run. Destroying a show deletes its events and closes every handle it made.
#include "Engine/Map/Environment/EnvFireworksLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <cmath>
#include <cstring>

namespace {

// ---- the show's tables ---------------------------------------------------------------------------
struct FireworkKind {
    // The two ends of the range for the delay before the next launch of this kind;
    // EnvFireworksUpdate blends them by one random draw and scales the result by a second.
    float delayA, delayB;
};
// Indexed by the same kind number that EnvFireworksLaunch switches on: 0 flash, 1 ring rocket, 2
// sphere rocket.
constexpr FireworkKind s_kinds[FIREWORK_KINDS] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

struct FireworkGroup {
    uint32_t textureOp;
    unsigned sortGroup;
};
// Indexed by particle group, in step with the textures, dynamic vertex sets and materials of
// EnvFireworksCreate.
constexpr FireworkGroup s_groups[FIREWORK_GROUPS] = {{4, 10}, {4, 10}, {7, 9}, {4, 10}};
constexpr uint32_t kLayerFlags = 0x1E2;
constexpr uint32_t kMaterialFlags = 0x1C0;

// Ring bursts also go into the flash group, so they share its texture and material.
constexpr unsigned kGroupFlash = 0, kGroupSphere = 1, kGroupTrail = 2;

constexpr float kFlashLifetime = 0.6f;
constexpr float kFlashSize0 = 250.0f, kFlashSize1 = 5000.0f;
constexpr float kRocketFlightTime = 1.0f;
// One puff each 0.025 seconds at most; the timer in FireworkRocket::Update restarts from zero, so
// a long frame still leaves a single puff.
constexpr float kTrailPuffsPerSecond = 40.0f;
constexpr float kTrailLifetime = 2.0f;
constexpr float kTrailSize0 = 100.0f, kTrailSize1 = 2000.0f;
constexpr uint32_t kTrailColour = 0x30FFFFFF;
// Fade-in and hold are fractions of the lifetime, not seconds. A trail puff living 2 seconds
// brightens until 0.2, stays full until 1.0 and is gone at 2.0.
constexpr float kTrailFadeIn = 0.1f, kTrailHold = 0.4f;
// The count includes the sizeless particle that asks for the light, so 59 are visible. The
// sphere's 100 likewise means 99.
constexpr unsigned kRingParticles = 60;
constexpr float kRingSpeedLow = 1200.0f, kRingSpeedHigh = 2500.0f;
constexpr float kRingSize0 = 100.0f, kRingSize1 = 500.0f;
constexpr float kRingFlashSize = 4000.0f, kRingFlashSizePerDraw = 3500.0f;
// The cosine of about 18 degrees: a drawn direction this near the ring's axis is drawn again.
constexpr float kRingAxisLimit = 0.95f;
constexpr unsigned kSphereParticles = 100;
constexpr float kSphereSpeed = 2000.0f;
constexpr float kSphereSize0 = 100.0f, kSphereSize1 = 1000.0f;
constexpr float kBurstLifetime = 2.0f;
constexpr float kBurstFadeIn = 0.1f, kBurstHold = 0.3f;
constexpr float kLightIntensity = 2.0f;
constexpr float kLaunchRadius = 14036.0f;
constexpr float kPi = 3.14159265358979f;

// Counts events across all shows in the process. It is a plain integer, so events must be made and
// deleted on one thread.
unsigned s_liveEvents;

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays zero: no direction is better than a NaN one.
void Normalise(float v[3]) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f)
        for (unsigned i = 0; i < 3; ++i)
            v[i] /= length;
}

// The fields not set here, such as velocity, acceleration and age, start at zero, so a particle
// stands still unless its caller gives it a velocity.
FireworkParticle Particle(const float position[3], float lifetime, float size0, float size1, uint32_t colour,
                          float fadeIn, float hold) {
    FireworkParticle p = {};
    memcpy(p.position, position, sizeof(p.position));
    p.lifetime = lifetime;
    p.size0 = size0;
    p.size1 = size1;
    p.colour = colour;
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

// Called once for a burst, so its particles share one colour. Any non-zero colourSet picks the
// second row.
uint32_t BurstColour(const EnvFireworks* show) {
    return g_fireworkColours[show->colourSet ? 1 : 0][RandomCrtGet() % 6];
}

// Works from the inverted infinite box that StepParticles sets: the first position becomes both
// corners.
void Extend(EnvFireworks* show, const float position[3]) {
    for (unsigned k = 0; k < 3; ++k) {
        show->boundsMin[k] = std::fmin(show->boundsMin[k], position[k]);
        show->boundsMax[k] = std::fmax(show->boundsMax[k], position[k]);
    }
}

// Without a neighbour on one side, the head or tail pointer is updated instead. The event is not
// deleted; that is left to the caller.
void Unlink(EnvFireworks* show, FireworkEvent* event) {
    (event->m_prev ? event->m_prev->m_next : show->eventsHead) = event->m_next;
    (event->m_next ? event->m_next->m_prev : show->eventsTail) = event->m_prev;
    event->m_prev = event->m_next = nullptr;
}

// Expects an event that is in no list, with m_next null; only m_prev is set here.
void Append(EnvFireworks* show, FireworkEvent* event) {
    event->m_prev = show->eventsTail;
    (show->eventsTail ? show->eventsTail->m_next : show->eventsHead) = event;
    show->eventsTail = event;
}

// Ages, removes and moves the particles, and begins the frame's bounding box afresh. It must run
// before UpdateEvents, or the reset would drop the newborn particles from the box.
void StepParticles(EnvFireworks* show, float elapsed) {
    for (unsigned k = 0; k < 3; ++k) {
        show->boundsMin[k] = INFINITY;
        show->boundsMax[k] = -INFINITY;
    }
    for (TArray<FireworkParticle>& group : show->particles) {
        // Walking backwards makes the swap removal safe: the particle moved into slot i comes from
        // the end, so it has already been stepped this frame.
        for (unsigned i = group.Count(); i-- > 0;) {
            FireworkParticle& p = group[i];
            p.age += elapsed;
            if (p.age > p.lifetime) {
                if (p.drivesLight) {
                    GrLightSetColor(show->light, 0, 0.0f);
                    // From here the next particle added with wantsLight can take the light.
                    show->lightOwned = 0;
                }
                group[i] = group[group.Count() - 1];
                ArraySetCount(&group, group.Count() - 1);
                continue;
            }
            for (unsigned k = 0; k < 3; ++k) {
                // Half the speed change is added for the move, which is exact under constant
                // acceleration. Speed 10, acceleration 4 and 0.5 seconds give dv = 2, a move of
                // 5.5 and a new speed of 12.
                const float dv = p.acceleration[k] * elapsed;
                p.position[k] += (p.velocity[k] + dv / 2) * elapsed;
                p.velocity[k] += dv;
            }
            Extend(show, p.position);
        }
    }
}

void UpdateEvents(EnvFireworks* show, float elapsed) {
    for (FireworkEvent* event = show->eventsHead; event;) {
        // Read before the update, because the event may be deleted below. An Update that returns 0
        // ends the event.
        FireworkEvent* next = event->m_next;
        if (!event->Update(elapsed)) {
            Unlink(show, event);
            delete event;
        }
        event = next;
    }
}

// Writes each particle as a square facing the viewer, spanned by right and up, and sets the light
// from the particle that carries it. The box must be complete by now, since it is handed over at
// the unlock.
void WriteGroup(EnvFireworks* show, unsigned g, const float right[3], const float up[3]) {
    TArray<FireworkParticle>& group = show->particles[g];
    // 16-bit indices reach 16,384 squares; a group never holds that many, but a square
    // past them must not wrap onto another's corners.
    const unsigned count = group.Count() < 16384 ? group.Count() : 16384;
    uint8_t* vertices = (uint8_t*)GrDynasetLockVertices(show->dynasets[g], count * 4);
    uint16_t* indices = GrDynasetLockIndices(show->dynasets[g], count * 6);
    // The corners span one unit, so the particle size is the full side of its square. They run
    // round the square from upper left, and s_uv follows the same order.
    static const float s_corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    static const float s_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned i = 0; i < count; ++i) {
        const FireworkParticle& p = group[i];
        const float s = EnvFireworksParticleSize(p), f = EnvFireworksParticleFade(p);
        // Scales the colour's own alpha by the fade in whole numbers: alpha 48 at fade 0.5 gives
        // 48 * 127 / 255 = 23.
        const uint32_t alpha = (p.colour >> 24) * (uint32_t)(f * 255.0f) / 255;
        const uint32_t colour = (p.colour & 0x00FFFFFF) | alpha << 24;
        for (unsigned c = 0; vertices && c < 4; ++c) {
            float v[3];
            for (unsigned k = 0; k < 3; ++k)
                v[k] = p.position[k] + s * (s_corners[c][0] * right[k] + s_corners[c][1] * up[k]);
            uint8_t* out = vertices + (size_t)(i * 4 + c) * FIREWORK_VERTEX_BYTES;
            memcpy(out, v, 12);
            memcpy(out + 12, &colour, 4);
            memcpy(out + 16, s_uv[c], 8);
        }
        // Either lock may give null; the matching writes are skipped, but the light below is still
        // updated.
        if (indices) {
            const uint16_t b = (uint16_t)(i * 4);
            // Two triangles, corners 0, 1, 3 and 3, 1, 2, share the diagonal from 1 to 3.
            const uint16_t quad[6] = {b, (uint16_t)(b + 1), (uint16_t)(b + 3), (uint16_t)(b + 3), (uint16_t)(b + 1),
                                      (uint16_t)(b + 2)};
            memcpy(indices + (size_t)i * 6, quad, sizeof(quad));
        }
        if (p.drivesLight) {
            // The light points from the particle toward the origin of the coordinates. A particle
            // exactly there gives a zero vector, which Normalise leaves alone.
            float toViewer[3] = {-p.position[0], -p.position[1], -p.position[2]};
            Normalise(toViewer);
            GrLightSetDirection(show->light, toViewer, 0);
            GrLightSetColor(show->light, p.colour, kLightIntensity * f);
        }
    }
    GrDynasetUnlockVertices(show->dynasets[g], show->boundsMin, show->boundsMax);
    GrDynasetUnlockIndices(show->dynasets[g]);
}

// A group given no texture draws clear squares, as a texture file that cannot be read
// shows its transparent stand-in.
HGrTexture ClearTexture() {
    const ImgDims dims = {4, 4};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    if (!bits)
        return nullptr;
    // 4 x 4 texels of 4 bytes each, all zero, so alpha is zero too. The texture is created without
    // the ownership flag, which is why the image is freed here afterwards.
    memset(bits[0], 0, 4 * 4 * 4);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, 0);
    GrImageFree(bits);
    return texture;
}

} // namespace

// The row is chosen by the show's colour set and the column by a draw modulo 6 in BurstColour. The
// top byte is the alpha that WriteGroup scales by the fade.
const uint32_t g_fireworkColours[2][6] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};

// ---- draws ---------------------------------------------------------------------------------------
void EnvFireworksRandomVector(float out[3]) {
    // Each component lies between -1 and 1; the vector is not of unit length, so callers normalise
    // it. One shorter than 0.1 is replaced by straight up, which is negative z, so it can be
    // normalised.
    for (unsigned k = 0; k < 3; ++k)
        out[k] = (float)RandomCrtGet() * 2.0f / (float)RANDOM_CRT_MAX - 1.0f;
    if (Dot(out, out) < 0.01f) {
        out[0] = out[1] = 0.0f;
        out[2] = -1.0f;
    }
}

// Azimuth covers the half circle with y at or below zero. Elevation, from 11.25 to 72 degrees,
// affects height alone, so points lie on a cylinder of radius 14036, about 2,738 to 13,349 units
// up.
void EnvFireworksLaunchPoint(float out[3]) {
    const float azimuth = RandomGetRange(-kPi, 0.0f);
    const float elevation = RandomGetRange(kPi / 16.0f, 2.0f * kPi / 5.0f);
    out[0] = kLaunchRadius * std::cos(azimuth);
    out[1] = kLaunchRadius * std::sin(azimuth);
    out[2] = -kLaunchRadius * std::sin(elevation);
}

// Linear in age and clamped to the two sizes. A trail puff growing from 100 to 2000 is 1050 at
// half its life; a lifetime of zero gives the end size.
float EnvFireworksParticleSize(const FireworkParticle& p) {
    float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return p.size0 + (p.size1 - p.size0) * t;
}

// Rises to 1, holds, then falls in a straight line to 0 at the end of life. With fade-in 0.1 and
// hold 0.4, t = 0.75 gives 1 - 0.25 / 0.5 = 0.5.
float EnvFireworksParticleFade(const FireworkParticle& p) {
    float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    if (p.fadeIn != 0.0f && t < p.fadeIn)
        return t / p.fadeIn;
    const float h = p.fadeIn + p.hold;
    if (t < h)
        return 1.0f;
    return h < 1.0f ? 1.0f - (t - h) / (1.0f - h) : 0.0f;
}

// ---- events --------------------------------------------------------------------------------------
FireworkEvent::FireworkEvent(EnvFireworks* show) : m_show(show) {
    // Counted at construction, so an event that EnvFireworksLaunch has made but not yet accepted
    // is already included.
    ++s_liveEvents;
}

FireworkEvent::~FireworkEvent() {
    --s_liveEvents;
}

// Does its whole work in one update: one white particle that asks for the light, then 0 to end the
// event. The particle lives on in the show.
int FireworkFlash::Update(float) {
    float at[3];
    EnvFireworksLaunchPoint(at);
    const FireworkParticle p = Particle(at, kFlashLifetime, kFlashSize0, kFlashSize1, 0xFFFFFFFF, 0.1f, 0.0f);
    EnvFireworksAddParticle(m_show, kGroupFlash, p, 1);
    return 0;
}

// The rocket starts at z = 0 straight below its burst point, so it climbs vertically.
FireworkRocket::FireworkRocket(EnvFireworks* show) : FireworkEvent(show) {
    EnvFireworksLaunchPoint(m_end);
    m_start[0] = m_end[0];
    m_start[1] = m_end[1];
    m_start[2] = 0.0f;
}

int FireworkRocket::Update(float elapsed) {
    m_flightTime += elapsed;
    // Clamped so that a long frame cannot carry the last puff beyond the burst point.
    const float along = std::fmin(1.0f, m_flightTime / kRocketFlightTime);
    float at[3];
    for (unsigned k = 0; k < 3; ++k)
        at[k] = m_start[k] + (m_end[k] - m_start[k]) * along;
    m_trailTimer += elapsed;
    if (m_trailTimer > 1.0f / kTrailPuffsPerSecond) {
        m_trailTimer = 0.0f;
        EnvFireworksAddParticle(
            m_show, kGroupTrail,
            Particle(at, kTrailLifetime, kTrailSize0, kTrailSize1, kTrailColour, kTrailFadeIn, kTrailHold), 0);
    }
    // A flight that ends exactly on time still bursts: the rocket never vanishes unburst.
    if (m_flightTime >= kRocketFlightTime) {
        Burst();
        return 0;
    }
    return 1;
}

void FireworkRingRocket::Burst() {
    // One draw sets both speed and flash size, so a faster ring has a larger flash: 0.5 gives
    // speed 1850 and end size 5750. Changing the order of the draws in this method changes what a
    // seeded show looks like.
    const float r = RandomGetFloat();
    const float speed = kRingSpeedLow + (kRingSpeedHigh - kRingSpeedLow) * r;
    float axis[3];
    EnvFireworksRandomVector(axis);
    Normalise(axis);
    const float fadeIn = RandomGetRange(0.05f, 0.15f);
    const float hold = RandomGetRange(0.0f, 0.6f);
    EnvFireworksAddParticle(m_show, kGroupFlash,
                            Particle(m_end, kFlashLifetime, kFlashSize0, kRingFlashSize + kRingFlashSizePerDraw * r,
                                     0xFFFFFFFF, fadeIn, hold),
                            0);
    const uint32_t colour = BurstColour(m_show);
    for (unsigned i = 0; i + 1 < kRingParticles; ++i) {
        float d[3];
        EnvFireworksRandomVector(d);
        Normalise(d);
        // Near the axis little is left once the axis part is removed, so the direction is drawn
        // once more; the second draw is taken whatever it is.
        if (Dot(d, axis) >= kRingAxisLimit) {
            EnvFireworksRandomVector(d);
            Normalise(d);
        }
        // Removing the part along the axis leaves a vector in the ring's plane. Normalised again,
        // it gives the particles one speed, so they form a widening circle round m_end.
        const float along = Dot(d, axis);
        float across[3] = {d[0] - axis[0] * along, d[1] - axis[1] * along, d[2] - axis[2] * along};
        Normalise(across);
        FireworkParticle p = Particle(m_end, kBurstLifetime, kRingSize0, kRingSize1, colour, kBurstFadeIn, kBurstHold);
        for (unsigned k = 0; k < 3; ++k)
            p.velocity[k] = speed * across[k];
        EnvFireworksAddParticle(m_show, kGroupFlash, p, 0);
    }
    // A particle of size zero draws nothing visible but asks for the light, which then glows in
    // the burst's colour for as long as the burst lasts.
    EnvFireworksAddParticle(m_show, kGroupFlash,
                            Particle(m_end, kBurstLifetime, 0.0f, 0.0f, colour, kBurstFadeIn, kBurstHold), 1);
}

// Directions of unit length and a single speed keep the particles on a growing shell, 4000 units
// in radius at the end of their 2 seconds.
void FireworkSphereRocket::Burst() {
    const uint32_t colour = BurstColour(m_show);
    for (unsigned i = 0; i + 1 < kSphereParticles; ++i) {
        float d[3];
        EnvFireworksRandomVector(d);
        Normalise(d);
        FireworkParticle p =
            Particle(m_end, kBurstLifetime, kSphereSize0, kSphereSize1, colour, kBurstFadeIn, kBurstHold);
        for (unsigned k = 0; k < 3; ++k)
            p.velocity[k] = kSphereSpeed * d[k];
        EnvFireworksAddParticle(m_show, kGroupSphere, p, 0);
    }
    EnvFireworksAddParticle(m_show, kGroupSphere,
                            Particle(m_end, kBurstLifetime, 0.0f, 0.0f, colour, kBurstFadeIn, kBurstHold), 1);
}

unsigned EnvFireworksLiveEvents() {
    return s_liveEvents;
}

// ---- the show ------------------------------------------------------------------------------------
void EnvFireworksAddParticle(EnvFireworks* show, unsigned group, const FireworkParticle& particle, int wantsLight) {
    // Works on a copy whose drivesLight is cleared, so the caller's value does not count. If the
    // light is taken, the particle is still added, just without it.
    FireworkParticle p = particle;
    p.drivesLight = 0;
    if (wantsLight && !show->lightOwned) {
        show->lightOwned = 1;
        p.drivesLight = 1;
    }
    ArrayAdd(&show->particles[group], p);
    // Particles born after the step are drawn this frame too: the box covers them.
    Extend(show, p.position);
}

// Returns 1 when the event joins the show, and 0 for an unknown kind or when the limit is reached.
int EnvFireworksLaunch(EnvFireworks* show, unsigned kind) {
    FireworkEvent* event = nullptr;
    switch (kind) {
    case 0:
        event = new FireworkFlash(show);
        break;
    case 1:
        event = new FireworkRingRocket(show);
        break;
    case 2:
        event = new FireworkSphereRocket(show);
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'kind'");
        return 0;
    }
    // The new event is already in the count, so the test leaves room for one fewer than the
    // constant. A refused rocket has still used its random draws from the constructor.
    if (s_liveEvents < FIREWORK_LIVE_EVENTS) {
        Append(show, event);
        return 1;
    }
    delete event;
    return 0;
}

// Returns a show the caller must pass to EnvFireworksDestroy. The texture array or single entries
// may be null, and a null sound name means silence.
EnvFireworks* EnvFireworksCreate(const HGrTexture textures[4], const char16_t* soundName, uint32_t colorSet) {
    EnvFireworks* show = new EnvFireworks;
    show->colourSet = colorSet;
    show->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0, 0.0f);
    const float away[3] = {0, 0, 1};
    GrLightSetDirection(show->light, away, 0);
    HGrMaterial materials[FIREWORK_GROUPS] = {};
    const void* geometry[FIREWORK_GROUPS] = {};
    for (unsigned g = 0; g < FIREWORK_GROUPS; ++g) {
        show->dynasets[g] = GrDynasetCreate(FIREWORK_FVF, 0);
        geometry[g] = show->dynasets[g];
    }
    for (unsigned g = 0; g < FIREWORK_GROUPS; ++g) {
        HGrTexture clear = textures && textures[g] ? nullptr : ClearTexture();
        const HGrTexture texture = clear ? clear : (textures ? textures[g] : nullptr);
        if (texture)
            materials[g] = GrMaterialCreate(1, &texture, &s_groups[g].textureOp, &kLayerFlags, nullptr, nullptr,
                                            kMaterialFlags, s_groups[g].sortGroup);
        HandleCloseSafe(clear);
    }
    bool complete = true;
    // The model needs all four vertex sets and materials. Without it the show still runs its
    // events and particles, but EnvFireworksRender adds nothing.
    for (unsigned g = 0; g < FIREWORK_GROUPS; ++g)
        complete = complete && geometry[g] && materials[g];
    if (complete)
        show->model = GrModelCreate(FIREWORK_GROUPS, geometry, materials, nullptr, nullptr);
    for (HGrMaterial material : materials)
        HandleCloseSafe(material);
    if (show->model) {
        // The vertices already hold final positions from WriteGroup, so the model gets an identity
        // transform.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(show->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    if (soundName)
        show->sound = SndPlay(soundName, 1);
    return show;
}

void EnvFireworksUpdate(EnvFireworks* show, float elapsed, const float*, const float viewDirection[3]) {
    if (!show)
        return;
    for (unsigned k = 0; k < FIREWORK_KINDS; ++k) {
        show->kindTimers[k] -= elapsed;
        if (show->kindTimers[k] <= 0.0f) {
            const float u1 = RandomGetFloat();
            const float u2 = RandomGetFloat();
            const FireworkKind& kind = s_kinds[k];
            // The wait starts from zero and not from the overshoot, so a kind launches at most
            // once an update. For kind 0, two draws of 0.5 give 0.5 * (5 - 4 * 0.5) = 1.5 seconds.
            show->kindTimers[k] = u2 * (kind.delayA + (kind.delayB - kind.delayA) * u1);
            EnvFireworksLaunch(show, k);
        }
    }

    static const float s_north[3] = {0, 1, 0};
    const float* v = viewDirection ? viewDirection : s_north;
    // Right is level and perpendicular to the view, and up is the cross product of view and right.
    // Looking along (0, 1, 0) gives right (1, 0, 0) and up (0, 0, -1).
    float right[3] = {v[1], -v[0], 0.0f};
    Normalise(right);
    const float up[3] = {v[1] * right[2] - v[2] * right[1], v[2] * right[0] - v[0] * right[2],
                         v[0] * right[1] - v[1] * right[0]};

    // The order matters: old particles are stepped first, events then add new ones at age zero and
    // widen the box, and the vertices are written last from the finished state.
    StepParticles(show, elapsed);
    UpdateEvents(show, elapsed);
    for (unsigned g = 0; g < FIREWORK_GROUPS; ++g)
        WriteGroup(show, g, right, up);
}

void EnvFireworksRender(EnvFireworks* show, TArray<HGrModel>* models) {
    if (show && show->model)
        ArrayAdd(models, show->model);
}

void EnvFireworksDestroy(EnvFireworks* show) {
    if (!show)
        return;
    // The events go first, while the show they point to still exists; their destructors also give
    // their places back to the process-wide count.
    while (FireworkEvent* event = show->eventsHead) {
        Unlink(show, event);
        delete event;
    }
    HandleCloseSafe(show->model);
    for (HGrDynaset dynaset : show->dynasets)
        HandleCloseSafe(dynaset);
    HandleCloseSafe(show->light);
    HandleCloseSafe(show->sound);
    delete show;
}
