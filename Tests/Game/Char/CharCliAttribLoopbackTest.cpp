// The attribute store end to end: the game peer gives an agent its professions, an
// attribute state and one attribute over loopback; the player raises the attribute
// twice and lowers it once, the peer reads requests 14, 14 and 13, acknowledges all
// three and sends its own values. The free points and records after each step equal
// the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it
// before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace CharCliAttribLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::U32;

// SetUp hands this and kCharacter to GcTestStoreLogin, so the login is stored before a test starts
// its connection.
const uint8_t kKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
// The agent that each message in the first test's script names, and the one AttribState reads. The
// second test sends plain numbers of its own.
constexpr uint32_t kAgent = 10;

// Packs words as little-endian bytes: 0x01020304 becomes 04 03 02 01. They go into the field's
// bytes and not into w, so the element count has to travel in a field of its own, made by CountOf.
PeerField Words(std::initializer_list<uint32_t> words) {
    PeerField f;
    for (uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i)
            f.bytes.push_back((uint8_t)(w >> (8 * i)));
    return f;
}
PeerField CountOf(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}

// The first two attributes of profession 1 that are not primary-only.
void TwoAttribs(uint32_t* a, uint32_t* b) {
    ConstSkillInitSortIndexes();
    unsigned position = 0;
    *a = *b = CHAR_ATTRIBS;
    // position is the walk's cursor, and an id of CHAR_ATTRIBS or more ends it. Both results start
    // at CHAR_ATTRIBS, which therefore means "not found".
    for (unsigned id; (id = ConstAttribNextOfProfession(1, &position)) < CHAR_ATTRIBS;)
        if (!ConstAttribIsPrimary(id)) {
            // b is filled only after a, so a caller that finds b valid knows that a is too.
            // Further matches are ignored.
            if (*a == CHAR_ATTRIBS)
                *a = id;
            else if (*b == CHAR_ATTRIBS)
                *b = id;
        }
}

// Reads the client's own state, so the test calls it inside OnGame. Any change to the wording or
// spacing here changes the golden text.
std::string AttribState(const char* step) {
    std::ostringstream text;
    text << step << ": free " << CharCliAttribGetPointsAvailable(kAgent) << ", total " << AttribGetPointsTotal(kAgent)
         << ", listed";
    uint32_t index = 0;
    while (const CharCliAttrib* r = AttribListNext(kAgent, &index)) {
        // Attributes without points are left out, which keeps the golden text to the ones the
        // script and the player touched.
        if (!r->baseValue && !r->value)
            continue;
        text << " {" << r->id << " base " << r->baseValue << " value " << r->value << " cost " << r->cost << " next "
             << (int32_t)r->nextCost << "}";
    }
    return text.str() + "\n";
}

class CharCliAttribLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kKey, kCharacter);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 1;
        MissionStandInSet(table);
    }
    void TearDown() override {
        // The connection stops before the state it feeds is reset, and the base class is torn down
        // last.
        Stop();
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
};

TEST_F(CharCliAttribLoopbackTest, RaisesAndALowerAreAcknowledgedAndTheServersValuesWin) {
    uint32_t a, b;
    TwoAttribs(&a, &b);
    ASSERT_LT(b, CHAR_ATTRIBS);
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(93, 0);
    // Expect counts everything received since the start: the report plus three requests make 4.
    // Until then the peer acknowledges nothing. Message 59 sets a to base 2, value 3. Message 58
    // holds ids, then bases, then values, six words for two attributes: a gets base 3 and value 5,
    // b gets 1 and 1. Message 56 goes last, when no change is pending any more, so its 14 free
    // points arrive unaltered.
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(182, {U32(kAgent), U32(1), U32(2), U32(0)})),
        GamePeer::Send(Msg(55, {U32(kAgent), U32(20), U32(30)})),
        GamePeer::Send(Msg(59, {U32(kAgent), U32(a), U32(2), U32(3)})),
        MsgPeerStep::Expect(4), // 14, 14, 13
        GamePeer::Send(Msg(54, {U32(kAgent), U32(0)})),
        GamePeer::Send(Msg(54, {U32(kAgent), U32(1)})),
        GamePeer::Send(Msg(54, {U32(kAgent), U32(2)})),
        GamePeer::Send(Msg(58, {U32(kAgent), CountOf(6), Words({a, b, 3, 1, 5, 1})})),
        GamePeer::Send(Msg(56, {U32(kAgent), U32(14)})),
    };
    // The peer has to be listening first, because Start needs its port.
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    const ExeAddr address = Addr(0x7F000000u | 93, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool ready = false;
    // Message 59 is the last one the peer sends before it waits, so base 2 on a shows that the
    // professions and points have arrived as well. The record is null until the attribute state
    // exists.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] {
            const CharCliAttrib* r = CharCliAttribGet(kAgent, a);
            ready = r && r->baseValue == 2;
        });
        return ready;
    })) << peer.Error();

    std::ostringstream text;
    // All three changes and their texts are made in one call, and the peer answers only after the
    // third request. The texts therefore show the local prediction, with no acknowledgement mixed
    // in.
    OnGame([&] {
        text << AttribState("from the server");
        AttribRaise(kAgent, a);
        AttribRaise(kAgent, a);
        text << AttribState("two raises");
        AttribLower(kAgent, a);
        text << AttribState("a lower");
    });
    bool done = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        // 14 comes from the script's last message, so the acknowledgements and the full set have
        // been handled by then.
        OnGame([&] { done = CharCliAttribGetPointsAvailable(kAgent) == 14; });
        return done;
    })) << peer.Error();
    OnGame([&] { text << AttribState("acknowledged, set, points"); });

    for (const PeerMsg& m : peer.Received()) {
        if (m.id < 13 || m.id > 14)
            continue;
        text << "peer received " << m.id << " {";
        // A field equal to a is written as the letter, so these lines don't depend on which
        // attribute the table gave.
        for (size_t i = 0; i < m.fields.size(); ++i)
            text << (i ? ", " : "") << (m.fields[i].w[0] == a ? std::string("a") : std::to_string(m.fields[i].w[0]));
        text << "}\n";
    }
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Char/CharCliAttribLoopback.txt";
    // The inner scope closes the file, and so flushes it, before it is read back below.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path);
        out << text.str();
    }
    // If the file is absent, golden stays empty and the comparison fails.
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());
}

// The requests without guards over the wire: the peer decodes each with its own rows
// (bytes of u8 fields included) and reads the values sent.
TEST_F(CharCliAttribLoopbackTest, RequestsReachThePeerWithTheirFields) {
    // fields holds the message id and then the first word of each field. Text and byte fields show
    // 0 there and are checked separately. The calls are lambdas without captures, so they convert
    // to plain function pointers.
    struct Sent {
        uint32_t (*call)();
        std::vector<uint32_t> fields; // id first
    };
    // The order matters: request i is compared with row i. Request 31 is given 0x1FF and arrives
    // as 0xFF, since its field is one byte wide.
    const Sent sent[] = {
        {[] { return CharCliSetAiMode(7, 2); }, {20, 7, 2}},
        {[] { return CharCliCommandTarget(7, 8); }, {21, 7, 8}},
        {[] { return CharCliCommandCancel(7); }, {22, 7}},
        {[] { return CharCliRequest31(0x1FF); }, {31, 0xFF}},
        {[] { return CharCliSendCallAgent(3, 9); }, {34, 3, 9}},
        {[] { return CharCliWeaponSetRequest(1, 2, 3); }, {36, 1, 2, 3}},
        {[] { return CharCliItemRequest48(6, 7); }, {48, 6, 7}},
        {[] { return CharCliWeaponSetSelect(2); }, {49, 2}},
        {[] { return CharCliDeckRequest(3, 1); }, {64, 3, 1}},
        {[] { return CharCliMapRequest66(3); }, {66, 3}},
        {[] { return CharCliAttribTipRequest(2, 3); }, {86, 2, 3}},
        {[] { return CharCliTitleClear(); }, {88}},
        {[] { return CharCliSkillCaptureSelect(2); }, {90, 2}},
        {[] { return CharCliRequest43Value(5, 1); }, {43, 5, 1}}, // map kind 1
        {[] {
             // Only the first pair is set; the other fifteen are zero.
             const int32_t knots[16][2] = {{1, 2}};
             CharCliCompassDraw(3, 16, knots);
             return 0u;
         },
         {42, 3, 16, 0}}, // the count at its bound; the data field's bytes below
        {[] {
             // Forty units, longer than the field holds, to show where the name is cut.
             CharCliVote(u"0123456789012345678901234567890123456789", 5);
             return 0u;
         },
         {191, 0, 5}}, // the name checked below
    };
    const size_t n = sizeof(sent) / sizeof(sent[0]);
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(94, 0);
    // The peer only listens here: one report, then one message for each row.
    config.script = {MsgPeerStep::Expect(1), MsgPeerStep::Expect(1 + n)};
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    const ExeAddr address = Addr(0x7F000000u | 94, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    // Waiting for the report before any request is sent puts it at index 0 and request i at index
    // 1 + i.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        return peer.Received().size() >= 1;
    })) << peer.Error();
    OnGame([&] {
        for (const Sent& s : sent)
            EXPECT_EQ(s.call(), 0u) << s.fields[0];
    });
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        return peer.Received().size() >= 1 + n;
    })) << peer.Error();
    const std::vector<PeerMsg> got = peer.Received();
    for (size_t i = 0; i < n; ++i) {
        const PeerMsg& m = got[1 + i];
        std::vector<uint32_t> fields = {m.id};
        for (const PeerField& f : m.fields)
            fields.push_back(f.w[0]);
        EXPECT_EQ(fields, sent[i].fields);
        if (m.id == 191) {
            EXPECT_EQ(m.fields[0].text, u"0123456789012345678901234567890") << "31 units and the terminator";
        }
        if (m.id == 42) {
            // 16 pairs of two 16-bit numbers make 64 bytes. The second number of the first pair
            // therefore starts at byte 2, although the caller passed 32-bit values. The assertion
            // also guards the indexing that follows.
            ASSERT_EQ(m.fields[2].bytes.size(), 64u);
            EXPECT_EQ(m.fields[2].bytes[0], 1u);
            EXPECT_EQ(m.fields[2].bytes[2], 2u);
        }
    }
}

} // namespace CharCliAttribLoopbackTestLocal
