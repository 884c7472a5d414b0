// UiCtlScroll: the game's scroll bar and the scrolling view that uses it (see UiCtlSkin.h).
//
// The bar draws its arrows from one of two image lists (vertical and horizontal art),
// each image showing an arrow up or pressed, and its thumb and track from flat art; the
// arrow length it answers (16) is the art's, so the engine lays the bar out to fit it.
#include "Game/Ui/Controls/UiCtlSkinLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"

using namespace UiCtlSkinLocal;

namespace {

constexpr float ARROW_SIZE = 16;
constexpr ImgDims ARROW_IMAGE = {16, 16};
constexpr ImgDims ARROW_ART = {64, 16};
constexpr ImgDims PART_ART = {16, 16};
enum : uint32_t { KIND_FORWARD = 1, KIND_BACK = 2, KIND_TRACK = 3, KIND_THUMB = 4 };

HFrameImageList s_imageList;     // arrows of a vertical bar
HFrameImageList s_imageListHorz; // arrows of a horizontal bar

bool Horizontal(uint32_t styles) {
    return styles & CTL_SCROLL_STYLE_HORIZONTAL;
}

void MakeLists() {
    MakeList(&s_imageList, UI_SCROLL_ART_ARROWS, ARROW_IMAGE, ARROW_ART, 4);
    MakeList(&s_imageListHorz, UI_SCROLL_ART_ARROWS_HORZ, ARROW_IMAGE, ARROW_ART, 4);
}

void DrawArrow(const FrameMsgHdr* hdr, const FrameMsgContent* content) {
    MakeLists();
    const HFrameImageList list = Horizontal(hdr->styles) ? s_imageListHorz : s_imageList;
    if (!list) {
        NoModel(content);
        return;
    }
    const uint32_t image = UiCtlScrollArrowImage(content->kind, CtlQueryMsg71(hdr->frameId));
    FrameSetContentImage(hdr->frameId, content->rect, list, image, content->layer, content->modelOut);
}

} // namespace

uint32_t UiCtlScrollArrowImage(uint32_t kind, uint32_t element) {
    if (kind == KIND_FORWARD)
        return element == CTL_SCROLL_ELEMENT_FORWARD_ARROW ? 3 : 1;
    return element == CTL_SCROLL_ELEMENT_BACK_ARROW ? 2 : 0;
}

uint32_t UiCtlScrollPartArt(uint32_t kind, uint32_t styles) {
    const bool horz = Horizontal(styles);
    if (kind == KIND_THUMB)
        return horz ? UI_SCROLL_ART_THUMB_HORZ : UI_SCROLL_ART_THUMB;
    if (kind == KIND_TRACK)
        return horz ? UI_SCROLL_ART_TRACK_HORZ : UI_SCROLL_ART_TRACK;
    return 0;
}

int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlScrollProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_imageList, "!s_imageList");
            MakeLists();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_imageList);
            CloseList(&s_imageListHorz);
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!hdr->frameId || !content)
                break;
            if (content->kind == KIND_FORWARD || content->kind == KIND_BACK) {
                DrawArrow(hdr, content);
                return 0;
            }
            if (content->kind == KIND_THUMB) {
                Whole(hdr->frameId, content->rect, UiCtlScrollPartArt(KIND_THUMB, hdr->styles), PART_ART, ART_OP, 0,
                      content->layer, content->modelOut);
                return 0;
            }
            if (content->kind == KIND_TRACK) {
                Sliced(hdr->frameId, content->rect, UiCtlScrollPartArt(KIND_TRACK, hdr->styles), PART_ART,
                       content->layer, content->modelOut);
                return 0;
            }
            break;
        }
        case 70:
            if (result)
                *(CtlScrollArt*)result = CtlScrollArt{ARROW_SIZE, ARROW_SIZE};
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t UiCtlViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlViewProc;
            return 0;
        case 0x7FFFFFFD: // the class the view adds to its scroll bars
            if (result)
                *(FrameProc*)result = UiCtlScrollProc;
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
