// The quest list on its own under a recording parent: which group a challenge joins (a
// table of flags and categories), the order of groups and entries (guides first, then
// StrCmp; late name decodes re-sort), the selection across groups (one 6 and one 7 to the
// parent), removals, the open state that outlives the list, categories whose hashes
// collide or fall on the reserved keys, and the server's ids the list refuses.
#include "Tests/Game/Ui/Game/Quest/QuestTestFixture.h"

#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace QuestListTestLocal {

using namespace QuestTest;

// Runs the list under a parent that writes down what it is told. A test puts quests in m_store,
// announces them to the list by id, then reads the result from the frames through Outline or from
// s_notes.
class QuestListTest : public QuestFixture {
protected:
    void SetUp() override {
        QuestFixture::SetUp();
        // The record is static and would otherwise still hold the notes of the previous test.
        s_notes.clear();
        Class(0).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            // The message id is tested first because msg is a FrameMsgNotify only for that
            // message. Notifications below FRAME_NOTIFY_EX are left out of the record.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                const QuestTag* tag = (const QuestTag*)n->notifyData;
                // A note reads as notify id, quest type and challenge code: "7 0/1" is
                // notification 7 for challenge 1. A notification without a tag ends in "-".
                s_notes.push_back(
                    std::to_string(n->notifyId) + " " +
                    (tag ? std::to_string(tag->questType) + "/" + std::to_string((int32_t)tag->challengeCode)
                         : std::string("-")));
            }
            // Recording does not consume the message; the parent still behaves as a default frame.
            return FrameDefProc(hdr, msg, result);
        };
        m_parent = Place<0>("log", 0, 0, 0, 0, 400, 700);
        Open();
    }
    // Also called by tests that have destroyed the list. The new list holds no quests, so they
    // must be added again, while m_store and the parent carry over.
    void Open() {
        m_list = FrameCreate(m_parent, 0, 3, QuestListProc, nullptr, nullptr);
        FrameMove(m_list, FrameVec2{0, 0}, FrameVec2{400, 700});
        FrameLayoutPass();
    }
    // The tag is a parameter of this call, so its address is good only until the send returns.
    void Send(uint32_t msgId, QuestTag tag) { FrameSendMessage(m_list, msgId, &tag, nullptr); }
    // Only the id travels in the message; category, name and flags are looked up in the store, so
    // AddQuest has to come before Add.
    void Add(uint32_t id) { Send(QUEST_MSG_ADD, QuestTag{QUEST_TYPE_CHALLENGE, id}); }
    void AddMission() { Send(QUEST_MSG_ADD, QUEST_TAG_MISSION); }
    std::string Shown() {
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. Settling first keeps pending work from showing up as a half-built outline.
        EXPECT_TRUE(Settle());
        return Outline(m_list);
    }
    // An entry sits two levels below its group, so the group is the grandparent. The challenge
    // must already be in the list.
    uint32_t GroupOf(uint32_t id) {
        return FrameGetParent(FrameGetParent(Entry(m_list, QuestTag{QUEST_TYPE_CHALLENGE, id})));
    }

    // Static because the parent's handler captures nothing and so has no fixture object to write
    // to.
    static inline std::vector<std::string> s_notes;
    uint32_t m_parent = 0, m_list = 0;
};

// Flag 0x10 leads to the mission's group, 0x20 to Primary, 0x40 to a side group of the category,
// and none of them to a plain category group. With 0x30 the 0x10 bit wins. Groups are shown in
// that same order.
TEST_F(QuestListTest, ChallengesJoinTheGroupTheirFlagsAndCategoryName) {
    struct Row {
        const char* what;
        // The order matters: ids are given out and added in this order, and the first quest of a
        // category decides whether its group is Side or Cat.
        std::vector<std::tuple<const char16_t*, const char16_t*, uint32_t>> quests; // category, name, flags
        std::string outline;
    } rows[] = {
        {"a category with and without 0x40 shares the first one's group",
         {{u"Wood", u"Alpha", 0x40}, {u"Wood", u"Beta", 0}},
         "Side Wood: Alpha, Beta"},
        {"and is named and sorted by the first added either way",
         {{u"Wood", u"Beta", 0}, {u"Wood", u"Alpha", 0x40}, {u"Hill", u"Gamma", 0x40}},
         "Side Hill: Gamma | Cat Wood: Alpha, Beta"},
        {"0x10 with 0x20 goes to the mission's group under its name",
         {{u"Wood", u"Gamma", 0x30}, {u"Wood", u"Delta", 0x20}},
         "Mission Ascalon: Gamma | Primary: Delta"},
        {"the four sort codes in order",
         {{u"Zed", u"E", 0}, {u"Yew", u"D", 0x40}, {u"Wood", u"C", 0x20}, {u"Vale", u"B", 0x10}},
         "Mission Ascalon: B | Primary: C | Side Yew: D | Cat Zed: E"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The old list goes before its quests leave the store, and each row gets a new list, so no
        // group of the previous row can decide the kind of a later one.
        FrameDestroy(m_list);
        m_store.quests.clear();
        uint32_t id = 1;
        for (const auto& [category, name, flags] : row.quests)
            AddQuest(id++, category, name, flags);
        Open();
        for (uint32_t i = 1; i < id; ++i)
            Add(i);
        EXPECT_EQ(Shown(), row.outline);
    }
}

// Added in mixed order. Yew and Zed carry the guide flag and so precede Alpha, but are still
// sorted by name between themselves, although Zed came first.
TEST_F(QuestListTest, GuidesComeFirstAndNamesKeepStrCmpOrder) {
    AddQuest(1, u"Wood", u"beta");
    AddQuest(2, u"Wood", u"Alpha");
    AddQuest(3, u"Wood", u"Zed", QUEST_FLAG_GUIDE);
    AddQuest(4, u"Wood", u"alpha");
    AddQuest(5, u"Wood", u"Yew", QUEST_FLAG_GUIDE);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u})
        Add(id);
    // Added last and still shown first, so the mission's place comes from sorting and not from the
    // order of arrival.
    AddMission();
    EXPECT_EQ(Shown(), "Mission Ascalon: Objectives | Cat Wood: Yew, Zed, Alpha, alpha, beta");
}

TEST_F(QuestListTest, LateNameDecodesReSortEntriesAndGroups) {
    // The names of quests 1 and 3 and the category of quest 4 are late. Quests 1 and 4 share one
    // late string, which turns out as Zeta in both places.
    m_store.quests[1] = Named(Lit(u"Wood"), Late(STR_LATE));
    m_store.quests[2] = Named(Lit(u"Wood"), Lit(u"Moss"));
    m_store.quests[3] = Named(Lit(u"Wood"), Late(STR_LATE_2));
    m_store.quests[4] = Named(Late(STR_LATE), Lit(u"Oak"));
    m_store.quests[5] = Named(Lit(u"Pine"), Lit(u"Fir"));
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u})
        Add(id);
    ASSERT_TRUE(Settle(3));
    const std::string before = Outline(m_list);
    // Names not yet decoded are empty and sort ahead of Moss. Only this part is searched for, so
    // the place of the group whose own name is missing is left open.
    EXPECT_NE(before.find("Cat Wood: , , Moss"), std::string::npos) << before;
    // Once the texts arrive, the entries of Wood change order, and quest 4's group, now named
    // Zeta, moves behind Wood.
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(Outline(m_list), "Cat Pine: Fir | Cat Wood: Aardvark, Moss, Zeta | Cat Zeta: Oak");
}

// The parent must hear the loss of the old entry (6) before the choice of the new one (7), once
// each. The first click has nothing to lose and so gives a 7 alone.
TEST_F(QuestListTest, PressingAnEntryOfAnotherGroupTellsOneLossAndOneChoice) {
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Hill", u"Beta");
    AddQuest(3, u"Wood", u"Gamma");
    for (uint32_t id : {1u, 2u, 3u})
        Add(id);
    ASSERT_TRUE(Settle());
    Click(Entry(m_list, QuestTag{QUEST_TYPE_CHALLENGE, 1}));
    EXPECT_EQ(s_notes, (std::vector<std::string>{"7 0/1"}));
    s_notes.clear();
    Click(Entry(m_list, QuestTag{QUEST_TYPE_CHALLENGE, 2}));
    EXPECT_EQ(s_notes, (std::vector<std::string>{"6 0/1", "7 0/2"}));
    s_notes.clear();
    Click(Entry(m_list, QuestTag{QUEST_TYPE_CHALLENGE, 3}));
    EXPECT_EQ(s_notes, (std::vector<std::string>{"6 0/2", "7 0/3"}));
    s_notes.clear();
    // Quests 3 and 1 are both in Wood, so here the change stays inside one group, unlike the two
    // clicks before it.
    Click(Entry(m_list, QuestTag{QUEST_TYPE_CHALLENGE, 1}));
    EXPECT_EQ(s_notes, (std::vector<std::string>{"6 0/3", "7 0/1"})) << "within one group too";
    const QuestTag selected = Selected(m_list);
    EXPECT_TRUE(QuestTagEqual(selected, (QuestTag{QUEST_TYPE_CHALLENGE, 1})));
    EXPECT_EQ(GmOwnerSeamCallGet(GmOwnerSeamCallCount() - 1), std::string("GmCtlSelection.71 1"));
}

TEST_F(QuestListTest, RemovingTheSelectedChallengeClearsTheSelectionAndTheLastOneItsGroup) {
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Hill", u"Beta");
    AddQuest(3, u"Hill", u"Gamma");
    for (uint32_t id : {1u, 2u, 3u})
        Add(id);
    Send(QUEST_MSG_SELECT, QuestTag{QUEST_TYPE_CHALLENGE, 2});
    // Drops the note of the selection itself, so what follows comes from the removal.
    s_notes.clear();
    // Removing the selected quest reports its loss and no new choice: the selection becomes empty
    // and does not jump to Gamma, which is still in the group.
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 2});
    EXPECT_EQ(s_notes, (std::vector<std::string>{"6 0/2"}));
    EXPECT_EQ(Selected(m_list).questType, QUEST_TYPE_NONE);
    EXPECT_EQ(Shown(), "Cat Hill: Gamma | Cat Wood: Alpha");
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 3});
    EXPECT_EQ(Shown(), "Cat Wood: Alpha") << "the group went with its last challenge";
    s_notes.clear();
    // Challenge 9 was never added; removing it must neither change the list nor notify the parent.
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 9});
    EXPECT_EQ(Shown(), "Cat Wood: Alpha");
    EXPECT_TRUE(s_notes.empty());
}

TEST_F(QuestListTest, AClosedGroupStaysClosedAcrossListsAndANewGroupStartsOpen) {
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Hill", u"Beta");
    Add(1);
    ASSERT_TRUE(Settle());
    // A group's child 0 is its header and child 1 the part that is hidden on closing; the header's
    // child 0 is the expand button.
    const uint32_t header = FrameGetChild(GroupOf(1), 0);
    Click(FrameGetChild(header, 0)); // the expand button
    uint32_t open = 1;
    // Message 70 reports the open state through its result. The variable starts at 1, so reading 0
    // proves that the header wrote it.
    FrameSendMessage(header, 70, nullptr, &open);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(GroupOf(1), 1)));

    // Destroying the list takes its frames along, so the closed state found below must have been
    // kept outside them.
    FrameDestroy(m_list);
    Open();
    Add(1);
    Add(2);
    ASSERT_TRUE(Settle());
    FrameSendMessage(FrameGetChild(GroupOf(1), 0), 70, nullptr, &open);
    EXPECT_EQ(open, 0u) << "the reopened list shows the group closed";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(GroupOf(1), 1)));
    // Hill was not in the first list, so it has no kept state and starts open. The variable still
    // holds 0 from Wood, so the 1 is newly written.
    FrameSendMessage(FrameGetChild(GroupOf(2), 0), 70, nullptr, &open);
    EXPECT_EQ(open, 1u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(GroupOf(2), 1)));
}

TEST_F(QuestListTest, CollidingAndReservedHashesGetGroupsOfTheirOwn) {
    // Wood and Hill are made to collide on 77, and Vale and Fen to land on the keys 1 and 0.
    // Comparing as u16string matches the text itself and not the pointer.
    QuestListSetHashForTests([](const char16_t* text) -> uint32_t {
        const std::u16string coded = text;
        if (coded == Lit(u"Wood") || coded == Lit(u"Hill"))
            return 77;
        if (coded == Lit(u"Vale"))
            return 1;
        return coded == Lit(u"Fen") ? 0 : 5;
    });
    AddQuest(1, u"Wood", u"Alpha");
    AddQuest(2, u"Hill", u"Beta");
    AddQuest(3, u"Vale", u"Gamma");
    AddQuest(4, u"Fen", u"Delta");
    AddQuest(5, u"Wood", u"Epsilon");
    AddQuest(6, u"Moor", u"Zeta", QUEST_FLAG_GROUP_20);
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u})
        Add(id);
    // Colliding categories stay apart, the second Wood quest finds the first one's group, and Vale
    // and Fen get groups of their own instead of joining another one.
    EXPECT_EQ(Shown(), "Primary: Zeta | Cat Fen: Delta | Cat Hill: Beta | Cat Vale: Gamma | Cat Wood: Alpha, Epsilon");
    // The frame code is the group's key. Wood came first and keeps 77; Hill finds it taken and
    // moves on to 78.
    EXPECT_EQ(FrameGetCode(GroupOf(1)), 77);
    EXPECT_EQ(FrameGetCode(GroupOf(2)), 78);
    // A key freed in the chain does not split a category that moved on.
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 1});
    // With Alpha and Epsilon gone, Wood's group goes and key 77 is free. Eta's category hashes to
    // 77 as well, and a search that stopped at the free key would open a second Hill group beside
    // the one at 78.
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 5});
    AddQuest(7, u"Hill", u"Eta");
    Add(7);
    EXPECT_EQ(Shown(), "Primary: Zeta | Cat Fen: Delta | Cat Hill: Beta, Eta | Cat Vale: Gamma");
}

TEST_F(QuestListTest, TheServersIdsTheListCannotHoldAreLoggedAndLeftOut) {
    LogCapture log;
    // This id is in the store with a category and a name, so it is refused for its size and not
    // for missing data.
    AddQuest(0x7FFFFFFF, u"Wood", u"Far");
    AddQuest(3, u"Wood", u"Near");
    Add(0x7FFFFFFF);
    Add(12); // never sent
    // A good quest after the two refused ones shows that the list goes on working.
    Add(3);
    Send(QUEST_MSG_REMOVE, QuestTag{QUEST_TYPE_CHALLENGE, 0xFFFFFFFE});
    EXPECT_EQ(Shown(), "Cat Wood: Near");
    // Gives the list a selection to keep, so the refused one below can be seen to leave it alone.
    Send(QUEST_MSG_SELECT, QuestTag{QUEST_TYPE_CHALLENGE, 3});
    s_notes.clear();
    Send(QUEST_MSG_SELECT, QuestTag{QUEST_TYPE_CHALLENGE, 12});
    EXPECT_TRUE(s_notes.empty()) << "a selection of a quest without a group changes nothing";
    EXPECT_TRUE(QuestTagEqual(Selected(m_list), (QuestTag{QUEST_TYPE_CHALLENGE, 3})));
    // Joined into one text so that the checks do not depend on the number or order of the logged
    // lines.
    std::string lines;
    for (const std::string& line : g_logged)
        lines += line + "\n";
    EXPECT_NE(lines.find("2147483647 is past"), std::string::npos) << lines;
    EXPECT_NE(lines.find("groupFrame"), std::string::npos) << lines;
}

// Bad ids from the server are logged and skipped, but a wrong tag from the program's own code
// stops it. EXPECT_DEATH runs each statement in a child process, so the fixture's frames here are
// not affected.
TEST_F(QuestListTest, OurOwnWrongTagsAreAssertions) {
    EXPECT_DEATH(Send(QUEST_MSG_ADD, QuestTag{7, 0}), "questTag.questType");
    // The entry proc takes challenges only; handing it the mission's tag must fail while the frame
    // is being created.
    EXPECT_DEATH(FrameCreate(m_parent, 0, 9, QuestChallengeEntryProc, (void*)&QUEST_TAG_MISSION, nullptr),
                 "QUEST_TYPE_CHALLENGE == questTag.questType");
    // The same id that the list refused with a log line above. Asked for directly, its item code
    // is an assertion, so the list has to turn such an id away before it gets this far.
    EXPECT_DEATH(QuestTagGetItemCode(QuestTag{QUEST_TYPE_CHALLENGE, 0x7FFFFFFF}), "ITEM_CODE_CHALLENGE_TERM");
}

} // namespace QuestListTestLocal
