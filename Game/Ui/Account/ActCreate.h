// ActCreate: the account creation screen, child 1 of the "Game" frame, and its e-mail
// page "ActCrEmail".
//
// The screen is a paged frame: a UiInterfaceState whose only built state is the
// e-mail page (CREATE_STATE_EMAIL), and a child table that shows, creates or hides its
// rows by state. The page tests all four fields on every change of any edit, marks
// each valid or invalid and tells the screen 6 (all valid) or 7; the screen records a
// next state or none, which enables or disables "BtnCreate". Creating disables every
// child behind the shell's wait dialog, reads the page's record and sends the request;
// network notice 13 ends the wait: 0 shows the success text whose dismissal ends the
// screen, 1 (cancelled) re-enables it, anything else shows the error text whose
// dismissal re-enables it. Ending fades the screen out, tells the Game frame 6 and logs
// the account out. The password is wiped from every buffer once it has been handed on.
//
// Network notices are read within the bytes they carry: a record too short for its
// result word is shown as an error, never taken for success.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstddef>
#include <cstdint>

// States of the screen.
enum : int32_t {
    CREATE_STATE_EMAIL = 2,
    CREATE_STATE_SUBMIT = 3, // the next state a valid page records
    ACT_CREATE_STATES = 4, // apart from character creation's CREATE_STATES, which a Game frame sees too
};
// Children of the screen.
enum : int32_t {
    ACT_CREATE_CHILD_BOTTOM_BAR = 3,
    ACT_CREATE_CHILD_EMAIL = 5,
    ACT_CREATE_CHILD_BTN_CREATE = 8,
    ACT_CREATE_CHILD_BTN_PREV = 11,
    ACT_CREATE_CHILD_TOP_BAR_TEXT = 13,
    ACT_CREATE_CHILD_WAIT = 15,
    ACT_CREATE_CHILD_ERROR = 17,
    ACT_CREATE_CHILD_MESSAGE = 18,
};
// Children of the e-mail page.
enum : int32_t {
    ACT_CREMAIL_CHILD_EXPLAIN = 0,
    ACT_CREMAIL_CHILD_POLICY = 1,
    ACT_CREMAIL_CHILD_AGE = 2,
    ACT_CREMAIL_CHILD_EMAIL_TEXT = 3,
    ACT_CREMAIL_CHILD_EMAIL = 4,
    ACT_CREMAIL_CHILD_EMAIL_VERIFY_TEXT = 5,
    ACT_CREMAIL_CHILD_EMAIL_VERIFY = 6,
    ACT_CREMAIL_CHILD_PASSWORD_TEXT = 7,
    ACT_CREMAIL_CHILD_PASSWORD = 8,
    ACT_CREMAIL_CHILD_PASSWORD_VERIFY_TEXT = 9,
    ACT_CREMAIL_CHILD_PASSWORD_VERIFY = 10,
    ACT_CREMAIL_CHILD_BORDER = 11,
    ACT_CREMAIL_CHILD_IMAGE_FIRST = 12, // 12-15: the fields' state images, in field order
    ACT_CREMAIL_CHILD_ERROR_FIRST = 17, // 17-20: the fields' error texts, in field order
};
constexpr unsigned ACT_CREMAIL_FIELDS = 4;
// The images of the page's class image list.
enum : uint32_t {
    ACT_CREMAIL_IMAGE_VALID = 1,
    ACT_CREMAIL_IMAGE_INVALID = 3,
};
constexpr uint32_t ACT_CREMAIL_ART = 0x1B6D4; // 64 x 64: four 32 x 32 images

// What the page hands out (page message 70): zeroed, then the e-mail from character 0
// and the password from character 128, each terminated.
constexpr unsigned ACT_CREATE_EMAIL_CHARS = 64;     // characters, terminator not included
constexpr unsigned ACT_CREATE_PASSWORD_CHARS = 101; // characters, terminator not included
struct ActCreateAccountRecord {
    char16_t email[128];
    char16_t password[ACT_CREATE_PASSWORD_CHARS + 1];
};
static_assert(offsetof(ActCreateAccountRecord, password) == 256, "the password starts at character 128");
static_assert(sizeof(ActCreateAccountRecord) == 460, "ActCreateAccountRecord keeps its 460 bytes");
constexpr uint32_t ACT_CREMAIL_MSG_RECORD = 70; // ActCreateAccountRecord* out

// Network notice 13: the account creation's result {u32 result, ...}.
constexpr uint32_t ACT_NOTICE_ACCOUNT_CREATED = 13;

// The screen (base CtlDefDlgProc). createParam: the region as a value (-1 read as 0).
int32_t ActCreateProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The e-mail page.
int32_t ActCrEmailProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The screen's controller, for tests (null for another frame).
struct ActCreateFrame;
const ActCreateFrame* ActCreateGet(uint32_t frame);
int32_t ActCreateGetRegion(const ActCreateFrame* f);
int32_t ActCreateGetState(const ActCreateFrame* f);
int32_t ActCreateGetNextState(const ActCreateFrame* f);
// The field rules of the page over four texts: bit n set when field n is valid.
uint32_t ActCrEmailCheckFields(const char16_t* email, const char16_t* emailVerify, const char16_t* password,
                               const char16_t* passwordVerify);
