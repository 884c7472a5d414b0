// Command-line parser: the spellings of switches and values, flags run together,
// quoted words, positional arguments, the error codes and what a failed parse keeps,
// argument files (UTF-16 and narrow, missing, and files that nest without end), the
// process's own line, and the caller errors.
#include "Base/Rtl/Cmd.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Mem.h"
#include "Tests/Support/TestSupport.h"

#include <fstream>

namespace CmdTestLocal {

namespace {

// The ids start at 1, so no row uses 0, and the caller-error test relies on that when it looks up
// 0 and expects an assertion. ID_PORTAL stays last because the same test uses it as the highest
// valid id.
enum : uint32_t {
    ID_PORT = 1,
    ID_LOG,
    ID_SOUND,
    ID_WINDOWED,
    ID_EMAIL,
    ID_SNDASIO,
    ID_SNDWINMM,
    ID_SNDFASTBUF,
    ID_QUIET,
    ID_DELTA,
    ID_SCALE,
    ID_PORTAL,
};

// The names overlap on purpose. "port" is the start of "portal" and comes before it, so a parser
// that took the first match would read "-portal host" wrongly, and the three "snd" names share a
// prefix for the run-together cases. No row is positional, so a loose word with no positional
// procedure to take it counts as one argument too many.
const CmdArgDef s_defs[] = {
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_FLAG, u"log", ID_LOG},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"sound", ID_SOUND},
    {CMD_TYPE_FLAG, u"windowed", ID_WINDOWED},
    {CMD_TYPE_STRING, u"email", ID_EMAIL},
    {CMD_TYPE_FLAG, u"sndasio", ID_SNDASIO},
    {CMD_TYPE_FLAG, u"sndwinmm", ID_SNDWINMM},
    {CMD_TYPE_FLAG, u"sndfastbuf", ID_SNDFASTBUF},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Quiet", ID_QUIET},
    {CMD_TYPE_INT, u"delta", ID_DELTA},
    {CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_TYPE_STRING, u"portal", ID_PORTAL},
};

// One reported error, held as copies of its texts so it can be compared after the parse has
// returned. The defaulted comparison lets a test check a whole list at once, which pins the order
// and number of reports as well as their contents.
struct Error {
    unsigned code;
    std::u16string message;
    std::u16string arg;
    std::u16string value;
    bool operator==(const Error&) const = default;
};

// The user pointer must be a std::vector<Error>. A null arg is stored as an empty string, but a
// null value becomes "<null>", so a test can tell "no value was involved" from "the value was
// empty".
void RecordError(const char16_t* message, unsigned code, const char16_t* arg, const char16_t* value, void* user) {
    ((std::vector<Error>*)user)
        ->push_back({code, message, arg ? std::u16string(arg) : u"", value ? std::u16string(value) : u"<null>"});
}

// Used for failure messages and for the text of narrow argument files. Units of 128 and above turn
// into '?', so a path written into a file this way survives only if it is plain ASCII.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? (char)c : '?';
    return out;
}

// Each test gets a fresh parser and an empty error list, but within one test both last across
// calls to Parse: values set by an earlier line remain, and errors pile up until the test clears
// them.
class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_parser = CmdParserCreate(s_defs, std::size(s_defs));
        ASSERT_NE(nullptr, m_parser);
    }
    void TearDown() override { HandleCloseSafe(m_parser); }

    // Passes no positional procedure, so a word that no row takes ends in CMD_ERROR_TOO_MANY. New
    // errors are appended after those of earlier calls.
    bool Parse(const char16_t* line) { return CmdParserParse(m_parser, nullptr, RecordError, line, &m_errors); }
    uintptr_t Value(uint32_t id) { return CmdParserGetValue(m_parser, id); }
    // Returns an owned copy, so the text stays usable after a later parse replaces the stored
    // value.
    std::u16string String(uint32_t id) { return CmdValueToString(Value(id)); }
    std::vector<unsigned> Codes() const {
        std::vector<unsigned> codes;
        for (const Error& e : m_errors)
            codes.push_back(e.code);
        return codes;
    }

    // A file in the test's folder; returns its Windows path.
    std::u16string WriteFile(const std::string& name, const std::string& bytes) {
        // The file is written through its POSIX path, while the parser is handed the Windows form
        // of the same path.
        std::string posix = TestTempDir() + "/" + name;
        EXPECT_TRUE(TestWriteFile(posix, bytes));
        char16_t wide[MAX_PATH];
        EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        return wide;
    }
    // Builds the bytes of a little-endian UTF-16 file: the mark FF FE, then each unit low byte
    // first, so u'A' (0x0041) becomes 41 00.
    static std::string Utf16File(const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += (char)(c & 0xFF);
            bytes += (char)(c >> 8);
        }
        return bytes;
    }

    HCmdParser m_parser = nullptr;
    std::vector<Error> m_errors;
};

// ---- switches and values -------------------------------------------------------------------

TEST_F(CmdTest, EverySpellingOfAValueSetsIt) {
    // The last two spellings are the same number in other bases: 0x4d2 is 4*256 + 13*16 + 2, and
    // octal 02322 is 2*512 + 3*64 + 2*8 + 2, both 1234.
    for (const char16_t* line : {u"-port=1234", u"-port:1234", u"-port1234", u"-port 1234", u"/port 1234",
                                 u"-PORT=1234", u"  -port\t1234  ", u"-port=0x4d2", u"-port=02322"}) {
        // A parser per line, because a 1234 left over from the previous spelling would hide one
        // that sets nothing.
        HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
        std::vector<Error> errors;
        EXPECT_TRUE(CmdParserParse(parser, nullptr, RecordError, line, &errors)) << Narrow(line);
        EXPECT_EQ(1234u, CmdParserGetValue(parser, ID_PORT)) << Narrow(line);
        EXPECT_TRUE(CmdParserFindArg(parser, ID_PORT)->seen);
        EXPECT_TRUE(errors.empty()) << Narrow(line);
        HandleClose(parser);
    }
}

// A bare flag gives the opposite of its default, so "-log" yields 1 but "-sound", which is on by
// default, yields 0. A plus or minus sets the value outright whatever the default. Any other value
// is reported and leaves the flag as it was: "-log -log=yes" still ends with 1.
TEST_F(CmdTest, FlagsTakeBarePlusAndMinusAndRefuseOtherValues) {
    struct Case {
        const char16_t* line;
        uintptr_t log;
        uintptr_t sound; // default on
        std::vector<unsigned> codes;
    } cases[] = {
        {u"", 0, 1, {}},
        {u"-log", 1, 1, {}},
        {u"-log-", 0, 1, {}},
        {u"-log+", 1, 1, {}},
        {u"-log -log-", 0, 1, {}},
        {u"-log=1", 0, 1, {CMD_ERROR_INVALID_VALUE}},
        {u"-log -log=yes", 1, 1, {CMD_ERROR_INVALID_VALUE}},
        {u"-log=+", 1, 1, {}},
        {u"-sound", 0, 0, {}},
        {u"-sound+", 0, 1, {}},
        {u"-sound-", 0, 0, {}},
    };
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
        std::vector<Error> errors;
        // True is expected even in the rows that list an error code, since an invalid value is
        // reported without failing the parse.
        EXPECT_TRUE(CmdParserParse(parser, nullptr, RecordError, c.line, &errors)) << Narrow(c.line);
        EXPECT_EQ(c.log, CmdParserGetValue(parser, ID_LOG)) << Narrow(c.line);
        EXPECT_EQ(c.sound, CmdParserGetValue(parser, ID_SOUND)) << Narrow(c.line);
        std::vector<unsigned> codes;
        for (const Error& e : errors)
            codes.push_back(e.code);
        EXPECT_EQ(c.codes, codes) << Narrow(c.line);
        HandleClose(parser);
    }
}

TEST_F(CmdTest, InvalidValueReportsNameAndTextAndKeepsWhatParsed) {
    // All four switches are read although the first two carry bad values, which shows that parsing
    // goes on after an invalid value.
    EXPECT_TRUE(Parse(u"-log=1 -port=12x -delta=-7 -scale=1.5"));
    EXPECT_EQ(0u, Value(ID_LOG));
    EXPECT_EQ(12u, Value(ID_PORT)); // what parsed before the stray character
    // Values come back as uintptr_t, so a signed one has to be cut to 32 bits before it compares
    // equal to -7.
    EXPECT_EQ(-7, (int32_t)Value(ID_DELTA));
    // 1.5 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(1.5f, CmdValueToFloat(Value(ID_SCALE)));
    std::vector<Error> expected = {
        {CMD_ERROR_INVALID_VALUE, u"Argument log invalid value: 1", u"log", u"1"},
        {CMD_ERROR_INVALID_VALUE, u"Argument port invalid value: 12x", u"port", u"12x"},
    };
    EXPECT_EQ(expected, m_errors);
}

TEST_F(CmdTest, SlashEqualsDashAndCaseIsIgnoredUnlessTheRowAsks) {
    EXPECT_TRUE(Parse(u"/windowed /LoG"));
    EXPECT_EQ(1u, Value(ID_WINDOWED));
    EXPECT_EQ(1u, Value(ID_LOG));
    EXPECT_TRUE(Parse(u"-Quiet"));
    EXPECT_EQ(1u, Value(ID_QUIET));

    HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
    std::vector<Error> errors;
    // The wrong case makes the switch unknown, which gives two reports: first the unmatched name
    // without its dash, then the whole word as one argument too many, because no positional row or
    // procedure takes it.
    EXPECT_FALSE(CmdParserParse(parser, nullptr, RecordError, u"-quiet", &errors));
    EXPECT_EQ(0u, CmdParserGetValue(parser, ID_QUIET));
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ((Error{CMD_ERROR_INVALID_ARG, u"Invalid argument: quiet", u"quiet", u"<null>"}), errors[0]);
    EXPECT_EQ(CMD_ERROR_TOO_MANY, errors[1].code);
    HandleClose(parser);
}

TEST_F(CmdTest, QuotesGroupAWord) {
    EXPECT_TRUE(Parse(u"-email \"a b c\" -log"));
    EXPECT_EQ(u"a b c", String(ID_EMAIL));
    EXPECT_EQ(1u, Value(ID_LOG));
    // An empty pair of quotes still counts as a word. It replaces the "a b c" left by the parse
    // above; if it were dropped, the switch would stay pending and the old text would remain.
    EXPECT_TRUE(Parse(u"-email \"\""));
    EXPECT_EQ(u"", String(ID_EMAIL));
}

// After one flag matches, the rest of the word is matched again, and the shared prefix may be left
// out: in "-sndasiowinmm" the rest "winmm" stands for sndwinmm. The rest may also be a switch with
// a value, so "-logport99" sets log and then port to 99.
TEST_F(CmdTest, LongestNameWinsAndFlagsRunTogether) {
    struct Case {
        const char16_t* line;
        std::vector<uint32_t> setFlags;
        const char16_t* portal;
        uintptr_t port;
    } cases[] = {
        {u"-sndasiowinmm", {ID_SNDASIO, ID_SNDWINMM}, u"", 0},
        {u"-sndwinmmsndfastbuf", {ID_SNDWINMM, ID_SNDFASTBUF}, u"", 0},
        {u"-sndasiofastbufwinmm", {ID_SNDASIO, ID_SNDFASTBUF, ID_SNDWINMM}, u"", 0},
        {u"-logwindowed", {ID_LOG, ID_WINDOWED}, u"", 0},
        {u"-logport99", {ID_LOG}, u"", 99},
        {u"-portal host", {}, u"host", 0},
        {u"-port 5", {}, u"", 5},
    };
    // Sound is left out because it is on by default and would read as 1 in each case.
    const uint32_t flagIds[] = {ID_LOG, ID_WINDOWED, ID_SNDASIO, ID_SNDWINMM, ID_SNDFASTBUF};
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
        std::vector<Error> errors;
        EXPECT_TRUE(CmdParserParse(parser, nullptr, RecordError, c.line, &errors)) << Narrow(c.line);
        for (uint32_t id : flagIds) {
            // Flags missing from the case's list must read 0, so a match that sets one flag too
            // many fails as well.
            bool expected = std::find(c.setFlags.begin(), c.setFlags.end(), id) != c.setFlags.end();
            EXPECT_EQ(expected ? 1u : 0u, CmdParserGetValue(parser, id)) << Narrow(c.line) << " id " << id;
        }
        EXPECT_EQ(std::u16string(c.portal), CmdValueToString(CmdParserGetValue(parser, ID_PORTAL)));
        EXPECT_EQ(c.port, CmdParserGetValue(parser, ID_PORT));
        EXPECT_TRUE(errors.empty()) << Narrow(c.line);
        HandleClose(parser);
    }
}

TEST_F(CmdTest, RunTogetherFlagsWithAnUnknownRestReportTheRest) {
    EXPECT_FALSE(Parse(u"-sndasiobogus"));
    EXPECT_EQ(1u, Value(ID_SNDASIO)); // set before the rest failed to match
    // Stops here on an empty list, since the next line reads its first element.
    ASSERT_FALSE(m_errors.empty());
    EXPECT_EQ((Error{CMD_ERROR_INVALID_ARG, u"Invalid argument: bogus", u"bogus", u"<null>"}), m_errors[0]);
}

// Callback for the heap walk that reads a block as UTF-16 text with a terminator. "second-address"
// has 14 units, so its block of 30 bytes gives 30/2 - 1 = 14. Blocks that hold something else add
// meaningless strings, which do no harm because the test looks for exact texts. Size 0 is skipped,
// as 0/2 - 1 would wrap round to a huge length.
int CollectString(void* context, int, const char*, size_t size, const void* block) {
    auto* found = (std::vector<std::u16string>*)context;
    if (size % 2 == 0 && size)
        found->push_back(std::u16string((const char16_t*)block, size / 2 - 1));
    return 1;
}

TEST_F(CmdTest, AStringGivenTwiceKeepsTheSecondAndFreesTheFirst) {
    ExeHeapTestSeam seam{};
    seam.recordBlocks = true;
    // Recording has to be on before the first parse, so that the blocks of both strings are in the
    // record the walk goes through.
    ExeHeapSetTestSeam(&seam);
    EXPECT_TRUE(Parse(u"-email first-address"));
    EXPECT_TRUE(Parse(u"-email second-address"));
    EXPECT_EQ(u"second-address", String(ID_EMAIL));
    std::vector<std::u16string> live;
    MemWalkBlocks(CollectString, &live);
    // The seam is a local object, so it is taken out before the function returns and the pointer
    // goes stale.
    ExeHeapSetTestSeam(nullptr);
    EXPECT_EQ(live.end(), std::find(live.begin(), live.end(), u"first-address"));
    // This also gives the check above its meaning: the walk does find a live string of this kind,
    // so the absence of the first one shows it was freed.
    EXPECT_NE(live.end(), std::find(live.begin(), live.end(), u"second-address"));
}

// A value switch with no word after it is not an error. The parse succeeds, the value keeps its
// default of 0, and the argument is not marked as seen.
TEST_F(CmdTest, AValueSwitchAtTheEndStaysPendingWithItsDefault) {
    EXPECT_TRUE(Parse(u"-log -port"));
    EXPECT_EQ(0u, Value(ID_PORT));
    EXPECT_FALSE(CmdParserFindArg(m_parser, ID_PORT)->seen);
    EXPECT_EQ(u"", String(ID_EMAIL));
    EXPECT_TRUE(m_errors.empty());
}

// Once a switch waits for its value, the next word is taken unread, dash and all. Here "-log"
// becomes the email text and the log flag stays 0.
TEST_F(CmdTest, APendingSwitchTakesTheNextWordWhateverItLooksLike) {
    EXPECT_TRUE(Parse(u"-email -log"));
    EXPECT_EQ(u"-log", String(ID_EMAIL));
    EXPECT_EQ(0u, Value(ID_LOG));
}

// ---- positional arguments and failures ---------------------------------------------------------

TEST(CmdPositional, RequiredComeFirstThenOptionalAndMissingOnesFail) {
    // The optional row is listed first on purpose. For "a 7 c" the words still go to ids 2 and 3
    // before id 1, so required rows are filled ahead of optional ones whatever the table order.
    const CmdArgDef defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, 1},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, 2},
        {CMD_ARG_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, 3},
        {CMD_TYPE_FLAG, u"v", 4},
    };
    struct Case {
        const char16_t* line;
        bool result;
        const char16_t* optional;
        const char16_t* first;
        uintptr_t second;
        std::vector<unsigned> codes;
    } cases[] = {
        {u"a 7 c", true, u"c", u"a", 7, {}},
        {u"a -v 7", true, u"", u"a", 7, {}},
        {u"a", false, u"", u"a", 0, {CMD_ERROR_TOO_FEW}},
        {u"", false, u"", u"", 0, {CMD_ERROR_TOO_FEW}},
        {u"a 7 c d", false, u"c", u"a", 7, {CMD_ERROR_TOO_MANY}},
    };
    // Values are checked in the failing cases too: "a" alone fails for want of the second required
    // word but keeps "a", and in "a 7 c d" the first three words are stored before "d" is refused.
    for (const Case& c : cases) {
        HCmdParser parser = CmdParserCreate(defs, std::size(defs));
        std::vector<Error> errors;
        EXPECT_EQ(c.result, CmdParserParse(parser, nullptr, RecordError, c.line, &errors)) << Narrow(c.line);
        EXPECT_EQ(std::u16string(c.optional), CmdValueToString(CmdParserGetValue(parser, 1)));
        EXPECT_EQ(std::u16string(c.first), CmdValueToString(CmdParserGetValue(parser, 2)));
        EXPECT_EQ(c.second, CmdParserGetValue(parser, 3));
        std::vector<unsigned> codes;
        for (const Error& e : errors)
            codes.push_back(e.code);
        EXPECT_EQ(c.codes, codes) << Narrow(c.line);
        if (!errors.empty() && errors[0].code == CMD_ERROR_TOO_FEW) {
            EXPECT_EQ(u"Too few arguments", errors[0].message);
        }
        HandleClose(parser);
    }
}

// The first report names the switch without its dash, the second gives the word as typed. The
// parse stops there, so "-windowed" after it has no effect while "-log" before it holds.
TEST_F(CmdTest, AnUnknownSwitchEndsTheParseAndKeepsWhatCameBefore) {
    EXPECT_FALSE(Parse(u"-log -bogus -windowed"));
    EXPECT_EQ(1u, Value(ID_LOG));
    EXPECT_EQ(0u, Value(ID_WINDOWED));
    std::vector<Error> expected = {
        {CMD_ERROR_INVALID_ARG, u"Invalid argument: bogus", u"bogus", u"<null>"},
        {CMD_ERROR_TOO_MANY, u"Too many arguments: -bogus", u"-bogus", u"<null>"},
    };
    EXPECT_EQ(expected, m_errors);
}

TEST_F(CmdTest, APositionalProcedureDecidesOverExtraWords) {
    struct Seen {
        std::vector<std::u16string> words;
    } seen;
    // The lambda captures nothing, so it can serve as a plain function pointer, and its state has
    // to travel through the user pointer.
    auto accept = [](const char16_t* word, void* user) {
        ((Seen*)user)->words.push_back(word);
        return std::u16string(word) != u"stop";
    };
    EXPECT_TRUE(CmdParserParse(m_parser, accept, nullptr, u"x -log \"y z\"", &seen));
    EXPECT_EQ(1u, Value(ID_LOG));
    // Returning false for "stop" fails the parse on the spot, so "-windowed" is not reached. The
    // refused word is still in the list, as it is recorded before the decision.
    EXPECT_FALSE(CmdParserParse(m_parser, accept, nullptr, u"stop -windowed", &seen));
    EXPECT_EQ(0u, Value(ID_WINDOWED));
    // Quoted words reach the procedure as one word without their quotes, and "-log" is missing
    // because its row took it.
    EXPECT_EQ((std::vector<std::u16string>{u"x", u"y z", u"stop"}), seen.words);
}

TEST_F(CmdTest, WithoutAnErrorProcedureErrorsAreSilent) {
    // Covers both kinds of error with no procedure to call: "-log=1" is passed over and the parse
    // goes on to set log, then "-bogus" ends it.
    EXPECT_FALSE(CmdParserParse(m_parser, nullptr, nullptr, u"-log=1 -log -bogus", nullptr));
    EXPECT_EQ(1u, Value(ID_LOG));
}

TEST(CmdOwnLine, TheProgramWordIsSkippedAndTheRestParsed) {
    // The test process's own arguments, as the kernel keeps them.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> expected;
    // In this file each argument ends with a zero byte, so the text after the first zero starts at
    // the word following the program name.
    size_t start = all.find('\0') + 1;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        std::u16string word;
        for (size_t i = start; i < end; ++i)
            word += (char16_t)(unsigned char)all[i];
        expected.push_back(word);
        start = end + 1;
    }
    std::vector<std::u16string> words;
    auto collect = [](const char16_t* word, void* user) {
        ((std::vector<std::u16string>*)user)->push_back(word);
        return true;
    };
    // With no rows, nothing matches as a switch, so even words that begin with a dash are expected
    // at the procedure.
    HCmdParser parser = CmdParserCreate(nullptr, 0);
    // A null line asks for the process's own command line.
    EXPECT_TRUE(CmdParserParse(parser, collect, nullptr, nullptr, &words));
    EXPECT_EQ(expected, words);
    HandleClose(parser);
}

// ---- argument files ------------------------------------------------------------------------------

TEST_F(CmdTest, Utf16AndNarrowArgumentFilesBothWork) {
    std::u16string wide = WriteFile("wide.txt", Utf16File(u"-port 77\r\n-email \"x y\"\r\n-log\r\n"));
    std::u16string narrow = WriteFile("narrow.txt", "-windowed\n-delta=-3\n");
    // The file names stand unquoted in the line, so the test folder's path must hold no blanks.
    // Switches on both sides of the files show that parsing returns to the line after each one.
    std::u16string line = u"-sndasio @" + wide + u" @" + narrow + u" -sndwinmm";
    EXPECT_TRUE(Parse(line.c_str()));
    EXPECT_EQ(77u, Value(ID_PORT));
    EXPECT_EQ(u"x y", String(ID_EMAIL));
    EXPECT_EQ(1u, Value(ID_LOG));
    EXPECT_EQ(1u, Value(ID_WINDOWED));
    EXPECT_EQ(-3, (int32_t)Value(ID_DELTA));
    EXPECT_EQ(1u, Value(ID_SNDASIO));
    EXPECT_EQ(1u, Value(ID_SNDWINMM));
    EXPECT_TRUE(m_errors.empty());
}

// An argument file is outside data: one past the bound is refused before it is read,
// in either encoding; one at the bound is still read.
TEST_F(CmdTest, AnArgumentFilePastTheBoundIsRefused) {
    // The blanks are padding that adds bytes but no words. "-log" is 4 bytes, so
    // CMD_FILE_MAX_BYTES - 4 blanks land exactly on the bound and one more passes it. The UTF-16
    // case has 2 bytes for the mark, 8 for "-log" and 2 per blank, which is over the bound.
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    } cases[] = {
        {"narrow, at the bound", "-log" + std::string(CMD_FILE_MAX_BYTES - 4, ' '), true},
        {"narrow, one byte over", "-log" + std::string(CMD_FILE_MAX_BYTES - 3, ' '), false},
        {"UTF-16, past the bound", Utf16File(u"-log" + std::u16string(CMD_FILE_MAX_BYTES / 2, u' ')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        // Swaps in a new parser so that the log flag set by the case that is read cannot leak into
        // the refused ones. TearDown closes whichever parser is current.
        HandleClose(m_parser);
        m_parser = CmdParserCreate(s_defs, std::size(s_defs));
        std::u16string file = WriteFile("big.txt", c.bytes);
        std::u16string line = u"@" + file + u" -windowed";
        EXPECT_EQ(c.read, Parse(line.c_str()));
        EXPECT_EQ(c.read ? 1u : 0u, Value(ID_LOG));
        if (!c.read) {
            EXPECT_EQ((std::vector<Error>{{CMD_ERROR_INVALID_FILE, u"Invalid file: " + file, file, u"<null>"}}),
                      m_errors);
        }
    }
}

TEST_F(CmdTest, APendingSwitchCarriesOverAFileBoundary) {
    // The file ends with "-port" still waiting, and its value is the next word of the outer line.
    std::u16string file = WriteFile("tail.txt", "-log -port");
    std::u16string line = u"@" + file + u" 99";
    EXPECT_TRUE(Parse(line.c_str()));
    EXPECT_EQ(99u, Value(ID_PORT));
}

TEST_F(CmdTest, AMissingFileReportsItsNameAndFails) {
    // Adding to the path of a real file gives a name whose folder exists, so the missing file
    // itself is the reason for the failure.
    std::u16string missing = WriteFile("present.txt", "") + u"-missing";
    std::u16string line = u"-log @" + missing + u" -windowed";
    EXPECT_FALSE(Parse(line.c_str()));
    EXPECT_EQ(1u, Value(ID_LOG));
    EXPECT_EQ(0u, Value(ID_WINDOWED));
    // Unlike an unknown switch, a file that cannot be read gives a single report, with no "too
    // many" after it.
    std::vector<Error> expected = {{CMD_ERROR_INVALID_FILE, u"Invalid file: " + missing, missing, u"<null>"}};
    EXPECT_EQ(expected, m_errors);
}

TEST_F(CmdTest, NamesNoFileCanHaveAreRefusedSoftly) {
    // Empty, the archive's id form, and a name whose full form is not canonical.
    for (const char16_t* line : {u"@", u"@\u0100\u0100", u"@/:-@n", u"@/:x"}) {
        m_errors.clear();
        EXPECT_FALSE(Parse(line)) << Narrow(line);
        ASSERT_EQ(1u, m_errors.size()) << Narrow(line);
        EXPECT_EQ(CMD_ERROR_INVALID_FILE, m_errors[0].code);
        // The name is reported without its "@", so for the bare "@" it is the empty string.
        EXPECT_EQ(std::u16string(line + 1), m_errors[0].arg);
    }
}

TEST_F(CmdTest, AFolderIsNoArgumentFile) {
    std::u16string folder = WriteFile("inside.txt", "-log");
    // Cuts the path at its last backslash, which leaves the folder that holds the file.
    folder.resize(folder.rfind(u'\\'));
    std::u16string line = u"@" + folder + u" -windowed";
    EXPECT_FALSE(Parse(line.c_str()));
    EXPECT_EQ((std::vector<unsigned>{CMD_ERROR_INVALID_FILE}), Codes());
    EXPECT_EQ(0u, Value(ID_WINDOWED));
}

TEST_F(CmdTest, FilesThatNameThemselvesOrEachOtherHitTheNestingLimit) {
    std::string self = TestTempDir() + "/self.txt";
    char16_t selfWide[MAX_PATH];
    // The path is needed before the file exists, because it is part of the file's own text.
    ASSERT_TRUE(OsPathFromPosix(self.c_str(), selfWide, MAX_PATH));
    WriteFile("self.txt", "-log @" + Narrow(selfWide));

    std::string a = TestTempDir() + "/a.txt", b = TestTempDir() + "/b.txt";
    char16_t aWide[MAX_PATH], bWide[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(a.c_str(), aWide, MAX_PATH));
    ASSERT_TRUE(OsPathFromPosix(b.c_str(), bWide, MAX_PATH));
    WriteFile("a.txt", "-windowed @" + Narrow(bWide));
    // "-sndasio" comes after the nested name, so it would be reached only if a nested read came
    // back with success. The check that it stays 0 shows the failure passes up through all levels.
    WriteFile("b.txt", "@" + Narrow(aWide) + " -sndasio");

    for (const char16_t* start : {(const char16_t*)selfWide, (const char16_t*)aWide}) {
        HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
        std::vector<Error> errors;
        std::u16string line = u"@" + std::u16string(start) + u" -port 5";
        EXPECT_FALSE(CmdParserParse(parser, nullptr, RecordError, line.c_str(), &errors));
        // One error in total: the level that hits the limit reports it, and the levels above end
        // without adding their own.
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(CMD_ERROR_INVALID_FILE, errors[0].code);
        EXPECT_EQ(u"Invalid file: " + errors[0].arg, errors[0].message);
        EXPECT_EQ(0u, CmdParserGetValue(parser, ID_PORT)); // the parse ended
        EXPECT_EQ(0u, CmdParserGetValue(parser, ID_SNDASIO));
        HandleClose(parser);
    }
}

TEST_F(CmdTest, EightNestedFilesAreReadAndANinthIsRefused) {
    // file k names file k + 1; the last one sets the flag.
    auto chain = [&](unsigned files) {
        std::vector<std::u16string> paths;
        for (unsigned k = 0; k < files; ++k) {
            std::string posix = TestTempDir() + "/chain" + std::to_string(files) + "_" + std::to_string(k) + ".txt";
            char16_t wide[MAX_PATH];
            EXPECT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
            paths.push_back(wide);
        }
        for (unsigned k = 0; k < files; ++k)
            WriteFile("chain" + std::to_string(files) + "_" + std::to_string(k) + ".txt",
                      k + 1 < files ? "@" + Narrow(paths[k + 1]) : std::string("-log"));
        return u"@" + paths[0];
    };
    std::u16string eight = chain(CMD_FILE_DEPTH_LIMIT);
    EXPECT_TRUE(Parse(eight.c_str()));
    EXPECT_EQ(1u, Value(ID_LOG));
    EXPECT_TRUE(m_errors.empty());

    // A new parser, because the first chain has already set log in the fixture's one and the check
    // for 0 below would fail.
    HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
    std::vector<Error> errors;
    std::u16string nine = chain(CMD_FILE_DEPTH_LIMIT + 1);
    EXPECT_FALSE(CmdParserParse(parser, nullptr, RecordError, nine.c_str(), &errors));
    EXPECT_EQ(0u, CmdParserGetValue(parser, ID_LOG));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(CMD_ERROR_INVALID_FILE, errors[0].code);
    HandleClose(parser);
}

// ---- caller errors ---------------------------------------------------------------------------------

TEST(CmdCallerErrors, Assertions) {
    const CmdArgDef namedPositional[] = {{CMD_ARG_REQUIRED | CMD_TYPE_STRING, u"name", 1}};
    // A row that has a name must be a switch; marking it as a required positional argument is a
    // mistake in the caller's table.
    EXPECT_ASSERT_DEATH(CmdParserCreate(namedPositional, 1), "flagged || !def[loop].name");
    const CmdArgDef badType[] = {{0x500, u"x", 1}};
    EXPECT_ASSERT_DEATH(CmdParserCreate(badType, 1), "No valid case for switch variable 'argType'");
    EXPECT_ASSERT_DEATH(CmdParserGetValue(nullptr, 1), "ptr");

    HCmdParser parser = CmdParserCreate(s_defs, std::size(s_defs));
    EXPECT_ASSERT_DEATH(CmdParserFindArg(parser, 0), "arg");    // inside the id index
    EXPECT_ASSERT_DEATH(CmdParserFindArg(parser, 1000), "arg"); // beyond it
    // The highest id in the table is still found, which marks the edge between valid ids and the
    // 1000 refused above.
    EXPECT_EQ(ID_PORTAL, CmdParserFindArg(parser, ID_PORTAL)->id);
    HandleClose(parser);
}

TEST(CmdCallerErrors, ABadTypeGivesNoParserWhenTheReportReturns) {
    // While the capture is in place a failed assertion is recorded and control returns to the
    // caller, so creation carries on past the report and has to give back null.
    AssertCapture capture;
    const CmdArgDef badType[] = {{0x500, u"x", 1}};
    EXPECT_EQ(nullptr, CmdParserCreate(badType, 1));
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'argType'"));
}

// Ids are free 32-bit numbers, not positions in the table. An array sized by the largest id would
// break here, since 0xFFFFFFFF + 1 wraps to 0 in 32 bits. Each row gets a different value, so a
// lookup that mixes up two ids shows.
TEST(CmdIds, LargeAndRepeatedIdsAreFound) {
    const CmdArgDef defs[] = {
        {CMD_TYPE_UNSIGNED, u"a", 70000},
        {CMD_TYPE_UNSIGNED, u"b", 1},
        {CMD_TYPE_UNSIGNED, u"c", 0xFFFFFFFF},
    };
    HCmdParser parser = CmdParserCreate(defs, std::size(defs));
    EXPECT_TRUE(CmdParserParse(parser, nullptr, nullptr, u"-a 1 -b 2 -c 3", nullptr));
    EXPECT_EQ(1u, CmdParserGetValue(parser, 70000));
    EXPECT_EQ(2u, CmdParserGetValue(parser, 1));
    EXPECT_EQ(3u, CmdParserGetValue(parser, 0xFFFFFFFF));
    HandleClose(parser);
}

} // namespace

} // namespace CmdTestLocal
