// GmAgentSelection: the target panel (see GmApi.h): the game view's frame for the agent
// picked by hand, an agent status panel with its health bar over a tooltip-style
// background tinted by the target, and a close button that clears the manual target.
//
// Guarantees: the panel shows exactly while there is a target and a manual target
// (it follows every selection change); the tint is 0 unless every condition holds, so
// an agent the view cannot read is never coloured.
#include "Game/Ui/Game/GmApi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmAgentStatusLocal.h"

#include <algorithm>

// Internals in a namespace of their own: the module's sources build as unity files.
namespace GmAgentSelectionLocal {

// While the mission has this flag, agents whose allegiance is not hostile get no tint.
constexpr uint32_t kMissionFlagHostileTint = 0x20000;
// Replaces the alpha byte of the agent's colour with 0x80, about half.
constexpr uint32_t kTintAlpha = 0x80000000;
constexpr uint32_t kStatusStyles = (uint32_t)AGENT_STATUS_STYLE_SHOW_HEALTH | (uint32_t)FRAME_STYLE_PARENT_RELAYOUT;
// The panel's preferred height is a fifth of its width.
constexpr float kSizeRatio = 0.2f;
constexpr float kCloseSize = 16;
enum : uint32_t { kCloseNormal = 0, kCloseHover = 1, kClosePushed = 2 };

// One list for all close buttons, made when their class is registered and released when it is
// unregistered.
HFrameImageList s_imageList;

// Brings the whole panel in line with the current selection. It reads everything anew, so it can
// run at creation and on each selection message alike, and it skips children that are not there.
void Refresh(uint32_t frameId) {
    const GmAgentStatusSources* src = GmAgentStatusGetSources();
    const uint32_t status = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_STATUS);
    const uint32_t background = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_BACKGROUND);
    const uint32_t close = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_CLOSE);
    const uint32_t target = src->target();
    if (status) {
        // The status panel reads the agent through an address, hence the local word. It is sent
        // for target 0 as well, so the hidden panel lets go of the former agent.
        uint32_t word = target;
        FrameSendMessage(status, GM_AGENT_STATUS_MSG_AGENT, &word, nullptr);
    }
    // A manual target alone is not enough, and the agent displayed is the current target, not the
    // manual one.
    const bool shown = target && src->manualTarget();
    if (shown) {
        if (status) {
            // A panel already on screen fades in again to mark the change of target; one that was
            // hidden starts at full opacity. The test needs the visibility from before this call,
            // so it must precede the loop that shows the children.
            if (FrameIsShown(status))
                FrameFadeOpacity(status, GM_AGENT_SELECTION_FADE_FROM, 1.0f, GM_AGENT_SELECTION_FADE_SECONDS,
                                 FRAME_FADE_FROM_SOURCE);
            else
                FrameSetOpacity(status, 1.0f);
        }
        if (background) {
            uint32_t color = GmAgentSelectionTint(target);
            FrameSendMessage(background, UI_CTL_MSG_SET_COLOR, &color, nullptr);
        }
    }
    for (uint32_t child : {status, background, close})
        if (child)
            FrameShow(child, shown);
}

} // namespace GmAgentSelectionLocal

// Returns 0 for no tint. The tests run from general to specific: an agent is validated before its
// type, allegiance, team token or colour is asked for, so keep that order when adding one.
uint32_t GmAgentSelectionTint(uint32_t agent) {
    const GmAgentStatusSources* src = GmAgentStatusGetSources();
    if (src->mapKind() == MISSION_MAP_OUTPOST)
        return 0;
    if (!agent || !src->valid(agent) || src->type(agent) != GM_AGENT_TYPE_CHARACTER)
        return 0;
    if ((src->missionFlags() & GmAgentSelectionLocal::kMissionFlagHostileTint) && src->allegiance(agent) != GM_ALLEGIANCE_HOSTILE)
        return 0;
    const uint32_t token = src->teamToken(agent);
    if (token == GM_TEAM_TOKEN_NEUTRAL_A || token == GM_TEAM_TOKEN_NEUTRAL_B)
        return 0;
    // The colour keeps its lower three bytes and gets a fixed alpha: 0xFF3366CC becomes
    // 0x803366CC.
    return (src->color(agent) & 0x00FFFFFF) | GmAgentSelectionLocal::kTintAlpha;
}

int32_t GmAgentSelectionProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The panel's frame takes no mouse input itself; the status panel and the close button
            // handle their own.
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            FrameCreate(frameId, GmAgentSelectionLocal::kStatusStyles, GM_AGENT_SELECTION_CHILD_STATUS, GmAgentStatusProc, nullptr, nullptr);
            const uint32_t background = FrameCreate(frameId, FRAME_STYLE_FILL_PARENT,
                                                    GM_AGENT_SELECTION_CHILD_BACKGROUND, UiCtlTipProc, nullptr, nullptr);
            // Depth -1 puts the background on the other side of the status panel from the close
            // button, which has depth 1.
            FrameSetDepthLayer(background, -1);
            FrameSetMouseFlags(background, 0, 0xFFFFFFFF);
            const uint32_t close = FrameCreate(frameId, FRAME_STYLE_PARENT_RELAYOUT, GM_AGENT_SELECTION_CHILD_CLOSE,
                                               GmAgentSelectionCloseProc, nullptr, nullptr);
            FrameSetDepthLayer(close, 1);
            // Comes after the children exist, as it looks them up, and sets the first state
            // without waiting for a selection message.
            GmAgentSelectionLocal::Refresh(frameId);
            FrameSubscribe(frameId, AV_MSG_SELECTION);
            break;
        }
        case FRAME_MSG_GET_BORDER:
            ASSERTMSG(result, "clientBorder");
            if (result)
                *(FrameRect*)result = FrameRect{0, 1, 0, 2};
            return 0;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // Clears the manual target and nothing else. The children are hidden by Refresh when
            // the selection message arrives, so the button and other ways of dropping the target
            // share one path.
            if (notify && notify->childCode == GM_AGENT_SELECTION_CHILD_CLOSE && notify->notifyId == FRAME_NOTIFY_EX) {
                GmAgentStatusGetSources()->setManualTarget(0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (!size)
                break;
            // The insets shrink the rectangle before any child is placed. A panel of 200 by 40
            // loses 7 on the right and top and 9 at the bottom, leaving 193 by 24.
            FrameRect margins = {0, 0, size->width, size->height};
            FrameMarginsInset(7, FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP, &margins);
            FrameMarginsInset(9, FRAME_MARGINS_BOTTOM, &margins);
            // Placed first because it consumes width from the margins; the status panel then fills
            // what is left. In the other order the two would overlap.
            if (const uint32_t close = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_CLOSE))
                FrameSetMargins(close, FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER, &margins,
                                nullptr);
            if (const uint32_t status = FrameGetChild(frameId, GM_AGENT_SELECTION_CHILD_STATUS))
                FrameSetMargins(status, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, nullptr);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                const float w = calc->maxDims.x;
                // A maximum height of 0 or less counts as no limit. Width 200 gives 40 without a
                // limit, but 30 when at most 30 is allowed.
                const float h = calc->maxDims.y > 0 ? std::min(GmAgentSelectionLocal::kSizeRatio * w, calc->maxDims.y) : GmAgentSelectionLocal::kSizeRatio * w;
                *calc->answer = FrameVec2{w, h};
            }
            return 0;
        }
        case AV_MSG_SELECTION:
            GmAgentSelectionLocal::Refresh(frameId);
            break;
        default:
            break;
    }
    // Messages that leave the switch by break also get the default handling, unless the frame id
    // is 0.
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Frame procedure of the close button. It names CtlBtnProc as its base, so pressing and notifying
// come from the standard button, while painting, border and size are replaced here.
int32_t GmAgentSelectionCloseProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            GmClassArtMake(&GmAgentSelectionLocal::s_imageList,
                           GmClassArt{GM_AGENT_SELECTION_CLOSE_ART, 0, ImgDims{16, 16}, ImgDims{64, 16}, 3},
                           "!s_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            GmClassArtRelease(&GmAgentSelectionLocal::s_imageList);
            return 0;
        case FRAME_MSG_PAINT: {
            uint32_t pushed = 0;
            // Asks the button for its pushed state through the result pointer; the 0 set before
            // stays if nothing answers. Pushed is tested before mouse focus, so a held button
            // shows the pushed image even under the mouse.
            FrameSendMessage(hdr->frameId, 73, nullptr, &pushed);
            const uint32_t image = pushed                               ? GmAgentSelectionLocal::kClosePushed
                                   : FrameHasMouseFocus(hdr->frameId) ? GmAgentSelectionLocal::kCloseHover
                                                                       : GmAgentSelectionLocal::kCloseNormal;
            GmClassArtPaint(hdr->frameId, (const FrameMsgPaint*)msg, GmAgentSelectionLocal::s_imageList, image);
            return 0;
        }
        case FRAME_MSG_GET_BORDER:
            // With no border the client area equals the 16 by 16 reported below, which is also the
            // size of one image in the art.
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                *calc->answer = FrameVec2{GmAgentSelectionLocal::kCloseSize, GmAgentSelectionLocal::kCloseSize};
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
