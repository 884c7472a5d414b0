// The character client end to end: the network client logs in to the game peer over
// loopback, the peer sends a map's first player and agent messages, and the getters'
// answers equal the golden text beside this file (QV_UPDATE_GOLDEN=1 writes it; a
// person reads it before it is committed).
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

const uint8_t kLoopKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                              0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kLoopCharacter[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                    0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

// Sets just the first word of the field and leaves the others as PeerField makes them. Message 86
// uses it to send a count of 0, followed by an empty field.
PeerField CountOf(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}

std::string Ascii(const char16_t* text) {
    if (!text)
        return "(none)";
    // This comparison has to come before the loop, which would otherwise print the units of the
    // coded string one by one instead of a label a person can read in the golden file.
    if (!StrCmp(text, TextMakeCoded(3)))
        return "(coded string 3: no agent)";
    std::string out;
    for (; *text; ++text)
        out += *text >= 32 && *text < 127 ? (char)*text : '.';
    return out;
}

class CharCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kLoopKey, kLoopCharacter);
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 0;
        MissionStandInSet(table);
    }
    void TearDown() override {
        Stop();
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
    }
};

// The peer plays its script in order, the client pumps until the effect of the last message shows,
// and the getters are then printed into one text. Comparing that text as a whole means that a
// change in what a getter answers shows up as a changed line against the golden file.
TEST_F(CharCliLoopbackTest, APeersFirstMessagesFillTheReplica) {
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(91, 0);
    // The order matters. Player 4 and agent 12 are first introduced by an 88 and then named again
    // by the 61 and the 89, so the printed answers for both show the state after those messages.
    // The 243 must stay last, because its value 44 for player 3 is what the pump loop looks for.
    config.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0x100), U32(5), U32(12), Text(u"")})),
        GamePeer::Send(Msg(86, {U32(2), CountOf(0), PeerField{}})),
        GamePeer::Send(Msg(87, {U32(3), Text(u"Announced")})),
        GamePeer::Send(Msg(88, {U32(1), U32(10), U32(0x00300000), U32(2), U32(0x800), U32(0), Text(u"Own")})),
        GamePeer::Send(Msg(241, {U32(7)})),
        GamePeer::Send(Msg(174, {Text(u"Own Character")})),
        GamePeer::Send(Msg(154, {U32(11), Text(u"Helper")})),
        GamePeer::Send(Msg(169, {U32(11), U32(7), U32(CHAR_CLASS_MONSTER_BASE + 2)})),
        GamePeer::Send(Msg(176, {U32(3), U32(1)})),
        GamePeer::Send(Msg(88, {U32(4), U32(12), U32(0), U32(1), U32(0), U32(0), Text(u"Leaving")})),
        GamePeer::Send(Msg(61, {U32(12)})),
        GamePeer::Send(Msg(89, {U32(4)})),
        GamePeer::Send(Msg(243, {U32(3), U32(44)})), // the last: the test waits for it
    };
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    // The top byte 0x7F makes this a loopback address, and the low byte repeats the 91 given to
    // the peer's config, so the two have to be changed together.
    const ExeAddr address = Addr(0x7F000000u | 91, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool done = false;
    // Each turn flushes the connection and then reads the value the last message sets. The flag is
    // returned straight after OnGame, so this relies on the lambda having run by the time OnGame
    // returns. When the wait fails, the peer's own error text is printed.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliPlayerGetValue12(3) == 44; });
        return done;
    })) << peer.Error();

    std::ostringstream text;
    OnGame([&] {
        text << "controlled agent: " << CharCliAgentGetControlled() << "\n";
        // Agent 13 appears in none of the script's messages, so its line records what the getters
        // answer for an unknown agent.
        for (uint32_t agent : {10u, 11u, 12u, 13u})
            text << "agent " << agent << ": name " << Ascii(CharCliAgentGetName(agent)) << ", relation "
                 << CharCliAgentGetRelation(agent) << ", displayed " << CharCliAgentIsDisplayed(agent) << "\n";
        // The last name differs from the first only in its case, so the golden text also fixes how
        // the lookup treats upper and lower case.
        for (const char16_t* name : {u"Own", u"Announced", u"Leaving", u"own"})
            text << "player named " << Ascii(name) << ": " << CharCliPlayerFindByName(name) << "\n";
        for (uint32_t player : {1u, 3u, 4u}) {
            const CharClassData* data = CharCliPlayerGetInfo(player);
            CharPlayerGroup group;
            const bool grouped = CharCliPlayerGetLeaderGroup(player, &group);
            // std::hex stays in force on a stream, so std::dec has to follow the flags or the
            // numbers after them would come out in hex. The group is read only if the getter
            // filled it; -1 stands for no group, which keeps it apart from a group of 0 members,
            // and the cast keeps both branches int.
            text << "player " << player << ": agent " << CharCliPlayerGetAgent(player) << ", name "
                 << Ascii(CharCliPlayerGetName(player)) << ", flags 0x" << std::hex << data->flags << std::dec
                 << ", professions " << data->primary << "/" << data->secondary << ", leader group "
                 << (grouped ? (int)group.memberCount : -1) << "\n";
        }
        text << "controlled flag 11: " << CharCliControlledTestFlag11() << "\n";
    });
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(root);
    const std::string path = std::string(root) + "/Tests/Game/Char/CharCliLoopback.txt";
    // Only the presence of the variable is looked at, so a value of 0 also writes the file. The
    // output stream closes at the end of this block, which puts the text on disk before it is read
    // back below; in this mode the comparison therefore compares the text with itself.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path);
        out << text.str();
    }
    // A missing file gives an empty golden text, so the comparison fails and prints the whole
    // answer.
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text.str(), golden.str());

    // Leaving the game server: the reset empties what the server filled.
    OnGame([] { CharCliReset(); });
    OnGame([] {
        EXPECT_EQ(CharCliAgentGetControlled(), 0u);
        EXPECT_EQ(CharCliPlayerFindByName(u"Own"), 0u);
        EXPECT_FALSE(CharCliAgentIsDisplayed(11));
    });
}

} // namespace
