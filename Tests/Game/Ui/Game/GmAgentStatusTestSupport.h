// GmAgentStatusTestSupport: what the suites of the status panel, the target panel and
// the status dot share: a small game the frames read through their sources (agents with
// statistics, flags and colours, the selection, the map kind, the party and the call
// key), a recorder of what a status bar is told, and the selections broadcast.
#pragma once

#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Engine/Frame/FrLocal.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmPosseRoster.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace GmAgentStatusTestSupport {

// Replaces the game behind the status frames with plain data and records what the frames send out.
// Tests write s_game, the frames read it through s_fakeSources, BarRecorder and HostProc note the
// messages they receive, and the fixture's helpers send ticks, presses and selections. These
// stores are globals shared by all suites, so SetUp empties them before each test. Changing s_game
// notifies nobody: a test must broadcast, send a message or tick before a frame can be expected to
// notice.
struct FakeAgent {
    bool valid = true;
    uint32_t type = GM_AGENT_TYPE_CHARACTER;
    bool character = true;
    uint32_t flags = 0;
    AvCharStats health = {1.0f, 100, 0.0f, 1.0f, 0};
    AvCharStats energy = {1.0f, 20, 0.0f, 1.0f, 0};
    uint32_t colorId = 0;
    uint32_t combo = 0;
    uint8_t allegiance = 1;
    uint32_t color = 0xFF102030;
    uint32_t token = 0;
};
// The defaults describe an explorable map with no target, no party and the call key up, so a test
// sets only what it is about.
struct FakeGame {
    std::map<uint32_t, FakeAgent> agents;
    // Target is the effective selection and manual the one chosen by hand. They are separate so
    // that a test can have an automatic target with manual at 0.
    uint32_t target = 0, manual = 0;
    uint32_t mapKind = MISSION_MAP_GAME, missionFlags = 0;
    bool observer = false;
    std::map<uint32_t, uint32_t> playerAgents;
    uint32_t controlled = 0;
    // Both sets hold player ids, not agent ids; playerAgents links the two.
    std::set<uint32_t> members, flagged;
    bool callKey = false;
    std::vector<std::pair<uint32_t, uint32_t>> calls; // {kind, agent}
};
inline FakeGame s_game;

// Looks up without inserting, which indexing the map would do, so asking about an unknown agent
// does not create one. The pointer holds until that entry is erased or the game is reset.
inline const FakeAgent* Find(uint32_t agent) {
    const auto it = s_game.agents.find(agent);
    return it == s_game.agents.end() ? nullptr : &it->second;
}

// The entries are matched by position, so their order must be that of the members of
// GmAgentStatusSources. An unknown agent gives zeros and empty statistics, except for allegiance,
// which gives 7. Only the first two entries look at valid: an agent whose view has gone still
// answers for flags, statistics and colour.
inline const GmAgentStatusSources s_fakeSources = {
    [](uint32_t agent) { return Find(agent) && Find(agent)->valid; },
    [](uint32_t agent) { return Find(agent) && Find(agent)->valid ? Find(agent)->type : 0u; },
    [](uint32_t agent) { return Find(agent) && Find(agent)->character; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->flags : 0u; },
    [](uint32_t agent, AvCharStats* out) { *out = Find(agent) ? Find(agent)->health : AvCharStats{}; },
    [](uint32_t agent, AvCharStats* out) { *out = Find(agent) ? Find(agent)->energy : AvCharStats{}; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->colorId : 0u; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->combo : 0u; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->allegiance : (uint8_t)7; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->color : 0u; },
    [](uint32_t agent) { return Find(agent) ? Find(agent)->token : 0u; },
    [] { return s_game.target; },
    [] { return s_game.manual; },
    [](uint32_t agent) {
        // Sets both selections, as a manual choice does, but broadcasts nothing; a test calls
        // Select when the frames are to hear of it.
        s_game.manual = agent;
        s_game.target = agent;
    },
    [] { return s_game.mapKind; },
    [] { return s_game.missionFlags; },
    [] { return s_game.observer; },
    [](uint32_t player) {
        // An unknown player gives agent 0 and is not added to the map.
        const auto it = s_game.playerAgents.find(player);
        return it == s_game.playerAgents.end() ? 0u : it->second;
    },
    [] { return s_game.controlled; },
    [](uint32_t player) { return s_game.members.count(player) != 0; },
    [](uint32_t player) { return s_game.flagged.count(player) != 0; },
    [] { return s_game.callKey; },
    [](uint32_t kind, uint32_t agent) { s_game.calls.push_back({kind, agent}); },
};

// What a bar was told last, by message (72 value, 76 text as an outline, 81 lowered
// maximum, 82 marks, 84 skin, 85 colour).
struct BarTold {
    uint32_t value = 0, lowMax = 0, skin = 0, color = 0;
    // Signed, since a draining bar is told a negative count such as -6.
    int32_t marks = 0;
    std::string text;
};
// Keyed by the bar's frame id, so the two bars of a panel are kept apart.
inline std::map<uint32_t, BarTold> s_bars;
// Put over a bar by Panel. It notes the payload and then hands the message on to FrameDefProc. A
// later message overwrites an earlier one, so only the last value of each kind is kept.
inline int32_t BarRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    BarTold& told = s_bars[hdr->frameId];
    const uint32_t value = (uint32_t)(uintptr_t)msg;
    switch (hdr->msgId) {
        case 72:
            told.value = value;
            break;
        case 76:
            // Turned into an outline straight away, so the sender's text pointer is not kept. A
            // null pointer clears the text.
            told.text = msg ? CodedOutline((const char16_t*)msg) : "";
            break;
        case 81:
            told.lowMax = value;
            break;
        case 82:
            // The count came through a pointer-sized payload as unsigned bits; the cast gives a
            // negative count its sign back.
            told.marks = (int32_t)value;
            break;
        case 84:
            told.skin = value;
            break;
        case 85:
            told.color = value;
            break;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The selections broadcast and the notifications a host frame heard.
inline std::vector<std::string> s_heard;
// Writes each event as a short string, such as "agent 7 flags 6" or "notify 6 1", so that a test
// compares content and order in one vector. Notifications below FRAME_NOTIFY_EX are left out.
inline int32_t HostProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER) {
        const UiMsgGameSelect* select = (const UiMsgGameSelect*)msg;
        s_heard.push_back((hdr->msgId == UI_MSG_GAME_SELECT_AGENT ? "agent " : "player ") +
                          std::to_string(select->id) + " flags " + std::to_string(select->selectFlags));
    } else if (hdr->msgId == FRAME_MSG_NOTIFY && msg && ((const FrameMsgNotify*)msg)->notifyId >= FRAME_NOTIFY_EX) {
        const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
        s_heard.push_back("notify " + std::to_string(notify->notifyId) + " " +
                          std::to_string((uintptr_t)notify->notifyData));
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmAgentStatusTestBase : public GmHudTest {
protected:
    void SetUp() override {
        GmHudTest::SetUp();
        s_game = FakeGame{};
        s_bars.clear();
        s_heard.clear();
        // Installed before the first frame is created, as the frames read the game through it, and
        // after the shared state has been reset.
        GmAgentStatusSetSources(&s_fakeSources);
        GmOwnerSeamCallsReset();
        m_host = FrameCreate(0, 0, 0, HostProc, nullptr, nullptr);
        FrameMove(m_host, FrameVec2{0, 0}, FrameVec2{400, 300});
        for (uint32_t id : {(uint32_t)UI_MSG_GAME_SELECT_AGENT, (uint32_t)UI_MSG_GAME_SELECT_PLAYER})
            FrameSubscribe(m_host, id);
    }
    void TearDown() override {
        // The host goes before the sources are withdrawn, so its frames do not outlive the fake
        // game they read from, and the base class is torn down last.
        FrameDestroy(m_host);
        GmAgentStatusSetSources(nullptr);
        GmHudTest::TearDown();
    }
    // A panel of the styles in the host, 200 by 40, following the agent, its bars
    // recorded from here on.
    uint32_t Panel(uint32_t styles, uint32_t agent) {
        const uint32_t panel = FrameCreate(m_host, styles, 1, GmAgentStatusProc, nullptr, nullptr);
        FrameMove(panel, FrameVec2{10, 10}, FrameVec2{200, 40});
        // A bar exists only if the styles ask for it, so a child that is not there is skipped.
        for (int32_t code : {GM_AGENT_STATUS_CHILD_HEALTH, GM_AGENT_STATUS_CHILD_ENERGY})
            if (const uint32_t bar = FrameGetChild(panel, code))
                FrameSubclass(bar, BarRecorder, 0);
        // Follows only after the recorder is in place; otherwise the values told on following
        // would be lost.
        Follow(panel, agent);
        FrameLayoutPass();
        return panel;
    }
    static void Follow(uint32_t panel, uint32_t agent) {
        uint32_t word = agent;
        FrameSendMessage(panel, GM_AGENT_STATUS_MSG_AGENT, &word, nullptr);
    }
    static void Send(uint32_t frame, uint32_t msgId, uint32_t word) {
        FrameSendMessage(frame, msgId, &word, nullptr);
    }
    // Dispatches to this one frame and does not advance the rest of the tree.
    static void Tick(uint32_t panel) {
        FrameMsgTick tick = {0.016f, 0.016f};
        FrameDispatch(FrameRequire(panel), FRAME_MSG_TICK, &tick, nullptr);
    }
    // A bar that was told nothing reads as zeros and empty text, because the lookup creates a
    // default entry.
    static BarTold Bar(uint32_t panel, int32_t code) { return s_bars[FrameGetChild(panel, code)]; }
    static uint32_t Flags(uint32_t panel) {
        GmAgentStatusInfo info = {};
        EXPECT_TRUE(GmAgentStatusGetInfo(panel, &info));
        return info.flags;
    }
    // The name line's last colour, of the last panel made.
    uint32_t NameColor() const {
        // Later panels overwrite earlier ones and children of the host without a name label are
        // passed over. The result is 0 if no label is found.
        uint32_t color = 0;
        for (uint32_t panel = FrameGetRelative(m_host, FRAME_REL_FIRST, 0); panel;
             panel = FrameGetRelative(m_host, FRAME_REL_NEXT, panel)) {
            GmAgentLabelInfo info = {};
            if (GmAgentLabelGetInfo(FrameGetChild(panel, GM_AGENT_STATUS_CHILD_NAME), &info))
                color = info.color;
        }
        return color;
    }
    static void Press(uint32_t frame, bool twice) {
        FrameMsgMouse press = {};
        // The flag marks the second press of a double click; no first press and no release are
        // sent.
        press.flag = twice ? 1 : 0;
        press.inside = 1;
        FrameDispatch(FrameRequire(frame), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    }
    // Asks for the wanted size without resizing the frame. The answer is written through the
    // pointer in the message.
    static FrameVec2 SizeFor(uint32_t frame, float w, float h) {
        FrameVec2 answer = {};
        FrameMsgCalcSize calc = {FrameVec2{w, h}, &answer};
        FrameDispatch(FrameRequire(frame), FRAME_MSG_CALC_SIZE, &calc, nullptr);
        return answer;
    }
    // The selection changed to the manual target (and it the effective one).
    static void Select(uint32_t manual) {
        // The state is written before the broadcast, so a frame that reads the sources while
        // handling the message finds the new selection.
        s_game.manual = s_game.target = manual;
        const AvSelectionMsg msg = {manual, 0, manual, 1, 0, 1};
        FrameBroadcastMessage(AV_MSG_SELECTION, &msg, nullptr);
    }

    uint32_t m_host = 0;
};

} // namespace GmAgentStatusTestSupport
