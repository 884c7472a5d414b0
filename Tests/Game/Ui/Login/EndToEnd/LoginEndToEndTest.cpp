// End to end: the pre-game scene with its login frame under a test host for the Game
// frame, the network client on the game's context with the stand-in login library and
// the authentication peer on loopback. The player types an account and a password into
// the game window and presses Enter; the portal login and the authentication server log
// in; the server reports e-mail status 2, so the validation dialog opens and answers to
// go on; the licence's version differs, so the licence dialog opens and is accepted, and
// the server receives message 38 with the version; the scene tells the host with 11 and
// the reply, the host answers with 80 and the login frame fades out. The notifications
// are compared with a golden text (QV_UPDATE_GOLDEN=1 writes it).
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActDlgEula.h"
#include "Game/Ui/Account/ActDlgValidation.h"
#include "Game/Ui/UiError.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Login/LoginForms.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace LoginEndToEndTestLocal {

using AuthPeer::Msg;
using AuthPeer::U32;

constexpr uint32_t kScanEnter = 0x1C;
constexpr uint32_t kScanTab = 0x0F;
constexpr uint32_t kScanA = 0x1E;

std::string ReadFileText(const std::string& path) {
    std::string text;
    TestReadFile(path, &text);
    return text;
}

// Message 17 {id, territory, b, x, y, game-server key, character id, c, unlock table, d, e}.
PeerMsg AccountData(uint32_t id, uint32_t territory) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = PeerBytes(16, 3);
    v.bytes = PeerBytes(16, 4);
    return Msg(17, {U32(id), U32(territory), U32(0), x, y, k, v, U32(0), U32(0), table, U32(0), U32(0)});
}

class LoginEndToEndTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        ParamResetForTests();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        GcAuthResetForTests();
        GcAccountResetForTests();
        ActLoginSeamsReset();
        ActLoginStartup();
        LoginForms();
        ExeAddrSetHosts("", 0, true);
    }
    void TearDown() override {
        if (m_netStarted)
            GcShutdown();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        GcAccountResetForTests();
        ActLoginSeamsReset();
        InstallResetForTests();
        PrefResetForTests();
        ParamResetForTests();
        PgTest::TearDown();
    }
    // The game's frames and its network client share the interactive context.
    void StartNetwork(uint16_t port) {
        GcTransSetCounter(500);
        ASSERT_TRUE(GcInit(port));
        m_netStarted = true;
        ASSERT_TRUE(GcPortalLoaded()) << "the stand-in login library from the archive";
    }
    // Frames of the game (with the network client's flush) until the condition holds,
    // bounded in real time.
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushTick(0);
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void TypeText(const char16_t* text) {
        for (; *text; ++text) {
            Press(kScanA, true); // the character goes to the frame that has a key down
            PlatWindowInjectChar(GameWindow(), *text, false);
            Press(kScanA, false);
            Step();
        }
    }
    void Key(uint32_t scan) {
        Press(scan, true);
        Press(scan, false);
        Step();
    }

    bool m_netStarted = false;
};

TEST_F(LoginEndToEndTest, APlayerLogsInAndReachesTheCharacterList) {
    const std::string library = BuiltBesideTests("libQvLoginClient.so");
    ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
    m_archive->Write(GC_DLL_FILE_PORTAL, library);

    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(91);
    config.script = {MsgPeerStep::Expect(2),
                     AuthPeer::Send(AuthPeer::Hello(1, 2)),
                     MsgPeerStep::Expect(5),
                     AuthPeer::Send(Msg(20, {U32(501), U32(2)})), // e-mail status 2
                     AuthPeer::Send(AccountData(501, 1)),
                     AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)})),
                     MsgPeerStep::Expect(7)}; // the accepted licence version
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    const std::string hosts = "127.0.0.91 Auth1.tolhaven.example.\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    StartNetwork(peer.Port());

    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_TRUE(FrameHasClass(login, ActFrLoginProc));
    FrameLayoutPass();
    Step();

    TypeText(u"mira@example.invalid");
    Key(kScanTab);
    TypeText(u"secret");
    Key(kScanEnter);
    const int32_t validation = ACT_DIALOG_CHILD_FIRST + DLG_VALIDATION_ERROR;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, validation) != 0; }))
        << peer.Error() << "; error texts: " << UiErrorSeamCount();

    const int32_t eula = ACT_DIALOG_CHILD_FIRST + DLG_EULA;
    std::ostringstream trace;
    // The dialogs as they open, each of its own class.
    auto dialogs = [&] {
        const uint32_t v = FrameGetChild(login, validation), e = FrameGetChild(login, eula);
        if (v && FrameHasClass(v, ActDlgValidationErrorProc))
            trace << "dialog ValidationError\n";
        if (e && FrameHasClass(e, ActDlgEulaProc))
            trace << "dialog Eula\n";
    };
    dialogs();
    FrameNotifyParent(FrameGetChild(login, validation), 8, nullptr, nullptr); // go on
    ASSERT_NE(FrameGetChild(login, eula), 0u) << "the licence's version differs";
    dialogs();
    const uint32_t version = ConstEulaGet(1)->value;
    FrameNotifyParent(FrameGetChild(login, eula), 6, (void*)(uintptr_t)version, nullptr);
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<PeerMsg> received = peer.Received();
        return std::any_of(received.begin(), received.end(), [](const PeerMsg& m) { return m.id == 38; }) &&
               std::any_of(s_notices.begin(), s_notices.end(), [](const PgNotice& n) { return n.id == 11; });
    })) << peer.Error();
    for (const PeerMsg& m : peer.Received())
        if (m.id == 38)
            trace << "server got " << m.id << " {" << m.fields[0].w[0] << "}\n";
    for (const PgNotice& n : s_notices) {
        trace << "scene notified " << n.id;
        if (n.id == 11) {
            const uint8_t* reply = (const uint8_t*)n.data;
            trace << " {error " << (reply[0] | reply[1] << 8) << ", eula " << (unsigned)reply[ACT_LOGIN_EULA_AT]
                  << ", matrix " << (unsigned)reply[ACT_LOGIN_MATRIX_AT] << "}";
            FrameSendMessage(m_scene, 80, n.data, nullptr); // as the Game frame answers
        }
        trace << "\n";
    }
    EXPECT_FALSE(FrameIsEnabled(login)) << "fading out";
    trace << "login frame " << (FrameIsEnabled(login) ? "enabled" : "disabled") << "\n";
    for (int i = 0; i < 40 && FrameIsValid(login); ++i)
        Step();
    trace << "login frame " << (FrameIsValid(login) ? "still there" : "gone") << "\n";
    trace << "select screen " << (Child(UI_PREGAME_CHILD_SELECT) ? "open" : "missing") << "\n";

    const std::string golden =
        std::string(getenv("QV_SOURCE_DIR") ? getenv("QV_SOURCE_DIR") : ".") +
        "/Tests/Game/Ui/Login/EndToEnd/Golden/LoginEndToEnd.txt";
    if (getenv("QV_UPDATE_GOLDEN") && *getenv("QV_UPDATE_GOLDEN") == '1')
        TestWriteFile(golden, trace.str());
    EXPECT_EQ(trace.str(), ReadFileText(golden));
}

} // namespace LoginEndToEndTestLocal
