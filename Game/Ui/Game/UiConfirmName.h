// UiConfirmName: the shared type-the-name confirmation of dialogs that act on one named
// thing (deleting a character, leaving or disbanding a group): the player types the name
// into the edit child 1, and button 2 is enabled exactly when the typed text equals the
// name after the game's name tidying on both sides.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    UI_CONFIRM_NAME_TEXT = 0,
    UI_CONFIRM_NAME_EDIT = 1,
    UI_CONFIRM_NAME_OK = 2,
    UI_CONFIRM_NAME_CANCEL = 3,
};
constexpr float UI_CONFIRM_NAME_BUTTON_MIN = 120;

// Whether typed matches name under the game's name tidying (a text the tidying refuses
// matches nothing).
bool UiConfirmNameMatches(const char16_t* typed, const char16_t* name);
// The dialog's answer to its children's notification (msg of frame message 46): the edit's
// change enables button 2 or not; button 2 notifies the parent 6 with name and closes the
// dialog, button 3 notifies 7 and closes it. True when the notification was one of these.
bool UiConfirmNameNotify(uint32_t dialog, const char16_t* name, const FrameMsgNotify* notify);
// Re-checks the edit against the name (after creation).
void UiConfirmNameUpdate(uint32_t dialog, const char16_t* name);
// The dialog's natural client size (the text and the edit over the two buttons side by side,
// each at least 120 units wide), for message 52's answer.
FrameVec2 UiConfirmNameCalcSize(uint32_t dialog, float width);
// Places the children in a client area of that size (message 51).
void UiConfirmNameLayout(uint32_t dialog, float width, float height);
