// GmChatBtn: the chat window's state button: a game button whose face shows whether the
// window is closed (image 0) or open or typing (image 1). Its image list is its own,
// made on creation and closed on destruction.
#include "Game/Ui/Game/GmChat.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlBtn.h"

namespace GmChatBtnLocal {

constexpr uint32_t ART_STATE = 143014; // 64 x 64: two 40 x 32 faces
constexpr uint32_t LAYER_FACE = 5;
constexpr uint32_t PAINT_MODEL_LAYER = 0x20;
constexpr uint32_t MSG_STATE = 81;

struct Button {
    uint32_t state = GM_CHAT_STATE_UNSET;
    HFrameImageList images = nullptr;
};

} // namespace GmChatBtnLocal

using namespace GmChatBtnLocal;

int32_t GmChatBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlBtnProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    Button* b = hdr->param ? (Button*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (!hdr->param || b)
                break;
            b = new Button();
            *hdr->param = b;
            char16_t art[16];
            FileIdToPath(art, ART_STATE);
            b->images = FrameImageListCreateFromArt(2, 7, 18, ImgDims{40, 32}, ImgDims{64, 64}, art, 2);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (b) {
                *hdr->param = nullptr;
                HandleCloseSafe(b->images);
                delete b;
            }
            break;
        case FRAME_MSG_CONTENT:
        case FRAME_MSG_GET_BORDER:
            return 1; // the face is the image alone
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (b && paint && (paint->layers & PAINT_MODEL_LAYER) && b->state != GM_CHAT_STATE_UNSET && b->images) {
                const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                                       paint->frameRect.top};
                FrameSetContentImage(hdr->frameId, rect, b->images, b->state == GM_CHAT_STATE_CLOSED ? 0 : 1,
                                     LAYER_FACE, nullptr);
            }
            break;
        }
        case MSG_STATE:
            if (b && b->state != (uint32_t)(uintptr_t)msg) {
                b->state = (uint32_t)(uintptr_t)msg;
                FrameInvalidateContent(hdr->frameId);
            }
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
