// QuestLog: the quest log window: the list of quests over the page of the chosen one, the
// abandon button between them, and its confirmation.
//
// The window keeps no state of its own: the list holds the selection and the details
// view the page shown. Choosing an entry is choosing the active quest (the mission entry
// clears it); the server's word on the active quest selects the entry without a request
// back. The confirmation remembers the quest it asks about, so a removal of that quest
// closes it and a removal of another leaves it; the entry goes only when the server's
// removal arrives.
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlBtn.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/UiDlgMsg.h"
#include "Game/Ui/UiTip.h"

#include <cmath>
#include <utility>

namespace {

constexpr uint32_t TEXT_ABANDON = 1117, TEXT_ABANDON_QUESTION = 1118, TEXT_NOT_HERE = 1119, TEXT_LIST_HEADER = 1120,
                   TEXT_DETAILS_HEADER = 1128, TEXT_NEVER_ABANDON = 73947, TEXT_OK = 23, TEXT_CANCEL = 24;
constexpr uint32_t CHILD_STYLES = 0x20100, HEADER_STYLES = 0x90100;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t HEADER_COLOR = 0xFFFFEAB8;
constexpr uint32_t BTN_CLASS_FLAG = 1;
constexpr uint32_t BTN_NOTIFY_CLICKED = 6;
constexpr uint32_t PAGE_MSG_TAG = 70;
constexpr uint32_t CONFIRM_MSG_GET_TAG = 80, CONFIRM_MSG_SET_TAG = 81;
constexpr float LIST_SHARE = 0.4f, LIST_MIN_HEIGHT = 80, BUTTON_MIN_WIDTH = 100;

uint32_t ListView(uint32_t log) {
    return FrameGetChild(log, QUEST_LOG_CHILD_LIST);
}

QuestTag SelectedTag(uint32_t log) {
    QuestTag tag = QUEST_TAG_NONE;
    if (const uint32_t view = ListView(log))
        FrameSendMessage(view, QUEST_MSG_SELECTED, nullptr, &tag);
    return tag;
}

void ListSend(uint32_t log, uint32_t msgId, const QuestTag& tag) {
    if (const uint32_t view = ListView(log))
        FrameSendMessage(view, msgId, (void*)&tag, nullptr);
}

bool HasMarker(const CharCliPoint& point) {
    return !(std::isinf(point.x) && point.x > 0 && std::isinf(point.y) && point.y > 0);
}

void SetTooltip(uint32_t button, uint32_t textId) {
    if (textId == TEXT_STRING_ID_NONE) {
        FrameClearTooltip(button);
        return;
    }
    const char16_t* coded = TextMakeCoded(textId);
    FrameSetTooltip(button, 0, UiTipProc, (void*)coded, (uint32_t)((StrLen(coded) + 1) * sizeof(char16_t)));
    FrameSetTooltipPlacement(button, 4, 2, FrameVec2{0, 0});
}

class CQuestLogFrame : public CUiFrame, public CUiFrameNoStatic {
public:
    void OnCreate(void*) override {
        const uint32_t log = m_frameId;
        const uint32_t button = FrameCreate(log, CHILD_STYLES, QUEST_LOG_CHILD_ABANDON, UiCtlBtnProc,
                                            (void*)TextMakeCoded(TEXT_ABANDON), u"BtnAbandon");
        FrameSetClassFlags(button, UiCtlBtnProc, BTN_CLASS_FLAG, 0);
        CtlViewFrameRecord list = {0, QuestListProc, nullptr};
        const uint32_t view = FrameCreate(log, CHILD_STYLES, QUEST_LOG_CHILD_LIST, UiCtlViewProc, &list, u"List");
        FrameSubclass(view, UiCtlBorderProc, 0);
        for (const auto& [code, textId] : {std::pair{QUEST_LOG_CHILD_LIST_HEADER, TEXT_LIST_HEADER},
                                           std::pair{QUEST_LOG_CHILD_DETAILS_HEADER, TEXT_DETAILS_HEADER}}) {
            const uint32_t header =
                FrameCreate(log, HEADER_STYLES, code, CtlTextProc, (void*)TextMakeCoded(textId), nullptr);
            FrameSetTextStyle(header, HEADER_TEXT_STYLE);
            CtlSendMsg74Value(header, HEADER_COLOR);
        }
        FrameCreate(log, CHILD_STYLES, QUEST_LOG_CHILD_DETAILS, UiCtlViewProc, nullptr, u"Details");

        uint32_t iterator = 0;
        for (uint32_t quest = QuestGetSources()->questEnum(&iterator); quest != CHAR_QUEST_NONE;
             quest = QuestGetSources()->questEnum(&iterator))
            ListSend(log, QUEST_MSG_ADD, QuestTag{QUEST_TYPE_CHALLENGE, quest});
        iterator = 0;
        const bool mission = QuestGetSources()->objectiveEnum(&iterator) != CHAR_QUEST_NONE;
        if (mission)
            ListSend(log, QUEST_MSG_ADD, QUEST_TAG_MISSION);

        uint32_t active = 0;
        CharCliPoint marker = {};
        QuestTag first = mission ? QUEST_TAG_MISSION : QUEST_TAG_NONE;
        if (QuestGetSources()->questGetActive(&active, &marker, nullptr) && (HasMarker(marker) || !mission))
            first = QuestTag{QUEST_TYPE_CHALLENGE, active};
        if (first.questType != QUEST_TYPE_NONE)
            QuestLogShowDetails(log, first, true);
        if (FrameIsValid(log))
            QuestLogUpdateAbandonButton(log);

        for (uint32_t msgId : {UiMsgQuestAdded, UiMsgQuestRemoved, UiMsgQuestActiveChanged, UiMsgObjectiveAdded})
            FrameSubscribe(log, msgId);
    }

    void OnNotify(void* record) override {
        const FrameMsgNotify* n = (const FrameMsgNotify*)record;
        if (!n)
            return;
        const uint32_t log = m_frameId;
        switch (n->childCode) {
            case QUEST_LOG_CHILD_LIST:
                if (n->notifyId == QUEST_NOTIFY_DESELECTED) {
                    QuestLogShowDetails(log, QUEST_TAG_NONE, false);
                } else if (n->notifyId == QUEST_NOTIFY_SELECTED && n->notifyData) {
                    const QuestTag tag = *(const QuestTag*)n->notifyData;
                    Chosen(tag);
                }
                break;
            case QUEST_LOG_CHILD_ABANDON:
                if (n->notifyId == BTN_NOTIFY_CLICKED)
                    Confirm();
                break;
            case QUEST_LOG_CHILD_CONFIRM:
                if (n->notifyId == DLG_MSG_NOTIFY_OK)
                    Abandon(n->childId);
                break;
            default:
                break;
        }
    }

    void Chosen(const QuestTag& tag) {
        QuestLogShowDetails(m_frameId, tag, false);
        if (tag.questType == QUEST_TYPE_MISSION) {
            QuestGetSources()->questClearActive();
        } else if (tag.questType == QUEST_TYPE_CHALLENGE) {
            uint32_t active = 0;
            if (!QuestGetSources()->questGetActive(&active, nullptr, nullptr) || active != tag.challengeCode)
                QuestGetSources()->questSetActive(tag.challengeCode);
        }
    }

    void Confirm() {
        const uint32_t log = m_frameId;
        const uint32_t map = QuestGetSources()->missionGetMap();
        ASSERTMSG(MISSION_MAP_OUTPOST == map, "MISSION_MAP_OUTPOST == MissionCliGetMap()");
        if (map != MISSION_MAP_OUTPOST)
            return;
        // One question at a time: a second click asks again about the selection now.
        if (const uint32_t old = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM))
            FrameDestroy(old);
        DlgMsgCreate create = {TextMakeCoded(TEXT_ABANDON_QUESTION)};
        const uint32_t dialog =
            FrameCreate(log, QUEST_ABANDON_STYLES, QUEST_LOG_CHILD_CONFIRM, QuestAbandonDlgProc, &create, nullptr);
        FrameSubclass(dialog, UiCtlDlgProc, 0);
        FrameSendMessage(dialog, 77, (void*)TextMakeCoded(TEXT_OK), nullptr);
        FrameSendMessage(dialog, 73, (void*)TextMakeCoded(TEXT_CANCEL), nullptr);
        QuestTag tag = SelectedTag(log);
        FrameSendMessage(dialog, CONFIRM_MSG_SET_TAG, &tag, nullptr);
    }

    void Abandon(uint32_t dialog) {
        QuestTag tag = QUEST_TAG_NONE;
        FrameSendMessage(dialog, CONFIRM_MSG_GET_TAG, nullptr, &tag);
        if (tag.questType != QUEST_TYPE_CHALLENGE) {
            ErrAssertFailed("No valid case for switch variable 'questTag.questType'", __FILE__, __LINE__);
            return;
        }
        if (!QuestIsKnown(tag.challengeCode)) {
            LogMsg(LOG_ERROR, u"QuestLog: challenge %u left the log before it was abandoned", tag.challengeCode);
            return;
        }
        QuestGetSources()->questAbandon(tag.challengeCode);
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        const uint32_t log = m_frameId;
        FrameRect rect = {0, 0, size->width, size->height};
        if (const uint32_t header = FrameGetChild(log, QUEST_LOG_CHILD_LIST_HEADER))
            FrameSetMargins(header, 0x130, &rect, nullptr);
        FrameMarginsInset(4, FRAME_MARGINS_TOP, &rect);
        if (const uint32_t view = ListView(log)) {
            FrameRect upper = rect;
            upper.bottom = rect.top - (rect.top - rect.bottom) * LIST_SHARE;
            FrameMarginsInset(2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &upper);
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_MIN, 0, LIST_MIN_HEIGHT, 0, 0, 0, 0};
            FrameSetMargins(view, 0x130, &upper, &params);
            rect.top = params.y > rect.bottom ? params.y : rect.bottom;
        }
        FrameMarginsInset(4, FRAME_MARGINS_TOP, &rect);
        FrameRect row = rect;
        float rowHeight = 0;
        if (const uint32_t button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON); button && FrameIsShown(button)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
            FrameSetMargins(button, 0x98, &row, &params);
            rowHeight = params.placedHeight;
        }
        if (const uint32_t header = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS_HEADER)) {
            FrameMarginsParams params = {};
            FrameSetMargins(header, 0x94, &row, &params);
            if (params.placedHeight > rowHeight)
                rowHeight = params.placedHeight;
        }
        FrameMarginsInset(rowHeight + 5, FRAME_MARGINS_TOP, &rect);
        if (const uint32_t details = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS))
            FrameSetMargins(details, 0x60, &rect, nullptr);
    }
};

// The UI messages the log follows, before the controller's dispatch.
bool LogUiMessage(uint32_t log, uint32_t msgId, const void* msg) {
    if (msgId != UiMsgQuestAdded && msgId != UiMsgQuestRemoved && msgId != UiMsgQuestActiveChanged &&
        msgId != UiMsgObjectiveAdded)
        return false;
    if (!msg)
        return true;
    const uint32_t id = *(const uint32_t*)msg;
    const QuestTag tag = {QUEST_TYPE_CHALLENGE, id};
    switch (msgId) {
        case UiMsgQuestAdded:
            ListSend(log, QUEST_MSG_ADD, tag);
            QuestLogShowDetails(log, tag, true);
            break;
        case UiMsgQuestRemoved: {
            ListSend(log, QUEST_MSG_REMOVE, tag);
            if (const uint32_t dialog = FrameGetChild(log, QUEST_LOG_CHILD_CONFIRM)) {
                QuestTag asked = QUEST_TAG_NONE;
                FrameSendMessage(dialog, CONFIRM_MSG_GET_TAG, nullptr, &asked);
                if (QuestTagEqual(asked, tag))
                    FrameDestroy(dialog);
            }
            break;
        }
        case UiMsgQuestActiveChanged:
            QuestLogShowDetails(log, tag, true);
            break;
        default:
            ListSend(log, QUEST_MSG_ADD, QUEST_TAG_MISSION);
            if (SelectedTag(log).questType == QUEST_TYPE_NONE)
                QuestLogShowDetails(log, QUEST_TAG_MISSION, true);
            break;
    }
    return true;
}

// The confirmation's own record: the tag it asks about.
struct QuestAbandonDlg {
    QuestTag tag = QUEST_TAG_NONE;
};

} // namespace

// ---- the log ------------------------------------------------------------------------------------------
int32_t QuestLogProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= FRAME_MSG_EX && hdr->param && *hdr->param &&
        LogUiMessage(hdr->frameId, hdr->msgId, msg))
        return 0;
    return UiCtlInstance<CQuestLogFrame>(hdr, msg, result);
}

void QuestLogShowDetails(uint32_t log, const QuestTag& tag, bool selectInList) {
    if (selectInList) {
        ListSend(log, QUEST_MSG_SELECT, tag);
        // A quest the list could not select (the server named one it never listed) changes nothing.
        if (tag.questType != QUEST_TYPE_NONE && !QuestTagEqual(SelectedTag(log), tag))
            return;
    }
    const uint32_t details = FrameGetChild(log, QUEST_LOG_CHILD_DETAILS);
    if (!details)
        return;
    QuestTag shown = QUEST_TAG_NONE;
    if (QuestViewContent(details))
        FrameSendMessage(details, PAGE_MSG_TAG, nullptr, &shown);
    if (QuestTagEqual(shown, tag))
        return;
    FrameProc page = nullptr;
    switch (tag.questType) {
        case QUEST_TYPE_CHALLENGE:
            page = QuestChallengePageProc;
            break;
        case QUEST_TYPE_MISSION:
            page = QuestMissionPageProc;
            break;
        case QUEST_TYPE_NONE:
            break;
        default:
            ErrAssertFailed("No valid case for switch variable 'questTag.questType'", __FILE__, __LINE__);
            return;
    }
    QuestTag create = tag;
    const CtlViewFrameRecord content = {0, page, &create};
    CtlViewSetContent(details, &content);
    if (FrameIsValid(log))
        QuestLogUpdateAbandonButton(log);
}

void QuestLogUpdateAbandonButton(uint32_t log) {
    const uint32_t button = FrameGetChild(log, QUEST_LOG_CHILD_ABANDON);
    if (!button)
        return;
    const QuestTag tag = SelectedTag(log);
    bool shown = false, enabled = false;
    uint32_t tip = TEXT_STRING_ID_NONE;
    if (tag.questType == QUEST_TYPE_CHALLENGE && QuestIsKnown(tag.challengeCode)) {
        CharCliQuestText text = {u"", u"", 0};
        QuestGetSources()->questGetText(tag.challengeCode, &text);
        if (!(text.flags & QUEST_FLAG_MISSION_GROUP)) {
            shown = true;
            if (text.flags & QUEST_FLAG_NO_ABANDON)
                tip = TEXT_NEVER_ABANDON;
            else if (QuestGetSources()->missionGetMap() != MISSION_MAP_OUTPOST)
                tip = TEXT_NOT_HERE;
            else
                enabled = true;
        }
    }
    const bool wasShown = FrameIsShown(button);
    FrameShow(button, shown ? 1 : 0);
    FrameEnable(button, enabled ? 1 : 0);
    SetTooltip(button, tip);
    if (wasShown != shown)
        FrameInvalidateLayout(log);
}

// ---- the confirmation ---------------------------------------------------------------------------------
int32_t QuestAbandonDlgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_GET_CLASS:
            *((FrameMsgGetClass*)msg)->baseProc = UiDlgMsgProc;
            return 0;
        case FRAME_MSG_CREATE:
            if (hdr->param && !*hdr->param)
                *hdr->param = new QuestAbandonDlg();
            return 0;
        case FRAME_MSG_DESTROY:
            if (hdr->param && *hdr->param) {
                delete (QuestAbandonDlg*)*hdr->param;
                *hdr->param = nullptr;
            }
            return 0;
        case CONFIRM_MSG_GET_TAG:
        case CONFIRM_MSG_SET_TAG: {
            QuestAbandonDlg* dialog = hdr->param ? (QuestAbandonDlg*)*hdr->param : nullptr;
            void* pointer = hdr->msgId == CONFIRM_MSG_GET_TAG ? result : msg;
            ASSERTMSG(pointer, "questTag");
            if (!dialog || !pointer)
                return 0;
            if (hdr->msgId == CONFIRM_MSG_GET_TAG)
                *(QuestTag*)result = dialog->tag;
            else
                dialog->tag = *(const QuestTag*)msg;
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
