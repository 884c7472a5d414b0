// InActions: the action list of the program's install and uninstall. See InActions.h.
#include "Base/Os/Posix/Install/InActions.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Install/InFolder.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cstdio>

namespace {

// Builds the ordered action list that installing applies and uninstalling undoes.
// InstallBuildActions fills the list and, when there is no image, calls
// InstallBuildGameExplorerActions, which in turn adds the Media Center entry. Tables supply the
// system folders, and small helpers append the actions that belong together in the order they
// depend on. s_system picks the shortcut table and the branch for systems before 6.0, and
// s_mediaCenter switches its entry on, so both must be set before a list is built.
int s_system = INSTALL_SYSTEM_NT6;
bool s_mediaCenter;

constexpr char16_t kCompanyKey[] = u"Software\\Tolhaven\\";
// Ends in a backslash, so the product name is appended directly; the two upgrade keys below have
// none and are joined to the GUID with one.
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kUpgradeKeyMachine[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";
constexpr char16_t kUpgradeKeyUser[] =
    u"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";

constexpr uint32_t kMachine = INSTALL_ACTION_MACHINE;
constexpr uint32_t kUser = INSTALL_ACTION_USER;
constexpr uint32_t kOptional = INSTALL_ACTION_OPTIONAL;
constexpr uint32_t kNotify = INSTALL_ACTION_NOTIFY;

// Shortcut folder options.
constexpr uint32_t kAddLinks = 1;   // the two web links beside the shortcut
constexpr uint32_t kGameSubDir = 2; // a sub-folder named after the game

// One row yields a kept folder and a shortcut to the game in it, plus whatever the options add.
// The flags go unchanged into each action made from the row.
struct ShortcutFolder {
    int csidl;
    uint32_t flags;
    uint32_t options;
};

// Two machine and user pairs: the start menu, then the desktop. Both rows of a pair are appended,
// and nothing here chooses between them. The desktop rows have no options, so their shortcut lies
// directly on the desktop without a sub-folder or web links.
const ShortcutFolder kNtFolders[] = {
    {INSTALL_CSIDL_COMMON_PROGRAMS | INSTALL_CSIDL_FLAG_CREATE, kMachine | kOptional, kAddLinks | kGameSubDir},
    {INSTALL_CSIDL_PROGRAMS | INSTALL_CSIDL_FLAG_CREATE, kUser | kOptional, kAddLinks | kGameSubDir},
    {INSTALL_CSIDL_COMMON_DESKTOPDIRECTORY | INSTALL_CSIDL_FLAG_CREATE, kMachine | kOptional | kNotify, 0},
    {INSTALL_CSIDL_DESKTOPDIRECTORY | INSTALL_CSIDL_FLAG_CREATE, kUser | kOptional | kNotify, 0},
};
// This family has no per-user folders, so both rows carry the machine flag.
const ShortcutFolder kOlderFolders[] = {
    {INSTALL_CSIDL_PROGRAMS, kMachine | kOptional, kAddLinks | kGameSubDir},
    {INSTALL_CSIDL_DESKTOPDIRECTORY, kMachine | kOptional | kNotify, 0},
};

struct GameExplorerRoot {
    int csidl;
    uint32_t flags;
};
const GameExplorerRoot kGameExplorerRoots[] = {
    {INSTALL_CSIDL_COMMON_APPDATA | INSTALL_CSIDL_FLAG_CREATE, kMachine | kOptional | kNotify},
    {INSTALL_CSIDL_LOCAL_APPDATA | INSTALL_CSIDL_FLAG_CREATE, kUser | kOptional | kNotify},
};

// Takes five strings in this order: title, shortcut path, name, start image, thumbnail. The
// snprintf in AppendMediaCenter must pass them in the same order, with the shortcut second and the
// game's name in the other four places.
const char kMediaCenterFormat[] = "<application\r\n"
                                  "\tTitle = \"%s\"\r\n"
                                  "\tID = \"\"\r\n"
                                  "\tRun = \"%s\"\r\n"
                                  "\tBGColor = \"RGB(0,0,0)\" \r\n"
                                  "\tName = \"%s\"\r\n"
                                  "\tCompanyName = \"Tolhaven\"\r\n"
                                  "\tStartImage = \"%s.jpg\" \r\n"
                                  "\tThumbnailImage = \"%s.jpg\" \r\n"
                                  "\tSharedViewport = \"\"\r\n"
                                  "\tNowPlayingDirective = \"\"\r\n"
                                  ">\r\n"
                                  "    <capabilitiesRequired\r\n"
                                  "        directX=\"True\"\r\n"
                                  "        audio=\"False\"\r\n"
                                  "        video=\"False\"\r\n"
                                  "        intensiveRendering=\"True\"\r\n"
                                  "        console=\"False\"\r\n"
                                  "    />\r\n"
                                  "</application>\r\n";

// The GUID in its braced text form: the first three fields as little-endian numbers,
// the last eight bytes in order, upper-case hexadecimal.
void GuidString(char16_t* dst, unsigned chars, const uint8_t* g) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow
    // a signed int. Example: the bytes 78 56 34 12 give 12345678.
    uint32_t d1 = (uint32_t)g[0] | (uint32_t)g[1] << 8 | (uint32_t)g[2] << 16 | (uint32_t)g[3] << 24;
    unsigned d2 = (unsigned)(g[4] | g[5] << 8);
    unsigned d3 = (unsigned)(g[6] | g[7] << 8);
    // The text is 38 characters long, so dst needs at least 39 with the terminator.
    StrPrintf(dst, chars, u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, g[8], g[9], g[10], g[11],
              g[12], g[13], g[14], g[15]);
}

// Writes the same value under both registry roots, each action marked with its own scope, so that
// machine and user installs get equal entries.
void AppendRegPair(InstallActionList* list, const char16_t* key, const char16_t* value, const char16_t* string) {
    list->Append(new InstallActionRegString(kMachine, OS_HKEY_LOCAL_MACHINE, key, value, string));
    list->Append(new InstallActionRegString(kUser, OS_HKEY_CURRENT_USER, key, value, string));
}

// The folder comes before its shortcut: applied in order, the folder exists when the shortcut is
// made, and undone latest first, the shortcut is gone before the folder is removed. base is the
// folder where that removal stops, and it stays.
void AppendTask(InstallActionList* list, uint32_t flags, const char16_t* folder, const char16_t* base,
                const char16_t* name, const char16_t* target) {
    list->Append(new InstallActionDirectory(flags, folder, base));
    list->Append(new InstallActionShortcut(flags, folder, name, target, u""));
}

void AppendMediaCenter(InstallActionList* list, const char16_t* programPath, bool beforeVista) {
    char16_t root[MAX_PATH], folder[MAX_PATH];
    int csidl =
        (beforeVista ? INSTALL_CSIDL_COMMON_STARTMENU : INSTALL_CSIDL_COMMON_APPDATA) | INSTALL_CSIDL_FLAG_CREATE;
    // Without the system folder there is no place for the entry, so the list simply gets no Media
    // Center actions.
    if (!InstallGetFolderPath(csidl, MAX_PATH, root))
        return;
    StrPrintf(folder, MAX_PATH,
              beforeVista ? u"%s\\Programs\\Accessories\\Media Center\\Media Center Programs"
                          : u"%s\\Media Center Programs",
              root);
    const uint32_t flags = kMachine | kOptional;
    const char16_t* game = IInStrGetLocalizedGameName();
    char16_t programFolder[MAX_PATH], shortcut[MAX_PATH], path[MAX_PATH];
    InFolderOf(programFolder, programPath);
    // Only the entry's own folder goes again; the folders above it are the system's.
    list->Append(new InstallActionDirectory(flags, folder, nullptr));
    // This shortcut lies beside the program, not in the Media Center folder; only the description
    // and the picture go there.
    list->Append(new InstallActionShortcut(flags, programFolder, game, programPath, u"-mce"));

    // The entry runs the shortcut just made (the name the shortcut action gives it).
    StrPrintf(shortcut, MAX_PATH, u"%s\\%s.desktop", programFolder, game);
    // The narrow buffers leave room for up to four bytes for each UTF-16 unit.
    char narrowGame[4 * MAX_PATH], narrowShortcut[4 * MAX_PATH], description[1024];
    OsStrToNarrow(narrowGame, game, sizeof(narrowGame));
    OsStrToNarrow(narrowShortcut, shortcut, sizeof(narrowShortcut));
    int n = snprintf(description, sizeof(description), kMediaCenterFormat, narrowGame, narrowShortcut, narrowGame,
                     narrowGame, narrowGame);
    // snprintf returns the length it wanted to write, not what fitted. A result of 1500 is
    // therefore cut to 1023, the characters really in the buffer, and an error counts as 0 bytes.
    unsigned bytes = n < 0 ? 0 : (unsigned)n < sizeof(description) ? (unsigned)n : (unsigned)sizeof(description) - 1;
    StrPrintf(path, MAX_PATH, u"%s\\%s.mcl", folder, game);
    list->Append(new InstallActionFile(flags, path, description, bytes));

    unsigned imageBytes = 0;
    const void* image = InstallGetMediaCenterImage(&imageBytes);
    // The picture must be named after the game and lie beside the description, because the
    // description refers to it as the game's name with .jpg and no folder.
    StrPrintf(path, MAX_PATH, u"%s\\%s.jpg", folder, game);
    list->Append(new InstallActionFile(flags, path, image, imageBytes));
}

} // namespace

// Handles both roots, then the Media Center once, then the upgrade registration. The system age
// comes in as a parameter and s_system is not read here, so a caller can ask for either form.
void InstallBuildGameExplorerActions(InstallActionList* list, const char16_t* programPath, bool beforeVista) {
    ASSERT(list && programPath);
    if (!list || !programPath)
        return;
    char16_t guid[40];
    GuidString(guid, 40, InstallGetGameExplorerGuid());
    char16_t name9[MAX_PATH], name10[MAX_PATH], url11[MAX_PATH], url12[MAX_PATH];
    // The texts belong together in pairs: 9 names the link whose address is 11, and 10 names the
    // one for 12. InstallBuildActions uses the same pairs for its web links.
    InStrGetWide(9, MAX_PATH, name9);
    InStrGetWide(10, MAX_PATH, name10);
    InStrGetWide(11, MAX_PATH, url11);
    InStrGetWide(12, MAX_PATH, url12);

    for (const GameExplorerRoot& root : kGameExplorerRoots) {
        char16_t folder[MAX_PATH];
        // A root whose folder can't be found is skipped alone; the other one still gets its
        // actions.
        if (!InstallGetFolderPath(root.csidl, MAX_PATH, folder))
            continue;
        // The task folders go up to the game's own entry; the shared folder above it
        // holds the other games.
        char16_t shared[MAX_PATH], entry[MAX_PATH], tasks[MAX_PATH];
        StrPrintf(shared, MAX_PATH, u"%s\\Microsoft\\Windows\\GameExplorer", folder);
        // The entry is the shared folder plus the braced GUID, and the task folders hang below it,
        // for example ...\GameExplorer\{GUID}\PlayTasks\0. Passing shared as the base lets the
        // removal take the entry itself but not its parent.
        StrPrintf(entry, MAX_PATH, u"%s\\%s", shared, guid);
        if (!beforeVista)
            list->Append(new InstallActionGameExplorer(root.flags, InstallGetGameExplorerGuid(), programPath));
        StrPrintf(tasks, MAX_PATH, u"%s\\PlayTasks\\0", entry);
        AppendTask(list, root.flags, tasks, shared, u"Play", programPath);
        StrPrintf(tasks, MAX_PATH, u"%s\\SupportTasks\\0", entry);
        AppendTask(list, root.flags, tasks, shared, name9, url11);
        StrPrintf(tasks, MAX_PATH, u"%s\\SupportTasks\\1", entry);
        AppendTask(list, root.flags, tasks, shared, name10, url12);
    }

    if (s_mediaCenter)
        AppendMediaCenter(list, programPath, beforeVista);

    // Before 6.0 the Game Explorer action above is left out, and these values are registered
    // instead: program path and folder, in a key named by the GUID, once per registry root.
    if (beforeVista) {
        char16_t programFolder[MAX_PATH], key[MAX_PATH];
        InFolderOf(programFolder, programPath);
        StrPrintf(key, MAX_PATH, u"%s\\%s", kUpgradeKeyMachine, guid);
        list->Append(new InstallActionRegString(kMachine, OS_HKEY_LOCAL_MACHINE, key, u"GDFBinaryPath", programPath));
        list->Append(
            new InstallActionRegString(kMachine, OS_HKEY_LOCAL_MACHINE, key, u"GameInstallPath", programFolder));
        StrPrintf(key, MAX_PATH, u"%s\\%s", kUpgradeKeyUser, guid);
        list->Append(new InstallActionRegString(kUser, OS_HKEY_CURRENT_USER, key, u"GDFBinaryPath", programPath));
        list->Append(new InstallActionRegString(kUser, OS_HKEY_CURRENT_USER, key, u"GameInstallPath", programFolder));
    }
}

void InstallBuildActions(InstallActionList* list, const char16_t* programPath, const char16_t* imagePath,
                         const void* image, unsigned imageBytes) {
    ASSERT(list && programPath);
    if (!list || !programPath)
        return;
    const char16_t* game = IInStrGetLocalizedGameName();
    char16_t folder[MAX_PATH];
    InFolderOf(folder, programPath);

    // The program folder comes first because the image is written after it, and undoing latest
    // first makes it the last thing to go.
    list->Append(new InstallActionDirectory(0, folder, nullptr));
    // Only the image goes to imagePath. The registry values and shortcuts below keep naming
    // programPath, so an image can be written under another name without changing them.
    list->Append(new InstallActionProgram(0, image, imageBytes, imagePath ? imagePath : programPath));
    AppendRegPair(list, kCompanyKey, u"", u"");
    AppendRegPair(list, InstallGetRegistryFolder(), u"Path", programPath);
    char16_t running[MAX_PATH];
    // "Src" records the program file that is running now, which may differ from programPath.
    PathGetProgramFile(running, MAX_PATH);
    AppendRegPair(list, InstallGetRegistryFolder(), u"Src", running);

    if (!imageBytes)
        InstallBuildGameExplorerActions(list, programPath, s_system < INSTALL_SYSTEM_NT6);

    char16_t name9[MAX_PATH], name10[MAX_PATH];
    InStrGetWide(9, MAX_PATH, name9);
    InStrGetWide(10, MAX_PATH, name10);
    // Only the oldest family uses the short table; INSTALL_SYSTEM_NT5 shares the four rows with
    // NT6.
    const ShortcutFolder* rows = s_system == INSTALL_SYSTEM_OLDER_FAMILY ? kOlderFolders : kNtFolders;
    unsigned rowCount = s_system == INSTALL_SYSTEM_OLDER_FAMILY ? sizeof(kOlderFolders) / sizeof(kOlderFolders[0])
                                                                : sizeof(kNtFolders) / sizeof(kNtFolders[0]);
    for (unsigned i = 0; i < rowCount; ++i) {
        const ShortcutFolder& row = rows[i];
        char16_t shortcuts[MAX_PATH];
        if (!InstallGetFolderPath(row.csidl, MAX_PATH, shortcuts))
            continue;
        // The sub-folder is joined in place, so the folder, shortcut and link actions below all
        // use the longer path.
        if (row.options & kGameSubDir)
            PathJoin(shortcuts, shortcuts, game, MAX_PATH);
        list->Append(new InstallActionDirectoryKeep(row.flags, shortcuts));
        list->Append(new InstallActionShortcut(row.flags, shortcuts, game, programPath, u""));
        if (row.options & kAddLinks) {
            list->Append(new InstallActionUrl(row.flags, shortcuts, name9, InStrGet(11)));
            list->Append(new InstallActionUrl(row.flags, shortcuts, name10, InStrGet(12)));
        }
    }

    char16_t key[MAX_PATH], uninstall[MAX_PATH];
    // The key is named after the product, while the text shown to the user is the localized game
    // name.
    StrPrintf(key, MAX_PATH, u"%s%s", kUninstallKey, PropGetProductName());
    AppendRegPair(list, key, u"", u"");
    AppendRegPair(list, key, u"DisplayName", game);
    // The quotes keep a path with spaces in one piece, as in "C:\Program Files\Game.exe"
    // -uninstall.
    StrPrintf(uninstall, MAX_PATH, u"\"%s\" -uninstall", programPath);
    AppendRegPair(list, key, u"UninstallString", uninstall);

    // These are appended last so that undoing latest first runs them before the program folder is
    // removed; files still in it would keep it from going. For C:\Games\Game.exe the patterns are
    // C:\Games\Game.dat, C:\Games\Game.tmp and C:\Games\*.log.
    if (!imageBytes) {
        char16_t pattern[MAX_PATH];
        PathSetExt(pattern, programPath, u".dat", MAX_PATH);
        list->Append(new InstallActionDelete(0, pattern));
        PathSetExt(pattern, programPath, u".tmp", MAX_PATH);
        list->Append(new InstallActionDelete(0, pattern));
        StrPrintf(pattern, MAX_PATH, u"%s\\*.log", folder);
        list->Append(new InstallActionDelete(0, pattern));
    }
}

int InstallGetSystem() {
    return s_system;
}

// The value stays until it is set again, so a test has to put NT6 back. It also changes the free
// space that InFolderValidate asks for.
void InstallSetSystemForTests(int system) {
    s_system = system;
}

void InstallSetMediaCenterForTests(bool present) {
    s_mediaCenter = present;
}
