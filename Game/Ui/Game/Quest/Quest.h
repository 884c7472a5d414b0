// Quest: the quest log window, its list of quests in collapsible groups and the pages
// that show the chosen quest.
//
// The log (QuestLogProc, a floating dialog of the game view) reads the character
// client's quests and the current mission's objectives, keeps the list and the shown
// page current through UI messages, and sends the player's choices back as requests:
// choosing a quest makes it the active one, choosing the mission clears the active
// quest, and the confirmation of the abandon button gives the quest up.
//
// Guarantees: quest ids, flags and texts are the server's. A quest id past the list's
// item codes, an objective without text and a selection of a quest the list does not
// hold are logged and change nothing; coded texts are checked before any decoder sees
// them. Wrong tag types from the program's own callers are assertions. The open or
// closed state of each group is the one record that outlives the window: it lives for
// the whole run (QuestListStartup makes it, QuestListShutdown frees it).
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Char/Cli/CharCli.h"

#include <cstdint>

// ---- the tag every quest window passes around ----------------------------------------------
enum : uint32_t {
    QUEST_TYPE_CHALLENGE = 0,
    QUEST_TYPE_MISSION = 1,
    QUEST_TYPE_NONE = 2,
};
struct QuestTag {
    uint32_t questType;
    uint32_t challengeCode; // the challenge id; 0xFFFFFFFF for the mission and for nothing
};
constexpr QuestTag QUEST_TAG_MISSION = {QUEST_TYPE_MISSION, 0xFFFFFFFF};
constexpr QuestTag QUEST_TAG_NONE = {QUEST_TYPE_NONE, 0xFFFFFFFF};
inline bool QuestTagEqual(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.challengeCode == b.challengeCode;
}

// List item codes: a challenge's is ITEM_CODE_CHALLENGE_FIRST + id (ids below
// ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST), the mission's is 0.
constexpr uint32_t ITEM_CODE_CHALLENGE_FIRST = 0x80000000;
constexpr uint32_t ITEM_CODE_CHALLENGE_TERM = 0xFFFFFFFF;
constexpr uint32_t QUEST_CHALLENGE_ID_LIMIT = ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST;
// The item code of a tag (the caller's tag must be a challenge below the limit or the mission).
int32_t QuestTagGetItemCode(const QuestTag& tag);
// The tag an item code stands for.
QuestTag QuestTagFromItemCode(int32_t code);

// ---- the UI messages the windows follow ----------------------------------------------------------
enum : uint32_t {
    UiMsgQuestAdded = UI_MSG_CHAR_QUEST_ADDED,                // CharCliQuestMsg
    UiMsgQuestDescFilled = UI_MSG_CHAR_QUEST_DESC,            // CharCliQuestMsg
    UiMsgQuestActiveMarker = UI_MSG_CHAR_QUEST_ACTIVE_MARKER, // CharCliQuestMsg
    UiMsgQuestRemoved = UI_MSG_CHAR_QUEST_REMOVED,            // {quest}
    UiMsgQuestActiveChanged = UI_MSG_CHAR_QUEST_MADE_ACTIVE,  // CharCliQuestMsg
    UiMsgQuestMarkerSet = UI_MSG_CHAR_QUEST_MARKER_SET,       // CharCliQuestMsg
    UiMsgObjectiveAdded = 0x10000155,                         // CharCliQuestLogMsg
    UiMsgObjectiveCompleted = 0x10000156,                     // {objective}
    UiMsgObjectiveText = 0x10000157,                          // {objective}
};

// Challenge flags the windows read.
enum : uint32_t {
    QUEST_FLAG_MARKER_SET = 0x2,
    QUEST_FLAG_GUIDE = 0x4,
    QUEST_FLAG_NO_ABANDON = 0x8,
    QUEST_FLAG_MISSION_GROUP = 0x10,
    QUEST_FLAG_GROUP_20 = 0x20,
    QUEST_FLAG_GROUP_40 = 0x40,
};

// ---- the log --------------------------------------------------------------------------------------
// Row 39 of the game view's floating dialogs.
int32_t QuestLogProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : int32_t {
    QUEST_LOG_CHILD_ABANDON = 0,
    QUEST_LOG_CHILD_CONFIRM = 1,
    QUEST_LOG_CHILD_LIST = 3,
    QUEST_LOG_CHILD_LIST_HEADER = 4,
    QUEST_LOG_CHILD_DETAILS_HEADER = 5,
    QUEST_LOG_CHILD_DETAILS = 6,
};
// Shows the tag's page in the details view (selecting it in the list first when asked);
// the page already shown for that tag stays as it is.
void QuestLogShowDetails(uint32_t log, const QuestTag& tag, bool selectInList);
// Shows, enables and explains the abandon button for the list's selection.
void QuestLogUpdateAbandonButton(uint32_t log);
// The abandon confirmation: a message dialog with buttons 5 and 2 that holds the tag it asks
// about (80 copies it into a QuestTag*, 81 stores the QuestTag* given).
int32_t QuestAbandonDlgProc(const FrameMsgHdr* hdr, void* msg, void* result);
constexpr uint32_t QUEST_ABANDON_STYLES = 0x89000;

// ---- the list ---------------------------------------------------------------------------------
// Messages (the tag by pointer): 70 add, 71 the selected tag (QuestTag* result), 72 remove,
// 73 select. Notifications: 6 the selection went (a QuestTag*), 7 a quest was selected.
int32_t QuestListProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : uint32_t {
    QUEST_MSG_ADD = 70,
    QUEST_MSG_SELECTED = 71,
    QUEST_MSG_REMOVE = 72,
    QUEST_MSG_SELECT = 73,
    QUEST_NOTIFY_DESELECTED = 6,
    QUEST_NOTIFY_SELECTED = 7,
};
// A group: child 0 the header, child 1 the entry list. createParam: a QuestGroupCreate.
int32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct QuestGroupCreate {
    const char16_t* codedName;
    uint32_t sortCode;
    const char16_t* category; // what decides the group of a category (null: none)
};
// Entries: child 0 "Selection", child 1 "TxtName". createParam: the QuestTag.
int32_t QuestEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t QuestMissionEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The group a tag belongs in within the list frame: its key (the item code in the group
// list), sort code and coded name (a scratch text). False for a tag no group takes.
struct QuestGroupInfo {
    int32_t key;
    uint32_t sortCode;
    const char16_t* codedName;
    const char16_t* category;
};
bool QuestListGetGroup(uint32_t list, const QuestTag& tag, QuestGroupInfo* out);
// Sort handlers of the group list and the entry lists (nonzero: a after b).
int32_t QuestListCompareGroups(uint32_t groupA, uint32_t groupB);
int32_t QuestGroupCompareEntries(uint32_t entryA, uint32_t entryB);

// The groups' open state for the run (created open on first lookup, by coded name).
void QuestListStartup();
void QuestListShutdown();
bool QuestGroupIsOpen(const char16_t* codedName);
// Test hooks: forget every group's state; replace the category hash (null: StrHash).
void QuestGroupStaticDataResetForTests();
void QuestListSetHashForTests(uint32_t (*hash)(const char16_t* text));

// ---- the pages ----------------------------------------------------------------------------------
// Both answer 70 with their tag (QuestTag* result). createParam: the QuestTag.
int32_t QuestChallengePageProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t QuestMissionPageProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : int32_t {
    QUEST_PAGE_CHILD_TASKS = 0,
    QUEST_PAGE_CHILD_DESC = 1,
    QUEST_PAGE_CHILD_SUMMARY = 2,
    QUEST_MISSION_CHILD_VIEW = 0,
};
// Rebuilds the challenge page's objective lines from its decoded objectives text.
void QuestChallengePageSetTasks(uint32_t page, const char16_t* decoded);
// The objective line: child 0 the bullet (unless styles 0x1000), child 1 the text.
// createParam: a QuestTaskCreate. 70 sets the completed flag, 71 a new coded text.
int32_t QuestTaskProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct QuestTaskCreate {
    const char16_t* codedText;
    uint32_t completed;
};
enum : int32_t { QUEST_TASK_CHILD_BULLET = 0, QUEST_TASK_CHILD_TEXT = 1 };
constexpr uint32_t QUEST_TASK_STYLE_NO_BULLET = 0x1000;
constexpr uint32_t QUEST_COLOR_DONE = 0xFFA0A0A0, QUEST_COLOR_OPEN = 0xFFF0F0F0, QUEST_COLOR_SELECTED = 0xFFFFEAB8;
void QuestTaskSetCompleted(uint32_t task, bool completed);
