// GcLocal: what the network client's own files share and nothing else includes: the
// active authentication connection's sending, the account data's updates, the reply
// handlers of the request classes and the portal login's kept inputs.
#pragma once

#include <cstdint>

struct ExeAddr;

// True on the thread the client was started on (and whenever it is not running).
bool GcOnGameThread();

// ---- the active authentication connection ------------------------------------------------
// Sends a message given as words on the active connection; nothing without one.
void GcAuthSend(const uintptr_t* words, uint32_t count);
// The active connection's server challenge (0 without one).
uint32_t GcAuthChallenge();
// The active connection stops being active (its keep-alive ends); it stays open.
void GcAuthAbandonActive();

// ---- record writing ------------------------------------------------------------------------
// Result and event records are written field by field, little-endian.
struct GcRecordOut {
    uint8_t* p;
    unsigned at = 0;
    void U32(uint32_t v);
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, unsigned bytes);
    void Zero(unsigned bytes);
    // A text of chars units: terminated within its capacity, zero after the terminator.
    void Text(const char16_t* text, unsigned chars);
};
// A text slot of a received record, copied and terminated within its capacity.
void GcReadText(const uint8_t* slot, unsigned chars, char16_t* out);
// Posts an event to the game context (nothing when there is none).
void GcPostEvent(uint32_t event, const void* data, uint32_t bytes);
// Event 46 {a, b, text 1 (512 units), text 2 (512 units)}, 2,056 bytes.
void GcPostServerText(uint32_t a, uint32_t b, const char16_t* text1, const char16_t* text2);
// A GUID's 16 bytes as the servers read them.
struct OsGuid;
void GcGuidStore(uint8_t* out, const OsGuid& guid);

// ---- the account data ------------------------------------------------------------------------
constexpr unsigned GC_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned GC_CHAR_NAME_CHARS = 20;
constexpr unsigned GC_SUMMARY_RECORD_BYTES = 132;
constexpr unsigned GC_SUMMARY_BYTES = 64;
constexpr unsigned GC_FRIEND_RECORD_BYTES = 624;
constexpr unsigned GC_UNLOCK_TABLE_BYTES = 200;

// What a successful login leaves (request 1's kept fields).
struct GcLoginData {
    const char16_t* accountName;
    const char16_t* characterName;
    uint32_t territory;
    uint8_t key[16];
    uint8_t characterId[16];
    uint32_t valueC;
    uint32_t counterE;
    uint64_t chapterMask;
    uint64_t featureMask;
    const uint8_t* unlockTable;
    unsigned unlockBytes;
};
void GcAccountStoreLogin(const GcLoginData& login);
// The account reset: current character, friends, blob status and unlock table.
void GcAccountReset();
void GcAccountSetEmailStatus(uint32_t status);
uint32_t GcAccountEmailStatus();
void GcAccountSetAccountName(const char16_t* name);
void GcAccountSetBlob(unsigned bytes, const void* data);
// The current character's name (20 units) and id.
const char16_t* GcAccountCharacterName();
void GcAccountSetCharacter(const char16_t* name, const uint8_t id[16]);
void GcAccountSetCharacterId(const uint8_t id[16]);
const uint8_t* GcAccountCharacterId();
// The game-server key of the login (16 bytes).
const uint8_t* GcAccountGameKey();
// The records the server pushes are kept up to these counts, far above any real
// account; records past them are refused and logged, so that a server cannot grow
// the client's memory without end.
constexpr unsigned GC_MAX_SUMMARIES = 1000;
constexpr unsigned GC_MAX_FRIENDS = 10000;
// The summary record of a name (created zeroed with the name when asked and missing);
// null when missing and not created, or when GC_MAX_SUMMARIES records are held.
uint8_t* GcAccountSummary(const char16_t* name, bool create);
// The summary record of oldName (created when missing) takes newName and value 0;
// null when it cannot be created.
uint8_t* GcAccountRenameSummary(const char16_t* oldName, const char16_t* newName);
// The rights update of message 24.
void GcAccountRightsUpdate(uint64_t chapterMask, uint64_t featureMask, const uint8_t* table, unsigned bytes);
// Appends a friend record {id, a, name 1, name 2, time of the packed date b, text};
// refused past GC_MAX_FRIENDS records.
void GcAccountAddFriend(const uint8_t id[16], uint32_t a, const char16_t* name1, const char16_t* name2,
                        uint32_t packedDate, const char16_t* text);
unsigned GcAccountFriendCount();
// The blob for request 7: its status and whether it equals bytes.
uint32_t GcAccountBlobStatus();
bool GcAccountBlobEquals(unsigned bytes, const void* data);
void GcAccountSetBlobStatus(uint32_t status);

// ---- the request classes' replies (the protocol's receive rows) -----------------------------
uint32_t GcOnAccountSummary(const void* record, void* context);  // 7
uint32_t GcOnWorldEntry(const void* record, void* context);      // 9
uint32_t GcOnAccountData(const void* record, void* context);     // 17 (after the record's flag)
uint32_t GcOnEmailStatus(const void* record, void* context);     // 20
uint32_t GcOnAccountBlob(const void* record, void* context);     // 22
uint32_t GcOnRightsUpdate(const void* record, void* context);    // 24
uint32_t GcOnDistrictCounts(const void* record, void* context);  // 26
uint32_t GcOnLoginFinal(const void* record, void* context);      // 27
uint32_t GcOnStoreValue(const void* record, void* context);      // 28
uint32_t GcOnCatalogueEnd(const void* record, void* context);    // 29
uint32_t GcOnStoreAmounts(const void* record, void* context);    // 30
uint32_t GcOnStoreArrays(const void* record, void* context);     // 31
uint32_t GcOnLoginExtra(const void* record, void* context);      // 34
uint32_t GcOnCatalogueEntry(const void* record, void* context);  // 35
uint32_t GcOnPhoneQuery(const void* record, void* context);      // 36
uint32_t GcOnCharSelectValue(const void* record, void* context); // 38
uint32_t GcOnFriendRecord(const void* record, void* context);    // 16 and 18
uint32_t GcOnFriendsDone(const void* record, void* context);     // 19

// ---- the portal login -------------------------------------------------------------------------
// The portal account name kept by the last login (64 units).
const char16_t* GcPortalAccountName();
// Creates request 1 and runs the queue.
void GcLoginRequest(const uint8_t userId[16], const uint8_t token[16], const char16_t* characterName, bool noCharacter);
// The language tag PortalLogin gets for a language (null for none).
const char16_t* GcPortalLanguageTag(uint32_t language);
// The failure record of event 14 for a portal-side failure.
void GcPostLoginFailure(uint32_t code, const uint16_t detail[4], bool withAccountName);
