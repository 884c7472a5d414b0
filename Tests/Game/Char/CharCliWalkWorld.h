// CharCliWalkWorld: the world the walking suites share over loopback: a walled square of
// 3000 units with an L-shaped wall in it (a built path map that answers the map's path
// searches), the stand-in views the agent views make, the game peer's opening that adds
// the client's own player character and hands it control, and the agents' clocks run on
// by hand.
#pragma once

#include "Tests/Game/Char/CharCliAgentMsg.h"

#include "Engine/Agent/AgLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapServices.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Fixtures/OutlineWriter.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <vector>

namespace CharWalkWorld {

// The network client as a login for the character "Own" of the account "mira" left it,
// with the game server's key and the character's id the peer checks.
inline void Login() {
    GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
    GcAccountResetForTests();
    GcGameResetForTests(true);
    GcLoginData login = {};
    login.accountName = u"mira";
    login.characterName = u"Own";
    for (uint8_t i = 0; i < 16; ++i) {
        login.key[i] = (uint8_t)(0xA0 + i);
        login.characterId[i] = (uint8_t)(0xC0 + i);
    }
    GcAccountStoreLogin(login);
}

inline PathData* s_map;
inline std::vector<MapPoint> s_found; // the points of the last search

inline void FindPath(const MapPoint& from, const MapPoint& to, float radius, uint32_t maxCount, uint32_t* count,
                     MapPoint* points) {
    unsigned found = 0;
    PathFindPath(s_map, from, to, radius, maxCount, &found, points);
    *count = found;
    s_found.assign(points, points + found);
}

// The path map: a bar from (1000, 500) up to (1200, 1200) and one from there left to
// (500, 1000); the map's searches go to it. False when it could not be built.
inline bool Build() {
    OwSet set;
    OwAddRing(&set, 0, {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}});
    OwAddRing(&set, 0, {{1000, 500}, {1200, 500}, {1200, 1200}, {500, 1200}, {500, 1000}, {1000, 1000}});
    set.seeds.push_back({100.3, 100.3, 0});
    std::vector<uint8_t> content;
    if (OwBuildAll(set, &content) != 1)
        return false;
    std::vector<uint8_t> chunk = OwBloatedChunk(set, content);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    const uint32_t key[4] = {1, 2, 3, 4};
    s_map = PathCreateFromData(key, (uint32_t)chunk.size(), chunk.data(), &progress);
    s_found.clear();
    MapSeamPathQueries queries = {};
    queries.findPath = FindPath;
    MapSeamSetPathQueries(&queries);
    return s_map != nullptr;
}

inline void Destroy() {
    MapSeamSetPathQueries(nullptr);
    if (s_map)
        PathDestroy(s_map);
    s_map = nullptr;
}

// In the game context: the square's dimensions for the agents and the map, and views.
inline void Enter(bool dims = true) {
    if (dims) {
        const float rect[4] = {0, 0, 3000, 3000};
        AgentSetWorldDims(rect);
        MapSeamSetRect(rect);
    }
    static const AvSeamFactories s_views = {
        [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
            return new CTestView(agent, AV_TYPE_CHAR);
        },
        [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
        [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
    };
    AvSeamSetFactories(&s_views);
    AvInitialize();
}

// The peer's opening after the system report: player 1 is the client's, its character
// the agent standing at (x, y); the others are added before control is handed over.
inline std::vector<MsgPeerStep> Opening(AgentId self, float x, float y, const std::vector<PeerMsg>& others = {}) {
    using GamePeer::Msg;
    using GamePeer::Text;
    using GamePeer::U32;
    std::vector<MsgPeerStep> steps = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0), U32(5), U32(12), Text(u"")})),
        GamePeer::Send(Msg(88, {U32(1), U32(self), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(self, CHAR_CLASS_PLAYER_BASE + 1, x, y, 7)),
    };
    for (const PeerMsg& other : others)
        steps.push_back(GamePeer::Send(other));
    steps.push_back(GamePeer::Send(Msg(34, {U32(self), U32(1)}))); // control of the own character
    return steps;
}

// In the game context: both agent clocks run on by ms, step at a time.
inline void Advance(uint32_t ms, uint32_t step) {
    for (uint32_t left = ms; left;) {
        const uint32_t now = left < step ? left : step;
        AgTimerAdvance(&AgGetContext()->world[WORLD_SYNC].timerQueue, now);
        AgentTestFrame(now);
        left -= now;
    }
}

} // namespace CharWalkWorld
