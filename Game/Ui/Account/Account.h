// Account: the login frame, the login dialog and the login control of the pre-game scene.
//
// The login frame "ActFrLogin" is the pre-game scene's child 0 while the scene is in its
// login state. It hosts the login dialog (child 11) and the dialogs that can follow a
// login (children 10 + n of its dialog table), runs the checks that follow a successful
// login in a fixed order (e-mail validation, licence agreement, matrix card) and, when
// all pass, hands the login reply to the scene with notification 6. The login dialog
// takes the account and password through the login control, starts the portal login,
// waits behind the shell's cancellable wait dialog and turns network notice 14 into a
// notification or an error text. The password never survives a failed login or hiding
// the dialog.
//
// Records that arrive from the server (notices 14, 15, 16, 191 and 205) are read within
// the bytes the notice carries: a short record is logged and read as zeros past its end,
// texts are read within their fixed slots and terminated. Everything runs on the game
// thread inside frame messages.
//
// The dialogs that follow a login and the message-of-the-day panel are later modules';
// until each exists the frame creates the seam frame of ActLoginGetSeams for its row,
// which records its creation and notifies only when a test tells it to.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>

// ---- records --------------------------------------------------------------------------------
// Network notices the screens follow.
enum : uint32_t {
    ACT_NOTICE_REGION = 10,
    ACT_NOTICE_LOGIN = 14,
    ACT_NOTICE_EMAIL_STATUS = 15,
    ACT_NOTICE_EMAIL_CHANGED = 16,
    ACT_NOTICE_MOTD_STORED = 51,
    ACT_NOTICE_MATRIX_RESULT = 191,
    ACT_NOTICE_AUTH_CODE = 205,
};

// The login reply (network notice 14), read at fixed offsets.
constexpr unsigned ACT_LOGIN_REPLY_BYTES = 304;
constexpr unsigned ACT_LOGIN_EMAIL_AT = 4;
constexpr unsigned ACT_LOGIN_EMAIL_CHARS = 64;
constexpr unsigned ACT_LOGIN_EULA_AT = 272;
constexpr unsigned ACT_LOGIN_MATRIX_AT = 288;
constexpr unsigned ACT_LOGIN_CELLS_AT = 292;

// Login results the dialog treats apart from the others.
enum : uint32_t {
    ACT_LOGIN_OK = 0,
    ACT_LOGIN_CANCELLED = 1,
    ACT_LOGIN_LOGGED_ELSEWHERE = 8,
    ACT_LOGIN_CHOOSE_ACCOUNT = 245, // several game accounts: the portal waits for a choice
    ACT_LOGIN_ERROR_SOFT = 3039,
    ACT_LOGIN_ERROR_SOFT_SHOWN = 247, // the error the text of 3039 is made from
};
// A reply too short to hold its error word is shown as this error.
constexpr uint32_t ACT_LOGIN_ERROR_BAD_REPLY = 0xFFFFFFFF;

// E-mail status values that send the player to the validation dialog.
enum : uint32_t {
    NET_MAIL_VALIDATION_REJECTED = 2,
    NET_MAIL_VALIDATION_RETURNED = 3,
};

// Notification 6 of the login dialog: the reply (the dialog's copy, valid during the
// call) and the e-mail status of that login.
struct ActLoginRecord {
    const uint8_t* reply;
    uint32_t emailStatus;
};

// What the login control hands out (page message 1070): zeroed, then the account with
// its suffix and the password, each terminated.
constexpr unsigned ACT_LOGIN_ACCOUNT_CHARS = 64;   // the slot, terminator included
constexpr unsigned ACT_LOGIN_PASSWORD_MAX = 101;   // characters, terminator not included
constexpr unsigned ACT_LOGIN_PASSWORD_SLOT = 202;  // the slot in the record
struct ActLoginCredentials {
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS];
    char16_t password[ACT_LOGIN_PASSWORD_SLOT];
};
static_assert(sizeof(ActLoginCredentials) == 532, "ActLoginCredentials keeps its 532 bytes");
static_assert(offsetof(ActLoginCredentials, password) == 128, "the password starts at byte 128");

// The login control's create record: the account shown at first and the security
// character name (which stays with the caller).
constexpr unsigned ACT_PREFILL_CHARS = 256;
struct ActLoginPrefill {
    char16_t account[ACT_PREFILL_CHARS];
    char16_t character[ACT_PREFILL_CHARS];
};
// The local prefs (Email and SecurityCharacterName while EmailAddress is set), then the
// command line's non-empty "email" and "character".
void ActLoginPrefillRead(ActLoginPrefill* prefill);

// ---- the login frame ------------------------------------------------------------------------
// Dialogs of the frame, child 10 + index.
enum : uint32_t {
    DLG_EULA = 0,
    DLG_LOGIN = 1,
    DLG_MATRIX_CARD = 2,
    DLG_RENAME = 3,
    DLG_VALIDATION_ERROR = 4,
    DLG_CHOOSE_ACCOUNT = 5,
    DLG_AUTH_CODE = 6,
    DIALOGS = 7,
};
constexpr int32_t ACT_DIALOG_CHILD_FIRST = 10;
// Other children of the frame.
enum : int32_t {
    ACT_FR_CHILD_BOTTOM_BAR = 0,
    ACT_FR_CHILD_HIDE_UI = 1,
    ACT_FR_CHILD_RATING = 2,
    ACT_FR_CHILD_RATING_REASON = 3,
    ACT_FR_CHILD_MOTD = 4,
    ACT_FR_CHILD_OPTIONS = 5,
    ACT_FR_CHILD_MAIL_SENT = 6,
    ACT_FR_CHILD_MATRIX_ERROR = 7,
    ACT_FR_CHILD_EMAIL_CHANGED = 8, // the message after a change of e-mail
    ACT_FR_CHILD_RATING_TEXT = 9,
};
constexpr uint32_t UI_MSG_OPEN_OPTIONS = 0x1000016D;

// The frame's procedure (base CtlDefDlgProc). Create it as the scene's child 0; the
// create argument goes on to the login dialog.
int32_t ActFrLoginProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Starts a login with the account typed in the dialog and this password.
void ActFrLoginSubmitPassword(uint32_t loginFrame, const char16_t* password);
// Creates dialog n as child 10 + n with the shell's decoration and its title -> its id.
uint32_t ActFrLoginShowDialog(uint32_t frame, uint32_t dialog, uint32_t styles, void* createParam);
// The login dialog shown, enabled and focused; the message-of-the-day panel shown.
void ActFrLoginShowLogin(uint32_t frame);
// The age-rating notice for the effective region: left alone when built for it, else
// rebuilt (or removed outside Korea).
void ActFrLoginUpdateRating(uint32_t frame);
// The bottom bar (child 0) and the border art of the account pages.
int32_t ActFrLoginBottomBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t ActBorderArtProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Makes this frame the pre-game scene's login screen and gives the Game frame the account
// screens and the skill-text offer (start-up table).
void ActLoginStartup();

// The controller, for tests.
struct ActLoginFrame {
    int32_t m_region;      // from the authentication server; -1 until known
    int32_t m_localeRegion; // 1 for a Korean locale, else 0
    uint8_t m_login[ACT_LOGIN_REPLY_BYTES];
    uint32_t m_emailStatus;
};
const ActLoginFrame* ActFrLoginGet(uint32_t frame); // null for another frame

// ---- the login dialog and the login control ---------------------------------------------------
// Children of the dialog.
enum : int32_t {
    ACT_DLG_CHILD_HOST = 1,
    ACT_DLG_CHILD_BTN_LOGIN = 2,
    ACT_DLG_CHILD_BTN_CREATE = 3,
    ACT_DLG_CHILD_TERRITORY = 4,
    ACT_DLG_CHILD_TERRITORY_TEXT = 5,
    ACT_DLG_CHILD_BTN_FORGOT = 6,
    ACT_DLG_CHILD_SUPPORT = 8,
    ACT_DLG_CHILD_BTN_NETDIAG = 9,
    ACT_DLG_CHILD_SOFT_ERROR = 10,
    ACT_DLG_CHILD_WAIT = 11,
    ACT_DLG_CHILD_ERROR = 12,
};
// Messages of the dialog.
enum : uint32_t {
    ACT_DLG_MSG_SUBMIT_PASSWORD = 70, // const char16_t* password
    ACT_DLG_MSG_CLEAR = 71,
    ACT_DLG_MSG_CLEAR_PASSWORD = 72,
    ACT_DLG_MSG_CREDENTIALS = 73, // ActLoginCredentials* out
};
// Page messages of the login control, forwarded by the host to its page.
enum : uint32_t {
    ACT_PAGE_MSG_CREDENTIALS = 1070, // ActLoginCredentials* out
    ACT_PAGE_MSG_CLEAR = 1071,
    ACT_PAGE_MSG_CLEAR_PASSWORD = 1072,
    ACT_PAGE_MSG_VALID = 1073, // uint32_t* out
    ACT_PAGE_MSG_FOCUS_ACCOUNT = 1074,
    ACT_PAGE_MSG_FOCUS_FIRST_EMPTY = 1075,
    ACT_PAGE_MSG_TERRITORY = 1076, // 0-2
};
// Children of the login control.
enum : int32_t {
    ACT_CTL_CHILD_TXT_ACCOUNT = 0,
    ACT_CTL_CHILD_ACCOUNT = 1,
    ACT_CTL_CHILD_REMEMBER = 2,
    ACT_CTL_CHILD_TXT_PASSWORD = 3,
    ACT_CTL_CHILD_PASSWORD = 4,
};
constexpr int32_t ACT_ACCOUNT_CHILD_SUFFIX = 0; // on EditAccount
// Styles of the login control (the host passes its own under 0x17000).
enum : uint32_t {
    ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT = 0x1000, // the account cannot be edited
    ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000,   // no "remember" check box
    ACT_CTL_LOGIN_STYLE_MASK = 0x17000,
};

// The login territories: {text, item value, matching region}.
struct ActLoginTerritory {
    uint32_t textId;
    uint32_t value;
    uint32_t region;
};
constexpr unsigned LOGIN_TERRITORIES = 3;
constexpr unsigned ACT_TERRITORY_NONE = 3; // EditAccount's territory before one is chosen
const ActLoginTerritory* ActLoginGetTerritory(unsigned row); // null past the end

// The suffix kinds of EditAccount: 1, 3, 4, 5 and 6 add a domain; 7 none.
constexpr uint32_t ACT_SUFFIX_NONE = 7;
const char16_t* ActLoginSuffixText(uint32_t kind); // null for a kind without a domain

int32_t ActDlgLoginProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The page host "Login" (child 1 of the dialog). createParam: an ActLoginPrefill.
int32_t ActLoginHostProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The login control "ActCtlLogin". createParam: an ActLoginPrefill (required).
int32_t ActCtlLoginProc(const FrameMsgHdr* hdr, void* msg, void* result);
// EditAccount of the login control.
int32_t ActCtlLoginAccountProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The login control's validity: an account, and a password or a backslash in the
// account with its suffix.
bool ActCtlLoginIsValid(uint32_t control);
// The e-mail status of the login in progress, for tests (0 for another frame).
uint32_t ActDlgLoginGetEmailStatus(uint32_t dialog);

// ---- seams ------------------------------------------------------------------------------------
// The procedures of the dialogs that follow a login (null for DLG_LOGIN, which is this
// module's) and of the message-of-the-day panel, and the licence version of a
// territory, and the matrix-card answer's sender. The defaults are recording frames that pass every message on and notify
// only when a test sends them FrameNotifyParent; the version is the constant table's.
struct ActLoginSeams {
    FrameProc dialogProcs[DIALOGS];
    FrameProc motdProc;
    uint32_t (*eulaVersion)(unsigned territory);
    // The matrix-card answer to the authentication server; the default records it.
    void (*sendMatrixAnswer)(const char16_t* answer);
    // The region the authentication server reported, -1 while none is known; the
    // default asks the network client's hello value.
    int32_t (*authRegion)();
    // The network diagnostic with its report path; the default is the diagnostic's run.
    int (*runDiagnostic)(const char16_t* reportPath);
    // The game accounts the login library offers: out {array of names, count}; false
    // when it has none to give. The default asks the library through the network client.
    bool (*getGameAccounts)(uintptr_t out[2]);
    // The account name the character client knows (null or empty: none); the default
    // knows none until the character client exposes its record.
    const char16_t* (*currentAccountName)();
    // The name of the player's current character (null: none); the default asks the
    // mission client for the player and the character client for the name.
    const char16_t* (*currentCharacterName)();
};
ActLoginSeams* ActLoginGetSeams();
// The recording frame the seams default to for dialogs not built yet; tests of the
// login frame's own flow put it in place of built dialogs too.
int32_t ActLoginSeamRecordProc(const FrameMsgHdr* hdr, void* msg, void* result);
void ActLoginSeamsReset();
// One creation of a seam frame: its child code and create argument as given (a value
// for the licence's territory and the one-time code's kind, else a pointer).
struct ActLoginSeamCreate {
    int32_t childCode;
    uintptr_t createParam;
    bool hidden; // created hidden
};
unsigned ActLoginSeamCreateCount();
unsigned ActLoginSeamMatrixAnswers();
const ActLoginSeamCreate* ActLoginSeamCreateGet(unsigned index); // null past the end
