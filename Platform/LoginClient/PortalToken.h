// PortalToken: how the stand-in login library vouches for a portal login without a
// portal. Left to itself (no test script loaded) the library accepts any account and
// password at the portal step and issues a game token made from the game account's
// name and the password, and a portal user id made from the name alone; the
// authentication server of the sandbox makes the same token from its account table and
// refuses a login whose token differs. So a wrong password is refused by the server
// that knows the account, with the server's own error, and the password itself never
// crosses the wire.
//
// The digests are two FNV-1a rounds over the UTF-16 units (names folded to lower case
// in ASCII), which is all a stand-in needs: they are not a secret's protection.
#pragma once

#include <cstdint>

namespace PortalToken {

inline uint64_t Fnv(uint64_t hash, const char16_t* text, bool fold) {
    for (; text && *text; ++text) {
        char16_t unit = *text;
        if (fold && unit >= u'A' && unit <= u'Z')
            unit = (char16_t)(unit - u'A' + u'a');
        for (int k = 0; k < 2; ++k) {
            hash ^= (uint8_t)(unit >> (8 * k));
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

inline void Store(uint64_t a, uint64_t b, uint8_t out[16]) {
    for (int k = 0; k < 8; ++k) {
        out[k] = (uint8_t)(a >> (8 * k));
        out[8 + k] = (uint8_t)(b >> (8 * k));
    }
}

// The game token of (game account name, password).
inline void Make(const char16_t* account, const char16_t* password, uint8_t out[16]) {
    const uint64_t name = Fnv(0xCBF29CE484222325ull, account, true);
    const uint64_t a = Fnv(name ^ 0x746F6B656E000001ull, password, false);
    const uint64_t b = Fnv(a ^ 0x746F6B656E000002ull, password, false);
    Store(a, b, out);
}

// The portal user id of an account name.
inline void UserId(const char16_t* account, uint8_t out[16]) {
    const uint64_t a = Fnv(0xCBF29CE484222325ull ^ 0x7573657200000001ull, account, true);
    const uint64_t b = Fnv(a ^ 0x7573657200000002ull, account, true);
    Store(a, b, out);
}

} // namespace PortalToken
