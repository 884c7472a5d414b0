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
// - The name rules (character names, their short tags, e-mail addresses, tidying)
//   and the chat rules (the scripts a territory may send, the offensive-word filter).
// Territory numbers come from account data and user choices: any value is
// answered (false or language 0 outside 0 to 6); only -2 is the wildcard.
// Texts given to the name and chat rules are typed by players or received from
// others: every rule stays within the destination's capacity and the source's
// terminator, and no text reaches an assertion; only the caller's own arguments
// (null pointers, capacities below 2, modes and levels out of range) are asserted.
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

// ---- name rules -------------------------------------------------------------------
// Result codes of the name and chat rules.
constexpr int GMNAME_RESULT_OK = 0;
constexpr int GMNAME_RESULT_INCOMPLETE = 27; // incomplete or too short
constexpr int GMNAME_RESULT_INVALID = 28;    // invalid characters, marked with '#'
constexpr int GMNAME_RESULT_TOO_LONG = 30;   // truncated
constexpr int GMCHAT_RESULT_REFUSED = 138;

constexpr unsigned NAME_CREATOR_TYPES = 3; // 0 and 1 names, 2 the short tag
// Name modes: one per script family.
constexpr unsigned NAME_MODES = 5;
constexpr unsigned NAME_MODE_CHINESE_SIMPLIFIED = 0;
constexpr unsigned NAME_MODE_CHINESE_TRADITIONAL = 1;
constexpr unsigned NAME_MODE_ENGLISH = 2;
constexpr unsigned NAME_MODE_JAPANESE = 3;
constexpr unsigned NAME_MODE_KOREAN = 4;

// Rule flags, and the failure flags of a check (same bits).
constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;    // too long, or longer than the destination
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;    // too short
constexpr uint32_t NAME_RULE_FLAG_NATIVE_CHARS = 0x04;     // nothing of the mode's own script, or empty
constexpr uint32_t NAME_RULE_FLAG_MULTIPLE_WORDS = 0x08;   // English: fewer than two words, or empty
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10; // a foreign character, bad sequence, trailing space
constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS = 0x20;        // a digit
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;        // a space where none may be
constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_KOR_ANY = 0x13; // Korean needs at least one of these

// Copy src into dst (cchMaxDst units, 2 up, terminator included), replacing every
// offending character by '#', and report the failed rules (0 when the name passes).
// vacantEnglishCount: the units still free below the maximum length.
// GmNameCheck checks a name of type 0, GmNameCheckType1 of type 1, GmNameCheckTag a tag.
void GmNameCheck(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode, uint32_t* failedRuleFlags,
                 unsigned* vacantEnglishCount);
void GmNameCheckType1(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                      uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameCheckTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                    uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
// Rule flags of a mode's names (0 for a mode above 4), and of tags.
uint32_t GmNameGetRules(unsigned nameMode);
uint32_t GmNameGetTagRules();
// Lengths in character units; 0 and 0 for a mode above 4.
void GmNameGetLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetType1Limits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
// The modes a territory offers (a static list; territories above 6 count as 0).
const unsigned* GmNameGetModes(unsigned territory, unsigned* nameModeCount);
const unsigned* GmNameGetTagModes(unsigned territory, unsigned* nameModeCount);

// E-mail flags.
constexpr unsigned GMNAME_EMAIL_DOMAIN_OPTIONAL = 0x02; // the full stop and last part may be missing
constexpr unsigned GMNAME_EMAIL_LENIENT = 0x04;         // '\\' counts as '@'; ';' is accepted
// Copies and checks an e-mail address: 0, 27, 28 (offending characters marked) or
// 30 (dst filled before the end; terminated).
int GmNameCopyEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned flags);
bool ValidateEmailChar(char16_t ch, unsigned flags);
// Tidies a name in place: white space runs become one space, none at either end;
// each word starts with a capital and goes on in lower case (ASCII letters). 27 when
// fewer than two other characters remain, else 0.
int GmNameNormalize(char16_t* name);

// ---- chat rules -------------------------------------------------------------------
constexpr uint32_t GMCHAT_FAIL_TRUNCATED = 0x01;   // longer than the destination
constexpr uint32_t GMCHAT_FAIL_NO_SCRIPT = 0x02;   // a control character or one of no script
constexpr uint32_t GMCHAT_FAIL_NOT_ALLOWED = 0x08; // a script the territory does not allow
// Copies a chat line (maxDstChars units, 1 up, terminator included), replacing every
// character the territory may not send by '#'. Territories above 7 count as 0;
// allowAllScripts lets every script through (control characters are still
// replaced). 0, or 138 when a failure flag is set.
int GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned territory,
                       bool allowAllScripts, uint32_t* failureFlags);
// Masks the listed words of a terminated text in place with '-' at filter level 1
// (mildest) to 3 (strictest); level 0 leaves the text alone.
void ConstFilterChatApply(char16_t* text, unsigned level);

// ---- test seam --------------------------------------------------------------------
// Empties the entropy pool (all zero, as at start).
void GameLibResetEntropy();
// Makes the chat filter walk these nodes (the layout of ChatFilterTrie.h; they must
// stay valid while installed); null restores the built-in word list.
void ConstFilterSetTrie(const uint8_t* nodes, unsigned nodeCount, unsigned rootCount);
