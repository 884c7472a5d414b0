// UiCtlBtnExpand: the expand toggle (see UiCtlBtnExpand.h).
#include "Game/Ui/Controls/UiCtlBtnExpand.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlBtn.h"

namespace {

// Turns a UiCtlBtnProc button into an arrow: the class adds its styles to the frame, draws one of
// four images in place of the face, leaves the check image empty and answers an empty border. The
// arrow's state is read from the frame at each paint. The shared image list is made at
// registration or first paint and closed at unregistration.
constexpr uint32_t ART_OP = 7;

HFrameImageList s_imageList;

// Image lists are graphics objects, made only where the graphics live (the interactive
// context); a class started elsewhere makes its list when it first paints there.
void MakeImages() {
    if (s_imageList || !PropIsInteractive())
        return;
    char16_t path[8];
    FileIdToPath(path, UI_BTN_EXPAND_ART);
    // Four images of 16 x 16 fill the 32 x 32 art as two rows of two.
    s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{16, 16}, ImgDims{32, 32}, path, 4);
}

void DrawArrow(uint32_t frameId, const FrameMsgContent* content) {
    MakeImages();
    if (!s_imageList) {
        if (content->modelOut)
            *content->modelOut = nullptr;
        return;
    }
    // The button's checked state stands for open, so no separate flag has to be kept in step.
    const bool open = CtlQueryMsg72(frameId);
    FrameSetContentImage(frameId, content->rect, s_imageList, UiCtlBtnExpandImage(open, FrameHasMouseFocus(frameId)),
                         content->layer, content->modelOut);
}

} // namespace

uint32_t UiCtlBtnExpandImage(bool open, bool hovered) {
    // Open adds 2 and hovered adds 1, so open and hovered gives image 3.
    return (open ? 2 : 0) + (hovered ? 1 : 0);
}

int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS: {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = UiCtlBtnProc;
            // The styles are added with an or, which keeps those the frame was made with; the
            // pointer may be null.
            if (query->styles)
                *query->styles |= UI_BTN_EXPAND_STYLES;
            return 0;
        }
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_imageList, "!s_imageList");
            MakeImages();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            if (s_imageList)
                HandleClose(s_imageList);
            // Must be null again before the class can be registered anew.
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (content && content->kind == 0) {
                DrawArrow(hdr->frameId, content);
                return 1;
            }
            if (content && content->kind == 1) {
                // The arrow shows the checked state already: no box beside it.
                if (content->modelOut)
                    *content->modelOut = nullptr;
                return 1;
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            // Answered here so that the base class's border and press offset do not apply to the
            // arrow.
            if (result)
                *(FrameRect*)result = FrameRect{0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
