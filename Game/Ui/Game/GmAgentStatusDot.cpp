// GmAgentStatusDot: the status marks of an agent status panel (see GmApi.h): up to five
// 16 x 16 images right to left, the agent's combo state first, then one mark for each of
// the character flags 0x80, 0x2, 0x800 and 0x8000.
//
// Guarantees: a combo state is the server's word, so one outside the states is logged
// and hides the combo mark; every change of the marks shown asks for a new size and a
// new layout, and nothing else does.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Game/GmAgentStatusLocal.h"

#include <algorithm>

// Internals in a namespace of their own: the module's sources build as unity files.
namespace GmAgentStatusDotLocal {

// The flag marks: child code, dot image, character flag.
struct FlagMark {
    int32_t code;
    uint32_t image;
    // ShowFlags shows the mark when this bit is set in the character's flags, so flags of 0x82
    // show codes 1 and 2 and hide 3 and 4.
    uint32_t flag;
};
// The code fixes a mark's place, since OnSize walks the child codes upward from the right edge;
// the order of the rows here does not matter.
constexpr FlagMark kFlagMarks[] = {{1, 0, 0x80}, {2, 1, 0x2}, {3, 2, 0x800}, {4, 3, 0x8000}};
constexpr float kMarkSize = 16;

// Both lists are shared by all instances and exist only between class register and unregister.
HFrameImageList s_dotImageList;
HFrameImageList s_comboImageList;

// The combo image of a state, or -1 when the mark is hidden (a state outside the table
// is the server's error, logged).
int32_t ComboImage(uint32_t comboState) {
    // State 0 is the ordinary "no combo" and hides the mark without a log line. States 1 to 3 map
    // to images 0 to 2, so state 2 gives image 1.
    switch (comboState) {
        case 0:
            return -1;
        case 1:
        case 2:
        case 3:
            return (int32_t)comboState - 1;
        case CHAR_COMBO_STATES:
            LogMsgAnsi(LOG_ERROR, "GmAgentStatusDot: comboState != CHAR_COMBO_STATES (agent combo state %u)",
                       comboState);
            return -1;
        default:
            LogMsgAnsi(LOG_ERROR, "GmAgentStatusDot: No valid case for switch variable 'comboState' (%u)", comboState);
            return -1;
    }
}

// Which marks are shown is kept in the child frames themselves; the class stores only the agent.
// Agent, flag and combo messages end in ShowFlags or ShowCombo, which go through Show and call
// Relayout when a mark appears or disappears. OnCalcSize and OnSize then work from the marks shown
// at that moment.
class CGmAgentStatusDot final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        switch (hdr->msgId) {
            case FRAME_MSG_CLASS_REGISTER:
                GmClassArtMake(&s_dotImageList, GmClassArt{GM_AGENT_STATUS_DOT_ART, 2, ImgDims{16, 16}, ImgDims{32, 32}, 4},
                               "!s_dotImageList");
                GmClassArtMake(&s_comboImageList,
                               GmClassArt{GM_AGENT_STATUS_COMBO_ART, 15, ImgDims{16, 16}, ImgDims{32, 32}, 3},
                               "!s_comboImageList");
                *answer = 0;
                return true;
            case FRAME_MSG_CLASS_UNREGISTER:
                GmClassArtRelease(&s_dotImageList);
                GmClassArtRelease(&s_comboImageList);
                *answer = 0;
                return true;
            default:
                break;
        }
        // The lookup may give no instance, so each case below tests self before using it.
        CGmAgentStatusDot* self = GmBoundController<CGmAgentStatusDot>(hdr);
        switch (hdr->msgId) {
            case GM_AGENT_STATUS_MSG_AGENT:
                // A null payload here means agent 0 and clears the marks, whereas the two status
                // messages below ignore a null payload.
                if (self)
                    self->SetAgent(msg ? *(const uint32_t*)msg : 0);
                break;
            case AV_MSG_CHAR_STATUS:
                if (self && msg)
                    self->OnFlags((const uint32_t*)msg);
                break;
            case GM_UI_MSG_COMBO_STATE:
                if (self && msg)
                    self->OnCombo((const uint32_t*)msg);
                break;
            default:
                return false;
        }
        *answer = hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
        return true;
    }

    void OnCreate(void* record) override {
        // The record points to a pointer-sized slot whose value is itself the agent id, not an
        // address to follow. A null record gives agent 0.
        const uint32_t agent = record ? (uint32_t)(uintptr_t) * (void* const*)record : 0;
        // The children must exist before SetAgent runs, because ShowFlags and ShowCombo find them
        // by code and skip a missing one. They start hidden so that Show sees a real change for
        // each mark it turns on.
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_MARKS; ++code) {
            const uint32_t mark = FrameCreate(m_frameId, 0, code, CtlImageListProc, nullptr, nullptr);
            FrameShow(mark, false);
            FrameSetMouseFlags(mark, 0, 0xFFFFFFFF);
        }
        SetAgent(agent);
        FrameSubscribe(m_frameId, AV_MSG_CHAR_STATUS);
        FrameSubscribe(m_frameId, GM_UI_MSG_COMBO_STATE);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // A height limit of zero or less counts as no limit. With a limit of 12 and three marks
        // shown the answer is 36 x 12; with none shown the width is 0.
        const float s = calc->maxDims.y > 0 ? std::min(calc->maxDims.y, kMarkSize) : kMarkSize;
        *calc->answer = FrameVec2{s * (float)ShownCount(), s};
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        const float s = std::min(size->height, kMarkSize);
        float x = size->width;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_MARKS; ++code) {
            const uint32_t mark = FrameGetChild(m_frameId, code);
            // A hidden mark takes no slot, so the next one shown closes the gap.
            if (!mark || !FrameIsShown(mark))
                continue;
            // x starts at the right edge and is the left side of each mark after this step. At 48
            // x 20 with three marks, s is 16, x runs 32, 16, 0 and y is 2.
            x -= s;
            FrameMove(mark, FrameVec2{x, (size->height - s) / 2}, FrameVec2{s, s});
        }
    }

private:
    unsigned ShownCount() const {
        unsigned shown = 0;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_MARKS; ++code)
            if (const uint32_t mark = FrameGetChild(m_frameId, code))
                shown += FrameIsShown(mark) ? 1 : 0;
        return shown;
    }

    void SetAgent(uint32_t agent) {
        m_agent = agent;
        const GmAgentStatusSources* src = GmAgentStatusGetSources();
        // The id is checked for validity before its type, flags or combo state are read. An agent
        // that fails the test shows no marks, yet stays in m_agent, so later flag messages for it
        // are still accepted.
        if (agent && src->valid(agent) && src->type(agent) == GM_AGENT_TYPE_CHARACTER) {
            ShowFlags(src->charFlags(agent));
            ShowCombo(src->comboState(agent));
        } else {
            ShowFlags(0);
            ShowCombo(0);
        }
    }

    void OnFlags(const uint32_t* words) {
        if (!m_agent || words[0] != m_agent || !(words[2] & GM_AGENT_STATUS_DOT_FLAGS))
            return;
        // words[1] has to hold the full set of flags, not just the changed ones, since ShowFlags
        // hides every mark whose bit is clear.
        ShowFlags(words[1]);
    }

    void OnCombo(const uint32_t* words) {
        ShowCombo(m_agent && words[0] == m_agent ? words[1] : 0);
    }

    void ShowFlags(uint32_t flags) {
        bool changed = false;
        for (const FlagMark& row : kFlagMarks) {
            const uint32_t mark = FrameGetChild(m_frameId, row.code);
            if (!mark)
                continue;
            const bool show = (flags & row.flag) != 0;
            if (show)
                CtlImageListSetImage(mark, s_dotImageList, row.image);
            // The |= always calls Show; a short-circuiting || would leave the remaining marks
            // stale after the first change. Collecting the result also means one Relayout for
            // several changes.
            changed |= Show(mark, show);
        }
        if (changed)
            Relayout();
    }

    void ShowCombo(uint32_t comboState) {
        const uint32_t mark = FrameGetChild(m_frameId, GM_AGENT_STATUS_DOT_CHILD_COMBO);
        if (!mark)
            return;
        const int32_t image = ComboImage(comboState);
        // The image is set even if the mark is already visible, so going from state 1 to 3 swaps
        // the picture without a new layout.
        if (image >= 0)
            CtlImageListSetImage(mark, s_comboImageList, (uint32_t)image);
        if (Show(mark, image >= 0))
            Relayout();
    }

    // Returns true only if the visibility really changed, which is what callers use to decide on
    // Relayout.
    static bool Show(uint32_t mark, bool show) {
        if (FrameIsShown(mark) == show)
            return false;
        FrameShow(mark, show);
        return true;
    }

    void Relayout() {
        FrameRequestResize(m_frameId);
        FrameInvalidateLayout(m_frameId);
    }

    // Zero means no agent, and OnFlags then drops every message, even one that carries id 0.
    uint32_t m_agent = 0;
};

} // namespace GmAgentStatusDotLocal

int32_t GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<GmAgentStatusDotLocal::CGmAgentStatusDot>(hdr, msg, result);
}
