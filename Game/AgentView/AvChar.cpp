// AvChar: the character view, the one view every character agent of the world is
// drawn through: its model, the copy of its data being shown, the overhead health
// marker with the target pointer, its opacity fade, the sounds it carries, the name
// colour of its label and ring, the ally flag, the selection filter and the pick
// cylinder; and the module's shared state (marker material and pointer model, the null
// character view that receives what has no view, the bobbing phase).
//
// Guarantees: a view reads its data record at construction, so values that arrived
// before it are shown at once; a non-ally's record returns to its defaults when its view
// goes, an ally's keeps its values; the marker bar is rebuilt only when its fill moves by
// 0.005 or reaches 0. When the module ends under views the manager still holds, those
// views give up their records first and go later without touching them. Game thread
// only, no locks.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Mission/Mission.h"
#include "Game/Party/Cli/PartyCli.h"

#include <cmath>
#include <limits>

using IAgentView::CAgentView;
using IAgentView::CCharView;
using IAgentView::CharSound;

namespace {

HGrMaterial s_material;
HGrModel s_modelPointer;
bool s_started;     // between AvCharInitialize and AvCharShutdown
bool s_markersMade; // the markers' shared objects were asked for while drawn
CCharView* s_nullView;
float s_markerPhase;

constexpr float kMarkerNear = 100.0f;
constexpr float kMarkerFar = 3000.0f;
constexpr float kMarkerLift = 16.0f;
constexpr float kPointerLift = 29.0f;
constexpr float kPointerBob = 2.5f;
constexpr float kMarkerLargeScale = 2.25f;
constexpr float kPointerScale = 1.5f;
constexpr float kMarkerTwoPi = 6.2831853f;
constexpr uint32_t kMarkerFlags = AV_FLAG_HIGHLIGHTED | AV_FLAG_TARGETED | AV_FLAG_AUTO_TARGETED;
constexpr uint32_t kMissionTeamColours = 0x40000;
constexpr uint32_t kCharWaterMoving = 0x58EF8DB8;
constexpr uint32_t kCharWaterResting = 0xC45A93E0;
constexpr float kCharDeepWater = 24.0f;
constexpr uint32_t kAllegianceHostile = 3;
constexpr uint32_t kAllegianceSpecial = 6;

// The marker's two layers, both from one texture: the bar (or pointer) coloured by the
// submodel colour on texture set 0, the frame over it on set 1.
HGrMaterial MarkerMaterial(uint32_t fileId) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {GR_TEXOP_BLEND_TEXTURE_ALPHA, GR_TEXOP_BLEND_TEXTURE_ALPHA};
    const uint32_t flags[2] = {0x18A, 0x180};
    const int32_t sets[2] = {0, 1};
    // Both faces: the quads are wound for a viewer on the model's -x side, and the
    // marker is turned so that its start reads on the left.
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, sets, nullptr, GR_MATERIAL_DISABLE_CULLING, 0);
    HandleCloseSafe(texture);
    return material;
}

// Graphics objects belong to the interactive context, and need a device to draw on.
bool MarkersDrawn() {
    return PropIsInteractive() && GrDeviceIsCreated();
}

HGrModel PointerModel() {
    static const float kVertices[4][AV_BAR_FLOATS] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1, 0, 1},
        {0, 4, -4, 1, 1, 0.5f, 1},
    };
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, AV_BAR_FVF, kVertices, 6, kIndices, 0);
    HGrMaterial material = MarkerMaterial(AV_MARKER_POINTER_FILE_ID);
    HGrModel model = nullptr;
    if (geoset && material) {
        const void* geometry = geoset;
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    }
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

// The markers' shared objects, made once per start of the module when views are drawn:
// at the start, or for the first view after a device appeared. A view made before the
// start (the server may announce a character before any map is loaded) or without them
// (their texture is missing) goes without markers.
bool MarkerObjectsReady() {
    if (s_started && !s_markersMade && MarkersDrawn()) {
        s_markersMade = true;
        s_material = MarkerMaterial(AV_MARKER_BAR_FILE_ID);
        s_modelPointer = PointerModel();
    }
    return s_material && s_modelPointer;
}

uint32_t ThreeQuarters(uint32_t argb) {
    uint32_t out = argb & 0xFF000000u;
    for (unsigned shift = 0; shift < 24; shift += 8)
        out |= (((argb >> shift) & 0xFFu) * 3 / 4) << shift;
    return out;
}

uint32_t WithAlpha(uint32_t argb, uint32_t alpha) {
    return (argb & 0x00FFFFFFu) | (alpha << 24);
}

// Places the marker model at the point, facing the eye in the horizontal plane.
void PlaceFacingEye(HGrModel model, const MathVec3& point, float scale) {
    const float* eye = AvGetEyePoint();
    float dx = eye[0] - point.x, dy = eye[1] - point.y;
    float length = dx * dx + dy * dy;
    if (length > 0.0f) {
        MathFastSqrt(&length);
        dx /= length;
        dy /= length;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    // Model x toward the eye, y across the view to the right (the bar fills from the
    // left), z as the world's (down).
    const float row0[4] = {dx * scale, -dy * scale, 0.0f, point.x};
    const float row1[4] = {dy * scale, dx * scale, 0.0f, point.y};
    const float row2[4] = {0.0f, 0.0f, scale, point.z};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, row0, row1, row2);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

namespace IAgentView {

CCharView::CCharView(AgentId agent, uint32_t type, uint32_t classId, uint32_t allegiance, uint32_t playerNumber)
    : CAgentView(agent, type), m_classId(classId), m_playerNumber(playerNumber), m_allegiance((uint8_t)allegiance) {
    // Contexts that draw nothing (replay, verification, no device) have no markers.
    if (MarkerObjectsReady()) {
        m_marker.bar = GrDynasetCreate(AV_BAR_FVF, 0);
        const void* geometry = m_marker.bar;
        m_marker.barModel = m_marker.bar ? GrModelCreate(1, &geometry, &s_material, nullptr, nullptr) : nullptr;
        m_marker.pointer = GrModelClone(s_modelPointer);
        RebuildBar(1.0f, 0);
    }
    if (!agent)
        return;
    // An NPC has player number 0, which is no player id to compare with.
    if (m_playerNumber && m_playerNumber == MissionCliGetPlayerId())
        m_charFlags |= AV_CHAR_LOCAL_PLAYER;
    BuildComposite();
    const CharClassData* record = CharCliGetClassData(m_classId);
    if (record && (record->appearance & 1))
        m_charFlags |= AV_CHAR_APPEARANCE_ALT;
    m_data = CharDataGet(agent);
    if (m_data) {
        if (m_data->level == AV_CHAR_LEVEL_UNSET && record)
            m_data->level = (uint8_t)record->level;
        m_dataVisible = *m_data;
    }
    ArmFidgetTimer();
    m_skillId = 0;
    m_attackStreak = 0;
    ApplyMarkerColour();
    const uint32_t status = m_dataVisible.status;
    if ((status & AV_STATUS_VARIANT3) && m_model)
        ModelAddMaterialVariant(m_model, 3);
    if (status & CHAR_STATUS_DEAD) {
        m_charFlags |= AV_CHAR_DEAD;
        SetGroundAligned(true);
    }
    if (status & AV_STATUS_LYING)
        PlayHeldPosture();
    else
        PlayAnimation(ChooseIdleAnimation());
    if (status & AV_STATUS_EFFECT_MODEL)
        AttachStatusEffectModel();
    SetAlly(ComputeAlly());
}

CCharView::~CCharView() {
    while (CharSound* node = m_soundList.Head()) {
        SndStop(node->sound, 250);
        HandleCloseSafe(node->sound);
        m_soundList.Unlink(node);
        delete node;
    }
    HandleCloseSafe(m_lipSyncSound);
    HandleCloseSafe(m_voiceSound);
    m_lipSyncSound = m_voiceSound = nullptr;
    if (!IsAlly() && m_data)
        m_data->Reset();
    ReleaseQueues();
    // A dead owner's reserved item views appear as it goes.
    if (m_dataVisible.TestStatus(CHAR_STATUS_DEAD))
        AvCharRevealReservedItems(m_agent);
    if (IsPlayer() && (m_animFlags & AV_ANIM_SEQUENCE_BY_ID))
        AvMusicDanceStop(m_agent);
    if (m_charFlags & AV_CHAR_ALERT)
        EndAlertWithoutTrigger();
    StopLipSync();
    // The links are unlinked at their points, which the animation set still names.
    RemoveAllLinksNow();
    CharAnimSetRelease(m_animSet);
    CharAnimSetRelease(m_animSetOverride);
    m_animSet = m_animSetOverride = nullptr;
    CloseComposites();
    CloseShadow();
    while (CTrigger* trigger = m_triggerList.Head()) {
        m_triggerList.Unlink(trigger);
        TriggerCancel(trigger);
    }
    HandleCloseSafe(m_marker.barModel);
    HandleCloseSafe(m_marker.pointer);
    HandleCloseSafe(m_marker.bar);
}

uint32_t CCharView::ClassFlags() const {
    const CharClassData* record = CharCliGetClassData(m_classId);
    return record ? record->flags : 0;
}

float CCharView::HealthFraction() const {
    AvCharStats stats;
    CharDataGetStats(&m_dataVisible, AV_CHAR_STAT_HEALTH, &stats);
    return stats.value;
}

// ---- slots --------------------------------------------------------------------------------------
uint32_t CCharView::GetRingStyle(uint32_t kind, AvRingRecord* ring) {
    const bool teams = (AvMapGetMissionFlags() & kMissionTeamColours) != 0;
    ring->color = WithAlpha(NameColour(false), kind == 1 ? 192u : 96u);
    ring->style = teams && m_allegiance == kAllegianceHostile ? 0u : 1u;
    return 0;
}

// The label's content word is the agent id: the interface reads the name by it, since a
// 32-bit word cannot carry the name itself.
// The coded title a player shows under its name in outposts; null for none.
static const char16_t* TitleText(const CCharView& view) {
    if (!view.IsPlayer() || AvMapGetKind() != 0)
        return nullptr;
    uint32_t title = 0;
    AvCharSeamGetPlayerRank(view.m_playerNumber, &title);
    if (!title)
        return nullptr;
    const CharClassData* player = CharCliPlayerGetInfo(view.m_playerNumber);
    const uint32_t sex = player ? CharCliAppearanceDecode(6, player->appearance) : 0;
    return CharCliTitleTierText(title, sex, 1);
}

void CCharView::GetLabelInfo(uint32_t label[5], uint32_t* highlight) {
    const uint32_t colour = NameColour(true);
    label[0] = GetCodedName() ? m_agent : 0;
    label[1] = 0;
    label[2] = colour;
    label[3] = WithAlpha(colour, 192);
    label[4] = 0;
    for (unsigned i = 0; highlight && i < 5; ++i)
        highlight[i] = 0;
    // A player's title shows in outposts. The record's words are 32 bits, so, as the
    // label's content names the agent, word 0 names the agent whose title text the
    // character client gives (AvCharGetTitleText).
    if (!highlight || !TitleText(*this))
        return;
    highlight[0] = m_agent;
    highlight[2] = ThreeQuarters(NameColour(true));
}

void CCharView::Update(float seconds) {
    CAgentView::Update(seconds);
    if (m_agent && m_agent == ManagerGetControlledAgent())
        ManagerSetReferencePoint(m_position);

    const uint32_t wasInWater = m_charFlags & AV_CHAR_IN_WATER;
    const float level = AvMapGetWaterLevel();
    m_charFlags &= ~(AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER);
    if (m_position.z > level)
        m_charFlags |= AV_CHAR_IN_WATER;
    if (m_position.z > level + kCharDeepWater)
        m_charFlags |= AV_CHAR_DEEP_WATER;
    if (wasInWater && !(m_charFlags & AV_CHAR_IN_WATER)) {
        if (Ghost* ghost = GhostFindWaterEffect(m_agent))
            GhostDestroyAfter(ghost, 0.0f);
    }

    PerformReadyEffects();
    PumpActions();
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    for (CharSound* node = m_soundList.Head(); node;) {
        CharSound* next = m_soundList.Next(node);
        if (SndIsActive(node->sound)) {
            SndSetPosition(node->sound, position);
        } else {
            HandleCloseSafe(node->sound);
            m_soundList.Unlink(node);
            delete node;
        }
        node = next;
    }
    if (m_voiceSound) {
        if (SndIsActive(m_voiceSound)) {
            SndSetPosition(m_voiceSound, position);
        } else {
            HandleCloseSafe(m_voiceSound);
            m_voiceSound = nullptr;
        }
    }

    const uint32_t movement = ChooseMovementAnimation();
    if (movement < CHAR_ANIMATIONS) {
        const CharAnimRow* next = CharAnimGetRow(movement);
        const CharAnimRow* current = CharAnimGetRow(m_animation);
        if (movement != m_animation && (!current || next->priority >= current->priority)) {
            PlayAnimation(movement);
            if (m_charFlags & AV_CHAR_IN_WATER) {
                if (Ghost* ghost = GhostFindWaterEffect(m_agent))
                    GhostPlaySequence(ghost, kCharWaterMoving);
            }
        }
        if ((m_charFlags & AV_CHAR_LOCAL_PLAYER) && !ManagerIsObserving())
            FootprintMarkPosition(m_position.x, m_position.y);
    } else {
        if (m_animFlags & AV_ANIM_MOVEMENT) {
            if (IsPlayer())
                ArmFidgetTimer();
            PlayAnimation(ChooseIdleAnimation());
        }
        if (m_charFlags & AV_CHAR_IN_WATER) {
            if (Ghost* ghost = GhostFindWaterEffect(m_agent))
                GhostPlaySequence(ghost, kCharWaterResting);
        }
    }

    if (m_lipSyncSound) {
        if (SndIsActive(m_lipSyncSound)) {
            const float level = SndGetLevel(m_lipSyncSound);
            SetLipSyncWeight(level < 1.0f ? level : 1.0f);
        } else {
            StopLipSync();
        }
    }

    if (m_alpha != m_alphaTarget) {
        m_alpha += m_alphaRate * seconds;
        if ((m_alphaRate >= 0.0f && m_alpha > m_alphaTarget) || (m_alphaRate <= 0.0f && m_alpha < m_alphaTarget))
            m_alpha = m_alphaTarget;
        const uint32_t byte = MathRoundToUnsigned(m_alpha * 255.0f);
        SetMaxAlpha((uint8_t)(byte > 255 ? 255 : byte));
        SetKeepAlpha(byte != 255);
    }

    if ((m_charFlags & (AV_CHAR_CLASS_AURA | AV_CHAR_DANCE_EFFECT)) && m_animation != 12 && m_animation != 13)
        m_charFlags &= ~(AV_CHAR_CLASS_AURA | AV_CHAR_DANCE_EFFECT);

    if (IsDead())
        return;
    CharDataRegenerate(&m_dataVisible, seconds);
    const float fraction = HealthFraction();
    if (!(m_flags & kMarkerFlags) && fraction >= 1.0f)
        return;
    const float delta = fraction - m_marker.fill;
    if (delta >= AV_BAR_REBUILD_STEP || delta <= -AV_BAR_REBUILD_STEP || (fraction == 0.0f && m_marker.fill != 0.0f))
        RebuildBar(fraction, m_marker.large);
}

void CCharView::Flush() {
    PerformAllEffects();
    FlushActions();
}

bool CCharView::RayTest(const MathVec3& origin, const MathVec3& direction, float* distance) {
    if (!CAgentView::m_alpha)
        return false;
    const float h = Height();
    const float top = IsDead() ? 0.2f * h : 0.8f * h;
    const float bottom = IsDead() ? 0.0f : 0.2f * h;
    return AvUtilRayCylinder(m_position.x, m_position.y, Radius(), m_position.z - top, m_position.z - bottom, origin,
                             direction, distance);
}

bool CCharView::CollectModels(bool culled, float seconds, TArray<HGrModel>* list) {
    UpdateFade();
    const float scale = m_animScale == 0.0f ? 1.0f : m_animScale;
    float step = scale * seconds;
    if (step < 0.0f || step >= 10000.0f) {
        LogMsgAnsi(LOG_ERROR, "scale=%g elapsed=%g", (double)scale, (double)seconds);
        ASSERTMSG(false, "scale=%g elapsed=%g");
    }
    if (m_charFlags & 0x300000)
        StartPendingSequence();
    if (culled) {
        CloseShadow();
        if (m_model)
            ModelAnimate(m_model, step, nullptr, 0);
        return false;
    }
    UpdateShadow(culled, seconds, &step);
    if (m_model)
        ModelAnimate(m_model, step, list, 0);
    DrawMarker(list);
    if (!(m_flags & AV_FLAG_ANIMATED)) {
        m_flags |= AV_FLAG_ANIMATED;
        ApplyTeamColour();
    }
    return true;
}

uint32_t CCharView::MatchesMask(uint32_t mask, float* priority) {
    if (priority)
        *priority = 0.0f;
    const uint32_t classFlags = ClassFlags();
    if (classFlags & AV_CLASS_NEVER_MATCHES)
        return 0;
    static const uint32_t kAllow[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    const uint32_t a = m_allegiance;
    const bool known = a >= 1 && a <= 6;
    const bool taken = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (classFlags & AV_CLASS_HENCHMAN)) ||
                       ((mask & 0x4) && (m_charFlags & AV_CHAR_BANG));
    if (!taken && (!(mask & m_type) || !known || !(mask & kAllow[a])))
        return 0;
    if (IsDead()) {
        if (!(classFlags & AV_CLASS_TARGETABLE_CORPSE))
            return 0;
        if (known && (mask & (0x800u << (a - 1))))
            return 0;
        if ((m_dataVisible.status & AV_STATUS_VARIANT3) && (mask & 0x20000))
            return 0;
        if ((mask & 0x4000000) && priority)
            *priority = 1.0f;
    } else if (known && (mask & (0x40000u << (a - 1)))) {
        return 0;
    }
    if ((mask & 0x2000000) && (m_charFlags & AV_CHAR_CONTROLLED))
        return 0;
    if ((mask & 0x8000000) && a == kAllegianceSpecial && priority)
        *priority = 1.0f;
    return 1;
}

// ---- operations ---------------------------------------------------------------------------------
void CCharView::FadeTo(float alpha, uint32_t milliseconds) {
    m_alphaTarget = alpha;
    if (milliseconds) {
        m_alphaRate = (alpha - m_alpha) / ((float)milliseconds / 1000.0f);
    } else {
        m_alpha = alpha;
        m_alphaRate = 0.0f;
    }
    const uint32_t byte = MathRoundToUnsigned(m_alpha * 255.0f);
    SetMaxAlpha((uint8_t)(byte > 255 ? 255 : byte));
    SetKeepAlpha(byte != 255);
}

bool CCharView::ComputeAlly() const {
    const uint32_t classFlags = ClassFlags();
    if (AvMapGetKind() != 1)
        return IsPlayer() || (classFlags & AV_CLASS_HENCHMAN);
    if (IsPlayer())
        return PartyCliFindEntryByPlayer(0, m_playerNumber);
    // Henchmen, the other kind of party agent and any other character are all found by
    // agent among the own party's entries.
    return PartyCliFindEntryByAgent(0, m_agent);
}

void CCharView::SetAlly(bool ally) {
    if (ally == IsAlly())
        return;
    m_charFlags = ally ? m_charFlags | AV_CHAR_ALLY : m_charFlags & ~AV_CHAR_ALLY;
    if (m_charFlags & AV_CHAR_ALERT) {
        if (ally)
            ManagerAlertAddRef();
        else
            ManagerAlertRelease();
    }
}

void CCharView::RefreshAlly() {
    SetAlly(ComputeAlly());
}

void CCharView::SetControlled(bool on) {
    m_charFlags = on ? m_charFlags | AV_CHAR_CONTROLLED : m_charFlags & ~AV_CHAR_CONTROLLED;
}

void CCharView::FollowDeadBit(uint32_t status) {
    const bool dead = (status & CHAR_STATUS_DEAD) != 0;
    m_charFlags = dead ? m_charFlags | AV_CHAR_DEAD : m_charFlags & ~AV_CHAR_DEAD;
    SetGroundAligned(dead);
}

uint32_t CCharView::NameColour(bool light) const {
    const bool dead = IsDead();
    const uint32_t map = AvMapGetKind();
    if (IsPlayer() && map == 0) {
        if (m_charFlags & AV_CHAR_LOCAL_PLAYER)
            return 0xFF40FF40;
        uint32_t title = 0;
        return AvCharSeamGetPlayerRank(m_playerNumber, &title) < 2 ? 0xFF9BBEFF : 0xFF6060FF;
    }
    uint32_t colour = dead                                   ? 0xFFA0A0A0
                      : m_allegiance == kAllegianceHostile ? 0xFFFF0000
                      : m_allegiance == kAllegianceSpecial ? 0xFFA0FF00
                                                           : 0xFF00FF00;
    if (map == 1 && (AvMapGetMissionFlags() & kMissionTeamColours)) {
        const uint8_t team = m_data ? m_data->teamColour : 0;
        if (team) {
            colour = light ? ConstColorGetArgbLight(nullptr, team) : ConstColorGetArgb(nullptr, team);
            if (dead)
                colour = ThreeQuarters(colour);
        } else if (!dead && m_allegiance == kAllegianceHostile && AvCharSeamGetGameMapValue() > 1) {
            colour = 0xFFA0A0A0;
        }
    }
    return colour;
}

void CCharView::ApplyMarkerColour() {
    const uint32_t colour = NameColour(false);
    if (m_marker.barModel)
        GrModelSetSubmodelColor(m_marker.barModel, 0, &colour);
    if (m_marker.pointer)
        GrModelSetSubmodelColor(m_marker.pointer, 0, &colour);
}

void CCharView::AddSound(HSound sound) {
    if (!sound)
        return;
    CharSound* node = new CharSound();
    node->sound = sound;
    m_soundList.LinkBefore(node);
}

void CCharView::ReleaseQueues() {
    while (EffectChar* effect = m_effectQueue.Head())
        EffectCharFree(effect);
    while (ActionChar* action = m_actionQueue.Head())
        AvCharReleaseAction(action);
    while (ActionChar* action = m_actionSidelineQueue.Head())
        AvCharReleaseAction(action);
    AvCharReleasePendingGhosts(this);
}

void CCharView::Orphan() {
    ReleaseQueues();
    CharAnimSetRelease(m_animSet);
    CharAnimSetRelease(m_animSetOverride);
    m_animSet = m_animSetOverride = nullptr;
    m_data = nullptr;
}

void CCharView::RebuildBar(float fill, uint32_t large) {
    m_marker.fill = fill < 0.0f ? 0.0f : fill > 1.0f ? 1.0f : fill;
    m_marker.large = large;
    if (!m_marker.bar)
        return;
    float vertices[AV_BAR_VERTICES][AV_BAR_FLOATS];
    uint16_t indices[AV_BAR_INDICES];
    CharBarBuildGeometry(m_marker.fill, large, vertices, indices);
    if (void* out = GrDynasetLockVertices(m_marker.bar, AV_BAR_VERTICES)) {
        memcpy(out, vertices, sizeof vertices);
        const float boxMin[3] = {0.0f, -13.5f, -1.5f};
        const float boxMax[3] = {0.0f, 13.5f, 1.5f};
        GrDynasetUnlockVertices(m_marker.bar, boxMin, boxMax);
    }
    if (uint16_t* out = GrDynasetLockIndices(m_marker.bar, AV_BAR_INDICES)) {
        memcpy(out, indices, sizeof indices);
        GrDynasetUnlockIndices(m_marker.bar);
    }
}

void CCharView::DrawMarker(TArray<HGrModel>* list) {
    if (!m_marker.barModel || (m_charFlags & (AV_CHAR_LOCAL_PLAYER | AV_CHAR_DEAD)) || AvMapGetKind() == 0)
        return;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    const float distance = AvGetEyeDistance(position);
    const bool selected = (m_flags & kMarkerFlags) != 0;
    if (distance < kMarkerNear || distance > kMarkerFar || (!selected && HealthFraction() >= 1.0f) ||
        !ManagerSelectIsEnabled())
        return;
    const uint32_t large = selected ? 1u : 0u;
    if (large != m_marker.large)
        RebuildBar(m_marker.fill, large);
    const float head = m_position.z - Height();
    PlaceFacingEye(m_marker.barModel, MathVec3{m_position.x, m_position.y, head - kMarkerLift},
                   selected ? kMarkerLargeScale : 1.0f);
    ArrayAdd(list, m_marker.barModel);
    if ((m_flags & AV_FLAG_TARGETED) && m_marker.pointer) {
        const float bob = kPointerBob * std::sin(s_markerPhase);
        PlaceFacingEye(m_marker.pointer, MathVec3{m_position.x, m_position.y, head - kPointerLift - bob},
                       kPointerScale);
        ArrayAdd(list, m_marker.pointer);
    }
}

} // namespace IAgentView

// ---- module --------------------------------------------------------------------------------------
CCharView* AvCharFind(AgentId agent) {
    return dynamic_cast<CCharView*>(ManagerFindCharView(agent));
}

CCharView* AvCharNullView() {
    return s_nullView;
}

float AvCharGetMarkerPhase() {
    return s_markerPhase;
}

IAgentView::CAgentView* AvCharViewNew(AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player) {
    const AvSeamFactories* factories = AvSeamGetFactories();
    if (factories->charView)
        return factories->charView(agent, classId, allegiance, player);
    return new CCharView(agent, AV_TYPE_CHAR, classId, allegiance, player);
}

void AvCharInitialize() {
    AvSeamRecord("AvCharInitialize");
    ASSERTMSG(!s_material, "!s_material");
    if (s_material)
        return;
    AvCharActionsInitialize();
    s_started = true;
    s_markersMade = false;
    MarkerObjectsReady();
    s_nullView = new CCharView(0, AV_TYPE_CHAR, 0, 1, 0);
    s_markerPhase = 0.0f;
}

void AvCharShutdown() {
    AvSeamRecord("AvCharShutdown");
    // Views the manager still holds go after this module: they let go of what it owns.
    for (unsigned i = 0; i < ManagerGetViewCount(); ++i) {
        if (CCharView* view = dynamic_cast<CCharView*>(ManagerGetView(i)))
            view->Orphan();
    }
    HandleCloseSafe(s_material);
    HandleCloseSafe(s_modelPointer);
    s_material = nullptr;
    s_modelPointer = nullptr;
    s_started = false;
    s_markersMade = false;
    delete s_nullView;
    s_nullView = nullptr;
    AvCharGhostsShutdown();
    AvCharActionsShutdown();
    CharDataShutdown();
}

void AvCharAdvanceMarkerPhase(float seconds) {
    s_markerPhase = std::fmod(s_markerPhase + 8.0f * seconds, kMarkerTwoPi);
}

void AvCharFlushNull() {
    AvSeamRecord("AvCharFlushNull");
    if (s_nullView)
        s_nullView->Flush();
}

void AvCharSetControlled(CAgentView* view, bool controlled) {
    if (CCharView* character = dynamic_cast<CCharView*>(view))
        character->SetControlled(controlled);
}

// ---- API rows that need the view --------------------------------------------------------------------
CAgentView* AvCharGetView(AgentId agent) {
    return ManagerFindCharView(agent);
}

bool AvCharIsPlayer(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view && view->IsPlayer();
}

uint32_t AvCharGetPlayerNumber(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view ? view->m_playerNumber : 0;
}

bool AvCharIsHenchmanClass(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view && (view->ClassFlags() & 0x10) != 0;
}

uint8_t AvCharGetAllegiance(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view ? view->m_allegiance : 7;
}

uint8_t AvCharGetTag(AgentId agent) {
    const CCharView* view = (CCharView*)AvRequireView(AvCharFind(agent), "AvCharGetTag", agent);
    return view ? view->m_tag : 0;
}

uint32_t AvCharGetComboState(AgentId agent) {
    const CCharView* view = (CCharView*)AvRequireView(AvCharFind(agent), "AvCharGetComboState", agent);
    return view ? view->m_tag : 0;
}

void AvCharGetNameColour(uint32_t record[4], AgentId agent, uint32_t flag) {
    for (unsigned i = 0; i < 4; ++i)
        record[i] = 0;
    if (const CCharView* view = (CCharView*)AvRequireView(AvCharFind(agent), "AvCharGetNameColour", agent)) {
        record[0] = view->NameColour(flag != 0);
        record[1] = WithAlpha(record[0], 192);
    }
}

bool AvCharIsClassFlagged(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view && (view->ClassFlags() & AV_CLASS_HENCHMAN);
}

void AvCharFadeTo(AgentId agent, float opacity, uint32_t milliseconds) {
    if (CCharView* view = AvCharFind(agent))
        view->FadeTo(opacity, milliseconds);
}

void AvCharRefreshAlly(AgentId agent) {
    if (AvMapGetKind() == 0)
        return;
    if (CCharView* view = AvCharFind(agent))
        view->RefreshAlly();
}

void AvCharRefreshAllAllies() {
    if (AvMapGetKind() == 0)
        return;
    TArray<AgentId> agents;
    ManagerCollectAgents(AV_TYPE_CHAR, &agents);
    for (AgentId agent : agents)
        if (CCharView* view = AvCharFind(agent))
            view->RefreshAlly();
    ArrayClear(&agents);
}

const char16_t* AvCharGetTitleText(AgentId agent) {
    const CCharView* view = AvCharFind(agent);
    return view ? IAgentView::TitleText(*view) : nullptr;
}
