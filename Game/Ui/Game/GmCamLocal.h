// GmCamLocal: the game camera's insides, shared by its own files and its tests: the
// controller interface, the follow controllers, the camera's record, and the world the
// camera reads (agent views, the controlled character, preferences, the mission), which
// tests replace with a fake.
#pragma once

#include "Game/Ui/Game/GmApi.h"

#include "Base/Rtl/Hash.h"

// What the camera asks of the rest of the game, by default the agent views', the
// character client's, the preference store's, the mission client's and the map's calls.
struct GmCamWorld {
    bool (*validate)(uint32_t agent);
    void (*position)(float out[3], uint32_t agent);
    float (*height)(uint32_t agent);
    void (*facing)(float out[2], uint32_t agent);
    uint32_t (*charFlags)(uint32_t agent);
    void (*setMaxAlpha)(uint32_t agent, uint8_t alpha);
    uint32_t (*controlledAgent)(); // the agent views' controlled agent
    void (*controlledGetFacing)(float out[2]);
    void (*controlledSetFacing)(const float direction[2]);
    void (*controlledSetHidden)(bool hidden);
    bool (*controlledRecentlyMoved)();
    uint32_t (*prefFlag)(unsigned pref);
    uint32_t (*missionId)();
    float (*terrainAltitude)(const float point[2]);
};
// Null restores the game's calls.
void GmCamSetWorld(const GmCamWorld* world);
const GmCamWorld& GmCamGetWorld();

// A camera controller: positions the view through the rig every frame. The base answers
// the buff and deactivate notes with nothing and handles rotation and zoom as the rig's
// default input.
class CGmCamController {
public:
    virtual ~CGmCamController() = default;
    // True when it produced a view.
    virtual bool Update(GmCamRig* rig, float dt, uint32_t cameraAgent) = 0;
    virtual void OnBuffAdd(uint32_t skill);
    virtual void OnDeactivate(GmCamRig* rig);
    virtual void Rotate(GmCamRig* rig, uint32_t kind, const float v[2]);
    virtual void Zoom(GmCamRig* rig, int notches);
    virtual void OnBuffRemove(uint32_t skill);
};

// Makes the controller of a kind (null: none for that kind). Null restores the camera's
// own, GmCamCreateController.
typedef CGmCamController* (*GmCamControllerFactory)(uint32_t kind, GmCamRig* rig, uint32_t lookAtAgent);
void GmCamSetControllerFactory(GmCamControllerFactory factory);
CGmCamController* GmCamCreateController(uint32_t kind, GmCamRig* rig, uint32_t lookAtAgent);
CGmCamController* GmCamCreateFollowController(uint32_t kind, GmCamRig* rig, uint32_t lookAtAgent);

// What the cinematic, orbit, free, observer and pair cameras ask beyond the world above,
// by default the cinematic client's, the agent views' and agents', the character
// client's markers with the map's altitude, the chat's and the terrain's calls.
struct GmCamScene {
    bool (*cinematicRunning)();
    // The cinematic module's camera; only while one runs.
    void (*cinematicCamera)(float dt, float eye[3], float target[3], float* fov, uint32_t* flags);
    uint32_t (*statsFlags)(uint32_t agent); // the character's health stats flags (0x10 dead)
    // A map marker's point on the ground (z the map's altitude there); false when the
    // character module has no such marker.
    bool (*markerPoint)(uint32_t marker, float out[3]);
    // The agents inside a rectangle {left, bottom, right, top} (selection flags 136).
    void (*agentsInRect)(const float rect[4], TArray<uint32_t>* out);
    void (*agentsOfKind)(uint32_t kindMask, TArray<uint32_t>* out);
    uint32_t (*teamToken)(uint32_t agent);
    void (*postChat)(uint32_t channel, const char16_t* codedText);
    void (*setTerrainBudget)(unsigned level);
};
// Null restores the game's calls.
void GmCamSetScene(const GmCamScene* scene);
const GmCamScene& GmCamGetScene();

// The controllers beyond the follow ones; the camera agent and marker are the camera's.
CGmCamController* GmCamCreateCinematic(GmCamRig* rig);
CGmCamController* GmCamCreateOrbit(GmCamRig* rig, uint32_t agent);
CGmCamController* GmCamCreateFree(GmCamRig* rig);
CGmCamController* GmCamCreateFocus(GmCamRig* rig, uint32_t agent, uint32_t marker);
CGmCamController* GmCamCreateObserve(GmCamRig* rig, uint32_t agent, uint32_t marker);
CGmCamController* GmCamCreatePair(GmCamRig* rig);

// Moves a smoothed point toward its goal around a centre: radius, heading (the short way)
// and elevation each close a share of 10 x dt of their gap; a goal that jumped 500 units or
// more is taken at once.
void GmCamSmoothOrbit(GmCamSmoothPoint* smoother, float dt, const float goal[3], const float centre[3]);
// The heading of the view as it stands; an unset view counts as the most negative.
float GmCamViewHeading(const GmCamRig* rig);
// The mean position of the agents whose horizontal distance from the centre lies within
// [inner, outer], leaving out a team (0: none); the centre when there is none. The scratch
// array must come in empty and is left empty (its storage kept).
void GmCamAgentCentroid(TArray<uint32_t>* scratch, const float centre[3], float inner, float outer,
                        uint32_t excludedTeam, float out[3]);

// The free camera's held keys (bits of its key table) and speed factor, which outlive it.
uint32_t GmCamFreeGetKeys();
float GmCamFreeGetSpeedFactor();
void GmCamFreeResetKeys(); // no key held, factor 1

// The camera's settings that a reset keeps.
float GmCamGetSensitivity();
float GmCamGetDefaultFov();

// The zoom-in-to-first-person state the follow controllers share; it outlives them.
extern bool s_firstPerson;
extern float s_firstPersonOut; // zoom-out notches counted while in first person

struct GmCamBuff {
    uint32_t buffId; // the key: the first word
    uint32_t skill;
    uint32_t value;
    THashLink link;
};

struct GmCamShakeState {
    float amplitude;
    float period;
    float phase;
    float p0[3], p1[3], p2[3];
};

class CGmCam {
public:
    CGmCam();
    ~CGmCam();

    uint32_t m_cameraAgent = 0;
    GmCamRig m_rig;
    CGmCamController* m_controller = nullptr;
    float m_rotationRate[2] = {0.0f, 0.0f};
    uint32_t m_fadedAgent = 0;
    uint8_t m_fadeAlpha = 255;
    uint32_t m_lookAtAgent = 0;
    float m_lastEye[3] = {1.0f, 1.0f, 1.0f};
    float m_lastTarget[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_marker = 0;
    bool m_reverse = false;
    float m_shakeTime = 0.0f;
    float m_jitterAmplitude = 0.0f;
    float m_shakePeriod = 0.0f;
    uint32_t m_controllerKind = GM_CAM_KIND_FOLLOW;
    GmCamShakeState m_shake = {};
    THash<GmCamBuff> m_buffs;
};
// The camera record (asserted to exist: between the start-up step and the at-exit one).
CGmCam* GmCamGet();
