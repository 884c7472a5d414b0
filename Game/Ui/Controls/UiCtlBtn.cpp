// UiCtlBtn: the game's look of the engine button (see UiCtlBtn.h).
#include "Game/Ui/Controls/UiCtlBtn.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Controls/UiCtlDlg.h"

#include <algorithm>

namespace {

// Puts the game's look on top of the engine button: UiCtlBtnProc names CtlBtnProc as its base,
// answers the paint, border, size and label messages, and passes the rest to FrameDefProc. The
// drawing helpers ask the frame for its checked and pushed state at each message, so nothing is
// kept per button; the rule functions turn that state into art ids, image numbers, borders and
// colours. The one shared object is the check image list, made at class registration or first
// paint and closed at unregistration. UiCtlBtnFrameProc wraps such a button in a tip panel and
// relays messages, notifications, enabling and size between the two.
constexpr uint32_t ART_OP = 7;
constexpr uint32_t GLOW_OP = 14;
constexpr uint32_t GLOW_MODEL_FLAG = 0x100000;
constexpr uint32_t LABEL_LAYER = 6;
constexpr uint32_t LABEL_TEXT_FLAG = 0x40;
constexpr uint32_t WHITE = 0xFFFFFFFF, GREY = 0xFFA0A0A0;

// Shared by the check boxes of the class; null until MakeCheckImages has run in the interactive
// context.
HFrameImageList s_btnCheckImageList;

// The answer starts at 0, so a frame that writes none to message 72 counts as unchecked. Pushed
// does the same with message 73.
bool Checked(uint32_t frameId) {
    uint32_t answer = 0;
    FrameSendMessage(frameId, 72, nullptr, &answer);
    return answer;
}

bool Pushed(uint32_t frameId) {
    uint32_t answer = 0;
    FrameSendMessage(frameId, 73, nullptr, &answer);
    return answer;
}

void DrawFace(const FrameMsgHdr* hdr, const FrameMsgContent* content) {
    const uint32_t frameId = hdr->frameId;
    // Checked and pushed share one look: a button that stays checked is drawn just like one held
    // down.
    const bool pressed = Checked(frameId) || Pushed(frameId);
    char16_t path[8];
    FileIdToPath(path, UiCtlBtnArt(hdr->flags & UI_BTN_FLAG_ALT_SKIN, !FrameIsEnabled(frameId), pressed, hdr->styles));
    FrameSetContentArtSlicedThirds(frameId, content->rect, path, ImgDims{32, 32}, ART_OP, 0, content->layer,
                                   content->modelOut);
    // Set after the face on the same layer, so the glow adds to whichever face was chosen. It
    // passes null for the model, which leaves content->modelOut to the face.
    if (FrameHasMouseFocus(frameId)) {
        FileIdToPath(path, UI_BTN_ART_GLOW);
        FrameSetContentArt(frameId, content->rect, path, ImgDims{32, 32}, FrameVec2{0, 0}, FrameVec2{32, 32}, GLOW_OP,
                           GLOW_MODEL_FLAG, content->layer, nullptr);
    }
}

// Image lists are graphics objects, made only where the graphics live (the interactive
// context); a class started elsewhere makes its list when it first paints there.
void MakeCheckImages() {
    // Returning at once when the list exists lets DrawCheck call this on each paint.
    if (s_btnCheckImageList || !PropIsInteractive())
        return;
    char16_t path[8];
    FileIdToPath(path, UI_BTN_ART_CHECK);
    // Six images of 21 x 21 in one row take 6 * 21 = 126 of the art's 128 texels. The count must
    // cover the numbers 0 to 5 that UiCtlBtnCheckImage returns.
    s_btnCheckImageList =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, 0, ImgDims{21, 21}, ImgDims{128, 32}, path, 6);
}

void DrawCheck(const FrameMsgHdr* hdr, const FrameMsgContent* content) {
    const uint32_t frameId = hdr->frameId;
    MakeCheckImages();
    // Without a list there is nothing to draw; the model slot is set to null so the caller does
    // not read an old value from it.
    if (!s_btnCheckImageList) {
        if (content->modelOut)
            *content->modelOut = nullptr;
        return;
    }
    const uint32_t image = UiCtlBtnCheckImage(Checked(frameId), Pushed(frameId), !FrameIsEnabled(frameId));
    FrameSetContentImage(frameId, content->rect, s_btnCheckImageList, image, content->layer, content->modelOut);
}

// The caller's font flags are kept and LABEL_TEXT_FLAG is added. text->extra is the dim word, of
// which UiCtlBtnLabelColor reads the lowest bit.
void DrawLabel(uint32_t frameId, const FrameMsgText* text) {
    if (!text || !text->text)
        return;
    const FrameRect rect = {text->rect[0], text->rect[1], text->rect[2], text->rect[3]};
    FrameSetContentText(frameId, text->text, text->maxChars, rect, text->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                        text->fontFlags | LABEL_TEXT_FLAG, UiCtlBtnLabelColor(!FrameIsEnabled(frameId), text->extra),
                        (FrameTextParams*)text->params, (TArray<HGrModel>*)text->models, LABEL_LAYER);
}

} // namespace

// The tests run in order of precedence: disabled hides pressed and emphasis, and the alternative
// skin hides emphasis. Example: normal skin, enabled, pressed, styles 0x4000 meets the mask
// 0x404000 and gives 195338.
uint32_t UiCtlBtnArt(bool altSkin, bool disabled, bool checkedOrPushed, uint32_t styles) {
    if (disabled)
        return altSkin ? 134707 : 134703;
    if (altSkin) // the emphasis has no art of its own in the alternative skin
        return checkedOrPushed ? 134708 : 134709;
    if (styles & UI_BTN_STYLE_EMPHASIS)
        return checkedOrPushed ? 195338 : 134702;
    return checkedOrPushed ? 134704 : 134705;
}

// A disabled box ignores pushed. Enabled states add up: checked and pushed is 2 + 1 = 3.
uint32_t UiCtlBtnCheckImage(bool checked, bool pushed, bool disabled) {
    if (disabled)
        return checked ? 4 : 5;
    return (checked ? 2 : 0) + (pushed ? 1 : 0);
}

// The press offset moves the content without resizing it, because opposite sides change by
// opposite amounts. Normal skin pressed: {10, 11, 10, 9} becomes {11, 10, 9, 10}, so left plus
// right and bottom plus top both stay 20.
FrameRect UiCtlBtnBorder(bool altSkin, bool checkedOrPushed) {
    FrameRect b = altSkin ? FrameRect{6, 5, 8, 6} : FrameRect{10, 11, 10, 9};
    if (checkedOrPushed) {
        const FrameRect d = altSkin ? FrameRect{0, -1, 0, 1} : FrameRect{1, -1, -1, 1};
        b = FrameRect{b.left + d.left, b.bottom + d.bottom, b.right + d.right, b.top + d.top};
    }
    return b;
}

// The 100 flag is tested first and wins when both are set: flags 0x06 and width 90 give 100, not
// 120.
float UiCtlBtnMinWidth(uint32_t flags, float width) {
    if (flags & UI_BTN_FLAG_MIN_100)
        return std::max(width, 100.0f);
    if (flags & UI_BTN_FLAG_MIN_120)
        return std::max(width, 120.0f);
    return width;
}

uint32_t UiCtlBtnLabelColor(bool disabled, uintptr_t dimWord) {
    return (disabled || (dimWord & 1)) ? GREY : WHITE;
}

int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTER:
            // The class must not be registered twice without an unregister between, or the list of
            // the first registration would still be here.
            ASSERTMSG(!s_btnCheckImageList, "!s_btnCheckImageList");
            MakeCheckImages();
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            if (s_btnCheckImageList)
                HandleClose(s_btnCheckImageList);
            // Clearing the handle lets a later registration pass its assertion and build a new
            // list.
            s_btnCheckImageList = nullptr;
            return 0;
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // A face without the skinned style falls through to the base class, while the check
            // image of kind 1 is drawn here whatever the style.
            if (content && content->kind == 0 && (hdr->styles & UI_BTN_STYLE_SKINNED)) {
                DrawFace(hdr, content);
                return 1;
            }
            if (content && content->kind == 1) {
                DrawCheck(hdr, content);
                return 1;
            }
            break;
        }
        case FRAME_MSG_GET_BORDER:
            // Without the skinned style the result is left as the caller set it.
            if (result && (hdr->styles & UI_BTN_STYLE_SKINNED))
                *(FrameRect*)result =
                    UiCtlBtnBorder(hdr->flags & UI_BTN_FLAG_ALT_SKIN, Checked(hdr->frameId) || Pushed(hdr->frameId));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // The base class measures first, since the minimum is applied to the width it writes
            // into calc->answer; the height stays as measured.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer)
                calc->answer->x = UiCtlBtnMinWidth(hdr->flags, calc->answer->x);
            return answer;
        }
        case 79:
            DrawLabel(hdr->frameId, (const FrameMsgText*)msg);
            return 0;
        case 80:
            if (result)
                *(CtlBtnCheckMetrics*)result = CtlBtnCheckMetrics{18, 18, 4};
            return 0;
        default:
            break;
    }
    // Class messages can come with no frame id, and then there is no frame to pass them on for.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the framed button ------------------------------------------------------------------------------

int32_t UiCtlBtnFrameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        *((FrameMsgGetClass*)msg)->baseProc = UiCtlTipProc;
        return 0;
    }
    if (!frameId)
        return 0;
    const uint32_t child = FrameGetChild(frameId, 0);
    // This comes before the switch so that control messages reach the button instead of the tip
    // panel's base class. With no button the answer is 0.
    if (hdr->msgId >= FRAME_MSG_EX)
        return child ? FrameSendMessage(child, hdr->msgId, msg, result) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The tip panel is set up by its base class before the button is added to it.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            void* createParam = msg ? *(void**)msg : nullptr;
            // The low 12 style bits are replaced and the higher ones handed down: 0x20300 becomes
            // 0x20280, which keeps the skinned style.
            const uint32_t btn =
                FrameCreate(frameId, (hdr->styles & ~0xFFFu) | 0x280, 0, UiCtlBtnProc, createParam, nullptr);
            if (btn)
                FrameSetClassFlags(btn, UiCtlBtnProc, UI_BTN_FLAG_ALT_SKIN, 0);
            return answer;
        }
        case FRAME_MSG_ENABLE: {
            // The message pointer is itself the flag here: non-null means enabled, and it is not
            // read through.
            const bool enabled = msg != nullptr;
            if (child) {
                FrameEnable(child, enabled);
                // Button and panel get the same mouse flags, 17 when enabled and all bits cleared
                // when disabled, so the panel does not go on taking the mouse for a disabled
                // button.
                FrameSetMouseFlags(child, enabled ? 17 : 0, enabled ? 0 : 0xFFFFFFFF);
            }
            FrameSetMouseFlags(frameId, enabled ? 17 : 0, enabled ? 0 : 0xFFFFFFFF);
            break;
        }
        case FRAME_MSG_GET_BORDER: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            // Each side of the tip panel's border is narrowed by 2, so the base class has to fill
            // in the result first.
            if (FrameRect* b = (FrameRect*)result)
                *b = FrameRect{b->left - 2, b->bottom - 2, b->right - 2, b->top - 2};
            return answer;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // Ids up to 5 stay with the base class. Higher ones are sent on under the panel's own
            // frame id, and the return of 0 keeps the base class from handling them too.
            if (notify && notify->childId == child && notify->notifyId > 5) {
                FrameNotifyParent(frameId, notify->notifyId, notify->notifyData, notify->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // The panel takes the button's fit size as it is, adding nothing for itself; without a
            // button the base class answers.
            if (calc && calc->answer && child) {
                *calc->answer = FrameCalcFitDims(child, calc->maxDims);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
