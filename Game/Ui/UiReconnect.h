// UiReconnect: the on-screen countdown in whole seconds and the reconnect dialog that the
// Game frame opens when the map instance was lost.
//
// The countdown keeps one float; its whole-second value is the floor, worked out in 64
// bits so that any value the float can hold formats without overflow or assertion. The
// dialog runs on the game thread; with a countdown it keeps its Yes button disabled and
// counts three seconds of frame ticks, then enables Yes and stops listening to ticks.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- the countdown ----------------------------------------------------------------------
constexpr uint32_t UI_COUNTDOWN_TEXT = 1130; // "{minutes}:{seconds}" with arguments 7 and 8

struct UiCountdown {
    float m_value = 0;

    void Set(int32_t seconds);
    // Adds delta; *changed (when given) tells whether the whole-second value moved.
    void Advance(float delta, bool* changed);
    // The floor of the value, held within the 32-bit range.
    int32_t Seconds() const;
    // The floor in 64 bits (0 for NaN; infinities held at +-2^62).
    int64_t Floor() const;
    // Minutes and seconds of |floor|, each at least two digits ("%02i"); buffers of
    // UI_COUNTDOWN_FIELD_CHARS characters.
    void Fields(char16_t* minutes, char16_t* seconds) const;
    // A scratch coded string: string 1130 with the two fields as literals 7 and 8.
    const char16_t* Text() const;
};
constexpr unsigned UI_COUNTDOWN_FIELD_CHARS = 24;

// ---- the reconnect dialog ---------------------------------------------------------------
// The Game frame's child 9 or 10 (style 0x20). createParam: a UiReconnectParam.
struct UiReconnectParam {
    uint32_t countdown;             // nonzero: Yes waits three seconds
    const char16_t* codedMessage;   // the message shown above the buttons
};

enum : int32_t {
    UI_RECONNECT_CHILD_ICON = 0,
    UI_RECONNECT_CHILD_MESSAGE = 1,
    UI_RECONNECT_CHILD_TIMER = 2,
    UI_RECONNECT_CHILD_YES = 3,
    UI_RECONNECT_CHILD_NO = 4,
};
constexpr float UI_RECONNECT_COUNTDOWN_START = -3.0f;
constexpr uint32_t UI_RECONNECT_ART_ICON = 0x1B6D0; // 256 x 64: four 64 x 64 icons

// Notifies the parent 6 (reconnect, from Yes) or 7 (decline, from No).
int32_t UiReconnectProc(const FrameMsgHdr* hdr, void* msg, void* result);
