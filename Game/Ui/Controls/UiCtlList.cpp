// UiCtlList: the game's list (see UiCtlSkin.h): the shared selection art behind the
// selected row, reaching a little past the row into the list's margins, skinned scroll
// bars, and the game's text colours for plain, header and selected cells.
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/UiArt.h"

using namespace UiCtlSkinLocal;

namespace {

// Answers the list's frame messages through one dispatcher, UiCtlListProc. The engine's list class
// is named as its base, and rows and cells then arrive as content, metrics and text messages. The
// two helpers above the dispatcher are pure: they take a message id or a row rectangle and read no
// stored state. Messages that are not handled go on to the default handler, and only when there is
// a frame.
constexpr uint32_t KIND_ROW_HIGHLIGHT = 1;
constexpr uint32_t MSG_LIST_METRICS = 78;
constexpr uint32_t MSG_CELL_PLAIN = 89, MSG_CELL_HEADER = 90, MSG_CELL_SELECTED = 91;
constexpr uint32_t CELL_FONT_FLAGS = 0x10;

} // namespace

uint32_t UiCtlListTextColor(uint32_t msgId) {
    switch (msgId) {
        case MSG_CELL_PLAIN:
            return UI_SKIN_LIGHT;
        case MSG_CELL_HEADER:
            return UI_SKIN_GREY;
        case MSG_CELL_SELECTED:
            return UI_SKIN_GOLD;
        default:
            return 0;
    }
}

FrameRect UiCtlListHighlightRect(const FrameRect& row) {
    // Y grows upwards, so the bottom is lowered and the top raised: a row of {10, 20, 110, 40}
    // gives {7, 19, 115, 41}.
    return FrameRect{row.left - 3, row.bottom - 1, row.right + 5, row.top + 1};
}

int32_t UiCtlListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlListProc;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // Other content kinds break out to the default handler; only the row highlight is
            // replaced here.
            if (frameId && content && content->kind == KIND_ROW_HIGHLIGHT) {
                const float* r = content->rect;
                UiArtDrawSelection(frameId, UiCtlListHighlightRect(FrameRect{r[0], r[1], r[2], r[3]}), content->layer,
                                   true, false, content->modelOut);
                return 0;
            }
            break;
        }
        case MSG_LIST_METRICS:
            if (result)
                *(CtlListMetrics*)result = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
            return 0;
        case MSG_CELL_PLAIN:
        case MSG_CELL_HEADER:
        case MSG_CELL_SELECTED:
            // Without a frame nothing is drawn, yet the message still counts as handled.
            if (frameId)
                Text(frameId, (const FrameMsgText*)msg, UiCtlListTextColor(hdr->msgId), 0, CELL_FONT_FLAGS);
            return 0;
        default:
            break;
    }
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}
