// UiReconnect: the countdown value and the reconnect dialog (see UiReconnect.h).
//
// The dialog's controller lives from the create message to the destroy message; a
// message that needs it while none is bound is reported and dropped. The tick
// subscription exists only while a countdown runs, so a finished or never-started
// countdown costs nothing per frame.
#include "Game/Ui/UiReconnect.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <cmath>

// ---- the countdown ----------------------------------------------------------------------

void UiCountdown::Set(int32_t seconds) {
    m_value = (float)seconds;
}

int64_t UiCountdown::Floor() const {
    const double f = std::floor((double)m_value);
    // Only NaN differs from itself. It has to be caught before the cast below, because converting
    // NaN to an integer is undefined.
    if (f != f)
        return 0;
    // 2^62 is exact in a double and lies well inside the 64-bit range, so both the cast and a
    // later negation of the result stay defined. Infinities end up at the same two limits.
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    if (f >= kLimit)
        return (int64_t)1 << 62;
    if (f <= -kLimit)
        return -((int64_t)1 << 62);
    return (int64_t)f;
}

void UiCountdown::Advance(float delta, bool* changed) {
    // The two floors are compared rather than the floats, so the caller redraws only when the
    // shown second moves. From -2.50 to -2.48 the floor stays -3 and nothing changes; from -2.01
    // to -1.99 it goes from -3 to -2.
    const int64_t before = Floor();
    m_value += delta;
    if (changed)
        *changed = Floor() != before;
}

// Floor can return as much as 2^62 either way, so the value is clamped before it is narrowed to 32
// bits.
int32_t UiCountdown::Seconds() const {
    const int64_t f = Floor();
    if (f > INT32_MAX)
        return INT32_MAX;
    if (f < INT32_MIN)
        return INT32_MIN;
    return (int32_t)f;
}

void UiCountdown::Fields(char16_t* minutes, char16_t* seconds) const {
    const int64_t f = Floor();
    // The magnitude is taken in unsigned arithmetic, so a countdown that runs below zero shows
    // without a sign. A value of -2.5 has the floor -3 and gives "00" and "03"; -75 gives "01" and
    // "15".
    const uint64_t s = f < 0 ? (uint64_t)0 - (uint64_t)f : (uint64_t)f;
    // At the 2^62 limit the minutes take 17 digits, which still fits the 24-character field with
    // its terminator.
    StrPrintf(minutes, UI_COUNTDOWN_FIELD_CHARS, u"%02I64u", s / 60);
    StrPrintf(seconds, UI_COUNTDOWN_FIELD_CHARS, u"%02u", (unsigned)(s % 60));
}

const char16_t* UiCountdown::Text() const {
    char16_t minutes[UI_COUNTDOWN_FIELD_CHARS], seconds[UI_COUNTDOWN_FIELD_CHARS];
    Fields(minutes, seconds);
    // The result is a scratch string, so callers hand it to a control at once and do not keep it.
    return TextMakeCodedParams(UI_COUNTDOWN_TEXT, {TextParamText(7, minutes), TextParamText(8, seconds)});
}

// ---- the reconnect dialog ---------------------------------------------------------------

namespace {

constexpr uint32_t kRcYesText = 25, kRcNoText = 26;
constexpr uint32_t kRcMessageStyles = 0x20000, kRcTimerStyles = 0x28000;
constexpr uint32_t kRcYesStyles = 0x224000, kRcNoStyles = 0x222000;
constexpr uint32_t kRcIconIndex = 1;
constexpr float kRcMargin = 15, kRcGap = 8, kRcIconSize = 64, kRcButtonWidth = 110, kRcButtonHeight = 28;
constexpr float kRcTextWidth = 300;

struct UiReconnectFrame {
    uint32_t frameId = 0;
    // Stays at 0 and unused when the dialog was opened without a countdown, because only
    // RcCreate's countdown branch sets it and subscribes to ticks.
    UiCountdown countdown;
};

// Shared by all dialogs of this class: made at the class register message, closed at unregister,
// and null in between only if its creation gave nothing.
HFrameImageList s_imageList;

// Handlers, indexed by the byte table below (0: the default procedure).
enum : uint8_t {
    RC_DEFAULT = 0,
    RC_CLASS,
    RC_REGISTER,
    RC_UNREGISTER,
    RC_CREATE,
    RC_DESTROY,
    RC_NOTIFY,
    RC_SIZE,
    RC_CALC_SIZE,
    RC_TICK,
};
// The position in the table is the message number: 4 is the class query, 9 create, 11 destroy, 46
// notify, 51 size, 52 calc size and 61 tick. An entry added or dropped in the middle shifts every
// handler after it. Numbers from 68 up fall outside the table and take the default.
constexpr uint8_t kRcDispatch[68] = {
    // 0-9
    RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_CLASS, RC_REGISTER, RC_UNREGISTER, RC_DEFAULT, RC_DEFAULT,
    RC_CREATE,
    // 10-19
    RC_DEFAULT, RC_DESTROY, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    RC_DEFAULT,
    // 20-45
    RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    // 46-50
    RC_NOTIFY, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    // 51-60
    RC_SIZE, RC_CALC_SIZE, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
    RC_DEFAULT,
    // 61-67
    RC_TICK, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT, RC_DEFAULT,
};

// Reads the controller from the frame's parameter slot. It can still return null after the
// assertion, for instance before create or after destroy, so callers test the result before going
// on.
UiReconnectFrame* RcFrame(const FrameMsgHdr* hdr) {
    UiReconnectFrame* frame = hdr->param ? (UiReconnectFrame*)*hdr->param : nullptr;
    ASSERTMSG(frame, "frame");
    return frame;
}

void RcSetTimerText(uint32_t dialog, const UiCountdown& countdown) {
    // The timer exists only while a countdown runs, so a missing child is a normal case.
    if (const uint32_t timer = FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER))
        CtlTextSetCodedText(timer, countdown.Text());
}

void RcCreate(const FrameMsgHdr* hdr, void* msg) {
    // The message holds a pointer to the creation parameter, not the parameter itself, hence the
    // two levels of indirection.
    const UiReconnectParam* param = msg ? *(const UiReconnectParam* const*)msg : nullptr;
    ASSERTMSG(param, "msg.createParam");
    // Without a slot there is nowhere to keep the controller and nothing would delete it later, so
    // no children are made either.
    if (!hdr->param)
        return;
    UiReconnectFrame* frame = new UiReconnectFrame;
    // The controller goes into the slot before any child is created, so a message that reaches the
    // dialog while the children are being made already finds it.
    frame->frameId = hdr->frameId;
    *hdr->param = frame;
    ASSERTMSG(*hdr->param == frame, "Ptr(hdr) == ptr");
    const uint32_t dialog = hdr->frameId;

    FrameCreate(dialog, kRcYesStyles, UI_RECONNECT_CHILD_YES, UiCtlBtnProc, (void*)TextMakeCoded(kRcYesText),
                u"BtnYes");
    FrameCreate(dialog, kRcNoStyles, UI_RECONNECT_CHILD_NO, UiCtlBtnProc, (void*)TextMakeCoded(kRcNoText), u"BtnNo");
    FrameCreate(dialog, kRcMessageStyles, UI_RECONNECT_CHILD_MESSAGE, CtlTextMlProc,
                param ? (void*)param->codedMessage : nullptr, u"TxtMessage");
    CtlImageListImage icon = {s_imageList, kRcIconIndex};
    // When the image list could not be made, the icon control is still created, without an image,
    // and the layout stays the same.
    FrameCreate(dialog, 0, UI_RECONNECT_CHILD_ICON, CtlImageListProc, s_imageList ? &icon : nullptr, u"ImgIcon");

    if (param && param->countdown) {
        // The value starts at -3 and climbs to 0 with the elapsed time. Since Fields drops the
        // sign, the player sees 00:03, 00:02, 00:01.
        frame->countdown.m_value = UI_RECONNECT_COUNTDOWN_START;
        FrameEnable(FrameGetChild(dialog, UI_RECONNECT_CHILD_YES), 0);
        FrameCreate(dialog, kRcTimerStyles, UI_RECONNECT_CHILD_TIMER, CtlTextProc,
                    (void*)frame->countdown.Text(), u"TxtTimer");
        // RcTick removes this subscription when the countdown ends.
        FrameSubscribe(dialog, FRAME_MSG_TICK);
    }
    FrameFormOpen(dialog, u"DlgReconnect");
}

void RcTick(const FrameMsgHdr* hdr, const FrameMsgTick* tick) {
    UiReconnectFrame* frame = RcFrame(hdr);
    if (!frame || !tick)
        return;
    bool changed = false;
    frame->countdown.Advance(tick->smoothedElapsed, &changed);
    // The end is tested before the change flag, because the step from -1 to 0 changes the floor
    // too and the timer must then go instead of showing 00:00. With a start of -3.0 this is
    // reached once three seconds of ticks have been added.
    if (frame->countdown.Floor() >= 0) {
        if (const uint32_t timer = FrameGetChild(hdr->frameId, UI_RECONNECT_CHILD_TIMER))
            FrameDestroy(timer);
        FrameEnable(FrameGetChild(hdr->frameId, UI_RECONNECT_CHILD_YES), 1);
        // Dropping the subscription makes this branch run once; a later tick would otherwise
        // enable Yes and ask for a resize again.
        FrameUnsubscribe(hdr->frameId, FRAME_MSG_TICK);
        // RcMeasure leaves out a missing timer, so the layout has to be worked out again without
        // it.
        FrameRequestResize(hdr->frameId);
    } else if (changed) {
        RcSetTimerText(hdr->frameId, frame->countdown);
    }
}

void RcNotify(const FrameMsgHdr* hdr, const FrameMsgNotify* notify) {
    // Notification 6 from a button is its click. Toward the parent, 6 means Yes and 7 means No, so
    // the child code has to be looked at as well.
    if (!notify || notify->notifyId != 6)
        return;
    if (notify->childCode == UI_RECONNECT_CHILD_YES)
        FrameNotifyParent(hdr->frameId, 6, nullptr, nullptr);
    else if (notify->childCode == UI_RECONNECT_CHILD_NO)
        FrameNotifyParent(hdr->frameId, 7, nullptr, nullptr);
}

// The dialog's natural client size: the icon beside the message, the timer under it, the
// two buttons in a row at the bottom.
FrameVec2 RcMeasure(uint32_t dialog, float* textHeight, float* timerHeight) {
    const uint32_t text = FrameGetChild(dialog, UI_RECONNECT_CHILD_MESSAGE);
    const uint32_t timer = FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER);
    *textHeight = text ? FrameCalcFitDims(text, FrameVec2{kRcTextWidth, 4096}).y : 0;
    *timerHeight = timer ? FrameCalcSize(timer).y : 0;
    // The timer brings its gap with it, so a dialog without one leaves no empty strip. With a
    // message 20 high and a timer 16 high the column is 20 + 8 + 16 = 44, and the icon's 64 wins
    // below.
    float column = *textHeight + (timer ? kRcGap + *timerHeight : 0);
    if (column < kRcIconSize)
        column = kRcIconSize;
    // The width is fixed at 2 * 15 + 64 + 8 + 300 = 402. For a column of 64 the height is 30 + 64
    // + 8 + 28 = 130.
    return FrameVec2{2 * kRcMargin + kRcIconSize + kRcGap + kRcTextWidth,
                     2 * kRcMargin + column + kRcGap + kRcButtonHeight};
}

void RcCalcSize(uint32_t dialog, const FrameMsgCalcSize* size) {
    if (!size || !size->answer)
        return;
    float textHeight, timerHeight;
    const FrameVec2 natural = RcMeasure(dialog, &textHeight, &timerHeight);
    if (natural.x > 0 || natural.y > 0)
        *size->answer = natural;
}

// Children in client coordinates: origin at the lower left, y upward.
void RcSize(uint32_t dialog, const FrameMsgSize* size) {
    if (!size)
        return;
    float textHeight, timerHeight;
    // The heights are measured again instead of being remembered, so the placement always matches
    // the children that exist now.
    RcMeasure(dialog, &textHeight, &timerHeight);
    // Everything but the buttons hangs from this line. In a dialog 130 high it is 115: the icon's
    // bottom is at 51, a message 20 high sits at 95, and a timer 16 high at 95 - 8 - 16 = 71.
    const float top = size->height - kRcMargin;
    if (const uint32_t icon = FrameGetChild(dialog, UI_RECONNECT_CHILD_ICON))
        FrameMove(icon, FrameVec2{kRcMargin, top - kRcIconSize}, FrameVec2{kRcIconSize, kRcIconSize});
    const float textLeft = kRcMargin + kRcIconSize + kRcGap;
    if (const uint32_t text = FrameGetChild(dialog, UI_RECONNECT_CHILD_MESSAGE))
        FrameMove(text, FrameVec2{textLeft, top - textHeight}, FrameVec2{kRcTextWidth, textHeight});
    if (const uint32_t timer = FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER))
        FrameMove(timer, FrameVec2{textLeft, top - textHeight - kRcGap - timerHeight},
                  FrameVec2{kRcTextWidth, timerHeight});
    // The two buttons share the gap around the middle. At a width of 402 the middle is 201, Yes
    // runs from 87 to 197 and No from 205 to 315.
    const float middle = size->width / 2;
    if (const uint32_t yes = FrameGetChild(dialog, UI_RECONNECT_CHILD_YES))
        FrameMove(yes, FrameVec2{middle - kRcGap / 2 - kRcButtonWidth, kRcMargin},
                  FrameVec2{kRcButtonWidth, kRcButtonHeight});
    if (const uint32_t no = FrameGetChild(dialog, UI_RECONNECT_CHILD_NO))
        FrameMove(no, FrameVec2{middle + kRcGap / 2, kRcMargin}, FrameVec2{kRcButtonWidth, kRcButtonHeight});
}

} // namespace

// Class messages are answered first, because they concern the class and may come without a frame.
// Everything after the frameId test needs a dialog.
int32_t UiReconnectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint8_t handler = hdr->msgId < sizeof(kRcDispatch) ? kRcDispatch[hdr->msgId] : (uint8_t)RC_DEFAULT;
    switch (handler) {
        case RC_CLASS:
            if (msg) {
                FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
                // The modal bit is added with an OR so that styles already in the answer survive.
                if (query->styles)
                    *query->styles |= FRAME_STYLE_MODAL;
            }
            return 0;
        case RC_REGISTER: {
            ASSERTMSG(!s_imageList, "!s_imageList");
            // A second registration keeps the existing list; replacing it would lose the only
            // handle to the first one.
            if (s_imageList)
                return 0;
            char16_t art[8];
            FileIdToPath(art, UI_RECONNECT_ART_ICON);
            s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{64, 64}, ImgDims{256, 64}, art,
                                                      4);
            return 0;
        }
        case RC_UNREGISTER:
            if (s_imageList) {
                HandleClose(s_imageList);
                s_imageList = nullptr;
            }
            return 0;
        default:
            break;
    }
    if (!hdr->frameId)
        return 0;
    switch (handler) {
        case RC_CREATE:
            RcCreate(hdr, msg);
            // The decoration is added only once the controller is bound, and not a second time if
            // the frame already has it.
            if (RcFrame(hdr) && !FrameHasClass(hdr->frameId, UiCtlDlgProc))
                FrameSubclass(hdr->frameId, UiCtlDlgProc, 0);
            break;
        case RC_DESTROY:
            // The slot is cleared after the delete, so a late message meets a null controller in
            // RcFrame and not a freed one.
            if (hdr->param && *hdr->param) {
                delete (UiReconnectFrame*)*hdr->param;
                *hdr->param = nullptr;
            }
            break;
        case RC_NOTIFY:
            if (RcFrame(hdr))
                RcNotify(hdr, (const FrameMsgNotify*)msg);
            break;
        case RC_SIZE:
            if (RcFrame(hdr))
                RcSize(hdr->frameId, (const FrameMsgSize*)msg);
            break;
        case RC_CALC_SIZE:
            if (RcFrame(hdr)) {
                // The default runs first and RcCalcSize then overwrites the answer. In the other
                // order the default could replace the dialog's own size.
                const int32_t answer = FrameDefProc(hdr, msg, result);
                RcCalcSize(hdr->frameId, (const FrameMsgCalcSize*)msg);
                return answer;
            }
            break;
        case RC_TICK:
            // Ticks end here and are not passed on to FrameDefProc.
            RcTick(hdr, (const FrameMsgTick*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
