// CtlTextBtn: a text that behaves like a button (a link): a click by the left button or
// by Enter, Space or keypad Enter while it has the focus, drawn in its colour, or in its
// hover colour while the pointer is over it.
//
// Its text follows the controls' text store: only the latest text set is ever shown, so
// plain text set while a decode is pending is not replaced when the decode lands. The
// model kind keeps the text models of its last paint and no others, so its colour can
// change at once and repaints never pile models up.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <cstring>

namespace {

// Set by a click key or the left button going down, cleared by the release or by dragging out with
// the button held. Outside the click-on-press style, a key or mouse release clicks only while this
// bit is set.
constexpr uint32_t STATE_PUSHED = 0x1;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t LEFT_BUTTON = 0;
constexpr uint32_t CURSOR_LINK = 1;
enum : uint32_t {
    NOTIFY_CLICKED = FRAME_NOTIFY_EX,
    NOTIFY_HOVER = FRAME_NOTIFY_EX + 1,
    NOTIFY_DECODED = FRAME_NOTIFY_EX + 2,
};

// The record of one button: made on FRAME_MSG_CREATE, kept in the frame's param and deleted on
// FRAME_MSG_DESTROY.
struct CtlTextBtn {
    uint32_t state = 0;
    CtlTextStore text;
    uint32_t color = 0xFF64BEEB;
    uint32_t hoverColor = 0xFF78D2FF;
    uint32_t fontFlags = 0x100;
    // Open handles this record must close itself. They are filled only under
    // CTL_TEXTBTN_STYLE_MODEL, so for the plain kind the loops below do nothing.
    TArray<HGrModel> models{64};
    // Opaque white leaves the text as drawn until the owner picks a colour.
    uint32_t modelColor = 0xFFFFFFFF;

    // Closes each handle before the array forgets it. The array is left empty, so a second call
    // does nothing.
    void ReleaseModels() {
        for (HGrModel model : models)
            HandleClose(model);
        ArrayClear(&models);
    }
    // With no models kept, the colour just waits in modelColor until Paint applies it.
    void ColorModels() {
        for (HGrModel model : models)
            GrModelSetColor(model, &modelColor);
    }
};

// Key down and key release share this test, so the key that sets the pushed bit can also clear it.
bool IsClickKey(uint32_t key) {
    return key == 20 || key == 21 || key == 105;
}

// The param reaches the parent as the notification's last argument: the mouse flag for a click on
// mouse press, 0 for the others.
void Clicked(uint32_t frameId, uintptr_t param) {
    FrameNotifyParent(frameId, NOTIFY_CLICKED, nullptr, (void*)param);
}

// Pass resize when the text or its font changes; a new colour leaves the measured size as it was.
void Changed(uint32_t frameId, bool resize) {
    FrameInvalidateContent(frameId);
    if (resize)
        FrameRequestResize(frameId);
}

void Paint(uint32_t frameId, uint32_t styles, CtlTextBtn* btn, const FrameMsgPaint* paint) {
    // Text may be added only while its layer is rebuilt; a rebuild of other layers alone
    // leaves the shown text, and the kept models with it, in place.
    if (!(paint->layers & (1u << TEXT_LAYER)))
        return;
    const bool keep = styles & CTL_TEXTBTN_STYLE_MODEL;
    // Released before the text is looked up, so a button that has lost its text doesn't hold on to
    // old models either.
    if (keep)
        btn->ReleaseModels();
    const char16_t* decoded = btn->text.Decoded();
    if (!decoded)
        return;
    // The colour is chosen only at paint time, which is why a hover message has to invalidate the
    // content.
    const uint32_t color = FrameHasMouseFocus(frameId) ? btn->hoverColor : btn->color;
    FrameSetContentText(frameId, decoded, 0xFFFFFFFF, paint->frameRect, FRAME_TEXT_CENTER_V, FRAME_TEXT_STYLE_DEFAULT,
                        btn->fontFlags, color, nullptr, keep ? &btn->models : nullptr, TEXT_LAYER);
    // The models were just built, so the owner's colour has to be put on them again after each
    // paint.
    if (keep)
        btn->ColorModels();
}

// Counts characters without the terminator; 0 while nothing is decoded.
uint32_t DecodedLength(const CtlTextBtn* btn) {
    const char16_t* decoded = btn->text.Decoded();
    return decoded ? StrLen(decoded) : 0;
}

// Only these messages look for the record. The rest go to the default procedure without it.
bool IsOwnMessage(uint32_t msgId) {
    switch (msgId) {
        case FRAME_MSG_PAINT:
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_KEY_RELEASE:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_CALC_SIZE:
        case FRAME_MSG_TEXT_DECODED:
        case FRAME_MSG_LANGUAGE:
            return true;
        default:
            return msgId >= 70 && msgId <= 80;
    }
}

} // namespace

// Works in two stages: the first switch handles messages that need no record or that make or
// delete it, the second those that work on it. Cases that break out of the second still reach
// FrameDefProc.
int32_t CtlTextBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    const uint32_t styles = hdr->styles;
    const bool onPress = styles & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            CtlTextBtn* btn = new CtlTextBtn();
            *hdr->param = btn;
            // msg holds the address of the text pointer, not the text itself, hence the extra
            // dereference.
            btn->text.SetCoded(frameId, *(const char16_t* const*)msg, 0);
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            FrameSetCursor(frameId, CURSOR_LINK);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            if (CtlTextBtn* btn = CtlRecordTake<CtlTextBtn>(hdr, "obj")) {
                // Deleting the record would not close the model handles, so they are closed first.
                btn->ReleaseModels();
                delete btn;
            }
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_FOCUS:
            FrameInvalidateContent(frameId);
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_MOUSE_HOVER:
            FrameInvalidateContent(frameId);
            FrameNotifyParent(frameId, NOTIFY_HOVER, msg, nullptr);
            // The parent may destroy the button in answer to the notification, so the frame is
            // checked before it is used again.
            return FrameIsValid(frameId) ? FrameDefProc(hdr, msg, result) : 0;
        case FRAME_MSG_TEXT_STYLE:
            Changed(frameId, true);
            return FrameDefProc(hdr, msg, result);
        default:
            break;
    }
    CtlTextBtn* btn = IsOwnMessage(hdr->msgId) ? CtlRecord<CtlTextBtn>(hdr, "obj") : nullptr;
    if (!btn)
        return FrameDefProc(hdr, msg, result);

    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            Paint(frameId, styles, btn, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (!msg || !IsClickKey(((const FrameMsgKey*)msg)->key))
                break;
            // The bit is set before the click goes out, and the record is not touched after it.
            btn->state |= STATE_PUSHED;
            if (onPress)
                Clicked(frameId, 0);
            return 1; // the click keys stop here
        case FRAME_MSG_KEY_RELEASE:
            // A release without a press seen here does nothing, for example when Enter went down
            // while another frame had the focus.
            if (msg && IsClickKey(((const FrameMsgKey*)msg)->key) && (btn->state & STATE_PUSHED)) {
                btn->state &= ~STATE_PUSHED;
                if (!onPress)
                    Clicked(frameId, 0);
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse->button != LEFT_BUTTON)
                break;
            btn->state |= STATE_PUSHED;
            if (onPress)
                Clicked(frameId, mouse->flag);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Dragging out disarms the click and dragging back in arms it again: press, leave and
            // release gives no click; press, leave, return and release gives one.
            if (mouse->buttonState & 0x1)
                btn->state = mouse->inside ? btn->state | STATE_PUSHED : btn->state & ~STATE_PUSHED;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse->button != LEFT_BUTTON || !(btn->state & STATE_PUSHED))
                break;
            btn->state &= ~STATE_PUSHED;
            // The pointer is tested again here, as the pushed bit only tells where it was at the
            // last press or move.
            if (mouse->inside && !onPress)
                Clicked(frameId, 0);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            FrameVec2 answer = {0, 0};
            // Without decoded text the answer stays 0 by 0; the resize requested when a decode is
            // accepted corrects it.
            if (const char16_t* decoded = btn->text.Decoded())
                FrameMeasureText(&answer, frameId, decoded, 0xFFFFFFFF,
                                 FrameRect{0, 0, size->maxDims.x, size->maxDims.y}, 0, btn->fontFlags);
            if (size->answer)
                *size->answer = answer;
            break;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            // A refused decode causes no repaint, no resize and no notice to the parent.
            if (!btn->text.Accept(decoded))
                break;
            Changed(frameId, true);
            FrameNotifyParent(frameId, NOTIFY_DECODED, (void*)(uintptr_t)decoded->slot, nullptr);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_LANGUAGE:
            // Nothing is invalidated here; the repaint comes with the FRAME_MSG_TEXT_DECODED of
            // the new decode.
            btn->text.Redecode(frameId, ((const FrameMsgLanguage*)msg)->flag);
            break;
        case 70:
            // A click asked for by message is dropped while the user holds the button pushed.
            if (!(btn->state & STATE_PUSHED))
                Clicked(frameId, 0);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case 71:
        case 72:
            ASSERTMSG(msg, "color");
            if (msg)
                *(uint32_t*)msg = hdr->msgId == 71 ? btn->color : btn->hoverColor;
            break;
        case 73: {
            const CtlTextBtnText* out = (const CtlTextBtnText*)msg;
            ASSERTMSG(out && out->text, "text");
            // Zero maxChars must leave here, since maxChars - 1 would wrap to the largest unsigned
            // value and lift the limit on the copy.
            if (!out || !out->text || !out->maxChars)
                break;
            // maxChars includes the terminator: with room for 8 and a text of 20, 7 characters are
            // copied and the 0 goes to index 7.
            const uint32_t chars = std::min(DecodedLength(btn), out->maxChars - 1);
            // With no decoded text the source pointer is null, so the copy is skipped and only the
            // terminator is written.
            if (chars)
                memcpy(out->text, btn->text.Decoded(), chars * sizeof(char16_t));
            out->text[chars] = 0;
            break;
        }
        case 74:
            ASSERTMSG(msg, "textLen");
            if (msg)
                *(uint32_t*)msg = DecodedLength(btn);
            break;
        case 75:
        case 77:
            ASSERTMSG(msg, "color");
            if (msg) {
                (hdr->msgId == 75 ? btn->color : btn->hoverColor) = *(const uint32_t*)msg;
                Changed(frameId, false);
            }
            break;
        case 76:
            ASSERTMSG(msg, "fontFlags");
            if (msg) {
                btn->fontFlags = *(const uint32_t*)msg;
                Changed(frameId, true);
            }
            break;
        case 78:
            ASSERTMSG(msg, "color");
            if (msg) {
                btn->modelColor = *(const uint32_t*)msg;
                // The kept models are recoloured in place, so no repaint is needed.
                btn->ColorModels();
            }
            break;
        case 79:
            ASSERTMSG(msg && *(const char16_t* const*)msg, "codedText");
            if (msg && *(const char16_t* const*)msg) {
                btn->text.SetCoded(frameId, *(const char16_t* const*)msg, 0);
                Changed(frameId, true);
            }
            break;
        case 80: {
            const CtlTextBtnText* in = (const CtlTextBtnText*)msg;
            ASSERTMSG(in && in->text, "text");
            if (!in || !in->text)
                break;
            // Here maxChars does not count a terminator: "Continue" with a limit of 4 becomes
            // "Cont". The text must still be terminated, because StrLen reads it before the limit
            // applies.
            const uint32_t chars = std::min(StrLen(in->text), in->maxChars);
            TArray<char16_t> plain;
            ArrayAppend(&plain, in->text, chars);
            // Only the characters were appended, so the terminator is added by hand.
            ArrayAdd(&plain, u'\0');
            btn->text.SetPlain(plain.Data());
            Changed(frameId, true);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

void CtlTextBtnGetText(uint32_t frameId, char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    if (!text || !maxChars)
        return;
    text[0] = 0; // a frame that does not answer leaves an empty string
    CtlTextBtnText out = {text, maxChars};
    FrameSendMessage(frameId, 73, &out, nullptr);
}

void CtlTextBtnSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(codedText, "codedText");
    if (codedText)
        FrameSendMessage(frameId, 79, &codedText, nullptr);
}

void CtlTextBtnSetText(uint32_t frameId, const char16_t* text, uint32_t maxChars) {
    ASSERTMSG(text, "text");
    if (!text)
        return;
    // The cast is needed because the getter writes through the same struct; message 80 only reads
    // the text.
    CtlTextBtnText in = {(char16_t*)text, maxChars};
    FrameSendMessage(frameId, 80, &in, nullptr);
}

void CtlTextBtnSetFontFlags(uint32_t frameId, uint32_t fontFlags) {
    // Message 76 reads the flags through a pointer, so the address is sent, not the value.
    FrameSendMessage(frameId, 76, &fontFlags, nullptr);
}
