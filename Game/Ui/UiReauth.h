// UiReauth: the shell's re-authentication wrapper, which hosts the re-authentication
// dialog "ActDlgAuth" and passes its answer on, and the re-login prompt (UiReauthProc)
// that the friends list shows in place of the list while the authentication server has
// no session: a line of text and a button that opens the login dialog again.
//
// STAND-IN: until the shell's own wrapper exists, UiReauthSeams.cpp serves it. The
// dialog is an account screen above the shell, so its procedure is registered at start-up
// (the account screens' start-up step does it); without one the wrapper shows nothing and
// answers 6 (cancelled) at once.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_REAUTH_DIALOG_STYLES = 0x30;

// The wrapper: creates the dialog as its child 0 (styles 0x30) inside the dialog
// decoration; the dialog's notification 6 (logged in again) reaches the wrapper's parent
// as 7 and its 7 (cancelled) as 6, then the wrapper destroys itself.
int32_t UiReauthWrapperProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The dialog's procedure (null: none).
void UiReauthSetDialogProc(FrameProc proc);

// ---- the re-login prompt ----
// Children: 0 the button (string 485), 1 the text (string 484), 2 the login dialog's host
// while it is open. The button is disabled while the host is open.
enum : int32_t {
    UI_REAUTH_CHILD_BUTTON = 0,
    UI_REAUTH_CHILD_TEXT = 1,
    UI_REAUTH_CHILD_HOST = 2,
};
constexpr uint32_t UI_REAUTH_STRING_BUTTON = 485;
constexpr uint32_t UI_REAUTH_STRING_TEXT = 484;
int32_t UiReauthProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Where the text goes in a prompt of w x h ({left, bottom, right, top}), and the bottom of
// the button.
FrameRect UiReauthTextRect(float w, float h);
float UiReauthButtonBottom(float h);
