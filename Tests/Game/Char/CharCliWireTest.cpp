// The character module's rows on a game connection: the server's bytes, encoded by the
// test peer's own codec, decoded by the message layer into the module's records and
// handed to its handlers. Also the fuzz target's seed, made by the same encoder.
#include "Tests/Game/Char/CharCliTestSupport.h"
#include "Tests/Game/Char/CharCliAgentMsg.h"

#include "Fuzz/FuzzSession.h"
#include "Game/Net/Cli/GcCli.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// Feeds the character module the bytes a game server would send and checks the state they leave,
// then checks records going the other way. Receive encodes PeerMsg values through GamePeer, opens
// a connection over the joined bytes and hands them to MsgConnReceive; the tests then read Ctx()
// or the CharCli getters. The same encoder builds two seed streams, which are compared with files
// stored in the fuzz corpus. The module's rows must be registered before a connection receives,
// and the connection is destroyed before they are unregistered.
class CharCliWireTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before rows are registered on a half-built fixture.
        if (HasFatalFailure())
            return;
        GcGameCmdRegister();
    }
    void TearDown() override {
        // The connection goes first, while the rows are still registered; the rest is undone in
        // the reverse order of SetUp.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        GcGameCmdUnregister();
        CharCliTest::TearDown();
    }
    // Sends the messages as one stream; false when the connection refused it.
    bool Receive(const std::vector<PeerMsg>& messages) {
        std::vector<uint8_t> payload;
        for (const PeerMsg& m : messages) {
            const PeerBytes wire = GamePeer::Encode(m);
            // An empty encoding would drop the message from the stream and leave the test running
            // on less than it names.
            EXPECT_FALSE(wire.empty()) << m.id;
            payload.insert(payload.end(), wire.begin(), wire.end());
        }
        // Each call replaces the connection but leaves Ctx() alone, so a test can go on after a
        // refused stream and compare the state before and after it.
        if (m_conn)
            MsgConnDestroy(m_conn, false, 0);
        m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
        return MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context) != 0;
    }
    static std::u16string Units(size_t n) { return std::u16string(n, u'n'); }

    // Owned by the fixture: null until Receive or a test opens one, and destroyed in TearDown. A
    // test that sets it directly does not destroy it itself.
    MsgConn* m_conn = nullptr;
    uint8_t m_context[8] = {};
};

// Raw fields the peer encodes without checking them against the row's limits.
PeerField Count(uint32_t n) {
    // Sets the count word with no data behind it, so a test can pair it with Bytes and state a
    // count above the row's maximum.
    PeerField count;
    count.w[0] = n;
    return count;
}
PeerField Bytes(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}

// With the ending zero, 31 units fill 32 places; a name of 32 units leaves no place for the zero
// and the stream is refused.
TEST_F(CharCliWireTest, StringsOfMaximumLengthAreRefused) {
    ASSERT_TRUE(Receive({Msg(154, {U32(5), Text(Units(31))})}));
    EXPECT_EQ(Narrow(Ctx()->agentCharArray.Data()[5].name), std::string(31, 'n')) << "terminated after 31";
    EXPECT_FALSE(Receive({Msg(154, {U32(5), Text(Units(32))})}));
    EXPECT_EQ(StrLen(Ctx()->agentCharArray.Data()[5].name), 31u) << "the refused message changed nothing";
}

TEST_F(CharCliWireTest, CountedCompositesOfZeroAndAboveTheirMaximum) {
    // Two little-endian 4-byte words, 1 and 2, to match the count of 2. The index 3 sent with them
    // makes the array grow to 4 entries, 0 to 3.
    const std::vector<uint8_t> two = {1, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_TRUE(Receive({Msg(86, {U32(3), Count(2), Bytes(two)})}));
    ASSERT_EQ(Ctx()->npcClassArray.Count(), 4u);
    EXPECT_EQ(Ctx()->npcClassArray.Data()[3]->composites.Count(), 2u);
    // A count of zero is a valid message: it replaces the two stored composites with an empty list
    // instead of leaving them.
    ASSERT_TRUE(Receive({Msg(86, {U32(3), Count(0), Bytes({})})}));
    EXPECT_EQ(Ctx()->npcClassArray.Data()[3]->composites.Count(), 0u) << "a count alone";
    // Nine words of 4 bytes are 36 bytes, so the data is complete and the refusal comes from the
    // count itself.
    EXPECT_FALSE(Receive({Msg(86, {U32(3), Count(9), Bytes(std::vector<uint8_t>(36, 1))})}));
    EXPECT_EQ(Ctx()->npcClassArray.Data()[3]->composites.Count(), 0u);
}

// 0xFF and 0x80 both have the top bit of a byte set: sign extension would turn them into
// 0xFFFFFFFF and 0xFFFFFF80.
TEST_F(CharCliWireTest, ByteFieldsDecodeIntoZeroExtendedWords) {
    ASSERT_TRUE(Receive({Msg(88, {U32(4), U32(9), U32(0), U32(0xFF), U32(0), U32(0), Text(u"Eight")})}));
    EXPECT_EQ(CharCliPlayerGetInfo(4)->secondary, 0xFFu);
    ASSERT_TRUE(Receive({Msg(175, {U32(4), U32(0x80)})}));
    ASSERT_TRUE(Receive({Msg(176, {U32(0xFFFF), U32(4)})}));
    // The lookup by 0xFFFF needs both messages: 175 stores 0x80 for player 4, and 176 ties 0xFFFF
    // to that player.
    CharPlayerGroup group;
    ASSERT_TRUE(CharCliPlayerGetLeaderGroup(0xFFFF, &group));
    EXPECT_EQ(group.value, 0x80u);
}

// A limit is itself the first id out of range. The message layer accepts these ids, so the
// handlers have to drop them, and the stream must still be read to its end.
TEST_F(CharCliWireTest, IdsAtTheirLimitsAreLoggedAndChangeNothing) {
    ASSERT_TRUE(
        Receive({Msg(87, {U32(CHAR_PLAYER_ID_LIMIT), Text(u"Far")}),
                 Msg(88, {U32(CHAR_PLAYER_ID_LIMIT), U32(1), U32(0), U32(0), U32(0), U32(0), Text(u"Far")}),
                 Msg(88, {U32(1), U32(AGENT_ID_LIMIT), U32(0), U32(0), U32(0), U32(0), Text(u"Far")}),
                 Msg(153, {U32(AGENT_ID_LIMIT), U32(0x01000000)}), Msg(153, {U32(0xFFFFFFFF), U32(0x01000000)})}))
        << "the connection goes on";
    // Empty arrays show that the id is checked before an array grows to hold it.
    EXPECT_EQ(Ctx()->playerArray.Count(), 0u);
    EXPECT_EQ(Ctx()->agentCharArray.Count(), 0u);
    EXPECT_TRUE(Logged("out of range"));
}

// The seed every replay starts from: byte 0 (no splits), then the stream of a map's
// first messages.
std::vector<uint8_t> Seed() {
    // Some messages undo earlier ones, so the order counts: 87 announces player 3 and 89 removes
    // it at the end, while 154 names agent 11 before 61 takes it away.
    const std::vector<PeerMsg> messages = {
        Msg(241, {U32(7)}),
        Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0x100), U32(5), U32(12), Text(u"")}),
        Msg(86, {U32(2), Count(1), Bytes({9, 0, 0, 0})}),
        Msg(87, {U32(3), Text(u"Announced")}),
        Msg(88, {U32(1), U32(10), U32(0x00300000), U32(2), U32(0), U32(0), Text(u"Own")}),
        Msg(174, {Text(u"Own")}),
        Msg(169, {U32(11), U32(7), U32(CHAR_CLASS_MONSTER_BASE + 2)}),
        Msg(154, {U32(11), Text(u"Helper")}),
        Msg(153, {U32(11), U32(0x01000002)}),
        Msg(173, {U32(11), U32(2)}),
        Msg(175, {U32(1), U32(3)}),
        Msg(176, {U32(3), U32(1)}),
        Msg(243, {U32(3), U32(44)}),
        Msg(61, {U32(11)}),
        Msg(89, {U32(3)}),
    };
    // Bit 7 is clear, so the fuzz target takes what follows as a raw stream and not as records.
    std::vector<uint8_t> seed = {0};
    for (const PeerMsg& m : messages) {
        const PeerBytes wire = GamePeer::Encode(m);
        seed.insert(seed.end(), wire.begin(), wire.end());
    }
    return seed;
}

// The second seed: character agents the server adds, hands control of, takes it from
// and removes, so that replays reach the character objects.
std::vector<uint8_t> ObjectsSeed() {
    // Message 88 ties player 1 to agent 10 before that agent is added. Message 34 with 1 goes to
    // agents 10 and 11 in turn, then 10 gets it with 2 and 3. Agents 11 and 10 are removed last,
    // and 12 is still there when the stream ends.
    const std::vector<PeerMsg> messages = {
        Msg(241, {U32(7)}),
        Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0x1030), U32(5), U32(12), Text(u"")}),
        Msg(88, {U32(1), U32(10), U32(1), U32(2), U32(0), U32(0), Text(u"Own")}),
        CharTestAddAgent(10, CHAR_CLASS_PLAYER_BASE + 1, 500, 500, 7),
        CharTestAddAgent(11, CHAR_CLASS_MONSTER_BASE + 2, 700, 500, 7),
        CharTestAddAgent(12, CHAR_CLASS_MONSTER_BASE + 40, 900, 500, 7),
        Msg(34, {U32(10), U32(1)}),
        Msg(34, {U32(11), U32(1)}),
        Msg(34, {U32(10), U32(2)}),
        Msg(34, {U32(10), U32(3)}),
        Msg(33, {U32(11)}),
        Msg(33, {U32(10)}),
    };
    std::vector<uint8_t> seed = {0};
    for (const PeerMsg& m : messages) {
        const PeerBytes wire = GamePeer::Encode(m);
        seed.insert(seed.end(), wire.begin(), wire.end());
    }
    return seed;
}

// The stored file is a copy of what ObjectsSeed gives, so a change to the encoder or to the
// message list fails here until the file is written again.
TEST(CharCliSeed, TheObjectsSeedIsThePeersEncoding) {
    const char* root = getenv("QV_SOURCE_DIR");
    // This must stop the test, as a std::string cannot be built from a null pointer.
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CharCli/objects";
    const std::vector<uint8_t> seed = ObjectsSeed();
    // An update run writes the file first and then compares it like a normal run, which also
    // checks the write. The block's end closes the stream before the file is opened for reading.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)seed.data(), (std::streamsize)seed.size());
    }
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector and fails the comparison. The extra
    // parentheses keep the line from being parsed as a function declaration.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, seed);
}

TEST(CharCliSeed, TheFuzzSeedIsThePeersEncoding) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CharCli/players";
    const std::vector<uint8_t> seed = Seed();
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)seed.data(), (std::streamsize)seed.size());
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, seed);
}

TEST_F(CharCliWireTest, TheSeedFillsTheReplica) {
    const std::vector<uint8_t> seed = Seed();
    // Byte 0 is meant for the fuzz target and would shift the message stream, so it is left out.
    std::vector<uint8_t> payload(seed.begin() + 1, seed.end());
    m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &payload);
    ASSERT_TRUE(MsgConnReceive(m_conn, payload.data(), (uint32_t)payload.size(), m_context));
    SetPlayer(1);
    EXPECT_EQ(CharCliAgentGetControlled(), 10u);
    EXPECT_EQ(Narrow(CharCliAgentGetName(10)), "Own");
    EXPECT_EQ(CharCliPlayerFindByName(u"Own"), 1u);
    EXPECT_EQ(CharCliPlayerFindByName(u"Announced"), 0u) << "removed by 89";
    EXPECT_FALSE(CharCliAgentIsDisplayed(11)) << "removed by 61";
    EXPECT_TRUE(Logged("AgentSetClassOverride (agent 11, npc 2): result")) << "agent 11 has no object";
}

// The send rows and the module's records agree: a record of its row's size goes out, one
// four bytes short of it or past it ends the process naming the id.
TEST_F(CharCliWireTest, ARecordWhoseSizeMissesItsRowIsFatal) {
    // Nothing is received in this test; the connection is opened with an empty stream just to send
    // on.
    std::vector<uint8_t> none;
    m_conn = FuzzSession::Open(GC_KIND_GAME, m_context, &none);
    const struct {
        uint32_t id;
        size_t bytes;
    } rows[] = {
        {60, sizeof(CharCliReq60)}, {76, sizeof(CharCliReq76)}, {92, sizeof(CharCliReq92)},
        {68, sizeof(CharCliReq68)}, {85, 12},
    };
    for (const auto& row : rows) {
        // One word more than the record, so that the send of 4 extra bytes still reads inside the
        // buffer: 12 bytes get 4 words.
        std::vector<uint32_t> record(row.bytes / 4 + 1, 0);
        // The first word is the id, which picks the row and which the report must name.
        record[0] = row.id;
        // Records of earlier rows may still be pending on the same connection, so growth is
        // checked and not a fixed size.
        const uint32_t before = MsgConnGetSendPending(m_conn);
        MsgConnSendPacked(m_conn, (uint32_t)row.bytes, record.data());
        EXPECT_GT(MsgConnGetSendPending(m_conn), before) << row.id;
        const std::string report = "MsgDefErr: " + std::to_string(row.id);
        EXPECT_ASSERT_DEATH(MsgConnSendPacked(m_conn, (uint32_t)row.bytes - 4, record.data()), report.c_str());
        EXPECT_ASSERT_DEATH(MsgConnSendPacked(m_conn, (uint32_t)row.bytes + 4, record.data()), report.c_str());
    }
}

} // namespace
