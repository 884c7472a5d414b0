// ActDlgValidation: the e-mail validation dialog "ValidationError" (DLG_VALIDATION_ERROR)
// and the change-of-e-mail dialog "Rename" (DLG_RENAME) of the login frame.
//
// The validation dialog opens after a login whose address failed validation (e-mail
// status 2 or 3; its create argument is the ActLoginRecord). It names the address and
// tells the login frame 6 (change the address), 7 (cancel), 8 (go on with the login) or
// 9 (the validation mail was sent again, notice 17 result 0). The change dialog asks for
// the new address twice and the password, refuses an address that fails the e-mail
// rules (text 1276), equals the account's (317) or is confirmed differently (316), sends
// the change and tells the login frame 6 {the 260-byte reply of notice 16} on success or
// 7 on cancel.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Network notices of the two requests: notice 16 answers the change of e-mail, 17 the
// validation mail.
constexpr uint32_t ACT_NOTICE_MAIL_SENT = 17;
// A result the notice did not carry (shown as an error).
constexpr uint32_t ACT_MAIL_RESULT_SHORT = 0xFFFFFFFF;
// Notice 16's record: {u32 result, old address (64 units), new address (64 units)}.
constexpr unsigned ACT_CHANGE_EMAIL_REPLY_BYTES = 260;

enum : int32_t {
    ACT_VALIDATION_CHILD_TEXT = 0,
    ACT_VALIDATION_CHILD_CHANGE = 1,
    ACT_VALIDATION_CHILD_RESEND = 2,
    ACT_VALIDATION_CHILD_CONTINUE = 3,
    ACT_VALIDATION_CHILD_CANCEL = 4,
    ACT_VALIDATION_CHILD_ERROR = 5,
    ACT_VALIDATION_CHILD_WAIT = 6,
};
enum : int32_t {
    ACT_EMAIL_CHILD_TITLE = 0,
    ACT_EMAIL_CHILD_EMAIL1 = 1,
    ACT_EMAIL_CHILD_EMAIL2 = 2,
    ACT_EMAIL_CHILD_PASS = 3,
    ACT_EMAIL_CHILD_TXT_EMAIL1 = 4,
    ACT_EMAIL_CHILD_TXT_EMAIL2 = 5,
    ACT_EMAIL_CHILD_TXT_PASS = 6,
    ACT_EMAIL_CHILD_SUBMIT = 7,
    ACT_EMAIL_CHILD_CANCEL = 8,
    ACT_EMAIL_CHILD_WAIT = 9,
    ACT_EMAIL_CHILD_MESSAGE = 10, // an error or message text
};

int32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* msg, void* result);
