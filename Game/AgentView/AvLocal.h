// AvLocal: the agent views' insides, shared by the files of Game/AgentView and by the
// view modules that derive from the base: the view base class, the view manager that
// owns every view and drives them each frame, the small utilities, and the entry
// points of the view modules the API starts, steps and stops.
//
// Guarantees: an agent id has at most one view; a view's model stays valid until the
// manager update after the view gave it up (the frame's model list holds its own
// reference); every manager walk skips empty slots. Game thread only, no locks.
#pragma once

#include "Game/AgentView/AgentView.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition/Partition.h"

#include <cstdint>

// View types; also the bits a selection mask tests.
enum : uint32_t {
    AV_TYPE_CHAR = 0xDB,
    AV_TYPE_GADGET = 0x200,
    AV_TYPE_ITEM = 0x400,
};

// View flags.
enum : uint32_t {
    AV_FLAG_ALTITUDE_FAILED = 0x1,
    AV_FLAG_ANIMATED = 0x2,
    AV_FLAG_KEEP_ALPHA = 0x4,
    AV_FLAG_HOVER = 0x8,
    AV_FLAG_HIGHLIGHTED = 0x10,
    AV_FLAG_NEAR = 0x20,
    AV_FLAG_GROUND_ALIGNED = 0x40,
    AV_FLAG_TARGETED = 0x80,
    AV_FLAG_AUTO_TARGETED = 0x100,
    AV_FLAG_SELECT_DISABLED = 0x200,
    AV_FLAG_LABEL_MASK = 0x400,
    AV_FLAG_NO_COMPACT_LABEL = 0x800,
    AV_FLAG_NEAR_LABEL_MASK = 0x1000,
    AV_FLAG_TURNING_POSITIVE = 0x2000,
    AV_FLAG_TURNING_NEGATIVE = 0x4000,
    AV_FLAGS_FULL_LABEL = 0x598, // any of these shows the full label
};

// Manager mode flags.
enum : uint32_t {
    AV_MODE_ALL_OPAQUE = 0x1,
    AV_MODE_NO_HOVER = 0x2,
    AV_MODE_OBSERVING = 0x4,
};

constexpr uint32_t AV_HIGHLIGHT_VARIANT = 5; // material variant of a highlighted model
constexpr float AV_FADE_START = 4750.0f;
constexpr float AV_FADE_END = 5000.0f;
constexpr float AV_NEAR_DISTANCE_SQ = 2250000.0f; // 1500 units
constexpr uint32_t AV_PARTITION_TILES = 8;

// A selection ring's record: its colour and the art style it was made with.
struct AvRingRecord {
    uint32_t color;
    uint32_t style;
};

namespace IAgentView {

class CTrigger;

// The base of every agent view. The partition entry comes first, right after the
// table pointer, where the manager's partition finds it.
class CAgentView {
public:
    CAgentView(AgentId agent, uint32_t type);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // ---- the nine slots, in order ----
    virtual uint32_t GetRingStyle(uint32_t kind, AvRingRecord* ring);
    virtual void GetLabelInfo(uint32_t label[5], uint32_t* highlight);
    virtual ~CAgentView();
    virtual void Update(float seconds);
    virtual void Flush();
    virtual bool RayTest(const MathVec3& origin, const MathVec3& direction, float* distance);
    virtual bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) = 0;
    virtual uint32_t MatchesMask(uint32_t mask, float* priority);
    virtual void OnTrigger(void* trigger);

    // ---- base operations ----
    bool UpdateFacing(float seconds);
    float QueryAltitude(const MapPoint& point, MathVec3* normal);
    void UpdateBasis(const MathVec3& normal);
    void UpdateFade();
    void SetModel(HModel model);
    void ReleaseModel();
    void SetScale(float scale, bool applyToModel);
    void SetMaxAlpha(uint8_t alpha) { m_maxAlpha = alpha; }
    void SetKeepAlpha(bool on);
    void SetGroundAligned(bool on);
    void SetFlags(uint32_t bits, bool set);
    void SetHighlighted(bool on);
    void SetTargeted(bool on);
    void SetAutoTargeted(bool on);
    void GetActionPoint(uint32_t key, MathVec3* out) const;
    const MathVec3& GetVelocity(MathVec3* out);
    static void ClassifyLabel(uint32_t flags, bool* shown, bool* compact);
    bool IsLabelShown() const;
    void OnFlagsChanged(uint32_t oldFlags, uint32_t newFlags, bool force);
    void PostFloatText(uint32_t a, const char16_t* text, const uint32_t* b, uint32_t c, uint32_t d);
    void PostFloatNumber(uint32_t a, uint32_t b, uint32_t c);
    void PostSkillFloatNumber(uint32_t skill, uint32_t a, uint32_t b, uint32_t c);
    void PostFloatModelText(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    float Radius() const { return m_size[1][0]; }
    float Height() const { return m_size[1][1]; }

    PartitionObject m_partition;
    TLink m_listLink;
    TLink m_selectLink;
    AgentId m_agent;
    float m_altitude = 0.0f;
    float m_size[3][2] = {}; // {value, extent}; pair 1 is the hit cylinder's radius and height
    float m_facingAngle = 0.0f;
    MathVec2 m_facing = {1.0f, 0.0f};
    uint32_t m_flags = 0;
    uint32_t m_plane = 0;
    HModel m_model = nullptr;
    MathVec3 m_groundNormal = {0.0f, 0.0f, -1.0f};
    uint8_t m_alpha = 255;
    uint8_t m_maxAlpha = 255;
    MapPoint m_altitudeCache = {};
    MathVec3 m_position = {};
    uint16_t m_frameModelCount = 0;
    uint16_t m_frameModelStart = 0;
    float m_scale = 1.0f;
    HMapOverlay m_ring = nullptr;
    uint32_t m_type;
    MathVec3 m_velocity = {};
    MathVec3 m_forward = {1.0f, 0.0f, 0.0f};
    MathVec3 m_up = {0.0f, 0.0f, -1.0f};

protected:
    // Fires at once each trigger of the list that is still listed when its turn comes
    // and that firesNow picks by its type, and hands the others to drop; triggers a
    // fired one lists anew wait for the next call.
    void FlushTriggerList(TList<CTrigger>* list, bool (*firesNow)(uint32_t type),
                          void (*drop)(CAgentView* view, CTrigger* trigger));
    void PlaceModel();
    void CreateRing(uint32_t kind);
    void CloseRing();
    bool MayPostFloat() const;
};

} // namespace IAgentView

// ---- the view manager ----------------------------------------------------------------------
void ManagerInitialize();
void ManagerShutdown();
void ManagerAddAgent(IAgentView::CAgentView* view);
void ManagerDestroyAgent(IAgentView::CAgentView* view);
IAgentView::CAgentView* ManagerFindAgent(AgentId agent);
IAgentView::CAgentView* ManagerFindCharView(AgentId agent);
IAgentView::CAgentView* ManagerFindGadgetView(AgentId agent);
IAgentView::CAgentView* ManagerFindItemView(AgentId agent);
void ManagerUpdate(float seconds);
void ManagerCollectModels(float seconds, TArray<HGrModel>* renderList);
void ManagerReleaseModel(HModel model);
void ManagerCollectAgents(uint32_t mask, TArray<AgentId>* out);
void ManagerCollectAgentsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* out);
AgentId ManagerGetControlledAgent();
void ManagerSetControlledAgent(AgentId agent);
void ManagerObserveMarker(uint32_t marker);
uint32_t ManagerGetObservedMarker();
const MathVec3& ManagerGetReferencePoint();
void ManagerSetReferencePoint(const MathVec3& point);
uint32_t ManagerSetLabelMask(uint32_t mask);
uint32_t ManagerSetNearLabelMask(uint32_t mask);
void ManagerApplyLabelMasks(IAgentView::CAgentView* view);
void ManagerSelectDisable();
void ManagerSelectEnable();
bool ManagerSelectIsEnabled();
void ManagerSetModeFlags(uint32_t bits);
void ManagerClearModeFlags(uint32_t bits);
uint32_t ManagerTestModeFlags(uint32_t bits);
bool ManagerIsObserving();
void ManagerAlertAddRef();
void ManagerAlertRelease();
bool ManagerAlertIsHeld();
void ManagerSetFloatStyle(uint32_t style);
uint32_t ManagerGetFloatStyle();
// The game view's agent filter word (a type mask, as ManagerCollectAgents reads one):
// 0 when unchanged, else 1.
uint32_t ManagerSetFilterWord(uint32_t word);
uint32_t ManagerGetFilterWord();
// The views' array walked in id order: the count, and the slot (null when empty).
unsigned ManagerGetViewCount();
IAgentView::CAgentView* ManagerGetView(unsigned index);
// The frame's model list of the last collection.
const TArray<HGrModel>& ManagerGetFrameModels();
unsigned ManagerGetReleaseCount(); // models waiting for the next update
int32_t ManagerGetSelectCount();   // 0 enabled, negative while disabled
// True when the last partition query (render collection or rectangle) reached the view.
bool ManagerIsMarked(const IAgentView::CAgentView* view);

// ---- the API's refusals -------------------------------------------------------------------------
// Logs one line for a call refused by a check; nothing changes.
void AvRefuse(const char* row, const char* check, AgentId agent);
// The view, or null after logging the missing view.
IAgentView::CAgentView* AvRequireView(IAgentView::CAgentView* view, const char* row, AgentId agent);

// ---- utilities ---------------------------------------------------------------------------------
bool AvUtilGetActionPoint(HModel model, uint32_t key, MathVec3* out);
bool AvUtilGetActionPoints(HModel model, uint32_t key, uint32_t count, MathVec3* out);
void AvUtilWrapAngle(float* angle);
bool AvUtilRayCylinder(float x, float y, float radius, float topZ, float bottomZ, const MathVec3& origin,
                       const MathVec3& direction, float* distance);
void AvUtilShutdown();

// ---- the view modules' entry points ------------------------------------------------------------
// Each of these belongs to a view module that is written later; until then AvSeams.cpp
// answers them as a missing module would (nothing, null or 0) and records the call,
// so the start, frame and end orders can be shown.
void AvMapInit();
void AvMapShutdown();
void AvDecalInit();
void AvDecalUpdate(float seconds);
void AvDecalShutdown();
void FootprintInit();
void FootprintCollectModels(float seconds, TArray<HGrModel>* list);
void FootprintShutdown();
void FootprintMarkPosition(float x, float y);
void ShadowsInitialize();
void ShadowsPrepareFrame(AgentId controlled);
void ShadowsUpdate(float seconds);
void ShadowsShutdown();
uint32_t ShadowsGetMode();
void ShadowsSetMode(uint32_t mode);
// ---- shadows, footprints, decals and the view preferences ---------------------------------------
// A character's shadow on the ground: a blob, or a texture rendered from the sun while
// the shadow is one of the nearest candidates (AvShadow.cpp).
HANDLE_TYPE(HShadow);
HShadow ShadowCreate(HModel model, const MathVec3& position, bool primary);
// Moves, fades and (texture shadows) renders the shadow; true when it rendered the model,
// whose animation then advanced by seconds x rate.
bool ShadowUpdate(HShadow shadow, HModel model, const MathVec3& position, uint32_t plane, float seconds, float rate,
                  float distance);
void ShadowFade(HShadow shadow, float seconds); // 0 s: full opacity at once
void ShadowsFinishTransitions();
// Tests: a shadow's kind and fade, and the pool's free textures of a group.
struct ShadowState {
    int32_t group;        // -1: a blob
    int32_t textureIndex; // -1: none
    int32_t nextGroup;
    bool inTransition;
    float opacity;
    float fadeRate;
    float halfSize, height; // the ground rectangle's bounds
    HMapOverlay overlay;
};
bool ShadowGetState(HShadow shadow, ShadowState* out);
HGrTexture ShadowGetPoolTexture(int32_t index); // no reference; null past the pool
// The far limit of shadows and their fading: 2500 with the best shadow quality, else 1500.
float ShadowDistanceLimit();
// The footprint store and the mark grid (AvFootprint.cpp). pos and dir are 3 and 2 floats.
void FootprintPlace(const MapPoint* where, const float pos[3], const float dir[2], float size, uint32_t kind);
// Tests: whether the footprints draw through their shader, the chunk of a 3,072-unit cell
// ({vertices, indices, footprints, free surplus, ring slot}; false when the cell has none),
// the chunks alive.
bool FootprintIsShaderMode();
HANDLE_TYPE(HGrDynaset);
bool FootprintGetChunk(int32_t cellX, int32_t cellY, uint32_t out[5], HGrDynaset* dynaset);
unsigned FootprintGetChunkCount();
// Decals (AvDecal.cpp): nothing places one; tests put one in to see it age.
void AvDecalTestAdd(uint32_t decalClass, HMapOverlay overlay);
unsigned AvDecalCount();
// Makes the concrete view of an announced agent (null: none is made).
IAgentView::CAgentView* AvCharViewNew(AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player);
IAgentView::CAgentView* AvGadgetViewNew(AgentId agent, uint32_t gadgetId);
IAgentView::CAgentView* AvItemViewNew(AgentId agent, void* item);
// Tests stand their own views in for the concrete ones (null: none is made).
struct AvSeamFactories {
    IAgentView::CAgentView* (*charView)(AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player);
    IAgentView::CAgentView* (*gadgetView)(AgentId agent, uint32_t gadgetId);
    IAgentView::CAgentView* (*itemView)(AgentId agent, void* item);
};
void AvSeamSetFactories(const AvSeamFactories* factories);
const AvSeamFactories* AvSeamGetFactories();
void AvCharSetControlled(IAgentView::CAgentView* view, bool controlled);
// ---- picking and target cycling (AvPick.cpp) ----------------------------------------------------
// The view under a screen point (-1..1) among those the mask admits: the views' cylinders
// first, their drawn models only while no cylinder was hit; null for none. Rebuilds the
// hover candidates.
IAgentView::CAgentView* ManagerPickAgent(uint32_t mask, const float point[2]);
// Whether the ray passes through the view's cylinder, widened by tolerance per unit of
// distance, within reach; a vertical ray never does.
bool AvPickHitCylinder(const IAgentView::CAgentView* view, const MathVec3& origin, const MathVec3& direction,
                       float reach, float tolerance);
// Whether one of the view's drawn models is hit nearer than *distance (then lowered).
bool AvPickHitModel(const IAgentView::CAgentView* view, HGrModel model, const MathVec3& origin,
                    const MathVec3& direction, float* distance);
// Cycling among the views in front of the controlled agent, each visited once a round.
enum : uint32_t { CYCLE_NEAREST, CYCLE_NEXT, CYCLE_PREVIOUS, CYCLE_RIGHT, CYCLE_LEFT };
IAgentView::CAgentView* ManagerCycle(uint32_t how, uint32_t mask);
void ManagerCycleReset();
// A view leaving the visited list (its m_selectLink is linked): the current view moves on.
void ManagerCycleForget(IAgentView::CAgentView* view);
// The hover candidates (views with flag 0x8) the last pick kept.
TArray<IAgentView::CAgentView*>* ManagerGetHoverArray();
// Tests: the cycling state's current view.
IAgentView::CAgentView* ManagerCycleGetCurrent();

// ---- selection and target rings (AvSelect.cpp) --------------------------------------------------
constexpr uint32_t AV_SELECT_ART = 3;
void AvSelectSet(AgentId manual, AgentId autoTarget);
float AvSelectGetStickiness();
AgentId AvSelectGetRemembered();
AgentId AvSelectGetAuto();
AgentId AvSelectGetManual();
AgentId AvSelectGetHoverAgent();
void AvSelectSetManual(AgentId agent);
void AvSelectSetHover(AgentId agent);
void AvSelectUpdateAutoTarget();
void AvSelectRefreshAgent(AgentId agent);
const uint16_t* FootprintGetGrid(uint32_t dims[2]);
void AvCharInitialize();
void AvCharShutdown();
void AvCharRetryPendingGhosts();
void AvCharAdvanceMarkerPhase(float seconds);
void AvCharFlushNull(); // the null character view's Flush
void AvSelectInit();
void AvSelectUpdate(float seconds);
void AvSelectShutdown();
void AvSelectSuspend(bool suspend);
void AvSelectOnAgentAdded(AgentId agent);
void AvSelectOnAgentRemoved(AgentId agent, bool isCharView);
HMapOverlay AvSelectCreateRingOverlay(float radius, uint32_t style);
void AvSoundInitialize();
void AvSoundShutdown();
void AvMusicInitialize();
void AvMusicUpdate(float seconds);
void AvMusicShutdown();
void AvMusicPlayTrack(uint32_t track);
void AvMusicDanceStop(AgentId agent);
// ---- weapon streaks and projectiles (AvStreak.cpp, AvProjectile.cpp) ---------------------------
HANDLE_TYPE(HStreak);
constexpr uint32_t AV_STREAK_FIRE_AND_FORGET = 0x1;
// A trail swept by the model's two blade points (key 0x5D820664) for duration seconds;
// null for class 0, a null model, a non-positive duration, a model without the points,
// and always with AV_STREAK_FIRE_AND_FORGET (the streak runs on by itself).
HStreak StreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags);
bool StreakCollectModels(float seconds, TArray<HGrModel>* list);
void StreakShutdown();
// Tests: a streak's segments made, its dynaset's slots, the streaks alive.
struct StreakState {
    uint32_t created;
    uint32_t allocated;
    int32_t lastSegment;
    float age;
    HGrDynaset dynaset;
};
bool StreakGetState(HStreak streak, StreakState* out);
unsigned StreakGetCount();

struct AvProjectile;
constexpr uint32_t AV_PROJECTILE_BACKWARDS = 0x1;
// A model flown from start to end over seconds along an arc that clears the terrain;
// null when the flight cannot be made (see AvProjectile.cpp).
AvProjectile* ProjectileCreate(const char16_t* file, const float start[3], const float end[3], float seconds,
                               uint32_t flags);
AvProjectile* ProjectileSetStreak(AvProjectile* projectile, uint32_t streakClass);
bool ProjectileCollectModels(float seconds, TArray<HGrModel>* list);
void ProjectileShutdown();
// Tests: a flying projectile's arc {vx, vy, vz, a}, its model, and the projectiles in flight.
bool ProjectileGetArc(const AvProjectile* projectile, float arc[4]);
HModel ProjectileGetModel(const AvProjectile* projectile);
unsigned ProjectileGetCount();
// The render collection's last step: the projectiles, then the streaks.
void ProjectileStreakCollectModels(float seconds, TArray<HGrModel>* list);
void AvGadgetShutdown();
void AvItemShutdown();
void AvItemRefreshAll();
void AvMannequinShutdown();
void AvMannequinCollectModels(const float eye[3], float seconds, TArray<HGrModel>* list);
void CharDataAdvanceRegeneration(float seconds);
bool CheckGlobalCongestion();

// The recorded calls of the seams above and of the API's own steps (tests): names in
// call order, while recording is on (off at start).
void AvSeamSetRecording(bool on);
void AvSeamRecord(const char* name);
unsigned AvSeamCallCount();
const char* AvSeamCall(unsigned index);
void AvSeamClearCalls();
// Scripted answers: congestion of the global action list, forced on while set.
void AvSeamSetCongestion(bool congested);
bool AvSeamCongestionForced();
// The water level ghosts ride; a test's level while set.
float AvMapGetWaterLevel();
void AvSeamSetWaterLevel(bool set, float level);
// The current mission's flags; a test's while set (until the views end).
void AvSeamSetMissionFlags(bool set, uint32_t flags);

// ---- triggers, action and effect records -------------------------------------------------------
// Timed events of the views in one min-heap by due time on the trigger clock (f64
// seconds, which is also the views' game time). A trigger lives until it fires, is
// cancelled or the module stops; a firing trigger is freed by the firing code once its
// handler returned, even when the handler cancelled it.
enum : uint32_t {
    TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11,
    TRIGGER_TYPE_GHOST_DESTROY_START = 12,
    TRIGGER_TYPE_SEQUENCE_CHANGE = 17,
};
constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;
constexpr unsigned AV_RECORD_WORDS = 8;

namespace IAgentView {

struct EffectChar;
struct ActionChar {
    uint32_t code = 0;
    AgentId agent = 0;
    float created = 0.0f;
    TLink queueLink;
    TLink sequenceLink;
    TLink thirdLink; // a character view's global action list, or a trigger's actions list
    TList<EffectChar> effects;
    uint32_t args[AV_RECORD_WORDS] = {}; // code 28: args[0] is the animation key

    ActionChar();
};

struct EffectChar {
    uint32_t type = 0;
    AgentId agent = 0;
    ActionChar* action = nullptr;
    TLink queueLink;
    TLink actionLink;
    uint32_t args[AV_RECORD_WORDS] = {};
};

class CTrigger;
typedef void (*TriggerCallback)(CTrigger* trigger);

class CTrigger {
public:
    CTrigger(uint32_t type, float due, uintptr_t value, void* owner, AgentId target, TriggerCallback callback);
    virtual ~CTrigger();
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;

    uint32_t GetType() const { return m_type; }
    float GetDueTime() const;

    TPriQLink m_priority; // queue, heap index, due time (f32 bits)
    TLink m_ownerLink;    // in a ghost's or a view's trigger list
    AgentId m_target;
    uint32_t m_fired = 0;
    uint32_t m_type;
    TriggerCallback m_callback;
    uintptr_t m_value;
    void* m_owner;
    TList<ActionChar> m_actions; // through ActionChar::thirdLink
};

} // namespace IAgentView

void TriggerInitialize();
void TriggerUpdate(float seconds);
void TriggerShutdown();
// The list an owner keeps its triggers in (through m_ownerLink).
int TriggerOwnerLinkOffset();
IAgentView::CTrigger* TriggerCreateForAgent(uint32_t type, float delay, uintptr_t value, void* owner, AgentId target);
IAgentView::CTrigger* TriggerCreateWithCallback(uint32_t type, float delay, uintptr_t value, void* owner,
                                                IAgentView::TriggerCallback callback);
void TriggerFireNow(IAgentView::CTrigger* trigger);
void TriggerCancel(IAgentView::CTrigger* trigger);
double TriggerGetClock();
unsigned TriggerGetQueuedCount(); // tests
IAgentView::ActionChar* ActionCharAlloc();
void ActionCharFree(IAgentView::ActionChar* record);
IAgentView::EffectChar* EffectCharAlloc();
void EffectCharFree(IAgentView::EffectChar* record);
void AgentViewPoolsDestroy();

// ---- ghosts ------------------------------------------------------------------------------------
// Free-standing effect models that are no agents, kept alive by their own triggers.
// A destroyed ghost's block waits in the dying list until the next collection, so it
// is never reused in the frame it went.
enum : uint32_t {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_NO_PRELOAD_TEST = 0x2,
    GHOST_FLAG_BUILD_10 = 0x4,
    GHOST_FLAG_WATER_EFFECT = 0x8,
    GHOST_FLAG_DESTROYING = 0x10,
    GHOST_FLAG_LINK = 0x20,
    GHOST_FLAG_ORIENT = 0x40,
    GHOST_FLAG_FOLLOW_AGENT = 0x80,
    GHOST_FLAG_FACE = 0x100,
};

struct Ghost;
typedef void (*GhostDestroyCallback)(Ghost* ghost);
struct Ghost {
    AgentId followed = 0;
    uint32_t attachKey = 0;
    GhostDestroyCallback destroyCallback = nullptr;
    MathVec2 facing = {1.0f, 0.0f};
    uint32_t flags = 0;
    HModel model = nullptr;
    AgentId second = 0;
    MathVec3 position = {};
    TList<IAgentView::CTrigger> triggers{TriggerOwnerLinkOffset()};
    TLink listLink;
};

Ghost* GhostCreate(HModel model, uint32_t key, float duration, const MathVec3& position, uint32_t flags);
Ghost* GhostCreateAtAgent(HModel model, uint32_t key, float duration, AgentId agent, uint32_t flags);
Ghost* GhostCreateFromFile(const char16_t* file, uint32_t key, float duration, const MathVec3& position,
                           uint32_t flags);
void GhostDestroy(Ghost* ghost);
void GhostDestroyAfter(Ghost* ghost, float delay);
void GhostFollowAgent(Ghost* ghost, AgentId agent);
void GhostSetLinkTarget(Ghost* ghost, AgentId agent);
void GhostSetFaceTarget(Ghost* ghost, AgentId agent);
void GhostSetFacing(Ghost* ghost, const MathVec2& facing);
void GhostSetScale(Ghost* ghost, float scale);
void GhostSetColor(Ghost* ghost, uint32_t colorId);
void GhostPlaySequence(Ghost* ghost, uint32_t key);
Ghost* GhostFindWaterEffect(AgentId agent);
// Steps every ghost into the list; true when the list grew.
bool GhostCollectModels(float seconds, TArray<HGrModel>* list);
void GhostShutdown();
// The selection's target cursor (a ghost or null), and its destroy callback, which
// forgets it.
constexpr uint32_t AV_TARGET_CURSOR_FILE_ID = 9097;
Ghost** AvSelectTargetCursor();
void AvSelectCursorGone(Ghost* ghost);
// The ghost trigger handler (tests reach it to show its checks).
void GhostCallback(IAgentView::CTrigger* trigger);
// Tests: the three lists' lengths, and whether a block is in the free list.
void GhostGetListCounts(unsigned* active, unsigned* dying, unsigned* free);
unsigned GhostGetWaterCount();

// ---- character animation sets and sequence choice ----------------------------------------------
constexpr unsigned CHAR_ANIMATIONS = 63;
constexpr unsigned CHAR_WEAPON_STYLES = 12;
constexpr unsigned SEQ_FALLBACKS = 2;

struct CharAnimRow {
    int32_t key[2]; // -1: none; -2..-4: markers the character view resolves itself
    uint32_t priority;
    uint32_t exactStyle;
    uint32_t flagsTransient; // set while the animation plays, cleared on leaving
    uint32_t flagsSet;
    bool keeps20;
    uint32_t blendFlags;
};
const CharAnimRow* CharAnimGetRow(unsigned animation); // null past the table
uint32_t CharAnimStyleKey(uint32_t key, char letter);
char CharAnimStyleLetter(unsigned style);

class CharAnimSet;
CharAnimSet* CharAnimSetGet(HModel model, bool buildSpecialKeys);
void CharAnimSetRelease(CharAnimSet* set);
bool CharAnimLookup(CharAnimSet* set, unsigned style, unsigned animation, int32_t* key, int32_t* index);
bool CharAnimFindVariant(CharAnimSet* set, unsigned style, uint32_t key, int32_t* index);
void CharAnimTransition(unsigned current, unsigned next, uint32_t* set, uint32_t* clear);
bool CharAnimHasAttachKey(const CharAnimSet* set, uint32_t key);
int32_t CharAnimRandomSpecial(const CharAnimSet* set);
void CharAnimShutdown();
// Tests: the style cache's entry (0 unresolved, 0xFFFF no sequence, else group + 1), the
// sets the cache holds, and whether a set was built rather than found.
uint16_t CharAnimGetCacheEntry(const CharAnimSet* set, unsigned style, unsigned animation);
unsigned CharAnimGetCachedCount();
unsigned CharAnimGetBuildCount();
// Registers the fallback keys' letter variants with the model layer (at start-up).
void AvSeqRegisterFallbacks();
int32_t AvSeqFallback(uint32_t key, unsigned attempt);
int32_t AvSeqChooseIndex(HModel model, uint32_t key, uint32_t variant);
float AvSeqGetDuration(HModel model, int32_t index);
float AvSeqEventTime(HModel model, int32_t index, uint32_t eventId);
void AvLogPrintf(int severity, const char16_t* format, ...);
void AvLogCoded(int severity, const char16_t* coded, const char16_t* format, ...);
