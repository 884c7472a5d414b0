// UiReauth: the shell's re-authentication wrapper, which hosts the re-authentication
// dialog "ActDlgAuth" and passes its answer on.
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
