// Heroes, pets and the character preference blob end to end: the network client enters
// the game peer over loopback. The peer fills the hero pool (114 and 115), activates a
// hero (113), orders it about (97, 98, 101), changes the pool (117, 120), adds and
// renames a pet (177, 179) and forgets an agent (247); the stores' getters then answer
// what the server said. A second session hands the client its own character, receives
// the preference blob (68), closes the connection, and receives nothing more.
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Game/AgentView/AgentView.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Tests/Game/AgentView/AvTestView.h"

#include <cstring>
#include <string>
#include <vector>

namespace CharCliHeroLoopbackTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// The sixteen key bytes run 0x71 to 0x80 and the sixteen character bytes 0x81 to 0x90, so the two
// never share a value and cannot stand in for each other unnoticed.
const uint8_t kHeroKey[16] = {0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
                              0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};
const uint8_t kHeroCharacter[16] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
                                    0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90};
constexpr uint32_t kSelf = 10;

// Builds the long tail of a message 115: n consecutive numbers starting at first, then the name.
// With first 0x30100 and n 10 the numbers run to 0x30109; the first five are read back as items
// and the next five as dyes, so each slot has a value that shows where it came from.
std::vector<PeerField> Fields(std::vector<PeerField> head, uint32_t first, uint32_t n, const char16_t* name) {
    for (uint32_t i = 0; i < n; ++i)
        head.push_back(U32(first + i));
    head.push_back(Text(name));
    return head;
}

// Narrows a UTF-16 name for comparison and printing. Null gives an empty string, and a character
// outside 32 to 126 becomes a dot, so a wrong name still prints in a failure message.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text >= 32 && *text < 127 ? (char)*text : '.';
    return out;
}

const AvSeamFactories s_views = {
    [](AgentId agent, uint32_t, uint32_t, uint32_t) -> IAgentView::CAgentView* {
        return new CTestView(agent, AV_TYPE_CHAR);
    },
    [](AgentId agent, uint32_t) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_GADGET); },
    [](AgentId agent, void*) -> IAgentView::CAgentView* { return new CTestView(agent, AV_TYPE_ITEM); },
};

class CharCliHeroLoopbackTest : public GcTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before anything is built on a half-made fixture.
    void SetUp() override {
        GcTest::SetUp();
        if (HasFatalFailure())
            return;
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kHeroKey, kHeroCharacter);
        // The table starts zeroed, so only the player id and the map differ from zero. Player id 1
        // is also the first number of message 88 in the second test.
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 0; // an outpost
        MissionStandInSet(table);
    }
    void TearDown() override {
        // Without a context the client was never started and there are no views to take down.
        // Otherwise the views are shut down on the game side first, while their factories are
        // still set and before Stop ends the client. The resets below run in both cases.
        if (m_context) {
            OnGame([] {
                AvShutdown();
                AvSeamSetFactories(nullptr);
            });
            Stop();
        }
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
    // Starts the client against the peer and enters its game server.
    void Enter(CMsgPeer& peer, uint8_t host) {
        // The peer must already be started, because its port is read here. The factories are set
        // before AvInitialize, so no view can be asked for while they are missing.
        Start(peer.Port());
        OnGame([] {
            AvSeamSetFactories(&s_views);
            AvInitialize();
        });
        // The host byte completes a loopback address: 97 gives 0x7F000061. It has to be the number
        // the test gave to GamePeer::Config, 97 in the first test and 98 in the second.
        const ExeAddr address = Addr(0x7F000000u | host, 9);
        OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    }
};

TEST_F(CharCliHeroLoopbackTest, TheServersHeroPoolActivationAndPetsReachTheStores) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(97, 0);
    // The order matters. Heroes 4 and 7 join the pool before 113 ties hero 7 to agent 13, the
    // orders to agent 13 follow that activation, and each pet is added before it is renamed or
    // forgotten.
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(114, {U32(4), U32(12), U32(1), U32(2), U32(3), U32(4), U32(5), U32(1)})),
        GamePeer::Send(Msg(115, Fields({U32(7), U32(20), U32(1), U32(2), U32(3), U32(4), U32(5), U32(0), U32(1)},
                                       0x30100, 10, u"Koss"))),
        GamePeer::Send(Msg(113, {U32(7), U32(13), U32(55), U32(1)})),
        GamePeer::Send(Msg(97, {U32(13), U32(2)})),
        GamePeer::Send(Msg(98, {U32(13), U32(6)})),
        GamePeer::Send(Msg(101, {U32(13), CharTestPair(1500, -250), U32(1)})),
        GamePeer::Send(Msg(120, {U32(7), U32(99)})),
        GamePeer::Send(Msg(118, {U32(4)})),
        GamePeer::Send(Msg(117, {U32(7)})),
        GamePeer::Send(Msg(177, {U32(14), U32(13), Text(u"Wolf"), U32(1), U32(2), U32(0)})),
        GamePeer::Send(Msg(177, {U32(15), U32(13), Text(u"Crow"), U32(3), U32(4), U32(1)})),
        GamePeer::Send(Msg(179, {U32(14), Text(u"Grey")})),
        GamePeer::Send(Msg(247, {U32(15)})), // the crow's agent is forgotten
        GamePeer::Send(Msg(114, {U32(9), U32(3), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0)})), // the last
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Enter(peer, 97);
    bool done = false;
    // Messages are handled in the order they were sent and hero 9 is the last of the script, so
    // once it is in the pool everything before it has been applied. The store is read through
    // OnGame because the game side owns it.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliHeroDataGet(9) != nullptr; });
        return done;
    })) << peer.Error();

    // An ASSERT inside this lambda leaves only the lambda; the reset checks further down still
    // run.
    OnGame([] {
        const CharCliHeroData* plain = CharCliHeroDataGet(4);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->level, 12u);
        EXPECT_FALSE(CharCliHeroIsDisabled(4)) << "added disabled, then enabled (118)";
        EXPECT_EQ(plain->nameFlag, 0u);
        const CharCliHeroData* named = CharCliHeroDataGet(7);
        ASSERT_TRUE(named);
        EXPECT_EQ(Ascii(named->name), "Koss");
        EXPECT_EQ(named->items[0], 0x30100u);
        // The fifth dye is the tenth number of the tail: 0x30100 + 9.
        EXPECT_EQ(named->dyes[4], 0x30109u);
        // Message 115 filled the values with 1 to 5, so this one was 4 until message 120 replaced
        // it with 99.
        EXPECT_EQ(named->values[3], 99u) << "120";
        EXPECT_TRUE(CharCliHeroIsDisabled(7)) << "117";
        EXPECT_EQ(named->agent, 13u);
        const CharCliHero* active = CharCliHeroGet(13);
        ASSERT_TRUE(active);
        EXPECT_EQ(active->hero, 7u);
        EXPECT_EQ(active->inventory, 55u);
        EXPECT_EQ(active->aiMode, 2u) << "97";
        EXPECT_EQ(active->value, 6u) << "98";
        EXPECT_EQ(active->commandPoint.x, 1500.0f) << "101";
        EXPECT_EQ(active->commandPoint.y, -250.0f);
        EXPECT_EQ(active->commandPoint.plane, 1u);
        CharCliPet pet;
        ASSERT_TRUE(CharCliPetGet(14, &pet));
        EXPECT_EQ(Ascii(pet.name), "Grey") << "179";
        EXPECT_EQ(pet.owner, 13u);
        EXPECT_TRUE(CharCliPetIsOf(14, 13));
        EXPECT_FALSE(CharCliPetGet(15, &pet)) << "247";
        // The enumeration starts from 0 and ends with null. Hero 7 is still listed although it was
        // disabled: disabling sets a flag and removes no record.
        std::vector<uint32_t> pool;
        uint32_t it = 0;
        while (const CharCliHeroData* data = CharCliHeroDataEnum(&it))
            pool.push_back(data->hero);
        EXPECT_EQ(pool, (std::vector<uint32_t>{4, 7, 9}));
    });
    // Leaving the game server empties both stores.
    OnGame([] { CharCliReset(); });
    OnGame([] {
        EXPECT_EQ(CharCliHeroDataGetCount(), 0u);
        EXPECT_EQ(CharCliHeroGet(13), nullptr);
        EXPECT_EQ(CharCliPetGetOwner(14), 0u);
    });
}

TEST_F(CharCliHeroLoopbackTest, ThePreferenceBlobGoesOutOnlyWhileConnected) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(98, 0);
    // The same agent kSelf must appear in 88, in the added agent and in 34, or the wait below for
    // a controlled character never ends. Close stands behind the wait for the blob, so the
    // connection is still open at the first store.
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0), U32(5), U32(12), Text(u"")})),
        GamePeer::Send(Msg(88, {U32(1), U32(kSelf), U32(0), U32(2), U32(0), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(CharTestAddAgent(kSelf, CHAR_CLASS_PLAYER_BASE + 1, 700, 700, 7)),
        GamePeer::Send(Msg(34, {U32(kSelf), U32(1)})),
        MsgPeerStep::Expect(2), // the blob
        MsgPeerStep::Close(),
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Enter(peer, 98);
    bool ready = false;
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { ready = CharCliGetContext()->playerControlledChar != nullptr; });
        return ready;
    })) << peer.Error();
    const uint8_t blob[3] = {1, 2, 3};
    // Starts at 1 so that the 0 expected below can only come from the call.
    uint32_t result = 1;
    OnGame([&] {
        result = CharCliPrefStore(sizeof(blob), blob);
        GcFlushTick(0);
    });
    EXPECT_EQ(result, 0u);
    // The peer closes after the blob; once the client has no game connection a second
    // blob goes nowhere.
    bool closed = false;
    // The client learns of the close only while it is pumped. Storing again before the connection
    // is gone could still send the second blob.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { closed = GcGetGameConn() == nullptr; });
        return closed;
    })) << peer.Error();
    OnGame([&] {
        CharCliPrefStore(sizeof(blob), blob);
        GcFlushTick(0);
    });
    // The peer also recorded the system report, so the blobs are picked out by their message id.
    std::vector<PeerMsg> blobs;
    for (const PeerMsg& m : peer.Received())
        if (m.id == 68)
            blobs.push_back(m);
    ASSERT_EQ(blobs.size(), 1u);
    // The first field is the length, 3 for this blob, and the second holds the bytes themselves.
    EXPECT_EQ(blobs[0].fields[0].w[0], 3u);
    EXPECT_EQ(blobs[0].fields[1].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace CharCliHeroLoopbackTestLocal
