// AvCharSeams: what the character view asks of its parts that are written later, each
// answering as the missing part would: animation choices answer 63 (none) and play
// nothing; the action queue, the fidget and the alert do nothing; effects are performed
// by nobody, so a queued effect is released unperformed (the record it came with has
// already changed); no shadow is made; the composite is the class record's model file
// (word 0) made as a plain model, the name is the character client's, team colours and
// links do nothing. Each later part replaces its own entries here.
//
// Also the answers the character client and the mission client do not give yet: a
// player record's rank word and title index, and the mission's game-map value.
#include "Game/AgentView/AvCharLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Game/Char/Cli/CharCli.h"

#include <map>

using IAgentView::CCharView;

namespace {

std::map<uint32_t, std::pair<uint32_t, uint32_t>>* s_playerRanks;
uint32_t s_gameMapValue;

} // namespace

uint32_t CCharView::ChooseIdleAnimation() {
    return CHAR_ANIMATIONS;
}

uint32_t CCharView::ChooseMovementAnimation() {
    return CHAR_ANIMATIONS;
}

void CCharView::PlayAnimation(uint32_t) {}
void CCharView::ArmFidgetTimer() {}
void CCharView::PumpActions() {}
void CCharView::FlushActions() {}
void CCharView::EndAlertWithoutTrigger() {}
void CCharView::OnTrigger(void*) {}
void CCharView::StartPendingSequence() {}

void CCharView::PerformReadyEffects() {
    while (IAgentView::EffectChar* effect = m_effectQueue.Head())
        EffectCharFree(effect);
}

void CCharView::PerformAllEffects() {
    PerformReadyEffects();
}

void CCharView::UpdateShadow(bool, float, float*) {}
void CCharView::CloseShadow() {}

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
}

void CCharView::ApplyTeamColour() {}
void CCharView::AttachStatusEffectModel() {}
void CCharView::RemoveAllLinksNow() {}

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
