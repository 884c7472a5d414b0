// BkControls: the book's own buttons (the corner buttons and the small state button,
// drawn from image lists), the page picture, the book's scroll bar skin and the view
// that uses it, and the text classes that only fix a text style. The image lists live
// from the first use of their class to its end.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Composite/Composite.h"
#include "Game/Ui/Game/Book/BkLocal.h"

namespace {

// The frame procedures here settle some messages themselves and pass the rest to FrameDefProc;
// those built on another control name it in answer to FRAME_MSG_GET_CLASS. Image lists belong to a
// class, not to a frame: class registration fills the statics, drawing reads them and class
// unregistration closes them, so drawing has to fall between the two. The small button also keeps
// data per frame, held behind hdr->param from create to destroy. Which image a button shows is
// worked out by two functions without state, from values read afresh at each paint.
constexpr uint32_t LIST_FORMAT = 0, LIST_TEX_OP = 7, LIST_FLAGS = 18;
constexpr uint32_t ART_CORNER_CLOSE = 329767, ART_CORNER_TOC = 332772, ART_SMALL = 329741;
constexpr uint32_t ART_SCROLL_ARROWS = 329770, ART_SCROLL_THUMB = 329771, ART_SCROLL_TRACK = 329772;
// Five kinds with three state images each.
constexpr uint32_t SMALL_IMAGES = 15;
// Both are the first value past the real ones: states are 0 to 2 and kinds 0 to 4.
constexpr uint32_t SMALL_STATE_AUTO = 3, SMALL_KIND_MISSING = 5;

HFrameImageList s_imgListClose, s_imgListToc, s_imgList, s_btnImage;

// Art and image size must leave room for count images: 64 by 128 holds three of 64 by 36 (108 of
// 128 rows), 256 by 64 holds sixteen of 32 by 32, of which 15 are used. The caller owns the list
// and gives it back through CloseList.
HFrameImageList MakeList(uint32_t fileId, ImgDims image, ImgDims art, uint32_t count) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    return FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEX_OP, LIST_FLAGS, image, art, path, count);
}

// Clearing the variable matters as much as closing: the scroll bar's registration takes a non-null
// list as one that is still alive and would not make a new one.
void CloseList(HFrameImageList* list) {
    HandleCloseSafe(*list);
    *list = nullptr;
}

bool Pushed(uint32_t frameId) {
    return CtlQueryMsg73(frameId) != 0;
}

// What both image-list buttons answer alike: no background and no border of the base's
// (answered here, true), and a redraw when enabled or hovered.
bool ButtonCommon(const FrameMsgHdr* hdr) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT:
        case FRAME_MSG_GET_BORDER:
            return true;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_HOVER:
            // The image depends on the enabled and hover state, so the content must be drawn
            // again. Returning false lets the message travel on to the caller's own switch and
            // FrameDefProc.
            FrameInvalidateContent(hdr->frameId);
            return false;
        default:
            return false;
    }
}

// One per small button frame, allocated on create and freed on destroy by BkSmallButtonProc.
struct CSmallButton {
    // By default the image follows the button's own condition; a state message replaces that with
    // a fixed image.
    uint32_t state = SMALL_STATE_AUTO;
    // Until a kind is sent the button draws no image: even with state 0 the index is 0 + 3 * 5 =
    // 15, one past the last.
    uint32_t kind = SMALL_KIND_MISSING;
};

// The style is a template argument because a frame procedure's signature has no place for it; each
// style thus becomes a procedure of its own.
template <int32_t Style>
int32_t TextStyleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetTextStyle(hdr->frameId, Style);
    return FrameDefProc(hdr, msg, result);
}

// The picture's texture extent and size for a size mode; all zero for another mode.
void PictureShape(uint32_t sizeMode, CtlImgImage* image) {
    // The structure is written only for modes 0 and 1, so the caller has to pass it zeroed for the
    // other modes to come out as zero.
    if (sizeMode == 0) {
        image->texSize = FrameVec2{1, 1};
        image->dims = FrameVec2{64, 64};
    } else if (sizeMode == 1) {
        // The picture covers part of its texture: 240 / 256 = 0.9375 and 330 / 512 = 0.64453125.
        image->texSize = FrameVec2{0.9375f, 0.64453125f};
        image->dims = FrameVec2{240, 330};
    }
}

// Loads the texture, wraps it in a material and sends that to child 0, the image frame made by
// BkPictureProc on create. If loading fails the message still goes out, with a null material but
// the dimensions of the size mode.
void ShowPicture(uint32_t frameId, const BkPictureRecord* record) {
    const uint32_t image = FrameGetChild(frameId, 0);
    if (!image)
        return;
    HGrTexture texture = nullptr;
    if (record->fromFile) {
        char16_t path[8];
        FileIdToPath(path, record->fileId);
        // A dimmed picture asks for one more flag bit, 0x40; its colours are adjusted below,
        // before the material is made.
        texture = GrTextureCreateFromFile(path, record->dim ? 0x70 : 0x30);
    } else {
        texture = CpsLoadUiTextureUndyed(record->fileId, 0);
    }
    CtlImgImage shown = {};
    if (texture) {
        if (record->dim)
            GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
        // GrMaterialCreate takes these by address, as arrays that run parallel to the textures,
        // here with one entry each.
        const uint32_t op = 7, layer = 0x192;
        shown.material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 0x3E0, 0);
    }
    PictureShape(record->sizeMode, &shown);
    FrameSendMessage(image, 72, &shown, nullptr);
    // The texture and the material were created in this function, so both handles are released
    // here once the message has been sent.
    HandleCloseSafe(shown.material);
    HandleCloseSafe(texture);
}

} // namespace

// Gives 0 to 2, matching the three images of each corner list. Disabled and pushed share image 2
// and win over hover: enabled, pushed and hovered gives 2.
uint32_t BkCornerButtonImage(bool enabled, bool pushed, bool hovered) {
    return !enabled || pushed ? 2 : hovered ? 1 : 0;
}

// Images lie in groups of three per kind, with the state as offset: kind 4 with state 2 gives 2 +
// 12 = 14, the last one. Beyond that the answer is -1, which the caller must take as nothing to
// draw.
int32_t BkSmallButtonImage(uint32_t state, uint32_t kind, bool enabled, bool pushed, bool hovered) {
    if (state == SMALL_STATE_AUTO)
        state = !enabled || pushed ? 2 : hovered ? 1 : 0;
    // The sum is 64 bits wide because kind comes unchecked from a message: in 32 bits, 3 *
    // 0x55555556 would wrap to 2 and pass for a valid image.
    const uint64_t image = (uint64_t)state + 3ull * kind;
    return image >= SMALL_IMAGES ? -1 : (int32_t)image;
}

// A frame around a single image child: the picture record goes to the child, and both size
// messages are worked out on it.
int32_t BkPictureProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t image = FrameCreate(frameId, 0x380, 0, CtlImgProc, nullptr, nullptr);
            FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            break;
        }
        // Message 70 carries a BkPictureRecord; a null one leaves the current picture in place.
        case 70:
            if (msg)
                ShowPicture(frameId, (const BkPictureRecord*)msg);
            return 0;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                if (const uint32_t image = FrameGetChild(frameId, 0)) {
                    // Zero offsets and filling on both axes make the child cover the whole new
                    // size of this frame.
                    FrameRect margins = {0, 0, size->width, size->height};
                    FrameMarginsParams params = {};
                    FrameSetMargins(image, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
                }
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                if (const uint32_t image = FrameGetChild(frameId, 0)) {
                    // Here the child is anchored left and top instead of filling, so occupied
                    // reports the room it takes within maxDims, and that becomes this frame's
                    // size. Without a child or an answer slot, FrameDefProc decides.
                    FrameRect margins = {0, 0, calc->maxDims.x, calc->maxDims.y};
                    FrameVec2 occupied = {0, 0};
                    FrameMarginsParams params = {};
                    FrameCalcMargins(image, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins, &occupied, &params);
                    *calc->answer = occupied;
                    return 1;
                }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// One procedure serves both corners; the frame's style bit picks the list at paint time. Class
// messages are handled before the frame id is tested, because they concern the class and need no
// frame.
int32_t BkCornerButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            s_imgListClose = MakeList(ART_CORNER_CLOSE, ImgDims{64, 36}, ImgDims{64, 128}, 3);
            s_imgListToc = MakeList(ART_CORNER_TOC, ImgDims{64, 36}, ImgDims{64, 128}, 3);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_imgListClose);
            CloseList(&s_imgListToc);
            return 0;
        default:
            break;
    }
    if (!frameId)
        return 0;
    if (ButtonCommon(hdr))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            // Only layer bit 0 is drawn here. The paint message goes on to FrameDefProc whether or
            // not an image was set.
            if (!paint || !(paint->layers & 1))
                break;
            const HFrameImageList list = (hdr->styles & BK_CORNER_STYLE_CLOSE) ? s_imgListClose : s_imgListToc;
            const uint32_t image =
                BkCornerButtonImage(FrameIsEnabled(frameId), Pushed(frameId), FrameHasMouseFocus(frameId));
            const FrameRect& r = paint->frameRect;
            // FrameSetContentImage wants left, bottom, right, top, so the edges are put in that
            // order by name.
            const float rect[4] = {r.left, r.bottom, r.right, r.top};
            FrameSetContentImage(frameId, rect, list, image, 0, nullptr);
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            // The same size as one list image, so a frame that gets it shows the art unscaled.
            if (BkAnswerSize(msg, FrameVec2{64, 36}))
                return 1;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkSmallButtonProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            s_imgList = MakeList(ART_SMALL, ImgDims{32, 32}, ImgDims{256, 64}, SMALL_IMAGES);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_imgList);
            return 0;
        default:
            break;
    }
    // The slot behind hdr->param is read below for every remaining message, so without one there
    // is nothing to work on.
    if (!frameId || !hdr->param)
        return 0;
    if (ButtonCommon(hdr))
        return 0;
    CSmallButton* button = (CSmallButton*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // A slot that is already filled keeps its data, so state and kind are not lost and
            // nothing leaks.
            if (!button)
                *hdr->param = new CSmallButton();
            break;
        case FRAME_MSG_DESTROY:
            // The emptied slot makes the null checks in the other cases hold for a message that
            // comes after destroy.
            delete button;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!paint || !(paint->layers & 1) || !button)
                break;
            const int32_t image = BkSmallButtonImage(button->state, button->kind, FrameIsEnabled(frameId),
                                                     Pushed(frameId), FrameHasMouseFocus(frameId));
            if (image < 0)
                break;
            const FrameRect& r = paint->frameRect;
            // The art hangs over the frame: y grows upwards, so lowering bottom and raising top
            // enlarges it. A 22 by 22 frame draws into 22 + 5 + 6 = 33 units each way.
            const float rect[4] = {r.left - 5, r.bottom - 6, r.right + 6, r.top + 5};
            FrameSetContentImage(frameId, rect, s_imgList, (uint32_t)image, 0, nullptr);
            break;
        }
        // The number travels in the msg pointer itself, which must not be dereferenced. Any value
        // is stored; BkSmallButtonImage sorts out an index past the end when painting.
        case BK_SMALL_MSG_STATE:
        case BK_SMALL_MSG_KIND:
            if (button) {
                (hdr->msgId == BK_SMALL_MSG_STATE ? button->state : button->kind) = (uint32_t)(uintptr_t)msg;
                FrameInvalidateContent(frameId);
            }
            return 0;
        // A new button, kind 5 and state 3, answers 0x30005. The halves stay apart only while kind
        // is below 65536; -1 means there is no button data.
        case BK_SMALL_MSG_QUERY:
            // Answer: kind in the low half, state in the high half.
            return button ? (int32_t)(button->kind | button->state << 16) : -1;
        case FRAME_MSG_CALC_SIZE:
            if (BkAnswerSize(msg, FrameVec2{22, 22}))
                return 1;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Skins the base scroll bar by drawing its elements one by one on request; elements not listed
// here are left to FrameDefProc.
int32_t BkScrollBarProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlScrollProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            ASSERTMSG(!s_btnImage, "!s_btnImage");
            // Registering again while the list is alive keeps it, since overwriting the handle
            // would lose it unclosed.
            if (!s_btnImage)
                s_btnImage = MakeList(ART_SCROLL_ARROWS, ImgDims{16, 16}, ImgDims{64, 16}, 4);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            CloseList(&s_btnImage);
            return 0;
        default:
            break;
    }
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            if (!content)
                return 0;
            // 1 means the forward arrow is held down and 2 the back arrow. The list holds back,
            // forward, back pressed, forward pressed, so a held forward arrow shows image 3.
            const uint32_t pressed = CtlQueryMsg71(frameId);
            char16_t path[8];
            switch (content->kind) {
                case CTL_SCROLL_ELEMENT_FORWARD_ARROW:
                    FrameSetContentImage(frameId, content->rect, s_btnImage, pressed == 1 ? 3 : 1, content->layer,
                                         content->modelOut);
                    return 0;
                case CTL_SCROLL_ELEMENT_BACK_ARROW:
                    FrameSetContentImage(frameId, content->rect, s_btnImage, pressed == 2 ? 2 : 0, content->layer,
                                         content->modelOut);
                    return 0;
                case 4: // the thumb
                    FileIdToPath(path, ART_SCROLL_THUMB);
                    FrameSetContentArt(frameId, content->rect, path, ImgDims{16, 16}, FrameVec2{0, 0},
                                       FrameVec2{16, 16}, 7, 0, content->layer, content->modelOut);
                    return 0;
                case 3: // the track
                    FileIdToPath(path, ART_SCROLL_TRACK);
                    FrameSetContentArtSlicedThirds(frameId, content->rect, path, ImgDims{16, 16}, 7, 0,
                                                   content->layer, content->modelOut);
                    return 0;
                default:
                    break;
            }
            break;
        }
        // Message numbers from 70 up have a meaning per class: here 70 asks for the art's size,
        // while BkPictureProc receives a picture by it.
        case 70:
            if (result)
                *(CtlScrollArt*)result = CtlScrollArt{16, 16};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkViewProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlViewProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    // The view asks by this message which procedure its scroll bar should use; the answer is
    // written to result.
    if (hdr->msgId == 0x7FFFFFFD) {
        if (result)
            *(FrameProc*)result = BkScrollBarProc;
        return 0;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t BkText12Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return TextStyleProc<12>(hdr, msg, result);
}

int32_t BkText13Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return TextStyleProc<13>(hdr, msg, result);
}

int32_t BkText14Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return TextStyleProc<14>(hdr, msg, result);
}

// Stands apart from TextStyleProc because its base is CtlTextMlProc and it sets mouse flags as
// well, though the style is 12 as in BkText12Proc.
int32_t BkTextMlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = CtlTextMlProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetTextStyle(hdr->frameId, 12);
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
    }
    return FrameDefProc(hdr, msg, result);
}
