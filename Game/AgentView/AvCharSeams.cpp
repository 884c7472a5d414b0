// AvCharSeams: what the character view asks of its parts that are written later, each
// answering as the missing part would: the composite is the class record's model file
// (word 0) made as a plain model with its animation set, the name is the character
// client's, team colours and links do nothing; links, equipment,
// effect files and preloading record their calls by name (AvSeamRecord) and do nothing
// else; so do the links, looks, item views and effect files the effects start. Each
// later part replaces its own entries here.
//
// Also the answers the character client and the mission client do not give yet: a
// player record's rank word and title index, and the mission's game-map value.
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"

#include <map>

using IAgentView::CCharView;

namespace {

std::map<uint32_t, std::pair<uint32_t, uint32_t>>* s_playerRanks;
uint32_t s_gameMapValue;

} // namespace

void CCharView::BuildComposite() {
    // Models are graphics objects: contexts that draw nothing build none.
    if (!PropIsInteractive())
        return;
    const CharClassData* record = CharCliGetClassData(m_classId);
    if (!record || !record->wordA)
        return;
    char16_t path[8];
    FileIdToPath(path, record->wordA);
    HModel model = ModelCreate(path, m_position, 0, nullptr);
    if (!model)
        return;
    SetModel(model);
    HandleClose(model);
    AdoptAnimSet();
}

void CCharView::ApplyTeamColour() {}
void CCharView::AttachStatusEffectModel() {}

void CCharView::StopLipSync() {
    if (m_lipSyncSound && SndIsActive(m_lipSyncSound))
        SndStop(m_lipSyncSound, 0);
    HandleCloseSafe(m_lipSyncSound);
    m_lipSyncSound = nullptr;
}

void CCharView::SetLipSyncWeight(float) {}

const char16_t* CCharView::GetCodedName() {
    return CharCliAgentGetName(m_agent);
}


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

void ProjectileCreate(const MathVec3& from, const MathVec3& to, float flight, uint32_t modelFile, uint32_t streak) {
    AvSeamRecord("ProjectileCreate");
    char16_t path[8];
    FileIdToPath(path, modelFile);
    const float start[3] = {from.x, from.y, from.z}, end[3] = {to.x, to.y, to.z};
    AvProjectile* projectile = ProjectileCreate(path, start, end, flight, 0);
    if (projectile && streak)
        ProjectileSetStreak(projectile, streak);
}

void AvCharLinkAmmunition(CCharView*, bool attach) {
    AvSeamRecord(attach ? "AvCharLinkAmmunition" : "AvCharUnlinkAmmunition");
}

void AvCharReleaseDanceEffect(CCharView*) {
    AvSeamRecord("AvCharReleaseDanceEffect");
}

void AvCharRefreshGeometry(CCharView*) {
    AvSeamRecord("CpsSetAgentGeometry");
}

void StartEffectFile(CCharView*, uint32_t) {
    AvSeamRecord("StartEffectFile");
}

void PreloadSkill(uint32_t) {
    AvSeamRecord("PreloadSkill");
}

void AvCharCompletePickUps(CCharView* view) {
    AvSeamRecord("AvCharCompletePickUps");
    ItemViewsReleaseHeld(view->m_agent);
}

// What the effects ask of links, looks, item views and effect files.
void AvCharStartEffect(CCharView*, AgentId, uint32_t) {
    AvSeamRecord("AvCharStartEffect");
}

void AvCharStartEffectAt(uint32_t, const MathVec3&, uint32_t) {
    AvSeamRecord("AvCharStartEffectAt");
}

void AvCharStartGroundEffect(const uint32_t*) {
    AvSeamRecord("AvCharStartGroundEffect");
}

void AvCharDropWeapons(CCharView*) {
    AvSeamRecord("AvCharDropWeapons");
}

void AvCharRetakeItems(CCharView*) {
    AvSeamRecord("AvCharRetakeItems");
}

void AvItemReserve(AgentId item) {
    AvSeamRecord("AvItemReserve");
    ItemViewsSkipDrop(item);
}

void AvItemAppear(AgentId item) {
    AvSeamRecord("AvItemAppear");
    ItemViewAppear(item);
}

bool AvCharCinematicRunning() {
    return false;
}

void AvCharRetryPendingGhosts() {
    AvSeamRecord("AvCharRetryPendingGhosts");
}

void AvCharSeamSetPlayerRank(uint32_t playerNumber, uint32_t rank, uint32_t title) {
    if (!s_playerRanks)
        s_playerRanks = new std::map<uint32_t, std::pair<uint32_t, uint32_t>>();
    (*s_playerRanks)[playerNumber] = {rank, title};
}

uint32_t AvCharSeamGetPlayerRank(uint32_t playerNumber, uint32_t* title) {
    *title = 0;
    if (!s_playerRanks)
        return 0;
    const auto found = s_playerRanks->find(playerNumber);
    if (found == s_playerRanks->end())
        return 0;
    *title = found->second.second;
    return found->second.first;
}

void AvCharSeamSetGameMapValue(uint32_t value) {
    s_gameMapValue = value;
}

uint32_t AvCharSeamGetGameMapValue() {
    return s_gameMapValue;
}

void AvCharSeamReset() {
    delete s_playerRanks;
    s_playerRanks = nullptr;
    s_gameMapValue = 0;
}
