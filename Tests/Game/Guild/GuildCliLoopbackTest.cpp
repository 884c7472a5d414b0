// The guild client end to end over loopback: after the mission client's join the game
// peer sends the player's guild (288, 279 with rank 4, its home map 301), three other guilds (287), an
// alliance of three (277), a roster of twelve members with a pending update applied
// (294, 296 to 300, 297), two invitations (290), the announcement (302) and a holder
// series (281, 282); the player asks for a guild invitation of each kind, the one his
// rank does not allow is refused at once and the peer answers the others with 305. The
// UI messages and the announcement's chat line, the getters' view of the roster, the
// alliance, the invitations and the holders, and the peer's record of the requests that
// passed their gates equal the golden text beside this file (QV_UPDATE_GOLDEN=1 writes
// it; a person reads it before it is committed); a map change then keeps the alliance
// with index 0.
#include "Tests/Game/Guild/GuildCliTestSupport.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"

#include "Engine/Frame/Frame.h"
#include "Game/Chat/Chat.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Pref/Pref.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <sstream>

namespace GuildCliLoopbackTestLocal {

using namespace GuildCliTestSupportLocal;

const uint8_t kGuildLoopKey[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                   0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
const uint8_t kGuildLoopCharacter[16] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                         0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF};
constexpr uint8_t kGuildLoopAuthOctet = 83, kGuildLoopGameOctet = 93;

// Points at the running test's m_lines, since a frame procedure is a plain function without an
// object. While it is null the listener hands each message to FrameDefProc.
std::vector<std::string>* s_guildLoopLines;

// Ids below FRAME_MSG_EX go to the default procedure. A map load is answered by setting accept and
// leaves no line, so the golden text holds only guild messages and chat lines.
int32_t GuildLoopListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId < FRAME_MSG_EX || !s_guildLoopLines)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == UI_MSG_MISSION_MAP_LOAD) {
        *((MissionCliMapLoad*)msg)->accept = 1;
        return 1;
    }
    s_guildLoopLines->push_back(GuildUiLine(hdr->msgId, msg));
    return 1;
}

// True when a line begins with start: rfind with position 0 can match only at the beginning.
// Callers end a number with a space, so that "result 3 " is not satisfied by a line such as
// "result 30 0".
bool Has(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "\n" + line;
    return out;
}

class GuildCliLoopbackTest : public GcTest {
protected:
    // Brings the client's process-wide state to fixed values before any connection exists. The
    // counter is set to a literal because the auth script answers with the literal 601, and a
    // count left over from an earlier test would not match it.
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
        GcTestStoreLogin(kGuildLoopKey, kGuildLoopCharacter);
        GcTransSetCounter(600);
        GrTestReset();
        s_guildLoopLines = &m_lines;
        // Preferences outlive a single test: TearDown does not shut them down, so a second test in
        // the same process finds them initialized and must skip this.
        if (!PrefIsInitialized())
            PrefInitialize();
        CommCliResetSent();
    }
    void TearDown() override {
        // Cleared before anything is shut down, so that messages sent during the shutdown add no
        // lines and m_lines is not written to once the fixture goes away.
        s_guildLoopLines = nullptr;
        if (m_context) {
            // Undoes StartClient in reverse: chat first, then the mission events, and the frames
            // last, since the other two were started while the frames existed. It runs through
            // OnGame because that state was set up there too.
            OnGame([] {
                ChatStop();
                MissionCliUnregisterEvents();
                FrameShutdown();
            });
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        }
        Stop();
        CommCliResetSent();
        GcGameResetForTests(true);
        GcAccountResetForTests();
        GcTest::TearDown();
        GrTestReset();
    }
    void StartClient(uint16_t port) {
        const std::string hosts = "127.0.0." + std::to_string(kGuildLoopAuthOctet) + " " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        Start(port);
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // outside contexts
        ASSERT_TRUE(device);
        // The order counts: frames need FrameInit, and the listener subscribes before the mission
        // events are registered and chat starts, so no message of the join can pass unrecorded.
        OnGame([&] {
            FrameInit(device);
            const uint32_t listener = FrameCreate(0, 0, 0, GuildLoopListener, nullptr, nullptr);
            // Subscribed apart from the guild ids because the listener has to accept the map load,
            // not record it.
            FrameSubscribe(listener, UI_MSG_MISSION_MAP_LOAD);
            for (uint32_t id : GuildUiIds())
                FrameSubscribe(listener, id);
            MissionCliSetCharacterId(kGuildLoopCharacter);
            MissionCliSetCharacterName(u"Own");
            MissionCliRegisterEvents();
            PrefSetValue(PREF_VALUE_LANGUAGE, 3); // the join reports them: the peer waits for it
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);
            ChatStart();
        });
    }
    // The first mission whose client data has type 2, searched in the table so that no mission
    // number is fixed here. MISSIONS, one past the last valid id, means none was found, and the
    // test asserts against it before using the result.
    static uint32_t InstanceMission() {
        for (uint32_t m = 0; m < MISSIONS; ++m)
            if (ConstMissionGetClientData(m)->type == 2)
                return m;
        return MISSIONS;
    }
    // Prints a received record's fields in order. A blob becomes "g" and its first byte, which is
    // enough for GUIDs that repeat one byte; a text is quoted; the rest prints its first word. A
    // field with neither bytes nor text, an empty string included, therefore appears as a number.
    static std::string Fields(const PeerMsg& m) {
        std::string out;
        for (const PeerField& f : m.fields) {
            out += ' ';
            if (!f.bytes.empty())
                out += "g" + std::to_string(f.bytes[0]);
            else if (!f.text.empty())
                out += '"' + std::string(f.text.begin(), f.text.end()) + '"';
            else
                out += std::to_string(f.w[0]);
        }
        return out;
    }
    // The getters' view of the alliance: each entry (the list's, then the own one).
    static std::string AllianceView() {
        std::string out;
        // Null starts the walk and also ends it; each entry in between is passed back to get the
        // one after it.
        for (const GuildAllianceEntry* e = GuildCliAllianceNext(nullptr); e; e = GuildCliAllianceNext(e))
            out += " [" + std::to_string(e->guildIndex) + " " + GuidText(e->guid) + " rank " +
                   std::to_string(e->allianceRank) + "]";
        return out;
    }

    std::vector<std::string> m_lines;
};

// The game peer's steps after the join, appended to the join's own script. The messages up to the
// holder series go out without waiting for the client, so their order here is the order of the
// lines in the golden text.
std::vector<MsgPeerStep> GuildScript() {
    const auto info = [](uint32_t index, uint8_t guid, const std::u16string& name, const std::u16string& tag,
                         uint32_t faction, uint32_t points) {
        GuildInfoFields f = {index, guid, name, tag};
        f.faction = faction;
        f.points = points;
        return GamePeer::Send(Info287(f));
    };
    // The own guild has index 4 and GUID 4 in both 288 and 279, which ties the two together. Rank
    // 4 in 279 is chosen for the invitations: it permits kinds 1 and 2 but not kind 0, which takes
    // rank 5.
    GuildInfoFields own = {4, 4, u"Tolhaven Wardens", u"TW"};
    own.status = 40;
    own.faction = 1;
    own.points = 1200;
    std::vector<MsgPeerStep> steps = {
        GamePeer::Send(Info288(own)),
        GamePeer::Send(Own279(4, 4, 4)),
        GamePeer::Send(Msg(301, {U32(120)})), // shown: the own guild's status is 40
        info(5, 5, u"Amber Lions", u"AL", 1, 3000),
        info(6, 6, u"Blue Herons", u"BH", 1, 700),
        info(7, 7, u"Crimson Oaks", u"CO", 0, 50),
        GamePeer::Send(Alliance277(5, 5, 3, 100)),
        GamePeer::Send(Alliance277(6, 6, 2, 101)),
        GamePeer::Send(Alliance277(7, 7, 2, 102)),
    };
    const char16_t* names[12] = {u"Ada",  u"Bren", u"Cora", u"Dax",  u"Edda", u"Finn",
                                 u"Gale", u"Hale", u"Iris", u"Jory", u"Kell", u"Own"};
    // Parallel to names: Ada has 5, Own has 4. The status below is 0 for every third member from
    // the first (Ada, Dax, Gale, Jory) and 1 for the other eight, so both values occur in the
    // roster.
    const uint32_t ranks[12] = {5, 4, 4, 3, 3, 3, 2, 2, 1, 3, 3, 4};
    for (int i = 0; i < 12; ++i)
        steps.push_back(GamePeer::Send(Member294(names[i], ranks[i], i % 3 ? 1 : 0)));
    // The next messages carry new values without saying whose they are; 297 closes the group by
    // naming Dax, so it has to come last.
    steps.push_back(GamePeer::Send(Msg(296, {Text(u"Dax the Bold")})));
    steps.push_back(GamePeer::Send(Msg(298, {U32(0), Text(u"promoted")})));
    steps.push_back(GamePeer::Send(Msg(299, {U32(0), U32(2)})));
    steps.push_back(GamePeer::Send(Msg(300, {U32(4)})));
    steps.push_back(GamePeer::Send(Msg(297, {Text(u"Dax")})));
    steps.push_back(GamePeer::Send(Invitation290(8, u"Dusk Riders", 1)));
    steps.push_back(GamePeer::Send(Invitation290(9, u"Elm Guard", 0)));
    steps.push_back(GamePeer::Send(Msg(302, {Text(u"Hall meeting at dusk"), Text(u"Ada")})));
    // Holders arrive out of location order (9, 2, 5), and 282 ends the series. Its "holders done"
    // line is what the test waits for, so 282 must stay the last message before the script waits
    // for the player's requests.
    steps.push_back(GamePeer::Send(Holder281(9, 0, u"Amber Lions")));
    steps.push_back(GamePeer::Send(Holder281(2, 1, u"Crimson Oaks")));
    steps.push_back(GamePeer::Send(Holder281(5, 0, u"Tolhaven Wardens")));
    steps.push_back(GamePeer::Send(Msg(282, {U32(31), U32(2)})));
    // The two requests the player's rank allows, answered in turn.
    steps.push_back(MsgPeerStep::Expect(4));
    // The first word is the cookie the test gave to GuildCliRequestInvite, the second the result:
    // cookie 2 gets 0 and cookie 3 gets 12. Cookie 1 has no answer here, because the client
    // refuses that request itself and the peer does not see it.
    steps.push_back(GamePeer::Send(Msg(305, {U32(2), U32(0)})));
    steps.push_back(GamePeer::Send(Msg(305, {U32(3), U32(12)})));
    steps.push_back(MsgPeerStep::Expect(100));
    return steps;
}

// Runs login, map request, join, guild messages and invitations in turn, and collects everything
// in one text compared at the end. Each phase waits for a sign of the one before it, so the order
// of lines does not depend on timing.
TEST_F(GuildCliLoopbackTest, TheGuildArrivesAndTheInvitationsGoThroughTheirGates) {
    const uint32_t mission = InstanceMission();
    ASSERT_NE(mission, MISSIONS);
    CMsgPeer auth;
    MsgPeerConfig authConfig = AuthPeer::Config(kGuildLoopAuthOctet);
    // Started once only to learn a free port. The script contains the game peer's address, which
    // needs that port, so the peer is stopped, the script written and the peer started again on
    // the same port.
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const uint16_t port = auth.Port();
    auth.Stop();
    authConfig.port = port;
    ExeAddr gameAddress = Addr(0x7F000000u | kGuildLoopGameOctet, port);
    PeerBytes gameAddressBytes(24);
    GcAddrStore(gameAddressBytes.data(), &gameAddress);
    // Message 9 answers the map request: it names the mission and carries the game peer's stored
    // address, which leads the client on to the second connection.
    authConfig.script = {
        MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(5, 6)), MsgPeerStep::Expect(5),
        AuthPeer::Send(Msg(9, {U32(601), U32(0x5E5E), U32(mission), AuthPeer::Blob(gameAddressBytes), U32(0x77)})),
        MsgPeerStep::Expect(100)};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();

    PeerBytes serverTime(8, 0);
    CMsgPeer game;
    MsgPeerConfig gameConfig = GamePeer::Config(kGuildLoopGameOctet, port);
    gameConfig.script = {
        MsgPeerStep::Expect(1), // the system report
        GamePeer::Send(Msg(365, {U32(0)})),
        GamePeer::Send(Msg(408, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0)})),
        GamePeer::Send(Msg(419, {U32(5), U32(mission), U32(MISSION_MAP_GAME), U32(2), U32(0), U32(0), U32(4242),
                                 PeerField{}, U32(0), U32(64), U32(1), Text(u"Own"), AuthPeer::Blob(serverTime)})),
        MsgPeerStep::Expect(2), // the language report
    };
    for (const MsgPeerStep& step : GuildScript())
        gameConfig.script.push_back(step);
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();

    StartClient(port);
    // The login has to be complete before a map is requested.
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << auth.Error();
    OnGame([&] { MissionCliRequestMap(1, mission, -3, 0, -1); });
    // Each turn calls GcFlushTick on the game side before it looks for the line, since the peer's
    // script advances only when the client's messages reach it.
    const auto pumpUntilLine = [&](const std::string& start) {
        return PumpUntil([&] {
            OnGame([] { GcFlushTick(0); });
            return Has(m_lines, start);
        });
    };
    ASSERT_TRUE(pumpUntilLine("holders done")) << "game: " << game.Error() << Joined(m_lines);
    m_lines.push_back("-- the player invites with each kind");
    // Kind 0 with cookie 1 fails the rank check at once and gives "result 1 25"; the other two
    // travel to the peer. Waiting for cookie 3, the last one answered, means all three results are
    // in.
    OnGame([] {
        GuildCliRequestInvite(u"Newcomer", 0, 1);
        GuildCliRequestInvite(u"Newcomer", 1, 2);
        GuildCliRequestInvite(u"Guest", 2, 3);
    });
    ASSERT_TRUE(pumpUntilLine("result 3 ")) << game.Error() << Joined(m_lines);

    std::ostringstream text;
    for (const std::string& line : m_lines)
        text << line << "\n";
    OnGame([&] {
        text << "own guild " << GuildCliGetPlayerGuildId() << " \"" << Narrow(GuildCliGetName(0)) << "\" ["
             << Narrow(GuildCliGetTag(0)) << "], rank " << GuildCliGetPlayerRank() << ", home map "
             << GuildCliGetHomeMapId() << ", own name " << Narrow(GuildCliGetOwnCharName()) << "\n";
        uint32_t faction = 0, points = 0;
        GuildCliGetAllianceFaction(&faction, &points);
        text << "alliance" << AllianceView() << "; leader " << GuildCliGetAllianceLeader() << ", faction " << faction
             << " with " << points << " points, player leads " << GuildCliIsAllianceLeaderPlayer() << "\n";
        text << "roster:\n";
        // The cursor starts at 0 and the call moves it on until it returns null. It is set back to
        // 0 before the invitations are walked with the same variable.
        uint32_t cursor = 0;
        while (const GuildMember* m = GuildCliNextMember(&cursor))
            text << "  " << m->id << " " << Narrow(m->name) << " as " << Narrow(m->charName) << ", rank " << m->rank
                 << ", status " << m->status << ", note " << Narrow(m->note) << "\n";
        text << "officers " << GuildCliCountOfficers() << "\n";
        cursor = 0;
        while (const GuildInvitation* inv = GuildCliNextInvitation(&cursor))
            text << "invitation " << inv->id << " kind " << inv->kind << " from " << Narrow(inv->guildName) << "\n";
        // Location 4 was not in the holder series, so it shows what the getter gives for a
        // location without a holder; 2, 5 and 9 were sent.
        for (uint32_t location : {2, 4, 5, 9}) {
            const GuildHolder* h = GuildCliGetHolder(location);
            text << "location " << location << ": " << (h ? Narrow(h->guildName) : "none") << "\n";
        }
        text << "announcement \"" << Narrow(GuildCliGetAnnouncement()) << "\" by "
             << Narrow(GuildCliGetAnnouncementAuthor()) << "\n";
        // Comes after all other getters because it changes the state they read. The alliance is
        // printed again to show its entries surviving with index 0.
        GuildCliClearIndices();
        text << "after a map change: own name " << Narrow(GuildCliGetName(0)) << ", alliance" << AllianceView()
             << "\n";
    });
    // Keeps only the guild requests' id range; the system and language reports also reach this
    // peer and would otherwise appear. The refused invitation shows up here by its absence.
    for (const PeerMsg& m : game.Received())
        if (m.id >= 178 && m.id <= 190)
            text << "game peer got " << m.id << ":" << Fields(m) << "\n";
    ExpectSourceFile("Tests/Game/Guild/GuildCliLoopback.txt", text.str());
}

} // namespace GuildCliLoopbackTestLocal
