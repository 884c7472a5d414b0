// EnvFireworksLocal: the fireworks show's insides, for its own file and its tests.
//
// A show launches three kinds of events at random intervals (distant flashes, rockets
// bursting into a ring, rockets bursting into a sphere); events emit particles into four
// groups drawn as camera-facing squares, and one particle at a time drives the show's
// coloured light. Positions are in the sky's frame: horizontal offsets from the viewer and
// world heights (up is -z).
#pragma once

#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Sound/Sound.h"

#include <cstdint>

constexpr unsigned FIREWORK_GROUPS = 4;
constexpr unsigned FIREWORK_KINDS = 3;
constexpr unsigned FIREWORK_LIVE_EVENTS = 20; // a new event is kept only while fewer live
constexpr uint32_t FIREWORK_FVF = 0x109;      // position, diffuse colour, one texture set
constexpr unsigned FIREWORK_VERTEX_BYTES = 24;

struct FireworkParticle {
    float position[3];
    float velocity[3];
    float acceleration[3]; // always 0 here
    float age;             // seconds
    float lifetime;        // seconds
    float size0, size1;    // the square's edge at birth and at death
    uint32_t colour;       // ARGB
    uint32_t drivesLight;
    float fadeIn; // fractions of the lifetime
    float hold;
};
static_assert(sizeof(FireworkParticle) == 17 * 4);

class FireworkEvent;

struct EnvFireworks {
    HGrDynaset dynasets[FIREWORK_GROUPS] = {};
    FireworkEvent* eventsHead = nullptr; // the live events in launch order
    FireworkEvent* eventsTail = nullptr;
    HGrLight light = nullptr;
    uint32_t lightOwned = 0;
    HGrModel model = nullptr;
    float kindTimers[FIREWORK_KINDS] = {};
    TArray<FireworkParticle> particles[FIREWORK_GROUPS] = {TArray<FireworkParticle>(3), TArray<FireworkParticle>(3),
                                                           TArray<FireworkParticle>(3), TArray<FireworkParticle>(3)};
    HSound sound = nullptr;
    uint32_t colourSet = 0;
    // The box of the live particles' positions, from the last update.
    float boundsMin[3] = {};
    float boundsMax[3] = {};
};

// An event of a show: updated once a frame until its update answers 0, then deleted.
class FireworkEvent {
public:
    explicit FireworkEvent(EnvFireworks* show);
    virtual ~FireworkEvent();
    virtual int Update(float elapsed) = 0;
    FireworkEvent(const FireworkEvent&) = delete;
    FireworkEvent& operator=(const FireworkEvent&) = delete;

    EnvFireworks* m_show;
    FireworkEvent* m_prev = nullptr;
    FireworkEvent* m_next = nullptr;
};

class FireworkFlash : public FireworkEvent {
public:
    using FireworkEvent::FireworkEvent;
    int Update(float elapsed) override;
};

class FireworkRocket : public FireworkEvent {
public:
    explicit FireworkRocket(EnvFireworks* show);
    int Update(float elapsed) override;
    virtual void Burst() = 0;

    float m_start[3];
    float m_end[3];
    float m_flightTime = 0;
    float m_trailTimer = 0;
};

class FireworkRingRocket : public FireworkRocket {
public:
    using FireworkRocket::FireworkRocket;
    void Burst() override;
};

class FireworkSphereRocket : public FireworkRocket {
public:
    using FireworkRocket::FireworkRocket;
    void Burst() override;
};

// Appends a particle to a group; the first to ask while the light is free drives it.
void EnvFireworksAddParticle(EnvFireworks* show, unsigned group, const FireworkParticle& particle, int wantsLight);
// Creates an event of a kind (0 flash, 1 ring rocket, 2 sphere rocket) and keeps it only
// while fewer than FIREWORK_LIVE_EVENTS live, itself counted: 1 kept, 0 destroyed at once.
int EnvFireworksLaunch(EnvFireworks* show, unsigned kind);
// Events alive in the process, of every show.
unsigned EnvFireworksLiveEvents();
// The draws of the show's tables, for tests.
void EnvFireworksRandomVector(float out[3]);
void EnvFireworksLaunchPoint(float out[3]);
// Size (edge length) and fade factor of a particle at its age.
float EnvFireworksParticleSize(const FireworkParticle& particle);
float EnvFireworksParticleFade(const FireworkParticle& particle);
extern const uint32_t g_fireworkColours[2][6];
