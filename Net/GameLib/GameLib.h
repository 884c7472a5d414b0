// GameLib: small rules shared by the network client and the account screens.
//
// - The password digest that stands in for a password in authentication requests,
//   and the challenge digest. Digests are SHA-1 as CryptHash delivers it: the five
//   state words, each least significant byte first; they go on the wire as they are.
// - The client's random bytes, drawn from one process-wide 20-byte entropy pool that
//   every call stirs with the clocks and feeds back into. Any thread may draw: one
//   lock covers the whole absorb, stir, hash and feed-back of a call.
// - The password length rule, the widening of an account's chapter and feature
//   masks, and the territory and language groups of districts.
// Territory numbers come from account data and user choices: any value is
// answered (false or language 0 outside 0 to 6); only -2 is the wildcard.
#pragma once

#include <cstdint>

constexpr unsigned GAMELIB_DIGEST_BYTES = 20;
constexpr unsigned GAMELIB_PASSWORD_CHARS = 100;    // password units a digest keeps
constexpr unsigned GAMELIB_ACCOUNT_NAME_CHARS = 63; // account-name units a digest keeps
constexpr unsigned GAMELIB_TERRITORIES = 7;
constexpr int GAMELIB_TERRITORY_ANY = -2; // second argument of GameLibTerritoriesMatch

// SHA-1 over the UTF-16LE units of the password (at most 100) followed by those of
// the account name (at most 63, A-Z folded to a-z), no terminators.
void GameLibLoginDigest(const char16_t* accountName, const char16_t* password, uint8_t digest[GAMELIB_DIGEST_BYTES]);
// SHA-1 over a and b (4 bytes each, least significant first) and the 20-byte key.
void GameLibChallengeDigest(uint32_t a, uint32_t b, const uint8_t key[GAMELIB_DIGEST_BYTES],
                            uint8_t digest[GAMELIB_DIGEST_BYTES]);

// XORs n (1 up) random bytes into buffer; the buffer's previous content is mixed
// into the pool first. n = 0 is a caller error and leaves the pool alone.
void GameLibRandomBytes(unsigned n, void* buffer);
// GameLibRandomBytes(4, buffer).
void GameLibMixEntropy(void* buffer);

// True when the text has more than 6 characters.
bool GameLibPasswordLengthOk(const char16_t* text);

// Widens the masks in place when bit 30 of the chapter mask's high word is set:
// account values 10 and 12 gain chapters 0x2D; any other value gains chapters
// 0x3F, feature 0x20000 (low word) and feature bit 0 of the high word.
void GameLibApplyAccountAccess(uint32_t chapterMask[2], uint32_t featureMask[2], uint32_t accountValue);

// True when the territories share a group; b = GAMELIB_TERRITORY_ANY matches every
// territory but 5 and 6.
bool GameLibTerritoriesMatch(int a, int b);
// language when the territory offers it, else 0.
unsigned GameLibLanguageForTerritory(int territory, unsigned language);
// The territory's languages (a static list) and their count; {0} for territories
// without a list of their own.
const unsigned* GameLibTerritoryLanguages(int territory, unsigned* count);

// ---- test seam --------------------------------------------------------------------
// Empties the entropy pool (all zero, as at start).
void GameLibResetEntropy();
