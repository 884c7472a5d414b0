// QuestList: the quest log's list: the character's challenges and the current mission in
// collapsible groups, one entry selected across all of them.
//
// The list sorts groups by their sort code, then by their decoded names; a group sorts
// its entries guides first, then by decoded name. Names decode in the background, so a
// group or an entry whose name arrives is moved to its place again. A group's key (its
// item code in the group list) is 0 for the mission's group, 1 for the 0x20 group, and
// the hash of the category text for the others; a hash that another category's group
// already holds, or that is 0 or 1, moves on to the next free key, so two categories
// never share a group whatever their hashes. The open or closed state of each group,
// by coded name, lives in a table made at start-up that lasts the whole run.
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlSmall.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <cstddef>
#include <new>

namespace {

// Apart from the 0x20 group's caption, these captions take a parameter: the mission's name for
// 1123, the quest's category for 71288 and 1125. Without one, the bare text serves as the caption.
constexpr uint32_t TEXT_MISSION_GROUP = 1123, TEXT_GROUP_20 = 1124, TEXT_GROUP_40 = 71288, TEXT_GROUP = 1125;
constexpr uint32_t TEXT_MARKED_NAME = 1121, TEXT_MISSION_ENTRY = 1122;
constexpr uint32_t NAME_CAPACITY = 100;

// Group list and entry list.
constexpr int32_t LIST_CHILD_GROUPS = 0;
constexpr uint32_t LIST_GROUPS_STYLES = 0x380;
constexpr int32_t GROUP_CHILD_HEADER = 0, GROUP_CHILD_ENTRIES = 1;
constexpr uint32_t GROUP_CHILD_STYLES = 0x300;
constexpr int32_t ENTRY_CHILD_SELECTION = 0, ENTRY_CHILD_NAME = 1;
constexpr uint32_t ENTRY_NAME_STYLES = 0x2000;

// Messages of a group.
enum : uint32_t {
    // The group's OnClassMessage takes the run 70 to 78 by a range test, and its default case
    // treats what has no case of its own as add, remove or select. A new number inside the run
    // therefore needs its own case. GROUP_MSG_CATEGORY lies far outside the run and is answered in
    // QuestEntryGroupProc instead.
    GROUP_MSG_DESELECTED = 70,
    GROUP_MSG_SELECTED = 71,
    GROUP_MSG_ADD = 72,
    GROUP_MSG_IS_EMPTY = 73,
    GROUP_MSG_DECODED_NAME = 74,
    GROUP_MSG_SELECTED_TAG = 75,
    GROUP_MSG_SORT_CODE = 76,
    GROUP_MSG_REMOVE = 77,
    GROUP_MSG_SELECT = 78,
    GROUP_MSG_CATEGORY = 0x7FFFFFF0, // the category text it stands for (TArray<char16_t>* result)
};
enum : uint32_t {
    // These reach CQuestListFrame::OnNotify wrapped in a CtlFrameListItemNotify. SELECT_ME has no
    // case there because it is meant for the frame list in between, which then makes this group
    // its selected item.
    GROUP_NOTIFY_SELECT_ME = 7,
    GROUP_NOTIFY_DESELECTED = 8,
    GROUP_NOTIFY_SELECTED = 9,
    GROUP_NOTIFY_RENAMED = 10,
};
// Messages of an entry.
enum : uint32_t {
    // 70 and 71 match the group's numbers, since groups and entries are both items of a selecting
    // frame list. QuestEntryProc answers 72 by sending 77, so the shared code and the kind of
    // entry each have their own number for the guide question.
    ENTRY_MSG_DESELECTED = 70,
    ENTRY_MSG_SELECTED = 71,
    ENTRY_MSG_IS_GUIDE = 72,
    ENTRY_MSG_DECODED_NAME = 73,
    ENTRY_MSG_TAG = 74,
    ENTRY_MSG_REFRESH = 75,
    ENTRY_MSG_CODED_NAME = 76,
    ENTRY_MSG_KIND_IS_GUIDE = 77,
};
enum : uint32_t { ENTRY_NOTIFY_SELECT_ME = 7, ENTRY_NOTIFY_RENAMED = 8 };
// Frame-list messages and notifications.
enum : uint32_t {
    FL_MSG_REMOVE = 72,
    FL_MSG_RESORT = 81,
    FL_MSG_SORT_HANDLER = 84,
    FL_MSG_CLEAR_SELECTION = 86,
    // Notification 6 wraps what an item itself reported, with the item's code beside it. 7 and 8
    // come from the list's selection and carry the item code directly in the data pointer's value.
    FL_NOTIFY_ITEM = 6,
    FL_NOTIFY_DESELECTED = 7,
    FL_NOTIFY_SELECTED = 8,
};
constexpr uint32_t HEADER_MSG_IS_OPEN = 70, HEADER_MSG_DECODED_NAME = 71, HEADER_MSG_SET_OPEN = 72;
constexpr uint32_t HEADER_NOTIFY_TOGGLED = 6, HEADER_NOTIFY_RENAMED = 7;
constexpr uint32_t TEXTML_NOTIFY_DECODED = 9, TEXTML_MSG_COLOR = 78, TEXTML_MSG_FLAGS = 80;
constexpr uint32_t SELECTION_MSG_HOVER = 70, SELECTION_MSG_SELECTED = 71;

// ---- the groups' open state for the run ----
struct QuestGroupStaticData {
    // An own copy made with StrDup and released in StaticDataFreeAll, so the record does not
    // depend on the group frame whose name created it.
    char16_t* codedName;
    THashLink link;
    uint32_t isOpen;
};

// Null before QuestListStartup and after QuestListShutdown. StaticDataLookup then returns null,
// and the callers take the group as open.
THash<QuestGroupStaticData>* s_questGroupStaticData;
uint32_t (*s_categoryHash)(const char16_t*) = nullptr;

// Confirms a hit by text, so two names with the same hash keep separate open states.
bool StaticNameEqual(const void* element, const void* key) {
    return StrCmp(((const QuestGroupStaticData*)element)->codedName, (const char16_t*)key) == 0;
}

// Empties the table but leaves it in place, which lets the test hook go on using it while
// QuestListShutdown destroys it afterwards.
void StaticDataFreeAll() {
    if (!s_questGroupStaticData)
        return;
    while (QuestGroupStaticData* data = s_questGroupStaticData->Head()) {
        // The link sits inside the record, so the record must leave the table before its memory
        // goes; the loop then reads a valid new head.
        HashRemoveNode(s_questGroupStaticData, data);
        MemFree(data->codedName);
        data->~QuestGroupStaticData();
        MemFree(data);
    }
}

// Created on the first lookup of a name, open.
QuestGroupStaticData* StaticDataLookup(const char16_t* codedName) {
    // Null without a table or a name, so callers must check the result even though a missing name
    // is normally created.
    if (!s_questGroupStaticData || !codedName)
        return nullptr;
    const uint32_t hash = StrHash(codedName);
    if (void* found = HashFindRaw(s_questGroupStaticData, hash, StaticNameEqual, codedName))
        return (QuestGroupStaticData*)found;
    void* block = MemAlloc(sizeof(QuestGroupStaticData), 0, __FILE__, __LINE__);
    QuestGroupStaticData* data = new (block) QuestGroupStaticData{};
    HashLinkInit(&data->link);
    data->codedName = StrDup(codedName);
    data->isOpen = 1;
    // Added last: StaticNameEqual reads codedName of the records in the table, so the name must be
    // set by then.
    HashAdd(s_questGroupStaticData, data, hash);
    return data;
}

// Only the keys of category groups go through the replaceable hash. The open-state table calls
// StrHash directly, so a test's hash leaves it unaffected.
uint32_t CategoryHash(const char16_t* category) {
    return s_categoryHash ? s_categoryHash(category) : StrHash(category);
}

// ---- tags ----
const QuestTag* TagOf(const void* msg) {
    return (const QuestTag*)msg;
}

// QUEST_TYPE_NONE fails here as well, with an assertion. Select therefore deals with that type
// before it calls this.
bool ValidType(const QuestTag& tag) {
    if (tag.questType == QUEST_TYPE_CHALLENGE || tag.questType == QUEST_TYPE_MISSION)
        return true;
    ErrAssertFailed("No valid case for switch variable 'questTag.questType'", __FILE__, __LINE__);
    return false;
}

// ---- the list ----
uint32_t GroupList(uint32_t list) {
    return FrameGetChild(list, LIST_CHILD_GROUPS);
}

// The quest list's outer frame keeps no data of its own: the group frames and their entry lists
// hold the quests and the selection. Requests go down as messages to a group, and what the groups
// report comes back through OnNotify and is passed on to the log.
class CQuestListFrame : public CUiFrame {
public:
    void OnCreate(void*) override {
        const uint32_t groups =
            FrameCreate(m_frameId, LIST_GROUPS_STYLES, LIST_CHILD_GROUPS, CtlFrameListSelectProc, nullptr, nullptr);
        // Given before the first group is added, so that Add needs no sorting of its own.
        CtlSendMsg84Value(groups, (uintptr_t)QuestListCompareGroups);
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n || n->childCode != LIST_CHILD_GROUPS || n->notifyId != FL_NOTIFY_ITEM || !n->notifyData)
            return;
        const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
        switch (item->notifyId) {
            case GROUP_NOTIFY_DESELECTED:
                // The data is a QuestTag on the stack of the group's OnNotify. A receiver that
                // wants it after the call has to copy it.
                FrameNotifyParent(m_frameId, QUEST_NOTIFY_DESELECTED, item->notifyData, nullptr);
                break;
            case GROUP_NOTIFY_SELECTED:
                FrameNotifyParent(m_frameId, QUEST_NOTIFY_SELECTED, item->notifyData, nullptr);
                break;
            case GROUP_NOTIFY_RENAMED:
                // The group's caption has been decoded, so its place among groups with the same
                // sort code may have changed; the list is asked to sort this one item again.
                if (const uint32_t groups = GroupList(m_frameId))
                    CtlSendMsg81Value(groups, (uintptr_t)item->childCode);
                break;
            default:
                break;
        }
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (const uint32_t groups = GroupList(m_frameId); groups && size)
            FrameMove(groups, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (const uint32_t groups = GroupList(m_frameId); groups && calc && calc->answer)
            *calc->answer = FrameCalcFitDims(groups, calc->maxDims);
    }

    // Finds the tag's group, creates it if it is not there yet and hands the tag on. A challenge
    // with flags 0x20, for example, gets key 1: the first such quest creates item 1 and later ones
    // join it. Adding a quest twice is harmless because the group skips a code it already has.
    void Add(const QuestTag& tag) {
        if (!ValidType(tag))
            return;
        if (tag.questType == QUEST_TYPE_CHALLENGE) {
            // Ids and their presence are the server's word: checked before they reach an item code.
            if (tag.challengeCode >= QUEST_CHALLENGE_ID_LIMIT) {
                LogMsg(LOG_ERROR, u"QuestList: challenge %u is past the list's item codes", tag.challengeCode);
                return;
            }
            if (!QuestIsKnown(tag.challengeCode)) {
                LogMsg(LOG_ERROR, u"QuestList: challenge %u is not in the quest log", tag.challengeCode);
                return;
            }
        }
        const uint32_t groups = GroupList(m_frameId);
        QuestGroupInfo info = {};
        if (!groups || !QuestListGetGroup(m_frameId, tag, &info))
            return;
        uint32_t group = CtlFrameListGetItemFrameId(groups, info.key);
        if (!group) {
            // The coded name is a scratch text and the struct lives on this stack. Both need to
            // last just for the creation, as the group's OnCreate copies the texts into its own
            // arrays.
            QuestGroupCreate create = {info.codedName, info.sortCode, info.category};
            group = CtlFrameListAddItem(groups, 0, info.key, QuestEntryGroupProc, &create);
        }
        if (group)
            FrameSendMessage(group, GROUP_MSG_ADD, (void*)&tag, nullptr);
    }

    // Asks every group instead of working out the right one. Once the character client has dropped
    // the quest, its flags would read 0 and its category empty, and QuestListGetGroup would name a
    // different group from the one that holds it.
    void Remove(const QuestTag& tag) {
        if (!ValidType(tag))
            return;
        // The server may remove an id the list could never hold.
        if (tag.questType == QUEST_TYPE_CHALLENGE && tag.challengeCode >= QUEST_CHALLENGE_ID_LIMIT)
            return;
        const uint32_t groups = GroupList(m_frameId);
        if (!groups)
            return;
        for (uint32_t group = FrameGetRelative(groups, FRAME_REL_FIRST, 0); group;) {
            // Taken before the removal, because this group may be gone by the end of the pass and
            // could not lead to its neighbour.
            const uint32_t next = FrameGetRelative(0, FRAME_REL_NEXT, group);
            FrameSendMessage(group, GROUP_MSG_REMOVE, (void*)&tag, nullptr);
            uint32_t empty = 0;
            // Removing the selected entry can send notifications up to the log, so the group is
            // checked again before it is asked. An invalid group leaves empty at 0 and is not
            // removed a second time.
            if (FrameIsValid(group))
                FrameSendMessage(group, GROUP_MSG_IS_EMPTY, nullptr, &empty);
            // A group without entries leaves the list. Its open state stays in the run's table, so
            // a later group with the same coded name starts as this one was left.
            if (empty)
                CtlSendMsg72Value(groups, (uintptr_t)FrameGetCode(group));
            group = next;
        }
    }

    void Select(const QuestTag& tag) {
        const uint32_t groups = GroupList(m_frameId);
        if (!groups)
            return;
        if (tag.questType == QUEST_TYPE_NONE) {
            // Clearing the group list's selection is how the log asks for no quest at all. The
            // type check below would assert on this tag, so this case comes first.
            CtlSendMsg86(groups);
            return;
        }
        if (!ValidType(tag))
            return;
        // The tag may name a challenge the server made active without listing it.
        QuestGroupInfo info = {};
        // The limit is tested before the lookup, so an id without an item code is not passed on.
        // The mission needs neither test.
        const bool known = tag.questType == QUEST_TYPE_MISSION ||
                           (tag.challengeCode < QUEST_CHALLENGE_ID_LIMIT && QuestIsKnown(tag.challengeCode));
        const uint32_t group =
            known && QuestListGetGroup(m_frameId, tag, &info) ? CtlFrameListGetItemFrameId(groups, info.key) : 0;
        // Selecting does not create a group. A quest that was not added before is logged and the
        // present selection stays.
        if (!group) {
            LogMsg(LOG_ERROR, u"QuestList: no group holds quest {%u, %u} (groupFrame)", tag.questType,
                   tag.challengeCode);
            return;
        }
        // The group selects the entry and asks to be selected itself. The log hears of the result
        // through the notifications that follow, not through a return value.
        FrameSendMessage(group, GROUP_MSG_SELECT, (void*)&tag, nullptr);
    }

    // Goes down in two steps: the selected group's code gives its frame, and that group asks its
    // own selected entry. If a step finds nothing, the answer stays QUEST_TAG_NONE.
    void SelectedTag(QuestTag* out) {
        *out = QUEST_TAG_NONE;
        const uint32_t groups = GroupList(m_frameId);
        int32_t code = 0;
        if (groups && CtlFrameListGetSelection(groups, &code))
            if (const uint32_t group = CtlFrameListGetItemFrameId(groups, code))
                FrameSendMessage(group, GROUP_MSG_SELECTED_TAG, nullptr, out);
    }

    // True means the message is dealt with, even if nothing was done; false leaves it to the
    // ordinary handling. The range test relies on 70 to 73 being consecutive.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId < QUEST_MSG_ADD || hdr->msgId > QUEST_MSG_SELECT)
            return false;
        *answer = 0;
        CQuestListFrame* list =
            hdr->param && *hdr->param ? static_cast<CQuestListFrame*>((CUiFrame*)*hdr->param) : nullptr;
        // Without an instance the message is swallowed with answer 0, and a result buffer is left
        // as the caller set it. Callers should therefore preset their result.
        if (!list || !hdr->frameId)
            return true;
        if (hdr->msgId == QUEST_MSG_SELECTED) {
            ASSERTMSG(result, "questTag");
            if (result)
                list->SelectedTag((QuestTag*)result);
            return true;
        }
        ASSERTMSG(msg, "questTag");
        if (!msg)
            return true;
        // A copy, so the handlers do not depend on the caller's memory while the notifications
        // they set off are running.
        const QuestTag tag = *TagOf(msg);
        if (hdr->msgId == QUEST_MSG_ADD)
            list->Add(tag);
        else if (hdr->msgId == QUEST_MSG_REMOVE)
            list->Remove(tag);
        else
            list->Select(tag);
        return true;
    }
};

// ---- a group ----
class CQuestEntryGroupFrame : public CUiFrame {
public:
    // Stored with its terminating zero, because the header and the open-state lookup read it as a
    // string. It is also the key under which the open state is remembered.
    TArray<char16_t> m_codedName{128};
    // Holds at least the terminating zero. The mission's group and the 0x20 group get a null
    // category and so store an empty text, the same as a group of quests without a category;
    // FindCategoryGroup tells them apart by key.
    TArray<char16_t> m_category{128};
    // 0 for the mission's group, 1 for the 0x20 group, 2 for a category with flag 0x40 and 3 for
    // other categories; lower codes stand higher in the list.
    uint32_t m_sortCode = 0;

    uint32_t Header() const { return FrameGetChild(m_frameId, GROUP_CHILD_HEADER); }
    uint32_t Entries() const { return FrameGetChild(m_frameId, GROUP_CHILD_ENTRIES); }

    void OnCreate(void* record) override {
        // The record points to the create parameter, which is itself a pointer, hence the double
        // step to reach the struct.
        const QuestGroupCreate* create = record ? *(const QuestGroupCreate* const*)record : nullptr;
        ASSERTMSG(create, "msg.createParam");
        const char16_t* coded = create && create->codedName ? create->codedName : u"";
        ArrayAppend(&m_codedName, coded, StrLen(coded) + 1);
        const char16_t* category = create && create->category ? create->category : u"";
        ArrayAppend(&m_category, category, StrLen(category) + 1);
        m_sortCode = create ? create->sortCode : 0;
        // The header gets the array's text and not the creator's scratch text, which a later coded
        // text may overwrite.
        const uint32_t header = FrameCreate(m_frameId, GROUP_CHILD_STYLES, GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                                            (void*)m_codedName.Data(), nullptr);
        const uint32_t entries =
            FrameCreate(m_frameId, GROUP_CHILD_STYLES, GROUP_CHILD_ENTRIES, CtlFrameListSelectProc, nullptr, nullptr);
        CtlSendMsg84Value(entries, (uintptr_t)QuestGroupCompareEntries);
        // The remembered state has to reach both children: the header shows it and the entry list
        // is shown or hidden by it. Without a record the group starts open.
        const QuestGroupStaticData* staticData = StaticDataLookup(m_codedName.Data());
        ASSERTMSG(staticData, "staticData");
        const uint32_t open = staticData ? staticData->isOpen : 1;
        FrameSendMessage(header, HEADER_MSG_SET_OPEN, (void*)(uintptr_t)open, nullptr);
        FrameShow(entries, open ? 1 : 0);
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n)
            return;
        if (n->childCode == GROUP_CHILD_HEADER) {
            if (n->notifyId == HEADER_NOTIFY_TOGGLED)
                Toggled(n->notifyData != nullptr);
            else if (n->notifyId == HEADER_NOTIFY_RENAMED && !n->notifyData)
                FrameNotifyParent(m_frameId, GROUP_NOTIFY_RENAMED, nullptr, nullptr);
            return;
        }
        if (n->childCode != GROUP_CHILD_ENTRIES)
            return;
        // Held in a local because a notification may end in the destruction of this group, after
        // which m_frameId must not be read.
        const uint32_t self = m_frameId;
        switch (n->notifyId) {
            case FL_NOTIFY_DESELECTED: {
                // The entry list reports just the item code, so the tag is rebuilt from it;
                // 0x80000005 becomes challenge 5 and 0 the mission.
                QuestTag tag = QuestTagFromItemCode((int32_t)(intptr_t)n->notifyData);
                FrameNotifyParent(self, GROUP_NOTIFY_DESELECTED, &tag, nullptr);
                break;
            }
            case FL_NOTIFY_SELECTED: {
                QuestTag tag = QuestTagFromItemCode((int32_t)(intptr_t)n->notifyData);
                // Asking first lets the group list deselect the old group, whose own deselection
                // travels up before this group reports its new tag. In the opposite order the log
                // would hear of the deselection last and could drop the page just chosen.
                FrameNotifyParent(self, GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
                // The group list's deselection of the old group may have taken this one.
                if (FrameIsValid(self) && !FrameIsDestroying(self))
                    FrameNotifyParent(self, GROUP_NOTIFY_SELECTED, &tag, nullptr);
                break;
            }
            case FL_NOTIFY_ITEM: {
                const CtlFrameListItemNotify* item = (const CtlFrameListItemNotify*)n->notifyData;
                // An entry's name has been decoded, so the entry list sorts that entry again by
                // its code.
                if (item && item->notifyId == ENTRY_NOTIFY_RENAMED)
                    if (const uint32_t entries = Entries())
                        CtlSendMsg81Value(entries, (uintptr_t)item->childCode);
                break;
            }
            default:
                break;
        }
    }

    // Showing or hiding the entries changes the group's height, so the layout is invalidated and a
    // new size requested. The state is then recorded under the coded name for the next group
    // created with it.
    void Toggled(bool open) {
        if (const uint32_t entries = Entries())
            FrameShow(entries, open ? 1 : 0);
        FrameInvalidateLayout(m_frameId);
        FrameRequestResize(m_frameId);
        if (QuestGroupStaticData* staticData = StaticDataLookup(m_codedName.Data()))
            staticData->isOpen = open ? 1 : 0;
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        FrameRect rect = {0, 0, size->width, size->height};
        if (const uint32_t header = Header())
            FrameSetMargins(header, 0x130, &rect, nullptr);
        // A closed group's entry list gets no place, in step with OnCalcSize, which leaves its
        // height out.
        if (const uint32_t entries = Entries(); entries && FrameIsShown(entries))
            FrameSetMargins(entries, 0x60, &rect, nullptr);
    }

    // Takes the width offered and adds up the heights. With a header of 20 and entries of 60 an
    // open group asks for 80 and a closed one for 20.
    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        float height = 0;
        if (const uint32_t header = Header())
            height += FrameCalcFitDims(header, FrameVec2{calc->maxDims.x, 0}).y;
        if (const uint32_t entries = Entries(); entries && FrameIsShown(entries))
            height += FrameCalcFitDims(entries, FrameVec2{calc->maxDims.x, 0}).y;
        *calc->answer = FrameVec2{calc->maxDims.x, height};
    }

    void Add(const QuestTag& tag) {
        const uint32_t entries = Entries();
        const int32_t code = QuestTagGetItemCode(tag);
        // A quest already in the group is left as it is, so repeated adds from the server make no
        // second entry.
        if (!entries || CtlFrameListGetItemFrameId(entries, code))
            return;
        const FrameProc proc = tag.questType == QUEST_TYPE_CHALLENGE ? QuestChallengeEntryProc : QuestMissionEntryProc;
        CtlFrameListAddItem(entries, 0, code, proc, (void*)&tag);
        FrameRequestResize(m_frameId);
    }

    void Remove(const QuestTag& tag) {
        const uint32_t entries = Entries();
        const int32_t code = QuestTagGetItemCode(tag);
        // Being asked about a quest it does not hold is normal here, since the list sends the
        // removal to all its groups; nothing is logged.
        if (entries && CtlFrameListGetItemFrameId(entries, code)) {
            CtlSendMsg72Value(entries, (uintptr_t)code);
            // Removing a selected entry may notify the log, and what it does in turn may take this
            // group away.
            if (FrameIsValid(m_frameId))
                FrameRequestResize(m_frameId);
        }
    }

    void Select(const QuestTag& tag) {
        const uint32_t entries = Entries();
        const int32_t code = QuestTagGetItemCode(tag);
        if (!entries || !CtlFrameListGetItemFrameId(entries, code)) {
            LogMsg(LOG_ERROR, u"QuestList: the group holds no entry for quest {%u, %u}", tag.questType,
                   tag.challengeCode);
            return;
        }
        const uint32_t self = m_frameId;
        CtlSendMsg88Value(entries, (uintptr_t)code);
        // Selecting an entry that was selected already may bring no report from the entry list.
        // Asking here makes the group the selected one in that case too.
        if (FrameIsValid(self))
            FrameNotifyParent(self, GROUP_NOTIFY_SELECT_ME, nullptr, nullptr);
    }

    // Runs when the group list selects this group. If the player clicked an entry, the entry list
    // already has a selection and nothing happens; if the group was selected by itself, its first
    // entry in sort order is taken.
    void SelectFirstIfNone() {
        const uint32_t entries = Entries();
        int32_t code = 0;
        if (!entries || CtlFrameListGetSelection(entries, &code))
            return;
        uint32_t first = 0;
        CtlFrameListGetRelativeItem(entries, CTL_FRAMELIST_FIRST, 0, &first, &code);
        // The entry list's selection tells this group, which tells the list: no second report.
        if (first)
            CtlSendMsg88Value(entries, (uintptr_t)code);
    }

    void SelectedTag(QuestTag* out) {
        *out = QUEST_TAG_NONE;
        const uint32_t entries = Entries();
        int32_t code = 0;
        if (entries && CtlFrameListGetSelection(entries, &code))
            if (const uint32_t entry = CtlFrameListGetItemFrameId(entries, code))
                FrameSendMessage(entry, ENTRY_MSG_TAG, nullptr, out);
    }

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId < GROUP_MSG_DESELECTED || hdr->msgId > GROUP_MSG_SELECT)
            return false;
        *answer = 0;
        CQuestEntryGroupFrame* group =
            hdr->param && *hdr->param ? static_cast<CQuestEntryGroupFrame*>((CUiFrame*)*hdr->param) : nullptr;
        if (!group || !hdr->frameId)
            return true;
        switch (hdr->msgId) {
            // Clearing the entry list when another group is chosen is what keeps one selection
            // across separate entry lists. The cleared list reports it, and the group passes the
            // tag up as deselected.
            case GROUP_MSG_DESELECTED:
                if (const uint32_t entries = group->Entries())
                    CtlSendMsg86(entries);
                break;
            case GROUP_MSG_SELECTED:
                group->SelectFirstIfNone();
                break;
            case GROUP_MSG_IS_EMPTY:
                ASSERTMSG(result, "isEmpty");
                // A group without its entry list counts as empty, so the list can remove it.
                if (result)
                    *(uint32_t*)result = group->Entries() ? (CtlQueryMsg77(group->Entries()) ? 1 : 0) : 1;
                break;
            case GROUP_MSG_DECODED_NAME:
                ASSERTMSG(result, "decodedName");
                // The header owns the decoded caption, so the caller's array goes straight to it.
                // Without a header the array stays as it was.
                if (result && group->Header())
                    FrameSendMessage(group->Header(), HEADER_MSG_DECODED_NAME, nullptr, result);
                break;
            case GROUP_MSG_SELECTED_TAG:
                ASSERTMSG(result, "questTag");
                if (result)
                    group->SelectedTag((QuestTag*)result);
                break;
            case GROUP_MSG_SORT_CODE:
                ASSERTMSG(result, "sortCode");
                if (result)
                    *(uint32_t*)result = group->m_sortCode;
                break;
            default: {
                ASSERTMSG(msg, "questTag");
                // Checked for the three messages that carry a tag, because Add, Remove and Select
                // turn it into an item code, and QUEST_TYPE_NONE has none.
                if (!msg || !ValidType(*TagOf(msg)))
                    break;
                const QuestTag tag = *TagOf(msg);
                if (hdr->msgId == GROUP_MSG_ADD)
                    group->Add(tag);
                else if (hdr->msgId == GROUP_MSG_REMOVE)
                    group->Remove(tag);
                else
                    group->Select(tag);
                break;
            }
        }
        return true;
    }
};

// The group that takes a category, among the list's groups: by its category text.
int32_t FindCategoryGroup(uint32_t groups, const char16_t* category) {
    for (uint32_t group = FrameGetRelative(groups, FRAME_REL_FIRST, 0); group;
         group = FrameGetRelative(0, FRAME_REL_NEXT, group)) {
        const int32_t code = FrameGetCode(group);
        // Keys 0 and 1 belong to the mission's group and the 0x20 group. Their stored category is
        // empty and would otherwise match quests that have no category.
        if (code == 0 || code == 1)
            continue;
        TArray<char16_t> held{128};
        FrameSendMessage(group, GROUP_MSG_CATEGORY, nullptr, &held);
        // Compares the text itself, so a group is found even if a collision gave it a key other
        // than its hash.
        if (held.Count() && StrCmp(held.Data(), category) == 0)
            return code;
    }
    return -1;
}

// ---- an entry ----
uint32_t EntryName(uint32_t entry) {
    return FrameGetChild(entry, ENTRY_CHILD_NAME);
}

void EntryRefresh(uint32_t entry) {
    const char16_t* coded = nullptr;
    // The entry asks itself by message, so the challenge's or the mission's procedure supplies the
    // name and this function serves both.
    FrameSendMessage(entry, ENTRY_MSG_CODED_NAME, nullptr, &coded);
    if (const uint32_t name = EntryName(entry)) {
        CtlTextMlSetCodedText(name, coded ? coded : u"");
        CtlSendMsgValue(name, TEXTML_MSG_FLAGS, 0);
    }
}

// The selection covers the full 200 by 20. The name's 180 by 16 at 16, 2 follows from the insets
// below: 200 - 16 - 4 = 180 and 20 - 4 = 16. The size handler computes the same places, so the
// numbers must change together.
const FrameFormControl s_entryForm[] = {
    {ENTRY_CHILD_SELECTION, 0, 0, 200, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 0,
     0},
    {ENTRY_CHILD_NAME, 16, 2, 180, 16, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 0, 0},
};
constexpr float ENTRY_NAME_INSET = 16, ENTRY_NAME_RIGHT = 4, ENTRY_PAD = 4;

void EntryCreate(uint32_t entry) {
    const uint32_t selection = FrameCreate(entry, 0, ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, u"Selection");
    FrameSetDepthLayer(selection, -1);
    FrameSetMouseFlags(selection, 0, 0xFFFFFFFF); // the entry takes the clicks and the hover
    const uint32_t name = FrameCreate(entry, ENTRY_NAME_STYLES, ENTRY_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName");
    FrameSetMouseFlags(name, 0, 0xFFFFFFFF); // the entry takes the clicks
    // The colour of an unselected entry, the same one EntrySelected puts back on deselection.
    CtlSendMsgValue(name, TEXTML_MSG_COLOR, QUEST_COLOR_OPEN);
    FrameFormCreate(entry, u"GmQuestLog-Entry", FrameFormDims{200, 20}, 2, s_entryForm);
    FrameSubscribe(entry, FRAME_MSG_LANGUAGE);
}

void EntrySelected(uint32_t entry, bool selected) {
    if (const uint32_t selection = FrameGetChild(entry, ENTRY_CHILD_SELECTION))
        CtlSendMsgValue(selection, SELECTION_MSG_SELECTED, selected ? 1 : 0);
    if (const uint32_t name = EntryName(entry))
        CtlSendMsgValue(name, TEXTML_MSG_COLOR, selected ? QUEST_COLOR_SELECTED : QUEST_COLOR_OPEN);
}

// Keeps the id and no text: name and flags are read from the quest source whenever they are
// needed, so a refresh picks up changes. The create message allocates it into the frame's param
// word and the destroy message deletes it.
struct CQuestChallengeEntryFrame {
    uint32_t m_challenge = 0;
};

CQuestChallengeEntryFrame* ChallengeEntryOf(const FrameMsgHdr* hdr) {
    return hdr->param ? (CQuestChallengeEntryFrame*)*hdr->param : nullptr;
}

// An unknown challenge yields empty texts and flags 0 instead of a failure, so callers can use the
// result without a check.
CharCliQuestText ChallengeText(uint32_t challenge) {
    CharCliQuestText text = {u"", u"", 0};
    if (QuestIsKnown(challenge))
        QuestGetSources()->questGetText(challenge, &text);
    return text;
}

} // namespace

// ---- the item codes -----------------------------------------------------------------------------
int32_t QuestTagGetItemCode(const QuestTag& tag) {
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE:
            ASSERTMSG(tag.challengeCode < (ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST),
                      "questTag.challengeCode < (ITEM_CODE_CHALLENGE_TERM - ITEM_CODE_CHALLENGE_FIRST)");
            // Challenge 5 becomes 0x80000005, negative as an int32_t. The largest id allowed,
            // 0x7FFFFFFE, becomes 0xFFFFFFFE, so a challenge's code is neither the mission's 0 nor
            // the end value 0xFFFFFFFF.
            return (int32_t)(ITEM_CODE_CHALLENGE_FIRST + tag.challengeCode);
        case QUEST_TYPE_MISSION:
            return 0;
        default:
            ErrAssertFailed("No valid case for switch variable 'questTag.questType'", __FILE__, __LINE__);
            return 0;
    }
}

// The reverse of QuestTagGetItemCode for codes it made: the unsigned subtraction turns 0x80000005
// back into 5. Any code but 0 is taken as a challenge without a check.
QuestTag QuestTagFromItemCode(int32_t code) {
    if (code == 0)
        return QUEST_TAG_MISSION;
    return QuestTag{QUEST_TYPE_CHALLENGE, (uint32_t)code - ITEM_CODE_CHALLENGE_FIRST};
}

// ---- groups -------------------------------------------------------------------------------------
bool QuestListGetGroup(uint32_t list, const QuestTag& tag, QuestGroupInfo* out) {
    *out = QuestGroupInfo{-1, 0, nullptr, nullptr};
    // Starting with the mission's flag sends the mission tag into the first group below without a
    // case of its own; a challenge replaces it with its own flags.
    uint32_t flags = QUEST_FLAG_MISSION_GROUP;
    const char16_t* category = u"";
    if (tag.questType == QUEST_TYPE_CHALLENGE) {
        const CharCliQuestText text = ChallengeText(tag.challengeCode);
        flags = text.flags;
        // The category comes from the text's name field, while the entry's own name comes from
        // text2. A category that fails the check counts as empty, so the quest still finds a
        // group.
        category = QuestCheckedCoded(text.name, tag.challengeCode, u"category");
        if (!category)
            category = u"";
    } else if (!ValidType(tag)) {
        return false;
    }
    // The order of the tests decides between several flags: 0x10 wins over 0x20, and both win over
    // 0x40. Flags of 0x30 therefore put a challenge in the mission's group with key 0.
    if (flags & QUEST_FLAG_MISSION_GROUP) {
        const char16_t* mission = QuestMissionName(QuestGetSources()->missionGetMissionId());
        *out = QuestGroupInfo{0, 0,
                              mission ? TextMakeCodedParams(TEXT_MISSION_GROUP, {TextParamCoded(PARAM_SEG1, mission)})
                                      : TextMakeCoded(TEXT_MISSION_GROUP),
                              nullptr};
        return true;
    }
    if (flags & QUEST_FLAG_GROUP_20) {
        *out = QuestGroupInfo{1, 1, TextMakeCoded(TEXT_GROUP_20), nullptr};
        return true;
    }
    // The sort code also picks the caption. Both matter just when Add creates the group: one found
    // by its category keeps the sort code and caption it was created with.
    const uint32_t sortCode = (flags & QUEST_FLAG_GROUP_40) ? 2 : 3;
    const char16_t* name = *category ? TextMakeCodedParams(sortCode == 2 ? TEXT_GROUP_40 : TEXT_GROUP,
                                                           {TextParamCoded(PARAM_SEG1, category)})
                                     : TextMakeCoded(sortCode == 2 ? TEXT_GROUP_40 : TEXT_GROUP);
    // A category keeps the group it has; a new one takes its hash, or the next key that
    // is neither the mission's nor the 0x20 group's nor another category's.
    const uint32_t groups = list ? GroupList(list) : 0;
    const uint32_t hash = CategoryHash(category);
    int32_t key = groups ? FindCategoryGroup(groups, category) : -1;
    if (key == -1) {
        uint32_t probe = hash;
        // A category that hashes to 0 steps over 0 and 1 and takes 2, or 3 if another group holds
        // 2. The existing group was looked for first, so the probing does not split one category
        // over two groups.
        while (probe == 0 || probe == 1 || (groups && CtlFrameListGetItemFrameId(groups, (int32_t)probe)))
            ++probe;
        key = (int32_t)probe;
    }
    *out = QuestGroupInfo{key, sortCode, name, category};
    return true;
}

int32_t QuestListCompareGroups(uint32_t groupA, uint32_t groupB) {
    uint32_t codeA = 0, codeB = 0;
    FrameSendMessage(groupA, GROUP_MSG_SORT_CODE, nullptr, &codeA);
    FrameSendMessage(groupB, GROUP_MSG_SORT_CODE, nullptr, &codeB);
    // The name decides only between groups with equal codes: a group with code 1 stands before one
    // with code 3 whatever their captions.
    if (codeA != codeB)
        return codeA > codeB ? 1 : 0;
    TArray<char16_t> nameA{NAME_CAPACITY}, nameB{NAME_CAPACITY};
    FrameSendMessage(groupA, GROUP_MSG_DECODED_NAME, nullptr, &nameA);
    FrameSendMessage(groupB, GROUP_MSG_DECODED_NAME, nullptr, &nameB);
    // Equal names give 0, so neither group claims to come after the other. A missing name compares
    // as an empty text and goes first until it is decoded and the group is sorted again.
    return StrCmp(nameA.Count() ? nameA.Data() : u"", nameB.Count() ? nameB.Data() : u"") > 0 ? 1 : 0;
}

int32_t QuestGroupCompareEntries(uint32_t entryA, uint32_t entryB) {
    uint32_t guideA = 0, guideB = 0;
    FrameSendMessage(entryA, ENTRY_MSG_IS_GUIDE, nullptr, &guideA);
    FrameSendMessage(entryB, ENTRY_MSG_IS_GUIDE, nullptr, &guideB);
    // If just one of the two is a guide, the guide goes first: with guideA 0 and guideB 1 the
    // answer is 1, a after b. Two guides, or two others, go on to the names.
    if ((guideA != 0) != (guideB != 0))
        return guideB ? 1 : 0;
    TArray<char16_t> nameA{NAME_CAPACITY}, nameB{NAME_CAPACITY};
    FrameSendMessage(entryA, ENTRY_MSG_DECODED_NAME, nullptr, &nameA);
    FrameSendMessage(entryB, ENTRY_MSG_DECODED_NAME, nullptr, &nameB);
    return StrCmp(nameA.Count() ? nameA.Data() : u"", nameB.Count() ? nameB.Data() : u"") > 0 ? 1 : 0;
}

// ---- the static data ------------------------------------------------------------------------------
void QuestListStartup() {
    // A second call keeps the table and the states already recorded.
    if (s_questGroupStaticData)
        return;
    void* block = MemAlloc(sizeof(THash<QuestGroupStaticData>), 0, __FILE__, __LINE__);
    // The table finds a record's link by this offset, which ties it to the layout of
    // QuestGroupStaticData.
    s_questGroupStaticData = new (block) THash<QuestGroupStaticData>((int)offsetof(QuestGroupStaticData, link));
}

void QuestListShutdown() {
    if (!s_questGroupStaticData)
        return;
    // Records go first, while the table can still list them, then the table itself. The pointer is
    // cleared at the end, so a later lookup finds no table and a new start-up can make one.
    StaticDataFreeAll();
    HashDestroy(s_questGroupStaticData);
    s_questGroupStaticData->~THash<QuestGroupStaticData>();
    MemFree(s_questGroupStaticData);
    s_questGroupStaticData = nullptr;
}

bool QuestGroupIsOpen(const char16_t* codedName) {
    // Asking has an effect: a name seen for the first time gets a record, marked open. Without a
    // table the answer is open as well.
    const QuestGroupStaticData* data = StaticDataLookup(codedName);
    return !data || data->isOpen;
}

void QuestGroupStaticDataResetForTests() {
    StaticDataFreeAll();
}

void QuestListSetHashForTests(uint32_t (*hash)(const char16_t* text)) {
    s_categoryHash = hash;
}

// ---- the frame procedures ---------------------------------------------------------------------------
int32_t QuestListProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The instance is kept in the frame's param word as a CUiFrame pointer, which is why
    // OnClassMessage casts through CUiFrame before it reaches the derived class.
    return UiCtlInstance<CQuestListFrame>(hdr, msg, result);
}

int32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The key search asks each group which category it stands for.
    if (hdr->msgId == GROUP_MSG_CATEGORY) {
        // Answered ahead of the instance handling because the number is outside the range
        // OnClassMessage accepts. A group without an instance leaves the array empty, which
        // FindCategoryGroup reads as no match.
        if (hdr->frameId && hdr->param && *hdr->param && result) {
            const CQuestEntryGroupFrame* group = static_cast<CQuestEntryGroupFrame*>((CUiFrame*)*hdr->param);
            TArray<char16_t>* out = (TArray<char16_t>*)result;
            ArrayClear(out);
            // The count includes the terminating zero, so the receiver can compare the copy as a
            // string.
            ArrayAppend(out, group->m_category.Data(), group->m_category.Count());
        }
        return 0;
    }
    return UiCtlInstance<CQuestEntryGroupFrame>(hdr, msg, result);
}

// The behaviour common to both kinds of entry: children, layout, mouse and selection look. What
// differs, the tag, the coded name and the guide flag, is asked by messages that the derived
// procedure answers before they get here.
int32_t QuestEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t entry = hdr->frameId;
    if (!entry)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            EntryCreate(entry);
            return 0;
        // The name is filled in after creation and not in FRAME_MSG_CREATE, since a challenge
        // entry can answer for its name only once its record with the id exists.
        case FRAME_MSG_CREATED:
        case ENTRY_MSG_REFRESH:
            EntryRefresh(entry);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // The entry does not mark itself selected. It asks the entry list, and its look
            // changes when the list sends ENTRY_MSG_SELECTED back, so the look follows the real
            // selection.
            if (mouse && mouse->button == 0 && mouse->inside)
                FrameNotifyParent(entry, ENTRY_NOTIFY_SELECT_ME, nullptr, nullptr);
            return 0;
        }
        case FRAME_MSG_MOUSE_HOVER:
            if (const uint32_t selection = FrameGetChild(entry, ENTRY_CHILD_SELECTION))
                FrameSendMessage(selection, SELECTION_MSG_HOVER, msg, nullptr);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // Passed up so the entry is sorted again, because the sort handler compares decoded
            // names and this one has just become available.
            if (n && n->childCode == ENTRY_CHILD_NAME && n->notifyId == TEXTML_NOTIFY_DECODED && !n->notifyData) {
                FrameNotifyParent(entry, ENTRY_NOTIFY_RENAMED, nullptr, nullptr);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (!size)
                break;
            if (const uint32_t selection = FrameGetChild(entry, ENTRY_CHILD_SELECTION))
                FrameMove(selection, FrameVec2{0, 0}, FrameVec2{size->width, size->height});
            if (const uint32_t name = EntryName(entry)) {
                // At a width of 200 the name gets 180. Width and height are held to at least 1, so
                // a very small entry does not give its text a zero or negative size.
                const float width = size->width - ENTRY_NAME_INSET - ENTRY_NAME_RIGHT;
                FrameMove(
                    name, FrameVec2{ENTRY_NAME_INSET, ENTRY_PAD / 2},
                    FrameVec2{width > 1 ? width : 1, size->height - ENTRY_PAD > 1 ? size->height - ENTRY_PAD : 1});
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (!calc || !calc->answer)
                break;
            const float width = calc->maxDims.x - ENTRY_NAME_INSET - ENTRY_NAME_RIGHT;
            // One line of the font is the least height, so an entry whose name is still empty does
            // not collapse. With a font height of 14 and a name that needs 28, the entry asks for
            // 28 + 4 = 32.
            float height = FrameGetFontHeight(entry);
            if (const uint32_t name = EntryName(entry)) {
                const FrameVec2 fit = FrameCalcFitDims(name, FrameVec2{width > 1 ? width : 1, 0});
                if (fit.y > height)
                    height = fit.y;
            }
            *calc->answer = FrameVec2{calc->maxDims.x, height + ENTRY_PAD};
            return 0;
        }
        case ENTRY_MSG_DESELECTED:
            EntrySelected(entry, false);
            return 0;
        case ENTRY_MSG_SELECTED:
            EntrySelected(entry, true);
            return 0;
        case ENTRY_MSG_IS_GUIDE:
            // Sent to the entry again under the other number, so it starts at the derived
            // procedure, which knows whether its quest is a guide.
            return FrameSendMessage(entry, ENTRY_MSG_KIND_IS_GUIDE, nullptr, result);
        case ENTRY_MSG_DECODED_NAME:
            ASSERTMSG(result, "decodedName");
            if (result) {
                TArray<char16_t>* out = (TArray<char16_t>*)result;
                if (const uint32_t name = EntryName(entry))
                    CtlTextMlGetDecodedText(name, out);
                // A name not decoded yet is returned as a lone terminating zero, so the receiver
                // can treat the array as a string in either case.
                if (!out->Count())
                    ArrayAdd(out, u'\0');
            }
            return 0;
        case ENTRY_MSG_TAG:
        case ENTRY_MSG_CODED_NAME:
        case ENTRY_MSG_KIND_IS_GUIDE:
            // Reached when the derived procedure did not answer, for example a challenge entry
            // asked while it has no record.
            ErrAssertFailed("Must be handled by a subclass.", __FILE__, __LINE__);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t QuestChallengeEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = QuestEntryProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const QuestTag* tag = msg ? *(const QuestTag* const*)msg : nullptr;
            ASSERTMSG(tag, "msg.createParam");
            if (tag)
                ASSERTMSG(QUEST_TYPE_CHALLENGE == tag->questType, "QUEST_TYPE_CHALLENGE == questTag.questType");
            // The record is made just once, and a missing tag gives challenge 0 after the
            // assertion.
            if (hdr->param && !*hdr->param) {
                CQuestChallengeEntryFrame* entry = new CQuestChallengeEntryFrame();
                entry->m_challenge = tag ? tag->challengeCode : 0;
                *hdr->param = entry;
            }
            // Marker changes are announced for quests in general, so the entry listens itself and
            // picks out its own quest further down.
            if (hdr->frameId)
                FrameSubscribe(hdr->frameId, UiMsgQuestMarkerSet);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (hdr->param && *hdr->param) {
                delete ChallengeEntryOf(hdr);
                *hdr->param = nullptr;
            }
            return 0;
        default:
            break;
    }
    const CQuestChallengeEntryFrame* entry = ChallengeEntryOf(hdr);
    // Before the record exists and after it is deleted there is no id to answer with, so the
    // message goes to the shared entry code.
    if (!hdr->frameId || !entry)
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    switch (hdr->msgId) {
        case ENTRY_MSG_TAG:
            if (result)
                *(QuestTag*)result = QuestTag{QUEST_TYPE_CHALLENGE, entry->m_challenge};
            return 0;
        case ENTRY_MSG_CODED_NAME:
            if (result) {
                const CharCliQuestText text = ChallengeText(entry->m_challenge);
                const char16_t* name = QuestCheckedCoded(text.text2, entry->m_challenge, u"name");
                const char16_t* coded = name ? name : u"";
                // The marker flag is read anew on each request, so the refresh after
                // UiMsgQuestMarkerSet is enough to add or drop the marked form. A name that failed
                // its check stays empty and is not wrapped.
                if (name && (text.flags & QUEST_FLAG_MARKER_SET))
                    coded = TextMakeCodedParams(TEXT_MARKED_NAME, {TextParamCoded(PARAM_SEG1, name)});
                *(const char16_t**)result = coded;
            }
            return 0;
        case ENTRY_MSG_KIND_IS_GUIDE:
            if (result)
                *(uint32_t*)result = (ChallengeText(entry->m_challenge).flags & QUEST_FLAG_GUIDE) ? 1 : 0;
            return 0;
        case UiMsgQuestMarkerSet:
            // Entries of other quests get the same message and must ignore it. The refresh asks
            // for the coded name again, and the newly decoded name then leads to a new sort.
            if (msg && ((const CharCliQuestMsg*)msg)->quest == entry->m_challenge)
                FrameSendMessage(hdr->frameId, ENTRY_MSG_REFRESH, nullptr, nullptr);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// There is one current mission, so the entry needs no record: its tag and text are fixed, and
// create merely checks the caller's tag.
int32_t QuestMissionEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = QuestEntryProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const QuestTag* tag = msg ? *(const QuestTag* const*)msg : nullptr;
            ASSERTMSG(tag, "msg.createParam");
            if (tag)
                ASSERTMSG(QUEST_TYPE_MISSION == tag->questType, "QUEST_TYPE_MISSION == questTag.questType");
            return 0;
        }
        case FRAME_MSG_DESTROY:
            return 0;
        default:
            break;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case ENTRY_MSG_TAG:
            if (result)
                *(QuestTag*)result = QUEST_TAG_MISSION;
            return 0;
        case ENTRY_MSG_CODED_NAME:
            if (result)
                *(const char16_t**)result = TextMakeCoded(TEXT_MISSION_ENTRY);
            return 0;
        case ENTRY_MSG_KIND_IS_GUIDE:
            // The mission is not a guide, so guide challenges that share its group through flag
            // 0x10 are sorted ahead of it; among the rest its decoded name decides.
            if (result)
                *(uint32_t*)result = 0;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
