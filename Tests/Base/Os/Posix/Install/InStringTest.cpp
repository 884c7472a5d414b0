// InString tests: the strings as given, in both widths, the bound on the index, and
// the shell call's guards and its "runas" that only records.
#include "Base/Os/Posix/Install/InString.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Platform/Shell/PlatShell.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Support/TestSupport.h"

#include <string>

namespace InStringTestLocal {

namespace {

// Feeds the module a table of known strings and checks how the strings come back: as UTF-8, as
// UTF-16, cut to a buffer, and placed in a dialog. The fixture installs the table before a test
// and removes it afterwards. Entries are found by position, so the literal indices in the tests
// depend on this order. The shell call tests check the argument assertions first, then what a
// valid "runas" call leaves in the platform layer's record.
const char* const kStrings[INSTALL_STRINGS] = {"Veldr\xc3\xbcn",
                                               "&Location",
                                               "&Folders",
                                               "Select installation folder",
                                               "Invalid folder name",
                                               "Error: unable to create folder.",
                                               "OK",
                                               "Cancel",
                                               "C:\\Program Files",
                                               "Website",
                                               "Support",
                                               "https://www.veldrun.example/",
                                               "https://support.veldrun.example/",
                                               "Needs %u MB, %u MB free",
                                               "Uninstall Successful"};

class InStringTest : public ::testing::Test {
protected:
    // The module holds one table for the whole process, so it is set for each test and cleared in
    // TearDown, or a later test would read strings it did not install.
    void SetUp() override { InStrSetStrings(kStrings); }
    void TearDown() override { InStrSetStrings(nullptr); }
};

} // namespace

TEST_F(InStringTest, StringsReadBackInBothWidths) {
    EXPECT_STREQ("Uninstall Successful", InStrGet(14));
    EXPECT_STREQ("Veldr\xc3\xbcn", InStrGet(0));
    // The two UTF-8 bytes c3 bc must become the single unit U+00FC, so a bytewise widening would
    // fail here.
    EXPECT_EQ(u"Veldr\u00fcn", std::u16string(IInStrGetLocalizedGameName()));
    char16_t wide[8];
    // Eight units hold seven characters and the terminator, so entry 3 is cut just after the space
    // that follows "Select".
    InStrGetWide(3, 8, wide);
    EXPECT_EQ(u"Select ", std::u16string(wide)); // cut and terminated
    // Without a table the getters give empty text, not null, so callers can use the result
    // unchecked.
    InStrSetStrings(nullptr);
    EXPECT_STREQ("", InStrGet(5));
    EXPECT_EQ(u"", std::u16string(IInStrGetLocalizedGameName()));
}

TEST_F(InStringTest, IndexPastTheTableIsAnAssertion) {
    // The table has fifteen entries, so 14 is the last valid index and 15 the first to trip the
    // bound.
    EXPECT_ASSERT_DEATH(InStrGet(15), "index < arrsize(s_installStrings)");
}

TEST_F(InStringTest, DialogTitleAndChildTextsAreSet) {
    uint32_t dialog = PlatWindowCreate(u"Dialog", u"", false);
    // Id 0 stands for the dialog's own title, and the others name child controls. Each id pairs
    // with the table index at the same position, so 1001 gets entry 6, "OK".
    const uint32_t ids[] = {0, 1001, 1002};
    const unsigned indices[] = {3, 6, 0};
    InStrSetDialogTexts(dialog, 3, ids, indices);
    char16_t text[64];
    OsGetWindowText(dialog, text, 64);
    EXPECT_EQ(u"Select installation folder", std::u16string(text));
    char16_t expected[64];
    // Starts at 1 because slot 0 went to the title, which is read back through OsGetWindowText
    // above.
    for (unsigned i = 1; i < 3; ++i) {
        InStrGetWide(indices[i], 64, expected);
        EXPECT_EQ(StrLen(expected), OsGetDlgItemText(dialog, ids[i], text, 64));
        EXPECT_EQ(std::u16string(expected), std::u16string(text)) << ids[i];
    }
    EXPECT_EQ(0u, OsGetDlgItemText(dialog, 1003, text, 64)) << "a control never set has no text";
    PlatWindowDestroy(dialog);
    EXPECT_FALSE(OsSetDlgItemText(dialog, 1001, u"gone")) << "the texts go with the dialog";
}

TEST_F(InStringTest, ShellCallNeedsAVerbAndTheWideForm) {
    InShellExecuteInfo info = {};
    info.fMask = 0;
    info.lpVerb = u"runas";
    EXPECT_ASSERT_DEATH(InAnsiShellExecute(&info), "cmd->fMask & SEE_MASK_UNICODE");
    // The mask is now valid, so the missing verb is the only thing left to trip an assertion.
    info.fMask = IN_SEE_MASK_UNICODE;
    info.lpVerb = nullptr;
    EXPECT_ASSERT_DEATH(InAnsiShellExecute(&info), "cmd->lpVerb");
    EXPECT_ASSERT_DEATH(InAnsiShellExecute(nullptr), "cmd");
}

TEST_F(InStringTest, RunasIsOnlyRecorded) {
    std::string path = TestTempDir() + "/Qv.exe";
    char16_t wide[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix(path.c_str(), wide, MAX_PATH));
    InShellExecuteInfo info = {};
    info.fMask = IN_SEE_MASK_UNICODE | IN_SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"runas";
    info.lpFile = wide;
    info.lpParameters = u"-email \"a b\"";
    EXPECT_TRUE(InAnsiShellExecute(&info));
    // The struct was zeroed, so -1 shows that the call itself wrote the handle: no process was
    // started, even though the mask asks for one.
    EXPECT_EQ(-1, info.hProcess);
    EXPECT_STREQ("runas", PlatShellGetLastVerb());
    // The file went in as a wide path and is recorded as the POSIX path it came from.
    EXPECT_EQ(path, PlatShellGetLastFile());
    EXPECT_STREQ("-email \"a b\"", PlatShellGetLastParameters());
    EXPECT_FALSE(TestFileExists(path));
}

} // namespace InStringTestLocal
