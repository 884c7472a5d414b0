// The chat filter over phrase files in the test's own QV_ROOT and in a test archive:
// whole-word and anywhere entries, censor and suppress halves, skipped keys, the user
// file's reload on the fake clock (grown: reloaded within a second; shortened: kept),
// and the archive's lists (never at level 0, not while the authentication server's
// filter stream is still coming, once for the run, empty when the file is missing).
#include "Tests/Game/Chat/ChatTestSupport.h"
#include "Tests/Game/Party/PartyCliTestSupport.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Game/Chat/Chat.h"
#include "Game/Net/Cli/GcCli.h"
#include "Tests/Fixtures/ArchiveBuilder.h"

#include <gtest/gtest.h>

namespace ChatFilterTestLocal {

using namespace PartyCliTestSupportLocal;
using namespace ChatTestSupportLocal;

// Runs chat texts through ChatFilterApply and checks the changed text and the result: 1 with an
// emptied text when a suppress phrase matches, 0 otherwise, with censored units turned into
// dashes. Phrases come from the user's ChatFilter.ini, which tests write with WriteFilterFile, and
// from a file in an archive that SetUp builds and makes the default. The filter keeps its lists
// between calls, so the fixture and the table test reset it. The fake clock and the status of the
// authentication stream decide when the two sources are read.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The profile text of a phrase file.
std::u16string ProfileText(const std::vector<std::u16string>& lines) {
    // Entries are keys of this section, one to a line: the phrase is the key, and the value, if
    // there is one, says how it is used.
    std::u16string text = u"[ChatFilter]\r\n";
    for (const std::u16string& line : lines)
        text += line + u"\r\n";
    return text;
}

// Holds a test archive open as the default while a test runs. A derived fixture can leave the
// phrase file out by clearing m_archiveFilter before it calls this SetUp.
class ChatFilterTest : public PartyCliTest {
protected:
    void SetUp() override {
        ExeIoInitialize();
        CArchiveBuilder builder;
        if (m_archiveFilter) {
            // The tests do not write these two words to the user's file, so a match on either
            // shows that the archive's lists were loaded.
            const std::string bytes = Utf16Bytes(ProfileText({u"blorp=Suppress", u"zonk=Censor,Word"}), true);
            builder.AddFile(CHAT_FILTER_ARCHIVE_FILE, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        }
        builder.AddFile(77, 0, ArchiveBytes(4, 1)); // an archive is never empty
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        // Write access is needed as well, because two tests write the phrase file while the
        // archive is open.
        m_archive = ArchiveOpen(wide, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(nullptr, m_archive) << error;
        ArchiveSetDefault(m_archive);
        PartyCliTest::SetUp();
        ChatFilterResetForTests();
        // With the stream pending, the archive's lists stay out of a test until it sets the status
        // to 0.
        GcAuthSetFilterStatusForTests(NET_PENDING);
    }
    void TearDown() override {
        ChatFilterResetForTests();
        GcAuthSetFilterStatusForTests(NET_PENDING);
        PartyCliTest::TearDown();
        // Null when SetUp stopped before the archive was opened.
        if (m_archive)
            HandleClose(m_archive);
        // The path can still count as open after HandleClose returns, so the test does not end
        // until it is released.
        while (ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
    }
    // The filter writes into the text it is given, so it gets a copy with an ending zero. The
    // returned string stops at the first zero, which is why a suppressed text comes back empty.
    static std::u16string Apply(const std::u16string& text, unsigned level, int* result = nullptr) {
        std::vector<char16_t> buffer(text.begin(), text.end());
        buffer.push_back(0);
        const int r = ChatFilterApply(buffer.data(), level);
        if (result)
            *result = r;
        return buffer.data();
    }

    // Read once, while SetUp builds the archive; a later change has no effect.
    bool m_archiveFilter = true;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// A Word entry needs a delimiter or an end of the text on both sides of the phrase. In "a-darn.b"
// the hyphen and the dot are delimiters, so four units change and the hyphen makes the fifth dash
// of "a-----.b". An entry without Word also matches inside longer words, and one with an unknown
// value such as Block is skipped.
TEST_F(ChatFilterTest, PhraseFilesAndTexts) {
    struct Case {
        std::vector<std::u16string> file;
        std::u16string text, expected;
        int result;
    } cases[] = {
        {{u"darn=Censor,Word"}, u"darned it", u"darned it", 0},
        {{u"darn=Censor,Word"}, u"oh darn, it", u"oh ----, it", 0},
        {{u"darn=Censor,Word"}, u"darn", u"----", 0},
        {{u"darn=Censor,Word"}, u"\"darn\"<darn>", u"\"----\"<darn>", 0},
        {{u"darn=Censor,Word"}, u"xdarn darn", u"xdarn darn", 0}, // only the first occurrence is examined
        {{u"darn=Censor,Word"}, u"a-darn.b", u"a-----.b", 0},
        {{u"darn=Censor,Word"}, u"darn!", u"darn!", 0}, // "!" is no delimiter
        {{u"heck"}, u"heck and heck", u"---- and heck", 0}, // no value: censor anywhere
        {{u"heck=Censor,Anywhere"}, u"checkers", u"c----ers", 0},
        {{u"HECK=censor"}, u"Oh HeCk", u"Oh ----", 0},
        {{u"gosh=cENSOR,wORD"}, u"gosh.", u"----.", 0},
        {{u"spam=Suppress"}, u"buy spam now", u"", 1},
        {{u"spam=SUPPRESS,word"}, u"spammer here", u"spammer here", 0},
        {{u"nope=Block"}, u"nope", u"nope", 0},
        {{u"spam=Suppress", u"heck"}, u"heck", u"----", 0},
        {{u"spam=Suppress", u"heck"}, u"heck spam", u"", 1}, // suppress runs first
        {{u"=Suppress"}, u"anything", u"anything", 0},       // an empty phrase matches nothing
        {{}, u"clean text", u"clean text", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // Without the reset, a row would run with the phrases of an earlier one: the file is
        // looked at once a second at most and reloaded only when it has grown.
        ChatFilterResetForTests();
        WriteFilterFile(c.file);
        // The filter returns neither this value nor anything else but 0 or 1 in these cases, so a
        // result that was not set would show.
        int result = -1;
        EXPECT_EQ(Apply(c.text, 0, &result), c.expected);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(ChatFilterTest, TheUserFileIsReloadedOnlyWhenItGrew) {
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"aaa bbb") << "no file: nothing loaded";
    WriteFilterFile({u"aaa"});
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"--- bbb") << "never loaded: checked at once";
    WriteFilterFile({u"aaa", u"bbb"});
    // The longer file is already in place, but 999 ms is one short of the second that must pass
    // since the last check.
    TimeAdvance(999);
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"--- bbb") << "checked at most once a second";
    TimeAdvance(1);
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"--- ---") << "grown: reloaded";
    WriteFilterFile({u"bbb"});
    // Well past the second, so the check is due and it is the smaller size that keeps both old
    // phrases in use.
    TimeAdvance(5000);
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"--- ---") << "shortened: the last load stays";
    std::filesystem::remove(UserDataPosix() + "/ChatFilter.ini");
    TimeAdvance(5000);
    EXPECT_EQ(Apply(u"aaa bbb", 0), u"--- ---") << "gone: the last load stays";
}

TEST_F(ChatFilterTest, TheArchiveListsLoadOnceAfterTheFilterStream) {
    int result = -1;
    // The stream counts as finished here, so the level alone keeps the lists out.
    GcAuthSetFilterStatusForTests(0);
    EXPECT_EQ(Apply(u"blorp", 0, &result), u"blorp") << "level 0 never loads them";
    // Now the level asks for the lists and the status holds them back. This call must not use up
    // the one load of the run, or the next Apply at level 1 would find no phrases.
    GcAuthSetFilterStatusForTests(NET_PENDING);
    EXPECT_EQ(Apply(u"blorp", 1), u"blorp") << "the stream is still coming";
    GcAuthSetFilterStatusForTests(0);
    EXPECT_EQ(Apply(u"blorp", 1, &result), u"");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Apply(u"a zonk, b", 2, &result), u"a ----, b");
    EXPECT_EQ(result, 0);
    // Loaded once: a later change of the archive's copy is not read again.
    uint32_t error = 0;
    // The archive is the default, so the id opens the copy inside it.
    HFile file = FileOpenId(CHAT_FILTER_ARCHIVE_FILE, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    const std::string bytes = Utf16Bytes(ProfileText({u"zonk=Suppress"}), true);
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
    // Dashes come from the first load, where zonk is censored; a fresh read would suppress it and
    // give an empty text.
    EXPECT_EQ(Apply(u"zonk", 1), u"----");
}

class ChatFilterNoArchiveFileTest : public ChatFilterTest {
protected:
    void SetUp() override {
        // This has to come before the base SetUp, which builds the archive by this flag.
        m_archiveFilter = false;
        ChatFilterTest::SetUp();
    }
};

TEST_F(ChatFilterNoArchiveFileTest, AMissingArchiveFileLeavesEmptyListsForTheRun) {
    GcAuthSetFilterStatusForTests(0);
    WriteFilterFile({u"heck"});
    // The first use of the lists fails to read the file, and that failure counts as the load of
    // this run.
    EXPECT_EQ(Apply(u"blorp heck", 1), u"blorp ----") << "the user file still applies";
    EXPECT_TRUE(Logged("ChatFilter: the filter file cannot be read"));
    uint32_t error = 0;
    HFile file = FileOpenId(CHAT_FILTER_ARCHIVE_FILE, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    const std::string bytes = Utf16Bytes(ProfileText({u"blorp=Suppress"}), true);
    // From here the archive does hold a phrase that would suppress blorp, so an unchanged text
    // shows that the failure was remembered.
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
    EXPECT_EQ(Apply(u"blorp", 1), u"blorp") << "not tried again this run";
}

TEST_F(ChatFilterTest, LoadAppendsToTheCallersLists) {
    WriteFilterFile({u"one=Censor,Word", u"two=Suppress", u"three=Other", u"four"});
    char16_t folder[MAX_PATH];
    ASSERT_TRUE(InstallGetUserDataPath(folder, MAX_PATH));
    const std::u16string path = std::u16string(folder) + u"\\ChatFilter.ini";
    TArray<char16_t> censor, suppress;
    ASSERT_TRUE(ChatFilterLoad(path.c_str(), &censor, &suppress, 1));
    // An entry is stored as a letter, w for a whole word or a for anywhere, then the phrase and a
    // zero. "wone" and "afour" with their zeros take 5 and 6 units, 11 together; the length is
    // passed because the literal holds zeros. The phrase three is in neither list, as Other is no
    // known value.
    EXPECT_EQ(std::u16string(censor.Data(), censor.Count()), std::u16string(u"wone\0afour\0", 11));
    EXPECT_EQ(std::u16string(suppress.Data(), suppress.Count()), std::u16string(u"atwo\0", 5));
    // The added x names a file that does not exist; a failed load must leave the lists as they
    // were.
    EXPECT_FALSE(ChatFilterLoad((path + u"x").c_str(), &censor, &suppress, 0));
    EXPECT_EQ(censor.Count(), 11u) << "nothing appended";
}

TEST_F(ChatFilterTest, ACutOrEmptyListMatchesNothing) {
    char16_t text[] = u"xyz abc";
    TArray<char16_t> cut;
    // If the cut entry were used, its phrase xy would match the start of "xyz". The complete entry
    // before it still censors abc.
    const char16_t units[] = {u'a', u'a', u'b', u'c', 0, u'a', u'x', u'y'}; // the second entry has no zero
    ArrayAssign(&cut, units, 8);
    EXPECT_EQ(ChatFilterMatch(text, &cut, 1), 0);
    EXPECT_EQ(std::u16string(text), u"xyz ---");
    TArray<char16_t> empty;
    // An empty list trips an assert inside ChatFilterMatch; the capture records it, so the test
    // can go on and check that the text is unchanged.
    AssertCapture capture;
    EXPECT_EQ(ChatFilterMatch(text, &empty, 0), 0);
    EXPECT_TRUE(capture.Saw("matches.Count() != 0"));
    EXPECT_EQ(std::u16string(text), u"xyz ---");
}

} // namespace ChatFilterTestLocal
