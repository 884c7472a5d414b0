// StoreCtl: the small controls the store's pages share: the key filter of edit boxes,
// the price text, the panel decoration and the hover highlight.
#include "Game/Ui/Store/StoreLocal.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlInstance.h"

namespace {

constexpr uint32_t kPanelArt = 200552;
// Chosen at paint time from the flags in the message header, so one procedure serves both kinds of
// panel.
constexpr uint32_t kPanelArtMarked = 200554; // hook word bit 0
constexpr uint32_t kHoverArt = 296963;
constexpr uint32_t kPanelBorder = 5;
constexpr float kHoverGrow = 4;

// Keys the chain below never sees: the server's markup would read them as tags.
class CStoreEditFilter final : public CUiFrame, public CUiFrameNoStatic {};

// A multi-line text control that takes price records instead of text. Records are formatted on the
// way in, both at creation and on later changes.
class CStorePriceText final : public CUiFrame, public CUiFrameNoStatic {
public:
    // Returns true when the message is dealt with, leaving its result in answer, and false to let
    // normal handling go on.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
            *query->baseProc = CtlTextMlProc;
            // The base control expects coded text, so the price record is replaced by its
            // formatted text. Without a record the base parameter is left as it was.
            if (query->createParam)
                *query->baseParam = (void*)StoreFormatPriceRecord((const StorePriceRecord*)query->createParam);
            *answer = 0;
            return true;
        }
        // Replaces the text of an existing control. Without a frame or a record the message counts
        // as not handled.
        if (hdr->msgId == STORE_MSG_SET_PRICE && hdr->frameId && msg) {
            CtlTextMlSetCodedText(hdr->frameId, StoreFormatPriceRecord((const StorePriceRecord*)msg));
            *answer = 0;
            return true;
        }
        return false;
    }
};

// The art is square, so one artSize gives both dimensions. The sliced drawing lets a small picture
// frame rectangles of many sizes.
void DrawThirds(uint32_t frameId, const FrameRect& r, uint32_t fileId, uint32_t artSize, uint32_t texOp, uint32_t flags,
                uint32_t layer) {
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    char16_t path[16];
    FileIdToPath(path, fileId);
    FrameSetContentArtSlicedThirds(frameId, rect, path, ImgDims{artSize, artSize}, texOp, flags, layer, nullptr);
}

} // namespace

int32_t StoreEditFilterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY && msg) {
        const uint32_t key = ((const FrameMsgKey*)msg)->key;
        // Returning here ends the key's journey, so neither the instance nor the controls below it
        // get the character.
        if (key == u'<' || key == u'>')
            return 0;
    }
    return UiCtlInstance<CStoreEditFilter>(hdr, msg, result);
}

int32_t StorePriceTextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CStorePriceText>(hdr, msg, result);
}

int32_t StorePanelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        FrameMsgPaint* paint = (FrameMsgPaint*)msg;
        if (paint->layers & 1) {
            // The decoration reaches past the frame: its shadow hangs below it.
            FrameRect& r = paint->frameRect;
            // r refers to the message itself, so the default procedure below also receives the
            // enlarged rectangle. A 100 x 100 frame at 0, 0 becomes -13, -26 to 111, 116.
            r = FrameRect{r.left - 13, r.bottom - 26, r.right + 11, r.top + 16};
            if (paint->layers & 2)
                DrawThirds(hdr->frameId, r, (hdr->flags & 1) ? kPanelArtMarked : kPanelArt, 128, 7, 0, 1);
        }
    } else if (hdr->msgId == FRAME_MSG_GET_BORDER) {
        // The border is the same on all four sides. It is answered here and does not reach the
        // default procedure.
        if (result)
            *(FrameRect*)result = FrameRect{kPanelBorder, kPanelBorder, kPanelBorder, kPanelBorder};
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t StoreHoverProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT && msg) {
        const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
        // 0x20 is the bit of layer 5, the layer passed to DrawThirds. The highlight is drawn just
        // while the mouse is over the frame and reaches 4 units past each edge.
        if ((paint->layers & 0x20) && FrameHasMouseFocus(hdr->frameId)) {
            const FrameRect& r = paint->frameRect;
            DrawThirds(hdr->frameId,
                       FrameRect{r.left - kHoverGrow, r.bottom - kHoverGrow, r.right + kHoverGrow, r.top + kHoverGrow},
                       kHoverArt, 32, 14, 26, 5);
        }
    } else if (hdr->msgId == FRAME_MSG_MOUSE_HOVER && hdr->frameId) {
        // Repainting on a hover change is what makes the highlight appear and go away.
        FrameInvalidateContent(hdr->frameId);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
