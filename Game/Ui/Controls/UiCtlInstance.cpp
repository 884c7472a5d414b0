// UiCtlInstance: STAND-IN for the controls module's dispatcher of controller slots (see
// UiCtlInstance.h).
#include "Game/Ui/Controls/UiCtlInstance.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

CUiFrame* UiCtlInstanceFromHdr(const FrameMsgHdr* hdr) {
    if (!hdr->param) {
        ErrAssertFailed("hdr.param", __FILE__, __LINE__);
        return nullptr;
    }
    CUiFrame* ptr = static_cast<CUiFrame*>(*hdr->param);
    if (!ptr) {
        ErrAssertFailed("ptr", __FILE__, __LINE__);
        return nullptr;
    }
    return ptr;
}

bool UiCtlInstanceSlotFree(const FrameMsgHdr* hdr) {
    if (*hdr->param) {
        ErrAssertFailed("!*hdr.param", __FILE__, __LINE__);
        return false;
    }
    return true;
}

int32_t CUiFrame::UiCtlInstanceDispatch(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_UPDATE:
            OnUpdate(msg);
            break;
        case FRAME_MSG_TICK:
            OnTick(msg);
            break;
        case FRAME_MSG_CONTENT:
            OnContent(msg);
            break;
        case FRAME_MSG_KEY:
            OnKey(msg);
            break;
        case FRAME_MSG_CLOSE:
            OnClose(result);
            break;
        case FRAME_MSG_PAINT:
            OnPaint(msg);
            break;
        case FRAME_MSG_CREATE:
            OnCreate(msg);
            break;
        case FRAME_MSG_DESTROY:
            OnDestroy();
            break;
        case FRAME_MSG_ENABLE:
            OnEnable(msg);
            break;
        case FRAME_MSG_GET_BORDER:
            OnGetBorder(result);
            break;
        case FRAME_MSG_KEY_COMMAND:
            OnKeyCommand(msg);
            break;
        case FRAME_MSG_KEY_REMAP:
            OnKeyRemap();
            break;
        case FRAME_MSG_LANGUAGE:
            OnLanguage(msg);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            OnMouseDown(msg);
            break;
        case FRAME_MSG_MOUSE_HOVER:
            OnMouseHover(msg);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            OnMouseMove(msg);
            break;
        case FRAME_MSG_MOUSE_UP:
            OnMouseUp(msg);
            break;
        case FRAME_MSG_SERVER:
            OnServerMessage(msg);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(msg);
            break;
        case FRAME_MSG_NOTIFY_SELF:
            OnNotifySelf(msg, result);
            break;
        case FRAME_MSG_MOVE:
            OnPlaced(msg);
            break;
        case FRAME_MSG_RENDERED:
            OnRendered(msg);
            break;
        case FRAME_MSG_VIEWPORT:
            OnViewport(msg);
            break;
        case FRAME_MSG_SHOW:
            OnShow(msg);
            break;
        case FRAME_MSG_SIZE:
            OnSize(msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            OnCalcSize(msg);
            break;
        case FRAME_MSG_TEXT_DECODED:
            OnTextDecoded(msg);
            break;
        case FRAME_MSG_TIMER:
            OnTimer(msg);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
