// GmEffectTestSupport: the effects bar's made-up game: the skills' types, the agents'
// effects, upkeeps, count and morale values, the mission's counts and state, the clock
// the effects' start times come from, the call key and the effect tooltip preference;
// every request the icons send and every selection they broadcast is written down as a
// line. Bars are made under the root at a place the test picks.
#pragma once

#include "Tests/Game/Ui/Game/GmHudTestSupport.h"

#include "Game/Ui/Game/GmEffectLocal.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/UiIcon.h"

#include <map>
#include <string>
#include <vector>

// The fixture stands in for the game behind the effects bar: SetUp points the bar's sources at
// static data, and the helpers change that data first and broadcast the matching message second,
// so a bar that asks during the broadcast already finds the new value. Most helpers end with a
// layout pass, after which frames can be read. Requests from the icons and selections heard by a
// listener frame land in s_lines in the order they happen. TearDown removes the frames before the
// sources they may ask.
class GmEffectTest : public GmHudTest {
protected:
    static constexpr uint32_t kSelf = 10, kOther = 20, kCasterA = 31, kCasterB = 32, kMission = 77;

    void SetUp() override {
        // The base goes first, so the sources set below have the last word.
        GmHudTest::SetUp();
        // The data is static and outlives each test's fixture object, so all of it has to be put
        // back here.
        s_types.clear();
        s_effects.clear();
        s_upkeeps.clear();
        s_lines.clear();
        // An agent missing from this list, such as 99 in the press tests, counts as one that has
        // left the map.
        s_agents = {kSelf, kOther, kCasterA, kCasterB};
        s_count = 0;
        // 100 is the value at which no percent icon appears, as 0 is for the count.
        s_morale = 100;
        s_now = 1000;
        s_callKey = false;
        s_noTips = 0;
        s_missionCounts[0] = s_missionCounts[1] = 0;
        s_completedTwice = false;
        s_medal = 0;
        s_api.skillType = [](uint32_t skill) -> uint32_t {
            const auto it = s_types.find(skill);
            // A skill without an entry has type 13. Tests that leave s_types empty therefore have
            // all their skills in one group, in order of arrival.
            return it == s_types.end() ? 13 : it->second;
        };
        s_api.agentExists = [](uint32_t agent) {
            for (uint32_t a : s_agents)
                if (a == agent)
                    return true;
            return false;
        };
        s_api.controlledAgent = []() -> uint32_t { return kSelf; };
        s_api.agentName = [](uint32_t) -> const char16_t* { return TextMakeCoded(STR_SHIELD); };
        GmApiSetSources(&s_api);
        GmEffectSources* src = GmEffectGetSources();
        src->effectNext = [](uint32_t agent, uint32_t* index) -> const CharCliBuffTarget* {
            std::vector<CharCliBuffTarget>& list = s_effects[agent];
            // The caller holds the index: each call returns one record and moves it on, and null
            // at the end leaves it as it is. An unknown agent gets an empty list. The pointer is
            // good only until the list grows.
            return *index < list.size() ? &list[(*index)++] : nullptr;
        };
        src->upkeepNext = [](uint32_t agent, uint32_t* index) -> const CharCliBuffSource* {
            std::vector<CharCliBuffSource>& list = s_upkeeps[agent];
            return *index < list.size() ? &list[(*index)++] : nullptr;
        };
        // Count and morale are single values shared by all agents; the agent asked about makes no
        // difference.
        src->countValue = [](uint32_t) { return s_count; };
        src->morale = [](uint32_t) { return s_morale; };
        src->nowMs = [] { return s_now; };
        src->callKeyDown = [] { return s_callKey; };
        src->prefFlag = [](unsigned pref) -> uint32_t { return pref == GM_EFFECT_PREF_NO_TIPS ? s_noTips : 0; };
        src->missionCount = [](unsigned which) { return s_missionCounts[which ? 1 : 0]; };
        src->missionId = []() -> uint32_t { return kMission; };
        src->missionRow = [](uint32_t mission) -> const ConstMissionClientData* { return &s_rows[mission]; };
        src->missionCompletedTwice = [](uint32_t) { return s_completedTwice; };
        src->medalState = [](uint32_t) { return s_medal; };
        src->callAgent = [](uint32_t kind, uint32_t agent) { return Line("call", kind, agent); };
        src->callSkill = [](uint32_t agent, uint32_t skill) { return Line("callSkill", agent, skill); };
        src->callUpkeep = [](uint32_t agent, uint32_t buff) { return Line("callUpkeep", agent, buff); };
        src->dropUpkeep = [](uint32_t buff) { return Line("dropUpkeep", buff, 0); };
        src->setManualTarget = [](uint32_t agent) { Line("manualTarget", agent, 0); };
        GmOwnerSeamCallsReset();
        UiIconLoadOverlays(); // the skill images draw over them, as in the game view
        // Selections are broadcast and not requested through a source, so a frame of the fixture's
        // own has to subscribe to write them down.
        m_listener = FrameCreate(0, 0, 0x7000, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_GAME_SELECT_AGENT);
    }
    void TearDown() override {
        for (uint32_t bar : m_bars)
            if (Alive(bar))
                FrameDestroy(bar);
        FrameDestroy(m_listener);
        FrameLayoutPass();
        // The sources go only after the frames are destroyed and laid out, so that nothing still
        // on the screen asks a source already reset.
        GmEffectSourcesReset();
        UiIconReleaseAll();
        GmHudTest::TearDown();
    }

    // A bar for the agent at (x, y) of size (w, h) on the 1000 x 1000 screen.
    uint32_t Bar(uint32_t agent, float x, float y, float w, float h, uint32_t styles = 0) {
        // m_bars never shrinks during a test, so each bar gets a child code of its own, even after
        // earlier ones are destroyed.
        const uint32_t bar = FrameCreate(0, styles, GM_CONTROL_EFFECTS + (int32_t)m_bars.size(), GmEffectProc,
                                         nullptr, nullptr);
        m_bars.push_back(bar);
        FrameMove(bar, FrameVec2{x, y}, FrameVec2{w, h});
        FrameLayoutPass();
        // The bar has its size before it gets the agent, whose present effects become icons at
        // once; the second pass then places them.
        SetAgent(bar, agent);
        FrameLayoutPass();
        return bar;
    }
    static void SetAgent(uint32_t bar, uint32_t agent) {
        FrameSendMessage(bar, GM_EFFECT_MSG_SET_AGENT, &agent, nullptr);
    }
    static CharCliBuffTarget Record(uint32_t skill, uint32_t buff, uint32_t caster = kCasterA, uint32_t level = 0,
                                    float duration = 0) {
        // The start is the clock at the time of this call, not of the later Effect; without a
        // duration it is 0.
        return CharCliBuffTarget{skill, level, buff, caster, duration, duration > 0 ? s_now : 0};
    }
    // The character client reports an effect on the agent.
    static void Effect(uint32_t agent, const CharCliBuffTarget& record) {
        s_effects[agent].push_back(record);
        // The message points into the stored list, not at the caller's record. The pointer holds
        // during the broadcast but not past the next push_back.
        const CharCliBuffTargetMsg msg = {agent, &s_effects[agent].back()};
        FrameBroadcastMessage(UI_MSG_BUFF_TARGET_ADDED, &msg, nullptr);
        FrameLayoutPass();
    }
    static void EffectEnds(uint32_t buff) {
        // The buff id itself travels as the message pointer. The record stays in s_effects, so a
        // bar that gets its agent anew would show the effect again.
        FrameBroadcastMessage(UI_MSG_BUFF_TARGET_REMOVED, (void*)(uintptr_t)buff, nullptr);
        FrameLayoutPass();
    }
    static void Extend(uint32_t buff, uint32_t level, float seconds) {
        // The stored record keeps its old duration; only icons that hear the message learn of the
        // new one.
        const CharCliBuffExtendMsg msg = {buff, level, seconds};
        FrameBroadcastMessage(UI_MSG_BUFF_TARGET_EXTENDED, &msg, nullptr);
    }
    static void Upkeep(uint32_t agent, const CharCliBuffSource& buff) {
        s_upkeeps[agent].push_back(buff);
        const CharCliBuffSourceMsg msg = {agent, &s_upkeeps[agent].back()};
        FrameBroadcastMessage(UI_MSG_BUFF_SOURCE_ADDED, &msg, nullptr);
        FrameLayoutPass();
    }
    static void Count(uint32_t agent, uint32_t value) {
        s_count = value;
        const uint32_t msg[2] = {agent, value};
        FrameBroadcastMessage(GM_EFFECT_UI_MSG_COUNT, msg, nullptr);
        FrameLayoutPass();
    }
    static void Morale(uint32_t agent, uint32_t value) {
        s_morale = value;
        const uint32_t msg[2] = {agent, value};
        FrameBroadcastMessage(UI_MSG_CHAR_MORALE, msg, nullptr);
        FrameLayoutPass();
    }
    static void Pref(uint32_t value) {
        s_noTips = value;
        const uint32_t msg[2] = {GM_EFFECT_PREF_NO_TIPS, value};
        FrameBroadcastMessage(GM_EFFECT_UI_MSG_PREF, msg, nullptr);
    }
    // Frame time passes by ticks of step seconds (the clock of the effects moves along).
    static void Tick(float seconds, float step = 0.05f) {
        // The number of ticks is rounded, since 0.6f / 0.05f need not be exactly 12. Tick(2) makes
        // 40 ticks of 50 ms and moves the clock by 2000.
        for (int n = (int)std::lround(seconds / step); n > 0; --n) {
            // The clock moves before the tick goes out, so an icon that reads it while handling
            // the tick sees the new time.
            s_now += (uint32_t)std::lround(step * 1000);
            const FrameMsgTick tick = {step, step};
            FrameBroadcastInternal(FRAME_MSG_TICK, &tick, nullptr);
        }
        FrameLayoutPass();
    }
    // The icons of the bar by child code, in their order.
    static std::vector<int32_t> Codes(uint32_t bar) {
        std::vector<int32_t> codes;
        for (uint32_t c = FrameGetRelative(bar, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(bar, FRAME_REL_NEXT, c))
            if (Alive(c))
                codes.push_back(FrameGetCode(c));
        return codes;
    }
    static int32_t SkillCode(uint32_t skill) { return CTL_EFFECT_SKILL_FIRST + (int32_t)skill; }
    static GmEffectSkillState State(uint32_t icon) {
        GmEffectSkillState state = {};
        // A frame without a skill state fails the test here but does not stop it; the caller then
        // goes on with zeros.
        EXPECT_TRUE(GmEffectSkillGetState(icon, &state));
        return state;
    }
    static void Press(uint32_t icon, bool dbl = false) {
        FrameMsgMouse mouse = {0, dbl ? 1u : 0u, FrameVec2{1, 1}, 1, 1, 0};
        // The press goes directly to the icon without a search by position, so the icon need not
        // be on top or within the screen.
        FrameDispatch(Frame::FromId(icon), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }
    static FrameRect Rect(uint32_t frame) { return FrameGetFrameRect(frame); }

    static uint32_t Line(const char* name, uint32_t a, uint32_t b) {
        s_lines.push_back(std::string(name) + " " + std::to_string(a) + " " + std::to_string(b));
        // The result 0 lets the source lambdas return this call directly.
        return 0;
    }
    static int32_t ListenerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == UI_MSG_GAME_SELECT_AGENT && msg) {
            // The flags come before the agent in the line: "select 6 31" is agent 31 with flags 6.
            const UiMsgGameSelect* select = (const UiMsgGameSelect*)msg;
            Line("select", select->selectFlags, select->id);
            return 0;
        }
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    static bool SeamCalled(const std::string& line) {
        // The recorded calls end at the first null. SetUp clears them, so only those of the
        // running test are searched.
        for (unsigned i = 0; GmOwnerSeamCallGet(i); ++i)
            if (line == GmOwnerSeamCallGet(i))
                return true;
        return false;
    }

    std::vector<uint32_t> m_bars;
    uint32_t m_listener = 0;
    // The data is static because the sources are lambdas without captures and cannot reach a
    // fixture object.
    static inline std::map<uint32_t, uint32_t> s_types;
    static inline std::map<uint32_t, std::vector<CharCliBuffTarget>> s_effects;
    static inline std::map<uint32_t, std::vector<CharCliBuffSource>> s_upkeeps;
    static inline std::vector<uint32_t> s_agents;
    static inline std::vector<std::string> s_lines;
    static inline uint32_t s_count, s_morale, s_now, s_noTips, s_medal;
    static inline uint32_t s_missionCounts[2];
    static inline bool s_callKey, s_completedTwice;
};
