// The quest pages on their own: objectives texts cut into lines (a table of texts with
// tokens, capitals, stray braces), the summary line for each mix of mission and summary
// text, the description asked for once and text 1 with one log line when it is missing,
// an emptied objectives text, a language change, and the mission page's objectives
// added, completed and changed as the messages arrive (empty texts logged and left out).
#include "Tests/Game/Ui/Game/Quest/QuestTestFixture.h"

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace QuestPagesTestLocal {

using namespace QuestTest;

// The tests spell this id out in their expected strings, such as "17 5" and "challenge 5", so it
// cannot be changed alone.
constexpr uint32_t QUEST = 5;

// Pages are created straight under a plain parent frame, without the log around them. A test
// changes the store, sends the matching message and reads the page's child frames back as short
// strings. Log lines are counted through g_logged, which needs a LogCapture in the test.
class QuestPagesTest : public QuestFixture {
protected:
    void SetUp() override {
        QuestFixture::SetUp();
        m_parent = Place<0>("details", 0, 0, 0, 0, 400, 600);
    }
    uint32_t Open(QuestTag tag) {
        // The two kinds of page have their own frame procedures, and each asserts that the tag it
        // is given is of its kind.
        const FrameProc proc = tag.questType == QUEST_TYPE_MISSION ? QuestMissionPageProc : QuestChallengePageProc;
        // The tag is passed by the address of this function's parameter, which is gone after the
        // return, so a page cannot hold on to the pointer.
        const uint32_t page = FrameCreate(m_parent, 0, 0, proc, &tag, nullptr);
        FrameMove(page, FrameVec2{0, 0}, FrameVec2{400, 600});
        EXPECT_TRUE(Settle());
        return page;
    }
    Quest& Filled(const char16_t* objectives) {
        Quest& q = AddQuest(QUEST, u"Wood", u"Alpha");
        // With the description marked as filled GetDesc succeeds, so a page opened on this quest
        // has no reason to send request 17.
        q.descFilled = true;
        q.description = Lit(u"Go north.");
        // The argument is a coded text, so callers wrap their words with Lit or pass an empty
        // string. It is copied here, which is why the pointer into a temporary Lit result is good
        // enough.
        q.objectives = objectives;
        return q;
    }
    // The lines of a list: "text/open" or "text/done" (done from the bullet), "text/-"
    // without a bullet.
    static std::string Lines(uint32_t list) {
        // New lines decode later than they are created, so the list is settled before it is read.
        EXPECT_TRUE(Settle());
        std::string out;
        for (uint32_t line = FrameGetRelative(list, FRAME_REL_FIRST, 0); line;
             line = FrameGetRelative(0, FRAME_REL_NEXT, line)) {
            TArray<char16_t> text;
            CtlTextMlGetDecodedText(FrameGetChild(line, QUEST_TASK_CHILD_TEXT), &text);
            std::string state = "-";
            if (const uint32_t bullet = FrameGetChild(line, QUEST_TASK_CHILD_BULLET)) {
                // Image 0 is the done bullet. The preset 9 differs from it, so a bullet whose
                // image was not written reads as "open".
                uint32_t image = 9;
                CtlImageListGetImage(bullet, nullptr, &image);
                state = image == 0 ? "done" : "open";
            }
            out += (out.empty() ? "" : ", ") + Narrow(text) + "/" + state;
        }
        return out;
    }
    static uint32_t Tasks(uint32_t page) { return FrameGetChild(page, QUEST_PAGE_CHILD_TASKS); }
    static std::string Text(uint32_t frame) {
        TArray<char16_t> text;
        // Description and summary need not be the same kind of control, so the frame's class picks
        // the matching getter.
        if (FrameHasClass(frame, CtlTextMlProc))
            CtlTextMlGetDecodedText(frame, &text);
        else
            CtlTextGetText(frame, &text);
        return Narrow(text);
    }
    // This counts log lines that contain the words, not occurrences within a line, so a result of
    // 1 shows that a warning was written once.
    static unsigned Logged(const std::string& what) {
        unsigned count = 0;
        for (const std::string& line : g_logged)
            count += line.find(what) != std::string::npos;
        return count;
    }

    // A frame procedure laid over a text frame: it notes the two messages and then hands
    // everything on, so the frame still works. It has no test object to write to, hence the static
    // list.
    static int32_t LookRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == 78 || hdr->msgId == 80) {
            char line[32];
            // The message parameter carries the value itself in place of a pointer. It is printed
            // in hex after the decimal message id, so "80 80" is message 80 with the flags 0x80.
            snprintf(line, sizeof(line), "%u %x", hdr->msgId, (uint32_t)(uintptr_t)msg);
            s_textLooks.push_back(line);
        }
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    // Static, so it outlives a single test and has to be cleared before a recording starts.
    static inline std::vector<std::string> s_textLooks;
    uint32_t m_parent = 0;
};

TEST_F(QuestPagesTest, ObjectivesTextsAreCutAtTheirTokens) {
    // The quest needs a filled description with no objectives, so that the page opens with an
    // empty list and the lines come from the calls below.
    Filled(u"");
    const uint32_t page = Open(QuestTag{QUEST_TYPE_CHALLENGE, QUEST});
    // Text before the first token makes an open line, a token with no text after it makes none,
    // and tokens count in either case. An unknown token stays in the text. A stray brace begins a
    // line of its own: "{s}a{{sc}b" gives a as open, then the brace as open, then b as done.
    const struct {
        const char16_t* decoded;
        std::string lines;
    } rows[] = {
        {u"{s}first{sc}second", "first/open, second/done"},
        {u"{S}up{SC}down{sC}left", "up/open, down/done, left/done"},
        {u"no tokens at all", "no tokens at all/open"},
        {u"{s}", ""},
        {u"{sc}", ""},
        {u"", ""},
        {u"{x}stray{sc}done", "{x}stray/open, done/done"},
        {u"tail{", "tail/open, {/open"},
        {u"{s}a{{sc}b", "a/open, {/open, b/done"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.decoded));
        // This takes text that is already decoded, so cutting is tested apart from decoding. Each
        // call replaces the lines of the row before.
        QuestChallengePageSetTasks(page, row.decoded);
        EXPECT_EQ(Lines(Tasks(page)), row.lines);
    }
}

TEST_F(QuestPagesTest, TheObjectivesTextIsDecodedIntoLinesAndAnEmptyOneClearsThem) {
    Quest& q = Filled(Lit(u"{s}find{sc}found").c_str());
    const uint32_t page = Open(QuestTag{QUEST_TYPE_CHALLENGE, QUEST});
    EXPECT_EQ(Lines(Tasks(page)), "find/open, found/done");
    EXPECT_EQ(Text(FrameGetChild(page, QUEST_PAGE_CHILD_DESC)), "Go north.");
    // The reference from AddQuest is still good, since entries of the store's map do not move when
    // others are added.
    q.objectives.clear();
    Broadcast(UiMsgQuestDescFilled, QUEST);
    EXPECT_EQ(Lines(Tasks(page)), "");
    EXPECT_TRUE(m_store.requests.empty()) << "a page with its description asks for nothing";
}

TEST_F(QuestPagesTest, TheSummaryLineShowsWhatThereIs) {
    const struct {
        uint32_t mission;
        const char16_t* summary;
        std::string line; // "" hidden
    } rows[] = {
        {MISSION_ID, u"Hunt", "Sum Hunt in Ascalon"},
        {MISSION_ID, nullptr, "Sum Ascalon"},
        {CHAR_QUEST_NO_MISSION, u"Hunt", "Sum Hunt"},
        {CHAR_QUEST_NO_MISSION, nullptr, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // AddQuest reuses the entry of the same id and resets just its category, name and flags.
        // Each row therefore writes both the mission and the summary; otherwise the second row
        // would still hold "Hunt".
        Quest& q = Filled(u"");
        q.summaryMission = row.mission;
        q.summary = row.summary ? Lit(row.summary) : u"";
        const uint32_t page = Open(QuestTag{QUEST_TYPE_CHALLENGE, QUEST});
        const uint32_t summary = FrameGetChild(page, QUEST_PAGE_CHILD_SUMMARY);
        // With neither a mission nor a summary text the line must be hidden, and its text is then
        // not read at all.
        EXPECT_EQ(FrameIsShown(summary), !row.line.empty());
        if (!row.line.empty()) {
            EXPECT_EQ(Text(summary), row.line);
        }
        FrameDestroy(page);
    }
}

TEST_F(QuestPagesTest, AMissingDescriptionIsAskedForOnceAndShownAsTextOneWhenEmpty) {
    LogCapture log;
    // The description is not filled, so GetDesc returns false and the page has to ask for it.
    AddQuest(QUEST, u"Wood", u"Alpha");
    const uint32_t page = Open(QuestTag{QUEST_TYPE_CHALLENGE, QUEST});
    EXPECT_EQ(m_store.requests, (std::vector<std::string>{"17 5"}));
    EXPECT_EQ(Text(FrameGetChild(page, QUEST_PAGE_CHILD_DESC)), "");
    // A repeated message about the page's own quest must not cause a second request while the
    // first is unanswered.
    Broadcast(UiMsgQuestAdded, QUEST);
    Broadcast(UiMsgQuestDescFilled, 6); // another quest's
    EXPECT_EQ(m_store.requests.size(), 1u);

    Quest& q = m_store.quests[QUEST];
    // The answer has arrived but its description is still empty. This is the case for string 1,
    // "(empty)", with one log line, and the objectives that came along must be shown all the same.
    q.descFilled = true;
    q.objectives = Lit(u"{s}go");
    Broadcast(UiMsgQuestDescFilled, QUEST);
    EXPECT_TRUE(Settle());
    EXPECT_EQ(Text(FrameGetChild(page, QUEST_PAGE_CHILD_DESC)), "(empty)");
    EXPECT_EQ(Logged("No description text found for challenge 5"), 1u);
    EXPECT_EQ(Lines(Tasks(page)), "go/open");
    EXPECT_EQ(m_store.requests.size(), 1u) << "the answer asks for nothing more";
    QuestTag tag = QUEST_TAG_NONE;
    FrameSendMessage(page, 70, nullptr, &tag);
    EXPECT_TRUE(QuestTagEqual(tag, (QuestTag{QUEST_TYPE_CHALLENGE, QUEST})));
}

TEST_F(QuestPagesTest, ALanguageChangeDecodesTheObjectivesAgain) {
    Quest& q = Filled(Lit(u"{s}one").c_str());
    const uint32_t page = Open(QuestTag{QUEST_TYPE_CHALLENGE, QUEST});
    EXPECT_EQ(Lines(Tasks(page)), "one/open");
    // The store's text changes without any quest message, so the new lines can only come from the
    // language change. "{sc}uno{s}dos" gives uno as done and dos as open.
    q.objectives = Lit(u"{sc}uno{s}dos");
    FrameSetLanguage(0, 1);
    EXPECT_EQ(Lines(Tasks(page)), "uno/done, dos/open");
}

TEST_F(QuestPagesTest, TheMissionPageFollowsItsObjectives) {
    LogCapture log;
    // Flag 1 gives a line an open bullet and flag 0 leaves the bullet out, which Lines shows as
    // "/open" and "/-". Objective 3 has no text and gets no line, just a log entry.
    m_store.objectives[1] = Objective{Lit(u"Find"), 1};
    m_store.objectives[2] = Objective{Lit(u"Quiet"), 0};
    m_store.objectives[3] = Objective{u"", 1};
    const uint32_t page = Open(QUEST_TAG_MISSION);
    const uint32_t list = QuestViewContent(FrameGetChild(page, QUEST_MISSION_CHILD_VIEW));
    EXPECT_EQ(Lines(list), "Find/open, Quiet/-");

    const std::u16string text = Lit(u"Escape");
    m_store.objectives[4] = Objective{text, 1};
    const CharCliQuestLogMsg added = {4, text.c_str(), 1};
    FrameBroadcastMessage(UiMsgObjectiveAdded, &added, nullptr);
    EXPECT_EQ(Lines(list), "Find/open, Quiet/-, Escape/open");
    // What the line's text is told from here on: its colour (78) and markup flags (80).
    s_textLooks.clear();
    // The list knows its lines by objective id, here 4. The recorder is put on after the line was
    // built, so it hears what completing the objective changes and not how the line was set up.
    FrameSubclass(FrameGetChild(CtlFrameListGetItemFrameId(list, 4), QUEST_TASK_CHILD_TEXT), LookRecorder, 0);
    const uint32_t completed[1] = {4};
    // The flags in the store stay at 1, so the change to "done" comes from the message alone.
    FrameBroadcastMessage(UiMsgObjectiveCompleted, completed, nullptr);
    EXPECT_EQ(Lines(list), "Find/open, Quiet/-, Escape/done");
    EXPECT_EQ(s_textLooks, (std::vector<std::string>{"78 ffa0a0a0", "80 80"})) << "greyed, with the done flags";

    // The message for a changed text carries just the id, so the new words must be in the store
    // before it is sent.
    m_store.objectives[1].text = Lit(u"Found");
    const uint32_t changed[1] = {1};
    FrameBroadcastMessage(UiMsgObjectiveText, changed, nullptr);
    // An objective that loses its text keeps the line it had: "Quiet" stays, and the loss is
    // logged.
    m_store.objectives[2].text.clear();
    const uint32_t emptied[1] = {2};
    FrameBroadcastMessage(UiMsgObjectiveText, emptied, nullptr);
    const CharCliQuestLogMsg empty = {5, u"", 1};
    FrameBroadcastMessage(UiMsgObjectiveAdded, &empty, nullptr);
    EXPECT_EQ(Lines(list), "Found/open, Quiet/-, Escape/done") << "empty texts change nothing";
    EXPECT_EQ(Logged("objective 3 has no text"), 1u);
    EXPECT_EQ(Logged("objective 5 has no text"), 1u);
    EXPECT_EQ(Logged("objective 2 lost its text"), 1u);
}

TEST_F(QuestPagesTest, PagesOfTheWrongKindAreAssertions) {
    QuestTag mission = QUEST_TAG_MISSION, challenge = {QUEST_TYPE_CHALLENGE, QUEST};
    // The statement of a death test runs in a child process, so the failed creation leaves no
    // frame behind for the next check.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 1, QuestChallengePageProc, &mission, nullptr),
                 "QUEST_TYPE_CHALLENGE == questTag.questType");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 1, QuestMissionPageProc, &challenge, nullptr),
                 "QUEST_TYPE_MISSION == questTag.questType");
    QuestTaskCreate empty = {u"", 0};
    // The expected message is a regular expression, so the square brackets are escaped.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 1, QuestTaskProc, &empty, nullptr), "codedText && codedText\\[0\\]");
}

} // namespace QuestPagesTestLocal
