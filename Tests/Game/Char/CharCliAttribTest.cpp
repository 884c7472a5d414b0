// The attribute store: pending changes and their sequences, the server's values with
// the pending changes on top, the listed attributes of an agent's professions, and the
// server data the store refuses.
#include "Tests/Game/Char/CharCliTestSupport.h"

#include "Game/Char/CharData.h"
#include "Game/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cstring>

namespace CharCliAttribTestLocal {

// The tests use the ids on either side, 8 and 10, as other agents.
constexpr uint32_t kAgent = 9;

// The first four words of a sent record, which is all that requests 13 and 14 are compared by.
struct Sent {
    uint32_t id, agent, sequence, attribute;
    bool operator==(const Sent&) const = default;
};
// Globals, because the send observer is a plain function. SetUp empties them for each test.
std::vector<Sent> g_sent;
std::vector<std::vector<uint8_t>> g_sentBytes;

// A record shorter than four words gets 0 for the missing ones instead of being read past its end;
// the id needs at least 4 bytes. The full bytes are copied too, for request 15, which is far
// longer than a Sent.
void Observe(uint32_t bytes, const void* record) {
    const uint32_t* words = (const uint32_t*)record;
    g_sent.push_back({words[0], bytes >= 8 ? words[1] : 0, bytes >= 12 ? words[2] : 0, bytes >= 16 ? words[3] : 0});
    g_sentBytes.emplace_back((const uint8_t*)record, (const uint8_t*)record + bytes);
}

// The attributes of a profession in table order.
std::vector<uint32_t> AttribsOf(uint32_t profession) {
    std::vector<uint32_t> out;
    unsigned position = 0;
    for (unsigned a; (a = ConstAttribNextOfProfession(profession, &position)) < CHAR_ATTRIBS;)
        out.push_back(a);
    return out;
}
// Returns CHAR_ATTRIBS when nothing matches, so callers check the result before they use it as an
// id.
uint32_t FirstOf(uint32_t profession, bool primaryOnly) {
    for (uint32_t a : AttribsOf(profession))
        if ((ConstAttribIsPrimary(a) != 0) == primaryOnly)
            return a;
    return CHAR_ATTRIBS;
}

class CharCliAttribTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so this one has to stop by
        // itself.
        if (HasFatalFailure())
            return;
        ConstSkillInitSortIndexes();
        // Made after the base SetUp and released before the base TearDown, so the recorder lives
        // only while the base fixture is up.
        m_attribs = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{
            {UI_MSG_ATTRIB_UNLISTED, 2},
            {UI_MSG_ATTRIB_POINTS, 2},
            {UI_MSG_ATTRIB_TOTAL, 2},
            {UI_MSG_ATTRIB_CHANGED, 1},
        });
        g_sent.clear();
        g_sentBytes.clear();
        CharCliSetSendObserver(Observe);
        // Profession 1 primary, 2 secondary; the agent is not the controlled one, so
        // every chapter is open to it.
        CharCliProfessionSet(kAgent, 1, 2, 0);
        m_attr = FirstOf(1, false);
        ASSERT_LT(m_attr, CHAR_ATTRIBS);
    }
    void TearDown() override {
        m_attribs.reset();
        CharCliTest::TearDown();
    }
    std::vector<UiMsgRecord>& Ui() { return m_attribs->Messages(); }
    // The free points of each 0x1000002E since the last call.
    std::vector<uint32_t> PointsMessages() {
        // Empties the whole record, messages of other kinds included. Tests also call it just to
        // drop what the preparation produced.
        std::vector<uint32_t> out;
        for (const UiMsgRecord& m : Ui())
            if (m.id == UI_MSG_ATTRIB_POINTS)
                out.push_back(m.words[1]);
        Ui().clear();
        return out;
    }
    // index is the cursor that AttribListNext moves on; null ends the walk.
    static std::vector<uint32_t> List(uint32_t agent) {
        std::vector<uint32_t> out;
        uint32_t index = 0;
        while (const CharCliAttrib* record = AttribListNext(agent, &index))
            out.push_back(record->id);
        return out;
    }
    // Returns a copy, so a record taken before a change can be compared with the one after it. The
    // agent must have an attribute state, since the pointer isn't checked.
    static CharCliAttrib Rec(uint32_t attribute) { return *CharCliAttribGet(kAgent, attribute); }

    std::unique_ptr<UiMsgRecorder> m_attribs;
    uint32_t m_attr = 0;
};

// Ranks 1 and 2 cost 1 and 2 points, so the free points go 20, 19, 17. Acknowledging sequence 0
// undoes the first raise: base 2 becomes 1 and the free points 18.
TEST_F(CharCliAttribTest, RaisesUseFreshSequencesAndAnAcknowledgedOneIsReusedFirst) {
    AttribStateCreate(kAgent, 20, 30);
    AttribSet(kAgent, m_attr, 0, 0);
    AttribRaise(kAgent, m_attr);
    AttribRaise(kAgent, m_attr);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{14, kAgent, 0, m_attr}, {14, kAgent, 1, m_attr}}));
    EXPECT_EQ(Rec(m_attr).baseValue, 2u);
    EXPECT_EQ(Rec(m_attr).cost, CharDataAttribPointsForLevel(2));
    EXPECT_EQ(Rec(m_attr).nextCost, CharDataAttribPointsForNextLevel(2));
    EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), 20 - 1 - 2u);

    // The acknowledgement undoes the oldest change (the server's values follow).
    AttribAck(kAgent, 0);
    EXPECT_EQ(Rec(m_attr).baseValue, 1u);
    EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), 20 - 2u);
    g_sent.clear();
    AttribRaise(kAgent, m_attr);
    AttribLower(kAgent, m_attr);
    // Sequence 1 is still pending. The raise therefore takes the released 0, and the lower,
    // finding none released, gets the fresh 2.
    EXPECT_EQ(g_sent, (std::vector<Sent>{{14, kAgent, 0, m_attr}, {13, kAgent, 2, m_attr}}));
}

// The two raises take the free points from 10 to 9 and 7. The set gives back 1 and then 2, hence
// the messages 8 and 10, and only then writes its own base 4 and value 6. Nothing of the raises
// remains on top.
TEST_F(CharCliAttribTest, AFullSetUndoesEveryPendingChangeFirst) {
    AttribStateCreate(kAgent, 10, 30);
    AttribSet(kAgent, m_attr, 0, 0);
    AttribRaise(kAgent, m_attr);
    AttribRaise(kAgent, m_attr);
    PointsMessages();
    const uint32_t ids[] = {m_attr}, bases[] = {4}, values[] = {6};
    AttribSetAll(kAgent, 1, ids, bases, values);
    EXPECT_EQ(PointsMessages(), (std::vector<uint32_t>{8, 10}))
        << "oldest first, back to the points before the changes";
    EXPECT_EQ(Rec(m_attr).baseValue, 4u);
    EXPECT_EQ(Rec(m_attr).value, 6u);
    // Both sequences were released: the next raise takes the last released.
    AttribRaise(kAgent, m_attr);
    // Sequence 0 was released first and 1 after it, so 1 is handed out next.
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent.back().sequence, 1u);
}

// Unlike the full set, a set of one attribute keeps the pending changes. The server's base 3 and
// value 5 each get the pending raise added, giving 4 and 6, and the cost follows the resulting
// base.
TEST_F(CharCliAttribTest, PendingChangesApplyOnTopOfTheServersValues) {
    AttribStateCreate(kAgent, 10, 30);
    AttribSet(kAgent, m_attr, 1, 1);
    AttribRaise(kAgent, m_attr);
    AttribSet(kAgent, m_attr, 3, 5);
    EXPECT_EQ(Rec(m_attr).baseValue, 4u);
    EXPECT_EQ(Rec(m_attr).value, 6u);
    EXPECT_EQ(Rec(m_attr).cost, CharDataAttribPointsForLevel(4));
}

TEST_F(CharCliAttribTest, FreePointsFromTheServerGetThePendingDeltasClamped) {
    AttribStateCreate(kAgent, 10, 30);
    AttribSet(kAgent, m_attr, 0, 0);
    AttribRaise(kAgent, m_attr); // -1
    AttribRaise(kAgent, m_attr); // -2
    PointsMessages();
    // The changes are applied again to the new value: the first takes 1 of the 2 points, and the
    // second wants 2 but finds only 1.
    AttribSetPointsAvail(kAgent, 2);
    EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), 0u) << "2 - 1 - 2 clamps at 0";
    EXPECT_EQ(PointsMessages(), std::vector<uint32_t>{2}) << "the message carries the value received";
    // The clamp stays in the change: undoing it gives back only what it took.
    AttribAck(kAgent, 0);
    AttribAck(kAgent, 1);
    // Each undo returns 1 point. Had the second change kept its full 2, the agent would end with 3
    // points, more than the server gave.
    EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), 2u);
}

// Rank 4 costs 4 points and only 3 are free, so the raise does nothing at all: no request, no
// message and no change of rank.
TEST_F(CharCliAttribTest, RaisingNeedsTheNextCostInFreePoints) {
    AttribStateCreate(kAgent, 3, 30);
    AttribSet(kAgent, m_attr, 3, 3);
    ASSERT_EQ(Rec(m_attr).nextCost, 4u);
    Ui().clear();
    AttribRaise(kAgent, m_attr);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(Ui().empty());
    EXPECT_EQ(Rec(m_attr).baseValue, 3u);
    // An attribute at rank 0 cannot be lowered; at rank 12 not raised.
    AttribSet(kAgent, m_attr, 0, 0);
    AttribLower(kAgent, m_attr);
    // With 200 points free, only the rank limit can be what stops the raise at 12.
    AttribSetPointsAvail(kAgent, 200);
    AttribSet(kAgent, m_attr, 12, 12);
    AttribRaise(kAgent, m_attr);
    EXPECT_TRUE(g_sent.empty());
}

// The agent may raise every attribute of its primary profession and those of its secondary that
// aren't primary-only. Profession 3 is neither of the two, so its attribute has no next cost even
// though the server gave it a rank.
TEST_F(CharCliAttribTest, CostsOnlyForAttributesTheAgentMayRaise) {
    AttribStateCreate(kAgent, 50, 50);
    const uint32_t primaryOnly1 = FirstOf(1, true);
    const uint32_t other = FirstOf(3, false);
    ASSERT_LT(primaryOnly1, CHAR_ATTRIBS);
    ASSERT_LT(other, CHAR_ATTRIBS);
    struct Case {
        uint32_t attribute;
        bool raisable;
    } cases[] = {{m_attr, true}, {primaryOnly1, true}, {FirstOf(2, false), true}, {other, false}};
    for (const Case& c : cases) {
        // Each attribute gets the same low rank, so a missing next cost can't come from the rank
        // limit.
        AttribSet(kAgent, c.attribute, 1, 1);
        EXPECT_EQ(Rec(c.attribute).nextCost != CHAR_ATTRIB_NO_LEVEL, c.raisable) << c.attribute;
    }
}

TEST_F(CharCliAttribTest, TheListFollowsTheProfessions) {
    AttribStateCreate(kAgent, 0, 0);
    AttribRefresh(kAgent);
    std::vector<uint32_t> expected;
    for (uint32_t a : AttribsOf(1))
        expected.push_back(a);
    for (uint32_t a : AttribsOf(2))
        if (!ConstAttribIsPrimary(a))
            expected.push_back(a);
    // The list is walked in ascending id order, while the lines above gather one profession after
    // the other.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(List(kAgent), expected) << "the secondary's primary-only attribute is never listed";

    // Profession 2 is lost: its attribute with points stays until its points are gone.
    const uint32_t secondaryAttr = FirstOf(2, false);
    // Rank 2 is what keeps the attribute listed when profession 3 replaces 2 and the list is
    // refreshed. Setting it to 0 then removes it without another refresh.
    AttribSet(kAgent, secondaryAttr, 2, 2);
    CharCliProfessionSet(kAgent, 1, 3, 0);
    Ui().clear();
    AttribRefresh(kAgent);
    std::vector<uint32_t> list = List(kAgent);
    EXPECT_NE(std::find(list.begin(), list.end(), secondaryAttr), list.end());
    AttribSet(kAgent, secondaryAttr, 0, 0);
    list = List(kAgent);
    EXPECT_EQ(std::find(list.begin(), list.end(), secondaryAttr), list.end());
    bool unlisted = false;
    // The views learn of the removal from a message that names both the agent and the attribute.
    for (const UiMsgRecord& m : Ui())
        unlisted |= m.id == UI_MSG_ATTRIB_UNLISTED && m.words[0] == kAgent && m.words[1] == secondaryAttr;
    EXPECT_TRUE(unlisted);
}

TEST_F(CharCliAttribTest, TheControlledCharactersChaptersLimitItsList) {
    // A controlled character whose profession 1's chapter is not open gets no
    // attributes of it added.
    SetPlayer(4);
    // Ties the agent to player 4, the local player, which is what makes it the controlled
    // character.
    CharCliPlayerInfo(4, kAgent, 0, 0, 0, u"Me");
    if (CharCliAgentGetControlled() != kAgent)
        GTEST_SKIP() << "no controlled character in this fixture";
    MissionStandInTable table = {};
    table.playerId = 4;
    table.map = 2;
    // No chapter is open in either field, so the secondary profession adds nothing either and the
    // whole list stays empty.
    table.chapterAccess = 0;
    table.chapterAccessUnion = 0;
    MissionStandInSet(table);
    AttribStateCreate(kAgent, 0, 0);
    AttribRefresh(kAgent);
    EXPECT_TRUE(List(kAgent).empty());
}

// Server data the store refuses: logged, and the state stays as it was.
TEST_F(CharCliAttribTest, RefusedServerDataChangesNothing) {
    // log is a piece of the text that the refusal has to write. run gets the fixture's attribute
    // as an argument, because a plain function can't reach the fixture.
    struct Case {
        const char* what;
        void (*run)(uint32_t attr);
        const char* log;
    };
    // In the case of 58 with attribute 51 the first entry is valid. The record of that attribute
    // still has to stay as it was, so the whole list must be checked before any of it is applied.
    const Case cases[] = {
        {"ack without a pending change", [](uint32_t) { AttribAck(kAgent, 0); }, "nothing pending"},
        {"second create", [](uint32_t) { AttribStateCreate(kAgent, 99, 99); }, "!attribState"},
        {"59 with attribute 51", [](uint32_t) { AttribSet(kAgent, 51, 1, 1); }, "no such attribute"},
        {"59 with base 13", [](uint32_t a) { AttribSet(kAgent, a, 13, 13); }, "rank past 12"},
        {"58 with attribute 51",
         [](uint32_t a) {
             const uint32_t ids[] = {a, 51}, bases[] = {1, 1}, values[] = {1, 1};
             AttribSetAll(kAgent, 2, ids, bases, values);
         },
         "no such attribute"},
        {"58 with base 13",
         [](uint32_t a) {
             const uint32_t ids[] = {a}, bases[] = {13}, values[] = {13};
             AttribSetAll(kAgent, 1, ids, bases, values);
         },
         "rank past 12"},
        {"another agent", [](uint32_t a) { AttribSet(kAgent + 1, a, 1, 1); }, "attribState"},
        {"another agent's points", [](uint32_t) { AttribSetPointsAvail(kAgent + 1, 1); }, "attribState"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new state, so nothing a former case left behind can hide a
        // change.
        AttribStateRemove(kAgent);
        AttribStateCreate(kAgent, 10, 30);
        AttribSet(kAgent, m_attr, 2, 3);
        // A pending raise lets the other cases show that a refused message doesn't undo it either.
        // The first case needs a state with nothing pending.
        if (std::string(c.what) != "ack without a pending change")
            AttribRaise(kAgent, m_attr);
        const CharCliAttrib before = Rec(m_attr);
        const std::vector<uint32_t> listBefore = List(kAgent);
        const uint32_t points = CharCliAttribGetPointsAvailable(kAgent);
        // Drops the messages and log lines of the preparation, so what is found afterwards comes
        // from the refused call.
        Ui().clear();
        g_logged.clear();
        c.run(m_attr);
        EXPECT_TRUE(Logged(c.log)) << c.what;
        EXPECT_EQ(memcmp(&before, CharCliAttribGet(kAgent, m_attr), sizeof before), 0) << c.what;
        EXPECT_EQ(List(kAgent), listBefore) << c.what;
        EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), points) << c.what;
        // The second create brings 99 points, so a total of 30 shows that the existing state
        // wasn't replaced.
        EXPECT_EQ(AttribGetPointsTotal(kAgent), 30u) << c.what;
        EXPECT_TRUE(Ui().empty()) << c.what;
    }
}

// The raises cost 1 and 2 points and leave 7 of 10. Acknowledging sequence 1 logs the mismatch but
// still undoes the oldest change, sequence 0: its 1 point comes back, which makes 8, and the base
// drops from 2 to 1.
TEST_F(CharCliAttribTest, AnOutOfOrderAcknowledgementStillUndoesTheOldest) {
    AttribStateCreate(kAgent, 10, 30);
    AttribSet(kAgent, m_attr, 0, 0);
    AttribRaise(kAgent, m_attr);
    AttribRaise(kAgent, m_attr);
    g_logged.clear();
    AttribAck(kAgent, 1);
    EXPECT_TRUE(Logged("mod->sequence == sequence"));
    EXPECT_EQ(Rec(m_attr).baseValue, 1u);
    EXPECT_EQ(CharCliAttribGetPointsAvailable(kAgent), 10 - 2u) << "the first raise's point came back";
    g_sent.clear();
    AttribRaise(kAgent, m_attr);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].sequence, 0u) << "the released sequence is the oldest change's";
}

TEST_F(CharCliAttribTest, TotalPointsAndRemoval) {
    AttribStateCreate(kAgent, 1, 2);
    AttribSetPointsTotal(kAgent, 40);
    EXPECT_EQ(AttribGetPointsTotal(kAgent), 40u);
    ASSERT_FALSE(Ui().empty());
    EXPECT_EQ(Ui().back(), (UiMsgRecord{UI_MSG_ATTRIB_TOTAL, {kAgent, 40, 0, 0}}));
    // States on both sides of the agent's id show that removing the middle one leaves its
    // neighbours in place. CharCliReset then drops what is left.
    AttribStateCreate(kAgent - 1, 0, 0);
    AttribStateCreate(kAgent + 1, 0, 0);
    AttribStateRemove(kAgent);
    EXPECT_EQ(CharCliAttribGet(kAgent, m_attr), nullptr);
    EXPECT_NE(CharCliAttribGet(kAgent - 1, m_attr), nullptr);
    EXPECT_NE(CharCliAttribGet(kAgent + 1, m_attr), nullptr);
    CharCliReset();
    EXPECT_EQ(CharCliAttribGet(kAgent + 1, m_attr), nullptr);
}

// The record is the id, the agent and two lists. Each list is a count followed by 16 slots, 17
// words, whatever the number in use, so the second count is at word 2 + 17 = 19.
TEST_F(CharCliAttribTest, RequestFifteenCarriesBothListsAsGiven) {
    AttribStateCreate(kAgent, 0, 0);
    const uint32_t ids[] = {3, 4}, values[] = {7, 8};
    AttribRequestSet(kAgent, 2, ids, values);
    ASSERT_EQ(g_sentBytes.size(), 1u);
    // The observer keeps raw bytes, so they are copied into words before they are compared.
    std::vector<uint32_t> words(g_sentBytes[0].size() / 4);
    memcpy(words.data(), g_sentBytes[0].data(), words.size() * 4);
    ASSERT_EQ(words.size(), 2u + 17 + 17);
    EXPECT_EQ(words[0], 15u);
    EXPECT_EQ(words[1], kAgent);
    EXPECT_EQ(words[2], 2u);
    EXPECT_EQ(words[3], 3u);
    EXPECT_EQ(words[4], 4u);
    EXPECT_EQ(words[19], 2u);
    EXPECT_EQ(words[20], 7u);
    EXPECT_EQ(words[21], 8u);
}

} // namespace CharCliAttribTestLocal
