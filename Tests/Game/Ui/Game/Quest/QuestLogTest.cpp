// The quest log over the made-up store: what it selects when it opens (a table of active
// quests, markers and objectives), added and server-activated quests and the requests
// they cause, the mission entry, the abandon button's states and tooltips (a table), the
// confirmation and what closes it, a page that is not rebuilt for its own entry, and an
// activation of a quest the list does not hold.
#include "Tests/Game/Ui/Game/Quest/QuestTestFixture.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace QuestLogTestLocal {

using namespace QuestTest;

// A test fills the store, opens the log over it, drives it by clicks and broadcasts, and then
// compares three things: the entry the list has selected, the tag the page reports, and the
// requests the store recorded. Child frames are looked up at each call and not kept, because the
// page and the confirmation come and go while the log is open. A test that opens several logs
// destroys one before it opens the next.
class QuestLogTest : public QuestFixture {
protected:
    void SetUp() override {
        QuestFixture::SetUp();
        m_view = Place<0>("view", 0, 0, 0, 0, 1000, 1000);
    }
    void Open() {
        m_log = FrameCreate(m_view, 0x20, 57, QuestLogProc, nullptr, u"Quest");
        FrameMove(m_log, FrameVec2{100, 100}, FrameVec2{420, 700});
        // Names and page texts decode over several text steps, so the log is settled before a test
        // reads it or clicks in it.
        EXPECT_TRUE(Settle());
    }
    uint32_t List() const { return QuestViewContent(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST)); }
    uint32_t Page() const { return QuestViewContent(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS)); }
    uint32_t Button() const { return FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON); }
    uint32_t Confirm() const { return FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM); }
    // The page itself is asked for its tag with message 70. Without a page the preset
    // QUEST_TAG_NONE comes back, so a test can check for "no page" by the tag's type.
    QuestTag Shown() const {
        QuestTag tag = QUEST_TAG_NONE;
        if (Page())
            FrameSendMessage(Page(), 70, nullptr, &tag);
        return tag;
    }
    // The challenge code is printed as a signed number, so the mission's tag reads "1/-1", while
    // challenge 2 reads "0/2".
    static std::string Tag(const QuestTag& tag) {
        return std::to_string(tag.questType) + "/" + std::to_string((int32_t)tag.challengeCode);
    }
    // The ASSERT leaves this helper and not the calling test: if settling fails, nothing is
    // clicked and the test goes on to its own checks.
    void ClickEntry(const QuestTag& tag) {
        ASSERT_TRUE(Settle());
        Click(Entry(List(), tag));
        FrameLayoutPass();
    }
    // The tooltip the pointer over the frame opens: its decoded text, "" for none.
    std::string Tip(uint32_t frame) {
        const FrameRect r = FrameGetFrameRect(frame);
        // The pointer goes to the middle of the frame. Both coordinates are divided by the width
        // m_dims.x, the vertical one too.
        const EventMouse move = {5, 0, (r.left + r.right) / 2 / m_dims.x, (r.bottom + r.top) / 2 / m_dims.y, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &move, sizeof(move));
        FrameLayoutPass();
        const uint32_t tip = FrameGetChild(0, -1);
        EXPECT_TRUE(Settle());
        std::string text;
        // With no tooltip open the walk starts at 0 and ends at once, which gives "". Otherwise
        // the texts of the markup children are joined in sibling order, and children of other
        // classes are passed over.
        for (uint32_t c = tip ? FrameGetRelative(tip, FRAME_REL_FIRST, 0) : 0; c;
             c = FrameGetRelative(0, FRAME_REL_NEXT, c)) {
            if (!FrameHasClass(c, CtlTextMlProc))
                continue;
            TArray<char16_t> decoded;
            CtlTextMlGetDecodedText(c, &decoded);
            text += Narrow(decoded);
        }
        // The pointer is moved away again, so that a later call begins with a fresh move onto its
        // frame.
        const EventMouse away = {5, 0, 0.01f, 0.01f, 0, 0};
        Dispatch(EVENT_MOUSE_MOVE, &away, sizeof(away));
        FrameLayoutPass();
        return text;
    }

    // The requests but the description requests the pages make.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: "17 2" is dropped and "19 2" is kept.
        for (const std::string& r : m_store.requests)
            if (r.rfind("17 ", 0) != 0)
                out.push_back(r);
        return out;
    }

    uint32_t m_view = 0, m_log = 0;
};

// The store's default map is an outpost, so the button is hidden here for want of a selected
// challenge and not because of the map.
TEST_F(QuestLogTest, AnEmptyLogShowsNoEntriesNoPageAndNoButton) {
    Open();
    EXPECT_EQ(Outline(List()), "");
    EXPECT_EQ(Shown().questType, QUEST_TYPE_NONE);
    EXPECT_FALSE(FrameIsShown(Button()));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(QuestLogTest, OpeningSelectsTheActiveQuestByItsMarker) {
    // Quest 2 is the active one and quest 1 has the lower id, so a log that simply took the first
    // quest would fail the first and third rows. A marker on the active quest is expected to win
    // over the mission; without one the mission comes first, and the active quest is the fallback.
    const struct {
        const char* what;
        uint32_t active;
        bool marker, objectives;
        QuestTag first;
    } rows[] = {
        {"marked active quest", 2, true, true, {QUEST_TYPE_CHALLENGE, 2}},
        {"unmarked active quest: the mission", 2, false, true, QUEST_TAG_MISSION},
        {"unmarked active quest without a mission", 2, false, false, {QUEST_TYPE_CHALLENGE, 2}},
        {"nothing active: the mission", 0, false, true, QUEST_TAG_MISSION},
        {"nothing at all", 0, false, false, QUEST_TAG_NONE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The store is replaced by value at the same address, so the sources, which reach it
        // through s_store, see the new content without being set again.
        m_store = QuestStore{};
        AddQuest(1, u"Wood", u"Alpha");
        // The marker decides whether GetActive reports the finite point 1, 2 or an infinite one.
        AddQuest(2, u"Wood", u"Beta").marker = row.marker;
        m_store.active = row.active;
        if (row.objectives)
            m_store.objectives[1] = Objective{Lit(u"Win"), 1};
        Open();
        EXPECT_EQ(Tag(Selected(List())), Tag(row.first));
        EXPECT_EQ(Tag(Shown()), Tag(row.first));
        EXPECT_EQ(FrameIsShown(Button()), row.first.questType == QUEST_TYPE_CHALLENGE);
        // Each row needs a log that opens anew, since the selection under test is the one made at
        // opening.
        FrameDestroy(m_log);
    }
}

TEST_F(QuestLogTest, AnAddedChallengeIsSelectedAndMadeActiveOnce) {
    AddQuest(1, u"Wood", u"Alpha");
    Open();
    // The quest goes into the store before the message is sent, because GetText looks ids up with
    // at(), which throws for an unknown one.
    AddQuest(2, u"Hill", u"Beta");
    Broadcast(UiMsgQuestAdded, 2);
    EXPECT_EQ(Tag(Selected(List())), "0/2");
    EXPECT_EQ(Tag(Shown()), "0/2");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"19 2"}));
    // SetActive has already made quest 2 active in the store, so this message plays the server's
    // confirmation. Answering it with another "19 2" would send the two sides round in a circle.
    Broadcast(UiMsgQuestActiveChanged, 2);
    EXPECT_EQ(Requests().size(), 1u) << "the server's activation asks nothing back";

    AddQuest(3, u"Hill", u"Gamma");
    // The store names quest 3 as active before the message goes out, so selecting the new entry
    // leaves nothing to ask for and the count stays at 1.
    m_store.active = 3;
    Broadcast(UiMsgQuestAdded, 3);
    EXPECT_EQ(Tag(Shown()), "0/3");
    EXPECT_EQ(Requests().size(), 1u) << "an added quest that is already active";

    m_store.active = 1; // the server moved it
    Broadcast(UiMsgQuestActiveChanged, 1);
    EXPECT_EQ(Tag(Selected(List())), "0/1");
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(QuestLogTest, ChoosingEntriesChoosesTheActiveQuestAndTheMissionClearsIt) {
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Hill", u"Beta");
    m_store.objectives[1] = Objective{Lit(u"Win"), 1};
    Open();
    // Whatever opening asked for is dropped, so the two requests compared below come from the two
    // clicks.
    m_store.requests.clear();
    ClickEntry(QuestTag{QUEST_TYPE_CHALLENGE, 2});
    EXPECT_TRUE(FrameIsShown(Button()));
    ClickEntry(QUEST_TAG_MISSION);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"19 2", "18"}));
    EXPECT_EQ(Tag(Shown()), "1/-1");
    EXPECT_FALSE(FrameIsShown(Button()));
}

TEST_F(QuestLogTest, TheAbandonButtonFollowsTheQuestAndTheMap) {
    // The rows set one cause at a time. The first two are in an outpost, so the hidden or disabled
    // button there comes from the quest's flags; the last two have no flags and differ only in the
    // map.
    const struct {
        const char* what;
        uint32_t flags, map;
        bool shown, enabled;
        std::string tip;
    } rows[] = {
        {"current mission's group", 0x10, MISSION_MAP_OUTPOST, false, false, ""},
        {"may not be abandoned, even in an outpost", 0x8, MISSION_MAP_OUTPOST, true, false, "Never abandon"},
        {"outside an outpost", 0, MISSION_MAP_GAME, true, false, "Outposts only"},
        {"in an outpost", 0, MISSION_MAP_OUTPOST, true, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_store = QuestStore{};
        // A marked active quest is what the log selects at opening, so the button is about quest 1
        // without a click.
        AddQuest(1, u"Wood", u"Alpha", row.flags).marker = true;
        m_store.active = 1;
        m_store.map = row.map;
        Open();
        EXPECT_EQ(FrameIsShown(Button()), row.shown);
        EXPECT_EQ(FrameIsEnabled(Button()), row.enabled);
        if (row.shown) {
            EXPECT_EQ(Tip(Button()), row.tip);
        } else {
            // A hidden button cannot be pointed at, so the frame is asked directly whether it has
            // a tooltip.
            EXPECT_FALSE(FrameHasTooltip(Button()));
        }
        FrameDestroy(m_log);
    }
}

TEST_F(QuestLogTest, TheConfirmationAbandonsItsQuestAndGoesWithIt) {
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Wood", u"Beta");
    m_store.active = 1;
    Open();
    // Quest 1 is active, so choosing quest 2 sends the "19 2" that stands first in the requests
    // below.
    ClickEntry(QuestTag{QUEST_TYPE_CHALLENGE, 2});
    Click(Button());
    ASSERT_TRUE(Confirm());
    // The store is changed first and the message follows, the order in which the log would meet a
    // real removal.
    m_store.quests.erase(1);
    Broadcast(UiMsgQuestRemoved, 1);
    ASSERT_TRUE(Confirm()) << "another quest's removal leaves it";
    ASSERT_TRUE(Settle());
    Click(FrameGetChild(Confirm(), DLG_MSG_CHILD_OK));
    EXPECT_FALSE(Confirm());
    // Abandon in the store only records "16 2" and leaves the quest in place. That is why the
    // entry is still selected afterwards and the button can open a second confirmation for it.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"19 2", "16 2"}));
    EXPECT_EQ(Tag(Selected(List())), "0/2") << "the entry waits for the server's removal";

    Click(Button());
    ASSERT_TRUE(Confirm());
    m_store.quests.erase(2);
    Broadcast(UiMsgQuestRemoved, 2);
    EXPECT_FALSE(Confirm()) << "the removal of its quest closes it";
    EXPECT_EQ(Shown().questType, QUEST_TYPE_NONE);
    EXPECT_FALSE(FrameIsShown(Button()));
}

TEST_F(QuestLogTest, TheShownEntryIsNotRebuiltAndAnUnlistedActivationChangesNothing) {
    LogCapture log;
    AddQuest(1, u"Wood", u"Alpha").marker = true;
    m_store.active = 1;
    Open();
    // The page's frame id is the sign of a rebuild: it is compared after a click on the shown
    // entry and after each activation.
    const uint32_t page = Page();
    ASSERT_TRUE(page);
    ClickEntry(QuestTag{QUEST_TYPE_CHALLENGE, 1});
    Broadcast(UiMsgQuestActiveChanged, 1);
    EXPECT_EQ(Page(), page);
    // Quest 44 is in neither the store nor the list. The selection, page and requests must stay as
    // they were, and the one expected trace is a log line that names groupFrame.
    Broadcast(UiMsgQuestActiveChanged, 44);
    EXPECT_EQ(Page(), page);
    EXPECT_EQ(Tag(Selected(List())), "0/1");
    EXPECT_TRUE(Requests().empty());
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("groupFrame") != std::string::npos;
    EXPECT_TRUE(logged) << ::testing::PrintToString(g_logged);
}

TEST_F(QuestLogTest, AnObjectiveMakesTheMissionTheSelectionOnlyWhenNothingIsSelected) {
    Open();
    m_store.objectives[1] = Objective{Lit(u"Win"), 1};
    // The payload points into the text held by the store, which stays unchanged during the
    // broadcast.
    const CharCliQuestLogMsg added = {1, m_store.objectives[1].text.c_str(), 1};
    FrameBroadcastMessage(UiMsgObjectiveAdded, &added, nullptr);
    EXPECT_EQ(Tag(Shown()), "1/-1");
    // Selecting the mission by itself asks for the active quest to be cleared, just as a click on
    // its entry does.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"18"}));
    AddQuest(2, u"Hill", u"Beta");
    Broadcast(UiMsgQuestAdded, 2);
    m_store.objectives[2] = Objective{Lit(u"Run"), 1};
    const CharCliQuestLogMsg second = {2, m_store.objectives[2].text.c_str(), 1};
    FrameBroadcastMessage(UiMsgObjectiveAdded, &second, nullptr);
    // Quest 2 took the selection when it was added, so the second objective must leave the page at
    // "0/2".
    EXPECT_EQ(Tag(Shown()), "0/2");
}

} // namespace QuestLogTestLocal
