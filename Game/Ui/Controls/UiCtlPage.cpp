// UiCtlPage: the game's tabbed pages (see UiCtlSkin.h). The page record names the panel
// class added to every page and the tab class added to every tab; a lone tab hidden by
// CTL_PAGE_STYLE_HIDE_SINGLE_TAB gets neither (a zero record), so its page shows bare and
// fills the control. A checked tab has its own art, and its border sets the label two
// units higher than on the other tabs.
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

#include "Engine/Controls/Ctl.h"

using namespace UiCtlSkinLocal;

namespace {

constexpr ImgDims PAGE_ART = {32, 32};
constexpr uint32_t MSG_PAGE_METRICS = 78, MSG_TAB_LABEL = 79;
constexpr uint32_t TAB_FONT_FLAGS = 0x40;

bool LayerDirty(const FrameMsgPaint* paint, uint32_t layer) {
    return (paint->layers >> layer) & 1;
}

bool TabChecked(uint32_t frameId) {
    return CtlQueryMsg72(frameId) != 0;
}

} // namespace

uint32_t UiCtlPageTabArt(bool checked) {
    return checked ? UI_PAGE_ART_TAB_CHECKED : UI_PAGE_ART_TAB;
}

FrameRect UiCtlPageTabBorder(bool checked) {
    return checked ? FrameRect{16, 4, 16, 12} : FrameRect{16, 2, 16, 14};
}

int32_t UiCtlPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlPageProc;
            return 0;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 0};
            return 0;
        case MSG_PAGE_METRICS:
            if (result)
                *(CtlPageMetrics*)result = msg ? CtlPageMetrics{}
                                               : CtlPageMetrics{UiCtlPageTabStripProc, UiCtlPageTabProc, 8, 0, -2, 26,
                                                                0};
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlPageTabStripProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            return 0; // a class of its own, added above any page
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (frameId && paint && LayerDirty(paint, 0)) {
                const FrameRect& c = paint->clientRect;
                const float rect[4] = {c.left, c.bottom, c.right, c.top};
                Sliced(frameId, rect, UI_PAGE_ART_STRIP, PAGE_ART, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{8, 8, 8, 12};
            return 0;
        default:
            break;
    }
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlPageTabProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            return 0; // a class of its own, added above the page control's tab buttons
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (frameId && paint && LayerDirty(paint, 0)) {
                const FrameRect& f = paint->frameRect;
                const float rect[4] = {f.left, f.bottom, f.right, f.top};
                Sliced(frameId, rect, UiCtlPageTabArt(TabChecked(frameId)), PAGE_ART, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (frameId && result)
                *(FrameRect*)result = UiCtlPageTabBorder(TabChecked(frameId));
            return 0;
        case MSG_TAB_LABEL:
            if (frameId)
                Text(frameId, (const FrameMsgText*)msg, FrameIsEnabled(frameId) ? UI_SKIN_WHITE : UI_SKIN_GREY, 0,
                     TAB_FONT_FLAGS);
            return 0;
        default:
            break;
    }
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}
