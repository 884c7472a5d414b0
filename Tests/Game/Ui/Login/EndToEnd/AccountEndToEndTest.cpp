// End to end: the account screens under a test host that plays the "Game" frame's part
// (the scene's notification 6 opens account creation with the region, the screens'
// notification 6 closes them and shows the scene's screen again), with the network
// client on the game's context, the stand-in login library and the authentication peer
// on loopback. The player presses "create account" in the login dialog, types the four
// fields into the game window, creates; the creation request's stand-in answers 0; the
// success text is dismissed and the login returns. The player then logs in (the server
// gives the account kind 9), the host opens account management, and the player picks
// "password" and Next: the account web page's URL (id 17) is asked for. The host's
// notifications, the requests and the URLs are compared with a golden text
// (QV_UPDATE_GOLDEN=1 writes it).
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Rtl/File.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActCreate.h"
#include "Game/Ui/Account/ActEdit.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Login/AccountForms.h"
#include "Tests/Game/Ui/Login/LoginForms.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace AccountEndToEndTestLocal {

using AuthPeer::Msg;
using AuthPeer::U32;

constexpr uint32_t kScanEnter = 0x1C;
constexpr uint32_t kScanA = 0x1E;
constexpr int32_t kCreateCode = 1, kEditCode = 2;
constexpr uint32_t kAccountKind = 9;

// Message 17 {id, territory, b, x, y, game-server key, character id, c (the account's
// kind), unlock count, unlock table, d, e}.
PeerMsg AccountData(uint32_t id, uint32_t territory, uint32_t kind) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = PeerBytes(16, 3);
    v.bytes = PeerBytes(16, 4);
    return Msg(17, {U32(id), U32(territory), U32(0), x, y, k, v, U32(kind), U32(0), table, U32(0), U32(0)});
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

class AccountEndToEndTest : public PgTest {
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
        GcCreateAccountSeamReset();
        ActLoginSeamsReset();
        UiErrorShownReset();
        ActLoginStartup();
        LoginForms();
        AccountForms();
        ExeAddrSetHosts("", 0, true);
        // The Game frame's part for the account screens.
        Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == UI_MSG_GET_STATE && result) {
                uint32_t state = 10;
                if (UiPregameGetFrame())
                    FrameSendMessage(UiPregameGetFrame(), 78, nullptr, &state);
                *(uint32_t*)result = state;
                return 1;
            }
            if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                m_trace << "url asked: " << (const char*)msg << "\n";
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg)
                OnChildNotify(*(const FrameMsgNotify*)msg);
            return FrameDefProc(hdr, msg, result);
        };
    }
    void TearDown() override {
        if (m_netStarted)
            GcShutdown();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        GcAccountResetForTests();
        GcCreateAccountSeamReset();
        ActLoginSeamsReset();
        InstallResetForTests();
        PrefResetForTests();
        ParamResetForTests();
        PgTest::TearDown();
    }
    void OnChildNotify(const FrameMsgNotify& n) {
        if (n.notifyId < FRAME_NOTIFY_EX)
            return;
        const uint32_t game = m_game;
        switch (n.childCode) {
            case UI_GAME_CHILD_PREGAME:
                m_trace << "scene notified " << n.notifyId;
                if (n.notifyId == 6) {
                    m_trace << " {region " << (intptr_t)n.notifyData << "}\n";
                    FrameSendMessage(m_scene, 83, nullptr, nullptr);
                    FrameCreate(game, FRAME_STYLE_FILL_PARENT, kCreateCode, ActCreateProc, n.notifyData, nullptr);
                    return;
                }
                m_trace << "\n";
                if (n.notifyId == 11) {
                    FrameSendMessage(m_scene, 80, n.notifyData, nullptr); // on to the select screen
                    m_loggedIn = true;
                }
                return;
            case kCreateCode:
            case kEditCode:
                m_trace << (n.childCode == kCreateCode ? "creation" : "management") << " notified " << n.notifyId
                        << "\n";
                if (n.notifyId == 6) {
                    FrameDestroy(n.childId);
                    if (n.childCode == kCreateCode)
                        FrameSendMessage(m_scene, 83, (void*)1, nullptr);
                }
                return;
            default:
                return;
        }
    }
    void StartNetwork(uint16_t port) {
        GcTransSetCounter(500);
        ASSERT_TRUE(GcInit(port));
        m_netStarted = true;
        ASSERT_TRUE(GcPortalLoaded()) << "the stand-in login library from the archive";
    }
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
    // A click on a frame; when the click does not reach it (a label of the test strings
    // has no text to hit), the frame's own notification stands in, and the trace says so.
    void Click(uint32_t frame, const std::function<bool()>& reached, const char* what) {
        FrameLayoutPass();
        Step();
        ClickOn(frame);
        if (!reached()) {
            m_trace << "the click on " << what << " did not reach it: its notification 6\n";
            FrameNotifyParent(frame, 6, nullptr, nullptr);
        }
    }
    // Focuses an edit with a click and types into it.
    void TypeInto(uint32_t edit, const char16_t* text) {
        FrameLayoutPass();
        Step();
        ClickOn(edit);
        if (!FrameHasFocus(edit))
            FrameSetFocus(edit);
        TypeText(text);
    }

    std::ostringstream m_trace;
    bool m_netStarted = false;
    bool m_loggedIn = false;
};

TEST_F(AccountEndToEndTest, CreateAnAccountThenSendThePasswordChangeToTheWebPage) {
    const std::string library = BuiltBesideTests("libQvLoginClient.so");
    ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
    m_archive->Write(GC_DLL_FILE_PORTAL, library);

    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(93);
    config.script = {MsgPeerStep::Expect(2),
                     AuthPeer::Send(AuthPeer::Hello(1, 2)), // region 2
                     MsgPeerStep::Expect(5),
                     AuthPeer::Send(Msg(20, {U32(501), U32(0)})), // e-mail status 0
                     AuthPeer::Send(AccountData(501, 1, kAccountKind)),
                     AuthPeer::Send(AuthPeer::PrefData(501)),
                     AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)})),
                     MsgPeerStep::Expect(7)}; // the accepted licence version
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    const std::string hosts = "127.0.0.93 Auth1.tolhaven.example.\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    StartNetwork(peer.Port());

    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_TRUE(FrameHasClass(login, ActFrLoginProc));
    const uint32_t dialog = FrameGetChild(login, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN);
    ASSERT_NE(dialog, 0u);
    // The server's hello (and its region) before the player asks for a new account.
    ASSERT_TRUE(RunUntil([] { return ActLoginGetSeams()->authRegion() >= 0; })) << peer.Error();

    // ---- account creation ----
    Click(FrameGetChild(dialog, ACT_DLG_CHILD_BTN_CREATE), [&] { return FrameGetChild(m_game, kCreateCode) != 0; },
          "create account");
    const uint32_t create = FrameGetChild(m_game, kCreateCode);
    ASSERT_TRUE(create && FrameHasClass(create, ActCreateProc));
    m_trace << "creation opened, region " << ActCreateGetRegion(ActCreateGet(create)) << "; login frame "
            << (FrameIsVisible(login) ? "shown" : "hidden") << "\n";
    const uint32_t page = FrameGetChild(create, ACT_CREATE_CHILD_EMAIL);
    TypeInto(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL), u"new@example.invalid");
    TypeInto(FrameGetChild(page, ACT_CREMAIL_CHILD_EMAIL_VERIFY), u"new@example.invalid");
    TypeInto(FrameGetChild(page, ACT_CREMAIL_CHILD_PASSWORD), u"longsecret");
    TypeInto(FrameGetChild(page, ACT_CREMAIL_CHILD_PASSWORD_VERIFY), u"longsecret");
    const uint32_t createButton = FrameGetChild(create, ACT_CREATE_CHILD_BTN_CREATE);
    m_trace << "create button " << (FrameIsEnabled(createButton) ? "enabled" : "disabled") << "\n";
    GcCreateAccountSeamGet()->answer = true; // the server's answer: created
    GcCreateAccountSeamGet()->result = 0;
    Click(createButton, [] { return GcCreateAccountSeamGet()->calls != 0; }, "create");
    const GcCreateAccountSeam* seam = GcCreateAccountSeamGet();
    m_trace << "request create account " << Narrow(seam->email) << ", a password of "
            << seam->passwordChars << " characters\n";
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(create, ACT_CREATE_CHILD_MESSAGE) != 0; }));
    for (unsigned i = 0; i < UiErrorShownCount(); ++i) {
        const UiErrorShownRecord* r = UiErrorShownGet(i);
        if (r->parent == create)
            m_trace << "text for child " << r->childCode << (r->text[0] ? " (message)" : " (error)") << "\n";
    }
    UiErrorShownClose(FrameGetChild(create, ACT_CREATE_CHILD_MESSAGE)); // the player closes it
    m_trace << "creation " << (FrameIsValid(create) && !FrameIsDestroying(create) ? "open" : "closed")
            << "; login frame " << (FrameIsVisible(login) ? "shown" : "hidden") << "\n";

    // ---- log in, then account management ----
    const uint32_t control = FrameGetChild(FrameGetChild(FrameGetChild(dialog, ACT_DLG_CHILD_HOST), 0), 0);
    TypeInto(FrameGetChild(control, ACT_CTL_CHILD_ACCOUNT), u"mira@example.invalid");
    TypeInto(FrameGetChild(control, ACT_CTL_CHILD_PASSWORD), u"secret");
    Key(kScanEnter);
    const int32_t eula = ACT_DIALOG_CHILD_FIRST + DLG_EULA;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, eula) != 0; })) << peer.Error();
    FrameNotifyParent(FrameGetChild(login, eula), 6, (void*)(uintptr_t)ConstEulaGet(1)->value, nullptr);
    ASSERT_TRUE(RunUntil([&] { return m_loggedIn; })) << peer.Error();
    m_trace << "account kind " << GcGetAccountValueC() << "\n";

    const uint32_t edit = FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, kEditCode, ActEditProc, nullptr, nullptr);
    FrameLayoutPass();
    m_trace << "management opened on state " << ActEditGetState(edit) << "\n";
    const uint32_t passwordChoice = FrameGetChild(edit, ACT_EDIT_CHILD_TYPE_PASSWORD);
    Click(passwordChoice, [&] { return ActEditGetNextState(edit) >= 0; }, "password");
    m_trace << "next state " << ActEditGetNextState(edit) << "\n";
    const uint32_t next = FrameGetChild(edit, ACT_EDIT_CHILD_BTN_NEXT);
    m_trace << "next " << (FrameIsEnabled(next) ? "enabled" : "disabled") << "\n";
    const std::string before = m_trace.str();
    Click(next, [&] { return m_trace.str() != before; }, "next");
    m_trace << "management on state " << ActEditGetState(edit) << "\n";
    std::string expected;
    {
        // The address of URL id 17 as the interface formats it.
        std::ostringstream probe;
        std::swap(probe, m_trace);
        UiOpenUrlId(ACT_EDIT_URL_ACCOUNT);
        std::swap(probe, m_trace);
        expected = probe.str();
    }
    EXPECT_NE(m_trace.str().find(expected), std::string::npos) << "the URL of id 17 was asked for";
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<PeerMsg> received = peer.Received();
        return std::any_of(received.begin(), received.end(), [](const PeerMsg& m) { return m.id == 38; });
    })) << peer.Error();
    for (const PeerMsg& m : peer.Received())
        if (m.id == 38)
            m_trace << "server got " << m.id << " {" << m.fields[0].w[0] << "}\n";

    const std::string golden = std::string(getenv("QV_SOURCE_DIR") ? getenv("QV_SOURCE_DIR") : ".") +
                               "/Tests/Game/Ui/Login/EndToEnd/Golden/AccountEndToEnd.txt";
    if (getenv("QV_UPDATE_GOLDEN") && *getenv("QV_UPDATE_GOLDEN") == '1')
        TestWriteFile(golden, m_trace.str());
    std::string text;
    TestReadFile(golden, &text);
    EXPECT_EQ(m_trace.str(), text);
}

} // namespace AccountEndToEndTestLocal
