// MainCli tests: the SMTP exchange against the fake server on 127.0.0.1, the reply
// matcher, the crash dialog driven by its script with an injected clock, and the
// server names the client carries.
#include "Game/Main/MainCli.h"

#include "Base/Os/Posix/OsStr.h"
#include "Base/Services/DnsName.h"
#include "Net/Const/NetConst.h"
#include "Tests/Peers/PeerSmtp.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Guards s_shown. Watch, Shown and SetUp's clear each hold it for their whole access, so a scan
// never meets a half-made append.
std::mutex s_lock;
std::vector<std::string> s_shown;
// The injected tick in milliseconds. SetUp does not reset it, so a test that installs FakeClock
// stores its own start value first.
std::atomic<uint32_t> s_fakeMs{0};

// SetUp installs this as the dialog's watcher. It flattens each call into one entry: control "1"
// with text "Cancel send:60" becomes "1=Cancel send:60", and a control reported with empty text
// ends in "=", as in "closed=".
void Watch(const char* control, const char* text) {
    std::lock_guard<std::mutex> lock(s_lock);
    s_shown.push_back(std::string(control) + "=" + text);
}

// Compares whole entries, so "1=Cancel send:1" is not satisfied by "1=Cancel send:10". It tells
// only that an entry came at some time, not when or how often.
bool Shown(const std::string& entry) {
    std::lock_guard<std::mutex> lock(s_lock);
    for (const std::string& s : s_shown)
        if (s == entry)
            return true;
    return false;
}

uint32_t FakeClock() {
    return s_fakeMs.load();
}
// The timer advances the injected clock by its period, and yields a little so the
// mail thread gets on.
void FakeSleep(uint32_t ms) {
    // Unsigned atomic addition wraps from 0xFFFFFFFF to 0, as a 32-bit tick does.
    s_fakeMs.fetch_add(ms);
    usleep(200);
}

// The dialog, the mail settings and the code page are process-wide, so the fixture puts them into
// a known state before a test and undoes the tests' changes afterwards.
class MainCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* script = getenv("QV_CRASH_DIALOG_SCRIPT");
        m_hadScript = script != nullptr;
        // Copied before the unsetenv below, because the pointer getenv gave need not outlive a
        // change to the environment.
        m_script = script ? script : "";
        {
            std::lock_guard<std::mutex> lock(s_lock);
            s_shown.clear();
        }
        ErrDialogSetWatcher(Watch);
        ErrDialogSetClock(nullptr, nullptr);
        // A test that sets no script of its own thus really runs without one, which is not the
        // same as running with an empty script.
        unsetenv("QV_CRASH_DIALOG_SCRIPT");
    }
    void TearDown() override {
        ErrDialogSetWatcher(nullptr);
        ErrDialogSetClock(nullptr, nullptr);
        ErrSetMailSettings(nullptr);
        ErrMailSetConnectPort(0);
        // The test main's empty script comes back, so no later dialog asks a terminal.
        if (m_hadScript)
            setenv("QV_CRASH_DIALOG_SCRIPT", m_script.c_str(), 1);
        else
            unsetenv("QV_CRASH_DIALOG_SCRIPT");
        // DefaultText returns a string by value; the temporary lives until the call that uses its
        // c_str() is over.
        for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i)
            ErrSetDialogText(i, DefaultText(i).c_str());
        // One test switches to code page 1252; the others expect UTF-8.
        OsStrSetCodePage(OS_CP_UTF8);
    }
    // Reads the whole text table once, at its first call, and answers from that copy ever after.
    // The first call must therefore come before any text is replaced, or the replacement would be
    // kept as the default; PointAt and the text test call it early for this reason.
    static std::string DefaultText(unsigned i) {
        static std::vector<std::string> s_defaults = [] {
            std::vector<std::string> d;
            for (unsigned k = 0; k < ERR_DIALOG_TEXTS; ++k)
                d.push_back(ErrGetDialogText(k));
            return d;
        }();
        return s_defaults[i];
    }
    // Makes the peer the mail server, by address and port. As the peer's port is not 25, an
    // exchange set up here opens with the extra leading byte. The last two settings are the
    // sender, seen in "mail from", and the domain "helo" names.
    void PointAt(const PeerSmtp& peer, const char* recipients = "a@x.test; b@x.test") {
        DefaultText(0);
        std::string server = "127.0.0.1:" + std::to_string(peer.Port());
        ErrMailSettings settings = {server.c_str(), recipients, "s@x.test", "x.test"};
        ErrSetMailSettings(&settings);
    }
    // Tells a variable that was unset from one set to the empty string; m_script is empty in both
    // cases.
    bool m_hadScript = false;
    std::string m_script;
    // Sends one report with fixed program, file and line, so that the subject is "Error:Assertion
    // Qv.exe (Foo.cpp:12)" and grows " (notes)" when notes are given.
    static int SendNow(const char* report, const char* notes, bool reply) {
        ErrMailFields fields = {report, "Assertion", "Qv.exe", "C:\\src\\Foo.cpp", 12, notes, reply};
        // Neither 0 nor 1, so a send that never stores its result fails every comparison made with
        // it.
        int result = -1;
        // The result is read as soon as the call returns, so in this mode the send has to be
        // finished by then.
        EXPECT_EQ(ErrSendReportMail(&fields, true, &result), nullptr);
        return result;
    }
};

// Removes the dot-stuffing a receiving server undoes.
std::string Unstuff(const std::string& message) {
    std::string out;
    // The first character of the message counts as the start of a line, too.
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        // Drops just one dot and copies what follows unseen: "..x" becomes ".x", and a line "."
        // becomes empty. After the step, i stands on the character behind the dot, which also
        // decides lineStart below.
        if (lineStart && message[i] == '.') {
            ++i;
            if (i >= message.size())
                break;
        }
        out += message[i];
        lineStart = message[i] == '\n';
    }
    return out;
}

} // namespace

// ---- the exchange --------------------------------------------------------------------------

TEST_F(MainCliTest, FullExchangeTranscript) {
    PeerSmtp peer;
    PointAt(peer);
    // Goes into the "Email from" section when the send asks for a reply. TearDown does not take it
    // back, so a test that checks that section sets the address itself or sends without reply.
    ErrSetReplyAddress(u"player@x.test");
    EXPECT_EQ(SendNow("Report line\r\n", "it broke", true), 0);
    // The transcript is read only after the peer is done; before that its end, such as "quit",
    // could be absent.
    ASSERT_TRUE(peer.WaitDone(10000));
    EXPECT_EQ(peer.Transcript(), "\x08"
                                 "helo x.test\r\n"
                                 "mail from:<s@x.test>\r\n"
                                 "rcpt to:<a@x.test>\r\n"
                                 "rcpt to:<b@x.test>\r\n"
                                 "data\r\n"
                                 "From: s@x.test <s@x.test>\r\n"
                                 "To: a@x.test; b@x.test\r\n"
                                 "Subject: Error:Assertion Qv.exe (Foo.cpp:12) (notes)\r\n"
                                 "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                 "\r\n"
                                 "Report line\r\n"
                                 "\r\n*--> Email from <--*\r\nplayer@x.test\r\n\r\n"
                                 "User notes:\r\nit broke\r\n"
                                 "\r\n.\r\n"
                                 "quit\r\n");
}

TEST_F(MainCliTest, OnlyAServerPortOtherThan25GetsTheLeadingByte) {
    struct Case {
        const char* server; // "%u": the peer's port
        bool seam;          // port 25 is reached on the peer's port through the seam
        bool leadingByte;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},    // no port named: 25
        {"127.0.0.1:25", true, false}, // 25 named
        {"127.0.0.1:%u", false, true},
    };
    for (const Case& c : cases) {
        PeerSmtp peer;
        char server[64];
        // Two of the formats hold no "%u"; printf functions ignore surplus arguments, so one call
        // serves all cases.
        snprintf(server, sizeof(server), c.server, peer.Port());
        ErrMailSettings settings = {server, "a@x.test", "s@x.test", "x.test"};
        ErrSetMailSettings(&settings);
        ErrMailSetConnectPort(c.seam ? (uint16_t)peer.Port() : 0);
        EXPECT_EQ(SendNow("R", "", true), 0) << c.server;
        ASSERT_TRUE(peer.WaitDone(10000)) << c.server;
        std::string t = peer.Transcript();
        std::string start = c.leadingByte ? "\x08helo x.test\r\n" : "helo x.test\r\n";
        EXPECT_EQ(t.substr(0, start.size()), start) << c.server;
        // The end of the message takes 5 bytes and "quit" with its line end 6, hence 11.
        EXPECT_EQ(t.substr(t.size() - 11), "\r\n.\r\nquit\r\n") << c.server;
    }
}

TEST_F(MainCliTest, EmptyNotesGiveNoNotesMarkAndNoSectionAndTheSenderWithoutReply) {
    PeerSmtp peer;
    PointAt(peer, "only@x.test");
    EXPECT_EQ(SendNow("R", "", false), 0);
    ASSERT_TRUE(peer.WaitDone(10000));
    std::string t = peer.Transcript();
    EXPECT_NE(t.find("Subject: Error:Assertion Qv.exe (Foo.cpp:12)\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("User notes"), std::string::npos);
    // No notes section follows the address: its blank line is followed directly by the line break
    // and dot that end the message.
    EXPECT_NE(t.find("*--> Email from <--*\r\ns@x.test\r\n\r\n\r\n.\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("rcpt to:<only@x.test>\r\ndata\r\n"), std::string::npos) << t;
}

TEST_F(MainCliTest, MultiLineGreetingIsAnsweredOnceAfterItsLastLine) {
    PeerSmtp peer(PeerSmtp::MODE_NORMAL, "220-first\r\n220-second\r\n220 last\r\n");
    PointAt(peer);
    EXPECT_EQ(SendNow("R", "", true), 0);
    ASSERT_TRUE(peer.WaitDone(10000));
    std::string t = peer.Transcript();
    // The first and the last "helo" are at the same place, so the two "220-" continuation lines
    // did not draw an answer of their own.
    EXPECT_EQ(t.find("helo"), t.rfind("helo")) << t;
    EXPECT_EQ(t.rfind("quit\r\n"), t.size() - 6);
}

TEST_F(MainCliTest, HowTheConnectionEndsDecidesTheResult) {
    struct Case {
        PeerSmtp::Mode mode;
        int result;
    };
    // Once the message is out (the last state), a hang-up counts as sent.
    const Case cases[] = {
        {PeerSmtp::MODE_NORMAL, 0}, {PeerSmtp::MODE_CLOSE_ON_QUIT, 0}, {PeerSmtp::MODE_CLOSE_AFTER_DATA, 0}};
    for (const Case& c : cases) {
        PeerSmtp peer(c.mode);
        PointAt(peer);
        EXPECT_EQ(SendNow("R", "", true), c.result) << c.mode;
    }
    unsigned closedPort;
    {
        // The peer lives only in this block; it lends a port number on which nobody should listen
        // any more when the client connects, which must give result 1.
        PeerSmtp gone;
        closedPort = gone.Port();
    }
    std::string server = "127.0.0.1:" + std::to_string(closedPort);
    ErrMailSettings settings = {server.c_str(), "a@x.test", "s@x.test", "x.test"};
    ErrSetMailSettings(&settings);
    EXPECT_EQ(SendNow("R", "", true), 1);
}

TEST_F(MainCliTest, DotLinesArriveIntactAndTheBodyIsUtf8UnderCodePage1252) {
    ASSERT_TRUE(OsStrSetCodePage(OS_CP_1252));
    PeerSmtp peer;
    PointAt(peer);
    // A lone "." ends an SMTP message, so without stuffing the server would stop after "first" and
    // read the rest as commands. The byte E9 is "é" in code page 1252 and must arrive as C3 A9.
    std::string report = "first\r\n.\r\n.x\r\ncaf\xE9\r\n";
    EXPECT_EQ(SendNow(report.c_str(), "note\r\n.\r\n.y", true), 0);
    ASSERT_TRUE(peer.WaitDone(10000));
    std::string message = peer.Message();
    EXPECT_NE(message.find("\r\n..\r\n..x\r\n"), std::string::npos) << message;
    std::string body = Unstuff(message);
    EXPECT_NE(body.find("first\r\n.\r\n.x\r\ncaf\xC3\xA9\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("User notes:\r\nnote\r\n.\r\n.y\r\n"), std::string::npos) << body;
    // Nothing after the message was taken for a command.
    std::string t = peer.Transcript();
    EXPECT_EQ(t.substr(t.size() - 11), "\r\n.\r\nquit\r\n");
}

// ---- the reply matcher -----------------------------------------------------------------------

TEST(MainCliReader, MatchesOnlyALineThatBeginsWithThePattern) {
    struct Case {
        std::vector<std::string> pieces;
        const char* pattern;
        bool match;
        const char* rest;
    };
    // A "?" stands for one character, and the blank after the code is what marks the last line of
    // a reply: "250-a" has "-" there and does not match. The third case cuts "250-b" and "250 c"
    // across pieces, as a socket may deliver them.
    const Case cases[] = {
        {{"220 hi\r\n"}, "2?? ", true, "hi\r\n"},
        {{"250-a\r\n250-b\r\n"}, "2?? ", false, ""},
        {{"250-a\r\n25", "0-b\r\n250", " c\r\n"}, "2?? ", true, "c\r\n"},
        {{"354 go\r\n"}, "2?? ", false, ""},
        {{"250 ok\r\n"}, "354 ", false, ""},
        {{"550 no 250 \r\n"}, "2?? ", false, ""},
        {{"22"}, "2?? ", false, ""},
    };
    for (const Case& c : cases) {
        ErrSmtpReader reader;
        ErrSmtpReaderInit(&reader);
        for (const std::string& piece : c.pieces) {
            size_t room = 0;
            // Space tells where the next bytes go and how many fit; they count only once Added is
            // told their number.
            char* space = ErrSmtpReaderSpace(&reader, &room);
            ASSERT_GE(room, piece.size());
            memcpy(space, piece.data(), piece.size());
            ErrSmtpReaderAdded(&reader, piece.size());
        }
        EXPECT_EQ(ErrSmtpReaderMatch(&reader, c.pattern), c.match) << c.pieces[0];
        if (c.match) {
            // The match and everything before it are gone from the buffer; length, not a
            // terminator, bounds what is left.
            EXPECT_EQ(std::string(reader.buffer, reader.length), c.rest);
        }
    }
}

TEST(MainCliReader, TheRestOfAMatchedLineIsNotTakenForAReply) {
    ErrSmtpReader reader;
    ErrSmtpReaderInit(&reader);
    const char text[] = "220 250 tricky\r\n";
    size_t room = 0;
    char* space = ErrSmtpReaderSpace(&reader, &room);
    memcpy(space, text, sizeof(text) - 1);
    ErrSmtpReaderAdded(&reader, sizeof(text) - 1);
    EXPECT_TRUE(ErrSmtpReaderMatch(&reader, "2?? "));
    // What is left is "250 tricky", which looks like a reply but is the middle of a line; the
    // reader has to remember that across calls.
    EXPECT_FALSE(ErrSmtpReaderMatch(&reader, "2?? "));
}

TEST(MainCliReader, AFullBufferKeepsTheLastLineAndDropsAnEndlessOne) {
    ErrSmtpReader reader;
    ErrSmtpReaderInit(&reader);
    // Fills the buffer exactly, with no line end in it, so there is no last line worth keeping.
    std::string endless(ERR_SMTP_BUFFER, '2');
    size_t room = 0;
    char* first = ErrSmtpReaderSpace(&reader, &room);
    ASSERT_EQ(room, (size_t)ERR_SMTP_BUFFER);
    memcpy(first, endless.data(), room);
    ErrSmtpReaderAdded(&reader, room);
    EXPECT_FALSE(ErrSmtpReaderMatch(&reader, "2?? "));
    char* space = ErrSmtpReaderSpace(&reader, &room);
    // The whole room is back, so a server that never ends its line cannot leave the reader without
    // space.
    EXPECT_EQ(room, (size_t)ERR_SMTP_BUFFER);
    // "22 x" is the tail of the endless line and no reply; the 14 bytes are its 6 and the 8 of
    // "220 ok" with its line end.
    memcpy(space, "22 x\r\n220 ok\r\n", 14);
    ErrSmtpReaderAdded(&reader, 14);
    EXPECT_TRUE(ErrSmtpReaderMatch(&reader, "2?? "));
    EXPECT_EQ(std::string(reader.buffer, reader.length), "ok\r\n");
}

// ---- the dialog ------------------------------------------------------------------------------

TEST_F(MainCliTest, DontSendClosesWithoutConnecting) {
    PeerSmtp peer;
    PointAt(peer);
    // Were the dialog still open after the first step, the second would send, and the peer's
    // transcript would not be empty.
    setenv("QV_CRASH_DIALOG_SCRIPT", "dontsend,send", 1);
    ErrShowCrashDialog("Qv.exe", "Assertion", "Foo.cpp", 1, 0x80000, (char*)"report");
    EXPECT_TRUE(Shown("closed="));
    EXPECT_TRUE(peer.Transcript().empty());
}

TEST_F(MainCliTest, WithoutScriptOrTerminalTheDialogAnswersDontSend) {
    // With a terminal on standard input the dialog could wait for a person.
    if (isatty(0))
        GTEST_SKIP() << "a terminal is attached";
    PeerSmtp peer;
    PointAt(peer);
    ErrShowCrashDialog("Qv.exe", "Assertion", "Foo.cpp", 1, 0x80000, (char*)"report");
    EXPECT_TRUE(Shown("closed="));
    EXPECT_TRUE(peer.Transcript().empty());
}

TEST_F(MainCliTest, StalledServerIsCutOffAtTheDeadlineWithTheCountdownShown) {
    PeerSmtp peer(PeerSmtp::MODE_STALL);
    PointAt(peer);
    s_fakeMs.store(0xFFFF0000u); // the deadline wraps the 32-bit tick
    // The countdown runs on the injected clock, so its seconds pass in a fraction of real time.
    ErrDialogSetClock(FakeClock, FakeSleep);
    setenv("QV_CRASH_DIALOG_SCRIPT", "send", 1);
    ErrShowCrashDialog("Qv.exe", "Assertion", "Foo.cpp", 1, 0x80000, (char*)"report");
    EXPECT_TRUE(Shown("1=Cancel send:60"));
    EXPECT_TRUE(Shown("1=Cancel send:30"));
    EXPECT_TRUE(Shown("1=Cancel send:1"));
    // Text 7 is shown when the send fails, text 6 when it succeeds.
    EXPECT_TRUE(Shown(std::string("message=") + ErrGetDialogText(7)));
    EXPECT_FALSE(Shown(std::string("message=") + ErrGetDialogText(6)));
    // The unsigned difference is the time elapsed even if the tick has passed 0 since the start.
    EXPECT_GE(s_fakeMs.load() - 0xFFFF0000u, ERR_SEND_TIMEOUT_MS);
}

TEST_F(MainCliTest, SendTwiceClosesTheDialogDuringTheSend) {
    PeerSmtp peer(PeerSmtp::MODE_STALL);
    PointAt(peer);
    s_fakeMs.store(1000);
    ErrDialogSetClock(FakeClock, FakeSleep);
    setenv("QV_CRASH_DIALOG_SCRIPT", "send,send", 1);
    ErrShowCrashDialog("Qv.exe", "Assertion", "Foo.cpp", 1, 0x80000, (char*)"report");
    EXPECT_TRUE(Shown("closed="));
    EXPECT_FALSE(Shown(std::string("message=") + ErrGetDialogText(7)));
    // The second "send" closed the dialog early: the injected clock did not reach the timeout.
    EXPECT_LT(s_fakeMs.load() - 1000, ERR_SEND_TIMEOUT_MS);
}

TEST_F(MainCliTest, SendWithNotesReportsSuccess) {
    PeerSmtp peer;
    PointAt(peer);
    // The script holds a backslash and an "n", which the dialog turns into a line feed; the
    // transcript below has it between "first" and "second" without a carriage return.
    setenv("QV_CRASH_DIALOG_SCRIPT", "notes=first\\nsecond,details,send", 1);
    ErrShowCrashDialog("Qv.exe", "Assertion", "C:\\src\\Foo.cpp", 5, 0x80000, (char*)"the report");
    EXPECT_TRUE(Shown("1003=the report"));
    EXPECT_TRUE(Shown(std::string("message=") + ErrGetDialogText(6)));
    ASSERT_TRUE(peer.WaitDone(10000));
    std::string t = peer.Transcript();
    EXPECT_NE(t.find("Subject: Error:Assertion Qv.exe (Foo.cpp:5) (notes)\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("User notes:\r\nfirst\nsecond\r\n"), std::string::npos) << t;
}

TEST_F(MainCliTest, DialogTextsCanBeReplacedButOnlyTheTenThatExist) {
    // Takes the defaults before the first replacement, so that TearDown can write them back.
    DefaultText(0);
    ErrSetDialogText(0, "Senden");
    ErrSetDialogText(10, "ignored");
    ErrSetDialogText(0xFFFFFFFF, "ignored");
    EXPECT_STREQ(ErrGetDialogText(0), "Senden");
    // An index past the table reads as an empty string, not as null.
    EXPECT_STREQ(ErrGetDialogText(10), "");
    EXPECT_STREQ(ErrGetDialogText(1), "Don't send");
    setenv("QV_CRASH_DIALOG_SCRIPT", "dontsend", 1);
    ErrShowCrashDialog("Qv.exe", "Assertion", "Foo.cpp", 1, 0x80000, (char*)"report");
    EXPECT_TRUE(Shown("1=Senden"));
}

// Every server name the client carries and may look up or connect to on its own -
// the network diagnostic's probe hosts, the servers' names on each base domain and the
// report mail's server and domains - is a placeholder under the reserved ".example"
// domain or the loopback, so no default run probes a host on the internet.
TEST(ServerDefaults, EveryNameTheClientProbesIsAPlaceholderOrTheLoopback) {
    std::vector<std::string> names = {g_netDiagAddressHost, g_netDiagEchoHost};
    for (const char* host : g_netDiagServerHosts)
        names.push_back(host);
    for (unsigned base = 0; base < DNS_BASES; ++base) {
        for (const char16_t* prefix : {u"Auth", u"File"}) {
            for (uint32_t flags : {0u, (uint32_t)DNS_NAME_FLAG_ROOT}) {
                char16_t wide[128];
                DnsNameBuild(base, prefix, 3, 2, 128, wide, flags);
                // One UTF-16 unit needs at most 3 bytes in UTF-8, so 384 bytes hold whatever the
                // 128 units above can.
                char narrow[384];
                OsStrToNarrowCp(OS_CP_UTF8, narrow, wide, sizeof(narrow));
                names.push_back(narrow);
            }
        }
    }
    // Drops settings made earlier, so that the defaults are what is read back.
    ErrSetMailSettings(nullptr);
    ErrMailSettings mail = {};
    ErrGetMailSettings(&mail);
    std::string server = mail.server;
    names.push_back(server.substr(0, server.find(':')));
    names.push_back(mail.heloDomain);
    for (const char* addresses : {mail.recipients, mail.sender}) {
        std::string list = addresses;
        for (size_t at = 0; (at = list.find('@', at)) != std::string::npos; ++at)
            names.push_back(list.substr(at + 1, list.find(';', at) - at - 1));
    }
    for (std::string name : names) {
        SCOPED_TRACE(name);
        // tolower is undefined for negative values, which a plain char may have; hence the cast.
        for (char& c : name)
            c = (char)tolower((unsigned char)c);
        // A name in root form ends with a dot, which would defeat the suffix test below.
        if (name.ends_with("."))
            name.pop_back();
        // The dot in ".example" keeps a name such as "notexample" from passing; the bare domain is
        // allowed separately.
        const bool placeholder = name.ends_with(".example") || name == "example";
        const bool loopback = name == "localhost" || name.rfind("127.", 0) == 0;
        EXPECT_TRUE(placeholder || loopback);
    }
}
