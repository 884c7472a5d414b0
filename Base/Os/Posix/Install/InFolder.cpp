// InFolder: the default install folder, the folder probe, the validation with its
// messages and the folder chooser. See InFolder.h.
#include "Base/Os/Posix/Install/InFolder.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Install/InActions.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/Install/InString.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Os/Posix/OsWindow.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/PlatDialog.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Finds, checks and lets the user choose the folder to install in. InFolderProbe does the central
// work: it makes the folder, writes a test file and reports the outermost folder it had to create,
// which InFolderRemoveCreated then uses to undo that. InFolderTryDefault and InFolderValidate both
// run this pair, the first silently for default folders, the second with a message box. The folder
// dialog shows a platform form in a loop, keeps its tree in m_nodes, and returns a path only after
// InFolderValidate has accepted it.
constexpr unsigned kPosixMax = 4096;
// Decimal megabytes: the required 3600 stand for 3,600,000,000 bytes.
constexpr uint64_t kBytesPerMB = 1000000;
constexpr unsigned kRequiredMB = 3600;
constexpr unsigned kRequiredMBOlderFamily = 2000;
constexpr char16_t kProbeFile[] = u"_temp$.dat";

// Empty means that the real program file is used.
char16_t s_programFileForTests[MAX_PATH];

// ---- paths -----------------------------------------------------------------------------------
bool IsSeparator(char16_t ch) {
    return ch == '\\' || ch == '/';
}

void StripTrailingSeparators(char16_t* path) {
    unsigned n = StrLen(path);
    while (n > 3 && IsSeparator(path[n - 1]))
        path[--n] = 0;
}

bool Exists(const char16_t* path) {
    return OsGetFileAttributes(path) != OS_INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const char16_t* path) {
    uint32_t attributes = OsGetFileAttributes(path);
    // The failure value is not a set of flags, so it is ruled out before the directory bit is
    // tested.
    return attributes != OS_INVALID_FILE_ATTRIBUTES && (attributes & OS_FILE_ATTRIBUTE_DIRECTORY);
}

// True when path is folder or lies inside it (without ASCII case, as paths compare).
bool IsAtOrInside(const char16_t* path, const char16_t* folder) {
    unsigned n = StrLen(folder);
    if (!n || StrCmpI(path, folder, n) != 0)
        return false;
    return !path[n] || IsSeparator(path[n]) || IsSeparator(folder[n - 1]);
}

void ProgramFile(char16_t* dst) {
    if (s_programFileForTests[0])
        StrCopy(dst, s_programFileForTests, MAX_PATH);
    else
        PathGetProgramFile(dst, MAX_PATH);
}

// ---- messages --------------------------------------------------------------------------------
// The free-space text is a translated string with two numbers. It is formatted only
// when it asks for nothing but numbers, so a faulty translation cannot read
// arguments that are not there.
bool IsNumbersFormat(const char* format, unsigned maxNumbers) {
    // Accepts plain %u, %d and %i with flags and a width, and %% as a literal. "%u of %5d" passes
    // with two numbers, while "%s", "%lu" or a third number fails. Fewer numbers than maxNumbers
    // are accepted too.
    unsigned numbers = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '0' || *p == ' ' || *p == '+')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        // This also catches a lone % at the end of the text: p is then on the terminator, and
        // returning here keeps the loop from stepping past it.
        if (*p != 'u' && *p != 'd' && *p != 'i')
            return false;
        if (++numbers > maxNumbers)
            return false;
    }
    return true;
}

void FormatFreeSpace(char* dst, unsigned bytes, unsigned required, unsigned available) {
    const char* format = InStrGet(13);
    if (IsNumbersFormat(format, 2)) {
        StrPrintfAnsi(dst, bytes, format, required, available);
        return;
    }
    LogMsgAnsi(LOG_ERROR, "InFolder: the free-space text is not a text with two numbers");
    // The refused text is passed as an argument and not as the format, so its percent signs are
    // printed as they are. The numbers follow it in brackets.
    StrPrintfAnsi(dst, bytes, "%s (%u MB, %u MB)", format, required, available);
}

void ShowMessage(uint32_t owner, const char* text) {
    // The box would sit over the owner; the stand-in boxes have no owner.
    if (!owner)
        owner = OsWindowGetLastCreated();
    (void)owner;
    PlatDialogMessageBox(InStrGet(4), text, PLAT_MB_OK);
}

// ---- the folder tree -------------------------------------------------------------------------
struct FolderNode {
    // The folder in the program's own path form; it is turned back into a POSIX path when the
    // folder is read.
    char16_t path[MAX_PATH];
    char text[4 * MAX_PATH]; // UTF-8
    unsigned depth;
    unsigned firstChild; // children are contiguous once loaded
    unsigned childCount;
    // Set once the folder has been read, even if that failed or found nothing, so each folder is
    // read only once per dialog.
    bool loaded;
    bool expanded;
    // Starts as a quick look for one shown child and is corrected to false if the full read finds
    // none.
    bool hasChildren;
};

// A directory entry shown in the tree: not hidden, a real directory (no link).
bool IsShownEntry(const char* folder, const char* name, char* childPath, unsigned childBytes) {
    if (name[0] == '.')
        return false;
    // The separator is added only when folder doesn't end in one: "/" gives "/home", "/srv" gives
    // "/srv/home". folder must not be empty, as its last character is read.
    int n = snprintf(childPath, childBytes, "%s%s%s", folder, folder[strlen(folder) - 1] == '/' ? "" : "/", name);
    if (n <= 0 || (unsigned)n >= childBytes)
        return false;
    struct stat st;
    // lstat looks at the link itself, so a link to a folder is not a directory here and can't lead
    // the tree back into one of its own parents.
    return lstat(childPath, &st) == 0 && S_ISDIR(st.st_mode);
}

// Stops at the first match, since only the expand mark depends on it. A folder that can't be
// opened counts as having no children.
bool HasShownChild(const char* posix) {
    DIR* dir = opendir(posix);
    if (!dir)
        return false;
    bool found = false;
    char child[kPosixMax];
    while (!found) {
        struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        found = IsShownEntry(posix, entry->d_name, child, sizeof(child));
    }
    closedir(dir);
    return found;
}

int CompareNames(const void* a, const void* b) {
    const char* x = *(const char* const*)a;
    const char* y = *(const char* const*)b;
    int order = strcasecmp(x, y);
    // Names that differ only in case are ordered by their bytes, because qsort gives equal
    // elements no fixed order.
    return order ? order : strcmp(x, y);
}

// Returns false, with the node not to be used, when the POSIX path has no form that fits in
// MAX_PATH; callers then leave the folder out.
bool MakeNode(FolderNode* node, const char* posix, const char* text, unsigned depth) {
    MemZero(node, sizeof(*node));
    if (!OsPathFromPosix(posix, node->path, MAX_PATH))
        return false;
    StrCopyAnsi(node->text, text, sizeof(node->text));
    node->depth = depth;
    node->hasChildren = HasShownChild(posix);
    return true;
}

// Runs the chooser as a loop of form views. m_nodes holds the folders read so far and only grows,
// so a node's index stays valid while its address may not. m_rows and m_rowNodes are the visible
// part of the tree, rebuilt for each view, with the same index in both for the same row.
// m_selectedNode is a node index, or -1 for none.
class CFolderDialog {
public:
    explicit CFolderDialog(const char16_t* initialPath);
    ~CFolderDialog();
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    int Run(unsigned chars, char16_t* path);

private:
    void Expand(unsigned node);
    void Select(unsigned node);
    void BuildRows();
    void AddRows(unsigned node);
    bool Confirm(unsigned chars, char16_t* path);

    char16_t m_initialPath[MAX_PATH];
    char16_t m_edit[MAX_PATH];
    char m_editText[4 * MAX_PATH];
    TArray<FolderNode> m_nodes;
    TArray<PlatFormRow> m_rows;
    TArray<unsigned> m_rowNodes;
    int m_selectedNode = -1;
};

CFolderDialog::CFolderDialog(const char16_t* initialPath) {
    StrCopy(m_initialPath, initialPath ? initialPath : u"", MAX_PATH);
    StrCopy(m_edit, m_initialPath, MAX_PATH);
    char root[kPosixMax];
    if (!OsPathGetMachineRoot(root, sizeof(root)))
        StrCopyAnsi(root, "/", sizeof(root));
    FolderNode node;
    // If the root can't be made into a node, the tree stays empty and the dialog still works
    // through its edit field.
    if (MakeNode(&node, root, "", 0)) {
        StrToUtf8(node.text, node.path, sizeof(node.text));
        ArrayAdd(&m_nodes, node);
    }
}

CFolderDialog::~CFolderDialog() = default;

// Reads a folder's children the first time and afterwards only sets the flag, so folders created
// later don't appear in a level already read.
void CFolderDialog::Expand(unsigned index) {
    if (!m_nodes[index].loaded) {
        m_nodes[index].loaded = true;
        char posix[kPosixMax], child[kPosixMax];
        TArray<char*> names;
        // If this fails, names stays empty and posix is not used again below.
        if (OsPathToPosix(m_nodes[index].path, posix, sizeof(posix))) {
            if (DIR* dir = opendir(posix)) {
                while (struct dirent* entry = readdir(dir))
                    if (IsShownEntry(posix, entry->d_name, child, sizeof(child)))
                        ArrayAdd(&names, StrDupAnsi(entry->d_name));
                closedir(dir);
            }
        }
        if (names.Count())
            qsort(names.Data(), names.Count(), sizeof(char*), CompareNames);
        // The children are appended together at the end, which makes them one contiguous range.
        // With only the root loaded, three children get first 1 and count 3; opening one of them
        // next starts its own range at 4.
        unsigned first = m_nodes.Count();
        unsigned depth = m_nodes[index].depth + 1;
        for (char* name : names) {
            FolderNode node;
            // Called again to rebuild the child's full path, as only the names were kept for
            // sorting. A folder that has vanished since then is dropped.
            if (IsShownEntry(posix, name, child, sizeof(child)) && MakeNode(&node, child, name, depth))
                ArrayAdd(&m_nodes, node);
            MemFree(name);
        }
        // ArrayAdd may have moved the nodes: index again.
        m_nodes[index].firstChild = first;
        m_nodes[index].childCount = m_nodes.Count() - first;
        if (!m_nodes[index].childCount)
            m_nodes[index].hasChildren = false;
    }
    // A folder that turned out to have no children stays closed.
    m_nodes[index].expanded = m_nodes[index].hasChildren;
}

void CFolderDialog::Select(unsigned index) {
    m_selectedNode = (int)index;
    const char16_t* game = IInStrGetLocalizedGameName();
    char16_t path[MAX_PATH];
    StrCopy(path, m_nodes[index].path, MAX_PATH);
    StripTrailingSeparators(path);
    if (!path[0]) {
        StrCopy(m_edit, m_initialPath, MAX_PATH); // no folder behind the item
        return;
    }
    // The game gets its own folder below the chosen one, so selecting C:\Games puts C:\Games plus
    // the game's name in the edit field. This replaces what the user typed there.
    PathJoin(m_edit, path, game, MAX_PATH);
}

void CFolderDialog::AddRows(unsigned index) {
    const FolderNode& node = m_nodes[index];
    // The row points at the text inside the node, so it is valid only until m_nodes grows. The
    // rows are rebuilt before each view for that reason.
    PlatFormRow row = {node.text, node.depth, node.hasChildren, node.expanded};
    ArrayAdd(&m_rows, row);
    ArrayAdd(&m_rowNodes, index);
    if (!node.expanded)
        return;
    unsigned first = node.firstChild, count = node.childCount;
    // Children follow their parent directly, which gives the order of the tree on screen. The
    // recursion adds no nodes, so the reference above stays valid.
    for (unsigned i = 0; i < count; ++i)
        AddRows(first + i);
}

void CFolderDialog::BuildRows() {
    ArrayClear(&m_rows);
    ArrayClear(&m_rowNodes);
    if (m_nodes.Count())
        AddRows(0);
}

bool CFolderDialog::Confirm(unsigned chars, char16_t* path) {
    char16_t chosen[MAX_PATH];
    // Works on a copy because InFolderValidate rewrites its argument. When it refuses, it has
    // already shown the message, and the edit field keeps what the user entered.
    StrCopy(chosen, m_edit, MAX_PATH);
    if (!InFolderValidate(0, chars < MAX_PATH ? chars : MAX_PATH, chosen))
        return false;
    StrCopy(path, chosen, chars);
    return true;
}

int CFolderDialog::Run(unsigned chars, char16_t* path) {
    char title[1024], editLabel[1024], treeLabel[1024], ok[256], cancel[256];
    StrCopyAnsi(title, InStrGet(3), sizeof(title));
    StrCopyAnsi(editLabel, InStrGet(1), sizeof(editLabel));
    StrCopyAnsi(treeLabel, InStrGet(2), sizeof(treeLabel));
    StrCopyAnsi(ok, InStrGet(6), sizeof(ok));
    StrCopyAnsi(cancel, InStrGet(7), sizeof(cancel));
    for (;;) {
        BuildRows();
        // The selected node's row changes as folders open and close, so it is looked up for each
        // view. It stays -1 while the node is hidden in a closed folder.
        int selectedRow = -1;
        for (unsigned i = 0; i < m_rowNodes.Count(); ++i)
            if ((int)m_rowNodes[i] == m_selectedNode)
                selectedRow = (int)i;
        StrToUtf8(m_editText, m_edit, sizeof(m_editText));
        PlatFormView view = {title,      editLabel,     treeLabel,      ok,         cancel,
                             m_editText, m_rows.Data(), m_rows.Count(), selectedRow};
        PlatFormAction action;
        PlatDialogFormNext(&view, &action);
        // Guards the lookups in m_rowNodes below against a row that isn't in the current view.
        bool rowValid = action.row < m_rowNodes.Count();
        switch (action.kind) {
            case PLAT_FORM_OK:
                if (Confirm(chars, path))
                    return 1;
                // Leaves only the switch: after a refused folder the form is shown again.
                break;
            case PLAT_FORM_SELECT:
                if (rowValid)
                    Select(m_rowNodes[action.row]);
                break;
            case PLAT_FORM_EXPAND:
                if (rowValid)
                    Expand(m_rowNodes[action.row]);
                break;
            case PLAT_FORM_COLLAPSE:
                // The children stay loaded and keep their own flags, so opening the folder again
                // brings back the same subtree.
                if (rowValid)
                    m_nodes[m_rowNodes[action.row]].expanded = false;
                break;
            case PLAT_FORM_EDIT:
                StrFromUtf8(m_edit, action.text, MAX_PATH);
                break;
            default:
                // Any other action ends the dialog and leaves the caller's path unchanged.
                return 0;
        }
    }
}

} // namespace

// ---- paths ---------------------------------------------------------------------------------------
void InFolderOf(char16_t* dst, const char16_t* path) {
    StrCopy(dst, path, MAX_PATH);
    char16_t* slash = nullptr;
    for (char16_t* p = dst; *p; ++p)
        if (IsSeparator(*p))
            slash = p;
    // A separator within the first three characters belongs to the root and is kept: C:\Games\A
    // gives C:\Games, but C:\Games gives C:\. A root therefore gives itself, which loops going
    // upwards use as their end. A path without a separator is copied unchanged.
    if (slash && slash > dst + 2)
        *slash = 0;
    else if (slash)
        slash[1] = 0;
}

// ---- the probe ---------------------------------------------------------------------------------
uint32_t InFolderProbe(unsigned chars, const char16_t* path, char16_t* full, char16_t* createdTop) {
    ASSERT(full && chars);
    if (!full || !chars)
        return OS_ERROR_INVALID_PARAMETER;
    // Both results are emptied first, so after an early error InFolderRemoveCreated finds nothing
    // to do.
    full[0] = 0;
    if (createdTop)
        createdTop[0] = 0;
    if (!path || !path[0])
        return OS_ERROR_PATH_NOT_FOUND;
    char16_t absolute[MAX_PATH];
    if (!PathFromString(absolute, path, MAX_PATH)) {
        uint32_t error = OsGetLastError();
        // 0 would mean success to the caller, so a failure without a recorded error gets a code of
        // its own.
        return error ? error : OS_ERROR_INVALID_NAME;
    }
    StripTrailingSeparators(absolute);
    if (StrLen(absolute) + 1 > chars)
        return OS_ERROR_FILENAME_EXCED_RANGE;
    StrCopy(full, absolute, chars);

    // The outermost missing folder: everything from there down is the probe's own.
    char16_t top[MAX_PATH] = {}, parent[MAX_PATH];
    // Climbs until a folder exists, with top one step behind. For C:\Games\A\B where only C:\Games
    // exists, top ends as C:\Games\A. If the whole path exists already, top stays empty, and a
    // folder that was there before is not reported as created.
    for (StrCopy(parent, absolute, MAX_PATH); !Exists(parent);) {
        StrCopy(top, parent, MAX_PATH);
        InFolderOf(parent, top);
        if (!StrCmp(parent, top))
            break;
    }
    uint32_t error = PathCreateDirectory(absolute, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
    // Parents made before a failure count too.
    if (createdTop && top[0] && IsDirectory(top))
        StrCopy(createdTop, top, MAX_PATH);
    if (error)
        return error;

    char16_t file[MAX_PATH];
    PathJoin(file, absolute, kProbeFile, MAX_PATH);
    // An existing folder may still refuse new files, so only creating one settles it.
    // OS_CREATE_ALWAYS also copes with a test file left from an earlier run.
    OsFile handle =
        OsCreateFile(file, OS_GENERIC_WRITE, 0, nullptr, OS_CREATE_ALWAYS, OS_FILE_ATTRIBUTE_NORMAL, OS_INVALID_FILE);
    if (handle == OS_INVALID_FILE) {
        error = OsGetLastError();
        return error ? error : OS_ERROR_ACCESS_DENIED;
    }
    OsCloseFile(handle);
    OsDeleteFile(file);
    return 0;
}

void InFolderRemoveCreated(const char16_t* full, const char16_t* createdTop) {
    // Does nothing unless full lies at or below createdTop, which keeps the walk upwards from
    // touching folders the probe didn't make.
    if (!full || !createdTop || !full[0] || !createdTop[0] || !IsAtOrInside(full, createdTop))
        return;
    char16_t dir[MAX_PATH];
    StrCopy(dir, full, MAX_PATH);
    for (;;) {
        // Goes from the innermost folder outwards, since a folder must be empty to be removed. It
        // ends after createdTop or at the first folder that can't be removed.
        if (!OsRemoveDirectory(dir) || StrCmpI(dir, createdTop) == 0)
            return;
        char16_t parent[MAX_PATH];
        InFolderOf(parent, dir);
        if (!StrCmp(parent, dir) || !IsAtOrInside(parent, createdTop))
            return;
        StrCopy(dir, parent, MAX_PATH);
    }
}

// Appends the game's name to folder in place, even when the result is false, so the caller has to
// fill folder again before the next try.
bool InFolderTryDefault(unsigned chars, char16_t* folder) {
    if (!folder || !chars || !folder[0])
        return false;
    PathJoin(folder, folder, IInStrGetLocalizedGameName(), chars);
    char16_t full[MAX_PATH], created[MAX_PATH];
    uint32_t error = InFolderProbe(MAX_PATH, folder, full, created);
    InFolderRemoveCreated(full, created);
    return error == 0;
}

// ---- validation -----------------------------------------------------------------------------------
int InFolderValidate(uint32_t owner, unsigned chars, char16_t* path) {
    ASSERT(path && chars);
    if (!path || !chars)
        return 0;
    char16_t full[MAX_PATH], created[MAX_PATH];
    uint32_t error = InFolderProbe(MAX_PATH, path, full, created);
    if (!error && StrLen(full) + 1 > chars)
        error = OS_ERROR_FILENAME_EXCED_RANGE;
    char message[2048];
    message[0] = 0;
    if (error) {
        char16_t reason[512];
        OsFormatError(error, 512, reason);
        StrPrintfAnsi(message, sizeof(message), "%s %S (%u)", InStrGet(error == OS_ERROR_PATH_NOT_FOUND ? 4 : 5),
                      reason, error);
    } else {
        uint64_t availableMB = OsGetDiskFreeSpace(full) / kBytesPerMB;
        // Limited before the cast, because 4,294,967,296 MB would otherwise wrap to 0 and look
        // like a full disk.
        unsigned available = availableMB > UINT_MAX ? UINT_MAX : (unsigned)availableMB;
        unsigned required = InstallGetSystem() == INSTALL_SYSTEM_OLDER_FAMILY ? kRequiredMBOlderFamily : kRequiredMB;
        if (available < required)
            FormatFreeSpace(message, sizeof(message), required, available);
    }
    // Comes after the free-space query, which is asked about this folder, and before the message,
    // so the created folders are not left lying while the box is open.
    InFolderRemoveCreated(full, created);
    if (message[0]) {
        ShowMessage(owner, message);
        return 0;
    }
    StrCopy(path, full, chars);
    return 1;
}

// ---- the default and the dialog --------------------------------------------------------------------
void InFolderGetDefaultPath(unsigned chars, char16_t* out) {
    ASSERTMSG(chars, "chars");
    ASSERTMSG(out, "directory");
    ASSERTMSG(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    if (!chars || !out)
        return;
    out[0] = 0;
    char16_t path[MAX_PATH], folder[MAX_PATH];
    if (InstallGetPath(MAX_PATH, path)) {
        InFolderOf(folder, path);
        StrCopy(out, folder, chars);
        return;
    }
    // The downloader programs are never the install's folder.
    ProgramFile(path);
    const char16_t* name = PathGetFileName(path);
    if (StrCmp(name, u"VaDuror.exe") != 0 && StrCmp(name, u"VaDurorFull.exe") != 0) {
        InFolderOf(folder, path);
        StrCopy(out, folder, chars);
        return;
    }
    static const int kCandidates[] = {INSTALL_CSIDL_PROGRAM_FILES, INSTALL_CSIDL_PERSONAL};
    for (int csidl : kCandidates) {
        // folder is filled anew for each candidate, so the name appended by a failed try does not
        // carry over.
        if (InstallGetFolderPath(csidl, MAX_PATH, folder) && InFolderTryDefault(MAX_PATH, folder)) {
            StrCopy(out, folder, chars);
            return;
        }
    }
    HKEY key = OsRegOpenKey(OS_HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", OS_KEY_READ);
    bool found = key && OsRegReadString(key, u"ProgramFilesDir", MAX_PATH, folder);
    OsRegCloseKey(key);
    if (found && InFolderTryDefault(MAX_PATH, folder)) {
        StrCopy(out, folder, chars);
        return;
    }
    // The last resort is the system drive's root, which here is the machine root.
    char root[kPosixMax];
    if (!OsPathGetMachineRoot(root, sizeof(root)) || !OsPathFromPosix(root, folder, MAX_PATH))
        StrCopy(folder, u"C:\\", MAX_PATH);
    // This one is not probed; a folder that can't be used is only found when it is validated.
    PathJoin(out, folder, IInStrGetLocalizedGameName(), chars);
}

// path is both the text the form starts with and the place for the result. Returns 1 with a
// validated folder, or 0 with path unchanged.
int InFolderRunDialog(unsigned chars, char16_t* path) {
    ASSERT(path && chars);
    if (!path || !chars)
        return 0;
    CFolderDialog dialog(path);
    return dialog.Run(chars, path);
}

// Null or an empty path restores the real program file.
void InFolderSetProgramFileForTests(const char16_t* path) {
    StrCopy(s_programFileForTests, path ? path : u"", MAX_PATH);
}
