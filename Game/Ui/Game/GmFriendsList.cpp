// GmFriendsList: the friends window's tables and shared rules (see GmFriendsListLocal.h).
//
// Guarantees: every record the friend table holds maps to one group or to none; a
// category the server sent beyond the known ones is logged and left out, never listed
// under a guessed group; the rows' order never reads a record that is gone.
#include "Game/Ui/Game/GmFriendsListLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Net/GameLib/GameLib.h"

namespace {

// By group (= row kind): header, flag word, add box placeholder, counted category, limit.
constexpr FriendsGroupRow kGroups[FRIENDS_GROUPS] = {
    {486, 0x6D, 497, FRIEND_CATEGORY_FRIEND, 100},
    {487, 0x2C, 0, 0, 0},
    {488, 0xB2, 498, FRIEND_CATEGORY_IGNORED, 20},
    {59771, 0x0B, 0, 0, 0},
    {59772, 0x0B, 0, 0, 0},
};

constexpr uint32_t kStatusOfEntry[FRIEND_STATUSES] = {1, 3, 2, 0};
constexpr uint32_t kEntryOfStatus[FRIEND_STATUSES] = {3, 0, 2, 1};

constexpr uint32_t kColourHover = 0xFFFFF5DF;
constexpr uint32_t kColourOnline = 0xFFFFEAB8;
constexpr uint32_t kColourOffline = 0xFFA0A0A0;
constexpr uint32_t kColourOther = 0xFFF0F0F0;

const FriendRecord* RowRecord(uint32_t row) {
    const int32_t code = FrameGetCode(row);
    return code > 0 ? FriendGet((uint32_t)code) : nullptr;
}

} // namespace

const FriendsGroupRow* FriendsGroupGet(uint32_t group) {
    return group < FRIENDS_GROUPS ? &kGroups[group] : nullptr;
}

uint32_t FriendsRowKind(const FriendRecord* record) {
    switch (record->category) {
        case FRIEND_CATEGORY_NONE:
            return FRIENDS_ROW_NOT_LISTED;
        case FRIEND_CATEGORY_FRIEND:
            return record->status == 0 || record->status == FRIEND_STATUS_UNKNOWN ? FRIENDS_KIND_OFFLINE
                                                                                  : FRIENDS_KIND_ONLINE;
        case FRIEND_CATEGORY_IGNORED:
            return FRIENDS_KIND_IGNORED;
        case FRIEND_CATEGORY_PARTY:
            return FRIENDS_KIND_PARTY;
        case FRIEND_CATEGORY_TRADE:
            return FRIENDS_KIND_TRADE;
        default:
            LogMsgAnsi(LOG_ERROR, "GmFriendsList: friend %u has category %u; not listed", record->id, record->category);
            return FRIENDS_ROW_NOT_LISTED;
    }
}

uint32_t FriendsRowColour(uint32_t kind, bool hover) {
    if (hover)
        return kColourHover;
    return kind == FRIENDS_KIND_ONLINE ? kColourOnline : kind == FRIENDS_KIND_OFFLINE ? kColourOffline : kColourOther;
}

uint32_t FriendsStatusOfEntry(uint32_t entry) {
    return entry < FRIEND_STATUSES ? kStatusOfEntry[entry] : 0;
}

uint32_t FriendsEntryOfStatus(uint32_t status) {
    return kEntryOfStatus[status < FRIEND_STATUSES ? status : 0];
}

int32_t FriendsCompareRows(uint32_t rowA, uint32_t rowB) {
    const FriendRecord* a = RowRecord(rowA);
    const FriendRecord* b = RowRecord(rowB);
    if (!a || !b)
        return 0;
    return StrCmpI(a->friendName, b->friendName, FRIEND_NAME_CHARS) > 0;
}

uint32_t FriendsRenameCheck(const char16_t* typed, unsigned territory, uint32_t* marks) {
    // The edit holds a friend name's 20 characters, so the check's buffer has room for
    // all of them and the terminator: a full-length name is not a length failure.
    char16_t checked[FRIEND_NAME_CHARS + 1];
    uint32_t failures = 0;
    const bool chatRulesFailed =
        GmChatTextValidate(checked, typed, FRIEND_NAME_CHARS + 1, territory, true, &failures) != 0;
    ConstFilterChatApply(checked, 1);
    const unsigned typedChars = StrLen(typed);
    const unsigned checkedChars = StrLen(checked);
    bool changed = false;
    for (unsigned i = 0; i <= FRIEND_NAME_CHARS; ++i) {
        marks[i] = i < typedChars && (i >= checkedChars || checked[i] != typed[i]) ? 1 : 0;
        changed |= marks[i] != 0;
    }
    if (!changed && !chatRulesFailed)
        return 0;
    return chatRulesFailed ? FRIENDS_RENAME_CHAT_RULES : FRIENDS_RENAME_FILTERED;
}

bool FriendsAddByName(uint32_t group, const char16_t* typed) {
    const uint32_t newCategory = group <= FRIENDS_KIND_OFFLINE ? FRIEND_CATEGORY_FRIEND
                                 : group < FRIENDS_GROUPS      ? group
                                                               : FRIEND_CATEGORY_NONE;
    ASSERTMSG(newCategory != FRIEND_CATEGORY_NONE, "newCategory != FRIEND_CATEGORY_NONE");
    if (newCategory == FRIEND_CATEGORY_NONE || !typed || !*typed)
        return false;
    char16_t name[FRIEND_NAME_CHARS + 1];
    StrCopy(name, typed, FRIEND_NAME_CHARS + 1);
    // A name too short to normalise still goes out: the server's refusal re-enables the box.
    GmNameNormalize(name);
    if (const FriendRecord* existing = FriendGetByFriendName(name))
        FriendSetCategory(existing->id, newCategory);
    else
        FriendAdd(name, name, newCategory);
    return true;
}
