// AvCharLocal: the character view and the character data it shows, shared by the files
// of the character view module (AvChar, AvCharData, its animation in AvCharPlay, its
// actions and triggers in AvCharAction, and the entry points of the parts written later
// in AvCharSeams).
//
// Guarantees: every character data record belongs to the table by agent id and lives
// until the module ends; a view's m_data points into that table (null once the module
// has ended under a view the manager still holds); m_dataVisible is the view's own copy.
// Game thread only, no locks.
#pragma once

#include "Game/AgentView/AvLocal.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AvSoundLocal.h"

#include <cstdint>

// Stats of a character data record.
constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;
constexpr unsigned AV_CHAR_STATS = 2;

constexpr uint8_t AV_CHAR_LEVEL_UNSET = 255;
constexpr uint32_t AV_CHAR_STATUS_NOTIFY_MASK = 0x80008892;

// Character flags (m_charFlags).
enum : uint32_t {
    AV_CHAR_ALERT = 0x1,
    AV_CHAR_BANG = 0x2,
    AV_CHAR_LOCAL_PLAYER = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_CLASS_AURA = 0x40,
    AV_CHAR_DANCE_EFFECT = 0x80,
    AV_CHAR_APPEARANCE_ALT = 0x200,
    AV_CHAR_TEAM_VARIANT = 0x400, // material variant 10 applied
    AV_CHAR_GLOW = 0x800,         // the glow owns variant 10
    AV_CHAR_CAPE_HIDDEN = 0x1000,
    AV_CHAR_HIT_FLASH = 0x2000,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_DEATH_PENDING = 0x10000,
    AV_CHAR_ALLY = 0x20000,
    AV_CHAR_LYING = 0x40000,
    AV_CHAR_START_PENDING = 0x100000,
    AV_CHAR_TIMING_PENDING = 0x200000,
    AV_CHAR_CONTROLLED = 0x400000,
};

// Animation flags (m_animFlags).
enum : uint32_t {
    AV_ANIM_CASTING = 0x1,
    AV_ANIM_SEQUENCE_BY_ID = 0x2,
    AV_ANIM_LOOPS = 0x4, // the current sequence goes on by itself
    AV_ANIM_MOVEMENT = 0x8,
    AV_ANIM_CHANNEL = 0x10,
    AV_ANIM_COMBAT_STANCE = 0x20,
    AV_ANIM_END_PENDING = 0x40,      // a trigger of code 3
    AV_ANIM_FOOTSTEP_PENDING = 0x80, // code 10
    AV_ANIM_ATTACK_PENDING = 0x100,  // code 4
    AV_ANIM_CAST_PENDING = 0x200,    // code 5
    AV_ANIM_QUEUE_BLOCKED = 0x400,
};

// Character animations the view starts by name.
enum : uint32_t {
    AV_ANIM_IDLE_LYING = 0,
    AV_ANIM_IDLE_KNEELING = 1,
    AV_ANIM_IDLE = 2,
    AV_ANIM_ALERT_IDLE = 3,
    AV_ANIM_ALERT_IDLE_2 = 7,
    AV_ANIM_SEQUENCE_ONCE = 12,
    AV_ANIM_SEQUENCE_LOOP = 13,
    AV_ANIM_LIE_DOWN = 14,
    AV_ANIM_STAND_UP = 16,
    AV_ANIM_TURN_POSITIVE = 31,
    AV_ANIM_TURN_NEGATIVE = 32,
    AV_ANIM_PICK_UP = 33,
    AV_ANIM_WIND_UP = 35,
    AV_ANIM_CAST_SELF = 36,
    AV_ANIM_CAST_OTHER = 37,
    AV_ANIM_ATTACK = 41,
    AV_ANIM_ATTACK_QUICK = 42,
    AV_ANIM_ATTACK_SPECIAL = 43,
    AV_ANIM_ATTACK_STANCE = 44,
    AV_ANIM_ATTACK_SKILL = 45,
    AV_ANIM_CHANNEL_START = 56,
    AV_ANIM_CHANNEL_LOOP = 57,
    AV_ANIM_CHANNEL_END = 58,
    AV_ANIM_EMOTE = 59,
    AV_ANIM_EMOTE_LOOP = 60,
    AV_ANIM_CORPSE = 61,
    AV_ANIM_DEATH = 62,
};

// Trigger codes of a character view.
enum : uint32_t {
    AV_TRIG_ALERT_END = 1,
    AV_TRIG_AMMUNITION = 2,
    AV_TRIG_ANIMATION_END = 3,
    AV_TRIG_ATTACK = 4,
    AV_TRIG_ACTIVATION = 5,
    AV_TRIG_EXECUTE = 6,
    AV_TRIG_ATTACK_END = 7,
    AV_TRIG_IMPACT = 8,
    AV_TRIG_FIDGET = 9,
    AV_TRIG_FOOTSTEP = 10,
    AV_TRIG_HIT_FLASH_END = 13,
    AV_TRIG_PROJECTILE = 14,
    AV_TRIG_PICK_UP = 16,
    AV_TRIG_SWING = 18,
    AV_TRIG_CHANNEL_END = 19,
    AV_TRIG_LINK_FADE = 21,
};

// Action codes a character view queues.
enum : uint32_t {
    AV_ACT_ATTACK_IMPACT = 0,
    AV_ACT_RANGED_IMPACT = 1,
    AV_ACT_ATTACK_STOP = 2,
    AV_ACT_ATTACK = 3,
    AV_ACT_SEQUENCE = 5,
    AV_ACT_GREETING = 6,
    AV_ACT_SEQUENCE_LEVEL = 7,
    AV_ACT_SEQUENCE_LEVEL2 = 8,
    AV_ACT_EQUIP = 9,
    AV_ACT_PROJECTILE = 11,
    AV_ACT_PROJECTILE_WAIT = 12,
    AV_ACT_PICK_UP = 13,
    AV_ACT_REFRESH_COMPOSITE = 15,
    AV_ACT_DEFERRED = 16,
    AV_ACT_SKILL_IMPACT = 17,
    AV_ACT_SKILL_END = 18,
    AV_ACT_SKILL_STOP = 19,
    AV_ACT_ATTACK_SKILL = 21,
    AV_ACT_SKILL_EXECUTE = 22,
    AV_ACT_SKILL_INTERRUPTED = 23,
    AV_ACT_ACTIVATION_TIME = 24,
    AV_ACT_SKILL_ACTIVATE = 25,
    AV_ACT_UNEQUIP = 27,
    AV_ACT_CODES = 28,
};

// UI messages of the actions.
enum : uint32_t {
    AV_MSG_SKILL_EXECUTED = 0x10000024,
    AV_MSG_SKILL_CANCELLED = 0x10000026,
    AV_MSG_SKILL_TIMING = 0x10000027, // {agent, skill, hit time, duration}
    AV_MSG_DEATH_ENDED = 0x1000008B,
};

// Class flags (word 4 of the class record) this part reads.
enum : uint32_t {
    AV_CLASS_TARGETABLE_CORPSE = 0x8,
    AV_CLASS_HENCHMAN = 0x10,
    AV_CLASS_PARTY_OTHER = 0x20,
    AV_CLASS_PROFESSION_FROM_CLASS = 0x2030,
    AV_CLASS_NEVER_MATCHES = 0x10000,
};

// Status bits (m_dataVisible's status word) this part reads.
enum : uint32_t {
    AV_STATUS_VARIANT3 = 0x4,
    AV_STATUS_EFFECT_MODEL = 0x200,
    AV_STATUS_LYING = 0x1000,
    AV_STATUS_KNEELING = 0x2000,
    AV_STATUS_SITTING = 0x4000,
    AV_STATUS_WEAPON_LOOK = 0x7F000000, // bits 24..30
};

// What the actions read of a skill's row.
struct AvSkillInfo {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint8_t streak = 0;
    float activation = 0.0f;
    uint32_t animation[2] = {0, 0}; // the skill's own sequence ids, 0 for none
    uint32_t activationEffect = 0;   // 1..2076, else none
};

// The health bar: 4 quads of 4 vertices {x, y, z, u, v, second u, second v}.
constexpr unsigned AV_BAR_QUADS = 4;
constexpr unsigned AV_BAR_VERTICES = 16;
constexpr unsigned AV_BAR_INDICES = 24;
constexpr unsigned AV_BAR_FLOATS = 7;
constexpr uint32_t AV_BAR_FVF = 769; // position and two texture sets
constexpr float AV_BAR_REBUILD_STEP = 0.005f;

// A stat bar: fractions of the maximum in points.
struct AvStatBar {
    float capRate = 0.0f;
    float rate = 0.0f;
    float cap = 1.0f;
    float value = 1.0f;
    uint32_t max = 0;
};

// Placement bits of a pending effect model.
enum : uint32_t {
    AV_GHOST_LINK = 0x1,     // linked to the owner's model when the model names a key
    AV_GHOST_SCALE = 0x2,    // scaled by the owner's base radius / 14
    AV_GHOST_FOLLOW = 0x4,   // the ghost follows the owner
    AV_GHOST_AT_POINT = 0x8, // stands at the point, not on the owner
};
constexpr unsigned AV_GHOST_PATH = 64;

namespace IAgentView {

struct CCharData {
    uint16_t guild = 0;
    uint8_t profession[2] = {0, 0};
    uint8_t level = AV_CHAR_LEVEL_UNSET;
    uint8_t teamColour = 0;
    uint8_t unused = 0; // carried, never read
    uint8_t posture = 0;
    AvStatBar bar[AV_CHAR_STATS];
    uint32_t status = 0;

    bool TestStatus(uint32_t bits) const { return (status & bits) != 0; }
    void Reset() { *this = CCharData(); }
};

// An effect model linked to an attachment point of the character's model (an aura, a
// weapon look, a bang): kinds 4, 5 and 7 link two models.
struct LinkObject {
    uint32_t kind = 0;
    uint32_t key = 0;
    uint32_t fading = 0;
    HModel model[2] = {nullptr, nullptr};
    TLink link;
};

class CCharView;

// An effect model waiting for its file (or started at once when it is there).
struct PendingGhost {
    CCharView* owner = nullptr;
    AgentId agent = 0;
    float duration = 0.0f; // seconds; 0: the length of its sequence
    uint32_t fileId = 0;   // 0: a loose file, started at once
    char16_t filename[AV_GHOST_PATH] = {};
    TLink link;
    uint32_t placement = 0;
    uint32_t sequenceKey = 0;
    uint32_t colour = 0;
    uint32_t ghostFlags = 0;
    uint32_t buildFlags = 0;
    MathVec3 point = {};
    AgentId aim = 0;
};

// A sound that follows its character.
struct CharSound {
    HSound sound = nullptr;
    TLink link;
};

class CCharView : public CAgentView {
public:
    CCharView(AgentId agent, uint32_t type, uint32_t classId, uint32_t allegiance, uint32_t playerNumber);

    // ---- the nine slots ----
    uint32_t GetRingStyle(uint32_t kind, AvRingRecord* ring) override;
    void GetLabelInfo(uint32_t label[5], uint32_t* highlight) override;
    ~CCharView() override;
    void Update(float seconds) override;
    void Flush() override;
    bool RayTest(const MathVec3& origin, const MathVec3& direction, float* distance) override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* list) override;
    uint32_t MatchesMask(uint32_t mask, float* priority) override;
    void OnTrigger(void* trigger) override;

    void FadeTo(float alpha, uint32_t milliseconds);
    void RefreshAlly();
    void SetControlled(bool on);
    // The name colour; light: the team colour's light variant (labels).
    uint32_t NameColour(bool light) const;
    void ApplyMarkerColour();
    bool IsPlayer() const { return m_playerNumber != 0; }
    bool IsDead() const { return (m_charFlags & AV_CHAR_DEAD) != 0; }
    bool IsAlly() const { return (m_charFlags & AV_CHAR_ALLY) != 0; }
    uint32_t ClassFlags() const;
    // The shown health fraction of the visible data, 0..1.
    float HealthFraction() const;
    // Follows the dead bit of a new status at once: flag 0x8 and the ground alignment.
    void FollowDeadBit(uint32_t status);
    // A sound the character carries along; the view owns the handle.
    void AddSound(HSound sound);
    // Returns every queued record to its pool (destruction, module end).
    void ReleaseQueues();
    void QueueEffect(uint32_t type, const uint32_t* args, unsigned count);
    // The module has ended under this view: its records and shared objects are gone.
    void Orphan();
    static constexpr float INFINITY_TIME = __builtin_inff();

    // ---- animation (AvCharPlay.cpp) ----
    uint32_t ChooseIdleAnimation();
    uint32_t ChooseMovementAnimation();
    uint32_t ChooseRestingAnimation();
    // Plays the animation with the sequence of the current set (+inf: at its own speed).
    void PlayAnimation(uint32_t animation, float time = INFINITY_TIME);
    void PlayAnimation(uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex, float time);
    void StartSequence(uint32_t sequenceId, int32_t sequenceIndex, float time);
    void OnAnimationEnd(uint32_t animation);
    void ArmFidgetTimer();
    void OnFidget();
    void PlayEmote(uint32_t sequenceId, bool looping, uint32_t variant);
    void StopEmote();
    void PlayChannel(float duration);
    void OnChannelEnd(float duration);
    void PlayStatusAnimation(uint32_t oldStatus, uint32_t newStatus);
    void PlayHeldPosture();
    void PlaySequenceById(IAgentView::ActionChar* action);
    void SetAttackSpeed(float interval, float modifier);
    uint32_t Priority(uint32_t animation) const;
    CharAnimSet* AnimSet() const { return m_animSetOverride ? m_animSetOverride : m_animSet; }
    // The id's sequence of the current set and weapon style (index -1: none).
    bool LookupSequence(uint32_t animation, uint32_t* sequenceId, int32_t* sequenceIndex);
    // The set of the model the view now draws.
    void AdoptAnimSet();
    bool IsTransformed() const { return m_transformClassId != 0; }
    uint32_t Profession() const;

    // ---- actions and triggers (AvCharAction.cpp) ----
    IAgentView::ActionChar* QueueAction(uint32_t code);
    void ProcessActions();
    void PumpActions();
    void FlushActions();
    void SetAlert();
    CTrigger* SetTrigger(float delay, uint32_t code, uint32_t key, uint32_t value);
    CTrigger* FindTrigger(uint32_t code) const;
    CTrigger* FindTrigger(uint32_t code, uint32_t key) const;
    void RemoveTrigger(uint32_t code);
    void RemoveIdleTriggers(uint32_t code);
    void ReleaseProjectileWaiters(uint32_t key);

    // ---- appearance (AvCharBuild.cpp) ----
    void BuildComposite();
    void CloseComposite();
    void CloseComposites(); // and the transformation's
    bool LinkLoadedSlotModel(HModel model, uint32_t word);
    void Transform(uint32_t classId);
    void RevertTransform();
    void RefreshComposite();
    // New references the caller closes; both null when nothing can be built.
    void BuildPreview(HModel* model, void** composite);
    void ApplyTeamColour();
    void SetGlow(uint32_t glowId);
    void ShowCape(bool on);
    void ShowBang(uint32_t index);
    void HideBang();
    void AttachStatusEffectModel();
    void PlayVoice(const char16_t* file, uint32_t flags);
    void StartLipSync(HSound sound);
    void StopLipSync();
    void SetLipSyncWeight(float weight);
    void StartDeformer(uint32_t sequenceId, bool looping);
    void StopDeformer(uint32_t sequenceId);
    void SetDeformerWeight(uint32_t sequenceId, float weight);
    const char16_t* GetCodedName();
    void RemoveAllLinksNow();

    // ---- the parts written later (AvCharSeams.cpp) ----
    void PerformReadyEffects();
    void PerformAllEffects();
    void EndAlertWithoutTrigger();
    void StartPendingSequence();
    void UpdateShadow(bool culled, float seconds, float* step);
    void CloseShadow();

    TList<ActionChar> m_actionQueue{LIST_OFFSET(ActionChar, queueLink)};
    TList<ActionChar> m_actionSidelineQueue{LIST_OFFSET(ActionChar, sequenceLink)};
    uint32_t m_animation = CHAR_ANIMATIONS;
    float m_animScale = 1.0f;
    CharAnimSet* m_animSet = nullptr;
    CharAnimSet* m_animSetOverride = nullptr;
    float m_attackInterval = 0.0f;
    float m_attackModifier = 1.0f;
    uint32_t m_classId;
    uint32_t m_transformClassId = 0;
    void* m_composite = nullptr;
    void* m_transformComposite = nullptr;
    bool m_playerComposite = false; // m_composite is an HCompositePlayer
    CCharData* m_data = nullptr;
    CCharData m_dataVisible;
    TList<EffectChar> m_effectQueue{LIST_OFFSET(EffectChar, queueLink)};
    float m_alpha = 1.0f;
    float m_alphaRate = 0.0f;
    float m_alphaTarget = 1.0f;
    uint32_t m_animFlags = 0;
    uint32_t m_charFlags = 0;
    struct Marker {
        HGrDynaset bar = nullptr;
        HGrModel barModel = nullptr;
        HGrModel pointer = nullptr;
        float fill = 1.0f;
        uint32_t large = 0;
    } m_marker;
    HSound m_lipSyncSound = nullptr;
    uint32_t m_playerNumber;
    float m_seqDuration = 0.0f;
    uint32_t m_seqId = 0;
    int32_t m_seqIndex = -1;
    void* m_shadow = nullptr;
    TList<CharSound> m_soundList{LIST_OFFSET(CharSound, link)};
    HSound m_voiceSound = nullptr;
    TList<CTrigger> m_triggerList{TriggerOwnerLinkOffset()};
    TList<LinkObject> m_linkList{LIST_OFFSET(LinkObject, link)};
    uint8_t m_tag = 0;
    uint8_t m_allegiance;
    uint8_t m_weaponSoundClass = 0;
    uint8_t m_attackStreak = 0;
    uint16_t m_skillId = 0;
    uint8_t m_weaponStyle = 0;
    uint8_t m_weaponType = 46;
    uint8_t m_offhandType = 46;
    uint16_t m_weaponItem = 0;
    uint16_t m_offhandItem = 0;

private:
    void Perform(IAgentView::ActionChar* action);
    void Sideline(IAgentView::ActionChar* action);
    void PerformAttack(IAgentView::ActionChar* action);
    void PerformAttackSkill(IAgentView::ActionChar* action);
    void PerformActivation(IAgentView::ActionChar* action);
    void PerformStop(IAgentView::ActionChar* action);
    void PerformInterrupt(IAgentView::ActionChar* action);
    void PerformGreeting(IAgentView::ActionChar* action);
    void PerformSequenceLevel(IAgentView::ActionChar* action);
    void PerformPickUp(IAgentView::ActionChar* action);
    void PerformProjectileWait(IAgentView::ActionChar* action);
    void TimeAttack(IAgentView::ActionChar* action, uint32_t animation, uint32_t sequenceId, int32_t sequenceIndex,
                    float duration, bool quick, uint32_t streakClass, uint32_t ammunition, float* hit, float* played);
    void Execute(CTrigger* trigger);
    void OnImpactPoint(CTrigger* trigger);
    void OnAttackEnd(CTrigger* trigger);
    void OnFootstep(uint32_t foot);
    void OnSwing();
    void LaunchProjectile(IAgentView::ActionChar* action);
    void FireTriggersNow();
    void FlushTriggers();
    void DropTrigger(CTrigger* trigger);
    void UpdateTriggerFlag(uint32_t code);
    void EndAlert();
    bool ComputeAlly() const;
    void SetAlly(bool ally);
    void RebuildBar(float fill, uint32_t large);
    void DrawMarker(TArray<HGrModel>* list);
};

} // namespace IAgentView

// ---- character data (AvCharData.cpp) -------------------------------------------------------------
// The id's record, created with the defaults when missing; null (logged) for an id no
// agent can have.
IAgentView::CCharData* CharDataGet(AgentId agent);
// The id's record when one exists.
IAgentView::CCharData* CharDataFind(AgentId agent);
void CharDataShutdown();
// New value of start + delta kept at or below 1.0 and never under the floor (0 for a
// positive start, else start itself); *applied gets new - start.
float CharClampAdd(float start, float delta, float* applied);
// A new maximum in points, rescaling value and cap (and the rate).
void CharBarSetMax(AvStatBar* bar, uint32_t points);
void CharBarRegenerate(AvStatBar* bar, float seconds);
void CharDataRegenerate(IAgentView::CCharData* data, float seconds);
// A status word: a newly set dead bit zeroes value and rate of both bars.
void CharDataZeroIfNewlyDead(IAgentView::CCharData* data, uint32_t status);
void CharDataGetStats(const IAgentView::CCharData* data, uint32_t stat, AvCharStats* out);
// The bar's vertices and the 24 indices at fill f (large: row 1 of the second set).
void CharBarBuildGeometry(float fill, uint32_t large, float vertices[AV_BAR_VERTICES][AV_BAR_FLOATS],
                          uint16_t indices[AV_BAR_INDICES]);

// ---- the character view module (AvChar.cpp) ----------------------------------------------------
IAgentView::CCharView* AvCharNullView();
IAgentView::CCharView* AvCharFind(AgentId agent);
// Files of the marker textures.
constexpr uint32_t AV_MARKER_BAR_FILE_ID = 95099;
constexpr uint32_t AV_MARKER_POINTER_FILE_ID = 104587;
float AvCharGetMarkerPhase();

// ---- seams of what the character client and the mission client do not answer yet --------------
// The rank word and title index of a player record, and the mission client's game-map
// value; tests set them.
void AvCharSeamSetPlayerRank(uint32_t playerNumber, uint32_t rank, uint32_t title);
uint32_t AvCharSeamGetPlayerRank(uint32_t playerNumber, uint32_t* title);
void AvCharSeamSetGameMapValue(uint32_t value);
uint32_t AvCharSeamGetGameMapValue();
void AvCharSeamReset();

// ---- character animation and actions (AvCharPlay.cpp, AvCharAction.cpp) ----------------------
// The movement table's direction for the cosine c between velocity and facing and the
// side k; its row; the animation of a row and direction.
unsigned AvCharMovementDirection(float c, float k);
unsigned AvCharMovementRow(bool slowWalk, bool player, bool alert, float speedSquared);
uint32_t AvCharMovementAnimation(unsigned row, unsigned direction);
void AvCharActionsInitialize();
void AvCharActionsShutdown();
// Returns the action to its pool, then runs the deferred callbacks that reached the head
// of the global action list.
void AvCharReleaseAction(IAgentView::ActionChar* action);
// The module's effect-linking pair {action code, agent}.
void AvCharGetLinkPair(uint32_t pair[2]);
// The oldest record of the global action list (tests).
IAgentView::ActionChar* AvCharGlobalHead();
float AvCharGetPendingActivation();
// What the actions read of a skill: the skill table's row, or a test's row while set.
bool AvCharGetSkillInfo(uint32_t skill, AvSkillInfo* out);
void AvCharSeamSetSkill(uint32_t skill, const AvSkillInfo* info); // null: the table's again
// The trace of triggers and actions on the trigger clock (tests): lines in order while on.
void AvCharTraceSetRecording(bool on);
void AvCharTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
unsigned AvCharTraceCount();
const char* AvCharTraceLine(unsigned index);
void AvCharTraceClear();

// ---- effects (AvCharEffect.cpp) -------------------------------------------------------------------
// Performs the effects attached to the action on their targets, with everything queued
// before them there.
void PerformActionEffects(IAgentView::ActionChar* action);
// The impact point of an attacker's waiting action: the impact of its last damage,
// marked played, and the attack end's target.
void AvCharPlayActionImpacts(IAgentView::CCharView* attacker, IAgentView::ActionChar* action);
// Flags: 0x1 heavy, 0x10000 no hit reaction, 0x40000 no hit sound, 0x80000 the sound by damage type.
void Impact(IAgentView::CCharView* attacker, AgentId target, uint32_t flags, uint32_t damageType);
void ImpactSpark(IAgentView::CCharView* target, AgentId attacker, uint32_t kind);
// The owner's reserved item views appear and their reservations end (its death).
void AvCharRevealReservedItems(AgentId owner);
unsigned AvCharReservedItemCount(); // tests
void AvCharEffectsShutdown();

// ---- seams of the parts written later, recorded by name (AvSeamRecord) -----------------------
// Footprints.
void FootprintPlace(const MathVec3& at, const MathVec2& facing, uint32_t kind, uint32_t plane, float size);
// Streaks and projectiles.
void WeaponStreak(IAgentView::CCharView* view, uint32_t streakClass, float seconds);
void ProjectileCreate(const MathVec3& from, const MathVec3& to, float flight, uint32_t modelFile, uint32_t streak);
// Links, equipment, effect files, preloading and armour.
void AvCharLinkAmmunition(IAgentView::CCharView* view, bool attach);
void AvCharLinkClassAura(IAgentView::CCharView* view, uint32_t kind, uint32_t fileId);
void AvCharRemoveFadedLinks(IAgentView::CCharView* view, uint32_t kind, uint32_t key);
void AvCharReleaseDanceEffect(IAgentView::CCharView* view);
void AvCharEquip(IAgentView::CCharView* view, uint32_t hand, uint32_t item);
// The weapon state of the hand items' types (46: an empty hand), the main-hand item's
// style variant (modifier 598) and damage type (modifier 587) (AvCharLook.cpp).
void AvCharWeaponState(uint32_t mainType, uint32_t offType, uint32_t styleVariant, uint32_t damageType,
                       uint8_t* style, uint8_t* soundClass);
void AvCharSetWeaponState(IAgentView::CCharView* view, uint32_t mainItem, uint32_t offItem);
// The item in a slot of the composite (and of the transformation's for the hands).
void AvCharSetCompositeItem(IAgentView::CCharView* view, uint32_t slot, uint32_t item);
void AvCharUnequip(IAgentView::CCharView* view, uint32_t hand);
void AvCharRefreshGeometry(IAgentView::CCharView* view);
void StartEffectFile(IAgentView::CCharView* view, uint32_t fileId, AgentId aim = 0);
void StartEffectPath(IAgentView::CCharView* view, const char16_t* path, AgentId aim = 0);
// The file of an effect id (its alternate where the territory asks), started on the view.
void AvCharStartEffectId(IAgentView::CCharView* view, uint32_t effect);
void PreloadSkill(uint32_t skill);
uint32_t ArmourClass(IAgentView::CCharView* view, uint32_t slot);
uint32_t AvCharArmourBits(uint32_t classFlags); // the sound bits of item class flags
void AvCharCompletePickUps(IAgentView::CCharView* view);
// Shadows.
void ShadowFade(IAgentView::CCharView* view, float seconds);
// Links, looks and effect files the effects start.
void AvCharLinkEffectFile(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t fileId, bool on);
void AvCharFadeLinks(IAgentView::CCharView* view, uint32_t keepKind);
void AvCharStartEffect(IAgentView::CCharView* view, AgentId aim, uint32_t effect);
void AvCharStartEffectAt(uint32_t fileId, const MathVec3& at, uint32_t variant);
void AvCharStartGroundEffect(const uint32_t* args);
void AvCharDropWeapons(IAgentView::CCharView* view);
void AvCharRetakeItems(IAgentView::CCharView* view);
void AvCharApplyWeaponLook(IAgentView::CCharView* view);
void AvCharApplyHolsteredLook(IAgentView::CCharView* view);
// The item views' side of a reservation.
void AvItemReserve(AgentId item);
void AvItemAppear(AgentId item);
// ---- links (AvCharLink.cpp) ----------------------------------------------------------------------
constexpr uint32_t AV_LINK_KEY_DEFAULT = 0x8EBF;
constexpr uint32_t AV_LINK_EXCEPT_NONE = 0xFFFFFFFF;
enum : uint32_t {
    AV_LINK_FLAG_EXISTING = 0x1, // an existing, not fading link of (kind, key) answers
    AV_LINK_FLAG_NO_PRELOAD = 0x2,
};
// The attachment point of a link's model i (0 or 1).
uint32_t AvCharLinkPoint(IAgentView::CCharView* view, uint32_t kind, unsigned i, HModel model);
// Null for a dead character, a file not available yet (queued for loading) or a failed model.
IAgentView::LinkObject* AvCharAttachLink(IAgentView::CCharView* view, uint32_t kind, uint32_t key, uint32_t fileId,
                                         float scale, uint32_t flags);
void AvCharRemoveLinks(IAgentView::CCharView* view, uint32_t kind, uint32_t key);
void AvCharRemoveAllLinks(IAgentView::CCharView* view, bool immediate, uint32_t exceptKind);
unsigned AvCharLinkCount(IAgentView::CCharView* view, uint32_t kind, bool* fading); // tests
// The looks of the status's weapon-replacement kind and of a holstered weapon.
void AvCharApplyWeaponLookNow(IAgentView::CCharView* view);

// ---- pending effect models (AvCharGhost.cpp) -----------------------------------------------------
// Queues and starts (now, or once the archive file arrives) an effect model; null for
// an empty name. The point is where the model starts (placement 0x8: where it stays).
IAgentView::PendingGhost* QueuePendingGhost(IAgentView::CCharView* owner, const char16_t* filename, uint32_t fileId,
                                            uint32_t placement, uint32_t sequenceKey, float duration, uint32_t colour,
                                            uint32_t ghostFlags, uint32_t buildFlags, const MathVec3& point,
                                            AgentId aim);
void StartPendingGhost(IAgentView::PendingGhost* pending);
// Returns every waiting record of the owner (or of its agent) to the pool.
void AvCharReleasePendingGhosts(IAgentView::CCharView* owner);
unsigned AvCharPendingGhostCount(); // tests
void AvCharGhostsShutdown();
void AvCharRegisterDanceEffect(IAgentView::CCharView* view, Ghost* ghost);
void AvCharEndHitFlash(IAgentView::CCharView* view);
// The character client's own-tag setting (it does not answer yet; tests set it).
void AvCharSeamSetHideOwnTag(bool hide);

// True while a cinematic runs (the cinematic client answers).
bool AvCharCinematicRunning();
