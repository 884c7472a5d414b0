// Install folder tests: the default-path rules, the probe and what it leaves behind
// (only the folders it made itself go again), the validation messages and the
// free-space limit, and the chooser form driven by a script.
#include "Base/Os/Posix/Install/InFolder.h"

#include "Base/Os/Posix/Install/InActions.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/PlatDialog.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace InFolderTestLocal {

namespace {

using InTest::kGuid;
using InTest::kStrings;
using InTest::Utf8;
using InTest::Wide;

uint64_t g_freeBytes;
std::vector<std::string> g_freeAskedFor; // the folders the free space was asked for
std::vector<bool> g_freeAskedExisted;    // whether each existed then

bool FreeSpace(const char* posix, uint64_t* freeBytes) {
    struct stat st;
    g_freeAskedFor.push_back(posix);
    g_freeAskedExisted.push_back(stat(posix, &st) == 0 && S_ISDIR(st.st_mode));
    *freeBytes = g_freeBytes;
    return true;
}

// Error texts that name their code, so a message shows which error it carries.
bool ErrorText(uint32_t error, char* dst, unsigned bytes) {
    snprintf(dst, bytes, "<text of %u>", error);
    return true;
}

std::string Posix(const char16_t* path) {
    char posix[4096];
    if (!OsPathToPosix(path, posix, sizeof(posix)))
        return "<not a path: " + Utf8(path) + ">";
    return posix;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirs(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    ASSERT_TRUE(IsDir(path)) << path;
}

// ---- the form's script -------------------------------------------------------------------------
struct SeenView {
    std::string title, editLabel, treeLabel, ok, cancel, edit;
    std::vector<std::string> rows; // indented by depth, "+" when it may be expanded
    int selected;
};

SeenView Copy(const PlatFormView* view) {
    SeenView seen{view->title, view->editLabel, view->treeLabel, view->okText, view->cancelText, view->edit,
                  {},          view->selected};
    for (unsigned i = 0; i < view->rowCount; ++i)
        seen.rows.push_back(std::string(2 * view->rows[i].depth, ' ') + view->rows[i].text +
                            (view->rows[i].hasChildren ? (view->rows[i].expanded ? " -" : " +") : ""));
    return seen;
}

// One step: looks at the view and chooses the action.
typedef std::function<void(const SeenView&, PlatFormAction*)> Step;

struct Script {
    std::vector<Step> steps;
    std::vector<SeenView> views;
    size_t next = 0;
};

bool RunScript(void* context, const PlatFormView* view, PlatFormAction* action) {
    Script* script = (Script*)context;
    script->views.push_back(Copy(view));
    if (script->next >= script->steps.size())
        return false;
    script->steps[script->next++](script->views.back(), action);
    return true;
}

Step Do(int kind) {
    return [kind](const SeenView&, PlatFormAction* a) { a->kind = kind; };
}

Step Edit(const std::string& text) {
    return [text](const SeenView&, PlatFormAction* a) {
        a->kind = PLAT_FORM_EDIT;
        snprintf(a->text, sizeof(a->text), "%s", text.c_str());
    };
}

// Acts on the row whose text (without indent and marks) is name.
Step OnRow(int kind, const std::string& name) {
    return [kind, name](const SeenView& view, PlatFormAction* a) {
        a->kind = PLAT_FORM_CANCEL;
        for (unsigned i = 0; i < view.rows.size(); ++i) {
            std::string text = view.rows[i].substr(view.rows[i].find_first_not_of(' '));
            if (text == name || text == name + " +" || text == name + " -") {
                a->kind = kind;
                a->row = i;
                return;
            }
        }
        ADD_FAILURE() << "no row " << name;
    };
}

class InFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallResetForTests();
        InstallSetRegistryFolder(kStrings, kGuid);
        g_freeBytes = 10000000000ull;
        g_freeAskedFor.clear();
        g_freeAskedExisted.clear();
        OsSetFreeSpaceProc(FreeSpace);
        OsSetErrorTextProc(ErrorText);
        m_root = TestTempDir();
    }
    void TearDown() override {
        PlatDialogSetFormScript(nullptr, nullptr);
        OsSetFreeSpaceProc(nullptr);
        OsSetErrorTextProc(nullptr);
        InFolderSetProgramFileForTests(nullptr);
        InstallSetSystemForTests(INSTALL_SYSTEM_NT6);
        InstallResetForTests();
    }
    // Validates path; the result, the path as it came back and the message shown.
    int Validate(const std::string& path, std::string* out, std::string* message) {
        std::u16string wide = Wide(path);
        char16_t buffer[MAX_PATH];
        StrCopy(buffer, wide.c_str(), MAX_PATH);
        std::string before = PlatDialogGetLastText();
        int result = InFolderValidate(0, MAX_PATH, buffer);
        *out = Posix(buffer);
        *message = PlatDialogGetLastText() == before && !result ? "<none>" : PlatDialogGetLastText();
        if (result)
            *message = "";
        return result;
    }
    std::string m_root;
};

} // namespace

// ---- the default folder ---------------------------------------------------------------------------

TEST_F(InFolderTest, DefaultPathRules) {
    const char16_t* kProgramFilesDir = u"Software\\Microsoft\\Windows\\CurrentVersion";
    struct Case {
        const char* what;
        const char* installed;            // "Path" under the user's hive, or null
        const char* program;              // the running program, under the root
        std::vector<const char*> blocked; // folders where a file named after the game is in the way
        const char* registryDir;          // "ProgramFilesDir", or null
        const char* expected;
    } cases[] = {
        {"an installed program's folder", "Installed/Qv.exe", "bin/VaDuror.exe", {}, nullptr, "Installed"},
        {"else the running program's folder", nullptr, "bin/Qv.exe", {}, nullptr, "bin"},
        {"the name is compared exactly", nullptr, "bin/vaduror.exe", {}, nullptr, "bin"},
        {"the downloader: program files", nullptr, "bin/VaDuror.exe", {}, nullptr, "Machine/Programs/Veldrun"},
        {"program files refused: documents",
         nullptr,
         "bin/VaDurorFull.exe",
         {"Machine/Programs"},
         nullptr,
         "Documents/Veldrun"},
        {"both refused: the registry's folder",
         nullptr,
         "bin/VaDuror.exe",
         {"Machine/Programs", "Documents"},
         "Custom",
         "Custom/Veldrun"},
        {"all refused: the root", nullptr, "bin/VaDuror.exe", {"Machine/Programs", "Documents"}, nullptr, "Veldrun"},
        {"a refused registry folder: the root",
         nullptr,
         "bin/VaDuror.exe",
         {"Machine/Programs", "Documents", "Custom"},
         "Custom",
         "Veldrun"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_root + "/Machine");
        std::filesystem::remove_all(m_root + "/Documents");
        std::filesystem::remove_all(m_root + "/Custom");
        OsRegDeleteKey(OS_HKEY_CURRENT_USER, u"Software\\Tolhaven\\Veldrun");
        OsRegDeleteKey(OS_HKEY_LOCAL_MACHINE, kProgramFilesDir);
        if (c.installed) {
            HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, u"Software\\Tolhaven\\Veldrun", OS_KEY_ALL_ACCESS);
            OsRegWriteString(key, u"Path", Wide(m_root + "/" + c.installed).c_str());
            OsRegCloseKey(key);
        }
        if (c.registryDir) {
            HKEY key = OsRegCreateKey(OS_HKEY_LOCAL_MACHINE, kProgramFilesDir, OS_KEY_ALL_ACCESS);
            OsRegWriteString(key, u"ProgramFilesDir", Wide(m_root + "/" + c.registryDir).c_str());
            OsRegCloseKey(key);
        }
        for (const char* blocked : c.blocked) {
            MakeDirs(m_root + "/" + blocked);
            ASSERT_TRUE(TestWriteFile(m_root + "/" + blocked + "/Veldrun", "in the way"));
        }
        InFolderSetProgramFileForTests(Wide(m_root + "/" + c.program).c_str());
        char16_t out[MAX_PATH];
        InFolderGetDefaultPath(MAX_PATH, out);
        EXPECT_EQ(m_root + "/" + c.expected, Posix(out)) << c.what;
        // Trying a folder leaves nothing of the probe behind.
        EXPECT_FALSE(IsDir(m_root + "/Machine/Programs/Veldrun")) << c.what;
        EXPECT_FALSE(IsDir(m_root + "/Documents/Veldrun")) << c.what;
    }
}

TEST_F(InFolderTest, DefaultPathNeedsAGameName) {
    InStrSetStrings(nullptr);
    char16_t out[MAX_PATH];
    EXPECT_ASSERT_DEATH(InFolderGetDefaultPath(MAX_PATH, out), "*IInStrGetLocalizedGameName()");
    EXPECT_ASSERT_DEATH(InFolderGetDefaultPath(0, out), "chars");
}

// ---- the probe and what it leaves behind ----------------------------------------------------------

TEST_F(InFolderTest, ProbeRemovesOnlyTheFoldersItCreated) {
    struct Case {
        const char* what;
        std::vector<const char*> before; // folders that exist before the probe
        const char* path;
        std::vector<const char*> kept;
        std::vector<const char*> gone;
    } cases[] = {
        {"below an empty folder of the user's",
         {"Games"},
         "Games/Veldrun/Data",
         {"Games"},
         {"Games/Veldrun/Data", "Games/Veldrun"}},
        {"the chosen folder existed, empty", {"Games/Old"}, "Games/Old", {"Games/Old", "Games"}, {}},
        {"nothing existed below the root", {}, "New/Veldrun", {""}, {"New/Veldrun", "New"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_root + "/Games");
        for (const char* dir : c.before)
            MakeDirs(m_root + "/" + dir);
        std::string out, message;
        EXPECT_EQ(1, Validate(m_root + "/" + c.path, &out, &message)) << c.what;
        EXPECT_EQ(m_root + "/" + c.path, out) << c.what;
        ASSERT_EQ(1u, g_freeAskedExisted.size()) << c.what;
        EXPECT_TRUE(g_freeAskedExisted[0]) << c.what; // the folder was there when its volume was asked
        g_freeAskedExisted.clear();
        EXPECT_FALSE(TestFileExists(m_root + "/" + c.path + "/_temp$.dat")) << c.what;
        for (const char* kept : c.kept)
            EXPECT_TRUE(IsDir(m_root + "/" + kept)) << c.what << ": " << kept;
        for (const char* gone : c.gone)
            EXPECT_FALSE(IsDir(m_root + "/" + gone)) << c.what << ": " << gone;
    }
}

// The default folder is tried below the empty documents folder; the documents folder
// stays, and so does the root above it.
TEST_F(InFolderTest, TryingADefaultKeepsTheEmptyFolderItWasTriedIn) {
    char16_t documents[MAX_PATH];
    ASSERT_TRUE(InstallGetFolderPath(INSTALL_CSIDL_PERSONAL, MAX_PATH, documents));
    ASSERT_TRUE(std::filesystem::is_empty(Posix(documents)));
    char16_t folder[MAX_PATH];
    StrCopy(folder, documents, MAX_PATH);
    EXPECT_TRUE(InFolderTryDefault(MAX_PATH, folder));
    EXPECT_EQ(Posix(documents) + "/Veldrun", Posix(folder));
    EXPECT_FALSE(IsDir(Posix(folder)));
    EXPECT_TRUE(IsDir(Posix(documents)));
    char16_t empty[MAX_PATH] = u"";
    EXPECT_FALSE(InFolderTryDefault(MAX_PATH, empty));
}

// ---- validation ----------------------------------------------------------------------------------------

TEST_F(InFolderTest, ValidationMessages) {
    MakeDirs(m_root + "/Files");
    ASSERT_TRUE(TestWriteFile(m_root + "/Files/Veldrun", "a file where the folder would go"));
    struct Case {
        const char* what;
        int system;
        uint64_t freeBytes;
        const char* path; // under the root; null: empty
        int result;
        std::string message;
    } cases[] = {
        {"an empty name", INSTALL_SYSTEM_NT6, 10000000000ull, nullptr, 0, "Invalid folder name <text of 3> (3)"},
        {"one byte short of 3,600 MB", INSTALL_SYSTEM_NT6, 3599999999ull, "Games/Veldrun", 0,
         "Needs 3600 MB, 3599 MB free"},
        {"exactly 3,600 MB", INSTALL_SYSTEM_NT6, 3600000000ull, "Games/Veldrun", 1, ""},
        {"the older family needs 2,000 MB", INSTALL_SYSTEM_OLDER_FAMILY, 2000000000ull, "Games/Veldrun", 1, ""},
        {"the older family refuses less", INSTALL_SYSTEM_OLDER_FAMILY, 1999999999ull, "Games/Veldrun", 0,
         "Needs 2000 MB, 1999 MB free"},
    };
    for (const Case& c : cases) {
        InstallSetSystemForTests(c.system);
        g_freeBytes = c.freeBytes;
        std::string out, message;
        EXPECT_EQ(c.result, Validate(c.path ? m_root + "/" + c.path : std::string(), &out, &message)) << c.what;
        EXPECT_EQ(c.message, message) << c.what;
        if (c.message.size()) {
            EXPECT_STREQ("Invalid folder name", PlatDialogGetLastTitle()) << c.what;
        }
        // Refused or not, the probe's folders are gone again.
        EXPECT_FALSE(IsDir(m_root + "/Games")) << c.what;
    }
    // Files in the way: a folder below a file cannot be found; a folder named like a
    // file cannot be created. Neither file is touched.
    InstallSetSystemForTests(INSTALL_SYSTEM_NT6);
    struct FileCase {
        const char* path;
        std::string message;
    } fileCases[] = {
        {"Files/Veldrun/Sub", "Invalid folder name <text of 3> (3)"},
        {"Files/Veldrun", "Error: unable to create folder. <text of 183> (183)"},
    };
    for (const FileCase& c : fileCases) {
        std::string out, message;
        EXPECT_EQ(0, Validate(m_root + "/" + c.path, &out, &message)) << c.path;
        EXPECT_EQ(c.message, message) << c.path;
        EXPECT_TRUE(TestFileExists(m_root + "/Files/Veldrun")) << c.path;
    }
}

// A folder that did not exist is made by the probe (the volume is asked about it)
// and removed again when the space is short.
TEST_F(InFolderTest, NewFolderIsRemovedWhenTheSpaceIsShort) {
    g_freeBytes = 3599999999ull;
    std::string out, message;
    EXPECT_EQ(0, Validate(m_root + "/Games/Veldrun", &out, &message));
    EXPECT_EQ("Needs 3600 MB, 3599 MB free", message);
    ASSERT_EQ(1u, g_freeAskedFor.size());
    std::string asked = g_freeAskedFor[0]; // the folder's path, maybe with its separator
    if (asked.size() > 1 && asked.back() == '/')
        asked.pop_back();
    EXPECT_EQ(m_root + "/Games/Veldrun", asked);
    EXPECT_TRUE(g_freeAskedExisted[0]);
    EXPECT_FALSE(IsDir(m_root + "/Games/Veldrun"));
    EXPECT_FALSE(IsDir(m_root + "/Games"));
}

// A translated free-space text that asks for anything but two numbers is not
// formatted with them.
TEST_F(InFolderTest, FreeSpaceTextWithOtherConversionsIsNotFormatted) {
    const char* strings[INSTALL_STRINGS];
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i)
        strings[i] = kStrings[i];
    struct Case {
        const char* format;
        std::string message;
    } cases[] = {
        {"%s needs %u MB", "%s needs %u MB (3600 MB, 10 MB)"},
        {"%u %u %u", "%u %u %u (3600 MB, 10 MB)"},
        {"Only %u of %5u MB, 100%%", "Only 3600 of    10 MB, 100%"},
    };
    g_freeBytes = 10000000;
    for (const Case& c : cases) {
        strings[13] = c.format;
        InStrSetStrings(strings);
        std::string out, message;
        EXPECT_EQ(0, Validate(m_root + "/Games", &out, &message));
        EXPECT_EQ(c.message, message) << c.format;
    }
}

// ---- the chooser form ---------------------------------------------------------------------------------------

TEST_F(InFolderTest, EmptyEditBoxOnOkShowsInvalidFolderNameAndStaysOpen) {
    Script script;
    script.steps = {Edit(""), Do(PLAT_FORM_OK), Do(PLAT_FORM_CANCEL)};
    PlatDialogSetFormScript(RunScript, &script);
    char16_t path[MAX_PATH];
    StrCopy(path, Wide(m_root + "/Start").c_str(), MAX_PATH);
    EXPECT_EQ(0, InFolderRunDialog(MAX_PATH, path));
    EXPECT_EQ(m_root + "/Start", Posix(path)); // cancelled: unchanged
    EXPECT_STREQ("Invalid folder name <text of 3> (3)", PlatDialogGetLastText());
    ASSERT_EQ(3u, script.views.size()); // the form was shown again after the message
    const SeenView& first = script.views[0];
    EXPECT_EQ("Select installation folder", first.title);
    EXPECT_EQ("&Location", first.editLabel);
    EXPECT_EQ("&Folders", first.treeLabel);
    EXPECT_EQ("OK", first.ok);
    EXPECT_EQ("Cancel", first.cancel);
    EXPECT_EQ(Utf8(Wide(m_root + "/Start").c_str()), first.edit);
}

TEST_F(InFolderTest, TreeShowsVisibleDirectoriesAndChoosingOneConfirmsItsGameFolder) {
    MakeDirs(m_root + "/beta/inner");
    MakeDirs(m_root + "/Alpha");
    MakeDirs(m_root + "/.hidden/inner");
    ASSERT_TRUE(TestWriteFile(m_root + "/file.txt", "x"));
    ASSERT_EQ(0, symlink((m_root + "/beta").c_str(), (m_root + "/link").c_str()));
    // The tree lists what is there when the form opens; folders made by the test
    // environment (documents, registry) are there too and are not looked at here.
    Script script;
    std::string rootText = Utf8(Wide(m_root).c_str());
    script.steps = {OnRow(PLAT_FORM_EXPAND, rootText), OnRow(PLAT_FORM_EXPAND, "beta"),
                    OnRow(PLAT_FORM_SELECT, "inner"), Do(PLAT_FORM_OK)};
    PlatDialogSetFormScript(RunScript, &script);
    char16_t path[MAX_PATH] = u"";
    ASSERT_EQ(1, InFolderRunDialog(MAX_PATH, path));
    EXPECT_EQ(m_root + "/beta/inner/Veldrun", Posix(path));
    EXPECT_FALSE(IsDir(m_root + "/beta/inner/Veldrun")); // validated, not kept
    EXPECT_TRUE(IsDir(m_root + "/beta/inner"));

    ASSERT_EQ(4u, script.views.size());
    EXPECT_EQ(std::vector<std::string>{rootText + " +"}, script.views[0].rows);
    std::vector<std::string> rows = script.views[2].rows;
    // Only the rows of the test's own folders, in the order shown.
    std::vector<std::string> own;
    for (const std::string& row : rows)
        for (const char* name : {"  Alpha", "  beta -", "    inner", "  .hidden +", "  file.txt", "  link +"})
            if (row == name)
                own.push_back(row);
    EXPECT_EQ((std::vector<std::string>{"  Alpha", "  beta -", "    inner"}), own);
    EXPECT_EQ(Utf8(Wide(m_root + "/beta/inner/Veldrun").c_str()), script.views[3].edit);
    EXPECT_EQ(script.views[3].rows[script.views[3].selected], "    inner");
}

// A refusal keeps the form open; a second try with enough space is taken.
TEST_F(InFolderTest, RefusedFolderKeepsTheFormOpenUntilAUsableOne) {
    g_freeBytes = 1000;
    Script script;
    script.steps = {Edit(Utf8(Wide(m_root + "/Games/../Games/Veldrun").c_str())), Do(PLAT_FORM_OK),
                    [](const SeenView&, PlatFormAction* a) {
                        g_freeBytes = 5000000000ull;
                        a->kind = PLAT_FORM_OK;
                    }};
    PlatDialogSetFormScript(RunScript, &script);
    char16_t path[MAX_PATH] = u"";
    EXPECT_EQ(1, InFolderRunDialog(MAX_PATH, path));
    EXPECT_EQ(m_root + "/Games/Veldrun", Posix(path)); // the full path
    EXPECT_STREQ("Needs 3600 MB, 0 MB free", PlatDialogGetLastText());
    EXPECT_EQ(3u, script.views.size());
}

// Without a script or a terminal the form is cancelled at once.
TEST_F(InFolderTest, FormWithoutScriptOrTerminalIsCancelled) {
    if (isatty(STDIN_FILENO))
        GTEST_SKIP() << "standard input is a terminal";
    char16_t path[MAX_PATH] = u"C:\\x";
    EXPECT_EQ(0, InFolderRunDialog(MAX_PATH, path));
    EXPECT_EQ(u"C:\\x", std::u16string(path));
}

} // namespace InFolderTestLocal
