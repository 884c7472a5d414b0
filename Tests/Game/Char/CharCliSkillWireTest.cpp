// The skill, effect, agent-event and value-change rows as the server's bytes: one stream
// of every row with good and refused values, decoded by the message layer and handed to
// the stores. The same stream is the fuzz target's seed for these rows.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Char/CharCliSkillUiText.h"

#include "Fuzz/FuzzSession.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Net/Cli/GcCli.h"
#include "Tests/Peers/GamePeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CharCliSkillWireTestLocal {

using CharCliSkillUiTextLocal::CharCliSkillUiText;
using GamePeer::Msg;
using GamePeer::U32;
using Lines = std::vector<std::string>;

// Builds server messages from peer fields, encodes them to wire bytes and feeds them through a
// game connection, then checks what the skill, buff and event stores, the agent views and the log
// hold afterwards. Stream lists the rows, Payload joins their encodings, and the fixture's Receive
// decodes them into the character context that CharCliTest set up. The commands must be registered
// before anything is received. Two tests also compare their bytes, behind one leading zero byte,
// with stored seed files, so a change to the rows or the encoding needs those files written anew.
PeerField Count(uint32_t n) {
    PeerField count;
    count.w[0] = n;
    return count;
}
// Lays each word out as four bytes, lowest first: 10 becomes 0A 00 00 00 and 0xFFFF becomes FF FF
// 00 00.
PeerField Words(std::vector<uint32_t> words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}
PeerField Real(float v) {
    return CharTestF32(v);
}

// Agent 10 holds the bar, agent 7 carries buffs agent 5 maintains.
std::vector<PeerMsg> Stream() {
    // The order matters, since later rows work on what earlier ones left. Skill 300 gets 3 copies
    // from 219 and loses them to 221; skill 301 gets 2 from 220, and 213 trades one for skill 302.
    // Buff 52 starts at 8 seconds with 65, and 66 makes it 10. Refused rows sit between good ones,
    // so the good rows after them also show that a refusal does not stop the stream. Changing a
    // row changes the stored seed as well as the expectations below.
    return {
        Msg(217, {U32(10), Count(3), Words({10, 11, 12}), Count(3), Words({0, 0, 0}), U32(1)}),
        Msg(217, {U32(10), Count(3), Words({11, 10, 12}), Count(1), Words({0}), U32(0)}),
        Msg(206, {U32(10), U32(25)}),
        Msg(207, {U32(10)}),
        Msg(209, {U32(10), U32(11), U32(0)}),
        Msg(209, {U32(10), U32(0), U32(0)}),
        Msg(208, {U32(10), U32(10), U32(0), U32(40)}),
        Msg(99, {U32(10), U32(1), U32(1)}),
        Msg(99, {U32(10), U32(40), U32(1)}),
        Msg(100, {U32(10), U32(5)}),
        Msg(103, {U32(10), U32(10), U32(0)}),
        Msg(103, {U32(10), U32(10), U32(9)}),
        Msg(104, {U32(10)}),
        Msg(210, {Count(2), Words({3, 0})}),
        Msg(218, {Count(2), Words({0xFFFF, 1})}),
        Msg(219, {U32(300), U32(3)}),
        Msg(220, {U32(301), U32(2)}),
        Msg(221, {U32(300)}),
        Msg(213, {U32(302), U32(301), U32(1)}),
        Msg(219, {U32(3433), U32(1)}),
        Msg(216, {U32(10), U32(2), U32(12), U32(1)}),
        Msg(216, {U32(10), U32(8), U32(12), U32(0)}),
        Msg(227, {U32(10), U32(12), U32(1)}),
        Msg(225, {U32(10), U32(12), U32(1)}),
        Msg(226, {U32(10), U32(12), U32(1)}),
        Msg(228, {U32(10), U32(10), U32(0), U32(12)}),
        Msg(229, {U32(10), U32(10), U32(0)}),
        Msg(230, {U32(10), U32(11), U32(0)}),
        Msg(231, {U32(10), U32(11), U32(0), U32(20), Real(4.5f)}),
        Msg(231, {U32(10), U32(11), U32(0), U32(20), Real(NAN)}),
        Msg(62, {U32(7), U32(5), U32(300), U32(1), U32(50)}),
        Msg(62, {U32(8), U32(5), U32(301), U32(1), U32(50)}),
        Msg(64, {U32(7), U32(5), U32(300), U32(1), U32(51)}),
        Msg(65, {U32(7), U32(301), U32(2), U32(52), Real(8.0f)}),
        Msg(66, {U32(7), U32(3), U32(52), Real(10.0f)}),
        Msg(66, {U32(7), U32(3), U32(51), Real(1.0f)}),
        Msg(63, {U32(5), U32(50)}),
        Msg(67, {U32(7), U32(51)}),
        Msg(67, {U32(7), U32(51)}),
        Msg(158, {U32(23), U32(10), U32(7)}),
        Msg(158, {U32(22), U32(10), U32(1)}),
        Msg(159, {U32(4), U32(10), U32(11), U32(0)}),
        Msg(159, {U32(14), U32(10), U32(5), U32(9)}),
        Msg(158, {U32(10), U32(10), U32(3)}),
        Msg(161, {U32(17), U32(10), Real(0.5f)}),
        Msg(162, {U32(55), U32(10), U32(11), Real(-0.25f)}),
        Msg(161, {U32(33), U32(10), Real(NAN)}),
        Msg(158, {U32(100), U32(10), U32(1)}),
    };
}

std::vector<uint8_t> Payload() {
    std::vector<uint8_t> payload;
    for (const PeerMsg& m : Stream()) {
        const PeerBytes wire = GamePeer::Encode(m);
        // An empty encoding would drop its row from the stream unnoticed. The check is not fatal,
        // so each failing row is named by its id.
        EXPECT_FALSE(wire.empty()) << m.id;
        payload.insert(payload.end(), wire.begin(), wire.end());
    }
    return payload;
}

class CharCliSkillWireTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before building on a half-made client.
        if (HasFatalFailure())
            return;
        GcGameCmdRegister();
        m_ui = std::make_unique<CharCliSkillUiText>();
    }
    void TearDown() override {
        // The connection goes first, while the commands are still registered. It is null when the
        // test received nothing or SetUp stopped early.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        // The listener has to go before the base TearDown takes the frame system down.
        m_ui.reset();
        GcGameCmdUnregister();
        CharCliTest::TearDown();
    }
    // Each call opens a new connection, but the stores live in the character context and carry
    // over from one call to the next. The payload is a copy because Open gets a pointer to it; its
    // data and size are read after Open returns.
    bool Receive(std::vector<uint8_t> payload) {
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context) != 0;
    }
    // Returns a copy of key k, which must lie within the hotKey array. An agent without a bar
    // fails the test and yields a default key, so a comparison with 0 may still pass beside that
    // failure.
    static CharCliHotKey Key(uint32_t agent, uint32_t k) {
        for (CharCliSkillBar* bar : Ctx()->skillStore.bars)
            if (bar->agent == agent)
                return bar->hotKey[k];
        ADD_FAILURE() << "no bar for " << agent;
        return {};
    }

    MsgConn* m_conn = nullptr;
    // Handed to both Open and MsgConnReceive; as a member it outlives the connection, which
    // TearDown destroys.
    uint8_t m_context[8] = {};
    std::unique_ptr<CharCliSkillUiText> m_ui;
};

TEST_F(CharCliSkillWireTest, EveryRowReachesItsStoreAndRefusedValuesAreLogged) {
    ASSERT_TRUE(Receive(Payload()));
    // The rearranging 217 sent one copy for three skills: the others are first copies.
    EXPECT_EQ(Key(10, 0).skill, 11u);
    EXPECT_EQ(Key(10, 1).skill, 10u);
    EXPECT_EQ(Key(10, 2).skill, 12u);
    EXPECT_EQ(Key(10, 2).copy, 1u) << "216 replaced key 2";
    EXPECT_EQ(Key(10, 1).adrenaline, 0u) << "228 took what 208 gave";
    EXPECT_EQ(CharCliSkillGetRechargeLeft(10, 1), 0u) << "229 after 228";
    // 4.5 seconds from the first 231 come back as 4500 milliseconds; the field of 20 before it is
    // not the time left.
    EXPECT_EQ(CharCliSkillGetRechargeLeft(10, 0), 4500u) << "231 after 230; the NaN one refused";
    // The word sent by 100 replaces the earlier switches: 5 is binary 101, with no trace of the
    // one 99 turned on for key 1.
    EXPECT_EQ(Ctx()->skillStore.bars.Data()[0]->switchBits, 0x05u);
    // 227, 225 and 226 all name skill 12 copy 1, which 216 put on key 2; nothing may stay pending
    // after them.
    EXPECT_FALSE(CharCliSkillIsPending(10, 2));
    EXPECT_FALSE(CharCliSkillIsActive(10, 1));
    EXPECT_EQ(SkillGetCopies(300), 0u);
    EXPECT_EQ(SkillGetCopies(301), 1u) << "213 took one of its two copies";
    EXPECT_EQ(SkillGetCopies(302), 1u);
    EXPECT_TRUE(SkillInvTestUnlock(1));
    uint32_t index = 0;
    // 62 gave agent 5 buff 50, its second use of that id was refused, and 63 removed the buff, so
    // the list is empty.
    EXPECT_EQ(BuffSourceNext(5, &index), nullptr);
    // The index is the cursor of the walk and must restart at 0 for another agent.
    index = 0;
    const CharCliBuffTarget* timed = BuffTargetNext(7, &index);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->buff, 52u);
    EXPECT_EQ(timed->duration, 10.0f);
    // The cursor is not reset here, so null shows that buff 52 is the only one left: 51 went with
    // the first 67, and the second 67 is the refusal logged below.
    EXPECT_EQ(BuffTargetNext(7, &index), nullptr);
    EXPECT_EQ(Ctx()->eventSourceValue, 0u) << "taken by 161 on channel 17";
    // Each entry is matched as a part of any captured log line, so the order of the refusals is
    // not checked.
    for (const char* refused : {
             "SkillBarSetSwitch (agent 10, hotKey 40): hotKey < CHAR_SKILL_HOTKEYS",
             "SkillBarSetActive (agent 10, skill 10, copy 9): hotKeyIndex < arrsize(hotKeyState->hotKey)",
             "SkillBarUseAdrenaline (agent 10, skill 0, copy 0): asserting skill",
             "SkillAdd (agent 0, skill 3433): skill < SKILLS",
             "SkillBarSetHotKey (agent 10, hotKey 8): hotKey < arrsize(hotKeyState->hotKey)",
             "Pending skill 12 copy 1 not found",
             "SkillBarSetRecharge (agent 10, skill 11, copy 0): seconds is not a time",
             "BuffSourceAdd (agent 5, skill 301): BuffId exists on agent already",
             "BuffTargetExtendTimed (agent 7, buffId 51): !buffTarget->sourceAgent",
             "BuffTargetRemove (agent 7, buffId 51): BuffId is not on agent",
             "AgentEvent (event 14, agent 10, slot 5): sourceAgent < 5",
             "ValueChange (channel 33, agent 10): value is not finite",
         })
        EXPECT_TRUE(Logged(refused)) << refused;
    // Comes last because it removes the bar that the checks above read. It arrives on a new
    // connection and still finds the bar made over the first one.
    ASSERT_TRUE(Receive(GamePeer::Encode(Msg(247, {U32(10)}))));
    EXPECT_EQ(Ctx()->skillStore.bars.Count(), 0u);
}

// Copies the bits of the floats, as a plain assignment would convert them: 1.0f has to go out as
// 0x3F800000, not as 1.
PeerField Triple(float x, float y, float z) {
    PeerField f;
    memcpy(&f.w[0], &x, 4);
    memcpy(&f.w[1], &y, 4);
    memcpy(&f.w[2], &z, 4);
    return f;
}

// Messages 53 to 168 that hand their fields to the views reach the server-event entry of
// the view of their agent (character or gadget), or of none for 134 to 136 and 160.
TEST_F(CharCliSkillWireTest, AgentViewMessagesReachTheViewsServerEventEntry) {
    // Agent 5 is a character and agent 6 a gadget, so the same message sent to both shows which
    // kind of view it was routed to.
    AvCharCreate(5, CHAR_CLASS_MONSTER_BASE);
    AvGadgetCreate(6, 1);
    CharCliPlayerInfo(1, 5, 0, 0, 0, u"Me");
    SetPlayer(1);
    // The second message 91 is dropped only because agent 6 is not the controlled agent, so this
    // must hold first.
    ASSERT_EQ(CharCliAgentGetControlled(), 5u);
    std::vector<PeerField> m134 = {U32(1)};
    // The values differ from one another, so two swapped fields would show in the recorded line.
    for (uint32_t v : {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24})
        m134.push_back(U32(v));
    const PeerField here = CharTestPair(100, 200);
    std::vector<uint8_t> payload;
    for (const PeerMsg& m : {
             Msg(53, {U32(5), Real(1.5f), Real(2.5f)}),
             Msg(71, {U32(5), U32(3)}),
             Msg(91, {U32(5), U32(7), U32(8)}),
             Msg(91, {U32(6), U32(7), U32(8)}), // not the controlled agent
             Msg(134, m134),
             Msg(135, {U32(1)}),
             Msg(136, {U32(1), Triple(1, 2, 3), CharTestPair(4, 5)}),
             Msg(160, {here, U32(0), U32(1), U32(2), U32(3), U32(4)}),
             Msg(163, {U32(5), here, U32(0), Real(1.5f), U32(2), U32(3), U32(0)}),
             Msg(163, {U32(6), here, U32(0), Real(1.5f), U32(2), U32(3), U32(0)}),
             Msg(166, {U32(5), U32(1), U32(2)}),
             Msg(166, {U32(6), U32(1), U32(2)}),
             Msg(168, {U32(5), U32(0x5152)}),
         }) {
        const PeerBytes wire = GamePeer::Encode(m);
        payload.insert(payload.end(), wire.begin(), wire.end());
    }
    // Drops whatever was recorded before, so that the entries come from this payload alone.
    AvServerEventClear();
    AvServerEventSetRecording(true);
    ASSERT_TRUE(Receive(payload));
    Lines entry;
    // Get returns null past the last entry, which ends the loop. The lines are copied into strings
    // before the record is cleared.
    for (unsigned i = 0; const char* line = AvServerEventGet(i); ++i)
        entry.push_back(line);
    AvServerEventSetRecording(false);
    AvServerEventClear();
    // 13 messages went in, and the 91 for agent 6 leaves no entry.
    ASSERT_EQ(entry.size(), 12u);
    EXPECT_EQ(Lines(entry.begin(), entry.end() - 1),
              (Lines{
                  "AvCharOnMessage53(5, 1.5, 2.5)",
                  "AvCharOnMessage71(5, 3)",
                  "AvCharOnMessage91(5, 7, 8)",
                  "AvOnMessage134(1, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24)",
                  "AvOnMessage135(1)",
                  "AvOnMessage136(1, 1, 2, 3, 4, 5)",
                  "AvCharOnMessage160(100, 200, 0, 1, 2, 3, 4)",
                  "AvCharOnMessage163(5, 100, 200, 0, 1.5, 2, 3)",
                  "AvGadgetOnMessage163(6, 100, 200, 0, 1.5, 2, 3)",
                  "AvCharOnMessage166(5, 1, 2)",
                  "AvGadgetOnMessage166(6, 1, 2)",
              }));
    // The last entry quotes a file name, so only its start and its end are compared.
    EXPECT_EQ(entry.back().rfind("AvCharPlayFile(5, \"", 0), 0u) << entry.back();
    EXPECT_EQ(entry.back().substr(entry.back().size() - 4), ", 4)") << entry.back();
}

// Message 168 with file 0 names no sound file: it is dropped (logged once) and the same
// message with a file plays. The pair is a seed of the fuzz target, stored as the peer
// encodes it (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes it anew).
TEST_F(CharCliSkillWireTest, AnAgentSoundOfFileZeroIsDroppedAndTheNextOnePlays) {
    AvCharCreate(1, CHAR_CLASS_MONSTER_BASE);
    PeerBytes payload;
    // The file-zero message goes first, so the second one also shows that decoding carries on
    // after the drop.
    for (const PeerMsg& m : {Msg(168, {U32(1), U32(0)}), Msg(168, {U32(1), U32(4242)})}) {
        const PeerBytes wire = GamePeer::Encode(m);
        payload.insert(payload.end(), wire.begin(), wire.end());
    }
    AvServerEventClear();
    AvServerEventSetRecording(true);
    {
        // Collects assertions raised while receiving and reports each as a test failure, so
        // dropping the message must not assert.
        AssertCapture capture;
        EXPECT_TRUE(Receive(payload));
        for (const CapturedAssert& report : capture.Reports())
            ADD_FAILURE() << report.expression;
    }
    Lines entry;
    for (unsigned i = 0; const char* line = AvServerEventGet(i); ++i)
        entry.push_back(line);
    AvServerEventSetRecording(false);
    AvServerEventClear();
    ASSERT_EQ(entry.size(), 1u) << "the sound of file 4242 only";
    EXPECT_EQ(entry[0].rfind("AvCharPlayFile(1, \"", 0), 0u) << entry[0];

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string file = std::string(root) + "/Fuzz/corpus/CharCli/agent-sound-file-zero";
    std::vector<uint8_t> seed = {0};
    seed.insert(seed.end(), payload.begin(), payload.end());
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // whole file.
    if (getenv("QV_UPDATE_GOLDEN"))
        std::ofstream(file, std::ios::binary).write((const char*)seed.data(), (std::streamsize)seed.size());
    std::ifstream in(file, std::ios::binary);
    // A missing file reads as empty and fails, as the seed holds at least its leading byte.
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), seed);
}

// Needs no fixture, since it only encodes the rows and receives nothing.
TEST(CharCliSkillSeed, TheSkillSeedIsThePeersEncoding) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CharCli/skills-effects-events";
    std::vector<uint8_t> seed = {0};
    const std::vector<uint8_t> payload = Payload();
    seed.insert(seed.end(), payload.begin(), payload.end());
    // The block closes the output stream before the file is read back.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)seed.data(), (std::streamsize)seed.size());
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, seed);
}

} // namespace CharCliSkillWireTestLocal
