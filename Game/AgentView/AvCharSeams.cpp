// AvCharSeams: the character view's calls into other view modules (projectiles, the
// item views' pick-ups and reservations), and the answers the character client and the
// mission client do not give yet: a player record's rank word and title index, the
// mission's game-map value; whether a cinematic runs comes from the cinematic client.
#include "Game/AgentView/AvCharLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Rtl/File.h"
#include "Game/Cinematic/Cli/CinematicCli.h"

#include <map>

using IAgentView::CCharView;

namespace {

std::map<uint32_t, std::pair<uint32_t, uint32_t>>* s_playerRanks;
uint32_t s_gameMapValue;

} // namespace

void ProjectileCreate(const MathVec3& from, const MathVec3& to, float flight, uint32_t modelFile, uint32_t streak) {
    AvSeamRecord("ProjectileCreate");
    char16_t path[8];
    FileIdToPath(path, modelFile);
    const float start[3] = {from.x, from.y, from.z}, end[3] = {to.x, to.y, to.z};
    AvProjectile* projectile = ProjectileCreate(path, start, end, flight, 0);
    if (projectile && streak)
        ProjectileSetStreak(projectile, streak);
}

void AvCharCompletePickUps(CCharView* view) {
    AvSeamRecord("AvCharCompletePickUps");
    ItemViewsReleaseHeld(view->m_agent);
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
    return CinematicCliIsRunning();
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
