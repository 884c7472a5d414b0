// Install tests: the mode rule and the reverse undo (through logged test actions),
// real registry, file, shortcut and link actions in a sandbox under QV_ROOT, the
// directory undo that stays below the install root, the registry folder's read and
// write rules, an install that starts the written image, the uninstall and its
// self-delete script.
#include "Base/Os/Posix/Install/InInstall.h"

#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Str.h"
#include "Platform/Registry/PlatRegistry.h"
#include "Platform/Shell/PlatShell.h"
#include "Tests/Base/Os/Posix/Exe/ExeTestWait.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// Checks the install code by what it leaves behind. Most tests either fill an InstallActionList
// and run it through InstallApplyActions or InstallUndoActions, or write registry values and call
// one of the Install getters and setters; they then look at g_log, the two registry hives or the
// disk. The whole-program tests go through InstallApply and InstallUninstall instead, with
// BuildTestActions supplying the list and a small shell script standing as the program image,
// whose marker file proves that it ran. Registry hives, injected procs and read-only switches are
// shared by the whole process, so the fixture resets them around each test.
extern char** environ;

namespace InInstallTestLocal {

namespace {

using InTest::kGuid;
using InTest::kStrings;
using InTest::Wide;
// Has to be the same folder that InstallSetRegistryFolder derives from kStrings and kGuid in
// SetUp: the helpers below write here directly and the tests expect InstallGetTerritory,
// InstallGetPath and the uninstall to find those values.
const char16_t kFolder[] = u"Software\\Tolhaven\\Veldrun";

// Kept outside the actions because a list destroys its actions when it has run, before a test can
// compare what they logged.
std::vector<std::string> g_log;

// An action that only says what happened to it.
class LoggedAction : public InstallAction {
public:
    LoggedAction(uint32_t flags, const char* name, bool succeeds)
        : InstallAction(flags), m_name(name), m_succeeds(succeeds) {}
    // Logs before the result is known to the caller, so a failing action shows up as applied too;
    // the expected logs count on that.
    bool Apply() override {
        g_log.push_back("apply " + m_name);
        return m_succeeds;
    }
    void Undo() override { g_log.push_back("undo " + m_name); }

private:
    std::string m_name;
    bool m_succeeds;
};

std::string Posix(const char16_t* path) {
    char posix[4096];
    EXPECT_TRUE(OsPathToPosix(path, posix, sizeof(posix)));
    return posix;
}

// False means missing or not a directory, so a plain file at the path gives false as well. stat
// follows symbolic links, so a link to a directory counts as one.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns "<no key>" when the folder itself is absent, so a failed comparison tells a missing
// folder from an empty value. After the close, key serves only as a null test.
std::u16string ReadString(HKEY root, const char16_t* value) {
    HKEY key = OsRegOpenKey(root, kFolder, OS_KEY_READ);
    char16_t out[MAX_PATH] = {};
    if (key)
        OsRegReadString(key, value, MAX_PATH, out);
    OsRegCloseKey(key);
    return key ? std::u16string(out) : u"<no key>";
}

// Gives -1 when the folder or the value is missing, which lets a test state "not written" and a
// number in one comparison. That works as long as the stored numbers are small, like the 5 used
// below; 0xFFFFFFFF would look the same as a missing value.
int ReadDword(HKEY root, const char16_t* value) {
    HKEY key = OsRegOpenKey(root, kFolder, OS_KEY_READ);
    uint32_t out = 0;
    bool found = key && OsRegReadDword(key, value, &out);
    OsRegCloseKey(key);
    return found ? (int)out : -1;
}

// Tries the value as a string and then as a dword, so a caller can ask whether something is stored
// without fixing its type, as the "Chapter 3" checks do.
bool HasValue(HKEY root, const char16_t* value) {
    HKEY key = OsRegOpenKey(root, kFolder, OS_KEY_READ);
    char16_t out[MAX_PATH];
    uint32_t dword = 0;
    bool found = key && (OsRegReadString(key, value, MAX_PATH, out) || OsRegReadDword(key, value, &dword));
    OsRegCloseKey(key);
    return found;
}

bool HasKey(HKEY root, const char16_t* name) {
    HKEY key = OsRegOpenKey(root, name, OS_KEY_READ);
    OsRegCloseKey(key);
    return key != nullptr;
}

// Creates kFolder when it is not there, so one call is enough to make HasKey true for that hive.
// The ASSERT leaves only this helper, not the test that called it.
void WriteValue(HKEY root, const char16_t* value, const char16_t* string) {
    HKEY key = OsRegCreateKey(root, kFolder, OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(0, OsRegWriteString(key, value, string));
    OsRegCloseKey(key);
}

void WriteDword(HKEY root, const char16_t* value, uint32_t dword) {
    HKEY key = OsRegCreateKey(root, kFolder, OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(0, OsRegWriteDword(key, value, dword));
    OsRegCloseKey(key);
}

class InstallTest : public ::testing::Test {
protected:
    // The reset has to come first: InstallSetRegistryFolder asserts that no folder has been set
    // yet, and the previous test set one.
    void SetUp() override {
        g_log.clear();
        InstallResetForTests();
        InstallSetRegistryFolder(kStrings, kGuid);
    }
    // Runs even when a test left early at an ASSERT, so a hive or folder still switched to
    // read-only, or a proc still injected, does not reach the next test.
    void TearDown() override {
        PlatRegSetMachineReadOnly(false);
        InstallSetBuildActionsProc(nullptr);
        InstallSetDeleteFileProc(nullptr);
        InstallSetMachineFoldersReadOnly(false);
        InstallResetForTests();
        // The tests that call InstallApply do this themselves right afterwards; here it also
        // covers one that stopped at the ASSERT around that call.
        OsPatchUnlock();
        // Collects child processes that have already ended so they do not stay as zombies. WNOHANG
        // keeps it from waiting for one that still runs; the loop stops at 0 (none has ended) or
        // -1 (no children).
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

} // namespace

// ---- the mode rule and the undo order ---------------------------------------------------------

TEST_F(InstallTest, ModeRuleAndReverseUndo) {
    // The mode is open until the first action flagged for all users or per user. If that action
    // succeeds its own mode is fixed, if it fails the other one is, and from then on actions of
    // the mode not chosen are skipped. Unflagged actions run in both modes.
    const uint32_t M = INSTALL_ACTION_MACHINE, U = INSTALL_ACTION_USER, O = INSTALL_ACTION_OPTIONAL;
    struct Step {
        uint32_t flags;
        const char* name;
        bool succeeds;
    };
    // In the fourth row m1 is the first flagged action and fails, so the install turns per-user:
    // u1 and u2 run, m2 is skipped, and m1's failure causes no undo. In the third row action 4
    // fails with no such way out, so the undo starts at 4 itself and goes back to 1. An action's
    // Undo must therefore cope with an Apply that did not finish.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool result;
        std::vector<std::string> log;
    } cases[] = {
        {"every action applies",
         {{0, "1", true}, {0, "2", true}, {0, "3", true}},
         true,
         {"apply 1", "apply 2", "apply 3"}},
        {"a stop at the first action undoes it", {{0, "1", false}, {0, "2", true}}, false, {"apply 1", "undo 1"}},
        {"a stop at action 4 undoes 4 back to 1",
         {{0, "1", true}, {0, "2", true}, {0, "3", true}, {0, "4", false}, {0, "5", true}},
         false,
         {"apply 1", "apply 2", "apply 3", "apply 4", "undo 4", "undo 3", "undo 2", "undo 1"}},
        {"a failed first all-users action makes a per-user install",
         {{0, "dir", true}, {M, "m1", false}, {U, "u1", true}, {M, "m2", true}, {U, "u2", true}, {0, "c", true}},
         true,
         {"apply dir", "apply m1", "apply u1", "apply u2", "apply c"}},
        {"a failed first per-user action makes an all-users install",
         {{U, "u1", false}, {M, "m1", true}, {U, "u2", true}},
         true,
         {"apply u1", "apply m1"}},
        {"an all-users install skips the per-user actions, also when undoing",
         {{M, "m1", true}, {U, "u1", true}, {0, "c", true}, {0, "d", false}},
         false,
         {"apply m1", "apply c", "apply d", "undo d", "undo c", "undo m1"}},
        {"once the mode is fixed, a failing action of it stops the install",
         {{M, "m1", true}, {M, "m2", false}},
         false,
         {"apply m1", "apply m2", "undo m2", "undo m1"}},
        {"an optional failure goes on",
         {{0, "a", true}, {O, "b", false}, {M | O, "m", false}, {0, "c", true}},
         true,
         {"apply a", "apply b", "apply m", "apply c"}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        // The list owns what is appended, so nothing here deletes the actions. Each case gets a
        // list of its own because the run empties it, whether it succeeds or not.
        InstallActionList list;
        for (const Step& s : c.steps)
            list.Append(new LoggedAction(s.flags, s.name, s.succeeds));
        EXPECT_EQ(c.result, InstallApplyActions(&list)) << c.what;
        EXPECT_EQ(c.log, g_log) << c.what;
        EXPECT_EQ(nullptr, list.Head()) << c.what; // every action destroyed
    }
}

TEST_F(InstallTest, UndoActionsSkipsTheOtherVariant) {
    InstallActionList list;
    list.Append(new LoggedAction(0, "a", true));
    list.Append(new LoggedAction(INSTALL_ACTION_MACHINE, "m", true));
    list.Append(new LoggedAction(INSTALL_ACTION_USER, "u", true));
    list.Append(new LoggedAction(0, "b", true));
    // Nothing was applied before this call: the undo goes by position and mode alone and does not
    // ask whether an action ever ran. From the tail back it takes b, u and a, and passes over m
    // because the given mode is per-user.
    InstallUndoActions(&list, list.Tail(), INSTALL_ACTION_USER);
    EXPECT_EQ((std::vector<std::string>{"undo b", "undo u", "undo a"}), g_log);
    EXPECT_EQ(nullptr, list.Head());
}

// ---- real actions in the sandbox ------------------------------------------------------------------

TEST_F(InstallTest, AllUsersInstallWithoutRightsWritesOnlyPerUserValues) {
    // The first round must end in the user's hive, the second in the machine's. Both folders are
    // deleted at the start of a round, since values left by the first round would fail the check
    // that the other hive is untouched.
    for (bool readOnly : {true, false}) {
        OsRegDeleteKey(OS_HKEY_CURRENT_USER, kFolder);
        OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, kFolder);
        PlatRegSetMachineReadOnly(readOnly);
        std::u16string dir = Wide(TestTempDir() + "/Games/Veldrun");
        InstallActionList list;
        list.Append(new InstallActionDirectory(0, dir.c_str(), nullptr));
        // For each value the all-users action comes before the per-user one, so the machine's
        // "Path" settles the mode. With the machine hive read-only it fails, "Path" goes to the
        // user's hive, and for "Src" the machine action is not even tried.
        for (const char16_t* value : {u"Path", u"Src"}) {
            list.Append(new InstallActionRegString(INSTALL_ACTION_MACHINE, OS_HKEY_LOCAL_MACHINE, kFolder, value,
                                                   u"C:\\Games\\Veldrun\\Qv.exe"));
            list.Append(new InstallActionRegString(INSTALL_ACTION_USER, OS_HKEY_CURRENT_USER, kFolder, value,
                                                   u"C:\\Games\\Veldrun\\Qv.exe"));
        }
        EXPECT_TRUE(InstallApplyActions(&list));
        // Rights come back inside the loop because the next round begins by deleting the machine
        // folder, which needs a writable hive.
        PlatRegSetMachineReadOnly(false);
        HKEY written = readOnly ? OS_HKEY_CURRENT_USER : OS_HKEY_LOCAL_MACHINE;
        HKEY untouched = readOnly ? OS_HKEY_LOCAL_MACHINE : OS_HKEY_CURRENT_USER;
        EXPECT_EQ(u"C:\\Games\\Veldrun\\Qv.exe", ReadString(written, u"Path")) << readOnly;
        EXPECT_EQ(u"C:\\Games\\Veldrun\\Qv.exe", ReadString(written, u"Src")) << readOnly;
        EXPECT_FALSE(HasKey(untouched, kFolder)) << readOnly;
    }
}

TEST_F(InstallTest, FilesAndRegistryValuesAreUndoneAfterALaterStop) {
    std::string dir = TestTempDir() + "/Games/Veldrun";
    std::u16string wdir = Wide(dir);
    std::u16string file = Wide(dir + "/readme.txt");
    InstallActionList list;
    list.Append(new InstallActionDirectory(0, wdir.c_str(), nullptr));
    list.Append(new InstallActionFile(0, file.c_str(), "hello", 5));
    // The last check of this test is on the folder and not on the value: undoing the only value
    // must not leave an empty folder in the registry.
    list.Append(new InstallActionRegDword(0, OS_HKEY_CURRENT_USER, kFolder, u"Territory", 4));
    // Exists only to fail after three real actions. The undo then runs backwards, so the file is
    // gone before its directory is due for removal.
    list.Append(new LoggedAction(0, "stop", false));
    EXPECT_FALSE(InstallApplyActions(&list));
    EXPECT_FALSE(TestFileExists(dir + "/readme.txt"));
    EXPECT_FALSE(IsDir(dir));
    EXPECT_TRUE(IsDir(TestTempDir() + "/Games")); // the install root stays
    EXPECT_FALSE(HasKey(OS_HKEY_CURRENT_USER, kFolder));
}

// A value the registry cannot store fails the action (the install must not look done).
TEST_F(InstallTest, RegistryValueThatCannotBeWrittenFailsTheAction) {
    // The folder is created while the hive can still be saved. Otherwise the creation would be
    // what fails, and the test would not reach the write of the value.
    HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, kFolder, OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key);
    OsRegCloseKey(key);
    char hive[4096];
    ASSERT_TRUE(PlatRegGetHivePath(PLAT_HKEY_CURRENT_USER, hive, sizeof(hive)));
    // The hive's temporary name taken by a folder: every change fails to be saved.
    ASSERT_TRUE(std::filesystem::create_directory(std::string(hive) + ".tmp"));
    key = OsRegCreateKey(OS_HKEY_CURRENT_USER, kFolder, OS_KEY_ALL_ACCESS);
    ASSERT_NE(nullptr, key); // the existing key still opens
    OsRegCloseKey(key);
    InstallActionRegString action(0, OS_HKEY_CURRENT_USER, kFolder, u"Path", u"C:\\Games\\Qv.exe");
    EXPECT_FALSE(action.Apply());
    // The obstacle goes before the value is looked up, so that the check and whatever uses this
    // hive later work with a hive that can be saved again.
    std::filesystem::remove(std::string(hive) + ".tmp");
    EXPECT_FALSE(HasValue(OS_HKEY_CURRENT_USER, u"Path"));
}

TEST_F(InstallTest, ShortcutAndLinkFilesHoldWhatWasGivenAndGoOnUndo) {
    std::string folder = TestTempDir() + "/Menu";
    std::u16string wfolder = Wide(folder);
    std::u16string target = Wide(TestTempDir() + "/Games/Veldrun/Qv.exe");
    InstallActionList list;
    // Unlike InstallActionDirectory, the keep variant leaves its folder in place on undo; the last
    // check of the test relies on it.
    list.Append(new InstallActionDirectoryKeep(0, wfolder.c_str()));
    // The only action here with the notify flag, so the folder that Check finds as the last one
    // notified must come from this shortcut.
    list.Append(
        new InstallActionShortcut(INSTALL_ACTION_NOTIFY, wfolder.c_str(), u"Veldrun", target.c_str(), u"-windowed"));
    // A web address as the target makes a desktop entry of type Link with a URL line, where the
    // program path above makes one of type Application with an Exec line.
    list.Append(new InstallActionShortcut(0, wfolder.c_str(), u"Support", u"https://support.veldrun.example/", u""));
    list.Append(new InstallActionUrl(0, wfolder.c_str(), u"Veldrun Website", "https://www.veldrun.example/"));

    // Looks at the files while the list runs, then fails so that all is undone.
    struct Check : InstallAction {
        std::string folder, program;
        Check(const std::string& f, const std::string& p) : InstallAction(0), folder(f), program(p) {}
        bool Apply() override {
            std::string text;
            EXPECT_TRUE(TestReadFile(folder + "/Veldrun.desktop", &text));
            EXPECT_NE(std::string::npos, text.find("Name=Veldrun\n")) << text;
            EXPECT_NE(std::string::npos, text.find("Type=Application\n")) << text;
            EXPECT_NE(std::string::npos, text.find("Exec=\"" + program + "\" -windowed\n")) << text;
            EXPECT_TRUE(TestReadFile(folder + "/Support.desktop", &text));
            EXPECT_NE(std::string::npos, text.find("Type=Link\nURL=https://support.veldrun.example/\n")) << text;
            EXPECT_TRUE(TestReadFile(folder + "/Veldrun Website.url", &text));
            EXPECT_EQ("[InternetShortcut]\r\nURL=https://www.veldrun.example/\r\n", text);
            EXPECT_EQ(folder, PlatShellGetLastNotifiedFolder());
            g_log.push_back("checked");
            // Failing as the last action triggers the undo of all the others, so one run shows the
            // files both present and removed.
            return false;
        }
        void Undo() override {}
    };
    list.Append(new Check(folder, TestTempDir() + "/Games/Veldrun/Qv.exe"));
    EXPECT_FALSE(InstallApplyActions(&list));
    // Proves that Check really ran. Its expectations sit inside Apply, so without this line a list
    // that stopped earlier would skip them unnoticed.
    EXPECT_EQ(std::vector<std::string>{"checked"}, g_log);

    EXPECT_FALSE(TestFileExists(folder + "/Veldrun.desktop"));
    EXPECT_FALSE(TestFileExists(folder + "/Support.desktop"));
    EXPECT_FALSE(TestFileExists(folder + "/Veldrun Website.url"));
    EXPECT_TRUE(IsDir(folder)); // a kept folder
}

TEST_F(InstallTest, DirectoryUndoStaysBelowTheInstallRoot) {
    std::string root = TestTempDir();
    struct Case {
        const char* what;
        const char* base; // under QV_ROOT; "^" names QV_ROOT's parent
        const char* path;
        const char* fileIn; // a file that keeps its folder
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    } cases[] = {
        {"the folder and its emptied parents go, the empty base stays",
         "Base",
         "Base/a/b/c",
         nullptr,
         {"Base/a/b/c", "Base/a/b", "Base/a"},
         {"Base"}},
        {"a parent holding a file stays",
         "Base",
         "Base/a/b/c",
         "Base/a/keep.txt",
         {"Base/a/b/c", "Base/a/b"},
         {"Base/a", "Base"}},
        {"a base above the machine root stops at it", "^", "x/y", nullptr, {"x/y", "x"}, {""}},
        {"without a base only the folder goes", nullptr, "p/q", nullptr, {"p/q"}, {"p"}},
    };
    // Only Undo runs, on folders the test made itself, so the action does not need to have created
    // them. The rows share one root; the second can reuse Base/a/b/c because the first removed it.
    for (const Case& c : cases) {
        std::string path = root + "/" + c.path;
        std::error_code error;
        // create_directories returns true only if it made the last folder of the path, so this
        // also fails when a row's path was left over from an earlier row.
        ASSERT_TRUE(std::filesystem::create_directories(path, error)) << path;
        if (c.fileIn) {
            ASSERT_TRUE(TestWriteFile(root + "/" + c.fileIn, "x"));
        }
        std::u16string wpath = Wide(path);
        std::u16string base;
        // For "^" the last component is cut off the root, so a root of /tmp/t1 gives the base
        // /tmp. The root then lies below the base and is left empty once x is gone, and still it
        // has to stay.
        if (c.base)
            base = Wide(std::string(c.base) == "^" ? root.substr(0, root.rfind('/')) : root + "/" + c.base);
        InstallActionDirectory action(0, wpath.c_str(), c.base ? base.c_str() : nullptr);
        action.Undo();
        for (const char* gone : c.gone)
            EXPECT_FALSE(IsDir(root + "/" + gone)) << c.what << ": " << gone;
        for (const char* kept : c.kept)
            EXPECT_TRUE(IsDir(root + "/" + kept)) << c.what << ": " << kept;
    }
    EXPECT_TRUE(IsDir(root));
}

// ---- the registry folder ----------------------------------------------------------------------------

TEST_F(InstallTest, TerritoryIsReadFromTheUserHiveFirst) {
    // -1 means that the value is not written in that hive, and as a result that none was found.
    // The last row is the subtle one: a 0 under the user's hive is a real setting and must win
    // over the machine's 7.
    struct Case {
        int user, machine, expected;
    } cases[] = {{-1, -1, -1}, {-1, 7, 7}, {3, 7, 3}, {3, -1, 3}, {0, 7, 0}};
    for (const Case& c : cases) {
        OsRegDeleteKey(OS_HKEY_CURRENT_USER, kFolder);
        OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, kFolder);
        if (c.user >= 0)
            WriteDword(OS_HKEY_CURRENT_USER, u"Territory", (uint32_t)c.user);
        if (c.machine >= 0)
            WriteDword(OS_HKEY_LOCAL_MACHINE, u"Territory", (uint32_t)c.machine);
        EXPECT_EQ(c.expected, InstallGetTerritory()) << c.user << " " << c.machine;
    }
}

TEST_F(InstallTest, TerritoryAndChapterGoWhereverPathIs) {
    struct Case {
        bool userPath, machinePath;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        OsRegDeleteKey(OS_HKEY_CURRENT_USER, kFolder);
        OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, kFolder);
        if (c.userPath)
            WriteValue(OS_HKEY_CURRENT_USER, u"Path", u"C:\\Games\\Qv.exe");
        if (c.machinePath)
            WriteValue(OS_HKEY_LOCAL_MACHINE, u"Path", u"C:\\Games\\Qv.exe");
        // The setters take no hive: "Path" marks where an install is. With only userPath set,
        // Territory 5 and "Chapter 3" must appear under the user's hive and the machine's folder
        // must not come into being. With both set, both hives get them.
        InstallSetTerritory(5);
        InstallSetChapter(3);
        EXPECT_EQ(c.userPath ? 5 : -1, ReadDword(OS_HKEY_CURRENT_USER, u"Territory"));
        EXPECT_EQ(c.machinePath ? 5 : -1, ReadDword(OS_HKEY_LOCAL_MACHINE, u"Territory"));
        EXPECT_EQ(c.userPath, HasValue(OS_HKEY_CURRENT_USER, u"Chapter 3"));
        EXPECT_EQ(c.machinePath, HasValue(OS_HKEY_LOCAL_MACHINE, u"Chapter 3"));
        // Nothing is created where there is no install.
        EXPECT_EQ(c.userPath, HasKey(OS_HKEY_CURRENT_USER, kFolder));
        EXPECT_EQ(c.machinePath, HasKey(OS_HKEY_LOCAL_MACHINE, kFolder));
    }
}

TEST_F(InstallTest, PathIsMadeAbsoluteAndCdIsRead) {
    // Starts with text in the buffer to show that a failed read clears it and does not leave the
    // old contents to be taken for a path.
    char16_t out[MAX_PATH] = u"junk";
    EXPECT_EQ(0u, InstallGetPath(MAX_PATH, out));
    EXPECT_EQ(u"", std::u16string(out));
    WriteValue(OS_HKEY_LOCAL_MACHINE, u"Path", u"C:\\Games\\Old\\..\\Veldrun\\Qv.exe");
    WriteValue(OS_HKEY_LOCAL_MACHINE, u"CD", u"D:\\");
    EXPECT_NE(0u, InstallGetPath(MAX_PATH, out));
    EXPECT_EQ(u"C:\\Games\\Veldrun\\Qv.exe", std::u16string(out));
    // The absolute path has 23 characters and needs 24 with its terminator. With room for 8 the
    // result is 0 and an empty string, not a cut-off path.
    EXPECT_EQ(0u, InstallGetPath(8, out)); // does not fit
    EXPECT_EQ(u"", std::u16string(out));
    // The machine's "Path" is still there, so getting this one back shows that the user's hive is
    // asked first.
    WriteValue(OS_HKEY_CURRENT_USER, u"Path", u"C:\\Mine\\Qv.exe");
    EXPECT_NE(0u, InstallGetPath(MAX_PATH, out));
    EXPECT_EQ(u"C:\\Mine\\Qv.exe", std::u16string(out));
    // "CD" was written under the machine's hive only, while the user's folder now exists too. The
    // fallback must therefore work value by value, not by which folder is present. Note that the
    // buffer comes before its size here, the reverse of InstallGetPath.
    EXPECT_TRUE(InstallGetCd(out, MAX_PATH));
    EXPECT_EQ(u"D:\\", std::u16string(out));
}

TEST_F(InstallTest, RegistryFolderIsSetOnce) {
    // SetUp has already set the folder, so this is the second call. After the reset below there is
    // none, and a getter must assert as well instead of reading from an empty name.
    EXPECT_ASSERT_DEATH(InstallSetRegistryFolder(kStrings, kGuid), "!s_registryFolder[0]");
    InstallResetForTests();
    EXPECT_ASSERT_DEATH(InstallGetTerritory(), "s_registryFolder[0]");
}

// ---- folders and rights -------------------------------------------------------------------------------

TEST_F(InstallTest, FoldersLieUnderTheMachineRoot) {
    struct Case {
        int csidl;
        const char* folder;
    } cases[] = {
        {INSTALL_CSIDL_PROGRAMS | INSTALL_CSIDL_FLAG_CREATE, "/Applications"},
        {INSTALL_CSIDL_DESKTOPDIRECTORY, "/Desktop"},
        {INSTALL_CSIDL_LOCAL_APPDATA, "/AppData"},
        {INSTALL_CSIDL_COMMON_PROGRAMS, "/Machine/Applications"},
        {INSTALL_CSIDL_COMMON_DESKTOPDIRECTORY, "/Machine/Desktop"},
        {INSTALL_CSIDL_COMMON_APPDATA, "/Machine/AppData"},
        {INSTALL_CSIDL_COMMON_STARTMENU, "/Machine/StartMenu"},
        {INSTALL_CSIDL_PERSONAL, "/Documents"},
    };
    // Only the first row passes the create flag, yet the directory is expected to exist after the
    // call for the other rows too.
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        ASSERT_TRUE(InstallGetFolderPath(c.csidl, MAX_PATH, out)) << c.folder;
        EXPECT_EQ(TestTempDir() + c.folder, Posix(out));
        EXPECT_TRUE(IsDir(TestTempDir() + c.folder));
    }
    // An id that is not supported must fail and also clear the buffer, hence the text put there
    // first.
    char16_t out[MAX_PATH] = u"junk";
    EXPECT_FALSE(InstallGetFolderPath(0x7F, MAX_PATH, out));
    EXPECT_EQ(u"", std::u16string(out));
}

TEST_F(InstallTest, UserDataIsTheGamesFolderInDocuments) {
    char16_t out[MAX_PATH];
    ASSERT_TRUE(InstallGetUserDataPath(out, MAX_PATH));
    EXPECT_EQ(TestTempDir() + "/Documents/Veldrun", Posix(out));
}

TEST_F(InstallTest, AdminNeedsTheMachineHiveAndFolders) {
    EXPECT_TRUE(InstallIsAdmin());
    PlatRegSetMachineReadOnly(true);
    EXPECT_FALSE(InstallIsAdmin());
    // Restored so that the next check can fail only because of the folders; each of the two
    // conditions is tested alone.
    PlatRegSetMachineReadOnly(false);
    InstallSetMachineFoldersReadOnly(true);
    EXPECT_FALSE(InstallIsAdmin());
    // This test program does not run under an ".exe" name, so no relaunch was asked for.
    const std::string before = PlatShellGetLastVerb();
    // The machine folders are still read-only at this point, so the program lacks rights and still
    // must not ask for a relaunch. An unchanged verb is the sign that the shell was not called.
    InstallRelaunchElevated();
    EXPECT_EQ(before, PlatShellGetLastVerb());
}

// ---- installing and uninstalling ---------------------------------------------------------------------------

namespace {

// The list of a program with its folder, image, registry values, a start-menu
// shortcut with a web link, and on uninstall the removal of the leftovers.
void BuildTestActions(InstallActionList* list, const char16_t* programPath, const char16_t* imagePath,
                      const void* image, unsigned imageBytes) {
    // Cuts the last component off twice: ...\Games\Veldrun\Qv.exe gives the folder
    // ...\Games\Veldrun and the parent ...\Games. The parent is the base at which the directory's
    // undo stops, which is why Games survives an uninstall. programPath needs at least two
    // backslashes, as the results of StrRChr are used unchecked.
    char16_t folder[MAX_PATH], parent[MAX_PATH];
    StrCopy(folder, programPath, MAX_PATH);
    *StrRChr(folder, '\\') = 0;
    StrCopy(parent, folder, MAX_PATH);
    *StrRChr(parent, '\\') = 0;
    list->Append(new InstallActionDirectory(0, folder, parent));
    // The image goes to imagePath while the registry values below get programPath. The two can
    // differ: over a running program the image is written under a ".tmp" name.
    list->Append(new InstallActionProgram(0, image, imageBytes, imagePath));
    // The all-users action of each pair comes first, so an install tries for all users and falls
    // back to per-user only when the machine's hive refuses "Path".
    for (const char16_t* value : {u"Path", u"Src"}) {
        list->Append(
            new InstallActionRegString(INSTALL_ACTION_MACHINE, OS_HKEY_LOCAL_MACHINE, kFolder, value, programPath));
        list->Append(
            new InstallActionRegString(INSTALL_ACTION_USER, OS_HKEY_CURRENT_USER, kFolder, value, programPath));
    }
    // The mode is already settled when these rows are reached, so only the menu folder that suits
    // it is filled. Being optional, a shortcut that cannot be written does not stop the install.
    static const struct {
        int csidl;
        uint32_t flags;
    } kRows[] = {{INSTALL_CSIDL_COMMON_PROGRAMS, INSTALL_ACTION_MACHINE | INSTALL_ACTION_OPTIONAL},
                 {INSTALL_CSIDL_PROGRAMS, INSTALL_ACTION_USER | INSTALL_ACTION_OPTIONAL}};
    for (const auto& row : kRows) {
        char16_t menu[MAX_PATH], sub[MAX_PATH];
        if (!InstallGetFolderPath(row.csidl, MAX_PATH, menu))
            continue;
        StrPrintf(sub, MAX_PATH, u"%s\\%s", menu, IInStrGetLocalizedGameName());
        list->Append(new InstallActionDirectoryKeep(row.flags, sub));
        list->Append(new InstallActionShortcut(row.flags, sub, IInStrGetLocalizedGameName(), programPath, u""));
        char16_t name[MAX_PATH];
        InStrGetWide(9, MAX_PATH, name);
        list->Append(new InstallActionUrl(row.flags, sub, name, InStrGet(11)));
    }
    // No image means that the list is built for an uninstall. This action is added last, so an
    // undo from the tail reaches it first, before the folder that holds the file is due for
    // removal.
    if (!imageBytes) {
        char16_t pattern[MAX_PATH];
        StrCopy(pattern, programPath, MAX_PATH);
        // Overwrites the extension in place, so ...\Qv.exe becomes ...\Qv.tmp. The path must
        // contain a dot; ".tmp" is as long as ".exe" and the 5 characters with its terminator fit
        // the limit of 8.
        StrCopy(StrRChr(pattern, '.'), u".tmp", 8);
        list->Append(new InstallActionDelete(0, pattern));
    }
}

// A program image that notes its arguments beside the marker path and ends.
std::string MarkerScript(const std::string& marker) {
    // "$@" leaves out the program's own name, so the marker holds only the arguments and a
    // newline. The shell creates the file before echo fills it, so a test that reads the arguments
    // has to wait until it is not empty. The path stands in single quotes and must not contain
    // one.
    return "#!/bin/sh\necho \"$@\" > '" + marker + "'\n";
}

} // namespace

TEST_F(InstallTest, InstallStartsTheImageAndUninstallRemovesEverything) {
    InstallSetBuildActionsProc(BuildTestActions);
    std::string dir = TestTempDir() + "/Games/Veldrun";
    std::u16string target = Wide(dir + "/Qv.exe");
    std::string marker = TestTempDir() + "/started";
    std::string image = MarkerScript(marker);
    ASSERT_TRUE(InstallApply(image.data(), (unsigned)image.size(), target.c_str(), u"Qv.exe -email a@b.c"));
    OsPatchUnlock();
    std::string args;
    ASSERT_TRUE(TestWaitFor([&] { return TestReadFile(marker, &args) && !args.empty(); }, 60000));
    EXPECT_EQ("-email a@b.c\n", args);

    std::string contents;
    ASSERT_TRUE(TestReadFile(dir + "/Qv.exe", &contents));
    EXPECT_EQ(image, contents);
    EXPECT_EQ(target, ReadString(OS_HKEY_LOCAL_MACHINE, u"Path"));
    EXPECT_FALSE(HasKey(OS_HKEY_CURRENT_USER, kFolder)); // an all-users install
    std::string menu = TestTempDir() + "/Machine/Applications/Veldrun";
    EXPECT_TRUE(TestFileExists(menu + "/Veldrun.desktop"));
    EXPECT_TRUE(TestFileExists(menu + "/Veldrun Website.url"));
    EXPECT_FALSE(TestFileExists(TestTempDir() + "/Applications/Veldrun/Veldrun.desktop"));

    // A value under the user's hive too: the uninstall removes the folder under both.
    WriteValue(OS_HKEY_CURRENT_USER, u"Territory", u"x");
    InstallUninstall();
    EXPECT_FALSE(TestFileExists(dir + "/Qv.exe"));
    EXPECT_FALSE(TestFileExists(dir + "/Qv.tmp"));
    EXPECT_FALSE(IsDir(dir));
    EXPECT_TRUE(IsDir(TestTempDir() + "/Games"));
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun.desktop"));
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun Website.url"));
    EXPECT_FALSE(HasKey(OS_HKEY_LOCAL_MACHINE, kFolder));
    EXPECT_FALSE(HasKey(OS_HKEY_CURRENT_USER, kFolder));
}

TEST_F(InstallTest, PerUserInstallWithoutRightsIsUninstalledFromTheUserHive) {
    InstallSetBuildActionsProc(BuildTestActions);
    // With the machine hive closed, the first all-users "Path" in BuildTestActions fails and the
    // whole install goes to the user's hive and menu.
    PlatRegSetMachineReadOnly(true);
    std::string dir = TestTempDir() + "/Home/Veldrun";
    std::u16string target = Wide(dir + "/Qv.exe");
    std::string marker = TestTempDir() + "/started";
    std::string image = MarkerScript(marker);
    ASSERT_TRUE(InstallApply(image.data(), (unsigned)image.size(), target.c_str(), nullptr));
    OsPatchUnlock();
    // No command line was given, so the marker may hold no more than a newline; waiting for the
    // file to exist is enough.
    ASSERT_TRUE(TestWaitFor([&] { return TestFileExists(marker); }, 60000));
    // Rights return before the uninstall, which must still remove the per-user variant: what was
    // installed decides, not what the program could do now.
    PlatRegSetMachineReadOnly(false);
    EXPECT_EQ(target, ReadString(OS_HKEY_CURRENT_USER, u"Path"));
    EXPECT_FALSE(HasKey(OS_HKEY_LOCAL_MACHINE, kFolder));
    std::string menu = TestTempDir() + "/Applications/Veldrun";
    EXPECT_TRUE(TestFileExists(menu + "/Veldrun.desktop"));
    EXPECT_FALSE(TestFileExists(TestTempDir() + "/Machine/Applications/Veldrun/Veldrun.desktop"));

    InstallUninstall();
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun.desktop"));
    EXPECT_FALSE(IsDir(dir));
    EXPECT_FALSE(HasKey(OS_HKEY_CURRENT_USER, kFolder));
}

TEST_F(InstallTest, InstallingOverTheRunningProgramWritesTmpAndStartsIt) {
    InstallSetBuildActionsProc(BuildTestActions);
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    std::string marker = TestTempDir() + "/started";
    std::string image = MarkerScript(marker);
    // The target is the path of the running program itself, so the install has to use another file
    // name and start the image from there.
    ASSERT_TRUE(InstallApply(image.data(), (unsigned)image.size(), program, u"Qv.exe -image"));
    OsPatchUnlock();
    std::string args;
    ASSERT_TRUE(TestWaitFor([&] { return TestReadFile(marker, &args) && !args.empty(); }, 60000));
    EXPECT_EQ("-image\n", args);
    std::string posixProgram = Posix(program);
    std::string contents;
    EXPECT_FALSE(TestFileExists(posixProgram)); // the running program's name was not written
    // Builds the expected name by adding ".tmp" to the whole program path, unlike
    // BuildTestActions, which replaces the extension.
    char16_t tmp[MAX_PATH];
    StrCopy(tmp, program, MAX_PATH);
    StrCat(tmp, u".tmp", MAX_PATH);
    ASSERT_TRUE(TestReadFile(Posix(tmp), &contents));
    EXPECT_EQ(image, contents);
}

TEST_F(InstallTest, UninstallWithoutAnInstallDoesNothing) {
    InstallSetBuildActionsProc(BuildTestActions);
    g_log.clear();
    InstallUninstall();
    // Looking for an install must not create the folder it looks in.
    EXPECT_FALSE(HasKey(OS_HKEY_LOCAL_MACHINE, kFolder));
}

// The running program cannot be deleted (injected): a script in the temporary folder
// deletes it once started, then itself.
TEST_F(InstallTest, UndeletableRunningProgramLeavesASelfDeleteScript) {
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    std::string posixProgram = Posix(program);
    ASSERT_TRUE(TestWriteFile(posixProgram, "image"));
    // Refuses each deletion without touching the file, which pushes Undo on to the script. The
    // action below gets no image because only its Undo is run.
    InstallSetDeleteFileProc([](const char16_t*) { return false; });
    InstallActionProgram action(0, nullptr, 0, program);
    action.Undo();
    char16_t temp[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    std::string script = Posix(temp) + "_uninqv$.bat"; // the folder ends with its separator
    EXPECT_STREQ("open", PlatShellGetLastVerb());
    EXPECT_EQ(script, PlatShellGetLastFile());
    // The script runs as a process of its own, so the program and the script vanish some time
    // after Undo has returned; both are waited for.
    EXPECT_TRUE(TestWaitFor([&] { return !TestFileExists(posixProgram) && !TestFileExists(script); }, 60000));
    EXPECT_TRUE(IsDir(TestTempDir())); // the machine root is never removed

    // A program that is not the running one is simply left.
    std::string other = TestTempDir() + "/Other.exe";
    ASSERT_TRUE(TestWriteFile(other, "image"));
    std::u16string wother = Wide(other);
    InstallActionProgram otherAction(0, nullptr, 0, wother.c_str());
    // Deleting is still refused here, so the file can only stay; being another program's file, it
    // must not be handed to a script either.
    otherAction.Undo();
    EXPECT_TRUE(TestFileExists(other));
}

// ---- the elevated relaunch, as a program under its ".exe" name ----------------------------------

namespace {
// Carries the sandbox root to the child process, which copies it into QV_ROOT before using the
// install code. Parent and child then agree on where elevate.txt lies.
const char* kElevateRootVar = "QV_INSTALL_TEST_ROOT";
} // namespace

// Run only as a copy of this test program named Qv.exe, without machine rights.
TEST(InstallChild, DISABLED_AsksForElevation) {
    // The DISABLED_ prefix keeps this out of normal runs; the parent test starts it with a filter
    // and the flag that runs disabled tests. It does not use the InstallTest fixture, so it has to
    // do the reset and set the registry folder itself.
    const char* root = getenv(kElevateRootVar);
    ASSERT_NE(nullptr, root);
    setenv("QV_ROOT", root, 1);
    InstallResetForTests();
    InstallSetRegistryFolder(kStrings, kGuid);
    bool admin = InstallIsAdmin();
    InstallRelaunchElevated();
    // Joins four results with "|", namely rights, verb, file and parameters, so that the parent
    // can check them in one comparison.
    TestWriteFile(std::string(root) + "/elevate.txt", std::string(admin ? "admin" : "user") + "|" +
                                                          PlatShellGetLastVerb() + "|" + PlatShellGetLastFile() + "|" +
                                                          PlatShellGetLastParameters());
}

TEST_F(InstallTest, ProgramWithoutRightsIsRelaunchedElevatedWithItsArguments) {
    // The space in the folder name makes sure that the quoted program name is skipped as a whole
    // when the arguments are taken from the command line.
    std::string dir = TestTempDir() + "/my games";
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    std::string exe = dir + "/Qv.exe";
    std::error_code error;
    // /proc/self/exe is the running test binary, so the copy contains InstallChild while its name
    // ends in ".exe", which the relaunch requires.
    ASSERT_TRUE(std::filesystem::copy_file("/proc/self/exe", exe, error)) << error.message();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(std::string(kElevateRootVar) + "=" + TestTempDir());
    // Takes the machine rights away in the child only, so it must report "user"; the parent's own
    // hive is not switched.
    env.push_back("QV_REGISTRY_MACHINE_READONLY=1");
    std::vector<char*> envp;
    // Taken only after env is complete: another push_back could move the strings and leave these
    // pointers dangling. env has to outlive the spawn call.
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=InstallChild.DISABLED_AsksForElevation";
    std::string disabled = "--gtest_also_run_disabled_tests";
    // An argument with a space, which must come back in quotes. The two gtest flags are expected
    // in the parameters too, although gtest removes flags it knows from argv.
    std::string words = "two words";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), words.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()));
    int status = 0;
    // Waits for the child to end, so elevate.txt is complete before it is read.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/elevate.txt", &text));
    // The arguments start after the quoted program name, spaces and all.
    EXPECT_EQ("user|runas|" + exe + "|" + filter + " " + disabled + " \"two words\"", text);
}

} // namespace InInstallTestLocal
