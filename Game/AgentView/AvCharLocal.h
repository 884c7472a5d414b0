// AvCharLocal: the character view and the character data it shows, shared by the files
// of the character view module (AvChar, AvCharData and the entry points of the parts
// written later in AvCharSeams).
//
// Guarantees: every character data record belongs to the table by agent id and lives
// until the module ends; a view's m_data points into that table (null once the module
// has ended under a view the manager still holds); m_dataVisible is the view's own copy.
// Game thread only, no locks.
#pragma once

#include "Game/AgentView/AvLocal.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Sound.h"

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
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_DEATH_PENDING = 0x10000,
    AV_CHAR_ALLY = 0x20000,
    AV_CHAR_LYING = 0x40000,
    AV_CHAR_CONTROLLED = 0x400000,
};

// Animation flags (m_animFlags) this part reads.
enum : uint32_t {
    AV_ANIM_SEQUENCE_BY_ID = 0x2,
    AV_ANIM_MOVEMENT = 0x8,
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

    // ---- the parts written later (AvCharSeams.cpp) ----
    uint32_t ChooseIdleAnimation();
    uint32_t ChooseMovementAnimation();
    void PlayAnimation(uint32_t animation);
    void ArmFidgetTimer();
    void PumpActions();
    void FlushActions();
    void PerformReadyEffects();
    void PerformAllEffects();
    void EndAlertWithoutTrigger();
    void BuildComposite();
    void ApplyTeamColour();
    void AttachStatusEffectModel();
    void RemoveAllLinksNow();
    void StopLipSync();
    void SetLipSyncWeight(float weight);
    const char16_t* GetCodedName();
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
