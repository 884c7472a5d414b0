// AgentTextWorld: the texts over agents end to end, in the world of the view's
// end-to-end run (GmViewWorld.h): the agent-text children the view creates are its own
// procedures with every creation and destruction recorded by frame, the map name label
// stays away (it fades in on the frames before the texts, as many as the machine took),
// and frames are stepped until a condition holds, with the frame time and the camera
// started afresh before each while the test waits for the texts' birth.
#pragma once

#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Game/Ui/Game/AgentText/AgentText.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <functional>
#include <string>
#include <vector>

namespace AgentTextWorld {

using namespace GmViewWorld;

struct Recorded {
    unsigned frame;
    std::string line;
};
inline std::vector<Recorded>* s_record;
inline unsigned s_frame;

inline void Record(const std::string& line) {
    if (s_record)
        s_record->push_back({s_frame, line});
}

// The end of a UI listener: any other UI message is recorded with its word, the rest
// goes to the default procedure.
inline int32_t RecordUiMessage(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId >= 0x10000000) {
        Record("ui " + Hex(hdr->msgId) + " {" + std::to_string((uint32_t)(uintptr_t)msg) + "}");
        return 1;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The agent-text children the view creates, each creation and destruction recorded.
template <int32_t (*Proc)(const FrameMsgHdr*, void*, void*)>
int32_t RecordedProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)) {
        const char* kind = Proc == AtFloatProc          ? "floating line"
                           : Proc == AtModelNumberProc ? "number"
                           : Proc == AtModelTextProc   ? "model text"
                                                       : "agent text";
        Record(std::string(hdr->msgId == FRAME_MSG_CREATE ? "create " : "destroy ") + kind + " " +
               Hex((uint32_t)FrameGetCode(hdr->frameId)));
    }
    return Proc(hdr, msg, result);
}

inline FrameProc ChildProc(const char16_t* name, int32_t code) {
    static const struct {
        const char16_t* name;
        FrameProc proc;
    } s_procs[] = {
        {u"AtFloat", RecordedProc<AtFloatProc>},     {u"AtModelNumber", RecordedProc<AtModelNumberProc>},
        {u"AtModelText", RecordedProc<AtModelTextProc>}, {u"AtMonolog", RecordedProc<AtMonologProc>},
        {u"AtName", RecordedProc<AtNameProc>},       {u"AtParty", RecordedProc<AtPartyProc>},
    };
    for (const auto& row : s_procs)
        if (name && std::u16string(name) == row.name)
            return row.proc;
    return GmPlaceholderFrames::ChildProc(name, code);
}

class AgentTextWorldTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        GmViewGetSeams()->childProc = ChildProc;
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        s_record = &m_record;
        s_frame = 0;
    }
    void TearDown() override {
        s_record = nullptr;
        GmViewWorldTest::TearDown();
    }
    // Frames until the condition holds, each counted; while m_restartClocks is set the
    // frame time's smoothing and the camera start afresh before every frame (both ran for
    // as many frames as the machine took to get here).
    bool Until(const std::function<bool()>& done, unsigned limit = 2000) {
        return UiGameFramesUntil(
            [this] {
                if (m_restartClocks)
                    OnGame([] {
                        FrameTestResetElapsed();
                        RestartCamera();
                    });
                ++s_frame;
                Frame();
            },
            [this](const std::function<void()>& call) { OnGame(call); }, done, limit);
    }
    // The live floaters of the float list (lines and model floaters).
    static unsigned LiveFloaters() {
        unsigned n = 0;
        for (AtFloat* item = AtFloatHead(); item; item = AtFloatNext(item))
            ++n;
        return n;
    }
    // The record, its frames counted from the given one.
    std::string RecordText(unsigned from) const {
        std::string text;
        for (const Recorded& r : m_record)
            text += "frame " + std::to_string((int)r.frame - (int)from) + ": " + r.line + "\n";
        return text;
    }
    std::vector<Recorded> m_record;
    bool m_restartClocks = false;
};

} // namespace AgentTextWorld
