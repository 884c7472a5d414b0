// StoreBtn: the store's wizard buttons (next and previous), game buttons with a fixed
// label and the keys that click them. They only name their base, label and styles in
// the class query; the game button does the rest.
#include "Game/Ui/Store/Store.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

namespace {

constexpr uint32_t kStoreTextNext = 28;
constexpr uint32_t kStoreTextPrev = 27;
constexpr uint32_t kStoreTextCancel = 24;
constexpr uint32_t kStoreNextStyles = CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_NO_BOX;
constexpr uint32_t kStorePrevStyles = CTL_BTN_STYLE_CANCEL | CTL_BTN_STYLE_NO_BOX;

// The class query: the game button as base, the coded label as its create argument.
int32_t StoreBtnClass(const FrameMsgHdr* hdr, void* msg, void* result, uint32_t textId, uint32_t styles) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlBtnProc;
        *query->baseParam = (void*)TextMakeCoded(textId);
        if (query->styles)
            *query->styles |= styles;
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace

int32_t StoreBtnNextProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextNext, kStoreNextStyles);
}

int32_t StoreBtnPrevProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextPrev, kStorePrevStyles);
}

int32_t StoreBtnCancelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return StoreBtnClass(hdr, msg, result, kStoreTextCancel, kStorePrevStyles);
}
