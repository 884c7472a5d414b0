// UiCtlText: the heading and the title bar text (see UiCtlText.h).
#include "Game/Ui/Controls/UiCtlText.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// Two variants of the engine text name CtlTextProc as their base, set their look once at create
// and answer the border query themselves. The title text also paints a strip of art on its own
// layer and then lets the base handle the same paint message. Whatever they do not answer goes
// through Pass.
constexpr int32_t TEXT_STYLE = 8;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t TITLE_FONT_FLAGS = 16;
constexpr uint32_t TITLE_ART_LAYER = 2;
constexpr uint32_t ART_OP = 7;

// A message without a frame returns 0 and never reaches FrameDefProc.
int32_t Pass(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace

// With the pad style a font height of 14 gives 7 on each of the two edges, so the padding follows
// the font.
FrameRect UiCtlHeaderTextBorder(uint32_t styles, float fontHeight) {
    if (styles & UI_HEADER_TEXT_STYLE_PAD)
        return FrameRect{0, fontHeight / 2, 0, fontHeight / 2};
    return FrameRect{0, 0, 0, 0};
}

int32_t UiCtlHeaderTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(hdr->frameId, TEXT_STYLE);
            return 0;
        case FRAME_MSG_GET_BORDER:
            // The font height is asked for on each query, so it is that of the text style set at
            // create.
            if (result)
                *(FrameRect*)result = UiCtlHeaderTextBorder(hdr->styles, FrameGetFontHeight(hdr->frameId));
            return 0;
        default:
            return Pass(hdr, msg, result);
    }
}

int32_t UiCtlTitleTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE:
            CtlSendMsg74Value(hdr->frameId, WHITE);
            CtlSendMsg75Value(hdr->frameId, TITLE_FONT_FLAGS);
            FrameSetTextStyle(hdr->frameId, TEXT_STYLE);
            return 0;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (paint && (paint->layers & (1u << TITLE_ART_LAYER))) {
                const FrameRect& c = paint->clientRect;
                // The art call takes its edges as left, bottom, right, top, so they are listed by
                // name.
                const float rect[4] = {c.left, c.bottom, c.right, c.top};
                char16_t path[8];
                FileIdToPath(path, UI_TITLE_TEXT_ART);
                FrameSetContentArtSlicedThirds(hdr->frameId, rect, path, ImgDims{512, 32}, ART_OP, 0, TITLE_ART_LAYER,
                                               nullptr);
            }
            // Paint goes on to the base, which still has the text to draw.
            break;
        }
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{12, 8, 12, 8};
            return 0;
        default:
            break;
    }
    return Pass(hdr, msg, result);
}
