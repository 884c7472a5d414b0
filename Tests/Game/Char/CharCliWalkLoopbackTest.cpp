// The character objects end to end: the game peer adds the client's own player
// character and two NPCs with the agents' movement messages over loopback and hands
// the client control of its character; the character walks to a point behind an
// L-shaped wall of a built path map on the fake agent clock, turns toward an NPC and
// the server reads the turn message; removing the agents destroys the objects and their
// views. Positions every 250 ms, the found path and the turn the peer received equal
// the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it
// before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Game/Char/CharCliSkillKeys.h"
#include "Tests/Game/Char/CharCliWalkWorld.h"

#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// The agent id of the client's own character. The tests address the NPCs as 11 and 12.
constexpr AgentId kWalkSelf = 10;

// format must hold exactly two floating-point conversions, and a result beyond 95 characters is
// cut. The fixed number of decimals in the callers' formats keeps tiny float differences out of
// the golden text.
std::string WalkFormat(const char* format, double a, double b) {
    char line[96];
    snprintf(line, sizeof line, format, a, b);
    return line;
}

// Shares the setup of the walk world among the tests. Each test starts its own peer first, then
// the client with the peer's port, enters the world and only then transfers to the game server.
class CharWalkLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // check for it before it builds on a broken base.
        if (HasFatalFailure())
            return;
        CharWalkWorld::Login();
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        MissionStandInSet(table);
        ASSERT_TRUE(CharWalkWorld::Build());
    }
    void TearDown() override {
        // A test can fail before it has started the client. Then there is no context to shut the
        // views down in, and only the shared state below is reset.
        if (m_context) {
            OnGame([] {
                AvShutdown();
                AvSeamSetFactories(nullptr);
            });
            Stop();
        }
        CharWalkWorld::Destroy();
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    // Both agent clocks of the game context run on by ms, 10 at a time.
    void Advance(uint32_t ms) {
        OnGame([ms] { CharWalkWorld::Advance(ms, 10); });
    }
};

TEST_F(CharWalkLoopbackTest, TheControlledCharacterWalksAroundAWallAndTurnsTowardAnNpc) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(92, 0);
    // The player starts at (700, 700). NPC 11 stands at (2000, 2500), the spot the character later
    // turns to, and NPC 12 at (2500, 500).
    config.script = CharWalkWorld::Opening(kWalkSelf, 700, 700,
                                           {CharTestAddAgent(11, CHAR_CLASS_MONSTER_BASE + 2, 2000, 2500, 7),
                                            CharTestAddAgent(12, CHAR_CLASS_MONSTER_BASE + 2, 2500, 500, 9)});
    // The removals come after the Expect step, so the objects stay in place during the walk and
    // the turn. The count is 2 because one other message reaches the peer before the turn.
    for (const MsgPeerStep& step : {MsgPeerStep::Expect(2), // the turn
                                    GamePeer::Send(Msg(33, {U32(kWalkSelf)})), GamePeer::Send(Msg(33, {U32(11)})),
                                    GamePeer::Send(Msg(33, {U32(12)}))})
        config.script.push_back(step);
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    OnGame([] { CharWalkWorld::Enter(); });
    // The low byte 92 is the number given to GamePeer::Config above; the two must stay equal. The
    // other tests use 95 and 96 in the same way.
    const ExeAddr address = Addr(0x7F000000u | 92, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    // Control of the character alone is not enough: NPC 12 is listed after NPC 11 in the script,
    // so its object is waited for too before the objects are written out.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { ready = CharCliGetContext()->playerControlledChar && CharCliCharGet(12); });
        return ready;
    })) << peer.Error();

    std::ostringstream text;
    OnGame([&] {
        CharCliContext* c = CharCliGetContext();
        text << "objects:";
        for (AgentId agent : {10u, 11u, 12u})
            text << " " << agent << (CharCliCharGet(agent) ? " made" : " none") << (AvValidate(agent) ? " with view" : "");
        text << "\ncontrolled: agent " << c->playerControlledChar->m_agent << ", player " << c->controlledPlayerId
             << "\n";
        c->playerControlledChar->EnableTurn(true);
        const MapPoint target = {1500, 1500, 0, 0};
        text << "move to (1500, 1500): " << c->playerControlledChar->MoveToPoint(target) << "\npath:";
        for (const MapPoint& p : CharWalkWorld::s_found)
            text << WalkFormat(" (%.1f, %.1f)", p.x, p.y);
        text << "\n";
    });
    // At most 40 samples, which covers 0 to 9750 ms of the agent clock. The loop normally ends
    // earlier, when the character stands.
    for (unsigned sample = 0; sample < 40; ++sample) {
        bool standing = false;
        OnGame([&] {
            float xy[2], v[2];
            AgentGetPositionXY(xy, kWalkSelf);
            AgentGetVelocity(v, kWalkSelf);
            text << sample * 250 << " ms:" << WalkFormat(" (%.1f, %.1f)", xy[0], xy[1]) << "\n";
            // Sample 0 is taken before the clock has moved, so a zero velocity there does not
            // count as having arrived. The position is written before this check, so the resting
            // place is in the text as well.
            standing = v[0] == 0 && v[1] == 0 && sample;
        });
        if (standing)
            break;
        Advance(250);
    }
    // Face the NPC at (2000, 2500): the turn check turns the character and tells the server.
    OnGame([&] {
        CCharCliChar* self = CharCliGetContext()->playerControlledChar;
        float xy[2];
        AgentGetPositionXY(xy, kWalkSelf);
        // The vector from the resting place to the NPC, not scaled to length 1: from (1500, 1500)
        // it would be (500, 1000).
        const float toward[2] = {2000 - xy[0], 2500 - xy[1]};
        self->SetFacing(toward);
    });
    // The agent clock has to run for the turn to be made, and the flush after it sends the message
    // to the peer.
    Advance(250);
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(peer.WaitReceived(2, 10000)) << peer.Error();
    // Every turn received gets a line, so a second, unwanted one changes the text and fails the
    // comparison.
    for (const PeerMsg& turn : GamePeer::Of(peer.Received(), 63)) {
        float angle, factor;
        // The peer keeps fields as 32-bit words; copying the bits gives back the float that was
        // sent.
        memcpy(&angle, &turn.fields[0].w[0], 4);
        memcpy(&factor, &turn.fields[1].w[0], 4);
        text << "turn received:" << WalkFormat(" angle %.4f, factor %.4f", angle, factor) << "\n";
    }
    bool gone = false;
    // The peer sends the removals by itself once its Expect step is met. The client still needs
    // ticks to read them, so the loop runs until all three lookups return null.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { gone = !CharCliCharGet(10) && !CharCliCharGet(11) && !CharCliCharGet(12); });
        return gone;
    })) << peer.Error();
    OnGame([&] {
        text << "after removal:";
        // Object and view are looked up separately, so a view that outlives its object appears in
        // the text.
        for (AgentId agent : {10u, 11u, 12u})
            text << " " << agent << (CharCliCharGet(agent) ? " kept" : " gone") << (AvValidate(agent) ? " with view" : "");
        text << "\ncontrolled: " << (CharCliGetContext()->playerControlledChar ? "still" : "none") << "\n";
    });

    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Char/CharCliWalkLoopback.txt";
    // In an update run the file is written first and then read back below, so the comparison has
    // the new text on both sides. The inner block closes the stream before the file is opened for
    // reading.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path);
        out << text.str();
    }
    std::ifstream in(path);
    std::stringstream golden;
    // If the file can't be opened, golden stays empty and the comparison fails, so a missing
    // golden file does not pass unnoticed.
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
}

// The player walks by keys, then clicks a point; the position goes out and, once the
// character stands, a turn: the peer reads 60, 61, 70 and 63 in that order with the
// values the client had.
TEST_F(CharWalkLoopbackTest, WalkingByKeysAndToAPointReachesTheServerInOrder) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(95, 0);
    config.script = CharWalkWorld::Opening(kWalkSelf, 700, 700);
    // Four requests, and one message that arrives before them, make 5.
    config.script.push_back(MsgPeerStep::Expect(5)); // 60, 61, 70, 63
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    OnGame([] { CharWalkWorld::Enter(); });
    const ExeAddr address = Addr(0x7F000000u | 95, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { ready = CharCliGetContext()->playerControlledChar != nullptr; });
        return ready;
    })) << peer.Error();
    float reported[2] = {};
    // All three requests are made inside one OnGame call, with no Advance between them. That is
    // why the first message still carries the start position (700, 700).
    OnGame([&] {
        CharCliGetContext()->playerControlledChar->EnableTurn(true);
        const float east[2] = {1, 0};
        EXPECT_EQ(CharCliMoveDirection(east, 200, 1, 1, true), 0u);
        EXPECT_EQ(CharCliMoveToPoint(CharCliPoint{1500, 1500, 0, 0}), 0u);
        EXPECT_EQ(CharCliReportPosition(), 0u);
        // Read in the same call as the report, with the clock unmoved, so the values can be
        // compared exactly with what the peer got.
        AgentGetPositionXY(reported, kWalkSelf);
    });
    // Up to 60 steps of 250 ms, 15 seconds of agent time. The clock advances before each check, so
    // the velocity is not read before the walk has had time to begin and sample 0 needs no
    // exception as in the first test.
    for (unsigned step = 0; step < 60; ++step) {
        bool standing = false;
        Advance(250);
        OnGame([&] {
            float v[2];
            AgentGetVelocity(v, kWalkSelf);
            standing = v[0] == 0 && v[1] == 0;
        });
        if (standing)
            break;
    }
    OnGame([&] {
        // The facing is set only after the walk loop, which puts message 63 behind the three
        // movement messages.
        const float north[2] = {0, 1};
        CharCliGetContext()->playerControlledChar->SetFacing(north);
    });
    Advance(250);
    OnGame([] { GcFlushTick(0); });
    ASSERT_TRUE(peer.WaitReceived(5, 10000)) << peer.Error();
    std::vector<PeerMsg> moves;
    // Keeps the order of arrival and drops whatever else the peer received, so the indexes below
    // stand for the sending order.
    for (const PeerMsg& m : peer.Received())
        if (m.id == 60 || m.id == 61 || m.id == 70 || m.id == 63)
            moves.push_back(m);
    // Must be a fatal check, because the lines below index entries 0 to 3.
    ASSERT_EQ(moves.size(), 4u);
    // Reads word i of a field as a float by copying its bits; the plane and the direction code are
    // plain integers and are compared without it.
    const auto f = [](const PeerField& field, unsigned i) {
        float v;
        memcpy(&v, &field.w[i], 4);
        return v;
    };
    EXPECT_EQ(moves[0].id, 60u);
    EXPECT_EQ(f(moves[0].fields[0], 0), 700.0f);
    EXPECT_EQ(f(moves[0].fields[0], 1), 700.0f);
    EXPECT_EQ(moves[0].fields[1].w[0], 0u) << "plane";
    // The direction (1, 0) times the factor 200 gives (200, 0).
    EXPECT_EQ(f(moves[0].fields[2], 0), 200.0f) << "the scaled direction";
    EXPECT_EQ(f(moves[0].fields[2], 1), 0.0f);
    EXPECT_EQ(moves[0].fields[3].w[0], 3u) << "forward with a side above 0";
    EXPECT_EQ(moves[1].id, 61u);
    EXPECT_EQ(f(moves[1].fields[0], 0), 1500.0f);
    EXPECT_EQ(f(moves[1].fields[0], 1), 1500.0f);
    EXPECT_EQ(moves[2].id, 70u);
    EXPECT_EQ(f(moves[2].fields[0], 0), reported[0]);
    EXPECT_EQ(f(moves[2].fields[0], 1), reported[1]);
    EXPECT_EQ(moves[3].id, 63u);
    float angle;
    memcpy(&angle, &moves[3].fields[0].w[0], 4);
    // The angle counts from east, so the facing (0, 1) is a quarter turn, pi / 2 or about 1.5708.
    // The tolerance allows for rounding in the angle.
    EXPECT_NEAR(angle, 1.5708f, 1e-3f) << "facing north";
}

// ---- the requests' bytes at the server -------------------------------------------------------------
std::string H8(uint32_t v) {
    // The mask keeps the low byte, so 0x1FF gives ff and the two digits with their terminator
    // always fit.
    char t[4];
    snprintf(t, sizeof t, "%02x", v & 0xFF);
    return t;
}
// Low byte first, the byte order on the wire: 0x2345 gives 4523. Higher bits are dropped by H8.
std::string H16(uint32_t v) {
    return H8(v) + H8(v >> 8);
}
// Low half first as well: 0x12345 gives 45230100.
std::string H32(uint32_t v) {
    return H16(v) + H16(v >> 16);
}
// Writes the float's bit pattern, not its rounded value: 20.0f is 0x41A00000 and gives 0000a041.
std::string HF(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return H32(w);
}
// A client message's id on the wire carries bit 15.
std::string Id(uint32_t id) {
    // Id(29) is 0x801D and gives 1d80.
    return H16(id | 0x8000);
}
// Uses the two lower-case digits of H8 for each byte, so the result can be compared as a string
// with the expected text.
std::string HexOf(const PeerBytes& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        out += H8(b);
    return out;
}
// A record of words handed to the connection as the module's senders do.
uint32_t Raw(std::vector<uint32_t> words) {
    CharCliSend((uint32_t)(4 * words.size()), words.data());
    return 0;
}
// Returns the lowest id whose row has this type and lacks flag 0x800000. The search starts at 1,
// which leaves 0 free to mean that none was found.
uint32_t SkillOfType(uint32_t type) {
    for (uint32_t id = 1; id < SKILLS; ++id)
        if (const ConstSkillData* row = ConstSkillGet(id); row && row->type == type && !(row->flags & 0x800000))
            return id;
    return 0;
}

// Each request the controlled character sends, on the map kind it needs, reaches the
// peer as the bytes written here from its fields: u8 fields take the low byte, counted
// lists go out at 0 and at their bound, positions as two floats and the plane.
TEST_F(CharWalkLoopbackTest, EveryRequestReachesThePeerAsItsFieldsBytes) {
    const uint32_t s14 = SkillOfType(14), s1 = SkillOfType(1);
    ASSERT_TRUE(s14 && s1);
    // mapKind is put into the mission table just before call runs, and call must return 0. wire
    // holds the expected messages as hex text in sending order.
    struct Row {
        uint32_t mapKind;
        std::function<uint32_t()> call;
        std::vector<std::string> wire; // one entry per message the call sends
    };
    // The lambdas below capture these arrays by reference, so they must live until the rows have
    // been called.
    const uint32_t items4[4] = {10, 11, 12, 13}, tabard[7] = {1, 2, 3, 4, 5, 6, 7}, give[2] = {21, 22},
                   receive[1] = {31}, part[1] = {3};
    PeerBytes blob(256);
    // Seven is odd, so the 256 products cut to a byte are all different: index 37 gives 259,
    // stored as 3. A shifted, swapped or lost byte therefore changes the expected text.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = (uint8_t)(i * 7);
    std::string eight;
    for (uint32_t k = 1; k <= 8; ++k)
        eight += H32(k);
    // The order of the rows is part of the test, since the received messages are matched against
    // them one after another. Some arguments are wider than their field on purpose, such as 0x102,
    // which must arrive as 02.
    const std::vector<Row> rows = {
        {0, [] { return CharCliHeroAdd(37); }, {Id(29) + H16(37)}},
        {0, [] { return CharCliHeroKick(38); }, {Id(30) + H16(38)}},
        {0,
         [] {
             // This one call sends two messages, 30 and then 85, and the 2 passed in arrives as 3.
             // The call's own result is not checked; the row supplies the 0.
             CharCliMercenaryEnable(6, 2);
             return 0u;
         },
         {Id(30) + H16(6), Id(85) + H16(6) + H32(3)}},
        {1, [] { return CharCliSkillUse(kWalkSelf, 0, 0x77, 0x1FF); }, {Id(38) + H32(s14) + H32(2) + H32(0x77) + "ff"}},
        {1, [] { return CharCliSkillUse(kWalkSelf, 1, 0x78, 5); }, {Id(69) + H32(s1) + H32(0) + H32(0x78) + "05"}},
        {1, [&] { return CharCliGuildServiceAdd(7, 0x102, 4, items4); },
         {Id(51) + H32(7) + "02" + H16(4) + H32(10) + H32(11) + H32(12) + H32(13)}},
        {1, [] { return CharCliGuildServiceAdd(7, 1, 0, nullptr); }, {Id(51) + H32(7) + "01" + H16(0)}},
        {1, [] { return CharCliGuildFactionAdjust(1, 2, 3); }, {Id(52) + H32(1) + "02" + H32(3)}},
        {1, [&] { return CharCliGuildTabard(9, tabard); }, {Id(55) + H32(9) + "0102030405" + H16(6) + "07"}},
        {1, [&] { return CharCliTransact(1, 2, 2, give, nullptr, 3, 0, nullptr, nullptr); },
         {Id(73) + "01" + H32(2) + H16(2) + H32(21) + H32(22) + H32(3) + H16(0)}},
        {1, [&] { return CharCliTransact(1, 2, 1, give, part, 3, 1, receive, nullptr); },
         {Id(76) + "01" + H32(2) + H16(1) + H32(21) + H16(1) + "03" + H32(3) + H16(1) + H32(31) + H16(1) + "01"}},
        {1, [&] { return CharCliTraderQuote(1, 7, 2, 2, give, 3, 0, nullptr); },
         {Id(75) + "01" + "01" + H32(2) + H16(2) + H32(21) + H32(22) + H32(3) + H16(0)}},
        {1, [] { return CharCliMoveInteract(CharCliPoint{10.5f, 20, 2, 0}); }, {Id(71) + HF(10.5f) + HF(20) + H32(2)}},
        {1, [] { return CharCliItemRequest78(0x1FF, 0x12345, 3); }, {Id(78) + "ff" + H16(0x2345) + "03"}},
        {1, [] { return CharCliItemRequest79(9, 1, 2, 3); }, {Id(79) + H32(9) + "01" + H16(2) + "03"}},
        // The skill bar store's requests, as its records go out on these rows.
        {1, [] { return Raw({91, 9, 7, 300, 1}); }, {Id(91) + H32(9) + H32(7) + H32(300) + H32(1)}},
        {1, [] { return Raw({92, 9, 8, 1, 2, 3, 4, 5, 6, 7, 8}); }, {Id(92) + H32(9) + H16(8) + eight}},
        {1, [] { return Raw({92, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }, {Id(92) + H32(9) + H16(0)}},
        {1, [] { return Raw({93, 9, 1, 0, 2, 1}); }, {Id(93) + H32(9) + H32(1) + H32(0) + H32(2) + H32(1)}},
        {1, [] { return Raw({94, 9, 5, 0, 7}); }, {Id(94) + H32(9) + H32(5) + H32(0) + H32(7)}},
        {1, [] { return Raw({27, 9, 300, 1, 12}); }, {Id(27) + H32(9) + H32(300) + H32(1) + H32(12)}},
        {1, [] { return Raw({28, 9, 300, 1}); }, {Id(28) + H32(9) + H32(300) + H32(1)}},
        {1, [] { return CharCliCreateRequest(0x106, 3); }, {Id(95) + "0603"}},
        {1, [] { return CharCliSelectRequest(4, 5); }, {Id(192) + H32(4) + H32(5)}},
        {0, [&] { return CharCliPrefStore(256, blob.data()); }, {Id(68) + H16(256) + HexOf(blob)}},
        {0, [] { return CharCliPrefStore(0, nullptr); }, {Id(68) + H16(0)}},
        {1,
         [] {
             // The quest is added first so that the request names a quest the client has. The flag
             // 0x100 arrives as 01: any nonzero value becomes 1 here, whereas a cut to the low
             // byte would give 00.
             CharCliQuestAddNoMarker(12, 0, nullptr, nullptr, nullptr, 0);
             return CharCliQuestSetActiveRequest(12, 0x100);
         },
         {Id(19) + H32(12) + "01"}},
        {1, [] { return CharCliQuestRequest16(12); }, {Id(16) + H32(12)}},
        {1, [] { return CharCliQuestClearActive(); }, {Id(18)}},
        {1, [] { return CharCliSkillHotKeyRequest(9, 7); }, {Id(24) + H32(9) + H32(7)}},
        {1, [] { return CharCliCompassPing(3, CharCliPoint{1.5f, 2, 1, 0}); },
         {Id(25) + H32(3) + HF(1.5f) + HF(2) + H32(1)}},
        {1, [] { return CharCliCompassPoint(CharCliPoint{1.5f, 2, 1, 0}); }, {Id(26) + HF(1.5f) + HF(2) + H32(1)}},
    };
    // Starts at 1 for the message that arrives before the requests. The number of requests is
    // therefore expected - 1, as used below.
    size_t expected = 1;
    for (const Row& row : rows)
        expected += row.wire.size();
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(96, 0);
    config.script = CharWalkWorld::Opening(kWalkSelf, 700, 700);
    config.script.push_back(MsgPeerStep::Expect(expected));
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    OnGame([] { CharWalkWorld::Enter(false); });
    const ExeAddr address = Addr(0x7F000000u | 96, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { ready = CharCliGetContext()->playerControlledChar != nullptr; });
        return ready;
    })) << peer.Error();
    OnGame([&] {
        // The hot keys are shared test state, so they are cleared before use and again after the
        // last row.
        CharTestSkillKeysReset();
        // The two skill rows read these slots: slot 0 must arrive as s14 with 2 in message 38,
        // slot 1 as s1 with 0 in message 69.
        CharTestSetHotKey(kWalkSelf, 0, s14, 2);
        CharTestSetHotKey(kWalkSelf, 1, s1, 0);
        const float rect[4] = {0, 0, 3000, 3000};
        MapSeamSetRect(rect);
        for (const Row& row : rows) {
            // A fresh table for each row replaces the one from SetUp, so the map kind of one row
            // does not carry over to the next.
            MissionStandInTable table = {};
            table.playerId = 1;
            table.map = row.mapKind;
            table.chapterAccess = table.chapterAccessUnion = 0x3F;
            MissionStandInSet(table);
            // The first expected message is printed on failure, because its leading bytes tell
            // which row it was.
            EXPECT_EQ(row.call(), 0u) << row.wire[0];
        }
        CharTestSkillKeysReset();
        GcFlushTick(0);
    });
    // The requests, without the connection's own messages (8 to 12) between them.
    std::vector<PeerMsg> got;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        // Received is walked from its start on every round, so the list is emptied first;
        // otherwise each round would add the same messages again.
        got.clear();
        for (const PeerMsg& m : peer.Received())
            if (m.id > 12)
                got.push_back(m);
        return got.size() >= expected - 1;
    })) << peer.Error();
    // The loop above also ends with more messages than expected, so this check catches a request
    // that was sent twice.
    ASSERT_EQ(got.size(), expected - 1);
    // Runs on across all rows instead of restarting, which checks the order of the messages as
    // well as their bytes.
    size_t at = 0;
    for (const Row& row : rows) {
        for (const std::string& wire : row.wire) {
            const PeerMsg& m = got[at++];
            const PeerDesc* desc = GamePeer::ClientRow(m.id);
            // Must stop here on an unknown id, because the description is dereferenced in the next
            // step.
            ASSERT_TRUE(desc) << m.id;
            PeerBytes bytes;
            // The peer holds decoded fields, so the message is encoded again from its description
            // before the comparison. Bit 15 is put back on the id, since Id adds it to the
            // expected text.
            ASSERT_TRUE(PeerEncode(*desc, m, m.id | 0x8000, &bytes));
            EXPECT_EQ(HexOf(bytes), wire);
        }
    }
}

} // namespace
