// QuestPages: the pages the quest log shows for its selection: a challenge's summary,
// description and objective lines, or the current mission's objectives, each line with a
// bullet that tells open from completed.
//
// A challenge's objectives arrive as one text whose segments start with "{s}" (open) or
// "{sc}" (completed); the page decodes it and cuts the decoded text into lines, so a
// language change rebuilds them. The page asks the server once for a description it does
// not have yet. Texts from the server are checked before they are decoded; an objective
// without text is logged and left out, and a change to an empty text keeps the old one.
#include "Game/Ui/Game/Quest/QuestLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Game/Ui/Controls/UiCtlSmall.h"

#include <string>

namespace {

// Three frame classes do the work here, each reached through its proc at the end of the code. The
// challenge page fetches its description in Refresh, hands the coded objectives to FrameTextDecode
// and gets plain text back in OnTextDecoded, from which QuestChallengePageSetTasks builds the
// lines. The mission page enumerates the objectives once at creation and then follows the
// objective messages, finding each line by the objective id it uses as child code. Both pages add
// their lines through AddTask, and QuestTaskSetCompleted sets the look of a line at creation and
// on later changes.
constexpr uint32_t TEXT_EMPTY = 1, TEXT_LITERAL = 8, TEXT_SUMMARY = 1126, TEXT_SUMMARY_MISSION = 1127;
constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t SUMMARY_COLOR = 0xFFFFEAB8;
constexpr uint32_t PAGE_MSG_TAG = 70;
// The value 70 is also PAGE_MSG_TAG. The two do not clash because pages and lines are different
// frame classes, each with its own OnClassMessage.
constexpr uint32_t TASK_MSG_COMPLETED = 70, TASK_MSG_TEXT = 71;
constexpr uint32_t TEXTML_MSG_COLOR = 78, TEXTML_MSG_FLAGS = 80, TEXTML_FLAGS_DONE = 0x80;
constexpr uint32_t BULLET_MSG_STATE = 74;
constexpr uint32_t TASKS_SLOT = 0;

enum : int32_t { TOKEN_OPEN = 0, TOKEN_COMPLETED = 1 };
// The tokens differ at their third character, so no text can match both. The entry count is passed
// by hand in TaskTokens and has to follow this array.
const TokenTableEntry s_taskTokens[] = {{u"{s}", TOKEN_OPEN}, {u"{sc}", TOKEN_COMPLETED}};

// Built on first use: the page classes run on the game thread only.
const TokenTable* TaskTokens() {
    static TokenTable s_table;
    static bool s_built = false;
    if (!s_built) {
        TokenTableCreate(&s_table, 2, s_taskTokens);
        s_built = true;
    }
    return &s_table;
}

// The create record holds a pointer to the parameter, not the parameter itself, hence the double
// step. A null record gives a null tag, which CheckCreateTag turns down.
const QuestTag* CreateTag(void* record) {
    return record ? *(const QuestTag* const*)record : nullptr;
}

// The result is returned as well as asserted, so a page with a missing or wrong tag stops its
// creation even when execution goes on after the assertion.
bool CheckCreateTag(const QuestTag* tag, uint32_t type) {
    ASSERTMSG(tag, "msg.createParam");
    if (!tag)
        return false;
    if (type == QUEST_TYPE_CHALLENGE)
        ASSERTMSG(QUEST_TYPE_CHALLENGE == tag->questType, "QUEST_TYPE_CHALLENGE == questTag.questType");
    else
        ASSERTMSG(QUEST_TYPE_MISSION == tag->questType, "QUEST_TYPE_MISSION == questTag.questType");
    return tag->questType == type;
}

// The create record lives on this stack, so the line has to read it while it is being created, as
// CQuestTaskFrame::OnCreate does.
uint32_t AddTask(uint32_t list, int32_t code, uint32_t styles, const char16_t* codedText, bool completed) {
    QuestTaskCreate create = {codedText, completed ? 1u : 0u};
    return CtlFrameListAddItem(list, styles, code, QuestTaskProc, &create);
}

// ---- the challenge page ----
class CQuestChallengePageFrame : public CUiFrame {
public:
    // Stays 0 until OnCreate has accepted the tag. It is the key for every description lookup and
    // the filter for UiMsgQuestDescFilled.
    uint32_t m_challenge = 0;

    uint32_t Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The children are created before Refresh runs, because Refresh writes into them. The
    // subscriptions come before the request, so the page is already listening when the description
    // arrives.
    void OnCreate(void* record) override {
        const QuestTag* tag = CreateTag(record);
        if (!CheckCreateTag(tag, QUEST_TYPE_CHALLENGE))
            return;
        m_challenge = tag->challengeCode;
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE);
        FrameSubscribe(m_frameId, UiMsgQuestDescFilled);
        FrameCreate(m_frameId, CHILD_STYLES, QUEST_PAGE_CHILD_TASKS, CtlFrameListProc, nullptr, nullptr);
        const uint32_t summary =
            FrameCreate(m_frameId, CHILD_STYLES, QUEST_PAGE_CHILD_SUMMARY, CtlTextProc, nullptr, nullptr);
        CtlSendMsg74Value(summary, SUMMARY_COLOR);
        FrameCreate(m_frameId, CHILD_STYLES, QUEST_PAGE_CHILD_DESC, CtlTextMlProc, nullptr, nullptr);
        // A challenge the log no longer holds is not asked about.
        if (!Refresh() && QuestIsKnown(m_challenge))
            QuestGetSources()->questRequestDesc(m_challenge);
    }

    // True means that a description exists, not that it has objectives: the pointer is null when
    // that text is empty or fails the check. Callers test both. On false the pointer is left as it
    // was.
    bool Objectives(const char16_t** objectives) {
        CharCliQuestDesc desc = {};
        if (!QuestGetSources()->questGetDesc(m_challenge, &desc))
            return false;
        *objectives = QuestCheckedCoded(desc.text2, m_challenge, u"objectives");
        return true;
    }

    // Returns false and changes nothing while there is no description, which makes OnCreate ask
    // for one. Once it arrives, OnClassMessage calls this again to fill the page.
    bool Refresh() {
        CharCliQuestDesc desc = {};
        if (!QuestGetSources()->questGetDesc(m_challenge, &desc))
            return false;
        const char16_t* mission = desc.value == CHAR_QUEST_NO_MISSION ? nullptr : QuestMissionName(desc.value);
        const char16_t* summary = QuestCheckedCoded(desc.text3, m_challenge, u"summary");
        // With both a summary and a mission name the two-part text is used, the summary first.
        // With only one of them, that one fills the single-part text. With neither, the line stays
        // null and the child is hidden.
        const char16_t* line = nullptr;
        if (mission && summary)
            line = TextMakeCodedParams(TEXT_SUMMARY_MISSION,
                                       {TextParamCoded(PARAM_SEG1, summary), TextParamCoded(PARAM_SEG2, mission)});
        else if (mission || summary)
            line = TextMakeCodedParams(TEXT_SUMMARY, {TextParamCoded(PARAM_SEG1, mission ? mission : summary)});
        if (const uint32_t child = Child(QUEST_PAGE_CHILD_SUMMARY)) {
            // OnSize and OnCalcSize skip a hidden summary together with its gap, so visibility
            // decides the layout too.
            FrameShow(child, line ? 1 : 0);
            if (line)
                CtlTextSetCodedText(child, line);
        }
        // The lines are not built here: the decoded text comes back through OnTextDecoded under
        // TASKS_SLOT. Without objectives nothing is decoded, so the list gets the message that
        // otherwise starts a rebuild, and no lines follow it.
        const char16_t* objectives = QuestCheckedCoded(desc.text2, m_challenge, u"objectives");
        if (objectives)
            FrameTextDecode(m_frameId, objectives, TASKS_SLOT);
        else if (const uint32_t list = Child(QUEST_PAGE_CHILD_TASKS))
            CtlSendMsg70(list);
        const char16_t* description = QuestCheckedCoded(desc.text1, m_challenge, u"description");
        // An empty coded text replaces a missing description, so the child does not go on showing
        // an earlier one.
        if (!description) {
            description = TextMakeCoded(TEXT_EMPTY);
            LogMsg(LOG_ERROR, u"No description text found for challenge %u", m_challenge);
        }
        if (const uint32_t child = Child(QUEST_PAGE_CHILD_DESC))
            CtlTextMlSetCodedText(child, description);
        // New texts can change both the height of the page and the places of its children.
        FrameInvalidateLayout(m_frameId);
        FrameRequestResize(m_frameId);
        return true;
    }

    // The summary and the description were given to their controls as coded text. The objectives
    // were cut from decoded text, so they alone are decoded again here. If the description cannot
    // be fetched, the present lines stay.
    void OnLanguage(void*) override {
        const char16_t* objectives = nullptr;
        if (Objectives(&objectives) && objectives)
            FrameTextDecode(m_frameId, objectives, TASKS_SLOT);
    }

    void OnTextDecoded(void* record) override {
        const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)record;
        // The slot ties the answer to the request made for the objectives. The text may be null,
        // which QuestChallengePageSetTasks accepts.
        if (decoded && decoded->slot == TASKS_SLOT)
            QuestChallengePageSetTasks(m_frameId, decoded->text);
    }

    // Children from the top: the objectives, the summary line, the description.
    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        // Positions count up from the bottom edge, so top starts at the full height and moves
        // down. With height 100, font height 10 and children of 30, 10 and 40, the objectives land
        // at 70, the summary at 50 and the description at 0.
        const float font = FrameGetFontHeight(m_frameId);
        float top = size->height;
        // Moves top down by the child's fitted height and returns that height. A missing child
        // returns 0 and leaves top alone.
        auto place = [&](int32_t code) {
            const uint32_t child = Child(code);
            if (!child)
                return 0.0f;
            const float height = FrameCalcFitDims(child, FrameVec2{size->width, 0}).y;
            top -= height;
            FrameSetSize(child, FrameVec2{size->width, height});
            FrameSetPos(child, FrameVec2{0, top});
            return height;
        };
        place(QUEST_PAGE_CHILD_TASKS);
        top -= font;
        if (const uint32_t summary = Child(QUEST_PAGE_CHILD_SUMMARY); summary && FrameIsShown(summary))
            if (place(QUEST_PAGE_CHILD_SUMMARY) > 0)
                top -= font;
        place(QUEST_PAGE_CHILD_DESC);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        // The page takes the full width offered and measures its children at that width. Children
        // of 30, 10 and 40 with two gaps of 10 give 100, the height used up in OnSize.
        const float font = FrameGetFontHeight(m_frameId);
        auto height = [&](int32_t code) {
            const uint32_t child = Child(code);
            return child ? FrameCalcFitDims(child, FrameVec2{calc->maxDims.x, 0}).y : 0.0f;
        };
        float total = height(QUEST_PAGE_CHILD_TASKS) + font + height(QUEST_PAGE_CHILD_DESC);
        if (const uint32_t summary = Child(QUEST_PAGE_CHILD_SUMMARY); summary && FrameIsShown(summary))
            total += height(QUEST_PAGE_CHILD_SUMMARY) + font;
        *calc->answer = FrameVec2{calc->maxDims.x, total};
    }

    // False passes the message on as not handled here. The param slot holds the page object; if it
    // is still empty, the message counts as handled but does nothing.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId != PAGE_MSG_TAG && hdr->msgId != UiMsgQuestDescFilled)
            return false;
        *answer = 0;
        CQuestChallengePageFrame* page =
            hdr->param && *hdr->param ? static_cast<CQuestChallengePageFrame*>((CUiFrame*)*hdr->param) : nullptr;
        if (!page || !hdr->frameId)
            return true;
        if (hdr->msgId == PAGE_MSG_TAG) {
            if (result)
                *(QuestTag*)result = QuestTag{QUEST_TYPE_CHALLENGE, page->m_challenge};
        } else if (msg && ((const CharCliQuestMsg*)msg)->quest == page->m_challenge) {
            // Only a message for this page's own challenge gets here. It announces that the
            // description is there, so a failing Refresh is asserted.
            const bool set = page->Refresh();
            ASSERTMSG(set, "set");
        }
        return true;
    }
};

// ---- the mission page ----
class CQuestMissionPageFrame : public CUiFrame {
public:
    // The lines are children of the list inside the view, not of the page, so every lookup by
    // objective id goes through here. The result is 0 when there is no view.
    uint32_t List() const { return QuestViewContent(FrameGetChild(m_frameId, QUEST_MISSION_CHILD_VIEW)); }

    void OnCreate(void* record) override {
        if (!CheckCreateTag(CreateTag(record), QUEST_TYPE_MISSION))
            return;
        // CtlFrameListProc makes the view's content a frame list, the one List returns and Add
        // fills.
        const CtlViewFrameRecord content = {0, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, CHILD_STYLES, QUEST_MISSION_CHILD_VIEW, UiCtlViewProc, (void*)&content, nullptr);
        // The enumeration starts from 0 and ends when the source returns CHAR_QUEST_NONE.
        uint32_t iterator = 0;
        for (uint32_t id = QuestGetSources()->objectiveEnum(&iterator); id != CHAR_QUEST_NONE;
             id = QuestGetSources()->objectiveEnum(&iterator)) {
            // The preset empty text makes Add log and skip the objective if objectiveGet fills in
            // nothing.
            CharCliQuestLogText objective = {u"", 0};
            QuestGetSources()->objectiveGet(id, &objective);
            Add(id, objective.text, objective.flags);
        }
        for (uint32_t msgId : {UiMsgObjectiveAdded, UiMsgObjectiveCompleted, UiMsgObjectiveText})
            FrameSubscribe(m_frameId, msgId);
    }

    // The id becomes the line's child code, which is how Completed and TextChanged find it. An
    // objective already listed is left alone, so a repeated add makes no second line.
    void Add(uint32_t id, const char16_t* text, uint32_t flags) {
        const uint32_t list = List();
        if (!list || CtlFrameListGetItemFrameId(list, (int32_t)id))
            return;
        const char16_t* coded = QuestCheckedCoded(text, id, u"objective");
        if (!coded) {
            LogMsg(LOG_ERROR, u"Quest: objective %u has no text and is not listed", id);
            return;
        }
        // Bit 1 of the flags asks for a bullet and bit 2 marks the objective completed. Flags 3
        // give a completed line with a bullet, flags 2 a completed line without one.
        AddTask(list, (int32_t)id, (flags & 1) ? 0 : QUEST_TASK_STYLE_NO_BULLET, coded, (flags & 2) != 0);
        FrameRequestResize(m_frameId);
    }

    void Completed(uint32_t id) {
        if (const uint32_t list = List())
            if (const uint32_t line = CtlFrameListGetItemFrameId(list, (int32_t)id))
                CtlSendMsgValue(line, TASK_MSG_COMPLETED, 1);
    }

    // The message supplies just the id; the new text is read from the source. An objective that is
    // not listed is ignored, not added.
    void TextChanged(uint32_t id) {
        const uint32_t list = List();
        const uint32_t line = list ? CtlFrameListGetItemFrameId(list, (int32_t)id) : 0;
        if (!line)
            return;
        CharCliQuestLogText objective = {u"", 0};
        QuestGetSources()->objectiveGet(id, &objective);
        const char16_t* coded = QuestCheckedCoded(objective.text, id, u"objective");
        if (!coded) {
            LogMsg(LOG_ERROR, u"Quest: objective %u lost its text; the old text stays", id);
            return;
        }
        FrameSendMessage(line, TASK_MSG_TEXT, (void*)coded, nullptr);
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        const uint32_t view = FrameGetChild(m_frameId, QUEST_MISSION_CHILD_VIEW);
        if (!size || !view)
            return;
        FrameRect rect = {0, 0, size->width, size->height};
        // The value 0x114 appears again in OnCalcSize. Keep the two equal, so that the view is
        // measured the way it is placed.
        FrameSetMargins(view, 0x114, &rect, nullptr);
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        const uint32_t view = FrameGetChild(m_frameId, QUEST_MISSION_CHILD_VIEW);
        if (!calc || !calc->answer || !view)
            return;
        // A height limit of 0 or less counts as no limit and is replaced by a very large one:
        // limits of 300 by 0 give a rectangle of 300 by 65535.
        FrameRect rect = {0, 0, calc->maxDims.x, calc->maxDims.y > 0 ? calc->maxDims.y : 65535.0f};
        FrameVec2 occupied = {0, 0};
        FrameCalcMargins(view, 0x114, &rect, &occupied, nullptr);
        *calc->answer = occupied;
    }

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId != PAGE_MSG_TAG && hdr->msgId != UiMsgObjectiveAdded && hdr->msgId != UiMsgObjectiveCompleted &&
            hdr->msgId != UiMsgObjectiveText)
            return false;
        *answer = 0;
        CQuestMissionPageFrame* page =
            hdr->param && *hdr->param ? static_cast<CQuestMissionPageFrame*>((CUiFrame*)*hdr->param) : nullptr;
        if (!page || !hdr->frameId)
            return true;
        if (hdr->msgId == PAGE_MSG_TAG) {
            if (result)
                *(QuestTag*)result = QUEST_TAG_MISSION;
            return true;
        }
        if (!msg)
            return true;
        // Each of the three objective messages starts with the objective's id, so it can be read
        // before the kind of message is known. The added message is the one whose text and flags
        // are used as well.
        const uint32_t id = *(const uint32_t*)msg;
        if (hdr->msgId == UiMsgObjectiveAdded) {
            const CharCliQuestLogMsg* added = (const CharCliQuestLogMsg*)msg;
            page->Add(id, added->text, added->flags);
        } else if (hdr->msgId == UiMsgObjectiveCompleted) {
            page->Completed(id);
        } else {
            page->TextChanged(id);
        }
        return true;
    }
};

// ---- an objective line ----
class CQuestTaskFrame : public CUiFrame {
public:
    void OnCreate(void* record) override {
        const QuestTaskCreate* create = record ? *(const QuestTaskCreate* const*)record : nullptr;
        const char16_t* coded = create ? create->codedText : nullptr;
        ASSERTMSG(coded && coded[0], "codedText && codedText[0]");
        const uint32_t text = FrameCreate(m_frameId, CHILD_STYLES, QUEST_TASK_CHILD_TEXT, CtlTextMlProc,
                                          (void*)(coded ? coded : u""), nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        if (!FrameTestStyles(m_frameId, QUEST_TASK_STYLE_NO_BULLET))
            FrameCreate(m_frameId, 0, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
        // Comes last because it looks up the text and bullet children, which must exist to take
        // the state.
        QuestTaskSetCompleted(m_frameId, create && create->completed);
    }

    void OnGetBorder(void* result) override {
        // One unit above and one below. OnCalcSize adds the same 2 to its height, so change both
        // together.
        if (result)
            *(FrameRect*)result = FrameRect{0, 1, 0, 1};
    }

    void OnSize(void* record) override {
        const FrameMsgSize* size = (const FrameMsgSize*)record;
        if (!size)
            return;
        // The bullet is placed first and the text gets what remains of the rectangle. If the
        // bullet takes 16 of a width of 200, the text is laid out for 184.
        FrameRect rect = {0, 0, size->width, size->height};
        if (const uint32_t bullet = FrameGetChild(m_frameId, QUEST_TASK_CHILD_BULLET))
            FrameSetMargins(bullet, 0x94, &rect, nullptr);
        if (const uint32_t text = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH, rect.right - rect.left, 0, 0, 0, 0, 0};
            FrameSetMargins(text, 0x06, &rect, &params);
        }
    }

    void OnCalcSize(void* record) override {
        const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)record;
        if (!calc || !calc->answer)
            return;
        FrameRect rect = {0, 0, calc->maxDims.x, calc->maxDims.y > 0 ? calc->maxDims.y : 65535.0f};
        FrameVec2 bullet = {0, 0}, text = {0, 0};
        if (const uint32_t child = FrameGetChild(m_frameId, QUEST_TASK_CHILD_BULLET))
            FrameCalcMargins(child, 0x94, &rect, &bullet, nullptr);
        if (const uint32_t child = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT))
            FrameCalcMargins(child, 0x86, &rect, &text, nullptr);
        // The bullet and the text stand side by side, so widths add up and the taller one sets the
        // height. A bullet of 16 by 16 and a text of 120 by 30 give 136 by 32. Without a bullet
        // its size stays 0.
        const float height = bullet.y > text.y ? bullet.y : text.y;
        *calc->answer = FrameVec2{bullet.x + text.x, height + 2};
    }

    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void*, int32_t* answer) {
        if (hdr->msgId != TASK_MSG_COMPLETED && hdr->msgId != TASK_MSG_TEXT)
            return false;
        *answer = 0;
        if (!hdr->frameId)
            return true;
        if (hdr->msgId == TASK_MSG_COMPLETED) {
            // The value travels in the message pointer itself: null means open, anything else
            // completed.
            QuestTaskSetCompleted(hdr->frameId, msg != nullptr);
            return true;
        }
        const char16_t* coded = (const char16_t*)msg;
        ASSERTMSG(coded && coded[0], "codedText && codedText[0]");
        if (coded && coded[0])
            if (const uint32_t text = FrameGetChild(hdr->frameId, QUEST_TASK_CHILD_TEXT))
                CtlTextMlSetCodedText(text, coded);
        return true;
    }
};

} // namespace

// Rebuilds the whole list from one decoded text. "{s}Kill 5{sc}Talk" gives an open line "Kill 5"
// and a completed line "Talk". A null text adds no lines.
void QuestChallengePageSetTasks(uint32_t page, const char16_t* decoded) {
    const uint32_t list = FrameGetChild(page, QUEST_PAGE_CHILD_TASKS);
    if (!list)
        return;
    CtlSendMsg70(list);
    if (!decoded)
        return;
    const char16_t* cursor = decoded;
    std::u16string segment;
    while (*cursor) {
        int32_t id = -1;
        // Text with no token in front of it leaves the id at -1 and becomes an open line.
        const bool completed = TokenTableFind(TaskTokens(), &cursor, &id) && id == TOKEN_COMPLETED;
        // A token with nothing after it ends the loop without adding an empty line.
        if (!*cursor)
            break;
        // Starting one character on makes each round use up some text. A brace that begins no
        // known token therefore becomes part of a line instead of stopping the loop from
        // advancing.
        const char16_t* end = cursor + 1;
        while (*end && *end != u'{')
            ++end;
        segment.assign(cursor, (size_t)(end - cursor));
        // The line expects coded text, so the plain segment is wrapped in a literal. All lines
        // share code 0, as nothing looks them up one by one.
        AddTask(list, 0, 0, TextMakeCodedParams(TEXT_LITERAL, {TextParamText(PARAM_STR1, segment.c_str())}), completed);
        cursor = end;
        // The list may be gone after a line was added, so it is checked before the next round uses
        // it.
        if (!FrameIsValid(list))
            return;
    }
    FrameRequestResize(page);
}

// Sets both states in full, so a line can go either way. A line made without a bullet changes only
// its text.
void QuestTaskSetCompleted(uint32_t task, bool completed) {
    if (const uint32_t text = FrameGetChild(task, QUEST_TASK_CHILD_TEXT)) {
        CtlSendMsgValue(text, TEXTML_MSG_COLOR, completed ? QUEST_COLOR_DONE : QUEST_COLOR_OPEN);
        CtlSendMsgValue(text, TEXTML_MSG_FLAGS, completed ? TEXTML_FLAGS_DONE : 0);
    }
    if (const uint32_t bullet = FrameGetChild(task, QUEST_TASK_CHILD_BULLET))
        CtlSendMsgValue(bullet, BULLET_MSG_STATE, completed ? 1 : 0);
}

int32_t QuestChallengePageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CQuestChallengePageFrame>(hdr, msg, result);
}

int32_t QuestMissionPageProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CQuestMissionPageFrame>(hdr, msg, result);
}

// AddTask passes this proc for each line, on both pages.
int32_t QuestTaskProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CQuestTaskFrame>(hdr, msg, result);
}
