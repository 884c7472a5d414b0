// AvCharBuild: a character's look as a whole: the composite model it is built from (a
// player composite from an appearance word and its composite items, else a class
// composite), a transformation that replaces it for a while, the preview the
// interface's doll shows, the team colour, guild cape and glow tints, the bang over a
// non-player character, its voice with the lip-sync deformer, and its name as a coded
// text.
//
// Guarantees: the composite is closed and its links removed before a new one is built,
// so a rebuild never leaves a model linked to a closed one; the hand items and weapon
// looks survive a transformation and its end. The scale of a composite comes from the
// server's appearance data, so one out of range is logged and 1.0 used. Game thread only.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Pref/Pref.h"

using IAgentView::CCharView;

namespace {

constexpr uint32_t kPrefFullDetail = 82;
constexpr uint32_t kMapKindGame = 1;
constexpr uint32_t kMapKindOutpost = 0;
constexpr uint32_t kDefaultTint = 43;
constexpr uint32_t kModeEffectFile = 14930;
constexpr uint32_t kStatusEffectFile = 195371;
constexpr uint32_t kPreviewSequence = 0x8985FC38;
constexpr uint32_t kLipSyncDeformer = 0x339EC012;
constexpr uint32_t kTeamVariant = 10;
constexpr uint32_t kMissionTeamColours = 0x40000;
constexpr uint32_t kClassSpecialKeys = 0x200;
constexpr uint32_t kClassBangAlt = 0x40, kClassBangAlt2 = 0x80;
constexpr uint32_t kAnimTransform = 15;
constexpr uint32_t kAnimRefresh = 6;
constexpr uint32_t kVoiceLipSync = 0x10000, kVoiceNoPlayerFlag = 0x40, kVoicePlayer = 0x2000;
constexpr uint32_t kStringGuildTag = 2067, kStringOwnGuild = 2068, kStringAlliance = 32577, kStringDead = 2027;

// Contexts without preferences (tools, verification) take the default: off.
bool FullDetailPreferred() {
    return PrefIsInitialized() && PrefGetFlag(kPrefFullDetail);
}

bool ModeEffectMission() {
    const uint32_t type = AvMapGetMissionType();
    return type == 3 || type == 19;
}

// The scale of a composite built from the server's data; one out of range is the
// server's fault and is drawn at 1.0.
float CheckedScale(CCharView* view, float scale) {
    if (scale > 0.05f && scale < 20.0f)
        return scale;
    AvLogCoded(LOG_ERROR, view->GetCodedName(), u"scale > 0.05f && scale < 20.0f");
    return 1.0f;
}

bool s_hideOwnTag;

} // namespace

void AvCharSeamSetHideOwnTag(bool hide) {
    s_hideOwnTag = hide;
}

// ---- the composite ------------------------------------------------------------------------------
void CCharView::CloseComposite() {
    if (m_composite) {
        if (m_playerComposite && (m_charFlags & AV_CHAR_LOCAL_PLAYER))
            CpsSetPlayerComposite(nullptr);
        HandleClose(m_composite);
    }
    m_composite = nullptr;
    m_playerComposite = false;
}

void CCharView::CloseComposites() {
    CloseComposite();
    HandleCloseSafe(m_transformComposite);
    m_transformComposite = nullptr;
}

void CCharView::BuildComposite() {
    RemoveAllLinksNow();
    CharAnimSetRelease(m_animSet);
    m_animSet = nullptr;
    // A transformation keeps its own composite and model through a rebuild.
    CloseComposite();
    // Models are graphics objects: contexts that draw nothing build none.
    if (!PropIsInteractive())
        return;
    const bool local = (m_charFlags & AV_CHAR_LOCAL_PLAYER) != 0;
    const uint32_t lowDetail = !local && AvMapGetKind() != kMapKindGame && !FullDetailPreferred() ? 1u : 0u;
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    const CharClassData* record = CharCliGetClassData(m_classId);
    HModel model = nullptr;
    float scale = 1.0f;
    if (const uint32_t appearance = CharCliAgentGetAppearance(m_agent)) {
        HCompositePlayer player = CpsCreatePlayerComposite(local ? 2u : 0u, lowDetail, appearance, at, &model, &scale);
        m_composite = player;
        m_playerComposite = true;
        for (uint32_t slot = 0; player && slot < CHAR_COMPOSITE_SLOTS; ++slot) {
            const uint32_t word = CharCliAgentGetCompositeItem(m_agent, slot);
            if (!word)
                continue;
            if (slot == 2 && model && LinkLoadedSlotModel(model, word))
                continue;
            const uint32_t tint = word >> 16 ? word >> 16 : kDefaultTint;
            CpsSetItemComposite(player, word & 0xFFFF, (uint16_t)CharCliAgentGetCompositeColor(m_agent, slot),
                                (uint8_t)tint);
        }
    } else if (IsPlayer()) {
        m_composite = CpsCreatePlayerComposite(local ? 2u : 0u, lowDetail, record ? record->appearance : 0, at, &model,
                                               &scale);
        m_playerComposite = true;
    } else {
        m_composite = CpsCreateMonsterComposite(m_agent, m_classId, at, &model, &scale);
    }
    if (!m_transformClassId && model) {
        SetModel(model);
        m_animSet = CharAnimSetGet(model, record && (record->flags & kClassSpecialKeys));
    }
    if (IsPlayer() && ModeEffectMission())
        AvCharAttachLink(this, 2, 0, kModeEffectFile, 1.0f, 0);
    if (local && m_playerComposite)
        CpsSetPlayerComposite((HCompositePlayer)m_composite);
    const float checked = CheckedScale(this, scale);
    if (!m_transformClassId)
        SetScale(checked, false);
    HandleCloseSafe(model);
}

// A slot-2 word whose model file is loaded already is worn as a plain model at its own
// attachment point rather than painted into the composite.
bool CCharView::LinkLoadedSlotModel(HModel model, uint32_t word) {
    char16_t path[16];
    FileIdToPath(path, word);
    if (ModelPreload(path) != 1)
        return false;
    HModel item = ModelCreate(path, m_position, 0, nullptr);
    const bool loaded = item && ModelIsLoaded(item);
    if (loaded)
        ModelLink(model, ModelGetParentAttachKey(item), item, 0);
    HandleCloseSafe(item);
    return loaded;
}

void CCharView::Transform(uint32_t classId) {
    m_transformClassId = classId;
    RemoveAllLinksNow();
    CharAnimSetRelease(m_animSetOverride);
    m_animSetOverride = nullptr;
    HandleCloseSafe(m_transformComposite);
    m_transformComposite = nullptr;
    AvCharEndHitFlash(this);
    if (!PropIsInteractive())
        return;
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    HModel model = nullptr;
    float scale = 1.0f;
    m_transformComposite = CpsCreateMonsterComposite(m_agent, classId, at, &model, &scale);
    if (model) {
        SetModel(model);
        const CharClassData* record = CharCliGetClassData(m_classId);
        m_animSetOverride = CharAnimSetGet(model, record && (record->flags & kClassSpecialKeys));
    }
    SetScale(CheckedScale(this, scale), false);
    HandleCloseSafe(model);
    if (m_weaponItem)
        CpsSetSlotItem(m_transformComposite, 0, m_weaponItem, 0);
    if (m_offhandItem)
        CpsSetSlotItem(m_transformComposite, 1, m_offhandItem, 0);
    uint32_t sequenceId = 0;
    int32_t sequenceIndex = -1;
    PlayAnimation(LookupSequence(kAnimTransform, &sequenceId, &sequenceIndex) ? kAnimTransform
                                                                              : ChooseIdleAnimation());
    AvCharApplyWeaponLookNow(this);
    AvCharApplyHolsteredLook(this);
}

void CCharView::RevertTransform() {
    // Without a composite of its own there is nothing to go back to.
    if (!m_composite) {
        AvLogCoded(LOG_ERROR, GetCodedName(), u"m_composite");
        return;
    }
    RemoveAllLinksNow();
    CharAnimSetRelease(m_animSetOverride);
    m_animSetOverride = nullptr;
    HandleCloseSafe(m_transformComposite);
    m_transformComposite = nullptr;
    HModel model = CpsGetModel(m_composite);
    if (model)
        SetModel(model);
    if (IsPlayer() && ModeEffectMission())
        AvCharAttachLink(this, 2, 0, kModeEffectFile, 1.0f, 0);
    if (model)
        SetScale(ModelGetScale(model), false);
    HandleCloseSafe(model);
    m_transformClassId = 0;
    PlayAnimation(ChooseIdleAnimation());
    AvCharApplyWeaponLookNow(this);
    AvCharApplyHolsteredLook(this);
}

void CCharView::RefreshComposite() {
    uint32_t items[ITEM_EQUIP_SLOTS] = {};
    for (unsigned slot = 0; m_composite && slot < ITEM_EQUIP_SLOTS; ++slot)
        items[slot] = CpsGetSlotItem(m_composite, slot);
    BuildComposite();
    for (unsigned slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        if (items[slot])
            AvCharSetCompositeItem(this, slot, items[slot]);
    ApplyTeamColour();
    PlayAnimation(kAnimRefresh);
}

void CCharView::BuildPreview(HModel* model, void** composite) {
    *model = nullptr;
    *composite = nullptr;
    if (!PropIsInteractive())
        return;
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    const uint32_t classId = m_transformClassId ? m_transformClassId : m_classId;
    float scale = 1.0f;
    if (IsPlayer() && !m_transformClassId) {
        const CharClassData* record = CharCliGetClassData(classId);
        HCompositePlayer player =
            CpsCreatePlayerComposite(0, 0, record ? record->appearance : 0, kOrigin, model, &scale);
        for (unsigned slot = 0; player && m_composite && slot < ITEM_EQUIP_SLOTS; ++slot)
            if (const uint32_t item = CpsGetSlotItem(m_composite, slot))
                CpsSetSlotItem(player, slot, item, 0);
        *composite = player;
    } else {
        *composite = CpsCreateMonsterComposite(m_agent, classId, kOrigin, model, &scale);
    }
    if (*model)
        ModelPlaySequenceById(*model, kPreviewSequence, 0);
}

// ---- colours, cape, glow and bang ---------------------------------------------------------------
void CCharView::ApplyTeamColour() {
    if (!(m_flags & AV_FLAG_ANIMATED))
        return;
    const uint32_t colour =
        m_data && (AvMapGetMissionFlags() & kMissionTeamColours) ? m_data->teamColour : 0u;
    if (IsPlayer()) {
        if (m_composite && m_playerComposite) {
            HCompositePlayer player = (HCompositePlayer)m_composite;
            CpsClearEmblem(player);
            if (colour || !(m_charFlags & AV_CHAR_CAPE_HIDDEN)) {
                const uint32_t* cape = m_data && m_data->guild ? GuildCliGetCape(m_data->guild) : nullptr;
                if (cape) {
                    CpsTabard tabard;
                    const uint32_t* w = cape;
                    tabard = {w[0], w[1], w[2], w[3], w[4], w[5], w[6]};
                    CpsSetEmblem(player, &tabard, colour);
                } else if (colour) {
                    CpsSetTeamColor(player, colour);
                }
            }
        }
    } else if (colour) {
        if (m_model && !(m_charFlags & AV_CHAR_TEAM_VARIANT))
            ModelAddMaterialVariant(m_model, kTeamVariant);
        m_charFlags |= AV_CHAR_TEAM_VARIANT;
        uint32_t argb = 0;
        ConstColorGetArgb(&argb, colour);
        const float tint[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                               (float)(argb & 0xFF) / 255.0f, (float)(argb >> 24) / 255.0f};
        if (m_model)
            ModelSetColorParam(m_model, 0, tint);
    } else if ((m_charFlags & AV_CHAR_TEAM_VARIANT) && !(m_charFlags & AV_CHAR_GLOW)) {
        if (m_model)
            ModelRemoveMaterialVariant(m_model, kTeamVariant);
        m_charFlags &= ~AV_CHAR_TEAM_VARIANT;
    }
    if (IsLabelShown())
        OnFlagsChanged(m_flags, m_flags, true);
}

void CCharView::SetGlow(uint32_t glowId) {
    const ConstGlowData* glow = ConstGlowGet(glowId);
    if (!glow)
        return;
    if (m_model && !(m_charFlags & AV_CHAR_TEAM_VARIANT))
        ModelAddMaterialVariant(m_model, kTeamVariant);
    m_charFlags |= AV_CHAR_TEAM_VARIANT | AV_CHAR_GLOW;
    const float tint[4] = {(float)((glow->rgb >> 16) & 0xFF) / 255.0f, (float)((glow->rgb >> 8) & 0xFF) / 255.0f,
                           (float)(glow->rgb & 0xFF) / 255.0f, 1.0f};
    if (m_model)
        ModelSetColorParam(m_model, 0, tint);
}

void CCharView::ShowCape(bool on) {
    const bool hidden = (m_charFlags & AV_CHAR_CAPE_HIDDEN) != 0;
    if (hidden == !on)
        return;
    if (on)
        m_charFlags &= ~AV_CHAR_CAPE_HIDDEN;
    else
        m_charFlags |= AV_CHAR_CAPE_HIDDEN;
    ApplyTeamColour();
}

void CCharView::ShowBang(uint32_t index) {
    const ConstNpcBangData* bang = ConstNpcBangGet(index);
    if (!bang)
        return;
    const uint32_t classFlags = ClassFlags();
    // The row's files after its text: the second, third and fourth words.
    const uint32_t files[3] = {bang->text, bang->fileId[0], bang->fileId[1]};
    const uint32_t file = classFlags & kClassBangAlt ? files[1] : classFlags & kClassBangAlt2 ? files[2] : files[0];
    for (IAgentView::LinkObject* link = m_linkList.Head(); link;) {
        IAgentView::LinkObject* next = m_linkList.Next(link);
        if (link->kind == 3 && link->key != index)
            AvCharRemoveLinks(this, 3, link->key);
        link = next;
    }
    AvCharAttachLink(this, 3, index, file, 1.0f, AV_LINK_FLAG_EXISTING);
    m_charFlags |= AV_CHAR_BANG;
    ManagerApplyLabelMasks(this);
}

void CCharView::HideBang() {
    for (IAgentView::LinkObject* link = m_linkList.Head(); link;) {
        IAgentView::LinkObject* next = m_linkList.Next(link);
        if (link->kind == 3)
            AvCharRemoveLinks(this, 3, link->key);
        link = next;
    }
    m_charFlags &= ~AV_CHAR_BANG;
}

void CCharView::AttachStatusEffectModel() {
    AvCharAttachLink(this, 6, 0, kStatusEffectFile, 1.0f, AV_LINK_FLAG_EXISTING);
}

// ---- voice and lip sync -------------------------------------------------------------------------
void CCharView::PlayVoice(const char16_t* file, uint32_t flags) {
    if (m_voiceSound && SndIsActive(m_voiceSound))
        return;
    HandleCloseSafe(m_voiceSound);
    m_voiceSound = nullptr;
    uint32_t playFlags = flags & ~kVoiceNoPlayerFlag;
    if (IsPlayer())
        playFlags |= kVoicePlayer;
    const float position[3] = {m_position.x, m_position.y, m_position.z};
    m_voiceSound = file ? SndPlay3d(file, playFlags, position, 0.0f) : nullptr;
    if (m_voiceSound && (flags & kVoiceLipSync))
        StartLipSync(m_voiceSound);
}

void CCharView::StartLipSync(HSound sound) {
    if (m_lipSyncSound)
        StopLipSync();
    ASSERTMSG(!m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    m_lipSyncSound = (HSound)HandleDuplicate(sound);
    StartDeformer(kLipSyncDeformer, true);
}

void CCharView::StopLipSync() {
    if (m_lipSyncSound && SndIsActive(m_lipSyncSound))
        SndStop(m_lipSyncSound, 0);
    if (m_lipSyncSound)
        AvCharTrace("lip sync agent %u stops", m_agent);
    HandleCloseSafe(m_lipSyncSound);
    m_lipSyncSound = nullptr;
    StopDeformer(kLipSyncDeformer);
}

void CCharView::SetLipSyncWeight(float weight) {
    AvCharTrace("lip sync agent %u weight %.3f", m_agent, (double)weight);
    SetDeformerWeight(kLipSyncDeformer, weight);
}

void CCharView::StartDeformer(uint32_t sequenceId, bool looping) {
    if (m_model)
        ModelAddDeformers(m_model, sequenceId, 1.0f, looping ? 4u : 12u);
}

void CCharView::StopDeformer(uint32_t sequenceId) {
    if (m_model)
        ModelRemoveDeformers(m_model, sequenceId);
}

// The weight of a playing deformer: added again with the weight, keeping its time.
void CCharView::SetDeformerWeight(uint32_t sequenceId, float weight) {
    if (m_model)
        ModelAddDeformers(m_model, sequenceId, weight, 4u | MODEL_PLAY_KEEP);
}

// ---- the name ------------------------------------------------------------------------------------
// The alliance's guilds, the own one included.
static unsigned AllianceCount() {
    unsigned n = 0;
    for (const GuildAllianceEntry* entry = GuildCliAllianceNext(nullptr); entry && n < 1000;
         entry = GuildCliAllianceNext(entry))
        ++n;
    return n;
}

const char16_t* CCharView::GetCodedName() {
    const char16_t* name = CharCliAgentGetName(m_agent);
    if (!name)
        return nullptr;
    // Contexts without texts (verification, tools) and names that do not validate as
    // coded text are given as they stand.
    if (!PropContextGetSlot(PROP_SLOT_TEXT) || !TextValidateCoded(name, TextCodedLen(name) + 1))
        return name;
    if (IsPlayer()) {
        const uint32_t guild = m_data ? m_data->guild : 0;
        const char16_t* tag = guild ? GuildCliGetTag(guild) : nullptr;
        const bool own = (m_charFlags & AV_CHAR_LOCAL_PLAYER) != 0;
        if (!tag || !*tag || (own && s_hideOwnTag))
            return name;
        uint32_t string = kStringGuildTag;
        if (AvMapGetKind() == kMapKindOutpost) {
            if (guild == GuildCliGetPlayerGuildId())
                string = kStringOwnGuild;
            else if (GuildCliIsInAlliance(guild) && AllianceCount() > 1)
                string = kStringAlliance;
        }
        return TextMakeCodedParams(string, {TextParamCoded(10, name), TextParamText(7, tag)});
    }
    if (IsDead())
        return TextMakeCodedParams(kStringDead, {TextParamCoded(10, name)});
    return name;
}

// ---- the weapon's streak ------------------------------------------------------------------------
// The blade that sweeps the streak: the character's own model while it holds no
// weapon of its own (main-hand type 46), else the composite's main-hand item.
void WeaponStreak(CCharView* view, uint32_t streakClass, float seconds) {
    AvSeamRecord("WeaponStreak");
    if (!(seconds > 0.0f) || !(view->m_flags & AV_FLAG_ANIMATED))
        return;
    HModel weapon = view->m_weaponType != 46 && view->m_composite ? CpsGetSlotModel(view->m_composite, 0) : nullptr;
    StreakCreate(streakClass, weapon ? weapon : view->m_model, seconds, AV_STREAK_FIRE_AND_FORGET);
    HandleCloseSafe(weapon);
}
