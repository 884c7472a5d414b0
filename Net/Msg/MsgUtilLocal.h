// MsgUtilLocal: the session cipher's key mix with its constants as an argument, so
// the message layer's own tests can run it on any set of constants.
#pragma once

#include "Net/Msg/Msg.h"

constexpr unsigned MSG_CRYPT_MIX_WORDS = 10;

// Mixes the five key words in place with the constants M1 to M10 (consts[0] to [9]).
void MsgCryptMix(const uint32_t consts[MSG_CRYPT_MIX_WORDS], uint32_t words[5]);
// MsgCryptInit with the given constants instead of the program's.
void MsgCryptInitWith(MsgCryptState* state, uint32_t keyBytes, const void* key,
                      const uint32_t consts[MSG_CRYPT_MIX_WORDS]);
