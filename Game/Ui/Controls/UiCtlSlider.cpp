// UiCtlSlider: the game's slider (see UiCtlSkin.h): track and thumb art with a disabled
// look of their own, so enabling or disabling it draws both parts again.
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

#include "Engine/Controls/Ctl.h"

using namespace UiCtlSkinLocal;

namespace {

// The slider's frame procedure answers the class query, track and thumb draws and the metrics
// request itself, and hands other messages for a live frame to the base class. Art is chosen at
// draw time from the content kind and the frame's enabled state, so nothing is cached here.
enum : uint32_t { KIND_SLIDER_TRACK = 1, KIND_SLIDER_THUMB = 2 };
constexpr ImgDims SLIDER_TRACK_ART = {32, 16};
constexpr ImgDims SLIDER_THUMB_ART = {32, 32};

} // namespace

uint32_t UiCtlSliderArt(uint32_t kind, bool enabled) {
    if (kind == KIND_SLIDER_TRACK)
        return enabled ? UI_SLIDER_ART_TRACK : UI_SLIDER_ART_TRACK_DISABLED;
    if (kind == KIND_SLIDER_THUMB)
        return enabled ? UI_SLIDER_ART_THUMB : UI_SLIDER_ART_THUMB_DISABLED;
    return 0;
}

int32_t UiCtlSliderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlSliderProc;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!frameId || !content)
                break;
            // Another kind yields 0, which is never drawn: both draws below check the kind first,
            // and the rest goes on to FrameDefProc.
            const uint32_t art = UiCtlSliderArt(content->kind, FrameIsEnabled(frameId));
            if (content->kind == KIND_SLIDER_TRACK) {
                Sliced(frameId, content->rect, art, SLIDER_TRACK_ART, content->layer, content->modelOut);
                return 0;
            }
            if (content->kind == KIND_SLIDER_THUMB) {
                Whole(frameId, content->rect, art, SLIDER_THUMB_ART, ART_OP, 0, content->layer, content->modelOut);
                return 0;
            }
            break;
        }
        // Ends in break, not return 0, so the engine slider still receives the message after the
        // redraw is requested.
        case FRAME_MSG_ENABLE:
            if (frameId)
                FrameInvalidateContent(frameId); // the track changes its art too, not only the thumb
            break;
        case 73:
            if (result)
                *(CtlSliderMetrics*)result = CtlSliderMetrics{16, 32, 32};
            return 0;
        default:
            break;
    }
    // A message with no frame id is not forwarded; it ends with 0.
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}
