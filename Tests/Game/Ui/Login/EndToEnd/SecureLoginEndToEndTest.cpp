// End to end, the logins that need more than a password: the pre-game scene with its
// login frame, the network client with the stand-in login library and the
// authentication peer on loopback. The library asks for a one-time code and holds the
// login until it has one; the player types the code into the code dialog; the library
// then offers three game accounts, which the network client reports as result 245 and
// the login dialog turns into the login frame's choose-account dialog; the player picks one; the
// authentication server's login reply asks for the matrix card; the player answers on
// the keypad (clicks on where the fixed seeds dealt the digits); the server receives the
// answer cut to 9 characters and accepts it (request 38's result, notice 191 with 0),
// and the scene tells its host with 11. The library's calls, the dialogs, the server's
// messages and the notifications are compared with a golden text (QV_UPDATE_GOLDEN=1
// writes it).
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Engine/Frame/FrLocal.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActDlgChooseAcct.h"
#include "Game/Ui/Account/ActMatrixCard.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Game/Ui/Login/LoginForms.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace SecureLoginEndToEndTestLocal {

using AuthPeer::Msg;
using AuthPeer::U32;

constexpr uint32_t kScanEnter = 0x1C;
constexpr uint32_t kScanTab = 0x0F;
constexpr uint32_t kScanA = 0x1E;
constexpr uint32_t kMatrixId = 801; // the answer's transaction, counted from before the click

// The stand-in library's test script (its own export's record).
struct PortalTestScript {
    uint32_t extraCode = 1; // the portal asks for a one-time code
    uint16_t extraStatus = 0;
    uint32_t extraWord = 4; // of kind 4
    uint16_t loginStatus = 0;
    uint16_t value[3] = {0, 0, 0};
    uint16_t listStatus = 0;
    uint32_t accountCount = 3;
    const char16_t* accounts[2] = {u"qvgamma", u"qvalpha"};
    uint16_t tokenStatus = 0;
    uint8_t token[16] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
                         0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50};
    uint8_t userId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int threaded = 0;
    int holdLoginForCode = 1;
    int listSilent = 0;
    const char16_t* moreAccounts[2] = {u"qvbeta", nullptr};
};
typedef unsigned (*PortalTestProc)(const PortalTestScript* script, char* calls, unsigned bytes);

std::string ReadFileText(const std::string& path) {
    std::string text;
    TestReadFile(path, &text);
    return text;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

// Message 17 {id, territory, b, x, y, game-server key, character id, c, unlock table, the
// accepted licence version, e}.
PeerMsg AccountData(uint32_t id, uint32_t territory, uint32_t licence) {
    PeerField x, y, k, v, table;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = PeerBytes(16, 3);
    v.bytes = PeerBytes(16, 4);
    return Msg(17, {U32(id), U32(territory), U32(0), x, y, k, v, U32(0), U32(0), table, U32(licence), U32(0)});
}

// Message 34: the three challenge cells of the matrix card.
PeerMsg MatrixCells(uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
    PeerBytes cells(12);
    for (unsigned i = 0; i < 4; ++i) {
        cells[i] = (uint8_t)(a >> 8 * i);
        cells[4 + i] = (uint8_t)(b >> 8 * i);
        cells[8 + i] = (uint8_t)(c >> 8 * i);
    }
    return Msg(34, {U32(id), AuthPeer::Blob(cells)});
}

std::string ReceivedIds(CMsgPeer& peer) {
    std::string out = "server got";
    for (const PeerMsg& m : peer.Received())
        out += " " + std::to_string(m.id);
    return out;
}

class SecureLoginEndToEndTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        UiTestWriteButtonArt(m_archive.get()); // the run's picture shows the buttons
        PrefResetForTests();
        PrefInitialize();
        ParamResetForTests();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        GcAuthResetForTests();
        GcAccountResetForTests();
        ActLoginSeamsReset();
        ActLoginStartup();
        UiErrorShownReset();
        LoginForms();
        ExeAddrSetHosts("", 0, true);
    }
    void TearDown() override {
        if (m_netStarted)
            GcShutdown();
        if (m_held)
            dlclose(m_held);
        ExeAddrResetHosts();
        GcAuthResetForTests();
        GcAccountResetForTests();
        ActLoginSeamsReset();
        InstallResetForTests();
        PrefResetForTests();
        ParamResetForTests();
        PgTest::TearDown();
    }
    void StartNetwork(uint16_t port) {
        GcTransSetCounter(500);
        ASSERT_TRUE(GcInit(port));
        m_netStarted = true;
        ASSERT_TRUE(GcPortalLoaded()) << "the stand-in login library from the archive";
    }
    // The library as the client loaded it, held by the test to script it and read its calls.
    PortalTestProc Library() {
        if (!m_held) {
            char16_t program[MAX_PATH], folder[MAX_PATH], target[MAX_PATH];
            PathGetProgramFile(program, MAX_PATH);
            PathGetDir(folder, program, MAX_PATH);
            PathJoin(target, folder, u"QvLoginClient.dll", MAX_PATH);
            char posix[4096];
            if (!OsPathToPosix(target, posix, sizeof(posix)))
                return nullptr;
            m_held = dlopen(posix, RTLD_NOW | RTLD_NOLOAD);
        }
        return m_held ? (PortalTestProc)dlsym(m_held, "PortalTest") : nullptr;
    }
    std::string Calls() {
        std::string out(65536, 0);
        out.resize(Library()(nullptr, out.data(), (unsigned)out.size()));
        return out;
    }
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitMs);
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
            Press(kScanA, true);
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
    // A click; when the frame answers no click here (a control without its skin's text,
    // say), the control's own notification stands in and the trace says so.
    void Click(uint32_t frame, const std::function<bool()>& took, const std::function<void()>& standIn,
               const char* what) {
        FrameLayoutPass();
        Step();
        ClickOn(frame);
        if (!took()) {
            m_trace << "the click on " << what << " did not arrive: its notification\n";
            standIn();
        }
    }

    // The run from the typed login to the world; m_atCard sees the matrix card with the
    // answer typed, before OK.
    void RunToTheWorld();

    bool m_netStarted = false;
    void* m_held = nullptr;
    std::ostringstream m_trace;
    std::function<void(uint32_t)> m_atCard;
    uint32_t m_waitMs = 15000; // the longest wait on the network, in real time
};

void SecureLoginEndToEndTest::RunToTheWorld() {
    const std::string library = BuiltBesideTests("libQvLoginClient.so");
    ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
    m_archive->Write(GC_DLL_FILE_PORTAL, library);

    const uint32_t licence = ConstEulaGet(1)->value;
    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(93);
    config.script = {MsgPeerStep::Expect(2),
                     AuthPeer::Send(AuthPeer::Hello(1, 2)),
                     MsgPeerStep::Expect(5),
                     AuthPeer::Send(Msg(20, {U32(501), U32(0)})),
                     AuthPeer::Send(AccountData(501, 1, licence)),
                     AuthPeer::Send(AuthPeer::PrefData(501)),
                     AuthPeer::Send(MatrixCells(501, 0, 80, 40)),
                     AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)})),
                     MsgPeerStep::Expect(7), // the answer
                     AuthPeer::Send(Msg(3, {U32(kMatrixId), U32(0)}))};
    config.timeoutMs = m_waitMs;
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    const std::string hosts = "127.0.0.93 Auth1.tolhaven.example.\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    StartNetwork(peer.Port());
    PortalTestProc script = Library();
    ASSERT_TRUE(script);
    const PortalTestScript s;
    script(&s, nullptr, 0);

    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_TRUE(FrameHasClass(login, ActFrLoginProc));
    FrameLayoutPass();
    Step();

    TypeText(u"mira@example.invalid");
    Key(kScanTab);
    TypeText(u"secret");
    Key(kScanEnter);

    // The portal asks for a code of kind 4.
    const int32_t codeCode = ACT_DIALOG_CHILD_FIRST + DLG_AUTH_CODE;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, codeCode) != 0; })) << Calls();
    const uint32_t code = FrameGetChild(login, codeCode);
    m_trace << "dialog " << (FrameHasClass(code, ActDlgAuthCodeProc) ? "AuthCode" : "?") << "\n";
    FrameLayoutPass();
    Step();
    const uint32_t codeEdit = FrameGetChild(code, ACT_CODE_CHILD_EDIT);
    FrameSetFocus(codeEdit);
    TypeText(u"908172");
    const uint32_t codeOk = FrameGetChild(code, ACT_CODE_CHILD_OK);
    Click(
        codeOk, [&] { return !FrameIsEnabled(codeOk); }, [&] { FrameNotifyParent(codeOk, 6, nullptr, nullptr); },
        "the code's OK");

    // The library lists three game accounts: the login waits for the player's choice.
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT) != 0; }))
        << Calls();
    const uint32_t choose = FrameGetChild(login, ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT);
    ASSERT_TRUE(FrameHasClass(choose, ActDlgChooseAcctProc));
    m_trace << "dialog ChooseAccount, error texts " << UiErrorShownCount() << "\n";
    m_trace << "code dialog " << (FrameGetChild(login, codeCode) ? "open" : "closed") << "\n";
    const uint32_t list = FrameGetChild(choose, ACT_CHOOSE_CHILD_LIST);
    FrameLayoutPass();
    Step();
    uint32_t item = 0;
    int32_t itemCode = 0;
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &item, &itemCode);
    m_trace << "accounts";
    uint32_t beta = 0;
    while (item) {
        const char16_t* name = nullptr;
        FrameSendMessage(item, ACT_CHOOSE_ITEM_MSG_NAME, nullptr, &name);
        m_trace << " " << Narrow(name);
        if (Narrow(name) == "qvbeta")
            beta = item;
        const int32_t at = itemCode;
        item = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_AFTER, at, &item, &itemCode);
    }
    m_trace << "\n";
    ASSERT_NE(beta, 0u);
    const uint32_t chooseOk = FrameGetChild(choose, ACT_CHOOSE_CHILD_OK);
    m_trace << "OK " << (FrameIsEnabled(chooseOk) ? "enabled" : "disabled") << " on the first\n";
    Click(
        beta,
        [&] {
            int32_t selected = -1;
            return CtlFrameListGetSelection(list, &selected) && selected == FrameGetCode(beta);
        },
        [&] { FrameNotifyParent(beta, 7, nullptr, nullptr); }, "qvbeta");
    RandomSetSeeds(7, 11); // the keypad's deal
    Click(
        chooseOk, [&] { return !FrameGetChild(login, ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT); },
        [&] { FrameNotifyParent(chooseOk, 6, nullptr, nullptr); }, "the account's OK");

    // The server's reply asks for the matrix card.
    const int32_t matrixCode = ACT_DIALOG_CHILD_FIRST + DLG_MATRIX_CARD;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, matrixCode) != 0; }))
        << peer.Error() << "; error texts: " << UiErrorShownCount();
    const uint32_t card = FrameGetChild(login, matrixCode);
    m_trace << "dialog " << (FrameHasClass(card, ActMatrixCardProc) ? "MatrixCard" : "?") << "\n";
    FrameLayoutPass();
    Step();
    m_trace << "marked";
    for (unsigned index = 0; index < 100; ++index) {
        ActMatrixCellState state = {};
        FrameSendMessage(ActMatrixCardCell(card, index), ACT_MATRIX_CELL_MSG_GET, nullptr, &state);
        if (state.type == ACT_MATRIX_CELL_CHALLENGE)
            m_trace << " " << index << "=" << (char)state.character;
    }
    m_trace << "\n";
    const uint32_t keypad = FrameGetChild(card, ACT_MATRIX_CHILD_KEYPAD);
    uint8_t positions[10] = {};
    ActMatrixKeypadPositions(keypad, positions);
    m_trace << "keypad positions";
    for (uint8_t p : positions)
        m_trace << " " << (unsigned)p;
    m_trace << "\n";
    const uint32_t edit = FrameGetChild(card, ACT_MATRIX_CHILD_EDIT);
    for (const char16_t* answer = u"3141592653"; *answer; ++answer) {
        const uint32_t key = FrameGetChild(keypad, *answer - u'0');
        const uint32_t before = CtlEditGetTextLength(edit);
        Click(
            key, [&] { return CtlEditGetTextLength(edit) == before + 1; },
            [&] { FrameNotifyParent(keypad, 6, (void*)(uintptr_t)(*answer - u'0'), nullptr); }, "a key");
    }
    m_trace << "answer of " << CtlEditGetTextLength(edit) << " characters\n";
    if (m_atCard)
        m_atCard(card);
    GcTransSetCounter(kMatrixId - 1);
    const uint32_t cardOk = FrameGetChild(card, ACT_MATRIX_CHILD_OK);
    Click(
        cardOk, [&] { return CtlEditGetTextLength(edit) == 0; }, [&] { FrameNotifyParent(cardOk, 6, nullptr, nullptr); },
        "the card's OK");
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(s_notices.begin(), s_notices.end(), [](const PgNotice& n) { return n.id == 11; });
    })) << peer.Error() << "\n" << m_trace.str() << ReceivedIds(peer);

    for (const PeerMsg& m : peer.Received())
        if (m.id == 50)
            m_trace << "server got 50 {" << m.fields[0].w[0] << ", \"" << Narrow(m.fields[1].text.c_str()) << "\"}\n";
    m_trace << "matrix card " << (FrameGetChild(login, matrixCode) ? "open" : "closed") << "\n";
    for (const PgNotice& n : s_notices) {
        m_trace << "scene notified " << n.id;
        if (n.id == 11) {
            const uint8_t* reply = (const uint8_t*)n.data;
            m_trace << " {error " << (reply[0] | reply[1] << 8) << ", matrix " << (unsigned)reply[ACT_LOGIN_MATRIX_AT]
                    << "}";
        }
        m_trace << "\n";
    }
    m_trace << "library calls:\n" << Calls();
}

TEST_F(SecureLoginEndToEndTest, ACodeAGameAccountAndTheMatrixCard) {
    RunToTheWorld();
    ASSERT_FALSE(HasFatalFailure());
    const std::string golden = std::string(getenv("QV_SOURCE_DIR") ? getenv("QV_SOURCE_DIR") : ".") +
                               "/Tests/Game/Ui/Login/EndToEnd/Golden/SecureLoginEndToEnd.txt";
    if (getenv("QV_UPDATE_GOLDEN") && *getenv("QV_UPDATE_GOLDEN") == '1')
        TestWriteFile(golden, m_trace.str());
    EXPECT_EQ(m_trace.str(), ReadFileText(golden));
}

// Cancelling the choice ends the held login: the library is told, the network client
// reports result 1, and the login dialog, which waited on behind the choice, is usable
// again without an error text; nothing reached the authentication server's login.
TEST_F(SecureLoginEndToEndTest, CancellingTheChoiceOfAGameAccountEndsTheLogin) {
    const std::string library = BuiltBesideTests("libQvLoginClient.so");
    ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
    m_archive->Write(GC_DLL_FILE_PORTAL, library);
    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(93);
    config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(1, 2))};
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    const std::string hosts = "127.0.0.93 Auth1.tolhaven.example.\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    StartNetwork(peer.Port());
    PortalTestProc script = Library();
    ASSERT_TRUE(script);
    PortalTestScript s;
    s.extraCode = 0xFFFFFFFF; // no one-time code
    s.holdLoginForCode = 0;
    script(&s, nullptr, 0);

    CreateScene();
    const uint32_t login = Child(UI_PREGAME_CHILD_LOGIN);
    FrameLayoutPass();
    Step();
    TypeText(u"mira@example.invalid");
    Key(kScanTab);
    TypeText(u"secret");
    Key(kScanEnter);
    const int32_t chooseCode = ACT_DIALOG_CHILD_FIRST + DLG_CHOOSE_ACCOUNT;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, chooseCode) != 0; })) << Calls();
    const uint32_t dialog = FrameGetChild(login, ACT_DIALOG_CHILD_FIRST + DLG_LOGIN);
    EXPECT_FALSE(FrameIsShown(dialog));
    EXPECT_EQ(UiErrorShownCount(), 0u);

    const uint32_t cancel = FrameGetChild(FrameGetChild(login, chooseCode), ACT_CHOOSE_CHILD_CANCEL);
    CtlSendMsg70(cancel);
    EXPECT_EQ(FrameGetChild(login, chooseCode), 0u);
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(dialog, ACT_DLG_CHILD_WAIT) == 0; })) << Calls();
    EXPECT_TRUE(FrameIsShown(dialog));
    EXPECT_TRUE(FrameIsEnabled(dialog));
    EXPECT_EQ(UiErrorShownCount(), 0u) << "a cancelled login shows nothing";
    EXPECT_NE(Calls().find("PortalCancelLogin()"), std::string::npos) << Calls();
    EXPECT_EQ(Calls().find("PortalRequestGameToken"), std::string::npos) << Calls();
    for (const PeerMsg& m : peer.Received())
        EXPECT_NE(m.id, 5u) << "no login request reached the server";
}

// The matrix card as the run shows it, drawn on the Direct3D 9 stand-in's rasteriser:
// the reply's cells 0, 80 and 40 marked, the keypad dealt by the run's seeds and the
// answer typed; the part of the back buffer under the dialog equals a golden picture.
// The picture's device takes input as the run's does; where a click does not arrive the
// run stands in with the control's notification, so only the picture is compared here.
using SecureLoginPictureTest = CtlPictureOf<SecureLoginEndToEndTest>;

TEST_F(SecureLoginPictureTest, TheMatrixCardOfTheRun) {
    bool captured = false;
    m_waitMs = 90000; // every frame is drawn on the rasteriser: the run is slower
    m_atCard = [&](uint32_t card) {
        for (int i = 0; i < 20 && FrameTextDecodePendingCount(); ++i) // the texts' decodes
            Step();
        FrameInvalidateContent(card);
        Step();
        CtlPicture::CropTo(card, 10);
        std::vector<uint8_t> picture;
        CtlPicture::pixels = &picture;
        // The frames before were drawn without filling the back buffer: the captured one
        // starts from a cleared one.
        FrameHooks* hooks = FrameGetHooks();
        const auto cursorDraw = hooks->cursorDraw;
        const auto drawTree = hooks->drawTree;
        hooks->cursorDraw = CtlPicture::Capture; // after the tree, before the frame ends
        hooks->drawTree = CtlPicture::ClearThenDraw;
        Step();
        hooks->cursorDraw = cursorDraw;
        hooks->drawTree = drawTree;
        CtlPicture::pixels = nullptr;
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Login/EndToEnd/Golden/SecureLoginMatrixCard.png", picture,
                                       CtlPicture::width, CtlPicture::height, false));
        captured = true;
    };
    RunToTheWorld();
    EXPECT_TRUE(captured);
}

} // namespace SecureLoginEndToEndTestLocal
