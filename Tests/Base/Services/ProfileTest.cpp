// Tests of profile files: the parser's edge cases through real files in the three
// encodings the file layer delivers (UTF-16 little-endian with its mark, big-endian,
// narrow text), the exact saved bytes through a disk file and an archive file id,
// number conversions with their log lines, lazily parsed queues, enumerators that
// outlive the profile handle, and text that is damaged or cut short.
#include "Base/Services/Profile.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace ProfileTestLocal {

namespace {

// The file layer takes char16_t paths, while the test's own reads, writes and locks use the POSIX
// form, so many tests keep both.
std::u16string Wide(const std::string& posix) {
    char16_t wide[MAX_PATH];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
    return wide;
}

// Encodes as UTF-8, one char16_t at a time, so the text must hold no surrogate pairs. For example
// U+20AC becomes E2 82 AC. A 0 character passes through as a 0 byte, which the zero-character test
// relies on.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text) {
        if (ch < 0x80) {
            out += (char)ch;
        } else if (ch < 0x800) {
            out += (char)(0xC0 | ch >> 6);
            out += (char)(0x80 | (ch & 0x3F));
        } else {
            out += (char)(0xE0 | ch >> 12);
            out += (char)(0x80 | ((ch >> 6) & 0x3F));
            out += (char)(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

// The values index kEncodingNames, so both lists must keep the same order.
enum Encoding { UTF16_LE, UTF16_BE, NARROW };
const char* const kEncodingNames[] = {"UTF-16LE", "UTF-16BE", "narrow"};

// Only the two UTF-16 forms get a byte-order mark; narrow text goes out without one. The mark is
// swapped with the rest, giving FF FE in little-endian and FE FF in big-endian, so callers must
// not put one in the text themselves.
std::string Encode(const std::u16string& text, Encoding encoding) {
    if (encoding == NARROW)
        return Narrow(text);
    std::string out;
    std::u16string marked = u"\uFEFF" + text;
    for (char16_t ch : marked) {
        char lo = (char)(ch & 0xFF), hi = (char)(ch >> 8);
        out += encoding == UTF16_LE ? lo : hi;
        out += encoding == UTF16_LE ? hi : lo;
    }
    return out;
}

// The file layer lets go of a path before its descriptor (and the descriptor's flock)
// is closed; wait for both before the path is opened again.
void WaitReleased(const std::u16string& path, const std::string& posix) {
    // The layer's own record of open paths is the first of the two waits; the descriptor may still
    // be open when it ends.
    while (ExeFileIsPathOpen(path.c_str()))
        ExeSleep(1);
    for (;;) {
        int fd = open(posix.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        // flock belongs to the open file description, so this fresh open conflicts with the
        // layer's descriptor even inside one process. LOCK_NB makes the attempt fail at once
        // instead of blocking.
        bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Closing also drops the lock just taken by the probe, so it cannot get in the way of the
        // next open.
        close(fd);
        if (free)
            return;
        ExeSleep(1);
    }
}

// Serves for input files and for the bytes expected from a save. The mark is added here, so
// expected texts are written without it.
std::string LittleEndianBytes(const std::u16string& text) {
    return Encode(text, UTF16_LE);
}

// Log lines of the current test.
std::mutex s_logLock;
// Shared by the log sink and the fixture; read and change it only while holding s_logLock.
std::vector<std::u16string> s_log;
// The prefix folds the severity into the text, so one string comparison checks both: E: for
// errors, P: for performance lines, ?: for anything else.
void RecordLog(int severity, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(std::u16string(severity == LOG_ERROR ? u"E:" : severity == LOG_PERF ? u"P:" : u"?:") + text);
}

// Gives each test an empty profile and an empty log. Tests may close m_profile themselves if they
// then set it to null.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        LogAddSink(RecordLog);
        // s_log outlives the fixture, so lines left by an earlier test must go before this one
        // compares the log.
        ClearLog();
        m_profile = ProfileCreate();
    }
    void TearDown() override {
        // The profile may be null here, after a test that closed it. The sink is removed
        // afterwards, so it still records while the profile closes.
        HandleCloseSafe(m_profile);
        LogRemoveSink(RecordLog);
    }

    static void ClearLog() {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_log.clear();
    }
    // Returns a copy made under the lock, so callers can compare it without holding the lock.
    static std::vector<std::u16string> Log() {
        std::lock_guard<std::mutex> guard(s_logLock);
        return s_log;
    }

    // Takes the bytes as already encoded and returns the path in the form ProfileAddFile expects.
    std::u16string WriteFile(const std::string& name, const std::string& bytes) {
        std::string posix = TestTempDir() + "/" + name;
        EXPECT_TRUE(TestWriteFile(posix, bytes));
        return Wide(posix);
    }

    // The values of a key, up to the first missing index: an empty value is told apart
    // from a missing one by the number getter, which parses (and logs) only the former.
    std::vector<std::u16string> Values(HProfile profile, const char16_t* section, const char16_t* key) {
        std::vector<std::u16string> values;
        // Stops after 16 values even if no missing index turns up, so a test key must hold fewer
        // than that.
        for (unsigned i = 0; i < 16; ++i) {
            // The default is a character no test value consists of, so getting it back means that
            // the index offered no text of its own.
            const char16_t* value = ProfileGetString(profile, section, key, u"\x1", i);
            if (std::u16string(value) != u"\x1") {
                values.push_back(value);
                continue;
            }
            // The log must be empty before the probe, since any line in it is taken as the sign of
            // an empty value. For a,,b index 1 logs a complaint about '' and counts as an empty
            // value; index 3 logs nothing and ends the loop.
            ClearLog();
            ProfileGetInt(profile, section, key, 0, i);
            if (Log().empty())
                break;
            values.push_back(u"");
        }
        // Removes the probe's own complaints. A test that checks log lines must therefore read
        // them before calling this, or cause them afterwards.
        ClearLog();
        return values;
    }

    // Each name is copied before the next step, and a null name ends the list. The enumerator must
    // be closed because it keeps the profile alive.
    std::vector<std::u16string> KeyNames(HProfile profile, const char16_t* section) {
        std::vector<std::u16string> names;
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t* name = ProfileKeyEnumNext(keys))
            names.push_back(name);
        HandleClose(keys);
        return names;
    }

    // Also used for its side effect: creating or walking the enumerator parses the files still
    // queued on the profile.
    std::vector<std::u16string> SectionNames(HProfile profile) {
        std::vector<std::u16string> names;
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t* name = ProfileSectionEnumNext(sections))
            names.push_back(name);
        HandleClose(sections);
        return names;
    }

    HProfile m_profile = nullptr;
    // Number put into file names so that no two files of one test share a path.
    unsigned m_files = 0;
};

// A parser case: the file's text after its byte-order mark and the values one key
// must then hold. Optional checks: the sections in order, the number the key gives
// with the log line it causes, and the text saved with the values read back from it.
struct ParseCase {
    const char* what;
    const char16_t* text;
    const char16_t* section;
    const char16_t* key;
    // Empty means that the key must exist but hold nothing, which the test then confirms through
    // the key names.
    std::vector<std::u16string> values;
    // When left empty, the test only checks that the case's section is among those found.
    std::vector<std::u16string> sections = {};
    // Turns on the number check; without it integer and logLine are ignored.
    bool asInteger = false;
    int32_t integer = 0;
    // Null means that the conversion must log nothing at all.
    const char16_t* logLine = nullptr;
    // Written without the byte-order mark. Null skips the save, and then reloaded is not looked
    // at.
    const char16_t* saved = nullptr;
    std::vector<std::u16string> reloaded = {};
};

// The quoted "a,b" row shows that a save is not always reversible: the one value is written bare
// and returns as two. In the merging row the later K=x replaces only index 0 of a,b,c, so b and c
// stay. In the unclosed-quote row the closing CR LF becomes part of the value, less its carriage
// return.
const ParseCase kParseCases[] = {
    {"two commas keep an empty value between", u"[s]\r\nk=a,,b\r\n", u"s", u"k", {u"a", u"", u"b"}},
    {"a lone comma ends one empty value", u"[s]\r\nk=,\r\n", u"s", u"k", {u""}},
    {"nothing after = gives no values", u"[s]\r\nk=\r\n", u"s", u"k", {}},
    {"a trailing comma adds no empty value", u"[s]\r\nk=a,\r\n", u"s", u"k", {u"a"}},
    {"quotes keep comma and space", u"[s]\r\nk= \"x, y\" , z\r\n", u"s", u"k", {u"x, y", u"z"}},
    {"a semicolon inside a value is text", u"[s]\r\nk=a;b\r\n", u"s", u"k", {u"a;b"}},
    {"a semicolon after a space starts a comment", u"[s]\r\nk=a ;b\r\n", u"s", u"k", {u"a"}},
    {.what = "a key before any header lands in the empty section, saved as []",
     .text = u"k=v\r\n[s]\r\nk=w\r\n",
     .section = u"",
     .key = u"k",
     .values = {u"v"},
     .sections = {u"", u"s"},
     .saved = u"[]\r\nk=v\r\n\r\n[s]\r\nk=w\r\n\r\n",
     .reloaded = {u"v"}},
    {.what = "a value with a comma is saved unquoted and reads back as two",
     .text = u"[s]\r\nk=\"a,b\"\r\n",
     .section = u"s",
     .key = u"k",
     .values = {u"a,b"},
     .saved = u"[s]\r\nk=a,b\r\n\r\n",
     .reloaded = {u"a", u"b"}},
    {.what = "0x10 is 16",
     .text = u"[n]\r\nk=0x10\r\n",
     .section = u"n",
     .key = u"k",
     .values = {u"0x10"},
     .asInteger = true,
     .integer = 16},
    {.what = "12abc is 12 with the trailing-characters line",
     .text = u"[n]\r\nk=12abc\r\n",
     .section = u"n",
     .key = u"k",
     .values = {u"12abc"},
     .asInteger = true,
     .integer = 12,
     .logLine = u"P:The profile string [n]:k:'12abc' contains trailing non-whitespace characters."},
    {.what = "abc is the default with the not-valid line",
     .text = u"[n]\r\nk=abc\r\n",
     .section = u"n",
     .key = u"k",
     .values = {u"abc"},
     .asInteger = true,
     .integer = -7,
     .logLine = u"E:The profile string [n]:k:'abc' is not a valid integer."},
    {.what = "sections come in the order first seen",
     .text = u"[b]\r\n[a]\r\nk=1\r\n[B]\r\n",
     .section = u"a",
     .key = u"k",
     .values = {u"1"},
     .sections = {u"b", u"a"}},
    {"names ignore case and repeated keys merge from index 0",
     u"[s]\r\nk=a,b,c\r\n[S]\r\nK=x\r\n",
     u"s",
     u"k",
     {u"x", u"b", u"c"}},
    {"key names and values are trimmed", u"[s]\r\n  k \t=  v  w \t\r\n", u"s", u"k", {u"v  w"}},
    {"quotes span line feeds but drop carriage returns", u"[s]\r\nk=\"l1\r\nl2\",z\r\n", u"s", u"k", {u"l1\nl2", u"z"}},
    {"a commented line adds nothing", u"[s]\r\n;k=a\r\nk=b\r\n", u"s", u"k", {u"b"}},
    {"the last line needs no line end", u"[s]\r\nk=a,b", u"s", u"k", {u"a", u"b"}},
    {"text after ] starts an entry", u"[s]k=v\r\n", u"s", u"k", {u"v"}},
    {"an unclosed quote runs to the end of the text", u"[s]\r\nk=\"a,b\r\n", u"s", u"k", {u"a,b\n"}},
    {"non-ASCII names and values survive every encoding",
     u"[\u00e9t\u00e9]\r\n\u5149=\u00fc\u20ac\r\n",
     u"\u00e9t\u00e9",
     u"\u5149",
     {u"\u00fc\u20ac"}},
};

// Runs every row three times with a new profile, since values from one encoding would otherwise
// hide a failure in the next.
TEST_F(ProfileTest, ParserEdgeCasesInEveryEncoding) {
    for (const ParseCase& c : kParseCases) {
        for (Encoding encoding : {UTF16_LE, UTF16_BE, NARROW}) {
            SCOPED_TRACE(std::string(c.what) + " / " + kEncodingNames[encoding]);
            HProfile profile = ProfileCreate();
            // A fresh name each time: a closed file's descriptor may linger a moment.
            std::u16string path = WriteFile("case" + std::to_string(m_files++) + ".ini", Encode(c.text, encoding));
            // Success here says only that the file was accepted. Its text is parsed later, when
            // something asks the profile for its contents.
            ASSERT_TRUE(ProfileAddFile(profile, path.c_str()));
            // Only the queued file holds anything: enumerating the sections parses it.
            std::vector<std::u16string> sections = SectionNames(profile);
            if (!c.sections.empty())
                EXPECT_EQ(c.sections, sections);
            else
                EXPECT_NE(sections.end(), std::find(sections.begin(), sections.end(), c.section));
            std::u16string expectedKey = c.key;
            // Values returns an empty list for a missing key too, so the key names must prove that
            // the key itself was stored. The comparison ignores case.
            if (c.values.empty()) {
                std::vector<std::u16string> keys = KeyNames(profile, c.section);
                ASSERT_EQ(1u, keys.size());
                EXPECT_EQ(0, StrCmpI(expectedKey.c_str(), keys[0].c_str()));
            }
            EXPECT_EQ(c.values, Values(profile, c.section, c.key));
            if (c.asInteger) {
                // Only the lines caused by this one conversion may be compared.
                ClearLog();
                // The default of -7 matches no number written in the table, so it shows that the
                // conversion was rejected.
                EXPECT_EQ(c.integer, ProfileGetInt(profile, c.section, c.key, -7, 0));
                std::vector<std::u16string> expectedLog;
                if (c.logLine)
                    expectedLog.push_back(c.logLine);
                EXPECT_EQ(expectedLog, Log());
            }
            if (c.saved) {
                std::string posix = TestTempDir() + "/saved" + std::to_string(m_files++) + ".ini";
                std::u16string savedPath = Wide(posix);
                ASSERT_TRUE(ProfileSave(profile, savedPath.c_str()));
                // The raw read below opens the path outside the file layer, so the writer must
                // have let go of it first.
                WaitReleased(savedPath, posix);
                std::string bytes;
                ASSERT_TRUE(TestReadFile(posix, &bytes));
                // The saved form is little-endian UTF-16 whatever encoding the profile was loaded
                // from.
                EXPECT_EQ(LittleEndianBytes(c.saved), bytes);
                HProfile reloaded = ProfileCreate();
                ASSERT_TRUE(ProfileAddFile(reloaded, savedPath.c_str()));
                EXPECT_EQ(c.reloaded, Values(reloaded, c.section, c.key));
                HandleClose(reloaded);
            }
            HandleClose(profile);
        }
    }
}

// Covers the three ways such a line can end: a line break, a comment and the end of the text. The
// space before the semicolon is trimmed from the name other.
TEST_F(ProfileTest, KeyWithoutEqualsSignExistsWithoutValues) {
    std::u16string path = WriteFile("flags.ini", LittleEndianBytes(u"[s]\r\nflag\r\nother ; note\r\nlast"));
    ASSERT_TRUE(ProfileAddFile(m_profile, path.c_str()));
    EXPECT_EQ((std::vector<std::u16string>{u"flag", u"other", u"last"}), KeyNames(m_profile, u"s"));
    EXPECT_TRUE(Values(m_profile, u"s", u"other").empty());
}

// The second file's [ONE] joins the existing section, so the list keeps the first spelling and
// gains only three.
TEST_F(ProfileTest, EnumeratingSectionsParsesQueuedFilesInOrder) {
    std::u16string first = WriteFile("a.ini", LittleEndianBytes(u"[one]\r\nk=1\r\n[two]\r\n"));
    std::u16string second = WriteFile("b.ini", Encode(u"[three]\r\n[ONE]\r\nk=2\r\n", NARROW));
    ASSERT_TRUE(ProfileAddFile(m_profile, first.c_str()));
    ASSERT_TRUE(ProfileAddFile(m_profile, second.c_str()));
    EXPECT_EQ((std::vector<std::u16string>{u"one", u"two", u"three"}), SectionNames(m_profile));
    // The later file overrides the earlier one.
    EXPECT_EQ(2, ProfileGetInt(m_profile, u"one", u"k", 0, 0));
}

// The failure is reported when the file is added, and nothing stays in the queue for the later
// enumeration to trip over.
TEST_F(ProfileTest, AddFileOfMissingPathFails) {
    std::u16string missing = Wide(TestTempDir() + "/absent.ini");
    EXPECT_FALSE(ProfileAddFile(m_profile, missing.c_str()));
    EXPECT_TRUE(SectionNames(m_profile).empty());
}

struct NumberCase {
    const char16_t* value;
    int32_t expected;
    const char16_t* logLine; // null: nothing logged
};

// The prefix selects the base, so 0x10 is 16 and 010 is octal 8. Trailing letters still yield the
// number read so far, with a P: line; text with no number, including empty text, yields the
// default with an E: line.
TEST_F(ProfileTest, IntegerConversionsAndTheirLogLines) {
    const NumberCase cases[] = {
        {u"0x10", 16, nullptr},
        {u"010", 8, nullptr},
        {u"-42", -42, nullptr},
        {u"12abc", 12, u"P:The profile string [n]:k:'12abc' contains trailing non-whitespace characters."},
        {u"abc", -7, u"E:The profile string [n]:k:'abc' is not a valid integer."},
        {u"", -7, u"E:The profile string [n]:k:'' is not a valid integer."},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(Narrow(c.value)));
        // Each round overwrites index 0 of the same key, so one profile serves the whole table.
        ProfileSetString(m_profile, u"n", u"k", c.value, 0);
        ClearLog();
        EXPECT_EQ(c.expected, ProfileGetInt(m_profile, u"n", u"k", -7, 0));
        std::vector<std::u16string> log = Log();
        if (c.logLine)
            EXPECT_EQ(std::vector<std::u16string>{c.logLine}, log);
        else
            EXPECT_TRUE(log.empty());
    }
    ClearLog();
    // Index 1 and the key missing were never set. An absent value gives the default silently,
    // unlike the empty string above.
    EXPECT_EQ(-7, ProfileGetInt(m_profile, u"n", u"k", -7, 1)); // missing: no complaint
    EXPECT_EQ(-7, ProfileGetInt(m_profile, u"n", u"missing", -7, 0));
    EXPECT_TRUE(Log().empty());
}

TEST_F(ProfileTest, UnsignedAndFloatConversions) {
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a detour through a signed
    // type would show up in the text or the number.
    ProfileSetUnsigned(m_profile, u"n", u"u", 4000000000u, 0);
    EXPECT_EQ(std::u16string(u"4000000000"), ProfileGetString(m_profile, u"n", u"u", nullptr, 0));
    EXPECT_EQ(4000000000u, ProfileGetUnsigned(m_profile, u"n", u"u", 1, 0));
    ProfileSetString(m_profile, u"n", u"f", u"1.5x", 0);
    ProfileSetString(m_profile, u"n", u"f", u"nope", 1);
    ClearLog();
    EXPECT_EQ(1.5f, ProfileGetFloat(m_profile, u"n", u"f", 9.0f, 0));
    EXPECT_EQ(9.0f, ProfileGetFloat(m_profile, u"n", u"f", 9.0f, 1));
    // The same text is read through another getter to check that the message names the type asked
    // for. The expected lines below follow the order of these three calls.
    EXPECT_EQ(5u, ProfileGetUnsigned(m_profile, u"n", u"f", 5u, 1));
    EXPECT_EQ((std::vector<std::u16string>{
                  u"P:The profile string [n]:f:'1.5x' contains trailing non-whitespace characters.",
                  u"E:The profile string [n]:f:'nope' is not a valid float.",
                  u"E:The profile string [n]:f:'nope' is not a valid unsigned integer.",
              }),
              Log());
}

TEST_F(ProfileTest, SetStringFillsGapsAndReplacesValues) {
    // Setting index 2 on a new key leaves indexes 0 and 1 as null slots. The next two calls fill
    // index 0 and then replace it, finding the same key whatever the case of the names.
    ProfileSetString(m_profile, u"s", u"k", u"third", 2);
    ProfileSetString(m_profile, u"S", u"K", u"first", 0);
    ProfileSetString(m_profile, u"s", u"k", u"FIRST", 0);
    EXPECT_EQ(std::u16string(u"FIRST"), ProfileGetString(m_profile, u"s", u"k", u"d", 0));
    EXPECT_EQ(std::u16string(u"d"), ProfileGetString(m_profile, u"s", u"k", u"d", 1)); // null slot
    EXPECT_EQ(std::u16string(u"third"), ProfileGetString(m_profile, u"s", u"k", u"d", 2));
    // Index 3 is past the end, and the next line asks for a section that does not exist; both fall
    // back to the default like a null slot.
    EXPECT_EQ(std::u16string(u"d"), ProfileGetString(m_profile, u"s", u"k", u"d", 3));
    EXPECT_EQ(std::u16string(u"d"), ProfileGetString(m_profile, u"other", u"k", u"d", 0));
}

// The byte-order mark, "[name]" lines, unquoted values, CR LF and a blank line after
// each section; the key before any header saved under "[]".
const char16_t kSavedText[] = u"[]\r\ntop=v\r\n\r\n[Sect]\r\na=1,,x,y\r\nempty=\r\n\r\n";

// The length parameter is in bytes, two for each char16_t.
void AddText(HProfile profile, const std::u16string& text) {
    ProfileAddText(profile, text.data(), (uint32_t)(2 * text.size()));
}

// Builds the profile behind kSavedText. The section is created as Sect, and the later [sect]
// merges into it without changing that spelling. The null slot at index 1 is saved as nothing
// between two commas, which gives a=1,,x,y, and the key without values becomes a bare empty= line.
void FillForSave(HProfile profile) {
    // The mark is required: text without one is rejected with a log line and adds nothing.
    AddText(profile, u"\uFEFFtop=v\r\n");
    ProfileSetString(profile, u"Sect", u"a", u"1", 0);
    ProfileSetString(profile, u"Sect", u"a", u"x,y", 2); // index 1 stays null
    AddText(profile, u"\uFEFF[sect]\r\nempty=\r\n");
}

// The value x,y was stored at index 2, so its halves come back at indexes 2 and 3.
void ExpectReloaded(HProfile reloaded) {
    EXPECT_EQ(std::u16string(u"v"), ProfileGetString(reloaded, u"", u"top", nullptr, 0));
    // The comma written without quotes splits the value on reload.
    EXPECT_EQ(std::u16string(u"x"), ProfileGetString(reloaded, u"sect", u"a", nullptr, 2));
    EXPECT_EQ(std::u16string(u"y"), ProfileGetString(reloaded, u"sect", u"a", nullptr, 3));
}

// Compares bytes rather than values, so any change to the line ends, blank lines, order or quoting
// of the saved form fails here.
TEST_F(ProfileTest, SaveWritesTheExactFormatAndReadsBack) {
    FillForSave(m_profile);
    std::string posix = TestTempDir() + "/saved.ini";
    std::u16string path = Wide(posix);
    ASSERT_TRUE(ProfileSave(m_profile, path.c_str()));
    WaitReleased(path, posix);
    std::string bytes;
    ASSERT_TRUE(TestReadFile(posix, &bytes));
    EXPECT_EQ(LittleEndianBytes(kSavedText), bytes);

    HProfile reloaded = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(reloaded, path.c_str()));
    // The saved [] header reads back as the section with the empty name, still first.
    EXPECT_EQ((std::vector<std::u16string>{u"", u"Sect"}), SectionNames(reloaded));
    ExpectReloaded(reloaded);
    // Saved again, the split value joins with the same commas: the same bytes.
    std::string againPosix = TestTempDir() + "/again.ini";
    std::u16string again = Wide(againPosix);
    ASSERT_TRUE(ProfileSave(reloaded, again.c_str()));
    HandleClose(reloaded);
    WaitReleased(again, againPosix);
    ASSERT_TRUE(TestReadFile(againPosix, &bytes));
    EXPECT_EQ(LittleEndianBytes(kSavedText), bytes);
}

// Saves to an id inside an archive instead of a disk path; ProfileSave and ProfileAddFile are
// called just as before, and only the path differs.
TEST_F(ProfileTest, SaveAndReadBackThroughAnArchiveFileId) {
    std::u16string archivePath = Wide(TestTempDir() + "/Qv.dat");
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(nullptr, archive) << error;
    // An id path names no archive, so the default one must be set before the id is used.
    ArchiveSetDefault(archive);
    char16_t idPath[4];
    // Packs the number 77 into a short path that the file functions take in place of a file name.
    FileIdToPath(idPath, 77);
    FillForSave(m_profile);
    ASSERT_TRUE(ProfileSave(m_profile, idPath));

    HFile file = FileOpen(idPath, FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, file);
    uint32_t bytes = 0;
    // Reads the stored bytes directly, without the profile parser. The view must be unlocked
    // before the file is closed.
    const void* data = FileLock(file, &bytes);
    EXPECT_EQ(LittleEndianBytes(kSavedText), std::string((const char*)data, bytes));
    FileUnlock(file, data);
    HandleClose(file);

    HProfile reloaded = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(reloaded, idPath));
    // This is where the queued id is actually read, so the archive has to stay open until after
    // it.
    ExpectReloaded(reloaded);
    HandleClose(reloaded);
    HandleClose(archive);
    // The handle is closed before the file layer lets go of the path, so the test waits and leaves
    // no open archive behind.
    while (ExeFileIsPathOpen(archivePath.c_str()))
        ExeSleep(1);
}

// Four separate refusals: no profile, no path, a parent folder that does not exist, and a path
// that is itself a folder.
TEST_F(ProfileTest, SaveFailsForNullArgumentsAndUnopenablePaths) {
    std::u16string path = Wide(TestTempDir() + "/p.ini");
    EXPECT_FALSE(ProfileSave(nullptr, path.c_str()));
    EXPECT_FALSE(ProfileSave(m_profile, nullptr));
    std::u16string unopenable = Wide(TestTempDir() + "/no/such/folder/p.ini");
    EXPECT_FALSE(ProfileSave(m_profile, unopenable.c_str()));
    std::u16string folder = Wide(TestTempDir());
    EXPECT_FALSE(ProfileSave(m_profile, folder.c_str()));
}

TEST_F(ProfileTest, TextWithoutByteOrderMarkAddsNothing) {
    // Ten characters make 20 bytes, so the length is right and only the mark is absent. The other
    // calls give no bytes at all and one byte of a mark; each of the three logs its own error
    // line.
    ProfileAddText(m_profile, u"[s]\r\nk=v\r\n", 20);
    ProfileAddText(m_profile, u"", 0);
    ProfileAddText(m_profile, u"\uFEFF", 1); // half a character
    EXPECT_TRUE(SectionNames(m_profile).empty());
    EXPECT_EQ((std::vector<std::u16string>{u"E:Profile: Invalid unicode file", u"E:Profile: Invalid unicode file",
                                           u"E:Profile: Invalid unicode file"}),
              Log());
}

TEST_F(ProfileTest, ParserReadsOnlyTheTextItWasGiven) {
    // Exactly sized copies, no terminator after them: any read beyond is caught by
    // the address sanitizer.
    const std::u16string text = u"\uFEFF[sect]\r\nkey=\"quoted, value";
    // Starts with the mark alone and grows by one character, so the text is cut inside the header,
    // the key name, and the quoted value in turn.
    for (size_t chars = 1; chars <= text.size(); ++chars) {
        std::vector<char16_t> copy(text.begin(), text.begin() + (ptrdiff_t)chars);
        HProfile profile = ProfileCreate();
        ProfileAddText(profile, copy.data(), (uint32_t)(2 * chars));
        // Shorter cuts need only parse without reading past the buffer. The full text still has an
        // unclosed quote, whose value runs to the end.
        if (chars == text.size()) {
            EXPECT_EQ((std::vector<std::u16string>{u"quoted, value"}), Values(profile, u"sect", u"key"));
        }
        HandleClose(profile);
    }
    // An odd byte count leaves the half character out.
    std::u16string odd = u"\uFEFFk=ab";
    // Five characters less one byte is 9 bytes: the mark, k, = and a are whole, and the half of b
    // is dropped.
    ProfileAddText(m_profile, odd.data(), (uint32_t)(2 * odd.size() - 1));
    EXPECT_EQ((std::vector<std::u16string>{u"a"}), Values(m_profile, u"", u"k"));
}

// A 0 character is read as a line feed: it ends its line (inside quotes it is kept as
// one) and nothing after it is lost, whether the file is UTF-16 or narrow.
TEST_F(ProfileTest, AZeroCharacterEndsItsLineAndTheRestIsRead) {
    // Joined from pieces because building a string from a single literal would stop at its first 0
    // character.
    const std::u16string text = std::u16string(u"z=a") + u'\0' + u"y=b,c" + u'\0' + u"[s]" + u'\0' + u"k=\"q" + u'\0' +
                                u"r\"" + u'\0' + u"last=1";
    for (Encoding encoding : {UTF16_LE, UTF16_BE, NARROW}) {
        SCOPED_TRACE(kEncodingNames[encoding]);
        HProfile profile = ProfileCreate();
        std::u16string path = WriteFile("zero" + std::to_string(m_files++) + ".ini", Encode(text, encoding));
        ASSERT_TRUE(ProfileAddFile(profile, path.c_str()));
        EXPECT_EQ((std::vector<std::u16string>{u"a"}), Values(profile, u"", u"z"));
        EXPECT_EQ((std::vector<std::u16string>{u"b", u"c"}), Values(profile, u"", u"y"));
        // The 0 between q and r sits inside quotes, so it stays in the value as a line feed
        // instead of ending the entry.
        EXPECT_EQ((std::vector<std::u16string>{u"q\nr"}), Values(profile, u"s", u"k"));
        EXPECT_EQ((std::vector<std::u16string>{u"1"}), Values(profile, u"s", u"last"));
        HandleClose(profile);
    }
}

TEST_F(ProfileTest, EnumeratorsKeepTheProfileAlive) {
    ProfileSetString(m_profile, u"a", u"k1", u"1", 0);
    ProfileSetString(m_profile, u"a", u"k2", u"2", 0);
    ProfileSetString(m_profile, u"b", u"k3", u"3", 0);
    HProfSectionEnum sections = ProfileSectionEnumCreate(m_profile);
    // The section is looked up without regard to case, so A finds a.
    HProfKeyEnum keys = ProfileKeyEnumCreate(m_profile, u"A");
    HProfKeyEnum none = ProfileKeyEnumCreate(m_profile, u"missing");
    // The three enumerators must exist before this point; from here on they alone hold the
    // profile.
    HandleClose(m_profile);
    // Keeps TearDown from closing the handle a second time.
    m_profile = nullptr;
    EXPECT_EQ(std::u16string(u"a"), ProfileSectionEnumNext(sections));
    EXPECT_EQ(std::u16string(u"b"), ProfileSectionEnumNext(sections));
    EXPECT_EQ(nullptr, ProfileSectionEnumNext(sections));
    EXPECT_EQ(std::u16string(u"k1"), ProfileKeyEnumNext(keys));
    EXPECT_EQ(std::u16string(u"k2"), ProfileKeyEnumNext(keys));
    EXPECT_EQ(nullptr, ProfileKeyEnumNext(keys));
    // An enumerator for a missing section ends on its first step.
    EXPECT_EQ(nullptr, ProfileKeyEnumNext(none));
    HandleClose(sections);
    HandleClose(keys);
    HandleClose(none);
}

// Each scope captures the asserts raised inside it and looks for the name of the offending
// argument. The calls must also return without touching the profile.
TEST_F(ProfileTest, BadHandlesAndNullNamesAreReported) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(m_profile);
    {
        AssertCapture capture;
        EXPECT_EQ(nullptr, ProfileGetString(nullptr, u"s", u"k", u"d", 0));
        EXPECT_TRUE(capture.Saw("profile"));
    }
    {
        AssertCapture capture;
        // A live handle of the wrong type must be turned away just like a null one.
        EXPECT_EQ(nullptr, ProfileGetString((HProfile)sections, u"s", u"k", u"d", 0));
        EXPECT_TRUE(capture.Saw("profile"));
    }
    {
        AssertCapture capture;
        // A bad argument yields null here, not the default d that a merely missing value would
        // give. The integer getter below does return its default.
        EXPECT_EQ(nullptr, ProfileGetString(m_profile, nullptr, u"k", u"d", 0));
        EXPECT_TRUE(capture.Saw("sectionStr"));
        EXPECT_EQ(5, ProfileGetInt(m_profile, u"s", nullptr, 5, 0));
        EXPECT_TRUE(capture.Saw("keyStr"));
        // A null value is reported and must not create the section or key on the way, which the
        // last check of the test confirms.
        ProfileSetString(m_profile, u"s", u"k", nullptr, 0);
        EXPECT_TRUE(capture.Saw("valuestr"));
    }
    {
        AssertCapture capture;
        // The reverse mix-up: a profile handle passed where an enumerator is expected.
        EXPECT_EQ(nullptr, ProfileSectionEnumNext((HProfSectionEnum)m_profile));
        EXPECT_TRUE(capture.Saw("enumerator"));
        EXPECT_EQ(nullptr, ProfileKeyEnumCreate(m_profile, nullptr));
        EXPECT_TRUE(capture.Saw("sectionStr"));
        EXPECT_EQ(nullptr, ProfileSectionEnumCreate(nullptr));
        EXPECT_TRUE(capture.Saw("prof"));
    }
    // None of the rejected calls may have added a section, and the profile must still work after
    // them.
    EXPECT_TRUE(SectionNames(m_profile).empty());
    HandleClose(sections);
}

} // namespace

} // namespace ProfileTestLocal
