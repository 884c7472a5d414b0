// AccountLocal: what the login screens' own files share.
#pragma once

#include "Game/Ui/Account/Account.h"

#include "Base/Rtl/Endian.h"

#include <cstddef>
#include <cstdint>

// Preferences the login screens read and write.
constexpr unsigned ACT_PREF_FLAG_AUTO_HIDE_UI = 20;
constexpr unsigned ACT_PREF_FLAG_EMAIL_ADDRESS = 45;
constexpr unsigned ACT_PREF_STRING_EMAIL = 0;
constexpr unsigned ACT_PREF_STRING_SECURITY_CHARACTER = 2;

// EditAccount's own messages.
enum : uint32_t {
    ACT_ACCOUNT_MSG_TEXT = 82,      // ActAccountText*: the text with its suffix
    ACT_ACCOUNT_MSG_TERRITORY = 83, // territory 0-2 (value); rebuilds the suffix
    ACT_ACCOUNT_MSG_REFRESH = 84,   // the text was set from code: marks and suffix again
};
// The login frame's answer with its controller (ActLoginFrame**); the creation and
// management screens answer it with theirs.
constexpr uint32_t ACT_FR_MSG_CONTROLLER = 75;
// The login dialog's answer with the e-mail status of the login in progress (uint32_t*).
constexpr uint32_t ACT_DLG_MSG_EMAIL_STATUS = 74;
// The choose-account dialog's answer with its controller.
constexpr uint32_t ACT_DLG_MSG_CONTROLLER_CHOOSE = 76;

struct ActAccountText {
    uint32_t maxChars;
    char16_t* buffer;
};

// Writes zeros the optimiser may not drop: the buffer held a password.
inline void ActWipe(void* p, size_t bytes) {
    volatile uint8_t* v = (volatile uint8_t*)p;
    while (bytes--)
        *v++ = 0;
}
// A text of a server record: chars units read from the slot, always terminated.
void ActReadText(const uint8_t* slot, unsigned chars, char16_t* out);
// Copies a login reply (notice 14) into reply and answers its error word. Nothing past
// the bytes the server sent is its: a reply too short to be a login is logged under the
// caller's name and becomes a bad-reply error with the rest zeroed.
uint32_t ActReadLoginReply(const FrameMsgServer* server, uint8_t (&reply)[ACT_LOGIN_REPLY_BYTES], const char* who);
