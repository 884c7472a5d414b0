// UiCtlHideUi: the hide-interface button (see UiCtlHideUi.h).
//
// While checked, the button waits one second after the last input (the delay timer), then
// counts ten seconds down on frame ticks; at zero it hides the interface and the cursor.
// Any input of the event loop stops the count, brings back what was hidden and starts the
// delay again. Unchecking or destroying the button always leaves the interface shown.
#include "Game/Ui/Controls/UiCtlHideUi.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Extends the check-box button with a small state machine: off, waiting, counting and hidden.
// Checking the box runs Start, whose timer leads to OnTimer; that subscribes to ticks, and OnTick
// counts until it hides the interface. OnInput throws the machine back to waiting, and Stop takes
// it back to off. Flags in the button object record which subscription, handlers and hide are in
// force, so the helpers can run repeatedly without doubling or losing one. The event handler takes
// no button from its arguments and finds the live one through s_instance.
constexpr uint32_t STR_LITERAL = 8;
constexpr uint32_t BTN_NOTIFY_CHECKED = 7, BTN_NOTIFY_UNCHECKED = 8;
constexpr uint32_t BTN_MSG_SET_CHECKED = 71, BTN_MSG_CHECKED = 72, BTN_MSG_LABEL = 76, BTN_MSG_DRAW_LABEL = 79;
// Sent by UiHideUiGetState and answered below with 1 once the state has been filled in.
constexpr uint32_t MSG_STATE = 0x7FFF0401;

class CUiCtlHideUi final : public CCtlInstance {
public:
    // Seconds still to go, held negative: the value climbs from -10 towards 0, so elapsed time is
    // simply added.
    float countdown = 0;
    bool shown = true;
    // True exactly while the frame is subscribed to ticks; OnTimer and StopTicks change both
    // together.
    bool counting = false;
    bool handlerRegistered = false;
    std::u16string label; // the countdown part, empty while plain
};

CUiCtlHideUi* s_instance;

bool Checked(uint32_t frameId) {
    uint32_t answer = 0;
    FrameSendMessage(frameId, BTN_MSG_CHECKED, nullptr, &answer);
    return answer;
}

void PlainLabel(CUiCtlHideUi* b) {
    b->label.clear();
    FrameSendMessage(b->m_frameId, BTN_MSG_LABEL, (void*)TextMakeCoded(UI_HIDE_UI_STR_LABEL), nullptr);
}

// Splits the text at its colon because the coded string takes minutes and seconds as two
// parameters: a countdown of -9.4 gives "00:09", passed on as "00" and "09". The unsplit text
// stays in label, where MSG_STATE reads it.
void CountdownLabel(CUiCtlHideUi* b) {
    b->label = UiHideUiCountdownText(b->countdown);
    const size_t colon = b->label.find(u':');
    const std::u16string minutes = b->label.substr(0, colon), seconds = b->label.substr(colon + 1);
    TArray<char16_t> text;
    TextMakeCodedInto(&text, UI_HIDE_UI_STR_LABEL);
    TextAppendCodedIntoParams(&text, STR_LITERAL, {TextParamText(PARAM_STR1, u" ")});
    TextAppendCodedIntoParams(&text, UI_HIDE_UI_STR_COUNTDOWN,
                              {TextParamText(PARAM_STR1, minutes.c_str()), TextParamText(PARAM_STR2, seconds.c_str())});
    FrameSendMessage(b->m_frameId, BTN_MSG_LABEL, (void*)text.Data(), nullptr);
}

void StopTicks(CUiCtlHideUi* b) {
    if (b->counting)
        FrameUnsubscribe(b->m_frameId, FRAME_MSG_TICK);
    b->counting = false;
}

// Acts only after OnTick has hidden the interface, so one hide is undone by one show, however many
// inputs follow.
void ShowAgain(CUiCtlHideUi* b) {
    if (b->shown)
        return;
    b->shown = true;
    FrameDrawAllPush(1);
    FrameShowCursor(1);
}

void OnInput(EventDispatch*, const void*) {
    CUiCtlHideUi* b = s_instance;
    if (!b)
        return;
    StopTicks(b);
    PlainLabel(b);
    ShowAgain(b);
    // Setting the timer anew at each input makes the delay run from the last one.
    FrameSetTimer(b->m_frameId, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY_SECONDS);
}

// A call that asks for the present state returns at once, so Start can run twice for one check
// without adding the handler twice.
void Register(CUiCtlHideUi* b, bool on) {
    if (on == b->handlerRegistered)
        return;
    for (unsigned id : UI_HIDE_UI_EVENTS) {
        if (on)
            EventRegisterHandler(id, OnInput, 0);
        else
            EventUnregisterHandler(id, OnInput);
    }
    b->handlerRegistered = on;
}

// May run during a count: that count goes on until the timer fires and OnTimer sets it back to
// -10.
void Start(CUiCtlHideUi* b) {
    Register(b, true);
    FrameSetTimer(b->m_frameId, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY_SECONDS);
}

void Stop(CUiCtlHideUi* b) {
    StopTicks(b);
    FrameKillTimer(b->m_frameId, UI_HIDE_UI_TIMER_DELAY);
    PlainLabel(b);
    Register(b, false);
    // With the handlers gone no input could bring the interface back, so it has to be shown here.
    ShowAgain(b);
}

void OnTimer(CUiCtlHideUi* b, const FrameMsgTimer* timer) {
    ASSERTMSG(timer->code == UI_HIDE_UI_TIMER_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
    if (timer->code != UI_HIDE_UI_TIMER_DELAY)
        return;
    FrameKillTimer(b->m_frameId, UI_HIDE_UI_TIMER_DELAY); // once: the next input starts it again
    if (!Checked(b->m_frameId))
        return;
    b->countdown = -UI_HIDE_UI_COUNTDOWN_SECONDS;
    CountdownLabel(b);
    // A count that Start left running keeps its tick subscription instead of taking a second one.
    if (!b->counting)
        FrameSubscribe(b->m_frameId, FRAME_MSG_TICK);
    b->counting = true;
}

void OnTick(CUiCtlHideUi* b, const FrameMsgTick* tick) {
    if (!b->counting)
        return;
    // The label is rebuilt only when the rounded second changes: -9.6 to -9.4 goes from -10 to -9
    // and shows 00:09, while -9.4 to -9.2 changes nothing.
    const float before = std::round(b->countdown);
    b->countdown += tick->rawElapsed;
    const float now = std::round(b->countdown);
    // -0.5 still rounds to -1, but -0.4 rounds to negative zero, which compares equal to 0, so the
    // hide comes about 9.5 seconds into the count.
    if (now >= 0) {
        StopTicks(b);
        PlainLabel(b);
        // A count restarted by Start while the interface is hidden ends with shown already false;
        // a second hide would outnumber the single show in ShowAgain.
        if (b->shown) {
            b->shown = false;
            FrameDrawAllPush(0);
            FrameShowCursor(0);
        }
        return;
    }
    if (now != before)
        CountdownLabel(b);
}

} // namespace

std::u16string UiHideUiCountdownText(float countdown) {
    // Dropping the sign lets the negative countdown be formatted directly: -75.2 gives a total of
    // 75 and the text 01:15.
    const int total = (int)std::fabs(std::round(countdown));
    char text[16];
    snprintf(text, sizeof(text), "%02i:%02i", total / 60, total % 60);
    return std::u16string(text, text + strlen(text));
}

uint32_t UiHideUiInstance() {
    return s_instance ? s_instance->m_frameId : 0;
}

bool UiHideUiGetState(uint32_t frameId, UiHideUiState* state) {
    return FrameSendMessage(frameId, MSG_STATE, nullptr, state) == 1;
}

int32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id is tested, so the query also works with a header that has no
    // frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = UiCtlBtnProc;
        if (query->styles)
            *query->styles |= CTL_BTN_STYLE_CHECKBOX;
        return 0;
    }
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            // The old button's destroy message runs inside this call and asserts that s_instance
            // is still that button, so this must come before s_instance takes the new one.
            if (s_instance)
                FrameDestroy(s_instance->m_frameId); // clears s_instance
            CUiCtlHideUi* b = CtlInstanceCreate<CUiCtlHideUi>(hdr);
            if (!b)
                return answer;
            s_instance = b;
            PlainLabel(b);
            return answer;
        }
        case FRAME_MSG_DESTROY:
            if (CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr)) {
                // These steps read the button's flags, so they must come before CtlInstanceDestroy
                // ends the object.
                StopTicks(b);
                Register(b, false);
                ShowAgain(b);
                ASSERTMSG(s_instance == b, "s_instance == this");
                if (s_instance == b)
                    s_instance = nullptr;
                CtlInstanceDestroy<CUiCtlHideUi>(hdr);
            }
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr);
            if (b && n && n->notifyId == BTN_NOTIFY_CHECKED)
                Start(b);
            else if (b && n && n->notifyId == BTN_NOTIFY_UNCHECKED)
                Stop(b);
            break;
        }
        case FRAME_MSG_TIMER:
            if (CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr); b && msg)
                OnTimer(b, (const FrameMsgTimer*)msg);
            return 0;
        case FRAME_MSG_TICK:
            if (CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr); b && msg)
                OnTick(b, (const FrameMsgTick*)msg);
            return 0;
        case BTN_MSG_SET_CHECKED: {
            const int32_t answer = FrameDefProc(hdr, msg, result);
            if (CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr)) {
                if (msg)
                    Start(b);
                else
                    Stop(b);
            }
            return answer;
        }
        case BTN_MSG_DRAW_LABEL: {
            // A button placed smaller than its box and label leaves the label no room.
            const FrameMsgText* text = (const FrameMsgText*)msg;
            // Only an inverted rect is dropped; one whose edges are equal still goes to the base.
            if (text && (text->rect[2] < text->rect[0] || text->rect[3] < text->rect[1]))
                return 0;
            break;
        }
        case MSG_STATE:
            if (CUiCtlHideUi* b = (CUiCtlHideUi*)CtlInstanceFind(hdr); b && result) {
                *(UiHideUiState*)result = UiHideUiState{b->label, b->shown, b->counting};
                return 1;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
