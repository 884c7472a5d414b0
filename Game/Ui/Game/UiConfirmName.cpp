// UiConfirmName: the type-the-name confirmation (see UiConfirmName.h).
#include "Game/Ui/Game/UiConfirmName.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Net/GameLib/GameLib.h"

namespace {

// Checks typed text against a name and sizes, places and answers for the dialog's four children.
// An edit change goes from UiConfirmNameNotify to UiConfirmNameUpdate, which sets the OK button; a
// click on OK runs the same comparison again before the parent hears of it. Nothing is stored
// between calls, so the caller passes the same name each time. UiConfirmNameCalcSize and
// UiConfirmNameLayout share the constants below and must change together.
constexpr unsigned kCnChars = 64;
constexpr float kCnMargin = 15, kCnGap = 8, kCnButtonHeight = 28, kCnEditHeight = 24;

// Null is treated as empty, and empty text fails before the normalizer sees it. The normalizer
// works on the copy, so the caller's string stays untouched.
bool CnTidy(const char16_t* text, char16_t (&out)[kCnChars + 1]) {
    StrCopy(out, text ? text : u"", kCnChars + 1);
    return out[0] && GmNameNormalize(out) == 0;
}

void CnClose(uint32_t dialog, uint32_t notifyId, void* data) {
    // The parent is told first, while the dialog still exists. Its handler may destroy the dialog
    // itself, so the frame is tested again before it is destroyed here.
    FrameNotifyParent(dialog, notifyId, data, nullptr);
    if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
        FrameDestroy(dialog);
}

float CnTextHeight(uint32_t dialog, float inner) {
    const uint32_t text = FrameGetChild(dialog, UI_CONFIRM_NAME_TEXT);
    // Height of the text wrapped to the inner width; 4096 is just a generous height limit. Without
    // a text child the height is 0.
    return text ? FrameCalcFitDims(text, FrameVec2{inner, 4096}).y : 0;
}

} // namespace

bool UiConfirmNameMatches(const char16_t* typed, const char16_t* name) {
    char16_t a[kCnChars + 1], b[kCnChars + 1];
    // Two empty strings do not match, because an empty side fails the tidying.
    if (!CnTidy(typed, a) || !CnTidy(name, b))
        return false;
    return StrCmp(a, b) == 0;
}

void UiConfirmNameUpdate(uint32_t dialog, const char16_t* name) {
    // Starts empty, so a missing edit child leaves OK disabled.
    char16_t typed[kCnChars + 1] = {};
    if (const uint32_t edit = FrameGetChild(dialog, UI_CONFIRM_NAME_EDIT))
        CtlEditGetText(edit, typed, kCnChars + 1);
    FrameEnable(FrameGetChild(dialog, UI_CONFIRM_NAME_OK), UiConfirmNameMatches(typed, name) ? 1 : 0);
}

bool UiConfirmNameNotify(uint32_t dialog, const char16_t* name, const FrameMsgNotify* notify) {
    if (!notify)
        return false;
    switch (notify->childCode) {
        case UI_CONFIRM_NAME_EDIT:
            if (notify->notifyId != CTL_EDIT_NOTIFY_CHANGE)
                return false;
            UiConfirmNameUpdate(dialog, name);
            return true;
        case UI_CONFIRM_NAME_OK:
            if (notify->notifyId != 6)
                return false;
            // A click that raced the edit's change: the button only acts on a match.
            {
                char16_t typed[kCnChars + 1] = {};
                CtlEditGetText(FrameGetChild(dialog, UI_CONFIRM_NAME_EDIT), typed, kCnChars + 1);
                // A mismatch still counts as handled: the dialog stays open and the parent hears
                // nothing.
                if (!UiConfirmNameMatches(typed, name))
                    return true;
            }
            CnClose(dialog, 6, (void*)name);
            return true;
        case UI_CONFIRM_NAME_CANCEL:
            if (notify->notifyId != 6)
                return false;
            CnClose(dialog, 7, nullptr);
            return true;
        default:
            return false;
    }
}

FrameVec2 UiConfirmNameCalcSize(uint32_t dialog, float width) {
    // 2 * 15 + 2 * 120 + 8 = 278, the narrowest width at which both buttons fit inside the
    // margins.
    const float minimum = 2 * kCnMargin + 2 * UI_CONFIRM_NAME_BUTTON_MIN + kCnGap;
    if (width < minimum)
        width = minimum;
    const float text = CnTextHeight(dialog, width - 2 * kCnMargin);
    return FrameVec2{width, 2 * kCnMargin + text + kCnGap + kCnEditHeight + kCnGap + kCnButtonHeight};
}

void UiConfirmNameLayout(uint32_t dialog, float width, float height) {
    const float inner = width - 2 * kCnMargin;
    const float text = CnTextHeight(dialog, inner);
    // Y grows upward from the bottom edge, so the text hangs from the top and the buttons stand on
    // the bottom margin. With text 20 high the natural height is 118: text at 83 to 103, edit at
    // 51 to 75, buttons at 15 to 43.
    float top = height - kCnMargin;
    if (const uint32_t child = FrameGetChild(dialog, UI_CONFIRM_NAME_TEXT))
        FrameMove(child, FrameVec2{kCnMargin, top - text}, FrameVec2{inner, text});
    top -= text + kCnGap;
    if (const uint32_t child = FrameGetChild(dialog, UI_CONFIRM_NAME_EDIT))
        FrameMove(child, FrameVec2{kCnMargin, top - kCnEditHeight}, FrameVec2{inner, kCnEditHeight});
    float button = (inner - kCnGap) / 2;
    if (button < UI_CONFIRM_NAME_BUTTON_MIN)
        button = UI_CONFIRM_NAME_BUTTON_MIN;
    // The pair is centred on the middle. At width 278, OK spans 15 to 135 and Cancel 143 to 263.
    const float middle = width / 2;
    if (const uint32_t ok = FrameGetChild(dialog, UI_CONFIRM_NAME_OK))
        FrameMove(ok, FrameVec2{middle - kCnGap / 2 - button, kCnMargin}, FrameVec2{button, kCnButtonHeight});
    if (const uint32_t cancel = FrameGetChild(dialog, UI_CONFIRM_NAME_CANCEL))
        FrameMove(cancel, FrameVec2{middle + kCnGap / 2, kCnMargin}, FrameVec2{button, kCnButtonHeight});
}
