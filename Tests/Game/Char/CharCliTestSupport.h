// CharCliTestSupport: a character client of its own for each test: the frame system up
// with a listener frame that records the module's UI messages, a fresh agent state,
// a fresh character context in slot 11 whose factory makes the character objects, the
// agent views started with test views, empty mission, party and item seams, and
// the module's log lines captured.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Tests/Engine/Agent/AgentTestSupport.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Game/AgentView/AvTestView.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Support/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using CharUiMessage = UiMsgRecord;

class CharCliTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_recorder = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_CHAR_NAME_CHANGED, 1}, // {agent, name}: the agent
            {UI_MSG_CHAR_ROSTER_REMOVED, 1},
            {UI_MSG_CHAR_GROUP_CHANGED, 0},
            {UI_MSG_CHAR_PLAYER_VALUE, 2},
        });
        MissionStandInReset();
        // A party client of the test's own: the minions of the teams' parties land there.
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, PartyCliContextCreate());
        // The event context's property context holds every module's state, the
        // character client's among them, as the game's interactive context does.
        ASSERT_TRUE(PropContextGetSlot(PROP_SLOT_AGENT));
        AgentTestSetUpWorld();
        AgentRegisterDef(QV_AGENTDEF_CHAR, CharCliCreateCharObject);
        ASSERT_TRUE(CharCliGetContext());
        static const AvSeamFactories s_views = {
            [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
                return new CTestView(agent, AV_TYPE_CHAR);
            },
            [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
            [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
        };
        AvSeamSetFactories(&s_views);
        AvInitialize();
        m_log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        m_recorder.reset();
        AgentRemoveAll(true);
        AvShutdown();
        AvSeamSetFactories(nullptr);
        CharCliSetSendObserver(nullptr);
        PartyCliContextDestroy(PropContextGetSlot(PROP_SLOT_PARTY));
        PropContextSetSlot(PROP_SLOT_PARTY, nullptr);
        MissionStandInReset();
        FrameTest::TearDown();
    }

    static CharCliContext* Ctx() { return CharCliGetContext(); }
    std::vector<CharUiMessage>& Messages() { return m_recorder->Messages(); }
    static void SetPlayer(uint32_t playerId, uint32_t map = 2) {
        MissionStandInTable table = {};
        table.playerId = playerId;
        table.map = map;
        MissionStandInSet(table);
    }
    // A character agent with a team token, in both worlds.
    static void AddAgent(AgentId agent, uint32_t token) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            AgentCreateInfo info;
            info.agent = agent;
            info.def = QV_AGENTDEF_CHAR;
            info.position = AgentTestPoint(1000, 1000);
            info.facing[0] = 1;
            info.facingMode = 1;
            info.maxSpeed = 500;
            info.moveSpeed = 1;
            info.boundingRadius = 20;
            info.teamRadius = 10;
            info.teamToken = token;
            info.movement.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            AgAgentCreate(world, info);
        }
    }
    // The agent's character object (the agent is added when it is not there).
    static CCharCliChar* Object(AgentId agent) {
        if (!CharCliCharGet(agent))
            AddAgent(agent, 0);
        return CharCliCharGet(agent);
    }
    static void SetObject(AgentId agent, uint32_t classId, uint32_t status = 0) {
        CCharCliChar* object = Object(agent);
        object->m_class = classId;
        object->m_status = status;
    }
    static std::string Narrow(const char16_t* text) {
        std::string out;
        for (; text && *text; ++text)
            out.push_back(*text < 128 ? (char)*text : '?');
        return out;
    }
    static bool Logged(const char* part) {
        for (const std::string& line : g_logged)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<UiMsgRecorder> m_recorder;

private:
    std::unique_ptr<LogCapture> m_log;
};

} // namespace
