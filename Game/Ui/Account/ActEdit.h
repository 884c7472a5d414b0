// ActEdit: the account management screen, child 2 of the "Game" frame.
//
// A paged frame of 24 states (a UiInterfaceState) and a child table whose rows name
// the states that show them. It opens on a menu chosen by the account's kind (or, with
// frame style 0x2000, on the password-reset information page); the menu's buttons
// record a next state, which enables "BtnNext"; Next to any of the states 2 to 11 sends
// the player to the account web page (URL id 17) and the screen stays. "BtnCancel"
// fades the screen out and tells the Game frame 6.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// States of the screen that this module names; the others are plain numbers.
enum : int32_t {
    EDIT_STATE_WEB_FIRST = 2, // 2-11: changes made on the account web page
    EDIT_STATE_WEB_LAST = 11,
    EDIT_STATE_PASSWORD_RESET = 13,
    EDIT_STATE_PASSWORD_RESET_DONE = 14,
    EDIT_STATE_MENU = 15,
    EDIT_STATES = 24,
};
// Children of the screen.
enum : int32_t {
    ACT_EDIT_CHILD_BOTTOM_BAR = 3,
    ACT_EDIT_CHILD_BTN_CANCEL = 7,
    ACT_EDIT_CHILD_BTN_NEXT = 10,
    ACT_EDIT_CHILD_BTN_PREV = 11,
    ACT_EDIT_CHILD_BTN_RESET = 12,
    ACT_EDIT_CHILD_TOP_BAR_TEXT = 13,
    ACT_EDIT_CHILD_PASSWORD_RESET = 16,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 17,
    ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME = 18,
    ACT_EDIT_CHILD_TYPE_PASSWORD = 20,
    ACT_EDIT_CHILD_TYPE_ADDRESS = 21,
    ACT_EDIT_CHILD_BORDER = 22,
    ACT_EDIT_CHILD_EXPLAIN_LINK = 23,
};
constexpr uint32_t ACT_EDIT_STYLE_PASSWORD_RESET = 0x2000;
constexpr uint32_t ACT_EDIT_URL_ACCOUNT = 17;
constexpr uint32_t ACT_EDIT_URL_EXPLAIN = 34;
// The web-information page's notifications to the screen.
enum : uint32_t {
    ACT_EDIT_PAGE_NOTIFY_LINK = 70,  // its title's link was used
    ACT_EDIT_PAGE_NOTIFY_STATE = 71, // notifyData: int32_t* out, the current state
};

// The screen (base CtlDefDlgProc).
int32_t ActEditProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The web-information page "PasswordReset" (child 16).
int32_t ActEditWebPageProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The first state: 13 for frame style 0x2000, else by the account kind (4 and 13: 19;
// 8: 21; 9: 18; any other: 15).
int32_t ActEditChooseStart(uint32_t frameStyles, uint32_t accountKind);
// The next state a menu button records from the current state (-1: not a menu button).
int32_t ActEditMenuNext(int32_t childCode, int32_t state);
// The title text and the form of a state.
uint32_t ActEditStateTitle(int32_t state);
const char16_t* ActEditStateForm(int32_t state);

// For tests: the current and next state of a screen (-1 for another frame), and the
// account kind the screen reads (null: the network client's).
int32_t ActEditGetState(uint32_t frame);
int32_t ActEditGetNextState(uint32_t frame);
void ActEditSetAccountKindSource(uint32_t (*source)());

// The re-authentication dialog "ActDlgAuth", which asks a player who is logged in
// already to enter the password again.
//
// It hosts the login page with the account fixed (the network client's current account)
// and no Remember box, prefilled with the current character's name without its suffix
// (or the security character pref when there is none), and starts a new portal login
// with the same account and no character name behind the shell's wait dialog. The login
// result (notice 14) tells the parent 6 on success; Cancel tells it 7. The shell opens
// it inside its re-authentication wrapper (UiReauthWrapperProc), which ActLoginStartup
// points at this dialog.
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
