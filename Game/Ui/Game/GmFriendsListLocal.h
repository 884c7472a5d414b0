// GmFriendsListLocal: the friends window's tables and the rules its frames share: which
// group a friend record is listed in, what each group offers, the row colours, the own
// status list's order and the rows' order. Only the friends window's files and its tests
// include it.
#pragma once

#include "Game/Friend/Friend.h"

#include <cstdint>

constexpr uint32_t FRIENDS_GROUPS = 5;
constexpr uint32_t FRIENDS_ROW_NOT_LISTED = 0xFFFFFFFF;

// The row kinds, one group each: 0 friends on line, 1 friends off line, 2 ignored,
// 3 and 4 the two lists the client keeps by itself.
enum : uint32_t {
    FRIENDS_KIND_ONLINE = 0,
    FRIENDS_KIND_OFFLINE = 1,
    FRIENDS_KIND_IGNORED = 2,
    FRIENDS_KIND_PARTY = 3,
    FRIENDS_KIND_TRADE = 4,
};

// The actions of a row's action button (bit n of a group's flag word offers action n).
enum : uint32_t {
    FRIENDS_ACTION_WHISPER = 0,
    FRIENDS_ACTION_MAKE_FRIEND = 1,
    FRIENDS_ACTION_REMOVE = 2,
    FRIENDS_ACTION_IGNORE = 3,
    FRIENDS_ACTION_REMOVE_IGNORED = 4,
    FRIENDS_ACTION_RENAME = 5,
    FRIENDS_ACTIONS = 6,
};

// A group's flag word: the offered actions, the double click and the add boxes.
enum : uint32_t {
    FRIENDS_FLAG_ACTIONS = 0x3F,
    FRIENDS_FLAG_DOUBLE_CLICK = 0x01, // a double click on a row whispers; the name takes styles 0xA0000
    FRIENDS_FLAG_ADD_FRIEND = 0x40,   // the add box for friends (item 1)
    FRIENDS_FLAG_ADD_IGNORED = 0x80,  // the add box for ignored names (item 2)
};

struct FriendsGroupRow {
    uint32_t headerString;
    uint32_t flags;
    uint32_t placeholderString; // the add box's, 0 without one
    uint32_t addCategory;       // the category its add box counts, 0 without one
    uint32_t addLimit;          // the box is enabled while the category holds fewer
};
const FriendsGroupRow* FriendsGroupGet(uint32_t group); // null past the table

// The kind (and group) a record is listed under; FRIENDS_ROW_NOT_LISTED for category 0
// and, logged, for a category beyond the table (server data).
uint32_t FriendsRowKind(const FriendRecord* record);
// The row's name colour (ARGB) by kind, or the hover colour.
uint32_t FriendsRowColour(uint32_t kind, bool hover);
// The status list: entry e sets status FriendsStatusOfEntry(e); status s selects entry
// FriendsEntryOfStatus(s). Anything else counts as off line (status 0, entry 3): the own
// status reads 4 until the server reported it.
uint32_t FriendsStatusOfEntry(uint32_t entry);
uint32_t FriendsEntryOfStatus(uint32_t status);
constexpr uint32_t FRIENDS_STATUS_STRING[FRIEND_STATUSES] = {494, 491, 492, 493}; // by entry

// The rows' order (row frames, each coded by its record's id): nonzero when row A goes
// after row B, its friend name comparing greater without ASCII case. A row whose record
// is gone goes after nothing.
int32_t FriendsCompareRows(uint32_t rowA, uint32_t rowB);

// The rename dialog's check of a typed name: the chat rules with every script let
// through (no control character or character of no script, at most a friend name's
// length) and then the mildest word filter. marks[i] is 1 for each typed character either changed (room for
// FRIEND_NAME_CHARS + 1). Answers 0 when nothing changed, else the error string: 715
// when the chat rules failed, 1275 when only the word filter changed the name.
constexpr uint32_t FRIENDS_RENAME_CHAT_RULES = 715;
constexpr uint32_t FRIENDS_RENAME_FILTERED = 1275;
uint32_t FriendsRenameCheck(const char16_t* typed, unsigned territory, uint32_t* marks);

// A name typed into group's add box: cut to a friend name's length and normalised, then
// the entry of that friend name moves to the group's category (1 for groups 0 and 1)
// or, when there is none, the server is asked to add it. False for an empty box.
bool FriendsAddByName(uint32_t group, const char16_t* typed);

// ---- the window's frames (GmFriendsWindow.cpp) -------------------------------------------
struct FrameMsgHdr;

// The window (FriendsProc, GmApi.h): the list while the account session is up, else the
// re-login prompt; posted message 43 {u32 session up} rebuilds the one it names.
enum : int32_t {
    FRIENDS_WINDOW_CHILD_LIST = 0,
    FRIENDS_WINDOW_CHILD_RELOGIN = 1,
};
// Destroys the window's child and makes the list or the prompt.
void FriendsShowContent(uint32_t window, bool sessionUp);

// The container: child 0 a scrolling view whose frame list holds item 1, the status row,
// and items 2 to 6, the groups 0 to 4.
constexpr int32_t FRIENDS_CONTAINER_CHILD_VIEW = 0;
constexpr int32_t FRIENDS_ITEM_STATUS = 1, FRIENDS_ITEM_GROUP_FIRST = 2;
int32_t FriendsContainerProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The status row: the own name, the label and the status list (form "FriendsListStatus").
enum : int32_t {
    FRIENDS_STATUS_CHILD_NAME = 0,
    FRIENDS_STATUS_CHILD_LABEL = 1,
    FRIENDS_STATUS_CHILD_LIST = 2,
};
int32_t FriendsStatusProc(const FrameMsgHdr* hdr, void* msg, void* result);

// A group (create argument: the group number): child 0 a frame list of item 4 the header,
// 3 the rows (ordered by FriendsCompareRows, each coded by its record's id) and 1 and 2
// the add boxes; child 5 the rename dialog while it is open. Messages: 70 add a row
// (const FriendRecord*); 71 {enable} the add boxes; 72 {id} remove that row; 73 {clear}
// enable the add boxes, and with clear empty them. Notification 6 {typed name}: an add
// box's Enter.
enum : int32_t {
    FRIENDS_GROUP_CHILD_LIST = 0,
    FRIENDS_GROUP_CHILD_RENAME = 5,
    FRIENDS_GROUP_ITEM_ADD_FRIEND = 1,
    FRIENDS_GROUP_ITEM_ADD_IGNORED = 2,
    FRIENDS_GROUP_ITEM_ROWS = 3,
    FRIENDS_GROUP_ITEM_HEADER = 4,
};
enum : uint32_t {
    FRIENDS_GROUP_MSG_ADD = 70,
    FRIENDS_GROUP_MSG_ENABLE = 71,
    FRIENDS_GROUP_MSG_REMOVE = 72,
    FRIENDS_GROUP_MSG_REENABLE = 73,
    FRIENDS_GROUP_NOTIFY_ADD = 6,
};
int32_t FriendsGroupProc(const FrameMsgHdr* hdr, void* msg, void* result);

// A row (create argument: the const FriendRecord*): child 0 the action button, 1 the
// name, 2 the status text (statuses 2 and 3 only). Notification 6 {action}.
enum : int32_t {
    FRIENDS_ROW_CHILD_ACTION = 0,
    FRIENDS_ROW_CHILD_NAME = 1,
    FRIENDS_ROW_CHILD_STATUS = 2,
};
constexpr uint32_t FRIENDS_ROW_NOTIFY_ACTION = 6;
// Action 0 asks the game view to start a whisper (msg: the character name).
constexpr uint32_t UI_MSG_FRIENDS_WHISPER = 0x10000090;
int32_t FriendsRowProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The rename dialog (create argument: the const FriendRecord*).
enum : int32_t {
    FRIENDS_RENAME_CHILD_OK = 0,
    FRIENDS_RENAME_CHILD_CANCEL = 1,
    FRIENDS_RENAME_CHILD_CURRENT_LABEL = 2,
    FRIENDS_RENAME_CHILD_CURRENT = 3,
    FRIENDS_RENAME_CHILD_NEW_LABEL = 4,
    FRIENDS_RENAME_CHILD_NEW = 5,
    FRIENDS_RENAME_CHILD_ERROR = 6,
};
int32_t FriendsRenameProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- tests ----
// Where the window learns whether the account session is up (null: the network client).
void FriendsSetSessionSource(bool (*sessionUp)());
// The open groups (bit g for group g), which outlive the window.
uint32_t FriendsGetExpandedMask();
void FriendsSetExpandedMask(uint32_t mask);
