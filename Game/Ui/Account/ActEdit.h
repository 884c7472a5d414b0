// ActEdit: the re-authentication dialog "ActDlgAuth", which asks a player who is logged in
// already to enter the password again.
//
// It hosts the login page with the account fixed (the network client's current account)
// and no Remember box, prefilled with the current character's name without its suffix
// (or the security character pref when there is none), and starts a new portal login
// with the same account and no character name behind the shell's wait dialog. The login
// result (notice 14) tells the parent 6 on success; Cancel tells it 7. The shell opens
// it inside its re-authentication wrapper (UiReauthWrapperProc), which ActLoginStartup
// points at this dialog.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    ACT_AUTH_CHILD_TITLE = 0,
    ACT_AUTH_CHILD_LOGIN = 1, // the login page host
    ACT_AUTH_CHILD_BTN_LOGIN = 2,
    ACT_AUTH_CHILD_BTN_CANCEL = 3,
    ACT_AUTH_CHILD_WAIT = 4,
    ACT_AUTH_CHILD_ERROR_RETRY = 5, // dismissed: the first empty field is focused
    ACT_AUTH_CHILD_ERROR_SOFT = 6,  // shown beside a usable dialog
    ACT_AUTH_CHILD_ERROR = 7,       // dismissed: the account field is focused
};
// The login page host's styles: with a character of the session, else with the pref's.
constexpr uint32_t ACT_AUTH_HOST_STYLES_CHARACTER = 0x7000;
constexpr uint32_t ACT_AUTH_HOST_STYLES_PREF = 0x5000;
constexpr uint32_t ACT_AUTH_STYLES = 0x30;
constexpr unsigned ACT_AUTH_CHARACTER_CHARS = 20;

int32_t ActDlgAuthProc(const FrameMsgHdr* hdr, void* msg, void* result);
