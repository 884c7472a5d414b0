// CompassTestSupport: a compass frame on the controls' text fixture (the recording
// device, a 1000 x 1000 screen of UI units) over a small game the test sets: the map
// kind, the activated heroes with their flag points, the party flag, the agents the
// view centres on and where they stand, the camera's look vector and the lock. Every
// command and flag the compass gives the game is written down as a line.
#pragma once

#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Game/Ui/Game/Compass/CompassLocal.h"
#include "Tests/Support/LogCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct CompassTestGame {
    uint32_t map = 1; // 0: an outpost
    bool observer = false;
    std::vector<std::pair<uint32_t, CharCliPoint>> heroes; // agent and flag point, in order
    CharCliPoint party = {INFINITY, INFINITY, 0, 0};
    bool flag7 = false;
    uint32_t helpers = 0;
    uint32_t focusAgent = 0;
    std::map<uint32_t, std::pair<float, float>> agents; // where each agent stands
    float look[3] = {0, 1, 0};
    bool locked = false;
    bool groundHit = true;
    CharCliPoint ground = {0, 0, 0, 0};
    std::vector<std::string> calls;
    std::vector<std::pair<uint32_t, CharCliPoint>> sent; // every flag command: agent (0 the party), point
    unsigned pingSounds = 0;
    std::vector<uint32_t> uiSounds;
    // The drawing: the clock and every message 42 as {stroke, knots}.
    uint32_t now = 1000;
    std::vector<std::pair<uint32_t, std::vector<std::pair<int32_t, int32_t>>>> drawn;
    // The minimap: the map's world rectangle, the mission row, and the images by path
    // (made by the test's image maker when loaded; absent paths do not load).
    float mapRect[4] = {0, 0, 0, 0};
    bool hasRow = false;
    ConstMissionClientData row = {};
    std::map<std::u16string, std::pair<unsigned, ImgDims>> images; // format and size
    std::vector<std::u16string> loads;                             // every image loaded, in order
    // The markers and the explored grid.
    std::map<uint32_t, CharCliMarker> markers;
    uint32_t explored[2] = {0, 0};
    std::vector<uint32_t> exploredBits;
    bool revealed = false;
    std::map<uint32_t, ConstColorShift> colours;
    // The dots: the agents of each filter word, their colours, the selected target and
    // the active quest.
    std::map<uint32_t, std::vector<uint32_t>> filters;
    std::map<uint32_t, uint32_t> agentColours;
    uint32_t target = 0;
    uint32_t quest = CHAR_QUEST_NONE;
    CharCliPoint questPoint = {INFINITY, INFINITY, 0, 0};
};

// The file name the tests give world-map chunk (cx, cy).
inline std::u16string CompassChunkName(uint32_t cx, uint32_t cy) {
    std::u16string name = u"chunk-";
    for (char c : std::to_string(cx) + "-" + std::to_string(cy))
        name.push_back((char16_t)c);
    return name;
}
// The tag of an image by its name.
inline uint8_t CompassImageTag(const std::u16string& name) {
    uint32_t h = 7;
    for (char16_t c : name)
        h = h * 31 + c;
    return (uint8_t)(h % 251 + 1);
}
// The eight bytes the test image maker writes into DXT1 block (bx, by) of an image
// tagged t; a converted image's blocks differ.
inline std::vector<uint8_t> CompassBlockOf(uint8_t tag, uint32_t bx, uint32_t by) {
    return {tag, (uint8_t)bx, (uint8_t)by, (uint8_t)(bx >> 8), (uint8_t)(by >> 8), 0x5A, 0xA5, tag};
}

inline std::string CompassPointText(const CharCliPoint& p) {
    char text[96];
    snprintf(text, sizeof(text), "(%g, %g, %u)", p.x, p.y, p.plane);
    return text;
}

class CompassTest : public CtlTextTest {
protected:
    static constexpr float kPanel = 220, kHeight = 242;

    void SetUp() override {
        CtlTextTest::SetUp();
        s_game = CompassTestGame{};
        CompassSources* s = CompassGetSources();
        s->missionMap = [] { return s_game.map; };
        s->isObserver = [] { return s_game.observer; };
        s->heroCount = [] { return (uint32_t)s_game.heroes.size(); };
        s->hero = [](uint32_t index, uint32_t* agent, CharCliPoint* flag) {
            if (index >= s_game.heroes.size())
                return false;
            *agent = s_game.heroes[index].first;
            *flag = s_game.heroes[index].second;
            return true;
        };
        s->partyFlag = [](CharCliPoint* out) { *out = s_game.party; };
        s->partyFlag7 = [] { return s_game.flag7; };
        s->partyHelpers = [] { return s_game.helpers; };
        s->agentName = [](uint32_t) -> const char16_t* { return nullptr; };
        s->focusAgent = [] { return s_game.focusAgent; };
        s->focusMarker = []() -> uint32_t { return 0; };
        s->agentPosition = [](uint32_t agent, float out[2]) {
            auto it = s_game.agents.find(agent);
            if (!agent || it == s_game.agents.end())
                return false;
            out[0] = it->second.first;
            out[1] = it->second.second;
            return true;
        };
        s->markerPosition = [](uint32_t, float*) { return false; };
        s->lookVector = [](float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = s_game.look[i];
        };
        s->locked = [] { return s_game.locked; };
        s->commandParty = [](const CharCliPoint& p) {
            s_game.calls.push_back("party " + CompassPointText(p));
            s_game.sent.push_back({0, p});
        };
        s->commandHero = [](uint32_t agent, const CharCliPoint& p) {
            s_game.sent.push_back({agent, p});
            s_game.calls.push_back("hero " + std::to_string(agent) + " " + CompassPointText(p));
        };
        s->worldFlagSet = [](uint32_t flag, const CharCliPoint& p) {
            s_game.calls.push_back("3-D flag " + std::to_string(flag) + " " + CompassPointText(p));
        };
        s->worldFlagClear = [](uint32_t flag) { s_game.calls.push_back("3-D flag " + std::to_string(flag) + " gone"); };
        s->groundUnder = [](FrameVec2, CharCliPoint* out) {
            *out = s_game.ground;
            return s_game.groundHit;
        };
        s->uiSound = [](uint32_t) {};
        s->pingSound = [](uint32_t) -> HSound {
            ++s_game.pingSounds;
            return nullptr;
        };
        s->uiSound = [](uint32_t file) { s_game.uiSounds.push_back(file); };
        s->nowMs = [] { return s_game.now; };
        s->drawSend = [](uint32_t stroke, uint32_t count, const int32_t (*knots)[2]) {
            std::vector<std::pair<int32_t, int32_t>> list;
            for (uint32_t k = 0; k < count; ++k)
                list.push_back({knots[k][0], knots[k][1]});
            s_game.drawn.push_back({stroke, list});
        };
        s->mapRect = [](float rect[4]) {
            for (int i = 0; i < 4; ++i)
                rect[i] = s_game.mapRect[i];
        };
        s->world = []() -> uint32_t { return 1; };
        s->missionRow = []() -> const ConstMissionClientData* { return s_game.hasRow ? &s_game.row : nullptr; };
        s->chunkFile = [](uint32_t, uint32_t cx, uint32_t cy) -> const char16_t* {
            static std::map<std::u16string, std::u16string> names;
            const std::u16string name = CompassChunkName(cx, cy);
            return names.emplace(name, name).first->second.c_str();
        };
        s->imageLoad = [](const char16_t* path, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims,
                          unsigned* levels) {
            auto it = s_game.images.find(path);
            if (it == s_game.images.end())
                return 0;
            s_game.loads.push_back(path);
            const unsigned f = it->second.first;
            const ImgDims d = it->second.second;
            *bits = d.x && d.y ? GrImageAlloc(f, d, 1, nullptr) : nullptr;
            *format = f;
            *dims = d;
            if (!*bits)
                return 1;
            if (f == GR_FORMAT_DXT1) {
                const uint8_t tag = CompassImageTag(path);
                const uint32_t across = std::max(1u, (d.x + 3) / 4), down = std::max(1u, (d.y + 3) / 4);
                for (uint32_t by = 0; by < down; ++by)
                    for (uint32_t bx = 0; bx < across; ++bx) {
                        const std::vector<uint8_t> block = CompassBlockOf(tag, bx, by);
                        memcpy((uint8_t*)(*bits)[0] + (by * across + bx) * 8, block.data(), 8);
                    }
            } else {
                memset((*bits)[0], 0x80, (size_t)d.x * d.y * 4);
            }
            if (palette)
                *palette = nullptr;
            *format = f;
            *dims = d;
            if (levels)
                *levels = 1;
            return 1;
        };
        s->marker = [](uint32_t id, CharCliMarker* out) {
            auto it = s_game.markers.find(id);
            if (it == s_game.markers.end())
                return false;
            *out = it->second;
            return true;
        };
        s->markerEnum = [](uint32_t* iterator, CharCliMarker* out) {
            auto it = s_game.markers.upper_bound(*iterator);
            if (it == s_game.markers.end())
                return false;
            *iterator = it->first;
            *out = it->second;
            return true;
        };
        s->exploredDims = [](uint32_t dims[2]) {
            dims[0] = s_game.explored[0];
            dims[1] = s_game.explored[1];
        };
        s->exploredBits = [](uint32_t* words) -> const uint32_t* {
            *words = (uint32_t)s_game.exploredBits.size();
            return s_game.exploredBits.empty() ? nullptr : s_game.exploredBits.data();
        };
        s->fullyRevealed = [] { return s_game.revealed; };
        s->colour = [](uint32_t id) -> const ConstColorShift* {
            auto it = s_game.colours.find(id);
            return it == s_game.colours.end() ? nullptr : &it->second;
        };
        s->collect = [](uint32_t mask, std::vector<uint32_t>* out) {
            auto it = s_game.filters.find(mask);
            *out = it == s_game.filters.end() ? std::vector<uint32_t>{} : it->second;
        };
        s->agentColour = [](uint32_t agent) {
            auto it = s_game.agentColours.find(agent);
            return it == s_game.agentColours.end() ? 0xFF102030u : it->second;
        };
        s->selectTarget = [] { return s_game.target; };
        s->activeQuest = [](uint32_t* quest, CharCliPoint* point) {
            *quest = s_game.quest;
            *point = s_game.questPoint;
            return s_game.quest != CHAR_QUEST_NONE;
        };
    }
    void TearDown() override {
        CompassSourcesReset();
        CtlTextTest::TearDown();
    }

    // The compass at (x, y) of the screen, w x h, laid out and drawn once.
    uint32_t MakeCompass(float w = kPanel, float h = kHeight, float x = 500, float y = 500) {
        const uint32_t compass = FrameCreate(0, 0, 13, CompassProc, nullptr, u"Compass");
        FrameMove(compass, FrameVec2{x, y}, FrameVec2{w, h});
        Step();
        return compass;
    }
    // One frame: laid out and painted, then the frame system's message of a rendered
    // frame with its elapsed time.
    static void Step(float seconds = 0.016f) {
        Pass(seconds);
        const FrameMsgRendered rendered = {seconds};
        FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
    }
    // Two activated heroes (agents 21 and 22) with no flags; the player is agent 1 at the origin.
    static void TwoHeroes() {
        s_game.heroes = {{21, {INFINITY, INFINITY, 0, 0}}, {22, {INFINITY, INFINITY, 0, 0}}};
        s_game.focusAgent = 1;
        s_game.agents[1] = {0, 0};
        s_game.agents[21] = {100, 0};
        s_game.agents[22] = {0, 100};
    }
    // A frame message straight to the compass's chain.
    static void Send(uint32_t frame, uint32_t msgId, void* msg) {
        FrameDispatch(FrameRequire(frame), msgId, msg, nullptr);
    }
    static uint32_t Ask(uint32_t frame, uint32_t msgId, uintptr_t arg = 0) {
        uint32_t answer = 0;
        FrameSendMessage(frame, msgId, (void*)arg, &answer);
        return answer;
    }
    static void Key(uint32_t frame, uint32_t key) { FrameSendMessage(frame, COMPASS_MSG_FLAG_KEY, &key, nullptr); }
    static uint32_t Placed(uint32_t frame, uint32_t flag) {
        uint32_t answer = 0;
        FrameSendMessage(frame, COMPASS_MSG_IS_FLAG_PLACED, &flag, &answer);
        return answer;
    }
    // Frame time passes: timers fire in steps of 50 ms.
    static void Advance(float seconds) {
        for (int steps = (int)std::lround(seconds / 0.05f); steps > 0; --steps)
            FrameTimersAdvance(0.05f);
    }
    // A point of the compass frame in normalised screen coordinates.
    EventMouse MouseAt(uint32_t frame, FrameVec2 local, uint32_t button = 0, uint32_t flag = 0) const {
        FrameVec2 screen = {0, 0};
        FrameMapPoint(&screen, frame, local, 0);
        return EventMouse{button, flag, screen.x / m_dims.x, screen.y / m_dims.y, 1u << button, 0};
    }
    void Press(uint32_t frame, FrameVec2 local, uint32_t flag = 0) {
        EventMouse down = MouseAt(frame, local, 0, flag);
        Dispatch(EVENT_MOUSE_MOVE, &down, sizeof(down));
        Dispatch(EVENT_MOUSE_DOWN, &down, sizeof(down));
        EventMouse up = down;
        up.buttons = 0;
        Dispatch(EVENT_MOUSE_UP, &up, sizeof(up));
    }
    // The centre of button b (0..3) or the clear button (4) of a compass's ring, in the
    // frame's coordinates: the middle of its sector at the ring's middle radius.
    static FrameVec2 ButtonCentre(uint32_t b, float side = kPanel) {
        static const float kSines[5] = {-0.38589f, -0.09915f, 0.19540f, 0.47877f, 0.75352f};
        const float r = 0.421875f, t = kSines[b];
        return FrameVec2{(0.5f + t * r) * side, (0.5f - std::sqrt(1 - t * t) * r) * side};
    }
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        out.swap(s_game.calls);
        return out;
    }
    static inline CompassTestGame s_game;
};
