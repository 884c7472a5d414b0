// End to end: the pre-game scene with its login frame under a test host for the Game
// frame, the network client on the game's context with the stand-in login library and
// the authentication peer on loopback. The player types an account and a password into
// the game window and presses Enter; the portal login and the authentication server log
// in; the server reports e-mail status 2, so the validation dialog opens and answers to
// go on; the licence's version differs, so the licence dialog opens and is accepted, and
// the server receives message 38 with the version; the scene tells the host with 11 and
// the reply, the host answers with 80 and the login frame fades out. The notifications
// are compared with a golden text (QV_UPDATE_GOLDEN=1 writes it). A second scene has
// the validation mail sent again and the German agreement accepted, with the message of
// the day on a fake calendar.
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Text/Text.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Game/Const/ConstText.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Account/ActDlgEula.h"
#include "Game/Ui/Account/ActDlgValidation.h"
#include "Game/Ui/Account/ActMotd.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Fixtures/ProfileTextWriter.h"
#include "Tests/Game/Ui/Login/LoginForms.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <ctime>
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
        UiErrorShownReset();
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
                     AuthPeer::Send(AuthPeer::PrefData(501)),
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
        << peer.Error() << "; error texts: " << UiErrorShownCount();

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


// ---- e-mail validation, the agreement in German and the message of the day -----------------

// UTC calendar time as a file time (100 ns since 1601).
uint64_t FileTime(int year, unsigned month, unsigned day, unsigned hour) {
    using namespace std::chrono;
    const sys_days date = year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    const int64_t unixSeconds = (int64_t)date.time_since_epoch().count() * 86400 + hour * 3600;
    return (uint64_t)(unixSeconds + 11644473600LL) * 10000000ull;
}

uint64_t s_fakeNow;
// The calendar is fake; ticks and counters stay the fixture's fake clock, which the
// frames and the event loop run on. Real ticks here would put the loop's clock where
// the machine's uptime happens to be, before or after the events already posted.
const ExeClockSource kFakeCalendar = {EvtFakeClock::Tick, [] { return s_fakeNow; }, EvtFakeClock::Counter,
                                      EvtFakeClock::Frequency};

// The text id a coded text of one segment starts with.
uint32_t CodedId(const char16_t* coded, size_t count) {
    uint32_t id = 0;
    size_t i = 0;
    while (i < count && (coded[i] & WORD_BIT_MORE))
        id = (id + (coded[i++] & 0x7FFF) - WORD_VALUE_BASE) * WORD_DIGIT_BASE;
    return i < count ? id + coded[i] - WORD_VALUE_BASE : 0;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

// The message-of-the-day entries' headers: a literal of the file, or "#id" for a text id.
std::string MotdHeaders(uint32_t panel) {
    std::string out;
    const uint32_t list = FrameGetChild(panel, 1);
    for (int32_t code = 0; const uint32_t entry = CtlFrameListGetItemFrameId(list, code); ++code) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(entry, 1), &coded);
        const std::u16string words(coded.Data(), coded.Count());
        out += code ? ", " : "";
        if (words.size() > 2 && words[0] == WORD_VALUE_BASE + 8 && words[1] == WORD_VALUE_BASE + PARAM_STR1) {
            const size_t end = words.find(TERM_INTERMEDIATE, 2);
            for (size_t i = 2; i < end && i < words.size(); ++i)
                out += words[i] < 0x80 ? (char)words[i] : '?';
        } else {
            out += "#" + std::to_string(CodedId(words.data(), words.size()));
        }
    }
    return out;
}

class LoginValidationEndToEndTest : public LoginEndToEndTest {
protected:
    void SetUp() override {
        LoginEndToEndTest::SetUp();
        s_fakeNow = FileTime(2027, 1, 1, 10); // New Year's morning
        ExeTimeSetClockSource(&kFakeCalendar);
        TextSetLanguage(3); // German
    }
    void TearDown() override {
        ExeTimeSetClockSource(nullptr);
        TextSetLanguage(0);
        LoginEndToEndTest::TearDown();
    }
    void WriteAgreement(unsigned territory, unsigned language, const std::u16string& text) {
        std::string bytes("\xFF\xFE", 2);
        for (char16_t c : text) {
            bytes += (char)(c & 0xFF);
            bytes += (char)(c >> 8);
        }
        uint32_t error = 0;
        HFile file = FileOpen(ConstEulaGet(territory)->file[language], FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
};

// An account whose address came back (e-mail status 3) and whose accepted agreement is
// older: the player has the validation mail sent again, reads the server's word, then
// accepts the German agreement; the server receives the new version. The message of the
// day shows the file's European German entry and the season's entry for the fake date.
TEST_F(LoginValidationEndToEndTest, AReturnedAddressIsMailedAgainThenTheGermanAgreementIsAccepted) {
    const std::string library = BuiltBesideTests("libQvLoginClient.so");
    ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
    m_archive->Write(GC_DLL_FILE_PORTAL, library);
    m_archive->Write(10, ProfileTextBytes("[Wartung]\nexact=LangGerman LocEurope\nheader=Wartung am Dienstag\n"
                                          "text=Die Server ruhen von 9 bis 11 Uhr.\n"
                                          "[Korea]\nexact=LocKorea\nheader=Korea only\ntext=x\n"));
    WriteAgreement(1, 3, u"Lizenzvertrag\nBitte lesen Sie ihn ganz.");

    constexpr size_t kResendExpect = 7;
    constexpr uint32_t kResendId = 701; // the transaction counter is set before the click
    CMsgPeer peer;
    MsgPeerConfig config = AuthPeer::Config(92);
    config.script = {MsgPeerStep::Expect(2),
                     AuthPeer::Send(AuthPeer::Hello(1, 2)), // region 2
                     MsgPeerStep::Expect(5),
                     AuthPeer::Send(Msg(20, {U32(501), U32(3)})), // e-mail status 3: the mail came back
                     AuthPeer::Send(AccountData(501, 1)),
                     AuthPeer::Send(AuthPeer::PrefData(501)),
                     AuthPeer::Send(Msg(27, {U32(501), U32(3), U32(4), U32(0)})),
                     MsgPeerStep::Expect(kResendExpect),
                     AuthPeer::Send(Msg(3, {U32(kResendId), U32(0)})), // the mail went out
                     MsgPeerStep::Expect(kResendExpect + 1)};          // the accepted agreement
    ASSERT_TRUE(peer.Start(config)) << peer.Error();
    const std::string hosts = "127.0.0.92 Auth1.tolhaven.example.\n";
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
        << peer.Error() << "; error texts: " << UiErrorShownCount();

    std::ostringstream trace;
    const uint32_t dialog = FrameGetChild(login, validation);
    trace << "dialog " << (FrameHasClass(dialog, ActDlgValidationErrorProc) ? "ValidationError" : "?") << "\n";
    const uint32_t motd = FrameGetChild(login, ACT_FR_CHILD_MOTD);
    ASSERT_NE(motd, 0u);
    ASSERT_TRUE(RunUntil([&] { return CtlFrameListGetItemFrameId(FrameGetChild(motd, 1), 0) != 0; }));
    trace << "motd " << MotdHeaders(motd) << "\n";

    // The player clicks "send it again".
    GcTransSetCounter(kResendId - 1);
    const uint32_t resend = FrameGetChild(dialog, ACT_VALIDATION_CHILD_RESEND);
    ASSERT_NE(resend, 0u);
    FrameLayoutPass();
    Step();
    ClickOn(resend);
    if (!FrameGetChild(dialog, ACT_VALIDATION_CHILD_WAIT)) {
        // The fixture's string for the link is empty: nothing to click, so the link's own
        // notification stands in for the click.
        trace << "the click found no link text: the link's notification 7\n";
        FrameNotifyParent(resend, 7, nullptr, nullptr);
    }
    trace << "waiting " << (FrameGetChild(dialog, ACT_VALIDATION_CHILD_WAIT) ? "yes" : "no") << "\n";
    const uint32_t sent = ACT_FR_CHILD_MAIL_SENT;
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, sent) != 0; })) << peer.Error();
    trace << "validation dialog " << (FrameIsValid(dialog) ? "open" : "closed") << "\n";
    for (unsigned i = 0; i < UiErrorShownCount(); ++i) {
        const UiErrorShownRecord* r = UiErrorShownGet(i);
        if (r->parent == login && r->childCode == (int32_t)sent)
            trace << "message text " << CodedId(r->text, std::char_traits<char16_t>::length(r->text)) << "\n";
    }
    UiErrorShownClose(FrameGetChild(login, sent)); // the player closes it

    const int32_t eula = ACT_DIALOG_CHILD_FIRST + DLG_EULA;
    const uint32_t agreement = FrameGetChild(login, eula);
    ASSERT_NE(agreement, 0u) << "the agreement's version differs";
    trace << "dialog " << (FrameHasClass(agreement, ActDlgEulaProc) ? "Eula" : "?") << "\n";
    FrameLayoutPass();
    Step();
    const uint32_t list = FrameGetChild(agreement, ACT_EULA_CHILD_TEXT);
    for (int32_t code = 0; const uint32_t item = CtlFrameListGetItemFrameId(list, code); ++code)
        if (const ActEulaLine* line = ActEulaLineGet(item))
            trace << "agreement line \"" << Narrow(std::u16string(line->text, line->chars)) << "\"\n";
    const uint32_t version = ConstEulaGet(1)->value;
    FrameNotifyParent(FrameGetChild(agreement, ACT_EULA_CHILD_ACCEPT), 6, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<PeerMsg> received = peer.Received();
        return std::any_of(received.begin(), received.end(), [](const PeerMsg& m) { return m.id == 38; });
    })) << peer.Error();
    for (const PeerMsg& m : peer.Received())
        if (m.id == 23 || m.id == 38)
            trace << "server got " << m.id << " {" << m.fields[0].w[0] << "}\n";
    EXPECT_EQ(version, 24u);
    for (const PgNotice& n : s_notices)
        trace << "scene notified " << n.id << "\n";

    const std::string golden =
        std::string(getenv("QV_SOURCE_DIR") ? getenv("QV_SOURCE_DIR") : ".") +
        "/Tests/Game/Ui/Login/EndToEnd/Golden/LoginValidationEndToEnd.txt";
    if (getenv("QV_UPDATE_GOLDEN") && *getenv("QV_UPDATE_GOLDEN") == '1')
        TestWriteFile(golden, trace.str());
    EXPECT_EQ(trace.str(), ReadFileText(golden));
}

} // namespace LoginEndToEndTestLocal
