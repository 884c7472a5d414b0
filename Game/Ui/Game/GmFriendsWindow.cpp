// GmFriendsWindow: the friends window's frames. The window shows the friend table by
// group while the account session is up and the re-login prompt while it is down; the
// groups follow the friend table's UI messages row by row, the add boxes send what the
// player types through the table's requests and wait for the server's answer, and the
// rename dialog checks a new name before it asks for it.
//
// Guarantees: at most one window; every row stands for a record the friend table holds
// and sits in the group of the record's current kind (a record of no known category has
// no row); an add box that sent a request stays disabled until the friend table answers,
// whatever the answer; which groups are open outlives the window. Posted payloads and
// friend records are outside data: a short posted message is logged and changes
// nothing, and a rename answer whose code has no notice text shows no error text.
#include "Game/Ui/Game/GmFriendsListLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlSmall.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/UiReauth.h"

#include <cstring>

namespace {

// ---- the window ----
constexpr uint32_t WINDOW_CHILD_STYLES = 0x80;
constexpr uint32_t POST_LOGIN_STATE = 43; // {u32 session up}

// Counts live friends windows. The create handler asserts that it is 0 and the destroy handler
// takes it down again, so it stays at 0 or 1 while the single-window rule holds.
unsigned s_instanceCount;
// Asked once, when the window is created. Later changes of the session arrive as posted message
// 43, so nothing here polls it.
bool (*s_sessionUp)() = GcAuthLoggedIn;
// One bit for each group, starting at (1 << 5) - 1 = 0x1F, so the five groups begin open. It lives
// at file scope rather than in Group because a Group is deleted with its frame, while the choice
// has to survive closing the window or rebuilding its content.
uint32_t s_expandedMask = (1u << FRIENDS_GROUPS) - 1;

// ---- the container ----
constexpr uint32_t VIEW_STYLES = 0x20080;
constexpr uint32_t ADD_FRIENDS_LIMIT_CATEGORY = FRIEND_CATEGORY_FRIEND;

// ---- the group ----
constexpr uint32_t GROUP_LIST_STYLES = 0x380;
constexpr uint32_t ADD_BOX_STYLES = 0x92E000;
constexpr uint32_t EDIT_MSG_MARKERS = 73, EDIT_MSG_MAX_CHARS = 74, EDIT_MSG_READ_ONLY = 75, EDIT_MSG_HINT = 76;
// These numbers mean something only together with the receiver. 72 removes an item when sent to a
// frame list, sets the open state when sent to a group header, and is FRIENDS_GROUP_MSG_REMOVE
// when sent to a group frame.
constexpr uint32_t FRAMELIST_MSG_REMOVE = 72, FRAMELIST_MSG_EMPTY = 77, FRAMELIST_MSG_SORT = 84;
constexpr uint32_t HEADER_MSG_OPEN = 72, HEADER_NOTIFY_OPEN = 6;
// Notification 6 is also the number of the header's open state, a row's action, a group's add
// request and a button's click. A handler therefore has to check which child sent it before it
// reads the data.
constexpr uint32_t FRAMELIST_NOTIFY_ITEM = 6;

// ---- the row ----
constexpr uint32_t NAME_STYLES_DOUBLE_CLICK = 0xA0000, NAME_STYLES = 0xA0002;
constexpr uint32_t STATUS_STYLES = 0xA0000;
constexpr uint32_t TEXT_MSG_COLOUR = 74;
constexpr int32_t ROW_TEXT_STYLE = 16;
constexpr uint32_t STATUS_COLOUR = 0xFFF0F0F0;
constexpr uint32_t STRING_NAME = 8, STRING_BOTH_NAMES = 489, STRING_IN_MAP = 2067;
constexpr uint32_t STRING_STATUS_AWAY = 496, STRING_STATUS_BUSY = 495; // statuses 2 and 3

// ---- the status row ----
constexpr uint32_t STATUS_NAME_COLOUR = 0xFFFFEAB8;
constexpr int32_t STATUS_NAME_TEXT_STYLE = 8;
constexpr uint32_t STATUS_NAME_STYLES = 16;
constexpr uint32_t STRING_STATUS_LABEL = 490;

// ---- the rename dialog ----
constexpr uint32_t RENAME_OK_STYLES = 0x224000 | FRAME_STYLE_DISABLED, RENAME_CANCEL_STYLES = 0x222000;
constexpr uint32_t RENAME_CURRENT_STYLES = 0x200000, RENAME_NEW_STYLES = 0x220000;
// The error text is created hidden and takes no part in the layout until RenameShowError sets
// m_errorShown.
constexpr uint32_t RENAME_ERROR_STYLES = 0x300 | FRAME_STYLE_HIDDEN;
constexpr uint32_t RENAME_ERROR_COLOUR = 0xFFFC423B;
constexpr uint32_t STRING_OK = 445, STRING_CANCEL = 444, STRING_CURRENT_LABEL = 87531, STRING_NEW_LABEL = 87532;
constexpr float RENAME_EDIT_WIDTH = 250, RENAME_BUTTON_WIDTH = 110;
constexpr uint32_t BUTTON_NOTIFY_CLICK = 6;

// Reads the 32-bit value a message points to. A null message reads as 0, and memcpy keeps the read
// valid for a payload that is not aligned for a uint32_t.
uint32_t Word(const void* msg) {
    uint32_t value = 0;
    if (msg)
        memcpy(&value, msg, sizeof(value));
    return value;
}

// Gives the object a frame procedure stored in its frame's slot, hdr->param. It is null before
// creation stored one, after destruction cleared it, and when the frame has no slot, so the
// procedures below test it before use. The cast is unchecked: T must be the type that same
// procedure stored.
template <class T>
T* Record(const FrameMsgHdr* hdr) {
    return hdr->param ? (T*)*hdr->param : nullptr;
}

// The create argument handed to FrameCreate.
const void* CreateArgument(const void* msg) {
    // The message holds the argument itself, not a copy of what it points to. A null answer can be
    // a real value: group 0 is passed as a number cast to a pointer and arrives here as null.
    return msg ? *(const void* const*)msg : nullptr;
}

// The colour travels in the message pointer itself, not behind it. A text frame that could not be
// made (0) is skipped.
void SetTextColour(uint32_t text, uint32_t colour) {
    if (text)
        FrameSendMessage(text, TEXT_MSG_COLOUR, (void*)(uintptr_t)colour, nullptr);
}

// ================================================================================================
// The container: the status row and the five groups in a scrolling view.

uint32_t ContainerView(uint32_t container) {
    // The view is made first in ContainerCreate, so its absence means a call came too early. The
    // callers still handle a 0 answer.
    const uint32_t view = FrameGetChild(container, FRIENDS_CONTAINER_CHILD_VIEW);
    ASSERTMSG(view, "containerFrame");
    return view;
}

// Turns a group number into its frame through the item code: group 0 is item 2 and group 4 is item
// 6, because item 1 is the status row. The result may be 0, which the callers test before sending
// anything.
uint32_t ContainerGroup(uint32_t container, uint32_t group) {
    const uint32_t view = ContainerView(container);
    const uint32_t frame = view ? CtlFrameListGetItemFrameId(view, FRIENDS_ITEM_GROUP_FIRST + (int32_t)group) : 0;
    ASSERTMSG(frame, "groupFrame");
    return frame;
}

// Sends the record to the group of its current kind. A null record, such as one looked up by an id
// the table no longer holds, and a record of no listed kind both end here without a row.
void ContainerAddRecord(uint32_t container, const FriendRecord* record) {
    const uint32_t kind = record ? FriendsRowKind(record) : FRIENDS_ROW_NOT_LISTED;
    if (kind == FRIENDS_ROW_NOT_LISTED)
        return;
    if (const uint32_t group = ContainerGroup(container, kind))
        FrameSendMessage(group, FRIENDS_GROUP_MSG_ADD, (void*)record, nullptr);
}

// Asks each of the five groups, because the record's present kind does not tell where its row
// sits: a friend who has just gone off line has kind 1 while the row is still in group 0. A group
// without that row removes nothing.
void ContainerRemoveRow(uint32_t container, uint32_t id) {
    for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g)
        if (const uint32_t group = ContainerGroup(container, g))
            FrameSendMessage(group, FRIENDS_GROUP_MSG_REMOVE, (void*)(uintptr_t)id, nullptr);
}

// Enables or disables the add boxes by how full their category is. By the flag words only groups 0
// (0x6D) and 2 (0xB2) have a box; the others are skipped, as their category and limit are 0 and
// mean nothing.
void ContainerUpdateAddBoxes(uint32_t container) {
    for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g) {
        const FriendsGroupRow* row = FriendsGroupGet(g);
        if (!(row->flags & (FRIENDS_FLAG_ADD_FRIEND | FRIENDS_FLAG_ADD_IGNORED)))
            continue;
        // The comparison is strict, so the box closes once the limit is reached: with a limit of
        // 100, 99 friends give 1 and 100 give 0.
        const uint32_t enabled = FriendGetCategoryCount(row->addCategory) < row->addLimit ? 1 : 0;
        if (const uint32_t group = ContainerGroup(container, g))
            FrameSendMessage(group, FRIENDS_GROUP_MSG_ENABLE, (void*)(uintptr_t)enabled, nullptr);
    }
}

// Ends the wait of an add box after the friend table answered. It enables boxes without looking at
// the limits, so a caller whose event can change a count runs ContainerUpdateAddBoxes afterwards;
// in the opposite order a full category would get its box back.
void ContainerReenableAddBoxes(uint32_t container, bool clear) {
    // The two add box flags are the highest bits of the word, so comparing with 0x40 finds either
    // of them: 0x6D and 0xB2 pass, 0x2C and 0x0B do not. A new flag above 0x80 would break this
    // shortcut.
    for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g)
        if (FriendsGroupGet(g)->flags >= FRIENDS_FLAG_ADD_FRIEND)
            if (const uint32_t group = ContainerGroup(container, g))
                FrameSendMessage(group, FRIENDS_GROUP_MSG_REENABLE, (void*)(uintptr_t)(clear ? 1 : 0), nullptr);
}

// Builds the content in a fixed order: the view and its frame list, the status row, the groups,
// then the rows. The groups must exist before the first record is added, because
// ContainerAddRecord finds its target by the group's item code.
void ContainerCreate(uint32_t container) {
    const uint32_t view =
        FrameCreate(container, VIEW_STYLES, FRIENDS_CONTAINER_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
    CtlViewSetContent(view, &content);
    CtlFrameListAddItem(view, 0, FRIENDS_ITEM_STATUS, FriendsStatusProc, nullptr);
    // The group number itself is the create argument, cast to a pointer, so there is no object
    // whose lifetime matters.
    for (uint32_t g = 0; g < FRIENDS_GROUPS; ++g)
        CtlFrameListAddItem(view, 0, FRIENDS_ITEM_GROUP_FIRST + (int32_t)g, FriendsGroupProc, (void*)(uintptr_t)g);
    // Fills the groups from the friend table as it stands now; from here on the four subscribed
    // messages keep the rows in step. The cursor has to start at 0 and belongs to FriendNext
    // between the calls.
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendNext(&cursor))
        ContainerAddRecord(container, record);
    ContainerUpdateAddBoxes(container);
    FrameSubscribe(container, FRAME_MSG_SERVER);
    for (uint32_t id : {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_FAILED, UI_MSG_FRIEND_REMOVED, UI_MSG_FRIEND_CHANGED})
        FrameSubscribe(container, id);
}

// A name typed into group g's add box.
void ContainerOnNotify(const FrameMsgNotify* n) {
    // The frame list wraps an item's notification in its own: the outer id says that an item
    // spoke, the inner one what it said, and childCode which item it was.
    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
    if (n->notifyId != FRAMELIST_NOTIFY_ITEM || !item || item->notifyId != FRIENDS_GROUP_NOTIFY_ADD)
        return;
    // Reverses the item code of ContainerGroup: item 2 gives group 0. The status row, item 1,
    // gives -1, which is why the number is signed and checked at both ends before it is cast.
    const int32_t group = item->childCode - FRIENDS_ITEM_GROUP_FIRST;
    if (group >= 0 && group < (int32_t)FRIENDS_GROUPS)
        FriendsAddByName((uint32_t)group, (const char16_t*)item->notifyData);
}

// ================================================================================================
// The group: a header, the rows and the add boxes its flag word asks for.

struct Group {
    uint32_t frameId;
    // The group number, 0 to 4, checked before the object is made. It selects the FriendsGroupGet
    // row and the bit in s_expandedMask, so neither use checks it again.
    uint32_t group;
};

uint32_t GroupList(uint32_t frameId) {
    const uint32_t list = FrameGetChild(frameId, FRIENDS_GROUP_CHILD_LIST);
    ASSERTMSG(list, "listFrame");
    return list;
}

// Finds an item of the group's list by its code. A 0 answer is normal for an add box, since only
// groups whose flag word asks for one have it.
uint32_t GroupItem(uint32_t frameId, int32_t code) {
    const uint32_t list = GroupList(frameId);
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

// Every group gets a rows list in GroupCreate, with or without records, so a missing one is
// asserted here, unlike a missing add box.
uint32_t GroupRows(uint32_t frameId) {
    const uint32_t rows = GroupItem(frameId, FRIENDS_GROUP_ITEM_ROWS);
    ASSERTMSG(rows, "friendList");
    return rows;
}

// The shift binds tighter than the mask, so this moves the group's bit down to bit 0 and tests it:
// with a mask of 0x1B, group 2 gives 0x1B >> 2 = 6, whose bit 0 is clear, so it is closed.
bool Expanded(uint32_t group) {
    return (s_expandedMask >> group & 1) != 0;
}

// Every item but the header shows while it is enabled and the group is open.
void GroupUpdateItems(const Group* g) {
    // Visibility is derived from the enabled state, so this has to run after GroupEnableBoxes. In
    // an open group whose category is full, the disabled add box disappears while the rows stay.
    const uint32_t list = GroupList(g->frameId);
    if (!list)
        return;
    for (int32_t code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORED, FRIENDS_GROUP_ITEM_ROWS})
        if (const uint32_t item = CtlFrameListGetItemFrameId(list, code))
            CtlFrameListShowItem(list, code, FrameIsEnabled(item) && Expanded(g->group) ? 1 : 0);
}

// The group shows while it has rows or an enabled add box.
void GroupUpdateShown(const Group* g) {
    bool shown = false;
    // The list answers whether it is empty, so 0 means there is at least one row.
    if (const uint32_t rows = GroupRows(g->frameId))
        shown = CtlQueryMsg(rows, FRAMELIST_MSG_EMPTY) == 0;
    // The box counts by its enabled state and not by whether it is visible. A closed group without
    // rows but with a usable add box therefore keeps its header on screen, and the player can open
    // it to reach the box.
    for (int32_t code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORED})
        if (const uint32_t box = GroupItem(g->frameId, code))
            shown |= FrameIsEnabled(box);
    FrameShow(g->frameId, shown ? 1 : 0);
    // Asked for even when the visibility did not change, because the callers may have added or
    // removed rows and the height depends on them.
    FrameRequestResize(g->frameId);
}

// Makes the group's list with the header, the rows list and the add boxes the flag word asks for,
// then brings visibility in line. No row is made here: the container adds them afterwards through
// FRIENDS_GROUP_MSG_ADD.
void GroupCreate(Group* g) {
    const FriendsGroupRow* row = FriendsGroupGet(g->group);
    const uint32_t list =
        FrameCreate(g->frameId, GROUP_LIST_STYLES, FRIENDS_GROUP_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    const uint32_t header = CtlFrameListAddItem(list, 0, FRIENDS_GROUP_ITEM_HEADER, UiCtlGroupHeaderProc,
                                                (void*)TextMakeCoded(row->headerString));
    // Gives a new header the remembered state, so that a rebuilt window shows the same groups open
    // as before.
    FrameSendMessage(header, HEADER_MSG_OPEN, (void*)(uintptr_t)(Expanded(g->group) ? 1 : 0), nullptr);
    const uint32_t rows = CtlFrameListAddItem(list, 0, FRIENDS_GROUP_ITEM_ROWS, CtlFrameListProc, nullptr);
    // The order is set while the list is still empty, so it is in place when the first row
    // arrives. The message carries the function's address, and the list calls it with two row
    // frames.
    FrameSendMessage(rows, FRAMELIST_MSG_SORT, (void*)&FriendsCompareRows, nullptr);
    for (int32_t code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORED}) {
        const uint32_t flag =
            code == FRIENDS_GROUP_ITEM_ADD_FRIEND ? FRIENDS_FLAG_ADD_FRIEND : FRIENDS_FLAG_ADD_IGNORED;
        if (!(row->flags & flag))
            continue;
        const uint32_t box = CtlFrameListAddItem(list, ADD_BOX_STYLES, code, UiCtlEditProc, nullptr);
        FrameSendMessage(box, EDIT_MSG_HINT, (void*)TextMakeCoded(row->placeholderString), nullptr);
        // The limit counts the terminator: a name of 20 characters needs 21, the same size as the
        // buffer GroupOnAddBox reads the text into.
        FrameSendMessage(box, EDIT_MSG_MAX_CHARS, (void*)(uintptr_t)(FRIEND_NAME_CHARS + 1), nullptr);
    }
    GroupUpdateItems(g);
    GroupUpdateShown(g);
}

// Changes only the enabled state. The visibility that depends on it follows when the caller runs
// GroupUpdateItems and GroupUpdateShown.
void GroupEnableBoxes(const Group* g, bool enable) {
    for (int32_t code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORED})
        if (const uint32_t box = GroupItem(g->frameId, code))
            FrameEnable(box, enable ? 1 : 0);
}

// With clear the typed name is removed as well and the focus released, as after an answered
// request. Without it the text stays, so that after a refusal the player can correct the name
// instead of typing it again.
void GroupReenable(const Group* g, bool clear) {
    GroupEnableBoxes(g, true);
    if (!clear)
        return;
    for (int32_t code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORED})
        if (const uint32_t box = GroupItem(g->frameId, code)) {
            CtlEditSetText(box, u"");
            if (FrameHasFocus(box))
                FrameSetFocus(0);
        }
}

// Keeps at most one rename dialog for the group by destroying the open one first, since both would
// use the same child code. The dialog copies what it needs from the record while it is created and
// keeps no pointer to it.
void GroupOpenRename(const Group* g, const FriendRecord* record) {
    if (const uint32_t old = FrameGetChild(g->frameId, FRIENDS_GROUP_CHILD_RENAME))
        FrameDestroy(old);
    FrameCreate(g->frameId, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, FRIENDS_GROUP_CHILD_RENAME, FriendsRenameProc,
                (void*)record, nullptr);
}

// Carries out an action chosen on a row. The record is looked up again by id, because it may have
// left the table since the row was made; then nothing happens. No case touches a row itself: rows
// change when the container receives the friend table's messages.
void GroupOnRowAction(const Group* g, uint32_t id, uint32_t action) {
    const FriendRecord* record = FriendGet(id);
    if (!record)
        return;
    switch (action) {
        case FRIENDS_ACTION_WHISPER:
            FrameBroadcastMessage(UI_MSG_FRIENDS_WHISPER, record->charName, nullptr);
            break;
        case FRIENDS_ACTION_MAKE_FRIEND:
            FriendSetCategory(id, FRIEND_CATEGORY_FRIEND);
            break;
        case FRIENDS_ACTION_IGNORE:
            FriendSetCategory(id, FRIEND_CATEGORY_IGNORED);
            break;
        // Both removals end in the same request. They are two actions so that the groups' flag
        // words can offer them separately: 0x2C has bit 2, 0xB2 has bit 4.
        case FRIENDS_ACTION_REMOVE:
        case FRIENDS_ACTION_REMOVE_IGNORED:
            FriendRemove(id);
            break;
        case FRIENDS_ACTION_RENAME:
            GroupOpenRename(g, record);
            break;
        default:
            break;
    }
}

void GroupOnAddBox(const Group* g, uint32_t box, uint32_t notifyId) {
    switch (notifyId) {
        case CTL_EDIT_NOTIFY_ENTER: {
            char16_t typed[FRIEND_NAME_CHARS + 1] = {};
            // Cuts the text to 20 characters and the terminator, and an empty box sends nothing
            // and stays enabled.
            CtlEditGetText(box, typed, FRIEND_NAME_CHARS + 1);
            if (!typed[0])
                return;
            // The container receives this wrapped as an item notification and passes the text to
            // FriendsAddByName, which copies it. The pointer leads to a local buffer, so a
            // receiver must not keep it.
            FrameNotifyParent(g->frameId, FRIENDS_GROUP_NOTIFY_ADD, typed, nullptr);
            // The friend table's answer, whatever it is, enables the box again.
            if (FrameIsValid(box)) {
                // Checked first because the notification has run other code, after which the box
                // may no longer exist. The box stays visible while it waits, since
                // GroupUpdateItems is not called here.
                FrameEnable(box, 0);
                FrameInvalidateLayout(box);
            }
            break;
        }
        case CTL_EDIT_NOTIFY_ESCAPE:
            CtlEditSetText(box, u"");
            if (FrameHasFocus(box))
                FrameSetFocus(0);
            break;
        case CTL_EDIT_NOTIFY_FOCUS_LOST:
            if (FrameHasFocus(box))
                FrameSetFocus(0);
            break;
        default:
            break;
    }
}

// Sorts what the group's list reports by item code. Only item notifications of child 0 get past
// the first test, so nothing from the rename dialog, child 5, is handled here.
void GroupOnNotify(Group* g, const FrameMsgNotify* n) {
    const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
    if (n->childCode != FRIENDS_GROUP_CHILD_LIST || n->notifyId != FRAMELIST_NOTIFY_ITEM || !item)
        return;
    switch (item->childCode) {
        case FRIENDS_GROUP_ITEM_ROWS: {
            // A row's action arrives wrapped twice, once by the rows list and once by the group's
            // list, so two layers are taken off. The inner childCode is the record's id, because
            // rows are coded by it.
            const CtlFrameListItemNotify* row = (const CtlFrameListItemNotify*)item->notifyData;
            if (item->notifyId == FRAMELIST_NOTIFY_ITEM && row && row->notifyId == FRIENDS_ROW_NOTIFY_ACTION)
                GroupOnRowAction(g, (uint32_t)row->childCode, (uint32_t)(uintptr_t)row->notifyData);
            break;
        }
        case FRIENDS_GROUP_ITEM_HEADER:
            if (item->notifyId == HEADER_NOTIFY_OPEN) {
                // A non-null value means the header was opened. Closing group 2 turns a mask of
                // 0x1F into 0x1B and leaves the other groups' bits alone.
                if (item->notifyData)
                    s_expandedMask |= 1u << g->group;
                else
                    s_expandedMask &= ~(1u << g->group);
                // GroupUpdateShown is not needed, because whether the group as a whole shows does
                // not depend on its being open.
                GroupUpdateItems(g);
                FrameRequestResize(g->frameId);
            }
            break;
        case FRIENDS_GROUP_ITEM_ADD_FRIEND:
        case FRIENDS_GROUP_ITEM_ADD_IGNORED:
            GroupOnAddBox(g, item->childId, item->notifyId);
            break;
        default:
            break;
    }
}

// ================================================================================================
// The row: the action button, the name and the status text.

struct Row {
    uint32_t frameId;
    // The kind at creation, kept for colour and double click. It is not updated: when a record
    // changes, the container removes the row and adds a new one, which reads the kind afresh.
    uint32_t kind;
};

// Builds the row's text: the friend name alone, or both names when the character name is known and
// differs. Friends off line and ignored names show only the friend name, whatever character name
// the record holds. A known map is then appended for the remaining kinds.
const char16_t* RowNameText(const FriendRecord* record, uint32_t kind) {
    const char16_t* text;
    if (kind == FRIENDS_KIND_OFFLINE || kind == FRIENDS_KIND_IGNORED || !record->charName[0] ||
        StrCmp(record->friendName, record->charName, FRIEND_NAME_CHARS) == 0)
        text = TextMakeCodedParams(STRING_NAME, {TextParamText(PARAM_STR1, record->friendName)});
    else
        text = TextMakeCodedParams(STRING_BOTH_NAMES, {TextParamText(PARAM_STR1, record->friendName),
                                                       TextParamText(PARAM_STR2, record->charName)});
    // Map id 0 means there is no map to show. Any other id is compared with MISSIONS before the
    // table is read, so a value past its end is logged and not used as an index.
    if (record->mapId && kind != FRIENDS_KIND_OFFLINE && kind != FRIENDS_KIND_IGNORED) {
        // The map id is the server's: a map the tables do not hold adds nothing.
        const ConstMissionClientData* mission =
            record->mapId < MISSIONS ? ConstMissionGetClientData(record->mapId) : nullptr;
        if (mission)
            text = TextAppendCodedParams(
                text, STRING_IN_MAP,
                {TextParamText(PARAM_STR1, u""), TextParamCoded(PARAM_SEG2, TextMakeCoded(mission->name))});
        else
            LogMsgAnsi(LOG_ERROR, "GmFriendsList: friend %u is in map %u; no such map", record->id, record->mapId);
    }
    return text;
}

// The hover colour needs an enabled name text as well as the pointer; otherwise the colour of the
// row's kind is used.
void RowColour(const Row* r, bool hover) {
    const uint32_t name = FrameGetChild(r->frameId, FRIENDS_ROW_CHILD_NAME);
    ASSERTMSG(name, "nameText");
    if (name)
        SetTextColour(name, FriendsRowColour(r->kind, hover && FrameIsEnabled(name)));
}

void RowCreate(Row* r, const FriendRecord* record) {
    const FriendsGroupRow* group = FriendsGroupGet(r->kind);
    // The button is offered only the action bits: a flag word of 0x6D gives 0x2D, which is
    // whisper, remove, ignore and rename. The struct is a local, so its address is good only
    // during this call.
    const GmCharActionCreate action = {group->flags & FRIENDS_FLAG_ACTIONS, record->friendName};
    FrameCreate(r->frameId, 0, FRIENDS_ROW_CHILD_ACTION, GmCharActionProc, (void*)&action, nullptr);
    const uint32_t name =
        FrameCreate(r->frameId, (group->flags & FRIENDS_FLAG_DOUBLE_CLICK) ? NAME_STYLES_DOUBLE_CLICK : NAME_STYLES,
                    FRIENDS_ROW_CHILD_NAME, CtlTextProc, (void*)RowNameText(record, r->kind), nullptr);
    FrameSetTextStyle(name, ROW_TEXT_STYLE);
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF); // the row takes the clicks
    RowColour(r, false);
    // Only these two statuses get a text. Other rows have no status child at all, which RowPlace
    // allows for.
    if (record->status == 2 || record->status == 3) {
        const uint32_t status =
            FrameCreate(r->frameId, STATUS_STYLES, FRIENDS_ROW_CHILD_STATUS, CtlTextProc,
                        (void*)TextMakeCoded(record->status == 2 ? STRING_STATUS_AWAY : STRING_STATUS_BUSY), nullptr);
        FrameSetTextStyle(status, ROW_TEXT_STYLE);
        SetTextColour(status, STATUS_COLOUR);
    }
}

// Puts the button at the left and the status at the right, each at its fitting width, and gives
// the name what remains. In a row 200 wide with a button of 20 and a status of 50, left is 20,
// right is 150 and the name gets 130.
void RowPlace(const Row* r, const FrameMsgSize* size) {
    const uint32_t button = FrameGetChild(r->frameId, FRIENDS_ROW_CHILD_ACTION);
    ASSERTMSG(button, "actionButton");
    const FrameVec2 limit = {size->width, size->height};
    float left = 0, right = size->width;
    if (button) {
        const FrameVec2 dims = FrameCalcFitDims(button, limit);
        FrameMove(button, FrameVec2{0, 0}, FrameVec2{dims.x, size->height});
        left = dims.x;
    }
    if (const uint32_t status = FrameGetChild(r->frameId, FRIENDS_ROW_CHILD_STATUS)) {
        const FrameVec2 dims = FrameCalcFitDims(status, limit);
        right = size->width - dims.x;
        FrameMove(status, FrameVec2{right, 0}, FrameVec2{dims.x, size->height});
    }
    if (const uint32_t name = FrameGetChild(r->frameId, FRIENDS_ROW_CHILD_NAME))
        FrameMove(name, FrameVec2{left, 0}, FrameVec2{right > left ? right - left : 0, size->height});
}

// ================================================================================================
// The rename dialog.

class CFriendsRename final : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // The layout is rebuilt from nothing each time, because the set of entries depends on
        // m_errorShown. Without the clearing, a second call would add the same children again.
        layout->Clear();
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, 1);
        layout->AddFrame(FRIENDS_RENAME_CHILD_CURRENT_LABEL, L::PLACE_START, L::PLACE_START, 1);
        layout->AddCustom(1, L::PLACE_CENTER, L::PLACE_START);
        layout->AddFrame(FRIENDS_RENAME_CHILD_CURRENT, L::PLACE_START, L::PLACE_START, 1)
            ->SetDims(FrameVec2{RENAME_EDIT_WIDTH, 0}, L::DIMS_MINIMUM);
        layout->AddCustom(10, L::PLACE_CENTER, L::PLACE_START);
        layout->AddFrame(FRIENDS_RENAME_CHILD_NEW_LABEL, L::PLACE_START, L::PLACE_START, 1);
        layout->AddCustom(1, L::PLACE_CENTER, L::PLACE_START);
        layout->AddFrame(FRIENDS_RENAME_CHILD_NEW, L::PLACE_START, L::PLACE_START, 1)
            ->SetDims(FrameVec2{RENAME_EDIT_WIDTH, 0}, L::DIMS_MINIMUM);
        // The error text takes part only while it shows, with a gap of 4 above and below it.
        // Otherwise a plain gap of 15 separates the edit from the buttons, so showing an error
        // also changes the dialog's height.
        if (m_errorShown) {
            layout->AddCustom(4, L::PLACE_CENTER, L::PLACE_START);
            layout->AddFrame(FRIENDS_RENAME_CHILD_ERROR, L::PLACE_START, L::PLACE_START, 1);
            layout->AddCustom(4, L::PLACE_CENTER, L::PLACE_START);
        } else {
            layout->AddCustom(15, L::PLACE_CENTER, L::PLACE_START);
        }
        layout->BeginRow(L::PLACE_START, L::PLACE_START, 1);
        layout->AddFrame(FRIENDS_RENAME_CHILD_OK, L::PLACE_START, L::PLACE_START, 1)
            ->SetDims(FrameVec2{RENAME_BUTTON_WIDTH, 0}, L::DIMS_MINIMUM);
        layout->AddCustom(5, L::PLACE_START, L::PLACE_CENTER);
        layout->AddFrame(FRIENDS_RENAME_CHILD_CANCEL, L::PLACE_START, L::PLACE_START, 1)
            ->SetDims(FrameVec2{RENAME_BUTTON_WIDTH, 0}, L::DIMS_MINIMUM);
        layout->End();
        layout->End();
    }

    char16_t m_currentName[FRIEND_NAME_CHARS] = {};
    // Identifies the friend by guid instead of by a record pointer or id, so RenameOnOk can look
    // the record up again after the dialog has been open for any length of time.
    uint8_t m_userId[16] = {};
    bool m_errorShown = false;
    // The string now shown, 0 while none is. RenameOnChange compares it to decide whether the text
    // on screen may stay.
    uint32_t m_errorString = 0;
};

uint32_t RenameChild(const CFriendsRename* d, int32_t code) {
    return FrameGetChild(d->m_frameId, code);
}

// Needed after any change to the error text: OnLayout rebuilds the entries, the invalidation has
// them placed again, and the resize request lets the parent give the dialog its new size.
void RenameRelayout(CFriendsRename* d) {
    d->OnLayout(&d->m_layout);
    FrameInvalidateLayout(d->m_frameId);
    FrameRequestResize(d->m_frameId);
}

// Shows stringId with the name filled in, replacing a text already on screen. The layout is redone
// even if an error was visible before, since the new text may need a different size.
void RenameShowError(CFriendsRename* d, uint32_t stringId, const char16_t* name) {
    const uint32_t error = RenameChild(d, FRIENDS_RENAME_CHILD_ERROR);
    if (!error)
        return;
    CtlTextSetCodedText(error, TextMakeCodedParams(stringId, {TextParamText(PARAM_STR1, name)}));
    d->m_errorString = stringId;
    if (!d->m_errorShown) {
        d->m_errorShown = true;
        FrameShow(error, 1);
    }
    RenameRelayout(d);
}

// Returns at once when no error shows, so typing a valid name does not lay the dialog out again at
// each keystroke.
void RenameHideError(CFriendsRename* d) {
    if (!d->m_errorShown)
        return;
    d->m_errorShown = false;
    d->m_errorString = 0;
    FrameShow(RenameChild(d, FRIENDS_RENAME_CHILD_ERROR), 0);
    RenameRelayout(d);
}

// Copies the name and guid out of the record, makes the children and builds the layout. OK starts
// disabled by its style and is enabled only by RenameOnChange, so an untouched dialog cannot be
// confirmed.
void RenameCreate(CFriendsRename* d, const FriendRecord* record) {
    const uint32_t frameId = d->m_frameId;
    if (record) {
        StrCopy(d->m_currentName, record->friendName, FRIEND_NAME_CHARS);
        memcpy(d->m_userId, record->guid, sizeof(d->m_userId));
    }
    FrameCreate(frameId, RENAME_OK_STYLES, FRIENDS_RENAME_CHILD_OK, UiCtlBtnProc, (void*)TextMakeCoded(STRING_OK),
                nullptr);
    FrameCreate(frameId, RENAME_CANCEL_STYLES, FRIENDS_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                (void*)TextMakeCoded(STRING_CANCEL), nullptr);
    FrameCreate(frameId, 0, FRIENDS_RENAME_CHILD_CURRENT_LABEL, CtlTextProc, (void*)TextMakeCoded(STRING_CURRENT_LABEL),
                nullptr);
    const uint32_t current =
        FrameCreate(frameId, RENAME_CURRENT_STYLES, FRIENDS_RENAME_CHILD_CURRENT, UiCtlEditProc, nullptr, nullptr);
    FrameSendMessage(current, EDIT_MSG_MAX_CHARS, (void*)(uintptr_t)(FRIEND_NAME_CHARS + 1), nullptr);
    CtlEditSetText(current, d->m_currentName);
    FrameSendMessage(current, EDIT_MSG_READ_ONLY, (void*)(uintptr_t)1, nullptr);
    FrameCreate(frameId, 0, FRIENDS_RENAME_CHILD_NEW_LABEL, CtlTextProc, (void*)TextMakeCoded(STRING_NEW_LABEL),
                nullptr);
    const uint32_t edit =
        FrameCreate(frameId, RENAME_NEW_STYLES, FRIENDS_RENAME_CHILD_NEW, UiCtlEditProc, nullptr, nullptr);
    FrameSendMessage(edit, EDIT_MSG_MAX_CHARS, (void*)(uintptr_t)(FRIEND_NAME_CHARS + 1), nullptr);
    const uint32_t error =
        FrameCreate(frameId, RENAME_ERROR_STYLES, FRIENDS_RENAME_CHILD_ERROR, CtlTextProc, nullptr, nullptr);
    SetTextColour(error, RENAME_ERROR_COLOUR);
    FrameSubscribe(frameId, UI_MSG_FRIEND_RENAMED);
    // Comes after the children are made, since the layout refers to them by their child codes.
    d->OnLayout(&d->m_layout);
    FrameSetFocus(edit);
}

// Runs on each change of the new name and drives three things from one check: the marks in the
// edit, the error text and the OK button. OK is enabled only when the check finds nothing and the
// name is not empty.
void RenameOnChange(CFriendsRename* d) {
    const uint32_t edit = RenameChild(d, FRIENDS_RENAME_CHILD_NEW);
    char16_t typed[FRIEND_NAME_CHARS + 1] = {};
    CtlEditGetText(edit, typed, FRIEND_NAME_CHARS + 1);
    // FriendsRenameCheck writes all FRIEND_NAME_CHARS + 1 entries whatever the name's length, so
    // the array cannot be smaller.
    uint32_t marks[FRIEND_NAME_CHARS + 1] = {};
    const uint32_t error = FriendsRenameCheck(typed, (unsigned)GcGetAccountTerritory(), marks);
    const uint32_t ok = RenameChild(d, FRIENDS_RENAME_CHILD_OK);
    if (!error) {
        // A count of 0 takes away the marks of the previous check.
        const CtlEditMarkers none = {0, nullptr};
        FrameSendMessage(edit, EDIT_MSG_MARKERS, (void*)&none, nullptr);
        RenameHideError(d);
        FrameEnable(ok, typed[0] ? 1 : 0);
        return;
    }
    const CtlEditMarkers markers = {StrLen(typed), marks};
    FrameSendMessage(edit, EDIT_MSG_MARKERS, (void*)&markers, nullptr);
    FrameEnable(ok, 0);
    // The chat rules' text stays while they still fail; else the text follows the check.
    if (d->m_errorShown && d->m_errorString == FRIENDS_RENAME_CHAT_RULES && error == FRIENDS_RENAME_CHAT_RULES)
        return;
    RenameShowError(d, error, typed);
}

void RenameOnOk(CFriendsRename* d) {
    // The friend may have been removed while the dialog was open; then no request goes out and the
    // dialog stays as it is.
    const FriendRecord* record = FriendGetByGuid(d->m_userId);
    if (!record)
        return;
    char16_t typed[FRIEND_NAME_CHARS + 1] = {};
    CtlEditGetText(RenameChild(d, FRIENDS_RENAME_CHILD_NEW), typed, FRIEND_NAME_CHARS + 1);
    // Locks the dialog while the request is under way, so it can be neither sent twice nor
    // cancelled in between. RenameOnResult unlocks it or closes the dialog.
    for (int32_t code : {FRIENDS_RENAME_CHILD_NEW, FRIENDS_RENAME_CHILD_CANCEL, FRIENDS_RENAME_CHILD_OK})
        FrameEnable(RenameChild(d, code), 0);
    FriendRename(record->id, typed);
}

// True when the dialog is gone.
bool RenameOnResult(CFriendsRename* d, const FriendMsgRenamed* renamed) {
    if (!renamed)
        return false;
    // After the destruction d must not be used again, which is why this returns at once and the
    // procedure does nothing more with the message.
    if (renamed->error == 0) {
        FrameDestroy(d->m_frameId);
        return true;
    }
    // OK is left disabled after a refusal: sending the same name again would be pointless, and the
    // next change of the text decides about the button in RenameOnChange.
    FrameEnable(RenameChild(d, FRIENDS_RENAME_CHILD_NEW), 1);
    FrameEnable(RenameChild(d, FRIENDS_RENAME_CHILD_CANCEL), 1);
    // A code the notice table does not know has no text to show.
    if (const uint32_t stringId = CommCliNoticeStringId(renamed->error))
        RenameShowError(d, stringId, renamed->friendName ? renamed->friendName : u"");
    else
        RenameHideError(d);
    return false;
}

} // namespace

// ================================================================================================

int32_t FriendsProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(s_instanceCount == 0, "!s_instanceCount++");
            ++s_instanceCount;
            FrameSubscribe(frameId, FRAME_MSG_SERVER);
            FriendsShowContent(frameId, s_sessionUp());
            break;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(s_instanceCount != 0, "!--s_instanceCount");
            // The count is unsigned, so going below 0 would wrap to a huge value; the test
            // prevents that even when the assertion above has failed.
            if (s_instanceCount)
                --s_instanceCount;
            break;
        case FRAME_MSG_SERVER: {
            const FrameMsgServer* post = (const FrameMsgServer*)msg;
            // Other posted codes are not meant for this window and pass on without a log line.
            // Only message 43 with too little data is reported.
            if (!post || post->code != POST_LOGIN_STATE)
                break;
            if (!post->payload || post->bytes < sizeof(uint32_t)) {
                LogMsgAnsi(LOG_ERROR, "GmFriendsList: posted message %u of %u bytes dropped", post->code, post->bytes);
                break;
            }
            FriendsShowContent(frameId, Word(post->payload) != 0);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            // At most one of the two children exists, so whichever is found decides the window's
            // size.
            uint32_t child = FrameGetChild(frameId, FRIENDS_WINDOW_CHILD_LIST);
            if (!child)
                child = FrameGetChild(frameId, FRIENDS_WINDOW_CHILD_RELOGIN);
            if (calc && calc->answer && child) {
                *calc->answer = FrameCalcFitDims(child, calc->maxDims);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Destroys first and creates afterwards, even when the content asked for is already shown, so a
// repeated message rebuilds the list from the friend table. Which groups are open is kept in
// s_expandedMask and so survives the rebuild.
void FriendsShowContent(uint32_t window, bool sessionUp) {
    for (int32_t code : {FRIENDS_WINDOW_CHILD_LIST, FRIENDS_WINDOW_CHILD_RELOGIN})
        if (const uint32_t child = FrameGetChild(window, code))
            FrameDestroy(child);
    if (sessionUp)
        FrameCreate(window, WINDOW_CHILD_STYLES, FRIENDS_WINDOW_CHILD_LIST, FriendsContainerProc, nullptr, nullptr);
    else
        FrameCreate(window, WINDOW_CHILD_STYLES, FRIENDS_WINDOW_CHILD_RELOGIN, UiReauthProc, nullptr, nullptr);
    FrameRequestResize(window);
}

int32_t FriendsContainerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ContainerCreate(frameId);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                ContainerOnNotify((const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (const uint32_t view = FrameGetChild(frameId, FRIENDS_CONTAINER_CHILD_VIEW);
                calc && calc->answer && view) {
                *calc->answer = FrameCalcFitDims(view, calc->maxDims);
                return 0;
            }
            break;
        }
        case UI_MSG_FRIEND_ADDED:
            // The message carries an id, not a record. If the table no longer holds it, no row is
            // added, but the boxes are still released below.
            ContainerAddRecord(frameId, FriendGet(Word(msg)));
            ContainerReenableAddBoxes(frameId, true);
            ContainerUpdateAddBoxes(frameId);
            return 0;
        case UI_MSG_FRIEND_FAILED:
            // The typed name is kept so the player can correct it. The limits are not checked
            // again on this path.
            ContainerReenableAddBoxes(frameId, false);
            return 0;
        case UI_MSG_FRIEND_REMOVED:
            // Works by id alone, so it does not depend on the record still being in the table.
            ContainerRemoveRow(frameId, Word(msg));
            ContainerReenableAddBoxes(frameId, true);
            ContainerUpdateAddBoxes(frameId);
            return 0;
        case UI_MSG_FRIEND_CHANGED: {
            const FriendMsgChanged* changed = (const FriendMsgChanged*)msg;
            if (changed && changed->record) {
                // The row is made anew instead of being updated, because its kind, texts and
                // status child are fixed at creation. This also moves it: a friend whose status
                // goes from 1 to 0 leaves group 0 and appears in group 1.
                ContainerRemoveRow(frameId, changed->record->id);
                ContainerAddRecord(frameId, changed->record);
            }
            ContainerReenableAddBoxes(frameId, true);
            // Has to follow the release of the boxes, which enables them regardless of the limits;
            // a changed category can also have filled one list and made room in another.
            ContainerUpdateAddBoxes(frameId);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t FriendsGroupProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    Group* g = Record<Group>(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uint32_t group = (uint32_t)(uintptr_t)CreateArgument(msg);
        ASSERTMSG(group < FRIENDS_GROUPS, "group < FRIENDS_GROUPS");
        // A frame without a slot, a second create message or a group number past the table leaves
        // the frame without a Group. It then answers later messages through FrameDefProc alone.
        if (!hdr->param || g || group >= FRIENDS_GROUPS)
            return FrameDefProc(hdr, msg, result);
        // The slot is filled before GroupCreate runs, so a message that reaches this frame while
        // its children are being made already finds the object.
        g = new Group{frameId, group};
        *hdr->param = g;
        GroupCreate(g);
        return FrameDefProc(hdr, msg, result);
    }
    if (!g)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            // The slot was cleared first, so a message that still arrives after this finds no
            // object and goes to FrameDefProc.
            delete g;
            break;
        case FRAME_MSG_NOTIFY:
            if (msg)
                GroupOnNotify(g, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (const uint32_t list = FrameGetChild(frameId, FRIENDS_GROUP_CHILD_LIST); calc && calc->answer && list) {
                *calc->answer = FrameCalcFitDims(list, calc->maxDims);
                return 0;
            }
            break;
        }
        case FRIENDS_GROUP_MSG_ADD: {
            const FriendRecord* record = (const FriendRecord*)msg;
            if (const uint32_t rows = GroupRows(frameId); rows && record)
                CtlFrameListAddItem(rows, 0, (int32_t)record->id, FriendsRowProc, (void*)record);
            GroupUpdateItems(g);
            GroupUpdateShown(g);
            return 0;
        }
        case FRIENDS_GROUP_MSG_ENABLE:
            // The message pointer is used as a plain flag: null disables, anything else enables.
            // Items are updated before the group, as the visibility of both rests on the new
            // state.
            GroupEnableBoxes(g, msg != nullptr);
            GroupUpdateItems(g);
            GroupUpdateShown(g);
            return 0;
        case FRIENDS_GROUP_MSG_REMOVE: {
            const int32_t code = (int32_t)(uintptr_t)msg;
            // Removal is broadcast to the five groups, so most of them do not hold the row; the
            // lookup keeps the remove message from reaching a list without that item.
            if (const uint32_t rows = GroupRows(frameId); rows && CtlFrameListGetItemFrameId(rows, code))
                FrameSendMessage(rows, FRAMELIST_MSG_REMOVE, (void*)(intptr_t)code, nullptr);
            GroupUpdateShown(g);
            return 0;
        }
        case FRIENDS_GROUP_MSG_REENABLE:
            GroupReenable(g, msg != nullptr);
            GroupUpdateShown(g);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t FriendsRowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    Row* r = Record<Row>(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const FriendRecord* record = (const FriendRecord*)CreateArgument(msg);
        const uint32_t kind = record ? FriendsRowKind(record) : FRIENDS_ROW_NOT_LISTED;
        ASSERTMSG(kind != FRIENDS_ROW_NOT_LISTED, "rowKind < FRIENDS_GROUPS");
        // A record of no listed kind gets no Row object. That also protects the uses of r->kind
        // below, which read the group table without testing for null.
        if (!hdr->param || r || kind == FRIENDS_ROW_NOT_LISTED)
            return FrameDefProc(hdr, msg, result);
        // Only the kind is kept, not the record pointer, so a row never reads a record after its
        // creation. Later actions go by the id that codes the row.
        r = new Row{frameId, kind};
        *hdr->param = r;
        RowCreate(r, record);
        return FrameDefProc(hdr, msg, result);
    }
    if (!r)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            *hdr->param = nullptr;
            delete r;
            break;
        case FRAME_MSG_GET_BORDER:
            if (result)
                *(FrameRect*)result = FrameRect{0, 1, 0, 1};
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Button 0 with bit 0 of the flag counts as the double click. Only groups with bit 0
            // in their flag word react, which by the table are 0, 3 and 4; in the others the click
            // takes the default path.
            if (mouse && mouse->button == 0 && (mouse->flag & 1) &&
                (FriendsGroupGet(r->kind)->flags & FRIENDS_FLAG_DOUBLE_CLICK)) {
                // Sends the same notification as the action button does for a chosen whisper, so
                // GroupOnRowAction handles both ways alike.
                FrameNotifyParent(frameId, FRIENDS_ROW_NOTIFY_ACTION, (void*)(uintptr_t)FRIENDS_ACTION_WHISPER,
                                  nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            // A non-null message means the pointer has entered the row, null that it has left.
            RowColour(r, msg != nullptr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == FRIENDS_ROW_CHILD_ACTION && n->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN) {
                FrameNotifyParent(frameId, FRIENDS_ROW_NOTIFY_ACTION, n->notifyData, nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE:
            if (msg)
                RowPlace(r, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            const uint32_t button = FrameGetChild(frameId, FRIENDS_ROW_CHILD_ACTION);
            if (calc && calc->answer && button) {
                *calc->answer = FrameVec2{calc->maxDims.x, FrameCalcFitDims(button, calc->maxDims).y};
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t FriendsStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t name = FrameCreate(frameId, STATUS_NAME_STYLES, FRIENDS_STATUS_CHILD_NAME, CtlTextProc,
                                              (void*)CharCliPlayerGetCodedName(MissionCliGetPlayerId()), u"CharName");
            FrameSetTextStyle(name, STATUS_NAME_TEXT_STYLE);
            SetTextColour(name, STATUS_NAME_COLOUR);
            FrameCreate(frameId, 0, FRIENDS_STATUS_CHILD_LABEL, CtlTextProc, (void*)TextMakeCoded(STRING_STATUS_LABEL),
                        u"StatusLabel");
            const uint32_t list =
                FrameCreate(frameId, 0, FRIENDS_STATUS_CHILD_LIST, UiCtlDropListProc, nullptr, u"StatusList");
            // The entry number is stored as each item's value, so a selection reports the entry
            // and not the status. The two orders differ, hence the conversion in both directions.
            for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry)
                CtlDropListAddItem(list, TextMakeCoded(FRIENDS_STATUS_STRING[entry]), entry);
            // Comes after the items exist. Own status 1 selects entry 0 and status 2 selects entry
            // 2; status 4, not reported yet, selects entry 3 like off line.
            CtlSendMsg81Value(list, FriendsEntryOfStatus(FriendGetOwnStatus()));
            FrameFormOpen(frameId, u"FriendsListStatus");
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->childCode == FRIENDS_STATUS_CHILD_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // Translates the chosen entry back: entry 1 sets status 3 and entry 3 sets status
                // 0.
                FriendSetOwnStatus(FriendsStatusOfEntry((uint32_t)(uintptr_t)n->notifyData));
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t FriendsRenameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (CFriendsRename* d = CtlInstanceCreate<CFriendsRename>(hdr))
            RenameCreate(d, (const FriendRecord*)CreateArgument(msg));
        return FrameDefProc(hdr, msg, result);
    }
    CFriendsRename* d = (CFriendsRename*)CtlInstanceFind(hdr);
    if (!d)
        return FrameDefProc(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CFriendsRename>(hdr);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (!n)
                break;
            if (n->childCode == FRIENDS_RENAME_CHILD_NEW && n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
                RenameOnChange(d);
                return 0;
            }
            if (n->childCode == FRIENDS_RENAME_CHILD_OK && n->notifyId == BUTTON_NOTIFY_CLICK) {
                RenameOnOk(d);
                return 0;
            }
            if (n->childCode == FRIENDS_RENAME_CHILD_CANCEL && n->notifyId == BUTTON_NOTIFY_CLICK) {
                // Returns right after destroying the frame, so neither d nor the default handling
                // is used on a dialog that is going away.
                FrameDestroy(hdr->frameId);
                return 0;
            }
            break;
        }
        case UI_MSG_FRIEND_RENAMED:
            RenameOnResult(d, (const FriendMsgRenamed*)msg);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- tests ----
void FriendsSetSessionSource(bool (*sessionUp)()) {
    // Null restores the network client's answer, which lets a test undo its replacement. A window
    // that is already open is not affected, since it asks only when created.
    s_sessionUp = sessionUp ? sessionUp : GcAuthLoggedIn;
}

uint32_t FriendsGetExpandedMask() {
    return s_expandedMask;
}

void FriendsSetExpandedMask(uint32_t mask) {
    // Drops bits past the five groups: 0xFF is stored as 0x1F, so reading the mask back gives only
    // bits that belong to a group. An open window is not updated; its groups read the mask the
    // next time they refresh.
    s_expandedMask = mask & ((1u << FRIENDS_GROUPS) - 1);
}
