// The portal login through our stand-in login-client library: loading and binding
// from the archive, the login end to end against the loopback peer (notifications
// on the caller's thread and from the library's own), the failure records, the
// language tags, the calls without a login, cancelling and the shutdown.
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/GamePeer.h"
#include "Tests/Peers/LoopbackPeer.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgConn.h"

#include <dlfcn.h>

namespace GcPortalTestLocal {

namespace {

using AuthPeer::Msg;
using AuthPeer::U32;

// The stand-in library's test script (its own export's record).
struct PortalTestScript {
    // The record is handed by pointer to code in another binary, so the order and types of the
    // fields must match that binary's own declaration. The defaults describe a login that succeeds
    // with one game account. All ones here means that no extra notification is sent ahead of the
    // login's result.
    uint32_t extraCode = 0xFFFFFFFF;
    uint16_t extraStatus = 0;
    uint32_t extraWord = 0;
    uint16_t loginStatus = 0;
    // Values carried into the portal detail of event 14: the failure test finds 0x1111 at byte 202
    // and 0x3333 at byte 206.
    uint16_t value[3] = {0x1111, 0x2222, 0x3333};
    uint16_t listStatus = 0;
    uint32_t accountCount = 1;
    const char16_t* accounts[2] = {u"qvaccount", u"second"};
    uint16_t tokenStatus = 0;
    uint8_t token[16] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
                         0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50};
    uint8_t userId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 0 delivers the notifications on the caller's thread, 1 from a thread of the library's own.
    int threaded = 0;
    int holdLoginForCode = 0;
    int listSilent = 0;
    const char16_t* moreAccounts[2] = {};
};
// One export with two uses. With a script and no buffer it installs the script; with a null script
// it writes the calls recorded so far and returns their length. Reading leaves the record in
// place, while installing a script starts it afresh, so expectations after Script() do not list
// the initialize call.
typedef unsigned (*PortalTestProc)(const PortalTestScript* script, char* calls, unsigned bytes);

// Fixture for one client with the portal library in its archive. The usual order is StoreLibrary,
// StartWith, then Script: the library has to be in the archive before the client starts, and it
// can take a script only once it is mapped into the process.
class GcPortalTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        GcAccountResetForTests();
        s_posted.clear();
        // Builds the path beside the test program where the client writes the library out of the
        // archive. Library() asks the loader for this exact path and TearDown deletes it.
        char16_t program[MAX_PATH], folder[MAX_PATH], target[MAX_PATH];
        PathGetProgramFile(program, MAX_PATH);
        PathGetDir(folder, program, MAX_PATH);
        PathJoin(target, folder, u"QvLoginClient.dll", MAX_PATH);
        char posix[4096];
        ASSERT_TRUE(OsPathToPosix(target, posix, sizeof(posix)));
        m_libraryPath = posix;
    }
    void TearDown() override {
        // A test that leaves early through a failed assertion still has its client running, so it
        // is stopped here, before the test's own reference to the library is given up.
        if (m_context)
            Stop();
        if (m_held)
            dlclose(m_held);
        OsSetWindowsMajorVersionForTests(0);
        // Removes the written library so that the next test cannot pick up a copy left by this
        // one.
        unlink(m_libraryPath.c_str());
        GcTest::TearDown();
        GcAccountResetForTests();
        GcAuthResetForTests();
    }
    // Stores a built library in the archive as the login client's file.
    void StoreLibrary(const char* name) {
        // The assertions in this helper end only the helper, not the calling test, which then goes
        // on with nothing stored and fails at its own checks.
        const std::string image = BuiltBesideTests(name);
        ASSERT_FALSE(image.empty()) << name << " is built beside the tests";
        uint32_t error = 0;
        HFile file = FileOpenInArchive(m_archive, GC_DLL_FILE_PORTAL, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, image.data(), (uint32_t)image.size());
        HandleClose(file);
    }
    // The written library as the client loaded it (null when it is not loaded), held
    // by the test so that its calls can still be read after the client lets it go.
    PortalTestProc Library() {
        // RTLD_NOLOAD never loads anything: it yields a handle only if the library is already
        // mapped, and that handle counts as a reference of its own. The first call must therefore
        // come while the client still has the library; from then on it stays mapped until m_held
        // is closed.
        if (!m_held)
            m_held = dlopen(m_libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        return m_held ? (PortalTestProc)dlsym(m_held, "PortalTest") : nullptr;
    }
    std::string Calls() {
        PortalTestProc test = Library();
        // An unmapped library reads the same as one with no calls, so a test that must tell them
        // apart checks Library() as well.
        if (!test)
            return "";
        std::string out(65536, 0);
        // The buffer is sized for the largest record expected, then cut to the length the library
        // returns.
        out.resize(test(nullptr, out.data(), (unsigned)out.size()));
        return out;
    }
    void Script(const PortalTestScript& script) {
        PortalTestProc test = Library();
        ASSERT_TRUE(test);
        test(&script, nullptr, 0);
    }
    void StartWith(uint16_t port) {
        Start(port);
        // Collect fills s_posted, which PostsOf() reads. It is registered right after the start so
        // that it is in place before a test can trigger a login.
        OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
    }
    void Settle() {
        // The condition is never true, so the pump runs to its limit of 10. This suits tests that
        // must also show that nothing further arrives.
        PumpUntil([] { return false; }, 10);
    }

    std::string m_libraryPath;
    // The test's own reference from dlopen, or null. Each one taken has to be closed again, or the
    // library outlives the client.
    void* m_held = nullptr;
};

// ---- loading ---------------------------------------------------------------------------------

TEST_F(GcPortalTest, LoadingBindsAndStartsTheLibrary) {
    // The two flags differ for a library that lacks a function: it is mapped but never started. On
    // the older system the refusal comes before the library is mapped at all.
    struct Case {
        const char* name;
        const char* library;
        const char16_t* portal;
        unsigned windows;
        bool loaded; // bound and started
        bool mapped; // the library stays in the process
        std::string calls;
        std::u16string log;
    } cases[] = {
        {"default endpoint", "libQvLoginClient.so", nullptr, 0, true, true, "PortalInitialize(6112)\n", u""},
        {"portal server", "libQvLoginClient.so", u"127.0.0.9", 0, true, true,
         "PortalInitializeWithParams(1,0,127.0.0.9:6600,6600,qv1)\n", u" with 1, 0, 127.0.0.9"},
        {"a function missing", "libQvLoginClientLacking.so", nullptr, 0, false, true, "",
         u"LoginClient function PortalCancelLogin not found in DLL"},
        {"an older system", "libQvLoginClient.so", nullptr, 5, false, false, "",
         u"LoginClient not supported on this version of Windows (5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreLibrary(c.library);
        // Set in each case, so the address of the portal server case does not carry over into the
        // next.
        ParamSetString(PARAM_STRING_PORTAL, c.portal ? c.portal : u"");
        OsSetWindowsMajorVersionForTests(c.windows);
        // No server is needed to load the library, so a port with no listener will do.
        StartWith(LoopbackClosedPort());
        EXPECT_EQ(GcPortalLoaded(), c.loaded);
        // Besides checking the mapping, this takes the test's reference while the client is
        // running. Without it the cleanup calls made during Stop() could not be read afterwards.
        EXPECT_EQ(Library() != nullptr, c.mapped);
        EXPECT_EQ(Calls(), c.calls);
        if (!c.log.empty()) {
            // A successful start logs at severity 1 and a refusal at severity 2. The count must be
            // exactly one, which is why the log is emptied after each case.
            EXPECT_EQ(LogLines(c.loaded ? 1 : 2, c.log), 1u);
        }
        if (c.portal) {
            EXPECT_EQ(LogLines(1, u"Using LoginClient DLL "), 1u);
        }
        Stop();
        if (c.loaded) {
            EXPECT_EQ(Calls(), c.calls + "PortalStartCleanup()\nPortalDestroy()\n") << "cleanup early, destroy last";
        }
        // The test's reference has to go first. Only then does a null from Library() prove that
        // the client released its own.
        if (m_held) {
            dlclose(m_held);
            m_held = nullptr;
        }
        EXPECT_FALSE(Library()) << "unloaded at the end";
        OsSetWindowsMajorVersionForTests(0);
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log.clear();
    }
}

// ---- the login ---------------------------------------------------------------------------------

TEST_F(GcPortalTest, LoginEndToEndOnEitherThread) {
    // Both rounds expect the same calls, messages and event, so the thread that delivers the
    // notifications must make no visible difference.
    for (int threaded : {0, 1}) {
        SCOPED_TRACE(threaded);
        s_posted.clear();
        StoreLibrary("libQvLoginClient.so");
        CMsgPeer peer;
        MsgPeerConfig config = AuthPeer::Config(90);
        // Fixes the transaction numbers: the login request takes 501, the number the scripted
        // replies carry. With any other start value the replies would match no request.
        GcTransSetCounter(500);
        // The counts given to Expect are running totals, not increments: 2 messages before the
        // hello, then 5 in all, the fifth being the login request. Only then does the peer answer,
        // ending with message 27.
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(1, 2)), MsgPeerStep::Expect(5),
                         AuthPeer::Send(AuthPeer::PrefData(501)),
                         AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)}))};
        ASSERT_TRUE(peer.Start(config));
        // Points the authentication name at this peer's loopback address, the 90 given to its
        // configuration.
        const std::string hosts = "127.0.0.90 " + AuthName(true) + "\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        StartWith(peer.Port());
        PortalTestScript script;
        script.threaded = threaded;
        Script(script);
        OnGame([] { GcPortalLogin(u"Mira", u"pw", nullptr); });
        ASSERT_TRUE(PumpUntil([] {
            GcFlushTick(0); // the frame's flush
            return !PostsOf(14).empty();
        })) << peer.Error();
        // The order is part of the check: the notification handler is registered before the login,
        // the account list gives the name for the token request, and the user id is read last. No
        // language was set, so the tag is en.
        EXPECT_EQ(Calls(), "PortalRegisterNotify(0)\n"
                           "PortalLogin(Mira,pw,en)\n"
                           "PortalListGameAccounts(qv1)\n"
                           "PortalRequestGameToken(qv1,qvaccount)\n"
                           "PortalGetUserId()\n");
        OnGame([] { GcFlushTick(0); });
        ASSERT_TRUE(peer.WaitReceived(5, 10000));
        // The fifth message, index 4, is the login request. It carries the transaction number,
        // then the user id and the token exactly as the script supplied them.
        const PeerMsg login = peer.Received()[4];
        EXPECT_EQ(login.id, 56u);
        EXPECT_EQ(login.fields[0].w[0], 501u);
        EXPECT_EQ(login.fields[1].bytes, PeerBytes(script.userId, script.userId + 16));
        EXPECT_EQ(login.fields[2].bytes, PeerBytes(script.token, script.token + 16));
        const std::vector<uint8_t> e = PostsOf(14)[0].bytes;
        // Layout of the record: the result at byte 0, the account name from byte 4, and at 280 and
        // 284 the words 3 and 4 that the peer sent in message 27.
        ASSERT_EQ(e.size(), 304u);
        EXPECT_EQ(Le32(e, 0), 0u);
        EXPECT_EQ(TextAt(e, 4, 64), u"Mira") << "the portal account name";
        EXPECT_EQ(Le32(e, 280), 3u);
        EXPECT_EQ(Le32(e, 284), 4u);
        Stop();
        GcAuthResetForTests();
        GcAccountResetForTests();
        // Giving up the reference lets the library leave the process, so the second round starts
        // with a new copy and an empty record.
        if (m_held) {
            dlclose(m_held);
            m_held = nullptr;
        }
    }
}

// Sixteen bytes first, first + 1, ...
PeerBytes Run16(uint8_t first) {
    // Run16(0xA0) gives A0 to AF. Runs from different starting points share no byte, so a key
    // mistaken for a character id shows up at once.
    PeerBytes out(16);
    for (unsigned i = 0; i < 16; ++i)
        out[i] = (uint8_t)(first + i);
    return out;
}

// Message 17 {id, territory, b, x, y, game-server key, character id, c, unlock table, d, e}.
PeerMsg AccountData(uint32_t id, const PeerBytes& key, const PeerBytes& character) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = key;
    v.bytes = character;
    return Msg(17, {U32(id), U32(1), U32(0), x, y, k, v, U32(0), U32(0), table, U32(0), U32(0)});
}

// Follows one session across two servers: portal login, authentication, the play request, then the
// transfer. What each step yields (the key, the character id, the server address) must turn up
// unchanged in the next.
TEST_F(GcPortalTest, MainRoadFromThePortalLoginToTheGameServer) {
    StoreLibrary("libQvLoginClient.so");
    GcConnSetProtocolHandler(GC_KIND_GAME, nullptr);
    GcGameResetForTests(true);
    const PeerBytes key = Run16(0xA0), loginCharacter = Run16(0xB0), playCharacter = Run16(0xC0);
    // Authentication on 127.0.0.5 and the game server on 127.0.0.6, one port for both.
    CMsgPeer auth, game;
    // The game peer starts first because its port is needed twice: inside the address that the
    // authentication peer sends, and as that peer's own port.
    MsgPeerConfig gameConfig = GamePeer::Config(6, 0);
    gameConfig.script = {MsgPeerStep::Expect(2)}; // the report, then the test module's message
    ASSERT_TRUE(game.Start(gameConfig)) << game.Error();
    PeerField address;
    // A socket address in bytes: family 2 in little-endian order, then the port with its high byte
    // first, then the IP address. Port 6600, or 0x19C8, would be stored as 19 C8. The rest is zero
    // up to the 24 bytes the message field holds.
    address.bytes = {2, 0, (uint8_t)(game.Port() >> 8), (uint8_t)game.Port(), 127, 0, 0, 6};
    address.bytes.resize(24);
    MsgPeerConfig authConfig = AuthPeer::Config(5);
    authConfig.port = game.Port();
    GcTransSetCounter(500);
    // Request 501 is the login and 502 the play request. Each is answered with account data, but
    // with a different character id, so the later checks show that the id from the play reply
    // replaced the one from the login.
    authConfig.script = {MsgPeerStep::Expect(2),
                         AuthPeer::Send(AuthPeer::Hello(1, 2)),
                         MsgPeerStep::Expect(5),
                         AuthPeer::Send(AccountData(501, key, loginCharacter)),
                         AuthPeer::Send(AuthPeer::PrefData(501)),
                         AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)})),
                         MsgPeerStep::Expect(6), // the play request
                         AuthPeer::Send(AccountData(502, key, playCharacter)),
                         AuthPeer::Send(Msg(8, {U32(502), U32(0), address, U32(77)}))};
    ASSERT_TRUE(auth.Start(authConfig)) << auth.Error();
    const std::string hosts = "127.0.0.5 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    StartWith(auth.Port());
    Script(PortalTestScript{});

    OnGame([] { GcPortalLogin(u"Mira", u"pw", u"Aldra"); });
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(14).empty();
    })) << auth.Error();
    ASSERT_EQ(Le32(PostsOf(14)[0].bytes, 0), 0u);
    OnGame([] { GcPlayCharacter(u"Aldra"); });
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(35).empty();
    })) << auth.Error();
    const std::vector<uint8_t> play = PostsOf(35)[0].bytes;
    ASSERT_EQ(play.size(), 88u);
    EXPECT_EQ(Le32(play, 0), 0u);
    // In the 88-byte record the character id takes bytes 44 to 59, the server address 60 to 83 and
    // the last word of message 8 bytes 84 to 87.
    EXPECT_EQ(PeerBytes(play.begin() + 44, play.begin() + 60), playCharacter);
    EXPECT_EQ(PeerBytes(play.begin() + 60, play.begin() + 84), address.bytes) << "the game server's address";
    EXPECT_EQ(Le32(play, 84), 77u);

    // As the mission module would: the transfer to the named server.
    ExeAddr server;
    GcAddrLoad(play.data() + 60, &server);
    OnGame([&] { GcTransferToGameServer(31, 32, &server, 33, 34, 35); });
    // Waits for the connection as well as the event, since the checks and the send below both use
    // GcGetGameConn().
    ASSERT_TRUE(PumpUntil([] {
        GcFlushTick(0);
        return !PostsOf(30).empty() && GcGetGameConn();
    })) << game.Error();
    EXPECT_EQ(PostsOf(30)[0].bytes.size(), 48u);
    EXPECT_EQ(Le32(PostsOf(30)[0].bytes, 0), 0u);
    GamePeer::Header h;
    ASSERT_TRUE(GamePeer::ReadHeader(game.Header(), &h));
    // The five numbers passed around the address arrive in the connection header in the same
    // order.
    EXPECT_EQ((std::vector<uint32_t>{h.a, h.b, h.c, h.d, h.e}), (std::vector<uint32_t>{31, 32, 33, 34, 35}));
    // The login to the game server must be built from the key in the account data and the
    // character chosen for play, not the one named at login.
    EXPECT_EQ(GamePeer::CheckLogin(game.Header(), key, playCharacter), "");
    EXPECT_EQ(AgentConnection(), GcGetGameConn());
    OnGame([] {
        // The first word is the message id and the second its only field, so the peer receives
        // message 9 with 1234.
        const uintptr_t words[] = {9, 1234};
        MsgConnSend(GcGetGameConn(), words, 2);
        GcFlushTick(0);
    });
    ASSERT_TRUE(game.WaitReceived(2, 10000)) << game.Error();
    const std::vector<PeerMsg> received = game.Received();
    EXPECT_EQ(received[0].id, 10u) << "the system report first";
    EXPECT_EQ(received[1], Msg(9, {U32(1234)}));
    Stop();
    GcGameResetForTests(true);
}

TEST_F(GcPortalTest, PortalFailuresAreReportedAsLoginResults) {
    StoreLibrary("libQvLoginClient.so");
    StartWith(LoopbackClosedPort());
    // Stored once for all cases. The record must carry this name when no game account was found
    // (244 and 249) and leave it empty for the other failures.
    GcAccountSetAccountName(u"stored");
    struct Case {
        const char* name;
        PortalTestScript script;
        uint32_t code;      // event 14's code (0: no event 14)
        bool accountName;   // the stored account name in the record
        std::u16string log; // a log line (severity 2 unless said)
        int severity;
        uint32_t event205; // the payload of event 205 (0: none)
    };
    // Each case starts from the succeeding script and states only what it changes.
    auto with = [](auto change) {
        PortalTestScript s;
        change(s);
        return s;
    };
    // Login statuses reach event 14 in different ways: 42 becomes 242, 7 stays 7, and 0xFFFE is
    // read as a signed 16-bit -2 and widened to 0xFFFFFFFE. With no account the result is 244, or
    // 249 when the list itself came with a status.
    std::vector<Case> cases = {
        {"status 42", with([](auto& s) { s.loginStatus = 42; }), 242, false, u"", 2, 0},
        {"status 7", with([](auto& s) { s.loginStatus = 7; }), 7, false, u"", 2, 0},
        {"status -2", with([](auto& s) { s.loginStatus = 0xFFFE; }), 0xFFFFFFFE, false, u"", 2, 0},
        {"no account", with([](auto& s) { s.accountCount = 0; }), 244, true,
         u"No Qv1 account associated with this portal account", 2, 0},
        {"no account with a status", with([](auto& s) { s.accountCount = 0, s.listStatus = 3; }), 249, true,
         u"No Qv1 account associated with this portal account", 2, 0},
        {"two accounts", with([](auto& s) { s.accountCount = 2; }), 245, false,
         u"Too many Qv1 accounts associated with this portal account (n=2)", 2, 0},
        {"token refused", with([](auto& s) { s.tokenStatus = 9; }), 9, false, u"Portal login failure", 1, 0},
        {"secondary authentication", with([](auto& s) { s.extraCode = 1, s.extraWord = 0xABCD, s.loginStatus = 5; }), 5,
         false, u"", 2, 0xABCD},
        // The login result fails too: a result of 0 would go on to a login request.
        {"secondary authentication refused",
         with([](auto& s) { s.extraCode = 1, s.extraStatus = 6, s.loginStatus = 5; }), 6, false, u"", 2, 0},
        {"ignored code 6", with([](auto& s) { s.extraCode = 6, s.loginStatus = 5; }), 5, false, u"", 2, 0},
    };
    // Indexed by code minus 5, so code 5 is the first entry and code 16 the last. The null stands
    // at code 6, which is ignored without a log line and is left out of the loop below.
    const char* names[] = {"PORTAL_NOTIFY_MIGRATE_ACCOUNT",
                           nullptr,
                           "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
                           "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
                           "PORTAL_NOTIFY_AUTH_PORTAL_ID",
                           "PORTAL_NOTIFY_REGISTER_PHONE",
                           "PORTAL_NOTIFY_AUTHZ_REQUEST",
                           "PORTAL_NOTIFY_GRANT_AUTHZ",
                           "PORTAL_NOTIFY_DENY_AUTHZ",
                           "PORTAL_NOTIFY_WHITELIST_IP",
                           "PORTAL_NOTIFY_PRESENCE_WHISPER",
                           "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK"};
    // 3 and 17 lie outside the table on either side and must be logged with the general name.
    for (uint32_t code : {3u, 5u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u}) {
        const char* name = code >= 5 && code <= 16 ? names[code - 5] : "PORTAL_NOTIFY_UNKNOWN_CODE";
        std::u16string log = u"Unknown PortalNotify code = ";
        for (const char* p = name; *p; ++p)
            log.push_back((char16_t)*p);
        // The login's own status is 5, yet 243 is expected, because the extra notification is
        // reported first and the checks read the first event 14.
        cases.push_back(
            {"unknown code", with([&](auto& s) { s.extraCode = code, s.loginStatus = 5; }), 243, false, log, 2, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.script.extraCode));
        s_posted.clear();
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        Script(c.script);
        OnGame([] { GcPortalLogin(u"Mira", u"pw", u"Aldra"); });
        Settle();
        ASSERT_FALSE(PostsOf(14).empty());
        const std::vector<uint8_t> e = PostsOf(14)[0].bytes;
        ASSERT_EQ(e.size(), 304u);
        EXPECT_EQ(Le32(e, 0), c.code);
        EXPECT_EQ(TextAt(e, 4, 64), c.accountName ? u"stored" : u"");
        // Selects the status of the step that failed: the account list for 244 and 245, the token
        // for 9, the extra notification when it caused the result, otherwise the login. For the
        // status 42 case the detail holds the raw 42 although the result is 242.
        const uint16_t status = c.code == 245 || c.code == 244 ? c.script.listStatus
                                : c.code == 9                  ? c.script.tokenStatus
                                : c.script.extraCode != 0xFFFFFFFF && c.script.extraCode != 6 && c.code != 5
                                    ? c.script.extraStatus
                                    : c.script.loginStatus;
        if (c.code != 249) {
            EXPECT_EQ(e[200] | e[201] << 8, status) << "the portal detail: the status";
        }
        EXPECT_EQ(e[202] | e[203] << 8, 0x1111);
        EXPECT_EQ(e[206] | e[207] << 8, 0x3333);
        // The rest of the record must be zero, including bytes 280 to 287, which hold the server's
        // two words after a successful login.
        for (size_t i = 208; i < 304; ++i)
            ASSERT_EQ(e[i], 0) << i;
        if (!c.log.empty()) {
            EXPECT_EQ(LogLines(c.severity, c.log), 1u);
        }
        // Event 205 is posted only for the accepted secondary authentication and carries the
        // script's extra word, 0xABCD. The refused one, with status 6, must post none.
        EXPECT_EQ(PostsOf(205).size(), c.event205 ? 1u : 0u);
        if (c.event205 && !PostsOf(205).empty()) {
            EXPECT_EQ(PostsOf(205)[0].bytes.size(), 4u);
            EXPECT_EQ(Le32(PostsOf(205)[0].bytes, 0), c.event205);
        }
        EXPECT_EQ(GcTransQueued(), 0u) << "no login request";
    }
}

// Several game accounts hold the login for the player's choice (result 245): cancelling
// then ends it with result 1, once; after a choice the login goes on to the token, and
// a cancel reports nothing of its own (the library's answer ends that login).
TEST_F(GcPortalTest, ALoginHeldForAChoiceEndsWithResultOneWhenCancelled) {
    StoreLibrary("libQvLoginClient.so");
    StartWith(LoopbackClosedPort());
    struct Case {
        const char* name;
        bool choose;
        std::vector<uint32_t> results; // event 14's codes, in order
    };
    const Case cases[] = {{"cancelled", false, {245, 1}}, {"chosen, then cancelled", true, {245, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_posted.clear();
        PortalTestScript script;
        script.accountCount = 3;
        script.tokenStatus = 9; // the chosen account's token fails: no request follows
        Script(script);
        OnGame([] { GcPortalLogin(u"Mira", u"pw", u"Aldra"); });
        Settle();
        // The choice and both cancels run in one call with no pumping between them. Comparing the
        // whole list of results afterwards also catches a duplicate: {245, 1, 1} would mean that
        // the second cancel was reported too.
        OnGame([&] {
            if (c.choose) {
                EXPECT_TRUE(GcPortalSelectAccount(u"qvbeta"));
            }
            GcCancelRequests(1);
            GcCancelRequests(1); // a second cancel finds nothing held
        });
        Settle();
        std::vector<uint32_t> results;
        for (const auto& post : PostsOf(14))
            results.push_back(Le32(post.bytes, 0));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(GcTransQueued(), 0u) << "no login request";
    }
}

TEST_F(GcPortalTest, WithoutTheLibraryALoginFailsAtOnce) {
    StartWith(LoopbackClosedPort()); // nothing in the archive
    EXPECT_FALSE(GcPortalLoaded());
    // Left without values because the list call is expected to refuse.
    uintptr_t list[2];
    OnGame([&] {
        GcPortalLogin(u"Mira", u"pw", nullptr);
        EXPECT_FALSE(GcPortalSelectAccount(u"qvaccount"));
        EXPECT_FALSE(GcPortalGetAccountList(list));
        EXPECT_FALSE(GcPortalSecondaryAuth(1, 2));
        GcCancelRequests(1); // nothing to cancel in the library
    });
    Settle();
    // Exactly one event, so neither the refused calls nor the cancel added a result to the login's
    // 248.
    ASSERT_EQ(PostsOf(14).size(), 1u);
    EXPECT_EQ(Le32(PostsOf(14)[0].bytes, 0), 248u);
}

TEST_F(GcPortalTest, CallsOutsideALogin) {
    StoreLibrary("libQvLoginClient.so");
    StartWith(LoopbackClosedPort());
    PortalTestScript script;
    script.tokenStatus = 9; // no request follows
    Script(script);
    OnGame([] {
        // The choice is remembered: the login that follows, given neither name nor password, asks
        // for a token for the same account. That is why the request appears twice in the expected
        // calls.
        EXPECT_TRUE(GcPortalSelectAccount(u"chosen"));
        GcPortalLogin(nullptr, nullptr, u"Aldra");
        GcCancelRequests(1);
        // The first argument is a pointer to text passed as an integer, the second a plain number;
        // the record shows them as 7 and 8.
        EXPECT_TRUE(GcPortalSecondaryAuth((uintptr_t)u"7", 8));
    });
    // The call fills two words: the address of an array of name pointers, then the number of
    // names.
    uintptr_t list[2] = {};
    EXPECT_TRUE(GcPortalGetAccountList(list));
    EXPECT_EQ(list[1], 1u);
    ASSERT_NE(list[0], 0u);
    EXPECT_EQ(std::u16string(((const char16_t* const*)list[0])[0]), u"qvaccount");
    EXPECT_EQ(Calls(), "PortalRequestGameToken(qv1,chosen)\n"
                       "PortalRequestGameToken(qv1,chosen)\n"
                       "PortalCancelLogin()\n"
                       "PortalLoginSecondaryAuth(7,8)\n"
                       "PortalGetGameAccountList()\n")
        << "a token for the portal login already open, no new portal login";
}

TEST_F(GcPortalTest, LanguageTags) {
    const char16_t* tags[] = {u"en", u"ko", u"fr", u"de", u"it", u"es", u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};
    for (uint32_t i = 0; i < 11; ++i)
        EXPECT_EQ(std::u16string(GcPortalLanguageTag(i)), tags[i]) << i;
    // One past the last tag gives null rather than a default language.
    EXPECT_EQ(GcPortalLanguageTag(11), nullptr);
    StoreLibrary("libQvLoginClient.so");
    StartWith(LoopbackClosedPort());
    PortalTestScript script;
    // A failed login stops before the account list, so the record ends with the login call that
    // carries the tag.
    script.loginStatus = 1;
    Script(script);
    // Index 6 in the table above is zh-Hant. It has to be set before the login, which passes the
    // tag to the library.
    GcSetLanguage(6);
    OnGame([] { GcPortalLogin(u"Mira", u"pw", nullptr); });
    EXPECT_EQ(Calls(), "PortalRegisterNotify(0)\nPortalLogin(Mira,pw,zh-Hant)\n");
}

} // namespace

} // namespace GcPortalTestLocal
