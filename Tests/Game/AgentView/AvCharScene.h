// AvCharScene: six characters the server's movement messages add in a row, each drawn
// through its character view with its class's figure: the own player (agent 1, no
// marker), a wounded monster whose health and professions arrived before its view
// (2), a wounded player highlighted (3), a monster targeted at full health (4, the
// pointer over it), a dead one lying as a corpse (5) and a nearly dead one (6).
// Levels, professions, energy and status go through the API in frame 1; the scene
// runs 125 frames of 16 ms (2 s) watched from one eye. Monsters 2, 4 and 6 are of
// another team (hostile). Needs a character client in the test's context.
#pragma once

#include "Game/AgentView/AvCharLocal.h"
#include "Base/Rtl/File.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"
#include "Tests/Engine/Agent/AgentMinute.h"

#include <string>

namespace AvCharScene {

inline constexpr unsigned FRAMES = 125;
inline constexpr uint32_t FRAME_MS = 16;
inline constexpr uint32_t OWN_PLAYER = 7;
inline constexpr uint32_t HOSTILE_TOKEN = 9;
inline constexpr uint32_t NPC_CLASS = CHAR_CLASS_MONSTER_BASE + 1;
inline const float EYE[3] = {5000, 4620, -250};
inline const float TARGET[3] = {5000, 5000, -110};

inline std::string Script() {
    using AgentMinute::Format;
    std::string text = "0 31 time=1000\n";
    for (AgentId id = 1; id <= 6; ++id) {
        const uint32_t token = id == 2 || id == 4 || id == 6 ? HOSTILE_TOKEN : 0;
        text += Format("%u 32 agent=%u creationValue=%u def=1 flags=0 position=%u,5000 facing=0,-1 facingMode=1 "
                       "maxSpeed=200 moveSpeed=1 boundingRadius=20 teamToken=%u teamRadius=5 targetPoint=inf,inf "
                       "segmentPoint=inf,inf\n",
                       0u, id, id * 10, 4750 + 100 * (id - 1), token);
    }
    for (uint32_t t = 100; t <= FRAMES * FRAME_MS; t += 100)
        text += Format("%u 30 time=100\n", t);
    return text;
}

// Before the first message: a game map with this client as player 7, the figure's
// class, and the data that reaches agent 2 before its view.
inline void Prepare(uint32_t figureFileId) {
    MissionStandInTable mission = {};
    mission.map = 1;
    mission.playerId = OWN_PLAYER;
    MissionStandInSet(mission);
    AvMapInit();
    const uint32_t words[5] = {figureFileId, 0, 0, 0, AV_CLASS_TARGETABLE_CORPSE};
    CharCliNpcClassSet(1, words, 1, 20, nullptr);
    AvCharSetValue(2, AV_CHAR_STAT_HEALTH, 0.35f);
    AvCharSetProfessions(2, 4, 0);
}

// A player character of a scene without composite data wears its class's figure (the
// class record's model file) in place of the player composite it builds.
inline void WearClassFigure(AgentId agent, uint32_t classId) {
    IAgentView::CCharView* view = AvCharFind(agent);
    const CharClassData* record = CharCliGetClassData(classId);
    if (!view || !record || !record->wordA)
        return;
    char16_t path[16];
    FileIdToPath(path, record->wordA);
    HModel model = ModelCreate(path, view->m_position, 0, nullptr);
    if (!model)
        return;
    view->SetModel(model);
    HandleClose(model);
    view->AdoptAnimSet();
    view->PlayAnimation(view->ChooseIdleAnimation());
}

// The view of an agent the server added; players 1 (this client's) and 3 wear the
// figure's class too.
inline void Create(AgentId agent) {
    if (agent == 1 || agent == 3) {
        AvCharCreatePlayer(agent, NPC_CLASS, agent == 1 ? OWN_PLAYER : 8);
        WearClassFigure(agent, NPC_CLASS);
    } else {
        AvCharCreate(agent, NPC_CLASS);
    }
}

inline void Frame(unsigned frame) {
    if (frame != 1)
        return;
    AvSetControlledAgent(1);
    AvCharSetLevelSilent(1, 20);
    AvCharSetLevel(4, 12); // with a view the level-up effect shows it, no notice now
    AvCharSetValue(3, AV_CHAR_STAT_HEALTH, 0.7f);
    AvCharSetValue(3, AV_CHAR_STAT_ENERGY, 0.5f);
    AvCharEnergyChange(3, AV_CHAR_STAT_ENERGY, -0.2f);
    AvCharSetStatus(5, CHAR_STATUS_DEAD);
    AvCharSetValue(6, AV_CHAR_STAT_HEALTH, 0.1f);
    AvCharSetProfessions(6, 2, 5);
    CharCliAgentSetName(3, u"Mira");
    CharCliAgentSetName(4, u"Grawl");
    ManagerFindAgent(3)->SetHighlighted(true);
    ManagerFindAgent(4)->SetTargeted(true);
}

} // namespace AvCharScene
