// Install action list tests: the update and uninstall lists action by action with
// their flags, the Game Explorer and Media Center parts on each system family, the
// Media Center files as written, and a real install followed by the uninstall that
// removes the Game Explorer task folders but keeps the shared shortcut folders.
#include "Base/Os/Posix/Install/InActions.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPatch.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Rtl/Str.h"
#include "Platform/Shell/PlatShell.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace InActionsTestLocal {

namespace {

using InTest::kGuid;
using InTest::kStrings;
using InTest::Utf8;
using InTest::Wide;
// The GUID as it is printed in descriptions and used as a folder name. Describe replaces it with a
// short word, while the uninstall test needs it whole to find the folder on disk.
const char kGuidText[] = "{04030201-0605-0807-090A-0B0C0D0E0F10}";

// Short names keep the expected tables readable. Flags are combined with |, and a row with flags 0
// is bound to neither the machine nor the user.
const uint32_t M = INSTALL_ACTION_MACHINE, U = INSTALL_ACTION_USER, O = INSTALL_ACTION_OPTIONAL,
               N = INSTALL_ACTION_NOTIFY;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// One expected or actual action. Vectors of these are compared whole, so a wrong flag, a wrong
// text, a changed order or an extra row each fail a test.
struct Entry {
    uint32_t flags;
    std::string what;
    bool operator==(const Entry& other) const { return flags == other.flags && what == other.what; }
};

// Found by the test library when it prints a failed comparison; each entry starts on its own line
// so that two long lists can be compared by eye.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "\n  {" << e.flags << ", \"" << e.what << "\"}";
}

// The list as flags and descriptions; the machine root reads "R", the running
// program "SRC" and the GUID "GUID".
std::vector<Entry> Describe(const InstallActionList& list) {
    char16_t program[MAX_PATH];
    PathGetProgramFile(program, MAX_PATH);
    // The root goes through the same conversions as m_program, so that it has the same form as the
    // paths inside the descriptions.
    std::string root = Utf8(Wide(TestTempDir()).c_str());
    std::vector<Entry> entries;
    for (InstallAction* action = list.Head(); action; action = list.Next(action)) {
        char16_t text[1024];
        action->Describe(text, 1024);
        std::string what = Utf8(text);
        // The program is replaced before the root. If the running program lay below the test
        // folder, replacing the root first would change its path and "SRC" would no longer be
        // found.
        ReplaceAll(&what, Utf8(program), "SRC");
        ReplaceAll(&what, root, "R");
        ReplaceAll(&what, kGuidText, "GUID");
        entries.push_back({action->m_flags, what});
    }
    return entries;
}

// False both for a missing path and for a plain file, so a failed check does not tell the two
// apart.
bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasKey(HKEY root, const char16_t* name) {
    HKEY key = OsRegOpenKey(root, name, OS_KEY_READ);
    // Closed before the result is formed, and also when the open gave null; afterwards only the
    // pointer's value is compared, the key is not used.
    OsRegCloseKey(key);
    return key != nullptr;
}

// The install settings are global to the process, so the fixture resets them on both sides of a
// test. Build only makes a list and describes it; tests that change the disk or registry apply a
// list themselves.
class InActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallResetForTests();
        // Set after the reset, so the reset cannot undo it. The expected tables depend on these
        // strings: the company key, the game name and the link texts come from them.
        InstallSetRegistryFolder(kStrings, kGuid);
        m_program = Wide(TestTempDir() + "/Games/Veldrun/Qv.exe");
    }
    // Runs even when an ASSERT ends the test early, so a changed system family, Media Center
    // setting or build procedure does not leak into the next test.
    void TearDown() override {
        InstallSetSystemForTests(INSTALL_SYSTEM_NT6);
        InstallSetMediaCenterForTests(false);
        InstallSetBuildActionsProc(nullptr);
        InstallResetForTests();
        OsPatchUnlock();
    }
    // A null image asks for the uninstall list and is passed with length 0; any text asks for the
    // update list. "image" gives 5 bytes, which then shows in the Program row.
    std::vector<Entry> Build(const char* image) {
        InstallActionList list;
        InstallBuildActions(&list, m_program.c_str(), m_program.c_str(), image, image ? (unsigned)strlen(image) : 0);
        return Describe(list);
    }
    std::u16string m_program;
};

// What both lists share at their start and end.
const std::vector<Entry> kHead = {
    {0, "Directory R\\Games\\Veldrun"},
    {0, "Program R\\Games\\Veldrun\\Qv.exe (%u bytes)"},
    {M, "RegKey HKLM\\Software\\Tolhaven\\"},
    {U, "RegKey HKCU\\Software\\Tolhaven\\"},
    {M, "RegString HKLM\\Software\\Tolhaven\\Veldrun [Path] = R\\Games\\Veldrun\\Qv.exe"},
    {U, "RegString HKCU\\Software\\Tolhaven\\Veldrun [Path] = R\\Games\\Veldrun\\Qv.exe"},
    {M, "RegString HKLM\\Software\\Tolhaven\\Veldrun [Src] = SRC"},
    {U, "RegString HKCU\\Software\\Tolhaven\\Veldrun [Src] = SRC"},
};
// The machine rows come before the user rows in each group. Only the desktop rows carry the notify
// flag. The last six rows are the uninstall registration, a count that the older family test
// relies on when it cuts them off.
const std::vector<Entry> kShortcuts = {
    {M | O, "DirectoryKeep R\\Machine\\Applications\\Veldrun"},
    {M | O, "Shortcut R\\Machine\\Applications\\Veldrun\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
    {M | O, "Url R\\Machine\\Applications\\Veldrun\\Veldrun Website.url -> https://www.veldrun.example/"},
    {M | O, "Url R\\Machine\\Applications\\Veldrun\\Veldrun Support.url -> https://support.veldrun.example/"},
    {U | O, "DirectoryKeep R\\Applications\\Veldrun"},
    {U | O, "Shortcut R\\Applications\\Veldrun\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
    {U | O, "Url R\\Applications\\Veldrun\\Veldrun Website.url -> https://www.veldrun.example/"},
    {U | O, "Url R\\Applications\\Veldrun\\Veldrun Support.url -> https://support.veldrun.example/"},
    {M | O | N, "DirectoryKeep R\\Machine\\Desktop"},
    {M | O | N, "Shortcut R\\Machine\\Desktop\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
    {U | O | N, "DirectoryKeep R\\Desktop"},
    {U | O | N, "Shortcut R\\Desktop\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
    {M, "RegKey HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun"},
    {U, "RegKey HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun"},
    {M, "RegString HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun [DisplayName] = Veldrun"},
    {U, "RegString HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun [DisplayName] = Veldrun"},
    {M, "RegString HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun [UninstallString] = "
        "\"R\\Games\\Veldrun\\Qv.exe\" -uninstall"},
    {U, "RegString HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun [UninstallString] = "
        "\"R\\Games\\Veldrun\\Qv.exe\" -uninstall"},
};

// The task folders of one Game Explorer root.
std::vector<Entry> Tasks(uint32_t flags, const std::string& root) {
    // Each task has its own numbered folder holding one shortcut: one play task, numbered 0, and
    // two support tasks, numbered 0 and 1. That makes six rows per root, with the same flags on
    // each.
    std::string g = root + "\\Microsoft\\Windows\\GameExplorer\\GUID";
    return {
        {flags, "Directory " + g + "\\PlayTasks\\0"},
        {flags, "Shortcut " + g + "\\PlayTasks\\0\\Play.desktop -> R\\Games\\Veldrun\\Qv.exe"},
        {flags, "Directory " + g + "\\SupportTasks\\0"},
        {flags, "Shortcut " + g + "\\SupportTasks\\0\\Veldrun Website.desktop -> https://www.veldrun.example/"},
        {flags, "Directory " + g + "\\SupportTasks\\1"},
        {flags, "Shortcut " + g + "\\SupportTasks\\1\\Veldrun Support.desktop -> https://support.veldrun.example/"},
    };
}

// Keeps the order of the parts and of the rows within them, since the order is part of what the
// tests compare.
std::vector<Entry> Join(std::initializer_list<std::vector<Entry>> parts) {
    std::vector<Entry> all;
    for (const std::vector<Entry>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Takes the entries by value, so the shared table keeps its "%u" for the next test. With 5, "(%u
// bytes)" becomes "(5 bytes)"; rows without the mark stay as they are.
std::vector<Entry> WithImageBytes(std::vector<Entry> entries, unsigned bytes) {
    for (Entry& e : entries)
        ReplaceAll(&e.what, "%u", std::to_string(bytes));
    return entries;
}

} // namespace

// ---- the lists ------------------------------------------------------------------------------------

TEST_F(InActionsTest, UpdateListHoldsNoGameExplorerMediaCenterOrDeletions) {
    InstallSetMediaCenterForTests(true); // even with one, an update does not touch it
    // The whole list is compared, so a single Game Explorer, Media Center or Delete row would make
    // it longer and fail. This is how the absence of those rows is shown.
    EXPECT_EQ(Join({WithImageBytes(kHead, 5), kShortcuts}), Build("image"));
}

TEST_F(InActionsTest, UninstallListAddsTheGameExplorerTasksAndTheDeletions) {
    // Game Explorer rows are optional and notifying for both the machine and the user.
    const uint32_t GM = M | O | N, GU = U | O | N;
    // The order matters: the machine's Game Explorer block, then the user's, then the shortcuts,
    // with the deletions at the very end. The Program row reads 0 bytes because no image was
    // passed.
    std::vector<Entry> expected = Join({WithImageBytes(kHead, 0),
                                        {{GM, "GameExplorer R\\Games\\Veldrun\\Qv.exe"}},
                                        Tasks(GM, "R\\Machine\\AppData"),
                                        {{GU, "GameExplorer R\\Games\\Veldrun\\Qv.exe"}},
                                        Tasks(GU, "R\\AppData"),
                                        kShortcuts,
                                        {{0, "Delete R\\Games\\Veldrun\\Qv.dat"},
                                         {0, "Delete R\\Games\\Veldrun\\Qv.tmp"},
                                         {0, "Delete R\\Games\\Veldrun\\*.log"}}});
    EXPECT_EQ(expected, Build(nullptr));
}

// The Game Explorer part on each family, with and without a Media Center.
TEST_F(InActionsTest, GameExplorerPartFollowsTheSystem) {
    // Media Center rows are for the machine only and, unlike the Game Explorer ones, carry no
    // notify flag.
    const uint32_t GM = M | O | N, GU = U | O | N, MC = M | O;
    // Only the folder differs between the systems. The shortcut that passes -mce lies in the
    // game's own folder in both cases, so its path is fixed here.
    auto mediaCenter = [](const std::string& folder) {
        return std::vector<Entry>{
            {MC, "Directory " + folder},
            {MC, "Shortcut R\\Games\\Veldrun\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe -mce"},
            {MC, "File " + folder + "\\Veldrun.mcl (%u bytes)"},
            {MC, "File " + folder + "\\Veldrun.jpg (%u bytes)"},
        };
    };
    const std::string kVistaMc = "R\\Machine\\AppData\\Media Center Programs";
    const std::string kXpMc = "R\\Machine\\StartMenu\\Programs\\Accessories\\Media Center\\Media Center Programs";
    // The user's two values lie below Software\Classes, not at the path the machine uses, so the
    // user rows cannot be made by just swapping the root key.
    const std::vector<Entry> kUpgrade = {
        {M, "RegString HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\GUID "
            "[GDFBinaryPath] = R\\Games\\Veldrun\\Qv.exe"},
        {M, "RegString HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\GUID "
            "[GameInstallPath] = R\\Games\\Veldrun"},
        {U, "RegString HKCU\\Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
            "GamesToFindOnWindowsUpgrade\\GUID [GDFBinaryPath] = R\\Games\\Veldrun\\Qv.exe"},
        {U, "RegString HKCU\\Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
            "GamesToFindOnWindowsUpgrade\\GUID [GameInstallPath] = R\\Games\\Veldrun"},
    };
    const std::vector<Entry> kExplorerM = {{GM, "GameExplorer R\\Games\\Veldrun\\Qv.exe"}};
    const std::vector<Entry> kExplorerU = {{GU, "GameExplorer R\\Games\\Veldrun\\Qv.exe"}};
    // All four combinations of the two switches. The GameExplorer rows appear only from 6.0 on and
    // the upgrade rows only before it, while the task folders appear in every case. Media Center
    // rows come after the tasks and before the upgrade rows.
    struct Case {
        const char* what;
        bool beforeVista, mediaCenter;
        std::vector<Entry> expected;
    } cases[] = {
        {"from 6.0, no Media Center", false, false,
         Join({kExplorerM, Tasks(GM, "R\\Machine\\AppData"), kExplorerU, Tasks(GU, "R\\AppData")})},
        {"from 6.0 with a Media Center", false, true,
         Join({kExplorerM, Tasks(GM, "R\\Machine\\AppData"), kExplorerU, Tasks(GU, "R\\AppData"),
               mediaCenter(kVistaMc)})},
        {"before 6.0: no removal action, the upgrade registration", true, false,
         Join({Tasks(GM, "R\\Machine\\AppData"), Tasks(GU, "R\\AppData"), kUpgrade})},
        {"before 6.0 with a Media Center", true, true,
         Join({Tasks(GM, "R\\Machine\\AppData"), Tasks(GU, "R\\AppData"), mediaCenter(kXpMc), kUpgrade})},
    };
    for (const Case& c : cases) {
        // Set on every pass, also to false, because the setting is global and would otherwise
        // carry over from the case before.
        InstallSetMediaCenterForTests(c.mediaCenter);
        InstallActionList list;
        InstallBuildGameExplorerActions(&list, m_program.c_str(), c.beforeVista);
        std::vector<Entry> got = Describe(list);
        // The sizes of the two Media Center files are checked where they are written.
        for (Entry& e : got)
            if (e.what.rfind("File ", 0) == 0)
                e.what = e.what.substr(0, e.what.find(" (")) + " (%u bytes)";
        // By now a row such as "File F\Veldrun.mcl (700 bytes)" has been cut at " (" and ends in
        // "(%u bytes)", so both sides agree whatever the real size. The case's text is printed on
        // failure, as the loop shares one check.
        EXPECT_EQ(c.expected, got) << c.what;
    }
}

// The older family has no per-user shortcut rows; its two rows are all-users ones.
TEST_F(InActionsTest, OlderFamilyUsesItsTwoShortcutRows) {
    InstallSetSystemForTests(INSTALL_SYSTEM_OLDER_FAMILY);
    std::vector<Entry> got = Build("image");
    // Cuts off the 8 rows of kHead at the front and the 6 uninstall registry rows at the back,
    // leaving only the shortcut rows. If either group gains or loses a row, these two numbers must
    // follow.
    std::vector<Entry> shortcuts(got.begin() + 8, got.end() - 6);
    // The flags say machine, yet the folders are those that the user rows have in kShortcuts:
    // "R\Applications", not "R\Machine\Applications".
    const std::vector<Entry> expected = {
        {M | O, "DirectoryKeep R\\Applications\\Veldrun"},
        {M | O, "Shortcut R\\Applications\\Veldrun\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
        {M | O, "Url R\\Applications\\Veldrun\\Veldrun Website.url -> https://www.veldrun.example/"},
        {M | O, "Url R\\Applications\\Veldrun\\Veldrun Support.url -> https://support.veldrun.example/"},
        {M | O | N, "DirectoryKeep R\\Desktop"},
        {M | O | N, "Shortcut R\\Desktop\\Veldrun.desktop -> R\\Games\\Veldrun\\Qv.exe"},
    };
    EXPECT_EQ(expected, shortcuts);
}

// ---- the lists applied ------------------------------------------------------------------------------

TEST_F(InActionsTest, MediaCenterEntryRunsTheShortcutAndShowsThePicture) {
    InstallSetMediaCenterForTests(true);
    // The Game Explorer list has no action that makes the game's folder, but it writes a shortcut
    // into it, so the folder is made here first.
    ASSERT_TRUE(std::filesystem::create_directories(TestTempDir() + "/Games/Veldrun"));
    InstallActionList list;
    InstallBuildGameExplorerActions(&list, m_program.c_str(), false);
    ASSERT_TRUE(InstallApplyActions(&list));

    std::string folder = TestTempDir() + "/Machine/AppData/Media Center Programs";
    std::string text;
    ASSERT_TRUE(TestReadFile(folder + "/Veldrun.mcl", &text));
    // The file must hold the path in the form the install code writes, so the expected text goes
    // through the same conversions, while the disk checks use the plain path.
    std::string shortcut = Utf8(Wide(TestTempDir() + "/Games/Veldrun/Veldrun.desktop").c_str());
    // Compared as a whole, so tabs, spaces and the CR LF line ends count as well. The Run line
    // names the shortcut and not the program, so the -mce argument has to come from the shortcut,
    // which is checked next.
    EXPECT_EQ(
        "<application\r\n\tTitle = \"Veldrun\"\r\n\tID = \"\"\r\n\tRun = \"" + shortcut +
            "\"\r\n\tBGColor = \"RGB(0,0,0)\" \r\n\tName = \"Veldrun\"\r\n\tCompanyName = \"Tolhaven\"\r\n"
            "\tStartImage = \"Veldrun.jpg\" \r\n\tThumbnailImage = \"Veldrun.jpg\" \r\n\tSharedViewport = \"\"\r\n"
            "\tNowPlayingDirective = \"\"\r\n>\r\n    <capabilitiesRequired\r\n        directX=\"True\"\r\n"
            "        audio=\"False\"\r\n        video=\"False\"\r\n        intensiveRendering=\"True\"\r\n"
            "        console=\"False\"\r\n    />\r\n</application>\r\n",
        text);
    std::string shortcutText;
    ASSERT_TRUE(TestReadFile(TestTempDir() + "/Games/Veldrun/Veldrun.desktop", &shortcutText));
    // The line end is part of the search: -mce must be the last thing on its line, with nothing
    // appended after it.
    EXPECT_NE(std::string::npos, shortcutText.find(" -mce\n")) << shortcutText;

    std::string picture;
    ASSERT_TRUE(TestReadFile(folder + "/Veldrun.jpg", &picture));
    unsigned bytes = 0;
    const void* image = InstallGetMediaCenterImage(&bytes);
    // The length is given explicitly because the picture is binary and may contain zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(std::string((const char*)image, bytes), picture);
    // Stops the test before size() - 2 is computed on a file too short for it, where the unsigned
    // result would wrap. More than 4 bytes also keeps the start and end marks from overlapping.
    ASSERT_GT(picture.size(), 4u);
    EXPECT_EQ("\xff\xd8", picture.substr(0, 2));                  // a JPEG start
    EXPECT_EQ("\xff\xd9", picture.substr(picture.size() - 2, 2)); // and its end
}

// Undoing the entry removes its own folder and files, not the system's folders above.
TEST_F(InActionsTest, MediaCenterUndoRemovesOnlyItsOwnFolder) {
    InstallSetMediaCenterForTests(true);
    ASSERT_TRUE(std::filesystem::create_directories(TestTempDir() + "/Games/Veldrun"));
    const std::string accessories = TestTempDir() + "/Machine/StartMenu/Programs/Accessories/Media Center";
    InstallActionList list;
    // The true selects the layout before 6.0, where the Media Center folder lies below the Start
    // menu; accessories is the folder just above it.
    InstallBuildGameExplorerActions(&list, m_program.c_str(), true);
    ASSERT_TRUE(InstallApplyActions(&list));
    // Shows that the entry was really written; without it, the checks for removal below would also
    // pass if nothing had been installed.
    ASSERT_TRUE(TestFileExists(accessories + "/Media Center Programs/Veldrun.mcl"));
    InstallBuildGameExplorerActions(&list, m_program.c_str(), true);
    // Undo is given the last action and the machine flag, which each Media Center row carries.
    InstallUndoActions(&list, list.Tail(), INSTALL_ACTION_MACHINE);
    EXPECT_FALSE(IsDir(accessories + "/Media Center Programs"));
    EXPECT_TRUE(IsDir(accessories));
    // This shortcut lies in the game's folder, outside the Media Center one, so the removal of
    // that folder does not prove that it is gone.
    EXPECT_FALSE(TestFileExists(TestTempDir() + "/Games/Veldrun/Veldrun.desktop"));
}

// A long game name cannot overrun the description: it is cut at its 1,024 bytes.
TEST_F(InActionsTest, MediaCenterDescriptionIsBounded) {
    std::string longName(150, 'n');
    // A copy of the test strings in which only entry 0, the game name, is replaced; the other
    // texts stay as the fixture set them.
    const char* strings[INSTALL_STRINGS];
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i)
        strings[i] = kStrings[i];
    strings[0] = longName.c_str();
    InStrSetStrings(strings);
    InstallSetMediaCenterForTests(true);
    InstallActionList list;
    InstallBuildGameExplorerActions(&list, m_program.c_str(), false);
    std::vector<Entry> got = Describe(list);
    // Without this flag the test would pass when the list has no .mcl row, because the loop would
    // then check nothing.
    bool seen = false;
    for (const Entry& e : got)
        if (e.what.find(".mcl (") != std::string::npos) {
            seen = true;
            // 1023 is the 1,024-byte limit less the terminating null. The exact number shows that
            // the text was really cut, and not just that it happened to fit.
            EXPECT_NE(std::string::npos, e.what.find("(1023 bytes)")) << e.what;
        }
    EXPECT_TRUE(seen);
}

// Goes through a game's life in order: install, Game Explorer registration, files left by play,
// uninstall. The ASSERTs before the uninstall confirm that things exist, so that the later checks
// for their absence mean something.
TEST_F(InActionsTest, UninstallRemovesGameExplorerTasksButKeepsShortcutFolders) {
    const std::string root = TestTempDir();
    // The game's folder, not the executable; m_program is the full path of the file in it.
    const std::string program = root + "/Games/Veldrun";
    {
        InstallActionList list;
        // The image is given, so this is the update list, which has no Game Explorer rows. That is
        // why the task folders need a separate list below.
        InstallBuildActions(&list, m_program.c_str(), m_program.c_str(), "image", 5);
        ASSERT_TRUE(InstallApplyActions(&list));
    }
    OsPatchUnlock();
    // Desktop shortcuts are announced to the shell (the machine's came last).
    EXPECT_EQ(root + "/Machine/Desktop", PlatShellGetLastNotifiedFolder());
    const std::string menu = root + "/Machine/Applications/Veldrun";
    ASSERT_TRUE(TestFileExists(menu + "/Veldrun.desktop"));
    ASSERT_TRUE(TestFileExists(menu + "/Veldrun Website.url"));
    ASSERT_TRUE(TestFileExists(root + "/Machine/Desktop/Veldrun.desktop"));
    // Whatever registered the game made its task folders; the program left data behind.
    {
        InstallActionList list;
        InstallBuildGameExplorerActions(&list, m_program.c_str(), false);
        ASSERT_TRUE(InstallApplyActions(&list));
    }
    const std::string explorer = root + "/Machine/AppData/Microsoft/Windows/GameExplorer";
    ASSERT_TRUE(TestFileExists(explorer + "/" + kGuidText + "/PlayTasks/0/Play.desktop"));
    // Qv.dat and Qv.tmp are deleted by name, the two logs by the *.log pattern; crash.log shows
    // that the pattern is not tied to the program's name. Any of them left behind would keep the
    // folder and fail the check on it below.
    for (const char* leftover : {"/Qv.dat", "/Qv.tmp", "/Qv.log", "/crash.log"})
        ASSERT_TRUE(TestWriteFile(program + leftover, "x"));

    InstallUninstall(); // builds the program's own list: no list was registered

    // The list names only the deeper task folders, such as GUID\PlayTasks\0, so this also checks
    // that the emptied folders above them are removed, up to and including the GUID folder.
    EXPECT_FALSE(IsDir(explorer + "/" + kGuidText));
    EXPECT_TRUE(IsDir(explorer)); // shared with other games
    // The shortcut folders are DirectoryKeep rows, so they stay even when empty, while the files
    // inside them go.
    EXPECT_TRUE(IsDir(menu));
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun.desktop"));
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun Website.url"));
    EXPECT_FALSE(TestFileExists(menu + "/Veldrun Support.url"));
    EXPECT_TRUE(IsDir(root + "/Machine/Desktop"));
    EXPECT_FALSE(TestFileExists(root + "/Machine/Desktop/Veldrun.desktop"));
    EXPECT_FALSE(IsDir(program)); // its data, image and folder are gone
    // The removal stops at the game's own folder; the one above it may hold other games.
    EXPECT_TRUE(IsDir(root + "/Games"));
    EXPECT_FALSE(HasKey(OS_HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veldrun"));
    // The company key itself must be gone, not only the Veldrun key below it. Both registry checks
    // look at the machine root; the user's root is not checked here.
    EXPECT_FALSE(HasKey(OS_HKEY_LOCAL_MACHINE, u"Software\\Tolhaven"));
}

} // namespace InActionsTestLocal
