// Friend: the player's friend list: friends and ignored players, which the
// authentication server stores and reports, and two local lists the client fills by
// itself (players met in a party, trade partners).
//
// One process-wide table, alive for the whole run and emptied whenever the friend code
// starts or stops. Changes to the server's categories are requests of the
// authentication connection; the answers and the friends' status and map reports arrive
// as posted messages of event 35 (codes 38, 39, 40 and 44), handled by FriendOnPosted
// while the friend code runs. Posted payloads are outside bytes: a short one is
// ignored, an unterminated name is cut to its field. Everything runs on the game
// thread. Guarantees: ids are small and reused last-in first-out (slot 0 is never
// used); every record is in the character-name and friend-name tables and, with a
// non-zero GUID, in the GUID table; the per-category counts always match the records.
#pragma once

#include <cstdint>

constexpr uint32_t FRIEND_CATEGORIES = 5; // 1 friend, 2 ignored, 3 met in a party, 4 trade partner
enum : uint32_t {
    FRIEND_CATEGORY_NONE = 0, // never stored; a request to it removes
    FRIEND_CATEGORY_FRIEND = 1,
    FRIEND_CATEGORY_IGNORED = 2,
    FRIEND_CATEGORY_PARTY = 3,
    FRIEND_CATEGORY_TRADE = 4,
};
constexpr uint32_t FRIEND_STATUSES = 4;       // 0 offline to 3, as the server reports them
constexpr uint32_t FRIEND_STATUS_UNKNOWN = 4; // not reported yet
constexpr uint32_t FRIEND_NAME_CHARS = 20;

// Posted codes of event 35 the table handles.
enum : uint32_t {
    FRIEND_POST_UPDATE = 38, // {error, category, guid[16], charName[20], friendName[20]}
    FRIEND_POST_RENAME = 39, // {error, guid[16], friendName[20]}
    FRIEND_POST_MAP = 40,    // {friendName[20], mapId, three more words}
    FRIEND_POST_STATUS = 44, // {guid[16], friendName[20], charName[20], status}
};

// UI messages.
constexpr uint32_t UI_MSG_FRIEND_ADDED = 0x10000085;   // {u32 id}
constexpr uint32_t UI_MSG_FRIEND_FAILED = 0x10000086;  // none
constexpr uint32_t UI_MSG_FRIEND_REMOVED = 0x10000087; // {u32 id}
constexpr uint32_t UI_MSG_FRIEND_RENAMED = 0x10000088; // FriendMsgRenamed
constexpr uint32_t UI_MSG_FRIEND_CHANGED = 0x10000089; // FriendMsgChanged

struct FriendRecord {
    uint32_t category;
    uint32_t status;
    uint8_t guid[16]; // all zero when not known
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t charName[FRIEND_NAME_CHARS]; // the friend name when none is known
    uint32_t id;
    uint32_t mapId;
};

struct FriendMsgRenamed {
    const char16_t* friendName;
    uint32_t error;
};
struct FriendMsgChanged {
    const FriendRecord* record;
    uint32_t previousCategory;
    uint32_t previousStatus;
};

// Start-up table: constructs the table; at exit removes every record and checks it.
void FriendStartup();
void FriendShutdown();

// Empties the table and handles event 35 on the current context.
void FriendStart();
// Sets and sends status 0, stops handling event 35 and empties the table.
void FriendStop();
// Only empties the table (ownStatus becomes 4).
void FriendClear();

// Categories 0 to 2 ask the server by names; 3 and 4 add a local record (or return the
// one with that friend name unchanged). Null for a refused call and for requests.
const FriendRecord* FriendAdd(const char16_t* charName, const char16_t* friendName, uint32_t category);
void FriendSetCategory(uint32_t id, uint32_t category);
void FriendRemove(uint32_t id);
void FriendRename(uint32_t id, const char16_t* newName);
void FriendSetOwnStatus(uint32_t status);
uint32_t FriendGetOwnStatus();

// The record of an id; null (logged) for an id outside the table or an empty slot.
const FriendRecord* FriendGet(uint32_t id);
// The next record at or after *cursor (start with 0); null at the end.
const FriendRecord* FriendNext(uint32_t* cursor);
const FriendRecord* FriendGetByCharName(const char16_t* name);
const FriendRecord* FriendGetByFriendName(const char16_t* name);
const FriendRecord* FriendGetByGuid(const uint8_t guid[16]);
uint32_t FriendGetCategoryCount(uint32_t category);
// True when the record with that character name is an ignored player.
bool FriendIsIgnored(const char16_t* charName);

// A posted message of event 35 (other codes are ignored).
void FriendOnPosted(uint32_t code, const void* data, uint32_t bytes);

// ---- the table's own operations (used by the above; ids as above) ----------------------------
uint32_t FriendTableAdd(uint32_t category, uint32_t status, const uint8_t guid[16], const char16_t* friendName,
                        const char16_t* charName);
void FriendTableRemove(uint32_t id);
void FriendTableSetCategory(uint32_t id, uint32_t category);
void FriendTableSetCharName(uint32_t id, const char16_t* charName);
void FriendTableSetFriendName(uint32_t id, const char16_t* friendName);
void FriendTableSetGuid(uint32_t id, const uint8_t guid[16]);
void FriendTableSetStatus(uint32_t id, uint32_t status);
void FriendTableSetMapId(uint32_t id, uint32_t mapId);
// True when the table's invariants hold (the counts, the free ids and the three
// tables agree with the records).
bool FriendTableCheck();

// ---- requests (tests) -------------------------------------------------------------------------
// The requests the module makes of the authentication connection. With an observer
// set, requests go to it instead of the connection.
enum FriendRequestKind : uint32_t {
    FRIEND_REQUEST_BY_NAME,  // GcFriendAdd(charName, friendName, category)
    FRIEND_REQUEST_BY_GUID,  // GcFriendRemove(guid, friendName, category)
    FRIEND_REQUEST_RENAME,   // GcFriendSetName(guid, friendName)
    FRIEND_REQUEST_STATUS,   // GcSetFriendStatus(category)
};
struct FriendRequest {
    FriendRequestKind kind;
    const char16_t* charName;
    const char16_t* friendName;
    const uint8_t* guid;
    uint32_t value; // the category or the status
};
void FriendSetRequestObserver(void (*observer)(const FriendRequest& request));
