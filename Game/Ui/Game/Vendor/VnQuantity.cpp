// VnQuantity: the amount picker of the detail rows: a numeric edit and a spinner that
// step the amount by the page's unit up to the most the player may take. The value is
// always between step and max and a multiple of step, or max itself when max is no
// multiple of step (or step exceeds max); the parent hears of every change the player
// makes, never of one its own messages make.
#include "Game/Ui/Game/Vendor/Vendor.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <vector>

namespace {

// Keeps one heap record per picker, stored in the frame's parameter slot by the create message and
// looked up there for the messages that follow. Player input arrives as child notifications: edit
// changes go to Typed and spinner arrows to Stepped, which bound the number, store it and tell the
// parent. Messages 72 and 73 end in Reclamp, which stores and redraws without telling the parent.
// While the player types, the edit may show something other than the stored value; losing the
// focus brings them together again.
constexpr uint32_t EDIT_MAX_CHARS = 10;
constexpr uint32_t TEXT_QUANTITY_LABEL = 1044;
constexpr uint32_t NOTIFY_CHANGED = 6;

struct VnQuantity {
    uint32_t frameId, step, max, value;
};

// Null both when the frame has no slot and when the slot is empty, as it is before creation and
// after destruction.
VnQuantity* BoundBox(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<VnQuantity*>(*hdr->param) : nullptr;
}

uint32_t Clamp(const VnQuantity* q, uint32_t n) {
    return VnQuantityClamp(q->step, q->max, n);
}

void ShowValue(const VnQuantity* q) {
    char16_t text[16];
    StrPrintf(text, 16, u"%u", q->value);
    CtlEditSetText(FrameGetChild(q->frameId, VN_QUANTITY_CHILD_EDIT), text);
}

// Leaves the edit's text alone so that typing can go on: with step 10 and max 250, typing 2 stores
// 10, and 27 then stores 20 while the edit still reads 27.
void Typed(VnQuantity* q) {
    const uint32_t edit = FrameGetChild(q->frameId, VN_QUANTITY_CHILD_EDIT);
    // The extra element keeps the buffer non-empty for an empty edit and gives the parser a
    // terminator to stop at.
    std::vector<char16_t> text(CtlEditGetTextLength(edit) + 1, 0);
    CtlEditGetText(edit, text.data(), (uint32_t)text.size());
    text.back() = 0;
    const uint32_t v = Clamp(q, VnQuantityParse(text.data()));
    if (v == q->value)
        return;
    q->value = v;
    // The amount itself travels in the pointer argument, not an address.
    FrameNotifyParent(q->frameId, NOTIFY_CHANGED, (void*)(uintptr_t)q->value, nullptr);
}

void Stepped(VnQuantity* q, bool up) {
    uint32_t n;
    // Unsigned addition wraps near the top of the range; a sum below the old value shows that, and
    // max is taken instead.
    if (up)
        n = q->value + q->step < q->value ? q->max : q->value + q->step;
    else
        n = q->value < q->step ? q->step : q->value - q->step;
    const uint32_t v = Clamp(q, n);
    // At either end of the range an arrow changes nothing, so the parent is not told.
    if (v == q->value)
        return;
    q->value = v;
    ShowValue(q);
    FrameNotifyParent(q->frameId, NOTIFY_CHANGED, (void*)(uintptr_t)q->value, nullptr);
}

// Messages 72 and 73: the value follows without the parent hearing of it.
void Reclamp(VnQuantity* q, uint32_t n) {
    const uint32_t v = Clamp(q, n);
    if (v == q->value)
        return;
    q->value = v;
    ShowValue(q);
}

void Notified(VnQuantity* q, const FrameMsgNotify* notify) {
    if (notify->childCode == VN_QUANTITY_CHILD_EDIT) {
        switch (notify->notifyId) {
            case CTL_EDIT_NOTIFY_CHANGE:
                Typed(q);
                break;
            // The stored value replaces the raw text here: a typed 27 held as 20 now reads 20.
            case CTL_EDIT_NOTIFY_FOCUS_LOST:
                ShowValue(q);
                break;
            // None of these keys brings back an earlier amount, because Typed has already stored
            // and reported each change.
            case CTL_EDIT_NOTIFY_ENTER:
            case CTL_EDIT_NOTIFY_ESCAPE:
            case CTL_EDIT_NOTIFY_TAB:
                FrameSetFocus(0);
                break;
            default:
                break;
        }
    } else if (notify->childCode == VN_QUANTITY_CHILD_SPINNER) {
        // Forward lowers the amount and back raises it.
        if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD)
            Stepped(q, false);
        else if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
            Stepped(q, true);
    }
}

} // namespace

// With step 10 and max 250, 300 gives 250, 4 gives 10 and 27 gives 20.
uint32_t VnQuantityClamp(uint32_t step, uint32_t max, uint32_t n) {
    if (n > max)
        return max;
    if (n < step)
        return step;
    // A step of 0 would divide by zero, so it means no rounding.
    return step ? n - n % step : n;
}

uint32_t VnQuantityParse(const char16_t* text) {
    uint64_t value = 0;
    // Reading stops at the first non-digit, so 12a3 gives 12; null or empty text gives 0.
    for (const char16_t* c = text; c && *c >= u'0' && *c <= u'9'; ++c) {
        value = value * 10 + (uint64_t)(*c - u'0');
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu; // a huge amount asks for the most, not for what it wraps to
    }
    return (uint32_t)value;
}

int32_t VnQuantityProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // A filled slot is left as it is, so a second create message cannot replace and leak the
        // record.
        if (!hdr->param || *hdr->param)
            return FrameDefProc(hdr, msg, result);
        VnQuantity* q = (VnQuantity*)MEM_ALLOC(sizeof(VnQuantity), 0);
        *q = {hdr->frameId, 1, 1, 1};
        *hdr->param = q;
        // The message points to a pointer to the create record; without one, the 1, 1, 1 set above
        // stays.
        const VnQuantityCreate* create = msg ? *(const VnQuantityCreate* const*)msg : nullptr;
        if (create) {
            q->step = create->step;
            q->max = create->max;
            q->value = Clamp(q, create->initial);
        }
        FrameCreate(hdr->frameId, 0x28000, VN_QUANTITY_CHILD_LABEL, CtlTextProc,
                    (void*)TextMakeCoded(TEXT_QUANTITY_LABEL), u"TxtLabel");
        const uint32_t edit =
            FrameCreate(hdr->frameId, CTL_EDIT_STYLE_NUMERIC, VN_QUANTITY_CHILD_EDIT, UiCtlEditProc, nullptr, u"Edit");
        FrameSendMessage(edit, 74, (void*)(uintptr_t)(EDIT_MAX_CHARS + 1), nullptr);
        const uint32_t spinner = FrameCreate(hdr->frameId, CTL_SCROLL_STYLE_ARROWS_ONLY, VN_QUANTITY_CHILD_SPINNER,
                                             UiCtlScrollProc, nullptr, u"Spinner");
        CtlScrollRange range = {0, 1};
        FrameSendMessage(spinner, 79, &range, nullptr);
        ShowValue(q);
        FrameFormOpen(hdr->frameId, u"VnQuantity");
        return FrameDefProc(hdr, msg, result);
    }
    VnQuantity* q = BoundBox(hdr);
    if (!q)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The default handling runs while the record is still bound; the slot is then cleared
            // before the memory goes, so a later message finds null.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            *hdr->param = nullptr;
            MemFree(q);
            return answer;
        }
        case FRAME_MSG_NOTIFY:
            Notified(q, (const FrameMsgNotify*)msg);
            break;
        case 70:
            if (result)
                *(uint32_t*)result = q->value;
            return 0;
        case 71:
            q->step = (uint32_t)(uintptr_t)msg;
            return 0;
        case 72:
            // The new max is stored first because Reclamp bounds against it.
            q->max = (uint32_t)(uintptr_t)msg;
            Reclamp(q, q->value);
            return 0;
        case 73:
            Reclamp(q, (uint32_t)(uintptr_t)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
