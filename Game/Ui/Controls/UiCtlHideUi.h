// UiCtlHideUi: the hide-interface button (UiCtlHideUiProc, declared with the shell's
// controls in UiSkinCtl.h): a check box that, while checked, hides the whole interface and
// the mouse cursor after ten seconds without input and shows them at the next input. The
// label counts the last ten seconds down. One button exists at a time: a new one replaces
// the old.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <string>

constexpr uint32_t UI_HIDE_UI_TIMER_DELAY = 1; // the frame timer's code
constexpr float UI_HIDE_UI_DELAY_SECONDS = 1;
constexpr float UI_HIDE_UI_COUNTDOWN_SECONDS = 10;
constexpr uint32_t UI_HIDE_UI_STR_LABEL = 50513, UI_HIDE_UI_STR_COUNTDOWN = 1130;

// The input events that end the wait (the event loop's ids).
constexpr unsigned UI_HIDE_UI_EVENTS[3] = {31, 29, 25};

// The state of a button (tests): the countdown's label part ("mm:ss", empty while the label
// is plain), whether the interface is shown, and the live instance.
struct UiHideUiState {
    std::u16string countdown;
    bool shown;
    bool counting;
};
bool UiHideUiGetState(uint32_t frameId, UiHideUiState* state);
uint32_t UiHideUiInstance(); // the live button's frame, 0 when none
// "mm:ss" of a countdown rounded to whole seconds, without its sign.
std::u16string UiHideUiCountdownText(float countdown);
