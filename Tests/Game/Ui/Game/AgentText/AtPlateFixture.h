// AtPlateFixture: the world of the plate, mark and bubble tests: the fake camera's 800 x
// 600 view (AtFakeCamera.h) as the game view, agents with coded names and titles, an eye,
// flag preferences and a chat filter level the test sets, and the messages the plates'
// markup lines receive, recorded by child code.
#pragma once

#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtPlateLocal.h"
#include "Tests/Game/Ui/Game/AgentText/AtFakeCamera.h"

#include <map>
#include <string>
#include <vector>

namespace AtPlateFixture {

using namespace AtFakeCamera;

// A message a markup line of a plate received: its child code, the message and its value.
struct MarkupMsg {
    int32_t code;
    uint32_t msgId;
    uintptr_t value;
};

struct World {
    std::map<uint32_t, std::u16string> names, titles; // coded
    std::map<uint32_t, uint32_t> charFlags, playerAgents, prefs;
    float eye[3] = {0, 0, 0};
    unsigned filterLevel = 0;
    std::vector<MarkupMsg> markup;
    std::vector<float> nameLimits; // the widths the name line was measured within
};
inline World* s_world;

inline const char16_t* Find(const std::map<uint32_t, std::u16string>& map, uint32_t key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.c_str();
}
template <class T>
T FindValue(const std::map<uint32_t, T>& map, uint32_t key) {
    const auto found = map.find(key);
    return found == map.end() ? T() : found->second;
}

inline int32_t RecordedMarkupProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && s_world && (hdr->msgId == 78 || hdr->msgId == 80 || hdr->msgId == 82))
        s_world->markup.push_back({FrameGetCode(hdr->frameId), hdr->msgId, (uintptr_t)msg});
    if (hdr->frameId && s_world && hdr->msgId == FRAME_MSG_CALC_SIZE && msg &&
        FrameGetCode(hdr->frameId) == AT_NAME_CHILD_NAME)
        s_world->nameLimits.push_back(((const FrameMsgCalcSize*)msg)->maxDims.x);
    return CtlTextMlProc(hdr, msg, result);
}

class AtPlateTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        if (HasFatalFailure())
            return;
        // The size lets the frame clock run fades.
        Size((int32_t)VIEW_W, (int32_t)VIEW_H);
        s_world = &m_world;
        AtFakeCamera::Install();
        AtPlateSources* sources = AtPlateGetSources();
        sources->agentName = [](uint32_t agent) { return Find(s_world->names, agent); };
        sources->agentTitle = [](uint32_t agent) { return Find(s_world->titles, agent); };
        sources->agentCharFlags = [](uint32_t agent) { return FindValue(s_world->charFlags, agent); };
        sources->playerAgent = [](uint32_t player) { return FindValue(s_world->playerAgents, player); };
        sources->eye = [](float out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = s_world->eye[i];
        };
        sources->flagPref = [](unsigned pref) { return FindValue(s_world->prefs, pref); };
        sources->chatFilterLevel = [] { return s_world->filterLevel; };
        sources->markupProc = RecordedMarkupProc;
        AtInitialize();
        m_view = CreateView();
    }
    void TearDown() override {
        AtShutdown();
        FrameDestroy(m_view);
        AtResetSources();
        AtPlateResetSources();
        s_world = nullptr;
        CtlTextTest::TearDown();
    }
    // The coded string of a test string with a text as its argument (STR_FOUND: "Found %str1%.").
    static std::u16string Found(const char16_t* text) {
        return TextMakeCodedParams(STR_FOUND, {TextParamText(PARAM_STR1, text)});
    }
    static std::u16string Decoded(const TArray<char16_t>& text) {
        return text.Count() ? std::u16string(text.Data()) : std::u16string();
    }
    static AtBase* Item(uint32_t frame) { return AtBaseFromFrame(frame); }
    // A system message as the frame system delivers it.
    static int32_t SendSystem(uint32_t frame, uint32_t msgId, void* msg) {
        return FrameDispatch(FrameRequire(frame), msgId, msg, nullptr);
    }

    World m_world;
    uint32_t m_view = 0;
};

} // namespace AtPlateFixture
