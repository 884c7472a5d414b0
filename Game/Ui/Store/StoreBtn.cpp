// StoreBtn: the store frame's small controls: the wizard buttons (next, previous,
// cancel and purchase), game buttons with a fixed label and the keys that click them,
// which only name their base, label and styles in the class query (the game button does
// the rest); the warning text; the top bar; and the store logo.
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

namespace {

constexpr uint32_t kStoreTextNext = 28;
constexpr uint32_t kStoreTextPrev = 27;
constexpr uint32_t kStoreTextCancel = 24;
constexpr uint32_t kStoreTextPurchase = 37736;
constexpr uint32_t kStoreTextWarning = 40542;
constexpr uint32_t kStoreTextLogo = 33141;
// Shared by the next and purchase buttons, so Enter clicks either of them.
constexpr uint32_t kStoreNextStyles = CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_NO_BOX;
// Shared by the previous and cancel buttons, so Escape clicks either of them.
constexpr uint32_t kStorePrevStyles = CTL_BTN_STYLE_CANCEL | CTL_BTN_STYLE_NO_BOX;

// The class query: the game button as base, the coded label as its create argument.
int32_t StoreBtnClass(const FrameMsgHdr* hdr, void* msg, void* result, uint32_t textId, uint32_t styles,
                      FrameProc base = UiCtlBtnProc) {
    // This is tested before the frame id, because a class query has to be answered even when no
    // frame is given.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = base;
        *query->baseParam = (void*)TextMakeCoded(textId);
        // The styles pointer is optional. The bits are added with OR so that styles already chosen
        // by whoever creates the button survive.
        if (query->styles)
            *query->styles |= styles;
        return 0;
    }
    // Any message other than the class query needs a frame; without one the answer is 0.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

constexpr uint32_t kTopBarArt = 200563;
constexpr uint32_t kLogoArt = 134737;
constexpr uint32_t kLogoTextStyles = 0x4300;
constexpr int32_t kLogoTextStyle = 7;
constexpr uint32_t kLogoTextColor = 0xffffffff;
constexpr uint32_t kLogoFontSize = 64;

// The whole art file stretched over the frame's rectangle in one content layer.
void PaintArt(uint32_t frameId, const FrameMsgPaint* paint, uint32_t fileId, ImgDims dims, uint32_t layer) {
    // The layer number is also its bit in the paint mask: layer 0 is tested with 1 and layer 1
    // with 2. A paint for other layers leaves the content alone.
    if (!paint || !(paint->layers & (1u << layer)))
        return;
    const FrameRect& r = paint->frameRect;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    char16_t path[16];
    FileIdToPath(path, fileId);
    // The source rectangle runs from 0, 0 to the full dims, so dims must match the art's size for
    // the whole picture to show.
    FrameSetContentArt(frameId, rect, path, dims, FrameVec2{0, 0}, FrameVec2{(float)dims.x, (float)dims.y}, 7,
                       18, layer, nullptr);
}

} // namespace

int32_t StoreBtnNextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextNext, kStoreNextStyles);
}

int32_t StoreBtnPrevProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextPrev, kStorePrevStyles);
}

// Cancel differs from the previous button in its label alone.
int32_t StoreBtnCancelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextCancel, kStorePrevStyles);
}

int32_t StoreBtnPurchaseProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextPurchase, kStoreNextStyles);
}

// The warning goes through the same class query, but names the plain text control as its base and
// adds no styles, so it is a label and not a button.
int32_t StoreWarningProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextWarning, 0, CtlTextProc);
}

int32_t StoreTopBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // The bar is painted first and the message then still goes to the default procedure, as in the
    // logo.
    if (hdr->msgId == FRAME_MSG_PAINT)
        PaintArt(hdr->frameId, (const FrameMsgPaint*)msg, kTopBarArt, ImgDims{256, 8}, 0);
    return FrameDefProc(hdr, msg, result);
}

// The logo is a picture in layer 1 with a text child over the whole frame, and it also acts as a
// button.
int32_t StoreLogoProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (const uint32_t text = FrameCreate(frameId, kLogoTextStyles, 0, CtlTextProc,
                                                  (void*)TextMakeCoded(kStoreTextLogo), nullptr)) {
                FrameSetTextStyle(text, kLogoTextStyle);
                // Message 74 carries the colour and 75 the font size. Both travel by value in the
                // message pointer, so nothing must dereference it.
                FrameSendMessage(text, 74, (void*)(uintptr_t)kLogoTextColor, nullptr);
                FrameSendMessage(text, 75, (void*)(uintptr_t)kLogoFontSize, nullptr);
            }
            break;
        case FRAME_MSG_PAINT:
            PaintArt(frameId, (const FrameMsgPaint*)msg, kLogoArt, ImgDims{512, 128}, 1);
            break;
        case FRAME_MSG_SIZE:
            // The text follows every size change and fills the frame. A frame whose text could not
            // be created skips this.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t text = FrameGetChild(frameId, 0))
                    FrameMove(text, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            break;
        case FRAME_MSG_MOUSE_DOWN:
            // Button 0 alone counts as a click. The parent gets 6, the same code that the wizard
            // buttons send, so it can handle both alike.
            if (msg && ((const FrameMsgMouse*)msg)->button == 0) {
                FrameNotifyParent(frameId, 6, nullptr, nullptr);
                StorePlayClick();
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
