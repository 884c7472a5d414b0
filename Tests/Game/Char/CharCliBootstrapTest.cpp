// "Character bootstrap" end to end: the network client enters the game peer over
// loopback and the peer plays a map's character traffic with at least one message of
// every receive id 48 to 252 in a plausible order (players, classes, equipment, quests,
// stats, titles, dialogue, skills, effects, the preference blob). The UI messages, the
// stores' seam calls, the sound requests and the download requests equal the golden
// text beside this file (QV_UPDATE_GOLDEN=1 writes it; a person reads it once). The
// same stream is the fuzz target's "bootstrap" seed.
#include "Tests/Game/Char/CharCliAgentMsg.h"
#include "Tests/Game/Char/CharCliUiText.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Sound.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Mission.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace CharCliBootstrapTestLocal {

using GamePeer::Msg;
using GamePeer::Text;
using GamePeer::U32;

// Handed together with kBootCharacter to GcTestStoreLogin in SetUp, before the transfer to the
// game server starts. The two arrays are both 16 bytes long and share no byte value, so one put in
// the place of the other can be told apart in a dump.
const uint8_t kBootKey[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                              0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const uint8_t kBootCharacter[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
// A coded string (string 84410 with the numbers 11 and 10).
const std::u16string kCoded = u"\x8102\x4CBA\x0101\x010B\x0102\x010A";

// Sets only w[0]. In the script it usually gives the element count in front of a W or B field, as
// in N(2), W({4, 5}); message 119 puts it in front of plain U32 fields. Nothing here compares the
// count with the data that follows, so change the two together.
PeerField N(uint32_t n) {
    PeerField f;
    f.w[0] = n;
    return f;
}
// Packs the words as little-endian bytes by shifting, so the result does not depend on the host's
// byte order: 300 (0x12C) becomes 2C 01 00 00. An empty list leaves the field without bytes, which
// message 147 uses for its zero counts.
PeerField W(std::vector<uint32_t> words) {
    PeerField f;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            f.bytes.push_back((uint8_t)(w >> (8 * k)));
    return f;
}
// Carries the bytes unchanged, for data whose count is in bytes and not in words: message 180
// sends N(4) and then four bytes.
PeerField B(std::vector<uint8_t> bytes) {
    PeerField f;
    f.bytes = std::move(bytes);
    return f;
}
// Copies the bit patterns of the floats instead of converting them, so 1.0f is stored as
// 0x3F800000 and not as the integer 1.
PeerField Triple(float x, float y, float z) {
    PeerField f;
    memcpy(&f.w[0], &x, 4);
    memcpy(&f.w[1], &y, 4);
    memcpy(&f.w[2], &z, 4);
    return f;
}
// Counts upward rather than repeating one value: Repeat(6, 11) gives 11, 12, 13, 14, 15, 16.
// Neighbouring fields therefore differ, and a handler that swaps two of them changes the text it
// produces.
std::vector<PeerField> Repeat(uint32_t n, uint32_t first) {
    std::vector<PeerField> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(U32(first + i));
    return out;
}
// Takes the first list by value, so it can be extended and returned without touching the caller's
// list. Calls nest to build rows that mix fixed fields, runs and texts, as in message 115.
std::vector<PeerField> Join(std::vector<PeerField> a, const std::vector<PeerField>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The scripted traffic: the controlled player 1 (agent 10), a second player 3 (agent
// 12), an NPC (agent 11), then everything else.
std::vector<PeerMsg> Bootstrap() {
    // The row order matters. Buff 50 arrives in 62 before 63 names it, buff 52 in 65 before 66
    // extends it, and agents 13 and 14 appear in 113 and 177 before later rows use them. The first
    // two 92 rows carry three units each of the six-unit kCoded, and 93 follows them, so the text
    // arrives in two pieces. The closing 243 row must stay last and keep its 99, because the test
    // stops pumping on that value; the earlier 243 row is for player 3 and cannot end the wait.
    const PeerField here = CharTestPair(1000, 2000);
    return {
        // Account name, players, classes and agents.
        Msg(48, Join({Text(u"mira")}, Repeat(6, 1))), Msg(49, {Text(u"mira2")}), Msg(50, Repeat(6, 11)),
        Msg(241, {U32(7)}), Msg(85, {U32(2), U32(1), U32(2), U32(3), U32(4), U32(0x100), U32(5), U32(12), Text(u"")}),
        Msg(86, {U32(2), N(1), W({9})}), Msg(87, {U32(3), Text(u"Ally")}),
        Msg(88, {U32(1), U32(10), U32(0x00300000), U32(2), U32(0x800), U32(0), Text(u"Own")}),
        Msg(88, {U32(3), U32(12), U32(0), U32(1), U32(0), U32(0), Text(u"Ally")}), Msg(174, {Text(u"Own")}),
        Msg(169, {U32(11), U32(7), U32(CHAR_CLASS_MONSTER_BASE + 2)}), Msg(154, {U32(11), Text(u"Helper")}),
        Msg(153, {U32(11), U32(0x01000002)}), Msg(173, {U32(11), U32(2)}), Msg(175, {U32(1), U32(3)}),
        Msg(176, {U32(3), U32(1)}), Msg(243, {U32(3), U32(44)}), Msg(52, {U32(3), U32(5)}), Msg(90, {U32(0)}),
        Msg(112, {U32(12)}), Msg(165, {U32(10), U32(2), U32(1)}), Msg(181, {U32(10), U32(0x6)}),
        Msg(182, {U32(10), U32(2), U32(1), U32(1)}), Msg(146, {U32(11), U32(4)}),
        // Equipment.
        Msg(108, {U32(10), U32(0), U32(0)}), Msg(109, Join({U32(10)}, std::vector<PeerField>(9, U32(0)))),
        Msg(110, {U32(10), U32(8), U32(0)}),
        // Attributes, effects, skills.
        Msg(55, {U32(10), U32(3), U32(30)}), Msg(56, {U32(10), U32(2)}), Msg(57, {U32(10), U32(31)}),
        Msg(58, {U32(10), N(3), W({17, 5, 6})}), Msg(59, {U32(10), U32(17), U32(5), U32(7)}),
        Msg(54, {U32(10), U32(1)}), Msg(62, {U32(11), U32(10), U32(300), U32(1), U32(50)}),
        Msg(64, {U32(10), U32(11), U32(300), U32(1), U32(51)}),
        Msg(65, {U32(10), U32(301), U32(2), U32(52), CharTestF32(8)}),
        Msg(66, {U32(10), U32(3), U32(52), CharTestF32(10)}), Msg(63, {U32(11), U32(50)}), Msg(67, {U32(10), U32(51)}),
        Msg(218, {N(2), W({0xF, 0x1})}), Msg(210, {N(1), W({0x3})}), Msg(219, {U32(300), U32(1)}),
        Msg(220, {U32(300), U32(2)}), Msg(221, {U32(301)}),
        Msg(217, {U32(10), N(2), W({300, 302}), N(2), W({0, 1}), U32(1)}),
        Msg(216, {U32(10), U32(2), U32(303), U32(0)}), Msg(99, {U32(10), U32(1), U32(1)}),
        Msg(100, {U32(10), U32(0x5)}), Msg(103, {U32(10), U32(300), U32(0)}), Msg(104, {U32(10)}),
        Msg(206, {U32(10), U32(25)}), Msg(207, {U32(10)}), Msg(208, {U32(10), U32(300), U32(0), U32(4)}),
        Msg(209, {U32(10), U32(300), U32(0)}), Msg(213, {U32(304), U32(300), U32(0)}),
        Msg(225, {U32(10), U32(300), U32(0)}), Msg(226, {U32(11), U32(300), U32(0)}),
        Msg(227, {U32(11), U32(302), U32(1)}), Msg(228, {U32(10), U32(300), U32(0), U32(12)}),
        Msg(229, {U32(10), U32(300), U32(0)}), Msg(230, {U32(10), U32(302), U32(1)}),
        Msg(231, {U32(10), U32(302), U32(1), U32(20), CharTestF32(4.5f)}), Msg(129, {U32(1), U32(0)}),
        // Heroes, pets, morale, observation.
        Msg(114, {U32(1), U32(20), U32(1), U32(2), U32(3), U32(4), U32(5), U32(0)}),
        Msg(115, Join({U32(2), U32(20), U32(1), U32(2), U32(3), U32(4), U32(5), U32(0), U32(1)},
                      Join(Repeat(10, 700), {Text(u"Koss")}))),
        Msg(113, {U32(2), U32(13), U32(0), U32(1)}), Msg(97, {U32(13), U32(2)}), Msg(98, {U32(13), U32(3)}),
        Msg(101, {U32(13), here, U32(0)}), Msg(120, {U32(2), U32(9)}), Msg(117, {U32(1)}), Msg(118, {U32(1)}),
        Msg(116, {U32(13)}), Msg(177, {U32(14), U32(10), Text(u"Wolf"), U32(1), U32(2), U32(0)}),
        Msg(179, {U32(14), Text(u"Grey")}), Msg(178, {U32(14)}), Msg(155, {U32(10), U32(20)}),
        Msg(171, {U32(12), U32(0)}), Msg(172, {U32(1), U32(0)}),
        // Quests, markers, the explored map, mission completion.
        Msg(72, {U32(5), here, U32(0), U32(1), U32(30), Text(u""), Text(u""), Text(u""), U32(0)}),
        Msg(79, {U32(6), U32(1), Text(u""), Text(u""), Text(u""), U32(0)}),
        Msg(75, {U32(5), Text(u"Find the well"), Text(u"")}), Msg(83, {U32(5), Text(u" at dusk")}),
        Msg(76, {U32(5), here, U32(0), U32(30)}), Msg(80, {U32(5), here, U32(0), U32(30)}),
        Msg(82, {U32(5), here, U32(0), U32(30)}), Msg(73, {U32(6)}), Msg(81, {U32(5)}), Msg(74, {N(1), W({0x41})}),
        Msg(138, {U32(8), U32(4), U32(4)}), Msg(137, {N(1), W({0x0F0F0F0F})}), Msg(139, {U32(2), U32(1)}),
        Msg(140, {U32(3), here, U32(0), U32(1), U32(2), U32(3), Text(u"")}), Msg(142, {U32(3), U32(4)}),
        Msg(143, {U32(3), U32(5)}), Msg(141, {U32(3)}), Msg(102, {here, U32(0)}),
        Msg(147, {N(1), W({1}), N(0), W({}), N(0), W({}), N(0), W({}), N(1), W({2})}), Msg(148, {U32(30), U32(3)}),
        Msg(152, {U32(30), U32(1)}), Msg(151, {U32(4), U32(100), U32(1), U32(0)}),
        Msg(150, {U32(2), Text(u"Masterful")}), Msg(149, {U32(1), U32(2), U32(0), U32(0), U32(0)}),
        Msg(77, {U32(200), U32(1), U32(0)}), Msg(107, {U32(0), U32(0), U32(0)}),
        // Lines, notices, hints.
        Msg(92, {Text(kCoded.substr(0, 3))}), Msg(92, {Text(kCoded.substr(3))}), Msg(93, {U32(3), U32(1)}),
        Msg(92, {Text(kCoded)}), Msg(94, {U32(11), U32(2), Text(u"")}), Msg(92, {Text(kCoded)}),
        Msg(95, {U32(3), Text(u"Ally"), Text(u"")}), Msg(92, {Text(kCoded)}), Msg(96, {U32(0), U32(4)}),
        Msg(127, {Text(kCoded)}), Msg(128, {U32(11)}), Msg(51, {Text(u"Welcome")}),
        Msg(60, {Text(u""), Text(u"notice"), U32(1), U32(2)}), Msg(121, {U32(40), Text(u""), U32(5), U32(1), U32(2)}),
        Msg(122, {U32(1)}), Msg(123, {U32(2)}), Msg(124, {U32(3)}), Msg(125, {U32(1), Text(u"banner"), U32(2), U32(3)}),
        Msg(157, {U32(1), Text(u"Crier"), U32(2), Text(u"hear ye")}), Msg(164, {U32(4), Text(u"tip")}),
        Msg(106, {U32(10), U32(3)}), Msg(68, {CharTestF32(0.5f), CharTestF32(2)}),
        Msg(69, {CharTestF32(1), CharTestF32(2), U32(3)}), Msg(70, {CharTestF32(1), CharTestF32(2), here, U32(1)}),
        Msg(111, {U32(1)}), Msg(130, {U32(1), U32(0), U32(3)}),
        Msg(119, {U32(1), N(1), U32(5), U32(1), U32(2), U32(3), U32(1)}),
        // Agent-view hand-offs, events, value changes, sounds, files.
        Msg(53, {U32(10), CharTestF32(1), CharTestF32(2)}), Msg(71, {U32(10), U32(1)}),
        Msg(91, {U32(10), U32(1), U32(2)}),
        Msg(134, Join({U32(1)}, Join(Repeat(7, 1), Join(Repeat(5, 10), Repeat(5, 20))))), Msg(135, {U32(1)}),
        Msg(136, {U32(1), Triple(1, 2, 3), CharTestPair(4, 5)}), Msg(144, {U32(1), U32(2), N(1), W({0xFFFF0001})}),
        Msg(145, {U32(0x0002FFFE), U32(3)}), Msg(156, {U32(10), CharTestF32(0.5f), CharTestF32(0.25f)}),
        Msg(158, {U32(10), U32(10), U32(3)}), Msg(159, {U32(4), U32(10), U32(11), U32(0)}),
        Msg(160, {here, U32(0), U32(1), U32(2), U32(3), U32(4)}), Msg(161, {U32(16), U32(10), CharTestF32(0.75f)}),
        Msg(162, {U32(33), U32(10), U32(11), CharTestF32(-2)}),
        Msg(163, {U32(11), here, U32(0), CharTestF32(1), U32(2), U32(3), U32(0)}), Msg(166, {U32(11), U32(1), U32(2)}),
        Msg(167, {here, U32(0), U32(0x5151)}), Msg(168, {U32(11), U32(0x5152)}), Msg(105, {U32(0x6161)}),
        Msg(105, {U32(0x6161)}), Msg(189, {U32(11)}), Msg(239, {U32(11), U32(0)}), Msg(240, {U32(11), U32(0)}),
        // Quest-log texts, scores, dialogue, accumulated lists.
        Msg(186, {U32(9), U32(0), Text(u"Old road")}), Msg(188, {U32(9), Text(u" north")}), Msg(187, {U32(9)}),
        Msg(184, {Text(u"Rank"), U32(3)}), Msg(185, {}), Msg(183, {}),
        Msg(191, {U32(1), U32(2), U32(3), Text(u"red"), Text(u"blue")}), Msg(190, {N(2), W({4, 5})}),
        Msg(193, {U32(1), U32(1)}), Msg(190, {N(1), W({6})}), Msg(192, {U32(2), U32(3)}), Msg(195, {U32(11)}),
        Msg(194, {U32(1), U32(0)}), Msg(131, {N(2), W({7, 8})}), Msg(196, {U32(2), Text(u"Greetings")}),
        Msg(197, {U32(1), U32(2)}), Msg(198, {U32(3), U32(4), N(1), W({5})}), Msg(199, {U32(4), U32(1), U32(2)}),
        Msg(200, {U32(5), U32(1)}), Msg(214, {N(1), W({9})}), Msg(201, {U32(6), CharTestF32(1.5f)}),
        Msg(223, {U32(0), N(1), W({0x80000003})}), Msg(202, {U32(10)}), Msg(203, {U32(1)}),
        Msg(204, {U32(12), U32(1), U32(2), U32(3)}), Msg(205, {U32(1), U32(2)}), Msg(131, {N(1), W({1})}),
        Msg(132, {U32(1)}), Msg(131, {N(1), W({1})}), Msg(215, {N(1), W({2})}), Msg(133, {U32(1)}),
        Msg(223, {U32(2), N(1), W({3})}), Msg(211, {}), Msg(212, {}), Msg(248, {N(1), W({4})}), Msg(224, {U32(1)}),
        // Stats, factions, flags, titles, the preference blob, the end of the map.
        Msg(232, Repeat(15, 1)), Msg(232, Repeat(15, 2)), Msg(237, {U32(9), U32(10)}), Msg(233, {U32(1)}),
        Msg(234, {U32(2)}), Msg(235, {U32(3)}), Msg(236, {U32(4)}), Msg(238, {U32(0x1), U32(0x3)}),
        Msg(242, {U32(1), U32(1), U32(2), Text(u"")}),
        Msg(245, Join(Join({U32(1)}, Repeat(8, 1)), {Text(kCoded), Text(u"")})), Msg(244, {U32(1), U32(5)}),
        Msg(249, {N(1), W({0x2})}), Msg(250, {U32(3), U32(1), U32(2)}), Msg(246, {U32(1), U32(2)}),
        Msg(251, {U32(1), U32(2)}), Msg(252, {Text(u"Own"), U32(1)}), Msg(180, {N(4), B({1, 2, 3, 4})}),
        Msg(222, {U32(1), U32(2)}), Msg(247, {U32(11)}), Msg(170, {}), Msg(61, {U32(12)}), Msg(89, {U32(3)}),
        Msg(243, {U32(1), U32(99)}), // the last: the test waits for it
    };
}

// What the test collects while the stream plays: the UI lines through the object it owns, and the
// requested file ids in request order with duplicates kept.
struct BootRecord {
    std::unique_ptr<CharCliUiTextLocal::CharCliUiText> ui;
    std::vector<uint32_t> files;
};
// A global because the download callback captures nothing and has no other way to reach the
// record. It is created and deleted inside OnGame calls and is null outside the test, so a test
// that fails before creating it still tears down without harm.
BootRecord* s_boot;

class CharCliBootstrapTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kBootKey, kBootCharacter);
        // Player 1 here has to be the player the script treats as the controlled one, the one its
        // 88 row ties to agent 10. With another id the rows meant for the own character would be
        // played for somebody else.
        MissionStandInTable table = {};
        table.playerId = 1;
        table.map = 0;
        MissionStandInSet(table);
        GrTestReset();
    }
    void TearDown() override {
        // The download callback dereferences s_boot, so the record and the callback's registration
        // are dropped in the same OnGame call. Deleting a null s_boot does nothing, which covers a
        // test that stopped early.
        OnGame([] {
            delete s_boot;
            s_boot = nullptr;
            CharCliSeamClear();
            DownloadSetFileCliProcs(nullptr);
            SndObserverStop();
            FrameShutdown();
        });
        // The context's end then releases the graphics objects as the game's does.
        if (m_context)
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        // The stop stands between the cleanup that goes through OnGame and the resets that are
        // called directly, so the observers are gone before the client ends.
        Stop();
        MissionStandInReset();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
};

// Checks the script's coverage first, then plays it through a real connection, gathers what each
// observer recorded into one text and compares that with the stored file. The coverage check does
// not depend on the connection.
TEST_F(CharCliBootstrapTest, EveryReceiveRowOfAMapsCharacterTraffic) {
    const std::vector<PeerMsg> messages = Bootstrap();
    // Every id 48 to 252 but the three the protocol leaves out.
    for (uint32_t id = 48; id <= 252; ++id) {
        // The three exempt ids start out as found, so 202 of the 205 ids in the range must have a
        // row. The expectation does not stop the loop, and one run names all the missing ids.
        bool found = id == 78 || id == 84 || id == 126;
        for (const PeerMsg& m : messages)
            found = found || m.id == id;
        EXPECT_TRUE(found) << "no message " << id;
    }
    CMsgPeer peer;
    MsgPeerConfig config = GamePeer::Config(94, 0);
    config.script = {MsgPeerStep::Expect(1)}; // the system report
    // The sends are queued behind the expect step, so the peer holds the whole stream back until
    // the client's first message has come in.
    for (const PeerMsg& m : messages)
        config.script.push_back(GamePeer::Send(m));
    // The peer has to be running first, because the client is started with the port it reports.
    // Going on after a failure would leave the client without a partner.
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    Start(peer.Port());
    HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(device);
    // All observers are installed before the transfer below, otherwise the output of the first
    // messages would be absent from the text.
    OnGame([&] {
        FrameInit(device);
        // Nothing in TearDown shuts the preferences down, so a later test in the same process can
        // find them initialized already.
        if (!PrefIsInitialized())
            PrefInitialize();
        s_boot = new BootRecord();
        s_boot->ui = std::make_unique<CharCliUiTextLocal::CharCliUiText>();
        CharCliSeamClear();
        // Static because the address is handed over and has to stay valid after this lambda
        // returns, until TearDown sets the procs back to null.
        static DownloadFileCliProcs files = {};
        // Records the ids and reports 1 without fetching anything. A count of zero adds nothing to
        // the list.
        files.requestFiles = [](const uint32_t* ids, uint32_t count, uint32_t) -> uint32_t {
            s_boot->files.insert(s_boot->files.end(), ids, ids + count);
            return 1;
        };
        DownloadSetFileCliProcs(&files);
        SndObserverStart();
    });
    const ExeAddr address = Addr(0x7F000000u | 94, 9);
    OnGame([&] { GcTransferToGameServer(1, 2, &address, 3, 4, 5); });
    bool done = false;
    // Messages are handled in stream order, so once player 1 shows the 99 of the last row, the
    // rows before it have been handled too. The value is read inside OnGame and copied to a local
    // that the pump can test. If the wait fails, the peer's error is printed.
    ASSERT_TRUE(PumpUntil([&] {
        GcFlushTick(0);
        OnGame([&] { done = CharCliPlayerGetValue12(1) == 99; });
        return done;
    })) << peer.Error();

    // Each observer gets its own section, so the text fixes the order of entries within a section
    // but not between sections: a sound that moves ahead of a UI message goes unnoticed, while two
    // swapped UI messages do not.
    std::string text;
    OnGame([&] {
        text += "-- UI messages\n";
        for (const std::string& line : s_boot->ui->lines)
            text += line + "\n";
        text += "-- store seams and agent-view hand-offs\n";
        // The index runs until the getter returns null, so no count is needed.
        for (unsigned i = 0; const char* line = CharCliSeamGet(i); ++i)
            text += std::string(line) + "\n";
        text += "-- sounds\n";
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i) {
            // Other recorded kinds are skipped here; the stops get their own loop after the reset.
            if (call->kind != SND_OBSERVED_PLAY)
                continue;
            // snprintf writes at most 159 characters and the terminator, so a long sound name
            // cannot run past the buffer.
            char line[160];
            // %g drops trailing zeros, so 1000.0f prints as 1000 and 0.5f as 0.5, which keeps the
            // stored text short.
            snprintf(line, sizeof line, "play %s flags %u at {%g, %g, %g}\n",
                     CharCliUiTextLocal::TextOf(call->name).c_str(), call->flags, (double)call->info.position[0],
                     (double)call->info.position[1], (double)call->info.position[2]);
            text += line;
        }
        text += "-- downloads\n";
        for (uint32_t file : s_boot->files)
            text += "file " + std::to_string(file) + "\n";
        text += "-- kept after the map\n";
        // Stat 9 is the one row 237 names, after two 232 rows of fifteen values each. It has to be
        // read before CharCliReset below.
        text += "stat 9 reported " + std::to_string(CharCliStatGet(9)) + "\n";
        // The count is written before and after the reset, so the pair shows whether the handles
        // were let go.
        text += "sounds held " + std::to_string(CharCliGetContext()->soundHandles.Count()) + "\n";
        // Leaving the server stops them with a fade.
        SndObserverClear();
        // The plays recorded so far are cleared and control calls are watched before the reset, so
        // the loop below sees the stops the reset itself causes. Turned on afterwards, the watch
        // would come too late.
        SndObserverWatchControls(true);
        CharCliReset();
        text += "after the reset: sounds held " + std::to_string(CharCliGetContext()->soundHandles.Count()) + "\n";
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i)
            if (call->kind == SND_OBSERVED_STOP)
                text += "stop, fade " + std::to_string(call->fadeMs) + " ms\n";
    });
    // Compared back in the test body, after the OnGame call has completed the text.
    ExpectSourceFile("Tests/Game/Char/CharCliBootstrap.txt", text);
}

// The fuzz target's seed: no splits, then the same stream.
TEST(CharCliBootstrapSeed, TheBootstrapSeedIsThePeersEncoding) {
    // The messages follow this first byte end to end, with no separator or length added between
    // them.
    std::vector<uint8_t> seed = {0};
    for (const PeerMsg& m : Bootstrap()) {
        const PeerBytes wire = GamePeer::Encode(m);
        // Even a row without fields, such as 185, must encode to something. An empty result would
        // drop the message from the seed without a trace, so the test stops and names the id.
        ASSERT_FALSE(wire.empty()) << m.id;
        seed.insert(seed.end(), wire.begin(), wire.end());
    }
    const char* root = getenv("QV_SOURCE_DIR");
    // Must stop the test, because building a std::string from a null pointer is undefined.
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the worktree";
    const std::string path = std::string(root) + "/Fuzz/corpus/CharCli/bootstrap";
    // A changed script changes this seed as well as the golden text, so both tests need the update
    // run. The inner block closes the stream, which flushes the file before it is opened again for
    // reading below.
    if (getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)seed.data(), (std::streamsize)seed.size());
    }
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators read raw bytes without skipping whitespace, and the extra
    // parentheses keep the line from being parsed as a function declaration. A file that cannot be
    // opened yields an empty vector, which never equals the seed because that holds at least its
    // first byte.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, seed);
}

} // namespace CharCliBootstrapTestLocal
