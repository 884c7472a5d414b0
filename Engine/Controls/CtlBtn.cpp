// CtlBtn: the push button, check box and radio button in one control.
//
// A click comes from the mouse (released over the button, or pressed with
// CTL_BTN_STYLE_CLICK_ON_PRESS), from a key the button registered, from the gamepad's
// enter action or from message 70; a disabled button ignores all of them. The button
// draws plainly by itself and asks itself for every piece (face, box, label, metrics),
// so a skin class above it takes over its looks without touching its behaviour.
//
// The mnemonic registration always follows the label that is shown: it is removed
// before the label changes and made again only from the text that replaced it.
#include "Engine/Controls/CtlLocal.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// Independent bits of CtlBtn::state: a checked box held down has 0x1 | 0x4 = 0x5.
enum : uint32_t {
    STATE_CHECKED = 0x1,
    STATE_BLINK = 0x2, // the label is hidden while set
    STATE_PUSHED = 0x4,
};
// Sent to the parent without data. For one click, the checked or unchecked notification goes out
// before the clicked one.
enum : uint32_t {
    NOTIFY_CLICKED = FRAME_NOTIFY_EX,
    NOTIFY_CHECKED = FRAME_NOTIFY_EX + 1,
    NOTIFY_UNCHECKED = FRAME_NOTIFY_EX + 2,
};
// Key codes share one number space with mnemonic characters. 9, 20, 21 and 105 lie outside the
// ranges of IsMnemonicChar, and a-z is folded to A-Z first, so a mnemonic cannot collide with
// these keys.
constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_SPACE = 21;
constexpr uint32_t KEY_PAD_ENTER = 105;
constexpr uint32_t MNEMONIC_ALT = FRAME_KEY_PREFERRED | FRAME_KEY_NEED_MOD0;
// Also bit numbers in paint and invalidation masks: layer 4 is 0x10, layer 6 is 0x40.
constexpr uint32_t ICON_LAYER = 4;
constexpr uint32_t LABEL_LAYER = 6;
constexpr uint32_t LEFT_BUTTON = 0;
constexpr uint32_t FACE_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t LABEL_FONT_FLAGS = 0x2;

// The button's record: made on FRAME_MSG_CREATE, kept through hdr->param and freed on
// FRAME_MSG_DESTROY. It owns its icon handle, a duplicate made by message 75.
struct CtlBtn {
    uint32_t state = 0;
    CtlTextStore label;
    HFrameImageList icon = nullptr;
    uint32_t iconIndex = 0;
    // 0 means not blinking; SetBlink and the timer case both test it.
    float blinkPeriod = 0;
    uint32_t mnemonic = 0; // the key registered for the shown label, 0: none
};

// Without a box, a check box or radio button keeps its click behaviour but is measured and painted
// like a push button.
bool HasBox(uint32_t styles) {
    return (styles & (CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_RADIO)) && !(styles & CTL_BTN_STYLE_NO_BOX);
}

// Letters of the scripts a label may mark, after a-z became A-Z.
bool IsMnemonicChar(char16_t c) {
    // Both ends are inclusive. The Latin ranges leave out 0xD7 and 0xF7, the multiplication and
    // division signs. The table is not sorted (0xAC00 comes before 0x3041), so the search has to
    // stay linear.
    static const struct {
        char16_t first, last;
    } s_ranges[] = {
        {u'0', u'9'},     {u'A', u'Z'},     {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x017F}, // Latin
        {0x0386, 0x03FF}, {0x0400, 0x04FF},                                                       // Greek, Cyrillic
        {0x1100, 0x11FF}, {0x3131, 0x318E}, {0xAC00, 0xD7A3},                                     // Hangul
        {0x3041, 0x30FF},                                                                         // kana
        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},                                     // CJK
        {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},                                                       // full width
    };
    for (const auto& r : s_ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The first underscore decides, even when a later one would mark a usable character. "Save _as"
// gives 'A' (65); "a__b" gives 0, because the character after the first underscore is another
// underscore.
uint32_t MnemonicOf(const char16_t* text) {
    if (!text)
        return 0;
    for (; *text; ++text)
        if (*text == u'_') {
            // An underscore at the end of the text reads the terminator here, which is in no range
            // and so gives 0.
            char16_t c = text[1];
            if (c >= u'a' && c <= u'z')
                c = (char16_t)(c - u'a' + u'A');
            return IsMnemonicChar(c) ? c : 0;
        }
    return 0;
}

// Works from the stored key, not from the label, so it removes the right key whatever the label
// holds by now. Clearing the field makes a second call do nothing.
void UnregisterMnemonic(uint32_t frameId, CtlBtn* btn) {
    if (!btn->mnemonic)
        return;
    // Same two flag sets as in RegisterMnemonic; the two functions have to change together.
    FrameUnregisterKey(frameId, btn->mnemonic, 0);
    FrameUnregisterKey(frameId, btn->mnemonic, MNEMONIC_ALT);
    btn->mnemonic = 0;
}

void RegisterMnemonic(uint32_t frameId, CtlBtn* btn) {
    UnregisterMnemonic(frameId, btn);
    // While a coded label waits for its decoded text there may be nothing to scan; MnemonicOf
    // takes null and answers 0.
    btn->mnemonic = MnemonicOf(btn->label.Decoded());
    if (!btn->mnemonic)
        return;
    FrameRegisterKey(frameId, btn->mnemonic, 0);
    FrameRegisterKey(frameId, btn->mnemonic, MNEMONIC_ALT);
}

// Runs once, at creation. IsRegisteredKey repeats these style tests, so a key added here needs a
// matching test there or its press is ignored.
void RegisterStyleKeys(uint32_t frameId, uint32_t styles) {
    if (styles & CTL_BTN_STYLE_ENTER) {
        FrameRegisterKey(frameId, KEY_ENTER, 0);
        FrameRegisterKey(frameId, KEY_PAD_ENTER, 0);
        FrameRegisterKey(frameId, KEY_SPACE, 0);
    }
    if (styles & CTL_BTN_STYLE_DEFAULT) {
        FrameRegisterKey(frameId, KEY_ENTER, FRAME_KEY_PREFERRED);
        FrameRegisterKey(frameId, KEY_PAD_ENTER, FRAME_KEY_PREFERRED);
        FrameRegisterKey(frameId, KEY_SPACE, 0);
    }
    if (styles & CTL_BTN_STYLE_CANCEL)
        FrameRegisterKey(frameId, KEY_ESCAPE, FRAME_KEY_PREFERRED);
}

bool IsRegisteredKey(uint32_t styles, const CtlBtn* btn, uint32_t key) {
    // The test for a nonzero mnemonic keeps key 0 from matching a button that has none.
    if (btn->mnemonic && key == btn->mnemonic)
        return true;
    if (key == KEY_ENTER || key == KEY_PAD_ENTER || key == KEY_SPACE)
        return styles & (CTL_BTN_STYLE_ENTER | CTL_BTN_STYLE_DEFAULT);
    return key == KEY_ESCAPE && (styles & CTL_BTN_STYLE_CANCEL);
}

void LookChanged(uint32_t frameId) {
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
}

// Redraws only the label's layer, but asks for a new size too, since NaturalSize measures the
// text.
void LabelChanged(uint32_t frameId) {
    FrameInvalidateContentLayers(frameId, 1u << LABEL_LAYER);
    FrameRequestResize(frameId);
}

// Returns whether the bit really changed. An unchanged bit causes no redraw, and Click uses the
// answer to keep a radio button that is already checked from announcing it again.
bool SetState(uint32_t frameId, CtlBtn* btn, uint32_t bit, bool on) {
    const uint32_t state = on ? btn->state | bit : btn->state & ~bit;
    if (state == btn->state)
        return false;
    btn->state = state;
    LookChanged(frameId);
    return true;
}

// The radio buttons of the group, back to and including the button that starts it and
// forward up to the one that starts the next; a sibling of another class ends the group.
void UncheckGroup(uint32_t frameId, uint32_t styles) {
    // Take siblings A (group), B, C, D (group), E. A click on C clears B, then A, and stops there;
    // going forward it stops at D without touching it. A click on A skips the backward walk, since
    // A starts the group. Buttons that are not radio buttons are passed over without ending the
    // group.
    const uint32_t parent = FrameGetParent(frameId);
    if (!(styles & CTL_BTN_STYLE_GROUP))
        for (uint32_t s = FrameGetRelative(parent, FRAME_REL_PREV, frameId); s;
             s = FrameGetRelative(parent, FRAME_REL_PREV, s)) {
            if (!FrameHasClass(s, CtlBtnProc))
                break;
            if (FrameTestStyles(s, CTL_BTN_STYLE_RADIO))
                CtlSendMsg71Value(s, 0);
            // Tested after the uncheck, because the button that starts the group belongs to it.
            // The forward walk tests first, because there the style marks the next group.
            if (FrameTestStyles(s, CTL_BTN_STYLE_GROUP))
                break;
        }
    for (uint32_t s = FrameGetRelative(parent, FRAME_REL_NEXT, frameId); s;
         s = FrameGetRelative(parent, FRAME_REL_NEXT, s)) {
        if (!FrameHasClass(s, CtlBtnProc) || FrameTestStyles(s, CTL_BTN_STYLE_GROUP))
            break;
        if (FrameTestStyles(s, CTL_BTN_STYLE_RADIO))
            CtlSendMsg71Value(s, 0);
    }
}

// The one place where a click takes effect, whatever its source. The parent's handlers run inside
// the notifications and may destroy the button, so btn must not be used after the first of them.
void Click(uint32_t frameId, uint32_t styles, CtlBtn* btn) {
    if (!FrameIsEnabled(frameId))
        return;
    if (styles & CTL_BTN_STYLE_CHECKBOX) {
        const bool was = btn->state & STATE_CHECKED;
        // The state changes before the parent hears of it, so a handler that asks with message 72
        // reads the new value.
        SetState(frameId, btn, STATE_CHECKED, !was);
        FrameNotifyParent(frameId, was ? NOTIFY_UNCHECKED : NOTIFY_CHECKED, nullptr, nullptr);
    } else if (styles & CTL_BTN_STYLE_RADIO) {
        // The siblings are cleared only after this notification, so during it the previous choice
        // can still read as checked.
        if (SetState(frameId, btn, STATE_CHECKED, true))
            FrameNotifyParent(frameId, NOTIFY_CHECKED, nullptr, nullptr);
        // A notification may have destroyed the button; its group is then left alone.
        if (!FrameIsValid(frameId))
            return;
        // Runs even when this button was already checked, which also clears siblings that were
        // checked through message 71.
        UncheckGroup(frameId, styles);
    }
    if (FrameIsValid(frameId))
        FrameNotifyParent(frameId, NOTIFY_CLICKED, nullptr, nullptr);
}

// Layer 0's face when no skin drew one: lighter when checked or pushed, and under the pointer.
void DrawFace(uint32_t frameId, const CtlBtn* btn, const FrameMsgContent* content) {
    // Checked or pushed wins over the pointer, so a checked button looks the same with and without
    // it.
    const uint32_t color = (btn->state & (STATE_CHECKED | STATE_PUSHED)) ? 0xFF8080FF
                           : FrameHasMouseFocus(frameId)                 ? 0xFF808080
                                                                         : 0xFF404040;
    // Inset by one unit on each side: {0, 0, 100, 20} becomes {1, 1, 99, 19}.
    const float rect[4] = {content->rect[0] + 1, content->rect[1] + 1, content->rect[2] - 1, content->rect[3] - 1};
    HGrMaterial material = GrBuildSolidMaterial(color, FACE_MATERIAL_FLAGS, 0);
    // Without a material there is no face; the caller's output is set to null so that it does not
    // keep an old value.
    if (!material) {
        if (content->modelOut)
            *content->modelOut = nullptr;
        return;
    }
    FrameSetContentMaterial(frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, content->layer,
                            content->modelOut);
    HandleClose(material);
}

// The button does not answer message 80 itself; a class above it supplies the numbers. The record
// starts at zero, so without an answer the box has no size and the label no gap.
CtlBtnCheckMetrics Metrics(uint32_t frameId) {
    CtlBtnCheckMetrics metrics = {};
    FrameSendMessage(frameId, 80, nullptr, &metrics);
    return metrics;
}

// Reads the image list unconditionally; both callers test btn->icon first.
FrameVec2 IconDims(const CtlBtn* btn) {
    const ImgDims dims = FrameImageListGetImageDims(btn->icon);
    return FrameVec2{(float)dims.x, (float)dims.y};
}

// Places the icon or box at the left edge, centred vertically, and the label to its right. Drawing
// goes through messages to the button itself, so the label comes back as message 79 and ends in
// DrawLabel unless a class above answers it.
void Paint(uint32_t frameId, uint32_t styles, const CtlBtn* btn, const FrameMsgPaint* paint) {
    const CtlBtnCheckMetrics metrics = Metrics(frameId);
    const bool box = HasBox(styles);
    const float width = paint->clientRect.right - paint->clientRect.left;
    // Top minus bottom: y grows upward here, and the rectangles below run left, bottom, right,
    // top.
    const float height = paint->clientRect.top - paint->clientRect.bottom;
    // Stays zero with neither icon nor box, which makes the label start at x = 0.
    float rect[4] = {0, 0, 0, 0};
    // An icon replaces the box. With height 20 and a 16 by 16 icon, y = 10 - 8 = 2 and the
    // rectangle is {0, 2, 16, 18}.
    if (btn->icon) {
        const FrameVec2 dims = IconDims(btn);
        const float y = height / 2 - dims.y / 2;
        rect[1] = y, rect[2] = dims.x, rect[3] = y + dims.y;
    } else if (box) {
        const float y = height / 2 - metrics.height / 2;
        rect[1] = y, rect[2] = metrics.width, rect[3] = y + metrics.height;
    }
    // Only the layers named in the mask are redrawn, but the rectangle above is needed in either
    // case, because the label's position comes from it.
    if (paint->layers & (1u << ICON_LAYER)) {
        if (btn->icon)
            FrameSetContentImage(frameId, rect, btn->icon, btn->iconIndex, ICON_LAYER, nullptr);
        else if (box)
            FrameContentCommand(frameId, 1, 0, rect, ICON_LAYER, nullptr);
    }
    if ((paint->layers & (1u << LABEL_LAYER)) && btn->label.Decoded()) {
        // With a box 14 wide and a gap of 4 the label starts at 18. The gap is added only for
        // buttons with a box.
        const float x = rect[2] + (box ? metrics.gap : 0);
        const float labelRect[4] = {x, 0, width, height};
        FrameSendTextMessage(frameId, 79, btn->label.Decoded(), 0xFFFFFFFF, labelRect,
                             box ? (uint32_t)FRAME_TEXT_CENTER_V : FRAME_TEXT_CENTER_V | FRAME_TEXT_CENTER_H,
                             LABEL_FONT_FLAGS, (btn->state & STATE_BLINK) ? 1 : 0, nullptr, nullptr);
    }
    if (box)
        FrameSetGamepadFocusPoint(frameId, FrameVec2{metrics.width / 2, metrics.height / 2});
}

void DrawLabel(uint32_t frameId, const FrameMsgText* text) {
    // Bit 0 of extra is the blink state Paint passed along; leaving here is what hides the label
    // for half of the blink.
    if (!text || !text->text || (text->extra & 1))
        return;
    // Disabled wins over the pointer, so a disabled button does not light up.
    const uint32_t color = !FrameIsEnabled(frameId)      ? 0xFF808080
                           : FrameHasMouseFocus(frameId) ? 0xFFFFFFFF
                                                         : 0xFFDCDCDC;
    const FrameRect rect = {text->rect[0], text->rect[1], text->rect[2], text->rect[3]};
    FrameSetContentText(frameId, text->text, text->maxChars, rect, text->layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                        text->fontFlags, color, (FrameTextParams*)text->params, (TArray<HGrModel>*)text->models,
                        LABEL_LAYER);
}

// The least width as a multiple of the content height; the default of 1 keeps a button at least as
// wide as it is high.
float WidthFactor(uint32_t styles) {
    switch (styles & CTL_BTN_STYLE_WIDTH_MASK) {
        case CTL_BTN_STYLE_WIDTH_3:
            return 3;
        case CTL_BTN_STYLE_WIDTH_4_5:
            return 4.5f;
        case CTL_BTN_STYLE_WIDTH_6:
            return 6;
        default:
            return 1;
    }
}

// Measures the label, else the icon, else takes a square of the font height. It then applies the
// least width and last adds the box, so the box comes on top of that minimum.
FrameVec2 NaturalSize(uint32_t frameId, uint32_t styles, const CtlBtn* btn, FrameVec2 maxDims) {
    const bool box = HasBox(styles);
    const CtlBtnCheckMetrics metrics = box ? Metrics(frameId) : CtlBtnCheckMetrics{};
    // The text is measured from where it will start, so a box label wraps in the width left beside
    // the box; without a box it is measured as a single line.
    const float x0 = box ? metrics.gap + metrics.width : 0;
    FrameVec2 size = {0, 0};
    if (const char16_t* label = btn->label.Decoded())
        FrameMeasureText(&size, frameId, label, 0xFFFFFFFF, FrameRect{x0, 0, maxDims.x, maxDims.y},
                         box ? 0u : (uint32_t)FRAME_TEXT_SINGLE_LINE, 0);
    else if (btn->icon)
        size = IconDims(btn);
    else
        size.x = size.y = FrameGetFontHeight(frameId);
    // A label 50 wide and 20 high with factor 3 needs 60. A box of 14 with a gap of 4 then makes
    // 78.
    const float factored = size.y * WidthFactor(styles);
    if (factored > size.x)
        size.x = factored;
    if (box) {
        size.x += metrics.gap + metrics.width;
        if (metrics.height > size.y)
            size.y = metrics.height;
    }
    return size;
}

void SetBlink(uint32_t frameId, CtlBtn* btn, const float* period) {
    // Restarting replaces the running timer: two timers of code 0 would toggle twice.
    FrameKillTimer(frameId, 0);
    // Null, zero, negative, NaN and huge periods go to the other branch and stop the blinking.
    if (period && *period > 0 && *period < 1e9f) {
        // Only a fresh start hides the label at once; changing the period of a running blink keeps
        // its current phase.
        if (btn->blinkPeriod <= 0)
            btn->state |= STATE_BLINK;
        btn->blinkPeriod = *period;
        FrameSetTimer(frameId, 0, btn->blinkPeriod);
    } else {
        btn->blinkPeriod = 0;
        btn->state &= ~STATE_BLINK;
    }
    // Needed when stopping too: the label may have been hidden at that moment and has to come
    // back.
    FrameInvalidateContentLayers(frameId, 1u << LABEL_LAYER);
}

// Tells which messages need the record. It has to list what the second switch in CtlBtnProc
// handles: a case added there but not here is not reached, because btn stays null.
bool IsOwnMessage(uint32_t msgId) {
    switch (msgId) {
        case FRAME_MSG_CONTENT:
        case FRAME_MSG_PAINT:
        case FRAME_MSG_GAMEPAD_ACTION:
        case FRAME_MSG_KEY_COMMAND:
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_CALC_SIZE:
        case FRAME_MSG_TEXT_DECODED:
        case FRAME_MSG_TIMER:
        case FRAME_MSG_LANGUAGE:
            return true;
        default:
            return msgId >= 70 && msgId <= 79;
    }
}

} // namespace

// Works in two stages: the first switch handles what needs no existing record, the second the
// messages that do. Most cases end in FrameDefProc, which passes the message down to CtlDefProc
// for focus and Tab.
int32_t CtlBtnProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    const uint32_t styles = hdr->styles;
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            CtlBtn* btn = new CtlBtn();
            *hdr->param = btn;
            // No mnemonic is registered yet: coded text has no readable label until
            // FRAME_MSG_TEXT_DECODED brings it.
            btn->label.SetCoded(frameId, *(const char16_t* const*)msg, 0);
            FrameSetGamepadFlags(frameId, FRAME_GAMEPAD_ACTIONS, 0);
            FrameSetGamepadFlags(frameId, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
            // Lets a coded label be decoded again when the language changes.
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            RegisterStyleKeys(frameId, styles);
            return FrameDefProc(hdr, msg, result);
        }
        case FRAME_MSG_DESTROY:
            if (CtlBtn* btn = CtlRecordTake<CtlBtn>(hdr, "obj")) {
                HandleCloseSafe(btn->icon);
                delete btn;
            }
            return FrameDefProc(hdr, msg, result);
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{4, 4, 4, 4};
            return 1;
        // The face and label colours depend on the enabled state and the pointer, so these changes
        // redraw the content; the size stays the same.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_MOUSE_HOVER:
        case FRAME_MSG_SHOW:
            FrameInvalidateContent(frameId);
            return FrameDefProc(hdr, msg, result);
        // A new text style can change the measured label and the font height, hence the resize as
        // well.
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidateContentLayers(frameId, (1u << ICON_LAYER) | (1u << LABEL_LAYER));
            FrameRequestResize(frameId);
            return FrameDefProc(hdr, msg, result);
        default:
            break;
    }
    CtlBtn* btn = IsOwnMessage(hdr->msgId) ? CtlRecord<CtlBtn>(hdr, "obj") : nullptr;
    if (!btn)
        return FrameDefProc(hdr, msg, result);

    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const FrameMsgContent* content = (const FrameMsgContent*)msg;
            // Kind 0 is answered here and goes no further, since CtlDefProc would answer it with
            // no background.
            if (content && content->kind == 0) {
                DrawFace(frameId, btn, content);
                return 1;
            }
            break;
        }
        case FRAME_MSG_PAINT:
            Paint(frameId, styles, btn, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_GAMEPAD_ACTION: {
            const CtlGamepadAction* action = (const CtlGamepadAction*)msg;
            if (action && action->action == 1) {
                Click(frameId, styles, btn);
                // Reports the action as taken even when Click ignored it because the button is
                // disabled.
                if (result)
                    *(uint32_t*)result = 1;
            }
            break;
        }
        case FRAME_MSG_KEY_COMMAND:
            // The focused button also sees keys it never registered (Tab among them).
            if (msg && IsRegisteredKey(styles, btn, ((const FrameMsgKey*)msg)->key))
                Click(frameId, styles, btn);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse->button != LEFT_BUTTON)
                break;
            // A disabled button does not get the pushed look; without that state the release does
            // not click either.
            if (FrameIsEnabled(frameId) && !(btn->state & STATE_PUSHED))
                SetState(frameId, btn, STATE_PUSHED, true);
            // The click comes before the message goes down the chain, where CtlDefProc gives a
            // tab-stop button the focus.
            if (styles & CTL_BTN_STYLE_CLICK_ON_PRESS)
                Click(frameId, styles, btn);
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // With the left button held, the pushed look follows the pointer: dragging out clears
            // it, so a release outside does not click, and dragging back in restores it.
            if (mouse->buttonState & 0x1)
                SetState(frameId, btn, STATE_PUSHED, mouse->inside && FrameIsEnabled(frameId));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (mouse->button != LEFT_BUTTON || !(btn->state & STATE_PUSHED))
                break;
            // Cleared before Click, so the parent's handlers see the button released and btn is
            // not touched after they ran.
            SetState(frameId, btn, STATE_PUSHED, false);
            if (mouse->inside && !(styles & CTL_BTN_STYLE_CLICK_ON_PRESS))
                Click(frameId, styles, btn);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            const FrameVec2 answer = NaturalSize(frameId, styles, btn, size->maxDims);
            if (size->answer)
                *size->answer = answer;
            break;
        }
        case FRAME_MSG_TEXT_DECODED:
            // Accept refuses text nobody waits for, such as a decode that arrives after message 78
            // set a plain label. The mnemonic is made only from accepted text.
            if (btn->label.Accept((const FrameMsgTextDecoded*)msg)) {
                LabelChanged(frameId);
                RegisterMnemonic(frameId, btn);
            }
            break;
        case FRAME_MSG_TIMER:
            // The period test ignores a tick that comes after blinking stopped. Each tick sets the
            // timer again for the next half of the blink.
            if (((const FrameMsgTimer*)msg)->code == 0 && btn->blinkPeriod > 0) {
                btn->state ^= STATE_BLINK;
                FrameSetTimer(frameId, 0, btn->blinkPeriod);
                FrameInvalidateContentLayers(frameId, 1u << LABEL_LAYER);
            }
            break;
        case FRAME_MSG_LANGUAGE:
            // decodedStart 0 marks plain text, which has no coded form to decode again. For coded
            // text the mnemonic goes now and returns with the new decoded text.
            if (btn->label.Coded() && btn->label.decodedStart != 0) {
                UnregisterMnemonic(frameId, btn);
                btn->label.Redecode(frameId, 0);
            }
            break;
        case 70:
            // While the button is held down the request is dropped, leaving the click to the
            // release.
            if (!(btn->state & STATE_PUSHED))
                Click(frameId, styles, btn);
            break;
        case 71:
            // Any nonzero value checks. Neither the parent nor the radio group is told, so whoever
            // checks a radio button this way has to clear the others.
            SetState(frameId, btn, STATE_CHECKED, msg != nullptr);
            break;
        case 72:
            ASSERTMSG(result, "checked");
            if (result)
                *(uint32_t*)result = (btn->state & STATE_CHECKED) ? 1 : 0;
            break;
        case 73:
            ASSERTMSG(result, "pushed");
            if (result)
                *(uint32_t*)result = (btn->state & STATE_PUSHED) ? 1 : 0;
            break;
        case 74:
            // The index travels in the pointer itself. No resize is needed, because IconDims
            // depends on the list and not on the index.
            btn->iconIndex = (uint32_t)(uintptr_t)msg;
            FrameInvalidateContentLayers(frameId, 1u << ICON_LAYER);
            break;
        case 75: {
            // Duplicated before the old handle is closed: if the caller passes the list already in
            // use, closing first could release it. Null removes the icon.
            HFrameImageList icon = msg ? (HFrameImageList)HandleDuplicate(msg) : nullptr;
            HandleCloseSafe(btn->icon);
            btn->icon = icon;
            FrameInvalidateContentLayers(frameId, 1u << ICON_LAYER);
            FrameRequestResize(frameId);
            break;
        }
        case 76:
            ASSERTMSG(msg, "codedText");
            if (msg) {
                // The key is dropped before SetCoded clears the old label; FRAME_MSG_TEXT_DECODED
                // registers the new one.
                UnregisterMnemonic(frameId, btn);
                btn->label.SetCoded(frameId, (const char16_t*)msg, 0);
                LabelChanged(frameId);
            }
            break;
        case 77:
            SetBlink(frameId, btn, (const float*)msg);
            break;
        case 78:
            ASSERTMSG(msg, "text");
            if (msg) {
                UnregisterMnemonic(frameId, btn);
                btn->label.SetPlain((const char16_t*)msg);
                LabelChanged(frameId);
                // Plain text is readable at once, so its mnemonic is registered here without
                // waiting for a decode.
                RegisterMnemonic(frameId, btn);
            }
            break;
        case 79:
            DrawLabel(frameId, (const FrameMsgText*)msg);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The button copies the text into its own store, so the caller's buffer need not outlive the call.
// The label appears once it is decoded.
void CtlBtnSetCodedText(uint32_t frameId, const char16_t* codedText) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "codedText");
    if (frameId && codedText)
        FrameSendMessage(frameId, 76, (void*)codedText, nullptr);
}

// Shows the text as given, without decoding, and a language change leaves it alone. An underscore
// still marks a mnemonic: "_Open" registers 'O'.
void CtlBtnSetText(uint32_t frameId, const char16_t* text) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    if (frameId && text)
        FrameSendMessage(frameId, 78, (void*)text, nullptr);
}
